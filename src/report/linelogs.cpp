#include "linelogs.h"

#include "core/regularfile.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>

#include <sys/stat.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace bl4410 {

namespace {

quint64 inodeOf(const QFile& file)
{
    struct stat info {};
    return ::fstat(file.handle(), &info) == 0 ? quint64(info.st_ino) : 0;
}

// Lines read and parsed on the reading thread, handed to the one that sums them up in batches: the
// parser and the figures each have a processor of their own.
struct Batch {
    static constexpr size_t Lines = 2048;
    static constexpr size_t ArenaBytes = 1 << 20;
    std::vector<char> arena;                       // the lines' texts; the lines' views point here
    std::vector<std::pair<int, RecordLine>> lines; // with the index of their log
};

class BatchQueue {
public:
    void put(Batch&& batch)
    {
        std::unique_lock lock(m_mutex);
        m_space.wait(lock, [&] { return m_batches.size() < MaxWaiting; });
        m_batches.push_back(std::move(batch));
        m_ready.notify_one();
    }
    void close()
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
        m_ready.notify_one();
    }
    bool take(Batch& batch)
    {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [&] { return !m_batches.empty() || m_closed; });
        if (m_batches.empty())
            return false;
        batch = std::move(m_batches.front());
        m_batches.pop_front();
        m_space.notify_one();
        return true;
    }
    // A batch summed up goes back to the reading thread, its memory kept: fresh pages cost more
    // than the copying.
    void giveBack(Batch&& batch)
    {
        batch.arena.clear();
        batch.lines.clear();
        const std::lock_guard lock(m_mutex);
        m_spare.push_back(std::move(batch));
    }
    Batch fresh()
    {
        {
            const std::lock_guard lock(m_mutex);
            if (!m_spare.empty()) {
                Batch batch = std::move(m_spare.back());
                m_spare.pop_back();
                return batch;
            }
        }
        Batch batch;
        batch.arena.reserve(Batch::ArenaBytes);
        batch.lines.reserve(Batch::Lines);
        return batch;
    }

private:
    // Batches read ahead of the figures: memory stays a few megabytes whatever the logs' size.
    static constexpr size_t MaxWaiting = 4;
    std::mutex m_mutex;
    std::condition_variable m_ready, m_space;
    std::deque<Batch> m_batches;
    std::vector<Batch> m_spare;
    bool m_closed = false;
};

