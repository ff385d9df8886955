/*
 * Puts the containers through tables and short scripts: owning lists with indexes from zero and
 * from one, an array of fixed-size records, line splitting, binary search, a map sorted by the
 * locale and a matrix of owned objects. Ownership is shown by counting: Counted objects raise and
 * lower an int of the test, so the number alive after a step tells whether an item was released,
 * kept or handed over. MakeItem makes an item for each own kind, and ReleaseByKind releases it
 * when the test is the owner. The map is also compared with sorted models under random operations,
 * whose seeds are fixed so that a failing run can be repeated.
 */
#include "foundation/containers/containers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/cells/blob.h"
#include "foundation/cells/errors.h"
#include "platform/ansi_text.h"
#include "platform/exceptions.h"
#include "platform/tests/test_support.h"

namespace qx {
namespace {

// An object that counts the live instances of its kind.
class Counted : public TObject {
public:
  // The counter is kept by reference and written again by the destructor, so it has to outlive the
  // object.
  explicit Counted(int& alive) : alive_(alive) { ++alive_; }
  ~Counted() override { --alive_; }

private:
  int& alive_;
};

// Its address serves as an item that must never be freed.
int g_static_item = 0;

// A fresh item that the kind can release. Blobs carry a separate child cell, so that a blob
// released as a plain cell would leak (the sanitizer build reports it).
void* MakeItem(uint8_t kind, int& alive) {
  switch (kind) {
    case okObject: return AsItem(new Counted(alive));
    case okCell: return CellCreate(ctInt, nullptr, 4);
    case okObjBlob: {
      // The route only says where the child goes and is freed once the child is placed. The blob
      // is then the one thing left to release.
      PObj obj = ObjNew(0);
      PRoute route = MakeRoute({1});
      ObjPut(obj, route, CellCreate(ctInt, nullptr, 4));
      RouteFree(route);
      return obj;
    }
    case okMemory: return std::malloc(16);
    // Kinds without a case of their own, okNone among them, get a static address; a list that
    // tried to free it would be caught.
    default: return &g_static_item;
  }
}

// --- TObjList ownership ---

enum class Op { Delete, Clear, PutAtReplace, Destroy, ExtractAt, Detach };

// Every kind goes through six ways of leaving a list. ExtractAt hands the item over silently and
// closes the gap; Detach hands it over too, but raises the event and leaves nil in the place.
TEST(ObjList, OwnershipTable) {
  struct Case {
    Op op;
    bool releases;    // the list releases the item by its kind
    bool free_event;  // OnFreeItem sees the item
  };
  const Case cases[] = {
      {Op::Delete, true, true},     {Op::Clear, true, true},      {Op::PutAtReplace, true, true},
      {Op::Destroy, true, true},    {Op::ExtractAt, false, false}, {Op::Detach, false, true},
  };
  // Counts on the kinds being consecutive numbers from okNone to okMemory.
  for (uint8_t kind = okNone; kind <= okMemory; ++kind) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "kind " << int(kind) << " op " << int(c.op));
      int alive = 0;
      void* item = MakeItem(kind, alive);
      int events = 0;
      // Held by a pointer so that the Destroy row can end the list inside the switch.
      auto list = std::make_unique<TObjList>(kind);
      // The handler leaves p as it is, so the list goes on to release the item. Only the address
      // is compared.
      list->OnFreeItem = [&](void*& p) {
        EXPECT_EQ(p, item);
        ++events;
      };
      // The nil in front puts the item at index 1. In the Clear and Destroy rows it also shows
      // that nil raises no event, since just one is expected.
      list->Add(static_cast<void*>(nullptr));
      list->Add(item);
      void* returned = nullptr;
      switch (c.op) {
        case Op::Delete: list->Delete(1); break;
        case Op::Clear: list->Clear(); break;
        case Op::PutAtReplace: list->PutAt(1, nullptr); break;
        case Op::Destroy: list.reset(); break;
        case Op::ExtractAt: returned = list->ExtractAt(1); break;
        case Op::Detach: returned = list->Detach(1); break;
      }
      EXPECT_EQ(events, c.free_event ? 1 : 0);
      if (!c.releases) {
        EXPECT_EQ(returned, item);
        if (list && c.op == Op::Detach) {
          EXPECT_EQ(list->Count(), 2);  // nil left in its place
          EXPECT_EQ(list->Get(1), nullptr);
          EXPECT_EQ(list->OwnKind, kind);  // the kind is back on
        }
        // Ours to release; a list that had released it too would make this a double free.
        ReleaseByKind(kind, item);
      }
      // Other kinds never touch the counter; for them a leak or a double free shows only in a
      // sanitizer build.
      EXPECT_EQ(alive, 0);  // objects: released exactly once, by whoever owned it
    }
  }
}

