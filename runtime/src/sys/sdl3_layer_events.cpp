// SDL2's events in SDL3's layout, and SDL3's gamepads by instance id.
// SDL3 gives 128-byte events with nanosecond timestamps, float mouse
// positions and one event type per window event; SDL2 gives 56-byte events
// with millisecond timestamps, integer positions and one window event type
// with a subtype.  SDL2 announces a new controller by device index where
// SDL3 names its instance id.
#include <cstring>
#include <string>

#include "sys/sdl3_layer.h"

namespace sdl3_layer {
namespace {

const sdl2::Api& sdl() { return *sdl2::api(); }

// SDL2's window event subtypes 1..18 as SDL3 event types; 0 where SDL3 has
// none (take-focus).
constexpr uint32_t WINDOW_EVENT_TYPES[19] = {0,
                                             SDL_EVENT_WINDOW_SHOWN,
                                             SDL_EVENT_WINDOW_HIDDEN,
                                             SDL_EVENT_WINDOW_EXPOSED,
                                             SDL_EVENT_WINDOW_MOVED,
                                             SDL_EVENT_WINDOW_RESIZED,
                                             SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED,
                                             SDL_EVENT_WINDOW_MINIMIZED,
                                             SDL_EVENT_WINDOW_MAXIMIZED,
                                             SDL_EVENT_WINDOW_RESTORED,
                                             SDL_EVENT_WINDOW_MOUSE_ENTER,
                                             SDL_EVENT_WINDOW_MOUSE_LEAVE,
                                             SDL_EVENT_WINDOW_FOCUS_GAINED,
                                             SDL_EVENT_WINDOW_FOCUS_LOST,
                                             SDL_EVENT_WINDOW_CLOSE_REQUESTED,
                                             0,
                                             SDL_EVENT_WINDOW_HIT_TEST,
                                             SDL_EVENT_WINDOW_ICCPROF_CHANGED,
                                             SDL_EVENT_WINDOW_DISPLAY_CHANGED};

// The text of the last drop event: SDL3 keeps it until the next poll.
std::string last_drop;

// SDL2 numbers joysticks from 0; SDL3's ids are never 0 (0 is its failure),
// so the layer's id is SDL2's plus one.
SDL_JoystickID sdl3_id(int32_t sdl2_id) { return SDL_JoystickID(uint32_t(sdl2_id) + 1); }
int32_t sdl2_id(SDL_JoystickID id) { return int32_t(id - 1); }

}  // namespace

bool convert_event(const sdl2::Event& from, SDL_Event& to) {
    std::memset(&to, 0, sizeof to);
    to.common.timestamp = timestamp_ns(from.common.timestamp);
    switch (from.type) {
    case sdl2::QUIT: to.type = SDL_EVENT_QUIT; return true;
    case sdl2::WINDOWEVENT: {
        const sdl2::WindowEvent& w = from.window;
        if (w.event >= std::size(WINDOW_EVENT_TYPES) || WINDOW_EVENT_TYPES[w.event] == 0) return false;
        to.type = WINDOW_EVENT_TYPES[w.event];
        to.window.windowID = w.windowID;
        to.window.data1 = w.data1;
        to.window.data2 = w.data2;
        return true;
    }
    case sdl2::KEYDOWN:
    case sdl2::KEYUP: {
        const sdl2::KeyboardEvent& k = from.key;
        to.type = from.type == sdl2::KEYDOWN ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
        to.key.windowID = k.windowID;
        to.key.scancode = SDL_Scancode(k.keysym.scancode);
        to.key.key = SDL_Keycode(k.keysym.sym);
        to.key.mod = k.keysym.mod;
        to.key.down = from.type == sdl2::KEYDOWN;
        to.key.repeat = k.repeat != 0;
        return true;
    }
    case sdl2::MOUSEMOTION: {
        const sdl2::MouseMotionEvent& m = from.motion;
        to.type = SDL_EVENT_MOUSE_MOTION;
        to.motion.windowID = m.windowID;
        to.motion.which = m.which;
        to.motion.state = m.state;
        to.motion.x = float(m.x);
        to.motion.y = float(m.y);
        to.motion.xrel = float(m.xrel);
        to.motion.yrel = float(m.yrel);
        return true;
    }
    case sdl2::MOUSEBUTTONDOWN:
    case sdl2::MOUSEBUTTONUP: {
        const sdl2::MouseButtonEvent& b = from.button;
        to.type = from.type == sdl2::MOUSEBUTTONDOWN ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
        to.button.windowID = b.windowID;
        to.button.which = b.which;
        to.button.button = b.button;
        to.button.down = from.type == sdl2::MOUSEBUTTONDOWN;
        to.button.clicks = b.clicks;
        to.button.x = float(b.x);
        to.button.y = float(b.y);
        return true;
    }
    case sdl2::MOUSEWHEEL: {
        const sdl2::MouseWheelEvent& w = from.wheel;
        to.type = SDL_EVENT_MOUSE_WHEEL;
        to.wheel.windowID = w.windowID;
        to.wheel.which = w.which;
        to.wheel.x = w.precise_x;
        to.wheel.y = w.precise_y;
        to.wheel.direction = w.direction;
        to.wheel.mouse_x = float(w.mouse_x);
        to.wheel.mouse_y = float(w.mouse_y);
        to.wheel.integer_x = w.x;
        to.wheel.integer_y = w.y;
        return true;
    }
    case sdl2::CONTROLLERAXISMOTION:
        to.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
        to.gaxis.which = sdl3_id(from.caxis.which);
        to.gaxis.axis = from.caxis.axis;
        to.gaxis.value = from.caxis.value;
        return true;
    case sdl2::CONTROLLERBUTTONDOWN:
    case sdl2::CONTROLLERBUTTONUP:
        to.type = from.type == sdl2::CONTROLLERBUTTONDOWN ? SDL_EVENT_GAMEPAD_BUTTON_DOWN : SDL_EVENT_GAMEPAD_BUTTON_UP;
        to.gbutton.which = sdl3_id(from.cbutton.which);
        to.gbutton.button = from.cbutton.button;
        to.gbutton.down = from.type == sdl2::CONTROLLERBUTTONDOWN;
        return true;
    case sdl2::CONTROLLERDEVICEADDED: {
        int32_t id = sdl().SDL_JoystickGetDeviceInstanceID(from.cdevice.which);
        if (id < 0) return false;
        to.type = SDL_EVENT_GAMEPAD_ADDED;
        to.gdevice.which = sdl3_id(id);
        return true;
    }
    case sdl2::CONTROLLERDEVICEREMOVED:
    case sdl2::CONTROLLERDEVICEREMAPPED:
        to.type = from.type == sdl2::CONTROLLERDEVICEREMOVED ? SDL_EVENT_GAMEPAD_REMOVED : SDL_EVENT_GAMEPAD_REMAPPED;
        to.gdevice.which = sdl3_id(from.cdevice.which);
        return true;
    case sdl2::DROPFILE:
    case sdl2::DROPTEXT:
    case sdl2::DROPBEGIN:
    case sdl2::DROPCOMPLETE: {
        static constexpr uint32_t types[] = {SDL_EVENT_DROP_FILE, SDL_EVENT_DROP_TEXT, SDL_EVENT_DROP_BEGIN,
                                             SDL_EVENT_DROP_COMPLETE};
        to.type = types[from.type - sdl2::DROPFILE];
        to.drop.windowID = from.drop.windowID;
        if (from.drop.file) {
            last_drop = from.drop.file;
            to.drop.data = last_drop.c_str();
        }
        return true;
    }
    case sdl2::RENDER_TARGETS_RESET: to.type = SDL_EVENT_RENDER_TARGETS_RESET; return true;
    case sdl2::RENDER_DEVICE_RESET: to.type = SDL_EVENT_RENDER_DEVICE_RESET; return true;
    default: return false;  // text input, joysticks, touch: nothing the runtime asks for
    }
}

namespace {

bool layer_PollEvent(SDL_Event* event) {
    if (event == nullptr) return fullscreen_change(nullptr) || sdl().SDL_PollEvent(nullptr) != 0;
    if (fullscreen_change(event)) return true;
    sdl2::Event from{};
    while (sdl().SDL_PollEvent(&from)) {
        bool converted = convert_event(from, *event);
        // SDL2 hands the dropped name to the caller to free.
        if ((from.type == sdl2::DROPFILE || from.type == sdl2::DROPTEXT) && from.drop.file)
            sdl().SDL_free(from.drop.file);
        if (converted) return true;
    }
    return false;
}

// SDL2 opens joysticks by device index where SDL3 names instance ids.
int device_index_of(SDL_JoystickID instance_id) {
    if (instance_id == 0) return -1;
    for (int i = 0, n = sdl().SDL_NumJoysticks(); i < n; ++i)
        if (sdl().SDL_JoystickGetDeviceInstanceID(i) == sdl2_id(instance_id)) return i;
    return -1;
}

SDL_Gamepad* layer_OpenGamepad(SDL_JoystickID instance_id) {
    const int index = device_index_of(instance_id);
    if (index < 0) return fail("no gamepad with that id"), nullptr;
    return reinterpret_cast<SDL_Gamepad*>(sdl().SDL_GameControllerOpen(index));
}

void layer_CloseGamepad(SDL_Gamepad* gamepad) {
    if (gamepad) sdl().SDL_GameControllerClose(reinterpret_cast<sdl2::GameController*>(gamepad));
}

// SDL3's joystick types share SDL2's numbers (gamepad is SDL2's game
// controller).  SDL2's callbacks have other signatures, so a description
// with callbacks is refused rather than attached without them.
SDL_JoystickID layer_AttachVirtualJoystick(const SDL_VirtualJoystickDesc* desc) {
    if (desc == nullptr) return fail("no description"), 0;
    if (desc->Update || desc->SetPlayerIndex || desc->Rumble || desc->RumbleTriggers || desc->SetLED ||
        desc->SendEffect || desc->SetSensorsEnabled || desc->Cleanup)
        return fail("this SDL's virtual joysticks take no callbacks"), 0;
    if (desc->nballs || desc->ntouchpads || desc->nsensors)
        return fail("this SDL's virtual joysticks have no balls, touchpads or sensors"), 0;
    sdl2::VirtualJoystickDesc d{};
    d.version = sdl2::VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = desc->type;
    d.naxes = desc->naxes;
    d.nbuttons = desc->nbuttons;
    d.nhats = desc->nhats;
    d.vendor_id = desc->vendor_id;
    d.product_id = desc->product_id;
    d.button_mask = desc->button_mask;
    d.axis_mask = desc->axis_mask;
    d.name = desc->name;
    const int index = sdl().SDL_JoystickAttachVirtualEx(&d);
    if (index < 0) return 0;
    const int32_t id = sdl().SDL_JoystickGetDeviceInstanceID(index);
    return id < 0 ? 0 : sdl3_id(id);
}

bool layer_DetachVirtualJoystick(SDL_JoystickID instance_id) {
    const int index = device_index_of(instance_id);
    if (index < 0) return fail("no joystick with that id");
    return sdl().SDL_JoystickDetachVirtual(index) == 0;
}

SDL_Joystick* layer_OpenJoystick(SDL_JoystickID instance_id) {
    const int index = device_index_of(instance_id);
    if (index < 0) return fail("no joystick with that id"), nullptr;
    return reinterpret_cast<SDL_Joystick*>(sdl().SDL_JoystickOpen(index));
}

void layer_CloseJoystick(SDL_Joystick* joystick) {
    if (joystick) sdl().SDL_JoystickClose(reinterpret_cast<sdl2::Joystick*>(joystick));
}

bool layer_SetJoystickVirtualAxis(SDL_Joystick* joystick, int axis, int16_t value) {
    if (joystick == nullptr) return fail("no joystick");
    return sdl().SDL_JoystickSetVirtualAxis(reinterpret_cast<sdl2::Joystick*>(joystick), axis, value) == 0;
}

bool layer_SetJoystickVirtualButton(SDL_Joystick* joystick, int button, bool down) {
    if (joystick == nullptr) return fail("no joystick");
    return sdl().SDL_JoystickSetVirtualButton(reinterpret_cast<sdl2::Joystick*>(joystick), button, down ? 1 : 0) ==
           0;
}

const SymbolRow rows[] = {
    SDL3_LAYER_ROW(SDL_PollEvent, layer_PollEvent),
    SDL3_LAYER_ROW(SDL_OpenGamepad, layer_OpenGamepad),
    SDL3_LAYER_ROW(SDL_CloseGamepad, layer_CloseGamepad),
    SDL3_LAYER_ROW(SDL_AttachVirtualJoystick, layer_AttachVirtualJoystick),
    SDL3_LAYER_ROW(SDL_DetachVirtualJoystick, layer_DetachVirtualJoystick),
    SDL3_LAYER_ROW(SDL_OpenJoystick, layer_OpenJoystick),
    SDL3_LAYER_ROW(SDL_CloseJoystick, layer_CloseJoystick),
    SDL3_LAYER_ROW(SDL_SetJoystickVirtualAxis, layer_SetJoystickVirtualAxis),
    SDL3_LAYER_ROW(SDL_SetJoystickVirtualButton, layer_SetJoystickVirtualButton),
};

}  // namespace

std::span<const SymbolRow> event_rows() { return rows; }

}  // namespace sdl3_layer
