#include "gangwindow.h"

#include "app/screenfit.h"
#include "app/settingsrefusal.h"
#include "app/recordinglabel.h"
#include "app/showalert.h"
#include "app/verdictlabel.h"
#include "core/programfolders.h"
#include "programming/hexfile.h"
#include "serial/operatorstation.h"
#include "serial/portwatcher.h"
#include "serial/productionrecord.h"
#include "serial/anyportcontroller.h"
#include "serial/quietstationview.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace bl4410 {

namespace {

const QString WindowTitle = QStringLiteral("bl4410-gang");
const QString IdleText = QStringLiteral("idle");
const QString ProgrammingText = QStringLiteral("programming");
const QString WaitingText = QStringLiteral("waiting for a board");
const QString NoPort = QString();
// Closing during runs: Enter keeps them going.
const AlertButtons CloseButtons{QStringLiteral("Stop them and close"), QStringLiteral("Keep running"), true};

struct RunKind {
    const char* name;
    WriteRun run;
};
// The run every slot makes.
constexpr RunKind RunKinds[] = {
    {"App Write", WriteRun::WithEntry},
    {"Boot Write", WriteRun::WithoutEntry},
};

QString slotName(int slot, const char* what)
{
    return QStringLiteral("Slot %1 %2").arg(slot).arg(QLatin1String(what));
}

QString sizeText(qint64 bytes)
{
    return QStringLiteral("%1 bytes").arg(bytes);
}

} // namespace

