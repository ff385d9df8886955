// Deletion from end to end on the personal store: an order whose lines hang on a cascading list is
// deleted through the transaction engine and, after the store is reopened, the order and its lines
// are deleted and in the trash; a restore brings them all back; a deletion re-executed by a rollback
// puts nothing into the trash twice; with the automatic clean-up on, the oldest objects of the trash
// disappear after the commit that makes it due (this store keeps the newest record of an erased
// identifier, so what shows it is the clean-up's journalled transaction and the trash itself).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/tests/store_engine_fixture.h"
#include "model/transactions/actions.h"

namespace qx {
namespace test {
namespace {

class DeletionStoreTest : public TStoreEngineFixture {
protected:
  void AddTypes() override {
    TType* root = model_.Root();
    order_ = model_.AddType("Заказ", tkcClass, root);
    line_ = model_.AddType("Строка", tkcClass, root);
    lines_ = TEngineModel::AddAttr(order_, "Строки", line_, PhysicMulti2Outside);
    lines_->DelTrigger = 1;
    lines_->RstrDelTrgr = 3;
  }
  template <class A>
  bool Run(TIDO ido) {
    A action;
    action.SetAddress(TAtomDataAddr::CreateFor(ido));
    return Engine().ExecuteAction(action);
  }
  // An order with its lines, committed by journalled actions; the order first.
  std::vector<TIDO> MakeOrder(int line_count) {
    std::vector<TIDO> made;
    InModify([&] {
      made.push_back(Create(order_->IDT));
      for (int i = 0; i < line_count; ++i) made.push_back(Create(line_->IDT));
      TActionDObjSetCurrent current;
      current.SetAddress(TAtomDataAddr::CreateFor(made[0]));
      Engine().ExecuteAction(current);
      for (size_t i = 1; i < made.size(); ++i) {
        TActionListInsert insert;
        auto path = std::make_unique<TAtomPath>();
        path->AddStepOf(static_cast<uint32_t>(lines_->IDA), 0);
        insert.SetValue(std::move(path));
        std::unique_ptr<TAtomDataAddr> line = TAtomDataAddr::CreateFor(made[i]);
        insert.SetData(line->RawData(), line->RawSize());
        EXPECT_TRUE(Engine().ExecuteAction(insert));
      }
    });
    return made;
  }

  TType* order_ = nullptr;
  TType* line_ = nullptr;
  TAttr* lines_ = nullptr;
};

TEST_F(DeletionStoreTest, ADeletedOrderAndItsLinesAreInTheTrashAfterReopeningAndARestoreBringsThemBack) {
  const std::vector<TIDO> order = MakeOrder(2);
  InModify([&] { EXPECT_TRUE(Run<TActionDObjDelete>(order[0])); });
  Reopen();
  EXPECT_EQ(States(order), Same(3, "deleted in-trash"));
  EXPECT_EQ(TrashCount(), 3);

  InModify([&] { EXPECT_TRUE(Run<TActionDObjRestore>(order[0])); });
  Reopen();
  EXPECT_EQ(States(order), Same(3, "live"));
  EXPECT_EQ(TrashCount(), 0);
}

// A failing action rolls the session back, which re-executes the deletion journalled before it.
TEST_F(DeletionStoreTest, ADeletionReExecutedByARollbackFillsTheTrashOnce) {
  const std::vector<TIDO> order = MakeOrder(2);
  InModify([&] {
    EXPECT_TRUE(Run<TActionDObjDelete>(order[0]));
    TActionCreateNewObject failing;
    failing.SetTypeID(9999);
    EXPECT_FALSE(Engine().ExecuteAction(failing));
  }, true);
  Reopen();
  EXPECT_EQ(States(order), Same(3, "deleted in-trash"));
  EXPECT_EQ(TrashCount(), 3);
}

// Deleting, restoring, deleting again and destroying a line, replayed from the journal into an
// empty store: the same states and the same trash.
TEST_F(DeletionStoreTest, ReplayingTheJournalRepeatsDeletionRestoreAndDestruction) {
  const std::vector<TIDO> order = MakeOrder(2);
  InModify([&] { EXPECT_TRUE(Run<TActionDObjDelete>(order[0])); });
  InModify([&] { EXPECT_TRUE(Run<TActionDObjRestore>(order[0])); });
  InModify([&] { EXPECT_TRUE(Run<TActionDObjDelete>(order[0])); });
  InModify([&] { EXPECT_TRUE(Run<TActionDObjDestroy>(order[2])); });
  const std::vector<std::string> states = States(order);
  EXPECT_EQ(states, (std::vector<std::string>{"deleted in-trash", "deleted in-trash", "deleted"}));
  const std::vector<TIDO> entries = TrashEntries();
  EXPECT_EQ(entries, (std::vector<TIDO>{order[0], order[1]}));
  ReplayJournal();
  EXPECT_EQ(States(order), states);
  EXPECT_EQ(TrashEntries(), entries);
}

TEST_F(DeletionStoreTest, TheAutomaticCleanUpMakesTheOldestObjectsDisappearAfterACommit) {
  folder_->WriteConfig({"[object_service]", "ArchiveDeep=0", "[objtrash]", "autoclear=1", "clearminimum=1",
                        "keepminimum=2"});
  StopEngine();
  StartEngine();
  const std::vector<TIDO> first = MakeOrder(1);
  InModify([&] { EXPECT_TRUE(Run<TActionDObjDelete>(first[0])); });
  EXPECT_EQ(TrashCount(), 2);  // not above 1 + 2
  const std::vector<TIDO> second = MakeOrder(1);
  InModify([&] { EXPECT_TRUE(Run<TActionDObjDelete>(second[0])); });
  // Four in the trash: the two beyond the kept minimum go, the oldest first, in a transaction of the
  // clean-up's own.
  std::unique_ptr<TTransaction> clean_up = LastStored();
  ASSERT_NE(clean_up, nullptr);
  TActionList& closing = *clean_up->Deferred();
  std::vector<TIDO> gone;
  for (int32_t entry = 1; entry <= closing.Count(); ++entry) {
    std::unique_ptr<TCustomTransactionAction> action = TTransactionEngine::LoadAction(closing, entry);
    auto* disappear = dynamic_cast<TDisappearObj*>(action.get());
    ASSERT_NE(disappear, nullptr);
    gone.push_back(static_cast<TIDO>(disappear->IDO));
  }
  EXPECT_EQ(gone, first);
  Reopen();
  EXPECT_EQ(TrashEntries(), second);
  EXPECT_EQ(States(second), Same(2, "deleted in-trash"));
  // Replayed, the journal cleans the same objects (no clean-up of its own runs while replaying).
  ReplayJournal();
  EXPECT_EQ(TrashEntries(), second);
}

}  // namespace
}  // namespace test
}  // namespace qx
