#include "linelogs.h"

#include "core/regularfile.h"
#include "production/entrypipe.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>

#include <sys/stat.h>

#include <functional>
#include <utility>

namespace bl4410 {

// Lines read, parsed and made into the report's records on the reading thread, handed to the one
// that sums them up in batches: the parser and the figures each have a processor of their own.
struct LogEntry {
    enum class Kind : quint8 { Run, Refusal, Event, Unread };
    Kind kind = Kind::Run;
    int log = 0;
    qint64 number = 0; // Unread: the line's
    ReportRecord record;
    ReportRefusal refusal;
    ReportEvent event;
    QString reason; // Unread: why
    QString onceId; // Unread: named only at the first sight of this id (the line database's)
    bool once = false;
};

namespace {

// Bytes of a record at most, about: the first reading makes the tables of ids and boards for the
// records the logs' size promises.
constexpr qint64 ExpectedRecordBytes = 1024;

quint64 inodeOf(const QFile& file)
{
    struct stat info {};
    return ::fstat(file.handle(), &info) == 0 ? quint64(info.st_ino) : 0;
}

QString text(std::string_view bytes)
{
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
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
        m_logs.push_back(Log{path, stationOfLog(path), m_figures->addLog(path), 0, 0, RecordReader()});
    if (m_feed)
        m_feedIndex = m_figures->addLog(m_feed->name());
    m_feedFromStart = true;
    m_feedRows = 0;
}

LineReport LineLogs::report() const
{
    LineReport report = m_figures->report();
    report.lastRead = m_lastRead;
    return report;
}

void LineLogs::make(int log, const QString& station, const RecordLine& line, LogEntry& entry)
{
    entry.log = log;
    switch (line.kind) {
    case RecordKind::Blank: // never asked for
    case RecordKind::NotRecord:
        entry.kind = LogEntry::Kind::Unread;
        entry.number = line.number;
        entry.reason = text(line.why);
        entry.once = false;
        return;
    case RecordKind::Refused:
        entry.kind = LogEntry::Kind::Refusal;
        entry.refusal = m_maker.refusal(line, station);
        return;
    case RecordKind::Event:
        if (!line.startMs) {
            // An event is a point in a station's day: without its time it is a line not read (the
            // line database's copy of it named once, whatever the refreshes).
            entry.kind = LogEntry::Kind::Unread;
            entry.number = line.number;
            entry.reason = QStringLiteral("no valid event time");
            entry.once = log == m_feedIndex;
            if (entry.once)
                entry.onceId = text(line.id);
            return;
        }
        entry.kind = LogEntry::Kind::Event;
        entry.event = m_maker.event(line, station);
        return;
    case RecordKind::Run:
        break;
    }
    entry.kind = LogEntry::Kind::Run;
    m_maker.make(line, station, entry.record);
    if (m_feed && log != m_feedIndex && entry.record.id.isEmpty())
        entry.record.id = QStringLiteral("sha256:") +
                          QString::fromLatin1(QCryptographicHash::hash(line.text, QCryptographicHash::Sha256).toHex());
    return;
}

void LineLogs::sum(const LogEntry& entry)
{
    switch (entry.kind) {
    case LogEntry::Kind::Unread:
        if (!entry.once || m_figures->firstSight(entry.onceId))
            m_figures->unread(entry.log, entry.number, entry.reason);
        return;
    case LogEntry::Kind::Refusal:
        m_figures->addRefusal(entry.log, entry.refusal);
        return;
    case LogEntry::Kind::Event:
        m_figures->addEvent(entry.log, entry.event);
        return;
    case LogEntry::Kind::Run:
        if (entry.log == m_feedIndex)
            m_figures->addOnce(entry.log, entry.record);
        else
            m_figures->add(entry.log, entry.record);
        return;
    }
}

std::optional<QString> LineLogs::readFeed(const std::function<LogEntry&()>& next)
{
    const bool fromStart = std::exchange(m_feedFromStart, false);
    RecordReader reader;
    const QString station = QLatin1String(UnknownStation);
    std::optional<QString> failure = m_feed->read(fromStart, [&](QByteArrayView id, QByteArrayView body) {
        ++m_feedRows;
        reader.parse(body, m_feedRows, [&](const RecordLine& line) {
            if (line.kind == RecordKind::Blank)
                return;
            LogEntry& entry = next();
            if (line.kind != RecordKind::NotRecord) {
                // The database keeps each line under its id, that of an older record too.
                RecordLine kept = line;
                kept.id = std::string_view(id.constData(), size_t(id.size()));
                make(m_feedIndex, station, kept, entry);
                return;
            }
            // Read again at a later refresh, it is named once.
            entry.log = m_feedIndex;
            entry.kind = LogEntry::Kind::Unread;
            entry.number = m_feedRows;
            entry.once = true;
            entry.onceId = QString::fromUtf8(id);
            entry.reason = QStringLiteral("record %1: %2").arg(entry.onceId, text(line.why));
        });
    });
    // A read that failed part-way is made again from the start: what it took stays once by its id.
    if (failure)
        m_feedFromStart = true;
    return failure;
}

void LineLogs::update(bool toEnd)
{
    QElapsedTimer timer;
    timer.start();
    m_lastRead = LastRead{};
    m_lastRead.whole = !std::exchange(m_readBefore, true);
    for (int pass = 0; pass < 2; ++pass) {
        // Each log is opened and looked at first: a replaced one starts everything again before a
        // line is read.
        struct Opened {
            Log* log;
            std::unique_ptr<QFile> file;
            QString failure;
        };
        std::vector<Opened> opened;
        bool replaced = false;
        for (Log& log : m_logs) {
            auto file = std::make_unique<QFile>();
            if (const std::optional<RegularFileContent> refusal = openRegularFile(log.path, *file)) {
                m_figures->logFailed(log.index, refusal->reason);
                continue;
            }
            m_figures->logFailed(log.index, {});
            const quint64 inode = inodeOf(*file);
            if ((log.inode != 0 && inode != log.inode) || file->size() < log.offset) {
                replaced = true;
                break;
            }
            log.inode = inode;
            if (!file->seek(log.offset)) {
                m_figures->logFailed(log.index, file->errorString());
                continue;
            }
            opened.push_back(Opened{&log, std::move(file), {}});
        }
        if (replaced) {
            restart();
            m_lastRead.whole = true;
            continue;
        }
        if (m_lastRead.whole) {
            qint64 bytes = 0;
            for (const Opened& open : opened)
                bytes += open.file->size();
            m_figures->expectRecords(bytes / ExpectedRecordBytes);
        }
        // The logs, and then the line database, are read, parsed and made into records on a thread
        // of their own while this one sums them up.
        std::optional<QString> feedFailure;
        const auto produce = [&](const std::function<LogEntry&()>& next) {
            for (Opened& open : opened) {
                Log& log = *open.log;
                const RecordReader::Take take = [&](const RecordLine& line) {
                    if (line.kind != RecordKind::Blank)
                        make(log.index, log.station, line, next());
                };
                const qint64 before = log.reader.bytesRead();
                if (!log.reader.read(*open.file, take))
                    open.failure = QStringLiteral("cannot be read (%1)").arg(open.file->errorString());
                log.offset += log.reader.bytesRead() - before;
                m_lastRead.bytes += log.reader.bytesRead() - before;
                if (toEnd)
                    log.reader.finish(take);
            }
            if (m_feed)
                feedFailure = readFeed(next);
        };
        produceBeside<LogEntry>(produce, [&](const LogEntry& entry) { sum(entry); });
        for (const Opened& open : opened) {
            if (!open.failure.isEmpty())
                m_figures->logFailed(open.log->index, open.failure);
        }
        if (m_feed) {
            m_feedFailure = feedFailure;
            m_figures->logFailed(m_feedIndex, m_feedFailure.value_or(QString()));
        }
        m_lastRead.ms = double(timer.nsecsElapsed()) / 1e6;
        return;
    }
    m_lastRead.ms = double(timer.nsecsElapsed()) / 1e6;
}

} // namespace bl4410
