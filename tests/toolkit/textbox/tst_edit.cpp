// The single-line box on its own: editing keys, the undo history, long texts
// whose view is laid out in part, input methods and screen readers.
#include "support/HostileText.h"
#include "support/MergingKeys.h"
#include "support/MergingRows.h"
#include "support/TypeText.h"
#include "toolkit/textbox/TEdit.h"

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QDropEvent>
#include <QImage>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

// Each test drives one TEdit with real key, mouse, drag, input method or accessibility calls and
// reads the result through its public methods. The functions ending in _data supply the rows for
// the test of the same name, and their column names must match what that test fetches.
class TestEdit : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void keys_data();
    void keys();
    void caretNeverSticks_data();
    void caretNeverSticks();
    void undoMergesTyping();
    void undoSteps_data();
    void undoSteps();
    void windowShortcuts_data();
    void windowShortcuts();
    void mouse();
    void doubleClickDragsByWords_data();
    void doubleClickDragsByWords();
    void readOnly();
    void longText_data();
    void longText();
    void drop();
    void dropShowsWhereItLands();
    void inputMethod();
    void accessible();
    void accessibleCharacters_data();
    void accessibleCharacters();
    void accessibleCharacterOutOfView();

private:
    // Made by init() and destroyed by cleanup(), so text, history and the read-only state do not
    // pass from one test or row to the next.
    std::unique_ptr<TEdit> edit;
};

// QTest calls this before every test function and again for each data row. The wait comes last
// because keys and window shortcuts need the box's window active; if it fails, the test itself is
// not run. The box is narrow on purpose for longText(), while a test that needs more room resizes
// it.
void TestEdit::init()
{
    edit = std::make_unique<TEdit>();
    edit->resize(121, 21);
    edit->show();
    edit->activateWindow();
    edit->setFocus(Qt::MouseFocusReason);
    QVERIFY(QTest::qWaitForWindowActive(edit.get()));
}

void TestEdit::cleanup()
{
    edit.reset();
}

