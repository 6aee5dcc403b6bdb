// The controller window's production job: opening it (and again at start, as the window
// remembers it), closing it, what the job bar shows, the board's label and the job's runs.

#include "controllerwindow.h"

#include "app/jobbar.h"
#include "app/settingsrefusal.h"
#include "app/showalert.h"
#include "app/verdictlabel.h"
#include "core/programfolders.h"
#include "production/checkedwrite.h"
#include "production/recordstore.h"
#include "serial/operatorstation.h"
#include "windows/portlistcombo.h"
#include "windows/stationcontrols.h"
#include "windows/widgetstationview.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>

namespace bl4410 {

namespace {

const QString JobKey = QStringLiteral("job");
const QString StopOnErrorTip = QStringLiteral("The job ends the run at the first rejected line (stop_on_error = yes)");
const QString RunWithErrorsTip = QStringLiteral("The job runs on past rejected lines (stop_on_error = no)");

} // namespace

bool ControllerWindow::openJob(const QString& path)
{
    return openJob(path, JobOpening::Chosen);
}

// The new session is opened before the current one is given up, so a refused file leaves the open
// job, its label and the run-with-errors box as they were. Returns true only when the job at path
// is now the open one.
bool ControllerWindow::openJob(const QString& path, JobOpening how)
{
    // jobRun uses a reference into m_job for as long as its run lasts, so the job is not exchanged
    // under it.
    if (m_station->runActive())
        return false;
    const JobSessionOpen opened = openJobSession(path, m_config.productionLog);
    if (!opened.session) {
        m_jobBar->showRefusal(path, opened.problems, how);
        // With a job still open, its path stays the remembered one; with none, the entry is
        // emptied and the next start tries nothing.
        if (!m_job)
            rememberJob(QString()); // told once, as bl4410-gang does; the operator opens it again
        return false;
    }
    m_job = opened.session;
    m_jobNotice = cutNumbersText(m_job->store->cutAtOpen());
    m_awaitingLabel = false;
    m_againAllowed = false;
    m_label->clear();
    // The job decides whether a rejected line ends the run; the operator's choice comes back
    // when the job is closed.
    StationControls& c = *m_controls;
    // The box is disabled while a job is open and then shows that job's rule, which must not be
    // saved as the operator's choice. Say the operator had it ticked and job A stops on errors:
    // the box is now clear, and saving it while job B opens would lose the tick that closeJob puts
    // back.
    if (c.runwitherrors->isEnabled())
        m_operatorRunsWithErrors = c.runwitherrors->isChecked();
    c.runwitherrors->setChecked(!m_job->job.stopOnError);
    c.runwitherrors->setEnabled(false);
    c.runwitherrors->setToolTip(m_job->job.stopOnError ? StopOnErrorTip : RunWithErrorsTip);
    showJob();
    rememberJob(m_job->job.path);
    return true;
}

void ControllerWindow::reopenRememberedJob()
{
    m_settings.load();
    const QString remembered = m_settings.value(JobKey).toString();
    if (!remembered.isEmpty())
        openJob(remembered, JobOpening::Remembered);
    if (m_settings.refusal()) {
        // After the window shows: an alert asked for before is dropped.
        QTimer::singleShot(0, this, [this] { reportSettingsRefusal(m_settingsPath, m_settings.refusal()); });
    }
}

void ControllerWindow::rememberJob(const QString& path)
{
    m_settings.setValue(JobKey, path);
    (void)m_settings.save(); // a job not remembered is no reason to stop production
}

QString ControllerWindow::defaultSettingsPath()
{
    return QDir(userConfigFolder()).filePath(QStringLiteral("bl4410-controller.ini"));
}

void ControllerWindow::closeJob()
{
    if (m_station->runActive() || !m_job)
        return;
    // showJob tests m_job to empty the bar and hide the label row, so the session goes first.
    m_job.reset();
    m_jobNotice.clear();
    m_label->clear();
    StationControls& c = *m_controls;
    c.runwitherrors->setChecked(m_operatorRunsWithErrors);
    c.runwitherrors->setEnabled(true);
    c.runwitherrors->setToolTip(QString());
    showJob();
    rememberJob(QString());
}

void ControllerWindow::showJob()
{
    m_jobBar->showJob(m_job ? m_job->summary() : QString(), m_jobNotice);
    m_labelRow->setVisible(bool(m_job));
}

namespace {

// The controller's label field, as the job's label rules use it; the verdict shows its notices.
class FieldLabelPlace final : public LabelPlace {
public:
    FieldLabelPlace(QLineEdit& field, VerdictLabel& verdict)
        : m_field(field)
        , m_verdict(verdict)
    {
    }
    QString label() const override { return m_field.text().trimmed(); }
    void showLabelNotice(const QString& text, bool failed) override
    {
        m_verdict.showVerdict(failed ? Verdict::Failed : Verdict::None, text);
    }
    void clearLabel() override { m_field.clear(); }
    bool askProgramAgain(const QString& question) override
    {
        // The qualifier is needed: the method of the same name hides the free function here.
        return bl4410::askProgramAgain(QStringLiteral("Label already passed"), question);
    }

private:
    QLineEdit& m_field;
    VerdictLabel& m_verdict;
};

} // namespace

// Judges the label and keeps what follows from it in two flags. GoAgain is stored in
// m_againAllowed and handed to the next judgement, because labelScanned and then jobRun both judge
// the label for one run.
bool ControllerWindow::labelReady()
{
    FieldLabelPlace place(*m_label, *m_controls->verdict);
    switch (judgeLabel(*m_job, place, m_againAllowed)) {
    case LabelReadiness::Go:
        return true;
    case LabelReadiness::GoAgain:
        m_againAllowed = true;
        return true;
    case LabelReadiness::WaitForScan:
        m_awaitingLabel = true;
        m_label->setFocus();
        return false;
    case LabelReadiness::Refused:
        return false;
    }
    return false;
}

// Enter in the label field starts a run only if one was asked for earlier and stopped for want of
// a label; otherwise the label is just judged. A refused label leaves m_awaitingLabel set, so the
// next good scan still starts the run.
void ControllerWindow::labelScanned()
{
    if (!m_job || m_station->runActive() || !labelReady())
        return;
    if (m_awaitingLabel) {
        // Cleared before jobRun, whose own labelReady may set it again.
        m_awaitingLabel = false;
        jobRun();
    }
}

// Needs an open job, since m_job is used without a test. The checks go from label to serial
// numbers to log, and each one that fails returns before the write is started.
void ControllerWindow::jobRun()
{
    if (m_station->runActive() || !m_station->isPortOpen()) {
        (void)m_station->writeRun(m_job->job.writeRun(), RunOrder::ChooseThenReset); // beeps only
        return;
    }
    if (!labelReady())
        return;
    const ProductionJob& job = m_job->job;
    if (job.serial && m_job->store->counts().left == 0) {
        m_controls->verdict->showVerdict(Verdict::Failed,
                                         QStringLiteral("the serial numbers %1 to %2 are used up")
                                             .arg(serialText(job.serial->first), serialText(job.serial->last)));
        return;
    }
    // The job's log goes before the window's; with neither, log stays null and the run goes on
    // without one.
    const QString logPath = job.productionLog.isEmpty() ? m_config.productionLog : job.productionLog;
    std::shared_ptr<AppendLog> log;
    if (!logPath.isEmpty()) {
        log = std::make_shared<AppendLog>();
        if (const std::optional<Failure> failure = log->open(logPath)) {
            ShowAlert(ProductionLogTitle, productionLogFailureText(logPath, *failure), 0);
            return;
        }
        m_forwardedLog = logPath;
        // Log and store fall back separately: a job naming its own log but no store has that log
        // forwarded to the window's store.
        startRecordForwarding(logPath, job.recordStore.isEmpty() ? m_config.recordStore : job.recordStore);
    }
    CheckedWrite write{QStringLiteral("bl4410"),
                       m_controls->portselect->currentText(),
                       job.writeRun(),
                       m_job->firmware.lines,
                       log,
                       FileFingerprint{job.firmware, QFileInfo(job.firmware).size(), m_job->firmware.sha256},
                       RecordingWindow,
                       QStringList(),
                       m_job,
                       m_label->text().trimmed()};
    // The job's firmware in place of the file dialog; the window's own approval comes back after.
    m_view->setFileChooser([&job](const FileChoice&) { return std::optional<QString>(job.firmware); });
    const CheckedWriteResult written = runCheckedWrite(*m_station, write);
    // The chooser set for the run holds a reference into the session, which a later closeJob can
    // give up, so it must not stay in place.
    m_view->setFileChooser(m_hexChooser);
    m_station->setFileApproval(
        [this](const QString& path, const QList<QByteArray>& lines) { return approveRun(path, lines); });
    // Whatever the outcome, the permission and the label end with this run, so the next board
    // needs its own.
    m_againAllowed = false;
    m_label->clear();
    showJob();
    if (written.refusal)
        ShowAlert(QStringLiteral("Production job"), *written.refusal, 0);
    for (const std::optional<QString>& failure : {written.settleFailure, written.recordFailure}) {
        if (failure)
            ShowAlert(ProductionLogTitle, *failure, 0);
    }
    showRecordsWaiting();
}

} // namespace bl4410
