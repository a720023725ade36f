// The world a DOS/4GW program finds when DOS/4GW hands it control: the
// program segment prefix with the command tail, the environment, flat
// selectors, its own stack and a running machine tick.
#include "host/dos/dos.h"

#include <algorithm>

#include "cpu/guest_context.h"
#include "cpu/helpers.h"
#include "host/mod/guest_strings.h"
#include "host/mod/host.h"
#include "host/mod/imports.h"
#include "host/timers/timers.h"
#include "host/video/window.h"

namespace {

constexpr size_t TAIL_CHARACTERS = 126;
constexpr const char* ENVIRONMENT_VARIABLES[] = {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\", "DOS4G=QUIET"};

// One byte per character: the low eight bits of its code point.
std::u32string characters(std::string_view text) { return utf8_decode(utf8_from_bytes(text)); }

void write_program_segment_prefix(GuestContext& c, std::string_view arguments) {
    guest_memset(c, DOS_PSP + 2, 0xFE, 0);
    store_u8(c, DOS_PSP, 0xCD);  // INT 20h
    store_u8(c, DOS_PSP + 1, 0x20);
    store_u16(c, DOS_PSP + 0x2C, ENVIRONMENT_SELECTOR);

    std::u32string tail;
    if (!arguments.empty()) tail = U" " + characters(arguments);
    if (tail.size() > TAIL_CHARACTERS) tail.resize(TAIL_CHARACTERS);
    store_u8(c, DOS_COMMAND_TAIL, static_cast<uint8_t>(tail.size()));
    uint32_t at = DOS_COMMAND_TAIL + 1;
    for (char32_t ch : tail) store_u8(c, at++, static_cast<uint8_t>(ch));
    store_u8(c, at, 0x0D);
}

void write_environment(GuestContext& c, std::string_view program_path) {
    uint32_t at = DOS_ENVIRONMENT;
    for (const char* variable : ENVIRONMENT_VARIABLES) {
        for (const char* p = variable; *p; ++p) store_u8(c, at++, static_cast<uint8_t>(*p));
        store_u8(c, at++, 0);
    }
    store_u8(c, at++, 0);   // end of the variables
    store_u16(c, at, 1);    // one string follows: the program's path
    at += 2;
    for (char32_t ch : characters(program_path)) store_u8(c, at++, static_cast<uint8_t>(ch));
    store_u8(c, at, 0);
}

// What a game reaches when it chains to a vector it did not install: a
// 32-bit interrupt return.
void previous_handler(GuestContext& c) {
    c.next_eip = load_u32(c, c.esp);
    unpack_eflags(c, load_u32(c, c.esp + 8));
    c.esp += 12;
}

// Identical names share one slot.
uint32_t import_slot(GuestContext& c, const char* name, HleHandler handler) {
    auto it = std::find_if(c.imports.begin(), c.imports.end(), [&](const ImportSlot& s) { return s.name == name; });
    if (it == c.imports.end()) return register_import(c, name, handler);
    it->handler = handler;
    return IMPORT_SLOT_BASE + static_cast<uint32_t>(it - c.imports.begin());
}

}  // namespace

void dos_start(GuestContext& c, uint32_t initial_esp, std::string_view program_path, std::string_view arguments) {
    Host& h = *c.host;
    DosState& dos = *h.dos;
    dos.selectors[PSP_SELECTOR] = DOS_PSP;
    dos.selectors[ENVIRONMENT_SELECTOR] = DOS_ENVIRONMENT;
    write_program_segment_prefix(c, arguments);
    write_environment(c, program_path);

    load_segment(c, SEG_ES, PSP_SELECTOR);
    for (SegmentIndex s : {SEG_CS, SEG_SS, SEG_DS, SEG_FS}) load_segment(c, s, FLAT_SELECTOR);
    load_segment(c, SEG_GS, 0);
    c.esp = initial_esp;

    dos.dta = DOS_COMMAND_TAIL;
    dos.previous_handler = import_slot(c, "dos!previous_handler", previous_handler);

    h.machine_tick = true;
    rearm_timers(h);
    open_game_window(c);
}
