// SDL3's types, constants, event layout and function signatures, as far as
// the runtime uses them, declared from SDL3's documentation.  The runtime
// looks every function up by name (sys/sdl.h); whether a real SDL3 or our
// layer over SDL2 answers, these are the layouts both speak.
#pragma once

#include <cstddef>
#include <cstdint>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Gamepad;
struct SDL_Joystick;
struct SDL_AudioStream;
struct SDL_GLContextState;
using SDL_GLContext = SDL_GLContextState*;
using SDL_FunctionPointer = void (*)();

using SDL_InitFlags = uint32_t;
using SDL_WindowFlags = uint64_t;
using SDL_WindowID = uint32_t;
using SDL_DisplayID = uint32_t;
using SDL_JoystickID = uint32_t;
using SDL_KeyboardID = uint32_t;
using SDL_MouseID = uint32_t;
using SDL_AudioDeviceID = uint32_t;
using SDL_PixelFormat = uint32_t;
using SDL_TextureAccess = int;
using SDL_BlendMode = uint32_t;
using SDL_RendererLogicalPresentation = int;
using SDL_GLAttr = int;
using SDL_AudioFormat = uint32_t;
using SDL_MessageBoxFlags = uint32_t;
using SDL_Keycode = uint32_t;
using SDL_Keymod = uint16_t;
using SDL_Scancode = uint32_t;

inline constexpr SDL_InitFlags SDL_INIT_AUDIO = 0x10;
inline constexpr SDL_InitFlags SDL_INIT_VIDEO = 0x20;
inline constexpr SDL_InitFlags SDL_INIT_JOYSTICK = 0x200;
inline constexpr SDL_InitFlags SDL_INIT_HAPTIC = 0x1000;
inline constexpr SDL_InitFlags SDL_INIT_GAMEPAD = 0x2000;
inline constexpr SDL_InitFlags SDL_INIT_EVENTS = 0x4000;
inline constexpr SDL_InitFlags SDL_INIT_SENSOR = 0x8000;
inline constexpr SDL_InitFlags SDL_INIT_CAMERA = 0x10000;

inline constexpr SDL_WindowFlags SDL_WINDOW_FULLSCREEN = 0x1;
inline constexpr SDL_WindowFlags SDL_WINDOW_OPENGL = 0x2;
inline constexpr SDL_WindowFlags SDL_WINDOW_OCCLUDED = 0x4;
inline constexpr SDL_WindowFlags SDL_WINDOW_HIDDEN = 0x8;
inline constexpr SDL_WindowFlags SDL_WINDOW_BORDERLESS = 0x10;
inline constexpr SDL_WindowFlags SDL_WINDOW_RESIZABLE = 0x20;
inline constexpr SDL_WindowFlags SDL_WINDOW_MINIMIZED = 0x40;
inline constexpr SDL_WindowFlags SDL_WINDOW_MAXIMIZED = 0x80;
inline constexpr SDL_WindowFlags SDL_WINDOW_MOUSE_GRABBED = 0x100;
inline constexpr SDL_WindowFlags SDL_WINDOW_INPUT_FOCUS = 0x200;
inline constexpr SDL_WindowFlags SDL_WINDOW_MOUSE_FOCUS = 0x400;
inline constexpr SDL_WindowFlags SDL_WINDOW_HIGH_PIXEL_DENSITY = 0x2000;
inline constexpr SDL_WindowFlags SDL_WINDOW_MOUSE_CAPTURE = 0x4000;
inline constexpr SDL_WindowFlags SDL_WINDOW_MOUSE_RELATIVE_MODE = 0x8000;
inline constexpr SDL_WindowFlags SDL_WINDOW_ALWAYS_ON_TOP = 0x10000;
inline constexpr SDL_WindowFlags SDL_WINDOW_UTILITY = 0x20000;
inline constexpr SDL_WindowFlags SDL_WINDOW_TOOLTIP = 0x40000;
inline constexpr SDL_WindowFlags SDL_WINDOW_POPUP_MENU = 0x80000;
inline constexpr SDL_WindowFlags SDL_WINDOW_KEYBOARD_GRABBED = 0x100000;
inline constexpr SDL_WindowFlags SDL_WINDOW_VULKAN = 0x10000000;
inline constexpr SDL_WindowFlags SDL_WINDOW_METAL = 0x20000000;

