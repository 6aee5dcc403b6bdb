#include "exchange.h"

#include "programming/errorlist.h"

#include <array>

namespace bl4410 {

ExchangeOutcome decideExchange(bool matched, bool stopped, bool timedOut, const QString& failureText)
{
    if (stopped)
        return {false, QString::fromLatin1(UserAbortText)};
    if (timedOut)
        return {false, failureText};
    // An answer other than the expected one within the limit ends the run without an entry.
    return {matched, std::nullopt};
}

LineCount classifyLineAnswer(const QByteArray& payload)
{
    struct Row {
        BootCode code;
        LineCount count;
    };
    static constexpr std::array<Row, 5> Counted{{
        {BootCode::Ba, LineCount::Blocks},
        {BootCode::Bx, LineCount::HighRomPointers},
        {BootCode::Bh, LineCount::HighRomBlocks},
        {BootCode::Bi, LineCount::Comments},
        {BootCode::Bc, LineCount::EofRecords},
    }};
    for (const Row& row : Counted) {
        if (payload == responseCodeRow(row.code).payload)
            return row.count;
    }
    return LineCount::DataError;
}

} // namespace bl4410
