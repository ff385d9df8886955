// The data starter over the real data layer in a fresh working folder, on both object services:
// starts, restarts and stops, the re-execution loop and its listener, the clean-up of old files and a
// writer killed at random moments.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/engine_units.h"
#include "foundation/cells/blob.h"
#include "foundation/components/class_list.h"
#include "foundation/files/file_utils.h"
#include "foundation/files/syslog.h"
#include "foundation/registry/global_info.h"
#include "foundation/startup/startup.h"
#include "foundation/tests/test_support.h"
#include "metaedit/alteration/struct_alteration.h"
#include "metaedit/constructor/meta_constructor.h"
#include "model/om/om_trash.h"
#include "model/om/om_units.h"
#include "model/declared/declaration.h"
#include "model/om/om_users.h"
#include "model/transactions/actions.h"
#include "model/values/values.h"
#include "model/session/transaction_engine.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "foundation/cells/errors.h"
#include "platform/tests/test_support.h"
#include "runtime/starter/data_starter.h"
#include "runtime/tests/data_units_env.h"
#include "runtime/tests/killed_child.h"
#include "runtime/starter/starter_manager.h"
#include "storage/blob/blob_store.h"
#include "storage/obj_service.h"
#include "storage/personal/personal_service.h"
#include "storage/tests/personal_store_fixture.h"

namespace qx {
namespace {

using personal::testing::TWorkFolder;

std::vector<std::string> Config(bool personal, const std::vector<std::string>& more = {}) {
  std::vector<std::string> lines = {"[object_service]", personal ? "Personal=1" : "Personal=0", "ArchiveDeep=0",
                                    "[users]", "PasswordHashLimits=min"};
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

// A personal service that counts the calls of Close.
class TClosingCounter : public personal::TPersonalObjectService {
public:
  void Close(bool flag) override {
    ++Closes;
    TPersonalObjectService::Close(flag);
  }
  int Closes = 0;
};

// A fresh working folder configured for one object service, its log and the data starter.
class TStarterFixture {
protected:
  void Open(bool personal) {
    test::EnsureDataUnits();
    folder_ = std::make_unique<TWorkFolder>(Config(personal));
    SysLogShutdown();
    SysLogInit(kSysLogToFile, LogName(), "");
    DataStarterInitialize();
  }
  void Close() {
    DataStarterFinalize();
    SysLogShutdown();
    folder_.reset();
  }
  std::string LogName() const { return folder_->Path() + "/test.log"; }
  std::vector<std::string> Lines(const std::string& channel) { return SysLogChannelLines(LogName(), channel); }
  // How many lines of the work-area store's log hold the text.
  size_t StoreLogCount(const std::string& text) {
    const std::vector<std::string> lines = Lines("StandartQXStore");
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(text) != std::string::npos;
    }));
  }
  TDataStarter& Starter() { return *DataStarter(); }

  // A new object of the users class, committed in a session of its own.
  static TIDO CommitObject() {
    TActionCreateNewObject action;
    {
      TModifyBlock block(*TransactionEngine());
      action.SetTypeID(TOMUsers::UserClass()->IDT);
      TransactionEngine()->ExecuteAction(action);
    }
    return static_cast<TIDO>(action.IDO);
  }
  // The stored object is there, of the users class.
  static bool Exists(TIDO ido) {
    TTransactionEngine* engine = TransactionEngine();
    engine->BeginRead();
    bool found = false;
    try {
      std::unique_ptr<TStructVal> object = TStructVal::CreateByID(ido);
      found = object != nullptr && object->Type() == TOMUsers::UserClass();
    } catch (const std::exception&) {
      found = false;
    }
    engine->EndRead();
    return found;
  }

  std::unique_ptr<TWorkFolder> folder_;
};

class DataStarterTest : public ::testing::TestWithParam<bool>, protected TStarterFixture {
protected:
  void SetUp() override { Open(GetParam()); }
  void TearDown() override { Close(); }
};

INSTANTIATE_TEST_SUITE_P(Services, DataStarterTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return std::string(param.param ? "Personal" : "Enterprise");
                         });

