#include "sys/environment.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <string>

#include "sys/windows_text.h"

namespace {
// The process's environment block, which children and SDL read and which
// keeps empty values (the C library's copy drops a variable set empty).
std::optional<std::wstring> variable(const char* name) {
    const std::wstring wide_name = wide_from_utf8(name);
    std::wstring value(64, L'\0');
    for (;;) {
        SetLastError(0);
        const DWORD n = GetEnvironmentVariableW(wide_name.c_str(), value.data(), DWORD(value.size()));
        if (n == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::wstring();
        }
        if (n < value.size()) {
            value.resize(n);
            return value;
        }
        value.resize(n);
    }
}
}  // namespace

std::optional<std::string> env_text(const char* name) {
    std::optional<std::wstring> v = variable(name);
    if (!v) return std::nullopt;
    // A lone surrogate has no UTF-8 form: such a value isn't text.
    if (has_lone_surrogate(*v)) return std::nullopt;
    return utf8_from_wide(*v);
}

bool env_is_set(const char* name) { return variable(name).has_value(); }

// Into the block, and into the C library's copy for libraries that read
// that one.
void env_set(const char* name, std::string_view value) {
    const std::wstring wide_name = wide_from_utf8(name), wide_value = wide_from_utf8(value);
    _wputenv_s(wide_name.c_str(), wide_value.c_str());
    SetEnvironmentVariableW(wide_name.c_str(), wide_value.c_str());
}

std::optional<std::filesystem::path> running_executable() {
    std::wstring file(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, file.data(), DWORD(file.size()));
        if (n == 0) return std::nullopt;
        if (n < file.size()) {
            file.resize(n);
            return std::filesystem::path(file);
        }
        file.resize(file.size() * 2);
    }
}

std::vector<std::string> process_arguments() {
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    if (words == nullptr) return arguments;
    // An argument with a lone surrogate keeps it as bytes that aren't
    // UTF-8, so that it is refused as no text, never read as U+FFFD.
    for (int i = 1; i < count; ++i) arguments.push_back(wtf8_from_wide(words[i]));
    LocalFree(words);
    return arguments;
}

// main's bytes are in the ANSI code page, which can't say every name: the
// command line's own text is taken instead, when argv is this process's.
std::vector<std::string> utf8_arguments(int argc, char** argv) {
    std::vector<std::string> arguments = process_arguments();
    if (arguments.size() + 1 == static_cast<std::size_t>(argc)) return arguments;
    arguments.clear();
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return arguments;
}
