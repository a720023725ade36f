/* The Glide test program: draws a scene through Glide's call slots the way
 * the 3dfx editions call Glide.  The scene comes as a file the test writes,
 * "SCENE.DAT": little-endian words, one operation after another:
 *
 *   1 WRITE  address, count, count bytes (padded to a whole word)
 *   2 CALL   name length, name bytes (padded), argument count, arguments
 *   3 LFB    description address, byte offset, value: the 16-bit pixel at
 *            that offset from the frame buffer the description names
 *   0 END
 *
 * A call goes to the slot whose entry in the program's own table of names is
 * the name.  Once the scene is drawn the word at 0x7000 becomes 1 and the
 * program waits for the word at 0x7004 to become 1 (a script pokes it, or
 * ends the run first), then exits with code 0.  Code 2: the scene file
 * couldn't be read or names a slot the program doesn't have. */

typedef unsigned int u32;
typedef unsigned short u16;
typedef unsigned char u8;

struct regs {
    u32 eax, ebx, ecx, edx, carry;
};

void int21(struct regs* r);
u32 call_slot(u32 slot, u32 count, const u32* args);
extern const u32 glide_slot_table[];
extern const char* const glide_name_table[];
extern const u32 glide_slot_count;

#define SCENE ((u8*)0x08000000)
#define SCENE_LIMIT 0x01000000u
#define DRAWN (*(volatile u32*)0x7000)
#define GO (*(volatile u32*)0x7004)

enum { OP_END = 0, OP_WRITE = 1, OP_CALL = 2, OP_LFB = 3 };

/* The compiler may turn loops into calls of these. */
void* memcpy(void* to, const void* from, u32 n) {
    u8* d = to;
    const u8* s = from;
    while (n--) *d++ = *s++;
    return to;
}
void* memset(void* to, int value, u32 n) {
    u8* d = to;
    while (n--) *d++ = (u8)value;
    return to;
}

static void say(const char* text) {
    u32 n = 0;
    while (text[n]) ++n;
    struct regs r = {0x4000, 1, n, (u32)text, 0};
    int21(&r);
}

static u32 read_scene(void) {
    static const char path[] = "SCENE.DAT";
    struct regs open = {0x3D00, 0, 0, (u32)path, 0};
    int21(&open);
    if (open.carry) return 0;
    u32 total = 0;
    for (;;) {
        struct regs read = {0x3F00, open.eax & 0xFFFF, 0x8000, (u32)(SCENE + total), 0};
        int21(&read);
        if (read.carry || (read.eax & 0xFFFF) == 0) break;
        total += read.eax & 0xFFFF;
        if (total + 0x8000 > SCENE_LIMIT) break;
    }
    struct regs close = {0x3E00, open.eax & 0xFFFF, 0, 0, 0};
    int21(&close);
    return total;
}

static int same_name(const char* a, const u8* b, u32 n) {
    if (a == 0) return 0;
    for (u32 i = 0; i < n; ++i)
        if ((u8)a[i] != b[i]) return 0;
    return a[n] == 0;
}

static u32 padded(u32 n) { return (n + 3) & ~3u; }

u32 glide_main(void) {
    const u32 size = read_scene();
    if (size == 0) {
        say("the scene file couldn't be read\r\n");
        return 2;
    }
    const u8* p = SCENE;
    const u8* end = SCENE + size;
    while (p + 4 <= end) {
        const u32* w = (const u32*)p;
        if (w[0] == OP_END) break;
        if (w[0] == OP_WRITE) {
            memcpy((void*)w[1], p + 12, w[2]);
            p += 12 + padded(w[2]);
        } else if (w[0] == OP_CALL) {
            const u32 length = w[1];
            const u8* name = p + 8;
            const u32* args = (const u32*)(name + padded(length));
            u32 slot = 0;
            for (u32 i = 1; i < glide_slot_count; ++i)
                if (same_name(glide_name_table[i], name, length)) slot = glide_slot_table[i];
            if (slot == 0) {
                say("the scene names a slot this program doesn't have\r\n");
                return 2;
            }
            call_slot(slot, args[0], args + 1);
            p = (const u8*)(args + 1 + args[0]);
        } else if (w[0] == OP_LFB) {
            const u32 frame_buffer = *(const u32*)(w[1] + 4);
            *(u16*)(frame_buffer + w[2]) = (u16)w[3];
            p += 16;
        } else {
            say("the scene file holds an unknown operation\r\n");
            return 2;
        }
    }
    say("the scene is drawn\r\n");
    DRAWN = 1;
    while (!GO) {
    }
    return 0;
}
