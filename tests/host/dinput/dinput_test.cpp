// DirectInput's key state: virtual keys to key codes, mouse buttons, and a
// press and release between two reads.
#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "host/dinput/dinput.h"

namespace {

TEST(DinputKeys, VirtualKeysGiveSetOneCodes) {
    struct Case {
        uint32_t vk;
        std::optional<uint8_t> code;
    } cases[] = {
        {0x08, 0x0E}, {0x09, 0x0F}, {0x0D, 0x1C}, {0x10, 0x2A}, {0x11, 0x1D}, {0x12, 0x38}, {0x1B, 0x01},
        {0x20, 0x39}, {0x21, 0xC9}, {0x22, 0xD1}, {0x23, 0xCF}, {0x24, 0xC7}, {0x25, 0xCB}, {0x26, 0xC8},
        {0x27, 0xCD}, {0x28, 0xD0}, {0x2D, 0xD2}, {0x2E, 0xD3}, {0x30, 0x0B}, {0x31, 0x02}, {0x39, 0x0A},
        {'A', 0x1E},  {'M', 0x32},  {'Z', 0x2C},  {0x70, 0x3B}, {0x79, 0x44}, {0x7A, 0x57}, {0x7B, 0x58},
        {0x2F, std::nullopt}, {'a', std::nullopt}, {0x7C, std::nullopt}, {0x1000041, std::nullopt},
    };
    for (const Case& k : cases) EXPECT_EQ(vk_to_scancode(k.vk), k.code) << std::hex << k.vk;
}

TEST(DinputKeys, MouseButtonsAndKeysFollowTheReadRule) {
    DinputState state;
    input_event(state, 0x201, 1);  // left down
    input_event(state, 0x204, 2);  // right down
    input_event(state, 0x202, 0);  // left up before any read
    EXPECT_EQ(state.key_state[DINPUT_LEFT_BUTTON], 0x80) << "still down until read";
    EXPECT_EQ(state.key_state[DINPUT_RIGHT_BUTTON], 0x80);
    input_event(state, 0x200, 0);  // motion changes nothing
    input_event(state, 0x102, 'a');

    // Press, release, press, read, release, read: down, then up.
    std::array<uint8_t, 256> keys{};
    input_event(state, 0x100, 'A');
    input_event(state, 0x101, 'A');
    input_event(state, 0x100, 'A');
    read_keyboard_state(state, keys);
    EXPECT_EQ(keys[0x1E], 0x80);
    input_event(state, 0x101, 'A');
    read_keyboard_state(state, keys);
    EXPECT_EQ(keys[0x1E], 0);
    // A virtual key without a code changes nothing.
    DinputState before = state;
    input_event(state, 0x100, 0x2F);
    EXPECT_EQ(state.key_state, before.key_state);
}

}  // namespace
