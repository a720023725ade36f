// kernel32's modules: only those the loader placed into guest memory at
// start (the program and its DLLs); nothing is loaded at run time, and the
// emulated DLLs are no modules.
#include "host/kernel32/kernel32_functions.h"
#include "host/mod/guest_calls.h"
#include "host/mod/guest_strings.h"
#include "host/mod/host.h"
#include "host/mod/text.h"

namespace kernel32 {
namespace {

const ModuleInfo* module_at(const GuestContext& c, uint32_t base) {
    for (const ModuleInfo& m : c.host->modules)
        if (m.base == base) return &m;
    return nullptr;
}

}  // namespace

std::optional<std::size_t> find_module(const GuestContext& c, std::string_view name) {
    if (auto slash = name.find_last_of("\\/"); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    std::string wanted = ascii_lower(name);
    if (wanted.find('.') == std::string::npos) wanted += ".dll";
    const auto& modules = c.host->modules;
    for (std::size_t i = 0; i < modules.size(); ++i)
        if (modules[i].name == wanted) return i;
    return std::nullopt;
}

// GetModuleHandleA(name): name 0 is the program.
void GetModuleHandleA(GuestContext& c) {
    const auto& modules = c.host->modules;
    const uint32_t name = stack_arg(c, 1);
    uint32_t base = 0;
    if (name == 0) {
        if (!modules.empty()) base = modules.front().base;
    } else if (auto i = find_module(c, read_guest_latin1(c, name))) {
        base = modules[*i].base;
    }
    hle_return(c, base, 1);
}

// GetModuleFileNameA(module, buffer, size): the module's name in C:\GAME.  A
// text longer than the buffer is cut to size - 1 characters and a NUL, with
// the result size and ERROR_INSUFFICIENT_BUFFER, as Windows does.
void GetModuleFileNameA(GuestContext& c) {
    const ModuleInfo* m = module_at(c, stack_arg(c, 1));
    const std::string text = "C:\\GAME\\" + (m ? m->name : std::string("brindlemor.exe"));
    const uint32_t buffer = stack_arg(c, 2), size = stack_arg(c, 3);
    const std::u32string characters = utf8_decode(text);
    if (characters.size() < size) {
        write_guest_str(c, buffer, text);
        return hle_return(c, static_cast<uint32_t>(characters.size()), 3);
    }
    if (size != 0) {
        for (uint32_t i = 0; i + 1 < size; ++i) store_u8(c, buffer + i, static_cast<uint8_t>(characters[i]));
        store_u8(c, buffer + size - 1, 0);
    }
    c.host->last_error = ERROR_INSUFFICIENT_BUFFER;
    hle_return(c, size, 3);
}

// LoadLibraryA(name): a DLL loaded at start whose entry point hasn't run
// gets its DLL_PROCESS_ATTACH now, as a nested call on the guest stack below
// this call's own frame, which is kept around it.
void LoadLibraryA(GuestContext& c) {
    auto i = find_module(c, read_guest_latin1(c, stack_arg(c, 1)));
    if (!i) return hle_return(c, 0, 1);
    if (!c.host->modules[*i].initialised) {
        const uint32_t esp = c.esp;
        const CalleeSavedRegisters kept = CalleeSavedRegisters::save(c);
        call_dll_entry(c, *i);
        kept.restore(c);
        c.esp = esp;
    }
    hle_return(c, c.host->modules[*i].base, 1);
}

// GetProcAddress(module, name or ordinal): a value up to 0xFFFF is an
// ordinal.
void GetProcAddress(GuestContext& c) {
    const ModuleInfo* m = module_at(c, stack_arg(c, 1));
    const uint32_t wanted = stack_arg(c, 2);
    uint32_t address = 0;
    if (m) {
        // Export names are the file's bytes (as UTF-8): the guest's bytes are
        // compared with them as they are.
        const std::string_view name =
            wanted > 0xFFFF ? std::string_view(reinterpret_cast<const char*>(guest_ptr(c, wanted)), guest_strlen(c, wanted))
                            : std::string_view();
        for (const ImageExport& e : m->exports) {
            const bool match = wanted > 0xFFFF ? e.name && *e.name == name : e.ordinal == wanted;
            if (match) {
                address = e.address;
                break;
            }
        }
    }
    hle_return(c, address, 2);
}

}  // namespace kernel32
