// Hard because of the paste at 100 MB (see X11SelectionBytes.h): the bytes go
// from the owner's chunks into one buffer with the room the memo's store
// keeps at both ends (MemoStore::EmptyBuffer, grown by MemoStore::Append), so
// that the store takes it as it is, and each chunk is checked for library
// form while the owner sends the next: a chunk read deletes the property,
// which is the owner's cue.
#include "X11SelectionBytes.h"

#include "text/LibraryForm.h"
#include "text/MemoStore.h"
#include "toolkit/XcbReplies.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <poll.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using XcbReplies::Reply;

struct Disconnect
{
    void operator()(xcb_connection_t *connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

// How long an owner may stay silent, between two chunks too: Qt's own
// clipboard waits as long.
constexpr std::chrono::seconds Patience{5};

using Clock = std::chrono::steady_clock;

// The next event of the connection, waiting until the deadline; none when it
// passes or the connection breaks.
Reply<xcb_generic_event_t> NextEvent(xcb_connection_t *connection, Clock::time_point deadline)
{
    for (;;) {
        if (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
            return Reply<xcb_generic_event_t>(event);
        }
        if (xcb_connection_has_error(connection) != 0) {
            return nullptr;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return nullptr;
        }
        pollfd socket{xcb_get_file_descriptor(connection), POLLIN, 0};
        poll(&socket, 1, int(left));
    }
}

// Reads the property whole and deletes it, which tells an owner sending in
// chunks to send the next one.
Reply<xcb_get_property_reply_t> TakeProperty(xcb_connection_t *connection, xcb_window_t window,
                                             xcb_atom_t property)
{
    return Reply<xcb_get_property_reply_t>(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 1, window, property,
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4),
                               nullptr));
}

struct Atoms
{
    xcb_atom_t selection = XCB_ATOM_NONE;
    xcb_atom_t utf8 = XCB_ATOM_NONE;
    xcb_atom_t incremental = XCB_ATOM_NONE;
    xcb_atom_t property = XCB_ATOM_NONE;
};

// All requests out before the first reply is read: one round trip.
Atoms InternAtoms(xcb_connection_t *connection, QClipboard::Mode mode)
{
    const std::array<xcb_atom_t, 4> values = XcbReplies::InternAtoms<4>(
        connection, {mode == QClipboard::Clipboard ? "CLIPBOARD" : "PRIMARY", "UTF8_STRING", "INCR",
                     "QARVO_PASTE"});
    return {values[0], values[1], values[2], values[3]};
}

bool IsEvent(const xcb_generic_event_t *event, std::uint8_t type)
{
    return (event->response_type & 0x7f) == type;
}

// Where the bytes from checked on can be cut so that each side is library form
// alone exactly when the whole is: just after an ASCII byte that is neither
// CR nor LF, so that no character and no line break is split. checked itself
// when there is no such byte.
qsizetype SafeCut(const String &bytes, qsizetype checked)
{
    for (qsizetype at = bytes.size(); at > checked; --at) {
        const auto byte = static_cast<unsigned char>(bytes[at - 1]);
        if (byte < 0x80 && byte != '\r' && byte != '\n') {
            return at;
        }
    }
    return checked;
}

// The rest of a transfer in chunks, started by the deletion of the property
// that announced it: each chunk a new value of the property, deleted as it is
// read, an empty one the end.
std::optional<X11SelectionBytes::Bytes> ReadChunks(xcb_connection_t *connection,
                                                   xcb_window_t window, const Atoms &atoms,
                                                   qsizetype announced)
{
    String bytes = MemoStore::EmptyBuffer(announced);
    qsizetype checked = 0;
    bool libraryForm = true;
    for (;;) {
        const Reply<xcb_generic_event_t> event = NextEvent(connection, Clock::now() + Patience);
        if (!event) {
            return std::nullopt;
        }
        if (!IsEvent(event.get(), XCB_PROPERTY_NOTIFY)) {
            continue;
        }
        const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event.get());
        if (notify->window != window || notify->atom != atoms.property ||
            notify->state != XCB_PROPERTY_NEW_VALUE) {
            continue;
        }
        const Reply<xcb_get_property_reply_t> chunk =
            TakeProperty(connection, window, atoms.property);
        if (!chunk || chunk->format != 8) {
            return std::nullopt;
        }
        const int size = xcb_get_property_value_length(chunk.get());
        if (size == 0) {
            libraryForm = libraryForm && IsLibraryForm(QByteArrayView(bytes).sliced(checked));
            return X11SelectionBytes::Bytes{std::move(bytes), libraryForm};
        }
        MemoStore::Append(
            bytes,
            QByteArrayView(static_cast<const char *>(xcb_get_property_value(chunk.get())), size));
        if (libraryForm) {
            const qsizetype cut = SafeCut(bytes, checked);
            libraryForm = IsLibraryForm(QByteArrayView(bytes).sliced(checked, cut - checked));
            checked = cut;
        }
    }
}

} // namespace

