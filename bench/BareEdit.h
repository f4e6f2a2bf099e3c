// The baseline of the memo's figures: a plain QPlainTextEdit of the memo's
// size and font, set up as Qt's editor comes (word wrap at the box's width),
// without scroll bars as the memo has none, and shown.
#pragma once

#include <QPlainTextEdit>
#include <QString>

class BareEdit : public QPlainTextEdit
{
public:
    // like: the memo whose size and font the box takes; only its QWidget
    // face is read, so the baseline does not depend on the memo's engine.
    explicit BareEdit(const QWidget &like)
    {
        setFont(like.font());
        setLineWrapMode(WidgetWidth);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        resize(like.size());
        show();
    }

    // Counts line breaks and blanks on every textChanged from toPlainText(),
    // as a handler written without care for size would.
    void CountOnChange()
    {
        connect(this, &QPlainTextEdit::textChanged, this, [this] {
            const QString text = toPlainText();
            lineBreaks = text.count(QLatin1Char('\n'));
            blanks = text.count(QLatin1Char(' '));
        });
    }

    qsizetype lineBreaks = 0;
    qsizetype blanks = 0;
};
