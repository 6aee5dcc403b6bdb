#pragma once

#include "protocol/responsecodes.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace bl4410 {

// How an entry or erase exchange ended.
struct ExchangeOutcome {
    bool success = false;
    std::optional<QString> replaceErrorList; // the whole list becomes this text
    bool refused = false;                    // another answer came in time: one beep
    bool stopped = false;
};

// `matched`: the last response is exactly the expected code. `refusedText`: the list's text when
// another answer came in time, naming that answer (only the erase ends on any answer).
[[nodiscard]] ExchangeOutcome decideExchange(bool matched, bool stopped, bool timedOut, const QString& failureText,
                                             const QString& refusedText);

} // namespace bl4410
