// Hostile input through the window: huge, binary, control, right-to-left,
// combining and broken texts pasted into Edit1 and Memo1. The window either
// converts or reports a clear error, counts and cleans exactly, and never
// alters anything the user did not ask for.
#include "support/Sanitizers.h"
#include "support/TypeText.h"
#include "toolkit/TApplication.h"
#include "toolkit/TErrorBox.h"
#include "window/Unit1.h"

#include <QTest>

#include <memory>

class TestHostile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void editPaste_data();
    void editPaste();
    void memoPaste_data();
    void memoPaste();
    void fiftyMegabyteMemo();
    void longRunWithoutBlanks();
    void longParagraphWritten();

private:
    std::unique_ptr<TForm1> form;
    QStringList errorTexts;
};

void TestHostile::init()
{
    form = std::make_unique<TForm1>();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    errorTexts.clear();
    Application->SetErrorBoxHook([this](TErrorBox &box) { errorTexts << box.Text(); });
}

void TestHostile::cleanup()
{
    Application->SetErrorBoxHook({});
    form.reset();
}

namespace {

const QChar loneHigh(0xd800);
const QChar loneLow(0xdc00);
const String replacement("\xef\xbf\xbd"); // U+FFFD, which stands for a broken character

} // namespace

void TestHostile::editPaste_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<String>("text");    // Edit1 after the paste
    QTest::addColumn<String>("decimal"); // Edit2 after decimal to binary; empty: an error
    QTest::addColumn<String>("binary");  // Edit2 after binary to decimal

    const qsizetype megabyte = qsizetype{1} << 20;
    QTest::newRow("a megabyte of ones")
        << QString(megabyte, QLatin1Char('1')) << String(megabyte, '1') << String()
        << String("2147483647");
    QTest::newRow("a megabyte of digits, leading zeros")
        << QString(megabyte - 2, QLatin1Char('0')) + QLatin1String("42")
        << String(megabyte - 2, '0') + "42" << String("101010") << String("0");
    QTest::newRow("control characters") << QStringLiteral("1\t0\x01\x1b[2J\x7f")
                                        << String("1\t0\x01\x1b[2J\x7f") << String() << String("1");
    QTest::newRow("right-to-left override") << QStringLiteral("\u202e101\u202c")
                                            << String("\u202e101\u202c") << String() << String("0");
    QTest::newRow("right-to-left mark after digits")
        << QStringLiteral("101\u200f") << String("101\u200f") << String() << String("5");
    QTest::newRow("Hebrew and Arabic-Indic digits")
        << QStringLiteral("\u05e9\u05dc\u05d5\u05dd \u0664\u0662")
        << String("\u05e9\u05dc\u05d5\u05dd \u0664\u0662") << String() << String("0");
    QTest::newRow("combining accent on a digit")
        << QStringLiteral("1\u03010") << String("1\u03010") << String() << String("1");
    // A broken character reads as whatever Qt's UTF-8 conversion makes of it.
    QTest::newRow("lone high surrogate")
        << QLatin1String("10") + loneHigh << (QLatin1String("10") + loneHigh).toUtf8() << String()
        << String("2");
    QTest::newRow("lone low surrogate first")
        << loneLow + QLatin1String("1") << (loneLow + QLatin1String("1")).toUtf8() << String()
        << String("0");
    QTest::newRow("format characters")
        << QStringLiteral("%s%n{0}\\x%%") << String("%s%n{0}\\x%%") << String() << String("0");
}

void TestHostile::editPaste()
{
    QFETCH(QString, pasted);
    QFETCH(String, text);
    QFETCH(String, decimal);
    QFETCH(String, binary);

    pasteText(form->Edit1, pasted);
    QCOMPARE(form->Edit1->Text(), text);

    form->Edit2->SetText("before");
    form->RadioButton1->click();
    form->Button1->click();
    if (decimal.isEmpty()) {
        // The message holds the text whole, however long or odd.
        QCOMPARE(errorTexts.size(), 1);
        QCOMPARE(errorTexts.front(),
                 QString::fromUtf8("'" + text + "' is not a valid integer value."));
        QCOMPARE(form->Edit2->Text(), String("before"));
    } else {
        QVERIFY(errorTexts.isEmpty());
        QCOMPARE(form->Edit2->Text(), decimal);
    }

    form->RadioButton2->click();
    form->Button1->click();
    QCOMPARE(form->Edit2->Text(), binary);
    QCOMPARE(form->Edit1->Text(), text);
}

