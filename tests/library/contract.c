/* The library's contract through its C interface alone, as any C program (on
 * Linux or, under wine, on Windows) meets it: a table of cases for each of the
 * four functions, texts of a megabyte, and two threads calling at once, each
 * keeping its own result texts. Exit status 0 when every check holds. */
#include "Qarvo.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#    include <windows.h>
#else
#    include <pthread.h>
#endif

/* Runs the library's functions against tables of fixed cases, then against a generated text of a
   megabyte and from two threads. A mismatch prints a FAIL line and raises this shared counter, and
   the checks carry on, so one run reports more than the first fault; a failed allocation of the
   long text ends the program at once. The threads leave the counter alone: each counts in its own
   Worker, and the main thread adds the outcome once both have ended. The exit status comes from
   the counter at the end. */
static int failures = 0;

/* Takes a true array only: for a pointer, sizeof gives the pointer's size and the count comes out
   wrong. */
#define COUNT(array) (sizeof(array) / sizeof((array)[0]))

static void failText(const char *call, const char *got, const char *expected)
{
    printf("FAIL %s: \"%s\", expected \"%s\"\n", call, got, expected);
    ++failures;
}

static void failNumber(const char *call, int32_t got, int32_t expected)
{
    /* int32_t is a different basic type from one platform to another, so the cast to long makes
       %ld fit everywhere. */
    printf("FAIL %s: %ld, expected %ld\n", call, (long)got, (long)expected);
    ++failures;
}

/* Checks each value in both directions. The smallest value is the edge case: its magnitude, 2^31,
   needs 32 digits and has no positive int32_t. */
static void checkDecToBin(void)
{
    static const struct
    {
        int32_t value;
        const char *expected;
    } cases[] = {
        {0, "0"},
        {1, "1"},
        {10, "1010"},
        {-10, "-1010"},
        {INT32_MAX, "1111111111111111111111111111111"},
        {INT32_MIN, "-10000000000000000000000000000000"},
    };
    for (size_t i = 0; i < COUNT(cases); ++i) {
        const char *got = decToBin(cases[i].value);
        if (got == NULL || strcmp(got, cases[i].expected) != 0)
            failText("decToBin", got != NULL ? got : "(null)", cases[i].expected);
        /* Reads the table's text rather than got, so a wrong decToBin does not also show up as a
           binToDec failure. */
        if (binToDec(cases[i].expected) != cases[i].value)
            failNumber("binToDec(decToBin)", binToDec(cases[i].expected), cases[i].value);
    }
}

/* Digits count up to the first character that is not one: "102" is read as "10" and gives 2, "abc"
   gives 0. Values out of range stop at the nearest limit, so 32 ones give INT32_MAX, while leading
   zeros do not count towards the width. */
static void checkBinToDec(void)
{
    static const struct
    {
        const char *text;
        int32_t expected;
    } cases[] = {
        {"101", 5},
        {"102", 2},
        {"abc", 0},
        {"", 0},
        {NULL, 0},
        {"  -101", -5},
        {"+11", 3},
        {"\t1", 0}, /* only the space character is a blank */
        {"- 1", 0},
        {"11111111111111111111111111111111", INT32_MAX},
        {"-10000000000000000000000000000000", INT32_MIN},
        {"-100000000000000000000000000000000", INT32_MIN},
        {"000000000000000000000000000000000000000011", 3},
    };
    for (size_t i = 0; i < COUNT(cases); ++i) {
        const int32_t got = binToDec(cases[i].text);
        if (got != cases[i].expected)
            failNumber(cases[i].text != NULL ? cases[i].text : "binToDec(NULL)", got,
                       cases[i].expected);
    }
}

/* Matches are taken from left to right without overlap, so "aaa" holds "aa" once and leaves "a".
   Removal is a single pass: "\r\r\n\n" loses its middle pair, and the CR LF that then closes up
   stays. In "abababababaa ab" the match starts at offset 6, after several partial ones. */
