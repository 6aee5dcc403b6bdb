// The three windows on real X screens (Xvfb) of 1024x768 and 1920x1080 at scale factors 1, 1.5
// and 2: each window lies within the screen, and every control in it can be brought into sight,
// by the scroll bars where the screen is too small for the window's designed size. On a screen
// large enough for it, no window shows a scroll bar.
//
// Each case runs this program again, as the window's own process, on an X server of that size
// with QT_SCALE_FACTOR set (the factor is read once, when the application starts). With
// The production window opens remembering a size larger than any of these screens.
// BL4410_SCREENSHOT_DIR set, each case also saves the whole screen there as
// WINDOW-WxH-scaleS.png.

#include "app/hexfiledialog.h"
#include "app/windowplaces.h"
#include "gang/gangwindow.h"
#include "support/heximage.h"
#include "support/isolatedports.h"
#include "support/realcomponent.h"
#include "windows/controllerlifecycle.h"
#include "windows/testerwindow.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProcess>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

using namespace bl4410;

namespace {

constexpr int ChildLimit = 60000; // milliseconds for one window's process

// ---- the window's own process ----

// What an operator works with or reads: controls and boxes, not the containers around them nor
// the parts a control is made of (a combo box's line edit, a text box's scroll bars).
bool isControl(const QWidget* widget)
{
    if (qobject_cast<const QScrollArea*>(widget))
        return false;
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return !label->text().isEmpty();
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
           qobject_cast<const QAbstractScrollArea*>(widget) || qobject_cast<const QProgressBar*>(widget);
}

bool insideControl(const QWidget* widget, const QWidget* window)
{
    for (const QWidget* up = widget->parentWidget(); up && up != window; up = up->parentWidget())
        if (isControl(up))
            return true;
    return false;
}

QString describe(const QWidget* widget)
{
    QString text;
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        text = button->text();
    else if (const auto* label = qobject_cast<const QLabel*>(widget))
        text = label->text();
    return QStringLiteral("%1 '%2' \"%3\"")
        .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(), text.left(30));
}

QRect globalRect(const QWidget* widget)
{
    return QRect(widget->mapToGlobal(QPoint()), widget->size());
}

bool scanShowing()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.cbegin(), windows.cend(), [](const QWidget* shown) {
        return shown->isVisible() && shown->objectName() == QLatin1String("portscanform");
    });
}

// Brings `control` into sight through every scroll area around it, innermost first, and says
// whether it then shows on the screen: whole, or, where it is larger than the room it has, as
// much of it as that room holds.
bool reachable(QWidget& window, QWidget* control)
{
    QList<QScrollArea*> areas;
    for (QWidget* up = control->parentWidget(); up && up != &window; up = up->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(up))
            areas << area;
    // The whole control, or its top-left part as large as the view where it is larger (not only a
    // line edit's cursor, as ensureWidgetVisible() would).
    for (QScrollArea* area : areas) {
        const QSize part = control->size().boundedTo(area->viewport()->size() - QSize(2, 2));
        const QPoint centre = control->mapTo(area->widget(), QPoint(part.width() / 2, part.height() / 2));
        area->ensureVisible(centre.x(), centre.y(), part.width() / 2 + 1, part.height() / 2 + 1);
    }
    QCoreApplication::processEvents();

    QRect room = globalRect(&window).intersected(window.screen()->geometry());
    for (QScrollArea* area : areas)
        room = room.intersected(globalRect(area->viewport()));
    const QRect rect = globalRect(control);
    const QRect seen = rect.intersected(room);
    return seen.width() >= std::min(rect.width(), room.width() - 2) &&
           seen.height() >= std::min(rect.height(), room.height() - 2) && !seen.isEmpty();
}

int visibleScrollBars(const QWidget& window, Qt::Orientations orientations = Qt::Horizontal | Qt::Vertical)
{
    int count = 0;
    for (const QScrollArea* area : window.findChildren<QScrollArea*>())
        for (const QScrollBar* bar : {area->horizontalScrollBar(), area->verticalScrollBar()})
            count += bar->isVisibleTo(&window) && orientations.testFlag(bar->orientation()) ? 1 : 0;
    return count;
}

