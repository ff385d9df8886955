// The standard store: its start-up decision table on folders left in each state, control points and
// their limits, the rollback area's clean-up, re-execution after a crash, and its reports.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/files/ini_file.h"
#include "platform/clock.h"
#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/ui_hooks.h"
#include "storage/tests/standard_store_fixture.h"

namespace qx::enterprise {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Base for the tests below: a store under the test folder with no reserve, small enough settings
// to reason about, and a fixed clock. Tests build a state by committing and stopping (or dropping)
// one store object, then start a second one on the same folders and look at what it decided.
class StandardStoreTest : public TStandardTest {
protected:
  void SetUp() override {
    TStandardTest::SetUp();
    // Written before a store is made, so that the first start already runs with these values; the
    // point limit of 20 and the 1024 clusters per bank are the figures that later tests count
    // with.
    folder_.WriteConfig({"[standart_store]", "clastersbybank=1024", "pointslimit=20"});
    paths_ = {dir_ + "work/", dir_ + "rollback/", ""};
  }

  // Goes through re-execution and a restart when the start asks for them, so the caller gets a
  // store past recovery and can't see that it was needed, except through the counter.
  std::unique_ptr<TStandartQXStore> Running(int* reexecuted = nullptr) { return OpenRunning(paths_, reexecuted); }
  // Stops right after Start, so that a test can see the state the start chose. If that is
  // ssReexecution the caller has to run Reexecute, then stop, close and start again before the
  // store is running.
  std::unique_ptr<TStandartQXStore> Started() {
    auto store = paths_.Make();
    store->Open();
    store->Start();
    return store;
  }
  // Commits the transactions from..to, each writing one object and, every third, a list.
  static void CommitRange(TStandartQXStore& store, uint32_t from, uint32_t to) {
    // The IDO equals the transaction ID, so a later range adds objects and doesn't overwrite
    // earlier ones. The range 1..3 writes objects 1, 2 and 3 and, in transaction 3, list 1.
    for (uint32_t aid = from; aid <= to; ++aid) {
      std::vector<TObjWrite> writes{{aid, "объект " + std::to_string(aid)}};
      if (aid % 3 == 0) writes.push_back({MakeIDO(kIDOList, aid / 3), "список " + std::to_string(aid)});
      Commit(store, aid, writes);
    }
  }
  void ExpectObjects(TStandartQXStore& store, uint32_t to) {
    // Holds only for objects still as CommitRange wrote them, as the expected text is rebuilt from
    // the number; the lists are not looked at here.
    for (uint32_t aid = 1; aid <= to; ++aid) EXPECT_EQ(StoredPayload(store, aid), "объект " + std::to_string(aid));
  }
  std::vector<std::string> PointNames() const { return TQXSRollBack::PointFolders(paths_.rollback); }
  // A store with data committed and stopped cleanly at version 3.
  void StoppedAtThree() {
    // The clean stop is what brings the archive to version 3, so a test that commits more and then
    // drops the store has data and journal ahead of an archive at 3.
    auto store = Running();
    CommitRange(*store, 1, 3);
    StopAndClose(*store);
  }

