// libFuzzer target: any bytes as a RIFF WAVE image in a guest window of our
// own, once low down and once ending at the top of the 4 GiB, where sizes
// would wrap.  The reader must end and read nothing outside the window.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/audio/riff_wave.h"
#include "sys/guest_memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // No guard behind the window: a read past its top faults.
    static uint8_t* memory = static_cast<uint8_t*>(
        mmap(nullptr, GUEST_WINDOW_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
    if (size > 0x10000) return 0;
    for (uint64_t at : {uint64_t{0x100000}, GUEST_WINDOW_SIZE - size}) {
        std::memcpy(memory + at, data, size);
        (void)read_riff_wave(memory, static_cast<uint32_t>(at));
        std::memset(memory + at, 0, size);
    }
    return 0;
}
