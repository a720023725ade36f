// Paths in tests, compared and made the same way on Linux and Windows: by
// their components, never by their text (Windows writes "C:\a\b" where
// Linux writes "/a/b"), and symbolic links made only where the system lets
// this user make them.
#pragma once

#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>

// Whether the path is the folder or lies below it, component by component
// (lexically: resolve links first where they matter).
inline bool is_within(const std::filesystem::path& path, const std::filesystem::path& folder) {
    const std::filesystem::path rest = path.lexically_normal().lexically_relative(folder.lexically_normal());
    return !rest.empty() && *rest.begin() != "..";
}

// An absolute path of this system made from a "/"-separated one below the
// root: "/games/cd" on Linux, "C:\games\cd" on Windows (the temporary
// folder's drive).
inline std::filesystem::path absolute_path_for(std::string_view below_root) {
    std::filesystem::path path = std::filesystem::temp_directory_path().root_path();
    path /= std::filesystem::path(below_root).relative_path();
    return path.make_preferred();
}

// Makes a symbolic link at `link` to `target` (a folder's link when
// `folder`), where this system lets the test's user make one: Windows asks
// for a privilege or developer mode, and Wine makes none.  Where it can't,
// the test's output says so once for the test, and the test leaves out
// what needs the link.
inline bool make_symlink(const std::filesystem::path& target, const std::filesystem::path& link,
                         bool folder = false) {
    std::error_code error;
    if (folder) std::filesystem::create_directory_symlink(target, link, error);
    else std::filesystem::create_symlink(target, link, error);
    if (!error) return true;
    static bool said = false;
    if (!said)
        std::cout << "note: this system makes no symbolic link here (" << error.message()
                  << "): the cases that need one don't run\n";
    said = true;
    return false;
}
