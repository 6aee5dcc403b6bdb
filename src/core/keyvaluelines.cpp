/*
 * Splits the text of a `key = value` file into entries in a single pass, with no state kept
 * between calls. A faulty line is not dropped: a missing '=', bad UTF-8 or a control character is
 * noted in its entry, and the caller decides what to do about it.
 */
#include "keyvaluelines.h"

#include <QStringDecoder>

#include <utility>

namespace bl4410 {

namespace {

bool isValidUtf8(const QByteArray& text)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(text); // decoding happens on the conversion
    return !decoder.hasError();
}

// The first byte below 0x20 or 0x7F in the text, or -1.
int firstControlByte(const QByteArray& text)
{
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would count as control
        // characters without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return byte;
    }
    return -1;
}

QString controlProblem(const QByteArray& key, const QByteArray& value)
{
    for (const auto& [part, text] : {std::pair{"key", &key}, std::pair{"value", &value}}) {
        if (const int control = firstControlByte(*text); control >= 0)
            return QStringLiteral("the %1 holds the control character 0x%2")
                .arg(QLatin1String(part))
                .arg(control, 2, 16, QLatin1Char('0'));
    }
    return {};
}

} // namespace

QList<KeyValueLine> keyValueLines(const QByteArray& content)
{
    QList<KeyValueLine> lines;
    int number = 0;
    for (QByteArray line : content.split('\n')) {
        ++number;
        const qsizetype hash = line.indexOf('#');
        // The comment is cut before '=' is looked for, so a value cannot contain '#': "a = b#c"
        // gives the value "b".
        if (hash >= 0)
            line.truncate(hash);
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        KeyValueLine entry;
        entry.number = number;
        const qsizetype eq = line.indexOf('=');
        entry.hasEquals = eq >= 0;
        // simplified() turns tabs and runs of spaces into single spaces, so the split finds the
        // first word whatever follows it.
        entry.key = eq >= 0 ? line.left(eq).trimmed() : line.simplified().split(' ').constFirst();
        if (eq >= 0)
            entry.value = line.mid(eq + 1).trimmed();
        entry.validUtf8 = isValidUtf8(line);
        // Trimming has already removed the '\r' of a CRLF ending, so only control characters
        // further inside are reported.
        entry.controlProblem = controlProblem(entry.key, entry.value);
        entry.text = std::move(line);
        lines << std::move(entry);
    }
    return lines;
}

} // namespace bl4410