// Setting p to nil in the handler tells the list that the item has been taken over. The same item
// is in the list twice and leaves once by Delete and once by destruction, so a list that ignored
// the handler would free it twice.
TEST(ObjList, FreeItemHandlerCanKeepTheItemForEveryKind) {
  for (uint8_t kind = okNone; kind <= okMemory; ++kind) {
    SCOPED_TRACE(int(kind));
    int alive = 0;
    void* item = MakeItem(kind, alive);
    {
      TObjList list(kind);
      list.OnFreeItem = [](void*& p) { p = nullptr; };
      list.Add(item);
      list.Add(item);
      list.Delete(0);
    }  // and destruction
    if (kind == okObject) {
      EXPECT_EQ(alive, 1);
    }
    // The test has owned the item all along and releases it here, once.
    ReleaseByKind(kind, item);
    EXPECT_EQ(alive, 0);
  }
}

// A pointer with all bits set counts as an empty place, just as nil does: no event is raised, and
// it is never passed to the release, which would fail on it.
TEST(ObjList, NilAndAllOnesAreNeverReleased) {
  int freed = 0;
  TObjList list(okMemory);
  list.OnFreeItem = [&](void*&) { ++freed; };
  list.Add(static_cast<void*>(nullptr));
  list.Add(reinterpret_cast<void*>(~uintptr_t{0}));
  list.Clear();
  EXPECT_EQ(freed, 0);
}

TEST(ObjList, PlacesAndIndexes) {
  // Made without a kind, the list owns nothing and can hold addresses of locals.
  TObjList list;
  int a = 0, b = 0;
  EXPECT_EQ(list.ItemOrNil(0), nullptr);
  // Putting past the end stretches the list: places 0 to 2 become nil and the count 4.
  list.PutAt(3, &a);
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list.ItemOrNil(2), nullptr);
  EXPECT_EQ(list.ItemOrNil(3), &a);
  EXPECT_EQ(list.ItemOrNil(4), nullptr);
  list.EnsureCount(2);
  EXPECT_EQ(list.Count(), 4);  // never shrinks
  // ExtractAt removes the first place holding the same pointer.
  list.Put(1, &b);
  list.Put(2, &a);
  // The list is nil, b, a, a here. One a goes, and the other moves down to place 2.
  EXPECT_EQ(list.ExtractAt(2), &a);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Get(2), &a);
  EXPECT_THROW(list.Get(3), EListError);
  try {
    list.Get(-1);
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (-1)");
  }
}

// Replacing an item by itself must count as no change. Releasing the old item first would leave
// the list holding a dead object.
TEST(ObjList, PuttingTheSameItemAgainKeepsIt) {
  int alive = 0;
  TObjList list(okObject);
  Counted* c = new Counted(alive);
  list.Add(c);
  list.Put(0, c);
  list.PutAt(0, c);
  EXPECT_EQ(alive, 1);
  EXPECT_EQ(list.IndexOf(c), 0);
}

// --- TIndexList ---

TEST(IndexList, CheckIndexTable) {
  TIndexList list;
  int x = 0;
  list.Add(&x);
  list.Add(static_cast<void*>(nullptr));
  // The list holds an item at 1 and nil at 2. Index 2 is therefore valid as a place but not where
  // an item is required, and 0 and 3 lie just outside.
  struct Case {
    int index;
    bool must_be_assigned;
    bool expected;
  };
  const Case cases[] = {
      {0, false, false}, {1, false, true}, {2, false, true}, {2, true, false}, {3, false, false}, {-1, false, false},
  };
  for (const auto& c : cases) EXPECT_EQ(list.CheckIndex(c.index, c.must_be_assigned, false), c.expected) << c.index;
  // The last argument turns a false answer into an exception. Count() + 1 is 3, the first index
  // past the end.
  ExpectRaises([&] { list.CheckIndex(list.Count() + 1, false, true); }, "TIndexList.CheckIndex: неверный индекс");
  ExpectRaises([&] { list.CheckIndex(2, true, true); }, "TIndexList.CheckIndex: неверный индекс");
  // Indexes start at 1, so 0 is no place at all; ItemOrNil answers nil where GetItem raises.
  EXPECT_EQ(list.ItemOrNil(0), nullptr);
  EXPECT_EQ(list.ItemOrNil(1), &x);
  // An index from outside may be any int, the lowest too: the list's error, no overflow.
  for (int index : {0, -7, INT_MIN, 3, INT_MAX}) {
    EXPECT_THROW(list.GetItem(index), EListError) << index;
    EXPECT_THROW(list.PutItem(index, &x), EListError) << index;
  }
}

