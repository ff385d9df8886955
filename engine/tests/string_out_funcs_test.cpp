// The outgoing functionals that answer text: case, the text form of a value, the session counters,
// the full-name declension through its component (and without one), the interleaving by the
// object's side, the template mask, the recalculation request, and numbers and dates in words.
#include "engine/outgoing/string_out_funcs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/functionals/template_text.h"
#include "engine/outgoing/declension.h"
#include "engine/outgoing/derived_out_funcs.h"
#include "engine/tests/engine_model.h"
#include "engine/tests/fake_services.h"
#include "engine/tests/in_func_test_support.h"
#include "foundation/tests/test_support.h"
#include "model/atoms/atoms_path.h"
#include "model/atoms/atoms_time.h"
#include "model/atoms/value_physic.h"
#include "model/values/list_values.h"
#include "model/values/session_context.h"
#include "platform/codepage.h"
#include "platform/files.h"

namespace qx::test {
namespace {

// Feeds one value at a time to functionals that turn a stored value into an answer, and compares
// the text of that answer. The fixture builds a small object model, installs the model's
// declaration and a session context as global state, and clears both on destruction. Its Answer
// helpers fill a TOutExec with the attribute, the object and the stored value, call Calculate and
// reduce the result to a string. Optional services, the name declension and the template engine,
// are plugged in through global setters by the tests that need them and replaced there by fakes.
// What a test installs must therefore be removed again before it dies.
constexpr int32_t kString = 10, kDate = 11, kNumber = 15;

// Wraps an atom in the two layers that TOutExec::SourceRef expects, a TAtomVal inside a TValRef.
std::unique_ptr<TValRef> Atom(std::unique_ptr<TAtomValue> atom) {
  return std::make_unique<TValRef>(std::make_unique<TAtomVal>(std::move(atom)));
}
std::unique_ptr<TValRef> Text(const std::string& text) { return Atom(TAtomString::CreateFrom(text)); }

// Keeps two kinds of emptiness apart: "nil" means Calculate returned no result object, "[nil]"
// means it returned one whose reference holds no value. The recalculation test relies on the
// second.
std::string TextOfResult(const std::unique_ptr<TOutResult>& result) {
  if (result == nullptr) return "nil";
  return TValRef::Val(result->ValueRef.get()) == nullptr ? "[nil]" : ValText(result->ValueRef->Val());
}
// Takes the expected text of a logical value from ValText itself, so the expectations do not
// depend on how true and false are spelled.
std::string Logic(bool b) { return ValText(std::make_unique<TAtomVal>(TAtomLogic::CreateFrom(b)).get()); }

// The model of engine_model.h with a class "Накладная" under "Док", which declares the number
// "Номер" and the string "ФИО"; a session context for the counters.
class StringOutFuncsTest : public ::testing::Test {
protected:
  // The attributes are declared on the parent "Док" and the objects are made of "Накладная", so
  // the tests work with inherited attributes. This is why the session counter's key carries the
  // prefix "Док.".
  StringOutFuncsTest() : session_(0, false) {
    SetMDecl(&model_.Decl());
    number_ = TEngineModel::AddAttr(model_.Doc(), "Номер", model_.Std(kNumber));
    other_ = TEngineModel::AddAttr(model_.Doc(), "Другой номер", model_.Std(kNumber));
    line_ = TEngineModel::AddAttr(model_.Doc(), "Номер строки", model_.Std(kNumber));
    name_ = TEngineModel::AddAttr(model_.Doc(), "ФИО", model_.Std(kString));
    date_ = TEngineModel::AddAttr(model_.Doc(), "Дата", model_.Std(kDate));
    invoice_ = model_.AddType("Накладная", tkcClass, model_.Doc());
    SetThreadContext(&session_);
  }
  // The global pointers are cleared in the destructor body because model_ and session_ are members
  // and are destroyed only after it. Clearing the declension also drops a fake that a test left
  // installed.
  ~StringOutFuncsTest() override {
    SetThreadContext(nullptr);
    SetDeclension(nullptr);
    SetMDecl(nullptr);
  }
  // An invoice object of the identifier, on the side of the root tag.
  std::unique_ptr<TStructVal> Object(uint32_t ido, int32_t root_tag = 1) {
    // The root tag is the side that the interleaving functionals look at; the tests use 0, 1 and
    // 2.
    std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateFor(ido);
    address->SetRootTag(root_tag);
    return TStructVal::CreateBlank(address.get(), invoice_);
  }
  // Each call gets a fresh TOutExec and takes over the stored value, so a caller must build a new
  // value for every call. Passing the functional in lets a test call the same instance repeatedly.
  std::string Answer(TOutgoingFunc& func, TAttr* attr, std::unique_ptr<TValRef> stored, TStructVal* obj = nullptr) {
    TOutExec exec;
    exec.Attr = attr;
    exec.Obj = obj;
    exec.SourceRef = std::move(stored);
    return TextOfResult(func.Calculate(exec));
  }
  // Makes a new functional for every call. Anything that survives between two such calls is
  // therefore kept outside the instance, which is how the session counters are shown to be shared.
  template <class F>
  std::string Answer(TAttr* attr, std::unique_ptr<TValRef> stored, TStructVal* obj = nullptr) {
    return Answer(*MakeFunc<F>(attr, 0), attr, std::move(stored), obj);
  }