static const struct
{
    const char *text;
    const char *pattern;
    int32_t count;
    const char *removed;
} patternCases[] = {
    {"a\r\nb\r\n\r\nc", "\r\n", 3, "abc"},
    {" a b  c ", " ", 5, "abc"},
    {"\r\r\n\n", "\r\n", 1, "\r\n"},
    {"aaa", "aa", 1, "a"},
    {"aaaa", "aa", 2, ""},
    {"abc", "", 0, "abc"},
    {"abc", NULL, 0, "abc"},
    {NULL, " ", 0, ""},
    {"", " ", 0, ""},
    {"\xd0\xbf \xd1\x80", " ", 1, "\xd0\xbf\xd1\x80"}, /* UTF-8 passes through */
    {"\r\n", "\r\n", 1, ""},
    {"a\rb\nc", "\r\n", 0, "a\rb\nc"},
    {"one two\r\nthree two", "two", 2, "one \r\nthree "},
    {"aaaaaaa", "aaa", 2, "a"},
    {"abababababaa ab", "ababaa", 1, "ababab ab"},
};

static void checkPatterns(void)
{
    for (size_t i = 0; i < COUNT(patternCases); ++i) {
        const int32_t count = countSymbols(patternCases[i].text, patternCases[i].pattern);
        if (count != patternCases[i].count)
            failNumber("countSymbols", count, patternCases[i].count);
        const char *removed = delSymbols(patternCases[i].text, patternCases[i].pattern);
        if (removed == NULL || strcmp(removed, patternCases[i].removed) != 0)
            failText("delSymbols", removed != NULL ? removed : "(null)", patternCases[i].removed);
    }
}

/* A text of size bytes: words of letters with a blank after each and a CR LF
 * after every seventh, so both patterns fall on every offset of a block. */
static char *makeText(size_t size, size_t *blanks, size_t *breaks)
{
    char *text = malloc(size + 1);
    if (text == NULL) {
        puts("FAIL out of memory");
        exit(1);
    }
    size_t at = 0, word = 0;
    *blanks = 0;
    *breaks = 0;
    while (at < size) {
        for (size_t letter = 0; letter < 1 + word % 5 && at < size; ++letter)
            text[at++] = (char)('a' + (word + letter) % 26);
        if (at < size) {
            text[at++] = ' ';
            ++*blanks;
        }
        /* Both bytes must fit, so the text never ends in half a break. When they do, the blank
           above has been written too, which checkLongTexts relies on. */
        if (word % 7 == 6 && at + 1 < size) {
            text[at++] = '\r';
            text[at++] = '\n';
            ++*breaks;
        }
        ++word;
    }
    text[size] = '\0';
    return text;
}

static void checkLongTexts(void)
{
    size_t blanks, breaks;
    /* Three more than a multiple of 32, so the text does not end on a whole block counted from its
       start. */
    const size_t size = 1000003;
    char *text = makeText(size, &blanks, &breaks);
    if ((size_t)countSymbols(text, " ") != blanks)
        failNumber("countSymbols(1 MB, \" \")", countSymbols(text, " "), (int32_t)blanks);
    if ((size_t)countSymbols(text, "\r\n") != breaks)
        failNumber("countSymbols(1 MB, CR LF)", countSymbols(text, "\r\n"), (int32_t)breaks);
    /* The result is the library's buffer, reused by the next delSymbols call, so it is checked
       before that call and not freed here. */
    const char *noBlanks = delSymbols(text, " ");
    if (strlen(noBlanks) != size - blanks || strchr(noBlanks, ' ') != NULL)
        failNumber("strlen(delSymbols(1 MB, \" \"))", (int32_t)strlen(noBlanks),
                   (int32_t)(size - blanks));
    const char *noBreaks = delSymbols(text, "\r\n");
    if (strlen(noBreaks) != size - 2 * breaks || strstr(noBreaks, "\r\n") != NULL)
        failNumber("strlen(delSymbols(1 MB, CR LF))", (int32_t)strlen(noBreaks),
                   (int32_t)(size - 2 * breaks));
    /* Every line break follows a blank. */
    if ((size_t)countSymbols(text, " \r\n") != breaks)
        failNumber("countSymbols(1 MB, \" CR LF\")", countSymbols(text, " \r\n"), (int32_t)breaks);
    /* Three bytes go with each match. Other blanks remain, so only CR LF is searched for
       afterwards. */
    const char *noBlankBreaks = delSymbols(text, " \r\n");
    if (strlen(noBlankBreaks) != size - 3 * breaks || strstr(noBlankBreaks, "\r\n") != NULL)
        failNumber("strlen(delSymbols(1 MB, \" CR LF\"))", (int32_t)strlen(noBlankBreaks),
                   (int32_t)(size - 3 * breaks));
    free(text);
}

