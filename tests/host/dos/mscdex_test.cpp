// INT 2Fh AH=15h: the CD drive's functions, its device requests and their
// control blocks, with the track table from the game's cue sheet, from the
// descriptor, or from nowhere.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "host/audio/audio.h"
#include "host/audio/cd_audio.h"
#include "host/cue/cue.h"
#include "host/cue/game_cue_reset.h"
#include "host/dos/dos_internal.h"
#include "host/machine_fixture.h"
#include "host/mod/guest_strings.h"
#include "loader/editions.h"

namespace {

// Sends CD requests through INT 2Fh and checks the status word, the control block and the player's
// state. The request() and play() helpers build a header at REQUEST and call function 1510h, which
// writes its answers back in place. The track table comes from state outside the machine, the game
// cue and the disc layout, so the fixture clears both before and after each test. A test that must
// put more input into the control block changes it after request() and repeats the interrupt,
// since request() wipes the block.
constexpr uint32_t REQUEST = 0x60000;  // the request header
constexpr uint32_t BLOCK = 0x61230;    // its control block: 6000:1230
// The same address as segment and offset, segment in the high word: 0x6000 * 16 + 0x1230 =
// 0x61230.
constexpr uint32_t BLOCK_FAR = 0x60001230;

// The descriptor's track starts: tracks 1 to 20 and the lead-out.
constexpr uint32_t kTracks[21] = {0,      10000,  20000,  30000,  40000,  50000,  60000,
                                  70000,  80000,  90000,  100000, 110000, 120000, 130000,
                                  140000, 150000, 160000, 170000, 180000, 190000, 200000};

class MscdexTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        forget_game_cue();
        use_descriptor_table(false);
    }
    // The cue and the layout aren't part of the fixture's machine, so a table left here would
    // reach later tests in the same process.
    void TearDown() override {
        forget_game_cue();
        use_descriptor_table(false);
    }

    static void use_descriptor_table(bool on) {
        // Without a table the empty descriptor is still handed over, which replaces a layout set
        // earlier.
        GameDescriptor d{};
        if (on) d.cd_track_starts = kTracks;
        set_disc_layout(d);
    }

    // A game cue: a data track of 300 sectors, then `audio` audio tracks
    // of 150 sectors each.
    void use_cue(int audio) {
        std::string cue = "FILE \"cd.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n";
        for (int t = 0; t < audio; ++t) {
            // Cue times are minutes, seconds and frames, with 75 frames to the second and so 4500
            // to the minute. The second audio track starts at 300 + 150 = 450, written 00:06:00.
            // Numbers begin at t + 2 because track 1 is the data track.
            const int sector = 300 + 150 * t;
            cue += fmt::format("TRACK {:02} AUDIO\nINDEX 01 {:02}:{:02}:{:02}\n", t + 2, sector / 4500, sector / 75 % 60,
                               sector % 75);
        }
        // A raw sector has 2352 bytes. The file must have its full length, because the lead-out is
        // expected where it ends: with 11 audio tracks, at sector 300 + 1650 = 1950.
        folder.write("cd.bin", std::string((300 + 150 * audio) * 2352, '\1'));
        folder.write("disc.cue", cue);
        testing::internal::CaptureStdout();
        find_game_cue(folder.path());
        testing::internal::GetCapturedStdout();
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_NE(game_cue(), nullptr);
    }

    uint16_t ax() { return c.eax & 0xFFFF; }
    // Bit 0x0100 means done, 0x0200 busy and 0x8000 error, with the error code in the low byte.
    uint16_t status() { return load_u16(c, REQUEST + 3); }

    // Sends a device request: command, and for IOCTL the control code.
    void request(uint8_t command, uint8_t code = 0) {
        // Clearing the header removes the previous status, so an old answer can't pass for a new
        // one.
        guest_memset(c, REQUEST, 32, 0);
        // The block is filled with a value other than 0, so that an expected 0 must really have
        // been written.
        guest_memset(c, BLOCK, 16, 0xEE);
        store_u8(c, REQUEST, 26);
        store_u8(c, REQUEST + 2, command);
        // The header holds the block's real-mode far address, not its linear one.
        store_u32(c, REQUEST + 14, BLOCK_FAR);
        store_u8(c, BLOCK, code);
        interrupt(0x2F, {0x1510, REQUEST, 3});
    }
    void play(uint32_t start, uint32_t count, bool red_book = false) {
        guest_memset(c, REQUEST, 32, 0);
        store_u8(c, REQUEST + 2, 0x84);
        // The byte at +13 chooses how the start is read: 0 as a sector number, 1 as Red Book
        // minute, second and frame.
        store_u8(c, REQUEST + 13, red_book ? 1 : 0);
        store_u32(c, REQUEST + 14, start);
        store_u32(c, REQUEST + 18, count);
        interrupt(0x2F, {0x1510, REQUEST, 3});
    }
    // The trace line of a play request.
    std::string traced_play(uint32_t start, uint32_t count, bool red_book = false) {
        c.trace_services = true;
        testing::internal::CaptureStdout();
        play(start, count, red_book);
        c.trace_services = false;
        std::string out = testing::internal::GetCapturedStdout();
        // Drops whatever was printed before the play line. If there is no such line, substr throws
        // and the test fails.
        return out.substr(out.find("  CD play"));
    }
};

