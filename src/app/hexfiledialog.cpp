#include "hexfiledialog.h"

#include <QFileInfo>

namespace bl4410 {

HexFileDialog::HexFileDialog(const QString& title, const QString& directory, const QString& fileName,
                             const QString& filter, QWidget* parent)
    : QFileDialog(parent, title, directory, filter)
{
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::AnyFile);
    if (!fileName.isEmpty())
        selectFile(fileName);
}

void HexFileDialog::accept()
{
    const QStringList files = selectedFiles();
    if (!files.isEmpty()) {
        const QFileInfo chosen(files.first());
        if (!chosen.isDir() && !QFileInfo(chosen.absolutePath()).isDir())
            return;
    }
    QFileDialog::accept();
}

} // namespace bl4410
