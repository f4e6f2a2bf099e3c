// The benchmarks' input: a generated text of mixed Cyrillic and Latin words,
// about one blank in six bytes and a CR LF after every twelfth word.
#pragma once

#include <cstddef>
#include <string>

// Exactly size bytes of valid UTF-8, the same for every run (fixed seed).
std::string benchText(std::size_t size);
