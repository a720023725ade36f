#include "sha256/sha256.h"
#include "sha256/sha_ext_rounds.h"

#include <cpuid.h>
#include <immintrin.h>

#include <algorithm>
#include <cstring>

std::atomic<uint8_t> SHA_FEATURE_CACHE{255};

namespace {

constexpr const uint32_t* K = SHA256_ROUND_CONSTANTS;

inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
inline uint32_t big_endian(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

}  // namespace

// The rounds written out one by one; the working variables rotate by name
// instead of by moves.  Ch and Maj are written in their shorter equivalent
// forms.
#define SHA_ROUND(a, b, c, d, e, f, g, h, i)                                              \
    do {                                                                                  \
        uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + (g ^ (e & (f ^ g))) + \
                      K[i] + w[(i) & 15];                                                 \
        uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) | (c & (a | b))); \
        d += t1;                                                                          \
        h = t1 + t2;                                                                      \
    } while (0)

#define SHA_SCHEDULE(i)                                                                            \
    do {                                                                                           \
        uint32_t s0 = rotr(w[((i) + 1) & 15], 7) ^ rotr(w[((i) + 1) & 15], 18) ^ (w[((i) + 1) & 15] >> 3); \
        uint32_t s1 = rotr(w[((i) + 14) & 15], 17) ^ rotr(w[((i) + 14) & 15], 19) ^ (w[((i) + 14) & 15] >> 10); \
        w[(i) & 15] += s0 + w[((i) + 9) & 15] + s1;                                                \
    } while (0)

// Rounds 16..63 extend the schedule in place as they go.
#define SHA_ROUND_EXTENDING(a, b, c, d, e, f, g, h, i) \
    do {                                               \
        SHA_SCHEDULE(i);                               \
        SHA_ROUND(a, b, c, d, e, f, g, h, i);          \
    } while (0)

#define SHA_EIGHT_WITH(round, i)             \
    round(a, b, c, d, e, f, g, h, (i) + 0);  \
    round(h, a, b, c, d, e, f, g, (i) + 1);  \
    round(g, h, a, b, c, d, e, f, (i) + 2);  \
    round(f, g, h, a, b, c, d, e, (i) + 3);  \
    round(e, f, g, h, a, b, c, d, (i) + 4);  \
    round(d, e, f, g, h, a, b, c, (i) + 5);  \
    round(c, d, e, f, g, h, a, b, (i) + 6);  \
    round(b, c, d, e, f, g, h, a, (i) + 7)

void sha256_compress_portable(uint32_t state[8], const uint8_t* blocks, std::size_t count) {
    for (; count != 0; --count, blocks += 64) {
        uint32_t w[16];
        for (int i = 0; i < 16; ++i) w[i] = big_endian(blocks + 4 * i);
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        SHA_EIGHT_WITH(SHA_ROUND, 0);
        SHA_EIGHT_WITH(SHA_ROUND, 8);
        SHA_EIGHT_WITH(SHA_ROUND_EXTENDING, 16);
        SHA_EIGHT_WITH(SHA_ROUND_EXTENDING, 24);
        SHA_EIGHT_WITH(SHA_ROUND_EXTENDING, 32);
        SHA_EIGHT_WITH(SHA_ROUND_EXTENDING, 40);
        SHA_EIGHT_WITH(SHA_ROUND_EXTENDING, 48);
        SHA_EIGHT_WITH(SHA_ROUND_EXTENDING, 56);
        state[0] += a, state[1] += b, state[2] += c, state[3] += d;
        state[4] += e, state[5] += f, state[6] += g, state[7] += h;
    }
}

#undef SHA_ROUND
#undef SHA_SCHEDULE
#undef SHA_ROUND_EXTENDING
#undef SHA_EIGHT_WITH

namespace {
// The processor's own SHA instructions.
struct ShaInstructions {
    __attribute__((target("sha"))) static __m128i rnds2(__m128i cdgh, __m128i abef, __m128i wk) {
        return _mm_sha256rnds2_epu32(cdgh, abef, wk);
    }
    __attribute__((target("sha"))) static __m128i msg1(__m128i a, __m128i b) { return _mm_sha256msg1_epu32(a, b); }
    __attribute__((target("sha"))) static __m128i msg2(__m128i a, __m128i b) { return _mm_sha256msg2_epu32(a, b); }
};
}  // namespace

__attribute__((target("sha,sse4.1,ssse3"))) void sha256_compress_sha_ext(uint32_t state[8], const uint8_t* blocks,
                                                                          std::size_t count) {
    sha256_compress_with<ShaInstructions>(state, blocks, count);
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

Sha256Stream::Sha256Stream() { std::memcpy(state_, SHA256_INITIAL_STATE, sizeof state_); }

void Sha256Stream::update(std::span<const uint8_t> bytes) {
    total_ += bytes.size();
    if (pending_size_ > 0) {
        const std::size_t n = std::min(bytes.size(), sizeof pending_ - pending_size_);
        std::memcpy(pending_ + pending_size_, bytes.data(), n);
        pending_size_ += n;
        bytes = bytes.subspan(n);
        if (pending_size_ < sizeof pending_) return;
        sha256_compress(state_, pending_, 1);
        pending_size_ = 0;
    }
    const std::size_t whole = bytes.size() / 64;
    if (whole) sha256_compress(state_, bytes.data(), whole);
    pending_size_ = bytes.size() % 64;
    if (pending_size_) std::memcpy(pending_, bytes.data() + whole * 64, pending_size_);
}

Sha256Digest Sha256Stream::finish() {
    const std::size_t r = pending_size_;
    uint8_t tail[128] = {};
    if (r) std::memcpy(tail, pending_, r);
    tail[r] = 0x80;
    const std::size_t tail_blocks = r >= 56 ? 2 : 1;
    const uint64_t bits = total_ * 8;
    for (int i = 0; i < 8; ++i) tail[tail_blocks * 64 - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
    sha256_compress(state_, tail, tail_blocks);
    Sha256Digest digest;
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 4; ++k) digest[4 * i + k] = static_cast<uint8_t>(state_[i] >> (24 - 8 * k));
    return digest;
}

Sha256Digest sha256_digest(std::span<const uint8_t> bytes) {
    Sha256Stream stream;
    stream.update(bytes);
    return stream.finish();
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
