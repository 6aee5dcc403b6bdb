/*
 * Routes one port's calls to a local or a network controller, chosen at open from the mapped path,
 * and passes on `received` from both.
 */
#include "anyportcontroller.h"

namespace bl4410 {

AnyPortController::AnyPortController(const PortMap& map, QObject* parent)
    : PortController(parent)
    , m_map(map)
    , m_local(map)
    , m_network(map)
{
    connect(&m_local, &PortController::received, this, &PortController::received);
    connect(&m_network, &PortController::received, this, &PortController::received);
}

std::optional<Failure> AnyPortController::open(const QString& name, const QString& settings)
{
    // Must come before the choice: afterwards m_active may name the other controller, leaving the
    // old port open.
    close();
    const bool network = looksLikeNetworkUrl(m_map.devicePath(name).value_or(QString()));
    m_active = network ? static_cast<PortController*>(&m_network) : &m_local;
    return m_active->open(name, settings);
}

void AnyPortController::close()
{
    m_active->close();
}

} // namespace bl4410
