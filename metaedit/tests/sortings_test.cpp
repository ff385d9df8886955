// Sortings: the attribute made as a copy of its base list with its own name, role, key and
// triggers, the connection whose end functional and parameters follow the key and the locker, the
// refusals, a bound sorting storing only its name and mark, and the lookups over sortings.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/tests/test_support.h"
#include "metaedit/alteration/struct_alteration.h"
#include "metaedit/tests/catalog_model.h"

namespace qx::testing {
namespace {

// Exercises sortings over the lists of the fixture's catalog model, mostly from two sides: the
// object that built the sorting and a fresh one made from the stored attribute by CreateFromAttr.
// A sorting comes from NewSorting, or from CreateForList when a field has to be set before Apply;
// SortAttrLive then gives its attribute and EndOf the socket whose links carry the set side, key
// and locker. Cases in a table share one model, so the loops that build sortings successfully
// delete each one before the next.
class SortingsTest : public CatalogTest {
protected:
  // The end socket of the sorting's connection: two main links back from its target socket.
  const TSocket* EndOf(const TSorting& sorting) {
    // GetChainEnd also takes a type and an attribute variable; only the returned socket is of use
    // here.
    TType* type = nullptr;
    TAttr* attr = nullptr;
    return TMetaStructAlteration::GetChainEnd(store_->IDT, sorting.MainInSocket(), type, attr);
  }
};

TEST_F(SortingsTest, ANewSortingIsNamedKeyedAndConnectedByItsKeyAndLocker) {
  struct TCase {
    const char* What;
    bool Key, Locker;
    const char* Given;
    const char* Name;
    const char* EndFunc;
  };
  // A derived name has one part per end, joined by a slash when both are present. A given name
  // replaces all of it, yet the end functional still follows the key and locker, as the last two
  // rows show.
  const TCase cases[] = {
      {"key only", true, false, "", "sort_by_Код группы", "TOutFunc_AtomEqualContext"},
      {"locker only", false, true, "", "filter_by_Активен", "TOutFunc_EqualWithLogicLocker"},
      {"key and locker", true, true, "", "sort_by_Код группы/filter_by_Активен", "TOutFunc_EqualWithKeyAndLogicLocker"},
      {"a name given", true, true, "по коду", "по коду", "TOutFunc_EqualWithKeyAndLogicLocker"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // Attribute number 0 stands for an absent key or locker.
    std::unique_ptr<TSorting> made =
        NewSorting(store_, items_, c.Key ? item_code_ : 0, c.Locker ? active_ : 0, c.Given);
    const TAttr* attr = made->SortAttrLive();
    ASSERT_NE(attr, nullptr);
    EXPECT_EQ(attr->Name, c.Name);
    EXPECT_TRUE(TMetaConstructor::IsSortingAttr(attr));
    EXPECT_TRUE(attr->IsMulti());
    EXPECT_EQ(attr->ValueType(), item_);
    // A locker alone leaves the list without a key type.
    EXPECT_EQ(attr->KeyType, c.Key ? Type(kIDTString) : nullptr);
    EXPECT_EQ(attr->DelTrigger + attr->RstrDelTrgr + attr->RstrLackTrgr, 0);
    EXPECT_TRUE(attr->GUID.empty());
    const TSocket* end = EndOf(*made);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(FuncRegIndex(end->OutFunc()), OutFunc(c.EndFunc));
    // The key goes on link 2 and the locker on link 3, or the locker alone on link 2.
    EXPECT_EQ(end->LinkAttr(2), Attr(item_, c.Key ? item_code_ : active_));
    // Link 3 is filled only when both ends exist: with the key alone, link 2 holds item_code_ and
    // link 3 stays null.
    EXPECT_EQ(end->LinkAttr(3), c.Key && c.Locker ? Attr(item_, active_) : nullptr);

    // Read back as the running program reads it.
    std::unique_ptr<TSorting> read = TSorting::CreateFromAttr(store_, attr->IDA);
    EXPECT_EQ(read->BaseListAttr(), Attr(store_, items_));
    EXPECT_EQ(read->ElementClass(), item_);
    EXPECT_EQ(read->Name, c.Name);
    EXPECT_EQ(read->Key().IDA(), c.Key ? item_code_ : 0);
    EXPECT_EQ(read->Locker().IDA(), c.Locker ? active_ : 0);
    EXPECT_EQ(read->Key().Type, c.Key ? item_ : nullptr);
    // FindSortingAttr takes the locker before the key, the reverse of NewSorting. An absent end is
    // passed as null.
    EXPECT_EQ(FindSortingAttr(store_, Attr(store_, items_), read->LockerAttr(), read->KeyAttr()), attr);
    EXPECT_EQ(ListKeyAttr(store_, attr->IDA), c.Key ? item_code_ : 0);
    // The last two cases have the same base, key and locker, so a sorting left over from the third
    // would also match the lookup in the fourth.
    made->Delete();
  }
  Commit();
}

TEST_F(SortingsTest, TheBaseListsTypeListsReachItsSortings) {
  std::unique_ptr<TSorting> made = NewSorting(store_, items_, item_code_, 0);
  TType* special = Constructor().NewTypeCopy("Особый товар", tkcClass, item_->IDT)->LiveType();
  std::unique_ptr<TVAttr> base = BoundAttr(store_, items_);
  // The sorting already exists when the type is added, so finding it there shows that Apply on the
  // base list carries the change over, not that it was copied at creation.
  base->Props().VTL_LEGAL.AddType(special);
  base->Apply();
  EXPECT_TRUE(made->SortAttrLive()->VTL_LEGAL.Contains(special));
}

TEST_F(SortingsTest, CheckRefusesABaseThatIsNoRelationListAndASortingWithoutKeyOrLocker) {
  // A multiple reference list made without a relation: it passes the list check and so reaches the
  // relation check.
  const int32_t plain =
      Constructor()
          .NewAttrCopy(store_->IDT, "Заметки", 0, "", 0, 0, 0, nullptr, PhysicMulti2Outside, item_->IDT)
          ->Attr()
          ->AttrKey();
  struct TCase {
    const char* What;
    const TType* Owner;
    int32_t Base;
    int32_t Key;
    const char* Text;
  };
  // The first two rows name a key and the third has a valid base, so each row breaks just the rule
  // whose text it expects.
  const TCase cases[] = {
      {"a single reference", item_, item_store_, code_, "в качестве базового атрибута должен быть выбран список"},
      {"a list outside any relation", store_, plain, item_code_,
       "сортировка строится только относительно базового атрибута отношения"},
      {"neither key nor locker", store_, items_, 0, "ключ или блокиратор должен быть указан"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    ExpectRefused([&] { NewSorting(c.Owner, c.Base, c.Key, 0); }, c.Text);
  }
}

TEST_F(SortingsTest, ABoundSortingStoresOnlyItsNameAndMarkAndKeepsItsConnection) {
  std::unique_ptr<TSorting> made = NewSorting(store_, items_, item_code_, 0);
  const int32_t ida = made->SortAttrLive()->IDA;
  const TSocket* end = EndOf(*made);
  // The number is copied before the edit, so the later comparison doesn't depend on the old socket
  // pointer.
  const int32_t end_ids = end->IDS;
  const int sockets = Attr(store_, ida)->SocketCount();

  std::unique_ptr<TSorting> bound = TSorting::CreateFromAttr(store_, ida);
  EXPECT_FALSE(bound->IsNew);
  // The key route is changed on purpose: after Apply the sorting must still read back item_code_,
  // with the same end socket and socket count.
  bound->KeyRoute = TMetaRoute::CreateTo(active_, false, 0, 0);
  bound->Name = "по коду";
  bound->UMark = true;
  bound->Apply();

  const TAttr* attr = Attr(store_, ida);
  EXPECT_EQ(attr->Name, "по коду");
  // UMark is stored as the kAttrKeyUnique flag, which FullName shows as the [U] prefix.
  EXPECT_TRUE(attr->Flag(kAttrKeyUnique));
  EXPECT_EQ(attr->FullName(), "[U] Товар_по коду");
  EXPECT_EQ(attr->SocketCount(), sockets);
  std::unique_ptr<TSorting> read = TSorting::CreateFromAttr(store_, ida);
  EXPECT_EQ(read->Key().IDA(), item_code_);
  EXPECT_EQ(EndOf(*read)->IDS, end_ids);
  EXPECT_TRUE(read->UMark);
  Commit();
}

TEST_F(SortingsTest, ARelationFilterReachesTheConnectionOnlyAcrossACounterpartWithElements) {
  // A transfer's list end: its counterpart in the element class is an array of two references.
  TType* route_class = Constructor().NewTypeCopy("Маршрут", tkcClass, StandardClass()->IDT)->LiveType();
  const int32_t number = Constructor().NewSimpleAttr(route_class->IDT, "Номер", 0, kIDTString)->IDA;
  TAttr* ends = Constructor().CreateRelationGet(route_class->IDT, 0, 0, 0, 0, 2, 0, rkTransfer, "Маршруты", "Пункты",
                                                store_->IDT);
  // The array of two references lives in the route class; its opposite, the list in store_, is the
  // base to sort.
  const int32_t routes = Constructor().OppositeAttrID(route_class, ends->IDA);
  struct TCase {
    const char* What;
    int32_t Base, Key, Filter;
    int32_t Read;     // the filter read back from the connection
    uint16_t Whole;   // the set side's whole-array mark
  };
  // The counterpart of routes has two elements, so filter 2 is kept and the whole-array mark is 0.
  // Filter 3 is out of range and reads back as 0 with mark 1, just like no filter. For items_ the
  // filter is dropped too, but the mark stays 0.
  const TCase cases[] = {
      {"the second element of the counterpart", routes, number, 2, 2, 0},
      {"no filter: the whole counterpart", routes, number, 0, 0, 1},
      {"an element the counterpart lacks is dropped", routes, number, 3, 0, 1},
      {"a counterpart without elements drops the filter", items_, item_code_, 3, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // CreateForList leaves the sorting unapplied, so that ListElement can be set before Apply
    // builds the connection.
    std::unique_ptr<TSorting> made = TSorting::CreateForList(*TAttrAddr::CreateFromKeys(store_->IDT, c.Base));
    made->KeyRoute = TMetaRoute::CreateTo(c.Key, false, 0, 0);
    made->ListElement = c.Filter;
    made->Apply();
    // Link 1 of the end socket leads to the set side, which holds the element filter; the
    // whole-array mark is the lowest bit of its SockFlags.
    const TSocket* set_side = EndOf(*made)->LinkSocket(1);
    ASSERT_NE(set_side, nullptr);
    EXPECT_EQ(set_side->Element, c.Read);
    EXPECT_EQ(set_side->SockFlags & 1, c.Whole);
    std::unique_ptr<TSorting> read = TSorting::CreateFromAttr(store_, made->SortAttrLive()->IDA);
    EXPECT_EQ(read->ListElement, c.Read);
    EXPECT_EQ(read->BaseListAttr(), Attr(store_, c.Base));
    // Three cases share the same base and key, so each sorting goes before the next is made.
    made->Delete();
  }
  Commit();
}

TEST_F(SortingsTest, FindSortingAttrMatchesBaseKeyAndLockerExactly) {
  // The temporary TSorting is destroyed at the end of the statement, while the attribute it made
  // stays in the model and can be compared by pointer.
  const TAttr* by_code = NewSorting(store_, items_, item_code_, 0)->SortAttrLive();
  const TAttr* active = NewSorting(store_, items_, 0, active_)->SortAttrLive();
  const TAttr* both = NewSorting(store_, items_, item_code_, active_)->SortAttrLive();
  struct TCase {
    const char* What;
    int32_t Base, Locker, Key;
    const TAttr* Found;
  };
  // The role counts as well as the attribute: active_ is found as a locker but not as a key.
  const TCase cases[] = {
      {"key", items_, 0, item_code_, by_code},
      {"locker", items_, active_, 0, active},
      {"key and locker", items_, active_, item_code_, both},
      {"another key", items_, 0, active_, nullptr},
      {"another base list", groups_, 0, item_code_, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(FindSortingAttr(store_, Attr(store_, c.Base), c.Locker == 0 ? nullptr : Attr(item_, c.Locker),
                              c.Key == 0 ? nullptr : Attr(item_, c.Key)),
              c.Found);
  }
  // With neither end given, the lookup raises an error instead of returning null.
  ExpectQX([&] { FindSortingAttr(store_, Attr(store_, items_), nullptr, nullptr); },
           "(KeyAttr = nil) and (FilterAttr = nil)");
}

TEST_F(SortingsTest, ListKeyAttrRefusesAKeyedReferenceListThatIsNeitherRelationNorSorting) {
  std::unique_ptr<TVAttr> odd = NewAttr(store_, "Другие", item_, PhysicMulti2Outside);
  // The descriptor and the key type together give a keyed reference list that is neither a
  // relation nor a sorting, so ListKeyAttr ends at its isSortingAttr check.
  odd->Props().X1 = RelationDescriptor(1, rkSingle, 1, 0);
  odd->Props().SetKeyType(TTypeAddr::CreateFromKey(kIDTString));
  odd->SetDefaultTriggers();
  odd->Apply();
  ExpectQX([&] { ListKeyAttr(store_, odd->Attr()->AttrKey()); }, "IF ... ELSE ...: isSortingAttr(Attr)");
}

}  // namespace
}  // namespace qx::testing
