#include "support/sdl2_driver.h"

#include <SDL2/SDL.h>

#include <cstring>

namespace sdl2_driver {
namespace {

SDL_Event event_of(uint32_t type) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = type;
    return e;
}

bool push(SDL_Event e) { return SDL_PushEvent(&e) == 1; }

}  // namespace

bool push_key(bool down, uint32_t window, int scancode, int32_t keycode, uint16_t mod, bool repeat) {
    SDL_Event e = event_of(down ? SDL_KEYDOWN : SDL_KEYUP);
    e.key.windowID = window;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = SDL_Scancode(scancode);
    e.key.keysym.sym = keycode;
    e.key.keysym.mod = mod;
    return push(e);
}

bool push_motion(uint32_t window, uint32_t state, int x, int y, int xrel, int yrel) {
    SDL_Event e = event_of(SDL_MOUSEMOTION);
    e.motion.windowID = window;
    e.motion.state = state;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.xrel = xrel;
    e.motion.yrel = yrel;
    return push(e);
}

bool push_button(bool down, uint32_t window, uint8_t button, uint8_t clicks, int x, int y) {
    SDL_Event e = event_of(down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP);
    e.button.windowID = window;
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = clicks;
    e.button.x = x;
    e.button.y = y;
    return push(e);
}

bool push_wheel(int y, float precise_y, int mouse_x, int mouse_y) {
    SDL_Event e = event_of(SDL_MOUSEWHEEL);
    e.wheel.y = y;
    e.wheel.preciseY = precise_y;
    e.wheel.mouseX = mouse_x;
    e.wheel.mouseY = mouse_y;
    return push(e);
}

static bool push_window(uint32_t window, uint8_t subtype, int data1, int data2) {
    SDL_Event e = event_of(SDL_WINDOWEVENT);
    e.window.windowID = window;
    e.window.event = subtype;
    e.window.data1 = data1;
    e.window.data2 = data2;
    return push(e);
}

bool push_window_resized(uint32_t window, int w, int h) { return push_window(window, SDL_WINDOWEVENT_RESIZED, w, h); }
bool push_window_close(uint32_t window) { return push_window(window, SDL_WINDOWEVENT_CLOSE, 0, 0); }
bool push_window_take_focus(uint32_t window) { return push_window(window, SDL_WINDOWEVENT_TAKE_FOCUS, 0, 0); }
bool push_quit() { return push(event_of(SDL_QUIT)); }

bool push_controller_axis(int32_t which, uint8_t axis, int16_t value) {
    SDL_Event e = event_of(SDL_CONTROLLERAXISMOTION);
    e.caxis.which = which;
    e.caxis.axis = axis;
    e.caxis.value = value;
    return push(e);
}

bool push_controller_button(int32_t which, uint8_t button, bool down) {
    SDL_Event e = event_of(down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP);
    e.cbutton.which = which;
    e.cbutton.button = button;
    e.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
    return push(e);
}

bool push_controller_removed(int32_t which) {
    SDL_Event e = event_of(SDL_CONTROLLERDEVICEREMOVED);
    e.cdevice.which = which;
    return push(e);
}

bool push_text_input(const char* text) {
    SDL_Event e = event_of(SDL_TEXTINPUT);
    std::strncpy(e.text.text, text, sizeof e.text.text - 1);
    return push(e);
}

bool push_drop_file(const char* path) {
    SDL_Event e = event_of(SDL_DROPFILE);
    e.drop.file = SDL_strdup(path);
    return push(e);
}

int scancode_a() { return SDL_SCANCODE_A; }
int scancode_f11() { return SDL_SCANCODE_F11; }
int32_t keycode_a() { return SDLK_a; }
int32_t keycode_f11() { return SDLK_F11; }
uint16_t mod_left_shift() { return KMOD_LSHIFT; }
uint32_t left_button_mask() { return SDL_BUTTON_LMASK; }
uint8_t axis_left_trigger() { return SDL_CONTROLLER_AXIS_TRIGGERLEFT; }
uint8_t button_right_shoulder() { return SDL_CONTROLLER_BUTTON_RIGHTSHOULDER; }

int attach_virtual_gamepad() {
    SDL_VirtualJoystickDesc desc;
    std::memset(&desc, 0, sizeof desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "test pad";
    return SDL_JoystickAttachVirtualEx(&desc);
}

int32_t instance_id(int device_index) { return SDL_JoystickGetDeviceInstanceID(device_index); }

void detach_virtual(int device_index) { SDL_JoystickDetachVirtual(device_index); }

bool gamepad_opened(int32_t instance_id) { return SDL_GameControllerFromInstanceID(instance_id) != nullptr; }

int joystick_button(int32_t instance_id, int button) {
    SDL_Joystick* stick = SDL_JoystickFromInstanceID(instance_id);
    return stick ? SDL_JoystickGetButton(stick, button) : -1;
}

bool park_pointer(int x, int y) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    return SDL_WarpMouseGlobal(x, y) == 0;
}

bool wait_until_taken(int timeout_ms) {
    // SDL's own marker of a polling pass lies above the ordinary events.
    for (int waited = 0; waited <= timeout_ms; waited += 5) {
        if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_POLLSENTINEL - 1) == 0) return true;
        SDL_Delay(5);
    }
    return false;
}

void allow_background_joystick_events() { SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1"); }
const char* last_error() { return SDL_GetError(); }

}  // namespace sdl2_driver