// Prints the window's size, its scroll bars and every control it cannot bring into sight.
int checkWindow(QWidget& window, const QString& shot)
{
    if (!QTest::qWaitForWindowExposed(&window, 10000)) {
        std::printf("not exposed\n");
        return 1;
    }
    const QRect screen = window.screen()->availableGeometry();
    // The window fits itself to the screen once the window system has placed it.
    const bool within = QTest::qWaitFor([&] { return screen.contains(window.frameGeometry()); }, 5000);
    if (!shot.isEmpty()) {
        QCoreApplication::processEvents();
        window.screen()->grabWindow(0).save(shot);
    }
    std::printf("screen %dx%d window %dx%d at %d,%d %s\n", screen.width(), screen.height(), window.width(),
                window.height(), window.x(), window.y(), within ? "within" : "OUTSIDE");
    std::printf("scrollbars %d\n", visibleScrollBars(window));
    std::printf("horizontal scrollbars %d\n", visibleScrollBars(window, Qt::Horizontal));
    int unreachable = 0;
    int controls = 0;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (widget->window() != &window || !widget->isVisibleTo(&window) || !isControl(widget) ||
            insideControl(widget, &window))
            continue;
        ++controls;
        if (!reachable(window, widget)) {
            const QRect at = globalRect(widget);
            std::printf("unreachable %s at %d,%d size %dx%d\n", qPrintable(describe(widget)), at.x(), at.y(),
                        at.width(), at.height());
            ++unreachable;
        }
    }
    std::printf("controls %d\n", controls);
    // A production window's label fields show a label of 24 characters whole.
    for (const QLineEdit* field : window.findChildren<QLineEdit*>()) {
        if (!field->objectName().startsWith(QLatin1String("slot")) || !field->isVisibleTo(&window))
            continue;
        const int needed = field->fontMetrics().horizontalAdvance(QStringLiteral("SN-ABCD-0002SN-ABCD-0002")) + 8;
        if (field->width() < needed) {
            std::printf("narrow %s: %d of %d\n", qPrintable(field->objectName()), field->width(), needed);
            ++unreachable;
        }
    }
    // What an operator needs most stays in sight without scrolling: the controller's Stop, the
    // production window's file and run buttons, a dialog's Open and Cancel.
    const QRect shown = globalRect(&window).intersected(window.screen()->availableGeometry());
    for (const char* name : {"cmmd_3", "choosefile", "programall", "stopall", "buttonBox"}) {
        const QWidget* widget = window.findChild<QWidget*>(QLatin1String(name));
        if (!widget ||
            (window.objectName() == QLatin1String("main") && widget->objectName() == QLatin1String("cmmd_3")))
            continue;
        bool scrolled = false;
        for (const QWidget* up = widget->parentWidget(); up && up != &window; up = up->parentWidget())
            scrolled = scrolled || qobject_cast<const QScrollArea*>(up);
        if (scrolled || !shown.contains(globalRect(widget))) {
            std::printf("out of sight %s\n", qPrintable(describe(widget)));
            ++unreachable;
        }
    }
    return within && unreachable == 0 && controls > 0 ? 0 : 1;
}

int runWindow(const QString& which, const QString& shot)
{
    QTemporaryDir dir;
    const QString hexFile = dir.filePath(QStringLiteral("firmware.hex"));
    if (!hex::writeLines(hexFile, hex::image(64)))
        return 2;
    AppConfig config;
    config.portMap = testports::isolatedMap(dir.path());
    const QString places = dir.filePath(QStringLiteral("window-places.ini"));

    if (which == QLatin1String("dialog")) {
        HexFileDialog dialog(QStringLiteral("Select Hex file to load"), dir.path(), QString(),
                             QStringLiteral("Hex files (*.hex)"));
        dialog.show();
        return checkWindow(dialog, shot);
    }
    if (which == QLatin1String("gang")) {
        GangWindowOptions options;
        options.config = config;
        options.settingsPath = dir.filePath(QStringLiteral("bl4410-gang.ini"));
        options.placesPath = places;
        {
            // Left last time on a far larger screen, or at a smaller scale: the size it remembers
            // is more than any screen here holds, and is cut to this one.
            GangWindow earlier(options);
            earlier.resize(4000, 3000);
            earlier.move(2500, 1500);
            WindowPlaces(places).remember(earlier, true);
        }
        GangWindow window(options);
        window.loadFile(hexFile);
        window.show();
        return checkWindow(window, shot);
    }
    if (which == QLatin1String("gangjob")) {
        // A job open: each slot shows its label field beside its verdict.
        QFile firmware(hexFile);
        const QString job = dir.filePath(QStringLiteral("line.bl4410job"));
        QFile jobFile(job);
        if (!firmware.open(QIODevice::ReadOnly) || !jobFile.open(QIODevice::WriteOnly))
            return 2;
        jobFile.write("firmware = firmware.hex\nfirmware_sha256 = " +
                      QCryptographicHash::hash(firmware.readAll(), QCryptographicHash::Sha256).toHex() +
                      "\nlabel = required\n");
        jobFile.close();
        GangWindowOptions options;
        options.config = config;
        options.settingsPath = dir.filePath(QStringLiteral("bl4410-gang.ini"));
        options.placesPath = places;
        GangWindow window(options);
        if (!window.openJob(job))
            return 2;
        window.show();
        return checkWindow(window, shot);
    }

    TesterWindowOptions options;
    options.config = config;
    options.settingsPath = dir.filePath(QStringLiteral("bl4410.ini"));
    options.placesPath = places;
    ControllerWindowOptions controllerOptions;
    controllerOptions.config = config;
    controllerOptions.placesPath = places;
    int status = 2;
    options.showController = [&](QWidget* tester, const QString& hexdir) {
        return ShowController(tester, hexdir, controllerOptions);
    };
    TesterWindow tester(options);
    tester.show();
    if (which == QLatin1String("tester"))
        return checkWindow(tester, shot);
    // The controller opens over the tester as the "BL4410" button opens it, and is checked from
    // within its wait once its port scan is over (the scan runs events while its form shows).
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &tester, [&] {
        ControllerWindow* controller = OpenControllerWindow();
        if (!controller || !controller->isVisible() || scanShowing())
            return;
        poll.stop();
        status = checkWindow(*controller, shot);
        CloseController();
    });
    poll.start();
    QTimer::singleShot(0, &tester, [&] {
        if (auto* open = tester.findChild<QAbstractButton*>(QStringLiteral("Command2")))
            open->click();
        else
            std::printf("no BL4410 button\n");
    });
    if (!QTest::qWaitFor([&] { return status != 2 && !OpenControllerWindow(); }, ChildLimit))
        std::printf("the controller was not checked\n");
    return status;
}

