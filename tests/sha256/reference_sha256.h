// The reference digest the tests compare with: another implementation than
// ours, the system's own (OpenSSL on Linux, CNG's BCrypt on Windows).
#pragma once

#include <span>

#include "sha256/sha256.h"

Sha256Digest reference_sha256(std::span<const uint8_t> bytes);
