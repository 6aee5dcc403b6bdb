#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace bl4410 {

// One line of a `key = value` text file (bl4410.conf, a production job) that holds something.
struct KeyValueLine {
    int number = 0;  // counted from 1, blank and comment lines included
    QByteArray text; // the line without its comment, trimmed
    bool hasEquals = false;
    // Before the first '=', trimmed; a line without '=' has its first word here, so a line that
    // lost its '=' can still be told apart by what it was meant to set.
    QByteArray key;
    QByteArray value;       // after the first '=', trimmed; empty without '='
    bool validUtf8 = false; // the whole line is UTF-8 text
    // Why the key or the value is refused for a control character (below 0x20, or 0x7F: a NUL, an
    // escape sequence, a tab), e.g. "the value holds the control character 0x1b"; empty when neither
    // holds one. Such a text would reach records, databases and terminals as it stands.
    QString controlProblem;
};

// The lines of `content` that are neither blank nor only a comment ('#' to the end of the line).
[[nodiscard]] QList<KeyValueLine> keyValueLines(const QByteArray& content);

} // namespace bl4410
