/*
 * Reads a job file of `key = value` lines into a ProductionJob and checks the firmware on the disk
 * against it. loadJob reads the file with a size limit and hands the bytes to parseJob, which
 * looks each key up in the JobKeys table. A row's parse function writes to the job or, for values
 * that depend on each other, to a SerialDraft that settleSerial judges after the last line.
 * Problems are collected rather than ending the parse, and one problem is enough for no job to be
 * returned. loadJobFirmware is a separate, later step that needs a parsed job.
 */
#include "productionjob.h"

#include "core/appconfig.h"
#include "core/keyvaluelines.h"
#include "core/regularfile.h"
#include "core/storeurl.h"
#include "production/serialpatch.h"
#include "programming/filefingerprint.h"
#include "programming/hexfile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>

#include <algorithm>
#include <functional>
#include <iterator>

namespace bl4410 {

namespace {

// 65536 bytes; the text of the TooLarge refusal in loadJob says 64 KiB, so the two change
// together.
constexpr qint64 MaxJobBytes = 1 << 16;

// The serial keys are checked together once every line is read.
struct SerialDraft {
    // An unset field means that no line gave a usable value. Address, format, size, first and last
    // have to be set before settleSerial builds a SerialSpec.
    std::optional<std::uint32_t> address;
    std::optional<SerialFormat> format;
    std::optional<int> size;
    std::optional<SerialNumber> first;
    std::optional<SerialNumber> last;
    // Step, reuse and overwrite may stay unset: settleSerial then takes 1, burn and no
    // overwriting.
    std::optional<SerialNumber> step;
    std::optional<bool> reuse;
    std::optional<bool> overwrite;
    // A key is entered before its value is parsed, so a key with a refused value is here too. That
    // is how settleSerial tells a bad value from a missing line.
    QHash<QByteArray, int> lines; // key -> line number
};

// A value as the parse of its key takes it; the text is why it was refused.
using KeyParse = std::function<QString(ProductionJob&, SerialDraft&, const QByteArray&)>;

// Returns an empty text on success; on a refused value the target keeps what it had, so a job's
// default survives.
QString flag(bool& target, const QByteArray& value)
{
    const std::optional<bool> parsed = yesNo(value);
    if (!parsed)
        return QStringLiteral("must be yes or no, not '%1'").arg(QString::fromUtf8(value));
    target = *parsed;
    return {};
}

// Unlike flag, this empties the target when the value is refused, so a caller may dereference it
// only after an empty answer.
QString number(std::optional<SerialNumber>& target, const QByteArray& value)
{
    target = parseSerial(value);
    return target ? QString() : QStringLiteral("'%1' is not a number").arg(QString::fromUtf8(value));
}

// One row per key. The text that parse returns is the end of a sentence: parseJob puts the file,
// the line number and the key in front of it.
struct JobKey {
    const char* key;
    KeyParse parse;
};

// A `record_*` line: a folder or program relative to the job's own folder.
QString destination(ProductionJob& job, DestinationKind kind, const QByteArray& value)
{
    // Reads job.path, so parseJob has to set the path before the first row is parsed.
    const DestinationParse parsed = parseDestination(kind, value, QFileInfo(job.path).absolutePath());
    if (parsed.spec)
        job.recordDestinations << *parsed.spec;
    return parsed.problem;
}

// "24h", "90m", "3600s", "2d" or a bare number of seconds.
std::optional<std::chrono::seconds> leaseIdle(const QByteArray& value)
{
    // At most nine digits are taken, which keeps the product below within 64 bits: 999999999 days
    // are 86399999913600 seconds. Spaces may stand between the number and the unit, as in "24 h".
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,9}) *(s|m|h|d)?$"));
    const QRegularExpressionMatch match = form.match(QString::fromLatin1(value));
    if (!match.hasMatch())
        return std::nullopt;
    const qint64 count = match.captured(1).toLongLong();
    const QString unit = match.captured(2);
    // No unit captures an empty text and falls through to 1 like "s", so "90" is 90 seconds and
    // "90m" is 90 * 60 = 5400.
    const qint64 scale = unit == QLatin1String("m")   ? 60
                         : unit == QLatin1String("h") ? 3600
                         : unit == QLatin1String("d") ? 86400
                                                      : 1;
    const qint64 seconds = count * scale;
    // Judged in seconds after scaling, so the unit makes no difference: 365d is 31536000 and
    // passes, 366d and 0 are refused.
    if (seconds < 1 || seconds > 365 * 86400)
        return std::nullopt;
    return std::chrono::seconds(seconds);
}