TEST(IndexList, ReserveAndOneBasedAccess) {
  TIndexList list;
  ExpectRaises([&] { list.Reserve(NO_INDEX); }, "некорректный индекс (NO_INDEX)");
  // The highest index equals the count, so an empty list answers 0, which is no valid index.
  EXPECT_EQ(list.HighIndex(), 0);
  EXPECT_EQ(list.First(), nullptr);
  EXPECT_EQ(list.Last(), nullptr);
  // Reserve makes real places filled with nil, not just room for later: the count becomes 5.
  list.Reserve(5);
  EXPECT_EQ(list.Count(), 5);
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(list.GetItem(i), nullptr);

  TIndexList l2;
  int a = 0, b = 0, c = 0;
  EXPECT_EQ(l2.Add(&a), 1);
  EXPECT_EQ(l2.Add(&c), 2);
  // Insertion at 2 pushes c from 2 to 3, so Last still gives it.
  l2.Insert(2, &b);
  EXPECT_EQ(l2.IndexOf(&b), 2);
  // Not found is 0, which cannot be mistaken for a place.
  EXPECT_EQ(l2.IndexOf(&l2), 0);
  EXPECT_EQ(l2.First(), &a);
  EXPECT_EQ(l2.Last(), &c);
  EXPECT_EQ(l2.Pop(), &c);
  // After the pop a and b are left; taking a moves b down to 1.
  EXPECT_EQ(l2.Extract(1), &a);
  EXPECT_EQ(l2.Count(), 1);
  EXPECT_EQ(l2.GetItem(1), &b);
  l2.Delete(1);
  // The flag decides what an empty list does: true gives nil, false raises.
  EXPECT_EQ(l2.Pop(true), nullptr);
  EXPECT_THROW(l2.Pop(false), EListError);
}

TEST(IndexList, DeleteAndExtractOnAnOwningList) {
  int alive = 0;
  TIndexList list(okObject);
  int events = 0;
  list.OnFreeItem = [&](void*&) { ++events; };
  list.Add(new Counted(alive));
  list.Add(new Counted(alive));
  list.Add(new Counted(alive));
  list.Delete(1);
  EXPECT_EQ(alive, 2);
  // Extraction ends the list's ownership, so the unique_ptr becomes the owner.
  std::unique_ptr<TObject> extracted(ItemAs(list.Extract(1)));
  EXPECT_EQ(events, 1);  // extraction hands over without the event
  // Pop on an owning list hands the item over instead of returning a released one.
  std::unique_ptr<TObject> popped(ItemAs(list.Pop()));
  // The two objects live on in the two unique_ptrs; the list is empty and has nothing left to
  // release.
  EXPECT_EQ(alive, 2);
  EXPECT_EQ(list.Count(), 0);
}

// --- TRecordArray ---

struct Rec {
  // Two 32-bit numbers make a record of 8 bytes, which the cell sizes below count on.
  int32_t a;
  int32_t b;
};

TEST(RecordArray, GrowthSteps) {
  // Adding one record to a full array grows it by one step of the growth rule.
  struct Case {
    int from;
    int to;
  };
  // The step is 4 from 0, 4 and 8, and 16 from 9 and 64. From 80 it is 20, a quarter of the
  // capacity; at 64 a quarter is 16 as well, so both rules agree there.
  const Case cases[] = {{0, 4}, {4, 8}, {8, 12}, {9, 25}, {64, 80}, {80, 100}};
  for (const auto& c : cases) {
    TRecordArray r(4);
    // The capacity is set first, so that SetCount fills the array exactly and the next Add has to
    // grow it.
    r.SetCapacity(c.from);
    r.SetCount(c.from);
    r.Add();
    EXPECT_EQ(r.Capacity(), c.to) << c.from;
    EXPECT_EQ(r.Count(), c.from + 1);
  }
  TRecordArray seq(8);
  seq.SetCapacity(64);
  seq.SetCount(64);
  std::vector<int> caps;
  // Starting full at 64, the first add grows the array to 80 and sixteen adds fill it; the
  // seventeenth finds it full and grows it to 100.
  for (int i = 0; i < 17; ++i) {
    seq.Add();
    if (caps.empty() || caps.back() != seq.Capacity()) caps.push_back(seq.Capacity());
  }
  EXPECT_EQ(caps, (std::vector<int>{80, 100}));
  // More than one record at once: exactly the new count.
  TRecordArray three(4);
  three.SetCount(3);
  EXPECT_EQ(three.Capacity(), 3);
}

