// Error message boxes: the text always goes to standard error; a box is shown
// only with a window system and never in a headless or scripted run.
#pragma once

#include <string_view>

void show_message_box(std::string_view title, std::string_view message);
// For a library the program goes on without (SDL3, FluidSynth): the line
// that says so, which the caller has printed, in a box too, unless the run
// is unattended: SDL's box, or the system's where SDL3 itself is what can't
// be loaded.
void show_library_box(std::string_view title, std::string_view line);
