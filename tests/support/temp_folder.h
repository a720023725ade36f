// A fresh folder below the system's temporary folder, removed with its
// contents at the end of the test, and small helpers to fill it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "support/test_system.h"
#include "sys/host_path.h"

class TempFolder {
public:
    TempFolder() : path_(test_system::new_temp_folder("recomp-test")) {}
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Relative paths are UTF-8 text, as the runtime's are (on Windows a
    // path made straight from a string would read it in the ANSI code page),
    // "/"-separated; the path made has the system's own separators, as the
    // paths the runtime makes part by part have.
    std::filesystem::path operator/(std::string_view relative) const {
        return (path_ / path_from_utf8(relative)).make_preferred();
    }

    // Writes a file (and the folders leading to it) below the folder.
    std::filesystem::path write(std::string_view relative, std::string_view bytes) const {
        return write_to(*this / relative, bytes);
    }
    static std::filesystem::path write_to(const std::filesystem::path& p, std::string_view bytes) {
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return p;
    }
    std::filesystem::path folder(std::string_view relative) const {
        std::filesystem::path p = *this / relative;
        std::filesystem::create_directories(p);
        return p;
    }

private:
    std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