GangWindow::GangWindow(GangWindowOptions options, QWidget* parent)
    : QWidget(parent)
    , m_options(std::move(options))
{
    m_config = m_options.config ? *m_options.config : AppConfig::load(AppConfig::defaultPath());
    m_settingsPath = m_options.settingsPath.isEmpty()
                         ? QDir(userConfigFolder()).filePath(QStringLiteral("bl4410-gang.ini"))
                         : m_options.settingsPath;
    m_settingsFile = IniSettings(m_settingsPath);
    setWindowTitle(WindowTitle);
    setObjectName(QStringLiteral("gangwindow"));

    auto* top = new QVBoxLayout(this);
    auto* fileGrid = new QGridLayout;
    top->addLayout(fileGrid);
    buildFileRow(fileGrid);

    auto* runRow = new QHBoxLayout;
    top->addLayout(runRow);
    auto* kindLabel = new QLabel(QStringLiteral("Run &kind:"), this);
    m_runKind = new QComboBox(this);
    m_runKind->setObjectName(QStringLiteral("runkind"));
    m_runKind->setAccessibleName(QStringLiteral("Run kind"));
    m_runKind->addItem(QStringLiteral("App Write (entry, erase, transfer)"));
    m_runKind->addItem(QStringLiteral("Boot Write (erase, transfer)"));
    kindLabel->setBuddy(m_runKind);
    auto* countLabel = new QLabel(QStringLiteral("S&lots:"), this);
    m_slotCount = new QSpinBox(this);
    m_slotCount->setObjectName(QStringLiteral("slotcount"));
    m_slotCount->setAccessibleName(QStringLiteral("Number of slots"));
    m_slotCount->setRange(1, MaxSlots);
    m_slotCount->setValue(DefaultSlots);
    countLabel->setBuddy(m_slotCount);
    m_autoBox = new QCheckBox(QStringLiteral("&Auto mode"), this);
    m_autoBox->setObjectName(QStringLiteral("automode"));
    m_autoBox->setAccessibleName(QStringLiteral("Auto mode"));
    m_autoBox->setToolTip(
        QStringLiteral("Program a slot's board as soon as it answers; show its result until it goes away"));
    m_rescan = new QPushButton(QStringLiteral("&Rescan ports"), this);
    m_rescan->setObjectName(QStringLiteral("rescan"));
    m_rescan->setAccessibleName(QStringLiteral("Rescan ports"));
    m_programAll = new QPushButton(QStringLiteral("&Program all"), this);
    m_programAll->setObjectName(QStringLiteral("programall"));
    m_programAll->setAccessibleName(QStringLiteral("Program all"));
    m_stopAll = new QPushButton(QStringLiteral("S&top all"), this);
    m_stopAll->setObjectName(QStringLiteral("stopall"));
    m_stopAll->setAccessibleName(QStringLiteral("Stop all"));
    for (QWidget* w :
         {static_cast<QWidget*>(kindLabel), static_cast<QWidget*>(m_runKind), static_cast<QWidget*>(countLabel),
          static_cast<QWidget*>(m_slotCount), static_cast<QWidget*>(m_autoBox), static_cast<QWidget*>(m_rescan)})
        runRow->addWidget(w);
    runRow->addStretch();
    runRow->addWidget(m_programAll);
    runRow->addWidget(m_stopAll);

    auto* statusRow = new QHBoxLayout;
    top->addLayout(statusRow);
    m_tallyLabel = new QLabel(this);
    m_tallyLabel->setObjectName(QStringLiteral("tally"));
    m_tallyLabel->setAccessibleName(QStringLiteral("Session tally"));
    statusRow->addWidget(m_tallyLabel);
    statusRow->addStretch();
    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("notice"));
    m_notice->setAccessibleName(QStringLiteral("Notice"));
    m_notice->setStyleSheet(QStringLiteral("QLabel { color: #b00000; font-weight: bold; }"));
    statusRow->addWidget(m_notice);
    top->addWidget(new RecordingLabel(m_config.productionLog,
                                      m_options.config ? QString() : AppConfig::defaultPath(), this));

    // The slots scroll, so the file and the buttons above them stay in sight on a small screen.
    auto* slotPanel = new QWidget;
    slotPanel->setObjectName(QStringLiteral("slotpanel"));
    auto* slotGrid = new QGridLayout(slotPanel);
    const char* headings[] = {"Slot", "Port", "State", "Progress", "Counters", "Time", "", ""};
    for (int column = 0; column < 8; ++column)
        slotGrid->addWidget(new QLabel(QLatin1String(headings[column]), this), 0, column);
    for (int i = 0; i < MaxSlots; ++i)
        buildSlotRow(i, slotGrid);
    slotGrid->setColumnStretch(2, 3);
    slotGrid->setColumnStretch(3, 2);
    slotGrid->setRowStretch(MaxSlots + 1, 1);
    m_slotScroll = new QScrollArea(this);
    m_slotScroll->setObjectName(QStringLiteral("slots"));
    m_slotScroll->setFrameShape(QFrame::NoFrame);
    m_slotScroll->setFocusPolicy(Qt::NoFocus);
    m_slotScroll->setWidgetResizable(true);
    m_slotScroll->setWidget(slotPanel);
    top->addWidget(m_slotScroll, 1);

    connect(m_runKind, &QComboBox::currentIndexChanged, this, [this] { saveSettings(); });
    connect(m_slotCount, &QSpinBox::valueChanged, this, [this](int count) { setSlotCount(count); });
    connect(m_autoBox, &QCheckBox::toggled, this, &GangWindow::autoModeChanged);
    connect(m_rescan, &QPushButton::clicked, this, &GangWindow::rescanPorts);
    connect(m_programAll, &QPushButton::clicked, this, &GangWindow::programAll);
    connect(m_stopAll, &QPushButton::clicked, this, &GangWindow::stopAll);
    connect(&m_autoTimer, &QTimer::timeout, this, &GangWindow::autoLook);
    m_autoTimer.setInterval(m_options.autoPollMs);

    rescanPorts();
    loadSettings();
    showFileVerdict();
    showTally();
    updateButtons();
    m_portWatcher = std::make_unique<PortWatcher>(PortMap(m_config.portMap));
    connect(m_portWatcher.get(), &PortWatcher::portsChanged, this, &GangWindow::portsCameOrWent);
    m_places = WindowPlaces(m_options.placesPath);
    fitToScreen();
    if (!m_config.problems.isEmpty() || m_settingsFile.refusal()) {
        // One after the other: an alert asked for while another is on screen is dropped.
        QTimer::singleShot(0, this, [this] {
            if (!m_config.problems.isEmpty())
                ShowAlert(QStringLiteral("bl4410.conf"),
                          QStringLiteral("Some lines of the configuration file were not used:\r\n\r\n") +
                              m_config.problems.join(QStringLiteral("\r\n")),
                          3);
            reportSettingsRefusal(m_settingsPath, m_settingsFile.refusal());
        });
    }
}

GangWindow::~GangWindow()
{
    // No thread outlives the window: runs end like Stop, looks end by themselves.
    m_autoTimer.stop();
    for (SlotRow& row : m_slots) {
        if (row.worker)
            row.worker->requestStop();
    }
    for (SlotRow& row : m_slots) {
        if (row.worker)
            row.worker->wait();
        if (row.watch)
            row.watch->wait();
    }
}

