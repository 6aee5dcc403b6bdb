// The production window's job: opening and closing it, what the job bar shows, the job's part of
// each slot's run, and the board labels the slots scan.

#include "gangwindow.h"

#include "app/jobbar.h"
#include "app/showalert.h"
#include "gang/filepanel.h"
#include "gang/slotrow.h"
#include "production/productionrecord.h"
#include "production/recordstore.h"

#include <QComboBox>
#include <QFileInfo>

namespace bl4410 {

bool GangWindow::openJob(const QString& path)
{
    return openJob(path, JobOpening::Chosen);
}

bool GangWindow::openJob(const QString& path, JobOpening how)
{
    if (runningCount() > 0)
        return false;
    const JobSessionOpen opened = openJobSession(path, m_config.productionLog);
    if (!opened.session) {
        m_jobBar->showRefusal(path, opened.problems, how);
        return false;
    }
    m_job = opened.session;
    m_jobNotice = cutNumbersText(m_job->store->cutAtOpen());
    m_againAllowed.clear();
    m_awaitingLabel.clear();
    for (auto& slotRow : m_slots) {
        slotRow->setLabelShown(true);
        slotRow->clearResult(SlotRow::IdleText);
    }
    showJob();
    updateButtons();
    saveSettings();
    return true;
}

void GangWindow::closeJob()
{
    if (runningCount() > 0 || !m_job)
        return;
    m_job.reset();
    m_jobNotice.clear();
    for (auto& slotRow : m_slots)
        slotRow->setLabelShown(false);
    showJob();
    updateButtons();
    saveSettings();
}

void GangWindow::showJob()
{
    m_jobBar->showJob(m_job ? m_job->summary() : QString(), m_jobNotice);
    // No file choice while a job is open: the job names the firmware.
    m_file->setVisible(!m_job);
    m_runKind->setVisible(!m_job);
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
    switch (judgeLabel(*m_job, place, m_againAllowed.contains(slot))) {
    case LabelReadiness::Go:
        return true;
    case LabelReadiness::GoAgain:
        m_againAllowed.insert(slot);
        return true;
    case LabelReadiness::WaitForScan:
        m_awaitingLabel.insert(slot);
        return false;
    case LabelReadiness::Refused:
        return false;
    }
    return false;
}

// A scan in a slot: judged at once; a slot waiting for it (a required label) starts its run.
void GangWindow::labelScanned(int slot)
{
    if (!m_job || isRunning(slot))
        return;
    SlotRow& slotRow = row(slot);
    if (!labelReady(slot))
        return;
    if (m_awaitingLabel.remove(slot))
        programSlot(slot);
    else
        slotRow.showNotice(QStringLiteral("label %1 scanned").arg(slotRow.label()), false);
}

QString GangWindow::productionLogPath() const
{
    return m_job && !m_job->job.productionLog.isEmpty() ? m_job->job.productionLog : m_config.productionLog;
}

std::shared_ptr<const AppendLog> GangWindow::productionLog()
{
    const QString path = productionLogPath();
    if (path.isEmpty())
        return {};
    if (m_log && m_log->path() != path)
        m_log.reset();
    if (!m_log) {
        auto log = std::make_shared<AppendLog>();
        if (const std::optional<Failure> failure = log->open(path)) {
            ShowAlert(QStringLiteral("Production log error"), productionLogFailureText(path, *failure), 0);
            return {};
        }
        m_log = std::move(log);
        startRecordForwarding(path, m_job && !m_job->job.recordStore.isEmpty() ? m_job->job.recordStore
                                                                               : m_config.recordStore);
    }
    return m_log;
}

// The job's part of a slot's run: its firmware, write run and policies, the board's label. False
// (and the slot says why) when the board may not go yet.
bool GangWindow::fillFromJob(SlotJob& job)
{
    SlotRow& slotRow = row(job.slot);
    const ProductionJob& production = m_job->job;
    if (!labelReady(job.slot))
        return false;
    if (production.serial && m_job->store->counts().left == 0) {
        slotRow.showNotice(QStringLiteral("the serial numbers %1 to %2 are used up")
                               .arg(serialText(production.serial->first), serialText(production.serial->last)),
                           true);
        return false;
    }
    job.file = DialogResult::chosen(production.firmware, QFileInfo(production.firmware).fileName());
    job.lines = m_job->firmware.lines;
    job.run = production.writeRun();
    job.fingerprint =
        FileFingerprint{production.firmware, QFileInfo(production.firmware).size(), m_job->firmware.sha256};
    if (production.entryGuard)
        job.entryGuard = *production.entryGuard;
    job.job = m_job;
    job.label = slotRow.label();
    job.stopOnError = production.stopOnError;
    m_againAllowed.remove(job.slot);
    return true;
}

} // namespace bl4410
