// The cached properties the data engine reads on every value change: computed after each saved
// session and not before the model changes again, the default outgoing functionals written into
// the sockets before the image is saved, the marks of relations, sortings and groupings, the
// system entities found by GUID, the stop on a missing counterpart, and the consistency check.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/incoming/additive_analytic.h"
#include "engine/incoming/ref_in_funcs.h"
#include "foundation/tests/test_support.h"
#include "metaedit/alteration/struct_alteration.h"
#include "metaedit/constructor/connections.h"
#include "metaedit/constructor/groupings.h"
#include "metaedit/tests/catalog_model.h"
#include "model/atoms/atoms.h"

namespace qx::testing {
namespace {

class CachedPropsTest : public CatalogTest {
protected:
  // The pass as the changed signal runs it.
  void Signal() { Alt().OnDeclarationChanged().Emit(0); }
  std::vector<std::string> Blocks() {
    std::vector<std::string> rules;
    for (const std::string& line : ConstructorLog())
      if (line == std::string(54, '+')) rules.push_back(line);
    return rules;
  }
  // A new outgoing main socket without functional on the attribute.
  int32_t BareOutSocket(TType* type, int32_t ida) {
    return Constructor().CreateSocketSlot(type->IDT, ida, *NewSocketProps(skMain, svOut, 0, 0))->SocketKey();
  }
};

TEST_F(CachedPropsTest, ASecondSignalWithoutAModelChangeDoesNothing) {
  Signal();
  ASSERT_TRUE(MDecl()->CachesReady);
  TAttr* items = Attr(store_, items_);
  ASSERT_EQ(items->PairedAttr, Attr(item_, item_store_));
  items->PairedAttr = nullptr;
  Signal();
  EXPECT_EQ(items->PairedAttr, nullptr);
  // A new session clears the flag; its end computes again.
  Commit();
  Commit();
  EXPECT_EQ(items->PairedAttr, Attr(item_, item_store_));
}

TEST_F(CachedPropsTest, AnOutgoingMainSocketWithoutFunctionalGetsTheStandardEqualityAndTheImageKeepsIt) {
  const int32_t single = BareOutSocket(item_, item_code_);
  const int32_t list = BareOutSocket(store_, items_);
  Commit();
  Restart();  // the saved image read back
  const TTypes& types = *MDecl()->Types;
  EXPECT_EQ(FuncRegIndex(SocketAt(types.FindByName("Товар"), item_code_, single)->OutFunc()),
            OutFunc("TOutFunc_AtomEqual"));
  EXPECT_EQ(FuncRegIndex(SocketAt(types.FindByName("Склад"), items_, list)->OutFunc()), OutFunc("TOutFunc_ListEqual"));
}

TEST_F(CachedPropsTest, RelationsSortingsAndGroupingsLeaveTheirMarks) {
  TType* special = Constructor().NewTypeCopy("Особый товар", tkcClass, item_->IDT)->LiveType();
  const int32_t by_code = NewSorting(store_, groups_, code_, 0)->SortAttrLive()->IDA;
  const int32_t by_both = NewSorting(store_, items_, item_code_, active_)->SortAttrLive()->IDA;
  auto grouping = TVirtualMeta::CreateWithState<TGrouping>(true);
  grouping->Target = TElemAddr::Create(item_->IDT, item_group_, 0);
  grouping->GroupRoute = TMetaRoute::CreateTo(by_code, false, 0, 0);
  grouping->GroupRoute->Path.AddNew(item_store_, 0, false, 0, 0, false, 0);
  grouping->KeyRoute = TMetaRoute::CreateTo(item_code_, false, 0, 0);
  grouping->Apply();
  // The direct reference's class is plugged in where the engine starts: the attribute gets one here.
  TAttr* target = Attr(item_, item_group_);
  target->SetCalcFunc(TFunctional::Create(TInFunc_Direct::StaticClass(), target, 2));
  const int32_t parent =
      Constructor().CreateRelationGet(item_->IDT, 0, 0, 0, 0, 1, 0, rkInternal, "Дети", "Родитель", item_->IDT)->IDA;
  Commit();

  EXPECT_EQ(Attr(item_, item_store_)->PairedAttr, Attr(store_, items_));
  EXPECT_EQ(Attr(store_, items_)->PairedAttr, Attr(item_, item_store_));
  EXPECT_TRUE(Attr(store_, items_)->IsBackList);
  EXPECT_FALSE(Attr(item_, item_store_)->IsBackList);
  EXPECT_EQ(item_->HierarchyAttr, Attr(item_, parent));
  EXPECT_TRUE(Attr(item_, parent)->IsHierarchy);
  EXPECT_EQ(item_->ChildCount, 1);
  EXPECT_EQ(special->ChildCount, 0);
  EXPECT_EQ(Type(kIDTString)->AtomClass, TAtomString::Class());
  EXPECT_EQ(special->AtomClass, ValueEngine().AtomClassOf(special->IDT));
  // An inherited attribute is its parent's: the marks are the parent's.
  EXPECT_EQ(AttrOfType(special, item_store_)->PairedAttr, Attr(store_, items_));

  // The sorting's end names its key (link 2) and its locker (link 3): bits 0 and 1.
  std::unique_ptr<TSorting> both = TSorting::CreateFromAttr(store_, by_both);
  TType* end_type = nullptr;
  TAttr* end_attr = nullptr;
  const TSocket* end = TMetaStructAlteration::GetChainEnd(store_->IDT, both->MainInSocket(), end_type, end_attr);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(dynamic_cast<const TOutgoingFunc*>(end->OutFunc())->OutFlags & 7, 3);

  // The grouping cache of the direct reference.
  const auto* direct = dynamic_cast<const TInFunc_Direct*>(Attr(item_, item_group_)->CalcFunc());
  ASSERT_NE(direct, nullptr);
  EXPECT_EQ(direct->GroupAttrID, by_code);
  EXPECT_EQ(direct->GroupElement, 0);
  EXPECT_EQ(direct->GroupKeyAttrID, 0);  // the key is no reference
  EXPECT_EQ(direct->GroupPerElement, 0);
  EXPECT_EQ(direct->GroupSameElement, 0);
}

TEST_F(CachedPropsTest, TheClassNameAttributeAloneCarriesTheMainKeyMarkTheDataEngineReads) {
  // The engine runs the two nil passes of a wave only for the attribute with this mark.
  const int32_t name = Constructor().NewSimpleAttr(group_->IDT, "Наименование", 0, kIDTString)->IDA;
  group_->PrimaryAttr = Attr(group_, code_);
  Commit();
  EXPECT_TRUE(Attr(group_, code_)->IsMainKey);
  EXPECT_FALSE(Attr(group_, name)->IsMainKey);
  EXPECT_FALSE(Attr(item_, item_code_)->IsMainKey);  // another class without a key
  // The key moved to another attribute: the old one loses the mark at the next pass.
  group_->PrimaryAttr = Attr(group_, name);
  Commit();
  EXPECT_FALSE(Attr(group_, code_)->IsMainKey);
  EXPECT_TRUE(Attr(group_, name)->IsMainKey);
}

TEST_F(CachedPropsTest, EachSystemEntityIsFoundInItsOwnerOnly) {
  TMetaConstructor& c = Constructor();
  const auto with_guid = [&](TType* type, const char* guid) {
    std::unique_ptr<TVType> copy = TVType::CreateForIDT(type->IDT, true);
    copy->Props().GUID = guid;
    copy->Apply();
    return type;
  };
  const auto attr = [&](TType* owner, const char* name, const char* guid) {
    TAttr* made = c.NewSimpleAttr(owner->IDT, name, 0, kIDTString);
    c.SetAttrGUID(owner->IDT, made->IDA, guid);
    return AttrOfType(owner, made->IDA);
  };
  const TSystemEntities& s = MDecl()->Types->System;
  const auto slots = [&s]() -> std::vector<const TDeclEntity*> {
    return {s.UsersClass,      s.UserName,       s.UserPassword,  s.UserAttr4,     s.DeletedObjectsTrash,
            s.SuperclassAttr2, s.LocalVarsClass, s.UserLocalVars, s.CurrentUser,   s.InternalDataClass,
            s.InternalID,      s.InternalKeys,   s.InternalAttr3, s.InternalAttr4, s.SuperclassInternalData,
            s.SystemClass16};
  };
  c.FindSystemEntities();
  for (const TDeclEntity* entity : slots()) EXPECT_EQ(entity, nullptr);

  TType* super = Superclass();
  TType* users = with_guid(c.NewTypeCopy("Пользователи", tkcClass, StandardClass()->IDT)->LiveType(),
                           "{EEFF6B86-A740-4C82-B4CE-B7D04E644032}");
  TType* internal = with_guid(c.NewTypeCopy("Внутренние", tkcClass, StandardClass()->IDT)->LiveType(),
                              "{378AF85F-127F-438E-B388-60419E7F5BAF}");
  TType* system = with_guid(c.NewTypeCopy("Системный", tkcClass, StandardClass()->IDT)->LiveType(),
                            "{C5EC180E-A956-44DC-B9FE-FF3EDA9DEF60}");
  TAttr* user_vars = attr(users, "переменные", "{27070BF3-5C2C-4D17-ADCC-1812BA9F392A}");
  TAttr* user_name = attr(users, "имя", "{F5823C79-F64A-4F21-9BF6-30F0F4CF06EB}");
  TAttr* user_password = attr(users, "пароль", "{169C5EE2-E754-4627-BFAA-C38835546F40}");
  TAttr* user_4 = attr(users, "ещё", "{933288D6-9EE0-461A-BBE8-1D90C23799A0}");
  TAttr* trash = attr(super, "корзина", "{E8E19616-FE21-442E-A2DD-0387C4F96712}");
  TAttr* super_2 = attr(super, "второй", "{BA3646FE-DD0F-40BF-B580-F85B9EC5AA4B}");
  TAttr* current = attr(super, "текущий", "{445D15E0-EB5B-4602-BB8C-BE4CDEA23F10}");
  TAttr* internal_link = attr(super, "внутренние", "{FDA7BE1A-D91C-4AEC-B652-A935C811064D}");
  TAttr* id = attr(internal, "ID", "{A60C0900-B260-4E8E-8252-A7C1FBE8B91B}");
  TAttr* keys = attr(internal, "Keys", "{F6DE3836-DDD4-4333-97D6-C0D31A9D35FB}");
  TAttr* internal_3 = attr(internal, "третий", "{29753B7C-779B-4A1D-A108-70B0C7CC926A}");
  TAttr* internal_4 = attr(internal, "четвёртый", "{C8F12884-0E92-4792-A573-D1249D4DE140}");
  // A system GUID on an attribute of another owner is not the system attribute.
  attr(item_, "чужой", "{A60C0900-B260-4E8E-8252-A7C1FBE8B91B}");

  // The user's local variables are looked up only once the local-variables class exists.
  c.FindSystemEntities();
  EXPECT_EQ(s.UserLocalVars, nullptr);
  TType* local_vars = with_guid(c.NewTypeCopy("Локальные", tkcClass, StandardClass()->IDT)->LiveType(),
                                "{741162BB-3366-4247-BB31-4A8A34DE6A7C}");
  Commit();  // the pass finds them

  const std::vector<const TDeclEntity*> expected = {users,      user_name,  user_password, user_4,   trash, super_2,
                                                    local_vars, user_vars,  current,       internal, id,    keys,
                                                    internal_3, internal_4, internal_link, system};
  EXPECT_EQ(slots(), expected);
}

TEST_F(CachedPropsTest, AMissingCounterpartStopsThePassWhichTheNextSignalRepeats) {
  Commit();
  // The single end's back-connection socket names a list the store does not have.
  TAttr* single = Attr(item_, item_store_);
  TSocket* main = Constructor().MainRefSocket(item_, item_store_);
  ASSERT_NE(main, nullptr);
  TAttr stray;
  stray.IDA = 999;
  stray.X1 = RelationDescriptor(1, rkSingle, 1, kRelationRole);
  TAttr* real = main->SetA;
  main->SetA = &stray;
  single->PairedAttr = nullptr;
  MDecl()->CachesReady = false;
  ExpectQX([&] { Constructor().RecalcCachedProperties(true); }, "Оппозитный атрибут не получен");
  EXPECT_FALSE(MDecl()->CachesReady);
  ExpectQX([&] { Signal(); }, "Оппозитный атрибут не получен");
  EXPECT_FALSE(MDecl()->CachesReady);
  main->SetA = real;
  Signal();
  EXPECT_TRUE(MDecl()->CachesReady);
  EXPECT_EQ(single->PairedAttr, Attr(store_, items_));
}

TEST_F(CachedPropsTest, AnAdditiveAnalyticWithoutKeyGivesOneLogBlockWithItsLine) {
  std::unique_ptr<TVAttr> totals = NewAttr(store_, "Остатки", Type(15), PhysicMulti1);
  // By position: the class is plugged in only where the engine starts.
  totals->Props().CalcFunc().Index = InFunc("TInFunc_AdditiveAnalytic");
  totals->Apply();
  const std::string full_name = totals->LiveAttr()->FullName();
  Commit();
  EXPECT_EQ(Blocks().size(), 1u);
  const std::vector<std::string> log = ConstructorLog();
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[log.size() - 4], "");
  EXPECT_EQ(log[log.size() - 3], std::string(54, '+'));
  EXPECT_EQ(log[log.size() - 2], "ВНИМАНИЕ! Необходима/желательна корректировка метаданных ...");
  EXPECT_EQ(log.back(), "Склад." + full_name + ": У аддитивной аналитики не задан ключ");
  // The check alone changes nothing and, asked not to, writes nothing.
  const std::string before = ModelDigest();
  bool has_issues = false;
  Constructor().CheckConsistency(false, has_issues);
  EXPECT_TRUE(has_issues);
  EXPECT_EQ(ModelDigest(), before);
  EXPECT_EQ(Blocks().size(), 1u);
}

TEST_F(CachedPropsTest, TheCheckKnowsTheAdditiveAnalyticByItsClassAsWellAsByItsStoredName) {
  // The class itself plugged in, as the engine's start does; a list of another class is no issue.
  const auto plug = [&](const char* name, TClass cls) {
    std::unique_ptr<TVAttr> list = NewAttr(store_, name, Type(15), PhysicMulti1);
    list->Apply();
    TAttr* attr = list->LiveAttr();
    attr->SetCalcFunc(TFunctional::Create(cls, attr, 2));
    return attr->FullName();
  };
  const std::string totals = plug("Остатки", TInFunc_AdditiveAnalytic::StaticClass());
  plug("Ссылки", TInFunc_Direct::StaticClass());
  Commit();
  const std::vector<std::string> log = ConstructorLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "Склад." + totals + ": У аддитивной аналитики не задан ключ");
  EXPECT_EQ(log[log.size() - 2], "ВНИМАНИЕ! Необходима/желательна корректировка метаданных ...");
}

