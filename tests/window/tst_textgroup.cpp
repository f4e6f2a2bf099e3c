// The text group of the window: the counters follow every change of the memo,
// and the two buttons clean it up, on the offscreen platform.
#include "Qarvo.h"
#include "support/TypeText.h"
#include "text/LibraryForm.h"
#include "toolkit/TApplication.h"
#include "window/Unit1.h"

#include <QClipboard>
#include <QMimeData>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <dlfcn.h>

#include <memory>

using namespace Qt::StringLiterals;

// The window calls the library through these, which pass every call on to the
// real library: they count the counting calls, and can make delSymbols fail
// the way a foreign library might, with a null result.
namespace {
// Raised by the countSymbols below on each call that reaches it. A test sets it to 0 right before
// the step it measures, so what building and showing a window may have added does not matter.
int countCalls = 0;
// While true, delSymbols returns null and the real function is not called. Both init and cleanup
// set it back, so the one test that turns it on cannot change the next.
bool deleteFails = false;

// Finds the library's own function behind a wrapper of the same name. RTLD_NEXT starts the search
// after the object this code sits in; a plain lookup could return the wrapper itself, which would
// then call itself without end. dlsym gives an untyped address, so the template argument has to
// match the library's signature exactly.
template <class Function> Function *realFunction(const char *name)
{
    return reinterpret_cast<Function *>(dlsym(RTLD_NEXT, name));
}
} // namespace

extern "C" {
// Has the library's name and C linkage, so that calls by that name bind here first. The linkage
// matters twice: a mangled name would neither stand in for the library's function nor match the
// string given to dlsym.
int32_t countSymbols(const char *text, const char *pattern)
{
    // Static, so the lookup is done once, on the first call, and later calls go straight through
    // the pointer.
    static auto *const real = realFunction<int32_t(const char *, const char *)>("countSymbols");
    ++countCalls;
    return real(text, pattern);
}

const char *delSymbols(const char *text, const char *pattern)
{
    static auto *const real = realFunction<const char *(const char *, const char *)>("delSymbols");
    // The flag is tested on each call, so a test can switch the failure on after its window is
    // already built and filled.
    return deleteFails ? nullptr : real(text, pattern);
}
}

namespace {

// What the two counter labels show, kept as text and not as numbers: the comparison is then with
// the exact caption, and "00" would not pass for "0".
struct Counters
{
    String lineBreaks;
    String blanks;
    bool operator==(const Counters &) const = default;
};

// Lets QCOMPARE print both sides when they differ. It is found through the namespace of its
// argument, so it has to stay in the same namespace as Counters. The caller frees the returned
// array, which QTest::toString allocates for that purpose.
char *toString(const Counters &counters)
{
    return QTest::toString("line breaks " + counters.lineBreaks + ", blanks " + counters.blanks);
}

} // namespace

// QTest::addColumn and QFETCH need the type known to Qt's meta-type system. The macro has to stand
// outside any namespace, which is why it follows the closing brace.
Q_DECLARE_METATYPE(Counters)

class TestTextGroup : public QObject
{
    Q_OBJECT

private slots:
    void buildingCountsNothing();
    // Qt Test runs init before and cleanup after each test function, and again for each data row,
    // so no text, selection or undo step passes from one row to another.
    void init();
    void cleanup();

    void edits_data();
    void edits();
    void typingCountsEachKeystroke();
    void wrappedLineCountsNothing();

    void cleanUp_data();
    void cleanUp();
    void cleanUpKeepsLibraryForm_data();
    void cleanUpKeepsLibraryForm();
    void cleanUpCountsBeforeReturning();
    void undoCleanUp();
    void nullFromLibraryKeepsText();
    void severalMegabytes();

private:
    // Reads the captions of Label2 and Label4, so a test sees what the user would see and not a
    // count of its own.
    Counters counters() const { return {form->Label2->Caption(), form->Label4->Caption()}; }
    void setCaret(int position, int anchor = -1);

    std::unique_ptr<TForm1> form;
};

// init has already built one window, so the count is cleared here and a second window is built
// under it. The zeros in the labels must therefore be their starting captions and not the result
// of a count.
void TestTextGroup::buildingCountsNothing()
{
    countCalls = 0;
    auto built = std::make_unique<TForm1>();
    built->show();
    QVERIFY(QTest::qWaitForWindowExposed(built.get()));
    QCOMPARE(countCalls, 0);
    QCOMPARE(built->Label2->Caption(), String("0"));
    QCOMPARE(built->Label4->Caption(), String("0"));
}

