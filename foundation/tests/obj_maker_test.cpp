#include "foundation/components/obj_maker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/cells/blob.h"
#include "foundation/cells/cells.h"
#include "foundation/cells/errors.h"
#include "foundation/cells/route.h"
#include "foundation/files/syslog.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/streams.h"
#include "platform/tests/test_support.h"

namespace qx {
namespace {

std::string Route(const TObjMaker& m) { return RouteToStr(m.CurrentRoute()); }

// The cell at a route of the maker's blob, from the root.
PCell At(const TObjMaker& m, std::initializer_list<int32_t> route) {
  PRoute r = MakeRoute(route);
  PCell c = ObjGet(m.Obj(), r);
  RouteFree(r);
  return c;
}
int32_t CountAt(const TObjMaker& m, std::initializer_list<int32_t> route) {
  PRoute r = MakeRoute(route);
  int32_t n = ObjCount(m.Obj(), r);
  RouteFree(r);
  return n;
}

TEST(ObjMaker, NewMakerReadsNeutralValues) {
  TObjMaker m = TObjMaker::CreateNew();
  EXPECT_EQ(m.Count(0), 0);
  EXPECT_EQ(m.GetInt(1), 0);
  EXPECT_EQ(m.GetStr(1), "");
  EXPECT_FALSE(m.GetBool(1));
  EXPECT_EQ(m.GetFloat(1), 0.0);
  EXPECT_EQ(m.GetPtr(1), nullptr);
  EXPECT_EQ(m.GetCell(1), nullptr);
  EXPECT_TRUE(m.IsEmpty());
  EXPECT_EQ(CellType(m.Obj()), ctObject);

  TObjMaker none;  // no blob at all reads the same
  EXPECT_EQ(none.Count(0), 0);
  EXPECT_EQ(none.GetInt(3), 0);
  EXPECT_EQ(none.GetCell(0), nullptr);
}

TEST(ObjMaker, WritingCreatesAndWidensRecords) {
  TObjMaker m = TObjMaker::CreateNew();
  m.PutInt(3, 7);
  EXPECT_EQ(m.Count(0), 3);
  EXPECT_EQ(At(m, {1}), nullptr);
  EXPECT_EQ(At(m, {2}), nullptr);
  EXPECT_EQ(m.GetInt(3), 7);
  EXPECT_FALSE(m.IsEmpty());

  // A nested record.
  m.Enter(2);
  m.PutInt(1, 5);
  m.LeaveLevel();
  EXPECT_EQ(Route(m), "");
  EXPECT_TRUE(m.IsNode(2));
  EXPECT_EQ(CountAt(m, {2}), 1);
  EXPECT_EQ(CellToInt(At(m, {2, 1})), 5);
  EXPECT_EQ(ErrorText([&] { m.GetInt(2); }), "Ячейка не является целым числом");

  // A leaf where a record is needed is replaced by the record.
  m.PutStr(4, "leaf");
  m.Enter(4);
  m.PutInt(1, 1);
  m.LeaveLevel();
  EXPECT_TRUE(m.IsNode(4));
  EXPECT_EQ(CellToInt(At(m, {4, 1})), 1);
}

TEST(ObjMaker, TypedValuesRoundTrip) {
  TObjMaker m = TObjMaker::CreateNew();
  int anchor = 0;
  m.PutFloat(1, 0.1);
  m.PutBool(2, true);
  m.PutBool(3, false);
  m.PutStr(4, "Привет, мир");
  m.PutPtr(5, &anchor);
  m.PutInt(6, -2147483647 - 1);
  m.PutCell(7, IntCell(9));
  EXPECT_EQ(m.GetFloat(1), 0.1);  // exactly the double 0.1
  EXPECT_TRUE(m.GetBool(2));
  EXPECT_FALSE(m.GetBool(3));
  EXPECT_EQ(GetLE32(CellData(m.GetCell(2))), 0xFFFFFFFFu);  // true is held as -1
  EXPECT_EQ(m.GetStr(4), "Привет, мир");
  std::string s;
  m.GetStr(4, s);
  EXPECT_EQ(s, "Привет, мир");
  EXPECT_EQ(m.GetPtr(5), &anchor);
  EXPECT_EQ(m.GetInt(6), -2147483647 - 1);
  EXPECT_EQ(m.GetInt(7), 9);
  EXPECT_EQ(CellDataSize(m.GetCell(1)), 11);  // flag byte and 10 bytes
  EXPECT_EQ(CellData(m.GetCell(1))[0], 0xFF);
}

// Every failing access leaves the maker where it stood: same route, same levels, still usable.
TEST(ObjMaker, FailuresKeepTheRouteTable) {
  struct Case {
    const char* name;
    std::function<void(TObjMaker&)> act;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"int of a text", [](TObjMaker& m) { m.GetInt(1); }, "Ячейка не является целым числом"},
      {"bool of an int", [](TObjMaker& m) { m.GetBool(2); }, "Ячейка не является булевым значением"},
      {"int of a record", [](TObjMaker& m) { m.GetInt(3); }, "Ячейка не является целым числом"},
      {"insert at 0", [](TObjMaker& m) { m.Insert(0, IntCell(1)); }, "Pos = NO_INDEX"},
      {"insert nil at 0", [](TObjMaker& m) { m.Insert(NO_INDEX, nullptr); }, "Pos = NO_INDEX"},
      {"currency value", [](TObjMaker& m) { m.PutValues(3, {7, TMakerValue::Currency(10000)}); },
       "Неподдерживаемый тип параметра"},
      {"float value", [](TObjMaker& m) { m.PutValues(0, {1.5}); }, "Неподдерживаемый тип параметра"},
      {"int64 value", [](TObjMaker& m) { m.PutValues(0, {int64_t{1}}); }, "Неподдерживаемый тип параметра"},
      {"child without class", [](TObjMaker& m) { m.GetChildren().Get(3, 1); }, "Не задан класс для свойства"},
      {"attach nil", [](TObjMaker& m) { TObjMaker v; v.Attach(nullptr, 1, 0); (void)m; }, "Не передан Maker"},
      {"write protected",
       [](TObjMaker& m) {
         ObjSetReadOnly(m.Obj(), true);
         try {
           m.PutInt(9, 1);
         } catch (...) {
           ObjSetReadOnly(m.Obj(), false);
           throw;
         }
       },
       "Объект защищен от записи"},
      {"copy into protected",
       [](TObjMaker& m) {
         TObjMaker dest = TObjMaker::CreateNew();
         dest.PutInt(1, 1);
         ObjSetReadOnly(dest.Obj(), true);
         m.CopyTo(3, dest, 1);
       },
       "Объект защищен от записи"},
      {"leave too far", [](TObjMaker& m) { m.Leave(2); }, "List index out of bounds (-1)"},
  };
  for (const Case& c : cases) {
    TObjMaker m = TObjMaker::CreateNew();
    m.Enter(4);  // work one level down, so that a route change would show
    m.PutStr(1, "text");
    m.PutInt(2, 2);
    m.Enter(3);
    m.PutInt(1, 1);
    m.LeaveLevel();
    ASSERT_EQ(Route(m), "4");
    EXPECT_EQ(ErrorText([&] { c.act(m); }), c.message) << c.name;
    EXPECT_EQ(Route(m), "4") << c.name;
    EXPECT_EQ(m.LevelCount(), 1) << c.name;
    m.PutInt(5, 55);  // still usable where it stood
    EXPECT_EQ(CellToInt(At(m, {4, 5})), 55) << c.name;
    EXPECT_EQ(m.Count(0), 5) << c.name;
    m.LeaveLevel();
  }
}

TEST(ObjMaker, InsertAndDelete) {
  struct Case {
    const char* name;
    std::function<void(TObjMaker&)> act;
    std::vector<int32_t> fields;  // 0 for an empty field
  };
  const std::vector<Case> cases = {
      {"insert at 1", [](TObjMaker& m) { m.Insert(1, IntCell(9)); }, {9, 1, 2, 3}},
      {"insert at 2 empty", [](TObjMaker& m) { m.Insert(2, nullptr); }, {1, 0, 2, 3}},
      {"insert at count + 1", [](TObjMaker& m) { m.Insert(4, IntCell(9)); }, {1, 2, 3, 9}},
      {"insert far", [](TObjMaker& m) { m.Insert(6, IntCell(9)); }, {1, 2, 3, 0, 0, 9}},
      {"delete shifting", [](TObjMaker& m) { m.Delete(1, true); }, {2, 3}},
      {"delete keeping", [](TObjMaker& m) { m.Delete(1, false); }, {0, 2, 3}},
      {"delete field", [](TObjMaker& m) { m.DeleteField(3); }, {1, 2, 0}},
      {"delete missing", [](TObjMaker& m) { m.Delete(7, true); }, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    TObjMaker m = TObjMaker::CreateNew();
    m.PutValues(0, {1, 2, 3});
    c.act(m);
    ASSERT_EQ(m.Count(0), static_cast<int32_t>(c.fields.size())) << c.name;
    for (size_t i = 0; i < c.fields.size(); ++i) {
      int32_t f = static_cast<int32_t>(i + 1);
      if (c.fields[i] == 0)
        EXPECT_EQ(m.GetCell(f), nullptr) << c.name << " field " << f;
      else
        EXPECT_EQ(m.GetInt(f), c.fields[i]) << c.name << " field " << f;
    }
  }
  TObjMaker none;
  none.Delete(1, true);  // without a blob nothing happens
  EXPECT_EQ(ErrorText([&] { none.PutInt(1, 1); }), "Нет объекта для записи");
  EXPECT_EQ(ErrorText([&] { none.Insert(1, IntCell(1)); }), "Нет объекта для записи");
}

TEST(ObjMaker, CopyTo) {
  TObjMaker src = TObjMaker::CreateNew();
  src.Enter(1);  // field 1: a record whose only non-empty field is 3
  src.PutInt(3, 33);
  src.LeaveLevel();
  src.Enter(2);  // field 2: a record with an empty record inside and a nested leaf
  src.PutCell(1, NodeCreate(2));
  src.Enter(2);
  src.PutStr(2, "deep");
  src.LeaveLevel();
  src.LeaveLevel();
  src.Enter(5);  // field 5: an empty record
  src.Down(1);
  src.PutCell(0, nullptr);
  src.LeaveLevel();
  ASSERT_TRUE(src.IsNode(5));

  TObjMaker dest = TObjMaker::CreateNew();
  dest.PutStr(1, "old");
  src.CopyTo(1, dest, 1);
  EXPECT_EQ(CountAt(dest, {1}), 3);
  EXPECT_EQ(CellToInt(At(dest, {1, 3})), 33);

  src.CopyTo(2, dest, 2);  // the empty inner record is not copied; the record ends at its last leaf
  EXPECT_EQ(CountAt(dest, {2}), 2);
  EXPECT_EQ(At(dest, {2, 1}), nullptr);
  EXPECT_EQ(CountAt(dest, {2, 2}), 2);
  EXPECT_EQ(CellToStr(At(dest, {2, 2, 2})), "deep");

  dest.PutInt(3, 3);
  src.CopyTo(5, dest, 3);  // an empty record empties the destination field
  EXPECT_EQ(At(dest, {3}), nullptr);
  src.CopyTo(9, dest, 1);  // so does a missing field
  EXPECT_EQ(At(dest, {1}), nullptr);

  // The whole current record, into the root of a new blob; routes unchanged on both sides.
  src.Enter(2);
  TObjMaker whole = TObjMaker::CreateNew();
  whole.Enter(7);
  src.CopyTo(0, whole, 0);
  EXPECT_EQ(Route(src), "2");
  EXPECT_EQ(Route(whole), "7");
  EXPECT_EQ(CellToStr(At(whole, {7, 2, 2})), "deep");
  src.LeaveLevel();

  // Into a record inside the source itself: what is copied is the source as it was.
  TObjMaker view;
  view.Attach(&src, 2, 0);
  src.CopyTo(2, view, 3);
  EXPECT_EQ(CountAt(src, {2}), 3);
  EXPECT_EQ(CellToStr(At(src, {2, 3, 2, 2})), "deep");
  EXPECT_EQ(At(src, {2, 3, 3}), nullptr);

  TObjMaker none;
  dest.PutInt(4, 4);
  none.CopyTo(1, dest, 4);  // no source blob: the destination field is only emptied
  EXPECT_EQ(At(dest, {4}), nullptr);
}

TEST(ObjMaker, PutValues) {
  TObjMaker nested = TObjMaker::CreateNew();
  nested.PutValues(0, {"x", 2});
  nested.Enter(2);  // a maker's current record is what is copied
  TObject other;
  PCell cell = StrCell("cell");

  TObjMaker m = TObjMaker::CreateNew();
  m.PutInt(6, 66);
  m.PutInt(7, 77);
  m.PutValues(0, {7, true, std::string("ab"), cell, nullptr, &nested, &other});
  EXPECT_EQ(m.GetInt(1), 7);
  EXPECT_EQ(GetLE32(CellData(m.GetCell(2))), 0xFFFFFFFFu);
  EXPECT_EQ(m.GetStr(3), "ab");
  EXPECT_EQ(m.GetCell(4), cell);  // stored without copying
  EXPECT_EQ(m.GetCell(5), nullptr);
  EXPECT_EQ(m.GetInt(6), 2);   // the maker's current record there is a leaf: copied as it is
  EXPECT_EQ(m.GetInt(7), 77);  // another object leaves its field alone

  nested.LeaveLevel();
  m.PutValues(8, {&nested, 1});
  EXPECT_EQ(Route(m), "");
  EXPECT_EQ(CellToStr(At(m, {8, 1, 1})), "x");
  EXPECT_EQ(CellToInt(At(m, {8, 1, 2})), 2);
  EXPECT_EQ(CellToInt(At(m, {8, 2})), 1);

  // A refused kind writes nothing at all.
  EXPECT_EQ(ErrorText([&] { m.PutValues(9, {5, TMakerValue::Currency(1)}); }), "Неподдерживаемый тип параметра");
  EXPECT_EQ(m.GetCell(9), nullptr);
  EXPECT_EQ(m.Count(0), 8);
}

TEST(ObjMaker, IndexLists) {
  int a = 0, b = 0;
  TIndexList list;
  list.Add(&a);
  list.Add(nullptr);
  list.Add(&b);
  TObjMaker m = TObjMaker::CreateNew();
  m.PutStr(2, "old");
  m.PutIndexList(2, list);
  auto back = m.GetIndexList(2);
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->Count(), 3);
  EXPECT_EQ(back->GetItem(1), &a);
  EXPECT_EQ(back->GetItem(2), nullptr);
  EXPECT_EQ(back->GetItem(3), &b);
  EXPECT_EQ(back->OwnKind, okNone);

  m.Enter(2);
  m.PutStr(2, "not a reference");
  m.LeaveLevel();
  EXPECT_EQ(m.GetIndexList(2), nullptr);
  EXPECT_EQ(Route(m), "");
  EXPECT_EQ(m.GetIndexList(5)->Count(), 0);

  m.PutIndexList(2, TIndexList());
  EXPECT_EQ(m.GetCell(2), nullptr);
}

TEST(ObjMaker, BlobOwnership) {
  TObjMaker m = TObjMaker::CreateNew();
  m.PutInt(1, 1);
  m.Enter(1);
  PObj extracted = m.ExtractObj(true);
  EXPECT_TRUE(ObjIsPacked(extracted));
  EXPECT_EQ(m.Obj(), nullptr);
  EXPECT_EQ(Route(m), "1");  // the routes stay

  m.SetObj(extracted);  // owned again (OwnsObj is still set); the routes are reset
  EXPECT_EQ(Route(m), "");
  EXPECT_EQ(m.GetInt(1), 1);

  PObj foreign = ObjNew(0);
  {
    TObjMaker view(foreign, false);
    view.PutInt(2, 2);
  }
  EXPECT_EQ(ObjCount(foreign, EmptyRoute()), 2);  // a maker that does not own leaves the blob
  TObjMaker holder(foreign, false);
  holder.SetObjRoute(ObjNew(0), nullptr, true);  // free_old frees even a blob it does not own
  holder.OwnsObj = true;

  m.NewObj(ctObject, 4, false);
  EXPECT_EQ(CellSize(ObjInfoCell(m.Obj())), 8);
  EXPECT_EQ(m.Count(0), 0);

  int32_t base[] = {3, 1};
  PRoute r = MakeRoute({3, 1});
  m.SetBaseRoute(r);
  RouteFree(r);
  EXPECT_EQ(Route(m), "3.1");
  EXPECT_TRUE(m.IsEmpty());
  m.PutInt(2, 5);
  EXPECT_FALSE(m.IsEmpty());
  m.EnterRoute(std::span<const int32_t>(base, 2), true);
  EXPECT_EQ(Route(m), "3.1.3.1");
  m.LeaveLevel();
  EXPECT_EQ(Route(m), "3.1");

  PRoute other = MakeRoute({4});
  m.SetRoute(other);
  RouteFree(other);
  EXPECT_EQ(Route(m), "4");
  m.Clear();
  EXPECT_EQ(m.Obj(), nullptr);
  EXPECT_EQ(m.CurrentRoute(), nullptr);
  EXPECT_EQ(m.GetInt(1), 0);
  EXPECT_EQ(ErrorText([&] { m.PutInt(1, 1); }), "Нет объекта для записи");
  m.SetObj(ObjNew(0));
  m.PutInt(1, 1);
  EXPECT_EQ(m.Count(0), 1);
}

TEST(ObjMaker, FileRoundTrip) {
  std::string dir = MakePrivateTempDir("objmaker");
  TObjMaker m = TObjMaker::CreateNew();
  m.PutValues(0, {1, "два", true});
  m.SaveToFile(dir + "sub\\rec.qxo");
  TObjMaker loaded = TObjMaker::CreateNew();
  loaded.LoadFromFile(dir + "sub/rec.qxo");
  EXPECT_EQ(loaded.GetInt(1), 1);
  EXPECT_EQ(loaded.GetStr(2), "два");
  EXPECT_TRUE(loaded.GetBool(3));
  std::filesystem::remove_all(dir);
}

// A typed view of the items of a list field, counting what the owner tells it.
class TItemMaker : public TObjMaker {
public:
  int32_t Value() const { return GetInt(1); }
};

class TListOwner : public TObjMaker {
public:
  TListOwner() : TObjMaker(ObjNew(0), true) {}
  void ChildCreated(int32_t field_index, TObjMaker* child) override {
    created.emplace_back(field_index, child);
  }
  std::vector<std::pair<int32_t, TObjMaker*>> created;
};

TEST(ObjMaker, ChildRecords) {
  TListOwner owner;
  owner.Enter(2);  // children live below the owner's current record
  for (int i = 1; i <= 3; ++i) {
    TMakerLevel list(owner, 4);
    TMakerLevel item(owner, i);
    owner.PutInt(1, i * 10);
  }
  TChildRecords& children = owner.GetChildren();
  EXPECT_EQ(children.ClassOf(4), nullptr);
  EXPECT_EQ(ErrorText([&] { children.Get(4, 1); }), "Не задан класс для свойства");
  EXPECT_EQ(Route(owner), "2");

  children.SetClass(4, MakerClassOf<TItemMaker>);
  EXPECT_EQ(children.IndexOfField(4), 0);
  EXPECT_EQ(children.IndexOfField(5), -1);
  auto* second = static_cast<TItemMaker*>(children.Get(4, 2));
  EXPECT_EQ(second->Value(), 20);
  EXPECT_EQ(RouteToStr(second->BaseRoute()), "2.4.2");
  EXPECT_FALSE(second->OwnsObj);
  EXPECT_EQ(children.Get(4, 2), second);  // cached
  ASSERT_EQ(owner.created.size(), 1u);
  EXPECT_EQ(owner.created[0], std::make_pair(int32_t{4}, static_cast<TObjMaker*>(second)));
  EXPECT_EQ(Route(owner), "2");

  // Writing through the child writes the owner's record.
  second->PutInt(2, 7);
  EXPECT_EQ(CellToInt(At(owner, {2, 4, 2, 2})), 7);

  // Deleting an item closes the gap and drops the cached children of the field.
  owner.DeleteChild(4, 1, false);
  EXPECT_EQ(CountAt(owner, {2, 4}), 2);
  auto* first = static_cast<TItemMaker*>(children.Get(4, 1));
  EXPECT_EQ(first->Value(), 20);
  EXPECT_EQ(owner.created.size(), 2u);

  owner.PackObj();  // packing may move the blob: every child is made anew
  EXPECT_EQ(static_cast<TItemMaker*>(children.Get(4, 2))->Value(), 30);
  EXPECT_EQ(owner.created.size(), 3u);

  auto view = TObjMaker::CreateFrom(MakerClassOf<TItemMaker>, &owner, 4, 0);
  EXPECT_EQ(RouteToStr(view->BaseRoute()), "2.4");
  auto alt = TObjMaker::CreateFrom(MakerClassOf<TItemMaker>, &owner, 0, 4);
  EXPECT_EQ(RouteToStr(alt->BaseRoute()), "2.4");
  owner.LeaveLevel();
}

TEST(ObjMaker, ClearItemWritesTheOutOfStepLine) {
  std::string dir = MakePrivateTempDir("objmakerlog");
  SysLogShutdown();
  SysLogInit(kSysLogToFile, dir + "maker.log", "");

  TObjMaker owner = TObjMaker::CreateNew();
  for (int i = 1; i <= 2; ++i) {
    TMakerLevel list(owner, 1);
    owner.PutInt(i, i);
  }
  TChildRecords& children = owner.GetChildren();
  children.SetClass(1, MakerClassOf<TItemMaker>);
  children.Get(1, 2);
  children.ClearItem(1, 5, false);  // beyond the cache: nothing, no line
  children.ClearItem(1, 1, true);
  SysLogShutdown();

  std::string text;
  {
    TMemoryStream s;
    s.LoadFromFile(dir + "maker.log");
    text.assign(static_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
  }
  EXPECT_NE(text.find("ObjectMaker: TChildRecords.Clear... метода БЫЛ рассинхронизирован с Get методом\n"),
            std::string::npos);
  EXPECT_EQ(text.find('\n'), text.size() - 1);  // one line only
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qx
