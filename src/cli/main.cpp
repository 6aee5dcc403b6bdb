#include "cli/clirunner.h"
#include "core/interrupt.h"
#include "linedb/linerecordforwarder.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    // Qt's own poll() dispatcher rather than GLib's: GLib signals its wake-up descriptor whenever
    // the serial port's write notifier is switched on or off, which QSerialPort does around every
    // frame; that cost about a third of the processor time per line. Worker threads take the
    // same dispatcher.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bl4410-cli"));
    bl4410::installInterruptHandler();
    // The line database's stores, made once here and handed down.
    bl4410::JobServices services;
    services.program = QStringLiteral("bl4410-cli");
    services.serverSerialStores = bl4410::lineSerialStores();
    services.recordForwarders = bl4410::lineRecordForwarders();
    // One board per call: the station's lease outlives the call (`job release` gives it back).
    services.keepLeaseAtClose = true;
    return bl4410::runCli(QCoreApplication::arguments().mid(1), services);
}
