/* U32WIN.EXE: one window with a GetMessageA / DispatchMessageA loop; its
   window procedure prints every message with its parameters.  A window timer
   ends it: at its first WM_TIMER the window is destroyed, WM_DESTROY posts
   the quit message, and the exit code comes back with it.  The timer's
   period comes from the command line (milliseconds, 1500 without one). */
#include "../kernel32/k32.h"
#include "u32.h"

#define EXIT_CODE 5

static HWND main_window;


static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    put("message ");
    put_hex(message);
    put(" ");
    put_hex((unsigned)wparam);
    put(" ");
    put_hex((unsigned)lparam);
    put(window == main_window || main_window == 0 ? "\n" : " another window\n");
    switch (message) {
    case WM_TIMER:
        KillTimer(window, 1);
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(EXIT_CODE);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

void mainCRTStartup(void) {
    WNDCLASSA window_class;
    MSG msg;
    fill_bytes(&window_class, 0, sizeof window_class);
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = GetModuleHandleA(0);
    window_class.lpszClassName = "U32WIN";
    put("begin U32WIN\n");
    RegisterClassA(&window_class);
    main_window = CreateWindowExA(0, "U32WIN", "U32WIN", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, 0, 0,
                                  window_class.hInstance, 0);
    ShowWindow(main_window, SW_SHOW);
    UpdateWindow(main_window);
    SetTimer(main_window, 1, timer_period(1500), 0);
    while (GetMessageA(&msg, 0, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    put_line("quit with", (unsigned)msg.wParam);
    put("end U32WIN\n");
    ExitProcess((UINT)msg.wParam);
}
