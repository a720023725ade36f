// Inside Glide: the handlers of the 50 Glide names, each known by the name
// it serves (without the leading underscore and the "@N" decoration), and
// the steps the calls share.  Handlers follow the stdcall form: arguments at
// ESP + 4 on, result in EAX, return address and arguments popped.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "host/glide/glide_state.h"

struct GuestContext;

// Argument i (from 0) of a Glide call.
uint32_t glide_arg(const GuestContext& c, unsigned i);
float glide_arg_f32(const GuestContext& c, unsigned i);
// Ends a Glide call of `args` arguments with `result` in EAX.
void glide_return(GuestContext& c, uint32_t result, unsigned args);
// Whether RECOMP_TRACE is exactly this word ("tally", "lfb").
bool glide_trace(const GuestContext& c, std::string_view word);
// "true" or "false", as the traces print flags.
inline const char* glide_bool(bool v) { return v ? "true" : "false"; }
double seconds_since(GlideClock::time_point start);

// State and entry.
void grSstQueryHardware(GuestContext& c);
void grSstQueryBoards(GuestContext& c);
void grSstWinOpen(GuestContext& c);
void grSstScreenWidth(GuestContext& c);
void grSstScreenHeight(GuestContext& c);
// RECOMP_SCALE and RECOMP_THREADS as numbers: an unsigned decimal with an
// optional "+"; none when unset or not such a number.
std::optional<uint64_t> glide_environment_number(const char* name);

// Render-state calls.
void guColorCombineFunction(GuestContext& c);
void guFogGenerateLinear(GuestContext& c);
void grColorCombine(GuestContext& c);
void grAlphaCombine(GuestContext& c);
void grAlphaBlendFunction(GuestContext& c);
void grAlphaTestFunction(GuestContext& c);
void grAlphaTestReferenceValue(GuestContext& c);
void grChromakeyMode(GuestContext& c);
void grChromakeyValue(GuestContext& c);
void grConstantColorValue(GuestContext& c);
void grCullMode(GuestContext& c);
void grDepthBufferMode(GuestContext& c);
void grDepthBufferFunction(GuestContext& c);
void grDepthMask(GuestContext& c);
void grColorMask(GuestContext& c);
void grFogMode(GuestContext& c);
void grFogColorValue(GuestContext& c);
void grFogTable(GuestContext& c);
void grClipWindow(GuestContext& c);

// Triangles, batches, clears and the buffer swap.
void grDrawTriangle(GuestContext& c);
void grAADrawTriangle(GuestContext& c);
void grDrawPolygonVertexList(GuestContext& c);
void grDrawPolygon(GuestContext& c);
void grBufferClear(GuestContext& c);
void grBufferSwap(GuestContext& c);
// A guest vertex record (60 bytes) with its position snapped to 1/16 pixel.
GlideVertex read_gr_vertex(const GuestContext& c, uint32_t address);
// The tally, the half-pixel push of opaque depth-tested triangles, and the
// queue.
void draw_glide_triangle(GuestContext& c, GlideState& g, const GlideVertex (&v)[3]);
void queue_triangle(GlideState& g, const GlideVertex (&v)[3]);
// Draws and empties the batch (nothing when it is empty).
void flush_glide_batch(GlideState& g);
// Polygons longer than this are cut to it: a fan of this many vertices is
// far beyond any picture, and the count comes from the game unchecked.
inline constexpr uint32_t MAX_POLYGON_VERTICES = 65536;

// Textures.
void guTexAllocateMemory(GuestContext& c);
void guTexDownloadMipMap(GuestContext& c);
void guTexSource(GuestContext& c);
void guTexMemReset(GuestContext& c);
void guTexMemQueryAvail(GuestContext& c);
void grTexMinAddress(GuestContext& c);
void grTexMaxAddress(GuestContext& c);
void grTexTextureMemRequired(GuestContext& c);
void grTexCalcMemRequired(GuestContext& c);
void grTexDownloadMipMap(GuestContext& c);
void grTexDownloadTable(GuestContext& c);
void grTexSource(GuestContext& c);
void grTexFilterMode(GuestContext& c);
void grTexClampMode(GuestContext& c);
// Bytes a mipmap needs in texture memory.
uint32_t texture_bytes_needed(uint32_t smallest_lod, uint32_t largest_lod, uint32_t aspect, uint32_t format);
// The size of a level: LOD 0 is 256 texels on the long side, aspect 0 is 8x1
// .. 3 square .. 6 is 1x8.  LODs above 8 count as 8 and aspects above 6 as 6.
struct LevelSize {
    uint32_t width, height;
};
LevelSize texture_level_size(uint32_t lod, uint32_t aspect);
// One texel as 0xAARRGGBB.
uint32_t decode_texel(uint32_t format, uint32_t texel, const std::array<uint32_t, 256>& palette);
// Decodes a mipmap from guest memory into the texture store under `key`.
void convert_mipmaps(GuestContext& c, GlideState& g, uint32_t key, uint32_t smallest_lod, uint32_t largest_lod,
                     uint32_t aspect, uint32_t format, uint32_t data);

// Linear frame buffer.
void grLfbLock(GuestContext& c);
void grLfbUnlock(GuestContext& c);
void compose_lfb_writes(GuestContext& c, GlideState& g, uint32_t buffer, bool at_swap);
void scan_lfb_changes(GuestContext& c, GlideState& g);
// The layer check of the two state calls that change a layer mode.
void change_layer_mode(GuestContext& c, GlideState& g, const LayerMode& mode);
// The LFB block as 640x480 RGB565 pixels.
std::vector<uint16_t> flatten_lfb_rows(const GuestContext& c, uint32_t block);
