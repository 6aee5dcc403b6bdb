/*
 * Tells whether a complete response has arrived and cuts an overgrown buffer to its tail.
 */
#include "receivebuffer.h"

#include "protocol/frames.h"

namespace bl4410 {

bool holdsCompleteResponse(const QByteArray& buffer)
{
    // A CR left over ahead of the "!" does not count.
    const qsizetype start = buffer.indexOf(ResponseStart);
    return start >= 0 && buffer.indexOf(LineEnd, start) > start;
}

void boundReceiveBuffer(QByteArray& buffer)
{
    if (buffer.size() > ReceiveBufferLimit)
        buffer = buffer.right(ReceiveBufferKeep);
}

} // namespace bl4410
