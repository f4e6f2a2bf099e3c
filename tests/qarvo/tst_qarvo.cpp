// The Qarvo library through its C interface, exactly as the program calls it.
#include "Qarvo.h"

#include <QByteArray>
#include <QTest>

#include <atomic>
#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// The text with every occurrence of pattern removed, left to right, the
// naive way.
std::string removed(const std::string &text, const std::string &pattern)
{
    // An empty pattern would compare equal at each position and advance i by zero, so the loop
    // below would never end. Returning the text whole also sets the expectation for such calls:
    // nothing is removed.
    if (pattern.empty()) {
        return text;
    }
    std::string rest;
    for (std::size_t i = 0; i < text.size();) {
        // compare shortens the range at the text's end, so a tail shorter than the pattern is
        // simply unequal. A match is skipped whole, so occurrences never overlap: "aaa" without
        // "aa" leaves "a". What is already in rest is not searched again, so "\r\r\n\n" without
        // "\r\n" leaves "\r\n".
        if (text.compare(i, pattern.size(), pattern) == 0) {
            i += pattern.size();
        } else {
            rest += text[i++];
        }
    }
    return rest;
}

} // namespace

// Qt Test runs each slot as a test, and calls the slot of the same name ending in _data first to
// fill its table of rows. Several slots share their names with the library's functions, so calls
// to the library need the leading "::"; without it the name would find the member, which takes no
// arguments.
class TestQarvo : public QObject
{
    Q_OBJECT

private slots:
    void decToBin_data();
    void decToBin();
    void binToDec_data();
    void binToDec();
    void roundTrip();
    void countSymbols_data();
    void countSymbols();
    void delSymbols_data();
    void delSymbols();
    void nullArguments();
    void resultBufferPerFunction();
    void resultBufferPerThread();
    void multiMegabyteText();
    void matchesReferenceOnRandomText();
    void resultPassedBackIn_data();
    void resultPassedBackIn();
    void longPattern_data();
    void longPattern();
    void concurrentCalls();
};

void TestQarvo::decToBin_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("zero") << 0 << QByteArray("0");
    QTest::newRow("one") << 1 << QByteArray("1");
    QTest::newRow("minus one") << -1 << QByteArray("-1");
    QTest::newRow("ten") << 10 << QByteArray("1010");
    QTest::newRow("minus five") << -5 << QByteArray("-101");
    QTest::newRow("max") << INT32_MAX << QByteArray(31, '1');
    // The one value whose magnitude, 2 to the power 31, does not fit in an int32_t: a conversion
    // that negates the value first would overflow here. Its digits are a one and 31 zeros.
    QTest::newRow("min") << INT32_MIN << QByteArray("-1") + QByteArray(31, '0');
    QTest::newRow("min + 1") << INT32_MIN + 1 << QByteArray("-") + QByteArray(31, '1');
    QTest::newRow("power of two") << 1024 << QByteArray("10000000000");
}

void TestQarvo::decToBin()
{
    // QFETCH finds a column by the variable's name and needs the type given to addColumn, so a
    // column renamed or retyped in the _data slot has to change here too.
    QFETCH(int, value);
    QFETCH(QByteArray, expected);
    const char *result = ::decToBin(value);
    QVERIFY(result != nullptr);
    QCOMPARE(QByteArray(result), expected);
}

