#include "TErrorBox.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Messages up to this length are measured for a box that fits them; longer
// ones take the widest box at once, without measuring all of their lines.
constexpr qsizetype measuredLength = 10'000;

constexpr QChar zeroWidthSpace(0x200b);

bool IsLineBreak(QChar c)
{
    return c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar::ParagraphSeparator ||
           c == QChar::LineSeparator;
}

// Line breaks and the characters ShownChar stands in for.
bool NeedsALook(QChar c)
{
    const char16_t code = c.unicode();
    return code < 0x0e || code == 0x2029 || (code & 0xfffe) == 0xfdd0;
}

// What the document shows for the character of the message at a place. Each
// character shows as one, so that a place in a paragraph is a place in the
// message: a line break as a break within the paragraph (the CR of a CR LF
// as an invisible space before it), and the few characters that a document
// takes as structure, or that would show as nothing, as a visible sign.
// Copying always gives the message's own characters.
QChar ShownChar(const QString &message, qsizetype at)
{
    const QChar c = message.at(at);
    if (c == QLatin1Char('\r') && at + 1 < message.size() &&
        message.at(at + 1) == QLatin1Char('\n')) {
        return zeroWidthSpace;
    }
    if (IsLineBreak(c)) {
        return QChar::LineSeparator;
    }
    if (c.isNull()) {
        return QChar(0x2400); // the symbol for NUL
    }
    if (c.unicode() == 0xfdd0 || c.unicode() == 0xfdd1) {
        return QChar::ReplacementCharacter; // a document's frame marks
    }
    return c;
}

// Where a piece that would grow past its length ends instead: after a line
// break near the end, else after a blank, else at the start of the character
// or cluster of characters (a surrogate pair, a letter and its marks, CR LF)
// that the limit falls inside. The limit lies inside the message.
qsizetype PieceEnd(const QString &message, qsizetype start, qsizetype limit)
{
    const qsizetype floor = std::max(start + 1, limit - TErrorText::pieceLength / 8);
    const auto endsAt = [&](qsizetype at, bool (*kind)(QChar)) {
        return kind(message.at(at - 1)) &&
               !(message.at(at - 1) == QLatin1Char('\r') && message.at(at) == QLatin1Char('\n'));
    };
    for (qsizetype at = limit; at > floor; --at) {
        if (endsAt(at, IsLineBreak)) {
            return at;
        }
    }
    for (qsizetype at = limit; at > floor; --at) {
        if (endsAt(at, [](QChar c) { return c.isSpace(); })) {
            return at;
        }
    }
    constexpr qsizetype context = 32;
    const qsizetype from = std::max(start, limit - context);
    const qsizetype to = std::min(message.size(), limit + context);
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, message.constData() + from,
                                 to - from);
    clusters.setPosition(limit - from);
    if (!clusters.isAtBoundary()) {
        clusters.toPreviousBoundary();
    }
    const qsizetype end = clusters.position() > 0 ? from + clusters.position() : limit;
    return end > start ? end : limit;
}

} // namespace

TErrorText::TErrorText(QWidget *parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setUndoRedoEnabled(false);
    setLineWrapMode(WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // On the box's own background, like a caption.
    setFrameShape(QFrame::NoFrame);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, colours.color(QPalette::Window));
    setPalette(colours);
}

void TErrorText::SetMessage(const QString &message)
{
    message_ = message;
    starts_.clear();
    filled_ = 0;
    clear();
    AppendPieces(firstLength);
}

void TErrorText::AppendPieces(qsizetype budget)
{
    const qsizetype size = message_.size();
    const QChar *chars = message_.constData();
    const qsizetype until = std::min(size, filled_ + std::max<qsizetype>(budget, 1));
    QString shown;
    shown.reserve(until - filled_ + (until - filled_) / pieceLength + 2);
    qsizetype start = filled_;
    do {
        const qsizetype end =
            size - start <= pieceLength ? size : PieceEnd(message_, start, start + pieceLength);
        starts_.push_back(start);
        for (qsizetype at = start; at < end;) {
            // The characters up to the next one that needs a look, in one go.
            qsizetype run = at;
            while (run < end && !NeedsALook(chars[run])) {
                ++run;
            }
            shown.append(chars + at, run - at);
            if (run < end) {
                shown += ShownChar(message_, run);
                ++run;
            }
            at = run;
        }
        // A line break that ends a piece: the paragraph's end breaks the line.
        if (end > start && shown.back() == QChar::LineSeparator) {
            shown.back() = zeroWidthSpace;
        }
        // Until the message is in, the document ends in an empty paragraph
        // that the next piece goes into: the lines laid out before stay.
        if (end < size) {
            shown += QLatin1Char('\n');
        }
        start = end;
    } while (start < until);
    filled_ = start;
    // At the end, wherever the reader's caret and selection are: they stay.
    // In an edit block, so that the cursor does not lay out the last
    // paragraph to find its place on the line.
    QTextCursor end(document());
    end.beginEditBlock();
    end.movePosition(QTextCursor::End);
    end.insertText(shown);
    end.endEditBlock();
}

