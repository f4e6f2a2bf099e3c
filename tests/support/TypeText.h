// Typing and pasting any text into a widget, as a keyboard does: one key
// press a character (QTest::keyClicks knows only Latin-1); the one driver of
// the memo's edits that its tests share; and where the memo takes its mouse.
#pragma once

#include "toolkit/memo/TMemo.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMetaType>
#include <QMimeData>
#include <QString>
#include <QTest>
#include <QWidget>

inline void typeText(QWidget *widget, const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype length = text.at(i).isHighSurrogate() ? 2 : 1;
        const QString character = text.mid(i, length);
        i += length - 1;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, character);
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, character);
        QApplication::sendEvent(widget, &release);
    }
}

// Ctrl+V, in the widget given the focus, of text put on the clipboard as
// mime data, so that it reaches the widget exactly as it stands.
inline void pasteText(QWidget *widget, const QString &text)
{
    auto *data = new QMimeData;
    data->setText(text);
    QApplication::clipboard()->setMimeData(data);
    widget->setFocus();
    QTest::keySequence(widget, QKeySequence::Paste);
}

// The widget that takes the memo's mouse, drag and context-menu events, and
// a point of the memo in that widget's coordinates.
inline QWidget *MemoInputWidget(TMemo *memo)
{
    return memo;
}

inline QPoint MemoInputPoint(TMemo *memo, const QPoint &point)
{
    return MemoInputWidget(memo)->mapFrom(memo, point);
}

enum class Edit
{
    Type,       // the argument, typed at the caret
    Enter,      // Enter
    ShiftEnter, // Shift+Enter
    Backspace,
    Delete,
    Paste,      // the argument from the clipboard, Ctrl+V
    Cut,        // Ctrl+X of the selection
    Undo,       // the argument pasted (one undo step), then Ctrl+Z
    Redo,       // the argument pasted, Ctrl+Z, then Ctrl+Shift+Z
    SelectType, // select all, then type the argument
    Write,      // the argument written by the program (SetText)
    PreEdit,    // the argument composed by an input method, not yet committed
    Commit,     // the argument composed, then committed, by an input method
};

Q_DECLARE_METATYPE(Edit)

// Selects from anchor to caret, positions in the memo (caret -1: the end;
// anchor -1: nothing selected), then makes the edit as the user would.
inline void editMemo(TMemo *memo, qsizetype caret, qsizetype anchor, Edit edit,
                     const QString &argument)
{
    caret = caret < 0 ? memo->Length() : caret;
    memo->SetSelection(anchor < 0 ? caret : anchor, caret);
    switch (edit) {
    case Edit::Type:
        typeText(memo, argument);
        break;
    case Edit::Enter:
        QTest::keyClick(memo, Qt::Key_Return);
        break;
    case Edit::ShiftEnter:
        QTest::keyClick(memo, Qt::Key_Return, Qt::ShiftModifier);
        break;
    case Edit::Backspace:
        QTest::keyClick(memo, Qt::Key_Backspace);
        break;
    case Edit::Delete:
        QTest::keyClick(memo, Qt::Key_Delete);
        break;
    case Edit::Paste:
        pasteText(memo, argument);
        break;
    case Edit::Cut:
        QTest::keySequence(memo, QKeySequence::Cut);
        break;
    case Edit::Undo:
    case Edit::Redo:
        pasteText(memo, argument);
        QTest::keySequence(memo, QKeySequence::Undo);
        if (edit == Edit::Redo) {
            QTest::keySequence(memo, QKeySequence::Redo);
        }
        break;
    case Edit::SelectType:
        memo->selectAll();
        typeText(memo, argument);
        break;
    case Edit::Write:
        memo->SetText(argument.toUtf8());
        break;
    case Edit::PreEdit:
    case Edit::Commit: {
        const QList<QInputMethodEvent::Attribute> caretAtEnd = {
            {QInputMethodEvent::Cursor, int(argument.size()), 1}};
        QInputMethodEvent composing(argument, caretAtEnd);
        QApplication::sendEvent(memo, &composing);
        if (edit == Edit::Commit) {
            QInputMethodEvent commit;
            commit.setCommitString(argument);
            QApplication::sendEvent(memo, &commit);
        }
        break;
    }
    }
}
