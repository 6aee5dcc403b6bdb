#include "core/appconfig.h"
#include "factory/destinationfactory.h"
#include "linedb/linerecordforwarder.h"
#include "production/outbox.h"
#include "windows/controllerlifecycle.h"
#include "windows/testerwindow.h"

#include <QApplication>
#include <QIcon>
#include <QSysInfo>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("bl4410"));
    // Desktops find the menu entry, and with it the icon, by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral(BL4410_APP_ID));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("bl4410")));
    // The line database's stores, made once here and handed to both windows.
    bl4410::TesterWindowOptions options;
    options.serverSerialStores = bl4410::lineSerialStores();
    options.recordForwarders = bl4410::lineRecordForwarders();
    bl4410::ControllerWindowOptions controllerOptions;
    controllerOptions.serverSerialStores = options.serverSerialStores;
    controllerOptions.recordForwarders = options.recordForwarders;
    // The station's one outbox to the factory's destinations, for every controller window it opens.
    controllerOptions.outbox = std::make_shared<bl4410::Outbox>(
        bl4410::makeFactoryDestination, bl4410::AppConfig::loadChosen(bl4410::AppConfig::defaultPath()).stationName());
    options.showController = [controllerOptions](QWidget* tester, const QString& hexdir) {
        return bl4410::ShowController(tester, hexdir, controllerOptions);
    };
    bl4410::TesterWindow window(std::move(options));
    window.show();
    return QApplication::exec();
}
