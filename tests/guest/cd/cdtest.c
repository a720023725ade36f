/* A DOS/4GW program that uses the CD drive as the game does: it asks MSCDEX
   for everything the drive answers, once through INT 2Fh and once through
   DPMI 0300h with the request in DOS memory, reads a file from D:, and when
   the script says so sets the volume, plays a run of tracks by HSG address
   and one by Red Book address, polls the busy bit until each ends, and
   stops.  check_run.py derives what it must print from the disc it made. */
#include "../dos/dos_program.h"

void int2f(struct regs* r);
void int31(struct regs* r);

/* The script pokes 1 here to start the music. */
#define START_FLAG ((volatile u32*)0x7000)

static u32 dos_segment;  /* 1 KiB of DOS memory: the DPMI road's request, the control block */
static int through_dpmi;
static u8 program_request[32];  /* the direct road's request, in the program's memory */
static u8* request;             /* the request as the program sees it */
static u32 request_bx;          /* and as BX gives it: linear, or an offset in DOS memory */
static u8* block;
static u32 block_far;

struct answer {
    u32 eax, ebx, ecx;
};

static struct answer mscdex(u32 eax, u32 ebx, u32 ecx) {
    struct answer a;
    if (!through_dpmi) {
        struct regs r = {eax, ebx, ecx};
        int2f(&r);
        a.eax = r.eax, a.ebx = r.ebx, a.ecx = r.ecx;
        return a;
    }
    static u32 call[13];
    memset(call, 0, sizeof call);
    call[4] = ebx;
    call[6] = ecx;
    call[7] = eax;
    ((u16*)call)[0x22 / 2] = (u16)dos_segment;
    struct regs r = {0x0300, 0x2F, 0, 0, 0, (u32)call};
    int31(&r);
    a.eax = call[7], a.ebx = call[4], a.ecx = call[6];
    return a;
}

static u32 get32(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | (u32)p[3] << 24; }
static void set32(u8* p, u32 v) {
    for (int i = 0; i < 4; ++i) p[i] = (u8)(v >> (8 * i));
}

static u16 device(u8 command, u8 mode, u32 address, u32 count) {
    memset(request, 0, 26);
    request[0] = 26;
    request[2] = command;
    request[13] = mode;
    set32(request + 14, address);
    set32(request + 18, count);
    mscdex(0x1510, request_bx, 3);
    return (u16)(request[3] | request[4] << 8);
}

static u16 ioctl_in(u8 code, u8 argument) {
    memset(block, 0xEE, 16);
    block[0] = code;
    block[1] = argument;
    return device(3, 0, block_far, 16);
}

static void put_status(u16 status) {
    put(" status ");
    put_hex(status, 4);
    end_line();
}

static u32 last_track, leadout_hsg;
static u32 track_red_book[100];

static u32 hsg_of(u32 red_book) {
    return ((red_book >> 16) & 0xFF) * 4500 + ((red_book >> 8) & 0xFF) * 75 + (red_book & 0xFF) - 150;
}

