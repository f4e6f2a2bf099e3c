// The memo of the toolkit: its text in library form, what enters it, and when
// it reports a change.
#include "MemoText.h"
#include "TMemo.h"
#include "TypeText.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The memo's cached text must always be what a fresh read of its document gives.
String freshText(const TMemo &memo)
{
    // Reads the raw text because toPlainText() turns no-break spaces into plain blanks, and the
    // comparison would then fail on any text that has one.
    return toLibraryText(memo.document()->toRawText());
}

QString nbsp()
{
    return QString(QChar::Nbsp);
}

} // namespace

// Tests the conversions between document text and library form, then the memo built on them.
// Library form is valid UTF-8 with CR LF as its only line break and without NULs. The conversion
// tests need no memo; the others put text in by SetText(), keys, clipboard, drop or a document
// cursor, then compare Text() with the expected bytes and often with freshText(), while a signal
// spy counts OnChange.
class TestMemo : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void toLibrary_data();
    void toLibrary();
    void fromLibrary_data();
    void fromLibrary();
    void randomUnitsRoundTrip();
    void randomBytesAgreeWithQt();

    void defaults();
    void tabMovesFocus();
    void focusSelectsNothing();

    void edits_data();
    void edits();
    void drop();
    void copyKeepsNoBreakSpaces();
    void formatChangeIsNoChange();

    void sameTextWriteDoesNothing_data();
    void sameTextWriteDoesNothing();
    void changingWrite();
    void writeIsOneUndoStep();
    void undoSteps_data();
    void undoSteps();
    void contextMenuUndoes();
    void historyIsBounded();
    void writeDropsNuls();

    void randomEditsKeepTextCurrent();
    void severalMegabytes();

private:
    // Owns the memo and the other widget through Qt's parent relation. The two raw pointers below
    // only borrow them and are valid from init() to cleanup().
    std::unique_ptr<QWidget> window_;
    TMemo *memo_ = nullptr;
    QWidget *other_ = nullptr;
};

// Qt Test calls this before each test function and each data row, so every row starts with an
// empty memo, an empty undo history and no signals counted.
void TestMemo::init()
{
    window_ = std::make_unique<QWidget>();
    memo_ = new TMemo(window_.get());
    // The height leaves room for a few lines only, which lets sameTextWriteDoesNothing() scroll
    // with 40.
    memo_->setGeometry(8, 8, 185, 73);
    other_ = new QWidget(window_.get());
    // A plain QWidget takes no focus by default; without this policy Tab would have nowhere to go
    // from the memo.
    other_->setFocusPolicy(Qt::StrongFocus);
    other_->setGeometry(8, 100, 20, 20);
    window_->resize(220, 140);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    memo_->setFocus();
}

void TestMemo::cleanup()
{
    // Deletes the children along with the window. The pointers are cleared afterwards so that no
    // later row can reach a deleted memo.
    window_.reset();
    memo_ = nullptr;
    other_ = nullptr;
}

void TestMemo::toLibrary_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QByteArray>("library");

    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("ascii") << u"a b c"_s << QByteArray("a b c");
    QTest::newRow("block separator") << u"a\u2029b"_s << QByteArray("a\r\nb");
    QTest::newRow("line separator") << u"a\u2028b"_s << QByteArray("a\r\nb");
    QTest::newRow("CR LF") << u"a\r\nb"_s << QByteArray("a\r\nb");
    QTest::newRow("LF") << u"a\nb"_s << QByteArray("a\r\nb");
    QTest::newRow("CR") << u"a\rb"_s << QByteArray("a\r\nb");
    // Breaks pair up from the left: a lone CR, then CR LF, then a lone LF, three in all.
    QTest::newRow("CR CR LF LF") << u"\r\r\n\n"_s << QByteArray("\r\n\r\n\r\n");
    QTest::newRow("mixed") << u"1\r\n2\n3\r4\u20285\u20296"_s
                           << QByteArray("1\r\n2\r\n3\r\n4\r\n5\r\n6");
    // QTextDocument marks the start and the end of a frame with U+FDD0 and U+FDD1 in its raw text.
    // Each counts as a line break.
    QTest::newRow("frame marks") << u"a\ufdd0b\ufdd1"_s << QByteArray("a\r\nb\r\n");
    // The expected bytes are in two literals because a hex escape takes every hex digit after it,
    // and "\xa0b" would be read as one number.
    QTest::newRow("no-break space") << u"a\u00a0b c"_s
                                    << QByteArray("a\xc2\xa0"
                                                  "b c");
    // The length is passed so that the NULs at both ends and in the middle get into the string.
    QTest::newRow("NULs") << QString::fromUtf16(u"\0a\0b\0", 5) << QByteArray("ab");
    QTest::newRow("tab") << u"a\tb"_s << QByteArray("a\tb");
    QTest::newRow("cyrillic") << u"Привет мир"_s << u"Привет мир"_s.toUtf8();
    // U+FFFF is the last character that takes three bytes; the surrogate pair in the next row
    // takes four.
    QTest::newRow("three bytes") << u"\u20ac\uffff"_s << QByteArray("\xe2\x82\xac\xef\xbf\xbf");
    QTest::newRow("pair") << u"x\U0001F600y"_s << QByteArray("x\xf0\x9f\x98\x80y");
    // Half a pair has no UTF-8 form, so it becomes U+FFFD, the bytes EF BF BD. The same holds for
    // the low half in the next row.
    QTest::newRow("lone high") << QString(QChar(0xd800)) + u"a"_s
                               << QByteArray("\xef\xbf\xbd"
                                             "a");
    QTest::newRow("lone low") << u"a"_s + QChar(0xdc00) << QByteArray("a\xef\xbf\xbd");
    QTest::newRow("long ascii") << QString(37, u'x') + u"\u2029"_s + QString(9, u'y')
                                << QByteArray(37, 'x') + "\r\n" + QByteArray(9, 'y');
}

