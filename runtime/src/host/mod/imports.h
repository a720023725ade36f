// Import binding: a loaded program's imports become import slots whose
// handlers are the runtime's emulated functions, or go straight to a guest
// DLL that is loaded too.  Also guest COM objects, whose vtables hold import
// slots.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "cpu/guest_context.h"
#include "pe/image.h"

// One loaded game file: its lower-case file name and its image, already at
// its load base.
struct LoadedModule {
    std::string name;
    LoadedImage image;
};

// The emulated function for DLL!function ("#" and the decimal ordinal for an
// import by ordinal), or null when the runtime has none.
HleHandler resolve_import(std::string_view dll, std::string_view function);
// Appends an import slot; gives its guest address 0xF0000000 + index.
uint32_t register_import(GuestContext& c, std::string name, HleHandler handler);
// Binds every import of the modules, in load order, and writes each import
// address table slot in guest memory.  Imports of the same DLL!function
// share one slot.
void bind_imports(GuestContext& c, std::span<const LoadedModule> modules);

struct ComMethodRow {
    uint32_t offset;          // byte offset in the vtable (4 x slot index)
    uint32_t argument_count;  // stdcall arguments, the object included
    HleHandler handler;
};
// Most slots a vtable may have.
inline constexpr uint32_t MAX_COM_SLOTS = 1024;
// A guest vtable of `slot_count` slots, each a new import slot named
// "{interface} method {offset:#x}" with the handler of the row for its
// offset, if any.
uint32_t make_com_vtable(GuestContext& c, std::string_view interface_name, uint32_t slot_count,
                         std::span<const ComMethodRow> rows);
// An 8-byte guest heap block holding the vtable address: a COM object.
uint32_t new_guest_object(GuestContext& c, uint32_t vtable);
// QueryInterface (this, riid, ppv) of an object with one interface: the
// object itself, whatever is asked.
void query_self(GuestContext& c);

// A function that only answers: the same result every time, `Args` stdcall
// arguments removed.
template <uint32_t Result, unsigned Args>
void fixed_answer(GuestContext& c) {
    hle_return(c, Result, Args);
}
