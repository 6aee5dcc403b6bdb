#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QHttpServer;

namespace bl4410 {

// The live report over HTTP, read-only: GET of the page ("/") and of its figures
// ("/figures.json"); every other method is refused with 405, every other path is 404. Qt's HTTP
// server module does the protocol (a technology preview in Qt 6.4, so it stays behind this class).
class ReportServer : public QObject {
    Q_OBJECT
public:
    using Content = std::function<QByteArray()>;

    ReportServer(Content page, Content figures, QObject* parent = nullptr);
    ~ReportServer() override;

    // Listens on the address and port (0: any free port); why not, when it cannot.
    [[nodiscard]] std::optional<QString> listen(const QHostAddress& address, quint16 port);
    [[nodiscard]] quint16 port() const { return m_port; }

private:
    std::unique_ptr<QHttpServer> m_server;
    quint16 m_port = 0;
};

} // namespace bl4410
