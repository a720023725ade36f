// A small game CD for the disc tests: a folder of files (nested folders, a
// file larger than the unpacking's pieces, an empty one) made into an ISO
// 9660 image by xorriso, and that image in every sector layout.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "host/disc/disc.h"
#include "support/command_output.h"
#include "support/disc_images.h"
#include "support/temp_folder.h"

struct Layout {
    const char* name;
    std::size_t sector_size, data_offset;
};
inline constexpr Layout kLayouts[] = {
    {"plain", 2048, 0}, {"raw Mode 1", 2352, 16}, {"raw Mode 2 form 1", 2352, 24}, {"Mode 2 without sync", 2336, 8}};

// Every file and folder below the root: relative path -> contents ("/" for
// a folder).
inline std::map<std::string, std::string> tree(const std::filesystem::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        std::string relative = std::filesystem::relative(e.path(), root).string();
        if (e.is_directory()) {
            out[relative] = "/";
        } else {
            auto bytes = disc_images::read_bytes(e.path());
            out[relative] = std::string(bytes.begin(), bytes.end());
        }
    }
    return out;
}

class DiscTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::mt19937 rng(7);
        std::string big(5u << 20 | 123, '\0');
        for (char& ch : big) ch = static_cast<char>(rng());
        source.write("README.TXT", "on the disc\n");
        source.write("EMPTY.DAT", "");
        source.write("SKYREND/ROOT/BIG.BIN", big);
        source.write("SKYREND/ROOT/DATA/LEVEL1/MAP.DAT", "map one");
        source.write("SKYREND/ROOT/DATA/LEVEL2/MAP.DAT", "map two");
        source.write("SKYREND/INIT.CFG", "music=midi\r\n");
        ASSERT_TRUE(disc_images::make_iso(source.path(), work / "disc.iso"));
        iso = disc_images::read_bytes(work / "disc.iso");
    }

    // The image in a layout, written under `name`.
    std::filesystem::path image_in(const Layout& layout, std::string_view name) {
        std::filesystem::path p = work / name;
        disc_images::write_bytes(p, layout.sector_size == 2048
                                        ? iso
                                        : disc_images::wrap_sectors(iso, layout.sector_size, layout.data_offset));
        return p;
    }

    static DiscImage open(const std::filesystem::path& p) {
        auto opened = open_disc_image(p.string());
        if (auto* error = std::get_if<std::string>(&opened)) ADD_FAILURE() << *error;
        return std::move(std::get<DiscImage>(opened));
    }

    TempFolder source, work;
    std::vector<uint8_t> iso;
};

// What xorriso extracts of the image into the folder, as `tree` lists it.
inline std::map<std::string, std::string> xorriso_extraction(const std::filesystem::path& image,
                                                             const std::filesystem::path& into) {
    command_output("xorriso -osirrox on -read_fs ecma119 -indev '" + image.string() + "' -extract / '" +
                   into.string() + "' >/dev/null 2>&1");
    return tree(into);
}

// Unpackings of the fixture's image into "game" in the work folder.
class Unpack : public DiscTest {
protected:
    std::optional<std::string> unpack(const std::filesystem::path& image) {
        calls.clear();
        return unpack_disc(image.string(), game, [&](uint64_t done, uint64_t total) { calls.emplace_back(done, total); });
    }
    std::filesystem::path game = work / "game";
    std::filesystem::path unpacking = work / "game.unpacking";
    std::vector<std::pair<uint64_t, uint64_t>> calls;
};