void GangWindow::buildFileRow(QGridLayout* layout)
{
    auto* fileLabel = new QLabel(QStringLiteral("&File:"), this);
    m_fileEdit = new QLineEdit(this);
    m_fileEdit->setReadOnly(true);
    m_fileEdit->setObjectName(QStringLiteral("filepath"));
    m_fileEdit->setAccessibleName(QStringLiteral("Hex file"));
    fileLabel->setBuddy(m_fileEdit);
    m_chooseButton = new QPushButton(QStringLiteral("&Choose..."), this);
    m_chooseButton->setObjectName(QStringLiteral("choosefile"));
    m_chooseButton->setAccessibleName(QStringLiteral("Choose hex file"));
    m_sizeLabel = new QLabel(this);
    m_sizeLabel->setObjectName(QStringLiteral("filesize"));
    m_sizeLabel->setAccessibleName(QStringLiteral("File size"));
    m_shaLabel = new QLabel(this);
    m_shaLabel->setObjectName(QStringLiteral("filesha256"));
    m_shaLabel->setAccessibleName(QStringLiteral("File SHA-256"));
    m_shaLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_verdictLabel = new QLabel(this);
    m_verdictLabel->setObjectName(QStringLiteral("fileverdict"));
    m_verdictLabel->setAccessibleName(QStringLiteral("File check"));
    m_verdictLabel->setWordWrap(true);
    m_acceptBox = new QCheckBox(QStringLiteral("Acc&ept this faulty file"), this);
    m_acceptBox->setObjectName(QStringLiteral("acceptfaulty"));
    m_acceptBox->setAccessibleName(QStringLiteral("Accept faulty file"));
    layout->addWidget(fileLabel, 0, 0);
    layout->addWidget(m_fileEdit, 0, 1, 1, 3);
    layout->addWidget(m_chooseButton, 0, 4);
    layout->addWidget(m_sizeLabel, 1, 1);
    layout->addWidget(m_shaLabel, 1, 2, 1, 3);
    layout->addWidget(m_verdictLabel, 2, 1, 1, 3);
    layout->addWidget(m_acceptBox, 2, 4);
    layout->setColumnStretch(2, 1);
    connect(m_chooseButton, &QPushButton::clicked, this, &GangWindow::chooseFile);
    connect(m_acceptBox, &QCheckBox::toggled, this, [this] { updateButtons(); });
}

void GangWindow::buildSlotRow(int index, QGridLayout* layout)
{
    const int slot = index + 1;
    SlotRow& row = m_slots.at(index);
    row.title = new QLabel(QStringLiteral("Slot %1").arg(slot), this);
    row.port = new QComboBox(this);
    row.port->setObjectName(QStringLiteral("slot%1port").arg(slot));
    row.port->setAccessibleName(slotName(slot, "port"));
    row.port->setMinimumContentsLength(6);
    row.title->setBuddy(row.port);
    row.state = new VerdictLabel(VerdictLabel::Size::Large, this);
    row.state->setObjectName(QStringLiteral("slot%1state").arg(slot));
    row.state->setAccessibleName(slotName(slot, "state"));
    row.state->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A long reason must not widen the window: it wraps, and the whole text is in the tooltip.
    row.state->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row.state->setMinimumWidth(240);
    setState(row, IdleText);
    row.progress = new QProgressBar(this);
    row.progress->setObjectName(QStringLiteral("slot%1progress").arg(slot));
    row.progress->setAccessibleName(slotName(slot, "progress"));
    row.progress->setRange(0, 1);
    row.progress->setValue(0);
    row.progress->setFormat(QStringLiteral("%v / %m"));
    row.progress->setToolTip(QStringLiteral("Lines answered of the file's lines"));
    row.progress->setMinimumWidth(150);
    row.counters = new QLabel(this);
    row.counters->setObjectName(QStringLiteral("slot%1counters").arg(slot));
    row.counters->setAccessibleName(slotName(slot, "counters"));
    row.counters->setToolTip(QStringLiteral("Lines answered Ba (written), Bx (high-ROM pointer), Bh (high-ROM "
                                            "block), Bi (comment), Bc (end of file); rejected lines"));
    row.time = new QLabel(this);
    row.time->setObjectName(QStringLiteral("slot%1time").arg(slot));
    row.time->setAccessibleName(slotName(slot, "program time"));
    row.button = new QPushButton(QStringLiteral("Run"), this);
    row.button->setObjectName(QStringLiteral("slot%1button").arg(slot));
    row.button->setAccessibleName(slotName(slot, "run"));
    row.errors = new QPushButton(QStringLiteral("Errors..."), this);
    row.errors->setObjectName(QStringLiteral("slot%1errors").arg(slot));
    row.errors->setAccessibleName(slotName(slot, "error list"));
    row.errors->setToolTip(QStringLiteral("The last run's error list, rejected lines with their line numbers"));
    row.errors->setEnabled(false);
    // Counters and time take the room of their longest text from the start: the window keeps its
    // width when runs fill them in.
    row.counters->setMinimumWidth(
        row.counters->fontMetrics().horizontalAdvance(countersRowText(RunStatistics{
            .blockswritten = 10000, .highrompointers = 10000, .highromblocks = 10000, .commentlines = 10000,
            .eofrecords = 10000, .dataerrors = 10000, .programtime = std::nullopt})));
    row.time->setMinimumWidth(row.time->fontMetrics().horizontalAdvance(QStringLiteral("0000.000 s")));
    showCounters(row, {});
    const int line = index + 1;
    layout->addWidget(row.title, line, 0);
    layout->addWidget(row.port, line, 1);
    layout->addWidget(row.state, line, 2);
    layout->addWidget(row.progress, line, 3);
    layout->addWidget(row.counters, line, 4);
    layout->addWidget(row.time, line, 5);
    layout->addWidget(row.button, line, 6);
    layout->addWidget(row.errors, line, 7);
    connect(row.port, &QComboBox::currentIndexChanged, this, [this, slot] {
        SlotRow& changed = m_slots.at(slot - 1);
        changed.presence.reset();
        // The result was the old port's board.
        clearResult(changed, IdleText);
        refillOtherPortLists(changed);
        saveSettings();
    });
    connect(row.errors, &QPushButton::clicked, this, [this, slot] { showSlotErrors(slot); });
    connect(row.button, &QPushButton::clicked, this, [this, slot] {
        if (isRunning(slot))
            stopSlot(slot);
        else
            programSlot(slot);
    });
}

