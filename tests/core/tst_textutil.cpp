/*
 * Checks PadNumber and GetField against tables of inputs and expected texts. Qt Test calls each
 * _data function first and then runs the slot with the matching name once per row, so a new case
 * is just one more newRow. The rows carry everything a case needs and the slots keep no state
 * between them, so their order is free. Columns are fetched by name and type, so the addColumn and
 * QFETCH lines must agree.
 */
#include "core/textutil.h"

#include <QTest>

using namespace bl4410;

class TextUtilTest : public QObject {
    Q_OBJECT

private slots:
    void padNumber_data();
    void padNumber();
    void getField_data();
    void getField();
};

// In these rows the result is exactly width characters long: short numbers get zeros on the left,
// long ones lose their leading digits.
void TextUtilTest::padNumber_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("expected");

    // The expected texts are plain literals; Qt Test turns them into QString to match the column.
    QTest::newRow("zero") << 0.0 << 2 << "00";
    QTest::newRow("one digit padded") << 7.0 << 2 << "07";
    QTest::newRow("fits exactly") << 42.0 << 2 << "42";
    QTest::newRow("ten") << 10.0 << 2 << "10";
    QTest::newRow("hundred wraps to 00") << 100.0 << 2 << "00";
    QTest::newRow("too long keeps last digits") << 123.0 << 2 << "23";
    QTest::newRow("negative one digit") << -5.0 << 2 << "-5";
    // The sign takes one of the two places, so one digit of 42 is left and the result is "-2", not
    // "42".
    QTest::newRow("negative loses leading digit") << -42.0 << 2 << "-2";
    QTest::newRow("wider field") << 7.0 << 4 << "0007";
    // Zeros go between the sign and the digit: one place for "-", three for "007".
    QTest::newRow("wider field negative") << -7.0 << 4 << "-007";
    QTest::newRow("large number") << 1234567.0 << 3 << "567";
}

void TextUtilTest::padNumber()
{
    QFETCH(double, value);
    QFETCH(int, width);
    QFETCH(QString, expected);
    QCOMPARE(PadNumber(value, width), expected);
}

