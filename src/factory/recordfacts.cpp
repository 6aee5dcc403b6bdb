#include "recordfacts.h"

#include "core/verdict.h"
#include "programming/runend.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

namespace bl4410 {

// field: the keys below are those productionrecord.cpp writes.
RecordFacts RecordFacts::of(const QByteArray& line)
{
    RecordFacts facts;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    const QJsonObject object = document.object();
    facts.valid = error.error == QJsonParseError::NoError && document.isObject();
    facts.id = object.value(QStringLiteral("id")).toString();
    if (facts.id.isEmpty())
        facts.id = QStringLiteral("sha256:") +
                   QString::fromLatin1(QCryptographicHash::hash(line, QCryptographicHash::Sha256).toHex());
    facts.result = object.value(QStringLiteral("result")).toString();
    const std::optional<RunEnd> end = runEndOfRecord(facts.result);
    facts.passed = end && verdictOf(*end) == Verdict::Passed;
    facts.serial = object.value(QStringLiteral("serial")).toObject().value(QStringLiteral("number")).toString();
    facts.label = object.value(QStringLiteral("label")).toString();
    facts.station = object.value(QStringLiteral("station")).toString();
    facts.place = object.value(QStringLiteral("port")).toString();
    facts.job = object.value(QStringLiteral("job")).toObject().value(QStringLiteral("name")).toString();
    facts.start = object.value(QStringLiteral("start")).toString();
    facts.end = object.value(QStringLiteral("end")).toString();
    return facts;
}

QString RecordFacts::safeId() const
{
    QString safe = id;
    for (QChar& c : safe) {
        const bool kept = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                          (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                          (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') ||
                          c == QLatin1Char('_') || c == QLatin1Char('.') || c == QLatin1Char(':');
        if (!kept)
            c = QLatin1Char('_');
    }
    // "." and ".." name no file of their own.
    if (safe.startsWith(QLatin1Char('.')))
        safe.prepend(QLatin1Char('_'));
    return safe.left(200);
}

} // namespace bl4410
