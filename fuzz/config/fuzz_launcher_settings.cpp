// The launcher's settings file: whatever a file holds, reading it never
// fails and keeps the settings in range, and what the launcher writes back
// reads back as the same settings and the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/launcher/launcher_internal.h"

namespace {

const Renderer renderers[] = {{"GAME3D.EXE", "Glide"}, {"GAME.EXE", "Software"}};
const Language languages[] = {{"english", "English"}, {"deutsch", "Deutsch"}};
const AdvancedOption advanced[] = {{"nosound", 0, "No sound"}, {"fastcd", 0, "advanced: Fast CD"}};
const ModOption mods[] = {{"tint", "Warm colours", false, false}, {"debug", "Debug overlay", true, true}};

GameDescriptor descriptor() {
    GameDescriptor d{};
    d.title = "Fuzz";
    d.advanced_options = advanced;
    d.renderers = renderers;
    d.languages = languages;
    d.mod_options = mods;
    return d;
}

LaunchSettings start(std::string path) {
    LaunchSettings s;
    s.game_path = std::move(path);
    s.advanced = {false, true};
    s.mods = {true, false};
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const GameDescriptor d = descriptor();
    const CommandLineFacts none;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    LaunchSettings s = start("first");
    read_settings_text(d, text, none, s);
    if (s.scale < 1 || s.scale > 6 || s.renderer_index >= 2 || s.language_index >= 2) std::abort();
    if (s.advanced.size() != 2 || s.mods.size() != 2) std::abort();

    const std::string written = settings_text(d, s, s.game_path);
    LaunchSettings again = start("second");
    read_settings_text(d, written, none, again);
    // A folder that can't be written on one line is written empty.
    if (s.game_path.find_first_of("\r\n") != std::string::npos) s.game_path = "second";
    if (!(again == s)) std::abort();
    if (settings_text(d, again, again.game_path) != settings_text(d, s, s.game_path)) std::abort();
    return 0;
}