void GangWindow::chooseFile()
{
    std::optional<QString> path;
    if (m_options.fileChooser) {
        path = m_options.fileChooser();
    } else {
        const QString start = m_filePath.isEmpty() ? QString() : QFileInfo(m_filePath).path();
        const QString chosen = QFileDialog::getOpenFileName(this, QStringLiteral("Hex file"), start,
                                                            QStringLiteral("Hex files (*.hex);;All files (*)"));
        if (!chosen.isEmpty())
            path = chosen;
    }
    if (path)
        loadFile(*path);
}

bool GangWindow::loadFile(const QString& path)
{
    m_filePath = QFileInfo(path).absoluteFilePath();
    m_lines.clear();
    m_check.reset();
    m_fingerprint.reset();
    m_fileFailure.clear();
    m_acceptBox->setChecked(false);
    HexFileContent content = readHexFile(m_filePath);
    if (content.failure) {
        m_fileFailure = content.failure->description;
    } else {
        m_fingerprint = fingerprintFile(m_filePath, content.lines);
        if (!m_fingerprint) {
            m_fileFailure = QStringLiteral("the file changed while it was read");
        } else {
            m_check = checkHexLines(content.lines);
            m_lines = std::move(content.lines);
        }
    }
    showFileVerdict();
    updateButtons();
    saveSettings();
    return m_fileFailure.isEmpty();
}

void GangWindow::showFileVerdict()
{
    m_fileEdit->setText(QDir::toNativeSeparators(m_filePath));
    m_sizeLabel->setText(m_fingerprint ? sizeText(m_fingerprint->size) : QString());
    m_shaLabel->setText(m_fingerprint ? QStringLiteral("SHA-256 %1").arg(QString::fromLatin1(m_fingerprint->sha256))
                                      : QString());
    QString verdict;
    if (m_filePath.isEmpty())
        verdict = QStringLiteral("No file chosen");
    else if (!m_fileFailure.isEmpty())
        verdict = QStringLiteral("Refused: %1").arg(m_fileFailure);
    else if (m_check->clean())
        verdict = QStringLiteral("Clean: %1 lines, %2 data records").arg(m_check->lines).arg(m_check->dataRecords);
    else {
        const HexLineFault& first = m_check->faults.constFirst();
        verdict = QStringLiteral("Faulty: %1 fault(s); %2%3")
                      .arg(m_check->faults.size())
                      .arg(first.line > 0 ? QStringLiteral("line %1: ").arg(first.line) : QString(), first.reason);
    }
    m_verdictLabel->setText(verdict);
    m_acceptBox->setEnabled(m_check && !m_check->clean());
}