TEST_F(CachedPropsTest, ContextAttributesRefuseTheSourcesTheyCannotHave) {
  const char* open_fed = "недопустимо входящее соединение у открытого контекста";
  const char* dynamic_active = "активный входящий источник у динамического атрибута";
  const char* marked = "недопустимо исходящая активность (динамика или открытый контекст)";
  struct TCase {
    const char* What;
    uint8_t Store;
    uint8_t Activity;  // of the incoming connection
    bool MarkTarget;   // the U flag on the fed socket
    std::vector<std::string> Issues;
  };
  const TCase cases[] = {
      {"an open context fed actively", 4, 0, false, {open_fed}},
      {"an open context fed passively", 4, 2, false, {open_fed}},
      {"an open context with a marked socket", 4, 2, true, {open_fed, marked}},
      {"a dynamic attribute fed actively", 1, 0, false, {dynamic_active}},
      {"a dynamic attribute fed passively", 1, 2, false, {}},
      {"a dynamic attribute with a marked socket", 1, 2, true, {marked}},
      {"an ordinary attribute fed actively with a marked socket", 0, 0, true, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TMetaConstructor& k = Constructor();
    const std::string name = std::string("копия ") + std::to_string(&c - cases);
    const int32_t ida = k.NewSimpleAttr(item_->IDT, name, 0, kIDTString)->IDA;
    auto connection = TVirtualMeta::CreateWithState<TConnection>(true);
    connection->JudgeCompatibility = false;
    connection->Target = TElemAddr::Create(item_->IDT, ida, 0);
    connection->Activity = c.Activity;
    connection->SourceRoute = TMetaRoute::CreateTo(item_code_, false, 0, 0);
    connection->Apply();
    connection->LiveSocket()->SetFlag(kSocketUBit, c.MarkTarget);
    // Made after its source, as a model loaded from an image may be.
    std::unique_ptr<TVAttr> bound = BoundAttr(item_, ida);
    bound->Props().Store = c.Store;
    bound->Apply();
    const size_t logged = ConstructorLog().size();
    bool has_issues = false;
    k.CheckConsistency(true, has_issues);
    EXPECT_EQ(has_issues, !c.Issues.empty());
    const std::vector<std::string> log = ConstructorLog();
    const std::vector<std::string> lines(log.begin() + static_cast<std::ptrdiff_t>(logged), log.end());
    std::vector<std::string> expected;
    if (!c.Issues.empty())
      expected = {"", std::string(54, '+'), "ВНИМАНИЕ! Необходима/желательна корректировка метаданных ..."};
    for (const std::string& issue : c.Issues) expected.push_back("Товар." + name + ": " + issue);
    EXPECT_EQ(lines, expected);
    BoundAttr(item_, ida)->Delete();
  }
}

TEST_F(CachedPropsTest, AListSourceCarriesSingleElementChangesOnlyWhereBothEndsSaySo) {
  struct TCase {
    const char* What;
    bool ParamList, OutOption, Inactive;
    bool Expected;
  };
  const TCase cases[] = {
      {"both ends declare it", true, true, false, true},
      {"the parameter takes no list", false, true, false, false},
      {"the outgoing functional does not declare it", true, false, false, false},
      {"the consumer is switched off", true, true, true, false},
  };
  Commit();  // each case starts again from the catalogue
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const int32_t target = Constructor().NewSimpleAttr(item_->IDT, "приёмник", 0, kIDTString)->IDA;
    const TProbeSource source = AddProbeSource(item_, target);
    std::unique_ptr<TAttrProps> list = AttrProps(item_, source.Src);
    list->Physic = PhysicMulti1;
    Alt().SetAttrProps(item_->IDT, source.Src, *list);
    std::unique_ptr<TSocketProps> in = NewSocketProps(skMain, svIn, 2, 1);
    in->Capture(*SocketAt(item_, target, source.In));
    in->Reverse = true;
    Alt().SetSocketProps(item_->IDT, target, source.In, *in);
    Attr(item_, target)->Sockets->SetMarks(source.In, c.Inactive ? 1 : 0);
    ProbeParam().ParamList = c.ParamList ? 1 : 0;
    ProbeOutDecl().OutOption1 = c.OutOption ? 1 : 0;
    Signal();
    EXPECT_EQ(SocketAt(item_, source.Src, source.Out)->ListElemWise, c.Expected);
    EXPECT_EQ(Attr(item_, source.Src)->HasListElemSockets, c.Expected);
    EXPECT_TRUE(Attr(item_, target)->HasReverseSockets);
    EXPECT_FALSE(Attr(item_, source.Src)->HasReverseSockets);
    Restart();
    item_ = MDecl()->Types->FindByName("Товар");
  }
}

}  // namespace
}  // namespace qx::testing
