/*
 * Converts 16-byte identifiers between numeric fields, a little-endian byte layout and
 * 38-character braced text, and makes random ones. Text shows the first three fields as numbers,
 * so their bytes look reversed against the stored form: D1 = 0x00112233 is stored as 33 22 11 00
 * but printed as 00112233. Random bytes pass through FromBytes before the version and variant bits
 * are set on the fields.
 */
#include "platform/guid.h"

#include <cerrno>

#include <sys/random.h>

#include "platform/byte_order.h"
#include "platform/exceptions.h"

namespace qx {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads `digits` hex digits at pos; false on any other character.
bool ReadHex(std::string_view s, size_t pos, int digits, uint32_t& value) {
  // The caller must make sure that pos + digits lies within s, since nothing is checked here.
  // Eight digits fill the 32 bits.
  value = 0;
  for (int i = 0; i < digits; ++i) {
    const int v = HexValue(s[pos + i]);
    if (v < 0) return false;
    value = (value << 4) | static_cast<uint32_t>(v);
  }
  return true;
}

void AppendHex(std::string& out, uint32_t value, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  // Starts at the highest digit and keeps leading zeros: 0xAB with 4 digits gives "00AB".
  for (int i = digits - 1; i >= 0; --i) out += kDigits[(value >> (i * 4)) & 0xF];
}

}  // namespace

std::array<uint8_t, 16> TGUID::ToBytes() const {
  std::array<uint8_t, 16> b{};
  PutLE32(b.data(), D1);
  PutLE16(b.data() + 4, D2);
  PutLE16(b.data() + 6, D3);
  for (int i = 0; i < 8; ++i) b[8 + i] = D4[i];
  return b;
}

// Needs 16 readable bytes at b.
TGUID TGUID::FromBytes(const uint8_t* b) {
  TGUID g;
  g.D1 = GetLE32(b);
  g.D2 = GetLE16(b + 4);
  g.D3 = GetLE16(b + 6);
  for (int i = 0; i < 8; ++i) g.D4[i] = b[8 + i];
  return g;
}

bool operator==(const TGUID& a, const TGUID& b) {
  if (a.D1 != b.D1 || a.D2 != b.D2 || a.D3 != b.D3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.D4[i] != b.D4[i]) return false;
  }
  return true;
}

bool IsEqualGUID(const TGUID& a, const TGUID& b) { return a == b; }

TGUID NewGUID() {
  uint8_t bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    // getrandom may be interrupted or deliver fewer bytes than asked, so the loop goes on until
    // all 16 are there.
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // This must throw: falling through would add the negative n to got.
      RaiseLastOSError();
    }
    got += static_cast<size_t>(n);
  }
  TGUID g = TGUID::FromBytes(bytes);
  // Replaces the top four bits only: 0xABCD becomes 0x4BCD.
  g.D3 = static_cast<uint16_t>((g.D3 & 0x0FFF) | 0x4000);  // version 4: random
  // Sets the top two bits to 10, so 0xFF becomes 0xBF; 122 random bits remain.
  g.D4[0] = static_cast<uint8_t>((g.D4[0] & 0x3F) | 0x80);  // the standard variant
  return g;
}

std::string GUIDToString(const TGUID& g) {
  std::string s;
  s.reserve(38);
  s += '{';
  AppendHex(s, g.D1, 8);
  s += '-';
  AppendHex(s, g.D2, 4);
  s += '-';
  AppendHex(s, g.D3, 4);
  s += '-';
  AppendHex(s, g.D4[0], 2);
  AppendHex(s, g.D4[1], 2);
  s += '-';
  for (int i = 2; i < 8; ++i) AppendHex(s, g.D4[i], 2);
  s += '}';
  return s;
}

bool TryStringToGUID(std::string_view s, TGUID& guid) {
  // Two braces, four hyphens and 32 digits make 38. The size is tested first so that the fixed
  // positions below exist.
  if (s.size() != 38 || s[0] != '{' || s[9] != '-' || s[14] != '-' || s[19] != '-' || s[24] != '-' ||
      s[37] != '}') {
    return false;
  }
  // Parsed into a local, so the caller's guid stays untouched on failure.
  TGUID g;
  uint32_t v;
  if (!ReadHex(s, 1, 8, v)) return false;
  g.D1 = v;
  if (!ReadHex(s, 10, 4, v)) return false;
  g.D2 = static_cast<uint16_t>(v);
  if (!ReadHex(s, 15, 4, v)) return false;
  g.D3 = static_cast<uint16_t>(v);
  // The step from 22 to 25 skips the hyphen at 24.
  static const size_t kD4Pos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(s, kD4Pos[i], 2, v)) return false;
    g.D4[i] = static_cast<uint8_t>(v);
  }
  guid = g;
  return true;
}

TGUID StringToGUID(std::string_view s) {
  TGUID g;
  if (!TryStringToGUID(s, g)) throw EConvertError("'" + std::string(s) + "' is not a valid GUID value");
  return g;
}

}  // namespace qx
