// Error message boxes: the text always goes to standard error; a box is shown
// only with a window system and never in a headless or scripted run.
#pragma once

#include <string_view>

void show_message_box(std::string_view title, std::string_view message);
