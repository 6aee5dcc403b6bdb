/*
 * Rebuilds a damaged serial journal from two sources: the lines of the old one that still read,
 * and the numbers the production logs name. salvage collects the first, and runJobRecover adds the
 * second, fills the gaps, keeps the old file under another name, writes the new journal and opens
 * it as a test. The old file stays locked from before it is read until the new one is written. A
 * job with a line database takes another way out early: its journal is only renamed.
 */
#include "jobrecover.h"

#include "cli/exitstatus.h"
#include "linedb/lineserialstore.h"
#include "production/journalfile.h"
#include "production/localserialstore.h"
#include "production/productionjob.h"
#include "production/recordednumbers.h"
#include "production/serialjournal.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <map>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bl4410 {

namespace {

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// The time is UTC to the second: at 14:07:09 the name ends in T140709Z. Two calls within one
// second give the same name; the rename or link that uses it then fails instead of replacing the
// earlier file.
QString asideName(const QString& path)
{
    return path + QStringLiteral(".damaged-") +
           QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

// Returns the status as well as printing, so a caller can refuse in one return statement.
int refuse(QTextStream& err, const QString& text)
{
    err << "bl4410-cli: " << text << '\n';
    err.flush();
    return exitCode(ExitStatus::FileRefused);
}

// What of the old journal still reads: its takes and settles, checks taken off, in order.
struct Salvage {
    QList<QByteArray> lines;
    std::map<SerialNumber, SerialState> states; // as those lines leave each number
    qint64 dropped = 0;                         // lines that do not read (the header not counted)
};

// Each line is judged by itself, so a damaged one costs only itself and the lines after it are
// still used.
Salvage salvage(const QByteArray& content)
{
    Salvage kept;
    QList<QByteArray> lines = content.split('\n');
    // "a\nb\n" splits into "a", "b" and an empty piece; "a\nb" into "a" and the unfinished "b".
    // Split gives at least one piece even for empty content, so there is one to remove.
    lines.removeLast(); // empty after the last end, or a line cut short
    for (const QByteArray& line : lines) {
        const QByteArray text = SerialJournal::splitCheck(line).text;
        const QList<QByteArray> parts = text.split(' ');
        if (const auto take = SerialJournal::readTake(parts)) {
            // A later line overwrites an earlier one: a number taken and then settled as
            // programmed ends as programmed, and a new take makes it taken again.
            kept.states[take->number] = SerialState::Taken;
        } else if (const auto settle = SerialJournal::readSettle(parts)) {
            // A settle without a number changes no state, but its line is still kept below.
            if (settle->number)
                kept.states[*settle->number] = settle->state;
        } else {
            // Labels in flight end with their programs: a rebuilt journal holds none, and they are
            // no lines lost.
            LabelFlights flights;
            bool sound = true;
            // Counted as lost is a line that is neither a header nor a label flight, or a flight
            // that reads but is not sound.
            if (!text.startsWith("# bl4410 ") && (!flights.read(parts, sound) || !sound))
                ++kept.dropped;
            // Skips the append below: the caller writes a fresh header, and flights are not
            // carried over.
            continue;
        }
        kept.lines << text;
    }
    return kept;
}

int recoverLeaseJournal(const ProductionJob& job, QTextStream& out, QTextStream& err)
{
    const QString path = LineSerialStore::defaultJournalPath(job, job.serialStore);
    QFileInfo info(path);
    // exists() follows a link and is false when its target is gone, so isSymLink is asked too; a
    // dangling link is then moved aside like a file.
    if (!info.exists() && !info.isSymLink()) {
        out << QStringLiteral("job %1 takes its numbers from the line database %2; it has no lease journal on this "
                              "machine (%3): nothing to do.\n")
                   .arg(job.name, job.serialStore, shown(path));
        out.flush();
        return exitCode(ExitStatus::Success);
    }
    const QString aside = asideName(path);
    // QFile::rename does not replace a file that has the new name already; it fails, and the
    // journal stays where it was.
    if (!QFile::rename(path, aside))
        return refuse(err, QStringLiteral("%1 cannot be moved aside to %2").arg(shown(path), shown(aside)));
    out << QStringLiteral("job %1: the lease journal %2 was moved aside to %3. The numbers leased to it stay taken "
                          "on the line database %4 and are never handed out again; the next program to open the "
                          "job starts a new lease journal.\n")
               .arg(job.name, shown(path), shown(aside), job.serialStore);
    out.flush();
    return exitCode(ExitStatus::Success);
}

} // namespace

// The refusals down to the point where the old journal gets its second name come before any change
// on disk, which is what lets their messages say that nothing was changed. Keep new checks above
// that point.
int runJobRecover(const QString& jobPath, const QString& configLog, const QString& station, QTextStream& out,
                  QTextStream& err)
{
    JobLoad load = loadJob(jobPath);
    if (!load.job) {
        for (const QString& problem : load.problems)
            err << "bl4410-cli: " << problem << '\n';
        return refuse(err, QStringLiteral("%1 is refused; nothing was changed").arg(jobPath));
    }
    // Set before the job is used, because the path of the lease journal is worked out from the
    // job.
    load.job->station = station;
    const ProductionJob& job = *load.job;
    if (!job.serialStore.isEmpty())
        return recoverLeaseJournal(job, out, err);

    const QStringList logs = jobRecordLogs(job, configLog);
    const RecordedNumbers recorded = recordedNumbers(job.name, logs);
    // One unread log stops everything: a number named only there could lie above the highest known
    // one, and the rebuilt journal would hand it out a second time.
    if (!recorded.unread.isEmpty())
        return refuse(err, recorded.unread.join(QStringLiteral("; ")) +
                               QStringLiteral("; the journal cannot be rebuilt without it, nothing was changed"));

    const QString path = job.serialStorePath();
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    // lstat describes a link itself, not its target, so a link can be told from a regular file and
    // replaced without touching what it points to.
    const bool present = ::lstat(native.constData(), &info) == 0;
    const bool link = present && S_ISLNK(info.st_mode);
    const QString linkTarget = link ? QFileInfo(path).symLinkTarget() : QString();
    if (present && !link && !S_ISREG(info.st_mode))
        return refuse(err, QStringLiteral("%1 is neither a journal nor a link; nothing was changed").arg(shown(path)));

    // Under the old journal's lock, so no program appends to it while it is read and replaced; one
    // that has it open refuses its next take (its file is no longer at the path).
    Salvage old;
    int fd = -1;
    if (present && !link) {
        // O_NOFOLLOW makes the open fail if a link has taken the file's place since lstat, and
        // O_NONBLOCK keeps it from waiting if a pipe has. For a link or a missing journal fd stays
        // -1 and `old` stays empty.
        fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return refuse(err, journal::systemFailure(errno, path).description);
    }
    std::optional<journal::FileLock> lock;
    // Lets go of the lock before closing the descriptor it works on. The returns between here and
    // the end of writing call it first; with fd set to -1 a second call does nothing.
    const auto release = [&lock, &fd] {
        lock.reset();
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    };
    if (fd >= 0) {
        lock.emplace(fd);
        if (const int error = lock->error()) {
            release();
            return refuse(err, journal::systemFailure(error, path).description);
        }
        QByteArray content(qsizetype(info.st_size), '\0');
        struct stat now {};
        // The size from lstat was taken before the lock, and another program may have appended
        // since: with 400 bytes then and 460 now, 460 are read.
        if (::fstat(fd, &now) == 0 && now.st_size != info.st_size)
            content.resize(qsizetype(now.st_size));
        if (!journal::readAt(fd, content, 0)) {
            // A read that comes up short need not set errno, so EIO stands in to give the message
            // a cause.
            const int error = errno ? errno : EIO;
            release();
            return refuse(err, journal::systemFailure(error, path).description);
        }
        old = salvage(content);
    }

    QList<QByteArray> lines{LocalSerialStore::JournalHeader};
    lines += old.lines;
    std::map<SerialNumber, SerialState> states = old.states;
    qint64 marked = 0;
    std::map<SerialState, qint64> markedAs;
    for (const auto& [number, entry] : recorded.numbers) {
        const auto known = states.find(number);
        // The journal's own settled state wins over the logs. A number it lacks, or has only as
        // taken, gets the logged state: 12 taken in the journal and programmed in a log becomes
        // programmed, while 13 settled as failed stays failed.
        if (known != states.end() && known->second != SerialState::Taken)
            continue; // the journal settled it itself
        lines << SerialJournal::settleLine({number, entry.state, true, entry.label});
        states[number] = entry.state;
        ++marked;
        ++markedAs[entry.state];
    }
    qint64 gaps = 0;
    // An empty map has no last element, and rbegin below needs one.
    if (job.serial && !states.empty()) {
        const SerialSpec& spec = *job.serial;
        for (SerialNumber index = 0; index < spec.count(); ++index) {
            const SerialNumber number = spec.first + index * spec.step;
            // The highest known number ends the walk. With first 100, step 5 and the numbers 100
            // and 115 known, 105 and 110 are marked and the walk stops at 120. Gaps are not put
            // into `states`, so this limit stays put.
            if (number > states.rbegin()->first)
                break;
            if (states.count(number))
                continue;
            lines << SerialJournal::settleLine({number, SerialState::Unknown, true, {}});
            ++gaps;
        }
    }

    QString kept;
    if (fd >= 0 && info.st_size > 0) {
        kept = asideName(path);
        // A hard link gives the old file a second name while it keeps the first, so there is no
        // moment without a journal at the path. An empty journal is not kept.
        if (::link(native.constData(), QFile::encodeName(kept).constData()) != 0) {
            // Saved first, because closing the file in release can change errno.
            const int error = errno;
            release();
            return refuse(err, QStringLiteral("%1 cannot be kept as %2 (%3); nothing was changed")
                                   .arg(shown(path), shown(kept), journal::systemFailure(error, kept).description));
        }
    }
    const std::optional<Failure> written = SerialJournal::writeNew(path, lines, false);
    release();
    if (written)
        return refuse(err, QStringLiteral("the journal cannot be written: %1").arg(written->description));

    // Opened the way a job opens its store, so a journal that would be refused later is reported
    // now; the open store also gives the next number for the report.
    LocalSerialStore rebuilt(path, job.serial);
    if (const std::optional<Failure> failure = rebuilt.open())
        return refuse(err, QStringLiteral("the rebuilt journal does not open: %1").arg(failure->description));

    out << QStringLiteral("job %1: the serial journal %2 was rebuilt.\n").arg(job.name, shown(path));
    if (link)
        out << QStringLiteral("  it was a symbolic link to %1, which was left as it is\n").arg(shown(linkTarget));
    if (!present)
        out << QStringLiteral("  there was no journal\n");
    if (!kept.isEmpty())
        out << QStringLiteral("  the old journal is kept as %1\n").arg(shown(kept));
    out << QStringLiteral("  %1 lines of the old journal kept, %2 that do not read left out\n")
               .arg(old.lines.size())
               .arg(old.dropped);
    out << QStringLiteral("  production logs read: %1\n")
               .arg(logs.isEmpty() ? QStringLiteral("none") : logs.join(QStringLiteral(", ")));
    // The map gives 0 for a state that no number was marked with.
    out << QStringLiteral("  %1 numbers they record marked as used (programmed %2, failed %3, unknown %4)\n")
               .arg(marked)
               .arg(markedAs[SerialState::Programmed])
               .arg(markedAs[SerialState::Failed])
               .arg(markedAs[SerialState::Unknown]);
    out << QStringLiteral("  %1 numbers below the highest known that nothing records marked unknown, never handed "
                          "out again\n")
               .arg(gaps);
    const std::optional<SerialNumber> next = rebuilt.nextNumber();
    out << QStringLiteral("  next number %1\n").arg(next ? serialText(*next) : QStringLiteral("none"));
    out.flush();
    return exitCode(ExitStatus::Success);
}

} // namespace bl4410
