// Inside user32 and gdi32: the handlers by their API names, the message
// numbers they use and the pieces their tests reach.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cpu/guest_context.h"
#include "host/mod/imports.h"

inline constexpr uint32_t WM_CREATE = 0x01, WM_DESTROY = 0x02, WM_ACTIVATE = 0x06, WM_SETFOCUS = 0x07;
inline constexpr uint32_t WM_PAINT = 0x0F, WM_QUIT = 0x12, WM_SHOWWINDOW = 0x18, WM_ACTIVATEAPP = 0x1C;
inline constexpr uint32_t WM_NCDESTROY = 0x82, WM_KEYDOWN = 0x100, WM_KEYUP = 0x101, WM_SYSKEYDOWN = 0x104;
inline constexpr uint32_t WM_COMMAND = 0x111, WM_TIMER = 0x113, WM_LBUTTONUP = 0x202;

// Where CreateWindowExA puts the 64 zero bytes it hands WM_CREATE.
inline constexpr uint32_t CREATESTRUCT_ADDRESS = 0x7FFC0000u;


// The fixed numbers of painting: device contexts, GDI objects, cursors,
// icons.
inline constexpr uint32_t WINDOW_DC = 32, MEMORY_DC = 36, STOCK_OBJECT = 40, SOLID_BRUSH = 44, FONT = 48;
inline constexpr uint32_t PALETTE = 52, CURSOR = 16, ICON = 20;

// OemKeyScan's answer for a character: the scan code, 0x10000 added for
// Shift; 0xFFFFFFFF for a character no key gives.
uint32_t oem_key_scan(uint32_t character);

// wsprintf's buffer: at most this many bytes, the NUL included.
inline constexpr std::size_t WSPRINTF_LIMIT = 1024;
// Where the formatter takes its values: the next 32-bit value, and the guest
// string at an address (at most `limit` bytes of it).
class WsprintfSource {
public:
    virtual uint32_t next_value() = 0;
    virtual std::string string_at(uint32_t address, std::size_t limit) const = 0;

protected:
    ~WsprintfSource() = default;
};
// The formatted bytes, cut at WSPRINTF_LIMIT - 1.
std::string wsprintf_format(std::string_view format, WsprintfSource& values);

// The window menu as the runtime menu; its choice becomes WM_COMMAND.
void show_game_menu(GuestContext& c);

// user32: the window and its queue.
void RegisterClassA(GuestContext& c);
void CreateWindowExA(GuestContext& c);
void ShowWindow(GuestContext& c);
void UpdateWindow(GuestContext& c);
void DestroyWindow(GuestContext& c);
void GetMessageA(GuestContext& c);
void PeekMessageA(GuestContext& c);
void PostQuitMessage(GuestContext& c);
void SendMessageA(GuestContext& c);
void DispatchMessageA(GuestContext& c);
void WaitMessage(GuestContext& c);
void GetActiveWindow(GuestContext& c);
void SetFocus(GuestContext& c);
void GetWindowRect(GuestContext& c);
void GetClipCursor(GuestContext& c);
void GetCursorPos(GuestContext& c);
void SetCursorPos(GuestContext& c);
void GetSystemMetrics(GuestContext& c);
void SetRect(GuestContext& c);
void OemKeyScan(GuestContext& c);
void MessageBoxA(GuestContext& c);

// user32: menus and accelerators.
void LoadMenuA(GuestContext& c);
void DestroyMenu(GuestContext& c);
void GetMenu(GuestContext& c);
void SetMenu(GuestContext& c);
void CheckMenuRadioItem(GuestContext& c);
void EnableMenuItem(GuestContext& c);
void SetMenuItemInfoA(GuestContext& c);
void LoadAcceleratorsA(GuestContext& c);
void TranslateAcceleratorA(GuestContext& c);

// user32 painting and gdi32.
void BeginPaint(GuestContext& c);
void GetDeviceCaps(GuestContext& c);

void wsprintfA(GuestContext& c);
void wvsprintfA(GuestContext& c);
