#include "sys/system_box.h"

#include <windows.h>

#include "sys/windows_text.h"

bool show_system_message_box(std::string_view title, std::string_view text) {
    const std::wstring wide_title = wide_from_utf8(title), wide_text = wide_from_utf8(text);
    return MessageBoxW(nullptr, wide_text.c_str(), wide_title.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND) != 0;
}
