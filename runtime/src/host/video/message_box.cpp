// Error message boxes.  The text always reaches standard error first; the box
// itself needs SDL3 (but for the line that says SDL3 can't be loaded, which
// the system's own box shows where it has one) and is never shown to an
// unattended run (headless, or a script driving it), which would otherwise
// wait for a click nobody makes.
#include "host/video/message_box.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "sys/environment.h"
#include "sys/sdl.h"
#include "sys/sdl3_abi.h"
#include "sys/system_box.h"

namespace {

bool unattended() {
    if (env_is_set("RECOMP_HEADLESS")) return true;
    const std::optional<std::string> script = env_text("RECOMP_SCRIPT");
    if (!script) return false;
    for (char ch : *script)
        if (!std::isspace(static_cast<unsigned char>(ch))) return true;
    return false;
}

// SDL's box, when SDL3 and its box can be had.
bool show_sdl_box(std::string_view title, std::string_view message) {
    void* library = sdl_library();
    if (library == nullptr) return false;
    auto show = reinterpret_cast<SDL_ShowSimpleMessageBox_fn>(sdl_symbol(library, "SDL_ShowSimpleMessageBox"));
    if (show == nullptr) return false;
    const std::string title_text(title), message_text(message);
    show(SDL_MESSAGEBOX_ERROR, title_text.c_str(), message_text.c_str(), nullptr);
    return true;
}

}  // namespace

void show_message_box(std::string_view title, std::string_view message) {
    fmt::print(stderr, "{}\n", message);
    std::fflush(stderr);
    if (unattended()) return;
    show_sdl_box(title, message);
}

void show_library_box(std::string_view title, std::string_view line) {
    if (unattended()) return;
    if (!show_sdl_box(title, line)) show_system_message_box(title, line);
}