void TestTextGroup::init()
{
    form = std::make_unique<TForm1>();
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    form->Memo1->setFocus();
    deleteFails = false;
    // Cleared last, once the window is up and active, so that a test starts from 0 whatever
    // happened during the set-up.
    countCalls = 0;
}

void TestTextGroup::cleanup()
{
    form.reset();
    deleteFails = false;
}

// Positions in the memo; -1 is the end.
void TestTextGroup::setCaret(int position, int anchor)
{
    const qsizetype caret = position < 0 ? form->Memo1->Length() : position;
    // An anchor left at -1 takes the caret's place, which selects nothing; setCaret(2, 1) selects
    // the one character between 1 and 2, with the caret behind it.
    form->Memo1->SetSelection(anchor < 0 ? caret : anchor, caret);
}

// Each row is a starting text, a caret and an anchor, one edit with its argument, and the counters
// wanted afterwards. Positions count a line break as one: in "a\r\n b" position 2 is already
// behind the break.
void TestTextGroup::edits_data()
{
    QTest::addColumn<QByteArray>("initial");
    QTest::addColumn<int>("caret");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<Counters>("expected");

    const QString nbsp(QChar::Nbsp);
    QTest::newRow("type a blank") << QByteArray("ab") << 1 << -1 << Edit::Type << u" "_s
                                  << Counters{"0", "1"};
    // The text has one blank before the edit and still one after it: a no-break space is not a
    // blank to the counters.
    QTest::newRow("type a no-break space")
        << QByteArray("a b") << -1 << -1 << Edit::Type << nbsp << Counters{"0", "1"};
    QTest::newRow("enter") << QByteArray("a b") << 1 << -1 << Edit::Enter << QString()
                           << Counters{"1", "1"};
    QTest::newRow("shift enter") << QByteArray("a\r\nb") << -1 << -1 << Edit::ShiftEnter
                                 << QString() << Counters{"2", "0"};
    // Backspace at position 2 takes CR and LF together and joins the lines to "a b", which leaves
    // no break and one blank.
    QTest::newRow("backspace a line break")
        << QByteArray("a\r\n b") << 2 << -1 << Edit::Backspace << QString() << Counters{"0", "1"};
    QTest::newRow("backspace a blank")
        << QByteArray("a \r\nb") << 2 << -1 << Edit::Backspace << QString() << Counters{"1", "0"};
    QTest::newRow("paste CR LF") << QByteArray() << -1 << -1 << Edit::Paste << u"a\r\nb\r\n"_s
                                 << Counters{"2", "0"};
    QTest::newRow("paste LF") << QByteArray() << -1 << -1 << Edit::Paste << u"a\nb\n\n"_s
                              << Counters{"3", "0"};
    QTest::newRow("paste CR") << QByteArray() << -1 << -1 << Edit::Paste << u"\ra b\r"_s
                              << Counters{"2", "1"};
    // Each kind of break counts once, and CR LF as one: CR LF, LF, CR, U+2028, U+2029, CR, CR LF,
    // LF make 8. The single blank is the one in "x y".
    QTest::newRow("paste mixed") << QByteArray("x y") << -1 << -1 << Edit::Paste
                                 << u"1\r\n2\n3\r4\u20285\u20296\r\r\n\n"_s << Counters{"8", "1"};
    QTest::newRow("paste no-break spaces")
        << QByteArray(" ") << -1 << -1 << Edit::Paste << nbsp + nbsp + u" "_s << Counters{"0", "2"};
    // The length 8 is given because the literal holds NULs, where a search for its end would stop.
    // The blank and the break that stand behind a NUL must be counted too.
    QTest::newRow("paste NULs") << QByteArray() << -1 << -1 << Edit::Paste
                                << QString::fromUtf16(u"a\0 \0b \r\n", 8) << Counters{"1", "2"};
    // The selection from 1 to 5 covers the first blank, b, the break and c, so "a d" remains.
    QTest::newRow("cut") << QByteArray("a b\r\nc d") << 1 << 5 << Edit::Cut << QString()
                         << Counters{"0", "1"};
    QTest::newRow("undo") << QByteArray("a b") << -1 << -1 << Edit::Undo << u" \r\n"_s
                          << Counters{"0", "1"};
    QTest::newRow("redo") << QByteArray("a b") << -1 << -1 << Edit::Redo << u" \r\n"_s
                          << Counters{"1", "2"};
    // The written text replaces the old one: had "a b" stayed, there would be three blanks and not
    // two. Its lone LF counts as a line break.
    QTest::newRow("write") << QByteArray("a b") << -1 << -1 << Edit::Write << u"1 2 3\n4"_s
                           << Counters{"1", "2"};
    // Text an input method composes counts once it is committed.
    QTest::newRow("pre-edit of a blank")
        << QByteArray("a b") << 1 << -1 << Edit::PreEdit << u" "_s << Counters{"0", "1"};
    QTest::newRow("commit of a blank")
        << QByteArray("a b") << 1 << -1 << Edit::Commit << u" "_s << Counters{"0", "2"};
}

