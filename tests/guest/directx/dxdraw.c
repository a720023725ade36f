/* DXDRAW.EXE: DirectDraw at 640x480.  At 16 bits: a primary surface locked
   and drawn into directly; a primary with a back buffer, drawn and flipped;
   then a colour fill and keyed and unkeyed copies from an off-screen surface.
   At 8 bits: a palette and a flipped picture of indices, then palette
   entries 250 to 255 changed without a flip.  Each step prints "step N" and
   waits for a key, so a script can take its picture. */
#include <ddraw.h>

#include "../kernel32/k32.h"
#include "dx.h"

#define KEY_COLOUR 0xF81F

/* The pictures, in blocks so that a scaled window shows them too. */
static WORD picture_a(int x, int y) {
    int bx = x / 40, by = y / 40;
    return (WORD)((bx * 2) << 11 | (by * 5) << 5 | (31 - bx * 2));
}
static WORD picture_b(int x, int y) {
    int bx = x / 32, by = y / 32;
    return (WORD)(((by * 2) & 31) << 11 | ((bx * 3) & 63) << 5 | ((bx + by) & 1) * 31);
}
static BYTE picture_indexed(int x, int y) { return (BYTE)(x / 20 + (y / 20) * 32); }
/* The sprite: a cyan diamond on the key colour. */
static WORD sprite(int x, int y) {
    int dx = x < 32 ? 32 - x : x - 32, dy = y < 32 ? 32 - y : y - 32;
    return dx + dy < 24 ? 0x07FF : KEY_COLOUR;
}

static void check(const char* what, HRESULT result) {
    if (result != DD_OK) {
        dx_result(what, result);
        ExitProcess(1);
    }
}

static HRESULT WINAPI print_mode(LPDDSURFACEDESC desc, LPVOID context) {
    put("mode ");
    put_dec(desc->dwWidth);
    put("x");
    put_dec(desc->dwHeight);
    put(" bits ");
    put_dec(desc->ddpfPixelFormat.dwRGBBitCount);
    put(" pitch ");
    put_dec((unsigned)desc->lPitch);
    put(" flags ");
    put_hex(desc->ddpfPixelFormat.dwFlags);
    put("\n");
    ++*(int*)context;
    return DDENUMRET_OK;
}

static void step(int n) {
    put_line("step", (unsigned)n);
    dx_wait_key();
}

