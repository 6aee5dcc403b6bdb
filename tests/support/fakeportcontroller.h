#pragma once

// An in-memory PortController for unit tests of the code above the port: it records what the code
// did to the port and lets the test play the board and the system. Header-only.
//
//     bl4410::FakePortController port;
//     port.setExistingNames({"COM1", "COM3"});
//     ... code under test opens COM3 and writes a frame ...
//     QCOMPARE(port.writes(), QList<QByteArray>{"$E\r"});
//     port.deliver("!Be\r");               // raises received at once
//     port.loseLine();                     // the far end vanished: received, then read fails
//
// Failure codes follow QtPortController: QSerialPort's error numbers, UnknownPortCode and
// MalformedSettingsCode.

#include "serial/portcontroller.h"
#include "serial/portmap.h"
#include "serial/qtportcontroller.h"
#include "serial/serialsettings.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSerialPort>
#include <QSet>
#include <QString>
#include <QStringList>

#include <utility>

namespace bl4410 {

class FakePortController : public PortController {
public:
    using PortController::PortController;

    // Names that open. By default every name opens.
    void setExistingNames(const QStringList& names)
    {
        m_existing = QSet<QString>(names.cbegin(), names.cend());
        m_everyNameExists = false;
    }
    // Names that exist but are held by someone else (another window or program).
    void setBusyNames(const QStringList& names) { m_busy = QSet<QString>(names.cbegin(), names.cend()); }

    void failNextOpen(Failure failure) { m_nextOpenFailure = std::move(failure); }
    void failNextPostOpen1(Failure failure) { m_nextPostOpen1Failure = std::move(failure); }
    void failNextPostOpen2(Failure failure) { m_nextPostOpen2Failure = std::move(failure); }
    void failNextWrite(Failure failure) { m_nextWriteFailure = std::move(failure); }
    void failNextRead(Failure failure) { m_nextReadFailure = std::move(failure); }

    // Text from the board: kept for the next read, and the receive event raised at once.
    void deliver(const QByteArray& text)
    {
        m_pending += text;
        Q_EMIT received();
    }
    // The far end vanished: reads and writes fail until close, and the receive event is raised.
    void loseLine(Failure failure = lostLineFailure())
    {
        m_lineFailure = std::move(failure);
        Q_EMIT received();
    }
    [[nodiscard]] static Failure lostLineFailure()
    {
        return Failure{QSerialPort::ReadError, QStringLiteral("The connection to /dev/fake was lost"),
                       FailureKind::LineLost};
    }

    [[nodiscard]] const QList<QPair<QString, QString>>& opens() const { return m_opens; }
    [[nodiscard]] int closeCount() const { return m_closeCount; }
    [[nodiscard]] int postOpen1Count() const { return m_postOpen1Count; }
    [[nodiscard]] int postOpen2Count() const { return m_postOpen2Count; }
    [[nodiscard]] int readCount() const { return m_readCount; }
    [[nodiscard]] const QList<QByteArray>& writes() const { return m_writes; }
    [[nodiscard]] QByteArray written() const { return m_writes.join(); }
    [[nodiscard]] QString openName() const { return m_openName; }
    void clearRecords()
    {
        m_opens.clear();
        m_writes.clear();
        m_closeCount = m_postOpen1Count = m_postOpen2Count = m_readCount = 0;
    }

    [[nodiscard]] std::optional<Failure> open(const QString& name, const QString& settings) override
    {
        m_opens.append({name, settings});
        forget();
        if (auto failure = std::exchange(m_nextOpenFailure, std::nullopt))
            return failure;
        if (!name.startsWith(QLatin1Char('/')) && !PortMap::portNumber(name))
            return Failure{QtPortController::UnknownPortCode, QStringLiteral("%1 is not a known port").arg(name),
                           FailureKind::UnknownPort};
        SerialSettings parsed;
        if (auto failure = SerialSettings::parse(settings, parsed))
            return failure;
        if (!m_everyNameExists && !m_existing.contains(name))
            return Failure{QSerialPort::DeviceNotFoundError, QStringLiteral("No such file or directory (%1)").arg(name),
                           FailureKind::NoDevice};
        if (m_busy.contains(name))
            return Failure{QSerialPort::PermissionError,
                           QStringLiteral("Permission error while locking the device (%1)").arg(name),
                           FailureKind::Busy};
        m_openName = name;
        return std::nullopt;
    }
    void close() override
    {
        ++m_closeCount;
        forget();
    }
    [[nodiscard]] std::optional<Failure> write(const QByteArray& data) override
    {
        if (auto failure = usable())
            return failure;
        if (auto failure = std::exchange(m_nextWriteFailure, std::nullopt))
            return failure;
        m_writes.append(data);
        return std::nullopt;
    }
    [[nodiscard]] std::optional<Failure> read(QByteArray& data) override
    {
        ++m_readCount;
        if (auto failure = usable())
            return failure;
        if (auto failure = std::exchange(m_nextReadFailure, std::nullopt))
            return failure;
        data = std::exchange(m_pending, QByteArray());
        return std::nullopt;
    }
    [[nodiscard]] std::optional<Failure> postOpen1() override
    {
        ++m_postOpen1Count;
        if (auto failure = usable())
            return failure;
        return std::exchange(m_nextPostOpen1Failure, std::nullopt);
    }
    [[nodiscard]] std::optional<Failure> postOpen2() override
    {
        ++m_postOpen2Count;
        if (auto failure = usable())
            return failure;
        return std::exchange(m_nextPostOpen2Failure, std::nullopt);
    }
    [[nodiscard]] bool isOpen() const override { return !m_openName.isEmpty() && !m_lineFailure; }
    [[nodiscard]] QString devicePath() const override
    {
        return isOpen() ? PortMap().devicePath(m_openName).value_or(m_openName) : QString();
    }

private:
    void forget()
    {
        m_openName.clear();
        m_lineFailure.reset();
        m_pending.clear();
    }
    [[nodiscard]] std::optional<Failure> usable() const
    {
        if (m_lineFailure)
            return m_lineFailure;
        if (m_openName.isEmpty())
            return Failure{QSerialPort::NotOpenError, QStringLiteral("The port is not open"), FailureKind::NotOpen};
        return std::nullopt;
    }

    bool m_everyNameExists = true;
    QSet<QString> m_existing;
    QSet<QString> m_busy;
    std::optional<Failure> m_nextOpenFailure;
    std::optional<Failure> m_nextPostOpen1Failure;
    std::optional<Failure> m_nextPostOpen2Failure;
    std::optional<Failure> m_nextWriteFailure;
    std::optional<Failure> m_nextReadFailure;
    std::optional<Failure> m_lineFailure;
    QList<QPair<QString, QString>> m_opens;
    QList<QByteArray> m_writes;
    QByteArray m_pending;
    QString m_openName;
    int m_closeCount = 0;
    int m_postOpen1Count = 0;
    int m_postOpen2Count = 0;
    int m_readCount = 0;
};

} // namespace bl4410
