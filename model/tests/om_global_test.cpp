/*
 * Checks the object model facade over a small declaration held in memory, with fakes behind it for
 * metadata sessions, relation records and form storage. The base fixture installs the globals the
 * facade works with, starts it, and finalizes it before those globals are cleared. One derived
 * fixture adds the variable classes and round-trips variables through the declaration's extension;
 * another restarts the facade over a two-level configuration store for forms. Wrapper pointers
 * taken from the facade are good until the declaration changes, while variables stay in their
 * table until the caches are cleared, so the tests look wrappers up again after each such step.
 */
#include "model/om/om_global.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <tuple>
#include <string>
#include <thread>
#include <vector>

#include "foundation/components/obj_maker.h"
#include "foundation/components/class_list.h"
#include "foundation/components/signals.h"
#include "model/declared/decl_attrs.h"
#include "foundation/components/component_saver.h"
#include "model/editing/alteration_intf.h"
#include "model/om/om_forms.h"
#include "model/om/om_vars.h"
#include "foundation/identifiers/guid_text.h"
#include "foundation/tests/test_support.h"
#include "platform/exceptions.h"
#include "platform/sync.h"

namespace qx {
namespace {

// Counts sessions and saves; a cancel emits "changed" as the real reload does.
class FakeAlteration : public IMetaAlteration {
public:
  FakeAlteration() : loaded_(nullptr), restored_(nullptr), changed_(nullptr) {}
  int begins = 0, saves = 0, cancels = 0;
  void BeginAlteration() override { ++begins; }
  // Both outcomes emit the changed signal, so its subscribers run after a save as well; a cancel
  // first emits the restored one. Keep that order, because the cancel test relies on the facade
  // having bound itself again by the time this returns.
  void EndAlteration(bool save) override {
    if (save) {
      ++saves;
    } else {
      ++cancels;
      restored_.Emit(0);
    }
    changed_.Emit(0);
  }
  // Answers false even between a begin and an end. Nesting is counted by the facade itself, which
  // the tests read through ChangeDepth.
  bool InAlteration() const override { return false; }
  void CheckAlteration() const override {}
  void RestoreDeclaration(bool) override {}
  void LoadDeclaration(TCustomIndexKeeper&, bool) override {}
  void CreateEmptyDeclaration() override {}
  void EnsureDeclarationGUID(bool) override {}
  void RequestSave() override {}
  void WaitSaveIdle() override {}
  bool IsSaving() const override { return false; }
  TSignal& OnDeclarationLoaded() override { return loaded_; }
  TSignal& OnDeclarationRestored() override { return restored_; }
  TSignal& OnDeclarationChanged() override { return changed_; }

private:
  TSignal loaded_, restored_, changed_;
};

// Relation records by (IDT, IDA); counterparts likewise; remembers what it was asked to delete.
class FakeConstructor : public IOMMetaConstructor {
public:
  std::map<std::pair<int32_t, int32_t>, std::array<uint8_t, 4>> records;
  std::map<std::pair<int32_t, int32_t>, int32_t> counterparts;
  std::vector<std::string> calls;
  // An attribute without an entry gets four zero bytes, which the facade takes for an attribute
  // outside relations, so the fixture lists just the attributes that need a record.
  std::array<uint8_t, 4> RelationRecord(int32_t idt, int32_t ida) override {
    auto it = records.find({idt, ida});
    return it == records.end() ? std::array<uint8_t, 4>{} : it->second;
  }
  int32_t CounterpartIDA(int32_t idt, int32_t ida) override {
    auto it = counterparts.find({idt, ida});
    return it == counterparts.end() ? 0 : it->second;
  }
  // Deletions are written down and not carried out: the declaration stays as it was, so one test
  // can delete several entities in a row and still find the rest by the same numbers.
  void DeleteType(int32_t idt) override { calls.push_back("type " + std::to_string(idt)); }
  void DeleteAttr(const TAttrAddr& a) override {
    calls.push_back("attr " + std::to_string(a.TypeKey()) + "." + std::to_string(a.AttrKey()));
  }
  void DeleteSocket(const TSocketAddr& a) override { calls.push_back("socket " + std::to_string(a.SocketKey())); }
  void SetSocketMark(const TSocketAddr& a, uint8_t mark) override {
    calls.push_back("mark " + std::to_string(a.SocketKey()) + "=" + std::to_string(mark));
  }
};

// A variable with a name, as the form variables will be.
class TTestVar : public TOMEntity, public IOMNamedVar {
  QX_CLASS(TTestVar, TOMEntity)
public:
  std::string Name;
  // The address is built from the value of Key at the first call and then kept, so Key has to be
  // assigned by the variable table before anything asks for the address.
  TCustomValue* GetAddr() override {
    if (!addr_) addr_ = TOMVarAddr::CreateFor(Key);
    return addr_.get();
  }
  std::string VarName() const override { return Name; }
  // The name goes to cell 1 of the variable's own level. The test of stored class names writes
  // that cell by hand, so a change of the number here has to be made there too.
  void SaveToMaker(TObjMaker& maker) const override { maker.PutStr(1, Name); }
  void LoadFromMaker(TObjMaker& maker) override { Name = maker.GetStr(1); }
};

// 1 "Отдел": 1 "Название" (Строка), 2 "Сотрудники" (Сотрудник, direct end), 3 a hole.
// 2 "Сотрудник" (child of Отдел... no: of nothing): 1 "Имя" (Строка), 2 "Отдел" (Отдел, backward end, one socket),
//   3 "Порядок" (Строка, sorting attribute).
// 3 "Строка". 4 "Начальник": child of Сотрудник.
class OMGlobalTest : public ::testing::Test {
protected:
  void SetUp() override {
    CreateGlobalClassList();
    SetMDecl(&decl_);
    SetMetaAlteration(&alteration_);
    SetOMMetaConstructor(&constructor_);
    OMGlobalInitialize();
    // Types are numbered by the order in which they are added, so these four calls give IDT 1 to
    // 4. The tests use those numbers directly; a further type has to be added after the last one.
    dept_ = AddType("Отдел");
    emp_ = AddType("Сотрудник");
    str_ = AddType("Строка");
    chief_ = AddType("Начальник");
    chief_->Ancestors.Add(emp_);
    AddAttr(dept_, "Название", str_);
    AddAttr(dept_, "Сотрудники", emp_);
    // Takes up IDA 3 without an attribute behind it. A lookup of 1.3 thus meets a slot that exists
    // and is empty, a different case from IDA 40, which lies beyond the slots.
    dept_->Attrs->AddSlot(amrsHole, nullptr);
    AddAttr(emp_, "Имя", str_);
    TAttr* back = AddAttr(emp_, "Отдел", dept_);
    back->Sockets->AddSlot(srsBase, new TSocket);
    AddAttr(emp_, "Порядок", str_);
    // The records of 1.2 and 2.2 differ in the third byte alone, 0 against 1, and this sets the
    // direct end apart from the backward one. The record of 2.3 differs from an absent one by its
    // last byte, 2, which makes the attribute read-only.
    constructor_.records[{1, 2}] = {1, rkSingle, 0, 1};
    constructor_.records[{2, 2}] = {1, rkSingle, 1, 1};
    constructor_.records[{2, 3}] = {0, 0, 0, 2};
    // Each end is attribute 2 of its own class, so both directions answer 2 here: 2.2 leads to 1.2
    // and 1.2 leads to 2.2.
    constructor_.counterparts[{2, 2}] = 2;
    constructor_.counterparts[{1, 2}] = 2;
    global_ = OMGlobal();
    global_->Start(2);
  }
  // The facade is finalized first, while the declaration, the alteration, the constructor and the
  // class list are still installed. The globals are cleared afterwards because they point to
  // members of the fixture, which is destroyed after this method.
  void TearDown() override {
    OMGlobalFinalize();
    FreeGlobalClassList();
    SetOMMetaConstructor(nullptr);
    SetMetaAlteration(nullptr);
    SetMDecl(nullptr);
  }
  TType* AddType(const std::string& name) {
    auto* t = new TType;
    t->Name = name;
    t->Kind = tkcClass;
    decl_.Types->Add(t);
    return t;
  }
  static TAttr* AddAttr(TType* type, const std::string& name, TType* value_type) {
    auto* a = new TAttr;
    a->Name = name;
    a->AType = value_type;
    type->Attrs->AddSlot(amrsBase, a);
    return a;
  }

