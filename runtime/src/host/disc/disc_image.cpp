// Opening a disc image and reading its sectors: the data file behind a cue
// sheet or CCD, the sector layout found by the ISO 9660 mark at sector 16,
// and the 2048 user bytes of each sector.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "host/disc/disc.h"
#include "host/mod/text.h"
#include "sys/host_path.h"

namespace {

struct Layout {
    uint64_t sector_size, data_offset;
};
// Plain ISO, raw Mode 1, raw Mode 2 form 1, Mode 2 without sync and header.
constexpr Layout kLayouts[] = {{2048, 0}, {2352, 16}, {2352, 24}, {2336, 8}};
constexpr uint64_t kUserBytes = 2048;
// Raw sectors are read this many at a time, then their user bytes picked out.
constexpr uint64_t kRawBatch = 64;

std::string read_error_text(int error) { return error != 0 ? std::strerror(error) : "unexpected end of file"; }

// Fills the buffer from the absolute offset; the error text when the file
// ends first or a read fails.
std::optional<std::string> read_exact(HostFile& file, uint64_t offset, std::span<uint8_t> buffer) {
    errno = 0;
    if (!file.seek_to(offset)) return read_error_text(errno);
    while (!buffer.empty()) {
        errno = 0;
        auto n = file.read(buffer);
        if (!n || *n == 0) return read_error_text(n ? 0 : errno);
        buffer = buffer.subspan(*n);
    }
    return std::nullopt;
}

}  // namespace

std::variant<std::filesystem::path, std::string> disc_data_file(std::string_view image) {
    std::filesystem::path p = path_from_utf8(image);
    std::string extension = ascii_lower(path_utf8(p.extension()));
    if (extension == ".ccd") return image_companion(p, with_extension("img"));
    if (extension != ".cue") return p;
    auto bytes = read_sheet_file(p);
    if (auto* data = std::get_if<std::vector<uint8_t>>(&bytes)) {
        std::string_view text =
            without_byte_order_mark(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t end = text.find('\n', pos);
            std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
            pos = end == std::string_view::npos ? text.size() : end + 1;
            if (auto file = cue_file_name(line)) return image_companion(p, path_from_utf8(*file));
        }
    } else if (auto* why = std::get_if<std::string>(&bytes); why->starts_with("is larger")) {
        // Not a sheet at all: nothing is taken from its name.
        return fmt::format("{} {}", path_utf8(p), *why);
    }
    return image_companion(p, with_extension("bin"));
}

std::variant<DiscImage, std::string> open_disc_image(std::string_view path) {
    auto found = disc_data_file(path);
    if (auto* why = std::get_if<std::string>(&found)) return *why;
    const std::filesystem::path data = std::get<std::filesystem::path>(found);
    auto opened = HostFile::try_open(data, {});
    if (auto* reason = std::get_if<std::string>(&opened)) return fmt::format("{} can't be opened: {}", path_utf8(data), *reason);
    DiscImage image{std::move(std::get<HostFile>(opened)), data, 2048, 0, 0};
    image.file_size = image.file.size().value_or(0);
    for (const Layout& layout : kLayouts) {
        uint8_t mark[5];
        if (read_exact(image.file, 16 * layout.sector_size + layout.data_offset + 1, mark)) continue;
        if (std::memcmp(mark, "CD001", 5) != 0) continue;
        image.sector_size = layout.sector_size;
        image.data_offset = layout.data_offset;
        return image;
    }
    return fmt::format("{} isn't a CD image this can read", path_utf8(data));
}

bool disc_range_fits(const DiscImage& image, uint64_t first_sector, uint64_t length) {
    if (length == 0) return true;
    // In 128 bits: sector numbers and lengths from a directory record may be
    // anything.
    using Wide = unsigned __int128;
    const uint64_t sectors = (length + kUserBytes - 1) / kUserBytes;
    const uint64_t tail = length - (sectors - 1) * kUserBytes;
    const Wide last = Wide(first_sector) + sectors - 1;
    return last * image.sector_size + image.data_offset + tail <= image.file_size;
}

