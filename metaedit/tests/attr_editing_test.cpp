// Attribute editing: the rules a new or changed attribute must keep, the triggers of references,
// the writes and the deletion of attributes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/tests/test_support.h"
#include "metaedit/tests/editing_support.h"
#include "model/om/om_startup.h"

namespace qx::testing {
namespace {

// Compares whole lines, so a log entry that merely contains the text does not count and the
// expected lines must be given in full.
bool Has(const std::vector<std::string>& lines, const std::string& text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

using AttrEditingTest = EditingTest;

TEST_F(AttrEditingTest, AnUnnamedAttributeOfAnAtomicTypeTakesTheTypesNameAndAClassValuedOneStaysUnnamed) {
  std::unique_ptr<TVAttr> first = NewAttr(person_, "", Type(kIDTNumber));
  first->Apply();
  EXPECT_EQ(first->LiveAttr()->Name, "Число");
  // The type's name is already taken in this class by the first attribute, so a number is
  // appended: "Число" becomes "Число 1".
  std::unique_ptr<TVAttr> second = NewAttr(person_, "", Type(kIDTNumber));
  second->Apply();
  EXPECT_EQ(second->LiveAttr()->Name, "Число 1");
  std::unique_ptr<TVAttr> reference = NewAttr(person_, "", firm_, PhysicOutside);
  reference->Apply();
  EXPECT_EQ(reference->LiveAttr()->Name, "");
  // Numbered above every slot of the owner's family.
  EXPECT_EQ(first->Attr()->AttrKey(), 5);
  EXPECT_EQ(second->Attr()->AttrKey(), 6);
}

// The bad edits sit one to a case, so the text that comes back shows which rule spoke. The cases
// hold functions, not copies: a copy is built in the loop, right before its own Apply.
TEST_F(AttrEditingTest, EveryRuleRefusesWithItsTextAndLeavesTheModelAsItWas) {
  struct TCase {
    const char* Text;
    std::function<std::unique_ptr<TVAttr>()> Make;
  };
  using TEdit = std::function<void(TVAttr&)>;
  // The inner lambda runs long after this helper has returned, hence the capture by value of
  // owner, type, physic and edit. A case without an edit breaks its rule by the type and physic
  // alone.
  const auto new_in = [](TType* owner, int32_t value_idt, uint8_t physic, TEdit edit = nullptr) {
    return [=] {
      std::unique_ptr<TVAttr> copy = NewAttr(owner, "a", Type(value_idt), physic);
      if (edit) edit(*copy);
      return copy;
    };
  };
  // With relation set, the copy first gets triggers its kind and side allow, so the edit is the
  // one thing out of order. The edit has to come last: SetDefaultTriggers would overwrite a bad
  // DelTrigger, RstrDelTrgr or RstrLackTrgr.
  const auto bound = [](TType* owner, int32_t ida, bool relation, TEdit edit) {
    return [=] {
      std::unique_ptr<TVAttr> copy = BoundAttr(owner, ida);
      if (relation) copy->SetDefaultTriggers();
      edit(*copy);
      return copy;
    };
  };
  const auto bound_x = [&](TEdit edit) { return bound(a_, x_, false, edit); };
  const auto bound_up = [&](TEdit edit) { return bound(person_, 4, true, edit); };
  // Local pointers let the [=] lambdas of the table copy the classes themselves instead of
  // reaching the fixture's members through this.
  TType* const person = person_;
  TType* const firm = firm_;
  TType* const standard = StandardClass();
  const TCase cases[] = {
      {"запрещено менять физику значения атрибута", bound_x([](TVAttr& c) { c.Props().Physic = PhysicMulti1; })},
      {"запрещено менять комплекс ключа атрибута", bound_x([](TVAttr& c) { c.Props().KeyComplex = 1; })},
      {"запрещено менять тип отношения", bound_up([](TVAttr& c) { c.SetKind(rkAccordance); })},
      {"запрещено менять направление отношения", bound_up([](TVAttr& c) { c.SetDirection(1); })},
      {"запрещено менять роль атрибута в отношении", bound_up([](TVAttr& c) { c.SetRole(2); })},
      {"Недопустима смена функциональности стандартным атрибутам",
       bound_up([](TVAttr& c) { c.Props().CalcFunc().Index = EditTestFuncs().Calc; })},
      {"указана недопустимая точность значения для числового типа",
       new_in(person, kIDTNumber, PhysicSingle, [](TVAttr& c) { c.Props().Exactness = 11; })},
      {"ключуказана недопустимая точность значения для даты",
       new_in(person, kIDTString, PhysicMulti1, [](TVAttr& c) {
         // Type 11 is the date type, used again for "дата" in the last test. The list's values are
         // strings, so it is the key's exactness, KeyEtn, that is refused, at the same 4 that
         // SetPrecision is refused for a date value.
         c.Props().SetKeyType(TTypeAddr::CreateFromKey(11));
         c.Props().KeyEtn = 4;
       })},
      {"для унитарной ссылки кратность должна быть = 1",
       new_in(person, kIDTString, PhysicOutside,
              [](TVAttr& c) { c.Props().X1 = RelationDescriptor(2, rkSingle, 0, 1); })},
      {"для передаточной ссылки кратность должна быть = 2",
       new_in(person, kIDTString, PhysicOutside,
              [](TVAttr& c) { c.Props().X1 = RelationDescriptor(1, rkTransfer, 1, 1); })},
      {"для передаточной ссылки размерность массива должна быть равна 2",
       new_in(person, kIDTString, PhysicOutside,
              [](TVAttr& c) { c.Props().X1 = RelationDescriptor(2, rkTransfer, 0, 1); })},
      {"VTL_LEGAL содержит несовместмый тип данных",
       new_in(person, kIDTNumber, PhysicSingle,
              [](TVAttr& c) { c.Props().VTL_LEGAL.AddKey(kIDTString); })},
      {"VTL_TABOO содержит несовместмый тип данных",
       new_in(person, kIDTNumber, PhysicSingle,
              [](TVAttr& c) { c.Props().VTL_TABOO.AddKey(kIDTLogic); })},
      {"запрещено строить списки вложенных объектов",
       [=] { return NewAttr(person, "a", firm, PhysicMulti1); }},
      {"интервал допустим только для атомарных типов",
       [=] { return NewAttr(person, "a", firm, PhysicOutside | PhysicInterval); }},
      {"тип не поддерживает работу с интервалами",
       new_in(person, kIDTString, PhysicInterval)},
      {"атрибут может быть создан только в классе",
       [] { return TVAttr::CreateNew(kIDTNumber, false, 0, kIDTString, PhysicSingle, "a"); }},
      {"атрибуты можно создавать только в суперклассе и пользовательском классе",
       [=] { return NewAttr(standard, "a", Type(kIDTString)); }},
      {"внешний список не может быть динамическим",
       new_in(person, kIDTString, PhysicMulti2Outside, [](TVAttr& c) { c.Props().Store = 1; })},
      {"задано недопустимое значение триггера удаления",
       bound_up([](TVAttr& c) { c.Props().DelTrigger = 2; })},
      {"задано недопустимое значение триггера восстановления для случая, когда объект по ссылке удален",
       bound_up([](TVAttr& c) { c.Props().RstrDelTrgr = 4; })},
      {"задано недопустимое значение триггера восстановления для случая, когда объект по ссылке уничтожен",
       bound_up([](TVAttr& c) { c.Props().RstrLackTrgr = 0; })},
      {"для сортировки запрещены триггера",
       new_in(person, kIDTString, PhysicMulti2Outside, [](TVAttr& c) {
         // Value 3 is within both deletion masks of rkSingle (0x3B and 0x1F have bit 3, 0x08), so
         // the mask has nothing against it. It is the last argument, role 2, that makes this a
         // sorting and brings the refusal.
         c.Props().X1 = RelationDescriptor(1, rkSingle, 1, 2);
         c.Props().DelTrigger = 3;
       })},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    std::unique_ptr<TVAttr> copy = c.Make();
    // Taken before Apply because the table mixes new and bound copies. After a refusal a new copy
    // must still be new and a bound one still bound.
    const bool was_new = copy->IsNew;
    ExpectRefused([&] { copy->Apply(); }, c.Text);
    EXPECT_EQ(copy->IsNew, was_new);
  }
}

// The counterpart of the refused PhysicMulti2Outside case above: the same Store = 1 is accepted
// and kept for a PhysicMulti1 list.
TEST_F(AttrEditingTest, TheOuterListRuleConcernsOnlyOuterLists) {
  std::unique_ptr<TVAttr> inner = NewAttr(person_, "теги", Type(kIDTString), PhysicMulti1);
  inner->Props().Store = 1;
  inner->Apply();
  EXPECT_EQ(inner->LiveAttr()->Store, 1);
  EXPECT_TRUE(inner->LiveAttr()->IsMulti());
}

// Bit v of a mask says whether value v is allowed: 0x3B has bits 0, 1, 3, 4 and 5, so 2 is barred.
// Except for rkBUNG, whose masks are empty, the default in each row is a value its own mask
// allows.
TEST_F(AttrEditingTest, TheTriggerTableGivesEachKindAndSideItsMasksAndDefaults) {
  // The three rules stand in the order deletion, restoring with the target deleted, restoring with
  // the target destroyed. The loop casts the index to TAttrTrigger, so this order has to follow
  // that enumeration.
  struct TRow {
    uint8_t Kind;
    TTriggerRule Side0[3];
    TTriggerRule Side1[3];
  };
  const TRow rows[] = {
      {rkBUNG, {{0x00, 0}, {0x00, 0}, {0x00, 0}}, {{0x00, 0}, {0x00, 0}, {0x00, 0}}},
      {rkSingle, {{0x3B, 5}, {0x0F, 2}, {0x06, 2}}, {{0x1F, 3}, {0x0F, 2}, {0x06, 2}}},
      {rkEmbedding, {{0x06, 2}, {0x08, 3}, {0x06, 2}}, {{0x07, 0}, {0x09, 0}, {0x02, 1}}},
      {rkAccordance, {{0x3F, 5}, {0x0B, 3}, {0x02, 1}}, {{0x3F, 3}, {0x0F, 3}, {0x06, 2}}},
      {rkChain, {{0x3F, 4}, {0x0F, 2}, {0x06, 2}}, {{0x3F, 4}, {0x0F, 2}, {0x06, 2}}},
      {rkChaotic, {{0x3F, 5}, {0x0F, 2}, {0x06, 2}}, {{0x3F, 5}, {0x0F, 2}, {0x06, 2}}},
      {rkEnumeration, {{0x3B, 5}, {0x0F, 2}, {0x06, 2}}, {{0x1F, 3}, {0x0F, 2}, {0x06, 2}}},
      {rkInternal, {{0x3B, 5}, {0x0F, 2}, {0x06, 2}}, {{0x1F, 2}, {0x0F, 3}, {0x06, 2}}},
      {rkTransfer, {{0x3B, 5}, {0x0F, 2}, {0x06, 2}}, {{0x1F, 3}, {0x0F, 2}, {0x06, 2}}},
      {rkSingleInv, {{0x09, 0}, {0x01, 0}, {0x01, 0}}, {{0x09, 0}, {0x01, 0}, {0x01, 0}}},
  };
  for (const TRow& row : rows) {
    for (uint8_t side = 0; side < 2; ++side) {
      SCOPED_TRACE(std::to_string(row.Kind) + "/" + std::to_string(side));
      TVAttr copy;
      copy.SetKind(row.Kind);
      copy.SetDirection(side);
      // Or-ed in after the setters and before SetDefaultTriggers, so the final checks show that
      // filling in the triggers disturbs neither this upper half of X1 nor the kind and direction.
      copy.Props().X1 |= int64_t{77} << 32;  // the partner link stays
      copy.SetDefaultTriggers();
      const TTriggerRule* want = side == 0 ? row.Side0 : row.Side1;
      for (int t = 0; t < 3; ++t) {
        const TTriggerRule got = TriggerRule(row.Kind, side, static_cast<TAttrTrigger>(t));
        EXPECT_EQ(got.Mask, want[t].Mask) << t;
        EXPECT_EQ(got.Default, want[t].Default) << t;
      }
      EXPECT_EQ(copy.Props().DelTrigger, want[0].Default);
      EXPECT_EQ(copy.Props().RstrDelTrgr, want[1].Default);
      EXPECT_EQ(copy.Props().RstrLackTrgr, want[2].Default);
      EXPECT_EQ(copy.Kind(), row.Kind);
      EXPECT_EQ(copy.Direction(), side);
      EXPECT_EQ(copy.Props().X1 >> 32, 77);
    }
  }
  // One past the last kind of the table raises an error, whereas rkBUNG gets an empty rule.
  ExpectQX([] { TriggerRule(rkSingleInv + 1, 0, atDelete); }, "CASE OUT OF RANGE: AKind");
}

// The designer's texts of the triggers: a label each, and one text for every value a mask can
// allow (the masks above reach value 5 for deletion and 3 for restoring).
TEST_F(AttrEditingTest, EachTriggerValueHasItsDesignerText) {
  struct TRow {
    TAttrTrigger Trigger;
    const char* Caption;
    std::vector<std::string> Texts;
  };
  // The position of a text is the trigger value it describes, so inserting or reordering texts
  // would mislabel values. Both restoring triggers share this list.
  const std::vector<std::string> restore = {"Отсутствие реакции", "Прервать выполнение восстановления (генерация ошибки)",
                                            "Очистка значения ссылки", "Восстановить объект по ссылке"};
  const TRow rows[] = {
      {atDelete,
       "Триггер удаления",
       {"Отсутствие реакции", "Удаление объекта по ссылке", "Удаление объекта (ов) по ссылке, оставляя объекты связанными",
        "Ограничение удаление при наличии значения в ссылке", "Разрыв отношения", "Одностороннее расцепление"}},
      {atRestoreDeleted, "Объект удален", restore},
      {atRestoreDestroyed, "Объект отсутствует", restore},
  };
  for (const TRow& row : rows) {
    EXPECT_EQ(TriggerCaption(row.Trigger), row.Caption);
    // The number of texts bounds the masks checked below: six texts allow masks under 1 << 6 = 64,
    // which 0x3F (63) just meets, and four allow masks under 16, which 0x0F (15) just meets.
    const std::vector<std::string_view>& texts = TriggerValueTexts(row.Trigger);
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.end()), row.Texts) << row.Caption;
    // Every value some kind allows has its text.
    for (uint8_t kind = rkSingle; kind <= rkSingleInv; ++kind)
      for (uint8_t side = 0; side < 2; ++side)
        EXPECT_LT(TriggerRule(kind, side, row.Trigger).Mask, 1u << texts.size()) << row.Caption;
  }
}

TEST_F(AttrEditingTest, ADeleteTriggerIsWrittenOnlyWhenItsMaskAllowsIt) {
  struct TCase {
    uint8_t Kind;
    uint8_t Side;
    uint8_t Value;
    bool Accepted;
  };
  // Traced through the masks: for rkSingle side 0, 0x3B lacks bit 2 but has bit 4; for its side 1,
  // 0x1F has bit 4; for rkEmbedding side 0, 0x06 lacks bit 0, so even "no reaction" is refused.
  std::vector<TCase> cases = {{rkSingle, 0, 2, false}, {rkSingle, 0, 4, true}, {rkSingle, 1, 4, true},
                              {rkEmbedding, 0, 0, false}};
  // Value 8 lies beyond the six deletion values, and 1 << 8 = 256 meets no bit of a mask that ends
  // at 0x3F, so it must be refused whatever the kind.
  for (uint8_t kind = rkSingle; kind <= rkSingleInv; ++kind) cases.push_back({kind, 1, 8, false});
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Kind) + "/" + std::to_string(c.Side) + " = " + std::to_string(c.Value));
    std::unique_ptr<TVAttr> copy = NewAttr(person_, "ссылка", firm_, PhysicOutside);
    copy->SetKind(c.Kind);
    // A transfer reference must have multiplicity 2 and a single one 1; otherwise the multiplicity
    // rule could refuse the copy in place of the trigger rule under test.
    copy->SetMultiplicity(c.Kind == rkTransfer ? 2 : 1);
    copy->SetDirection(c.Side);
    copy->SetRole(1);
    // Needs the kind and direction already set, since the defaults depend on them, and must
    // precede the DelTrigger line, which it would overwrite. It also gives both restoring triggers
    // allowed values.
    copy->SetDefaultTriggers();
    copy->Props().DelTrigger = c.Value;
    if (c.Accepted) {
      copy->Apply();
      EXPECT_EQ(copy->LiveAttr()->DelTrigger, c.Value);
    } else {
      ExpectRefused([&] { copy->Apply(); }, "задано недопустимое значение триггера удаления");
    }
  }
}

