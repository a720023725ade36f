// The general registers around calls: what each instruction does to them,
// and which register locals a call, a return and a poll store into the
// context, known from the module's register summaries.  (Whether the
// translated code then runs as the processor does is the sequences' test:
// tests/guest/sequences/calls.asm.)  Every register is a local here, as
// without pinned registers; with them EBX, EBP, ESI and EDI go to the
// context only for host code (PinnedRegisters, tests/translate/core_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "emit.h"
#include "summarised_module.h"

namespace {

constexpr const char* NAMES[8] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};

std::string names(uint8_t registers) {
    std::string out;
    for (int r = 0; r < 8; ++r)
        if (registers & (1u << r)) out += (out.empty() ? "" : " ") + std::string(NAMES[r]);
    return out;
}

// The registers whose locals `text` stores into the context.
std::string stored(const std::string& text) {
    std::string out;
    for (const char* r : NAMES)
        if (text.find(fmt::format("c.{} = {}_;", r, r)) != std::string::npos) out += (out.empty() ? "" : " ") + std::string(r);
    return out;
}

// The registers whose locals `text` loads from the context.
std::string loaded(const std::string& text) {
    std::string out;
    for (const char* r : NAMES)
        if (text.find(fmt::format("{}_ = c.{};", r, r)) != std::string::npos) out += (out.empty() ? "" : " ") + std::string(r);
    return out;
}

std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// mov eax, 1; mov ecx, 2; mov edx, 3; mov ebx, 4; mov esi, 5; mov edi, 6; mov ebp, 7
const std::vector<uint8_t> WRITE_ALL = {0xB8, 1, 0, 0, 0, 0xB9, 2, 0, 0, 0, 0xBA, 3, 0, 0, 0, 0xBB, 4, 0, 0, 0,
                                        0xBE, 5, 0, 0, 0, 0xBF, 6, 0, 0, 0, 0xBD, 7, 0, 0, 0};
// xor eax, eax; xor ecx, ecx; xor edx, edx; xor ebx, ebx; xor esi, esi; xor edi, edi; xor ebp, ebp
const std::vector<uint8_t> CLEAR_ALL = {0x31, 0xC0, 0x31, 0xC9, 0x31, 0xD2, 0x31, 0xDB,
                                        0x31, 0xF6, 0x31, 0xFF, 0x31, 0xED};

