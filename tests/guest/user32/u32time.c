/* U32TIME.EXE: window timers as the runtime defines them: ids of timers
   without a window, id 0, a timer set again, a timer polled rarely, and a
   timer procedure reached through DispatchMessageA. */
#include "../kernel32/k32.h"

static HWND main_window;

static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcA(window, message, wparam, lparam);
}

static void CALLBACK timer_procedure(HWND window, UINT message, UINT_PTR id, DWORD time) {
    (void)id;
    (void)time;
    put("timer procedure: ");
    put(window == main_window ? "the main window" : "another window");
    put_line_hex(", message", message);
}

/* Takes every waiting message; prints the ids of the WM_TIMERs among them
   and dispatches them. */
static void drain(const char* label) {
    MSG msg;
    put(label);
    while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) {
        if (msg.message != WM_TIMER) continue;
        put(" ");
        put_dec((unsigned)msg.wParam);
        put(msg.hwnd == main_window ? "" : "(no window)");
        DispatchMessageA(&msg);
    }
    put("\n");
}

void mainCRTStartup(void) {
    WNDCLASSA window_class;
    fill_bytes(&window_class, 0, sizeof window_class);
    window_class.lpfnWndProc = window_procedure;
    window_class.lpszClassName = "U32TIME";
    put("begin U32TIME\n");
    RegisterClassA(&window_class);
    main_window = CreateWindowExA(0, "U32TIME", "U32TIME", 0, 0, 0, 640, 480, 0, 0, 0, 0);

    UINT_PTR fresh = SetTimer(0, 5, 100, timer_procedure);
    put_line("a timer without a window got its own id instead of 5:", fresh != 5 && fresh != 0);
    put_line("KillTimer(0, 5)", KillTimer(0, 5));
    put_line("KillTimer(0, its id)", KillTimer(0, fresh));
    put_line("KillTimer(0, its id) again", KillTimer(0, fresh));

    put_line("SetTimer(window, 0, 50)", (unsigned)SetTimer(main_window, 0, 50, 0));
    put_line("KillTimer(window, 0)", KillTimer(main_window, 0));

    /* Set again, a timer starts anew at the end of the list. */
    SetTimer(main_window, 1, 100, 0);
    SetTimer(main_window, 2, 100, 0);
    SetTimer(main_window, 1, 100, 0);
    Sleep(300);
    drain("set again:");
    KillTimer(main_window, 1);
    KillTimer(main_window, 2);

    /* A 100 ms timer polled every 500 ms: one WM_TIMER a poll. */
    SetTimer(main_window, 3, 100, 0);
    for (int poll = 0; poll < 4; ++poll) {
        Sleep(500);
        drain("poll:");
    }
    KillTimer(main_window, 3);

    /* A timer without a window, with a procedure. */
    UINT_PTR own = SetTimer(0, 0, 20, timer_procedure);
    Sleep(100);
    MSG msg;
    while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE))
        if (msg.message == WM_TIMER && msg.wParam == own) {
            put(msg.hwnd == main_window ? "windowless WM_TIMER carries the main window\n"
                                        : "windowless WM_TIMER carries no window\n");
            DispatchMessageA(&msg);
        }
    KillTimer(0, own);
    put("end U32TIME\n");
    ExitProcess(0);
}
