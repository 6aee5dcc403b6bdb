#include "filefingerprint.h"

#include "programming/hexfile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace bl4410 {

std::optional<FileFingerprint> fingerprintFile(const QString& path, const QList<QByteArray>& lines)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A file the transfer took is at most about 10 MiB (see readHexFile); anything larger has changed.
    const QByteArray content = file.read(qint64(MaxHexFileLines + 1) * 1024 + 1);
    if (file.error() != QFileDevice::NoError || !file.atEnd() || splitLines(content) != lines)
        return std::nullopt;
    return FileFingerprint{QFileInfo(path).absoluteFilePath(), content.size(),
                           QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()};
}

} // namespace bl4410
