// Windows has no SDL2 and no layer over it: sdl_events never takes the
// layer's road there (on_the_layer() is false), so these are never called.
// They answer as a driver that can do nothing would.
#include "support/sdl2_driver.h"

namespace sdl2_driver {

bool push_key(bool, uint32_t, int, int32_t, uint16_t, bool) { return false; }
bool push_motion(uint32_t, uint32_t, int, int, int, int) { return false; }
bool push_button(bool, uint32_t, uint8_t, uint8_t, int, int) { return false; }
bool push_wheel(int, float, int, int) { return false; }
bool push_window_resized(uint32_t, int, int) { return false; }
bool push_window_close(uint32_t) { return false; }
bool push_window_take_focus(uint32_t) { return false; }
bool push_quit() { return false; }
bool push_controller_axis(int32_t, uint8_t, int16_t) { return false; }
bool push_controller_button(int32_t, uint8_t, bool) { return false; }
bool push_controller_removed(int32_t) { return false; }
bool push_text_input(const char*) { return false; }
bool push_drop_file(const char*) { return false; }
int scancode_a() { return -1; }
int scancode_f11() { return -1; }
int32_t keycode_a() { return -1; }
int32_t keycode_f11() { return -1; }
uint16_t mod_left_shift() { return 0; }
uint32_t left_button_mask() { return 0; }
uint8_t axis_left_trigger() { return 0; }
uint8_t button_right_shoulder() { return 0; }
int attach_virtual_gamepad() { return -1; }
int32_t instance_id(int) { return -1; }
void detach_virtual(int) {}
bool gamepad_opened(int32_t) { return false; }
int joystick_button(int32_t, int) { return -1; }
bool park_pointer(int, int) { return false; }
bool wait_until_taken(int) { return false; }
void allow_background_joystick_events() {}
const char* last_error() { return "no SDL2 on this system"; }

}  // namespace sdl2_driver
