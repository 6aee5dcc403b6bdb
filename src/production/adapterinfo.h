#pragma once

#include <QString>

#include <optional>

namespace bl4410 {

// What the system knows of the adapter behind a serial device.
struct AdapterInfo {
    QString description; // as the port list's tooltip shows it
    std::optional<quint16> vendorId;
    std::optional<quint16> productId;
    QString serialNumber;
};

// Looked up by the device's real path, so a link such as /dev/serial/by-id/... finds its adapter.
[[nodiscard]] AdapterInfo adapterInfo(const QString& devicePath);

} // namespace bl4410
