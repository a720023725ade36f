#include "host/registry/registry.h"

#include <algorithm>

#include <fmt/format.h>

#include "host/mod/guest_strings.h"
#include "host/mod/host.h"
#include "host/mod/text.h"
#include "sys/environment.h"
#include "sys/guest_memory.h"
#include "sys/host_file.h"

namespace {
constexpr uint32_t ERROR_SUCCESS = 0;
constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr uint32_t ERROR_MORE_DATA = 234;
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_DWORD = 4;

int hex_digit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// Pairs of characters, each a hexadecimal byte (a "+" may stand first in a
// pair, as in "+f"); an odd last character is ignored.
std::optional<std::string> parse_hex_bytes(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
        int hi = s[i] == '+' ? 0 : hex_digit(s[i]);
        int lo = hex_digit(s[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

std::string_view trim_backslashes(std::string_view s) {
    while (!s.empty() && s.front() == '\\') s.remove_prefix(1);
    while (!s.empty() && s.back() == '\\') s.remove_suffix(1);
    return s;
}

RegistryStore& store_of(GuestContext& c) { return *c.host->registry; }

void write_u32_if(GuestContext& c, uint32_t address, uint32_t value) {
    if (address != 0) store_u32(c, address, value);
}

uint32_t open_key_handle(GuestContext& c, std::string path, uint32_t result_pointer) {
    uint32_t handle = c.host->new_handle();
    store_of(c).open_keys[handle] = std::move(path);
    write_u32_if(c, result_pointer, handle);
    return handle;
}

// RegOpenKeyExA(key, subkey, options, access, result)
void RegOpenKeyExA(GuestContext& c) {
    RegistryStore& s = store_of(c);
    std::string path = registry_key_path(s, stack_arg(c, 1), read_guest_cstr(c, stack_arg(c, 2)));
    uint32_t result = ERROR_FILE_NOT_FOUND;
    if (registry_key_known(s, path)) {
        open_key_handle(c, std::move(path), stack_arg(c, 5));
        result = ERROR_SUCCESS;
    }
    hle_return(c, result, 5);
}

// RegCreateKeyExA(key, subkey, reserved, class, options, access, security,
// result, disposition)
void RegCreateKeyExA(GuestContext& c) {
    RegistryStore& s = store_of(c);
    std::string path = registry_key_path(s, stack_arg(c, 1), read_guest_cstr(c, stack_arg(c, 2)));
    uint32_t disposition = 2;  // REG_OPENED_EXISTING_KEY
    if (!registry_key_known(s, path)) {
        s.known_keys.push_back(path);
        disposition = 1;  // REG_CREATED_NEW_KEY
    }
    write_u32_if(c, stack_arg(c, 9), disposition);
    open_key_handle(c, std::move(path), stack_arg(c, 8));
    hle_return(c, ERROR_SUCCESS, 9);
}

// RegQueryValueExA(key, value name, reserved, type, data, size)
void RegQueryValueExA(GuestContext& c) {
    RegistryStore& s = store_of(c);
    std::string name = registry_value_name(s, stack_arg(c, 1), read_guest_cstr(c, stack_arg(c, 2)));
    auto it = s.values.find(name);
    if (it == s.values.end()) return hle_return(c, ERROR_FILE_NOT_FOUND, 6);
    const RegistryValue& v = it->second;
    const uint32_t type_pointer = stack_arg(c, 4), data = stack_arg(c, 5), size_pointer = stack_arg(c, 6);
    write_u32_if(c, type_pointer, v.type);
    uint32_t buffer_size = 0;
    const uint32_t length = static_cast<uint32_t>(v.bytes.size());
    if (size_pointer != 0) {
        buffer_size = load_u32(c, size_pointer);
        store_u32(c, size_pointer, length);
    }
    if (data == 0) return hle_return(c, ERROR_SUCCESS, 6);
    if (buffer_size < length) return hle_return(c, ERROR_MORE_DATA, 6);
    std::memcpy(guest_ptr(c, data), v.bytes.data(), clamp_guest_range(data, length));
    hle_return(c, ERROR_SUCCESS, 6);
}

// RegSetValueExA(key, value name, reserved, type, data, size)
void RegSetValueExA(GuestContext& c) {
    RegistryStore& s = store_of(c);
    const uint32_t data = stack_arg(c, 5), size = stack_arg(c, 6);
    // A size no program stores in the registry is refused rather than copied.
    if (size > MAX_REGISTRY_VALUE) return hle_return(c, ERROR_INVALID_PARAMETER, 6);
    std::string name = registry_value_name(s, stack_arg(c, 1), read_guest_cstr(c, stack_arg(c, 2)));
    RegistryValue v{stack_arg(c, 4), std::string(reinterpret_cast<const char*>(guest_ptr(c, data)),
                                                 clamp_guest_range(data, size))};
    set_registry_value(s, std::move(name), std::move(v));
    hle_return(c, ERROR_SUCCESS, 6);
}

// RegCloseKey(key)
void RegCloseKey(GuestContext& c) {
    store_of(c).open_keys.erase(stack_arg(c, 1));
    hle_return(c, ERROR_SUCCESS, 1);
}
}  // namespace

std::string registry_key_path(const RegistryStore& store, uint32_t key, std::string_view subkey) {
    std::string sub = ascii_lower(trim_backslashes(subkey));
    auto it = store.open_keys.find(key);
    if (it == store.open_keys.end()) return sub;
    if (sub.empty()) return it->second;
    return it->second + "\\" + sub;
}

std::string registry_value_name(const RegistryStore& store, uint32_t key, std::string_view value_name) {
    auto it = store.open_keys.find(key);
    std::string path = it == store.open_keys.end() ? std::string() : it->second;
    return path + "\\" + ascii_lower(value_name);
}

bool registry_key_known(const RegistryStore& store, std::string_view path) {
    if (std::find(store.known_keys.begin(), store.known_keys.end(), path) != store.known_keys.end()) return true;
    std::string prefix = std::string(path) + "\\";
    auto it = store.values.lower_bound(prefix);
    return it != store.values.end() && it->first.starts_with(prefix);
}

RegistryStore load_registry(const std::filesystem::path& game_folder, std::span<const RegistryDefault> defaults) {
    RegistryStore store;
    store.file = game_folder / REGISTRY_FILE_NAME;
    for (const RegistryDefault& d : defaults) {
        RegistryValue v;
        std::optional<uint32_t> number;
        if (d.value_text.starts_with("dword:")) number = parse_decimal_u32(d.value_text.substr(6));
        if (number) {
            v.type = REG_DWORD;
            for (int i = 0; i < 4; ++i) v.bytes += static_cast<char>((*number >> (8 * i)) & 0xFF);
        } else {
            v.type = REG_SZ;
            v.bytes = std::string(d.value_text) + '\0';
        }
        store.values[ascii_lower(d.value_name)] = std::move(v);
    }

    auto read = read_whole_file(store.file);
    if (auto* bytes = std::get_if<std::vector<uint8_t>>(&read))
        read_registry_text(store, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    return store;
}

void read_registry_text(RegistryStore& store, std::string_view text) {
    // Line by line: a line that doesn't parse (or isn't UTF-8 text) is
    // skipped, and every other line still counts.
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!is_valid_utf8(line)) continue;
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view rest = line.substr(eq + 1);
        std::size_t colon = rest.find(':');
        if (colon == std::string_view::npos) continue;
        auto type = parse_decimal_u32(rest.substr(0, colon));
        auto data = parse_hex_bytes(rest.substr(colon + 1));
        if (!type || !data) continue;
        store.values[ascii_lower(line.substr(0, eq))] = RegistryValue{*type, std::move(*data)};
    }
}

bool registry_name_fits_file(std::string_view name) {
    return name.find('=') == std::string_view::npos && name.find('\n') == std::string_view::npos;
}

std::string registry_file_text(const RegistryStore& store) {
    std::string text;
    for (const auto& [name, value] : store.values) {
        // A name the line format can't hold would be read back as another
        // name, or as lines of its own; such a value lasts only this run.
        if (!registry_name_fits_file(name)) continue;
        text += fmt::format("{}={}:", name, value.type);
        for (char b : value.bytes) text += fmt::format("{:02x}", static_cast<uint8_t>(b));
        text += '\n';
    }
    return text;
}

void set_registry_value(RegistryStore& store, std::string name, RegistryValue value) {
    if (!store.file.empty() && !registry_name_fits_file(name))
        fmt::print("the registry value {:?} can't be kept in {}, so it lasts only this run\n", name,
                   REGISTRY_FILE_NAME);
    store.values[std::move(name)] = std::move(value);
    if (!store.file.empty()) replace_file_contents(store.file, registry_file_text(store));
}

HleHandler resolve_advapi32(std::string_view function) {
    struct Row {
        std::string_view name;
        HleHandler handler;
    };
    static constexpr Row rows[] = {
        {"RegOpenKeyExA", RegOpenKeyExA},     {"RegCreateKeyExA", RegCreateKeyExA},
        {"RegQueryValueExA", RegQueryValueExA}, {"RegSetValueExA", RegSetValueExA},
        {"RegCloseKey", RegCloseKey},
    };
    for (const Row& r : rows)
        if (r.name == function) return r.handler;
    return nullptr;
}
