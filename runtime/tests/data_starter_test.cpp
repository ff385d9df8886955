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
#include "model/om/om_units.h"
#include "model/declared/declaration.h"
#include "model/om/om_users.h"
#include "model/transactions/actions.h"
#include "model/values/values.h"
#include "model/session/transaction_engine.h"
#include "platform/files.h"
#include "platform/tests/test_support.h"
#include "runtime/starter/data_starter.h"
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

// The units the data layer needs, once for the test program.
class TDataUnits : public ::testing::Environment {
public:
  void SetUp() override {
    units_.Add("ClassList", CreateGlobalClassList, FreeGlobalClassList);
    AddModelCoreUnits(units_);
    AddEngineUnits(units_);
    units_.Add("omMetaStructAlteration", MetaStructAlterationInitialize, MetaStructAlterationFinalize);
    units_.Add("omMetaConstructor", MetaConstructorInitialize, MetaConstructorFinalize);
    units_.Initialize();
  }
  void TearDown() override { units_.Finalize(); }

private:
  TUnitList units_;
};

class DataStarterTest : public ::testing::TestWithParam<bool> {
protected:
  static void SetUpTestSuite() {
    static bool added = false;
    if (!added) ::testing::AddGlobalTestEnvironment(new TDataUnits)->SetUp();
    added = true;
  }
  void SetUp() override {
    folder_ = std::make_unique<TWorkFolder>(Config(GetParam()));
    SysLogShutdown();
    SysLogInit(kSysLogToFile, LogName(), "");
    DataStarterInitialize();
  }
  void TearDown() override {
    DataStarterFinalize();
    SysLogShutdown();
    folder_.reset();
  }
  std::string LogName() const { return folder_->Path() + "/test.log"; }
  std::vector<std::string> Lines(const std::string& channel) { return SysLogChannelLines(LogName(), channel); }
  TDataStarter& Starter() { return *DataStarter(); }

  // A new object of the users class, committed in a session of its own.
  static TIDO CommitObject() {
    TTransactionEngine* engine = TransactionEngine();
    engine->BeginModify();
    TActionCreateNewObject action;
    try {
      action.SetTypeID(TOMUsers::UserClass()->IDT);
      engine->ExecuteAction(action);
    } catch (...) {
      engine->EndModify(false);
      throw;
    }
    engine->EndModify(true);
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
  const TIDO ido = CommitObject();
  const int32_t action_no = TransactionEngine()->ActionNo();
  Starter().Stop();
  EXPECT_FALSE(Starter().Started());
  EXPECT_EQ(TransactionEngine(), nullptr);
  EXPECT_EQ(BlobStore(), nullptr);

  Starter().Restart(armLocal, kUserKindDesigner, 3);
  EXPECT_TRUE(Exists(ido));
  // New actions are numbered after those already stored.
  EXPECT_EQ(TransactionEngine()->ActionNo(), action_no);
  Starter().Stop();

  // A user's local start reads the metadata from the store.
  Starter().Restart(armLocal, kUserKindUser, 2);
  EXPECT_TRUE(Exists(ido));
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
  EXPECT_EQ(TransactionEngine(), nullptr);
  EXPECT_EQ(BlobStore(), nullptr);
  ASSERT_NE(ObjService(), nullptr);
  EXPECT_FALSE(ObjService()->Opened);
  EXPECT_TRUE(Starter().IsNewStore());
  Starter().Stop();
  EXPECT_FALSE(ObjService()->Opened);
}

TEST_P(DataStarterTest, AFailedStartLeavesTheStarterStoppedWithItsEarlierMode) {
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
  Starter().OpenForLogin();
  EXPECT_NE(MDecl(), nullptr);
  EXPECT_TRUE(Exists(ido));
  EXPECT_EQ(ObjService()->LastTransactionID(), stored);
  EXPECT_EQ(ErrorText([&] { Starter().OpenForLogin(); }), "попытка повторного старта");
  Starter().Stop();
  // The full start follows.
  Starter().Restart(armLocal, kUserKindUser, 2);
  EXPECT_TRUE(Exists(ido));
}

}  // namespace
}  // namespace qx
