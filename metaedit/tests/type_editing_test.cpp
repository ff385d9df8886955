// Type editing: the type rules, the precision rule, creating classes with their inheritance and
// system attributes, adding parents and the class-name attribute.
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

using TypeEditingTest = EditingTest;

TEST_F(TypeEditingTest, ThePrecisionRuleBoundsNumbersDatesTimesAndEvents) {
  struct TCase {
    int32_t IDT;
    int16_t Precision;
    const char* Text;  // empty: accepted
  };
  // The rows sit on both sides of each limit: a number takes -10 but neither 11 nor -11, a date
  // takes 3 but not 4, a time takes 4 but neither 3 nor 7, an event takes 6 but not 7. Strings and
  // the class root accept 99, so no limit is applied to them.
  const TCase cases[] = {
      {kIDTNumber, 11, "указана недопустимая точность значения для числового типа"},
      {kIDTNumber, -11, "указана недопустимая точность значения для числового типа"},
      {kIDTNumber, -10, ""},
      {kIDTDate, 4, "указана недопустимая точность значения для даты"},
      {kIDTDate, 3, ""},
      {kIDTDate, -1, "указана недопустимая точность значения для даты"},  // the low byte is unsigned
      {kIDTTime, 3, "указана недопустимая точность значения для времени"},
      {kIDTTime, 7, "указана недопустимая точность значения для времени"},
      {kIDTTime, 4, ""},
      {kIDTEvent, 6, ""},
      {kIDTEvent, 7, "указана недопустимая точность значения для события"},
      {kIDTString, 99, ""},
      {kIDTClassRoot, 99, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Type(c.IDT)->Name + " " + std::to_string(c.Precision));
    std::string message;
    // The result must be true exactly when the row has no text. The message is compared on refusal
    // only, so its content after an accepted precision is left open.
    EXPECT_EQ(TMetaConstructor::CheckPrecision(Type(c.IDT), c.Precision, message), *c.Text == 0);
    if (*c.Text != 0) {
      EXPECT_EQ(message, c.Text);
    }
  }
  // A type below several of them passes each of their tests.
  std::unique_ptr<TVType> moment = TVType::CreateNew("Момент", true, 0, Type(kIDTEvent), tkcUnbounded);
  // With true as its second argument CreateNew leaves a live type behind at once; the copies made
  // with false below reach the model only through Apply.
  TType* both = moment->LiveType();
  // The direct parent is the user type, not the event type itself, yet the event limit still
  // holds: 6 is applied and 7 is refused with the event's text.
  std::unique_ptr<TVType> child = TVType::CreateNew("Метка", false, 6, both, tkcUnbounded);
  child->Apply();
  std::unique_ptr<TVType> wrong = TVType::CreateNew("Метка", false, 7, both, tkcUnbounded);
  ExpectQX([&] { wrong->Apply(); }, "указана недопустимая точность значения для события");
}

TEST_F(TypeEditingTest, AnAtomicTypeHasOneParentAndAClassMayHaveSeveral) {
  // Precision 2 suits a number and a date alike, so the refusal below can only come from the
  // second parent.
  std::unique_ptr<TVType> sum = TVType::CreateNew("Сумма", false, 2, Type(kIDTNumber), tkcUnbounded);
  sum->Props().Ancestors.AddKey(kIDTDate);
  ExpectRefused([&] { sum->Apply(); }, "запрещено иметь более одного предка для атомарных типов");
  // A refused Apply leaves the copy unbound, so it still counts as new.
  EXPECT_TRUE(sum->IsNew);

  std::unique_ptr<TVType> both = TVType::CreateNew("Оба", false, 0, a_, tkcClass);
  // CreateNew has already put its parent argument in the list, so this adds the second parent and
  // the count below is 2.
  both->Props().Ancestors.AddType(person_);
  both->Apply();
  TType* made = both->LiveType();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Ancestors.Count(), 2);
  EXPECT_TRUE(made->ISA(a_) && made->ISA(person_));
  // The attribute is found under the number it has in the parent: inheriting from two classes has
  // not renumbered it.
  EXPECT_EQ(AttrOfType(made, x_)->Name, "x");
  ASSERT_NE(made->SuperObjectAttr(), nullptr);
  EXPECT_EQ(made->SuperObjectAttr()->Name, "суперобъект");  // inherited, not a second relation
  // The class's "Объект" is narrowed to the class.
  EXPECT_EQ(made->ObjectAttr()->ValueType(), made);
}