void TestQarvo::binToDec_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("expected");
    QTest::newRow("empty") << QByteArray("") << 0;
    QTest::newRow("zero") << QByteArray("0") << 0;
    QTest::newRow("one") << QByteArray("1") << 1;
    QTest::newRow("ten") << QByteArray("1010") << 10;
    // Reading ends at the first byte that is no binary digit and keeps what came before: "10" is
    // read, the 2 ends it, and the result is 2.
    QTest::newRow("stops at 2") << QByteArray("102") << 2;
    QTest::newRow("letters") << QByteArray("abc") << 0;
    // Blanks may come only before the sign, one sign is taken, and the digits must follow it at
    // once. So "  -101" gives -5, while "+-1" and "- 1" below have no digit where one is needed
    // and give 0.
    QTest::newRow("leading blanks and minus") << QByteArray("  -101") << -5;
    QTest::newRow("plus") << QByteArray("+11") << 3;
    QTest::newRow("minus zero") << QByteArray("-0") << 0;
    QTest::newRow("sign alone") << QByteArray("-") << 0;
    QTest::newRow("two signs") << QByteArray("+-1") << 0;
    QTest::newRow("blank after sign") << QByteArray("- 1") << 0;
    QTest::newRow("tab not skipped") << QByteArray("\t1") << 0;
    QTest::newRow("trailing text") << QByteArray("11 1") << 3;
    // Leading zeros must not count towards the range: there are more digits here than an int32_t
    // has bits, yet the value is 1.
    QTest::newRow("leading zeros") << QByteArray("0000000000000000000000000000000000000001") << 1;
    QTest::newRow("max") << QByteArray(31, '1') << INT32_MAX;
    // 2 to the power 31 is the first value too large, so it becomes INT32_MAX. With a minus in
    // front the same digits are exactly INT32_MIN, as the "min" row shows; the two limits are not
    // symmetric.
    QTest::newRow("max + 1 clamps") << QByteArray("1") + QByteArray(31, '0') << INT32_MAX;
    QTest::newRow("40 ones clamp") << QByteArray(40, '1') << INT32_MAX;
    QTest::newRow("min") << QByteArray("-1") + QByteArray(31, '0') << INT32_MIN;
    // The magnitude is 2 to the power 32, plus 1. Arithmetic that wrapped at 32 bits would see
    // just 1 and answer -1 instead of the lower limit.
    QTest::newRow("below min clamps") << QByteArray("-1") + QByteArray(31, '0') + "1" << INT32_MIN;
    // A thousand digits overflow a 64-bit accumulator as well, so a conversion cannot simply add
    // everything up and clamp at the end.
    QTest::newRow("many digits clamp negative")
        << QByteArray("-") + QByteArray(1000, '1') << INT32_MIN;
    QTest::newRow("utf-8 after digits") << QByteArray("11\xD0\xB4") << 3;
}

void TestQarvo::binToDec()
{
    QFETCH(QByteArray, text);
    QFETCH(int, expected);
    QCOMPARE(::binToDec(text.constData()), expected);
}

void TestQarvo::roundTrip()
{
    // Both limits, everything near zero, and a stride across the whole range.
    auto check = [](int32_t n) {
        const std::string text = ::decToBin(n);
        if (::binToDec(text.c_str()) != n) {
            // QFAIL returns from the lambda only, so the test is marked as failed while the loops
            // go on to the remaining values.
            QFAIL(qPrintable(QStringLiteral("round trip fails for %1").arg(n)));
        }
    };
    check(INT32_MIN);
    check(INT32_MAX);
    for (int32_t n = -70000; n <= 70000; ++n) {
        check(n);
    }
    // The counter is 64 bits wide because the step after the last value would overflow an int32_t.
    // 65535 steps of 65537 make 2 to the power 32, less 1, so the stride starts at INT32_MIN and
    // lands exactly on INT32_MAX.
    for (int64_t n = INT32_MIN; n <= INT32_MAX; n += 65537) {
        check(static_cast<int32_t>(n));
    }
}