TEST(RecordArray, Failures) {
  TRecordArray arr(8);
  // An empty array has a message of its own, although 0 is out of range too.
  ExpectRaises([&] { arr.GetRecord(0); }, "Массив пуст");
  arr.SetCount(3);
  ExpectRaises([&] { arr.GetRecord(3); }, "Индекс выходит за пределы массива");
  ExpectRaises([&] { arr.GetRecord(-1); }, "Индекс выходит за пределы массива");
  ExpectRaises([&] { arr.SetCapacity(2); }, "Невозможно уменьшить вместимость массива меньше количества записей");
  ExpectRaises([&] { arr.SetRecSize(4); }, "Недопустимо изменение размера записи когда уже есть элементы в массиве");
  arr.SetRecSize(8);  // the same size is accepted
  EXPECT_EQ(arr.Count(), 3);
  // None of the refused calls changed the array. The capacity is 3, as SetCount(3) made it.
  EXPECT_EQ(arr.Capacity(), 3);
}

TEST(RecordArray, RecordsMoveAndAreReleased) {
  // Stands outside the block because the array's destructor still calls the handler that writes to
  // it.
  std::vector<int32_t> freed;
  {
    TRecordArray arr(sizeof(Rec));
    arr.OnFreeRecord = [&](void* r) { freed.push_back(static_cast<Rec*>(r)->a); };
    for (int32_t i = 0; i < 5; ++i) {
      Rec r{i, i * 10};
      arr.Add(&r);
    }
    // Add without a source gives a zero-filled record. It is copied at once, since a pointer into
    // the array need not survive the changes that follow.
    Rec zero = *static_cast<Rec*>(arr.Add());
    EXPECT_EQ(zero.a, 0);
    EXPECT_EQ(zero.b, 0);
    // Cut takes the zero record off without calling the handler: the list of freed records below
    // does not begin with its 0.
    arr.Cut(5);
    Rec ins{7, 70};
    arr.Insert(1, &ins);  // 0 7 1 2 3 4
    // Records are compared by content; ins is a copy outside the array.
    EXPECT_EQ(arr.IndexOf(&ins), 1);
    // The source lies inside the array, and making room may move it or its whole buffer. The
    // inserted record must still be the 4 that was there at the call.
    arr.Insert(0, arr.GetRecord(5));  // a record of the array itself: 4 0 7 1 2 3 4
    EXPECT_EQ(arr.Get<Rec>(0)->a, 4);
    arr.Delete(0);  // frees 4
    // Before this the order is 0 7 1 2 3 4. The 3 is taken from place 4 and put at place 1.
    arr.MoveRecord(4, 1);  // 0 3 7 1 2 4
    arr.MoveRecord(0, 3);  // lands before the old place 3: 3 7 0 1 2 4
    std::vector<int32_t> order;
    for (int i = 0; i < arr.Count(); ++i) order.push_back(arr.Get<Rec>(i)->a);
    EXPECT_EQ(order, (std::vector<int32_t>{3, 7, 0, 1, 2, 4}));
    // The record is released but its place stays, so it is released again later as an ordinary
    // record whose a is 0.
    arr.ResetRecord(1);  // frees 7, zero-fills
    EXPECT_EQ(arr.Get<Rec>(1)->b, 0);
    // Shrinking releases from the end. The order is 3 0 0 1 2 4, so 4 goes first, then 2, and 3 0
    // 0 1 stay.
    arr.SetCount(4);  // frees 4, then 2
    EXPECT_EQ(freed, (std::vector<int32_t>{4, 7, 4, 2}));
    freed.clear();
  }  // destruction frees the rest: 1 0 0 3 from the last down
  EXPECT_EQ(freed, (std::vector<int32_t>{1, 0, 0, 3}));
}

TEST(RecordArray, CellsAndAssign) {
  TRecordArray arr(sizeof(Rec));
  for (int32_t i = 1; i <= 3; ++i) {
    Rec r{i, -i};
    arr.Add(&r);
  }
  // ToCell makes a new cell, which the holder frees.
  TCellHolder holder(arr.ToCell());
  const PCell cell = holder.get();
  EXPECT_EQ(CellType(cell), ctNone);
  // Three records of 8 bytes.
  EXPECT_EQ(CellDataSize(cell), 24);
  TRecordArray back(sizeof(Rec));
  // The cell carries no count; it follows from the record size: 24 / 8 = 3.
  back.LoadFromCell(cell);
  EXPECT_EQ(back.Count(), 3);
  EXPECT_EQ(back.Get<Rec>(2)->b, -3);
  TRecordArray copy(4);
  // Assign takes over the record size as well, so the 4 given here becomes 8.
  copy.Assign(back);
  EXPECT_EQ(copy.RecSize(), 8);
  EXPECT_EQ(copy.Count(), 3);
  EXPECT_EQ(copy.Get<Rec>(1)->a, 2);
  TRecordArray unsized;
  unsized.LoadFromCell(cell);  // no record size: nothing to count
  EXPECT_EQ(unsized.Count(), 0);
  copy.Clear();
  EXPECT_EQ(copy.Count(), 0);
  EXPECT_EQ(copy.Capacity(), 0);
  EXPECT_EQ(copy.Data(), nullptr);
}

