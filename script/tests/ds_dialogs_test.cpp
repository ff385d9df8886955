// Scripts of a form's data source: SCRIPTEXEC over a data source whose server half runs in this
// process (the parameter and the result as value streams, the server script on the source's
// current object for the source's user, its failures as the caller's internal error), UPDATE, the
// calls where the host published no data source, and the information notification of DIALOGS.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/om/om_qactions.h"
#include "model/tests/om_fixture.h"
#include "platform/format.h"
#include "platform/ui_hooks.h"
#include "script/exec/data_source_scripts.h"
#include "script/modules/ds_unit.h"
#include "script/modules/regexp_unit.h"
#include "script/tests/script_fixture.h"

namespace qx {
namespace {

using testing::kDocName;

constexpr const char* kInternal = "error: Внутренняя ошибка скрипта";

// Reads the stored value for every outgoing functional.
class TReadingDataEngine : public testing::TOMDataEngine {
public:
  std::unique_ptr<TCustomVal> EvaluateOutFunc(TStructVal& value, int32_t ida, const TCustomVal*, const TCustomVal*,
                                              int32_t, int32_t element) override {
    return value.ReadAttr(ida, element);
  }
};

class DataSourceScriptTest : public testing::TOMFixture, public test::TScriptRunner {
protected:
  using TScriptRunner::Run;  // not the test's own

  void SetUp() override {
    TOMFixture::SetUp();
    UseDataEngine<TReadingDataEngine>();
    InModify([&] {
      doc_id_ = CreateOf(doc_->IDT);
      SetAttrString(kDocName, 0, "первый");
    });
    const auto address = TAtomDataAddr::CreateFor(doc_id_);
    source_.SetCurrentObject(address.get());
  }
  void TearDown() override {
    root_.reset();
    TOMFixture::TearDown();
  }
  void Publish(TObject* source) { root_->SetItem(kDataSourceItem, std::make_unique<TRefObj>(source), true); }
  std::string Name() {
    return InRead<std::string>([&] { return ValText(TStructVal::CreateByID(doc_id_)->ReadAttr(kDocName, 0).get()); });
  }