void TestQarvo::countSymbols_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<int>("expected");
    QTest::newRow("empty text") << QByteArray("") << QByteArray(" ") << 0;
    QTest::newRow("empty pattern") << QByteArray("abc") << QByteArray("") << 0;
    QTest::newRow("both empty") << QByteArray("") << QByteArray("") << 0;
    QTest::newRow("blanks") << QByteArray(" a  b ") << QByteArray(" ") << 4;
    QTest::newRow("no blank") << QByteArray("abc") << QByteArray(" ") << 0;
    QTest::newRow("crlf") << QByteArray("a\r\nb\r\n") << QByteArray("\r\n") << 2;
    QTest::newRow("lone cr and lf") << QByteArray("a\rb\nc\n\r") << QByteArray("\r\n") << 0;
    // Only the inner pair is adjacent. The outer "\r" and "\n" would meet if it were taken out,
    // but counting does not change the text, so the answer is 1.
    QTest::newRow("cr cr lf lf") << QByteArray("\r\r\n\n") << QByteArray("\r\n") << 1;
    QTest::newRow("crlf at the very end") << QByteArray("abc\r\n") << QByteArray("\r\n") << 1;
    QTest::newRow("cr at the very end") << QByteArray("abc\r") << QByteArray("\r\n") << 0;
    // Occurrences are counted from the left without overlap: after "aa" at offset 0 the search
    // goes on at offset 2, where a single "a" is left.
    QTest::newRow("overlapping aa") << QByteArray("aaa") << QByteArray("aa") << 1;
    QTest::newRow("four a") << QByteArray("aaaa") << QByteArray("aa") << 2;
    QTest::newRow("overlapping aba") << QByteArray("ababa") << QByteArray("aba") << 1;
    QTest::newRow("long repetitive") << QByteArray("aaaaaaa") << QByteArray("aaa") << 2;
    QTest::newRow("pattern longer than text") << QByteArray("ab") << QByteArray("abc") << 0;
    // The matches start at 0, 3 and 7. At 6 the text reads "aaa", so the third byte fails; a
    // search that then went on behind the failed byte would miss the match at 7, whose first two
    // bytes it had already read.
    QTest::newRow("kmp fallback") << QByteArray("aabaabaaab") << QByteArray("aab") << 3;
    QTest::newRow("utf-8 around blanks")
        << QByteArray("\xD0\xBF\xD1\x80\xD0\xB8 \xD0\xB2\xD0\xB5\xD1\x82 \xF0\x9F\x98\x80")
        << QByteArray(" ") << 2;
    QTest::newRow("utf-8 around crlf")
        << QByteArray("\xD0\xB4\xD0\xB0\r\n\xD0\xBD\xD0\xB5\xD1\x82") << QByteArray("\r\n") << 1;
    // The no-break space is the bytes C2 A0 in UTF-8. Neither is the blank's 20, so matching byte
    // by byte leaves it alone.
    QTest::newRow("no-break space is no blank") << QByteArray("a\xC2\xA0") << QByteArray(" ") << 0;
}

void TestQarvo::countSymbols()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, pattern);
    QFETCH(int, expected);
    QCOMPARE(::countSymbols(text.constData(), pattern.constData()), expected);
}

void TestQarvo::delSymbols_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("empty text") << QByteArray("") << QByteArray(" ") << QByteArray("");
    QTest::newRow("empty pattern") << QByteArray("a b") << QByteArray("") << QByteArray("a b");
    QTest::newRow("blanks") << QByteArray(" a b c ") << QByteArray(" ") << QByteArray("abc");
    QTest::newRow("only blanks") << QByteArray("   ") << QByteArray(" ") << QByteArray("");
    QTest::newRow("nothing to remove") << QByteArray("abc") << QByteArray(" ") << QByteArray("abc");
    QTest::newRow("join lines") << QByteArray("one\r\ntwo\r\nthree") << QByteArray("\r\n")
                                << QByteArray("onetwothree");
    QTest::newRow("one pass only")
        << QByteArray("\r\r\n\n") << QByteArray("\r\n") << QByteArray("\r\n");
    QTest::newRow("lone cr and lf stay")
        << QByteArray("a\rb\nc") << QByteArray("\r\n") << QByteArray("a\rb\nc");
    QTest::newRow("overlapping aa") << QByteArray("aaa") << QByteArray("aa") << QByteArray("a");
    // Three copies of "aab" go, at 1, 4 and 8. The "a" at 7 belongs to none of them and stays
    // between "x" and "y".
    QTest::newRow("kmp fallback") << QByteArray("xaabaabaaaby") << QByteArray("aab")
                                  << QByteArray("xay");
    QTest::newRow("utf-8 kept") << QByteArray("\xD0\xB4 \xD0\xB0\r\n\xF0\x9F\x98\x80")
                                << QByteArray(" ")
                                << QByteArray("\xD0\xB4\xD0\xB0\r\n\xF0\x9F\x98\x80");
    // The expected literal is split before the "b" because a hex escape takes in every hex digit
    // that follows, and "b" is one.
    QTest::newRow("no-break space kept") << QByteArray("a\xC2\xA0 b") << QByteArray(" ")
                                         << QByteArray("a\xC2\xA0"
                                                       "b");
}

