// Data-value formulas and filters: the data operands and their errors, escaped paths, the formula
// record (also one that arrives damaged), disabled sub-trees, variables read like attributes, a
// filter whose result is not logic, and retargeting to a subclass.
#include "runtime/dataread/data_formula.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/functionals/func_registry.h"
#include "foundation/cells/errors.h"
#include "foundation/components/component_saver.h"
#include "model/declared/decl_attrs.h"
#include "model/om/om_global.h"
#include "model/om/om_vars.h"
#include "runtime/records/var_list.h"
#include "runtime/tests/records_support.h"

namespace qx {
namespace {

// Tests filter formulas against a small model in memory: a class, a subclass of it, and one global
// variable. A test gives the filter a text with SetText, then compiles it or sends it through a
// record with RoundTrip, and asks Matches for the verdict. Matches fetches operand values through
// the ReadValue callback, which answers from the fixture's value fields and logs each request in
// asked_. The value fields therefore have to be set before Matches is called. A filter that has
// not been compiled or loaded successfully is not Valid and passes everything, so several tests
// check Valid beside the verdict.
class DataFormulaTest : public ::testing::Test {
protected:
  void SetUp() override {
    FuncManagerInitialize();
    TDeclaration& decl = model_.Decl();
    doc_ = test::AddTestType(decl, "Doc", tkcClass, decl.TypeByID(kIDTStandardClass));
    name_ = test::AddTestAttr(doc_, "Name", decl.TypeByID(test::kStringType), PhysicSingle);
    number_ = test::AddTestAttr(doc_, "Number", decl.TypeByID(test::kNumberType), PhysicSingle);
    ref_ = test::AddTestAttr(doc_, "Ref", doc_, PhysicOutside);
    // The name contains the characters that operand syntax itself uses: both braces, the bar and
    // the backslash. The escaping test depends on them.
    odd_ = test::AddTestAttr(doc_, "a}b|c\\d{", decl.TypeByID(test::kStringType), PhysicSingle);
    invoice_ = test::AddTestType(decl, "Invoice", tkcClass, doc_);
    OMGlobalInitialize();
    auto* var = new TOMGlobalVar;
    var->SetName("Limit");
    var->SetVarType(OMGlobal()->TypeByID(test::kNumberType));
    var->Commit();
    limit_ = TOMVarAddr::CreateFor(var->Key);
    // The list receives a clone, so limit_ stays with the fixture for comparing operand texts.
    vars_.Add(limit_->Clone());
    filter_.SetClassAddr(TOMTypeAddr::CreateFor(doc_->IDT));
    filter_.Vars = &vars_;
    // Every operand reads the value the test set for its address's text.
    filter_.ReadValue = [this](const TOMAddr& addr, int32_t out_func) -> std::unique_ptr<TAtomValue> {
      // Logged before the value is chosen, so asked_ shows the reads in order, whichever branch
      // answers.
      asked_.push_back(OperandText(&addr, out_func));
      // Variable addresses must be sorted out first, because the next line casts whatever is left
      // to an attribute address.
      if (addr.ClassCode() == 6) return TAtomFloat::CreateFrom(limit_value_);
      if (static_cast<const TOMAttrAddr&>(addr).IDA == name_->IDA) return TAtomString::CreateFrom(name_value_);
      return TAtomFloat::CreateFrom(number_value_);
    };
  }
  // gtest destroys the fixture only after TearDown, so model_ and the other members still exist
  // here.
  void TearDown() override { OMGlobalFinalize(); }

  // Saves the filter's record and loads it into the filter again.
  void RoundTrip() {
    TObjHolder record(filter_.SaveToRecord());
    // Loading compiles as well: the filter can be Valid afterwards without a call to Compile, and
    // a formula that does not compile leaves it not Valid instead of raising.
    filter_.LoadFromRecord(record.get());
  }
  TDataFormulaItem* RootItem() { return static_cast<TDataFormulaItem*>(filter_.Root()); }