// --- TSimpleStringList ---

TEST(SimpleStringList, Lines) {
  // Start counts from 1 and counts characters, not UTF-8 bytes: after the three letters of "жук"
  // and a CR the second line starts at 5.
  struct Line {
    int start;
    int length;
  };
  struct Case {
    std::string text;
    std::vector<Line> lines;
  };
  // CR, LF and CR LF each end a line. After a CR or CR LF at the very end one more empty line is
  // counted, as "a\r\n" shows with {4, 0}; after a single LF at the end none is.
  const Case cases[] = {
      {"", {}},
      {"a\r\nb\r", {{1, 1}, {4, 1}, {6, 0}}},
      {"a\n", {{1, 1}}},
      {"a\r\n", {{1, 1}, {4, 0}}},
      {"\n\nx", {{1, 0}, {2, 0}, {3, 1}}},
      {"жук\rёж", {{1, 3}, {5, 2}}},
  };
  for (const auto& c : cases) {
    TSimpleStringList list(c.text);
    ASSERT_EQ(list.Count(), static_cast<int>(c.lines.size())) << c.text;
    for (int i = 0; i < list.Count(); ++i) {
      int start = 0, length = 0;
      list.GetLine(i, start, length);
      EXPECT_EQ(start, c.lines[i].start) << c.text << " line " << i;
      EXPECT_EQ(length, c.lines[i].length) << c.text << " line " << i;
    }
  }
  TSimpleStringList list("a\nb");
  // Setting the same text again must replace the lines and not append to them: the count stays 2.
  list.SetText("a\nb");
  EXPECT_EQ(list.Count(), 2);
  list.SetText("c");
  EXPECT_EQ(list.Count(), 1);
}

// --- BinarySearch ---

class VectorFind : public TCustomBinaryFind {
public:
  // The keys must come in ascending order, as the search relies on it; nothing here sorts them.
  explicit VectorFind(std::vector<std::string> keys) : keys_(std::move(keys)) {}
  // The sign is that of the key against the entry: negative when the key belongs before it. The
  // key comes untyped and has to point to a std::string.
  int Compare(const void* key, int index) override {
    return static_cast<const std::string*>(key)->compare(keys_[index]);
  }
  int Count() override { return static_cast<int>(keys_.size()); }

private:
  std::vector<std::string> keys_;
};

TEST(BinarySearch, Modes) {
  struct Case {
    uint8_t mode;
    std::string key;
    bool found;
    int index;  // -1: no meaning
  };
  // Over a, b, b, c the first b is at 1 and the place after the last b is 3. For a missing key
  // both modes give the place where it would be inserted: "bb" 3, "d" 4, "0" 0.
  const Case cases[] = {
      {bsFirst, "b", true, 1},  {bsAfterEqual, "b", true, 3}, {bsExact, "b", true, -1},
      {bsFirst, "d", false, 4}, {bsAfterEqual, "d", false, 4}, {bsFirst, "0", false, 0},
      {bsAfterEqual, "0", false, 0}, {bsFirst, "a", true, 0}, {bsAfterEqual, "a", true, 1},
      {bsFirst, "bb", false, 3}, {bsAfterEqual, "c", true, 4}, {bsExact, "x", false, -1},
  };
  VectorFind finder({"a", "b", "b", "c"});
  for (const auto& c : cases) {
    finder.Mode = c.mode;
    // No valid answer is -7, so an index that was never set would show.
    int index = -7;
    EXPECT_EQ(BinarySearch(finder, &c.key, index), c.found) << int(c.mode) << " " << c.key;
    if (c.index >= 0) {
      EXPECT_EQ(index, c.index) << int(c.mode) << " " << c.key;
    }
    // An exact search may stop at either of the two equal keys.
    if (c.mode == bsExact && c.found) {
      EXPECT_TRUE(index == 1 || index == 2);
    }
  }
  // With nothing to search, each mode sets the index to 0, where a first key would go.
  VectorFind empty({});
  for (uint8_t mode : {bsExact, bsFirst, bsAfterEqual}) {
    empty.Mode = mode;
    int index = -7;
    const std::string key = "a";
    EXPECT_FALSE(BinarySearch(empty, &key, index));
    EXPECT_EQ(index, 0);
  }
}

