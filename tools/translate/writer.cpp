// The output writer: routine sources in shards, the shared declarations, the
// table, the module header and the JSON report.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include <fmt/format.h>

#include "discovery.h"
#include "emit.h"
#include "segments.h"
#include "sys/environment.h"
#include "text_file.h"
#include "translate.h"

namespace {

const char* origin_name(EntryOrigin o) {
    switch (o) {
        case EntryOrigin::entry_point: return "entry_point";
        case EntryOrigin::export_: return "export";
        case EntryOrigin::relocation: return "relocation";
        case EntryOrigin::immediate: return "immediate";
        case EntryOrigin::call: return "call";
        case EntryOrigin::interrupt_table: return "interrupt_table";
        case EntryOrigin::extra: return "extra";
    }
    return "unknown";
}

// Writes beside the target and renames over it, so that an interrupted run
// never leaves a half-written source that a later build would compile.
bool write_file(const std::filesystem::path& path, const std::string& text, std::string& error) {
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    std::error_code ec;
    {
        // Closed before the check: what the stream still buffers reaches
        // the file only then, and may fail to.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            error = "couldn't write " + temporary.string();
            std::filesystem::remove(temporary, ec);
            return false;
        }
    }
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        error = "couldn't write " + path.string() + ": " + ec.message();
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}

// A JSON string; bytes that aren't UTF-8 (a file name in another encoding)
// are read as Latin-1, so that the report stays valid JSON.
std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
        const char ch = s[i];
        const unsigned char u = static_cast<unsigned char>(ch);
        if (u >= 0x80) {
            if (const std::size_t n = utf8_sequence_length(s, i)) {
                out += s.substr(i, n);
                i += n;
            } else {
                out += fmt::format("\\u{:04x}", u);
                ++i;
            }
            continue;
        }
        if (ch == '"' || ch == '\\') out += '\\';
        if (u < 0x20) out += fmt::format("\\u{:04x}", u);
        else out += ch;
        ++i;
    }
    return out + "\"";
}

std::string address_list(const std::vector<uint32_t>& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) out += fmt::format("{}\"{:#010x}\"", i ? ", " : "", list[i]);
    return out + "]";
}

}  // namespace

std::vector<std::size_t> shard_cuts(const std::vector<std::string>& texts, int shards) {
    std::size_t total = 0;
    for (const std::string& t : texts) total += t.size();
    std::vector<std::size_t> cuts{0};
    std::size_t done = 0, i = 0;
    for (int k = 1; k < shards; ++k) {
        // The shard ends once it holds its share of what is left.
        const std::size_t share = (total - done) / static_cast<std::size_t>(shards - k + 1);
        std::size_t size = 0;
        while (i < texts.size() && (size == 0 || size + texts[i].size() / 2 <= share)) size += texts[i++].size();
        done += size;
        cuts.push_back(i);
    }
    cuts.push_back(texts.size());
    return cuts;
}

std::string shard_file_name(const std::string& module_name, int index) {
    return fmt::format("{}_part{}.cpp", module_name, index);
}

