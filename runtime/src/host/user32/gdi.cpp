// Painting: GDI calls are answered so that a program's painting code runs
// through, but nothing is drawn.  What the window shows for a Windows
// program is the DirectDraw primary surface or the GDI frame.  Device
// contexts and GDI objects are fixed small numbers, never guest handles.
#include "cpu/guest_context.h"
#include "host/mod/guest_strings.h"
#include "host/user32/functions.h"

// BeginPaint(window, PAINTSTRUCT*): the window's device context.
void BeginPaint(GuestContext& c) {
    guest_memset(c, stack_arg(c, 2), 64, 0);
    hle_return(c, WINDOW_DC, 2);
}

// GetDeviceCaps(dc, index): 16 bits a pixel in one plane; nothing else is
// known (the screen size comes from GetSystemMetrics).
void GetDeviceCaps(GuestContext& c) {
    const uint32_t index = stack_arg(c, 2);
    hle_return(c, index == 12 ? 16 : index == 14 ? 1 : 0, 2);
}
