// SDL3's 2D renderer, textures and surfaces over SDL2's.  SDL2 cannot
// combine a render scale with a logical size (its logical size is a scale),
// so the layer keeps both itself and hands SDL2 coordinates in output
// pixels: every point drawn goes through the renderer's view, the logical
// rectangle inside the output scaled by the render scale.  Mouse events are
// converted with the same view, and debug text is drawn glyph pixel by glyph
// pixel at the view's scale.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "sys/debug_text.h"
#include "sys/sdl3_layer.h"

namespace sdl3_layer {

struct LayerRenderer {
    sdl2::Renderer* renderer = nullptr;
    sdl2::Window* window = nullptr;  // none for a software renderer
    int logical_w = 0, logical_h = 0;
    SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
    float scale_x = 1, scale_y = 1;
    std::vector<LayerTexture*> textures;
    bool clipped = false;
    sdl2::Rect clip{};
};

namespace {

const sdl2::Api& sdl() { return *sdl2::api(); }
LayerRenderer* from(SDL_Renderer* renderer) { return reinterpret_cast<LayerRenderer*>(renderer); }
LayerTexture* from(SDL_Texture* texture) { return reinterpret_cast<LayerTexture*>(texture); }

// Where render coordinates land in output pixels: out = offset + in x scale.
// `area` is the logical rectangle in output pixels (the whole output when
// no logical size is set).
struct View {
    float offset_x = 0, offset_y = 0;
    float scale_x = 1, scale_y = 1;
    sdl2::Rect area{};
    bool logical = false;
};

View view_of(const LayerRenderer& r) {
    int ow = 0, oh = 0;
    sdl().SDL_GetRendererOutputSize(r.renderer, &ow, &oh);
    View v;
    v.area = sdl2::Rect{0, 0, ow, oh};
    if (r.mode != SDL_LOGICAL_PRESENTATION_DISABLED && r.logical_w > 0 && r.logical_h > 0 && ow > 0 && oh > 0) {
        const int64_t lw = r.logical_w, lh = r.logical_h;
        int64_t w = ow, h = oh;
        switch (r.mode) {
        case SDL_LOGICAL_PRESENTATION_STRETCH: break;
        case SDL_LOGICAL_PRESENTATION_OVERSCAN:
            if (int64_t(ow) * lh > int64_t(oh) * lw) h = int64_t(ow) * lh / lw;
            else w = int64_t(oh) * lw / lh;
            break;
        case SDL_LOGICAL_PRESENTATION_INTEGER_SCALE: {
            int64_t factor = std::max<int64_t>(1, std::min(int64_t(ow) / lw, int64_t(oh) / lh));
            w = lw * factor;
            h = lh * factor;
            break;
        }
        default:  // letterbox
            if (int64_t(ow) * lh < int64_t(oh) * lw) h = int64_t(ow) * lh / lw;
            else w = int64_t(oh) * lw / lh;
            break;
        }
        v.area = sdl2::Rect{int((ow - w) / 2), int((oh - h) / 2), int(w), int(h)};
        v.offset_x = float(v.area.x);
        v.offset_y = float(v.area.y);
        v.scale_x = float(w) / float(lw);
        v.scale_y = float(h) / float(lh);
        v.logical = true;
    }
    v.scale_x *= r.scale_x;
    v.scale_y *= r.scale_y;
    return v;
}

sdl2::FRect to_output(const View& v, const SDL_FRect& rect) {
    return sdl2::FRect{v.offset_x + rect.x * v.scale_x, v.offset_y + rect.y * v.scale_y, rect.w * v.scale_x,
                       rect.h * v.scale_y};
}

sdl2::FRect whole_area(const View& v) {
    return sdl2::FRect{float(v.area.x), float(v.area.y), float(v.area.w), float(v.area.h)};
}

// Drawing stays inside the logical rectangle, as SDL3's viewport keeps it.
View prepare(LayerRenderer& r) {
    View v = view_of(r);
    bool want = v.logical;
    if (want != r.clipped || (want && std::memcmp(&v.area, &r.clip, sizeof r.clip) != 0)) {
        sdl().SDL_RenderSetClipRect(r.renderer, want ? &v.area : nullptr);
        r.clipped = want;
        r.clip = v.area;
    }
    return v;
}

SDL_Renderer* wrap_renderer(sdl2::Renderer* renderer, sdl2::Window* window) {
    if (renderer == nullptr) return nullptr;
    auto* r = new LayerRenderer();
    r->renderer = renderer;
    r->window = window;
    return reinterpret_cast<SDL_Renderer*>(r);
}

// SDL3 takes a comma-separated list of driver names to try in order.
SDL_Renderer* layer_CreateRenderer(SDL_Window* window, const char* name) {
    if (window == nullptr) return fail("no window"), nullptr;
    sdl2::Window* w = unwrap(window);
    if (name == nullptr || *name == 0) return wrap_renderer(sdl().SDL_CreateRenderer(w, -1, 0), w);
    std::string names = name;
    size_t start = 0;
    while (start <= names.size()) {
        size_t end = names.find(',', start);
        std::string wanted = names.substr(start, end == std::string::npos ? std::string::npos : end - start);
        for (int i = 0, n = sdl().SDL_GetNumRenderDrivers(); i < n; ++i) {
            sdl2::RendererInfo info{};
            if (sdl().SDL_GetRenderDriverInfo(i, &info) == 0 && info.name && wanted == info.name)
                if (sdl2::Renderer* r = sdl().SDL_CreateRenderer(w, i, 0)) return wrap_renderer(r, w);
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return fail("no renderer of that name"), nullptr;
}

SDL_Renderer* layer_CreateSoftwareRenderer(SDL_Surface* surface) {
    if (surface == nullptr) return fail("no surface"), nullptr;
    return wrap_renderer(sdl().SDL_CreateSoftwareRenderer(unwrap(surface)), nullptr);
}

void layer_DestroyRenderer(SDL_Renderer* renderer) {
    if (renderer == nullptr) return;
    LayerRenderer* r = from(renderer);
    // SDL destroys a renderer's textures with it.
    for (LayerTexture* t : r->textures) delete t;
    sdl().SDL_DestroyRenderer(r->renderer);
    delete r;
}

bool layer_SetRenderLogicalPresentation(SDL_Renderer* renderer, int w, int h, SDL_RendererLogicalPresentation mode) {
    if (renderer == nullptr) return fail("no renderer");
    if (mode < SDL_LOGICAL_PRESENTATION_DISABLED || mode > SDL_LOGICAL_PRESENTATION_INTEGER_SCALE)
        return fail("no such logical presentation");
    LayerRenderer* r = from(renderer);
    r->logical_w = std::max(w, 0);
    r->logical_h = std::max(h, 0);
    r->mode = mode;
    return true;
}

bool layer_SetRenderVSync(SDL_Renderer* renderer, int vsync) {
    if (renderer == nullptr) return fail("no renderer");
    if (vsync != 0 && vsync != 1) return fail("this SDL waits for every vertical blank or none");
    return sdl().SDL_RenderSetVSync(from(renderer)->renderer, vsync) == 0;
}

bool layer_SetRenderScale(SDL_Renderer* renderer, float scale_x, float scale_y) {
    if (renderer == nullptr) return fail("no renderer");
    if (!(scale_x > 0) || !(scale_y > 0) || std::isinf(scale_x) || std::isinf(scale_y))
        return fail("the render scale must be positive");
    from(renderer)->scale_x = scale_x;
    from(renderer)->scale_y = scale_y;
    return true;
}

bool layer_FlushRenderer(SDL_Renderer* renderer) {
    if (renderer == nullptr) return fail("no renderer");
    return sdl().SDL_RenderFlush(from(renderer)->renderer) == 0;
}

// SDL2's custom blend factors and operation, for SDL3's premultiplied modes.
constexpr int FACTOR_ZERO = 1, FACTOR_ONE = 2, FACTOR_ONE_MINUS_SRC_ALPHA = 6, OPERATION_ADD = 1;

bool layer_SetRenderDrawBlendMode(SDL_Renderer* renderer, SDL_BlendMode mode) {
    if (renderer == nullptr) return fail("no renderer");
    int sdl2_mode = 0;
    switch (mode) {
    case SDL_BLENDMODE_NONE:
    case SDL_BLENDMODE_BLEND:
    case SDL_BLENDMODE_ADD:
    case SDL_BLENDMODE_MOD:
    case SDL_BLENDMODE_MUL: sdl2_mode = int(mode); break;
    case SDL_BLENDMODE_BLEND_PREMULTIPLIED:
        sdl2_mode = sdl().SDL_ComposeCustomBlendMode(FACTOR_ONE, FACTOR_ONE_MINUS_SRC_ALPHA, OPERATION_ADD,
                                                     FACTOR_ONE, FACTOR_ONE_MINUS_SRC_ALPHA, OPERATION_ADD);
        break;
    case SDL_BLENDMODE_ADD_PREMULTIPLIED:
        sdl2_mode = sdl().SDL_ComposeCustomBlendMode(FACTOR_ONE, FACTOR_ONE, OPERATION_ADD, FACTOR_ZERO, FACTOR_ONE,
                                                     OPERATION_ADD);
        break;
    default: return fail("no such blend mode");
    }
    return sdl().SDL_SetRenderDrawBlendMode(from(renderer)->renderer, sdl2_mode) == 0;
}

bool layer_SetRenderDrawColor(SDL_Renderer* renderer, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    if (renderer == nullptr) return fail("no renderer");
    return sdl().SDL_SetRenderDrawColor(from(renderer)->renderer, r, g, b, a) == 0;
}

// Clearing fills the whole target, bars included, as in SDL3.
bool layer_RenderClear(SDL_Renderer* renderer) {
    if (renderer == nullptr) return fail("no renderer");
    return sdl().SDL_RenderClear(from(renderer)->renderer) == 0;
}

// A rectangle, filled or outlined; none is the whole logical area.
bool draw_rect(SDL_Renderer* renderer, const SDL_FRect* rect, int (*draw)(sdl2::Renderer*, const sdl2::FRect*)) {
    if (renderer == nullptr) return fail("no renderer");
    LayerRenderer& r = *from(renderer);
    View v = prepare(r);
    sdl2::FRect out = rect ? to_output(v, *rect) : whole_area(v);
    return draw(r.renderer, &out) == 0;
}

bool layer_RenderFillRect(SDL_Renderer* renderer, const SDL_FRect* rect) {
    return draw_rect(renderer, rect, sdl().SDL_RenderFillRectF);
}

// SDL3 outlines a rectangle with lines one render unit thick along its
// inside edges whenever its render coordinates aren't output pixels (a
// logical size or a scale), and with one-pixel lines otherwise.
bool layer_RenderRect(SDL_Renderer* renderer, const SDL_FRect* rect) {
    if (renderer == nullptr) return fail("no renderer");
    LayerRenderer& r = *from(renderer);
    View v = prepare(r);
    if (!v.logical && r.scale_x == 1 && r.scale_y == 1) return draw_rect(renderer, rect, sdl().SDL_RenderDrawRectF);
    SDL_FRect whole{};
    if (rect == nullptr) {
        whole = SDL_FRect{0, 0, float(v.area.w) / v.scale_x, float(v.area.h) / v.scale_y};
        rect = &whole;
    }
    const SDL_FRect& a = *rect;
    const SDL_FRect sides[] = {{a.x, a.y, a.w, 1},
                               {a.x, a.y + a.h - 1, a.w, 1},
                               {a.x, a.y + 1, 1, a.h - 2},
                               {a.x + a.w - 1, a.y + 1, 1, a.h - 2}};
    sdl2::FRect out[4];
    for (int i = 0; i < 4; ++i) out[i] = to_output(v, sides[i]);
    return sdl().SDL_RenderFillRectsF(r.renderer, out, 4) == 0;
}

bool layer_RenderLine(SDL_Renderer* renderer, float x1, float y1, float x2, float y2) {
    if (renderer == nullptr) return fail("no renderer");
    LayerRenderer& r = *from(renderer);
    View v = prepare(r);
    return sdl().SDL_RenderDrawLineF(r.renderer, v.offset_x + x1 * v.scale_x, v.offset_y + y1 * v.scale_y,
                                     v.offset_x + x2 * v.scale_x, v.offset_y + y2 * v.scale_y) == 0;
}

// Each character is one 8x8 cell, read from the UTF-8 text as SDL3 reads it.
bool layer_RenderDebugText(SDL_Renderer* renderer, float x, float y, const char* text) {
    if (renderer == nullptr || text == nullptr) return fail("no renderer or no text");
    LayerRenderer& r = *from(renderer);
    View v = prepare(r);
    std::vector<sdl2::FRect> runs;
    unsigned cell = 0;
    const std::string_view all(text);
    for (std::size_t at = 0; at < all.size();) {
        const DebugTextStep step = debug_text_step(all, at);
        at += step.length;
        for (unsigned row = 0; row < 8; ++row) {
            uint8_t bits = font_row(step.code_point, row);
            for (unsigned bit = 0; bit < 8;) {
                if (!(bits & (0x80u >> bit))) {
                    ++bit;
                    continue;
                }
                unsigned end = bit;
                while (end < 8 && (bits & (0x80u >> end))) ++end;
                SDL_FRect run{x + float(cell * 8 + bit), y + float(row), float(end - bit), 1.0f};
                runs.push_back(to_output(v, run));
                bit = end;
            }
        }
        ++cell;
    }
    if (runs.empty()) return true;
    return sdl().SDL_RenderFillRectsF(r.renderer, runs.data(), int(runs.size())) == 0;
}

bool layer_RenderTexture(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_FRect* source,
                         const SDL_FRect* destination) {
    if (renderer == nullptr || texture == nullptr) return fail("no renderer or no texture");
    LayerRenderer& r = *from(renderer);
    View v = prepare(r);
    sdl2::Rect src{};
    if (source)
        src = sdl2::Rect{int(std::lround(source->x)), int(std::lround(source->y)), int(std::lround(source->w)),
                         int(std::lround(source->h))};
    sdl2::FRect dst = destination ? to_output(v, *destination) : whole_area(v);
    return sdl().SDL_RenderCopyF(r.renderer, from(texture)->texture, source ? &src : nullptr, &dst) == 0;
}

bool layer_RenderPresent(SDL_Renderer* renderer) {
    if (renderer == nullptr) return fail("no renderer");
    sdl().SDL_RenderPresent(from(renderer)->renderer);
    return true;
}

// As SDL3 reads: the viewport (the logical rectangle when a logical size is
// set, else the whole output) when no rectangle is given; a rectangle is in
// output pixels and is cut to the viewport.
SDL_Surface* layer_RenderReadPixels(SDL_Renderer* renderer, const SDL_Rect* rect) {
    if (renderer == nullptr) return fail("no renderer"), nullptr;
    LayerRenderer& r = *from(renderer);
    const sdl2::Rect viewport = view_of(r).area;
    sdl2::Rect area = viewport;
    if (rect) {
        const int64_t x0 = std::max<int64_t>(rect->x, viewport.x), y0 = std::max<int64_t>(rect->y, viewport.y);
        const int64_t x1 = std::min<int64_t>(int64_t(rect->x) + rect->w, int64_t(viewport.x) + viewport.w);
        const int64_t y1 = std::min<int64_t>(int64_t(rect->y) + rect->h, int64_t(viewport.y) + viewport.h);
        if (rect->w < 1 || rect->h < 1 || x1 <= x0 || y1 <= y0)
            return fail("Can't read outside the current viewport"), nullptr;
        area = sdl2::Rect{int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
    }
    if (area.w < 1 || area.h < 1) return fail("nothing to read"), nullptr;
    sdl2::Surface* surface =
        sdl().SDL_CreateRGBSurfaceWithFormat(0, area.w, area.h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (surface == nullptr) return nullptr;
    if (sdl().SDL_RenderReadPixels(r.renderer, &area, SDL_PIXELFORMAT_ARGB8888, surface->pixels, surface->pitch) !=
        0) {
        sdl().SDL_FreeSurface(surface);
        return nullptr;
    }
    return wrap_surface(surface);
}

// Window coordinates to render coordinates: pixels, then the view.
struct WindowScale {
    float x = 1, y = 1;
};
WindowScale pixels_per_point(const LayerRenderer& r) {
    WindowScale s;
    if (r.window == nullptr) return s;
    int ww = 0, wh = 0, ow = 0, oh = 0;
    sdl().SDL_GetWindowSize(r.window, &ww, &wh);
    sdl().SDL_GetRendererOutputSize(r.renderer, &ow, &oh);
    if (ww > 0 && wh > 0 && ow > 0 && oh > 0) s = WindowScale{float(ow) / float(ww), float(oh) / float(wh)};
    return s;
}

bool layer_RenderCoordinatesToWindow(SDL_Renderer* renderer, float x, float y, float* window_x, float* window_y) {
    if (renderer == nullptr) return fail("no renderer");
    LayerRenderer& r = *from(renderer);
    View v = view_of(r);
    WindowScale s = pixels_per_point(r);
    if (window_x) *window_x = (v.offset_x + x * v.scale_x) / s.x;
    if (window_y) *window_y = (v.offset_y + y * v.scale_y) / s.y;
    return true;
}

bool layer_ConvertEventToRenderCoordinates(SDL_Renderer* renderer, SDL_Event* event) {
    if (renderer == nullptr || event == nullptr) return fail("no renderer or no event");
    LayerRenderer& r = *from(renderer);
    View v = view_of(r);
    WindowScale s = pixels_per_point(r);
    auto point = [&](float& x, float& y) {
        x = (x * s.x - v.offset_x) / v.scale_x;
        y = (y * s.y - v.offset_y) / v.scale_y;
    };
    switch (event->type) {
    case SDL_EVENT_MOUSE_MOTION:
        point(event->motion.x, event->motion.y);
        event->motion.xrel = event->motion.xrel * s.x / v.scale_x;
        event->motion.yrel = event->motion.yrel * s.y / v.scale_y;
        break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP: point(event->button.x, event->button.y); break;
    case SDL_EVENT_MOUSE_WHEEL: point(event->wheel.mouse_x, event->wheel.mouse_y); break;
    case SDL_EVENT_DROP_FILE:
    case SDL_EVENT_DROP_TEXT: point(event->drop.x, event->drop.y); break;
    default: break;
    }
    return true;
}

SDL_Texture* layer_CreateTexture(SDL_Renderer* renderer, SDL_PixelFormat format, SDL_TextureAccess access, int w,
                                 int h) {
    if (renderer == nullptr) return fail("no renderer"), nullptr;
    LayerRenderer& r = *from(renderer);
    sdl2::Texture* texture = sdl().SDL_CreateTexture(r.renderer, format, access, w, h);
    if (texture == nullptr) return nullptr;
    // SDL3 scales textures linearly unless told otherwise.
    constexpr int SCALE_LINEAR = 1;
    sdl().SDL_SetTextureScaleMode(texture, SCALE_LINEAR);
    auto* t = new LayerTexture();
    t->pub = SDL_Texture{format, w, h, 1};
    t->texture = texture;
    t->owner = &r;
    r.textures.push_back(t);
    return reinterpret_cast<SDL_Texture*>(t);
}

void layer_DestroyTexture(SDL_Texture* texture) {
    if (texture == nullptr) return;
    LayerTexture* t = from(texture);
    auto& list = t->owner->textures;
    list.erase(std::remove(list.begin(), list.end(), t), list.end());
    sdl().SDL_DestroyTexture(t->texture);
    delete t;
}

bool layer_UpdateTexture(SDL_Texture* texture, const SDL_Rect* rect, const void* pixels, int pitch) {
    if (texture == nullptr || pixels == nullptr) return fail("no texture or no pixels");
    sdl2::Rect area{};
    if (rect) area = sdl2::Rect{rect->x, rect->y, rect->w, rect->h};
    return sdl().SDL_UpdateTexture(from(texture)->texture, rect ? &area : nullptr, pixels, pitch) == 0;
}

// Bits per pixel of an SDL pixel format that isn't a FourCC code.
int bits_per_pixel(SDL_PixelFormat format) { return int((format >> 8) & 0xFF); }

SDL_Surface* layer_CreateSurface(int w, int h, SDL_PixelFormat format) {
    if (w < 0 || h < 0) return fail("no size"), nullptr;
    return wrap_surface(sdl().SDL_CreateRGBSurfaceWithFormat(0, w, h, bits_per_pixel(format), format));
}

SDL_Surface* layer_CreateSurfaceFrom(int w, int h, SDL_PixelFormat format, void* pixels, int pitch) {
    if (w < 0 || h < 0 || pitch < 0) return fail("no size"), nullptr;
    return wrap_surface(
        sdl().SDL_CreateRGBSurfaceWithFormatFrom(pixels, w, h, bits_per_pixel(format), pitch, format));
}

void layer_DestroySurface(SDL_Surface* surface) {
    if (surface == nullptr) return;
    sdl().SDL_FreeSurface(unwrap(surface));
    delete surface;
}

SDL_Surface* layer_ConvertSurface(SDL_Surface* surface, SDL_PixelFormat format) {
    if (surface == nullptr) return fail("no surface"), nullptr;
    return wrap_surface(sdl().SDL_ConvertSurfaceFormat(unwrap(surface), format, 0));
}

const SymbolRow rows[] = {
    SDL3_LAYER_ROW(SDL_CreateRenderer, layer_CreateRenderer),
    SDL3_LAYER_ROW(SDL_CreateSoftwareRenderer, layer_CreateSoftwareRenderer),
    SDL3_LAYER_ROW(SDL_DestroyRenderer, layer_DestroyRenderer),
    SDL3_LAYER_ROW(SDL_SetRenderLogicalPresentation, layer_SetRenderLogicalPresentation),
    SDL3_LAYER_ROW(SDL_SetRenderVSync, layer_SetRenderVSync),
    SDL3_LAYER_ROW(SDL_SetRenderScale, layer_SetRenderScale),
    SDL3_LAYER_ROW(SDL_FlushRenderer, layer_FlushRenderer),
    SDL3_LAYER_ROW(SDL_SetRenderDrawBlendMode, layer_SetRenderDrawBlendMode),
    SDL3_LAYER_ROW(SDL_SetRenderDrawColor, layer_SetRenderDrawColor),
    SDL3_LAYER_ROW(SDL_RenderClear, layer_RenderClear),
    SDL3_LAYER_ROW(SDL_RenderFillRect, layer_RenderFillRect),
    SDL3_LAYER_ROW(SDL_RenderRect, layer_RenderRect),
    SDL3_LAYER_ROW(SDL_RenderLine, layer_RenderLine),
    SDL3_LAYER_ROW(SDL_RenderDebugText, layer_RenderDebugText),
    SDL3_LAYER_ROW(SDL_RenderTexture, layer_RenderTexture),
    SDL3_LAYER_ROW(SDL_RenderPresent, layer_RenderPresent),
    SDL3_LAYER_ROW(SDL_RenderReadPixels, layer_RenderReadPixels),
    SDL3_LAYER_ROW(SDL_RenderCoordinatesToWindow, layer_RenderCoordinatesToWindow),
    SDL3_LAYER_ROW(SDL_ConvertEventToRenderCoordinates, layer_ConvertEventToRenderCoordinates),
    SDL3_LAYER_ROW(SDL_CreateTexture, layer_CreateTexture),
    SDL3_LAYER_ROW(SDL_DestroyTexture, layer_DestroyTexture),
    SDL3_LAYER_ROW(SDL_UpdateTexture, layer_UpdateTexture),
    SDL3_LAYER_ROW(SDL_CreateSurface, layer_CreateSurface),
    SDL3_LAYER_ROW(SDL_CreateSurfaceFrom, layer_CreateSurfaceFrom),
    SDL3_LAYER_ROW(SDL_DestroySurface, layer_DestroySurface),
    SDL3_LAYER_ROW(SDL_ConvertSurface, layer_ConvertSurface),
};

}  // namespace

sdl2::Surface* unwrap(SDL_Surface* surface) {
    return surface ? static_cast<sdl2::Surface*>(surface->reserved) : nullptr;
}

SDL_Surface* wrap_surface(sdl2::Surface* surface) {
    if (surface == nullptr) return nullptr;
    return new SDL_Surface{0,           surface->format->format, surface->w, surface->h, surface->pitch,
                           surface->pixels, 1,                    surface};
}

std::span<const SymbolRow> render_rows() { return rows; }

}  // namespace sdl3_layer
