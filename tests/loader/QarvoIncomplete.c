/* Three of the four functions: delSymbols is missing on purpose. */
#include "Qarvo.h"

QARVO_API const char *decToBin(int32_t value)
{
    (void)value;
    return "";
}

QARVO_API int32_t binToDec(const char *text)
{
    (void)text;
    return 0;
}

QARVO_API int32_t countSymbols(const char *text, const char *pattern)
{
    (void)text;
    (void)pattern;
    return 0;
}
