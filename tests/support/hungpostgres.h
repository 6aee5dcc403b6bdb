#pragma once

// A hostile line database on 127.0.0.1: it speaks just enough of PostgreSQL's wire protocol to let
// libpq finish the start-up (no TLS, no password), then either never answers again (Silent) or
// answers the first statement part-way and stops in the middle of a message (MidAnswer). It
// counts what it was asked and the cancel requests it received, so a test can react to them.

#include <QByteArray>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bl4410::test {

class HungPostgres {
public:
    enum class Mode { Silent, MidAnswer };

    explicit HungPostgres(Mode mode)
        : m_mode(mode)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        const int yes = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 16) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ::close(m_listener);
            m_listener = -1;
            return;
        }
        m_port = ntohs(address.sin_port);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }
    HungPostgres(const HungPostgres&) = delete;
    HungPostgres& operator=(const HungPostgres&) = delete;
    ~HungPostgres()
    {
        m_stopping = true;
        if (m_acceptor.joinable())
            m_acceptor.join();
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            for (const int socket : m_sockets)
                ::shutdown(socket, SHUT_RDWR);
        }
        for (std::thread& peer : m_peers)
            peer.join();
        for (const int socket : m_sockets)
            ::close(socket);
        if (m_listener >= 0)
            ::close(m_listener);
    }

    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] int statements() const { return m_statements; }
    [[nodiscard]] int cancels() const { return m_cancels; }

private:
    void acceptLoop()
    {
        while (!m_stopping) {
            pollfd descriptor{m_listener, POLLIN, 0};
            if (::poll(&descriptor, 1, 50) <= 0)
                continue;
            const int socket = ::accept(m_listener, nullptr, nullptr);
            if (socket < 0)
                continue;
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_sockets.push_back(socket);
            m_peers.emplace_back([this, socket] { serve(socket); });
        }
    }

    // Reads exactly `size` bytes; false when the peer went or the server stops.
    bool readExactly(int socket, char* into, size_t size)
    {
        while (size > 0) {
            const ssize_t got = ::recv(socket, into, size, 0);
            if (got <= 0)
                return false;
            into += got;
            size -= size_t(got);
        }
        return true;
    }

    static void send(int socket, const QByteArray& bytes)
    {
        (void)::send(socket, bytes.constData(), bytes.size(), MSG_NOSIGNAL);
    }

    static QByteArray message(char type, const QByteArray& body)
    {
        QByteArray bytes(1, type);
        const quint32 length = htonl(quint32(body.size() + 4));
        bytes.append(reinterpret_cast<const char*>(&length), 4);
        return bytes + body;
    }

    static QByteArray int32(quint32 value)
    {
        const quint32 network = htonl(value);
        return QByteArray(reinterpret_cast<const char*>(&network), 4);
    }

    void serve(int socket)
    {
        // The start-up: TLS and GSS requests refused with 'N', a cancel request counted and closed.
        for (;;) {
            char header[8];
            if (!readExactly(socket, header, 8))
                return close(socket);
            quint32 length = 0;
            quint32 code = 0;
            std::memcpy(&length, header, 4);
            std::memcpy(&code, header + 4, 4);
            length = ntohl(length);
            code = ntohl(code);
            if (length < 8 || length > 10000)
                return close(socket);
            QByteArray rest(int(length - 8), '\0');
            if (!readExactly(socket, rest.data(), size_t(rest.size())))
                return close(socket);
            if (code == 80877103 || code == 80877104) { // SSLRequest, GSSENCRequest
                send(socket, "N");
                continue;
            }
            if (code == 80877102) { // CancelRequest
                ++m_cancels;
                return close(socket);
            }
            break; // the start-up message
        }
        send(socket, message('R', int32(0)) +
                         message('S', QByteArray("server_version\0"
                                                 "15.0\0",
                                                 20)) +
                         message('K', int32(4410) + int32(1)) + message('Z', "I"));
        // From here on a statement is counted and, by the mode, answered part-way or not at all.
        bool answered = false;
        for (;;) {
            char bytes[4096];
            const ssize_t got = ::recv(socket, bytes, sizeof bytes, 0);
            if (got <= 0)
                return close(socket);
            ++m_statements; // whatever came: the client asked something
            if (m_mode == Mode::MidAnswer && !answered) {
                answered = true;
                // ParseComplete, BindComplete, then a row description whose length promises more.
                send(socket,
                     message('1', {}) + message('2', {}) + QByteArray("T") + int32(64) + QByteArray("\0\1ab", 4));
            }
        }
    }

    void close(int socket)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        ::shutdown(socket, SHUT_RDWR);
    }

    Mode m_mode;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_statements{0};
    std::atomic<int> m_cancels{0};
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<int> m_sockets;
    std::vector<std::thread> m_peers;
};

} // namespace bl4410::test
