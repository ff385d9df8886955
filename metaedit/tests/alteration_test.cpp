/*
 * Drives a metadata alteration object through its sessions and checks the global declaration, the
 * signals, the log and the images that reach an in-memory store. A session opens with a new
 * version text, edits the declaration under the metadata lock and ends at the outermost close: a
 * commit emits a signal and leaves the writing to a background thread, a cancel reloads the stored
 * image. Because the save runs on its own thread, a test waits for it to go idle before it judges
 * the store or the lock. Pointers into the declaration do not outlive a reload, so types are
 * looked up again by name afterwards.
 */
#include "metaedit/alteration/struct_alteration.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/cells/blob.h"
#include "foundation/components/obj_maker.h"
#include "foundation/files/syslog.h"
#include "foundation/registry/app_config.h"
#include "metaedit/alteration/meta_save_thread.h"
#include "model/declared/decl_keeper.h"
#include "model/editing/meta_manager_intf.h"
#include "model/meta/index_keeper.h"
#include "platform/clock.h"
#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/ui_hooks.h"
#include "metaedit/tests/alteration_support.h"

namespace qx {
namespace {

using namespace std::chrono_literals;
using testing::TAlterationEnvironment;


// Records the socket recalculations that reach the activity rules.
class TTestAlteration : public TMetaStructAlteration {
public:
  // Type, attribute and socket numbers joined by dots, in call order: socket 2 of attribute 1 in
  // type 7 gives "7.1.2".
  std::vector<std::string> Recalculated;

protected:
  // The base method is not called, so a test sees which calls come through, and when, without any
  // activity being computed.
  void RecalcSocketActivityNow(TType* type, int32_t ida, int32_t ids) override {
    Recalculated.push_back(std::to_string(DeclEntityID(type)) + "." + std::to_string(ida) + "." +
                           std::to_string(ids));
  }
};

// Records the signals in the order they come.
class TSignalRecorder : public TObject {
public:
  std::vector<std::string> Got;
  void Loaded(TObject*, intptr_t param) { Got.push_back("loaded" + Tail(param)); }
  void Restored(TObject*, intptr_t param) { Got.push_back("restored" + Tail(param)); }
  void Changed(TObject*, intptr_t param) { Got.push_back("changed" + Tail(param)); }
  // SetUp puts the alteration object's address here; the signals are expected to carry it as their
  // parameter.
  intptr_t Expected = 0;

private:
  // A wrong parameter becomes part of the recorded text, "changed(wrong parameter)", so a plain
  // comparison of Got checks order and parameters together.
  std::string Tail(intptr_t param) const { return param == Expected ? "" : "(wrong parameter)"; }
};

// Needs a declaration in place, as MDecl() is used unchecked. The declaration's list takes the new
// type, and a cancel or reload makes the returned pointer stale.
TType* AddType(const std::string& name) {
  auto* t = new TType;
  t->Name = name;
  t->Kind = tkcClass;
  MDecl()->Types->Add(t);
  return t;
}

// Slots are numbered from 1 in the order of adding: SetUp's call with two sockets yields attribute
// 1 with sockets 1 and 2, which later tests fetch through ByID.
TAttr* AddAttr(TType* type, const std::string& name, int sockets = 0) {
  auto* a = new TAttr;
  a->Name = name;
  a->AType = type;
  type->Attrs->AddSlot(amrsBase, a);
  for (int i = 0; i < sockets; ++i) a->Sockets->AddSlot(srsBase, new TSocket);
  return a;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with upper-case hexadecimal digits.
bool IsBracedGUID(const std::string& text) {
  // The size is tested first, so front() and back() are not reached on an empty text. 38 is two
  // braces, 32 digits and four dashes.
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  for (size_t i = 1; i < 37; ++i) {
    // With the brace at 0 the first eight digits fill 1 to 8, so a dash stands at 9; three groups
    // of four put the next ones at 14, 19 and 24, and the last twelve digits fill 25 to 36.
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    const char c = text[i];
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// False as well when a failed load has left no declaration.
bool HasType(const std::string& name) { return MDecl() != nullptr && MDecl()->Types->FindByName(name) != nullptr; }

// Raises from the changed signal the first time it comes.
class TFailingListener : public TObject {
public:
  bool Armed = true;
  void Changed(TObject*, intptr_t) {
    if (Armed) {
      // Disarmed before raising: the reload after the failed commit emits the changed signal
      // again, and a second error there would come out of the recovery itself.
      Armed = false;
      RaiseError("обработчик не справился", false);
    }
  }
};

// Each test starts with no session open, one type holding one attribute with two sockets, and a
// stored image equal to the declaration in memory.
class AlterationTest : public ::testing::Test {
protected:
  void SetUp() override {
    env_ = std::make_unique<TAlterationEnvironment>("qxalt", "alteration.log");
    alt_ = std::make_unique<TTestAlteration>();
    SetMetaAlteration(alt_.get());
    alt_->CreateEmptyDeclaration();
    TType* dept = AddType("Отдел");
    AddAttr(dept, "Подотдел", 2);
    MDecl()->MetaUID = "{00000000-0000-0000-0000-000000000001}";
    // Gives a cancel something to reload. The image is put in place without being recorded, so
    // Written() starts empty and lists just what the saves under test wrote.
    store_().PutCurrent();
    // The recorder is connected after the declaration is built, so nothing from the set-up shows
    // up in Got.
    rec_.Expected = reinterpret_cast<intptr_t>(alt_.get());
    alt_->OnDeclarationLoaded().Connect(SignalMethod<&TSignalRecorder::Loaded>(&rec_));
    alt_->OnDeclarationRestored().Connect(SignalMethod<&TSignalRecorder::Restored>(&rec_));
    alt_->OnDeclarationChanged().Connect(SignalMethod<&TSignalRecorder::Changed>(&rec_));
  }
  void TearDown() override {
    // The global pointer is cleared before its object is destroyed, because the store's
    // StoredKeeper() calls into whatever MetaAlteration() returns.
    SetMetaAlteration(nullptr);
    alt_.reset();
    env_.reset();
  }

  // The lines written on a channel so far.
  std::vector<std::string> Logged(const std::string& channel = "omMetaStructAlteration") {
    // The log is closed so that its lines can be read from the file, then opened again under the
    // same name. Earlier lines have to survive the reopening: the placement test reads the log a
    // second time for another channel.
    SysLogShutdown();
    std::vector<std::string> lines;
    std::ifstream in(env_->LogName);
    const std::string mark = channel + ":";
    for (std::string line; std::getline(in, line);) {
      const auto at = line.find(mark);
      if (at == std::string::npos) continue;
      std::string rest = line.substr(at + mark.size());
      // Drops the one space after the channel's colon, so "omDeclaration: text" gives "text"; a
      // line logged empty stays in the result as "".
      if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
      lines.push_back(rest);
    }
    SysLogInit(kSysLogToFile, env_->LogName, "");
    return lines;
  }

  // One committed session that adds a type; its revision text.
  std::string CommitType(const std::string& name) {
    // Returns once the commit is done, possibly before its image is written. The version text is
    // read inside the session, since the opening stamps it, and it is the value Written() will
    // show for this commit.
    alt_->BeginAlteration();
    AddType(name);
    const std::string uid = MDecl()->MetaUID;
    alt_->EndAlteration(true);
    return uid;
  }

  std::unique_ptr<TAlterationEnvironment> env_;
  testing::TMemoryMetaManager& store_() { return env_->Store; }
  std::unique_ptr<TTestAlteration> alt_;
  TSignalRecorder rec_;
  TFailingListener failing_;
};

// Tries the lock from a second thread because the calling thread may be the one holding it through
// a session. The answer describes one moment: a save copying the declaration also makes it false.
// The join comes before the result is read.
bool LockFreeForOtherThreads() {
  bool free = false;
  std::thread([&] {
    free = MetadataLock().TryEnter();
    if (free) MetadataLock().Leave();
  }).join();
  return free;
}

TEST_F(AlterationTest, OnlyTheOutermostCloseCommitsAndTheLockSpansTheSession) {
  const int32_t number = MDecl()->MetaNumber;
  alt_->BeginAlteration();
  const std::string uid = MDecl()->MetaUID;
  alt_->BeginAlteration();
  EXPECT_EQ(MDecl()->MetaUID, uid);  // an inner open does not stamp
  // Two opens raise the number by one, since the inner one does not stamp.
  EXPECT_EQ(MDecl()->MetaNumber, number + 1);
  AddType("Склад");
  alt_->EndAlteration(false);  // inner: only counts
  EXPECT_EQ(alt_->AlterationDeep(), 1);
  EXPECT_TRUE(HasType("Склад"));
  EXPECT_FALSE(LockFreeForOtherThreads());
  // The inner close, even with false, neither reloads nor signals; the argument of the outermost
  // close decides.
  EXPECT_TRUE(rec_.Got.empty());
  alt_->EndAlteration(true);
  EXPECT_FALSE(alt_->InAlteration());
  EXPECT_EQ(rec_.Got, std::vector<std::string>{"changed"});
  alt_->WaitSaveIdle();  // the save takes the lock while it copies
  EXPECT_TRUE(LockFreeForOtherThreads());
  EXPECT_EQ(store_().Written(), std::vector<std::string>{uid});

  // What was written is what a reload brings back.
  alt_->RestoreDeclaration(false);
  EXPECT_TRUE(HasType("Склад"));
  EXPECT_EQ(MDecl()->MetaUID, uid);
}

TEST_F(AlterationTest, ACancelReloadsTheStoredDeclaration) {
  const std::string stored_uid = MDecl()->MetaUID;
  alt_->BeginAlteration();
  AddType("Черновик");
  EXPECT_NE(MDecl()->MetaUID, stored_uid);
  alt_->EndAlteration(false);
  EXPECT_FALSE(HasType("Черновик"));
  EXPECT_EQ(MDecl()->MetaUID, stored_uid);
  EXPECT_TRUE(HasType("Отдел"));
  // The reload is announced first and the general change after it, so a listener to the second
  // signal already finds the stored declaration back.
  EXPECT_EQ(rec_.Got, (std::vector<std::string>{"restored", "changed"}));
  EXPECT_TRUE(LockFreeForOtherThreads());
  // Waiting first means that a save wrongly requested by the cancel would have been written by the
  // time the list is checked.
  alt_->WaitSaveIdle();
  EXPECT_TRUE(store_().Written().empty());
}

TEST_F(AlterationTest, AFailingCommitReloadsAndRaisesAgain) {
  TFailingListener listener;
  alt_->OnDeclarationChanged().Connect(SignalMethod<&TFailingListener::Changed>(&listener));
  alt_->BeginAlteration();
  AddType("Неудачный");
  // The listener raises before the recorder is reached, so the commit's own "changed" is missing
  // from Got. The two entries expected below come from the reload, during which the listener is
  // already disarmed.
  EXPECT_THROW(alt_->EndAlteration(true), EQXException);
  EXPECT_FALSE(alt_->InAlteration());
  EXPECT_FALSE(HasType("Неудачный"));
  EXPECT_TRUE(HasType("Отдел"));
  EXPECT_TRUE(LockFreeForOtherThreads());
  // The recorder was connected first, so it hears each emission after the listener.
  EXPECT_EQ(rec_.Got, (std::vector<std::string>{"restored", "changed"}));
  alt_->WaitSaveIdle();
  EXPECT_TRUE(store_().Written().empty());
  // The listener lives on the stack while the alteration lives until TearDown, so it is taken off
  // the signal before the scope ends.
  alt_->OnDeclarationChanged().DisconnectObject(&listener);
}

TEST_F(AlterationTest, ASessionBlockSavesWhenItsScopeIsLeftNormallyAndReloadsOnAnException) {
  struct Case {
    const char* name;
    // Adds the type inside a session block and leaves the scope in its own way.
    std::function<void(TMetaStructAlteration&, const std::string&)> run;
    const char* error;  // the error that leaves the scope, or nullptr
    bool kept;
  };
  const Case cases[] = {
      {"the end of the scope",
       [](TMetaStructAlteration& a, const std::string& name) {
         TAlterationBlock session(a);
         AddType(name);
       },
       nullptr, true},
      {"a return from inside a loop",
       [](TMetaStructAlteration& a, const std::string& name) {
         for (int i = 0; i < 3; ++i) {
           TAlterationBlock session(a);
           AddType(name);
           return;
         }
       },
       nullptr, true},
      {"an exception",
       [](TMetaStructAlteration& a, const std::string& name) {
         TAlterationBlock session(a);
         AddType(name);
         RaiseError("отказ посреди сессии");
       },
       "отказ посреди сессии", false},
      {"Cancel, then the end of the scope",
       [](TMetaStructAlteration& a, const std::string& name) {
         TAlterationBlock session(a);
         AddType(name);
         session.Cancel();
       },
       nullptr, false},
      {"an exception inside a nested block",
       [](TMetaStructAlteration& a, const std::string& name) {
         // Unwinding ends the inner block before the outer one, so the depth has to come back to 0
         // through two closes while the original error goes on to the caller.
         TAlterationBlock outer(a);
         TAlterationBlock inner(a);
         AddType(name);
         RaiseError("отказ во вложенной сессии");
       },
       "отказ во вложенной сессии", false},
      {"a failed commit",
       [this](TMetaStructAlteration& a, const std::string& name) {
         // The listener is a fixture member and not a local of this case, because it must still
         // exist when the commit runs at the end of the scope and when the loop disconnects it.
         alt_->OnDeclarationChanged().Connect(SignalMethod<&TFailingListener::Changed>(&failing_));
         failing_.Armed = true;
         // The commit happens in the block's destructor, and its error is expected to reach the
         // caller. That requires a destructor allowed to throw; an ordinary one is noexcept and
         // would end the program.
         TAlterationBlock session(a);
         AddType(name);
       },
       "обработчик не справился", false},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new name per round, because types kept by earlier rounds stay in the declaration: with one
    // shared name, a cancelled round would find the type that the first round committed.
    const std::string name = "Тип сессии " + std::to_string(++round);
    std::string raised;
    try {
      c.run(*alt_, name);
    } catch (const EQXException& e) {
      raised = e.what();
    }
    // Runs in every round, also where the listener was never connected, so that the failing case
    // cannot affect a later one.
    alt_->OnDeclarationChanged().DisconnectObject(&failing_);
    EXPECT_EQ(raised, c.error == nullptr ? "" : c.error);
    EXPECT_FALSE(alt_->InAlteration());
    EXPECT_EQ(HasType(name), c.kept);
    alt_->WaitSaveIdle();  // the save takes the lock while it copies
    EXPECT_TRUE(LockFreeForOtherThreads());
    // What a reload of the stored image brings back agrees.
    alt_->RestoreDeclaration(false);
    EXPECT_EQ(HasType(name), c.kept);
  }
}

TEST_F(AlterationTest, AConglomerateBlockEndsHoweverItsScopeIsLeft) {
  TType* dept = MDecl()->Types->FindByName("Отдел");
  try {
    TConglomerateBlock outer(*alt_, 55);
    TConglomerateBlock inner(*alt_);  // nested: keeps the number
    alt_->StampConglomerate(dept);
    RaiseError("отказ в конгломерате");
  } catch (const EQXException&) {
  }
  // The stamp was made inside the inner block, so 55 shows that it used the outer block's number.
  EXPECT_EQ(dept->Revision, 55u);
  EXPECT_FALSE(alt_->InConglomerate());
  {
    TConglomerateBlock block(*alt_);
    EXPECT_EQ(alt_->ConglomerateLockDeep(), 1);
  }
  EXPECT_EQ(alt_->ConglomerateLockDeep(), 0);
}

TEST_F(AlterationTest, AnUnreadableImageLeavesNoDeclaration) {
  auto damaged = NewContainerKeeper();
  DeclarationKeeper().Save(*damaged);
  damaged->SetValue(6, TKeeperVariant(3));
  // A failed load does not bring the previous declaration back: MDecl() is null afterwards, no
  // signal has gone out, and the lock is released although the load ended by an error.
  EXPECT_THROW(alt_->LoadDeclaration(*damaged, false), EQXException);
  EXPECT_EQ(MDecl(), nullptr);
  EXPECT_TRUE(LockFreeForOtherThreads());
  EXPECT_TRUE(rec_.Got.empty());
  // The stored image still loads, and the model is back.
  alt_->RestoreDeclaration(false);
  EXPECT_TRUE(HasType("Отдел"));
  // This reload is announced as "loaded", whereas the one after a cancelled session is announced
  // as "restored".
  EXPECT_EQ(rec_.Got, (std::vector<std::string>{"loaded", "changed"}));
}

TEST_F(AlterationTest, Refusals) {
  struct Case {
    const char* what;
    std::function<void()> run;
    const char* text;
  };
  const Case cases[] = {
      {"a close with no session", [&] { alt_->EndAlteration(true); },
       "Лишнее закрытие сесии модификации метаданных (AlterationDeep = 0)"},
      {"an edit with no session", [&] { alt_->CheckAlteration(); },
       "Сесиия модификации метаданных должна быть открыта (not hvAlteration)"},
      {"an end of no conglomerate", [&] { alt_->EndConglomerate(); }, "ConglomerateLockDeep = 0"},
      {"a second declaration", [&] { alt_->CreateEmptyDeclaration(); }, "assigned(MDecl)"},
  };
  for (const Case& c : cases) {
    try {
      c.run();
      ADD_FAILURE() << c.what << ": no error";
    } catch (const EQXException& e) {
      // The texts are compared whole, so a change of wording in the alteration code has to be
      // repeated in the table.
      EXPECT_EQ(std::string(e.what()), c.text) << c.what;
      EXPECT_FALSE(e.Quiet) << c.what;
    }
    // A refused close must leave the counts at 0: going to -1 would make the next opening look
    // like a nested one.
    EXPECT_EQ(alt_->AlterationDeep(), 0) << c.what;
    EXPECT_EQ(alt_->ConglomerateLockDeep(), 0) << c.what;
  }
  EXPECT_TRUE(rec_.Got.empty());
  alt_->BeginAlteration();
  EXPECT_NO_THROW(alt_->CheckAlteration());
  alt_->EndAlteration(true);
}

TEST_F(AlterationTest, EachOutermostSessionStampsTheDeclaration) {
  // Both the date and the tick count come from this clock: the session starts at tick 5000, and
  // after the advance of 250 the commit must record 5250.
  TFakeClock clock(EncodeDate(2026, 3, 8) + EncodeTime(9, 30, 15, 0), 5000);
  TScopedClock scoped(clock);
  const int32_t number = MDecl()->MetaNumber;
  alt_->BeginAlteration();
  const std::string first = MDecl()->MetaUID;
  EXPECT_TRUE(IsBracedGUID(first)) << first;
  EXPECT_EQ(MDecl()->MetaNumber, number + 1);
  EXPECT_EQ(MDecl()->LastChange, DateTimeToStr(clock.Now()));
  EXPECT_EQ(alt_->SessionStartTick(), 5000u);
  // Raised by hand so that the check after the next opening can tell that it was taken down; edits
  // must not run against caches still marked ready.
  MDecl()->CachesReady = true;
  clock.Advance(250);
  alt_->EndAlteration(true);
  EXPECT_EQ(alt_->SaveTick(), 5250u);

  alt_->BeginAlteration();
  EXPECT_FALSE(MDecl()->CachesReady);
  EXPECT_NE(MDecl()->MetaUID, first);
  EXPECT_EQ(MDecl()->MetaNumber, number + 2);
  alt_->EndAlteration(true);
}

TEST_F(AlterationTest, ConglomerateNumbers) {
  TType* dept = MDecl()->Types->FindByName("Отдел");
  // Zero asks for the next number in sequence, while a non-zero argument to an outermost begin is
  // used as given, as with 40 below.
  alt_->BeginConglomerate(0);
  const int32_t first = alt_->CurrentConglomerate();
  alt_->BeginConglomerate(77);  // nested: keeps the number
  alt_->StampConglomerate(dept);
  alt_->EndConglomerate();
  EXPECT_EQ(dept->Revision, static_cast<uint32_t>(first));
  alt_->EndConglomerate();
  EXPECT_EQ(alt_->CurrentConglomerate(), 0);
  // Stamping outside a conglomerate is allowed and writes 0 over the earlier number.
  alt_->StampConglomerate(dept);
  EXPECT_EQ(dept->Revision, 0u);
  alt_->BeginConglomerate(0);
  EXPECT_EQ(alt_->CurrentConglomerate(), first + 1);
  alt_->EndConglomerate();
  alt_->BeginConglomerate(40);
  EXPECT_EQ(alt_->CurrentConglomerate(), 40);
  alt_->EndConglomerate();

  // After a load the numbering follows the highest number in the declaration.
  alt_->BeginAlteration();
  // The number is placed on a socket, the deepest level, so the search for the highest one has to
  // go through attributes and sockets too. With 90 found there, the next automatic number is 91.
  MDecl()->Types->FindByName("Отдел")->Attrs->ByID(1)->Sockets->ByID(2)->Revision = 90;
  // Committed first because the reload below reads the stored image; fetching that image waits for
  // the pending save, so the 90 is in it.
  alt_->EndAlteration(true);
  alt_->RestoreDeclaration(false);
  alt_->BeginConglomerate(0);
  EXPECT_EQ(alt_->CurrentConglomerate(), 91);
  alt_->EndConglomerate();
}

TEST_F(AlterationTest, TheDeclarationGUIDIsGivenOnceAndKept) {
  const std::string task = MDecl()->TaskUID;
  EXPECT_FALSE(task.empty());  // the empty declaration got one
  alt_->EnsureDeclarationGUID(false);
  EXPECT_EQ(MDecl()->TaskUID, task);
  alt_->WaitSaveIdle();
  EXPECT_TRUE(store_().Written().empty());  // nothing to give: no session

  // A stored declaration without one gets one in a session of its own, which is saved.
  MDecl()->TaskUID.clear();
  MDecl()->MetaUID = "{00000000-0000-0000-0000-000000000002}";
  // Stores the declaration without its GUID, so the one found after the final reload can only have
  // come from the session that EnsureDeclarationGUID opened.
  store_().PutCurrent();
  alt_->EnsureDeclarationGUID(false);
  const std::string given = MDecl()->TaskUID;
  EXPECT_FALSE(given.empty());
  EXPECT_NE(given, task);
  alt_->RestoreDeclaration(false);
  EXPECT_EQ(MDecl()->TaskUID, given);
}

TEST_F(AlterationTest, APlacementMismatchIsReportedAtTheCommit) {
  // A commit with consistent placement logs nothing, so the lines expected later belong to the
  // second commit alone.
  CommitType("Ровный");
  EXPECT_TRUE(Logged().empty());

  alt_->BeginAlteration();
  // The attribute still sits in slot 1 but now calls itself 5, which is the single mismatch
  // counted in the expected report.
  MDecl()->Types->FindByName("Отдел")->Attrs->ByID(1)->IDA = 5;
  alt_->EndAlteration(true);
  const std::string rule(62, '-');
  EXPECT_EQ(Logged(), (std::vector<std::string>{
                          "", rule, "INF    : сессия изменения метаданных завершена",
                          "DANGER : метаданные в некорректном состоянии ... ",
                          "ERROR  : найдены несоответствия в картах размещений сущностей в количестве = 1", rule}));
  EXPECT_FALSE(Logged("omDeclaration").empty());  // the report itself
  EXPECT_EQ(rec_.Got.back(), "changed");  // the commit went on
}

TEST_F(AlterationTest, ActivityLockDefersSocketRecalculationsToTheLastUnlock) {
  TType* dept = MDecl()->Types->FindByName("Отдел");
  // Copied out now, because the reload further down replaces the declaration that dept points
  // into.
  const int32_t idt = dept->IDT;
  const std::string p = std::to_string(idt) + ".1.";
  alt_->RecalcSocketActivity(dept, 1, 1);
  EXPECT_EQ(alt_->Recalculated, std::vector<std::string>{p + "1"});
  alt_->Recalculated.clear();

  alt_->LockActivity();
  alt_->LockActivity();
  alt_->RecalcSocketActivity(dept, 1, 2);
  alt_->RecalcSocketActivity(dept, 1, 1);
  alt_->RecalcSocketActivity(dept, 1, 2);
  // Two locks were taken, so this unlock leaves one and nothing runs. The last unlock replays the
  // queue as it was filled, 2, 1, 2, with the repeated request kept.
  alt_->UnlockActivity();
  EXPECT_TRUE(alt_->Recalculated.empty());
  // The queue holds addresses: a reload in between does not matter.
  alt_->RestoreDeclaration(false);
  alt_->UnlockActivity();
  EXPECT_EQ(alt_->Recalculated, (std::vector<std::string>{p + "2", p + "1", p + "2"}));
  alt_->LockActivity();
  alt_->UnlockActivity();
  // Still three: the replay emptied the queue, so a later lock and unlock has nothing to repeat.
  EXPECT_EQ(alt_->Recalculated.size(), 3u);
}

TEST_F(AlterationTest, ACommitWithTheActivityLockHeldIsLoggedAndStillSaved) {
  alt_->LockActivity();
  const std::string uid = CommitType("Заблокированный");
  EXPECT_EQ(Logged(), std::vector<std::string>{"ERROR: автоматический расчет активности остался заблокированным"});
  // The commit reports the held lock but does not release it; that stays with whoever took it.
  EXPECT_TRUE(alt_->ActivityLocked());
  alt_->WaitSaveIdle();
  EXPECT_EQ(store_().Written(), std::vector<std::string>{uid});
  alt_->UnlockActivity();
}

TEST_F(AlterationTest, NewSocketBatchMarksUntilTheOuterEnd) {
  TAttr* a = MDecl()->Types->FindByName("Отдел")->Attrs->ByID(1);
  TSocket* s1 = a->Sockets->ByID(1);
  TSocket* s2 = a->Sockets->ByID(2);
  alt_->BeginNewSockets();
  alt_->RegisterNewSocket(s1);
  alt_->BeginNewSockets();
  alt_->RegisterNewSocket(s2);
  alt_->EndNewSockets();
  // The inner end lowers no marks, neither for the socket registered before the inner begin nor
  // for the one registered inside it.
  EXPECT_TRUE(alt_->CollectingNewSockets());
  EXPECT_TRUE(s1->NewMark && s2->NewMark);
  // A null cursor starts the iteration. The failed call must leave it null, since the same
  // variable is used again after the outer end and is then expected to give the first socket.
  TSocket* cursor = nullptr;
  EXPECT_FALSE(a->NextSocket(cursor, 0));  // the iteration does not see them yet
  alt_->EndNewSockets();
  EXPECT_FALSE(alt_->CollectingNewSockets());
  EXPECT_FALSE(s1->NewMark || s2->NewMark);
  EXPECT_TRUE(a->NextSocket(cursor, 0));
  EXPECT_EQ(cursor, s1);
}

// --- the background save ---

TEST_F(AlterationTest, TwoQuickCommitsWriteTwoImagesInOrder) {
  // A save copies the declaration as it stands, so if the second session could open before the
  // first copy was taken, the first image would carry the second version text and Written() would
  // hold one entry instead of two.
  const std::string first = CommitType("Первый");
  const std::string second = CommitType("Второй");
  alt_->WaitSaveIdle();
  EXPECT_EQ(store_().Written(), (std::vector<std::string>{first, second}));
  EXPECT_FALSE(alt_->IsSaving());
}

TEST_F(AlterationTest, ASessionOpeningDuringAWriteWaitsForIt) {
  store_().StoreGate.Close();
  const std::string first = CommitType("Первый");
  // Makes sure the save thread is inside the write before the second session starts; without this
  // the session could open before the save had begun.
  store_().StoreGate.WaitReached();
  EXPECT_TRUE(alt_->IsSaving());
  std::atomic<bool> opened{false};
  std::string second;
  std::thread session([&] {
    second = CommitType("Второй");
    opened = true;
  });
  // Gives a session that fails to wait the time to show itself. A slow machine cannot make the
  // check fail falsely, since a thread that has not run yet leaves the flag false too.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(opened);
  // The gate stays passable once opened, so the save of the second commit is not held up.
  store_().StoreGate.Open();
  session.join();
  alt_->WaitSaveIdle();
  EXPECT_EQ(store_().Written(), (std::vector<std::string>{first, second}));
}

// A save still under way when the next session opens is written, so that cancelling that session
// brings back the committed change.
TEST_F(AlterationTest, ACommittedChangeSurvivesAFollowingCancelledSession) {
  // This gate stops the save earlier than the store gate does, when it asks for an empty keeper
  // and has not yet copied the declaration.
  store_().NewKeeperGate.Close();
  const std::string committed = CommitType("Сохранённый");
  store_().NewKeeperGate.WaitReached();
  std::thread session([&] {
    alt_->BeginAlteration();
    AddType("Брошенный");
    alt_->EndAlteration(false);
  });
  // Let the session reach its wait for the save before the save goes on.
  std::this_thread::sleep_for(200ms);
  store_().NewKeeperGate.Open();
  session.join();
  EXPECT_TRUE(HasType("Сохранённый"));
  EXPECT_FALSE(HasType("Брошенный"));
  // One image, under the committed version text: had the second session opened before the copy,
  // the save would have picked up that session's stamp and its abandoned type.
  EXPECT_EQ(store_().Written(), std::vector<std::string>{committed});
}

TEST_F(AlterationTest, AFailedSaveIsLoggedAndTheNextRequestSaves) {
  // A thread of its own: with a save thread that died, the alteration could not even be stopped.
  TMetaSaveThread thread;
  thread.Start();
  // The flag is cleared by the store as it fails, so exactly one write is refused and the next
  // request goes through.
  store_().FailNext = true;
  thread.RequestSave();
  thread.WaitIdle();
  EXPECT_FALSE(thread.Working());
  EXPECT_EQ(Logged(), std::vector<std::string>{
                          "ERROR: фоновое сохранение метаданных не выполнено: Диск переполнен"});
  thread.RequestSave();
  ASSERT_TRUE(store_().WaitForWrites(1));
  thread.WaitIdle();
  // Still running after an error in a save: the failure was logged on the thread and did not end
  // it.
  EXPECT_FALSE(thread.Finished());
  EXPECT_EQ(store_().Written(), std::vector<std::string>{MDecl()->MetaUID});
}

TEST_F(AlterationTest, ACommitWhoseSaveFailsSavesAtTheNextCommit) {
  store_().FailNext = true;
  CommitType("Первый");
  // Opening this session waits for the failed save, so the failure is used up by the first commit.
  // An image holds the whole declaration, so this one also carries the type whose own save was
  // lost.
  const std::string second = CommitType("Второй");
  ASSERT_TRUE(store_().WaitForWrites(1));
  alt_->WaitSaveIdle();
  EXPECT_EQ(store_().Written(), std::vector<std::string>{second});
}

TEST_F(AlterationTest, StopWhileIdleEndsWithoutSaving) {
  TMetaSaveThread thread;
  thread.Start();
  // No save was requested, and stopping must not cause a last one: the thread ends and the store
  // stays untouched.
  thread.Stop();
  thread.WaitFor();
  EXPECT_TRUE(thread.Finished());
  EXPECT_TRUE(store_().Written().empty());
}

}  // namespace
}  // namespace qx
