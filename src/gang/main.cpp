#include "gang/gangwindow.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("bl4410-gang"));
    QGuiApplication::setDesktopFileName(QStringLiteral(BL4410_GANG_APP_ID));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("bl4410")));
    bl4410::GangWindow window;
    window.show();
    return QApplication::exec();
}
