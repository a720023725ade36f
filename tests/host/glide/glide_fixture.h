// A guest context with a fresh Host and guest memory, and the game's side of
// a Glide call: arguments on the guest stack, a return address, and the
// stdcall pops checked after the handler returns.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cpu/guest_context.h"
#include "host/glide/glide.h"
#include "host/glide/glide_state.h"
#include "host/mod/host.h"
#include "sys/guest_memory.h"
#include "support/scoped_env.h"

inline uint32_t f32(float v) { return std::bit_cast<uint32_t>(v); }

// Standard output printed while f runs.
template <typename F>
std::string stdout_of(F&& f) {
    ::testing::internal::CaptureStdout();
    f();
    return ::testing::internal::GetCapturedStdout();
}

// The number of argument words a decorated name declares ("@12": 3).
inline unsigned argument_words(std::string_view name) {
    unsigned bytes = 0;
    const auto at = name.rfind('@');
    std::from_chars(name.data() + at + 1, name.data() + name.size(), bytes);
    return bytes / 4;
}

class GlideFixture : public ::testing::Test {
protected:
    static constexpr uint32_t kReturnAddress = 0x00401234;
    static constexpr uint32_t kScratch = 0x00100000;  // test data in guest memory grows from here

    GlideFixture() {
        c.mem = clear_guest_memory();
        c.host.reset(new Host(std::filesystem::temp_directory_path()));
    }

    // Calls a handler as the game does and checks that it returned to the
    // caller and removed `pops` argument words (the declared count when not
    // given).  Gives EAX.
    uint32_t call(HleHandler handler, std::initializer_list<uint32_t> args, std::optional<unsigned> pops = {}) {
        const uint32_t esp = c.esp;
        for (auto it = std::rbegin(args); it != std::rend(args); ++it) guest_push(c, *it);
        guest_push(c, kReturnAddress);
        handler(c);
        EXPECT_EQ(c.next_eip, kReturnAddress);
        EXPECT_EQ(c.esp, esp - 4 * args.size() + 4 * pops.value_or(static_cast<unsigned>(args.size())));
        c.esp = esp;
        return c.eax;
    }
    // Calls a Glide name with its declared number of arguments; missing ones
    // are 0.  The handler must return to the caller with them removed.
    uint32_t call(std::string_view name, std::initializer_list<uint32_t> args = {}) {
        std::vector<uint32_t> all(args);
        all.resize(argument_words(name), 0);
        return call_with(name, all);
    }
    uint32_t call_with(std::string_view name, const std::vector<uint32_t>& args) {
        HleHandler handler = glide_export_handler(name);
        EXPECT_NE(handler, nullptr) << name;
        EXPECT_EQ(args.size(), argument_words(name)) << name;
        const uint32_t esp = c.esp;
        for (auto it = args.rbegin(); it != args.rend(); ++it) guest_push(c, *it);
        guest_push(c, kReturnAddress);
        handler(c);
        EXPECT_EQ(c.next_eip, kReturnAddress) << name;
        EXPECT_EQ(c.esp, esp) << name;
        c.esp = esp;
        return c.eax;
    }

    // Opens Glide at a scale with a thread count, its opening line kept.
    std::string open(unsigned scale = 1, unsigned threads = 1) {
        ScopedEnv s("RECOMP_SCALE", std::to_string(scale)), t("RECOMP_THREADS", std::to_string(threads));
        return stdout_of([&] { EXPECT_EQ(call("_grSstWinOpen@28"), 1u); });
    }
    GlideState& glide() { return *c.host->glide; }

    // Guest memory for test data: `bytes` at a fresh address.
    uint32_t scratch(uint32_t bytes) {
        const uint32_t a = next_scratch_;
        next_scratch_ += (bytes + 15) & ~15u;
        return a;
    }
    // A 60-byte guest vertex record.
    uint32_t vertex(float x, float y, float r = 0, float g = 0, float b = 0, float a = 255, float oow = 1,
                    float sow = 0, float tow = 0) {
        const uint32_t v = scratch(60);
        const float fields[15] = {x, y, 0, r, g, b, 0, a, oow, sow, tow, oow, 0, 0, 0};
        for (int i = 0; i < 15; ++i) store_f32(c, v + 4 * i, fields[i]);
        return v;
    }
    uint32_t vertex(const GlideVertex& v) { return vertex(v.x, v.y, v.r, v.g, v.b, v.a, v.oow, v.sow, v.tow); }

    GuestContext c;

private:
    uint32_t next_scratch_ = kScratch;
};
