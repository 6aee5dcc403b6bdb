#include "testerwindow.h"

#include "app/settingsrefusal.h"
#include "app/showalert.h"
#include "app/verdictlabel.h"
#include "core/version.h"
#include "protocol/frames.h"
#include "serial/anyportcontroller.h"
#include "serial/operatorstation.h"
#include "serial/transcriptport.h"
#include "windows/controllerlifecycle.h"
#include "windows/portlistcombo.h"
#include "windows/stationcontrols.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace bl4410 {

namespace {

const QString Caption = QStringLiteral("Bootloader 4410 tester");

// The test-frame grid, row by row; -1 leaves the cell empty. The middle column holds the valid
// data records, the right column the faulty frames.
constexpr int NoButton = -1;
constexpr std::array<std::array<int, 3>, 6> CatalogueGrid{{
    {7, 16, 15},
    {6, 1, 0},
    {8, 13, 2},
    {10, 17, 3},
    {9, NoButton, 4},
    {NoButton, NoButton, 5},
}};
constexpr int LineAtOnceButton = 14;
constexpr int AppEntryButton = 11;
constexpr std::array<int, 3> LinkRowButtons{12, 19, 18};

// Alt and the underlined letter press these, also from the keyboard-sending boxes, which send
// plain keys only.
constexpr std::array<const char*, 3> ReadfileCaptions{"&Write file", "&App(Write)", "&BL(Write)"};
constexpr std::array<WriteRun, 3> ReadfileRuns{WriteRun::FileOnly, WriteRun::WithEntry, WriteRun::WithoutEntry};

// A key that produces no character (arrows, Home, Shift) has no code.
constexpr int NoCharacter = -1;
// Any character beyond 8 bits counts as one the boxes do not take.
constexpr int WideCharacter = 256;

int characterCode(const QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return CR;
    const QString text = event->text();
    if (text.isEmpty())
        return NoCharacter;
    if (text.size() > 1 || text.at(0).unicode() > 255)
        return WideCharacter;
    return text.at(0).unicode();
}

// Tab moves the focus as everywhere else; the key handlers never see it.
bool isFocusKey(const QKeyEvent* event)
{
    return (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) &&
           !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
}

QFrame* separator(QWidget* parent, int index)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("Line1_%1").arg(index));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setLineWidth(2);
    return line;
}

// Alt with a key is a window's shortcut key (its underlined letter), never a key to send. With
// Ctrl as well it is a character (AltGr on Windows comes as Ctrl+Alt).
bool isShortcutKey(const QKeyEvent* event)
{
    return (event->modifiers() & Qt::AltModifier) && !(event->modifiers() & Qt::ControlModifier);
}

} // namespace

TesterWindow::TesterWindow(TesterWindowOptions options, QWidget* parent)
    : OperatorWindow(QStringLiteral("main"), options, parent)
    , m_options(std::move(options))
    , m_settingsPath(m_options.settingsPath.isEmpty() ? settingsPath() : m_options.settingsPath)
{
    createControls();
    layOut();
    setTabOrderTopToBottom();
    wrapForSmallScreens();
    connectStation(transcribedPort());

    startUp();
    if (!m_config.problems.isEmpty() || m_settingsRefusal)
        QTimer::singleShot(0, this, [this] {
            // One after the other: an alert asked for while another is on screen is dropped.
            reportConfigProblems();
            reportSettingsRefusal(m_settingsPath, m_settingsRefusal);
        });
}

std::unique_ptr<PortController> TesterWindow::transcribedPort()
{
    auto port = std::make_unique<AnyPortController>(PortMap(m_config));
    if (m_config.transcriptLog.isEmpty())
        return port;
    auto transcribed = std::make_unique<TranscriptPortController>(std::move(port));
    if (const std::optional<Failure> failure = transcribed->openTranscript(m_config.transcriptLog)) {
        m_config.problems << QStringLiteral("transcript_log: %1 cannot be opened for appending (%2); no transcript is "
                                            "written")
                                 .arg(QDir::toNativeSeparators(m_config.transcriptLog), failure->description);
    }
    return transcribed;
}