// The texts a line's views point at, copied into the batch's arena; false when they do not fit.
bool keep(Batch& batch, int log, const RecordLine& line, bool withText)
{
    std::string_view RecordLine::*const fields[] = {
        &RecordLine::id,    &RecordLine::start,   &RecordLine::result,       &RecordLine::station,
        &RecordLine::port,  &RecordLine::window,  &RecordLine::job,          &RecordLine::jobSha256,
        &RecordLine::file,  &RecordLine::sha256,  &RecordLine::serialNumber, &RecordLine::serialState,
        &RecordLine::label, &RecordLine::refusal, &RecordLine::refusalText,  &RecordLine::event};
    size_t needed = withText ? size_t(line.text.size()) : 0;
    for (const auto field : fields)
        needed += (line.*field).size();
    for (const std::string_view entry : line.errorList)
        needed += entry.size();
    if (batch.arena.capacity() - batch.arena.size() < needed) {
        if (!batch.lines.empty())
            return false;
        batch.arena.reserve(needed);
    }
    // The arena never grows from here on: the views stay where they point.
    const auto copy = [&](std::string_view text) {
        const size_t at = batch.arena.size();
        batch.arena.insert(batch.arena.end(), text.begin(), text.end());
        return std::string_view(batch.arena.data() + at, text.size());
    };
    RecordLine kept = line;
    for (const auto field : fields)
        kept.*field = copy(line.*field);
    for (std::string_view& entry : kept.errorList)
        entry = copy(entry);
    if (withText) {
        const std::string_view text = copy(std::string_view(line.text.data(), size_t(line.text.size())));
        kept.text = QByteArrayView(text.data(), qsizetype(text.size()));
    } else {
        kept.text = {};
    }
    batch.lines.emplace_back(log, std::move(kept));
    return true;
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

void LineLogs::take(int log, const QString& station, const RecordLine& line)
{
    switch (line.kind) {
    case RecordKind::Blank:
        return;
    case RecordKind::NotRecord:
        m_figures->unread(log, line.number, QString::fromUtf8(line.why.data(), qsizetype(line.why.size())));
        return;
    case RecordKind::Refused:
        m_figures->addRefusal(log, m_maker.refusal(line, station));
        return;
    case RecordKind::Event:
        if (!line.startMs) {
            // An event is a point in a station's day: without its time it is a line not read (the
            // line database's copy of it named once, whatever the refreshes).
            if (log != m_feedIndex ||
                m_figures->firstSight(QString::fromUtf8(line.id.data(), qsizetype(line.id.size()))))
                m_figures->unread(log, line.number, QStringLiteral("no valid event time"));
            return;
        }
        m_figures->addEvent(log, m_maker.event(line, station));
        return;
    case RecordKind::Run:
        break;
    }
    m_maker.make(line, station, m_record);
    if (log == m_feedIndex)
        return m_figures->addOnce(log, m_record);
    if (m_feed && m_record.id.isEmpty())
        m_record.id = QStringLiteral("sha256:") +
                      QString::fromLatin1(QCryptographicHash::hash(line.text, QCryptographicHash::Sha256).toHex());
    m_figures->add(log, m_record);
}

void LineLogs::readFeed()
{
    const bool fromStart = std::exchange(m_feedFromStart, false);
    RecordReader reader;
    const QString station = QLatin1String(UnknownStation);
    m_feedFailure = m_feed->read(fromStart, [&](const QByteArray& id, const QByteArray& body) {
        ++m_feedRows;
        reader.parse(body, m_feedRows, [&](const RecordLine& line) {
            if (line.kind != RecordKind::NotRecord) {
                // The database keeps each line under its id, that of an older record too.
                RecordLine kept = line;
                kept.id = std::string_view(id.constData(), size_t(id.size()));
                take(m_feedIndex, station, kept);
            } else if (m_figures->firstSight(QString::fromUtf8(id))) {
                // Read again at a later refresh, it is named once.
                m_figures->unread(
                    m_feedIndex, m_feedRows,
                    QStringLiteral("record %1: %2")
                        .arg(QString::fromUtf8(id), QString::fromUtf8(line.why.data(), qsizetype(line.why.size()))));
            }
        });
    });
    // A read that failed part-way is made again from the start: what it took stays once by its id.
    if (m_feedFailure)
        m_feedFromStart = true;
    m_figures->logFailed(m_feedIndex, m_feedFailure.value_or(QString()));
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
        // The logs are read and parsed on a thread of their own while this one sums the lines up.
        BatchQueue queue;
        const bool withText = m_feed != nullptr;
        std::thread reader([&] {
            Batch batch = queue.fresh();
            for (Opened& open : opened) {
                Log& log = *open.log;
                const RecordReader::Take take = [&](const RecordLine& line) {
                    if (line.kind == RecordKind::Blank)
                        return;
                    if (!keep(batch, log.index, line, withText)) {
                        queue.put(std::exchange(batch, queue.fresh()));
                        keep(batch, log.index, line, withText); // an empty batch takes any line
                    }
                    if (batch.lines.size() >= Batch::Lines)
                        queue.put(std::exchange(batch, queue.fresh()));
                };
                const qint64 before = log.reader.bytesRead();
                if (!log.reader.read(*open.file, take))
                    open.failure = QStringLiteral("cannot be read (%1)").arg(open.file->errorString());
                log.offset += log.reader.bytesRead() - before;
                m_lastRead.bytes += log.reader.bytesRead() - before;
                if (toEnd)
                    log.reader.finish(take);
            }
            if (!batch.lines.empty())
                queue.put(std::move(batch));
            queue.close();
        });
        Batch batch;
        while (queue.take(batch)) {
            for (const auto& [log, line] : batch.lines)
                take(log, m_logs.at(size_t(log)).station, line);
            queue.giveBack(std::move(batch));
        }
        reader.join();
        for (const Opened& open : opened) {
            if (!open.failure.isEmpty())
                m_figures->logFailed(open.log->index, open.failure);
        }
        if (m_feed)
            readFeed();
        m_lastRead.ms = double(timer.nsecsElapsed()) / 1e6;
        return;
    }
    m_lastRead.ms = double(timer.nsecsElapsed()) / 1e6;
}

} // namespace bl4410