TEST_P(DataStarterTest, ALocalStartKeepsCommittedChangesAcrossRestarts) {
  Starter().Restart(armLocal, kUserKindDesigner, 3);
  ASSERT_TRUE(Starter().Started());
  EXPECT_EQ(Starter().StartedParts(), kStartedService | kStartedMeta);
  ASSERT_NE(TransactionEngine(), nullptr);
  ASSERT_NE(BlobStore(), nullptr);
  EXPECT_TRUE(BlobStore()->Started());
  EXPECT_NE(DObjTrash(), nullptr);
  const TIDO ido = CommitObject();
  const int32_t action_no = TransactionEngine()->ActionNo();
  Starter().Stop();
  EXPECT_FALSE(Starter().Started());
  EXPECT_EQ(TransactionEngine(), nullptr);
  EXPECT_EQ(BlobStore(), nullptr);
  EXPECT_EQ(DObjTrash(), nullptr);

  Starter().Restart(armLocal, kUserKindDesigner, 3);
  EXPECT_TRUE(Exists(ido));
  // New actions are numbered after those already stored.
  EXPECT_EQ(TransactionEngine()->ActionNo(), action_no);
  Starter().Stop();

  // A user's local start reads the metadata from the store.
  Starter().Restart(armLocal, kUserKindUser, 2);
  EXPECT_TRUE(Exists(ido));
  // Three starts made the built-in users once.
  std::map<std::string, int> names;
  std::unique_ptr<std::vector<TIDO>> users = OMUsers().UserIDs();
  ASSERT_NE(users, nullptr);
  for (TIDO user : *users) ++names[OMUsers().UserName(user)];
  for (const char* name : {"system", "admin", "designer", "user"}) EXPECT_EQ(names[name], 1) << name;
  // The list holds every object of the class, the test's own nameless one too.
  EXPECT_EQ(users->size(), 5u);
  EXPECT_NE(std::find(users->begin(), users->end(), ido), users->end());
}

// The designer's login with the password the configuration gives the built-in designer, through
// every way the metadata of a started store comes about.
TEST_P(DataStarterTest, TheDesignerLogsInWithItsBuiltInPasswordWhereverTheMetadataComesFrom) {
  const std::string password = "Пароль дизайнера";
  // The configuration file is kept in code page 1251.
  folder_->WriteConfig(Config(GetParam(), {"designerpassword=" + Utf8ToCp1251(password)}));
  struct Case {
    const char* name;
    std::function<void()> start;
  };
  const Case cases[] = {
      {"a designer's first start: the model built", [&] { Starter().Restart(armLocal, kUserKindDesigner, 3); }},
      {"a designer's restart: the local image", [&] {
         Starter().Stop();
         Starter().Restart(armLocal, kUserKindDesigner, 3);
       }},
      {"a user's start: the stored image", [&] { Starter().Restart(armLocal, kUserKindUser, 2); }},
      {"the stored image loaded again", [&] { GlobalMetaManager()->ReloadFromDB(); }},
  };
  TIDO designer = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.start();
    TIDO ido = 0;
    EXPECT_TRUE(OMUsers().Authorise("Designer", password, ido));
    ASSERT_NE(ido, 0u);
    EXPECT_EQ(OMUsers().UserName(ido), "designer");
    if (designer == 0) designer = ido;
    EXPECT_EQ(ido, designer);  // the same user every time
    EXPECT_FALSE(OMUsers().Authorise("designer", "", ido));
    EXPECT_FALSE(OMUsers().Authorise("designer", password + " ", ido));
    // The others got the configured passwords too, empty by default.
    EXPECT_TRUE(OMUsers().Authorise("admin", "", ido));
  }
  // The password is kept only as its hash: no file but the configuration holds it in clear, in
  // either code page, while the store's files do show the hashes they keep.
  Starter().Stop();
  SysLogShutdown();
  const std::map<std::string, std::string> files = personal::testing::FolderPicture(folder_->Path(), {"config.ini"});
  bool any_hash = false;
  for (const auto& [name, text] : files) {
    EXPECT_EQ(text.find(password), std::string::npos) << name;
    EXPECT_EQ(text.find(Utf8ToCp1251(password)), std::string::npos) << name;
    any_hash = any_hash || text.find("$argon2id$") != std::string::npos;
  }
  EXPECT_TRUE(any_hash);
}

