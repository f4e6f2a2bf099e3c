// The four Qarvo functions through their C interface, against naive models
// written here from the library's documented rules, not from its code, and
// the search's other scans below the interface against the same models.
//
// Every text goes to the library in a heap block that ends right at its NUL,
// so AddressSanitizer reports any read past it, except those of the vector
// scan's aligned loads of 16 and 32 bytes: by design they may read past the
// NUL within their block (never into another page), are exempt from its
// checks, and mask those bytes off; the models below catch any such byte that
// counts.
#include "Check.h"

#include "Qarvo.h"
#include "Search.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

// A NUL-terminated copy that owns exactly size + 1 bytes.
class CText
{
public:
    explicit CText(const std::string &text)
        : bytes_(std::make_unique_for_overwrite<char[]>(text.size() + 1))
    {
        std::memcpy(bytes_.get(), text.c_str(), text.size() + 1);
    }
    const char *get() const { return bytes_.get(); }

private:
    std::unique_ptr<char[]> bytes_;
};

// binToDec: blanks, one sign, binary digits up to the first other byte, the
// magnitude clamped to the 32-bit range.
int32_t modelBinToDec(const std::string &text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::string digits;
    for (; i < text.size() && (text[i] == '0' || text[i] == '1'); ++i) {
        if (!digits.empty() || text[i] == '1') {
            digits += text[i];
        }
    }
    if (digits.size() > 32) {
        return negative ? INT32_MIN : INT32_MAX;
    }
    int64_t value = 0;
    for (const char digit : digits) {
        value = value * 2 + (digit - '0');
    }
    if (negative) {
        value = -value;
    }
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}

// decToBin: the digits of the magnitude by repeated halving, "-" before them.
std::string modelDecToBin(int32_t value)
{
    int64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : value;
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 2));
        magnitude /= 2;
    } while (magnitude != 0);
    return value < 0 ? "-" + digits : digits;
}

// countSymbols and delSymbols in one naive left-to-right scan: a match is
// counted and skipped, any other byte is kept.
struct Removal
{
    int64_t count = 0;
    std::string rest;
};

// Left out of the coverage the fuzzer steers by and of the sanitizers' checks,
// and on raw bytes (the fuzzer traces every memcmp), as it also runs over
// texts of megabytes; it is the oracle here, not what is tested.
__attribute__((no_sanitize("coverage", "address", "undefined"))) Removal
modelRemove(const std::string &text, const std::string &pattern)
{
    Removal result;
    result.rest.resize(text.size());
    const char *in = text.data();
    const char *p = pattern.data();
    char *out = result.rest.data();
    const std::size_t n = text.size();
    const std::size_t m = pattern.size();
    std::size_t kept = 0;
    std::size_t i = 0;
    while (i < n) {
        std::size_t matched = 0;
        while (m > 0 && matched < m && i + matched < n && in[i + matched] == p[matched]) {
            ++matched;
        }
        if (m > 0 && matched == m) {
            ++result.count;
            i += m;
        } else {
            out[kept++] = in[i++];
        }
    }
    result.rest.resize(kept);
    return result;
}

// The scans the C interface does not take on this processor: the vector scan
// held to SSE2 (the interface takes AVX2 where the processor has it) and the
// portable one, against the model as the interface is.
void checkOtherScans(const char *text, const std::string &pattern, const Removal &expected)
{
    for (const qarvo::Scan scan : {qarvo::Scan::Sse2, qarvo::Scan::Portable}) {
        qarvo::ResultBuffer buffer;
        FUZZ_CHECK(qarvo::countOccurrences(text, pattern, scan) ==
                   static_cast<std::size_t>(expected.count));
        const char *rest = qarvo::removeOccurrences(text, pattern, buffer, scan);
        FUZZ_CHECK(rest != nullptr && rest == expected.rest);
    }
}

// The library reads a text only up to its first NUL.
std::string upToNul(std::string text)
{
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos) {
        text.resize(nul);
    }
    return text;
}

