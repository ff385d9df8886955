/*
 * Checks the cell streams against exact bytes as well as by reading back what was written. Tables
 * of cases drive two of the tests: a writer's content becomes a ctNone cell, which a reader then
 * takes apart in the order of writing. The last test skips the writer and builds its cells by
 * hand, so that the sizes in them can contradict each other.
 */
#include "runtime/cell_streams.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/cells/errors.h"
#include "foundation/tests/test_support.h"

namespace qx {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(CellStreams, PrimitiveBytes) {
  struct Case {
    const char* what;
    std::function<void(TCellWriteStream&)> write;
    Bytes bytes;
    // Must read everything the case wrote, since the loop expects the reader to be at its end
    // afterwards.
    std::function<void(TCellReadStream&)> check;
  };
  const Case cases[] = {
      {"byte", [](TCellWriteStream& w) { w.WriteByte(0xAB); }, {0xAB},
       [](TCellReadStream& r) { EXPECT_EQ(r.ReadByte(), 0xAB); }},
      {"Booleans", [](TCellWriteStream& w) { w.WriteBool(true); w.WriteBool(false); }, {1, 0},
       [](TCellReadStream& r) { EXPECT_TRUE(r.ReadBool()); EXPECT_FALSE(r.ReadBool()); }},
      {"integer", [](TCellWriteStream& w) { w.WriteInt(-2); }, {0xFE, 0xFF, 0xFF, 0xFF},
       [](TCellReadStream& r) { EXPECT_EQ(r.ReadInt(), -2); }},
      {"string", [](TCellWriteStream& w) { w.WriteStr("ab"); }, {2, 0, 0, 0, 'a', 'b'},
       [](TCellReadStream& r) { EXPECT_EQ(r.ReadStr(), "ab"); }},
      {"string in code page 1251", [](TCellWriteStream& w) { w.WriteStr("аЯ"); }, {2, 0, 0, 0, 0xE0, 0xDF},
       [](TCellReadStream& r) { EXPECT_EQ(r.ReadStr(), "аЯ"); }},
      {"raw buffer", [](TCellWriteStream& w) { w.WriteBuf("xyz", 3); }, {'x', 'y', 'z'},
       [](TCellReadStream& r) {
         char buf[3];
         r.ReadBuf(buf, 3);
         EXPECT_EQ(std::string(buf, 3), "xyz");
       }},
      {"an integer, a string and no cell in a row",
       [](TCellWriteStream& w) {
         w.WriteInt(9);
         w.WriteStr("abc");
         // No cell is a size of zero with nothing after it, so it reads back as null, while a size
         // of 2 raises.
         w.WriteCell(nullptr);
       },
       {9, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c', 0, 0, 0, 0},
       [](TCellReadStream& r) {
         EXPECT_EQ(r.ReadInt(), 9);
         EXPECT_EQ(r.ReadStr(), "abc");
         EXPECT_EQ(r.ReadCell().get(), nullptr);
       }},
      {"no cell", [](TCellWriteStream& w) { w.WriteCell(nullptr); }, {0, 0, 0, 0},
       [](TCellReadStream& r) { EXPECT_EQ(r.ReadCell().get(), nullptr); }},
      {"a cell", [](TCellWriteStream& w) {
         TCellHolder c(IntCell(5));
         w.WriteCell(c.get());
       },
       {8, 0, 0, 0, 8, 0, 0, ctInt, 5, 0, 0, 0},
       [](TCellReadStream& r) {
         TCellHolder c(r.ReadCell());
         EXPECT_EQ(CellType(c.get()), ctInt);
         EXPECT_EQ(CellToInt(c.get()), 5);
       }},
  };
  for (const Case& c : cases) {
    TCellWriteStream writer;
    c.write(writer);
    TCellHolder cell(writer.ToCell());
    EXPECT_EQ(CellType(cell.get()), ctNone) << c.what;
    // Comparing bytes catches a format change made alike in writer and reader, which reading back
    // alone would miss.
    EXPECT_EQ(CellBytes(cell.get()), c.bytes) << c.what;
    TCellReadStream reader;
    reader.SetCell(cell.get());
    c.check(reader);
    EXPECT_TRUE(reader.AtEnd()) << c.what;
    EXPECT_THROW(reader.ReadByte(), EReadError) << c.what;
  }
}

TEST(CellStreams, ToCellKeepsTheStreamAndWriteCellFreeTakesTheCell) {
  TCellWriteStream writer;
  PCell cell = StrCell("x");
  writer.WriteCellFree(cell);  // freed: the leak checker would tell otherwise
  EXPECT_EQ(cell, nullptr);
  TCellHolder first(writer.ToCell());
  writer.WriteByte(7);
  TCellHolder second(writer.ToCell());
  // One byte more shows that the first ToCell neither emptied the writer nor closed it to further
  // writing.
  EXPECT_EQ(CellDataSize(second.get()), CellDataSize(first.get()) + 1);
}

TEST(CellStreams, DamagedCellSizes) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  // Each case breaks one rule: 2 bytes are present but cannot hold the four-byte header; 9 are
  // announced and 8 follow; the outer size says 8 and the header 9; the last size reads as -1.
  const Case cases[] = {
      {"size below a header", {2, 0, 0, 0, 0, 0}},
      {"size beyond the data", {9, 0, 0, 0, 8, 0, 0, ctInt, 5, 0, 0, 0}},
      {"header disagrees", {8, 0, 0, 0, 9, 0, 0, ctInt, 5, 0, 0, 0}},
      {"negative size", {0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    TCellHolder cell(CellCreate(ctNone, c.bytes.data(), static_cast<int32_t>(c.bytes.size())));
    TCellReadStream reader;
    reader.SetCell(cell.get());
    EXPECT_THROW(reader.ReadCell(), EReadError) << c.what;
  }
}

}  // namespace
}  // namespace qx
