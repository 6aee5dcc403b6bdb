#pragma once

// An AMQP 1.0 endpoint of the tests' own on Qpid Proton C++ (the library the CFX destination uses,
// so no broker has to be installed and started): it takes the CFX destination's envelopes on
// loopback. Link with qpid-proton-cpp. Header-only.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QString>
#include <QThread>

#include <proton/connection.hpp>
#include <proton/container.hpp>
#include <proton/delivery.hpp>
#include <proton/listen_handler.hpp>
#include <proton/listener.hpp>
#include <proton/message.hpp>
#include <proton/message_id.hpp>
#include <proton/messaging_handler.hpp>
#include <proton/receiver_options.hpp>

#include <atomic>
#include <memory>
#include <thread>

namespace bl4410 {

// A CFX endpoint: listens on 127.0.0.1, accepts every link to it and every message, and keeps
// them. start() again after stop() listens on the same port.
class CfxReceiver : public proton::messaging_handler {
public:
    struct Message {
        QString id;
        QString subject;
        QString contentType;
        QByteArray body;
        bool dataSection = false;
    };

    ~CfxReceiver() override { stop(); }

    bool start()
    {
        m_listening = false;
        m_failed = false;
        m_container = std::make_unique<proton::container>(*this);
        m_thread = std::thread([this] {
            try {
                m_container->run();
            } catch (...) {
                m_failed = true;
            }
        });
        QDeadlineTimer deadline(10000);
        while (!m_listening && !m_failed && !deadline.hasExpired())
            QThread::msleep(10);
        return m_listening;
    }
    void stop()
    {
        if (!m_container)
            return;
        m_container->stop();
        m_thread.join();
        m_container.reset();
    }
    [[nodiscard]] int port() const { return m_port; }
    // Messages taken so far, kept or not.
    [[nodiscard]] qint64 count() const { return m_count; }
    // Counts the messages without keeping them (a benchmark's hundreds of thousands).
    void countOnly() { m_keep = false; }
    // The messages a sender may have under way before the receiver grants more.
    void setCreditWindow(int window) { m_creditWindow = window; }
    QList<Message> messages()
    {
        QMutexLocker guard(&m_mutex);
        return m_messages;
    }
    QList<QJsonObject> envelopes(const QString& name = {})
    {
        QList<QJsonObject> objects;
        for (const Message& message : messages()) {
            const QJsonObject object = QJsonDocument::fromJson(message.body).object();
            if (name.isEmpty() || object.value(QStringLiteral("MessageName")).toString() == name)
                objects << object;
        }
        return objects;
    }

    void on_container_start(proton::container& container) override
    {
        m_listener = container.listen(QStringLiteral("127.0.0.1:%1").arg(m_port).toStdString(), m_listen);
    }
    void on_receiver_open(proton::receiver& receiver) override
    {
        receiver.open(proton::receiver_options().auto_accept(true).credit_window(m_creditWindow));
    }
    void on_message(proton::delivery&, proton::message& message) override
    {
        ++m_count;
        if (!m_keep)
            return;
        Message kept;
        kept.id = QString::fromStdString(proton::to_string(message.id()));
        kept.subject = QString::fromStdString(message.subject());
        kept.contentType = QString::fromStdString(message.content_type());
        kept.dataSection = message.body().type() == proton::BINARY && message.inferred();
        if (message.body().type() == proton::BINARY) {
            const auto bytes = proton::get<proton::binary>(message.body());
            kept.body = QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
        }
        QMutexLocker guard(&m_mutex);
        m_messages << kept;
    }

private:
    struct Listen : proton::listen_handler {
        explicit Listen(CfxReceiver* receiver)
            : owner(receiver)
        {
        }
        CfxReceiver* owner;
        void on_open(proton::listener& listener) override
        {
            owner->m_port = listener.port();
            owner->m_listening = true;
        }
        void on_error(proton::listener&, const std::string&) override { owner->m_failed = true; }
    };

    Listen m_listen{this};
    std::unique_ptr<proton::container> m_container;
    proton::listener m_listener;
    std::thread m_thread;
    std::atomic<int> m_port{0};
    std::atomic<bool> m_listening{false};
    std::atomic<bool> m_failed{false};
    std::atomic<qint64> m_count{0};
    std::atomic<bool> m_keep{true};
    int m_creditWindow = 10;
    QMutex m_mutex;
    QList<Message> m_messages;
};

} // namespace bl4410