static LPDIRECTDRAWSURFACE create(LPDIRECTDRAW dd, DWORD caps, DWORD flags, DWORD width, DWORD height) {
    DDSURFACEDESC desc;
    LPDIRECTDRAWSURFACE surface;
    fill_bytes(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | flags;
    desc.ddsCaps.dwCaps = caps;
    desc.dwWidth = width;
    desc.dwHeight = height;
    desc.dwBackBufferCount = 1;
    check("CreateSurface", IDirectDraw_CreateSurface(dd, &desc, &surface, 0));
    return surface;
}

/* Locks the surface and gives its pixels; prints the pitch and depth the
   first time. */
static void* lock(LPDIRECTDRAWSURFACE surface, DDSURFACEDESC* desc) {
    fill_bytes(desc, 0, sizeof *desc);
    desc->dwSize = sizeof *desc;
    check("Lock", IDirectDrawSurface_Lock(surface, 0, desc, DDLOCK_WAIT, 0));
    return desc->lpSurface;
}

static void draw16(LPDIRECTDRAWSURFACE surface, WORD (*picture)(int, int)) {
    DDSURFACEDESC desc;
    BYTE* pixels = lock(surface, &desc);
    int x, y;
    for (y = 0; y < (int)desc.dwHeight; ++y)
        for (x = 0; x < (int)desc.dwWidth; ++x) ((WORD*)(pixels + y * desc.lPitch))[x] = picture(x, y);
    IDirectDrawSurface_Unlock(surface, pixels);
}

void mainCRTStartup(void) {
    LPDIRECTDRAW dd;
    LPDIRECTDRAWSURFACE primary, back, off;
    LPDIRECTDRAWPALETTE palette;
    DDSURFACEDESC desc;
    DDCAPS caps;
    DDSCAPS back_caps;
    DDBLTFX fx;
    DDCOLORKEY key;
    PALETTEENTRY entries[256];
    RECT rect;
    HWND window;
    int modes = 0, i, x, y;

    put("begin DXDRAW\n");
    window = dx_window("DXDRAW");
    check("DirectDrawCreate", DirectDrawCreate(0, &dd, 0));
    check("SetCooperativeLevel", IDirectDraw_SetCooperativeLevel(dd, window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN));
    check("EnumDisplayModes", IDirectDraw_EnumDisplayModes(dd, 0, 0, &modes, print_mode));
    put_line("modes", (unsigned)modes);
    fill_bytes(&caps, 0, sizeof caps);
    caps.dwSize = sizeof caps;
    check("GetCaps", IDirectDraw_GetCaps(dd, &caps, 0));
    put_line_hex("caps", caps.dwCaps);
    dx_result("depth 24", IDirectDraw_SetDisplayMode(dd, 640, 480, 24));
    check("SetDisplayMode", IDirectDraw_SetDisplayMode(dd, 640, 480, 16));

    /* 1: a primary drawn into directly. */
    primary = create(dd, DDSCAPS_PRIMARYSURFACE, 0, 0, 0);
    lock(primary, &desc);
    put_line("pitch", (unsigned)desc.lPitch);
    put_line("bits", desc.ddpfPixelFormat.dwRGBBitCount);
    IDirectDrawSurface_Unlock(primary, 0);
    draw16(primary, picture_a);
    step(1);

    /* 2: a flip chain; the back buffer drawn, then flipped. */
    primary = create(dd, DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX, DDSD_BACKBUFFERCOUNT, 0, 0);
    back_caps.dwCaps = DDSCAPS_BACKBUFFER;
    check("GetAttachedSurface", IDirectDrawSurface_GetAttachedSurface(primary, &back_caps, &back));
    draw16(back, picture_b);
    check("Flip", IDirectDrawSurface_Flip(primary, 0, DDFLIP_WAIT));
    step(2);

    /* 3: drawn again, a yellow fill, and the sprite with and without its
       key, whole and a quarter of it. */
    draw16(back, picture_b);
    fill_bytes(&fx, 0, sizeof fx);
    fx.dwSize = sizeof fx;
    fx.dwFillColor = 0xFFE0;
    SetRect(&rect, 100, 100, 300, 200);
    check("Blt fill", IDirectDrawSurface_Blt(back, &rect, 0, 0, DDBLT_COLORFILL | DDBLT_WAIT, &fx));
    off = create(dd, DDSCAPS_OFFSCREENPLAIN, DDSD_WIDTH | DDSD_HEIGHT, 64, 64);
    draw16(off, sprite);
    key.dwColorSpaceLowValue = key.dwColorSpaceHighValue = KEY_COLOUR;
    check("SetColorKey", IDirectDrawSurface_SetColorKey(off, DDCKEY_SRCBLT, &key));
    check("BltFast keyed", IDirectDrawSurface_BltFast(back, 400, 300, off, 0, DDBLTFAST_SRCCOLORKEY));
    check("BltFast", IDirectDrawSurface_BltFast(back, 500, 300, off, 0, DDBLTFAST_NOCOLORKEY));
    SetRect(&rect, 0, 0, 32, 32);
    {
        RECT to;
        SetRect(&to, 40, 400, 72, 432);
        check("Blt keyed", IDirectDrawSurface_Blt(back, &to, off, &rect, DDBLT_KEYSRC | DDBLT_WAIT, 0));
    }
    check("Flip", IDirectDrawSurface_Flip(primary, 0, DDFLIP_WAIT));
    step(3);

    /* 4: 8 bits through a palette. */
    check("SetDisplayMode 8", IDirectDraw_SetDisplayMode(dd, 640, 480, 8));
    for (i = 0; i < 256; ++i) {
        entries[i].peRed = (BYTE)i;
        entries[i].peGreen = (BYTE)(255 - i);
        entries[i].peBlue = (BYTE)(i * 4);
        entries[i].peFlags = 0;
    }
    check("CreatePalette", IDirectDraw_CreatePalette(dd, DDPCAPS_8BIT | DDPCAPS_ALLOW256, entries, &palette, 0));
    primary = create(dd, DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX, DDSD_BACKBUFFERCOUNT, 0, 0);
    check("GetAttachedSurface", IDirectDrawSurface_GetAttachedSurface(primary, &back_caps, &back));
    check("SetPalette", IDirectDrawSurface_SetPalette(primary, palette));
    {
        BYTE* pixels = lock(back, &desc);
        put_line("pitch", (unsigned)desc.lPitch);
        put_line("bits", desc.ddpfPixelFormat.dwRGBBitCount);
        for (y = 0; y < 480; ++y)
            for (x = 0; x < 640; ++x) pixels[y * desc.lPitch + x] = picture_indexed(x, y);
        IDirectDrawSurface_Unlock(back, pixels);
    }
    fx.dwFillColor = 250;
    SetRect(&rect, 0, 0, 64, 64);
    check("Blt fill 8", IDirectDrawSurface_Blt(back, &rect, 0, 0, DDBLT_COLORFILL, &fx));
    check("Flip", IDirectDrawSurface_Flip(primary, 0, DDFLIP_WAIT));
    step(4);

    /* 5: entries 250 to 255 change; no flip. */
    {
        static const BYTE colours[6][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255},
                                           {255, 255, 255}, {255, 255, 0}, {0, 255, 255}};
        for (i = 0; i < 6; ++i) {
            entries[i].peRed = colours[i][0];
            entries[i].peGreen = colours[i][1];
            entries[i].peBlue = colours[i][2];
        }
        check("SetEntries", IDirectDrawPalette_SetEntries(palette, 0, 250, 6, entries));
        check("GetEntries", IDirectDrawPalette_GetEntries(palette, 0, 248, 4, entries));
        for (i = 0; i < 4; ++i) put_bytes(&entries[i], 4), put("\n");
    }
    step(5);
    put("end DXDRAW\n");
    ExitProcess(0);
}
