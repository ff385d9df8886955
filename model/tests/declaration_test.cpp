#include "model/declared/declaration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/files/syslog.h"
#include "model/atoms/atoms.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/functional_base.h"
#include "model/tests/standard_types.h"
#include "model/atoms/value_physic.h"
#include "platform/classes.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "model/tests/test_support.h"

namespace qx {
namespace {

using test::BuildStandardTypes;
using test::kStandardTypeRows;

// A declaration that is the global one for the test.
class DeclarationTest : public ::testing::Test {
protected:
  void SetUp() override { SetMDecl(&decl_); }
  void TearDown() override { SetMDecl(nullptr); }

  TType* AddType(const std::string& name, uint8_t kind, std::vector<TType*> parents = {}) {
    auto* t = new TType;
    t->Name = name;
    t->Kind = kind;
    for (TType* p : parents) t->Ancestors.Add(p);
    decl_.Types->Add(t);
    return t;
  }
  // A base attribute with the given number of base sockets.
  static TAttr* AddAttr(TType* type, const std::string& name, int sockets = 0) {
    auto* a = new TAttr;
    a->Name = name;
    type->Attrs->AddSlot(amrsBase, a);
    for (int i = 0; i < sockets; ++i) a->Sockets->AddSlot(srsBase, new TSocket);
    return a;
  }
  // A child type inheriting every attribute slot of its parent.
  TType* AddChild(const std::string& name, TType* parent) {
    TType* child = AddType(name, parent->Kind, {parent});
    for (int32_t i = 1; i <= parent->Attrs->Count(); ++i) {
      if (parent->Attrs->IsHole(i)) child->Attrs->AddSlot(amrsHole, nullptr);
      else child->Attrs->AddSlot(amrsInherited, parent->Attrs->ByID(i), parent->IDT);
    }
    return child;
  }

