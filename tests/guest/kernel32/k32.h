/* Printing for the kernel32 test programs, through GetStdHandle and
   WriteFile only (no C library). */
#include <windows.h>

void put(const char* text);
void put_n(const char* text, unsigned length);
void put_dec(unsigned value);
void put_hex(unsigned value); /* 0x, lower case */
void put_bytes(const void* bytes, unsigned length); /* two hex digits each, separated by spaces */
void put_line(const char* label, unsigned value); /* "label value\n", the value in decimal */
void put_line_hex(const char* label, unsigned value);
/* "label year month day weekday hour minute second millisecond" */
void put_system_time(const char* label, const SYSTEMTIME* t);
unsigned text_length(const char* text);
int same_bytes(const void* a, const void* b, unsigned length);
void fill_bytes(void* at, int value, unsigned length);
