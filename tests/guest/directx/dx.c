#include "dx.h"

#include "../kernel32/k32.h"

static int key_went_down;

static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_KEYDOWN) key_went_down = 1;
    return DefWindowProcA(window, message, wparam, lparam);
}

HWND dx_window(const char* name) {
    WNDCLASSA window_class;
    HWND window;
    fill_bytes(&window_class, 0, sizeof window_class);
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = GetModuleHandleA(0);
    window_class.lpszClassName = name;
    RegisterClassA(&window_class);
    window = CreateWindowExA(0, name, name, WS_POPUP, 0, 0, 640, 480, 0, 0, window_class.hInstance, 0);
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    return window;
}

int dx_pump(void) {
    MSG msg;
    key_went_down = 0;
    while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return key_went_down;
}

void dx_wait_key(void) {
    while (!dx_pump()) Sleep(5);
}

void dx_pump_for(DWORD milliseconds) {
    DWORD start = GetTickCount();
    while (GetTickCount() - start < milliseconds) {
        dx_pump();
        Sleep(5);
    }
}

void dx_result(const char* label, HRESULT result) { put_line_hex(label, (unsigned)result); }