inline constexpr SDL_PixelFormat SDL_PIXELFORMAT_RGB565 = 0x15151002;
inline constexpr SDL_PixelFormat SDL_PIXELFORMAT_XRGB8888 = 0x16161804;
inline constexpr SDL_PixelFormat SDL_PIXELFORMAT_ARGB8888 = 0x16362004;
inline constexpr SDL_PixelFormat SDL_PIXELFORMAT_ABGR8888 = 0x16762004;
inline constexpr SDL_PixelFormat SDL_PIXELFORMAT_RGB24 = 0x17101803;

inline constexpr SDL_TextureAccess SDL_TEXTUREACCESS_STATIC = 0;
inline constexpr SDL_TextureAccess SDL_TEXTUREACCESS_STREAMING = 1;
inline constexpr SDL_TextureAccess SDL_TEXTUREACCESS_TARGET = 2;

inline constexpr SDL_BlendMode SDL_BLENDMODE_NONE = 0x0;
inline constexpr SDL_BlendMode SDL_BLENDMODE_BLEND = 0x1;
inline constexpr SDL_BlendMode SDL_BLENDMODE_ADD = 0x2;
inline constexpr SDL_BlendMode SDL_BLENDMODE_MOD = 0x4;
inline constexpr SDL_BlendMode SDL_BLENDMODE_MUL = 0x8;
inline constexpr SDL_BlendMode SDL_BLENDMODE_BLEND_PREMULTIPLIED = 0x10;
inline constexpr SDL_BlendMode SDL_BLENDMODE_ADD_PREMULTIPLIED = 0x20;

inline constexpr SDL_RendererLogicalPresentation SDL_LOGICAL_PRESENTATION_DISABLED = 0;
inline constexpr SDL_RendererLogicalPresentation SDL_LOGICAL_PRESENTATION_STRETCH = 1;
inline constexpr SDL_RendererLogicalPresentation SDL_LOGICAL_PRESENTATION_LETTERBOX = 2;
inline constexpr SDL_RendererLogicalPresentation SDL_LOGICAL_PRESENTATION_OVERSCAN = 3;
inline constexpr SDL_RendererLogicalPresentation SDL_LOGICAL_PRESENTATION_INTEGER_SCALE = 4;

// SDL3 numbers the attributes as SDL2 does up to the minor version and has
// no EGL attribute after it.
inline constexpr SDL_GLAttr SDL_GL_DOUBLEBUFFER = 5;
inline constexpr SDL_GLAttr SDL_GL_DEPTH_SIZE = 6;
inline constexpr SDL_GLAttr SDL_GL_STENCIL_SIZE = 7;
inline constexpr SDL_GLAttr SDL_GL_CONTEXT_MAJOR_VERSION = 17;
inline constexpr SDL_GLAttr SDL_GL_CONTEXT_MINOR_VERSION = 18;
inline constexpr SDL_GLAttr SDL_GL_CONTEXT_FLAGS = 19;
inline constexpr SDL_GLAttr SDL_GL_CONTEXT_PROFILE_MASK = 20;
inline constexpr SDL_GLAttr SDL_GL_EGL_PLATFORM = 27;
inline constexpr int SDL_GL_CONTEXT_PROFILE_CORE = 0x1;

inline constexpr SDL_MessageBoxFlags SDL_MESSAGEBOX_ERROR = 0x10;
inline constexpr SDL_MessageBoxFlags SDL_MESSAGEBOX_WARNING = 0x20;
inline constexpr SDL_MessageBoxFlags SDL_MESSAGEBOX_INFORMATION = 0x40;

