#pragma once

#include "core/destinationspec.h"
#include "production/serialnumber.h"
#include "programming/hexcheck.h"
#include "programming/programmingrun.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <optional>

namespace bl4410 {

inline constexpr char JobSuffix[] = ".bl4410job";
inline constexpr char SerialStoreSuffix[] = ".serials";

// Where and how each board gets its own number.
struct SerialSpec {
    std::uint32_t address = 0;
    SerialFormat format = SerialFormat::LittleEndian;
    int size = 0;
    SerialNumber first = 0;
    SerialNumber last = 0;
    SerialNumber step = 1;
    bool reuseFailed = false; // `serial_failed = reuse`; default `burn`
    bool overwrite = false;   // the number may replace bytes of the image

    // How many numbers the range holds.
    [[nodiscard]] SerialNumber count() const { return (last - first) / step + 1; }
};

// A production job: the released firmware pinned by its hash, how boards are programmed with it,
// and the numbers they get. Operators open it; they cannot change it.
struct ProductionJob {
    QString path;              // the job file, absolute
    QString name;              // its file name without the suffix
    QByteArray sha256;         // of the job file, lower-case hexadecimal
    QString firmware;          // absolute
    QByteArray firmwareSha256; // lower-case hexadecimal
    bool entry = true;         // as the controller's App Write: entry, erase, transfer
    bool erase = true;
    std::optional<QByteArray> entryGuard;
    bool stopOnError = false;
    QString productionLog; // absolute; empty: the one bl4410.conf names
    // The station running it: bl4410.conf's `station` or bl4410-cli's --station, else the host name;
    // never the job file's (it names none). Set by whoever opens the job for a station.
    QString station;
    std::optional<SerialSpec> serial;
    bool labelRequired = false;
    QString labelPattern; // a regular expression a whole label must match; empty: any
    // The number space: numbers are unique within it. `serial_space`, else the job's name.
    QString serialSpace;
    bool serialSpaceNamed = false; // the job names its space
    QString serialStore;  // `postgresql://HOST[:PORT]/DB`: the line database hands out the numbers; empty: NAME.serials
    int serialLease = 16; // numbers a station takes from the line database at a time
    // A station's lease left unused this long goes back to the line database when a program of
    // the station opens the job (`serial_lease_idle`).
    std::chrono::seconds serialLeaseIdle = std::chrono::hours(24);
    QString recordStore; // `postgresql://HOST[:PORT]/DB`: records also go to the line database
    // `record_folder`, `record_command`, `record_mqtt`, `record_cfx`: where this job's records also
    // go, beside those bl4410.conf names.
    QList<DestinationSpec> recordDestinations;

    [[nodiscard]] WriteRun writeRun() const;
    // The number space the job's numbers are unique in.
    [[nodiscard]] const QString& space() const { return serialSpace.isEmpty() ? name : serialSpace; }
    // SPACE.serials beside the job.
    [[nodiscard]] QString serialStorePath() const;
    // Whether the label passes `label_pattern`.
    [[nodiscard]] bool labelMatches(const QString& label) const;
};

struct JobLoad {
    std::optional<ProductionJob> job; // none when there is any problem
    QStringList problems;             // "FILE line N: ..." or what keeps the file from being read
};

// `key = value` lines as bl4410.conf has them; an unknown key, a bad value, a key given twice or
// serial keys left half out refuse the job, each naming its line.
[[nodiscard]] JobLoad parseJob(const QByteArray& content, const QString& path);
[[nodiscard]] JobLoad loadJob(const QString& path);
// Every key a job file may hold, as the parser's table has them; bl4410job(5) describes each one
// (tests/docs checks it).
[[nodiscard]] QList<QByteArray> jobKeys();

// The job's firmware as it is on the disk now, checked against the job.
struct JobFirmware {
    QList<QByteArray> lines;
    QByteArray sha256;
    HexCheckResult check;
    QString refusal; // empty: the firmware may go to boards
};
[[nodiscard]] JobFirmware loadJobFirmware(const ProductionJob& job);

// Words of a yes/no key.
[[nodiscard]] std::optional<bool> yesNo(const QByteArray& value);

} // namespace bl4410
