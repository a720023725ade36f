// Cue sheets of the game CD: where its tracks start and where the audio
// tracks' samples lie in the image files; the game's cue sheet kept for the
// CD services, "disc.cue" beside the unpacked files, and the CD-music choice
// in the game's INIT.CFG.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// An audio track's samples: a run of raw 2352-byte sectors (16-bit stereo
// PCM at 44,100 Hz) in an image file.
struct CueTrack {
    std::filesystem::path path;
    uint64_t byte_offset = 0;
    uint64_t byte_length = 0;
    // The track's pregap, which a play that runs on into the track plays
    // first: silence that no file holds (a PREGAP line), then the bytes of
    // the file from its INDEX 00 up to byte_offset.
    uint64_t silence_bytes = 0;
    uint64_t pregap_bytes = 0;
};

struct CueSheet {
    // Absolute start sectors of tracks 1..n, then the lead-out; strictly
    // increasing.
    std::vector<uint32_t> track_starts;
    // One per track; none for a data track.
    std::vector<std::optional<CueTrack>> tracks;

    // At least one track is an audio track.
    bool has_audio() const;
};

// The byte length of an image file a sheet names; none when unknown.
using CueLengthSource = std::function<std::optional<uint64_t>(const std::filesystem::path&)>;

// A sheet, or why there is none: a text for the user that follows the
// sheet's path ("names x.wav as a WAVE file, ...").
using CueReading = std::variant<CueSheet, std::string>;

// No cue sheet or CCD file is read past this many bytes: a real one is a few
// kilobytes, and a large file of that name is something else.
inline constexpr uint64_t CUE_SHEET_LIMIT = 256u << 10;
// The bytes of a cue sheet or CCD file, or why they can't be had ("can't be
// read: ..." or "is larger than ...").
std::variant<std::vector<uint8_t>, std::string> read_sheet_file(const std::filesystem::path& path);

// Reads and parses the sheet relative to its own folder, with the files'
// lengths from the file system; the files it names are found in any letter
// case.  None when it can't be read or parsed.
std::optional<CueSheet> read_cue(const std::filesystem::path& path);
// The same, saying why when it can't.
CueReading read_cue_explained(const std::filesystem::path& path);
// A sheet's text parsed as read_cue parses the file at `path`.
CueReading read_cue_text(std::string_view text, const std::filesystem::path& path);
// Parses a sheet whose relative file names lie below `folder`.  Rejects what
// it can't account for: none rather than a partial sheet.
std::optional<CueSheet> parse_cue(std::string_view text, const std::filesystem::path& folder,
                                  const CueLengthSource& length);
// The same, saying why it rejects a sheet.
CueReading parse_cue_explained(std::string_view text, const std::filesystem::path& folder,
                               const CueLengthSource& length);
// The host file's length from its metadata.
std::optional<uint64_t> cue_file_length(const std::filesystem::path& path);
// MM:SS:FF as sectors, 75 a second (computed in 64 bits).
std::optional<uint64_t> parse_msf(std::string_view text);
// The file a FILE line names: the text between its first and its last
// double quote (so that a name may hold double quotes itself), or without a
// pair of them its second word.  None for any other line.
std::optional<std::string> cue_file_name(std::string_view line);

// The text after a UTF-8 byte-order mark at its start, which some tools
// write before a sheet.
std::string_view without_byte_order_mark(std::string_view text);
// The file when something has that name, else the entry beside it whose name
// differs only in ASCII letter case (an image copied from Windows is often
// DISC.BIN with DISC.CUE), found as the game's own files are; the path as
// given when there is neither.
std::filesystem::path found_in_any_case(const std::filesystem::path& file);
// A file that goes with an image or cue sheet, by its name relative to the
// image (an absolute name stands alone): found in any letter case beside the
// path given, or, when that path is a link and nothing is there, beside the
// file it links to, the name then taken from that file's.  The one beside
// the path given when it is nowhere.
std::filesystem::path image_companion(const std::filesystem::path& image,
                                      const std::function<std::filesystem::path(const std::filesystem::path& image)>& name_of);
std::filesystem::path image_companion(const std::filesystem::path& image, const std::filesystem::path& name);
// The image's name with another extension: "DISC.BIN" with "cue" gives
// "DISC.cue" (found in any case by image_companion).
std::function<std::filesystem::path(const std::filesystem::path&)> with_extension(std::string_view extension);

