// The memo's text laid out where it is shown.
//
// Hard because the text must always be drawn, whatever a paragraph's length,
// its lines must be those of one word wrap of the whole paragraph, and a
// keystroke at 100 MB may cost the memo 1-2 ms of its own: Qt lays out a
// paragraph as a whole (0.41 us and 40 bytes a character, on every change of
// it), gives up on one past about 65 M characters or 2^25 px, and takes 47 s
// for a 64 M-character one. So only the blocks in view are laid out, and a
// block is a paragraph, or, for a paragraph over blockBytes, a run of its
// lines of about that size that starts at one of its line starts, which
// MemoWrap finds and the view keeps a sparse index of: nothing ever lays out
// more than a few KB at a time, and no total height is ever needed.
#pragma once

#include "MemoWrap.h"

#include "text/MemoStore.h"
#include "text/Units.h"

#include <QFont>
#include <QList>
#include <QTextLayout>

#include <memory>
#include <vector>

class MemoView
{
public:
    // A paragraph longer than this (in bytes) is laid out in blocks of its
    // lines: each starts at the first line start at least blockBytes after
    // the one before (or where an edit's re-wrap met the old lines again).
    static constexpr qsizetype blockBytes = 2048;

    // A paragraph or a run of its lines, laid out at the view's width. Its
    // layout holds its text (UTF-16), and the pre-edit when the caret is in
    // it.
    struct Block
    {
        ByteOffset start = 0;      // offset of its first byte
        ByteOffset end = 0;        // after its last: a line break's CR, the text's end, or the
                                   // next block's start
        bool endsParagraph = true; // end is a line break or the text's end
        ByteOffset paragraph = 0;  // its paragraph's start
        QTextLayout layout;
        qreal height = 0;
        int preeditAt = -1; // units of the text before the pre-edit, when it holds one
        int preeditLength = 0;
    };
    using BlockPtr = std::shared_ptr<const Block>;

    // store outlives the view; the view is told of every change (Changed).
    explicit MemoView(const MemoStore &store);

    void SetFont(const QFont &font);
    void SetWidth(qreal width);
    // A pre-edit of an input method shown at offset (none when text is empty).
    void SetPreedit(ByteOffset offset, const QString &text,
                    const QList<QTextLayout::FormatRange> &formats);

    // The block that shows offset: at a block boundary the later block, at a
    // paragraph's end (its CR, or the text's end) its last block.
    BlockPtr BlockAt(ByteOffset offset) const;
    // The blocks before and after one; null at either end of the text.
    BlockPtr Next(const Block &block) const;
    BlockPtr Previous(const Block &block) const;

    // The index in a block's layout of an offset in [start, end] (a pre-edit
    // before it counted), and the offset of a layout index (one inside the
    // pre-edit gives its offset).
    int IndexOf(const Block &block, ByteOffset offset) const;
    ByteOffset OffsetAt(const Block &block, int index) const;
    // The line of a block that shows offset.
    int LineOf(const Block &block, ByteOffset offset) const;

    // The view's lines and the caret's stops over them: what the widget's
    // keys, hit tests, scrolling and assistive technology walk.
    //
    // A line of the view: a block and a line of its layout.
    struct Line
    {
        BlockPtr block;
        int line = 0;
    };
    // The line that shows an offset, and its neighbours (false at either end
    // of the text, the line unchanged).
    Line LineAt(ByteOffset offset) const;
    bool NextLine(Line &line) const;
    bool PreviousLine(Line &line) const;
    // The offset of a line's first character, and the line's height.
    ByteOffset LineStart(const Line &line) const;
    qreal LineHeight(const Line &line) const;
    // The offset of a line's own caret stop nearest x (from the layout's
    // left edge): never a wrapped line's end, which is the next line's
    // start, so that the offset's line (LineAt) is this one.
    ByteOffset OffsetAtX(const Line &line, qreal x) const;
    // The x of an offset on its line, from the layout's left edge.
    qreal XOf(ByteOffset offset) const;
    // The offset lines away (up when negative) at x (negative: the offset's
    // own x), or as far as the text goes.
    ByteOffset Vertical(ByteOffset offset, int lines, qreal x) const;
    // The start or the end of the line that shows an offset.
    ByteOffset LineEdge(ByteOffset offset, bool end) const;
    // The next or previous caret stop from an offset: a character (grapheme)
    // or a word, crossing block bounds; a line break is one stop. It moves
    // unless at that end of the text: where the layout offers no stop, the
    // next grapheme, else the next code point.
    ByteOffset Stop(ByteOffset offset, bool forward, QTextLayout::CursorMode mode) const;

    // store changed so.
    void Changed(const MemoChange &change);
    // Everything laid out again when next asked.
    void Clear();

private:
    struct Range
    {
        ByteOffset start;
        ByteOffset end;
        bool endsParagraph;
        bool rightToLeft;
        ByteOffset paragraph; // its paragraph's start
    };
    // A long paragraph's block starts: true line starts, ascending, the
    // first its start; complete once they reach its end.
    struct Lines
    {
        ByteOffset paragraph = 0;
        ByteOffset end = 0;
        bool rightToLeft = false;
        bool complete = false;
        std::vector<ByteOffset> starts;
    };
    Range RangeAt(ByteOffset offset) const;
    Lines &LinesOf(ByteOffset paragraph, ByteOffset end) const;
    // Block starts found on until one lies past offset or the paragraph ends.
    void Extend(Lines &lines, ByteOffset offset) const;
    // The paragraph's lines after an edit: those before the edit's line
    // stay, the re-wrap from there meets the old ones again (shifted) or
    // leaves the rest to be found when asked. Gives where the lines changed.
    ByteOffset Rewrap(Lines &lines, const MemoChange &change) const;
    BlockPtr Lay(const Range &range) const;
    // The layout index of a line's last caret stop: its end, or for a line
    // that wraps the stop before it.
    int LastStop(const Line &line) const;
    // Stop's two ways: the layout's cursor positions, and a grapheme or code
    // point read from the text.
    ByteOffset LayoutStop(ByteOffset offset, bool forward, QTextLayout::CursorMode mode) const;
    ByteOffset CharacterStop(ByteOffset offset, bool forward) const;

    const MemoStore &store_;
    QFont font_;
    qreal width_ = 100;
    ByteOffset preeditOffset_ = -1;
    QString preedit_;
    QList<QTextLayout::FormatRange> preeditFormats_;
    // The blocks laid out lately, the most recent last; a few screens' worth.
    mutable std::vector<BlockPtr> cache_;
    MemoWrap wrap_;
    // The long paragraphs seen lately, the most recent last.
    mutable std::vector<Lines> paragraphs_;
};
