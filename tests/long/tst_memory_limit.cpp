// The clean-up buttons and every way the text of a text box changes, when the
// process runs short of address space: what cannot be completed leaves the
// box as it was, says so in the error box, and never crashes. The test lowers
// its own address-space limit (RLIMIT_AS) to a little above what it already
// uses.
#include "support/ProcessStatus.h"
#include "support/Sanitizers.h"
#include "toolkit/TApplication.h"
#include "toolkit/TErrorBox.h"
#include "window/Unit1.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTimer>

#include <malloc.h>

#include <functional>
#include <memory>

namespace {

// Address space of this process in kilobytes (VmSize of /proc/self/status).
qint64 addressSpaceKilobytes()
{
    return StatusKilobytes("VmSize");
}

// The ways the text of a box changes, each as the user makes it.
enum class Way
{
    Type,
    Enter,
    Backspace,
    Delete,
    WordBackspace,
    WordDelete,
    PasteByKey,
    PasteByMenu,
    PasteByMiddleClick,
    Drop,
    Cut,
    Commit,
    Undo,
    Redo,
    UndoCleanUp,
    SetText,
    AssistiveInsert, // a screen reader's edit, through the editable-text interface
};

// What the user sees of a box: its text, caret, selection and history.
struct BoxState
{
    QString text; // the edit's; the memo's is compared as its bytes
    String bytes;
    qsizetype caret = 0;
    qsizetype anchor = 0;
    bool undoable = false;
    bool redoable = false;

    bool operator==(const BoxState &other) const
    {
        // Shared with the box's own text while it is unchanged: cheap.
        return text == other.text && bytes == other.bytes && caret == other.caret &&
               anchor == other.anchor && undoable == other.undoable && redoable == other.redoable;
    }
};

} // namespace

Q_DECLARE_METATYPE(Way)

class TestMemoryLimit : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void cleanUpShortOfMemory_data();
    void cleanUpShortOfMemory();
    void editShortOfMemory_data();
    void editShortOfMemory();
    void assistiveReadShortOfMemory_data();
    void assistiveReadShortOfMemory();

private:
    BoxState StateOf(QWidget *box) const;
    // Makes the change the way stands for in box, as the user would.
    void Change(QWidget *box, Way way, const QString &chunk, const std::function<void()> &setText);

    std::unique_ptr<TForm1> form;
    QStringList errorTexts;
    // Run when the error box is shown.
    std::function<void(TErrorBox &box)> onErrorBox;
};

void TestMemoryLimit::init()
{
    if (underAddressSanitizer) {
        QSKIP("AddressSanitizer reserves terabytes of address space up front");
    }
    form = std::make_unique<TForm1>();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    errorTexts.clear();
    onErrorBox = {};
    Application->SetErrorBoxHook([this](TErrorBox &box) {
        errorTexts << box.Text();
        if (onErrorBox) {
            onErrorBox(box);
        }
    });
}

void TestMemoryLimit::cleanup()
{
    Application->SetErrorBoxHook({});
    form.reset();
    // A row's clipboard, freed by the next, would give that one room.
    QApplication::clipboard()->clear();
    QApplication::clipboard()->clear(QClipboard::Selection);
}

