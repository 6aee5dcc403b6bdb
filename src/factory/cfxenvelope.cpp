/*
 * Builds the CFX messages of a station as compact JSON, each wrapped in the same envelope.
 * runEnvelopes() turns one record line into three messages (work started, units processed, work
 * completed) tied together by one transaction id, or into none when the line is not a run. Their
 * ids are derived from the record's id, so building them again from the same line gives the same
 * ids. heartbeat() depends on no record and takes a fresh id and the current time at each call.
 */
#include "cfxenvelope.h"

#include "production/recordfields.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTime>
#include <QUuid>

namespace bl4410::cfx {

namespace {

// The namespace of every name-based UUID this program makes for CFX (itself a fixed UUID).
const QUuid IdNamespace(QStringLiteral("{6d2c8f52-2b8e-5f0e-9a41-b4410cf00001}"));

QString uuidText(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces);
}

// CFX stamps times as ISO 8601 with their offset; the record's are UTC already.
QString stamp(const QString& recordTime)
{
    // Text that does not parse is passed on unchanged. Parsed times are converted before the fixed
    // offset is added: 14:30:05.250+02:00 goes out as 12:30:05.250+00:00. A text with neither Z
    // nor an offset would be read as local time.
    const QDateTime time = QDateTime::fromString(recordTime, Qt::ISODateWithMs);
    if (!time.isValid())
        return recordTime;
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QStringLiteral("+00:00");
}

QJsonValue textOrNull(const QString& text)
{
    // A default QJsonValue is null, so a missing text is sent as null and not as "".
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

// Expects `timeStamp` already formatted and `station` as the bare name, since handleOf() is
// applied here; passing a handle would double the prefix. Target and RequestID stay in the object
// as nulls. The id returned beside the JSON is the same one that stands inside it.
Envelope envelope(const QString& messageName, const QString& uniqueId, const QString& timeStamp, const QString& station,
                  const QJsonObject& body)
{
    const QJsonObject object{
        {QStringLiteral("MessageName"), messageName},  {QStringLiteral("Version"), QLatin1String(Version)},
        {QStringLiteral("TimeStamp"), timeStamp},      {QStringLiteral("UniqueID"), uniqueId},
        {QStringLiteral("Source"), handleOf(station)}, {QStringLiteral("Target"), QJsonValue()},
        {QStringLiteral("RequestID"), QJsonValue()},   {QStringLiteral("MessageBody"), body},
    };
    return {messageName, uniqueId, QJsonDocument(object).toJson(QJsonDocument::Compact)};
}

} // namespace

QString handleOf(const QString& station)
{
    return QStringLiteral("bl4410.%1").arg(station);
}

QList<Envelope> runEnvelopes(const QByteArray& recordLine, const QString& station)
{
    const RecordFacts facts = RecordFacts::of(recordLine);
    // An event of the line database, and a board a job turned away, are no runs.
    const QJsonObject object = QJsonDocument::fromJson(recordLine).object();
    // The result and start are required because the messages below are built from them. The event
    // test needs the parsed object, as it asks whether the key is there at all, whatever its
    // value.
    if (!facts.valid || object.contains(QLatin1String(RecordField::Event)) || facts.result.isEmpty() ||
        facts.result == QLatin1String(RecordField::RefusedResult) || facts.start.isEmpty())
        return {};
    const QString source = facts.station.isEmpty() ? station : facts.station;
    // An id that is not a UUID parses to a null one; a name-based UUID is then made from its text,
    // so the same record keeps the same transaction id either way.
    const QUuid asUuid(facts.id);
    const QString transaction = uuidText(asUuid.isNull() ? QUuid::createUuidV5(IdNamespace, facts.id) : asUuid);
    // The message name after the slash gives the three messages of one record different ids.
    // Changing these names or the namespace would change the ids of records already sent.
    const auto uniqueId = [&](const char* messageName) {
        return uuidText(QUuid::createUuidV5(IdNamespace, facts.id + u'/' + QLatin1String(messageName)));
    };
    // The unit: its label when it has one, else its serial number, else where it sat.
    const QString unit = !facts.label.isEmpty()    ? facts.label
                         : !facts.serial.isEmpty() ? facts.serial
                                                   : QStringLiteral("%1/%2").arg(source, facts.place);
    const QJsonArray units{QJsonObject{
        {QStringLiteral("UnitIdentifier"), unit},
        {QStringLiteral("PositionNumber"), 1},
        {QStringLiteral("PositionName"), textOrNull(facts.place)},
        {QStringLiteral("X"), 0},
        {QStringLiteral("Y"), 0},
        {QStringLiteral("Rotation"), 0},
        {QStringLiteral("FlipX"), false},
        {QStringLiteral("FlipY"), false},
    }};
    // UnitsProcessed has only two outcomes here, WorkCompleted three: a run whose result starts
    // with "stopped" is "Failed" in the first and "Aborted" in the second.
    const QString processed = facts.passed ? QStringLiteral("Succeeded") : QStringLiteral("Failed");
    // A run the operator stopped was aborted, not failed by the board.
    const QString workResult = facts.passed                                        ? QStringLiteral("Completed")
                               : facts.result.startsWith(QLatin1String("stopped")) ? QStringLiteral("Aborted")
                                                                                   : QStringLiteral("Failed");
    // Without a job name the record's file stands in; if that is missing or not a string,
    // toString() gives an empty text and the recipe is sent as null.
    const QString recipe = !facts.job.isEmpty() ? facts.job : object.value(QStringLiteral("file")).toString();

    QList<Envelope> envelopes;
    envelopes << envelope(QStringLiteral("CFX.Production.WorkStarted"), uniqueId("WorkStarted"), stamp(facts.start),
                          source,
                          QJsonObject{
                              {QStringLiteral("PrimaryIdentifier"), unit},
                              {QStringLiteral("HermesIdentifier"), QJsonValue()},
                              {QStringLiteral("TransactionID"), transaction},
                              {QStringLiteral("Lane"), QJsonValue()},
                              {QStringLiteral("Stage"), QJsonValue()},
                              {QStringLiteral("UnitCount"), 1},
                              {QStringLiteral("Units"), units},
                          });
    // The key is spelled TransactionId in this body and TransactionID in the other two, and JSON
    // names are case-sensitive; the value is the same in all three.
    envelopes << envelope(QStringLiteral("CFX.Production.Processing.UnitsProcessed"), uniqueId("UnitsProcessed"),
                          stamp(facts.end), source,
                          QJsonObject{
                              {QStringLiteral("TransactionId"), transaction},
                              {QStringLiteral("OverallResult"), processed},
                              {QStringLiteral("RecipeName"), textOrNull(recipe)},
                              {QStringLiteral("CommonProcessData"), QJsonValue()},
                              {QStringLiteral("UnitProcessData"),
                               QJsonArray{QJsonObject{
                                   {QStringLiteral("UnitIdentifier"), unit},
                                   {QStringLiteral("UnitPositionNumber"), 1},
                                   {QStringLiteral("OverallResult"), processed},
                                   // What CFX has no field of its own for: the record's words and the board's number.
                                   {QStringLiteral("UnitProcessData"),
                                    QJsonObject{
                                        {QStringLiteral("$type"), QStringLiteral("CFX.Structures.ProcessData, CFX")},
                                        {QStringLiteral("Result"), facts.result},
                                        {QStringLiteral("SerialNumber"), textOrNull(facts.serial)},
                                        {QStringLiteral("Label"), textOrNull(facts.label)},
                                        {QStringLiteral("RecordId"), facts.id},
                                    }},
                               }}},
                          });
    // Carries the same end time as UnitsProcessed, so only the place in the list shows that it
    // comes last.
    envelopes << envelope(QStringLiteral("CFX.Production.WorkCompleted"), uniqueId("WorkCompleted"), stamp(facts.end),
                          source,
                          QJsonObject{
                              {QStringLiteral("PrimaryIdentifier"), unit},
                              {QStringLiteral("HermesIdentifier"), QJsonValue()},
                              {QStringLiteral("TransactionID"), transaction},
                              {QStringLiteral("Result"), workResult},
                              {QStringLiteral("UnitCount"), 1},
                              {QStringLiteral("Units"), units},
                              {QStringLiteral("PerformanceImpacts"), QJsonArray()},
                          });
    return envelopes;
}

Envelope heartbeat(const QString& station, int frequencySeconds)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Counts the seconds up from midnight to get a duration as text: 90 gives "00:01:30". QTime
    // wraps after a day, so this holds for 0 to 86399 seconds.
    const QString frequency = QTime(0, 0).addSecs(frequencySeconds).toString(QStringLiteral("HH:mm:ss"));
    return envelope(QStringLiteral("CFX.Heartbeat"), uuidText(QUuid::createUuid()),
                    now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QStringLiteral("+00:00"), station,
                    QJsonObject{
                        {QStringLiteral("CFXHandle"), handleOf(station)},
                        {QStringLiteral("HeartbeatFrequency"), frequency},
                        {QStringLiteral("ActiveFaults"), QJsonArray()},
                        {QStringLiteral("ActiveRecipes"), QJsonArray()},
                    });
}

} // namespace bl4410::cfx
