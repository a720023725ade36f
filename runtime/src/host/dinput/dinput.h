// The Host's DirectInput part: keys and mouse buttons as DirectInput sees
// them.  Every input path of the runtime feeds it (window events, scripts,
// the controller), whatever kind of program runs; a key that goes down and
// up between two reads is still seen down by the next read.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

struct GuestContext;
using HleHandler = void (*)(GuestContext&);

// Key codes are PC set-1 scan codes, 0x80 added for keys behind an 0xE0
// prefix; 256 and 257 are the left and right mouse buttons.
inline constexpr unsigned DINPUT_LEFT_BUTTON = 256;
inline constexpr unsigned DINPUT_RIGHT_BUTTON = 257;
inline constexpr unsigned DINPUT_CODES = 260;

struct DinputState {
    std::vector<uint64_t> pending_release;  // released before the game read them
    std::map<uint32_t, bool> devices;       // guest device object: is a keyboard
    bool mouse_seen = false;
    uint32_t last_mouse_position[2] = {0, 0};
    std::array<uint8_t, DINPUT_CODES> pressed_since_read{};
    uint32_t vtables[2] = {0, 0};  // IDirectInput, IDirectInputDevice
    std::array<uint8_t, DINPUT_CODES> key_state{};  // 0x80 down
};

// The emulated dinput.dll function by exact name; null for any other name.
HleHandler resolve_dinput(std::string_view function);

// A window-message style event: 0x100/0x101 key down/up with a virtual key,
// 0x201/0x202 and 0x204/0x205 the left and right mouse button; other
// messages change nothing.
void input_event(DinputState& state, uint32_t message, uint32_t value);
// The key code of a Windows virtual key (bit 7 marks an extended key).
std::optional<uint8_t> vk_to_scancode(uint32_t virtual_key);
// The key code of an SDL scancode.
std::optional<uint8_t> sdl_to_scancode(uint32_t sdl_scancode);

void press_key(DinputState& state, unsigned code);
// A key the game has not read since it went down stays down until the read.
void release_key(DinputState& state, unsigned code);
// The start of every device read: keys released after they were read go up.
void settle_released_keys(DinputState& state);
// A keyboard read: the first bytes of the key state; every key counts as read.
void read_keyboard_state(DinputState& state, std::span<uint8_t> out);
