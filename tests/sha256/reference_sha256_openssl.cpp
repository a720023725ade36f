#include "sha256/reference_sha256.h"

#include <openssl/evp.h>

#include <cstring>

Sha256Digest reference_sha256(std::span<const uint8_t> bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    Sha256Digest digest{};
    if (EVP_Digest(bytes.data(), bytes.size(), md, &length, EVP_sha256(), nullptr) == 1 && length == 32)
        std::memcpy(digest.data(), md, 32);
    return digest;
}
