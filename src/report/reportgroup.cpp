/*
 * Writes one group of the report as a section of the page: the heading, then a fixed series of
 * parts, each with its own figures. Most parts first collect bars from the group, then give pair()
 * two callbacks, one drawing the chart and one writing the table with the same numbers. The
 * callbacks capture locals by reference, so they have to run before the part returns. Elements
 * opened inside a callback are ended inside it, since the parts share one writer and a missing or
 * extra end would shift everything that follows.
 */
#include "reportgroup.h"

#include "report/reportcharts.h"
#include "report/reporttables.h"

#include <algorithm>

namespace bl4410 {

using namespace page;

namespace {

// The yield of each station or place, the lowest first: the worst place is the first bar and the
// first row, and a bar at 0% is still a bar in its colour.
void placesPart(MarkupWriter& out, const QString& heading, const QString& kind, const QList<PlaceFigures>& list,
                bool withStation)
{
    // Chart and table both walk this sorted copy, so the bar and the row of a place stand at the
    // same position.
    const QList<PlaceFigures> places = lowestYieldFirst(list);
    // A place name may occur at several stations, so with withStation the station goes in front to
    // tell them apart.
    const auto nameOf = [&](const PlaceFigures& place) {
        return withStation ? place.station + QStringLiteral(" / ") + place.place : place.station;
    };
    QList<Bar> bars;
    // A missing yield has a bar value of 0 as well; its colour tells the two apart, grey for none
    // and red for 0%. The last field is the least width: 4 pixels keep the bar visible at 0.
    for (const PlaceFigures& place : places)
        bars << Bar{nameOf(place), place.counts.yield().value_or(0), percentText(place.counts.yield()),
                    yieldColour(place.counts.yield()), 4};
    out.element("h3", heading);
    // Scaled to 100 and not to the best place, with a track behind, so that 50% reads as half on
    // every group's chart.
    pair(
        out, [&] { barChart(out, heading, bars, 100, true); },
        [&] {
            tableStart(out, QStringLiteral("places"));
            // Needs the table's start tag still open, so it has to follow tableStart directly,
            // before the head cells.
            out.attribute("data-table", kind);
            // CountsHead and the cells from countsCells have to keep the same order, and the
            // optional place column is added under the same condition in head and rows.
            headCells(out, (withStation ? QStringList{QStringLiteral("station"), QStringLiteral("place")}
                                        : QStringList{QStringLiteral("station")}) +
                               CountsHead);
            for (const PlaceFigures& place : places) {
                placeRowStart(out, nameOf(place));
                rowHead(out, place.station);
                if (withStation)
                    out.element("td", place.place);
                countsCells(out, place.counts);
                out.end();
            }
            out.end();
        });
}

// The refused runs are held per station, so the group's number is their sum; it is 0 for a group
// without stops.
qint64 refusedRuns(const GroupFigures& group)
{
    qint64 refused = 0;
    for (const StationStops& stops : group.stops)
        refused += stops.refused;
    return refused;
}

void summaryPart(MarkupWriter& out, const GroupFigures& group)
{
    const RunTally& c = group.counts;
    const BoardYield& b = group.boards;
    // The chart shows the four verdicts alone. The table adds the refused runs, which are not part
    // of c, and the figures per board, which count boards and not runs.
    pair(
        out, [&] { outcomeChart(out, c); },
        [&] {
            tableStart(out, QStringLiteral("summary"));
            figureRow(out, QStringLiteral("runs"), QStringLiteral("runs (whatever their end)"), number(c.runs()));
            figureRow(out, QStringLiteral("passed"), QStringLiteral("runs passed"), number(c.passed));
            figureRow(out, QStringLiteral("rejected"), QStringLiteral("runs with rejected lines"),
                      number(c.withRejectedLines));
            figureRow(out, QStringLiteral("failed"), QStringLiteral("runs failed"), number(c.failed));
            figureRow(out, QStringLiteral("stopped"), QStringLiteral("runs stopped"), number(c.stopped));
            // The divisor leaves stopped runs out: 90 passed, 10 failed and 20 stopped make 90%,
            // not 75%.
            figureRow(out, QStringLiteral("yield"), QStringLiteral("yield of the runs (passed of those not stopped)"),
                      percentText(c.yield()));
            figureRow(out, QStringLiteral("refused"), QStringLiteral("runs refused before they began (not runs above)"),
                      number(refusedRuns(group)));
            figureRow(out, QStringLiteral("boards"), QStringLiteral("boards told apart (label, else serial number)"),
                      number(b.boards));
            figureRow(out, QStringLiteral("boards-passed"), QStringLiteral("boards passed at their latest run"),
                      number(b.passedAtLast));
            // First-pass and final yield are both taken over boards, so they can differ from the
            // yield of the runs when boards were tested more than once.
            figureRow(out, QStringLiteral("first-pass-yield"), QStringLiteral("first-pass yield of the boards"),
                      percentText(b.firstPassYield()));
            figureRow(out, QStringLiteral("final-yield"), QStringLiteral("final yield of the boards"),
                      percentText(b.finalYield()));
            figureRow(out, QStringLiteral("retests"), QStringLiteral("retests (runs after a board's first)"),
                      number(b.retests));
            figureRow(out, QStringLiteral("unidentified"), QStringLiteral("runs without label or serial number"),
                      number(b.unidentifiedRuns));
            out.end();
        });
}

void hoursPart(MarkupWriter& out, const GroupFigures& group, const QTimeZone& zone)
{
    // Indexes into group.hours, with -1 for none found; the first suitable hour replaces it
    // without a comparison.
    qsizetype busiest = -1;
    qsizetype worst = -1;
    for (qsizetype i = 0; i < group.hours.size(); ++i) {
        const HourFigures& hour = group.hours.at(i);
        // Strictly greater, so the earliest of equal hours wins: 12, 30 and 30 runs give the
        // second hour. The lowest yield below follows the same rule.
        if (busiest < 0 || hour.counts.runs() > group.hours.at(busiest).counts.runs())
            busiest = i;
        const std::optional<double> yield = hour.counts.yield();
        // An hour without a yield cannot be the worst. Because worst is set for hours with a yield
        // alone, dereferencing the yield at that index is sound here.
        if (yield && (worst < 0 || *yield < *group.hours.at(worst).counts.yield()))
            worst = i;
    }
    out.element("h3", QStringLiteral("Runs and yield per hour"));
    pair(
        out, [&] { hourChart(out, group.hours, zone); },
        [&] {
            out.start("p");
            // Both sentences are optional: without hours the paragraph stays empty, and with
            // nothing but stopped runs it names the busiest hour alone.
            if (busiest >= 0) {
                out.text(QStringLiteral("Busiest hour: ") + localTime(group.hours.at(busiest).startMs, zone) +
                         QStringLiteral(", "));
                // The number gets its own span so that a program reading the page can find it by
                // data-figure without taking the sentence apart.
                out.start("span");
                out.attribute("data-figure", "busiest-runs");
                out.text(number(group.hours.at(busiest).counts.runs()));
                out.end();
                out.text(QStringLiteral(" runs. "));
            }
            if (worst >= 0) {
                out.text(QStringLiteral("Lowest yield: ") + localTime(group.hours.at(worst).startMs, zone) +
                         QStringLiteral(", "));
                out.start("span");
                out.attribute("data-figure", "worst-yield");
                out.text(percentText(group.hours.at(worst).counts.yield()));
                out.end();
                out.text(QStringLiteral("."));
            }
            out.end();
            out.start("details");
            // Up to a day of hours is shown unfolded; a longer list starts folded. The attribute
            // has to be written before the summary element, which closes the start tag.
            if (group.hours.size() <= 24)
                out.attribute("open", "");
            out.element("summary", QStringLiteral("every hour (%1)").arg(group.hours.size()));
            tableStart(out, QStringLiteral("hours"));
            headCells(out, QStringList{QStringLiteral("hour")} + CountsHead);
            for (const HourFigures& hour : group.hours) {
                out.start("tr");
                rowHead(out, localTime(hour.startMs, zone));
                countsCells(out, hour.counts);
                out.end();
            }
            // Ends the table, and the next call ends the details element around it.
            out.end();
            out.end();
        });
}

void failuresPart(MarkupWriter& out, const GroupFigures& group)
{
    out.element("h3", QStringLiteral("What the failures cost"));
    // Returns before the table is built, so the shares below are worked out for a list with at
    // least one reason.
    if (group.failures.isEmpty()) {
        paragraph(out, QStringLiteral("No run failed."));
        return;
    }
    // The sum over the reasons, not the number of failed runs: a run can be counted under several
    // reasons, and dividing by this sum is what makes the shares add up to 100%.
    qint64 total = 0;
    QList<Bar> bars;
    for (const FailureReason& failure : group.failures) {
        total += failure.runs;
        bars << Bar{failure.reason, double(failure.runs), number(failure.runs), FailedColour};
    }
    pair(
        out, [&] { barChart(out, QStringLiteral("Failure reasons by runs"), bars); },
        [&] {
            tableStart(out, QStringLiteral("failures"));
            headCells(out, {QStringLiteral("reason"), QStringLiteral("runs"), QStringLiteral("share"),
                            QStringLiteral("cumulative")});
            // A running sum in list order, so the column reads as intended with the costliest
            // reason first: 6, 3 and 1 runs give shares of 60, 30 and 10% and cumulative values of
            // 60, 90 and 100%.
            qint64 cumulative = 0;
            for (const FailureReason& failure : group.failures) {
                cumulative += failure.runs;
                out.start("tr");
                out.attribute("data-reason", failure.reason);
                rowHead(out, failure.reason);
                cell(out, QStringLiteral("runs"), number(failure.runs));
                cell(out, QStringLiteral("share"), percentText(100.0 * double(failure.runs) / double(total)));
                cell(out, QStringLiteral("cumulative"), percentText(100.0 * double(cumulative) / double(total)));
                out.end();
            }
            out.end();
            paragraph(out, QStringLiteral("A run with rejected lines counts once for each answer its lines drew."));
        });
}

void latestFailuresPart(MarkupWriter& out, const GroupFigures& group, const QTimeZone& zone)
{
    // Without such runs the part leaves out its heading too, unlike the failures part, which says
    // so in a sentence.
    if (group.latestFailures.isEmpty())
        return;
    out.element("h3", QStringLiteral("Latest runs that did not pass"));
    tableStart(out, QStringLiteral("latest"));
    headCells(out, {QStringLiteral("started"), QStringLiteral("station"), QStringLiteral("place"),
                    QStringLiteral("board"), QStringLiteral("reason")});
    for (const FailedRun& run : group.latestFailures) {
        out.start("tr");
        // Seconds are written here because these rows are single runs, several of which can start
        // within a minute.
        rowHead(out, localTime(run.startMs, zone, QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        textCell(out, run.station);
        textCell(out, run.place);
        // Written out by hand instead of through textCell because this cell also carries a
        // data-figure name.
        out.start("td");
        out.attribute("class", "text");
        out.attribute("data-figure", "board");
        out.text(run.board);
        out.end();
        textCell(out, run.reason);
        out.end();
    }
    out.end();
}

void serialsPart(MarkupWriter& out, const GroupFigures& group)
{
    const SerialFigures& s = group.serials;
    // Both conditions are needed: a job with a range but no number used so far still shows how
    // many are left.
    if (s.recorded() == 0 && !s.range)
        return;
    QList<Bar> bars{{QStringLiteral("programmed"), double(s.programmed), number(s.programmed), PassedColour},
                    {QStringLiteral("failed"), double(s.failed), number(s.failed), FailedColour},
                    {QStringLiteral("unknown"), double(s.unknown), number(s.unknown), StoppedColour}};
    // Has no colour of its own and takes the plain one. The bars are scaled to the largest, so a
    // big remainder shrinks the others: with 950 left, 50 programmed numbers are 14 of 260 pixels
    // wide.
    if (s.left)
        bars << Bar{QStringLiteral("left"), double(*s.left), number(*s.left)};
    out.element("h3", QStringLiteral("Serial numbers"));
    pair(
        out, [&] { barChart(out, QStringLiteral("Serial numbers"), bars); },
        [&] {
            tableStart(out, QStringLiteral("serials"));
            figureRow(out, QStringLiteral("serial-programmed"), QStringLiteral("numbers programmed into a board"),
                      number(s.programmed));
            figureRow(out, QStringLiteral("serial-failed"), QStringLiteral("numbers whose run failed"),
                      number(s.failed));
            figureRow(out, QStringLiteral("serial-unknown"), QStringLiteral("numbers unknown (run cut off)"),
                      number(s.unknown));
            // The range stands for the whole set here: burnt, left and rangeSize are dereferenced
            // without a test of their own, so whoever fills SerialFigures must set them together
            // with the range.
            if (s.range) {
                figureRow(out, QStringLiteral("serial-burnt"), QStringLiteral("numbers burnt"), number(*s.burnt));
                figureRow(out, QStringLiteral("serial-left"), QStringLiteral("numbers left in the range"),
                          number(*s.left));
            }
            out.end();
            // Each arg() fills the lowest-numbered marker still present, so the order of the calls
            // has to match the markers. The last one explains what the job does with failed
            // numbers, since that decides which numbers count as burnt.
            if (s.range)
                paragraph(out,
                          QStringLiteral("Range %1 to %2, step %3, %4 numbers; failed numbers are %5. Counted from the "
                                         "records read; the job's serial store is the authority.")
                              .arg(serialText(s.range->first))
                              .arg(serialText(s.range->last))
                              .arg(serialText(s.range->step))
                              .arg(serialText(*s.rangeSize))
                              .arg(s.range->burn ? QStringLiteral("burnt (serial_failed = burn)")
                                                 : QStringLiteral("handed out again where the board could not hold "
                                                                  "them (serial_failed = reuse), so only unknown ones "
                                                                  "count as burnt")));
            else
                paragraph(out,
                          QStringLiteral("Burnt and left need the job's range: give the job file with --job FILE."));
        });
}

void timesPart(MarkupWriter& out, const GroupFigures& group)
{
    out.element("h3", QStringLiteral("Program time per station"));
    // Covers a group in which every run was stopped or failed before it had a time; the chart
    // would have no bars.
    if (group.programTimes.isEmpty()) {
        paragraph(out, QStringLiteral("No completed run has a program time."));
        return;
    }
    QList<Bar> bars;
    // The longest time over all stations becomes the full length, so stations can be compared with
    // each other: with 30 seconds as the slowest, a median of 12 is 104 of 260 pixels. If it stays
    // 0, barChart falls back to the largest bar.
    double slowest = 0;
    for (const ProgramTimes& times : group.programTimes) {
        slowest = std::max(slowest, times.slowestSeconds.value_or(0));
        // Two bars per station, one below the other, told apart by their label and colour.
        bars << Bar{times.station + QStringLiteral(" median"), times.medianSeconds.value_or(0),
                    secondsText(times.medianSeconds)};
        bars << Bar{times.station + QStringLiteral(" slowest"), times.slowestSeconds.value_or(0),
                    secondsText(times.slowestSeconds), StoppedColour};
    }
    pair(
        out, [&] { barChart(out, QStringLiteral("Program time per station"), bars, slowest); },
        [&] {
            tableStart(out, QStringLiteral("times"));
            headCells(out, {QStringLiteral("station"), QStringLiteral("completed runs"), QStringLiteral("median"),
                            QStringLiteral("slowest")});
            for (const ProgramTimes& times : group.programTimes) {
                placeRowStart(out, times.station);
                rowHead(out, times.station);
                cell(out, QStringLiteral("runs"), number(times.runs));
                cell(out, QStringLiteral("median"), secondsText(times.medianSeconds));
                cell(out, QStringLiteral("slowest"), secondsText(times.slowestSeconds));
                out.end();
            }
            out.end();
        });
}

// Runs a job refused, per station and kind, and each station's time without its line database.
void stopsPart(MarkupWriter& out, const GroupFigures& group)
{
    out.element("h3", QStringLiteral("Refused runs and time without the line database"));
    // A station gets here for refusals or for time without its database, so an empty list means
    // neither happened.
    if (group.stops.isEmpty()) {
        paragraph(out, QStringLiteral("No run was refused and no station was without its line database."));
        return;
    }
    // The kinds of all stations together become the table's columns. They have to be collected
    // before the table starts, because the head is written ahead of the rows.
    QStringList kinds;
    QList<Bar> bars;
    for (const StationStops& stops : group.stops) {
        for (const auto& [kind, runs] : stops.refusals) {
            if (!kinds.contains(kind))
                kinds << kind;
        }
        // A station that merely lost its database is listed too, with a bar of width 0 and the
        // text 0.
        bars << Bar{stops.station, double(stops.refused), number(stops.refused), FailedColour};
    }
    // Sorting makes the columns independent of which station was read first.
    kinds.sort();
    pair(
        out, [&] { barChart(out, QStringLiteral("Refused runs per station"), bars); },
        [&] {
            tableStart(out, QStringLiteral("stops"));
            // The cells of each row below follow this order: station, all refusals, one per kind,
            // then the two database columns. A column added here needs its cell at the same place.
            headCells(out, QStringList{QStringLiteral("station"), QStringLiteral("refused runs")} + kinds +
                               QStringList{QStringLiteral("time without the line database"),
                                           QStringLiteral("times it went away")});
            for (const StationStops& stops : group.stops) {
                placeRowStart(out, stops.station);
                rowHead(out, stops.station);
                cell(out, QStringLiteral("refused"), number(stops.refused));
                // Goes through the columns and not the station's own refusals, so a kind this
                // station never had still gets its cell, with 0. Skipping it would move the later
                // cells one column to the left.
                for (const QString& kind : kinds) {
                    qint64 runs = 0;
                    for (const auto& [refusal, count] : stops.refusals)
                        runs += refusal == kind ? count : 0;
                    cell(out, QStringLiteral("refused ") + kind, number(runs));
                }
                // If the records end with the database still away, the time is what had passed by
                // then, and the note marks it as unfinished.
                cell(out, QStringLiteral("database-away"),
                     durationText(stops.databaseAwayMs) +
                         (stops.databaseAwayAtEnd ? QStringLiteral(" (still away)") : QString()));
                cell(out, QStringLiteral("database-away-spans"), number(stops.databaseAwaySpans));
                out.end();
            }
            out.end();
            paragraph(out, QStringLiteral("A refused run did not begin: it is in no count of runs or boards. Time "
                                          "without the line database runs from the station's \"away\" to its next "
                                          "\"back\", or to its last record."));
        });
}

// Boards per hour per station, each place's cycle, and the last hours per quarter.
void throughputPart(MarkupWriter& out, const GroupFigures& group, const QTimeZone& zone)
{
    out.element("h3", QStringLiteral("Throughput and cycle time"));
    QList<Bar> bars;
    // Without a rate the bar has no length and its text is a dash, so it does not read as a
    // measured 0.0.
    for (const StationThroughput& station : group.throughput)
        bars << Bar{station.station, station.passedPerHour().value_or(0),
                    station.passedPerHour() ? QString::number(*station.passedPerHour(), 'f', 1) : Dash, PassedColour};
    pair(
        out, [&] { barChart(out, QStringLiteral("Runs passed per hour with runs"), bars); },
        [&] {
            tableStart(out, QStringLiteral("throughput"));
            headCells(out, {QStringLiteral("station"), QStringLiteral("runs passed"), QStringLiteral("hours with runs"),
                            QStringLiteral("runs passed per hour with runs")});
            for (const StationThroughput& station : group.throughput) {
                placeRowStart(out, station.station);
                rowHead(out, station.station);
                // Passed runs and hours stand beside the rate they lead to; hours without runs are
                // not in the divisor, so a station idle overnight is not made to look slow.
                cell(out, QStringLiteral("runs-passed"), number(station.runsPassed));
                cell(out, QStringLiteral("hours"), number(station.hoursWithRuns));
                cell(out, QStringLiteral("per-hour"),
                     station.passedPerHour() ? QString::number(*station.passedPerHour(), 'f', 1) : Dash);
                out.end();
            }
            out.end();
        });
    // Taking the limit from CyclePauseMs keeps the sentence in step with the calculation. The
    // division is a whole-number one, so the text gives full minutes.
    out.element("p", QStringLiteral("Cycle: the time from one run's end to the next run's end on the same place; "
                                    "the program time is the wire's part of it, the rest is the fixture's and the "
                                    "operator's. A gap over %1 minutes is a pause, not a cycle.")
                         .arg(CyclePauseMs / 60000));
    tableStart(out, QStringLiteral("cycles"));
    headCells(out, {QStringLiteral("station"), QStringLiteral("place"), QStringLiteral("cycles"),
                    QStringLiteral("median cycle"), QStringLiteral("slowest cycle"), QStringLiteral("pauses")});
    // This table has no chart and is written straight to the page. The pauses are listed beside
    // the cycles so that gaps left out of the median are still visible.
    for (const PlaceCycles& place : group.cycles) {
        placeRowStart(out, place.station + QStringLiteral(" / ") + place.place);
        rowHead(out, place.station);
        out.element("td", place.place);
        cell(out, QStringLiteral("cycles"), number(place.cycles));
        cell(out, QStringLiteral("median-cycle"), secondsText(place.medianSeconds));
        cell(out, QStringLiteral("slowest-cycle"), secondsText(place.slowestSeconds));
        cell(out, QStringLiteral("pauses"), number(place.pauses));
        out.end();
    }
    out.end();
    // Ends the whole function and not just this block, so a part that is to appear in every group
    // belongs above this line.
    if (group.lastShift.isEmpty())
        return;
    out.element("h3", QStringLiteral("The last 8 hours per quarter of an hour"));
    pair(
        out, [&] { quarterChart(out, group.lastShift, zone); },
        [&] {
            // Has no open attribute, so the quarters start folded, however few there are.
            out.start("details");
            out.element("summary", QStringLiteral("every quarter (%1)").arg(group.lastShift.size()));
            tableStart(out, QStringLiteral("quarters"));
            headCells(out,
                      {QStringLiteral("quarter from"), QStringLiteral("runs ended"), QStringLiteral("runs passed")});
            for (const QuarterFigures& quarter : group.lastShift) {
                out.start("tr");
                // The local time serves as the row's name for a program reading the page, and has
                // to be set before the row's first cell.
                out.attribute("data-quarter", localTime(quarter.startMs, zone));
                rowHead(out, localTime(quarter.startMs, zone));
                cell(out, QStringLiteral("runs"), number(quarter.counts.runs()));
                cell(out, QStringLiteral("passed"), number(quarter.counts.passed));
                out.end();
            }
            out.end();
            out.end();
        });
}

} // namespace

QString groupTitle(const GroupFigures& group)
{
    // A group without a job is known by its firmware file, the same choice that groupPart makes
    // for data-group.
    if (!group.job.isEmpty())
        return QStringLiteral("Job ") + group.job;
    return QStringLiteral("Firmware ") + group.file;
}

void groupPart(MarkupWriter& out, const GroupFigures& group, int index, const QTimeZone& zone)
{
    out.start("section");
    out.attribute("class", "group");
    // The index is the sole thing that sets the id, so the caller has to pass a different one for
    // each group on the page.
    out.attribute("id", QStringLiteral("group-%1").arg(index));
    out.attribute("data-group", group.job.isEmpty() ? group.file : group.job);
    out.element("h2", groupTitle(group));
    // Different firmware can share a file name, so the hash is shown where the name is all that
    // identifies the group.
    if (group.job.isEmpty()) {
        out.start("p");
        out.attribute("class", "hash");
        out.text(QStringLiteral("SHA-256 ") + group.sha256);
        out.end();
    }
    // The order of these calls is the order on the page. Each part ends what it opened, which
    // leaves the section as the innermost element for the next one.
    summaryPart(out, group);
    hoursPart(out, group, zone);
    // One function for both lists: the flag decides whether rows are named by station alone or by
    // station and place.
    placesPart(out, QStringLiteral("Yield per station"), QStringLiteral("stations"), group.stations, false);
    placesPart(out, QStringLiteral("Yield per port and slot"), QStringLiteral("places"), group.places, true);
    failuresPart(out, group);
    latestFailuresPart(out, group, zone);
    stopsPart(out, group);
    throughputPart(out, group, zone);
    serialsPart(out, group);
    timesPart(out, group);
    // Ends the section opened at the top.
    out.end();
}

} // namespace bl4410