// Packs a sector as minute, second and frame, one byte each, after adding the 150 sectors that
// precede sector 0. Sector 0 gives 0x000200, and 40000 becomes 40150, which is 08:55:25 or
// 0x083719.
uint32_t red_book(uint32_t sector) {
    const uint32_t v = sector + 150;
    return (v / 4500) << 16 | (v / 75 % 60) << 8 | v % 75;
}

TEST_F(MscdexTest, TheDriveAnswersWhereItIs) {
    // BX and CX go in with other values, so the drive count 1 and the first drive 3, which is D:,
    // must come from the call.
    interrupt(0x2F, {0x1500, 0x1234, 0x5678});
    EXPECT_EQ(c.ebx & 0xFFFF, 1u);
    EXPECT_EQ(c.ecx & 0xFFFF, 3u);
    interrupt(0x2F, {0x150B, 0, 3});
    EXPECT_EQ(ax(), 0xFFFF);
    // 0xADAD in BX marks the answer as MSCDEX's own; AX tells whether the drive is a CD drive.
    EXPECT_EQ(c.ebx & 0xFFFF, 0xADADu);
    interrupt(0x2F, {0x150B, 0, 2});
    EXPECT_EQ(ax(), 0);
    interrupt(0x2F, {0x150C});
    // Version 2.23, the major number in BH and the minor in BL: 0x17 is 23.
    EXPECT_EQ(c.ebx & 0xFFFF, 0x0217u);
    store_u8(c, REQUEST, 0xEE);
    interrupt(0x2F, {0x150D, REQUEST});
    EXPECT_EQ(load_u8(c, REQUEST), 3u);
}

TEST_F(MscdexTest, ControlBlocksWithTheDescriptorsTable) {
    use_descriptor_table(true);
    request(3, 10);  // audio disk information
    EXPECT_EQ(status(), 0x0100);
    EXPECT_EQ(load_u8(c, BLOCK + 1), 1u);
    EXPECT_EQ(load_u8(c, BLOCK + 2), 20u);
    EXPECT_EQ(load_u32(c, BLOCK + 3), red_book(200000));
    request(3, 11);
    // The track number is input, and request() has just filled it with 0xEE. It is set here and
    // the same header is sent again.
    store_u8(c, BLOCK + 1, 5);
    interrupt(0x2F, {0x1510, REQUEST, 3});
    EXPECT_EQ(load_u32(c, BLOCK + 2), red_book(40000));
    EXPECT_EQ(load_u8(c, BLOCK + 6), 0u);
    store_u8(c, BLOCK + 1, 0);  // track 0 counts as 1, a data track
    interrupt(0x2F, {0x1510, REQUEST, 3});
    EXPECT_EQ(load_u32(c, BLOCK + 2), red_book(0));
    EXPECT_EQ(load_u8(c, BLOCK + 6), 0x40u);
    store_u8(c, BLOCK + 1, 99);  // beyond the table: the lead-out
    interrupt(0x2F, {0x1510, REQUEST, 3});
    EXPECT_EQ(load_u32(c, BLOCK + 2), red_book(200000));

    struct Case {
        uint8_t code;
        uint32_t offset, width, value;
    };
    // Multi-byte values are little-endian, so the two of code 4 are the bytes 00 FF 01 FF 02 FF 03
    // FF: each output channel takes its own input at full volume. Code 8 gives the lead-out,
    // 200000, as the disc's size.
    const Case cases[] = {
        {1, 2, 4, 0},       // head at 0: nothing plays
        {4, 1, 4, 0xFF01FF00}, {4, 5, 4, 0xFF03FF02},
        {6, 1, 4, 0x210},   {7, 2, 2, 2048},   {8, 1, 4, 200000}, {9, 1, 1, 1},
        {12, 2, 1, 0x01},   {12, 3, 1, 1},     {12, 4, 4, 0},     {15, 1, 2, 0}, {15, 3, 4, 0},
    };
    for (const Case& k : cases) {
        request(3, k.code);
        const uint32_t at = BLOCK + k.offset;
        const uint32_t value = k.width == 1 ? load_u8(c, at) : k.width == 2 ? load_u16(c, at) : load_u32(c, at);
        EXPECT_EQ(value, k.value) << "code " << int(k.code) << " at +" << k.offset;
        EXPECT_EQ(status(), 0x0100);
    }
}

