// The outgoing functionals that read the stored list: counts, first and last elements and keys,
// the value under a key with its rules for a key that is not there, the relation filter of FAR,
// the month and year lookups and the positions, each over a stored and an inner list alike.
#include "engine/outgoing/list_out_funcs.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/atoms/atoms_path.h"
#include "model/atoms/atoms_time.h"
#include "model/atoms/value_physic.h"
#include "model/tests/session_fixture.h"
#include "model/tests/standard_types.h"
#include "model/values/list_values.h"

namespace qx::test {
namespace {

// Identifiers handed to decl_.TypeByID, so they resolve only after BuildStandardTypes has filled
// decl_. kNumber types the elements of the dated list, kDate its keys, and kClass the address
// elements of the relation and selection tests.
constexpr int32_t kNumber = 15, kDate = 11, kClass = 29;

// Goes through the class object and TFunctional::Create instead of calling a constructor. The
// static_cast is unchecked, so F must be the very class whose StaticClass is passed; release()
// hands the ownership on to the typed pointer.
template <class F>
std::unique_ptr<F> Make(TAttr* owner) {
  std::unique_ptr<TFunctional> made = TFunctional::Create(F::StaticClass(), owner, 0);
  return std::unique_ptr<F>(static_cast<F*>(made.release()));
}

// Lets the atom parse the text itself, so the tests can name calendar dates and need no day
// numbers.
std::unique_ptr<TAtomDate> Date(const std::string& text) {
  std::unique_ptr<TAtomDate> date = TAtomDate::CreateFrom(0);
  date->SetText(text);
  return date;
}

// The same date wrapped as a value, the form a far value takes; Date gives the bare atom that a
// list key takes.
std::unique_ptr<TCustomVal> DateValue(const std::string& text) { return std::make_unique<TAtomVal>(Date(text)); }

// Both kinds of list, in an open modify session over the standard types. The dated list holds
// 01.01.2006: 1, 01.02.2006: 2, 20.02.2006: 3, 01.04.2006: 4, 01.05.2006: 5.
class ListOutFuncsTest : public ::qx::testing::TSessionFixture {
protected:
  // The types must be built before TypeByID is asked for them. The default attribute is a number
  // kept by date, matching the lists of Dated; tests over other types change attr_ before they
  // calculate.
  void SetUp() override {
    TSessionFixture::SetUp();
    BuildStandardTypes(decl_);
    SetMDecl(&decl_);
    engine_->BeginModify();
    attr_.AType = decl_.TypeByID(kNumber);
    attr_.KeyType = decl_.TypeByID(kDate);
    attr_.Physic = MakeValuePhysic(0, 1, vmInside, vcSimple);
  }
  // Withdraws the pointer to decl_ while that member still exists; left in place, it would dangle
  // once the fixture is destroyed.
  void TearDown() override {
    SetMDecl(nullptr);
    TSessionFixture::TearDown();
  }

  // Entity and KeyType are set before any element is added, so every caller fills a list that
  // already knows its types.
  std::unique_ptr<TListVal> NewList(bool stored, int32_t value_idt) {
    std::unique_ptr<TListVal> list;
    if (stored)
      list = std::make_unique<TOuterListVal>();
    else
      list = std::make_unique<TInnerListVal>();
    list->Entity = decl_.TypeByID(value_idt);
    list->KeyType = decl_.TypeByID(kDate);
    return list;
  }
  // Each value equals the one-based position of its key, so "3" as an answer means the element of
  // 20.02.2006. The atoms passed to Add are temporaries that die with the statement, so the tests
  // rely on the list not keeping these pointers.
  std::unique_ptr<TListVal> Dated(bool stored) {
    std::unique_ptr<TListVal> list = NewList(stored, kNumber);
    for (const auto& [key, value] : std::vector<std::pair<std::string, double>>{
             {"01.01.2006", 1}, {"01.02.2006", 2}, {"20.02.2006", 3}, {"01.04.2006", 4}, {"01.05.2006", 5}})
      list->Add(Date(key).get(), TAtomFloat::CreateFrom(value).get());
    return list;
  }

