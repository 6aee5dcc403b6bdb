#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace bl4410 {

// What a production record says of the file that went to a board.
struct FileFingerprint {
    QString path; // absolute
    qint64 size = 0;
    QByteArray sha256; // lower-case hexadecimal
};

// Reads the file at `path` again and fingerprints it, when it still holds exactly `lines` (the
// lines a run sends); nullopt when it cannot be read or has changed since, so a record never
// names a file other than the one sent.
[[nodiscard]] std::optional<FileFingerprint> fingerprintFile(const QString& path, const QList<QByteArray>& lines);

} // namespace bl4410
