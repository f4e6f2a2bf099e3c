#include "TMemo.h"

// A first cut; line breaks, NULs and the change rule come with the text work.
TMemo::TMemo(QWidget *parent) : QPlainTextEdit(parent)
{
    connect(this, &QPlainTextEdit::textChanged, this, [this] { emit OnChange(this); });
}

String TMemo::Text() const
{
    return toPlainText().replace(QLatin1Char('\n'), QLatin1String("\r\n")).toUtf8();
}

void TMemo::SetText(const String &text)
{
    if (text != Text()) {
        setPlainText(QString::fromUtf8(text).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    }
}
