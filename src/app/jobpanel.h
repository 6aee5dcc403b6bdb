#pragma once

#include "app/jobbar.h"
#include "production/jobrunner.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

namespace bl4410 {

// A window's production job: its bar, the job's runner opened with the station's services, and
// what the bar shows kept up to date from the runner's status. The controller and bl4410-gang
// each hold one and keep only what is theirs (the label fields, the slots, the run).
//
// The runner asks its store on a worker while the window goes on handling input: the panel is busy
// while a job opens (a second open or a close meanwhile is refused), and a window keeps a board it
// prepares from being started twice (a click or a scan that comes in the wait).
class JobPanel : public QObject {
    Q_OBJECT
public:
    JobPanel(JobBar& bar, JobServices services, QObject* parent = nullptr);

    [[nodiscard]] const std::shared_ptr<JobRunner>& runner() const { return m_runner; }
    [[nodiscard]] bool isOpen() const { return bool(m_runner); }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] const JobServices& services() const { return m_services; }

    // Opens the job at `path` in place of the open one; false (the bar or an alert says why, as
    // `how` says) when it is refused, or while busy.
    bool open(const QString& path, JobOpening how);
    void close();
    // The bar as the job stands now.
    void show();

    // The job's label rules at `place`.
    [[nodiscard]] LabelReadiness judgeLabel(LabelPlace& place, const BoardRequest& where, bool againAllowed);
    // The board's write under the job, or why not.
    [[nodiscard]] JobAnswer request(const BoardRequest& request);

    // Records of the job's log waiting for its record store; none without a job that forwards.
    [[nodiscard]] std::optional<qint64> recordsWaiting() const;
    // "3 records waiting for the folder /srv/units", one for each of the station's destinations
    // with any, as the outbox's workers last counted them (a value they keep: reading it never
    // waits for a destination).
    [[nodiscard]] const QStringList& destinationsWaiting() const { return m_destinationsWaiting; }

Q_SIGNALS:
    // The job opened or closed.
    void changed();
    // The runner's status changed (on the window's thread).
    void statusChanged();
    // What waits for the factory's destinations changed.
    void destinationsChanged();

private:
    JobBar& m_bar;
    JobServices m_services;
    std::shared_ptr<JobRunner> m_runner;
    bool m_busy = false;
    QTimer m_outboxLook; // what the outbox counts is read once a second
    QStringList m_destinationsWaiting;
};

} // namespace bl4410
