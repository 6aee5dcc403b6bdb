#pragma once

#include "production/serialstore.h"

namespace bl4410 {

// Where a number of a job's range stands for the count of what is left of it.
enum class NumberFate {
    OnBoard,  // programmed: on a good board
    Burnt,    // never handed out again and on no good board
    Left,     // handed out again: a failed number the board never got, under `serial_failed = reuse`
    InFlight, // taken by a run that is still going on
};

// What a number is known to be, as the stores, the line database and the records say it.
struct NumberStanding {
    SerialState state = SerialState::Unknown;
    // A line carrying the number's bytes went out, so the board may hold it. Records and rows that
    // do not say are taken as holding it: a number is never counted as left on a guess.
    bool boardMayHold = true;
    // Taken and never settled by a program that is gone (a crash, a kill): a cut number.
    bool takerGone = false;
};

// The one rule of which numbers are burnt, under each `serial_failed` policy (`reuseFailed`):
// a failed number is burnt under `burn`, and under `reuse` only when the board may hold it; an
// unknown one (the line lost under the run) and a cut one are always burnt. Every store, status
// and report that counts burnt or left numbers asks this.
[[nodiscard]] NumberFate numberFate(const NumberStanding& number, bool reuseFailed);
[[nodiscard]] inline bool numberBurnt(const NumberStanding& number, bool reuseFailed)
{
    return numberFate(number, reuseFailed) == NumberFate::Burnt;
}

} // namespace bl4410
