/* Calls each function of the installed Qarvo library once and checks its
 * result: exit status 0 when all four are right. */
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
    expectText("decToBin(-10)", decToBin(-10), "-1010");
    expectNumber("binToDec(\"  -101\")", binToDec("  -101"), -5);
    expectNumber("countSymbols(CR LF)", countSymbols("a\r\nb\r\n\r\nc", "\r\n"), 3);
    expectText("delSymbols(\" \")", delSymbols(" a b  c ", " "), "abc");
    if (failures == 0)
        printf("qarvo_consumer: all four functions gave the expected results\n");
    return failures == 0 ? 0 : 1;
}