static void ask(const char* road) {
    through_dpmi = road[0] != 0;
    if (through_dpmi) {
        request = (u8*)(dos_segment * 16);
        request_bx = 0;
    } else {
        request = program_request;
        request_bx = (u32)program_request;
    }

    struct answer a = mscdex(0x1500, 0, 0);
    put(road), put("install drives "), put_hex(a.ebx & 0xFFFF, 4), put(" first "), put_hex(a.ecx & 0xFFFF, 4);
    end_line();
    a = mscdex(0x150B, 0, 3);
    put(road), put("check D: "), put_hex(a.eax & 0xFFFF, 4), put(" "), put_hex(a.ebx & 0xFFFF, 4);
    end_line();
    a = mscdex(0x150B, 0, 2);
    put(road), put("check C: "), put_hex(a.eax & 0xFFFF, 4);
    end_line();
    a = mscdex(0x150C, 0, 0);
    put(road), put("version "), put_hex(a.ebx & 0xFFFF, 4);
    end_line();
    request[0] = 0xEE;
    mscdex(0x150D, request_bx, 0);
    put(road), put("letters "), put_hex(request[0], 2);
    end_line();

    u16 s = ioctl_in(1, 0);
    put(road), put("head "), put_hex(block[1], 2), put(" "), put_hex(get32(block + 2), 8), put_status(s);
    s = ioctl_in(4, 0);
    put(road), put("channels ");
    for (int i = 1; i <= 8; ++i) put_hex(block[i], 2);
    put_status(s);
    s = ioctl_in(6, 0);
    put(road), put("device "), put_hex(get32(block + 1), 8), put_status(s);
    s = ioctl_in(7, 0);
    put(road), put("sector size "), put_hex(block[2] | block[3] << 8, 4), put_status(s);
    s = ioctl_in(8, 0);
    put(road), put("volume size "), put_hex(get32(block + 1), 8), put_status(s);
    s = ioctl_in(9, 0);
    put(road), put("media "), put_hex(block[1], 2), put_status(s);
    s = ioctl_in(10, 0);
    last_track = block[2];
    leadout_hsg = hsg_of(get32(block + 3));
    put(road), put("disk "), put_hex(block[1], 2), put(" "), put_hex(block[2], 2), put(" "),
        put_hex(get32(block + 3), 8), put_status(s);
    for (u32 t = 0; t <= last_track + 1 && t < 99; ++t) {
        s = ioctl_in(11, (u8)t);
        track_red_book[t] = get32(block + 2);
        put(road), put("track "), put_hex(t, 2), put(" "), put_hex(get32(block + 2), 8), put(" "), put_hex(block[6], 2),
            put_status(s);
    }
    s = ioctl_in(12, 0);
    put(road), put("q channel "), put_hex(block[1], 2), put(" "), put_hex(block[2], 2), put(" "), put_hex(block[3], 2),
        put_status(s);
    s = ioctl_in(15, 0);
    put(road), put("audio status "), put_hex(block[1] | block[2] << 8, 4), put_status(s);
    s = ioctl_in(2, 0);
    put(road), put("block 2"), put_status(s);
    s = device(0x86, 0, 0, 0);
    put(road), put("request 134"), put_status(s);
}

static void read_from_d(void) {
    char text[80];
    u32 handle = open_file("D:\\CDGAME\\DATA\\DEEP\\NOTE.TXT", 0x3D00);
    u32 n = handle == 0xFFFFFFFF ? 0 : read_file(handle, text, sizeof text - 1);
    text[n] = 0;
    put("from D: ");
    put(handle == 0xFFFFFFFF ? "nothing" : text);
    end_line();
    if (handle != 0xFFFFFFFF) close_file(handle);
}

/* Polls the busy bit until the play ends. */
static void wait_for_play(void) {
    while (ioctl_in(15, 0) & 0x0200) {
    }
    say("played");
}

static void music(void) {
    memset(block, 0, 16);
    block[0] = 3;
    block[1] = 0, block[2] = 0x80; /* output channel 0: input 0 at half volume */
    block[3] = 1, block[4] = 0x80;
    put("volume");
    put_status(device(12, 0, block_far, 9));

    /* Tracks 2 and 3 by HSG address, then track 4 by Red Book address. */
    u32 start = hsg_of(track_red_book[2]), count = hsg_of(track_red_book[4]) - start;
    put("play from "), put_dec(start), put(" for "), put_dec(count);
    put_status(device(0x84, 0, start, count));
    wait_for_play();
    count = leadout_hsg - hsg_of(track_red_book[4]);
    put("play red book "), put_hex(track_red_book[4], 6), put(" for "), put_dec(count);
    put_status(device(0x84, 1, track_red_book[4], count));
    wait_for_play();
    put("stop");
    put_status(device(0x85, 0, 0, 0));
}

u32 cd_main(void) {
    struct regs dos = {0x0100, 0x40};
    int31(&dos);
    dos_segment = dos.eax & 0xFFFF;
    block = (u8*)(dos_segment * 16 + 0x40);
    block_far = dos_segment << 16 | 0x40;

    ask("");
    ask("dpmi ");
    read_from_d();
    while (*START_FLAG != 1) {
    }
    music();
    say("done");
    for (;;) {
    }
}
