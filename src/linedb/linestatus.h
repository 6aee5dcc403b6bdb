#pragma once

#include "linedb/lineconnection.h"

#include <QString>

namespace bl4410 {

struct LineStatus {
    QString text; // jobs and their numbers per station, records per station, each station's last contact
    std::optional<Failure> failure;
};

[[nodiscard]] LineStatus lineStatus(LineConnection& connection);

} // namespace bl4410
