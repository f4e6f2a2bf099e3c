// The two ways the memo counts places in its text, under two names that
// every signature of the model, the view and the widget uses, so that a
// reader and the compiler's warnings see which one a number is.
#pragma once

#include <QtGlobal>

// A byte of the text in library form (UTF-8, a line break CR LF two bytes),
// 0 ... its size; where the store, the history and the view work.
using ByteOffset = qsizetype;

// A place as the text boxes' public faces count it: UTF-16 units of the
// text as shown, a line break one, 0 ... its length; what Qt's text classes,
// input methods and assistive technology speak.
using Position = qsizetype;
