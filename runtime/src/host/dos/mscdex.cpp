// MSCDEX: INT 2Fh AH=15h and the device requests sent to the one CD drive,
// D:.  Its table of contents is the game's cue sheet, else the descriptor's
// track start sectors; its audio is the CD audio player's.
#include <fmt/format.h>

#include "cpu/guest_context.h"
#include "host/audio/audio.h"
#include "host/audio/cd_audio.h"
#include "host/cue/cue.h"
#include "host/dos/dos_internal.h"
#include "host/mod/host.h"
#include "host/pc/registers.h"
#include "loader/editions.h"
#include "sys/guest_memory.h"

namespace {

constexpr uint8_t kDriveD = 3;
constexpr uint64_t kSectorsPerTrackWithoutTable = 45000;  // ten minutes

constexpr uint16_t kStatusDone = 0x0100;
constexpr uint16_t kStatusUnknownCommand = 0x8003;
constexpr uint16_t kStatusBusy = 0x0200;

// Offsets in the device request header.
enum RequestField : uint32_t { REQ_COMMAND = 2, REQ_STATUS = 3, REQ_MODE = 13, REQ_ADDRESS = 14, REQ_COUNT = 18 };

std::vector<uint32_t> track_table() {
    if (const CueSheet* cue = game_cue()) return cue->track_starts;
    return disc_track_table();
}

uint64_t track_start(const std::vector<uint32_t>& table, uint64_t t) {
    if (table.empty()) return (t == 0 ? 0 : t - 1) * kSectorsPerTrackWithoutTable;
    if (t == 0) t = 1;
    return t - 1 < table.size() ? table[t - 1] : table.back();
}

uint32_t track_count(GuestContext& c, const std::vector<uint32_t>& table) {
    if (!table.empty()) return std::max<uint32_t>(static_cast<uint32_t>(table.size() - 1), 1);
    return std::max<uint32_t>(count_cd_tracks(c), 1);
}

uint32_t red_book(uint64_t sector) {
    const uint64_t v = sector + 150;
    return static_cast<uint32_t>((v % 75) | ((v / 75) % 60) << 8 | ((v / 4500) & 0xFF) << 16);
}

uint8_t bcd(uint32_t value) { return static_cast<uint8_t>((value / 10 % 10) << 4 | value % 10); }

bool playing(GuestContext& c) { return c.host->audio->cd != nullptr; }

uint32_t playing_track(GuestContext& c) {
    const auto& cd = c.host->audio->cd;
    return cd ? cd->current_track : 0;
}

uint32_t control_block(GuestContext& c, uint32_t request) {
    const uint32_t address = load_u32(c, request + REQ_ADDRESS);
    return (address >> 16) * 16 + (address & 0xFFFF);
}

void ioctl_input(GuestContext& c, uint32_t request) {
    const std::vector<uint32_t> table = track_table();
    const uint32_t block = control_block(c, request);
    const uint8_t code = load_u8(c, block);
    switch (code) {
        case 1: {
            store_u8(c, block + 1, 0);
            const uint32_t track = playing_track(c);
            store_u32(c, block + 2, playing(c) ? static_cast<uint32_t>(track_start(table, track == 0 ? 1 : track)) : 0);
            return;
        }
        case 4:
            for (uint32_t i = 0; i < 4; ++i) {
                store_u8(c, block + 1 + 2 * i, static_cast<uint8_t>(i));
                store_u8(c, block + 2 + 2 * i, 0xFF);
            }
            return;
        case 6: return store_u32(c, block + 1, !table.empty() || count_cd_tracks(c) != 0 ? 0x210 : 0xA10);
        case 7: return store_u16(c, block + 2, 2048);
        case 8: {
            const uint64_t size = !table.empty() ? track_start(table, table.size())
                                                 : std::max<uint64_t>(count_cd_tracks(c), 1) *
                                                       kSectorsPerTrackWithoutTable;
            return store_u32(c, block + 1, static_cast<uint32_t>(size));
        }
        case 9: return store_u8(c, block + 1, 1);
        case 10: {
            const uint32_t n = track_count(c, table);
            store_u8(c, block + 1, 1);
            store_u8(c, block + 2, static_cast<uint8_t>(n));
            return store_u32(c, block + 3, red_book(track_start(table, uint64_t{n} + 1)));
        }
        case 11: {
            const uint8_t track = load_u8(c, block + 1);
            store_u32(c, block + 2, red_book(track_start(table, track == 0 ? 1 : track)));
            return store_u8(c, block + 6, track <= 1 ? 0x40 : 0);
        }
        case 12: {
            store_u8(c, block + 1, 0);
            store_u8(c, block + 2, bcd(playing(c) ? playing_track(c) : 1));
            store_u8(c, block + 3, 1);
            for (uint32_t i = 4; i <= 10; ++i) store_u8(c, block + i, 0);
            return;
        }
        case 15:
            store_u16(c, block + 1, 0);
            for (uint32_t i = 3; i <= 10; ++i) store_u8(c, block + i, 0);
            return;
        default: fmt::print("  MSCDEX read of control block {:#x} isn't answered\n", code);
    }
}

void play_audio(GuestContext& c, uint32_t request) {
    uint64_t start = load_u32(c, request + REQ_ADDRESS);
    if (load_u8(c, request + REQ_MODE) == 1) {
        const uint64_t msf = (start >> 16 & 0xFF) * 4500 + (start >> 8 & 0xFF) * 75 + (start & 0xFF);
        start = msf < 150 ? 0 : msf - 150;
    }
    const uint64_t count = load_u32(c, request + REQ_COUNT);
    const std::vector<uint32_t> table = track_table();
    const uint32_t first = cd_track_at(table.empty() ? start : start + 150);
    const uint32_t last = cd_track_at(start + std::max<uint64_t>(count, 1) - 1);
    const uint32_t end = static_cast<uint32_t>(std::max(uint64_t{last} + 1, uint64_t{first} + 1));
    if (c.trace_services) fmt::print("  CD play from sector {} for {}: tracks {} to {}\n", start, count, first, end - 1);
    play_cd_tracks(c, first, end);
}

void device_request(GuestContext& c, uint32_t request) {
    uint16_t status = kStatusDone;
    const uint8_t command = load_u8(c, request + REQ_COMMAND);
    switch (command) {
        case 3: ioctl_input(c, request); break;
        case 12: {
            const uint32_t block = control_block(c, request);
            if (load_u8(c, block) == 3) c.host->audio->cd_volume = load_u8(c, block + 2) * 257u;
            break;
        }
        case 7: case 11: case 13: case 14: case 0x83: case 0x88: break;
        case 0x84: play_audio(c, request); break;
        case 0x85: c.host->audio->cd.reset(); break;
        default:
            fmt::print("  MSCDEX request {} isn't answered\n", command);
            status = kStatusUnknownCommand;
    }
    store_u16(c, request + REQ_STATUS, status | (playing(c) ? kStatusBusy : 0));
}

}  // namespace

uint32_t cd_track_at(uint64_t sector) {
    const std::vector<uint32_t> table = track_table();
    if (table.empty()) return static_cast<uint32_t>(std::min<uint64_t>(sector / kSectorsPerTrackWithoutTable + 1, UINT32_MAX));
    if (table.size() == 1) return 1;
    const uint64_t n = table.size() - 1;
    for (uint64_t t = n; t >= 2; --t)
        if (track_start(table, t) <= sector) return static_cast<uint32_t>(t);
    return 1;
}

bool mscdex_request(GuestContext& c, MscdexRegisters& r, uint32_t request) {
    switch (r.eax & 0xFF) {
        case 0x00:
            set_low16(r.ebx, 1);
            set_low16(r.ecx, kDriveD);
            return true;
        case 0x0B:
            set_low16(r.ebx, 0xADAD);
            set_low16(r.eax, (r.ecx & 0xFFFF) == kDriveD ? 0xFFFF : 0);
            return true;
        case 0x0C: set_low16(r.ebx, 0x0217); return true;
        case 0x0D: store_u8(c, request, kDriveD); return true;
        case 0x10: device_request(c, request); return true;
        default: return false;
    }
}
