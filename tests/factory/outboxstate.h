#pragma once

#include "production/outbox.h"

namespace bl4410 {

// The one destination's state of an outbox that watches one log for one destination.
[[nodiscard]] inline OutboxState onlyState(const Outbox& outbox)
{
    const QList<OutboxState> states = outbox.states();
    return states.size() == 1 ? states.first() : OutboxState{};
}

} // namespace bl4410