void TestQarvo::delSymbols()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, pattern);
    QFETCH(QByteArray, expected);
    const char *result = ::delSymbols(text.constData(), pattern.constData());
    QVERIFY(result != nullptr);
    QCOMPARE(QByteArray(result), expected);
}

void TestQarvo::nullArguments()
{
    QCOMPARE(::binToDec(nullptr), 0);
    QCOMPARE(::countSymbols(nullptr, " "), 0);
    QCOMPARE(::countSymbols("a b", nullptr), 0);
    QCOMPARE(::countSymbols(nullptr, nullptr), 0);
    const char *result = ::delSymbols(nullptr, " ");
    // The pointer needs a check of its own: a QByteArray made from a null pointer is empty, so the
    // comparison with "" would pass for a null result too.
    QVERIFY(result != nullptr);
    QCOMPARE(QByteArray(result), QByteArray(""));
    result = ::delSymbols("a b", nullptr);
    QVERIFY(result != nullptr);
    QCOMPARE(QByteArray(result), QByteArray("a b"));
}

void TestQarvo::resultBufferPerFunction()
{
    // A result stays valid across calls of the other functions.
    const char *bin = ::decToBin(6);
    const char *cleaned = ::delSymbols("x y", " ");
    ::binToDec("1");
    ::countSymbols("a a", " ");
    // Both results are read through the original pointers only now, after the other calls, so a
    // buffer shared between the functions would show up as changed text.
    QCOMPARE(QByteArray(bin), QByteArray("110"));
    QCOMPARE(QByteArray(cleaned), QByteArray("xy"));
}

void TestQarvo::resultBufferPerThread()
{
    // Another thread's calls never touch this thread's results.
    const char *bin = ::decToBin(5);
    const char *cleaned = ::delSymbols("p q", " ");
    std::thread other([] {
        for (int i = 0; i < 1000; ++i) {
            ::decToBin(-i);
            ::delSymbols("zz zz zz zz zz zz zz zz zz zz zz zz zz zz zz zz zz zz zz zz", " ");
        }
    });
    // The join puts all the other thread's calls, and its end, before the comparisons, so a buffer
    // shared between threads would already have been overwritten.
    other.join();
    QCOMPARE(QByteArray(bin), QByteArray("101"));
    QCOMPARE(QByteArray(cleaned), QByteArray("pq"));
}

void TestQarvo::multiMegabyteText()
{
    // 8 MB of lines "word word\r\n", with a multi-byte character in each.
    const QByteArray line("ab \xD0\xB4 cd\r\n");
    // The line is 10 bytes long, the two-byte character included, which makes 838860 lines. Each
    // holds two blanks, so 1677720 of them are expected below.
    const int lines = 8 * 1024 * 1024 / line.size();
    const QByteArray text = line.repeated(lines);
    QCOMPARE(::countSymbols(text.constData(), " "), 2 * lines);
    QCOMPARE(::countSymbols(text.constData(), "\r\n"), lines);
    QCOMPARE(QByteArray(::delSymbols(text.constData(), " ")), QByteArray("ab\xD0\xB4"
                                                                         "cd\r\n")
                                                                  .repeated(lines));
    QCOMPARE(QByteArray(::delSymbols(text.constData(), "\r\n")),
             QByteArray("ab \xD0\xB4 cd").repeated(lines));
    // A repetitive text against a repetitive long pattern stays linear.
    const QByteArray as(4 * 1024 * 1024, 'a');
    // The text has no "b", so a naive comparison from the left would match at almost every
    // position up to the pattern's last byte before failing.
    QCOMPARE(::countSymbols(as.constData(), "aaaaaaaaaaaaaaaaaaab"), 0);
}

