// A headless guest with fresh memory and a Host, whose mixer output is
// captured instead of going to SDL, on a clock the test drives.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <string>
#include <vector>

#include "cpu/guest_context.h"
#include "host/audio/audio.h"
#include "host/mod/host.h"
#include "host/mod/imports.h"
#include "support/command_output.h"
#include "support/test_system.h"
#include "sys/guest_memory.h"

class SoundTest : public ::testing::Test {
protected:
    using Time = std::chrono::steady_clock::time_point;

    SoundTest() {
        test_system::set_env("RECOMP_HEADLESS", "1");
        c.mem = clear_guest_memory();
        c.host.reset(new Host("."));
        captured().clear();
        AudioState& a = audio();
        a.device_tried = true;
        a.stream = reinterpret_cast<SDL_AudioStream*>(&captured());  // never dereferenced
        a.put_stream_data = capture;
        restart_mix_clock(a, start);
    }

    AudioState& audio() { return *c.host->audio; }

    // Mixes at `ms` milliseconds after the start (fractions allowed).
    void mix_at(double ms) {
        mix_audio_at(c, start + std::chrono::nanoseconds(static_cast<int64_t>(ms * 1e6)));
    }
    // Mixes exactly `frames` more frames, in as few calls as the mixer allows.
    void mix_frames(uint64_t frames) {
        while (frames > 0) {
            uint64_t n = std::min<uint64_t>(frames, MIX_MAX_FRAMES);
            mixed_frames += n;
            frames -= n;
            mix_audio_at(c, start + std::chrono::nanoseconds((mixed_frames * 1000000000ull + 44099) / 44100));
        }
    }

    // Calls an emulated function with stdcall arguments, checks that it
    // returned to its caller with them removed, and gives EAX.
    uint32_t call(HleHandler handler, const std::vector<uint32_t>& args) {
        EXPECT_NE(handler, nullptr);
        if (handler == nullptr) return 0xBADBADu;
        constexpr uint32_t kReturn = 0x401234;
        const uint32_t esp = c.esp;
        for (auto it = args.rbegin(); it != args.rend(); ++it) guest_push(c, *it);
        guest_push(c, kReturn);
        handler(c);
        EXPECT_EQ(c.next_eip, kReturn);
        EXPECT_EQ(c.esp, esp) << "the handler didn't remove its " << args.size() << " arguments";
        c.esp = esp;
        return c.eax;
    }
    // The function of a DLL the way a program's import reaches it.
    uint32_t call(std::string_view dll, std::string_view function, const std::vector<uint32_t>& args) {
        HleHandler h = resolve_import(dll, function);
        EXPECT_NE(h, nullptr) << dll << "!" << function;
        return h ? call(h, args) : 0xBADBADu;
    }
    // The handler in the vtable slot at `offset` of a guest COM object (null
    // for a slot without one).
    HleHandler method(uint32_t object, uint32_t offset) {
        const uint32_t slot = load_u32(c, load_u32(c, object) + offset);
        EXPECT_GE(slot, IMPORT_SLOT_BASE);
        const std::size_t index = slot - IMPORT_SLOT_BASE;
        EXPECT_LT(index, c.imports.size());
        return index < c.imports.size() ? c.imports[index].handler : nullptr;
    }
    // Calls a method; `args` leaves out the object, which goes first.
    uint32_t call_method(uint32_t object, uint32_t offset, std::initializer_list<uint32_t> args) {
        std::vector<uint32_t> all{object};
        all.insert(all.end(), args.begin(), args.end());
        HleHandler h = method(object, offset);
        EXPECT_NE(h, nullptr) << "method " << offset;
        return h ? call(h, all) : 0xBADBADu;
    }

    void put_bytes(uint32_t address, const std::vector<uint8_t>& bytes) {
        std::memcpy(guest_ptr(c, address), bytes.data(), bytes.size());
    }

    // Every value queued to the output so far, interleaved left, right.
    static std::vector<float>& captured() {
        static std::vector<float> values;
        return values;
    }

    GuestContext c;
    const Time start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    uint64_t mixed_frames = 0;

private:
    static bool capture(SDL_AudioStream*, const void* data, int length) {
        const float* v = static_cast<const float*>(data);
        captured().insert(captured().end(), v, v + length / sizeof(float));
        return true;
    }
};
