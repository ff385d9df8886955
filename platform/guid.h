// TGUID: the 16-byte identifier. In memory (and in every stored form) the first three groups are
// little-endian, so the byte order differs from the text order for them; convert with
// ToBytes/FromBytes, never by casting the struct.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qx {

struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  uint8_t D4[8] = {};

  // The 16 bytes in memory order: D1, D2, D3 little-endian, then D4.
  std::array<uint8_t, 16> ToBytes() const;
  // Reads 16 bytes in memory order.
  static TGUID FromBytes(const uint8_t* bytes);
  static TGUID FromBytes(const std::array<uint8_t, 16>& bytes) { return FromBytes(bytes.data()); }

  friend bool operator==(const TGUID& a, const TGUID& b);
  friend bool operator!=(const TGUID& a, const TGUID& b) { return !(a == b); }
};

inline constexpr TGUID GUID_NULL{};

bool IsEqualGUID(const TGUID& a, const TGUID& b);

// A random (version 4) GUID from the system's random source; raises EOSError when it fails.
TGUID NewGUID();

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
std::string GUIDToString(const TGUID& guid);
// The braced form only; hex digits of either case. Raises EConvertError
// "'<s>' is not a valid GUID value".
TGUID StringToGUID(std::string_view s);
bool TryStringToGUID(std::string_view s, TGUID& guid);

}  // namespace qx