void TErrorText::FillAll()
{
    if (!Filled()) {
        AppendPieces(message_.size() - filled_);
    }
}

void TErrorText::FillLater()
{
    fillQueued_ = false;
    AppendPieces(laterLength);
    if (!Filled()) {
        fillQueued_ = true;
        QTimer::singleShot(0, this, &TErrorText::FillLater);
    }
}

void TErrorText::paintEvent(QPaintEvent *event)
{
    QPlainTextEdit::paintEvent(event);
    // The rest of the message waits until the box has been shown.
    if (!Filled() && !fillQueued_) {
        fillQueued_ = true;
        QTimer::singleShot(0, this, &TErrorText::FillLater);
    }
}

void TErrorText::resizeEvent(QResizeEvent *event)
{
    // A resize that leaves the view as wide as the lines are laid out for
    // keeps them: showing the box resizes the text once more, to the size
    // TakeSize has already laid it out for.
    const int width = viewport()->width();
    if (width == laidOutWidth_ && event->oldSize().width() != event->size().width()) {
        QResizeEvent sameWidth(event->size(),
                               QSize(event->size().width(), event->oldSize().height()));
        QPlainTextEdit::resizeEvent(&sameWidth);
        return;
    }
    laidOutWidth_ = width;
    QPlainTextEdit::resizeEvent(event);
}

void TErrorText::TakeSize()
{
    // The text area places its view, then the view's width sets the lines'.
    QResizeEvent resize(size(), QSize());
    QCoreApplication::sendEvent(this, &resize);
    QResizeEvent viewResize(viewport()->size(), QSize());
    QCoreApplication::sendEvent(viewport(), &viewResize);
}

qsizetype TErrorText::MessageOffset(int position) const
{
    const QTextBlock block = document()->findBlock(position);
    if (!block.isValid()) {
        return message_.size();
    }
    const auto number = static_cast<std::size_t>(block.blockNumber());
    if (number >= starts_.size()) {
        return filled_; // the empty paragraph after what is in
    }
    return std::min(message_.size(), starts_.at(number) + (position - block.position()));
}

QString TErrorText::MessageBetween(int from, int to) const
{
    const qsizetype start = MessageOffset(std::min(from, to));
    const qsizetype end = MessageOffset(std::max(from, to));
    return message_.mid(start, end - start);
}

