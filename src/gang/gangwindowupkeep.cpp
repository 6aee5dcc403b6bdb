// The production window's upkeep: its size and place on the screen, its settings read and saved,
// and its closing while runs go on.

#include "gangwindow.h"

#include "app/screenfit.h"
#include "app/showalert.h"
#include "gang/automodewatcher.h"
#include "gang/filepanel.h"
#include "gang/slotrow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QLayout>
#include <QScrollArea>
#include <QShowEvent>
#include <QSpinBox>
#include <QStyle>

namespace bl4410 {

namespace {

// Closing during runs: Enter keeps them going.
const AlertButtons CloseButtons{QStringLiteral("Stop them and close"), QStringLiteral("Keep running"), true};

} // namespace

// As large as the slots ask for, within the screen; then where (and as large as) the operator
// last left it.
void GangWindow::fitToScreen()
{
    // The sizes the controls ask for are known once the style and fonts are in place.
    ensurePolished();
    const QWidget* slotPanel = m_slotScroll->widget();
    // Rows hidden before the window was first shown still count until the layout is redone.
    slotPanel->layout()->invalidate();
    slotPanel->layout()->activate();
    QWidget* content = m_scroll->widget();
    content->layout()->activate();
    const QSize panel = slotPanel->sizeHint().expandedTo(slotPanel->minimumSizeHint());
    const QMargins margins = content->layout()->contentsMargins();
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const QWidget* bar = findChild<QWidget*>(QStringLiteral("gangwindow_bar"));
    const QSize wanted(std::max({content->sizeHint().width(), bar->sizeHint().width(),
                                 panel.width() + scrollBar + margins.left() + margins.right()}),
                       bar->sizeHint().height() + content->sizeHint().height() - m_slotScroll->sizeHint().height() +
                           panel.height());
    fitMinimumToScreen();
    resizeWithinScreen(*this, wanted);
    m_places.restore(*this, true);
    // A size remembered on a larger screen, or at a smaller scale, is cut to what this one holds.
    resize(boundedToScreen(*this, size()).expandedTo(minimumSize()));
}

// The slots' rows grew (the label fields a job shows) or shrank: the window is as wide as they
// ask for, within the screen, and keeps its height.
void GangWindow::fitWidthToSlots()
{
    QWidget* slotPanel = m_slotScroll->widget();
    slotPanel->layout()->invalidate();
    slotPanel->layout()->activate();
    m_scroll->widget()->layout()->activate();
    const QMargins margins = m_scroll->widget()->layout()->contentsMargins();
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const int wanted = slotPanel->sizeHint().expandedTo(slotPanel->minimumSizeHint()).width() + scrollBar +
                       margins.left() + margins.right();
    fitMinimumToScreen();
    if (wanted > width())
        resize(boundedToScreen(*this, QSize(wanted, height())).expandedTo(minimumSize()));
}

// The window shrinks to what shows the file and run rows and some of the slots, or to the screen
// where that is smaller; below that the whole window scrolls.
void GangWindow::fitMinimumToScreen()
{
    const QSize bar = findChild<QWidget*>(QStringLiteral("gangwindow_bar"))->minimumSizeHint();
    const QSize content = m_scroll->widget()->minimumSizeHint();
    setMinimumSize(
        boundedToScreen(*this, QSize(std::max(bar.width(), content.width()), bar.height() + content.height())));
}

void GangWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The window system's border is known now.
    fitMinimumToScreen();
    bringWithinScreen(*this);
}

void GangWindow::loadSettings()
{
    m_loading = true;
    const GangSetup setup = m_settings.load();
    m_slotCount->setValue(setup.slotCount);
    for (int slot = 1; slot <= setup.ports.size(); ++slot) {
        if (!setup.ports.at(slot - 1).isEmpty())
            setSlotPort(slot, setup.ports.at(slot - 1));
    }
    m_runKind->setCurrentIndex(setup.runKind);
    if (!setup.file.isEmpty())
        loadFile(setup.file);
    if (!setup.job.isEmpty())
        openJob(setup.job, JobOpening::Remembered);
    m_loading = false;
    setSlotCount(m_slotCount->value());
    m_autoBox->setChecked(setup.autoMode);
}

void GangWindow::saveSettings()
{
    if (m_loading)
        return;
    GangSetup setup;
    setup.slotCount = m_slotCount->value();
    for (int slot = 1; slot <= MaxSlots; ++slot)
        setup.ports << slotPort(slot);
    setup.runKind = m_runKind->currentIndex();
    setup.file = m_file->filePath();
    setup.job = job() ? job()->job().path : QString();
    setup.autoMode = m_autoBox->isChecked();
    m_settings.save(setup);
}

QString GangWindow::closeQuestion(int running)
{
    return QStringLiteral("%1 slot(s) are programming.\r\n\r\nStop them and close ends the runs still going "
                          "when you answer (each is kept in the production log as a stopped run); Keep running "
                          "goes on.")
        .arg(running);
}

void GangWindow::endRuns()
{
    m_ending = true;
    m_auto->end();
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
        // The question follows the runs while it is up (slotDone): it counts those still going
        // and goes away when none is left.
        m_askingToClose = true;
        const bool stop = ShowAlert(windowTitle(), closeQuestion(running), 0, CloseButtons);
        m_askingToClose = false;
        if (!stop) { // kept running, or withdrawn once no run was left
            event->ignore();
            return;
        }
        endRuns();
    }
    m_auto->stopPolling();
    saveSettings();
    m_places.remember(*this, true);
    event->accept();
}

} // namespace bl4410
