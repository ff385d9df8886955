// The text-formula limit: values accepted and refused by the formula, the words that name the new
// value, string operands as word masks, the errors that are no refusal, the password kept out of the
// refusal, and, over the data engine on the personal store, a refused value that is never stored.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/functionals/func_registry.h"
#include "engine/functionals/source_funcs.h"
#include "engine/incoming/formula_limit.h"
#include "engine/outgoing/simplest_out_funcs.h"
#include "engine/tests/engine_fixture.h"
#include "engine/tests/in_func_test_support.h"
#include "foundation/tests/test_support.h"
#include "model/om/om_users.h"
#include "model/transactions/actions.h"
#include "model/values/transact_errors.h"

namespace qx::test {
namespace {

constexpr const char* kRefusal = "Новое значение атрибута: %s, равное: %s не соответствует ограничению: %s";

class FormulaLimitTest : public InFuncTest {
protected:
  void SetUp() override {
    FuncManagerInitialize();
    LimitTextFormulaInitialize();
    limit_ = MakeRegistered<TInLimit_TextFormula>(&attr_, 3);
  }
  // "ok", "refused: <text>", or the error raised.
  std::string Check(const std::string& formula, std::unique_ptr<TCustomVal> value) {
    services_.Sources.clear();
    services_.AddSource(1, Text(formula));
    return CheckNew(std::move(value));
  }
  std::string CheckNew(std::unique_ptr<TCustomVal> value) {
    TSingleModifier modifier(nullptr, nullptr, std::move(value));
    TLimitValParams p;
    p.Attr = &attr_;
    p.Modifier = &modifier;
    std::string answer;
    const std::string error = ErrorText([&] { answer = limit_->CheckValue(p) ? "ok" : "refused: " + p.ErrorText; }, "");
    return error.empty() ? answer : "error: " + error;
  }
  std::unique_ptr<TInLimit_TextFormula> limit_;
};

TEST_F(FormulaLimitTest, WithoutAFormulaEveryValueIsAccepted) {
  Owner(kIDTNumber);
  EXPECT_EQ(CheckNew(Number(-1)), "ok");  // no source
  for (const char* text : {"", "  ", "\t"}) EXPECT_EQ(Check(text, Number(-1)), "ok") << text;
  // A cleared value is not checked.
  EXPECT_EQ(Check("x > 0", nullptr), "ok");
  services_.Sources.clear();
  services_.AddSource(1, Number(1));  // the formula must be a text
  EXPECT_EQ(CheckNew(Number(1)), "error: Invalid class typecast");
}

TEST_F(FormulaLimitTest, ANumberInsideTheBoundsIsAcceptedAndOneOutsideRefused) {
  Owner(kIDTNumber);
  attr_.Name = "Процент";
  const std::string formula = "x >= 0 and x <= 100";
  EXPECT_EQ(Check(formula, Number(50)), "ok");
  EXPECT_EQ(Check(formula, Number(0)), "ok");
  EXPECT_EQ(Check(formula, Number(150)), "refused: " + Format(kRefusal, attr_.Name, std::string("150"), formula));
  // The message quotes the formula as it was given, blanks included.
  const std::string padded = "  x <= 100 ";
  EXPECT_EQ(Check(padded, Number(100.5)),
            "refused: " + Format(kRefusal, attr_.Name, std::string("100,5"), padded));
  // Not a refusal but an error: no logic result, a formula that does not parse, an operand the
  // number cannot read, operands the operator has no result for.
  EXPECT_EQ(Check("x + 1", Number(5)), "error: Invalid class typecast");
  EXPECT_EQ(Check("x > (1", Number(5)), "error: Ожидается \")\"");
  EXPECT_EQ(Check("x > 1 )", Number(5)), "error: В хвосте белиберда!");
  EXPECT_NE(Check("x > abc", Number(5)).rfind("error: ", 0), std::string::npos);
  EXPECT_EQ(Check("(x > 1) + 1 = 2", Number(5)), "error: Ошибка вычисления");
  // The grouping the formulas were written for: (x + 1 * 2) * 3, not x + 6.
  EXPECT_EQ(Check("x + 1 * 2 * 3 = 15", Number(3)), "ok");
  // "not" binds over the comparison after it; its empty left operand is no number to read.
  for (const char* negated : {"not x > 100", "x >= 0 and not x > 100"}) {
    EXPECT_EQ(Check(negated, Number(50)), "ok") << negated;
    EXPECT_EQ(Check(negated, Number(150)).rfind("refused: ", 0), 0u) << negated;
  }
  // An empty operand elsewhere is still read, and a number cannot be empty.
  EXPECT_EQ(Check("x > ", Number(5)).rfind("error: ", 0), 0u);
}

TEST_F(FormulaLimitTest, EverySelfWordNamesTheNewValue) {
  Owner(kIDTNumber);
  for (const char* formula : {"value <> 0", "self <> 0", "val <> 0", "? <> 0", "X <> 0", "SELF<>0", "0 <> Val"}) {
    EXPECT_EQ(Check(formula, Number(5)), "ok") << formula;
    EXPECT_EQ(Check(formula, Number(0)).rfind("refused: ", 0), 0u) << formula;
  }
  // Another word is an operand of the value's class: here a number it cannot read.
  EXPECT_EQ(Check("xx <> 0", Number(5)).rfind("error: ", 0), 0u);
}

TEST_F(FormulaLimitTest, OnAStringTheOperandsAreMasksAndQuotesAreKept) {
  Owner(kIDTString);
  struct Row {
    const char* formula;
    const char* value;
    bool accepted;
  };
  const Row rows[] = {
      // x >= abc: abc is the mask, found in the value in any case.
      {"x >= abc", "xxABCyy", true},
      {"x >= abc", "ab", false},
      // x <= abc: the value is the mask, its parts found in abc.
      {"x <= abc", "a*c", true},
      {"x <= abc", "B", true},
      {"x <= abc", "abd", false},
      // A quoted operand keeps its quotes.
      {"x = \"abc\"", "\"abc\"", true},
      {"x = \"abc\"", "abc", false},
      {"x = abc", "abc", true},
      {"x + 1 = a1", "a", true},
  };
  for (const Row& row : rows)
    EXPECT_EQ(Check(row.formula, Text(row.value)) == "ok", row.accepted) << row.formula << " / " << row.value;
}

TEST_F(FormulaLimitTest, ThePasswordIsNotQuotedInTheRefusal) {
  Owner(kIDTString);
  attr_.Name = "_____password";
  attr_.GUID = "{169c5ee2-e754-4627-bfaa-c38835546f40}";  // compared without regard to case
  const std::string answer = Check("x >= 12", Text("topsecret"));
  EXPECT_EQ(answer, "refused: " + Format(kRefusal, attr_.Name, std::string("***"), std::string("x >= 12")));
  attr_.GUID = "{00000000-e754-4627-bfaa-c38835546f40}";
  EXPECT_NE(Check("x >= 12", Text("topsecret")).find("topsecret"), std::string::npos);
}

// --- over the data engine, on the personal store ---

class FormulaLimitStoreTest : public TEngineFixture {
protected:
  void SetUp() override {
    keep_personal_store_ = true;
    FuncManagerInitialize();
    OutFuncSimplestInitialize();
    LimitTextFormulaInitialize();
    // The object attribute (IDA 3), which a new object fills with its own address.
    TEngineModel::AddAttr(model_.Root(), "Объект", model_.Root(), PhysicOutside);
    form_ = model_.AddType("Анкета", tkcClass, model_.Root());
    percent_ = TEngineModel::AddAttr(form_, "Процент", model_.Std(kIDTNumber));
    percent_->SetLimitFunc(FuncManager().CreateFuncByName(fkIncoming, "TInLimit_TextFormula", 3, percent_));
    // The formula comes as a constant into parameter 1 of the restriction place.
    TSocket* formula = TEngineModel::AddSocket(percent_, {.Kind = skConstant, .Vector = svIn});
    formula->Code1 = 1;
    formula->Code2 = 3;
    std::unique_ptr<TFunctional> constant = TFunctional::Create(TAtomConstSourceFunc::StaticClass(), percent_, 0);
    static_cast<TAtomConstSourceFunc&>(*constant).SetPropertyValue(1, TAtomString::CreateFrom(kFormula));
    formula->SetSrcFunc(std::move(constant));
    TEngineFixture::SetUp();
    SetFuncServices(&DE());
  }
  void TearDown() override {
    TEngineFixture::TearDown();
    OutFuncSimplestFinalize();
    FuncManagerFinalize();
  }
  void SetPercent(TIDO ido, double x) { SetAtomAction(ido, percent_, *TAtomFloat::CreateFrom(x)); }
  // Ends the session (committing or not), reopens the store and reads the object's value (none
  // for IDO 0).
  std::string EndReopenAndRead(bool commit, TIDO ido) {
    engine_->EndModify(commit);
    SetObjService(nullptr);
    OpenService();
    engine_->BeginRead();
    const std::string text = ido == 0 ? std::string() : Read(*TStructVal::CreateByID(ido), percent_);
    engine_->EndRead();
    engine_->BeginModify();
    return text;
  }

