// The text-to-integer conversion against a model of its rules written here,
// from the rules, in a different way than the toolkit reads the text: by
// cutting the text into blanks, sign, prefix and digits first.
//
// Any input: the same integer, or EConvertError and no other error, whose
// message holds the input unchanged (percent signs, braces, backslashes and
// bytes that are not characters too).
#include "Check.h"

#include "toolkit/SysUtils.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

std::optional<int32_t> modelStrToInt(std::string_view text)
{
    // 1. Blanks: the space character only.
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        return std::nullopt; // 7. empty, or blanks alone
    }
    text.remove_prefix(start);
    // 2. One sign at most, the number right after it.
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // 3. A hexadecimal prefix, or none; a lone "0" is a decimal digit.
    bool hex = false;
    for (const std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
        if (text.starts_with(prefix)) {
            hex = true;
            text.remove_prefix(prefix.size());
            break;
        }
    }
    // 4. and 7. Nothing but digits of the base, at least one.
    const std::string_view digitSet = hex ? "0123456789ABCDEFabcdef" : "0123456789";
    if (text.empty() || text.find_first_not_of(digitSet) != std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t firstSignificant = text.find_first_not_of('0');
    const std::string_view significant = firstSignificant == std::string_view::npos
                                             ? std::string_view()
                                             : text.substr(firstSignificant);
    if (hex) {
        // 6. Eight significant digits at most, a 32-bit pattern, negated
        // with no range check.
        if (significant.size() > 8) {
            return std::nullopt;
        }
        const uint32_t pattern =
            significant.empty()
                ? 0U
                : static_cast<uint32_t>(std::stoul(std::string(significant), nullptr, 16));
        return static_cast<int32_t>(negative ? 0U - pattern : pattern);
    }
    // 5. The signed value within the 32-bit range.
    if (significant.size() > 10) {
        return std::nullopt;
    }
    const int64_t magnitude = significant.empty() ? 0 : std::stoll(std::string(significant));
    const int64_t value = negative ? -magnitude : magnitude;
    if (value < INT32_MIN || value > INT32_MAX) {
        return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const String text(bytes.data(), static_cast<qsizetype>(bytes.size()));
    const std::optional<int32_t> expected = modelStrToInt(bytes);
    try {
        const int32_t value = StrToInt(text);
        FUZZ_CHECK(expected.has_value());
        FUZZ_CHECK(value == *expected);
    } catch (const EConvertError &error) {
        FUZZ_CHECK(!expected.has_value());
        const std::string message = error.Message().toStdString();
        FUZZ_CHECK(message == "'" + std::string(bytes) + "' is not a valid integer value");
    }
    // Any other exception escapes, and libFuzzer reports it as a crash.
    return 0;
}
