// The MD5 digest of RFC 1321 and its text forms. Image bodies are guarded by it and cached under it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qx {

using TMD5Digest = std::array<uint8_t, 16>;

TMD5Digest MD5Buffer(const void* data, size_t size);
TMD5Digest MD5String(std::string_view text);
// 32 upper-case hexadecimal digits.
std::string MD5ToHex(const TMD5Digest& digest);
// Either case; "Неверная длина входной строки" for a length other than 32, "Неверные символы во входной
// строке" for a character that is no hexadecimal digit.
TMD5Digest HexToMD5(std::string_view text);
inline bool MD5Equal(const TMD5Digest& a, const TMD5Digest& b) { return a == b; }
bool MD5IsEmpty(const TMD5Digest& digest);

}  // namespace qx