// Keys given as a QKeySequence string, pressed one after another in a box
// that holds text with the caret at caret; the text after, and the caret.
void TestEdit::keys_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("caretAfter");
    QTest::addColumn<QString>("selected");

    // In UTF-16 units a is at 0, the flag takes 1 to 4 and b is at 5.
    const QString flag =
        QStringLiteral("a\U0001F1FA\U0001F1E6b");        // a, a flag of two code points, b
    // Here x is at 0, e at 1 and the accent at 2, so the text's end is 3.
    const QString accented = QStringLiteral("xe\u0301"); // e and a combining acute
    // The key string is cut at each blank, so a key's own name may not contain one. Leaving out
    // selected means that nothing may be selected afterwards.
    auto row = [](const char *name, const QString &text, int caret, const char *keys,
                  const QString &after, int caretAfter, const QString &selected = QString()) {
        QTest::newRow(name) << text << caret << QString::fromLatin1(keys).split(QLatin1Char(' '))
                            << after << caretAfter << selected;
    };
    row("Backspace", QStringLiteral("12345"), 3, "Backspace", QStringLiteral("1245"), 2);
    row("Delete", QStringLiteral("12345"), 3, "Del", QStringLiteral("1235"), 3);
    // The two keys differ on purpose: Backspace at 3 takes only the accent and leaves the e, while
    // Delete at 1 takes both units of the cluster.
    row("Backspace takes the mark alone", accented, 3, "Backspace", QStringLiteral("xe"), 2);
    row("Delete takes the whole cluster", accented, 1, "Del", QStringLiteral("x"), 1);
    // Two code points of two units each make one stop, so one key goes from 1 to 5.
    row("Right steps over a cluster", flag, 1, "Right", flag, 5);
    row("Left steps over a cluster", flag, 5, "Left", flag, 1);
    // Qt's layout offers a stop inside this pair.
    row("Right then Delete leave a pair whole", QStringLiteral("\U00011FDDa"), 0, "Right Del",
        QStringLiteral("\U00011FDD"), 2);
    row("Shift+Left selects", QStringLiteral("12345"), 5, "Shift+Left Shift+Left",
        QStringLiteral("12345"), 3, QStringLiteral("45"));
    row("Home and Shift+End", QStringLiteral("12345"), 2, "Home Shift+End", QStringLiteral("12345"),
        5, QStringLiteral("12345"));
    row("Ctrl+Backspace erases a word", QStringLiteral("ab cd"), 5, "Ctrl+Backspace",
        QStringLiteral("ab "), 3);
    // The blank after the word goes too: three units are erased, and the caret stays at 0.
    row("Ctrl+Delete erases a word and its blank", QStringLiteral("ab cd"), 0, "Ctrl+Del",
        QStringLiteral("cd"), 0);
    // The stops are the starts of words: 0, then 3, then 6.
    row("Ctrl+Right by words", QStringLiteral("ab cd ef"), 0, "Ctrl+Right Ctrl+Right",
        QStringLiteral("ab cd ef"), 6);
    row("Ctrl+Shift+Left selects a word", QStringLiteral("ab cd"), 5, "Ctrl+Shift+Left",
        QStringLiteral("ab cd"), 3, QStringLiteral("cd"));
    // The two Shift+Right select 1 to 3. The plain Right only ends the selection at 3 and does not
    // go on to 4.
    row("Right ends a selection at its end", QStringLiteral("12345"), 1,
        "Shift+Right Shift+Right Right", QStringLiteral("12345"), 3);
    row("typing replaces the selection", QStringLiteral("12345"), 0, "Ctrl+A 9",
        QStringLiteral("9"), 1);
    // The cut takes the 5 and leaves "1234"; pasted at the start it gives "51234", with the caret
    // behind it at 1.
    row("Ctrl+X then Ctrl+V", QStringLiteral("12345"), 5, "Shift+Left Ctrl+X Home Ctrl+V",
        QStringLiteral("51234"), 1);
    row("Shift+Delete then Shift+Insert", QStringLiteral("12345"), 0,
        "Shift+Right Shift+Delete End Shift+Insert", QStringLiteral("23451"), 5);
    row("Ctrl+Insert copies", QStringLiteral("12345"), 0, "Shift+Right Ctrl+Insert End Ctrl+V",
        QStringLiteral("123451"), 6);
    // End drops the selection before the paste, so the text becomes "122" and Undo has only the
    // added 2 to take out.
    row("Ctrl+Z takes a paste back", QStringLiteral("12"), 2, "Shift+Left Ctrl+C End Ctrl+V Ctrl+Z",
        QStringLiteral("12"), 2);
    // The text goes "1", "12", "1", "17", "1", "17": the first redo is Ctrl+Y, the second
    // Ctrl+Shift+Z.
    row("Ctrl+Y and Ctrl+Shift+Z redo", QStringLiteral("12"), 2,
        "Backspace Ctrl+Z Ctrl+Y 7 Ctrl+Z Ctrl+Shift+Z", QStringLiteral("17"), 2);
}

// The caret is set after the text, as ResetText() places it anew. QTEST compares with the row's
// column of the given name, so after, caretAfter and selected need no fetching.
void TestEdit::keys()
{
    QFETCH(QString, text);
    QFETCH(int, caret);
    QFETCH(QStringList, keys);
    edit->ResetText(text);
    edit->setCursorPosition(caret);
    for (const QString &key : keys) {
        QTest::keySequence(edit.get(), QKeySequence(key));
    }
    QTEST(edit->TextUtf16(), "after");
    QTEST(edit->cursorPosition(), "caretAfter");
    QTEST(edit->selectedText(), "selected");
}

// One row for each hostile piece, named after it, so a failure names the piece that caused it.
void TestEdit::caretNeverSticks_data()
{
    QTest::addColumn<QString>("text");
    for (const HostilePiece &piece : hostilePieces()) {
        QTest::newRow(qPrintable(piece.name)) << hostileText(piece.text, QStringLiteral(" "));
    }
}