void TestMemoryLimit::cleanUpShortOfMemory_data()
{
    // The memo's text, and the room above what the process uses once the text
    // is in. Joining a text into one paragraph takes about twice its size at
    // the peak (the library's result and the memo's one copy of it; the undo
    // step keeps the old text as it was), and once the library's buffer is
    // there, which it keeps, about the text's size: 10 MB some 20 MB, then
    // some 10 MB; 50 MB some 100 MB.
    QTest::addColumn<int>("megabytes");
    QTest::addColumn<qint64>("headroomKilobytes");
    QTest::addColumn<bool>("completes");

    QTest::newRow("10 MB, 2 MB of room") << 10 << qint64{2'000} << false;
    QTest::newRow("10 MB, 5 MB of room") << 10 << qint64{5'000} << false;
    QTest::newRow("10 MB, 20 MB of room") << 10 << qint64{20'000} << true;
    QTest::newRow("50 MB, 10 MB of room") << 50 << qint64{10'000} << false;
    QTest::newRow("50 MB, 50 MB of room") << 50 << qint64{50'000} << false;
    QTest::newRow("10 MB, 3 GB of room") << 10 << qint64{3'000'000} << true;
    QTest::newRow("50 MB, 400 MB of room") << 50 << qint64{400'000} << true;
}

void TestMemoryLimit::cleanUpShortOfMemory()
{
    QFETCH(int, megabytes);
    QFETCH(qint64, headroomKilobytes);
    QFETCH(bool, completes);

    const String line = String("abcd ").repeated(199) + "abcd\r\n";
    const int lines = megabytes * 1'000'000 / int(line.size());
    const String text = line.repeated(lines);
    const String joined = String("abcd ").repeated(199).append("abcd").repeated(lines);
    form->Memo1->SetText(text);
    QCoreApplication::processEvents();
    QCOMPARE(form->Label2->Caption(), String::number(lines));

    {
        const AddressSpaceLimit limit(addressSpaceKilobytes() + headroomKilobytes);
        QVERIFY(limit.isSet());
        form->Button3->click();

        QCoreApplication::processEvents();
    }
    if (completes) {
        QVERIFY(errorTexts.isEmpty());
        QVERIFY(form->Memo1->Text() == joined);
        QCOMPARE(form->Label2->Caption(), String("0"));
        return;
    }
    // The memo as it was, and the user told why nothing happened.
    QCOMPARE(errorTexts, QStringList{QStringLiteral("Out of memory.")});
    QVERIFY(form->Memo1->Text() == text);
    QCOMPARE(form->Label2->Caption(), String::number(lines));
    // And the memo still works, with the room it needs.
    if (megabytes > 10) {
        return;
    }
    form->Button3->click();
    QVERIFY(form->Memo1->Text() == joined);
}

void TestMemoryLimit::editShortOfMemory_data()
{
    // The box, the way, and the size of its text; the room above what the
    // process uses is a few megabytes, less than any of these changes needs
    // while the test holds the old text (so that the box must copy it).
    QTest::addColumn<bool>("memo");
    QTest::addColumn<Way>("way");
    QTest::addColumn<int>("megabytes");

    const std::pair<Way, const char *> ways[] = {
        {Way::Type, "typing"},
        {Way::Enter, "Enter"},
        {Way::Backspace, "Backspace"},
        {Way::Delete, "Delete"},
        {Way::WordBackspace, "Ctrl+Backspace"},
        {Way::WordDelete, "Ctrl+Delete"},
        {Way::PasteByKey, "paste by key"},
        {Way::PasteByMenu, "paste by menu"},
        {Way::PasteByMiddleClick, "paste by middle click"},
        {Way::Drop, "drop"},
        {Way::Cut, "cut"},
        {Way::Commit, "input method commit"},
        {Way::Undo, "undo"},
        {Way::Redo, "redo"},
        {Way::UndoCleanUp, "undo of a clean-up"},
        {Way::SetText, "SetText"},
        {Way::AssistiveInsert, "assistive insert"},
    };
    for (const bool memo : {true, false}) {
        for (const auto &[way, name] : ways) {
            if (!memo && (way == Way::Enter || way == Way::UndoCleanUp)) {
                continue; // Enter goes to the window; the clean-ups are the memo's
            }
            for (const int megabytes : {10, 50}) {
                QTest::addRow("%s, %s, %d MB", memo ? "Memo1" : "Edit1", name, megabytes)
                    << memo << way << megabytes;
            }
        }
    }
}

BoxState TestMemoryLimit::StateOf(QWidget *box) const
{
    BoxState state;
    if (box == form->Memo1) {
        state.bytes = form->Memo1->Text();
        state.caret = form->Memo1->CaretPosition();
        state.anchor = form->Memo1->AnchorPosition();
        state.undoable = form->Memo1->isUndoAvailable();
        state.redoable = form->Memo1->isRedoAvailable();
    } else {
        TEdit *edit = form->Edit1;
        state.text = edit->TextUtf16();
        state.caret = edit->cursorPosition();
        // The selection's other end from the caret, or the caret itself.
        state.anchor = state.caret;
        if (edit->hasSelectedText()) {
            const qsizetype start = edit->selectionStart();
            state.anchor = start == state.caret ? start + edit->selectionLength() : start;
        }
        state.undoable = edit->isUndoAvailable();
        state.redoable = edit->isRedoAvailable();
    }
    return state;
}

void TestMemoryLimit::Change(QWidget *box, Way way, const QString &chunk,
                             const std::function<void()> &setText)
{
    const QPoint caret =
        box == form->Memo1 ? form->Memo1->CaretRect().center() : form->Edit1->CursorRect().center();
    switch (way) {
    case Way::Type:
        QTest::keyClick(box, Qt::Key_X);
        break;
    case Way::Enter:
        QTest::keyClick(box, Qt::Key_Return);
        break;
    case Way::Backspace:
        QTest::keyClick(box, Qt::Key_Backspace);
        break;
    case Way::Delete:
        QTest::keyClick(box, Qt::Key_Delete);
        break;
    case Way::WordBackspace:
        QTest::keyClick(box, Qt::Key_Backspace, Qt::ControlModifier);
        break;
    case Way::WordDelete:
        QTest::keyClick(box, Qt::Key_Delete, Qt::ControlModifier);
        break;
    case Way::PasteByKey:
    case Way::Cut:
    case Way::Undo:
    case Way::UndoCleanUp:
    case Way::Redo: {
        const QKeySequence::StandardKey key = way == Way::PasteByKey ? QKeySequence::Paste
                                              : way == Way::Cut      ? QKeySequence::Cut
                                              : way == Way::Redo     ? QKeySequence::Redo
                                                                     : QKeySequence::Undo;
        QTest::keySequence(box, key);
        break;
    }
    case Way::PasteByMenu: {
        // The menu is opened first, with room; the click is the change.
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu != nullptr);
        auto *paste = menu->findChild<QAction *>(QStringLiteral("edit-paste"));
        QVERIFY(paste != nullptr && paste->isEnabled());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(paste).center());
        break;
    }
    case Way::PasteByMiddleClick:
        QTest::mouseClick(box, Qt::MiddleButton, {}, caret);
        break;
    case Way::Drop: {
        QMimeData data;
        data.setText(chunk);
        QDragEnterEvent enter(caret, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box, &enter);
        QDropEvent drop(caret, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box, &drop);
        break;
    }
    case Way::Commit: {
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("x"));
        QApplication::sendEvent(box, &commit);
        break;
    }
    case Way::SetText:
        // As a handler of the window writes it.
        TApplication::HandleEvent(setText);
        break;
    case Way::AssistiveInsert: {
        // Called from the event loop, as the accessibility bridge calls it.
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(box);
        QVERIFY(accessible != nullptr && accessible->editableTextInterface() != nullptr);
        const int at = accessible->textInterface()->cursorPosition();
        QTimer::singleShot(0, box, [accessible, at] {
            accessible->editableTextInterface()->insertText(at, QStringLiteral("x"));
        });
        QCoreApplication::processEvents();
        break;
    }
    }
}

void TestMemoryLimit::editShortOfMemory()
{
    QFETCH(bool, memo);
    QFETCH(Way, way);
    QFETCH(int, megabytes);

    if (way == Way::PasteByMiddleClick && !QApplication::clipboard()->supportsSelection()) {
        QSKIP("The platform has no selection to paste");
    }
    QWidget *box = memo ? static_cast<QWidget *>(form->Memo1) : form->Edit1;
    const String line = String("abcd ").repeated(199) + "abcd\r\n";
    const String text = line.repeated(megabytes * 1'000'000 / int(line.size()));
    // A fifth of the text, for pastes and drops.
    const QString chunk = QStringLiteral("efgh ").repeated(megabytes * 1'000'000 / 25);
    // Another text of the same size, for SetText.
    const String other = String(text).replace('a', 'e');
    const QString otherUtf16 = QString::fromUtf8(other);
    std::function<void()> setText;
    if (memo) {
        form->Memo1->SetText(text);
        const qsizetype middle = form->Memo1->Length() / 2;
        form->Memo1->SetSelection(middle, middle);
        setText = [this, &other] { form->Memo1->SetText(other); };
    } else {
        form->Edit1->ResetText(QString::fromUtf8(String("abcd ").repeated(megabytes * 200'000)));
        form->Edit1->setCursorPosition(int(form->Edit1->TextUtf16().size() / 2));
        setText = [this, &other] { form->Edit1->SetText(other); };
    }
    box->setFocus();
    switch (way) {
    case Way::Cut:
        if (memo) {
            form->Memo1->SetSelection(form->Memo1->CaretPosition(),
                                      form->Memo1->CaretPosition() + 1'000);
        } else {
            form->Edit1->setSelection(form->Edit1->cursorPosition(), 1'000);
        }
        break;
    case Way::Undo:
    case Way::Redo:
        QTest::keyClick(box, Qt::Key_Y);
        if (way == Way::Redo) {
            QTest::keySequence(box, QKeySequence::Undo);
        }
        break;
    case Way::UndoCleanUp:
        form->Button3->click();
        box->setFocus();
        break;
    case Way::PasteByKey:
    case Way::PasteByMenu: {
        auto *data = new QMimeData;
        data->setText(chunk);
        QApplication::clipboard()->setMimeData(data);
        if (way == Way::PasteByMenu) {
            const QPoint at = box->rect().center();
            QContextMenuEvent open(QContextMenuEvent::Mouse, at, box->mapToGlobal(at));
            QApplication::sendEvent(box, &open);
        }
        break;
    }
    case Way::PasteByMiddleClick: {
        auto *data = new QMimeData;
        data->setText(chunk);
        QApplication::clipboard()->setMimeData(data, QClipboard::Selection);
        break;
    }
    default:
        break;
    }
    QCoreApplication::processEvents();
    QVERIFY(errorTexts.isEmpty());
    // Held here, the old text is shared with the box: any change must copy it.
    const BoxState before = StateOf(box);

    // When the error box comes, the edit has been left whole; the box takes
    // the focus while it is up, as a real one does.
    bool intactWhenShown = false;
    onErrorBox = [&](TErrorBox &shown) {
        intactWhenShown = StateOf(box) == before;
        shown.show();
        shown.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &shown);
        shown.OkButton()->click();
    };
    {
        const AddressSpaceLimit limit(addressSpaceKilobytes() + 5'000);
        QVERIFY(limit.isSet());
        Change(box, way, chunk, setText);
        QCoreApplication::processEvents();
    }
    if (way == Way::UndoCleanUp) {
        // The clean-up's step keeps the old text itself: taking it back
        // needs no memory, and completes.
        QVERIFY(errorTexts.isEmpty());
        QVERIFY(form->Memo1->Text() == text);
        return;
    }
    QCOMPARE(errorTexts, QStringList{QStringLiteral("Out of memory.")});
    QVERIFY(intactWhenShown);
    QVERIFY(StateOf(box) == before);
    QTRY_COMPARE(QApplication::focusWidget(), box);
    if (QWidget *popup = QApplication::activePopupWidget()) {
        popup->close();
    }
    // And the box still works, with the room it needs.
    if (megabytes > 10) {
        return;
    }
    errorTexts.clear();
    if (way == Way::PasteByMenu) {
        const QPoint at = box->rect().center();
        QContextMenuEvent open(QContextMenuEvent::Mouse, at, box->mapToGlobal(at));
        QApplication::sendEvent(box, &open);
    }
    Change(box, way, chunk, setText);
    QCoreApplication::processEvents();
    QVERIFY(errorTexts.isEmpty());
    QVERIFY(!(StateOf(box) == before));
}

void TestMemoryLimit::assistiveReadShortOfMemory_data()
{
    QTest::addColumn<bool>("memo");
    QTest::newRow("Memo1") << true;
    QTest::newRow("Edit1") << false;
}

// A screen reader reading the whole text, which may take memory the process
// does not have: it is answered with the text or, short of memory, with no
// text (the memo's needs converting), and nothing changes.
void TestMemoryLimit::assistiveReadShortOfMemory()
{
    QFETCH(bool, memo);
    QWidget *box = memo ? static_cast<QWidget *>(form->Memo1) : form->Edit1;
    if (memo) {
        form->Memo1->SetText(String("abcd ").repeated(4'000'000));
    } else {
        form->Edit1->ResetText(QString::fromUtf8(String("abcd ").repeated(4'000'000)));
    }
    QCoreApplication::processEvents();
    const BoxState before = StateOf(box);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(box);
    QVERIFY(accessible != nullptr && accessible->textInterface() != nullptr);
    const int length = accessible->textInterface()->characterCount();
    QString value = QStringLiteral("unread");
    QString range = QStringLiteral("unread");
    {
        const AddressSpaceLimit limit(addressSpaceKilobytes() + 5'000);
        QVERIFY(limit.isSet());
        value = accessible->text(QAccessible::Value);
        range = accessible->textInterface()->text(0, length);
    }
    QVERIFY(value.isEmpty() || value.size() == length);
    QVERIFY(range.isEmpty() || range.size() == length);
    QVERIFY(errorTexts.isEmpty());
    QVERIFY(StateOf(box) == before);
    // With room, the same reads give the text.
    QCOMPARE(accessible->textInterface()->text(0, length).size(), length);
}

int main(int argc, char *argv[])
{
    // Large blocks always come from the system, so that each of them meets
    // the lowered limit, whatever was freed before.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    TApplication application(argc, argv);
    application.Initialize();
    TestMemoryLimit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_memory_limit.moc"