bool translate_image(const LoadedImage& image, const TranslateOptions& o, std::string& error) {
    CodeReader code(image);
    DiscoveryInput input = image_seeds(code, o.emit.immediate_entries);
    // An extra entry that names no code would be dropped without a word; a
    // module without code (an edition whose file is absent) has nothing to
    // enter and keeps only its rows.
    const bool has_code = std::any_of(image.sections.begin(), image.sections.end(),
                                      [](const ImageSection& s) { return s.executable; });
    for (uint32_t e : o.extra_entries) {
        if (has_code && !code.in_code(e)) {
            error = fmt::format("the extra entry {:#010x} isn't in the program's code", e);
            return false;
        }
        input.seeds.emplace_back(e, EntryOrigin::extra);
    }
    for (auto& [address, expression] : o.replacements) input.replaced.insert(address);
    Discovery d = discover(code, input);
    d.replacements = o.replacements;
    for (auto& [name, address] : d.zero_fill_reached)
        fmt::print("{}: the code of {} runs past the bytes the file holds for it, at {:#010x}; the zero fill "
                   "there is no code and isn't translated\n",
                   o.source_name, name, address);
    const std::vector<bool> any_ds = any_ds_units(code, d, o.emit.flat_ds);
    // Without return-flags every entry counts as one anyone may call, so
    // every return stores every flag.
    OpenEntries open = open_entries(d, input, o.emit.computed_call_flags);
    if (!o.emit.return_flags)
        for (auto& [entry, origin] : d.entries) {
            open.reached.insert(entry);
            open.returns_all.insert(entry);
        }
    const CalleeFlagsMap callees = o.emit.flag_liveness ? summarise_callee_flags(code, d, open) : CalleeFlagsMap{};
    // The registers' summaries, with register locals (without them every
    // register stays in the context); without return-registers every entry
    // returns every register.
    const bool registers_known = o.emit.register_locals && (o.emit.call_registers || o.emit.return_registers);
    CalleeRegistersMap registers;
    if (registers_known) {
        OpenEntries open_registers = open_entries(d, input);
        if (!o.emit.return_registers)
            for (auto& [entry, origin] : d.entries) open_registers.returns_all.insert(entry);
        registers = summarise_callee_registers(code, d, open_registers);
        for (auto& [entry, claim] : o.register_claims) registers.entries[entry] = claim;
    }

    std::size_t bodies = 0, stubs = 0, routines = 0;
    for (const Unit& u : d.units) {
        if (u.is_body()) {
            ++bodies;
            stubs += u.entries.size();
        } else {
            ++routines;
        }
    }
    const std::size_t any_ds_count = static_cast<std::size_t>(std::count(any_ds.begin(), any_ds.end(), true));
    std::size_t sites = 0;
    for (auto& [name, n] : d.untranslated) sites += n;

    const std::filesystem::path dir(o.out_dir);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);

    const std::string banner = fmt::format("// Generated by tools/translate from {}; do not edit.\n", o.source_name);
    const std::string ns = o.name_space;

    // Every unit's text first, then the shards cut by size: each gets about
    // an equal share of the generated text, the units kept in address
    // order; a unit larger than a share is a shard of its own.  A unit
    // split into parts gives a text for each, and declarations of the parts,
    // which may land in different shards.
    std::vector<std::string> texts;
    std::string part_decls;
    // The addresses after calls where a caller's code may be resumed, with
    // the routine that resumes it there.
    std::vector<std::pair<std::vector<uint32_t>, std::string>> continuations;
    for (std::size_t i = 0; i < d.units.size(); ++i) {
        try {
            Emitter emitter(code, d, i, any_ds, o.emit, o.emit.flag_liveness ? &callees : nullptr,
                            registers_known ? &registers : nullptr);
            for (std::string& text : emitter.emit_parts()) texts.push_back(std::move(text));
            part_decls += emitter.part_declarations() + emitter.continuation_declaration();
            // A replaced routine's translation is never run.
            if (!d.is_replaced(d.units[i].id()) && !emitter.continuations().empty())
                continuations.emplace_back(emitter.continuations(), emitter.continuation_routine());
            code.forget();
        } catch (const std::exception& e) {
            error = fmt::format("routine {:#010x}: {}", d.units[i].id(), e.what());
            return false;
        }
    }
    std::string decls = banner + "#pragma once\n\n#include <cmath>\n#include <cstring>\n#include <limits>\n\n#include \"cpu/cpu.h\"\n";
    for (const std::string& header : o.includes) decls += fmt::format("#include \"{}\"\n", header);
    decls += "\nnamespace " + ns + " {\n\n";
    const bool memory_register = o.emit.memory_in_register();
    if (memory_register)
        decls += "// The guest memory's base, which generated code keeps in R15 (this\n"
                 "// declaration reserves it in every file that includes the header): host\n"
                 "// code keeps it across its calls, and the table's functions, by which\n"
                 "// host code enters, set it and give the register back.\n"
                 "register uint8_t* mem asm(\"r15\");\n\n";
    const bool pinned = o.emit.register_locals && o.emit.pinned_registers;
    if (pinned) {
        decls += "// The guest registers that generated code keeps in host registers, 64 bits\n"
                 "// wide with the 32-bit value zero-extended (the shards name them as the\n"
                 "// locals of the other registers are named): host code keeps them across\n"
                 "// its calls, and finds them in the context only where generated code\n"
                 "// stored them there for it.\n";
        for (const PinnedRegister& r : PINNED)
            decls += fmt::format("register uint64_t guest_{} asm(\"{}\");\n", r.field, r.host);
        std::string store, load;
        for (const PinnedRegister& r : PINNED) {
            store += fmt::format(" c.{0} = uint32_t(guest_{0});", r.field);
            load += fmt::format(" guest_{0} = c.{0};", r.field);
        }
        // Their stores into the context and loads from it (for the table's
        // functions too), and the computed call and transfer of generated
        // code with them: a recent target's routine takes them as they are;
        // host code, by which any other runs, takes them from the context
        // and leaves them there.
        decls += "\n[[gnu::always_inline]] static inline void store_pinned(GuestContext& c) {" + store + " }\n";
        decls += "[[gnu::always_inline]] static inline void load_pinned(GuestContext& c) {" + load + " }\n";
        decls += "[[gnu::always_inline]] static inline GuestReturn call_computed_pinned(GuestContext& c, uint32_t address,\n"
                 "                                                                  uint32_t esp) {\n"
                 "    if (const GuestInner routine = c.routines.recent(address)) [[likely]]\n"
                 "        return routine(c, uint64_t{esp});\n"
                 "    store_pinned(c);\n"
                 "    c.esp = esp;\n"
                 "    dispatch_remembering(c, address);\n"
                 "    load_pinned(c);\n"
                 "    return context_return(c);\n"
                 "}\n"
                 "[[gnu::always_inline]] static inline GuestReturn dispatch_returning_pinned(GuestContext& c, uint32_t address) {\n"
                 "    store_pinned(c);\n"
                 "    dispatch_remembering(c, address);\n"
                 "    load_pinned(c);\n"
                 "    return context_return(c);\n"
                 "}\n\n";
    }
    for (const Unit& u : d.units) {
        if (u.is_body()) decls += fmt::format("GuestReturn {}(GuestContext& c, uint32_t entry);\n", body_name(u.id()));
        for (uint32_t e : u.entries)
            decls += fmt::format("GuestReturn {}(GuestContext& c, uint64_t esp_in);\n", routine_name(e));
    }
    decls += part_decls;
    // The rows by address: an entry's held function and its own, or a
    // replacement (host code, which generated code calls as it is).
    std::map<uint32_t, std::string> row_routines;
    for (auto& [address, origin] : d.entries)
        row_routines[address] = held_name(routine_name(address)) + ", " + routine_name(address);
    for (auto& [address, expression] : d.replacements) row_routines[address] = expression;
    // The routines host code enters through their held functions (the
    // rows' and the continuations'), declared here for the shards' resumes.
    std::set<std::string> held;
    for (auto& [address, origin] : d.entries)
        if (!d.is_replaced(address)) held.insert(routine_name(address));
    for (auto& [addresses, routine] : continuations) held.insert(routine);
    decls += "\n";
    for (const std::string& routine : held) decls += fmt::format("void {}(GuestContext& c);\n", held_name(routine));
    decls += "\n}  // namespace " + ns + "\n";
    if (!write_file(dir / (o.module_name + "_routines.h"), decls, error)) return false;

    const int shards = std::max(1, o.shards);
    const std::vector<std::size_t> cuts = shard_cuts(texts, shards);
    for (int k = 0; k < shards; ++k) {
        std::string text = banner + fmt::format("#include \"{}_routines.h\"\n\n", o.module_name);
        text += "#pragma GCC diagnostic ignored \"-Wunused-variable\"\n\n";
        if (pinned) {
            for (const PinnedRegister& r : PINNED) text += fmt::format("#define {0}_ guest_{0}\n", r.field);
            text += "\n";
        }
        text += "namespace " + ns + " {\n\n";
        for (std::size_t i = cuts[k]; i < cuts[k + 1]; ++i) {
            text += texts[i];
            text += "\n";
            std::string().swap(texts[i]);
        }
        text += "}  // namespace " + ns + "\n";
        if (!write_file(dir / shard_file_name(o.module_name, k), text, error)) return false;
    }
    // Shards an earlier run with more of them left behind: nothing builds
    // them, and they would count as the module's source.
    for (int k = shards; std::filesystem::remove(dir / shard_file_name(o.module_name, k), ec); ++k) {
    }
    std::string header = banner + "#pragma once\n\n#include \"cpu/guest_context.h\"\n\nnamespace " + ns + " {\n\n";
    header += "// Every address at which the translated code can be entered, with its routine.\n";
    header += "extern const RoutineTable routine_table;\n";
    header += "// SHA-256 of the file the module was translated from.\n";
    header += "extern const char file_sha256[];\n";
    header += "// Its size in bytes; 0 for a module without a file.\n";
    header += "extern const uint64_t file_size;\n\n}  // namespace " + ns + "\n";
    if (!write_file(dir / (o.module_name + ".h"), header, error)) return false;

    std::string table = banner + fmt::format("#include \"{}.h\"\n#include \"{}_routines.h\"\n\nnamespace {} {{\n\n",
                                             o.module_name, o.module_name, ns);
    // The generated shards are built with the host's callee-saved registers
    // counted as clobbered by calls, so that a call between routines saves
    // none of them; host code, which expects them kept, enters a routine
    // here, where they are saved around it: the asm statement after the
    // call names them (RECOMP_HELD_CLOBBERS, which the build defines for
    // this file, with memory, which keeps the statement after the call).
    // The routine's return goes to the context through a volatile copy of
    // the context's address: this file's compiler takes the call for one
    // that keeps the saved registers, and would otherwise hold the address
    // in one of them across it.
    // With the memory register, its value for host code (which keeps it for
    // its own use) goes through a volatile copy too, and comes back even
    // where a failure thrown through the routine leaves it.  So do the host's
    // values of the pinned registers, which take the guest's from the
    // context before the routine and give them back to it after.
    table += "#define RECOMP_HELD(routine) \\\n"
             "    void held_##routine(GuestContext& c) { \\\n";
    if (memory_register)
        table += "        uint8_t* volatile host_r15 = mem; \\\n"
                 "        mem = c.mem; \\\n";
    if (pinned) {
        for (const PinnedRegister& r : PINNED)
            table += fmt::format("        volatile uint64_t host_{} = guest_{}; \\\n", r.host, r.field);
        table += "        load_pinned(c); \\\n";
    }
    table += "        GuestContext* volatile context = &c; \\\n";
    // What gives host code its registers back.
    std::string give_back;
    if (memory_register) give_back += "mem = host_r15; ";
    if (pinned)
        for (const PinnedRegister& r : PINNED) give_back += fmt::format("guest_{} = host_{}; ", r.field, r.host);
    if (!give_back.empty())
        table += "        GuestReturn back; \\\n"
                 "        try { \\\n"
                 "            back = routine(c, c.esp); \\\n"
                 "        } catch (...) { \\\n"
                 "            " + give_back + "\\\n"
                 "            throw; \\\n"
                 "        } \\\n";
    else
        table += "        const GuestReturn back = routine(c, c.esp); \\\n";
    table += "        asm volatile(\"\" ::: RECOMP_HELD_CLOBBERS); \\\n";
    if (pinned) table += "        store_pinned(*context); \\\n";
    if (!give_back.empty()) table += "        " + give_back + "\\\n";
    table += "        take_return(*context, back); \\\n"
             "    }\n";
    for (const std::string& routine : held) table += fmt::format("RECOMP_HELD({})\n", routine);
    table += "\nnamespace {\n\nconst RoutineEntry rows[] = {\n";
    // Every entry's routine, or its replacement; replaced addresses that
    // aren't entries of the translation get their rows too.
    std::size_t rows = 0;
    for (auto& [address, routine] : row_routines) {
        table += fmt::format("    {{0x{:08x}u, {}}},\n", address, routine);
        ++rows;
    }
    if (rows == 0) table += "    {0, nullptr},\n";  // an array can't be empty; the count leaves it out
    table += "};\n\n";
    // Where no row is, the address after a call resumes its caller's code.
    const std::size_t resumable = continuations.size();
    if (resumable) {
        std::string lists;
        for (auto& [addresses, routine] : continuations) {
            table += fmt::format("const uint32_t resume_{}[] = {{", routine);
            for (std::size_t i = 0; i < addresses.size(); ++i)
                table += fmt::format("{}0x{:08x}u", i ? ", " : "", addresses[i]);
            table += "};\n";
            lists += fmt::format("    {{resume_{}, {}, {}}},\n", routine, addresses.size(), held_name(routine));
        }
        table += "\nconst Continuations continuations[] = {\n" + lists + "};\n\n";
    }
    for (const std::string& check : o.static_checks) table += fmt::format("static_assert({});\n", check);
    table += "\n}  // namespace\n\n";
    table += resumable ? fmt::format("const RoutineTable routine_table{{rows, {}, continuations, {}}};\n", rows, resumable)
                       : fmt::format("const RoutineTable routine_table{{rows, {}}};\n", rows);
    table += fmt::format("const char file_sha256[] = \"{}\";\n", o.sha256);
    table += fmt::format("const uint64_t file_size = {}u;\n\n}}  // namespace {}\n", o.file_size, ns);
    if (!write_file(dir / (o.module_name + "_table.cpp"), table, error)) return false;

    std::map<std::string, std::size_t> by_origin;
    for (auto& [address, origin] : d.entries) ++by_origin[origin_name(origin)];
    std::string report = "{\n";
    report += fmt::format("  \"file\": {},\n  \"sha256\": \"{}\",\n  \"load_base\": \"{:#010x}\",\n",
                          json_string(o.source_name), o.sha256, image.base);
    report += fmt::format("  \"replaced\": {},\n", d.replacements.size());
    report += fmt::format("  \"resumable_routines\": {},\n", resumable);
    report += fmt::format("  \"rows\": {},\n  \"routines\": {},\n  \"bodies\": {},\n  \"entry_stubs\": {},\n", rows,
                          routines, bodies, stubs);
    report += "  \"entries_by_origin\": {";
    bool first = true;
    for (auto& [name, count] : by_origin) {
        report += fmt::format("{}\"{}\": {}", first ? "" : ", ", name, count);
        first = false;
    }
    report += "},\n";
    report += fmt::format("  \"relocations_without_entry\": {{\"memory_operands\": {}, \"data\": {}}},\n",
                          d.relocations_to_operands, d.relocations_to_data);
    // The body with the most entries: what gluing routines together costs.
    const Unit* largest = nullptr;
    for (const Unit& u : d.units)
        if (u.is_body() && (!largest || u.entries.size() > largest->entries.size())) largest = &u;
    if (largest)
        report += fmt::format("  \"largest_body\": {{\"entries\": {}, \"instructions\": {}, \"bytes\": {}}},\n",
                              largest->entries.size(), largest->insns.size(),
                              largest->insns.back() - largest->insns.front());
    report += fmt::format("  \"routines_without_return\": {},\n", d.without_return.size());
    report += fmt::format("  \"any_ds_units\": {},\n", any_ds_count);
    report += fmt::format("  \"jump_tables\": {},\n  \"computed_calls\": {},\n", d.jump_tables.size(),
                          d.computed_calls.size());
    report += fmt::format("  \"unresolved_computed_jumps\": {},\n", address_list(d.unresolved));
    report += "  \"untranslated\": {";
    first = true;
    for (auto& [name, count] : d.untranslated) {
        report += fmt::format("{}{}: {}", first ? "" : ", ", json_string(name), count);
        first = false;
    }
    report += "}\n}\n";
    const std::string report_path =
        o.report_path.empty() ? (dir / (o.module_name + "_report.json")).string() : o.report_path;
    if (!write_file(report_path, report, error)) return false;

    fmt::print("{}: {} rows, {} routines, {} bodies with {} entry stubs, {} unresolved computed jumps, "
               "{} untranslated instruction sites\n",
               o.source_name, rows, routines, bodies, stubs, d.unresolved.size(), sites);
    return true;
}

bool read_replacement_file(const std::string& path, std::map<uint32_t, std::string>& out, std::string& error) {
    return for_each_line(path, error, [&](const std::string& text, const std::string& where) {
        const std::size_t space = text.find_first_of(" \t");
        const std::size_t routine = space == std::string::npos ? space : text.find_first_not_of(" \t", space);
        const std::string address = text.substr(0, space);
        char* end = nullptr;
        const unsigned long long value = std::strtoull(address.c_str(), &end, 16);
        if (routine == std::string::npos || *end != '\0' || value > 0xFFFFFFFFull) {
            error = where + ": not an address and a routine";
            return false;
        }
        out[static_cast<uint32_t>(value)] = text.substr(routine);
        return true;
    });
}