TEST_P(DataStarterTest, RestartKeepsARunningStartOfTheSameModeAndFlags) {
  Starter().Restart(armLocal, kUserKindDesigner, 3);
  TTransactionEngine* engine = TransactionEngine();
  TCustomObjService* service = ObjService();
  // Another kind alone restarts nothing.
  Starter().Restart(armLocal, kUserKindUser, 3);
  EXPECT_EQ(Starter().StartKind(), kUserKindDesigner);
  EXPECT_EQ(TransactionEngine(), engine);
  EXPECT_EQ(ObjService(), service);
  // Other flags restart with a new service.
  Starter().Restart(armLocal, kUserKindUser, 2);
  EXPECT_EQ(Starter().StartKind(), kUserKindUser);
  EXPECT_EQ(Starter().Flags(), 2);
  EXPECT_NE(ObjService(), service);
}

TEST_P(DataStarterTest, AStartedStarterRefusesAStartAndKeepsItsService) {
  Starter().Restart(armLocal, kUserKindDesigner, 3);
  TCustomObjService* service = ObjService();
  EXPECT_EQ(ErrorText([&] { Starter().Start(armLocal, kUserKindDesigner, 3); }), "попытка повторного старта");
  EXPECT_TRUE(Starter().Started());
  EXPECT_EQ(ObjService(), service);
  EXPECT_TRUE(service->Opened);
  EXPECT_NE(CommitObject(), 0u);  // the service still works
  Starter().Stop();
  EXPECT_EQ(ErrorText([&] { Starter().Stop(); }), "not isStarted");
}

TEST_P(DataStarterTest, AClientStartMakesNoDataPartsAndItsStopClosesNoService) {
  // The client's metadata file comes from a local start.
  Starter().Restart(armLocal, kUserKindDesigner, 3);
  Starter().Stop();
  const std::string meta = QXGlobalInfo().MetaPath();
  ASSERT_TRUE(CopyFile(PathCombine(meta, "MetaLocal.xml"), PathCombine(meta, "MetaClient.xml"), false));

  Starter().Restart(armClient, kUserKindUser, 2);
  EXPECT_TRUE(Starter().Started());
  EXPECT_EQ(Starter().StartedParts(), kStartedMeta);
  EXPECT_EQ(DObjTrash(), nullptr);
  EXPECT_EQ(TransactionEngine(), nullptr);
  EXPECT_EQ(BlobStore(), nullptr);
  ASSERT_NE(ObjService(), nullptr);
  EXPECT_FALSE(ObjService()->Opened);
  EXPECT_TRUE(Starter().IsNewStore());
  // The service the client start made, watched: its stop must not close it.
  auto watched = std::make_unique<TClosingCounter>();
  TClosingCounter* counter = watched.get();
  SetObjService(std::move(watched));
  Starter().Stop();
  EXPECT_EQ(counter->Closes, 0);
}

TEST_P(DataStarterTest, AFailedStartLeavesTheStarterStoppedWithItsEarlierMode) {
  if (GetParam()) {
    // Nothing for the login to read in a fresh folder: the personal store is made by a full start.
    EXPECT_EQ(ErrorText([&] { Starter().OpenForLogin(); }), personal::kNeedsRepairText);
    EXPECT_FALSE(Starter().Started());
    EXPECT_EQ(Starter().Mode(), armServer);
    EXPECT_EQ(Starter().StartKind(), 0);
    EXPECT_EQ(Starter().Flags(), 0);
    EXPECT_FALSE(ObjService()->Opened);
  }
  // A user's local start on an empty store finds no metadata.
  EXPECT_EQ(ErrorText([&] { Starter().Restart(armLocal, kUserKindUser, 2); }),
            "Локальный запуск не возможен, т.к. в базе отсутствуют метаданные");
  EXPECT_FALSE(Starter().Started());
  EXPECT_EQ(Starter().Mode(), armServer);
  EXPECT_EQ(TransactionEngine(), nullptr);
  EXPECT_EQ(BlobStore(), nullptr);
  EXPECT_FALSE(ObjService()->Opened);
  // Nothing is left behind that keeps the next start from running.
  Starter().Restart(armLocal, kUserKindDesigner, 3);
  EXPECT_TRUE(Starter().Started());
}

