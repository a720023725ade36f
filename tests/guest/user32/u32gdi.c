/* U32GDI.EXE: the painting answers: fixed device contexts and objects,
   nothing drawn, nothing written where the call would fill a buffer. */
#include "../kernel32/k32.h"

static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcA(window, message, wparam, lparam);
}

void mainCRTStartup(void) {
    WNDCLASSA window_class;
    PAINTSTRUCT paint;
    PALETTEENTRY entries[4];
    RECT rect = {0, 0, 10, 10};
    fill_bytes(&window_class, 0, sizeof window_class);
    window_class.lpfnWndProc = window_procedure;
    window_class.lpszClassName = "U32GDI";
    put("begin U32GDI\n");
    RegisterClassA(&window_class);
    HWND window = CreateWindowExA(0, "U32GDI", "U32GDI", 0, 0, 0, 640, 480, 0, 0, 0, 0);

    HDC dc = GetDC(window);
    put_line("GetDC", (unsigned)dc);
    put_line("GetWindowDC", (unsigned)GetWindowDC(window));
    fill_bytes(&paint, 0xAA, sizeof paint);
    HDC paint_dc = BeginPaint(window, &paint);
    put_line("BeginPaint", (unsigned)paint_dc);
    PAINTSTRUCT zero;
    fill_bytes(&zero, 0, sizeof zero);
    put_line("PAINTSTRUCT cleared", same_bytes(&paint, &zero, sizeof paint));
    put_line("EndPaint", EndPaint(window, &paint));
    put_line("FillRect", (unsigned)FillRect(dc, &rect, (HBRUSH)GetStockObject(BLACK_BRUSH)));
    put_line("InvalidateRect", InvalidateRect(window, 0, TRUE));
    HDC memory = CreateCompatibleDC(dc);
    put_line("CreateCompatibleDC", (unsigned)memory);
    put_line("GetStockObject", (unsigned)GetStockObject(WHITE_BRUSH));
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    put_line("CreateSolidBrush", (unsigned)brush);
    put_line("SelectObject", (unsigned)SelectObject(memory, brush));
    put_line("DeleteObject", DeleteObject(brush));
    HFONT font = CreateFontA(16, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
    put_line("CreateFontA", (unsigned)font);
    LOGPALETTE palette = {0x300, 1, {{1, 2, 3, 0}}};
    HPALETTE hpalette = CreatePalette(&palette);
    put_line("CreatePalette", (unsigned)hpalette);
    put_line("SelectPalette", (unsigned)SelectPalette(dc, hpalette, FALSE));
    put_line("RealizePalette", RealizePalette(dc));
    fill_bytes(entries, 0xAA, sizeof entries);
    put_line("GetSystemPaletteEntries", GetSystemPaletteEntries(dc, 0, 4, entries));
    put_line("entries untouched", entries[0].peRed == 0xAA && entries[3].peFlags == 0xAA);
    RGBQUAD colours[2] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    put_line("SetDIBColorTable", SetDIBColorTable(memory, 0, 2, colours));
    put_line("GetDeviceCaps BITSPIXEL", (unsigned)GetDeviceCaps(dc, BITSPIXEL));
    put_line("GetDeviceCaps PLANES", (unsigned)GetDeviceCaps(dc, PLANES));
    put_line("GetDeviceCaps HORZRES", (unsigned)GetDeviceCaps(dc, HORZRES));
    put_line("GetDeviceCaps VERTRES", (unsigned)GetDeviceCaps(dc, VERTRES));
    put_line("GetSystemMetrics SM_CXSCREEN", (unsigned)GetSystemMetrics(SM_CXSCREEN));
    put_line("GetSystemMetrics SM_CYSCREEN", (unsigned)GetSystemMetrics(SM_CYSCREEN));
    put_line("SetBkColor", SetBkColor(dc, RGB(9, 9, 9)));
    put_line("SetBkMode", (unsigned)SetBkMode(dc, TRANSPARENT));
    put_line("SetTextColor", SetTextColor(dc, RGB(9, 9, 9)));
    put_line("SetTextAlign", SetTextAlign(dc, TA_LEFT));
    put_line("TextOutA", TextOutA(dc, 1, 2, "text", 4));
    put_line("BitBlt", BitBlt(dc, 0, 0, 640, 480, memory, 0, 0, SRCCOPY));
    put_line("StretchBlt", StretchBlt(dc, 0, 0, 640, 480, memory, 0, 0, 320, 240, SRCCOPY));
    put_line("DeleteDC", DeleteDC(memory));
    put_line("ReleaseDC", (unsigned)ReleaseDC(window, dc));
    put("end U32GDI\n");
    ExitProcess(0);
}