TEST_F(AttrEditingTest, ABoundCopyMayChangeItsValueAndKeyTypesWithALogLine) {
  std::unique_ptr<TVAttr> x = BoundAttr(a_, x_);
  x->Props().SetAType(TTypeAddr::CreateFromKey(kIDTChar));
  x->Apply();
  EXPECT_EQ(AttrOfType(a_, x_)->AType, Type(kIDTChar));
  EXPECT_EQ(AttrOfType(d_, x_)->AType, Type(kIDTChar));  // and so do the descendants

  std::unique_ptr<TVAttr> list = NewAttr(a_, "теги", Type(kIDTString), PhysicMulti1);
  list->Props().SetKeyType(TTypeAddr::CreateFromKey(kIDTString));
  list->Apply();
  // A second copy bound to the attribute that list has just created. The change made through it
  // shows up in list->LiveAttr(), because both copies stand for the same attribute of the model.
  std::unique_ptr<TVAttr> keyed = BoundAttr(a_, list->Attr()->AttrKey());
  keyed->Props().SetKeyType(TTypeAddr::CreateFromKey(kIDTNumber));
  keyed->Apply();
  EXPECT_EQ(list->LiveAttr()->KeyType, Type(kIDTNumber));

  // Both type changes are warnings, not refusals. The key's line names class and attribute with
  // their numbers, then the old and the new key type, here from строка(10) to Число(15).
  const std::vector<std::string> lines = ConstructorLog();
  EXPECT_TRUE(Has(lines, "Запрещено менять тип атрибута, но можно"));
  EXPECT_TRUE(Has(lines, "Внимание! Меняется тип ключа спискового атрибута: A(" + std::to_string(a_->IDT) +
                             ").теги(" + std::to_string(list->Attr()->AttrKey()) +
                             ") Старый тип=строка(10) Новый тип=Число(15)"));
}

