/* DXINPUT.EXE: the DirectInput keyboard and mouse, read about four times a
   second; every change is printed ("key 1e down", "key 1e up", "mouse dx
   dy", "button 0 down").  Runs for the milliseconds on its command line
   (4000 without them). */
#define DIRECTINPUT_VERSION 0x0500
#include <dinput.h>

#include "../kernel32/k32.h"
#include "../user32/u32.h"
#include "dx.h"

static void check(const char* what, HRESULT result) {
    if (result != DI_OK) {
        dx_result(what, result);
        ExitProcess(1);
    }
}

static void capabilities(const char* name, LPDIRECTINPUTDEVICE device) {
    DIDEVCAPS caps;
    fill_bytes(&caps, 0xAA, sizeof caps);
    caps.dwSize = sizeof caps;
    check("GetCapabilities", IDirectInputDevice_GetCapabilities(device, &caps));
    put(name);
    put(" flags ");
    put_hex(caps.dwFlags);
    put(" type ");
    put_hex(caps.dwDevType & 0xFF);
    put(" axes ");
    put_dec(caps.dwAxes);
    put(" buttons ");
    put_dec(caps.dwButtons);
    put(" povs ");
    put_dec(caps.dwPOVs);
    put("\n");
}

void mainCRTStartup(void) {
    LPDIRECTINPUT input;
    LPDIRECTINPUTDEVICE keyboard, mouse, other;
    BYTE keys[256], last_keys[256];
    DIMOUSESTATE state;
    BYTE last_buttons[4] = {0, 0, 0, 0};
    static const GUID joystick = {0x6F1D2B70, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0, 0}};
    HWND window;
    DWORD run_for = timer_period(4000), start;
    int i;

    put("begin DXINPUT\n");
    window = dx_window("DXINPUT");
    check("DirectInputCreateA", DirectInputCreateA(GetModuleHandleA(0), DIRECTINPUT_VERSION, &input, 0));
    check("keyboard", IDirectInput_CreateDevice(input, &GUID_SysKeyboard, &keyboard, 0));
    check("mouse", IDirectInput_CreateDevice(input, &GUID_SysMouse, &mouse, 0));
    dx_result("joystick", IDirectInput_CreateDevice(input, &joystick, &other, 0));
    check("SetDataFormat", IDirectInputDevice_SetDataFormat(keyboard, &c_dfDIKeyboard));
    check("SetDataFormat", IDirectInputDevice_SetDataFormat(mouse, &c_dfDIMouse));
    check("SetCooperativeLevel",
          IDirectInputDevice_SetCooperativeLevel(keyboard, window, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND));
    check("SetCooperativeLevel",
          IDirectInputDevice_SetCooperativeLevel(mouse, window, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND));
    check("Acquire", IDirectInputDevice_Acquire(keyboard));
    check("Acquire", IDirectInputDevice_Acquire(mouse));
    capabilities("keyboard", keyboard);
    capabilities("mouse", mouse);
    fill_bytes(last_keys, 0, sizeof last_keys);
    put("reading\n");

    start = GetTickCount();
    while (GetTickCount() - start < run_for) {
        dx_pump_for(250);
        check("keyboard state", IDirectInputDevice_GetDeviceState(keyboard, sizeof keys, keys));
        for (i = 0; i < 256; ++i)
            if (keys[i] != last_keys[i]) {
                put("key ");
                put_hex((unsigned)i);
                put(keys[i] & 0x80 ? " down\n" : " up\n");
                last_keys[i] = keys[i];
            }
        check("mouse state", IDirectInputDevice_GetDeviceState(mouse, sizeof state, &state));
        if (state.lX != 0 || state.lY != 0) {
            put("mouse ");
            if (state.lX < 0) put("-");
            put_dec((unsigned)(state.lX < 0 ? -state.lX : state.lX));
            put(" ");
            if (state.lY < 0) put("-");
            put_dec((unsigned)(state.lY < 0 ? -state.lY : state.lY));
            put("\n");
        }
        for (i = 0; i < 4; ++i)
            if (state.rgbButtons[i] != last_buttons[i]) {
                put_line(state.rgbButtons[i] & 0x80 ? "button down" : "button up", (unsigned)i);
                last_buttons[i] = state.rgbButtons[i];
            }
    }
    IDirectInputDevice_Unacquire(keyboard);
    IDirectInputDevice_Unacquire(mouse);
    IDirectInputDevice_Release(keyboard);
    IDirectInputDevice_Release(mouse);
    IDirectInput_Release(input);
    put("end DXINPUT\n");
    ExitProcess(0);
}
