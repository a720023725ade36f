#include "loader/game_thread.h"

#include <fmt/format.h>

#include "cpu/guest_context.h"
#include "host/cue/cue.h"
#include "host/dos/dos.h"
#include "host/kernel32/folder_listing.h"
#include "host/mod/guest_calls.h"
#include "host/mod/host.h"
#include "host/mod/text.h"
#include "host/registry/registry.h"
#include "host/script/script.h"
#include "loader/editions.h"
#include "sys/environment.h"
#include "sys/fatal.h"
#include "sys/guest_memory.h"
#include "sys/host_file.h"
#include "sys/host_path.h"

namespace {
constexpr uint32_t kThreadBlock = 0x7FFD0000u;
constexpr uint32_t kStackTop = 0x70000000u;
constexpr uint32_t kStackLimit = 0x6FC00000u;

void write_missing_imports(const GuestContext& c) {
    auto path = env_text("RECOMP_IMPORTS");
    if (!path) return;
    std::string text;
    for (const ImportSlot& slot : c.imports) {
        if (slot.handler != nullptr) continue;
        if (!text.empty()) text += '\n';
        text += slot.name;
    }
    write_whole_file(path_from_utf8(*path), text);
}

void start_dos_program(GuestContext& c, const LoadedModule& program, const std::string& command_string) {
    std::string path = "C:\\" + ascii_upper(program.name);
    std::string command = env_text("RECOMP_COMMAND").value_or(command_string);
    std::vector<std::string> words = split_words(command);
    std::string arguments = words.size() > 1 ? join_words(std::span(words).subspan(1)) : std::string();
    if (auto replaced = env_text("RECOMP_DOS_ARGUMENTS"); replaced && !replaced->empty()) arguments = *replaced;
    if (!arguments.empty()) fmt::print("{} {}\n", path, arguments);
    dos_start(c, program.image.initial_esp, path, arguments);
}
}  // namespace

LoadedModule load_game_module(const std::filesystem::path& folder, const EditionFile& row) {
    auto path = find_game_file(folder, row.key);
    if (!path) fatal_error(fmt::format("{} is missing from {}", row.key, path_utf8(folder)));
    auto bytes = read_whole_file(*path);
    if (auto* error = std::get_if<std::string>(&bytes)) fatal_error("a game file can't be read: " + *error);
    std::optional<LoadedImage> image = load_image(std::get<std::vector<uint8_t>>(bytes));
    if (!image) fatal_error("a game file isn't a 32-bit Windows or DOS/4GW program");
    if (!rebase_image(*image, row.load_base))
        fatal_error(fmt::format("{} can't be moved to its load address {:#x}", row.key, row.load_base));
    return LoadedModule{ascii_lower(edition_file_name(row.key)), std::move(*image)};
}

void take_script_preamble(GuestContext& c, std::span<const LoadedModule> modules) {
    std::deque<std::string>& steps = c.host->script->steps;
    if (!steps.empty() && steps.front().starts_with("errors:")) {
        if (auto address = parse_hex_u32(std::string_view(steps.front()).substr(7))) {
            c.error_watch_present = 1;
            c.error_watch = *address;
        }
        c.trace_routines = true;
        steps.pop_front();
    }
    if (!steps.empty() && steps.front().starts_with("watch:")) {
        std::string name = ascii_lower(std::string_view(steps.front()).substr(6));
        steps.pop_front();
        for (const LoadedModule& m : modules)
            if (m.name == name)
                for (const ImageExport& e : m.image.exports) c.probes[e.address] = e.name.value_or("");
    }
}

void copy_image_to_guest(GuestContext& c, const LoadedImage& image) {
    for (const ImageBytes::Range& r : image.image.written_ranges()) {
        const auto at = static_cast<uint32_t>(image.base + r.offset);
        std::memcpy(guest_ptr(c, at), image.image.data() + r.offset, clamp_guest_range(at, r.length));
    }
}

