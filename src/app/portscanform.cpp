/*
 * Builds a fixed-size notice window once, to be shown and hidden around a scan; showOver() places
 * it before showing it, then lets events run so that it gets painted.
 */
#include "portscanform.h"

#include "app/designfont.h"
#include "core/wait.h"

#include <QFontMetrics>
#include <QPushButton>
#include <QVBoxLayout>

namespace bl4410 {

PortScanForm::PortScanForm(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("portscanform"));
    // The owner keeps the keyboard: its port list handles keys while a scan runs.
    setAttribute(Qt::WA_ShowWithoutActivating);

    m_command1 = new QPushButton(QStringLiteral("Scanning for serial ports, please wait..."), this);
    m_command1->setObjectName(QStringLiteral("Command1"));
    m_command1->setFont(DesignFont(QStringLiteral("MS Sans Serif"), 12, true));
    m_command1->setFocusPolicy(Qt::NoFocus);
    m_command1->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_command1);

    // Measured from the button's own font and text, so both must be set by now: a text 400 pixels
    // wide in a font 20 high gives 480 by 60.
    const QFontMetrics metrics(m_command1->font());
    setFixedSize(metrics.horizontalAdvance(m_command1->text()) + 4 * metrics.height(), 3 * metrics.height());
}

void PortScanForm::showOver(QWidget* owner)
{
    // Without an owner the window keeps its position.
    if (owner)
        move(owner->frameGeometry().topLeft());
    show();
    processPendingEvents();
}

void PortScanForm::hideScan()
{
    hide();
}

} // namespace bl4410
