#include "serial/qtportcontroller.h"

namespace bl4410 {

QtPortController::QtPortController(PortMap map, QObject* parent)
    : PortController(parent), m_map(std::move(map)) {}
QtPortController::~QtPortController() = default;
std::optional<Failure> QtPortController::open(const QString&, const QString&) { return Failure{-1, QStringLiteral("not implemented")}; }
void QtPortController::close() {}
std::optional<Failure> QtPortController::write(const QByteArray&) { return Failure{-1, QStringLiteral("not implemented")}; }
std::optional<Failure> QtPortController::read(QByteArray&) { return Failure{-1, QStringLiteral("not implemented")}; }
std::optional<Failure> QtPortController::postOpen1() { return std::nullopt; }
std::optional<Failure> QtPortController::postOpen2() { return std::nullopt; }
bool QtPortController::isOpen() const { return false; }
QString QtPortController::devicePath() const { return {}; }
bool QtPortController::isPermissionFailure(const Failure&) { return false; }

} // namespace bl4410
