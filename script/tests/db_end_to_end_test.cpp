// The DB module end to end: the real data engine over the personal store. One script writes a
// value with DB::SET inside DB::TRANSWRITE; after the store is closed and opened again, a second
// script reads it with DB::GET inside DB::TRANSREAD through the default outgoing functional.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/data/data_engine.h"
#include "engine/functionals/func_registry.h"
#include "engine/outgoing/simplest_out_funcs.h"
#include "engine/store/storage_methods.h"
#include "engine/tests/engine_model.h"
#include "model/om/om_data_reader.h"
#include "model/session/transaction_engine.h"
#include "model/tests/session_fixture.h"
#include "script/tests/script_fixture.h"

namespace qx {
namespace {

class DBEndToEndTest : public testing::TSessionFixture {
protected:
  void SetUp() override {
    TSessionFixture::SetUp();
    FuncManagerInitialize();
    OutFuncSimplestInitialize();
    data_engine_.reset();
    // A new object refers to itself in the third system attribute.
    model_.AddAttr(model_.Doc(), "Объект", model_.Root(), PhysicOutside);
    name_ = model_.AddAttr(model_.Doc(), "Имя", model_.Std(kIDTString));
    SetMDecl(&model_.Decl());
    StoreFunctionalInitialize();
    engine_data_ = std::make_unique<TDataEngine>();
    engine_data_->Install();
    SetTransactionEngine(std::move(engine_));  // the DB functions reach the installed one
  }
  void TearDown() override {
    if (ThreadContext() != nullptr) InstalledTransactionEngine().EmergencyClose();
    SetTransactionEngine(nullptr);
    engine_data_.reset();
    StoreFunctionalFinalize();
    SetMDecl(nullptr);
    TSessionFixture::TearDown();
  }

  // A host's run: its own root context and reader, the DB parameters for the object.
  std::string RunAsHost(const std::string& script, const TAtomDataAddr* object, TValuePtr<>* result = nullptr) {
    test::TScriptRunner runner;
    TCachedReader reader;
    auto params = std::make_unique<TFuncGetParams>();
    params->Reader = &reader;
    params->ObjectAddr = object;
    params->DefaultTypeID = model_.Doc()->IDT;
    runner.root_->SetItem(kDBParamsItem, std::move(params), true);
    if (result == nullptr) return runner.Outcome(script);
    *result = runner.Run(script);
    return "";
  }

  test::TEngineModel model_;
  TAttr* name_ = nullptr;
  std::unique_ptr<TDataEngine> engine_data_;
};

TEST_F(DBEndToEndTest, AValueSetByOneScriptIsReadByAnotherAfterReopening) {
  TValuePtr<> made;
  RunAsHost("USE DB; DB::TRANSWRITE(($d := DB::CREATE(); DB::SET(%{" + std::to_string(name_->IDA) +
                "}, 'сохранено', $d); $d))",
            nullptr, &made);
  ASSERT_NE(made, nullptr);
  const auto* address = AtomAs<TAtomDataAddr>(made->AsAtomValue()->GetAtom());
  ASSERT_NE(address, nullptr);
  const std::unique_ptr<TAtomDataAddr> object = CloneDataAddr(address);
  made.reset();
  ASSERT_NE(service_->LastTransactionID(), 0);

  SetObjService(nullptr);  // the store closes
  SetTransactionEngine(std::make_unique<TTransactionEngine>());
  OpenService();

  EXPECT_EQ(RunAsHost("USE DB; DB::TRANSREAD(DB::GET(%{" + std::to_string(name_->IDA) + "}))", object.get()),
            "'сохранено'");
  EXPECT_EQ(RunAsHost("USE DB; DB::TRANSREAD(DB::GET(%{1}))", object.get()), std::to_string(model_.Doc()->IDT));
}

}  // namespace
}  // namespace qx
