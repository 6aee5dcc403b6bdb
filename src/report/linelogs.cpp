#include "linelogs.h"

#include "core/regularfile.h"

#include <QCryptographicHash>
#include <QFile>

#include <sys/stat.h>

#include <utility>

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

LineLogs::LineLogs(QStringList paths, ReportFilter filter, std::optional<JobRange> range, QTimeZone zone,
                   std::unique_ptr<RecordFeed> feed)
    : m_paths(std::move(paths))
    , m_filter(std::move(filter))
    , m_range(std::move(range))
    , m_zone(std::move(zone))
    , m_feed(std::move(feed))
{
    restart();
}

void LineLogs::restart()
{
    m_figures = std::make_unique<LineFigures>(m_filter, m_range, m_zone);
    m_logs.clear();
    for (const QString& path : m_paths)
        m_logs.push_back(Log{path, stationOfLog(path), m_figures->addLog(path), 0, 0, LineReader(MaxRecordBytes)});
    if (m_feed)
        m_feedIndex = m_figures->addLog(m_feed->name());
    m_feedFromStart = true;
    m_feedRows = 0;
}

void LineLogs::readFeed()
{
    const bool fromStart = std::exchange(m_feedFromStart, false);
    m_feedFailure = m_feed->read(fromStart, [&](const QByteArray& id, const QByteArray& body) {
        ++m_feedRows;
        RecordParse parsed = parseReportRecord(body, QLatin1String(UnknownStation));
        if (ReportRecord* record = std::get_if<ReportRecord>(&parsed)) {
            record->id = QString::fromUtf8(id);
            m_figures->addOnce(m_feedIndex, *record);
        } else if (m_figures->firstSight(QString::fromUtf8(id))) {
            // Read again at a later refresh, it is named once.
            m_figures->unread(m_feedIndex, m_feedRows,
                              QStringLiteral("record %1: %2").arg(QString::fromUtf8(id), std::get<QString>(parsed)));
        }
    });
    // A read that failed part-way is made again from the start: what it took stays once by its id.
    if (m_feedFailure)
        m_feedFromStart = true;
    m_figures->logFailed(m_feedIndex, m_feedFailure.value_or(QString()));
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
                RecordParse parsed = parseReportRecord(line, log.station);
                if (ReportRecord* record = std::get_if<ReportRecord>(&parsed)) {
                    if (m_feed && record->id.isEmpty())
                        record->id =
                            QStringLiteral("sha256:") +
                            QString::fromLatin1(QCryptographicHash::hash(line, QCryptographicHash::Sha256).toHex());
                    m_figures->add(log.index, *record);
                } else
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
        if (!replaced) {
            if (m_feed)
                readFeed();
            return;
        }
        restart();
    }
}

} // namespace bl4410