TEST_P(DataStarterTest, TheLoginCanReadTheStoreWithoutWriting) {
  Starter().Restart(armLocal, kUserKindDesigner, 3);
  const TIDO ido = CommitObject();
  Starter().Stop();
  ObjService()->Open();
  const int32_t stored = ObjService()->LastTransactionID();
  ObjService()->Close(false);
  const std::map<std::string, std::string> before = personal::testing::FolderPicture(folder_->Path(), {".log"});
  Starter().OpenForLogin();
  EXPECT_NE(MDecl(), nullptr);
  EXPECT_TRUE(Exists(ido));
  EXPECT_NE(OMUsers().UserIDs(), nullptr);  // readable
  EXPECT_EQ(ObjService()->LastTransactionID(), stored);
  EXPECT_EQ(ErrorText([&] { Starter().OpenForLogin(); }), "попытка повторного старта");
  Starter().Stop();
  // Written neither by the open nor by the stop.
  const std::map<std::string, std::string> after = personal::testing::FolderPicture(folder_->Path(), {".log"});
  for (const auto& [name, what] : after) {
    auto it = before.find(name);
    if (it == before.end()) ADD_FAILURE() << "made: " << name;
    else if (it->second != what) ADD_FAILURE() << "changed: " << name;
  }
  for (const auto& [name, what] : before) if (after.count(name) == 0) ADD_FAILURE() << "removed: " << name;
  // The full start follows.
  Starter().Restart(armLocal, kUserKindUser, 2);
  EXPECT_TRUE(Exists(ido));
}

TEST_P(DataStarterTest, TheStartAfterTheLoginTakesOverTheStoreTheLoginOpenedInFull) {
  const bool personal = GetParam();
  Starter().Restart(armLocal, kUserKindDesigner, 3);
  const TIDO ido = CommitObject();
  Starter().Stop();
  auto store_starts = [&] { return StoreLogCount("Хранилище данных: запуск."); };
  Starter().OpenForLogin();
  TCustomObjService* service = ObjService();
  Starter().StopKeepingService();
  EXPECT_FALSE(Starter().Started());
  EXPECT_EQ(ErrorText([&] { Starter().StopKeepingService(); }), "not isStarted");
  // The personal store's reading open is no start's open: it is closed as Stop closes it.
  EXPECT_EQ(service->Opened, !personal);
  const auto starts = store_starts();
  Starter().Restart(armLocal, kUserKindUser, 2);
  if (!personal) {
    EXPECT_EQ(ObjService(), service);
    EXPECT_EQ(store_starts(), starts);  // opened and checked once, by the login
  }
  EXPECT_TRUE(ObjService()->Opened);
  EXPECT_TRUE(Exists(ido));
  const TIDO added = CommitObject();
  Starter().Stop();
  EXPECT_FALSE(ObjService()->Opened);
  // What the start that took the store over committed is stored.
  Starter().Restart(armLocal, kUserKindUser, 2);
  EXPECT_TRUE(Exists(added));
  Starter().Stop();
}

// A store the login's check kept open is closed by a start that took it over and failed, and by
// the starter's end when no start came; either way the store opens again afterwards.
TEST_P(DataStarterTest, AStoreTheLoginKeptOpenIsClosedWhenNoStartKeepsIt) {
  if (GetParam()) GTEST_SKIP() << "the personal store's check opens it only for reading and keeps nothing";
  struct TCase {
    const char* name;
    std::function<void()> after_check;
  };
  const TCase cases[] = {
      // An empty store: a user's local start finds no metadata and fails after the open.
      {"a failed start", [&] {
         EXPECT_EQ(ErrorText([&] { Starter().Restart(armLocal, kUserKindUser, 2); }),
                   "Локальный запуск не возможен, т.к. в базе отсутствуют метаданные");
       }},
      {"the starter's end", [&] {
         DataStarterFinalize();
         DataStarterInitialize();
       }},
  };
  auto store_ends = [&] { return StoreLogCount("Хранилище данных: работа завершена."); };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Starter().OpenForLogin();
    ASSERT_TRUE(ObjService()->Opened);
    Starter().StopKeepingService();
    ASSERT_TRUE(ObjService()->Opened);
    const auto ends = store_ends();
    c.after_check();
    EXPECT_EQ(store_ends(), ends + 1);  // closed in full, once
    Starter().Restart(armLocal, kUserKindDesigner, 3);
    EXPECT_NE(CommitObject(), 0u);
    Starter().Stop();
  }
}