bool GangWindow::fileReady() const
{
    return m_check && (m_check->clean() || m_acceptBox->isChecked());
}

void GangWindow::setSlotCount(int count)
{
    count = std::clamp(count, 1, static_cast<int>(MaxSlots));
    if (m_slotCount->value() != count)
        m_slotCount->setValue(count); // comes back here through valueChanged
    for (int i = 0; i < MaxSlots; ++i) {
        SlotRow& row = m_slots.at(i);
        // A running slot stays in sight until its run ends.
        const bool shown = i < count || row.worker;
        for (QWidget* w :
             {static_cast<QWidget*>(row.title), static_cast<QWidget*>(row.port), static_cast<QWidget*>(row.state),
              static_cast<QWidget*>(row.progress), static_cast<QWidget*>(row.counters), static_cast<QWidget*>(row.time),
              static_cast<QWidget*>(row.button), static_cast<QWidget*>(row.errors)})
            w->setVisible(shown);
    }
    saveSettings();
}

int GangWindow::slotCount() const
{
    return m_slotCount->value();
}

void GangWindow::setSlotPort(int slot, const QString& port)
{
    fillPortList(m_slots.at(slot - 1), port);
    refillOtherPortLists(m_slots.at(slot - 1));
    saveSettings();
}

// A port goes in one slot only: the others stop offering it (and offer again what it gave up).
void GangWindow::refillOtherPortLists(const SlotRow& changed)
{
    for (SlotRow& other : m_slots) {
        if (&other != &changed && other.port)
            fillPortList(other, other.port->currentText());
    }
}

QString GangWindow::slotPort(int slot) const
{
    return m_slots.at(slot - 1).port->currentText();
}

void GangWindow::rescanPorts()
{
    QuietStationView view;
    const PortMap map(m_config.portMap);
    OperatorStation scanner(std::make_unique<AnyPortController>(map), map, m_config.entryGuard, &view);
    scanner.portScan();
    m_portNames.clear();
    m_presentNames.clear();
    for (const PortEntry& entry : scanner.ports())
        m_portNames << entry.name;
    for (const UnopenedPort& entry : scanner.unopenedPorts())
        m_presentNames << entry.port.name;
    m_presentNames += m_portNames;
    for (SlotRow& row : m_slots)
        fillPortList(row, row.port->currentText());
    saveSettings();
}

// The ports that opened at the last scan but those another slot has, and the slot's own port even
// when it is away (or held by this slot's run), so auto mode can wait for it.
void GangWindow::fillPortList(SlotRow& row, const QString& keep)
{
    QStringList taken;
    for (const SlotRow& other : m_slots) {
        if (&other != &row && other.port && !other.port->currentText().isEmpty())
            taken << other.port->currentText();
    }
    const QSignalBlocker blocker(row.port);
    row.port->clear();
    row.port->addItem(NoPort);
    for (const QString& name : m_portNames) {
        if (!taken.contains(name) || name == keep)
            row.port->addItem(name);
    }
    if (!keep.isEmpty() && row.port->findText(keep) < 0)
        row.port->addItem(keep);
    row.port->setCurrentIndex(std::max(0, row.port->findText(keep)));
}

std::shared_ptr<const AppendLog> GangWindow::productionLog()
{
    if (m_config.productionLog.isEmpty())
        return {};
    if (!m_log) {
        auto log = std::make_shared<AppendLog>();
        if (const std::optional<Failure> failure = log->open(m_config.productionLog)) {
            ShowAlert(QStringLiteral("Production log error"),
                      productionLogFailureText(m_config.productionLog, *failure), 0);
            return {};
        }
        m_log = std::move(log);
    }
    return m_log;
}

