// INIT.CFG as the runtime edits it: the controller keys set on disk (the
// edit is idempotent and keeps every line it doesn't name), and the video
// mode and speech corrections served from memory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "../line_count.h"
#include "host/dos/dos_internal.h"
#include "loader/game_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string once = set_config_keys(text, controller_config_keys());
    if (set_config_keys(once, controller_config_keys()) != once) std::abort();
    if (line_count(once) != line_count(text)) std::abort();
    if (auto fixed = check_init_cfg_video_mode(text))
        if (check_init_cfg_video_mode(*fixed)) std::abort();
    for (int folders = 1; folders < 4; ++folders)
        if (auto fixed = check_init_cfg_speech(text, folders & 1, folders & 2))
            if (check_init_cfg_speech(*fixed, folders & 1, folders & 2)) std::abort();
    return 0;
}
