// The data engine's test fixture: the model of engine_model.h as the global declaration, a memory
// object service (its states nest temporary states over write states, as the nested blocks of actions
// need) or, for a fixture that sets keep_personal_store_, the session fixture's personal store, the
// log in a private folder, the transaction engine, the data engine installed as the data layer's
// engine, the storage methods of modes 1 to 4, and an open modify block.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/data/data_engine.h"
#include "engine/store/storage_methods.h"
#include "engine/tests/engine_model.h"
#include "engine/tests/fake_services.h"
#include "model/transactions/actions.h"
#include "model/values/list_values.h"
#include "model/tests/session_fixture.h"
#include "storage/tests/memory_obj_service.h"

namespace qx::test {

class TEngineFixture : public qx::testing::TSessionFixture {
protected:
  void SetUp() override {
    TSessionFixture::SetUp();
    data_engine_.reset();
    if (!keep_personal_store_) SetObjService(std::make_unique<TMemoryObjService>());
    SetMDecl(&model_.Decl());
    StoreFunctionalInitialize();
    engine_data_ = std::make_unique<TDataEngine>();
    engine_data_->RecordWave = true;
    SetDataEngine(engine_data_.get());
    engine_->BeginModify();
  }
  void TearDown() override {
    if (ThreadContext() != nullptr) engine_->EmergencyClose();
    SetDataEngine(nullptr);
    engine_data_.reset();
    StoreFunctionalFinalize();
    SetMDecl(nullptr);
    TSessionFixture::TearDown();
  }

  TDataEngine& DE() { return *engine_data_; }
  // A new stored object of the type in the open block.
  std::unique_ptr<TStructVal> NewObject(TType* type = nullptr) {
    type = type == nullptr ? model_.Doc() : type;
    std::unique_ptr<TStructVal> obj = TStructVal::CreateNew(type, 0);
    obj->WriteAttr(1, 0, Number(type->IDT).get());
    return obj;
  }
  // One committed change of a single value; whether it changed.
  bool Change(TStructVal& obj, TAttr* attr, std::unique_ptr<TCustomVal> value, int32_t element = 0) {
    TModifyScope modify(DE(), &obj, obj.MapAttr(attr), mcValue, element);
    static_cast<TSingleModifier*>(modify->GetModifier())->SetNewValue(std::move(value));
    bool changed = false;
    modify.Commit(&changed);
    return changed;
  }
  // An outside list of references to the objects, the i-th address tagged with tags[i] where given.
  static std::unique_ptr<TInnerListVal> References(const std::vector<TIDO>& idos, TType* entity,
                                                   const std::vector<int32_t>& tags = {}) {
    auto list = std::make_unique<TInnerListVal>();
    list->Entity = entity;
    list->Method = vmOutside;
    for (size_t i = 0; i < idos.size(); ++i) {
      auto address = TAtomDataAddr::CreateFor(idos[i]);
      if (i < tags.size()) address->SetRootTag(tags[i]);
      list->Add(nullptr, address.get());
    }
    return list;
  }
  // --- journalled actions through the transaction engine, in the open block ---
  // A new object of the type; its identifier.
  TIDO CreateObjectAction(TType* type) {
    TActionCreateNewObject action;
    action.SetTypeID(type->IDT);
    EXPECT_TRUE(engine_->ExecuteAction(action));
    return static_cast<TIDO>(action.IDO);
  }
  // The atom written into the object's attribute; an error of the action passes on.
  void SetAtomAction(TIDO ido, TAttr* attr, const TAtomValue& atom) {
    engine_->ExecuteAction(*AtomSetAction(ido, static_cast<uint32_t>(attr->IDA), atom));
  }
  static std::string Read(TStructVal& obj, TAttr* attr, int32_t element = 0) {
    std::unique_ptr<TCustomVal> value = obj.ReadAttr(attr->IDA, element);
    return value == nullptr ? "<nil>" : value->GetText();
  }

  bool keep_personal_store_ = false;  // set before SetUp
  TEngineModel model_;
  TFakeFuncServices services_;
  std::unique_ptr<TDataEngine> engine_data_;
};

}  // namespace qx::test
