#include "FramePlacement.h"

#include "toolkit/XcbReplies.h"

#include <QGuiApplication>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using XcbReplies::Reply;

// The X connection, only where the window system is X11: there are no X calls
// on any other.
xcb_connection_t *X11Connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return nullptr;
    }
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

// The atoms this file uses, interned once per connection. The requests all go
// out before the first reply is read, so the whole set costs one round trip.
struct Atoms
{
    xcb_atom_t motifHints = XCB_ATOM_NONE;
    xcb_atom_t requestExtents = XCB_ATOM_NONE;
    xcb_atom_t frameExtents = XCB_ATOM_NONE;
};

const Atoms &AtomsOf(xcb_connection_t *connection)
{
    static xcb_connection_t *interned = nullptr;
    static Atoms atoms;
    if (interned == connection) {
        return atoms;
    }
    const std::array<xcb_atom_t, 3> values = XcbReplies::InternAtoms<3>(
        connection, {"_MOTIF_WM_HINTS", "_NET_REQUEST_FRAME_EXTENTS", "_NET_FRAME_EXTENTS"});
    atoms = {values[0], values[1], values[2]};
    interned = connection;
    return atoms;
}

// _NET_FRAME_EXTENTS: left, right, top, bottom.
bool ReadExtents(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t extents,
                 QMargins &margins)
{
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, extents, XCB_ATOM_CARDINAL, 0, 4),
        nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 16) {
        return false;
    }
    const auto *values = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
    margins = QMargins(static_cast<int>(values[0]), static_cast<int>(values[2]),
                       static_cast<int>(values[1]), static_cast<int>(values[3]));
    return true;
}

// The window manager hints of the Motif toolkit, which window managers still
// read for which decorations and functions a window gets.
namespace motif {
constexpr uint32_t hasFunctions = 1U << 0;
constexpr uint32_t hasDecorations = 1U << 1;
constexpr uint32_t functionMove = 1U << 2;
constexpr uint32_t functionClose = 1U << 5;
constexpr uint32_t decorationBorder = 1U << 1;
constexpr uint32_t decorationTitle = 1U << 3;
} // namespace motif

} // namespace

void AskForFixedFrame(QWidget *window)
{
    xcb_connection_t *connection = X11Connection();
    if (connection == nullptr) {
        return;
    }
    // Qt asks for resize handles and allows resizing even of a window of
    // fixed size; the window menu would put an icon into the caption bar.
    const xcb_atom_t hints = AtomsOf(connection).motifHints;
    if (hints == XCB_ATOM_NONE) {
        return;
    }
    // flags, functions, decorations, input mode, status
    const std::array<uint32_t, 5> values{motif::hasFunctions | motif::hasDecorations,
                                         motif::functionMove | motif::functionClose,
                                         motif::decorationBorder | motif::decorationTitle, 0, 0};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE,
                        static_cast<xcb_window_t>(window->winId()), hints, hints, 32,
                        static_cast<uint32_t>(values.size()), values.data());
    xcb_flush(connection);
}

QMargins FrameMargins(const QWidget *window)
{
    const QRect client = window->geometry();
    const QRect outer = window->frameGeometry();
    return {client.left() - outer.left(), client.top() - outer.top(),
            outer.right() - client.right(), outer.bottom() - client.bottom()};
}

void RequestFrameExtents(QWidget *window)
{
    xcb_connection_t *connection = X11Connection();
    if (connection == nullptr) {
        return;
    }
    const xcb_atom_t request = AtomsOf(connection).requestExtents;
    if (request == XCB_ATOM_NONE) {
        return;
    }
    // A window manager without the feature, or no window manager at all,
    // leaves the message unanswered; the first show then finds no estimate.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window->winId());
    message.type = request;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(connection);
}

QMargins EstimateFrameMargins(QWidget *window)
{
    const QMargins known = FrameMargins(window);
    if (!known.isNull()) {
        return known;
    }
    xcb_connection_t *connection = X11Connection();
    if (connection == nullptr) {
        return known;
    }
    // One read, never a wait: the first show must not stall on the window
    // manager (the start-up figure). Without an answer the window is placed
    // as if it had no frame, and mended once it is framed.
    const xcb_atom_t extents = AtomsOf(connection).frameExtents;
    QMargins margins;
    if (extents != XCB_ATOM_NONE &&
        ReadExtents(connection, static_cast<xcb_window_t>(window->winId()), extents, margins)) {
        return margins;
    }
    return known;
}
