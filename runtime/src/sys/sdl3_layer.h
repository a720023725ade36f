// Inside the SDL3 layer over SDL2: the SDL2 ABI the layer calls (declared
// from SDL2's documentation), the table of SDL2 functions loaded with dlopen,
// and what the layer's parts share.  Nothing outside sys/sdl3_layer*.cpp
// includes this.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "sys/sdl3_abi.h"

namespace sdl2 {

struct Window;
struct Renderer;
struct Texture;
struct GameController;
struct Joystick;
using GLContext = void*;

struct Rect {
    int x, y, w, h;
};
struct FRect {
    float x, y, w, h;
};
struct PixelFormat {
    uint32_t format;
};
struct Surface {
    uint32_t flags;
    PixelFormat* format;
    int w, h;
    int pitch;
    void* pixels;
    // SDL2's private fields follow.
};
struct DisplayMode {
    uint32_t format;
    int w, h;
    int refresh_rate;
    void* driverdata;
};
struct AudioSpec {
    int freq;
    uint16_t format;
    uint8_t channels;
    uint8_t silence;
    uint16_t samples;
    uint16_t padding;
    uint32_t size;
    void (*callback)(void* userdata, uint8_t* stream, int length);
    void* userdata;
};
struct RendererInfo {
    const char* name;
    uint32_t flags;
    uint32_t texture_format_count;
    uint32_t texture_formats[16];
    int max_texture_width;
    int max_texture_height;
};

// SDL2's events: 56 bytes, a millisecond timestamp, integer mouse positions.
struct CommonEvent {
    uint32_t type, timestamp;
};
struct WindowEvent {
    uint32_t type, timestamp, windowID;
    uint8_t event, padding1, padding2, padding3;
    int32_t data1, data2;
};
struct Keysym {
    int32_t scancode;
    int32_t sym;
    uint16_t mod;
    uint32_t unused;
};
struct KeyboardEvent {
    uint32_t type, timestamp, windowID;
    uint8_t state, repeat, padding2, padding3;
    Keysym keysym;
};
struct MouseMotionEvent {
    uint32_t type, timestamp, windowID, which, state;
    int32_t x, y, xrel, yrel;
};
struct MouseButtonEvent {
    uint32_t type, timestamp, windowID, which;
    uint8_t button, state, clicks, padding1;
    int32_t x, y;
};
struct MouseWheelEvent {
    uint32_t type, timestamp, windowID, which;
    int32_t x, y;
    uint32_t direction;
    float precise_x, precise_y;
    int32_t mouse_x, mouse_y;
};
struct ControllerAxisEvent {
    uint32_t type, timestamp;
    int32_t which;
    uint8_t axis, padding1, padding2, padding3;
    int16_t value;
    uint16_t padding4;
};
struct ControllerButtonEvent {
    uint32_t type, timestamp;
    int32_t which;
    uint8_t button, state, padding1, padding2;
};
struct ControllerDeviceEvent {
    uint32_t type, timestamp;
    int32_t which;
};
struct DropEvent {
    uint32_t type, timestamp;
    char* file;
    uint32_t windowID;
};
// SDL2's virtual joystick description (version 1, SDL 2.24 and later).
struct VirtualJoystickDesc {
    uint16_t version, type, naxes, nbuttons, nhats, vendor_id, product_id, padding;
    uint32_t button_mask, axis_mask;
    const char* name;
    void* userdata;
    void (*Update)(void* userdata);
    void (*SetPlayerIndex)(void* userdata, int player_index);
    int (*Rumble)(void* userdata, uint16_t low, uint16_t high);
    int (*RumbleTriggers)(void* userdata, uint16_t left, uint16_t right);
    int (*SetLED)(void* userdata, uint8_t red, uint8_t green, uint8_t blue);
    int (*SendEffect)(void* userdata, const void* data, int size);
};
static_assert(sizeof(VirtualJoystickDesc) == 88);
inline constexpr uint16_t VIRTUAL_JOYSTICK_DESC_VERSION = 1;
inline constexpr uint16_t JOYSTICK_TYPE_GAMECONTROLLER = 1;

union Event {
    uint32_t type;
    CommonEvent common;
    WindowEvent window;
    KeyboardEvent key;
    MouseMotionEvent motion;
    MouseButtonEvent button;
    MouseWheelEvent wheel;
    ControllerAxisEvent caxis;
    ControllerButtonEvent cbutton;
    ControllerDeviceEvent cdevice;
    DropEvent drop;
    uint8_t padding[56];
};
static_assert(sizeof(Event) == 56);
static_assert(sizeof(AudioSpec) == 32);

// SDL2 event types that differ from SDL3's or that the layer looks at.
inline constexpr uint32_t QUIT = 0x100;
inline constexpr uint32_t WINDOWEVENT = 0x200;
inline constexpr uint32_t KEYDOWN = 0x300;
inline constexpr uint32_t KEYUP = 0x301;
inline constexpr uint32_t MOUSEMOTION = 0x400;
inline constexpr uint32_t MOUSEBUTTONDOWN = 0x401;
inline constexpr uint32_t MOUSEBUTTONUP = 0x402;
inline constexpr uint32_t MOUSEWHEEL = 0x403;
inline constexpr uint32_t CONTROLLERAXISMOTION = 0x650;
inline constexpr uint32_t CONTROLLERBUTTONDOWN = 0x651;
inline constexpr uint32_t CONTROLLERBUTTONUP = 0x652;
inline constexpr uint32_t CONTROLLERDEVICEADDED = 0x653;
inline constexpr uint32_t CONTROLLERDEVICEREMOVED = 0x654;
inline constexpr uint32_t CONTROLLERDEVICEREMAPPED = 0x655;
inline constexpr uint32_t DROPFILE = 0x1000;
inline constexpr uint32_t DROPTEXT = 0x1001;
inline constexpr uint32_t DROPBEGIN = 0x1002;
inline constexpr uint32_t DROPCOMPLETE = 0x1003;
inline constexpr uint32_t RENDER_TARGETS_RESET = 0x2000;
inline constexpr uint32_t RENDER_DEVICE_RESET = 0x2001;
inline constexpr uint32_t USEREVENT = 0x8000;

inline constexpr uint32_t WINDOW_FULLSCREEN_DESKTOP = 0x1001;
inline constexpr uint32_t WINDOW_ALLOW_HIGHDPI = 0x2000;
inline constexpr uint32_t WINDOW_ALWAYS_ON_TOP = 0x8000;
inline constexpr int WINDOWPOS_UNDEFINED = 0x1FFF0000;
inline constexpr uint32_t RENDERER_SOFTWARE = 0x1;
inline constexpr uint32_t RENDERER_ACCELERATED = 0x2;
inline constexpr int GL_CONTEXT_EGL = 19;
inline constexpr int AUDIO_PLAYING = 1;

// The SDL2 functions the layer calls: (result, name, parameters).
#define RECOMP_SDL2_FUNCTIONS(X)                                                                              \
    X(int, SDL_Init, (uint32_t flags))                                                                        \
    X(int, SDL_InitSubSystem, (uint32_t flags))                                                               \
    X(void, SDL_QuitSubSystem, (uint32_t flags))                                                              \
    X(const char*, SDL_GetCurrentVideoDriver, ())                                                             \
    X(const char*, SDL_GetHint, (const char* name))                                                           \
    X(uint32_t, SDL_WasInit, (uint32_t flags))                                                                \
    X(void, SDL_Quit, ())                                                                                     \
    X(const char*, SDL_GetError, ())                                                                          \
    X(int, SDL_SetError, (const char* format, ...))                                                           \
    X(void, SDL_TLSCleanup, ())                                                                               \
    X(void, SDL_free, (void* memory))                                                                         \
    X(void, SDL_Delay, (uint32_t ms))                                                                         \
    X(char*, SDL_GetPrefPath, (const char* org, const char* app))                                             \
    X(int, SDL_ShowSimpleMessageBox, (uint32_t flags, const char* title, const char* message, Window* window)) \
    X(Window*, SDL_CreateWindow, (const char* title, int x, int y, int w, int h, uint32_t flags))             \
    X(void, SDL_DestroyWindow, (Window * window))                                                             \
    X(uint32_t, SDL_GetWindowID, (Window * window))                                                           \
    X(Window*, SDL_GetWindowFromID, (uint32_t id))                                                            \
    X(uint32_t, SDL_GetWindowFlags, (Window * window))                                                        \
    X(void, SDL_GetWindowSize, (Window * window, int* w, int* h))                                             \
    X(void, SDL_SetWindowSize, (Window * window, int w, int h))                                               \
    X(void, SDL_GetWindowSizeInPixels, (Window * window, int* w, int* h))                                     \
    X(int, SDL_SetWindowFullscreen, (Window * window, uint32_t flags))                                        \
    X(void, SDL_SetWindowIcon, (Window * window, Surface * icon))                                             \
    X(void, SDL_ShowWindow, (Window * window))                                                                \
    X(int, SDL_GetWindowDisplayIndex, (Window * window))                                                      \
    X(int, SDL_GetNumVideoDisplays, ())                                                                       \
    X(int, SDL_GetCurrentDisplayMode, (int display, DisplayMode* mode))                                       \
    X(int, SDL_GetDisplayUsableBounds, (int display, Rect* rect))                                             \
    X(int, SDL_SetRelativeMouseMode, (int enabled))                                                           \
    X(int, SDL_GetRelativeMouseMode, ())                                                                      \
    X(void, SDL_WarpMouseInWindow, (Window * window, int x, int y))                                           \
    X(int, SDL_ShowCursor, (int toggle))                                                                      \
    X(int, SDL_GL_SetAttribute, (int attr, int value))                                                        \
    X(GLContext, SDL_GL_CreateContext, (Window * window))                                                     \
    X(void, SDL_GL_DeleteContext, (GLContext context))                                                        \
    X(void*, SDL_GL_GetProcAddress, (const char* name))                                                       \
    X(int, SDL_GL_SetSwapInterval, (int interval))                                                            \
    X(void, SDL_GL_SwapWindow, (Window * window))                                                             \
    X(int, SDL_GetNumRenderDrivers, ())                                                                       \
    X(int, SDL_GetRenderDriverInfo, (int index, RendererInfo* info))                                          \
    X(Renderer*, SDL_CreateRenderer, (Window * window, int index, uint32_t flags))                            \
    X(Renderer*, SDL_CreateSoftwareRenderer, (Surface * surface))                                             \
    X(void, SDL_DestroyRenderer, (Renderer * renderer))                                                       \
    X(int, SDL_GetRendererOutputSize, (Renderer * renderer, int* w, int* h))                                  \
    X(int, SDL_RenderSetVSync, (Renderer * renderer, int vsync))                                              \
    X(int, SDL_RenderFlush, (Renderer * renderer))                                                            \
    X(int, SDL_RenderSetClipRect, (Renderer * renderer, const Rect* rect))                                    \
    X(int, SDL_SetRenderDrawBlendMode, (Renderer * renderer, int mode))                                       \
    X(int, SDL_SetRenderDrawColor, (Renderer * renderer, uint8_t r, uint8_t g, uint8_t b, uint8_t a))         \
    X(int, SDL_RenderClear, (Renderer * renderer))                                                            \
    X(int, SDL_RenderFillRectF, (Renderer * renderer, const FRect* rect))                                     \
    X(int, SDL_RenderFillRectsF, (Renderer * renderer, const FRect* rects, int count))                        \
    X(int, SDL_RenderDrawRectF, (Renderer * renderer, const FRect* rect))                                     \
    X(int, SDL_RenderDrawLineF, (Renderer * renderer, float x1, float y1, float x2, float y2))                \
    X(int, SDL_RenderCopyF, (Renderer * renderer, Texture * texture, const Rect* source, const FRect* target)) \
    X(void, SDL_RenderPresent, (Renderer * renderer))                                                         \
    X(int, SDL_RenderReadPixels, (Renderer * renderer, const Rect* rect, uint32_t format, void* pixels, int pitch)) \
    X(int, SDL_ComposeCustomBlendMode, (int src_color, int dst_color, int color_op, int src_alpha, int dst_alpha, \
                                        int alpha_op))                                                        \
    X(Texture*, SDL_CreateTexture, (Renderer * renderer, uint32_t format, int access, int w, int h))         \
    X(void, SDL_DestroyTexture, (Texture * texture))                                                          \
    X(int, SDL_UpdateTexture, (Texture * texture, const Rect* rect, const void* pixels, int pitch))           \
    X(int, SDL_SetTextureScaleMode, (Texture * texture, int mode))                                            \
    X(int, SDL_SetTextureBlendMode, (Texture * texture, int mode))                                            \
    X(Surface*, SDL_CreateRGBSurfaceWithFormat, (uint32_t flags, int w, int h, int depth, uint32_t format))   \
    X(Surface*, SDL_CreateRGBSurfaceWithFormatFrom, (void* pixels, int w, int h, int depth, int pitch,       \
                                                     uint32_t format))                                        \
    X(void, SDL_FreeSurface, (Surface * surface))                                                             \
    X(Surface*, SDL_ConvertSurfaceFormat, (Surface * surface, uint32_t format, uint32_t flags))               \
    X(int, SDL_PollEvent, (Event * event))                                                                    \
    X(int, SDL_NumJoysticks, ())                                                                              \
    X(int32_t, SDL_JoystickGetDeviceInstanceID, (int index))                                                  \
    X(GameController*, SDL_GameControllerOpen, (int index))                                                   \
    X(void, SDL_GameControllerClose, (GameController * controller))                                           \
    X(int, SDL_JoystickAttachVirtualEx, (const VirtualJoystickDesc* desc))                                    \
    X(int, SDL_JoystickDetachVirtual, (int device_index))                                                     \
    X(Joystick*, SDL_JoystickOpen, (int device_index))                                                        \
    X(void, SDL_JoystickClose, (Joystick * joystick))                                                         \
    X(int, SDL_JoystickSetVirtualAxis, (Joystick * joystick, int axis, int16_t value))                        \
    X(int, SDL_JoystickSetVirtualButton, (Joystick * joystick, int button, uint8_t value))                    \
    X(uint32_t, SDL_OpenAudioDevice, (const char* device, int capture, const AudioSpec* desired,             \
                                      AudioSpec* obtained, int allowed_changes))                              \
    X(void, SDL_CloseAudioDevice, (uint32_t device))                                                          \
    X(void, SDL_PauseAudioDevice, (uint32_t device, int pause_on))                                            \
    X(int, SDL_GetAudioDeviceStatus, (uint32_t device))

struct Api {
#define RECOMP_SDL2_MEMBER(result, name, parameters) result(*name) parameters = nullptr;
    RECOMP_SDL2_FUNCTIONS(RECOMP_SDL2_MEMBER)
#undef RECOMP_SDL2_MEMBER
};

// SDL2's functions, or null when SDL2 can't be loaded or lacks one of them.
const Api* api();

}  // namespace sdl2