  static constexpr int32_t kUser = 42;
  TLoopBackDataSource source_{kUser};
  TIDO doc_id_ = 0;
};

TEST_F(DataSourceScriptTest, TheServerScriptSeesTheParameterAndTheCurrentObject) {
  Publish(&source_);
  const std::string object = TAtomDataAddr::CreateFor(doc_id_)->GetText();
  const struct {
    std::string script;
    std::string outcome;
  } cases[] = {
      {"USE DS; DS::SCRIPTEXEC('$PARAM', [1, 'два', [2, [3]]])", "[1, 'два', [2, [3]]]"},
      {"USE DS; DS::SCRIPTEXEC('IF $PARAM THEN 1 ELSE 2')", "2"},
      {"USE DS; DS::SCRIPTEXEC('$PARAM * 2', 21)", "42"},
      {"USE DS; DS::SCRIPTEXEC('$__CUROBJECT')", object},
      {"USE DS; DS::SCRIPTEXEC('USE DB; DB::TRANSREAD(DB::GET(%{5}))')", "'первый'"},
      // the server's own variables are not the client's
      {"$v := 1; USE DS; DS::SCRIPTEXEC('$v')", "nil"},
  };
  for (const auto& c : cases) EXPECT_EQ(Outcome(c.script), c.outcome) << c.script;

  // What comes back is an ordinary list, nested ones too: it can be changed.
  TValuePtr<> back = Run("USE DS; DS::SCRIPTEXEC('$PARAM', [[1]])");
  auto* outer = dynamic_cast<TValueListSimple*>(back->AsListValue());
  ASSERT_NE(outer, nullptr);
  auto* inner = dynamic_cast<TValueListSimple*>(outer->Item(0));
  ASSERT_NE(inner, nullptr);
  inner->Add(NewFloatValue(2));
  EXPECT_EQ(test::Shape(back.get()), "[[1, 2]]");
}

TEST_F(DataSourceScriptTest, TheServerScriptWritesForTheSourcesUser) {
  Publish(&source_);
  EXPECT_EQ(Outcome("USE DS; DS::SCRIPTEXEC('USE DB; DB::TRANSWRITE(DB::SET(%{5}, $PARAM))', 'с клиента')"),
            "'с клиента'");
  EXPECT_EQ(Name(), "с клиента");
  std::unique_ptr<TTransaction> stored = LastStored();
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->UserValue(), kUser);
}

TEST_F(DataSourceScriptTest, FailuresOnTheServerFailTheCall) {
  Publish(&source_);
  // A script error on the server is logged there with its place in the server's text; the caller's
  // script then logs its own internal error.
  EXPECT_EQ(Outcome("USE DS; DS::SCRIPTEXEC('ERROR(\"на сервере\")')"), kInternal);
  EXPECT_EQ(LogTexts("Script"),
            (std::vector<std::string>{"Ошибка <col:19,row:1> на сервере", "...ERROR(\"на сервере\")<!>...",
                                      "Ошибка <col:45,row:1> Внутренняя ошибка скрипта",
                                      "...USE DS; DS::SCRIPTEXEC('ERROR(\"на сервере\")')<!>..."}));
  const struct {
    const char* script;
    const char* direct;  // the call's own error
  } cases[] = {
      {"ERROR(\"на сервере\")", "на сервере"},
      {"(1", "Ожидается \")\""},
      {"USE REGEXP; REGEXP::NEW(\"a\")", "Неизвестный тип значения для сохранения в поток"},
  };
  for (const auto& c : cases) {
    const std::string call = std::string("USE DS; DS::SCRIPTEXEC('") + c.script + "')";
    EXPECT_EQ(Outcome(call), kInternal) << c.script;
    EXPECT_EQ(Direct("DS", "SCRIPTEXEC", {{"SCRIPT", NewStringValue(c.script)}}), std::string("error: ") + c.direct)
        << c.script;
  }

  // A parameter the stream cannot carry: nothing reaches the server.
  const char* logging = "USE DEBUG; DEBUG::SYSLOG('отправлено', 'ds test')";
  EXPECT_EQ(Direct("DS", "SCRIPTEXEC", {{"SCRIPT", NewStringValue(logging)}, {"PARAM", MakeValue<TValueRegExp>("a")}}),
            "error: Неизвестный тип значения для сохранения в поток");
  EXPECT_TRUE(LogTexts("ds test").empty());
  EXPECT_EQ(Direct("DS", "SCRIPTEXEC", {{"SCRIPT", NewStringValue(logging)}}), "nil");
  EXPECT_EQ(LogTexts("ds test"), std::vector<std::string>{"отправлено"});
}

// A client half that counts its refreshes.
class TRefreshCounter : public TObject, public IScriptDataSource {
public:
  std::vector<int32_t> Refreshes;
  TValuePtr<> ExecScript(std::string_view, TValue*) override { return nullptr; }
  void Refresh(int32_t mode) override { Refreshes.push_back(mode); }
};

TEST_F(DataSourceScriptTest, UpdateRefreshesTheSourceAndNeedsOne) {
  const struct {
    const char* script;
    const char* function;
  } needing[] = {{"USE DS; DS::SCRIPTEXEC('1')", "SCRIPTEXEC"}, {"USE DS; DS::UPDATE()", "UPDATE"}};
  for (const auto& n : needing) {
    EXPECT_EQ(Outcome(n.script), kInternal) << n.script;
    EXPECT_EQ(Direct("DS", n.function, {}),
              Format("error: DS::%s: хост скрипта не опубликовал источник данных (\"datasource\")", n.function));
  }
  // An object that is no data source does not count as one.
  TObject other;
  Publish(&other);
  EXPECT_EQ(Outcome("USE DS; DS::UPDATE()"), kInternal);

  TRefreshCounter counter;
  Publish(&counter);
  EXPECT_EQ(Outcome("USE DS; DS::UPDATE(); DS::UPDATE()"), "nil");
  EXPECT_EQ(counter.Refreshes, (std::vector<int32_t>{1, 1}));
  // The source's own refresh, which has no selection to rebuild.
  Publish(&source_);
  EXPECT_EQ(Outcome("USE DS; DS::UPDATE()"), "nil");
}

TEST(ScriptModuleTypes, TheDeclaredTypesOfDSAndDialogs) {
  test::TScriptRunner runner;
  TContext* root = runner.root_.get();
  const struct {
    const char* unit;
    const char* function;
    const char* param;  // "" for the result
    const char* type;
  } cases[] = {
      {"DS", "SCRIPTEXEC", "SCRIPT", "1 TAtomString"}, {"DS", "SCRIPTEXEC", "PARAM", "7 "},
      {"DS", "SCRIPTEXEC", "", "7 "},                  {"DS", "SCRIPTEXEC", "OTHER", "0 "},
      {"DS", "UPDATE", "", "0 "},                      {"DIALOGS", "HINTINFO", "TEXT", "1 TAtomString"},
      {"DIALOGS", "HINTINFO", "CAPTION", "1 TAtomString"}, {"DIALOGS", "HINTINFO", "", "0 "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(test::DeclaredType(root, c.unit, c.function, c.param), c.type) << c.function << " " << c.param;
}

TEST(DialogsUnit, HintInfoShowsTheNotification) {
  std::vector<std::pair<std::string, std::string>> shown;
  TUIHooks hooks;
  hooks.NotifyInfo = [&](const std::string& text, const std::string& caption) { shown.emplace_back(text, caption); };
  test::TScriptRunner runner;
  {
    TScopedUIHooks recorder(std::move(hooks));
    EXPECT_EQ(runner.Outcome("USE DIALOGS; DIALOGS::HINTINFO('Сохранено', 'Документ')"), "nil");
    EXPECT_EQ(runner.Outcome("USE DIALOGS; DIALOGS::HINTINFO(CAPTION: 'Только заголовок')"), "nil");
    EXPECT_EQ(runner.Outcome("USE DIALOGS; DIALOGS::HINTINFO('Только текст')"), "nil");
  }
  // Without a UI nothing shows and the script goes on.
  EXPECT_EQ(runner.Outcome("USE DIALOGS; DIALOGS::HINTINFO('никому'); 1"), "1");
  EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{
                       {"Сохранено", "Документ"}, {"", "Только заголовок"}, {"Только текст", ""}}));
}

}  // namespace
}  // namespace qx
