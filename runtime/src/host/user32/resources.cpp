// The PE resource directory and the menu and accelerator templates.
#include "host/user32/resources.h"

#include <algorithm>

#include "cpu/guest_context.h"
#include "host/mod/guest_strings.h"
#include "host/mod/host.h"
#include "sys/guest_memory.h"

namespace {
// Reads of the image's bytes by 64-bit offset; none beyond them.
struct ImageReader {
    std::span<const uint8_t> bytes;

    std::optional<uint32_t> u32(uint64_t offset) const {
        if (offset > bytes.size() || bytes.size() - offset < 4) return std::nullopt;
        return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16 |
               uint32_t(bytes[offset + 3]) << 24;
    }
    std::optional<uint16_t> u16(uint64_t offset) const {
        if (offset > bytes.size() || bytes.size() - offset < 2) return std::nullopt;
        return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
    }
};

constexpr uint32_t kSubdirectory = 0x80000000u;
constexpr uint32_t kLanguageEnglish = 9;

struct DirectoryEntry {
    uint32_t name = 0, target = 0;
};

// The ID entries of the directory at `offset` (from the image's start), in
// order; named entries come first in a directory and are skipped.
std::vector<DirectoryEntry> id_entries(const ImageReader& image, uint64_t offset) {
    std::vector<DirectoryEntry> out;
    auto named = image.u16(offset + 12), ids = image.u16(offset + 14);
    if (!named || !ids) return out;
    for (uint32_t k = 0; k < *ids; ++k) {
        uint64_t entry = offset + 16 + 8 * (uint64_t(*named) + k);
        auto name = image.u32(entry), target = image.u32(entry + 4);
        if (!name || !target) break;
        out.push_back({*name, *target});
    }
    return out;
}

std::optional<uint32_t> subdirectory_with_id(const ImageReader& image, uint64_t offset, uint32_t id) {
    for (const DirectoryEntry& e : id_entries(image, offset))
        if (e.name == id) {
            if ((e.target & kSubdirectory) == 0) return std::nullopt;
            return e.target & ~kSubdirectory;
        }
    return std::nullopt;
}
}  // namespace

std::optional<ResourceSpan> find_resource_in(std::span<const uint8_t> bytes, uint32_t base, uint32_t type,
                                             uint32_t id) {
    const ImageReader image{bytes};
    auto pe = image.u32(0x3C);
    if (!pe) return std::nullopt;
    auto root = image.u32(uint64_t(*pe) + 0x88);
    if (!root || *root == 0) return std::nullopt;
    auto types = subdirectory_with_id(image, *root, type);
    if (!types) return std::nullopt;
    auto names = subdirectory_with_id(image, uint64_t(*root) + *types, id);
    if (!names) return std::nullopt;
    std::vector<DirectoryEntry> languages = id_entries(image, uint64_t(*root) + *names);
    if (languages.empty()) return std::nullopt;
    auto chosen = std::find_if(languages.begin(), languages.end(),
                               [](const DirectoryEntry& e) { return (e.name & 0x3FF) == kLanguageEnglish; });
    if (chosen == languages.end()) chosen = languages.begin();
    if (chosen->target & kSubdirectory) return std::nullopt;
    uint64_t entry = uint64_t(*root) + chosen->target;
    auto rva = image.u32(entry), size = image.u32(entry + 4);
    if (!rva || !size) return std::nullopt;
    uint64_t address = uint64_t(base) + *rva;
    if (address >= GUEST_WINDOW_SIZE) return std::nullopt;
    return ResourceSpan{static_cast<uint32_t>(address),
                        static_cast<uint32_t>(clamp_guest_range(static_cast<uint32_t>(address), *size))};
}

std::optional<ResourceSpan> find_resource(const GuestContext& c, uint32_t type, uint32_t id) {
    const Host& h = *c.host;
    if (h.modules.empty()) return std::nullopt;
    uint32_t base = h.modules.front().base;
    return find_resource_in({c.mem + base, static_cast<std::size_t>(GUEST_WINDOW_SIZE - base)}, base, type, id);
}