void TestEdit::caretNeverSticks()
{
    // At every place, whatever stands there: Right and Left move, the two in
    // opposite ways (at an end, the one that leads inwards); Delete takes
    // what follows the caret and Backspace what precedes it, nothing else;
    // no half of a pair is ever left alone.
    QFETCH(QString, text);
    const qsizetype length = text.size();
    // Sets the text and caret anew for each key, so no press sees the effect of an earlier one. It
    // returns the caret and leaves the changed text in the box; what is read from edit afterwards
    // belongs to the latest press.
    const auto press = [&](qsizetype at, Qt::Key key) {
        edit->ResetText(text);
        edit->setCursorPosition(int(at));
        QTest::keyClick(edit.get(), key);
        return qsizetype(edit->cursorPosition());
    };
    // The end of the text is a place too, hence <=.
    for (qsizetype at = 0; at <= length; ++at) {
        edit->ResetText(text);
        edit->setCursorPosition(int(at));
        // The box may not stop at the place asked for, a pair's middle for one, so the checks go
        // by where the caret really is. Two values of at can then test the same place.
        const qsizetype from = edit->cursorPosition();
        const QByteArray where = "at " + QByteArray::number(from);
        // The index is held to the last unit, since at the end there is no character after the
        // caret. There the last unit may well be a low surrogate, which is why the end is let
        // through.
        QVERIFY2(!text.at(std::min(from, length - 1)).isLowSurrogate() || from == length,
                 where.constData());
        const qsizetype right = press(from, Qt::Key_Right);
        const qsizetype left = press(from, Qt::Key_Left);
        QCOMPARE(edit->TextUtf16(), text);
        if (from > 0 && from < length) {
            QVERIFY2(right != from && left != from, where.constData());
            // Exactly one of the two goes up. Which one is left open, because it depends on the
            // direction of the writing.
            QVERIFY2((right > from) != (left > from), where.constData());
        } else {
            // At an end one key may stay put, but not both, or the caret would be stuck.
            QVERIFY2(right != from || left != from, where.constData());
        }
        // A stop before a low surrogate would be inside a pair; the end has no unit to look at.
        for (const qsizetype stop : {right, left}) {
            QVERIFY2(stop == length || !text.at(stop).isLowSurrogate(), where.constData());
        }

        // Delete must leave the caret in place. The lines after it read the text this press has
        // left.
        QCOMPARE(press(from, Qt::Key_Delete), from);
        const qsizetype deleted = length - edit->TextUtf16().size();
        QVERIFY2(from == length ? deleted == 0 : deleted > 0, where.constData());
        // Taking out as many units as the text has lost, right behind the caret, must give the
        // same text, so a loss anywhere else shows up.
        QCOMPARE(edit->TextUtf16(), text.left(from) + text.mid(from + deleted));
        QVERIFY2(edit->TextUtf16().isValidUtf16(), where.constData());

        // The press has to come before the size is read, since it is what sets and changes the
        // text.
        const qsizetype caret = press(from, Qt::Key_Backspace);
        const qsizetype erased = length - edit->TextUtf16().size();
        QVERIFY2(from == 0 ? erased == 0 : erased > 0, where.constData());
        QCOMPARE(edit->TextUtf16(), text.left(from - erased) + text.mid(from));
        QVERIFY2(edit->TextUtf16().isValidUtf16(), where.constData());
        QCOMPARE(caret, from - erased);
    }
}

// Follows the history one group at a time: typing 2, 3 and 4 makes one step and the two erasures
// another, so two undos lead from "12" by way of "1234" back to "1".
void TestEdit::undoMergesTyping()
{
    edit->ResetText(QStringLiteral("1"));
    typeText(edit.get(), QStringLiteral("234"));
    QTest::keyClick(edit.get(), Qt::Key_Backspace);
    QTest::keyClick(edit.get(), Qt::Key_Backspace);
    QCOMPARE(edit->TextUtf16(), QStringLiteral("12"));
    // The two erasures go back together, then the three characters typed.
    QTest::keySequence(edit.get(), QKeySequence::Undo);
    QCOMPARE(edit->TextUtf16(), QStringLiteral("1234"));
    QTest::keySequence(edit.get(), QKeySequence::Undo);
    QCOMPARE(edit->TextUtf16(), QStringLiteral("1"));
    QCOMPARE(edit->cursorPosition(), 1);
    // Setting the text was no step of its own, so nothing is left to undo.
    QVERIFY(!edit->isUndoAvailable());

    // A caret move ends a piece of typing.
    typeText(edit.get(), QStringLiteral("ab"));
    // Without this move c might join the typing before it; with it one undo takes c alone and
    // leaves "ab".
    QTest::keyClick(edit.get(), Qt::Key_Home);
    typeText(edit.get(), QStringLiteral("c"));
    QTest::keySequence(edit.get(), QKeySequence::Undo);
    QCOMPARE(edit->TextUtf16(), QStringLiteral("1ab"));

    // A new text starts a new history.
    edit->ResetText(QStringLiteral("new"));
    QVERIFY(!edit->isUndoAvailable());
}

