/*
 * Holds at most one open job and passes the window's questions on to its runner. Runner status
 * goes through statusChanged, to which show() is connected first, so the bar is redrawn before
 * slots the window connects later. Apart from that, a timer compares the outbox's texts with the
 * last ones and signals only a difference.
 */
#include "jobpanel.h"

#include "production/outbox.h"

#include <QScopeGuard>

namespace bl4410 {

namespace {

// How often a window reads what waits for the factory's destinations.
constexpr int OutboxLookMs = 1000;

} // namespace

JobPanel::JobPanel(JobBar& bar, JobServices services, QObject* parent)
    : QObject(parent)
    , m_bar(bar)
    , m_services(std::move(services))
{
    connect(this, &JobPanel::statusChanged, this, &JobPanel::show);
    if (m_services.outbox) {
        connect(&m_outboxLook, &QTimer::timeout, this, [this] {
            QStringList waiting = m_services.outbox->waitingTexts();
            if (waiting == m_destinationsWaiting)
                return;
            m_destinationsWaiting = std::move(waiting);
            Q_EMIT destinationsChanged();
        });
        m_outboxLook.start(OutboxLookMs);
    }
}

bool JobPanel::open(const QString& path, JobOpening how)
{
    if (m_busy)
        return false;
    m_busy = true;
    // Clears the mark on each way out, the refusal below included.
    const auto done = qScopeGuard([this] { m_busy = false; });
    JobRunner::Opened opened = JobRunner::open(path, m_services);
    if (!opened.runner) {
        m_bar.showRefusal(path, opened.problems, how);
        return false;
    }
    // Reached only after a successful open, so a refusal keeps the earlier job. The old runner
    // lives on if someone else holds it, so its signals to this panel are cut.
    if (m_runner)
        disconnect(m_runner.get(), nullptr, this, nullptr);
    m_runner = std::move(opened.runner);
    // Queued, so the signal arrives through the panel's event loop even when emitted on another
    // thread.
    connect(m_runner.get(), &JobRunner::statusChanged, this, &JobPanel::statusChanged, Qt::QueuedConnection);
    show();
    Q_EMIT changed();
    return true;
}

void JobPanel::close()
{
    if (m_busy || !m_runner)
        return;
    disconnect(m_runner.get(), nullptr, this, nullptr);
    m_runner.reset();
    show();
    Q_EMIT changed();
}

void JobPanel::show()
{
    m_bar.showJob(m_runner ? m_runner->summary() : QString(), m_runner ? m_runner->cutNotice() : QString());
}

LabelReadiness JobPanel::judgeLabel(LabelPlace& place, const BoardRequest& where, bool againAllowed)
{
    if (!m_runner)
        return LabelReadiness::Refused;
    const std::shared_ptr<JobRunner> runner = m_runner; // the job stays while its store answers
    return bl4410::judgeLabel(*runner, place, where, againAllowed);
}

JobAnswer JobPanel::request(const BoardRequest& request)
{
    if (!m_runner)
        return JobAnswer{std::nullopt, JobRefusal{RefusalKind::Other, QStringLiteral("no job is open")}};
    // Nothing here sets m_busy, so close() may run during the wait; this copy keeps the runner
    // alive until it answers.
    const std::shared_ptr<JobRunner> runner = m_runner;
    return runner->request(request);
}

std::optional<qint64> JobPanel::recordsWaiting() const
{
    if (!m_runner || !m_runner->forwarding())
        return std::nullopt;
    return m_runner->status().recordsWaiting;
}

} // namespace bl4410
