#include "host/dinput/dinput.h"

#include <algorithm>
#include <cstring>

namespace {

// The letters' key codes in alphabetical order.
constexpr uint8_t LETTERS[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                 0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// SDL scancodes 40..100: Return to keypad period, then non-US backslash;
// 0 where no key code exists.
constexpr uint8_t FROM_SDL_40[61] = {
    0x1C, 0x01, 0x0E, 0x0F, 0x39, 0x0C, 0x0D, 0x1A, 0x1B, 0x2B, 0x2B, 0x27, 0x28, 0x29, 0x33, 0x34,  // 40..55
    0x35, 0x3A,                                                                                      // 56..57
    0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x57, 0x58,                          // 58..69 F1..F12
    0xB7, 0x46, 0xC5, 0xD2, 0xC7, 0xC9, 0xD3, 0xCF, 0xD1, 0xCD, 0xCB, 0xD0, 0xC8,                    // 70..82
    0x45, 0xB5, 0x37, 0x4A, 0x4E, 0x9C,                                                              // 83..88
    0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49, 0x52, 0x53,                                // 89..99
    0x56,                                                                                            // 100
};
constexpr uint8_t FROM_SDL_224[8] = {0x1D, 0x2A, 0x38, 0xDB, 0x9D, 0x36, 0xB8, 0xDC};

}  // namespace

std::optional<uint8_t> sdl_to_scancode(uint32_t sdl_scancode) {
    if (sdl_scancode >= 4 && sdl_scancode <= 29) return LETTERS[sdl_scancode - 4];
    if (sdl_scancode >= 30 && sdl_scancode <= 38) return uint8_t(0x02 + (sdl_scancode - 30));  // 1..9
    if (sdl_scancode == 39) return uint8_t(0x0B);                                              // 0
    if (sdl_scancode >= 40 && sdl_scancode <= 100) return FROM_SDL_40[sdl_scancode - 40];
    if (sdl_scancode >= 224 && sdl_scancode <= 231) return FROM_SDL_224[sdl_scancode - 224];
    return std::nullopt;
}

std::optional<uint8_t> vk_to_scancode(uint32_t vk) {
    switch (vk) {
    case 0x08: return 0x0E;
    case 0x09: return 0x0F;
    case 0x0D: return 0x1C;
    case 0x10: return 0x2A;
    case 0x11: return 0x1D;
    case 0x12: return 0x38;
    case 0x1B: return 0x01;
    case 0x20: return 0x39;
    case 0x21: return 0xC9;
    case 0x22: return 0xD1;
    case 0x23: return 0xCF;
    case 0x24: return 0xC7;
    case 0x25: return 0xCB;
    case 0x26: return 0xC8;
    case 0x27: return 0xCD;
    case 0x28: return 0xD0;
    case 0x2D: return 0xD2;
    case 0x2E: return 0xD3;
    case 0x30: return 0x0B;
    case 0x7A: return 0x57;
    case 0x7B: return 0x58;
    default: break;
    }
    if (vk >= 0x31 && vk <= 0x39) return uint8_t(0x02 + (vk - 0x31));
    if (vk >= 0x41 && vk <= 0x5A) return LETTERS[vk - 0x41];
    if (vk >= 0x70 && vk <= 0x79) return uint8_t(0x3B + (vk - 0x70));
    return std::nullopt;
}

void press_key(DinputState& state, unsigned code) {
    if (code >= DINPUT_CODES) return;
    auto& pending = state.pending_release;
    pending.erase(std::remove(pending.begin(), pending.end(), code), pending.end());
    state.key_state[code] = 0x80;
    state.pressed_since_read[code] = 1;
}

void release_key(DinputState& state, unsigned code) {
    if (code >= DINPUT_CODES) return;
    if (state.pressed_since_read[code] != 0) state.pending_release.push_back(code);
    else state.key_state[code] = 0;
}

void input_event(DinputState& state, uint32_t message, uint32_t value) {
    switch (message) {
    case 0x100:
        if (auto code = vk_to_scancode(value)) press_key(state, *code);
        break;
    case 0x101:
        if (auto code = vk_to_scancode(value)) release_key(state, *code);
        break;
    case 0x201: press_key(state, DINPUT_LEFT_BUTTON); break;
    case 0x202: release_key(state, DINPUT_LEFT_BUTTON); break;
    case 0x204: press_key(state, DINPUT_RIGHT_BUTTON); break;
    case 0x205: release_key(state, DINPUT_RIGHT_BUTTON); break;
    default: break;
    }
}

void settle_released_keys(DinputState& state) {
    auto& pending = state.pending_release;
    auto still_unread = [&](uint64_t code) { return code < DINPUT_CODES && state.pressed_since_read[code] != 0; };
    for (uint64_t code : pending)
        if (!still_unread(code) && code < DINPUT_CODES) state.key_state[code] = 0;
    pending.erase(std::remove_if(pending.begin(), pending.end(), [&](uint64_t code) { return !still_unread(code); }),
                  pending.end());
}

void read_keyboard_state(DinputState& state, std::span<uint8_t> out) {
    settle_released_keys(state);
    std::memcpy(out.data(), state.key_state.data(), std::min<size_t>(out.size(), 256));
    std::fill(state.pressed_since_read.begin(), state.pressed_since_read.begin() + 256, 0);
}
