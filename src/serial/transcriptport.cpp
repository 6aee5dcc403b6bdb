/*
 * Wraps another port and logs the traffic passing through it. Calls go on to the wrapped port;
 * write() and read() look at its result and hand what succeeded to note(), which adds a timed line
 * if a transcript is open. read() also collects the incoming bytes in m_received, because a
 * response can arrive in several pieces, while the caller gets the data unaltered.
 */
#include "transcriptport.h"

#include "protocol/extractresponse.h"
#include "protocol/frames.h"
#include "protocol/receivebuffer.h"

#include <QDateTime>

namespace bl4410 {

TranscriptPortController::TranscriptPortController(std::unique_ptr<PortController> port)
    : m_port(std::move(port))
{
    connect(m_port.get(), &PortController::received, this, &PortController::received);
}

std::optional<Failure> TranscriptPortController::openTranscript(const QString& path)
{
    return m_transcript.open(path);
}

void TranscriptPortController::note(const char* direction, const QString& text)
{
    if (!m_transcript.isOpen())
        return;
    const Clock::time_point now = Clock::now();
    // The first entry sets the zero point and shows 0 ms. Reopening the port does not reset it.
    if (!m_first)
        m_first = now;
    const auto sinceFirst = std::chrono::duration_cast<std::chrono::milliseconds>(now - *m_first).count();
    // The text goes in last: chained arg() calls replace the lowest-numbered marker left, so a
    // "%3" in a frame put in earlier could be taken for a marker. Width -8 pads "sent" to the
    // length of "received".
    const QString line = QStringLiteral("%1  %2 ms  %3  %4")
                             .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs))
                             .arg(sinceFirst, 8)
                             .arg(QLatin1String(direction), -8)
                             .arg(text);
    // A transcript that cannot be written must not stop the tester; the next entry tries again.
    (void)m_transcript.append(line.toUtf8(), false);
}

std::optional<Failure> TranscriptPortController::open(const QString& name, const QString& settings)
{
    // The rest of a response cut short on the previous connection must not join the first bytes of
    // this one.
    m_received.clear();
    return m_port->open(name, settings);
}

void TranscriptPortController::close()
{
    m_port->close();
}

std::optional<Failure> TranscriptPortController::write(const QByteArray& data)
{
    std::optional<Failure> failure = m_port->write(data);
    if (!failure)
        note("sent", shownFrame(data));
    return failure;
}

std::optional<Failure> TranscriptPortController::read(QByteArray& data)
{
    std::optional<Failure> failure = m_port->read(data);
    if (failure)
        return failure;
    m_received += data;
    boundReceiveBuffer(m_received);
    const QByteArray start(1, ResponseStart);
    const QByteArray end(1, LineEnd);
    // One read can complete several responses or none. The loop relies on ExtractResponse taking
    // each one out of m_received; an unfinished tail waits for the next read.
    for (;;) {
        const QByteArray response = ExtractResponse(start, end, m_received);
        if (response.isEmpty())
            break;
        note("received", shownResponse(response));
    }
    return failure;
}

std::optional<Failure> TranscriptPortController::postOpen1()
{
    return m_port->postOpen1();
}

std::optional<Failure> TranscriptPortController::postOpen2()
{
    return m_port->postOpen2();
}

bool TranscriptPortController::isOpen() const
{
    return m_port->isOpen();
}

QString TranscriptPortController::devicePath() const
{
    return m_port->devicePath();
}

} // namespace bl4410
