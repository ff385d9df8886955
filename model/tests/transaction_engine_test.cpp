/*
 * Runs the transaction engine in process against the fixture's store. A test opens a session with
 * BeginModify or BeginRead, changes data through the fixture's Create and Set, closes it with the
 * matching End call, then checks the journalled transaction, the action counter and the committed
 * values. A session exists while ThreadContext() is not null, so a null context shows that its
 * blocks have all ended. Failures are provoked in two ways: the data engine is told to refuse a
 * value, which fails an action at once, or a throwing callback is put in the block's Deferred
 * list, which fails the outermost EndModify.
 */
#include "model/session/transaction_engine.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/registry/global_info.h"
#include "model/tests/session_fixture.h"
#include "model/tests/standard_types.h"
#include "platform/format.h"
#include "platform/tests/test_support.h"

namespace qx {
namespace {

using testing::TSessionFixture;

// An action that runs a callback; never journalled (it stands for a script run by a deferred action).
class TCallbackAction : public TCustomTransactionAction {
public:
  // Leaves run_ empty, so Execute would throw std::bad_function_call. The test that builds the
  // action this way expects the commit to fail with a different error before the action is run.
  TCallbackAction() = default;
  explicit TCallbackAction(std::function<void()> run) : run_(std::move(run)) {}
  TOMDataActionClass ClassType() const override { return ActionClassOf<TCallbackAction>(); }
  static std::string Description() { return "обратный вызов"; }
  void Execute() override { run_(); }

private:
  // Callbacks may capture locals of the test by reference, so the session that holds the action
  // has to end before those locals go out of scope.
  std::function<void()> run_;
};

using TransactionEngineTest = TSessionFixture;

// Create and Set journal one action each, so the transaction holds 2 entries starting at action 1;
// the read block and the inner modify block add none. The data version seen when the session opens
// is the ID the transaction is stored under.
TEST_F(TransactionEngineTest, NestedBlocksCommitOneTransactionWithTheSessionsDataVersion) {
  engine_->BeginModify(7);
  const int32_t version = ThreadContext()->DataVersion();
  const TIDO ido = Create();
  engine_->BeginRead();
  EXPECT_EQ(ValueNow(ido, 5), 0u);
  engine_->EndRead();
  engine_->BeginModify();  // nested: its user and flags do not count
  EXPECT_TRUE(Set(ido, 5, 11));
  engine_->EndModify(true);
  // The inner EndModify(true) does not end the session; the context lives until the outermost
  // block is closed.
  ASSERT_NE(ThreadContext(), nullptr);
  engine_->EndModify(true);
  EXPECT_EQ(ThreadContext(), nullptr);

  EXPECT_EQ(service_->LastTransactionID(), version);
  std::unique_ptr<TTransaction> stored = LastStored();
  ASSERT_NE(stored, nullptr);
  TTransactionHeaderRec header;
  stored->ReadHeader(header);
  EXPECT_EQ(header.ID, version);
  EXPECT_EQ(header.FirstAction, 1);
  EXPECT_EQ(header.UserValue, 7);
  EXPECT_EQ(stored->Actions()->Count(), 2);
  EXPECT_EQ(engine_->ActionNo(), 2);
  EXPECT_EQ(Committed(ido, 5), 11u);
  EXPECT_EQ(engine_->ModifyCount(), 1);
}

// A session opened for reading cannot become a modifying one. The refused BeginModify leaves no
// block behind, so a single EndRead frees the session, and any End call after that finds a depth
// of 0 and raises an error.
TEST_F(TransactionEngineTest, AModifyBlockInsideAReadOnlySessionIsRefused) {
  engine_->BeginRead();
  EXPECT_EQ(ErrorText([&] { engine_->BeginModify(); }), "модификация при незакрытом чтении");
  engine_->EndRead();
  EXPECT_EQ(ThreadContext(), nullptr);
  EXPECT_EQ(ErrorText([&] { engine_->EndRead(); }), "FReadDeep = 0");
  EXPECT_EQ(ErrorText([&] { engine_->EndModify(true); }), "FModifyDeep = 0");
}

TEST_F(TransactionEngineTest, ASessionWithoutJournalledActionsStoresNothing) {
  engine_->BeginModify();
  const TIDO ido = Create();
  Set(ido, 5, 9);
  engine_->EndModify(true);
  // These are the marks to compare with: neither writing the same 9 again nor an empty block may
  // move the transaction ID or the action number.
  const int32_t stored = service_->LastTransactionID();
  const int32_t action_no = engine_->ActionNo();

  engine_->BeginModify();
  EXPECT_TRUE(Set(ido, 5, 9));  // no change: not journalled
  engine_->EndModify(true);
  engine_->BeginModify();
  engine_->EndModify(true);
  EXPECT_EQ(service_->LastTransactionID(), stored);
  EXPECT_EQ(engine_->ActionNo(), action_no);
}

TEST_F(TransactionEngineTest, EndModifyWithoutCommitGivesTheActionNumbersBack) {
  // Starting from 100 shows that a discard returns the counter to where the session began instead
  // of clearing it: Create and two Sets bring it to 103, and EndModify(false) puts it back to 100.
  engine_->SetActionNo(100);
  engine_->BeginModify();
  const TIDO ido = Create();
  Set(ido, 5, 1);
  Set(ido, 6, 2);
  EXPECT_EQ(engine_->ActionNo(), 103);
  engine_->EndModify(false);
  EXPECT_EQ(engine_->ActionNo(), 100);
  EXPECT_EQ(service_->LastTransactionID(), 0);
  EXPECT_TRUE(engine_->IsEmptyDatabase());
}

TEST_F(TransactionEngineTest, EachJournalledActionLinksToTheObjectsPreviousOne) {
  engine_->BeginModify();
  const TIDO ido = Create();  // action 1
  Set(ido, 5, 1);             // action 2
  engine_->EndModify(true);
  engine_->BeginModify();
  Set(ido, 5, 2);  // action 3: the transaction object is gone, the action's address names the object
  engine_->EndModify(true);

  std::unique_ptr<TTransaction> stored = LastStored();
  TActionEntryHeader header;
  // Entries are counted from 1 within their transaction, while action numbers run on across
  // transactions: action 3 is entry 1 of the second transaction, and its link leads to action 2 in
  // the first.
  stored->Actions()->EntryHeader(1, header);
  EXPECT_EQ(header.ClassIndex, 19);
  EXPECT_EQ(header.PrevActionNumber, 2);
  engine_->BeginRead();
  EXPECT_EQ(TStructVal::CreateByID(ido)->LastActionNo(), 3);
  engine_->EndRead();
}

TEST_F(TransactionEngineTest, AFailingActionIsRolledBackOnlyWhenTheSessionAllowsIt) {
  // The second argument lets the engine roll back a failing action. Without it the error goes to
  // the caller, as the second session of this test shows.
  engine_->BeginModify(0, true);
  const TIDO ido = Create();
  EXPECT_TRUE(Set(ido, 5, 1));
  data_engine_->RefuseValue = true;
  // Only writes of 2 fail, so the earlier write of 1 still succeeds when the rollback executes it
  // again. Set then returns false instead of raising.
  data_engine_->RefusedValue = 2;
  EXPECT_FALSE(Set(ido, 6, 2));
  // The data are as after the previous action, and the session goes on.
  EXPECT_EQ(ValueNow(ido, 5), 1u);
  EXPECT_EQ(ValueNow(ido, 6), 0u);
  EXPECT_TRUE(Set(ido, 7, 3));
  engine_->EndModify(true);
  EXPECT_EQ(Committed(ido, 5), 1u);
  EXPECT_EQ(Committed(ido, 7), 3u);
  // The single rollback counts as one replay of the session's earlier actions; the successful Set
  // of 3 after it needs none.
  EXPECT_EQ(engine_->ReplayCount(), 1);
  const std::vector<std::string> log = LogTexts("omDataEngine");
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], "Действие не выполнено... причина: значение отвергнуто");
  EXPECT_EQ(log[1], "откат...");

