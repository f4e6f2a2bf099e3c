// The benchmarks' input: a generated text of mixed Cyrillic and Latin words,
// about one blank in six bytes and a CR LF after every twelfth word.
#pragma once

#include <cstddef>
#include <string>

// Exactly size bytes of valid UTF-8, the same for every run (fixed seed).
std::string benchText(std::size_t size);

// As benchText, and in every megabyte one paragraph of 20 to 120 KB without a
// line break: the text of the figures at scale, whose long paragraphs are
// what costs a text box its layout.
std::string benchTextWithLongParagraphs(std::size_t size);

// Chinese and Japanese text of exactly size bytes: ideographs of the 3,000
// most used, kana, CJK punctuation (closing and opening marks, the
// prolonged sound mark, small kana), three bytes each, and a CR LF after
// every sentence or few; no blanks.
std::string benchCjkText(std::size_t size);
