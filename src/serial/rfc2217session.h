#pragma once

#include "serial/serialsettings.h"

#include <QByteArray>
#include <QString>

#include <array>

struct telnet_t;
union telnet_event_t;

namespace bl4410 {

// The client side of a Telnet connection to a serial device server, with the COM-PORT option
// (RFC 2217) on top. Telnet itself (option negotiation, IAC escaping of 0xFF both ways,
// subnegotiation) is libtelnet's; this class only feeds it bytes and keeps what it hands back:
// board data for the station, and bytes for the network. It touches no socket, so a test can
// play the server.
//
// start() asks for the COM-PORT option; once the server agrees, the four line settings go out, and
// the session is Ready when all four are acknowledged with the values asked for, in any order (an
// answer with another value makes it Mismatched). Board data kept between two takes is bounded
// like the station's receive buffer. DTR/RTS are never asked for:
// servers on a pseudo-terminal never acknowledge them.
class Rfc2217Session {
public:
    // Mismatched: the server acknowledged other line settings than those asked for.
    enum class State { Idle, Negotiating, Ready, Refused, Mismatched, Broken };

    Rfc2217Session();
    ~Rfc2217Session();
    Rfc2217Session(const Rfc2217Session&) = delete;
    Rfc2217Session& operator=(const Rfc2217Session&) = delete;

    // Queues the option requests; the line settings follow when the server accepts COM-PORT.
    void start(const SerialSettings& settings);
    // Bytes from the network, in whatever pieces they came.
    void receive(const QByteArray& bytes);
    // Board data to send, escaped as Telnet requires.
    void send(const QByteArray& data);
    // What has to go out to the network since the last call.
    [[nodiscard]] QByteArray takeOutgoing();
    // Board data received since the last call, with Telnet's escaping and commands removed.
    [[nodiscard]] QByteArray takeData();
    [[nodiscard]] State state() const { return m_state; }
    // Why the session is Refused, Mismatched or Broken.
    [[nodiscard]] const QString& problem() const { return m_problem; }
    [[nodiscard]] bool hasData() const { return !m_data.isEmpty(); }
    // Drops data received so far (the station discards stale input after opening).
    void discardData() { m_data.clear(); }

    // The COM-PORT option's number and the client's commands; a server answers command c with
    // c + ServerOffset.
    static constexpr unsigned char ComPortOption = 44;
    static constexpr unsigned char SetBaudRate = 1;
    static constexpr unsigned char SetDataSize = 2;
    static constexpr unsigned char SetParity = 3;
    static constexpr unsigned char SetStopSize = 4;
    static constexpr unsigned char ServerOffset = 100;

private:
    static void onEvent(telnet_t* telnet, telnet_event_t* event, void* self);
    static void onObserved(telnet_t* telnet, telnet_event_t* event, void* self);
    void handle(const telnet_event_t& event);
    void sendLineSettings();
    void subnegotiation(const char* buffer, std::size_t size);
    // What the server set instead of what was asked for, in words; empty when it set that.
    [[nodiscard]] QString answeredOtherThanAsked(int command, const QByteArray& value) const;

    telnet_t* m_telnet = nullptr;
    // libtelnet's negotiation drops a refusal of an option we asked for without a word; a second
    // parser in proxy mode, fed the same bytes only to watch, reports every negotiation it sees.
    telnet_t* m_observer = nullptr;
    bool m_requested = false; // the line settings have gone out
    State m_state = State::Idle;
    QString m_problem;
    SerialSettings m_settings;
    QByteArray m_outgoing;
    QByteArray m_data;
    // Acknowledged: baud rate, data size, parity, stop size.
    std::array<bool, 4> m_acknowledged{};
};

} // namespace bl4410
