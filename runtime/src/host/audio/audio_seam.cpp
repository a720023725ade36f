// Seam until the mixer lands: there is nothing to mix, record or measure.
#include "host/audio/audio.h"

#include <fmt/format.h>

void mix_audio(GuestContext&) {}

void script_step_record(GuestContext&, std::string_view arguments, std::string_view) {
    fmt::print("the runtime can't record sound yet (record:{})\n", arguments);
}

void script_step_audio(GuestContext&) { fmt::print("the runtime has no mixer yet, so no sound peaks\n"); }
