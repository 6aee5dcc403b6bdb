#pragma once

#include "serial/portcontroller.h"
#include "serial/portmap.h"

namespace bl4410 {

// The port controller over QSerialPort (work in progress).
class QtPortController : public PortController {
    Q_OBJECT
public:
    explicit QtPortController(PortMap map, QObject* parent = nullptr);
    ~QtPortController() override;

    [[nodiscard]] std::optional<Failure> open(const QString& name, const QString& settings) override;
    void close() override;
    [[nodiscard]] std::optional<Failure> write(const QByteArray& data) override;
    [[nodiscard]] std::optional<Failure> read(QByteArray& data) override;
    [[nodiscard]] std::optional<Failure> postOpen1() override;
    [[nodiscard]] std::optional<Failure> postOpen2() override;
    [[nodiscard]] bool isOpen() const override;
    [[nodiscard]] QString devicePath() const override;

    [[nodiscard]] static bool isPermissionFailure(const Failure& failure);

private:
    PortMap m_map;
};

} // namespace bl4410
