#include "recordinglabel.h"

#include <QDir>

namespace bl4410 {

RecordingLabel::RecordingLabel(const QString& productionLog, const QString& configPath, QWidget* parent)
    : QLabel(recordingText(productionLog, configPath), parent)
{
    setObjectName(QStringLiteral("recording"));
    setAccessibleName(QStringLiteral("Production log"));
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Runs that leave no record must not go unnoticed on a production line.
    if (productionLog.isEmpty())
        setStyleSheet(QStringLiteral("QLabel { color: #b00000; font-weight: bold; }"));
}

QString RecordingLabel::recordingText(const QString& productionLog, const QString& configPath)
{
    if (!productionLog.isEmpty())
        return QStringLiteral("Recording runs to %1").arg(QDir::toNativeSeparators(productionLog));
    if (configPath.isEmpty())
        return QStringLiteral("Not recording runs: no bl4410.conf was found");
    return QStringLiteral("Not recording runs: %1 sets no production_log").arg(QDir::toNativeSeparators(configPath));
}

} // namespace bl4410
