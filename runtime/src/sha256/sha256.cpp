#include "sha256/sha256.h"

#include <cpuid.h>
#include <immintrin.h>

#include <cstring>

std::atomic<uint8_t> SHA_FEATURE_CACHE{255};

namespace {

alignas(16) constexpr uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
inline uint32_t big_endian(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

}  // namespace

// The rounds written out one by one; the working variables rotate by name
// instead of by moves.
#define SHA_ROUND(a, b, c, d, e, f, g, h, i)                                              \
    do {                                                                                  \
        uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + \
                      K[i] + w[(i) & 15];                                                 \
        uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c)); \
        d += t1;                                                                          \
        h = t1 + t2;                                                                      \
    } while (0)

#define SHA_SCHEDULE(i)                                                                            \
    do {                                                                                           \
        uint32_t s0 = rotr(w[((i) + 1) & 15], 7) ^ rotr(w[((i) + 1) & 15], 18) ^ (w[((i) + 1) & 15] >> 3); \
        uint32_t s1 = rotr(w[((i) + 14) & 15], 17) ^ rotr(w[((i) + 14) & 15], 19) ^ (w[((i) + 14) & 15] >> 10); \
        w[(i) & 15] += s0 + w[((i) + 9) & 15] + s1;                                                \
    } while (0)

#define SHA_EIGHT(i)                               \
    SHA_ROUND(a, b, c, d, e, f, g, h, (i) + 0);    \
    SHA_ROUND(h, a, b, c, d, e, f, g, (i) + 1);    \
    SHA_ROUND(g, h, a, b, c, d, e, f, (i) + 2);    \
    SHA_ROUND(f, g, h, a, b, c, d, e, (i) + 3);    \
    SHA_ROUND(e, f, g, h, a, b, c, d, (i) + 4);    \
    SHA_ROUND(d, e, f, g, h, a, b, c, (i) + 5);    \
    SHA_ROUND(c, d, e, f, g, h, a, b, (i) + 6);    \
    SHA_ROUND(b, c, d, e, f, g, h, a, (i) + 7)

#define SHA_SCHEDULE_EIGHT(i) \
    SHA_SCHEDULE((i) + 0);    \
    SHA_SCHEDULE((i) + 1);    \
    SHA_SCHEDULE((i) + 2);    \
    SHA_SCHEDULE((i) + 3);    \
    SHA_SCHEDULE((i) + 4);    \
    SHA_SCHEDULE((i) + 5);    \
    SHA_SCHEDULE((i) + 6);    \
    SHA_SCHEDULE((i) + 7)

void sha256_compress_portable(uint32_t state[8], const uint8_t* blocks, std::size_t count) {
    for (; count != 0; --count, blocks += 64) {
        uint32_t w[16];
        for (int i = 0; i < 16; ++i) w[i] = big_endian(blocks + 4 * i);
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        SHA_EIGHT(0);
        SHA_EIGHT(8);
        // Rounds 16..63 first extend the schedule in place, 16 words at a time.
        SHA_SCHEDULE_EIGHT(16); SHA_SCHEDULE_EIGHT(24);  // clang-format off
        SHA_EIGHT(16); SHA_EIGHT(24);
        SHA_SCHEDULE_EIGHT(32); SHA_SCHEDULE_EIGHT(40);
        SHA_EIGHT(32); SHA_EIGHT(40);
        SHA_SCHEDULE_EIGHT(48); SHA_SCHEDULE_EIGHT(56);
        SHA_EIGHT(48); SHA_EIGHT(56);  // clang-format on
        state[0] += a, state[1] += b, state[2] += c, state[3] += d;
        state[4] += e, state[5] += f, state[6] += g, state[7] += h;
    }
}

#undef SHA_ROUND
#undef SHA_SCHEDULE
#undef SHA_EIGHT
#undef SHA_SCHEDULE_EIGHT

