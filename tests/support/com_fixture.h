// A GuestContext for the tests of emulated COM objects: exported functions
// and methods called with their stdcall arguments on the guest stack, each
// checked to remove exactly its arguments, and scratch guest memory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "host/mod/guest_strings.h"
#include "host/mod/host.h"
#include "support/guest_fixture.h"

class ComFixture : public ::testing::Test {
protected:
    static constexpr uint32_t kReturn = 0x401234;

    uint32_t call(HleHandler h, std::initializer_list<uint32_t> args) {
        EXPECT_NE(h, nullptr);
        if (h == nullptr) return 0;
        return run(h, std::vector<uint32_t>(args));
    }

    // Method at `offset` of the object's vtable, `this` pushed before the
    // arguments.
    uint32_t method(uint32_t object, uint32_t offset, std::initializer_list<uint32_t> args) {
        HleHandler h = handler_at(object, offset);
        EXPECT_NE(h, nullptr) << "no handler at " << std::hex << offset;
        if (h == nullptr) return 0;
        std::vector<uint32_t> all{object};
        all.insert(all.end(), args.begin(), args.end());
        return run(h, all);
    }

    HleHandler handler_at(uint32_t object, uint32_t offset) {
        const uint32_t slot = load_u32(c, load_u32(c, object) + offset);
        return c.imports.at(slot - IMPORT_SLOT_BASE).handler;
    }

    // A fresh block of zeroed scratch memory.
    uint32_t scratch(uint32_t size) {
        const uint32_t at = next_;
        next_ += (size + 15) & ~15u;
        return at;
    }

    GuestFixture g;
    GuestContext& c = g.c;

private:
    uint32_t run(HleHandler h, const std::vector<uint32_t>& args) {
        const uint32_t esp = c.esp;
        for (auto it = args.rbegin(); it != args.rend(); ++it) guest_push(c, *it);
        guest_push(c, kReturn);
        h(c);
        EXPECT_EQ(c.next_eip, kReturn);
        EXPECT_EQ(int64_t(c.esp) - esp, 0) << "removed too few (<0) or too many (>0) of " << args.size()
                                           << " arguments, in dwords x 4";
        c.esp = esp;
        return c.eax;
    }

    uint32_t next_ = 0x10000;
};
