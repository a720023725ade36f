// SHA-256 (FIPS 180-4) of a byte buffer held in memory.  The block function
// uses the processor's SHA instructions when it has them, chosen once.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

using Sha256Digest = std::array<uint8_t, 32>;

Sha256Digest sha256_digest(std::span<const uint8_t> bytes);
// The digest as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::span<const uint8_t> bytes);
std::string digest_hex(const Sha256Digest& digest);

// The digest of bytes that arrive in pieces.
class Sha256Stream {
public:
    Sha256Stream();
    void update(std::span<const uint8_t> bytes);
    Sha256Digest finish();

private:
    uint32_t state_[8];
    uint8_t pending_[64];
    std::size_t pending_size_ = 0;
    uint64_t total_ = 0;
};

void sha256_compress(uint32_t state[8], const uint8_t* blocks, std::size_t count);
void sha256_compress_portable(uint32_t state[8], const uint8_t* blocks, std::size_t count);
void sha256_compress_sha_ext(uint32_t state[8], const uint8_t* blocks, std::size_t count);
bool cpu_has_sha_extensions();

// 255 until probed, then 1 (SHA instructions present) or 0.
extern std::atomic<uint8_t> SHA_FEATURE_CACHE;

inline constexpr uint32_t SHA256_INITIAL_STATE[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
