// libFuzzer target: any bytes as an XMIDI image, every sequence number that
// could be in it.  The reader must end and stay inside the bytes.
#include <cstddef>
#include <cstdint>

#include "host/xmidi/xmidi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    for (uint32_t number = 0; number < 3; ++number) (void)read_xmidi({data, size}, number);
    return 0;
}
