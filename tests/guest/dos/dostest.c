/* A DOS/4GW program that does what the game does to reach its screens: it
   reads its PSP and environment, prints, works with files in folders of
   another letter case, finds files, allocates DOS and DPMI memory, asks VBE
   for its modes through a real-mode call, sets mode 13h and VESA mode 0x101,
   maps the frame buffer, programs the palette through the DAC ports, draws a
   known picture, installs timer, keyboard and mouse handlers, polls the
   retrace, and ends with an exit code of its own.  check_run.py knows what
   it must print and draw. */
#include "dos_program.h"

void int10(struct regs* r);
void int1a(struct regs* r);
void int31(struct regs* r);
void int33(struct regs* r);
u32 seg_byte(u32 selector, u32 offset);
void timer_handler(void);
void keyboard_handler(void);
void mouse_handler(void);

extern u32 psp_selector, timer_ticks, key_count, mouse_count;
extern u8 key_log[32];
extern u32 mouse_log[16 * 4];

#define EXIT_CODE 42
/* The script pokes 1 here when it has taken its picture. */
#define DONE_FLAG ((volatile u32*)0x7000)

static inline void outb(u16 port, u8 value) { __asm__ volatile("outb %0, %1" : : "a"(value), "Nd"(port)); }
static inline u8 inb(u16 port) {
    u8 value;
    __asm__ volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

static void show_file_start(const char* label, const char* path, u32 service) {
    char text[80];
    u32 handle = open_file(path, service);
    u32 n = handle == 0xFFFFFFFF ? 0 : read_file(handle, text, sizeof text - 1);
    u32 end = 0;
    while (end < n && text[end] != '\r' && text[end] != '\n') ++end;
    text[end] = 0;
    put(label);
    put(text);
    end_line();
    if (handle != 0xFFFFFFFF) close_file(handle);
}

static void files(void) {
    show_file_start("file: ", "C:\\DATA\\LEVEL1.DAT", 0x3D00);
    u32 handle = open_file("data\\level1.dat", 0x3D00);
    put("size: ");
    put_dec(seek_file(handle, 2, 0));
    end_line();
    close_file(handle);

    handle = open_file("DATA\\SAVED.TXT", 0x3C00);
    write_file(handle, "saved by the game\r\n");
    seek_file(handle, 0, 6);
    char text[16] = {0};
    read_file(handle, text, 6);
    put("read back: ");
    put(text);
    end_line();
    close_file(handle);

    struct regs cd = {0x3B00, 0, 0, (u32) "DaTa"};
    int21(&cd);
    show_file_start("in the folder: ", "LEVEL2.DAT", 0x3D00);
    struct regs root = {0x3B00, 0, 0, (u32) "\\"};
    int21(&root);

    show_file_start("sound: ", "C:\\SOUND\\DIG.INI", 0x3D00);

    /* Find every .DAT file, with the DTA in our own memory. */
    static u8 dta[43];
    struct regs set_dta = {0x1A00, 0, 0, (u32)dta};
    int21(&set_dta);
    put("find:");
    struct regs find = {0x4E00, 0, 0, (u32) "DATA\\*.DAT"};
    for (int21(&find); !find.carry; find.eax = 0x4F00, int21(&find)) {
        put(" ");
        put((const char*)dta + 0x1E);
    }
    end_line();
}

/* ---- The start: PSP and environment ---- */

static void start_block(void) {
    put("command tail: [");
    u32 n = seg_byte(psp_selector, 0x80);
    for (u32 i = 0; i < n; ++i) {
        char ch[2] = {(char)seg_byte(psp_selector, 0x81 + i), 0};
        put(ch);
    }
    put("]");
    end_line();

    u32 environment = seg_byte(psp_selector, 0x2C) | seg_byte(psp_selector, 0x2D) << 8;
    put("environment:");
    u32 at = 0;
    while (seg_byte(environment, at)) {
        put(" ");
        while (seg_byte(environment, at)) {
            char ch[2] = {(char)seg_byte(environment, at++), 0};
            put(ch);
        }
        ++at;
    }
    end_line();
    at += 3; /* the end of the variables and the count of strings */
    put("program: ");
    while (seg_byte(environment, at)) {
        char ch[2] = {(char)seg_byte(environment, at++), 0};
        put(ch);
    }
    end_line();
}

/* ---- Memory and VBE ---- */

static u32 real_segment, real_selector;

static void memory(void) {
    struct regs dos = {0x0100, 0x40};
    int31(&dos);
    real_segment = dos.eax & 0xFFFF;
    real_selector = dos.edx & 0xFFFF;
    put("dos memory: ");
    put(dos.carry ? "refused" : "granted");
    end_line();

    struct regs block = {0x0501, 0x0001, 0x0000};
    int31(&block);
    u8* p = (u8*)((block.ebx & 0xFFFF) << 16 | (block.ecx & 0xFFFF));
    u32 zero = 1;
    for (u32 i = 0; i < 0x10000; ++i) zero &= p[i] == 0;
    p[0xFFFF] = 0x5A;
    put("dpmi memory: 64 KiB ");
    put(!block.carry && zero && p[0xFFFF] == 0x5A ? "zeroed" : "wrong");
    end_line();
}

/* Real-mode INT 10h through DPMI 0300h with the buffer in DOS memory. */
static void real_mode_video(u32 eax, u32 ecx) {
    static u32 call[13];
    memset(call, 0, sizeof call);
    call[0] = 0;        /* EDI: offset 0 of the buffer */
    call[7] = eax;      /* EAX */
    call[6] = ecx;      /* ECX */
    ((u16*)call)[0x22 / 2] = (u16)real_segment; /* ES */
    struct regs r = {0x0300, 0x10, 0, 0, 0, (u32)call};
    int31(&r);
}

static void vbe(void) {
    u8* buffer = (u8*)(real_segment * 16);
    real_mode_video(0x4F00, 0);
    put("vbe: ");
    put(same((const char*)buffer, "VESA", 4) ? "VESA " : "none ");
    put_hex(*(u16*)(buffer + 4), 4);
    end_line();
    u32 list = *(u32*)(buffer + 14);
    u16* modes = (u16*)((list >> 16) * 16 + (list & 0xFFFF));
    put("modes:");
    for (u32 i = 0; modes[i] != 0xFFFF && i < 32; ++i) {
        put(" ");
        put_hex(modes[i], 3);
    }
    end_line();
    real_mode_video(0x4F01, 0x101);
    put("mode 101: ");
    put_dec(*(u16*)(buffer + 18));
    put("x");
    put_dec(*(u16*)(buffer + 20));
    put(", pitch ");
    put_dec(*(u16*)(buffer + 16));
    put(", frame buffer at ");
    put_hex(*(u32*)(buffer + 40), 8);
    end_line();
}

/* ---- The picture ---- */

static u8 colour_of(u32 x, u32 y) { return (u8)((x / 80 + (y / 60) * 8) & 15); }

static void picture(void) {
    struct regs mode13 = {0x0013};
    int10(&mode13);
    u8* vga = (u8*)0xA0000;
    for (u32 i = 0; i < 320 * 200; ++i) vga[i] = (u8)(i & 15);

    struct regs vesa = {0x4F02, 0x4101};
    int10(&vesa);
    struct regs map = {0x0800, 0xE000, 0x0000, 0, 0x0040, 0x0000};
    int31(&map);
    u8* frame = (u8*)((map.ebx & 0xFFFF) << 16 | (map.ecx & 0xFFFF));

    outb(0x3C8, 0);
    for (u32 i = 0; i < 16; ++i) {
        outb(0x3C9, (u8)((i * 4) & 63));
        outb(0x3C9, (u8)((i * 17) & 63));
        outb(0x3C9, (u8)(63 - i * 4));
    }
    for (u32 y = 0; y < 480; ++y)
        for (u32 x = 0; x < 640; ++x) frame[y * 640 + x] = colour_of(x, y);
    say(map.carry ? "picture: no frame buffer" : "picture: drawn");
}

/* ---- Interrupts ---- */

static u32 bios_ticks(void) {
    struct regs r = {0x0000};
    int1a(&r);
    return (r.ecx & 0xFFFF) << 16 | (r.edx & 0xFFFF);
}

static void handlers(void) {
    struct regs timer = {0x2508, 0, 0, (u32)timer_handler};
    int21(&timer);
    struct regs keyboard = {0x0205, 0x09, 0x2B, (u32)keyboard_handler};
    int31(&keyboard);
    struct regs check = {0x3509};
    int21(&check);
    say(check.ebx == (u32)keyboard_handler ? "handlers: installed" : "handlers: missing");

    /* 100 interrupts a second: divisor 11,932. */
    outb(0x43, 0x34);
    outb(0x40, 11932 & 0xFF);
    outb(0x40, 11932 >> 8);

    struct regs reset = {0x0000};
    int33(&reset);
    struct regs handler = {0x000C, 0, 0x1F, (u32)mouse_handler};
    int33(&handler);
    put("mouse: driver ");
    put_hex(reset.eax & 0xFFFF, 4);
    put(", ");
    put_dec(reset.ebx & 0xFFFF);
    put(" buttons");
    end_line();
}

/* Interrupts counted over 18 BIOS ticks.  The machine delivers the timer
   and the BIOS tick between stretches of guest code; when the host doesn't
   run the game for a while (a loaded machine), both arrive in a burst at
   the next tick, and past a quarter of a second the timer skips the lost
   time while the BIOS count keeps up.  A window with such a gap in it says
   nothing about the rate, so it is measured again, up to ten times. */
#define TIMER_ATTEMPTS 10
#define TIMER_BURST 4 /* interrupts at once: the game was away 40 ms or more */

static u32 measure_timer_once(u32* stalled) {
    volatile u32* ticks = &timer_ticks;
    u32 first = bios_ticks();
    while (bios_ticks() == first) {
    }
    u32 start = bios_ticks(), counted = *ticks;
    u32 bios = start, seen = counted;
    *stalled = 0;
    while (bios - start < 18) {
        u32 now = bios_ticks(), interrupts = *ticks;
        if (now - bios > 1 || interrupts - seen > TIMER_BURST) *stalled = 1;
        bios = now;
        seen = interrupts;
    }
    return *ticks - counted;
}

static void measure_timer(void) {
    u32 stalled = 0, interrupts = 0;
    for (u32 attempt = 0; attempt < TIMER_ATTEMPTS; ++attempt) {
        interrupts = measure_timer_once(&stalled);
        if (!stalled) break;
        put("timer: ");
        put_dec(interrupts);
        put(" interrupts in a window the game was away in; measuring again");
        end_line();
    }
    put("timer: ");
    put_dec(interrupts);
    put(" interrupts in 18 BIOS ticks");
    end_line();
}

static void retraces(void) {
    u32 seen = 0;
    for (u32 i = 0; i < 10; ++i) {
        while (!(inb(0x3DA) & 8)) {
        }
        while (inb(0x3DA) & 8) {
        }
        ++seen;
    }
    put("retraces: ");
    put_dec(seen);
    end_line();
}

static void input_report(void) {
    put("keyboard:");
    for (u32 i = 0; i < key_count; ++i) {
        put(" ");
        put_hex(key_log[i], 2);
    }
    end_line();
    for (u32 i = 0; i < mouse_count; ++i) {
        const u32* call = mouse_log + 4 * i;
        if ((call[0] & 0x1E) == 0) continue; /* motion only */
        put("mouse: ");
        put(call[0] & 0x02 ? "left pressed" : call[0] & 0x04 ? "left released" : "other button");
        put(" at ");
        put_dec(call[2]);
        put(",");
        put_dec(call[3]);
        end_line();
    }
}

u32 dos_main(void) {
    struct regs version = {0x3000};
    int21(&version);
    put("dos test: DOS ");
    put_dec(version.eax & 0xFF);
    put(".");
    put_dec((version.eax >> 8) & 0xFF);
    end_line();
    start_block();
    files();
    memory();
    vbe();
    picture();
    handlers();
    measure_timer();
    retraces();
    while (*DONE_FLAG != 1) {
    }
    input_report();
    say("dos test: done");
    return EXIT_CODE;
}