/* Two threads at once: each checks its own results, and that its last result
 * text stays as it was while the other thread calls the same functions. */
struct Worker
{
    int32_t base;
    const char *text;
    const char *removed;
    int failures;
};

/* Reads binary only after delSymbols has run, so the result of one function must also survive a
   call of another on the same thread. Both workers' texts hold three blanks. */
static void work(struct Worker *worker)
{
    for (int32_t i = 0; i < 20000; ++i) {
        const int32_t value = worker->base + i;
        const char *binary = decToBin(value);
        const char *removed = delSymbols(worker->text, " ");
        if (binToDec(binary) != value || strcmp(removed, worker->removed) != 0 ||
            countSymbols(worker->text, " ") != 3)
            ++worker->failures;
    }
}

#if defined(_WIN32)
static DWORD WINAPI runWorker(LPVOID worker)
{
    work(worker);
    return 0;
}
#else
static void *runWorker(void *worker)
{
    work(worker);
    return NULL;
}
#endif

static void checkThreads(void)
{
    /* The values run from -1000000 and from 1000000, 20000 each, so the threads never share a
       correct result. The array lives on this stack and must outlast both threads, hence the waits
       below. */
    struct Worker workers[2] = {
        {-1000000, "one two three four", "onetwothreefour", 0},
        {1000000, " x y z", "xyz", 0},
    };
#if defined(_WIN32)
    HANDLE threads[2];
    for (int i = 0; i < 2; ++i)
        threads[i] = CreateThread(NULL, 0, runWorker, &workers[i], 0, NULL);
    WaitForMultipleObjects(2, threads, TRUE, INFINITE);
    for (int i = 0; i < 2; ++i)
        CloseHandle(threads[i]);
#else
    pthread_t threads[2];
    for (int i = 0; i < 2; ++i)
        pthread_create(&threads[i], NULL, runWorker, &workers[i]);
    for (int i = 0; i < 2; ++i)
        pthread_join(threads[i], NULL);
#endif
    /* Read only after the waits, when the threads' writes are complete. A thread adds one failure
       however many of its results were wrong. */
    for (int i = 0; i < 2; ++i) {
        if (workers[i].failures != 0) {
            printf("FAIL thread %d: %d wrong results\n", i, workers[i].failures);
            ++failures;
        }
    }
}

static void checkVersion(void)
{
    /* The library in use is the one built from this header, and the one
     * number is the three parts. */
    if (QARVO_VERSION !=
        QARVO_VERSION_MAJOR * 10000 + QARVO_VERSION_MINOR * 100 + QARVO_VERSION_PATCH)
        failNumber("QARVO_VERSION", QARVO_VERSION, -1);
    /* The macro was fixed when this program was compiled; the call asks the library loaded now. */
    if (qarvoVersion() != QARVO_VERSION)
        failNumber("qarvoVersion()", qarvoVersion(), QARVO_VERSION);
}

int main(void)
{
    checkVersion();
    checkDecToBin();
    checkBinToDec();
    checkPatterns();
    checkLongTexts();
    checkThreads();
    if (failures == 0)
        puts("PASS the four functions keep their contract, at the header's version");
    /* The count itself would not do as a status: where only its low eight bits are kept, 256
       failures would read as success. */
    return failures == 0 ? 0 : 1;
}