// --- TStrMap ---

TEST(StrMap, NamesStaySortedByTheLocale) {
  TStrMap map;
  int v = 0;
  for (const char* name : {"яблоко", "Банан", "apple", "Zeta", "10", "банан", "ёж", "еж", "-x"}) map.Add(name, &v);
  std::vector<std::string> names;
  for (int i = 0; i < map.Count(); ++i) names.push_back(map.GetRec(i)->Name);
  // This is not byte order: words that differ only in case stand together with the small letter
  // first, and the hyphen of "-x" does not move it to the front.
  const std::vector<std::string> expected = {"10", "apple", "-x", "Zeta", "банан", "Банан", "еж", "ёж", "яблоко"};
  EXPECT_EQ(names, expected);
  for (const auto& name : expected) EXPECT_EQ(map.Find(name), &v) << name;
  EXPECT_EQ(map.Find("БАНАН"), nullptr);  // case-sensitive
  EXPECT_EQ(map.FindRec("нет"), nullptr);
}

TEST(StrMap, Failures) {
  TStrMap map;
  map.Add("X", nullptr);
  ExpectRaises([&] { map.Add("X", nullptr); }, "В словаре уже имеется запись с таким именем 'X'");
  ExpectRaises([&] { map.Delete("Y"); }, "Запись в словаре не найдена 'Y'");
  // The refused calls left the one entry alone.
  EXPECT_EQ(map.Count(), 1);
  EXPECT_EQ(map.Find("Y"), nullptr);
}

TEST(StrMap, OwnedValues) {
  int alive = 0;
  {
    TStrMap map(okObject);
    Counted* a = new Counted(alive);
    map.Add("a", a);
    map.SetValue("a", a);  // the value it already holds: kept, not released
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(map.Find("a"), AsItem(a));
    map.SetValue("a", new Counted(alive));  // the old one is released
    EXPECT_EQ(alive, 1);
    map.SetValue("b", new Counted(alive));  // a new name is added
    map.Add("c", new Counted(alive));
    EXPECT_EQ(alive, 3);
    map.Delete("b");
    EXPECT_EQ(alive, 2);
    // A handler that takes the value over keeps it alive.
    Counted* kept = nullptr;
    // A handler that sets v to nil becomes the owner, so the object must be deleted by the test.
    map.OnFreeValue = [&](void*& v) {
      kept = static_cast<Counted*>(ItemAs(v));
      v = nullptr;
    };
    map.Delete("c");
    EXPECT_EQ(alive, 2);
    delete kept;
    // With the handler still in place the destructor would hand it "a", and the object would be
    // left alive with no owner.
    map.OnFreeValue = nullptr;
  }  // destruction releases the rest
  EXPECT_EQ(alive, 0);

  // The same replacement and clearing with cells, which have no counter; a cell lost here would
  // show in a sanitizer build.
  TStrMap cells(okCell);
  cells.Add("x", CellCreate(ctInt, nullptr, 4));
  cells.SetValue("x", CellCreate(ctInt, nullptr, 4));
  cells.Clear();
  EXPECT_EQ(cells.Count(), 0);
}

