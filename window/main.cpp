#include "Qarvo.h"

#include <cstdio>

// A minimal entry until the window exists: it calls each library function once.
int main()
{
    std::printf("decToBin(10) = %s\n", decToBin(10));
    std::printf("binToDec(\"1010\") = %d\n", binToDec("1010"));
    std::printf("countSymbols(\"a b c\", \" \") = %d\n", countSymbols("a b c", " "));
    std::printf("delSymbols(\"a b c\", \" \") = %s\n", delSymbols("a b c", " "));
    return 0;
}