  // The two scopes are declared first and so destroyed last, after the addresses, variables and
  // filter that are used with them.
  test::TValueClassesScope classes_;
  test::TStandardModelScope model_;
  TType* doc_ = nullptr;
  TType* invoice_ = nullptr;
  TAttr* name_ = nullptr;
  TAttr* number_ = nullptr;
  TAttr* ref_ = nullptr;
  TAttr* odd_ = nullptr;
  std::unique_ptr<TOMVarAddr> limit_;
  TSCVarList vars_{nullptr};
  TDSFilter filter_;
  Extended number_value_ = 0;
  Extended limit_value_ = 0;
  std::string name_value_ = "x";
  std::vector<std::string> asked_;
};

TEST_F(DataFormulaTest, OperandsResolveOrRaise) {
  struct Case {
    const char* text;
    const char* error;    // empty: parses
    const char* rebuilt;  // the text written back
  };
  // The part after the bar must be a number that fits 32 bits, so "2" is accepted while "x",
  // nothing and 99999999999 are syntax errors. Variables are found regardless of case and written
  // back under their declared name: "${limit}" returns as "${Limit}". An unknown attribute is
  // reported with its whole path, as in "Ref.Missing".
  const Case cases[] = {
      {"%{Number|2} = 1", "", "%{Number|2} = 1"},
      {"%{Number|x} = 1", "Ошибка в синтаксисе", ""},
      {"%{Number|} = 1", "Ошибка в синтаксисе", ""},
      {"%{Number|99999999999} = 1", "Ошибка в синтаксисе", ""},
      {"%{Ref.Ref.Name} = \"Иван\"", "", "%{Ref.Ref.Name} = \"Иван\""},
      {"%{Missing} = 1", "Не найден атрибут \"Missing\"", ""},
      {"%{Ref.Missing} = 1", "Не найден атрибут \"Ref.Missing\"", ""},
      {"${limit} > 2", "", "${Limit} > 2"},
      {"${Нет} > 2", "Не найдена переменная \"Нет\"", ""},
      {"%{Number = 1", "Ождается строка", ""},
      {"%Number = 1", "Ождается строка", ""},
  };
  for (const Case& c : cases) {
    TDSFilter formula;
    formula.SetClassAddr(TOMTypeAddr::CreateFor(doc_->IDT));
    formula.Vars = &vars_;
    try {
      formula.SetText(c.text);
      // Reached only when the text parsed, so a case that should have failed is caught here. A
      // good text that raises is caught below, where its message is compared with the empty one.
      EXPECT_EQ(std::string(c.error), "") << c.text;
      EXPECT_EQ(formula.AsText(), c.rebuilt) << c.text;
    } catch (const Exception& e) {  // reading errors as EFormulaParse, resolving ones as they come
      EXPECT_EQ(e.Message(), c.error) << c.text;
    }
  }
  filter_.SetText("%{Number|2} = 1");
  auto* operand = static_cast<TDataFormulaItem*>(RootItem()->Left());
  auto* addr = static_cast<TOMAttrAddr*>(operand->Addr());
  EXPECT_EQ(addr->IDA, number_->IDA);
  EXPECT_EQ(operand->OutFunc, 2);
  // What was read sits in the address and OutFunc; Text stays empty for such an operand.
  EXPECT_EQ(operand->Text, "");
}

// A client's filter text of nothing but brackets ends in a parse error, not at the end of the stack.
TEST_F(DataFormulaTest, TextOfManyBracketsIsAParseError) {
  // A working formula is set first so that the last check can show that a failed SetText leaves
  // the previous formula in place.
  filter_.SetText("%{Number} > 1");
  try {
    filter_.SetText(std::string(100000, '('));
    ADD_FAILURE() << "parsed";
  } catch (const EFormulaParse& e) {
    EXPECT_EQ(e.Message(), "Слишком глубокая вложенность скобок");
  }
  EXPECT_EQ(filter_.AsText(), "%{Number} > 1");
}

TEST_F(DataFormulaTest, EscapedPathReadsBackToTheSameAddress) {
  std::unique_ptr<TOMAttrAddr> addr = TOMAttrAddr::CreateFor(doc_->IDT, odd_->IDA, 0);
  // The added step goes in front of the attribute: the path reads Ref first, then the odd name.
  addr->AddStep(ref_->IDA, 0);
  // Traced for the part "c\d": the path text makes it "c\5cd", and the braces then escape that
  // backslash again, giving "c\5c5cd". The braces and the bar are escaped only in the second
  // stage, as 7d, 7b and 7c. The bar before the 3 is the real separator and stays plain.
  const std::string text = OperandText(addr.get(), 3);
  // The backslash of the name is escaped twice: in the path text, then inside the braces.
  EXPECT_EQ(text, "%{Ref.a\\7db\\7cc\\5c5cd\\7b|3}");
  filter_.SetText(text + " = \"x\"");
  auto* operand = static_cast<TDataFormulaItem*>(RootItem()->Left());
  // Comparing addresses, not just texts, shows that reading really undoes the escaping.
  EXPECT_TRUE(CustomValuesEqual(operand->Addr(), addr.get()));
  EXPECT_EQ(operand->OutFunc, 3);
  RoundTrip();
  EXPECT_EQ(filter_.AsText(), text + " = \"x\"");
}

TEST_F(DataFormulaTest, OperandTextOfOtherAddresses) {
  EXPECT_EQ(OperandText(nullptr, 0), "");
  // An attribute address of zeros counts as no address and gives the same empty text as null.
  EXPECT_EQ(OperandText(TOMAttrAddr::CreateFor(0, 0, 0).get(), 0), "");
  EXPECT_EQ(OperandText(limit_.get(), 0), "${Limit}");
  try {
    (void)OperandText(TOMTypeAddr::CreateFor(doc_->IDT).get(), 0);
    ADD_FAILURE() << "a type address has no operand text";
  } catch (const EQXException& e) {
    EXPECT_EQ(e.Message(), "Неверный адрес");
  }
}

TEST_F(DataFormulaTest, FormulaWithoutRootSavesAsNilAndPassesEverything) {
  // Set so that loading nil is seen to remove an existing tree, not merely to leave an empty
  // filter empty.
  filter_.SetText("%{Number} > 1");
  filter_.LoadFromRecord(nullptr);
  EXPECT_EQ(filter_.Root(), nullptr);
  EXPECT_EQ(filter_.SaveToRecord(), nullptr);
  EXPECT_TRUE(filter_.Matches());
  EXPECT_TRUE(asked_.empty());
}

TEST_F(DataFormulaTest, RecordRoundTripKeepsTreeAndVerdicts) {
  filter_.SetText("%{Number} >= 5 and (%{Name} = \"x\" or ${Limit} < 3) and not %{Number} = 6");
  RoundTrip();
  // The text is rebuilt from the tree, not stored, so the blank after "not" is gone.
  EXPECT_EQ(filter_.AsText(), "%{Number} >= 5 and (%{Name} = \"x\" or ${Limit} < 3) and not%{Number} = 6");
  EXPECT_TRUE(filter_.Valid());
  struct Case {
    Extended number;
    Extended limit;
    bool passes;
  };
  // With the name set to "y", the bracket depends on the limit alone. 5 and 2 satisfy all three
  // parts; 4 fails the first, a limit of 3 fails the bracket, and 6 fails the "not", which negates
  // the whole comparison.
  for (const Case& c : {Case{5, 2, true}, Case{4, 2, false}, Case{5, 3, false}, Case{6, 2, false}}) {
    number_value_ = c.number;
    limit_value_ = c.limit;
    name_value_ = "y";
    EXPECT_EQ(filter_.Matches(), c.passes) << c.number << " " << c.limit;
  }
}

TEST_F(DataFormulaTest, DisabledAndItemCountsAsTrueWithItsSubTree) {
  // No number is both above 5 and below 3, so the filter can pass only once the bracket is
  // disabled.
  filter_.SetText("%{Number} = 1 and (%{Number} > 5 and %{Number} < 3)");
  filter_.Compile();
  number_value_ = 1;
  EXPECT_FALSE(filter_.Matches());
  auto* inner = static_cast<TDataFormulaItem*>(RootItem()->Right());
  inner->SetEnabled(false);
  // Disabling reaches down to the operands, while the left side of the root stays enabled and
  // still rejects 2 below.
  for (TCustomFormulaItem* item : {inner->Left(), inner->Right(), inner->Left()->Left()})
    EXPECT_FALSE(static_cast<TDataFormulaItem*>(item)->Enabled());
  EXPECT_TRUE(static_cast<TDataFormulaItem*>(RootItem()->Left())->Enabled());
  EXPECT_TRUE(filter_.Matches());
  number_value_ = 2;
  EXPECT_FALSE(filter_.Matches());
}

// Disabling only changes what an item counts as: the constants and operand classes below it stay,
// so the saved formula is the user's and the item calculates as before once enabled again.
TEST_F(DataFormulaTest, DisabledItemsKeepWhatTheyHold) {
  struct Case {
    const char* text;
    const char* disable;  // the item's way from the root: L left, R right
    Extended number;
    const char* name;
    bool disabled_verdict;
    bool enabled_verdict;
  };
  // An empty way disables the root itself. In the last two cases the left side is 1 + 1 > 5,
  // false, or 7 + 1 > 5, true; the name never matches, so the enabled verdict follows the left
  // side.
  const Case cases[] = {
      {"%{Number} = 1 and (%{Name} = \"abc\" and %{Number} < 3)", "R", 1, "zzz", true, false},
      {"%{Number} = 1 and (%{Name} = \"abc\" and %{Number} < 3)", "R", 1, "abc", true, true},
      {"%{Number} = 1 and (%{Name} = \"abc\" and %{Number} < 3)", "", 7, "zzz", true, false},
      {"%{Number} = 1 and %{Name} = \"abc\"", "R", 1, "zzz", true, false},
      {"%{Number} + 1 > 5 or %{Name} = \"abc\"", "L", 1, "zzz", true, false},
      {"%{Number} + 1 > 5 or %{Name} = \"abc\"", "L", 7, "zzz", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " disabling \"" + c.disable + "\"");
    filter_.SetText(c.text);
    filter_.Compile();
    TCustomFormulaItem* item = filter_.Root();
    for (const char* step = c.disable; *step != 0; ++step) item = *step == 'L' ? item->Left() : item->Right();
    auto* disabled = static_cast<TDataFormulaItem*>(item);
    disabled->SetEnabled(false);
    number_value_ = c.number;
    name_value_ = c.name;
    EXPECT_EQ(filter_.Matches(), c.disabled_verdict);
    EXPECT_EQ(filter_.AsText(), c.text);
    TObjHolder record(filter_.SaveToRecord());
    // This filter gets no Vars, which is enough because the formulas here use attributes only.
    TDSFilter loaded;
    loaded.SetClassAddr(TOMTypeAddr::CreateFor(doc_->IDT));
    loaded.LoadFromRecord(record.get());
    EXPECT_EQ(loaded.AsText(), c.text);
    // Enabling needs no new Compile. The verdict turns false again only if the items below
    // calculate again too.
    disabled->SetEnabled(true);
    EXPECT_EQ(filter_.Matches(), c.enabled_verdict);
  }
}

// A filter compiled again answers for its new formula, also when that one does not compile.
TEST_F(DataFormulaTest, RecompiledFilterForgetsItsOldValidity) {
  struct Case {
    const char* name;
    std::function<void()> compile;
  };
  const Case cases[] = {
      {"compiled", [this] { EXPECT_THROW(filter_.Compile(), EQXException); }},
      {"loaded", [this] { RoundTrip(); }},
  };
  // Formulas the calculation has no result for: a string has no product, nor a sum with a logic.
  for (const char* text : {"%{Name} * 2 > 1", "%{Name} + true = \"x\""}) {
    for (const Case& c : cases) {
      // The filter has to be Valid beforehand, otherwise a validity left over from the old formula
      // would go unnoticed.
      filter_.SetText("%{Number} > 1");
      RoundTrip();
      ASSERT_TRUE(filter_.Valid()) << c.name;
      filter_.SetText(text);
      c.compile();
      EXPECT_FALSE(filter_.Valid()) << c.name << " " << text;
      // The number is 0 here, so the old formula would answer false; true shows that it is no
      // longer used.
      EXPECT_TRUE(filter_.Matches()) << c.name << " " << text;
    }
  }
}

TEST_F(DataFormulaTest, VariableOperandIsReadThroughReadValue) {
  filter_.SetText("${Limit} = 7");
  EXPECT_TRUE(filter_.Matches());  // not compiled yet: not Valid
  filter_.Compile();
  limit_value_ = 7;
  EXPECT_TRUE(filter_.Matches());
  limit_value_ = 8;
  EXPECT_FALSE(filter_.Matches());
  // Two entries for three Matches calls: neither the call before Compile nor Compile itself read a
  // value.
  EXPECT_EQ(asked_, (std::vector<std::string>{"${Limit}", "${Limit}"}));
}

TEST_F(DataFormulaTest, FilterOfAnotherResultIsNotValidAndPassesEverything) {
  filter_.SetText("%{Number} + 1");
  try {
    filter_.Compile();
    ADD_FAILURE() << "compiled";
  } catch (const EQXException& e) {
    EXPECT_EQ(e.Message(), "Результат фильтра не логика");
  }
  RoundTrip();  // loading ignores the error
  EXPECT_FALSE(filter_.Valid());
  number_value_ = 0;
  EXPECT_TRUE(filter_.Matches());
  filter_.SetText("%{Number} + 1 > 2");
  RoundTrip();
  EXPECT_TRUE(filter_.Valid());
  // 0 + 1 is not above 2, so the same number that passed while the filter was not Valid is now
  // rejected.
  EXPECT_FALSE(filter_.Matches());
}

// Records come from clients: a damaged one raises instead of building a broken tree.
TEST_F(DataFormulaTest, DamagedRecordsAreRefused) {
  filter_.SetText("%{Number} = 1");
  TObjHolder good(filter_.SaveToRecord());
  struct Case {
    const char* name;
    std::function<void(TObjMaker&)> damage;
  };
  const Case cases[] = {
      {"unknown operator", [](TObjMaker& m) {
         TMakerLevel bag(m, 1);
         TComponentSaver::WriteNamedValue(m, "Operation", StrCell("xor"));
       }},
      {"operator without operands", [](TObjMaker& m) { m.DeleteField(2); }},
      {"operator without right operand", [](TObjMaker& m) {
         TMakerLevel children(m, 2);
         m.DeleteField(2);
       }},
      {"address of a type", [](TObjMaker& m) {
         m.EnterRoute({2, 1, 1}, true);
         TComponentSaver::WriteNamedValue(m, "Addr", TOMTypeAddr::CreateFor(5)->ToCell().release());
         m.LeaveLevel();
       }},
  };
  for (const Case& c : cases) {
    TObjHolder record(ObjCopy(good.get()));
    TObjMaker maker(record.get(), false);
    c.damage(maker);
    EXPECT_THROW(filter_.LoadFromRecord(record.get()), EQXException) << c.name;
    EXPECT_EQ(filter_.Root(), nullptr) << c.name;
  }
  // A chain nested deeper than any text can make.
  TObjMaker deep = TObjMaker::CreateNew();
  for (int32_t level = 0; level < kFormulaMaxOperators + kFormulaMaxBrackets + 2; ++level) {
    {
      TMakerLevel bag(deep, 1);
      TComponentSaver::WriteNamedValue(deep, "AType", IntCell(1));
      TComponentSaver::WriteNamedValue(deep, "Operation", StrCell("not"));
    }
    deep.EnterRoute({2, 2}, true);
  }
  TObjHolder deep_record(deep.ExtractObj(true));
  try {
    filter_.LoadFromRecord(deep_record.get());
    ADD_FAILURE() << "deep record loaded";
  } catch (const EQXException& e) {
    EXPECT_EQ(e.Message(), "Ошибка в синтаксисе");
  }
}

TEST_F(DataFormulaTest, RetargetMovesAttributeOperandsToTheNewClass) {
  filter_.SetText("%{Number} > 1 and ${Limit} < 2");
  // The class is still the one the text was read for, so there is nothing to move and the result
  // is false.
  EXPECT_FALSE(filter_.Retarget());
  filter_.SetClassAddr(TOMTypeAddr::CreateFor(invoice_->IDT));
  EXPECT_TRUE(filter_.Retarget());
  auto* operand = static_cast<TDataFormulaItem*>(RootItem()->Left()->Left());
  // Number is declared in the base class and found again through the subclass; the operand's value
  // class stays the float one.
  EXPECT_EQ(static_cast<TOMAttrAddr*>(operand->Addr())->IDT, invoice_->IDT);
  EXPECT_EQ(operand->AtomClass, TAtomFloat::Class());
  // A second call changes nothing, so true means that operands were really moved.
  EXPECT_FALSE(filter_.Retarget());
}

}  // namespace
}  // namespace qx
