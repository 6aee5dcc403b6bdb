#pragma once

#include "serial/networkportcontroller.h"
#include "serial/portcontroller.h"
#include "serial/portmap.h"
#include "serial/qtportcontroller.h"

namespace bl4410 {

// The port of every station: at each open, a name that is (or maps to) a network URL goes to the
// network controller, any other to the QSerialPort one; every later call goes to the one opened.
class AnyPortController : public PortController {
    Q_OBJECT
public:
    explicit AnyPortController(const PortMap& map, QObject* parent = nullptr);

    [[nodiscard]] std::optional<Failure> open(const QString& name, const QString& settings) override;
    void close() override;
    [[nodiscard]] std::optional<Failure> write(const QByteArray& data) override { return m_active->write(data); }
    [[nodiscard]] std::optional<Failure> read(QByteArray& data) override { return m_active->read(data); }
    [[nodiscard]] std::optional<Failure> postOpen1() override { return m_active->postOpen1(); }
    [[nodiscard]] std::optional<Failure> postOpen2() override { return m_active->postOpen2(); }
    [[nodiscard]] bool isOpen() const override { return m_active->isOpen(); }
    [[nodiscard]] QString devicePath() const override { return m_active->devicePath(); }

private:
    PortMap m_map;
    QtPortController m_local;
    NetworkPortController m_network;
    PortController* m_active = &m_local;
};

} // namespace bl4410
