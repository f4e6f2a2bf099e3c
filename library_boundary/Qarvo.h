/*
 * Qarvo: binary notation, and counting and removing a pattern in a text.
 *
 * The C interface of the Qarvo library (libQarvo.so.1, Qarvo.dll, and the
 * static libQarvo.a). The demonstration program imports exactly the four
 * functions decToBin, binToDec, countSymbols and delSymbols; the library is
 * compiled against this same header, so the two cannot drift.
 *
 * Texts are NUL-terminated byte strings; a text ends at its first NUL, and
 * nothing past it affects a result. UTF-8 passes through untouched. A null
 * pointer argument reads as the empty text, and no function ever returns a
 * null pointer.
 *
 * Ownership: every text passed in belongs to the caller and is only read
 * during the call. Every text returned belongs to the library: the caller
 * must not free or modify it. It lives in a buffer of the library's, one per
 * function and thread, and stays valid until the same function is next called
 * on the same thread; copy it before then. A result may be passed straight
 * back in, whole or from any byte on, as a text of the next call:
 * delSymbols(delSymbols(t, " "), "\r\n") is right. No function allocates
 * memory that grows with the number of calls, and none needs a set-up or
 * shut-down call.
 *
 * All functions are safe to call from several threads at once.
 */
#ifndef QARVO_H
#define QARVO_H

#include <stdint.h>

/*
 * The version of this header: major.minor.patch, and as one number,
 * major * 10000 + minor * 100 + patch, for #if (QARVO_VERSION >= 10100 from
 * 1.1.0 on). A new minor version adds functions; a new major version is a new
 * ABI and a new soname.
 */
#define QARVO_VERSION_MAJOR 1
#define QARVO_VERSION_MINOR 1
#define QARVO_VERSION_PATCH 0
#define QARVO_VERSION                                                                              \
    (QARVO_VERSION_MAJOR * 10000 + QARVO_VERSION_MINOR * 100 + QARVO_VERSION_PATCH)

#if defined(_WIN32) || defined(__CYGWIN__)
#    if defined(QARVO_BUILDING)
#        define QARVO_API __declspec(dllexport)
#    else
#        define QARVO_API __declspec(dllimport)
#    endif
#elif defined(__GNUC__)
#    define QARVO_API __attribute__((visibility("default")))
#else
#    define QARVO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The value in binary notation: its binary digits with no leading zeros,
 * "0" for zero; a negative value is "-" followed by the binary digits of its
 * magnitude (INT32_MIN gives "-1" and 31 zeros). binToDec(decToBin(n)) == n
 * for every n.
 *
 * Returns a text owned by the library, valid until decToBin is next called on
 * the same thread. Never fails and never allocates.
 */
QARVO_API const char *decToBin(int32_t value);

/*
 * The value of a text in binary notation, read the way strtol reads base 2:
 * leading blanks (the space character only) are skipped, then one optional
 * "+" or "-", then binary digits up to the first character that is not "0"
 * or "1". No digits gives 0. A value beyond the 32-bit range clamps to
 * INT32_MAX or INT32_MIN. Examples: "102" gives 2, "abc" gives 0,
 * "  -101" gives -5.
 *
 * text: read only during the call; null reads as "".
 */
QARVO_API int32_t binToDec(const char *text);

/*
 * The number of non-overlapping occurrences of pattern in text, found from
 * left to right ("aaa" holds "aa" once). An empty pattern gives 0. A count
 * beyond INT32_MAX clamps to INT32_MAX. Linear in the text's length for any
 * pattern; never fails and never allocates.
 *
 * text, pattern: read only during the call; null reads as "".
 */
QARVO_API int32_t countSymbols(const char *text, const char *pattern);

/*
 * The text with every occurrence of pattern removed in one left-to-right
 * pass, all other bytes kept in their order (with "\r\n" as the pattern,
 * "\r\r\n\n" gives "\r\n"). An empty pattern gives the text unchanged.
 *
 * text, pattern: read only during the call; null reads as "".
 *
 * Returns a text owned by the library, valid until delSymbols is next called
 * on the same thread; text may be such a result. If memory for the result
 * cannot be had (on a thread's first call too), returns text itself (or ""
 * for a null text) unchanged, valid as long as the caller keeps text alive,
 * so a failed clean-up never loses the caller's text.
 */
QARVO_API const char *delSymbols(const char *text, const char *pattern);

/*
 * The version of the library in use, as QARVO_VERSION gives it for the
 * header the library was built with: compared with QARVO_VERSION, it tells a
 * program whether the library it runs with is at least as new as the one it
 * was built against. Never fails. Since 1.1.0.
 */
QARVO_API int32_t qarvoVersion(void);

#ifdef __cplusplus
}
#endif

#endif /* QARVO_H */