void TestHostile::memoPaste_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<String>("text"); // Memo1 after the paste
    QTest::addColumn<int>("lineBreaks");
    QTest::addColumn<int>("blanks");
    QTest::addColumn<String>("withoutBlanks");
    QTest::addColumn<String>("withoutLineBreaks");

    QTest::newRow("mixed line breaks")
        << QStringLiteral("a\nb\rc\r\nd\u2028e\u2029f\r\r\n g")
        << String("a\r\nb\r\nc\r\nd\r\ne\r\nf\r\n\r\n g") << 7 << 1
        << String("a\r\nb\r\nc\r\nd\r\ne\r\nf\r\n\r\ng") << String("abcdef g");
    QTest::newRow("NULs") << QString::fromUtf16(u"a\0b \0\r\0\nc", 9) << String("ab \r\nc") << 1
                          << 1 << String("ab\r\nc") << String("ab c");
    QTest::newRow("no-break spaces")
        << QStringLiteral("a\u00a0b c\u202f\u00a0 d") << String("a\u00a0b c\u202f\u00a0 d") << 0
        << 2 << String("a\u00a0bc\u202f\u00a0d") << String("a\u00a0b c\u202f\u00a0 d");
    QTest::newRow("emoji")
        << QStringLiteral("\U0001f600 \U0001f469\u200d\U0001f4bb\r\n\U0001f1fa\U0001f1e6 x")
        << String("\U0001f600 \U0001f469\u200d\U0001f4bb\r\n\U0001f1fa\U0001f1e6 x") << 1 << 2
        << String("\U0001f600\U0001f469\u200d\U0001f4bb\r\n\U0001f1fa\U0001f1e6x")
        << String("\U0001f600 \U0001f469\u200d\U0001f4bb\U0001f1fa\U0001f1e6 x");
    QTest::newRow("invalid UTF-16")
        << QLatin1String("a") + loneHigh + QLatin1String(" b") + loneLow + QLatin1String("\r\nc") +
               loneHigh
        << "a" + replacement + " b" + replacement + "\r\nc" + replacement << 1 << 1
        << "a" + replacement + "b" + replacement + "\r\nc" + replacement
        << "a" + replacement + " b" + replacement + "c" + replacement;
    QTest::newRow("right-to-left and combining")
        << QStringLiteral("\u05e9\u05dc\u05d5\u05dd \u0645\u0631\u062d\u0628\u0627\ne\u0301 ")
        << String("\u05e9\u05dc\u05d5\u05dd \u0645\u0631\u062d\u0628\u0627\r\ne\u0301 ") << 1 << 2
        << String("\u05e9\u05dc\u05d5\u05dd\u0645\u0631\u062d\u0628\u0627\r\ne\u0301")
        << String("\u05e9\u05dc\u05d5\u05dd \u0645\u0631\u062d\u0628\u0627e\u0301 ");
    QTest::newRow("control characters")
        << QStringLiteral("a\tb\x0b c\x0c\x1b") << String("a\tb\x0b c\x0c\x1b") << 0 << 1
        << String("a\tb\x0b"
                  "c\x0c\x1b")
        << String("a\tb\x0b c\x0c\x1b");
}

void TestHostile::memoPaste()
{
    QFETCH(QString, pasted);
    QFETCH(String, text);
    QFETCH(int, lineBreaks);
    QFETCH(int, blanks);
    QFETCH(String, withoutBlanks);
    QFETCH(String, withoutLineBreaks);

    pasteText(form->Memo1, pasted);
    QCOMPARE(form->Memo1->Text(), text);
    QCOMPARE(form->Label2->Caption(), String::number(lineBreaks));
    QCOMPARE(form->Label4->Caption(), String::number(blanks));

    form->Button2->click();
    QCOMPARE(form->Memo1->Text(), withoutBlanks);
    QCOMPARE(form->Label4->Caption(), String("0"));

    form->Memo1->SetText(text);
    form->Button3->click();
    QCOMPARE(form->Memo1->Text(), withoutLineBreaks);
    QCOMPARE(form->Label2->Caption(), String("0"));
    QVERIFY(errorTexts.isEmpty());
}

