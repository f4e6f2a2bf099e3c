// The memo's store, its normaliser and its undo history, without a widget:
// the mapping between positions and bytes, edits against a plain model, and
// undo and redo of every kind of step.
#include "support/MergingRows.h"
#include "support/ProcessStatus.h"
#include "support/Sanitizers.h"
#include "text/LibraryForm.h"
#include "text/LibraryFormReference.h"
#include "text/MemoStore.h"
#include "text/MemoUndo.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <new>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Where a buffer lies: QCOMPARE of two char pointers compares the strings.
const void *Address(const char *data)
{
    return data;
}

// The text as shown, a line break as "\n" (no byte order mark in these).
QString shownOf(const String &library)
{
    return QString::fromUtf8(library).replace(u"\r\n"_s, u"\n"_s);
}

// For each position of a library text, its offset, walked one character at
// a time; the middle of a surrogate pair maps to the pair's start.
std::vector<qsizetype> offsetsOf(const String &text)
{
    std::vector<qsizetype> offsets;
    qsizetype at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        offsets.push_back(at);
        if (lead >= 0xf0) {
            offsets.push_back(at);
        }
        at += lead == '\r' ? 2 : lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
    }
    offsets.push_back(text.size());
    return offsets;
}

// The text split at character boundaries into pieces of random sizes.
std::vector<String> piecesOf(const String &text, QRandomGenerator &random)
{
    std::vector<String> pieces;
    const std::vector<qsizetype> offsets = offsetsOf(text);
    qsizetype from = 0;
    for (std::size_t i = 0; i < offsets.size();) {
        i += 1 + random.bounded(3000);
        const qsizetype to = i < offsets.size() ? offsets[i] : text.size();
        pieces.push_back(text.mid(from, to - from));
        from = to;
    }
    return pieces;
}

String repeated(const String &piece, qsizetype bytes)
{
    return piece.repeated(bytes / piece.size() + 1);
}

// A text of words, Latin and Cyrillic, blanks between them, a line break
// after every twelfth, and now and then a character of four bytes.
String wordsText(qsizetype bytes, quint32 seed)
{
    QRandomGenerator random(seed);
    const String words[] = {"ab", "word", "Жж", "мир", "x", "text", "€", "😀"};
    String text;
    text.reserve(bytes + 16);
    for (int i = 1; text.size() < bytes; ++i) {
        text += words[random.bounded(8)];
        text += i % 12 == 0 ? "\r\n" : " ";
    }
    return text;
}

String withoutBlanks(String text)
{
    return text.replace(' ', String());
}

String withoutLineBreaks(String text)
{
    return text.replace("\r\n", String());
}

// An editor as the view drives the store and its history: a caret and an
// anchor in positions, keys as the view turns them into edits.
struct Editor
{
    MemoStore store;
    MemoUndo undo;
    MemoSelection selection;

    void Put(QByteArrayView text, MemoUndo::Merge merge)
    {
        const qsizetype from = std::min(selection.anchor, selection.caret);
        const qsizetype to = std::max(selection.anchor, selection.caret);
        const qsizetype offset = store.OffsetOf(from);
        const qsizetype end = from + shownOf(text.toByteArray()).size();
        const MemoChange change =
            undo.Edit(store, offset, store.OffsetOf(to), text, selection, {end, end}, merge);
        const qsizetype caret = change.position + change.insertedLength;
        selection = {caret, caret};
    }
    void Remove(bool forward)
    {
        if (selection.anchor != selection.caret) {
            Put({}, MemoUndo::Merge::Typing);
            return;
        }
        const qsizetype caret = selection.caret;
        const qsizetype other =
            forward ? std::min(caret + 1, store.Length()) : std::max<qsizetype>(caret - 1, 0);
        selection = {other, caret};
        Put({}, MemoUndo::Merge::Typing);
    }
    // Ctrl+Backspace or Ctrl+Delete in a text of letters and blanks: a word
    // and the blanks between it and the caret (back) or after it (forward),
    // as a step of its own.
    void RemoveWord(bool forward)
    {
        const QByteArray text = store.Text();
        qsizetype other = selection.caret;
        const auto blank = [&](qsizetype at) { return text.at(at) == ' '; };
        if (forward) {
            while (other < text.size() && !blank(other)) {
                ++other;
            }
            while (other < text.size() && blank(other)) {
                ++other;
            }
        } else {
            while (other > 0 && blank(other - 1)) {
                --other;
            }
            while (other > 0 && !blank(other - 1)) {
                --other;
            }
        }
        selection.anchor = other;
        Put({}, MemoUndo::Merge::Never);
    }
    void Move(qsizetype caret, bool keepAnchor = false)
    {
        selection = {keepAnchor ? selection.anchor : caret, caret};
        undo.EndMerge();
    }
};

} // namespace

class TestMemoStore : public QObject
{
    Q_OBJECT

private slots:
    void positions_data();
    void positions();
    void mapping_data();
    void mapping();
    void editsMoveTheShorterSide();
    void randomEdits_data();
    void randomEdits();

    void normaliser_data();
    void normaliser();
    void normaliserRandomBytes();

    void merging_data();
    void merging();
    void randomUndo();
    void historyLimit();
    void writes_data();
    void writes();
    void cleanUpRoundTrip();
    void wholeEditKeepsTheOldText();
    void wholeEditTakesAMovedText_data();
    void wholeEditTakesAMovedText();
    void shortOfMemory();
    void typingAfterALargePaste();
};

