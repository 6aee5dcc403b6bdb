#include "gangwindow.h"

#include "app/enterpress.h"
#include "app/jobbar.h"
#include "app/recordinglabel.h"
#include "app/screenfit.h"
#include "app/settingsrefusal.h"
#include "app/showalert.h"
#include "gang/automodewatcher.h"
#include "gang/controlnames.h"
#include "gang/filepanel.h"
#include "gang/slotrow.h"
#include "production/jobrunner.h"
#include "production/outbox.h"
#include "production/productionrecord.h"
#include "production/recordstore.h"
#include "serial/anyportcontroller.h"
#include "serial/operatorstation.h"
#include "serial/portwatcher.h"
#include "serial/quietstationview.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QShortcut>
#include <QShowEvent>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace bl4410 {

GangWindow::GangWindow(GangWindowOptions options, QWidget* parent)
    : QWidget(parent)
    , m_options(std::move(options))
    , m_settings(m_options.settingsPath)
{
    m_config = m_options.config ? *m_options.config : AppConfig::loadChosen(AppConfig::defaultPath());
    m_services =
        JobServices{QStringLiteral("bl4410-gang"), m_config, m_options.serverSerialStores, m_options.recordForwarders};
    m_services.outbox = m_options.outbox;
    // bl4410.conf's log goes to bl4410.conf's destinations; what a killed program left goes now.
    if (m_services.outbox) {
        m_services.outbox->watch(m_config.productionLog, Outbox::destinationsOf(m_config, nullptr));
        m_services.outbox->start();
    }
    setWindowTitle(QStringLiteral("bl4410-gang"));
    setObjectName(QStringLiteral("gangwindow"));

    auto* top = new QVBoxLayout(this);
    m_jobBar = named(new JobBar(this, m_options.jobChooser), "jobbar", "Production job");
    m_panel = new JobPanel(*m_jobBar, m_services, this);
    connect(m_panel, &JobPanel::statusChanged, this, [this] { showRecordsWaiting(); });
    connect(m_panel, &JobPanel::destinationsChanged, this, [this] { showRecordsWaiting(); });
    top->addWidget(m_jobBar);
    m_file = new FilePanel(m_options.fileChooser, this);
    top->addWidget(m_file);

    auto* runRow = new QHBoxLayout;
    top->addLayout(runRow);
    auto* kindLabel = new QLabel(QStringLiteral("Run &kind:"), this);
    m_runKindCaption = kindLabel;
    m_runKind = named(new QComboBox(this), "runkind", "Run kind");
    for (const GangRunKind& kind : GangRunKinds)
        m_runKind->addItem(QLatin1String(kind.label));
    kindLabel->setBuddy(m_runKind);
    auto* countLabel = new QLabel(QStringLiteral("S&lots:"), this);
    m_slotCount = named(new QSpinBox(this), "slotcount", "Number of slots");
    m_slotCount->setRange(1, MaxSlots);
    m_slotCount->setValue(DefaultSlots);
    countLabel->setBuddy(m_slotCount);
    m_autoBox = named(new QCheckBox(QStringLiteral("&Auto mode"), this), "automode", "Auto mode");
    m_autoBox->setToolTip(
        QStringLiteral("Program a slot's board as soon as it answers; show its result until it goes away"));
    m_rescan = named(new QPushButton(QStringLiteral("&Rescan ports"), this), "rescan", "Rescan ports");
    m_programAll = named(new QPushButton(QStringLiteral("&Program all"), this), "programall", "Program all");
    m_stopAll = named(new QPushButton(QStringLiteral("S&top all"), this), "stopall", "Stop all");
    for (QWidget* w : std::initializer_list<QWidget*>{kindLabel, m_runKind, countLabel, m_slotCount, m_autoBox})
        runRow->addWidget(w);
    runRow->addStretch();
    // The buttons have a row of their own, so that on a narrow screen (or at a large scale) none
    // of them, nor the run kind, is cut short to share one line.
    auto* buttonRow = new QHBoxLayout;
    top->addLayout(buttonRow);
    buttonRow->addWidget(m_rescan);
    buttonRow->addStretch(); // the run buttons at the right
    buttonRow->addWidget(m_programAll);
    buttonRow->addWidget(m_stopAll);

    auto* statusRow = new QHBoxLayout;
    top->addLayout(statusRow);
    m_tallyLabel = named(new QLabel(this), "tally", "Session tally");
    statusRow->addWidget(m_tallyLabel);
    statusRow->addStretch();
    m_notice = named(new QLabel(this), "notice", "Notice");
    m_notice->setStyleSheet(QStringLiteral("QLabel { color: #b00000; font-weight: bold; }"));
    statusRow->addWidget(m_notice);
    // Below the slots, so that a line coming or going there never moves them.
    m_recording = new RecordingLabel(m_config.productionLog, m_options.config ? QString() : AppConfig::defaultPath(),
                                     this, m_config.notRead);
    m_lineWaiting = named(new QLabel(this), "lineWaiting", "Records waiting for the line database");
    m_lineWaiting->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Records a program killed before it could send them go now.
    m_forwarding = startRecordForwarding(m_services.recordForwarders, m_config.productionLog, m_config.recordStore);
    if (m_forwarding)
        connect(m_forwarding.get(), &RecordForwarding::forwarded, this, &GangWindow::showRecordsWaiting,
                Qt::QueuedConnection);
    showRecordsWaiting();

    // The slots scroll, so the file and the buttons above them stay in sight on a small screen.
    auto* slotPanel = new QWidget;
    slotPanel->setObjectName(QStringLiteral("slotpanel"));
    auto* slotGrid = new QGridLayout(slotPanel);
    const char* headings[] = {"Slot", "Port", "Label", "State", "Progress", "Counters", "Time"};
    for (int column = 0; column < static_cast<int>(std::size(headings)); ++column)
        slotGrid->addWidget(new QLabel(QLatin1String(headings[column]), this), 0, column);
    m_labelHeading = qobject_cast<QLabel*>(slotGrid->itemAtPosition(0, 2)->widget());
    m_labelHeading->setVisible(false); // shown with a job, as the label fields are
    for (int slot = 1; slot <= MaxSlots; ++slot) {
        auto& slotRow = m_slots.at(slot - 1);
        slotRow = std::make_unique<SlotRow>(slot, slotPanel, slotGrid);
        connect(slotRow.get(), &SlotRow::portChosen, this, [this](int slot) {
            SlotRow& changed = row(slot);
            m_auto->forget(slot);
            // The result was the old port's board.
            changed.clearResult(SlotRow::IdleText);
            refillOtherPortLists(changed);
            saveSettings();
        });
        connect(slotRow.get(), &SlotRow::runOrStopClicked, this, [this](int slot) {
            if (isRunning(slot))
                stopSlot(slot);
            else
                programSlot(slot);
        });
        connect(slotRow.get(), &SlotRow::runEnded, this, &GangWindow::slotDone);
        connect(slotRow.get(), &SlotRow::labelScanned, this, &GangWindow::labelScanned);
    }
    slotGrid->setColumnStretch(3, 3);
    slotGrid->setColumnStretch(4, 2);
    slotGrid->setRowStretch(MaxSlots + 1, 1);
    m_slotScroll = new QScrollArea(this);
    m_slotScroll->setObjectName(QStringLiteral("slots"));
    m_slotScroll->setFrameShape(QFrame::NoFrame);
    m_slotScroll->setFocusPolicy(Qt::NoFocus);
    m_slotScroll->setWidgetResizable(true);
    m_slotScroll->setWidget(slotPanel);
    top->addWidget(m_slotScroll, 1);
    top->addWidget(m_recording);
    top->addWidget(m_lineWaiting);
    // The job bar, the file, the run row and its buttons stay in sight above everything that scrolls.
    m_scroll = wrapInScrollArea(*this, ContentSize::FillsWindow, 4);

    m_auto = std::make_unique<AutoModeWatcher>(MaxSlots,
                                               AutoModeSlots{.count = [this] { return slotCount(); },
                                                             .port = [this](int slot) { return slotPort(slot); },
                                                             .running = [this](int slot) { return isRunning(slot); }},
                                               PortMap(m_config), m_config.entryGuard, m_options.autoPollMs);
    connect(m_auto.get(), &AutoModeWatcher::boardCame, this, [this](int slot) {
        // The verdict shown was the board that went: it never stays beside a new one.
        row(slot).clearResult(SlotRow::WaitingText);
        if (fileReady())
            programSlot(slot);
    });
    connect(m_auto.get(), &AutoModeWatcher::portInUse, this, [this](int slot, const QString& text) {
        row(slot).showPortInUse(text, m_autoBox->isChecked() ? SlotRow::WaitingText : SlotRow::IdleText);
    });
    connect(m_auto.get(), &AutoModeWatcher::boardWent, this, [this](int slot) {
        // A board lost mid-run stays failed on its slot until the next board starts there: the
        // operator must see which board to set aside.
        const std::optional<SlotResult>& last = row(slot).result();
        if (!last || !last->lostMidRun())
            row(slot).clearResult(SlotRow::WaitingText);
    });
    connect(m_auto.get(), &AutoModeWatcher::boardLooked, this, &GangWindow::boardLooked);

    connect(m_file, &FilePanel::fileLoaded, this, [this] {
        // A verdict belongs to the file it was programmed with.
        for (auto& slotRow : m_slots) {
            if (slotRow->result() && !slotRow->running())
                slotRow->clearResult(SlotRow::IdleText);
        }
        updateButtons();
        saveSettings();
    });
    connect(m_file, &FilePanel::readinessChanged, this, &GangWindow::updateButtons);
    connect(m_runKind, &QComboBox::currentIndexChanged, this, [this] { saveSettings(); });
    connect(m_slotCount, &QSpinBox::valueChanged, this, [this](int count) { setSlotCount(count); });
    connect(m_autoBox, &QCheckBox::toggled, this, [this](bool on) {
        m_auto->setOn(on);
        saveSettings();
    });
    for (QPushButton* button : {m_rescan, m_programAll, m_stopAll})
        pressOnEnter(button);
    // Escape stops every run, as Stop all does.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &GangWindow::stopAll);
    connect(m_rescan, &QPushButton::clicked, this, &GangWindow::rescanPorts);
    connect(m_jobBar, &JobBar::openChosen, this, [this](const QString& path) { openJob(path); });
    connect(m_jobBar, &JobBar::closeClicked, this, &GangWindow::closeJob);
    connect(m_programAll, &QPushButton::clicked, this, &GangWindow::programAll);
    connect(m_stopAll, &QPushButton::clicked, this, &GangWindow::stopAll);

    rescanPorts();
    loadSettings();
    showTally();
    updateButtons();
    m_portWatcher = std::make_unique<PortWatcher>(PortMap(m_config));
    connect(m_portWatcher.get(), &PortWatcher::portsChanged, this, &GangWindow::portsCameOrWent);
    m_places = WindowPlaces(m_options.placesPath);
    fitToScreen();
    // A scan typed anywhere in the window goes to the slot that waits for it (eventFilter).
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // The operator put the focus in a field: it is the target if its slot waits for a scan.
        if (now && now->window() == this && slotOfLabelField(now) > 0)
            updateScanTarget(false);
    });
    if (!m_config.problems.isEmpty() || m_settings.refusal()) {
        // One after the other: an alert asked for while another is on screen is dropped.
        QTimer::singleShot(0, this, [this] {
            if (!m_config.problems.isEmpty())
                ShowAlert(QStringLiteral("bl4410.conf"),
                          QStringLiteral("Some lines of the configuration file were not used:\r\n\r\n") +
                              m_config.problems.join(QStringLiteral("\r\n")),
                          3);
            reportSettingsRefusal(m_settings.path(), m_settings.refusal());
        });
    }
}

