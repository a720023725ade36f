#include <gtest/gtest.h>

#include <map>

#include "host/cue/cue.h"
#include "support/host_paths.h"
#include "support/temp_folder.h"

namespace {

TEST(ParseMsf, ReadsMinutesSecondsAndFrames) {
    struct Case {
        const char* text;
        std::optional<uint64_t> sectors;
    };
    const Case cases[] = {
        {"00:00:00", 0},
        {"00:02:00", 150},
        {"10:00:00", 45000},
        {"01:59:74", 4500 + 59 * 75 + 74},
        {"+1:+2:+3", 4500 + 150 + 3},
        // Minutes that would wrap 32 bits stay exact.
        {"4294967295:00:00", uint64_t{4294967295} * 4500},
        {"00:60:00", std::nullopt},
        {"00:00:75", std::nullopt},
        {"00:00", std::nullopt},
        {"00:00:00:00", std::nullopt},
        {"-1:00:00", std::nullopt},
        {"4294967296:00:00", std::nullopt},
        {"a:00:00", std::nullopt},
        {"::", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& k : cases) EXPECT_EQ(parse_msf(k.text), k.sectors) << k.text;
}

struct CueCase {
    const char* name;
    std::string text;
    std::map<std::string, uint64_t> lengths;  // byte lengths by file name
    std::optional<std::vector<uint32_t>> starts;  // none: rejected
};

std::optional<CueSheet> parse(const CueCase& k) {
    return parse_cue(k.text, "/cd", [&](const std::filesystem::path& p) -> std::optional<uint64_t> {
        auto it = k.lengths.find(p.filename().string());
        if (it == k.lengths.end() || p.parent_path() != "/cd") return std::nullopt;
        return it->second;
    });
}

constexpr uint64_t kRaw = 2352;

TEST(ParseCue, TrackStartsAndLeadOut) {
    const CueCase cases[] = {
        {"one file, three tracks",
         "FILE \"disc.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 10:00:00\n"
         "TRACK 03 AUDIO\nINDEX 01 20:00:00\n",
         {{"disc.bin", 100000 * kRaw}}, std::vector<uint32_t>{0, 45000, 90000, 100000}},
        {"two files",
         "FILE \"a.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\nFILE \"b.bin\" BINARY\r\n"
         "  TRACK 02 AUDIO\r\n    INDEX 01 00:00:00\r\n",
         {{"a.bin", 30000 * kRaw}, {"b.bin", 20000 * kRaw}}, std::vector<uint32_t>{0, 30000, 50000}},
        {"pregap in one file moves the later tracks and the lead-out",
         "FILE \"d.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nPREGAP 00:02:00\n"
         "INDEX 01 01:00:00\nTRACK 03 AUDIO\nINDEX 01 02:00:00\n",
         {{"d.bin", 10000 * kRaw}}, std::vector<uint32_t>{0, 4650, 9150, 10150}},
        {"pregap on a second file's first track",
         "FILE \"a.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:10:00\n"
         "FILE \"b.bin\" BINARY\nTRACK 03 AUDIO\nPREGAP 00:02:00\nINDEX 01 00:00:00\n",
         {{"a.bin", 3000 * kRaw}, {"b.bin", 1000 * kRaw}}, std::vector<uint32_t>{0, 750, 3150, 4150}},
        // As Windows ripping tools write a disc with one file a track: the
        // two seconds before track 2 lie in no file, so they move track 3
        // and the lead-out too.
        {"one file a track, PREGAP on track 2",
         "FILE \"Disc (Track 1).bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n"
         "FILE \"Disc (Track 2).bin\" BINARY\r\n  TRACK 02 AUDIO\r\n    PREGAP 00:02:00\r\n    INDEX 01 00:00:00\r\n"
         "FILE \"Disc (Track 3).bin\" BINARY\r\n  TRACK 03 AUDIO\r\n    INDEX 01 00:00:00\r\n",
         {{"Disc (Track 1).bin", 3000 * kRaw}, {"Disc (Track 2).bin", 2000 * kRaw}, {"Disc (Track 3).bin", 1000 * kRaw}},
         std::vector<uint32_t>{0, 3150, 5150, 6150}},
        // A track 2 of two seconds: its pregap must not make track 3 start
        // where track 2 does.
        {"one file a track, PREGAP on a track as long as it",
         "FILE \"a.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nFILE \"b.bin\" BINARY\nTRACK 02 AUDIO\n"
         "PREGAP 00:02:00\nINDEX 01 00:00:00\nFILE \"c.bin\" BINARY\nTRACK 03 AUDIO\nINDEX 01 00:00:00\n",
         {{"a.bin", 3000 * kRaw}, {"b.bin", 150 * kRaw}, {"c.bin", 1000 * kRaw}},
         std::vector<uint32_t>{0, 3150, 3300, 4300}},
        {"pregaps of two files add up",
         "FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nPREGAP 00:01:00\nINDEX 01 00:00:00\nFILE \"b.bin\" BINARY\n"
         "TRACK 02 AUDIO\nPREGAP 00:02:00\nINDEX 01 00:00:00\n",
         {{"a.bin", 100 * kRaw}, {"b.bin", 100 * kRaw}}, std::vector<uint32_t>{75, 325, 425}},
        {"a byte-order mark before the first line",
         "\xEF\xBB\xBF" "FILE \"d.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n", {{"d.bin", 100 * kRaw}},
         std::vector<uint32_t>{0, 100}},
        {"a byte-order mark elsewhere is no command",
         "FILE \"d.bin\" BINARY\n\xEF\xBB\xBFTRACK 01 AUDIO\nINDEX 01 00:00:00\n", {{"d.bin", 100 * kRaw}}, std::nullopt},
        {"the last PREGAP of a track counts",
         "FILE \"d.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nPREGAP 00:05:00\nPREGAP 00:01:00\n"
         "INDEX 01 00:10:00\n",
         {{"d.bin", 2000 * kRaw}}, std::vector<uint32_t>{0, 825, 2075}},
        {"MODE1/2048 counts 2048-byte sectors",
         "FILE \"d.iso\" BINARY\nTRACK 05 mode1/2048\nINDEX 01 00:00:00\n", {{"d.iso", 3000 * 2048}},
         std::vector<uint32_t>{0, 3000}},
        {"MODE2/2336", "FILE \"d.bin\" BINARY\nTRACK 01 MODE2/2336\nINDEX 01 00:00:00\n", {{"d.bin", 10 * 2336 + 5}},
         std::vector<uint32_t>{0, 10}},
        {"unquoted name, lower-case words, other commands ignored",
         "REM made by hand\nCATALOG 0000000000000\nfile d.bin binary\ntrack 1 audio\nFLAGS DCP\nindex 2 01:00:00\n"
         "index +01 00:00:00\nPOSTGAP 00:02:00\n",
         {{"d.bin", 100 * kRaw}}, std::vector<uint32_t>{0, 100}},
        {"a file name with blanks", "FILE \"Game (Track 01).bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
         {{"Game (Track 01).bin", 75 * kRaw}}, std::vector<uint32_t>{0, 75}},
        {"a WAVE file", "FILE \"d.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", {{"d.wav", 100}}, std::nullopt},
        {"INDEX 01 00:60:00", "FILE \"d.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:60:00\n", {{"d.bin", 1 << 20}},
         std::nullopt},
        {"index number with a minus", "FILE \"d.bin\" BINARY\nTRACK 01 AUDIO\nINDEX -1 00:00:00\nINDEX 01 00:00:00\n",
         {{"d.bin", 1 << 20}}, std::nullopt},
        {"TRACK before FILE", "TRACK 01 AUDIO\nFILE \"d.bin\" BINARY\nINDEX 01 00:00:00\n", {{"d.bin", 1 << 20}},
         std::nullopt},
        {"INDEX before TRACK", "FILE \"d.bin\" BINARY\nINDEX 01 00:00:00\nTRACK 01 AUDIO\n", {{"d.bin", 1 << 20}},
         std::nullopt},
        {"TRACK without mode", "FILE \"d.bin\" BINARY\nTRACK 01\nINDEX 01 00:00:00\n", {{"d.bin", 1 << 20}},
         std::nullopt},
        {"a track without INDEX 01", "FILE \"d.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 00 00:00:00\n", {{"d.bin", 1 << 20}},
         std::nullopt},
        {"a file without tracks",
         "FILE \"d.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE \"e.bin\" BINARY\n",
         {{"d.bin", 1 << 20}, {"e.bin", 1 << 20}}, std::nullopt},
        {"no tracks at all", "REM nothing\n", {}, std::nullopt},
        {"a file whose length is unknown", "FILE \"gone.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", {},
         std::nullopt},
        {"starts that don't increase",
         "FILE \"d.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:10:00\nTRACK 02 AUDIO\nINDEX 01 00:05:00\n",
         {{"d.bin", 10000 * kRaw}}, std::nullopt},
        {"an INDEX 01 at the file's end leaves no lead-out after it",
         "FILE \"d.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:01:00\n", {{"d.bin", 75 * kRaw}}, std::nullopt},
        // 954,438 minutes are 4,294,971,000 sectors: cut to 32 bits they
        // would be 3,704 and the sheet would pass.
        {"sectors past 32 bits",
         "FILE \"d.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 954438:00:00\n",
         {{"d.bin", 10000 * kRaw}}, std::nullopt},
        {"a lead-out past 32 bits", "FILE \"d.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
         {{"d.bin", (uint64_t{1} << 32) * kRaw}}, std::nullopt},
    };
    for (const CueCase& k : cases) {
        std::optional<CueSheet> sheet = parse(k);
        ASSERT_EQ(sheet.has_value(), k.starts.has_value()) << k.name;
        if (sheet) {
            EXPECT_EQ(sheet->track_starts, *k.starts) << k.name;
        }
    }
}

TEST(ParseCue, AudioTracksAndTheirByteRanges) {
    CueCase k{"", "FILE \"d.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:20:00\n"
                  "TRACK 03 AUDIO\nINDEX 00 00:40:00\nINDEX 01 00:42:00\nFILE \"/abs/e.bin\" BINARY\nTRACK 04 AUDIO\n"
                  "INDEX 01 00:00:10\n",
              {{"d.bin", 5000 * kRaw}}, {}};
    std::optional<CueSheet> sheet = parse_cue(k.text, "/cd", [](const std::filesystem::path& p) {
        return std::optional<uint64_t>(p == "/abs/e.bin" ? 1000 * 2352 : 5000 * 2352);
    });
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->tracks.size(), 4u);
    EXPECT_FALSE(sheet->tracks[0]);
    ASSERT_TRUE(sheet->tracks[1] && sheet->tracks[2] && sheet->tracks[3]);
    // Track 2 ends at track 3's INDEX 00.
    EXPECT_EQ(sheet->tracks[1]->path, "/cd/d.bin");
    EXPECT_EQ(sheet->tracks[1]->byte_offset, 1500 * kRaw);
    EXPECT_EQ(sheet->tracks[1]->byte_length, (3000 - 1500) * kRaw);
    // The last track of a file ends with the file; an absolute name stays.
    EXPECT_EQ(sheet->tracks[2]->byte_offset, 3150 * kRaw);
    EXPECT_EQ(sheet->tracks[2]->byte_length, (5000 - 3150) * kRaw);
    EXPECT_EQ(sheet->tracks[3]->path, "/abs/e.bin");
    EXPECT_EQ(sheet->tracks[3]->byte_length, 990 * kRaw);
    EXPECT_TRUE(sheet->has_audio());
    EXPECT_EQ(sheet->track_starts, (std::vector<uint32_t>{0, 1500, 3150, 5010, 6000}));
}

TEST(ParseCue, AnAudioTrackEndingBeforeItsStartHasNoBytes) {
    // Track 2's INDEX 00 lies before track 1's INDEX 01 ends: length 0.
    std::optional<CueSheet> sheet = parse_cue(
        "FILE \"d.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:10:00\nTRACK 02 AUDIO\nINDEX 00 00:05:00\nINDEX 01 00:20:00\n",
        "/cd", [](const std::filesystem::path&) { return std::optional<uint64_t>(3000 * 2352); });
    ASSERT_TRUE(sheet && sheet->tracks[0]);
    EXPECT_EQ(sheet->tracks[0]->byte_length, 0u);
}

TEST(ReadCue, ReadsBesideItsFileAndReplacesBadText) {
    TempFolder folder;
    folder.write("T 01.bin", std::string(150 * 2352, '\0'));
    folder.write("game.cue", "REM \xff\xfe\nFILE \"T 01.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    std::optional<CueSheet> sheet = read_cue(folder / "game.cue");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->track_starts, (std::vector<uint32_t>{0, 150}));
    EXPECT_EQ(sheet->tracks[0]->path, folder / "T 01.bin");
    EXPECT_EQ(sheet->tracks[0]->byte_length, 150 * kRaw);
    EXPECT_FALSE(read_cue(folder / "missing.cue"));
}

TEST(ReadCue, FindsItsFilesInAnyCaseAndBesideWhatALinkNames) {
    // Copied from Windows: the sheet names Disc.bin, the file is DISC.BIN.
    TempFolder folder, elsewhere;
    folder.write("DISC.BIN", std::string(150 * 2352, '\0'));
    folder.write("DISC.CUE", "\xEF\xBB\xBF" "FILE \"Disc.bin\" BINARY\r\nTRACK 01 AUDIO\r\nINDEX 01 00:00:00\r\n");
    std::vector<std::filesystem::path> cues = {folder / "DISC.CUE"};
    if (make_symlink(folder / "DISC.CUE", elsewhere / "linked.cue")) cues.push_back(elsewhere / "linked.cue");
    for (const std::filesystem::path& cue : cues) {
        std::optional<CueSheet> sheet = read_cue(cue);
        ASSERT_TRUE(sheet) << cue;
        EXPECT_EQ(sheet->track_starts, (std::vector<uint32_t>{0, 150})) << cue;
        EXPECT_EQ(sheet->tracks[0]->path, folder / "DISC.BIN") << cue;
    }
}

// A name that is there exactly wins over one that differs in case (a
// case-sensitive folder, Linux's, holds both; Wine's never).
TEST(ReadCue, TheExactNameWinsOverItsCaseTwin) {
    TempFolder folder;
    folder.write("DISC.BIN", std::string(150 * 2352, '\0'));
    folder.write("DISC.CUE", "\xEF\xBB\xBF" "FILE \"Disc.bin\" BINARY\r\nTRACK 01 AUDIO\r\nINDEX 01 00:00:00\r\n");
    folder.write("Disc.bin", std::string(75 * 2352, '\0'));
    std::optional<CueSheet> sheet = read_cue(folder / "DISC.CUE");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->tracks[0]->path, folder / "Disc.bin");
    EXPECT_EQ(sheet->track_starts, (std::vector<uint32_t>{0, 75}));
}

}  // namespace
