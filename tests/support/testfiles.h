#pragma once

// Small file helpers the tests share: whole files written and read back, a file's SHA-256, and
// the records of a production log.
// Header-only, Qt Core only.

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTest>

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

// The records of a production log, one per line; a line that is not a JSON object fails the test.
[[nodiscard]] inline QList<QJsonObject> readRecords(const QString& path)
{
    QFile log(path);
    if (!log.open(QIODevice::ReadOnly))
        return {};
    QList<QJsonObject> records;
    const QByteArray content = log.readAll();
    if (!content.isEmpty() && !content.endsWith('\n'))
        QTest::qFail("the log ends inside a line", __FILE__, __LINE__);
    for (const QByteArray& line : content.split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            QTest::qFail(qPrintable(QStringLiteral("not a whole record: %1").arg(QString::fromUtf8(line))), __FILE__,
                         __LINE__);
            return {};
        }
        records << document.object();
    }
    return records;
}

} // namespace bl4410::testfiles