inline constexpr SDL_AudioFormat SDL_AUDIO_U8 = 0x0008;
inline constexpr SDL_AudioFormat SDL_AUDIO_S8 = 0x8008;
inline constexpr SDL_AudioFormat SDL_AUDIO_S16LE = 0x8010;
inline constexpr SDL_AudioFormat SDL_AUDIO_S32LE = 0x8020;
inline constexpr SDL_AudioFormat SDL_AUDIO_F32LE = 0x8120;
inline constexpr SDL_AudioDeviceID SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK = 0xFFFFFFFFu;
inline constexpr SDL_AudioDeviceID SDL_AUDIO_DEVICE_DEFAULT_RECORDING = 0xFFFFFFFEu;

inline constexpr uint8_t SDL_BUTTON_LEFT = 1;
inline constexpr uint8_t SDL_BUTTON_MIDDLE = 2;
inline constexpr uint8_t SDL_BUTTON_RIGHT = 3;

// Event types.
inline constexpr uint32_t SDL_EVENT_QUIT = 0x100;
inline constexpr uint32_t SDL_EVENT_WINDOW_SHOWN = 0x202;
inline constexpr uint32_t SDL_EVENT_WINDOW_HIDDEN = 0x203;
inline constexpr uint32_t SDL_EVENT_WINDOW_EXPOSED = 0x204;
inline constexpr uint32_t SDL_EVENT_WINDOW_MOVED = 0x205;
inline constexpr uint32_t SDL_EVENT_WINDOW_RESIZED = 0x206;
inline constexpr uint32_t SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED = 0x207;
inline constexpr uint32_t SDL_EVENT_WINDOW_MINIMIZED = 0x209;
inline constexpr uint32_t SDL_EVENT_WINDOW_MAXIMIZED = 0x20A;
inline constexpr uint32_t SDL_EVENT_WINDOW_RESTORED = 0x20B;
inline constexpr uint32_t SDL_EVENT_WINDOW_MOUSE_ENTER = 0x20C;
inline constexpr uint32_t SDL_EVENT_WINDOW_MOUSE_LEAVE = 0x20D;
inline constexpr uint32_t SDL_EVENT_WINDOW_FOCUS_GAINED = 0x20E;
inline constexpr uint32_t SDL_EVENT_WINDOW_FOCUS_LOST = 0x20F;
inline constexpr uint32_t SDL_EVENT_WINDOW_CLOSE_REQUESTED = 0x210;
inline constexpr uint32_t SDL_EVENT_WINDOW_HIT_TEST = 0x211;
inline constexpr uint32_t SDL_EVENT_WINDOW_ICCPROF_CHANGED = 0x212;
inline constexpr uint32_t SDL_EVENT_WINDOW_DISPLAY_CHANGED = 0x213;
inline constexpr uint32_t SDL_EVENT_WINDOW_ENTER_FULLSCREEN = 0x217;
inline constexpr uint32_t SDL_EVENT_WINDOW_LEAVE_FULLSCREEN = 0x218;
inline constexpr uint32_t SDL_EVENT_KEY_DOWN = 0x300;
inline constexpr uint32_t SDL_EVENT_KEY_UP = 0x301;
inline constexpr uint32_t SDL_EVENT_MOUSE_MOTION = 0x400;
inline constexpr uint32_t SDL_EVENT_MOUSE_BUTTON_DOWN = 0x401;
inline constexpr uint32_t SDL_EVENT_MOUSE_BUTTON_UP = 0x402;
inline constexpr uint32_t SDL_EVENT_MOUSE_WHEEL = 0x403;
inline constexpr uint32_t SDL_EVENT_GAMEPAD_AXIS_MOTION = 0x650;
inline constexpr uint32_t SDL_EVENT_GAMEPAD_BUTTON_DOWN = 0x651;
inline constexpr uint32_t SDL_EVENT_GAMEPAD_BUTTON_UP = 0x652;
inline constexpr uint32_t SDL_EVENT_GAMEPAD_ADDED = 0x653;
inline constexpr uint32_t SDL_EVENT_GAMEPAD_REMOVED = 0x654;
inline constexpr uint32_t SDL_EVENT_GAMEPAD_REMAPPED = 0x655;
inline constexpr uint32_t SDL_EVENT_DROP_FILE = 0x1000;
inline constexpr uint32_t SDL_EVENT_DROP_TEXT = 0x1001;
inline constexpr uint32_t SDL_EVENT_DROP_BEGIN = 0x1002;
inline constexpr uint32_t SDL_EVENT_DROP_COMPLETE = 0x1003;
inline constexpr uint32_t SDL_EVENT_RENDER_TARGETS_RESET = 0x2000;
inline constexpr uint32_t SDL_EVENT_RENDER_DEVICE_RESET = 0x2001;
inline constexpr uint32_t SDL_EVENT_USER = 0x8000;

