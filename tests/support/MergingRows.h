// The undo history's merging rules as rows of a data-driven test, shared by
// the store's own test (through MemoUndo) and both text boxes' (through
// keys), so that every layer is held to the same table.
//
// Keys from a text and a caret: letters typed, '\b' Backspace, '\x7f'
// Delete, '[' Ctrl+Backspace, ']' Ctrl+Delete, '<' and '>' caret left and
// right, '#' Shift+Left, '*' select all, '\n' Enter, '|' paste of "p q",
// '}' paste of "p" and a line break, 'W' a write of "w", '`' the text up to
// the next '`' composed and committed by an input method; then undo until
// nothing is left: the text and caret after each.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTest>

// singleLine: only the rows that a single-line box runs (no line breaks,
// pastes or writes, which its history takes otherwise), with the carets it
// gives (the last list of a row; none for the memo's alone): it puts the
// caret back where it stood before the step, the memo just after the text
// put back.
inline void AddMergingRows(bool singleLine = false)
{
    using namespace Qt::StringLiterals;
    QTest::addColumn<QByteArray>("initial");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QList<QByteArray>>("texts");
    QTest::addColumn<QList<int>>("carets");

    const auto row = [singleLine](const char *name, const QByteArray &initial, int caret,
                                  const QString &keys, const QList<QByteArray> &texts,
                                  const QList<int> &carets, const QList<int> &lineCarets = {}) {
        if (!singleLine) {
            QTest::newRow(name) << initial << caret << keys << texts << carets;
        } else if (!lineCarets.isEmpty()) {
            QTest::newRow(name) << initial << caret << keys << texts << lineCarets;
        }
    };
    row("typing with blanks", "ab", 2, u"c d e"_s, {"ab"}, {2}, {2});
    row("backspaces", "abcd", 4, u"\b\b\b"_s, {"abcd"}, {4}, {4});
    row("deletes", "abcd", 1, u"\x7f\x7f"_s, {"abcd"}, {3}, {1});
    row("delete then backspace", "abcd", 2, u"\x7f\b"_s, {"abcd"}, {3}, {2});
    row("typing then backspace", "a", 1, u"bc\b"_s, {"abc", "a"}, {3, 1}, {3, 1});
    row("enter between", "", 0, u"a\nb"_s, {"a\r\n", "a", ""}, {2, 1, 0});
    row("backspace over a line break", "ab\r\ncd", 5, u"\b\b\b\b"_s, {"ab", "ab\r\n", "ab\r\ncd"},
        {2, 3, 5});
    row("caret moved away", "ab", 2, u"c<<x"_s, {"abc", "ab"}, {1, 2}, {1, 2});
    row("caret moved away and back", "abcd", 4, u"\b<>\b"_s, {"abc", "abcd"}, {3, 4}, {3, 4});
    row("paste between typing", "", 0, u"a|b"_s, {"a", ""}, {1, 0});
    row("paste ending in a line break", "", 0, u"a}b"_s, {"ap\r\n", "a", ""}, {3, 1, 0});
    // An input method's commits merge as typed keys do.
    row("input-method commits", "", 0, u"`ka``ka``ka`` ``ma``ma`` `"_s, {""}, {0}, {0});
    row("typing then a commit", "a", 1, u"b`cd`e"_s, {"a"}, {1}, {1});
    row("a commit after the caret moved away", "ab", 2, u"`c`<<`x`"_s, {"abc", "ab"}, {1, 2},
        {1, 2});
    row("typing over a selection", "abc", 3, u"#x y"_s, {"abc"}, {3}, {2});
    row("paste over everything, then typing", "abc", 3, u"*|x"_s, {"abc"}, {3});
    row("everything deleted, then typing", "ab\r\nc", 0, u"*\bxy"_s, {"", "ab\r\nc"}, {0, 4});
    row("write between typing", "a", 1, u"bWc"_s, {"w", "ab", "a"}, {0, 2, 1});
    row("four bytes typed and removed", "a", 1, u"😀😀\b"_s, {"a😀😀", "a"}, {5, 1}, {5, 1});
    // A word erased is a step of its own: nothing joins it, it joins nothing.
    row("words erased back", "aaa bbb ccc", 11, u"[["_s, {"aaa bbb ", "aaa bbb ccc"}, {8, 11},
        {8, 11});
    row("words erased forward", "aaa bbb ccc", 0, u"]]"_s, {"bbb ccc", "aaa bbb ccc"}, {4, 4},
        {0, 0});
    row("a word erased, then backspace", "aaa bbb", 7, u"[\b"_s, {"aaa ", "aaa bbb"}, {4, 7},
        {4, 7});
}
