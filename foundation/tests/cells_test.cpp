/*
 * Pins down the byte layout and behaviour of cells, blocks whose 4-byte header holds a 24-bit
 * total size and a type byte. Typical tests build a cell from a value, compare its hex dump or
 * read the value back, then feed the readers null, foreign or short cells and expect a given error
 * text. Ownership mostly sits in TCellHolder; tests that resize or free a cell work on a bare
 * PCell instead. The later tests send cells through hex, streams, files and compression, where the
 * size in the header must agree with the bytes that arrive.
 */
#include "foundation/cells/cells.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/cells/errors.h"
#include "foundation/cells/zstream.h"
#include "platform/extended.h"
#include "platform/files.h"
#include "platform/guid.h"
#include "platform/streams.h"
#include "platform/sysutils.h"
#include "platform/ui_hooks.h"
#include "foundation/tests/test_support.h"

namespace qx {
namespace {

// The dump covers header and data, so an expected string fixes the layout in memory and not just
// the value.
std::string Hex(PCell c) { return CellToHex(c); }

TEST(Errors, RoutinesRaiseTheirMessages) {
  struct Case {
    std::function<void()> raise;
    std::string message;
  };
  // The second arguments 42 and 3.5 do not show up in the text: both overloads must give the same
  // message as the call without them.
  const Case cases[] = {
      {[] { RaiseError("текст"); }, "текст"},
      {[] { RaiseErrorFmt("Ошибка #%d: %s", 5, "диск"); }, "Ошибка #5: диск"},
      {[] { RaiseCaseError("Kind"); }, "CASE OUT OF RANGE: Kind"},
      {[] { RaiseCaseError("Kind", 42); }, "CASE OUT OF RANGE: Kind"},
      {[] { RaiseIfElseError("x"); }, "IF ... ELSE ...: x"},
      {[] { RaiseNotImplemented(); }, "Не реализовано"},
      {[] { RaiseAlgorithmError("цикл"); }, "Алгоритмическая ошибка ... цикл"},
      {[] { RaiseAlgorithmError("цикл", 3.5); }, "Алгоритмическая ошибка ... цикл"},
  };
  for (const auto& c : cases) ExpectQX(c.raise, c.message);
}

// The flag has to survive the throw and be readable through a reference to the std base class,
// since handlers may catch no more than that.
TEST(Errors, QuietFlagTravelsAndIsRecognised) {
  try {
    RaiseError("тихо", true);
  } catch (const std::exception& e) {
    EXPECT_TRUE(IsQuietException(e));
    EXPECT_TRUE(IsQuietException(&e));
  }
  // An EQXException built without the flag is loud, and exceptions of other classes, like a null
  // pointer, count as not quiet.
  const EQXException loud("громко");
  const Exception plain("x");
  const std::runtime_error other("y");
  EXPECT_FALSE(IsQuietException(loud));
  EXPECT_FALSE(IsQuietException(plain));
  EXPECT_FALSE(IsQuietException(other));
  EXPECT_FALSE(IsQuietException(nullptr));
}

// Four data bytes plus the header give 8, stored as 08 00 00; the fourth byte, 06, is the type.
// The value follows with its low byte first: 04 03 02 01.
TEST(Cells, HeaderHoldsSizeAndTypeLittleEndian) {
  TCellHolder c(IntCell(0x01020304));
  EXPECT_EQ(Hex(c.get()), "0800000604030201");
  EXPECT_EQ(CellType(c.get()), ctInt);
  EXPECT_EQ(CellSize(c.get()), 8);
  EXPECT_EQ(CellDataSize(c.get()), 4);
}

// The type byte 0x2A is stored as given, and the size byte 07 is 3 data bytes plus 4 of header.
TEST(Cells, CreateCopiesOrZeroFills) {
  const char src[] = {1, 2, 3};
  TCellHolder a(CellCreate(0x2A, src, 3));
  TCellHolder b(CellCreate(0x2A, nullptr, 3));
  EXPECT_EQ(Hex(a.get()), "0700002a010203");
  EXPECT_EQ(Hex(b.get()), "0700002a000000");
  // A cell without data is still a block of its own, 4 bytes of header. CellData gives null for
  // it, so callers must not take a null data pointer to mean a null cell.
  TCellHolder empty(CellCreate(ctNone, nullptr, 0));
  EXPECT_EQ(CellSize(empty.get()), 4);
  EXPECT_EQ(CellData(empty.get()), nullptr);
}

// A rewrite stays in the cell's own block: a pooled block up to its class (16-byte steps), any
// other up to the cell's present size; what does not fit leaves the cell as it was.
TEST(Cells, ARewriteStaysWithinTheCellsBlock) {
  // Sizes here exclude the header. Data of 5 makes a cell of 9 bytes in a 16-byte block: 12 more
  // bytes of data fill it exactly (12 + 4 = 16), while 13 would need 17.
  struct TCase {
    const char* Name;
    int32_t DataSize;     // of the cell rewritten
    int32_t NewSize;      // of the data written over it
    bool FitsWhenPooled;  // the block's class holds the new size
  };
  const TCase cases[] = {
      {"a shorter cell", 10, 4, true},
      {"the same size", 10, 10, true},
      {"up to the end of the block's class", 5, 12, true},
      {"past the end of the block's class", 5, 13, false},
      {"a null cell given data", 0, 4, true},
      {"a large cell shorter", 100, 40, true},
      {"a large cell longer", 100, 101, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> old_bytes(static_cast<size_t>(c.DataSize), 0x11);
    std::vector<uint8_t> new_bytes(static_cast<size_t>(c.NewSize));
    for (size_t k = 0; k < new_bytes.size(); ++k) new_bytes[k] = static_cast<uint8_t>(k + 1);
    TCellHolder cell(CellCreate(ctFlags, old_bytes.data(), c.DataSize));
    // The expectation follows the block the cell really got, so the table also holds with the pool
    // switched off. Then 5 to 12 must be refused, because only the present size counts.
    const bool fits = CellIsPooled(cell.get()) ? c.FitsWhenPooled : c.NewSize <= c.DataSize;
    // Taken before the rewrite, as this copy is what shows that a refusal changed neither header
    // nor data.
    TCellHolder before(CellClone(cell.get()));
    ASSERT_EQ(CellRewrite(cell.get(), ctStr, new_bytes.data(), c.NewSize), fits);
    if (fits) {
      // The type changes from ctFlags to ctStr along with the data, so comparing with a freshly
      // made cell checks the new size and type in the header too.
      TCellHolder expected(CellCreate(ctStr, new_bytes.data(), c.NewSize));
      EXPECT_TRUE(CellEqual(cell.get(), expected.get()));
    } else {
      EXPECT_TRUE(CellEqual(cell.get(), before.get()));
    }
  }
  // Without data the bytes become zeros, as CellCreate makes them.
  TCellHolder cell(CellCreate(ctFlags, "\x7f\x7f\x7f", 3));
  // Shrinking from 3 bytes to 2 fits in a pooled block and in a heap block alike, so the result
  // does not depend on the pool.
  ASSERT_TRUE(CellRewrite(cell.get(), ctFlags, nullptr, 2));
  EXPECT_EQ(Hex(cell.get()), "06000009" "0000");
  // A null cell has no block to write into: the answer is false, not an error, even for zero bytes
  // of data.
  EXPECT_FALSE(CellRewrite(nullptr, ctFlags, nullptr, 0));
}

// The size field has 24 bits, so a cell ends at 0xFFFFFF = 16777215 bytes, header included. That
// leaves 16777211 for data; one byte more would need a 25th bit.
TEST(Cells, SizeLimit) {
  TCellHolder biggest(CellCreate(ctNone, nullptr, 16777211));
  EXPECT_EQ(CellSize(biggest.get()), 0xFFFFFF);
  ExpectQX([] { TCellHolder c(CellCreate(ctNone, nullptr, 16777212)); }, "Размер ячейки >16Mb");
  // CellSetSize and CellInitHeader are given the total size, not the data size, so their first
  // refused value is 0x1000000.
  ExpectQX([&] { CellSetSize(biggest.get(), 0x1000000); }, "Размер ячейки >16Mb");
  uint8_t place[4];
  ExpectQX([&] { CellInitHeader(place, 0, 0x1000000); }, "Размер ячейки >16Mb");
  // release() hands the block over, because CellResize may return another address and the holder
  // would then free a stale one.
  PCell grown = CellResize(biggest.release(), 10);
  // The error comes before the assignment, so grown still points to the old cell, which must be
  // whole: 10 + 4 = 14 bytes.
  ExpectQX([&] { grown = CellResize(grown, 16777212); }, "Размер ячейки >16Mb");
  EXPECT_EQ(CellSize(grown), 14);
  CellFree(grown);
  // CellFree clears the caller's variable, so a later free of the same variable meets null.
  EXPECT_EQ(grown, nullptr);
}

// Null stands for "no value": the readers here give the caller's default, or zero, an empty text
// or a null pointer when there is none.
TEST(Cells, PrimitivesAcceptNil) {
  PCell nil = nullptr;
  EXPECT_EQ(CellType(nil), 0);
  EXPECT_EQ(CellSize(nil), 0);
  EXPECT_EQ(CellDataSize(nil), 0);
  EXPECT_EQ(CellData(nil), nullptr);
  EXPECT_EQ(CellClone(nil), nullptr);
  CellFree(nil);
  EXPECT_EQ(CellToBool(nil, true), true);
  EXPECT_EQ(CellToInt(nil), 0);
  EXPECT_EQ(CellToPtr(nil), nullptr);
  EXPECT_EQ(CellToFloat(nil, 2.5L), 2.5L);
  EXPECT_EQ(CellToStr(nil), "");
  EXPECT_EQ(CellToFlags(nil), 0u);
  EXPECT_EQ(CellToRoute(nil), nullptr);
  // Starts as a fresh GUID so that the comparison shows the reader wrote zeros instead of leaving
  // the variable alone.
  TGUID g = NewGUID();
  CellToGUID(nil, g);
  EXPECT_EQ(g, TGUID{});
}

TEST(Cells, TypedRoundTrips) {
  TCellHolder t(BoolCell(true)), f(BoolCell(false));
  // True is written as four 0xFF bytes, but the reader takes other non-zero values as well, such
  // as the 2 below.
  EXPECT_EQ(Hex(t.get()), "08000005ffffffff");
  EXPECT_TRUE(CellToBool(t.get()));
  // The default is passed as true to show that it serves null cells only: a stored false wins over
  // it.
  EXPECT_FALSE(CellToBool(f.get(), true));
  const uint8_t two[4] = {2, 0, 0, 0};
  TCellHolder other_true(CellCreate(ctBool, two, 4));
  EXPECT_TRUE(CellToBool(other_true.get()));

  TCellHolder i(IntCell(-5));
  EXPECT_EQ(CellToInt(i.get()), -5);

  // The first argument becomes data byte 0, and the 10-byte extended value follows. For 1.0 that
  // is the mantissa 0x8000000000000000 and the exponent word 0x3FFF, both low byte first.
  TCellHolder fl(FloatCell(0xFF, 1.0L));
  EXPECT_EQ(Hex(fl.get()), "0f000007ff0000000000000080ff3f");
  EXPECT_EQ(CellToFloat(fl.get()), 1.0L);
  // The float reader takes data bytes 1-10 of any cell.
  std::vector<uint8_t> data(11);
  data[0] = 0xFF;
  ExtendedToBytes(-0.1L, data.data() + 1);
  TCellHolder raw(CellCreate(ctNone, data.data(), 11));
  EXPECT_EQ(CellToFloat(raw.get()), -0.1L);

  uint32_t flags = 0x12345678;
  TCellHolder fs(FlagsCell(&flags, 4));
  EXPECT_EQ(CellToFlags(fs.get()), 0x12345678u);

  TGUID g = NewGUID();
  TCellHolder gc(GUIDCell(g));
  EXPECT_EQ(CellDataSize(gc.get()), 16);
  TGUID back;
  CellToGUID(gc.get(), back);
  EXPECT_EQ(back, g);
  EXPECT_EQ(0, std::memcmp(CellData(gc.get()), g.ToBytes().data(), 16));

  // Four 32-bit fields follow the header, 20 = 0x14 bytes in total. The negative -2 shows as
  // feffffff, and 40000 = 0x9C40 as 409c0000.
  TRect r{1, -2, 3, 40000};
  TCellHolder rc(RectCell(r));
  EXPECT_EQ(Hex(rc.get()), "14000000" "01000000" "feffffff" "03000000" "409c0000");
  TRect rb;
  CellToRect(rc.get(), rb);
  EXPECT_EQ(rb, r);
  TCellHolder pc(PointCell(TPoint{7, 8}));
  TPoint pb;
  CellToPoint(pc.get(), pb);
  EXPECT_EQ(pb, (TPoint{7, 8}));
  TCellHolder sc(SizeCell(640, 480));
  int32_t cx = 0, cy = 0;
  CellToSize(sc.get(), cx, cy);
  EXPECT_EQ(cx, 640);
  EXPECT_EQ(cy, 480);
  // Unlike the scalar readers, CellToPoint has no fallback for null and raises.
  ExpectQX([] { TPoint p; CellToPoint(nullptr, p); }, "Передан пустой указатель");
}

TEST(Cells, PointerCellsHoldAllSixtyFourBits) {
  int local = 0;
  // The second address needs more than 32 bits; a cell that kept only the low half would return
  // 0x12345678.
  const void* pointers[] = {&local, reinterpret_cast<void*>(uintptr_t{0x7FFF12345678}), nullptr};
  for (const void* p : pointers) {
    TCellHolder c(PtrCell(p));
    EXPECT_EQ(CellType(c.get()), ctInt);
    EXPECT_EQ(CellToPtr(c.get()), p);
  }
  // Pointer cells share ctInt with 4-byte integers. A 4-byte zero is accepted as a null pointer,
  // while 5 is refused since it cannot be a whole address.
  TCellHolder zero(IntCell(0));
  EXPECT_EQ(CellToPtr(zero.get()), nullptr);
  TCellHolder small(IntCell(5));
  ExpectQX([&] { CellToPtr(small.get()); }, "Несовпадение размера данных");
}

TEST(Cells, StrCellsHoldCodePage1251) {
  TCellHolder empty(StrCell(""));
  EXPECT_EQ(Hex(empty.get()), "0500000800");
  EXPECT_EQ(CellToStr(empty.get()), "");
  // Six letters take one byte apiece in the code page, and a terminating zero follows: 6 + 1 + 4 =
  // 11 = 0x0b. In UTF-8 the same letters would take twelve.
  TCellHolder ru(StrCell("Привет"));
  EXPECT_EQ(Hex(ru.get()), "0b000008cff0e8e2e5f200");
  std::string text;
  CellToStr(ru.get(), text);
  EXPECT_EQ(text, "Привет");
  EXPECT_EQ(CellToStrRaw(ru.get()), "\xCF\xF0\xE8\xE2\xE5\xF2");
  // Byte 0x98 has no character in code page 1251; it is read as U+0098, which is C2 98 in UTF-8,
  // so the byte is not lost.
  TCellHolder raw(StrCellRaw("\x98"));
  EXPECT_EQ(CellToStr(raw.get()), "\xC2\x98");
  // A text without its terminating zero ends with the data, never past it.
  TCellHolder unterminated(CellCreate(ctStr, "abc", 3));
  EXPECT_EQ(CellToStr(unterminated.get()), "abc");
}

// The type is checked before the size, and the message tells which failed. Flags are the
// exception: a 2-byte flags cell is reported as not being flags at all.
TEST(Cells, ReadersRefuseOtherTypesAndShortData) {
  TCellHolder i(IntCell(1)), s(StrCell("a")), b(BoolCell(true));
  const uint8_t two[2] = {1, 2};
  TCellHolder short_flags(FlagsCell(two, 2));
  const uint8_t fifteen[15] = {};
  TCellHolder short_guid(CellCreate(ctGUID, fifteen, 15));
  TCellHolder short_int(CellCreate(ctInt, nullptr, 2));
  // Ten bytes are one too few for a float, which needs data bytes 0 to 10, and too few for a
  // rectangle's 16. The type is no obstacle to either reader.
  TCellHolder short_any(CellCreate(ctNone, nullptr, 10));
  struct Case {
    std::function<void()> read;
    const char* message;
  };
  const Case cases[] = {
      {[&] { CellToBool(i.get()); }, "Ячейка не является булевым значением"},
      {[&] { CellToInt(s.get()); }, "Ячейка не является целым числом"},
      {[&] { CellToPtr(b.get()); }, "Ячейка не является целым числом"},
      {[&] { CellToStr(i.get()); }, "Ячейка не является строкой"},
      {[&] { CellToFlags(short_flags.get()); }, "Ячейка не является набором флагов"},
      {[&] { CellToFlags(i.get()); }, "Ячейка не является набором флагов"},
      {[&] { CellToRoute(i.get()); }, "Ячейка не является путем"},
      {[&] { TGUID g; CellToGUID(i.get(), g); }, "Не GUID"},
      {[&] { TGUID g; CellToGUID(short_guid.get(), g); }, "Несовпадение размера данных"},
      {[&] { CellToInt(short_int.get()); }, "Несовпадение размера данных"},
      {[&] { CellToFloat(short_any.get()); }, "Несовпадение размера данных"},
      {[&] { TRect r; CellToRect(short_any.get(), r); }, "Несовпадение размера данных"},
      {[&] { char buf[3]; CellReadData(i.get(), buf, 3); }, "Несовпадение размера данных"},
  };
  for (const auto& c : cases) ExpectQX(c.read, c.message);
  // The same cell gives its data when asked for exactly 4 bytes; the request for 3 above was
  // refused although the cell holds enough.
  char buf[4];
  CellReadData(i.get(), buf, 4);
  EXPECT_EQ(buf[0], 1);
}

TEST(Cells, RouteCellsReadInPlace) {
  PRoute r = MakeRoute({3, 1, 12});
  TCellHolder c(RouteCell(r));
  // The data starts with the length 3 held twice as 16-bit words, then come three 32-bit indexes
  // and a zero terminator: 4 + 4 + 12 + 4 = 24 = 0x18.
  EXPECT_EQ(Hex(c.get()), "1800000a" "03000300" "03000000" "01000000" "0c000000" "00000000");
  // The route returned lies inside the cell, just past the length words. It lives as long as the
  // cell does and must not go to RouteFree.
  PRoute in = CellToRoute(c.get());
  EXPECT_EQ(reinterpret_cast<uint8_t*>(in), CellData(c.get()) + 4);
  EXPECT_TRUE(RouteEqual(in, r));
  EXPECT_EQ(RouteCell(nullptr), nullptr);
  RouteFree(r);
  // A length word that runs past the cell, or a missing terminator, is no route.
  uint8_t bad_len[12] = {9, 0, 9, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  TCellHolder b1(CellCreate(ctRoute, bad_len, 12));
  ExpectQX([&] { CellToRoute(b1.get()); }, "Ячейка не является путем");
  // Length 1 fits the 12 bytes, but the value after the single index is 5 where the zero
  // terminator belongs.
  uint8_t no_term[12] = {1, 0, 1, 0, 1, 0, 0, 0, 5, 0, 0, 0};
  TCellHolder b2(CellCreate(ctRoute, no_term, 12));
  ExpectQX([&] { CellToRoute(b2.get()); }, "Ячейка не является путем");
}

TEST(Cells, EqualComparesWholeBlocks) {
  TCellHolder a(IntCell(5)), b(IntCell(5)), c(IntCell(6));
  // The same four data bytes as IntCell(5) under another type: the header takes part in the
  // comparison, so the cells differ.
  uint32_t five = 5;
  TCellHolder f(FlagsCell(&five, 4));
  EXPECT_TRUE(CellEqual(a.get(), b.get()));
  EXPECT_FALSE(CellEqual(a.get(), c.get()));
  EXPECT_FALSE(CellEqual(a.get(), f.get()));
  EXPECT_TRUE(CellEqual(nullptr, nullptr));
  EXPECT_FALSE(CellEqual(a.get(), nullptr));
  TCellHolder clone(CellClone(a.get()));
  EXPECT_NE(clone.get(), a.get());
  EXPECT_TRUE(CellEqual(clone.get(), a.get()));
}

// Null ranks as the zero value of the other cell's type: equal to 0 and false, below 5 and "a",
// above -2.0. The pair of two billion and minus two billion guards against comparing by
// subtraction, as 4000000000 overflows 32 bits and would turn the sign.
TEST(Cells, Compare) {
  TCellHolder i0(IntCell(0)), i5(IntCell(5)), big(IntCell(2000000000)), neg(IntCell(-2000000000));
  TCellHolder sa(StrCell("a")), sab(StrCell("ab")), sabc(StrCell("abc")), sb(StrCell("b"));
  TCellHolder yo(StrCell("ё")), a_ru(StrCell("А"));
  TCellHolder bf(BoolCell(false)), bt(BoolCell(true));
  TCellHolder f1(FloatCell(0xFF, 1.5L)), f2(FloatCell(0xFF, -2.0L));
  struct Case {
    PCell l, r;
    int sign;
  };
  const Case cases[] = {
      {nullptr, i0.get(), 0},    {nullptr, i5.get(), -1},  {i5.get(), nullptr, 1},
      {nullptr, sa.get(), -1},   {sa.get(), nullptr, 1},   {nullptr, nullptr, 0},
      {nullptr, bf.get(), 0},    {nullptr, bt.get(), -1},  {nullptr, f2.get(), 1},
      {big.get(), neg.get(), 1}, {neg.get(), big.get(), -1}, {i5.get(), i5.get(), 0},
      {sab.get(), sabc.get(), -1}, {sabc.get(), sab.get(), 1}, {sa.get(), sb.get(), -1},
      {bf.get(), bt.get(), -1},  {f1.get(), f2.get(), 1},   {f2.get(), f2.get(), 0},
      // Byte order of code page 1251: "ё" (0xB8) sorts before "А" (0xC0).
      {yo.get(), a_ru.get(), -1},
  };
  for (const auto& c : cases) {
    int got = CellCompare(c.l, c.r);
    // Only the sign is compared here, because the size of the result varies with the type.
    EXPECT_EQ((got > 0) - (got < 0), c.sign) << CellDescribe(c.l) << " vs " << CellDescribe(c.r);
  }
  // For texts the result is the difference of the first unequal bytes, here -1.
  EXPECT_EQ(CellCompare(sa.get(), sb.get()), 'a' - 'b');
  ExpectQX([&] { CellCompare(bt.get(), i5.get()); }, "Типы ячеек не совпадают");
}

TEST(Cells, Describe) {
  // The expected "1,5" depends on the global format settings, which other code in the same process
  // may have changed.
  ResetFormatSettings();
  uint32_t ff = 255;
  PRoute r = MakeRoute({3, 1, 12});
  TCellHolder i(IntCell(7)), f(FlagsCell(&ff, 4)), n(CellCreate(ctNone, nullptr, 2)), b(BoolCell(true)),
      fl(FloatCell(0xFF, 1.5L)), s(StrCell("Да")), rc(RouteCell(r)), node(CellCreate(ctNode, nullptr, 4)),
      other(CellCreate(ctGUID, nullptr, 16));
  // The cell has its own copy of the route, so the source can go before the cell is described.
  RouteFree(r);
  struct Case {
    PCell cell;
    const char* text;
  };
  const Case cases[] = {
      {i.get(), "INT = 7"},
      {f.get(), "FLAGS = 000000FF"},
      {n.get(), "none = [описание ячейки не получено]"},
      {b.get(), "BOOL = True"},
      {fl.get(), "FLOAT = 1,5"},
      {s.get(), "STR = Да"},
      {rc.get(), "ROUTE = 3.1.12"},
      {node.get(), "NODE = [описание ячейки не получено]"},
      {other.get(), "Неизвестный тип = [описание ячейки не получено]"},
      {nullptr, "nil"},
  };
  for (const auto& c : cases) EXPECT_EQ(CellDescribe(c.cell), c.text);
}

TEST(Cells, HexRoundTripAndValidation) {
  TCellHolder s(StrCell("Qx"));
  std::string hex = CellToHex(s.get());
  EXPECT_EQ(hex, "0700000851780" "0");
  TCellHolder back(HexToCell(hex));
  EXPECT_TRUE(CellEqual(back.get(), s.get()));
  EXPECT_EQ(HexToCell(""), nullptr);
  // Anything but "0"-"9" and "a"-"f" counts as 0.
  TCellHolder odd(HexToCell("050000zz41"));
  EXPECT_EQ(CellToHex(odd.get()), "0500000041");
  // The header announces 9 bytes and only 5 follow in the text; the next case has 3 bytes, less
  // than a header.
  ExpectQX([] { TCellHolder c(HexToCell("09000000aa")); }, "Ячейка повреждена: неверный размер");
  ExpectQX([] { TCellHolder c(HexToCell("020000")); }, "Ячейка повреждена: неверный размер");
}

// Gives each test a directory of its own and removes it with its contents. File names are appended
// to dir_ directly, so the path must end in a separator.
class CellFiles : public ::testing::Test {
protected:
  void SetUp() override { dir_ = MakePrivateTempDir("qxcells"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

TEST_F(CellFiles, StreamAndFileRoundTrip) {
  TCellHolder a(StrCell("первая")), b(IntCell(9));
  TMemoryStream ms;
  // Two cells are written back to back with nothing between them. The second loads only if the
  // first read stops exactly at the size its header announces.
  CellSaveToStream(a.get(), ms);
  CellSaveToStream(b.get(), ms);
  ms.SetPosition(0);
  TCellHolder a2(CellLoadFromStream(ms)), b2(CellLoadFromStream(ms));
  EXPECT_TRUE(CellEqual(a.get(), a2.get()));
  EXPECT_TRUE(CellEqual(b.get(), b2.get()));

  std::string name = dir_ + "cell.bin";
  CellSaveToFile(a.get(), name);
  // The file is the bare block, with no prefix or trailer of its own.
  EXPECT_EQ(FileSize(name), CellSize(a.get()));
  TCellHolder a3(CellLoadFromFile(name));
  EXPECT_TRUE(CellEqual(a.get(), a3.get()));
}

// A pipe has no size or position to ask for, so loading must work from the header and plain reads
// alone.
TEST_F(CellFiles, LoadFromAStreamThatCannotSeek) {
  TCellHolder a(StrCell("по трубе"));
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], a.get(), CellSize(a.get())), CellSize(a.get()));
  // Closed before the read, so that a loader asking for too many bytes meets the end of the data
  // instead of waiting forever.
  close(fds[1]);
  THandleStream in(fds[0]);
  TCellHolder b(CellLoadFromStream(in));
  close(fds[0]);
  EXPECT_TRUE(CellEqual(a.get(), b.get()));
}

TEST_F(CellFiles, LoadRefusesDamagedHeaders) {
  // The byte strings are built with explicit lengths, since they contain zeros that would
  // otherwise cut them short.
  struct Case {
    std::string bytes;
  };
  const Case cases[] = {
      {std::string("\x02\x00\x00\x06", 4)},                  // total below 4
      {std::string("\x00\x00\x00\x06", 4)},                  // total 0
      {std::string("\x10\x00\x00\x06\x01\x02", 6)},          // announces more than present
      {std::string("\xff\xff\xff\x06\x01", 5)},              // 16 MB announced, one byte present
  };
  for (const auto& c : cases) {
    TMemoryStream ms;
    ms.WriteBuffer(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
    ms.SetPosition(0);
    ExpectQX([&] { TCellHolder x(CellLoadFromStream(ms)); }, "Ячейка повреждена: неверный размер");
  }
  // A stream shorter than the header passes the stream's own error on.
  TMemoryStream tiny;
  // Two bytes cannot hold the 4-byte header, so there is no size to judge yet.
  tiny.WriteBuffer("\x08\x00", 2);
  tiny.SetPosition(0);
  EXPECT_THROW({ TCellHolder x(CellLoadFromStream(tiny)); }, EReadError);
  std::string name = dir_ + "short.bin";
  {
    // The inner block closes the file before it is loaded. Its header announces 0x20 = 32 bytes,
    // but 6 are present.
    TFileStream f(name, fmCreate);
    f.WriteBuffer("\x20\x00\x00\x08zz", 6);
  }
  // Loading from a file adds the file's name to the stream loader's message.
  ExpectQX([&] { TCellHolder x(CellLoadFromFile(name)); }, "Ячейка повреждена: неверный размер (файл " + name + ")");
  EXPECT_THROW({ TCellHolder x(CellLoadFromFile(dir_ + "missing.bin")); }, EFOpenError);
}

TEST(CellPacking, PackUnpackRoundTrip) {
  std::string text(5000, 'x');
  TCellHolder s(StrCell(text));
  // The packed data is the compressed image of the whole source cell, header included; that is how
  // unpacking restores the ctStr type although the outer cell says ctPacked.
  TCellHolder packed(CellPack(s.get(), ctPacked));
  EXPECT_EQ(CellType(packed.get()), ctPacked);
  EXPECT_LT(CellSize(packed.get()), CellSize(s.get()));
  TCellHolder back(CellUnpack(packed.get()));
  EXPECT_TRUE(CellEqual(back.get(), s.get()));
  TCellHolder empty(CellCreate(ctNone, nullptr, 0));
  // Even a cell without data has a 4-byte header to compress, so it survives the round trip.
  TCellHolder ep(CellPack(empty.get(), ctPacked));
  TCellHolder eb(CellUnpack(ep.get()));
  EXPECT_TRUE(CellEqual(eb.get(), empty.get()));
}

TEST(CellPacking, UnpackRefusesDamageAndBombs) {
  // Compressed bytes that are no zlib stream.
  TCellHolder junk(CellCreate(ctPacked, "not zlib", 8));
  EXPECT_THROW({ TCellHolder c(CellUnpack(junk.get())); }, EZDecompressionError);
  // A whole zlib stream that holds no cell (its header disagrees with its length).
  const char not_a_cell[] = "\x40\x00\x00\x06" "abc";
  // Length 7 leaves out the literal's closing zero. The stream inflates without error, but the
  // header inside announces 0x40 = 64 bytes, so the cell check has to refuse it.
  TZBuffer buf = ZCompressBuf(not_a_cell, 7, zcDefault);
  TCellHolder wrong(CellCreate(ctPacked, buf.data(), buf.size()));
  ExpectQX([&] { TCellHolder c(CellUnpack(wrong.get())); }, "Ячейка повреждена: неверный размер");
  // 16 MB of zeros compress to a few KB; unpacking must stop at the cell limit.
  std::vector<uint8_t> zeros(0x1000000);
  // The buffer is 0x1000000 bytes, one more than the largest cell. The exception type matters: a
  // header of zeros would fail the cell check too, so EZDecompressionError shows that inflating
  // itself was stopped.
  buf = ZCompressBuf(zeros.data(), static_cast<int32_t>(zeros.size()), zcFastest);
  TCellHolder bomb(CellCreate(ctPacked, buf.data(), buf.size()));
  EXPECT_THROW({ TCellHolder c(CellUnpack(bomb.get())); }, EZDecompressionError);
}

}  // namespace
}  // namespace qx
