#include "line/linerecordforwarder.h"
#include "windows/controllerlifecycle.h"
#include "windows/testerwindow.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    bl4410::installLineStores();
    QApplication::setApplicationName(QStringLiteral("bl4410"));
    // Desktops find the menu entry, and with it the icon, by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral(BL4410_APP_ID));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("bl4410")));
    bl4410::TesterWindowOptions options;
    options.showController = [](QWidget* tester, const QString& hexdir) {
        return bl4410::ShowController(tester, hexdir);
    };
    bl4410::TesterWindow window(std::move(options));
    window.show();
    return QApplication::exec();
}
