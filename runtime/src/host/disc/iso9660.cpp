// The ISO 9660 file system of a disc image's data track: the primary volume
// descriptor's root folder, walked record by record.  Names come from the
// image, so a name that could leave the unpack folder or confuse the host
// file system is left out, and the walk ends whatever the records say; what
// is left out is said, so that an unpacking can refuse an image it can't
// take whole.
#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>

#include "host/disc/disc.h"
#include "host/mod/guest_strings.h"

namespace {

constexpr uint64_t kBlock = 2048;
constexpr std::size_t kRecordHeader = 33;
constexpr std::size_t kRootRecord = 156;
constexpr unsigned kMaxDepth = 16;
// More entries than any CD can hold: a bound on the listing's memory.
constexpr std::size_t kMaxEntries = 1u << 20;
constexpr std::size_t kMaxLeftOut = 100;

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// A name from the image as a message shows it: Latin-1 as UTF-8, control
// characters as \xNN.
std::string shown_name(std::span<const uint8_t> raw) {
    // As the listing would show it: without the version and final dots,
    // unless nothing else is left.
    std::size_t length = raw.size();
    for (std::size_t i = 0; i < raw.size(); ++i)
        if (raw[i] == ';') length = i;
    while (length > 0 && raw[length - 1] == '.') --length;
    if (length > 0) raw = raw.first(length);
    std::string out;
    for (unsigned char ch : raw) {
        if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0)) out += fmt::format("\\x{:02X}", ch);
        else utf8_append(out, ch);
    }
    return out;
}

// The record's name as the listing shows it: the text up to ";" without
// trailing dots, Latin-1 turned into UTF-8.  Or, for a name that can't be
// written safely below the unpack folder (empty, as "." and ".." become, a
// separator, ":", a control character), why not.
struct RecordName {
    std::optional<std::string> name;
    std::string why;
};

RecordName record_name(std::span<const uint8_t> raw) {
    std::string latin1(raw.begin(), raw.end());
    if (std::size_t semicolon = latin1.find(';'); semicolon != std::string::npos) latin1.resize(semicolon);
    while (!latin1.empty() && latin1.back() == '.') latin1.pop_back();
    // "." and ".." lose their dots too.
    if (latin1.empty()) return {std::nullopt, "is empty without its version and final dots"};
    for (unsigned char ch : latin1) {
        if (ch == '/' || ch == '\\' || ch == ':') return {std::nullopt, fmt::format("holds \"{}\"", char(ch))};
        if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0))
            return {std::nullopt, fmt::format("holds the control character {:#04x}", ch)};
    }
    std::string name;
    for (unsigned char ch : latin1) utf8_append(name, ch);
    return {name, {}};
}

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

std::string folder_text(const std::string& path) { return path.empty() ? "the root folder" : "the folder " + path; }

struct Walk {
    DiscImage& image;
    DiscListing& out;
    std::map<uint64_t, std::string> visited;  // first sectors of the folders walked, and their paths
    std::set<std::string> paths;              // of the files and folders listed
    // Folder bytes still to walk: the folders of a real image don't overlap,
    // so together they are no larger than the image.
    uint64_t budget = image.file_size;
    bool full = false;

    // What is left out is kept up to a bound, so that a crafted image can't
    // make the list grow with it.
    void leave_out(std::string why) {
        if (out.left_out.size() < kMaxLeftOut) out.left_out.push_back(std::move(why));
    }

    // A file or folder entered under its path; false (and said) for a path
    // already taken.
    bool take_path(const std::string& path) {
        if (paths.insert(path).second) return true;
        leave_out(fmt::format("two records name {}", path));
        return false;
    }

