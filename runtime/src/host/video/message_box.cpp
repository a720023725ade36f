#include "host/video/message_box.h"

#include <cstdio>

#include <fmt/format.h>

// The box itself joins with the SDL layer; until then only the standard-error
// line exists.
void show_message_box(std::string_view, std::string_view message) {
    fmt::print(stderr, "{}\n", message);
    std::fflush(stderr);
}