  // "nil" for no result, "[nil]" for a result holding no value, else the value's text (with the
  // companion's after a "/" when there is one).
  template <class F>
  std::string Answer(std::unique_ptr<TListVal> list, std::unique_ptr<TCustomVal> far, F& func) {
    // The references in exec own the list and the far value. The result is declared later, so it
    // is destroyed first, and its text is taken while both inputs are still alive.
    TOutExec exec;
    exec.Attr = &attr_;
    // A null list leaves SourceRef unset, which is how the tests express "no list at all" as
    // opposed to a list without elements.
    if (list != nullptr) exec.SourceRef = std::make_unique<TValRef>(std::move(list));
    if (far != nullptr) exec.FarRef = std::make_unique<TValRef>(std::move(far));
    std::unique_ptr<TOutResult> result = func.Calculate(exec);
    if (result == nullptr) return "nil";
    std::string text = TValRef::Val(result->ValueRef.get()) == nullptr ? "[nil]" : ValText(result->ValueRef->Val());
    if (result->OldRef != nullptr) text += "/" + ValText(result->OldRef->Val());
    return text;
  }
  // Uses a new functional for each call. The temporary pointer from Make lives until the end of
  // the return statement, long enough for the reference passed on.
  template <class F>
  std::string Answer(std::unique_ptr<TListVal> list, std::unique_ptr<TCustomVal> far = nullptr) {
    return Answer(std::move(list), std::move(far), *Make<F>(&attr_));
  }
  // A null key gives no FarRef at all; a far value that is present but holds an empty date is a
  // separate case, tried at the end of the key rules test.
  template <class F>
  std::string ByKey(bool stored, const char* key) {
    return Answer<F>(Dated(stored), key == nullptr ? nullptr : DateValue(key));
  }

  TDeclaration decl_;
  // googletest builds a new fixture object for each test, so changing the types or the physic here
  // does not leak into the next test.
  TAttr attr_;
};

// The expected keys are rendered with ValText as the answers are, so the test does not depend on
// how a date is printed.
TEST_F(ListOutFuncsTest, CountsFirstAndLastOfAListAndOfNone) {
  const std::string first_key = ValText(DateValue("01.01.2006").get());
  const std::string last_key = ValText(DateValue("01.05.2006").get());
  for (bool stored : {false, true}) {
    SCOPED_TRACE(stored ? "stored" : "inner");
    EXPECT_EQ(Answer<TOutFunc_ListElementCount>(Dated(stored)), "5");
    EXPECT_EQ(Answer<TOutFunc_ListElementCountMoreZero>(Dated(stored)), ValText(std::make_unique<TAtomVal>(TAtomLogic::CreateFrom(true)).get()));
    // The element functionals also return the key in OldRef, hence "5/" and the last key; the key
    // functionals below return the key as the value itself and no companion.
    EXPECT_EQ(Answer<TOutFunc_ListLastElement>(Dated(stored)), "5/" + last_key);
    EXPECT_EQ(Answer<TOutFunc_ListFirstElement>(Dated(stored)), "1/" + first_key);
    EXPECT_EQ(Answer<TOutFunc_LastListKey>(Dated(stored)), last_key);
    EXPECT_EQ(Answer<TOutFunc_FirtsListKey>(Dated(stored)), first_key);
    // A list that exists but is empty still yields a result object, only without a value.
    EXPECT_EQ(Answer<TOutFunc_ListFirstElement>(NewList(stored, kNumber)), "[nil]");
  }
  // Without a list the count is a real 0 and the "more than zero" answer a real false, while the
  // element, key and position lookups give a result holding no value.
  EXPECT_EQ(Answer<TOutFunc_ListElementCount>(nullptr), "0");
  EXPECT_EQ(Answer<TOutFunc_ListElementCountMoreZero>(nullptr),
            ValText(std::make_unique<TAtomVal>(TAtomLogic::CreateFrom(false)).get()));
  EXPECT_EQ(Answer<TOutFunc_ListLastElement>(nullptr), "[nil]");
  EXPECT_EQ(Answer<TOutFunc_LastListKey>(nullptr), "[nil]");
  EXPECT_EQ(Answer<TOutFunc_ValByEqualOrSmalleKey>(nullptr, DateValue("01.02.2006")), "[nil]");
  EXPECT_EQ(Answer<TOutFunc_ListElementPosByKey>(nullptr, DateValue("01.02.2006")), "[nil]");
}

// A key that is not there is searched for explicitly on both kinds of list: a failed search leaves
// the cursor of an inner list elsewhere than that of a stored one.
TEST_F(ListOutFuncsTest, TheValueUnderAKeyByTheClasssRulesOnBothKindsOfList) {
  struct Row {
    const char* key;  // nullptr: no far value
    // The two last_by_nil columns differ from their plain counterparts only in the row without a
    // key, where they fall back to the last element, 5.
    std::string smaller, equal_or_smaller, equal, smaller_last_by_nil, equal_or_smaller_last_by_nil;
  };
  // For 20.02.2006, the third key, "smaller" steps back to 2 while "equal or smaller" stays on 3.
  // For 15.03.2006 there is no equal key, so both take 3 and the equal lookup finds nothing.
  const std::vector<Row> rows = {
      {"01.01.2006", "[nil]", "1", "1", "[nil]", "1"},   // the first key
      {"20.02.2006", "2", "3", "3", "2", "3"},           // the third key
      {"15.03.2006", "3", "3", "[nil]", "3", "3"},       // between the third and the fourth
      {"15.12.2005", "[nil]", "[nil]", "[nil]", "[nil]", "[nil]"},  // before the first
      {"01.06.2006", "5", "5", "[nil]", "5", "5"},       // after the last
      {nullptr, "[nil]", "[nil]", "[nil]", "5", "5"},    // an empty key
  };
  for (bool stored : {false, true})
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(stored ? "stored " : "inner ") + (row.key == nullptr ? "no key" : row.key));
      EXPECT_EQ(ByKey<TOutFunc_ValBySmalleKey>(stored, row.key), row.smaller);
      EXPECT_EQ(ByKey<TOutFunc_ValByEqualOrSmalleKey>(stored, row.key), row.equal_or_smaller);
      EXPECT_EQ(ByKey<TOutFunc_ValByEqualKey>(stored, row.key), row.equal);
      EXPECT_EQ(ByKey<TOutFunc_ValBySmalleKey_LastByNil>(stored, row.key), row.smaller_last_by_nil);
      EXPECT_EQ(ByKey<TOutFunc_ValByEqualOrSmalleKey_LastByNil>(stored, row.key), row.equal_or_smaller_last_by_nil);
    }
  // A null key atom is an empty key too.
  auto null_key = std::make_unique<TAtomVal>(TAtomDate::CreateFrom(0));
  // Here FarRef is set and only its atom is empty; the answer must be the last element just as
  // with no far value.
  null_key->Atom()->Clear();
  EXPECT_EQ(Answer<TOutFunc_ValByEqualOrSmalleKey_LastByNil>(Dated(true), std::move(null_key)), "5");
}

