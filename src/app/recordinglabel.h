#pragma once

#include <QLabel>

namespace bl4410 {

// A production window's line that says whether its runs are recorded, and where: the production
// log, or the bl4410.conf that names none (or that no bl4410.conf was found).
class RecordingLabel : public QLabel {
    Q_OBJECT
public:
    // `configPath`: the bl4410.conf that was read; empty when none was found. `configNotRead`: a
    // bl4410.conf is there but could not be used, so whether runs are meant to be recorded is unknown.
    RecordingLabel(const QString& productionLog, const QString& configPath, QWidget* parent = nullptr,
                   bool configNotRead = false);

    [[nodiscard]] static QString recordingText(const QString& productionLog, const QString& configPath,
                                               bool configNotRead = false);
    // Records the log did not take, one "Slot 2: No space left on device" each: the line warns.
    void showLostRecords(const QStringList& lost);
    // The log the runs go to while a job with its own production_log is open; empty: bl4410.conf's.
    void showJobLog(const QString& jobLog);

private:
    void warn();

    QString m_text;
    QString m_configLog;
    QString m_configPath;
    bool m_configNotRead = false;
};

} // namespace bl4410
