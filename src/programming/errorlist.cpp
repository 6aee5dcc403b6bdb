/*
 * Builds the text of error entries and puts each new one in front of the list, followed by CR LF.
 */
#include "errorlist.h"

#include "core/textutil.h"

namespace bl4410 {

void ErrorList::prepend(const QString& entry)
{
    m_text = entry + QStringLiteral("\r\n") + m_text;
}

QString ErrorList::numberedEntry(int number, const QString& text)
{
    return PadNumber(number, 2) + text;
}

QString ErrorList::dataErrorEntry(int number, const QString& responseCode, const QString& responseDecode,
                                  const QString& sentFrame)
{
    QString head = PadNumber(number, 2) + QStringLiteral("  ") + responseCode + QStringLiteral("  ") + responseDecode;
    // A head of 40 characters gets 16 blanks; one of 56 or more gets a single blank, and its frame
    // starts further right.
    if (head.size() <= 55)
        head = head.leftJustified(56, QLatin1Char(' '));
    else
        head += QLatin1Char(' ');
    return head + sentFrame;
}

} // namespace bl4410
