#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>

#include <functional>

namespace bl4410 {

// Reads the lines of a growing text file in pieces: memory stays flat in the file's size. A line
// longer than the bound is not held; it is handed on as overlong (its text empty). Lines are
// numbered from 1. The reader keeps a line without its end for the next read, so a log that is
// still being written is read again later from where it stopped.
class LineReader {
public:
    // number, the line without its end (empty for an overlong one), whether it was overlong
    using Take = std::function<void(qint64 number, QByteArrayView line, bool overlong)>;

    explicit LineReader(qsizetype maxLineBytes = 16 << 20)
        : m_maxLineBytes(maxLineBytes)
    {
    }

    // Every ended line the device holds now.
    void read(QIODevice& device, const Take& take);
    // The last line without its end, taken as a line: the file is read to its end.
    void finish(const Take& take);

    // Bytes read so far, including the line kept for later.
    [[nodiscard]] qint64 bytesRead() const { return m_bytesRead; }

private:
    qsizetype m_maxLineBytes;
    QByteArray m_pending; // the start of a line not yet ended
    bool m_overlong = false;
    qint64 m_number = 1;
    qint64 m_bytesRead = 0;
};

} // namespace bl4410
