#pragma once

#include "programming/percentthrottle.h"
#include "serial/quietstationview.h"

#include <QStringList>

#include <functional>

namespace bl4410 {

// The station's front end on a terminal. It shows nothing by itself: it keeps the alerts a run
// reports and hands progress and alerts to the sinks, which the command line routes to the thread
// that owns the terminal.
class TerminalView final : public QuietStationView {
public:
    // `file`: the file named on the command line, as the file dialog would return it.
    TerminalView(DialogResult file, bool runWithErrors);

    std::function<void(int linesDone, int lineCount)> progressSink;
    std::function<void(const QString& message)> alertSink;

    [[nodiscard]] const QStringList& alerts() const { return m_alerts; }

    // One line: title, then the failure's code and description, then the text.
    [[nodiscard]] static QString alertLine(const QString& title, const QString& text, const Failure& failure);

    [[nodiscard]] bool runWithErrorsChecked() const override { return m_runWithErrors; }
    void showTransferProgress(int linesDone, int lineCount, std::optional<double> secondsLeft) override;
    bool alert(const QString& title, const QString& text, int mode, const Failure& failure = {}) override;
    [[nodiscard]] DialogResult chooseHexFile(const QString& startDirectory) override;

private:
    DialogResult m_file;
    bool m_runWithErrors;
    QStringList m_alerts;
    PercentThrottle m_progress;
};

// The dialog result for a path: its absolute path, directory and name.
[[nodiscard]] DialogResult dialogResultFor(const QString& path);

} // namespace bl4410