// A personal service whose journal hands out the given identifiers for re-execution.
class TReexecService : public personal::TPersonalObjectService {
public:
  explicit TReexecService(std::vector<int32_t> ids, bool stays = false) : ids_(std::move(ids)), stays_(stays) {}
  bool IsReexecution() override { return !finished_ || stays_; }
  int32_t ReexecFirstID() override { return ids_.empty() ? 0 : ids_.front(); }
  int32_t ReexecLastID() override { return ids_.empty() ? 0 : ids_.back(); }
  bool ReexecNext() override { return ++at_ < ids_.size(); }
  PObj ReexecTransaction() override { return nullptr; }
  int32_t ReexecTransactionID() override { return ids_.at(at_); }
  void FinishReexecution() override { finished_ = true; }
  bool Finished() const { return finished_; }

private:
  std::vector<int32_t> ids_;
  bool stays_;
  bool finished_ = false;
  size_t at_ = static_cast<size_t>(-1);
};

// Records what it re-executes; the listed identifiers fail.
class TRecordingStarter : public TDataStarter {
public:
  TRecordingStarter(uint8_t kind, std::set<int32_t> failing) : failing_(std::move(failing)) { start_kind_ = kind; }
  std::vector<int32_t> Replayed;

protected:
  void ReplayTransaction(PObj) override {
    const int32_t id = ObjService()->ReexecTransactionID();
    Replayed.push_back(id);
    if (failing_.count(id) != 0) RaiseError("сбой транзакции");
  }

private:
  std::set<int32_t> failing_;
};

// Notes each signal with the identifier of the moment.
class TSignalTrace : public TObject {
public:
  void Start(TObject*, intptr_t p) { Note("start", p); }
  void Progress(TObject*, intptr_t p) { Note("progress", p); }
  void Error(TObject*, intptr_t p) { Note("error", p); }
  void End(TObject*, intptr_t p) { Note("end", p); }
  std::vector<std::string> Events;

private:
  void Note(const char* what, intptr_t p) {
    Events.push_back(std::string(what) + " " +
                     std::to_string(reinterpret_cast<TReexecParam*>(p)->CurrentID));
  }
};

TEST_P(DataStarterTest, ReexecutionReportsThroughItsSignalsAndTheManagerDecidesOnFailures) {
  struct Case {
    const char* name;
    uint8_t kind;
    std::vector<int32_t> journal;
    std::set<int32_t> failing;
    std::vector<int32_t> replayed;
    std::vector<std::string> events;
    bool reached_end;
  };
  const Case cases[] = {
      {"nothing to re-execute", kUserKindDesigner, {}, {}, {}, {"start 0", "end 0"}, true},
      {"all go through", kUserKindUser, {7, 8, 9}, {}, {7, 8, 9},
       {"start 0", "progress 7", "progress 8", "progress 9", "end 9"}, true},
      {"a designer skips a failing one", kUserKindDesigner, {7, 8, 9}, {8}, {7, 8, 9},
       {"start 0", "progress 7", "error 7", "progress 8", "progress 9", "end 9"}, true},
      {"a user stops at it", kUserKindUser, {7, 8, 9}, {8}, {7, 8}, {"start 0", "progress 7", "error 7", "end 7"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto service = std::make_unique<TReexecService>(c.journal);
    service->Open();
    SetObjService(std::move(service));
    SetTransactionEngine(std::make_unique<TTransactionEngine>());
    TRecordingStarter starter(c.kind, c.failing);
    TStarterManager manager;
    manager.ConnectTo(starter);
    TSignalTrace trace;
    // Connected after the manager, so called before it: Action is still the loop's own.
    starter.ReexecStartSignal()->Connect(SignalMethod<&TSignalTrace::Start>(&trace));
    starter.ReexecProgressSignal()->Connect(SignalMethod<&TSignalTrace::Progress>(&trace));
    starter.ReexecErrorSignal()->Connect(SignalMethod<&TSignalTrace::Error>(&trace));
    starter.ReexecEndSignal()->Connect(SignalMethod<&TSignalTrace::End>(&trace));
    EXPECT_EQ(starter.ReexecJournal(), c.reached_end);
    EXPECT_EQ(starter.Replayed, c.replayed);
    EXPECT_EQ(trace.Events, c.events);
    EXPECT_EQ(QXGlobalInfo().Replaying.load(), 0);
    SetTransactionEngine(nullptr);
    ObjService()->Close(false);
  }
  const std::vector<std::string> lines = Lines("omtStarterManager");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Переисполнение с 7 по 9 транзакцию начинается"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Переисполнение завершено, порследняя исполнявшаяся транзакци=7"),
            lines.end());
  const std::vector<std::string> starter_lines = Lines("DataStarter");
  EXPECT_NE(std::find(starter_lines.begin(), starter_lines.end(), "Ошибка на транзакции ID=8"), starter_lines.end());
}