TEST_F(TypeEditingTest, ANewTypeTakesItsParentsKindAndRefusesTheParentsItMayNotHave) {
  struct TCase {
    int32_t Parent;
    const char* Text;
  };
  // Each row asks for the kind tkcClass, so the parent is what differs between them. The numbered
  // texts tell apart the separate rules that refuse it.
  const TCase cases[] = {
      {28, "недопустим такой предок"},       // a structure
      {1, "недопустим такой предок"},        // the root
      {20, "недопустим такой предок (2)"},   // "Временные дискреты"
      {18, "недопустим такой предок (2)"},   // below "Сущность модели"
      {9, "недопустим такой предок (3)"},    // "Неограниченные"
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Type(c.Parent)->Name);
    std::unique_ptr<TVType> copy = TVType::CreateNew("Новый", false, 0, Type(c.Parent), tkcClass);
    ExpectRefused([&] { copy->Apply(); }, c.Text);
  }
  // The requested kind tkcClass gives way to the parent's: a type under the number type comes out
  // as tkcUnbounded.
  std::unique_ptr<TVType> meters = TVType::CreateNew("Метры", true, 0, Type(kIDTNumber), tkcClass);
  EXPECT_EQ(meters->LiveType()->Kind, tkcUnbounded);
  // The name is trimmed before it is compared. " Метры " becomes "Метры", which is taken by the
  // type above, so the new type gets the suffix and is called "Метры 1".
  std::unique_ptr<TVType> twin = TVType::CreateNew(" Метры ", true, 0, Type(kIDTNumber), tkcUnbounded);
  EXPECT_EQ(twin->LiveType()->Name, "Метры 1");
}

