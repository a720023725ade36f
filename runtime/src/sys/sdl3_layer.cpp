// The SDL3 layer over SDL2: where no SDL3 library exists, these functions
// answer for it under SDL3's names, signatures and layouts, calling SDL2
// (loaded with dlopen, never linked).  This file loads SDL2 and serves the
// lookup and the small functions; the video, rendering, event, audio and
// chooser parts live beside it.
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <mutex>
#include <string_view>

#include <fmt/format.h>

#include "sys/sdl.h"
#include "sys/sdl3_layer.h"

namespace sdl2 {

const Api* api() {
    static Api table;
    static const Api* loaded = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_GLOBAL);
        if (library == nullptr) return;
        const char* missing = nullptr;
#define RECOMP_SDL2_LOAD(result, name, parameters)                                   \
    table.name = reinterpret_cast<decltype(table.name)>(dlsym(library, #name));      \
    if (table.name == nullptr && missing == nullptr) missing = #name;
        RECOMP_SDL2_FUNCTIONS(RECOMP_SDL2_LOAD)
#undef RECOMP_SDL2_LOAD
        if (missing != nullptr) {
            fmt::print("SDL2 here has no {}, so there is no SDL (SDL 2.26 or later is needed)\n", missing);
            return;
        }
        loaded = &table;
    });
    return loaded;
}

}  // namespace sdl2

namespace sdl3_layer {

bool fail(const std::string& message) {
    sdl2::api()->SDL_SetError("%s", message.c_str());
    return false;
}

namespace {

// SDL3's subsystems that SDL2 also has; SDL2 brings in what each depends on
// (video and joysticks the events, gamepads the joysticks) as SDL3 does.
constexpr SDL_InitFlags KNOWN_SUBSYSTEMS = SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_HAPTIC |
                                           SDL_INIT_GAMEPAD | SDL_INIT_EVENTS | SDL_INIT_SENSOR;

// SDL2's video drivers that show nothing to anybody.  Where no display can
// be reached SDL2 falls back to one of them, and a window opened there waits
// for a user who can never see it; SDL3 takes them only when asked by name.
constexpr std::array<std::string_view, 3> INVISIBLE_VIDEO_DRIVERS = {"offscreen", "dummy", "evdev"};

bool ascii_iequal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Whether SDL_VIDEODRIVER (a comma-separated list, as SDL2 reads it) names
// the driver.
bool driver_asked_for(std::string_view driver) {
    const char* hint = sdl2::api()->SDL_GetHint("SDL_VIDEODRIVER");
    std::string_view names = hint ? hint : "";
    while (!names.empty()) {
        const size_t comma = names.find(',');
        if (ascii_iequal(names.substr(0, comma), driver)) return true;
        if (comma == std::string_view::npos) break;
        names.remove_prefix(comma + 1);
    }
    return false;
}

bool init_subsystems(SDL_InitFlags flags) {
    const sdl2::Api& sdl = *sdl2::api();
    if (flags & ~KNOWN_SUBSYSTEMS) return fail("this SDL has no camera or other subsystem asked for");
    if (sdl.SDL_InitSubSystem(flags) != 0) return false;
    if (flags & SDL_INIT_VIDEO) {
        const char* current = sdl.SDL_GetCurrentVideoDriver();
        const std::string_view driver = current ? current : "";
        if (std::find(INVISIBLE_VIDEO_DRIVERS.begin(), INVISIBLE_VIDEO_DRIVERS.end(), driver) !=
                INVISIBLE_VIDEO_DRIVERS.end() &&
            !driver_asked_for(driver)) {
            sdl.SDL_QuitSubSystem(flags);
            return fail("no display to show a window on (" + std::string(driver) +
                        " is taken only when SDL_VIDEODRIVER names it)");
        }
    }
    return true;
}

bool layer_Init(SDL_InitFlags flags) { return init_subsystems(flags); }
bool layer_InitSubSystem(SDL_InitFlags flags) { return init_subsystems(flags); }
void layer_QuitSubSystem(SDL_InitFlags flags) { sdl2::api()->SDL_QuitSubSystem(flags & KNOWN_SUBSYSTEMS); }
void layer_Quit() { sdl2::api()->SDL_Quit(); }
const char* layer_GetError() { return sdl2::api()->SDL_GetError(); }
void layer_free(void* memory) { sdl2::api()->SDL_free(memory); }
void layer_Delay(uint32_t ms) { sdl2::api()->SDL_Delay(ms); }
char* layer_GetPrefPath(const char* org, const char* app) { return sdl2::api()->SDL_GetPrefPath(org, app); }

bool layer_ShowSimpleMessageBox(SDL_MessageBoxFlags flags, const char* title, const char* message,
                                SDL_Window* window) {
    return sdl2::api()->SDL_ShowSimpleMessageBox(flags, title, message, window ? unwrap(window) : nullptr) == 0;
}

const SymbolRow core_rows[] = {
    SDL3_LAYER_ROW(SDL_Init, layer_Init),
    SDL3_LAYER_ROW(SDL_InitSubSystem, layer_InitSubSystem),
    SDL3_LAYER_ROW(SDL_QuitSubSystem, layer_QuitSubSystem),
    SDL3_LAYER_ROW(SDL_Quit, layer_Quit),
    SDL3_LAYER_ROW(SDL_GetError, layer_GetError),
    SDL3_LAYER_ROW(SDL_free, layer_free),
    SDL3_LAYER_ROW(SDL_Delay, layer_Delay),
    SDL3_LAYER_ROW(SDL_GetPrefPath, layer_GetPrefPath),
    SDL3_LAYER_ROW(SDL_ShowSimpleMessageBox, layer_ShowSimpleMessageBox),
};

// Stands for the layer wherever a library handle is expected.
char layer_handle;

}  // namespace
}  // namespace sdl3_layer

void* sdl3_layer_library() { return sdl2::api() ? &sdl3_layer::layer_handle : nullptr; }

void* sdl3_layer_symbol(const char* name) {
    using namespace sdl3_layer;
    if (name == nullptr || sdl2::api() == nullptr) return nullptr;
    const std::array<std::span<const SymbolRow>, 6> tables = {std::span<const SymbolRow>(core_rows), video_rows(),
                                                              render_rows(), event_rows(), audio_rows(),
                                                              dialog_rows()};
    for (std::span<const SymbolRow> rows : tables)
        for (const SymbolRow& row : rows)
            if (std::strcmp(row.name, name) == 0) return row.address;
    return nullptr;
}
