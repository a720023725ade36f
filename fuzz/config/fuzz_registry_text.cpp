// The registry file's text: whatever a file holds, reading it never fails,
// and what the store writes back reads back as the same values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/registry/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RegistryStore store;
    read_registry_text(store, std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string text = registry_file_text(store);
    RegistryStore again;
    read_registry_text(again, text);
    if (again.values != store.values) std::abort();
    if (registry_file_text(again) != text) std::abort();
    return 0;
}