std::vector<uint8_t> rel32(uint32_t from_next, uint32_t to) {
    const uint32_t v = to - from_next;
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// The code of the call cases, at 0x400000: 0: call E; clear all; ret.
// E: write all; call F (at call_f); after; ret.  F: the callee.
struct CallerAndCallee {
    uint32_t e, call_f, f;
    std::vector<uint8_t> bytes;
    CallerAndCallee(const std::vector<uint8_t>& after, const std::vector<uint8_t>& callee) {
        const uint32_t base = 0x400000;
        e = base + 5 + static_cast<uint32_t>(CLEAR_ALL.size()) + 1;
        call_f = e + static_cast<uint32_t>(WRITE_ALL.size());
        f = call_f + 5 + static_cast<uint32_t>(after.size()) + 1;
        bytes = join({{0xE8}, rel32(base + 5, e), CLEAR_ALL, {0xC3}, WRITE_ALL, {0xE8}, rel32(call_f + 5, f), after,
                      {0xC3}, callee});
    }
};

TEST(RegisterEffects, OfEachInstructionForm) {
    constexpr uint8_t ALL = REGISTERS_ALL, EAX = REGISTER_EAX, ECX = REGISTER_ECX, EDX = REGISTER_EDX,
                      EBX = REGISTER_EBX, ESP = REGISTER_ESP, EBP = REGISTER_EBP, ESI = REGISTER_ESI,
                      EDI = REGISTER_EDI;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint8_t reads, kills;
    } cases[] = {
        {"mov eax, ebx", {0x89, 0xD8}, EBX, EAX},
        {"mov ax, bx keeps the upper half", {0x66, 0x89, 0xD8}, EAX | EBX, 0},
        {"add eax, ecx", {0x01, 0xC8}, EAX | ECX, EAX},
        {"xor eax, eax doesn't depend on eax", {0x31, 0xC0}, 0, EAX},
        {"sub ecx, ecx", {0x29, 0xC9}, 0, ECX},
        {"sbb edx, edx depends on the carry only", {0x19, 0xD2}, 0, EDX},
        {"xor al, al keeps the rest", {0x30, 0xC0}, EAX, 0},
        {"push ebx", {0x53}, EBX | ESP, 0},
        {"pop esi", {0x5E}, ESP, ESI},
        {"mov eax, [ebx+esi*4]", {0x8B, 0x04, 0xB3}, EBX | ESI, EAX},
        {"lea eax, [ecx+edx]", {0x8D, 0x04, 0x11}, ECX | EDX, EAX},
        {"lea esi, [esi+0] is padding", {0x8D, 0x76, 0x00}, 0, 0},
        {"lea edi, [edi+eiz*1+0] is padding", {0x8D, 0xBC, 0x27, 0x00, 0x00, 0x00, 0x00}, 0, 0},
        {"lea esi, [esi+1]", {0x8D, 0x76, 0x01}, ESI, ESI},
        {"lea esi, [esi+esi]", {0x8D, 0x34, 0x36}, ESI, ESI},
        {"lea si, [esi] keeps the upper half", {0x66, 0x8D, 0x36}, ESI, 0},
        {"cdq", {0x99}, EAX, EDX},
        {"mul ecx", {0xF7, 0xE1}, EAX | ECX, EAX | EDX},
        {"div ecx", {0xF7, 0xF1}, EAX | ECX | EDX, EAX | EDX},
        {"cmovz eax, ecx may keep eax", {0x0F, 0x44, 0xC1}, EAX | ECX, 0},
        {"bsf eax, ecx keeps eax for a zero source", {0x0F, 0xBC, 0xC1}, EAX | ECX, 0},
        {"setz al", {0x0F, 0x94, 0xC0}, EAX, 0},
        {"movzx eax, al", {0x0F, 0xB6, 0xC0}, EAX, EAX},
        {"xchg eax, ecx", {0x91}, EAX | ECX, EAX | ECX},
        {"rep movsd", {0xF3, 0xA5}, ECX | ESI | EDI, 0},
        {"stosb", {0xAA}, EAX | EDI, EDI},
        {"leave", {0xC9}, EBP | ESP, EBP},
        {"sub esp, 8: ESP is never overwritten for certain", {0x83, 0xEC, 0x08}, ESP, 0},
        {"fnstsw ax", {0xDF, 0xE0}, EAX, 0},
        {"jecxz", {0xE3, 0x00}, ECX, 0},
        {"ret", {0xC3}, ESP, 0},
        {"int 21h reaches a service", {0xCD, 0x21}, ALL, 0},
        {"in al, dx reaches a device", {0xEC}, ALL, 0},
        {"pushad", {0x60}, ALL, 0},
        {"popad", {0x61}, ALL, 0},
        {"ud2 is a stop", {0x0F, 0x0B}, 0, 0},
    };
    for (const Case& k : cases) {
        const LoadedImage image = image_of(k.bytes);
        CodeReader code(image);
        const RegisterEffects e = code.at(image.base).registers;
        EXPECT_EQ(names(e.reads), names(k.reads)) << k.name;
        EXPECT_EQ(names(e.kills), names(k.kills)) << k.name;
        EXPECT_EQ(names(code.facts(image.base).registers.kills), names(k.kills)) << k.name;
    }
}

