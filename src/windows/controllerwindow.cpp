#include "controllerwindow.h"

#include "app/jobbar.h"
#include "production/checkedwrite.h"

#include "app/recordinglabel.h"
#include "app/settingsrefusal.h"
#include "app/showalert.h"
#include "app/showalertform.h"
#include "app/verdictlabel.h"
#include "core/programfolders.h"
#include "production/jobrunner.h"
#include "production/outbox.h"
#include "production/recordstore.h"
#include "protocol/frames.h"
#include "serial/anyportcontroller.h"
#include "serial/operatorstation.h"
#include "windows/portlistcombo.h"
#include "windows/stationcontrols.h"
#include "windows/widgetstationview.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace bl4410 {

namespace {

const QString Caption = QStringLiteral("RMX Bootloader controller");
const QString HexCheckTitle = QStringLiteral("Hex file check");
// A faulty file goes to the board only on a deliberate click; Enter keeps it away.
const AlertButtons HexCheckButtons{QStringLiteral("Program anyway"), QStringLiteral("Don't program"), true};
// Closing during a run: Enter keeps the run going.
const AlertButtons CloseButtons{QStringLiteral("Stop the run and close"), QStringLiteral("Keep running"), true};

enum class Action { EntryRun, WriteWithEntry, WriteWithoutEntry, Stop, Send };

struct Button {
    int index;
    const char* caption;
    Action action;
    const char* payload; // for Send
};

// The array `cmmd`; there is no index 4. Each button is pressed by Alt and its underlined letter.
constexpr std::array<Button, 7> Buttons{{
    {0, "App Boot &Entry", Action::EntryRun, nullptr},
    {1, "App &Write", Action::WriteWithEntry, nullptr},
    {2, "&Boot Write", Action::WriteWithoutEntry, nullptr},
    {3, "&Stop", Action::Stop, nullptr},
    {5, "P&ing", Action::Send, PingCommand},
    {6, "&Reset?", Action::Send, ResetCauseCommand},
    {7, "Rese&t!", Action::Send, AppResetCommand},
}};

// Left to right in the top row, "Stop" at the far right; and the application buttons.
constexpr std::array<int, 3> ProgrammingRow{1, 2, 0};
constexpr int StopButton = 3;
constexpr std::array<int, 3> ApplicationRow{5, 6, 7};
// The buttons a run locks.
constexpr std::array<int, 3> ProgrammingButtons{0, 1, 2};

// `Label1(0)` to `Label1(3)`.
constexpr std::array<const char*, 4> Label1Captions{"TXD", "RXD", "File", "Errors"};
constexpr int TxdLabel = 0;
constexpr int RxdLabel = 1;
constexpr int FileLabel = 2;
constexpr int ErrorsLabel = 3;

// Characters of an error-list entry: a head padded to 56, then the frame of a longest record.
constexpr int ErrorEntryColumns = 56 + LongestRecordLength + 6;
constexpr int ErrorListLines = 12;

const Button* buttonAt(int index)
{
    for (const Button& button : Buttons) {
        if (button.index == index)
            return &button;
    }
    return nullptr;
}

} // namespace