void TextUtilTest::getField_data()
{
    QTest::addColumn<QString>("text");
    // A positive number picks a field counted from 1, -1 trims separators off both ends, and 0 or
    // anything below -1 asks for the number of fields.
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("expected");

    // Built from a QChar because a lone byte 255 in a literal would be invalid UTF-8 and would not
    // become this character.
    const QString ff(QChar(255));

    QTest::newRow("a|b|c field 1") << "a|b|c" << 1 << "|"
                                   << "a";
    QTest::newRow("a|b|c field 2") << "a|b|c" << 2 << "|"
                                   << "b";
    QTest::newRow("a|b|c field 3") << "a|b|c" << 3 << "|"
                                   << "c";
    // A field past the end gives the same empty text as an empty field; the count is what tells
    // them apart.
    QTest::newRow("a|b|c field 4 beyond the last") << "a|b|c" << 4 << "|"
                                                   << "";
    QTest::newRow("a|b|c count") << "a|b|c" << 0 << "|"
                                 << "3";
    // The count comes back as text, like a field.
    QTest::newRow("a|b|c count below -1") << "a|b|c" << -7 << "|"
                                          << "3";
    QTest::newRow("a||c empty middle field") << "a||c" << 2 << "|"
                                             << "";
    QTest::newRow("a||c count") << "a||c" << 0 << "|"
                                << "3";
    QTest::newRow("a|b| empty last field") << "a|b|" << 3 << "|"
                                           << "";
    // A separator at the end opens no counted field, so "a|b|" counts 2, while one at the start
    // does: "|a" counts 2 as well.
    QTest::newRow("a|b| trailing separator not counted") << "a|b|" << 0 << "|"
                                                         << "2";
    QTest::newRow("|a leading empty field") << "|a" << 1 << "|"
                                            << "";
    QTest::newRow("|a count") << "|a" << 0 << "|"
                              << "2";

    QTest::newRow("no separator field 1 is whole text") << "abc" << 1 << "|"
                                                        << "abc";
    // Text without the separator is a single field, so field 1 is all of it and field 2 is empty.
    QTest::newRow("no separator field 2 empty") << "abc" << 2 << "|"
                                                << "";
    QTest::newRow("no separator count 1") << "abc" << 0 << "|"
                                          << "1";
    QTest::newRow("empty text count 0") << "" << 0 << "|"
                                        << "0";
    QTest::newRow("empty text field 1") << "" << 1 << "|"
                                        << "";

    QTest::newRow("field 8001 empty") << "a|b" << 8001 << "|"
                                      << "";
    QTest::newRow("field 8001 without separator") << "abc" << 8001 << "|"
                                                  << "";
    QTest::newRow("field 8001 with space separator") << "abc" << 8001 << " "
                                                     << "";

    // Two spaces, a, three spaces, b, one space: folded to "a b ".
    QTest::newRow("space runs folded, field 1") << "  a   b " << 1 << " "
                                                << "a";
    QTest::newRow("space runs folded, field 2") << "  a   b " << 2 << " "
                                                << "b";
    QTest::newRow("space runs folded, field 3 empty") << "  a   b " << 3 << " "
                                                      << "";
    // The space left after b ends that field without opening another, as with "a|b|".
    QTest::newRow("space runs folded, count") << "  a   b " << 0 << " "
                                              << "2";
    QTest::newRow("empty separator acts as space") << "x   y" << 2 << ""
                                                   << "y";
    QTest::newRow("empty separator count") << " x   y" << 0 << ""
                                           << "2";
    QTest::newRow("only spaces count 0") << "    " << 0 << " "
                                         << "0";
    // Runs are folded for a space separator; with "|" the two spaces belong to the field and stay.
    QTest::newRow("other separator keeps space runs") << "a  b|c" << 1 << "|"
                                                      << "a  b";

    // The file dialog's result: path, 255, directory, 255, name.
    const QString dialog = "/home/op/hex/app.hex" + ff + "/home/op/hex" + ff + "app.hex";
    QTest::newRow("char 255 field 1 full path") << dialog << 1 << ff << "/home/op/hex/app.hex";
    QTest::newRow("char 255 field 2 directory") << dialog << 2 << ff << "/home/op/hex";
    QTest::newRow("char 255 field 3 name") << dialog << 3 << ff << "app.hex";
    QTest::newRow("char 255 count") << dialog << 0 << ff << "3";
    QTest::newRow("char 255 empty result") << "" << 2 << ff << "";

    QTest::newRow("trim xxabcxx") << "xxabcxx" << -1 << "x"
                                  << "abc";
    QTest::newRow("trim empty text") << "" << -1 << "x"
                                     << "";
    QTest::newRow("trim only separators") << "xxxx" << -1 << "x"
                                          << "";
    QTest::newRow("trim single char left") << "xxa" << -1 << "x"
                                           << "a";
    QTest::newRow("trim keeps inner separators") << "xaxbx" << -1 << "x"
                                                 << "axb";
    // Trimming removes the two spaces at each end but keeps the three inside, unlike picking a
    // field by spaces.
    QTest::newRow("trim does not fold spaces") << "  a   b  " << -1 << " "
                                               << "a   b";
    QTest::newRow("trim char 255") << ff + "dir" + ff << -1 << ff << "dir";
}

void TextUtilTest::getField()
{
    QFETCH(QString, text);
    QFETCH(int, field);
    QFETCH(QString, separator);
    QFETCH(QString, expected);
    QCOMPARE(GetField(text, field, separator), expected);
}

// Runs without a GUI application, so no display is needed. The moc include below is required
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TextUtilTest)
#include "tst_textutil.moc"
