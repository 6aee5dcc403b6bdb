/*
 * Keeps one line of text saying where runs are recorded, and turns it bold red when they are not.
 * m_text holds the line without lost records: showLostRecords() adds to it for display only, while
 * showJobLog() replaces it, going back to the configuration values kept by the constructor when
 * the job's log is empty.
 */
#include "recordinglabel.h"

#include <QDir>

namespace bl4410 {

RecordingLabel::RecordingLabel(const QString& productionLog, const QString& configPath, QWidget* parent,
                               bool configNotRead)
    : QLabel(recordingText(productionLog, configPath, configNotRead), parent)
    , m_text(text())
    , m_configLog(productionLog)
    , m_configPath(configPath)
    , m_configNotRead(configNotRead)
{
    setObjectName(QStringLiteral("recording"));
    setAccessibleName(QStringLiteral("Production log"));
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Runs that leave no record must not go unnoticed on a production line.
    if (productionLog.isEmpty())
        warn();
}

void RecordingLabel::warn()
{
    setStyleSheet(QStringLiteral("QLabel { color: #b00000; font-weight: bold; }"));
}

void RecordingLabel::showLostRecords(const QStringList& lost)
{
    if (lost.isEmpty()) {
        setText(m_text);
        return;
    }
    // Built from m_text, so a repeated call replaces the list instead of making the line grow.
    setText(QStringLiteral("%1 \u2014 records NOT written: %2").arg(m_text, lost.join(QStringLiteral("; "))));
    warn();
}

void RecordingLabel::showJobLog(const QString& jobLog)
{
    m_text =
        jobLog.isEmpty()
            ? recordingText(m_configLog, m_configPath, m_configNotRead)
            : QStringLiteral("Recording runs to %1 (the job's production_log)").arg(QDir::toNativeSeparators(jobLog));
    setText(m_text);
    if (jobLog.isEmpty() && m_configLog.isEmpty())
        warn();
    else
        setStyleSheet(QString());
}

QString RecordingLabel::recordingText(const QString& productionLog, const QString& configPath, bool configNotRead)
{
    // Tested first, so an unread configuration gives "unknown" even if a log path was passed; the
    // constructor's warning depends on that path alone.
    if (configNotRead)
        return QStringLiteral("Recording: unknown \u2014 bl4410.conf not read");
    if (!productionLog.isEmpty())
        return QStringLiteral("Recording runs to %1").arg(QDir::toNativeSeparators(productionLog));
    if (configPath.isEmpty())
        return QStringLiteral("Not recording runs: no bl4410.conf was found");
    return QStringLiteral("Not recording runs: %1 sets no production_log").arg(QDir::toNativeSeparators(configPath));
}

} // namespace bl4410
