/*
 * Parses a log line as JSON, picks out the facts the destinations pass on, and makes the record's
 * id fit for use in a name.
 */
#include "recordfacts.h"

#include "core/verdict.h"
#include "production/recordfields.h"
#include "programming/runend.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

namespace bl4410 {

RecordFacts RecordFacts::of(const QByteArray& line)
{
    RecordFacts facts;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    const QJsonObject object = document.object();
    // A line that does not parse gives an empty object, so the lookups below find nothing; callers
    // tell such a line by this flag.
    facts.valid = error.error == QJsonParseError::NoError && document.isObject();
    // A missing id, or one that is not a string, reads as empty. The hash depends on the line
    // alone, so the same line gets the same id at each delivery.
    facts.id = object.value(QLatin1String(RecordField::Id)).toString();
    if (facts.id.isEmpty())
        facts.id = QStringLiteral("sha256:") +
                   QString::fromLatin1(QCryptographicHash::hash(line, QCryptographicHash::Sha256).toHex());
    facts.result = object.value(QLatin1String(RecordField::Result)).toString();
    // A result that is no known run end does not count as passed.
    const std::optional<RunEnd> end = runEndOfRecord(facts.result);
    facts.passed = end && verdictOf(*end) == Verdict::Passed;
    facts.serial = object.value(QLatin1String(RecordField::Serial))
                       .toObject()
                       .value(QLatin1String(RecordField::SerialNumber))
                       .toString();
    facts.label = object.value(QLatin1String(RecordField::Label)).toString();
    facts.station = object.value(QLatin1String(RecordField::Station)).toString();
    facts.place = object.value(QLatin1String(RecordField::Port)).toString();
    facts.job =
        object.value(QLatin1String(RecordField::Job)).toObject().value(QLatin1String(RecordField::JobName)).toString();
    facts.start = object.value(QLatin1String(RecordField::Start)).toString();
    facts.end = object.value(QLatin1String(RecordField::End)).toString();
    return facts;
}

QString RecordFacts::safeId() const
{
    QString safe = id;
    // Each UTF-16 unit outside the kept ASCII set is replaced: a/b becomes a_b, and ../x ends up
    // as _.._x.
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
    // Only ASCII is left here, so this is at most 200 bytes and leaves room for a prefix and
    // suffixes within the usual 255-byte name limit.
    return safe.left(200);
}

} // namespace bl4410
