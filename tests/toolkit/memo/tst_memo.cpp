// The memo of the toolkit: its text in library form, what enters it (keys,
// mouse, input methods, assistive technology), when it reports a change, and
// what it tells assistive technology. Only through the memo's public members,
// so that the same tests judge any engine behind them.
#include "support/HostileText.h"
#include "support/MergingKeys.h"
#include "support/MergingRows.h"
#include "support/Sanitizers.h"
#include "support/TypeText.h"
#include "text/LibraryFormReference.h"
#include "toolkit/memo/MemoWrap.h"
#include "toolkit/memo/TMemo.h"
#include "toolkit/memo/TMemoAccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFont>
#include <QInputMethodEvent>
#include <QMap>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The memo's cached text must always be what a fresh read of the text it
// shows gives.
String freshText(const TMemo &memo)
{
    return toLibraryText(memo.TextBetween(0, memo.Length()));
}

QString nbsp()
{
    return QString(QChar::Nbsp);
}

// A mouse event at a point of the memo, the left button held from a press
// to its release.
void sendMouse(TMemo *memo, QEvent::Type type, const QPoint &point)
{
    QWidget *target = MemoInputWidget(memo);
    const QPoint at = MemoInputPoint(memo, point);
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons =
        type == QEvent::MouseButtonRelease ? Qt::MouseButtons() : Qt::LeftButton;
    QMouseEvent event(type, at, target->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// A point just inside the leading edge of the character at position, in a
// line that runs left to right.
QPoint leadingEdge(const TMemo *memo, qsizetype position)
{
    const QRect box = memo->CharacterRect(position);
    return {box.left() + 1, box.center().y()};
}

// What assistive technology heard of the memo, one line an event.
QStringList *heard = nullptr;
QObject *heardFrom = nullptr;

void hear(QAccessibleEvent *event)
{
    if (heard == nullptr || event->object() != heardFrom) {
        return;
    }
    switch (event->type()) {
    case QAccessible::TextInserted: {
        const auto *insert = static_cast<QAccessibleTextInsertEvent *>(event);
        heard->append(u"insert %1 %2"_s.arg(insert->changePosition()).arg(insert->textInserted()));
        break;
    }
    case QAccessible::TextRemoved: {
        const auto *remove = static_cast<QAccessibleTextRemoveEvent *>(event);
        heard->append(
            u"remove %1 %2"_s.arg(remove->changePosition()).arg(remove->textRemoved().size()));
        break;
    }
    case QAccessible::TextUpdated: {
        const auto *update = static_cast<QAccessibleTextUpdateEvent *>(event);
        heard->append(u"update %1 %2 %3"_s.arg(update->changePosition())
                          .arg(update->textRemoved().size())
                          .arg(update->textInserted()));
        break;
    }
    case QAccessible::TextCaretMoved:
        heard->append(
            u"caret %1"_s.arg(static_cast<QAccessibleTextCursorEvent *>(event)->cursorPosition()));
        break;
    case QAccessible::TextSelectionChanged: {
        const auto *selection = static_cast<QAccessibleTextSelectionEvent *>(event);
        heard->append(u"selection %1 %2 caret %3"_s.arg(selection->selectionStart())
                          .arg(selection->selectionEnd())
                          .arg(selection->cursorPosition()));
        break;
    }
    default:
        break;
    }
}

// Listens, as assistive technology would, while it lives: the offscreen
// platform has none to start, so the memo's events come straight here.
class Listener
{
public:
    explicit Listener(QObject *memo)
    {
        heard = &events_;
        heardFrom = memo;
        MemoAccessibility::SetEventHandler(hear);
    }
    ~Listener()
    {
        MemoAccessibility::SetEventHandler(nullptr);
        heard = nullptr;
        heardFrom = nullptr;
    }
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;

    // The events of a kind ("insert", "caret" ...), or of the text's changes.
    QStringList events(const QStringList &kinds) const
    {
        QStringList found;
        for (const QString &event : events_) {
            if (kinds.contains(event.section(QLatin1Char(' '), 0, 0))) {
                found.append(event);
            }
        }
        return found;
    }
    QStringList changes() const { return events({u"insert"_s, u"remove"_s, u"update"_s}); }
    void clear() { events_.clear(); }

private:
    QStringList events_;
};

QAccessibleTextInterface *textInterface(TMemo *memo)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(memo);
    return accessible != nullptr ? accessible->textInterface() : nullptr;
}

} // namespace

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

    void sameTextWriteDoesNothing_data();
    void sameTextWriteDoesNothing();
    void changingWrite();
    void writeIsOneUndoStep();
    void undoSteps_data();
    void undoSteps();
    void contextMenuUndoes();
    void historyIsBounded();
    void writeDropsNuls();

    void positions_data();
    void positions();
    void mouse_data();
    void mouse();
    void caretFollowsScroll_data();
    void caretFollowsScroll();
    void inputMethodQueries_data();
    void inputMethodQueries();
    void caretSteps_data();
    void caretSteps();
    void caretNeverSticks_data();
    void caretNeverSticks();
    void editingKeys_data();
    void editingKeys();
    void windowShortcuts_data();
    void windowShortcuts();
    void caretCrossesBlocksOfLines_data();
    void caretCrossesBlocksOfLines();
    void wheelScrolls();
    void dragPastTheBoxScrolls();
    void caretRunsWithTheWriting_data();
    void caretRunsWithTheWriting();
    void rightToLeftAlignsLeft_data();
    void rightToLeftAlignsLeft();

    void accessibleText();
    void accessibleUnits_data();
    void accessibleUnits();
    void accessibleLinesAreShown_data();
    void accessibleLinesAreShown();
    void accessibleAttributes_data();
    void accessibleAttributes();
    void accessibleSelection();
    void accessibleEdits_data();
    void accessibleEdits();
    void accessibleEvents_data();
    void accessibleEvents();
    void accessibleEventsReplay_data();
    void accessibleEventsReplay();
    void accessibleCaretEvents();
    void accessibleEventsBounded();

    void randomEditsKeepTextCurrent();
    void randomKeysKeepCaretInView_data();
    void randomKeysKeepCaretInView();
    void severalMegabytes();
    void hugeParagraphDrawn();
    void linesAreOneWrapOfTheParagraph_data();
    void linesAreOneWrapOfTheParagraph();
    void walkIsOneWrapOfTheParagraph_data();
    void walkIsOneWrapOfTheParagraph();
    void verticalKeysWalkEveryLine_data();
    void verticalKeysWalkEveryLine();

private:
    std::unique_ptr<QWidget> window_;
    TMemo *memo_ = nullptr;
    QWidget *other_ = nullptr;
};

void TestMemo::init()
{
    window_ = std::make_unique<QWidget>();
    memo_ = new TMemo(window_.get());
    memo_->setGeometry(8, 8, 185, 73);
    other_ = new QWidget(window_.get());
    other_->setFocusPolicy(Qt::StrongFocus);
    other_->setGeometry(8, 100, 20, 20);
    window_->resize(220, 140);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    memo_->setFocus();
}

void TestMemo::cleanup()
{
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
    QTest::newRow("CR CR LF LF") << u"\r\r\n\n"_s << QByteArray("\r\n\r\n\r\n");
    QTest::newRow("mixed") << u"1\r\n2\n3\r4\u20285\u20296"_s
                           << QByteArray("1\r\n2\r\n3\r\n4\r\n5\r\n6");
    QTest::newRow("frame marks") << u"a\ufdd0b\ufdd1"_s << QByteArray("a\r\nb\r\n");
    QTest::newRow("no-break space") << u"a\u00a0b c"_s
                                    << QByteArray("a\xc2\xa0"
                                                  "b c");
    QTest::newRow("NULs") << QString::fromUtf16(u"\0a\0b\0", 5) << QByteArray("ab");
    QTest::newRow("CR NUL LF") << QString::fromUtf16(u"a\r\0\0\nb\r\0", 7)
                               << QByteArray("a\r\nb\r\n");
    QTest::newRow("tab") << u"a\tb"_s << QByteArray("a\tb");
    QTest::newRow("cyrillic") << u"Привет мир"_s << u"Привет мир"_s.toUtf8();
    QTest::newRow("three bytes") << u"\u20ac\uffff"_s << QByteArray("\xe2\x82\xac\xef\xbf\xbf");
    QTest::newRow("pair") << u"x\U0001F600y"_s << QByteArray("x\xf0\x9f\x98\x80y");
    QTest::newRow("lone high") << QString(QChar(0xd800)) + u"a"_s
                               << QByteArray("\xef\xbf\xbd"
                                             "a");
    QTest::newRow("lone low") << u"a"_s + QChar(0xdc00) << QByteArray("a\xef\xbf\xbd");
    QTest::newRow("long ascii") << QString(37, u'x') + u"\u2029"_s + QString(9, u'y')
                                << QByteArray(37, 'x') + "\r\n" + QByteArray(9, 'y');
}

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
    QTest::addColumn<bool>("isLibraryForm");

    QTest::newRow("empty") << QByteArray() << QString() << true;
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << u"a\u2029b\u2029"_s << true;
    QTest::newRow("lone LF") << QByteArray("a\nb") << u"a\u2029b"_s << false;
    QTest::newRow("lone CR") << QByteArray("a\rb") << u"a\u2029b"_s << false;
    QTest::newRow("CR at end") << QByteArray("a\r") << u"a\u2029"_s << false;
    QTest::newRow("LF CR") << QByteArray("\n\r") << u"\u2029\u2029"_s << false;
    QTest::newRow("NUL") << QByteArray("a\0b", 3) << u"ab"_s << false;
    QTest::newRow("CR NUL LF") << QByteArray("a\r\0\nb", 5) << u"a\u2029b"_s << false;
    QTest::newRow("no-break space") << QByteArray("\xc2\xa0") << u"\u00a0"_s << true;
    QTest::newRow("byte order mark")
        << QByteArray("\xef\xbb\xbfx\r\n\xef\xbb\xbf") << u"\ufeffx\u2029\ufeff"_s << true;
    QTest::newRow("line separator") << QByteArray("a\xe2\x80\xa8"
                                                  "b")
                                    << u"a\u2028b"_s << false;
    QTest::newRow("paragraph separator") << QByteArray("a\xe2\x80\xa9"
                                                       "b")
                                         << u"a\u2029b"_s << false;
    QTest::newRow("frame mark") << QByteArray("\xef\xb7\x90") << u"\u2029"_s << false;
    QTest::newRow("truncated") << QByteArray("\xd0 x") << u"\ufffd x"_s << false;
    QTest::newRow("truncated at end") << QByteArray("x\xe2\x82") << u"x\ufffd\ufffd"_s << false;
    QTest::newRow("stray byte") << QByteArray("\xff") << u"\ufffd"_s << false;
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
    bool reported = !isLibraryForm;
    const QString result = fromLibraryText(library, &reported);
    if (QTest::currentDataTag() != QByteArray("encoded surrogate")) {
        QCOMPARE(result, document);
    }
    QCOMPARE(reported, isLibraryForm);
    QCOMPARE(toLibraryText(result) == library, isLibraryForm);
}

void TestMemo::randomUnitsRoundTrip()
{
    // Units that matter to the conversions, mixed with ordinary ones.
    const char16_t alphabet[] = {u'a',   u' ',   u'\r',  u'\n',  0,      0x00a0, 0x0416,
                                 0x2028, 0x2029, 0xfdd0, 0xfdd1, 0xd83d, 0xde00, 0xfeff,
                                 0x20ac, u'\t',  0x7f,   0x80,   0x7ff,  0x800,  0xffff};
    QRandomGenerator random(1);
    for (int round = 0; round < 2000; ++round) {
        QString raw;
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
        QVERIFY(QByteArrayView(library).isValidUtf8());
    }
}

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
        // NULs are as if never there: a CR, NULs and an LF are one line break.
        expected.remove(QChar(0))
            .replace(u"\r\n"_s, u"\u2029"_s)
            .replace(u'\r', QChar::ParagraphSeparator)
            .replace(u'\n', QChar::ParagraphSeparator)
            .replace(QChar(0xfdd0), QChar::ParagraphSeparator)
            .replace(QChar(0xfdd1), QChar::ParagraphSeparator);
        bool isLibraryForm = false;
        const QString result = fromLibraryText(bytes, &isLibraryForm);
        QCOMPARE(result, expected);
        QCOMPARE(isLibraryForm, toLibraryText(result) == bytes);
    }
}

void TestMemo::defaults()
{
    QVERIFY(memo_->isUndoRedoEnabled());
    QCOMPARE(memo_->Text(), String());
    QCOMPARE(memo_->Length(), 0);
    // Lines longer than the box wrap at its width, at a blank or, in a run
    // without one, anywhere; nothing is added to the text for it. No scroll
    // bar shows, however long the text.
    const String lines[] = {String("word ").repeated(30) + "end", String(300, 'w'),
                            String("line\r\n").repeated(40)};
    for (const String &text : lines) {
        memo_->SetText(text);
        QCOMPARE(memo_->Text(), text);
        const qsizetype last = text.endsWith('\n') ? memo_->Length() - 2 : memo_->Length() - 1;
        QVERIFY(memo_->CharacterRect(last).top() >= memo_->CharacterRect(0).bottom());
        for (const QScrollBar *bar : memo_->findChildren<QScrollBar *>()) {
            QVERIFY(!bar->isVisible());
        }
    }
}

