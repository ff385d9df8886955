/*
 * Checks how GUIDs are converted between text, fields and sixteen bytes, and how they are made and
 * compared. One known value goes through these forms in both directions and is held against
 * literal fields and bytes, so two conversions that are wrong in the same way cannot hide each
 * other. Bad text is tried through both parsers: one answers false, the other raises an error that
 * quotes the text.
 */
#include "platform/guid.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/exceptions.h"

namespace qx {
namespace {

TEST(Guid, TextAndMemoryOrder) {
  const TGUID g = StringToGUID("{6B29FC40-CA47-1067-B31D-00DD010662DA}");
  EXPECT_EQ(g.D1, 0x6B29FC40u);
  EXPECT_EQ(g.D2, 0xCA47u);
  EXPECT_EQ(g.D3, 0x1067u);
  // D1, D2 and D3 are stored low byte first, so 0x6B29FC40 becomes 40 FC 29 6B, while the eight
  // bytes of D4 keep the order of the text.
  const std::array<uint8_t, 16> expected = {0x40, 0xFC, 0x29, 0x6B, 0x47, 0xCA, 0x67, 0x10,
                                            0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA};
  EXPECT_EQ(g.ToBytes(), expected);
  EXPECT_EQ(TGUID::FromBytes(expected), g);
  EXPECT_EQ(GUIDToString(g), "{6B29FC40-CA47-1067-B31D-00DD010662DA}");
}

TEST(Guid, LowerCaseIsAcceptedAndWrittenUpper) {
  const TGUID g = StringToGUID("{6b29fc40-ca47-1067-b31d-00dd010662da}");
  EXPECT_EQ(GUIDToString(g), "{6B29FC40-CA47-1067-B31D-00DD010662DA}");
}

TEST(Guid, BadTextIsRefused) {
  const char* cases[] = {
      "",
      "6B29FC40-CA47-1067-B31D-00DD010662DA",      // no braces
      "{6B29FC40-CA47-1067-B31D-00DD010662DA",     // no closing brace
      "{6B29FC40-CA47-1067-B31D-00DD010662DA}x",   // trailing text
      "{6B29FC40CA47-1067-B31D-00DD010662DA0}",    // hyphen misplaced
      "{6B29FC40-CA47-1067-B31D-00DD010662DG}",    // not a hex digit
      "{6B29FC40-CA47-1067-B31D-00DD0106 2DA}",
      "{+B29FC40-CA47-1067-B31D-00DD010662DA}",
      "(6B29FC40-CA47-1067-B31D-00DD010662DA)",
  };
  for (const char* text : cases) {
    TGUID g;
    EXPECT_FALSE(TryStringToGUID(text, g)) << text;
  }
  try {
    StringToGUID("{nope}");
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'{nope}' is not a valid GUID value");
  }
}

TEST(Guid, NewGuidsAreRandomVersion4) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const TGUID g = NewGUID();
    const std::string text = GUIDToString(g);
    // The brace is at index 0, so index 15 is the first digit of D3, the version, and index 20 the
    // first of D4, where the variant bits 10xx give 8, 9, A or B.
    EXPECT_EQ(text[15], '4') << text;
    EXPECT_NE(std::string("89AB").find(text[20]), std::string::npos) << text;
    EXPECT_EQ(StringToGUID(text), g);
    EXPECT_EQ(g.ToBytes()[7] >> 4, 4);  // the version sits in D3's high byte, stored last
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 64u);
}

TEST(Guid, NullAndEquality) {
  EXPECT_EQ(GUIDToString(GUID_NULL), "{00000000-0000-0000-0000-000000000000}");
  TGUID a = StringToGUID("{6B29FC40-CA47-1067-B31D-00DD010662DA}");
  TGUID b = a;
  EXPECT_TRUE(IsEqualGUID(a, b));
  // Turns the last byte from DA to DB, so a comparison that stopped before the end of D4 would
  // fail here.
  b.D4[7] ^= 1;
  EXPECT_FALSE(IsEqualGUID(a, b));
  EXPECT_FALSE(IsEqualGUID(a, GUID_NULL));
}

}  // namespace
}  // namespace qx
