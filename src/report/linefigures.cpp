/*
 * Gathers the figures of a line report from records, refusals and station events handed in one at
 * a time. An entry passes the check for a repeated id, then the filter, and is then tallied in its
 * group: its job, or the firmware's hash where no job is named. Boards and serial numbers lie in
 * hash tables beside the groups until report() folds them in; it changes no member, so it can be
 * called between entries. addLog comes before the calls that tally or fail a log, as they take the
 * index it returns.
 */
#include "linefigures.h"

#include "production/recordfields.h"
#include "production/serialburn.h"

#include <QDateTime>
#include <QHash>

#include <algorithm>
#include <limits>

namespace bl4410 {

namespace {

constexpr qint64 HourMs = 3600 * 1000;
// Hours without runs are drawn as gaps up to two months; a longer period shows its busy hours only.
constexpr qint64 MaxFilledHours = 62 * 24;

// Seeds keep the hashes of ids and of boards apart.
constexpr size_t IdSeed = 0x6c696e65;
// count adds twice the group's number, and one more for a serial number: in group 3 labels hash
// with BoardSeed + 6 and serial numbers with BoardSeed + 7.
constexpr size_t BoardSeed = 0x626f6172;
constexpr size_t NumberSeed = 0x6e756d62;

std::optional<double> percent(qint64 part, qint64 whole)
{
    // Nothing counted is no figure, which differs from 0 percent.
    if (whole == 0)
        return std::nullopt;
    return 100.0 * double(part) / double(whole);
}

// The reasons a run that did not pass cost its board: how it ended, or for rejected lines the
// answers the board gave them (each once a run).
QStringList failureReasons(const ReportRecord& record, Verdict verdict)
{
    if (verdict == Verdict::Passed)
        return {};
    QStringList reasons;
    for (const QString& answer : record.rejectedAnswers) {
        const QString reason = QStringLiteral("rejected line: ") + answer;
        if (!reasons.contains(reason))
            reasons << reason;
    }
    // The result stands in only when no line was rejected. A run that did not pass thus has at
    // least one reason, and count takes an empty list to mean that it passed.
    if (reasons.isEmpty())
        reasons << record.result;
    return reasons;
}

// Keeps the latest failed runs, newest first, whatever order the logs come in.
void noteFailure(QList<FailedRun>& latest, FailedRun run)
{
    // A full list turns away a run no newer than its oldest entry before anything is moved.
    if (latest.size() >= LatestFailuresShown && run.startMs <= latest.constLast().startMs)
        return;
    // The list descends, so the comparison is turned round. With starts of 900, 700 and 500,
    // another run of 700 goes in ahead of 500, behind its equal.
    const auto at = std::upper_bound(latest.begin(), latest.end(), run.startMs,
                                     [](qint64 start, const FailedRun& other) { return start > other.startMs; });
    latest.insert(at, std::move(run));
    if (latest.size() > LatestFailuresShown)
        latest.removeLast();
}

} // namespace

std::optional<double> StationThroughput::passedPerHour() const
{
    if (hoursWithRuns == 0)
        return std::nullopt;
    // Divides by the hours that saw runs, not by the time passed: 120 boards in 3 busy hours
    // spread over a day make 40 an hour.
    return double(runsPassed) / double(hoursWithRuns);
}

QList<PlaceFigures> lowestYieldFirst(QList<PlaceFigures> places)
{
    std::stable_sort(places.begin(), places.end(), [](const PlaceFigures& a, const PlaceFigures& b) {
        const std::optional<double> ya = a.counts.yield();
        const std::optional<double> yb = b.counts.yield();
        // Places without a yield go last. This must be settled before the values are compared,
        // since an empty yield has none to read.
        if (ya.has_value() != yb.has_value())
            return ya.has_value();
        if (ya && *ya != *yb)
            return *ya < *yb;
        // Equal yields fall back on the names, so the order does not depend on how the places came
        // in.
        return std::pair(a.station, a.place) < std::pair(b.station, b.place);
    });
    return places;
}

// Books a gap between two neighbouring ends, or takes it back with a count of -1. Both go through
// the same threshold, so a gap is taken from the very tally it was added to.
void LineFigures::RunEnds::gap(qint64 ms, qint64 count)
{
    if (ms > CyclePauseMs)
        pauses += count;
    else
        cycles.addMs(ms, count);
}

void LineFigures::RunEnds::add(qint64 endMs)
{
    // A place's runs come in the order they ended, but for a log read after another.
    const auto at = std::upper_bound(ends.begin(), ends.end(), endMs);
    const bool before = at != ends.begin();
    const bool after = at != ends.end();
    // An end that falls between two others splits their gap. With ends at 100 and 500, adding 300
    // takes back the gap of 400 and books two of 200.
    if (before && after)
        gap(*at - *(at - 1), -1);
    if (before)
        gap(endMs - *(at - 1), 1);
    if (after)
        gap(*at - endMs, 1);
    // Inserted last, as the insertion invalidates the iterator the gaps are read through.
    ends.insert(at, endMs);
}

std::optional<double> BoardYield::firstPassYield() const
{
    return percent(passedFirstTime, boards);
}

std::optional<double> BoardYield::finalYield() const
{
    return percent(passedAtLast, boards);
}

LineFigures::LineFigures(ReportFilter filter, std::optional<JobRange> range, const QTimeZone& zone)
    : m_filter(std::move(filter))
    , m_range(std::move(range))
    , m_zone(zone)
{
    // Copied from the members, since the parameter has been moved from by now.
    m_report.filter = m_filter;
    m_report.zone = m_zone;
}

int LineFigures::addLog(const QString& path)
{
    m_report.logs << LogFigures{path, 0, 0, {}};
    // This index is the handle for the log in the later calls; logs are only appended, so it stays
    // valid.
    return int(m_report.logs.size() - 1);
}

void LineFigures::expectRecords(qint64 records)
{
    // Each record brings at most one new id and one new board, so this count is enough for both
    // tables. It only saves growing: more records than announced still fit.
    m_ids.reserve(size_t(records));
    m_boards.reserve(size_t(records));
}

void LineFigures::logFailed(int log, const QString& failure)
{
    m_report.logs[log].failure = failure;
}

void LineFigures::unread(int log, qint64 line, const QString& reason)
{
    ++m_report.logs[log].unread;
    ++m_report.unreadTotal;
    // Only the first MaxUnreadNamed are listed by name, while the totals count on.
    if (m_report.unread.size() < MaxUnreadNamed)
        m_report.unread << UnreadRecord{m_report.logs.at(log).path, line, reason};
}

LineFigures::Group& LineFigures::group(const ReportRecord& record)
{
    return group(record.job, record.sha256);
}

LineFigures::Group& LineFigures::group(const QString& job, const QString& sha256)
{
    // The hash counts only without a job: two firmware files run under one job share a group,
    // while two files run without a job get one each.
    const std::pair<QString, QString> key{job, job.isEmpty() ? sha256 : QString()};
    auto found = m_groupIndex.find(key);
    if (found == m_groupIndex.end()) {
        found = m_groupIndex.emplace(key, int(m_groups.size())).first;
        Group group;
        group.figures.job = job;
        group.figures.sha256 = key.second;
        m_groups << group;
        // The groups' list may have moved its groups: the places found are found again.
        m_placeRefs.clear();
        m_placeByHash.clear();
    }
    // The reference is good only until the next new group, which may move the list.
    return m_groups[found->second];
}

// Counts what it turns away, so it must be asked once per entry and only after the check for a
// repeated id, or a repeat would be counted too. The period includes since and excludes until.
bool LineFigures::filteredOut(const QString& job, qint64 startMs)
{
    if ((!m_filter.job.isEmpty() && job != m_filter.job) || (m_filter.since && startMs < *m_filter.since) ||
        (m_filter.until && startMs >= *m_filter.until)) {
        ++m_report.filteredOut;
        return true;
    }
    return false;
}

void LineFigures::noteStationLine(const QString& station, qint64 ms)
{
    qint64& lastLine = m_stationLastLine[station];
    lastLine = std::max(lastLine, ms);
}

// Finds the start of the local hour around an instant, as UTC milliseconds. The last answer is
// kept, because runs close in time share it and the conversion through QDateTime is needed only
// when the UTC hour changes.
qint64 LineFigures::localHourStart(qint64 utcMs)
{
    const qint64 utcHour = utcMs / HourMs;
    if (utcHour != m_cachedUtcHour) {
        // The local hour holding this instant; a zone half an hour off UTC splits UTC's hours.
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(utcMs, m_zone);
        const QDateTime hour(local.date(), QTime(local.time().hour(), 0), m_zone);
        m_cachedUtcHour = utcHour;
        m_cachedLocalStart = hour.toMSecsSinceEpoch();
    }
    // Within one UTC hour a local hour boundary can fall (offsets of 30 or 45 minutes).
    if (utcMs >= m_cachedLocalStart + HourMs || utcMs < m_cachedLocalStart) {
        m_cachedUtcHour = -1;
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(utcMs, m_zone);
        return QDateTime(local.date(), QTime(local.time().hour(), 0), m_zone).toMSecsSinceEpoch();
    }
    return m_cachedLocalStart;
}

void LineFigures::add(int log, const ReportRecord& record)
{
    // Counted before the check for a repeated id: the log's figure includes duplicates here,
    // unlike in addOnce. A record without an id cannot be recognised as a repeat and is always
    // passed on.
    ++m_report.logs[log].records;
    if (!record.id.isEmpty()) {
        bool made = false;
        m_ids.at(qHash(record.id, IdSeed), &made);
        if (!made) {
            ++m_report.duplicates;
            return;
        }
    }
    count(record);
}

// Asking also enters the id, so a second call for the same one returns false. Runs, refusals and
// events share the one table.
bool LineFigures::firstSight(const QString& id)
{
    bool made = false;
    m_ids.at(qHash(id, IdSeed), &made);
    return made;
}

void LineFigures::addRefusal(int, const ReportRefusal& refusal)
{
    // The order matters: firstSight must enter the id even when the filter then drops the entry,
    // and a repeat must not reach the filter's counter.
    if ((!refusal.id.isEmpty() && !firstSight(refusal.id)) || filteredOut(refusal.job, refusal.startMs))
        return;
    ++m_report.refusedRuns;
    noteStationLine(refusal.station, refusal.startMs);
    // A refused run names its job, never a firmware of its own.
    ++group(refusal.job, QString()).refusals[refusal.station][refusal.refusal];
}

void LineFigures::addEvent(int, const ReportEvent& event)
{
    if ((!event.id.isEmpty() && !firstSight(event.id)) || filteredOut(event.job, event.timeMs))
        return;
    ++m_report.stationEvents;
    noteStationLine(event.station, event.timeMs);
    const bool away = event.event == QLatin1String(RecordField::EventDatabaseAway);
    if (away || event.event == QLatin1String(RecordField::EventDatabaseBack))
        group(event.job, QString()).databaseEvents[event.station].emplace(event.timeMs, away);
    // Other events a later program may write are passed over: neither runs nor lines unread.
}

// Like add, but a repeated record leaves no trace, neither in the log's figure nor among the
// duplicates.
void LineFigures::addOnce(int log, const ReportRecord& record)
{
    if (!record.id.isEmpty() && !firstSight(record.id))
        return;
    ++m_report.logs[log].records;
    count(record);
}

const QString& LineFigures::slotPlace(const QString& window, const QString& port)
{
    // A line has a few dozen slots: each one's name is made once.
    QString& place = m_slotPlaces[{window, port}];
    if (place.isEmpty())
        place = QStringLiteral("%1 (%2)").arg(window, port);
    return place;
}

// Finds the tallies a run's place adds to, without going through the groups' maps for each record.
// Places with the same hash form a chain: m_placeByHash holds the index of the newest, next leads
// to the one before it, and -1 ends the chain. Use the reference only until the next call, which
// may add a place.
LineFigures::PlaceRefs& LineFigures::placeOf(const ReportRecord& record)
{
    const QString& sha256 = record.job.isEmpty() ? record.sha256 : QString();
    const size_t hash = qHashMulti(0, record.job, sha256, record.station, record.window, record.port);
    const auto first = m_placeByHash.find(hash);
    for (int at = first == m_placeByHash.end() ? -1 : first->second; at >= 0; at = m_placeRefs[size_t(at)].next) {
        // A hash alone does not prove the place, so the five fields are compared, the port first.
        const PlaceKey& key = m_placeRefs[size_t(at)].key;
        if (key.port == record.port && key.window == record.window && key.station == record.station &&
            key.job == record.job && key.sha256 == sha256)
            return m_placeRefs[size_t(at)];
    }
    Group& g = group(record); // may forget the places found so far
    PlaceRefs refs;
    refs.key = PlaceKey{record.job, sha256, record.station, record.window, record.port};
    refs.hash = hash;
    // Kept as an index, which stays right when the list of groups moves.
    refs.group = int(&g - m_groups.data());
    // A gang slot is a socket of its own; elsewhere the port (its adapter) is the place.
    const bool slot = record.window.startsWith(QLatin1String("Slot "));
    refs.place = slot ? slotPlace(record.window, record.port) : record.port;
    // These pointers lead into the maps' own entries. They are the reason group() must drop the
    // found places whenever it adds a group.
    refs.lastLine = &m_stationLastLine[record.station];
    refs.station = &g.stations[record.station];
    refs.stationHours = &g.stationHours[record.station];
    refs.ends = &g.runEnds[{record.station, refs.place}];
    // Looked up again rather than taken from first, since group() above may have cleared the map
    // and left that iterator dangling.
    const auto head = m_placeByHash.find(hash);
    refs.next = head == m_placeByHash.end() ? -1 : head->second;
    m_placeRefs.push_back(std::move(refs));
    m_placeByHash[hash] = int(m_placeRefs.size() - 1);
    return m_placeRefs.back();
}

void LineFigures::count(const ReportRecord& record)
{
    // The filter goes by the start of the run, even where it ended after the period.
    if (filteredOut(record.job, record.startMs))
        return;
    const qint64 endMs = record.endMs.value_or(record.startMs);
    // Such a run shows that the station was alive but is no run of a board, so it leaves before a
    // tally is touched.
    if (record.entryOnly()) {
        noteStationLine(record.station, endMs);
        ++m_report.entryOnlyRuns;
        return;
    }
    PlaceRefs& at = placeOf(record);
    *at.lastLine = std::max(*at.lastLine, endMs);
    m_report.firstMs = std::min(m_report.firstMs.value_or(record.startMs), record.startMs);
    m_report.lastMs = std::max(m_report.lastMs.value_or(record.startMs), record.startMs);

    // Words no record of these programs holds are a failure of some kind; the reasons name them.
    const Verdict verdict = record.end ? verdictOf(*record.end) : Verdict::Failed;
    Group& g = m_groups[at.group];
    const quint32 groupNumber = quint32(at.group);
    // The group takes its file name from the newest run, whatever order the logs are read in; of
    // two with the same start the one read later wins.
    if (record.startMs >= g.newestMs) {
        g.newestMs = record.startMs;
        if (!g.figures.file.isSharedWith(record.file))
            g.figures.file = record.file;
    }
    g.figures.counts.add(verdict);
    const qint64 hour = localHourStart(record.startMs);
    // Consecutive runs of a place mostly fall in one hour, so the map is searched only when the
    // hour changes. The station's hours are a set: several places busy in the same hour count it
    // once.
    if (hour != at.hour) {
        at.hour = hour;
        at.hourTally = &g.hours[hour];
        at.stationHours->insert(hour);
    }
    at.hourTally->add(verdict);
    at.station->add(verdict);
    // Rounds down to a multiple of QuarterMs. The quarters go by the end of the run, the hours
    // above by its start.
    const qint64 quarter = endMs - endMs % QuarterMs;
    if (quarter != at.quarter) {
        at.quarter = quarter;
        at.quarterTally = &g.quarters[quarter];
    }
    at.quarterTally->add(verdict);
    if (!at.placeTally)
        at.placeTally = &g.places[{record.station, at.place}];
    at.placeTally->add(verdict);
    at.ends->add(endMs);
    const QString& place = at.place;
    const QStringList reasons = failureReasons(record, verdict);
    // A run with several reasons counts under each, so these figures can add up to more than the
    // failed runs.
    for (const QString& reason : reasons)
        ++g.failures[reason];
    if (!reasons.isEmpty())
        noteFailure(g.figures.latestFailures, FailedRun{record.startMs, record.station, place,
                                                        record.label.isEmpty() ? record.serialNumber : record.label,
                                                        reasons.join(QStringLiteral("; "))});
    // Failed and stopped runs would distort the median with times that were cut short, and a run
    // without an end has no known verdict.
    if (record.programTime && record.end && verdictOf(*record.end) != Verdict::Failed &&
        verdictOf(*record.end) != Verdict::Stopped) {
        if (!at.times)
            at.times = &g.times[record.station];
        at.times->add(*record.programTime);
    }

    // Whole seconds in 32 bits keep the table entries small; the clamp stops a time out of range
    // from wrapping round.
    const quint32 startS = quint32(std::clamp<qint64>(record.startMs / 1000, 0, std::numeric_limits<quint32>::max()));
    if (!record.serialNumber.isEmpty()) {
        noteNumber(record, startS);
        SerialFigures& serials = g.figures.serials;
        if (record.serialState == QLatin1String("programmed"))
            ++serials.programmed;
        else if (record.serialState == QLatin1String("failed"))
            ++serials.failed;
        else
            ++serials.unknown;
    }

    if (record.label.isEmpty() && record.serialNumber.isEmpty()) {
        ++g.figures.boards.unidentifiedRuns;
        return;
    }
    // A board by its label, else its serial number: the two hashed apart, and apart per group.
    const size_t identity = !record.label.isEmpty() ? qHash(record.label, BoardSeed + 2 * groupNumber)
                                                    : qHash(record.serialNumber, BoardSeed + 2 * groupNumber + 1);
    bool made = false;
    // A later at() on this table may grow it and move the entries, so the reference must not
    // outlive this call.
    Board& board = m_boards.at(identity, &made);
    const bool passed = verdict == Verdict::Passed;
    if (made) {
        board = Board{startS, startS, quint16(groupNumber), 1, passed, passed};
        return;
    }
    // Stops at 65535 instead of wrapping to 0, which would make the retests negative.
    board.runs = quint16(std::min<int>(board.runs + 1, std::numeric_limits<quint16>::max()));
    // Logs may come in any order, so first and last go by the start time. Within one second the
    // run read earlier stays the first and the one read later becomes the last: a failure followed
    // by a pass gives firstPassed false and lastPassed true.
    if (startS < board.firstS) {
        board.firstS = startS;
        board.firstPassed = passed;
    }
    if (startS >= board.lastS) {
        board.lastS = startS;
        board.lastPassed = passed;
    }
}

void LineFigures::stopsOf(const Group& g, QList<StationStops>& stops) const
{
    std::map<QString, StationStops> stations;
    for (const auto& [station, kinds] : g.refusals) {
        StationStops& stop = stations[station];
        for (const auto& [kind, runs] : kinds) {
            stop.refused += runs;
            stop.refusals << std::pair(kind, runs);
        }
        // The most frequent refusal comes first.
        std::stable_sort(stop.refusals.begin(), stop.refusals.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
    }
    for (const auto& [station, events] : g.databaseEvents) {
        StationStops& stop = stations[station];
        std::optional<qint64> awaySince;
        for (const auto& [at, away] : events) {
            // Only a change of state counts. Away at 1000, away again at 2000 and back at 5000
            // make one span of 4000 ms; a return without a departure before it is ignored.
            if (away && !awaySince) {
                awaySince = at;
                ++stop.databaseAwaySpans;
            } else if (!away && awaySince) {
                stop.databaseAwayMs += at - *awaySince;
                awaySince.reset();
            }
        }
        // Still away at the end: the span runs to the last line known of the station, under
        // whatever job, and counts as 0 if no later line exists.
        if (awaySince) {
            const auto last = m_stationLastLine.find(station);
            stop.databaseAwayMs +=
                std::max<qint64>(0, (last == m_stationLastLine.end() ? *awaySince : last->second) - *awaySince);
            stop.databaseAwayAtEnd = true;
        }
    }
    for (auto& [station, stop] : stations) {
        stop.station = station;
        stops << stop;
    }
}

// Keeps the latest known state of each serial number of the range's job. The other jobs' numbers
// are dropped here, so report() can go through the table without asking for the job.
void LineFigures::noteNumber(const ReportRecord& record, quint32 startS)
{
    if (!m_range || !m_range->hasSerials || record.job != m_range->name)
        return;
    const std::optional<SerialNumber> number = parseSerial(record.serialNumber.toLatin1());
    if (!number)
        return;
    // The number is wider than the 64-bit key, so both halves go into the hash.
    const quint64 high = quint64(*number >> 64);
    const quint64 low = quint64(*number);
    bool made = false;
    NumberSeen& seen = m_numbers.at(qHashMulti(NumberSeed, high, low), &made);
    // An older run must not overwrite what a newer one found; with the same second the run read
    // later wins.
    if (!made && startS < seen.lastS)
        return;
    // A record without a state is of a run cut off: its number was never settled.
    SerialState state = SerialState::Unknown;
    if (record.serialState == QLatin1String("programmed"))
        state = SerialState::Programmed;
    else if (record.serialState == QLatin1String("failed"))
        state = SerialState::Failed;
    // A number must lie on the steps too: with first 10 and step 3, 13 belongs to the range and 14
    // does not. The comparison with first precedes the subtraction, which would make no sense
    // below it.
    seen = NumberSeen{startS, quint8(state), record.serialMayHold,
                      *number >= m_range->first && *number <= m_range->last &&
                          (*number - m_range->first) % m_range->step == 0};
}

LineReport LineFigures::report() const
{
    LineReport report = m_report;
    QList<GroupFigures> groups;
    for (const Group& g : m_groups)
        groups << g.figures;
    // One pass over the boards serves all groups. Here and in the loop below, groups has the same
    // indexes as m_groups, which is why it is sorted only at the end.
    m_boards.forEach([&](const Board& board) {
        BoardYield& yield = groups[board.group].boards;
        ++yield.boards;
        yield.passedFirstTime += board.firstPassed ? 1 : 0;
        yield.passedAtLast += board.lastPassed ? 1 : 0;
        // The first run is no retest: a board with 3 runs adds 2.
        yield.retests += board.runs - 1;
    });
    for (qsizetype i = 0; i < m_groups.size(); ++i) {
        const Group& g = m_groups.at(i);
        GroupFigures& figures = groups[i];
        if (!g.hours.empty()) {
            const qint64 first = g.hours.begin()->first;
            const qint64 last = g.hours.rbegin()->first;
            if ((last - first) / HourMs <= MaxFilledHours) {
                // One hour of real time a step: across a change of the offset the local hours shown repeat or skip one.
                for (qint64 at = first; at <= last; at += HourMs) {
                    const auto found = g.hours.find(at);
                    figures.hours << HourFigures{at, found == g.hours.end() ? RunTally{} : found->second};
                }
            } else {
                for (const auto& [at, counts] : g.hours)
                    figures.hours << HourFigures{at, counts};
            }
        }
        for (const auto& [station, counts] : g.stations)
            figures.stations << PlaceFigures{station, station, counts};
        for (const auto& [key, counts] : g.places)
            figures.places << PlaceFigures{key.first, key.second, counts};
        for (const auto& [reason, runs] : g.failures)
            figures.failures << FailureReason{reason, runs};
        // The most frequent reason comes first.
        std::stable_sort(figures.failures.begin(), figures.failures.end(),
                         [](const FailureReason& a, const FailureReason& b) { return a.runs > b.runs; });
        for (const auto& [station, histogram] : g.times)
            figures.programTimes << ProgramTimes{station, histogram.count(), histogram.medianSeconds(),
                                                 histogram.slowestSeconds()};
        stopsOf(g, figures.stops);
        for (const auto& [station, counts] : g.stations) {
            const auto hours = g.stationHours.find(station);
            figures.throughput << StationThroughput{station, counts.passed,
                                                    hours == g.stationHours.end() ? 0 : qint64(hours->second.size())};
        }
        for (const auto& [place, ends] : g.runEnds)
            figures.cycles << PlaceCycles{place.first,
                                          place.second,
                                          ends.cycles.count(),
                                          ends.pauses,
                                          ends.cycles.medianSeconds(),
                                          ends.cycles.slowestSeconds()};
        if (!g.quarters.empty()) {
            // The window ends with the latest quarter that saw a run, not with the present time,
            // and goes back ShiftQuarters entries; quarters without runs appear with an empty
            // tally.
            const qint64 last = g.quarters.rbegin()->first;
            for (qint64 at = last - (ShiftQuarters - 1) * QuarterMs; at <= last; at += QuarterMs) {
                const auto found = g.quarters.find(at);
                figures.lastShift << QuarterFigures{at, found == g.quarters.end() ? RunTally{} : found->second};
            }
        }
        SerialFigures& serials = figures.serials;
        // Only the group of the range's own job gets these figures.
        if (m_range && m_range->hasSerials && m_range->name == figures.job) {
            serials.range = m_range;
            serials.rangeSize = m_range->size();
            qint64 burnt = 0;
            SerialNumber used = 0;
            m_numbers.forEach([&](const NumberSeen& seen) {
                const NumberFate fate = numberFate({SerialState(seen.state), seen.boardMayHold, false}, !m_range->burn);
                // Burnt numbers are counted outside the range too, but only those inside it use it
                // up.
                burnt += fate == NumberFate::Burnt ? 1 : 0;
                used += seen.inRange && fate != NumberFate::Left ? 1 : 0;
            });
            serials.burnt = burnt;
            // Compared first, so the subtraction cannot fall below zero; the result is then capped
            // at what a qint64 holds.
            const SerialNumber left = used >= *serials.rangeSize ? 0 : *serials.rangeSize - used;
            serials.left = qint64(std::min<SerialNumber>(left, SerialNumber(std::numeric_limits<qint64>::max())));
        }
    }
    // Jobs by name first, then the files without a job by path.
    std::stable_sort(groups.begin(), groups.end(), [](const GroupFigures& a, const GroupFigures& b) {
        if (a.job.isEmpty() != b.job.isEmpty())
            return !a.job.isEmpty();
        return a.job.isEmpty() ? std::pair(a.file, a.sha256) < std::pair(b.file, b.sha256) : a.job < b.job;
    });
    report.groups = groups;
    return report;
}

} // namespace bl4410
