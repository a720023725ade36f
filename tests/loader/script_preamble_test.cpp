#include <gtest/gtest.h>

#include "host/script/script.h"
#include "loader/game_thread.h"
#include "support/guest_fixture.h"

namespace {

TEST(ScriptPreamble, LeadingErrorsAndWatchStepsAreTaken) {
    std::vector<LoadedModule> modules(2);
    modules[0].name = "game.exe";
    modules[1].name = "a.dll";
    modules[1].image.exports = {{std::string("First"), 0x1000, 1},
                                {std::nullopt, 0x2000, 2},
                                {std::string("Again"), 0x1000, 3}};
    struct Case {
        std::vector<std::string> steps;
        std::optional<uint32_t> watch;
        bool tracing;
        std::map<uint32_t, std::string> probes;
        std::vector<std::string> left;
    } cases[] = {
        {{"errors:1f", "watch:A.DLL", "x"}, 0x1f, true, {{0x1000, "Again"}, {0x2000, ""}}, {"x"}},
        {{"errors:+DeadBeef"}, 0xDEADBEEF, true, {}, {}},
        {{"errors:zz", "x"}, std::nullopt, true, {}, {"x"}},
        {{"errors:0x10"}, std::nullopt, true, {}, {}},
        {{"errors:100000000"}, std::nullopt, true, {}, {}},
        {{"errors:"}, std::nullopt, true, {}, {}},
        {{"watch:a.dll", "errors:1"}, std::nullopt, false, {{0x1000, "Again"}, {0x2000, ""}}, {"errors:1"}},
        {{"watch:b.dll", "x"}, std::nullopt, false, {}, {"x"}},
        {{"x", "watch:a.dll"}, std::nullopt, false, {}, {"x", "watch:a.dll"}},
        {{"Errors:1"}, std::nullopt, false, {}, {"Errors:1"}},
        {{}, std::nullopt, false, {}, {}},
    };
    for (const Case& c : cases) {
        GuestFixture g;
        g.c.host->script->steps.assign(c.steps.begin(), c.steps.end());
        take_script_preamble(g.c, modules);
        std::string what = c.steps.empty() ? "(none)" : c.steps.front();
        EXPECT_EQ(g.c.error_watch_present != 0, c.watch.has_value()) << what;
        if (c.watch) {
            EXPECT_EQ(g.c.error_watch, *c.watch) << what;
        }
        EXPECT_EQ(g.c.trace_routines, c.tracing) << what;
        using Probes = std::map<uint32_t, std::string>;
        EXPECT_EQ(Probes(g.c.probes.begin(), g.c.probes.end()), c.probes) << what;
        EXPECT_EQ(std::vector<std::string>(g.c.host->script->steps.begin(), g.c.host->script->steps.end()), c.left)
            << what;
    }
}

}  // namespace
