#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace bl4410 {

// The production job of a window: "Open job...", what the open job is (name, firmware, hash
// prefix, next number, numbers left) and a separate "Close job" button, so the job is closed only
// on purpose. The window does the opening and closing; this shows it.
class JobBar : public QWidget {
    Q_OBJECT
public:
    explicit JobBar(QWidget* parent = nullptr);

    // Empty: no job open.
    void showJob(const QString& text, const QString& notice = QString());
    void setRunning(bool running);

Q_SIGNALS:
    void openClicked();
    void closeClicked();

private:
    QPushButton* m_open = nullptr;
    QPushButton* m_close = nullptr;
    QLabel* m_text = nullptr;
    QLabel* m_notice = nullptr;
    bool m_hasJob = false;
};

} // namespace bl4410