GangWindow::~GangWindow()
{
    qApp->removeEventFilter(this);
    // No thread outlives the window: runs end like Stop, looks end by themselves.
    m_auto->end();
    for (auto& row : m_slots)
        row->requestStop();
    for (auto& row : m_slots)
        row->endRun();
}

bool GangWindow::loadFile(const QString& path)
{
    return m_file->loadFile(path);
}

bool GangWindow::fileReady() const
{
    return job() || m_file->fileReady();
}

void GangWindow::setSlotCount(int count)
{
    count = std::clamp(count, 1, static_cast<int>(MaxSlots));
    if (m_slotCount->value() != count)
        m_slotCount->setValue(count); // comes back here through valueChanged
    for (int slot = 1; slot <= MaxSlots; ++slot) {
        // A running slot stays in sight until its run ends.
        row(slot).setShown(slot <= count || isRunning(slot));
    }
    saveSettings();
}

int GangWindow::slotCount() const
{
    return m_slotCount->value();
}

void GangWindow::setSlotPort(int slot, const QString& port)
{
    fillPortList(row(slot), port);
    refillOtherPortLists(row(slot));
    saveSettings();
}

// A port goes in one slot only: the others stop offering it (and offer again what it gave up).
void GangWindow::refillOtherPortLists(const SlotRow& changed)
{
    for (auto& other : m_slots) {
        if (other.get() != &changed)
            fillPortList(*other, other->port());
    }
}

