// A guest context with a fresh Host and guest memory for script tests, and
// the step texts they run.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "cpu/guest_context.h"
#include "host/mod/host.h"
#include "host/script/script.h"
#include "host/script/steps.h"
#include "support/test_system.h"
#include "sys/guest_memory.h"

class ScriptFixture : public ::testing::Test {
protected:
    ScriptFixture() {
        c.mem = clear_guest_memory();
        c.host.reset(new Host(std::filesystem::temp_directory_path()));
        use_script("");
    }

    ScriptRunner& use_script(std::string_view text, std::string out_dir = ".") {
        c.host->script.reset(new ScriptRunner(text, std::move(out_dir)));
        return runner();
    }
    ScriptRunner& runner() { return *c.host->script; }

    // A step of the given text, as the runner hands it to the step.
    ScriptStep step(std::string_view text) {
        auto [name, arguments] = split_step(text);
        return ScriptStep{c, runner(), text, name, arguments};
    }

    GuestContext c;
};

// Standard output printed while f runs.
template <typename F>
std::string printed_by(F&& f) {
    ::testing::internal::CaptureStdout();
    f();
    return ::testing::internal::GetCapturedStdout();
}

// A fresh empty folder under the system's temporary folder.
inline std::filesystem::path fresh_folder() {
    return test_system::new_temp_folder("script-test");
}