TEST_F(AttrEditingTest, TheMainFunctionalOfAReferenceMayOnlyBeNarrowedOrWidened) {
  std::unique_ptr<TVAttr> made = NewAttr(person_, "фирма", firm_, PhysicOutside);
  made->Props().X1 = RelationDescriptor(1, rkAccordance, 0, 1);
  made->Props().CalcFunc().Index = EditTestFuncs().Calc;
  // Comes after X1 is set, because the defaults are chosen by the kind and side held there.
  made->SetDefaultTriggers();
  made->Apply();
  const int32_t ida = made->Attr()->AttrKey();
  // Binds a fresh copy on each call, so every change starts from the functional the model holds at
  // that moment.
  const auto change_to = [&](int32_t index) {
    std::unique_ptr<TVAttr> copy = BoundAttr(person_, ida);
    copy->Props().CalcFunc().Index = index;
    copy->Apply();
  };
  // The order of the three changes matters. The refused one leaves Calc in place, CalcSub then
  // narrows it, and going back to Calc widens it, which is logged with a different line, the one
  // ending in 2.
  ExpectRefused([&] { change_to(EditTestFuncs().Other); }, "Недопустима смена основного функционала для ссылочных атрибутов");
  change_to(EditTestFuncs().CalcSub);
  EXPECT_TRUE(Has(ConstructorLog(), "Внимание! Переопределение ссылочного функционала."));
  change_to(EditTestFuncs().Calc);
  EXPECT_TRUE(Has(ConstructorLog(), "Внимание! Переопределение ссылочного функционала 2."));
  EXPECT_EQ(FuncRegIndex(AttrOfType(person_, ida)->CalcFunc()), EditTestFuncs().Calc);
}

