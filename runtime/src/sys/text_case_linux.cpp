#include "sys/text_case.h"

#include <locale>
#include <stdexcept>

// The C library's UTF-8 locale knows every letter's case (the classic one
// only ASCII's, where the UTF-8 one is missing).
char32_t lower_case(char32_t character) {
    static const std::locale utf8 = [] {
        try {
            return std::locale("C.UTF-8");
        } catch (const std::runtime_error&) {
            return std::locale::classic();
        }
    }();
    static const auto& ctype = std::use_facet<std::ctype<wchar_t>>(utf8);
    return static_cast<char32_t>(ctype.tolower(static_cast<wchar_t>(character)));
}