  static constexpr const char* kFormula = "x >= 0 and x <= 100";
  TType* form_ = nullptr;
  TAttr* percent_ = nullptr;
};

TEST_F(FormulaLimitStoreTest, ARefusedValueFailsTheActionAndIsNotStored) {
  const std::string refusal = "Нарушение ограничения значения: " + Format(kRefusal, std::string("Процент"),
                                                                           std::string("150"), std::string(kFormula));
  auto refused = [&](TIDO ido) {
    try {
      SetPercent(ido, 150);
      ADD_FAILURE() << "150 was accepted";
    } catch (const ETransactError& e) {
      EXPECT_EQ(e.Text(), refusal);
      EXPECT_TRUE(e.Quiet);
    }
  };
  // A new object refused in its first session: nothing reaches the store.
  refused(CreateObjectAction(form_));
  EXPECT_EQ(EndReopenAndRead(false, 0), "");
  EXPECT_EQ(service_->LastTransactionID(), 0);

  const TIDO doc = CreateObjectAction(form_);
  SetPercent(doc, 50);
  EXPECT_EQ(EndReopenAndRead(true, doc), "50");
  EXPECT_EQ(service_->LastTransactionID(), 1);
  refused(doc);
  EXPECT_EQ(EndReopenAndRead(false, doc), "50");
  EXPECT_EQ(service_->LastTransactionID(), 1);
}

}  // namespace
}  // namespace qx::test