void TestHostile::fiftyMegabyteMemo()
{
    // Lines of about a thousand characters, each with blanks, a no-break
    // space and a bare LF, to some 50 MB in the memo's UTF-8 form. Joining
    // them into one paragraph costs Qt's layout about a microsecond a
    // character, several times that under AddressSanitizer, which therefore
    // gets a tenth of the text.
    constexpr qsizetype memoBytes = underAddressSanitizer ? 5'000'000 : 50'000'000;
    const QString line = QStringLiteral("abcd ").repeated(199) + QStringLiteral("abcd\u00a0\n");
    const int lines = int(memoBytes / (line.size() + 3));
    pasteText(form->Memo1, line.repeated(lines));

    const String cleanLine = String("abcd ").repeated(199) + "abcd\u00a0\r\n";
    QCOMPARE(form->Memo1->Text().size(), cleanLine.size() * lines);
    QCOMPARE(form->Memo1->Text(), cleanLine.repeated(lines));
    QCOMPARE(form->Label2->Caption(), String::number(lines));
    QCOMPARE(form->Label4->Caption(), String::number(199 * lines));

    form->Button2->click();
    QCOMPARE(form->Memo1->Text(), (String("abcd").repeated(200) + "\u00a0\r\n").repeated(lines));
    QCOMPARE(form->Label2->Caption(), String::number(lines));
    QCOMPARE(form->Label4->Caption(), String("0"));

    form->Button3->click();
    QCOMPARE(form->Memo1->Text(), (String("abcd").repeated(200) + "\u00a0").repeated(lines));
    QCOMPARE(form->Label2->Caption(), String("0"));
}

namespace {

// How the memo wraps the paragraph that starts at position: at blanks (each
// of its first wrapped lines starts after a blank), or anywhere (one starts
// in the middle of a word).
bool wrapsAtBlanks(TMemo *memo, qsizetype position)
{
    memo->SetSelection(position, position);
    int wraps = 0;
    int top = memo->CharacterRect(position).top();
    for (qsizetype p = position + 1; p < memo->Length() && wraps < 3; ++p) {
        const int y = memo->CharacterRect(p).top();
        if (y == top) {
            continue;
        }
        top = y;
        ++wraps;
        const QString before = memo->TextBetween(p - 1, p);
        if (before == QStringLiteral("\n")) {
            break; // the paragraph's end
        }
        if (before != QStringLiteral(" ")) {
            return false;
        }
    }
    return true;
}

// Words of one to four digits, each with a blank after it, count characters
// in all.
String digitWords(qsizetype count)
{
    return String("7 77 777 7777 ").repeated(count / 14 + 1).left(count);
}

} // namespace

void TestHostile::longRunWithoutBlanks()
{
    // Qt's layout takes minutes for a paragraph like this when it may break at
    // word boundaries as one layout; the memo breaks the word inside itself
    // only, a line's width at a time, and wraps words at blanks again once
    // none is left.
    TMemo *memo = form->Memo1;
    pasteText(memo, QString(200'000, QLatin1Char('7')));
    QVERIFY(!wrapsAtBlanks(memo, 0));
    QCOMPARE(form->Memo1->Text(), String(200'000, '7'));
    QCOMPARE(form->Label4->Caption(), String("0"));

    QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(form->Memo1->Text(), String());

    QTest::keyClicks(memo, QString::fromLatin1(digitWords(100)));
    QVERIFY(wrapsAtBlanks(memo, 0));
    QCOMPARE(form->Label4->Caption(), String("29"));
}

void TestHostile::longParagraphWritten()
{
    // A paragraph wraps at its blanks whatever its length, however it came:
    // written, grown by a keystroke past 10,000 characters (where it once
    // began to wrap anywhere), shrunk again, or between two others.
    TMemo *memo = form->Memo1;
    memo->SetText(digitWords(9'999));
    QVERIFY(wrapsAtBlanks(memo, 0));
    QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
    typeText(memo, QStringLiteral("7"));
    QVERIFY(wrapsAtBlanks(memo, 0));
    QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(memo, Qt::Key_Backspace);
    QVERIFY(wrapsAtBlanks(memo, 0));
    memo->SetText(String("a\r\n") + digitWords(10'000) + String("\r\nb"));
    QVERIFY(wrapsAtBlanks(memo, 2));
    QCOMPARE(form->Label2->Caption(), String("2"));
    memo->SetText(String("a b\r\nc"));
    QVERIFY(wrapsAtBlanks(memo, 0));
    QCOMPARE(form->Label4->Caption(), String("1"));
}

int main(int argc, char *argv[])
{
    TApplication application(argc, argv);
    application.Initialize();
    TestHostile test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hostile.moc"
