#pragma once

#include <QLabel>

namespace bl4410 {

// A production window's line that says whether its runs are recorded, and where: the production
// log, or the bl4410.conf that names none (or that no bl4410.conf was found).
class RecordingLabel : public QLabel {
    Q_OBJECT
public:
    // `configPath`: the bl4410.conf that was read; empty when none was found.
    RecordingLabel(const QString& productionLog, const QString& configPath, QWidget* parent = nullptr);

    [[nodiscard]] static QString recordingText(const QString& productionLog, const QString& configPath);
};

} // namespace bl4410
