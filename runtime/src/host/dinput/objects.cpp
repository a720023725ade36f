// dinput.dll: one IDirectInput object making the system keyboard and mouse,
// whose devices answer GetDeviceState from the key-state record and the
// cursor position.
#include <algorithm>

#include "cpu/guest_context.h"
#include "host/dinput/dinput.h"
#include "host/mod/guest_strings.h"
#include "host/mod/host.h"
#include "host/mod/imports.h"
#include "sys/guest_memory.h"

namespace {

constexpr uint32_t GUID_SYSMOUSE_FIRST = 0x6F1D2B60u, GUID_SYSKEYBOARD_FIRST = 0x6F1D2B61u;
constexpr uint32_t REGDB_E_CLASSNOTREG = 0x80040154u;

DinputState& state(GuestContext& c) { return *c.host->dinput; }



// Bytes from the address, at most `length`, that lie inside the window.
uint32_t inside_window(uint32_t address, uint64_t length) { return uint32_t(clamp_guest_range(address, length)); }

// CreateDevice(this, guid, out device, outer)
void DirectInput_CreateDevice(GuestContext& c) {
    const uint32_t first = load_u32(c, stack_arg(c, 2)), out = stack_arg(c, 3);
    if (first != GUID_SYSMOUSE_FIRST && first != GUID_SYSKEYBOARD_FIRST) {
        hle_return(c, REGDB_E_CLASSNOTREG, 4);
        return;
    }
    DinputState& d = state(c);
    const uint32_t device = new_guest_object(c, d.vtables[1]);
    d.devices[device] = first == GUID_SYSKEYBOARD_FIRST;
    store_u32(c, out, device);
    hle_return(c, 0, 4);
}

bool is_keyboard(const DinputState& d, uint32_t device) {
    auto found = d.devices.find(device);
    return found == d.devices.end() || found->second;
}

// GetCapabilities(this, DIDEVCAPS*): an object that isn't a device counts as
// a keyboard.
void Device_GetCapabilities(GuestContext& c) {
    const uint32_t caps = stack_arg(c, 2);
    const bool keyboard = is_keyboard(state(c), stack_arg(c, 1));
    const uint32_t size = load_u32(c, caps);
    if (size > 4 && uint64_t(caps) + 4 < GUEST_WINDOW_SIZE) guest_memset(c, caps + 4, inside_window(caps + 4, size - 4), 0);
    store_u32(c, caps + 4, 1);  // attached
    store_u32(c, caps + 8, keyboard ? 3 : 2);
    store_u32(c, caps + 12, keyboard ? 0 : 2);
    store_u32(c, caps + 16, keyboard ? 256 : 2);
    hle_return(c, 0, 2);
}

// GetDeviceState(this, size, data)
void Device_GetDeviceState(GuestContext& c) {
    const uint32_t device = stack_arg(c, 1), size = stack_arg(c, 2), data = stack_arg(c, 3);
    DinputState& d = state(c);
    settle_released_keys(d);
    auto found = d.devices.find(device);
    if (found != d.devices.end() && found->second) {
        read_keyboard_state(d, std::span(c.mem + data, inside_window(data, std::min<uint32_t>(size, 256))));
    } else {
        const uint32_t x = c.host->cursor_position[0], y = c.host->cursor_position[1];
        guest_memset(c, data, inside_window(data, size), 0);
        const uint32_t dx = d.mouse_seen ? x - d.last_mouse_position[0] : 0;
        const uint32_t dy = d.mouse_seen ? y - d.last_mouse_position[1] : 0;
        store_u32(c, data, dx);
        store_u32(c, data + 4, dy);
        d.mouse_seen = true;
        d.last_mouse_position[0] = x;
        d.last_mouse_position[1] = y;
        if (size >= 16) {
            for (unsigned i = 0; i < 4; ++i) store_u8(c, data + 12 + i, d.key_state[DINPUT_LEFT_BUTTON + i]);
            std::fill(d.pressed_since_read.begin() + DINPUT_LEFT_BUTTON, d.pressed_since_read.end(), 0);
        }
    }
    hle_return(c, 0, 3);
}

constexpr ComMethodRow DIRECT_INPUT_ROWS[] = {
    {0x00, 3, query_self}, {0x04, 1, fixed_answer<1, 1>}, {0x08, 1, fixed_answer<0, 1>}, {0x0C, 4, DirectInput_CreateDevice},
};

constexpr ComMethodRow DEVICE_ROWS[] = {
    {0x00, 3, query_self},          {0x04, 1, fixed_answer<1, 1>},     {0x08, 1, fixed_answer<0, 1>},
    {0x0C, 2, Device_GetCapabilities}, {0x18, 3, fixed_answer<0, 3>},  {0x1C, 1, fixed_answer<0, 1>},
    {0x20, 1, fixed_answer<0, 1>},        {0x24, 3, Device_GetDeviceState}, {0x2C, 2, fixed_answer<0, 2>},
    {0x34, 3, fixed_answer<0, 3>},
};

// DirectInputCreateA(hinst, version, out object, outer)
void DirectInputCreateA(GuestContext& c) {
    DinputState& d = state(c);
    if (d.vtables[0] == 0) {
        d.vtables[0] = make_com_vtable(c, "IDirectInput", 8, DIRECT_INPUT_ROWS);
        d.vtables[1] = make_com_vtable(c, "IDirectInputDevice", 18, DEVICE_ROWS);
    }
    store_u32(c, stack_arg(c, 3), new_guest_object(c, d.vtables[0]));
    hle_return(c, 0, 4);
}

}  // namespace

HleHandler resolve_dinput(std::string_view function) {
    return function == "DirectInputCreateA" ? DirectInputCreateA : nullptr;
}
