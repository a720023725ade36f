// The resources of the program's image: the lookup through its PE resource
// directory, a reader that keeps every read inside one resource, and the
// menu and accelerator templates.  Dialog templates (host/dialog_box) read
// through the same reader.  Everything here works on bytes as they lie in
// guest memory, so the fuzz targets can hand it any bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/video/menu.h"

struct GuestContext;

inline constexpr uint32_t RT_MENU = 4, RT_DIALOG = 5, RT_ACCELERATOR = 9;

// A resource in guest memory: its address and size, the size cut so that
// the resource ends inside the 4 GiB.
struct ResourceSpan {
    uint32_t address = 0;
    uint32_t size = 0;
    bool operator==(const ResourceSpan&) const = default;
};

// The resource of that type and id in an image whose bytes from its base on
// are `image` (everything beyond them reads as absent): ID entries only, the
// English language entry first, else the first language.
std::optional<ResourceSpan> find_resource_in(std::span<const uint8_t> image, uint32_t base, uint32_t type,
                                             uint32_t id);
// The same in the program's main image, the first module.
std::optional<ResourceSpan> find_resource(const GuestContext& c, uint32_t type, uint32_t id);
// The resource's bytes in guest memory.
std::span<const uint8_t> resource_bytes(const GuestContext& c, ResourceSpan resource);

// Little-endian reads from one resource.  A read past its end gives 0 for
// the bytes beyond and marks the reader overrun; a string stops at the end.
class ResourceReader {
public:
    // `address`: the guest address of the first byte (alignment counts from it).
    ResourceReader(std::span<const uint8_t> bytes, uint32_t address) : bytes_(bytes), address_(address) {}
    uint64_t remaining() const { return position_ < bytes_.size() ? bytes_.size() - position_ : 0; }
    bool overrun() const { return overrun_; }
    uint64_t position() const { return position_; }
    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    // The next 16-bit value without moving on (0 at the end).
    uint16_t peek_u16() const;
    // NUL-terminated UTF-16, one character per unit (a surrogate unit
    // becomes "?").
    std::string wstr();
    void skip(uint64_t count);
    // On to the next multiple of 4 of the guest address.
    void align4();
    // Ends every further read.
    void stop() { position_ = bytes_.size(); }

private:
    std::span<const uint8_t> bytes_;
    uint32_t address_;
    uint64_t position_ = 0;
    bool overrun_ = false;
};

// Past this depth of nested popups, or this many items in all, a menu
// template is read no further.
inline constexpr unsigned MAX_MENU_DEPTH = 32;
inline constexpr std::size_t MAX_MENU_ITEMS = 65'536;
// The items of a menu template after its 4-byte header.
std::vector<MenuNode> parse_menu_template(ResourceReader& reader);

struct MenuText {
    std::string label;        // before the first TAB, every "&" removed
    std::string accelerator;  // after the first TAB, unchanged
};
MenuText split_menu_text(std::string_view text);

struct AccelEntry {
    uint16_t flags = 0, key = 0, command = 0;
    bool operator==(const AccelEntry&) const = default;
};
// More entries than this are not read from an accelerator table.
inline constexpr std::size_t MAX_ACCELERATORS = 65'536;
// The 8-byte entries of an accelerator table.
std::vector<AccelEntry> parse_accelerators(std::span<const uint8_t> bytes);