namespace X11SelectionBytes {

std::optional<Bytes> Read(QClipboard::Mode mode)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || mode == QClipboard::FindBuffer) {
        return std::nullopt;
    }
    const QClipboard *clipboard = QGuiApplication::clipboard();
    if (mode == QClipboard::Clipboard ? clipboard->ownsClipboard() : clipboard->ownsSelection()) {
        return std::nullopt;
    }
    // A connection of our own: the replies to these requests and their
    // events are ours to wait for, while Qt's connection goes on as it was.
    int screenNumber = 0;
    const Connection connection(xcb_connect(nullptr, &screenNumber));
    if (xcb_connection_has_error(connection.get()) != 0) {
        return std::nullopt;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    for (int i = 0; i < screenNumber && screens.rem > 1; ++i) {
        xcb_screen_next(&screens);
    }
    const Atoms atoms = InternAtoms(connection.get(), mode);
    if (atoms.selection == XCB_ATOM_NONE || atoms.utf8 == XCB_ATOM_NONE ||
        atoms.incremental == XCB_ATOM_NONE || atoms.property == XCB_ATOM_NONE) {
        return std::nullopt;
    }
    // A window that is never shown, to receive the bytes in its property.
    const xcb_window_t window = xcb_generate_id(connection.get());
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection.get(), XCB_COPY_FROM_PARENT, window, screens.data->root, 0, 0, 1,
                      1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &events);
    xcb_convert_selection(connection.get(), window, atoms.selection, atoms.utf8, atoms.property,
                          XCB_CURRENT_TIME);
    xcb_flush(connection.get());

    const Clock::time_point deadline = Clock::now() + Patience;
    for (;;) {
        const Reply<xcb_generic_event_t> event = NextEvent(connection.get(), deadline);
        if (!event) {
            return std::nullopt;
        }
        if (IsEvent(event.get(), XCB_SELECTION_NOTIFY)) {
            const auto *notify =
                reinterpret_cast<const xcb_selection_notify_event_t *>(event.get());
            if (notify->requestor == window) {
                // No property: no owner, or one without the offer.
                if (notify->property == XCB_ATOM_NONE) {
                    return std::nullopt;
                }
                break;
            }
        }
    }
    const Reply<xcb_get_property_reply_t> reply =
        TakeProperty(connection.get(), window, atoms.property);
    if (!reply) {
        return std::nullopt;
    }
    if (reply->type == atoms.incremental) {
        // The announced size, a lower bound: 32 bits.
        qsizetype announced = 0;
        if (reply->format == 32 && xcb_get_property_value_length(reply.get()) >= 4) {
            announced = *static_cast<const std::uint32_t *>(xcb_get_property_value(reply.get()));
        }
        return ReadChunks(connection.get(), window, atoms, announced);
    }
    if (reply->type != atoms.utf8 || reply->format != 8) {
        return std::nullopt;
    }
    const int size = xcb_get_property_value_length(reply.get());
    String bytes = MemoStore::Buffer(size);
    if (size > 0) {
        std::memcpy(bytes.data(), xcb_get_property_value(reply.get()), std::size_t(size));
    }
    const bool libraryForm = IsLibraryForm(bytes);
    return Bytes{std::move(bytes), libraryForm};
}

} // namespace X11SelectionBytes
