#pragma once

#include "report/hashedtable.h"
#include "report/jobrange.h"
#include "report/reportrecord.h"
#include "report/timehistogram.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <limits>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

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
    // With the job's range only (--job FILE), counted per number from its latest record by the
    // rule every store follows (numberFate):
    std::optional<SerialNumber> rangeSize;
    std::optional<qint64> burnt; // never handed out again: failed and unknown under burn; under reuse
                                 // unknown ones and failed ones whose bytes reached the board
    std::optional<qint64> left;  // clamped to the largest qint64
    std::optional<JobRange> range;

    [[nodiscard]] qint64 recorded() const { return programmed + failed + unknown; }
};

// A station's runs that a job refused before they began, and its time without the line database.
struct StationStops {
    QString station;
    qint64 refused = 0;                         // refused runs, every kind
    QList<std::pair<QString, qint64>> refusals; // by kind ("label pattern", "numbers used up", ...), most first
    qint64 databaseAwayMs = 0;                  // from each "away" to the next "back" (or the station's last line)
    qint64 databaseAwaySpans = 0;               // times the line database went away
    bool databaseAwayAtEnd = false;             // away still at the station's last line
};

// How fast a station turns out boards.
struct StationThroughput {
    QString station;
    qint64 runsPassed = 0;    // runs that passed: boards that came off it programmed and checked
    qint64 hoursWithRuns = 0; // local clock hours in which one of its runs started
    // Runs passed per hour with runs; none without an hour.
    [[nodiscard]] std::optional<double> passedPerHour() const;
};

// Longer than this from one run's end to the next on a place is a pause of the line, not a cycle.
inline constexpr qint64 CyclePauseMs = 15 * 60 * 1000;

// The time from one run's end to the next run's end on the same place: the fixture's cycle, where
// the program time is the wire's part of it.
struct PlaceCycles {
    QString station;
    QString place;
    qint64 cycles = 0; // gaps of at most CyclePauseMs
    qint64 pauses = 0; // longer gaps, left out of the figures
    std::optional<double> medianSeconds;
    std::optional<double> slowestSeconds;
};

// The quarters of an hour a shift's last hours are shown in.
inline constexpr qint64 QuarterMs = 15 * 60 * 1000;
inline constexpr int ShiftQuarters = 8 * 4;

struct QuarterFigures {
    qint64 startMs = 0; // UTC milliseconds, on a quarter of an hour
    RunTally counts;    // runs that ended in it (started, for a record without its end)
};

// The figures of one job, or of one firmware file where records have no job.
struct GroupFigures {
    QString job;    // empty: a group of one firmware file without a job
    QString file;   // the firmware's path in the group's newest record
    QString sha256; // the firmware file's, for a group without a job
    RunTally counts;
    BoardYield boards;
    QList<HourFigures> hours;         // every hour from the first run to the last, empty ones too
    QList<PlaceFigures> stations;     // by name
    QList<PlaceFigures> places;       // by station, then place
    QList<FailureReason> failures;    // most runs first
    QList<FailedRun> latestFailures;  // the latest LatestFailuresShown, newest first
    QList<ProgramTimes> programTimes; // by station
    SerialFigures serials;
    QList<StationStops> stops;           // stations with a refused run or without their line database, by name
    QList<StationThroughput> throughput; // by station
    QList<PlaceCycles> cycles;           // by station, then place
    QList<QuarterFigures> lastShift;     // the ShiftQuarters up to the quarter of the latest run end
};

// The places (or stations) with the lowest yield first, those without a yield (only stopped runs)
// after them; ties by station and place.
[[nodiscard]] QList<PlaceFigures> lowestYieldFirst(QList<PlaceFigures> places);

struct UnreadRecord {
    QString log;
    qint64 line = 0;
    QString reason;
};

struct LogFigures {
    QString path;
    qint64 records = 0; // records read
    qint64 unread = 0;  // lines that were not records
    QString failure;    // why the log could not be read at all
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
    qint64 entryOnlyRuns = 0;              // runs of the entry alone: no file, no group
    qint64 duplicates = 0;                 // records whose id came before (the same record in two logs)
    qint64 filteredOut = 0;                // records outside the job or the period asked for
    qint64 refusedRuns = 0;                // boards a job refused: neither runs nor boards
    qint64 stationEvents = 0;              // a station's line database away or back
    std::optional<qint64> firstMs, lastMs; // the first and last run counted
    ReportFilter filter;
    QTimeZone zone;
    LastRead lastRead;
};

// Unread records named on the page; the rest are counted per log.
inline constexpr int MaxUnreadNamed = 200;

// The line's figures, summed up as records come, in memory bounded by the hours of the period,
// the stations, places, reasons and program times' spread, plus about 40 bytes a board (by label or
// serial number), 16 a record id and 8 a run (its end, for the cycle times); the records themselves
// are not kept.
class LineFigures {
public:
    explicit LineFigures(ReportFilter filter = {}, std::optional<JobRange> range = std::nullopt,
                         const QTimeZone& zone = QTimeZone::systemTimeZone());

