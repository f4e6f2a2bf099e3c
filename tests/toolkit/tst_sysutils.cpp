// Text-to-integer conversion and decimal formatting.
#include "toolkit/SysUtils.h"

#include <QTest>

#include <limits>

// Checks strict text-to-int conversion, the exact message of a failed one, and decimal formatting,
// against tables of literal cases. Qt Test runs the slot with the _data suffix first, then the
// slot of the same name once for each row, which fetches its columns by name and type. Valid rows
// go through the returned value and failing rows through the thrown EConvertError. The slots share
// no state, so the rows can run in any order or alone.
class TestSysUtils : public QObject
{
    Q_OBJECT

private slots:
    void strToInt_data();
    void strToInt();
    void errorMessage_data();
    void errorMessage();
    void intToStr_data();
    void intToStr();
};

namespace {
// Its magnitude is one more than that of maximum, so the two ends of the range need rows of their
// own: "-2147483648" converts although "2147483648" does not.
constexpr int32_t minimum = std::numeric_limits<int32_t>::min();
constexpr int32_t maximum = std::numeric_limits<int32_t>::max();
} // namespace

void TestSysUtils::strToInt_data()
{
    QTest::addColumn<String>("text");
    QTest::addColumn<bool>("valid");
    // For a row that must fail the value is 0 and is never compared; strToInt() looks at the
    // exception instead.
    QTest::addColumn<int>("value");

    QTest::newRow("digits") << String("42") << true << 42;
    // Only spaces count as leading blanks: the tab row below fails, and so does a space anywhere
    // after the sign, the prefix or the first digit.
    QTest::newRow("leading blanks skipped") << String("  42") << true << 42;
    QTest::newRow("trailing blank fails") << String("42 ") << false << 0;
    QTest::newRow("leading tab fails") << String("\t42") << false << 0;
    QTest::newRow("inner blank fails") << String("4 2") << false << 0;
    QTest::newRow("letter after digits fails") << String("12a") << false << 0;
    QTest::newRow("exponent fails") << String("1e3") << false << 0;
    QTest::newRow("empty fails") << String("") << false << 0;
    QTest::newRow("blanks alone fail") << String("   ") << false << 0;
    QTest::newRow("plus") << String("+5") << true << 5;
    QTest::newRow("minus") << String("-5") << true << -5;
    QTest::newRow("blank after sign fails") << String("- 5") << false << 0;
    QTest::newRow("two signs fail") << String("--5") << false << 0;
    QTest::newRow("mixed signs fail") << String("+-5") << false << 0;
    QTest::newRow("sign alone fails") << String("-") << false << 0;
    QTest::newRow("zero") << String("0") << true << 0;
    QTest::newRow("minus zero") << String("-0") << true << 0;
    QTest::newRow("leading zero is not octal") << String("010") << true << 10;
    // The number decides, not the length: 12 zeros before the ten digits make 22 characters and
    // still fit.
    QTest::newRow("many leading zeros") << String("0000000000002147483647") << true << maximum;
    QTest::newRow("largest") << String("2147483647") << true << maximum;
    QTest::newRow("one past largest fails") << String("2147483648") << false << 0;
    QTest::newRow("smallest") << String("-2147483648") << true << minimum;
    QTest::newRow("one past smallest fails") << String("-2147483649") << false << 0;
    QTest::newRow("far too large fails") << String("99999999999999999999") << false << 0;
    QTest::newRow("dollar hex") << String("$1F") << true << 31;
    QTest::newRow("0x hex lower") << String("0x1f") << true << 31;
    QTest::newRow("0X hex") << String("0X1F") << true << 31;
    QTest::newRow("x hex") << String("x1F") << true << 31;
    QTest::newRow("X hex") << String("X1f") << true << 31;
    QTest::newRow("blanks then sign then hex") << String("  +$ff") << true << 255;
    // Hex digits give a 32-bit pattern, not a magnitude: $FFFFFFFF is 4294967295 unsigned, and
    // less 4294967296 that is -1. In decimal the same number would be out of range.
    QTest::newRow("eight F are minus one") << String("$FFFFFFFF") << true << -1;
    QTest::newRow("negated hex") << String("-$10") << true << -16;
    // The sign applies after the pattern is read as a signed number: $FFFFFFFF is -1, and its
    // negation is 1.
    QTest::newRow("negated eight F is one") << String("-$FFFFFFFF") << true << 1;
    QTest::newRow("top bit pattern") << String("$80000000") << true << minimum;
    // Negating -2147483648 would need 2147483648, one past the largest int, so the result wraps to
    // the same pattern and no error is raised.
    QTest::newRow("negated top bit wraps") << String("-$80000000") << true << minimum;
    // Nine significant digits need more than 32 bits. The next row has nine digits as well, but
    // its first is a zero, which leaves eight that count.
    QTest::newRow("nine significant hex digits fail") << String("$123456789") << false << 0;
    QTest::newRow("leading hex zeros do not count") << String("$0FFFFFFFF") << true << -1;
    QTest::newRow("many leading hex zeros") << String("0x00000000000001") << true << 1;
    QTest::newRow("prefix alone fails") << String("$") << false << 0;
    QTest::newRow("0x alone fails") << String("0x") << false << 0;
    QTest::newRow("sign and prefix alone fail") << String("-x") << false << 0;
    QTest::newRow("bad hex digit fails") << String("$1G") << false << 0;
    QTest::newRow("blank after prefix fails") << String("$ 1") << false << 0;
    QTest::newRow("sign after prefix fails") << String("$-1") << false << 0;
    // The 0x prefix takes exactly one zero. After two, the text is decimal and x is a bad digit.
    QTest::newRow("two zeros then x fail") << String("00x1") << false << 0;
    // These bytes are U+FF11 and U+FF12 in UTF-8, digits to Unicode but not to the conversion,
    // which takes ASCII digits only.
    QTest::newRow("full-width digits fail") << String("\xef\xbc\x91\xef\xbc\x92") << false << 0;
    // The length 3 is given because a plain C string would end at the NUL and leave a valid "1".
    // The literal is in two pieces since "\02" would be one octal escape.
    QTest::newRow("NUL inside fails") << String("1\0"
                                                "2",
                                                3)
                                      << false << 0;
    QTest::newRow("percent sign fails") << String("%d") << false << 0;
}

