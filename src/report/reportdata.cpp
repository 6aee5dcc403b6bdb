/*
 * Turns the finished report into compact JSON without computing figures of its own beyond unit
 * conversion and rounding. Small helpers build the pieces that recur, and reportData assembles
 * them from the inside out: the lists of a group first, then the group, then the totals over the
 * whole report. A figure that does not exist is written as null with its key kept, so a reader can
 * tell it from a real 0 and finds the same keys in every group.
 */
#include "reportdata.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace bl4410 {

namespace {

// A default QJsonValue is null. Passing value_or(0) instead would turn a group of nothing but
// stopped runs into a yield of 0%.
QJsonValue optional(const std::optional<double>& value)
{
    return value ? QJsonValue(*value) : QJsonValue();
}

// The same six keys serve a whole group and a single place. "rejected" counts runs with rejected
// lines, not the lines.
QJsonObject counts(const RunTally& c)
{
    return {{QStringLiteral("runs"), c.runs()},
            {QStringLiteral("passed"), c.passed},
            {QStringLiteral("rejected"), c.withRejectedLines},
            {QStringLiteral("failed"), c.failed},
            {QStringLiteral("stopped"), c.stopped},
            {QStringLiteral("yield"), optional(c.yield())}};
}

QJsonArray places(const QList<PlaceFigures>& list)
{
    QJsonArray array;
    for (const PlaceFigures& place : list) {
        // The station and place names join the counts on one level instead of wrapping them, so
        // the names must differ from the keys of counts(), or insert would replace a count.
        QJsonObject object = counts(place.counts);
        object.insert(QStringLiteral("station"), place.station);
        object.insert(QStringLiteral("place"), place.place);
        array << object;
    }
    return array;
}

} // namespace

QByteArray reportData(const LineReport& report)
{
    QJsonArray groups;
    for (const GroupFigures& group : report.groups) {
        // The lists keep the order they have in the report; nothing is sorted here.
        QJsonArray failures;
        for (const FailureReason& failure : group.failures)
            failures << QJsonObject{{QStringLiteral("reason"), failure.reason}, {QStringLiteral("runs"), failure.runs}};
        QJsonArray stops;
        for (const StationStops& stop : group.stops) {
            QJsonObject refusals;
            // The kind becomes a key of the object. Inserting a key again replaces its value, so
            // each kind is expected once per station; two entries of one kind would leave the
            // later count, not their sum.
            for (const auto& [kind, runs] : stop.refusals)
                refusals.insert(kind, runs);
            // The time away goes from milliseconds to seconds with its fraction kept: 1500 becomes
            // 1.5. Dividing by 1000.0 rather than by 1000 matters for that.
            stops << QJsonObject{{QStringLiteral("station"), stop.station},
                                 {QStringLiteral("refused"), stop.refused},
                                 {QStringLiteral("refusals"), refusals},
                                 {QStringLiteral("databaseAwaySeconds"), double(stop.databaseAwayMs) / 1000.0},
                                 {QStringLiteral("databaseAwayNow"), stop.databaseAwayAtEnd}};
        }
        QJsonArray throughput;
        for (const StationThroughput& station : group.throughput)
            throughput << QJsonObject{{QStringLiteral("station"), station.station},
                                      {QStringLiteral("runsPassed"), station.runsPassed},
                                      {QStringLiteral("hoursWithRuns"), station.hoursWithRuns},
                                      {QStringLiteral("passedPerHour"), optional(station.passedPerHour())}};
        QJsonArray cycles;
        // Cycles and pauses are plain counts, whereas the two times may be absent and then become
        // null.
        for (const PlaceCycles& place : group.cycles)
            cycles << QJsonObject{{QStringLiteral("station"), place.station},
                                  {QStringLiteral("place"), place.place},
                                  {QStringLiteral("cycles"), place.cycles},
                                  {QStringLiteral("pauses"), place.pauses},
                                  {QStringLiteral("medianSeconds"), optional(place.medianSeconds)},
                                  {QStringLiteral("slowestSeconds"), optional(place.slowestSeconds)}};
        const SerialFigures& s = group.serials;
        // A group has a job name or is known by its firmware file, so an empty job or hash is
        // written as null and not as an empty string. The file name is written in either case,
        // empty or not. Burnt and left numbers are null when the report holds no value for them,
        // which is different from none burnt or none left.
        groups << QJsonObject{
            {QStringLiteral("job"), group.job.isEmpty() ? QJsonValue() : QJsonValue(group.job)},
            {QStringLiteral("file"), group.file},
            {QStringLiteral("sha256"), group.sha256.isEmpty() ? QJsonValue() : QJsonValue(group.sha256)},
            {QStringLiteral("counts"), counts(group.counts)},
            {QStringLiteral("boards"), group.boards.boards},
            {QStringLiteral("firstPassYield"), optional(group.boards.firstPassYield())},
            {QStringLiteral("finalYield"), optional(group.boards.finalYield())},
            {QStringLiteral("retests"), group.boards.retests},
            {QStringLiteral("stations"), places(group.stations)},
            {QStringLiteral("places"), places(group.places)},
            {QStringLiteral("failures"), failures},
            {QStringLiteral("stops"), stops},
            {QStringLiteral("throughput"), throughput},
            {QStringLiteral("cycles"), cycles},
            {QStringLiteral("serials"),
             QJsonObject{{QStringLiteral("programmed"), s.programmed},
                         {QStringLiteral("failed"), s.failed},
                         {QStringLiteral("unknown"), s.unknown},
                         {QStringLiteral("burnt"), s.burnt ? QJsonValue(*s.burnt) : QJsonValue()},
                         {QStringLiteral("left"), s.left ? QJsonValue(*s.left) : QJsonValue()}}},
        };
    }
    // These totals belong to the report as a whole and cannot be derived by adding up the groups
    // above.
    const QJsonObject object{
        {QStringLiteral("groups"), groups},
        {QStringLiteral("unread"), report.unreadTotal},
        {QStringLiteral("duplicates"), report.duplicates},
        {QStringLiteral("entryOnlyRuns"), report.entryOnlyRuns},
        {QStringLiteral("refusedRuns"), report.refusedRuns},
        {QStringLiteral("stationEvents"), report.stationEvents},
        // The latest reading of the logs: what it cost, and whether it read them whole.
        {QStringLiteral("read"), QJsonObject{{QStringLiteral("ms"), std::round(report.lastRead.ms * 1000) / 1000},
                                             {QStringLiteral("bytes"), report.lastRead.bytes},
                                             {QStringLiteral("whole"), report.lastRead.whole}}}};
    // The compact form has no line breaks or indentation, which keeps an answer that is read again
    // and again small.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace bl4410