void TestQarvo::matchesReferenceOnRandomText()
{
    // Texts over a small alphabet make every kind of near-match frequent.
    std::mt19937 random(20261218);
    const char alphabet[] = {' ', '\r', '\n', 'a', 'b'};
    const char *patterns[] = {" ",    "\r\n", "a",    "aa",    "ab",    "aba",         "\r\n\r\n",
                              "abab", "aab",  "baaa", "abaab", "aabaa", " \r\n a\r\n "};
    for (int round = 0; round < 2000; ++round) {
        // Lengths run from 0 to 63, so empty texts and texts shorter than the pattern occur too.
        // The fixed seed and the plain remainder give the same texts on each run, so a failure can
        // be repeated.
        std::string text(random() % 64, ' ');
        for (char &c : text) {
            c = alphabet[random() % sizeof alphabet];
        }
        for (const char *pattern : patterns) {
            const std::string p(pattern);
            int count = 0;
            std::string rest;
            // Count and remainder come from one pass, so both are held to the same choice of
            // occurrences. The loop relies on every pattern in the list being non-empty; an empty
            // one would never move i forward.
            for (std::size_t i = 0; i < text.size();) {
                if (text.compare(i, p.size(), p) == 0) {
                    ++count;
                    i += p.size();
                } else {
                    rest += text[i++];
                }
            }
            QCOMPARE(::countSymbols(text.c_str(), pattern), count);
            QCOMPARE(std::string(::delSymbols(text.c_str(), pattern)), rest);
        }
    }
}

void TestQarvo::resultPassedBackIn_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<bool>("afterHuge");
    // One unit is 10 bytes, so this is 50 bytes, and 40000 copies of it make the 2 MB rows.
    // Removing blanks and then line breaks turns each unit into "ab\r\nc\r\n" and then "abc".
    const QByteArray lines = QByteArray("a b\r\n  c\r\n").repeated(5);
    QTest::newRow("blanks, then line breaks")
        << lines << QByteArray(" ") << QByteArray("\r\n") << false;
    QTest::newRow("three-byte pattern")
        << lines << QByteArray("b\r\n") << QByteArray(" c") << false;
    QTest::newRow("2 MB") << lines.repeated(40000) << QByteArray(" ") << QByteArray("\r\n")
                          << false;
    // The first pattern takes 12 of every 20 bytes and leaves "a\r\n  c\r\n" 100000 times, 800000
    // bytes. The second then matches across those seams and leaves a single "a\r\n  c\r\n", so
    // nearly everything goes in the chained call.
    QTest::newRow("2 MB, long patterns") << lines.repeated(40000) << QByteArray(" b\r\n  c\r\na b")
                                         << QByteArray("\r\n  c\r\na") << false;
    // A huge text first leaves a large buffer that the next result shrinks to
    // its size; the chained call then grows it while reading from it.
    QTest::newRow("short text, buffer shrunk")
        << QByteArray("a b\r\nc") << QByteArray(" ") << QByteArray("\r\n") << true;
    QTest::newRow("blanks, then line breaks, buffer shrunk")
        << lines << QByteArray(" ") << QByteArray("\r\n") << true;
    QTest::newRow("three-byte pattern, buffer shrunk")
        << lines << QByteArray("b\r\n") << QByteArray(" c") << true;
    QTest::newRow("2 MB, long patterns, buffer shrunk")
        << lines.repeated(40000) << QByteArray(" b\r\n  c\r\na b") << QByteArray("\r\n  c\r\na")
        << true;
}

void TestQarvo::resultPassedBackIn()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(bool, afterHuge);
    if (afterHuge) {
        // There is no blank in it, so the result is as long as the text and the buffer has to hold
        // all 8 MB.
        const QByteArray huge(8 * 1024 * 1024, 'x');
        ::delSymbols(huge.constData(), " ");
    }
    const std::string expected =
        removed(removed(text.toStdString(), first.toStdString()), second.toStdString());
    // The outer call reads its text from the very buffer that holds the inner call's result, so it
    // must not overwrite or release bytes it has yet to read.
    const char *result =
        ::delSymbols(::delSymbols(text.constData(), first.constData()), second.constData());
    // Each row must leave at least one byte: with an empty result, result + 1 below would point
    // past the NUL and substr(1) would throw. The shortest row leaves "abc", so "bc" is what goes
    // back in.
    QCOMPARE(std::string(result), expected);
    // Part of a result, passed back in.
    QCOMPARE(std::string(::delSymbols(result + 1, first.constData())),
             removed(expected.substr(1), first.toStdString()));
}