QString GangWindow::slotPort(int slot) const
{
    return row(slot).port();
}

void GangWindow::rescanPorts()
{
    QuietStationView view;
    const PortMap map(m_config);
    OperatorStation scanner(std::make_unique<AnyPortController>(map), map, m_config.entryGuard, &view);
    scanner.portScan();
    m_portNames.clear();
    m_presentNames.clear();
    for (const PortEntry& entry : scanner.ports())
        m_portNames << entry.name;
    for (const UnopenedPort& entry : scanner.unopenedPorts())
        m_presentNames << entry.port.name;
    m_presentNames += m_portNames;
    m_deviceIdentities = deviceIdentities(m_portNames);
    for (auto& row : m_slots)
        fillPortList(*row, row->port());
    saveSettings();
}

// The ports that opened at the last scan but those another slot has, and the slot's own port even
// when it is away (or held by this slot's run), so auto mode can wait for it.
void GangWindow::fillPortList(SlotRow& row, const QString& keep)
{
    QStringList taken;
    for (const auto& other : m_slots) {
        if (other.get() != &row && !other->port().isEmpty())
            taken << other->port();
    }
    row.offerPorts(m_portNames, taken, keep);
}

void GangWindow::programSlot(int slot)
{
    SlotRow& slotRow = row(slot);
    if (m_ending || slotRow.running() || m_auto->looking(slot) || slot > slotCount() || slotRow.port().isEmpty() ||
        !fileReady() || m_preparing.contains(slot))
        return;
    // The job's store answers on its worker while the window handles input: the slot is not
    // started twice meanwhile.
    m_preparing.insert(slot);
    const auto prepared = qScopeGuard([this, slot] { m_preparing.remove(slot); });
    SlotJob job;
    job.slot = slot;
    job.port = slotRow.port();
    job.map = PortMap(m_config);
    job.entryGuard = m_config.entryGuard;
    job.file = DialogResult::chosen(m_file->filePath(), QFileInfo(m_file->filePath()).fileName());
    job.lines = m_file->lines();
    job.run = GangRunKinds[std::clamp(m_runKind->currentIndex(), 0, 1)].run;
    job.fingerprint = m_file->fingerprint();
    if (this->job()) {
        if (!fillFromJob(job)) {
            // It may wait for its label now: the next scan is for it, or for the slot before it.
            m_preparing.remove(slot);
            updateScanTarget();
            return;
        }
    } else if (!productionLogPath().isEmpty()) {
        // A production run without its record does not start.
        job.productionLog = productionLog();
        if (!job.productionLog)
            return;
        job.forwarding = m_forwarding;
        job.station = m_config.stationName();
        job.outbox = m_services.outbox;
    }
    slotRow.start(std::move(job));
    updateButtons();
}

