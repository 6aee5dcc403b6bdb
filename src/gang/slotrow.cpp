#include "slotrow.h"

#include "app/enterpress.h"
#include "app/verdictlabel.h"

#include <QComboBox>
#include <QDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace bl4410 {

const QString SlotRow::IdleText = QStringLiteral("idle");
const QString SlotRow::WaitingText = QStringLiteral("waiting for a board");

namespace {

const QString ProgrammingText = QStringLiteral("programming");
// A label of 24 characters as a label printer makes them: the label field shows one whole.
const QString PrintedLabel = QStringLiteral("SN-ABCD-0002SN-ABCD-0002");
const QString NoPort = QString();

QString slotName(int slot, const char* what)
{
    return QStringLiteral("Slot %1 %2").arg(slot).arg(QLatin1String(what));
}

// The counters in two lines of three, so the slot's row stays narrow enough for a small screen.
QString countersText(const RunStatistics& statistics)
{
    const QString separator = QStringLiteral("  ");
    const QStringList parts = countersRowText(statistics).split(separator);
    const qsizetype half = (parts.size() + 1) / 2;
    return parts.mid(0, half).join(separator) + QLatin1Char('\n') + parts.mid(half).join(separator);
}

} // namespace

SlotRow::SlotRow(int slot, QWidget* owner, QGridLayout* grid)
    : m_slot(slot)
    , m_owner(owner)
{
    m_title = new QLabel(QStringLiteral("Slot %1").arg(slot), owner);
    m_port = new QComboBox(owner);
    m_port->setObjectName(QStringLiteral("slot%1port").arg(slot));
    m_port->setAccessibleName(slotName(slot, "port"));
    m_port->setMinimumContentsLength(6);
    m_title->setBuddy(m_port);
    m_state = new VerdictLabel(VerdictLabel::Size::Large, owner);
    m_state->setObjectName(QStringLiteral("slot%1state").arg(slot));
    m_state->setAccessibleName(slotName(slot, "state"));
    m_state->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A long reason must not widen the window: it wraps, and the whole text is in the tooltip.
    m_state->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Narrow enough that a slot's row, label field and all, fits a screen 1024 wide.
    m_state->setMinimumWidth(130);
    // Nor may it make the row taller: every row keeps one height whatever its text, so the rows (and
    // the label fields an operator scans into) never move under the operator's eyes. Room for a
    // verdict over two lines and a line of its reason; more is cut, and is in the tooltip.
    m_state->setFixedHeight(2 * m_state->fontMetrics().height() + owner->fontMetrics().height() +
                            2 * m_state->margin());
    setState(IdleText);
    m_progress = new QProgressBar(owner);
    m_progress->setObjectName(QStringLiteral("slot%1progress").arg(slot));
    m_progress->setAccessibleName(slotName(slot, "progress"));
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    m_progress->setFormat(QStringLiteral("%v / %m"));
    m_progress->setToolTip(QStringLiteral("Lines answered of the file's lines"));
    m_progress->setMinimumWidth(90);
    m_counters = new QLabel(owner);
    m_counters->setObjectName(QStringLiteral("slot%1counters").arg(slot));
    m_counters->setAccessibleName(slotName(slot, "counters"));
    m_counters->setToolTip(QStringLiteral("Lines answered Ba (written), Bx (high-ROM pointer), Bh (high-ROM "
                                          "block), Bi (comment), Bc (end of file); rejected lines"));
    m_time = new QLabel(owner);
    m_time->setObjectName(QStringLiteral("slot%1time").arg(slot));
    m_time->setAccessibleName(slotName(slot, "program time"));
    m_button = new QPushButton(QStringLiteral("Run"), owner);
    m_button->setObjectName(QStringLiteral("slot%1button").arg(slot));
    m_button->setAccessibleName(slotName(slot, "run"));
    m_errors = new QPushButton(QStringLiteral("Errors..."), owner);
    m_errors->setObjectName(QStringLiteral("slot%1errors").arg(slot));
    m_errors->setAccessibleName(slotName(slot, "error list"));
    m_errors->setToolTip(QStringLiteral("The last run's error list, rejected lines with their line numbers"));
    m_errors->setEnabled(false);
    // Counters and time take the room of their longest text from the start: the window keeps its
    // width when runs fill them in.
    m_counters->setMinimumWidth(m_counters->fontMetrics()
                                    .boundingRect(QRect(), 0,
                                                  countersText(RunStatistics{.blockswritten = 10000,
                                                                             .highrompointers = 10000,
                                                                             .highromblocks = 10000,
                                                                             .commentlines = 10000,
                                                                             .eofrecords = 10000,
                                                                             .dataerrors = 10000,
                                                                             .programtime = std::nullopt}))
                                    .width());
    m_time->setMinimumWidth(m_time->fontMetrics().horizontalAdvance(QStringLiteral("0000.000 s")));
    showCounters({});
    // The label field, hidden without a job, between the port and the verdict: the label scanned
    // and what became of the board read as one.
    m_label = new QLineEdit(owner);
    m_label->setObjectName(QStringLiteral("slot%1label").arg(slot));
    m_label->setAccessibleName(slotName(slot, "label"));
    m_label->setPlaceholderText(QStringLiteral("label"));
    m_label->setToolTip(QStringLiteral("The board's label: scan it (the scanner ends it with Enter)"));
    m_label->setVisible(false);
    // Marked as the scan's target (a thicker frame) it keeps its height: the row does not move.
    m_label->setFixedHeight(m_label->sizeHint().height());
    // Room for a label of 24 characters as labels are printed (capitals, digits, dashes). A
    // QLineEdit's own size is 17 x's wide: the rest of its width is its frame and margins.
    const QFontMetrics metrics = m_label->fontMetrics();
    m_label->setMinimumWidth(metrics.horizontalAdvance(PrintedLabel) + m_label->sizeHint().width() -
                             17 * metrics.horizontalAdvance(QLatin1Char('x')) + 4);
    QWidget* const columns[] = {m_title, m_port, m_label, m_state, m_progress, m_counters, m_time};
    for (int column = 0; column < static_cast<int>(std::size(columns)); ++column)
        grid->addWidget(columns[column], slot, column);
    // Run above Errors..., in one column: the row stays narrow enough for a small screen.
    auto* buttons = new QVBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(2);
    buttons->addWidget(m_button);
    buttons->addWidget(m_errors);
    grid->addLayout(buttons, slot, static_cast<int>(std::size(columns)));
    connect(m_label, &QLineEdit::returnPressed, this, [this] { Q_EMIT labelScanned(m_slot); });
    // Typed over, the field holds a label no one has judged yet.
    connect(m_label, &QLineEdit::textEdited, this, [this] { m_labelAccepted = false; });
    connect(m_port, &QComboBox::currentIndexChanged, this, [this] { Q_EMIT portChosen(m_slot); });
    pressOnEnter(m_button);
    pressOnEnter(m_errors);
    connect(m_errors, &QPushButton::clicked, this, &SlotRow::showErrors);
    connect(m_button, &QPushButton::clicked, this, [this] { Q_EMIT runOrStopClicked(m_slot); });
}

