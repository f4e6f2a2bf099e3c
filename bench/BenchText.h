// The benchmarks' input: a generated text of mixed Cyrillic and Latin words,
// about one blank in six bytes and a CR LF after every twelfth word; and
// texts of right-to-left words made the same way.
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

// Korean prose of exactly size bytes: words of one to five Hangul syllables
// (three bytes each) with a blank after each, and a CR LF after every
// twelfth word's blank, so that removing the line breaks leaves one
// paragraph of words and single blanks.
std::string benchKoreanText(std::size_t size);

// Hebrew words of 1 to 7 letters (U+05D0-U+05EA), a blank between them and
// a CR LF after every twelfth: size bytes, the same for every run.
std::string hebrewText(std::size_t size);

// Arabic words drawn Zipf-like (the word of rank r with a chance 1/r) from a
// vocabulary of 4,000 words of 2 to 8 letters, a quarter of them with the
// article (so lam-alef ligatures come often), laid out as hebrewText's.
// Real text repeats its words so; with repeating false every word is drawn
// anew instead, for the measure's worst case.
std::string arabicText(std::size_t size, bool repeating = true);