void GangWindow::stopSlot(int slot)
{
    row(slot).requestStop();
}

void GangWindow::programAll()
{
    // One alert for a log that cannot take records, not one per slot.
    m_notice->clear();
    bool anyPort = false;
    for (int slot = 1; slot <= slotCount(); ++slot)
        anyPort = anyPort || !slotPort(slot).isEmpty();
    if (!anyPort) {
        m_notice->setText(QStringLiteral("No slot has a port: choose a port for each slot to program"));
        return;
    }
    if (job()) {
        if (const std::optional<JobRefusal> refused = job()->checkLog()) {
            ShowAlert(QStringLiteral("Production log error"), refused->text, 0);
            return;
        }
    } else if (!productionLogPath().isEmpty() && !productionLog()) {
        return;
    }
    for (int slot = 1; slot <= slotCount(); ++slot)
        programSlot(slot);
}

void GangWindow::stopAll()
{
    for (int slot = 1; slot <= MaxSlots; ++slot)
        stopSlot(slot);
}

void GangWindow::slotDone(int slot)
{
    const SlotResult* result = row(slot).finish();
    if (!result)
        return;
    if (m_askingToClose) {
        if (runningCount() == 0)
            WithdrawShownAlert();
        else
            UpdateShownAlert(closeQuestion(runningCount()));
    }
    // A run that could not open the port (another program held it) has not reached the board.
    if (result->runEnd)
        m_auto->programmed(slot);
    else
        m_auto->notReached(slot);
    m_tally.add(result->verdict());
    showTally();
    if (job()) {
        // The next board needs its own scan.
        row(slot).clearLabel();
        showJob();
    }
    // Said on the slot's own verdict and error list, and on the recording line for every slot
    // that lost one: an alert would name no slot, and one on screen would hide the next.
    if (result->recordFailure) {
        m_lostRecords[slot] = result->recordCause.isEmpty() ? *result->recordFailure : result->recordCause;
        QStringList lost;
        for (auto it = m_lostRecords.cbegin(); it != m_lostRecords.cend(); ++it)
            lost << QStringLiteral("Slot %1: %2").arg(it.key()).arg(it.value());
        m_recording->showLostRecords(lost);
    }
    showRecordsWaiting();
    setSlotCount(slotCount());
    updateButtons();
    Q_EMIT slotFinished(slot);
}