// The raw text itself need not come back: "a\nb" gives "a\r\nb", which returns as a, U+2029, b.
// Only the library text has to survive the round trip.
void TestMemo::toLibrary()
{
    QFETCH(QString, raw);
    QFETCH(QByteArray, library);
    QCOMPARE(toLibraryText(raw), library);
    // And back to the same library text.
    bool isLibraryForm = false;
    QCOMPARE(toLibraryText(fromLibraryText(library, &isLibraryForm)), library);
    QVERIFY(isLibraryForm);
}

void TestMemo::fromLibrary_data()
{
    QTest::addColumn<QByteArray>("library");
    QTest::addColumn<QString>("document");
    // True when the bytes are library form already, that is, when converting the document text
    // back gives exactly the same bytes.
    QTest::addColumn<bool>("isLibraryForm");

    QTest::newRow("empty") << QByteArray() << QString() << true;
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << u"a\u2029b\u2029"_s << true;
    QTest::newRow("lone LF") << QByteArray("a\nb") << u"a\u2029b"_s << false;
    QTest::newRow("lone CR") << QByteArray("a\rb") << u"a\u2029b"_s << false;
    QTest::newRow("CR at end") << QByteArray("a\r") << u"a\u2029"_s << false;
    // Only CR followed by LF is one break. In the opposite order each stands alone, which makes
    // two.
    QTest::newRow("LF CR") << QByteArray("\n\r") << u"\u2029\u2029"_s << false;
    QTest::newRow("NUL") << QByteArray("a\0b", 3) << u"ab"_s << false;
    QTest::newRow("no-break space") << QByteArray("\xc2\xa0") << u"\u00a0"_s << true;
    // QString::fromUtf8() would drop the mark at the start. Here it is ordinary text, kept in both
    // places, so the bytes still count as library form.
    QTest::newRow("byte order mark")
        << QByteArray("\xef\xbb\xbfx\r\n\xef\xbb\xbf") << u"\ufeffx\u2029\ufeff"_s << true;
    // U+2028 stays as it is in the document, yet the flag is false, since the way back writes CR
    // LF in its place.
    QTest::newRow("line separator") << QByteArray("a\xe2\x80\xa8"
                                                  "b")
                                    << u"a\u2028b"_s << false;
    QTest::newRow("paragraph separator") << QByteArray("a\xe2\x80\xa9"
                                                       "b")
                                         << u"a\u2029b"_s << false;
    QTest::newRow("frame mark") << QByteArray("\xef\xb7\x90") << u"\u2029"_s << false;
    // D0 opens a two-byte character, but a blank follows. The blank must survive: one U+FFFD for
    // the broken byte, then the blank itself.
    QTest::newRow("truncated") << QByteArray("\xd0 x") << u"\ufffd x"_s << false;
    // E2 82 are the first two bytes of a three-byte character. They give two replacement
    // characters, one for each byte.
    QTest::newRow("truncated at end") << QByteArray("x\xe2\x82") << u"x\ufffd\ufffd"_s << false;
    QTest::newRow("stray byte") << QByteArray("\xff") << u"\ufffd"_s << false;
    // The document column is left empty here, because fromLibrary() does not compare the decoded
    // text for this row, only the flag.
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << QString() << false;
    QTest::newRow("pair") << QByteArray("\xf0\x9f\x98\x80") << u"\U0001F600"_s << true;
    QTest::newRow("long mixed") << QByteArray(20, 'a') + "\r\n\xd0\x96" + QByteArray(9, 'b')
                                << QString(20, u'a') + u"\u2029Ж"_s + QString(9, u'b') << true;
}

void TestMemo::fromLibrary()
{
    QFETCH(QByteArray, library);
    QFETCH(QString, document);
    QFETCH(bool, isLibraryForm);
    // Starts as the opposite of the expected flag, so a conversion that never sets it fails the
    // test.
    bool reported = !isLibraryForm;
    const QString result = fromLibraryText(library, &reported);
    if (QTest::currentDataTag() != QByteArray("encoded surrogate")) {
        QCOMPARE(result, document);
    }
    QCOMPARE(reported, isLibraryForm);
    // Ties the flag to its meaning: true exactly when the way back reproduces the input bytes,
    // whatever the row's document text is.
    QCOMPARE(toLibraryText(result) == library, isLibraryForm);
}

// Builds document text from single units, so that the halves of a pair, drawn separately, turn up
// both joined and alone. Whatever comes in, the library text must be valid and must come back
// unchanged from the document.
void TestMemo::randomUnitsRoundTrip()
{
    // Units that matter to the conversions, mixed with ordinary ones.
    const char16_t alphabet[] = {u'a',   u' ',   u'\r',  u'\n',  0,      0x00a0, 0x0416,
                                 0x2028, 0x2029, 0xfdd0, 0xfdd1, 0xd83d, 0xde00, 0xfeff,
                                 0x20ac, u'\t',  0x7f,   0x80,   0x7ff,  0x800,  0xffff};
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    QRandomGenerator random(1);
    for (int round = 0; round < 2000; ++round) {
        QString raw;
        // Lengths run from 0 to 39; the empty text is among them.
        const int length = random.bounded(40);
        for (int i = 0; i < length; ++i) {
            raw.append(QChar(alphabet[random.bounded(int(std::size(alphabet)))]));
        }
        const String library = toLibraryText(raw);
        bool isLibraryForm = false;
        const QString document = fromLibraryText(library, &isLibraryForm);
        QVERIFY2(isLibraryForm, qPrintable(raw));
        QCOMPARE(toLibraryText(document), library);
        QVERIFY(!library.contains('\0'));
        // Every CR is followed by LF, every LF preceded by CR.
        for (qsizetype i = 0; i < library.size(); ++i) {
            if (library[i] == '\r') {
                QVERIFY(i + 1 < library.size() && library[i + 1] == '\n');
            } else if (library[i] == '\n') {
                QVERIFY(i > 0 && library[i - 1] == '\r');
            }
        }
        // Holds for lone surrogates too, since they were replaced before this point.
        QVERIFY(QByteArrayView(library).isValidUtf8());
    }
}