// ---- the test, which starts the X servers and the windows' processes ----

} // namespace

class TestScreenSizes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void everyControlIsReachable_data();
    void everyControlIsReachable();

private:
    QString m_xvfb;
    std::map<QString, std::unique_ptr<QProcess>> m_servers; // by screen size
    std::map<QString, QString> m_displays;                  // by screen size
};

void TestScreenSizes::initTestCase()
{
    m_xvfb = findComponent(Component::Xvfb);
    QVERIFY2(!m_xvfb.isEmpty(), qPrintable(missingComponent(Component::Xvfb)));
    for (const QString& size : {QStringLiteral("1024x768"), QStringLiteral("1920x1080")}) {
        auto server = std::make_unique<QProcess>();
        server->start(m_xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                               QStringLiteral("0"), size + QStringLiteral("x24"), QStringLiteral("-nolisten"),
                               QStringLiteral("tcp")});
        QVERIFY2(server->waitForStarted(10000), qPrintable(server->errorString()));
        // Xvfb writes its display number once it takes connections.
        QByteArray number;
        QVERIFY(QTest::qWaitFor(
            [&] {
                number += server->readAllStandardOutput();
                return number.endsWith('\n') || server->state() != QProcess::Running;
            },
            20000));
        QVERIFY2(number.trimmed().toInt() > 0 || number.trimmed() == "0", number.constData());
        m_displays[size] = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        m_servers[size] = std::move(server);
    }
}

void TestScreenSizes::cleanupTestCase()
{
    for (auto& [size, server] : m_servers) {
        server->terminate();
        server->waitForFinished(5000);
    }
}

void TestScreenSizes::everyControlIsReachable_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("scale");
    for (const char* window : {"tester", "controller", "gang", "gangjob", "dialog"})
        for (const char* screen : {"1024x768", "1920x1080"})
            for (const char* scale : {"1", "1.5", "2"})
                QTest::addRow("%s %s scale %s", window, screen, scale)
                    << QString::fromLatin1(window) << QString::fromLatin1(screen) << QString::fromLatin1(scale);
}

void TestScreenSizes::everyControlIsReachable()
{
    QFETCH(QString, window);
    QFETCH(QString, screen);
    QFETCH(QString, scale);
    QStringList arguments{QStringLiteral("--window"), window};
    const QString shots = qEnvironmentVariable("BL4410_SCREENSHOT_DIR");
    if (!shots.isEmpty())
        arguments << QStringLiteral("--shot")
                  << QDir(shots).filePath(QStringLiteral("%1-%2-scale%3.png").arg(window, screen, scale));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), m_displays.at(screen));
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    QVERIFY(child.waitForStarted(10000));
    QVERIFY2(child.waitForFinished(ChildLimit), "the window's process did not end");
    const QString report = QString::fromLocal8Bit(child.readAll());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(report));
    // A screen that holds the designed size shows the tester and the controller as designed, and
    // the production window with all its slots.
    if (screen == QLatin1String("1920x1080") && scale == QLatin1String("1"))
        QVERIFY2(report.contains(QLatin1String("\nscrollbars 0")), qPrintable(report));
    // The production window's rows fit the width of a 1024x768 screen, and of a 1920x1080 one at
    // twice the size: only the slots scroll, and only up and down.
    const bool rowsFit = (screen == QLatin1String("1024x768") && scale == QLatin1String("1")) ||
                         (screen == QLatin1String("1920x1080") && scale == QLatin1String("2"));
    if (window.startsWith(QLatin1String("gang")) && rowsFit)
        QVERIFY2(report.contains(QLatin1String("horizontal scrollbars 0")), qPrintable(report));
}

int main(int argc, char* argv[])
{
    const QStringList arguments = [&] {
        QStringList list;
        for (int i = 0; i < argc; ++i)
            list << QString::fromLocal8Bit(argv[i]);
        return list;
    }();
    const int windowAt = arguments.indexOf(QStringLiteral("--window"));
    if (windowAt > 0 && windowAt + 1 < arguments.size()) {
        QApplication app(argc, argv);
        const int shotAt = arguments.indexOf(QStringLiteral("--shot"));
        const QString shot = shotAt > 0 && shotAt + 1 < arguments.size() ? arguments.at(shotAt + 1) : QString();
        const int status = runWindow(arguments.at(windowAt + 1), shot);
        std::fflush(stdout);
        return status;
    }
    QCoreApplication app(argc, argv);
    TestScreenSizes test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screensizes.moc"
