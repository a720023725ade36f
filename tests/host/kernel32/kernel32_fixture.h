// A guest with a game folder for kernel32's handlers, called by name the way
// a program's import slot calls them: arguments and a return address on the
// guest stack; each call checks that the handler returned there and removed
// its arguments.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>
#include <string>
#include <string_view>

#include "host/kernel32/kernel32.h"
#include "host/mod/guest_strings.h"
#include "host/mod/host.h"
#include "loader/editions.h"
#include "support/guest_fixture.h"
#include "support/temp_folder.h"

// root/
//   CDONLY.TXT        beside the game folder: D: reads it
//   game/             the game folder
class Kernel32 : public ::testing::Test {
protected:
    static constexpr uint32_t kReturn = 0x1234560;
    static constexpr uint32_t kScratch = 0x100000;  // strings and records the tests put in guest memory

    Kernel32() : game(root.folder("game")), g(game) {
        GameDescriptor d{};
        d.disc_folders = kDiscFolders;
        set_disc_layout(d);
        g.c.host->volume_label = "SKYREND";
    }

    // Calls the handler of the name with the arguments.
    uint32_t call(std::string_view name, const std::vector<uint32_t>& arguments) {
        HleHandler handler = resolve_kernel32(name);
        EXPECT_NE(handler, nullptr) << name;
        if (!handler) return 0xDEADBEEF;
        const uint32_t esp = g.c.esp;
        for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) guest_push(g.c, *it);
        guest_push(g.c, kReturn);
        handler(g.c);
        EXPECT_EQ(g.c.next_eip, kReturn) << name;
        EXPECT_EQ(g.c.esp, esp) << name << " didn't remove its " << arguments.size() << " arguments";
        g.c.esp = esp;
        return g.c.eax;
    }

    // Bytes (and a NUL) in guest memory, one after the other from kScratch.
    uint32_t text(std::string_view bytes) {
        const uint32_t at = next_;
        std::memcpy(guest_ptr(g.c, at), bytes.data(), bytes.size());
        store_u8(g.c, at + static_cast<uint32_t>(bytes.size()), 0);
        next_ += (static_cast<uint32_t>(bytes.size()) + 16) & ~7u;
        return at;
    }
    uint32_t wide(std::u16string_view units) {
        const uint32_t at = next_;
        for (std::size_t i = 0; i < units.size(); ++i) store_u16(g.c, at + 2 * static_cast<uint32_t>(i), units[i]);
        store_u16(g.c, at + 2 * static_cast<uint32_t>(units.size()), 0);
        next_ += (2 * static_cast<uint32_t>(units.size()) + 16) & ~7u;
        return at;
    }
    // A zeroed guest buffer.
    uint32_t buffer(uint32_t size) {
        const uint32_t at = next_;
        std::memset(guest_ptr(g.c, at), 0, size);
        next_ += (size + 15) & ~7u;
        return at;
    }
    std::string bytes_at(uint32_t address, std::size_t n) const {
        return std::string(reinterpret_cast<const char*>(guest_ptr(g.c, address)), n);
    }
    std::string cstr_at(uint32_t address) const { return std::string(reinterpret_cast<const char*>(guest_ptr(g.c, address))); }
    uint32_t u32_at(uint32_t address) const { return load_u32(g.c, address); }
    uint32_t& last_error() { return g.c.host->last_error; }

    static constexpr std::string_view kDiscFolders[] = {"SKYREND/ROOT", "SKYREND"};
    TempFolder root;
    std::filesystem::path game;
    GuestFixture g;

private:
    uint32_t next_ = kScratch;
};
