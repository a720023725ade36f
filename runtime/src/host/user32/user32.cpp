// The name tables of user32.dll and gdi32.dll.
#include "host/user32/user32.h"

#include "host/dialog_box/dialog_box.h"
#include "host/user32/functions.h"

namespace {
struct Row {
    std::string_view name;
    HleHandler handler;
};

constexpr Row kUser32[] = {
    // The window and its queue.
    {"RegisterClassA", RegisterClassA},
    {"CreateWindowExA", CreateWindowExA},
    {"ShowWindow", ShowWindow},
    {"UpdateWindow", UpdateWindow},
    {"DestroyWindow", DestroyWindow},
    {"DefWindowProcA", fixed_answer<0, 4>},
    {"GetMessageA", GetMessageA},
    {"PeekMessageA", PeekMessageA},
    {"PostQuitMessage", PostQuitMessage},
    {"SendMessageA", SendMessageA},
    {"DispatchMessageA", DispatchMessageA},
    {"TranslateMessage", fixed_answer<0, 1>},
    {"WaitMessage", WaitMessage},
    {"GetActiveWindow", GetActiveWindow},
    {"GetForegroundWindow", GetActiveWindow},
    {"SetFocus", SetFocus},
    {"FindWindowA", fixed_answer<0, 2>},
    {"GetWindowLongA", fixed_answer<0, 2>},
    {"SetWindowTextA", fixed_answer<1, 2>},
    {"ClientToScreen", fixed_answer<1, 2>},
    {"SetWindowPos", fixed_answer<1, 7>},
    {"SetClassLongA", fixed_answer<0, 3>},
    {"IsIconic", fixed_answer<0, 1>},
    {"RegisterWindowMessageA", fixed_answer<0xC000, 1>},
    {"GetWindowRect", GetWindowRect},
    {"GetCursorPos", GetCursorPos},
    {"SetCursorPos", SetCursorPos},
    {"GetClipCursor", GetClipCursor},
    {"ClipCursor", fixed_answer<1, 1>},
    {"SetCursor", fixed_answer<0, 1>},
    {"ShowCursor", fixed_answer<0, 1>},
    {"LoadCursorA", fixed_answer<CURSOR, 2>},
    {"LoadIconA", fixed_answer<ICON, 2>},
    {"GetSystemMetrics", GetSystemMetrics},
    {"SetRect", SetRect},
    {"OemKeyScan", OemKeyScan},
    {"MessageBoxA", MessageBoxA},
    // Menus and accelerators.
    {"LoadMenuA", LoadMenuA},
    {"DestroyMenu", DestroyMenu},
    {"GetMenu", GetMenu},
    {"SetMenu", SetMenu},
    {"CheckMenuRadioItem", CheckMenuRadioItem},
    {"EnableMenuItem", EnableMenuItem},
    {"SetMenuItemInfoA", SetMenuItemInfoA},
    {"LoadAcceleratorsA", LoadAcceleratorsA},
    {"TranslateAcceleratorA", TranslateAcceleratorA},
    // Dialog boxes, their controls and window timers.
    {"DialogBoxParamA", DialogBoxParamA},
    {"EndDialog", EndDialog},
    {"GetDlgItem", GetDlgItem},
    {"GetDlgItemTextA", GetDlgItemTextA},
    {"SetDlgItemTextA", SetDlgItemTextA},
    {"SendDlgItemMessageA", SendDlgItemMessageA},
    {"CheckRadioButton", CheckRadioButton},
    {"EnableWindow", EnableWindow},
    {"GetDialogBaseUnits", fixed_answer<0x100008, 0>},
    {"SetTimer", SetTimer},
    {"KillTimer", KillTimer},
    // Painting.
    {"GetDC", fixed_answer<WINDOW_DC, 1>},
    {"GetWindowDC", fixed_answer<WINDOW_DC, 1>},
    {"BeginPaint", BeginPaint},
    {"EndPaint", fixed_answer<1, 2>},
    {"ReleaseDC", fixed_answer<1, 2>},
    {"FillRect", fixed_answer<1, 3>},
    {"InvalidateRect", fixed_answer<1, 3>},
    // Formatting.
    {"wsprintfA", wsprintfA},
    {"wvsprintfA", wvsprintfA},
};

constexpr Row kGdi32[] = {
    {"CreateCompatibleDC", fixed_answer<MEMORY_DC, 1>},
    {"DeleteDC", fixed_answer<1, 1>},
    {"GetStockObject", fixed_answer<STOCK_OBJECT, 1>},
    {"SelectObject", fixed_answer<STOCK_OBJECT, 2>},
    {"DeleteObject", fixed_answer<1, 1>},
    {"CreateSolidBrush", fixed_answer<SOLID_BRUSH, 1>},
    {"CreateFontA", fixed_answer<FONT, 14>},
    {"CreatePalette", fixed_answer<PALETTE, 1>},
    {"SelectPalette", fixed_answer<PALETTE, 3>},
    {"RealizePalette", fixed_answer<0, 1>},
    {"GetSystemPaletteEntries", fixed_answer<0, 4>},
    {"SetDIBColorTable", fixed_answer<0, 4>},
    {"GetDeviceCaps", GetDeviceCaps},
    {"SetBkColor", fixed_answer<0, 2>},
    {"SetBkMode", fixed_answer<1, 2>},
    {"SetTextColor", fixed_answer<0, 2>},
    {"SetTextAlign", fixed_answer<0, 2>},
    {"TextOutA", fixed_answer<1, 5>},
    {"BitBlt", fixed_answer<1, 9>},
    {"StretchBlt", fixed_answer<1, 11>},
};

template <std::size_t N>
HleHandler find(const Row (&rows)[N], std::string_view function) {
    for (const Row& r : rows)
        if (r.name == function) return r.handler;
    return nullptr;
}
}  // namespace

HleHandler resolve_user32(std::string_view function) { return find(kUser32, function); }
HleHandler resolve_gdi32(std::string_view function) { return find(kGdi32, function); }