void GangWindow::showRecordsWaiting()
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

void GangWindow::showTally()
{
    m_tallyLabel->setText(QStringLiteral("This session: %1").arg(m_tally.text()));
}

void GangWindow::showSlotErrors(int slot)
{
    row(slot).showErrors();
}

void GangWindow::updateButtons()
{
    const bool ready = fileReady();
    for (auto& row : m_slots)
        row->updateControls(ready);
    const bool idle = runningCount() == 0;
    m_programAll->setEnabled(ready);
    m_stopAll->setEnabled(!idle);
    m_file->setRunning(!idle);
    m_runKind->setEnabled(idle);
    m_jobBar->setRunning(!idle);
    updateScanTarget();
}

bool GangWindow::isRunning(int slot) const
{
    return row(slot).running();
}

int GangWindow::runningCount() const
{
    return static_cast<int>(
        std::count_if(m_slots.begin(), m_slots.end(), [](const auto& row) { return row->running(); }));
}

std::optional<SlotResult> GangWindow::lastResult(int slot) const
{
    return row(slot).result();
}

QString GangWindow::stateText(int slot) const
{
    return row(slot).stateText();
}

// A port came or went: every list shows the ports there now (each slot keeps its own), and auto
// mode hears of it.
void GangWindow::portsCameOrWent()
{
    QList<PortEntry> listed;
    for (const QString& name : m_portNames)
        listed << PortEntry{name, PortMap(m_config).devicePath(name).value_or(QString()), {}};
    QStringList present;
    for (const PortEntry& entry : refreshedPorts(PortMap(m_config), listed, m_presentNames))
        present << entry.name;
    // A port whose device is another than at the last look went and came between two looks.
    const QHash<QString, QByteArray> identities = deviceIdentities(present);
    QStringList swapped;
    for (const QString& name : present) {
        if (m_deviceIdentities.contains(name) && m_deviceIdentities.value(name) != identities.value(name))
            swapped << name;
    }
    m_deviceIdentities = identities;
    // The watch is coarse (any change in a watched folder, the settings file's own included).
    if (present == m_portNames && swapped.isEmpty())
        return;
    if (present != m_portNames) {
        m_portNames = present;
        for (auto& row : m_slots)
            fillPortList(*row, row->port());
    }
    m_auto->portsChanged(m_portNames, swapped);
}

QHash<QString, QByteArray> GangWindow::deviceIdentities(const QStringList& names) const
{
    const PortMap map(m_config);
    QHash<QString, QByteArray> identities;
    for (const QString& name : names)
        identities.insert(name, deviceIdentity(map.devicePath(name).value_or(QString())));
    return identities;
}

// The production job: opening and closing it, the job's part of each slot's run and the board
// labels the slots scan; the job panel holds the job and its bar.

bool GangWindow::openJob(const QString& path)
{
    return openJob(path, JobOpening::Chosen);
}