void TErrorText::keyPressEvent(QKeyEvent *event)
{
    // A key may select or move to what is not yet in the document.
    FillAll();
    // With nothing selected, Ctrl+C is the box's: it copies the whole box.
    if (event->matches(QKeySequence::Copy) && !textCursor().hasSelection()) {
        event->ignore();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

QMimeData *TErrorText::createMimeDataFromSelection() const
{
    // The document's pieces and stand-in signs are for showing only.
    const QTextCursor selection = textCursor();
    auto *data = new QMimeData;
    data->setText(MessageBetween(selection.anchor(), selection.position()));
    return data;
}

TErrorBox::TErrorBox(const QString &title, const QString &message, QWidget *parent)
    : QDialog(parent), icon_(new QLabel(this)), text_(new TErrorText(this)),
      ok_(new QPushButton(QStringLiteral("OK"), this))
{
    setWindowTitle(title);
    setModal(true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon_->setPixmap(
        style()->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, this).pixmap(iconSize));
    icon_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    text_->SetMessage(message);

    ok_->setDefault(true);
    ok_->setAutoDefault(true);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);

    auto *layout = new QGridLayout(this);
    layout->addWidget(icon_, 0, 0, Qt::AlignTop);
    layout->addWidget(text_, 0, 1);
    const bool centred = style()->styleHint(QStyle::SH_MessageBox_CenterButtons, nullptr, this);
    layout->addWidget(ok_, 1, 0, 1, 2, centred ? Qt::AlignHCenter : Qt::AlignRight);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    FitToScreen();
    ok_->setFocus(Qt::OtherFocusReason);
}

void TErrorBox::FitToScreen()
{
    const QWidget *near = parentWidget();
    QScreen *screen = near != nullptr ? near->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 800, 600);

    // What the box takes besides the text: its margins, the icon, the button
    // row, and room for the window's frame, which the box cannot know.
    QGridLayout *grid = static_cast<QGridLayout *>(layout());
    const QMargins margins = grid->contentsMargins();
    const int frameRoom = 2 * style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    const int besideText =
        margins.left() + margins.right() + icon_->sizeHint().width() + grid->horizontalSpacing();
    const int belowText =
        margins.top() + margins.bottom() + grid->verticalSpacing() + ok_->sizeHint().height();
    const int maxWidth = std::max(1, area.width() * 2 / 3 - besideText);
    const int maxHeight =
        std::max(icon_->sizeHint().height(), area.height() - frameRoom - belowText);

    QTextDocument *document = text_->document();
    const qreal margin = document->documentMargin();
    const QFontMetrics metrics(document->defaultFont());
    // The text's widths and heights as the memo's kind of document lays its
    // paragraphs out: each line as wide as the text less the margins.
    const auto layOut = [&](const QTextBlock &block, qreal lineWidth, qreal *widest) {
        QTextLayout lines(block.text(), document->defaultFont());
        lines.setTextOption(document->defaultTextOption());
        lines.beginLayout();
        qreal height = 0;
        for (QTextLine line = lines.createLine(); line.isValid(); line = lines.createLine()) {
            line.setLineWidth(lineWidth);
            height += line.height() + std::min<qreal>(0, std::ceil(line.leading()));
            *widest = std::max(*widest, line.naturalTextWidth());
        }
        lines.endLayout();
        return height;
    };
    const QString &message = text_->Message();
    const int around = static_cast<int>(std::ceil(2 * margin)) + text_->cursorWidth() + 1;
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, text_);
    if (message.size() > measuredLength && maxWidth > bar) {
        // A long message takes the widest box, and most likely scrolls: the
        // document itself lays its first paragraphs out, for the width beside
        // the scroll bar, one paragraph added at a time until they overfill
        // the box. Those are the lines then shown, laid out once.
        text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        text_->setFixedSize(maxWidth, maxHeight);
        text_->TakeSize();
        QAbstractTextDocumentLayout *lines = document->documentLayout();
        qreal height = 2 * margin;
        for (int number = 0; height <= maxHeight; ++number) {
            if (number + 1 >= document->blockCount() && !text_->Filled()) {
                text_->AppendPieces(1);
            }
            const QTextBlock block = document->findBlockByNumber(number);
            if (!block.isValid()) {
                break;
            }
            // These lines are painted next: their glyphs are kept for it.
            block.layout()->setCacheEnabled(true);
            height += lines->blockBoundingRect(block).height();
        }
        if (std::ceil(height) + 1 > maxHeight || !text_->Filled()) {
            return;
        }
        // It fits even beside a bar: measured as a shorter one is, below.
    }
    int width = maxWidth;
    if (message.size() <= measuredLength) {
        text_->FillAll();
        qreal natural = 0;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            layOut(block, std::numeric_limits<int>::max() / 2, &natural);
        }
        width = std::clamp(static_cast<int>(std::ceil(natural)) + around,
                           std::min(maxWidth, 20 * metrics.averageCharWidth()), maxWidth);
    }
    // Paragraphs from the top only until the box is full.
    const auto heightAt = [&](int textWidth) {
        qreal height = 2 * margin;
        qreal widest = 0;
        for (QTextBlock block = document->begin(); block.isValid() && height <= maxHeight;
             block = block.next()) {
            height += layOut(block, textWidth - 2 * margin, &widest);
        }
        // A pixel more: the text edit counts a line in view only when it ends
        // short of the bottom margin's last pixel.
        return static_cast<int>(std::ceil(height)) + 1;
    };
    int height = heightAt(width);
    // The pieces not yet in the document are below the box's bottom, or they
    // join it here until they are.
    while (height <= maxHeight && !text_->Filled()) {
        text_->AppendPieces(TErrorText::pieceLength);
        height = heightAt(width);
    }
    if (height > maxHeight || !text_->Filled()) {
        // Scrolls, with a scroll bar beside the text.
        text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        text_->setFixedSize(std::min(maxWidth, width + bar), maxHeight);
    } else {
        text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        text_->setFixedSize(width, std::max(height, icon_->sizeHint().height()));
    }
}

QString TErrorBox::ClipboardText() const
{
    const QString rule(27, QLatin1Char('-'));
    const QChar end(QLatin1Char('\n'));
    return rule + end + windowTitle() + end + rule + end + text_->Message() + end + rule + end +
           ok_->text() + end + rule + end;
}

void TErrorBox::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        QGuiApplication::clipboard()->setText(ClipboardText());
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
