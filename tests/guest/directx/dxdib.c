/* DXDIB.EXE: DrawDib into the window.  An 8-bit 800x600 bottom-up DIB; a
   24-bit 640x480 top-down one, then GDI painting over it (TextOutA and a
   BitBlt into the window's device context), which leaves the picture as it
   was; a 16-bit DIB, which isn't drawn.  Each step prints "step N" and waits
   for a key. */
#include <windows.h>
#include <vfw.h>

#include "../kernel32/k32.h"
#include "dx.h"

struct dib8 {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
};

static struct dib8 info8;
static BITMAPINFOHEADER info24;
static BYTE pixels8[800 * 600];
static BYTE pixels24[640 * 3 * 480];

static void step(int n) {
    put_line("step", (unsigned)n);
    dx_wait_key();
}

static void header(BITMAPINFOHEADER* h, LONG width, LONG height, WORD bits) {
    fill_bytes(h, 0, sizeof *h);
    h->biSize = sizeof *h;
    h->biWidth = width;
    h->biHeight = height;
    h->biPlanes = 1;
    h->biBitCount = bits;
    h->biCompression = BI_RGB;
}

void mainCRTStartup(void) {
    HWND window;
    HDRAWDIB dib;
    HDC dc;
    int i, x, y;

    put("begin DXDIB\n");
    window = dx_window("DXDIB");
    dib = DrawDibOpen();
    dc = GetDC(window);
    put_line("begin", DrawDibBegin(dib, dc, 640, 480, &info8.header, 800, 600, 0));

    /* 1: 8 bits, 800x600, the bottom row stored first; the stored row r,
       column x holds (x / 10 + r / 10 * 3) mod 256. */
    header(&info8.header, 800, 600, 8);
    for (i = 0; i < 256; ++i) {
        info8.colours[i].rgbRed = (BYTE)(i * 3);
        info8.colours[i].rgbGreen = (BYTE)(255 - i);
        info8.colours[i].rgbBlue = (BYTE)(i ^ 0x55);
        info8.colours[i].rgbReserved = 0;
    }
    for (y = 0; y < 600; ++y)
        for (x = 0; x < 800; ++x) pixels8[y * 800 + x] = (BYTE)(x / 10 + y / 10 * 3);
    put_line("drawn 8", DrawDibDraw(dib, dc, 0, 0, 640, 480, &info8.header, pixels8, 0, 0, 800, 600, 0));
    step(1);

    /* 2: 24 bits, the top row first (a negative height): blue, green, red
       bytes in 16x16 blocks. */
    header(&info24, 640, -480, 24);
    for (y = 0; y < 480; ++y)
        for (x = 0; x < 640; ++x) {
            BYTE* p = pixels24 + (y * 640 + x) * 3;
            p[0] = (BYTE)(x / 16 * 6);
            p[1] = (BYTE)(y / 16 * 8);
            p[2] = (BYTE)((x / 16 + y / 16) * 4);
        }
    put_line("drawn 24", DrawDibDraw(dib, dc, 0, 0, 640, 480, &info24, pixels24, 0, 0, 640, 480, 0));
    step(2);

    /* 3: GDI painting over it draws nothing. */
    SetTextColor(dc, RGB(255, 255, 255));
    put_line("text", TextOutA(dc, 10, 10, "painted over", 12));
    {
        HDC memory = CreateCompatibleDC(dc);
        put_line("blit", BitBlt(dc, 0, 0, 320, 240, memory, 0, 0, SRCCOPY));
        DeleteDC(memory);
    }
    step(3);

    /* 4: a 16-bit DIB isn't drawn. */
    header(&info24, 640, 480, 16);
    put_line("drawn 16", DrawDibDraw(dib, dc, 0, 0, 640, 480, &info24, pixels24, 0, 0, 640, 480, 0));
    ReleaseDC(window, dc);
    put_line("close", DrawDibClose(dib));
    step(4);
    put("end DXDIB\n");
    ExitProcess(0);
}
