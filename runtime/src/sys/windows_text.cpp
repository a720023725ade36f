#include "sys/windows_text.h"

#include <cerrno>

#include <fmt/format.h>

std::wstring wide_from_utf8(std::string_view text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(std::size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), n);
    return wide;
}

std::string utf8_from_wide(std::wstring_view text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(std::size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), bytes.data(), n, nullptr, nullptr);
    return bytes;
}

namespace {
bool is_high_surrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(wchar_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
// Whether text[i] is a surrogate without its partner.
bool lone_surrogate_at(std::wstring_view text, std::size_t i) {
    if (is_low_surrogate(text[i])) return true;
    return is_high_surrogate(text[i]) && !(i + 1 < text.size() && is_low_surrogate(text[i + 1]));
}
}  // namespace

bool has_lone_surrogate(std::wstring_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (lone_surrogate_at(text, i)) return true;
        if (is_high_surrogate(text[i])) ++i;
    }
    return false;
}

std::string wtf8_from_wide(std::wstring_view text) {
    std::string out;
    std::size_t run = 0;  // where the text not yet written starts
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!lone_surrogate_at(text, i)) {
            if (is_high_surrogate(text[i])) ++i;
            continue;
        }
        out += utf8_from_wide(text.substr(run, i - run));
        const unsigned unit = text[i];
        out += char(0xE0 | (unit >> 12));
        out += char(0x80 | ((unit >> 6) & 0x3F));
        out += char(0x80 | (unit & 0x3F));
        run = i + 1;
    }
    return out + utf8_from_wide(text.substr(run));
}

std::wstring wide_from_wtf8(std::string_view bytes) {
    std::wstring out;
    std::size_t run = 0;
    for (std::size_t i = 0; i + 2 < bytes.size(); ++i) {
        const auto b = [&](std::size_t k) { return static_cast<unsigned char>(bytes[i + k]); };
        // ED A0..BF 80..BF: the three bytes of a surrogate's code.
        if (b(0) != 0xED || (b(1) & 0xE0) != 0xA0 || (b(2) & 0xC0) != 0x80) continue;
        out += wide_from_utf8(bytes.substr(run, i - run));
        out += wchar_t(0xD000 | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F));
        i += 2;
        run = i + 1;
    }
    return out + wide_from_utf8(bytes.substr(run));
}

std::string windows_error_text(DWORD error) {
    wchar_t* message = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::string text = n > 0 ? utf8_from_wide(std::wstring_view(message, n)) : std::string();
    if (message) LocalFree(message);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    if (text.empty()) return fmt::format("Windows error {}", error);
    return text;
}

void set_errno_from_windows_error(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
            errno = ENOENT;
            break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
            errno = EACCES;
            break;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            errno = EEXIST;
            break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            errno = ENOSPC;
            break;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
        case ERROR_COMMITMENT_LIMIT:
            errno = ENOMEM;
            break;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_PARAMETER:
        case ERROR_NEGATIVE_SEEK:
            errno = EINVAL;
            break;
        case ERROR_DIRECTORY:
            errno = ENOTDIR;
            break;
        case ERROR_DIR_NOT_EMPTY:
            errno = ENOTEMPTY;
            break;
        case ERROR_FILENAME_EXCED_RANGE:
            errno = ENAMETOOLONG;
            break;
        case ERROR_TOO_MANY_OPEN_FILES:
            errno = EMFILE;
            break;
        default:
            errno = EIO;
            break;
    }
}