// Keycodes that carry no character have bit 30 set over their scancode.
inline constexpr SDL_Keycode SDLK_SCANCODE_MASK = 1u << 30;
inline constexpr SDL_Keycode SDLK_F10 = 0x40000043;
inline constexpr SDL_Keycode SDLK_F11 = 0x40000044;
inline constexpr SDL_Keycode SDLK_LALT = 0x400000E2;
inline constexpr SDL_Keycode SDLK_RALT = 0x400000E6;
inline constexpr SDL_Keycode SDLK_TAB = 0x09;
inline constexpr SDL_Keycode SDLK_RETURN = 0x0D;
inline constexpr SDL_Keycode SDLK_ESCAPE = 0x1B;
inline constexpr SDL_Keycode SDLK_SPACE = 0x20;
inline constexpr SDL_Keycode SDLK_RIGHT = 0x4000004F;
inline constexpr SDL_Keycode SDLK_LEFT = 0x40000050;
inline constexpr SDL_Keycode SDLK_DOWN = 0x40000051;
inline constexpr SDL_Keycode SDLK_UP = 0x40000052;
inline constexpr SDL_Keycode SDLK_KP_ENTER = 0x40000058;

// Gamepad buttons by position, as the button events number them.
using SDL_GamepadButton = int;
inline constexpr SDL_GamepadButton SDL_GAMEPAD_BUTTON_SOUTH = 0;
inline constexpr SDL_GamepadButton SDL_GAMEPAD_BUTTON_EAST = 1;
inline constexpr SDL_GamepadButton SDL_GAMEPAD_BUTTON_WEST = 2;
inline constexpr SDL_GamepadButton SDL_GAMEPAD_BUTTON_NORTH = 3;
inline constexpr SDL_GamepadButton SDL_GAMEPAD_BUTTON_BACK = 4;
inline constexpr SDL_GamepadButton SDL_GAMEPAD_BUTTON_GUIDE = 5;
inline constexpr SDL_GamepadButton SDL_GAMEPAD_BUTTON_START = 6;
inline constexpr SDL_GamepadButton SDL_GAMEPAD_BUTTON_DPAD_UP = 11;
inline constexpr SDL_GamepadButton SDL_GAMEPAD_BUTTON_DPAD_DOWN = 12;
inline constexpr SDL_GamepadButton SDL_GAMEPAD_BUTTON_DPAD_LEFT = 13;
inline constexpr SDL_GamepadButton SDL_GAMEPAD_BUTTON_DPAD_RIGHT = 14;

struct SDL_Rect {
    int x, y, w, h;
};
struct SDL_FRect {
    float x, y, w, h;
};

struct SDL_Surface {
    uint32_t flags;
    SDL_PixelFormat format;
    int w;
    int h;
    int pitch;
    void* pixels;
    int refcount;
    void* reserved;
};

struct SDL_Texture {
    SDL_PixelFormat format;
    int w;
    int h;
    int refcount;
};

struct SDL_DisplayMode {
    SDL_DisplayID displayID;
    SDL_PixelFormat format;
    int w;
    int h;
    float pixel_density;
    float refresh_rate;
    int refresh_rate_numerator;
    int refresh_rate_denominator;
    void* internal;
};