// Before a call, the registers whose locals are stored: those the callee
// may read, and those the code after the call may read that the callee
// may leave as they were; ESP never (the callee's own function is given
// it), but before host code, which reads every register.  The entry point
// (whose callers may read anything) calls E, then clears every register;
// E writes every register, calls F, runs the code after it and returns.
TEST(CallRegisters, ACallStoresWhatTheCalleeOrTheCodeAfterItMayRead) {
    struct Case {
        const char* name;
        std::vector<uint8_t> callee;  // F
        std::vector<uint8_t> after;   // in E after the call, before its RET
        std::string stored;
        bool replaced = false;
    } cases[] = {
        {"callee reads nothing", {0xC3}, {}, ""},
        // F: add ecx, ebx; ret
        {"callee reads ecx and ebx", {0x01, 0xD9, 0xC3}, {}, "ecx ebx"},
        // F: push esi; pop esi; ret
        {"callee saves esi", {0x56, 0x5E, 0xC3}, {}, "esi"},
        // F: mov dl, 1; ret
        {"callee writes a part of edx", {0xB2, 0x01, 0xC3}, {}, "edx"},
        // after: mov [edi], eax
        {"the code after reads edi and eax", {0xC3}, {0x89, 0x07}, "eax edi"},
        // after: mov ebx, 0; add eax, ebx
        {"the code after writes ebx first", {0xC3}, {0xBB, 0, 0, 0, 0, 0x01, 0xD8}, "eax"},
        // F: mov eax, 9; ret; after: mov [ecx], eax
        {"callee overwrites what the code after reads", {0xB8, 9, 0, 0, 0, 0xC3}, {0x89, 0x01}, "ecx"},
        // F: test ecx, ecx; jz L; mov eax, 9; L: ret; after: add [esi], eax
        {"callee overwrites it on one way only", {0x85, 0xC9, 0x74, 0x05, 0xB8, 9, 0, 0, 0, 0xC3}, {0x01, 0x06},
         "eax ecx esi"},
        {"a replaced callee", {0xC3}, {}, "eax ecx edx ebx esp ebp esi edi", true},
    };
    EmitOptions options;
    options.pinned_registers = false;
    options.inline_callees = false;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const CallerAndCallee layout(k.after, k.callee);
        const uint32_t e = layout.e, call_f = layout.call_f, f = layout.f;
        SummarisedModule m(layout.bytes, relocatable);
        ASSERT_TRUE(m.d.is_entry(e) && m.d.is_entry(f));
        if (k.replaced) m.d.replacements[f] = "replacement";
        for (bool on : {true, false}) {
            EmitOptions o = options;
            o.call_registers = on;
            const std::string text =
                Emitter(m.code, m.d, m.d.unit_of.at(e), m.any_ds, o, &m.callees, &m.registers).emit();
            const std::size_t at = text.find(fmt::format("// {:08x} call", call_f));
            const std::size_t call =
                text.find(k.replaced ? "replacement(c)" : fmt::format("r_{:08x}(c, esp_);", f), at);
            ASSERT_NE(call, std::string::npos) << text;
            const std::string all = k.replaced ? "eax ecx edx ebx esp ebp esi edi" : "eax ecx edx ebx ebp esi edi";
            EXPECT_EQ(stored(text.substr(at, call - at)), on ? k.stored : all) << (on ? "" : "without call-registers");
        }
    }
}

// After a call only the registers the code after it may read before
// writing them are loaded again, and where a routine is entered only those
// it may read, ESP from the function's argument: E (called by the entry
// point, which clears every register after the call) writes every
// register, calls F and runs the code after the call; F is the callee of
// each case.  Without live-loads every register the routine names is
// loaded at both places, ESP too (stored from the argument first).
TEST(CallRegisters, ACallAndAnEntryLoadWhatTheCodeThereMayRead) {
    struct Case {
        const char* name;
        std::vector<uint8_t> callee;  // F
        std::vector<uint8_t> after;   // in E after the call, before its RET
        std::string after_call, at_entry;
    } cases[] = {
        {"the code after reads nothing", {0xC3}, {}, "", ""},
        // after: mov [edi], eax
        {"the code after reads edi and eax", {0xC3}, {0x89, 0x07}, "eax edi", ""},
        // after: mov ebx, 0; add eax, ebx
        {"the code after writes ebx first", {0xC3}, {0xBB, 0, 0, 0, 0, 0x01, 0xD8}, "eax", ""},
        // after: mov dl, 1; mov [esi], edx
        {"the code after writes a part of edx", {0xC3}, {0xB2, 0x01, 0x89, 0x16}, "edx esi", ""},
        // F: add ecx, ebx; ret
        {"the callee reads ecx and ebx", {0x01, 0xD9, 0xC3}, {}, "", "ecx ebx"},
    };
    EmitOptions options;
    options.pinned_registers = false;
    options.inline_callees = false;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const CallerAndCallee layout(k.after, k.callee);
        const uint32_t e = layout.e, f = layout.f;
        SummarisedModule m(layout.bytes, relocatable);
        ASSERT_TRUE(m.d.is_entry(e) && m.d.is_entry(f));
        for (bool on : {true, false}) {
            SCOPED_TRACE(on ? "live-loads" : "without live-loads");
            EmitOptions o = options;
            o.live_loads = on;
            const std::string all = "eax ecx edx ebx esp ebp esi edi";
            const std::string text =
                Emitter(m.code, m.d, m.d.unit_of.at(e), m.any_ds, o, &m.callees, &m.registers).emit();
            const std::size_t call = text.find(fmt::format("r_{:08x}(c, esp_);", f));
            const std::size_t next = text.find("// ", call);
            ASSERT_NE(call, std::string::npos) << text;
            // ESP comes back in the callee's return.
            EXPECT_EQ(loaded(text.substr(call, next - call)), on ? k.after_call : "eax ecx edx ebx ebp esi edi") << text;
            // E writes every register before it reads one; F names only
            // those it reads.
            auto entry_loads = [](const std::string& unit) {
                const std::size_t loop = unit.find("for (;;) {"), body = unit.find("// ", loop);
                return loaded(unit.substr(loop, body - loop));
            };
            EXPECT_EQ(entry_loads(text), on ? "" : all) << text;
            const std::string callee =
                Emitter(m.code, m.d, m.d.unit_of.at(f), m.any_ds, o, &m.callees, &m.registers).emit();
            if (on) {
                EXPECT_EQ(entry_loads(callee), k.at_entry) << callee;
                EXPECT_NE(callee.find("esp_ = esp_in;"), std::string::npos) << callee;
            } else {
                EXPECT_EQ(entry_loads(callee), k.at_entry.empty() ? "esp" : k.at_entry + " esp") << callee;
                EXPECT_NE(callee.find("c.esp = uint32_t(esp_in);"), std::string::npos) << callee;
            }
        }
    }
}