// The one list of the keys a job may hold: parseJob searches it and jobKeys returns it, so a new
// key needs just a row here. A key that starts with "serial_" also counts for settleSerial, which
// then demands the five keys that place a number. Some rows store the value before they refuse it;
// that does no harm, because the problem keeps the whole job from being returned.
const JobKey JobKeys[] = {
    {"firmware",
     [](ProductionJob& job, SerialDraft&, const QByteArray& value) {
         // Kept as written; parseJob makes it absolute after the last line.
         job.firmware = QString::fromUtf8(value);
         return value.isEmpty() ? QStringLiteral("names no file") : QString();
     }},
    {"firmware_sha256",
     [](ProductionJob& job, SerialDraft&, const QByteArray& value) {
         static const QRegularExpression sha(QStringLiteral("^[0-9a-fA-F]{64}$"));
         if (!sha.match(QString::fromLatin1(value)).hasMatch())
             return QStringLiteral("must be 64 hexadecimal digits");
         // loadJobFirmware compares the hashes byte for byte, so capital digits have to go here.
         job.firmwareSha256 = value.toLower();
         return QString();
     }},
    {"entry", [](ProductionJob& job, SerialDraft&, const QByteArray& value) { return flag(job.entry, value); }},
    {"erase", [](ProductionJob& job, SerialDraft&, const QByteArray& value) { return flag(job.erase, value); }},
    {"stop_on_error",
     [](ProductionJob& job, SerialDraft&, const QByteArray& value) { return flag(job.stopOnError, value); }},
    {"entry_guard",
     [](ProductionJob& job, SerialDraft&, const QByteArray& value) {
         // The guard is kept in upper case, so both spellings of the same digits give one value.
         if (!AppConfig::isValidGuard(value))
             return QStringLiteral("must be four hexadecimal digits, not '%1'").arg(QString::fromUtf8(value));
         job.entryGuard = value.toUpper();
         return QString();
     }},
    {"production_log",
     [](ProductionJob& job, SerialDraft&, const QByteArray& value) {
         job.productionLog = QString::fromUtf8(value);
         return value.isEmpty() ? QStringLiteral("names no file") : QString();
     }},
    {"label",
     [](ProductionJob& job, SerialDraft&, const QByteArray& value) {
         if (value == "required")
             job.labelRequired = true;
         else if (value == "optional")
             job.labelRequired = false;
         else
             return QStringLiteral("must be required or optional, not '%1'").arg(QString::fromUtf8(value));
         return QString();
     }},
    {"label_pattern",
     [](ProductionJob& job, SerialDraft&, const QByteArray& value) {
         // Compiled here just to refuse a bad pattern while its line is known; labelMatches
         // compiles the stored text again with anchors.
         const QRegularExpression pattern(QString::fromUtf8(value));
         if (value.isEmpty() || !pattern.isValid())
             return QStringLiteral("is not a regular expression (%1)").arg(pattern.errorString());
         job.labelPattern = QString::fromUtf8(value);
         return QString();
     }},
    {"serial_store",
     [](ProductionJob& job, SerialDraft&, const QByteArray& value) {
         // The parse serves as a check: the job keeps the text of the URL, not its parts.
         const StoreUrlParse parsed = parseStoreUrl(QString::fromUtf8(value));
         if (parsed.url)
             job.serialStore = QString::fromUtf8(value);
         return parsed.problem;
     }},
    {"serial_lease",
     [](ProductionJob& job, SerialDraft&, const QByteArray& value) {
         bool ok = false;
         const int lease = value.toInt(&ok);
         if (!ok || lease < 1 || lease > 100000)
             return QStringLiteral("must be a number of numbers from 1 to 100000, not '%1'")
                 .arg(QString::fromUtf8(value));
         job.serialLease = lease;
         return QString();
     }},
    {"serial_space",
     [](ProductionJob& job, SerialDraft&, const QByteArray& value) {
         // A file name's part (SPACE.serials) and a key of the line database.
         static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.-]{0,63}$"));
         if (!name.match(QString::fromUtf8(value)).hasMatch())
             return QStringLiteral("must be a name of letters, digits, '_', '.' and '-' (at most 64, not starting "
                                   "with '.' or '-'), not '%1'")
                 .arg(QString::fromUtf8(value));
         job.serialSpace = QString::fromUtf8(value);
         // Tells a space the job names from one that parseJob fills in with the job's name, since
         // serialSpace is filled in both cases.
         job.serialSpaceNamed = true;
         return QString();
     }},
    {"serial_lease_idle",
     [](ProductionJob& job, SerialDraft&, const QByteArray& value) {
         const std::optional<std::chrono::seconds> idle = leaseIdle(value);
         if (!idle)
             return QStringLiteral("must be a time such as 24h, 90m or 3600s (seconds when no unit is given), "
                                   "from 1 s to 365 days, not '%1'")
                 .arg(QString::fromUtf8(value));
         job.serialLeaseIdle = *idle;
         return QString();
     }},
    {"record_store",
     [](ProductionJob& job, SerialDraft&, const QByteArray& value) {
         const StoreUrlParse parsed = parseStoreUrl(QString::fromUtf8(value));
         if (parsed.url)
             job.recordStore = QString::fromUtf8(value);
         return parsed.problem;
     }},
    {"record_folder", [](ProductionJob& job, SerialDraft&,
                         const QByteArray& value) { return destination(job, DestinationKind::Folder, value); }},
    {"record_command", [](ProductionJob& job, SerialDraft&,
                          const QByteArray& value) { return destination(job, DestinationKind::Command, value); }},
    {"record_mqtt", [](ProductionJob& job, SerialDraft&,
                       const QByteArray& value) { return destination(job, DestinationKind::Mqtt, value); }},
    {"record_cfx", [](ProductionJob& job, SerialDraft&,
                      const QByteArray& value) { return destination(job, DestinationKind::Cfx, value); }},
    {"serial_address",
     [](ProductionJob&, SerialDraft& serial, const QByteArray& value) {
         // The digits are hexadecimal with or without the prefix: "10000" and "0x10000" both give
         // 65536. A bare "0x" leaves no digits and is refused.
         const QByteArray digits = value.startsWith("0x") || value.startsWith("0X") ? value.mid(2) : value;
         bool ok = false;
         const qulonglong address = digits.toULongLong(&ok, 16);
         if (!ok || digits.isEmpty() || address > 0xFFFFFFFFull)
             return QStringLiteral("must be a hexadecimal address below 0x100000000, not '%1'")
                 .arg(QString::fromUtf8(value));
         serial.address = std::uint32_t(address);
         return QString();
     }},
    {"serial_format",
     [](ProductionJob&, SerialDraft& serial, const QByteArray& value) {
         serial.format = serialFormatNamed(value);
         return serial.format ? QString()
                              : QStringLiteral("must be le, be, ascii or bcd, not '%1'").arg(QString::fromUtf8(value));
     }},
    {"serial_size",
     [](ProductionJob&, SerialDraft& serial, const QByteArray& value) {
         bool ok = false;
         const int size = value.toInt(&ok);
         // Just the lower limit is tested here. The upper one depends on serial_format, which may
         // stand on a later line, so settleSerial tests it.
         if (!ok || size < 1)
             return QStringLiteral("must be a number of bytes, not '%1'").arg(QString::fromUtf8(value));
         serial.size = size;
         return QString();
     }},
    {"serial_first",
     [](ProductionJob&, SerialDraft& serial, const QByteArray& value) { return number(serial.first, value); }},
    {"serial_last",
     [](ProductionJob&, SerialDraft& serial, const QByteArray& value) { return number(serial.last, value); }},
    {"serial_step",
     [](ProductionJob&, SerialDraft& serial, const QByteArray& value) {
         // Zero has to be refused because SerialSpec::count divides by the step. The order of the
         // test matters: the step is dereferenced just when number found no problem.
         const QString problem = number(serial.step, value);
         return !problem.isEmpty() || *serial.step > 0 ? problem : QStringLiteral("must be 1 or more");
     }},
    {"serial_failed",
     [](ProductionJob&, SerialDraft& serial, const QByteArray& value) {
         if (value != "burn" && value != "reuse")
             return QStringLiteral("must be burn or reuse, not '%1'").arg(QString::fromUtf8(value));
         serial.reuse = value == "reuse";
         return QString();
     }},
    {"serial_overwrite",
     [](ProductionJob&, SerialDraft& serial, const QByteArray& value) {
         // flag needs a plain bool while the draft holds an optional, hence the local. A bad value
         // leaves false in the draft, but its problem already refuses the job.
         bool overwrite = false;
         QString problem = flag(overwrite, value);
         serial.overwrite = overwrite;
         return problem;
     }},
};

} // namespace

