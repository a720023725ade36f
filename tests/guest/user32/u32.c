#include "u32.h"

#include "../kernel32/k32.h"

unsigned timer_period(unsigned otherwise) {
    const char* p = GetCommandLineA();
    unsigned value = 0;
    while (*p && *p != ' ') ++p;
    while (*p == ' ') ++p;
    if (*p < '0' || *p > '9') return otherwise;
    while (*p >= '0' && *p <= '9') value = value * 10 + (unsigned)(*p++ - '0');
    return value;
}
