#pragma once

#include <QFont>
#include <QString>

namespace bl4410 {

// The font a window was designed with, mapped to installed look-alikes: "MS Sans Serif" to
// Liberation Sans (or DejaVu Sans), "Consolas" to Liberation Mono (or DejaVu Sans Mono). Other
// families are taken as they are.
[[nodiscard]] QFont DesignFont(const QString& family, qreal points, bool bold);

} // namespace bl4410