void TestTextGroup::edits()
{
    QFETCH(QByteArray, initial);
    QFETCH(int, caret);
    QFETCH(int, anchor);
    QFETCH(Edit, edit);
    QFETCH(QString, argument);
    QFETCH(Counters, expected);

    form->Memo1->SetText(initial);
    editMemo(form->Memo1, caret, anchor, edit, argument);
    // Compared at once, with no waiting for the counters to catch up after the edit returns.
    QCOMPARE(counters(), expected);
}

void TestTextGroup::typingCountsEachKeystroke()
{
    // The captions after each key: "a" has no blank, "a " has one, and "a b" still has one.
    const QList<Counters> after = {{"0", "0"}, {"0", "1"}, {"0", "1"}};
    for (qsizetype i = 0; i < 3; ++i) {
        countCalls = 0;
        typeText(form->Memo1, u"a b"_s.mid(i, 1));
        QCOMPARE(counters(), after.at(i));
        // Both counts, each from its own read of the whole text.
        QCOMPARE(countCalls, 2);
    }
    QCOMPARE(form->Memo1->Text(), String("a b"));
}

void TestTextGroup::wrappedLineCountsNothing()
{
    typeText(form->Memo1, QString(300, u'w'));
    // The line does wrap on screen.
    QVERIFY(form->Memo1->CharacterRect(299).top() >= form->Memo1->CharacterRect(0).bottom());
    // The extra parentheses keep the macro from taking the comma between the braces as the end of
    // its argument.
    QCOMPARE(counters(), (Counters{"0", "0"}));
    QCOMPARE(form->Memo1->Text(), String(300, 'w'));
}

void TestTextGroup::cleanUp_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("button"); // 2 or 3
    QTest::addColumn<QByteArray>("cleaned");
    QTest::addColumn<Counters>("expected");

    QTest::newRow("blanks") << QByteArray("a b c") << 2 << QByteArray("abc") << Counters{"0", "0"};
    QTest::newRow("blanks, lines stay")
        << QByteArray(" a \r\n b ") << 2 << QByteArray("a\r\nb") << Counters{"1", "0"};
    // Both blanks go, while the no-break space and the tab stay. The expected text is written as
    // two literals because the b after the escape is a hexadecimal digit and would be read as part
    // of it.
    QTest::newRow("blanks, no-break spaces and tabs stay") << QByteArray("a\xc2\xa0 b\t c") << 2
                                                           << QByteArray("a\xc2\xa0"
                                                                         "b\tc")
                                                           << Counters{"0", "0"};
    QTest::newRow("no blanks") << QByteArray("ab\r\ncd") << 2 << QByteArray("ab\r\ncd")
                               << Counters{"1", "0"};
    QTest::newRow("blanks, empty") << QByteArray() << 2 << QByteArray() << Counters{"0", "0"};
    // Three breaks go and nothing is put in their place, so the words on either side run together;
    // the one blank stays.
    QTest::newRow("line breaks") << QByteArray("one\r\ntwo three\r\n\r\nfour") << 3
                                 << QByteArray("onetwo threefour") << Counters{"0", "1"};
    QTest::newRow("no line breaks")
        << QByteArray("a b") << 3 << QByteArray("a b") << Counters{"0", "1"};
    QTest::newRow("line breaks, empty") << QByteArray() << 3 << QByteArray() << Counters{"0", "0"};
}

