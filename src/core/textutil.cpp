/*
 * Formats numbers to a fixed width and picks fields out of separated text. GetField() trims the
 * text as given, but for a space or empty separator it counts and picks fields in a folded copy,
 * where a run of spaces is one separator. Two other separators in a row enclose an empty field.
 */
#include "textutil.h"

#include <QStringList>

#include <cmath>

namespace bl4410 {

QString PadNumber(double value, int width)
{
    if (width < 1)
        return {};
    const QString digits = QString::number(std::fabs(value), 'f', 0);
    // The zeros guarantee enough characters to cut from: at width 3, 7 becomes "0007" and then
    // "007", while -5 becomes "-05" because the sign takes one place.
    const QString padded = QString(width, QLatin1Char('0')) + digits;
    if (value >= 0)
        return padded.right(width);
    return QLatin1Char('-') + padded.right(width - 1);
}

namespace {

QString trimSeparator(const QString& text, const QString& separator)
{
    if (text.isEmpty() || separator.isEmpty())
        return text;
    qsizetype begin = 0;
    // mid() at the end of the text is empty and so differs from the separator, which stops the
    // loop even when the text is nothing but separators.
    while (text.mid(begin, separator.size()) == separator)
        begin += separator.size();
    QString rest = text.mid(begin);
    if (rest.size() < 2)
        return rest;
    while (rest.size() >= separator.size() && rest.endsWith(separator))
        rest.chop(separator.size());
    return rest;
}

// Leading spaces dropped, every later run of spaces folded to one (a trailing run leaves one).
QString foldSpaces(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool seenNonSpace = false;
    bool lastWasSpace = false;
    for (const QChar c : text) {
        if (c == QLatin1Char(' ')) {
            if (seenNonSpace && !lastWasSpace)
                out += c;
            lastWasSpace = true;
        } else {
            out += c;
            seenNonSpace = true;
            lastWasSpace = false;
        }
    }
    return out;
}

} // namespace

QString GetField(const QString& text, int fieldNumber, const QString& separator)
{
    if (fieldNumber == -1)
        return trimSeparator(text, separator);

    QString sep = separator;
    QString working = text;
    if (sep.isEmpty() || sep == QLatin1String(" ")) {
        sep = QStringLiteral(" ");
        working = foldSpaces(text);
    }
    if (fieldNumber > GetFieldLimit)
        return {};

    if (fieldNumber >= 1) {
        if (!working.contains(sep))
            return fieldNumber == 1 ? working : QString();
        const QStringList fields = working.split(sep);
        return fieldNumber <= fields.size() ? fields.at(fieldNumber - 1) : QString();
    }

    if (working.isEmpty())
        return QStringLiteral("0");
    if (!working.contains(sep))
        return QStringLiteral("1");
    // "a b " holds two separators, so three pieces, but the empty piece after the last one is not
    // counted: the answer is 2.
    qsizetype count = working.count(sep) + 1;
    if (working.endsWith(sep))
        --count;
    return QString::number(count);
}

} // namespace bl4410
