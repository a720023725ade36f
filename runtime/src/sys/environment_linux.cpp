#include <cstdlib>
#include <fstream>
#include <iterator>

#include "sys/environment.h"

std::optional<std::string> env_text(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    std::string text(v);
    if (!is_valid_utf8(text)) return std::nullopt;
    return text;
}

bool env_is_set(const char* name) { return std::getenv(name) != nullptr; }

void env_set(const char* name, std::string_view value) { setenv(name, std::string(value).c_str(), 1); }

std::optional<std::filesystem::path> running_executable() {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || p.empty()) return std::nullopt;
    return p;
}

std::vector<std::string> process_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all(std::istreambuf_iterator<char>(in), {});
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        arguments.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    if (!arguments.empty()) arguments.erase(arguments.begin());
    return arguments;
}

// The system's arguments are bytes, which the runtime takes as UTF-8.
std::vector<std::string> utf8_arguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return arguments;
}
