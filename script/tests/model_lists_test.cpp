// Script views of model list values: a stored outer list of strings keyed by numbers, in one modify
// session over the in-memory object service.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "model/declared/declaration.h"
#include "model/session/transaction_engine.h"
#include "model/tests/standard_types.h"
#include "model/values/list_values.h"
#include "script/tests/script_fixture.h"
#include "storage/tests/memory_obj_service.h"

namespace qx {
namespace {

constexpr int32_t kNumberIDT = 15;
constexpr int32_t kStringIDT = 10;

class ModelListsTest : public test::ScriptTest {
protected:
  void SetUp() override {
    test::BuildStandardTypes(decl_);
    SetMDecl(&decl_);
    SetObjService(std::make_unique<TMemoryObjService>());
    engine_ = std::make_unique<TTransactionEngine>();
    engine_->BeginModify();
  }
  void TearDown() override {
    root_.reset();  // the variables may hold views, whose lists go before the session
    engine_->EndModify(false);
    engine_.reset();
    SetObjService(nullptr);
    SetMDecl(nullptr);
  }

  // A view over a list holding "a", "b", "c" under the keys 1, 2, 3.
  TValuePtr<TValueListOM> View() {
    auto list = std::make_unique<TOuterListVal>();
    list->Entity = decl_.TypeByID(kStringIDT);
    list->KeyType = decl_.TypeByID(kNumberIDT);
    const char* values[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i)
      list->Add(TAtomFloat::CreateFrom(i + 1).get(), TAtomString::CreateFrom(values[i]).get());
    return MakeValue<TValueListOM>(TSharedObj::CreateFor(std::move(list)));
  }

  TDeclaration decl_;
  std::unique_ptr<TTransactionEngine> engine_;
};

TEST_F(ModelListsTest, ViewsReadTheModelListAndRefuseChanges) {
  TValuePtr<TValueListOM> view = View();
  EXPECT_EQ(view->Count(), 3);
  EXPECT_EQ(ScriptValueText(view->Item(1)), "b");
  EXPECT_EQ(ScriptValueText(view->Item(0)), "a");
  TValuePhys type;
  view->GetType(root_.get(), type);
  EXPECT_EQ(type.Kind, 2);
  EXPECT_EQ(type.ClassName, "TAtomString");
  const struct {
    std::function<void()> change;
    const char* message;
  } refusals[] = {
      {[&] { view->Add(nullptr); }, "Запрещено добавление в списки OM"},
      {[&] { view->Insert(0, nullptr); }, "Запрещено добавление в списки OM"},
      {[&] { view->Delete(0); }, "Запрещено удаление из списков OM напрямую"},
  };
  for (const auto& r : refusals) {
    try {
      r.change();
      ADD_FAILURE() << r.message;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), r.message);
    }
  }
  EXPECT_EQ(view->Count(), 3);
  EXPECT_THROW(view->Item(3), EListError);

  // The clone is an ordinary list of copies that accepts changes.
  TValuePtr<> copy = view->Clone();
  auto* simple = dynamic_cast<TValueListSimple*>(copy.get());
  ASSERT_NE(simple, nullptr);
  EXPECT_EQ(test::Shape(simple), "['a', 'b', 'c']");
  simple->Add(nullptr);
  EXPECT_EQ(view->Count(), 3);
}

TEST_F(ModelListsTest, IteratorsWalkTheModelListAndScriptsLoopOverIt) {
  TValuePtr<TValueListOM> view = View();
  std::unique_ptr<TValueListIteratorCustom> it = view->CreateIterator();
  std::string walked;
  while (it->MoveNext()) walked += ScriptValueText(it->Current());
  EXPECT_EQ(walked, "abc");
  EXPECT_FALSE(it->MoveNext());
  EXPECT_EQ(ValueText(view.get()), "<TValueListOM: TAtomString: a; TAtomString: b; TAtomString: c>");

  SetScriptVar(root_.get(), "L", view, true);
  EXPECT_EQ(Outcome("FOREACH $L DO $RESULT := $RESULT + $CUR"), "'abc'");
}

// The LIST functions read a model list like any other and copy it with NEW; every change is refused
// with the view's own texts and leaves it whole.
TEST_F(ModelListsTest, ListFunctionsReadModelListsAndRefuseChanges) {
  TValuePtr<TValueListOM> view = View();
  SetScriptVar(root_.get(), "L", view, true);
  const struct {
    const char* script;
    const char* expected;
  } reads[] = {
      {"LIST::GET($L, 1)", "'b'"},
      {"LIST::COUNT($L)", "3"},
      {"LIST::LAST($L)", "'c'"},
      {"LIST::INDEXOF($L, $CUR = 'c')", "2"},
      {"$copy := LIST::NEW($L); LIST::PUSH($copy, 'd')", "['a', 'b', 'c', 'd']"},
      {"LIST::PUSH($L, 'd')", "error: Внутренняя ошибка скрипта"},
  };
  for (const auto& r : reads) EXPECT_EQ(Outcome(std::string("USE LIST; ") + r.script), r.expected) << r.script;

  const struct {
    const char* function;
    const char* message;
  } changes[] = {
      {"PUSH", "error: Запрещено добавление в списки OM"},
      {"INSERT", "error: Запрещено добавление в списки OM"},
      {"DELETE", "error: Запрещено удаление из списков OM напрямую"},
      {"POP", "error: Запрещено удаление из списков OM напрямую"},
      {"EXTRACT", "error: Запрещено удаление из списков OM напрямую"},
  };
  for (const auto& c : changes)
    EXPECT_EQ(Direct("LIST", c.function, {{"LIST", view}, {"VALUE", NewStringValue("d")}}), c.message) << c.function;
  EXPECT_EQ(view->Count(), 3);
}

}  // namespace
}  // namespace qx