void TestMemo::tabMovesFocus()
{
    QApplication::setActiveWindow(window_.get());
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    memo_->setFocus();
    QVERIFY(memo_->hasFocus());
    QSignalSpy changes(memo_, &TMemo::OnChange);
    QTest::keyClick(memo_, Qt::Key_Tab);
    QVERIFY(other_->hasFocus());
    QTest::keyClick(other_, Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(memo_->hasFocus());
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
    QTest::keyClick(other_, Qt::Key_Tab);
    QVERIFY(memo_->hasFocus());
    QCOMPARE(memo_->AnchorPosition(), memo_->CaretPosition());
}

void TestMemo::edits_data()
{
    QTest::addColumn<QByteArray>("initial");
    QTest::addColumn<int>("caret");  // -1: the end
    QTest::addColumn<int>("anchor"); // -1: no selection
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QByteArray>("expected");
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
    QTest::newRow("backspace a line break")
        << QByteArray("a\r\nb") << 2 << -1 << Edit::Backspace << QString() << QByteArray("ab") << 1;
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
    QTest::newRow("delete a right-to-left mark after a byte order mark")
        << QByteArray("\xef\xbb\xbf"
                      "a\xe2\x80\x8f\r\nb")
        << 2 << -1 << Edit::Delete << QString()
        << QByteArray("\xef\xbb\xbf"
                      "a\r\nb")
        << 1;
    QTest::newRow("delete the line break after a lone byte order mark")
        << QByteArray("\xef\xbb\xbf\r\nx") << 1 << -1 << Edit::Delete << QString()
        << QByteArray("\xef\xbb\xbfx") << 1;
    QTest::newRow("paste CR LF") << QByteArray("ab") << 1 << -1 << Edit::Paste << u"1\r\n2"_s
                                 << QByteArray("a1\r\n2b") << 1;
    QTest::newRow("paste LF") << QByteArray() << -1 << -1 << Edit::Paste << u"1\n\n2"_s
                              << QByteArray("1\r\n\r\n2") << 1;
    QTest::newRow("paste CR") << QByteArray() << -1 << -1 << Edit::Paste << u"1\r2\r"_s
                              << QByteArray("1\r\n2\r\n") << 1;
    QTest::newRow("paste mixed") << QByteArray("x") << -1 << -1 << Edit::Paste
                                 << u"\r\n1\n2\r3\u20284\u20295\r\r\n\n"_s
                                 << QByteArray("x\r\n1\r\n2\r\n3\r\n4\r\n5\r\n\r\n\r\n") << 1;
    QTest::newRow("paste no-break spaces")
        << QByteArray("a") << -1 << -1 << Edit::Paste << nbsp() + u" "_s + nbsp()
        << QByteArray("a\xc2\xa0 \xc2\xa0") << 1;
    QTest::newRow("paste NULs") << QByteArray("ab") << 1 << -1 << Edit::Paste
                                << QString::fromUtf16(u"\0x\0y\0", 5) << QByteArray("axyb") << 1;
    QTest::newRow("paste only NULs") << QByteArray("ab") << 1 << -1 << Edit::Paste
                                     << QString::fromUtf16(u"\0\0", 2) << QByteArray("ab") << 0;
    // NULs are as if never there, whichever way the text comes in: a CR, a
    // NUL and an LF are one line break.
    QTest::newRow("paste CR NUL LF")
        << QByteArray("ab") << 1 << -1 << Edit::Paste << QString::fromUtf16(u"1\r\0\n2", 5)
        << QByteArray("a1\r\n2b") << 1;
    QTest::newRow("write CR NUL LF")
        << QByteArray("ab") << 1 << -1 << Edit::Write << QString::fromUtf16(u"1\r\0\0\n2\r\0", 7)
        << QByteArray("1\r\n2\r\n") << 1;
    QTest::newRow("commit CR NUL LF")
        << QByteArray("ab") << 1 << -1 << Edit::Commit << QString::fromUtf16(u"1\r\0\n2", 5)
        << QByteArray("a1\r\n2b") << 1;
    QTest::newRow("paste over a selection")
        << QByteArray("a b c") << 1 << 4 << Edit::Paste << u"\n"_s << QByteArray("a\r\nc") << 1;
    QTest::newRow("cut") << QByteArray("a\r\nb c") << 1 << 4 << Edit::Cut << QString()
                         << QByteArray("ac") << 1;
    QTest::newRow("cut nothing") << QByteArray("ab") << 1 << -1 << Edit::Cut << QString()
                                 << QByteArray("ab") << 0;
    QTest::newRow("undo") << QByteArray("ab") << -1 << -1 << Edit::Undo << u"cd"_s
                          << QByteArray("ab") << 2;
    QTest::newRow("redo") << QByteArray("ab") << -1 << -1 << Edit::Redo << u"cd"_s
                          << QByteArray("abcd") << 3;
    QTest::newRow("select all and type")
        << QByteArray("a\r\nb") << 1 << -1 << Edit::SelectType << u"c"_s << QByteArray("c") << 1;
    // An input method's text being composed is not the memo's yet.
    QTest::newRow("pre-edit") << QByteArray("ab") << 1 << -1 << Edit::PreEdit << u"жж"_s
                              << QByteArray("ab") << 0;
    // Composing over a selection replaces it, as typing does.
    QTest::newRow("pre-edit over a selection")
        << QByteArray("abc") << 1 << 2 << Edit::PreEdit << u"x"_s << QByteArray("ac") << 1;
    QTest::newRow("commit") << QByteArray("ab") << 1 << -1 << Edit::Commit << u"ж ж"_s
                            << QByteArray("aж жb") << 1;
    // The selection goes as composing starts; the text comes with the commit.
    QTest::newRow("commit over a selection")
        << QByteArray("abc") << 1 << 2 << Edit::Commit << u"\U0001F600"_s
        << QByteArray("a\xf0\x9f\x98\x80"
                      "c")
        << 2;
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
    QSignalSpy spy(memo_, &TMemo::OnChange);
    editMemo(memo_, caret, anchor, edit, argument);
    QCOMPARE(memo_->Text(), expected);
    QCOMPARE(freshText(*memo_), expected);
    QCOMPARE(spy.count(), changes);
    for (const QList<QVariant> &arguments : spy) {
        QCOMPARE(arguments.at(0).value<QObject *>(), memo_);
    }
}

void TestMemo::drop()
{
    memo_->SetText("ab");
    QSignalSpy spy(memo_, &TMemo::OnChange);
    QMimeData data;
    data.setText(QString::fromUtf16(u"1\0\r\n2\r\0\n3", 9));
    const QPoint at = MemoInputPoint(memo_, memo_->CaretRect().center());
    QWidget *target = MemoInputWidget(memo_);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    QCOMPARE(spy.count(), 1);
    QVERIFY(memo_->Text().contains("1\r\n2\r\n3"));
    QCOMPARE(memo_->Text().size(), qsizetype(9));
    QCOMPARE(freshText(*memo_), memo_->Text());
}

void TestMemo::copyKeepsNoBreakSpaces()
{
    const String text = "a\xc2\xa0"
                        "b\r\nc";
    memo_->SetText(text);
    memo_->selectAll();
    QTest::keySequence(memo_, QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), u"a\u00a0b\nc"_s);
    memo_->SetSelection(memo_->Length(), memo_->Length());
    QTest::keySequence(memo_, QKeySequence::Paste);
    QCOMPARE(memo_->Text(), text + text);
}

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
    const qsizetype anchor = memo_->Length();
    const qsizetype caret = anchor - std::min<qsizetype>(3, current.size());
    memo_->SetSelection(anchor, caret);
    const qsizetype scroll = memo_->TopPosition();
    QVERIFY(scroll > 0);

    QSignalSpy spy(memo_, &TMemo::OnChange);
    QSignalSpy caretSpy(memo_, &TMemo::cursorPositionChanged);
    QSignalSpy selectionSpy(memo_, &TMemo::selectionChanged);
    memo_->SetText(lines + written);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(caretSpy.count(), 0);
    QCOMPARE(selectionSpy.count(), 0);
    QCOMPARE(memo_->CaretPosition(), caret);
    QCOMPARE(memo_->AnchorPosition(), anchor);
    QCOMPARE(memo_->TopPosition(), scroll);
    // No step either: one undo takes back the write before.
    memo_->undo();
    QCOMPARE(memo_->Text(), String());
}

void TestMemo::changingWrite()
{
    memo_->SetText("old text");
    QList<String> seen;
    connect(memo_, &TMemo::OnChange, this, [&] { seen.append(memo_->Text()); });
    memo_->SetText("new\r\ntext");
    // Reported once, inside the write, with the new text already readable.
    QCOMPARE(seen, QList<String>{"new\r\ntext"});
    QCOMPARE(memo_->TextBetween(0, memo_->Length()), u"new\ntext"_s);
    QCOMPARE(memo_->CaretPosition(), 0);
    memo_->SetText("a\nb\rc");
    QCOMPARE(memo_->Text(), String("a\r\nb\r\nc"));
    QCOMPARE(seen.size(), 2);
    memo_->SetText(String());
    QCOMPARE(memo_->Text(), String());
    QCOMPARE(seen.size(), 3);
    QCOMPARE(seen.last(), String());
}

void TestMemo::writeIsOneUndoStep()
{
    memo_->SetSelection(memo_->Length(), memo_->Length());
    QTest::keyClicks(memo_, u"a b"_s);
    QTest::keyClick(memo_, Qt::Key_Return);
    QTest::keyClicks(memo_, u"c"_s);
    QSignalSpy spy(memo_, &TMemo::OnChange);
    memo_->SetText("abc");
    QCOMPARE(spy.count(), 1);
    memo_->setFocus();
    QTest::keySequence(memo_, QKeySequence::Undo);
    QCOMPARE(memo_->Text(), String("a b\r\nc"));
    QCOMPARE(spy.count(), 2);
    QTest::keySequence(memo_, QKeySequence::Redo);
    QCOMPARE(memo_->Text(), String("abc"));
    QCOMPARE(spy.count(), 3);
    QCOMPARE(freshText(*memo_), memo_->Text());
    // Done again, the write leaves the caret where it did the first time.
    QCOMPARE(memo_->CaretPosition(), 0);
    QCOMPARE(memo_->AnchorPosition(), 0);
}

void TestMemo::undoSteps_data()
{
    AddMergingRows();
}

void TestMemo::undoSteps()
{
    QFETCH(QByteArray, initial);
    QFETCH(int, caret);
    QFETCH(QString, keys);
    QFETCH(QList<QByteArray>, texts);
    QFETCH(QList<int>, carets);

    memo_->SetText(initial);
    memo_->SetSelection(caret, caret);
    memo_->setFocus();
    pressMergingKeys(memo_, keys, [this] { memo_->SetText("w"); });
    QList<QByteArray> seenTexts;
    QList<int> seenCarets;
    for (int i = 0; i < 10; ++i) {
        const String before = memo_->Text();
        QTest::keySequence(memo_, QKeySequence::Undo);
        if (memo_->Text() == before || memo_->Text() == initial) {
            if (memo_->Text() != before) {
                seenTexts.append(memo_->Text());
                seenCarets.append(memo_->CaretPosition());
            }
            break;
        }
        seenTexts.append(memo_->Text());
        seenCarets.append(memo_->CaretPosition());
    }
    QCOMPARE(seenTexts, texts);
    QCOMPARE(seenCarets, carets);
    QCOMPARE(freshText(*memo_), memo_->Text());
}

void TestMemo::contextMenuUndoes()
{
    QSignalSpy undoable(memo_, &TMemo::undoAvailable);
    QSignalSpy redoable(memo_, &TMemo::redoAvailable);
    memo_->SetText("ab");
    memo_->setFocus();
    memo_->SetSelection(memo_->Length(), memo_->Length());
    typeText(memo_, u"c"_s);
    // Opens the memo's context menu, and tells whether its action of that
    // name is enabled, triggering it if asked.
    const auto menu = [&](const QString &name, bool trigger) {
        QWidget *target = MemoInputWidget(memo_);
        const QPoint at = MemoInputPoint(memo_, QPoint(8, 8));
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
        QApplication::sendEvent(target, &event);
        QWidget *popup = QApplication::activePopupWidget();
        QAction *action = popup != nullptr ? popup->findChild<QAction *>(name) : nullptr;
        const bool enabled = action != nullptr && action->isEnabled();
        if (enabled && trigger) {
            action->trigger();
        }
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
    QCOMPARE(undoable.count(), 1);
    QCOMPARE(undoable.first().first().toBool(), true);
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
    const int writes = int(TMemo::historyLimit / size) + 3;
    const auto textOf = [&](int i) {
        return (String(99, char('a' + i % 26)) + "\r\n").repeated(size / 100);
    };
    // How many writes back Ctrl+Z still goes from the text of write newest,
    // each step to the write before it; redone again, back to the newest.
    const auto reachable = [&](int newest) {
        int steps = 0;
        for (; steps <= newest; ++steps) {
            QTest::keySequence(memo_, QKeySequence::Undo);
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
    QVERIFY(steps < writes - 1);
    // One more write drops the oldest step alone.
    memo_->SetText(textOf(writes));
    QCOMPARE(reachable(writes), steps);

    // A paste is one step, and the steps before it stay: it replaces the
    // selection, and Ctrl+Z takes it back, then the writes before it.
    memo_->SetSelection(5, 9);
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
    QCOMPARE(spy.count(), 3);
    QCOMPARE(freshText(*memo_), memo_->Text());
}

void TestMemo::writeDropsNuls()
{
    memo_->SetText(QByteArray("a\0b\r\n\0", 6));
    QCOMPARE(memo_->Text(), String("ab\r\n"));
    QCOMPARE(memo_->TextBetween(0, memo_->Length()), u"ab\n"_s);
}

void TestMemo::positions_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("between");
    QTest::addColumn<int>("anchor"); // given to SetSelection
    QTest::addColumn<int>("caret");
    QTest::addColumn<int>("anchorAfter"); // read back
    QTest::addColumn<int>("caretAfter");

    QTest::newRow("empty") << QByteArray() << 0 << 0 << 0 << QString() << 0 << 0 << 0 << 0;
    QTest::newRow("a line break counts one")
        << QByteArray("a\r\nb") << 3 << 0 << 3 << u"a\nb"_s << 0 << 3 << 0 << 3;
    QTest::newRow("a line break alone, selected backwards")
        << QByteArray("a\r\nb") << 3 << 1 << 2 << u"\n"_s << 2 << 1 << 2 << 1;
    QTest::newRow("a pair counts two")
        << QByteArray("x\xf0\x9f\x98\x80y") << 4 << 1 << 3 << u"\U0001F600"_s << 1 << 3 << 1 << 3;
    QTest::newRow("the middle of a pair")
        << QByteArray("x\xf0\x9f\x98\x80y") << 4 << 0 << 2 << u"x"_s << 2 << 2 << 1 << 1;
    QTest::newRow("clamped") << QByteArray("ab") << 2 << -5 << 99 << u"ab"_s << -5 << 99 << 0 << 2;
    QTest::newRow("backwards range")
        << QByteArray("ab") << 2 << 2 << 1 << QString() << 2 << 2 << 2 << 2;
    QTest::newRow("Cyrillic and a no-break space") << QByteArray("\xd0\x96\xc2\xa0\xd0\xb6") << 3
                                                   << 0 << 3 << u"Ж\u00a0ж"_s << 3 << 0 << 3 << 0;
}

void TestMemo::positions()
{
    QFETCH(QByteArray, text);
    QFETCH(int, length);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, between);
    QFETCH(int, anchor);
    QFETCH(int, caret);
    QFETCH(int, anchorAfter);
    QFETCH(int, caretAfter);

    memo_->SetText(text);
    QCOMPARE(memo_->Length(), length);
    QCOMPARE(memo_->TextBetween(from, to), between);
    QSignalSpy spy(memo_, &TMemo::OnChange);
    memo_->SetSelection(anchor, caret);
    QCOMPARE(memo_->AnchorPosition(), anchorAfter);
    QCOMPARE(memo_->CaretPosition(), caretAfter);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(memo_->Text(), text);
}

void TestMemo::mouse_data()
{
    // The mouse goes to the leading edge of the character at from, and for a
    // drag on to the one at to.
    QTest::addColumn<QByteArray>("text");
    // click, drag, double-click, double-click drag (the second press held
    // on to to), triple-click, click below (the last line, under from)
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("caret");

    QTest::newRow("click") << QByteArray("one two three") << u"click"_s << 5 << 5 << 5 << 5;
    QTest::newRow("click on the second line")
        << QByteArray("one\r\ntwo") << u"click"_s << 5 << 5 << 5 << 5;
    QTest::newRow("click past a line's end")
        << QByteArray("one\r\ntwo") << u"click"_s << 3 << 3 << 3 << 3;
    QTest::newRow("drag") << QByteArray("one two three") << u"drag"_s << 4 << 9 << 4 << 9;
    QTest::newRow("drag backwards") << QByteArray("one two three") << u"drag"_s << 9 << 4 << 9 << 4;
    QTest::newRow("drag across lines")
        << QByteArray("one\r\ntwo three") << u"drag"_s << 1 << 8 << 1 << 8;
    QTest::newRow("double-click a word")
        << QByteArray("one two three") << u"double-click"_s << 5 << 5 << 4 << 7;
    QTest::newRow("double-click a Cyrillic word")
        << QByteArray("\xd0\xbe\xd0\xb4\xd0\xb8\xd0\xbd \xd0\xb4\xd0\xb2\xd0\xb0")
        << u"double-click"_s << 6 << 6 << 5 << 8;
    // On from the word, word by word, to the nearer edge of the word under
    // the pointer; back from it, the word kept.
    const QByteArray words("one two three four");
    QTest::newRow("double-click and drag on by words")
        << words << u"double-click drag"_s << 5 << 17 << 4 << 18;
    QTest::newRow("double-click and drag back by words")
        << words << u"double-click drag"_s << 9 << 1 << 13 << 0;
    QTest::newRow("triple-click takes the paragraph with its line break")
        << QByteArray("one\r\ntwo") << u"triple-click"_s << 1 << 1 << 0 << 4;
    QTest::newRow("triple-click the last paragraph")
        << QByteArray("one\r\ntwo") << u"triple-click"_s << 5 << 5 << 4 << 7;
    QTest::newRow("click below the last line")
        << QByteArray("one two\r\nthree") << u"click below"_s << 2 << 2 << 13 << 13;
}

void TestMemo::mouse()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, gesture);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, anchor);
    QFETCH(int, caret);

    memo_->SetText(text);
    QSignalSpy spy(memo_, &TMemo::OnChange);
    QPoint start = leadingEdge(memo_, from);
    const QPoint end = leadingEdge(memo_, to);
    // The point maps back to the place it was taken from.
    QCOMPARE(memo_->PositionAt(start), from);
    QCOMPARE(memo_->PositionAt(end), to);
    if (gesture == u"click below"_s) {
        start.setY(memo_->height() - 6);
    }
    const auto drag = [&] {
        sendMouse(memo_, QEvent::MouseMove, (start + end) / 2);
        sendMouse(memo_, QEvent::MouseMove, end);
    };
    sendMouse(memo_, QEvent::MouseButtonPress, start);
    if (gesture == u"drag"_s) {
        drag();
    }
    sendMouse(memo_, QEvent::MouseButtonRelease, gesture == u"drag"_s ? end : start);
    if (gesture.contains(u"double-click"_s) || gesture == u"triple-click"_s) {
        sendMouse(memo_, QEvent::MouseButtonDblClick, start);
        if (gesture == u"double-click drag"_s) {
            drag();
        }
        sendMouse(memo_, QEvent::MouseButtonRelease,
                  gesture == u"double-click drag"_s ? end : start);
    }
    if (gesture == u"triple-click"_s) {
        sendMouse(memo_, QEvent::MouseButtonPress, start);
        sendMouse(memo_, QEvent::MouseButtonRelease, start);
    }
    QCOMPARE(memo_->AnchorPosition(), anchor);
    QCOMPARE(memo_->CaretPosition(), caret);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(memo_->Text(), text);
}

