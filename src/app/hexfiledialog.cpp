#include "hexfiledialog.h"

#include "app/screenfit.h"

#include <QDir>
#include <QFileInfo>
#include <QLayout>
#include <QMessageBox>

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

void HexFileDialog::showEvent(QShowEvent* event)
{
    QFileDialog::showEvent(event);
    // At a large scale the dialog asks for more than a small screen has, which would put Open and
    // Cancel off it: it takes what the screen holds, its lists giving up the room.
    if (layout())
        layout()->setSizeConstraint(QLayout::SetNoConstraint);
    setMinimumSize(QSize(0, 0));
    resize(boundedToScreen(*this, size()));
    bringWithinScreen(*this);
}

void HexFileDialog::accept()
{
    const QStringList files = selectedFiles();
    if (!files.isEmpty()) {
        const QFileInfo chosen(files.first());
        const QString folder = chosen.absolutePath();
        if (!chosen.isDir() && !QFileInfo(folder).isDir()) {
            // The dialog stays open; without a word the operator would not know why.
            auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(),
                                        tr("The folder %1 does not exist.").arg(QDir::toNativeSeparators(folder)),
                                        QMessageBox::Ok, this);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
            return;
        }
    }
    QFileDialog::accept();
}

} // namespace bl4410
