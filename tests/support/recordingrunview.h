#pragma once

// A RunView that records what a programming run showed and answers its questions as the test
// says. Header-only. RecordingRunViewOf<StationView> is the base of the station's recording view.

#include "core/dialogresult.h"
#include "programming/runview.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace bl4410 {

struct RecordedAlert {
    QString title;
    QString text;
    int mode = 0;
    Failure failure;
};

template <class View> class RecordingRunViewOf : public View {
public:
    bool runWithErrorsChecked() const override { return runWithErrors; }
    void showStatistics(const RunStatistics& s) override { statistics = s; }
    void showErrorList(const QString& text) override { errorList = text; }
    void showFileName(const QString& path) override { fileName = path; }
    void showTransferProgress(int done, int count, std::optional<double> left) override
    {
        linesDone = done;
        lineCount = count;
        secondsLeft = left;
        if (afterProgress)
            afterProgress();
    }
    void setProgrammingEnabled(bool enabled) override { enabledHistory.append(enabled); }
    void showRunEnd(RunEnd end, qsizetype) override { runEnds.append(end); }
    void showRunNote(const QString& note) override { runNotes.append(note); }
    void showNotProgrammed(const QString& fileName) override { notProgrammed.append(fileName); }
    void beep() override { ++beeps; }
    bool alert(const QString& title, const QString& text, int mode, const Failure& failure) override
    {
        alerts.append({title, text, mode, failure});
        return alertAnswer;
    }
    DialogResult chooseHexFile(const QString& startDirectory) override
    {
        dialogStarts.append(startDirectory);
        return chooser ? chooser(startDirectory) : DialogResult();
    }
    // The file dialog chooses `path` from now on.
    void choose(const QString& path);
    // The error list's entries, newest first.
    [[nodiscard]] QStringList errorLines() const { return errorList.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts); }
    [[nodiscard]] QStringList alertTitles() const
    {
        QStringList titles;
        for (const RecordedAlert& a : alerts)
            titles << a.title;
        return titles;
    }

    // Answers.
    bool runWithErrors = true;
    bool alertAnswer = true;
    std::function<DialogResult(const QString&)> chooser;
    // Runs after each report of transfer progress, that is, between two lines of a transfer.
    std::function<void()> afterProgress;

    // Records.
    RunStatistics statistics;
    QString errorList;
    QString fileName;
    int linesDone = 0;
    int lineCount = 0;
    std::optional<double> secondsLeft;
    QList<bool> enabledHistory;
    QList<RunEnd> runEnds; // the run ends the view was shown
    QStringList runNotes;
    QStringList notProgrammed; // the refused files' names
    int beeps = 0;
    QList<RecordedAlert> alerts;
    QStringList dialogStarts;
};

using RecordingRunView = RecordingRunViewOf<RunView>;

// The dialog result for a chosen file: path, directory and name.
inline DialogResult dialogResultFor(const QString& path)
{
    return DialogResult::chosen(path, path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
}

template <class View> void RecordingRunViewOf<View>::choose(const QString& path)
{
    chooser = [path](const QString&) { return dialogResultFor(path); };
}

} // namespace bl4410
