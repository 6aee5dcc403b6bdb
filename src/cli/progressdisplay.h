#pragma once

#include <QList>
#include <QStringList>
#include <QTextStream>

namespace bl4410 {

// Transfer progress of every port of a run. On a terminal one bar per port, redrawn in place;
// otherwise a plain line per port at each tenth, which a log can keep.
class ProgressDisplay {
public:
    ProgressDisplay(QStringList labels, bool terminal, QTextStream& out);

    void update(int index, int linesDone, int lineCount);
    // A line that must not be drawn over (an alert): printed above the bars.
    void message(const QString& line);

    // Whether the stream behind `fd` is a terminal that understands cursor movement.
    [[nodiscard]] static bool isTerminal(int fd);

private:
    [[nodiscard]] QString bar(int index) const;
    void drawBars();
    void moveAboveBars();

    QStringList m_labels;
    QList<int> m_done;
    QList<int> m_count;
    QList<int> m_tenthShown;
    bool m_terminal;
    bool m_drawn = false;
    QTextStream& m_out;
    int m_labelWidth = 0;
};

} // namespace bl4410
