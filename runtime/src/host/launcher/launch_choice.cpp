#include <cstdlib>

#include "host/launcher/launcher.h"
#include "host/mod/text.h"
#include "sys/environment.h"
#include "sys/host_path.h"

bool launcher_wanted(std::span<const std::string> arguments) {
    if (auto script = env_text("RECOMP_SCRIPT"); script && !is_blank(*script)) return false;
    for (const std::string& a : arguments)
        if (ascii_iequals(a, "--play")) return false;
    return !env_is_set("RECOMP_HEADLESS");
}

std::optional<std::filesystem::path> program_folder() {
    std::optional<std::filesystem::path> file;
    if (env_is_set("APPIMAGE")) file = path_from_utf8(env_text("APPIMAGE").value_or(""));
    else file = running_executable();
    if (!file || !file->has_parent_path()) return std::nullopt;
    return file->parent_path();
}