// Key 2 falls between 1 and 3, so the strictly smaller key is 1 and its value 1 * 10 = 10. The
// values are ten times the keys, which keeps a returned key from passing for a returned value.
TEST_F(ListOutFuncsTest, TheSmallerKeyOverInnerKeysOneThreeFive) {
  auto list = std::make_unique<TInnerListVal>();
  list->Entity = decl_.TypeByID(kNumber);
  list->KeyType = decl_.TypeByID(kNumber);
  // The attribute's key type has to follow the list's, since SetUp made it a date.
  attr_.KeyType = decl_.TypeByID(kNumber);
  for (double key : {1, 3, 5}) list->Add(TAtomFloat::CreateFrom(key).get(), TAtomFloat::CreateFrom(key * 10).get());
  EXPECT_EQ(Answer<TOutFunc_ValBySmalleKey>(std::move(list), std::make_unique<TAtomVal>(TAtomFloat::CreateFrom(2))),
            "10");
}

TEST_F(ListOutFuncsTest, TheMonthAndYearLookupsMoveACopyOfTheDate) {
  struct Row {
    const char* name;
    // The element taken has a key strictly before the moved date: 01.02.2006 gives 1, 01.03.2006
    // gives 3 from 20.02.2006, and 01.01.2007 gives the last, 5. 01.01.2006 is itself the first
    // key, so nothing precedes it.
    std::string answer;
    std::function<std::string(bool, std::unique_ptr<TCustomVal>)> run;
  };
  // The functionals are unrelated template arguments, so each is turned into a std::function of
  // one signature to fit the table. The null pointer only carries the type to deduce F from and is
  // never dereferenced.
  auto run = [this](auto* tag) {
    using F = std::remove_pointer_t<decltype(tag)>;
    return [this](bool stored, std::unique_ptr<TCustomVal> far) { return Answer<F>(Dated(stored), std::move(far)); };
  };
  // 15.02.2006 looks up 01.02.2006 / 01.03.2006 / 01.01.2006 / 01.01.2007 and takes the element before.
  const std::vector<Row> rows = {
      {"previous month", "1", run(static_cast<TOutFunc_ValBySmalleKeyMonth*>(nullptr))},
      {"this month", "3", run(static_cast<TOutFunc_ValBySmalleEqualKeyMonth*>(nullptr))},
      {"previous year", "[nil]", run(static_cast<TOutFunc_ValBySmalleKeyYear*>(nullptr))},
      {"this year", "5", run(static_cast<TOutFunc_ValBySmalleEqualKeyYear*>(nullptr))},
  };
  for (bool stored : {false, true})
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(stored ? "stored " : "inner ") + row.name);
      EXPECT_EQ(row.run(stored, DateValue("15.02.2006")), row.answer);
      // A missing date is no reason to fall back to the last element here.
      EXPECT_EQ(row.run(stored, nullptr), "[nil]");
    }
  // The caller's date stays as it was.
  std::unique_ptr<TCustomVal> date = DateValue("15.02.2006");
  TOutExec exec;
  exec.SourceRef = std::make_unique<TValRef>(Dated(false));
  // Borrow leaves the date with the test, so the very object the functional worked on can be
  // examined afterwards. exec is declared after date and goes first.
  exec.FarRef = TValRef::Borrow(date.get());
  exec.Attr = &attr_;
  Make<TOutFunc_ValBySmalleEqualKeyMonth>(&attr_)->Calculate(exec);
  EXPECT_EQ(ValText(date.get()), ValText(DateValue("15.02.2006").get()));
}

