/*
 * Lays out one line with the job and its buttons, plus a notice row below, and turns clicks into
 * signals without opening or closing anything itself. m_hasJob, set in showJob(), decides which of
 * the two buttons is visible and whether a remembered job's refusal may take over the bar. The
 * question about programming again goes through ShowAlert() and needs no bar.
 */
#include "jobbar.h"

#include "app/showalert.h"

#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace bl4410 {

JobBar::JobBar(QWidget* parent, JobChooser chooser, std::function<QString()> dialogFolder)
    : QWidget(parent)
    , m_chooser(std::move(chooser))
    , m_dialogFolder(std::move(dialogFolder))
{
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_open = new QPushButton(QStringLiteral("Open &job..."), this);
    m_open->setObjectName(QStringLiteral("openjob"));
    m_open->setAccessibleName(QStringLiteral("Open job..."));
    m_close = new QPushButton(QStringLiteral("Close job"), this);
    m_close->setObjectName(QStringLiteral("closejob"));
    m_close->setAccessibleName(QStringLiteral("Close job"));
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("jobtext"));
    m_text->setAccessibleName(QStringLiteral("Production job"));
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("jobnotice"));
    m_notice->setAccessibleName(QStringLiteral("Production job notice"));
    m_notice->setWordWrap(true);
    m_notice->setStyleSheet(QStringLiteral("QLabel { color: #b00000; }"));
    layout->addWidget(m_open, 0, 0);
    layout->addWidget(m_text, 0, 1);
    layout->addWidget(m_close, 0, 2);
    layout->addWidget(m_notice, 1, 1, 1, 2);
    layout->setColumnStretch(1, 1);
    connect(m_open, &QPushButton::clicked, this, &JobBar::choose);
    connect(m_close, &QPushButton::clicked, this, &JobBar::closeClicked);
    // Sets the empty state at once, so "Close job" and the notice start hidden.
    showJob(QString());
}

// Each call rewrites the notice too, so an earlier refusal goes away when a job is shown without
// one.
void JobBar::showJob(const QString& text, const QString& notice)
{
    m_hasJob = !text.isEmpty();
    m_text->setText(m_hasJob ? QStringLiteral("Job %1").arg(text) : QStringLiteral("No job: any file may be chosen"));
    m_notice->setText(notice);
    m_notice->setVisible(!notice.isEmpty());
    m_close->setVisible(m_hasJob);
    m_open->setVisible(!m_hasJob);
}

void JobBar::choose()
{
    // Stays none on cancel, for which the file dialog gives an empty string; openChosen is then
    // not emitted.
    std::optional<QString> path;
    if (m_chooser) {
        path = m_chooser();
    } else {
        const QString chosen = QFileDialog::getOpenFileName(window(), QStringLiteral("Production job"),
                                                            m_dialogFolder ? m_dialogFolder() : QString(),
                                                            QStringLiteral("Production jobs (*.bl4410job)"));
        if (!chosen.isEmpty())
            path = chosen;
    }
    if (path)
        Q_EMIT openChosen(*path);
}

void JobBar::showRefusal(const QString& path, const QStringList& problems, JobOpening how)
{
    // One arg() call fills in both values, so a "%2" inside the path is not taken for a
    // placeholder.
    const QString why = QStringLiteral("The job %1 cannot be opened:\r\n\r\n%2")
                            .arg(QDir::toNativeSeparators(path), problems.join(QStringLiteral("\r\n")));
    // A chosen job's refusal leaves the bar alone, so a job already open stays shown. A remembered
    // one is told only while no job is open, as the empty text passed to showJob() would make an
    // open job look closed.
    if (how == JobOpening::Chosen)
        ShowAlert(QStringLiteral("Production job"), why, 0);
    else if (!m_hasJob)
        showJob(QString(), QString(why).replace(QStringLiteral("\r\n\r\n"), QStringLiteral(" ")));
}

void JobBar::setRunning(bool running)
{
    m_open->setEnabled(!running);
    m_close->setEnabled(!running);
}

bool askProgramAgain(const QString& title, const QString& question)
{
    // False also comes back when another alert is already up, and then counts as "Don't program".
    return ShowAlert(title, question, 0,
                     AlertButtons{QStringLiteral("Program again"), QStringLiteral("Don't program"), true});
}

} // namespace bl4410