// The cue sheet of an image path: the path itself for a ".cue", else the
// same path with the extension "cue" in any letter case.
std::filesystem::path cue_of_image(std::string_view image);
// The folder entry's path when it is a file with the extension "cue" (in any
// case).
std::optional<std::filesystem::path> cue_sheet_entry_path(const std::filesystem::directory_entry& entry);

// The sheet that says where an image's tracks lie: its cue sheet (the image
// itself, or the sheet of its name beside it), or, for a CloneCD image
// without one, a sheet made from the table of contents of its CCD file.
struct ImageSheet {
    std::filesystem::path path;  // the cue sheet or CCD file; relative names start beside it
    std::string text;            // the sheet's text
    std::string why;             // when not empty: why there is no text
};
// None when the image has neither a cue sheet nor a CCD file.
std::optional<ImageSheet> image_sheet(std::string_view image);
// The sheet of the tracks a CCD file lists ([TRACK n] sections with their
// MODE and INDEX lines), all in its one raw image `img`; its `why` says why
// there is none.
ImageSheet sheet_of_ccd(std::string_view ccd, const std::filesystem::path& ccd_path, const std::filesystem::path& img);
// The image's sheet, parsed; none when it has none.
std::optional<CueReading> read_image_sheet(std::string_view image);

// Finds the cue sheet that describes the game CD's audio tracks ("disc.cue"
// in the folder first, then its other cue sheets) and keeps it for the whole
// run; only the first call counts.  Gives, when the folder has sheets but
// none it can play, the first one and why it can't be played ("{sheet}
// {why}"), for the line that says so.
std::optional<std::string> find_game_cue(const std::filesystem::path& game_folder);
// The game's cue sheet, when one with audio tracks was found.
const CueSheet* game_cue();

// What the game plays when its CD music can't come from the disc image:
// CD audio from its own track files when it has them (`track_files`), else
// as INIT.CFG's music line says (the file as found; none when there is none).
std::string music_instead(const std::optional<std::filesystem::path>& init_cfg, bool track_files);
// The line that says why there is no CD music from the image and what plays
// instead: "no CD music: {why}; {instead}".
void say_no_cd_music(std::string_view why, std::string_view instead);

// What write_disc_cue did.
struct DiscCueOutcome {
    enum class Kind {
        Written,    // disc.cue is there and reads back to the image's tracks
        NoSheet,    // the image has no sheet, or no audio track in it
        NoMusic,    // its sheet can't be used: `text` says why
        Failed,     // disc.cue couldn't be written: `text` says so, with the system's reason
    } kind = Kind::NoSheet;
    std::string text;
};
// Writes the image's sheet into the folder as "disc.cue", every FILE line
// naming its file by its path relative to the folder (absolute where no
// relative path leads there), and reads it back: it counts as written only
// when it gives the image's own tracks from the same files.  A sheet that
// can't be used, or written so, leaves no disc.cue in the folder.
DiscCueOutcome write_disc_cue(std::string_view image, const std::filesystem::path& folder);
// The sheet's text with every FILE line naming its file by the path
// `file_path` gives for the name the line holds; other lines are kept, every
// line ends with LF, a byte-order mark at the start is dropped.
std::string disc_cue_text(std::string_view cue,
                          const std::function<std::filesystem::path(const std::string& name)>& file_path);
// The same with every file below `absolute_folder`.
std::string disc_cue_text(std::string_view cue, const std::filesystem::path& absolute_folder);

// Chooses CD audio in the game's INIT.CFG: a "music=midi" line becomes
// "MUSIC=CD_AUDIO".  The line it prints names the file as `shown` (where the
// file will be, when it is changed in an unpacking's work folder).  None when
// nothing needed writing or the write succeeded; else the system's reason.
std::optional<std::string> set_cd_music_in(const std::filesystem::path& init_cfg, const std::filesystem::path& shown);
// The same when the image's sheet has audio tracks; nothing otherwise.
std::optional<std::string> choose_cd_music(std::string_view image, const std::filesystem::path& init_cfg);
// One line with its line end: a "music=midi" line (white space around it and
// letter case aside) becomes "MUSIC=CD_AUDIO", keeping what surrounds it;
// any other line stays.  Bytes, whatever their encoding.
std::string rewrite_music_line(std::string_view line);
// Every line of the text through rewrite_music_line.
std::string set_cd_music(std::string_view text);
