#include "cli/clirunner.h"
#include "cli/interrupt.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bl4410-cli"));
    bl4410::installInterruptHandler();
    return bl4410::runCli(QCoreApplication::arguments().mid(1));
}