    // A log's figures line; index for add() and unread().
    int addLog(const QString& path);
    void logFailed(int log, const QString& failure);
    // About how many records are coming: the tables of record ids and boards are made that large at
    // once rather than grown.
    void expectRecords(qint64 records);
    void add(int log, const ReportRecord& record);
    // A record of a store that may hand over one already counted (from a log, or from it before):
    // that one is passed over, not counted as seen twice; the store's figures line counts the
    // records it added.
    void addOnce(int log, const ReportRecord& record);
    // Lines that are neither runs nor unread; each counts once by its id, as records do, and only
    // within the job and period asked for. They give the stations' refusals and time without the
    // line database.
    void addRefusal(int log, const ReportRefusal& refusal);
    void addEvent(int log, const ReportEvent& event);
    // Notes a record id; false when it was noted or counted before.
    bool firstSight(const QString& id);
    void unread(int log, qint64 line, const QString& reason);

    [[nodiscard]] LineReport report() const;

private:
    // A place's run ends in order (8 bytes a run), and the gaps between them as they stand.
    struct RunEnds {
        std::vector<qint64> ends;
        TimeHistogram cycles;
        qint64 pauses = 0;

        void add(qint64 endMs);
        void gap(qint64 ms, qint64 count);
    };
    struct Group {
        GroupFigures figures;
        qint64 newestMs = 0;
        std::map<qint64, RunTally> hours;
        std::map<QString, RunTally> stations;
        std::map<std::pair<QString, QString>, RunTally> places;
        std::map<QString, qint64> failures;
        std::map<QString, TimeHistogram> times;
        std::map<QString, std::map<QString, qint64>> refusals;         // station, kind: runs
        std::map<QString, std::multimap<qint64, bool>> databaseEvents; // station, time: away (else back)
        std::map<QString, std::set<qint64>> stationHours;              // station: local hours with runs
        std::map<std::pair<QString, QString>, RunEnds> runEnds;        // by place
        std::map<qint64, RunTally> quarters;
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

    // Where one place's runs are summed up, found once: a month's records name a few dozen places
    // a million times. The pointers are to nodes of a group's maps, which stay where they are.
    struct PlaceKey {
        QString job, sha256, station, window, port;
        friend bool operator==(const PlaceKey&, const PlaceKey&) = default;
    };
    struct PlaceRefs {
        PlaceKey key;
        size_t hash = 0;
        int next = -1; // the next place of the same hash
        int group = 0;
        QString place;              // the station alone's port, or "Slot 3 (COM5)"
        qint64* lastLine = nullptr; // the station's latest line
        RunTally* station = nullptr;
        std::set<qint64>* stationHours = nullptr;
        TimeHistogram* times = nullptr;
        RunTally* placeTally = nullptr;
        RunEnds* ends = nullptr;
        qint64 hour = std::numeric_limits<qint64>::min(); // the latest local hour, and its tally
        RunTally* hourTally = nullptr;
        qint64 quarter = std::numeric_limits<qint64>::min();
        RunTally* quarterTally = nullptr;
    };
    PlaceRefs& placeOf(const ReportRecord& record);

    // The latest record of one number of the job whose range was given, in 8 bytes.
    struct NumberSeen {
        quint32 lastS = 0;
        quint8 state = 0; // SerialState
        bool boardMayHold = true;
        bool inRange = false;
    };

    Group& group(const ReportRecord& record);
    void noteNumber(const ReportRecord& record, quint32 startS);
    void count(const ReportRecord& record);
    qint64 localHourStart(qint64 utcMs);
    Group& group(const QString& job, const QString& sha256);
    // Outside the job or the period asked for: counted as such.
    bool filteredOut(const QString& job, qint64 startMs);
    void noteStationLine(const QString& station, qint64 ms);
    void stopsOf(const Group& g, QList<StationStops>& stops) const;
    const QString& slotPlace(const QString& window, const QString& port);

    ReportFilter m_filter;
    std::optional<JobRange> m_range;
    QTimeZone m_zone;
    LineReport m_report;
    std::map<std::pair<QString, QString>, int> m_groupIndex; // (job, sha256 without a job)
    QList<Group> m_groups;
    HashedTable<Board> m_boards;
    HashedTable<quint8> m_ids;                                // nothing but the keys
    QHash<std::pair<QString, QString>, QString> m_slotPlaces; // (window, port): "Slot 3 (COM5)"
    std::map<QString, qint64> m_stationLastLine;              // each station's latest line: where a span away ends
    HashedTable<NumberSeen> m_numbers;
    std::vector<PlaceRefs> m_placeRefs;
    std::unordered_map<size_t, int> m_placeByHash; // the first place of each hash
    // The last hour looked up: the zone's offset changes twice a year at most.
    qint64 m_cachedUtcHour = -1;
    qint64 m_cachedLocalStart = 0;
};

} // namespace bl4410