// The merging rows that the memo's layers run, through this box's keys and
// its own history.
void TestEdit::undoSteps_data()
{
    // The rows have to bring the columns undoSteps() fetches: initial, caret, keys, texts and
    // carets.
    AddMergingRows(true);
}

// Presses the row's keys, then undoes until the history is empty, noting the text and caret after
// each step. Comparing whole lists checks the number of steps as well as what each one restores.
void TestEdit::undoSteps()
{
    QFETCH(QByteArray, initial);
    QFETCH(int, caret);
    QFETCH(QString, keys);
    QFETCH(QList<QByteArray>, texts);
    QFETCH(QList<int>, carets);

    edit->ResetText(QString::fromUtf8(initial));
    edit->setCursorPosition(caret);
    pressMergingKeys(edit.get(), keys);
    QList<QByteArray> seenTexts;
    QList<int> seenCarets;
    // Ends only because every undo uses up a step.
    while (edit->isUndoAvailable()) {
        QTest::keySequence(edit.get(), QKeySequence::Undo);
        seenTexts.append(edit->Text());
        seenCarets.append(edit->cursorPosition());
    }
    QCOMPARE(seenTexts, texts);
    QCOMPARE(seenCarets, carets);
}

// Which keys the box keeps from the window's shortcuts: those it edits or
// moves with; the others, the keys of lines among them, reach the window.
void TestEdit::windowShortcuts_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("reachesWindow");

    for (const char *kept : {"Left", "Shift+Right", "Ctrl+Home", "End", "Backspace",
                             "Alt+Backspace", "Ctrl+Del", "Ctrl+Z", "Shift+Insert", "x"}) {
        QTest::newRow(kept) << QString::fromLatin1(kept) << false << false;
    }
    for (const char *passed :
         {"Up", "Down", "Page Up", "Return", "Enter", "Ctrl+Return", "Escape", "Ctrl+K", "F5"}) {
        QTest::newRow(passed) << QString::fromLatin1(passed) << false << true;
    }
    // A read-only box still keeps Backspace from the window, though it erases nothing with it; a
    // plain character it lets through.
    QTest::newRow("read-only Backspace") << QStringLiteral("Backspace") << true << false;
    QTest::newRow("read-only Left") << QStringLiteral("Left") << true << false;
    QTest::newRow("read-only typing") << QStringLiteral("x") << true << true;
}

// Qt offers a key to the focused widget before it looks for a shortcut, and a widget that claims
// the key keeps the shortcut from firing. The spy therefore tells who got it: 0 for the box, 1 for
// the window.
void TestEdit::windowShortcuts()
{
    QFETCH(QString, key);
    QFETCH(bool, readOnly);
    QFETCH(bool, reachesWindow);
    edit->ResetText(QStringLiteral("ab cd"));
    edit->setReadOnly(readOnly);
    // A shortcut works within its window by default, so the box can be its parent. Being local, it
    // is gone before cleanup() deletes that parent.
    QShortcut shortcut(QKeySequence(key), edit.get());
    QSignalSpy activated(&shortcut, &QShortcut::activated);
    QTest::keySequence(edit.get(), QKeySequence(key));
    QCOMPARE(activated.count(), reachesWindow ? 1 : 0);
}

void TestEdit::mouse()
{
    edit->ResetText(QStringLiteral("ab cd"));
    // Near the right edge, behind this short text, so a double-click there picks the last word.
    const QPoint end(edit->width() - 3, edit->height() / 2);
    QTest::mouseDClick(edit.get(), Qt::LeftButton, Qt::NoModifier, end);
    QCOMPARE(edit->selectedText(), QStringLiteral("cd"));
    // A third click soon after selects the whole line.
    QTest::mousePress(edit.get(), Qt::LeftButton, Qt::NoModifier, end);
    QCOMPARE(edit->selectedText(), QStringLiteral("ab cd"));
    QTest::mouseRelease(edit.get(), Qt::LeftButton, Qt::NoModifier, end);

    // A drag from the start selects what it passes over.
    QTest::mousePress(edit.get(), Qt::LeftButton, Qt::NoModifier, QPoint(1, end.y()));
    QCOMPARE(edit->cursorPosition(), 0);
    // Sent by hand to show a drag: no button caused the move, but the left one is held, and it is
    // the held one that makes it a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(end), edit->mapToGlobal(QPointF(end)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edit.get(), &move);
    QTest::mouseRelease(edit.get(), Qt::LeftButton, Qt::NoModifier, end);
    QCOMPARE(edit->selectedText(), QStringLiteral("ab cd"));
    QCOMPARE(edit->cursorPosition(), 5);
}

