// Pattern search behind countSymbols and delSymbols: leftmost, non-overlapping
// occurrences, found from left to right, in linear time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qarvo {

// Number of occurrences of pattern in text; 0 for an empty pattern.
std::size_t countOccurrences(std::string_view text, std::string_view pattern);

// Appends text to out with every occurrence of pattern left out; the whole
// text for an empty pattern. May throw std::bad_alloc.
void removeOccurrences(std::string_view text, std::string_view pattern, std::string &out);

} // namespace qarvo
