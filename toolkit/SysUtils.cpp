#include "SysUtils.h"

#include <optional>
#include <string_view>
#include <utility>

Exception::Exception(String message) : message_(std::move(message)) {}

EOutOfMemory::EOutOfMemory() : Exception("Out of memory") {}

String Exception::Message() const
{
    return message_;
}

const char *Exception::what() const noexcept
{
    return message_.constData();
}

namespace {

constexpr char invalidInteger[] = "'%s' is not a valid integer value";

// The pattern with its one "%s" replaced by argument; the argument is never
// read as a pattern itself, so a percent sign in it stays as it is. Built in
// one buffer: the argument may be a megabyte (the error_box_1mb figure).
String Substitute(const char *pattern, const String &argument)
{
    const std::string_view text(pattern);
    const std::size_t at = text.find("%s");
    String result;
    result.reserve(static_cast<qsizetype>(text.size()) - 2 + argument.size());
    result.append(text.data(), static_cast<qsizetype>(at))
        .append(argument)
        .append(text.data() + at + 2, static_cast<qsizetype>(text.size() - at - 2));
    return result;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

std::optional<int32_t> Parse(const String &text)
{
    const char *p = text.constData();
    const char *const end = p + text.size();
    while (p != end && *p == ' ') {
        ++p;
    }
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    bool hex = false;
    if (p != end && (*p == '$' || *p == 'x' || *p == 'X')) {
        hex = true;
        ++p;
    } else if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        hex = true;
        p += 2;
    }
    if (p == end) {
        return std::nullopt;
    }
    if (hex) {
        // Up to eight significant digits: a 32-bit pattern, negated without
        // a range check, so "-$FFFFFFFF" is 1.
        uint32_t value = 0;
        int significant = 0;
        for (; p != end; ++p) {
            const int digit = HexDigit(*p);
            if (digit < 0) {
                return std::nullopt;
            }
            if (value != 0 || digit != 0) {
                if (++significant > 8) {
                    return std::nullopt;
                }
            }
            value = value << 4 | static_cast<uint32_t>(digit);
        }
        if (negative) {
            value = 0U - value;
        }
        return static_cast<int32_t>(value);
    }
    // Decimal: the magnitude may reach 2^31 only for a negative value.
    const uint32_t limit = negative ? 2147483648U : 2147483647U;
    uint32_t value = 0;
    for (; p != end; ++p) {
        if (*p < '0' || *p > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<uint32_t>(*p - '0');
        if (value > (limit - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return static_cast<int32_t>(negative ? 0U - value : value);
}

} // namespace

int32_t StrToInt(const String &text)
{
    if (const std::optional<int32_t> value = Parse(text)) {
        return *value;
    }
    throw EConvertError(Substitute(invalidInteger, text));
}

String IntToStr(int32_t value)
{
    return String::number(value);
}
