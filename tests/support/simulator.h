#pragma once

// Runs build/bin/bl4410-sim for a test or a benchmark: a simulated board on a fresh pseudo-terminal
// whose slave is linked inside the object's own temporary directory. Header-only, Qt Core only.
//
//     bl4410::SimulatorProcess sim({"--start", "app"});
//     QVERIFY(sim.start());
//     port.setPortName(sim.devicePath());
//
// The board always writes its memory to imagePath() (after answering the end-of-file record, and on
// exit) unless the arguments name another --image; imagePath() waits for every image the board owes.
// The destructor stops the board with SIGTERM and waits for it.
// With --log FILE, endAndReadLog() ends the board and returns every frame it ever took in: the
// check that nothing more went out, which no wait of a fixed time can make.

#include "support/processend.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <utility>

namespace bl4410 {

// A template for the temporary folder of a board's files (its link, frame log and memory image):
// in memory when the machine has /dev/shm. The board writes its log before every answer; on a disk
// busy writing back a build, one such write can stall past the 0.1 s a line may take, and the host
// would rightly time the line out.
[[nodiscard]] inline QString boardScratchTemplate()
{
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    const QString base = shm.isDir() && shm.isWritable() ? shm.filePath() : QDir::tempPath();
    return QDir(base).filePath(QStringLiteral("bl4410-board-XXXXXX"));
}

// The frames a board logged in its --log FILE, in order, as it logs them: "$" + payload + "[cr]",
// or + " (line limit)" for a line cut off before its CR.
[[nodiscard]] inline QStringList loggedFramesIn(const QString& logPath)
{
    QFile log(logPath);
    QStringList frames;
    if (!log.open(QIODevice::ReadOnly))
        return frames;
    for (const QByteArray& line : log.readAll().split('\n')) {
        const qsizetype start = line.indexOf('$');
        if (start >= 0)
            frames << QString::fromLatin1(line.mid(start));
    }
    return frames;
}

class SimulatorProcess {
public:
    explicit SimulatorProcess(QStringList extraArgs = {})
        : m_extraArgs(std::move(extraArgs))
    {
        // The board's complaints belong in the test's output.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    ~SimulatorProcess() { stop(); }

    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    // More options, for those that need paths inside tempDir(); only before start().
    void addArguments(const QStringList& args) { m_extraArgs += args; }
    // The board logs every frame it takes in to frames.log in tempDir() (logPath()); only before
    // start().
    void logFrames() { addArguments({QStringLiteral("--log"), filePath(QStringLiteral("frames.log"))}); }

    // Starts the board and waits (up to 10 s) for the line naming its device.
    [[nodiscard]] bool start()
    {
        if (!m_dir.isValid() || isRunning())
            return false;
        QStringList args{QStringLiteral("--link"), linkPath()};
        if (!m_extraArgs.contains(QStringLiteral("--image")))
            args << QStringLiteral("--image") << m_dir.filePath(QStringLiteral("image.hex"));
        args += m_extraArgs;
        m_process.start(program(), args);
        if (!m_process.waitForStarted(10000))
            return false;
        QDeadlineTimer deadline(10000);
        while (!m_process.canReadLine()) {
            if (m_process.state() == QProcess::NotRunning || deadline.hasExpired())
                return false;
            m_process.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
        }
        m_devicePath = QString::fromLocal8Bit(m_process.readLine()).trimmed();
        m_imagesPending = m_imagesWritten = 0;
        return !m_devicePath.isEmpty() && QFileInfo::exists(linkPath());
    }

    // SIGTERM, then wait for the board to write its image and remove its link.
    void stop() { terminateAndWait(m_process); }

    // Every frame this board took in, from first to last. The host's pending events run first, so a
    // frame they would send goes out; then the board ends, taking in all that was written to it
    // before, and its whole log is read. The host's port sees the line go once events run again.
    [[nodiscard]] QStringList endAndReadLog()
    {
        QCoreApplication::processEvents();
        stop();
        return loggedFramesIn(logPath());
    }
    // The log the arguments name (--log FILE); empty without one.
    [[nodiscard]] QString logPath() const
    {
        const qsizetype at = m_extraArgs.indexOf(QStringLiteral("--log"));
        return at >= 0 && at + 1 < m_extraArgs.size() ? m_extraArgs.at(at + 1) : QString();
    }

    [[nodiscard]] bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    [[nodiscard]] qint64 processId() const { return m_process.processId(); }
    // Exit status of a board that has ended (by stop() or by itself, e.g. --disconnect-after).
    [[nodiscard]] int exitCode() const { return m_process.exitCode(); }
    [[nodiscard]] bool waitForExit(int msecs = 10000) { return m_process.waitForFinished(msecs); }

    [[nodiscard]] QString tempDir() const { return m_dir.path(); }
    [[nodiscard]] QString filePath(const QString& name) const { return m_dir.filePath(name); }
    // The symlink the board made; a QSerialPort should open devicePath() (its lock is keyed on the name).
    [[nodiscard]] QString linkPath() const { return m_dir.filePath(QStringLiteral("board")); }
    // The pseudo-terminal's slave, as the board announced it ("/dev/pts/N").
    [[nodiscard]] QString devicePath() const { return m_devicePath; }
    // The board's image file, once the board has written the image of every end-of-file record it
    // took (it answers first and writes after; it says so on its standard output). Waits up to 10 s.
    [[nodiscard]] QString imagePath() const
    {
        waitForImages();
        return m_dir.filePath(QStringLiteral("image.hex"));
    }
    // Reads what the board said about its image; true once no image is owed.
    bool waitForImages(int msecs = 10000) const
    {
        QDeadlineTimer deadline(msecs);
        // "image pending" goes out before the answer, so it is in the pipe by the time anyone asks.
        while (m_process.state() != QProcess::NotRunning && m_process.waitForReadyRead(0)) {
        }
        for (;;) {
            while (m_process.canReadLine()) {
                const QList<QByteArray> words = m_process.readLine().trimmed().split(' ');
                if (words.size() == 3 && words.at(0) == "image")
                    (words.at(1) == "pending" ? m_imagesPending : m_imagesWritten) = words.at(2).toLongLong();
            }
            if (m_imagesWritten >= m_imagesPending)
                return true;
            // An ended board has said all it will (its output was read when it ended).
            if (m_process.state() == QProcess::NotRunning || deadline.hasExpired())
                return false;
            m_process.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
        }
    }

    [[nodiscard]] static QString program()
    {
#ifdef BL4410_BIN_DIR
        return QStringLiteral(BL4410_BIN_DIR "/bl4410-sim");
#else
        return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("bl4410-sim"));
#endif
    }

private:
    QTemporaryDir m_dir{boardScratchTemplate()};
    QStringList m_extraArgs;
    QString m_devicePath;
    // What the board said about its image, read when asked; the process's output is read then too.
    mutable long long m_imagesPending = 0;
    mutable long long m_imagesWritten = 0;
    mutable QProcess m_process;
};

} // namespace bl4410
