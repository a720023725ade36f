// The C test programs print the same translated and native, from their LE
// files and from PE files of the same sources, translated with the
// translator's optimisations and without them, with every label change
// through the label loop, and with every label in a function of its own
// (with direct label changes and through the label loop).  The translated program is
// loaded from its file as the runtime loads it; its output comes through
// import slot 0, "test!write" (cdecl: text, length).
#include <cstdio>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "cpu/cpu.h"
#include "pe/image.h"
#include "program_algorithms.h"
#include "program_algorithms_plain.h"
#include "program_algorithms_label_loop.h"
#include "program_algorithms_parts.h"
#include "program_algorithms_parts_loop.h"
#include "program_floating.h"
#include "program_floating_plain.h"
#include "program_floating_label_loop.h"
#include "program_floating_parts.h"
#include "program_floating_parts_loop.h"
#include "program_pe_algorithms.h"
#include "program_pe_floating.h"
#include "program_wide.h"
#include "program_wide_plain.h"
#include "program_wide_label_loop.h"
#include "program_wide_parts.h"
#include "program_wide_parts_loop.h"
#ifdef CORPUS_DIR
#include "corpus_libm_pe_module.h"
#endif
#include "sys/guest_memory.h"

namespace {

std::string printed;

void test_write(GuestContext& c) {
    const uint32_t text = stack_arg(c, 1), length = stack_arg(c, 2);
    printed.append(reinterpret_cast<const char*>(c.mem + text), clamp_guest_range(text, length));
    hle_return(c, 0);
}

// What the native program printed on the build machine's processor (the
// build runs it into PATH.txt).
std::string native_transcript(const std::string& path) {
    std::ifstream in(path + ".txt", std::ios::binary);
    if (!in) return "";
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Program {
    const char* name;     // of the native program: <name>_native
    const char* file;     // the guest program
    const char* variant;  // of the test
    const RoutineTable* table;
    const char* dir = PROGRAMS_DIR;  // where both are
};
std::string program_name(const Program& p) { return std::string(p.name) + p.variant; }
void PrintTo(const Program& p, std::ostream* out) { *out << program_name(p); }

class Programs : public ::testing::TestWithParam<Program> {};

TEST_P(Programs, PrintTheSameTranslatedAndNative) {
    const Program& p = GetParam();
    const std::string dir = p.dir;
    std::ifstream in(dir + "/" + p.file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::optional<LoadedImage> image = load_image(bytes);
    ASSERT_TRUE(image.has_value());
    ASSERT_TRUE(rebase_image(*image, 0x1000000));

    GuestContext c;
    c.mem = clear_guest_memory();
    std::memcpy(c.mem + image->base, image->image.data(), image->image.size());
    c.routines.reserve(p.table->count);
    c.routines.add(*p.table);
    c.imports.push_back({"test!write", test_write});
    if (image->initial_esp) c.esp = image->initial_esp;
    printed.clear();
    guest_push(c, 0);
    dispatch_guest_call(c, image->entry);
    EXPECT_EQ(c.next_eip, 0u);

    const std::string expected = native_transcript(dir + "/" + p.name + "_native");
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(printed, expected);
}

// The five translations of the LE program guest_NAME.le.
#define LE_TRANSLATIONS(name)                                                                              \
    Program{#name, "guest_" #name ".le", "", &program_##name::routine_table},                              \
        Program{#name, "guest_" #name ".le", "_unoptimised", &program_##name##_plain::routine_table},      \
        Program{#name, "guest_" #name ".le", "_through_the_label_loop",                                    \
                &program_##name##_label_loop::routine_table},                                              \
        Program{#name, "guest_" #name ".le", "_in_parts", &program_##name##_parts::routine_table},         \
        Program{#name, "guest_" #name ".le", "_in_parts_through_the_loop",                                 \
                &program_##name##_parts_loop::routine_table}

INSTANTIATE_TEST_SUITE_P(CPrograms, Programs,
                         ::testing::Values(
                             LE_TRANSLATIONS(algorithms),
                             Program{"algorithms", "pe_algorithms.exe", "_pe", &program_pe_algorithms::routine_table},
                             LE_TRANSLATIONS(wide),
                             LE_TRANSLATIONS(floating),
                             Program{"floating", "pe_floating.exe", "_pe", &program_pe_floating::routine_table}
#ifdef CORPUS_DIR
                             // A real code base (tests/guest/corpus) as a PE file.
                             , Program{"corpus_libm", "corpus_libm_pe.exe", "_pe",
                                       &corpus_libm_pe_module::routine_table, CORPUS_DIR}
#endif
                             ),
                         [](const auto& info) { return program_name(info.param); });

}  // namespace
