// The ISO 9660 file system of a disc image's data track: the primary volume
// descriptor's root folder, walked record by record.  Names come from the
// image, so a name that could leave the unpack folder or confuse the host
// file system is skipped, and the walk ends whatever the records say.
#include <algorithm>
#include <set>

#include "host/disc/disc.h"
#include "host/mod/guest_strings.h"

namespace {

constexpr uint64_t kBlock = 2048;
constexpr std::size_t kRecordHeader = 33;
constexpr std::size_t kRootRecord = 156;
constexpr unsigned kMaxDepth = 16;
// More entries than any CD can hold: a bound on the listing's memory.
constexpr std::size_t kMaxEntries = 1u << 20;

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// The record's name as the listing shows it, or none when it is to be
// skipped: the text up to ";" without trailing dots, Latin-1 turned into
// UTF-8; empty names, "..", separators, ":" and control characters are left
// out.
std::optional<std::string> record_name(std::span<const uint8_t> raw) {
    std::string latin1(raw.begin(), raw.end());
    if (std::size_t semicolon = latin1.find(';'); semicolon != std::string::npos) latin1.resize(semicolon);
    while (!latin1.empty() && latin1.back() == '.') latin1.pop_back();
    if (latin1.empty() || latin1 == "..") return std::nullopt;
    for (unsigned char ch : latin1)
        if (ch == '/' || ch == '\\' || ch == ':' || ch < 0x20 || (ch >= 0x7F && ch < 0xA0)) return std::nullopt;
    std::string name;
    for (unsigned char ch : latin1) utf8_append(name, ch);
    return name;
}

// A folder's bytes, read a block or two at a time as the walk moves on, so
// that the walk holds little memory whatever sizes the records claim.
class FolderBytes {
public:
    FolderBytes(DiscImage& image, DiscExtent extent) : image_(image), extent_(extent) {}

    // The bytes [at, at + length) of the folder, cut at its end; empty when
    // they can't be read.
    std::span<const uint8_t> get(uint64_t at, uint64_t length) {
        length = std::min<uint64_t>(length, extent_.size - at);
        const uint64_t first = at / kBlock, last = (at + length - 1) / kBlock;
        if (bytes_.empty() || first < cached_ || last >= cached_ + blocks_) {
            blocks_ = 2;
            const uint64_t wanted = std::min<uint64_t>(blocks_ * kBlock, extent_.size - first * kBlock);
            auto read = read_disc_sectors(image_, extent_.first_sector + first, wanted);
            auto* bytes = std::get_if<std::vector<uint8_t>>(&read);
            if (bytes == nullptr) return {};
            bytes_ = std::move(*bytes);
            cached_ = first;
        }
        const uint64_t offset = at - cached_ * kBlock;
        if (offset + length > bytes_.size()) return {};
        return std::span<const uint8_t>(bytes_.data() + offset, static_cast<std::size_t>(length));
    }

private:
    DiscImage& image_;
    DiscExtent extent_;
    std::vector<uint8_t> bytes_;
    uint64_t cached_ = 0, blocks_ = 0;
};

struct Walk {
    DiscImage& image;
    std::vector<DiscFile>& out;
    std::set<uint64_t> visited;  // first sectors of the folders walked
    // Folder bytes still to walk: the folders of a real image don't overlap,
    // so together they are no larger than the image.
    uint64_t budget = image.file_size;

    void folder(DiscExtent extent, const std::string& prefix, unsigned depth) {
        if (!visited.insert(extent.first_sector).second) return;
        if (extent.size > budget || !disc_range_fits(image, extent.first_sector, extent.size)) return;
        budget -= extent.size;
        FolderBytes bytes(image, extent);
        const uint64_t size = extent.size;
        uint64_t at = 0;
        while (at < size && size - at >= kRecordHeader + 1 && out.size() < kMaxEntries) {
            std::span<const uint8_t> head = bytes.get(at, 1);
            if (head.empty()) return;
            const uint8_t length = head[0];
            if (length == 0) {
                at = (at / kBlock + 1) * kBlock;
                continue;
            }
            std::span<const uint8_t> record = bytes.get(at, length);
            if (record.empty()) return;
            at += length;
            if (record.size() <= kRecordHeader) continue;
            const std::size_t name_length = record[32];
            if (kRecordHeader + name_length > record.size()) continue;
            if (name_length == 1 && record[33] <= 1) continue;  // "." and ".."
            auto name = record_name(record.subspan(kRecordHeader, name_length));
            if (!name) continue;
            const std::string path = prefix.empty() ? *name : prefix + "/" + *name;
            const DiscExtent inner = iso_record_extent(record);
            if (record[25] & 2) {
                if (depth < kMaxDepth) folder(inner, path, depth + 1);
            } else if (inner.first_sector <= UINT32_MAX) {
                out.push_back(DiscFile{path, static_cast<uint32_t>(inner.first_sector), inner.size});
            }
        }
    }
};

}  // namespace

DiscExtent iso_record_extent(std::span<const uint8_t> record) {
    if (record.size() < 14) return {};
    return DiscExtent{uint64_t{le32(record.data() + 2)} + record[1], le32(record.data() + 10)};
}

std::vector<DiscFile> list_disc_files(DiscImage& image) {
    std::vector<DiscFile> files;
    auto read = read_disc_sectors(image, 16, kBlock);
    auto* descriptor = std::get_if<std::vector<uint8_t>>(&read);
    if (descriptor == nullptr) return files;
    std::span<const uint8_t> root(descriptor->data() + kRootRecord, 34);
    Walk{image, files, {}}.folder(iso_record_extent(root), "", 0);
    return files;
}
