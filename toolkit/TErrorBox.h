// The default error display's box: the stop icon, the message, one OK button.
// The message may be of any length: it wraps, anywhere where it must, the box
// stays within the screen, and a message taller than fits scrolls inside the
// box with the button always in view. The box lays out only what it shows,
// once, so a megabyte comes up as fast as a box-full of text (the figures
// error_box_1mb and error_box_1mb_over_full make this file hard); the rest of
// the message joins the document after the box is painted.
#pragma once

#include <QDialog>
#include <QPlainTextEdit>

#include <vector>

class QLabel;
class QPushButton;

// The message, read only and selectable. Its paragraphs are pieces of the
// message of bounded length, each ending at a line break or a blank where
// one is near: the text layout handles a piece at a time, and only the
// pieces in view. Line breaks within a piece break its lines.
class TErrorText : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit TErrorText(QWidget *parent = nullptr);

    void SetMessage(const QString &message);
    QString Message() const { return message_; }
    // The part of the message between two document positions, line breaks
    // and every character as the message holds them.
    QString MessageBetween(int from, int to) const;

    // The most characters a paragraph holds; longer lines go on in the next.
    static constexpr qsizetype pieceLength = 2'000;
    // How much of the message the document takes at once: about what fills
    // the box (more is added if not), so the box comes up in the time of a
    // short message (the error_box_1mb figure). The rest follows once the box
    // has been painted, in steps of laterLength from the event loop, each
    // well under a frame, so that input and painting go between them.
    static constexpr qsizetype firstLength = pieceLength;
    static constexpr qsizetype laterLength = 32'768;

    // Whether the document holds the whole message yet.
    bool Filled() const { return filled_ >= message_.size(); }
    // Adds the next pieces, about budget characters, to the document's end.
    void AppendPieces(qsizetype budget);
    // Adds the rest at once.
    void FillAll();
    // Lays the text out for its size now, while it is hidden, rather than
    // when it shows: the lines laid out from here on are the ones shown.
    void TakeSize();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    QMimeData *createMimeDataFromSelection() const override;

private:
    qsizetype MessageOffset(int position) const;
    void FillLater();

    QString message_;
    // Where in the message each paragraph starts.
    std::vector<qsizetype> starts_;
    // How much of the message the document holds.
    qsizetype filled_ = 0;
    // Whether a step of the filling waits in the event loop.
    bool fillQueued_ = false;
    // The width of the view that the document's lines are laid out for.
    int laidOutWidth_ = -1;
};

class TErrorBox : public QDialog
{
    Q_OBJECT

public:
    TErrorBox(const QString &title, const QString &message, QWidget *parent = nullptr);

    QString Text() const { return text_->Message(); }
    TErrorText *TextView() const { return text_; }
    QLabel *IconLabel() const { return icon_; }
    QPushButton *OkButton() const { return ok_; }

    // What Ctrl+C puts on the clipboard when no part of the text is selected:
    // the whole box as plain text, title, message and button each between
    // dashed lines, the form in which message boxes are commonly copied.
    QString ClipboardText() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FitToScreen();

    QLabel *icon_;
    TErrorText *text_;
    QPushButton *ok_;
};