// Adds in any order interleaved with ordered reads, lookups, replacements and deletions: the map
// must read as a sorted map of the same names at every step, and own exactly its live values.
TEST(StrMap, RandomOperationsAgreeWithASortedMap) {
  struct Less {
    // The model has to sort as the map does. With plain byte order, places and names would not
    // match.
    bool operator()(const std::string& a, const std::string& b) const { return AnsiCompareStr(a, b) < 0; }
  };
  std::mt19937 random(1104);
  auto pick = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
  static const char* const kStems[] = {"Документ", "документ", "Order", "order", "ёж", "еж", "a-b", "ab", "Ab"};
  // Nine stems with 61 numbers give 549 names, few enough for 6000 steps to meet names that are
  // present as well as absent ones.
  auto name = [&] { return std::string(kStems[pick(0, 8)]) + std::to_string(pick(0, 60)); };
  int alive = 0;
  {
    TStrMap map(okObject);
    // The model only borrows the pointers; the map alone releases the objects.
    std::map<std::string, Counted*, Less> ref;
    for (int step = 0; step < 6000; ++step) {
      const std::string n = name();
      const int op = pick(0, 99);
      const std::string what = "step " + std::to_string(step) + " op " + std::to_string(op) + " " + n;
      // The number picks the operation: 45 in 100 add, 15 delete, 10 set a value, 15 look up a
      // name, 10 read one place and 5 read the whole order.
      if (op < 45) {
        if (ref.count(n)) {
          // A refused add is given nil, so there is no object to take care of afterwards.
          ExpectRaises([&] { map.Add(n, nullptr); }, "В словаре уже имеется запись с таким именем '" + n + "'");
        } else {
          Counted* v = new Counted(alive);
          map.Add(n, v);
          ref[n] = v;
        }
      } else if (op < 60) {
        if (ref.count(n)) {
          map.Delete(n);
          ref.erase(n);
        } else {
          ExpectRaises([&] { map.Delete(n); }, "Запись в словаре не найдена '" + n + "'");
        }
      } else if (op < 70) {
        // Replaces the value or adds the name, whichever applies. The count of live objects at the
        // end of the step shows whether an old value was released.
        Counted* v = new Counted(alive);
        map.SetValue(n, v);
        ref[n] = v;
      } else if (op < 85) {
        const auto it = ref.find(n);
        ASSERT_EQ(map.Find(n), it == ref.end() ? nullptr : AsItem(it->second)) << what;
      } else if (op < 95) {
        // One entry by its place in the order.
        if (ref.empty()) continue;
        const int at = pick(0, static_cast<int>(ref.size()) - 1);
        auto it = ref.begin();
        std::advance(it, at);
        ASSERT_EQ(map.GetRec(at)->Name, it->first) << what;
      } else {
        std::vector<std::string> names;
        for (int i = 0; i < map.Count(); ++i) names.push_back(map.GetRec(i)->Name);
        std::vector<std::string> expected;
        for (const auto& entry : ref) expected.push_back(entry.first);
        ASSERT_EQ(names, expected) << what;
      }
      // Checked after every operation, so that the first step to go wrong is the one reported.
      ASSERT_EQ(map.Count(), static_cast<int>(ref.size())) << what;
      // Each name holds one object of its own, so live objects and names must be equal in number.
      ASSERT_EQ(alive, static_cast<int>(ref.size())) << what;
    }
  }
  EXPECT_EQ(alive, 0);
}

// Enough names for the ordered entries to fill, split and empty many blocks: each add is settled
// at once (an ordered read follows it), then names go again one by one; every ordered read must
// agree with the sorted names.
TEST(StrMap, ManyNamesKeepTheirOrderThroughSplitsAndDeletes) {
  auto less = [](const std::string& a, const std::string& b) { return AnsiCompareStr(a, b) < 0; };
  std::vector<std::string> names;
  // Since 10007 is prime and i stays below it, i * 7919 % 10007 never gives the same number twice.
  // All 6000 names differ, and no add is refused.
  for (int i = 0; i < 6000; ++i) names.push_back((i % 3 == 0 ? "Имя " : i % 3 == 1 ? "name " : "Name ") + std::to_string(i * 7919 % 10007));
  std::mt19937 random(71);
  std::shuffle(names.begin(), names.end(), random);
  TStrMap map;
  std::vector<std::string> sorted;
  for (const std::string& name : names) {
    map.Add(name, nullptr);
    // Inserting at the upper bound keeps the model sorted, so it never has to be sorted as a
    // whole.
    sorted.insert(std::upper_bound(sorted.begin(), sorted.end(), name, less), name);
    const int at = static_cast<int>(random() % sorted.size());
    ASSERT_EQ(map.GetRec(at)->Name, sorted[static_cast<size_t>(at)]) << name;
  }
  for (int i = 0; i < map.Count(); ++i) ASSERT_EQ(map.GetRec(i)->Name, sorted[static_cast<size_t>(i)]);
  std::shuffle(names.begin(), names.end(), random);
  // Stops with ten names left: k ends at 5989, which makes 5990 deletions. The index 10 in the
  // last message depends on this.
  for (size_t k = 0; k + 10 < names.size(); ++k) {
    map.Delete(names[k]);
    // The names are distinct, so the lower bound is the very entry to remove.
    sorted.erase(std::lower_bound(sorted.begin(), sorted.end(), names[k], less));
    ASSERT_EQ(map.Count(), static_cast<int>(sorted.size()));
    const int at = static_cast<int>(random() % sorted.size());
    ASSERT_EQ(map.GetRec(at)->Name, sorted[static_cast<size_t>(at)]) << names[k];
  }
  for (int i = 0; i < map.Count(); ++i) EXPECT_EQ(map.GetRec(i)->Name, sorted[static_cast<size_t>(i)]);
  ExpectRaises([&] { map.GetRec(map.Count()); }, "List index out of bounds (10)");
}

