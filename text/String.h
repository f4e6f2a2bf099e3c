// The toolkit's text type, as handlers and the library see a text: UTF-8
// bytes (the system's code page on Linux), line breaks as CR LF in the memo.
#pragma once

#include <QByteArray>

using String = QByteArray;
