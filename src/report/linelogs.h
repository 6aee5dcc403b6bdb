#pragma once

#include "core/linereader.h"
#include "report/linefigures.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace bl4410 {

// The production logs a report reads, followed as they grow: each update() reads what was added
// since the last, in pieces, and sums it into the figures. A log that shrank or was replaced
// (rotated) is read again from its start, with every other log, so nothing counts twice.
class LineLogs {
public:
    LineLogs(QStringList paths, ReportFilter filter, std::optional<JobRange> range,
             QTimeZone zone = QTimeZone::systemTimeZone());

    // Reads what the logs hold now. Once `toEnd`, a last line without its end is read as a record:
    // the logs are complete; otherwise it waits for its writer to end it.
    void update(bool toEnd = false);

    [[nodiscard]] LineReport report() const { return m_figures->report(); }

private:
    struct Log {
        QString path;
        QString station;
        int index = 0;
        qint64 offset = 0;
        quint64 inode = 0;
        LineReader reader;
    };

    void restart();

    QStringList m_paths;
    ReportFilter m_filter;
    std::optional<JobRange> m_range;
    QTimeZone m_zone;
    std::unique_ptr<LineFigures> m_figures;
    std::vector<Log> m_logs;
};

} // namespace bl4410
