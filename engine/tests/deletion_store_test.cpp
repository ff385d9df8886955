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

#include "engine/data/data_engine.h"
#include "engine/functionals/func_registry.h"
#include "engine/outgoing/simplest_out_funcs.h"
#include "engine/store/storage_methods.h"
#include "engine/tests/engine_model.h"
#include "model/om/om_startup.h"
#include "model/om/om_trash.h"
#include "model/tests/session_fixture.h"
#include "model/transactions/actions.h"
#include "model/values/list_values.h"

namespace qx {
namespace test {
namespace {

class DeletionStoreTest : public testing::TSessionFixture {
protected:
  void SetUp() override {
    TSessionFixture::SetUp();
    TType* root = model_.Root();
    TEngineModel::AddAttr(root, "Объект", root, PhysicOutside);
    TType* super = model_.Std(kIDTSuperclass);
    for (TAttr* system : {root->TypeAttr(), root->DeletedAttr(), root->ObjectAttr()})
      TEngineModel::AddAttr(super, system->Name, system->AType, system->Physic);
    trash_attr_ = TEngineModel::AddAttr(super, "_____dobjtrash", root, PhysicMulti2Outside);
    trash_attr_->GUID = sysguid::kTrash;
    order_ = model_.AddType("Заказ", tkcClass, root);
    line_ = model_.AddType("Строка", tkcClass, root);
    lines_ = TEngineModel::AddAttr(order_, "Строки", line_, PhysicMulti2Outside);
    lines_->DelTrigger = 1;
    lines_->RstrDelTrgr = 3;
    SetMDecl(&model_.Decl());
    FuncManagerInitialize();
    OutFuncSimplestInitialize();
    StoreFunctionalInitialize();
    data_engine_.reset();
    engine_data_ = std::make_unique<TDataEngine>();
    engine_data_->Install();
    StartEngine();
    InModify([&] { Create(super->IDT, 1); });
  }
  void TearDown() override {
    StopEngine();
    engine_data_.reset();
    StoreFunctionalFinalize();
    SetMDecl(nullptr);
    TSessionFixture::TearDown();
  }
  // The transaction engine of a start, global as the trash needs it, and the trash.
  void StartEngine() {
    engine_.reset();
    SetTransactionEngine(std::make_unique<TTransactionEngine>());
    RegisterTransactionActions();  // an engine that goes frees the registry
    trash_ = std::make_unique<TDObjTrash>();
  }
  void StopEngine() {
    trash_.reset();
    SetTransactionEngine(nullptr);
  }
  // Closes the store and opens it again under a new start.
  void Reopen() {
    StopEngine();
    SetObjService(nullptr);
    OpenService();
    StartEngine();
  }
  TTransactionEngine& Engine() { return *TransactionEngine(); }
  void InModify(const std::function<void()>& body, bool can_rollback = false) {
    Engine().BeginModify(0, can_rollback);
    try {
      body();
    } catch (...) {
      Engine().EndModify(false);
      throw;
    }
    Engine().EndModify(true);
  }
  template <class T>
  T InRead(const std::function<T()>& body) {
    Engine().BeginRead();
    try {
      T result = body();
      Engine().EndRead();
      return result;
    } catch (...) {
      Engine().EndRead();
      throw;
    }
  }
  TIDO Create(int32_t idt, TIDO ido = 0) {
    TActionCreateNewObject action;
    action.SetTypeID(idt);
    action.IDO = static_cast<int32_t>(ido);
    Engine().ExecuteAction(action);
    return static_cast<TIDO>(action.IDO);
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
  void ReplayJournal() { TSessionFixture::ReplayJournal(Engine()); }
  // "deleted in-trash" per object, or "gone", as a read session sees them.
  std::vector<std::string> States(const std::vector<TIDO>& idos) {
    return InRead<std::vector<std::string>>([&] {
      std::vector<std::string> states;
      for (TIDO ido : idos) {
        uint8_t header[kObjHeaderSize];
        if (!ReadStoredHeader(CurrentState(), ido, header)) {
          states.push_back("gone");
          continue;
        }
        const bool flag = TStructVal::CreateByID(ido)->IsDeleted();
        states.push_back(std::string(flag ? "deleted" : "live") + (header[kObjHdrInTrash] != 0 ? " in-trash" : ""));
      }
      return states;
    });
  }
  int32_t TrashCount() {
    return InRead<int32_t>([&] {
      trash_->Open();
      const int32_t count = trash_->Count();
      trash_->Close();
      return count;
    });
  }
  // The objects the trash lists, in its order.
  std::vector<TIDO> TrashEntries() {
    return InRead<std::vector<TIDO>>([&] {
      std::unique_ptr<TCustomVal> read = TStructVal::CreateByID(1)->ReadAttr(trash_attr_->IDA, 0);
      auto* list = dynamic_cast<TListVal*>(read.get());
      std::vector<TIDO> entries;
      for (int32_t i = 0; list != nullptr && i < list->Count(); ++i) {
        list->SetPosition(i);
        entries.push_back(static_cast<const TAtomDataAddr*>(list->CurrentValue())->ObjectID());
      }
      if (list != nullptr) list->Release();
      return entries;
    });
  }
  static std::vector<std::string> Same(size_t n, const std::string& state) { return std::vector<std::string>(n, state); }

  TEngineModel model_;
  TType* order_ = nullptr;
  TType* line_ = nullptr;
  TAttr* lines_ = nullptr;
  TAttr* trash_attr_ = nullptr;
  std::unique_ptr<TDataEngine> engine_data_;
  std::unique_ptr<TDObjTrash> trash_;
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
