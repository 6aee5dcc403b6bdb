#pragma once

// Answers alert windows in GUI tests, through the real modal path: while an AlertAnswerer lives,
// a timer (which runs inside the alert's own exec() loop) looks for a visible top-level
// `showalertform`, notes what it shows, lets the test look at the live window, and then answers
// it the way an operator would: a click on OK or Cancel, Enter or Escape, or closing the window.
//
//     bl4410::AlertAnswerer answerer({bl4410::AlertAnswer::Cancel});
//     QCOMPARE(bl4410::ShowAlert("t", "x", 0), false);
//     QCOMPARE(answerer.seen().size(), 1);
//
// The i-th alert gets the i-th answer of the list; the last answer repeats.

#include <QApplication>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>

#include <functional>
#include <utility>

namespace bl4410 {

enum class AlertAnswer { Ok, Cancel, EnterKey, EscapeKey, CloseWindow };

// What an answered alert showed.
struct SeenAlert {
    QString title;
    QString message;                 // as the text box holds it (line breaks as "\n")
    QList<Qt::Alignment> alignments; // of every paragraph of the message
};

class AlertAnswerer {
public:
    explicit AlertAnswerer(QList<AlertAnswer> answers = {AlertAnswer::Ok},
                           std::function<void(QDialog&)> whileShown = {})
        : m_answers(std::move(answers))
        , m_whileShown(std::move(whileShown))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { answerVisibleAlert(); });
        m_timer.start();
    }

    [[nodiscard]] const QList<SeenAlert>& seen() const { return m_seen; }

    // The visible alert windows, normally zero or one.
    static QList<QDialog*> visibleAlerts()
    {
        QList<QDialog*> alerts;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String("showalertform") && w->isVisible())
                if (auto* dialog = qobject_cast<QDialog*>(w))
                    alerts << dialog;
        }
        return alerts;
    }

private:
    void answerVisibleAlert()
    {
        for (QDialog* alert : visibleAlerts()) {
            if (m_handling.contains(alert))
                continue;
            m_handling << alert;
            // Handled from a timer of its own: a timer does not fire again while its slot runs, and
            // an alert raised while the test looks at this one must be answered too, so a fault
            // that lets a second alert through fails the test instead of hanging it.
            QTimer::singleShot(0, alert, [this, alert] { handle(alert); });
        }
    }

    void handle(QDialog* alert)
    {
        QPointer<QDialog> dialog = alert;
        SeenAlert seen;
        seen.title = dialog->windowTitle();
        if (auto* message = dialog->findChild<QTextEdit*>(QStringLiteral("message"))) {
            seen.message = message->toPlainText();
            for (QTextBlock b = message->document()->begin(); b.isValid(); b = b.next())
                seen.alignments << b.blockFormat().alignment();
        }
        const qsizetype index = m_seen.size();
        m_seen << seen;
        if (m_whileShown)
            m_whileShown(*dialog);
        if (dialog)
            answer(*dialog, m_answers.value(index, m_answers.last()));
        m_handling.removeOne(alert);
    }

    static void answer(QDialog& dialog, AlertAnswer how)
    {
        switch (how) {
        case AlertAnswer::Ok:
        case AlertAnswer::Cancel: {
            const QString name = how == AlertAnswer::Ok ? QStringLiteral("Command1_0") : QStringLiteral("Command1_1");
            if (auto* button = dialog.findChild<QPushButton*>(name))
                QTest::mouseClick(button, Qt::LeftButton);
            break;
        }
        case AlertAnswer::EnterKey:
            QTest::keyClick(&dialog, Qt::Key_Return);
            break;
        case AlertAnswer::EscapeKey:
            QTest::keyClick(&dialog, Qt::Key_Escape);
            break;
        case AlertAnswer::CloseWindow:
            dialog.close();
            break;
        }
    }

    QList<AlertAnswer> m_answers;
    std::function<void(QDialog&)> m_whileShown;
    QList<SeenAlert> m_seen;
    QTimer m_timer;
    QList<QDialog*> m_handling;
};

} // namespace bl4410
