/* Calls each function of the installed Qarvo library once and checks its
 * result, and checks that the library loaded is at least as new as the
 * header the program was built with: exit status 0 when all is right.
 * Built with QARVO_PACKAGE_VERSION defined (the version pkg-config or the
 * CMake package gives), it also checks that the library is that version. */
#include <Qarvo.h>

#include <stdio.h>
#include <string.h>

static int failures = 0;

static void expectText(const char *call, const char *got, const char *expected)
{
    if (strcmp(got, expected) != 0) {
        printf("FAIL %s: \"%s\", expected \"%s\"\n", call, got, expected);
        ++failures;
    }
}

static void expectNumber(const char *call, int32_t got, int32_t expected)
{
    if (got != expected) {
        printf("FAIL %s: %ld, expected %ld\n", call, (long)got, (long)expected);
        ++failures;
    }
}

int main(void)
{
    char version[32];
    const int32_t loaded = qarvoVersion();
    if (loaded < QARVO_VERSION) {
        printf("FAIL the library is version %ld, older than the header's %ld\n", (long)loaded,
               (long)QARVO_VERSION);
        ++failures;
    }
    snprintf(version, sizeof version, "%ld.%ld.%ld", (long)(loaded / 10000),
             (long)(loaded / 100 % 100), (long)(loaded % 100));
#ifdef QARVO_PACKAGE_VERSION
    expectText("qarvoVersion()", version, QARVO_PACKAGE_VERSION);
#endif
    expectText("decToBin(-10)", decToBin(-10), "-1010");
    expectNumber("binToDec(\"  -101\")", binToDec("  -101"), -5);
    expectNumber("countSymbols(CR LF)", countSymbols("a\r\nb\r\n\r\nc", "\r\n"), 3);
    expectText("delSymbols(\" \")", delSymbols(" a b  c ", " "), "abc");
    if (failures == 0)
        printf("qarvo_consumer: Qarvo %s, all four functions gave the expected results\n", version);
    return failures == 0 ? 0 : 1;
}