TEST_F(ListOutFuncsTest, FarTakesTheElementOfTheRelationOrAnEmptyValue) {
  // An address of object ido whose root tag is the number the relation is compared with.
  auto address = [](uint32_t ido, int32_t tag) {
    std::unique_ptr<TAtomDataAddr> made = TAtomDataAddr::CreateFor(ido);
    made->SetRootTag(tag);
    return made;
  };
  // Two elements share the key 01.02.2006 and differ only in tag, so the key alone cannot decide
  // between objects 7 and 8. The key 01.01.2006 has an element of tag 2 only.
  auto linked = [&](bool stored) {
    std::unique_ptr<TListVal> list = NewList(stored, kClass);
    list->Add(Date("01.01.2006").get(), address(6, 2).get());
    list->Add(Date("01.02.2006").get(), address(7, 1).get());
    list->Add(Date("01.02.2006").get(), address(8, 2).get());
    return list;
  };
  attr_.AType = decl_.TypeByID(kClass);
  // A newly created address atom gives the text of the empty value; it is a value all the same and
  // differs from "[nil]".
  const std::string empty = ValText(std::make_unique<TAtomVal>(TAtomDataAddr::Class()->Create()).get());
  struct Row {
    // Relation 2 picks object 8; 1, 0 and 1.4 all pick 7. Relation 1 on 01.01.2006 finds only tag
    // 2 and gives the empty value, and so does 15.01.2006, because the key must be equal and an
    // earlier one does not serve.
    double relation;
    const char* key;
    uint32_t ido;  // 0: the empty value
  };
  for (bool stored : {false, true})
    for (const Row& row : {Row{2, "01.02.2006", 8}, Row{1, "01.02.2006", 7}, Row{0, "01.02.2006", 7},
                           Row{1.4, "01.02.2006", 7}, Row{1, "01.01.2006", 0}, Row{2, "15.01.2006", 0}}) {
      SCOPED_TRACE(std::string(stored ? "stored " : "inner ") + row.key + " " + std::to_string(row.relation));
      auto far = Make<TOutFunc_FAR>(&attr_);
      far->SetPropertyObject(1, TAtomFloat::CreateFrom(row.relation));
      const std::string expected =
          row.ido == 0 ? empty : ValText(std::make_unique<TAtomVal>(address(row.ido, row.relation > 1.5 ? 2 : 1)).get());
      EXPECT_EQ(Answer(linked(stored), DateValue(row.key), *far), expected);
    }
  auto far = Make<TOutFunc_FAR>(&attr_);
  // No key at all gives no value, unlike a key or relation that was looked for and not found.
  EXPECT_EQ(Answer(linked(true), nullptr, *far), "[nil]");
  std::string name;
  far->GetPropertyName(1, name);
  EXPECT_EQ(name, "№ реляции");
  // The indexes on either side of 1 are refused.
  EXPECT_ANY_THROW(far->GetProperty(2));
  EXPECT_ANY_THROW(far->DefaultProperty(0));
  // The default relation is 0, which by the table above answers like relation 1 on 01.02.2006.
  EXPECT_EQ(far->DefaultProperty(1)->AsFloat(), 0);
}

