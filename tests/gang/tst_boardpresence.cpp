// Auto mode's rules for whether a slot's board is there, as one table: each row starts from what
// the window last did (nothing, a run that reached the board, a run that could not open the port),
// feeds a series of looks and checks what each look tells.

#include "gang/boardpresence.h"

#include <QTest>

using namespace bl4410;

namespace {

// A look: 'A' answered, 'S' silent, 'G' port gone, 'U' look not made, 'H' port held open by
// another program; a trailing '*' says the device went away since the last look.
struct Step {
    PortLook look;
    bool wentMeanwhile;
};

QList<Step> stepsOf(const QString& text)
{
    QList<Step> steps;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QChar kind = word.front();
        const PortLook look = kind == 'A'   ? PortLook::Answered
                              : kind == 'S' ? PortLook::Silent
                              : kind == 'G' ? PortLook::PortGone
                              : kind == 'H' ? PortLook::InUse
                                            : PortLook::Unknown;
        steps << Step{look, word.endsWith(QLatin1Char('*'))};
    }
    return steps;
}

QString changeText(BoardPresence::Change change)
{
    switch (change) {
    case BoardPresence::Change::Came:
        return QStringLiteral("came");
    case BoardPresence::Change::Went:
        return QStringLiteral("went");
    case BoardPresence::Change::None:
        break;
    }
    return QStringLiteral("-");
}

} // namespace

class TestBoardPresence : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void looks_data()
    {
        QTest::addColumn<QString>("start"); // "reset", "programmed" or "notReached"
        QTest::addColumn<QString>("looks");
        QTest::addColumn<QString>("told"); // what each look tells, in order

        // Boards there when auto mode starts are left alone; one that comes later is programmed.
        QTest::newRow("board there at the start") << "reset"
                                                  << "A A"
                                                  << "- -";
        QTest::newRow("empty at the start, then a board") << "reset"
                                                          << "S S S A"
                                                          << "- - went came";
        QTest::newRow("port missing at the start") << "reset"
                                                   << "G A"
                                                   << "went came";
        // A programmed board stays until its port goes or it is silent three looks in a row.
        QTest::newRow("programmed board stays") << "programmed"
                                                << "A S S A S"
                                                << "- - - - -";
        QTest::newRow("three silent looks: gone") << "programmed"
                                                  << "S S S S A"
                                                  << "- - went - came";
        QTest::newRow("port gone, back") << "programmed"
                                         << "G G A"
                                         << "went - came";
        // A device that went away since the last look is a new board whatever the look answered.
        QTest::newRow("swapped before an answering look") << "programmed"
                                                          << "A*"
                                                          << "came";
        QTest::newRow("swapped during a look, then answering") << "programmed"
                                                               << "A A* A"
                                                               << "- came -";
        QTest::newRow("swapped, new board silent") << "programmed"
                                                   << "S* A"
                                                   << "went came";
        QTest::newRow("swapped, look not made") << "programmed"
                                                << "U* A"
                                                << "went came";
        QTest::newRow("swapped, port held by another program") << "programmed"
                                                               << "H* H A"
                                                               << "went - came";
        QTest::newRow("swapped while gone already") << "programmed"
                                                    << "G A*"
                                                    << "went came";
        QTest::newRow("swapped at the start") << "reset"
                                              << "A*"
                                              << "came";
        // A port another program has open, or a look that could not be made, says nothing.
        QTest::newRow("held open: silence is not absence") << "programmed"
                                                           << "H H H H A"
                                                           << "- - - - -";
        QTest::newRow("held between silent looks") << "programmed"
                                                   << "S S H S S S"
                                                   << "- - - - - went";
        QTest::newRow("looks not made") << "programmed"
                                        << "U U U U A"
                                        << "- - - - -";
        // A run that could not open the port leaves the board to be programmed.
        QTest::newRow("run did not reach the board") << "notReached"
                                                     << "A A"
                                                     << "came -";
    }
    void looks()
    {
        QFETCH(QString, start);
        QFETCH(QString, looks);
        QFETCH(QString, told);
        BoardPresence presence;
        if (start == QLatin1String("programmed"))
            presence.programmed();
        else if (start == QLatin1String("notReached"))
            presence.notReached();
        QStringList changes;
        for (const Step& step : stepsOf(looks))
            changes << changeText(presence.look(step.look, step.wentMeanwhile));
        QCOMPARE(changes.join(QLatin1Char(' ')), told);
    }
};

QTEST_GUILESS_MAIN(TestBoardPresence)
#include "tst_boardpresence.moc"
