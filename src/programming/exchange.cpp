#include "exchange.h"

#include "programming/errorlist.h"

namespace bl4410 {

ExchangeOutcome decideExchange(bool matched, bool stopped, bool timedOut, const QString& failureText,
                               const QString& refusedText)
{
    if (stopped)
        return {false, QString::fromLatin1(UserAbortText), false, true};
    if (timedOut)
        return {false, failureText};
    if (matched)
        return {true, std::nullopt};
    // The board answered, but not with the expected code: the run ends, and the operator is told
    // what came, since nothing else on a production window shows it.
    return {false, refusedText, true};
}

} // namespace bl4410
