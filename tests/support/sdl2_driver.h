// Real SDL2 events and devices for tests, built with SDL2's own header in
// sdl2_driver.cpp (SDL2's names clash with SDL3's, so no test file sees
// both).  Each push puts one event into SDL2's queue and reports success.
#pragma once

#include <cstdint>

namespace sdl2_driver {

bool push_key(bool down, uint32_t window, int scancode, int32_t keycode, uint16_t mod, bool repeat);
bool push_motion(uint32_t window, uint32_t state, int x, int y, int xrel, int yrel);
bool push_button(bool down, uint32_t window, uint8_t button, uint8_t clicks, int x, int y);
bool push_wheel(int y, float precise_y, int mouse_x, int mouse_y);
bool push_window_resized(uint32_t window, int w, int h);
bool push_window_close(uint32_t window);
bool push_window_take_focus(uint32_t window);
bool push_quit();
bool push_controller_axis(int32_t which, uint8_t axis, int16_t value);
bool push_controller_button(int32_t which, uint8_t button, bool down);
bool push_controller_removed(int32_t which);
bool push_text_input(const char* text);
bool push_drop_file(const char* path);

// SDL2's numbers for the keys and buttons the tests use.
int scancode_a();
int scancode_f11();
int32_t keycode_a();
int32_t keycode_f11();
uint16_t mod_left_shift();
uint32_t left_button_mask();
uint8_t axis_left_trigger();
uint8_t button_right_shoulder();

// A virtual SDL2 game controller: its device index, or -1.
int attach_virtual_gamepad();
int32_t instance_id(int device_index);
void detach_virtual(int device_index);
// Whether some part of the program has opened the controller as a gamepad.
bool gamepad_opened(int32_t instance_id);
// The button as SDL2 last read it from the device in a pump: 1 pressed, 0
// released, -1 when the joystick isn't open.
int joystick_button(int32_t instance_id, int button);

// Starts SDL2's video for the test itself and moves the pointer to a place
// of the screen, so that no window finds it inside at the start.
bool park_pointer(int x, int y);
// Waits until the events pushed so far have been taken from SDL2's queue;
// false when they are still there after the time given.
bool wait_until_taken(int timeout_ms);

// Joystick events reach a window only while it has focus unless this is on.
void allow_background_joystick_events();
const char* last_error();

}  // namespace sdl2_driver
