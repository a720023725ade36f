// DirectInput's key state: virtual keys to key codes, mouse buttons, a press
// and release between two reads; and the DirectInput objects that read it.
#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "host/dinput/dinput.h"
#include "host/mod/host.h"
#include "sys/fatal.h"
#include "support/com_fixture.h"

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

class DirectInput : public ComFixture {
protected:
    void SetUp() override {
        const uint32_t out = scratch(4);
        EXPECT_EQ(call(resolve_dinput("DirectInputCreateA"), {0x400000, 0x500, out, 0}), 0u);
        input = load_u32(c, out);
        keyboard = device(0x6F1D2B61);
        mouse = device(0x6F1D2B60);
    }

    uint32_t device(uint32_t guid_first) {
        const uint32_t guid = scratch(16), out = scratch(4);
        store_u32(c, guid, guid_first);
        store_u32(c, guid + 4, 0x11CF0000u | 0xC977);
        EXPECT_EQ(method(input, 0x0C, {guid, out, 0}), 0u);
        return load_u32(c, out);
    }

    void event(uint32_t message, uint32_t value) { input_event(*c.host->dinput, message, value); }

    // A keyboard read of `size` bytes; gives the byte of the key.
    uint8_t key_read(uint8_t code, uint32_t size = 256) {
        const uint32_t data = scratch(260);
        EXPECT_EQ(method(keyboard, 0x24, {size, data}), 0u);
        return load_u8(c, data + code);
    }

    struct MouseRead {
        int32_t dx, dy, dz;
        uint8_t left, right;
    };
    MouseRead mouse_read(uint32_t size = 16) {
        const uint32_t data = scratch(20);
        guest_memset(c, data, 20, 0xAA);
        EXPECT_EQ(method(mouse, 0x24, {size, data}), 0u);
        if (size < 16) {
            EXPECT_EQ(load_u8(c, data + 12), size > 12 ? 0 : 0xAA) << "no buttons in " << size;
        }
        return {int32_t(load_u32(c, data)), int32_t(load_u32(c, data + 4)), int32_t(load_u32(c, data + 8)),
                load_u8(c, data + 12), load_u8(c, data + 13)};
    }

    uint32_t input = 0, keyboard = 0, mouse = 0;
};

// The read sequences: events, then what each following read sees of A.
TEST_F(DirectInput, KeyboardReadsSeeEveryPress) {
    struct Step {
        bool read;
        uint32_t message;  // when not a read
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<uint8_t> reads;
    } cases[] = {
        {"down and up between two reads", {{false, 0x100}, {false, 0x101}, {true, 0}, {true, 0}}, {0x80, 0}},
        {"up after the read goes at once", {{false, 0x100}, {true, 0}, {false, 0x101}, {true, 0}}, {0x80, 0}},
        {"down, up, down, read, up, read",
         {{false, 0x100}, {false, 0x101}, {false, 0x100}, {true, 0}, {false, 0x101}, {true, 0}},
         {0x80, 0}},
        {"held across reads", {{false, 0x100}, {true, 0}, {true, 0}, {false, 0x101}, {true, 0}}, {0x80, 0x80, 0}},
    };
    for (const Case& k : cases) {
        std::vector<uint8_t> seen;
        for (const Step& s : k.steps) {
            if (s.read) seen.push_back(key_read(0x1E));
            else event(s.message, 'A');
        }
        EXPECT_EQ(seen, k.reads) << k.what;
    }
    // A mouse read settles the keys too.
    event(0x100, 'A');
    key_read(0x1E);
    event(0x100, 0x26);  // Up: 0xC8
    event(0x101, 0x26);
    mouse_read();
    EXPECT_EQ(key_read(0xC8), 0x80) << "pressed since the keyboard's read";
    EXPECT_EQ(key_read(0xC8), 0);
}

TEST_F(DirectInput, AShortReadCopiesOnlyItsBytes) {
    event(0x100, 0x26);  // 0xC8, beyond a 128-byte read
    event(0x100, 'A');
    const uint32_t data = scratch(256);
    guest_memset(c, data, 256, 0xAA);
    EXPECT_EQ(method(keyboard, 0x24, {128, data}), 0u);
    EXPECT_EQ(load_u8(c, data + 0x1E), 0x80);
    EXPECT_EQ(load_u8(c, data + 0x1F), 0);
    EXPECT_EQ(load_u8(c, data + 128), 0xAA);
    EXPECT_EQ(load_u8(c, data + 0xC8), 0xAA);
    // At most 256 bytes, however many the game asks for.
    guest_memset(c, data, 256, 0xAA);
    const uint32_t big = scratch(300);
    guest_memset(c, big, 300, 0xAA);
    EXPECT_EQ(method(keyboard, 0x24, {0xFFFFFFFF, big}), 0u);
    EXPECT_EQ(load_u8(c, big + 0xC8), 0x80);
    EXPECT_EQ(load_u8(c, big + 256), 0xAA);
}

