/*
 * Negotiates Telnet with a serial server and has it set the far line's rate, data bits, parity and
 * stop bits, working on byte arrays only and leaving the socket to the caller. `start` queues the
 * option requests, the server's bytes enter through `receive`, and libtelnet turns them into
 * events for `handle`. Once the server accepts COM-PORT the four settings go out, and the state
 * becomes Ready only when each is answered with the value asked for. Replies and payload gather in
 * two separate buffers until `takeOutgoing` and `takeData` empty them.
 */
#include "rfc2217session.h"

#include "protocol/receivebuffer.h"

#include <libtelnet.h>

#include <algorithm>

namespace bl4410 {

namespace {

// Binary in both directions, so CR and every other byte pass untouched; suppress go-ahead as
// every serial server expects; COM-PORT is ours to offer, never the server's.
const telnet_telopt_t TelnetOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {Rfc2217Session::ComPortOption, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};

struct ParityCode {
    QSerialPort::Parity parity;
    unsigned char code;
};

// RFC 2217 numbers parity differently from Qt, so a cast would not do: QSerialPort::EvenParity is
// 2, which the server would read as odd. Data bits need no such table, since Qt's values are the
// bit counts themselves.
constexpr ParityCode ParityCodes[] = {
    {QSerialPort::NoParity, 1},   {QSerialPort::OddParity, 2},   {QSerialPort::EvenParity, 3},
    {QSerialPort::MarkParity, 4}, {QSerialPort::SpaceParity, 5},
};

struct StopCode {
    QSerialPort::StopBits stopBits;
    unsigned char code;
};

constexpr StopCode StopCodes[] = {
    {QSerialPort::OneStop, 1},
    {QSerialPort::TwoStop, 2},
    {QSerialPort::OneAndHalfStop, 3},
};

unsigned char parityCode(QSerialPort::Parity parity)
{
    for (const ParityCode& row : ParityCodes) {
        if (row.parity == parity)
            return row.code;
    }
    // A parity outside the table is requested as none; the server's answer is later checked
    // against this same code.
    return 1;
}

unsigned char stopCode(QSerialPort::StopBits stopBits)
{
    for (const StopCode& row : StopCodes) {
        if (row.stopBits == stopBits)
            return row.code;
    }
    return 1;
}

} // namespace

// Both contexts keep `this` as their callback argument, so the session must stay at one address
// for as long as they live.
Rfc2217Session::Rfc2217Session()
    : m_telnet(telnet_init(TelnetOptions, &Rfc2217Session::onEvent, 0, this))
    , m_observer(telnet_init(TelnetOptions, &Rfc2217Session::onObserved, TELNET_FLAG_PROXY, this))
{
}

Rfc2217Session::~Rfc2217Session()
{
    if (m_telnet != nullptr)
        telnet_free(m_telnet);
    if (m_observer != nullptr)
        telnet_free(m_observer);
}

// Only queues requests: nothing reaches the server until the caller sends what `takeOutgoing`
// returns. The state is reset first because the answers are judged against it. Suppress go-ahead
// is not requested here, merely agreed to if the server raises it.
void Rfc2217Session::start(const SerialSettings& settings)
{
    m_settings = settings;
    m_acknowledged.fill(false);
    m_requested = false;
    m_state = State::Negotiating;
    telnet_negotiate(m_telnet, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(m_telnet, TELNET_DO, TELNET_TELOPT_BINARY);
    telnet_negotiate(m_telnet, TELNET_WILL, ComPortOption);
}

void Rfc2217Session::receive(const QByteArray& bytes)
{
    if (m_state == State::Broken || bytes.isEmpty())
        return;
    // The same bytes are parsed twice. When a DONT answers our pending WILL, libtelnet settles the
    // option without raising an event, so m_telnet alone would leave the session negotiating for
    // ever. The proxy context does no negotiation of its own and reports the DONT to `onObserved`.
    telnet_recv(m_observer, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    telnet_recv(m_telnet, bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// libtelnet doubles each 0xFF byte so that it is not taken for a Telnet command. The state is not
// checked: data passed before Ready may reach a line whose settings are not confirmed yet.
void Rfc2217Session::send(const QByteArray& data)
{
    if (!data.isEmpty())
        telnet_send(m_telnet, data.constData(), static_cast<std::size_t>(data.size()));
}

QByteArray Rfc2217Session::takeOutgoing()
{
    return std::exchange(m_outgoing, QByteArray());
}

QByteArray Rfc2217Session::takeData()
{
    return std::exchange(m_data, QByteArray());
}

void Rfc2217Session::onEvent(telnet_t*, telnet_event_t* event, void* self)
{
    static_cast<Rfc2217Session*>(self)->handle(*event);
}

void Rfc2217Session::onObserved(telnet_t*, telnet_event_t* event, void* self)
{
    auto* session = static_cast<Rfc2217Session*>(self);
    const bool refusal = event->type == TELNET_EV_DONT;
    if (refusal && event->neg.telopt == ComPortOption && session->m_state == State::Negotiating) {
        session->m_state = State::Refused;
        session->m_problem = QStringLiteral("the server refused the COM-PORT option (RFC 2217)");
    }
}

void Rfc2217Session::handle(const telnet_event_t& event)
{
    switch (event.type) {
    case TELNET_EV_DATA:
        m_data.append(event.data.buffer, static_cast<qsizetype>(event.data.size));
        // Bounded like the station's own buffer: a server flooding data while the line is being set
        // (or while nobody reads) must not take the machine's memory.
        boundReceiveBuffer(m_data);
        break;
    case TELNET_EV_SEND:
        m_outgoing.append(event.data.buffer, static_cast<qsizetype>(event.data.size));
        break;
    case TELNET_EV_DO:
        // m_requested keeps a repeated DO from sending the settings twice.
        if (event.neg.telopt == ComPortOption && m_state == State::Negotiating && !m_requested)
            sendLineSettings();
        break;
    case TELNET_EV_SUBNEGOTIATION:
        if (event.sub.telopt == ComPortOption)
            subnegotiation(event.sub.buffer, event.sub.size);
        break;
    // Replaces whatever state was reached, Ready included, and makes `receive` ignore all further
    // input. Libtelnet's warnings take the default branch and change nothing.
    case TELNET_EV_ERROR:
        m_state = State::Broken;
        m_problem = QStringLiteral("the Telnet stream is broken (%1)").arg(QString::fromUtf8(event.error.msg));
        break;
    default:
        break;
    }
}

void Rfc2217Session::sendLineSettings()
{
    const auto baud = static_cast<quint32>(m_settings.baudRate);
    // The rate travels as four bytes, highest first: 9600 is 0x2580 and goes out as 00 00 25 80.
    // Lengths are passed explicitly below, so the zero bytes do not cut the value short.
    const char baudValue[] = {SetBaudRate, static_cast<char>(baud >> 24), static_cast<char>(baud >> 16),
                              static_cast<char>(baud >> 8), static_cast<char>(baud)};
    const char dataSize[] = {SetDataSize, static_cast<char>(m_settings.dataBits)};
    const char parity[] = {SetParity, static_cast<char>(parityCode(m_settings.parity))};
    const char stopSize[] = {SetStopSize, static_cast<char>(stopCode(m_settings.stopBits))};
    m_requested = true;
    telnet_subnegotiation(m_telnet, ComPortOption, baudValue, sizeof baudValue);
    telnet_subnegotiation(m_telnet, ComPortOption, dataSize, sizeof dataSize);
    telnet_subnegotiation(m_telnet, ComPortOption, parity, sizeof parity);
    telnet_subnegotiation(m_telnet, ComPortOption, stopSize, sizeof stopSize);
}

// Returns an empty string when the answer matches the request, otherwise the text for m_problem.
QString Rfc2217Session::answeredOtherThanAsked(int command, const QByteArray& value) const
{
    const auto byteValue = [&value]() -> int {
        // A value that is not exactly one byte long reads as -1, and the message then shows that
        // number.
        return value.size() == 1 ? static_cast<unsigned char>(value.at(0)) : -1;
    };
    switch (command) {
    case SetBaudRate: {
        // Wider than the four bytes received, so even FF FF FF FF becomes 4294967295 and -1 is
        // left to mean a wrong length.
        qint64 rate = -1;
        if (value.size() == 4) {
            rate = 0;
            for (const char c : value)
                rate = (rate << 8) | static_cast<unsigned char>(c);
        }
        if (rate == m_settings.baudRate)
            return {};
        return rate < 0
                   ? QStringLiteral("the server answered a malformed rate to the %1 asked for").arg(m_settings.baudRate)
                   : QStringLiteral("the server set the rate to %1, not the %2 asked for")
                         .arg(rate)
                         .arg(m_settings.baudRate);
    }
    case SetDataSize:
        if (byteValue() == static_cast<int>(m_settings.dataBits))
            return {};
        return QStringLiteral("the server set %1 data bits, not the %2 asked for")
            .arg(byteValue())
            .arg(static_cast<int>(m_settings.dataBits));
    case SetParity:
        if (byteValue() == parityCode(m_settings.parity))
            return {};
        return QStringLiteral("the server set parity code %1, not the %2 asked for")
            .arg(byteValue())
            .arg(parityCode(m_settings.parity));
    case SetStopSize:
        if (byteValue() == stopCode(m_settings.stopBits))
            return {};
        return QStringLiteral("the server set stop size code %1, not the %2 asked for")
            .arg(byteValue())
            .arg(stopCode(m_settings.stopBits));
    default:
        return {};
    }
}

void Rfc2217Session::subnegotiation(const char* buffer, std::size_t size)
{
    // Answers count only between the request and the first final state; after Ready or a mismatch,
    // later ones are ignored.
    if (size == 0 || m_state != State::Negotiating || !m_requested)
        return;
    // The server answers with the client's command number plus ServerOffset; subtracting it gives
    // back the command that was sent.
    const int command = static_cast<unsigned char>(buffer[0]) - ServerOffset;
    if (command < SetBaudRate || command > SetStopSize)
        return; // line state notifications and the like
    // The server answers with the setting it made: another than the one asked for is a far line
    // that would garble every frame.
    const QByteArray value(buffer + 1, static_cast<qsizetype>(size - 1));
    if (const QString mismatch = answeredOtherThanAsked(command, value); !mismatch.isEmpty()) {
        m_state = State::Mismatched;
        m_problem = mismatch;
        return;
    }
    // One slot per command, counted from SetBaudRate, so the answers may come in any order and a
    // repeated one cannot stand in for another still awaited.
    m_acknowledged[static_cast<std::size_t>(command - SetBaudRate)] = true;
    if (std::all_of(m_acknowledged.begin(), m_acknowledged.end(), [](bool acknowledged) { return acknowledged; }))
        m_state = State::Ready;
}

} // namespace bl4410