struct SDL_AudioSpec {
    SDL_AudioFormat format;
    int channels;
    int freq;
};

struct SDL_DialogFileFilter {
    const char* name;
    const char* pattern;  // extensions separated by ";", or "*"
};

struct SDL_CommonEvent {
    uint32_t type;
    uint32_t reserved;
    uint64_t timestamp;  // nanoseconds
};

struct SDL_QuitEvent {
    uint32_t type;
    uint32_t reserved;
    uint64_t timestamp;
};

struct SDL_WindowEvent {
    uint32_t type;
    uint32_t reserved;
    uint64_t timestamp;
    SDL_WindowID windowID;
    int32_t data1;
    int32_t data2;
};

struct SDL_KeyboardEvent {
    uint32_t type;
    uint32_t reserved;
    uint64_t timestamp;
    SDL_WindowID windowID;
    SDL_KeyboardID which;
    SDL_Scancode scancode;
    SDL_Keycode key;
    SDL_Keymod mod;
    uint16_t raw;
    bool down;
    bool repeat;
};

struct SDL_MouseMotionEvent {
    uint32_t type;
    uint32_t reserved;
    uint64_t timestamp;
    SDL_WindowID windowID;
    SDL_MouseID which;
    uint32_t state;
    float x;
    float y;
    float xrel;
    float yrel;
};

struct SDL_MouseButtonEvent {
    uint32_t type;
    uint32_t reserved;
    uint64_t timestamp;
    SDL_WindowID windowID;
    SDL_MouseID which;
    uint8_t button;
    bool down;
    uint8_t clicks;
    uint8_t padding;
    float x;
    float y;
};

struct SDL_MouseWheelEvent {
    uint32_t type;
    uint32_t reserved;
    uint64_t timestamp;
    SDL_WindowID windowID;
    SDL_MouseID which;
    float x;
    float y;
    uint32_t direction;
    float mouse_x;
    float mouse_y;
    int32_t integer_x;
    int32_t integer_y;
};

struct SDL_GamepadAxisEvent {
    uint32_t type;
    uint32_t reserved;
    uint64_t timestamp;
    SDL_JoystickID which;
    uint8_t axis;
    uint8_t padding1, padding2, padding3;
    int16_t value;
    uint16_t padding4;
};

struct SDL_GamepadButtonEvent {
    uint32_t type;
    uint32_t reserved;
    uint64_t timestamp;
    SDL_JoystickID which;
    uint8_t button;
    bool down;
    uint8_t padding1, padding2;
};

struct SDL_GamepadDeviceEvent {
    uint32_t type;
    uint32_t reserved;
    uint64_t timestamp;
    SDL_JoystickID which;
};

struct SDL_DropEvent {
    uint32_t type;
    uint32_t reserved;
    uint64_t timestamp;
    SDL_WindowID windowID;
    float x;
    float y;
    const char* source;
    const char* data;
};

union SDL_Event {
    uint32_t type;
    SDL_CommonEvent common;
    SDL_QuitEvent quit;
    SDL_WindowEvent window;
    SDL_KeyboardEvent key;
    SDL_MouseMotionEvent motion;
    SDL_MouseButtonEvent button;
    SDL_MouseWheelEvent wheel;
    SDL_GamepadAxisEvent gaxis;
    SDL_GamepadButtonEvent gbutton;
    SDL_GamepadDeviceEvent gdevice;
    SDL_DropEvent drop;
    uint8_t padding[128];
};