void TestEdit::doubleClickDragsByWords_data()
{
    // In "one two three four", a double-click at the character at from,
    // the press held and dragged to the one at to.
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("caret");
    // On word by word, to the nearer edge of the word under the pointer;
    // back from the word, the word kept.
    QTest::newRow("on") << 5 << 17 << QStringLiteral("two three four") << 18;
    // From the h of "three" back to the n of "one". The caret goes to 0, the nearer edge of "one",
    // and the selection still reaches 13, the end of "three".
    QTest::newRow("back") << 9 << 1 << QStringLiteral("one two three") << 0;
    // The pointer stays inside "two", units 4 to 6, so the word remains selected with the caret at
    // its end, 7.
    QTest::newRow("within the word") << 5 << 6 << QStringLiteral("two") << 7;
}

void TestEdit::doubleClickDragsByWords()
{
    QFETCH(int, from);
    QFETCH(int, to);
    // Wide enough to show all four words. Were the view to scroll while the two points are
    // measured, the first would no longer fit its character.
    edit->resize(400, edit->height());
    edit->ResetText(QStringLiteral("one two three four"));
    // Just after the caret's place before each character.
    const auto at = [&](int position) {
        // Finding a point moves the caret, so both points are taken before the first press.
        edit->setCursorPosition(position);
        return edit->CursorRect().center() + QPoint(1, 0);
    };
    const QPoint start = at(from);
    const QPoint end = at(to);
    // Makes sure the point really lies on the wanted character, so that a wrong selection later is
    // not the fault of the measuring.
    QCOMPARE(edit->PositionAt(end), to);
    // The events of a double click whose second press is held and dragged.
    const auto send = [&](QEvent::Type type, const QPoint &point) {
        // A move has no button of its own, and after a release none is held; in the other events
        // the left button is both.
        const bool move = type == QEvent::MouseMove;
        QMouseEvent event(type, QPointF(point), edit->mapToGlobal(QPointF(point)),
                          move ? Qt::NoButton : Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(edit.get(), &event);
    };
    send(QEvent::MouseButtonPress, start);
    send(QEvent::MouseButtonRelease, start);
    // Takes the place of the second press. No release follows until the drag is over, so the moves
    // extend the selection by words.
    send(QEvent::MouseButtonDblClick, start);
    // A stop halfway, as in a real drag; only the last point may decide the result.
    send(QEvent::MouseMove, (start + end) / 2);
    send(QEvent::MouseMove, end);
    send(QEvent::MouseButtonRelease, end);
    QTEST(edit->selectedText(), "selected");
    QTEST(edit->cursorPosition(), "caret");
}

void TestEdit::readOnly()
{
    edit->ResetText(QStringLiteral("1010"));
    edit->setReadOnly(true);
    // Set up after the text is in place, so it counts only what the attempts below do.
    QSignalSpy changes(edit.get(), &TEdit::textChanged);
    typeText(edit.get(), QStringLiteral("7"));
    QTest::keyClick(edit.get(), Qt::Key_Backspace);
    QTest::keyClick(edit.get(), Qt::Key_Home);
    QTest::keyClick(edit.get(), Qt::Key_Delete);
    // Gives the paste something to insert; with an empty clipboard it would prove nothing.
    QApplication::clipboard()->setText(QStringLiteral("x"));
    QTest::keySequence(edit.get(), QKeySequence::Paste);
    QTest::keySequence(edit.get(), QKeySequence::Cut);
    // Sent straight to the box, so the commit has to be refused by the handler itself and not
    // merely by input methods being switched off.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("y"));
    QApplication::sendEvent(edit.get(), &commit);
    QCOMPARE(changes.count(), 0);
    QCOMPARE(edit->TextUtf16(), QStringLiteral("1010"));
    QVERIFY(!edit->inputMethodQuery(Qt::ImEnabled).toBool());

    // Selecting and copying still work.
    QTest::keySequence(edit.get(), QKeySequence::SelectAll);
    // The clipboard held "x" until now, so finding "1010" in it shows that the copy took place.
    QTest::keySequence(edit.get(), QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("1010"));
}

// A text far longer than the view, with what sits at the edges of the part
// laid out: every edit lands where the caret is, and the caret stays in view.
void TestEdit::longText_data()
{
    // The units are 1, 2, 3 and 1 UTF-16 units long, and each is one stop for the caret.
    QTest::addColumn<QString>("unit");
    QTest::newRow("digits") << QStringLiteral("7");
    QTest::newRow("surrogate pairs") << QStringLiteral("\U0001F600");
    QTest::newRow("combining marks") << QStringLiteral("e\u0301\u0302");
    QTest::newRow("right to left") << QStringLiteral("\u05D0");
}

// Works at the end of the text, near its start and at the end again, so the part laid out has to
// follow the caret both ways. After each move the middle of the caret must lie within the box.
void TestEdit::longText()
{
    QFETCH(QString, unit);
    // Makes 20000 to 60000 UTF-16 units, for a box 121 pixels wide.
    const QString text = unit.repeated(20000);
    edit->ResetText(text);
    const QRect inside = edit->rect();
    QVERIFY(inside.contains(edit->CursorRect().center()));

    typeText(edit.get(), QStringLiteral("1"));
    // The new character stands at the very end, so ResetText() had left the caret there.
    QCOMPARE(edit->TextUtf16(), text + QLatin1Char('1'));
    QVERIFY(inside.contains(edit->CursorRect().center()));

    QTest::keyClick(edit.get(), Qt::Key_Home);
    QVERIFY(inside.contains(edit->CursorRect().center()));
    // Forward is to the left in a right-to-left text.
    const bool rightToLeft = unit.isRightToLeft();
    for (qsizetype i = 0; i < 100; ++i) {
        QTest::keyClick(edit.get(), rightToLeft ? Qt::Key_Left : Qt::Key_Right);
    }
    // One key passes one whole unit: with the combining marks, 100 presses lead to 300.
    QCOMPARE(edit->cursorPosition(), 100 * unit.size());
    QVERIFY(inside.contains(edit->CursorRect().center()));
    QTest::keyClick(edit.get(), Qt::Key_Delete);
    // One whole unit is gone from the middle, whatever its length, so 19999 are left before the 1
    // typed earlier.
    QCOMPARE(edit->TextUtf16(), unit.repeated(19999) + QLatin1Char('1'));
    QTest::keyClick(edit.get(), Qt::Key_End);
    // Steps back over the last character, which is to the right in a right-to-left text.
    QTest::keyClick(edit.get(), rightToLeft ? Qt::Key_Right : Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(edit->selectedText(), QStringLiteral("1"));
    QVERIFY(inside.contains(edit->CursorRect().center()));

    // A click lands on a character of the part shown.
    QTest::mouseClick(edit.get(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(edit->width() / 2, edit->height() / 2));
    const int clicked = edit->cursorPosition();
    // The text fills the view, so a click in the middle can hit neither its start nor its end.
    QVERIFY(clicked > 0);
    QVERIFY(clicked < edit->TextUtf16().size());
}

void TestEdit::drop()
{
    edit->ResetText(QStringLiteral("12"));
    QMimeData data;
    // The NUL is put between the two digits, so that a text cut short at it would lose the 4.
    data.setText(QStringLiteral("3") + QChar(0) + QStringLiteral("4"));
    // Let go after the end: the text goes in there, without its NUL.
    const QPointF at(edit->width() - 3, edit->height() / 2);
    // A drop is preceded by an enter event, and the box has to accept that one for the drag to go
    // on.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edit.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edit.get(), &dropped);
    QCOMPARE(edit->TextUtf16(), QStringLiteral("1234"));
    // The whole drop is one step, so a single undo takes out both characters.
    QTest::keySequence(edit.get(), QKeySequence::Undo);
    QCOMPARE(edit->TextUtf16(), QStringLiteral("12"));
}

void TestEdit::dropShowsWhereItLands()
{
    // While text is dragged over the box, an insertion caret stands where it
    // would land, and goes with the drag.
    edit->ResetText(u"ab      cd"_s);
    // Measures where a position is on the screen, then puts the caret back to 0. Left among the
    // blanks, the box's own caret would be taken for the mark of the drag.
    const auto caretX = [&](int position) {
        edit->setCursorPosition(position);
        const int x = edit->CursorRect().x();
        edit->setCursorPosition(0);
        return x;
    };
    // The six blanks are units 2 to 7, so 3 and 6 both have blanks on either side, and nothing but
    // the base colour is expected there.
    const int early = caretX(3);
    const int late = caretX(6);
    const QColor base = edit->palette().color(QPalette::Base);
    const QRect line = edit->CursorRect();
    // Whether anything is drawn in the blanks at x.
    const auto marked = [&](int x) {
        const QImage image = edit->grab().toImage();
        for (int y = line.top() + 1; y < line.bottom(); ++y) {
            for (int dx = -1; dx <= 1; ++dx) {
                if (image.pixelColor(x + dx, y) != base) {
                    return true;
                }
            }
        }
        return false;
    };
    // Both places must be blank before the drag, or the checks that follow would say nothing.
    QVERIFY(!marked(early));
    QVERIFY(!marked(late));
    QMimeData data;
    data.setText(u"z"_s);
    const int y = edit->height() / 2;
    QDragEnterEvent enter(QPoint(early, y), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edit.get(), &enter);
    QVERIFY(marked(early));
    QVERIFY(!marked(late));
    QDragMoveEvent move(QPoint(late, y), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edit.get(), &move);
    // The old mark has to go when the new one appears.
    QVERIFY(!marked(early));
    QVERIFY(marked(late));
    QDragLeaveEvent leave;
    QApplication::sendEvent(edit.get(), &leave);
    QVERIFY(!marked(late));

    // The leave ended the first drag, so a new one has to enter before the drop.
    QApplication::sendEvent(edit.get(), &enter);
    QDropEvent dropped(QPointF(early, y), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edit.get(), &dropped);
    QCOMPARE(edit->TextUtf16(), u"ab z     cd"_s);
    // Takes the caret away from the blanks, so that it cannot pass for a mark left behind.
    edit->setCursorPosition(0);
    QVERIFY(!marked(late));
}

void TestEdit::inputMethod()
{
    edit->ResetText(QStringLiteral("12"));
    // Only a preedit string, with nothing to commit.
    QInputMethodEvent compose(QStringLiteral("ab"), {});
    QApplication::sendEvent(edit.get(), &compose);
    // What is being composed is no text yet.
    QCOMPARE(edit->TextUtf16(), QStringLiteral("12"));
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("\u00E9"));
    QApplication::sendEvent(edit.get(), &commit);
    // The commit takes the place of what was being composed: é is added and "ab" never gets into
    // the text.
    QCOMPARE(edit->TextUtf16(), QStringLiteral("12\u00E9"));
    QCOMPARE(edit->inputMethodQuery(Qt::ImSurroundingText).toString(), QStringLiteral("12\u00E9"));
    QCOMPARE(edit->inputMethodQuery(Qt::ImCursorPosition).toInt(), 3);
    // The rectangle is in the box's own coordinates, so it is compared with rect() and not with a
    // place on the screen.
    QVERIFY(edit->rect().contains(edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center()));

    // Input methods see the text around the caret only.
    edit->ResetText(QString(100000, QLatin1Char('7')));
    const QString around = edit->inputMethodQuery(Qt::ImSurroundingText).toString();
    QVERIFY(!around.isEmpty());
    QVERIFY(around.size() < 10000);
    // The position counts from the start of the piece handed out and not of the whole text. The
    // caret is at the end, so it equals the size of that piece and not 100000.
    QCOMPARE(edit->inputMethodQuery(Qt::ImCursorPosition).toInt(), around.size());
}

void TestEdit::accessible()
{
    edit->setAccessibleName(QStringLiteral("Число"));
    edit->ResetText(QStringLiteral("12345"));
    // Qt keeps the interface and deletes it along with the box, so the test must not.
    QAccessibleInterface *box = QAccessible::queryAccessibleInterface(edit.get());
    QVERIFY(box != nullptr);
    QCOMPARE(box->role(), QAccessible::EditableText);
    QCOMPARE(box->text(QAccessible::Name), QStringLiteral("Число"));
    QCOMPARE(box->text(QAccessible::Value), QStringLiteral("12345"));
    QAccessibleTextInterface *text = box->textInterface();
    QVERIFY(text != nullptr);
    QCOMPARE(text->characterCount(), 5);
    // The second offset is left out of the range: 1 to 3 are the characters at 1 and 2.
    QCOMPARE(text->text(1, 3), QStringLiteral("23"));
    // The first argument is the number of the selection, the other two are its start and end, so
    // units 1 to 3 are selected.
    text->setSelection(0, 1, 4);
    QCOMPARE(edit->selectedText(), QStringLiteral("234"));
    QAccessibleEditableTextInterface *editable = box->editableTextInterface();
    QVERIFY(editable != nullptr);
    // Puts one character in place of the two at 0 and 1, so the text gets shorter by one and
    // starts with 9.
    editable->replaceText(0, 2, QStringLiteral("9"));
    QCOMPARE(edit->TextUtf16(), QStringLiteral("9345"));
    QVERIFY(box->state().editable);
    edit->setReadOnly(true);
    // state() returns a value, so it is asked again after the change.
    QVERIFY(box->state().readOnly);
}

void TestEdit::accessibleCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("direction"); // 1: rightwards, -1: leftwards
    QTest::newRow("Latin") << u"abc def"_s << 1;
    QTest::newRow("digits and blanks") << u"1  234 5"_s << 1;
    QTest::newRow("surrogate pairs") << u"a\U0001F600b\U00010400"_s << 1;
    QTest::newRow("Hebrew") << u"\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5"_s << -1;
}

void TestEdit::accessibleCharacters()
{
    // Each character has its own box on the screen, in the order the writing
    // runs, and the box leads back to it.
    QFETCH(QString, text);
    QFETCH(int, direction);
    edit->ResetText(text);
    QAccessibleTextInterface *accessible =
        QAccessible::queryAccessibleInterface(edit.get())->textInterface();
    QVERIFY(accessible != nullptr);
    // Accessibility gives rectangles on the screen, so the box's own is mapped there before the
    // two are compared.
    const QRect widget(edit->mapToGlobal(QPoint(0, 0)), edit->size());
    QRect previous;
    for (int offset = 0; offset < text.size(); ++offset) {
        // A pair has one box, asked for at its first half; the second half is no character of its
        // own.
        if (text.at(offset).isLowSurrogate()) {
            continue;
        }
        const QRect box = accessible->characterRect(offset);
        const QString where = u"offset %1: %2"_s.arg(offset).arg(
            u"%1,%2 %3x%4"_s.arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height()));
        QVERIFY2(box.width() > 1 && widget.contains(box), qPrintable(where));
        // The way back: the middle of the box must lead to the offset it came from, and not to a
        // neighbour.
        QVERIFY2(accessible->offsetAtPoint(box.center()) == offset, qPrintable(where));
        if (!previous.isNull()) {
            // The sign makes one check serve both directions: in Hebrew a step from x 50 to 40
            // gives -10 times -1, which is above 0.
            QVERIFY2((box.center().x() - previous.center().x()) * direction > 0, qPrintable(where));
        }
        previous = box;
    }
}

void TestEdit::accessibleCharacterOutOfView()
{
    // A character far from the view gets a box just outside the box.
    edit->ResetText(QString(20000, u'7'));
    QAccessibleTextInterface *accessible =
        QAccessible::queryAccessibleInterface(edit.get())->textInterface();
    QVERIFY(accessible != nullptr);
    const QRect widget(edit->mapToGlobal(QPoint(0, 0)), edit->size());
    const QRect first = accessible->characterRect(0);
    // Out of view is not empty: the box still has a size, and it ends left of the widget's edge.
    QVERIFY(!first.isEmpty());
    QVERIFY(first.right() < widget.left());
    // The last of the 20000 offsets, which is in view.
    const QRect last = accessible->characterRect(19999);
    QVERIFY(widget.contains(last));
}

// The class is declared in a .cpp file, so the generated moc code has to be included below it;
// without that code QTest could not find the slots.
QTEST_MAIN(TestEdit)
#include "tst_edit.moc"