void TesterWindow::createControls()
{
    const auto& catalogue = testCatalogue();
    for (int i = 0; i < CatalogueSize; ++i)
        m_cmmd[i] = makeButton(QStringLiteral("cmmd_%1").arg(i), QLatin1String(catalogue[i].caption),
                               [this, i] { cmmd_Click(i); });
    for (int i = 0; i < int(m_readfile.size()); ++i)
        m_readfile[i] = makeButton(QStringLiteral("readfile_%1").arg(i), QLatin1String(ReadfileCaptions[i]),
                                   [this, i] { readfile_Click(i); });
    m_Command1 = makeButton(QStringLiteral("Command1"), QStringLiteral("&Stop"), [this] { Command1_Click(); });
    m_Command2 = makeButton(QStringLiteral("Command2"), QStringLiteral("BL4410"), [this] { Command2_Click(); });

    auto box = [this](const char* name, const QString& accessibleName, bool readOnly, bool centred) {
        auto* b = new QLineEdit(this);
        b->setObjectName(QLatin1String(name));
        b->setAccessibleName(accessibleName);
        b->setReadOnly(readOnly);
        if (centred)
            b->setAlignment(Qt::AlignCenter);
        return b;
    };
    m_keycount = box("keycount", QStringLiteral("Key count"), true, true);
    m_keycount->setText(QStringLiteral("0"));
    // Only the key handler writes here. Read-only also keeps out pasting, dropping and composed
    // input, while key presses still reach the handler.
    m_immediate = box("immediate", QStringLiteral("Immediate key"), true, true);
    m_immediatestring = box("immediatestring", QStringLiteral("Key log"), false, false);
    m_lineatonce = box("lineatonce", QStringLiteral("Line to send"), false, false);
    // Composed characters then come as key presses, which the handler filters.
    m_lineatonce->setAttribute(Qt::WA_InputMethodEnabled, false);
    const QFontMetrics metrics(font());
    for (QLineEdit* narrow : {m_keycount, m_immediate})
        narrow->setFixedWidth(metrics.horizontalAdvance(QStringLiteral("[cr]00")) + 4 * metrics.averageCharWidth());

    for (QObject* watched : {static_cast<QObject*>(m_immediate), static_cast<QObject*>(m_lineatonce),
                             static_cast<QObject*>(m_immediatestring), static_cast<QObject*>(m_keycount),
                             static_cast<QObject*>(m_controls->errorlist->viewport())})
        watched->installEventFilter(this);
}

void TesterWindow::layOut()
{
    StationControls& c = *m_controls;
    auto* top = new QVBoxLayout(this);
    top->setSpacing(6);

    top->addLayout(responseRow());

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    for (int row = 0; row < int(CatalogueGrid.size()); ++row) {
        for (int column = 0; column < 3; ++column) {
            const int index = CatalogueGrid[row][column];
            if (index != NoButton)
                grid->addWidget(m_cmmd[index], row, column);
        }
    }
    for (int column = 0; column < 3; ++column)
        grid->setColumnStretch(column, 1);
    top->addLayout(grid);
    top->addWidget(separator(this, 0));

    auto* immediateRow = new QHBoxLayout;
    auto* immediateLabel = new QLabel(QStringLiteral("Immediate"), this);
    immediateLabel->setObjectName(QStringLiteral("Label1_0"));
    immediateLabel->setBuddy(m_immediate);
    immediateRow->addWidget(immediateLabel);
    immediateRow->addWidget(m_keycount);
    immediateRow->addWidget(m_immediate);
    immediateRow->addStretch(1);
    top->addLayout(immediateRow);
    top->addWidget(m_immediatestring);
    top->addWidget(separator(this, 1));

    auto* lineRow = new QHBoxLayout;
    lineRow->addWidget(m_cmmd[LineAtOnceButton]);
    lineRow->addStretch(1);
    top->addLayout(lineRow);
    top->addWidget(m_lineatonce);
    top->addWidget(separator(this, 2));

    auto* programmingRow = new QHBoxLayout;
    programmingRow->addWidget(m_cmmd[AppEntryButton]);
    for (QPushButton* b : m_readfile)
        programmingRow->addWidget(b);
    programmingRow->addWidget(m_Command1);
    top->addLayout(programmingRow);
    top->addWidget(c.codefilename);
    top->addWidget(c.progress);
    // As readable from a distance as the controller's: after a bad end the verdict, not the code
    // box above, is the loudest thing in the window.
    c.verdict->setSize(VerdictLabel::Size::Large);
    top->addWidget(c.verdict);

    top->addLayout(statisticsGrid(CheckBoxes::InStatistics));
    const QFontMetrics listMetrics(c.errorlist->font());
    c.errorlist->setMinimumHeight(9 * listMetrics.lineSpacing());
    top->addWidget(c.errorlist, 1);
    top->addWidget(separator(this, 3));

    QHBoxLayout* linkRow = portRow();
    for (int index : LinkRowButtons)
        linkRow->addWidget(m_cmmd[index]);
    linkRow->addStretch(1);
    linkRow->addWidget(m_Command2);
    top->addLayout(linkRow);
    top->addWidget(c.txbufferbox);
    top->addWidget(c.rxbufferbox);
    top->addWidget(c.porthint);
}

