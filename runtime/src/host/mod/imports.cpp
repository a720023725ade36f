/*
 * Gives guest code addresses it can call for functions the runtime emulates. `bind_imports` looks
 * for each import in the loaded guest modules first and falls back to `resolve_import`, whose
 * handler `register_import` puts in a slot of `c.imports`. `make_com_vtable` fills vtables with
 * the same kind of slot, so imported functions and COM methods share one index space. Slots are
 * only appended here, which keeps the addresses already written to guest memory valid.
 */
#include "host/mod/imports.h"

#include <unordered_map>

#include <fmt/format.h>

#include "host/audio/audio.h"
#include "host/ddraw/ddraw.h"
#include "host/dinput/dinput.h"
#include "host/dplay/dplay.h"
#include "host/glide/glide.h"
#include "host/kernel32/kernel32.h"
#include "host/midi/midi.h"
#include "host/mod/heap.h"
#include "host/registry/registry.h"
#include "host/user32/user32.h"
#include "sys/fatal.h"

namespace {
using Resolver = HleHandler (*)(std::string_view function);

// audio.dll: the mixer and MCI, and mciGetErrorStringA.
HleHandler resolve_audio(std::string_view function) {
    // The mixer's answer wins; the error-string function is looked at only when it has none.
    if (HleHandler h = resolve_winmm_mixer(function)) return h;
    return function == "mciGetErrorStringA" ? mciGetErrorStringA : nullptr;
}

struct DllTable {
    std::string_view dll;
    Resolver resolve;
};
// Names are compared byte for byte, so the caller must pass the DLL name in lower case.
constexpr DllTable kDlls[] = {
    {"kernel32.dll", resolve_kernel32}, {"user32.dll", resolve_user32},     {"gdi32.dll", resolve_gdi32},
    {"advapi32.dll", resolve_advapi32}, {"ddraw.dll", resolve_ddraw},       {"dinput.dll", resolve_dinput},
    {"dsound.dll", resolve_dsound},     {"winmm.dll", resolve_winmm},       {"audio.dll", resolve_audio},
    {"msvfw32.dll", resolve_msvfw32},   {"comctl32.dll", resolve_comctl32}, {"dplayx.dll", resolve_dplayx},
    {"glide2x.dll", glide_export_handler},
};

// An import holds either a name or an ordinal, and only that kind is compared. Exports without a
// name can match by ordinal alone.
const ImageExport* find_export(const LoadedImage& image, const ImageImport& import) {
    for (const ImageExport& e : image.exports) {
        if (const auto* name = std::get_if<std::string>(&import.item)) {
            if (e.name && *e.name == *name) return &e;
        } else if (e.ordinal == std::get<uint16_t>(import.item)) {
            return &e;
        }
    }
    return nullptr;
}
}  // namespace

HleHandler resolve_import(std::string_view dll, std::string_view function) {
    for (const DllTable& t : kDlls)
        if (t.dll == dll) return t.resolve(function);
    return nullptr;
}

// A null handler is accepted and still takes a slot, so an unknown function gets an address of its
// own and keeps its name. The limit makes 0xFFFFFFFE the highest address given out; one more slot
// would be 0xFFFFFFFF, and further ones would wrap to low guest addresses.
uint32_t register_import(GuestContext& c, std::string name, HleHandler handler) {
    if (c.imports.size() >= 0x0FFFFFFFu) fatal_error("the game has used up the runtime's import slots");
    c.imports.push_back(ImportSlot{std::move(name), handler});
    return IMPORT_SLOT_BASE + static_cast<uint32_t>(c.imports.size() - 1);
}

void bind_imports(GuestContext& c, std::span<const LoadedModule> modules) {
    // Lives for one call, so sharing of slots doesn't extend to a later `bind_imports`.
    std::unordered_map<std::string, uint32_t> slots;
    for (const LoadedModule& m : modules) {
        for (const ImageImport& import : m.image.imports) {
            uint32_t address = 0;
            for (const LoadedModule& dll : modules) {
                if (dll.name != import.dll) continue;
                if (const ImageExport* e = find_export(dll.image, import)) address = e->address;
                // The first module of that name decides. When it lacks the export, the address
                // stays 0 and the import goes to the runtime's functions like that of a DLL that
                // isn't loaded.
                break;
            }
            if (address == 0) {
                const auto* name = std::get_if<std::string>(&import.item);
                std::string function = name ? *name : fmt::format("#{}", std::get<uint16_t>(import.item));
                std::string key = name ? fmt::format("{}!{}", import.dll, *name)
                                       : fmt::format("{}!#{}", import.dll, std::get<uint16_t>(import.item));
                auto [it, fresh] = slots.try_emplace(key, 0);
                // Resolved only on the first sight of a key: two modules importing ordinal 5 of
                // one DLL both get the slot keyed "name!#5".
                if (fresh) it->second = register_import(c, key, resolve_import(import.dll, function));
                address = it->second;
            }
            store_u32(c, import.slot, address);
        }
    }
}

uint32_t make_com_vtable(GuestContext& c, std::string_view interface_name, uint32_t slot_count,
                         std::span<const ComMethodRow> rows) {
    // Checked before the allocation, so 4 * slot_count can't overflow.
    if (slot_count > MAX_COM_SLOTS)
        fatal_error(fmt::format("a vtable of {} slots for {} is more than the runtime makes", slot_count,
                                interface_name));
    uint32_t vtable = guest_alloc(c, 4 * slot_count);
    for (uint32_t k = 0; k < slot_count; ++k) {
        uint32_t offset = 4 * k;
        HleHandler handler = nullptr;
        // The first row with the offset wins: offset 8 fills the third slot. Without a row the
        // handler stays null, but the slot is still registered.
        for (const ComMethodRow& row : rows)
            if (row.offset == offset) {
                handler = row.handler;
                break;
            }
        store_u32(c, vtable + offset,
                  register_import(c, fmt::format("{} method {:#x}", interface_name, offset), handler));
    }
    return vtable;
}

uint32_t new_guest_object(GuestContext& c, uint32_t vtable) {
    uint32_t object = guest_alloc(c, 8);
    // Only the first word is written; the other four bytes keep what the block held.
    store_u32(c, object, vtable);
    return object;
}

void query_self(GuestContext& c) {
    // Argument 1 is the object and argument 3 the address that receives it. The requested
    // interface id is not read, and no reference is counted.
    store_u32(c, stack_arg(c, 3), stack_arg(c, 1));
    hle_return(c, 0, 3);
}
