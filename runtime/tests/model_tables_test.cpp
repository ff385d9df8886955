// The model the tables build, started again: the stored metadata binds every socket link the
// tables wired (the start warns of nothing), and the relations and sortings answer through their
// connections as in the session that built them; a kept relation's list end follows later writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "metaedit/constructor/meta_constructor.h"
#include "metaedit/constructor/sortings.h"
#include "model/om/meta_manager.h"
#include "model/session/transaction_engine.h"
#include "platform/ui_hooks.h"
#include "runtime/starter/data_starter.h"
#include "runtime/tests/data_units_env.h"
#include "runtime/tests/model_tables.h"

namespace qx::test {
namespace {

// Folders of items and an item hierarchy; items are sorted in a folder by name and by number.
TModelTables FolderTables() {
  TModelTables t;
  t.Classes = {{"Папка"}, {"Элемент"}};
  t.Attrs = {{"Элемент", "Номер", "Число"}, {"Элемент", "Имя", "строка"}};
  t.Relations = {{"Элемент", "Папка", "Папка", "Элементы"},
                 {"Элемент", "Родитель", "Элемент", "Дети", rkInternal}};
  t.Sortings = {{"Папка", "ПоИмени", "Элементы", "Имя"}, {"Папка", "ПоНомеру", "Элементы", "Номер", false}};
  return t;
}

std::vector<TObjectRow> FolderObjects() {
  return {{"f", "Папка"},
          {"a", "Элемент", {{"Номер", "3"}, {"Имя", "в"}, {"Папка", "@f"}}},
          {"b", "Элемент", {{"Номер", "1"}, {"Имя", "а"}, {"Папка", "@f"}, {"Родитель", "@a"}}},
          {"c", "Элемент", {{"Номер", "2"}, {"Имя", "б"}, {"Папка", "@f"}, {"Родитель", "@a"}}}};
}

class ModelTablesTest : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureDataUnits();
    model_.Start();
    model_.Build(FolderTables(), FolderObjects());
  }
  void TearDown() override { model_.Stop(); }

  // What the connections answer: the opposite of each end of each relation, and the sorting over
  // the folder's items by each key with the objects it lists, in its order.
  void ExpectTheConnectionsAnswer() {
    TMetaConstructor& constructor = RequireMetaConstructor();
    struct End {
      const char* type;
      const char* attr;
      const char* type_opposite;
      const char* opposite;
    };
    const End ends[] = {{"Папка", "Элементы", "Элемент", "Папка"},
                        {"Элемент", "Папка", "Папка", "Элементы"},
                        {"Элемент", "Дети", "Элемент", "Родитель"},
                        {"Элемент", "Родитель", "Элемент", "Дети"}};
    for (const End& end : ends)
      EXPECT_EQ(constructor.OppositeAttrID(model_.Type(end.type), model_.IDA(end.type, end.attr)),
                model_.IDA(end.type_opposite, end.opposite))
          << end.type << "." << end.attr;

    struct Sorted {
      const char* key;
      const char* sorting;
      std::vector<std::string> listed;
    };
    const Sorted sortings[] = {{"Имя", "ПоИмени", {"b", "c", "a"}}, {"Номер", "ПоНомеру", {"b", "c", "a"}}};
    TAttr* items = model_.Attr("Папка", "Элементы");
    for (const Sorted& sorted : sortings) {
      TAttr* found = FindSortingAttr(model_.Type("Папка"), items, nullptr, model_.Attr("Элемент", sorted.key));
      ASSERT_NE(found, nullptr) << sorted.key;
      EXPECT_EQ(found->Name, sorted.sorting);
      std::unique_ptr<TSorting> sorting = TSorting::CreateFromAttr(model_.Type("Папка"), found->IDA);
      EXPECT_EQ(sorting->Key().IDA(), model_.IDA("Элемент", sorted.key)) << sorted.sorting;
      EXPECT_EQ(model_.Listed(*model_.Address("f"), *model_.Path("Папка", {sorted.sorting})), sorted.listed);
    }
  }

  TModelFixture model_;
};

// The model built, started again three ways: a designer's start over the local image, the local
// image applied to the store, a user's start over the stored image. After each no message box has
// shown (the warning of unbound links would be one), then check runs.
void ExpectTheStartsWarnOfNothing(const std::function<void()>& check) {
  std::vector<std::string> boxes;
  TUIHooks hooks;
  hooks.ShowMessageBox = [&boxes](const std::string& text, const std::string&, uint32_t) {
    boxes.push_back(text);
    return 1;
  };
  TScopedUIHooks scoped(std::move(hooks));
  check();

  struct Start {
    const char* name;
    std::function<void()> run;
  };
  const Start starts[] = {
      {"a designer's start over the local image", [] {
         DataStarter()->Stop();
         DataStarter()->Restart(armLocal, kUserKindDesigner, 3);
       }},
      {"the local image applied to the store", [] { GlobalMetaManager()->ApplyLocalToDB(true); }},
      {"a user's start over the stored image", [] { DataStarter()->Restart(armLocal, kUserKindUser, 2); }},
  };
  for (const Start& start : starts) {
    SCOPED_TRACE(start.name);
    start.run();
    OMGlobal()->ClearCaches();
    EXPECT_EQ(boxes, std::vector<std::string>{});
    boxes.clear();
    check();
  }
}

TEST_F(ModelTablesTest, StartedAgainTheModelWarnsOfNothingAndItsConnectionsStillAnswer) {
  ExpectTheStartsWarnOfNothing([this] { ExpectTheConnectionsAnswer(); });
}

