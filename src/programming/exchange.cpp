#include "exchange.h"

#include "programming/errorlist.h"

#include <array>

namespace bl4410 {

ExchangeOutcome decideExchange(bool matched, bool stopped, bool timedOut, const QString& failureText,
                               const QString& refusedText)
{
    if (stopped)
        return {false, QString::fromLatin1(UserAbortText)};
    if (timedOut)
        return {false, failureText};
    if (matched)
        return {true, std::nullopt};
    // The board answered, but not with the expected code: the run ends, and the operator is told
    // what came, since nothing else on a production window shows it.
    return {false, refusedText, true};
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
