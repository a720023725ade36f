/* U32RES.EXE: its menu, accelerators and dialogs come from its resources.
   Its window has the menu; the dialog procedure fills the list, sets the
   slider's range, runs a dialog timer and, at OK, reads every control and
   ends with a result made from them.  Then the window runs until its timer
   ends it; the commands that reach it, from the menu or through the
   accelerators, are printed.  The timer's period comes from the command
   line (milliseconds, 1500 without one). */
#include "../kernel32/k32.h"
#include "u32.h"

#include <commctrl.h>

#include "u32res.h"

#define EXIT_CODE 6


static unsigned item_message(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam) {
    return (unsigned)SendDlgItemMessageA(dialog, id, message, wparam, lparam);
}

static INT_PTR CALLBACK settings_procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_INITDIALOG:
        put_line_hex("init dialog", (unsigned)lparam);
        item_message(dialog, IDC_LIST, LB_ADDSTRING, 0, (LPARAM) "Forest");
        item_message(dialog, IDC_LIST, LB_ADDSTRING, 0, (LPARAM) "Caf\xE9 du monde");
        item_message(dialog, IDC_LIST, LB_ADDSTRING, 0, (LPARAM) "Tab\tstop");
        item_message(dialog, IDC_LIST, LB_SETCURSEL, 0, 0);
        item_message(dialog, IDC_SLIDER, TBM_SETRANGE, TRUE, MAKELONG(0, 50));
        item_message(dialog, IDC_SLIDER, TBM_SETPOS, TRUE, 10);
        CheckRadioButton(dialog, IDC_EASY, IDC_HARD, IDC_EASY);
        SetDlgItemTextA(dialog, IDC_NAME, "Player");
        /* The extended dialog's timer doesn't come due while a script
           drives it; the first one's comes due well after a script's steps
           before its wait, however slowly a busy machine runs them. */
        SetTimer(dialog, 7, lparam == IDD_SETTINGS ? 600 : 60000, 0);
        return TRUE;
    case WM_TIMER:
        put_line("dialog timer", (unsigned)wparam);
        KillTimer(dialog, 7);
        SetDlgItemTextA(dialog, IDC_TIMER_TEXT, "Timer: fired");
        return TRUE;
    case WM_HSCROLL:
        put("scroll ");
        put_dec(LOWORD(wparam));
        put_line(" at", item_message(dialog, IDC_SLIDER, TBM_GETPOS, 0, 0));
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case IDC_LIST:
            if (HIWORD(wparam) == LBN_SELCHANGE)
                put_line("list selection", item_message(dialog, IDC_LIST, LB_GETCURSEL, 0, 0));
            return TRUE;
        case IDC_EFFECTS:
        case IDC_ALONE: {
            /* Not automatic: the procedure ticks them itself. */
            unsigned ticked = item_message(dialog, LOWORD(wparam), BM_GETCHECK, 0, 0);
            item_message(dialog, LOWORD(wparam), BM_SETCHECK, ticked ? BST_UNCHECKED : BST_CHECKED, 0);
            put_line("ticked by the procedure", LOWORD(wparam));
            return TRUE;
        }
        case IDOK: {
            char name[32], line[64];
            unsigned music = item_message(dialog, IDC_MUSIC, BM_GETCHECK, 0, 0);
            unsigned effects = item_message(dialog, IDC_EFFECTS, BM_GETCHECK, 0, 0);
            unsigned hard = item_message(dialog, IDC_HARD, BM_GETCHECK, 0, 0);
            unsigned alone = item_message(dialog, IDC_ALONE, BM_GETCHECK, 0, 0);
            unsigned selection = item_message(dialog, IDC_LIST, LB_GETCURSEL, 0, 0);
            unsigned volume = item_message(dialog, IDC_SLIDER, TBM_GETPOS, 0, 0);
            unsigned length = GetDlgItemTextA(dialog, IDC_NAME, name, sizeof name);
            unsigned line_length = item_message(dialog, IDC_LIST, LB_GETTEXT, selection, (LPARAM)line);
            put("ok: music ");
            put_dec(music);
            put(" effects ");
            put_dec(effects);
            put(" hard ");
            put_dec(hard);
            put(" alone ");
            put_dec(alone);
            put(" line ");
            put_dec(selection);
            put(" volume ");
            put_dec(volume);
            put(" name ");
            put_n(name, length);
            put(" text ");
            put_bytes(line, line_length);
            put("\n");
            EndDialog(dialog, music | effects << 1 | hard << 2 | alone << 3 | selection << 4 | volume << 8);
            return TRUE;
        }
        case IDCANCEL:
            put("cancel\n");
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        default:
            put_line("dialog command", LOWORD(wparam));
            return TRUE;
        }
    }
    return FALSE;
}

static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_COMMAND:
        put_line_hex("command", (unsigned)wparam);
        return 0;
    case WM_TIMER:
        KillTimer(window, 9);
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(EXIT_CODE);
        return 0;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

void mainCRTStartup(void) {
    HINSTANCE instance = GetModuleHandleA(0);
    WNDCLASSA window_class;
    MSG msg;
    put("begin U32RES\n");
    /* The window first: a dialog is shown only while the game window exists. */
    fill_bytes(&window_class, 0, sizeof window_class);
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = instance;
    window_class.lpszClassName = "U32RES";
    RegisterClassA(&window_class);
    HMENU menu = LoadMenuA(instance, MAKEINTRESOURCEA(IDM_MAIN));
    HWND window = CreateWindowExA(0, "U32RES", "U32RES", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, 0, menu, instance, 0);
    HACCEL accelerators = LoadAcceleratorsA(instance, MAKEINTRESOURCEA(IDA_MAIN));
    CheckMenuRadioItem(menu, ID_EASY, ID_HARD, ID_HARD, MF_BYCOMMAND);
    EnableMenuItem(menu, ID_SAVE, MF_GRAYED);
    ShowWindow(window, SW_SHOW);

    put_line_hex("dialog 100 gave",
                 (unsigned)DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_SETTINGS), window, settings_procedure, 100));
    put_line_hex("dialog 101 gave", (unsigned)DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_SETTINGS_EX), window,
                                                             settings_procedure, 101));
    put_line_hex("dialog 999 gave",
                 (unsigned)DialogBoxParamA(instance, MAKEINTRESOURCEA(999), window, settings_procedure, 999));

    SetTimer(window, 9, timer_period(1500), 0);
    while (GetMessageA(&msg, 0, 0, 0)) {
        if (TranslateAcceleratorA(window, accelerators, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    put_line("quit with", (unsigned)msg.wParam);
    put("end U32RES\n");
    ExitProcess((UINT)msg.wParam);
}