TEST_F(TypeEditingTest, AddParentRefusesWrongParentsAndOnlyLogsOneAlreadyThere) {
  // Both types are held as functions and fetched when a case runs, so each call uses the pointers
  // the fixture has at that moment, not those from when the table was built.
  struct TCase {
    std::function<TType*()> Type;
    std::function<TType*()> Parent;
    const char* Text;
  };
  const TCase cases[] = {
      {[this] { return person_; }, [] { return Type(kIDTDate); }, "предок должен быть классом"},
      {[this] { return person_; }, [this] { return Superclass(); }, "нельзя наследоваться от суперкласса"},
      {[this] { return person_; }, [this] { return settings_; }, "запрещено наследоваться от нестандартного класса"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    ExpectRefused([&] { Constructor().AddParent(c.Type()->IDT, c.Parent()->IDT); }, c.Text);
  }

  const std::string before = ModelDigest();
  // Person already stands under the standard class. Repeating that parent must not raise; the
  // equal digests show that the model is untouched, and the whole log is compared, so one extra
  // line would fail the test.
  Constructor().AddParent(person_->IDT, StandardClass()->IDT);
  EXPECT_EQ(ModelDigest(), before);
  EXPECT_EQ(ConstructorLog(), std::vector<std::string>{"такой предок уже есть"});

  // Two class-name attributes that differ.
  std::unique_ptr<TVAttr> name = NewAttr(person_, "имя", Type(kIDTString));
  name->Apply();
  std::unique_ptr<TVAttr> title = NewAttr(firm_, "название", Type(kIDTString));
  title->Apply();
  // The attributes had to be applied first, since the class-name setting refers to them by the key
  // they have in the model. Each class is then edited through a bound copy.
  for (auto [type, ida] : {std::pair{person_, name->Attr()->AttrKey()}, std::pair{firm_, title->Attr()->AttrKey()}}) {
    std::unique_ptr<TVType> copy = TVType::CreateForIDT(type->IDT, true);
    copy->Props().PrimaryAttr = ida;
    copy->Apply();
    // The conflict below arises only if both classes really hold a class-name attribute, so the
    // test stops here if one was not stored.
    ASSERT_EQ(DeclEntityID(type->PrimaryAttr), ida) << type->Name;
  }
  // The message names the proposed parent as the first class and the class that receives it as the
  // second.
  ExpectRefused([&] { Constructor().AddParent(person_->IDT, firm_->IDT); },
                "Конфликт атрибутов-имен классов: класс1=Firm(" + std::to_string(firm_->IDT) + ") класс2=Person(" +
                    std::to_string(person_->IDT) + ")");
}

TEST_F(TypeEditingTest, AnAttributeUnderANumberTheNewParentUsesMovesOutOfItsWay) {
  // Two classes whose own attributes have the same number; a class of both keeps each of them.
  std::unique_ptr<TVType> p1 = TVType::CreateNew("P1", true, 0, StandardClass(), tkcClass);
  // P1 and P2 are siblings directly under the standard class, so the first attribute of each gets
  // the same number. The assertion on the two keys below guards this premise, without which
  // nothing would have to move.
  std::unique_ptr<TVType> p2 = TVType::CreateNew("P2", true, 0, StandardClass(), tkcClass);
  std::unique_ptr<TVAttr> first = NewAttr(p1->LiveType(), "первый", Type(kIDTString));
  first->Apply();
  std::unique_ptr<TVAttr> second = NewAttr(p2->LiveType(), "второй", Type(kIDTNumber));
  second->Apply();
  ASSERT_EQ(first->Attr()->AttrKey(), second->Attr()->AttrKey());
  // Taken before the class of both parents is applied, because that step renumbers one of the two
  // attributes.
  const int32_t shared = second->Attr()->AttrKey();
  std::unique_ptr<TVType> both = TVType::CreateNew("P12", false, 0, p1->LiveType(), tkcClass);
  both->Props().Ancestors.AddType(p2->LiveType());
  both->Apply();
  TType* made = both->LiveType();
  EXPECT_EQ(AttrOfType(made, shared)->Name, "второй");  // the new parent's keeps its number
  // Looked up by name, since the old number no longer leads to this attribute. It must have moved
  // to a higher number in P1 itself, and the joint class must reach the very same object there.
  const TAttr* moved = p1->LiveType()->FindAttrByName("первый");
  ASSERT_NE(moved, nullptr);
  EXPECT_GT(moved->IDA, shared);
  EXPECT_EQ(AttrOfType(made, moved->IDA), moved);
  Commit();  // the placement check holds
}

TEST_F(TypeEditingTest, TheClassNameAttributeMustBeASingleAtomOfAUserClass) {
  std::unique_ptr<TVAttr> tags = NewAttr(person_, "теги", Type(kIDTString), PhysicMulti1);
  tags->Apply();
  std::unique_ptr<TVAttr> firm = NewAttr(person_, "фирма", firm_, PhysicOutside);
  firm->Apply();
  struct TCase {
    TType* Type;
    int32_t IDA;
    const char* Text;
  };
  // The rows cover a list, a reference to a class, and a class that is not a user class. In the
  // last one attribute 1 is the inherited "Тип", but the refusal concerns the class.
  const TCase cases[] = {
      {person_, tags->Attr()->AttrKey(), "Ошибка: попытка сделать список имененем класса."},
      {person_, firm->Attr()->AttrKey(), "Ошибка: попытка сделать неатомарный атрибут имененем класса."},
      {StandardClass(), 1, "Назначение атрибута-имени класса доступно только для пользовательских классов"},
  };
  for (const TCase& c : cases) ExpectRefused([&] { Constructor().SetClassNameAttr(c.Type, c.IDA); }, c.Text);
  // Zero stands for no attribute: the call returns without raising, where the calls above were
  // refused.
  Constructor().SetClassNameAttr(person_, 0);  // nothing to assign
}

TEST_F(TypeEditingTest, ABoundTypeKeepsItsKindItsParentsAndItsClassNameAttribute) {
  std::unique_ptr<TVAttr> name = NewAttr(a_, "имя", Type(kIDTString));
  name->Apply();
  std::unique_ptr<TVAttr> code = NewAttr(a_, "код", Type(kIDTString));
  code->Apply();
  std::unique_ptr<TVType> a = TVType::CreateForIDT(a_->IDT, true);
  // The class has no class-name attribute yet, so this first assignment goes through. The second
  // row of the table then tries to replace it with "код" and is refused.
  a->Props().PrimaryAttr = name->Attr()->AttrKey();
  a->Apply();
  EXPECT_EQ(DeclEntityID(a_->PrimaryAttr), name->Attr()->AttrKey());

  using TEdit = std::function<void(TTypeProps&)>;
  struct TCase {
    int32_t IDT;
    TEdit Edit;
    std::string Text;
  };
  const TCase cases[] = {
      {a_->IDT, [](TTypeProps& p) { p.kind = tkcStructure; }, "запрещено менять свойтсво Kind"},
      {a_->IDT, [&](TTypeProps& p) { p.PrimaryAttr = code->Attr()->AttrKey(); },
       "Строительное ограничение: запрещено менять атрибут-имя класса."},
      {kIDTNumber, [](TTypeProps& p) { p.Ancestors.Clear(); }, "запрещено менять список предков для стандартных типов"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    // A fresh bound copy for each row keeps a refused edit from carrying over into the next one.
    std::unique_ptr<TVType> copy = TVType::CreateForIDT(c.IDT, true);
    c.Edit(copy->Props());
    ExpectRefused([&] { copy->Apply(); }, c.Text);
  }
  // A class whose descendant has a class-name attribute of its own takes no other.
  std::unique_ptr<TVAttr> b_name = NewAttr(firm_, "fname", Type(kIDTString));
  b_name->Apply();
  std::unique_ptr<TVType> sub = TVType::CreateNew("FirmSub", true, 0, firm_, tkcClass);
  std::unique_ptr<TVType> sub_bound = TVType::CreateForIDT(sub->LiveType()->IDT, true);
  // The descendant takes "fname", which it inherits from Firm, as its class-name attribute, while
  // Firm itself has none set.
  sub_bound->Props().PrimaryAttr = b_name->Attr()->AttrKey();
  sub_bound->Apply();
  std::unique_ptr<TVAttr> other = NewAttr(firm_, "другое", Type(kIDTString));
  other->Apply();
  std::unique_ptr<TVType> firm = TVType::CreateForIDT(firm_->IDT, true);
  // Firm now picks "другое" while FirmSub is named by "fname". The check therefore has to look
  // down at descendants as well as at the class being edited, and it reports the edited class
  // first.
  firm->Props().PrimaryAttr = other->Attr()->AttrKey();
  ExpectRefused([&] { firm->Apply(); }, "Ограничение строительства: конфликт атрибутов-имен классов: класс1=Firm(" +
                                            std::to_string(firm_->IDT) + ") класс2=FirmSub(" +
                                            std::to_string(sub->LiveType()->IDT) + ")");
}

}  // namespace
}  // namespace qx::testing