void TesterWindow::setTabOrderTopToBottom()
{
    const StationControls& c = *m_controls;
    QList<QWidget*> order{c.responsecode, c.responsedecode};
    for (const auto& row : CatalogueGrid) {
        for (int index : row) {
            if (index != NoButton)
                order << m_cmmd[index];
        }
    }
    order << m_keycount << m_immediate << m_immediatestring << m_cmmd[LineAtOnceButton] << m_lineatonce
          << m_cmmd[AppEntryButton] << m_readfile[0] << m_readfile[1] << m_readfile[2] << m_Command1 << c.codefilename;
    order << statisticsTabOrder(CheckBoxes::InStatistics) << c.errorlist << c.portselect;
    for (int index : LinkRowButtons)
        order << m_cmmd[index];
    order << m_Command2 << c.txbufferbox << c.rxbufferbox;
    chainTabOrder(order);
}

void TesterWindow::startUp()
{
    setWindowTitle(Caption + QStringLiteral("  ") + VersionString());
    m_station->portScan();
    m_controlChars = InitControlChars();
    // The designed size, cut to the screen where the window was last closed (the controls then
    // scroll). Fixing it tells the window manager as well, so it offers no border drag and no
    // maximise.
    for (int pass = 0; pass < 2; ++pass) {
        m_loadSize = screenFittedSize();
        setFixedSize(m_loadSize);
        if (!m_places.restore(*this, false))
            break;
    }
    m_sizeLocked = true;
    // A link, FIFO, device or folder on the path is left alone: the defaults serve, nothing is saved.
    m_settingsRefusal = settingsFileRefusal(m_settingsPath);
    SettingsFile(QStringLiteral("load"), m_settingsPath, m_settings);
    m_station->setHexDirectory(QString::fromLocal8Bit(m_settings[0]));
}

void TesterWindow::reportConfigProblems()
{
    if (m_config.problems.isEmpty())
        return;
    ShowAlert(QStringLiteral("bl4410.conf"),
              QStringLiteral("Some lines of the configuration file were not used:\r\n\r\n") +
                  m_config.problems.join(QStringLiteral("\r\n")),
              3);
}

void TesterWindow::applySizeLock()
{
    if (!m_sizeLocked || m_closed)
        return;
    const Qt::WindowStates state = windowState();
    if (state & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
        // Restored once the platform has finished its own state change.
        QMetaObject::invokeMethod(
            this, [this] { setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen)); },
            Qt::QueuedConnection);
        return;
    }
    if (!(state & Qt::WindowMinimized) && size() != m_loadSize)
        resize(m_loadSize);
}

void TesterWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    applySizeLock();
}

void TesterWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        applySizeLock();
}

void TesterWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    if (m_closed)
        return;
    m_closed = true;
    m_places.remember(*this, false);
    // A run waiting for an answer ends like Stop, and nothing more is sent or shown.
    m_station->abandon();
    m_station->closePort();
    // A folder name holding a line break would split line 1 into two: the previous directory stays.
    const QByteArray hexdir = m_station->hexDirectory().toLocal8Bit();
    if (!hexdir.contains('\r') && !hexdir.contains('\n'))
        m_settings[0] = hexdir;
    if (!m_settingsRefusal)
        SettingsFile(QStringLiteral("save"), m_settingsPath, m_settings);
    // A controller run ends like Stop, and its directory is not handed back to a closed tester.
    CloseController();
    // The other windows (the controller window, a scan or an alert) go without their own handling.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window != this && window->isVisible())
            window->hide();
    }
    // At once, not through quit(): no further close handling, and every running loop ends.
    QCoreApplication::exit(0);
}

bool TesterWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == m_immediatestring || watched == m_keycount) {
            clearKeyLog();
            return true;
        }
        if (watched == m_controls->errorlist->viewport()) {
            m_station->clearErrorList();
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress && (watched == m_immediate || watched == m_lineatonce)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (isFocusKey(key))
            return false;
        if (isShortcutKey(key))
            return true;
        const int code = characterCode(key);
        return watched == m_immediate ? immediate_KeyPress(code) : lineatonce_KeyPress(code);
    }
    return QWidget::eventFilter(watched, event);
}

void TesterWindow::cmmd_Click(int index)
{
    m_station->reset_responses();
    m_station->comWrite(catalogueFrame(index, m_station->entryGuard(), m_lineatonce->text().toLatin1()), CatalogueWait);
}

void TesterWindow::readfile_Click(int index)
{
    m_station->writeRun(ReadfileRuns[index], RunOrder::ResetThenChoose);
    reportUnsavableDirectory();
}

void TesterWindow::reportUnsavableDirectory()
{
    // The settings file keeps the directory on one line: a folder name holding a line break
    // cannot be kept there, and the one saved stays. Said once per such folder, when it is taken.
    const QString hexdir = m_station->hexDirectory();
    if ((!hexdir.contains(QLatin1Char('\r')) && !hexdir.contains(QLatin1Char('\n'))) || hexdir == m_reportedDirectory)
        return;
    m_reportedDirectory = hexdir;
    ShowAlert(QStringLiteral("Settings file"),
              QStringLiteral("The folder\r\n%1\r\ncannot be remembered for the next start: its name holds a line "
                             "break. The file dialog will start in the folder saved before.")
                  .arg(QDir::toNativeSeparators(hexdir)),
              3);
}

void TesterWindow::Command1_Click()
{
    m_station->stop();
}

void TesterWindow::Command2_Click()
{
    if (m_options.showController)
        m_station->setHexDirectory(m_options.showController(this, m_station->hexDirectory()));
    reportUnsavableDirectory();
}

bool TesterWindow::immediate_KeyPress(int key)
{
    QByteArray sent;
    if (key == m_controlChars.cr) {
        m_immediatestring->setText(m_immediatestring->text() + QStringLiteral("[cr]"));
        m_immediate->setText(QStringLiteral("[cr]"));
        sent = QByteArray(1, m_controlChars.cr);
    } else if (key >= 32 && key <= 126) {
        const QString character(QChar(static_cast<char16_t>(key)));
        m_immediatestring->setText(m_immediatestring->text() + character);
        m_immediate->setText(character);
        sent = QByteArray(1, static_cast<char>(key));
    } else {
        return true; // dropped: not sent, logged or counted
    }
    m_station->reset_responses();
    m_station->comWrite(sent, 0);
    m_keycount->setText(QString::number(m_keycount->text().toInt() + 1));
    return true;
}

bool TesterWindow::lineatonce_KeyPress(int key)
{
    if (key == m_controlChars.cr) {
        cmmd_Click(LineAtOnceButton);
        return true;
    }
    // Navigation keys, backspace, printable characters and DEL edit the line as usual.
    const bool edits =
        key == NoCharacter || key == m_controlChars.bs || (key >= 32 && key <= 126) || key == m_controlChars.del;
    return !edits;
}

void TesterWindow::clearKeyLog()
{
    m_immediatestring->clear();
    m_keycount->setText(QStringLiteral("0"));
}

} // namespace bl4410
