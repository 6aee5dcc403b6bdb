#include "linelogs.h"

#include "core/regularfile.h"

#include <QFile>

#include <sys/stat.h>

namespace bl4410 {

namespace {

// No record comes near this; a longer line is not held, and is named as not a record.
constexpr qsizetype MaxRecordBytes = 16 << 20;

quint64 inodeOf(const QFile& file)
{
    struct stat info {};
    return ::fstat(file.handle(), &info) == 0 ? quint64(info.st_ino) : 0;
}

} // namespace

LineLogs::LineLogs(QStringList paths, ReportFilter filter, std::optional<JobRange> range, QTimeZone zone)
    : m_paths(std::move(paths))
    , m_filter(std::move(filter))
    , m_range(std::move(range))
    , m_zone(std::move(zone))
{
    restart();
}

void LineLogs::restart()
{
    m_figures = std::make_unique<LineFigures>(m_filter, m_range, m_zone);
    m_logs.clear();
    for (const QString& path : m_paths)
        m_logs.push_back(Log{path, stationOfLog(path), m_figures->addLog(path), 0, 0, LineReader(MaxRecordBytes)});
}

void LineLogs::update(bool toEnd)
{
    for (int pass = 0; pass < 2; ++pass) {
        bool replaced = false;
        for (Log& log : m_logs) {
            QFile file;
            if (const std::optional<RegularFileContent> refusal = openRegularFile(log.path, file)) {
                m_figures->logFailed(log.index, refusal->reason);
                continue;
            }
            m_figures->logFailed(log.index, {});
            const quint64 inode = inodeOf(file);
            if ((log.inode != 0 && inode != log.inode) || file.size() < log.offset) {
                replaced = true;
                break;
            }
            log.inode = inode;
            if (!file.seek(log.offset)) {
                m_figures->logFailed(log.index, file.errorString());
                continue;
            }
            const LineReader::Take take = [&](qint64 number, QByteArrayView line, bool overlong) {
                if (overlong) {
                    m_figures->unread(log.index, number, QStringLiteral("longer than any record"));
                    return;
                }
                if (line.trimmed().isEmpty())
                    return;
                const RecordParse parsed = parseReportRecord(line, log.station);
                if (const ReportRecord* record = std::get_if<ReportRecord>(&parsed))
                    m_figures->add(log.index, *record);
                else
                    m_figures->unread(log.index, number, std::get<QString>(parsed));
            };
            const qint64 before = log.reader.bytesRead();
            log.reader.read(file, take);
            if (file.error() != QFileDevice::NoError)
                m_figures->logFailed(log.index, QStringLiteral("cannot be read (%1)").arg(file.errorString()));
            log.offset += log.reader.bytesRead() - before;
            if (toEnd)
                log.reader.finish(take);
        }
        if (!replaced)
            return;
        restart();
    }
}

} // namespace bl4410
