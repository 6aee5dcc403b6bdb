#pragma once

#include "report/hashedtable.h"
#include "report/jobrange.h"
#include "report/reportrecord.h"
#include "report/timehistogram.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <map>
#include <optional>
#include <utility>

namespace bl4410 {

// The boards a group's records name (by label, else serial number): first-pass and final yield.
struct BoardYield {
    qint64 boards = 0;           // told apart by label or serial number
    qint64 passedFirstTime = 0;  // their first run passed
    qint64 passedAtLast = 0;     // their latest run passed
    qint64 retests = 0;          // runs on a board after its first
    qint64 unidentifiedRuns = 0; // runs with neither label nor serial number: in no board yield

    [[nodiscard]] std::optional<double> firstPassYield() const;
    [[nodiscard]] std::optional<double> finalYield() const;
};

struct HourFigures {
    qint64 startMs = 0; // the local hour's start, UTC milliseconds
    RunTally counts;
};

struct PlaceFigures {
    QString station;
    QString place; // the station alone, or its port or gang slot
    RunTally counts;
};

struct FailureReason {
    QString reason; // how the run ended, or a rejected line's answer
    qint64 runs = 0;
};

// A run that did not pass, as the page lists the latest of them.
struct FailedRun {
    qint64 startMs = 0;
    QString station;
    QString place;
    QString board; // its label, else its serial number, else empty
    QString reason;
};

// Failed runs listed per group, the latest first.
inline constexpr int LatestFailuresShown = 20;

struct ProgramTimes {
    QString station;
    qint64 runs = 0; // runs with a program time
    std::optional<double> medianSeconds;
    std::optional<double> slowestSeconds;
};

struct SerialFigures {
    qint64 programmed = 0;
    qint64 failed = 0;
    qint64 unknown = 0; // run cut off, or no state recorded
    // With the job's range only (--job FILE):
    std::optional<quint64> rangeSize;
    std::optional<qint64> burnt; // never handed out again: failed and unknown under burn, unknown under reuse
    std::optional<qint64> left;
    std::optional<JobRange> range;

    [[nodiscard]] qint64 recorded() const { return programmed + failed + unknown; }
};

// The figures of one job, or of one firmware file where records have no job.
struct GroupFigures {
    QString job;    // empty: a group of one firmware file without a job
    QString file;   // the firmware's path in the group's newest record
    QString sha256; // the firmware file's, for a group without a job
    RunTally counts;
    BoardYield boards;
    QList<HourFigures> hours;       // every hour from the first run to the last, empty ones too
    QList<PlaceFigures> stations;   // by name
    QList<PlaceFigures> places;     // by station, then place
    QList<FailureReason> failures;  // most runs first
    QList<FailedRun> latestFailures; // the latest LatestFailuresShown, newest first
    QList<ProgramTimes> programTimes; // by station
    SerialFigures serials;
};

struct UnreadRecord {
    QString log;
    qint64 line = 0;
    QString reason;
};

struct LogFigures {
    QString path;
    qint64 records = 0;  // records read
    qint64 unread = 0;   // lines that were not records
    QString failure;     // why the log could not be read at all
};

// How long the latest reading of the logs took and what it read: the live page reads only what
// arrived since the one before.
struct LastRead {
    double ms = 0;
    qint64 bytes = 0;   // of the logs
    bool whole = false; // every log from its start: the first reading, or one after a log was replaced
};

struct ReportFilter {
    QString job;                 // only this job's records; empty: every record
    std::optional<qint64> since; // UTC milliseconds, from
    std::optional<qint64> until; // UTC milliseconds, before
};

struct LineReport {
    QList<GroupFigures> groups; // jobs by name, then files by path
    QList<LogFigures> logs;
    QList<UnreadRecord> unread; // the first MaxUnreadNamed of them
    qint64 unreadTotal = 0;
    qint64 entryOnlyRuns = 0; // runs of the entry alone: no file, no group
    qint64 duplicates = 0;    // records whose id came before (the same record in two logs)
    qint64 filteredOut = 0;   // records outside the job or the period asked for
    qint64 refusedRuns = 0;   // boards a job refused: neither runs nor boards
    qint64 stationEvents = 0; // a station's line database away or back
    std::optional<qint64> firstMs, lastMs; // the first and last run counted
    ReportFilter filter;
    QTimeZone zone;
    LastRead lastRead;
};

// Unread records named on the page; the rest are counted per log.
inline constexpr int MaxUnreadNamed = 200;

// The line's figures, summed up as records come, in memory bounded by the hours of the period,
// the stations, places, reasons and program times' spread, plus about 40 bytes a board (by label or
// serial number) and 16 a record id; the records themselves are not kept.
class LineFigures {
public:
    explicit LineFigures(ReportFilter filter = {}, std::optional<JobRange> range = std::nullopt,
                         QTimeZone zone = QTimeZone::systemTimeZone());

    // A log's figures line; index for add() and unread().
    int addLog(const QString& path);
    void logFailed(int log, const QString& failure);
    void add(int log, const ReportRecord& record);
    // A record of a store that may hand over one already counted (from a log, or from it before):
    // that one is passed over, not counted as seen twice; the store's figures line counts the
    // records it added.
    void addOnce(int log, const ReportRecord& record);
    // Lines that are neither runs nor unread; each counts once by its id, as records do.
    void addRefusal(int log, const ReportRefusal& refusal);
    void addEvent(int log, const ReportEvent& event);
    // Notes a record id; false when it was noted or counted before.
    bool firstSight(const QString& id);
    void unread(int log, qint64 line, const QString& reason);

    [[nodiscard]] LineReport report() const;

private:
    struct Group {
        GroupFigures figures;
        qint64 newestMs = 0;
        std::map<qint64, RunTally> hours;
        std::map<QString, RunTally> stations;
        std::map<std::pair<QString, QString>, RunTally> places;
        std::map<QString, qint64> failures;
        std::map<QString, TimeHistogram> times;
    };
    // One board, in 16 bytes: a month holds about a million of them.
    struct Board {
        quint32 firstS = 0; // seconds since 1970 (UTC): runs of one board are minutes apart
        quint32 lastS = 0;
        quint16 group = 0;
        quint16 runs = 0; // stops counting at 65535
        bool firstPassed = false;
        bool lastPassed = false;
    };

    Group& group(const ReportRecord& record);
    void count(const ReportRecord& record);
    qint64 localHourStart(qint64 utcMs);
    const QString& slotPlace(const QString& window, const QString& port);

    ReportFilter m_filter;
    std::optional<JobRange> m_range;
    QTimeZone m_zone;
    LineReport m_report;
    std::map<std::pair<QString, QString>, int> m_groupIndex; // (job, sha256 without a job)
    QList<Group> m_groups;
    HashedTable<Board> m_boards;
    HashedTable<quint8> m_ids; // nothing but the keys
    QHash<std::pair<QString, QString>, QString> m_slotPlaces; // (window, port): "Slot 3 (COM5)"
    // The last hour looked up: the zone's offset changes twice a year at most.
    qint64 m_cachedUtcHour = -1;
    qint64 m_cachedLocalStart = 0;
};

} // namespace bl4410
