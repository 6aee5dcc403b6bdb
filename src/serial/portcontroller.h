#pragma once

#include "core/failure.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

namespace bl4410 {

// The serial port of one operator station. Every operation reports a failure as a value; no
// failure means it went through. `received` is the receive event: it fires when text has
// arrived and also when the line has failed underneath (far end gone), so that the next `read`
// reports the failure.
class PortController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~PortController() override = default;

    // `name` is "COM<n>" (mapped to a device) or a device path; `settings` is "rate,parity,data,stop"
    // such as "115200,n,8,1". A malformed settings text is a failure.
    [[nodiscard]] virtual std::optional<Failure> open(const QString& name, const QString& settings) = 0;
    // Harmless when the port is closed.
    virtual void close() = 0;
    // The bytes go out unchanged and in order.
    [[nodiscard]] virtual std::optional<Failure> write(const QByteArray& data) = 0;
    // Everything received since the previous read (possibly empty), or the line's failure.
    [[nodiscard]] virtual std::optional<Failure> read(QByteArray& data) = 0;
    // Right after open: ask the driver for low-latency delivery where the platform has it.
    [[nodiscard]] virtual std::optional<Failure> postOpen1() = 0;
    // Then: discard anything stale in both directions.
    [[nodiscard]] virtual std::optional<Failure> postOpen2() = 0;
    [[nodiscard]] virtual bool isOpen() const = 0;
    // The device path behind the open port (empty when closed).
    [[nodiscard]] virtual QString devicePath() const = 0;

Q_SIGNALS:
    void received();
};

} // namespace bl4410
