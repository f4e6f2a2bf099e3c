// The keys of a merging row (MergingRows.h) pressed in a text box, the one
// driver that the boxes' tests share.
#pragma once

#include "support/TypeText.h"

#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeySequence>
#include <QString>
#include <QTest>
#include <QWidget>

#include <functional>

// write stands for 'W', the program's write of "w".
inline void pressMergingKeys(QWidget *box, const QString &keys,
                             const std::function<void()> &write = {})
{
    using namespace Qt::StringLiterals;
    // Branches that use up more than one code unit move i to the last unit they used, and the
    // loop's own increment then steps past it.
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const QChar key = keys[i];
        if (key == u'\b' || key == u'[') {
            QTest::keyClick(box, Qt::Key_Backspace,
                            key == u'[' ? Qt::ControlModifier : Qt::NoModifier);
        } else if (key == QChar(0x7f) || key == u']') {
            QTest::keyClick(box, Qt::Key_Delete,
                            key == u']' ? Qt::ControlModifier : Qt::NoModifier);
        } else if (key == u'<' || key == u'>') {
            QTest::keyClick(box, key == u'<' ? Qt::Key_Left : Qt::Key_Right);
        } else if (key == u'#') {
            QTest::keyClick(box, Qt::Key_Left, Qt::ShiftModifier);
        } else if (key == u'*') {
            QTest::keySequence(box, QKeySequence::SelectAll);
        } else if (key == u'\n') {
            QTest::keyClick(box, Qt::Key_Return);
        } else if (key == u'|' || key == u'}') {
            // The text replaces what the clipboard held and stays there after the paste.
            QGuiApplication::clipboard()->setText(key == u'|' ? u"p q"_s : u"p\r\n"_s);
            QTest::keySequence(box, QKeySequence::Paste);
        } else if (key == u'W') {
            // A row with 'W' needs a write from the caller: calling the empty default throws
            // std::bad_function_call.
            write();
        } else if (key == u'`') {
            // Each opening '`' needs its closing one. In "b`cd`e" i is 1 and end is 4, so mid(2,
            // 2) gives "cd" and the loop resumes at 'e'.
            const qsizetype end = keys.indexOf(u'`', i + 1);
            const QString text = keys.mid(i + 1, end - i - 1);
            QInputMethodEvent composing(text, {});
            QGuiApplication::sendEvent(box, &composing);
            // This event carries no preedit text, so it ends the composition as it commits.
            QInputMethodEvent commit;
            commit.setCommitString(text);
            QGuiApplication::sendEvent(box, &commit);
            i = end;
        } else {
            // A surrogate pair goes to typeText whole, so that the box gets one key press with
            // both halves, not two with a lone half each.
            const qsizetype units = key.isHighSurrogate() ? 2 : 1;
            typeText(box, keys.mid(i, units));
            i += units - 1;
        }
    }
}
