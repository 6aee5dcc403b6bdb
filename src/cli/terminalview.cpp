/*
 * Stands in for a user at the station: the file and the run-with-errors choice are fixed at
 * construction. Alerts are stored and passed on, progress is thinned by the throttle first, and
 * either sink may be unset.
 */
#include "terminalview.h"

#include "core/dialogresult.h"

#include <QFileInfo>

#include <algorithm>

namespace bl4410 {

TerminalView::TerminalView(DialogResult file, bool runWithErrors)
    : m_file(std::move(file))
    , m_runWithErrors(runWithErrors)
{
}

QString TerminalView::alertLine(const QString& title, const QString& text, const Failure& failure)
{
    QStringList parts{title};
    if (failure.code != 0 || !failure.description.isEmpty())
        parts << QStringLiteral("%1 (code %2)").arg(failure.description).arg(failure.code);
    // simplified() turns the remaining line breaks and runs of spaces into single spaces, which
    // keeps the alert on one line.
    if (!text.isEmpty())
        parts << QString(text).replace(QStringLiteral("\r\n"), QStringLiteral(" ")).simplified();
    return parts.join(QStringLiteral(": "));
}

bool TerminalView::alert(const QString& title, const QString& text, int /*mode*/, const Failure& failure)
{
    const QString line = alertLine(title, text, failure);
    m_alerts << line;
    if (alertSink)
        alertSink(line);
    return true;
}

void TerminalView::showTransferProgress(int linesDone, int lineCount, std::optional<double> /*secondsLeft*/)
{
    // due() is asked first, so the throttle follows the transfer even without a sink.
    if (m_progress.due(linesDone, lineCount) && progressSink)
        progressSink(linesDone, lineCount);
}

DialogResult TerminalView::chooseHexFile(const QString& /*startDirectory*/)
{
    return m_file;
}

DialogResult dialogResultFor(const QString& path)
{
    const QFileInfo info(path);
    return DialogResult::chosen(info.absoluteFilePath(), info.fileName());
}

} // namespace bl4410