    void folder(DiscExtent extent, const std::string& path, unsigned depth) {
        if (auto [it, added] = visited.emplace(extent.first_sector, path); !added) {
            leave_out(fmt::format("{} is {} again", folder_text(path), folder_text(it->second)));
            return;
        }
        if (!disc_range_fits(image, extent.first_sector, extent.size)) {
            leave_out(fmt::format("{} can't be read: its records lie past the image's end", folder_text(path)));
            return;
        }
        if (extent.size > budget) {
            leave_out(fmt::format("{} can't be read: the folders together would be larger than the image",
                                  folder_text(path)));
            return;
        }
        budget -= extent.size;
        FolderBytes bytes(image, extent);
        const uint64_t size = extent.size;
        // The file whose extents are being gathered: records flagged as not
        // the last of their file are followed by the rest, in order.
        DiscFile gathering;
        bool gathering_open = false;
        auto unfinished = [&] {
            if (gathering_open) leave_out(fmt::format("{}: the record of its last extent is missing", gathering.path));
            gathering_open = false;
        };
        uint64_t at = 0;
        while (at < size && size - at >= kRecordHeader + 1) {
            if (out.files.size() >= kMaxEntries) {
                if (!full) leave_out(fmt::format("the image has more than {} files", kMaxEntries));
                full = true;
                return;
            }
            std::span<const uint8_t> head = bytes.get(at, 1);
            if (head.empty()) {
                leave_out(fmt::format("{} can't be read at its byte {}", folder_text(path), at));
                return;
            }
            const uint8_t length = head[0];
            if (length == 0) {
                at = (at / kBlock + 1) * kBlock;
                continue;
            }
            std::span<const uint8_t> record = bytes.get(at, length);
            if (record.empty()) {
                leave_out(fmt::format("{} can't be read at its byte {}", folder_text(path), at));
                return;
            }
            const uint64_t record_at = at;
            at += length;
            const std::size_t name_length = record.size() > kRecordHeader ? record[32] : 0;
            if (record.size() <= kRecordHeader || kRecordHeader + name_length > record.size()) {
                leave_out(fmt::format("{} has a damaged record at its byte {}", folder_text(path), record_at));
                continue;
            }
            if (name_length == 1 && record[33] <= 1) continue;  // "." and ".."
            const std::span<const uint8_t> raw = record.subspan(kRecordHeader, name_length);
            RecordName name = record_name(raw);
            const std::string shown = name.name ? *name.name : shown_name(raw);
            const std::string inner_path = path.empty() ? shown : path + "/" + shown;
            const DiscExtent inner = iso_record_extent(record);
            const bool is_folder = (record[25] & 2) != 0, more_extents = (record[25] & 0x80) != 0;
            if (gathering_open && (is_folder || gathering.path != inner_path)) unfinished();
            if (!name.name) {
                leave_out(fmt::format("{} can't be unpacked: its name {}", inner_path, name.why));
                continue;
            }
            if (is_folder) {
                if (more_extents) {
                    leave_out(fmt::format("{} claims several extents, which no folder has", folder_text(inner_path)));
                } else if (depth >= kMaxDepth) {
                    leave_out(fmt::format("{} lies more than {} folders deep", folder_text(inner_path), kMaxDepth));
                } else if (take_path(inner_path)) {
                    folder(inner, inner_path, depth + 1);
                }
                continue;
            }
            if (!gathering_open) {
                gathering = DiscFile{inner_path, inner.first_sector, 0, {}};
                gathering_open = true;
            }
            gathering.extents.push_back(inner);
            gathering.size += inner.size;
            if (more_extents) continue;
            DiscFile file = std::move(gathering);
            gathering_open = false;
            if (file.extents.size() == 1) file.extents.clear();
            if (take_path(file.path)) out.files.push_back(std::move(file));
        }
        unfinished();
    }
};

}  // namespace

DiscExtent iso_record_extent(std::span<const uint8_t> record) {
    if (record.size() < 14) return {};
    return DiscExtent{uint64_t{le32(record.data() + 2)} + record[1], le32(record.data() + 10)};
}

DiscListing read_disc_listing(DiscImage& image) {
    DiscListing listing;
    auto read = read_disc_sectors(image, 16, kBlock);
    auto* descriptor = std::get_if<std::vector<uint8_t>>(&read);
    if (descriptor == nullptr) {
        listing.left_out.push_back("the volume descriptor can't be read: " + std::get<std::string>(read));
        return listing;
    }
    std::span<const uint8_t> root(descriptor->data() + kRootRecord, 34);
    Walk{image, listing, {}, {}}.folder(iso_record_extent(root), "", 0);
    return listing;
}

std::vector<DiscFile> list_disc_files(DiscImage& image) { return read_disc_listing(image).files; }
