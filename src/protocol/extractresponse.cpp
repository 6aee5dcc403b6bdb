/*
 * Takes one response at a time out of a receive buffer that the caller keeps and refills between
 * calls.
 */
#include "extractresponse.h"

namespace bl4410 {

QByteArray ExtractResponse(const QByteArray& startMarker, const QByteArray& endMarker, QByteArray& buffer)
{
    if (buffer.isEmpty() || startMarker.isEmpty() || endMarker.isEmpty())
        return {};

    qsizetype end = buffer.indexOf(endMarker);
    if (end < 0) {
        const qsizetype start = buffer.lastIndexOf(startMarker);
        // "xx!Ba" shrinks to "!Ba" and waits for its end marker; without a start marker the buffer
        // stays whole.
        if (start > 0)
            buffer.remove(0, start);
        return {};
    }
    for (;;) {
        // The start marker must lie wholly within the text up to and including the end marker's
        // first character.
        const qsizetype start = buffer.left(end + 1).lastIndexOf(startMarker);
        if (start >= 0) {
            const qsizetype payloadStart = start + startMarker.size();
            const qsizetype length = end - payloadStart;
            // Markers sharing a character can make length -1, which mid() would take as everything
            // up to the end.
            QByteArray payload = length > 0 ? buffer.mid(payloadStart, length) : QByteArray();
            buffer.remove(0, end + endMarker.size());
            // A rest such as "!B" is kept as the beginning of the next response.
            if (!buffer.isEmpty() && !buffer.contains(startMarker))
                buffer.clear();
            return payload;
        }
        buffer.remove(0, end + endMarker.size());
        end = buffer.indexOf(endMarker);
        if (end < 0 || buffer.isEmpty())
            return {};
    }
}

} // namespace bl4410
