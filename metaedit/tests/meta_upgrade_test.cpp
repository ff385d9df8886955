// The upgrade of models saved at older constructor levels and the maintenance passes over models in
// use. The older models are written here by our own edits: the model of the edits' tests, the
// system entities under the names the older levels gave them, and in each place one defect a step
// of the upgrade repairs, written straight into the declaration as an older program left it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/tests/test_support.h"
#include "metaedit/constructor/connections.h"
#include "metaedit/constructor/relations.h"
#include "metaedit/tests/editing_support.h"
#include "model/om/om_startup.h"
#include "platform/format.h"

namespace qx::testing {
namespace {

int CountStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.rfind(prefix, 0) == 0;
  }));
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

constexpr char kOldWarning[] = "метаданные сильно устарели! посмотреть можно, использовать не рекомендуется";
constexpr char kCorrectionLine[] = "Осуществлена коррекция соединения: ";

class UpgradeTest : public EditingTest {
protected:
  void SetUp() override {
    EditingTest::SetUp();
    TMetaConstructor& c = Constructor();
    order_ = c.NewTypeCopy("Заказ", tkcClass, StandardClass()->IDT)->LiveType()->IDT;
    client_ = c.NewTypeCopy("Клиент", tkcClass, StandardClass()->IDT)->LiveType()->IDT;
    single_ = c.CreateRelationGet(order_, 0, 0, 0, 0, 1, 0, rkSingle, "заказы", "клиент", client_)->IDA;
    name_ = NewValue(client_, "имя");
    copy_ = NewValue(order_, "копия", true);
    auto connection = TVirtualMeta::CreateWithState<TConnection>(true);
    connection->Target = TElemAddr::Create(order_, copy_, 0);
    connection->FuncKind = 2;
    connection->ParamNo = 1;
    connection->SourceRoute = TMetaRoute::CreateTo(name_, false, EditTestFuncs().ProbeOut, 0);
    connection->SourceRoute->Path.AddNew(single_, 0, false, 0, 0, false, 0);
    connection->Apply();
    copy_socket_ = connection->SocketAddr->SocketKey();
    flag_ = NewValue(client_, "флаг");
    c.CreateConnection(0, client_, 2, nullptr, nullptr, false, 0, 0, name_, false, 1, 0, flag_);
    MDecl()->ConstructorLevel = kCurrentConstructorLevel;
    Commit();

  }

  // Fed by the probe, whose class is built, the value's sources can be switched on; a simple
  // equality here is a placeholder position.
  int32_t NewValue(int32_t idt, const std::string& name, bool probe = false) {
    std::unique_ptr<TVAttr> attr = NewAttr(Type(idt), name, Type(kIDTString));
    attr->Props().CalcFunc().Index = probe ? EditTestFuncs().Probe : InFunc("TInFunc_AnySimpleEqual");
    attr->Apply();
    return attr->Attr()->AttrKey();
  }
  static int32_t InFunc(const char* name) { return FuncManager().IndexOfClassName(name, fkIncoming); }
  static int32_t OutFunc(const char* name) { return FuncManager().IndexOfClassName(name, fkOutgoing); }
  static TAttr* AttrAt(int32_t idt, int32_t ida) { return Type(idt)->Attrs->ByID(ida); }
  static TAttr* Named(int32_t idt, const char* name) { return Type(idt)->FindAttrByName(name); }
  static TType* TypeNamed(const char* name) { return MDecl()->Types->FindByName(name); }
  static std::string FuncName(const TFunctional* func) { return StoredFuncName(func); }
  static int32_t Level() { return MDecl()->ConstructorLevel; }

  // The system classes and attributes as the older levels named them, without their GUIDs.
  // users_name: the users class's name (nil: no users class).
  void AddSystemEntitiesByName(const char* users_name = "_____user") {
    TMetaConstructor& c = Constructor();
    if (users_name != nullptr) {
      TType* users = c.NewTypeCopy(users_name, tkcClass, StandardClass()->IDT)->LiveType();
      for (const char* name : {"_____name", "_____password", "_____localvars"}) AddAttr(users, name, Type(kIDTString));
    }
    c.NewTypeCopy("Локальные переменные", tkcClass, StandardClass()->IDT);
    AddAttr(Superclass(), "_____dobjtrash", Type(kIDTString));
    AddAttr(Superclass(), "текущий пользователь", Type(kIDTString));
    // A settings class, as the start-up makes it: the Superclass reaches it by an accordance.
    TType* internal = c.CreateSettingsClass("_____InternalData");
    internal_link_ = Superclass()->AttrCount();
    AddAttr(internal, "ID", Type(kIDTString));
    AddAttr(internal, "Keys", Type(kIDTString));
  }

