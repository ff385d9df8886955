// The script functional end to end: the real data engine over the personal store computes an
// order's total by a script that reads the order's quantity through DB::GET. Changes of the
// quantity and of the script text arrive as transaction actions and the committed totals survive
// reopening the store; a script error fails the wave, the transaction is rolled back and the error
// is logged with its place.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/functionals/func_registry.h"
#include "engine/outgoing/simplest_out_funcs.h"
#include "engine/tests/engine_fixture.h"
#include "model/transactions/actions.h"
#include "platform/codepage.h"
#include "script/functional/script_in_funcs.h"

namespace qx::test {
namespace {

class ScriptFuncEndToEndTest : public TEngineFixture {
protected:
  void SetUp() override {
    keep_personal_store_ = true;
    FuncManagerInitialize();
    OutFuncSimplestInitialize();
    ScriptInFuncsInitialize();
    TEngineModel::AddAttr(model_.Root(), "Объект", model_.Root(), PhysicOutside);
    order_ = model_.AddType("Заказ", tkcClass, model_.Root());
    quantity_ = TEngineModel::AddAttr(order_, "Количество", model_.Std(kIDTNumber));
    script_ = TEngineModel::AddAttr(order_, "Формула", model_.Std(kIDTString));
    total_ = TEngineModel::AddAttr(order_, "Итого", model_.Std(kIDTNumber));
    total_->SetCalcFunc(TFunctional::Create(TInFunc_Sсript::StaticClass(), total_, 2));
    Feed(script_, 1);    // the script text
    Feed(quantity_, 7);  // ParamNum1: a change of the quantity recomputes the total
    TEngineFixture::SetUp();
    SetFuncServices(&DE());
    engine_->EndModify(true);
  }
  void TearDown() override {
    TEngineFixture::TearDown();
    OutFuncSimplestFinalize();
    FuncManagerFinalize();
  }
  // The attribute's value goes into the total's parameter on every set.
  void Feed(TAttr* source, int32_t param) {
    TSocket* in = TEngineModel::AddSocket(total_, {.Kind = skMain, .Vector = svIn});
    in->Code1 = param;
    in->Code2 = 2;
    TSocket* out = TEngineModel::AddMain(source);
    out->SetS = in;
    out->SetA = total_;
    in->GetS = out;
    in->GetA = source;
  }
  // One transaction of the user setting the attributes of the order (a new one when ido is 0);
  // answers the order, 0 when the transaction was rolled back.
  TIDO Change(TIDO ido, std::vector<std::pair<TAttr*, std::unique_ptr<TAtomValue>>> values) {
    engine_->BeginModify(kUser, true, 0);
    bool done = true;
    if (ido == 0) {
      TActionCreateNewObject create;
      create.SetTypeID(order_->IDT);
      done = engine_->ExecuteAction(create);
      ido = static_cast<TIDO>(create.IDO);
    }
    for (auto& [attr, atom] : values) {
      if (!done) break;
      TActionSetAtomValue2 set;
      set.SetObject(TAtomDataAddr::CreateFor(ido));
      auto path = std::make_unique<TAtomPath>();
      path->AddStepOf(static_cast<uint32_t>(attr->IDA), 0);
      set.SetValue(std::move(path));
      set.SetData(atom->DataPointer(), atom->DataSize());
      done = engine_->ExecuteAction(set);
    }
    engine_->EndModify(true);
    return done ? ido : 0;
  }
  static std::unique_ptr<TAtomValue> Quantity(double x) { return TAtomFloat::CreateFrom(x); }
  std::unique_ptr<TAtomValue> Formula(const std::string& body) {
    const std::string quantity = "DB::GET(%{" + std::to_string(quantity_->IDA) + "})";
    std::string text = "USE DB; " + body;
    for (size_t at = text.find("$Q"); at != std::string::npos; at = text.find("$Q")) text.replace(at, 2, quantity);
    formula_ = text;
    return TAtomString::CreateFrom(text);
  }
  // The stored quantity and total after the store was closed and opened again.
  std::string AfterReopening(TIDO ido) {
    SetObjService(nullptr);
    OpenService();
    engine_->BeginRead();
    std::unique_ptr<TStructVal> order = TStructVal::CreateByID(ido);
    const std::string values = Read(*order, quantity_) + " " + Read(*order, total_);
    order.reset();
    engine_->EndRead();
    return values;
  }

  static constexpr int32_t kUser = 3;
  TType* order_ = nullptr;
  TAttr* quantity_ = nullptr;
  TAttr* script_ = nullptr;
  TAttr* total_ = nullptr;
  std::string formula_;
};

TEST_F(ScriptFuncEndToEndTest, TheTotalFollowsTheQuantityAndTheScript) {
  std::vector<std::pair<TAttr*, std::unique_ptr<TAtomValue>>> first;
  first.emplace_back(script_, Formula("$Q * 2"));
  first.emplace_back(quantity_, Quantity(3));
  const TIDO order = Change(0, std::move(first));
  ASSERT_NE(order, 0u);
  EXPECT_EQ(AfterReopening(order), "3 6");

  std::vector<std::pair<TAttr*, std::unique_ptr<TAtomValue>>> second;
  second.emplace_back(quantity_, Quantity(5));
  ASSERT_EQ(Change(order, std::move(second)), order);
  EXPECT_EQ(AfterReopening(order), "5 10");

  std::vector<std::pair<TAttr*, std::unique_ptr<TAtomValue>>> third;
  third.emplace_back(script_, Formula("$Q + 100"));
  ASSERT_EQ(Change(order, std::move(third)), order);
  EXPECT_EQ(AfterReopening(order), "5 105");
  EXPECT_TRUE(LogTexts("Script").empty());
}

TEST_F(ScriptFuncEndToEndTest, AScriptErrorRollsTheChangeBackAndIsLogged) {
  std::vector<std::pair<TAttr*, std::unique_ptr<TAtomValue>>> first;
  first.emplace_back(script_, Formula("IF $Q > 100 THEN ERROR('слишком много'); $Q * 2"));
  first.emplace_back(quantity_, Quantity(5));
  const TIDO order = Change(0, std::move(first));
  ASSERT_NE(order, 0u);
  const std::string formula = formula_;

  std::vector<std::pair<TAttr*, std::unique_ptr<TAtomValue>>> failing;
  failing.emplace_back(quantity_, Quantity(500));
  EXPECT_EQ(Change(order, std::move(failing)), 0u);
  EXPECT_EQ(AfterReopening(order), "5 10");

  // The place is just after the failing call; the excerpt starts 50 characters before it.
  const std::string call = "ERROR('слишком много')";
  const int32_t before = static_cast<int32_t>(Utf8Length(formula.substr(0, formula.find(call) + call.size())));
  ASSERT_GT(before, 50);
  const std::vector<std::string> lines = LogTexts("Script");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Ошибка <col:" + std::to_string(before) + ",row:1> слишком много");
  EXPECT_EQ(lines[1], "..." + Utf8Copy(formula, before - 49, 50) + "<!>" + Utf8Copy(formula, before + 1, 50) + "...");
}

}  // namespace
}  // namespace qx::test
