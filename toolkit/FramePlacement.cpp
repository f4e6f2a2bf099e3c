#include "FramePlacement.h"

#include <QGuiApplication>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace {

struct FreeDeleter
{
    void operator()(void *pointer) const { std::free(pointer); }
};
template <class T> using Reply = std::unique_ptr<T, FreeDeleter>;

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

xcb_atom_t Atom(xcb_connection_t *connection, const char *name)
{
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

bool Supported(xcb_connection_t *connection, xcb_window_t root, xcb_atom_t feature)
{
    const xcb_atom_t supported = Atom(connection, "_NET_SUPPORTED");
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, supported, XCB_ATOM_ATOM, 0, 4096),
        nullptr));
    if (!reply || reply->format != 32) {
        return false;
    }
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    for (int i = 0; i < count; ++i) {
        if (atoms[i] == feature) {
            return true;
        }
    }
    return false;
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

QMargins EstimateFromWindowManager(QWidget *window)
{
    xcb_connection_t *connection = X11Connection();
    if (connection == nullptr) {
        return {};
    }
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_atom_t request = Atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = Atom(connection, "_NET_FRAME_EXTENTS");
    if (request == XCB_ATOM_NONE || extents == XCB_ATOM_NONE ||
        !Supported(connection, root, request)) {
        return {};
    }
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = request;
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(connection);
    // The window manager answers by setting the property; wait a moment for
    // it, and go on without an estimate if it is slow.
    QMargins margins;
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (ReadExtents(connection, id, extents, margins)) {
            return margins;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    return {};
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
    const xcb_atom_t hints = Atom(connection, "_MOTIF_WM_HINTS");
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

QMargins EstimateFrameMargins(QWidget *window)
{
    const QMargins known = FrameMargins(window);
    if (!known.isNull() || QGuiApplication::platformName() != QLatin1String("xcb")) {
        return known;
    }
    return EstimateFromWindowManager(window);
}