  // The defects the steps below the level repair, the level set and the model saved. The relations
  // the edits' model makes by hand first get the triggers the constructor gives every relation.
  void MakeOldModel(int32_t level, const char* users_name = "_____user") {
    for (TType* type = nullptr; MDecl()->NextType(type);)
      for (TAttr* a = nullptr; type->NextAttr(a);) {
        if (!TMetaConstructor::IsRelationAttr(a) || a->DelTrigger + a->RstrDelTrgr + a->RstrLackTrgr != 0) continue;
        const uint8_t kind = TMetaConstructor::RelationKind(a);
        const uint8_t direction = TMetaConstructor::RelationDirection(a);
        a->DelTrigger = TriggerRule(kind, direction, atDelete).Default;
        a->RstrDelTrgr = TriggerRule(kind, direction, atRestoreDeleted).Default;
        a->RstrLackTrgr = TriggerRule(kind, direction, atRestoreDestroyed).Default;
      }
    AddSystemEntitiesByName(users_name);
    AttrAt(client_, name_)->Physic |= 0x01;
    AttrAt(order_, single_)->RstrDelTrgr = 1;
    AttrAt(order_, copy_)->Store = 1;  // dynamic, while its connection is still active
    TAttr* flag = AttrAt(client_, flag_);
    flag->SetCalcFunc(FuncManager().CreateFunc(fkIncoming, InFunc("TInFunc_AnySimpleEqualWithoutUnset"), 2, flag));
    TSocket* end = FlagSocket()->GetS;
    end->SetOutFunc(FuncManager().CreateFunc(fkOutgoing, OutFunc("TOutFunc_EqualWithLogicLocker"), 0, AttrAt(client_, name_)));
    MDecl()->ConstructorLevel = level;
    Commit();
  }

  TSocket* FlagSocket() {
    const TAttr* flag = AttrAt(client_, flag_);
    for (TSocket* s = nullptr; flag->NextSocket(s, 0);)
      if (s->IsMain() && s->IsIn()) return s;
    return nullptr;
  }
  std::unique_ptr<TConnection> CopyConnection() {
    auto bound = TVirtualMeta::CreateWithState<TConnection>(false);
    bound->SocketAddr = TSocketAddr::Create(order_, copy_, copy_socket_);
    bound->Reload();
    return bound;
  }

  int32_t order_ = 0;
  int32_t client_ = 0;
  int32_t single_ = 0;       // the order's client
  int32_t name_ = 0;         // the client's name
  int32_t copy_ = 0;         // the order's copy of its client's name, across the relation
  int32_t copy_socket_ = 0;
  int32_t flag_ = 0;         // fed from the client's own name
  int32_t internal_link_ = 0;  // the Superclass's attribute of the internal-data class
};

TEST_F(UpgradeTest, TheCurrentLevelIsLeftAloneAndANewerOneRefused) {
  const std::string before = ModelDigest();
  Constructor().UpgradeMetadata();
  EXPECT_EQ(ModelDigest(), before);
  EXPECT_EQ(Level(), kCurrentConstructorLevel);
  EXPECT_TRUE(ConstructorLog().empty());

  MDecl()->ConstructorLevel = kCurrentConstructorLevel + 1;
  ExpectRefused([&] { Constructor().UpgradeMetadata(); }, "конструктор метаданных младше метаданных");
  EXPECT_EQ(Level(), kCurrentConstructorLevel + 1);
}

struct TLevelCase {
  int32_t Level;
};

class UpgradeLevelTest : public UpgradeTest, public ::testing::WithParamInterface<TLevelCase> {};

INSTANTIATE_TEST_SUITE_P(Levels, UpgradeLevelTest,
                         ::testing::Values(TLevelCase{0}, TLevelCase{2}, TLevelCase{4}, TLevelCase{9},
                                           TLevelCase{12}, TLevelCase{13}),
                         [](const auto& param_info) { return "Level" + std::to_string(param_info.param.Level); });