void GangWindow::programSlot(int slot)
{
    SlotRow& row = m_slots.at(slot - 1);
    if (m_ending || row.worker || row.watch || slot > slotCount() || row.port->currentText().isEmpty() ||
        !fileReady())
        return;
    SlotJob job;
    job.slot = slot;
    job.port = row.port->currentText();
    job.map = PortMap(m_config.portMap);
    job.entryGuard = m_config.entryGuard;
    job.file = DialogResult::chosen(m_filePath, QFileInfo(m_filePath).fileName());
    job.lines = m_lines;
    job.run = RunKinds[std::clamp(m_runKind->currentIndex(), 0, 1)].run;
    job.fingerprint = m_fingerprint;
    if (!m_config.productionLog.isEmpty()) {
        // A production run without its record does not start.
        job.productionLog = productionLog();
        if (!job.productionLog)
            return;
    }
    clearResult(row, ProgrammingText);
    row.progress->setRange(0, std::max<int>(1, m_lines.size()));
    row.worker = std::make_unique<SlotWorker>(std::move(job));
    connect(row.worker.get(), &SlotWorker::progress, this,
            [this](int slot, int done, int count, const RunStatistics& statistics) {
                SlotRow& r = m_slots.at(slot - 1);
                r.progress->setRange(0, std::max(1, count));
                r.progress->setValue(done);
                showCounters(r, statistics);
            });
    connect(row.worker.get(), &QThread::finished, this, [this, slot] { slotDone(slot); });
    row.worker->start();
    updateButtons();
}

void GangWindow::stopSlot(int slot)
{
    if (SlotWorker* worker = m_slots.at(slot - 1).worker.get())
        worker->requestStop();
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
    if (!m_config.productionLog.isEmpty() && !productionLog())
        return;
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
    SlotRow& row = m_slots.at(slot - 1);
    if (!row.worker)
        return;
    row.worker->wait();
    row.result = row.worker->result();
    row.worker.reset();
    const SlotResult& result = *row.result;
    // A run that could not open the port (another program held it) has not reached the board.
    if (result.runEnd)
        row.presence.programmed();
    else
        row.presence.notReached();
    showCounters(row, result.statistics);
    const Verdict verdict = result.verdict();
    // The bar takes the verdict's colour: a full bar alone does not say the board passed.
    const QColor colour = VerdictLabel::colourOf(verdict);
    row.progress->setStyleSheet(colour.isValid()
                                    ? QStringLiteral("QProgressBar::chunk { background-color: %1; }").arg(colour.name())
                                    : QString());
    if (result.statistics.eofrecords > 0)
        row.progress->setValue(row.progress->maximum());
    setState(row, result.stateText(), verdict, result.reason(row.port->currentText()));
    row.errors->setEnabled(!result.errorList.isEmpty());
    m_tally.add(verdict);
    showTally();
    if (result.recordFailure)
        ShowAlert(QStringLiteral("Production log error"), *result.recordFailure, 0);
    setSlotCount(slotCount());
    updateButtons();
    Q_EMIT slotFinished(slot);
}

void GangWindow::showCounters(SlotRow& row, const RunStatistics& s)
{
    row.counters->setText(countersRowText(s));
    row.time->setText(s.programtime ? QStringLiteral("%1 s").arg(s.programTimeText()) : QStringLiteral("---"));
}

void GangWindow::setState(SlotRow& row, const QString& text, Verdict verdict, const QString& detail)
{
    row.state->showVerdict(verdict, text, detail);
    row.state->setToolTip(row.state->plainText());
}

void GangWindow::clearResult(SlotRow& row, const QString& text)
{
    row.result.reset();
    row.progress->setValue(0);
    row.progress->setStyleSheet(QString());
    row.errors->setEnabled(false);
    showCounters(row, {});
    setState(row, text);
}

void GangWindow::showTally()
{
    m_tallyLabel->setText(QStringLiteral("This session: %1").arg(m_tally.text()));
}

void GangWindow::showSlotErrors(int slot)
{
    const SlotRow& row = m_slots.at(slot - 1);
    if (!row.result)
        return;
    QStringList lines;
    for (const RejectedLine& rejected : row.result->rejectedLines)
        lines << QStringLiteral("line %1: %2").arg(rejected.line).arg(rejected.entry);
    // The list's other entries (timeouts, a failed exchange, lines never sent), oldest first.
    for (auto entry = row.result->errorList.crbegin(); entry != row.result->errorList.crend(); ++entry) {
        if (std::none_of(row.result->rejectedLines.cbegin(), row.result->rejectedLines.cend(),
                         [&](const RejectedLine& r) { return r.entry == *entry; }))
            lines << *entry;
    }
    auto* dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("slot%1errorlist").arg(slot));
    dialog->setWindowTitle(QStringLiteral("Slot %1 (%2): error list").arg(slot).arg(row.port->currentText()));
    auto* list = new QPlainTextEdit(lines.join(QLatin1Char('\n')), dialog);
    list->setObjectName(QStringLiteral("errorlist"));
    list->setReadOnly(true);
    list->setLineWrapMode(QPlainTextEdit::NoWrap);
    list->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(list);
    dialog->resize(760, 320);
    dialog->show();
}