QList<QByteArray> jobKeys()
{
    // Built from the parser's own table, in its order, so the list cannot drift from what parseJob
    // accepts.
    QList<QByteArray> keys;
    for (const JobKey& row : JobKeys)
        keys << QByteArray(row.key);
    return keys;
}

namespace {

// Resolves against the job's folder, not the working directory: for /jobs/a.bl4410job,
// "../fw/app.hex" becomes /fw/app.hex. A path that is already absolute is just cleaned.
QString absoluteBeside(const QString& jobPath, const QString& path)
{
    // Empty has to stay empty, since for the production log it means the one bl4410.conf names;
    // resolving it would give the job's folder.
    if (path.isEmpty())
        return path;
    return QDir::cleanPath(QFileInfo(jobPath).absoluteDir().absoluteFilePath(path));
}

// The serial keys as one whole: all that place a number, or none.
void settleSerial(ProductionJob& job, const SerialDraft& draft, const QString& path, QStringList& problems)
{
    // Any "serial_" line gets past this test, even serial_store or serial_lease alone, and the job
    // then needs the five required keys.
    if (draft.lines.isEmpty())
        return;
    // The hash has no order, so the smallest line number is searched for; a missing key has no
    // line of its own to name.
    const int firstLine = *std::min_element(draft.lines.cbegin(), draft.lines.cend());
    const QString where = QStringLiteral("%1 line %2").arg(path).arg(firstLine);
    QStringList missing;
    const std::pair<const char*, bool> required[] = {
        {"serial_address", bool(draft.address)}, {"serial_format", bool(draft.format)},
        {"serial_size", bool(draft.size)},       {"serial_first", bool(draft.first)},
        {"serial_last", bool(draft.last)},
    };
    for (const auto& [key, given] : required) {
        // A key whose value was refused has a line but no value. It is left out here, because
        // parseJob has already reported it.
        if (!given && !draft.lines.contains(key))
            missing << QLatin1String(key);
    }
    if (!missing.isEmpty()) {
        problems
            << QStringLiteral("%1: a serial number needs %2 as well").arg(where, missing.join(QStringLiteral(", ")));
        return;
    }
    if (!draft.address || !draft.format || !draft.size || !draft.first || !draft.last)
        return; // each already named as a problem line
    // The values go in by position and must keep the order in which SerialSpec declares its
    // fields.
    SerialSpec spec{*draft.address,
                    *draft.format,
                    *draft.size,
                    *draft.first,
                    *draft.last,
                    draft.step.value_or(1),
                    draft.reuse.value_or(false),
                    draft.overwrite.value_or(false)};
    const SerialFormatRow& row = serialFormatRow(spec.format);
    // The keys asked for below all have a line by now; for one without, the hash would answer 0.
    const auto lineOf = [&](const char* key) {
        return QStringLiteral("%1 line %2").arg(path).arg(draft.lines.value(key));
    };
    // The size is settled before largestSerial is asked, so that the limit is worked out for a
    // size the format can have.
    if (spec.size > row.maxSize) {
        problems << QStringLiteral("%1: serial_size of a %2 number is 1 to %3 bytes, not %4")
                        .arg(lineOf("serial_size"), QLatin1String(row.name))
                        .arg(row.maxSize)
                        .arg(spec.size);
        return;
    }
    const SerialNumber largest = largestSerial(spec.format, spec.size);
    for (const auto& [key, value] : {std::pair{"serial_first", spec.first}, std::pair{"serial_last", spec.last}}) {
        if (value > largest) {
            problems << QStringLiteral("%1: %2 does not fit in %3 bytes of %4 (the largest is %5)")
                            .arg(lineOf(key), serialText(value))
                            .arg(spec.size)
                            .arg(QLatin1String(row.name), serialText(largest));
            return;
        }
    }
    // Equal first and last are allowed and make a range of one number: (5 - 5) / 1 + 1 = 1.
    if (spec.last < spec.first) {
        problems << QStringLiteral("%1: serial_last %2 is below serial_first %3")
                        .arg(lineOf("serial_last"), serialText(spec.last), serialText(spec.first));
        return;
    }
    // Set after the last check, so a parsed job with a serial has a size, a first and a last
    // number that fit its format.
    job.serial = spec;
}

} // namespace