ControllerWindow::ControllerWindow(const ControllerWindowOptions& options, QWidget* parent)
    : OperatorWindow(QStringLiteral("BL4410Form"), options, parent,
                     Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint)
{
    setWindowTitle(Caption);
    m_jobChooser = options.jobChooser;
    m_hexChooser = options.fileChooser;
    m_settingsPath = options.controllerSettingsPath.isEmpty() ? defaultSettingsPath() : options.controllerSettingsPath;
    m_settings = IniSettings(m_settingsPath);
    m_services = JobServices{QStringLiteral("bl4410"), m_config, options.serverSerialStores, options.recordForwarders};
    m_services.outbox = options.outbox;
    // bl4410.conf's log goes to bl4410.conf's destinations; what a killed program left goes now.
    if (m_services.outbox) {
        m_services.outbox->watch(m_config.productionLog, Outbox::destinationsOf(m_config, nullptr));
        m_services.outbox->start();
    }
    createControls();
    layOut();
    setTabOrderTopToBottom();
    // The job bar and the button row with Stop stay in sight on a screen too small for the whole
    // window.
    wrapForSmallScreens(2);

    connectStation(std::make_unique<AnyPortController>(PortMap(m_config)));
    QList<QAbstractButton*> locked;
    for (int index : ProgrammingButtons)
        locked << m_cmmd[index];
    m_view->setProgrammingButtons(locked);
    m_station->setFileApproval(
        [this](const QString& path, const QList<QByteArray>& lines) { return approveRun(path, lines); });
    // Escape stops a run, as Stop does; between runs it does nothing.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] {
        if (m_station->runActive())
            m_station->stop();
    });

    connect(m_jobBar, &JobBar::openChosen, this, [this](const QString& path) { openJob(path); });
    connect(m_jobBar, &JobBar::closeClicked, this, &ControllerWindow::closeJob);
    connect(m_label, &QLineEdit::returnPressed, this, &ControllerWindow::labelScanned);
    reopenRememberedJob();

    setFixedSize(screenFittedSize());
}

bool ControllerWindow::restorePlace()
{
    if (!m_places.restore(*this, false))
        return false;
    // Another screen may have another size.
    setFixedSize(screenFittedSize());
    return m_places.restore(*this, false);
}

void ControllerWindow::askToCloseDuringRun()
{
    if (m_closeQuestion) {
        m_closeQuestion->raise();
        return;
    }
    auto* question = new ShowAlertForm(this);
    question->setWindowTitle(Caption);
    question->setMessage(QStringLiteral("A run is programming the board on %1.\r\n\r\nStop the run and close ends it "
                                        "like Stop (it is recorded as stopped); Keep running goes on.")
                             .arg(m_controls->portselect->currentText()),
                         Qt::AlignHCenter);
    question->setButtons(CloseButtons.ok, CloseButtons.cancel, CloseButtons.cancelIsDefault);
    connect(question, &QDialog::finished, this, [this, question] {
        question->deleteLater();
        if (!question->respond())
            return;
        m_closeConfirmed = true;
        close();
    });
    m_closeQuestion = question;
    question->show();
}

void ControllerWindow::closeWithProgram()
{
    m_closingWithProgram = true;
    close();
}

void ControllerWindow::createControls()
{
    for (const Button& b : Buttons) {
        const int index = b.index;
        m_cmmd[index] = makeButton(QStringLiteral("cmmd_%1").arg(index), QLatin1String(b.caption),
                                   [this, index] { cmmd_Click(index); });
    }
    // The production buttons are the ones pressed all day: make them the big targets.
    const int tall = m_cmmd[StopButton]->sizeHint().height() * 8 / 5;
    int wide = 0;
    for (int index : ProgrammingRow)
        wide = std::max(wide, m_cmmd[index]->sizeHint().width());
    wide += 2 * fontMetrics().averageCharWidth();
    for (int index : ProgrammingRow)
        m_cmmd[index]->setMinimumSize(wide, tall);
    m_cmmd[StopButton]->setMinimumSize(wide, tall);
    for (int index : ApplicationRow)
        m_cmmd[index]->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    const QFontMetrics listMetrics(m_controls->errorlist->font());
    m_controls->errorlist->setMinimumSize(ErrorEntryColumns * listMetrics.horizontalAdvance(QLatin1Char('0')),
                                          ErrorListLines * listMetrics.lineSpacing());
}

