#include "productionrecord.h"

#include "production/recordstore.h"

#include "core/version.h"
#include "production/serialnumber.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>
#include <QUuid>

#include <cmath>

namespace bl4410 {

namespace {

QJsonValue textOrNull(const QString& text)
{
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

QJsonValue usbId(const std::optional<quint16>& id)
{
    return id ? QJsonValue(QStringLiteral("%1").arg(*id, 4, 16, QLatin1Char('0'))) : QJsonValue();
}

QString utcText(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

} // namespace

RecordedRun RecordedRun::write(WriteRun run)
{
    switch (run) {
    case WriteRun::WithEntry:
        return {QStringLiteral("App Write"), true, true};
    case WriteRun::EntryNoErase:
        return {QStringLiteral("App Write"), true, false};
    case WriteRun::WithoutEntry:
        return {QStringLiteral("Boot Write"), false, true};
    case WriteRun::FileOnly:
        break;
    }
    return {QStringLiteral("Boot Write"), false, false};
}

RecordedRun RecordedRun::entryOnly()
{
    return {QStringLiteral("entry only"), true, false};
}

ProductionRecord ProductionRecord::begin(const QString& program, OperatorStation& station, const QString& port,
                                         RecordedRun run)
{
    ProductionRecord record;
    record.start = QDateTime::currentDateTimeUtc();
    record.program = program;
    record.version = VersionString();
    record.port = port;
    record.device = station.port().devicePath();
    record.adapter = adapterInfo(record.device);
    record.run = std::move(run);
    record.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    record.station = QSysInfo::machineHostName();
    return record;
}

void ProductionRecord::finish(const OperatorStation& station, const QString& howItEnded)
{
    end = QDateTime::currentDateTimeUtc();
    result = howItEnded;
    statistics = station.statistics();
    errorList = errorListEntries(station.errorList().text());
    entrySkipped = station.programmingRun().entrySkipped();
    unsentLines = station.programmingRun().unsentLines();
}

QByteArray ProductionRecord::json() const
{
    QJsonObject object{
        {QStringLiteral("start"), utcText(start)},
        {QStringLiteral("end"), utcText(end)},
        {QStringLiteral("host"), QSysInfo::machineHostName()},
        {QStringLiteral("program"), program},
        {QStringLiteral("version"), version},
        {QStringLiteral("window"), textOrNull(window)},
        {QStringLiteral("commandLine"),
         commandLine.isEmpty() ? QJsonValue() : QJsonValue(QJsonArray::fromStringList(commandLine))},
        {QStringLiteral("port"), port},
        {QStringLiteral("device"), device},
        {QStringLiteral("adapter"), textOrNull(adapter.description)},
        {QStringLiteral("usbVendorId"), usbId(adapter.vendorId)},
        {QStringLiteral("usbProductId"), usbId(adapter.productId)},
        {QStringLiteral("serialNumber"), textOrNull(adapter.serialNumber)},
        {QStringLiteral("file"), file ? QJsonValue(QDir::toNativeSeparators(file->path)) : QJsonValue()},
        {QStringLiteral("fileSize"), file ? QJsonValue(file->size) : QJsonValue()},
        {QStringLiteral("sha256"), file ? QJsonValue(QString::fromLatin1(file->sha256)) : QJsonValue()},
        {QStringLiteral("run"), run.name},
        {QStringLiteral("entry"), run.entry},
        {QStringLiteral("erase"), run.erase},
        {QStringLiteral("result"), result},
        {QStringLiteral("errorlist"), QJsonArray::fromStringList(errorList)},
        {QStringLiteral("entrySkipped"), entrySkipped ? QJsonValue(*entrySkipped) : QJsonValue()},
        {QStringLiteral("unsentLines"), unsentLines},
        {QStringLiteral("id"), id},
        {QStringLiteral("station"), station},
        {QStringLiteral("job"),
         job ? QJsonValue(QJsonObject{{QStringLiteral("name"), job->name},
                                      {QStringLiteral("sha256"), QString::fromLatin1(job->sha256)}})
             : QJsonValue()},
        {QStringLiteral("serial"),
         serial
             ? QJsonValue(QJsonObject{{QStringLiteral("number"), serial->number},
                                      {QStringLiteral("bytes"), QString::fromLatin1(serial->bytes.toHex().toUpper())},
                                      {QStringLiteral("address"), addressText(serial->address)}})
             : QJsonValue()},
        {QStringLiteral("serial_state"), serialState ? QJsonValue(*serialState) : QJsonValue()},
        {QStringLiteral("serial_may_hold"),
         serialMayHold ? QJsonValue(*serialMayHold) : QJsonValue()}, // field: serial_may_hold
        {QStringLiteral("label"), textOrNull(label)},
    };
    for (const RunCounter& counter : RunCounters)
        object.insert(QLatin1String(counter.name), statistics.*counter.value);
    // Milliseconds are all a program time shows.
    object.insert(QStringLiteral("programtime"), statistics.programtime
                                                     ? QJsonValue(std::round(*statistics.programtime * 1000) / 1000)
                                                     : QJsonValue());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QStringList errorListEntries(const QString& text)
{
    return text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

QString productionLogFailureText(const QString& path, const Failure& failure)
{
    return QStringLiteral("The production log %1 cannot be opened for appending (%2); nothing was sent.")
        .arg(QDir::toNativeSeparators(path), failure.description);
}

std::optional<Failure> appendProductionRecord(const AppendLog& log, const ProductionRecord& record)
{
    if (std::optional<Failure> failure = log.append(record.json(), true))
        return failure;
    // On the disk first: from here on the record waits in the log until the line database has it.
    return std::nullopt;
}

std::optional<QString> recordRun(ProductionRecord& record, const OperatorStation& station, RunEnd end,
                                 const AppendLog& log, QString* cause)
{
    record.finish(station, runRecordText(end));
    if (const std::optional<Failure> failure = appendProductionRecord(log, record)) {
        if (cause)
            *cause = failure->description;
        return QStringLiteral("The production log %1 did not take the record of this run (%2).")
            .arg(QDir::toNativeSeparators(log.path()), failure->description);
    }
    return std::nullopt;
}

} // namespace bl4410
