// ddraw.dll: the DirectDraw, surface, clipper and palette objects of a
// 640x480 screen at 8 or 16 bits.  Surfaces are plain guest heap blocks the
// game draws into after Lock; Flip swaps the chain's memory, paces and
// presents.  Objects are never freed (Release answers 0).
#include <fmt/format.h>

#include "cpu/guest_context.h"
#include "host/ddraw/ddraw.h"
#include "host/mod/guest_calls.h"
#include "host/mod/guest_strings.h"
#include "host/mod/heap.h"
#include "host/mod/host.h"
#include "host/mod/imports.h"
#include "host/video/present.h"
#include "sys/fatal.h"
#include "sys/guest_memory.h"

namespace {

constexpr uint32_t E_FAIL = 0x80004005u;
constexpr uint32_t IID_IDIRECTDRAW_FIRST = 0x6C14DB80u;
constexpr uint32_t DDSD_BACKBUFFERCOUNT = 0x20, DDSCAPS_PRIMARYSURFACE = 0x200;
constexpr uint32_t DDBLT_COLORFILL = 0x400, DDBLT_KEYSRC = 0x8000, DDBLTFAST_SRCCOLORKEY = 1;

enum Vtable : unsigned { DIRECT_DRAW = 0, SURFACE = 1, CLIPPER = 2, PALETTE = 3, DIRECT_DRAW2 = 4 };

DdrawState& state(GuestContext& c) { return *c.host->ddraw; }



uint32_t new_object(GuestContext& c, Vtable kind) { return new_guest_object(c, state(c).vtables[kind]); }

// A zero-filled surface of the display's depth.  The size is counted in 64
// bits: one that wraps at 32 bits would give a small block that Lock and Blt
// run past.
uint32_t make_surface(GuestContext& c, uint32_t width, uint32_t height) {
    DdrawState& dd = state(c);
    const uint32_t bytes_per_pixel = dd.bits_per_pixel / 8;
    const uint64_t size = uint64_t(width) * height * bytes_per_pixel;
    if (size > GUEST_HEAP_END - GUEST_HEAP_START) fatal_error("the game's heap is full");
    const uint32_t object = new_object(c, SURFACE);
    const uint32_t memory = guest_alloc(c, uint32_t(size));
    guest_memset(c, memory, uint32_t(size), 0);
    dd.surfaces[object] = SurfaceInfo{width, height, memory, 0, bytes_per_pixel, 0};
    return object;
}

DdrawRect rect_at(GuestContext& c, uint32_t address, const SurfaceInfo& whole) {
    if (address == 0) return DdrawRect{0, 0, whole.width, whole.height};
    return DdrawRect{load_u32(c, address), load_u32(c, address + 4), load_u32(c, address + 8),
                     load_u32(c, address + 12)};
}

// --- IDirectDraw and IDirectDraw2 ---

void DirectDraw_QueryInterface(GuestContext& c) {
    const uint32_t self = stack_arg(c, 1), iid = stack_arg(c, 2);
    store_u32(c, stack_arg(c, 3), load_u32(c, iid) == IID_IDIRECTDRAW_FIRST ? self : new_object(c, DIRECT_DRAW2));
    hle_return(c, 0, 3);
}

void DirectDraw_CreateClipper(GuestContext& c) {
    store_u32(c, stack_arg(c, 3), new_object(c, CLIPPER));
    hle_return(c, 0, 4);
}

void DirectDraw_CreatePalette(GuestContext& c) {
    const uint32_t table = stack_arg(c, 3), out = stack_arg(c, 4);
    const uint32_t palette = new_object(c, PALETTE);
    DdrawState& dd = state(c);
    dd.palettes[palette] = DdrawPalette{};
    if (table != 0) set_palette_entries(dd, c, palette, 0, 256, table);
    store_u32(c, out, palette);
    hle_return(c, 0, 5);
}

void DirectDraw_CreateSurface(GuestContext& c) {
    const uint32_t desc = stack_arg(c, 2), out = stack_arg(c, 3);
    DdrawState& dd = state(c);
    uint32_t surface;
    if (load_u32(c, desc + 104) & DDSCAPS_PRIMARYSURFACE) {
        const uint32_t width = c.host->display_size[0], height = c.host->display_size[1];
        surface = make_surface(c, width, height);
        dd.primary = surface;
        // One back buffer, whatever count the game asks for.
        if (load_u32(c, desc + 4) & DDSD_BACKBUFFERCOUNT) {
            const uint32_t back = make_surface(c, width, height);
            dd.surfaces[surface].attached = back;
        }
    } else {
        surface = make_surface(c, load_u32(c, desc + 12), load_u32(c, desc + 8));
    }
    store_u32(c, out, surface);
    hle_return(c, 0, 4);
}

// 640x480 at 8 bits, then at 16, while the callback answers non-zero.
void DirectDraw_EnumDisplayModes(GuestContext& c) {
    const uint32_t entry_esp = c.esp;
    const uint32_t context = stack_arg(c, 4), callback = stack_arg(c, 5);
    const uint32_t block = guest_alloc(c, 108);
    for (uint32_t bytes_per_pixel : {1u, 2u}) {
        write_surface_desc(c, block, 640, 480, bytes_per_pixel, 0);
        if (call_guest(c, callback, {block, context}) == 0) break;
    }
    guest_free(c, block);
    hle_return_after_calls(c, entry_esp, 0, 5);
}

// Zeroes bytes 4 to dwSize - 1 (none below 4, never past the window) and
// reports blits and colour fills.
void fill_caps(GuestContext& c, uint32_t caps) {
    if (caps == 0) return;
    const uint32_t size = load_u32(c, caps);
    if (size > 4 && uint64_t(caps) + 4 < GUEST_WINDOW_SIZE)
        guest_memset(c, caps + 4, uint32_t(clamp_guest_range(caps + 4, size - 4)), 0);
    store_u32(c, caps + 4, 0x04000040u);
}

void DirectDraw_GetCaps(GuestContext& c) {
    fill_caps(c, stack_arg(c, 2));
    fill_caps(c, stack_arg(c, 3));
    hle_return(c, 0, 3);
}

uint32_t set_display_mode(GuestContext& c, uint32_t width, uint32_t height, uint32_t depth) {
    if (depth != 8 && depth != 16) return E_FAIL;
    c.host->display_size[0] = width;
    c.host->display_size[1] = height;
    state(c).bits_per_pixel = depth;
    return 0;
}

void DirectDraw_SetDisplayMode(GuestContext& c) {
    hle_return(c, set_display_mode(c, stack_arg(c, 2), stack_arg(c, 3), stack_arg(c, 4)), 4);
}

// IDirectDraw2's form also takes a refresh rate and flags, neither read.
void DirectDraw2_SetDisplayMode(GuestContext& c) {
    hle_return(c, set_display_mode(c, stack_arg(c, 2), stack_arg(c, 3), stack_arg(c, 4)), 6);
}

// --- IDirectDrawSurface ---

void Surface_Blt(GuestContext& c) {
    const uint32_t self = stack_arg(c, 1), dest_rect = stack_arg(c, 2), source = stack_arg(c, 3);
    const uint32_t source_rect = stack_arg(c, 4), flags = stack_arg(c, 5), effects = stack_arg(c, 6);
    DdrawState& dd = state(c);
    const SurfaceInfo& d = surface_info(dd, self);
    const DdrawRect to = rect_at(c, dest_rect, d);
    if (flags & DDBLT_COLORFILL) {
        fill_rect(c, d, to, load_u32(c, effects + 80));
    } else if (source != 0) {
        const SurfaceInfo& s = surface_info(dd, source);
        // No stretching: the destination rectangle gives only the position.
        blit_rect(c, d, to.left, to.top, s, rect_at(c, source_rect, s), (flags & DDBLT_KEYSRC) != 0, s.colour_key);
    }
    hle_return(c, 0, 6);
}

void Surface_BltFast(GuestContext& c) {
    const uint32_t self = stack_arg(c, 1), x = stack_arg(c, 2), y = stack_arg(c, 3), source = stack_arg(c, 4);
    const uint32_t source_rect = stack_arg(c, 5), flags = stack_arg(c, 6);
    DdrawState& dd = state(c);
    const SurfaceInfo& d = surface_info(dd, self);
    const SurfaceInfo& s = surface_info(dd, source);
    blit_rect(c, d, x, y, s, rect_at(c, source_rect, s), (flags & DDBLTFAST_SRCCOLORKEY) != 0, s.colour_key);
    hle_return(c, 0, 6);
}

// The back buffer and the front exchange their memory, so the next Lock of
// the back buffer gets the block just shown.  A new frame: the GDI frame
// goes, and the primary is paced and presented.
void Surface_Flip(GuestContext& c) {
    DdrawState& dd = state(c);
    SurfaceInfo& front = surface_info(dd, stack_arg(c, 1));
    if (front.attached != 0) std::swap(front.memory, surface_info(dd, front.attached).memory);
    ++dd.frame_count;
    dd.gdi_frame.reset();
    pace_frame(c);
    present_frame(c);
    hle_return(c, 0, 3);
}

void Surface_GetAttachedSurface(GuestContext& c) {
    const uint32_t attached = surface_info(state(c), stack_arg(c, 1)).attached;
    store_u32(c, stack_arg(c, 3), attached);
    hle_return(c, attached != 0 ? 0 : E_FAIL, 3);
}

void Surface_GetPixelFormat(GuestContext& c) {
    write_pixel_format(c, stack_arg(c, 2), surface_info(state(c), stack_arg(c, 1)).bytes_per_pixel);
    hle_return(c, 0, 2);
}

void write_desc_of(GuestContext& c, uint32_t surface, uint32_t address) {
    const SurfaceInfo& s = surface_info(state(c), surface);
    write_surface_desc(c, address, s.width, s.height, s.bytes_per_pixel, s.memory);
}

void Surface_GetSurfaceDesc(GuestContext& c) {
    write_desc_of(c, stack_arg(c, 1), stack_arg(c, 2));
    hle_return(c, 0, 2);
}

// The rectangle and flags aren't read: lpSurface is always the top-left
// pixel.
void Surface_Lock(GuestContext& c) {
    write_desc_of(c, stack_arg(c, 1), stack_arg(c, 3));
    hle_return(c, 0, 5);
}

void Surface_SetColorKey(GuestContext& c) {
    const uint32_t key = stack_arg(c, 3);
    if (key != 0) surface_info(state(c), stack_arg(c, 1)).colour_key = uint16_t(load_u32(c, key));
    hle_return(c, 0, 3);
}

// The palette becomes the current one for every surface.
void Surface_SetPalette(GuestContext& c) {
    if (const uint32_t palette = stack_arg(c, 2); palette != 0) state(c).current_palette = palette;
    hle_return(c, 0, 2);
}

// --- IDirectDrawPalette ---

void Palette_GetEntries(GuestContext& c) {
    const uint32_t self = stack_arg(c, 1), start = stack_arg(c, 3), count = stack_arg(c, 4);
    const uint32_t entries = stack_arg(c, 5);
    const DdrawState& dd = state(c);
    if (auto found = dd.palettes.find(self); found != dd.palettes.end()) {
        for (uint64_t i = 0; i < count && start + i < 256; ++i) {
            const uint64_t at = uint64_t(entries) + 4 * i;
            if (at + 4 > GUEST_WINDOW_SIZE) break;
            const auto& rgb = found->second.entries[start + i];
            store_u32(c, uint32_t(at), rgb[0] | rgb[1] << 8 | rgb[2] << 16);
        }
    }
    hle_return(c, 0, 5);
}

void Palette_SetEntries(GuestContext& c) {
    set_palette_entries(state(c), c, stack_arg(c, 1), stack_arg(c, 3), stack_arg(c, 4), stack_arg(c, 5));
    hle_return(c, 0, 5);
}

// --- the vtables and the two exported functions ---

constexpr ComMethodRow DIRECT_DRAW_ROWS[] = {
    {0x00, 3, DirectDraw_QueryInterface}, {0x04, 1, fixed_answer<1, 1>},
    {0x08, 1, fixed_answer<0, 1>},              {0x10, 4, DirectDraw_CreateClipper},
    {0x14, 5, DirectDraw_CreatePalette},  {0x18, 4, DirectDraw_CreateSurface},
    {0x20, 5, DirectDraw_EnumDisplayModes}, {0x28, 1, fixed_answer<0, 1>},
    {0x2C, 3, DirectDraw_GetCaps},        {0x4C, 1, fixed_answer<0, 1>},
    {0x50, 3, fixed_answer<0, 3>},              {0x54, 4, DirectDraw_SetDisplayMode},
    {0x58, 3, fixed_answer<0, 3>},
};

constexpr ComMethodRow DIRECT_DRAW2_ROWS[] = {
    {0x00, 3, DirectDraw_QueryInterface}, {0x04, 1, fixed_answer<1, 1>},
    {0x08, 1, fixed_answer<0, 1>},              {0x10, 4, DirectDraw_CreateClipper},
    {0x14, 5, DirectDraw_CreatePalette},  {0x18, 4, DirectDraw_CreateSurface},
    {0x20, 5, DirectDraw_EnumDisplayModes}, {0x28, 1, fixed_answer<0, 1>},
    {0x2C, 3, DirectDraw_GetCaps},        {0x4C, 1, fixed_answer<0, 1>},
    {0x50, 3, fixed_answer<0, 3>},              {0x54, 6, DirectDraw2_SetDisplayMode},
    {0x58, 3, fixed_answer<0, 3>},
};

constexpr ComMethodRow SURFACE_ROWS[] = {
    {0x00, 3, query_self},          {0x04, 1, fixed_answer<1, 1>},
    {0x08, 1, fixed_answer<0, 1>},        {0x14, 6, Surface_Blt},
    {0x1C, 6, Surface_BltFast},     {0x2C, 3, Surface_Flip},
    {0x30, 3, Surface_GetAttachedSurface}, {0x34, 2, fixed_answer<0, 2>},
    {0x48, 2, fixed_answer<0, 2>},        {0x54, 2, Surface_GetPixelFormat},
    {0x58, 2, Surface_GetSurfaceDesc}, {0x60, 1, fixed_answer<0, 1>},
    {0x64, 5, Surface_Lock},        {0x6C, 1, fixed_answer<0, 1>},
    {0x70, 2, fixed_answer<0, 2>},        {0x74, 3, Surface_SetColorKey},
    {0x7C, 2, Surface_SetPalette},  {0x80, 2, fixed_answer<0, 2>},
};

constexpr ComMethodRow CLIPPER_ROWS[] = {
    {0x00, 3, query_self}, {0x04, 1, fixed_answer<1, 1>}, {0x08, 1, fixed_answer<0, 1>}, {0x20, 3, fixed_answer<0, 3>},
};

constexpr ComMethodRow PALETTE_ROWS[] = {
    {0x00, 3, query_self},         {0x04, 1, fixed_answer<1, 1>},         {0x08, 1, fixed_answer<0, 1>},
    {0x10, 5, Palette_GetEntries}, {0x18, 5, Palette_SetEntries},
};

void build_vtables(GuestContext& c) {
    DdrawState& dd = state(c);
    if (dd.vtables[DIRECT_DRAW] != 0) return;
    dd.vtables[DIRECT_DRAW] = make_com_vtable(c, "IDirectDraw", 23, DIRECT_DRAW_ROWS);
    dd.vtables[SURFACE] = make_com_vtable(c, "IDirectDrawSurface", 36, SURFACE_ROWS);
    dd.vtables[CLIPPER] = make_com_vtable(c, "IDirectDrawClipper", 9, CLIPPER_ROWS);
    dd.vtables[PALETTE] = make_com_vtable(c, "IDirectDrawPalette", 7, PALETTE_ROWS);
    dd.vtables[DIRECT_DRAW2] = make_com_vtable(c, "IDirectDraw2", 24, DIRECT_DRAW2_ROWS);
}

// DirectDrawCreate(guid, out object, outer)
void DirectDrawCreate(GuestContext& c) {
    build_vtables(c);
    store_u32(c, stack_arg(c, 2), new_object(c, DIRECT_DRAW));
    hle_return(c, 0, 3);
}

// DirectDrawCreateClipper(flags, out object, outer)
void DirectDrawCreateClipper(GuestContext& c) {
    build_vtables(c);
    store_u32(c, stack_arg(c, 2), new_object(c, CLIPPER));
    hle_return(c, 0, 3);
}

}  // namespace

HleHandler resolve_ddraw(std::string_view function) {
    if (function == "DirectDrawCreate") return DirectDrawCreate;
    if (function == "DirectDrawCreateClipper") return DirectDrawCreateClipper;
    return nullptr;
}
