// The data engine from end to end on the personal store: the session fixture's store, the model of
// engine_model.h with the object attribute, the super class and its trash, the registry with the
// simplest outgoing functionals, the storage methods, the data engine installed, a global
// transaction engine of one start with the trash, and the super object made. A test adds its own
// types in AddTypes, before the declaration is installed; it can reopen the store under a new start
// and replay the journal into an empty one.
#pragma once

#include <gtest/gtest.h>

#include <functional>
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
#include "model/session/transaction_engine.h"
#include "model/tests/session_fixture.h"
#include "model/transactions/actions.h"
#include "model/values/list_values.h"

namespace qx::test {

class TStoreEngineFixture : public testing::TSessionFixture {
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
    AddTypes();
    SetMDecl(&model_.Decl());
    FuncManagerInitialize();
    OutFuncSimplestInitialize();
    StartUnits();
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
  // The test's own types and attributes.
  virtual void AddTypes() = 0;
  // Start-up units of further functional libraries.
  virtual void StartUnits() {}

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
    TModifyBlock block(Engine(), 0, can_rollback);
    body();
  }
  template <class T>
  T InRead(const std::function<T()>& body) {
    TReadBlock read(Engine());
    return body();
  }
  TIDO Create(int32_t idt, TIDO ido = 0) {
    TActionCreateNewObject action;
    action.SetTypeID(idt);
    action.IDO = static_cast<int32_t>(ido);
    Engine().ExecuteAction(action);
    return static_cast<TIDO>(action.IDO);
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
    return InRead<std::vector<TIDO>>([&] { return Listed(1, *trash_attr_); });
  }
  static std::vector<std::string> Same(size_t n, const std::string& state) {
    return std::vector<std::string>(n, state);
  }

  TEngineModel model_;
  TAttr* trash_attr_ = nullptr;
  std::unique_ptr<TDataEngine> engine_data_;
  std::unique_ptr<TDObjTrash> trash_;
};

}  // namespace qx::test
