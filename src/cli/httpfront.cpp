#include "httpfront.h"

#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstring>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace bl4410 {

namespace {

// After its last answer a connection is shut for writing and what the client still sends is read
// and dropped for this long, so that closing does not reset the answer away before it is read.
constexpr int LingerMs = 2000;

QByteArray reasonOf(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 431:
        return "Request Header Fields Too Large";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Status";
    }
}

HttpAnswer plain(int status, const QByteArray& text)
{
    return HttpAnswer{status, "text/plain", text + '\n', {}};
}

// The head of a request: its line and the headers the connection needs.
struct Head {
    HttpRequest request;
    bool http10 = false;
    bool close = false;     // "Connection: close"
    bool keepAlive = false; // "Connection: keep-alive" (of HTTP/1.0)
    bool body = false;      // a body announced
    std::optional<HttpAnswer> refusal;
};

bool isToken(const QByteArray& text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        if (c <= ' ' || c >= 127 || std::strchr("()<>@,;:\\\"/[]?={}", c) != nullptr)
            return false;
    }
    return true;
}

Head parseHead(const QByteArray& text)
{
    Head head;
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    const QList<QByteArray> start = lines.value(0).split(' ');
    if (start.size() != 3 || !isToken(start.at(0)) || !start.at(1).startsWith('/')) {
        head.refusal = plain(400, "not an HTTP request");
        return head;
    }
    const QByteArray& version = start.at(2);
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        head.refusal = plain(version.startsWith("HTTP/") ? 505 : 400, "HTTP/1.1 or HTTP/1.0 only");
        return head;
    }
    head.http10 = version == "HTTP/1.0";
    head.request.method = start.at(0);
    const QByteArray& target = start.at(1);
    const qsizetype query = target.indexOf('?');
    head.request.path = query < 0 ? target : target.left(query);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines.at(i);
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !isToken(line.left(colon))) {
            head.refusal = plain(400, "a header line that is not one");
            return head;
        }
        const QByteArray name = line.left(colon).toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            bool ok = false;
            const qulonglong length = value.toULongLong(&ok);
            if (!ok) {
                head.refusal = plain(400, "a content length that is not a number");
                return head;
            }
            head.body = head.body || length > 0;
        } else if (name == "transfer-encoding") {
            head.body = true;
        } else if (name == "connection") {
            for (const QByteArray& option : value.split(',')) {
                const QByteArray word = option.trimmed().toLower();
                head.close = head.close || word == "close";
                head.keepAlive = head.keepAlive || word == "keep-alive";
            }
        }
    }
    return head;
}

QByteArray httpDate()
{
    return QLocale::c()
        .toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
        .toLatin1();
}

QByteArray responseBytes(const HttpAnswer& answer, const QByteArray& connection)
{
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reasonOf(answer.status) + "\r\n";
    bytes += "Date: " + httpDate() + "\r\n";
    if (!answer.contentType.isEmpty())
        bytes += "Content-Type: " + answer.contentType + "\r\n";
    bytes += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    for (const auto& [name, value] : answer.headers)
        bytes += name + ": " + value + "\r\n";
    if (!connection.isEmpty())
        bytes += "Connection: " + connection + "\r\n";
    return bytes + "\r\n" + answer.body;
}

} // namespace

// One client's connection: its request heads read within the limits, each answered in turn.
class HttpFront::Connection : public QObject {
public:
    // A connection `refused` is answered 503 at once and closed; it is not one of the open ones.
    Connection(HttpFront* front, QTcpSocket* socket, bool refused)
        : QObject(front)
        , m_front(front)
        , m_socket(socket)
        , m_counted(!refused)
    {
        if (m_counted) {
            ++m_front->m_open;
            ++m_front->m_accepted;
        }
        socket->setParent(this);
        // Qt holds no more of what the client sends than one head: the rest waits in the system.
        socket->setReadBufferSize(m_front->m_limits.maxHeadBytes + 1);
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &Connection::timedOut);
        connect(socket, &QTcpSocket::readyRead, this, &Connection::read);
        connect(socket, &QTcpSocket::bytesWritten, this, &Connection::written);
        connect(socket, &QTcpSocket::disconnected, this, &Connection::done);
        connect(socket, &QTcpSocket::errorOccurred, this, &Connection::done);
        m_timer.start(m_front->m_limits.idleMs);
        if (refused)
            answer(HttpAnswer{503, "text/plain", "too many connections\n", {{"Retry-After", "10"}}}, true, false);
        else
            read();
    }
    ~Connection() override
    {
        if (m_counted)
            --m_front->m_open;
    }

