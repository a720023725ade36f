// A game of our own under a script: it reaches Glide the way the 3dfx
// editions do, through a call gate and a table of upper-case names, opens
// Glide, draws one scene of scenes.h and then keeps running, pumping the
// script of RECOMP_SCRIPT as the machine tick does, until the script ends the
// run.  A script that runs out leaves the game running, so the child gives up
// after ten seconds with exit code 2.
//
//   glide_scene_child SCENE [no-names | no-table]
#include <cctype>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "host/mod/host.h"
#include "host/script/script.h"
#include "mods/glide/glide_program.h"
#include "scenes.h"
#include "sys/guest_memory.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::vector<scenes::Scene> all = scenes::all_scenes();
    const scenes::Scene* scene = scenes::find_scene(all, argv[1]);
    if (scene == nullptr) {
        fmt::print("no scene {}\n", argv[1]);
        return 2;
    }
    const std::string layout = argc > 2 ? argv[2] : "";

    GuestContext c;
    c.mem = reserve_guest_memory();
    c.host.reset(new Host("."));
    GlideProgram program(c, 0x0A000000, glide_table_names());
    if (layout == "no-names") write_guest_str(c, load_u32(c, program.table()), "_GRAADRAWLINE@9");
    if (layout == "no-table") store_u32(c, program.table(), 0);

    auto call = [&](std::string_view name, std::vector<uint32_t> args) {
        std::string upper(name);
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        const uint32_t slot = program.slot(upper);
        const uint32_t esp = c.esp;
        for (auto it = args.rbegin(); it != args.rend(); ++it) guest_push(c, *it);
        guest_push(c, GlideProgram::kGameReturn);
        guest_push(c, slot + 5);
        glide_gate(c, program.gate());
        if (c.next_eip != GlideProgram::kGameReturn || c.esp != esp) {
            fmt::print("{} didn't return to the game as stdcall does\n", name);
            std::exit(2);
        }
        return c.eax;
    };
    call("_grSstWinOpen@28", {0, 0, 0, 0, 0, 0, 0});
    scenes::play(c, *scene, call);
    fmt::print("the scene is drawn\n");

    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < give_up) {
        run_script_steps(c);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    fmt::print("the script didn't end the run\n");
    return 2;
}
