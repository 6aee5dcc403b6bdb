#include "showalertform.h"

#include "app/designfont.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

namespace bl4410 {

ShowAlertForm::ShowAlertForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("showalertform"));
    setWindowTitle(QStringLiteral(" "));

    m_message = new QTextEdit(this);
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setReadOnly(true);
    m_message->setFrameShape(QFrame::NoFrame);
    m_message->setLineWrapMode(QTextEdit::WidgetWidth);
    m_message->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_message->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_message->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_message->setFont(DesignFont(QStringLiteral("MS Sans Serif"), 8.25, true));
    // Button face behind the text, so the message reads as part of the dialog, not as an input.
    QPalette face = m_message->palette();
    face.setColor(QPalette::Base, face.color(QPalette::Button));
    m_message->setPalette(face);
    // Keyboard focus stays with the buttons, so Enter and Escape always reach the dialog.
    m_message->setFocusPolicy(Qt::ClickFocus);

    static const std::array captions{QStringLiteral("OK"), QStringLiteral("Cancel")};
    auto* buttons = new QHBoxLayout;
    for (int index = 0; index < int(captions.size()); ++index) {
        auto* button = new QPushButton(captions[index], this);
        button->setObjectName(QStringLiteral("Command1_%1").arg(index));
        connect(button, &QPushButton::clicked, this, [this, index] { Command1_Click(index); });
        m_command1[index] = button;
        if (index > 0)
            buttons->addStretch();
        buttons->addWidget(button);
    }
    m_command1[0]->setDefault(true);
    m_command1[0]->setFocus();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_message, 1);
    layout->addLayout(buttons);
    setFixedSize(360, 200);
}

void ShowAlertForm::setMessage(const QString& text, Qt::Alignment alignment)
{
    m_message->setPlainText(text);
    QTextCursor all(m_message->document());
    all.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setAlignment(alignment);
    all.mergeBlockFormat(format);
}

void ShowAlertForm::setButtons(const QString& ok, const QString& cancel, bool cancelIsDefault)
{
    m_command1[0]->setText(ok);
    m_command1[1]->setText(cancel);
    // A report that asks nothing has one button.
    m_command1[1]->setVisible(!cancel.isEmpty());
    QPushButton* byDefault = m_command1[cancelIsDefault ? 1 : 0];
    m_command1[cancelIsDefault ? 0 : 1]->setDefault(false);
    byDefault->setDefault(true);
    byDefault->setFocus();
}

void ShowAlertForm::Command1_Click(int index)
{
    m_respond = index == 0;
    // Ends the modal wait of ShowAlert; a form shown without one reports through finished().
    done(m_respond ? Accepted : Rejected);
}

} // namespace bl4410