void ControllerWindow::layOut()
{
    StationControls& c = *m_controls;
    std::array<QLabel*, Label1Captions.size()> label1{};
    for (int i = 0; i < int(label1.size()); ++i) {
        label1[i] = new QLabel(QLatin1String(Label1Captions[i]), this);
        label1[i]->setObjectName(QStringLiteral("Label1_%1").arg(i));
    }
    label1[TxdLabel]->setBuddy(c.txbufferbox);
    label1[RxdLabel]->setBuddy(c.rxbufferbox);
    label1[FileLabel]->setBuddy(c.codefilename);
    label1[ErrorsLabel]->setBuddy(c.errorlist);
    m_labelRow = new QWidget(this);
    auto* labelCaption = new QLabel(QStringLiteral("&Label"), m_labelRow);
    labelCaption->setObjectName(QStringLiteral("labelcaption"));
    // The captions of the boxes beside them line up in one column, as wide as the widest of them.
    const int captionWidth = std::max({label1[TxdLabel]->sizeHint().width(), label1[RxdLabel]->sizeHint().width(),
                                       label1[FileLabel]->sizeHint().width(), labelCaption->sizeHint().width()});
    for (int i : {TxdLabel, RxdLabel, FileLabel})
        label1[i]->setFixedWidth(captionWidth);

    auto* top = new QVBoxLayout(this);
    top->setSpacing(6);
    m_jobBar = new JobBar(this, m_jobChooser, [this] { return m_station->hexDirectory(); });
    m_panel = new JobPanel(*m_jobBar, m_services, this);
    connect(m_panel, &JobPanel::statusChanged, this, &ControllerWindow::showRecordsWaiting);
    connect(m_panel, &JobPanel::destinationsChanged, this, &ControllerWindow::showRecordsWaiting);
    m_jobBar->setObjectName(QStringLiteral("jobbar"));
    top->addWidget(m_jobBar);

    auto* buttonRow = new QHBoxLayout;
    for (int index : ProgrammingRow)
        buttonRow->addWidget(m_cmmd[index]);
    buttonRow->addStretch(1);
    buttonRow->addWidget(m_cmmd[StopButton]);
    top->addLayout(buttonRow);

    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(label1[FileLabel]);
    fileRow->addWidget(c.codefilename, 1);
    top->addLayout(fileRow);
    // The board's label, scanned while a job is open (the scanner ends it with Enter).
    auto* labelRow = new QHBoxLayout(m_labelRow);
    labelRow->setContentsMargins(0, 0, 0, 0);
    labelCaption->setFixedWidth(captionWidth);
    m_label = new QLineEdit(m_labelRow);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setAccessibleName(QStringLiteral("Board label"));
    labelCaption->setBuddy(m_label);
    labelRow->addWidget(labelCaption);
    labelRow->addWidget(m_label, 1);
    m_labelRow->setVisible(false);
    top->addWidget(m_labelRow);
    top->addWidget(c.progress);
    c.verdict->setSize(VerdictLabel::Size::Large);
    top->addWidget(c.verdict);

    top->addLayout(responseRow());

    // Three pairs in the first row, two in the others: the check boxes head the error list.
    top->addLayout(statisticsGrid(CheckBoxes::Elsewhere));

    auto* listHead = new QHBoxLayout;
    listHead->addWidget(label1[ErrorsLabel]);
    listHead->addStretch(1);
    listHead->addWidget(c.Label2[StationControls::RunWithErrorsLabel]);
    listHead->addWidget(c.runwitherrors);
    listHead->addSpacing(12);
    listHead->addWidget(c.Label2[StationControls::ShowProgressLabel]);
    listHead->addWidget(c.showprogress);
    top->addLayout(listHead);
    top->addWidget(c.errorlist, 1);

    QHBoxLayout* linkRow = portRow();
    linkRow->addStretch(1);
    for (int index : ApplicationRow)
        linkRow->addWidget(m_cmmd[index]);
    top->addLayout(linkRow);

    auto* txdRow = new QHBoxLayout;
    txdRow->addWidget(label1[TxdLabel]);
    txdRow->addWidget(c.txbufferbox, 1);
    top->addLayout(txdRow);
    auto* rxdRow = new QHBoxLayout;
    rxdRow->addWidget(label1[RxdLabel]);
    rxdRow->addWidget(c.rxbufferbox, 1);
    top->addLayout(rxdRow);
    top->addWidget(c.porthint);
    m_recording = new RecordingLabel(m_config.productionLog, m_configPath, this, m_config.notRead);
    top->addWidget(m_recording);
    m_lineWaiting = new QLabel(this);
    m_lineWaiting->setObjectName(QStringLiteral("lineWaiting"));
    m_lineWaiting->setAccessibleName(QStringLiteral("Records waiting for the line database"));
    top->addWidget(m_lineWaiting);
    // Records a program killed before it could send them go now.
    m_forwarding = startRecordForwarding(m_services.recordForwarders, m_config.productionLog, m_config.recordStore);
    if (m_forwarding)
        connect(m_forwarding.get(), &RecordForwarding::forwarded, this, &ControllerWindow::showRecordsWaiting,
                Qt::QueuedConnection);
    showRecordsWaiting();
}