// The tables' direct-reference functionals and scenario rules wire sockets too: a model with them
// (the regions, cities, streets and orders of the selector's tests) starts again warning of nothing.
TEST(ModelTablesRules, AModelWithDirectsAndRulesStartsAgainWarningOfNothing) {
  EnsureDataUnits();
  TModelFixture model;
  model.Start();
  TModelTables t;
  t.Classes = {{"Регион"}, {"Город"}, {"Улица"}, {"Филиал"}, {"Заказ"}};
  t.Attrs = {{"Город", "Название", "строка"}, {"Улица", "Название", "строка"}};
  t.Relations = {{"Город", "Регион", "Регион", "Города"}, {"Улица", "Город", "Город", "Улицы"},
                 {"Филиал", "Город", "Город", "Филиалы"}, {"Заказ", "Филиал", "Филиал", "Заказы"},
                 {"Заказ", "Город", "Город", "Заказы"},   {"Заказ", "Регион", "Регион", "Заказы"},
                 {"Заказ", "Улица", "Улица", "Заказы"}};
  t.Sortings = {{"Город", "УлицыПоНазванию", "Улицы", "Название"}};
  t.Directs = {{"Заказ", "Город", {"Улица", "Город"}},
               {"Заказ", "Город", {"Филиал", "Город"}},
               {"Заказ", "Регион", {"Город", "Регион"}}};
  t.Rules = {{"Заказ", "Улица", "Город", "Улицы", "Регион"}};
  model.Build(t, {{"m", "Регион"}, {"c", "Город", {{"Регион", "@m"}}}});
  ExpectTheStartsWarnOfNothing([] {});
  model.Stop();
}

// A kept relation: the engine keeps the warehouse's list of goods in step with each later write,
// in the session and after a restart.
class KeptRelationTest : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureDataUnits();
    model_.Start();
    TModelTables t;
    t.Classes = {{"Склад"}, {"Товар"}};
    t.Attrs = {{"Товар", "Имя", "строка"}};
    t.Relations = {KeptRelation("Товар", "Склад", "Склад", "Товары")};
    model_.Build(t, {{"n", "Склад"}, {"s", "Склад"},
                     {"g1", "Товар", {{"Имя", "Гвозди"}, {"Склад", "@n"}}},
                     {"g2", "Товар", {{"Имя", "Доски"}, {"Склад", "@n"}}}});
  }
  void TearDown() override { model_.Stop(); }

  // One write transaction of the fixture's user.
  template <class F>
  static void InWrite(F&& body) {
    TModifyBlock block(*TransactionEngine(), TModelFixture::kUser);
    body();
  }
  // The object's reference to its warehouse set to the one of the key.
  void SetStore(TIDO good, const std::string& store) {
    TActionDObjSetCurrent current;
    current.SetAddress(TAtomDataAddr::CreateFor(good));
    TransactionEngine()->ExecuteAction(current);
    TActionSetAtomValue set;
    set.SetValue(model_.Path("Товар", {"Склад"}));
    std::unique_ptr<TAtomDataAddr> address = model_.Address(store);
    set.SetData(address->DataPointer(), address->DataSize());
    TransactionEngine()->ExecuteAction(set);
  }
  // The keys of the store's goods, sorted (the list keeps its own order); "new" for the good the
  // test made.
  std::vector<std::string> Goods(const std::string& store) const {
    std::vector<std::string> keys = model_.Listed(*model_.Address(store), *model_.Path("Склад", {"Товары"}));
    for (std::string& key : keys)
      if (made_ != 0 && key == "#" + std::to_string(made_)) key = "new";
    std::sort(keys.begin(), keys.end());
    return keys;
  }

  TModelFixture model_;
  TIDO made_ = 0;
};

TEST_F(KeptRelationTest, TheListEndFollowsANewObjectAMovedReferenceAndADeletionThroughARestart) {
  EXPECT_EQ(Goods("n"), (std::vector<std::string>{"g1", "g2"})) << "the rows' references fill the list";
  struct Step {
    const char* name;
    std::function<void()> write;
    std::vector<std::string> north, south;
  };
  const Step steps[] = {
      {"a new good in the south", [&] {
         TActionCreateNewObject create;
         create.SetTypeID(model_.Type("Товар")->IDT);
         TransactionEngine()->ExecuteAction(create);
         made_ = static_cast<TIDO>(create.IDO);
         SetStore(made_, "s");
       }, {"g1", "g2"}, {"new"}},
      {"a good moved south", [&] { SetStore(model_.Object("g1"), "s"); }, {"g2"}, {"g1", "new"}},
      {"a good deleted", [&] {
         TActionDObjDelete deletion;
         deletion.SetAddress(model_.Address("g2"));
         TransactionEngine()->ExecuteAction(deletion);
       }, {}, {"g1", "new"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    InWrite(step.write);
    EXPECT_EQ(Goods("n"), step.north);
    EXPECT_EQ(Goods("s"), step.south);
  }
  DataStarter()->Stop();
  DataStarter()->Restart(armLocal, kUserKindDesigner, 3);
  OMGlobal()->ClearCaches();
  EXPECT_EQ(Goods("n"), std::vector<std::string>{});
  EXPECT_EQ(Goods("s"), (std::vector<std::string>{"g1", "new"})) << "after a restart";
  // The stored model keeps the list as the one that made it did.
  InWrite([&] { SetStore(made_, "n"); });
  EXPECT_EQ(Goods("n"), std::vector<std::string>{"new"});
  EXPECT_EQ(Goods("s"), std::vector<std::string>{"g1"});
}

}  // namespace
}  // namespace qx::test
