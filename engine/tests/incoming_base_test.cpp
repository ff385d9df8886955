// The incoming bases: dispatching an execution by mode and impulse data, reading and accumulating
// parameters, the standard limit's joined error texts, and the list operations of list functionals
// with the changes they announce.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/functionals/incoming_base.h"
#include "engine/tests/fake_services.h"
#include "foundation/tests/test_support.h"
#include "model/atoms/value_physic.h"
#include "model/values/list_values.h"
#include "model/values/transact_errors.h"

namespace qx {

// Records which handler an execution reached.
class TTestAtomFunc : public TAtomIncomingFunc {
  QX_CLASS(TTestAtomFunc, TAtomIncomingFunc)

public:
  // Stays empty when the execution raised before reaching a handler, which is how the dispatch
  // test tells the two outcomes apart.
  std::string Reached;
  void CalcFull(TFullInExec&) override { Reached = "CalcFull"; }
  void OnDirect(TFullInExec&, TDirectIID&) override { Reached = "OnDirect"; }
  void OnEvent(TFullInExec&, TUREventIID&) override { Reached = "OnEvent"; }
  void OnData(TFullInExec&, TURDataIID&) override { Reached = "OnData"; }
};

// Adds the insert and delete handlers to those of the atom class. It has none for iterate data, so
// that row ends in an error for both classes.
class TTestListFunc : public TListIncomingFunc {
  QX_CLASS(TTestListFunc, TListIncomingFunc)

public:
  std::string Reached;
  void CalcFull(TFullInExec&) override { Reached = "CalcFull"; }
  void OnDirect(TFullInExec&, TDirectIID&) override { Reached = "OnDirect"; }
  void OnEvent(TFullInExec&, TUREventIID&) override { Reached = "OnEvent"; }
  void OnData(TFullInExec&, TURDataIID&) override { Reached = "OnData"; }
  void OnInsert(TFullInExec&, TListInsertIID&) override { Reached = "OnInsert"; }
  void OnDelete(TFullInExec&, TListDeleteIID&) override { Reached = "OnDelete"; }
};

class TTestStdLimit : public TStdLimitIncomingFunc {
  QX_CLASS(TTestStdLimit, TStdLimitIncomingFunc)

public:
  // Drives both checks in opposite directions: true accepts the value but fails the condition. A
  // limit that called the wrong check would therefore give the wrong answer in every row.
  bool Accept = false;
  bool DoCheckValue(TLimitValParams&) override { return Accept; }
  bool DoCheckCondition(TLimitCondParams&) override { return !Accept; }
};

namespace {

constexpr int32_t kNumberIDT = 15;

// Ownership passes from the base pointer to the typed one through release. The unchecked downcast
// holds because the object is created from F's own class.
template <class F>
std::unique_ptr<F> Make(TAttr* owner, uint8_t role = 2) {
  std::unique_ptr<TFunctional> made = TFunctional::Create(F::StaticClass(), owner, role);
  return std::unique_ptr<F>(static_cast<F*>(made.release()));
}

std::unique_ptr<TCustomVal> Text(const std::string& s) { return std::make_unique<TAtomVal>(TAtomString::CreateFrom(s)); }

class IncomingBaseTest : public ::testing::Test {
protected:
  test::TStandardDeclaration decl_;
  test::TFakeFuncServices services_;
};

// Mode 1 goes to CalcFull, mode 0 picks the handler by the type of the impulse data, and mode 2 is
// an error. The last row has no impulse either, yet reports the mode, so the mode is judged before
// the data.
TEST_F(IncomingBaseTest, ExecutionIsDispatchedByModeAndImpulseData) {
  TAttr owner;
  auto atom_func = Make<TTestAtomFunc>(&owner);
  auto list_func = Make<TTestListFunc>(&owner);
  struct Row {
    std::string name;
    // A factory rather than the data itself: SetData takes ownership, and the rows must be
    // copyable to fill the vector from an initialiser list, which a unique_ptr would prevent.
    std::function<std::unique_ptr<TInImpulseData>()> data;  // nil: no impulse
    uint8_t mode;
    std::string atom_reached;  // or the error text
    std::string list_reached;
  };
  // Expected both for data the class has no handler for and for an incremental run without an
  // impulse.
  const std::string no_data = "IF ... ELSE ...: Data is ...";
  const std::vector<Row> rows = {
      {"full", nullptr, 1, "CalcFull", "CalcFull"},
      {"direct", [] { return std::make_unique<TDirectIID>(nullptr, nullptr, nullptr); }, 0, "OnDirect", "OnDirect"},
      {"data", [] { return std::make_unique<TURDataIID>(wpSet, nullptr, nullptr); }, 0, "OnData", "OnData"},
      {"event", [] { return std::make_unique<TUREventIID>(wpUnset); }, 0, "OnEvent", "OnEvent"},
      {"insert", [] { return std::make_unique<TListInsertIID>(); }, 0, no_data, "OnInsert"},
      {"delete", [] { return std::make_unique<TListDeleteIID>(); }, 0, no_data, "OnDelete"},
      {"iterate", [] { return std::make_unique<TListIterateIID>(); }, 0, no_data, no_data},
      {"no impulse", nullptr, 0, no_data, no_data},
      {"mode 2", nullptr, 2, "CASE OUT OF RANGE: mode", "CASE OUT OF RANGE: mode"},
  };
  for (const Row& row : rows) {
    TIncomingImpulse impulse;
    if (row.data) impulse.SetData(row.data());
    // The modifier may be null here because the handlers only record their names and never touch
    // it.
    TFullInExec exec(row.data ? &impulse : nullptr, nullptr, nullptr, &owner, 0);
    // Both functionals serve all the rows, so a name left from the previous row could hide an
    // execution that reached no handler.
    atom_func->Reached.clear();
    list_func->Reached.clear();
    const std::string atom_error = ErrorText([&] { atom_func->Execute(exec, row.mode); }, "");
    // An empty error text means nothing was raised, and only then is the handler's name compared.
    EXPECT_EQ(atom_error.empty() ? atom_func->Reached : atom_error, row.atom_reached) << row.name;
    const std::string list_error = ErrorText([&] { list_func->Execute(exec, row.mode); }, "");
    EXPECT_EQ(list_error.empty() ? list_func->Reached : list_error, row.list_reached) << row.name;
  }
}

TEST_F(IncomingBaseTest, ParameterShapesFollowTheOwnersComplexity) {
  TAttr simple, interval;
  simple.Physic = MakeValuePhysic(0, 0, vmInside, vcSimple);
  interval.Physic = MakeValuePhysic(0, 0, vmInside, vcInterval);
  // An interval owner gives 4 less than a simple one, and a list functional 16 more than an atom
  // one: 168 and 164 against 184 and 180. The standard limit answers 168 even for an interval
  // owner.
  EXPECT_EQ(Make<TTestAtomFunc>(&simple)->ParamShapes(1), 168);
  EXPECT_EQ(Make<TTestAtomFunc>(&interval)->ParamShapes(1), 164);
  EXPECT_EQ(Make<TTestListFunc>(&simple)->ParamShapes(1), 184);
  EXPECT_EQ(Make<TTestListFunc>(&interval)->ParamShapes(1), 180);
  EXPECT_EQ(Make<TTestStdLimit>(&interval)->ParamShapes(1), 168);
  EXPECT_EQ(Make<TTestListFunc>(&simple)->ParamMode(1), 2);
  EXPECT_EQ(Make<TTestAtomFunc>(&simple)->ParamMode(1), 0);
  // The remaining defaults of the base.
  auto f = Make<TTestAtomFunc>(&simple);
  EXPECT_TRUE(f->ParamTriggers(1) && f->ParamTriggersDeep(1));
  EXPECT_FALSE(f->ParamFlagA(1) || f->ParamFlagB(1) || f->AcceptsParam(1, nullptr));
  EXPECT_EQ(f->ExecOrder(), 1);
  EXPECT_EQ(f->Options(), 0);
  // The base knows no parameter type, so a functional with parameters has to supply its own, as
  // the standard limit does for parameter 1.
  EXPECT_THROW(f->ParamType(1), EAbstractError);
  TOwnerKeyInfo key;
  EXPECT_FALSE(f->GetOwnerKeyInfo(1, key));
  // The functional already exists at this point. The key is read from the owner at the time of the
  // call, so the change is seen without making a new one.
  simple.KeyType = decl_.Type(kNumberIDT);
  simple.KeyComplex = vcInterval;
  EXPECT_TRUE(f->GetOwnerKeyInfo(1, key));
  EXPECT_EQ(key.KeyIDT, kNumberIDT);
  EXPECT_EQ(key.KeyComplex, vcInterval);
}

TEST_F(IncomingBaseTest, ReadingParameters) {
  TAttr owner;
  auto f = Make<TTestAtomFunc>(&owner);
  TFullInExec exec(nullptr, nullptr, nullptr, &owner, 0);
  EXPECT_EQ(f->ReadParamExec(exec, 1), nullptr);  // no source
  services_.AddSource(1, Text("первый"));
  services_.AddSource(1, Text("второй"));
  // The atom base keeps the last source's value.
  EXPECT_EQ(ValText(f->ReadParamExec(exec, 1).get()), "второй");
  // Without the data engine's services a read raises.
  SetFuncServices(nullptr);
  EXPECT_EQ(ErrorText([&] { f->ReadParamExec(exec, 1); }), "Ядро данных не подключено");
  // The services are set through a free function and not through the fixture, so they are put back
  // here. A failed expectation above does not leave the test, so this line is still reached.
  SetFuncServices(&services_);
}

TEST_F(IncomingBaseTest, TheStandardLimitJoinsItsErrorTexts) {
  TAttr owner;
  auto limit = Make<TTestStdLimit>(&owner, 3);
  std::unique_ptr<TFuncDecl> decl = limit->CreateDecl();
  // The reference points into decl, which has to stay alive while the parameters are examined.
  // Parameters are numbered from 1.
  auto& in_decl = static_cast<TInFuncDecl&>(*decl);
  ASSERT_EQ(in_decl.Params.Count(), 1);
  EXPECT_EQ(in_decl.Params.GetItem(1)->Name, "Текст ошибки");
  EXPECT_EQ(in_decl.Params.GetItem(1)->Hint, "Текст ошибки, который будет сгенерирован при нарушении ограничения");
  EXPECT_EQ(in_decl.Params.GetItem(1)->ParamMulti, 1);
  EXPECT_EQ(in_decl.Params.GetItem(1)->ParamList, 0);
  EXPECT_EQ(limit->ParamType(1), decl_.Type(kIDTString));
  EXPECT_THROW(limit->ParamType(2), EAbstractError);

  struct Row {
    std::vector<std::string> texts;
    std::string joined;
  };
  // The texts are joined in source order with nothing between them: "Сумма " and "мала" give
  // "Сумма мала" only because the first ends in a space. An empty text adds nothing, so "a", "",
  // "b" give "ab".
  for (const Row& row : {Row{{}, ""}, Row{{"Сумма"}, "Сумма"}, Row{{"Сумма ", "мала"}, "Сумма мала"},
                         Row{{"a", "", "b"}, "ab"}}) {
    // Sources accumulate, so without this the second row would also join the texts of the rows
    // before it.
    services_.Sources.clear();
    for (const std::string& text : row.texts) services_.AddSource(1, Text(text));
    for (bool accept : {false, true}) {
      limit->Accept = accept;
      TLimitValParams value_params;
      value_params.Attr = &owner;
      // The joined text is expected for an accepted value as well as for a refused one, so a
      // filled ErrorText alone does not mean a violation.
      EXPECT_EQ(limit->LimitValue(value_params), accept);
      EXPECT_EQ(value_params.ErrorText, row.joined);
      TLimitCondParams cond_params;
      EXPECT_EQ(limit->LimitCondition(cond_params), !accept);
      EXPECT_EQ(cond_params.ErrorText, row.joined);
    }
  }
  // Other parameters keep the last value.
  services_.AddSource(2, Text("x"));
  // Only parameter 1 is joined. Two sources of parameter 2 give "y", not "xy".
  services_.AddSource(2, Text("y"));
  TLimitValParams p;
  EXPECT_EQ(ValText(limit->ReadParamLimitVal(p, 2).get()), "y");
}

// A list attribute of number keys and string values, and an execution over a list modifier.
class ListOperationsTest : public IncomingBaseTest {
protected:
  void SetUp() override {
    attr_.AType = decl_.Type(kIDTString);
    attr_.KeyType = decl_.Type(kNumberIDT);
    attr_.Physic = MakeValuePhysic(0, 1, vmInside, vcSimple);
    auto list = std::make_unique<TInnerListVal>();
    list->Entity = decl_.Type(kIDTString);
    list->KeyType = decl_.Type(kNumberIDT);
    // Makes a second insert of the same key raise, which the duplicate test relies on.
    list->Unique = true;
    modifier_ = std::make_unique<TListModifier>(std::move(list));
    func_ = Make<TTestListFunc>(&attr_);
    // The execution borrows the modifier and the attribute by raw pointer, so neither may be
    // replaced while it is in use.
    exec_ = std::make_unique<TFullInExec>(nullptr, nullptr, modifier_.get(), &attr_, 0);
  }
  TListVal& List() { return *modifier_->List(); }
  void Insert(double key, const std::string& value) {
    // Both atoms are temporaries that die at the end of this statement, while the inserted element
    // stays readable afterwards.
    func_->InsertElement(*exec_, TAtomFloat::CreateFrom(key).get(), TAtomString::CreateFrom(value).get());
  }
  std::string Elements() {
    std::string text;
    // Reading moves the list's current position, so it is saved here and restored at the end.
    // Checking the elements between two operations then does not disturb the list.
    List().PushPosition();
    List().First();
    for (int32_t i = 0; i < List().Count(); ++i, List().MoveBy(1))
      text += (i ? " " : "") + List().CurrentKey()->GetText() + ":" + List().CurrentValue()->GetText();
    List().PopPosition();
    return text;
  }