  // Value 2 is still refused here, but rollback is not allowed, so Set raises. The block stays
  // open after the error and must be closed by hand; discarding it leaves the committed 1 in
  // place.
  engine_->BeginModify();
  EXPECT_EQ(ErrorText<ETransactError>([&] { Set(ido, 5, 2); }), "значение отвергнуто");
  engine_->EndModify(false);
  EXPECT_EQ(Committed(ido, 5), 1u);
}

// The write of 4 to attribute 5 is journalled before the refusal is switched on. The later write
// to attribute 6 fails, the rollback executes the first write again, and that now fails as well.
// The engine must raise a distinct error here instead of starting another rollback.
TEST_F(TransactionEngineTest, AFailureWhileRollingBackEndsInTheDoubleRollbackError) {
  engine_->BeginModify(0, true);
  const TIDO ido = Create();
  Set(ido, 5, 4);
  // From now on the journalled value fails too, so the re-execution of the rollback fails.
  data_engine_->RefuseValue = true;
  data_engine_->RefusedValue = 4;
  EXPECT_EQ(ErrorText([&] { Set(ido, 6, 4); }), "попытка двойного отката");
  // The rolling-back mark is cleared even though the rollback failed, and the session is still
  // open, so the discard below has a block to close.
  EXPECT_FALSE(ThreadContext()->RollingBack());
  engine_->EndModify(false);
  EXPECT_EQ(service_->LastTransactionID(), 0);
}

