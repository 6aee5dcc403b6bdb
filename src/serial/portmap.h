#pragma once

#include <QMap>
#include <QString>

#include <optional>

namespace bl4410 {

// Maps "COM<n>" port names to device paths.
class PortMap {
public:
    explicit PortMap(QMap<int, QString> overrides = {});

    [[nodiscard]] std::optional<QString> devicePath(const QString& name) const;
    [[nodiscard]] static QString comName(int n);
    [[nodiscard]] QString description(const QString& devicePath) const;

private:
    QMap<int, QString> m_overrides;
};

} // namespace bl4410
