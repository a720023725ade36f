#include "sys/system_box.h"

// Linux has no box below a toolkit: without SDL the text on standard error is all.
bool show_system_message_box(std::string_view, std::string_view) { return false; }