void TestTextGroup::cleanUpKeepsLibraryForm_data()
{
    // The window hands the library's result to the memo unchecked: removing
    // every blank, or every CR LF, from text in library form must leave
    // library form. The texts where it could go wrong: breaks and blanks
    // side by side, multi-byte characters next to what goes, and a thousand
    // texts made library form from random bytes.
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("breaks in a row") << QByteArray("\r\n\r\n\r\n");
    QTest::newRow("blanks between breaks") << QByteArray(" \r\n \r\n ");
    QTest::newRow("breaks between blanks") << QByteArray("a \r\n\r\n b");
    QTest::newRow("multi-byte around") << QByteArray("я \r\nя\xc2\xa0 \xf0\x9f\x98\x80\r\n€");
    QTest::newRow("only blanks") << QByteArray("     ");
    QTest::newRow("empty") << QByteArray();
    const unsigned char pool[] = {'a',  ' ',  '\r', '\n', 0,    0x80, 0xc2, 0xa0, 0xd0, 0x96,
                                  0xe2, 0x80, 0xa8, 0xef, 0xb7, 0x90, 0xf0, 0x9f, 0x98, 0xff};
    // The seed is fixed, so "random 17" is the same text in each run and a failing row can be run
    // again by its name.
    QRandomGenerator random(23);
    for (int i = 0; i < 1000; ++i) {
        // The upper bound is exclusive, so texts are 1 to 63 bytes long. The array starts
        // uninitialised and the loop below fills each byte.
        QByteArray bytes(random.bounded(1, 64), Qt::Uninitialized);
        for (char &byte : bytes) {
            byte = char(pool[random.bounded(int(sizeof pool))]);
        }
        // Brought into library form here, because that is the precondition the test checks before
        // it tries anything else.
        QTest::newRow(qPrintable(u"random %1"_s.arg(i))) << NormaliseToLibraryForm(bytes);
    }
}

void TestTextGroup::cleanUpKeepsLibraryForm()
{
    QFETCH(QByteArray, text);
    QVERIFY(IsLibraryForm(text));
    for (const char *pattern : {" ", "\r\n"}) {
        QVERIFY2(IsLibraryForm(delSymbols(text.constData(), pattern)), pattern);
    }
    // And through the window, which in a debug build checks what it hands on.
    form->Memo1->SetText(text);
    // The second button works on what the first has left, so this also covers a text from which
    // both blanks and breaks are gone.
    form->Button2->click();
    form->Button3->click();
    QCOMPARE(form->Memo1->Text(), String(text).replace(' ', "").replace("\r\n", ""));
}

void TestTextGroup::cleanUp()
{
    QFETCH(QByteArray, text);
    QFETCH(int, button);
    QFETCH(QByteArray, cleaned);
    QFETCH(Counters, expected);

    TMemo *memo = form->Memo1;
    memo->SetText(text);
    // Decides which half of the checks applies. "a b c" becomes "abc", so one change signal and
    // new counters are wanted; "ab\r\ncd" without blanks stays, so no signal may come and the
    // selection must not move.
    const bool changes = cleaned != text;
    // A selection inside the text, to see that nothing touches it when the
    // text stays.
    if (text.size() > 2) {
        setCaret(2, 1);
    }
    const qsizetype caretBefore = memo->CaretPosition();
    const qsizetype anchorBefore = memo->AnchorPosition();
    // Made after SetText, so it records only the signals that the click brings about.
    QSignalSpy spy(memo, &TMemo::OnChange);
    QTest::mouseClick(button == 2 ? form->Button2 : form->Button3, Qt::LeftButton);
    QCOMPARE(memo->Text(), cleaned);
    QCOMPARE(spy.count(), changes ? 1 : 0);
    if (changes) {
        QCOMPARE(counters(), expected);
    } else {
        QCOMPARE(memo->CaretPosition(), caretBefore);
        QCOMPARE(memo->AnchorPosition(), anchorBefore);
        // Nothing written, so nothing counted: the counters show what they showed.
        QCOMPARE(counters(), (Counters{text.isEmpty() ? "0" : expected.lineBreaks,
                                       text.isEmpty() ? "0" : expected.blanks}));
    }
}

void TestTextGroup::cleanUpCountsBeforeReturning()
{
    form->Memo1->SetText("a b\r\nc d");
    QCOMPARE(counters(), (Counters{"1", "2"}));
    // The counters are set inside the write, before it returns: seen from the
    // memo's text, they are never behind, whatever the order of the handlers.
    QList<Counters> seen;
    connect(form->Memo1, &TMemo::OnChange, this, [&] { seen.append(counters()); });
    countCalls = 0;
    // The handler is called directly, so the checks that follow see the state at the moment it
    // returns, with no event handled in between.
    form->Button2Click(form->Button2);
    QCOMPARE(counters(), (Counters{"1", "0"}));
    QCOMPARE(countCalls, 2);
    form->Button3Click(form->Button3);
    QCOMPARE(counters(), (Counters{"0", "0"}));
    QCOMPARE(countCalls, 4);
    QCOMPARE(form->Memo1->Text(), String("abcd"));
    // One entry for each press: a write that signalled twice, or counters that lagged behind the
    // text, would give a longer or a different list.
    QCOMPARE(seen, (QList<Counters>{{"1", "0"}, {"0", "0"}}));
}