void TestMemo::caretFollowsScroll_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("forward"); // key, pressed count times, then
    QTest::addColumn<int>("back");    // this one as often
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("count");

    QByteArray lines;
    for (int i = 1; i <= 30; ++i) {
        lines += "line " + QByteArray::number(i) + "\r\n";
    }
    QTest::newRow("lines") << lines << int(Qt::Key_Down) << int(Qt::Key_Up) << 0 << 12;
    QTest::newRow("one wrapped paragraph")
        << QByteArray("word ").repeated(150) << int(Qt::Key_Down) << int(Qt::Key_Up) << 0 << 12;
    QTest::newRow("to the end and back")
        << lines << int(Qt::Key_End) << int(Qt::Key_Home) << int(Qt::ControlModifier) << 1;
    // Long paragraphs are laid out a few KB at a time; the caret goes from
    // one piece to the next line by line.
    QTest::newRow("a paragraph of many KB")
        << QByteArray("word ").repeated(2000) << int(Qt::Key_Down) << int(Qt::Key_Up) << 0 << 150;
    QTest::newRow("many KB of accented letters without a blank")
        << QByteArray("e\xcc\x81").repeated(3000) << int(Qt::Key_Down) << int(Qt::Key_Up) << 0
        << 150;
    QTest::newRow("pages of a paragraph of many KB")
        << QByteArray("word ").repeated(2000) << int(Qt::Key_PageDown) << int(Qt::Key_PageUp) << 0
        << 60;
}

void TestMemo::caretFollowsScroll()
{
    QFETCH(QByteArray, text);
    QFETCH(int, forward);
    QFETCH(int, back);
    QFETCH(int, modifiers);
    QFETCH(int, count);

    memo_->SetText(text);
    QCOMPARE(memo_->TopPosition(), 0);
    const auto press = [&](int key) {
        for (int i = 0; i < count; ++i) {
            QTest::keyClick(memo_, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            QVERIFY2(memo_->rect().contains(memo_->CaretRect()),
                     qPrintable(u"caret at %1"_s.arg(memo_->CaretPosition())));
        }
    };
    press(forward);
    QVERIFY(memo_->TopPosition() > 0);
    QVERIFY(memo_->TopPosition() <= memo_->CaretPosition());
    press(back);
    QCOMPARE(memo_->CaretPosition(), 0);
    QCOMPARE(memo_->TopPosition(), 0);
    QCOMPARE(memo_->Text(), text);
}

void TestMemo::inputMethodQueries_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("caret");

    const QByteArray text("one\r\ntwo three");
    QTest::newRow("start") << text << 0 << 0;
    QTest::newRow("first line's end") << text << 3 << 3;
    QTest::newRow("second line") << text << 10 << 10;
    QTest::newRow("selected backwards") << text << 12 << 9;
    QTest::newRow("end") << text << 13 << 13;
    QTest::newRow("after a byte order mark") << QByteArray("\xef\xbb\xbfone two") << 5 << 2;
    QTest::newRow("a byte order mark selected") << QByteArray("\xef\xbb\xbfone two") << 0 << 3;
}

void TestMemo::inputMethodQueries()
{
    QFETCH(QByteArray, text);
    QFETCH(int, anchor);
    QFETCH(int, caret);

    memo_->SetText(text);
    memo_->SetSelection(anchor, caret);
    // The candidate window goes by the caret, on its line.
    const QRect cursor = memo_->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    const QRect caretRect = memo_->CaretRect();
    QVERIFY(memo_->rect().contains(cursor));
    QVERIFY(cursor.top() < caretRect.bottom() && cursor.bottom() > caretRect.top());
    // The text around the caret, and the caret and anchor in it, as the
    // memo holds them.
    const QString around = memo_->inputMethodQuery(Qt::ImSurroundingText).toString();
    const int at = memo_->inputMethodQuery(Qt::ImCursorPosition).toInt();
    const int anchorAt = memo_->inputMethodQuery(Qt::ImAnchorPosition).toInt();
    QVERIFY(!around.isEmpty());
    QVERIFY(at >= 0 && at <= around.size());
    QCOMPARE(memo_->TextBetween(caret - at, caret), around.left(at));
    QCOMPARE(memo_->TextBetween(caret, caret + around.size() - at), around.mid(at));
    QCOMPARE(anchorAt - at, anchor - caret);
    QCOMPARE(memo_->inputMethodQuery(Qt::ImCurrentSelection).toString(),
             memo_->TextBetween(std::min(anchor, caret), std::max(anchor, caret)));
}

void TestMemo::caretSteps_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("caret");

    const QByteArray accented("ae\xcc\x81"
                              "b"); // e and a combining acute accent
    const QByteArray pair("x\xf0\x9f\x98\x80y");
    QTest::newRow("Right over e and its accent")
        << accented << 1 << int(Qt::Key_Right) << 0 << 3 << 3;
    QTest::newRow("Left over e and its accent")
        << accented << 3 << int(Qt::Key_Left) << 0 << 1 << 1;
    QTest::newRow("Shift+Right selects e with its accent")
        << accented << 1 << int(Qt::Key_Right) << int(Qt::ShiftModifier) << 1 << 3;
    QTest::newRow("Right over a pair") << pair << 1 << int(Qt::Key_Right) << 0 << 3 << 3;
    QTest::newRow("Left over a pair") << pair << 3 << int(Qt::Key_Left) << 0 << 1 << 1;
    QTest::newRow("Right over a line break")
        << QByteArray("a\r\nb") << 1 << int(Qt::Key_Right) << 0 << 2 << 2;
    // A paragraph that starts with a byte order mark: every stop after it
    // is still one.
    const QByteArray marked("\xef\xbb\xbf"
                            "a\xe2\x80\x8f\r\nb"); // the mark, a, a right-to-left mark
    QTest::newRow("Right over a right-to-left mark after a byte order mark")
        << marked << 2 << int(Qt::Key_Right) << 0 << 3 << 3;
    QTest::newRow("Right over the line break after it")
        << marked << 3 << int(Qt::Key_Right) << 0 << 4 << 4;
    QTest::newRow("Left over the right-to-left mark")
        << marked << 3 << int(Qt::Key_Left) << 0 << 2 << 2;
    QTest::newRow("Shift+Right selects the right-to-left mark")
        << marked << 2 << int(Qt::Key_Right) << int(Qt::ShiftModifier) << 2 << 3;
    QTest::newRow("Right over a byte order mark alone on its line")
        << QByteArray("\xef\xbb\xbf\r\nx") << 0 << int(Qt::Key_Right) << 0 << 1 << 1;
    QTest::newRow("Ctrl+Right over a byte order mark alone on its line")
        << QByteArray("\xef\xbb\xbf\r\nx") << 0 << int(Qt::Key_Right) << int(Qt::ControlModifier)
        << 1 << 1;
}

void TestMemo::caretSteps()
{
    QFETCH(QByteArray, text);
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, anchor);
    QFETCH(int, caret);

    memo_->SetText(text);
    memo_->SetSelection(start, start);
    QTest::keyClick(memo_, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(memo_->AnchorPosition(), anchor);
    QCOMPARE(memo_->CaretPosition(), caret);
    QCOMPARE(memo_->Text(), text);
}

void TestMemo::caretNeverSticks_data()
{
    QTest::addColumn<QString>("text");
    for (const HostilePiece &piece : hostilePieces()) {
        QTest::newRow(qPrintable(piece.name)) << hostileText(piece.text, u"\r\n"_s);
    }
}

void TestMemo::caretNeverSticks()
{
    // At every place, whatever stands there: Right and Left move, the two in
    // opposite ways (at an end, the one that leads inwards); Delete takes
    // what follows the caret and Backspace what precedes it, nothing else.
    QFETCH(QString, text);
    const String bytes = toLibraryText(text);
    memo_->SetText(bytes);
    const QString shown = memo_->TextBetween(0, memo_->Length());
    const qsizetype length = memo_->Length();
    const auto press = [&](qsizetype at, Qt::Key key) {
        memo_->SetText(bytes);
        memo_->SetSelection(at, at);
        QTest::keyClick(memo_, key);
    };
    for (qsizetype at = 0; at <= length; ++at) {
        memo_->SetText(bytes);
        memo_->SetSelection(at, at);
        const qsizetype from = memo_->CaretPosition(); // off a pair's middle
        const QByteArray where = "at " + QByteArray::number(from);
        press(from, Qt::Key_Right);
        const qsizetype right = memo_->CaretPosition();
        press(from, Qt::Key_Left);
        const qsizetype left = memo_->CaretPosition();
        QCOMPARE(memo_->Text(), bytes);
        if (from > 0 && from < length) {
            QVERIFY2(right != from && left != from, (where + " right " + QByteArray::number(right) +
                                                     " left " + QByteArray::number(left))
                                                        .constData());
            QVERIFY2((right > from) != (left > from), where.constData());
        } else {
            QVERIFY2(right != from || left != from, where.constData());
        }

        press(from, Qt::Key_Delete);
        const qsizetype deleted = length - memo_->Length();
        QVERIFY2(from == length ? deleted == 0 : deleted > 0, where.constData());
        QCOMPARE(memo_->TextBetween(0, memo_->Length()),
                 shown.left(from) + shown.mid(from + deleted));
        QCOMPARE(memo_->CaretPosition(), from);

        press(from, Qt::Key_Backspace);
        const qsizetype erased = length - memo_->Length();
        QVERIFY2(from == 0 ? erased == 0 : erased > 0, where.constData());
        QCOMPARE(memo_->TextBetween(0, memo_->Length()),
                 shown.left(from - erased) + shown.mid(from));
        QCOMPARE(memo_->CaretPosition(), from - erased);
    }
}

