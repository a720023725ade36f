/* The corpus programs' C library: a clock that always reads the same
   instant, so that every run prints the same; calendar conversions in UTC. */
#ifndef CORPUS_TIME_H
#define CORPUS_TIME_H
#include <stddef.h>

typedef long long time_t;
struct tm {
    int tm_sec, tm_min, tm_hour, tm_mday, tm_mon, tm_year, tm_wday, tm_yday, tm_isdst;
};
time_t time(time_t* out);
struct tm* gmtime(const time_t* t);
struct tm* localtime(const time_t* t);
time_t mktime(struct tm* tm);
double difftime(time_t a, time_t b);
#endif