private:
    void read()
    {
        if (m_finishing) {
            m_socket->readAll(); // what comes after the last answer is dropped
            return;
        }
        const qsizetype limit = m_front->m_limits.maxHeadBytes;
        m_buffer += m_socket->read(limit + 4 - m_buffer.size());
        while (!m_finishing) {
            // Empty lines before a request line are passed over.
            while (m_buffer.startsWith("\r\n") || m_buffer.startsWith('\n'))
                m_buffer.remove(0, m_buffer.startsWith('\n') ? 1 : 2);
            qsizetype end = m_buffer.indexOf("\r\n\r\n");
            qsizetype after = end + 4;
            const qsizetype bare = m_buffer.indexOf("\n\n");
            if (bare >= 0 && (end < 0 || bare < end)) {
                end = bare;
                after = bare + 2;
            }
            if (end < 0) {
                if (m_buffer.size() > limit)
                    answer(plain(431, "request head too long"), true, false);
                return;
            }
            if (end > limit) {
                answer(plain(431, "request head too long"), true, false);
                return;
            }
            const Head head = parseHead(m_buffer.left(end));
            m_buffer.remove(0, after);
            if (head.refusal) {
                answer(*head.refusal, true, head.http10);
                return;
            }
            const bool close = head.body || head.close || (head.http10 && !head.keepAlive);
            answer(m_front->m_answer(head.request), close, head.http10);
            if (!m_finishing)
                m_buffer += m_socket->read(limit + 4 - m_buffer.size());
        }
    }

    void answer(const HttpAnswer& answer, bool close, bool http10)
    {
        const QByteArray connection = close ? QByteArray("close") : http10 ? QByteArray("keep-alive") : QByteArray();
        m_socket->write(responseBytes(answer, connection));
        m_timer.start(m_front->m_limits.idleMs);
        if (close) {
            m_finishing = true;
            m_buffer.clear();
            written();
        }
    }

    void written()
    {
        if (m_socket->bytesToWrite() > 0) {
            // An answer on its way is no idle connection.
            if (!m_lingering)
                m_timer.start(m_front->m_limits.idleMs);
            return;
        }
        if (!m_finishing || m_lingering)
            return;
        // All of the last answer is with the system: shut for writing, and drop what still comes.
        m_lingering = true;
        m_socket->flush();
#ifdef Q_OS_WIN
        ::shutdown(SOCKET(m_socket->socketDescriptor()), SD_SEND);
#else
        ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
#endif
        m_timer.start(LingerMs);
        m_socket->readAll();
    }

    void timedOut()
    {
        if (!m_finishing && !m_buffer.isEmpty() && m_socket->bytesToWrite() == 0) {
            // Part of a request and then nothing: said, and closed.
            answer(plain(408, "the request did not come in time"), true, false);
            return;
        }
        done();
    }

    void done()
    {
        if (m_ended)
            return;
        m_ended = true;
        m_timer.stop();
        m_socket->abort();
        deleteLater();
    }

    HttpFront* m_front;
    QTcpSocket* m_socket;
    QTimer m_timer;
    QByteArray m_buffer;
    bool m_counted;
    bool m_finishing = false;
    bool m_lingering = false;
    bool m_ended = false;
};

HttpFront::HttpFront(Answer answer, HttpLimits limits, QObject* parent)
    : QObject(parent)
    , m_answer(std::move(answer))
    , m_limits(limits)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &HttpFront::accept);
}

HttpFront::~HttpFront()
{
    // Each connection counts itself out of this front as it goes: they go while the front is whole,
    // not later among the base object's children.
    const QObjectList children = this->children();
    for (QObject* child : children) {
        if (child != m_server)
            delete child;
    }
}

std::optional<QString> HttpFront::listen(const QHostAddress& address, quint16 port)
{
    if (!m_server->listen(address, port))
        return m_server->errorString();
    return std::nullopt;
}

quint16 HttpFront::port() const
{
    return m_server->serverPort();
}

void HttpFront::accept()
{
    // Past the cap a connection is refused at once, in words, and gone within a moment whatever
    // the client does.
    while (QTcpSocket* socket = m_server->nextPendingConnection())
        new Connection(this, socket, m_open >= m_limits.maxConnections);
}

} // namespace bl4410