// result, a delSymbols result whose model is expected, passed back in with
// second as the pattern, and the rest of that from the byte from on with
// third.
void checkPassedBackIn(const char *result, const std::string &expected, const std::string &second,
                       const std::string &third, std::size_t from)
{
    FUZZ_CHECK(result == expected);
    const CText cSecond(second);
    const CText cThird(third);
    const std::string twice = modelRemove(expected, second).rest;
    const char *again = delSymbols(result, cSecond.get());
    FUZZ_CHECK(again == twice);
    from %= twice.size() + 1;
    FUZZ_CHECK(delSymbols(again + from, cThird.get()) ==
               modelRemove(twice.substr(from), third).rest);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);

    const auto value = input.ConsumeIntegral<int32_t>();
    const char *binary = decToBin(value);
    FUZZ_CHECK(binary != nullptr);
    const std::string binaryCopy(binary);
    FUZZ_CHECK(binaryCopy == modelDecToBin(value));
    FUZZ_CHECK(binToDec(CText(binaryCopy).get()) == value);

    // The program's two patterns most of the time, any short pattern
    // otherwise, and now and then a long one (past the 64 bytes the search
    // compares first).
    const auto choosePattern = [&input]() -> std::string {
        switch (input.ConsumeIntegralInRange(0, 4)) {
        case 0:
            return "\r\n";
        case 1:
            return " ";
        case 4:
            return upToNul(input.ConsumeRandomLengthString(200));
        default:
            return upToNul(input.ConsumeRandomLengthString(8));
        }
    };
    const std::string pattern = choosePattern();
    // Besides the single calls: results passed back in, and (less often, as
    // it is slow) the text repeated past 1 MB, so that results grow and
    // shrink the library's buffer between the calls.
    const auto mode = input.ConsumeIntegralInRange(0, 63);
    const std::string second = choosePattern();
    const auto from = input.ConsumeIntegral<uint16_t>();
    const std::string text = upToNul(input.ConsumeRemainingBytesAsString());
    const CText cText(text);
    const CText cPattern(pattern);

    FUZZ_CHECK(binToDec(cText.get()) == modelBinToDec(text));

    const Removal expected = modelRemove(text, pattern);
    const int32_t count = countSymbols(cText.get(), cPattern.get());
    FUZZ_CHECK(count == expected.count);

    const char *removed = delSymbols(cText.get(), cPattern.get());
    FUZZ_CHECK(removed != nullptr);
    const std::string rest(removed);
    FUZZ_CHECK(rest == expected.rest);
    FUZZ_CHECK(rest.size() == text.size() - static_cast<std::size_t>(count) * pattern.size());
    checkOtherScans(cText.get(), pattern, expected);

    if (mode >= 32) {
        checkPassedBackIn(removed, expected.rest, second, pattern, from);
    }
    // A periodic text of some kilobytes, the text repeated, and a pattern cut
    // from it with the pattern appended, so that it fails late at nearly
    // every position: the search's filter passes there, and it gives up
    // filtering for the two-way search midway.
    if (mode == 62 && !text.empty()) {
        const std::size_t size = 8192 + from % 4096;
        std::string periodic = text;
        while (periodic.size() < size) {
            periodic += periodic;
        }
        periodic.resize(size);
        const std::string cut = periodic.substr(from % text.size(), 3 + from % 300) + pattern;
        const CText cPeriodic(periodic);
        const CText cCut(cut);
        const Removal expectedPeriodic = modelRemove(periodic, cut);
        FUZZ_CHECK(countSymbols(cPeriodic.get(), cCut.get()) == expectedPeriodic.count);
        FUZZ_CHECK(delSymbols(cPeriodic.get(), cCut.get()) == expectedPeriodic.rest);
        checkOtherScans(cPeriodic.get(), cut, expectedPeriodic);
    }
    // Long texts with the short patterns only, whose scan is fast enough
    // under the fuzzer's tracing; long patterns on long texts are a test's.
    if (mode == 63 && !text.empty() && pattern.size() <= 2 && second.size() <= 2) {
        // Just past 1 MB: the buffer keeps up to 1 MB whatever follows.
        const std::size_t size = (std::size_t{1} << 20) + 1 + from % 64;
        std::string large = text;
        while (large.size() < size) {
            large += large;
        }
        large.resize(size);
        const CText cLarge(large);
        const Removal expectedLarge = modelRemove(large, pattern);
        FUZZ_CHECK(countSymbols(cLarge.get(), cPattern.get()) == expectedLarge.count);
        const char *largeRest = delSymbols(cLarge.get(), cPattern.get());
        FUZZ_CHECK(largeRest == expectedLarge.rest);
        checkPassedBackIn(largeRest, expectedLarge.rest, second, pattern, from);
        // A short text after the long one shrinks the buffer, and its result
        // goes back in too.
        checkPassedBackIn(delSymbols(cText.get(), cPattern.get()), expected.rest, second, pattern,
                          from);
    }
    return 0;
}
