#pragma once

#include "core/verdict.h"

#include <QColor>
#include <QLabel>

namespace bl4410 {

// A programming run's verdict in words on its colour: passed green, completed with rejected lines
// amber, failed red, stopped grey; empty and plain while there is none. Large, it is read at arm's
// length (the controller window, each gang slot); plain, it sits among a window's other boxes.
class VerdictLabel : public QLabel {
    Q_OBJECT
public:
    enum class Size { Plain, Large };

    explicit VerdictLabel(Size size, QWidget* parent = nullptr);
    void setSize(Size size);

    // `detail` (why a run failed) goes below the verdict at the window's own size, whole.
    void showVerdict(Verdict verdict, const QString& text, const QString& detail = QString());
    // The verdict and its detail as plain text, one line each.
    [[nodiscard]] const QString& plainText() const { return m_plainText; }
    void clearVerdict() { showVerdict(Verdict::None, QString()); }
    [[nodiscard]] Verdict verdict() const { return m_verdict; }
    // The background of a verdict; invalid for None.
    [[nodiscard]] static QColor colourOf(Verdict verdict);

private:
    Verdict m_verdict = Verdict::None;
    QFont m_plainFont;
    QString m_plainText;
};

} // namespace bl4410