SlotRow::~SlotRow()
{
    endRun();
}

QString SlotRow::port() const
{
    return m_port->currentText();
}

void SlotRow::offerPorts(const QStringList& names, const QStringList& taken, const QString& keep)
{
    const QSignalBlocker blocker(m_port);
    m_port->clear();
    m_port->addItem(NoPort);
    for (const QString& name : names) {
        if (!taken.contains(name) || name == keep)
            m_port->addItem(name);
    }
    if (!keep.isEmpty() && m_port->findText(keep) < 0)
        m_port->addItem(keep);
    m_port->setCurrentIndex(std::max(0, m_port->findText(keep)));
}

void SlotRow::setShown(bool shown)
{
    for (QWidget* w : {static_cast<QWidget*>(m_title), static_cast<QWidget*>(m_port), static_cast<QWidget*>(m_state),
                       static_cast<QWidget*>(m_progress), static_cast<QWidget*>(m_counters),
                       static_cast<QWidget*>(m_time), static_cast<QWidget*>(m_button), static_cast<QWidget*>(m_errors)})
        w->setVisible(shown);
    m_label->setVisible(shown && m_labelShown);
}

void SlotRow::updateControls(bool fileReady)
{
    const bool isRunning = running();
    m_button->setText(isRunning ? QStringLiteral("Stop") : QStringLiteral("Run"));
    m_button->setAccessibleName(slotName(m_slot, isRunning ? "stop" : "run"));
    m_button->setEnabled(isRunning || fileReady);
    m_port->setEnabled(!isRunning);
    m_label->setReadOnly(isRunning);
}

QString SlotRow::label() const
{
    return m_label->text().trimmed();
}

void SlotRow::setLabelShown(bool shown)
{
    m_labelShown = shown;
    m_label->setVisible(shown && !m_port->isHidden());
    if (!shown) {
        clearLabel();
        setScanTarget(false);
    }
}

void SlotRow::clearLabel()
{
    m_label->clear();
    m_labelAccepted = false;
}

