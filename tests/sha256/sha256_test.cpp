// SHA-256 against the FIPS 180-4 examples and the system's own SHA-256
// (OpenSSL on Linux, Windows' CNG), on the portable path
// and on the SHA-instruction path.  This body of the SHA-instruction path
// also runs with software models of its three instructions, so that it is
// proven on processors without them.
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sha256/sha256.h"
#include "sha256/reference_sha256.h"
#include "sha256/sha_ext_rounds.h"

namespace {

// SHA256RNDS2, SHA256MSG1 and SHA256MSG2 as Intel's manual defines them,
// lane 0 being bits 31:0.
struct ShaModel {
    static uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
    static uint32_t sigma0(uint32_t x) { return rotr(x, 7) ^ rotr(x, 18) ^ (x >> 3); }
    static uint32_t sigma1(uint32_t x) { return rotr(x, 17) ^ rotr(x, 19) ^ (x >> 10); }
    static uint32_t big_sigma0(uint32_t x) { return rotr(x, 2) ^ rotr(x, 13) ^ rotr(x, 22); }
    static uint32_t big_sigma1(uint32_t x) { return rotr(x, 6) ^ rotr(x, 11) ^ rotr(x, 25); }
    static uint32_t ch(uint32_t e, uint32_t f, uint32_t g) { return (e & f) ^ (~e & g); }
    static uint32_t maj(uint32_t a, uint32_t b, uint32_t c) { return (a & b) ^ (a & c) ^ (b & c); }

    struct Lanes {
        uint32_t w[4];
    };
    static Lanes lanes(__m128i v) {
        Lanes l;
        std::memcpy(l.w, &v, 16);
        return l;
    }
    static __m128i vector(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
        const uint32_t w[4] = {w0, w1, w2, w3};
        __m128i v;
        std::memcpy(&v, w, 16);
        return v;
    }

    // src1 holds C, D, G, H; src2 holds A, B, E, F (from the top lane down);
    // wk holds the two round inputs in lanes 0 and 1.
    static __m128i rnds2(__m128i src1, __m128i src2, __m128i wk) {
        const Lanes s1 = lanes(src1), s2 = lanes(src2), k = lanes(wk);
        uint32_t a = s2.w[3], b = s2.w[2], c = s1.w[3], d = s1.w[2];
        uint32_t e = s2.w[1], f = s2.w[0], g = s1.w[1], h = s1.w[0];
        for (int i = 0; i < 2; ++i) {
            const uint32_t t = ch(e, f, g) + big_sigma1(e) + k.w[i] + h;
            const uint32_t a1 = t + maj(a, b, c) + big_sigma0(a);
            const uint32_t e1 = t + d;
            h = g, g = f, f = e, e = e1;
            d = c, c = b, b = a, a = a1;
        }
        return vector(f, e, b, a);
    }
    static __m128i msg1(__m128i src1, __m128i src2) {
        const Lanes s1 = lanes(src1), s2 = lanes(src2);
        return vector(s1.w[0] + sigma0(s1.w[1]), s1.w[1] + sigma0(s1.w[2]), s1.w[2] + sigma0(s1.w[3]),
                      s1.w[3] + sigma0(s2.w[0]));
    }
    static __m128i msg2(__m128i src1, __m128i src2) {
        const Lanes s1 = lanes(src1), s2 = lanes(src2);
        const uint32_t w16 = s1.w[0] + sigma1(s2.w[2]);
        const uint32_t w17 = s1.w[1] + sigma1(s2.w[3]);
        const uint32_t w18 = s1.w[2] + sigma1(w16);
        const uint32_t w19 = s1.w[3] + sigma1(w17);
        return vector(w16, w17, w18, w19);
    }
};

void compress_with_models(uint32_t state[8], const uint8_t* blocks, std::size_t count) {
    sha256_compress_with<ShaModel>(state, blocks, count);
}

std::string reference_hex(const std::vector<uint8_t>& bytes) { return digest_hex(reference_sha256(bytes)); }

std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

std::vector<uint8_t> random_bytes(std::mt19937& rng, std::size_t n) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// Runs the body once per block path this processor offers, with the feature
// cache forcing the choice, and restores the cache afterwards.
template <typename Body>
void on_each_path(Body body) {
    const uint8_t saved = SHA_FEATURE_CACHE.load();
    const bool has_sha = cpu_has_sha_extensions();
    for (uint8_t path : {uint8_t(0), uint8_t(1)}) {
        if (path == 1 && !has_sha) continue;
        SCOPED_TRACE(path ? "SHA-instruction path" : "portable path");
        SHA_FEATURE_CACHE.store(path);
        body();
    }
    SHA_FEATURE_CACHE.store(saved);
}

TEST(Sha256Digest, GivesTheFipsExampleDigests) {
    struct Case {
        std::string message;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
         "nopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    on_each_path([&] {
        for (const Case& k : cases) EXPECT_EQ(sha256_hex(bytes_of(k.message)), k.digest) << k.message.size();
    });
}

