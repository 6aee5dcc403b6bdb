/*
 * Turns the operator's choices in the port list into calls on the attached station, and filters
 * the keys that reach the combo box.
 */
#include "portlistcombo.h"

#include "core/controlchars.h"
#include "serial/operatorstation.h"

#include <QKeyEvent>

namespace bl4410 {

PortListCombo::PortListCombo(QWidget* parent)
    : QComboBox(parent)
{
    setObjectName(QStringLiteral("portselect"));
    setAccessibleName(QStringLiteral("Port"));
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
}

void PortListCombo::attach(OperatorStation* station)
{
    m_station = station;
    // The activated signal comes from the operator's choice, not from code that changes the index,
    // so setting the entry in code does not select a port.
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (m_station)
            m_station->portSelected(index);
    });
}

void PortListCombo::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        if (!m_station)
            return;
        // Enter confirms a port chosen with the arrow keys (opening it if the arrows have not);
        // on "Select" it rescans.
        const int entry = currentIndex();
        // Entry 0 is "Select" and -1 means no entry; both rescan. Entry 3 stands for ports() index
        // 2.
        if (entry <= 0)
            m_station->portListKey(CR);
        else if (!m_station->isPortOpen() || m_station->openPortName() != m_station->ports().value(entry - 1).name)
            m_station->portSelected(entry);
        return;
    }
    if (!event->text().isEmpty()) {
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

} // namespace bl4410
