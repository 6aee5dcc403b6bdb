#include "simulator.h"

#include "protocol/frames.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <unistd.h>

namespace bl4410 {

namespace {

using namespace std::chrono_literals;

// Line noise as a loose connector makes it: never "!" or CR, so it cannot pass for an answer.
const QByteArray Noise("\xFF~#\x7F", 4);
constexpr auto SplitGap = 4ms;
// A pulled adapter takes what the host has not read with it; give the host the last answer first.
constexpr auto HangUpSettle = 20ms;
constexpr auto HangUpPatience = 2s;
constexpr auto HangUpPoll = 2ms;
// A stopped board still takes in what its host wrote before the stop: until the line has been
// quiet this long (a pty hands written bytes over a moment after the write returns).
constexpr int StopSettleMs = 10;

QByteArray printable(const QByteArray& bytes)
{
    QByteArray text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F)
            text += "\\x" + QByteArray::number(byte, 16).rightJustified(2, '0');
        else
            text += c;
    }
    return text;
}

QByteArray wallClockStamp()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[40];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return QByteArray(text, static_cast<qsizetype>(length)) + '.' + QByteArray::number(millis).rightJustified(3, '0');
}

} // namespace

Simulator::Simulator(SimOptions options)
    : m_options(std::move(options))
    , m_board(m_options.board)
{
    if (m_options.baud > 0)
        m_byteTime =
            std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(10'000'000'000LL / m_options.baud));
}

Simulator::~Simulator()
{
    if (m_log != nullptr)
        std::fclose(m_log);
}

std::optional<Failure> Simulator::start()
{
    if (!m_options.logPath.isEmpty()) {
        m_log = std::fopen(QFile::encodeName(m_options.logPath).constData(), "a");
        if (m_log == nullptr) {
            const int error = errno;
            return Failure{error, QStringLiteral("cannot open log %1: %2")
                                      .arg(m_options.logPath, QString::fromLocal8Bit(std::strerror(error)))};
        }
    }
    if (auto failure = m_terminal.open())
        return failure;
    m_lineSettings = m_terminal.lineSettings();
    return m_terminal.link(m_options.linkPath);
}

int Simulator::run(int stopFd)
{
    while (!m_hungUp) {
        // The log is on disk before the answer leaves, so whoever reads the answer finds the frame logged.
        if (m_logDirty) {
            std::fflush(m_log);
            m_logDirty = false;
        }
        std::optional<Clock::time_point> wake = transmit(Clock::now());
        if (m_hungUp)
            break;
        if (const std::optional<Clock::time_point> imageWake = writeOwedImage(Clock::now()))
            wake = wake ? std::min(*wake, *imageWake) : *imageWake;

        const auto events = static_cast<short>(POLLIN | (m_writeBlocked ? POLLOUT : 0));
        pollfd fds[2] = {{m_terminal.master(), events, 0}, {stopFd, POLLIN, 0}};
        timespec timeout{};
        if (wake) {
            const auto wait = std::max(Clock::duration::zero(), *wake - Clock::now());
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
            timeout.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
            timeout.tv_nsec = static_cast<long>(ns % 1'000'000'000);
        }
        if (::ppoll(fds, 2, wake ? &timeout : nullptr, nullptr) < 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "bl4410-sim: poll: %s\n", std::strerror(errno));
            break;
        }
        if (fds[1].revents & POLLIN) {
            takeInWhatIsOnTheLine();
            break;
        }
        if (fds[0].revents & POLLIN)
            receive(Clock::now());
    }
    finish();
    return 0;
}

void Simulator::receive(Clock::time_point now)
{
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(m_terminal.master(), buffer, sizeof buffer);
        if (count <= 0)
            return;
        // A pseudo-terminal tells nobody when its settings change; the host sets them before it
        // sends, so looking on each read sees the settings its bytes travel with.
        logLineSettings();
        for (ssize_t i = 0; i < count; ++i) {
            // On a paced line a byte arrives one character time after the one before it, and never
            // before the host wrote it.
            m_lastArrival = std::max(now, m_lastArrival) + m_byteTime;
            if (m_inputClosed)
                continue;
            if (const std::optional<BoardFrame> frame = m_board.feed(buffer[i]))
                takeFrame(*frame, m_lastArrival);
        }
        if (static_cast<std::size_t>(count) < sizeof buffer)
            return;
    }
}

void Simulator::takeInWhatIsOnTheLine()
{
    // Its log then holds every frame the host sent before the stop, whenever the host sent it.
    // A host that never stops writing does not hold the board up for longer than a second.
    const auto until = Clock::now() + 1s;
    pollfd line{m_terminal.master(), POLLIN, 0};
    while (Clock::now() < until && ::poll(&line, 1, StopSettleMs) > 0 && (line.revents & POLLIN))
        receive(Clock::now());
}