__attribute__((target("sha,sse4.1,ssse3"))) void sha256_compress_sha_ext(uint32_t state[8],
                                                                          const uint8_t* blocks,
                                                                          std::size_t count) {
    const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bll, 0x0405060700010203ll);
    // The instructions keep the state as ABEF and CDGH.
    __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0])), 0xB1);
    __m128i state1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4])), 0x1B);
    __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);
    state1 = _mm_blend_epi16(state1, tmp, 0xF0);

    for (; count != 0; --count, blocks += 64) {
        const __m128i abef = state0, cdgh = state1;
        // w[g & 3] holds the schedule words 4g .. 4g + 3 while group g runs.
        __m128i w[4];
#pragma GCC unroll 16
        for (int g = 0; g < 16; ++g) {
            if (g < 4) {
                w[g] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * g)),
                                        byte_swap);
            } else {
                const __m128i older = _mm_sha256msg1_epu32(w[g & 3], w[(g + 1) & 3]);
                const __m128i mid = _mm_alignr_epi8(w[(g + 3) & 3], w[(g + 2) & 3], 4);
                w[g & 3] = _mm_sha256msg2_epu32(_mm_add_epi32(older, mid), w[(g + 3) & 3]);
            }
            __m128i msg = _mm_add_epi32(w[g & 3], _mm_load_si128(reinterpret_cast<const __m128i*>(&K[4 * g])));
            state1 = _mm_sha256rnds2_epu32(state1, state0, msg);
            msg = _mm_shuffle_epi32(msg, 0x0E);
            state0 = _mm_sha256rnds2_epu32(state0, state1, msg);
        }
        state0 = _mm_add_epi32(state0, abef);
        state1 = _mm_add_epi32(state1, cdgh);
    }

    tmp = _mm_shuffle_epi32(state0, 0x1B);
    state1 = _mm_shuffle_epi32(state1, 0xB1);
    state0 = _mm_blend_epi16(tmp, state1, 0xF0);
    state1 = _mm_alignr_epi8(state1, tmp, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), state0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), state1);
}

bool cpu_has_sha_extensions() {
    unsigned a, b, c, d;
    bool yes = false;
    if (__get_cpuid(0, &a, &b, &c, &d) && a >= 7) {
        unsigned a1 = 0, b1 = 0, c1 = 0, d1 = 0;
        __get_cpuid(1, &a1, &b1, &c1, &d1);
        __cpuid_count(7, 0, a, b, c, d);
        yes = (d1 & (1u << 26)) && (c1 & (1u << 9)) && (c1 & (1u << 19)) && (b & (1u << 29));
    }
    SHA_FEATURE_CACHE.store(yes ? 1 : 0, std::memory_order_relaxed);
    return yes;
}

void sha256_compress(uint32_t state[8], const uint8_t* blocks, std::size_t count) {
    uint8_t feature = SHA_FEATURE_CACHE.load(std::memory_order_relaxed);
    if (feature == 255) feature = cpu_has_sha_extensions() ? 1 : 0;
    if (feature == 1) sha256_compress_sha_ext(state, blocks, count);
    else sha256_compress_portable(state, blocks, count);
}

Sha256Digest sha256_digest(std::span<const uint8_t> bytes) {
    uint32_t state[8];
    std::memcpy(state, SHA256_INITIAL_STATE, sizeof state);
    const std::size_t whole = bytes.size() / 64;
    if (whole) sha256_compress(state, bytes.data(), whole);
    const std::size_t r = bytes.size() % 64;
    uint8_t tail[128] = {};
    if (r) std::memcpy(tail, bytes.data() + whole * 64, r);
    tail[r] = 0x80;
    const std::size_t tail_blocks = r >= 56 ? 2 : 1;
    const uint64_t bits = uint64_t(bytes.size()) * 8;
    for (int i = 0; i < 8; ++i) tail[tail_blocks * 64 - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
    sha256_compress(state, tail, tail_blocks);
    Sha256Digest digest;
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 4; ++k) digest[4 * i + k] = static_cast<uint8_t>(state[i] >> (24 - 8 * k));
    return digest;
}

std::string digest_hex(const Sha256Digest& digest) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (uint8_t b : digest) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

std::string sha256_hex(std::span<const uint8_t> bytes) { return digest_hex(sha256_digest(bytes)); }
