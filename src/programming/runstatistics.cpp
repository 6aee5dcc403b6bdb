#include "runstatistics.h"

namespace bl4410 {

QString RunStatistics::programTimeText() const
{
    if (!programtime)
        return QStringLiteral("---");
    return QString::number(*programtime, 'f', 3);
}

} // namespace bl4410
