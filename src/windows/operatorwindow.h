#pragma once

#include "app/filedialog.h"
#include "app/windowplaces.h"
#include "core/appconfig.h"
#include "production/jobservices.h"

#include <QList>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QGridLayout;
class QHBoxLayout;
class QPushButton;
class QScrollArea;

namespace bl4410 {

class OperatorStation;
class PortController;
class PortWatcher;
class StationControls;
class WidgetStationView;

// What an operator window takes from outside; production uses the defaults.
struct OperatorWindowOptions {
    // Entry guard and port map; none: bl4410.conf beside the program.
    std::optional<AppConfig> config;
    // Chooses the hex file in place of the file dialog; empty: the dialog.
    FileChooser fileChooser;
    // Where the window's place is remembered; empty: the per-user file.
    QString placesPath;
    // Chooses the production job in place of the file dialog (controller); empty: the dialog.
    std::function<std::optional<QString>()> jobChooser;
    // The controller's own settings (the job it had open); empty: bl4410-controller.ini in the
    // per-user configuration folder.
    QString controllerSettingsPath;
    // The makers of the line database's stores, built once in the program's main; none: a job
    // naming a line database is refused and records stay in the production log.
    SerialStoreFactory serverSerialStores;
    RecordForwarderFactory recordForwarders;
    // The station's outbox to the factory's destinations, built once in the program's main; none:
    // records stay in the production log for another program to deliver.
    std::shared_ptr<Outbox> outbox;
};

// What the tester window and the controller window wire alike: the configuration, the station
// controls, the view over them and the operator station behind it with the port list attached,
// and the rows of controls both lay out the same way. Each window adds its own buttons, layout
// and handlers.
class OperatorWindow : public QWidget {
    Q_OBJECT
public:
    ~OperatorWindow() override;

    [[nodiscard]] OperatorStation& station() { return *m_station; }

protected:
    // Names the window, gives it the window font and makes the station controls as its first
    // children.
    OperatorWindow(const QString& objectName, const OperatorWindowOptions& options, QWidget* parent,
                   Qt::WindowFlags flags = {});

    // Once the window is laid out: the view over the controls, the station over `port` and the
    // port list attached to the station.
    void connectStation(std::unique_ptr<PortController> port);

    // A button with its designed name and caption that never acts as the default button.
    [[nodiscard]] QPushButton* makeButton(const QString& name, const QString& caption, std::function<void()> onClick);

    // The response code beside its explanation, which takes the width left.
    [[nodiscard]] QHBoxLayout* responseRow() const;
    // The port list behind its caption, at the left of a row the window goes on filling.
    [[nodiscard]] QHBoxLayout* portRow() const;

    // Where the check boxes "Run w/Errors" and "Show progress" stand.
    enum class CheckBoxes { InStatistics, Elsewhere };
    // Three rows of caption-and-box pairs: the counters in two columns, the program time at the
    // top of the third; the check boxes below it, or nowhere for the window to place them.
    [[nodiscard]] QGridLayout* statisticsGrid(CheckBoxes checkBoxes) const;
    // The grid's boxes as Tab reaches them, row by row.
    [[nodiscard]] QList<QWidget*> statisticsTabOrder(CheckBoxes checkBoxes) const;

    // Once laid out: the controls go into a scroll area, so a screen smaller than the window
    // scrolls them instead of cutting them off.
    // keptInSight: the first rows of the layout stay above the scroll area (wrapInScrollArea).
    void wrapForSmallScreens(int keptInSight = 0);
    // The designed size, or the available area of the window's screen where that is smaller.
    [[nodiscard]] QSize screenFittedSize() const;

    // Tab goes from each widget of `order` to the next.
    static void chainTabOrder(const QList<QWidget*>& order);

    AppConfig m_config;
    // The bl4410.conf read; empty when none was found or the configuration was given.
    QString m_configPath;
    std::unique_ptr<StationControls> m_controls;
    std::unique_ptr<WidgetStationView> m_view;
    std::unique_ptr<OperatorStation> m_station;
    // Refreshes the port list when a port comes or goes.
    std::unique_ptr<PortWatcher> m_portWatcher;
    WindowPlaces m_places;

private:
    using StatisticsCells = std::array<std::array<QWidget*, 3>, 3>;
    [[nodiscard]] StatisticsCells statisticsCells(CheckBoxes checkBoxes) const;

    FileChooser m_fileChooser;
    QScrollArea* m_scroll = nullptr;
};

} // namespace bl4410