TEST_P(DataStarterTest, OpenObjectServiceFinishesOnlyARunThatReachedTheEnd) {
  struct Case {
    const char* name;
    uint8_t kind;
    std::set<int32_t> failing;
    bool stays;           // the service still asks for re-execution after its run
    const char* error;    // "<no error>" when OpenObjectService returns
    bool answer;
    bool finished;        // FinishReexecution was called
    bool opened;          // the service is open afterwards
  };
  const Case cases[] = {
      {"re-executed to its end", kUserKindDesigner, {}, false, "<no error>", true, true, true},
      {"a designer's start skips a failing one", kUserKindDesigner, {8}, false, "<no error>", true, true, true},
      // The service is closed again, not left open for its destructor.
      {"still asking after its run", kUserKindDesigner, {}, true, "<no error>", false, true, false},
      // What was not re-executed stays in the journal for a later start.
      {"a user's start stops at a failing one", kUserKindUser, {8}, false,
       "Переисполнение журнала остановлено на транзакции ID=8. Непереисполненные транзакции сохранены: их "
       "переисполнит запуск дизайнера.",
       false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = std::make_unique<TReexecService>(std::vector<int32_t>{7, 8, 9}, c.stays);
    TReexecService* service = made.get();
    SetObjService(std::move(made));
    SetTransactionEngine(std::make_unique<TTransactionEngine>());
    TRecordingStarter starter(c.kind, c.failing);
    TStarterManager manager;
    manager.ConnectTo(starter);
    bool answer = false;
    EXPECT_EQ(ErrorText([&] { answer = starter.OpenObjectService(); }), c.error);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(service->Finished(), c.finished);
    EXPECT_EQ(service->Opened, c.opened);
    SetTransactionEngine(nullptr);
    if (service->Opened) service->Close(false);
  }
  const std::vector<std::string> lines = Lines("DataStarter");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Ошибка: режим переисполнения активен второй раз."), lines.end());
}

// A file of the size, its bytes counting up.
void WriteSized(const std::string& path, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (size_t i = 0; i < size; ++i) out.put(static_cast<char>('a' + i % 26));
}

TEST_P(DataStarterTest, CleanUpTrimsLogsAtTheirLimit) {
  folder_->WriteConfig(Config(GetParam(), {"[clearing]", "logfilessizemax=100", "logfilessizetrunc=40"}));
  const std::string dir = folder_->Path();
  struct Case {
    const char* name;
    size_t size;
    int64_t after;
  };
  const Case cases[] = {
      {"at.log", 100, 40},     // exactly the limit: trimmed
      {"below.log", 99, 99},   // one byte less: left alone
      {"UPPER.LOG", 150, 40},  // the mask ignores letter case
      {"other.txt", 150, 150},
  };
  for (const Case& c : cases) WriteSized(dir + "/" + c.name, c.size);
  // The program's own log, over the limit too.
  for (int i = 0; i < 10; ++i) TSysLog::WriteTo("test", "строка перед очисткой");
  Starter().CleanUp(kUserKindUser);
  for (const Case& c : cases) EXPECT_EQ(FileSize(dir + "/" + c.name), c.after) << c.name;
  // The tail is what remains.
  std::ifstream in(dir + "/at.log", std::ios::binary);
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string tail = {static_cast<char>('a' + 60 % 26), static_cast<char>('a' + 61 % 26)};
  EXPECT_EQ(kept.substr(0, 2), tail);
  // Lines written after the trim reach the file that is there now.
  EXPECT_LE(FileSize(LogName()), 100);
  TSysLog::WriteTo("test", "строка после очистки");
  EXPECT_EQ(Lines("test").back(), "строка после очистки");
}

TEST_P(DataStarterTest, CleanUpKeepsTheNewestErrorSnapshots) {
  const std::string errors = folder_->Path() + "/Errors";
  const auto now = std::chrono::system_clock::now();
  // count snapshots; the one whose name sorts last is the oldest.
  auto make = [&](const std::string& folder, int count) {
    ForceDirectories(folder);
    for (int i = 0; i < count; ++i) {
      const std::string path = folder + "/Ошибка " + std::to_string(1000 + i) + ".png";
      WriteSized(path, 1);
      FileSetModified(path, now - std::chrono::minutes(i == count - 1 ? 100000 : i));
    }
    WriteSized(folder + "/notes.txt", 1);
    FileSetModified(folder + "/notes.txt", now - std::chrono::hours(100000));
  };
  struct Case {
    const char* folder;
    int count;
  };
  const Case cases[] = {{"", 200}, {"/a", 201}, {"/b", 203}};
  for (const Case& c : cases) make(errors + c.folder, c.count);
  Starter().CleanUp(kUserKindUser);
  for (const Case& c : cases) {
    const std::string folder = errors + c.folder;
    EXPECT_EQ(ListDirectory(folder, "*ошибка*.*").size(), 200u) << c.folder;
    EXPECT_TRUE(FileExists(folder + "/notes.txt"));
    // The oldest goes first, though it is listed last.
    EXPECT_EQ(FileExists(folder + "/Ошибка " + std::to_string(1000 + c.count - 1) + ".png"), c.count <= 200)
        << c.folder;
    EXPECT_TRUE(FileExists(folder + "/Ошибка 1000.png"));
  }
}

TEST_P(DataStarterTest, ADesignersStartCompactsTheSocketsWhenTheSettingAsks) {
  struct Case {
    const char* what;
    bool asked;  // meta\DoSocketOptimization
    int32_t kind;
    bool runs;
  };
  const Case cases[] = {
      {"a designer, asked", true, kUserKindDesigner, true},
      {"a user, asked", true, kUserKindUser, false},
      {"a designer, not asked", false, kUserKindDesigner, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    folder_->WriteConfig(Config(GetParam(), c.asked ? std::vector<std::string>{"[meta]", "DoSocketOptimization=1"}
                                                    : std::vector<std::string>{}));
    const std::vector<std::string> before = Lines("omMetaConstructor");
    Starter().Restart(armLocal, c.kind, 3);
    ASSERT_TRUE(Starter().Started());
    const std::vector<std::string> after = Lines("omMetaConstructor");
    const auto header = std::count(after.begin(), after.end(), "------------Оптимизация сокетов--------------") -
                        std::count(before.begin(), before.end(), "------------Оптимизация сокетов--------------");
    EXPECT_EQ(header, c.runs ? 1 : 0);
    Starter().Stop();
  }
}

// On the model a designer's start makes, with the engine's functionals: an attribute of a settings
// class becomes a user variable and is released again.
TEST_P(DataStarterTest, AUserVariableOfASettingsClassReadsThroughTheOneLocalVariablesReference) {
  Starter().Restart(armLocal, kUserKindDesigner, 3);
  TMetaConstructor& c = RequireMetaConstructor();
  TMetaStructAlteration& alt = StructAlteration();
  alt.BeginAlteration();
  try {
    TType* settings = c.CreateSettingsClass("Параметры");
    // Slot 4 of a user class is kept for the super-object reference.
    c.NewSimpleAttr(settings->IDT, "заполнитель", 0, kIDTString);
    const int32_t first = c.NewSimpleAttr(settings->IDT, "порог", 0, kIDTString)->IDA;
    const int32_t second = c.NewSimpleAttr(settings->IDT, "предел", 0, kIDTString)->IDA;
    TAttr* ref = nullptr;
    EXPECT_FALSE(c.FindLocalVarsRef(settings, ref));
    c.MakeUserVariable(settings, first);
    EXPECT_TRUE(c.IsUserVariable(settings, first));
    ASSERT_TRUE(c.FindLocalVarsRef(settings, ref));
    const TAttr* made_ref = ref;
    c.MakeUserVariable(settings, second);
    EXPECT_TRUE(c.IsUserVariable(settings, second));
    ASSERT_TRUE(c.FindLocalVarsRef(settings, ref));
    EXPECT_EQ(ref, made_ref) << "the second reuses the reference";
    int refs = 0;
    for (TAttr* a = nullptr; settings->NextAttr(a);) refs += a->ValueType() == ref->ValueType() && a->Store == 3;
    EXPECT_EQ(refs, 1);

    c.ReleaseUserVariable(settings, first);
    const TAttr* released = settings->Attrs->ByID(first);
    EXPECT_FALSE(c.IsUserVariable(settings, first));
    EXPECT_EQ(released->Store, 1);
    EXPECT_EQ(released->CalcFunc(), nullptr);
  } catch (...) {
    alt.EndAlteration(false);
    throw;
  }
  alt.EndAlteration(false);
  Starter().Stop();
}

// 200 kill cycles for each service, shared among instances so that they run side by side; the
// enterprise service starts slower, so its cycles are spread wider. QX_STARTER_KILLS sets the cycles
// of every instance.
struct TKillCase {
  bool personal;
  uint32_t seed;
  int cycles;
};
const TKillCase kKillCases[] = {{true, 11, 50},  {true, 12, 50},  {true, 13, 50},  {true, 14, 50},
                                {false, 21, 20}, {false, 22, 20}, {false, 23, 20}, {false, 24, 20},
                                {false, 25, 20}, {false, 26, 20}, {false, 27, 20}, {false, 28, 20},
                                {false, 29, 20}, {false, 30, 20}};

class DataStarterKillTest : public ::testing::TestWithParam<TKillCase>, protected TStarterFixture {
protected:
  void SetUp() override { Open(GetParam().personal); }
  void TearDown() override { Close(); }
};

INSTANTIATE_TEST_SUITE_P(Instances, DataStarterKillTest, ::testing::ValuesIn(kKillCases),
                         [](const ::testing::TestParamInfo<TKillCase>& param) {
                           return std::string(param.param.personal ? "Personal" : "Enterprise") +
                                  std::to_string(param.param.seed);
                         });

// A child process starts the data layer and commits new objects, reporting each committed one on
// the pipe, until it is killed; each next start re-executes what the journal holds.
TEST_P(DataStarterKillTest, AKilledWriterLosesNoCommittedTransaction) {
  const TKillCase& kill_case = GetParam();
  const int kills = std::getenv("QX_STARTER_KILLS") != nullptr ? std::atoi(std::getenv("QX_STARTER_KILLS"))
                                                                : kill_case.cycles;
  Starter().Restart(armLocal, kUserKindDesigner, 3);
  Starter().Stop();
  std::mt19937 random(kill_case.seed);
  std::uniform_int_distribution<int> delay_us(0, kill_case.personal ? 150000 : 600000);
  std::vector<TIDO> committed;
  for (int run = 0; run < kills; ++run) {
    const std::vector<TIDO> reported = test::RunChildUntilKilled<TIDO>(
        static_cast<useconds_t>(delay_us(random)), [](int fd) {
          try {
            TStarterManager manager;
            manager.Connect();
            DataStarter()->Restart(armLocal, kUserKindDesigner, 3);
            for (;;) {
              const TIDO ido = CommitObject();
              if (::write(fd, &ido, sizeof ido) != sizeof ido) ::_exit(3);
            }
          } catch (...) {
            ::_exit(2);
          }
        });
    if (::testing::Test::HasFailure()) return;
    committed.insert(committed.end(), reported.begin(), reported.end());
  }
  // A lost commit gives its identifier out again.
  std::vector<TIDO> sorted = committed;
  std::sort(sorted.begin(), sorted.end());
  const auto twice = std::adjacent_find(sorted.begin(), sorted.end());
  EXPECT_EQ(twice, sorted.end()) << "object " << *twice << " was reported committed twice";
  Starter().Restart(armLocal, kUserKindDesigner, 3);
  for (TIDO ido : committed) ASSERT_TRUE(Exists(ido)) << ido;
  EXPECT_GT(committed.size(), 0u);
}

}  // namespace
}  // namespace qx
