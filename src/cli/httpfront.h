#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class QTcpServer;
class QTcpSocket;

namespace bl4410 {

// What an HTTP server of a few read-only pages lets one client hold.
struct HttpLimits {
    // From a connection's start, or its last answer, to a whole request head: past it, it is closed.
    // Trickling bytes do not extend it; an answer still being written does.
    int idleMs = 10000;
    // Connections open at once; one more is answered 503 and closed at once.
    int maxConnections = 64;
    // The request line and its headers together; a longer head is answered 431 and closed.
    qsizetype maxHeadBytes = 16 * 1024;
};

struct HttpRequest {
    QByteArray method;
    QByteArray path; // the target without its query
};

struct HttpAnswer {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers; // more headers: ("Allow", "GET")
};

// HTTP/1.1 over TCP, as much as pages need and no more: a request head read with the limits above,
// answered by `answer`; keep-alive for HTTP/1.1 unless the client says "Connection: close",
// HTTP/1.0 closed after its answer. A request body is never read: a request announcing one is
// answered as soon as its head is in, and its connection closed after the answer (a method no
// route takes is refused with 405 before a byte of its body comes).
class HttpFront : public QObject {
    Q_OBJECT
public:
    using Answer = std::function<HttpAnswer(const HttpRequest& request)>;

    explicit HttpFront(Answer answer, HttpLimits limits = {}, QObject* parent = nullptr);
    ~HttpFront() override;

    // Listens on the address and port (0: any free port); why not, when it cannot.
    [[nodiscard]] std::optional<QString> listen(const QHostAddress& address, quint16 port);
    [[nodiscard]] quint16 port() const;
    [[nodiscard]] int openConnections() const { return m_open; }
    // Connections taken in since it started, the refused ones not counted.
    [[nodiscard]] qint64 acceptedConnections() const { return m_accepted; }

private:
    class Connection;
    void accept();

    Answer m_answer;
    HttpLimits m_limits;
    QTcpServer* m_server;
    int m_open = 0;
    qint64 m_accepted = 0;
};

} // namespace bl4410
