#pragma once

#include <QComboBox>

namespace bl4410 {

class OperatorStation;

// The port list `portselect`: "Select", then the ports of the last scan. Choosing an entry runs
// the station's selection handler. Keys that would type text are swallowed so the list cannot be
// edited or searched by typing. Enter keeps the chosen port (opening it if need be), and rescans
// on "Select". Navigation keys (arrows, F4, Alt+Down) still move
// through the list, so a port can be chosen without a mouse.
class PortListCombo : public QComboBox {
    Q_OBJECT
public:
    explicit PortListCombo(QWidget* parent = nullptr);

    void attach(OperatorStation* station);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    OperatorStation* m_station = nullptr;
};

} // namespace bl4410