TEST_F(TransactionEngineTest, TheThirdOutermostSessionCountsAnEffectiveStart) {
  // Each pair holds whether the session creates an object and the EffectiveStarts expected after
  // it. The counter goes to 1 at the third session and stays there, so later sessions do not count
  // another start.
  const std::vector<std::pair<bool, int32_t>> sessions = {{true, 0}, {false, 0}, {true, 1}, {true, 1}, {false, 1}};
  for (size_t i = 0; i < sessions.size(); ++i) {
    engine_->BeginModify();
    if (sessions[i].first) Create();
    engine_->EndModify(true);
    EXPECT_EQ(data_engine_->EffectiveStarts, sessions[i].second) << "session " << i + 1;
  }
  // Sessions that changed nothing are counted as well: five outermost EndModify(true) calls,
  // though only three of them created an object.
  EXPECT_EQ(engine_->CommitCount(), 5);
}

TEST_F(TransactionEngineTest, EmergencyCloseEndsEveryOpenBlockAndSaysSo) {
  // With no session open the call does nothing and logs nothing, so the log checked below comes
  // wholly from the second call.
  engine_->EmergencyClose();
  EXPECT_TRUE(LogTexts("omDataEngine").empty());

  engine_->BeginModify();
  const TIDO ido = Create();
  // Two read blocks inside one modify block give the two depths different values, so a mix-up of
  // the counts would show in the log.
  engine_->BeginRead();
  engine_->BeginRead();
  engine_->EmergencyClose();
  EXPECT_EQ(ThreadContext(), nullptr);
  EXPECT_EQ(LogTexts("omDataEngine"),
            (std::vector<std::string>{std::string(49, '+'), "ВНИМАНИЕ: аварийное закрытие сессии",
                                      "Количество открытий на чтение = 2", "Количество открытий на модификацию = 1",
                                      "ВНИМАНИЕ: аварийное закрытие сессии ВЫПОЛНЕНО"}));
  // Nothing was committed.
  EXPECT_EQ(service_->LastTransactionID(), 0);
  engine_->BeginRead();
  // Looking the object up must raise an error: its creation was discarded together with the
  // session.
  EXPECT_NE(ErrorText([&] { HDSPService::CreateByID(ido); }), "<no error>");
  engine_->EndRead();
}

TEST_F(TransactionEngineTest, AFailedCommitIsRaisedAfterTheSessionIsFreed) {
  engine_->BeginModify();
  const TIDO first = Create();
  Set(first, 5, 1);
  engine_->EndModify(true);
  const int32_t action_no = engine_->ActionNo();

  engine_->BeginModify();
  Set(first, 5, 2);
  // A deferred action runs inside the outermost EndModify, so its error makes the commit itself
  // fail after Set has already succeeded.
  ThreadContext()->Block()->Deferred().Add(
      std::make_unique<TCallbackAction>([] { throw ETransactError("отложенное действие отказало"); }));
  EXPECT_EQ(ErrorText([&] { engine_->EndModify(true); }), "отложенное действие отказало");
  EXPECT_EQ(ThreadContext(), nullptr);
  // The failed commit gives back the number taken by the second Set, and the last transaction is
  // still number 1.
  EXPECT_EQ(engine_->ActionNo(), action_no);
  EXPECT_EQ(service_->LastTransactionID(), 1);
  EXPECT_EQ(Committed(first, 5), 1u);
  // The engine goes on working.
  engine_->BeginModify();
  Set(first, 5, 3);
  engine_->EndModify(true);
  EXPECT_EQ(Committed(first, 5), 3u);
}