TEST_P(UpgradeLevelTest, RunsTheStepsAboveItsLevelAndIsSavedAtTheCurrentOne) {
  const TLevelCase& t = GetParam();
  MakeOldModel(t.Level);
  // The upgrade as the start runs it, in no session of the caller's.
  Alt().EndAlteration(false);
  const std::vector<std::string> before = ConstructorLog();
  Constructor().UpgradeMetadata();
  std::vector<std::string> log = ConstructorLog();
  log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(before.size()));
  // Saved: what comes back from the store is the upgraded model.
  EXPECT_FALSE(Alt().InAlteration());
  Alt().WaitSaveIdle();
  Alt().BeginAlteration();
  Restart();
  EXPECT_EQ(Level(), kCurrentConstructorLevel);
  // A step runs for every level up to its own.
  const auto ran = [&](int32_t step_level) { return t.Level <= step_level; };
  EXPECT_EQ(Contains(log, kOldWarning), t.Level == 0);

  EXPECT_EQ(AttrAt(order_, single_)->Name.empty(), ran(2)) << "relation names cleared";
  EXPECT_EQ(Named(kIDTSuperclass, "текущий пользователь")->Store == 2, ran(3));
  EXPECT_EQ(AttrAt(client_, name_)->Physic & 0x03, ran(4) ? 0 : 1);
  for (TType* type = nullptr; ran(5) && MDecl()->NextType(type);)
    if (type->IsClass() && type->ObjectAttr() != nullptr) {
      EXPECT_EQ(type->ObjectAttr()->ValueType(), type) << type->Name;
    }
  EXPECT_EQ(Named(kIDTSuperclass, "_____dobjtrash")->IsHidden, ran(7));
  const TAttr* single = AttrAt(order_, single_);
  EXPECT_EQ(single->RstrDelTrgr == 1, !ran(8));
  if (ran(8)) {
    EXPECT_EQ(single->RstrDelTrgr, TriggerRule(rkSingle, 0, atRestoreDeleted).Default);
    EXPECT_EQ(single->RstrLackTrgr, TriggerRule(rkSingle, 0, atRestoreDestroyed).Default);
  }
  EXPECT_EQ(FuncName(AttrAt(client_, flag_)->CalcFunc()),
            ran(11) ? "TInFunc_AnySimpleEqual" : "TInFunc_AnySimpleEqualWithoutUnset");
  EXPECT_EQ(Contains(log, "Клиент.флаг: автоматическая корректировка функционала"), ran(11));
  // Every level below the current one ends with the connection correction: the dynamic copy's
  // connection is passive after any of them.
  EXPECT_EQ(CopyConnection()->Activity, 2);

  const TType* users = TypeNamed("_____user");
  EXPECT_EQ(users->GUID == "{EEFF6B86-A740-4C82-B4CE-B7D04E644032}", ran(12));
  EXPECT_EQ(users->FindAttrByName("_____localvars")->GUID == "{27070BF3-5C2C-4D17-ADCC-1812BA9F392A}", ran(12));
  EXPECT_EQ(TypeNamed("Локальные переменные")->GUID == "{741162BB-3366-4247-BB31-4A8A34DE6A7C}", ran(12));
  EXPECT_EQ(Named(kIDTSuperclass, "текущий пользователь")->GUID == "{445D15E0-EB5B-4602-BB8C-BE4CDEA23F10}",
            ran(12));
  EXPECT_EQ(TypeNamed("_____InternalData")->FindAttrByName("Keys")->GUID == "{F6DE3836-DDD4-4333-97D6-C0D31A9D35FB}",
            ran(12));
  EXPECT_EQ(AttrAt(kIDTSuperclass, internal_link_)->GUID == "{FDA7BE1A-D91C-4AEC-B652-A935C811064D}", ran(12));
}

// Judges each connection changed and turns its activity over: connections that never settle.
class TRestlessConstructor : public TMetaConstructor {
public:
  int32_t Judged = 0;
  bool Restless = true;

protected:
  void AdjustConnection(TConnection& connection, bool& changed) override {
    ++Judged;
    changed = Restless;
    if (Restless) connection.Activity = connection.Activity == 2 ? 0 : 2;
  }
};

// A model saved before its system entities had GUIDs named the users class "_____Users" or
// "_____user": either is found and marked; without one the rest is marked and the missing class
// logged, and the model opens at the current level.
class UpgradeUsersNameTest : public UpgradeTest, public ::testing::WithParamInterface<const char*> {};

