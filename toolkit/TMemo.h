// Multi-line text box.
#pragma once

#include "String.h"

#include <QPlainTextEdit>

class TMemo : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit TMemo(QWidget *parent = nullptr);

    // The whole text, UTF-8, each line break as CR LF. Kept current as the
    // document changes, so reading it costs no conversion.
    String Text() const;
    // Replaces the text, as one undo step, only when it differs from the
    // current one; otherwise nothing happens at all. Raises EOutOfMemory, and
    // changes nothing, when the memory the write needs cannot be had.
    void SetText(const String &text);

signals:
    // Once after every change of the text, by the user or the program, before
    // the change returns; never for a change of format alone. sender is this
    // memo.
    void OnChange(QObject *sender);

protected:
    void insertFromMimeData(const QMimeData *source) override;
    QMimeData *createMimeDataFromSelection() const override;

private:
    struct Place
    {
        qsizetype position; // in the document, UTF-16 units
        qsizetype offset;   // in text_, bytes
    };

    void updateText(int position, int charsRemoved, int charsAdded);
    void reportChange();
    void fitWrapMode(int position, int charsRemoved, int charsAdded);
    void rebuildText();
    void makeRoomInHistory(qsizetype leaving);
    qsizetype documentLength() const;
    // The offset in text_ of a document position, walking from the nearest of
    // the start, near and the end; -1 inside a surrogate pair.
    qsizetype offsetOf(qsizetype position, Place near) const;

    // The document's text in library form, always current.
    String text_;
    // The document length that text_ stands for.
    qsizetype length_ = 0;
    // Where the last edit ended: typing stays near it, so finding the next
    // edit in text_ is a short walk from here.
    Place recent_{0, 0};
    // Each unit of the document is whole characters of text_ (it holds no CR,
    // LF or NUL), so edits can be applied to text_ in place.
    bool mappable_ = true;
    // The text changed since OnChange was last emitted.
    bool changed_ = false;
    // A write by SetText is under way; text_ already holds its text.
    bool writing_ = false;
    qsizetype writtenLength_ = 0;
    // The characters the document took in since its history was last
    // dropped, the current text among them: less the text, what its undo
    // steps may hold, counted from above.
    qsizetype held_ = 0;
    // The document takes its own text afresh: no change.
    bool compacting_ = false;

public:
    // What the undo history may hold besides the text, in characters (16 MB
    // in the document's UTF-16), or four times the text's length where that
    // is more: a write or paste that would take it past this drops the steps
    // before it, oldest and all; its own step stays.
    static constexpr qsizetype historyLimit = 8 * 1024 * 1024;
};
