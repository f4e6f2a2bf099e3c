// The one way into the memo's store: whatever enters it (keys, input
// methods, clipboard bytes, drops, writes) becomes library form here.
//
// Hard because of the paste at 100 MB (2 s in all): bytes that already are
// library form, which is what the program itself copies and writes, pass one
// check and are taken as they are, without a copy when they come as a String.
#pragma once

#include "text/String.h"

#include <QByteArrayView>
#include <QStringView>

// Whether bytes are library form: valid UTF-8, no NUL, every CR followed by
// LF and every LF after a CR, none of U+2028, U+2029, U+FDD0, U+FDD1.
bool IsLibraryForm(QByteArrayView bytes);

// The library form of bytes, exactly toLibraryText(fromLibraryText(bytes))
// (LibraryFormReference.h): every line break (CR LF, lone CR, lone LF,
// U+2028, U+2029, U+FDD0, U+FDD1) becomes CR LF, NULs are dropped as if never
// there (so a CR, NULs and an LF are one line break, whichever way the text
// comes in), invalid UTF-8 reads as U+FFFD as QString::fromUtf8 reads it, a
// byte order mark stays.
String NormaliseToLibraryForm(QByteArrayView bytes);
// The same; bytes already in library form come back as the same String,
// shared, not copied.
String NormaliseToLibraryForm(const String &bytes);
// A string literal (up to its first NUL).
template <qsizetype N> String NormaliseToLibraryForm(const char (&bytes)[N])
{
    return NormaliseToLibraryForm(QByteArrayView(bytes));
}
// The library form of text as shown or typed, exactly toLibraryText(text),
// the same rules; a lone surrogate becomes U+FFFD. Short texts come this way
// (keys, input methods, assistive technology), so the reference serves them
// itself.
String NormaliseToLibraryForm(QStringView text);