// Just the two exact lower-case words count; "Yes", "true" or "1" give no value, which flag turns
// into a refusal.
std::optional<bool> yesNo(const QByteArray& value)
{
    if (value == "yes")
        return true;
    if (value == "no")
        return false;
    return std::nullopt;
}

// Entry and erase are independent switches, so the four combinations map to the four kinds of run.
WriteRun ProductionJob::writeRun() const
{
    if (entry)
        return erase ? WriteRun::WithEntry : WriteRun::EntryNoErase;
    return erase ? WriteRun::WithoutEntry : WriteRun::FileOnly;
}

QString ProductionJob::serialStorePath() const
{
    const QFileInfo info(path);
    // The name comes from the number space, not the job, so jobs in one folder that name the same
    // space get the same store file.
    return info.absoluteDir().absoluteFilePath(space() + QLatin1String(SerialStoreSuffix));
}

bool ProductionJob::labelMatches(const QString& label) const
{
    if (labelPattern.isEmpty())
        return true;
    // The anchors make the pattern cover the whole label: "[0-9]{4}" takes "1234" but not "12345".
    const QRegularExpression pattern(QRegularExpression::anchoredPattern(labelPattern));
    return pattern.match(label).hasMatch();
}

// Every line is looked at even after a problem, so one attempt shows all that is wrong. A faulty
// line adds its problem and is skipped.
JobLoad parseJob(const QByteArray& content, const QString& path)
{
    JobLoad load;
    ProductionJob job;
    job.path = QFileInfo(path).absoluteFilePath();
    job.name = QFileInfo(path).fileName();
    // "board.bl4410job" gives "board"; a file with another ending keeps its full name. The name
    // matters beyond display, as it is the default number space.
    if (job.name.endsWith(QLatin1String(JobSuffix)))
        job.name.chop(int(qstrlen(JobSuffix)));
    // Taken over the raw bytes, so even a change of spacing gives another hash.
    job.sha256 = QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex();
    SerialDraft serial;
    QSet<QByteArray> seen;
    for (const KeyValueLine& entry : keyValueLines(content)) {
        const int lineNumber = entry.number;
        const QString where = QStringLiteral("%1 line %2").arg(path).arg(lineNumber);
        if (!entry.hasEquals) {
            load.problems << QStringLiteral("%1: expected 'key = value'").arg(where);
            continue;
        }
        // Tested before the key and value are used, since the messages and rows below decode them
        // as UTF-8.
        if (!entry.validUtf8) {
            load.problems << QStringLiteral("%1: not valid UTF-8 text").arg(where);
            continue;
        }
        if (!entry.controlProblem.isEmpty()) {
            load.problems << QStringLiteral("%1: %2, which no job value may contain").arg(where, entry.controlProblem);
            continue;
        }
        const QByteArray& key = entry.key;
        const QByteArray& value = entry.value;
        const auto* row =
            std::find_if(std::begin(JobKeys), std::end(JobKeys), [&](const JobKey& k) { return key == k.key; });
        // Comes before the test for unknown keys, which would otherwise answer with its general
        // message, as the table has no such row.
        if (key == "station") {
            // The records of one computer name one station, whichever job it runs.
            load.problems << QStringLiteral("%1: station is no longer a job's key: the station is the computer, "
                                            "set in bl4410.conf (station = NAME; by default the host name) or by "
                                            "bl4410-cli --station NAME; take the line out of the job")
                                 .arg(where);
            continue;
        }
        if (row == std::end(JobKeys)) {
            load.problems << QStringLiteral("%1: '%2' is not a key a job knows").arg(where, QString::fromUtf8(key));
            continue;
        }
        // A second line would quietly win over the first.
        if (seen.contains(key)) {
            load.problems << QStringLiteral("%1: %2 is given a second time").arg(where, QString::fromUtf8(key));
            continue;
        }
        // Marked before the value is parsed, so a firmware line with a bad value is reported once
        // and not also as missing.
        seen.insert(key);
        if (key.startsWith("serial_"))
            serial.lines.insert(key, lineNumber);
        const QString problem = row->parse(job, serial, value);
        if (!problem.isEmpty())
            load.problems << QStringLiteral("%1: %2 %3").arg(where, QString::fromUtf8(key), problem);
    }
    // The two keys every job needs. They have no line to name, so the message gives just the file.
    for (const char* key : {"firmware", "firmware_sha256"}) {
        if (!seen.contains(key))
            load.problems << QStringLiteral("%1: no %2 line").arg(path, QLatin1String(key));
    }
    // Has to wait until here: the serial lines may come in any order and are judged against each
    // other.
    settleSerial(job, serial, path, load.problems);
    job.firmware = absoluteBeside(job.path, job.firmware);
    job.productionLog = absoluteBeside(job.path, job.productionLog);
    job.station = QSysInfo::machineHostName(); // the job runner puts the station's own name here
    // Numbers are then unique within this job alone, under its file name; renaming the file
    // changes the space.
    if (job.serialSpace.isEmpty())
        job.serialSpace = job.name;
    if (load.problems.isEmpty())
        load.job = std::move(job);
    return load;
}

