#pragma once

#include <QFileDialog>

namespace bl4410 {

// The file-open dialog: any file name may be typed, even of a file that does not exist yet, but
// a path through a directory that does not exist is refused with a short message naming that
// directory, and the dialog stays open. Qt's own widget dialog is used on every platform, so this
// rule holds everywhere.
class HexFileDialog : public QFileDialog {
    Q_OBJECT
public:
    HexFileDialog(const QString& title, const QString& directory, const QString& fileName, const QString& filter,
                  QWidget* parent = nullptr);

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace bl4410
