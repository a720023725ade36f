// The emulated registry: the advapi32 key and value functions of a Windows
// guest program, kept in "recomp-registry.txt" in the game folder from run
// to run.  Every Host carries a store, loaded at start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cpu/guest_context.h"
#include "loader/descriptor.h"

struct RegistryValue {
    uint32_t type = 0;  // REG_SZ 1, REG_DWORD 4, ...
    std::string bytes;

    bool operator==(const RegistryValue&) const = default;
};

struct RegistryStore {
    std::vector<std::string> known_keys;        // created in this run (not kept in the file)
    std::filesystem::path file;                  // empty: the store has no file
    std::map<uint32_t, std::string> open_keys;   // handle -> key path
    std::map<std::string, RegistryValue> values;  // full lower-case value name -> value
};

inline constexpr char REGISTRY_FILE_NAME[] = "recomp-registry.txt";
// Largest value a program may store.
inline constexpr uint32_t MAX_REGISTRY_VALUE = 1u << 20;

// The descriptor's defaults, then every value line of the game folder's
// registry file; a line that can't be read is skipped on its own.
RegistryStore load_registry(const std::filesystem::path& game_folder, std::span<const RegistryDefault> defaults);
// Enters the values of the file's text (what load_registry does with the
// file).
void read_registry_text(RegistryStore& store, std::string_view text);
// The file's text: one "name=type:hex" line per value, in name order.  A
// value whose name holds "=" or a line feed is left out: the line format
// can't hold it.
std::string registry_file_text(const RegistryStore& store);
bool registry_name_fits_file(std::string_view name);
// Enters a value and rewrites the file in one piece (a failure to write
// leaves the value in memory only).
void set_registry_value(RegistryStore& store, std::string name, RegistryValue value);
inline void set_registry_value(RegistryStore& store, std::string name, uint32_t type, std::string bytes) {
    set_registry_value(store, std::move(name), RegistryValue{type, std::move(bytes)});
}

// Key path of a subkey below a key handle (handles that are no open key of
// the store, the predefined roots among them, add nothing).
std::string registry_key_path(const RegistryStore& store, uint32_t key, std::string_view subkey);
std::string registry_value_name(const RegistryStore& store, uint32_t key, std::string_view value_name);
bool registry_key_known(const RegistryStore& store, std::string_view path);

// RegOpenKeyExA, RegCreateKeyExA, RegQueryValueExA, RegSetValueExA and
// RegCloseKey by exact name; null for any other name.
HleHandler resolve_advapi32(std::string_view function);
