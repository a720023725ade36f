// A 32-bit program image as the loaders give it: the memory image from its
// base up, its sections, exports, imports and relocation sites.  Every address
// in it is absolute for the current base.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "pe/image_bytes.h"

struct ImageSection {
    uint32_t start = 0;  // absolute
    uint32_t end = 0;    // absolute, exclusive
    bool executable = false;
    // How many of its bytes, from `start`, come from the file; the rest, up
    // to `end`, is the zero fill the loader adds.  All of them unless the
    // loader says less.
    uint32_t file_size = UINT32_MAX;
    // What the file calls the part it comes from, for messages ("object 1",
    // "section 2"); a part may be listed as several sections.
    std::string name{};

    // The end of the bytes that come from the file.
    uint32_t file_end() const { return end > start ? start + std::min(end - start, file_size) : start; }
};

struct ImageExport {
    std::optional<std::string> name;
    uint32_t address = 0;
    uint32_t ordinal = 0;
};

struct ImageImport {
    std::string dll;                           // lower case
    std::variant<std::string, uint16_t> item;  // function name or ordinal
    uint32_t slot = 0;                         // guest address of the import address table slot
};

struct LoadedImage {
    ImageBytes image;
    std::vector<ImageSection> sections;
    std::vector<ImageExport> exports;
    std::vector<ImageImport> imports;
    std::vector<uint32_t> relocations;
    uint32_t base = 0;
    uint32_t entry = 0;
    uint32_t initial_esp = 0;
    bool is_dll = false;
};
// Lists of images move them, never copy their bytes.
static_assert(std::is_nothrow_move_constructible_v<LoadedImage>);

// Images larger than this are refused: no program the runtime serves comes
// near it, and a crafted size must not make the loader allocate gigabytes.
inline constexpr uint64_t MAX_IMAGE_SIZE = 256ull << 20;

// A smaller `max_image_size` serves the fuzz targets, which would otherwise
// spend their time zero-filling the largest images.
std::optional<LoadedImage> load_pe(std::span<const uint8_t> bytes, uint64_t max_image_size = MAX_IMAGE_SIZE);
std::optional<LoadedImage> load_le(std::span<const uint8_t> bytes, uint64_t max_image_size = MAX_IMAGE_SIZE);
// load_pe, else load_le.
std::optional<LoadedImage> load_image(std::span<const uint8_t> bytes);
// Moves the image to a new base in place; false, leaving it as it was, when
// it can't be moved (it would reach the top of the 4 GiB, or it must move and
// has no relocations).
bool rebase_image(LoadedImage& image, uint32_t new_base);

std::optional<uint32_t> read_image_u32(const LoadedImage& image, uint32_t address);
bool is_code_address(const LoadedImage& image, uint32_t address);
uint64_t code_size(const LoadedImage& image);

// The bytes from `offset` up to the first zero byte or the end, as UTF-8
// (invalid sequences become U+FFFD); empty when the offset lies beyond the end.
std::string read_image_cstr(std::span<const uint8_t> bytes, uint64_t offset);

// The PE directory readers that load_pe runs on the image it builds.  Each
// takes the directory's RVA and size as offsets into `image.image` and
// appends to the image's lists; reads that would leave the image are skipped.
void read_pe_exports(LoadedImage& image, uint32_t rva, uint32_t size);
void read_pe_imports(LoadedImage& image, uint32_t rva, uint32_t size);
void read_pe_relocations(LoadedImage& image, uint32_t rva, uint32_t size);
