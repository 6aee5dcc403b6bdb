#include "core/appconfig.h"
#include "core/interrupt.h"
#include "factory/destinationfactory.h"
#include "gang/gangwindow.h"
#include "linedb/linerecordforwarder.h"
#include "production/outbox.h"

#include <QApplication>
#include <QIcon>
#include <QSysInfo>
#include <QTimer>

namespace {
// How often the flag of the signal handler is looked at.
constexpr int InterruptPollMs = 50;
// As the command line says an interrupted run ended.
constexpr int InterruptedExit = 130;
} // namespace

int main(int argc, char* argv[])
{
    // SIGTERM, SIGINT and SIGHUP end the runs like Stop all, each recorded, before the program ends.
    bl4410::installInterruptHandler();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("bl4410-gang"));
    QGuiApplication::setDesktopFileName(QStringLiteral(BL4410_GANG_APP_ID));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("bl4410")));
    // The line database's stores, made once here and handed to the window.
    bl4410::GangWindowOptions options;
    options.serverSerialStores = bl4410::lineSerialStores();
    options.recordForwarders = bl4410::lineRecordForwarders();
    // The station's one outbox to the factory's destinations, handed to everything that appends a
    // record.
    options.outbox = std::make_shared<bl4410::Outbox>(
        bl4410::makeFactoryDestination, bl4410::AppConfig::loadChosen(bl4410::AppConfig::defaultPath()).stationName());
    bl4410::GangWindow window(std::move(options));
    // The handler can only set a flag; the window's runs are ended from the event loop.
    QTimer interruptPoll;
    QObject::connect(&interruptPoll, &QTimer::timeout, &window, [&] {
        if (!bl4410::interrupted())
            return;
        interruptPoll.stop();
        window.endRuns();
        QApplication::exit(InterruptedExit);
    });
    interruptPoll.start(InterruptPollMs);
    window.show();
    return QApplication::exec();
}