// Keys given as QKeySequence strings, pressed one after another from a caret
// (positions): the text after, the caret, and what is selected.
void TestMemo::editingKeys_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<int>("caretAfter");
    QTest::addColumn<QString>("selected");

    const auto row = [](const char *name, const QByteArray &text, int caret, const char *keys,
                        const QByteArray &after, int caretAfter, const QString &selected = {}) {
        QTest::newRow(name) << text << caret << QString::fromLatin1(keys).split(u' ') << after
                            << caretAfter << selected;
    };
    row("Ctrl+Backspace erases a word", "ab cd", 5, "Ctrl+Backspace", "ab ", 3);
    row("Ctrl+Shift+Backspace too", "ab cd", 5, "Ctrl+Shift+Backspace", "ab ", 3);
    row("Ctrl+Delete erases a word and its blank", "ab cd", 0, "Ctrl+Del", "cd", 0);
    row("Ctrl+Backspace over a selection erases it alone", "ab cd", 5, "Shift+Left Ctrl+Backspace",
        "ab c", 4);
    row("Ctrl+Delete over a selection erases it alone", "ab cd", 0, "Shift+Right Ctrl+Del", "b cd",
        0);
    row("Shift+Backspace erases a character", "ab", 2, "Shift+Backspace", "a", 1);
    row("Ctrl+Shift+Delete erases nothing", "ab", 0, "Ctrl+Shift+Del", "ab", 0);
    row("Shift+Enter breaks the line", "ab", 1, "Shift+Return", "a\r\nb", 2);
    row("Enter over a selection", "abc", 1, "Shift+Right Return", "a\r\nc", 2);
    row("Ctrl+Enter breaks no line", "ab", 1, "Ctrl+Return", "ab", 1);
    row("Home and Shift+End", "ab\r\ncd", 4, "Home Shift+End", "ab\r\ncd", 5, u"cd"_s);
    row("Ctrl+Home and Ctrl+Shift+End", "ab\r\ncd", 4, "Ctrl+Home Ctrl+Shift+End", "ab\r\ncd", 5,
        u"ab\ncd"_s);
    row("Down and Shift+Up", "ab\r\ncd", 1, "Down Shift+Up", "ab\r\ncd", 1, u"b\nc"_s);
    row("Ctrl+Right by words", "ab cd ef", 0, "Ctrl+Right Ctrl+Right", "ab cd ef", 6);
    row("Ctrl+Shift+Left selects a word", "ab cd", 5, "Ctrl+Shift+Left", "ab cd", 3, u"cd"_s);
    row("Right ends a selection at its end", "12345", 1, "Shift+Right Shift+Right Right", "12345",
        3);
    row("Ctrl+Left from a selection goes by a word", "ab cd", 5, "Shift+Left Ctrl+Left", "ab cd",
        3);
}

void TestMemo::editingKeys()
{
    QFETCH(QByteArray, text);
    QFETCH(int, caret);
    QFETCH(QStringList, keys);
    memo_->SetText(text);
    memo_->SetSelection(caret, caret);
    for (const QString &key : keys) {
        QTest::keySequence(memo_, QKeySequence(key));
    }
    QTEST(QByteArray(memo_->Text()), "after");
    QTEST(int(memo_->CaretPosition()), "caretAfter");
    const qsizetype anchor = memo_->AnchorPosition();
    QTEST(memo_->TextBetween(std::min(anchor, memo_->CaretPosition()),
                             std::max(anchor, memo_->CaretPosition())),
          "selected");
}

// Which keys the memo keeps from the window's shortcuts: those it edits or
// moves with; the others reach the window.
void TestMemo::windowShortcuts_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("reachesWindow");

    for (const char *kept :
         {"Left", "Shift+Right", "Up", "Page Down", "Ctrl+End", "Backspace", "Alt+Backspace",
          "Ctrl+Del", "Return", "Ctrl+Return", "Ctrl+Z", "Shift+Insert", "x"}) {
        QTest::newRow(kept) << QString::fromLatin1(kept) << false;
    }
    for (const char *passed : {"Escape", "Ctrl+Tab", "F5", "Ctrl+Q"}) {
        QTest::newRow(passed) << QString::fromLatin1(passed) << true;
    }
}

void TestMemo::windowShortcuts()
{
    QFETCH(QString, key);
    QFETCH(bool, reachesWindow);
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    memo_->setFocus();
    QShortcut shortcut(QKeySequence(key), window_.get());
    QSignalSpy activated(&shortcut, &QShortcut::activated);
    QTest::keySequence(memo_, QKeySequence(key));
    QCOMPARE(activated.count(), reachesWindow ? 1 : 0);
}

void TestMemo::caretCrossesBlocksOfLines_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("step"); // positions a Right takes

    QTest::newRow("words") << QByteArray("word ").repeated(2000) << 1;
    QTest::newRow("accented letters without a blank")
        << QByteArray("e\xcc\x81").repeated(3000) << 2;
    QTest::newRow("pairs without a blank") << QByteArray("\xf0\x9f\x98\x80").repeated(2000) << 2;
    // Blocks start at line starts, after a blank: here a byte order mark.
    QTest::newRow("byte order marks after blanks")
        << QByteArray(" \xef\xbb\xbf").repeated(1500) << 1;
}

void TestMemo::caretCrossesBlocksOfLines()
{
    // Through a paragraph laid out in blocks of its lines, a few KB each,
    // Right and Left stop at every character and at nothing else, wherever
    // a block ends; the text stays as it is, and Backspace at each stop
    // takes one character.
    QFETCH(QByteArray, text);
    QFETCH(int, step);
    memo_->SetText(text);
    const qsizetype length = memo_->Length();
    for (qsizetype at = 0; at < length; at += step) {
        QCOMPARE(memo_->CaretPosition(), at);
        QTest::keyClick(memo_, Qt::Key_Right);
    }
    QCOMPARE(memo_->CaretPosition(), length);
    for (qsizetype at = length; at > 0; at -= step) {
        QCOMPARE(memo_->CaretPosition(), at);
        QTest::keyClick(memo_, Qt::Key_Left);
    }
    QCOMPARE(memo_->CaretPosition(), 0);
    QCOMPARE(memo_->Text(), text);
    QTest::keyClick(memo_, Qt::Key_End, Qt::ControlModifier);
    for (qsizetype at = length; at > length - 3000 && at > 0; at -= step) {
        QTest::keyClick(memo_, Qt::Key_Backspace);
        if (step == 2 && text.startsWith('e')) {
            // The accent goes first, then its letter.
            QCOMPARE(memo_->Length(), at - 1);
            QTest::keyClick(memo_, Qt::Key_Backspace);
        }
        QCOMPARE(memo_->Length(), at - step);
    }
}

void TestMemo::wheelScrolls()
{
    // No scroll bars, but the wheel scrolls the text, a line at a time and
    // no further than the last line at the bottom; the caret stays put.
    QByteArray lines;
    for (int i = 1; i <= 30; ++i) {
        lines += "line " + QByteArray::number(i) + "\r\n";
    }
    memo_->SetText(lines);
    QSignalSpy spy(memo_, &TMemo::OnChange);
    const auto turn = [&](int notches) {
        const QPointF at = memo_->rect().center();
        QWheelEvent wheel(at, memo_->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(memo_, &wheel);
    };
    turn(-1);
    const qsizetype top = memo_->TopPosition();
    QVERIFY(top > 0);
    QCOMPARE(memo_->TextBetween(top - 1, top), u"\n"_s);
    turn(-100);
    const QRect last = memo_->CharacterRect(memo_->Length());
    QVERIFY(memo_->contentsRect().contains(last));
    QVERIFY(last.bottom() + last.height() > memo_->contentsRect().bottom());
    turn(100);
    QCOMPARE(memo_->TopPosition(), 0);
    QCOMPARE(memo_->CaretPosition(), 0);
    // A key brings the caret back into view, even one that does nothing.
    turn(-3);
    QVERIFY(memo_->TopPosition() > 0);
    QTest::keyClick(memo_, Qt::Key_Backspace);
    QCOMPARE(memo_->TopPosition(), 0);
    QCOMPARE(spy.count(), 0);
}

void TestMemo::dragPastTheBoxScrolls()
{
    // A selection dragged below the box goes on a line at a time while the
    // button is held there, and stops when it is let go.
    QByteArray lines;
    for (int i = 1; i <= 40; ++i) {
        lines += "line " + QByteArray::number(i) + "\r\n";
    }
    memo_->SetText(lines);
    const QPoint start = leadingEdge(memo_, 1);
    const QPoint below(start.x(), memo_->height() + 5);
    QTest::mousePress(memo_, Qt::LeftButton, {}, start);
    QTest::mouseMove(memo_, below);
    QTRY_VERIFY(memo_->TopPosition() > lines.indexOf("line 9"));
    QTest::mouseRelease(memo_, Qt::LeftButton, {}, below);
    const qsizetype caret = memo_->CaretPosition();
    QVERIFY(memo_->rect().contains(memo_->CaretRect()));
    QTest::qWait(200);
    QCOMPARE(memo_->CaretPosition(), caret);
    QCOMPARE(memo_->AnchorPosition(), 1);
    QCOMPARE(memo_->Text(), String(lines));
}

void TestMemo::caretRunsWithTheWriting_data()
{
    // From one position to the next the caret moves on the screen the way
    // the writing runs there: to the right, or to the left.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("direction"); // 1: rightwards, -1: leftwards

    QTest::newRow("Latin word") << u"word"_s << 0 << 4 << 1;
    QTest::newRow("Hebrew word") << u"\u05e9\u05dc\u05d5\u05dd"_s << 0 << 4 << -1;
    QTest::newRow("Arabic word") << u"\u0645\u0631\u062d\u0628\u0627"_s << 0 << 5 << -1;
    QTest::newRow("Hebrew word after Latin") << u"ab \u05e9\u05dc\u05d5\u05dd"_s << 4 << 6 << -1;
    QTest::newRow("Latin after Hebrew") << u"\u05e9\u05dc\u05d5\u05dd abc"_s << 6 << 8 << 1;
}

void TestMemo::caretRunsWithTheWriting()
{
    QFETCH(QString, text);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, direction);

    memo_->SetText(text.toUtf8());
    int previous = 0;
    for (int position = from; position <= to; ++position) {
        memo_->SetSelection(position, position);
        const int x = memo_->CaretRect().center().x();
        QVERIFY(memo_->rect().contains(memo_->CaretRect()));
        if (position > from) {
            QVERIFY2(
                (x - previous) * direction > 0,
                qPrintable(u"position %1: x %2 after %3"_s.arg(position).arg(x).arg(previous)));
        }
        previous = x;
    }
}

void TestMemo::rightToLeftAlignsLeft_data()
{
    QTest::addColumn<QString>("text");
    const QString hebrew = u"\u05e9\u05dc\u05d5\u05dd"_s;
    QTest::newRow("Hebrew word") << hebrew;
    QTest::newRow("Arabic word") << u"\u0645\u0631\u062d\u0628\u0627"_s;
    QTest::newRow("Hebrew over several lines") << (hebrew + u' ').repeated(12);
    QTest::newRow("Latin then Hebrew paragraph") << u"abc\n"_s + hebrew;
}

void TestMemo::rightToLeftAlignsLeft()
{
    // The memo runs left to right: every line starts at its left edge, where
    // a Latin one does, a right-to-left one too; its characters still run
    // right to left (caretRunsWithTheWriting), and a click where the caret
    // stands puts it there.
    QFETCH(QString, text);
    memo_->SetText("x");
    const int left = memo_->CharacterRect(0).left();
    memo_->SetText(text.toUtf8());
    QMap<int, int> rowLeft; // the left of each row's leftmost character
    for (int position = 0; position < text.size(); ++position) {
        const QRect box = memo_->CharacterRect(position);
        const auto row = rowLeft.find(box.top());
        if (row == rowLeft.end()) {
            rowLeft.insert(box.top(), box.left());
        } else {
            *row = std::min(*row, box.left());
        }
    }
    for (auto row = rowLeft.cbegin(); row != rowLeft.cend(); ++row) {
        QVERIFY2(
            std::abs(row.value() - left) <= 1,
            qPrintable(
                u"row at %1 starts at %2, not %3"_s.arg(row.key()).arg(row.value()).arg(left)));
    }
    for (int position = 0; position <= text.size(); ++position) {
        memo_->SetSelection(position, position);
        const QRect caret = memo_->CaretRect();
        const qsizetype hit = memo_->PositionAt(caret.center());
        memo_->SetSelection(hit, hit);
        QVERIFY2(memo_->CaretRect() == caret,
                 qPrintable(u"position %1: hit %2"_s.arg(position).arg(hit)));
    }
}

void TestMemo::accessibleText()
{
    memo_->SetText("one two\r\nthree");
    memo_->SetSelection(9, 2);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(memo_);
    QVERIFY(accessible != nullptr);
    QCOMPARE(accessible->role(), QAccessible::EditableText);
    QVERIFY(accessible->state().multiLine);
    QVERIFY(accessible->state().editable);
    QVERIFY(accessible->editableTextInterface() != nullptr);
    QAccessibleTextInterface *text = accessible->textInterface();
    QVERIFY(text != nullptr);
    QCOMPARE(accessible->text(QAccessible::Value), u"one two\nthree"_s);
    QCOMPARE(text->characterCount(), 13);
    QCOMPARE(text->text(0, 13), u"one two\nthree"_s);
    QCOMPARE(text->text(4, 9), u"two\nt"_s);
    QCOMPARE(text->cursorPosition(), 2);
    QCOMPARE(text->selectionCount(), 1);
    int start = -1;
    int end = -1;
    text->selection(0, &start, &end);
    QCOMPARE(start, 2);
    QCOMPARE(end, 9);
    // Each character's box on the screen leads back to it, the line break's
    // too.
    for (const int offset : {0, 4, 7, 8, 12}) {
        const QRect box = text->characterRect(offset);
        QVERIFY(!box.isEmpty());
        QCOMPARE(text->offsetAtPoint(box.center()), offset);
    }
    QCOMPARE(text->offsetAtPoint(memo_->mapToGlobal(QPoint(-5, -5))), -1);
}