TEST_F(TransactionEngineTest, ABlockOpenedByADeferredActionWhileTheSessionClosesIsANestedOne) {
  engine_->BeginModify();
  const TIDO ido = Create();
  Set(ido, 5, 1);
  // Starts at -1 so that a callback that is never run cannot pass for the expected depth.
  int32_t depth_inside = -1;
  ThreadContext()->Block()->Deferred().Add(std::make_unique<TCallbackAction>([&] {
    engine_->BeginModify();
    // The depth is 1 and not 2, because the closing outer block no longer counts when deferred
    // actions run. The engine therefore cannot tell an outermost block by depth alone; taking this
    // one for a new session would give a second commit.
    depth_inside = ThreadContext()->ModifyDeep();
    Set(ido, 6, 2);
    engine_->EndModify(true);
    engine_->BeginRead();
    engine_->EndRead();
  }));
  engine_->EndModify(true);
  EXPECT_EQ(ThreadContext(), nullptr);
  EXPECT_EQ(depth_inside, 1);
  EXPECT_EQ(service_->LastTransactionID(), 1);  // one commit
  EXPECT_EQ(Committed(ido, 5), 1u);
  EXPECT_EQ(Committed(ido, 6), 2u);
}

TEST_F(TransactionEngineTest, AReplayedTransactionIsJournalledOnlyWhenItCommits) {
  // No class has the number 24 or 25, nor 0 for an entry that is no fragment creation.
  QXGlobalInfo().Replaying = 1;
  for (int32_t index : {24, 25, 0}) {
    auto transaction = TTransaction::CreateNew(1, 0);
    // The entry is put into the journal form by hand, since no action class exists that could
    // write it. Replay must refuse it by its index, free the session and store nothing.
    transaction->Actions()->Add(index, 0);
    PObj blob = transaction->Point()->Blob();
    TransactionHeader(blob)[0] = 1;
    QXGlobalInfo().ReplayStream = blob;
    EXPECT_EQ(ErrorText([&] { engine_->ReplayTransaction(blob); }),
              Format("Класс действия с индексом %d не зарегистрирован", index));
    EXPECT_EQ(ThreadContext(), nullptr);
    EXPECT_EQ(service_->LastTransactionID(), 0);
  }

  // A good one is journalled as it was stored.
  auto good = TTransaction::CreateNew(1, 0);
  auto create = std::make_unique<TActionCreateNewObject>();
  create->SetTypeID(testing::kTestIDT);
  // JournalInTransaction only records the action, so the object's number is given here, and the
  // Set that follows addresses the same 9.
  create->IDO = 9;
  TTransactionEngine::JournalInTransaction(*good, *create, 0);
  TTransactionEngine::JournalInTransaction(*good, *SetAction(9, 5, 77), 0);
  PObj good_blob = good->Point()->Blob();
  TransactionHeader(good_blob)[0] = 1;  // stored as the first version
  QXGlobalInfo().ReplayStream = good_blob;
  engine_->ReplayTransaction(good_blob);
  QXGlobalInfo().Replaying = 0;
  QXGlobalInfo().ReplayStream = nullptr;
  EXPECT_EQ(service_->LastTransactionID(), 1);
  EXPECT_EQ(Committed(9, 5), 77u);
  EXPECT_EQ(engine_->ActionNo(), 0);  // replayed actions are not journalled again
}

}  // namespace
}  // namespace qx

namespace qx {
namespace {

// Both errors are built from the same address, and only the one built while the session is open
// names the type. Its details are read after the session and the declaration are gone, so the type
// has to be found when the error is constructed.
TEST_F(TransactionEngineTest, TransactionErrorsNameTheObjectsTypeInsideASession) {
  TDeclaration decl;
  test::BuildStandardTypes(decl);
  SetMDecl(&decl);
  engine_->BeginModify();
  TActionCreateNewObject create;
  create.SetTypeID(29);
  engine_->ExecuteAction(create);
  const TIDO ido = static_cast<TIDO>(create.IDO);
  ETransactError inside("отказ", false, 0, nullptr, TAtomDataAddr::CreateFor(ido));
  engine_->EndModify(false);
  ETransactError outside("отказ", false, 0, nullptr, TAtomDataAddr::CreateFor(ido));
  // decl is a local, so the global pointer to it is cleared before the function returns.
  SetMDecl(nullptr);
  EXPECT_NE(inside.Details().find(" / тип = Класс"), std::string::npos) << inside.Details();
  EXPECT_EQ(outside.Details().find(" / тип = "), std::string::npos) << outside.Details();
}

}  // namespace
}  // namespace qx

