// The UTF-8 bytes of the clipboard or of the primary selection, asked of
// their owner on X11 as UTF8_STRING and taken as they come.
//
// Hard because of the paste at 100 MB (within the X transfer + 0.3 s): Qt's
// X11 clipboard hands an owner's UTF8_STRING out only as a QString, decoded
// from UTF-8 and encoded back for the bytes, which cost more than the
// transfer itself. So the bytes come from the owner as they are, and are
// checked for library form chunk by chunk while the owner sends the next
// one, in time the transfer leaves idle. An owner that offers text/plain;charset=utf-8 as well
// needs none of this: Qt gives those bytes as they come.
#pragma once

#include "text/String.h"

#include <QClipboard>

#include <optional>

namespace X11SelectionBytes {

struct Bytes
{
    // In a buffer with the room at both ends that the memo's store takes
    // without a copy (MemoStore::Buffer).
    String bytes;
    // Whether they are library form (LibraryForm.h): checked while the owner
    // sends, so that a paste need not check them again.
    bool libraryForm = false;
};

// The owner's UTF8_STRING bytes, exactly, over a connection of our own to
// the same display; none when the window system is not X11, when this
// program owns the selection itself (Qt holds its data then), when the
// owner has no such offer, or when the transfer fails or stalls for
// seconds. Then Qt's own clipboard is the way.
std::optional<Bytes> Read(QClipboard::Mode mode);

} // namespace X11SelectionBytes
