#pragma once

#include "programming/filefingerprint.h"
#include "programming/hexcheck.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace bl4410 {

// The production window's file card: the hex file every slot writes, its size and SHA-256, the
// check's verdict, and the operator's leave to write a faulty file.
class FilePanel : public QWidget {
    Q_OBJECT
public:
    // `chooser` picks the file in place of the file dialog; empty: the dialog.
    explicit FilePanel(std::function<std::optional<QString>()> chooser, QWidget* parent = nullptr);

    // Reads and checks the file; false (and the verdict says why) when it cannot be read.
    bool loadFile(const QString& path);
    // Checked, and clean or accepted as it is.
    [[nodiscard]] bool fileReady() const;
    [[nodiscard]] QString filePath() const { return m_filePath; }
    [[nodiscard]] const QList<QByteArray>& lines() const { return m_lines; }
    [[nodiscard]] const std::optional<FileFingerprint>& fingerprint() const { return m_fingerprint; }
    // While slots run the file stays as it is.
    void setRunning(bool running);

Q_SIGNALS:
    // A file was read (or refused).
    void fileLoaded();
    // The file became ready to write, or stopped being.
    void readinessChanged();

private:
    void chooseFile();
    void showFileVerdict();

    std::function<std::optional<QString>()> m_chooser;
    QString m_filePath;
    QList<QByteArray> m_lines;
    std::optional<HexCheckResult> m_check;
    std::optional<FileFingerprint> m_fingerprint;
    QString m_fileFailure;

    QLineEdit* m_fileEdit = nullptr;
    QPushButton* m_chooseButton = nullptr;
    QLabel* m_sizeLabel = nullptr;
    QLabel* m_shaLabel = nullptr;
    QLabel* m_verdictLabel = nullptr;
    QCheckBox* m_acceptBox = nullptr;
};

} // namespace bl4410
