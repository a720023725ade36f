#include "kernel32_fixture.h"

namespace {

class Memory : public Kernel32 {};

TEST_F(Memory, VirtualBlocksStepBy64KiBUpToTheStack) {
    struct Row {
        uint32_t address, size, result;
    } rows[] = {
        {0, 1, 0x60000000},      {0, 0x10000, 0x60010000}, {0, 0, 0x60020000}, {0, 0, 0x60020000},
        {0x12345, 0x100, 0x12345}, {0, 0x10001, 0x60020000}, {0, 1, 0x60040000},
    };
    for (const Row& r : rows) EXPECT_EQ(call("VirtualAlloc", {r.address, r.size, 0x1000, 4}), r.result);
    EXPECT_EQ(call("VirtualFree", {0x60000000, 0, 0x8000}), 1u);

    // Up to the Win32 stack at 0x6FC00000 and not into it; 64-bit sums.
    last_error() = 0;
    EXPECT_EQ(call("VirtualAlloc", {0, 0x6FC00000 - 0x60050000 + 1, 0x1000, 4}), 0u);
    EXPECT_EQ(last_error(), 8u);
    EXPECT_EQ(call("VirtualAlloc", {0, 0xFFFFFFFF, 0x1000, 4}), 0u) << "a size that would wrap";
    EXPECT_EQ(call("VirtualAlloc", {0, 0x6FC00000 - 0x60050000, 0x1000, 4}), 0x60050000u);
    EXPECT_EQ(call("VirtualAlloc", {0, 1, 0x1000, 4}), 0u);
    EXPECT_EQ(call("VirtualAlloc", {0, 0, 0x1000, 4}), 0x6FC00000u) << "an empty block touches nothing";
}

TEST_F(Memory, HeapBlocks) {
    const uint32_t a = call("HeapAlloc", {1, 8, 20});
    EXPECT_EQ(bytes_at(a, 20), std::string(20, '\0'));
    EXPECT_EQ(call("HeapSize", {1, 0, a}), 20u);
    std::memcpy(guest_ptr(g.c, a), "0123456789abcdefghij", 20);
    const uint32_t b = call("HeapReAlloc", {1, 0, a, 10});
    EXPECT_NE(b, a);
    EXPECT_EQ(bytes_at(b, 10), "0123456789");
    EXPECT_EQ(call("HeapSize", {1, 0, b}), 10u);
    const uint32_t c = call("HeapReAlloc", {1, 8, b, 40});
    EXPECT_EQ(bytes_at(c, 40), std::string("0123456789") + std::string(30, '\0'));
    EXPECT_EQ(call("HeapFree", {1, 0, c}), 1u);
    EXPECT_EQ(call("HeapAlloc", {1, 0, 33}), c) << "the freed block of that size comes back";
    EXPECT_EQ(call("HeapFree", {1, 0, 0}), 1u);
    EXPECT_EQ(call("HeapCreate", {0, 0x1000, 0}), 1u);
    EXPECT_EQ(call("HeapValidate", {1, 0, c}), 1u);
    EXPECT_EQ(call("HeapCompact", {1, 0}), 0u);
    EXPECT_EQ(call("HeapDestroy", {1}), 1u);
}

TEST_F(Memory, GlobalBlocksAreZeroedAndTheirOwnHandles) {
    const uint32_t junk = call("HeapAlloc", {1, 0, 16});
    guest_memset(g.c, junk, 16, 0xAB);
    call("HeapFree", {1, 0, junk});
    const uint32_t a = call("GlobalAlloc", {0, 16});
    EXPECT_EQ(a, junk);
    EXPECT_EQ(bytes_at(a, 16), std::string(16, '\0'));
    EXPECT_EQ(call("GlobalLock", {a}), a);
    EXPECT_EQ(call("GlobalHandle", {a}), a);
    EXPECT_EQ(call("GlobalUnlock", {a}), 1u);
    std::memcpy(guest_ptr(g.c, a), "global", 6);
    const uint32_t b = call("GlobalReAlloc", {a, 100, 2});
    EXPECT_EQ(bytes_at(b, 100), std::string("global") + std::string(94, '\0'));
    EXPECT_EQ(call("GlobalFree", {b}), 0u);
    const uint32_t fresh = call("GlobalReAlloc", {0, 8, 0});
    EXPECT_EQ(bytes_at(fresh, 8), std::string(8, '\0'));
    EXPECT_EQ(call("HeapSize", {1, 0, fresh}), 8u);
}

TEST_F(Memory, SystemReports) {
    const uint32_t status = buffer(32), info = buffer(40);
    EXPECT_EQ(call("GlobalMemoryStatus", {status}), 0u);
    const uint32_t expected_status[] = {32, 50, 0x4000000, 0x4000000, 0x4000000, 0x4000000, 0x4000000, 0x4000000};
    for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(u32_at(status + 4 * i), expected_status[i]) << i;
    guest_memset(g.c, info, 40, 0xCC);
    EXPECT_EQ(call("GetSystemInfo", {info}), 0u);
    const uint32_t expected_info[] = {0, 4096, 0x10000, 0x7FFF0000, 1, 1, 586, 0x10000, 0};
    for (unsigned i = 0; i < 9; ++i) EXPECT_EQ(u32_at(info + 4 * i), expected_info[i]) << i;
    EXPECT_EQ(u32_at(info + 36), 0xCCCCCCCCu);
    EXPECT_EQ(call("IsBadReadPtr", {0, 100}), 0u);
    EXPECT_EQ(call("IsBadWritePtr", {0, 100}), 0u);
    EXPECT_EQ(call("IsBadCodePtr", {0}), 0u);
}

TEST_F(Memory, ThreadLocalSlots) {
    EXPECT_EQ(call("TlsAlloc", {}), 0u);
    EXPECT_EQ(call("TlsAlloc", {}), 1u);
    last_error() = 5;
    EXPECT_EQ(call("TlsGetValue", {1}), 0u);
    EXPECT_EQ(last_error(), 0u) << "a stored 0, no failure";
    EXPECT_EQ(call("TlsSetValue", {1, 0xBEEF}), 1u);
    EXPECT_EQ(call("TlsGetValue", {1}), 0xBEEFu);
    EXPECT_EQ(call("TlsFree", {1}), 1u);
    EXPECT_EQ(call("TlsGetValue", {1}), 0xBEEFu) << "a freed slot stays";
    // An index TlsAlloc never gave.
    for (uint32_t index : {2u, 0xFFFFFFFFu}) {
        last_error() = 0;
        EXPECT_EQ(call("TlsGetValue", {index}), 0u);
        EXPECT_EQ(last_error(), 87u);
        last_error() = 0;
        EXPECT_EQ(call("TlsSetValue", {index, 1}), 0u);
        EXPECT_EQ(last_error(), 87u);
    }
    EXPECT_EQ(call("TlsAlloc", {}), 2u);
}

}  // namespace
