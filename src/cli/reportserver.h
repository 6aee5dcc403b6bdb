#pragma once

#include "cli/httpfront.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace bl4410 {

// The live report over HTTP, read-only: GET of the page ("/") and of its figures
// ("/figures.json"); every other method is refused with 405, every other path is 404. The HTTP
// itself, with its limits on what a client may hold, is the small front below (Qt's HTTP server
// of Qt 6.4 has neither an idle limit nor a cap on connections or request size).
class ReportServer : public QObject {
    Q_OBJECT
public:
    using Content = std::function<QByteArray()>;

    ReportServer(Content page, Content figures, HttpLimits limits = {}, QObject* parent = nullptr);
    ~ReportServer() override;

    // Listens on the address and port (0: any free port); why not, when it cannot.
    [[nodiscard]] std::optional<QString> listen(const QHostAddress& address, quint16 port);
    [[nodiscard]] quint16 port() const { return m_port; }
    [[nodiscard]] int openConnections() const { return m_front->openConnections(); }
    [[nodiscard]] qint64 acceptedConnections() const { return m_front->acceptedConnections(); }

private:
    std::unique_ptr<HttpFront> m_front;
    quint16 m_port = 0;
};

} // namespace bl4410