void ControllerWindow::showRecordsWaiting()
{
    const qint64 waiting = m_panel->recordsWaiting().value_or(m_forwarding ? m_forwarding->waiting() : 0);
    QStringList texts = m_panel->destinationsWaiting();
    if (const QString line = recordsWaitingText(waiting); !line.isEmpty())
        texts.prepend(line);
    const QString text = texts.join(QStringLiteral("; "));
    m_lineWaiting->setText(text);
    m_lineWaiting->setAccessibleDescription(text);
    m_lineWaiting->setVisible(!text.isEmpty());
}

void ControllerWindow::setTabOrderTopToBottom()
{
    const StationControls& c = *m_controls;
    QList<QWidget*> order;
    order << m_jobBar->findChild<QPushButton*>(QStringLiteral("openjob"))
          << m_jobBar->findChild<QPushButton*>(QStringLiteral("closejob"));
    for (int index : ProgrammingRow)
        order << m_cmmd[index];
    order << m_cmmd[StopButton] << c.codefilename << m_label << c.responsecode << c.responsedecode;
    // The counters take no input: Tab passes over them (they take no focus at all, so the rule
    // that what takes the focus takes it by Tab holds).
    for (QWidget* counter : statisticsTabOrder(CheckBoxes::Elsewhere))
        counter->setFocusPolicy(Qt::NoFocus);
    order << c.runwitherrors << c.showprogress << c.errorlist << c.portselect;
    for (int index : ApplicationRow)
        order << m_cmmd[index];
    order << c.txbufferbox << c.rxbufferbox;
    chainTabOrder(order);
}

void ControllerWindow::portscan4410()
{
    m_station->portScan();
}

void ControllerWindow::comwrite(const QByteArray& datatowrite, int timetowait)
{
    m_station->comWrite(datatowrite, timetowait);
}

void ControllerWindow::cmmd_Click(int index)
{
    const Button* button = buttonAt(index);
    if (!button)
        return;
    switch (button->action) {
    case Action::EntryRun:
        programmingRun(std::nullopt);
        break;
    case Action::WriteWithEntry:
    case Action::WriteWithoutEntry:
        // With a job open both write as the job says: the operator cannot change it.
        if (job())
            jobRun();
        else
            programmingRun(button->action == Action::WriteWithEntry ? WriteRun::WithEntry : WriteRun::WithoutEntry);
        break;
    case Action::Stop:
        m_station->stop();
        break;
    case Action::Send:
        // Unlike the tester's buttons, these leave the response displays as they are.
        comwrite(frame(button->payload), ButtonWait);
        break;
    }
}

void ControllerWindow::programmingRun(std::optional<WriteRun> write)
{
    const auto run = [&] {
        const RunEnd end = write ? m_station->writeRun(*write, RunOrder::ChooseThenReset) : m_station->entryRun();
        // The question about closing during the run names a run that is over: it goes.
        if (m_closeQuestion && !m_station->runActive())
            m_closeQuestion->close();
        return end;
    };
    // Without a port, or during a run, the station only beeps: there is nothing to record.
    if (m_config.productionLog.isEmpty() || m_record || m_station->runActive() || !m_station->isPortOpen()) {
        run();
        return;
    }
    AppendLog log;
    if (const std::optional<Failure> failure = log.open(m_config.productionLog)) {
        ShowAlert(ProductionLogTitle, productionLogFailureText(m_config.productionLog, *failure), 0);
        return;
    }
    m_record = ProductionRecord::begin(QStringLiteral("bl4410"), *m_station, m_controls->portselect->currentText(),
                                       write ? RecordedRun::write(*write) : RecordedRun::entryOnly());
    m_record->window = RecordingWindow;
    m_record->station = m_config.stationName();
    const RunEnd end = run();
    ProductionRecord record = std::move(*m_record);
    m_record.reset();
    if (!reachedBoard(end))
        return;
    if (const std::optional<QString> failure = recordRun(record, *m_station, end, log)) {
        ShowAlert(ProductionLogTitle, *failure, 0);
    } else {
        if (m_forwarding)
            m_forwarding->wake();
        if (m_services.outbox)
            m_services.outbox->recordAppended(log.path());
    }
    showRecordsWaiting();
}