JobLoad loadJob(const QString& path)
{
    // The limit applies to the read itself, so an oversized file is refused before any of it is
    // parsed.
    const RegularFileContent file = readRegularFile(path, MaxJobBytes);
    if (file.failure) {
        JobLoad load;
        load.problems << (file.failure == FileReadFailure::TooLarge
                              ? QStringLiteral("%1: larger than 64 KiB, not a job").arg(path)
                              : QStringLiteral("%1: not read, %2").arg(path, file.reason));
        return load;
    }
    return parseJob(file.content, path);
}

// Checks go from cheap facts to the whole image: readable, unchanged, pinned hash, line check,
// then room for the serial number. The first failure fills refusal and ends it. The hash and the
// check result may be set even then, but lines stays empty unless all of them passed.
JobFirmware loadJobFirmware(const ProductionJob& job)
{
    JobFirmware firmware;
    const QString shown = QDir::toNativeSeparators(job.firmware);
    const HexFileContent file = readHexFile(job.firmware);
    if (file.failure) {
        firmware.refusal = QStringLiteral("The job's firmware %1 is refused: %2").arg(shown, file.failure->description);
        return firmware;
    }
    // Hashed from a second read that must hold the same lines, so the hash is that of the lines.
    const std::optional<FileFingerprint> fingerprint = fingerprintFile(job.firmware, file.lines);
    if (!fingerprint) {
        firmware.refusal = QStringLiteral("The job's firmware %1 changed while it was read.").arg(shown);
        return firmware;
    }
    firmware.sha256 = fingerprint->sha256;
    // Both sides are hexadecimal text and are compared exactly; parseJob has brought the job's
    // side to lower case.
    if (firmware.sha256 != job.firmwareSha256) {
        firmware.refusal =
            QStringLiteral("The job's firmware %1 is not the released one: its SHA-256 is %2, the "
                           "job pins %3.")
                .arg(shown, QString::fromLatin1(firmware.sha256), QString::fromLatin1(job.firmwareSha256));
        return firmware;
    }
    firmware.check = checkHexLines(file.lines);
    if (!firmware.check.clean()) {
        // Just the first fault is shown; the others stay in firmware.check. A fault without a line
        // above 0 is worded without one.
        const HexLineFault& fault = firmware.check.faults.constFirst();
        firmware.refusal = fault.line > 0
                               ? QStringLiteral("The job's firmware %1 fails the check: line %2: %3")
                                     .arg(shown)
                                     .arg(fault.line)
                                     .arg(fault.reason)
                               : QStringLiteral("The job's firmware %1 fails the check: %2").arg(shown, fault.reason);
        return firmware;
    }
    if (job.serial) {
        // Where the bytes go does not depend on the number: the first one stands for all.
        const SerialSpec& serial = *job.serial;
        // A trial run: just the refusal is used and the patched lines are dropped. Dereferencing
        // the encoding relies on settleSerial having fitted the first number to the format and
        // size.
        const SerialPatch patch = patchSerial(
            file.lines, serial.address, *encodeSerial(serial.format, serial.size, serial.first), serial.overwrite);
        if (!patch.refusal.isEmpty()) {
            firmware.refusal =
                QStringLiteral("The job's serial number cannot go into %1: %2").arg(shown, patch.refusal);
            return firmware;
        }
    }
    // The lines as read, without a serial number; each board's own number still has to be patched
    // in.
    firmware.lines = file.lines;
    return firmware;
}

} // namespace bl4410
