// The system's own message box, for what must be shown where SDL3 itself
// can't be loaded (SDL's box serves everywhere else).
#pragma once

#include <string_view>

// Shows an error box with the title and text and waits for its OK; false
// where the system has no box of its own (Linux, without SDL).
bool show_system_message_box(std::string_view title, std::string_view text);
