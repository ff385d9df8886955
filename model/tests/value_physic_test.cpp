/*
 * Checks the functions that pack four small fields into one byte and read them back. As the
 * literal bytes show, the flag is 0x80, multiplicity takes 0x70, method 0x08 and complexity 0x04,
 * while the low two bits are reserved. Packing clears the reserved bits, comparing and reading
 * ignore them, and the single-field writers leave them as they were. A field too large for its
 * bits is refused with an exception.
 */
#include "model/atoms/value_physic.h"

#include <gtest/gtest.h>

#include "foundation/cells/errors.h"

namespace qx {
namespace {

TEST(ValuePhysicTest, PackOfUnpackClearsOnlyTheReservedBits) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<uint8_t>(b);
    EXPECT_EQ(PackValuePhysic(UnpackValuePhysic(byte)), byte & 0xFC) << b;
    EXPECT_EQ(NormalizeValuePhysic(byte), byte & 0xFC) << b;
    EXPECT_TRUE(SameValuePhysic(byte, NormalizeValuePhysic(byte))) << b;
  }
}

TEST(ValuePhysicTest, Fields) {
  struct Row {
    uint8_t flag, multiplicity, method, complexity, byte;
  };
  const Row rows[] = {
      {0, 0, vmInside, vcSimple, PhysicSingle},      {0, 0, vmInside, vcInterval, PhysicInterval},
      {0, 0, vmOutside, vcSimple, PhysicOutside},    {0, 1, vmInside, vcSimple, PhysicMulti1},
      {0, 2, vmInside, vcSimple, PhysicMulti2},      {0, 2, vmOutside, vcSimple, PhysicMulti2Outside},
      {1, 0, vmInside, vcSimple, PhysicFlagged},     {1, 0, vmOutside, vcSimple, PhysicFlaggedOutside},
      {1, 2, vmOutside, vcSimple, PhysicFlaggedMulti2Outside}, {1, 7, vmOutside, vcInterval, 0xFC},
  };
  // Literal bytes pin the named constants, and the list needs one byte for each row, in the same
  // order. Flag 1, multiplicity 7, method 1 and complexity 1 give 0x80 + 0x70 + 0x08 + 0x04 =
  // 0xFC.
  const uint8_t predefined[] = {0x00, 0x04, 0x08, 0x10, 0x20, 0x28, 0x80, 0x88, 0xA8, 0xFC};
  int i = 0;
  for (const Row& r : rows) {
    EXPECT_EQ(r.byte, predefined[i++]);
    EXPECT_EQ(MakeValuePhysic(r.flag, r.multiplicity, r.method, r.complexity), r.byte);
    const TValuePhysicRec rec = UnpackValuePhysic(r.byte | 0x03);
    EXPECT_EQ(rec, (TValuePhysicRec{r.flag, r.multiplicity, r.method, r.complexity}));
    EXPECT_EQ(PhysicFlag(r.byte), r.flag);
    EXPECT_EQ(PhysicMultiplicity(r.byte), r.multiplicity);
    EXPECT_EQ(PhysicMethod(r.byte), r.method);
    EXPECT_EQ(PhysicComplexity(r.byte), r.complexity);
  }
  EXPECT_EQ(MakeValuePhysic(1, 2, 1, 0), 0xA8);
}

TEST(ValuePhysicTest, SameValuePhysic) {
  EXPECT_TRUE(SameValuePhysic(0x29, 0x28));
  EXPECT_TRUE(SameValuePhysic(0x2B, 0x28));
  EXPECT_FALSE(SameValuePhysic(0x28, 0x20));
  EXPECT_FALSE(SameValuePhysic(0x80, 0x00));
  EXPECT_FALSE(SameValuePhysic(0x04, 0x00));
}

TEST(ValuePhysicTest, MultiOnlyForMultiplicitiesOneAndTwo) {
  for (uint8_t m = 0; m <= 7; ++m) {
    const uint8_t byte = MakeValuePhysic(1, m, vmOutside, vcInterval);
    EXPECT_EQ(ValuePhysicIsMulti(byte), m == 1 || m == 2) << int{m};
  }
}

TEST(ValuePhysicTest, WritersReplaceOneField) {
  const uint8_t base = 0xFF;  // every field set, reserved bits too
  EXPECT_EQ(SetPhysicFlag(base, 0), 0x7F);
  // 0xFF without 0x70 is 0x8F, and 2 << 4 adds 0x20, which gives 0xAF with the reserved bits kept.
  EXPECT_EQ(SetPhysicMultiplicity(base, 2), 0xAF);
  EXPECT_EQ(SetPhysicMethod(base, vmInside), 0xF7);
  EXPECT_EQ(SetPhysicComplexity(base, vcSimple), 0xFB);
  EXPECT_EQ(SetPhysicMultiplicity(PhysicFlaggedOutside, 2), PhysicFlaggedMulti2Outside);
}

TEST(ValuePhysicTest, FieldsThatDoNotFitAreRefused) {
  struct Row {
    uint8_t flag, multiplicity, method, complexity;
    const char* error;
  };
  const Row rows[] = {
      {2, 0, 0, 0, "CASE OUT OF RANGE: Flag"},
      {0, 8, 0, 0, "CASE OUT OF RANGE: Multiplicity"},
      {0, 0, 2, 0, "CASE OUT OF RANGE: Method"},
      {0, 0, 0, 2, "CASE OUT OF RANGE: Complexity"},
  };
  for (const Row& r : rows) {
    try {
      MakeValuePhysic(r.flag, r.multiplicity, r.method, r.complexity);
      ADD_FAILURE() << r.error;
    } catch (const EQXException& e) {
      EXPECT_EQ(e.Message(), r.error);
    }
    EXPECT_THROW(PackValuePhysic({r.flag, r.multiplicity, r.method, r.complexity}), EQXException);
  }
  // 8 needs a fourth bit, which shifted into place would be 0x80 and turn on the flag, so the
  // writers check the range as packing does.
  EXPECT_THROW(SetPhysicMultiplicity(0, 8), EQXException);
  EXPECT_THROW(SetPhysicFlag(0, 2), EQXException);
}

}  // namespace
}  // namespace qx
