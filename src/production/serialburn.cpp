/*
 * Settles a number's fate from its state and, for a failed or taken one, one more fact.
 */
#include "serialburn.h"

namespace bl4410 {

NumberFate numberFate(const NumberStanding& number, bool reuseFailed)
{
    switch (number.state) {
    case SerialState::Programmed:
        return NumberFate::OnBoard;
    case SerialState::Failed:
        return reuseFailed && !number.boardMayHold ? NumberFate::Left : NumberFate::Burnt;
    case SerialState::Unknown:
        return NumberFate::Burnt;
    case SerialState::Taken:
        return number.takerGone ? NumberFate::Burnt : NumberFate::InFlight;
    }
    // Reached only by a state the switch does not name.
    return NumberFate::Burnt;
}

} // namespace bl4410
