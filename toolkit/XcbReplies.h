// What the toolkit's few direct X calls share: replies freed as xcb wants,
// and atoms interned with every request out before the first reply is read,
// so that a whole set costs one round trip.
#pragma once

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace XcbReplies {

struct FreeDeleter
{
    void operator()(void *pointer) const { std::free(pointer); }
};
// A reply or event xcb handed over, freed with it.
template <class T> using Reply = std::unique_ptr<T, FreeDeleter>;

// The atoms of the names, in their order; XCB_ATOM_NONE for one the server
// did not answer.
template <std::size_t N>
std::array<xcb_atom_t, N> InternAtoms(xcb_connection_t *connection,
                                      const std::array<const char *, N> &names)
{
    std::array<xcb_intern_atom_cookie_t, N> cookies{};
    for (std::size_t i = 0; i < N; ++i) {
        cookies[i] =
            xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(names[i])), names[i]);
    }
    std::array<xcb_atom_t, N> values{};
    for (std::size_t i = 0; i < N; ++i) {
        const Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(connection, cookies[i], nullptr));
        values[i] = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }
    return values;
}

} // namespace XcbReplies
