#include "serial/portmap.h"

namespace bl4410 {

PortMap::PortMap(QMap<int, QString> overrides) : m_overrides(std::move(overrides)) {}

std::optional<QString> PortMap::devicePath(const QString&) const { return std::nullopt; }

QString PortMap::comName(int n) { return QStringLiteral("COM%1").arg(n); }

QString PortMap::description(const QString&) const { return {}; }

} // namespace bl4410