  TStorePaths paths_;
  TFakeClock clock_{EncodeDateTime(2026, 12, 18, 10, 30, 0, 0)};
  // Declared after the clock it installs, so it is destroyed first and the clock outlives its use.
  TScopedClock scoped_clock_{clock_};
};

TEST_F(StandardStoreTest, BrandNewStoreRunsAndItsFirstTransactionMakesTheFirstPoint) {
  auto store = Started();
  EXPECT_EQ(store->State, ssRunning);
  // Starting alone makes no point: the folder list stays empty until the first commit, whose
  // journal needs a point to live in.
  EXPECT_TRUE(PointNames().empty());
  EXPECT_FALSE(LoggedContaining("Ситуация"));
  Commit(*store, 1, {{1, "один"}});
  // The folder name is the fake clock's date followed by the sequence number in six digits, so the
  // exact name can be expected.
  ASSERT_EQ(PointNames(), std::vector<std::string>{"2026-12-18_000001"});
  const std::string point = paths_.rollback + "2026-12-18_000001/";
  TIniFile info(point + "Info.ini");
  EXPECT_EQ(info.ReadString("main", "name", ""), "Первая точка");
  EXPECT_EQ(info.ReadDateTime("main", "time", 0), EncodeDateTime(2026, 12, 18, 10, 30, 0, 0));
  EXPECT_TRUE(FileExists(point + "00001.qxj"));
  EXPECT_EQ(store->LastTransactionID(), 1);
  EXPECT_EQ(StoredPayload(*store, 1), "один");
}

TEST_F(StandardStoreTest, CleanStopAndStartKeepEverything) {
  StoppedAtThree();
  auto store = Started();
  EXPECT_EQ(store->State, ssRunning);
  EXPECT_EQ(store->DBVersion, 3u);
  // Objects 1 to 3 and list 1 are taken, so the two counters, kept apart by kind, go on at object
  // 4 and list 2.
  EXPECT_EQ(store->NextObjIDO, 4u);
  EXPECT_EQ(store->NextListIDO, MakeIDO(kIDOList, 2));
  ExpectObjects(*store, 3);
  EXPECT_EQ(StoredPayload(*store, MakeIDO(kIDOList, 1)), "список 3");
  EXPECT_TRUE(store->ArchiveStorage()->Integral);
  EXPECT_EQ(store->ArchiveStorage()->Version(), 3u);
}

// A run whose only write lands in place (a record of the same size in the last bank, which the
// commit opened for writing) changes no index entry; the object index must still close with the run's
// version, or the clean stop finds the area broken.
TEST_F(StandardStoreTest, ARunThatOnlyRewritesInPlaceStopsCleanly) {
  StoppedAtThree();
  {
    auto store = Started();
    const uint32_t before = store->WorkArea()->LocationOf(3);
    // The new text is as long as "объект 3", so the record keeps its size and can go back to the
    // same place; a longer text could move it and the test would no longer cover the rewrite in
    // place.
    Commit(*store, 4, {{3, "объект 9"}});
    EXPECT_EQ(store->WorkArea()->LocationOf(3), before);  // rewritten in place
    EXPECT_EQ(RaisedText([&] { StopAndClose(*store); }), "");
  }
  auto store = Started();
  EXPECT_EQ(store->State, ssRunning);
  EXPECT_EQ(store->DBVersion, 4u);
  EXPECT_EQ(StoredPayload(*store, 3), "объект 9");
  EXPECT_FALSE(LoggedContaining("Ситуация"));
}

TEST_F(StandardStoreTest, KilledAfterTransactionsIsRestoredFromTheArchiveAndReexecutes) {
  StoppedAtThree();
  {
    auto store = Started();
    CommitRange(*store, 4, 6);
  }  // dropped without Stop, as a kill leaves it
  auto store = Started();
  // Two decisions are expected in the log: the state found at the start, then the restore from the
  // archive. The archive is at 3 and the journal ends at 6, so transactions 4, 5 and 6 are left to
  // run, three in all.
  EXPECT_TRUE(LoggedContaining("Ситуация 1.3"));
  EXPECT_TRUE(LoggedContaining("Восстановление из архива: Начало работы. Ситуация 4."));
  ASSERT_EQ(store->State, ssReexecution);
  EXPECT_EQ(store->ReexecFirstID(), 4);
  EXPECT_EQ(store->ReexecLastID(), 6);
  EXPECT_EQ(Reexecute(*store), 3);
  StopAndClose(*store);
  // The new store is started before the assignment destroys the old one, so the old one must
  // already be stopped and closed to have let go of the folders.
  store = Started();
  EXPECT_EQ(store->State, ssRunning);
  ExpectObjects(*store, 6);
}

// Re-execution writes no journal: a transaction that only deletes, or writes nothing, still brings
// the whole area to its version at the stop.
TEST_F(StandardStoreTest, ReexecutedTransactionWithoutWritesStopsAtItsVersion) {
  // The first case deletes object 2, since an empty payload means deletion to ApplyTransaction;
  // the second is a transaction with an empty payload of its own, which moves the data version
  // from 3 to 4 and touches no object.
  const std::vector<TObjWrite> cases[] = {{{2, ""}}, {}};
  for (const std::vector<TObjWrite>& writes : cases) {
    SCOPED_TRACE(writes.size());
    // The cases share one test folder, so both store folders go first; otherwise the second case
    // would begin at version 4 instead of 3.
    fs::remove_all(paths_.work);
    fs::remove_all(paths_.rollback);
    StoppedAtThree();
    {
      auto store = Started();
      Commit(*store, 4, writes);
    }  // dropped without Stop, as a kill leaves it
    auto store = Started();
    ASSERT_EQ(store->State, ssReexecution);
    EXPECT_EQ(Reexecute(*store), 1);
    // The stop is where a part of the area still at version 3 would be noticed, so its error text
    // is checked and not just left to fail the test.
    EXPECT_EQ(RaisedText([&] { StopAndClose(*store); }), "");
    store = Started();
    EXPECT_EQ(store->State, ssRunning);
    EXPECT_EQ(store->DBVersion, 4u);
    EXPECT_EQ(StoredPayload(*store, 2), writes.empty() ? "объект 2" : "<none>");
    StopAndClose(*store);
  }
}

TEST_F(StandardStoreTest, KilledBeforeItsFirstStopReexecutesFromTheStart) {
  {
    // No stop has run here, so there is no stopped state to begin from and the whole journal, 1 to
    // 4, has to be replayed.
    auto store = Started();
    CommitRange(*store, 1, 4);
  }
  auto store = Started();
  ASSERT_EQ(store->State, ssReexecution);
  EXPECT_EQ(store->ReexecFirstID(), 1);
  EXPECT_EQ(store->ReexecLastID(), 4);
  EXPECT_EQ(Reexecute(*store), 4);
  StopAndClose(*store);
  store = Started();
  EXPECT_EQ(store->State, ssRunning);
  ExpectObjects(*store, 4);
}

TEST_F(StandardStoreTest, EmptyStoreStopsAndStartsAgain) {
  {
    // Stopping before a first transaction leaves a store with no data; the next start must take
    // that as a normal state and still accept transaction 1.
    auto store = Started();
    StopAndClose(*store);
  }
  auto store = Started();
  EXPECT_EQ(store->State, ssRunning);
  Commit(*store, 1, {{1, "x"}});
  StopAndClose(*store);
  store = Started();
  EXPECT_EQ(StoredPayload(*store, 1), "x");
}

TEST_F(StandardStoreTest, PointMadeWhileRunningCarriesTheJournalAfterItsData) {
  StoppedAtThree();
  {
    auto store = Started();
    CommitRange(*store, 4, 5);
    // The point is made while transactions 4 and 5 are only in the running work area. Its data
    // therefore come from the last stop, at version 3, and its journal must begin at 4 so that the
    // two join without a gap.
    store->CreateControlPoint("середина", 0);
    ASSERT_EQ(store->RollBack()->PointCount(), 2);
    TQXSSafePoint& hot = *store->RollBack()->HotPoint();
    EXPECT_TRUE(hot.Integral) << hot.Status;
    EXPECT_EQ(hot.DataVersion(), 3u);
    EXPECT_EQ(hot.Journal().FirstID(), 4u);
    EXPECT_EQ(hot.Journal().LastID(), 5u);
    // Journal bank numbers go on from the earlier point's.
    EXPECT_TRUE(FileExists(hot.Folder() + "00002.qxj"));
    // These go into the journal of the point just made, so after the kill that point alone covers
    // 4 to 7 and the earlier one is not needed for the replay.
    CommitRange(*store, 6, 7);
  }
  auto store = Started();
  ASSERT_EQ(store->State, ssReexecution);
  EXPECT_EQ(store->ReexecFirstID(), 4);
  EXPECT_EQ(store->ReexecLastID(), 7);
  Reexecute(*store);
  StopAndClose(*store);
  store = Started();
  ExpectObjects(*store, 7);
}

// Rows of the start-up decision table, each on folders a helper leaves in that state.
struct TRecoveryCase {
  const char* name;
  // Leaves the folders in the row's state. It has to let go of its store, by closing or dropping
  // it, before RunTest makes another on the same folders.
  std::function<void()> prepare;
  const char* logged;   // a fragment the start logs
  const char* raised;   // the start's error, "" when it starts
  // Compared only for rows that start; with an error expected RunTest returns before it looks at
  // the state.
  TStoreState state;
};

// Runs the rows of the start-up table through RunTest: prepare the folders, start, compare the
// error, the log and the state, finish any re-execution, then start once more. The helpers produce
// mismatched folders by mixing files saved at version 3 with files from a later stop.
class RecoveryTableTest : public StandardStoreTest {
protected:
  // Makes the store reach version 3, then 5 after a kill (the archive stays at 3).
  void KilledAtFive() {
    StoppedAtThree();
    auto store = Started();
    CommitRange(*store, 4, 5);
  }
  void RemoveBankFiles(const std::string& folder, const std::string& ext) {
    // The extension is given without its dot. Subfolders are not entered, so clearing the work
    // folder leaves the banks in arc/ alone; a row that wants both damaged must call this twice.
    for (const TDirEntry& e : ListDirectory(folder))
      if (!e.is_dir && ExtractFileExt(e.name) == "." + ext) fs::remove(folder + e.name);
  }
  // A folder's files copied aside and put back late
  void SaveFiles(const std::string& folder, const std::string& aside) {
    // Copies files and skips folders, so saving the work area doesn't take the archive inside it
    // along. The row with an old work area relies on this to keep the newer archive.
    fs::create_directories(aside);
    for (const TDirEntry& e : ListDirectory(folder))
      if (!e.is_dir) fs::copy_file(folder + e.name, aside + e.name, fs::copy_options::overwrite_existing);
  }
  // Removes the present files before copying the saved ones back, since a bank added after the
  // save would otherwise remain among the older files and make a mix that neither state had.
  void PutBack(const std::string& aside, const std::string& folder) {
    for (const TDirEntry& e : ListDirectory(folder))
      if (!e.is_dir) fs::remove(folder + e.name);
    SaveFiles(aside, folder);
  }
  std::string Work() const { return paths_.work; }
  std::string Arc() const { return paths_.work + "arc/"; }
  void RunTest(const TRecoveryCase& c) {
    c.prepare();
    auto store = paths_.Make();
    store->Open();
    // Open has to come before and outside this call: the rows describe what Start decides, and the
    // error text must be Start's alone.
    const std::string error = RaisedText([&] { store->Start(); });
    EXPECT_EQ(error, c.raised);
    if (*c.logged != '\0') {
      EXPECT_TRUE(LoggedContaining(c.logged)) << c.logged;
    }
    if (*c.raised != '\0') return;
    EXPECT_EQ(store->State, c.state);
    if (store->State == ssReexecution) Reexecute(*store);
    StopAndClose(*store);
    // The second start must reach ssRunning with no re-execution, which shows that the first one
    // repaired the folders and didn't merely get through.
    store = Started();
    EXPECT_EQ(store->State, ssRunning);
    // Object 1 is the common check because the rows end at different versions, but each row that
    // starts has written it.
    EXPECT_TRUE(store->WorkArea()->HasObject(1));
  }
};

TEST_F(RecoveryTableTest, EveryRow) {
  const TRecoveryCase cases[] = {
      {"archive deleted", [this] {
         StoppedAtThree();
         fs::remove_all(Arc());
       },
       "Архивирование: Начало работы. Ситуация 2. Целостные даннные и заваленный архив", "", ssRunning},
      {"killed after transactions", [this] { KilledAtFive(); },
       "Начало работы. Ситуация 4. Архив целостный, данные завалены.", "", ssReexecution},
      {"archive younger than the work area", [this] {
         StoppedAtThree();
         // The archive is saved at 3 and put back after a stop at 5, so the data are whole and
         // newer. The store is expected to archive again and run, with nothing to replay.
         SaveFiles(Arc(), dir_ + "old_arc/");
         auto store = Started();
         CommitRange(*store, 4, 5);
         StopAndClose(*store);
         PutBack(dir_ + "old_arc/", Arc());
       },
       "Архивирование: Начало работы. Ситуация 3. Архив младше рабочей области", "", ssRunning},
      {"work area older than the archive", [this] {
         StoppedAtThree();
         // The reverse of the row before: the work files go back to 3 while the archive stays at
         // 5. Restoring from the archive gives version 5 at once, so the expected state is running
         // and not re-execution.
         SaveFiles(Work(), dir_ + "old_work/");
         auto store = Started();
         CommitRange(*store, 4, 5);
         StopAndClose(*store);
         PutBack(dir_ + "old_work/", Work());
       },
       "Восстановление из архива: Начало работы. Ситуация 5. Архив старше данных", "", ssRunning},
      {"both damaged, a point with data", [this] {
         StoppedAtThree();
         {
           // This point is made between Stop and Close so that it holds data. With the work area
           // killed and the archive's banks removed, the point's data at 3 plus its journal of 4
           // and 5 are all that is left to rebuild from.
           auto store = paths_.Make();
           store->Open();
           store->Start();
           store->Stop();
           store->CreateControlPoint("с данными", 0);  // open: from the archive at 3
           store->Close();
         }
         auto store = Started();
         CommitRange(*store, 4, 5);
         // Dropped before the archive's files are removed, so that they go from a folder no store
         // is using.
         store.reset();  // killed
         RemoveBankFiles(Arc(), "qxc");
       },
       "Ситуация 7. Архив и данные завалены или пусты -> восстановление данных из контрольной точки.", "",
       ssReexecution},
      {"both damaged, no point", [this] {
         StoppedAtThree();
         // Without the points there is neither a third copy of the data nor a journal, so the
         // start must refuse with an error and not come up as a new, empty store.
         fs::remove_all(paths_.rollback);
         RemoveBankFiles(Work(), "qxc");
         RemoveBankFiles(Arc(), "qxc");
       },
       "Начало работы. Ситуация 1.1.",
       "Начало работы. Ситуация 1.1. Нет горячей точки восстановления, данные и архив не корректны.. Оратитесь в "
       "службу поддержки.",
       ssOpen},
      {"a whole point at version 0", [this] {
         auto store = Started();
         // Written straight into the store, with no WriteTransaction and no SetDBVersion, so there
         // are objects but no transaction behind them.
         for (TIDO ido = 1; ido <= 3; ++ido) {
           TBlob obj(PackedObject(ido, "без транзакции"));
           store->ObjWrite(ido, obj.blob);
         }
         store->Stop();
         // A point holding these data, written by no transaction, and no journal.
         TQXSSafePoint& point = store->RollBack()->NewPoint();
         point.SetName("нулевая");
         const std::vector<TQXSBlock*> from = store->ArchiveStorage()->DataBlocks();
         const std::vector<TQXSBlock*> to = point.DataBlocks();
         // The blocks are paired by position, so both lists must name the same kinds of block in
         // the same order. The archive is the source, which is why the store is stopped first: the
         // stop brings the archive up to the data.
         for (size_t i = 0; i < from.size(); ++i) from[i]->SyncTo(kCopyPlain, *to[i], kSyncClearTarget);
         store->Close();
       },
       "Ситуация 8,5. Данные и архив - целые, Контрольная точка пустая. -> Принудительное создание контрольной точки.",
       "", ssRunning},
      {"hot point behind the archive", [this] {
         StoppedAtThree();
         {
           auto store = paths_.Make();
           store->Open();
           store->Start();
           store->Stop();
           store->CreateControlPoint("с данными", 0);
           store->Close();
         }
         auto store = Started();
         CommitRange(*store, 4, 6);
         // Cuts the journal back after 6 was committed, so data and archive stop at 6, ahead of
         // what the hot point can account for. The start must then go back to the point's data at
         // 3 and replay what the journal still has.
         store->TruncateJournal(4);
         StopAndClose(*store);
       },
       "Ситуация 9. Данные и архив - целые, нет соответствия контрольной точке -> Взять данные в контрольной точке.",
       "", ssReexecution},
  };
  for (const TRecoveryCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the two store folders are emptied between rows. The saved copies lie beside them and
    // stay, which does no harm because the two rows that save use different names.
    fs::remove_all(paths_.work);
    fs::remove_all(paths_.rollback);
    RunTest(c);
  }
}

// A bank damaged between two runs (bytes written over by something else) is found at the start,
// before anything is written: moved aside unchanged and the work area rebuilt, or, with nothing to
// rebuild it from, the start refused naming the bank and every file left as it was.
TEST_F(StandardStoreTest, ADamagedBankIsSetAsideAndRebuiltOrRefusedNamingIt) {
  const struct Case {
    const char* name;
    const char* bank;                 // in the work folder
    std::function<void(const std::string& bank)> damage;
    // Removes the archive and the points after the clean stop, so that the damaged bank is the
    // only copy and the start must be refused.
    bool nothing_to_rebuild_from;
    const char* raised;               // a fragment of the start's error, "" when it starts
  } cases[] = {
      {"garbage inside a record", "00001.qxo",
       [](const std::string& bank) { WriteBytesAt(bank, kBankHeaderSize + 20, std::string(48, '\xAB')); }, false, ""},
      {"an index entry naming another object's record", "00001.qxa",
       [](const std::string& bank) {
         // Index entries are four bytes each from the end of the header on. Copying the second
         // entry over the first makes the first object's entry lead to the second object's record:
         // a whole record, but of the wrong object.
         const std::string second = FileBytes(bank).substr(kBankHeaderSize + 4, 4);
         WriteBytesAt(bank, kBankHeaderSize, second);
       },
       false, ""},
      {"an index entry past every bank", "00001.qxa",
       [](const std::string& bank) { WriteBytesAt(bank, kBankHeaderSize, std::string("\xFF\xFF\xFF\x0F", 4)); }, false, ""},
      {"a header written over", "00001.qxo", [](const std::string& bank) { WriteBytesAt(bank, 0, "garbage!"); }, false,
       ""},
      {"garbage inside a record, no archive and no point", "00001.qxo",
       [](const std::string& bank) { WriteBytesAt(bank, kBankHeaderSize + 20, std::string(48, '\xAB')); }, true,
       "Запуск хранилища невозможен, файлы оставлены как есть."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(paths_.work);
    fs::remove_all(paths_.rollback);
    StoppedAtThree();
    if (c.nothing_to_rebuild_from) {
      fs::remove_all(paths_.work + "arc/");
      fs::remove_all(paths_.rollback);
    }
    const std::string bank = paths_.work + c.bank;
    c.damage(bank);
    // Kept to compare with the file set aside, which must hold the damaged bytes exactly as the
    // start found them.
    const std::string damaged = FileBytes(bank);
    // The files with their bytes and times (the log aside; an empty folder the open makes counts not).
    auto files = [this] {
      auto picture = qx::personal::testing::FolderPicture(dir_, {".log"});
      std::erase_if(picture, [](const auto& entry) { return entry.second == "folder"; });
      return picture;
    };
    // Taken after the damage, so a refused start is held to leaving the damaged bank in place too,
    // not only the whole files.
    const auto before = files();
    std::vector<std::string> notices;
    TUIHooks hooks;
    hooks.NotifyInfo = [&](const std::string& text, const std::string&) { notices.push_back(text); };
    // Installed before the store is made and, being declared earlier, removed after it is gone, so
    // a notice raised while the store goes away still reaches the list.
    TScopedUIHooks scoped(hooks);
    auto store = paths_.Make();
    store->Open();
    const std::string error = RaisedText([&] { store->Start(); });
    if (*c.raised != '\0') {
      EXPECT_NE(error.find(c.raised), std::string::npos) << error;
      EXPECT_NE(error.find("Банк " + bank + " поврежден"), std::string::npos) << error;
      // The store is closed and destroyed before the folders are compared, so that anything
      // written on the way out would count as a change as well.
      store->Close();
      store.reset();
      EXPECT_EQ(files(), before);
      continue;
    }
    EXPECT_EQ(error, "");
    // The cases may recover with or without something to replay, so the state is not fixed here;
    // what counts is that the objects at version 3 are back.
    if (store->State == ssReexecution) Reexecute(*store);
    ExpectObjects(*store, 3);
    StopAndClose(*store);
    EXPECT_EQ(FileBytes(bank + ".damaged"), damaged);
    // The user is told once per start, however many checks came across the same bank.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("Повреждённые файлы хранилища отложены: " + bank + ".damaged"), std::string::npos)
        << notices[0];
    // The files set aside begin a line of their own, after the damage when one was named.
    const size_t aside_at = notices[0].find("Повреждённые файлы хранилища отложены: ");
    EXPECT_TRUE(aside_at == 0 || (aside_at != std::string::npos && notices[0].compare(aside_at - 2, 2, ".\n") == 0))
        << notices[0];
    // Started again on the rebuilt files, to show that they pass the same checks and that the
    // set-aside file in the work folder is not taken for a bank.
    store = Started();
    EXPECT_EQ(store->State, ssRunning);
    ExpectObjects(*store, 3);
    StopAndClose(*store);
  }
}

// A clean stop seals the work area last; a start that finds the seal holding reads no record to check
// it, and the first write after a start removes the seal before any bank changes, so that a run
// that only reads leaves it holding and a run that writes leaves it only through its own stop.
TEST_F(StandardStoreTest, ACleanStopSealsTheAreaAndTheFirstWriteAfterAStartRemovesTheSeal) {
  StoppedAtThree();
  const std::string seal = paths_.work + TQxsCloseSeal::kFileName;
  ASSERT_TRUE(FileExists(seal));
  // The starts that found the seal holding.
  auto skips = [this] {
    int n = 0;
    for (const std::string& line : StoreLines()) n += line.find("записи не перечитываются") != std::string::npos;
    return n;
  };
  auto store = Started();
  EXPECT_EQ(skips(), 1);
  ExpectObjects(*store, 3);
  EXPECT_TRUE(store->WorkArea()->SealHolds()) << "reads change nothing";
  CommitRange(*store, 4, 4);
  EXPECT_FALSE(FileExists(seal));
  CommitRange(*store, 5, 6);
  StopAndClose(*store);
  ASSERT_TRUE(FileExists(seal));
  store = Started();
  EXPECT_EQ(skips(), 2);
  ExpectObjects(*store, 6);
  StopAndClose(*store);
  // A run that only read leaves a seal that holds again.
  store = Started();
  EXPECT_EQ(skips(), 3);
  StopAndClose(*store);
}

// The seal holds over the banks exactly as the stop left them: any change made through the file
// system since (even one of the same size, right after the stop, or one that sets the last-write
// time back), a bank more or less, or a seal that is not the one written makes the start check every
// record again.
TEST_F(StandardStoreTest, TheSealHoldsOnlyOverTheBanksAsTheStopLeftThem) {
  const struct Case {
    const char* name;
    std::function<void(const std::string& work, const std::string& seal)> change;
    bool holds;
  } cases[] = {
      {"nothing changed", [](const std::string&, const std::string&) {}, true},
      {"a bank read", [](const std::string& work, const std::string&) { FileBytes(work + "00001.qxo"); }, true},
      {"a record byte written over", [](const std::string& work, const std::string&) {
         const std::string bank = work + "00001.qxo";
         const std::string byte = FileBytes(bank).substr(kBankHeaderSize + 30, 1);
         WriteBytesAt(bank, kBankHeaderSize + 30, std::string(1, static_cast<char>(byte[0] ^ 0x01)));
       }, false},
      {"a bank written with the bytes it had", [](const std::string& work, const std::string&) {
         const std::string bank = work + "00001.qxa";
         WriteBytesAt(bank, kBankHeaderSize, FileBytes(bank).substr(kBankHeaderSize, 4));
       }, false},
      {"a bank written, its last-write time set back", [](const std::string& work, const std::string&) {
         const std::string bank = work + "00001.qxo";
         const auto modified = FileGetModified(bank);
         WriteBytesAt(bank, kBankHeaderSize + 30, FileBytes(bank).substr(kBankHeaderSize + 30, 1));
         ASSERT_TRUE(modified && FileSetModified(bank, *modified));
       }, false},
      {"a bank replaced by a copy of itself", [](const std::string& work, const std::string&) {
         const std::string bank = work + "00001.qxl";
         ASSERT_TRUE(CopyFile(bank, bank + ".copy", false));
         ASSERT_TRUE(RenameFile(bank + ".copy", bank));
       }, false},
      {"a bank more", [](const std::string& work, const std::string&) {
         ASSERT_TRUE(CopyFile(work + "00001.qxo", work + "00002.qxo", false));
       }, false},
      {"the seal removed", [](const std::string&, const std::string& seal) { ASSERT_TRUE(DeleteFile(seal)); }, false},
      {"the seal cut short", [](const std::string&, const std::string& seal) {
         ASSERT_EQ(::truncate(seal.c_str(), FileSize(seal) - 3), 0);
       }, false},
      {"the seal's text changed", [](const std::string&, const std::string& seal) {
         std::string text = FileBytes(seal);
         text[text.size() - 2] = text[text.size() - 2] == '1' ? '2' : '1';
         WriteFile(seal, text);
       }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(paths_.work);
    fs::remove_all(paths_.rollback);
    StoppedAtThree();
    c.change(paths_.work, paths_.work + TQxsCloseSeal::kFileName);
    auto store = paths_.Make();
    store->Open();
    EXPECT_EQ(store->WorkArea()->SealHolds(), c.holds);
    store->Close();
  }
}

// The data end at 3, so the journal would have to go on with 4. It starts at 8, and transactions 4
// to 7 are in neither, so replaying would skip them; the start must stop with an error although
// data and archive are whole.
TEST_F(StandardStoreTest, HotPointWhoseJournalDoesNotFollowItsDataStopsTheStart) {
  StoppedAtThree();
  {
    auto store = paths_.Make();
    store->Open();
    store->Start();
    store->Stop();
    // A point holding the data at 3 whose journal starts at 8.
    TQXSSafePoint& point = store->RollBack()->NewPoint();
    point.SetName("кривая");
    const std::vector<TQXSBlock*> from = store->ArchiveStorage()->DataBlocks();
    const std::vector<TQXSBlock*> to = point.DataBlocks();
    for (size_t i = 0; i < from.size(); ++i) from[i]->SyncTo(kCopyPlain, *to[i], kSyncClearTarget);
    TBlob t(PackedTransaction(8, EncodeWrites({{1, "z"}})));
    // The point is put together by hand and not by a commit, so its journal needs a bank added
    // before the append and closed at 8 after it.
    point.Journal().AddBankFile(TQXSBlock::BankFileName(5, TQxsTransactBlock::kExt));
    point.Journal().Append(8, t.blob, true);
    point.Journal().CloseBanks(8);
    store->Close();
  }
  auto store = paths_.Make();
  store->Open();
  EXPECT_EQ(RaisedText([&] { store->Start(); }),
            "Начало работы. Ситуация 1. Горячая точка восснановления содержит ошибки. Оратитесь в службу поддержки.");
  EXPECT_TRUE(LoggedContaining("Начало работы. Ситуация 1. Горячая точка завалена"));
}

TEST_F(StandardStoreTest, LaggingReserveIsLoggedAndTheStoreRuns) {
  paths_.reserve = dir_ + "reserve/";
  {
    auto store = Running();
    CommitRange(*store, 1, 4);
    ASSERT_NE(store->Reserve()->HotPoint(), nullptr);
    EXPECT_EQ(store->Reserve()->HotPoint()->LastTransactionID(), 4u);
    // Shortens the reserve's journal alone: the main point still ends at 4 and the reserve at 2.
    // The difference is only to be logged, as the main folders are whole.
    store->Reserve()->HotPoint()->TruncateJournal(2);
    StopAndClose(*store);
  }
  auto store = Started();
  EXPECT_EQ(store->State, ssRunning);
  EXPECT_TRUE(LoggedContaining(
      "Относительная целосность архива рабочей области относительно горячей точки резервного хранилища нарушена!"));
}

TEST_F(StandardStoreTest, FailedReservePointIsLoggedAndTheMainPointStands) {
  // A plain file holds the reserve's path, so no folder can be made there and creating the reserve
  // point fails.
  paths_.reserve = dir_ + "reserve";
  WriteFile(paths_.reserve, "a file where the reserve folder should be");
  auto store = Started();
  // No transaction has been written yet, so there is no hot point to truncate; the call must log
  // that and return without raising.
  store->TruncateJournal(1);
  EXPECT_EQ(CountLines("нет горячей точки"), 1);
  // The first commit makes the first point, in the main area and in the reserve. The reserve half
  // fails, and the commit must still return with transaction 1 in the main journal.
  Commit(*store, 1, {{1, "один"}});
  EXPECT_EQ(CountLines("Ошибка при создании резервной контрольной точки."), 1);
  ASSERT_EQ(store->RollBack()->PointCount(), 1);
  EXPECT_EQ(store->RollBack()->HotPoint()->LastTransactionID(), 1u);
  StopAndClose(*store);
  store = Started();
  EXPECT_EQ(StoredPayload(*store, 1), "один");
}

TEST_F(StandardStoreTest, NoReserveIsLogged) {
  auto store = Started();
  EXPECT_EQ(CountLines("Внимание! Резервное хранилище не задано."), 1);
}

TEST_F(StandardStoreTest, PointLimitRemovesOnlyTheOldest) {
  auto store = Started();
  for (uint32_t aid = 1; aid <= 22; ++aid) {
    // The first commit also makes a point of its own, so the explicit one after it is already
    // number 2. No flush is asked for, since nothing here depends on surviving a crash.
    Commit(*store, aid, {{aid, "o"}}, false);
    store->CreateControlPoint("точка " + std::to_string(aid), 0);
  }
  // 23 points were made ("Первая точка" and 22 more), the limit keeps the newest 20.
  const std::vector<std::string> names = PointNames();
  ASSERT_EQ(names.size(), 20u);
  // Points 1, 2 and 3 are gone, which leaves 4 to 23, and the log has one line for each of the
  // three. They are logged as temppoint, the same name that the clean-up at opening takes for an
  // unfinished point.
  EXPECT_EQ(TQXSRollBack::SequenceOf(names.front()), 4);
  EXPECT_EQ(TQXSRollBack::SequenceOf(names.back()), 23);
  EXPECT_EQ(CountLines("Очистка данных: Контрольная точка temppoint(Превышен заданный лимит=20)"), 3);
  // The oldest point kept still brings the data forward alone.
  EXPECT_TRUE(store->RollBack()->Point(1).Integral);
}

TEST_F(StandardStoreTest, TemporaryEmptyAndUnfinishedPointFoldersGoAtStart) {
  const std::string rb = paths_.rollback;
  ForceDirectories(rb + "2026-01-01_000005");
  // Three kinds of leftover are laid out: a point named temppoint, a point with an ordinary name
  // but nothing besides its Info.ini, and a folder whose name begins with a tilde, which goes even
  // though it has a journal file in it.
  TIniFile(rb + "2026-01-01_000005/Info.ini").WriteString("main", "name", "temppoint");
  ForceDirectories(rb + "2026-01-01_000006");
  TIniFile(rb + "2026-01-01_000006/Info.ini").WriteString("main", "name", "пустая");
  ForceDirectories(rb + "~2026-01-01_000007");
  WriteFile(rb + "~2026-01-01_000007/00001.qxj", "half");
  // Not named like a point, so the clean-up must leave it alone.
  ForceDirectories(rb + "other");
  auto store = paths_.Make();
  // The clean-up belongs to Open; Start is not called, and the folders must already be gone.
  store->Open();
  EXPECT_FALSE(DirectoryExists(rb + "2026-01-01_000005"));
  EXPECT_FALSE(DirectoryExists(rb + "2026-01-01_000006"));
  EXPECT_FALSE(DirectoryExists(rb + "~2026-01-01_000007"));
  EXPECT_TRUE(DirectoryExists(rb + "other"));
  EXPECT_EQ(CountLines("Очистка данных: Контрольная точка temppoint(Временная/незавершенная точка)"), 1);
  EXPECT_EQ(CountLines("Очистка данных: Контрольная точка пустая(Пустая точка)"), 1);
  EXPECT_EQ(store->RollBack()->PointCount(), 0);
}

TEST_F(StandardStoreTest, FrequencyDecidesWhetherAPointIsMade) {
  auto store = Started();
  for (uint32_t aid = 1; aid <= 1500; ++aid) {
    // The journal alone is written, with no objects, as the decision counts transactions.
    TBlob t(PackedTransaction(aid, "t"));
    store->WriteTransaction(aid, t.blob, false);
  }
  // With 1500 transactions since the last point and a limit of 2000, 500 are still to come, so
  // nothing is made but the log line. The single point is the one the first transaction made.
  store->CreateControlPoint("", 2000);
  EXPECT_EQ(CountLines("До автоматического создания контрольной точки осталось 500 транзакций из 2000. "), 1);
  EXPECT_EQ(store->RollBack()->PointCount(), 1);
  // 1500 is past 1000, so this time the point is made; with an empty name it gets a default one
  // ending in its number, 2.
  store->CreateControlPoint("", 1000);
  EXPECT_EQ(store->RollBack()->PointCount(), 2);
  EXPECT_EQ(store->RollBack()->HotPoint()->Name(), "Очередная точка 2");
}

TEST_F(StandardStoreTest, ArchiveSwapInterruptedByACrashIsFinishedAtOpen) {
  StoppedAtThree();
  // The crash came after the new archive was complete and the old one was moved aside.
  fs::rename(paths_.work + "arc", paths_.work + "~arc-new");
  // Together with the rename this gives the middle of a swap: no arc, a complete ~arc-new, and
  // ~arc in place of the old archive. Opening must move the new one into place and remove the
  // other, so that the start finds nothing to report.
  fs::create_directories(paths_.work + "~arc");
  auto store = Started();
  EXPECT_EQ(store->State, ssRunning);
  EXPECT_FALSE(DirectoryExists(paths_.work + "~arc"));
  EXPECT_FALSE(DirectoryExists(paths_.work + "~arc-new"));
  EXPECT_FALSE(LoggedContaining("Ситуация"));
  EXPECT_EQ(store->ArchiveStorage()->Version(), 3u);
}

// The archive follows what changed since the last one: a stop after a run that rewrote one object
// compresses again only the banks that run changed (the hot object bank, the last index banks, the
// map) and leaves every other archive file as it was; the archive then still restores everything.
TEST_F(StandardStoreTest, AStopArchivesOnlyTheBanksTheRunChanged) {
  const std::string payload(300, 'p');
  {
    auto store = Running();
    for (uint32_t aid = 1; aid <= 40; ++aid) {
      std::vector<TObjWrite> writes;
      // Transaction aid writes twenty consecutive objects, from (aid - 1) * 20 + 1 on; the forty
      // transactions fill 1 to 800 with no object written twice.
      for (uint32_t k = 0; k < 20; ++k) writes.push_back({(aid - 1) * 20 + k + 1, payload + std::to_string(aid)});
      Commit(*store, aid, writes);
    }
    // With fewer banks, all of them could count as recent ones, and there would be no old bank
    // left to show that the stop skipped it.
    ASSERT_GE(store->WorkArea()->Objects().BankCount(), 4);
    StopAndClose(*store);
  }
  // Every archive file by name, with the inode that a rewrite (a new file renamed in) changes.
  auto archive_files = [&] {
    std::map<std::string, ino_t> files;
    for (const auto& entry : fs::directory_iterator(paths_.work + "arc")) {
      struct stat st {};
      if (::stat(entry.path().c_str(), &st) == 0) files[entry.path().filename().string()] = st.st_ino;
    }
    return files;
  };
  const std::map<std::string, ino_t> before = archive_files();
  std::set<std::string> changed_banks;
  {
    auto store = Started();
    ASSERT_EQ(store->State, ssRunning);
    Commit(*store, 41, {{1, "переписан"}});
    // Collected before the stop, while the marks still tell what this run changed. The file names
    // serve as keys because a bank has the same name in the work area and in the archive.
    for (TQXSBlock* block : store->WorkArea()->DataBlocks())
      for (int i = 1; i <= block->BankCount(); ++i)
        if (block->Bank(i).Modified()) changed_banks.insert(block->Bank(i).FileName());
    StopAndClose(*store);
  }
  const std::map<std::string, ino_t> after = archive_files();
  ASSERT_EQ(after.size(), before.size());
  int rewritten = 0;
  for (const auto& [name, inode] : after) {
    ASSERT_TRUE(before.count(name)) << name;
    const bool was_changed = changed_banks.count(name) != 0;
    // Checked both ways: a changed bank that kept its inode was not archived again, and an
    // unchanged one with a new inode was compressed for nothing.
    EXPECT_EQ(inode != before.at(name), was_changed) << name;
    rewritten += inode != before.at(name) ? 1 : 0;
  }
  // At least three archive files must have stayed as they were, so the test can't pass by
  // rewriting nearly everything.
  EXPECT_LT(rewritten, static_cast<int>(after.size()) - 2);
  // The work area lost, the archive brings back every object.
  for (const auto& entry : fs::directory_iterator(paths_.work))
    if (entry.is_regular_file()) fs::remove(entry.path());
  auto store = Started();
  EXPECT_TRUE(LoggedContaining("Ситуация 4"));
  EXPECT_EQ(StoredPayload(*store, 1), "переписан");
  // Finds the transaction that wrote the object, the reverse of the numbering above: for object
  // 21, (21 - 1) / 20 + 1 = 2, and transaction 2 wrote 21 to 40. Object 1 is left out because
  // transaction 41 rewrote it.
  for (uint32_t ido = 2; ido <= 800; ++ido) ASSERT_EQ(StoredPayload(*store, ido), payload + std::to_string((ido - 1) / 20 + 1)) << ido;
}

TEST_F(StandardStoreTest, OptimizerRunsUnderCommitsAndTheDataSurvive) {
  folder_.WriteConfig({"[standart_store]", "clastersbybank=64"});  // 48 data clusters per bank
  auto store = Started();
  store->OptimizationOn();
  // Twenty objects are rewritten ten times each with changing lengths, which leaves old records
  // behind for the optimizer to work on. The length runs from 1 to 200 and is never 0, which would
  // delete the object.
  for (uint32_t aid = 1; aid <= 200; ++aid) Commit(*store, aid, {{1 + aid % 20, std::string(aid % 300, 'x')}}, false);
  StopAndClose(*store);
  store = Started();
  // The last twenty transactions touch each of the twenty objects once, so they alone decide the
  // final contents.
  for (uint32_t aid = 181; aid <= 200; ++aid) EXPECT_EQ(StoredPayload(*store, 1 + aid % 20), std::string(aid % 300, 'x'));
}

TEST_F(StandardStoreTest, SnapshotAndInfoTexts) {
  StoppedAtThree();
  auto store = Started();
  const std::string snapshot = store->Snapshot();
  int32_t files = 0;
  int64_t bytes = 0;
  // Counts the files directly in the work folder, as the snapshot is expected to; the archive
  // inside it has its own entry in the text.
  for (const TDirEntry& e : ListDirectory(paths_.work))
    if (!e.is_dir) {
      ++files;
      bytes += e.size;
    }
  const std::string work = Format("%d/%.2f Мб (%d)", files, static_cast<double>(bytes) / 1048576.0,
                                  static_cast<long long>(bytes));
  // Each point folder puts a blank in front of the text so far.
  EXPECT_EQ(snapshot.rfind(" рабочая область: " + work + ";  архив: ", 0), 0u) << snapshot;
  EXPECT_NE(snapshot.find("  2026-12-18_000001: "), std::string::npos) << snapshot;
  EXPECT_TRUE(LoggedContaining("Хранилище данных: запуск.Cнимок данных: рабочая область: "));

  TStringList lines;
  store->GetInfo(lines);
  std::vector<std::string> text;
  for (int i = 0; i < lines.Count(); ++i) text.push_back(lines[i]);
  // Compares whole lines, so the blanks that align the columns are part of what is checked.
  auto has = [&](const std::string& line) { return std::find(text.begin(), text.end(), line) != text.end(); };
  EXPECT_TRUE(has("Размещение рабочей области: " + paths_.work));
  EXPECT_TRUE(has("Размер кластера - 64 байт"));
  // 1024 clusters of 64 bytes are 65536 bytes, or 0.0625 of a megabyte, shown as 0,06 with a
  // comma.
  EXPECT_TRUE(has("Размер банка - 0,06 Мбайт"));
  EXPECT_TRUE(has("Размер заголовка банка - 1024 байт"));
  EXPECT_TRUE(has("Кластеров в банке - 1024 байт"));
  // The header's 1024 bytes take 16 clusters of 64, and 1024 - 16 = 1008 are left for data.
  EXPECT_TRUE(has("Кластеров данных в банке - 1008 штук"));
  EXPECT_TRUE(has("Колич. модифицируемых хвостовых банков данных- 3 штук"));
  EXPECT_TRUE(has("Следующий IDO=4, cледующий IDL=2147483646 : "));
  EXPECT_TRUE(has("Оптимизация отключена"));
  EXPECT_TRUE(has("Рабочая область версия=1"));
  EXPECT_TRUE(has("       3 DAT списки"));
  EXPECT_TRUE(has("Архив рабочей области версия=1"));
  EXPECT_TRUE(has("Контрольные точки"));
  EXPECT_TRUE(has("    3 [ 1]"));
  EXPECT_TRUE(has("           3 Транзакции 1 > 3"));
  EXPECT_TRUE(has("Резервные контрольные точки не заданы."));
  EXPECT_EQ(text.back(), "");
  EXPECT_EQ(text[text.size() - 2], "m* - наличие модификаций");
  // A bank line of the objects block with its fill column.
  bool objects_bank = false;
  // Matches just the beginning of the line and the "%(" of the fill column, so that the fill
  // figures themselves may change without breaking the test.
  for (const std::string& line : text)
    objects_bank = objects_bank || (line.rfind("         1      3/1 ", 0) == 0 && line.find("%(") != std::string::npos);
  EXPECT_TRUE(objects_bank);
}

}  // namespace
}  // namespace qx::enterprise
