// Errors that carry a message, and the conversions between decimal text and
// 32-bit integers that handlers use.
#pragma once

#include "text/String.h"

#include <cstdint>
#include <exception>

// An error with a message for the user; the application object shows it.
class Exception : public std::exception
{
public:
    explicit Exception(String message);

    String Message() const;
    const char *what() const noexcept override;

private:
    String message_;
};

// A text that is not a valid number.
class EConvertError : public Exception
{
public:
    using Exception::Exception;
};

// Memory that an operation needs cannot be had; the operation changed nothing.
class EOutOfMemory : public Exception
{
public:
    EOutOfMemory();
};

// The integer that text spells, or EConvertError "'<text>' is not a valid
// integer value". Accepts leading blanks, one sign, then decimal digits within
// the 32-bit range, or "$", "x", "X", "0x", "0X" and at most eight significant
// hexadecimal digits read as a 32-bit pattern; nothing may follow the digits.
int32_t StrToInt(const String &text);

// Decimal text: "-" for negative values, no leading zeros, no grouping.
String IntToStr(int32_t value);
