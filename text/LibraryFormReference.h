// The plain reference for library form: a text as Qt's text classes hold it
// (UTF-16, a paragraph separator U+2029 between paragraphs, the frame marks
// U+FDD0 and U+FDD1 of a document) and as the program and the library read it
// (UTF-8, each line break CR LF). Written one unit at a time, for clarity
// over speed: the fast normaliser (LibraryForm.h) and the fuzzer are checked
// against it. It is on the production path too, but only for texts that come
// as a QString, which are short (keys, input methods, assistive technology):
// NormaliseToLibraryForm(QStringView) is toLibraryText.
#pragma once

#include "text/String.h"

#include <QString>
#include <QStringView>

// The library form of a document's raw text. Every line break, whatever its
// kind (CR LF, CR, LF, U+2028, U+2029, and the document's frame marks U+FDD0
// and U+FDD1), becomes CR LF. Everything else is kept as it stands, no-break
// spaces included; NULs are dropped, since the library would end the text at
// the first one, and as if never there: a CR, NULs and an LF are one line
// break. A lone surrogate becomes U+FFFD.
String toLibraryText(QStringView documentRawText);

// The document text for a text in library form: each line break (CR LF, or a
// lone CR or LF) becomes the document's block separator U+2029, as do the
// frame marks U+FDD0 and U+FDD1, which the document would read as one anyway;
// U+2028 stays a line separator. NULs are dropped; invalid UTF-8 reads as
// U+FFFD, as QString::fromUtf8 reads it; a byte order mark at the start is
// kept, unlike there.
//
// toLibraryText(fromLibraryText(t)) == t exactly when t is valid UTF-8 with no
// NUL, no lone CR or LF and none of U+2028, U+2029, U+FDD0, U+FDD1; that is
// what isLibraryForm reports, found in the same pass. For every document text
// d, toLibraryText(fromLibraryText(toLibraryText(d))) == toLibraryText(d).
QString fromLibraryText(const String &text, bool *isLibraryForm = nullptr);