void TestMemoStore::positions_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qsizetype>("position");
    QTest::addColumn<qsizetype>("offset");

    const QByteArray mixed = "aЖ😀\r\nb€";
    QTest::newRow("start") << mixed << qsizetype(0) << qsizetype(0);
    QTest::newRow("after ASCII") << mixed << qsizetype(1) << qsizetype(1);
    QTest::newRow("after two bytes") << mixed << qsizetype(2) << qsizetype(3);
    QTest::newRow("middle of a pair") << mixed << qsizetype(3) << qsizetype(3);
    QTest::newRow("after a pair") << mixed << qsizetype(4) << qsizetype(7);
    QTest::newRow("a line break counts one") << mixed << qsizetype(5) << qsizetype(9);
    QTest::newRow("before three bytes") << mixed << qsizetype(6) << qsizetype(10);
    QTest::newRow("end") << mixed << qsizetype(7) << qsizetype(13);
    QTest::newRow("past the end") << mixed << qsizetype(99) << qsizetype(13);
    QTest::newRow("before the start") << mixed << qsizetype(-5) << qsizetype(0);
    QTest::newRow("empty") << QByteArray() << qsizetype(1) << qsizetype(0);
}

void TestMemoStore::positions()
{
    QFETCH(QByteArray, text);
    QFETCH(qsizetype, position);
    QFETCH(qsizetype, offset);

    MemoStore store;
    store.Adopt(text);
    QCOMPARE(store.OffsetOf(position), offset);
    // Back to the position, or to the pair's start, or clamped.
    const qsizetype back = store.PositionOf(offset);
    QVERIFY(back <= std::max<qsizetype>(position, 0));
    QCOMPARE(store.OffsetOf(back), offset);
}