void TestMemo::accessibleUnits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("boundary");  // QAccessible::TextBoundaryType
    QTest::addColumn<QString>("which"); // before, at, after
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("unit");

    const QString text = u"one two. Three\nfour"_s; // the line break at 14
    const QString accented = u"ae\u0301b"_s;
    const int character = QAccessible::CharBoundary;
    const int word = QAccessible::WordBoundary;
    const int sentence = QAccessible::SentenceBoundary;
    const int line = QAccessible::LineBoundary;
    auto row = [](const char *name, const QString &text, int boundary, const char *which,
                  int offset, int start, int end, const QString &unit) {
        QTest::newRow(name) << text << boundary << QString::fromLatin1(which) << offset << start
                            << end << unit;
    };
    row("character", text, character, "at", 4, 4, 5, u"t"_s);
    row("character with its accent", accented, character, "at", 1, 1, 3, u"e\u0301"_s);
    row("character before", accented, character, "before", 3, 1, 3, u"e\u0301"_s);
    row("character after", accented, character, "after", 1, 3, 4, u"b"_s);
    row("character at the end", accented, character, "at", 4, 4, 4, QString());
    row("word", text, word, "at", 5, 4, 7, u"two"_s);
    // Words and runs of punctuation, never the blanks between them.
    row("word before", text, word, "before", 5, 0, 3, u"one"_s);
    row("word before the caret at its end", text, word, "before", 7, 4, 7, u"two"_s);
    row("word after", text, word, "after", 5, 7, 8, u"."_s);
    row("word at a blank is the one before it", text, word, "at", 3, 0, 3, u"one"_s);
    row("word after a blank", text, word, "after", 8, 9, 14, u"Three"_s);
    row("word before, over a line break", text, word, "before", 15, 9, 14, u"Three"_s);
    row("no word before the first", text, word, "before", 2, 0, 0, QString());
    row("no word after the last", text, word, "after", 16, 19, 19, QString());
    row("last word at the end", text, word, "at", 19, 15, 19, u"four"_s);
    row("Cyrillic word", u"один два"_s, word, "at", 6, 5, 8, u"два"_s);
    row("sentence", text, sentence, "at", 10, 9, 15, u"Three\n"_s);
    row("line", text, line, "at", 10, 0, 15, u"one two. Three\n"_s);
    row("line at its line break", text, line, "at", 14, 0, 15, u"one two. Three\n"_s);
    row("last line", text, line, "at", 16, 15, 19, u"four"_s);
    row("line before", text, line, "before", 16, 0, 15, u"one two. Three\n"_s);
    row("line after", text, line, "after", 3, 15, 19, u"four"_s);
    row("no line before the first", text, line, "before", 3, 0, 0, QString());
    row("no line after the last", text, line, "after", 16, 19, 19, QString());
    row("last line at the end", text, line, "at", 19, 15, 19, u"four"_s);
    row("paragraph", text, QAccessible::ParagraphBoundary, "at", 10, 0, 15, u"one two. Three\n"_s);
    row("the whole text", text, QAccessible::NoBoundary, "at", 3, 0, 19, text);
}

void TestMemo::accessibleUnits()
{
    QFETCH(QString, text);
    QFETCH(int, boundary);
    QFETCH(QString, which);
    QFETCH(int, offset);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QString, unit);

    memo_->SetText(text.toUtf8());
    QAccessibleTextInterface *accessible = textInterface(memo_);
    QVERIFY(accessible != nullptr);
    const auto type = QAccessible::TextBoundaryType(boundary);
    int gotStart = -1;
    int gotEnd = -1;
    const QString got =
        which == u"before"_s  ? accessible->textBeforeOffset(offset, type, &gotStart, &gotEnd)
        : which == u"after"_s ? accessible->textAfterOffset(offset, type, &gotStart, &gotEnd)
                              : accessible->textAtOffset(offset, type, &gotStart, &gotEnd);
    QCOMPARE(got, unit);
    QCOMPARE(gotStart, start);
    QCOMPARE(gotEnd, end);
}

void TestMemo::accessibleLinesAreShown_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("prose") << u"alpha beta gamma delta epsilon zeta eta theta iota kappa lambda "
                              u"mu nu xi omicron pi rho sigma\nnext"_s;
    QTest::newRow("a paragraph laid out in blocks of lines")
        << u"word "_s.repeated(1000) + u"\nend"_s;
    QTest::newRow("right to left")
        << u"\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd "_s.repeated(12);
    QTest::newRow("a paragraph that wraps anywhere") << QString(10'500, u'x');
}

void TestMemo::accessibleLinesAreShown()
{
    // A screen reader's line is the one on the screen: its characters share
    // a row, the next line's start another, and the lines, walked one after
    // another either way, make up the text.
    QFETCH(QString, text);
    memo_->SetText(text.toUtf8());
    QAccessibleTextInterface *accessible = textInterface(memo_);
    QVERIFY(accessible != nullptr);
    const int length = accessible->characterCount();
    int start = -1;
    int end = -1;
    QString line = accessible->textAtOffset(0, QAccessible::LineBoundary, &start, &end);
    QCOMPARE(start, 0);
    QString joined;
    int lines = 0;
    for (;;) {
        QVERIFY2(end > start, qPrintable(u"line %1 at %2"_s.arg(lines).arg(start)));
        joined += line;
        ++lines;
        memo_->SetSelection(start, start);
        const int top = memo_->CharacterRect(start).top();
        for (int offset = start; offset < end; ++offset) {
            int at = -1;
            int atEnd = -1;
            accessible->textAtOffset(offset, QAccessible::LineBoundary, &at, &atEnd);
            QCOMPARE(at, start);
            QCOMPARE(atEnd, end);
            QCOMPARE(memo_->CharacterRect(offset).top(), top);
        }
        if (end == length) {
            break;
        }
        QVERIFY(memo_->CharacterRect(end).top() > top);
        int next = -1;
        int nextEnd = -1;
        line = accessible->textAfterOffset(start, QAccessible::LineBoundary, &next, &nextEnd);
        QCOMPARE(next, end);
        int before = -1;
        int beforeEnd = -1;
        accessible->textBeforeOffset(next, QAccessible::LineBoundary, &before, &beforeEnd);
        QCOMPARE(before, start);
        QCOMPARE(beforeEnd, end);
        start = next;
        end = nextEnd;
    }
    QCOMPARE(joined, text);
    QVERIFY(lines > text.count(u'\n') + 1);
    QCOMPARE(accessible->textAfterOffset(start, QAccessible::LineBoundary, &start, &end),
             QString());
    QCOMPARE(start, length);
}

void TestMemo::accessibleAttributes_data()
{
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("weight");         // QFont::Weight
    QTest::addColumn<int>("style");          // QFont::Style
    QTest::addColumn<QString>("attributes"); // after the family, which is the memo's

    QTest::newRow("regular") << 10 << int(QFont::Normal) << int(QFont::StyleNormal)
                             << u"font-size:10pt;font-weight:normal;font-style:normal;"_s;
    QTest::newRow("bold italic") << 13 << int(QFont::Bold) << int(QFont::StyleItalic)
                                 << u"font-size:13pt;font-weight:bold;font-style:italic;"_s;
    QTest::newRow("light oblique") << 8 << int(QFont::Light) << int(QFont::StyleOblique)
                                   << u"font-size:8pt;font-weight:normal;font-style:oblique;"_s;
}

void TestMemo::accessibleAttributes()
{
    // One font for the whole text, told as Qt's own editors tell it.
    QFETCH(int, points);
    QFETCH(int, weight);
    QFETCH(int, style);
    QFETCH(QString, attributes);
    QFont font = memo_->font();
    font.setPointSize(points);
    font.setWeight(QFont::Weight(weight));
    font.setStyle(QFont::Style(style));
    memo_->setFont(font);
    memo_->SetText("one\r\ntwo");
    QAccessibleTextInterface *accessible = textInterface(memo_);
    QVERIFY(accessible != nullptr);
    const QString expected = u"font-family:\"%1\";"_s.arg(memo_->font().family()) + attributes;
    for (const int offset : {0, 3, 6, 7}) {
        int start = -1;
        int end = -1;
        QCOMPARE(accessible->attributes(offset, &start, &end), expected);
        QCOMPARE(start, 0);
        QCOMPARE(end, 7);
    }
}

void TestMemo::accessibleSelection()
{
    memo_->SetText("one two three");
    QAccessibleTextInterface *text = textInterface(memo_);
    QVERIFY(text != nullptr);
    QSignalSpy spy(memo_, &TMemo::OnChange);
    text->setSelection(0, 8, 4);
    QCOMPARE(memo_->AnchorPosition(), 8);
    QCOMPARE(memo_->CaretPosition(), 4);
    int start = -1;
    int end = -1;
    text->selection(0, &start, &end);
    QCOMPARE(start, 4);
    QCOMPARE(end, 8);
    text->setCursorPosition(6);
    QCOMPARE(memo_->AnchorPosition(), 6);
    QCOMPARE(memo_->CaretPosition(), 6);
    QCOMPARE(text->selectionCount(), 0);
    text->addSelection(0, 3);
    QCOMPARE(memo_->AnchorPosition(), 0);
    QCOMPARE(memo_->CaretPosition(), 3);
    QCOMPARE(text->selectionCount(), 1);
    text->removeSelection(0);
    QCOMPARE(memo_->AnchorPosition(), 3);
    QCOMPARE(memo_->CaretPosition(), 3);
    QCOMPARE(text->selectionCount(), 0);
    QCOMPARE(spy.count(), 0);

    // Scrolled to a stretch far down: it comes into view.
    memo_->SetText(String("line\r\n").repeated(40) + "last");
    text->scrollToSubstring(int(memo_->Length()) - 4, int(memo_->Length()));
    QVERIFY(memo_->TopPosition() > 0);
    QVERIFY(memo_->rect().contains(memo_->CharacterRect(memo_->Length() - 4)));
}

void TestMemo::accessibleEdits_data()
{
    QTest::addColumn<QByteArray>("initial");
    QTest::addColumn<QString>("edit"); // insert, delete, replace
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("changes");
    // After Ctrl+Z: the text before an edit, as for the user's; or, where
    // nothing changed, before the write of the initial text.
    QTest::addColumn<QByteArray>("undone");

    QTest::newRow("insert") << QByteArray("ab") << u"insert"_s << 1 << 1 << u"x"_s
                            << QByteArray("axb") << 1 << QByteArray("ab");
    QTest::newRow("insert a line break") << QByteArray("ab") << u"insert"_s << 1 << 1 << u"\n"_s
                                         << QByteArray("a\r\nb") << 1 << QByteArray("ab");
    QTest::newRow("insert CR LF and NULs") << QByteArray("ab") << u"insert"_s << 2 << 2
                                           << QString::fromUtf16(u"1\r\n\0"
                                                                 u"2",
                                                                 5)
                                           << QByteArray("ab1\r\n2") << 1 << QByteArray("ab");
    QTest::newRow("delete") << QByteArray("one two") << u"delete"_s << 3 << 7 << QString()
                            << QByteArray("one") << 1 << QByteArray("one two");
    QTest::newRow("delete a line break")
        << QByteArray("a\r\nb") << u"delete"_s << 1 << 2 << QString() << QByteArray("ab") << 1
        << QByteArray("a\r\nb");
    QTest::newRow("delete nothing") << QByteArray("ab") << u"delete"_s << 1 << 1 << QString()
                                    << QByteArray("ab") << 0 << QByteArray();
    QTest::newRow("replace") << QByteArray("one two") << u"replace"_s << 4 << 7 << u"три"_s
                             << QByteArray("one \xd1\x82\xd1\x80\xd0\xb8") << 1
                             << QByteArray("one two");
    QTest::newRow("replace with nothing")
        << QByteArray("one two") << u"replace"_s << 0 << 4 << QString() << QByteArray("two") << 1
        << QByteArray("one two");
}

void TestMemo::accessibleEdits()
{
    QFETCH(QByteArray, initial);
    QFETCH(QString, edit);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    QFETCH(int, changes);
    QFETCH(QByteArray, undone);

    memo_->SetText(initial);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(memo_);
    QVERIFY(accessible != nullptr);
    QAccessibleEditableTextInterface *editable = accessible->editableTextInterface();
    QVERIFY(editable != nullptr);
    QSignalSpy spy(memo_, &TMemo::OnChange);
    if (edit == u"insert"_s) {
        editable->insertText(start, text);
    } else if (edit == u"delete"_s) {
        editable->deleteText(start, end);
    } else {
        editable->replaceText(start, end, text);
    }
    QCOMPARE(memo_->Text(), expected);
    QCOMPARE(spy.count(), changes);
    QCOMPARE(freshText(*memo_), expected);
    // An edit as the user's: Ctrl+Z takes it back.
    QTest::keySequence(memo_, QKeySequence::Undo);
    QCOMPARE(memo_->Text(), undone);
}

void TestMemo::accessibleEvents_data()
{
    QTest::addColumn<QByteArray>("initial");
    QTest::addColumn<int>("caret");  // -1: the end
    QTest::addColumn<int>("anchor"); // -1: no selection
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QStringList>("changes"); // as heard, one an event

    QTest::newRow("typing") << QByteArray("ab") << 1 << -1 << Edit::Type << u"xy"_s
                            << QStringList{u"insert 1 x"_s, u"insert 2 y"_s};
    QTest::newRow("backspace") << QByteArray("ab") << 2 << -1 << Edit::Backspace << QString()
                               << QStringList{u"remove 1 1"_s};
    QTest::newRow("delete a selection") << QByteArray("abcd") << 3 << 1 << Edit::Delete << QString()
                                        << QStringList{u"remove 1 2"_s};
    QTest::newRow("type over a selection")
        << QByteArray("abcd") << 3 << 1 << Edit::Type << u"x"_s << QStringList{u"update 1 2 x"_s};
    QTest::newRow("enter") << QByteArray("ab") << 1 << -1 << Edit::Enter << QString()
                           << QStringList{u"insert 1 \n"_s};
    QTest::newRow("paste") << QByteArray("ab") << -1 << -1 << Edit::Paste << u"c\r\nd"_s
                           << QStringList{u"insert 2 c\nd"_s};
    QTest::newRow("undo") << QByteArray("ab") << -1 << -1 << Edit::Undo << u"cd"_s
                          << QStringList{u"insert 2 cd"_s, u"remove 2 2"_s};
    QTest::newRow("write") << QByteArray("ab") << -1 << -1 << Edit::Write << u"new\ntext"_s
                           << QStringList{u"update 0 2 new\ntext"_s};
    QTest::newRow("pre-edit") << QByteArray("ab") << 1 << -1 << Edit::PreEdit << u"ж"_s
                              << QStringList();
}

void TestMemo::accessibleEvents()
{
    QFETCH(QByteArray, initial);
    QFETCH(int, caret);
    QFETCH(int, anchor);
    QFETCH(Edit, edit);
    QFETCH(QString, argument);
    QFETCH(QStringList, changes);

    memo_->SetText(initial);
    Listener listener(memo_);
    editMemo(memo_, caret, anchor, edit, argument);
    QCOMPARE(listener.changes(), changes);
    // The last the caret was heard of is where it is.
    const QStringList carets = listener.events({u"caret"_s});
    if (!carets.isEmpty()) {
        QCOMPARE(carets.last(), u"caret %1"_s.arg(memo_->CaretPosition()));
    }
}

void TestMemo::accessibleEventsReplay_data()
{
    QTest::addColumn<QByteArray>("initial");
    QTest::addColumn<int>("caret");  // -1: the end
    QTest::addColumn<int>("anchor"); // -1: no selection
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QString>("argument");

    QTest::newRow("commit") << QByteArray("ab") << 1 << -1 << Edit::Commit << u"ж"_s;
    QTest::newRow("commit over a selection")
        << QByteArray("abcd") << 3 << 1 << Edit::Commit << u"\U0001F600"_s;
    QTest::newRow("cut") << QByteArray("a\r\nb c") << 1 << 4 << Edit::Cut << QString();
    QTest::newRow("redo") << QByteArray("ab") << 1 << -1 << Edit::Redo << u"x\ny"_s;
    QTest::newRow("select all and type")
        << QByteArray("one\r\ntwo") << -1 << -1 << Edit::SelectType << u"z"_s;
    QTest::newRow("shift enter") << QByteArray("ab") << 1 << -1 << Edit::ShiftEnter << QString();
    QTest::newRow("write a longer text")
        << QByteArray("ab") << -1 << -1 << Edit::Write << u"one\ntwo three"_s;
}