static_assert(sizeof(SDL_Event) == 128);
static_assert(offsetof(SDL_KeyboardEvent, scancode) == 24 && offsetof(SDL_KeyboardEvent, key) == 28);
static_assert(offsetof(SDL_KeyboardEvent, down) == 36 && offsetof(SDL_KeyboardEvent, repeat) == 37);
static_assert(offsetof(SDL_MouseMotionEvent, x) == 28 && offsetof(SDL_MouseMotionEvent, xrel) == 36);
static_assert(offsetof(SDL_MouseButtonEvent, button) == 24 && offsetof(SDL_MouseButtonEvent, x) == 28);
static_assert(offsetof(SDL_GamepadAxisEvent, axis) == 20 && offsetof(SDL_GamepadAxisEvent, value) == 24);
static_assert(offsetof(SDL_GamepadButtonEvent, button) == 20);
static_assert(offsetof(SDL_GamepadDeviceEvent, which) == 16);
static_assert(offsetof(SDL_DropEvent, data) == 40);
static_assert(offsetof(SDL_Surface, pixels) == 24 && sizeof(SDL_Surface) == 48);
static_assert(offsetof(SDL_DisplayMode, refresh_rate) == 20);

// A virtual joystick (tests drive the game controller with one); SDL3's
// SDL_INIT_INTERFACE sets `version` to the struct's size.
inline constexpr uint16_t SDL_JOYSTICK_TYPE_GAMEPAD = 1;
struct SDL_VirtualJoystickDesc {
    uint32_t version;
    uint16_t type, padding, vendor_id, product_id, naxes, nbuttons, nballs, nhats, ntouchpads, nsensors;
    uint16_t padding2[2];
    uint32_t button_mask, axis_mask;
    const char* name;
    const void* touchpads;
    const void* sensors;
    void* userdata;
    void (*Update)(void* userdata);
    void (*SetPlayerIndex)(void* userdata, int player_index);
    bool (*Rumble)(void* userdata, uint16_t low, uint16_t high);
    bool (*RumbleTriggers)(void* userdata, uint16_t left, uint16_t right);
    bool (*SetLED)(void* userdata, uint8_t red, uint8_t green, uint8_t blue);
    bool (*SendEffect)(void* userdata, const void* data, int size);
    bool (*SetSensorsEnabled)(void* userdata, bool enabled);
    void (*Cleanup)(void* userdata);
};
static_assert(sizeof(SDL_VirtualJoystickDesc) == 136);

using SDL_AudioStreamCallback = void (*)(void* userdata, SDL_AudioStream* stream, int additional_amount,
                                         int total_amount);
using SDL_DialogFileCallback = void (*)(void* userdata, const char* const* filelist, int filter);

