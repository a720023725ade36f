// The translator's small text files (extra entries, replacements, the
// editions table): lines with "#" starting a comment.
#pragma once

#include <fstream>
#include <functional>
#include <string>

// Calls `each` with every line that holds more than blanks, its comment cut
// off and its blanks trimmed, and the line's "path:number" for messages;
// stops with false when `each` does or the file can't be read (`error` then
// says why, `each` having set it in the first case).
inline bool for_each_line(const std::string& path, std::string& error,
                          const std::function<bool(const std::string& text, const std::string& where)>& each) {
    std::ifstream in(path);
    if (!in) {
        error = "can't read " + path;
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        line = line.substr(0, line.find('#'));
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos) continue;
        const auto last = line.find_last_not_of(" \t\r");
        if (!each(line.substr(first, last - first + 1), path + ":" + std::to_string(number))) return false;
    }
    return true;
}
