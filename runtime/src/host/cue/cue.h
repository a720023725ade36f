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
#include <vector>

// An audio track's samples: a run of raw 2352-byte sectors (16-bit stereo
// PCM at 44,100 Hz) in an image file.
struct CueTrack {
    std::filesystem::path path;
    uint64_t byte_offset = 0;
    uint64_t byte_length = 0;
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

// Reads and parses the sheet relative to its own folder, with the files'
// lengths from the file system; the files it names are found in any letter
// case.  None when it can't be read or parsed.
std::optional<CueSheet> read_cue(const std::filesystem::path& path);
// Parses a sheet whose relative file names lie below `folder`.  Rejects what
// it can't account for: none rather than a partial sheet.
std::optional<CueSheet> parse_cue(std::string_view text, const std::filesystem::path& folder,
                                  const CueLengthSource& length);
// The host file's length from its metadata.
std::optional<uint64_t> cue_file_length(const std::filesystem::path& path);
// MM:SS:FF as sectors, 75 a second (computed in 64 bits).
std::optional<uint64_t> parse_msf(std::string_view text);
// The file a FILE line names: the text between its first two double quotes,
// or without quotes its second word.  None for any other line.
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

// Finds the cue sheet that describes the game CD's audio tracks ("disc.cue"
// in the folder first, then its other cue sheets) and keeps it for the whole
// run; only the first call counts.
void find_game_cue(const std::filesystem::path& game_folder);
// The game's cue sheet, when one with audio tracks was found.
const CueSheet* game_cue();

// Writes the image's cue sheet into the folder as "disc.cue", every FILE line
// naming its file by an absolute path.
void write_disc_cue(std::string_view image, const std::filesystem::path& folder);
// The sheet's text with every FILE line naming its file by the path
// `file_path` gives for the name the line holds; other lines are kept, every
// line ends with LF, a byte-order mark at the start is dropped.
std::string disc_cue_text(std::string_view cue,
                          const std::function<std::filesystem::path(const std::string& name)>& file_path);
// The same with every file below `absolute_folder`.
std::string disc_cue_text(std::string_view cue, const std::filesystem::path& absolute_folder);

// Chooses CD audio in the game's INIT.CFG when the image's cue sheet has
// audio tracks: a "music=midi" line becomes "MUSIC=CD_AUDIO".  The line it
// prints names the file as `shown` (where the file will be, when it is
// changed in an unpacking's work folder).
void choose_cd_music(std::string_view image, const std::filesystem::path& init_cfg,
                     const std::filesystem::path& shown);
void choose_cd_music(std::string_view image, const std::filesystem::path& init_cfg);
// One line with its line end: a "music=midi" line (white space around it and
// letter case aside) becomes "MUSIC=CD_AUDIO", keeping what surrounds it;
// any other line stays.  Bytes, whatever their encoding.
std::string rewrite_music_line(std::string_view line);
// Every line of the text through rewrite_music_line.
std::string set_cd_music(std::string_view text);