void GangWindow::updateButtons()
{
    const bool ready = fileReady();
    for (int i = 0; i < MaxSlots; ++i) {
        SlotRow& row = m_slots.at(i);
        const int slot = i + 1;
        const bool running = static_cast<bool>(row.worker);
        row.button->setText(running ? QStringLiteral("Stop") : QStringLiteral("Run"));
        row.button->setAccessibleName(slotName(slot, running ? "stop" : "run"));
        row.button->setEnabled(running || ready);
        row.port->setEnabled(!running);
    }
    m_programAll->setEnabled(ready);
    m_stopAll->setEnabled(runningCount() > 0);
    m_chooseButton->setEnabled(runningCount() == 0);
    m_acceptBox->setEnabled(m_check && !m_check->clean() && runningCount() == 0);
    m_runKind->setEnabled(runningCount() == 0);
}

bool GangWindow::isRunning(int slot) const
{
    return static_cast<bool>(m_slots.at(slot - 1).worker);
}

int GangWindow::runningCount() const
{
    return static_cast<int>(std::count_if(m_slots.begin(), m_slots.end(),
                                          [](const SlotRow& row) { return static_cast<bool>(row.worker); }));
}

std::optional<SlotResult> GangWindow::lastResult(int slot) const
{
    return m_slots.at(slot - 1).result;
}

QString GangWindow::stateText(int slot) const
{
    return m_slots.at(slot - 1).state->plainText();
}

void GangWindow::autoModeChanged(bool on)
{
    for (SlotRow& row : m_slots)
        row.presence.reset();
    if (on && !m_ending) {
        m_autoTimer.start();
        autoLook();
    } else {
        m_autoTimer.stop();
    }
    saveSettings();
}

// Each slot with a port and no run gets one look at a time; what a look finds is handled in
// lookDone().
void GangWindow::autoLook()
{
    if (!m_autoBox->isChecked() || m_ending)
        return;
    for (int i = 0; i < slotCount(); ++i) {
        SlotRow& row = m_slots.at(i);
        if (row.worker || row.watch || row.port->currentText().isEmpty())
            continue;
        const int slot = i + 1;
        row.watch =
            std::make_unique<BoardWatch>(slot, row.port->currentText(), PortMap(m_config.portMap), m_config.entryGuard);
        connect(row.watch.get(), &QThread::finished, this, [this, slot] { lookDone(slot); });
        row.watch->start();
    }
}

void GangWindow::lookDone(int slot)
{
    SlotRow& row = m_slots.at(slot - 1);
    if (!row.watch)
        return;
    row.watch->wait();
    const PortLook look = row.watch->look();
    row.watch.reset();
    const BoardPresence::Change change = row.presence.look(look);
    if (m_autoBox->isChecked() && !row.worker)
        autoProgram(slot, change);
    Q_EMIT boardLooked(slot, row.presence.present());
    if (std::exchange(row.lookAgain, false))
        autoLook();
}

void GangWindow::autoProgram(int slot, BoardPresence::Change change)
{
    SlotRow& row = m_slots.at(slot - 1);
    // Boards already there when auto mode was ticked are not programmed again; a board that
    // comes (or answers again after it had gone) is. A result stays until its board goes away.
    if (change == BoardPresence::Change::Came && fileReady()) {
        programSlot(slot);
    } else if (change == BoardPresence::Change::Went) {
        clearResult(row, WaitingText);
    }
}

// A port came or went: every list shows the ports there now (each slot keeps its own), and in auto
// mode a slot whose port has gone counts its board as gone, so the board that comes next on it is
// programmed as new; slots whose port is there are looked at now, not at the next poll.
void GangWindow::portsCameOrWent()
{
    QList<PortEntry> listed;
    for (const QString& name : m_portNames)
        listed << PortEntry{name, PortMap(m_config.portMap).devicePath(name).value_or(QString()), {}};
    QStringList present;
    for (const PortEntry& entry : refreshedPorts(PortMap(m_config.portMap), listed, m_presentNames))
        present << entry.name;
    // The watch is coarse (any change in a watched folder, the settings file's own included).
    if (present == m_portNames)
        return;
    m_portNames = present;
    for (SlotRow& row : m_slots)
        fillPortList(row, row.port->currentText());
    if (!m_autoBox->isChecked())
        return;
    for (int i = 0; i < slotCount(); ++i) {
        SlotRow& row = m_slots.at(i);
        if (row.worker || row.port->currentText().isEmpty())
            continue;
        if (row.watch)
            row.lookAgain = true;
        else if (!m_portNames.contains(row.port->currentText())) {
            const BoardPresence::Change change = row.presence.look(PortLook::PortGone);
            if (change != BoardPresence::Change::None)
                autoProgram(i + 1, change);
        }
    }
    autoLook();
}