TEST_F(DirectInput, MouseDeltasAndButtons) {
    c.host->cursor_position[0] = 100;
    c.host->cursor_position[1] = 100;
    MouseRead r = mouse_read();
    EXPECT_EQ(r.dx, 0);
    EXPECT_EQ(r.dy, 0);
    c.host->cursor_position[0] = 110;
    c.host->cursor_position[1] = 95;
    r = mouse_read();
    EXPECT_EQ(r.dx, 10);
    EXPECT_EQ(r.dy, -5);
    EXPECT_EQ(r.dz, 0);
    r = mouse_read();
    EXPECT_EQ(r.dx, 0);

    // A click between two reads is seen once; a 12-byte read has no buttons
    // and leaves the press pending.
    event(0x201, 1);
    event(0x202, 0);
    event(0x204, 2);
    r = mouse_read(12);
    r = mouse_read();
    EXPECT_EQ(r.left, 0x80);
    EXPECT_EQ(r.right, 0x80);
    r = mouse_read();
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 0x80) << "still held";
    event(0x205, 0);
    EXPECT_EQ(mouse_read().right, 0);
    // A keyboard read leaves the buttons pending.
    event(0x201, 1);
    event(0x202, 0);
    key_read(0);
    EXPECT_EQ(mouse_read().left, 0x80);
}

TEST_F(DirectInput, DevicesAndCapabilities) {
    EXPECT_NE(keyboard, mouse);
    EXPECT_EQ(load_u32(c, keyboard), load_u32(c, mouse)) << "one device vtable";
    const uint32_t guid = scratch(16), out = scratch(4);
    store_u32(c, guid, 0x6F1D2B62);
    store_u32(c, out, 0x55);
    EXPECT_EQ(method(input, 0x0C, {guid, out, 0}), 0x80040154u);
    EXPECT_EQ(load_u32(c, out), 0x55u);
    EXPECT_EQ(c.host->dinput->devices.size(), 2u);

    struct Case {
        uint32_t device, size;
        std::vector<uint32_t> wanted;  // the first seven dwords
    } cases[] = {
        {keyboard, 24, {24, 1, 3, 0, 256, 0, 0xAAAAAAAA}},
        {mouse, 24, {24, 1, 2, 2, 2, 0, 0xAAAAAAAA}},
        {mouse, 2, {2, 1, 2, 2, 2, 0xAAAAAAAA, 0xAAAAAAAA}},
        {0x1234, 28, {28, 1, 3, 0, 256, 0, 0}},  // not a device: a keyboard
    };
    for (const Case& k : cases) {
        const uint32_t caps = scratch(32);
        guest_memset(c, caps, 32, 0xAA);
        store_u32(c, caps, k.size);
        EXPECT_EQ(call(handler_at(keyboard, 0x0C), {k.device, caps}), 0u);
        for (unsigned i = 0; i < k.wanted.size(); ++i)
            EXPECT_EQ(load_u32(c, caps + 4 * i), k.wanted[i]) << std::hex << k.device << " size " << k.size << " dword " << i;
    }

    // The answers that only report success; the interface of the object is
    // itself.
    for (uint32_t object : {input, keyboard}) {
        EXPECT_EQ(method(object, 0x00, {guid, out}), 0u);
        EXPECT_EQ(load_u32(c, out), object);
        EXPECT_EQ(method(object, 0x04, {}), 1u);
        EXPECT_EQ(method(object, 0x08, {}), 0u);
    }
    EXPECT_EQ(method(keyboard, 0x18, {guid, 0}), 0u);
    EXPECT_EQ(method(keyboard, 0x1C, {}), 0u);
    EXPECT_EQ(method(keyboard, 0x20, {}), 0u);
    EXPECT_EQ(method(keyboard, 0x2C, {0x1234}), 0u);
    EXPECT_EQ(method(keyboard, 0x34, {0x104, 6}), 0u);
    for (uint32_t offset : {0x10u, 0x14u, 0x28u, 0x30u, 0x38u, 0x3Cu, 0x40u, 0x44u})
        EXPECT_EQ(handler_at(keyboard, offset), nullptr) << std::hex << offset;
    EXPECT_EQ(resolve_dinput("DirectInputCreateW"), nullptr);

    // The vtables are made once.
    const uint32_t vtables[2] = {c.host->dinput->vtables[0], c.host->dinput->vtables[1]};
    const uint32_t another = scratch(4);
    call(resolve_dinput("DirectInputCreateA"), {0, 0x500, another, 0});
    EXPECT_EQ(load_u32(c, load_u32(c, another)), vtables[0]);
    EXPECT_EQ(c.host->dinput->vtables[1], vtables[1]);
    FatalErrorsThrow throws;
    const uint32_t slot = load_u32(c, load_u32(c, input) + 0x10);
    try {
        dispatch_guest_call(c, slot);
        ADD_FAILURE() << "EnumDevices has no handler";
    } catch (const FatalError& e) {
        EXPECT_STREQ(e.what(), "the runtime doesn't have IDirectInput method 0x10 yet");
    }
}

// Mouse and keyboard reads at the top of guest memory stop there.
TEST_F(DirectInput, ReadsStopAtTheTopOfGuestMemory) {
    store_u32(c, 0, 0x12345678);
    event(0x100, 0x26);
    EXPECT_EQ(method(keyboard, 0x24, {256, 0xFFFFFF00u}), 0u);
    EXPECT_EQ(load_u8(c, 0xFFFFFFC8u), 0x80);
    EXPECT_EQ(method(mouse, 0x24, {0xFFFFFFFF, 0xFFFFFF00u}), 0u);
    EXPECT_EQ(load_u32(c, 0), 0x12345678u);
}

}  // namespace
