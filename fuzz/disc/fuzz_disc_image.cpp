// libFuzzer target: any bytes as a disc image, listed and unpacked.  The
// first byte picks the sector layout; the rest is the data from sector 16
// on (the volume descriptor), wrapped into that layout's sectors.  Listed
// names must be safe to create, the walk must end, and unpacking must write
// only below its own folders.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/disc/disc.h"

namespace {

struct Layout {
    std::size_t sector_size, data_offset;
};
constexpr Layout kLayouts[] = {{2048, 0}, {2352, 16}, {2352, 24}, {2336, 8}};

// The run's own folder, made on first use and removed when the run ends
// (libFuzzer ends it by exit, which runs the destructor).
class WorkFolder {
public:
    WorkFolder() {
        std::error_code ec;
        std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm"
                                                                                    : std::filesystem::temp_directory_path();
        path_ = base / ("fuzz-disc-" + std::to_string(getpid()));
        std::filesystem::create_directories(path_);
    }
    ~WorkFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

const std::filesystem::path& work() {
    static const WorkFolder folder;
    return folder.path();
}

bool safe_name(std::string_view part) {
    if (part.empty() || part == "." || part == "..") return false;
    for (unsigned char ch : part)
        if (ch < 0x20 || ch == 0x7F || ch == ':' || ch == '\\') return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const Layout layout = kLayouts[data[0] % 4];
    std::vector<uint8_t> plain(16 * 2048, 0);
    plain.insert(plain.end(), data + 1, data + size);
    std::vector<uint8_t> image;
    for (std::size_t at = 0; at < plain.size(); at += 2048) {
        std::vector<uint8_t> sector(layout.sector_size, 0);
        std::memcpy(sector.data() + layout.data_offset, plain.data() + at, std::min<std::size_t>(2048, plain.size() - at));
        image.insert(image.end(), sector.begin(), sector.end());
    }
    const std::filesystem::path file = work() / "disc.iso";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());

    auto opened = open_disc_image(file.string());
    if (auto* disc = std::get_if<DiscImage>(&opened)) {
        for (const DiscFile& f : list_disc_files(*disc)) {
            std::size_t start = 0;
            for (;;) {
                std::size_t slash = f.path.find('/', start);
                if (!safe_name(std::string_view(f.path).substr(start, slash - start))) std::abort();
                if (slash == std::string::npos) break;
                start = slash + 1;
            }
            (void)read_disc_file(*disc, f);
        }
    }

    const std::filesystem::path destination = work() / "game";
    uint64_t last = 0;
    auto error = unpack_disc(file.string(), destination, [&](uint64_t done, uint64_t total) {
        if (done < last || done > total) std::abort();
        last = done;
    });
    // Only the image, the destination and its work folder may exist.
    for (const auto& entry : std::filesystem::directory_iterator(work())) {
        const std::string name = entry.path().filename().string();
        if (name != "disc.iso" && name != "game" && name != "game.unpacking") std::abort();
    }
    if (!error && !std::filesystem::is_directory(destination)) std::abort();
    std::filesystem::remove_all(destination);
    std::filesystem::remove_all(work() / "game.unpacking");
    return 0;
}
