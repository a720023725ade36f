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

// The system's message for an error code (GetLastError), on one line.
std::string windows_error_text(DWORD error);
// Sets errno to the C library's number nearest to the error code, so that a
// failure reads the same on every system (strerror).
void set_errno_from_windows_error(DWORD error);
