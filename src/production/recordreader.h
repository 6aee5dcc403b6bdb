#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace bl4410 {

// What a line of a production log is.
enum class RecordKind {
    Run,       // a programming run's record: it has a start and a result
    Refused,   // a board the job refused ("result": "refused"): no run, no board
    Event,     // a station's event ("event", "time"), such as its line database away and back
    Blank,     // nothing but white space
    NotRecord, // anything else: not JSON, not UTF-8, a record without its start or result, overlong
};

// The fields of a line that the report, log-summary and the forwarder read, as the line's UTF-8
// text with its escapes undone. The views hold until the next line is read; a field the line
// lacks (an older program wrote none) or holds as null is empty.
struct RecordLine {
    RecordKind kind = RecordKind::NotRecord;
    qint64 number = 0;             // of the line in its log, from 1
    QByteArrayView text;           // the line, without its end
    std::string_view why;          // NotRecord: why not
    std::optional<qint64> startMs; // Run and Refused: "start"; Event: "time" (UTC milliseconds)
    std::optional<qint64> endMs;   // Run: "end" (UTC milliseconds); none when it lacks a valid one

    std::string_view id;
    std::string_view start; // as written ("time" for an event)
    std::string_view end;   // as written
    std::string_view result;
    std::string_view station;
    std::string_view port;
    std::string_view window;
    std::string_view job; // the job's name
    std::string_view jobSha256;
    std::string_view file;
    std::string_view sha256;
    bool fileIsText = false;                 // "file" is a string (maybe empty)
    bool sha256IsNull = false;               // "sha256" is there and null: a run of the entry alone
    std::optional<double> programTime;       // seconds
    std::vector<std::string_view> errorList; // newest first
    std::string_view serialNumber;
    std::string_view serialState;
    std::optional<bool> serialMayHold; // "serial_may_hold"; none in an older record or one cut off
    std::string_view label;
    std::string_view refusal;     // Refused: the kind of refusal
    std::string_view refusalText; // Refused: the words the operator was shown
    std::string_view event;       // Event: what happened
};

// A line longer than this is no record; it is not held, only named.
inline constexpr qsizetype MaxRecordBytes = 16 << 20;

// Reads production-log lines with a SIMD JSON parser, only the fields above, in large blocks: a
// log of a month is read at the speed of the disk in flat memory (a few megabytes). Lines that are
// not records are handed on as such with their number, and the rest is read. Not thread-safe: one
// reader per thread.
class RecordReader {
public:
    explicit RecordReader(qsizetype maxLineBytes = MaxRecordBytes);
    ~RecordReader();
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;
    RecordReader(RecordReader&&) noexcept;
    RecordReader& operator=(RecordReader&&) noexcept;

    using Take = std::function<void(const RecordLine& line)>;

    // One line on its own (the line database's copy of a record): it is numbered `number`.
    void parse(QByteArrayView line, qint64 number, const Take& take);

    // Every ended line the device holds from its position on. A line without its end is kept
    // for the next read: its writer may still be writing it. False when the device failed to read.
    bool read(QIODevice& device, const Take& take);
    // The kept line without its end, taken as a line: the log is read to its end (a torn last line).
    void finish(const Take& take);

    // Bytes of the device read so far, including a line kept for later.
    [[nodiscard]] qint64 bytesRead() const { return m_bytesRead; }
    // Bytes of the device handed on as lines (with their ends): where the next read starts from
    // when the device is opened again.
    [[nodiscard]] qint64 bytesTaken() const { return m_bytesRead - m_pending; }

private:
    class Parser;

    void takeLine(const char* data, qsizetype size, qsizetype capacity, const Take& take);

    std::unique_ptr<Parser> m_parser;
    qsizetype m_maxLineBytes;
    QByteArray m_buffer;     // a block, with the parser's padding after it
    qsizetype m_pending = 0; // bytes of a line not yet ended, at the buffer's start
    bool m_overlong = false; // the pending line passed the bound: its bytes are dropped up to its end
    qint64 m_number = 1;
    qint64 m_bytesRead = 0;
};

// A record's time ("2026-11-01T08:00:02.592Z", or any ISO 8601 form with an offset) in UTC
// milliseconds; none when it is not a valid time.
[[nodiscard]] std::optional<qint64> recordTimeMs(std::string_view text);

} // namespace bl4410