INSTANTIATE_TEST_SUITE_P(UsersNames, UpgradeUsersNameTest, ::testing::Values("_____user", "_____Users", nullptr),
                         [](const auto& param_info) {
                           return std::string(param_info.param == nullptr ? "None" : param_info.param + 5);
                         });

TEST_P(UpgradeUsersNameTest, TheLevelTwelveGUIDStepFindsTheUsersClassByEitherName) {
  const char* users_name = GetParam();
  MakeOldModel(12, users_name);
  Alt().EndAlteration(false);
  const size_t before = ConstructorLog().size();
  Constructor().UpgradeMetadata();
  std::vector<std::string> log = ConstructorLog();
  log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(before));
  EXPECT_EQ(Level(), kCurrentConstructorLevel);
  const std::string missing = "Обновление метаданных: не найден системный тип \"_____user\"";
  EXPECT_EQ(Contains(log, missing), users_name == nullptr);
  if (users_name != nullptr) {
    const TType* users = TypeNamed(users_name);
    EXPECT_EQ(users->GUID, "{EEFF6B86-A740-4C82-B4CE-B7D04E644032}");
    EXPECT_EQ(users->FindAttrByName("_____password")->GUID, "{169C5EE2-E754-4627-BFAA-C38835546F40}");
  }
  EXPECT_EQ(TypeNamed("Локальные переменные")->GUID, "{741162BB-3366-4247-BB31-4A8A34DE6A7C}");
  EXPECT_EQ(Named(kIDTSuperclass, "_____dobjtrash")->GUID, "{E8E19616-FE21-442E-A2DD-0387C4F96712}");
  EXPECT_EQ(TypeNamed("_____InternalData")->FindAttrByName("ID")->GUID, "{A60C0900-B260-4E8E-8252-A7C1FBE8B91B}");
  // Found by its GUID once it has one: a renamed class keeps it, and a second upgrade finds nothing missing.
  if (users_name != nullptr) {
    TypeNamed(users_name)->Name = "Пользователи";
    MDecl()->ConstructorLevel = 12;
    const size_t again = ConstructorLog().size();
    Constructor().UpgradeMetadata();
    log = ConstructorLog();
    log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(again));
    EXPECT_FALSE(Contains(log, missing));
  }
}