TEST(Sha256Digest, MatchesOpenSslAtBlockEdgesAndRandomLengths) {
    std::mt19937 rng(1);
    std::vector<std::size_t> lengths = {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000};
    for (int i = 0; i < 200; ++i) lengths.push_back(rng() % 5000);
    on_each_path([&] {
        std::mt19937 data(2);
        for (std::size_t n : lengths) {
            const std::vector<uint8_t> bytes = random_bytes(data, n);
            EXPECT_EQ(sha256_hex(bytes), reference_hex(bytes)) << "length " << n;
        }
    });
}

TEST(Sha256Stream, PiecesOfEverySizeGiveTheWholeDigest) {
    std::mt19937 rng(3);
    const std::vector<uint8_t> bytes = random_bytes(rng, 3000);
    const std::string whole = sha256_hex(bytes);
    for (std::size_t piece : {1, 7, 55, 63, 64, 65, 200, 4096}) {
        Sha256Stream stream;
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            stream.update(std::span(bytes).subspan(at, std::min(piece, bytes.size() - at)));
        EXPECT_EQ(digest_hex(stream.finish()), whole) << "pieces of " << piece;
    }
}

TEST(Sha256Digest, IsBigEndianStateWords) {
    const Sha256Digest d = sha256_digest(bytes_of("abc"));
    EXPECT_EQ(d[0], 0xba);
    EXPECT_EQ(d[31], 0xad);
    EXPECT_EQ(digest_hex(d).size(), 64u);
}

// Random states and runs of blocks through two block functions.
void expect_same_compression(void (*tested)(uint32_t*, const uint8_t*, std::size_t), int cases) {
    std::mt19937 rng(3);
    for (int i = 0; i < cases; ++i) {
        uint32_t expected[8], actual[8];
        for (auto& w : expected) w = rng();
        std::memcpy(actual, expected, sizeof actual);
        const std::size_t blocks = 1 + rng() % 4;
        const std::vector<uint8_t> data = random_bytes(rng, 64 * blocks);
        sha256_compress_portable(expected, data.data(), blocks);
        tested(actual, data.data(), blocks);
        ASSERT_EQ(0, std::memcmp(expected, actual, sizeof actual)) << "case " << i;
    }
}

TEST(Sha256Compress, ShaInstructionBodyWithSoftwareInstructionsMatchesPortable) {
    expect_same_compression(compress_with_models, 3000);
}

TEST(Sha256Compress, ShaInstructionPathMatchesPortable) {
    if (!cpu_has_sha_extensions())
        GTEST_SKIP() << "this processor has no SHA instructions; the same body is proven with software "
                        "models of them";
    expect_same_compression(sha256_compress_sha_ext, 3000);
}

TEST(Sha256Compress, ZeroBlocksLeaveTheState) {
    uint32_t state[8];
    std::memcpy(state, SHA256_INITIAL_STATE, sizeof state);
    sha256_compress_portable(state, nullptr, 0);
    compress_with_models(state, nullptr, 0);
    EXPECT_EQ(0, std::memcmp(state, SHA256_INITIAL_STATE, sizeof state));
}

// In a fresh process: nothing has probed the processor before the first
// compression, and the probe's answer is kept after it.
TEST(Sha256FeatureCacheDeathTest, IsProbedOnFirstCompression) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const uint8_t before = SHA_FEATURE_CACHE.load();
            sha256_digest(bytes_of("abc"));
            const uint8_t after = SHA_FEATURE_CACHE.load();
            const bool expected = after == (cpu_has_sha_extensions() ? 1 : 0);
            std::exit(before == 255 && expected ? 0 : 10 + after);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