// Builds the expected document text from Qt's own decoder and a few replacements, then asks the
// memo's decoder for the same. This settles how many replacement characters a broken sequence
// gives: as many as Qt gives.
void TestMemo::randomBytesAgreeWithQt()
{
    // Arbitrary bytes decode as Qt decodes them, but for the line breaks and NULs.
    const char alphabet[] = {'a',    ' ',    '\r',   '\n',   '\0',   '\xd0', '\x96', '\xe2',
                             '\x80', '\xa8', '\xa9', '\xf0', '\x9f', '\xbf', '\xff', '\xef',
                             '\xbb', '\xc0', '\xc1', '\xc2', '\xdf', '\xe0', '\xa0', '\xed',
                             '\xb7', '\x90', '\x91', '\xf4', '\x8f', '\xf5'};
    QRandomGenerator random(2);
    for (int round = 0; round < 20000; ++round) {
        QByteArray bytes;
        const int length = random.bounded(30);
        for (int i = 0; i < length; ++i) {
            bytes.append(alphabet[random.bounded(int(std::size(alphabet)))]);
        }
        QString expected = QString::fromUtf8(bytes);
        // Qt drops a byte order mark at the start; the memo keeps the text as it is.
        if (bytes.startsWith("\xef\xbb\xbf")) {
            expected.prepend(QChar(0xfeff));
        }
        // The order matters. CR LF goes first, or it would become two separators. NULs go last: in
        // CR NUL LF the two are not neighbours when the pairs are replaced, so they count as two
        // breaks.
        expected.replace(u"\r\n"_s, u"\u2029"_s)
            .replace(u'\r', QChar::ParagraphSeparator)
            .replace(u'\n', QChar::ParagraphSeparator)
            .replace(QChar(0xfdd0), QChar::ParagraphSeparator)
            .replace(QChar(0xfdd1), QChar::ParagraphSeparator)
            .remove(QChar(0));
        bool isLibraryForm = false;
        const QString result = fromLibraryText(bytes, &isLibraryForm);
        QCOMPARE(result, expected);
        // The flag is checked against a real round trip, so no separate rule for library form is
        // written down here.
        QCOMPARE(isLibraryForm, toLibraryText(result) == bytes);
    }
}

