#pragma once

#include "core/networkaddress.h"
#include "serial/portcontroller.h"
#include "serial/portmap.h"
#include "serial/rfc2217session.h"

#include <QTcpSocket>

#include <chrono>
#include <memory>

namespace bl4410 {

// The serial port of one operator station behind a serial device server: "tcp://HOST:PORT" carries
// the board's bytes as they are, "rfc2217://HOST:PORT" carries them over Telnet with the COM-PORT
// option, which also sets the far line to the settings an open asks for. The name given to open is
// such a URL, or a COM<n> the port map maps to one.
//
// Nagle is off, so every frame leaves at once, and keepalive is on. Every wait of an open is
// bounded: the connection within ConnectLimit, the server's acknowledgement of the four line
// settings within AcknowledgeLimit. A connection that breaks under an open port is a lost line,
// reported as QtPortController reports a vanished device: `received` fires once and the next
// read or write returns the failure.
//
// Failure codes: the value of QAbstractSocket::SocketError where the socket reported it, or one
// of the codes below.
class NetworkPortController : public PortController {
    Q_OBJECT
public:
    static constexpr int UnknownPortCode = 1001;
    static constexpr int ConnectTimeoutCode = 1101;
    static constexpr int ComPortRefusedCode = 1102;
    static constexpr int ComPortSilentCode = 1103;
    // The server acknowledged other line settings than those asked for.
    static constexpr int ComPortMismatchCode = 1104;
    static constexpr std::chrono::milliseconds ConnectLimit{3000};
    static constexpr std::chrono::milliseconds AcknowledgeLimit{2000};

    explicit NetworkPortController(PortMap map, QObject* parent = nullptr);
    ~NetworkPortController() override;

    [[nodiscard]] std::optional<Failure> open(const QString& name, const QString& settings) override;
    void close() override;
    [[nodiscard]] std::optional<Failure> write(const QByteArray& data) override;
    [[nodiscard]] std::optional<Failure> read(QByteArray& data) override;
    [[nodiscard]] std::optional<Failure> postOpen1() override;
    [[nodiscard]] std::optional<Failure> postOpen2() override;
    [[nodiscard]] bool isOpen() const override;
    // The URL of the open port.
    [[nodiscard]] QString devicePath() const override;

private:
    [[nodiscard]] std::optional<Failure> connectSocket();
    [[nodiscard]] std::optional<Failure> negotiateLine(const SerialSettings& settings);
    [[nodiscard]] Failure socketFailure(const QString& what, FailureKind kind) const;
    [[nodiscard]] std::optional<Failure> notUsable() const;
    [[nodiscard]] bool closedMeanwhile(quint64 generation) const { return generation != m_generation; }
    void onReadyRead();
    void onBroken();
    void sendOutgoing();

    PortMap m_map;
    QTcpSocket m_socket;
    NetworkAddress m_address;
    std::unique_ptr<Rfc2217Session> m_session; // rfc2217:// only
    bool m_open = false;
    // Counts opens and closes, so an open whose wait let a close run in between gives up.
    quint64 m_generation = 0;
    std::optional<Failure> m_lineFailure;
};

} // namespace bl4410