  TEngineModel model_;
  // No test hands this object to a functional, yet recalculation requests arrive in its Recalcs
  // list.
  TFakeFuncServices services_;
  TSessionContext session_;
  TAttr* number_;
  TAttr* other_;
  TAttr* line_;
  TAttr* name_;
  TAttr* date_;
  TType* invoice_;
};

TEST_F(StringOutFuncsTest, CaseAndTextFormOfTheStoredValue) {
  struct Row {
    const char* text;  // nullptr: no stored value
    std::string lower, upper;
  };
  // The second row covers "Ё", which lies outside the contiguous run of the other Russian letters
  // in both Unicode and code page 1251, and Latin letters mixed with Russian ones. The last row
  // expects an empty text when there is no stored value.
  for (const Row& row : {Row{"аБв", "абв", "АБВ"}, Row{"Ёлка ёж Ok", "ёлка ёж ok", "ЁЛКА ЁЖ OK"}, Row{nullptr, "", ""}}) {
    // Builds a new value on each use, because Answer moves its argument away.
    auto stored = [&] { return row.text == nullptr ? nullptr : Text(row.text); };
    EXPECT_EQ(Answer<TOutFunc_StrLowerCase>(name_, stored()), row.lower);
    EXPECT_EQ(Answer<TOutFunc_StrUpperCase>(name_, stored()), row.upper);
  }
  auto list = std::make_unique<TInnerListVal>();
  list->Entity = model_.Std(kString);
  list->KeyType = model_.Std(kNumber);
  list->Add(TAtomFloat::CreateFrom(1).get(), TAtomString::CreateFrom("а").get());
  // The text is taken before the list is moved into the reference; afterwards the pointer is
  // empty.
  const std::string list_text = list->GetText();
  EXPECT_EQ(Answer<TOutFunc_ToStr>(name_, std::make_unique<TValRef>(std::move(list))), list_text);
  EXPECT_EQ(Answer<TOutFunc_ToStr>(name_, nullptr), "");
}

TEST_F(StringOutFuncsTest, SessionCountersCountPerAttributeAndPerObject) {
  std::unique_ptr<TStructVal> a = Object(7), b = Object(8);
  auto counter = MakeFunc<out_funcs::TSessionNumInc>(number_, 0);
  auto other = MakeFunc<out_funcs::TSessionNumInc>(other_, 0);
  std::vector<std::string> counted;
  // The stored text is no number, so the answers 1, 2, 3 can come only from the counter.
  for (int i = 0; i < 3; ++i) counted.push_back(Answer(*counter, number_, Text("stored is not read"), a.get()));
  // The same object on another attribute starts again at 1, so the count belongs to the attribute.
  counted.push_back(Answer(*other, other_, nullptr, a.get()));
  EXPECT_EQ(counted, (std::vector<std::string>{"1", "2", "3", "1"}));

  // Another instance on the same attribute shares the counter: its key names the declaring class.
  EXPECT_EQ(Answer<out_funcs::TSessionNumInc>(number_, nullptr, a.get()), "4");
  // Asking the session directly also advances the counter: four answers were given before, so this
  // one is 5. The null object still continues the same count, so the plain counter does not depend
  // on the object.
  EXPECT_EQ(session_.NextSessionNumber("Док." + number_->FullName(), nullptr), 5);

  auto relative = MakeFunc<out_funcs::TSessionNumIncRelative>(line_, 0);
  counted.clear();
  // The objects run a, a, b, a and the answers 1, 2, 1, 1. Coming back to a starts from 1 instead
  // of going on to 3, so the count restarts at each change of object and earlier objects are not
  // remembered.
  for (TStructVal* obj : {a.get(), a.get(), b.get(), a.get()}) counted.push_back(Answer(*relative, line_, nullptr, obj));
  EXPECT_EQ(counted, (std::vector<std::string>{"1", "2", "1", "1"}));

  // The counter of name_ has not been used yet, so the first number is 1. The words end with a
  // space.
  EXPECT_EQ(Answer<out_funcs::TSessionNumIncInWords>(name_, nullptr, a.get()), "Один ");
  SetThreadContext(nullptr);
  // Without a session context there is nowhere to count, and the functional raises instead of
  // answering.
  EXPECT_ANY_THROW(Answer<out_funcs::TSessionNumInc>(name_, nullptr, a.get()));
}

// A declension component that records what it was asked and answers as told.
class TFakeDeclension : public IDeclension {
public:
  // A negative value is returned as an error code before the buffer and the length are touched.
  int32_t Answer = 0;
  // When empty, the fake echoes the name it was given.
  std::string Declined;  // code page 1251
  int32_t Sex = 1;
  std::vector<int32_t> Sizes;
  std::vector<int32_t> Cases;
  // The length goes both ways: on entry it is the buffer's capacity, recorded in Sizes, and on
  // return the size of the text. No terminating zero is written, so the caller has to go by the
  // returned length.
  int32_t GetFIOPadegFSAS(const char* full_name, int32_t case_no, char* buffer, int32_t* length) override {
    Sizes.push_back(*length);
    Cases.push_back(case_no);
    if (Answer < 0) return Answer;
    const std::string text = Declined.empty() ? std::string(full_name) : Declined;
    std::memcpy(buffer, text.data(), std::min<size_t>(text.size(), static_cast<size_t>(*length)));
    *length = static_cast<int32_t>(text.size());
    return Answer;
  }
  int32_t GetSex(const char*) override { return Sex; }
};

TEST_F(StringOutFuncsTest, WithoutTheComponentNamesPassAndTheSexIsMale) {
  SetDeclension(nullptr);
  EXPECT_FALSE(PadegReady());
  EXPECT_EQ(Answer<TOutFunc_StrPadegFIOGenitive>(name_, Text("Иванов Иван Иванович")), "Иванов Иван Иванович");
  EXPECT_EQ(Answer<TOutFunc_StrPadegFIODative>(name_, nullptr), "");
  // A female name still answers the value for male, so the answer is a default and is not derived
  // from the name.
  EXPECT_EQ(Answer<TOutFunc_StrFIOGetSex>(name_, Text("Иванова Анна Петровна")), Logic(true));
  // The functionals pass the name through, but a direct call of DeclineFullName raises when no
  // component is bound.
  EXPECT_EQ(ErrorText([] { DeclineFullName("Иванов", 2); }),
            "Библиотека Padeg не инициализирована. Возможно отсутствует padeg.dll.");

  // The library is looked for in the given folder only; a file there that is no library binds nothing.
  const std::string folder = MakePrivateTempDir("padeg");
  ASSERT_FALSE(folder.empty());
  EXPECT_FALSE(BindDeclensionLibrary(folder));
  std::ofstream(IncludeTrailingPathDelimiter(folder) + "libpadeg.so") << "not a library";
  EXPECT_FALSE(BindDeclensionLibrary(folder));
  EXPECT_FALSE(PadegReady());
  // The error code overload keeps a failed clean-up from throwing out of the test.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

TEST_F(StringOutFuncsTest, TheComponentDeclinesAndTellsTheSex) {
  auto owned = std::make_unique<TFakeDeclension>();
  // Ownership moves to SetDeclension on the next line; this raw pointer stays usable until the
  // component is replaced or cleared.
  TFakeDeclension* fake = owned.get();
  SetDeclension(std::move(owned));
  // The component speaks code page 1251 while the expected answer below is UTF-8, so the
  // conversion in both directions is tested too.
  fake->Declined = Utf8ToCp1251("Иванова Ивана Ивановича");
  EXPECT_EQ(Answer<TOutFunc_StrPadegFIOGenitive>(name_, Text("Иванов Иван Иванович")), "Иванова Ивана Ивановича");
  fake->Declined.clear();
  // A missing name still reaches the component, as an empty text. It accounts for the case 3 and
  // the size 20 recorded below.
  EXPECT_EQ(Answer<TOutFunc_StrPadegFIODative>(name_, nullptr), "");
  Answer<TOutFunc_StrPadegFIOAblative>(name_, Text("Ё"));
  Answer<TOutFunc_StrPadegFIOAccusative>(name_, Text("Ё"));
  // The order is that of the calls: genitive 2, dative 3, ablative 5, accusative 4.
  EXPECT_EQ(fake->Cases, (std::vector<int32_t>{2, 3, 5, 4}));
  // The buffer is the name's length in characters plus 20.
  EXPECT_EQ(fake->Sizes, (std::vector<int32_t>{40, 20, 21, 21}));

  struct Row {
    int32_t answer;
    std::string error;
  };
  // The codes -1 to -3 have messages of their own; -7 stands for a code without one and gets the
  // general text.
  for (const Row& row : {Row{-1, "Недопустимое значение падежа"}, Row{-2, "Недопустимое значение рода"},
                         Row{-3, "Размер буфера недостаточен для размещения результата преобразования ФИО"},
                         Row{-7, "Неизвестная ошибка"}}) {
    fake->Answer = row.answer;
    EXPECT_EQ(ErrorText([&] { Answer<TOutFunc_StrPadegFIOGenitive>(name_, Text("Иванов")); }), row.error);
  }
  struct SexRow {
    int32_t answer;
    std::string male;  // empty: raises
  };
  // The answer -1 counts as male just like 1, while -2 raises.
  for (const SexRow& row : {SexRow{1, Logic(true)}, SexRow{0, Logic(false)}, SexRow{-1, Logic(true)}, SexRow{-2, ""}}) {
    fake->Sex = row.answer;
    if (row.male.empty())
      EXPECT_EQ(ErrorText([&] { Answer<TOutFunc_StrFIOGetSex>(name_, Text("Иванов")); }), "Недопустимое значение рода");
    else
      EXPECT_EQ(Answer<TOutFunc_StrFIOGetSex>(name_, Text("Иванов")), row.male) << row.answer;
  }
}

TEST_F(StringOutFuncsTest, InterleavingByTheSideOfTheObject) {
  struct Row {
    int32_t side;
    const char* stored;  // nullptr: no stored value
    std::string signum, only_coming, only_expense;
  };
  // Side 2 turns the sign, so 5 becomes -5, and it is the side on which the coming value is 0.
  // Side 0 belongs to neither: the value passes all three functionals unchanged. A missing value
  // answers 0, not an empty text.
  for (const Row& row : {Row{1, "5", "5", "5", "0"}, Row{2, "5", "-5", "0", "5"}, Row{0, "5", "5", "5", "5"},
                         Row{2, nullptr, "0", "0", "0"}}) {
    SCOPED_TRACE(std::to_string(row.side) + (row.stored == nullptr ? " none" : ""));
    std::unique_ptr<TStructVal> obj = Object(7, row.side);
    // The row's text only tells whether a value is stored; the number is 5 in either case.
    auto stored = [&] { return row.stored == nullptr ? nullptr : Atom(TAtomFloat::CreateFrom(5)); };
    EXPECT_EQ(Answer<TOutFunc_InterleavingSignum>(number_, stored(), obj.get()), row.signum);
    EXPECT_EQ(Answer<TOutFunc_InterleavingOnlyComing>(number_, stored(), obj.get()), row.only_coming);
    EXPECT_EQ(Answer<TOutFunc_InterleavingOnlyExpense>(number_, stored(), obj.get()), row.only_expense);
  }
}

// A template engine that shows what it was given.
class TFakeTemplates : public ITemplateText {
public:
  void ValueToTemplateText(std::string_view value_text, std::string_view template_text, std::string& text) override {
    text = "<" + std::string(value_text) + "|" + std::string(template_text) + ">";
  }
};

TEST_F(StringOutFuncsTest, TheTemplateMaskAndTheRecalculationRequest) {
  // With no mask on the attribute the text passes unchanged, although no template engine is
  // connected yet.
  EXPECT_EQ(Answer<TOutFunc_StrTemplate>(name_, Text("abc")), "abc");
  EXPECT_EQ(Answer<TOutFunc_StrTemplate>(name_, nullptr), "");
  // Once the attribute has a mask the engine is required, and its absence is an error.
  name_->IOMask = "|s|***|";
  EXPECT_EQ(ErrorText([&] { Answer<TOutFunc_StrTemplate>(name_, Text("abc")); }), "Шаблоны не подключены");
  TFakeTemplates templates;
  SetTemplateText(&templates);
  // The fake puts one bar between value and mask, and the mask begins with its own, hence the two
  // bars after "abc".
  EXPECT_EQ(Answer<TOutFunc_StrTemplate>(name_, Text("abc")), "<abc||s|***|>");
  // The setter was given the address of a local object, so it must be reset before the test ends.
  SetTemplateText(nullptr);

  std::unique_ptr<TStructVal> obj = Object(7);
  TOutExec exec;
  exec.Attr = number_;
  exec.Obj = obj.get();
  exec.Bit = 3;
  // The result object exists but carries no value; the effect of this functional is the request
  // recorded in the services.
  EXPECT_EQ(TextOfResult(MakeFunc<TOutFunc_Recalc>(number_, 0)->Calculate(exec)), "[nil]");
  // This must stop the test on failure, because the next lines index the first request.
  ASSERT_EQ(services_.Recalcs.size(), 1u);
  EXPECT_EQ(services_.Recalcs[0].Obj, obj.get());
  EXPECT_EQ(services_.Recalcs[0].Attr, number_);
  // The element of the request is taken from the Bit of the call.
  EXPECT_EQ(services_.Recalcs[0].Element, 3);
}

TEST_F(StringOutFuncsTest, NumbersAndDatesInWords) {
  // The fraction is dropped, so 345.321 reads as 345, and the words end with a space. In the
  // currency form that space is followed by another before "рублей".
  EXPECT_EQ(Answer<TOutFunc_NumInWords>(number_, Atom(TAtomFloat::CreateFrom(345.321))), "Триста сорок пять ");
  EXPECT_EQ(Answer<TOutFunc_NumInWordsValuta>(number_, Atom(TAtomFloat::CreateFrom(345))),
            "Триста сорок пять  рублей 00 копеек");
  EXPECT_EQ(Answer<TOutFunc_NumInWords>(number_, nullptr), "");
  EXPECT_EQ(Answer<TOutFunc_NumInWordsValuta>(number_, nullptr), "");
  auto date = [](const char* text) {
    std::unique_ptr<TAtomDate> made = TAtomDate::CreateFrom(0);
    // Without a text the date stays at the zero it was created from, which the functional treats
    // as no date.
    if (text != nullptr) made->SetText(text);
    return Atom(std::move(made));
  };
  struct Row {
    int16_t precision;
    std::string nominative, genitive;
  };
  // Exactness 0 and 4 both give the full date, 3 leaves out the day and 2 leaves the year alone.
  // The two forms differ only in the month's ending, so for the year alone they agree.
  for (const Row& row : {Row{0, "11 декабрь 2006 г.", "11 декабря 2006 г."}, Row{4, "11 декабрь 2006 г.", "11 декабря 2006 г."},
                         Row{3, "декабрь 2006 г.", "декабря 2006 г."}, Row{2, "2006 г.", "2006 г."}}) {
    SCOPED_TRACE(row.precision);
    // The exactness is set on the attribute, not on the value, so the same stored date gives each
    // of the forms.
    date_->Exactness = row.precision;
    EXPECT_EQ(Answer<TOutFunc_DateInWords>(date_, date("11.12.2006")), row.nominative);
    EXPECT_EQ(Answer<TOutFunc_DateInWordsGenitive>(date_, date("11.12.2006")), row.genitive);
  }
  EXPECT_EQ(Answer<TOutFunc_DateInWords>(date_, date(nullptr)), "");
  EXPECT_EQ(Answer<TOutFunc_DateInWordsGenitive>(date_, nullptr), "");
}

}  // namespace
}  // namespace qx::test