// Every SDL3 function the runtime calls: (result, name, parameters).  Each
// gives a pointer type `name_fn`, the type its address is cast to.
#define RECOMP_SDL3_FUNCTIONS(X)                                                                              \
    X(bool, SDL_Init, (SDL_InitFlags flags))                                                                  \
    X(bool, SDL_InitSubSystem, (SDL_InitFlags flags))                                                         \
    X(void, SDL_QuitSubSystem, (SDL_InitFlags flags))                                                         \
    X(void, SDL_Quit, ())                                                                                     \
    X(const char*, SDL_GetError, ())                                                                          \
    X(void, SDL_free, (void* memory))                                                                         \
    X(void, SDL_Delay, (uint32_t ms))                                                                         \
    X(char*, SDL_GetPrefPath, (const char* org, const char* app))                                             \
    X(bool, SDL_ShowSimpleMessageBox,                                                                         \
      (SDL_MessageBoxFlags flags, const char* title, const char* message, SDL_Window* window))                \
    X(SDL_Window*, SDL_CreateWindow, (const char* title, int w, int h, SDL_WindowFlags flags))                \
    X(void, SDL_DestroyWindow, (SDL_Window * window))                                                         \
    X(SDL_WindowID, SDL_GetWindowID, (SDL_Window * window))                                                   \
    X(SDL_WindowFlags, SDL_GetWindowFlags, (SDL_Window * window))                                             \
    X(bool, SDL_GetWindowSize, (SDL_Window * window, int* w, int* h))                                         \
    X(bool, SDL_SetWindowSize, (SDL_Window * window, int w, int h))                                           \
    X(bool, SDL_GetWindowSizeInPixels, (SDL_Window * window, int* w, int* h))                                 \
    X(bool, SDL_SetWindowFullscreen, (SDL_Window * window, bool fullscreen))                                  \
    X(bool, SDL_SetWindowIcon, (SDL_Window * window, SDL_Surface * icon))                                     \
    X(bool, SDL_ShowWindow, (SDL_Window * window))                                                            \
    X(SDL_DisplayID, SDL_GetDisplayForWindow, (SDL_Window * window))                                          \
    X(SDL_DisplayID, SDL_GetPrimaryDisplay, ())                                                               \
    X(const SDL_DisplayMode*, SDL_GetCurrentDisplayMode, (SDL_DisplayID display))                             \
    X(bool, SDL_GetDisplayUsableBounds, (SDL_DisplayID display, SDL_Rect * rect))                             \
    X(bool, SDL_SetWindowRelativeMouseMode, (SDL_Window * window, bool enabled))                              \
    X(void, SDL_WarpMouseInWindow, (SDL_Window * window, float x, float y))                                   \
    X(bool, SDL_ShowCursor, ())                                                                               \
    X(bool, SDL_HideCursor, ())                                                                               \
    X(bool, SDL_GL_SetAttribute, (SDL_GLAttr attr, int value))                                                \
    X(SDL_GLContext, SDL_GL_CreateContext, (SDL_Window * window))                                             \
    X(bool, SDL_GL_DestroyContext, (SDL_GLContext context))                                                   \
    X(SDL_FunctionPointer, SDL_GL_GetProcAddress, (const char* name))                                         \
    X(bool, SDL_GL_SetSwapInterval, (int interval))                                                           \
    X(bool, SDL_GL_SwapWindow, (SDL_Window * window))                                                         \
    X(SDL_Renderer*, SDL_CreateRenderer, (SDL_Window * window, const char* name))                             \
    X(SDL_Renderer*, SDL_CreateSoftwareRenderer, (SDL_Surface * surface))                                     \
    X(void, SDL_DestroyRenderer, (SDL_Renderer * renderer))                                                   \
    X(bool, SDL_SetRenderLogicalPresentation,                                                                 \
      (SDL_Renderer * renderer, int w, int h, SDL_RendererLogicalPresentation mode))                          \
    X(bool, SDL_SetRenderVSync, (SDL_Renderer * renderer, int vsync))                                         \
    X(bool, SDL_SetRenderScale, (SDL_Renderer * renderer, float scale_x, float scale_y))                      \
    X(bool, SDL_FlushRenderer, (SDL_Renderer * renderer))                                                     \
    X(bool, SDL_SetRenderDrawBlendMode, (SDL_Renderer * renderer, SDL_BlendMode mode))                        \
    X(bool, SDL_SetRenderDrawColor, (SDL_Renderer * renderer, uint8_t r, uint8_t g, uint8_t b, uint8_t a))    \
    X(bool, SDL_RenderClear, (SDL_Renderer * renderer))                                                       \
    X(bool, SDL_RenderFillRect, (SDL_Renderer * renderer, const SDL_FRect* rect))                             \
    X(bool, SDL_RenderRect, (SDL_Renderer * renderer, const SDL_FRect* rect))                                 \
    X(bool, SDL_RenderLine, (SDL_Renderer * renderer, float x1, float y1, float x2, float y2))                \
    X(bool, SDL_RenderDebugText, (SDL_Renderer * renderer, float x, float y, const char* text))               \
    X(bool, SDL_RenderTexture,                                                                                \
      (SDL_Renderer * renderer, SDL_Texture * texture, const SDL_FRect* source, const SDL_FRect* destination)) \
    X(bool, SDL_RenderPresent, (SDL_Renderer * renderer))                                                     \
    X(SDL_Surface*, SDL_RenderReadPixels, (SDL_Renderer * renderer, const SDL_Rect* rect))                    \
    X(bool, SDL_RenderCoordinatesToWindow,                                                                    \
      (SDL_Renderer * renderer, float x, float y, float* window_x, float* window_y))                          \
    X(bool, SDL_ConvertEventToRenderCoordinates, (SDL_Renderer * renderer, SDL_Event * event))                \
    X(SDL_Texture*, SDL_CreateTexture,                                                                        \
      (SDL_Renderer * renderer, SDL_PixelFormat format, SDL_TextureAccess access, int w, int h))              \
    X(void, SDL_DestroyTexture, (SDL_Texture * texture))                                                      \
    X(bool, SDL_UpdateTexture, (SDL_Texture * texture, const SDL_Rect* rect, const void* pixels, int pitch))  \
    X(SDL_Surface*, SDL_CreateSurface, (int w, int h, SDL_PixelFormat format))                                \
    X(SDL_Surface*, SDL_CreateSurfaceFrom, (int w, int h, SDL_PixelFormat format, void* pixels, int pitch))   \
    X(void, SDL_DestroySurface, (SDL_Surface * surface))                                                      \
    X(SDL_Surface*, SDL_ConvertSurface, (SDL_Surface * surface, SDL_PixelFormat format))                      \
    X(bool, SDL_PollEvent, (SDL_Event * event))                                                               \
    X(SDL_Gamepad*, SDL_OpenGamepad, (SDL_JoystickID instance_id))                                            \
    X(void, SDL_CloseGamepad, (SDL_Gamepad * gamepad))                                                        \
    X(SDL_JoystickID, SDL_AttachVirtualJoystick, (const SDL_VirtualJoystickDesc* desc))                       \
    X(bool, SDL_DetachVirtualJoystick, (SDL_JoystickID instance_id))                                          \
    X(SDL_Joystick*, SDL_OpenJoystick, (SDL_JoystickID instance_id))                                          \
    X(void, SDL_CloseJoystick, (SDL_Joystick * joystick))                                                     \
    X(bool, SDL_SetJoystickVirtualAxis, (SDL_Joystick * joystick, int axis, int16_t value))                   \
    X(bool, SDL_SetJoystickVirtualButton, (SDL_Joystick * joystick, int button, bool down))                   \
    X(void, SDL_ShowOpenFileDialog,                                                                           \
      (SDL_DialogFileCallback callback, void* userdata, SDL_Window* window,                                   \
       const SDL_DialogFileFilter* filters, int nfilters, const char* default_location, bool allow_many))     \
    X(void, SDL_ShowOpenFolderDialog,                                                                         \
      (SDL_DialogFileCallback callback, void* userdata, SDL_Window* window, const char* default_location,     \
       bool allow_many))                                                                                      \
    X(SDL_AudioStream*, SDL_OpenAudioDeviceStream,                                                            \
      (SDL_AudioDeviceID device, const SDL_AudioSpec* spec, SDL_AudioStreamCallback callback, void* userdata)) \
    X(bool, SDL_PutAudioStreamData, (SDL_AudioStream * stream, const void* buffer, int length))               \
    X(int, SDL_GetAudioStreamQueued, (SDL_AudioStream * stream))                                              \
    X(int, SDL_GetAudioStreamAvailable, (SDL_AudioStream * stream))                                           \
    X(bool, SDL_ClearAudioStream, (SDL_AudioStream * stream))                                                 \
    X(bool, SDL_FlushAudioStream, (SDL_AudioStream * stream))                                                 \
    X(bool, SDL_ResumeAudioStreamDevice, (SDL_AudioStream * stream))                                          \
    X(bool, SDL_PauseAudioStreamDevice, (SDL_AudioStream * stream))                                           \
    X(bool, SDL_AudioStreamDevicePaused, (SDL_AudioStream * stream))                                          \
    X(bool, SDL_LockAudioStream, (SDL_AudioStream * stream))                                                  \
    X(bool, SDL_UnlockAudioStream, (SDL_AudioStream * stream))                                                \
    X(void, SDL_DestroyAudioStream, (SDL_AudioStream * stream))

#define RECOMP_SDL3_POINTER_TYPE(result, name, parameters) using name##_fn = result(*) parameters;
RECOMP_SDL3_FUNCTIONS(RECOMP_SDL3_POINTER_TYPE)
#undef RECOMP_SDL3_POINTER_TYPE
