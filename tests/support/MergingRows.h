// The undo history's merging rules as rows of a data-driven test, shared by
// the store's own test (through MemoUndo) and the memo's (through keys), so
// that both layers are held to the same table.
//
// Keys from a text and a caret: letters typed, '\b' Backspace, '\x7f'
// Delete, '<' and '>' caret left and right, '#' Shift+Left, '*' select all,
// '\n' Enter, '|' paste of "p q", '}' paste of "p" and a line break, 'W' a
// write of "w"; then undo until nothing is left: the text and caret after
// each.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTest>

inline void AddMergingRows()
{
    using namespace Qt::StringLiterals;
    QTest::addColumn<QByteArray>("initial");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QList<QByteArray>>("texts");
    QTest::addColumn<QList<int>>("carets");

    QTest::newRow("typing with blanks")
        << QByteArray("ab") << 2 << u"c d e"_s << QList<QByteArray>{"ab"} << QList<int>{2};
    QTest::newRow("backspaces") << QByteArray("abcd") << 4 << u"\b\b\b"_s
                                << QList<QByteArray>{"abcd"} << QList<int>{4};
    QTest::newRow("deletes") << QByteArray("abcd") << 1 << u"\x7f\x7f"_s
                             << QList<QByteArray>{"abcd"} << QList<int>{3};
    QTest::newRow("delete then backspace")
        << QByteArray("abcd") << 2 << u"\x7f\b"_s << QList<QByteArray>{"abcd"} << QList<int>{3};
    QTest::newRow("typing then backspace")
        << QByteArray("a") << 1 << u"bc\b"_s << QList<QByteArray>{"abc", "a"} << QList<int>{3, 1};
    QTest::newRow("enter between") << QByteArray() << 0 << u"a\nb"_s
                                   << QList<QByteArray>{"a\r\n", "a", ""} << QList<int>{2, 1, 0};
    QTest::newRow("backspace over a line break")
        << QByteArray("ab\r\ncd") << 5 << u"\b\b\b\b"_s
        << QList<QByteArray>{"ab", "ab\r\n", "ab\r\ncd"} << QList<int>{2, 3, 5};
    QTest::newRow("caret moved away")
        << QByteArray("ab") << 2 << u"c<<x"_s << QList<QByteArray>{"abc", "ab"} << QList<int>{1, 2};
    QTest::newRow("caret moved away and back")
        << QByteArray("abcd") << 4 << u"\b<>\b"_s << QList<QByteArray>{"abc", "abcd"}
        << QList<int>{3, 4};
    QTest::newRow("paste between typing")
        << QByteArray() << 0 << u"a|b"_s << QList<QByteArray>{"a", ""} << QList<int>{1, 0};
    QTest::newRow("paste ending in a line break")
        << QByteArray() << 0 << u"a}b"_s << QList<QByteArray>{"ap\r\n", "a", ""}
        << QList<int>{3, 1, 0};
    QTest::newRow("typing over a selection")
        << QByteArray("abc") << 3 << u"#x y"_s << QList<QByteArray>{"abc"} << QList<int>{3};
    QTest::newRow("paste over everything, then typing")
        << QByteArray("abc") << 3 << u"*|x"_s << QList<QByteArray>{"abc"} << QList<int>{3};
    QTest::newRow("everything deleted, then typing")
        << QByteArray("ab\r\nc") << 0 << u"*\bxy"_s << QList<QByteArray>{"", "ab\r\nc"}
        << QList<int>{0, 4};
    QTest::newRow("write between typing")
        << QByteArray("a") << 1 << u"bWc"_s << QList<QByteArray>{"w", "ab", "a"}
        << QList<int>{0, 2, 1};
    QTest::newRow("four bytes typed and removed")
        << QByteArray("a") << 1 << u"😀😀\b"_s << QList<QByteArray>{"a😀😀", "a"} << QList<int>{5, 1};
}