namespace qx {
namespace {

// A trash whose Clean does what the test gives it. Cleans is raised before the callback runs, so a
// clean-up that throws is counted too.
class TTrashDouble : public ITrashAutoClean {
public:
  explicit TTrashDouble(std::function<bool()> clean) : clean_(std::move(clean)) {}
  bool Due = true;
  int Cleans = 0;
  bool CleanDue() override { return Due; }
  bool Clean() override {
    ++Cleans;
    return clean_();
  }

private:
  std::function<bool()> clean_;
};

TEST_F(TransactionEngineTest, TheTrashIsCleanedAfterACommitWhenItIsDue) {
  struct TCase {
    const char* Name;
    bool AutoClear, Due, Commit;
    int Work;  // 1 the clean-up does work, 0 none, -1 it fails, -2 it does work whose commit fails
    // Expected counts: calls of Clean, and the last transaction ID. In the first case that ID is
    // 2, one for the test's own commit and one for the clean-up's.
    int Cleans, Transactions;
  };
  const std::vector<TCase> cases = {
      {"work", true, true, true, 1, 1, 2},       {"no work", true, true, true, 0, 1, 1},
      {"fails", true, true, true, -1, 1, 1},     {"not due", true, false, true, 1, 0, 1},
      {"switched off", false, true, true, 1, 0, 1}, {"discarded", true, true, false, 1, 0, 0},
      {"its commit fails", true, true, true, -2, 1, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case gets a new service and engine, made after the autoclear setting is written, with
    // data and journal emptied so that transaction IDs start again from 1.
    SetObjService(nullptr);
    folder_->WriteConfig({"[object_service]", "ArchiveDeep=0", "[objtrash]", c.AutoClear ? "autoclear=1" : "autoclear=0"});
    OpenService();
    service_->ClearData();
    service_->ClearJournal();
    engine_ = std::make_unique<TTransactionEngine>();
    RegisterTransactionActions();
    // Create runs without a BeginModify of its own, so the engine must have a modify block open
    // around Clean. The return value tells whether there was work to store.
    TTrashDouble trash([&] {
      if (c.Work == -1) throw ETransactError("корзина недоступна");
      if (c.Work != 0) Create();
      if (c.Work == -2)
        ThreadContext()->Block()->Deferred().Add(
            std::make_unique<TCallbackAction>([] { throw ETransactError("очистка не записана"); }));
      return c.Work != 0;
    });
    trash.Due = c.Due;
    engine_->SetTrash(&trash);
    engine_->BeginModify();
    Create();
    // No failure of the clean-up may reach the caller, whose own commit is already stored: when
    // Clean throws, or its commit fails, the transaction ID stays at 1.
    EXPECT_NO_THROW(engine_->EndModify(c.Commit));
    EXPECT_EQ(ThreadContext(), nullptr);
    EXPECT_EQ(trash.Cleans, c.Cleans);
    EXPECT_EQ(service_->LastTransactionID(), c.Transactions);
    // The trash is a local of this pass of the loop, so it is detached before it is destroyed.
    engine_->SetTrash(nullptr);
  }
}

}  // namespace
}  // namespace qx

namespace qx {
namespace {

// Collected actions are stored in the transaction's closing list, apart from its ordinary actions,
// and are not executed by the commit: the value 8 never reaches the object, which still reads 0 at
// the end.
TEST_F(TransactionEngineTest, TheOutermostBlocksCollectedActionsGoToTheClosingList) {
  engine_->BeginModify();
  const TIDO ido = Create();
  ThreadContext()->Block()->Collected().Add(SetAction(ido, 5, 8));
  engine_->EndModify(true);
  std::unique_ptr<TTransaction> stored = LastStored();
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->Actions()->Count(), 1);
  ASSERT_EQ(stored->Deferred()->Count(), 1);
  // Entries of the closing list are counted from 1, like ordinary ones.
  std::unique_ptr<TCustomTransactionAction> closing = TTransactionEngine::LoadAction(*stored->Deferred(), 1);
  EXPECT_EQ(closing->ClassType(), ActionClassOf<TActionSetAtomValue2>());

