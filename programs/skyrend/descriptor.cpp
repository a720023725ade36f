// Everything the runtime knows about the one game it runs.
#include "descriptor.h"

#include "edition_marks.h"
#include "icon.h"
#include "sk.h"
#include "sk_1_1.h"
#include "sk_3dfx.h"
#include "sk_3dfx_1_1.h"
#include "sk_de.h"

namespace {

const AdvancedOption advanced_options[] = {
    {"forbid16bitcolor", 0, "advanced: Only 256-colour modes"},
    {"forbidhires", 0, "advanced: Only low resolutions"},
    {"forbidautoalloc", 0, "advanced: Fixed texture memory"},
};

const Renderer renderers[] = {
    {"SK_3DFX.EXE", "Glide"},
    {"SK.EXE", "Software"},
};

// Each edition's digest and size come from its module, which records the file it
// was translated from.
const EditionFile edition_files[] = {
    {"SK_3DFX.EXE", sk_3dfx::file_sha256, "version 1.23 (patched)", 0x1000000, true, sk_3dfx::file_size},
    {"SK_3DFX.EXE@1.1", sk_3dfx_1_1::file_sha256, "English CD 1.1.0", 0x2000000, true, sk_3dfx_1_1::file_size},
    {"SK.EXE", sk::file_sha256, "version 1.22 (patched)", 0x3000000, true, sk::file_size},
    {"SK.EXE@1.1", sk_1_1::file_sha256, "English CD 1.1.0", 0x4000000, true, sk_1_1::file_size},
    {"SK.EXE@de", sk_de::file_sha256, "German CD 1.0.1", 0x5000000, true, sk_de::file_size},
};

const RoutineTable routine_tables[] = {
    sk_3dfx::routine_table, sk_3dfx_1_1::routine_table, sk::routine_table, sk_1_1::routine_table,
    sk_de::routine_table,
};

const std::string_view disc_folders[] = {"SKYREND/ROOT", "SKYREND"};

const uint32_t cd_track_starts[] = {0,      77466,  91657,  104482, 115112, 129533, 143062,
                                    156293, 169805, 186273, 205881, 222628, 238577, 246942,
                                    254289, 255151, 263708, 264650, 280577, 282047, 296689};

}  // namespace

const GameDescriptor skyrend_descriptor{
    .title = "Skyrend",
    .version = "0.5-beta",
    .description = "Skyrend by its original studio: the English CD (version E 1.1.0), the German CD (R 1.0.1), "
                   "or a copy patched to version 1.23",
    .default_command = "SK_3DFX.EXE",
    .advanced_options = advanced_options,
    .renderers = renderers,
    .languages = {},
    .mod_options = {},
    .edition_files = edition_files,
    .routine_tables = routine_tables,
    .icon = skyrend_icon,
    .cd_audio_sources = {},
    .registry_defaults = {},
    .volume_label = "SKYREND",
    .disc_folders = disc_folders,
    .cd_track_starts = cd_track_starts,
    .rebuild_hint = "configure the build with -DSKYREND_GAME_DIR= and the folder that holds the game's files, "
                    "and build it again",
    .edition_marks = skyrend_marks::editions,
    .edition_mark_offsets = skyrend_marks::miles_offsets,
    .files_folder = {},
};
