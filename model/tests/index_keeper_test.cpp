/*
 * Checks a keeper that stores numbered values and numbered groups of child items as a tree inside
 * one blob. Tests move through the tree with TKeeperChild, which enters an item and leaves it at
 * the end of its scope; reads and writes go to the current node. In plain mode children are nested
 * directly in the blob, while after SetMode(1) each child is a separate compressed cell written
 * back on leaving. Several tests look past the keeper at the raw cells, because that layout is
 * what saved files contain.
 */
#include "model/meta/index_keeper.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/cells/blob.h"
#include "foundation/cells/cells.h"
#include "foundation/cells/zstream.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "model/tests/test_support.h"

namespace qx {
namespace {

// The cell at a route of the keeper's blob (owned by the blob).
PCell CellAtRoute(TContainerIndexKeeper& k, std::initializer_list<int32_t> route) {
  // The route is allocated here and must be freed, but the returned cell belongs to the blob and
  // may dangle once the keeper changes. A null result means that nothing is stored at the route.
  PRoute r = MakeRoute(route);
  PCell c = ObjGet(k.Maker().Obj(), r);
  RouteFree(r);
  return c;
}

class IndexKeeperTest : public ::testing::Test {
protected:
  // Each test gets its own directory, removed with all its content afterwards.
  void SetUp() override { dir_ = MakePrivateTempDir("qxkeeper") + "/"; }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string dir_;
};

TEST_F(IndexKeeperTest, GroupCountTellsAnEmptyNode) {
  auto k = NewContainerKeeper();
  EXPECT_EQ(k->GroupCount(), 0);
  k->SetValue(1, TKeeperVariant(7));
  // The count is not simply the fields less one: an empty node gives 0, a lone value record gives
  // 1, and the three fields below give 2.
  EXPECT_EQ(k->GroupCount(), 1);  // the value record only
  {
    // Entering group 2 creates the empty group 1 before it, since groups are found by position.
    TKeeperChild c(*k, 2, 1);
    k->SetValue(1, TKeeperVariant("x"));
  }
  // Value record, group 1 (empty) and group 2: three fields.
  EXPECT_EQ(k->GroupCount(), 2);
  EXPECT_EQ(k->ChildCount(1), 0);
  EXPECT_EQ(k->ChildCount(2), 1);
}

struct TValueCase {
  const char* name;
  TKeeperVariant in;
  uint8_t cell_type;
  uint16_t read_type;
  std::string read_text;
};

TEST_F(IndexKeeperTest, ValuesAreStoredByTheirVariantType) {
  // Integers end up in 32 bits: 0x100000002 keeps its low half, 2, and 0xFFFFFFFF reads as -1. A
  // smallint is the exception and is stored as text. Dates lose their type and come back as plain
  // doubles.
  const std::vector<TValueCase> cases = {
      {"smallint", TKeeperVariant::Smallint(-1), ctStr, varOleStr, "-1"},
      {"integer", TKeeperVariant(123456), ctInt, varInteger, "123456"},
      {"shortint", TKeeperVariant::ShortInt(-5), ctInt, varInteger, "-5"},
      {"int64 is cut to 32 bits", TKeeperVariant(int64_t{0x100000002}), ctInt, varInteger, "2"},
      {"byte", TKeeperVariant::Byte(200), ctInt, varInteger, "200"},
      {"word", TKeeperVariant::Word(65535), ctInt, varInteger, "65535"},
      {"longword wraps", TKeeperVariant(uint32_t{0xFFFFFFFF}), ctInt, varInteger, "-1"},
      {"double", TKeeperVariant(2.5), ctFloat, varDouble, "2,5"},
      {"single", TKeeperVariant::Single(0.5f), ctFloat, varDouble, "0,5"},
      {"date", TKeeperVariant::Date(45000.25), ctFloat, varDouble, "45000,25"},
      {"string", TKeeperVariant("Тип"), ctStr, varOleStr, "Тип"},
      {"true", TKeeperVariant(true), ctBool, varBoolean, "True"},
      {"false", TKeeperVariant(false), ctBool, varBoolean, "False"},
  };
  for (const TValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new keeper for each row makes sure that Modified was set by this one write.
    auto k = NewContainerKeeper();
    k->SetValue(3, c.in);
    EXPECT_EQ(CellType(CellAtRoute(*k, {1, 3})), c.cell_type);
    const TKeeperVariant out = k->GetValue(3);
    EXPECT_EQ(out.VarType(), c.read_type);
    EXPECT_EQ(out.AsString(), c.read_text);
    EXPECT_TRUE(k->Modified());
  }
}

TEST_F(IndexKeeperTest, ASmallintReadsBackAsItsNumber) {
  auto k = NewContainerKeeper();
  k->SetValue(7, TKeeperVariant::Smallint(-300));
  // The cell holds the text "-300", which AsInteger turns back into a number.
  EXPECT_EQ(k->GetValue(7).AsInteger(), -300);
}

TEST_F(IndexKeeperTest, ReadingAndWritingFailures) {
  auto k = NewContainerKeeper();
  EXPECT_EQ(ErrorText([&] { k->SetValue(1, TKeeperVariant::OfInt(varEmpty, 0)); }),
            "CASE OUT OF RANGE: VarType(Value)");
  EXPECT_EQ(ErrorText([&] { k->SetValue(1, TKeeperVariant::OfInt(256, 0)); }), "CASE OUT OF RANGE: VarType(Value)");
  // A refused write must leave the keeper unmodified.
  EXPECT_FALSE(k->Modified());
  // Reading a value that was never set raises an error instead of giving an empty variant, so
  // callers need HasValue first.
  EXPECT_EQ(ErrorText([&] { k->GetValue(1); }), "CASE OUT OF RANGE: CellGetType(ACell)");
  const uint8_t raw[2] = {1, 2};
  k->WriteBytes(2, raw, 2);
  // Raw bytes have no variant form; GetValue refuses them, and ReadBytes is the way to get them.
  EXPECT_EQ(ErrorText([&] { k->GetValue(2); }), "CASE OUT OF RANGE: CellGetType(ACell)");
}

TEST_F(IndexKeeperTest, PresenceAndSizes) {
  auto k = NewContainerKeeper();
  EXPECT_EQ(k->ValueCount(), 0);
  EXPECT_FALSE(k->HasValue(1));
  k->SetValue(3, TKeeperVariant("abc"));
  const uint8_t raw[5] = {1, 2, 3, 4, 5};
  k->WriteBytes(5, raw, 5);
  // The count is the highest number in use, not how many values are set: only 3 and 5 exist here.
  EXPECT_EQ(k->ValueCount(), 5);
  EXPECT_FALSE(k->HasValue(0));
  EXPECT_FALSE(k->HasValue(1));  // in range, never set
  EXPECT_TRUE(k->HasValue(3));
  EXPECT_TRUE(k->HasValue(5));
  EXPECT_FALSE(k->HasValue(6));
  EXPECT_EQ(k->ValueSize(5), 5);
  EXPECT_EQ(k->ValueSize(1), 0);
  EXPECT_EQ(CellType(CellAtRoute(*k, {1, 5})), ctNone);
}

TEST_F(IndexKeeperTest, ReadBytesCopiesAtMostTheStoredBytes) {
  auto k = NewContainerKeeper();
  const uint8_t raw[5] = {1, 2, 3, 4, 5};
  k->WriteBytes(1, raw, 5);

  uint8_t buf[8];
  // The filler shows exactly which bytes a read touched.
  std::memset(buf, 0xEE, sizeof buf);
  k->ReadBytes(1, buf, 8);
  const uint8_t want[8] = {1, 2, 3, 4, 5, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(0, std::memcmp(buf, want, 8));

  std::memset(buf, 0xEE, sizeof buf);
  k->ReadBytes(1, buf, 2);
  // The length limits the copy as well: two of the five stored bytes arrive and the third place
  // keeps its filler.
  EXPECT_EQ(buf[1], 2);
  EXPECT_EQ(buf[2], 0xEE);

  std::memset(buf, 0xEE, sizeof buf);
  k->ReadBytes(2, buf, 8);  // missing value
  k->ReadBytes(1, buf, 0);  // zero length
  k->ReadBytes(1, nullptr, 8);
  EXPECT_EQ(buf[0], 0xEE);
}

// Leaving an inner node must bring back its parent's values, which is checked at both levels.
TEST_F(IndexKeeperTest, PlainModeNestsNodesInTheOneBlob) {
  auto k = NewContainerKeeper();
  k->SetValue(1, TKeeperVariant("root"));
  {
    TKeeperChild a(*k, 1, 2);
    k->SetValue(4, TKeeperVariant(42));
    {
      TKeeperChild b(*k, 3, 1);
      k->SetValue(1, TKeeperVariant(true));
    }
    EXPECT_EQ(k->GetValue(4).AsInteger(), 42);
    EXPECT_EQ(k->ChildCount(3), 1);
  }
  EXPECT_EQ(k->GetValue(1).AsString(), "root");
  // Group g is field g + 1, item j its field j, values in field 1 of the node.
  EXPECT_EQ(CellToInt(CellAtRoute(*k, {2, 2, 1, 4})), 42);
  // From the same item, field 4 is group 3, then come item 1, the value record and value 1.
  EXPECT_TRUE(CellToBool(CellAtRoute(*k, {2, 2, 4, 1, 1, 1})));
  // Only item 2 was entered, but the count is the highest item number.
  EXPECT_EQ(k->ChildCount(1), 2);
}

TEST_F(IndexKeeperTest, PackedItemsAreStoredOnlyWhenWritten) {
  auto k = NewContainerKeeper();
  k->SetMode(1);
  {
    TKeeperChild c(*k, 1, 2);
    EXPECT_EQ(k->GroupCount(), 0);  // an item never stored is an empty node
    EXPECT_EQ(k->ValueCount(), 0);
  }
  // Entering and leaving without a write must not create a cell.
  EXPECT_EQ(CellAtRoute(*k, {2, 2}), nullptr);
  k->SetValue(2, TKeeperVariant("root value"));

  {
    TKeeperChild c(*k, 1, 2);
    k->SetValue(1, TKeeperVariant(17));
    // Declared after c, so it is destroyed first. The inner item is therefore packed into its
    // parent before the parent is packed into the root.
    TKeeperChild inner(*k, 1, 1);
    k->SetValue(1, TKeeperVariant("deep"));
  }
  const PCell stored = CellAtRoute(*k, {2, 2});
  ASSERT_NE(stored, nullptr);
  // In the blob a packed item is an untyped cell of raw bytes, not an object.
  EXPECT_EQ(CellType(stored), ctNone);
  // After leaving, the values are the root's again.
  EXPECT_EQ(k->GetValue(2).AsString(), "root value");

  // The raw cell holds the zlib stream of the item's packed blob.
  TCellHolder bytes(CellUnpack(stored));
  // Unpacked bytes are checked before they are used as an object. The release then passes
  // ownership to the object holder, so they are freed once.
  ObjValidate(bytes.get());
  TObjHolder item(bytes.release());
  PRoute r = MakeRoute({1, 1});
  // The route starts at the item's own root: value record, then value 1.
  EXPECT_EQ(CellToInt(ObjGet(item.get(), r)), 17);
  RouteFree(r);
}

TEST_F(IndexKeeperTest, ASecondEntrySeesTheFirstOnesChanges) {
  auto k = NewContainerKeeper();
  k->SetMode(1);
  {
    TKeeperChild c(*k, 1, 1);
    k->SetValue(1, TKeeperVariant(1));
  }
  {
    TKeeperChild c(*k, 1, 1);
    EXPECT_EQ(k->GetValue(1).AsInteger(), 1);
    // The second entry must add to the stored item; starting from an empty one would lose value 1.
    k->SetValue(2, TKeeperVariant(2));
  }
  // A keeper over a copy of the blob reads both values from the packed cell.
  auto copy = ContainerKeeperOn(std::make_unique<TObjMaker>(ObjCopy(k->Maker().Obj()), true));
  copy->SetMode(1);
  TKeeperChild c(*copy, 1, 1);
  EXPECT_EQ(copy->GetValue(1).AsInteger(), 1);
  EXPECT_EQ(copy->GetValue(2).AsInteger(), 2);
}

TEST_F(IndexKeeperTest, AnUnmodifiedKeeperDoesNotRepackWhatItReads) {
  auto writer = NewContainerKeeper();
  writer->SetMode(1);
  {
    TKeeperChild c(*writer, 1, 1);
    writer->SetValue(1, TKeeperVariant("x"));
  }
  writer->SaveToFile(dir_ + "image.xml");

  auto reader = NewContainerKeeper();
  reader->LoadFromFile(dir_ + "image.xml");
  reader->SetMode(1);
  const PCell before = CellAtRoute(*reader, {2, 1});
  {
    TKeeperChild c(*reader, 1, 1);
    EXPECT_EQ(reader->GetValue(1).AsString(), "x");
  }
  EXPECT_FALSE(reader->Modified());
  // The same address shows that the cell was not replaced. Packing again on leaving would have put
  // a new one there.
  EXPECT_EQ(CellAtRoute(*reader, {2, 1}), before);
}

TEST_F(IndexKeeperTest, SetModeDropsAnItemNotYetLeft) {
  auto k = NewContainerKeeper();
  k->SetMode(1);
  // Entered without TKeeperChild, because the scope's automatic leave would store the item.
  k->EnterChild(1, 1);
  k->SetValue(1, TKeeperVariant(5));
  k->SetMode(1);  // a new controller: the unpacked item is gone
  EXPECT_EQ(CellAtRoute(*k, {2, 1}), nullptr);
  EXPECT_FALSE(k->HasValue(1));  // values reach the root again
}

TEST_F(IndexKeeperTest, AnUnknownModeFailsAtTheNextAccess) {
  auto k = NewContainerKeeper();
  // Setting the mode does not check it; the error comes from the first call that needs the node.
  k->SetMode(2);
  EXPECT_EQ(ErrorText([&] { k->ValueCount(); }), "CASE OUT OF RANGE: AMode");
}

TEST_F(IndexKeeperTest, FilesRoundTripAndAMissingFileLoadsEmpty) {
  auto k = NewContainerKeeper();
  k->SetValue(1, TKeeperVariant("a"));
  {
    TKeeperChild c(*k, 1, 1);
    k->SetValue(1, TKeeperVariant(9));
  }
  // The "sub" directory does not exist yet, so saving has to create it.
  k->SaveToFile(dir_ + "sub/plain.xml");

  auto back = NewContainerKeeper();
  back->LoadFromFile(dir_ + "sub/plain.xml");
  EXPECT_EQ(back->GetValue(1).AsString(), "a");
  {
    TKeeperChild c(*back, 1, 1);
    EXPECT_EQ(back->GetValue(1).AsInteger(), 9);
  }
  // The keeper still holds the loaded values, so loading a missing file must also clear them.
  back->LoadFromFile(dir_ + "missing.xml");
  EXPECT_EQ(back->GroupCount(), 0);
  EXPECT_FALSE(back->HasValue(1));
}

TEST_F(IndexKeeperTest, ADamagedPackedItemFailsCleanly) {
  auto k = NewContainerKeeper();
  const uint8_t junk[6] = {0x78, 0x9C, 1, 2, 3, 4};
  {
    TKeeperChild c(*k, 1, 1);  // plain mode: write the raw cell where a packed item belongs
  }
  // Field 2 of the root is group 1, and the cell goes in as its item 1. The level must be left
  // again, because the keeper expects the maker at the root.
  k->Maker().Enter(2);
  k->Maker().PutCell(1, CellCreate(ctNone, junk, 6));
  k->Maker().LeaveLevel();
  k->SetMode(1);
  EXPECT_THROW(k->EnterChild(1, 1), Exception);
  // The failure left nothing entered: the root is still the current node.
  EXPECT_EQ(k->ChildCount(1), 1);

  // A stream that inflates to bytes that are no blob is refused as well.
  auto k2 = NewContainerKeeper();
  const char text[] = "not a blob at all";
  // This stream is valid, so inflating succeeds and only the check of the blob itself can refuse
  // it.
  TZBuffer z = ZCompressBuf(text, sizeof text, zcMax);
  k2->Maker().Enter(2);
  k2->Maker().PutCell(1, CellCreate(ctNone, z.data(), z.size()));
  k2->Maker().LeaveLevel();
  k2->SetMode(1);
  EXPECT_THROW(k2->EnterChild(1, 1), Exception);
}

TEST_F(IndexKeeperTest, ExtractObjectHandsTheBlobOver) {
  auto k = NewContainerKeeper();
  k->SetValue(1, TKeeperVariant(3));
  PObj obj = k->ExtractObject();
  ASSERT_NE(obj, nullptr);
  // The keeper's maker holds nothing afterwards, so the caller must free the blob. Here the new
  // maker takes it over through true.
  EXPECT_EQ(k->Maker().Obj(), nullptr);
  auto again = ContainerKeeperOn(std::make_unique<TObjMaker>(obj, true));
  EXPECT_EQ(again->GetValue(1).AsInteger(), 3);
}

}  // namespace
}  // namespace qx
