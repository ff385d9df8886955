// The small catalogue the tests of sortings, groupings and the cached properties build through the
// constructor: a store ("Склад") holds groups ("Группа", each keyed by "Код" and owned by one store
// through "Склад", listed in the store's "Группы") and items ("Товар", each in one store through
// "Склад", with "Код группы" and "Активен", and a reference "Группа" to its group).
#pragma once

#include <memory>
#include <string>

#include "metaedit/constructor/relations.h"
#include "metaedit/constructor/sortings.h"
#include "metaedit/tests/editing_support.h"

namespace qx::testing {

class CatalogTest : public EditingTest {
protected:
  void SetUp() override {
    EditingTest::SetUp();
    TMetaConstructor& c = Constructor();
    store_ = c.NewTypeCopy("Склад", tkcClass, StandardClass()->IDT)->LiveType();
    group_ = c.NewTypeCopy("Группа", tkcClass, StandardClass()->IDT)->LiveType();
    item_ = c.NewTypeCopy("Товар", tkcClass, StandardClass()->IDT)->LiveType();
    code_ = c.NewSimpleAttr(group_->IDT, "Код", 0, kIDTString)->IDA;
    item_code_ = c.NewSimpleAttr(item_->IDT, "Код группы", 0, kIDTString)->IDA;
    active_ = c.NewSimpleAttr(item_->IDT, "Активен", 0, 4)->IDA;
    group_store_ = Relate(group_, store_, "Склад", "Группы", groups_);
    item_store_ = Relate(item_, store_, "Склад", "Товары", items_);
    item_group_ = Relate(item_, group_, "Группа", "Товары", group_items_);
  }

  // A single relation from Many (the single end, named single_name) to One (the list, list_name):
  // the single end's IDA; list_ida gets the list's.
  int32_t Relate(TType* many, TType* one, const char* single_name, const char* list_name, int32_t& list_ida) {
    TAttr* single =
        Constructor().CreateRelationGet(many->IDT, 0, 0, 0, 0, 1, 0, rkSingle, list_name, single_name, one->IDT);
    list_ida = Constructor().OppositeAttrID(many, single->IDA);
    return single->IDA;
  }

  // A new sorting of the base list by the key and the locker attributes of its element class (0:
  // none), applied.
  std::unique_ptr<TSorting> NewSorting(const TType* owner, int32_t base_list, int32_t key, int32_t locker,
                                       const std::string& name = "") {
    std::unique_ptr<TSorting> sorting = TSorting::CreateForList(*TAttrAddr::CreateFromKeys(owner->IDT, base_list));
    if (key != 0) sorting->KeyRoute = TMetaRoute::CreateTo(key, false, 0, 0);
    if (locker != 0) sorting->LockerRoute = TMetaRoute::CreateTo(locker, false, 0, 0);
    sorting->Name = name;
    sorting->Apply();
    return sorting;
  }

  TAttr* Attr(const TType* type, int32_t ida) const { return AttrOfType(type, ida); }
  static int32_t InFunc(const char* name) { return FuncManager().IndexOfClassName(name, fkIncoming); }
  static int32_t OutFunc(const char* name) { return FuncManager().IndexOfClassName(name, fkOutgoing); }
  // The live incoming sockets of the attribute fed into the parameter.
  static int CountFed(const TAttr* attr, int32_t param_no) {
    int count = 0;
    for (TSocket* s = nullptr; attr->NextSocket(s, 0);)
      if (s->IsIn() && s->Code1 == param_no) ++count;
    return count;
  }
  static TSocket* FirstFed(const TAttr* attr, int32_t param_no) {
    for (TSocket* s = nullptr; attr->NextSocket(s, 0);)
      if (s->IsIn() && s->Code1 == param_no) return s;
    return nullptr;
  }

  TType* store_ = nullptr;
  TType* group_ = nullptr;
  TType* item_ = nullptr;
  int32_t code_ = 0;                          // Группа."Код"
  int32_t item_code_ = 0;                     // Товар."Код группы"
  int32_t active_ = 0;                        // Товар."Активен"
  int32_t group_store_ = 0, groups_ = 0;      // Группа."Склад", Склад."Группы"
  int32_t item_store_ = 0, items_ = 0;        // Товар."Склад", Склад."Товары"
  int32_t item_group_ = 0, group_items_ = 0;  // Товар."Группа", Группа."Товары"
};

}  // namespace qx::testing
