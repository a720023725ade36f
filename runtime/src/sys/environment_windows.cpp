#include "sys/environment.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdlib>

#include "sys/windows_text.h"

// The C library's copy of the environment, in its wide form: the narrow one
// would be in the system's ANSI code page.  Setting a variable there sets it
// in the process's environment block too, which SDL and children read.
std::optional<std::string> env_text(const char* name) {
    const wchar_t* v = _wgetenv(wide_from_utf8(name).c_str());
    if (v == nullptr) return std::nullopt;
    // A lone surrogate has no UTF-8 form: such a value isn't text.
    for (const wchar_t* p = v; *p; ++p) {
        const bool high = *p >= 0xD800 && *p <= 0xDBFF, low = *p >= 0xDC00 && *p <= 0xDFFF;
        if (low || (high && !(p[1] >= 0xDC00 && p[1] <= 0xDFFF))) return std::nullopt;
        if (high) ++p;
    }
    return utf8_from_wide(v);
}

bool env_is_set(const char* name) { return _wgetenv(wide_from_utf8(name).c_str()) != nullptr; }

void env_set(const char* name, std::string_view value) {
    _wputenv_s(wide_from_utf8(name).c_str(), wide_from_utf8(value).c_str());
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
    for (int i = 1; i < count; ++i) arguments.push_back(utf8_from_wide(words[i]));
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
