#pragma once

#include <QWidget>

class QPushButton;

namespace bl4410 {

// The scanning window `portscanform`: no frame, no task bar entry, one button `Command1` filling
// it that tells the operator to wait and does nothing when pressed. Hidden until a scan shows it.
class PortScanForm : public QWidget {
    Q_OBJECT
public:
    explicit PortScanForm(QWidget* parent = nullptr);

    // Shows the window with its top-left corner on `owner`'s and lets pending events run once,
    // so it is drawn before the scan takes the thread.
    void showOver(QWidget* owner);
    void hideScan();

private:
    QPushButton* m_command1 = nullptr;
};

} // namespace bl4410