// A return stores only the registers a caller may read after it: F writes
// every register and returns to the entry point, which clears those that
// `kept` doesn't name before its own return (its callers may read anything).
// ESP is never among them: it goes back in the routine's return.
TEST(CallRegisters, AReturnStoresWhatItsCallersMayRead) {
    struct Case {
        const char* name;
        uint8_t kept;
        std::string stored;
        bool address_taken = false;
        bool computed_call = false;  // a computed call of F, after which EDX and EBX are read
        bool linked = false;
        bool return_registers = true;
    } cases[] = {
        {"callers read eax", REGISTER_EAX, "eax"},
        {"callers read ebx and edi", REGISTER_EBX | REGISTER_EDI, "ebx edi"},
        {"callers read nothing", 0, ""},
        {"its address is taken: the runtime reads eax", 0, "eax", true},
        {"the code after a computed call reads edx and ebx", 0, "eax edx ebx", true, true},
        {"in an image other modules link with", 0, "eax ecx edx ebx ebp esi edi", true, false, true},
        {"without return-registers", 0, "eax ecx edx ebx ebp esi edi", false, false, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // 0: call F; clear all but `kept`; [mov ecx, F; call ecx; mov [ebx], edx; clear all]; ret.  F: write all; ret.
        const uint32_t base = 0x400000;
        std::vector<uint8_t> clear;
        for (std::size_t i = 0; i < CLEAR_ALL.size(); i += 2) {
            const uint8_t r = CLEAR_ALL[i + 1] & 7u;  // xor r, r
            if (!(k.kept & (1u << r))) clear.insert(clear.end(), {CLEAR_ALL[i], CLEAR_ALL[i + 1]});
        }
        const uint32_t computed_size = k.computed_call ? 5 + 2 + 2 + static_cast<uint32_t>(CLEAR_ALL.size()) : 0;
        const uint32_t f = base + 5 + static_cast<uint32_t>(clear.size()) + computed_size + 1;
        std::vector<uint8_t> computed;
        if (k.computed_call)
            computed = join({{0xB9}, rel32(0, f), {0xFF, 0xD1, 0x89, 0x13}, CLEAR_ALL});
        const std::vector<uint8_t> bytes =
            join({{0xE8}, rel32(base + 5, f), clear, computed, {0xC3}, WRITE_ALL, {0xC3}});
        SummarisedModule m(bytes, [&](DiscoveryInput& input, uint32_t) {
            relocatable(input, base);
            if (k.address_taken) input.relocations.emplace_back(base + 0x104, f);
            input.linked = k.linked;
        });
        ASSERT_TRUE(m.d.is_entry(f));
        EmitOptions o;
        o.pinned_registers = false;
        o.inline_callees = false;
        o.return_registers = k.return_registers;
        const std::string text = Emitter(m.code, m.d, m.d.unit_of.at(f), m.any_ds, o, &m.callees, &m.registers).emit();
        const std::size_t ret = text.find(fmt::format("// {:08x} ret", f + WRITE_ALL.size()));
        ASSERT_NE(ret, std::string::npos) << text;
        EXPECT_EQ(stored(text.substr(ret)), k.stored) << text.substr(ret);
    }
}

// The poll before a computed jump runs before the jump reads its target:
// the registers the jump reads are stored for it as well (and loaded again
// after it), though its targets don't read them; so is ESP, which the
// routine was given by its caller rather than finding it stored.  A table cut short where
// another named address begins may be read past its end, so the code
// before such a jump keeps every register it changed.
TEST(CallRegisters, APollBeforeAComputedJumpStoresWhatTheJumpReads) {
    // mov ecx, 5; and eax, 1; jmp [eax*4+T]; A: xor ecx, ecx; xor eax, eax; ret; B: the same; T: dd A, B
    const uint32_t base = 0x400000, a = base + 15, b = a + 5, t = b + 5;
    const std::vector<uint8_t> bytes = join({{0xB9, 5, 0, 0, 0, 0x83, 0xE0, 0x01, 0xFF, 0x24, 0x85}, rel32(0, t),
                                             {0x31, 0xC9, 0x31, 0xC0, 0xC3, 0x31, 0xC9, 0x31, 0xC0, 0xC3},
                                             rel32(0, a), rel32(0, b)});
    for (bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "a table cut short" : "a whole table");
        SummarisedModule m(bytes, [&](DiscoveryInput& input, uint32_t) {
            // A relocation naming the table's second entry ends the table before it.
            if (cut) input.relocations.emplace_back(base + 0x100, t + 4);
        });
        ASSERT_EQ(m.d.jump_tables.count(base + 8), 1u);
        ASSERT_EQ(m.d.cut_tables.contains(base + 8), cut);
        EmitOptions o;
        o.pinned_registers = false;
        const std::string text = Emitter(m.code, m.d, 0, m.any_ds, o, &m.callees, &m.registers).emit();
        const std::size_t poll = text.find("timer_due()"), service = text.find("service_timers(c);", poll);
        ASSERT_NE(service, std::string::npos) << text;
        EXPECT_EQ(stored(text.substr(poll, service - poll)), cut ? "eax ecx esp" : "eax esp");
    }
}