TEST_F(AttrEditingTest, AFunctionalMustSuitTheAttribute) {
  // The probe's declaration now yields a logic value, which a string attribute cannot take in any
  // of the three functional kinds: 1 initialising, 2 main, 3 restricting.
  auto& decl = dynamic_cast<TInFuncDecl&>(*FuncManager().IncomingDecls().GetItem(EditTestFuncs().Probe));
  decl.ResultIDT = kIDTLogic;
  struct TCase {
    uint8_t Kind;
    const char* Text;
  };
  for (const TCase& c : {TCase{1, "инициализационный функционал несовместим с атрибутом"},
                         TCase{2, "основной функционал несовместим с атрибутом"},
                         TCase{3, "ограничивающий функционал несовместим с атрибутом"}}) {
    std::unique_ptr<TVAttr> copy = NewAttr(person_, "a", Type(kIDTString));
    copy->Props().SetFuncIndex(c.Kind, EditTestFuncs().Probe);
    ExpectRefused([&] { copy->Apply(); }, c.Text);
  }
  // The same probe on a logic attribute is accepted, so the refusals above came from the result
  // type and not from the probe itself.
  std::unique_ptr<TVAttr> logic = NewAttr(person_, "a", Type(kIDTLogic));
  logic->Props().SetFuncIndex(2, EditTestFuncs().Probe);
  logic->Apply();
  // The declaration belongs to FuncManager() and not to this test, so the logic result is
  // withdrawn once the last Apply has used it.
  decl.ResultIDT = 1;
  EXPECT_EQ(FuncRegIndex(logic->LiveAttr()->CalcFunc()), EditTestFuncs().Probe);
}

