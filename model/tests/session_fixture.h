// Shared by the session and transaction engine tests: a personal object service in a private
// working folder, the log written to a file there, the journalled action classes registered, one
// transaction engine and the store data engine; with the helpers that create objects and write and
// read one 4-byte value of an object in sessions of their own or in the session open now, the data
// start that re-executes what a crash left, and the replay of the whole journal into the emptied store.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/blob.h"
#include "foundation/files/syslog.h"
#include "foundation/registry/global_info.h"
#include "foundation/tests/test_support.h"
#include "model/session/transaction_engine.h"
#include "model/tests/store_data_engine.h"
#include "model/transactions/actions.h"
#include "model/values/dobj_ref.h"
#include "model/values/session_context.h"
#include "storage/personal/personal_service.h"
#include "storage/tests/personal_store_fixture.h"

namespace qx::testing {

constexpr int32_t kTestIDT = 40;

class TSessionFixture : public ::testing::Test {
protected:
  void SetUp() override {
    folder_ = std::make_unique<personal::testing::TWorkFolder>(
        std::vector<std::string>{"[object_service]", "ArchiveDeep=0"});
    SysLogShutdown();
    SysLogInit(kSysLogToFile, LogName(), "");
    OpenService();
    RegisterTransactionActions();
    engine_ = std::make_unique<TTransactionEngine>();
    data_engine_ = std::make_unique<TStoreDataEngine>();
  }
  void TearDown() override {
    if (ThreadContext() != nullptr) engine_->EmergencyClose();
    data_engine_.reset();
    engine_.reset();
    SetObjService(nullptr);
    SysLogShutdown();
    folder_.reset();
  }

  void OpenService() {
    auto service = std::make_unique<personal::TPersonalObjectService>();
    service->Open();
    service_ = service.get();
    SetObjService(std::move(service));
  }

  std::string LogName() const { return folder_->Path() + "/test.log"; }
  // The texts of the log's lines on the channel, in order.
  std::vector<std::string> LogTexts(const std::string& channel) { return SysLogChannelLines(LogName(), channel); }
  // The last stored transaction; nil when the journal is empty.
  std::unique_ptr<TTransaction> LastStored() {
    if (service_->LastTransactionID() == 0) return nullptr;
    service_->ReadLastTransaction();
    PObj blob = ObjCopy(service_->Transaction);
    service_->ReleaseTransaction();
    return TTransaction::CreateFromBlob(blob, true);
  }

  // The whole journal replayed by the engine, transaction by transaction, into the emptied store, as
  // the data start re-executes a journal.
  void ReplayJournal(TTransactionEngine& engine) {
    std::vector<TObjHolder> journal;
    const int32_t last = service_->LastTransactionID();
    for (int32_t id = 1; id <= last; ++id) {
      service_->ReadTransaction(id);
      ASSERT_NE(service_->Transaction, nullptr) << id;
      journal.emplace_back(ObjCopy(service_->Transaction));
    }
    service_->ReleaseTransaction();
    service_->ClearData();
    service_->ClearJournal();
    service_->Close(false);
    service_->Open();
    QXGlobalInfo().Replaying = 1;
    for (const TObjHolder& stream : journal) {
      QXGlobalInfo().ReplayStream = stream.get();
      EXPECT_NO_THROW(engine.ReplayTransaction(stream.get()));
    }
    QXGlobalInfo().Replaying = 0;
    QXGlobalInfo().ReplayStream = nullptr;
  }

  // The data start: re-executes what the store kept for re-execution (the transactions a crash left
  // in the journal ahead of the data), then sets the engine's action number from the last stored
  // transaction.
  void StartData(TTransactionEngine& engine) {
    if (service_->IsReexecution()) {
      QXGlobalInfo().Replaying = 1;
      while (service_->ReexecNext()) {
        PObj stream = service_->ReexecTransaction();
        QXGlobalInfo().ReplayStream = stream;
        engine.ReplayTransaction(stream);
      }
      QXGlobalInfo().Replaying = 0;
      QXGlobalInfo().ReplayStream = nullptr;
      service_->FinishReexecution();
      service_->Close(false);
      service_->Open();
    }
    if (service_->LastTransactionID() == 0) return;
    service_->ReadLastTransaction();
    auto last = TTransaction::CreateFromBlob(service_->Transaction, false);
    engine.SetActionNo(last->FirstActionNumber() + last->Actions()->Count() - 1);
    service_->ReleaseTransaction();
  }

  // In the open modify session.
  TIDO Create(TIDO ido = 0) {
    TActionCreateNewObject action;
    action.SetTypeID(kTestIDT);
    action.IDO = static_cast<int32_t>(ido);
    engine_->ExecuteAction(action);
    return static_cast<TIDO>(action.IDO);
  }
  std::unique_ptr<TActionSetAtomValue2> SetAction(TIDO ido, uint32_t ida, uint32_t value) {
    auto action = std::make_unique<TActionSetAtomValue2>();
    action->SetObject(TAtomDataAddr::CreateFor(ido));
    action->SetValue(PathTo(ida));
    uint8_t bytes[4];
    PutLE32(bytes, value);
    action->SetData(bytes, 4);
    return action;
  }
  bool Set(TIDO ido, uint32_t ida, uint32_t value) { return engine_->ExecuteAction(*SetAction(ido, ida, value)); }
  // An action writing the atom into the object's attribute.
  static std::unique_ptr<TActionSetAtomValue2> AtomSetAction(TIDO ido, uint32_t ida, const TAtomValue& atom) {
    auto action = std::make_unique<TActionSetAtomValue2>();
    action->SetObject(TAtomDataAddr::CreateFor(ido));
    action->SetValue(PathTo(ida));
    action->SetData(atom.DataPointer(), atom.DataSize());
    return action;
  }
  // The value as the open session sees it; 0 when the object has none.
  static uint32_t ValueNow(TIDO ido, uint32_t ida) {
    std::unique_ptr<HDSPService> point = HDSPService::CreateByID(ido);
    int32_t size = 0;
    const uint8_t* data = point->ReadDataAt(static_cast<int32_t>(ida), 0, size);
    return data == nullptr || size != 4 ? 0 : GetLE32(data);
  }
  // The committed value, read in a read session of its own.
  uint32_t Committed(TIDO ido, uint32_t ida) {
    TReadBlock read(*engine_);
    return ValueNow(ido, ida);
  }

  std::unique_ptr<personal::testing::TWorkFolder> folder_;
  personal::TPersonalObjectService* service_ = nullptr;
  std::unique_ptr<TTransactionEngine> engine_;
  std::unique_ptr<TStoreDataEngine> data_engine_;
};

}  // namespace qx::testing
