#pragma once

#include "production/recorddestination.h"

namespace bl4410 {

// The factory's destinations behind the production layer's interface, picked by the kind of
// destination a bl4410.conf or job line names.
// Each program's main hands this to its Outbox.
[[nodiscard]] std::unique_ptr<RecordDestination> makeFactoryDestination(const DestinationSpec& spec,
                                                                        const QString& station);

} // namespace bl4410