void game_thread_main(const GameStart& start) {
    const GameDescriptor& d = *start.descriptor;

    std::size_t routine_count = 0;
    for (const RoutineTable& t : d.routine_tables) routine_count += t.count;

    std::vector<LoadedModule> modules;
    {
        // The game's files are found from one listing per folder; the batch
        // ends before the game runs and makes files of its own.
        FolderListingBatch listings;
        Edition edition = find_edition(d.edition_files, start.folder);
        for (const EditionFile& row : edition) modules.push_back(load_game_module(start.folder, row));
        // A sheet there that can't be played is said, with what plays instead.
        if (auto dropped = find_game_cue(start.folder))
            say_no_cd_music(*dropped, music_instead(find_game_file(start.folder, "INIT.CFG"), !d.cd_audio_sources.empty()));
    }

    auto context = std::make_unique<GuestContext>();
    GuestContext& c = *context;
    c.mem = reserve_guest_memory();
    c.routines.reserve(routine_count);
    for (const RoutineTable& t : d.routine_tables) c.routines.add(t);
    c.host.reset(new Host(start.folder));
    Host& h = *c.host;

    if (env_is_set("RECOMP_TRACE")) {
        c.trace_services = true;
        if (auto filter = env_text("RECOMP_TRACE"); filter && *filter != "1") c.import_trace_filter = *filter;
    }
    take_script_preamble(c, modules);

    for (const LoadedModule& m : modules) copy_image_to_guest(c, m.image);
    bind_imports(c, modules);

    std::size_t options = std::min(d.advanced_options.size(), start.advanced.size());
    for (std::size_t i = 0; i < options; ++i)
        if (start.advanced[i] && d.advanced_options[i].guest_address != 0)
            store_u32(c, d.advanced_options[i].guest_address, 1);

    c.thread_block = kThreadBlock;
    store_u32(c, kThreadBlock + 0, 0xFFFFFFFFu);
    store_u32(c, kThreadBlock + 4, kStackTop);
    store_u32(c, kThreadBlock + 8, kStackLimit);
    store_u32(c, kThreadBlock + 0x18, kThreadBlock);

    fmt::print("{} modules loaded, {} functions, {} imports for the runtime\n", modules.size(), routine_count,
               c.imports.size());
    write_missing_imports(c);

    h.game_name = std::string(d.title);
    h.command_line = start.command;
    h.icon.assign(d.icon.begin(), d.icon.end());
    h.cd_audio_sources.assign(d.cd_audio_sources.begin(), d.cd_audio_sources.end());
    h.volume_label = std::string(d.volume_label);
    *h.registry = load_registry(h.game_folder, d.registry_defaults);
    std::size_t mods = std::min(d.mod_options.size(), start.mods.size());
    for (std::size_t i = 0; i < mods; ++i)
        if (!start.mods[i]) h.disabled_mods.emplace_back(d.mod_options[i].name);

    if (modules.front().image.initial_esp != 0) start_dos_program(c, modules.front(), start.command);

    for (LoadedModule& m : modules)
        h.modules.push_back(ModuleInfo{m.name, std::move(m.image.exports), m.image.base, m.image.entry,
                                       !m.image.is_dll});
    modules.clear();

    for (std::string_view dll : {"msvcrt.dll", "msvcirt.dll", "quillbrae.dll"})
        for (std::size_t i = 0; i < h.modules.size(); ++i)
            if (h.modules[i].name == dll) {
                call_dll_entry(c, i);
                break;
            }

    guest_push(c, 0);
    run_guest_call(c, h.modules.front().entry);

    std::string returned = fmt::format("the game's entry point returned, to {:#x}, with esp {:#x} and eax {:#x}",
                                       c.next_eip, c.esp, c.eax);
    fmt::print("{}\n", returned);
    // A return to anywhere but the pushed address 0 is no normal end.
    if (c.next_eip != 0) fatal_error(returned);
    // The context and the Host live on: the process ends from the main
    // thread while other threads (the timer watcher) may still use them.
    context.release();
}