namespace sdl3_layer {

// SDL2's answer for the layer's own failures ("SDL_GetError" then tells it).
bool fail(const std::string& message);
// Nanoseconds for an SDL2 millisecond timestamp.
inline uint64_t timestamp_ns(uint32_t ms) { return uint64_t(ms) * 1000000u; }

// The objects SDL3 hands out.  The layer's window, renderer and texture
// stand in for SDL2's; SDL3's surface and texture are public structs, so
// ours start with SDL3's fields.
struct LayerWindow {
    sdl2::Window* window = nullptr;
    uint32_t id = 0;
    bool fullscreen_reported = false;  // the state the last fullscreen event gave
};
struct LayerRenderer;
struct LayerTexture {
    SDL_Texture pub{};
    sdl2::Texture* texture = nullptr;
    LayerRenderer* owner = nullptr;
};

sdl2::Window* unwrap(SDL_Window* window);
LayerWindow* layer_window(SDL_Window* window);
sdl2::Surface* unwrap(SDL_Surface* surface);
// A new SDL3 surface that owns the SDL2 surface.
SDL_Surface* wrap_surface(sdl2::Surface* surface);

// SDL3's enter or leave fullscreen event for a window whose fullscreen
// state has changed since the last one (SDL2 has no such event); false when
// none has.  Without an event it only tells whether one is due.
bool fullscreen_change(SDL_Event* event);
// SDL2's event in SDL3's layout; false for events SDL3 would not deliver.
bool convert_event(const sdl2::Event& from, SDL_Event& to);

// The layer's functions by their SDL3 names; a row's address is checked
// against SDL3's signature where it is written.
struct SymbolRow {
    const char* name;
    void* address;
};
#define SDL3_LAYER_ROW(name, implementation) \
    sdl3_layer::SymbolRow { #name, reinterpret_cast<void*>(static_cast<name##_fn>(implementation)) }
std::span<const SymbolRow> video_rows();
std::span<const SymbolRow> render_rows();
std::span<const SymbolRow> event_rows();
std::span<const SymbolRow> audio_rows();
std::span<const SymbolRow> dialog_rows();

// The 8x8 debug font: row r of a character's glyph, bit 7 leftmost.  The
// printable ASCII and the Latin-1 characters from U+00A1 on have their own
// (the soft hyphen none); controls and spaces draw nothing; every other
// character draws the one glyph of characters the font lacks.
uint8_t font_row(char32_t character, unsigned row);

}  // namespace sdl3_layer
