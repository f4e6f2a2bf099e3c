/* Compiled as C99: the header must be plain C, and the functions callable from C. */
#include "Qarvo.h"

#include <stdio.h>
#include <string.h>

int main(void)
{
    int failures = 0;
    if (strcmp(decToBin(5), "101") != 0) {
        puts("decToBin(5) != \"101\"");
        ++failures;
    }
    if (binToDec("101") != 5) {
        puts("binToDec(\"101\") != 5");
        ++failures;
    }
    if (countSymbols("a\r\nb\r\n", "\r\n") != 2) {
        puts("countSymbols != 2");
        ++failures;
    }
    if (strcmp(delSymbols("a b", " "), "ab") != 0) {
        puts("delSymbols(\"a b\", \" \") != \"ab\"");
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}
