// Glide's entry: the 50 names and their handlers, the stubs for the rest,
// the opening call that creates the Glide state and chooses who draws, the
// hardware queries, and what presentation and the script read of Glide.
#include "host/glide/glide.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "cpu/guest_context.h"
#include "host/glide/glide_calls.h"
#include "host/glide/renderer.h"
#include "host/mod/heap.h"
#include "host/mod/host.h"
#include "host/pool/pool.h"
#include "host/video/window.h"
#include "sys/environment.h"

namespace {

struct GlideName {
    std::string_view name;
    HleHandler handler;
};

// In the order of the game's table of names.
constexpr GlideName kNames[] = {
    {"_grSstQueryHardware@4", grSstQueryHardware},
    {"_grSstQueryBoards@4", grSstQueryBoards},
    {"_grSstWinOpen@28", grSstWinOpen},
    {"_grSstScreenWidth@0", grSstScreenWidth},
    {"_grSstScreenHeight@0", grSstScreenHeight},
    {"_grLfbLock@24", grLfbLock},
    {"_grLfbUnlock@8", grLfbUnlock},
    {"_grBufferClear@12", grBufferClear},
    {"_grBufferSwap@4", grBufferSwap},
    {"_guColorCombineFunction@4", guColorCombineFunction},
    {"_guFogGenerateLinear@12", guFogGenerateLinear},
    {"_guTexAllocateMemory@60", guTexAllocateMemory},
    {"_guTexDownloadMipMap@12", guTexDownloadMipMap},
    {"_guTexSource@4", guTexSource},
    {"_guTexMemReset@0", guTexMemReset},
    {"_guTexMemQueryAvail@4", guTexMemQueryAvail},
    {"_grTexMinAddress@4", grTexMinAddress},
    {"_grTexMaxAddress@4", grTexMaxAddress},
    {"_grTexTextureMemRequired@8", grTexTextureMemRequired},
    {"_grTexCalcMemRequired@16", grTexCalcMemRequired},
    {"_grTexDownloadMipMap@16", grTexDownloadMipMap},
    {"_grTexDownloadTable@12", grTexDownloadTable},
    {"_grTexSource@16", grTexSource},
    {"_grTexFilterMode@12", grTexFilterMode},
    {"_grTexClampMode@12", grTexClampMode},
    {"_grColorCombine@20", grColorCombine},
    {"_grAlphaCombine@20", grAlphaCombine},
    {"_grAlphaBlendFunction@16", grAlphaBlendFunction},
    {"_grAlphaTestFunction@4", grAlphaTestFunction},
    {"_grAlphaTestReferenceValue@4", grAlphaTestReferenceValue},
    {"_grChromakeyMode@4", grChromakeyMode},
    {"_grChromakeyValue@4", grChromakeyValue},
    {"_grConstantColorValue@4", grConstantColorValue},
    {"_grCullMode@4", grCullMode},
    {"_grDepthBufferMode@4", grDepthBufferMode},
    {"_grDepthBufferFunction@4", grDepthBufferFunction},
    {"_grDepthMask@4", grDepthMask},
    {"_grColorMask@8", grColorMask},
    {"_grFogMode@4", grFogMode},
    {"_grFogColorValue@4", grFogColorValue},
    {"_grFogTable@4", grFogTable},
    {"_grClipWindow@16", grClipWindow},
    {"_grDrawTriangle@12", grDrawTriangle},
    {"_grAADrawTriangle@24", grAADrawTriangle},
    {"_grDrawPolygonVertexList@8", grDrawPolygonVertexList},
    {"_grDrawPlanarPolygonVertexList@8", grDrawPolygonVertexList},
    {"_grAADrawPolygonVertexList@8", grDrawPolygonVertexList},
    {"_grDrawPolygon@12", grDrawPolygon},
    {"_grDrawPlanarPolygon@12", grDrawPolygon},
    {"_grAADrawPolygon@12", grDrawPolygon},
};
static_assert(std::size(kNames) == 50);

// The stubs: EAX = 0 and N bytes of arguments removed, for N = 0, 4, ... 64.
template <unsigned Args>
void glide_stub(GuestContext& c) {
    glide_return(c, 0, Args);
}
template <std::size_t... I>
constexpr std::array<HleHandler, sizeof...(I)> make_stubs(std::index_sequence<I...>) {
    return {glide_stub<I>...};
}
// The 4-byte member is "_grTexMinAddress@4" itself, which does the same.
constexpr auto kStubs = [] {
    auto stubs = make_stubs(std::make_index_sequence<17>());
    stubs[1] = grTexMinAddress;
    return stubs;
}();

// An unsigned decimal number as the stub rule and the environment read it:
// an optional "+", digits only, no overflow.
template <typename T>
std::optional<T> parse_unsigned(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

unsigned scale_from_environment() {
    const auto n = glide_environment_number("RECOMP_SCALE");
    if (!n) return 3;
    return static_cast<unsigned>(std::clamp<uint64_t>(*n, 1, 6));
}

uint64_t threads_from_environment() {
    if (const auto n = glide_environment_number("RECOMP_THREADS")) return std::min(*n, MAX_POOL_THREADS);
    return std::clamp<uint64_t>(std::thread::hardware_concurrency(), 1, MAX_POOL_THREADS);
}

}  // namespace

GlideState::GlideState() = default;
GlideState::~GlideState() = default;

GlideState* open_glide(GuestContext& c) { return c.host->glide.get(); }

uint32_t glide_arg(const GuestContext& c, unsigned i) { return load_u32(c, c.esp + 4 + 4 * i); }
float glide_arg_f32(const GuestContext& c, unsigned i) { return load_f32(c, c.esp + 4 + 4 * i); }
void glide_return(GuestContext& c, uint32_t result, unsigned args) { hle_return(c, result, args); }

bool glide_trace(const GuestContext& c, std::string_view word) {
    return c.import_trace_filter && *c.import_trace_filter == word;
}

double seconds_since(GlideClock::time_point start) {
    return std::chrono::duration<double>(GlideClock::now() - start).count();
}

std::optional<uint64_t> glide_environment_number(const char* name) {
    const std::optional<std::string> value = env_text(name);
    if (!value) return std::nullopt;
    return parse_unsigned<uint64_t>(*value);
}

HleHandler glide_export_handler(std::string_view name) {
    for (const GlideName& row : kNames)
        if (row.name == name) return row.handler;
    const std::size_t at = name.rfind('@');
    if (at == std::string_view::npos) return nullptr;
    const auto bytes = parse_unsigned<uint32_t>(name.substr(at + 1));
    if (!bytes || *bytes % 4 != 0 || *bytes > 64) return nullptr;
    return kStubs[*bytes / 4];
}

HleHandler glide_proc_address(std::string_view name) {
    for (const GlideName& row : kNames)
        if (same_ignoring_case(row.name, name)) return glide_export_handler(row.name);
    return glide_export_handler(name);
}

void grSstQueryHardware(GuestContext& c) {
    const uint32_t record = glide_arg(c, 0);
    constexpr uint32_t kValues[] = {1, 0, 4, 2, 1, 0, 1, 4};
    for (uint32_t i = 0; i < std::size(kValues); ++i) store_u32(c, record + 4 * i, kValues[i]);
    glide_return(c, 1, 1);
}

void grSstQueryBoards(GuestContext& c) {
    store_u32(c, glide_arg(c, 0), 1);
    glide_return(c, 1, 1);
}

void grSstScreenWidth(GuestContext& c) { glide_return(c, GLIDE_SCREEN_WIDTH, 0); }
void grSstScreenHeight(GuestContext& c) { glide_return(c, GLIDE_SCREEN_HEIGHT, 0); }

void grSstWinOpen(GuestContext& c) {
    Host& h = *c.host;
    auto g = std::make_unique<GlideState>();
    g->scale = scale_from_environment();
    g->render_width = GLIDE_SCREEN_WIDTH * g->scale;
    g->render_height = GLIDE_SCREEN_HEIGHT * g->scale;

    g->lfb_block = guest_alloc(c, LFB_BLOCK_SIZE);
    g->depth_read_block = guest_alloc(c, LFB_BLOCK_SIZE);
    std::memset(guest_ptr(c, g->depth_read_block), 0xFF, LFB_BLOCK_SIZE);

    GlRendererChoice gl = open_gl_renderer(c, g->scale);
    if (auto* renderer = std::get_if<std::unique_ptr<GlideRenderer>>(&gl)) g->renderer = std::move(*renderer);
    else if (auto* error = std::get_if<std::string>(&gl))
        fmt::print(stderr, "Glide is drawn by the processor: {}\n", *error);

    // A second opening keeps the workers of the first: the thread count is
    // read once per opening, and a pool of the same size serves as well.
    const uint64_t threads = threads_from_environment();
    const uint64_t workers = threads <= 1 ? 0 : threads - 1;
    if (h.glide && h.glide->pool && h.glide->pool->workers() == workers) g->pool = h.glide->pool;
    else g->pool = std::make_shared<WorkerPool>(threads);
    if (!g->renderer) g->renderer = make_processor_renderer(g->scale, g->pool);

    fmt::print("Glide at {}x{}, drawn by the {}\n", g->render_width, g->render_height, g->renderer->drawn_by());
    g->last_swap = GlideClock::now();
    // The SDL renderer shows the processor's front buffer through a texture
    // of the render size.
    if (h.window && !h.window->uses_opengl())
        recreate_streaming_texture(*h.window, static_cast<int>(g->render_width), static_cast<int>(g->render_height));
    // The old state goes with its textures, buffers and renderer; the guest
    // blocks stay allocated.
    h.glide.reset(g.release());
    glide_return(c, 1, 7);
}

std::optional<RgbPicture> glide_capture_rgb(GuestContext& c) {
    GlideState* g = open_glide(c);
    if (!g) return std::nullopt;
    return g->renderer->capture_rgb(g->front());
}

std::optional<GlideFrontBuffer> glide_front_buffer(GuestContext& c) {
    GlideState* g = open_glide(c);
    if (!g) return std::nullopt;
    return g->renderer->picture(g->front());
}

std::optional<GlideFrameStats> glide_frame_stats(GuestContext& c) {
    GlideState* g = open_glide(c);
    if (!g) return std::nullopt;
    return GlideFrameStats{g->swaps,          g->blended_last,        g->copied_last,
                           g->seconds_drawing, g->seconds_on_2d,       g->locks_2d,
                           g->seconds_scanning_2d, g->layer_mode_changes, g->longest_frame_seconds};
}

void reset_glide_report_totals(GuestContext& c) {
    GlideState* g = open_glide(c);
    if (!g) return;
    g->seconds_drawing = g->seconds_on_2d = g->locks_2d = 0;
    g->seconds_scanning_2d = g->layer_mode_changes = g->longest_frame_seconds = 0;
}
