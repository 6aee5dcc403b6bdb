#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace bl4410 {

// Chooses a production job in place of the file dialog; none: the operator cancelled.
using JobChooser = std::function<std::optional<QString>()>;

// How a window came to open a job, which decides how a refusal is told.
enum class JobOpening {
    Chosen,     // the operator chose it: an alert says why it cannot be opened
    Remembered, // the window reopens the job it had when it last closed: the bar says why, as no
                // alert may come before the window shows
};

// The production job of a window: "Open job...", what the open job is (name, firmware, hash
// prefix, next number, numbers left) and a separate "Close job" button, so the job is closed only
// on purpose. The window does the opening and closing; this asks for the file and shows the job,
// or why a job was refused.
class JobBar : public QWidget {
    Q_OBJECT
public:
    // `chooser` empty: the file dialog, opening in `dialogFolder()` (empty or none: the current folder).
    explicit JobBar(QWidget* parent, JobChooser chooser = {}, std::function<QString()> dialogFolder = {});

    // Empty: no job open.
    void showJob(const QString& text, const QString& notice = QString());
    // The job at `path` cannot be opened for `problems` (the first thing wrong, or every problem
    // line): told by an alert or on the bar, as `how` says. The bar keeps it until a job opens.
    void showRefusal(const QString& path, const QStringList& problems, JobOpening how);
    void setRunning(bool running);

Q_SIGNALS:
    // The operator chose the job at `path` with "Open job...".
    void openChosen(const QString& path);
    void closeClicked();

private:
    void choose();

    JobChooser m_chooser;
    std::function<QString()> m_dialogFolder;
    QPushButton* m_open = nullptr;
    QPushButton* m_close = nullptr;
    QLabel* m_text = nullptr;
    QLabel* m_notice = nullptr;
    bool m_hasJob = false;
};

// Asks whether a board whose label already passed for the job is programmed again; Enter and the
// default button keep the board as it is.
[[nodiscard]] bool askProgramAgain(const QString& title, const QString& question);

} // namespace bl4410