TEST_F(AttrEditingTest, TheClassNameAttributeGoesOnlyWithItsClass) {
  std::unique_ptr<TVAttr> name = NewAttr(person_, "имя", Type(kIDTString));
  name->Apply();
  std::unique_ptr<TVType> person = TVType::CreateForIDT(person_->IDT, true);
  // The editing copy names the primary attribute by its key, while the live class holds a pointer
  // to it, as the assertion after Apply shows. The attribute must therefore be applied before the
  // class.
  person->Props().PrimaryAttr = name->Attr()->AttrKey();
  person->Apply();
  ASSERT_EQ(person_->PrimaryAttr, name->LiveAttr());
  std::unique_ptr<TVAttr> doomed = BoundAttr(person_, name->Attr()->AttrKey());
  ExpectRefused([&] { doomed->Delete(); }, "Первичный атрибут класса можно удалить только вместе с классом.");

  std::unique_ptr<TVAttr> other = NewAttr(person_, "прочее", Type(kIDTString));
  other->Apply();
  other->Delete();
  // Deletion marks the attribute, which can still be reached through the copy afterwards.
  EXPECT_TRUE(other->LiveAttr()->Deleted);
}

TEST_F(AttrEditingTest, TheDescriptionTellsANewCopyFromABoundOne) {
  std::unique_ptr<TVAttr> copy = NewAttr(person_, "a", Type(kIDTString));
  std::string text;
  copy->Describe(text);
  EXPECT_EQ(text, "TVAttr isNew");
  copy->Apply();
  // The string still holds the first description, so the expected "TVAttr" also shows that
  // Describe replaces the text instead of appending to it.
  copy->Describe(text);
  EXPECT_EQ(text, "TVAttr");
}

