#include "reportrecord.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace bl4410 {

namespace {

QString text(const QJsonObject& object, QLatin1String key)
{
    return object.value(key).toString();
}

// A rejected line's entry of the error list: number, answer code, its explanation, then the frame
// ("01  s  ':nn' Checksum mismatch, frame rejected   $:10..."). Other entries give nothing.
std::optional<QString> rejectedAnswer(const QString& entry)
{
    const QStringList parts = entry.split(QStringLiteral("  "), Qt::SkipEmptyParts);
    if (parts.size() < 3 || parts.at(0).size() != 2 || !parts.at(0).at(0).isDigit() || !parts.at(0).at(1).isDigit())
        return std::nullopt;
    const QString code = parts.at(1).trimmed();
    if (code.isEmpty() || code == QLatin1String("-") || code.size() > 2)
        return std::nullopt;
    return QStringLiteral("B%1 %2").arg(code, parts.at(2).trimmed());
}

} // namespace

QString stationOfLog(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    const QString station = dot < 0 ? name : name.left(dot);
    return station.isEmpty() ? QLatin1String(UnknownStation) : station;
}

RecordParse parseReportRecord(QByteArrayView line, const QString& logStation)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return QStringLiteral("not a JSON object");
    const QJsonObject object = document.object();
    // field: "event", "time" (an event line: what the station saw, and when)
    const QJsonValue event = object.value(QLatin1String("event"));
    if (event.isString()) {
        const QDateTime time = QDateTime::fromString(text(object, QLatin1String("time")), Qt::ISODateWithMs);
        if (!time.isValid())
            return QStringLiteral("no valid event time");
        ReportRecord record;
        record.event = event.toString();
        record.startMs = time.toMSecsSinceEpoch();
        record.id = text(object, QLatin1String("id"));
        record.station = text(object, QLatin1String("station"));
        if (record.station.isEmpty())
            record.station = logStation;
        record.job = object.value(QLatin1String("job")).toObject().value(QLatin1String("name")).toString();
        return record;
    }
    const QDateTime start = QDateTime::fromString(text(object, QLatin1String("start")), Qt::ISODateWithMs);
    if (!start.isValid())
        return QStringLiteral("no valid start time");
    ReportRecord record;
    record.result = text(object, QLatin1String("result"));
    if (record.result.isEmpty())
        return QStringLiteral("no result");
    record.startMs = start.toMSecsSinceEpoch();
    record.id = text(object, QLatin1String("id"));
    record.station = text(object, QLatin1String("station"));
    if (record.station.isEmpty())
        record.station = logStation;
    record.port = text(object, QLatin1String("port"));
    record.window = text(object, QLatin1String("window"));
    record.job = object.value(QLatin1String("job")).toObject().value(QLatin1String("name")).toString();
    record.file = text(object, QLatin1String("file"));
    record.sha256 = text(object, QLatin1String("sha256"));
    record.end = runEndOfRecord(record.result);
    const QJsonValue time = object.value(QLatin1String("programtime"));
    if (time.isDouble())
        record.programTime = time.toDouble();
    if (record.end == RunEnd::CompletedWithRejectedLines || record.end == RunEnd::DataErrorStop) {
        for (const QJsonValue& entry : object.value(QLatin1String("errorlist")).toArray()) {
            if (const std::optional<QString> answer = rejectedAnswer(entry.toString()))
                record.rejectedAnswers << *answer;
        }
    }
    const QJsonObject serial = object.value(QLatin1String("serial")).toObject();
    record.serialNumber = serial.value(QLatin1String("number")).toString();
    record.serialState = text(object, QLatin1String("serial_state"));
    record.serialMayHold = object.value(QLatin1String("serial_may_hold")).toBool(true); // field: serial_may_hold
    record.label = text(object, QLatin1String("label"));
    const QDateTime end = QDateTime::fromString(text(object, QLatin1String("end")), Qt::ISODateWithMs);
    if (end.isValid())
        record.endMs = end.toMSecsSinceEpoch();
    if (record.result == QLatin1String("refused")) {
        record.refusal = text(object, QLatin1String("refusal")); // field: "refusal"
        if (record.refusal.isEmpty())
            record.refusal = QStringLiteral("other");
    }
    return record;
}

} // namespace bl4410