void TestMemo::defaults()
{
    QCOMPARE(memo_->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(memo_->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(memo_->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QVERIFY(memo_->tabChangesFocus());
    QVERIFY(!memo_->isReadOnly());
    // Zero means no limit. A limit would cut lines off the start of a long text, and Qt turns the
    // undo history off when one is set.
    QCOMPARE(memo_->maximumBlockCount(), 0);
    QVERIFY(memo_->isUndoRedoEnabled());
    QCOMPARE(memo_->Text(), String());
}

void TestMemo::tabMovesFocus()
{
    // A widget has the keyboard focus only while its window is active, so the hasFocus() checks
    // below depend on these two lines.
    QApplication::setActiveWindow(window_.get());
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    memo_->setFocus();
    QVERIFY(memo_->hasFocus());
    QSignalSpy changes(memo_, &TMemo::OnChange);
    QTest::keyClick(memo_, Qt::Key_Tab);
    QVERIFY(other_->hasFocus());
    QTest::keyClick(other_, Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(memo_->hasFocus());
    // With Ctrl held the key must not put a tab character into the text either.
    QTest::keyClick(memo_, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(memo_->Text(), String());
    QCOMPARE(changes.count(), 0);
}

void TestMemo::focusSelectsNothing()
{
    QApplication::setActiveWindow(window_.get());
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    memo_->SetText("one two");
    other_->setFocus();
    // Focus comes back by Tab and not by setFocus(), because the reason counts: a QLineEdit, for
    // one, selects its whole text when Tab brings the focus.
    QTest::keyClick(other_, Qt::Key_Tab);
    QVERIFY(memo_->hasFocus());
    QVERIFY(!memo_->textCursor().hasSelection());
}

namespace {

// The action of one row in edits_data(). edits() turns it into real key events or a paste, so the
// memo's own key handling is tested and not just its document.
enum class Edit
{
    Type,       // the argument, typed at the caret
    Enter,      // Enter
    ShiftEnter, // Shift+Enter
    Backspace,
    Delete,
    Paste,      // the argument from the clipboard, Ctrl+V
    Cut,        // Ctrl+X of the selection
    Undo,       // type the argument, then Ctrl+Z
    Redo,       // type the argument, Ctrl+Z, then Ctrl+Shift+Z
    SelectType, // select all, then type the argument
};

} // namespace

// Lets the enum be a column type. The macro has to stand at global scope, outside the unnamed
// namespace, and before the first addColumn<Edit>().
Q_DECLARE_METATYPE(Edit)

void TestMemo::edits_data()
{
    QTest::addColumn<QByteArray>("initial");
    QTest::addColumn<int>("caret");  // document position; -1: the end
    QTest::addColumn<int>("anchor"); // -1: no selection
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QByteArray>("expected");
    // How often OnChange must fire. Each typed character is a change of its own, so "a b" in the
    // first row counts 3, while a paste of any length counts 1.
    QTest::addColumn<int>("changes");

    QTest::newRow("type into empty")
        << QByteArray() << -1 << -1 << Edit::Type << u"a b"_s << QByteArray("a b") << 3;
    QTest::newRow("type in the middle") << QByteArray("ab\r\ncd") << 3 << -1 << Edit::Type << u"Ж"_s
                                        << QByteArray("ab\r\nЖcd") << 1;
    QTest::newRow("type over a selection")
        << QByteArray("abc") << 1 << 2 << Edit::Type << u"x"_s << QByteArray("axc") << 1;
    QTest::newRow("enter at end") << QByteArray("ab") << -1 << -1 << Edit::Enter << QString()
                                  << QByteArray("ab\r\n") << 1;
    QTest::newRow("enter in the middle")
        << QByteArray("ab") << 1 << -1 << Edit::Enter << QString() << QByteArray("a\r\nb") << 1;
    QTest::newRow("shift enter") << QByteArray("ab") << 1 << -1 << Edit::ShiftEnter << QString()
                                 << QByteArray("a\r\nb") << 1;
    // Positions count a line break as one character: 2 is just before the b, although the b is
    // byte 3 of the library text.
    QTest::newRow("backspace a line break")
        << QByteArray("a\r\nb") << 2 << -1 << Edit::Backspace << QString() << QByteArray("ab") << 1;
    // Both halves of the pair go with a single key. Taking one half would leave U+FFFD in the
    // text.
    QTest::newRow("backspace a pair") << QByteArray("a\xf0\x9f\x98\x80") << -1 << -1
                                      << Edit::Backspace << QString() << QByteArray("a") << 1;
    QTest::newRow("backspace at start")
        << QByteArray("ab") << 0 << -1 << Edit::Backspace << QString() << QByteArray("ab") << 0;
    QTest::newRow("delete a no-break space")
        << QByteArray("a\xc2\xa0"
                      "b")
        << 1 << -1 << Edit::Delete << QString() << QByteArray("ab") << 1;
    QTest::newRow("delete at end")
        << QByteArray("ab") << -1 << -1 << Edit::Delete << QString() << QByteArray("ab") << 0;
    QTest::newRow("paste CR LF") << QByteArray("ab") << 1 << -1 << Edit::Paste << u"1\r\n2"_s
                                 << QByteArray("a1\r\n2b") << 1;
    QTest::newRow("paste LF") << QByteArray() << -1 << -1 << Edit::Paste << u"1\n\n2"_s
                              << QByteArray("1\r\n\r\n2") << 1;
    QTest::newRow("paste CR") << QByteArray() << -1 << -1 << Edit::Paste << u"1\r2\r"_s
                              << QByteArray("1\r\n2\r\n") << 1;
    // Seven kinds of break in a row, with the end read as CR, CR LF, LF: that is three breaks
    // after the 5.
    QTest::newRow("paste mixed") << QByteArray("x") << -1 << -1 << Edit::Paste
                                 << u"\r\n1\n2\r3\u20284\u20295\r\r\n\n"_s
                                 << QByteArray("x\r\n1\r\n2\r\n3\r\n4\r\n5\r\n\r\n\r\n") << 1;
    QTest::newRow("paste no-break spaces")
        << QByteArray("a") << -1 << -1 << Edit::Paste << nbsp() + u" "_s + nbsp()
        << QByteArray("a\xc2\xa0 \xc2\xa0") << 1;
    QTest::newRow("paste NULs") << QByteArray("ab") << 1 << -1 << Edit::Paste
                                << QString::fromUtf16(u"\0x\0y\0", 5) << QByteArray("axyb") << 1;
    // Nothing is left to insert once the NULs are gone, so the text stays and no change is
    // reported.
    QTest::newRow("paste only NULs") << QByteArray("ab") << 1 << -1 << Edit::Paste
                                     << QString::fromUtf16(u"\0\0", 2) << QByteArray("ab") << 0;
    QTest::newRow("paste over a selection")
        << QByteArray("a b c") << 1 << 4 << Edit::Paste << u"\n"_s << QByteArray("a\r\nc") << 1;
    // Positions 1 to 4 cover the line break, the b and the blank, so the cut joins the two lines.
    QTest::newRow("cut") << QByteArray("a\r\nb c") << 1 << 4 << Edit::Cut << QString()
                         << QByteArray("ac") << 1;
    QTest::newRow("cut nothing") << QByteArray("ab") << 1 << -1 << Edit::Cut << QString()
                                 << QByteArray("ab") << 0;
    // Two typed characters and one undo make 3 changes: both characters form one step and go
    // together. Redo in the next row adds the fourth.
    QTest::newRow("undo") << QByteArray("ab") << -1 << -1 << Edit::Undo << u"cd"_s
                          << QByteArray("ab") << 3;
    QTest::newRow("redo") << QByteArray("ab") << -1 << -1 << Edit::Redo << u"cd"_s
                          << QByteArray("abcd") << 4;
    // The selected letter is replaced by an equal one. The document is edited, but OnChange
    // follows the text, and that is the same.
    QTest::newRow("type the same over it")
        << QByteArray("a") << 0 << 1 << Edit::Type << u"a"_s << QByteArray("a") << 0;
}

void TestMemo::edits()
{
    QFETCH(QByteArray, initial);
    QFETCH(int, caret);
    QFETCH(int, anchor);
    QFETCH(Edit, edit);
    QFETCH(QString, argument);
    QFETCH(QByteArray, expected);
    QFETCH(int, changes);

    memo_->SetText(initial);
    QTextCursor cursor = memo_->textCursor();
    // characterCount() includes the separator that closes the last paragraph, so the last caret
    // position is one less.
    const int end = memo_->document()->characterCount() - 1;
    // The first call sets the fixed end of the selection and the second moves the caret. For caret
    // 1 and anchor 2 it goes to 2, then to 1 keeping the anchor, which selects one character;
    // without an anchor both calls go to the caret.
    cursor.setPosition(anchor < 0 ? (caret < 0 ? end : caret) : anchor);
    cursor.setPosition(caret < 0 ? end : caret,
                       anchor < 0 ? QTextCursor::MoveAnchor : QTextCursor::KeepAnchor);
    memo_->setTextCursor(cursor);

    // Created after SetText(), so the initial write is not among the counted changes.
    QSignalSpy spy(memo_, &TMemo::OnChange);
    switch (edit) {
    case Edit::Type:
        typeText(memo_, argument);
        break;
    case Edit::Enter:
        QTest::keyClick(memo_, Qt::Key_Return);
        break;
    case Edit::ShiftEnter:
        QTest::keyClick(memo_, Qt::Key_Return, Qt::ShiftModifier);
        break;
    case Edit::Backspace:
        QTest::keyClick(memo_, Qt::Key_Backspace);
        break;
    case Edit::Delete:
        QTest::keyClick(memo_, Qt::Key_Delete);
        break;
    case Edit::Paste:
        pasteText(memo_, argument);
        break;
    case Edit::Cut:
        QTest::keySequence(memo_, QKeySequence::Cut);
        break;
    case Edit::Undo:
        typeText(memo_, argument);
        QTest::keySequence(memo_, QKeySequence::Undo);
        break;
    case Edit::Redo:
        typeText(memo_, argument);
        QTest::keySequence(memo_, QKeySequence::Undo);
        QTest::keySequence(memo_, QKeySequence::Redo);
        break;
    case Edit::SelectType:
        memo_->selectAll();
        typeText(memo_, argument);
        break;
    }
    QCOMPARE(memo_->Text(), expected);
    QCOMPARE(freshText(*memo_), expected);
    QCOMPARE(spy.count(), changes);
    for (const QList<QVariant> &arguments : spy) {
        // The signal carries the memo that sent it, so one handler can serve several.
        QCOMPARE(arguments.at(0).value<QObject *>(), memo_);
    }
}

// Sends the enter, move and drop events that a real drag would bring, straight to the viewport,
// which is the widget that receives them in a scroll area.
void TestMemo::drop()
{
    memo_->SetText("ab");
    QSignalSpy spy(memo_, &TMemo::OnChange);
    QMimeData data;
    data.setText(QString::fromUtf16(u"1\0\r\n2", 5));
    const QPoint at = memo_->cursorRect(memo_->textCursor()).center();
    QWidget *target = memo_->viewport();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    QCOMPARE(spy.count(), 1);
    QVERIFY(memo_->Text().contains("1\r\n2"));
    // Two characters that were there plus "1\r\n2" make 6 bytes: the NUL is gone, and the drop
    // replaced nothing. Where in the text it landed is left open.
    QCOMPARE(memo_->Text().size(), qsizetype(6));
    QCOMPARE(freshText(*memo_), memo_->Text());
}

void TestMemo::copyKeepsNoBreakSpaces()
{
    const String text = "a\xc2\xa0"
                        "b\r\nc";
    memo_->SetText(text);
    memo_->selectAll();
    QTest::keySequence(memo_, QKeySequence::Copy);
    // On the clipboard the line break is a plain LF, as other programs expect, while the no-break
    // space stays U+00A0.
    QCOMPARE(QApplication::clipboard()->text(), u"a\u00a0b\nc"_s);
    // Drops the selection. Otherwise the paste would replace the text by itself and the result
    // would be one copy, not two.
    memo_->moveCursor(QTextCursor::End);
    QTest::keySequence(memo_, QKeySequence::Paste);
    QCOMPARE(memo_->Text(), text + text);
}

// Qt reports a change of format through the same document signals as a change of text, so the memo
// has to tell them apart before it emits OnChange.
void TestMemo::formatChangeIsNoChange()
{
    memo_->SetText("bold\r\ntext");
    QSignalSpy spy(memo_, &TMemo::OnChange);
    QTextCursor all(memo_->document());
    all.select(QTextCursor::Document);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    all.mergeCharFormat(bold);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(memo_->Text(), String("bold\r\ntext"));
}

// The written bytes may differ from the current ones. What counts is their library form: "one
// two\nthree" normalises to the text already there.
void TestMemo::sameTextWriteDoesNothing_data()
{
    QTest::addColumn<QByteArray>("current");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("same") << QByteArray("one two\r\nthree") << QByteArray("one two\r\nthree");
    QTest::newRow("same after LF")
        << QByteArray("one two\r\nthree") << QByteArray("one two\nthree");
    QTest::newRow("same after NUL") << QByteArray("one two") << QByteArray("one\0 two", 8);
}

void TestMemo::sameTextWriteDoesNothing()
{
    QFETCH(QByteArray, current);
    QFETCH(QByteArray, written);
    // Enough lines to scroll.
    const String lines = QByteArray("line\r\n").repeated(40);
    memo_->SetText(lines + current);
    QTextCursor cursor = memo_->textCursor();
    cursor.movePosition(QTextCursor::End);
    // Selects up to three characters backwards from the end. The bound keeps the selection inside
    // the row's own text; for the empty row nothing is selected.
    cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor,
                        int(std::min<qsizetype>(3, current.size())));
    memo_->setTextCursor(cursor);
    const int scroll = memo_->verticalScrollBar()->value();
    // Without a scrolled view the comparison at the end would pass for a memo that jumps back to
    // the top.
    QVERIFY(scroll > 0);

    QSignalSpy spy(memo_, &TMemo::OnChange);
    // Qt's signal is watched as well: the document itself must stay untouched, not just the report
    // be held back.
    QSignalSpy textSpy(memo_, &QPlainTextEdit::textChanged);
    memo_->SetText(lines + written);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(textSpy.count(), 0);
    QCOMPARE(memo_->textCursor().position(), cursor.position());
    QCOMPARE(memo_->textCursor().anchor(), cursor.anchor());
    QCOMPARE(memo_->verticalScrollBar()->value(), scroll);
    // No step either: one undo takes back the write before.
    memo_->undo();
    QCOMPARE(memo_->Text(), String());
}

void TestMemo::changingWrite()
{
    memo_->SetText("old text");
    QList<String> seen;
    // Reads the text from within the signal. A memo that refreshed its cached text only after
    // emitting would add the old text to the list here.
    connect(memo_, &TMemo::OnChange, this, [&] { seen.append(memo_->Text()); });
    memo_->SetText("new\r\ntext");
    // Reported once, inside the write, with the new text already readable.
    QCOMPARE(seen, QList<String>{"new\r\ntext"});
    QCOMPARE(memo_->document()->toRawText(), u"new\u2029text"_s);
    // After a write the caret is at the start, wherever it was before.
    QCOMPARE(memo_->textCursor().position(), 0);
    memo_->SetText("a\nb\rc");
    QCOMPARE(memo_->Text(), String("a\r\nb\r\nc"));
    QCOMPARE(seen.size(), 2);
    // Clearing is a change like any other and is reported, because the text was not empty before.
    memo_->SetText(String());
    QCOMPARE(memo_->Text(), String());
    QCOMPARE(seen.size(), 3);
    QCOMPARE(seen.last(), String());
}

void TestMemo::writeIsOneUndoStep()
{
    memo_->moveCursor(QTextCursor::End);
    QTest::keyClicks(memo_, u"a b"_s);
    QTest::keyClick(memo_, Qt::Key_Return);
    QTest::keyClicks(memo_, u"c"_s);
    // Starts after the typing, so the counts below are 1 for the write, then one more each for
    // undo and redo.
    QSignalSpy spy(memo_, &TMemo::OnChange);
    memo_->SetText("abc");
    QCOMPARE(spy.count(), 1);
    memo_->setFocus();
    QTest::keySequence(memo_, QKeySequence::Undo);
    // The whole typed text comes back at once, although it had been put in by several steps; the
    // write neither joins them nor erases them.
    QCOMPARE(memo_->Text(), String("a b\r\nc"));
    QCOMPARE(spy.count(), 2);
    QTest::keySequence(memo_, QKeySequence::Redo);
    QCOMPARE(memo_->Text(), String("abc"));
    QCOMPARE(spy.count(), 3);
    QCOMPARE(freshText(*memo_), memo_->Text());
}

void TestMemo::undoSteps_data()
{
    // Keys typed after a write, as text: '\b' Backspace, '\x7f' Delete, '<'
    // Left, '\n' Enter, '|' Ctrl+V of "p q"; then Ctrl+Z until nothing
    // changes: the text and the caret after each.
    QTest::addColumn<QByteArray>("initial");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QList<QByteArray>>("texts");
    QTest::addColumn<QList<int>>("carets");

    // A blank does not end a step: all five characters go with one Ctrl+Z.
    QTest::newRow("typing with blanks")
        << QByteArray("ab") << 2 << u"c d e"_s << QList<QByteArray>{"ab"} << QList<int>{2};
    QTest::newRow("backspaces") << QByteArray("abcd") << 4 << u"\b\b\b"_s
                                << QList<QByteArray>{"abcd"} << QList<int>{4};
    // The caret ends after the restored text, not where Delete was pressed: it was at 1, two
    // characters came back, so it is at 3.
    QTest::newRow("deletes") << QByteArray("abcd") << 1 << u"\x7f\x7f"_s
                             << QList<QByteArray>{"abcd"} << QList<int>{3};
    // Removing starts a new step after typing. The first undo gives back the c, the second takes
    // away both typed letters.
    QTest::newRow("typing then backspace")
        << QByteArray("a") << 1 << u"bc\b"_s << QList<QByteArray>{"abc", "a"} << QList<int>{3, 1};
    // Enter is a step of its own and also ends the typing before it, so three keys need three
    // undos.
    QTest::newRow("enter between") << QByteArray() << 0 << u"a\nb"_s
                                   << QList<QByteArray>{"a\r\n", "a", ""} << QList<int>{2, 1, 0};
    // Four Backspaces leave "a" and make three steps: d and c together, the line break alone, then
    // the b.
    QTest::newRow("backspace over a line break")
        << QByteArray("ab\r\ncd") << 5 << u"\b\b\b\b"_s
        << QList<QByteArray>{"ab", "ab\r\n", "ab\r\ncd"} << QList<int>{2, 3, 5};
    // Moving the caret ends a step. The x goes in at 1 and makes "axbc"; undo takes out the x and
    // then the c, instead of both at once.
    QTest::newRow("caret moved away")
        << QByteArray("ab") << 2 << u"c<<x"_s << QList<QByteArray>{"abc", "ab"} << QList<int>{1, 2};
    // Typing right after a paste joins its step.
    QTest::newRow("paste between typing")
        << QByteArray() << 0 << u"a|b"_s << QList<QByteArray>{"a", ""} << QList<int>{1, 0};
}

void TestMemo::undoSteps()
{
    QFETCH(QByteArray, initial);
    QFETCH(int, caret);
    QFETCH(QString, keys);
    QFETCH(QList<QByteArray>, texts);
    QFETCH(QList<int>, carets);

    memo_->SetText(initial);
    QTextCursor cursor = memo_->textCursor();
    cursor.setPosition(caret);
    memo_->setTextCursor(cursor);
    memo_->setFocus();
    // Every row gets the same clipboard, so the outcome of '|' does not depend on what an earlier
    // test copied.
    QGuiApplication::clipboard()->setText(u"p q"_s);
    for (const QChar key : keys) {
        if (key == QLatin1Char('\b')) {
            QTest::keyClick(memo_, Qt::Key_Backspace);
        } else if (key == QChar(0x7f)) {
            QTest::keyClick(memo_, Qt::Key_Delete);
        } else if (key == QLatin1Char('<')) {
            QTest::keyClick(memo_, Qt::Key_Left);
        } else if (key == QLatin1Char('\n')) {
            QTest::keyClick(memo_, Qt::Key_Return);
        } else if (key == QLatin1Char('|')) {
            QTest::keySequence(memo_, QKeySequence::Paste);
        } else {
            typeText(memo_, QString(key));
        }
    }
    QList<QByteArray> seenTexts;
    QList<int> seenCarets;
    // The limit of 10 ends the loop even if undo kept changing the text for ever; the longest row
    // needs three.
    for (int i = 0; i < 10; ++i) {
        const String before = memo_->Text();
        QTest::keySequence(memo_, QKeySequence::Undo);
        // Stops when undo changes nothing or the initial text is back. The initial write is a step
        // too, so one more Ctrl+Z would take it away and record an empty text that no row expects.
        // The initial text itself is recorded if this undo brought it back.
        if (memo_->Text() == before || memo_->Text() == initial) {
            if (memo_->Text() != before) {
                seenTexts.append(memo_->Text());
                seenCarets.append(memo_->textCursor().position());
            }
            break;
        }
        seenTexts.append(memo_->Text());
        seenCarets.append(memo_->textCursor().position());
    }
    QCOMPARE(seenTexts, texts);
    QCOMPARE(seenCarets, carets);
    QCOMPARE(freshText(*memo_), memo_->Text());
}

void TestMemo::contextMenuUndoes()
{
    // Both spies start before the first write, since that write is what makes undo available.
    QSignalSpy undoable(memo_, &QPlainTextEdit::undoAvailable);
    QSignalSpy redoable(memo_, &QPlainTextEdit::redoAvailable);
    memo_->SetText("ab");
    memo_->setFocus();
    memo_->moveCursor(QTextCursor::End);
    typeText(memo_, u"c"_s);
    // Opens the memo's context menu, and tells whether its action of that
    // name is enabled, triggering it if asked.
    const auto menu = [&](const QString &name, bool trigger) {
        const QPoint at(5, 5);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, memo_->viewport()->mapToGlobal(at));
        // The event goes to the viewport as a right click would. The menu is then found as the
        // active popup, which works only if it opens without blocking.
        QApplication::sendEvent(memo_->viewport(), &event);
        QWidget *popup = QApplication::activePopupWidget();
        // Looks the action up by object name, not by its label, which changes with the language.
        QAction *action = popup != nullptr ? popup->findChild<QAction *>(name) : nullptr;
        const bool enabled = action != nullptr && action->isEnabled();
        if (enabled && trigger) {
            action->trigger();
        }
        // Closed after each call; a menu left open would still be the active popup and take the
        // keys and clicks that follow.
        if (popup != nullptr) {
            popup->close();
        }
        return enabled;
    };
    QVERIFY(!menu(u"edit-redo"_s, false));
    QVERIFY(menu(u"edit-undo"_s, true));
    QCOMPARE(memo_->Text(), String("ab"));
    QVERIFY(menu(u"edit-redo"_s, true));
    QCOMPARE(memo_->Text(), String("abc"));
    QVERIFY(!menu(u"edit-redo"_s, false));
    // Once only: the first write made undo available, and it stayed so, because undoing the typed
    // c leaves the write as a step to undo.
    QCOMPARE(undoable.count(), 1);
    QCOMPARE(undoable.first().first().toBool(), true);
    // Undo made redo available, and redo used it up again: true, then false.
    QCOMPARE(redoable.count(), 2);
    QCOMPARE(redoable.at(0).first().toBool(), true);
    QCOMPARE(redoable.at(1).first().toBool(), false);
}

void TestMemo::historyIsBounded()
{
    // Writes of a million characters each, more than the history may hold
    // together: the oldest steps go first, one by one; the newest stay, in
    // order.
    const qsizetype size = 1'000'000; // characters; lines keep Qt's layout short
    // Three writes more than the limit has room for at a million characters each, so some steps
    // must be dropped.
    const int writes = int(TMemo::historyLimit / size) + 3;
    const auto textOf = [&](int i) {
        // 99 letters and a line break are 100 characters in the document but 101 bytes in library
        // form. 10,000 such lines make a million characters and 1,010,000 bytes. The letter
        // changes with each write, so neighbouring texts differ.
        return (String(99, char('a' + i % 26)) + "\r\n").repeated(size / 100);
    };
    // How many writes back Ctrl+Z still goes from the text of write newest,
    // each step to the write before it; redone again, back to the newest.
    const auto reachable = [&](int newest) {
        int steps = 0;
        for (; steps <= newest; ++steps) {
            QTest::keySequence(memo_, QKeySequence::Undo);
            // An undo with an empty history leaves the text alone, so seeing the same write again
            // means the end. Any text other than this one or the write before it is an error,
            // returned as -1.
            if (memo_->Text() == textOf(newest - steps)) {
                break; // nothing left to undo
            }
            if (memo_->Text() != textOf(newest - 1 - steps)) {
                return -1;
            }
        }
        for (int i = 0; i < steps; ++i) {
            QTest::keySequence(memo_, QKeySequence::Redo);
        }
        // Also checks that redo led back exactly to the newest text, which leaves the memo as it
        // was for the next step of the test.
        return memo_->Text() == textOf(newest) ? steps : -1;
    };
    for (int i = 0; i < writes; ++i) {
        memo_->SetText(textOf(i));
    }
    memo_->setFocus();
    const int steps = reachable(writes - 1);
    // Each step holds the text it replaced and its own.
    QVERIFY2(steps >= int(TMemo::historyLimit / (2 * textOf(0).size())) - 1,
             qPrintable(QString::number(steps)));
    // Between this many writes there are writes - 1 steps; fewer must be reachable, or nothing was
    // dropped and the limit had no effect.
    QVERIFY(steps < writes - 1);
    // One more write drops the oldest step alone.
    memo_->SetText(textOf(writes));
    // As many steps as before: one came in and one went out. Had the limit cleared the whole
    // history, this count would fall.
    QCOMPARE(reachable(writes), steps);

    // A paste is one step, and the steps before it stay: it replaces the
    // selection, and Ctrl+Z takes it back, then the writes before it.
    QTextCursor caret = memo_->textCursor();
    // Positions 5 to 9 lie in the first line, where each character is one byte, so the same
    // offsets serve for the replace() on the library text below.
    caret.setPosition(5);
    caret.setPosition(9, QTextCursor::KeepAnchor);
    memo_->setTextCursor(caret);
    QSignalSpy spy(memo_, &TMemo::OnChange);
    QGuiApplication::clipboard()->setText(u"pasted"_s);
    QTest::keySequence(memo_, QKeySequence::Paste);
    QCOMPARE(spy.count(), 1);
    QVERIFY(memo_->Text() == String(textOf(writes)).replace(5, 4, "pasted"));
    QCOMPARE(freshText(*memo_), memo_->Text());
    QTest::keySequence(memo_, QKeySequence::Undo);
    QVERIFY(memo_->Text() == textOf(writes));
    QTest::keySequence(memo_, QKeySequence::Undo);
    QVERIFY(memo_->Text() == textOf(writes - 1));
    // One for the paste and one for each of the two undos.
    QCOMPARE(spy.count(), 3);
    QCOMPARE(freshText(*memo_), memo_->Text());
}

void TestMemo::writeDropsNuls()
{
    // The length 6 takes in the NUL after the line break as well; without it the bytes would end
    // at the first NUL.
    memo_->SetText(QByteArray("a\0b\r\n\0", 6));
    QCOMPARE(memo_->Text(), String("ab\r\n"));
    QCOMPARE(memo_->document()->toRawText(), u"ab\u2029"_s);
}

void TestMemo::randomEditsKeepTextCurrent()
{
    // Edits of every shape through the document, as Qt's own editing makes
    // them; after each the memo's text must equal a fresh read, and the
    // change be reported exactly when the text changed.
    const QString pieces[] = {u"a"_s,
                              u" "_s,
                              u"Жж"_s,
                              u"\r\n"_s,
                              u"\n"_s,
                              u"\r"_s,
                              u"\u2028"_s,
                              u"\u2029"_s,
                              nbsp(),
                              u"\U0001F600"_s,
                              u"xyz"_s,
                              u"\t"_s,
                              QString(QChar(0xd83d)),
                              QString(QChar(0xde00))};
    // With the seed fixed, a failing step comes up again at the same number on the next run.
    QRandomGenerator random(3);
    QSignalSpy spy(memo_, &TMemo::OnChange);
    QTextDocument *doc = memo_->document();
    for (int step = 0; step < 3000; ++step) {
        const String before = memo_->Text();
        // Leaves out the closing paragraph separator, which cannot be edited, so length is the
        // last position a caret may take.
        const int length = doc->characterCount() - 1;
        const int action = random.bounded(11);
        QTextCursor cursor(doc);
        auto place = [&](int position) {
            cursor.setPosition(position);
            // Never between the halves of a pair.
            if (position > 0 && doc->characterAt(position).isLowSurrogate()) {
                cursor.setPosition(position - 1);
            }
        };
        place(random.bounded(length + 1));
        // Of the 11 equally likely actions four insert and two remove, so the text tends to grow.
        // Undo, redo, Backspace, a change of format and Enter have one each.
        if (action < 4) {
            QString text;
            // One to three pieces in a single insertion, so a lone CR may meet an LF and half a
            // pair its other half.
            for (int i = random.bounded(1, 4); i > 0; --i) {
                text += pieces[random.bounded(int(std::size(pieces)))];
            }
            cursor.insertText(text);
        } else if (action < 6) {
            // Near the end there may be fewer characters than asked for, or none. Then nothing is
            // removed, and no change may be reported.
            cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor,
                                random.bounded(1, 4));
            cursor.removeSelectedText();
        } else if (action == 6) {
            memo_->undo();
        } else if (action == 7) {
            memo_->redo();
        } else if (action == 8) {
            // Key events act at the memo's own caret, so the local cursor has to be handed over
            // first.
            memo_->setTextCursor(cursor);
            QTest::keyClick(memo_, Qt::Key_Backspace);
        } else if (action == 9) {
            cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor,
                                random.bounded(1, 6));
            QTextCharFormat format;
            format.setFontItalic(random.bounded(2) != 0);
            cursor.mergeCharFormat(format);
        } else {
            memo_->setTextCursor(cursor);
            QTest::keyClick(memo_, Qt::Key_Return,
                            random.bounded(2) ? Qt::ShiftModifier : Qt::NoModifier);
        }
        QCOMPARE(memo_->Text(), freshText(*memo_));
        if (memo_->Text() == before) {
            // Reached by a change of format, an undo with an empty history or a Backspace at the
            // start, for example. OnChange must stay silent.
            QCOMPARE(spy.count(), 0);
        } else {
            QCOMPARE(spy.count(), 1);
        }
        spy.clear();
        if (step % 500 == 499) {
            // Now and then a whole new text from the program.
            memo_->SetText(toLibraryText(u"new \u2029text"_s));
            // The write above reports a change of its own, which must not be counted with the next
            // step.
            spy.clear();
        }
    }
}

void TestMemo::severalMegabytes()
{
    // About 6 MB of mixed words and line breaks.
    QByteArray text;
    // The last word is a no-break space. Its bytes are C2 A0, so it is not among the blanks
    // counted below, and if it were turned into a plain blank the count would be too high.
    const QByteArray words[] = {"alpha", "Жук", "beta", "мир", "\xc2\xa0"};
    QRandomGenerator random(4);
    int blanks = 0;
    int breaks = 0;
    while (text.size() < qsizetype(6) * 1024 * 1024) {
        text += words[random.bounded(int(std::size(words)))];
        if (random.bounded(12) == 0) {
            text += "\r\n";
            ++breaks;
        } else {
            text += ' ';
            ++blanks;
        }
    }
    QSignalSpy spy(memo_, &TMemo::OnChange);
    memo_->SetText(text);
    // One report for the whole write, however many lines it has.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(memo_->Text(), text);
    QCOMPARE(memo_->Text().count(' '), blanks);
    QCOMPARE(memo_->Text().count("\r\n"), breaks);

    // Typing in the middle, then deleting it again.
    QTextCursor cursor(memo_->document());
    // No word contains a surrogate pair, so the middle position cannot fall inside a character.
    cursor.setPosition(memo_->document()->characterCount() / 2);
    memo_->setTextCursor(cursor);
    QTest::keyClicks(memo_, u"x y"_s);
    QTest::keyClick(memo_, Qt::Key_Return);
    // One for the write, three for the typed characters and one for Enter.
    QCOMPARE(spy.count(), 5);
    QCOMPARE(memo_->Text().count(' '), blanks + 1);
    QCOMPARE(memo_->Text().count("\r\n"), breaks + 1);
    QCOMPARE(memo_->Text(), freshText(*memo_));
    // Four keys, one for each character typed and one for the line break, must restore the text
    // byte for byte.
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(memo_, Qt::Key_Backspace);
    }
    QCOMPARE(memo_->Text(), text);
    // The 5 from before and one for each Backspace.
    QCOMPARE(spy.count(), 9);
}

QTEST_MAIN(TestMemo)
#include "tst_memo.moc"