  TDeclaration decl_;
  FakeAlteration alteration_;
  FakeConstructor constructor_;
  TOMGlobal* global_ = nullptr;
  TType *dept_ = nullptr, *emp_ = nullptr, *str_ = nullptr, *chief_ = nullptr;
};

TEST_F(OMGlobalTest, WrappersKeepIdentityUntilMetaChanged) {
  TOMType* type = global_->TypeByID(1);
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(global_->TypeByID(1), type);
  TOMAttr* attr = global_->AttrByAddr(*TOMAttrAddr::CreateFor(2, 2, 0));
  ASSERT_NE(attr, nullptr);
  EXPECT_EQ(global_->AttrByAddr(*TOMAttrAddr::CreateFor(2, 2, 0)), attr);
  TOMSocket* socket = global_->SocketByAddr(*TOMSocketAddr::CreateFor(2, 2, 1));
  ASSERT_NE(socket, nullptr);
  EXPECT_EQ(attr->SocketByID(1), socket);
  EXPECT_EQ(attr->ValueType, type);

  auto var = std::make_unique<TTestVar>();
  var->Name = "Итог";
  TOMEntity* kept_var = var.get();
  global_->AddVar(std::move(var));
  EXPECT_EQ(kept_var->Key, 1);

  // Drops the cached wrappers, so type, attr and socket must not be used below this point. The
  // variable table is not part of that cache and keeps the same objects.
  alteration_.OnDeclarationChanged().Emit(0);
  TOMType* fresh = global_->TypeByID(1);
  ASSERT_NE(fresh, nullptr);
  // The new wrapper is compared by the declaration it wraps and not by being different from the
  // old pointer, since the allocator may hand out the same address again.
  EXPECT_EQ(fresh->Decl, dept_);
  EXPECT_EQ(global_->VarByID(1), kept_var);
}

TEST_F(OMGlobalTest, AddressLookups) {
  auto path = TOMTypeAddr::CreateFor(1);
  path->AddStep(2, 0);  // Отдел.Сотрудники -> Сотрудник
  EXPECT_EQ(global_->TypeByAddr(*path), global_->TypeByID(2));
  path->AddStep(9, 0);  // no such attribute ends the walk
  EXPECT_EQ(global_->TypeByAddr(*path), nullptr);
  EXPECT_EQ(global_->TypeByID(1)->AttrByID(3), nullptr);   // a hole
  EXPECT_EQ(global_->TypeByID(1)->AttrByID(40), nullptr);  // beyond the slots
  // Object addresses and old form addresses have no entity in the model. The lookup answers null
  // for them, unlike the text addresses tested further down, which raise.
  auto dobj = TOMDObjAddr::CreateForObject(5);
  auto old = std::make_unique<TOMFormAddrOld>();
  EXPECT_EQ(global_->EntityByAddr(dobj.get()), nullptr);
  EXPECT_EQ(global_->EntityByAddr(old.get()), nullptr);
  EXPECT_EQ(global_->EntityByAddr(TOMTypeAddr::CreateFor(3).get()), global_->TypeByID(3));
  EXPECT_EQ(global_->AttrByStableAddr(*TAttrAddr::CreateFromKeys(2, 1)), global_->TypeByID(2)->AttrByID(1));
  EXPECT_EQ(global_->SocketByStableAddr(*TSocketAddr::Create(2, 2, 1)), global_->TypeByID(2)->AttrByID(2)->SocketByID(1));
}

// Forms and scenarios made over a bigger model (classes the designer added that this model lacks)
// name types past the table: every lookup answers nil instead of the list index error.
TEST_F(OMGlobalTest, AddressesOfClassesTheModelLacksFindNothing) {
  // The fixture has four types, so this is 5, the first number without a slot. The cases also try
  // 40 and 0 to cover both sides of the table's range.
  const int32_t past = global_->TypeCount() + 1;
  const std::vector<std::pair<std::string, std::function<const void*()>>> cases = {
      {"type just past the table", [&] { return global_->TypeByID(past); }},
      {"type far past the table", [&] { return global_->TypeByID(40); }},
      {"type 0", [&] { return global_->TypeByID(0); }},
      {"type address", [&] { return global_->TypeByAddr(*TOMTypeAddr::CreateFor(past)); }},
      {"attribute address", [&] { return global_->AttrByAddr(*TOMAttrAddr::CreateFor(past, 1, 0)); }},
      {"socket address", [&] { return global_->SocketByAddr(*TOMSocketAddr::CreateFor(past, 1, 1)); }},
      {"form address", [&] { return global_->FormByAddr(*TOMFormAddr::CreateFor(past, TGUID{})); }},
      {"entity by address", [&] { return global_->EntityByAddr(TOMTypeAddr::CreateFor(past).get()); }},
  };
  for (const auto& [name, lookup] : cases) {
    SCOPED_TRACE(name);
    // Starts as a non-null pointer, so a lookup that raises and assigns nothing cannot pass the
    // null check below.
    const void* found = &cases;
    EXPECT_EQ(ErrorOf<Exception>([&] { found = lookup(); }), "no error");
    EXPECT_EQ(found, nullptr);
  }
  // The table itself still answers.
  EXPECT_EQ(global_->TypeByID(past - 1)->Decl, chief_);
}

TEST_F(OMGlobalTest, AttributeByPathAndInputTemplate) {
  TAtomPath path;
  path.AddStepOf(2, 0);  // Отдел.Сотрудники
  path.AddStepOf(1, 0);  // Сотрудник.Имя
  // The walk goes from type 1 through 1.2, whose value type is 2, to 2.1, and the answer is that
  // last attribute, not its value type. The next step would start from type 3, which has no
  // attributes.
  EXPECT_EQ(global_->AttrByPath(global_->TypeByID(1), path), global_->TypeByID(2)->AttrByID(1));
  path.AddStepOf(7, 0);  // Строка has no attribute 7
  EXPECT_EQ(global_->AttrByPath(global_->TypeByID(1), path), nullptr);
  // The attribute has no mask of its own yet, so its value type supplies the template. Once the
  // attribute gets one, it wins over the type: the second call gives AAA although the type still
  // holds 999.
  str_->IOMask = "999";
  std::string text;
  global_->TypeByID(2)->AttrByID(1)->InputTemplate(text);
  EXPECT_EQ(text, "999");
  emp_->Attrs->ByID(1)->IOMask = "AAA";
  global_->TypeByID(2)->AttrByID(1)->InputTemplate(text);
  EXPECT_EQ(text, "AAA");
}

TEST_F(OMGlobalTest, TextOnlyAddressesRaiseTheirOwnErrors) {
  auto type = TOMTypeAddr::CreateFor(1);
  auto attr = TOMAttrAddr::CreateFor(1, 1, 0);
  auto socket = TOMSocketAddr::CreateFor(2, 2, 1);
  auto var = TOMVarAddr::CreateFor(1);
  std::vector<std::pair<TOMAddr*, std::string>> cases = {
      {type.get(), "TA.IsText !"}, {attr.get(), "AA.IsText !"}, {socket.get(), "SA.IsText !"}, {var.get(), "VA.IsText !"}};
  for (auto& [addr, message] : cases) {
    // The numeric keys remain valid, yet the flag alone makes the lookup raise. Each kind of
    // address has its own message, hence the comparison of the text and not just a check that
    // something was thrown.
    addr->IsText = true;
    addr->Text = "Отдел";
    try {
      global_->EntityByAddr(addr);
      ADD_FAILURE() << message;
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
    // The text of a type, attribute or socket address prints its portable text instead.
    if (addr != var.get()) {
      EXPECT_NE(addr->AsText().find("Отдел"), std::string::npos) << message;
    }
  }
}

TEST_F(OMGlobalTest, AddressTextsAskTheFacade) {
  auto path = TOMTypeAddr::CreateFor(1);
  path->AddStep(2, 0);
  // The printed type is the one reached after the steps, here 2 by way of 1.2, and not the type 1
  // the address starts from.
  EXPECT_EQ(path->AsText(), "TypeAddr: IDT=1, [A=2] (Type=Сотрудник(2))");
  EXPECT_EQ(TOMAttrAddr::CreateFor(2, 2, 0)->AsText(),
            "AttrAddr: IDT=2, IDA=2, Elem=0 (Attr=Сотрудник(2).Отдел(2), ValT=Отдел(1), [IsBackward])");
  // A number without an attribute prints as nil and does not raise, so an address made over
  // another model can still be printed.
  EXPECT_EQ(TOMAttrAddr::CreateFor(2, 9, 0)->AsText(), "AttrAddr: IDT=2, IDA=9, Elem=0 ([nil])");
}

TEST_F(OMGlobalTest, NestedChangesSaveOnce) {
  struct Case {
    const char* name;
    std::vector<char> steps;  // B begin, E end, C cancel
    int saves, cancels;
  };
  const Case cases[] = {
      {"begin begin end end", {'B', 'B', 'E', 'E'}, 1, 0},
      {"inner cancel has no effect", {'B', 'B', 'C', 'E'}, 1, 0},
      {"outer cancel", {'B', 'B', 'E', 'C'}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake lives for the whole test, so its counters are cleared for each case; the facade's
    // own depth needs no reset because each case brings it back to 0.
    alteration_.begins = alteration_.saves = alteration_.cancels = 0;
    for (char step : c.steps) {
      if (step == 'B') global_->BeginChange();
      if (step == 'E') global_->EndChange();
      if (step == 'C') global_->CancelChange();
    }
    // The alteration hears of the outermost begin alone, and the call that takes the depth from 1
    // to 0 picks the outcome. In B B C E the depth runs 1, 2, 1, 0: the cancel falls on depth 1
    // and is ignored, and the final end saves once.
    EXPECT_EQ(alteration_.begins, 1);
    EXPECT_EQ(alteration_.saves, c.saves);
    EXPECT_EQ(alteration_.cancels, c.cancels);
    EXPECT_EQ(global_->ChangeDepth(), 0);
  }
  // At depth 0 there is no change to close, and both calls raise instead of starting or ending a
  // session.
  EXPECT_THROW(global_->EndChange(), Exception);
  EXPECT_THROW(global_->CancelChange(), Exception);
}

TEST_F(OMGlobalTest, CancelRebindsFreshWrappers) {
  global_->BeginChange();
  global_->CancelChange();
  // The reload emptied the cache and the re-binding made the wrappers of the live attributes.
  TOMType* emp = global_->TypeByID(2);
  ASSERT_NE(emp, nullptr);
  // The wrapper refers to the very socket held by the declaration, so equal pointers show that the
  // whole chain of type, attribute and socket was bound to live data again.
  EXPECT_EQ(emp->AttrByID(2)->SocketByID(1)->Decl, emp_->Attrs->ByID(2)->Sockets->ByID(1));
}

TEST_F(OMGlobalTest, VariablesSavedAsFieldPairsAndReloadedWithTheirIDs) {
  // Loading makes variables by class name, so the class must be registered before
  // LoadFromDeclaration or the slots would come back empty.
  GlobalClassList()->RegisterClass(TTestVar::StaticClass());
  auto a = std::make_unique<TTestVar>();
  a->Name = "А";
  auto c = std::make_unique<TTestVar>();
  c->Name = "В";
  global_->PutVar(1, std::move(a));
  global_->PutVar(3, std::move(c));
  global_->BeginChange();
  global_->EndChange();
  ASSERT_NE(decl_.Extension(), nullptr);
  {
    TObjMaker maker = TObjMaker::CreateOn(decl_.Extension(), false);
    TMakerLevel vars(maker, 2);
    // Variable k has its class name in cell 2k-1 and its fields in cell 2k. Variable 2 was not
    // set, so cell 3 reads as an empty text and cell 4 is null, and variable 3 begins at cell 5.
    EXPECT_EQ(maker.GetStr(1), "TTestVar");
    EXPECT_EQ(maker.GetStr(3), "");
    EXPECT_EQ(maker.GetCell(4), nullptr);
    EXPECT_EQ(maker.GetStr(5), "TTestVar");
  }
  // Unlike a change of the declaration, this drops the variables too, so whatever is found after
  // the load can have come from the extension alone. Pointers to the old variables end here.
  global_->ClearCaches();
  EXPECT_EQ(global_->VarCount(), 0);
  global_->LoadFromDeclaration();
  // The count is that of the slots, with the empty slot 2 included; it keeps variable 3 at its
  // number.
  EXPECT_EQ(global_->VarCount(), 3);
  EXPECT_EQ(global_->VarByID(2), nullptr);
  ASSERT_NE(global_->VarByID(3), nullptr);
  EXPECT_EQ(global_->VarByID(3)->Key, 3);
  EXPECT_EQ(TOMVarAddr::CreateFor(3)->AsText(), "TOMVarAddr: \"В\" (3)");
}

// Stored variables are made back by class name through the program's registry: only a registered
// entity class makes a variable; any other name leaves its slot empty.
TEST_F(OMGlobalTest, StoredVariableNamesOutsideTheRegisteredEntityClassesAreSkipped) {
  GlobalClassList()->RegisterClasses({TTestVar::StaticClass(), TSignal::StaticClass()});
  TObjMaker maker = TObjMaker::CreateNew();
  {
    TMakerLevel vars(maker, 2);
    // The three names in the middle fail for different reasons: one is not registered, one is
    // registered but is not an entity class, and one differs from a registered name in letter
    // case.
    const char* names[] = {"TTestVar", "TUnknownVar", "TSignal", "ttestvar", "TTestVar"};
    for (int k = 1; k <= 5; ++k) {
      maker.PutStr(2 * k - 1, names[k - 1]);
      // The nested level is closed at the end of each pass, so the next class name is written
      // beside the previous one and not inside its fields.
      TMakerLevel level(maker, 2 * k);
      maker.PutStr(1, "имя " + std::to_string(k));
    }
  }
  global_->LoadFromMaker(maker);
  ASSERT_EQ(global_->VarCount(), 5);
  std::vector<std::string> loaded;
  for (int32_t k = 1; k <= 5; ++k) {
    auto* var = dynamic_cast<TTestVar*>(global_->VarByID(k));
    loaded.push_back(var == nullptr ? "-" : var->Name);
    // A null from the cast could also mean an object of some other class, so the slot itself is
    // checked for being empty.
    if (var == nullptr) {
      EXPECT_EQ(global_->VarByID(k), nullptr) << k;
    }
  }
  EXPECT_EQ(loaded, (std::vector<std::string>{"имя 1", "-", "-", "-", "имя 5"}));
}

TEST_F(OMGlobalTest, RelationQuestions) {
  TOMAttr* direct = global_->TypeByID(1)->AttrByID(2);
  TOMAttr* backward = global_->TypeByID(2)->AttrByID(2);
  TOMAttr* sorting = global_->TypeByID(2)->AttrByID(3);
  EXPECT_TRUE(direct->IsDirect());
  EXPECT_FALSE(direct->IsBackward());
  // Both ends of a relation answer with the direct end, so it can serve as the common identity of
  // the pair; the backward end below gives the same pointer.
  EXPECT_EQ(direct->MainRelationAttr(), direct);
  EXPECT_TRUE(backward->IsBackward());
  EXPECT_EQ(backward->MainRelationAttr(), direct);
  EXPECT_TRUE(sorting->IsReadOnly());
  EXPECT_FALSE(global_->TypeByID(2)->AttrByID(1)->IsReadOnly());
  EXPECT_EQ(global_->TypeByID(2)->FindLinkAttrTo(global_->TypeByID(1)), backward);
  // Attributes 2.1 and 2.3 both have type 3 as their value type, but neither has a relation behind
  // it, so a matching value type is not enough to make a link.
  EXPECT_EQ(global_->TypeByID(2)->FindLinkAttrTo(global_->TypeByID(3)), nullptr);  // the sorting one never
  EXPECT_EQ(global_->TypeByID(1)->FindLinkAttrTo(global_->TypeByID(4)), direct);   // Начальник ISA Сотрудник
  EXPECT_EQ(direct->IsNotRelation(), false);
  EXPECT_TRUE(global_->TypeByID(1)->AttrByID(1)->IsNotRelation());
}

TEST_F(OMGlobalTest, TypeTreeAndNames) {
  EXPECT_EQ(global_->TypeByID(1)->ParentType(), nullptr);
  EXPECT_EQ(global_->TypeByID(4)->ParentType(), global_->TypeByID(2));
  chief_->Ancestors.Add(dept_);
  EXPECT_EQ(global_->TypeByID(4)->ParentType(), global_->TypeByID(2));  // the first parent
  // The index counts from zero: the ancestors are now 2 and 1 in that order, so 1 picks the second
  // of them, type 1.
  chief_->PriorAnc = 1;
  EXPECT_EQ(global_->TypeByID(4)->ParentType(), global_->TypeByID(1));
  EXPECT_TRUE(global_->TypeByID(2)->HasChildTypes());
  EXPECT_FALSE(global_->TypeByID(3)->HasChildTypes());
  // An empty name is refused even with true. For a name already in use the flag decides: true
  // accepts it and false refuses it.
  EXPECT_THROW(global_->CheckTypeName("", true), Exception);
  EXPECT_THROW(global_->CheckTypeName("Отдел", false), Exception);
  EXPECT_NO_THROW(global_->CheckTypeName("Отдел", true));
  EXPECT_NO_THROW(global_->CheckTypeName("отдел", false));  // case-sensitive
  std::vector<int32_t> seen;
  TOMType* type = nullptr;
  // A deleted type keeps its number but is passed over by the walk, which starts from a null
  // cursor and therefore gives 2, 3, 4 here.
  dept_->Deleted = true;
  while (global_->NextType(type)) seen.push_back(type->Key);
  EXPECT_EQ(seen, (std::vector<int32_t>{2, 3, 4}));
}

TEST_F(OMGlobalTest, DeletingGoesThroughTheConstructor) {
  global_->DeleteEntity(TOMTypeAddr::CreateFor(3).get());
  global_->DeleteEntity(TOMAttrAddr::CreateFor(2, 1, 0).get());
  global_->DeleteEntity(TOMSocketAddr::CreateFor(2, 2, 1).get());
  // An inherited socket belongs to the ancestor's attribute, so the same request now sets mark 1
  // on it and deletes nothing. It appears in the log as "mark 1=1", the socket first and then the
  // mark.
  emp_->Attrs->ByID(2)->Sockets->SetState(1, srsInherited);
  global_->DeleteEntity(TOMSocketAddr::CreateFor(2, 2, 1).get());
  emp_->Attrs->ByID(2)->Sockets->SetState(1, srsBase);  // the slot owns its socket again
  EXPECT_EQ(constructor_.calls, (std::vector<std::string>{"type 3", "attr 2.1", "socket 1", "mark 1=1"}));
}

// The variable classes as the extension blob names them.
class OMVarsTest : public OMGlobalTest {
protected:
  void SetUp() override {
    OMGlobalTest::SetUp();
    OMVarsInitialize();
    // The registry of value classes is global to the program. Its content is copied before it is
    // cleared and registered again in TearDown; without that, later tests in the same run would
    // find just the address classes.
    saved_classes_ = RegisteredValueClasses();
    ClearValueClasses();
    OMAddressesInitialize();
  }
  void TearDown() override {
    ClearValueClasses();
    for (TValueClass cls : saved_classes_) RegisterValueClasses({cls});
    OMGlobalTest::TearDown();
  }
  std::vector<TValueClass> saved_classes_;
  // The pointer returned is borrowed. Commit puts the variable in the facade's table, which gives
  // it the next Key, and ClearCaches ends its life there.
  template <class T>
  T* Add(const std::string& name) {
    auto* var = new T;  // a new variable joins the table on its first commit
    var->SetName(name);
    var->Commit();
    return var;
  }
};

TEST_F(OMVarsTest, SavedAndReloadedWithTheirVarIDs) {
  auto* total = Add<TOMGlobalVar>("Итог");
  total->SetVarType(global_->TypeByID(3));
  total->SetAbout("сумма");
  total->SetValPhys(0x10);
  total->SetSaveValue(true);
  total->GUID = NewGUID();
  total->SetInitValue(TOMAttrAddr::CreateFor(2, 1, 0));
  auto* local = Add<TOMLocalVar>("Счётчик");
  auto* ref = new TOMRefVar;
  ref->Commit();
  ref->GlobalVar = total;
  ref->InitMode = 2;
  EXPECT_EQ(total->Key, 1);
  EXPECT_EQ(local->Key, 2);
  EXPECT_EQ(ref->Key, 3);
  // Deletion marks the variable and leaves it in slot 2, so the reference after it keeps Key 3.
  local->Delete();
  // Copied now because total is gone after ClearCaches, while its GUID is still needed for the
  // comparison with the reloaded variable.
  const TGUID total_guid = total->GUID;

  global_->SaveToDeclaration();
  {
    // The deleted variable keeps only its GUID and its mark.
    TObjMaker maker = TObjMaker::CreateOn(decl_.Extension(), false);
    TMakerLevel level(maker, 2);
    // Cells 3 and 4 belong to variable 2. The class name is kept even for a deleted variable,
    // which lets the load make an object of the same class, marked as deleted, in the same slot.
    EXPECT_EQ(maker.GetStr(3), "TOMLocalVar");
    TMakerLevel var(maker, 4);
    EXPECT_NE(TComponentSaver::ReadNamedValue(maker, "GUID"), nullptr);
    EXPECT_NE(TComponentSaver::ReadNamedValue(maker, "Deleted"), nullptr);
    EXPECT_EQ(TComponentSaver::ReadNamedValue(maker, "Name"), nullptr);
    EXPECT_EQ(TComponentSaver::ReadNamedValue(maker, "ValPhys"), nullptr);
  }
  global_->ClearCaches();
  global_->LoadFromDeclaration();
  ASSERT_EQ(global_->VarCount(), 3);
  auto* total2 = dynamic_cast<TOMGlobalVar*>(global_->VarByID(1));
  ASSERT_NE(total2, nullptr);
  EXPECT_EQ(total2->GetName(), "Итог");
  EXPECT_EQ(total2->GetAbout(), "сумма");
  EXPECT_EQ(total2->GetValPhys(), 0x10);
  EXPECT_TRUE(total2->SaveValue());
  EXPECT_EQ(total2->GUID, total_guid);
  EXPECT_EQ(total2->GetVarType(), global_->TypeByID(3));
  EXPECT_TRUE(CustomValuesEqual(total2->InitValue(), TOMAttrAddr::CreateFor(2, 1, 0).get()));
  auto* local2 = dynamic_cast<TOMLocalVar*>(global_->VarByID(2));
  ASSERT_NE(local2, nullptr);
  EXPECT_TRUE(local2->IsDeleted());
  EXPECT_EQ(local2->GetName(), "");
  auto* ref2 = dynamic_cast<TOMRefVar*>(global_->VarByID(3));
  ASSERT_NE(ref2, nullptr);
  // The saved reference has to lead to the newly loaded variable, not to the object that existed
  // before. The name and the debug text below come through this link, as the reference was never
  // given a name of its own.
  EXPECT_EQ(ref2->GlobalVar, total2);
  EXPECT_EQ(ref2->InitMode, 2);
  EXPECT_EQ(ref2->GetName(), "Итог");
  std::string text;
  ref2->DebugText(text);
  EXPECT_EQ(text, "TOMRefVar: \"Итог\" (3) GV: TOMGlobalVar: \"Итог\" (1)");
}

TEST_F(OMVarsTest, AVariablesTypeOutlivesAChangeOfTheModel) {
  auto* total = Add<TOMGlobalVar>("Итог");
  total->SetVarType(global_->TypeByID(3));
  auto* untyped = Add<TOMLocalVar>("Без типа");
  // The second round starts from a type that has already been bound again, so it shows that the
  // binding survives repeated changes and not just the first.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // The type wrappers go with the change; the variable is bound to the new one and is saved with it.
    global_->BeginChange();
    global_->EndChange();
    alteration_.OnDeclarationChanged().Emit(0);
    // The comparison is with the wrapper looked up at this moment; one saved before the change
    // would be useless here. A variable without a type simply stays without one.
    EXPECT_EQ(total->GetVarType(), global_->TypeByID(3));
    EXPECT_EQ(untyped->GetVarType(), nullptr);
  }
  global_->SaveToDeclaration();
  global_->ClearCaches();
  global_->LoadFromDeclaration();
  auto* total2 = dynamic_cast<TOMGlobalVar*>(global_->VarByID(1));
  ASSERT_NE(total2, nullptr);
  EXPECT_EQ(total2->GetVarType(), global_->TypeByID(3));
}

// The metadata save thread copies the declaration, extension included, under the metadata lock;
// the variables saved outside a change (at the session's end) must not free the extension it reads.
TEST_F(OMVarsTest, SavingOutsideAChangeWaitsForTheMetadataLock) {
  Add<TOMGlobalVar>("Итог");
  global_->SaveToDeclaration();
  // A borrowed pointer, used below for comparison alone. The first save is there so that an
  // extension exists whose replacement could be noticed.
  const PCell before = decl_.Extension();
  std::atomic<bool> saved{false};
  MetadataLock().Enter();
  // The save has to run on another thread, since this one holds the lock that it is expected to
  // wait for.
  std::thread saver([&] {
    global_->SaveToDeclaration();
    saved.store(true);
  });
  // Gives the saver time to arrive at the lock. The flag and the extension are both read before
  // Leave, and Leave must come before join, or the two threads would wait for each other.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(saved.load()) << "the extension was replaced while the lock was held";
  EXPECT_EQ(decl_.Extension(), before);
  MetadataLock().Leave();
  saver.join();
  EXPECT_TRUE(saved.load());
  EXPECT_NE(decl_.Extension(), nullptr);
}

TEST_F(OMVarsTest, NextVarWalksTheLiveVariablesInVarIDOrder) {
  TOMEntity* cursor = nullptr;
  EXPECT_FALSE(global_->NextVar(cursor));
  auto* first = Add<TOMGlobalVar>("Итог");
  auto* gone = Add<TOMLocalVar>("Старый");
  auto* third = Add<TOMLocalVar>("Счётчик");
  gone->Delete();
  global_->PutVar(5, std::make_unique<TOMRefVar>());  // slot 4 stays empty
  TOMEntity* fifth = global_->VarByID(5);
  // The slots are 1 live, 2 deleted, 3 live, 4 empty and 5 live, so the walk gives 1, 3, 5. When
  // it ends it sets the cursor back to null, ready for another walk.
  std::vector<TOMEntity*> seen;
  while (global_->NextVar(cursor)) seen.push_back(cursor);
  EXPECT_EQ(seen, (std::vector<TOMEntity*>{first, third, fifth}));
  EXPECT_EQ(cursor, nullptr);
  // Deleting the last one ends the walk at the one before.
  fifth->Delete();
  // Resumes after slot 3: slot 4 is empty and slot 5 is now deleted, so nothing follows.
  cursor = third;
  EXPECT_FALSE(global_->NextVar(cursor));
  EXPECT_EQ(cursor, nullptr);
}

TEST_F(OMVarsTest, AReferenceChangesNothingThroughItself) {
  auto* total = Add<TOMGlobalVar>("Итог");
  auto* ref = new TOMRefVar;
  ref->Commit();
  ref->GlobalVar = total;
  struct Case {
    std::function<void()> call;
    const char* message;
  };
  const Case cases[] = {
      {[&] { ref->SetName("x"); }, "Нельзя менять имя переменной через ссылку"},
      {[&] { ref->SetVarType(nullptr); }, "Нельзя менять тип переменной через ссылку"},
      {[&] { ref->SetAbout("x"); }, "Нельзя менять информацию о переменной через ссылку"},
      {[&] { ref->SetValPhys(1); }, "Нельзя менять физику значения переменной через ссылку"},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.message;
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  EXPECT_EQ(total->GetName(), "Итог");
  // Without a target the getters answer an empty name, a null type and 0 and do not raise, so a
  // reference can be read before it has been resolved.
  ref->GlobalVar = nullptr;
  EXPECT_EQ(ref->GetName(), "");
  EXPECT_EQ(ref->GetVarType(), nullptr);
  EXPECT_EQ(ref->GetValPhys(), 0);
}

TEST_F(OMVarsTest, AReferenceToALocalVariableFailsWhenResolved) {
  Add<TOMLocalVar>("Счётчик");
  auto* ref = new TOMRefVar;
  ref->Commit();
  ref->GlobalVarID = 1;
  // Variable 1 exists but is a local one, and a reference may point to a global variable alone, so
  // resolving fails at the cast. The number 0 stands for no target and resolves quietly.
  EXPECT_THROW(ref->ResolveRef(), EInvalidCast);
  ref->GlobalVarID = 0;
  EXPECT_NO_THROW(ref->ResolveRef());
}

// Two configurations in memory: "CUR" (current) over "BASE". Entries are kept as cell copies.
class MemoryConfigurations : public IFormConfigurations {
public:
  // The facade owns the store it gets from the factory, so the fixture reaches it through this
  // pointer to the one made last.
  static inline MemoryConfigurations* last = nullptr;
  MemoryConfigurations() { last = this; }
  ~MemoryConfigurations() override {
    // If a newer store was made before this one is destroyed, last already points to the newer one
    // and must be left alone.
    if (last == this) last = nullptr;
  }
  using Key = std::tuple<std::string, int, int32_t, std::string>;
  std::map<Key, TCellHolder> entries;
  std::map<std::pair<std::string, int32_t>, TCellHolder> class_decls;

  // An empty text means the current configuration, so entries written with "" and with "CUR" share
  // the same key.
  static std::string Conf(const std::string& g) { return g.empty() ? "CUR" : g; }
  static Key K(TFormEntryKind kind, const TFormResKey& key, const std::string& conf) {
    return {Conf(conf), kind, key.ClassKey, GUIDToHex(key.FormGUID)};
  }
  // Looks in exactly one configuration, without going on to the parent. The cell still belongs to
  // the store and is good until that entry is rewritten or deleted; ReadEntry gives the caller a
  // copy of its own instead.
  PCell Find(TFormEntryKind kind, const TFormResKey& key, const std::string& conf) {
    auto it = entries.find(K(kind, key, conf));
    return it == entries.end() ? nullptr : it->second.get();
  }

  std::string CurrentGUID() const override { return "CUR"; }
  PCell ReadEntry(TFormEntryKind kind, const TFormResKey& key, const std::string& conf) override {
    PCell cell = Find(kind, key, conf);
    return cell == nullptr ? nullptr : CellClone(cell);
  }
  void WriteEntry(TFormEntryKind kind, const TFormResKey& key, const std::string& conf, const PCell cell) override {
    entries[K(kind, key, conf)].reset(CellClone(cell));
  }
  void DeleteEntry(TFormEntryKind kind, const TFormResKey& key, const std::string& conf) override {
    entries.erase(K(kind, key, conf));
  }
  void ListEntriesWithParents(TFormEntryKind, int32_t, const std::string&, TStringList&) override {}
  // Writes go to the current configuration whatever the class, so a declaration for the parent has
  // to be put into the map directly, as the default forms test does.
  void WriteClassDecl(int32_t class_key, const PCell cell) override {
    class_decls[{"CUR", class_key}].reset(CellClone(cell));
  }
  void ListEntryPlaces(TFormEntryKind kind, int32_t class_key, const std::string& conf,
                       std::vector<TEntryPlace>& places) override {
    // Goes from the given configuration up through its parents. A form already listed is not added
    // again, so one present in both appears once, with CUR as its place. The loop has to stop at
    // the empty text, because Conf would turn it into CUR again.
    for (std::string c = Conf(conf); !c.empty(); c = ParentGUID(c))
      for (auto& [k, cell] : entries)
        if (std::get<0>(k) == c && std::get<1>(k) == kind && std::get<2>(k) == class_key) {
          bool seen = false;
          for (auto& p : places) seen = seen || p.Name == std::get<3>(k);
          if (!seen) places.push_back({std::get<3>(k), c});
        }
  }
  // Answers for one configuration and gives an empty holder when it has nothing; combining the
  // result with the parent's declaration is left to the facade.
  TCellHolder ReadClassDecl(int32_t class_key, const std::string& conf) override {
    auto it = class_decls.find({Conf(conf), class_key});
    return TCellHolder(it == class_decls.end() ? nullptr : CellClone(it->second.get()));
  }
  std::string ParentGUID(const std::string& conf) override { return Conf(conf) == "CUR" ? "BASE" : ""; }
  // Kept in a public field so that a test can call it and play the part of a switch to another
  // configuration.
  void SetChangeHandler(std::function<void()> handler) override { on_change = std::move(handler); }
  std::function<void()> on_change;
};

std::unique_ptr<IFormConfigurations> MakeMemoryConfigurations(const std::string&, const std::string&) {
  return std::make_unique<MemoryConfigurations>();
}

class OMFormsTest : public OMGlobalTest {
protected:
  void SetUp() override {
    // The factory has to be in place before the facade is started, since that is how the facade
    // comes by its store. In TearDown it is removed after the facade has been finalized.
    SetFormConfigurationsFactory(&MakeMemoryConfigurations);
    OMGlobalTest::SetUp();
    global_->Stop();
    global_->Start(0);
    // Read after the second start, so that it points to the store the facade is now using. The
    // facade owns it, and the pointer is of no use once the base TearDown has run.
    conf_ = MemoryConfigurations::last;
    ASSERT_NE(conf_, nullptr);
  }
  void TearDown() override {
    OMGlobalTest::TearDown();
    SetFormConfigurationsFactory(nullptr);
  }
  // A declared form of the class in the configuration, with a resource.
  TGUID Declare(int32_t idt, const std::string& name, const std::string& conf, double created, const std::string& res) {
    TFormDecl decl;
    decl.GUID = NewGUID();
    decl.Name = name;
    decl.FormType = ftClass;
    decl.FormKind = fkObject;
    decl.CreateTime = created;
    TCellHolder blob(decl.ToBlob());
    // Writes straight to the store, past the facade, so a form list that was already built does
    // not notice the new form. Tests declare their forms before asking for the list unless they
    // want to show just that.
    conf_->WriteEntry(fekDecl, {idt, decl.GUID}, conf, blob.get());
    TCellHolder res_cell(StrCell(res));
    conf_->WriteEntry(fekRes, {idt, decl.GUID}, conf, res_cell.get());
    return decl.GUID;
  }
  int HistoryCount(int32_t idt, const TGUID& guid, const std::string& conf) {
    TCellHolder blob(conf_->ReadEntry(fekHistory, {idt, guid}, conf));
    // No entry means that the resource was never saved through the facade; Declare writes no
    // history, so a freshly declared form counts 0.
    if (blob.get() == nullptr) return 0;
    TFormHistory history;
    history.LoadFromBlob(blob.get());
    return history.Count();
  }
  MemoryConfigurations* conf_ = nullptr;
};

TEST_F(OMFormsTest, InheritedFormsOverrideAndCancel) {
  // Declared first but with the later creation time, 20 against 10, so the order of the list
  // cannot come from the order of the writes.
  const TGUID late = Declare(2, "Поздняя", "CUR", 20, "late");
  const TGUID card = Declare(2, "Карточка", "BASE", 10, "card");
  TOMType* chief = global_->TypeByID(4);
  ASSERT_EQ(chief->FormCount(), 2);
  TOMForm* form = chief->FormAt(1);  // sorted by creation time
  EXPECT_EQ(form->FormGUID, card);
  EXPECT_EQ(chief->FormAt(2)->FormGUID, late);
  EXPECT_TRUE(form->IsInherited());
  EXPECT_EQ(form->Decl()->Name, "Карточка");
  EXPECT_EQ(form->InheritedFrom(), global_->TypeByID(2)->FormByGUID(card));
  EXPECT_EQ(global_->EntityByAddr(form->Address()), form);
  std::string text;
  form->DebugText(text);
  EXPECT_EQ(text, "Form=Начальник(4).Карточка(1) T=ftClass K=fkObject");

  auto modifier = TFormModifier::CreateFor(*form->Address());
  try {
    modifier->Apply();
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Нельзя изменить свойства унаследованной формы");
  }
  // Done before the override so that there is something to copy: the new resource and one history
  // entry on the ancestor's form.
  global_->TypeByID(2)->FormByGUID(card)->SaveResource(StrCell("card 2"));  // history on the ancestor
  form->SetOverridden(true);
  EXPECT_TRUE(form->IsOverridden());
  EXPECT_FALSE(form->IsInherited());
  EXPECT_EQ(form->ConfigurationGUID, "CUR");
  // Overriding puts the form's declaration, its resource as it stands now and its history under
  // class 4 in the current configuration, although the form was declared in BASE.
  EXPECT_NE(conf_->Find(fekDecl, {4, card}, "CUR"), nullptr);
  EXPECT_EQ(CellToStr(conf_->Find(fekRes, {4, card}, "CUR")), "card 2");
  EXPECT_EQ(HistoryCount(4, card, "CUR"), 1);
  EXPECT_THROW(TFormModifier::CreateFor(*form->Address())->Override(), Exception);

  TFormModifier::CreateFor(*TOMFormAddr::CreateFor(4, card))->CancelOverride();
  EXPECT_EQ(conf_->Find(fekDecl, {4, card}, "CUR"), nullptr);
  EXPECT_EQ(conf_->Find(fekRes, {4, card}, "CUR"), nullptr);
  // With the entries of class 4 removed, the same GUID leads to the form of type 2 again, as it
  // did before the override. A second cancel has nothing to undo and raises.
  TOMForm* again = global_->TypeByID(4)->FormByGUID(card);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->IsInherited());
  try {
    TFormModifier::CreateFor(*again->Address())->CancelOverride();
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Форма не переопределена - отмена не возможна");
  }
}

TEST_F(OMFormsTest, HistoryGrowsOnlyWhenTheResourceChanges) {
  const TGUID card = Declare(2, "Карточка", "CUR", 10, "card");
  TOMForm* form = global_->TypeByID(2)->FormByGUID(card);
  ASSERT_NE(form, nullptr);
  form->SaveResource(StrCell("v1"));
  form->SaveResource(StrCell("v1"));
  // Going from "card" to "v1" is a change and adds an entry; saving "v1" over itself adds none.
  // The count then rises to 2 with "v2" and to 3 with "v3", which is saved through the descendant.
  EXPECT_EQ(HistoryCount(2, card, "CUR"), 1);
  form->SaveResource(StrCell("v2"));
  EXPECT_EQ(HistoryCount(2, card, "CUR"), 2);
  TCellHolder res(form->ResourceStream());
  EXPECT_EQ(CellToStr(res.get()), "v2");
  // An inherited form saves into its declaring ancestor.
  TOMForm* inherited = global_->TypeByID(4)->FormByGUID(card);
  inherited->SaveResource(StrCell("v3"));
  EXPECT_EQ(conf_->Find(fekRes, {4, card}, "CUR"), nullptr);
  EXPECT_EQ(CellToStr(conf_->Find(fekRes, {2, card}, "CUR")), "v3");
  EXPECT_EQ(HistoryCount(2, card, "CUR"), 3);
}

TEST_F(OMFormsTest, DefaultFormsSkipDeletedOnesAndMergeParentConfigurations) {
  const TGUID edit = Declare(2, "Правка", "CUR", 10, "e");
  const TGUID list = Declare(2, "Список", "CUR", 11, "l");
  TFormTypeDecl base;
  base.ListFormGUID = list;
  TCellHolder base_blob(base.ToBlob());
  // Put in the map by hand because WriteClassDecl can only reach CUR, and this declaration has to
  // lie in the parent configuration.
  conf_->class_decls[{"BASE", 2}].reset(CellClone(base_blob.get()));
  auto type_modifier = TTypeModifier::CreateFor(*TOMTypeAddr::CreateFor(2));
  EXPECT_EQ(type_modifier->Decl.ListFormGUID, GUID_NULL);  // inherited, not own
  type_modifier->Decl.EditFormGUID = edit;
  type_modifier->Apply();
  TOMType* emp = global_->TypeByID(2);
  EXPECT_EQ(emp->EditForm(), emp->FormByGUID(edit));
  EXPECT_EQ(emp->ListForm(), emp->FormByGUID(list));
  // The edit form was set in CUR and the list form comes from BASE, so the list flag alone is
  // raised. The new form is set in neither and stays null.
  EXPECT_EQ(emp->FormTypeDecl().InheritedFlags, TFormTypeDecl::kList);
  EXPECT_EQ(emp->NewForm(), nullptr);

  emp->FormByGUID(edit)->Delete();
  // A default that points to a deleted form answers null, so callers never get a deleted form as
  // the default. Its resource leaves the store, and NextForm passes over it as well.
  EXPECT_EQ(emp->EditForm(), nullptr);
  EXPECT_EQ(conf_->Find(fekRes, {2, edit}, "CUR"), nullptr);
  TOMForm* cursor = nullptr;
  std::vector<TGUID> live;
  while (emp->NextForm(cursor)) live.push_back(cursor->FormGUID);
  EXPECT_EQ(live, (std::vector<TGUID>{list}));
}

TEST_F(OMFormsTest, AnotherCurrentConfigurationRebuildsTheLists) {
  Declare(2, "Карточка", "CUR", 10, "card");
  EXPECT_EQ(global_->TypeByID(2)->FormCount(), 1);
  Declare(2, "Список", "BASE", 11, "list");
  EXPECT_EQ(global_->TypeByID(2)->FormCount(), 1);  // the list is kept until the configuration changes
  // The facade has installed its handler in the store by now. Calling it drops the kept list, and
  // the next count takes in the forms of CUR and BASE together.
  ASSERT_TRUE(conf_->on_change);
  conf_->on_change();
  EXPECT_EQ(global_->TypeByID(2)->FormCount(), 2);
}

TEST_F(OMFormsTest, NewFormsJoinTheListsAfterApply) {
  auto modifier = TFormModifier::CreateNew();
  modifier->IDT = 1;
  modifier->Decl.Name = "Новая";
  // A form that has not been stored yet has no ancestor's form behind it, so there is nothing to
  // override.
  EXPECT_THROW(modifier->Override(), Exception);
  // Asking for the count here builds the empty list, so the 1 after Apply shows that Apply
  // refreshes a list that was already made.
  EXPECT_EQ(global_->TypeByID(1)->FormCount(), 0);
  modifier->Apply();
  ASSERT_EQ(global_->TypeByID(1)->FormCount(), 1);
  EXPECT_EQ(global_->FormByAddr(*modifier->Address())->Decl()->Name, "Новая");
}

}  // namespace
}  // namespace qx
