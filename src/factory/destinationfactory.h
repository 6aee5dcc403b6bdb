#pragma once

#include "production/recorddestination.h"

namespace bl4410 {

// The factory's destinations behind the production layer's interface, picked by the spec's kind.
// Each program's main hands this to its Outbox.
[[nodiscard]] std::unique_ptr<RecordDestination> makeFactoryDestination(const DestinationSpec& spec,
                                                                        const QString& station);

} // namespace bl4410