QWidget* SlotRow::labelField() const
{
    return m_label;
}

void SlotRow::setScanTarget(bool target)
{
    if (m_scanTarget == target)
        return;
    m_scanTarget = target;
    m_label->setProperty("scanTarget", target);
    // A thick frame in the verdict's green and a prompt: where the next scan lands, seen from afar.
    m_label->setStyleSheet(target ? QStringLiteral("QLineEdit { border: 3px solid %1; background: #eaf6ec; }")
                                        .arg(VerdictLabel::colourOf(Verdict::Passed).name())
                                  : QString());
    m_label->setPlaceholderText(target ? QStringLiteral("scan here") : QStringLiteral("label"));
    m_label->setAccessibleDescription(target ? QStringLiteral("the next scan goes here") : QString());
}

void SlotRow::showNotice(const QString& text, bool refusal)
{
    clearResult(text);
    if (refusal)
        setState(text, Verdict::Failed);
}

void SlotRow::start(SlotJob job)
{
    clearResult(ProgrammingText);
    m_progress->setRange(0, std::max<int>(1, job.lines.size()));
    m_worker = std::make_unique<SlotWorker>(std::move(job));
    connect(m_worker.get(), &SlotWorker::progress, this,
            [this](int, int done, int count, const RunStatistics& statistics) {
                m_progress->setRange(0, std::max(1, count));
                m_progress->setValue(done);
                showCounters(statistics);
            });
    connect(m_worker.get(), &QThread::finished, this, [this] { Q_EMIT runEnded(m_slot); });
    m_worker->start();
}

void SlotRow::requestStop()
{
    if (m_worker)
        m_worker->requestStop();
}

void SlotRow::endRun()
{
    if (m_worker) {
        m_worker->requestStop();
        m_worker->wait();
    }
}

const SlotResult* SlotRow::finish()
{
    if (!m_worker)
        return nullptr;
    m_worker->wait();
    m_result = m_worker->result();
    m_worker.reset();
    const SlotResult& result = *m_result;
    showCounters(result.statistics);
    const Verdict verdict = result.verdict();
    // The bar takes the verdict's colour: a full bar alone does not say the board passed.
    const QColor colour = VerdictLabel::colourOf(verdict);
    m_progress->setStyleSheet(colour.isValid()
                                  ? QStringLiteral("QProgressBar::chunk { background-color: %1; }").arg(colour.name())
                                  : QString());
    if (result.statistics.eofrecords > 0)
        m_progress->setValue(m_progress->maximum());
    showResultState();
    m_errors->setEnabled(!result.errorList.isEmpty());
    return &result;
}

void SlotRow::showResultState()
{
    setState(m_result->stateText(), m_result->verdict(), m_result->reason(port()));
}

void SlotRow::showPortInUse(const QString& text, const QString& otherwise)
{
    if (running())
        return;
    if (!text.isEmpty())
        setState(text);
    else if (m_result)
        showResultState();
    else
        setState(otherwise);
}

void SlotRow::showCounters(const RunStatistics& s)
{
    m_counters->setText(countersText(s));
    m_time->setText(s.programtime ? QStringLiteral("%1 s").arg(s.programTimeText()) : QStringLiteral("---"));
}

void SlotRow::setState(const QString& text, Verdict verdict, const QString& detail)
{
    m_state->showVerdict(verdict, text, detail);
    m_state->setToolTip(m_state->plainText());
}

void SlotRow::clearResult(const QString& text)
{
    m_result.reset();
    m_progress->setValue(0);
    m_progress->setStyleSheet(QString());
    m_errors->setEnabled(false);
    showCounters({});
    setState(text);
}

QString SlotRow::stateText() const
{
    return m_state->plainText();
}

void SlotRow::showErrors()
{
    if (!m_result)
        return;
    QStringList lines;
    for (const RejectedLine& rejected : m_result->rejectedLines)
        lines << QStringLiteral("line %1: %2").arg(rejected.line).arg(rejected.entry);
    // The list's other entries (timeouts, a failed exchange, lines never sent), oldest first.
    for (auto entry = m_result->errorList.crbegin(); entry != m_result->errorList.crend(); ++entry) {
        if (std::none_of(m_result->rejectedLines.cbegin(), m_result->rejectedLines.cend(),
                         [&](const RejectedLine& r) { return r.entry == *entry; }))
            lines << *entry;
    }
    auto* dialog = new QDialog(m_owner->window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("slot%1errorlist").arg(m_slot));
    dialog->setWindowTitle(QStringLiteral("Slot %1 (%2): error list").arg(m_slot).arg(port()));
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

} // namespace bl4410