void TestSysUtils::strToInt()
{
    QFETCH(String, text);
    QFETCH(bool, valid);
    QFETCH(int, value);

    if (valid) {
        QCOMPARE(StrToInt(text), value);
        return;
    }
    try {
        // The result is dropped on purpose: getting past this call at all means that nothing was
        // thrown.
        StrToInt(text);
        QFAIL("no conversion error");
    } catch (const EConvertError &error) {
        // The whole text, blanks and all, stands between the quotes.
        QCOMPARE(error.Message(), "'" + text + "' is not a valid integer value");
    }
}

void TestSysUtils::errorMessage_data()
{
    QTest::addColumn<String>("text");
    QTest::addColumn<String>("message");

    QTest::newRow("letter") << String("12a") << String("'12a' is not a valid integer value");
    QTest::newRow("empty") << String("") << String("'' is not a valid integer value");
    QTest::newRow("trailing blank")
        << String("42 ") << String("'42 ' is not a valid integer value");
    // The text is an argument, never a pattern of its own.
    QTest::newRow("format directives")
        << String("%s%d%n%%") << String("'%s%d%n%%' is not a valid integer value");
    QTest::newRow("braces and backslash")
        << String("{0}\\n") << String("'{0}\\n' is not a valid integer value");
    QTest::newRow("Cyrillic") << String("пять") << String("'пять' is not a valid integer value");
}

// Catches the base class, unlike strToInt(), so that both the thrown type and the message seen
// through a base reference are checked.
void TestSysUtils::errorMessage()
{
    QFETCH(String, text);
    QFETCH(String, message);

    try {
        StrToInt(text);
        QFAIL("no conversion error");
    } catch (const Exception &error) {
        QVERIFY(dynamic_cast<const EConvertError *>(&error) != nullptr);
        QCOMPARE(error.Message(), message);
        // what() is read up to its first NUL, so this comparison suits texts without one, as all
        // the rows above are.
        QCOMPARE(String(error.what()), message);
    }
}

void TestSysUtils::intToStr_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<String>("text");

    QTest::newRow("zero") << 0 << String("0");
    QTest::newRow("positive") << 1010 << String("1010");
    QTest::newRow("negative") << -5 << String("-5");
    QTest::newRow("largest") << maximum << String("2147483647");
    // The digits 2147483648 do not fit an int, so a formatter that negates first and then prints
    // would overflow on this row.
    QTest::newRow("smallest") << minimum << String("-2147483648");
}

void TestSysUtils::intToStr()
{
    QFETCH(int, value);
    QFETCH(String, text);

    QCOMPARE(IntToStr(value), text);
}

// No application object is made, so nothing tested here may need an event loop or a widget.
QTEST_APPLESS_MAIN(TestSysUtils)
#include "tst_sysutils.moc"
