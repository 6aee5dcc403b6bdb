/*
 * Checks the text VersionString makes of three numbers: major as it is, then minor and revision in
 * two digits each, joined by dots. The table covers the form that takes numbers, and the last slot
 * ties the form without arguments to the project's version macros.
 */
#include "core/version.h"

#include <QTest>

using namespace bl4410;

class VersionTest : public QObject {
    Q_OBJECT

private slots:
    void versionString_data();
    void versionString();
    void buildVersionComesFromTheProject();
};

void VersionTest::versionString_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("revision");
    QTest::addColumn<QString>("expected");

    QTest::newRow("first release 1.0.1") << 1 << 0 << 1 << "1.00.01";
    QTest::newRow("release 2.0.0") << 2 << 0 << 0 << "2.00.00";
    QTest::newRow("2.5.12") << 2 << 5 << 12 << "2.05.12";
    QTest::newRow("two-digit minor 3.10.7") << 3 << 10 << 7 << "3.10.07";
    // The leading digit is dropped, so revisions 456 and 56 give the same text.
    QTest::newRow("three-digit revision keeps last two") << 1 << 0 << 456 << "1.00.56";
    QTest::newRow("revision 123") << 1 << 0 << 123 << "1.00.23";
    QTest::newRow("three-digit minor keeps last two") << 1 << 100 << 0 << "1.00.00";
    QTest::newRow("major is not padded") << 12 << 3 << 4 << "12.03.04";
    QTest::newRow("major zero") << 0 << 0 << 0 << "0.00.00";
}

void VersionTest::versionString()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, revision);
    QFETCH(QString, expected);
    QCOMPARE(VersionString(major, minor, revision), expected);
}

void VersionTest::buildVersionComesFromTheProject()
{
    // The expected text comes from the same macros, so raising the project's version needs no edit
    // here.
    QCOMPARE(VersionString(),
             VersionString(BL4410_PROJECT_VERSION_MAJOR, BL4410_PROJECT_VERSION_MINOR, BL4410_PROJECT_VERSION_PATCH));
}

QTEST_GUILESS_MAIN(VersionTest)
#include "tst_version.moc"
