#include "filefingerprint.h"

#include "core/regularfile.h"
#include "programming/hexfile.h"

#include <QCryptographicHash>
#include <QFileInfo>

namespace bl4410 {

std::optional<FileFingerprint> fingerprintFile(const QString& path, const QList<QByteArray>& lines)
{
    // A file the transfer took is at most about 10 MiB (see readHexFile); anything larger has changed.
    const RegularFileContent file = readRegularFile(path, qint64(MaxHexFileLines + 1) * 1024);
    if (file.failure || fileLines(file.content) != lines)
        return std::nullopt;
    const QByteArray& content = file.content;
    return FileFingerprint{QFileInfo(path).absoluteFilePath(), content.size(),
                           QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()};
}

} // namespace bl4410
