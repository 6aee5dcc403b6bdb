#pragma once

#include <QByteArray>

namespace bl4410 {

// Cuts one framed response out of `buffer`: the text between the last start marker ahead of
// the first end marker and that end marker. Text ahead of that start marker is dropped, an end
// marker with no start ahead of it is dropped with everything before it, a rest without a
// start marker is dropped after a response, and without any end marker only the tail from the
// last start marker is kept. Returns the payload, or empty when no response is complete.
// An empty start marker is refused: the buffer is left alone and nothing is returned.
[[nodiscard]] QByteArray ExtractResponse(const QByteArray& startMarker, const QByteArray& endMarker,
                                         QByteArray& buffer);

} // namespace bl4410
