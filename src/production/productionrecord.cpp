/*
 * Gathers what is known of one programming run and appends it to the production log as a JSON
 * object. ProductionRecord::begin fixes the start, the program, the port and the kind of run; the
 * caller may then add the file, job, serial number and label. recordRun closes the record with
 * finish, which copies the outcome from the station, and json turns it into the bytes that
 * appendProductionRecord writes. Values that are not known become null.
 */
#include "productionrecord.h"

#include "production/recordfields.h"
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

// Null rather than an empty string, so a reader can tell that nothing was recorded while the key
// is still there.
QJsonValue textOrNull(const QString& text)
{
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

QJsonValue usbId(const std::optional<quint16>& id)
{
    // Padded to four lower-case hexadecimal digits: 0x403 becomes "0403".
    return id ? QJsonValue(QStringLiteral("%1").arg(*id, 4, 16, QLatin1Char('0'))) : QJsonValue();
}

QString utcText(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

} // namespace

// The name depends on the entry alone; whether the run erases shows just in the last flag. The
// values are the name, entry and erase, in that order.
RecordedRun RecordedRun::write(WriteRun run)
{
    switch (run) {
    case WriteRun::WithEntry:
        return {QStringLiteral("App Write"), true, true};
    case WriteRun::EntryNoErase:
        return {QStringLiteral("App Write"), true, false};
    case WriteRun::WithoutEntry:
        return {QStringLiteral("Boot Write"), false, true};
    // Leaves the switch for the return below, which gives the function a result on every path.
    case WriteRun::FileOnly:
        break;
    }
    return {QStringLiteral("Boot Write"), false, false};
}

RecordedRun RecordedRun::entryOnly()
{
    return {QStringLiteral("entry only"), true, false};
}

// Called when the run starts, since it takes the start time. It also gives the record its own id,
// so two runs alike in everything else can still be told apart.
ProductionRecord ProductionRecord::begin(const QString& program, OperatorStation& station, const QString& port,
                                         RecordedRun run)
{
    ProductionRecord record;
    record.start = QDateTime::currentDateTimeUtc();
    record.program = program;
    record.version = VersionString();
    record.port = port;
    record.device = station.port().devicePath();
    // Looked up by the device path, so it has to follow the line that sets it.
    record.adapter = adapterInfo(record.device);
    record.run = std::move(run);
    record.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // A starting value the caller can replace. json writes the host name separately, so the
    // computer stays recorded when the station has another name.
    record.station = QSysInfo::machineHostName();
    return record;
}

// Has to run while the station still holds this run's results: the statistics, error list and
// unsent lines are read from it now, not when the run ended.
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
    // Every key listed here is written in each record, with null where the run had no such value,
    // so readers need not handle missing keys.
    QJsonObject object{
        {QLatin1String(RecordField::Start), utcText(start)},
        {QLatin1String(RecordField::End), utcText(end)},
        {QLatin1String(RecordField::Host), QSysInfo::machineHostName()},
        {QLatin1String(RecordField::Program), program},
        {QLatin1String(RecordField::Version), version},
        {QLatin1String(RecordField::Window), textOrNull(window)},
        {QLatin1String(RecordField::CommandLine),
         commandLine.isEmpty() ? QJsonValue() : QJsonValue(QJsonArray::fromStringList(commandLine))},
        {QLatin1String(RecordField::Port), port},
        {QLatin1String(RecordField::Device), device},
        {QLatin1String(RecordField::Adapter), textOrNull(adapter.description)},
        {QLatin1String(RecordField::UsbVendorId), usbId(adapter.vendorId)},
        {QLatin1String(RecordField::UsbProductId), usbId(adapter.productId)},
        {QLatin1String(RecordField::AdapterSerialNumber), textOrNull(adapter.serialNumber)},
        {QLatin1String(RecordField::File), file ? QJsonValue(QDir::toNativeSeparators(file->path)) : QJsonValue()},
        {QLatin1String(RecordField::FileSize), file ? QJsonValue(file->size) : QJsonValue()},
        {QLatin1String(RecordField::Sha256), file ? QJsonValue(QString::fromLatin1(file->sha256)) : QJsonValue()},
        {QLatin1String(RecordField::Run), run.name},
        {QLatin1String(RecordField::Entry), run.entry},
        {QLatin1String(RecordField::Erase), run.erase},
        {QLatin1String(RecordField::Result), result},
        {QLatin1String(RecordField::ErrorList), QJsonArray::fromStringList(errorList)},
        {QLatin1String(RecordField::EntrySkipped), entrySkipped ? QJsonValue(*entrySkipped) : QJsonValue()},
        {QLatin1String(RecordField::UnsentLines), unsentLines},
        {QLatin1String(RecordField::Id), id},
        {QLatin1String(RecordField::Station), station},
        {QLatin1String(RecordField::Job),
         job ? QJsonValue(QJsonObject{{QLatin1String(RecordField::JobName), job->name},
                                      {QLatin1String(RecordField::Sha256), QString::fromLatin1(job->sha256)}})
             : QJsonValue()},
        {QLatin1String(RecordField::Serial),
         serial ? QJsonValue(QJsonObject{
                      {QLatin1String(RecordField::SerialNumber), serial->number},
                      {QLatin1String(RecordField::SerialBytes), QString::fromLatin1(serial->bytes.toHex().toUpper())},
                      {QLatin1String(RecordField::SerialAddress), addressText(serial->address)}})
                : QJsonValue()},
        {QLatin1String(RecordField::SerialState), serialState ? QJsonValue(*serialState) : QJsonValue()},
        {QLatin1String(RecordField::SerialMayHold), serialMayHold ? QJsonValue(*serialMayHold) : QJsonValue()},
        {QLatin1String(RecordField::Label), textOrNull(label)},
    };
    // The one key that is left out when it does not apply, instead of being written as false.
    if (repeat)
        object.insert(QStringLiteral("repeat"), true); // field: a board programmed again, its label's number kept
    // Each table row pairs a name with a pointer to a member of the statistics, so a new row adds
    // its field to the record without a change here.
    for (const RunCounter& counter : RunCounters)
        object.insert(QLatin1String(counter.name), statistics.*counter.value);
    // Milliseconds are all a program time shows.
    object.insert(QLatin1String(RecordField::ProgramTime),
                  statistics.programtime ? QJsonValue(std::round(*statistics.programtime * 1000) / 1000)
                                         : QJsonValue());
    // The compact form has no line breaks, so a record stays on one line.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QStringList errorListEntries(const QString& text)
{
    // Splits at CR LF pairs and drops empty pieces: "A\r\n\r\nB\r\n" gives the two entries A and
    // B. A lone line feed does not split.
    return text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

// The text promises that nothing was sent, so it fits just a log that is opened before the
// programming starts.
QString productionLogFailureText(const QString& path, const Failure& failure)
{
    return QStringLiteral("The production log %1 cannot be opened for appending (%2); nothing was sent.")
        .arg(QDir::toNativeSeparators(path), failure.description);
}

std::optional<Failure> appendProductionRecord(const AppendLog& log, const ProductionRecord& record)
{
    if (std::optional<Failure> failure = log.append(record.json(), true))
        return failure;
    // On the disk first: from here on the record waits in the log until the line database and the
    // factory's destinations have it (the caller wakes what delivers them).
    return std::nullopt;
}

// Returns a sentence to show when the record was not written, and nothing on success. The cause,
// if the caller passes a place for it, gets the bare reason and is left untouched on success.
std::optional<QString> recordRun(ProductionRecord& record, const OperatorStation& station, RunEnd end,
                                 const AppendLog& log, QString* cause)
{
    // Finishing comes first, because appending serialises the record as it stands; the other way
    // round the log would get no end, result or statistics.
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
