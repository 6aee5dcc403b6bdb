/*
 * Gives the operator windows their common controls and the wiring behind them, in two stages. The
 * constructor makes only the controls, so that a derived window can lay them out; connectStation
 * then builds the view over them, the station over the view and the watcher that has the station
 * refresh its ports. Until that second stage m_station is null and station() must not be used. The
 * layout helpers return rows and grids for the derived window to place.
 */
#include "operatorwindow.h"

#include "app/designfont.h"
#include "app/enterpress.h"
#include "app/screenfit.h"
#include "serial/operatorstation.h"
#include "serial/portcontroller.h"
#include "serial/portwatcher.h"
#include "windows/portlistcombo.h"
#include "windows/stationcontrols.h"
#include "windows/widgetstationview.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace bl4410 {

namespace {

// The Label2 caption of each statistics cell, row by row.
constexpr std::array<std::array<int, 3>, 3> StatisticsCaptions{{
    {StationControls::BlocksLabel, StationControls::EofRecordLabel, StationControls::ProgramTimeLabel},
    {StationControls::HighRomPointerLabel, StationControls::CommentsLabel, StationControls::RunWithErrorsLabel},
    {StationControls::HighRomBlockLabel, StationControls::ErrorsLabel, StationControls::ShowProgressLabel},
}};

} // namespace

OperatorWindow::OperatorWindow(const QString& objectName, const OperatorWindowOptions& options, QWidget* parent,
                               Qt::WindowFlags flags)
    : QWidget(parent, flags)
    , m_config(options.config ? *options.config : AppConfig::loadChosen(AppConfig::defaultPath()))
    , m_configPath(options.config ? QString() : AppConfig::defaultPath())
    , m_places(options.placesPath)
    , m_fileChooser(options.fileChooser)
{
    setObjectName(objectName);
    setFont(DesignFont(QStringLiteral("MS Sans Serif"), 9, false));
    // After the font: the boxes take their widths from it.
    m_controls = std::make_unique<StationControls>(this);
}

// A window destroyed before connectStation has no station, hence the null check. After this body
// the members go in reverse order of declaration: the port watcher, then the station, then the
// view it was given.
OperatorWindow::~OperatorWindow()
{
    // The station may still be inside a wait of a handler further up the stack; it must not
    // reach the controls going away.
    if (m_station)
        m_station->abandon();
}

void OperatorWindow::connectStation(std::unique_ptr<PortController> port)
{
    m_view = std::make_unique<WidgetStationView>(*m_controls, this);
    m_view->setFileChooser(m_fileChooser);
    m_station =
        std::make_unique<OperatorStation>(std::move(port), PortMap(m_config), m_config.entryGuard, m_view.get());
    m_controls->portselect->attach(m_station.get());
    // Made after the station, because the handler below uses m_station without a null check. It is
    // also declared after it, so the watcher is destroyed first.
    m_portWatcher = std::make_unique<PortWatcher>(PortMap(m_config));
    connect(m_portWatcher.get(), &PortWatcher::portsChanged, this, [this] { m_station->refreshPorts(); });
}

QPushButton* OperatorWindow::makeButton(const QString& name, const QString& caption, std::function<void()> onClick)
{
    auto* button = new QPushButton(caption, this);
    button->setObjectName(name);
    button->setAutoDefault(false);
    pressOnEnter(button);
    connect(button, &QPushButton::clicked, this, std::move(onClick));
    return button;
}

QHBoxLayout* OperatorWindow::responseRow() const
{
    auto* row = new QHBoxLayout;
    row->addWidget(m_controls->responsecode);
    row->addWidget(m_controls->responsedecode, 1);
    return row;
}

QHBoxLayout* OperatorWindow::portRow() const
{
    auto* row = new QHBoxLayout;
    row->addWidget(m_controls->portlabel);
    row->addWidget(m_controls->portselect);
    return row;
}

// The grid and the Tab order both read this table, so they stay in step. Each position must match
// the same position in StatisticsCaptions: [1][2] holds runwitherrors here and RunWithErrorsLabel
// there. A null marks a check box the window places itself.
OperatorWindow::StatisticsCells OperatorWindow::statisticsCells(CheckBoxes checkBoxes) const
{
    const StationControls& c = *m_controls;
    const bool inGrid = checkBoxes == CheckBoxes::InStatistics;
    return {{
        {c.blockswritten, c.eofrecords, c.programtime},
        {c.highrompointers, c.commentlines, inGrid ? c.runwitherrors : nullptr},
        {c.highromblocks, c.dataerrors, inGrid ? c.showprogress : nullptr},
    }};
}

QGridLayout* OperatorWindow::statisticsGrid(CheckBoxes checkBoxes) const
{
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    const StatisticsCells cells = statisticsCells(checkBoxes);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            if (!cells[row][column])
                continue;
            // Each cell takes two grid columns: cell column 2 puts its caption in grid column 4
            // and its box in 5. Only the caption columns stretch, so extra width does not part a
            // box from its right-aligned caption.
            grid->addWidget(m_controls->Label2[StatisticsCaptions[row][column]], row, 2 * column, Qt::AlignRight);
            grid->addWidget(cells[row][column], row, 2 * column + 1, Qt::AlignLeft);
            grid->setColumnStretch(2 * column, 1);
        }
    }
    return grid;
}

QList<QWidget*> OperatorWindow::statisticsTabOrder(CheckBoxes checkBoxes) const
{
    QList<QWidget*> order;
    for (const auto& row : statisticsCells(checkBoxes)) {
        for (QWidget* cell : row) {
            if (cell)
                order << cell;
        }
    }
    return order;
}

void OperatorWindow::wrapForSmallScreens(int keptInSight)
{
    m_scroll = wrapInScrollArea(*this, ContentSize::Designed, keptInSight);
}

QSize OperatorWindow::screenFittedSize() const
{
    // Dereferences m_scroll, so wrapForSmallScreens must have run before.
    return fittedSize(*this, *m_scroll);
}

void OperatorWindow::chainTabOrder(const QList<QWidget*>& order)
{
    // The pairs run front to back, since setTabOrder places the second widget right after the
    // first. Four widgets give three calls; an empty list or a single widget gives none.
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

} // namespace bl4410