// As large as the slots ask for, within the screen; then where (and as large as) the operator
// last left it.
void GangWindow::fitToScreen()
{
    const QWidget* slotPanel = m_slotScroll->widget();
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const QSize wanted(std::max(sizeHint().width(), slotPanel->sizeHint().width() + scrollBar),
                       sizeHint().height() - m_slotScroll->sizeHint().height() + slotPanel->sizeHint().height());
    const QSize border = frameGeometry().size() - geometry().size();
    resize(wanted.boundedTo(availableAreaFor(frameGeometry()).size() - border).expandedTo(minimumSizeHint()));
    m_places.restore(*this, true);
}

// The window system's border is known only once the window is shown: a window sized to the
// whole screen before then is brought back within it.
void GangWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    const QRect area = availableAreaFor(frameGeometry());
    if (area.contains(frameGeometry()))
        return;
    const QSize border = frameGeometry().size() - geometry().size();
    resize(size().boundedTo(area.size() - border).expandedTo(minimumSizeHint()));
    move(keptWithin(frameGeometry(), area).topLeft());
}

void GangWindow::loadSettings()
{
    m_loading = true;
    // A link, FIFO, device or folder in the file's place is left alone; the defaults serve.
    m_settingsFile.load();
    const IniSettings& settings = m_settingsFile;
    const bool autoMode = settings.value(QStringLiteral("auto"), false).toBool();
    m_slotCount->setValue(settings.value(QStringLiteral("slots"), DefaultSlots).toInt());
    for (int slot = 1; slot <= MaxSlots; ++slot) {
        const QString port = settings.value(QStringLiteral("slot%1/port").arg(slot)).toString();
        if (!port.isEmpty())
            setSlotPort(slot, port);
    }
    const QString kind = settings.value(QStringLiteral("runKind")).toString();
    for (int i = 0; i < 2; ++i) {
        if (kind == QLatin1String(RunKinds[i].name))
            m_runKind->setCurrentIndex(i);
    }
    const QString file = settings.value(QStringLiteral("file")).toString();
    if (!file.isEmpty())
        loadFile(file);
    m_loading = false;
    setSlotCount(m_slotCount->value());
    m_autoBox->setChecked(autoMode);
}

void GangWindow::saveSettings()
{
    if (m_loading || m_settingsFile.refusal())
        return;
    IniSettings& settings = m_settingsFile;
    settings.setValue(QStringLiteral("slots"), m_slotCount->value());
    for (int slot = 1; slot <= MaxSlots; ++slot)
        settings.setValue(QStringLiteral("slot%1/port").arg(slot), m_slots.at(slot - 1).port->currentText());
    settings.setValue(QStringLiteral("runKind"),
                      QLatin1String(RunKinds[std::clamp(m_runKind->currentIndex(), 0, 1)].name));
    settings.setValue(QStringLiteral("file"), m_filePath);
    settings.setValue(QStringLiteral("auto"), m_autoBox->isChecked());
    // Settings not kept are no reason to stop production.
    (void)settings.save();
}

void GangWindow::endRuns()
{
    m_ending = true;
    m_autoTimer.stop();
    stopAll();
    QEventLoop loop;
    connect(this, &GangWindow::slotFinished, &loop, [this, &loop] {
        if (runningCount() == 0)
            loop.quit();
    });
    if (runningCount() > 0)
        loop.exec();
}

void GangWindow::closeEvent(QCloseEvent* event)
{
    const int running = runningCount();
    if (running > 0) {
        const QString question =
            QStringLiteral("%1 slot(s) are programming.\r\n\r\nStop them and close ends the runs still going "
                           "when you answer (each is kept in the production log as a stopped run); Keep running "
                           "goes on.")
                .arg(running);
        if (!ShowAlert(WindowTitle, question, 0, CloseButtons)) {
            event->ignore();
            return;
        }
        endRuns();
    }
    m_autoTimer.stop();
    saveSettings();
    m_places.remember(*this, true);
    event->accept();
}

} // namespace bl4410
