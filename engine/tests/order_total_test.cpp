// An order's total on the personal store: the sum of its main line and of the lines of its list,
// computed by the built-in sum as the lines are added and changed through the transaction engine,
// kept across reopening the store, and an edited total written back into the main line.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/functionals/func_registry.h"
#include "engine/incoming/num_in_funcs.h"
#include "engine/outgoing/simplest_out_funcs.h"
#include "engine/tests/engine_fixture.h"
#include "model/transactions/actions.h"

namespace qx::test {
namespace {

class OrderTotalTest : public TEngineFixture {
protected:
  void SetUp() override {
    keep_personal_store_ = true;
    FuncManagerInitialize();
    OutFuncSimplestInitialize();
    // The object attribute (IDA 3), which a new object fills with its own address.
    TEngineModel::AddAttr(model_.Root(), "Объект", model_.Root(), PhysicOutside);
    line_ = model_.AddType("Строка заказа", tkcClass, model_.Root());
    amount_ = TEngineModel::AddAttr(line_, "Сумма", model_.Std(kIDTNumber));
    order_ = model_.AddType("Заказ", tkcClass, model_.Root());
    main_line_ = TEngineModel::AddAttr(order_, "Первая строка", line_, PhysicOutside);
    lines_ = TEngineModel::AddAttr(order_, "Строки", line_, MakeValuePhysic(0, 1, vmOutside, vcSimple));
    total_ = TEngineModel::AddAttr(order_, "Итого", model_.Std(kIDTNumber));
    total_->SetCalcFunc(TFunctional::Create(TInFunc_NumAdditive::StaticClass(), total_, 2));
    // Both "+" routes end at a line's amount; each line names its order back for the wave. Only
    // the main line's route is reversed: the list's would need an iterative reverse.
    TSocket* main_in = Route(main_line_, TEngineModel::AddAttr(line_, "Заказ (первая)", order_, PhysicOutside));
    Route(lines_, TEngineModel::AddAttr(line_, "Заказ", order_, PhysicOutside));
    main_in->SetFlag(kSockReverse, true);
    total_->HasReverseSockets = true;
    TEngineFixture::SetUp();
    SetFuncServices(&DE());
  }
  void TearDown() override {
    TEngineFixture::TearDown();
    OutFuncSimplestFinalize();
    FuncManagerFinalize();
  }
  // The "+" route over the order's reference forward; a line placed there fills back.
  TSocket* Route(TAttr* forward, TAttr* back) {
    back_[forward] = back;
    return TEngineModel::AddCrossRoute(total_, forward, amount_, back);
  }

  // --- the actions of a session ---
  void SetAmount(TIDO line, double x) { SetAtomAction(line, amount_, *TAtomFloat::CreateFrom(x)); }
  // A new line with its amount, as the order's main line or one more line of its list.
  TIDO AddLine(TIDO order, TAttr* place, double amount) {
    const TIDO line = CreateObjectAction(line_);
    SetAtomAction(line, back_[place], *TAtomDataAddr::CreateFor(order));
    std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateFor(line);
    if (place == lines_) {
      TActionDObjSetCurrent current;
      current.SetAddress(TAtomDataAddr::CreateFor(order));
      engine_->ExecuteAction(current);
      TActionListInsert insert;
      auto path = std::make_unique<TAtomPath>();
      path->AddStepOf(static_cast<uint32_t>(lines_->IDA), 0);
      insert.SetValue(std::move(path));
      insert.SetData(address->DataPointer(), address->DataSize());
      engine_->ExecuteAction(insert);
    } else {
      SetAtomAction(order, main_line_, *address);
    }
    SetAmount(line, amount);
    return line;
  }

  // Commits the session, closes and reopens the store, and reads the values in a read session.
  std::vector<std::string> CommitReopenAndRead(const std::vector<std::pair<TIDO, TAttr*>>& values) {
    engine_->EndModify(true);
    SetObjService(nullptr);
    OpenService();
    engine_->BeginRead();
    std::vector<std::string> texts;
    for (const auto& [ido, attr] : values) texts.push_back(Read(*TStructVal::CreateByID(ido), attr));
    engine_->EndRead();
    engine_->BeginModify();
    return texts;
  }

  TType* line_ = nullptr;
  TType* order_ = nullptr;
  TAttr* amount_ = nullptr;
  TAttr* main_line_ = nullptr;
  TAttr* lines_ = nullptr;
  TAttr* total_ = nullptr;
  std::map<TAttr*, TAttr*> back_;
};

TEST_F(OrderTotalTest, TheTotalFollowsItsLinesAndAnEditGoesIntoTheMainLine) {
  const TIDO order = CreateObjectAction(order_);
  const TIDO first = AddLine(order, main_line_, 5);
  const TIDO second = AddLine(order, lines_, 7);
  const TIDO third = AddLine(order, lines_, 2);
  EXPECT_EQ(CommitReopenAndRead({{order, total_}}), (std::vector<std::string>{"14"}));

  // A line changed and a line added in the next session.
  SetAmount(third, 4);
  const TIDO fourth = AddLine(order, lines_, 1);
  EXPECT_EQ(CommitReopenAndRead({{order, total_}}), (std::vector<std::string>{"17"}));

  // The edited total is reversed into the main line: 20 less the other lines' 7 + 4 + 1.
  SetAtomAction(order, total_, *TAtomFloat::CreateFrom(20));
  EXPECT_EQ(CommitReopenAndRead({{order, total_}, {first, amount_}, {second, amount_}, {third, amount_}, {fourth, amount_}}),
            (std::vector<std::string>{"20", "8", "7", "4", "1"}));
}

}  // namespace
}  // namespace qx::test
