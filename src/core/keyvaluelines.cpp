#include "keyvaluelines.h"

#include <QStringDecoder>

namespace bl4410 {

namespace {

bool isValidUtf8(const QByteArray& text)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(text); // decoding happens on the conversion
    return !decoder.hasError();
}

} // namespace

QList<KeyValueLine> keyValueLines(const QByteArray& content)
{
    QList<KeyValueLine> lines;
    int number = 0;
    for (QByteArray line : content.split('\n')) {
        ++number;
        const qsizetype hash = line.indexOf('#');
        if (hash >= 0)
            line.truncate(hash);
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        KeyValueLine entry;
        entry.number = number;
        const qsizetype eq = line.indexOf('=');
        entry.hasEquals = eq >= 0;
        entry.key = eq >= 0 ? line.left(eq).trimmed() : line.simplified().split(' ').constFirst();
        if (eq >= 0)
            entry.value = line.mid(eq + 1).trimmed();
        entry.validUtf8 = isValidUtf8(line);
        entry.text = std::move(line);
        lines << std::move(entry);
    }
    return lines;
}

} // namespace bl4410
