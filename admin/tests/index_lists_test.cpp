// The shared index lists: the order a build gives (equal keys in row order, the first kept when
// unique), the binary search's modes, the registry's sharing and holder counts, a failed build that
// leaves nothing registered, and an index that outlives the driver that asked for it.
#include <gtest/gtest.h>

#include "admin/tests/exchange_support.h"
#include "foundation/cells/errors.h"

namespace qx::test {
namespace {

class IndexListsTest : public ExchangeFixture {};

// A key source over cells held in memory.
class TTestKeys : public TCustomIndexList {
public:
  explicit TTestKeys(const std::vector<std::string>& keys) {
    for (const std::string& k : keys) keys_.emplace_back(StrCell(k));
  }
  int KeyCount() override { return static_cast<int>(keys_.size()); }
  PCell KeyAt(int row) override { return keys_[static_cast<size_t>(row)].get(); }

private:
  std::vector<TCellHolder> keys_;
};

std::vector<int64_t> Items(const TCustomIndexList& list) {
  std::vector<int64_t> items;
  for (int i = 0; i < list.Count(); ++i) items.push_back(list.Item(i));
  return items;
}

TEST_F(IndexListsTest, BuildOrder) {
  struct Case {
    std::vector<std::string> keys;
    bool unique;
    std::vector<int64_t> rows;
  };
  const Case cases[] = {
      {{"b", "a", "b", "c"}, true, {1, 0, 3}},
      {{"b", "a", "b", "c"}, false, {1, 0, 2, 3}},
      {{"x", "x", "x"}, false, {0, 1, 2}},
      {{"x", "x", "x"}, true, {0}},
      {{"c", "b", "a", "b", "c"}, true, {2, 1, 0}},
      {{"", "я", "а", ""}, false, {0, 3, 2, 1}},
      {{}, true, {}},
  };
  for (const Case& c : cases) {
    TTestKeys list(c.keys);
    list.Unique = c.unique;
    int told = 0;
    list.OnProgress = [&told](TCustomIndexList&, int row, int count) { EXPECT_EQ(row, told++) << count; };
    list.Build();
    EXPECT_EQ(Items(list), c.rows) << ::testing::PrintToString(c.keys) << c.unique;
    EXPECT_EQ(told, static_cast<int>(c.keys.size()));
  }
}

TEST_F(IndexListsTest, FindModes) {
  TTestKeys list({"b", "a", "b", "c"});
  list.Build();  // rows 1 0 2 3: keys a b b c
  struct Case {
    std::string key;
    uint8_t mode;
    bool found;
    int position;
  };
  const Case cases[] = {
      {"a", bsExact, true, 0}, {"c", bsExact, true, 3},  {"bb", bsExact, false, 2},
      {"b", bsFirst, true, 1}, {"b", bsAfterEqual, true, 3}, {"0", bsFirst, false, 0},
      {"d", bsFirst, false, 4}, {"d", bsAfterEqual, false, 4}, {"bb", bsFirst, false, 3},
  };
  for (const Case& c : cases) {
    int position = -1;
    TCellHolder key(StrCell(c.key));
    EXPECT_EQ(list.Find(key.get(), c.mode, position), c.found) << c.key << int{c.mode};
    if (c.mode != bsExact || c.found) {
      EXPECT_EQ(position, c.position) << c.key << int{c.mode};
    }
  }
  TTestKeys empty({});
  for (uint8_t mode : {bsExact, bsFirst, bsAfterEqual}) {
    int position = -1;
    TCellHolder key(StrCell("a"));
    EXPECT_FALSE(empty.Find(key.get(), mode, position));
    EXPECT_EQ(position, 0);
  }
}

TEST_F(IndexListsTest, SharedColumnIndexes) {
  Write("t.txt", "K\tV\r\nb\t1\r\na\t2\r\nb\t3\r\nc\t4\r\n");
  std::unique_ptr<TCustomTableDriver> driver = Open(Txt(), Path("t.txt"));
  const int base = RegisteredIndexListCount();  // the driver's row offsets
  int builds = 0;
  auto progress = [&builds](TCustomIndexList&, int row, int) { builds += row == 0; };
  TDriverIndexList* first = GetColumnIndex(*driver, 0, true, progress);
  TDriverIndexList* second = GetColumnIndex(*driver, 0, true, progress);
  EXPECT_EQ(first, second);
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(Items(*first), (std::vector<int64_t>{1, 0, 3}));
  EXPECT_EQ(first->Name, Path("t.txt") + ":0:1");
  // The other unique flag is another list.
  TDriverIndexList* all = GetColumnIndex(*driver, 0, false);
  EXPECT_NE(all, first);
  EXPECT_EQ(Items(*all), (std::vector<int64_t>{1, 0, 2, 3}));
  EXPECT_EQ(RegisteredIndexListCount(), base + 2);
  // The asking driver's reads were left alone: no filter, its current row unchanged.
  EXPECT_EQ(driver->ColumnFilter(), -1);
  EXPECT_EQ(driver->CurrentRow(), -1);
  ReleaseIndexList(first);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(RegisteredIndexListCount(), base + 2);
  ReleaseIndexList(second);
  ReleaseIndexList(all);
  EXPECT_EQ(RegisteredIndexListCount(), base);
}

TEST_F(IndexListsTest, AFailedBuildLeavesNothingRegistered) {
  // Keys of two cell types, which CellCompare refuses.
  const std::string path = Path("mixed.tbl");
  {
    std::unique_ptr<TCustomTableDriver> writer = Tbl()->Create();
    writer->SetFileName(path);
    writer->AddColumn().Name = "K";
    writer->SetRowValue(0, StrCell("a"));
    writer->PostRow();
    writer->SetRowValue(0, IntCell(1));
    writer->PostRow();
  }
  std::unique_ptr<TCustomTableDriver> driver = Open(Tbl(), path);
  const int base = RegisteredIndexListCount();
  try {
    GetColumnIndex(*driver, 0, true);
    ADD_FAILURE();
  } catch (const EQXException& e) {
    EXPECT_EQ(e.Message(), "Типы ячеек не совпадают");
  }
  EXPECT_EQ(RegisteredIndexListCount(), base);
  EXPECT_EQ(driver->ColumnFilter(), -1);
}

TEST_F(IndexListsTest, TheIndexOutlivesTheDriverThatAsked) {
  Write("t.txt", "K\r\nc\r\na\r\nb\r\n");
  TDriverIndexList* index = nullptr;
  {
    std::unique_ptr<TCustomTableDriver> driver = Open(Txt(), Path("t.txt"));
    index = GetColumnIndex(*driver, 0, true);
  }
  int position = -1;
  TCellHolder key(StrCell("b"));
  EXPECT_TRUE(index->Find(key.get(), bsExact, position));
  EXPECT_EQ(index->Item(position), 2);
  // A key taken from the row record the comparisons read into stays valid.
  index->Driver()->SetCurrentRow(0);
  EXPECT_TRUE(index->Find(index->Driver()->GetRowValue(0), bsExact, position));
  EXPECT_EQ(index->Item(position), 0);
  ReleaseIndexList(index);
  EXPECT_EQ(RegisteredIndexListCount(), 0);
}

TEST_F(IndexListsTest, RegistryByClassAndName) {
  bool created = false;
  TCustomIndexList* a = AcquireIndexList("x", &TSimpleIndexList::Class(), created);
  EXPECT_TRUE(created);
  EXPECT_EQ(a->RefCount, 1);
  TCustomIndexList* b = AcquireIndexList("x", &TCustomIndexList::Class(), created);
  EXPECT_TRUE(created);
  EXPECT_NE(a, b);
  TCustomIndexList* c = AcquireIndexList("x", &TSimpleIndexList::Class(), created);
  EXPECT_FALSE(created);
  EXPECT_EQ(c, a);
  EXPECT_EQ(a->RefCount, 2);
  ReleaseIndexList(a);
  ReleaseIndexList(b);
  ReleaseIndexList(c);
  EXPECT_EQ(RegisteredIndexListCount(), 0);
  // A list nobody registered is freed by its release (the leak checker sees it otherwise).
  TCustomIndexList* own = new TSimpleIndexList();
  own->Add(5);
  ReleaseIndexList(own);
  EXPECT_EQ(own, nullptr);
  TCustomIndexList* none = nullptr;
  ReleaseIndexList(none);
}

}  // namespace
}  // namespace qx::test