bool GangWindow::openJob(const QString& path, JobOpening how)
{
    if (runningCount() > 0 || !m_preparing.isEmpty() || !m_panel->open(path, how))
        return false;
    m_againAllowed.clear();
    m_awaitingLabel.clear();
    m_labelHeading->setVisible(true);
    for (auto& slotRow : m_slots) {
        slotRow->setLabelShown(true);
        slotRow->clearResult(SlotRow::IdleText);
    }
    showJob();
    fitWidthToSlots();
    updateButtons();
    saveSettings();
    return true;
}

void GangWindow::closeJob()
{
    if (runningCount() > 0 || !m_preparing.isEmpty() || m_panel->busy() || !job())
        return;
    m_panel->close();
    m_awaitingLabel.clear();
    m_labelHeading->setVisible(false);
    for (auto& slotRow : m_slots)
        slotRow->setLabelShown(false);
    showJob();
    updateButtons();
    saveSettings();
}

void GangWindow::showJob()
{
    m_panel->show();
    m_recording->showJobLog(job() ? job()->job().productionLog : QString());
    // No file choice while a job is open: the job names the firmware.
    m_file->setVisible(!job());
    // The job names its run: no run kind to choose, and no caption standing over nothing.
    m_runKind->setVisible(!job());
    m_runKindCaption->setVisible(!job());
    showRecordsWaiting();
}

namespace {

// A slot's label field, as the job's label rules use it.
class SlotLabelPlace final : public LabelPlace {
public:
    SlotLabelPlace(SlotRow& row, int slot)
        : m_row(row)
        , m_slot(slot)
    {
    }
    QString label() const override { return m_row.label(); }
    void showLabelNotice(const QString& text, bool failed) override { m_row.showNotice(text, failed); }
    void clearLabel() override { m_row.clearLabel(); }
    bool askProgramAgain(const QString& question) override
    {
        return bl4410::askProgramAgain(QStringLiteral("Slot %1: label already passed").arg(m_slot), question);
    }

private:
    SlotRow& m_row;
    int m_slot;
};

} // namespace

bool GangWindow::labelReady(int slot)
{
    SlotLabelPlace place(row(slot), slot);
    const BoardRequest where{QStringLiteral("Slot %1").arg(slot), row(slot).port(), QString(), false, QStringList()};
    switch (m_panel->judgeLabel(place, where, m_againAllowed.contains(slot))) {
    case LabelReadiness::Go:
        return true;
    case LabelReadiness::GoAgain:
        m_againAllowed.insert(slot);
        return true;
    case LabelReadiness::WaitForScan:
        if (!m_awaitingLabel.contains(slot))
            m_awaitingLabel.append(slot);
        return false;
    case LabelReadiness::Refused:
        return false;
    }
    return false;
}

// A scan in a slot: judged at once; a slot waiting for it (a required label) starts its run.
void GangWindow::labelScanned(int slot)
{
    if (!job() || isRunning(slot) || m_preparing.contains(slot))
        return;
    SlotRow& slotRow = row(slot);
    m_preparing.insert(slot);
    const bool ready = labelReady(slot);
    m_preparing.remove(slot);
    if (ready && m_awaitingLabel.removeAll(slot) > 0) {
        programSlot(slot);
    } else if (ready) {
        slotRow.showNotice(QStringLiteral("label %1 scanned").arg(slotRow.label()), false);
        slotRow.setLabelAccepted(!slotRow.label().isEmpty());
    }
    // The next scan goes to the next slot that waits for one (or, refused, here again).
    updateScanTarget();
}

// A slot waits for a scan: its run waits for the label, or it is free for the next board's.
bool GangWindow::waitsForLabel(int slot) const
{
    const SlotRow& slotRow = row(slot);
    return slot <= slotCount() && !slotRow.running() && !m_preparing.contains(slot) && !slotRow.port().isEmpty() &&
           !slotRow.labelAccepted();
}

int GangWindow::slotOfLabelField(const QObject* widget) const
{
    for (const auto& slotRow : m_slots) {
        if (slotRow->labelField() == widget)
            return slotRow->slot();
    }
    return 0;
}