TEST_F(MscdexTest, WithoutAnyTableOrTrackFiles) {
    request(3, 6);
    // Differs from the 0x210 of a drive with a table by bit 0x800, which says that no disc is in
    // the drive.
    EXPECT_EQ(load_u32(c, BLOCK + 1), 0xA10u);
    request(3, 10);
    EXPECT_EQ(load_u8(c, BLOCK + 1), 1u);
    EXPECT_EQ(load_u8(c, BLOCK + 2), 1u);
    // With no table a track counts as 45000 sectors, so one track ends at 45000 and sector 90000
    // falls in track 90000 / 45000 + 1 = 3.
    EXPECT_EQ(load_u32(c, BLOCK + 3), red_book(45000));
    request(3, 8);
    EXPECT_EQ(load_u32(c, BLOCK + 1), 45000u);
    EXPECT_EQ(cd_track_at(44999), 1u);
    EXPECT_EQ(cd_track_at(90000), 3u);
    // Track files count instead.
    c.host->cd_audio_sources = {{"music/Track", 0, 0}};
    // The name matches in another letter case, and an empty file will do. The highest number sets
    // the count: tracks 1 and 2 have no files, yet the disc has 3 tracks.
    folder.write("music/TRACK03.ogg", "");
    request(3, 6);
    EXPECT_EQ(load_u32(c, BLOCK + 1), 0x210u);
    request(3, 8);
    EXPECT_EQ(load_u32(c, BLOCK + 1), 3 * 45000u);
    request(3, 10);
    EXPECT_EQ(load_u8(c, BLOCK + 2), 3u);
}

TEST_F(MscdexTest, TheGameCueWinsOverTheDescriptor) {
    use_descriptor_table(true);
    // Both tables are now set. The cue's 12 tracks are told from the descriptor's 20.
    use_cue(11);
    request(3, 10);
    EXPECT_EQ(load_u8(c, BLOCK + 2), 12u);
    EXPECT_EQ(load_u32(c, BLOCK + 3), red_book(300 + 150 * 11));
    EXPECT_EQ(cd_track_at(449), 2u);
    // Sector 450 is the first of track 3, so a start belongs to its own track and 449 still to the
    // one before.
    EXPECT_EQ(cd_track_at(450), 3u);
    EXPECT_EQ(cd_track_at(299), 1u);
}

TEST_F(MscdexTest, PlayRequestsChooseTheirTracks) {
    use_descriptor_table(true);
    EXPECT_EQ(traced_play(0x000200, 1, true), "  CD play from sector 0 for 1: tracks 1 to 1\n");
    // A count of 0 still names a track: 25000 + 150 lies in track 3. In the next request the start
    // 9850 + 150 reaches track 2 at 10000, while the end, 29851, stays in track 3; 150 more would
    // carry it into track 4.
    EXPECT_EQ(traced_play(25000, 0), "  CD play from sector 25000 for 0: tracks 3 to 3\n");
    // 150 is added to the start for the table, not for the end.
    EXPECT_EQ(traced_play(9850, 20001), "  CD play from sector 9850 for 20001: tracks 2 to 3\n");
    // Red Book 00:01:00 lies before the disc's first sector.
    EXPECT_EQ(traced_play(0x000100, 1, true), "  CD play from sector 0 for 1: tracks 1 to 1\n");
    // Sums near 32 bits don't wrap.
    EXPECT_EQ(traced_play(0xFFFFFFF0u, 0xFFFFFFFFu), "  CD play from sector 4294967280 for 4294967295: tracks 20 to 20\n");
    use_descriptor_table(false);
    // Without a table the range ends before sector 135000, the start of track 4, so one track is
    // named.
    EXPECT_EQ(traced_play(90000, 45000), "  CD play from sector 90000 for 45000: tracks 3 to 3\n");
}