std::span<const uint8_t> resource_bytes(const GuestContext& c, ResourceSpan r) {
    return {c.mem + r.address, static_cast<std::size_t>(clamp_guest_range(r.address, r.size))};
}

uint8_t ResourceReader::u8() {
    if (position_ >= bytes_.size()) {
        overrun_ = true;
        return 0;
    }
    return bytes_[position_++];
}

uint16_t ResourceReader::u16() {
    uint16_t lo = u8();
    return static_cast<uint16_t>(lo | u8() << 8);
}

uint32_t ResourceReader::u32() {
    uint32_t lo = u16();
    return lo | uint32_t(u16()) << 16;
}

uint16_t ResourceReader::peek_u16() const {
    if (remaining() < 2) return 0;
    return static_cast<uint16_t>(bytes_[position_] | bytes_[position_ + 1] << 8);
}

std::string ResourceReader::wstr() {
    std::string out;
    while (true) {
        if (remaining() < 2) {
            overrun_ = true;
            stop();
            break;
        }
        uint16_t unit = u16();
        if (unit == 0) break;
        if (unit >= 0xD800 && unit <= 0xDFFF) out += '?';
        else utf8_append(out, unit);
    }
    return out;
}

void ResourceReader::skip(uint64_t count) {
    if (count > remaining()) {
        overrun_ = true;
        stop();
        return;
    }
    position_ += count;
}

void ResourceReader::align4() {
    uint64_t address = uint64_t(address_) + position_;
    skip((4 - address % 4) % 4);
}

MenuText split_menu_text(std::string_view text) {
    MenuText out;
    std::size_t tab = text.find('\t');
    if (tab != std::string_view::npos) out.accelerator = std::string(text.substr(tab + 1));
    for (char ch : text.substr(0, tab))
        if (ch != '&') out.label += ch;
    return out;
}

namespace {
constexpr uint16_t MF_GRAYED = 0x01, MF_DISABLED = 0x02, MF_CHECKED = 0x08, MF_POPUP = 0x10, MF_END = 0x80;

struct MenuParser {
    ResourceReader& reader;
    std::size_t items = 0;
    bool stopped = false;

    std::vector<MenuNode> level(unsigned depth) {
        std::vector<MenuNode> nodes;
        while (!stopped && reader.remaining() >= 4) {
            if (++items > MAX_MENU_ITEMS) {
                stopped = true;
                break;
            }
            uint16_t flags = reader.u16();
            uint16_t id = (flags & MF_POPUP) ? 0 : reader.u16();
            MenuText text = split_menu_text(reader.wstr());
            MenuNode node;
            if (flags & MF_POPUP) {
                if (depth + 1 >= MAX_MENU_DEPTH) stopped = true;
                else node.children = level(depth + 1);
            }
            node.id = id;
            node.separator = id == 0 && text.label.empty() && !(flags & MF_POPUP);
            node.greyed = (flags & (MF_GRAYED | MF_DISABLED)) != 0;
            node.ticked = (flags & MF_CHECKED) != 0;
            node.label = std::move(text.label);
            node.accelerator = std::move(text.accelerator);
            nodes.push_back(std::move(node));
            if (flags & MF_END) break;
        }
        return nodes;
    }
};
}  // namespace

std::vector<MenuNode> parse_menu_template(ResourceReader& reader) { return MenuParser{reader}.level(0); }

std::vector<AccelEntry> parse_accelerators(std::span<const uint8_t> bytes) {
    std::vector<AccelEntry> out;
    ResourceReader reader(bytes, 0);
    std::size_t count = std::min<std::size_t>(bytes.size() / 8, MAX_ACCELERATORS);
    out.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        AccelEntry e;
        e.flags = reader.u16();
        e.key = reader.u16();
        e.command = reader.u16();
        reader.skip(2);
        out.push_back(e);
    }
    return out;
}
