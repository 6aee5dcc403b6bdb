#pragma once

// Small file helpers the tests share: whole files written and read back, and a file's SHA-256.
// Header-only, Qt Core only.

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QString>

namespace bl4410::testfiles {

[[nodiscard]] inline bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The whole file, or "<unreadable>" so a comparison names the failure.
[[nodiscard]] inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Lower-case hexadecimal, as the production records give it; empty when unreadable.
[[nodiscard]] inline QString sha256Of(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly)
               ? QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex())
               : QString();
}

} // namespace bl4410::testfiles
