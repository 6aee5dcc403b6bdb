#pragma once

#include <QAnyStringView>
#include <QList>
#include <QString>

#include <string_view>

namespace bl4410 {

// Markup this program holds: a tag or attribute name, or a piece of the page written as it is (the
// doctype, the style sheet). Only a string literal makes one, so no text from a record or a file
// name can pass as markup.
class Markup {
public:
    template <std::size_t N>
    consteval Markup(const char (&literal)[N]) // NOLINT(google-explicit-constructor): literals only
        : m_text(literal, N - 1)
    {
    }

    [[nodiscard]] std::string_view text() const { return m_text; }

private:
    std::string_view m_text;
};

// Writes an HTML page with inline SVG, element by element, as QXmlStreamWriter writes XML: names
// are Markup, every text and attribute value is escaped on its way in, and elements are closed in
// the order they were opened. An empty element inside <svg> is closed with "/>", an HTML void
// element (meta) has no end tag, and every other element gets its end tag.
class MarkupWriter {
public:
    void start(Markup name);
    // Only while the element's start tag is open: before its first text or child.
    void attribute(Markup name, QAnyStringView value);
    void attribute(Markup name, qint64 value);
    void attribute(Markup name, double value, int decimals);
    void text(QAnyStringView text);
    void end();

    // An element holding nothing but `text`.
    void element(Markup name, QAnyStringView text);
    // Markup as it is: only the program's own literals reach it.
    void literal(Markup markup);

    // The page so far; the writer is empty afterwards. Every element opened must have ended.
    [[nodiscard]] QString take();

private:
    void closeStartTag();

    QString m_out;
    struct Open {
        std::string_view name;
        bool svg = false; // inside an <svg>, or the <svg> itself
    };
    QList<Open> m_open;
    bool m_startTagOpen = false;
};

// Text for HTML, for element content and attribute values alike: every text a record or a file
// name brings reaches the page through here.
[[nodiscard]] QString htmlText(QStringView text);

} // namespace bl4410
