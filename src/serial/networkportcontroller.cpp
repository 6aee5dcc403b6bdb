/*
 * Carries a serial port over a TCP socket, either as raw bytes or through an Rfc2217Session that
 * sits between the socket and the callers. An open resolves the name, connects, negotiates the
 * line if the scheme asks for it, and only then sets m_open. The waits let events run, so socket
 * signals feed the session meanwhile and a close may come in between; m_generation tells an open
 * that this happened. A connection that breaks later leaves its failure in m_lineFailure, which
 * the calls return until the next close.
 */
#include "networkportcontroller.h"

#include "core/wait.h"

namespace bl4410 {

namespace {

struct SocketReason {
    QAbstractSocket::SocketError error;
    const char* reason;
};

// The connect failures an operator can act on, in words; any other keeps the socket's own text.
constexpr SocketReason ConnectReasons[] = {
    {QAbstractSocket::ConnectionRefusedError, "the connection was refused (no server on that port)"},
    {QAbstractSocket::HostNotFoundError, "the host name does not resolve"},
    {QAbstractSocket::NetworkError, "the network is unreachable"},
};

} // namespace

NetworkPortController::NetworkPortController(PortMap map, QObject* parent)
    : PortController(parent)
    , m_map(std::move(map))
{
    connect(&m_socket, &QTcpSocket::readyRead, this, &NetworkPortController::onReadyRead);
    connect(&m_socket, &QTcpSocket::disconnected, this, &NetworkPortController::onBroken);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, &NetworkPortController::onBroken);
}

NetworkPortController::~NetworkPortController()
{
    // Done while every member still exists: m_session and m_lineFailure are destroyed before
    // m_socket, whose signals lead to handlers that use them.
    close();
}

std::optional<Failure> NetworkPortController::open(const QString& name, const QString& settingsText)
{
    close();
    // Taken after the close above, which counts up itself; a later difference means another close
    // or open ran.
    const quint64 generation = m_generation;
    const NetworkAddressParse parsed = parseNetworkAddress(m_map.devicePath(name).value_or(QString()));
    if (!parsed.address) {
        return Failure{UnknownPortCode, QStringLiteral("%1 is not a known port (%2)").arg(name, parsed.problem),
                       FailureKind::UnknownPort};
    }
    SerialSettings settings;
    if (std::optional<Failure> failure = SerialSettings::parse(settingsText, settings))
        return failure;
    // Set before connecting, because the failure texts below name the host and port from it.
    m_address = *parsed.address;

    std::optional<Failure> failure = connectSocket();
    if (!failure && m_address.scheme == NetworkScheme::Rfc2217)
        failure = negotiateLine(settings);
    if (!failure && closedMeanwhile(generation))
        failure = Failure{QAbstractSocket::UnknownSocketError,
                          QStringLiteral("%1: closed while it was being opened").arg(m_address.hostPort()),
                          FailureKind::NotOpen};
    if (failure) {
        // After a close during the wait, the socket may already serve a newer open, which closing
        // here would tear down.
        if (!closedMeanwhile(generation))
            close();
        return failure;
    }
    // Set last: until now onReadyRead has fed the session without emitting `received`, and
    // onBroken has left failures to this method.
    m_open = true;
    return std::nullopt;
}

std::optional<Failure> NetworkPortController::connectSocket()
{
    const quint64 generation = m_generation;
    m_socket.connectToHost(m_address.host, m_address.port);
    // An attempt ends connected or, after an error, back in the unconnected state. A close ends
    // the wait too.
    const auto settled = [&] {
        const QAbstractSocket::SocketState state = m_socket.state();
        return closedMeanwhile(generation) || state == QAbstractSocket::ConnectedState ||
               state == QAbstractSocket::UnconnectedState;
    };
    bool timedOut = false;
    if (!settled())
        timedOut = waitPasses(Clock::now() + ConnectLimit, [&](bool passed) { return passed || settled(); });
    if (closedMeanwhile(generation))
        return std::nullopt; // open() reports it
    if (m_socket.state() == QAbstractSocket::ConnectedState) {
        // Every frame is one write; without this the second of two quick writes waits for an ACK.
        m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Lets the system probe an idle connection, so a peer that vanished without a word ends in
        // a socket error.
        m_socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
        return std::nullopt;
    }
    // UnknownSocketError is also what a socket holds when it has reported nothing; a timeout with
    // a specific error goes on to the table.
    if (timedOut && m_socket.error() == QAbstractSocket::UnknownSocketError) {
        return Failure{ConnectTimeoutCode,
                       QStringLiteral("%1: no answer to the connection within %2 s")
                           .arg(m_address.hostPort())
                           .arg(ConnectLimit.count() / 1000),
                       FailureKind::NoDevice};
    }
    for (const SocketReason& row : ConnectReasons) {
        if (row.error == m_socket.error())
            return Failure{m_socket.error(),
                           QStringLiteral("%1: %2").arg(m_address.hostPort(), QLatin1String(row.reason)),
                           FailureKind::NoDevice};
    }
    return socketFailure(QStringLiteral("cannot connect"), FailureKind::NoDevice);
}

