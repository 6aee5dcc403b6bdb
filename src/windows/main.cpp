#include "windows/testerwindow.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("bl4410"));
    bl4410::TesterWindow window;
    window.show();
    return QApplication::exec();
}