TEST_F(MscdexTest, PlayingSetsTheBusyBitUntilStopped) {
    use_cue(11);
    // A start with a table is taken 150 sectors on: 300 is track 3's.
    play(300, 150);
    // Stops the test here if nothing plays, because the next line reads through the pointer.
    ASSERT_TRUE(c.host->audio->cd);
    EXPECT_EQ(c.host->audio->cd->current_track, 3u);
    EXPECT_EQ(status(), 0x0300);
    request(3, 1);
    EXPECT_EQ(load_u32(c, BLOCK + 2), 450u);
    EXPECT_EQ(status(), 0x0300);
    testing::internal::CaptureStdout();
    request(0x86);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "  MSCDEX request 134 isn't answered\n");
    // Error, busy and code 3, unknown command: the busy bit is reported beside an error while the
    // disc plays.
    EXPECT_EQ(status(), 0x8203);
    // 1500 + 150 = 1650 = 300 + 150 * 9, the start of track 11. A track above 9 is needed to tell
    // BCD 0x11 from binary 0x0B.
    play(1500, 1);  // track 11: its Q channel says 11 in BCD
    request(3, 12);
    EXPECT_EQ(load_u8(c, BLOCK + 2), 0x11u);
    request(0x85);
    EXPECT_FALSE(c.host->audio->cd);
    EXPECT_EQ(status(), 0x0100);
    testing::internal::CaptureStdout();
    request(0x86);
    request(3, 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "  MSCDEX request 134 isn't answered\n  MSCDEX read of control block 0x2 isn't answered\n");
    // This is the status of the second request: a control block that isn't answered still ends as
    // done, without the error that an unknown command gets.
    EXPECT_EQ(status(), 0x0100);
    // These commands are accepted and end as done, without the error that 0x86 gives.
    for (uint8_t nothing : {7, 11, 13, 14, 0x83, 0x88}) {
        request(nothing);
        EXPECT_EQ(status(), 0x0100) << int(nothing);
    }
}

TEST_F(MscdexTest, AudioChannelControlSetsTheCdVolume) {
    // Command 12 writes a control block, where 3 reads one. The first send carries the filler as
    // its volume; the second, with 128 at +2, is the one checked.
    request(12, 3);
    store_u8(c, BLOCK + 2, 128);
    interrupt(0x2F, {0x1510, REQUEST, 3});
    // The volume byte is widened to 16 bits by 257, so that 255 becomes 65535: 128 * 257 = 32896.
    EXPECT_EQ(c.host->audio->cd_volume, 32896u);
    store_u8(c, BLOCK, 5);  // another control code changes nothing
    store_u8(c, BLOCK + 2, 7);
    interrupt(0x2F, {0x1510, REQUEST, 3});
    EXPECT_EQ(c.host->audio->cd_volume, 32896u);
}

TEST_F(MscdexTest, RequestsAlsoComeThroughDpmiWithTheRequestInDosMemory) {
    use_descriptor_table(true);
    // The request at 6000:0010, the real-mode call structure at 0x50000.
    constexpr uint32_t CALL = 0x50000, DOS_REQUEST = 0x60010;
    guest_memset(c, CALL, 0x32, 0);
    guest_memset(c, DOS_REQUEST, 32, 0);
    store_u8(c, DOS_REQUEST + 2, 3);
    store_u32(c, DOS_REQUEST + 14, BLOCK_FAR);
    store_u8(c, BLOCK, 10);
    // The structure holds EAX at 0x1C, EBX at 0x10, ECX at 0x18 and ES at 0x22. ES:BX is
    // 6000:0010, which is linear 0x60010.
    store_u32(c, CALL + 0x1C, 0x1510);
    store_u32(c, CALL + 0x10, 0x0010);
    store_u32(c, CALL + 0x18, 3);
    store_u16(c, CALL + 0x22, 0x6000);
    // DPMI function 0300h simulates a real-mode interrupt: BL has its number, 2Fh, and EDI the
    // structure's address.
    interrupt(0x31, {0x0300, 0x2F, 0, 0, 0, CALL});
    EXPECT_EQ(load_u16(c, DOS_REQUEST + 3), 0x0100u);
    EXPECT_EQ(load_u8(c, BLOCK + 2), 20u);

    store_u32(c, CALL + 0x1C, 0x1500);
    interrupt(0x31, {0x0300, 0x2F, 0, 0, 0, CALL});
    // The results are written back to the structure, not to the caller's registers.
    EXPECT_EQ(load_u32(c, CALL + 0x10), 1u);
    EXPECT_EQ(load_u32(c, CALL + 0x18), 3u);
}

}  // namespace
