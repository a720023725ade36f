#include "sha256/reference_sha256.h"

#include <windows.h>
#include <bcrypt.h>

Sha256Digest reference_sha256(std::span<const uint8_t> bytes) {
    Sha256Digest digest{};
    BCRYPT_ALG_HANDLE sha256 = nullptr;
    if (BCryptOpenAlgorithmProvider(&sha256, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return digest;
    BCryptHash(sha256, nullptr, 0, const_cast<PUCHAR>(bytes.data()), ULONG(bytes.size()), digest.data(),
               ULONG(digest.size()));
    BCryptCloseAlgorithmProvider(sha256, 0);
    return digest;
}
