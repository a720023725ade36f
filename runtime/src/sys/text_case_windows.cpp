#include "sys/text_case.h"

#include <windows.h>

// The invariant locale's mapping, on the character's UTF-16 form: the C++
// library's locales on Windows know no UTF-8 one.
char32_t lower_case(char32_t character) {
    wchar_t in[2], out[2];
    int length = 1;
    if (character >= 0x10000 && character <= 0x10FFFF) {
        in[0] = wchar_t(0xD800 + ((character - 0x10000) >> 10));
        in[1] = wchar_t(0xDC00 + ((character - 0x10000) & 0x3FF));
        length = 2;
    } else if (character < 0xD800 || (character > 0xDFFF && character < 0x10000)) {
        in[0] = wchar_t(character);
    } else {
        return character;
    }
    if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, in, length, out, 2, nullptr, nullptr, 0) != length)
        return character;
    if (length == 1) return out[0];
    return 0x10000 + ((char32_t(out[0]) - 0xD800) << 10) + (char32_t(out[1]) - 0xDC00);
}
