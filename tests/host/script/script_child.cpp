// A stand-in for a game under a script: a guest routine draws nothing but
// keeps guest memory moving, and a pump runs the script of RECOMP_SCRIPT
// after every frame, as the machine tick does for a DOS program.  The run
// ends only when the script ends it; a script that runs out leaves the game
// running, so the child gives up after ten seconds with exit code 2.
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "cpu/guest_context.h"
#include "host/mod/host.h"
#include "host/script/script.h"
#include "sys/guest_memory.h"

namespace {

constexpr uint32_t kFrameRoutine = 0x401000;
constexpr uint32_t kMagic = 0x2000, kFrames = 0x2004, kElapsed = 0x2008;
const auto start = std::chrono::steady_clock::now();

// One frame of the game: sets its magic word, counts itself and notes the
// milliseconds since the start.
void frame_routine(GuestContext& c) {
    store_u32(c, kMagic, 0x1234);
    store_u32(c, kFrames, load_u32(c, kFrames) + 1);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    store_u32(c, kElapsed, static_cast<uint32_t>(ms));
    c.next_eip = guest_pop(c);
}

}  // namespace

int main() {
    GuestContext c;
    c.mem = reserve_guest_memory();
    c.routines.insert(kFrameRoutine, frame_routine);
    c.host.reset(new Host("."));
    fmt::print("the game runs\n");
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < give_up) {
        guest_push(c, 0);
        dispatch_guest_call(c, kFrameRoutine);
        run_script_steps(c);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    fmt::print("the script didn't end the run\n");
    return 2;
}
