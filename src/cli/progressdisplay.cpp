/*
 * Keeps the line counts of each port and shows them either as redrawn bars or as plain lines. In
 * bar mode the cursor rests on the line below the last bar between calls, and moveAboveBars counts
 * on that, so other output must go through message(). Nothing here locks; calls must come from one
 * thread at a time.
 */
#include "progressdisplay.h"

#include <QtGlobal>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace bl4410 {

namespace {

constexpr int BarWidth = 30;
const QString ClearLine = QStringLiteral("\r\x1b[2K");
const QString ClearBelow = QStringLiteral("\x1b[J");

} // namespace

// The lists are sized from m_labels because labels has been moved from by then; m_labels must stay
// declared before them.
ProgressDisplay::ProgressDisplay(QStringList labels, bool terminal, QTextStream& out)
    : m_labels(std::move(labels))
    , m_done(m_labels.size(), 0)
    , m_count(m_labels.size(), 0)
    , m_tenthShown(m_labels.size(), 0)
    , m_terminal(terminal)
    , m_out(out)
{
    for (const QString& label : m_labels)
        m_labelWidth = std::max(m_labelWidth, static_cast<int>(label.size()));
    if (m_terminal)
        drawBars();
}

bool ProgressDisplay::isTerminal(int fd)
{
#ifdef Q_OS_UNIX
    return ::isatty(fd) == 1 && qgetenv("TERM") != "dumb";
#else
    Q_UNUSED(fd);
    return false;
#endif
}

QString ProgressDisplay::bar(int index) const
{
    const int done = m_done.at(index);
    const int count = m_count.at(index);
    // Multiplying before the integer division keeps the fraction: 50 of 120 lines gives 1500 / 120
    // = 12 marks and 41%. A count of 0 means nothing is known yet and must not be divided by.
    const int filled = count > 0 ? done * BarWidth / count : 0;
    const QString percent = count > 0 ? QStringLiteral("%1%").arg(done * 100 / count, 3) : QStringLiteral("  -");
    return QStringLiteral("%1 [%2%3] %4 %5/%6 lines")
        .arg(m_labels.at(index), -m_labelWidth)
        .arg(QString(filled, QLatin1Char('#')), QString(BarWidth - filled, QLatin1Char('.')), percent)
        .arg(done)
        .arg(count);
}

void ProgressDisplay::drawBars()
{
    for (int i = 0; i < m_labels.size(); ++i)
        m_out << ClearLine << bar(i) << '\n';
    m_out.flush();
    m_drawn = true;
}

void ProgressDisplay::moveAboveBars()
{
    // Terminals take a move up by 0 as 1, so an empty list must send nothing.
    if (m_drawn && !m_labels.isEmpty())
        m_out << QStringLiteral("\x1b[%1A").arg(m_labels.size());
}

void ProgressDisplay::update(int index, int linesDone, int lineCount)
{
    if (index < 0 || index >= m_labels.size())
        return;
    m_done[index] = linesDone;
    m_count[index] = lineCount;
    if (m_terminal) {
        moveAboveBars();
        drawBars();
        return;
    }
    // 57 of 120 lines is tenth 4 and prints 40%, once; an empty transfer counts as complete.
    const int tenth = lineCount > 0 ? linesDone * 10 / lineCount : 10;
    if (tenth <= m_tenthShown.at(index))
        return;
    m_tenthShown[index] = tenth;
    m_out << QStringLiteral("%1: %2% (%3/%4 lines)\n")
                 .arg(m_labels.at(index))
                 .arg(tenth * 10)
                 .arg(linesDone)
                 .arg(lineCount);
    m_out.flush();
}

void ProgressDisplay::message(const QString& line)
{
    if (m_terminal) {
        moveAboveBars();
        // The line takes the place of the top bar, the old bars are erased, and drawBars puts them
        // back below it.
        m_out << ClearLine << ClearBelow << line << '\n';
        drawBars();
        return;
    }
    m_out << line << '\n';
    m_out.flush();
}

} // namespace bl4410
