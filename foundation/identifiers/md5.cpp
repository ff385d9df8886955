/*
 * Computes MD5 digests of memory blocks and converts them to and from hex text. MD5Buffer runs
 * Block over the whole 64-byte blocks, then over a padded copy of what is left, with the four
 * state words carrying the result from one block to the next. No state outlives a call.
 */
#include "foundation/identifiers/md5.h"

#include <cstring>

#include "foundation/cells/errors.h"

namespace qx {

namespace {

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// c must stay within 1..31, since a shift by 32 is undefined; the shift table holds 4 to 23.
uint32_t Rotl(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

void Block(uint32_t state[4], const uint8_t* p) {
  uint32_t m[16];
  for (int i = 0; i < 16; ++i) {
    // Builds each word from single bytes, low byte first, so neither the machine's byte order nor
    // the alignment of p matters.
    m[i] = static_cast<uint32_t>(p[4 * i]) | (static_cast<uint32_t>(p[4 * i + 1]) << 8) |
           (static_cast<uint32_t>(p[4 * i + 2]) << 16) | (static_cast<uint32_t>(p[4 * i + 3]) << 24);
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      // Each round visits all 16 words once in its own order: here i = 16, 17, 18 take words 1, 6,
      // 11.
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    // The old d has to be saved first, because the moves below overwrite it and it becomes the new
    // a.
    const uint32_t next = d;
    d = c;
    c = b;
    b = b + Rotl(a + f + kSine[i] + m[g], kShift[i]);
    a = next;
  }
  // Added to the earlier state, not stored over it, so that each block depends on those before it.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

TMD5Digest MD5Buffer(const void* data, size_t size) {
  uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t done = 0;
  for (; size - done >= 64; done += 64) Block(state, bytes + done);
  uint8_t tail[128] = {};
  const size_t rest = size - done;
  // Skipped when nothing is left, so an empty input may come with a null pointer.
  if (rest > 0) std::memcpy(tail, bytes + done, rest);
  tail[rest] = 0x80;
  // The 0x80 mark and the 8-byte length need 9 bytes: a rest of 55 still fits one block, while 56
  // needs a second.
  const size_t tail_size = rest < 56 ? 64 : 128;
  const uint64_t bits = static_cast<uint64_t>(size) * 8;
  // The length in bits fills the last 8 bytes, low byte first.
  for (int i = 0; i < 8; ++i) tail[tail_size - 8 + i] = static_cast<uint8_t>(bits >> (8 * i));
  for (size_t off = 0; off < tail_size; off += 64) Block(state, tail + off);
  TMD5Digest digest;
  // Takes the state words low byte first: digest[5] is bits 8 to 15 of state[1].
  for (int i = 0; i < 16; ++i) digest[i] = static_cast<uint8_t>(state[i / 4] >> (8 * (i % 4)));
  return digest;
}

TMD5Digest MD5String(std::string_view text) { return MD5Buffer(text.data(), text.size()); }

std::string MD5ToHex(const TMD5Digest& digest) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (uint8_t b : digest) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

TMD5Digest HexToMD5(std::string_view text) {
  // Wrong input raises here, unlike HexToGUID, which answers false. Digits of either case are
  // accepted.
  if (text.size() != 32) RaiseError("Неверная длина входной строки");
  TMD5Digest digest;
  for (size_t i = 0; i < 16; ++i) {
    const int high = HexValue(text[2 * i]);
    const int low = HexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) RaiseError("Неверные символы во входной строке");
    digest[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return digest;
}

// Tells whether all 16 bytes are zero. The digest of an empty text is a different value and does
// not count as empty.
bool MD5IsEmpty(const TMD5Digest& digest) {
  for (uint8_t b : digest) {
    if (b != 0) return false;
  }
  return true;
}

}  // namespace qx