bool ControllerWindow::approveRun(const QString& path, const QList<QByteArray>& lines)
{
    if (!approveFile(path, lines))
        return false;
    if (!m_record)
        return true;
    m_record->file = fingerprintFile(path, lines);
    if (!m_record->file) {
        ShowAlert(QStringLiteral("Hex file error"),
                  QStringLiteral("%1\r\n\r\nThe file changed while it was read; nothing was sent.")
                      .arg(QDir::toNativeSeparators(path)),
                  0);
        return false;
    }
    // The run starts once the file is chosen and approved, not when the dialog opened.
    m_record->start = QDateTime::currentDateTimeUtc();
    return true;
}

void ControllerWindow::closeEvent(QCloseEvent* event)
{
    // The program ending closes the window without asking.
    if (m_station->runActive() && !m_closingWithProgram && !m_closeConfirmed) {
        event->ignore();
        askToCloseDuringRun();
        return;
    }
    if (m_closeQuestion)
        m_closeQuestion->close();
    // A run waiting for an answer ends like Stop and sends nothing more; the window itself goes
    // when ShowController's wait sees it hidden, after the run has unwound.
    if (m_station->runActive())
        m_station->abandon();
    m_station->stop();
    m_places.remember(*this, false);
    event->accept();
}

bool ControllerWindow::approveFile(const QString& path, const QList<QByteArray>& lines)
{
    const HexCheckResult check = checkHexLines(lines);
    if (check.clean())
        return true;
    return ShowAlert(HexCheckTitle, hexCheckAlertText(path, check), 3, HexCheckButtons);
}

QString ControllerWindow::hexCheckAlertText(const QString& path, const HexCheckResult& check)
{
    const QString crlf = QStringLiteral("\r\n");
    QString text = QDir::toNativeSeparators(path) + crlf + crlf;
    const qsizetype faults = check.faults.size();
    text +=
        faults == 1 ? QStringLiteral("This file has a fault:") : QStringLiteral("This file has %1 faults:").arg(faults);
    text += crlf;
    for (qsizetype i = 0; i < std::min<qsizetype>(faults, NamedFaults); ++i) {
        const HexLineFault& fault = check.faults.at(i);
        text += fault.line > 0 ? QStringLiteral("Line %1: %2").arg(fault.line).arg(fault.reason)
                               : QStringLiteral("File: %1").arg(fault.reason);
        text += crlf;
    }
    if (faults > NamedFaults)
        text += QStringLiteral("and %1 more").arg(faults - NamedFaults) + crlf;
    text += crlf + QStringLiteral("Program anyway sends it to the board. Don't program stops before anything is sent.");
    return text;
}

// The production job: opening it (and again at start, as the window remembers it), closing it, the
// board's label and the job's runs; the job panel holds the job and its bar.

namespace {

const QString JobKey = QStringLiteral("job");
const QString StopOnErrorTip = QStringLiteral("The job ends the run at the first rejected line (stop_on_error = yes)");
const QString RunWithErrorsTip = QStringLiteral("The job runs on past rejected lines (stop_on_error = no)");

} // namespace

bool ControllerWindow::openJob(const QString& path)
{
    return openJob(path, JobOpening::Chosen);
}