void TestQarvo::longPattern_data()
{
    // Patterns of about 1 MB in texts of about 2 MB, each with repetitions
    // that make a naive search quadratic.
    const int mb = 1024 * 1024;
    // Against a text of "a" alone this pattern fails only at its last byte, after more than a
    // million equal ones, and it does so at over a million starting positions.
    const QByteArray almost = QByteArray(mb - 1, 'a') + 'b';
    const QByteArray periodic = QByteArray("ab").repeated(mb / 2);
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("rest");
    QTest::newRow("absent from a repetitive text")
        << QByteArray(2 * mb, 'a') << almost << 0 << QByteArray(2 * mb, 'a');
    QTest::newRow("twice, between other bytes")
        << "x" + almost + "a" + almost + "y" << almost << 2 << QByteArray("xay");
    // The pattern fits at every even offset up to 1 MB, but only the two copies that do not
    // overlap count, leaving the last "a".
    QTest::newRow("periodic pattern")
        << periodic.repeated(2) + "a" << periodic << 2 << QByteArray("a");
    // The second match begins at the "ab" in the middle, straight after the first one, and not at
    // the second copy of the pattern. The leading "b" and the final "ab" remain, hence "bab".
    QTest::newRow("periodic pattern, overlapping occurrences")
        << "b" + periodic + "ab" + periodic << periodic << 2 << QByteArray("bab");
}

void TestQarvo::longPattern()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, pattern);
    QFETCH(int, count);
    QFETCH(QByteArray, rest);
    QCOMPARE(::countSymbols(text.constData(), pattern.constData()), count);
    QCOMPARE(QByteArray(::delSymbols(text.constData(), pattern.constData())), rest);
}

void TestQarvo::concurrentCalls()
{
    // Many threads at once, each checking every result of all four functions
    // on texts of its own, chained calls and a long text among them; the
    // threads end and start again, so their buffers come and go too.
    constexpr int threads = 16;
    constexpr int rounds = 3;
    // The workers only count their failures, and the comparison is left to the test's own thread
    // at the end. The counter is atomic because all of them may increment it at once.
    std::atomic<int> failures{0};
    auto work = [&failures](int seed) {
        std::mt19937 random(static_cast<unsigned>(seed));
        const char alphabet[] = {' ', '\r', '\n', 'a', 'b'};
        for (int i = 0; i < 200; ++i) {
            const auto value = static_cast<int32_t>(random());
            const std::string bin = ::decToBin(value);
            // Rounds 0, 50, 100 and 150 get a text of at least 100000 bytes, the others one of 0
            // to 299, so each thread's buffer meets large and small results in turn.
            std::string text((i % 50 == 0 ? 100000 : 0) + random() % 300, ' ');
            for (char &c : text) {
                c = alphabet[random() % sizeof alphabet];
            }
            const std::string once = removed(text, " ");
            // The expected counts come from the bytes removed: one per blank, three per "aba", so
            // a text that loses 9 bytes held it 3 times. The last condition removes the line
            // breaks from a result passed straight back in.
            const bool right =
                ::binToDec(bin.c_str()) == value &&
                ::countSymbols(text.c_str(), " ") ==
                    static_cast<int32_t>(text.size() - once.size()) &&
                ::countSymbols(text.c_str(), "aba") ==
                    static_cast<int32_t>((text.size() - removed(text, "aba").size()) / 3) &&
                std::string(::delSymbols(::delSymbols(text.c_str(), " "), "\r\n")) ==
                    removed(once, "\r\n");
            if (!right) {
                ++failures;
            }
        }
    };
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::thread> running;
        for (int t = 0; t < threads; ++t) {
            // The seeds run from 0 to 47, one for each thread over the three rounds, so no two
            // threads work through the same sequence.
            running.emplace_back(work, round * threads + t);
        }
        // Every thread has to be joined before the vector goes, since destroying one that is still
        // joinable ends the program. It also finishes a round's threads before the next round
        // starts new ones.
        for (std::thread &thread : running) {
            thread.join();
        }
    }
    QCOMPARE(failures.load(), 0);
}

// The class with Q_OBJECT is defined in this source and not in a header, so its generated
// meta-object code has to be included below; the slots are found and run through it.
QTEST_APPLESS_MAIN(TestQarvo)
#include "tst_qarvo.moc"