void TestTextGroup::undoCleanUp()
{
    TMemo *memo = form->Memo1;
    typeText(memo, u"a b"_s);
    QTest::keyClick(memo, Qt::Key_Return);
    typeText(memo, u"c d"_s);
    QCOMPARE(counters(), (Counters{"1", "2"}));
    QTest::mouseClick(form->Button2, Qt::LeftButton);
    QCOMPARE(counters(), (Counters{"1", "0"}));
    QTest::mouseClick(form->Button3, Qt::LeftButton);
    QCOMPARE(memo->Text(), String("abcd"));
    QCOMPARE(counters(), (Counters{"0", "0"}));
    memo->setFocus();
    // Typing right after a clean-up is a step of its own.
    typeText(memo, u"e"_s);
    // Takes back the "e" alone. The next two undo steps bring back the line break and then the
    // blanks, one clean-up at a time, and the redo goes forward again by one.
    QTest::keySequence(memo, QKeySequence::Undo);
    QCOMPARE(memo->Text(), String("abcd"));
    QTest::keySequence(memo, QKeySequence::Undo);
    QCOMPARE(memo->Text(), String("ab\r\ncd"));
    QCOMPARE(counters(), (Counters{"1", "0"}));
    QTest::keySequence(memo, QKeySequence::Undo);
    QCOMPARE(memo->Text(), String("a b\r\nc d"));
    QCOMPARE(counters(), (Counters{"1", "2"}));
    QTest::keySequence(memo, QKeySequence::Redo);
    QCOMPARE(memo->Text(), String("ab\r\ncd"));
    QCOMPARE(counters(), (Counters{"1", "0"}));
}

// A null result must count as nothing to write: neither press changes the text, sends OnChange or
// moves the counters from one break and one blank.
void TestTextGroup::nullFromLibraryKeepsText()
{
    form->Memo1->SetText("a b\r\nc");
    deleteFails = true;
    QSignalSpy spy(form->Memo1, &TMemo::OnChange);
    QTest::mouseClick(form->Button2, Qt::LeftButton);
    QTest::mouseClick(form->Button3, Qt::LeftButton);
    QCOMPARE(form->Memo1->Text(), String("a b\r\nc"));
    QCOMPARE(spy.count(), 0);
    QCOMPARE(counters(), (Counters{"1", "1"}));
}

void TestTextGroup::severalMegabytes()
{
    // About 5 MB of words, blanks, no-break spaces and line breaks.
    const QByteArray words[] = {"слово", "word", "Ж", "x\xc2\xa0y", "длинноеслово"};
    QRandomGenerator random(5);
    QByteArray text;
    // The two cleaned texts and both numbers are built alongside the text, so the expected results
    // do not depend on the library.
    QByteArray withoutBlanks;
    QByteArray withoutBreaks;
    int blanks = 0;
    int breaks = 0;
    while (text.size() < qsizetype(5) * 1024 * 1024) {
        const QByteArray &word = words[random.bounded(int(std::size(words)))];
        text += word;
        withoutBlanks += word;
        withoutBreaks += word;
        // Each word is followed by one separator, a line break about once in twelve and a blank
        // otherwise. The no-break space inside one of the words goes into no count.
        if (random.bounded(12) == 0) {
            text += "\r\n";
            withoutBlanks += "\r\n";
            ++breaks;
        } else {
            text += ' ';
            withoutBreaks += ' ';
            ++blanks;
        }
    }
    TMemo *memo = form->Memo1;
    memo->SetText(text);
    QCOMPARE(counters(), (Counters{String::number(breaks), String::number(blanks)}));
    // One keystroke in the middle.
    setCaret(int(memo->Length() / 2));
    typeText(memo, u" "_s);
    QCOMPARE(counters(), (Counters{String::number(breaks), String::number(blanks + 1)}));
    QTest::keyClick(memo, Qt::Key_Backspace);
    QCOMPARE(memo->Text(), text);

    form->Button2Click(form->Button2);
    QCOMPARE(memo->Text(), withoutBlanks);
    QCOMPARE(counters(), (Counters{String::number(breaks), "0"}));
    // Brings the whole text back, blanks included, so that the second button starts from the same
    // text as the first.
    memo->undo();
    QCOMPARE(memo->Text(), text);
    form->Button3Click(form->Button3);
    QCOMPARE(memo->Text(), withoutBreaks);
    QCOMPARE(counters(), (Counters{"0", String::number(blanks)}));
}

// Stands in place of QTEST_MAIN, which would create a plain QApplication. The application object
// has to exist before any window is built, and the result of qExec becomes the exit status, 0 when
// no test has failed.
int main(int argc, char *argv[])
{
    TApplication application(argc, argv);
    application.Initialize();
    TestTextGroup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_textgroup.moc"
