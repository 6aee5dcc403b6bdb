#pragma once

#include <QString>

namespace bl4410 {

// What went wrong, as the front ends tell it apart: an alert's wording and the command line's exit
// status are chosen from the kind, never from a failure's text.
enum class FailureKind {
    Other,           // a failure none of the kinds below names
    UnknownPort,     // a name that is neither a mapped COM<n> nor a device path
    NoDevice,        // the port's device does not exist
    Busy,            // held by another program, or already open in this one
    Permission,      // this user may not open the device
    SettingsRefused, // a malformed settings text, or one the driver would not take
    NotOpen,         // an operation on a port that is not open
    LineLost,        // the far end vanished under an open port (adapter unplugged)
    WriteFailed,     // the bytes did not go out
    ReadFailed,      // what came in could not be read
    FileUnreadable,  // a file that cannot be opened or read
    FileNotRegular,  // a folder, FIFO, device or socket where a file was expected
    FileEmpty,
    FileNotText,
    FileTooLong,
};

// A failure as the failing operation reported it: its kind, a numeric code and its description.
// Made where it happens, reported once by the front end (alert, error list or exit status).
struct Failure {
    int code = 0;
    QString description;
    FailureKind kind = FailureKind::Other;
};

} // namespace bl4410
