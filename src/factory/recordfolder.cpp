/*
 * Writes each record as a file of its own into an existing folder. deliverAll() checks and opens
 * the folder once, and writeFile() works relative to that descriptor, writing a temporary file,
 * syncing it and renaming it. The folder is synced after the last rename, before the count is
 * returned.
 */
#include "recordfolder.h"

#include "factory/recordfacts.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bl4410 {

namespace {

QString systemWords(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

RecordFolder::RecordFolder(QString folder)
    : m_folder(std::move(folder))
{
}

RecordFolder::Delivery RecordFolder::deliver(const QByteArray& record)
{
    const Batch batch = deliverAll({record});
    return {batch.delivered == 1, batch.reason};
}

RecordFolder::Batch RecordFolder::deliverAll(const QList<QByteArray>& records)
{
    const QString shown = QDir::toNativeSeparators(m_folder);
    const QByteArray folder = QFile::encodeName(m_folder);
    struct stat info {};
    // lstat() does not follow a link, so a link is told apart and refused; a folder that is
    // missing is not created.
    if (::lstat(folder.constData(), &info) != 0)
        return {0, QStringLiteral("the folder %1: %2").arg(shown, systemWords(errno))};
    if (!S_ISDIR(info.st_mode))
        return {0, QStringLiteral("%1 is %2, not a folder")
                       .arg(shown, S_ISLNK(info.st_mode) ? QStringLiteral("a link") : QStringLiteral("no folder"))};
    // O_DIRECTORY|O_NOFOLLOW: the folder checked above is the one written to.
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return {0, QStringLiteral("the folder %1: %2").arg(shown, systemWords(errno))};
    Batch batch;
    for (const QByteArray& record : records) {
        // Records go in order and the first failure stops the batch, so delivered is the number of
        // leading records written: a failure at the third of five gives 2 and its reason.
        if (const std::optional<QString> failure = writeFile(dir, record, shown)) {
            batch.reason = *failure;
            break;
        }
        ++batch.delivered;
    }
    // The names are on the disk too before the cursor moves past the records: one sync for all.
    if (batch.delivered > 0)
        ::fsync(dir);
    ::close(dir);
    return batch;
}

std::optional<QString> RecordFolder::writeFile(int dir, const QByteArray& record, const QString& shown)
{
    const QString id = RecordFacts::of(record).safeId();
    const QByteArray name = QFile::encodeName(id + QStringLiteral(".json"));
    // Hidden and without the .json end, so a watcher's pattern never takes it.
    const QByteArray temporary = '.' + name + ".part";
    const QByteArray content = record + '\n';
    // The reason is built before unlinkat(), which could change errno; the half-made file is
    // removed so it does not stay behind.
    const auto fail = [&](const QString& what) {
        const QString reason = QStringLiteral("%1 in %2: %3").arg(what, shown, systemWords(errno));
        ::unlinkat(dir, temporary.constData(), 0);
        return std::optional<QString>(reason);
    };
    // O_TRUNC clears what a broken-off attempt may have left under the same name.
    const int file = ::openat(dir, temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (file < 0)
        return QStringLiteral("cannot write in %1: %2").arg(shown, systemWords(errno));
    qsizetype written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(file, content.constData() + written, size_t(content.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(file);
            return fail(QStringLiteral("cannot write %1").arg(QString::fromUtf8(name)));
        }
        written += n;
    }
    // Synced before the rename, so the final name does not come to stand for contents that a power
    // cut could lose.
    if (::fsync(file) != 0) {
        ::close(file);
        return fail(QStringLiteral("cannot sync %1").arg(QString::fromUtf8(name)));
    }
    ::close(file);
    // The rename replaces the name in one step: a reader finds a whole file or none, and a record
    // delivered again takes the place of its earlier file.
    if (::renameat(dir, temporary.constData(), dir, name.constData()) != 0)
        return fail(QStringLiteral("cannot rename to %1").arg(QString::fromUtf8(name)));
    return std::nullopt;
}

} // namespace bl4410
