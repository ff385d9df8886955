/*
 * Checks a data source's column list, its attribute options and its sorting properties in memory:
 * which position a column takes, which calls set a change flag, and what survives being saved to a
 * record. Attribute addresses come from two small helpers, and the round-trip tests save one
 * object, read the blob into a second one and compare the two field by field. The fixture holds
 * the value-class and model scopes for the length of each test.
 */
#include "runtime/datasource/ds_columns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/cells/blob.h"
#include "foundation/cells/errors.h"
#include "model/atoms/atoms.h"
#include "model/atoms/value_physic.h"
#include "runtime/tests/records_support.h"

namespace qx {
namespace {

std::unique_ptr<TOMAttrAddr> Attr(int32_t idt, int32_t ida, int32_t elem = 0) {
  return TOMAttrAddr::CreateFor(idt, ida, elem);
}

// The attribute is reached through one step: PathAttr(40, 7, 5) starts at type 40, steps over
// attribute 7 and ends at attribute 5. A column's path then has two steps, against one for
// Attr(40, 5).
std::unique_ptr<TOMAttrAddr> PathAttr(int32_t idt, int32_t step_ida, int32_t ida) {
  auto addr = TOMAttrAddr::CreateFor(idt, ida, 0);
  addr->AddStep(step_ida, 0);
  return addr;
}

// The record's blob read back through a view, as a peer or a stored configuration hands it over.
template <class Save, class Load>
void RoundTrip(Save save, Load load) {
  TObjMaker record = TObjMaker::CreateNew();
  save(record);
  // Declared before the view, the holder is destroyed after it, so the blob outlives everything
  // that reads from it.
  TObjHolder blob(record.ExtractObj(true));
  ObjValidate(blob.get());
  TObjMaker view(blob.get(), false);
  load(view);
}

// Members are built in this order and destroyed in reverse, so the value classes are there before
// the model scope starts and until it has ended.
class DSColumnsTest : public ::testing::Test {
protected:
  test::TValueClassesScope classes_;
  test::TStandardModelScope model_;
};

// Item counts from 0 while Index counts from 1. Removing the second of three columns leaves a null
// hole and Count stays 3; the next column added fills that hole, becoming Item(1) with Index 2,
// and the third column never moves.
TEST_F(DSColumnsTest, ColumnsTakeTheFirstFreePosition) {
  TASCList list;
  auto* first = new TAttrSelectionContext(nullptr, Attr(40, 5));
  auto* second = new TAttrSelectionContext(nullptr, Attr(40, 6));
  auto* third = new TAttrSelectionContext(nullptr, Attr(40, 7));
  list.AddContext(first);
  list.AddContext(second);
  list.AddContext(third);
  list.RemoveContext(second);  // freed: the list owns its columns
  EXPECT_EQ(list.Item(1), nullptr);
  ASSERT_EQ(list.Count(), 3);

  auto* added = new TAttrSelectionContext(nullptr, Attr(40, 8));
  list.AddContext(added);
  EXPECT_EQ(list.Item(1), added);
  EXPECT_EQ(added->Index, 2);
  EXPECT_EQ(third->Index, 3);
  // Cleared first, so that the removal alone can account for the flag checked below.
  list.Changed = false;
  list.RemoveContext(added);
  EXPECT_EQ(list.Item(1), nullptr);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_TRUE(list.Changed);

  // A list that does not own its columns only gives up their places.
  TASCList borrowed(false);
  // This column lives on the stack, so a list that deleted it would corrupt memory. It is also
  // destroyed before the list, which the final Clear leaves without a pointer to it.
  TAttrSelectionContext kept(nullptr, Attr(40, 9));
  borrowed.AddContext(&kept);
  borrowed.RemoveContext(&kept);
  // Index 0 means the column stands in no list.
  EXPECT_EQ(kept.Index, 0);
  borrowed.AddContext(&kept);
  EXPECT_EQ(kept.Index, 1);
  // Emptied by any way, the list lets its columns go.
  borrowed.Clear();
  EXPECT_EQ(kept.Index, 0);
}

TEST_F(DSColumnsTest, SettersMarkOnlyRealChanges) {
  TAttrSelectionContext column(nullptr, Attr(40, 5));
  // A new address object with equal content: the setter has to compare values, not pointers, for
  // the column to stay unchanged.
  column.SetAttrAddr(Attr(40, 5));
  column.SetKind(0);
  column.SetOutFunc(0);
  column.SetScriptText("");
  EXPECT_FALSE(column.Changed);
  // Asking for the path here builds it before the address changes; otherwise the later check could
  // not tell a refreshed path from a first one.
  ASSERT_NE(column.GetPath(), nullptr);
  EXPECT_EQ(column.GetPath()->StepCount(), 1);
  column.SetAttrAddr(PathAttr(40, 7, 5));
  EXPECT_TRUE(column.Changed);
  EXPECT_EQ(column.GetPath()->StepCount(), 2) << "the cached path follows the address";

  TASCList list;
  list.AddContext(new TAttrSelectionContext(nullptr, Attr(40, 6)));
  list.Changed = false;
  EXPECT_FALSE(list.IsChanged());
  // Only the column is touched, yet the list reports the change, so IsChanged looks into its
  // columns as well. SetAllChanged(false) clears both levels.
  list.Item(0)->SetKind(1);
  EXPECT_TRUE(list.IsChanged());
  list.SetAllChanged(false);
  EXPECT_FALSE(list.IsChanged());
}

TEST_F(DSColumnsTest, ParamKey) {
  struct Case {
    const char* what;
    bool near, far;
    intptr_t key;
  };
  const Case cases[] = {
      {"no parameters", false, false, 0},
      {"near parameter", true, false, 2},
      {"far parameter", false, true, 2},
      {"both", true, true, 2},
  };
  for (const Case& c : cases) {
    TASCList list;
    // This filler puts the tested column second, so the expected key 2 coincides with its Index.
    // Either parameter is enough for a key, and having both gives the same one.
    list.AddContext(new TAttrSelectionContext(nullptr, Attr(40, 5)));
    auto* column = new TAttrSelectionContext(nullptr, Attr(40, 6));
    list.AddContext(column);
    if (c.near) column->SetOutFuncNearParam(std::make_unique<TOMValue>(test::kNumberType, 0));
    if (c.far) column->SetOutFuncFarParam(std::make_unique<TOMValue>(test::kNumberType, 0));
    EXPECT_EQ(column->ParamKey(), c.key) << c.what;
  }
}

TEST_F(DSColumnsTest, ColumnListRecordKeepsPositionsAndFields) {
  TASCList list;
  auto* full = new TAttrSelectionContext(nullptr, PathAttr(40, 7, 5));
  list.AddContext(new TAttrSelectionContext(nullptr, Attr(40, 1)));
  list.AddContext(full);
  // The list frees this column, and the record must still carry the gap, or the remaining column
  // would come back with Index 1.
  list.RemoveContext(list.Item(0));  // position 1 free
  full->SetKind(1);
  full->SetOutFunc(12);
  full->SetEditRefAddr(Attr(40, 9, 2));
  auto near = std::make_unique<TOMValue>(test::kNumberType, PhysicSingle);
  SetValFloat(near->GetValue(), 2.5L);
  full->SetOutFuncNearParam(std::move(near));
  auto far = std::make_unique<TOMValue>(test::kStringType, PhysicOutside);
  SetValString(far->GetValue(), "дальний");
  full->SetOutFuncFarParam(std::move(far));
  full->SetNestedAddr(TOMDObjAddr::CreateForObject(77));
  full->SetScriptText("Результат := 1;");

  // Not owning its columns, this list leaves the loaded ones to the loop at the end, where
  // deleting the null first item does nothing.
  TASCList loaded(false);
  RoundTrip([&](TObjMaker& r) { list.SaveToRecord(r); }, [&](TObjMaker& r) { loaded.LoadFromRecord(r); });
  ASSERT_EQ(loaded.Count(), 2);
  EXPECT_EQ(loaded.Item(0), nullptr);
  TAttrSelectionContext* c = loaded.Item(1);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Index, 2);
  EXPECT_EQ(c->Kind(), 1);
  EXPECT_EQ(c->OutFunc(), 12);
  EXPECT_TRUE(CustomValuesEqual(c->AttrAddr(), full->AttrAddr()));
  EXPECT_TRUE(CustomValuesEqual(c->EditRefAddr(), full->EditRefAddr()));
  ASSERT_NE(c->OutFuncNearParam(), nullptr);
  ASSERT_NE(c->OutFuncFarParam(), nullptr);
  // The text form uses a decimal comma, so the stored 2.5 reads as "2,5".
  EXPECT_EQ(ValText(c->OutFuncNearParam()->Value()), "2,5");
  EXPECT_EQ(c->OutFuncFarParam()->TypeId, test::kStringType);
  EXPECT_EQ(ValText(c->OutFuncFarParam()->Value()), "дальний");
  EXPECT_TRUE(CustomValuesEqual(c->NestedAddr(), full->NestedAddr()));
  EXPECT_EQ(c->ScriptText(), "Результат := 1;");
  // The borrowed list did not own what it loaded; the columns go with their owner here.
  for (int i = 0; i < loaded.Count(); ++i) delete loaded.Item(i);
}

TEST_F(DSColumnsTest, AColumnRecordWithAFieldOfTheWrongKindIsRefused) {
  TAttrSelectionContext column(nullptr, Attr(40, 5));
  TObjMaker record = TObjMaker::CreateNew();
  // Field 4 gets an object address, a kind of value the column's loader does not accept there.
  record.PutCell(4, TCustomValue::ToCell(TOMDObjAddr::CreateForObject(3).get()).release());
  EXPECT_THROW(column.LoadFromRecord(record), Exception);
  EXPECT_TRUE(CustomValuesEqual(column.AttrAddr(), Attr(40, 5).get())) << "nothing changed";
}

TEST_F(DSColumnsTest, AttrOptions) {
  TDSAttrOptions options;
  // The inner catch checks the message and rethrows, so the outer check still sees the exception.
  // Searching needs the class to be set first.
  EXPECT_THROW(
      {
        try {
          options.Find(*Attr(40, 5));
        } catch (const Exception& e) {
          EXPECT_STREQ(e.what(), "Класс не передан");
          throw;
        }
      },
      Exception);

  options.SetClass(40);
  auto option = std::make_unique<TDSAttrOption>();
  option->SetAttrAddr(Attr(40, 5));
  option->SetMustInit(true);
  option->SetDefaultValue(TAtomString::CreateFrom("нет"));
  // Taken before the move, which leaves the unique_ptr empty; Find is later expected to return
  // this very object.
  TDSAttrOption* added = option.get();
  options.Add(std::move(option));
  auto other = std::make_unique<TDSAttrOption>();
  other->SetAttrAddr(Attr(40, 6));
  other->SetNoLinkInit(true);
  options.Add(std::move(other));
  EXPECT_EQ(options.Find(*Attr(40, 5)), added);
  EXPECT_EQ(options.Find(*Attr(40, 7)), nullptr);

  TDSAttrOptions loaded;
  loaded.SetClass(40);
  RoundTrip([&](TObjMaker& r) { options.SaveToRecord(r); }, [&](TObjMaker& r) { loaded.LoadFromRecord(r); });
  ASSERT_EQ(loaded.Count(), 2);
  EXPECT_FALSE(loaded.Changed);
  EXPECT_TRUE(loaded.Item(0)->MustInit());
  ASSERT_NE(loaded.Item(0)->DefaultValue(), nullptr);
  EXPECT_EQ(loaded.Item(0)->DefaultValue()->GetText(), "нет");
  EXPECT_FALSE(loaded.Item(0)->NoLinkInit());
  EXPECT_TRUE(loaded.Item(1)->NoLinkInit());
  EXPECT_FALSE(loaded.Item(1)->MustInit());
  EXPECT_EQ(loaded.Item(1)->DefaultValue(), nullptr);

  loaded.Remove(loaded.Item(0));
  EXPECT_EQ(loaded.Count(), 1);
  EXPECT_TRUE(loaded.Changed);
  auto copy = options.Clone();
  EXPECT_EQ(copy->Count(), 2);
  EXPECT_EQ(copy->ClassId(), 40);
  // The clone holds options of its own, so changing them leaves the source alone.
  EXPECT_NE(copy->Item(0), options.Item(0));
}

TEST_F(DSColumnsTest, SortingProps) {
  TDSSortingProps fresh;
  EXPECT_TRUE(fresh.AllowDynamic());
  // The attribute list stays null until something is added to it.
  EXPECT_EQ(fresh.Attrs(), nullptr);

  TDSSortingProps props;
  props.SetAllowDynamic(false);
  props.SetDefaultSortAttr(Attr(40, 5));
  props.SetFilterKey(Attr(40, 8));
  props.FindOrAdd(*Attr(40, 5))->SetAllowed(true);
  props.FindOrAdd(*Attr(40, 6));
  EXPECT_EQ(props.IndexOf(*Attr(40, 6)), 1);
  EXPECT_EQ(props.FindOrAdd(*Attr(40, 6)), props.Attr(1));
  props.Changed = false;
  // A newly added entry is not allowed by default, so this call changes nothing. The next one
  // does, and the change reaches the flag of the owning properties.
  props.Attr(1)->SetAllowed(false);
  EXPECT_FALSE(props.Changed) << "the same value";
  props.Attr(1)->SetAllowed(true);
  EXPECT_TRUE(props.Changed);

  TDSSortingProps loaded;
  RoundTrip([&](TObjMaker& r) { props.SaveToRecord(r); }, [&](TObjMaker& r) { loaded.LoadFromRecord(r); });
  EXPECT_FALSE(loaded.AllowDynamic());
  EXPECT_TRUE(CustomValuesEqual(loaded.DefaultSortAttr(), Attr(40, 5).get()));
  EXPECT_TRUE(CustomValuesEqual(loaded.FilterKey(), Attr(40, 8).get()));
  ASSERT_EQ(loaded.AttrCount(), 2);
  EXPECT_TRUE(loaded.Attr(0)->Allowed());
  EXPECT_TRUE(loaded.Attr(1)->Allowed());

  // A record without field 3 loads with AllowDynamic false.
  TDSSortingProps without;
  // Only field 1 is written. The load replaces the true that a fresh object starts with by false,
  // and leaves Changed set.
  RoundTrip([&](TObjMaker& r) { r.PutCell(1, TCustomValue::ToCell(Attr(40, 5).get()).release()); },
            [&](TObjMaker& r) { without.LoadFromRecord(r); });
  EXPECT_FALSE(without.AllowDynamic());
  EXPECT_TRUE(without.Changed);

  auto copy = props.Clone();
  EXPECT_EQ(copy->AttrCount(), 2);
  EXPECT_FALSE(copy->AllowDynamic());
  // Clear empties more than the attribute list: the copied filter key goes too.
  copy->Clear();
  EXPECT_EQ(copy->AttrCount(), 0);
  EXPECT_EQ(copy->FilterKey(), nullptr);
}

}  // namespace
}  // namespace qx