bool ControllerWindow::openJob(const QString& path, JobOpening how)
{
    if (m_station->runActive() || m_jobRunning || m_panel->busy())
        return false;
    if (!m_panel->open(path, how)) {
        if (!job())
            rememberJob(QString()); // told once, as bl4410-gang does; the operator opens it again
        return false;
    }
    m_awaitingLabel = false;
    m_againAllowed = false;
    m_label->clear();
    // The job decides whether a rejected line ends the run; the operator's choice comes back
    // when the job is closed.
    StationControls& c = *m_controls;
    if (c.runwitherrors->isEnabled())
        m_operatorRunsWithErrors = c.runwitherrors->isChecked();
    c.runwitherrors->setChecked(!job()->job().stopOnError);
    c.runwitherrors->setEnabled(false);
    c.runwitherrors->setToolTip(job()->job().stopOnError ? StopOnErrorTip : RunWithErrorsTip);
    showJob();
    rememberJob(job()->job().path);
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
    if (m_station->runActive() || m_jobRunning || m_panel->busy() || !job())
        return;
    m_panel->close();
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
    m_panel->show();
    m_labelRow->setVisible(bool(job()));
    m_recording->showJobLog(job() && job()->services().recordRuns ? job()->job().productionLog : QString());
    showRecordsWaiting();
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
        return bl4410::askProgramAgain(QStringLiteral("Label already passed"), question);
    }

private:
    QLineEdit& m_field;
    VerdictLabel& m_verdict;
};

} // namespace

bool ControllerWindow::labelReady()
{
    FieldLabelPlace place(*m_label, *m_controls->verdict);
    const BoardRequest where{RecordingWindow, m_controls->portselect->currentText(), QString(), false, QStringList()};
    switch (m_panel->judgeLabel(place, where, m_againAllowed)) {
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

void ControllerWindow::labelScanned()
{
    if (!job() || m_station->runActive() || m_jobRunning || m_panel->busy() || !labelReady())
        return;
    if (m_awaitingLabel) {
        m_awaitingLabel = false;
        jobRun();
    }
}

void ControllerWindow::jobRun()
{
    if (m_jobRunning || m_panel->busy())
        return; // the run being prepared goes; this click adds nothing
    if (m_station->runActive() || !m_station->isPortOpen()) {
        (void)m_station->writeRun(job()->job().writeRun(), RunOrder::ChooseThenReset); // beeps only
        return;
    }
    // The job's store answers on the runner's worker while this window goes on handling input; a
    // second click meanwhile, or the job closed, must not start or pull anything from under it.
    const std::shared_ptr<JobRunner> runner = job();
    m_jobRunning = true;
    const auto ended = qScopeGuard([this] { m_jobRunning = false; });
    if (!labelReady())
        return;
    const JobAnswer answer = m_panel->request(BoardRequest{RecordingWindow, m_controls->portselect->currentText(),
                                                           m_label->text().trimmed(), m_againAllowed, QStringList()});
    if (!answer.write) {
        if (answer.refusal->kind == RefusalKind::ProductionLog)
            ShowAlert(ProductionLogTitle, answer.refusal->text, 0);
        else
            m_controls->verdict->showVerdict(Verdict::Failed, answer.refusal->text);
        return;
    }
    // The job's firmware in place of the file dialog; the window's own approval comes back after.
    m_view->setFileChooser([path = runner->job().firmware](const FileChoice&) { return std::optional<QString>(path); });
    const CheckedWriteResult written = runCheckedWrite(*m_station, *answer.write);
    if (written.serial) {
        // The verdict names the board as bl4410-gang's slots do: its number, and its label.
        VerdictLabel* verdict = m_controls->verdict;
        const QString shown = verdict->plainText();
        QString line =
            QStringLiteral("%1, serial %2").arg(shown.section(QLatin1Char('\n'), 0, 0), serialText(*written.serial));
        if (!answer.write->label.isEmpty())
            line += QStringLiteral(", label %1").arg(answer.write->label);
        verdict->showVerdict(verdict->verdict(), line, shown.section(QLatin1Char('\n'), 1));
    }
    m_view->setFileChooser(m_hexChooser);
    m_station->setFileApproval(
        [this](const QString& path, const QList<QByteArray>& lines) { return approveRun(path, lines); });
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