void TestMemo::accessibleEventsReplay()
{
    // What assistive technology heard, applied to the text it knew, gives
    // the memo's text.
    QFETCH(QByteArray, initial);
    QFETCH(int, caret);
    QFETCH(int, anchor);
    QFETCH(Edit, edit);
    QFETCH(QString, argument);

    memo_->SetText(initial);
    QString known = memo_->TextBetween(0, memo_->Length());
    Listener listener(memo_);
    editMemo(memo_, caret, anchor, edit, argument);
    const QStringList changes = listener.changes();
    QVERIFY(!changes.isEmpty());
    for (const QString &change : changes) {
        const QString kind = change.section(QLatin1Char(' '), 0, 0);
        const int position = change.section(QLatin1Char(' '), 1, 1).toInt();
        if (kind == u"insert"_s) {
            known.insert(position, change.section(QLatin1Char(' '), 2));
        } else if (kind == u"remove"_s) {
            known.remove(position, change.section(QLatin1Char(' '), 2, 2).toInt());
        } else {
            known.replace(position, change.section(QLatin1Char(' '), 2, 2).toInt(),
                          change.section(QLatin1Char(' '), 3));
        }
    }
    QCOMPARE(known, memo_->TextBetween(0, memo_->Length()));
}

void TestMemo::accessibleCaretEvents()
{
    memo_->SetText("abcd");
    memo_->SetSelection(0, 0);
    Listener listener(memo_);
    QTest::keyClick(memo_, Qt::Key_Right);
    QCOMPARE(listener.events({u"caret"_s}).value(0), u"caret 1"_s);
    listener.clear();
    QTest::keyClick(memo_, Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(listener.events({u"caret"_s}).value(0), u"caret 2"_s);
    QCOMPARE(listener.events({u"selection"_s}).value(0), u"selection 1 2 caret 2"_s);
    listener.clear();
    memo_->SetSelection(3, 0);
    QCOMPARE(listener.events({u"selection"_s}).value(0), u"selection 0 3 caret 0"_s);
    QVERIFY(listener.changes().isEmpty());
}

void TestMemo::accessibleEventsBounded()
{
    // A write of a million characters, and one taking it away: each told in
    // one event, with a few thousand characters at most.
    memo_->SetText("ab");
    Listener listener(memo_);
    memo_->SetText(String(1'000'000, 'a'));
    memo_->SetText("b");
    const QStringList changes = listener.changes();
    QCOMPARE(changes.size(), 2);
    QVERIFY(changes.at(0).startsWith(u"update 0 2 aaaa"_s));
    QVERIFY(changes.at(1).startsWith(u"update 0 "_s));
    QVERIFY(changes.at(1).endsWith(u" b"_s));
    for (const QString &change : changes) {
        QVERIFY(change.size() < 10'000);
    }
}

void TestMemo::randomEditsKeepTextCurrent()
{
    // Edits of every shape, at random places, through every way text enters
    // the memo; after each the memo's text must equal a fresh read, and the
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
    QRandomGenerator random(3);
    QSignalSpy spy(memo_, &TMemo::OnChange);
    for (int step = 0; step < 3000; ++step) {
        const String before = memo_->Text();
        const auto length = int(memo_->Length());
        const int action = random.bounded(11);
        // The memo moves a place between the halves of a pair off it.
        const int at = random.bounded(length + 1);
        if (action < 4) {
            QString text;
            for (int i = random.bounded(1, 4); i > 0; --i) {
                text += pieces[random.bounded(int(std::size(pieces)))];
            }
            // An input method's commit puts the text in as it stands.
            editMemo(memo_, at, -1, action < 2 ? Edit::Commit : Edit::Paste, text);
        } else if (action < 6) {
            editMemo(memo_, at + random.bounded(1, 4), at, Edit::Delete, QString());
        } else if (action == 6) {
            memo_->undo();
        } else if (action == 7) {
            memo_->redo();
        } else if (action == 8) {
            editMemo(memo_, at, -1, Edit::Backspace, QString());
        } else if (action == 9) {
            // Text composed, and given up: it was never the memo's.
            editMemo(memo_, at, -1, Edit::PreEdit, pieces[random.bounded(int(std::size(pieces)))]);
            QInputMethodEvent cancel;
            QApplication::sendEvent(memo_, &cancel);
        } else {
            editMemo(memo_, at, -1, random.bounded(2) ? Edit::ShiftEnter : Edit::Enter, QString());
        }
        QCOMPARE(memo_->Text(), freshText(*memo_));
        if (memo_->Text() == before) {
            QCOMPARE(spy.count(), 0);
        } else {
            QCOMPARE(spy.count(), 1);
        }
        spy.clear();
        if (step % 500 == 499) {
            // Now and then a whole new text from the program.
            memo_->SetText(toLibraryText(u"new \u2029text"_s));
            spy.clear();
        }
    }
}

void TestMemo::randomKeysKeepCaretInView_data()
{
    QTest::addColumn<QByteArray>("text");
    // Paragraphs laid out in pieces, marks, right-to-left text, many lines.
    QTest::newRow("words") << QByteArray("word ").repeated(1200);
    QTest::newRow("accented letters") << QByteArray("e\xcc\x81").repeated(1500);
    QTest::newRow("Hebrew and Latin, then a run")
        << QByteArray("\xd7\x90\xd7\x91 ab ").repeated(700) + "\r\n" + QByteArray(5000, 'x');
    QTest::newRow("lines") << QByteArray("line\r\n").repeated(300);
}

void TestMemo::randomKeysKeepCaretInView()
{
    // Keys, clicks and wheel turns at random, each followed by a paint:
    // after every key the caret is in view, below the top line, and the
    // positions stay whole.
    QFETCH(QByteArray, text);
    memo_->SetText(text);
    QRandomGenerator random(8);
    const Qt::Key moves[] = {Qt::Key_Right,  Qt::Key_Left,     Qt::Key_Up,   Qt::Key_Down,
                             Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Home, Qt::Key_End};
    for (int step = 0; step < 1500; ++step) {
        const int action = random.bounded(16);
        Qt::KeyboardModifiers modifiers;
        if (random.bounded(3) == 0) {
            modifiers |= Qt::ShiftModifier;
        }
        if (random.bounded(5) == 0) {
            modifiers |= Qt::ControlModifier;
        }
        if (action < 8) {
            QTest::keyClick(memo_, moves[action], modifiers);
        } else if (action == 8) {
            QTest::keyClick(memo_, Qt::Key_Backspace);
        } else if (action == 9) {
            QTest::keyClick(memo_, Qt::Key_Delete);
        } else if (action == 10) {
            typeText(memo_, random.bounded(2) ? u"q"_s : u" \u0301"_s);
        } else if (action == 11) {
            QTest::keyClick(memo_, Qt::Key_Return);
        } else if (action == 12) {
            memo_->undo();
        } else if (action == 13) {
            memo_->redo();
        } else if (action == 14) {
            const QPoint at(random.bounded(memo_->width()), random.bounded(memo_->height()));
            QTest::mouseClick(memo_, Qt::LeftButton, {}, at);
        } else {
            const QPointF at = memo_->rect().center();
            QWheelEvent wheel(at, memo_->mapToGlobal(at), QPoint(),
                              QPoint(0, random.bounded(2) ? 120 : -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(memo_, &wheel);
        }
        memo_->repaint();
        QCOMPARE(memo_->TextBetween(0, memo_->Length()).size(), memo_->Length());
        QVERIFY(memo_->CaretPosition() >= 0 && memo_->CaretPosition() <= memo_->Length());
        if (action < 12) {
            QVERIFY2(memo_->rect().contains(memo_->CaretRect()),
                     qPrintable(u"step %1, caret at %2"_s.arg(step).arg(memo_->CaretPosition())));
            QVERIFY(memo_->TopPosition() <= memo_->CaretPosition());
        }
    }
}

void TestMemo::severalMegabytes()
{
    // About 6 MB of mixed words and line breaks.
    QByteArray text;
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
    QCOMPARE(spy.count(), 1);
    QCOMPARE(memo_->Text(), text);
    QCOMPARE(memo_->Text().count(' '), blanks);
    QCOMPARE(memo_->Text().count("\r\n"), breaks);

    // Typing in the middle, then deleting it again.
    memo_->SetSelection(memo_->Length() / 2, memo_->Length() / 2);
    QTest::keyClicks(memo_, u"x y"_s);
    QTest::keyClick(memo_, Qt::Key_Return);
    QCOMPARE(spy.count(), 5);
    QCOMPARE(memo_->Text().count(' '), blanks + 1);
    QCOMPARE(memo_->Text().count("\r\n"), breaks + 1);
    QCOMPARE(memo_->Text(), freshText(*memo_));
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(memo_, Qt::Key_Backspace);
    }
    QCOMPARE(memo_->Text(), text);
    QCOMPARE(spy.count(), 9);
}

namespace {

// Pixels of the memo's text (darker than half grey) inside its frame.
int darkPixels(TMemo *memo)
{
    const QImage image = memo->grab().toImage();
    const QRect inside = memo->contentsRect().adjusted(1, 1, -1, -1);
    int dark = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
        }
    }
    return dark;
}

} // namespace

void TestMemo::hugeParagraphDrawn()
{
    // One paragraph of 70 M characters: more than Qt lays out (some 65 M
    // characters, or 2^25 px of height), which left the box empty. The text
    // shows at its start, at its end, and while typing there.
    // Empty, only the caret shows.
    const int empty = darkPixels(memo_);
    QVERIFY(empty < 40);
    memo_->SetText(String("abcd").repeated(17'500'000));
    QVERIFY(darkPixels(memo_) > empty + 100);
    QTest::keyClick(memo_, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(memo_->CaretPosition(), qsizetype(70'000'000));
    QVERIFY(memo_->rect().contains(memo_->CaretRect()));
    QVERIFY(darkPixels(memo_) > empty + 100);
    typeText(memo_, u"e"_s);
    QCOMPARE(memo_->Text().size(), qsizetype(70'000'001));
    QVERIFY(memo_->Text().endsWith("abcde"));
    QVERIFY(darkPixels(memo_) > empty + 100);
}

namespace {

// Text of many kinds, from seed: Latin words (with ligatures), Cyrillic,
// digits, combining marks, right-to-left runs, CJK, punctuation and runs
// without blanks wider than a line. sparse keeps all but one stretch of it
// to Latin, Cyrillic and digits, as long texts mostly are.
QString mixedText(quint32 seed, qsizetype length, bool sparse)
{
    QRandomGenerator random(seed);
    const auto below = [&random](int n) { return int(random.bounded(n)); };
    static const char latin[] = "abcdefghijklmnopqrstuvwxyzfiflAVTo";
    QString text;
    const qsizetype stretch = sparse ? length / 2 : -1;
    while (text.size() < length) {
        const bool mixed = !sparse || (text.size() >= stretch && text.size() < stretch + 300);
        const int n = 1 + below(8);
        switch (below(mixed ? 10 : 3)) {
        case 0:
            for (int i = 0; i < n; ++i) {
                text += QLatin1Char(latin[below(int(sizeof latin) - 1)]);
            }
            break;
        case 1:
            for (int i = 0; i < n; ++i) {
                text += QChar(char16_t(0x430 + below(32)));
            }
            break;
        case 2:
            text += QString::number(below(100'000));
            break;
        case 3:
            for (int i = 0; i < n; ++i) {
                text += QLatin1Char(latin[below(26)]);
                text += QChar(char16_t(0x300 + below(5)));
            }
            break;
        case 4:
        case 5:
            for (int i = 0; i < n; ++i) {
                text += QChar(char16_t(0x5d0 + below(27)));
            }
            break;
        case 6:
            for (int i = 0; i < n; ++i) {
                text += QChar(char16_t(0x4e00 + below(500)));
            }
            break;
        case 7:
            text += QString(40 + below(200), QLatin1Char(latin[below(26)]));
            break;
        case 8:
            text += u"x.y,z-w (q) \u00ab\u043a\u00bb"_s;
            break;
        default:
            text += u"\u0627\u0644\u0639\u0631\u0628\u064a\u0629"_s;
            break;
        }
        text += below(20) == 0 ? u"  "_s : u" "_s;
    }
    return text;
}

// Chinese and Japanese text without blanks: ideographs, kana (small ones
// among them), Hangul syllables, fullwidth forms and the punctuation that
// holds to its neighbours (closing marks, the prolonged sound mark, opening
// brackets), some of it again and again; with latin, Latin words and the
// wave dash among it.
// It ends with an ideograph, after which a line may break.
QString cjkText(quint32 seed, qsizetype length, bool latin)
{
    QRandomGenerator random(seed);
    static const char16_t marks[] =
        u"\u3001\u3002\u300c\u300d\u300e\u300f\uff08\uff09\uff01\uff1f\u30fc\u30fb"
        u"\u3041\u3083\u3063\u30a1\u30c3\u3005\uff3b\uff3d\uff0c\uff0e\uff1a\uff11"
        u"\uff41\uff21\u301c";
    // The wave dash last: a font may draw it by its run, so its lines go to
    // the windows; only among Latin words.
    const int markCount = int(std::size(marks)) - (latin ? 1 : 2);
    QString text;
    while (text.size() < length) {
        const quint32 kind = random.bounded(100);
        if (kind < 55) {
            text += QChar(char16_t(0x4e00 + random.bounded(3000)));
        } else if (kind < 68) {
            text += QChar(char16_t(0x3042 + random.bounded(0x4f)));
        } else if (kind < 78) {
            text += QChar(char16_t(0x30a2 + random.bounded(0x54)));
        } else if (kind < 90) {
            text += QChar(marks[random.bounded(markCount)]);
        } else if (kind < 93) {
            text += QChar(char16_t(0xac00 + random.bounded(11172)));
        } else if (kind < 95) {
            text += QString(3 + random.bounded(8), QChar(u'\u30fc')); // held to the one before
        } else if (kind < 97 || !latin) {
            text += QString(2 + random.bounded(5), QChar(u'\u4e00' + random.bounded(3)));
        } else {
            text += u" Latin words, 2024 "_s;
        }
    }
    text.truncate(length - 1);
    return text + u"\u4e2d"_s;
}

// Korean prose: words of one to six Hangul syllables with single blanks
// between them, and now and then a word about as wide as a line or wider
// (12-31 syllables). It ends with a syllable.
QString koreanText(quint32 seed, qsizetype length)
{
    QRandomGenerator random(seed);
    QString text;
    while (text.size() < length) {
        const int syllables =
            random.bounded(12) == 0 ? 12 + int(random.bounded(20)) : 1 + int(random.bounded(6));
        for (int n = 0; n < syllables; ++n) {
            text += QChar(char16_t(0xac00 + random.bounded(11172)));
        }
        text += QLatin1Char(' ');
    }
    text.truncate(length - 1);
    if (text.endsWith(QLatin1Char(' '))) {
        text.chop(1);
    }
    return text + u"\ud55c"_s;
}

// The line starts of a paragraph at a width (the memo's unless given), as
// one QTextLayout of it gives them.
QList<qsizetype> layoutLineStarts(const TMemo *memo, const QString &text, qreal width = -1)
{
    if (width < 0) {
        width = memo->WrapWidth();
    }
    QTextLayout layout(text, memo->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<qsizetype> starts;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        starts.push_back(line.textStart());
    }
    layout.endLayout();
    return starts;
}

// Some 6,000 characters of words that fit the memo's line by their advance
// but not with the overhang of their last glyph, each followed by a few
// short words.
QString overhangingWords(const TMemo *memo)
{
    const auto measure = [memo](const QString &text, qreal &natural) {
        QTextLayout layout(text, memo->font());
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(1e6);
        layout.endLayout();
        natural = line.naturalTextWidth();
        return line.horizontalAdvance();
    };
    QRandomGenerator random(21);
    static const char16_t letters[] = u"aeilmnorsu";
    QString words;
    QString word;
    while (words.size() < 6'000) {
        word += QChar(letters[random.bounded(10)]);
        qreal natural = 0;
        const qreal advance = measure(word + u"V"_s, natural);
        if (advance > memo->WrapWidth()) {
            word.clear();
        } else if (natural > memo->WrapWidth()) {
            // Then a few short words: a line that wrongly starts at the V
            // holds fewer of them, and the lines after it differ too.
            words += word + u"V "_s;
            word.clear();
            for (int n = 0; n < 12; ++n) {
                for (int i = 2 + int(random.bounded(4)); i > 0; --i) {
                    words += QChar(letters[random.bounded(10)]);
                }
                words += QLatin1Char(' ');
            }
        }
    }
    return words;
}

// Some 3,000 characters of right-to-left words that start a line wherever
// they come (a word wider than a line first, broken into lines that start
// inside it): Hebrew words, with niqqud or digits and punctuation among
// them for the kinds that say so, or Arabic words from a vocabulary, some
// written together as the line-break clean-up leaves them.
QString rightToLeftUnit(const QString &kind)
{
    QRandomGenerator random(23);
    const bool arabic = kind == u"Arabic"_s;
    static const char16_t arabicLetters[] =
        u"\u0627\u0628\u062a\u062c\u062d\u062f\u0631\u0632\u0633\u0639\u0641\u0642"
        u"\u0643\u0644\u0645\u0646\u0647\u0648\u064a\u0629\u0649\u0623\u0621";
    QStringList vocabulary;
    for (int i = 0; i < 60; ++i) {
        QString word = random.bounded(3) == 0 ? u"\u0627\u0644"_s : QString();
        for (int n = 2 + int(random.bounded(6)); n > 0; --n) {
            word += QChar(arabicLetters[random.bounded(int(std::size(arabicLetters)) - 1)]);
        }
        vocabulary += word;
    }
    QString unit = QString(150, QChar(arabic ? 0x628 : 0x5d3)) + u" "_s;
    while (unit.size() < 3'000) {
        if (arabic) {
            unit += vocabulary[random.bounded(int(vocabulary.size()))];
        } else {
            for (int n = 1 + int(random.bounded(7)); n > 0; --n) {
                unit += QChar(0x5d0 + random.bounded(27));
                if (kind == u"Hebrew with niqqud"_s && random.bounded(4) == 0) {
                    unit += QChar(0x5b0 + random.bounded(10));
                }
            }
        }
        if (kind == u"Hebrew with digits and punctuation"_s) {
            static const QStringList others{u" 2024"_s, u","_s, u"."_s, u" (abc)"_s, u"\u05be"_s};
            if (random.bounded(3) == 0) {
                unit += others[random.bounded(int(others.size()))];
            }
        }
        if (arabic && random.bounded(10) == 0) {
            continue; // two words written together
        }
        unit += random.bounded(25) == 0 ? u"  "_s : u" "_s;
    }
    return unit;
}

// Some 3,000 characters of Arabic words wider than a line, each followed by
// a few short words, chosen where the line after the word's first starts
// inside it and a layout from there alone (the rest of the word without the
// letters it joins) ends that line elsewhere than the whole's.
QString arabicWordsWiderThanALine(const TMemo *memo)
{
    QRandomGenerator random(24);
    static const char16_t letters[] = u"\u0627\u0628\u062a\u062c\u062d\u062f\u0631\u0632"
                                      u"\u0633\u0639\u0641\u0642\u0643\u0644\u0645\u0646"
                                      u"\u0647\u0648\u064a\u0629\u0649";
    const int count = int(std::size(letters)) - 1;
    const auto word = [&](int length) {
        QString text;
        for (int n = length; n > 0; --n) {
            text += QChar(letters[random.bounded(count)]);
        }
        return text;
    };
    QString words = word(200) + u" "_s;
    for (int tries = 0; words.size() < 3'000 && tries < 20'000; ++tries) {
        QString candidate = word(30 + int(random.bounded(60))) + u" "_s;
        for (int n = 0; n < 6; ++n) {
            candidate += word(2 + int(random.bounded(5))) + u" "_s;
        }
        const QList<qsizetype> whole = layoutLineStarts(memo, candidate);
        if (whole.size() < 3 || candidate[whole[1] - 1] == QLatin1Char(' ')) {
            continue;
        }
        const QList<qsizetype> alone = layoutLineStarts(memo, candidate.mid(whole[1]));
        if (alone.size() >= 2 && whole[1] + alone[1] != whole[2]) {
            words += candidate;
        }
    }
    return words;
}

// The starts of the memo's lines from the one that shows position, count of
// them on or back, as Up, Down and Home find them.
QList<qsizetype> memoLineStarts(TMemo *memo, qsizetype position, int count, bool down)
{
    memo->SetSelection(position, position);
    QTest::keyClick(memo, Qt::Key_Home);
    QList<qsizetype> starts{memo->CaretPosition()};
    for (int i = 0; i < count; ++i) {
        QTest::keyClick(memo, down ? Qt::Key_Down : Qt::Key_Up);
        QTest::keyClick(memo, Qt::Key_Home);
        if (memo->CaretPosition() == starts.back()) {
            break;
        }
        starts.push_back(memo->CaretPosition());
    }
    std::sort(starts.begin(), starts.end());
    return starts;
}

} // namespace

void TestMemo::walkIsOneWrapOfTheParagraph_data()
{
    // The view lays out each block of lines itself from a start the walk
    // gives, so a wrong walk shows in the memo only where a block starts:
    // here every line start of the walk is compared with one QTextLayout.
    QTest::addColumn<QString>("text");
    QTest::addColumn<qreal>("width");
    const struct
    {
        const char *name;
        QString text;
    } texts[] = {
        {"mixed", mixedText(31, 30'000, false)},
        {"ideographs and kana", cjkText(32, 30'000, false)},
        {"ideographs among Latin", cjkText(33, 30'000, true)},
        {"Korean", koreanText(34, 30'000)},
        {"Hebrew", rightToLeftUnit(u"Hebrew"_s)},
        {"Hebrew with digits and punctuation",
         rightToLeftUnit(u"Hebrew with digits and punctuation"_s)},
        {"Arabic", rightToLeftUnit(u"Arabic"_s)},
    };
    for (const auto &text : texts) {
        for (const qreal width : {37.0, 160.0, 380.0}) {
            QTest::addRow("%s, %g px", text.name, width) << text.text << width;
        }
    }
}

void TestMemo::walkIsOneWrapOfTheParagraph()
{
    QFETCH(QString, text);
    QFETCH(qreal, width);
    QVERIFY(!text.contains(u'\n') && !text.contains(u'\r') && !text.contains(QChar(0x2029)));
    const QList<qsizetype> expected = layoutLineStarts(memo_, text, width);

    const QByteArray bytes = text.toUtf8();
    // The position (UTF-16 units) of each character's first byte.
    QList<qsizetype> positionOf(bytes.size() + 1, -1);
    qsizetype position = 0;
    for (qsizetype at = 0; at < bytes.size(); ++at) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if ((byte & 0xC0) != 0x80) {
            positionOf[at] = position;
            position += byte >= 0xF0 ? 2 : 1;
        }
    }
    positionOf[bytes.size()] = position;
    MemoWrap wrap;
    wrap.SetFont(memo_->font());
    wrap.SetWidth(width);
    QList<qsizetype> walked{0};
    wrap.Walk(bytes, 0, 0, bytes.size(), text.isRightToLeft(), [&](ByteOffset start) {
        walked.push_back(positionOf[start]);
        return true;
    });
    QCOMPARE(walked, expected);
}

void TestMemo::linesAreOneWrapOfTheParagraph_data()
{
    // A paragraph made of a unit again and again, cut at length, where each
    // unit starts a line of its own: so the whole paragraph's lines are the
    // unit's, repeated, and those of the cut one at the end.
    QTest::addColumn<QString>("unit");
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<QString>("way"); // start, end, middle, edit, write

    // A word wider than a line starts every unit.
    const QString wide = u"W"_s + QString(70, QLatin1Char('w')) + u" "_s;
    const qsizetype huge = underAddressSanitizer ? 4'000'000 : 64'000'000;
    const QStringList ways{u"start"_s, u"end"_s, u"middle"_s, u"edit"_s, u"write"_s};
    const struct
    {
        const char *name;
        qsizetype length;
        bool sparse;
    } sizes[] = {{"3 KB", 3'000, false},
                 {"50 KB", 50'000, false},
                 {"1 MB", 1'000'000, true},
                 {"64 M characters", huge, true}};
    for (const auto &size : sizes) {
        const QString unit =
            wide +
            mixedText(quint32(size.length), std::min<qsizetype>(size.length, 64'000), size.sparse);
        for (const QString &way : ways) {
            QTest::addRow("%s, %s", size.name, qPrintable(way)) << unit << size.length << way;
        }
    }
    // Bad input. One word again and again: a wrap from a wrong start never
    // meets the right one (the unit is made a line's worth in the test).
    for (const QString &way : ways) {
        QTest::addRow("one word again, %s", qPrintable(way)) << u"repeat "_s << huge << way;
    }
    QTest::newRow("one word of 64 M characters") << u"abcd"_s << huge << u"end"_s;
    // One word wider than many lines, whose lines after the first start
    // inside it: Latin and Cyrillic runs, digits carrying the run before,
    // kerning pairs wherever a line ends; with ligatures among them, and
    // without, where no ligature takes over the line's weighing.
    const QString kerned = u"AVTaWo\u0416\u0443\u043a2024yTo\u0434\u0410\u0423yAVA7\u00c0V"_s;
    const QString ligatures = u"office\u0416\u0443ffly\u0434fi"_s;
    for (const QString &way : {u"end"_s, u"middle"_s}) {
        QTest::addRow("one word of kerned runs, %s", qPrintable(way))
            << kerned << qsizetype(60'000) << way;
        QTest::addRow("one word of kerned runs and ligatures, %s", qPrintable(way))
            << kerned + ligatures << qsizetype(60'000) << way;
    }
    QTest::newRow("zero-width and combining characters only")
        << u"\u200b\u0301\u0300\u200b\u034f"_s << qsizetype(50'000) << u"end"_s;
    // A byte order mark at many line starts (after a zero-width space),
    // where windows of layout start: it is a character of the line.
    QTest::newRow("byte order mark at line starts")
        << u"\u200b\ufeff\u0431\u0301"_s.repeated(40) + u"\u200b\ufeff"_s << qsizetype(50'000)
        << u"middle"_s;
    QTest::newRow("right to left first")
        << u"\u05e9\u05dc\u05d5\u05dd "_s + mixedText(5, 40'000, false) << qsizetype(45'000)
        << u"start"_s;
    // Words each a line wide by its advance but not with the overhang of
    // its last glyph, which Qt does not hold against a line's first word
    // when a blank follows: each keeps a line whole (made at the memo's
    // width in the test).
    for (const QString &way : ways) {
        QTest::addRow("first words that fit but for their overhang, %s", qPrintable(way))
            << u"overhang"_s << qsizetype(1'000'000) << way;
    }
    // Greek, measured as Latin and Cyrillic are: words with kerning pairs
    // among Latin and Cyrillic ones, and one word wider than many lines.
    QRandomGenerator random(22);
    QString greek;
    static const char16_t greekLetters[] =
        u"\u0391\u0392\u0393\u0394\u039b\u03a4\u03a5\u03a9\u0386\u038c\u03b1\u03b2"
        u"\u03b3\u03bb\u03bf\u03c1\u03c2\u03c4\u03c5\u03ac\u03ad\u03cc\u03ce\u0390";
    const int greekCount = int(std::size(greekLetters)) - 1;
    while (greek.size() < 30'000) {
        for (int n = 1 + int(random.bounded(9)); n > 0; --n) {
            greek += QChar(greekLetters[random.bounded(greekCount)]);
        }
        greek += random.bounded(8) == 0 ? u" AVo \u0416\u0443 "_s : u" "_s;
    }
    for (int n = 0; n < 400; ++n) {
        greek += QChar(greekLetters[random.bounded(greekCount)]);
    }
    for (const QString &way : {u"start"_s, u"end"_s, u"middle"_s}) {
        QTest::addRow("Greek, %s", qPrintable(way)) << greek << greek.size() << way;
    }
    // Right-to-left paragraphs of words and blanks, measured without the
    // windows (made in the test: "rtl:" and the kind), and what the windows
    // take among them; Hebrew and Arabic runs in a left-to-right paragraph.
    for (const qsizetype length : {qsizetype(1'000'000), huge}) {
        for (const QString &way : ways) {
            QTest::addRow("Hebrew, right to left, %s, %s",
                          length == huge ? "64 M characters" : "1 MB", qPrintable(way))
                << u"rtl:Hebrew"_s << length << way;
        }
    }
    for (const QString &way : {u"start"_s, u"end"_s, u"middle"_s}) {
        for (const char *kind : {"Arabic", "Arabic words wider than a line", "Hebrew with niqqud",
                                 "Hebrew with digits and punctuation"}) {
            QTest::addRow("%s, right to left, %s", kind, qPrintable(way))
                << u"rtl:"_s + QLatin1StringView(kind) << qsizetype(1'000'000) << way;
        }
        QTest::addRow("Hebrew and Arabic runs among Latin, %s", qPrintable(way))
            << wide + u"alpha \u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd beta "
                      u"\u0645\u0631\u062d\u0628\u0627 \u05d0\u05d1  gamma To"
                      u"\u05d0\u05d1\u05d2 12 \u05d3\u05d4 delta "_s.repeated(30)
            << qsizetype(1'000'000) << way;
    }
    // Ideographs, kana and Hangul, summed from their advances and broken
    // between any two but before closing marks and small kana and after
    // opening ones: a unit of Chinese and Japanese text after a word wider
    // than a line, at two lengths, reached every way; Latin words among
    // it, and it among Latin and Cyrillic prose; one ideograph again.
    const struct
    {
        const char *name;
        qsizetype length;
    } cjkSizes[] = {{"1 MB", 350'000}, {"64 M characters", huge}};
    for (const auto &size : cjkSizes) {
        const QString unit = wide + cjkText(23, 20'000, false);
        for (const QString &way : ways) {
            QTest::addRow("CJK, %s, %s", size.name, qPrintable(way)) << unit << size.length << way;
        }
    }
    const QString latinAmongCjk = cjkText(24, 30'000, true);
    const QString cjkAmongLatin = mixedText(25, 20'000, false) + cjkText(26, 300, false) + u" "_s +
                                  mixedText(27, 20'000, false);
    for (const QString &way : {u"start"_s, u"end"_s, u"middle"_s}) {
        QTest::addRow("CJK with Latin words, %s", qPrintable(way))
            << latinAmongCjk << latinAmongCjk.size() << way;
        QTest::addRow("CJK among Latin words, %s", qPrintable(way))
            << cjkAmongLatin << cjkAmongLatin.size() << way;
    }
    for (const QString &way : ways) {
        QTest::addRow("one ideograph again, %s", qPrintable(way)) << u"\u4e2d"_s << huge << way;
    }
    // Korean prose, broken at its blanks and, in a word wider than a line,
    // between syllables: after a word wider than a line, at two lengths,
    // reached every way; and one word of Hangul syllables alone.
    for (const auto &size : cjkSizes) {
        const QString unit = wide + koreanText(28, 20'000);
        for (const QString &way : ways) {
            QTest::addRow("Korean, %s, %s", size.name, qPrintable(way))
                << unit << size.length << way;
        }
    }
    for (const QString &way : {u"end"_s, u"middle"_s}) {
        QTest::addRow("one Korean word, %s", qPrintable(way))
            << u"\ud55c\uad6d\uc5b4\ubb38\uc7a5"_s << qsizetype(60'000) << way;
    }
}

void TestMemo::linesAreOneWrapOfTheParagraph()
{
    // Every line is the whole paragraph's: each but the last ends where the
    // text may break and the next word would not fit, only a word longer
    // than a line breaks inside itself, and no piece the memo lays out
    // apart shows, however the view got there.
    QFETCH(QString, unit);
    QFETCH(qsizetype, length);
    QFETCH(QString, way);
    // Units that start a line wherever they come: one that starts with a
    // word wider than a line, or with one as wide as a line.
    bool startsLine = unit.startsWith(QLatin1Char('W'));
    if (unit == u"overhang"_s) {
        unit = overhangingWords(memo_);
        startsLine = true;
    }
    if (unit == u"rtl:Arabic words wider than a line"_s) {
        unit = arabicWordsWiderThanALine(memo_);
        QVERIFY(unit.size() >= 3'000);
        startsLine = true;
    } else if (unit.startsWith(u"rtl:"_s)) {
        unit = rightToLeftUnit(unit.mid(4));
        startsLine = true;
    }
    if (length > 64'000 && !startsLine) {
        // One word again and again: the unit becomes as many of it as end
        // where a line does, so that the next line starts as the first.
        const QString many = unit.repeated(400);
        const QList<qsizetype> starts = layoutLineStarts(memo_, many);
        const auto end = std::find_if(starts.begin() + 1, starts.end(),
                                      [&](qsizetype start) { return start % unit.size() == 0; });
        QVERIFY(end != starts.end());
        unit = many.left(*end);
    }
    const QString text = unit.repeated(length / unit.size() + 1).left(length);
    const qsizetype whole = length / unit.size() * unit.size();
    const QList<qsizetype> unitStarts = layoutLineStarts(memo_, unit);
    const QList<qsizetype> tailStarts = layoutLineStarts(memo_, text.mid(whole));
    const QList<qsizetype> textStarts =
        length <= 64'000 ? layoutLineStarts(memo_, text) : QList<qsizetype>();
    // The whole paragraph's line starts in [from, to].
    const auto expected = [&](qsizetype from, qsizetype to) {
        QList<qsizetype> starts;
        if (!textStarts.isEmpty()) {
            for (const qsizetype start : textStarts) {
                if (start >= from && start <= to) {
                    starts.push_back(start);
                }
            }
            return starts;
        }
        for (qsizetype at = from / unit.size() * unit.size(); at <= to; at += unit.size()) {
            for (const qsizetype start : at < whole ? unitStarts : tailStarts) {
                if (at + start >= from && at + start <= to && at + start < length) {
                    starts.push_back(at + start);
                }
            }
        }
        return starts;
    };
    const auto check = [&](qsizetype position, bool down) {
        const int count = 30;
        const QList<qsizetype> starts = memoLineStarts(memo_, position, count, down);
        QCOMPARE(starts, expected(starts.front(), starts.back()));
        if (starts.size() <= count) {
            // Up or Down stopped at the paragraph's first or last line.
            QVERIFY(down ? expected(starts.back() + 1, length).isEmpty() : starts.front() == 0);
        }
    };

    if (way == u"write"_s) {
        // The view knew the text with line breaks, then the whole of it
        // came as one paragraph, as the clean-up writes it.
        QString broken = text;
        for (qsizetype at = broken.size() / 3; at > 0; at -= broken.size() / 3 + 1) {
            broken.insert(at, u"\n"_s);
        }
        memo_->SetText(broken.toUtf8());
        QTest::keyClick(memo_, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(memo_, Qt::Key_PageUp);
    }
    memo_->SetText(text.toUtf8());
    QCOMPARE(memo_->Length(), length);
    if (way == u"start"_s || way == u"write"_s) {
        check(0, true);
    }
    if (way == u"end"_s || way == u"write"_s) {
        QTest::keyClick(memo_, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(memo_->CaretPosition(), length);
        check(length, false);
    }
    if (way == u"middle"_s) {
        check(length / 2, false);
        check(length / 2, true);
    }
    if (way == u"edit"_s) {
        // Words typed and taken back, which rewrap the paragraph from the
        // line before on; then the lines there and at the far end.
        QTest::keyClick(memo_, Qt::Key_End, Qt::ControlModifier);
        memo_->SetSelection(length / 2, length / 2);
        typeText(memo_, u"xyz "_s + QString(90, QLatin1Char('q')) + u" "_s);
        for (int i = 0; i < 95; ++i) {
            QTest::keyClick(memo_, Qt::Key_Backspace);
        }
        QCOMPARE(memo_->Length(), length);
        check(length / 2, false);
        check(length / 2, true);
        QTest::keyClick(memo_, Qt::Key_End, Qt::ControlModifier);
        check(length, false);
    }
}

namespace {

// The line starts of a text, each paragraph wrapped as one QTextLayout of it
// wraps it.
QList<qsizetype> textLineStarts(const TMemo *memo, const QString &text)
{
    QList<qsizetype> starts;
    qsizetype from = 0;
    for (const QString &paragraph : text.split(u'\n')) {
        for (const qsizetype start : layoutLineStarts(memo, paragraph)) {
            starts.push_back(from + start);
        }
        from += paragraph.size() + 1;
    }
    return starts;
}

} // namespace

void TestMemo::verticalKeysWalkEveryLine_data()
{
    // Mixed directions, where Qt's x of a line and its offset at an x
    // disagree at the line's ends: a wrapped line's end is the next line's
    // start, and its trailing blank sits at the left of a right-to-left line.
    QTest::addColumn<QString>("text");
    const QString shalom = u"\u05e9\u05dc\u05d5\u05dd"_s;
    const QString olam = u"\u05e2\u05d5\u05dc\u05dd"_s;
    const QString marhaba = u"\u0645\u0631\u062d\u0628\u0627"_s;
    const QString arabic = u"\u0627\u0644\u0639\u0631\u0628\u064a\u0629"_s;
    const QString latinHebrew = u"alpha "_s + shalom + u" beta "_s + olam + u" 12 gamma delta "_s;
    const QString latinArabic = u"one "_s + marhaba + u" two 345 "_s + arabic + u" three "_s;
    const QString hebrewFirst = shalom + u" abc "_s + olam + u" 2024 def "_s;
    const QString arabicFirst = marhaba + u"  12.5 ab "_s + arabic + u" cd  "_s;
    QTest::newRow("Latin with Hebrew runs") << latinHebrew.repeated(8);
    QTest::newRow("Latin with Arabic runs") << latinArabic.repeated(8);
    QTest::newRow("Hebrew first") << hebrewFirst.repeated(8);
    QTest::newRow("Arabic first, digits and double blanks") << arabicFirst.repeated(8);
    QTest::newRow("Hebrew only, with digits") << (shalom + u' ' + olam + u" 7 "_s).repeated(14);
    QTest::newRow("a Latin paragraph, then a Hebrew first one")
        << latinHebrew.repeated(3) + u"\n"_s + hebrewFirst.repeated(4) + u"\nend"_s;
    // Over 2 KB: laid out in blocks of lines.
    QTest::newRow("long, Latin with Hebrew runs") << latinHebrew.repeated(70);
    QTest::newRow("long, Hebrew first") << hebrewFirst.repeated(110);
    QTest::newRow("long, Arabic first") << arabicFirst.repeated(100);
    QTest::newRow("long, mixed text, Hebrew first") << shalom + u' ' + mixedText(11, 3'000, false);
}

void TestMemo::verticalKeysWalkEveryLine()
{
    // From every line, at its start, its middle and its end, Down goes to
    // the next line each time until the last, and Up to the one before
    // until the first: never staying, never skipping one; PageDown and
    // PageUp go by whole pages in the same order; Home and End keep to the
    // caret's line; the caret is drawn on the line it is on. The lines are
    // those of one QTextLayout of each paragraph.
    QFETCH(QString, text);
    memo_->SetText(text.toUtf8());
    const QList<qsizetype> starts = textLineStarts(memo_, text);
    const auto lineOf = [&](qsizetype position) {
        return int(std::upper_bound(starts.begin(), starts.end(), position) - starts.begin()) - 1;
    };
    const int last = int(starts.size()) - 1;
    QVERIFY(last > 4);
    const auto endOf = [&](int line) { return line == last ? text.size() : starts[line + 1]; };
    const auto where = [&](const char *what, qsizetype from, int line) {
        const qsizetype caret = memo_->CaretPosition();
        return u"%1 from %2: at %3, line %4, not %5"_s.arg(QLatin1StringView(what))
            .arg(from)
            .arg(caret)
            .arg(lineOf(caret))
            .arg(line);
    };
    const auto caretDrawnOnItsLine = [&] {
        const int line = lineOf(memo_->CaretPosition());
        return memo_->CaretRect().top() == memo_->CharacterRect(starts[line]).top();
    };
    // Each line's start, a stop in its middle and its end as End finds it.
    QList<std::pair<int, qsizetype>> froms;
    for (int line = 0; line <= last; ++line) {
        memo_->SetSelection(starts[line], starts[line]);
        QTest::keyClick(memo_, Qt::Key_End);
        const qsizetype end = memo_->CaretPosition();
        QVERIFY2(lineOf(end) == line && end >= starts[line] && end <= endOf(line),
                 qPrintable(where("End", starts[line], line)));
        QVERIFY2(caretDrawnOnItsLine(), qPrintable(where("End (drawn)", starts[line], line)));
        QTest::keyClick(memo_, Qt::Key_Home);
        QVERIFY2(memo_->CaretPosition() == starts[line], qPrintable(where("Home", end, line)));
        QVERIFY2(caretDrawnOnItsLine(), qPrintable(where("Home (drawn)", end, line)));
        const qsizetype middle = (starts[line] + end) / 2;
        memo_->SetSelection(middle, middle);
        froms.append({line, starts[line]});
        froms.append({line, memo_->CaretPosition()}); // never inside a pair
        froms.append({line, end});
    }
    for (const auto &[line, from] : froms) {
        memo_->SetSelection(from, from);
        for (int next = line + 1; next <= last + 1; ++next) {
            QTest::keyClick(memo_, Qt::Key_Down);
            QVERIFY2(lineOf(memo_->CaretPosition()) == std::min(next, last),
                     qPrintable(where("Down", from, std::min(next, last))));
            QVERIFY2(caretDrawnOnItsLine(),
                     qPrintable(where("Down (drawn)", from, std::min(next, last))));
        }
        memo_->SetSelection(from, from);
        for (int previous = line - 1; previous >= -1; --previous) {
            QTest::keyClick(memo_, Qt::Key_Up);
            QVERIFY2(lineOf(memo_->CaretPosition()) == std::max(previous, 0),
                     qPrintable(where("Up", from, std::max(previous, 0))));
            QVERIFY2(caretDrawnOnItsLine(),
                     qPrintable(where("Up (drawn)", from, std::max(previous, 0))));
        }
    }
    // A page is as many lines each time, from the first line to the last and
    // back, whatever the x it keeps.
    for (const auto &[line, from] : froms.first(3)) {
        memo_->SetSelection(from, from);
        QTest::keyClick(memo_, Qt::Key_PageDown);
        const int page = lineOf(memo_->CaretPosition());
        QVERIFY2(page > 1, qPrintable(where("PageDown", from, 2)));
        for (int at = page; at < last;) {
            at = std::min(at + page, last);
            QTest::keyClick(memo_, Qt::Key_PageDown);
            QVERIFY2(lineOf(memo_->CaretPosition()) == at, qPrintable(where("PageDown", from, at)));
        }
        for (int at = last; at > 0;) {
            at = std::max(at - page, 0);
            QTest::keyClick(memo_, Qt::Key_PageUp);
            QVERIFY2(lineOf(memo_->CaretPosition()) == at, qPrintable(where("PageUp", from, at)));
        }
    }
}

QTEST_MAIN(TestMemo)
#include "tst_memo.moc"
