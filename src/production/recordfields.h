#pragma once

// The keys of a production-log line, one home for the writer and every reader. The run's counters
// ("blockswritten", ...) are named by the programming layer's RunCounters table.
namespace bl4410::RecordField {

inline constexpr char Id[] = "id";
inline constexpr char Start[] = "start"; // UTC, ISO 8601 with milliseconds
inline constexpr char End[] = "end";
inline constexpr char Host[] = "host";
inline constexpr char Program[] = "program";
inline constexpr char Version[] = "version";
inline constexpr char Window[] = "window";
inline constexpr char CommandLine[] = "commandLine";
inline constexpr char Port[] = "port";
inline constexpr char Device[] = "device";
inline constexpr char Adapter[] = "adapter";
inline constexpr char UsbVendorId[] = "usbVendorId";
inline constexpr char UsbProductId[] = "usbProductId";
inline constexpr char AdapterSerialNumber[] = "serialNumber";
inline constexpr char File[] = "file";
inline constexpr char FileSize[] = "fileSize";
inline constexpr char Sha256[] = "sha256"; // the firmware file's; also a job's, inside "job"
inline constexpr char Run[] = "run";
inline constexpr char Entry[] = "entry";
inline constexpr char Erase[] = "erase";
inline constexpr char Result[] = "result";
inline constexpr char ErrorList[] = "errorlist";
inline constexpr char EntrySkipped[] = "entrySkipped";
inline constexpr char UnsentLines[] = "unsentLines";
inline constexpr char Station[] = "station";
inline constexpr char Job[] = "job"; // {"name", "sha256"}
inline constexpr char JobName[] = "name";
inline constexpr char Serial[] = "serial"; // {"number", "bytes", "address"}
inline constexpr char SerialNumber[] = "number";
inline constexpr char SerialBytes[] = "bytes";
inline constexpr char SerialAddress[] = "address";
inline constexpr char SerialState[] = "serial_state";
// Whether a board may hold the number, as the serial store settled it; a record without it: may hold.
inline constexpr char SerialMayHold[] = "serial_may_hold";
inline constexpr char Label[] = "label";
inline constexpr char ProgramTime[] = "programtime"; // seconds, to the millisecond

// A refused run: "result" is RefusedResult, with the kind of refusal and the words the operator saw.
inline constexpr char Refusal[] = "refusal";
inline constexpr char RefusalText[] = "refusalText";
inline constexpr char RefusedResult[] = "refused";

// A line of the station's own events (the line database away and back), not a run.
inline constexpr char Event[] = "event";
inline constexpr char Time[] = "time";
// The words of "event".
inline constexpr char EventDatabaseAway[] = "line database away";
inline constexpr char EventDatabaseBack[] = "line database back";

} // namespace bl4410::RecordField