TEST_F(AttrEditingTest, TheOnePropertySettersApplyABoundCopy) {
  TMetaConstructor& c = Constructor();
  c.RenameAttr(a_->IDT, x_, "икс");
  c.SetContextMark(a_->IDT, x_, 4);
  // Looks the attribute up by its current name, so the renaming to "икс" must already have been
  // applied.
  c.SetAttrGUIDByTypeName("A", "икс", "{00000000-0000-0000-0000-000000000001}");
  const TAttr* x = AttrOfType(a_, x_);
  EXPECT_EQ(x->Name, "икс");
  EXPECT_EQ(x->Store, 4);
  EXPECT_EQ(x->GUID, "{00000000-0000-0000-0000-000000000001}");
  c.SetFunctional(a_->IDT, x_, 2, TEditTestCalcFunc::StaticClass());
  EXPECT_EQ(FuncRegIndex(AttrOfType(a_, x_)->CalcFunc()), EditTestFuncs().Calc);
  // The functional kinds used here run from 1 to 3, so 4 is out of range and is refused.
  ExpectRefused([&] { c.SetFunctional(a_->IDT, x_, 4, TEditTestCalcFunc::StaticClass()); },
                "CASE OUT OF RANGE: AFuncKind");
  // The rule on where attributes may be made concerns new ones only.
  c.SetHidden(kIDTClassRoot, 2, true);
  EXPECT_TRUE(AttrOfType(ClassRoot(), 2)->IsHidden);
  c.SetPrecision(a_->IDT, x_, 1);
  EXPECT_EQ(AttrOfType(a_, x_)->Exactness, 1);
  // A rule that refuses the one property refuses the setter.
  std::unique_ptr<TVAttr> date = NewAttr(a_, "дата", Type(11));
  date->Apply();
  ExpectRefused([&] { c.SetPrecision(a_->IDT, date->Attr()->AttrKey(), 4); },
                "указана недопустимая точность значения для даты");
}

}  // namespace
}  // namespace qx::testing