TEST_F(UpgradeTest, AFailingStepLeavesTheModelAsLoaded) {
  // The last step's connection correction never settles here, after the lower steps have run.
  MakeOldModel(3);
  Alt().EndAlteration(false);
  const std::string before = ModelDigest();
  TRestlessConstructor restless;
  try {
    restless.UpgradeMetadata();
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("CorrectConnections"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(Alt().InAlteration());
  EXPECT_EQ(ModelDigest(), before);
  EXPECT_EQ(Level(), 3);
  EXPECT_EQ(AttrAt(client_, name_)->Physic & 0x03, 1);
  EXPECT_FALSE(Named(kIDTSuperclass, "_____dobjtrash")->IsHidden);
}

struct TCounterCase {
  const char* What;
  uint32_t Highest;
  bool Dense;
};

class ConglomerateCounterTest : public UpgradeTest, public ::testing::WithParamInterface<TCounterCase> {};

INSTANTIATE_TEST_SUITE_P(Counters, ConglomerateCounterTest,
                         ::testing::Values(TCounterCase{"BelowTheLimit", 0xFFFFFF, false},
                                           TCounterCase{"AtTheLimit", 0x1000000, true}),
                         [](const auto& param_info) { return std::string(param_info.param.What); });

TEST_P(ConglomerateCounterTest, NumbersAreMadeDenseOnlyFromTheLimitUp) {
  const TCounterCase& t = GetParam();
  MakeOldModel(0);
  // Three conglomerates far apart, one of them shared by two entities.
  AttrAt(client_, name_)->Revision = 70000;
  AttrAt(order_, copy_)->Revision = 70000;
  AttrAt(client_, flag_)->Revision = 900000;
  Type(client_)->Revision = t.Highest;
  Commit();
  Restart();  // the counter is read from the loaded model
  std::set<uint32_t> before;
  for (uint32_t uid = 1; uid <= MDecl()->MaxUID(); ++uid)
    if (const TDeclEntity* e = MDecl()->EntityByUID(uid); e != nullptr && e->Revision != 0) before.insert(e->Revision);
  Constructor().UpgradeMetadata();
  Commit();
  Restart();
  std::set<uint32_t> after;
  for (uint32_t uid = 1; uid <= MDecl()->MaxUID(); ++uid)
    if (const TDeclEntity* e = MDecl()->EntityByUID(uid); e != nullptr && e->Revision != 0) after.insert(e->Revision);
  if (!t.Dense) {
    EXPECT_EQ(AttrAt(client_, name_)->Revision, 70000u);
    EXPECT_EQ(AttrAt(client_, flag_)->Revision, 900000u);
    EXPECT_EQ(Type(client_)->Revision, t.Highest);
    EXPECT_TRUE(std::includes(after.begin(), after.end(), before.begin(), before.end()));
    return;
  }
  // Ranks: 1 .. n over the numbers that were in use, their order kept.
  const auto rank = [&](uint32_t number) {
    return static_cast<uint32_t>(std::distance(before.begin(), before.find(number)) + 1);
  };
  EXPECT_EQ(AttrAt(client_, name_)->Revision, rank(70000));
  EXPECT_EQ(AttrAt(order_, copy_)->Revision, rank(70000));
  EXPECT_EQ(AttrAt(client_, flag_)->Revision, rank(900000));
  EXPECT_EQ(Type(client_)->Revision, rank(t.Highest));
  EXPECT_LE(*after.rbegin(), before.size() + 3) << "only the few conglomerates the steps made are above";
}

class FixedGroupsTest : public UpgradeTest {
protected:
  struct TEntity {
    int32_t IDT, IDA, IDS;
  };
  // The groups as the older programs numbered them.
  static std::vector<TEntity> Group(uint32_t number) {
    switch (number) {
      case 261: return {{50, 6, 3}, {50, 16, 7}, {76, 5, 1}, {76, 6, 8}};
      case 262: return {{58, 49, 0}, {58, 23, 6}, {58, 49, 1}, {76, 3, 6}, {76, 5, 2}, {76, 7, 6}};
      default: return {{50, 16, 6}, {50, 17, 5}, {76, 6, 7}, {76, 9, 5}, {76, 10, 6}};
    }
  }
  static TDeclEntity* Entity(const TEntity& e) {
    TAttr* attr = AttrOfType(ModelTypeOrNil(e.IDT), e.IDA);
    return e.IDS == 0 ? static_cast<TDeclEntity*>(attr) : SocketOfAttr(attr, e.IDS);
  }

  // Classes up to IDT 76 with the listed attributes and sockets, stamped with the old numbers.
  void BuildGroups() {
    for (int i = 0; MDecl()->Types->Count() < 76; ++i) AddClass("Класс " + std::to_string(i), {ClassRoot()});
    for (uint32_t number : {261u, 262u, 589u})
      for (const TEntity& e : Group(number)) {
        TType* type = Type(e.IDT);
        if (AttrOfType(type, e.IDA) == nullptr) AddAttr(type, "a" + std::to_string(e.IDA), Type(kIDTString), PhysicSingle, e.IDA);
        if (e.IDS != 0 && SocketOfAttr(AttrOfType(type, e.IDA), e.IDS) == nullptr)
          Alt().CreateSocket(e.IDT, e.IDA, e.IDS, *NewSocketProps(skParam, svOut));
      }
    for (uint32_t number : {261u, 262u, 589u})
      for (const TEntity& e : Group(number)) Entity(e)->Revision = number;
  }
};

struct TSpoilCase {
  const char* What;
  int Spoil;  // 0 none, 1 a socket of group 261 missing, 2 one of its sockets carrying another number
};

class FixedGroupCaseTest : public FixedGroupsTest, public ::testing::WithParamInterface<TSpoilCase> {};

INSTANTIATE_TEST_SUITE_P(Groups, FixedGroupCaseTest,
                         ::testing::Values(TSpoilCase{"AllPresent", 0}, TSpoilCase{"OneSocketMissing", 1},
                                           TSpoilCase{"OneSocketNumberedOtherwise", 2}),
                         [](const auto& param_info) { return std::string(param_info.param.What); });

TEST_P(FixedGroupCaseTest, AGroupIsRestampedOnlyWhenEveryListedEntityCarriesItsOldNumber) {
  const TSpoilCase& t = GetParam();
  BuildGroups();
  if (t.Spoil == 1) Alt().MakeSocketHole(Type(76), 6, 8);
  if (t.Spoil == 2) Entity({50, 16, 7})->Revision = 7;
  MakeOldModel(1);
  Constructor().UpgradeMetadata();
  Commit();
  Restart();
  std::set<uint32_t> fresh;
  for (uint32_t number : {261u, 262u, 589u}) {
    std::set<uint32_t> numbers;
    for (const TEntity& e : Group(number))
      if (Entity(e) != nullptr && !(t.Spoil == 2 && e.IDT == 50 && e.IDA == 16 && e.IDS == 7))
        numbers.insert(Entity(e)->Revision);
    ASSERT_EQ(numbers.size(), 1u) << number;
    const bool restamped = number != 261 || t.Spoil == 0;
    EXPECT_EQ(*numbers.begin() != number, restamped) << number;
    if (restamped) fresh.insert(*numbers.begin());
  }
  EXPECT_EQ(fresh.size(), t.Spoil == 0 ? 3u : 2u) << "each group a conglomerate of its own";
}

// --- the connection correction ---

TEST_F(UpgradeTest, CorrectConnectionsLogsAndAppliesEachChangeUntilNothingChanges) {
  struct TCase {
    const char* What;
    bool Dynamic;  // the copy made dynamic behind its active connection
    int Lines;
  };
  const TCase cases[] = {{"every connection adjusted", false, 0}, {"a dynamic attribute fed actively", true, 1}};
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.What);
    Restart();
    if (t.Dynamic) AttrAt(order_, copy_)->Store = 1;
    const size_t before = ConstructorLog().size();
    Constructor().CorrectConnections();
    std::vector<std::string> log = ConstructorLog();
    log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(CountStartingWith(log, kCorrectionLine), t.Lines);
    if (!t.Dynamic) continue;
    EXPECT_EQ(CountStartingWith(log, Format("Осуществлена коррекция соединения: %d(Заказ).%d(копия).%d "
                                            "Func=TProbeInFunc Param=",
                                            order_, copy_, copy_socket_)),
              1);
    EXPECT_EQ(CopyConnection()->Activity, 2);
  }
}