  TAttr attr_;
  std::unique_ptr<TListModifier> modifier_;
  std::unique_ptr<TTestListFunc> func_;
  // Declared after the modifier and the attribute it points to. Members are destroyed in reverse
  // order, so the execution goes first.
  std::unique_ptr<TFullInExec> exec_;
};

TEST_F(ListOperationsTest, InsertingAnnouncesEachElement) {
  Insert(2, "б");
  Insert(1, "а");
  // The list is kept in key order, while the announcements follow the order of the calls: key 2
  // was inserted first but stands second.
  EXPECT_EQ(Elements(), "1:а 2:б");
  EXPECT_EQ(services_.Announced, (std::vector<std::string>{"insert:2/б", "insert:1/а"}));
  // An empty key and an empty value change nothing and send nothing.
  func_->InsertElement(*exec_, nullptr, nullptr);
  // Emptiness comes in two forms, a null pointer as above and an atom that exists but holds no
  // value. Both have to be ignored.
  TAtomFloat empty_key;
  TAtomString empty_value;
  func_->InsertElement(*exec_, &empty_key, &empty_value);
  EXPECT_EQ(List().Count(), 2);
  EXPECT_EQ(services_.Announced.size(), 2u);
}

TEST_F(ListOperationsTest, ADuplicateKeyNamesTheAttribute) {
  Insert(1, "а");
  try {
    Insert(1, "б");
    FAIL() << "no error";
  } catch (const TTR_List_Unique_Violation& e) {
    // The error names the owner attribute, so whoever catches it can tell which list was violated.
    EXPECT_EQ(e.Attr(), &attr_);
  }
  EXPECT_EQ(List().Count(), 1);
  // Only the first insert is announced; the refused one must not send a change that did not
  // happen.
  EXPECT_EQ(services_.Announced.size(), 1u);
}

TEST_F(ListOperationsTest, DeletingElements) {
  Insert(1, "а");
  Insert(2, "б");
  services_.Announced.clear();
  // Neither this key nor this value is in the list. The third argument of DeleteElement decides
  // whether that is passed over or raised.
  auto key = TAtomFloat::CreateFrom(3);
  auto value = TAtomString::CreateFrom("в");
  // Absent: nothing, or the error when it must exist.
  func_->DeleteElement(*exec_, key.get(), false, value.get());
  EXPECT_EQ(List().Count(), 2);
  // The error text puts the value before the key, "в/3", the other way round from the
  // announcements, which read "1/а".
  EXPECT_EQ(ErrorText([&] { func_->DeleteElement(*exec_, key.get(), true, value.get()); }),
            "элемент списка не найден:  value=в/3");
  EXPECT_TRUE(services_.Announced.empty());
  // Present.
  auto one = TAtomFloat::CreateFrom(1);
  auto a = TAtomString::CreateFrom("а");
  func_->DeleteElement(*exec_, one.get(), true, a.get());
  EXPECT_EQ(Elements(), "2:б");
  EXPECT_EQ(services_.Announced, (std::vector<std::string>{"delete:1/а"}));
}

TEST_F(ListOperationsTest, AddingSkipsPresentElementsWhenAsked) {
  Insert(1, "а");
  services_.Announced.clear();
  auto one = TAtomFloat::CreateFrom(1);
  auto a = TAtomString::CreateFrom("а");
  // The true asks to skip a pair that is already there. A plain insert of key 1 would raise in
  // this unique list.
  func_->AddElement(*exec_, one.get(), true, a.get());
  EXPECT_TRUE(services_.Announced.empty());
  EXPECT_TRUE(func_->LocateFirst(*exec_, one.get(), a.get()));
  // With neither a key nor a value there is nothing to look for, so the answer is false even
  // though the list has an element.
  EXPECT_FALSE(func_->LocateElement(*exec_, 0, nullptr, nullptr));
  // A list value applies pair by pair; a single value once.
  auto source = std::make_unique<TInnerListVal>();
  source->Entity = decl_.Type(kIDTString);
  source->KeyType = decl_.Type(kNumberIDT);
  source->Add(TAtomFloat::CreateFrom(5).get(), TAtomString::CreateFrom("д").get());
  source->Add(TAtomFloat::CreateFrom(4).get(), TAtomString::CreateFrom("г").get());
  // The key argument is null because each pair brings its own key from the source. The pairs 5 and
  // 4 end up in key order behind 1.
  func_->AddElements(*exec_, nullptr, true, source.get());
  EXPECT_EQ(Elements(), "1:а 4:г 5:д");
  // The source keeps its elements, so the same list can then name the pairs to delete.
  EXPECT_EQ(source->Count(), 2);
  func_->DeleteElements(*exec_, nullptr, true, source.get());
  EXPECT_EQ(Elements(), "1:а");
  TAtomVal single_value(TAtomString::CreateFrom("е"));
  TAtomVal single_key(TAtomFloat::CreateFrom(6));
  // A single value takes its key from the key argument, and the pair 6:е is added once.
  func_->AddElements(*exec_, &single_key, false, &single_value);
  EXPECT_EQ(Elements(), "1:а 6:е");
}

TEST_F(ListOperationsTest, ValuesThatDoNotSuitTheAttributeAreLeftAlone) {
  Insert(1, "а");
  services_.Announced.clear();
  services_.Fits = false;
  auto one = TAtomFloat::CreateFrom(1);
  auto a = TAtomString::CreateFrom("а");
  auto two = TAtomFloat::CreateFrom(2);
  // The pair is present and must exist, yet the unsuitable value makes the call leave quietly:
  // nothing is deleted and nothing is raised.
  func_->DeleteElement(*exec_, one.get(), true, a.get());
  func_->AddElement(*exec_, two.get(), false, a.get());
  EXPECT_EQ(Elements(), "1:а");
  EXPECT_TRUE(services_.Announced.empty());
  // Only a value of a class type is asked about.
  TAtomVal text(TAtomString::CreateFrom("x"));
  text.Entity = decl_.Type(kIDTString);
  TAtomVal reference(std::make_unique<TAtomDataAddr>());
  reference.Entity = decl_.Type(kIDTClassRoot);
  // Fits is still false here. The null and the string are accepted all the same, so the services'
  // answer counts only for the reference, whose type is a class.
  EXPECT_TRUE(func_->ValueFitsAttr(&attr_, nullptr, 0));
  EXPECT_TRUE(func_->ValueFitsAttr(&attr_, &text, 0));
  EXPECT_FALSE(func_->ValueFitsAttr(&attr_, &reference, 0));
}

TEST_F(ListOperationsTest, ClearingAnnouncesEveryElementSeparately) {
  Insert(3, "в");
  Insert(1, "а");
  Insert(2, "б");
  services_.Announced.clear();
  func_->ClearAll(*exec_);
  EXPECT_EQ(List().Count(), 0);
  // The elements were inserted as 3, 1, 2 but are announced in list order, each as a deletion of
  // its own with its key and value.
  EXPECT_EQ(services_.Announced, (std::vector<std::string>{"delete:1/а", "delete:2/б", "delete:3/в"}));
  func_->ClearAll(*exec_);  // an empty list sends nothing
  EXPECT_EQ(services_.Announced.size(), 3u);
}

}  // namespace
}  // namespace qx
