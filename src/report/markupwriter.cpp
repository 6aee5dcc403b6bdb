/*
 * Builds the page in one growing string, with a list of the open elements beside it. A start tag
 * stays without its closing bracket until text, a child, a literal or the end arrives, so
 * attributes can still be appended to it. Each entry in the list remembers its name and whether
 * SVG rules hold, which is how the end of an element gets the right form. Taking the page leaves
 * the writer ready for the next one.
 */
#include "markupwriter.h"

#include <QtGlobal>

#include <algorithm>
#include <array>

namespace bl4410 {

namespace {

// A view, not a copy: it points into the literal behind the Markup, which lives as long as the
// program.
QLatin1StringView latin1(std::string_view text)
{
    return QLatin1StringView(text.data(), qsizetype(text.size()));
}

bool isVoidElement(std::string_view name)
{
    static constexpr std::array<std::string_view, 6> Void{"meta", "br", "hr", "img", "input", "link"};
    return std::find(Void.begin(), Void.end(), name) != Void.end();
}

} // namespace

QString htmlText(QStringView text)
{
    QString escaped;
    // Room for text that needs no escaping; each escape makes the string grow beyond it.
    escaped.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            escaped += QLatin1String("&amp;");
            break;
        case '<':
            escaped += QLatin1String("&lt;");
            break;
        case '>':
            escaped += QLatin1String("&gt;");
            break;
        case '"':
            escaped += QLatin1String("&quot;");
            break;
        case '\'':
            escaped += QLatin1String("&#39;");
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

void MarkupWriter::closeStartTag()
{
    if (m_startTagOpen) {
        m_out += QLatin1Char('>');
        m_startTagOpen = false;
    }
}

void MarkupWriter::start(Markup name)
{
    closeStartTag();
    // A child takes the flag from its parent, so everything below an svg element closes by SVG
    // rules at whatever depth.
    const bool svg = name.text() == "svg" || (!m_open.isEmpty() && m_open.constLast().svg);
    m_out += QLatin1Char('<') + latin1(name.text());
    m_open << Open{name.text(), svg};
    m_startTagOpen = true;
}

void MarkupWriter::attribute(Markup name, QAnyStringView value)
{
    Q_ASSERT(m_startTagOpen);
    m_out +=
        QLatin1Char(' ') + latin1(name.text()) + QLatin1String("=\"") + htmlText(value.toString()) + QLatin1Char('"');
}

void MarkupWriter::attribute(Markup name, qint64 value)
{
    attribute(name, QString::number(value));
}

void MarkupWriter::attribute(Markup name, double value, int decimals)
{
    // The fixed format keeps exponents out, and QString::number ignores the locale, so the decimal
    // sign is always a point: 12.34 with one decimal is written as 12.3.
    attribute(name, QString::number(value, 'f', decimals));
}

void MarkupWriter::text(QAnyStringView text)
{
    closeStartTag();
    m_out += htmlText(text.toString());
}

void MarkupWriter::end()
{
    Q_ASSERT(!m_open.isEmpty());
    const Open open = m_open.takeLast();
    // A start tag still open here means the element got neither text nor child, the one case where
    // the short forms apply.
    if (m_startTagOpen) {
        m_startTagOpen = false;
        if (open.svg) {
            m_out += QLatin1String("/>");
            return;
        }
        m_out += QLatin1Char('>');
        if (isVoidElement(open.name))
            return;
    }
    m_out += QLatin1String("</") + latin1(open.name) + QLatin1Char('>');
}

void MarkupWriter::element(Markup name, QAnyStringView text)
{
    start(name);
    // The parameter hides the method of the same name, hence the explicit this.
    this->text(text);
    end();
}

void MarkupWriter::literal(Markup markup)
{
    closeStartTag();
    m_out += latin1(markup.text());
}

QString MarkupWriter::take()
{
    Q_ASSERT(m_open.isEmpty());
    m_open.clear();
    m_startTagOpen = false;
    return std::exchange(m_out, QString());
}

} // namespace bl4410