// Entries deleted while they wait to be ordered: the one added last, and one added before it.
TEST(StrMap, DeletesEntriesNotOrderedYet) {
  int alive = 0;
  {
    TStrMap map(okObject);
    map.Add("b", new Counted(alive));
    // Reading by place puts the waiting entries in order. Afterwards b is ordered while d, a and c
    // are still waiting.
    ASSERT_EQ(map.GetRec(0)->Name, "b");  // ordered
    for (const char* n : {"d", "a", "c"}) map.Add(n, new Counted(alive));
    map.Delete("c");  // the last added
    EXPECT_EQ(alive, 3);
    EXPECT_EQ(map.Find("c"), nullptr);
    map.Delete("d");  // waiting, not the last
    // The same name is added and deleted again, which must leave no trace of either entry.
    map.Add("c", new Counted(alive));
    map.Delete("c");
    EXPECT_EQ(alive, 2);
    ASSERT_EQ(map.Count(), 2);
    // Only now are the waiting entries ordered: a was added after b and has to come before it.
    EXPECT_EQ(map.GetRec(0)->Name, "a");
    EXPECT_EQ(map.GetRec(1)->Name, "b");
    EXPECT_NE(map.Find("a"), nullptr);
    ExpectRaises([&] { map.Delete("c"); }, "Запись в словаре не найдена 'c'");
  }
  EXPECT_EQ(alive, 0);
}

// Values go in name order from the last, also when names were added after the last ordered read.
TEST(StrMap, DestructionReleasesFromTheLastName) {
  std::vector<std::string> released;
  {
    // okNone releases nothing, as the values are string literals, yet the event is raised for each
    // of them.
    TStrMap map(okNone);
    map.OnFreeValue = [&](void*& v) { released.push_back(static_cast<const char*>(v)); };
    map.Add("b", static_cast<void*>(const_cast<char*>("b")));
    // Puts b in order by itself, so the destructor has to merge three waiting names with it before
    // releasing.
    EXPECT_EQ(map.GetRec(0)->Name, "b");
    for (const char* n : {"d", "a", "c"}) map.Add(n, static_cast<void*>(const_cast<char*>(n)));
  }
  EXPECT_EQ(released, (std::vector<std::string>{"d", "c", "b", "a"}));
}

// --- TObjMatrix ---

TEST(ObjMatrix, BoundsAndSparseRows) {
  TObjMatrix m(okObject);
  // Columns come first, then rows: valid places run from (0, 0) to (2, 1).
  m.SetSize(3, 2);
  ExpectRaises([&] { m.Get(m.ColCount(), 0); }, "Обращение за пределы матрицы");
  ExpectRaises([&] { m.Put(0, 2, nullptr); }, "Обращение за пределы матрицы");
  ExpectRaises([&] { m.Take(-1, 0); }, "Обращение за пределы матрицы");
  EXPECT_EQ(m.Get(2, 1), nullptr);  // a row never filled
  int alive = 0;
  m.Put(1, 1, new Counted(alive));
  EXPECT_EQ(m.Get(0, 1), nullptr);
  EXPECT_EQ(m.Get(2, 1), nullptr);
  m.Put(1, 1, new Counted(alive));  // replaces and releases
  EXPECT_EQ(alive, 1);
  // Take empties the place and hands the object over, so the count stays 1 until the test resets
  // its pointer.
  std::unique_ptr<TObject> taken(ItemAs(m.Take(1, 1)));
  EXPECT_EQ(m.Get(1, 1), nullptr);
  EXPECT_EQ(alive, 1);
  taken.reset();

  m.Put(2, 0, new Counted(alive));
  m.Put(0, 1, new Counted(alive));
  m.EnsureSize(1, 1);  // larger of both: unchanged
  EXPECT_EQ(m.ColCount(), 3);
  // The new size has only row 0 with columns 0 and 1, so the objects at (2, 0) and (0, 1) both
  // fall outside and are released.
  m.SetSize(2, 1);  // drops row 1 and column 2 of row 0
  EXPECT_EQ(alive, 0);
  m.SetSize(5, 5);  // growing makes nothing
  EXPECT_EQ(m.Get(4, 4), nullptr);
}

TEST(ObjMatrix, OwnKindReachesExistingRows) {
  int alive = 0;
  Counted* keep = new Counted(alive);
  {
    TObjMatrix m(okObject);
    m.SetSize(1, 1);
    m.Put(0, 0, keep);
    // Row 0 already exists with the old kind. If the change did not reach it, the matrix would
    // release keep when it ends, and the delete below would be a second one.
    m.SetOwnKind(okNone);
    EXPECT_EQ(m.OwnKind(), okNone);
  }
  EXPECT_EQ(alive, 1);
  delete keep;
}

}  // namespace
}  // namespace qx