  TDeclaration decl_;
};

// --- standard types and the type table ---

TEST_F(DeclarationTest, StandardTypesThroughTheAccessors) {
  BuildStandardTypes(decl_);
  const TTypes& t = *decl_.Types;
  const std::vector<std::pair<int32_t, std::function<TType*()>>> rows = {
      {1, [&] { return t.DataTypesRoot(); }},     {2, [&] { return t.AtomicRoot(); }},
      {3, [&] { return t.EnumerationsRoot(); }},  {4, [&] { return t.LogicType(); }},
      {5, [&] { return t.CharType(); }},          {6, [&] { return t.OperationType(); }},
      {7, [&] { return t.DayOfWeekType(); }},     {8, [&] { return t.MonthOfYearType(); }},
      {9, [&] { return t.UnboundedRoot(); }},     {10, [&] { return t.StringType(); }},
      {11, [&] { return t.DateType(); }},         {12, [&] { return t.TimeType(); }},
      {13, [&] { return t.EventType(); }},        {14, [&] { return t.NumericRoot(); }},
      {15, [&] { return t.NumberType(); }},       {16, [&] { return t.ModelEntityType(); }},
      {18, [&] { return t.AttributeType(); }},    {20, [&] { return t.TimeDiscretesRoot(); }},
      {21, [&] { return t.CenturiesType(); }},    {22, [&] { return t.YearsType(); }},
      {23, [&] { return t.MonthsType(); }},       {24, [&] { return t.DaysType(); }},
      {25, [&] { return t.HoursType(); }},        {26, [&] { return t.MinutesType(); }},
      {27, [&] { return t.SecondsType(); }},      {28, [&] { return t.StructureType(); }},
      {29, [&] { return t.ClassRoot(); }},        {30, [&] { return t.SuperclassType(); }},
      {31, [&] { return t.StandardClassType(); }},
  };
  for (const auto& [idt, accessor] : rows) {
    const test::TStandardTypeRow& row = kStandardTypeRows[idt - 1];
    TType* type = accessor();
    ASSERT_NE(type, nullptr) << idt;
    EXPECT_EQ(type->IDT, idt);
    EXPECT_EQ(type->Name, row.Name) << idt;
    EXPECT_EQ(type->Kind, row.Kind) << idt;
    EXPECT_EQ(type->Ancestors.First(), row.Parent ? t.ByID(row.Parent) : nullptr) << idt;
    EXPECT_EQ(t.FindByName(row.Name), type) << idt;
    EXPECT_EQ(decl_.EntityByUID(type->UID), type) << idt;
  }
  EXPECT_TRUE(t.ClassRoot()->IsClassRoot());
  EXPECT_TRUE(t.StandardClassType()->IsStandardClass());
  EXPECT_TRUE(t.SuperclassType()->IsSuperclass());
  EXPECT_TRUE(t.ByID(31)->IsStandard());
  EXPECT_FALSE(t.ByID(31)->IsUserClass());
}

TEST_F(DeclarationTest, ClassAccessorsNeedALongEnoughTable) {
  struct Row {
    int32_t count;
    bool class_root, superclass, standard_class;
  };
  for (const Row& row : {Row{0, false, false, false}, Row{28, false, false, false}, Row{29, true, false, false},
                         Row{30, true, true, false}, Row{31, true, true, true}}) {
    TDeclaration d;
    SetMDecl(&d);
    BuildStandardTypes(d, row.count);
    EXPECT_EQ(d.Types->ClassRoot() != nullptr, row.class_root) << row.count;
    EXPECT_EQ(d.Types->SuperclassType() != nullptr, row.superclass) << row.count;
    EXPECT_EQ(d.Types->StandardClassType() != nullptr, row.standard_class) << row.count;
    if (row.count >= 28) {
      EXPECT_FALSE(d.Types->ByID(28)->IsClassRoot());
    }
  }
  EXPECT_EQ(MDecl(), nullptr);  // a declaration that goes stops being the global one
}

TEST_F(DeclarationTest, UniqueTypeName) {
  TType* type = AddType("Type", tkcClass);
  AddType("Type 1", tkcClass);
  AddType("Type 2", tkcClass)->Deleted = true;
  AddType("Счёт", tkcClass);
  struct Row {
    std::string base;
    const TType* except;
    std::string expected;
  };
  for (const Row& row : {Row{"Type", nullptr, "Type 2"}, Row{"", nullptr, "Type 2"}, Row{"  Type ", nullptr, "Type 2"},
                         Row{"Type", type, "Type"}, Row{"Счёт", nullptr, "Счёт 1"}, Row{"Новый", nullptr, "Новый"},
                         Row{"type", nullptr, "type"}}) {
    std::string name;
    decl_.Types->UniqueTypeName(row.base, row.except, name);
    EXPECT_EQ(name, row.expected) << "base '" << row.base << "'";
  }
  EXPECT_EQ(decl_.Types->FindByName("Type 2"), nullptr);  // deleted types are not found
}

TEST_F(DeclarationTest, InheritanceQueries) {
  BuildStandardTypes(decl_);
  TType* days = decl_.Types->DaysType();
  TType* a = AddType("A", tkcClass, {decl_.Types->StandardClassType()});
  TType* b = AddType("B", tkcClass, {decl_.Types->SuperclassType(), a});
  TType* my_days = AddType("Мои дни", tkcUnbounded, {days});
  EXPECT_TRUE(b->ISA(a));
  EXPECT_TRUE(b->ISA(decl_.Types->ClassRoot()));
  EXPECT_FALSE(a->ISA(b));
  EXPECT_FALSE(a->ISA(nullptr));
  EXPECT_EQ(NarrowerType(a, b), b);
  EXPECT_EQ(NarrowerType(b, a), b);
  EXPECT_EQ(NarrowerType(a, my_days), nullptr);
  EXPECT_TRUE(TypesRelated(a, b));
  // Depth first: the super-class branch reaches the class root before the second parent.
  EXPECT_EQ(b->NearestAncestorOf(a), decl_.Types->ClassRoot());
  EXPECT_EQ(a->NearestAncestorOf(b), a);
  EXPECT_EQ(a->NearestAncestorOf(my_days), decl_.Types->DataTypesRoot());
  EXPECT_EQ(AddType("Одинокий", tkcClass)->NearestAncestorOf(a), nullptr);
  EXPECT_TRUE(b->IsUserClass());

  TTypeList list;
  EXPECT_TRUE(a->ISAAny(&list, true));
  list.Add(my_days);
  EXPECT_FALSE(a->ISAAny(&list, true));
  list.Add(a);
  EXPECT_TRUE(b->ISAAny(&list, false));

  // Priority ancestor: honoured only while it names a live direct parent.
  b->PriorAnc = a->IDT;
  EXPECT_EQ(b->PriorAncestor(), a);
  a->Deleted = true;
  EXPECT_EQ(b->PriorAncestor(), nullptr);
  b->PriorAnc = decl_.Types->ClassRoot()->IDT;
  EXPECT_EQ(b->PriorAncestor(), nullptr);
  a->Deleted = false;

  TType* child = nullptr;
  std::vector<std::string> children;
  while (NextChildType(a, child)) children.push_back(child->Name);
  EXPECT_EQ(children, std::vector<std::string>{"B"});
}

TEST_F(DeclarationTest, TimeDiscreteIndex) {
  BuildStandardTypes(decl_);
  for (int32_t idt = 21; idt <= 27; ++idt)
    EXPECT_EQ(decl_.TimeDiscreteIndex(decl_.Types->ByID(idt)), idt - 21) << idt;
  EXPECT_EQ(decl_.TimeDiscreteIndex(AddType("Рабочие дни", tkcUnbounded, {decl_.Types->DaysType()})), 3);
  for (const TType* t : {decl_.Types->NumberType(), decl_.Types->TimeDiscretesRoot(), static_cast<TType*>(nullptr)})
    EXPECT_EQ(ErrorText([&] { decl_.TimeDiscreteIndex(t); }), "IF ... ELSE ...: AType.ISA[...");
}

TEST_F(DeclarationTest, TypeListOperations) {
  TType* a = AddType("A", tkcClass);
  TType* b = AddType("B", tkcClass);
  TType* c = AddType("C", tkcClass);
  TTypeList x;
  x.Add(a);
  x.AddUnique(a);
  x.AddMaybeUnique(b, false);
  x.AddMaybeUnique(b, false);
  x.AddByIDT(0);
  EXPECT_EQ(x.Count(), 4);
  EXPECT_EQ(x.Items(4), nullptr);
  EXPECT_EQ(x.IndexOf(b), 2);
  EXPECT_EQ(x.IndexOf(c), 0);
  EXPECT_THROW(x.Items(5), EListError);

  TTypeList y;
  y.AddByIDT(c->IDT);
  y.AddAll(&x);
  EXPECT_EQ(y.Count(), 4);  // c, a, b, nil: each once
  EXPECT_FALSE(x.SameSet(&y));
  TTypeList z;
  z.Assign(&y);
  EXPECT_TRUE(z.SameSet(&y));
  EXPECT_FALSE(x.Disjoint(&y));
  TTypeList only_c;
  only_c.Add(c);
  TTypeList ab;
  ab.Add(a);
  ab.Add(b);
  EXPECT_TRUE(ab.Disjoint(&only_c));
  EXPECT_EQ(TTypeList::First(nullptr), nullptr);
  EXPECT_EQ(TTypeList().First(), nullptr);
}

// --- the registry ---

TEST_F(DeclarationTest, RegistryChecksTheOccupant) {
  TType* type = AddType("T", tkcClass);
  TType* other_type = AddType("U", tkcClass);
  TAttr* attr = AddAttr(type, "a", 1);
  AddAttr(type, "b");
  TSocket* socket = attr->Sockets->ByID(1);
  auto* resource = new TResource;
  type->Resources->AddSlot(rrsBase, resource);

  struct Row {
    std::string what;
    std::function<TDeclEntity*()> make;  // an entity with the occupant's UID (owned by the row)
    uint32_t uid;
    std::string error;
  };
  std::vector<std::unique_ptr<TDeclEntity>> made;
  const auto keep = [&](TDeclEntity* e, int32_t id) -> TDeclEntity* {
    made.emplace_back(e);
    if (auto* a = dynamic_cast<TAttr*>(e)) a->IDA = id;
    if (auto* s = dynamic_cast<TSocket*>(e)) s->IDS = id;
    if (auto* t = dynamic_cast<TType*>(e)) t->IDT = id;
    return e;
  };
  const std::vector<Row> rows = {
      {"attribute over a type", [&] { return keep(new TAttr, 1); }, type->UID, "другой тип сущности 2"},
      {"socket over an attribute", [&] { return keep(new TSocket, 1); }, attr->UID, "другой тип сущности 1"},
      {"type over a socket", [&] { return keep(new TType, 1); }, socket->UID, "другой тип сущности 3"},
      {"attribute of another slot", [&] { return keep(new TAttr, 2); }, attr->UID, "несовпадение индексов 2"},
      {"socket of another slot", [&] { return keep(new TSocket, 2); }, socket->UID, "несовпадение индексов 1"},
      {"type of another slot", [&] { return keep(new TType, other_type->IDT); }, type->UID,
       "несовпадение индексов 3"},
      {"the same type again", [&] { return type; }, type->UID, "<no error>"},
      {"a copy in the same slot", [&] { return keep(new TAttr, 1); }, attr->UID, "<no error>"},
  };
  for (const Row& row : rows) {
    TDeclEntity* e = row.make();
    e->UID = row.uid;
    TDeclEntity* before = decl_.EntityByUID(row.uid);
    EXPECT_EQ(ErrorText([&] { decl_.RegisterEntity(e); }), row.error) << row.what;
    EXPECT_EQ(decl_.EntityByUID(row.uid), row.error == "<no error>" ? e : before) << row.what;
    decl_.RegisterEntity(before);  // put the table's own entity back
  }
  // A resource replaces any occupant unchecked; a type does not replace the resource.
  {
    TResource stray;
    stray.UID = type->UID;
    decl_.RegisterEntity(&stray);
    EXPECT_EQ(decl_.EntityByUID(type->UID), &stray);
    EXPECT_EQ(ErrorText([&] { decl_.RegisterEntity(type); }), "другой тип сущности 3");
  }
  EXPECT_EQ(decl_.EntityByUID(type->UID), nullptr);  // the resource took its place with it
  decl_.RegisterEntity(type);
  EXPECT_EQ(decl_.UIDs->TypeAt(type->UID), type);
  EXPECT_EQ(decl_.UIDs->TypeAt(0), nullptr);
  EXPECT_THROW(decl_.UIDs->AttrAt(type->UID), EInvalidCast);
  EXPECT_EQ(decl_.EntityByUID(resource->UID), resource);
}

TEST_F(DeclarationTest, RegistryGivesUIDsAndForgetsFreedEntities) {
  TType* type = AddType("T", tkcClass);
  TAttr* attr = AddAttr(type, "a");
  EXPECT_EQ(type->UID, 1u);
  EXPECT_EQ(attr->UID, 2u);
  // A conflict stores nothing, but the UID given just before stays given.
  decl_.SetUIDCounter(1);
  auto* late = new TAttr;
  EXPECT_EQ(ErrorText([&] { type->Attrs->AddSlot(amrsBase, late); }), "несовпадение индексов 2");
  EXPECT_EQ(late->UID, 2u);
  EXPECT_EQ(decl_.EntityByUID(2), attr);
  decl_.SetUIDCounter(decl_.MaxUID());
  // A freed entity leaves the registry instead of staying there dangling.
  const uint32_t uid = attr->UID;
  type->Attrs->Put(1, new TAttr);
  EXPECT_EQ(decl_.EntityByUID(uid), nullptr);
  // A huge UID from a damaged image costs one entry.
  auto* far = new TAttr;
  far->UID = 0xFFFFFFF0u;
  type->Attrs->AddSlot(amrsBase, far);
  EXPECT_EQ(decl_.EntityByUID(0xFFFFFFF0u), far);
  decl_.SetUIDCounter(0xFFFFFFFFu);
  EXPECT_EQ(ErrorText([&] { type->Attrs->AddSlot(amrsBase, new TAttr); }), "Счётчик UID исчерпан");
}

TEST_F(DeclarationTest, EntitiesOutliveTheirDeclarationSafely) {
  auto attr = std::make_unique<TAttr>();
  {
    TDeclaration d;
    d.RegisterEntity(attr.get());
    EXPECT_EQ(d.EntityByUID(attr->UID), attr.get());
  }
  attr.reset();  // must not touch the registry that is gone
}

// --- revisions, counts, consistency ---

TEST_F(DeclarationTest, FindRevision) {
  struct Row {
    std::vector<uint32_t> revisions;
    uint32_t value;
    bool result;
    uint32_t found;
  };
  for (const Row& row : {Row{{3, 7, 9}, 5, true, 7}, Row{{3}, 5, false, 0}, Row{{9, 3, 7}, 7, true, 7},
                         Row{{}, 1, false, 0}, Row{{3, 9}, 1, true, 3}, Row{{9, 3}, 9, true, 9}}) {
    TDeclaration d;
    SetMDecl(&d);
    // The revisions spread over a type, its attribute, a socket and a resource.
    auto* t = new TType;
    d.Types->Add(t);
    auto* a = new TAttr;
    t->Attrs->AddSlot(amrsBase, a);
    auto* s = new TSocket;
    a->Sockets->AddSlot(srsBase, s);
    auto* r = new TResource;
    t->Resources->AddSlot(rrsBase, r);
    TDeclEntity* entities[] = {a, s, r, t};
    for (size_t i = 0; i < row.revisions.size(); ++i) entities[i]->Revision = row.revisions[i];
    uint32_t found = 12345;
    EXPECT_EQ(d.FindRevision(row.value, found), row.result) << row.value;
    EXPECT_EQ(found, row.found) << row.value;
  }
  EXPECT_EQ(decl_.MaxRevision(), 0u);
}

TEST_F(DeclarationTest, MaxUIDAndCountLive) {
  BuildStandardTypes(decl_);
  TType* base = AddType("База", tkcClass, {decl_.Types->StandardClassType()});
  AddAttr(base, "a", 2);
  AddAttr(base, "b")->Deleted = true;
  TType* child = AddChild("Потомок", base);
  child->Attrs->Put(1, child->Attrs->ByID(1)->CreateRedefinition().release());
  child->Attrs->SetState(1, amrsRedefined);
  AddType("Удалённый", tkcClass)->Deleted = true;
  int32_t types = 0;
  int32_t attrs = 0;
  decl_.CountLive(types, attrs);
  EXPECT_EQ(types, 33);
  EXPECT_EQ(attrs, 2);  // base "a" and its redefinition; "b" is deleted, inherited slots do not count
  EXPECT_EQ(decl_.MaxUID(), decl_.UIDs->Counter);  // the last UID went to the deleted type
  decl_.Types->ByID(34)->UID = 999;
  EXPECT_EQ(decl_.MaxUID(), 999u);
  decl_.Types->ByID(34)->UID = 1;
  // The socket counts through the base slot that owns it, not through the redefinition's slot.
  child->Attrs->ByID(1)->Sockets->ByID(2)->UID = 1000;
  EXPECT_EQ(decl_.MaxUID(), 1000u);
  base->Attrs->ByID(1)->Sockets->SetState(2, srsInherited);
  EXPECT_LT(decl_.MaxUID(), 1000u);
  base->Attrs->ByID(1)->Sockets->SetState(2, srsBase);
  EXPECT_EQ(decl_.MaxUID(), 1000u);
}

class ConsistencyTest : public DeclarationTest {
protected:
  void SetUp() override {
    DeclarationTest::SetUp();
    dir_ = MakePrivateTempDir("decl");
    SysLogShutdown();
    SysLogInit(kSysLogToFile, dir_ + "check.log", "");
  }
  void TearDown() override {
    SysLogShutdown();
    std::filesystem::remove_all(dir_);
    DeclarationTest::TearDown();
  }
  std::vector<std::string> LoggedTexts() {
    SysLogShutdown();
    std::vector<std::string> texts;
    std::ifstream in(dir_ + "check.log");
    for (std::string line; std::getline(in, line);) {
      const auto at = line.find("omDeclaration: ");
      if (at != std::string::npos) texts.push_back(line.substr(at + 15));
    }
    return texts;
  }