TEST_F(UpgradeTest, ConnectionsThatNeverSettleStopAfterTheBound) {
  TRestlessConstructor counter;
  counter.Restless = false;
  counter.CorrectConnections();
  const int32_t connections = counter.Judged;
  ASSERT_GE(connections, 2);

  TRestlessConstructor restless;
  const size_t before = ConstructorLog().size();
  try {
    restless.CorrectConnections();
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("CorrectConnections"), std::string::npos) << e.what();
  }
  std::vector<std::string> log = ConstructorLog();
  log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(before));
  EXPECT_EQ(CountStartingWith(log, kCorrectionLine), 3 * connections + 1);
}

TEST_F(UpgradeTest, TheFunctionalCorrectionFindsOnlySimpleEqualitiesFedThroughALocker) {
  MakeOldModel(kCurrentConstructorLevel);
  const TType* client = Type(client_);
  const int32_t flag_ids = FlagSocket()->IDS;
  std::unique_ptr<TAddrList> list = Constructor().FuncCorrectionList();
  ASSERT_EQ(list->Count(), 1);
  EXPECT_EQ(list->Items(1).TypeKey(), client_);
  EXPECT_EQ(list->Items(1).AttrKey(), flag_);
  EXPECT_EQ(list->Items(1).SocketKey(), flag_ids);
  // The order's copy reads across a relation: its socket's main link has a link of its own.
  EXPECT_FALSE(Constructor().NeedsFuncCorrection(Type(order_), copy_, copy_socket_));

  Constructor().CorrectFuncIfNeeded(client, flag_, flag_ids);
  EXPECT_EQ(FuncName(AttrAt(client_, flag_)->CalcFunc()), "TInFunc_AnySimpleEqual");
  EXPECT_TRUE(Contains(ConstructorLog(), "Клиент.флаг: автоматическая корректировка функционала"));
  EXPECT_FALSE(Constructor().NeedsFuncCorrection(client, flag_, flag_ids));
  EXPECT_EQ(Constructor().FuncCorrectionList()->Count(), 0);
}

}  // namespace
}  // namespace qx::testing