void Simulator::takeFrame(const BoardFrame& frame, Clock::time_point arrival)
{
    ++m_frames;
    logFrame(frame);
    const Clock::time_point due = arrival + m_options.latency;
    const bool silent = m_options.silentAfter && m_frames > *m_options.silentAfter;
    if (frame.answer && !silent)
        queueAnswer(*frame.answer, due);
    // The answer goes first: a sync on a busy disk can take longer than the host waits for it.
    if (frame.programmingComplete && !m_options.imagePath.isEmpty()) {
        m_imageOwed = ++m_imagesTaken;
        m_imageAfterTransmission = m_transmissionsQueued;
        m_imageNotBefore = due + m_options.imageDelay;
        announce("image pending", m_imagesTaken);
    }
    if (m_options.disconnectAfter && m_frames >= *m_options.disconnectAfter) {
        m_queue.push_back({due, {}, true});
        ++m_transmissionsQueued;
        m_inputClosed = true;
    }
}

void Simulator::queueAnswer(const QByteArray& payload, Clock::time_point due)
{
    QByteArray bytes = ResponseStart + payload + LineEnd;
    ++m_answers;
    if (m_options.garbageEvery > 0 && m_answers % m_options.garbageEvery == 0)
        bytes.prepend(Noise);
    if (m_options.split) {
        const qsizetype half = bytes.size() / 2;
        m_queue.push_back({due, bytes.left(half)});
        m_queue.push_back({due + SplitGap, bytes.mid(half)});
        m_transmissionsQueued += 2;
    } else {
        m_queue.push_back({due, bytes});
        ++m_transmissionsQueued;
    }
}

std::optional<Simulator::Clock::time_point> Simulator::transmit(Clock::time_point now)
{
    m_writeBlocked = false;
    while (!m_queue.empty()) {
        const Transmission& head = m_queue.front();
        if (now < head.notBefore)
            return head.notBefore;
        if (head.hangUp) {
            if (!m_hangUpSince)
                m_hangUpSince = now;
            const auto waited = now - *m_hangUpSince;
            if ((waited >= HangUpSettle && m_terminal.unreadByHost() == 0) || waited >= HangUpPatience) {
                m_hungUp = true;
                return std::nullopt;
            }
            return now + HangUpPoll;
        }

        const qsizetype count = head.bytes.size() - m_sent;
        if (m_byteTime > Clock::duration::zero()) {
            // A paced answer reaches the host whole once its last character has crossed the line,
            // as a USB adapter or a UART's receive FIFO hands it over.
            m_lineFreeAt = std::max(m_lineFreeAt, head.notBefore);
            const Clock::time_point complete = m_lineFreeAt + count * m_byteTime;
            if (now < complete)
                return complete;
        }
        const ssize_t written =
            ::write(m_terminal.master(), head.bytes.constData() + m_sent, static_cast<std::size_t>(count));
        if (written < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                m_writeBlocked = true;
                return std::nullopt;
            }
            std::fprintf(stderr, "bl4410-sim: write: %s\n", std::strerror(errno));
            m_queue.pop_front();
            ++m_transmissionsDone;
            m_sent = 0;
            continue;
        }
        m_sent += written;
        m_lineFreeAt += written * m_byteTime;
        if (m_sent == head.bytes.size()) {
            m_queue.pop_front();
            ++m_transmissionsDone;
            m_sent = 0;
        } else if (written < count) {
            m_writeBlocked = true;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

void Simulator::logFrame(const BoardFrame& frame)
{
    if (m_log == nullptr)
        return;
    QByteArray line = wallClockStamp() + ' ' + FrameStart + printable(frame.payload);
    line += frame.overLimit ? " (line limit)\n" : "[cr]\n";
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), m_log);
    m_logDirty = true;
}

void Simulator::logLineSettings()
{
    const QByteArray settings = m_terminal.lineSettings();
    if (settings == m_lineSettings)
        return;
    m_lineSettings = settings;
    if (m_log == nullptr)
        return;
    const QByteArray line = wallClockStamp() + " line " + settings + '\n';
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), m_log);
    m_logDirty = true;
}

std::optional<Simulator::Clock::time_point> Simulator::writeOwedImage(Clock::time_point now)
{
    if (m_imageOwed == 0 || m_transmissionsDone < m_imageAfterTransmission)
        return std::nullopt;
    if (now < m_imageNotBefore)
        return m_imageNotBefore;
    writeImage();
    return std::nullopt;
}

void Simulator::writeImage()
{
    if (m_options.imagePath.isEmpty())
        return;
    if (const auto failure = m_board.memory().writeTo(m_options.imagePath))
        std::fprintf(stderr, "bl4410-sim: cannot write %s: %s\n", qPrintable(m_options.imagePath),
                     qPrintable(failure->description));
    // Written or not, the memory of every end-of-file record so far has had its turn.
    if (m_imageOwed != 0) {
        announce("image written", m_imageOwed);
        m_imageOwed = 0;
    }
}

void Simulator::announce(const char* event, long long count)
{
    std::printf("%s %lld\n", event, count);
    std::fflush(stdout);
}

void Simulator::finish()
{
    m_terminal.close();
    writeImage();
    m_terminal.unlink();
    if (m_log != nullptr)
        std::fflush(m_log);
}

} // namespace bl4410
