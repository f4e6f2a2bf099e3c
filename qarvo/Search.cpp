#include "Search.h"

#include <cstring>
#include <vector>

namespace qarvo {
namespace {

// Calls onMatch(position) for each occurrence, leftmost first, never letting
// two overlap. One- and two-byte patterns (the ones the program uses) go
// through memchr; longer ones through Knuth-Morris-Pratt, so that repetitive
// texts stay linear.
template <typename OnMatch>
void forEachOccurrence(std::string_view text, std::string_view pattern, OnMatch onMatch)
{
    const std::size_t n = text.size();
    const std::size_t m = pattern.size();
    if (m == 0 || m > n) {
        return;
    }
    const char *base = text.data();
    if (m <= 2) {
        const char first = pattern[0];
        std::size_t i = 0;
        while (i + m <= n) {
            const void *hit = std::memchr(base + i, first, n - i - (m - 1));
            if (hit == nullptr) {
                return;
            }
            i = static_cast<std::size_t>(static_cast<const char *>(hit) - base);
            if (m == 1 || base[i + 1] == pattern[1]) {
                onMatch(i);
                i += m;
            } else {
                ++i;
            }
        }
        return;
    }
    std::vector<std::size_t> border(m, 0);
    for (std::size_t q = 1, k = 0; q < m; ++q) {
        while (k > 0 && pattern[q] != pattern[k]) {
            k = border[k - 1];
        }
        if (pattern[q] == pattern[k]) {
            ++k;
        }
        border[q] = k;
    }
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i) {
        while (k > 0 && base[i] != pattern[k]) {
            k = border[k - 1];
        }
        if (base[i] == pattern[k]) {
            ++k;
        }
        if (k == m) {
            onMatch(i + 1 - m);
            k = 0; // start afresh after the match: occurrences never overlap
        }
    }
}

} // namespace

std::size_t countOccurrences(std::string_view text, std::string_view pattern)
{
    std::size_t count = 0;
    forEachOccurrence(text, pattern, [&count](std::size_t) { ++count; });
    return count;
}

void removeOccurrences(std::string_view text, std::string_view pattern, std::string &out)
{
    std::size_t kept = 0;
    forEachOccurrence(text, pattern, [&](std::size_t at) {
        out.append(text.data() + kept, at - kept);
        kept = at + pattern.size();
    });
    out.append(text.data() + kept, text.size() - kept);
}

} // namespace qarvo
