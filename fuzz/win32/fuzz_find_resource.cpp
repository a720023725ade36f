// libFuzzer target: any bytes as a program image, both as they lie in memory
// and, when they load, as a PE file; menus, dialogs and accelerator tables
// looked up in them.  A lookup must end, stay inside the bytes and give a
// resource that ends inside the 4 GiB.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "host/user32/resources.h"
#include "pe/image.h"

namespace {
void look_up(std::span<const uint8_t> image, uint32_t base) {
    for (uint32_t type : {RT_MENU, RT_DIALOG, RT_ACCELERATOR})
        for (uint32_t id : {0u, 1u, 2u, 100u, 101u, 0xFFFFFFFFu}) {
            auto found = find_resource_in(image, base, type, id);
            if (found && uint64_t(found->address) + found->size > 0x100000000ull) std::abort();
        }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    look_up({data, size}, 0x400000);
    look_up({data, size}, 0xFFFF0000u);
    if (auto loaded = load_pe({data, size}, 1u << 20)) look_up(loaded->image, loaded->base);
    return 0;
}