  // A collected action the journal cannot name fails the commit before anything is written.
  engine_->BeginModify();
  // An ordinary change goes along with the unregistered action, so the test can show that it is
  // lost as well when the commit is refused.
  Set(ido, 5, 9);
  ThreadContext()->Block()->Collected().Add(std::make_unique<TCallbackAction>());
  EXPECT_EQ(ErrorText([&] { engine_->EndModify(true); }),
            "Действие TCallbackAction не может быть записано в журнал: класс не зарегистрирован");
  EXPECT_EQ(service_->LastTransactionID(), 1);
  EXPECT_EQ(Committed(ido, 5), 0u);
}

// The scope guards: how each way of leaving a scope ends its block.
TEST_F(TransactionEngineTest, AModifyBlockCommitsWhenItsScopeIsLeftNormallyAndDiscardsOnAnException) {
  engine_->BeginModify();
  const TIDO ido = Create();
  engine_->EndModify(true);
  struct Case {
    const char* name;
    // Writes the value inside a modify block and leaves the scope in its own way.
    std::function<void(TTransactionEngine&, uint32_t)> run;
    const char* error;  // the error that leaves the scope, or nullptr
    // Whether the value must be committed afterwards; otherwise the value from before the case
    // must still be there.
    bool stored;
  };
  auto set = [this, ido](uint32_t value) { EXPECT_TRUE(Set(ido, 5, value)); };
  const Case cases[] = {
      {"the end of the scope", [&](TTransactionEngine& e, uint32_t v) { TModifyBlock block(e); set(v); }, nullptr,
       true},
      {"a return from inside a loop",
       [&](TTransactionEngine& e, uint32_t v) {
         // The loop is left on its first pass, so the guard is destroyed once and commits once.
         for (int i = 0; i < 3; ++i) {
           TModifyBlock block(e);
           set(v);
           return;
         }
       },
       nullptr, true},
      {"an exception",
       [&](TTransactionEngine& e, uint32_t v) {
         TModifyBlock block(e);
         set(v);
         RaiseError("отказ посреди блока");
       },
       "отказ посреди блока", false},
      {"Cancel, then the end of the scope",
       [&](TTransactionEngine& e, uint32_t v) {
         TModifyBlock block(e);
         set(v);
         block.Cancel();
       },
       nullptr, false},
      {"a failed commit",
       [&](TTransactionEngine& e, uint32_t v) {
         TModifyBlock block(e);
         set(v);
         // The commit takes place in the guard's destructor, so its error has to leave that
         // destructor. This works only if the destructor is declared noexcept(false).
         ThreadContext()->Block()->Deferred().Add(
             std::make_unique<TCallbackAction>([] { throw ETransactError("отложенное действие отказало"); }));
       },
       "отложенное действие отказало", false},
      {"an exception inside a nested block and its read block",
       [&](TTransactionEngine& e, uint32_t v) {
         // The guards are destroyed in reverse order, read, inner, outer, which is the order the
         // nested blocks must end in.
         TModifyBlock outer(e);
         TModifyBlock inner(e);
         TReadBlock read(e);
         set(v);
         RaiseError("отказ во вложенном блоке");
       },
       "отказ во вложенном блоке", false},
  };
  uint32_t value = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t before = Committed(ido, 5);
    // A new value for each case keeps a lost write from looking like a stored one. The first two
    // cases store 11 and 12; the others try 13 to 16, and 12 must remain.
    ++value;
    const std::string error = ErrorText([&] { c.run(*engine_, value); }, "");
    EXPECT_EQ(error, c.error == nullptr ? "" : c.error);
    EXPECT_EQ(ThreadContext(), nullptr);
    EXPECT_EQ(Committed(ido, 5), c.stored ? value : before);
  }
}

TEST_F(TransactionEngineTest, AReadBlockEndsHoweverItsScopeIsLeft) {
  {
    TReadBlock read(*engine_);
    EXPECT_NE(ThreadContext(), nullptr);
  }
  EXPECT_EQ(ThreadContext(), nullptr);
  EXPECT_EQ(ErrorText([&] {
              TReadBlock read(*engine_);
              RaiseError("отказ при чтении");
            }),
            "отказ при чтении");
  EXPECT_EQ(ThreadContext(), nullptr);
  // An EndRead that fails on a normal exit is raised: here the block's read was already ended.
  EXPECT_EQ(ErrorText([&] {
              // The guard does not know that its read has been ended, so its destructor calls
              // EndRead a second time and finds a depth of 0.
              TReadBlock read(*engine_);
              engine_->EndRead();
            }),
            "FReadDeep = 0");
}

}  // namespace
}  // namespace qx