// With pinned registers EBX, EBP, ESI and EDI stay in the host registers
// that hold them wherever generated code hands over to generated code (a
// routine's entry, a call of a routine, a return), and go to the context
// only around host code: before INT 21h every one of them (a DOS service
// may read any), after it what the code after it reads (EBX).
TEST(PinnedRegisters, GoToTheContextOnlyAroundHostCode) {
    // E: write all; call F; int 21h; mov eax, ebx; ret.  F: add ecx, ebx; ret.
    const CallerAndCallee layout({0xCD, 0x21, 0x89, 0xD8}, {0x01, 0xD9, 0xC3});
    SummarisedModule m(layout.bytes, relocatable);
    for (bool pinned : {true, false}) {
        SCOPED_TRACE(pinned ? "pinned" : "locals");
        EmitOptions o;
        o.inline_callees = false;
        o.pinned_registers = pinned;
        const std::string text =
            Emitter(m.code, m.d, m.d.unit_of.at(layout.e), m.any_ds, o, &m.callees, &m.registers).emit();
        const uint32_t service = layout.call_f + 5;
        // The call, up to the label of the code after it; from after the
        // loads there (of what its callee writes) to the service's stores
        // and loads; the return.
        const std::size_t call = text.find(fmt::format("// {:08x} call", layout.call_f));
        const std::size_t back = text.find(fmt::format("K_{:08x}:;", service), call);
        const std::size_t loads = text.find('\n', text.find('\n', back) + 1);
        const std::size_t after = text.find(fmt::format("// {:08x} mov", service + 2), loads);
        const std::size_t ret = text.find(fmt::format("// {:08x} ret", service + 4), after);
        ASSERT_NE(ret, std::string::npos) << text;
        const std::string called = text.substr(call, back - call), serviced = text.substr(loads, after - loads),
                          returned = text.substr(ret, text.find("default:", ret) - ret);
        EXPECT_EQ(loaded(text.substr(0, call)), "") << text;  // E writes every register before it reads one
        EXPECT_EQ(stored(called), pinned ? "eax ecx edx" : "eax ecx edx ebx ebp esi edi") << called;
        EXPECT_EQ(stored(serviced), pinned ? "ebx esp ebp esi edi" : "esp") << serviced;
        EXPECT_EQ(loaded(serviced), "ebx esp") << serviced;
        EXPECT_EQ(stored(returned), "") << returned;  // its caller reads none
    }
}
}  // namespace