namespace {

// The pieces of the range in turn, until `take` says no more; the error
// when a read fails.
std::optional<std::string> read_pieces_until(DiscImage& image, uint64_t first_sector, uint64_t length,
                                             std::size_t piece,
                                             const std::function<bool(std::span<const uint8_t>)>& take) {
    if (!disc_range_fits(image, first_sector, length)) return read_error_text(0);
    // A piece holds whole sectors, so each read starts at a sector.
    const uint64_t piece_sectors = std::max<uint64_t>(1, piece / kUserBytes);
    std::vector<uint8_t> out(static_cast<std::size_t>(std::min(length, piece_sectors * kUserBytes)));
    std::vector<uint8_t> raw;
    uint64_t sector = first_sector;
    while (length > 0) {
        const uint64_t n = std::min<uint64_t>(length, out.size());
        const uint64_t chunk_sectors = (n + kUserBytes - 1) / kUserBytes;
        std::span<uint8_t> chunk(out.data(), static_cast<std::size_t>(n));
        if (image.sector_size == kUserBytes) {
            if (auto error = read_exact(image.file, sector * kUserBytes, chunk)) return error;
        } else {
            uint64_t at = sector;
            for (uint64_t done = 0; done < n;) {
                const uint64_t left = n - done;
                const uint64_t count = std::min(kRawBatch, (left + kUserBytes - 1) / kUserBytes);
                // The last sector of a batch needs only the bytes it gives.
                const uint64_t tail = std::min(left - (count - 1) * kUserBytes, kUserBytes);
                raw.resize(static_cast<std::size_t>((count - 1) * image.sector_size + tail));
                if (auto error = read_exact(image.file, at * image.sector_size + image.data_offset, raw))
                    return error;
                for (uint64_t k = 0; k < count; ++k) {
                    const uint64_t bytes = k + 1 < count ? kUserBytes : tail;
                    std::memcpy(chunk.data() + done, raw.data() + k * image.sector_size, bytes);
                    done += bytes;
                }
                at += count;
            }
        }
        if (!take(chunk)) return std::nullopt;
        sector += chunk_sectors;
        length -= n;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> read_disc_pieces(DiscImage& image, uint64_t first_sector, uint64_t length,
                                            std::size_t piece,
                                            const std::function<void(std::span<const uint8_t>)>& take) {
    return read_pieces_until(image, first_sector, length, piece, [&](std::span<const uint8_t> bytes) {
        take(bytes);
        return true;
    });
}

std::variant<std::vector<uint8_t>, std::string> read_disc_sectors(DiscImage& image, uint64_t first_sector,
                                                                   uint64_t length) {
    if (!disc_range_fits(image, first_sector, length)) return read_error_text(0);
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(length));
    auto error = read_disc_pieces(image, first_sector, length, 1u << 20, [&](std::span<const uint8_t> piece) {
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    });
    if (error) return *error;
    return bytes;
}

std::vector<DiscExtent> disc_file_extents(const DiscFile& file) {
    if (!file.extents.empty()) return file.extents;
    return {DiscExtent{file.first_sector, static_cast<uint32_t>(file.size)}};
}

bool disc_file_fits(const DiscImage& image, const DiscFile& file) {
    for (const DiscExtent& e : disc_file_extents(file))
        if (!disc_range_fits(image, e.first_sector, e.size)) return false;
    return true;
}

std::optional<std::string> read_disc_file_pieces(DiscImage& image, const DiscFile& file, std::size_t piece,
                                                 const std::function<void(std::span<const uint8_t>)>& take) {
    return read_disc_file_until(image, file, piece, [&](std::span<const uint8_t> bytes) {
        take(bytes);
        return true;
    });
}

std::optional<std::string> read_disc_file_until(DiscImage& image, const DiscFile& file, std::size_t piece,
                                                const std::function<bool(std::span<const uint8_t>)>& take) {
    if (!disc_file_fits(image, file)) return read_error_text(0);
    bool more = true;
    for (const DiscExtent& e : disc_file_extents(file)) {
        auto error = read_pieces_until(image, e.first_sector, e.size, piece, [&](std::span<const uint8_t> bytes) {
            return more = take(bytes);
        });
        if (error) return error;
        if (!more) break;
    }
    return std::nullopt;
}

std::variant<std::vector<uint8_t>, std::string> read_disc_file(DiscImage& image, const DiscFile& file) {
    if (!disc_file_fits(image, file)) return read_error_text(0);
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(file.size));
    auto error = read_disc_file_pieces(image, file, 1u << 20, [&](std::span<const uint8_t> piece) {
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    });
    if (error) return *error;
    return bytes;
}
