#pragma once

#include <QDialog>

#include <array>

class QPushButton;
class QTextEdit;

namespace bl4410 {

// The alert window `showalertform`: the message above OK (`Command1_0`, left) and Cancel
// (`Command1_1`, right). Made for one alert and destroyed after it, so its answer starts false.
// Enter answers OK (the default button); Escape answers Cancel, like the Cancel button.
class ShowAlertForm : public QDialog {
    Q_OBJECT
public:
    explicit ShowAlertForm(QWidget* parent = nullptr);

    void setMessage(const QString& text, Qt::Alignment alignment);
    // Captions that say what each button does; `cancelIsDefault`: Enter answers Cancel.
    void setButtons(const QString& ok, const QString& cancel, bool cancelIsDefault);
    // True once OK was pressed.
    [[nodiscard]] bool respond() const { return m_respond; }

private:
    void Command1_Click(int index);

    QTextEdit* m_message = nullptr;
    std::array<QPushButton*, 2> m_command1{};
    bool m_respond = false;
};

} // namespace bl4410
