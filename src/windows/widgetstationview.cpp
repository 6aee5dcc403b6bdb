/*
 * Puts what a station reports into an operator window's controls and hands the operator's choices
 * back to the station. Outside a transfer each report is written to its control at once. Between
 * transferStarted() and transferEnded() the frequent reports collect in m_pending, where a newer
 * value replaces the older one, and a single-shot timer armed by showTransmitted() writes the
 * batch out through paintPending(). transferEnded() writes what is left, so no last value is lost.
 * Port list, file name, hints and verdicts bypass this buffer even while a transfer runs.
 */
#include "widgetstationview.h"

#include "app/beeper.h"
#include "app/portscanform.h"
#include "app/showalert.h"
#include "app/verdictlabel.h"
#include "windows/portlistcombo.h"
#include "windows/stationcontrols.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTextCursor>

#include <cmath>
#include <utility>

namespace bl4410 {

namespace {

const QString HexFileTitle = QStringLiteral("Select Hex file to load");
const QString HexFileFilter = QStringLiteral("Hex files,*.hex");

QString tooltipFor(const PortEntry& entry)
{
    const QString path = QDir::toNativeSeparators(entry.devicePath);
    return entry.description.isEmpty() ? path : QStringLiteral("%1 (%2)").arg(path, entry.description);
}

} // namespace

WidgetStationView::WidgetStationView(StationControls& controls, QWidget* owner)
    : m_controls(controls)
    , m_owner(owner)
    , m_scanForm(new PortScanForm(owner))
{
    // With a zero interval the timer fires once, as soon as the event loop gets to run, and stays
    // idle until showTransmitted() starts it again.
    m_paintTimer.setSingleShot(true);
    m_paintTimer.setInterval(0);
    QObject::connect(&m_paintTimer, &QTimer::timeout, [this] { paintPending(); });
}

WidgetStationView::~WidgetStationView() = default;

void WidgetStationView::showTransmitted(const QString& text)
{
    if (!m_transferring) {
        setTransmitted(text);
        return;
    }
    // With the last paint at 0 ms, frames at 60, 120 and 180 ms only replace the stored text; one
    // at 240 ms passes the 200 ms PaintInterval and arms the timer.
    m_pending.transmitted = text;
    // The frame is written right after this returns, and the timer fires in the first event pass
    // of the wait for its answer: the paint takes place while the frame is on the line, never
    // between an answer and the next frame.
    if (!m_paintTimer.isActive() && std::chrono::steady_clock::now() - m_lastPaint >= PaintInterval)
        m_paintTimer.start();
}

void WidgetStationView::showReceived(const QString& text)
{
    // Storing the text starts no timer: it shows with a paint that a transmitted frame arms,
    // before an alert, or when the transfer ends.
    if (m_transferring)
        m_pending.received = text;
    else
        setReceived(text);
}

void WidgetStationView::showResponseCode(const QString& code, Rgb colour, const QString& explanation)
{
    const ResponseCodeText shown{code, colour, explanation};
    if (m_transferring)
        m_pending.responseCode = shown;
    else
        setResponseCode(shown);
}

void WidgetStationView::setTransmitted(const QString& text)
{
    m_controls.txbufferbox->setText(text);
}

void WidgetStationView::setReceived(const QString& text)
{
    m_controls.rxbufferbox->setText(text);
}

void WidgetStationView::setResponseCode(const ResponseCodeText& shown)
{
    const Rgb colour = shown.colour;
    m_controls.responsecode->setText(shown.code);
    QPalette palette = m_controls.responsecode->palette();
    palette.setColor(QPalette::Base, QColor(colour.red, colour.green, colour.blue));
    // Black on full blue or red is hard to read.
    const double luminance = 0.299 * colour.red + 0.587 * colour.green + 0.114 * colour.blue;
    // Full blue gives 0.114 * 255, about 29, and full red about 76, so both get white text; full
    // green gives about 150 and keeps black.
    palette.setColor(QPalette::Text, luminance < 128 ? Qt::white : Qt::black);
    m_controls.responsecode->setPalette(palette);
    m_controls.responsedecode->setText(shown.explanation);
}

bool WidgetStationView::showProgressChecked() const
{
    return m_controls.showprogress->isChecked();
}

bool WidgetStationView::runWithErrorsChecked() const
{
    return m_controls.runwitherrors->isChecked();
}

void WidgetStationView::showPortList(const QList<PortEntry>& ports)
{
    PortListCombo* list = m_controls.portselect;
    list->clear();
    // The prompt takes index 0, so the first port is entry 1, and showPortSelection(0) goes back
    // to the prompt.
    list->addItem(QStringLiteral("Select"));
    for (const PortEntry& entry : ports) {
        list->addItem(entry.name);
        list->setItemData(list->count() - 1, tooltipFor(entry), Qt::ToolTipRole);
    }
}

void WidgetStationView::showPortSelection(int entry)
{
    m_controls.portselect->setCurrentIndex(entry);
}

void WidgetStationView::showScanning(bool scanning)
{
    if (scanning)
        m_scanForm->showOver(m_owner);
    else
        m_scanForm->hideScan();
}

void WidgetStationView::showPortHint(const QString& hint)
{
    m_controls.porthint->setText(hint);
    m_controls.porthint->setVisible(!hint.isEmpty());
}

void WidgetStationView::showStatistics(const RunStatistics& statistics)
{
    if (m_transferring)
        m_pending.statistics = statistics;
    else
        setStatistics(statistics);
}

void WidgetStationView::setStatistics(const RunStatistics& statistics)
{
    // Each counter pairs a pointer to its box with a pointer to its value in the statistics, so a
    // counter added to that table is shown without a change here.
    for (const StationControls::Counter& counter : StationControls::Counters)
        (m_controls.*counter.box)->setText(QString::number(statistics.*counter.counter.value));
    m_controls.programtime->setText(statistics.programTimeText());
}

void WidgetStationView::showErrorList(const QString& text)
{
    if (m_transferring)
        m_pending.errorList = text;
    else
        setErrorList(text);
}

void WidgetStationView::setErrorList(const QString& text)
{
    // A run that meets thousands of rejected lines puts an entry in front of the list for each;
    // setting the whole text every time would grow with the square of the list.
    const qsizetype added = text.size() - m_shownErrorList.size();
    QPlainTextEdit* list = m_controls.errorlist;
    // Only the new front part is inserted when the old text is still the tail: with "B" shown and
    // "AB" given, added is 1 and "A" goes in at the start. A cleared, shortened or otherwise
    // changed list fails the test and is set whole. This relies on m_shownErrorList matching what
    // the control holds.
    if (added > 0 && !m_shownErrorList.isEmpty() &&
        QStringView(text).right(m_shownErrorList.size()) == m_shownErrorList) {
        QTextCursor cursor(list->document());
        cursor.movePosition(QTextCursor::Start);
        cursor.insertText(text.left(added));
    } else {
        list->setPlainText(text);
    }
    m_shownErrorList = text;
}

void WidgetStationView::showFileName(const QString& path)
{
    m_controls.codefilename->setText(path);
}

QString WidgetStationView::progressText(std::optional<double> secondsLeft)
{
    QString text = QStringLiteral("%v of %m lines");
    // Rounded up, so 2.1 seconds reads "3 s left" and zero appears only when nothing remains. The
    // bar itself fills in %v and %m.
    if (secondsLeft)
        text += QStringLiteral(", %1 s left").arg(std::ceil(*secondsLeft), 0, 'f', 0);
    return text;
}

void WidgetStationView::showTransferProgress(int linesDone, int lineCount, std::optional<double> secondsLeft)
{
    const TransferProgress progress{linesDone, lineCount, secondsLeft};
    if (m_transferring)
        m_pending.progress = progress;
    else
        setTransferProgress(progress);
}

void WidgetStationView::setTransferProgress(const TransferProgress& progress)
{
    QProgressBar* bar = m_controls.progress;
    // Kept for showRunEnd(), which needs to know whether the bar stands for a real transfer.
    m_lineCount = progress.lineCount;
    if (progress.lineCount <= 0) {
        // A range of 0 to 0 would turn the bar into a moving busy indicator; 0 to 1 with value 0
        // leaves it empty and still.
        bar->setRange(0, 1);
        bar->setValue(0);
        bar->setFormat(QString());
        return;
    }
    bar->setRange(0, progress.lineCount);
    bar->setValue(progress.linesDone);
    bar->setFormat(progressText(progress.secondsLeft));
}

void WidgetStationView::transferStarted()
{
    m_transferring = true;
    // Counting from the start holds the first paint back for a full PaintInterval.
    m_lastPaint = std::chrono::steady_clock::now();
}

void WidgetStationView::transferEnded()
{
    // The flag drops first, so reports from here on go straight to the controls; the stopped timer
    // cannot paint once more after the final values are applied.
    m_transferring = false;
    m_paintTimer.stop();
    applyPending();
}

void WidgetStationView::applyPending()
{
    // The batch is taken out and m_pending emptied before any control is touched, so a value
    // stored meanwhile belongs to the next batch and is not wiped.
    Pending pending = std::exchange(m_pending, Pending{});
    if (pending.transmitted)
        setTransmitted(*pending.transmitted);
    if (pending.received)
        setReceived(*pending.received);
    if (pending.responseCode)
        setResponseCode(*pending.responseCode);
    if (pending.statistics)
        setStatistics(*pending.statistics);
    if (pending.errorList)
        setErrorList(*pending.errorList);
    // Last: the progress bar repaints the window's changed parts at once when its value moves.
    if (pending.progress)
        setTransferProgress(*pending.progress);
}

void WidgetStationView::paintPending()
{
    applyPending();
    m_lastPaint = std::chrono::steady_clock::now();
    // The paint is due now, while the frame is on the line, not in the event pass before the next
    // frame goes out.
    if (m_owner)
        QCoreApplication::sendPostedEvents(m_owner->window(), QEvent::UpdateRequest);
}

void WidgetStationView::setProgrammingEnabled(bool enabled)
{
    for (QAbstractButton* button : std::as_const(m_programmingButtons))
        button->setEnabled(enabled);
}

void WidgetStationView::beep()
{
    Beeper::beep();
}

// Belongs after the transfer's last progress has been applied, because setTransferProgress() sets
// the bar's format again and would replace the text written here.
void WidgetStationView::showRunEnd(RunEnd end, qsizetype rejectedLines)
{
    const Verdict verdict = verdictOf(end);
    m_controls.verdict->showVerdict(verdict, verdictLine(end, rejectedLines));
    // A bar that a bad end left looks like no success: it says where the run ended, without a
    // time left, and takes the verdict's colour.
    if (verdict != Verdict::Passed) {
        QProgressBar* bar = m_controls.progress;
        bar->setFormat((m_lineCount > 0 ? QStringLiteral("%v of %m lines: ") : QString()) + runEndText(end));
        bar->setTextVisible(true);
        bar->setStyleSheet(QStringLiteral("QProgressBar::chunk { background-color: %1; }")
                               .arg(VerdictLabel::colourOf(verdict).name()));
    }
    Beeper::runEnded(verdict);
}

void WidgetStationView::clearRunEnd()
{
    m_controls.verdict->clearVerdict();
    // Only the colour is reset; the bar's text stays until the next progress report.
    m_controls.progress->setStyleSheet(QString());
}

void WidgetStationView::showRunNote(const QString& note)
{
    VerdictLabel* label = m_controls.verdict;
    // Only the first line is kept, so a second note replaces the earlier one instead of piling up
    // below it.
    const QString line = label->plainText().section(QLatin1Char('\n'), 0, 0);
    label->showVerdict(label->verdict(), line, note);
}

void WidgetStationView::showNotProgrammed(const QString& fileName)
{
    m_controls.verdict->showVerdict(
        Verdict::None, QStringLiteral("Not programmed: %1 refused, the board was not touched").arg(fileName));
}

bool WidgetStationView::alert(const QString& title, const QString& text, int mode, const Failure& failure)
{
    // The window behind the alert shows where the transfer stands.
    if (m_transferring)
        paintPending();
    return ShowAlert(title, text, mode, failure);
}

DialogResult WidgetStationView::chooseHexFile(const QString& startDirectory)
{
    QString fileName;
    if (!m_chooser)
        return OpenFileDialog(HexFileTitle, fileName, startDirectory, HexFileFilter);
    // The chooser is shared by the whole program, so it is swapped in for this one call and the
    // previous one put back. The bl4410:: prefix is needed because the member setFileChooser()
    // hides the free function.
    const FileChooser previous = bl4410::setFileChooser(m_chooser);
    const DialogResult result = OpenFileDialog(HexFileTitle, fileName, startDirectory, HexFileFilter);
    bl4410::setFileChooser(previous);
    return result;
}

} // namespace bl4410
