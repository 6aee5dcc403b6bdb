/*
 * Cuts a device's bytes into lines that may span several chunks or several calls to read(). The
 * unfinished line is carried over in m_pending, or only as m_overlong once it has passed the
 * bound, and finish() hands it on after the last read().
 */
#include "linereader.h"

namespace bl4410 {

void LineReader::read(QIODevice& device, const Take& take)
{
    constexpr qint64 ChunkBytes = 1 << 16;
    QByteArray chunk;
    while (true) {
        chunk = device.read(ChunkBytes);
        // An empty chunk means nothing more can be had now; the carried state stays as it is for
        // the next call.
        if (chunk.isEmpty())
            return;
        m_bytesRead += chunk.size();
        qsizetype from = 0;
        while (from < chunk.size()) {
            const qsizetype end = chunk.indexOf('\n', from);
            const qsizetype stop = end < 0 ? chunk.size() : end;
            // A whole line inside the chunk is handed on without a copy.
            if (end >= 0 && m_pending.isEmpty() && !m_overlong && stop - from <= m_maxLineBytes) {
                take(m_number++, QByteArrayView(chunk.constData() + from, stop - from), false);
                from = end + 1;
                continue;
            }
            if (!m_overlong) {
                m_pending.append(chunk.constData() + from, stop - from);
                // With a bound of 10, a line of 10 bytes is kept and one of 11 is dropped; its
                // remaining bytes are then skipped up to the '\n'.
                if (m_pending.size() > m_maxLineBytes) {
                    m_overlong = true;
                    m_pending = QByteArray();
                }
            }
            if (end < 0)
                break;
            // The view points into m_pending, which is cleared next, so the callback must copy
            // what it wants to keep.
            take(m_number++, m_overlong ? QByteArrayView() : QByteArrayView(m_pending), m_overlong);
            m_pending.clear();
            m_overlong = false;
            from = end + 1;
        }
    }
}

void LineReader::finish(const Take& take)
{
    if (m_pending.isEmpty() && !m_overlong)
        return;
    take(m_number++, m_overlong ? QByteArrayView() : QByteArrayView(m_pending), m_overlong);
    m_pending.clear();
    m_overlong = false;
}

} // namespace bl4410