namespace qx::testing {
namespace {

// The standard types built by the start-up, through the constructor.
TEST(StandardTypeTreeTest, TheClassRootGivesEveryClassItsSystemAttributes) {
  EditTestFuncs();
  TAlterationEnvironment env("qxtree", "tree.log");
  // The alteration is installed before the constructor is initialized and stays owned here until
  // both the model and the constructor are finished.
  auto alt = std::make_unique<TMetaStructAlteration>();
  SetMetaAlteration(alt.get());
  MetaConstructorInitialize();
  {
    // The inner scope destroys the model, after its Shutdown, before the constructor is finalized.
    TObjectModel model;
    model.CreateMetaConstructor();
    model.BuildInitialTypeTree();
    const TTypes& types = *MDecl()->Types;
    ASSERT_EQ(types.Count(), kStandardTypeCount);
    const TType* root = types.ClassRoot();
    struct TRow {
      int32_t IDA;
      const char* Name;
      const TType* ValueType;
      uint8_t Physic;
    };
    const TRow rows[] = {{1, "Тип", types.ModelEntityType(), PhysicSingle},
                         {2, "Удален", types.LogicType(), PhysicSingle},
                         {3, "Объект", root, PhysicOutside}};
    for (const TRow& row : rows) {
      SCOPED_TRACE(row.Name);
      const TAttr* own = AttrOfType(root, row.IDA);
      ASSERT_NE(own, nullptr);
      EXPECT_EQ(own->Name, row.Name);
      EXPECT_EQ(own->AType, row.ValueType);
      EXPECT_EQ(own->Physic, row.Physic);
      // The state amrsBase marks the attribute as introduced by the root itself, not inherited or
      // narrowed there.
      EXPECT_EQ(root->Attrs->StateOf(row.IDA), amrsBase);
      for (const TType* cls : {types.SuperclassType(), types.StandardClassType()}) {
        const TAttr* inherited = AttrOfType(cls, row.IDA);
        ASSERT_NE(inherited, nullptr) << cls->Name;
        // Only the name is compared for the descendants, because the value type of "Объект"
        // differs: it is narrowed to the class, as checked below for the standard class.
        EXPECT_EQ(inherited->Name, row.Name) << cls->Name;
      }
    }
    EXPECT_EQ(root->AttrCount(), 3);
    // Functionals are compared by registry index: "Удален" must be initialized by the one
    // registered as TInFunc_Deleted.
    EXPECT_EQ(FuncRegIndex(AttrOfType(root, 2)->InitFunc()),
              FuncManager().IndexOfClassName("TInFunc_Deleted", fkIncoming));
    // Each class's "Объект" names the class's own objects.
    EXPECT_EQ(AttrOfType(types.StandardClassType(), 3)->ValueType(), types.StandardClassType());
    model.Shutdown();
  }
  MetaConstructorFinalize();
  // The global pointer is cleared before its object is freed, so it never dangles.
  SetMetaAlteration(nullptr);
  alt.reset();
}

}  // namespace
}  // namespace qx::testing
