// The runner of the CD test program: the runtime with a game descriptor of
// its own, whose one edition is the translated program below a disc folder,
// with a volume label, a CD track table and Ogg Vorbis track files.
#include "cd_test_module.h"
#include "loader/descriptor.h"
#include "loader/startup.h"
#include "support/runner_descriptor.h"
#include "sys/process.h"

namespace {

const EditionFile EDITION_FILES[] = {
    {"CDTEST.EXE", cd_test_module::file_sha256, "CD test program", 0x1000000, true},
};
const RoutineTable ROUTINE_TABLES[] = {cd_test_module::routine_table};
const std::string_view DISC_FOLDERS[] = {"CDGAME"};
// Tracks 1 to 4 and the lead-out, for a game folder without a cue sheet.
const uint32_t TRACK_STARTS[] = {0, 1000, 2000, 3000, 4000};
const CdAudioSource CD_AUDIO_SOURCES[] = {{"music/Track", 0, 0}};

GameDescriptor descriptor() {
    GameDescriptor d = runner_descriptor("CD test", "the CD test program's disc", "CDTEST.EXE", EDITION_FILES,
                                         ROUTINE_TABLES);
    d.volume_label = "CDTEST";
    d.disc_folders = DISC_FOLDERS;
    d.cd_track_starts = TRACK_STARTS;
    d.cd_audio_sources = CD_AUDIO_SOURCES;
    return d;
}

const GameDescriptor DESCRIPTOR = descriptor();

}  // namespace

int main(int argc, char** argv) {
    runtime_main(DESCRIPTOR, argc, argv);
    process_exit(0);
}
