#include "platform/byte_order.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qx {
namespace {

// The bytes a value must become, lowest first, written and read at an odd address.
TEST(ByteOrder, LittleEndianAtAnyAddress) {
  alignas(8) uint8_t buf[12] = {};
  uint8_t* at = buf + 1;

  PutLE16(at, 0xA1B2);
  EXPECT_EQ(0, std::memcmp(at, "\xB2\xA1", 2));
  EXPECT_EQ(GetLE16(at), 0xA1B2);

  PutLE32(at, 0x8899AABBu);
  EXPECT_EQ(0, std::memcmp(at, "\xBB\xAA\x99\x88", 4));
  EXPECT_EQ(GetLE32(at), 0x8899AABBu);

  PutLE64(at, 0xF1E2D3C4B5A69788ull);
  EXPECT_EQ(0, std::memcmp(at, "\x88\x97\xA6\xB5\xC4\xD3\xE2\xF1", 8));
  EXPECT_EQ(GetLE64(at), 0xF1E2D3C4B5A69788ull);
  // Nothing outside the eight bytes is touched.
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[9], 0);
}

}  // namespace
}  // namespace qx
