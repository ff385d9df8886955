/*
 * Checks how a selection page is turned into bytes and read back, and how its parts behave alone:
 * scroll map, row entries, nested objects and edit rights. Expected bytes are put together by hand
 * with a small builder, so a change of layout shows up even when writer and reader still agree
 * with each other. Pages travel through two helpers that wrap the write and read streams around a
 * plain byte vector. The last test feeds truncated and damaged bytes to the reader and demands an
 * exception for each input, in its table cases with a given text in the message.
 */
#include "runtime/datasource/ds_selection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/cells/blob.h"
#include "foundation/cells/errors.h"
#include "foundation/tests/test_support.h"
#include "runtime/datasource/ds_columns.h"
#include "runtime/tests/records_support.h"

namespace qx {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds the bytes of a page by hand, as the layout gives them.
class TPageBytes {
public:
  // Appends the low byte first, so 40 becomes 28 00 00 00 in hex. The cast to unsigned comes
  // before the shift so that negative values such as -1 give their plain bit pattern, FF FF FF FF.
  TPageBytes& Int(int32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    return *this;
  }
  TPageBytes& Byte(uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  // A cell field: its size, then the whole cell; 0 for nil.
  TPageBytes& Cell(const PCell cell) {
    if (cell == nullptr) return Int(0);
    // The size counts the whole cell with its header, and the same count of bytes follows, so a
    // reader can find the next field without knowing the cell's type.
    Int(CellSize(cell));
    const auto* p = reinterpret_cast<const uint8_t*>(cell);
    bytes.insert(bytes.end(), p, p + CellSize(cell));
    return *this;
  }
  // Writes a value as a cell field. The holder keeps the converted cell alive until its bytes are
  // copied into the vector.
  TPageBytes& Value(const TCustomValue* value) {
    TCellHolder cell(TCustomValue::ToCell(value));
    return Cell(cell.get());
  }
  Bytes bytes;
};

// Wraps raw page bytes in an untyped cell, as the read stream takes its input from a cell. The
// caller must take ownership of the result.
PCell BytesCell(const Bytes& bytes) { return CellCreate(ctNone, bytes.data(), static_cast<int32_t>(bytes.size())); }

Bytes WritePageBytes(const TDSSelection& selection) {
  TCellWriteStream writer;
  selection.WritePage(writer);
  TCellHolder cell(writer.ToCell());
  return CellBytes(cell.get());
}

// Reads the bytes into an existing selection, which may already hold an older page. Cell and
// stream are gone on return, while the tests look at the selection afterwards, so what it keeps
// must outlive them.
void ReadPageBytes(TDSSelection& selection, const Bytes& bytes) {
  TCellHolder cell(BytesCell(bytes));
  TCellReadStream reader;
  reader.SetCell(cell.get());
  selection.ReadPage(reader);
}

// Makes a column with a fixed own address and the given edit address. A null edit address gives a
// column with no edit route, for which no right can be granted.
std::unique_ptr<TAttrSelectionContext> EditColumn(std::unique_ptr<TOMAttrAddr> edit_addr, int32_t out_func) {
  auto column = std::make_unique<TAttrSelectionContext>(nullptr, TOMAttrAddr::CreateFor(40, 5, 0));
  column->SetEditRefAddr(std::move(edit_addr));
  column->SetOutFunc(out_func);
  return column;
}

class DSSelectionTest : public ::testing::Test {
protected:
  // Being a fixture member, the scope is entered before each test body and left after it.
  test::TValueClassesScope classes_;
};

TEST_F(DSSelectionTest, PageBytesFollowTheLayoutAndReadBack) {
  TDSSelection page;
  page.Seq = 7;
  page.Filtered = true;
  page.CurrentRow = 1;
  page.RowCount = 2;
  page.AbsIndex = 5;
  page.TotalCount = 40;
  page.Rights = kRightCreate | kRightModify;
  page.ModifyMode = 1;
  page.NavFlags = kNavBefore | kNavCanBack;
  page.SetListSortAttr(TOMAttrAddr::CreateFor(40, 6, 0));
  page.ActiveMasterLink = 2;
  auto map = std::make_unique<TDSScrollMap>();
  map->SetCount(3);
  // The shift sets the marks anew: with 3 rows, Pos 1 and Delta 1, only row 1 is new, which gives
  // the flag bytes 0, 1, 0 expected below.
  map->SetShift(1, 1);
  page.SetScrollMap(std::move(map));
  page.Row(0)->Main->Address = TOMDObjAddr::CreateForObject(11);
  // Only row 0 gets a value and only row 1 gets a cortege, so both the filled and the empty form
  // of each field appear in the bytes.
  page.Row(0)->SetValue(1, IntCell(3));
  TObjMaker cortege = TObjMaker::CreateNew();
  cortege.PutInt(1, 99);
  page.Row(1)->Main->SetCortege(cortege.ExtractObj(true));
  page.Row(1)->Main->Address = TOMDObjAddr::CreateForObject(12);
  auto column = EditColumn(TOMAttrAddr::CreateFor(40, 7, 0), 0);
  page.SetEditRight(*column, true);

  TPageBytes expected;
  // Fields in order: Seq, Filtered, CurrentRow, RowCount, AbsIndex, TotalCount, Rights,
  // ModifyMode, NavFlags. The two rights combine to 3 and the two navigation flags to 5, each set
  // in a single byte.
  expected.Int(7).Byte(1).Int(1).Int(2).Int(5).Int(40).Byte(3).Int(1).Byte(5);
  expected.Value(page.ListSortAttr()).Int(2);
  // The presence flag comes first, then Pos, Delta, the row count and one byte per row. Without a
  // map the flag 0 stands alone.
  expected.Byte(1).Int(1).Int(1).Int(3).Byte(0).Byte(1).Byte(0);
  expected.Int(2);
  // A row entry is its cortege, address, nested count and value count, followed by the value
  // cells. The number of entries, written just before, is a field apart from RowCount.
  expected.Cell(nullptr).Value(page.Row(0)->Main->Address.get()).Int(0).Int(1).Cell(page.Row(0)->GetValue(1));
  expected.Cell(page.Row(1)->Main->Cortege()).Value(page.Row(1)->Main->Address.get()).Int(0).Int(0);
  // The edit rights close the page as one cell. The holder owns the copy made here, so the page's
  // own object is left alone.
  TObjHolder rights(ObjCopy(page.EditRights()->Obj()));
  expected.Cell(rights.get());
  EXPECT_EQ(WritePageBytes(page), expected.bytes);

  // A reader with an older, longer page takes every field of the new one.
  TDSSelection reader;
  // Asking for row 4 makes five entries. The read must cut them back to two and leave no trace of
  // this value.
  reader.Row(4)->SetValue(2, IntCell(8));
  ReadPageBytes(reader, expected.bytes);
  EXPECT_EQ(reader.Seq, 7);
  EXPECT_TRUE(reader.Filtered);
  EXPECT_EQ(reader.CurrentRow, 1);
  EXPECT_EQ(reader.RowCount, 2);
  EXPECT_EQ(reader.AbsIndex, 5);
  EXPECT_EQ(reader.TotalCount, 40);
  EXPECT_EQ(reader.Rights, 3);
  EXPECT_EQ(reader.ModifyMode, 1);
  EXPECT_EQ(reader.NavFlags, 5);
  EXPECT_TRUE(CustomValuesEqual(reader.ListSortAttr(), page.ListSortAttr()));
  EXPECT_EQ(reader.ActiveMasterLink, 2);
  ASSERT_NE(reader.ScrollMap(), nullptr);
  EXPECT_EQ(reader.ScrollMap()->Pos, 1);
  EXPECT_EQ(reader.ScrollMap()->Delta, 1);
  EXPECT_EQ(reader.ScrollMap()->New, (std::vector<bool>{false, true, false}));
  ASSERT_EQ(reader.RowEntryCount(), 2);
  EXPECT_TRUE(CustomValuesEqual(reader.Row(0)->Main->Address.get(), page.Row(0)->Main->Address.get()));
  EXPECT_EQ(CellToInt(reader.Row(0)->GetValue(1)), 3);
  EXPECT_EQ(reader.Row(0)->Main->Cortege(), nullptr);
  ASSERT_NE(reader.Row(1)->Main->Cortege(), nullptr);
  TObjMaker read_cortege(reader.Row(1)->Main->Cortege(), false);
  EXPECT_EQ(read_cortege.GetInt(1), 99);
  // A value count of 0 leaves no values container at all, rather than an empty one.
  EXPECT_EQ(reader.Row(1)->Values, nullptr);
  EXPECT_TRUE(reader.CanEdit(*column));
  EXPECT_EQ(reader.CurrentRowObj(), reader.Row(1));
}

TEST_F(DSSelectionTest, APageDropsWhatItDoesNotCarry) {
  // A single-object page: TotalCount 1, AbsIndex 0, no scroll map and no edit rights.
  TDSSelection single;
  single.RowCount = 1;
  single.TotalCount = 1;
  single.Row(0)->Main->Address = TOMDObjAddr::CreateForObject(3);
  const Bytes bytes = WritePageBytes(single);
  ASSERT_GE(bytes.size(), 4u);
  // With no edit rights the page ends in a cell field of size 0, which is four zero bytes.
  EXPECT_EQ(Bytes(bytes.end() - 4, bytes.end()), (Bytes{0, 0, 0, 0})) << "the last field is L = 0";

  TDSSelection reader;
  // The reader starts with state that the page lacks, so each check below shows whether the read
  // cleared it or merely left it untouched.
  reader.AbsIndex = 17;
  reader.SetScrollMap(std::make_unique<TDSScrollMap>());
  auto column = EditColumn(TOMAttrAddr::CreateFor(40, 7, 0), 0);
  reader.SetEditRight(*column, true);
  ASSERT_TRUE(reader.CanEdit(*column));
  // Nested objects are the exception: a nested count of 0 in the page does not remove those the
  // reader already has, while the row's values are dropped.
  reader.Row(0)->FindOrAddNested(*TOMDObjAddr::CreateForObject(9));
  reader.Row(0)->SetValue(1, IntCell(1));

  ReadPageBytes(reader, bytes);
  EXPECT_EQ(reader.TotalCount, 1);
  EXPECT_EQ(reader.AbsIndex, 0);
  EXPECT_EQ(reader.ScrollMap(), nullptr);
  EXPECT_EQ(reader.EditRights(), nullptr);
  EXPECT_FALSE(reader.CanEdit(*column));
  EXPECT_EQ(reader.Row(0)->Values, nullptr) << "values are rebuilt from scratch";
  ASSERT_NE(reader.Row(0)->Nested, nullptr) << "the server sends no nested objects: the client's stay";
}

TEST_F(DSSelectionTest, ScrollMapRows) {
  struct Case {
    const char* what;
    int32_t count, pos, delta;
    std::vector<int32_t> new_rows;
    int32_t row, old_row;
  };
  // A positive delta inserts rows at Pos: with Pos 3 and delta 2, rows 3 and 4 are new and row 5
  // was row 3. A negative one brings in rows at the end: with delta -2, row 0 was row 2. New rows
  // map to -1. The INT32_MIN and INT32_MAX cases require that the row arithmetic not overflow.
  const Case cases[] = {
      {"moved back by 2 at 3", 10, 3, 2, {3, 4}, 5, 3},
      {"moved back: rows before Pos stay", 10, 3, 2, {3, 4}, 2, 2},
      {"moved forward by 2 from 0", 10, 0, -2, {8, 9}, 0, 2},
      {"moved forward: the last old row", 10, 0, -2, {8, 9}, 7, 9},
      {"no move", 4, 0, 0, {}, 3, 3},
      {"a shift beyond every row", 3, 0, INT32_MIN, {0, 1, 2}, 1, -1},
      {"an insert reaching past the end", 3, 1, INT32_MAX, {1, 2}, 0, 0},
  };
  for (const Case& c : cases) {
    TDSScrollMap map;
    map.SetCount(c.count);
    map.SetShift(c.pos, c.delta);
    std::vector<int32_t> new_rows;
    for (int32_t r = 0; r < map.Count(); ++r)
      if (map.IsNew(r)) new_rows.push_back(r);
    EXPECT_EQ(new_rows, c.new_rows) << c.what;
    EXPECT_EQ(map.MapRow(c.row), c.old_row) << c.what;
  }
}

TEST_F(DSSelectionTest, ScrollMapCountAndMarks) {
  TDSScrollMap map;
  map.SetCount(4);
  map.SetShift(0, 0);
  // Growing the count after a shift keeps the existing marks and marks the added rows as new:
  // going from 4 to 6 marks rows 4 and 5.
  map.SetCount(6);
  EXPECT_EQ(map.New, (std::vector<bool>{false, false, false, false, true, true}));
  map.MarkNew(1);
  EXPECT_TRUE(map.IsNew(1));
  // Asking about a row outside the map answers false, whereas marking such a row throws.
  EXPECT_FALSE(map.IsNew(6));
  EXPECT_FALSE(map.IsNew(-1));
  EXPECT_THROW(map.MarkNew(6), EListError);
}

TEST_F(DSSelectionTest, RowGrowsTheEntries) {
  TDSSelection page;
  page.Row(1);
  ASSERT_EQ(page.RowEntryCount(), 2);
  // Entries are made up to the index asked for, so row 5 gives six of them. Each new one has a
  // main object but no address, cortege or values.
  TDSSelectionRow* row = page.Row(5);
  EXPECT_EQ(page.RowEntryCount(), 6);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->Main->Address, nullptr);
  EXPECT_EQ(row->Main->Cortege(), nullptr);
  EXPECT_EQ(row->Values, nullptr);
  // Six entries end at index 5, so a current row of 6 has no object and yields null instead of
  // growing the page.
  page.CurrentRow = 6;
  EXPECT_EQ(page.CurrentRowObj(), nullptr);
  EXPECT_THROW(page.Row(-1), EListError);
}

TEST_F(DSSelectionTest, NestedObjectsAreFoundByAddress) {
  TDSSelectionRow row;
  auto a = TOMDObjAddr::CreateForObject(5);
  TDSSelectionObj* first = row.FindOrAddNested(*a);
  // The address is a separate object with equal content, so the lookup must compare values, not
  // pointers.
  EXPECT_EQ(row.FindOrAddNested(*TOMDObjAddr::CreateForObject(5)), first);
  EXPECT_NE(row.FindOrAddNested(*TOMDObjAddr::CreateForObject(6)), first);
  EXPECT_EQ(row.Nested->size(), 2u);
}

TEST_F(DSSelectionTest, EditRightsByColumnRoute) {
  auto plain = EditColumn(TOMAttrAddr::CreateFor(40, 7, 0), 0);
  auto with_path = EditColumn(TOMAttrAddr::CreateFor(40, 7, 2), 3);
  // Replaces the edit address given on creation: the route below contains the 9 from this address
  // and no 7 from the earlier one.
  with_path->SetEditRefAddr([] {
    auto addr = TOMAttrAddr::CreateFor(40, 9, 1);
    addr->AddStep(5, 0);
    return addr;
  }());
  auto no_edit = EditColumn(nullptr, 0);

  EXPECT_EQ(EditRightRoute(*with_path), (std::vector<int32_t>{5, 2, 1, 1, 9, 1, 2, 4}));
  EXPECT_TRUE(EditRightRoute(*no_edit).empty());

  TDSSelection page;
  page.SetEditRight(*plain, false);
  EXPECT_EQ(page.EditRights(), nullptr) << "a refusal makes no rights object";
  // Granting a right to a column with an empty route is ignored, so it creates no rights object
  // either.
  page.SetEditRight(*no_edit, true);
  EXPECT_EQ(page.EditRights(), nullptr);
  page.SetEditRight(*plain, true);
  page.SetEditRight(*with_path, true);
  EXPECT_TRUE(page.CanEdit(*plain));
  EXPECT_TRUE(page.CanEdit(*with_path));
  EXPECT_FALSE(page.CanEdit(*no_edit));
  // Withdrawing one column's right must leave the other's in place, although both are kept in the
  // same rights object.
  page.SetEditRight(*plain, false);
  EXPECT_FALSE(page.CanEdit(*plain));
  EXPECT_TRUE(page.CanEdit(*with_path));
  page.ClearEditRights();
  EXPECT_FALSE(page.CanEdit(*with_path));
}

// A valid page with a scroll map, rows, values and rights, to damage.
Bytes FullPage() {
  TDSSelection page;
  page.RowCount = 2;
  page.SetListSortAttr(TOMAttrAddr::CreateFor(40, 6, 0));
  auto map = std::make_unique<TDSScrollMap>();
  map->SetCount(2);
  page.SetScrollMap(std::move(map));
  for (int32_t i = 0; i < 2; ++i) {
    page.Row(i)->Main->Address = TOMDObjAddr::CreateForObject(20 + i);
    page.Row(i)->SetValue(1, IntCell(i));
    page.Row(i)->SetValue(3, StrCell("x"));
  }
  auto column = EditColumn(TOMAttrAddr::CreateFor(40, 7, 0), 0);
  page.SetEditRight(*column, true);
  return WritePageBytes(page);
}

// The header up to the scroll-map flag, with no sort attribute.
TPageBytes Header(int32_t row_count) {
  TPageBytes b;
  // The last two numbers are the nil sort attribute and ActiveMasterLink. A test case goes on from
  // here with the scroll-map flag, the row entries and the edit rights.
  b.Int(1).Byte(0).Int(0).Int(row_count).Int(0).Int(0).Byte(0).Int(0).Byte(0).Int(0).Int(0);
  return b;
}

TEST_F(DSSelectionTest, ADamagedPageFailsWithoutReadingPastItsCell) {
  const Bytes full = FullPage();
  // The undamaged page must read first, otherwise the failures below would prove nothing about the
  // cuts.
  TDSSelection check;
  ReadPageBytes(check, full);
  ASSERT_EQ(check.RowEntryCount(), 2);
  // Tries each proper prefix, from the empty page to one byte short, so a cut falls inside and
  // between all the fields.
  for (size_t cut = 0; cut < full.size(); ++cut) {
    TDSSelection page;
    const Bytes part(full.begin(), full.begin() + static_cast<ptrdiff_t>(cut));
    EXPECT_THROW(ReadPageBytes(page, part), Exception) << "cut at " << cut;
  }

  struct Case {
    const char* what;
    Bytes bytes;
    // Cases that give no text of their own expect the stream's read error, meaning that the length
    // or count was refused against the bytes left.
    const char* error = "Stream read error";
  };
  std::vector<Case> cases;
  // The map claims 1000 flags, but only the eight bytes of the two closing numbers are left.
  cases.push_back({"scroll map longer than the page", Header(0).Byte(1).Int(0).Int(0).Int(1000).Int(0).Int(0).bytes});
  cases.push_back({"negative scroll map", Header(0).Byte(1).Int(0).Int(0).Int(-1).Int(0).Int(0).bytes});
  cases.push_back({"more row entries than bytes", Header(0).Byte(0).Int(INT32_MAX).Int(0).bytes});
  cases.push_back({"negative row entries", Header(0).Byte(0).Int(-3).Int(0).bytes});
  // RowCount says 2 while one complete, empty entry follows. The bytes themselves are well formed,
  // so only a comparison of the two counts can refuse them.
  cases.push_back({"RowCount above the entries", Header(2).Byte(0).Int(1).Int(0).Int(0).Int(0).Int(0).Int(0).bytes});
  cases.push_back({"negative RowCount", Header(-1).Byte(0).Int(0).Int(0).bytes});
  cases.push_back({"values beyond the bytes", Header(1).Byte(0).Int(1).Int(0).Int(0).Int(0).Int(50000).Int(0).bytes});
  cases.push_back({"nested count beyond the bytes",
                   Header(1).Byte(0).Int(1).Int(0).Int(0).Int(1).Int(INT32_MAX).Int(0).Int(0).bytes});
  cases.push_back({"cell length beyond the page", Header(0).Byte(0).Int(0).Int(4000).Int(0).bytes});
  cases.push_back({"cell length below a header", Header(0).Byte(0).Int(0).Int(2).Int(0).bytes});
  {
    // A value that is a record: its slots would name places in another blob.
    TCellHolder node(NodeCreate(2));
    cases.push_back({"a record as a value", Header(1).Byte(0).Int(1).Int(0).Int(0).Int(0).Int(1).Cell(node.get()).Int(0).bytes});
  }
  {
    // A sort attribute that is another kind of value.
    TPageBytes b;
    // Written out by hand because Header already includes a nil sort attribute, and this case
    // needs another value in that place.
    b.Int(1).Byte(0).Int(0).Int(0).Int(0).Int(0).Byte(0).Int(0).Byte(0);
    b.Value(TOMDObjAddr::CreateForObject(1).get()).Int(0).Byte(0).Int(0).Int(0);
    cases.push_back({"sort attribute of another class", b.bytes, "Несовпадение типов"});
  }
  {
    // Edit rights whose bytes are no object blob.
    TCellHolder junk(IntCell(5));
    cases.push_back({"edit rights not a blob", Header(0).Byte(0).Int(0).Cell(junk.get()).bytes, "Объект поврежден"});
  }
  {
    // A cortege that claims to be a blob but is broken inside.
    TObjMaker m = TObjMaker::CreateNew();
    m.PutInt(1, 1);
    TObjHolder blob(m.ExtractObj(true));
    Bytes raw(reinterpret_cast<uint8_t*>(blob.get()), reinterpret_cast<uint8_t*>(blob.get()) + CellSize(blob.get()));
    raw[raw.size() - 6] = 0xFF;  // a slot or size inside the blob
    // The cell is made with room for the blob less its four header bytes, so that the copy below
    // fills it exactly. That copy also overwrites the header, giving the cell the blob's type and
    // size.
    TCellHolder broken(CellCreate(ctNone, nullptr, static_cast<int32_t>(raw.size()) - 4));
    std::memcpy(broken.get(), raw.data(), raw.size());
    cases.push_back(
        {"damaged cortege", Header(1).Byte(0).Int(1).Cell(broken.get()).Int(0).Int(0).Int(0).Int(0).bytes, "Объект"});
  }
  // Catches by hand rather than with a throw check, because the message matters too. It is
  // searched for a part of the text, so "Объект" accepts any message containing that word.
  for (const Case& c : cases) {
    TDSSelection page;
    try {
      ReadPageBytes(page, c.bytes);
      ADD_FAILURE() << c.what << ": read";
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

}  // namespace
}  // namespace qx
