// Input for tests that drive the runtime through the SDL it uses: events put
// into that SDL's queue and a virtual gamepad made with SDL3's calls.  On a
// real SDL3 the events go through its SDL_PushEvent; on our layer, which
// reads SDL2's queue and has no SDL_PushEvent, through SDL2's (sdl2_driver).
// Each push reports whether the event was queued.
#pragma once

#include <cstdint>
#include <string>

#include "sys/sdl3_abi.h"

namespace sdl_events {

// Whether the SDL in use is our layer over SDL2.
bool on_the_layer();
// The SDL in use's last error.
const char* last_error();

bool push_quit();
bool push_key(SDL_Keycode key, bool down);
// A file dropped on no window in particular.
bool push_drop_file(const std::string& path);
bool push_gamepad_button(SDL_JoystickID which, uint8_t button, bool down);
bool push_gamepad_axis(SDL_JoystickID which, uint8_t axis, int16_t value);

// Waits until the events queued so far have been taken from the queue;
// false when some are still there after the time given.
bool wait_until_taken(int timeout_ms);

// Starts the video subsystem and moves the pointer to a place of the
// screen, so that no window finds it inside at the start.
bool park_pointer(float x, float y);
// Joystick events reach a window only while it has focus unless this is on
// (an X server without a window manager gives no window focus).
bool allow_background_joystick_events();

// A virtual gamepad with SDL3's axes and buttons; detached when destroyed.
class VirtualGamepad {
public:
    VirtualGamepad();
    ~VirtualGamepad();
    VirtualGamepad(const VirtualGamepad&) = delete;
    VirtualGamepad& operator=(const VirtualGamepad&) = delete;

    // False when SDL refused it (see last_error).
    bool attached() const { return stick_ != nullptr; }
    SDL_JoystickID id() const { return id_; }
    bool set_button(int button, bool down);
    bool set_axis(int axis, int16_t value);
    // Whether some part of the program has opened it as a gamepad.
    bool opened_as_gamepad() const;
    // Whether SDL has read the button as `down` from the device in one of
    // its pumps (it then queues the button's events).
    bool button_seen(int button, bool down) const;
    // Unplugs it; false when SDL couldn't.
    bool detach();

private:
    SDL_JoystickID id_ = 0;
    SDL_Joystick* stick_ = nullptr;
};

}  // namespace sdl_events
