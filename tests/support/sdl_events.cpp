#include "support/sdl_events.h"

#include <cstring>
#include <deque>
#include <mutex>
#include <utility>

#include "support/sdl2_driver.h"
#include "sys/sdl.h"

namespace sdl_events {
namespace {

// SDL3 functions the runtime itself never calls, so sys/sdl3_abi.h doesn't
// declare them; only a real SDL3 is asked for these.
constexpr int SDL_PEEKEVENT = 1;
constexpr uint32_t SDL_EVENT_FIRST = 0, SDL_EVENT_POLL_SENTINEL = 0x7F00;
using SDL_PushEvent_fn = bool (*)(SDL_Event*);
using SDL_PeepEvents_fn = int (*)(SDL_Event*, int, int, uint32_t, uint32_t);
using SDL_WarpMouseGlobal_fn = bool (*)(float, float);
using SDL_SetHint_fn = bool (*)(const char*, const char*);
using SDL_GetGamepadFromID_fn = SDL_Gamepad* (*)(SDL_JoystickID);
using SDL_GetJoystickButton_fn = bool (*)(SDL_Joystick*, int);

template <typename F>
F sdl3(const char* name) {
    return reinterpret_cast<F>(require_sdl_symbol(sdl_library(), name));
}
#define SDL3(name) sdl3<name##_fn>(#name)

// The layer's joystick ids are SDL2's plus one (SDL3 never gives 0).
int32_t sdl2_id(SDL_JoystickID id) { return int32_t(id - 1); }

bool push(SDL_Event e) { return SDL3(SDL_PushEvent)(&e); }

SDL_Event event_of(uint32_t type) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = type;
    return e;
}

}  // namespace

bool on_the_layer() {
    void* library = sdl_library();
    return library != nullptr && library == sdl3_layer_library();
}
const char* last_error() { return SDL3(SDL_GetError)(); }

bool push_quit() {
    if (on_the_layer()) return sdl2_driver::push_quit();
    return push(event_of(SDL_EVENT_QUIT));
}

bool push_key(SDL_Keycode key, bool down) {
    // SDL2's key codes for the keys tests press are SDL3's.
    if (on_the_layer()) return sdl2_driver::push_key(down, 0, 0, int32_t(key), 0, false);
    SDL_Event e = event_of(down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP);
    e.key.key = key;
    e.key.down = down;
    return push(e);
}

bool push_drop_file(const std::string& path) {
    if (on_the_layer()) return sdl2_driver::push_drop_file(path.c_str());
    // SDL3 keeps only the pointer of a pushed event's text: the names stay
    // here for the rest of the run.
    static std::mutex mutex;
    static std::deque<std::string> names;
    const char* name;
    {
        std::lock_guard lock(mutex);
        name = names.emplace_back(path).c_str();
    }
    SDL_Event e = event_of(SDL_EVENT_DROP_FILE);
    e.drop.data = name;
    return push(e);
}

bool push_gamepad_button(SDL_JoystickID which, uint8_t button, bool down) {
    if (on_the_layer()) return sdl2_driver::push_controller_button(sdl2_id(which), button, down);
    SDL_Event e = event_of(down ? SDL_EVENT_GAMEPAD_BUTTON_DOWN : SDL_EVENT_GAMEPAD_BUTTON_UP);
    e.gbutton.which = which;
    e.gbutton.button = button;
    e.gbutton.down = down;
    return push(e);
}

bool push_gamepad_axis(SDL_JoystickID which, uint8_t axis, int16_t value) {
    if (on_the_layer()) return sdl2_driver::push_controller_axis(sdl2_id(which), axis, value);
    SDL_Event e = event_of(SDL_EVENT_GAMEPAD_AXIS_MOTION);
    e.gaxis.which = which;
    e.gaxis.axis = axis;
    e.gaxis.value = value;
    return push(e);
}

bool wait_until_taken(int timeout_ms) {
    if (on_the_layer()) return sdl2_driver::wait_until_taken(timeout_ms);
    // SDL's own marker of a polling pass lies above the ordinary events.
    auto peep = SDL3(SDL_PeepEvents);
    for (int waited = 0; waited <= timeout_ms; waited += 5) {
        if (peep(nullptr, 0, SDL_PEEKEVENT, SDL_EVENT_FIRST, SDL_EVENT_POLL_SENTINEL - 1) == 0) return true;
        SDL3(SDL_Delay)(5);
    }
    return false;
}

bool park_pointer(float x, float y) {
    if (on_the_layer()) return sdl2_driver::park_pointer(int(x), int(y));
    return SDL3(SDL_InitSubSystem)(SDL_INIT_VIDEO) && SDL3(SDL_WarpMouseGlobal)(x, y);
}

bool allow_background_joystick_events() {
    if (on_the_layer()) {
        sdl2_driver::allow_background_joystick_events();
        return true;
    }
    return SDL3(SDL_SetHint)("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
}

VirtualGamepad::VirtualGamepad() {
    SDL_VirtualJoystickDesc desc{};
    desc.version = sizeof desc;
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.naxes = 6;
    desc.nbuttons = 15;
    desc.name = "test pad";
    id_ = SDL3(SDL_AttachVirtualJoystick)(&desc);
    if (id_ != 0) stick_ = SDL3(SDL_OpenJoystick)(id_);
}

VirtualGamepad::~VirtualGamepad() { detach(); }

bool VirtualGamepad::detach() {
    if (stick_) SDL3(SDL_CloseJoystick)(stick_);
    stick_ = nullptr;
    const SDL_JoystickID id = std::exchange(id_, 0);
    return id != 0 && SDL3(SDL_DetachVirtualJoystick)(id);
}

bool VirtualGamepad::set_button(int button, bool down) {
    return stick_ && SDL3(SDL_SetJoystickVirtualButton)(stick_, button, down);
}

bool VirtualGamepad::set_axis(int axis, int16_t value) {
    return stick_ && SDL3(SDL_SetJoystickVirtualAxis)(stick_, axis, value);
}

bool VirtualGamepad::button_seen(int button, bool down) const {
    if (id_ == 0) return false;
    if (on_the_layer()) return sdl2_driver::joystick_button(sdl2_id(id_), button) == int(down);
    return stick_ && SDL3(SDL_GetJoystickButton)(stick_, button) == down;
}

bool VirtualGamepad::opened_as_gamepad() const {
    if (id_ == 0) return false;
    if (on_the_layer()) return sdl2_driver::gamepad_opened(sdl2_id(id_));
    return SDL3(SDL_GetGamepadFromID)(id_) != nullptr;
}

}  // namespace sdl_events