TEST_F(ListOutFuncsTest, ThePositionOfAKeyOrOfTheNextGreaterKey) {
  struct Row {
    const char* key;
    // Positions count from one. For 15.03.2006 there is no position by key, and both other lookups
    // give 4, the place of 01.04.2006. On the last key, 01.05.2006, "more or equal" stays at 5 and
    // "more" has nowhere to go.
    std::string by_key, more_equal, more;
  };
  const std::vector<Row> rows = {
      {"01.01.2006", "1", "1", "2"},
      {"01.02.2006", "2", "2", "3"},
      {"15.03.2006", "[nil]", "4", "4"},
      {"15.12.2005", "[nil]", "1", "1"},
      {"01.05.2006", "5", "5", "[nil]"},
      {"01.06.2006", "[nil]", "[nil]", "[nil]"},
      {nullptr, "[nil]", "[nil]", "[nil]"},
  };
  for (bool stored : {false, true})
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(stored ? "stored " : "inner ") + (row.key == nullptr ? "no key" : row.key));
      EXPECT_EQ(ByKey<TOutFunc_ListElementPosByKey>(stored, row.key), row.by_key);
      EXPECT_EQ(ByKey<TOutFunc_ListElementPosByMoreEqualKey>(stored, row.key), row.more_equal);
      EXPECT_EQ(ByKey<TOutFunc_ListElementPosByMoreKey>(stored, row.key), row.more);
    }
}

TEST_F(ListOutFuncsTest, SelectionByTheFirstOrLastElementOfTheFarList) {
  attr_.AType = decl_.TypeByID(kNumber);
  attr_.KeyType = nullptr;
  // The source is now one number without keys, so the attribute must stop being a list by date as
  // SetUp left it.
  attr_.Physic = PhysicSingle;
  // Builds a new list for each call, because the TValRef made from it takes the ownership.
  auto addresses = [&] {
    std::unique_ptr<TListVal> list = NewList(false, kClass);
    // NewList always sets a date key, so it is removed here before the first Add.
    list->KeyType = nullptr;
    // A keyless inner list puts each new element first: 7, then 9.
    list->Add(nullptr, TAtomDataAddr::CreateFor(9).get());
    list->Add(nullptr, TAtomDataAddr::CreateFor(7).get());
    return list;
  };
  // The source 42 passes when the near address equals the chosen end of the far list. A result
  // object is expected even when nothing passes.
  auto select = [&](auto func, uint32_t near_ido, bool with_list) {
    TOutExec exec;
    exec.Attr = &attr_;
    exec.SourceRef = std::make_unique<TValRef>(std::make_unique<TAtomVal>(TAtomFloat::CreateFrom(42)));
    exec.NearRef = std::make_unique<TValRef>(std::make_unique<TAtomVal>(TAtomDataAddr::CreateFor(near_ido)));
    if (with_list) exec.FarRef = std::make_unique<TValRef>(addresses());
    std::unique_ptr<TOutResult> result = func->Calculate(exec);
    return TValRef::Val(result->ValueRef.get()) == nullptr ? std::string("[nil]") : ValText(result->ValueRef->Val());
  };
  EXPECT_EQ(select(Make<TOutFunc_SelByListLast>(&attr_), 9, true), "42");
  // Object 7 is in the list but stands first, so being a member is not enough.
  EXPECT_EQ(select(Make<TOutFunc_SelByListLast>(&attr_), 7, true), "[nil]");
  EXPECT_EQ(select(Make<TOutFunc_SelByListFirst>(&attr_), 7, true), "42");
  EXPECT_EQ(select(Make<TOutFunc_SelByListFirst>(&attr_), 7, false), "[nil]");
  TOutExec exec;
  EXPECT_ANY_THROW(Make<TOutFunc_SelByListLast>(&attr_)->Select(exec, 2));
}

}  // namespace
}  // namespace qx::test
