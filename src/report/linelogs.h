#pragma once

#include "production/recordreader.h"
#include "report/linefigures.h"
#include "report/recordfeed.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace bl4410 {

struct LogEntry; // a line made into what the figures take, on the way to them

// The production logs a report reads, followed as they grow: each update() reads what was added
// since the last, in pieces, and sums it into the figures. A log that shrank or was replaced
// (rotated) is read again from its start, with every other log, so nothing counts twice.
// With a feed (the line database), its records are read after the logs': one that a log holds
// too (the same id) counts once. A record without an id then stands by the SHA-256 of its line,
// as the stations send it.
class LineLogs {
public:
    LineLogs(QStringList paths, ReportFilter filter, std::optional<JobRange> range,
             QTimeZone zone = QTimeZone::systemTimeZone(), std::unique_ptr<RecordFeed> feed = nullptr);

    // Reads what the logs hold now. Once `toEnd`, a last line without its end is read as a record:
    // the logs are complete; otherwise it waits for its writer to end it.
    void update(bool toEnd = false);

    [[nodiscard]] LineReport report() const;
    // Why the feed could not be read at its last update; none without a feed.
    [[nodiscard]] std::optional<QString> feedFailure() const { return m_feedFailure; }

private:
    struct Log {
        QString path;
        QString station;
        int index = 0;
        qint64 offset = 0;
        quint64 inode = 0;
        RecordReader reader;
    };

    void restart();
    // On the reading thread: the line (not a blank one) as the figures take it.
    void make(int log, const QString& station, const RecordLine& line, LogEntry& entry);
    // The line database's records, each made in the entry `next` gives; why it could not be read.
    std::optional<QString> readFeed(const std::function<LogEntry&()>& next);
    // On the summing thread.
    void sum(const LogEntry& entry);

    QStringList m_paths;
    ReportFilter m_filter;
    std::optional<JobRange> m_range;
    QTimeZone m_zone;
    std::unique_ptr<LineFigures> m_figures;
    std::vector<Log> m_logs;
    std::unique_ptr<RecordFeed> m_feed;
    int m_feedIndex = -1;
    bool m_feedFromStart = true;
    qint64 m_feedRows = 0;
    std::optional<QString> m_feedFailure;
    ReportRecordMaker m_maker;
    LastRead m_lastRead;
    bool m_readBefore = false;
};

} // namespace bl4410