void TestMemoStore::mapping_data()
{
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("ASCII") << QByteArray("hello, world");
    QTest::newRow("two bytes") << QByteArray("Жжж ёлка");
    QTest::newRow("three bytes") << QByteArray("€‰ – “x”");
    QTest::newRow("four bytes") << QByteArray("😀a😀😀");
    QTest::newRow("line breaks") << QByteArray("a\r\n\r\nb\r\n");
    QTest::newRow("only line breaks") << String("\r\n").repeated(12'000);
    // Every byte lane of the sixteen-byte count full, each of one kind.
    QTest::newRow("only four-byte characters") << String("😀").repeated(6'000);
    // Characters and line breaks across the places checkpoints fall.
    String across;
    for (int i = 0; i < 12; ++i) {
        across += String(4095 - i % 4, 'a') + "Ж😀\r\n€";
    }
    QTest::newRow("across checkpoints") << across;
    QTest::newRow("long paragraph")
        << String("x ").repeated(25'000) + "\r\n" + String("Жж😀").repeated(9'000) + "\r\nend";
    QTest::newRow("words") << wordsText(60'000, 7);
}

void TestMemoStore::mapping()
{
    QFETCH(QByteArray, text);

    // One store adopts the text, the other is typed and pasted together.
    MemoStore adopted;
    adopted.Adopt(text);
    MemoStore built;
    QRandomGenerator random(3);
    for (const String &piece : piecesOf(text, random)) {
        built.Replace(built.Size(), built.Size(), piece);
    }
    const std::vector<qsizetype> offsets = offsetsOf(text);
    const QString shown = shownOf(text);
    // For each offset: the first position at it when it is a boundary, the
    // next CR from it.
    std::vector<qsizetype> positionAt(std::size_t(text.size() + 1), -1);
    for (qsizetype position = shown.size(); position >= 0; --position) {
        positionAt[std::size_t(offsets[std::size_t(position)])] = position;
    }
    std::vector<qsizetype> nextCr(std::size_t(text.size() + 1), text.size());
    for (qsizetype offset = text.size() - 1; offset >= 0; --offset) {
        nextCr[std::size_t(offset)] =
            text[offset] == '\r' ? offset : nextCr[std::size_t(offset + 1)];
    }
    for (const MemoStore *store : {&adopted, &built}) {
        QCOMPARE(store->Text(), text);
        QVERIFY(store->CheckpointsAgree());
        QCOMPARE(store->Length(), shown.size());
        QCOMPARE(store->LineBreakCount(), text.count('\n'));
        for (qsizetype position = 0; position <= shown.size(); ++position) {
            QCOMPARE(store->OffsetOf(position), offsets[std::size_t(position)]);
        }
        qsizetype position = 0;
        qsizetype start = 0;
        qsizetype lineFeeds = 0;
        qsizetype lastLineFeed = -1;
        for (qsizetype offset = 0; offset <= text.size(); ++offset) {
            if (offset > 0 && text[offset - 1] == '\n') {
                ++lineFeeds;
                lastLineFeed = offset - 1;
            }
            if (positionAt[std::size_t(offset)] >= 0) {
                position = positionAt[std::size_t(offset)];
                start = offset;
            }
            // Just after a line feed is always a boundary.
            const qsizetype paragraph = lastLineFeed + 1;
            QCOMPARE(store->PositionOf(offset), position);
            QCOMPARE(store->CharacterStart(offset), start);
            QCOMPARE(store->LineBreaksBefore(offset), lineFeeds);
            QCOMPARE(store->ParagraphStart(offset), paragraph);
            QCOMPARE(store->ParagraphEnd(offset), nextCr[std::size_t(start)]);
        }
        QCOMPARE(store->TextBetween(0, shown.size()), shown);
        for (int i = 0; i < 50; ++i) {
            const qsizetype from = random.bounded(int(shown.size() + 1));
            const qsizetype to = random.bounded(int(shown.size() + 1));
            const qsizetype first = offsets[std::size_t(std::min(from, to))];
            const qsizetype last = offsets[std::size_t(std::max(from, to))];
            QCOMPARE(store->TextBetween(from, to), shownOf(text.mid(first, last - first)));
        }
    }
}

void TestMemoStore::editsMoveTheShorterSide()
{
    // Edits near either end move only what lies between them and that end:
    // at the start the data begins a byte earlier or later, in the same
    // buffer; at the end it stays where it is.
    MemoStore store;
    store.Adopt(wordsText(1'000'000, 1));
    const char *data = store.Bytes().data();
    store.Replace(0, 0, "x");
    QCOMPARE(Address(store.Bytes().data()), Address(data - 1));
    store.Replace(0, 2, "y");
    QCOMPARE(Address(store.Bytes().data()), Address(data));
    store.Replace(10, 10, "abc");
    QCOMPARE(Address(store.Bytes().data()), Address(data - 3));
    store.Replace(store.Size(), store.Size(), "z");
    store.Replace(store.Size() - 10, store.Size() - 10, "Жж");
    QCOMPARE(Address(store.Bytes().data()), Address(data - 3));
    QVERIFY(store.CheckpointsAgree());
    // Someone holding the text keeps it as it was.
    const String held = store.Text();
    store.Replace(0, 1, String());
    QCOMPARE(held.mid(1), store.Text());
}

void TestMemoStore::randomEdits_data()
{
    QTest::addColumn<qsizetype>("initialBytes");
    QTest::addColumn<int>("edits");
    QTest::addColumn<int>("checkEvery");
    QTest::addColumn<int>("pasteEvery"); // a megabyte, about every so many edits

    QTest::newRow("small") << qsizetype(0) << 4000 << 7 << 0;
    QTest::newRow("several megabytes") << qsizetype(3'000'000) << 1500 << 150 << 300;
}

void TestMemoStore::randomEdits()
{
    QFETCH(qsizetype, initialBytes);
    QFETCH(int, edits);
    QFETCH(int, checkEvery);
    QFETCH(int, pasteEvery);

    // The model: the text as shown, edited by QString.
    QRandomGenerator random(11);
    QString model = shownOf(wordsText(initialBytes, 5));
    MemoStore store;
    store.Adopt(toLibraryText(model));
    const QString pieces[] = {u"a"_s,
                              u"bc "_s,
                              u"Жж"_s,
                              u"€"_s,
                              u"😀"_s,
                              u"\n"_s,
                              u"word \n"_s,
                              QString(5000, u'x'),
                              QString(9000, u'Ж'),
                              u"😀\n😀"_s.repeated(1500)};
    const auto snap = [&](qsizetype position) {
        if (position > 0 && position < model.size() && model[position].isLowSurrogate() &&
            model[position - 1].isHighSurrogate()) {
            --position;
        }
        return position;
    };
    qsizetype maximum = 0;
    for (int i = 0; i < edits; ++i) {
        const qsizetype length = model.size();
        const qsizetype from = snap(random.bounded(int(length + 1)));
        const int spanLimit = random.bounded(10) == 0 ? 30'000 : 8;
        const qsizetype to =
            snap(from + random.bounded(int(std::min<qsizetype>(length - from, spanLimit) + 1)));
        QString inserted;
        for (int k = random.bounded(4); k > 0; --k) {
            inserted += pieces[random.bounded(random.bounded(20) == 0 ? 10 : 7)];
        }
        // Now and then a paste of a megabyte, or the whole text cut.
        if (pasteEvery > 0 && random.bounded(pasteEvery) == 0) {
            inserted = shownOf(wordsText(1'000'000, quint32(i)));
        }
        const qsizetype offset = store.OffsetOf(from);
        const MemoChange change = store.Replace(offset, store.OffsetOf(to),
                                                NormaliseToLibraryForm(QStringView(inserted)));
        model.replace(from, to - from, inserted);
        QCOMPARE(change.position, from);
        QCOMPARE(change.removedLength, to - from);
        QCOMPARE(change.insertedLength, inserted.size());
        QCOMPARE(store.Length(), model.size());
        maximum = std::max(maximum, model.size());
        if (i % checkEvery == 0 || i == edits - 1) {
            const String library = toLibraryText(model);
            QCOMPARE(store.Text(), library);
            QVERIFY(store.CheckpointsAgree());
            const std::vector<qsizetype> offsets = offsetsOf(library);
            for (int k = 0; k < 100; ++k) {
                const qsizetype position = random.bounded(int(model.size() + 1));
                QCOMPARE(store.OffsetOf(position), offsets[std::size_t(position)]);
                const qsizetype at = offsets[std::size_t(position)];
                QCOMPARE(store.PositionOf(at), snap(position));
                QCOMPARE(store.ParagraphStart(at),
                         at == 0 ? 0 : library.lastIndexOf('\n', at - 1) + 1);
            }
        }
    }
    // Long enough to have crossed many checkpoints.
    QVERIFY(maximum > 8 * MemoStore::checkpointSpacing);
}

void TestMemoStore::normaliser_data()
{
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("ASCII") << QByteArray("plain text, blanks");
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n");
    QTest::newRow("lone CR") << QByteArray("a\rb");
    QTest::newRow("lone LF") << QByteArray("a\nb");
    QTest::newRow("CR at the end") << QByteArray("ab\r");
    QTest::newRow("LF at the start") << QByteArray("\nab");
    QTest::newRow("CR CR LF") << QByteArray("\r\r\n");
    QTest::newRow("LF CR") << QByteArray("\n\r");
    QTest::newRow("NUL") << QByteArray("a\0b", 3);
    QTest::newRow("NUL inside CR LF") << QByteArray("a\r\0\nb", 5);
    QTest::newRow("U+2028") << QByteArray("a\u2028b");
    QTest::newRow("U+2029") << QByteArray("a\u2029b");
    QTest::newRow("U+FDD0") << QByteArray("a\xef\xb7\x90"
                                          "b");
    QTest::newRow("U+FDD1") << QByteArray("a\xef\xb7\x91"
                                          "b");
    QTest::newRow("U+FDD2 stays") << QByteArray("a\xef\xb7\x92"
                                                "b");
    QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf"
                                                   "ab");
    QTest::newRow("byte order mark inside") << QByteArray("a\xef\xbb\xbf"
                                                          "b");
    QTest::newRow("no-break space") << QByteArray("a\xc2\xa0"
                                                  "b");
    QTest::newRow("four bytes") << QByteArray("😀\r\n😀");
    QTest::newRow("lone continuation") << QByteArray("a\x80"
                                                     "b");
    QTest::newRow("cut two bytes") << QByteArray("ab\xd0");
    QTest::newRow("cut three bytes") << QByteArray("ab\xe2\x80");
    QTest::newRow("cut four bytes") << QByteArray("\xf0\x9f\x98"
                                                  "ab");
    QTest::newRow("overlong") << QByteArray("\xc0\xaf\xe0\x80\xaf");
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80\xed\xbf\xbf");
    QTest::newRow("past U+10FFFF") << QByteArray("\xf4\x90\x80\x80");
    QTest::newRow("FF") << QByteArray("\xff\xfe");
    QTest::newRow("invalid between valid") << QByteArray("Ж\xffЖ\xe2\x80\xa8\x80Ж");
    QTest::newRow("long, mixed") << (String("Жж word 😀 \xc2\xa0\r\n").repeated(500) + "\n" +
                                     String("abc\rdef\xff").repeated(300));
}

void TestMemoStore::normaliser()
{
    QFETCH(QByteArray, bytes);

    bool isLibraryForm = false;
    const QString document = fromLibraryText(bytes, &isLibraryForm);
    const String expected = toLibraryText(document);
    QCOMPARE(NormaliseToLibraryForm(QByteArrayView(bytes)), expected);
    const String shared = NormaliseToLibraryForm(bytes);
    QCOMPARE(shared, expected);
    QCOMPARE(IsLibraryForm(bytes), isLibraryForm);
    // Library form is taken as it is, not copied.
    if (isLibraryForm) {
        QCOMPARE(Address(shared.constData()), Address(bytes.constData()));
    }
    QCOMPARE(NormaliseToLibraryForm(QStringView(document)), expected);
}

void TestMemoStore::normaliserRandomBytes()
{
    // Bytes from the ones that matter, in every order, short and long, so
    // that they fall at every place of the eight-byte steps.
    const unsigned char pool[] = {'a',  ' ',  '\r', '\n', 0,    0x80, 0xbf, 0xc2, 0xa0, 0xd0,
                                  0x96, 0xe2, 0x80, 0xa8, 0xa9, 0xef, 0xb7, 0x90, 0x91, 0xbb,
                                  0xf0, 0x9f, 0x98, 0xed, 0xa0, 0xff, 0xc0, 0xf4, 0xe0};
    QRandomGenerator random(17);
    for (int i = 0; i < 20'000; ++i) {
        const int size = i % 100 == 0 ? 5000 : random.bounded(40);
        QByteArray bytes(size, Qt::Uninitialized);
        for (char &byte : bytes) {
            // Mostly plain text, so that the long runs hit the fast paths.
            byte = random.bounded(4) == 0 ? char(pool[random.bounded(int(sizeof pool))]) : 'a';
        }
        bool isLibraryForm = false;
        const String expected = toLibraryText(fromLibraryText(bytes, &isLibraryForm));
        QCOMPARE(NormaliseToLibraryForm(bytes), expected);
        QCOMPARE(IsLibraryForm(bytes), isLibraryForm);
    }
    // Two-byte characters, line breaks and their near misses alone, so that
    // whole sixteen-byte steps of them pass or fail by one byte.
    const char *const pieces[] = {"a",  " ",  "\r\n", "\xd0\x96", "\xc2\xa0", "\xdf\xbf",
                                  "\r", "\n", "\xd0", "\x96",     "\xc1\x80"};
    for (int i = 0; i < 20'000; ++i) {
        QByteArray bytes;
        const int count = random.bounded(1, 30);
        for (int k = 0; k < count; ++k) {
            // Mostly the valid ones.
            bytes += pieces[random.bounded(8) == 0 ? random.bounded(11) : random.bounded(6)];
        }
        bool isLibraryForm = false;
        const String expected = toLibraryText(fromLibraryText(bytes, &isLibraryForm));
        QCOMPARE(IsLibraryForm(bytes), isLibraryForm);
        QCOMPARE(NormaliseToLibraryForm(bytes), expected);
    }
}

void TestMemoStore::merging_data()
{
    AddMergingRows();
}

void TestMemoStore::merging()
{
    QFETCH(QByteArray, initial);
    QFETCH(int, caret);
    QFETCH(QString, keys);
    QFETCH(QList<QByteArray>, texts);
    QFETCH(QList<int>, carets);

    Editor editor;
    editor.store.Adopt(initial);
    editor.selection = {caret, caret};
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const QChar key = keys[i];
        const qsizetype at = editor.selection.caret;
        if (key == u'\b') {
            editor.Remove(false);
        } else if (key == QChar(0x7f)) {
            editor.Remove(true);
        } else if (key == u'[' || key == u']') {
            editor.RemoveWord(key == u']');
        } else if (key == u'<' || key == u'>') {
            editor.Move(key == u'<' ? at - 1 : at + 1);
        } else if (key == u'#') {
            editor.Move(at - 1, true);
        } else if (key == u'*') {
            editor.Move(0);
            editor.Move(editor.store.Length(), true);
        } else if (key == u'\n') {
            editor.Put("\r\n", MemoUndo::Merge::Typing);
        } else if (key == u'|' || key == u'}') {
            editor.Put(key == u'|' ? "p q" : "p\r\n", MemoUndo::Merge::Block);
        } else if (key == u'W') {
            QVERIFY(editor.undo.Write(editor.store, "w", editor.selection, {}));
            editor.selection = {};
        } else if (key == u'`') {
            // As the memo takes a commit: as typing.
            const qsizetype end = keys.indexOf(u'`', i + 1);
            editor.Put(NormaliseToLibraryForm(QStringView(keys).mid(i + 1, end - i - 1)),
                       MemoUndo::Merge::Typing);
            i = end;
        } else {
            const qsizetype units = key.isHighSurrogate() ? 2 : 1;
            editor.Put(NormaliseToLibraryForm(QStringView(keys).mid(i, units)),
                       MemoUndo::Merge::Typing);
            i += units - 1;
        }
    }
    QList<QByteArray> seenTexts;
    QList<int> seenCarets;
    MemoUndoOutcome outcome;
    while (editor.undo.Undo(editor.store, &outcome)) {
        seenTexts.append(editor.store.Text());
        seenCarets.append(int(outcome.selection.caret));
        QCOMPARE(outcome.selection.anchor, outcome.selection.caret);
    }
    QCOMPARE(seenTexts, texts);
    QCOMPARE(seenCarets, carets);
    QCOMPARE(editor.store.Text(), initial);
    // And all of it again.
    while (editor.undo.Redo(editor.store, &outcome)) {
    }
    QVERIFY(editor.store.CheckpointsAgree());
}

void TestMemoStore::randomUndo()
{
    // Random edits, writes and undo and redo runs: after each, the text is
    // the one the history says it stands at (each step's result, recorded as
    // it was made); undo all gives the first text, redo all the last.
    QRandomGenerator random(23);
    MemoStore store;
    MemoUndo undo;
    const String original = wordsText(30'000, 9);
    store.Adopt(original);
    std::vector<String> states{original}; // states[n]: the text with n steps done
    const String inserts[] = {"a", " ", "Жж", "😀", "\r\n", "word ", String(6000, 'y')};
    const MemoUndo::Merge merges[] = {MemoUndo::Merge::Typing, MemoUndo::Merge::Typing,
                                      MemoUndo::Merge::Block, MemoUndo::Merge::Never};
    for (int i = 0; i < 3000; ++i) {
        const int kind = random.bounded(100);
        if (kind < 10) {
            const int steps = 1 + random.bounded(5);
            for (int k = 0; k < steps; ++k) {
                const bool back = random.bounded(2) == 0;
                MemoUndoOutcome outcome;
                if (back ? undo.Undo(store, &outcome) : undo.Redo(store, &outcome)) {
                    QVERIFY(outcome.selection.caret <= store.Length());
                }
                QCOMPARE(store.Text(), states[std::size_t(undo.UndoCount())]);
            }
            continue;
        }
        if (kind < 14) {
            const String now = store.Text();
            String written = random.bounded(3) == 0 ? withoutBlanks(now)
                             : random.bounded(2) == 0
                                 ? withoutLineBreaks(now)
                                 : wordsText(random.bounded(40'000), quint32(i));
            undo.Write(store, std::move(written), {}, {});
        } else {
            // Now and then over everything, as after select all.
            const bool all = random.bounded(50) == 0;
            const qsizetype from = all ? 0 : random.bounded(int(store.Length() + 1));
            const qsizetype to =
                all ? store.Length()
                    : std::min(store.Length(),
                               from + (random.bounded(3) == 0 ? random.bounded(40) : 0));
            const qsizetype offset = store.OffsetOf(from);
            const QByteArrayView text = random.bounded(3) == 0
                                            ? QByteArrayView()
                                            : QByteArrayView(inserts[random.bounded(7)]);
            undo.Edit(store, offset, store.OffsetOf(to), text, {from, from}, {from, from},
                      merges[random.bounded(4)]);
            if (random.bounded(4) == 0) {
                undo.EndMerge();
            }
        }
        states.resize(std::size_t(undo.UndoCount()) + 1);
        states.back() = store.Text();
        if (i % 100 == 0) {
            QVERIFY(store.CheckpointsAgree());
        }
    }
    // Small enough that nothing was dropped.
    QVERIFY(undo.Held() <= MemoUndo::historyLimit);
    const String last = store.Text();
    while (undo.Undo(store)) {
    }
    QCOMPARE(store.Text(), original);
    QVERIFY(store.CheckpointsAgree());
    while (undo.Redo(store)) {
    }
    QCOMPARE(store.Text(), states.back());
    QVERIFY(store.CheckpointsAgree());
}

void TestMemoStore::historyLimit()
{
    // Writes of a million bytes each, more than the history may hold
    // together: the oldest steps go first, one by one; the newest stay.
    MemoStore store;
    MemoUndo undo;
    const qsizetype size = 1'000'000;
    const int writes = int(MemoUndo::historyLimit / size) + 3;
    const auto textOf = [&](int i) {
        return (String(99, char('a' + i % 26)) + "\r\n").repeated(size / 100);
    };
    for (int i = 0; i < writes; ++i) {
        QVERIFY(undo.Write(store, textOf(i), {}, {}));
    }
    // Each step holds the text it replaced and its own.
    const qsizetype steps = undo.UndoCount();
    QCOMPARE(steps, MemoUndo::historyLimit / (2 * textOf(0).size()));
    QVERIFY(undo.Held() <= MemoUndo::historyLimit);
    // One more write drops the oldest step alone.
    undo.Write(store, textOf(writes), {}, {});
    QCOMPARE(undo.UndoCount(), steps);
    for (qsizetype i = 0; i < steps; ++i) {
        QVERIFY(undo.Undo(store));
        QVERIFY(store.Text() == textOf(writes - 1 - int(i)));
    }
    QVERIFY(!undo.Undo(store));

    // The newest step stays, however large: 20 MB written, then a byte.
    undo.Clear();
    const String large = repeated("abc\r\n", 20'000'000);
    undo.Write(store, large, {}, {});
    undo.Write(store, "x", {}, {});
    QCOMPARE(undo.UndoCount(), 1);
    QCOMPARE(undo.Held(), large.size() + 1);
    QVERIFY(undo.Undo(store));
    QVERIFY(store.Text() == large);
    QVERIFY(undo.Redo(store));
    QCOMPARE(store.Text(), String("x"));

    // Off: nothing is recorded, and what was goes.
    undo.SetEnabled(false);
    QVERIFY(!undo.CanUndo());
    undo.Write(store, "y", {}, {});
    undo.Edit(store, 0, 0, "z", {}, {}, MemoUndo::Merge::Typing);
    QVERIFY(!undo.CanUndo());
    QCOMPARE(store.Text(), String("zy"));
}

void TestMemoStore::writes_data()
{
    // A write keeps the old text as it was, the same buffer with its
    // checkpoints, so that undo and redo swap the two texts and count
    // nothing; both exactly.
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    const String words = wordsText(5000, 3);
    QTest::newRow("blanks") << words << withoutBlanks(words);
    QTest::newRow("line breaks") << words << withoutLineBreaks(words);
    QTest::newRow("at the start") << words << words.mid(700);
    QTest::newRow("at the end") << words << words.left(3000);
    QTest::newRow("everything") << words << QByteArray();
    QTest::newRow("repeated bytes") << repeated("aab", 3000) << repeated("ab", 2000);
    QTest::newRow("same size") << words << QByteArray(words).replace('a', 'b');
    QTest::newRow("longer") << words << words + "x";
    QTest::newRow("shorter, not a removal") << words << words.mid(1) + "x";
    QTest::newRow("from nothing") << QByteArray() << words;
}

void TestMemoStore::writes()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);

    MemoStore store;
    store.Adopt(before);
    const char *beforeData = store.Bytes().data();
    MemoUndo undo;
    MemoChange change;
    QVERIFY(undo.Write(store, after, {5, 5}, {0, 0}, &change));
    const char *afterData = store.Bytes().data();
    QCOMPARE(store.Text(), after);
    QCOMPARE(change.removedBytes, before.size());
    QCOMPARE(change.insertedBytes, after.size());
    QCOMPARE(undo.Held(), before.size() + after.size());
    QVERIFY(undo.Kept() >= before.size());
    MemoUndoOutcome outcome;
    for (int round = 0; round < 2; ++round) {
        QVERIFY(undo.Undo(store, &outcome));
        QCOMPARE(store.Text(), before);
        if (!before.isEmpty()) {
            QCOMPARE(Address(store.Bytes().data()), Address(beforeData));
        }
        QVERIFY(store.CheckpointsAgree());
        QCOMPARE(outcome.change.insertedLength, store.Length());
        QCOMPARE(outcome.selection.caret, store.Length());
        QCOMPARE(outcome.recorded.caret, 5);
        QVERIFY(undo.Redo(store, &outcome));
        QCOMPARE(store.Text(), after);
        if (!after.isEmpty()) {
            QCOMPARE(Address(store.Bytes().data()), Address(afterData));
        }
        QVERIFY(store.CheckpointsAgree());
        QCOMPARE(outcome.recorded.caret, 0);
        // Where the write left it, not at the far end of the new text.
        QCOMPARE(outcome.selection.caret, 0);
    }
    // The same text again is no step at all.
    QVERIFY(!undo.Write(store, after, {}, {}));
    QCOMPARE(undo.UndoCount(), 1);
}

void TestMemoStore::cleanUpRoundTrip()
{
    // Both clean-ups of a few megabytes, one after the other, taken back and
    // done again: each step keeps the text it replaced, and nothing more than
    // its checkpoints beside it.
    const String text = wordsText(4'000'000, 13);
    const String blanksGone = withoutBlanks(text);
    const String joined = withoutLineBreaks(blanksGone);
    MemoStore store;
    store.Adopt(text);
    MemoUndo undo;
    QVERIFY(undo.Write(store, blanksGone, {}, {}));
    const qsizetype firstKept = undo.Kept();
    QVERIFY(firstKept >= text.size() && firstKept <= text.size() + text.size() / 64);
    QVERIFY(undo.Write(store, joined, {}, {}));
    QVERIFY(undo.Kept() - firstKept >= blanksGone.size() &&
            undo.Kept() - firstKept <= blanksGone.size() + blanksGone.size() / 64);
    QVERIFY(undo.Undo(store));
    QVERIFY(store.Text() == blanksGone);
    QVERIFY(undo.Undo(store));
    QVERIFY(store.Text() == text);
    QVERIFY(store.CheckpointsAgree());
    QVERIFY(undo.Redo(store));
    QVERIFY(undo.Redo(store));
    QVERIFY(store.Text() == joined);
    QVERIFY(store.CheckpointsAgree());
    QCOMPARE(store.ParagraphEnd(0), store.Size());
    QCOMPARE(store.ParagraphStart(store.Size()), 0);
}

void TestMemoStore::wholeEditKeepsTheOldText()
{
    // Select all and paste: the old text goes into the step as it is (the
    // same buffer, not a copy), the pasted one is taken in, and undo and redo
    // swap them back and forth.
    MemoStore store;
    const String old = wordsText(1'000'000, 29);
    store.Adopt(old);
    const char *oldData = store.Bytes().data();
    MemoUndo undo;
    const String pasted = wordsText(2'000'000, 31);
    undo.Edit(store, 0, store.Size(), pasted, {}, {}, MemoUndo::Merge::Block);
    QVERIFY(undo.Kept() >= old.size() && undo.Kept() <= old.size() + old.size() / 64);
    QVERIFY(store.Text() == pasted);
    QVERIFY(undo.Undo(store));
    QCOMPARE(Address(store.Bytes().data()), Address(oldData));
    QVERIFY(store.Text() == old);
    QVERIFY(undo.Redo(store));
    QVERIFY(store.Text() == pasted);
    QCOMPARE(undo.Held(), old.size() + pasted.size());
}

void TestMemoStore::wholeEditTakesAMovedText_data()
{
    QTest::addColumn<String>("old");
    QTest::addColumn<bool>("piecewise");

    QTest::newRow("into an empty store") << String() << false;
    QTest::newRow("into an empty store, appended piece by piece") << String() << true;
    QTest::newRow("over the whole text") << wordsText(300'000, 37) << false;
}

void TestMemoStore::wholeEditTakesAMovedText()
{
    // A paste that is the whole text, in a buffer with the store's room and
    // held nowhere else, becomes the store's own buffer, not a copy; undo
    // gives the old text back and redo the same buffer again.
    QFETCH(String, old);
    QFETCH(bool, piecewise);
    const String text = wordsText(1'000'000, 41);
    String pasted;
    if (piecewise) {
        // As the bytes of an X selection arrive, their size not told.
        pasted = MemoStore::EmptyBuffer(0);
        for (qsizetype at = 0; at < text.size(); at += 65'536) {
            MemoStore::Append(pasted, QByteArrayView(text).sliced(
                                          at, std::min<qsizetype>(65'536, text.size() - at)));
        }
    } else {
        pasted = MemoStore::Buffer(text.size());
        std::copy(text.begin(), text.end(), pasted.begin());
    }
    const char *pastedData = pasted.constData();
    MemoStore store;
    store.Adopt(old);
    MemoUndo undo;
    const MemoChange change =
        undo.Edit(store, 0, store.Size(), std::move(pasted), {0, 0}, MemoUndo::Merge::Block);
    QCOMPARE(Address(store.Bytes().data()), Address(pastedData));
    QVERIFY(store.Text() == text);
    QCOMPARE(change.insertedBytes, text.size());
    QCOMPARE(change.removedBytes, old.size());
    QVERIFY(store.CheckpointsAgree());
    QVERIFY(undo.Undo(store));
    QVERIFY(store.Text() == old);
    QVERIFY(undo.Redo(store));
    QCOMPARE(Address(store.Bytes().data()), Address(pastedData));
    QVERIFY(store.Text() == text);
    QVERIFY(store.CheckpointsAgree());
}

void TestMemoStore::shortOfMemory()
{
    if (underAddressSanitizer) {
        QSKIP("AddressSanitizer reserves its own address space");
    }
    // Undo, redo and edits that cannot get memory throw and change nothing;
    // an undo with no step to take back is told apart by returning false.
    // Taking a write back and doing it again needs no memory at all.
    const String text = wordsText(32'000'000, 19);
    const String cleaned = withoutBlanks(text);
    MemoStore store;
    store.Adopt(text);
    MemoUndo undo;
    QVERIFY(undo.Write(store, cleaned, {}, {}));
    undo.Edit(store, 0, 0, "typed", {}, {5, 5}, MemoUndo::Merge::Typing);
    const String paste(20'000'000, 'p');
    MemoStore empty;
    MemoUndo emptyUndo;
    String moved(paste.size(), 'p');
    {
        const AddressSpaceLimit limit(StatusKilobytes("VmSize") + 4'000);
        QVERIFY(limit.isSet());
        QVERIFY(undo.Undo(store)); // the typing: no memory needed
        QVERIFY(undo.Undo(store)); // the write: the texts swap
        QVERIFY(store.Text() == text);
        QVERIFY(undo.Redo(store));
        QVERIFY(store.Text() == cleaned);
        // Held elsewhere, the text must be copied to be edited: no room.
        const String held = store.Text();
        QVERIFY_THROWS_EXCEPTION(std::bad_alloc, undo.Redo(store));
        QVERIFY(store.Text() == cleaned);
        QCOMPARE(undo.UndoCount(), 1);
        QCOMPARE(undo.RedoCount(), 1);
        QVERIFY_THROWS_EXCEPTION(std::bad_alloc,
                                 undo.Edit(store, store.Size() / 2, store.Size() / 2, paste, {}, {},
                                           MemoUndo::Merge::Block));
        QVERIFY(store.Text() == cleaned);
        QCOMPARE(undo.UndoCount(), 1);
        QCOMPARE(undo.RedoCount(), 1);
        QVERIFY(store.CheckpointsAgree());
        // The whole text replaced: the old checkpoints leave with the old
        // text only once the new one is in.
        QVERIFY_THROWS_EXCEPTION(std::bad_alloc, undo.Edit(store, 0, store.Size(), paste, {}, {},
                                                           MemoUndo::Merge::Block));
        QVERIFY(store.Text() == cleaned);
        QCOMPARE(undo.UndoCount(), 1);
        QVERIFY(store.CheckpointsAgree());
        // A paste handed over moved, that must be copied (it has no room at
        // its ends) and cannot be, is left with its owner, to paste again.
        QVERIFY_THROWS_EXCEPTION(std::bad_alloc, emptyUndo.Edit(empty, 0, 0, std::move(moved), {},
                                                                MemoUndo::Merge::Block));
        // NOLINTNEXTLINE(bugprone-use-after-move): left as it was, by contract
        QVERIFY(moved == paste);
        QCOMPARE(empty.Size(), 0);
        QVERIFY(empty.CheckpointsAgree());
        QVERIFY(!emptyUndo.CanUndo());
    }
    emptyUndo.Edit(empty, 0, 0, std::move(moved), {}, MemoUndo::Merge::Block);
    QVERIFY(empty.Text() == paste);
    QVERIFY(undo.Redo(store));
    QVERIFY(store.Text() == "typed" + cleaned);
    QVERIFY(undo.Undo(store));
    QVERIFY(undo.Undo(store));
    QVERIFY(store.Text() == text);
    QVERIFY(!undo.Undo(store));
}

void TestMemoStore::typingAfterALargePaste()
{
    // Typing that joins a paste too large to append to gets a step of its
    // own: the pasted text stays shared, never copied, and undo and redo
    // take paste and typing as one, as they always did.
    MemoStore store;
    store.Adopt(String("ab"));
    MemoUndo undo;
    const String paste(200'000, 'p');
    undo.Edit(store, 1, 1, paste, {1, 1}, MemoUndo::Merge::Block);
    ByteOffset end = 1 + paste.size();
    for (const char *typed : {"x", "y", "z"}) {
        undo.Edit(store, end, end, String(typed), {}, MemoUndo::Merge::Typing);
        ++end;
    }
    QVERIFY(!paste.isDetached());
    QCOMPARE(undo.UndoCount(), 1);
    QVERIFY(undo.Held() < paste.size() + 16);
    const String whole = "a" + paste + "xyzb";
    QCOMPARE(store.Text(), whole);
    MemoUndoOutcome outcome;
    for (int round = 0; round < 2; ++round) {
        QVERIFY(undo.Undo(store, &outcome));
        QCOMPARE(store.Text(), String("ab"));
        QCOMPARE(outcome.change.offset, 1);
        QCOMPARE(outcome.change.removedBytes, paste.size() + 3);
        QCOMPARE(outcome.change.insertedBytes, 0);
        QCOMPARE(outcome.selection.caret, 1);
        QCOMPARE(outcome.recorded.caret, 1);
        QCOMPARE(undo.RedoCount(), 1);
        QVERIFY(!undo.CanUndo());
        QVERIFY(undo.Redo(store, &outcome));
        QCOMPARE(store.Text(), whole);
        QCOMPARE(outcome.change.removedBytes, 0);
        QCOMPARE(outcome.change.insertedBytes, paste.size() + 3);
        QCOMPARE(outcome.selection.caret, end);
        QVERIFY(store.CheckpointsAgree());
    }
    // Later writes push the paste out of the history, and the typing joined
    // to it goes with it: all undone, the text is the one they left.
    qsizetype writes = 0;
    while (undo.UndoCount() == writes + 1 && writes < 1000) {
        undo.Write(store, String(50'000, char('a' + writes % 26)), {}, {});
        ++writes;
    }
    QCOMPARE(undo.UndoCount(), writes);
    while (undo.Undo(store)) {
    }
    QCOMPARE(store.Text(), whole);
}

QTEST_GUILESS_MAIN(TestMemoStore)
#include "tst_memostore.moc"
