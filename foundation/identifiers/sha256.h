// SHA-256 (through libsodium) of a byte block: the fingerprint logged for files the system applies from
// outside, so that an administrator can tell which file was taken. Plain functions, any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qx {

using TSHA256Digest = std::array<uint8_t, 32>;

TSHA256Digest SHA256Buffer(const void* data, size_t size);
// 64 lower-case hexadecimal digits.
std::string SHA256Hex(const void* data, size_t size);

}  // namespace qx