std::optional<Failure> NetworkPortController::negotiateLine(const SerialSettings& settings)
{
    const quint64 generation = m_generation;
    // The session must exist before the wait, since onReadyRead hands it the server's replies and
    // they move its state.
    m_session = std::make_unique<Rfc2217Session>();
    m_session->start(settings);
    sendOutgoing();
    const auto settled = [&] {
        return closedMeanwhile(generation) || m_session->state() != Rfc2217Session::State::Negotiating ||
               m_socket.state() != QAbstractSocket::ConnectedState;
    };
    // The result is not needed: the session's and the socket's states below tell how the wait
    // ended.
    if (!settled())
        waitPasses(Clock::now() + AcknowledgeLimit, [&](bool passed) { return passed || settled(); });
    if (closedMeanwhile(generation))
        return std::nullopt;
    const QString plainUrl = QStringLiteral("tcp://%1").arg(m_address.hostPort());
    switch (m_session->state()) {
    case Rfc2217Session::State::Ready:
        return std::nullopt;
    case Rfc2217Session::State::Refused:
        return Failure{ComPortRefusedCode,
                       QStringLiteral("%1: %2; if the server passes raw bytes, use %3")
                           .arg(m_address.hostPort(), m_session->problem(), plainUrl),
                       FailureKind::SettingsRefused};
    case Rfc2217Session::State::Broken:
        return Failure{ComPortRefusedCode, QStringLiteral("%1: %2").arg(m_address.hostPort(), m_session->problem()),
                       FailureKind::SettingsRefused};
    case Rfc2217Session::State::Mismatched:
        return Failure{ComPortMismatchCode, QStringLiteral("%1: %2").arg(m_address.hostPort(), m_session->problem()),
                       FailureKind::SettingsRefused};
    // Still unsettled here means a dropped connection or a server that stayed silent, told apart
    // below.
    case Rfc2217Session::State::Idle:
    case Rfc2217Session::State::Negotiating:
        break;
    }
    // Asked before silence is reported, as a drop also ends the wait with the session still
    // negotiating.
    if (m_socket.state() != QAbstractSocket::ConnectedState)
        return socketFailure(QStringLiteral("the server closed the connection while the line was being set"),
                             FailureKind::LineLost);
    return Failure{ComPortSilentCode,
                   QStringLiteral("%1: the server did not acknowledge the line settings (COM-PORT option, RFC 2217) "
                                  "within %2 s; if the server passes raw bytes, use %3")
                       .arg(m_address.hostPort())
                       .arg(AcknowledgeLimit.count() / 1000)
                       .arg(plainUrl),
                   FailureKind::SettingsRefused};
}

Failure NetworkPortController::socketFailure(const QString& what, FailureKind kind) const
{
    return Failure{m_socket.error(),
                   QStringLiteral("%1: %2 (%3)").arg(m_address.hostPort(), what, m_socket.errorString()), kind};
}

void NetworkPortController::close()
{
    // The count and flags change before the abort, which can emit `disconnected` at once; onBroken
    // then finds m_open false and reports no lost line.
    ++m_generation;
    m_open = false;
    m_lineFailure.reset();
    m_session.reset();
    if (m_socket.state() != QAbstractSocket::UnconnectedState)
        m_socket.abort();
}