  std::string dir_;
};

TEST_F(ConsistencyTest, ReportsEachBrokenSlotAndChangesNothing) {
  struct Row {
    std::string what;
    std::function<void(TType*)> spoil;
    std::string line;
  };
  const std::vector<Row> rows = {
      {"empty base attribute slot", [](TType* t) { t->Attrs->AddSlot(amrsBase, nullptr); },
       "ERROR: состояние атрибута не соответствует содержанию name=Товар. pos=4"},
      {"attribute identifier", [](TType* t) { t->Attrs->ByID(2)->IDA = 7; },
       "ERROR: несоответствие индекса атрибута name=Товар.Цена IDT=1 pos=2 IDA=7"},
      {"type identifier", [](TType* t) { t->IDT = 5; }, "несоответствие индекса типа name=Товар Pos=1 IDT=5"},
      {"socket identifier", [](TType* t) { t->Attrs->ByID(2)->Sockets->ByID(1)->IDS = 4; },
       "ERROR: несоответствие индекса сокета name=Товар.Цена IDT=1 IDA=2 pos=1 IDS=4"},
      {"empty base socket slot", [](TType* t) { t->Attrs->ByID(2)->Sockets->AddSlot(srsBase, nullptr); },
       "ERROR: состояние сокета не соответствует содержанию name=Товар.Цена IDA=2 IDS=2"},
      {"resource identifier", [](TType* t) { t->Resources->ByID(1)->IDF = 9; },
       "ERROR: несоответствие индекса ресурса name=Товар IDT=1 pos=1 IDA=9"},
      {"empty base resource slot", [](TType* t) { t->Resources->AddSlot(rrsBase, nullptr); },
       "ERROR: состояние ресурса не соответствует содержанию name=Товар pos=3"},
  };
  for (const Row& row : rows) {
    TDeclaration d;
    SetMDecl(&d);
    auto* t = new TType;
    t->Name = "Товар";
    d.Types->Add(t);
    AddAttr(t, "Ключ");
    AddAttr(t, "Цена", 1);
    t->Attrs->AddSlot(amrsHole, nullptr);
    t->Resources->AddSlot(rrsBase, new TResource);
    t->Resources->AddSlot(rrsHole, nullptr);

    SysLogShutdown();
    std::filesystem::remove(dir_ + "check.log");
    SysLogInit(kSysLogToFile, dir_ + "check.log", "");
    int32_t errors = -1;
    d.CheckConsistency(true, &errors);
    EXPECT_EQ(errors, 0) << row.what;
    row.spoil(t);
    const int32_t idt = t->IDT;
    d.CheckConsistency(true, &errors);
    d.CheckConsistency(false, nullptr);
    EXPECT_EQ(errors, 1) << row.what;
    EXPECT_EQ(t->IDT, idt) << row.what;
    const std::vector<std::string> expected = {"проверка завершена ... количество ошибок 0 ", row.line,
                                               "проверка завершена ... количество ошибок 1 "};
    EXPECT_EQ(LoggedTexts(), expected) << row.what;
    t->IDT = 1;
  }
}

TEST_F(ConsistencyTest, SocketsOfDeletedTypesAreNotChecked) {
  auto* t = new TType;
  t->Name = "Старый";
  decl_.Types->Add(t);
  AddAttr(t, "a", 1)->Sockets->ByID(1)->IDS = 3;
  int32_t errors = 0;
  decl_.CheckConsistency(false, &errors);
  EXPECT_EQ(errors, 1);
  t->Deleted = true;
  decl_.CheckConsistency(false, &errors);
  EXPECT_EQ(errors, 0);
}

TEST(DeclarationStatics, SlotStateNames) {
  for (const auto& [state, name] : std::vector<std::pair<uint8_t, std::string>>{
           {0, "Base"}, {1, "Inherited"}, {2, "Hole"}, {3, "<?>"}, {255, "<?>"}}) {
    std::string text;
    TDeclaration::SlotStateName(state, text);
    EXPECT_EQ(text, name);
  }
}

// --- attributes of a type ---

TEST_F(DeclarationTest, AttributeIteratorsAndNames) {
  BuildStandardTypes(decl_);
  TType* goods = AddType("Товар", tkcClass, {decl_.Types->StandardClassType()});
  for (const char* n : {"Тип", "Удален", "Объект", "суперобъект"}) AddAttr(goods, n);
  AddAttr(goods, "Цена");
  goods->Attrs->AddSlot(amrsHole, nullptr);
  AddAttr(goods, "Старое")->Deleted = true;
  TAttr* code = AddAttr(goods, "Код");
  code->GUID = "{G}";
  code->AType = decl_.Types->StringType();
  TType* child = AddChild("Услуга", goods);
  AddAttr(child, "Срок");

  std::vector<int32_t> idas;
  for (TAttr* a = nullptr; goods->NextAttr(a);) idas.push_back(a->IDA);
  EXPECT_EQ(idas, (std::vector<int32_t>{1, 2, 3, 4, 5, 8}));
  EXPECT_EQ(goods->AttrCount(), 8);
  EXPECT_EQ(goods->FindAttrByName("Цена")->IDA, 5);
  EXPECT_EQ(goods->FindAttrByName("Старое"), nullptr);
  EXPECT_EQ(goods->FindAttrByNameExcept("Цена", goods->Attrs->ByID(5)), nullptr);
  EXPECT_EQ(goods->FindAttrByGUID("{G}"), code);
  EXPECT_EQ(goods->ObjectAttr()->Name, "Объект");
  EXPECT_EQ(goods->SuperObjectAttr()->Name, "суперобъект");
  EXPECT_EQ(goods->DefaultNameAttr(), code);
  goods->NameAttr = goods->Attrs->ByID(5);
  EXPECT_EQ(goods->DefaultNameAttr()->Name, "Цена");
  EXPECT_TRUE(goods->IsSystemIDA(4));
  EXPECT_FALSE(goods->IsSystemIDA(5));
  EXPECT_FALSE(decl_.Types->NumberType()->IsSystemIDA(4));

  // A name used by a child type is not free for the parent.
  std::string name;
  EXPECT_FALSE(goods->IsAttrNameFree("Срок", nullptr));
  goods->UniqueAttrName("Срок", nullptr, name);
  EXPECT_EQ(name, "Срок 1");
  goods->UniqueAttrName(" ", nullptr, name);
  EXPECT_EQ(name, "Attr");
  goods->UniqueAttrName("Цена", goods->Attrs->ByID(5), name);
  EXPECT_EQ(name, "Цена");
  EXPECT_TRUE(goods->IsAttrNameFree("Старое", nullptr));

  TType* empty = AddType("Пустой", tkcClass);
  AddAttr(empty, "a");
  AddAttr(empty, "b");
  EXPECT_EQ(empty->ObjectAttr(), nullptr);
  EXPECT_EQ(empty->SuperObjectAttr(), nullptr);
}

TEST_F(DeclarationTest, ParentsOfAnAttributeSlot) {
  TType* p1 = AddType("P1", tkcClass);
  AddAttr(p1, "a");
  AddAttr(p1, "b");
  TType* p2 = AddType("P2", tkcClass);
  AddAttr(p2, "a");
  p2->Attrs->AddSlot(amrsHole, nullptr);
  TType* p3 = AddType("P3", tkcClass);
  AddAttr(p3, "a");
  AddAttr(p3, "b");
  p3->Deleted = true;
  TType* c = AddType("C", tkcClass, {p1, p2, p3});
  c->Attrs->AddSlot(amrsInherited, p1->Attrs->ByID(1), p2->IDT);
  c->Attrs->AddSlot(amrsInherited, p1->Attrs->ByID(2), p2->IDT);

  EXPECT_EQ(c->ParentsWithAttr(1), 2);
  EXPECT_EQ(c->ParentsWithAttr(2), 1);  // P2 has a hole there, P3 is deleted
  TType* p = p1;
  EXPECT_TRUE(c->NextParentMatching(p, 1));
  EXPECT_EQ(p, p2);
  EXPECT_FALSE(c->NextParentMatching(p, 1));
  EXPECT_EQ(c->AttrSourceParent(1), p2);
  EXPECT_EQ(c->AttrSourceParent(2), nullptr);  // the source holds a hole
  EXPECT_EQ(c->AttrDefiningType(2), p1);
  EXPECT_EQ(p1->AttrDefiningType(2), p1);
}

TEST_F(DeclarationTest, SocketDefiningType) {
  TType* grand = AddType("Дед", tkcClass);
  AddAttr(grand, "a", 3)->Sockets->Put(3, nullptr);
  grand->Attrs->ByID(1)->Sockets->SetState(3, srsHole);
  TType* parent = AddChild("Отец", grand);
  TType* child = AddChild("Сын", parent);
  EXPECT_EQ(child->SocketDefiningType(1, 1), grand);  // two inherited levels
  EXPECT_EQ(child->SocketDefiningType(1, 3), nullptr);

  // A redefinition shares the ancestor's sockets and may add its own.
  TAttr* redefined = parent->Attrs->ByID(1)->CreateRedefinition().release();
  parent->Attrs->Put(1, redefined);
  parent->Attrs->SetState(1, amrsRedefined);
  redefined->Sockets->AddSlot(srsBase, new TSocket);
  EXPECT_EQ(child->SocketDefiningType(1, 2), grand);
  EXPECT_EQ(parent->SocketDefiningType(1, 4), parent);

  // Broken chains.
  TType* orphan = AddType("Сирота", tkcClass);
  orphan->Attrs->AddSlot(amrsInherited, grand->Attrs->ByID(1), grand->IDT);
  EXPECT_EQ(ErrorText([&] { orphan->SocketDefiningType(1, 1); }), "алгиритмическая ошибка");
  TType* stray = AddType("Чужой", tkcClass, {grand});
  auto* own = new TAttr;
  stray->Attrs->AddSlot(amrsBase, own);
  own->Sockets->AddSlot(srsInherited, grand->Attrs->ByID(1)->Sockets->ByID(1));
  own->Sockets->AddSlot(srsInherited, nullptr);
  own->Sockets->AddSlot(srsInherited, nullptr);
  EXPECT_EQ(stray->SocketDefiningType(1, 1), grand);
  EXPECT_EQ(ErrorText([&] { stray->SocketDefiningType(1, 3); }), "алгоритмическая ошибка");
  own->Sockets->SetState(2, 7);
  EXPECT_EQ(ErrorText([&] { stray->SocketDefiningType(1, 2); }),
            "CASE OUT OF RANGE: Self.Attrs[AIDA].Sockets.State[AIDS]");
}

TEST_F(DeclarationTest, ResourcesOfATypeAndItsParents) {
  TType* root = AddType("Корень", tkcClass);
  auto* form = new TResource;
  form->Name = "Форма";
  root->Resources->AddSlot(rrsBase, form);
  root->Resources->AddSlot(rrsHole, nullptr);
  TType* mid = AddType("Середина", tkcClass, {root});
  mid->Resources->AddSlot(rrsInherited, form);
  mid->Resources->AddSlot(rrsHole, nullptr);
  TType* leaf = AddType("Лист", tkcClass, {mid, root});
  leaf->Resources->AddSlot(rrsRedefined, form->CopyAsNew().release());
  leaf->Resources->AddSlot(rrsHole, nullptr);

  EXPECT_EQ(leaf->ResourceSourceParent(1), mid);
  EXPECT_EQ(leaf->ResourceParentsCount(1), 2);
  EXPECT_EQ(leaf->ResourceRootType(1), root);
  EXPECT_EQ(root->ResourceSourceParent(1), nullptr);
  EXPECT_EQ(root->ResourceParentsCount(1), 0);
  EXPECT_EQ(leaf->ResourceSourceParent(2), nullptr);
  EXPECT_NE(leaf->Resources->ByID(1)->UID, form->UID);
  EXPECT_EQ(leaf->Resources->ByID(1)->Name, "Форма");

  std::vector<int32_t> idfs;
  for (TResource* r = nullptr; leaf->NextResource(r);) idfs.push_back(r->IDF);
  EXPECT_EQ(idfs, std::vector<int32_t>{1});
  EXPECT_TRUE(leaf->IDFInRange(2));
  EXPECT_FALSE(leaf->IDFInRange(3));
}

TEST_F(DeclarationTest, TypeAssignCopiesFieldsButNotTables) {
  TType* src = AddType("Источник", tkcClass);
  TType* parent = AddType("Родитель", tkcClass);
  src->Ancestors.Add(parent);
  AddAttr(src, "a");
  src->PriorAnc = parent->IDT;
  src->Exactness = 3;
  src->IOMask = "##";
  src->Task = "задача";
  src->GUID = "{S}";
  src->NameAttr = src->Attrs->ByID(1);
  src->SetIcon(StrCell("sys>Папка:Замок"));
  src->Revision = 4;

  TType copy;
  copy.Assign(*src);
  EXPECT_EQ(copy.Name, "Источник");
  EXPECT_EQ(copy.UID, src->UID);
  EXPECT_EQ(copy.Revision, 4u);
  EXPECT_TRUE(copy.Ancestors.SameSet(&src->Ancestors));
  EXPECT_EQ(copy.PriorAnc, parent->IDT);
  EXPECT_EQ(copy.NameAttr, src->NameAttr);
  EXPECT_EQ(copy.GUID, "{S}");
  EXPECT_EQ(copy.AttrCount(), 0);
  ASSERT_NE(copy.Icon(), nullptr);
  EXPECT_NE(copy.Icon(), src->Icon());
  EXPECT_TRUE(CellEqual(copy.Icon(), src->Icon()));
  EXPECT_TRUE(copy.SameFlags(*src));
  copy.IsHidden = true;
  EXPECT_FALSE(copy.SameFlags(*src));
  EXPECT_THROW(copy.Assign(TAttr()), std::bad_cast);
}

TEST(DeclarationIcon, TheImageManagerMakesTheCell) {
  EXPECT_EQ(IconCellFromAddress("sys>Папка"), nullptr);  // no image manager: no icon
  static std::vector<std::pair<std::string, int32_t>> asked;
  SetIconCellMaker([](std::string_view text, int32_t store) {
    asked.emplace_back(std::string(text), store);
    return StrCell(text);
  });
  TCellHolder cell(IconCellFromAddress("col>Фото:sys>Замок", 3));
  EXPECT_EQ(CellToStr(cell.get()), "col>Фото:sys>Замок");
  TCellHolder by_default(IconCellFromAddress("Просто имя"));
  EXPECT_EQ(IconCellFromAddress(""), nullptr);
  SetIconCellMaker(nullptr);
  EXPECT_EQ(asked, (std::vector<std::pair<std::string, int32_t>>{{"col>Фото:sys>Замок", 3}, {"Просто имя", 2}}));
}

TEST(DeclarationExtension, SetExtensionFreesTheOldCell) {
  TDeclaration d;
  d.SetExtension(IntCell(1));
  d.SetExtension(IntCell(2));
  EXPECT_EQ(CellToInt(d.Extension()), 2);
  d.SetExtension(d.Extension());  // the same cell again is kept
  EXPECT_EQ(CellToInt(d.Extension()), 2);
  d.SetExtension(nullptr);
  EXPECT_EQ(d.Extension(), nullptr);
}

TEST_F(DeclarationTest, IncomingFunctionalsByKey) {
  TType* t = AddType("T", tkcClass);
  TFuncEx f1, f2, f3;
  t->AddIncomingFunc(3, &f1);
  t->AddIncomingFunc(3, &f2);
  t->AddIncomingFunc(1, &f3);
  ASSERT_NE(t->InFuncLists(), nullptr);
  EXPECT_EQ(t->InFuncLists()->Count(), 3);
  EXPECT_EQ(t->InFuncLists()->ListOf(2), nullptr);
  std::vector<TFunctional*> seen;
  for (TFunctional* f = nullptr; t->NextIncomingFunc(3, f);) seen.push_back(f);
  EXPECT_EQ(seen, (std::vector<TFunctional*>{&f1, &f2}));
  TFunctional* cursor = nullptr;
  EXPECT_FALSE(t->NextIncomingFunc(2, cursor));
  t->ClearIncomingFuncs();
  EXPECT_EQ(t->InFuncLists(), nullptr);
}

// --- attributes, sockets, functionals ---

// Functional classes as the data engine registers them.
class TTestInFunc : public TFuncEx {
  QX_CLASS(TTestInFunc, TFuncEx)

public:
  uint8_t Category() const override { return 2; }
};

class TTestOutFunc : public TFuncEx {
  QX_CLASS(TTestOutFunc, TFuncEx)
};

// A functional with two properties, as the metadata stores them.
class TTestPropFunc : public TFuncEx {
  QX_CLASS(TTestPropFunc, TFuncEx)

public:
  int32_t PropertyCount() const override { return 2; }
  TAtomValue* GetProperty(int32_t Index) const override {
    if (Index == 1) return text_.get();
    if (Index == 2) return number_.get();
    throw EListError("List index out of bounds");
  }

private:
  std::unique_ptr<TAtomString> text_ = std::make_unique<TAtomString>();
  std::unique_ptr<TAtomFloat> number_ = std::make_unique<TAtomFloat>();
};

TEST_F(DeclarationTest, ElementName) {
  TAttr a;
  a.ElementNames.SetText("Первый\r\nВторой");
  TAttr gaps;
  gaps.ElementNames.SetText("\r\nВторой");
  struct Row {
    const TAttr* attr;
    int32_t n;
    std::string expected;
  };
  for (const Row& row : {Row{&a, 1, "Первый"}, Row{&a, 2, "Второй"}, Row{&a, 3, "<3>"}, Row{&a, 0, "<0>"},
                         Row{&a, -1, "<-1>"}, Row{&gaps, 1, "<1>"}, Row{&gaps, 2, "Второй"}})
    EXPECT_EQ(row.attr->ElementName(row.n), row.expected) << row.n;
}

TEST_F(DeclarationTest, FullName) {
  TType* goods = AddType("Товар", tkcClass);
  TType* structure = AddType("Адрес", tkcStructure);
  TType* number = AddType("Число", tkcUnbounded);
  TType* narrow = AddType("Склад", tkcClass);
  struct Row {
    std::string name;
    TType* type;
    TType* legal;
    bool unique;
    std::string expected;
  };
  for (const Row& row : {Row{"Цена", goods, nullptr, true, "[U] Товар_Цена"}, Row{"", goods, nullptr, true, "[U] Товар"},
                         Row{"Цена", goods, nullptr, false, "Товар_Цена"}, Row{"Улица", structure, nullptr, false, "Адрес_Улица"},
                         Row{"Сумма", number, nullptr, false, "Сумма"}, Row{"Сумма", number, nullptr, true, "[U] Сумма"},
                         Row{"Место", goods, narrow, false, "Склад_Место"}, Row{"Ничей", nullptr, nullptr, false, "Attr_Ничей"},
                         Row{"", nullptr, nullptr, false, "Attr"}}) {
    TAttr a;
    a.Name = row.name;
    a.AType = row.type;
    if (row.legal) a.VTL_LEGAL.Add(row.legal);
    a.SetFlag(kAttrKeyUnique, row.unique);
    EXPECT_EQ(a.FullName(), row.expected);
    EXPECT_EQ(a.IsNarrowed(), row.legal != nullptr);
    EXPECT_EQ(a.NarrowedIDT(), row.legal ? row.legal->IDT : 0);
  }
}

TEST_F(DeclarationTest, FunctionalOfKind) {
  TAttr a;
  a.SetInitFunc(std::make_unique<TFuncEx>());
  a.SetCalcFunc(std::make_unique<TFuncEx>());
  a.SetLimitFunc(std::make_unique<TFuncEx>());
  const std::vector<std::pair<uint8_t, TFunctional*>> rows = {
      {0, nullptr}, {1, a.InitFunc()}, {2, a.CalcFunc()}, {3, a.LimitFunc()}, {4, nullptr}};
  for (const auto& [role, func] : rows) EXPECT_EQ(a.FunctionalOfKind(role), func) << int(role);
  for (uint8_t role : {5, 255})
    EXPECT_EQ(ErrorText([&] { a.FunctionalOfKind(role); }), "CASE OUT OF RANGE: AInFuncKind") << int(role);
  // Setting the functional already held keeps it.
  a.SetInitFunc(std::unique_ptr<TFunctional>(a.InitFunc()));
  EXPECT_NE(a.InitFunc(), nullptr);
  a.SetInitFunc(nullptr);
  EXPECT_EQ(a.InitFunc(), nullptr);
}

TEST_F(DeclarationTest, PhysicParts) {
  TType* cls = AddType("К", tkcClass);
  TType* scalar = AddType("С", tkcUnbounded);
  TType* superclass = nullptr;
  for (int i = decl_.Types->Count(); i < kIDTSuperclass; ++i) superclass = AddType("Т" + std::to_string(i), tkcClass);
  struct Row {
    uint8_t physic;
    bool interval, outside, multi, flag;
  };
  for (const Row& row : {Row{PhysicSingle, false, false, false, false}, Row{PhysicInterval, true, false, false, false},
                         Row{PhysicOutside, false, true, false, false}, Row{PhysicMulti1, false, false, true, false},
                         Row{PhysicMulti2Outside, false, true, true, false},
                         Row{MakeValuePhysic(0, 3, 0, 0), false, false, false, false},
                         Row{PhysicFlaggedOutside, false, true, false, true}}) {
    TAttr a;
    a.Physic = row.physic;
    a.AType = scalar;
    EXPECT_EQ(a.IsInterval(), row.interval) << int(row.physic);
    EXPECT_EQ(a.IsSimple(), !row.interval);
    EXPECT_EQ(a.IsOutside(), row.outside);
    EXPECT_EQ(a.IsMulti(), row.multi);
    EXPECT_EQ(a.IsSingle(), !row.multi);
    EXPECT_EQ(a.PhysicFlag(), row.flag);
    EXPECT_EQ(a.PhysicFlagUnless(true), false);
    EXPECT_EQ(a.PhysicFlagUnless(false), row.flag);
    EXPECT_EQ(a.IsSingleScalar(), !row.multi);
    TFuncEx f;
    f.Owner = &a;
    EXPECT_EQ(f.IsInterval(), row.interval);
    EXPECT_EQ(f.IsOutside(), row.outside);
    EXPECT_EQ(f.CountKind(), PhysicMultiplicity(row.physic));
  }
  TAttr late;
  late.AType = cls;
  late.SetFlag(kAttrIsLateFill, true);
  EXPECT_FALSE(late.IsLateFillRelation());
  late.SetPairedAttr(&late);
  EXPECT_TRUE(late.IsLateFillRelation());
  late.AType = superclass;
  EXPECT_TRUE(late.IsSuperObjectRef());
  EXPECT_EQ(superclass->IDT, kIDTSuperclass);
}

TEST_F(DeclarationTest, AttrAssignCopyAndRedefinition) {
  TType* t = AddType("T", tkcClass);
  TType* k = AddType("K", tkcClass);
  TAttr* src = AddAttr(t, "Цена", 3);
  src->Sockets->SetMarks(2, 5);
  TSocketsRec hole;
  src->Sockets->MakeHole(3, hole);
  delete hole.Socket;
  src->AType = k;
  src->KeyType = k;
  src->VTL_LEGAL.Add(k);
  src->VTL_TABOO.Add(t);
  src->Flags = 0xFFFF;
  src->ElementNames.SetText("a\r\nb");
  src->GUID = "{A}";
  src->Revision = 6;
  src->X1 = -5;
  src->AuxText = "aux";
  src->SetStatCount1(9);
  src->PairedAttr = src;
  src->SetCalcFunc(std::make_unique<TTestInFunc>());
  src->CalcFunc()->Role = 2;
  src->CalcFunc()->Owner = src;

  std::unique_ptr<TAttr> copy = src->Copy();
  EXPECT_EQ(copy->Name, "Цена");
  EXPECT_EQ(copy->UID, src->UID);
  EXPECT_EQ(copy->Flags, 0x2F);  // bits 0-3 and 5
  EXPECT_EQ(copy->ElementNames.Count(), 2);
  EXPECT_EQ(copy->GUID, "{A}");
  EXPECT_EQ(copy->X1, -5);
  EXPECT_EQ(copy->AuxText, "aux");
  EXPECT_TRUE(copy->VTL_LEGAL.SameSet(&src->VTL_LEGAL));
  EXPECT_TRUE(copy->VTL_TABOO.SameSet(&src->VTL_TABOO));
  EXPECT_EQ(copy->SocketCount(), 0);
  EXPECT_EQ(copy->PairedAttr, nullptr);
  EXPECT_EQ(copy->StatCount1, 0);
  ASSERT_NE(copy->CalcFunc(), nullptr);
  EXPECT_NE(copy->CalcFunc(), src->CalcFunc());
  EXPECT_EQ(copy->CalcFunc()->ClassName(), "TTestInFunc");
  EXPECT_EQ(copy->CalcFunc()->Role, 2);

  std::unique_ptr<TAttr> redef = src->CreateRedefinition();
  EXPECT_EQ(redef->UID, 0u);
  EXPECT_EQ(redef->Revision, 0u);
  EXPECT_EQ(redef->GUID, "");
  ASSERT_EQ(redef->SocketCount(), 3);
  for (int32_t i = 1; i <= 2; ++i) {
    EXPECT_EQ(redef->Sockets->StateOf(i), srsInherited);
    EXPECT_EQ(redef->Sockets->ByID(i), src->Sockets->ByID(i));
  }
  EXPECT_EQ(redef->Sockets->MarksOf(2), 5);
  EXPECT_EQ(redef->Sockets->StateOf(3), srsHole);  // the hole stays a hole
  EXPECT_EQ(redef->Sockets->ByID(3), nullptr);
  redef.reset();  // frees none of the shared sockets
  EXPECT_EQ(src->Sockets->ByID(1)->IDS, 1);
}

TEST_F(DeclarationTest, PutIntoAnInheritedSlotKeepsTheAncestorsEntity) {
  TType* parent = AddType("P", tkcClass);
  TAttr* own = AddAttr(parent, "a", 2);
  TType* child = AddChild("C", parent);
  child->Attrs->Put(1, own->CreateRedefinition().release());
  EXPECT_EQ(parent->Attrs->ByID(1), own);  // not freed (the sanitizer would see it otherwise)
  EXPECT_EQ(own->Name, "a");
  TAttrsRec old;
  child->Attrs->MakeHole(1, old);
  EXPECT_TRUE(child->Attrs->IsHole(1));
  delete old.Attr;

  // A socket slot that held an inherited socket gives it up without freeing it.
  auto* redef = new TAttr;
  child->Attrs->Put(1, redef);
  child->Attrs->SetState(1, amrsRedefined);
  redef->Sockets->AddSlot(srsInherited, own->Sockets->ByID(1));
  redef->Sockets->SetSlot(1, srsBase, new TSocket);
  EXPECT_EQ(own->Sockets->ByID(1)->IDS, 1);
  EXPECT_NE(redef->Sockets->ByID(1), own->Sockets->ByID(1));
  redef->Sockets->SetSlot(1, srsInherited, own->Sockets->ByID(2));  // the own socket is freed
  EXPECT_EQ(redef->Sockets->ByID(1), own->Sockets->ByID(2));
  EXPECT_EQ(own->Sockets->ByID(2)->IDS, 1);  // the table set the identifier it holds it under
  own->Sockets->ByID(2)->IDS = 2;
}

TEST_F(DeclarationTest, SocketsDeleteRenumbersTheBaseSlotsAfter) {
  struct Row {
    std::vector<uint8_t> states;
    int32_t deleted;
    std::vector<int32_t> ids;  // the IDS of each remaining socket
  };
  TAttr donor;
  for (int i = 0; i < 4; ++i) donor.Sockets->AddSlot(srsBase, new TSocket);
  for (const Row& row : {Row{{srsBase, srsBase, srsBase, srsBase}, 2, {1, 2, 3}},
                         Row{{srsBase, srsBase, srsBase, srsBase}, 4, {1, 2, 3}},
                         Row{{srsBase, srsInherited, srsBase, srsInherited}, 1, {2, 2, 4}},
                         Row{{srsBase, srsHole, srsBase, srsBase}, 2, {1, 2, 3}}}) {
    TAttr a;
    for (size_t i = 0; i < row.states.size(); ++i) {
      TSocket* s = row.states[i] == srsBase ? new TSocket
                   : row.states[i] == srsInherited ? donor.Sockets->ByID(static_cast<int32_t>(i) + 1)
                                                   : nullptr;
      a.Sockets->AddSlot(row.states[i], s);
    }
    a.Sockets->Delete(row.deleted);
    std::vector<int32_t> ids;
    for (int32_t i = 1; i <= a.Sockets->Count(); ++i) {
      const TSocket* s = a.Sockets->ByID(i);
      if (s != nullptr) ids.push_back(s->IDS);
    }
    EXPECT_EQ(ids, row.ids) << row.deleted;
    for (int32_t i = 1; i <= 4; ++i) donor.Sockets->ByID(i)->IDS = i;
  }
  EXPECT_THROW(donor.Sockets->Delete(5), EListError);
}

TEST_F(DeclarationTest, NextSocketSkipsMarkedDeletedAndPendingSockets) {
  TAttr a;
  for (int i = 0; i < 5; ++i) a.Sockets->AddSlot(srsBase, new TSocket);
  a.Sockets->SetMarks(1, 1);
  a.Sockets->SetMarks(2, 2);
  a.Sockets->ByID(3)->Deleted = true;
  a.Sockets->ByID(4)->PendingRemoval = true;
  a.Sockets->AddSlot(srsHole, nullptr);
  struct Row {
    uint8_t mask;
    std::vector<int32_t> ids;
  };
  for (const Row& row : {Row{0, {1, 2, 5}}, Row{1, {2, 5}}, Row{2, {1, 5}}, Row{3, {5}}}) {
    std::vector<int32_t> ids;
    for (TSocket* s = nullptr; a.NextSocket(s, row.mask);) ids.push_back(s->IDS);
    EXPECT_EQ(ids, row.ids) << int(row.mask);
  }
}

TEST_F(DeclarationTest, SocketLinksFlagsAndAssign) {
  TAttr get_a, set_a, ctx_a, ctx2_a;
  TSocket get_s, set_s, ctx_s, ctx2_s;
  TSocket s;
  s.GetA = &get_a;
  s.GetS = &get_s;
  s.SetA = &set_a;
  s.SetS = &set_s;
  s.GetCtxA = &ctx_a;
  s.GetCtxS = &ctx_s;
  s.GetCtxA2 = &ctx2_a;
  s.GetCtxS2 = &ctx2_s;
  const std::vector<std::pair<TAttr*, TSocket*>> links = {
      {&get_a, &get_s}, {&set_a, &set_s}, {&ctx_a, &ctx_s}, {&ctx2_a, &ctx2_s}};
  for (int d = 0; d < 4; ++d) {
    EXPECT_EQ(s.LinkAttr(d), links[d].first) << d;
    EXPECT_EQ(s.LinkSocket(d), links[d].second) << d;
  }
  EXPECT_EQ(ErrorText([&] { s.LinkAttr(4); }), "CASE OUT OF RANGE: ADirection");
  EXPECT_EQ(ErrorText([&] { s.LinkSocket(-1); }), "CASE OUT OF RANGE: ADirection");
  EXPECT_EQ(s.ContextAttr(true), &ctx2_a);
  EXPECT_EQ(s.ContextSocket(false), &ctx_s);

  s.SetFlag(6, true);
  s.SetFlag(2, true);
  s.SetFlag(9, true);
  EXPECT_TRUE(s.Flag(9));
  EXPECT_FALSE(s.Flag(16));
  s.Kind = skTrpSet;
  s.Vector = svIn;
  s.Code1 = 70000;
  s.SetOutFunc(std::make_unique<TTestOutFunc>());
  TSocket copy;
  copy.Assign(s);
  EXPECT_EQ(copy.SockFlags, 1u << 2);  // bits 6 and above 7 are not copied
  EXPECT_TRUE(copy.IsTransit() && copy.IsTrpSet() && copy.IsIn());
  EXPECT_EQ(copy.Code1, 70000);
  EXPECT_EQ(copy.LinkAttr(3), &ctx2_a);
  ASSERT_NE(copy.OutFunc(), nullptr);
  EXPECT_NE(copy.OutFunc(), s.OutFunc());
  EXPECT_EQ(copy.SrcFunc(), nullptr);
}

TEST_F(DeclarationTest, ContextNavigation) {
  TType* own = AddType("Свой", tkcClass);
  TType* other = AddType("Другой", tkcClass);
  TType* alt = AddType("Третий", tkcClass);
  for (TType* t : {own, other, alt}) AddAttr(t, t->Name);
  struct Row {
    uint8_t kind;
    TType* alt;
    TType* get_type;
    TType* set_type;
  };
  for (const Row& row : {Row{skMain, nullptr, own, own}, Row{skParam, nullptr, nullptr, own},
                         Row{skTrpGet, nullptr, other, own}, Row{skTrpGet, alt, alt, own},
                         Row{skTrpSet, nullptr, own, other}, Row{skTrpSet, alt, own, alt},
                         Row{skConstant, alt, nullptr, nullptr}}) {
    TType* type = nullptr;
    TAttr* got = ResolveGetContext(own, other, row.kind, type, row.alt, 1);
    EXPECT_EQ(type, row.get_type) << int(row.kind);
    EXPECT_EQ(got, AttrOfType(row.get_type, 1)) << int(row.kind);
    TAttr* set = ResolveSetContext(own, other, row.kind, type, row.alt, 1);
    EXPECT_EQ(type, row.set_type) << int(row.kind);
    EXPECT_EQ(set, AttrOfType(row.set_type, 1)) << int(row.kind);
  }
  TType* type = nullptr;
  EXPECT_EQ(ErrorText([&] { ResolveGetContext(own, other, 5, type, nullptr, 1); }), "CASE OUT OF RANGE: AKind");
  EXPECT_EQ(ErrorText([&] { ResolveSetContext(own, other, 5, type, nullptr, 1); }), "CASE OUT OF RANGE: AKind");
  EXPECT_EQ(AttrOfType(nullptr, 1), nullptr);
  EXPECT_EQ(AttrOfType(own, 2), nullptr);
  EXPECT_EQ(SocketOfAttr(nullptr, 1), nullptr);
  EXPECT_EQ(TypeOrOther(own, 0), own);
  EXPECT_EQ(TypeOrOther(own, alt->IDT), alt);
}

TEST_F(DeclarationTest, ResourceCopies) {
  TResource r;
  r.Name = "Форма";
  r.Code1 = 1;
  r.Code2 = 2;
  r.Value = -3;
  r.UID = 8;
  r.Revision = 4;
  const std::unique_ptr<TResource> copy = r.Copy();
  const std::unique_ptr<TResource> fresh = r.CopyAsNew();
  for (const TResource* c : {copy.get(), fresh.get()}) {
    EXPECT_EQ(c->Name, "Форма");
    EXPECT_EQ(c->Code1, 1);
    EXPECT_EQ(c->Code2, 2);
    EXPECT_EQ(c->Value, -3);
  }
  EXPECT_EQ(copy->UID, 8u);
  EXPECT_EQ(fresh->UID, 0u);
  EXPECT_EQ(fresh->Revision, 0u);
}

TEST(FunctionalRegistry, CreatesByNameAndKeepsUnknownNames) {
  TFuncManager m;
  EXPECT_EQ(m.RegisterFuncClass(fkIncoming, TTestInFunc::StaticClass()), 1);
  EXPECT_EQ(m.RegisterFuncClass(fkOutgoing, TTestOutFunc::StaticClass()), 1);
  EXPECT_EQ(m.RegisterFuncClass(fkOutgoing, TFuncEx::StaticClass()), 2);
  TAttr owner;
  owner.Exactness = 0x0103;
  owner.IDA = 7;

  struct Row {
    uint8_t kind;
    std::string name;
    std::string made;  // "" for nil
  };
  for (const Row& row : {Row{fkIncoming, "TTestInFunc", "TTestInFunc"}, Row{fkOutgoing, "TTestInFunc", ""},
                         Row{fkOutgoing, "TTestOutFunc", "TTestOutFunc"}, Row{fkSource, "TTestOutFunc", ""},
                         Row{fkIncoming, "ttestinfunc", ""}, Row{fkIncoming, "", ""}}) {
    std::unique_ptr<TFunctional> f = m.CreateFuncByName(row.kind, row.name, 2, &owner);
    EXPECT_EQ(TFunctional::Text(f.get()), row.made.empty() ? "[nil]" : row.made) << row.name;
    if (f) {
      EXPECT_EQ(f->Owner, &owner);
      EXPECT_EQ(f->Role, 2);
      EXPECT_EQ(f->IDA(), 7);
      EXPECT_EQ(f->ExactnessByte(), 3);
    }
  }
  EXPECT_EQ(ErrorText([&] { m.CreateFuncByName(3, "TTestInFunc", 1, &owner); }), "CASE OUT OF RANGE: AKind");
  EXPECT_EQ(m.IndexOfClassName("TFuncEx", fkOutgoing), 2);
  EXPECT_EQ(m.CreateFunc(fkIncoming, 0, 1, &owner), nullptr);
  EXPECT_THROW(m.CreateFunc(fkIncoming, 2, 1, &owner), EListError);
  EXPECT_EQ(m.CreateFunc(fkIncoming, 1, 1, &owner)->Category(), 2);

  // Placeholders: the bare base of the kind, the name kept, the role only for incoming ones.
  for (const auto& [kind, role] : std::vector<std::pair<uint8_t, uint8_t>>{{fkIncoming, 3}, {fkOutgoing, 0}, {fkSource, 0}}) {
    std::unique_ptr<TFuncEx> p = m.CreatePlaceholderFunc("TGoneFunc", &owner, 3, kind);
    EXPECT_EQ(p->ClassName(), "TFuncEx");
    EXPECT_TRUE(p->IsPlaceholder());
    EXPECT_EQ(p->StoredClassName, "TGoneFunc");
    EXPECT_EQ(p->Role, role);
    EXPECT_EQ(p->PropertyCount(), 0);
    p->StoredPropTexts = "1\r\n2";
    std::unique_ptr<TFunctional> clone = p->Clone();
    auto* c = dynamic_cast<TFuncEx*>(clone.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->StoredClassName, "TGoneFunc");
    EXPECT_EQ(c->StoredPropTexts, "1\r\n2");
  }
  EXPECT_EQ(ErrorText([&] { m.CreatePlaceholderFunc("X", &owner, 1, 3); }), "CASE OUT OF RANGE: AKind");
  m.SetBaseFuncClass(fkOutgoing, TTestOutFunc::StaticClass());
  EXPECT_EQ(m.CreatePlaceholderFunc("X", &owner, 1, fkOutgoing)->ClassName(), "TTestOutFunc");
  EXPECT_ANY_THROW(m.RegisterFuncClass(fkSource, TObjectClass()));
  EXPECT_ANY_THROW(m.SetBaseFuncClass(fkSource, TFunctional::StaticClass()));
  EXPECT_EQ(&FuncManager(), &FuncManager());
}

TEST(FunctionalRegistry, CloneCopiesTheProperties) {
  TAttr owner;
  std::unique_ptr<TFunctional> made = TFunctional::Create(TTestPropFunc::StaticClass(), &owner, 1);
  auto& f = dynamic_cast<TTestPropFunc&>(*made);
  f.GetProperty(1)->SetText("Итого");
  f.GetProperty(2)->SetText("2,5");
  std::unique_ptr<TFunctional> clone = TFunctional::Clone(&f);
  auto* c = dynamic_cast<TTestPropFunc*>(clone.get());
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c->GetProperty(1), f.GetProperty(1));
  EXPECT_EQ(c->GetProperty(1)->GetText(), "Итого");
  EXPECT_TRUE(TAtomValue::Equals(c->GetProperty(2), f.GetProperty(2)));
  EXPECT_FALSE(c->GetProperty(1)->IsNull());
  EXPECT_EQ(c->Owner, &owner);
  EXPECT_EQ(c->Role, 1);
  EXPECT_EQ(TFunctional::Clone(nullptr), nullptr);
  EXPECT_THROW(TFuncEx().GetProperty(1), EAbstractError);
}

TEST(FunctionalRegistry, ClassWithoutItsOwnMetaClassIsNotClonedAsItsAncestor) {
  class TUndeclared : public TFuncEx {};
  TUndeclared f;
  EXPECT_ANY_THROW(f.Clone());
}

TEST_F(DeclarationTest, EntityClassWithoutItsOwnFactoryIsNotCopiedAsItsAncestor) {
  class TMyAttr : public TAttr {};
  TMyAttr a;
  EXPECT_ANY_THROW(a.Copy());
  class TMyResource : public TResource {
  public:
    TResource* NewOfSameClass() const override { return new TMyResource; }
  };
  TMyResource r;
  EXPECT_EQ(typeid(*r.Copy()), typeid(TMyResource));
}

TEST(MetadataLock, IsRecursiveAndExcludesOtherThreads) {
  DeclarationInitialize();
  TCriticalSection& lock = MetadataLock();
  EXPECT_EQ(&lock, &MetadataLock());
  TLockGuard outer(lock);
  {
    TLockGuard inner(lock);  // the holder may enter again
    bool other_entered = true;
    std::thread([&] {
      other_entered = lock.TryEnter();
      if (other_entered) lock.Leave();
    }).join();
    EXPECT_FALSE(other_entered);
  }
}

}  // namespace
}  // namespace qx