// While a job is open the keyboard focus is in the label field of the slot the next scan is for,
// marked so the operator sees it: the field the operator put it in while that slot still waits,
// else the slot whose run has waited longest for its label, else the first slot free for one.
void GangWindow::updateScanTarget(bool moveFocus)
{
    int target = 0;
    if (job()) {
        const int focused = slotOfLabelField(focusWidget());
        if (focused > 0 && waitsForLabel(focused)) {
            target = focused;
        } else {
            for (int slot : std::as_const(m_awaitingLabel)) {
                if (waitsForLabel(slot)) {
                    target = slot;
                    break;
                }
            }
            for (int slot = 1; target == 0 && slot <= slotCount(); ++slot) {
                if (waitsForLabel(slot))
                    target = slot;
            }
        }
    }
    const bool moved = target > 0 && !row(target).isScanTarget();
    for (auto& slotRow : m_slots)
        slotRow->setScanTarget(slotRow->slot() == target);
    // The marked field is in sight, though the slots scroll.
    if (moved)
        m_slotScroll->ensureWidgetVisible(row(target).labelField());
    if (moveFocus && target > 0 && focusWidget() != row(target).labelField())
        row(target).labelField()->setFocus(Qt::OtherFocusReason);
}

// While a job is open: a key typed on any control of the window but a label field goes to the
// field the next scan is for (a scanner types its characters and Enter wherever the focus is), and
// Tab in a label field goes to the next slot's field, not through the slot's other controls.
bool GangWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType() || !job())
        return QWidget::eventFilter(watched, event);
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->window() != this)
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const int slot = slotOfLabelField(widget);
    const bool typed = !key->text().isEmpty() && key->text().at(0).isPrint() &&
                       !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    // A label field takes what is typed in it, unless its slot runs (the field is read-only then).
    if (slot > 0 && !(typed && isRunning(slot))) {
        if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab)
            return false;
        const int step = key->key() == Qt::Key_Tab && !key->modifiers().testFlag(Qt::ShiftModifier) ? 1 : -1;
        for (int next = slot + step; next >= 1 && next <= slotCount(); next += step) {
            if (row(next).labelField()->isVisible()) {
                row(next).labelField()->setFocus(step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                return true;
            }
        }
        return false; // past the last (or before the first) slot: on through the window's controls
    }
    const auto target =
        std::find_if(m_slots.cbegin(), m_slots.cend(), [](const auto& slotRow) { return slotRow->isScanTarget(); });
    if (!typed || target == m_slots.cend())
        return QWidget::eventFilter(watched, event);
    QWidget* field = (*target)->labelField();
    field->setFocus(Qt::OtherFocusReason);
    QCoreApplication::sendEvent(field, event);
    return true;
}

QString GangWindow::productionLogPath() const
{
    return job() ? job()->productionLogPath() : m_config.productionLog;
}

// bl4410.conf's log, for runs without a job.
std::shared_ptr<const AppendLog> GangWindow::productionLog()
{
    const QString path = m_config.productionLog;
    if (path.isEmpty())
        return {};
    if (!m_log) {
        auto log = std::make_shared<AppendLog>();
        if (const std::optional<Failure> failure = log->open(path)) {
            ShowAlert(QStringLiteral("Production log error"), productionLogFailureText(path, *failure), 0);
            return {};
        }
        m_log = std::move(log);
    }
    return m_log;
}

// The job's part of a slot's run: the write its runner makes for the board at the slot. False
// (and the slot says why) when the board may not go yet.
bool GangWindow::fillFromJob(SlotJob& job)
{
    SlotRow& slotRow = row(job.slot);
    if (!labelReady(job.slot))
        return false;
    const JobAnswer answer =
        m_panel->request(BoardRequest{QStringLiteral("Slot %1").arg(job.slot), job.port, slotRow.label(),
                                      m_againAllowed.contains(job.slot), QStringList()});
    if (!answer.write) {
        // On the slot in the job's words; a log that takes no record also stops every other slot.
        slotRow.showNotice(answer.refusal->text, true);
        if (answer.refusal->kind == RefusalKind::ProductionLog)
            ShowAlert(QStringLiteral("Production log error"), answer.refusal->text, 0);
        return false;
    }
    const ProductionJob& production = m_panel->runner()->job();
    job.file = DialogResult::chosen(production.firmware, QFileInfo(production.firmware).fileName());
    job.lines = answer.write->checkedLines;
    job.run = answer.write->run;
    job.fingerprint = answer.write->fingerprint;
    job.productionLog = answer.write->productionLog;
    if (production.entryGuard)
        job.entryGuard = *production.entryGuard;
    job.stopOnError = production.stopOnError;
    job.jobWrite = answer.write;
    m_againAllowed.remove(job.slot);
    return true;
}

} // namespace bl4410