std::optional<Failure> NetworkPortController::notUsable() const
{
    // Comes first because m_open stays true after a loss, and the caller should get the reason for
    // it.
    if (m_lineFailure)
        return m_lineFailure;
    if (!m_open)
        return Failure{QAbstractSocket::UnknownSocketError, QStringLiteral("The port is not open"),
                       FailureKind::NotOpen};
    return std::nullopt;
}

std::optional<Failure> NetworkPortController::write(const QByteArray& data)
{
    if (std::optional<Failure> failure = notUsable())
        return failure;
    QByteArray bytes = data;
    if (m_session) {
        m_session->send(data);
        // The session's output may differ in length from `data`, so the check below counts these
        // bytes.
        bytes = m_session->takeOutgoing();
    }
    if (m_socket.write(bytes) != bytes.size())
        return socketFailure(QStringLiteral("writing"), FailureKind::WriteFailed);
    // Out now rather than on the next pass of the event loop.
    m_socket.flush();
    // Writing out can reveal a broken connection, and onBroken then sets the failure during the
    // flush; this returns it with the same call.
    return notUsable();
}

std::optional<Failure> NetworkPortController::read(QByteArray& data)
{
    if (std::optional<Failure> failure = notUsable())
        return failure;
    // Replaces what `data` held. With a session the socket was already emptied in onReadyRead, so
    // the decoded bytes come from there.
    data = m_session ? m_session->takeData() : m_socket.readAll();
    return std::nullopt;
}

std::optional<Failure> NetworkPortController::postOpen1()
{
    return notUsable();
}

std::optional<Failure> NetworkPortController::postOpen2()
{
    if (std::optional<Failure> failure = notUsable())
        return failure;
    if (m_session) {
        // Input from before this point is dropped, but with a session it must still pass through
        // it: protocol replies among the bytes count, and only the board's data is discarded.
        m_session->receive(m_socket.readAll());
        sendOutgoing();
        m_session->discardData();
    } else {
        m_socket.readAll();
    }
    return std::nullopt;
}

bool NetworkPortController::isOpen() const
{
    return m_open && !m_lineFailure;
}

QString NetworkPortController::devicePath() const
{
    return isOpen() ? m_address.url() : QString();
}

void NetworkPortController::onReadyRead()
{
    // This branch also runs during an open, and that is how the negotiation advances.
    if (m_session) {
        m_session->receive(m_socket.readAll());
        sendOutgoing();
        // The protocol can fail while the socket stays connected, so no socket signal would report
        // it.
        if (m_session->state() == Rfc2217Session::State::Broken) {
            onBroken();
            return;
        }
        // A read may hold nothing but protocol bytes, which give a receiver nothing to fetch.
        if (m_open && !m_lineFailure && m_session->hasData())
            Q_EMIT received();
        return;
    }
    if (m_open && !m_lineFailure)
        Q_EMIT received();
}

void NetworkPortController::onBroken()
{
    // While opening, open() looks at the socket itself.
    if (!m_open || m_lineFailure)
        return;
    const QString reason = m_session && m_session->state() == Rfc2217Session::State::Broken ? m_session->problem()
                                                                                            : m_socket.errorString();
    // Setting this also makes the report single: an error is often followed by `disconnected`, and
    // the second call returns at the check above.
    m_lineFailure = Failure{m_socket.error(),
                            QStringLiteral("The connection to %1 was lost (%2)").arg(m_address.hostPort(), reason),
                            FailureKind::LineLost};
    // Queued: this runs inside the socket's own notification, and the receive handler may show a
    // modal alert or destroy this controller.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A close before this runs clears the failure, and then there is nothing left to
            // report.
            if (m_lineFailure)
                Q_EMIT received();
        },
        Qt::QueuedConnection);
}

void NetworkPortController::sendOutgoing()
{
    if (!m_session)
        return;
    // Taken before the state is checked, so output for a socket that is not connected is dropped
    // and cannot go out later.
    const QByteArray bytes = m_session->takeOutgoing();
    if (bytes.isEmpty() || m_socket.state() != QAbstractSocket::ConnectedState)
        return;
    m_socket.write(bytes);
    m_socket.flush();
}

} // namespace bl4410
