// Surface pixels and palettes: copies, fills, palette entries and the records
// that describe a surface to the game.  Every address is computed in 64 bits
// and cut at the top of the guest's 4 GiB, so no size or position the game
// gives can wrap into other memory.
#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "cpu/guest_context.h"
#include "host/ddraw/ddraw.h"
#include "host/mod/guest_strings.h"
#include "sys/fatal.h"
#include "sys/guest_memory.h"

namespace {

// a - b, or 0 when b is larger.
uint64_t less_or_zero(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

// The guest address of pixel (x, y), which may lie past the window.
uint64_t pixel_address(const SurfaceInfo& s, uint64_t x, uint64_t y) {
    return uint64_t(s.memory) + (y * s.width + x) * s.bytes_per_pixel;
}

// How many of `count` pixels from `address` lie inside the window.
uint64_t pixels_inside(uint64_t address, uint64_t count, uint32_t bytes_per_pixel) {
    if (address >= GUEST_WINDOW_SIZE) return 0;
    return clamp_guest_range(uint32_t(address), count * bytes_per_pixel) / bytes_per_pixel;
}

// One row by the pixel rule of the two depths, left to right; a keyed copy
// skips source pixels equal to the key (8-bit ones compared widened).
template <typename Source, typename Destination>
void copy_row(const uint8_t* src, uint8_t* dst, uint64_t n, bool use_key, uint16_t key) {
    for (uint64_t k = 0; k < n; ++k) {
        Source pixel;
        std::memcpy(&pixel, src + k * sizeof(Source), sizeof pixel);
        if (use_key && uint16_t(pixel) == key) continue;
        const auto out = Destination(pixel);
        std::memcpy(dst + k * sizeof(Destination), &out, sizeof out);
    }
}

// The same for rows that don't overlap: a skipped pixel is written back as
// it was, so the loop has no branch and the compiler can vectorise it.
template <typename Source, typename Destination>
void copy_row_apart(const uint8_t* __restrict src, uint8_t* __restrict dst, uint64_t n, bool use_key,
                    uint16_t key) {
    const Source* from = reinterpret_cast<const Source*>(src);
    Destination* to = reinterpret_cast<Destination*>(dst);
    if (!use_key) {
        for (uint64_t k = 0; k < n; ++k) to[k] = Destination(from[k]);
        return;
    }
    for (uint64_t k = 0; k < n; ++k) to[k] = uint16_t(from[k]) == key ? to[k] : Destination(from[k]);
}

template <typename Source, typename Destination>
void copy_pixels(const uint8_t* src, uint8_t* dst, uint64_t n, bool use_key, uint16_t key) {
    const bool apart = src + n * sizeof(Source) <= dst || dst + n * sizeof(Destination) <= src;
    if (apart) copy_row_apart<Source, Destination>(src, dst, n, use_key, key);
    else copy_row<Source, Destination>(src, dst, n, use_key, key);
}

}  // namespace

SurfaceInfo& surface_info(DdrawState& state, uint32_t object) {
    auto found = state.surfaces.find(object);
    if (found == state.surfaces.end()) fatal_error(fmt::format("no surface at {:#x}", object));
    return found->second;
}

void blit_rect(GuestContext& c, const SurfaceInfo& d, uint32_t x, uint32_t y, const SurfaceInfo& s,
               const DdrawRect& r, bool use_key, uint16_t key) {
    if (r.right <= r.left) return;
    const uint64_t rows = std::min({less_or_zero(r.bottom, r.top), less_or_zero(s.height, r.top),
                                    less_or_zero(d.height, y)});
    const uint64_t columns = std::min({uint64_t(r.right) - r.left, less_or_zero(s.width, r.left),
                                       less_or_zero(d.width, x)});
    if (rows == 0 || columns == 0) return;
    const uint32_t sb = s.bytes_per_pixel, db = d.bytes_per_pixel;
    for (uint64_t i = 0; i < rows; ++i) {
        const uint64_t from = pixel_address(s, r.left, uint64_t(r.top) + i);
        const uint64_t to = pixel_address(d, x, uint64_t(y) + i);
        // Later rows lie further up, so nothing more is inside the window.
        const uint64_t n = std::min({columns, pixels_inside(from, columns, sb), pixels_inside(to, columns, db)});
        if (n == 0) break;
        uint8_t* src = c.mem + from;
        uint8_t* dst = c.mem + to;
        // A plain copy where it gives what the pixel loop gives: same depth,
        // no key, and no overlap that a left-to-right copy would smear.
        const bool smears = to > from && to < from + n * sb;
        if (sb == db && !use_key && !smears) {
            std::memmove(dst, src, size_t(n * sb));
            continue;
        }
        if (sb == 1 && db == 1) copy_pixels<uint8_t, uint8_t>(src, dst, n, use_key, key);
        else if (sb == 1) copy_pixels<uint8_t, uint16_t>(src, dst, n, use_key, key);
        else if (db == 1) copy_pixels<uint16_t, uint8_t>(src, dst, n, use_key, key);
        else copy_pixels<uint16_t, uint16_t>(src, dst, n, use_key, key);
    }
}

void fill_rect(GuestContext& c, const SurfaceInfo& s, const DdrawRect& r, uint32_t colour) {
    const uint64_t right = std::min<uint64_t>(r.right, s.width), bottom = std::min<uint64_t>(r.bottom, s.height);
    if (right <= r.left || bottom <= r.top) return;
    const uint64_t columns = right - r.left;
    for (uint64_t y = r.top; y < bottom; ++y) {
        const uint64_t at = pixel_address(s, r.left, y);
        const uint64_t n = pixels_inside(at, columns, s.bytes_per_pixel);
        if (n == 0) break;
        uint8_t* p = c.mem + at;
        if (s.bytes_per_pixel == 1) {
            std::memset(p, uint8_t(colour), size_t(n));
        } else {
            const uint16_t value = uint16_t(colour);
            for (uint64_t k = 0; k < n; ++k) std::memcpy(p + 2 * k, &value, 2);
        }
    }
}

void set_palette_entries(DdrawState& state, GuestContext& c, uint32_t palette, uint32_t start, uint32_t count,
                         uint32_t entries) {
    auto found = state.palettes.find(palette);
    if (found == state.palettes.end() || start >= 256) return;
    const uint32_t n = std::min<uint32_t>(count, 256 - start);
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t at = uint64_t(entries) + 4 * i;
        if (at + 3 > GUEST_WINDOW_SIZE) break;
        found->second.entries[start + i] = {c.mem[at], c.mem[at + 1], c.mem[at + 2]};
    }
}

void write_pixel_format(GuestContext& c, uint32_t address, uint32_t bytes_per_pixel) {
    guest_memset(c, address, 32, 0);
    const bool indexed = bytes_per_pixel == 1;
    store_u32(c, address + 0, 32);
    store_u32(c, address + 4, indexed ? 0x60 : 0x40);  // RGB, palette-indexed at 8 bits
    store_u32(c, address + 12, indexed ? 8 : 16);
    store_u32(c, address + 16, indexed ? 0 : 0xF800);
    store_u32(c, address + 20, indexed ? 0 : 0x07E0);
    store_u32(c, address + 24, indexed ? 0 : 0x001F);
}

void write_surface_desc(GuestContext& c, uint32_t address, uint32_t width, uint32_t height,
                        uint32_t bytes_per_pixel, uint32_t memory) {
    guest_memset(c, address, 108, 0);
    store_u32(c, address + 0, 108);
    store_u32(c, address + 4, 0x100F);  // caps, height, width, pitch, pixel format
    store_u32(c, address + 8, height);
    store_u32(c, address + 12, width);
    store_u32(c, address + 16, width * bytes_per_pixel);
    store_u32(c, address + 36, memory);
    write_pixel_format(c, address + 72, bytes_per_pixel);
}
