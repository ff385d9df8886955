/*
 * Compares GUIDs and converts them to and from hex, going through the 16-byte form in both
 * directions so that GUIDToHex and HexToGUID undo each other.
 */
#include "foundation/identifiers/guid_text.h"

#include <algorithm>
#include <cstring>

#include "platform/sysutils.h"

namespace qx {

void ClearGUID(TGUID& guid) { guid = TGUID{}; }

bool SameGUID(const TGUID& a, const TGUID& b) { return a.ToBytes() == b.ToBytes(); }

bool IsNullGUID(const TGUID& guid) {
  const auto bytes = guid.ToBytes();
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

std::string GUIDToHex(const TGUID& guid) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : guid.ToBytes()) {
    // High half first: byte 0x3F becomes "3F".
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

bool HexToGUID(std::string_view hex, TGUID& guid) {
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // Cleared before the checks, so each failing return leaves the null GUID. The digits are
  // gathered in a separate array, so a bad one halfway leaves no partly filled result.
  guid = TGUID{};
  if (hex.size() != 32) return false;
  std::array<uint8_t, 16> bytes{};
  for (size_t i = 0; i < 16; ++i) {
    const int hi = digit(hex[2 * i]), lo = digit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  guid = TGUID::FromBytes(bytes);
  return true;
}

std::string NewGUIDHex() { return GUIDToHex(NewGUID()); }

std::string NewGUIDString() { return GUIDToString(NewGUID()); }

}  // namespace qx
