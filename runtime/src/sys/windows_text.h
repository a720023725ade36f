// Text at the Windows system calls: the runtime's UTF-8 becomes the system's
// UTF-16 and back, and the system's error codes become its own messages or
// the C library's error numbers.  Only the Windows forms of the services
// include this.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// Invalid sequences become U+FFFD both ways.
std::wstring wide_from_utf8(std::string_view text);
std::string utf8_from_wide(std::wstring_view text);

// Whether the text holds a surrogate without its partner: UTF-16 that has
// no UTF-8 form.
bool has_lone_surrogate(std::wstring_view text);
// The text as UTF-8, but a lone surrogate kept as the three bytes its code
// would have (WTF-8): bytes that no UTF-8 reader takes as text, so that such
// a text is refused as invalid bytes are on Linux, not read as U+FFFD.
std::string wtf8_from_wide(std::wstring_view text);
// The inverse: the three bytes of a surrogate become that unit again.
std::wstring wide_from_wtf8(std::string_view bytes);

// The system's message for an error code (GetLastError), on one line.
std::string windows_error_text(DWORD error);
// Sets errno to the C library's number nearest to the error code, so that a
// failure reads the same on every system (strerror).
void set_errno_from_windows_error(DWORD error);
