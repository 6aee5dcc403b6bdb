#pragma once

#include <QByteArray>

namespace bl4410 {

// A line that sends noise without a response must not grow the receive buffer without bound.
inline constexpr qsizetype ReceiveBufferLimit = 64 * 1024;
inline constexpr qsizetype ReceiveBufferKeep = 1024;

// True when the buffer holds a "!" ahead of a CR, that is, a response extraction can cut out.
[[nodiscard]] bool holdsCompleteResponse(const QByteArray& buffer);

// Past the limit keeps only the last 1 KiB, whatever the buffer holds: a flood of text, noise or
// responses alike, never grows it further. An answer still to come is in the tail.
void boundReceiveBuffer(QByteArray& buffer);

} // namespace bl4410
