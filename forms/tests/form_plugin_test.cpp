// Form plug-ins answering the session's load-form signal: the first that produces an entity wins and
// the later ones are not asked to load; a plug-in serving other kinds of forms lets the next one
// answer; a form loaded without visuals still knows its form.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "forms/tests/form_session.h"

namespace qx::test {
namespace {

std::vector<std::string> g_loads;

// The general plug-in of the tests, noting its loads.
class TNotingFormPlugin : public TCoreTestFormPlugin {
  QX_CLASS(TNotingFormPlugin, TCoreTestFormPlugin)

public:
  using TCoreTestFormPlugin::TCoreTestFormPlugin;
  void LoadFormEntity() override {
    g_loads.push_back(ClassName());
    TCoreTestFormPlugin::LoadFormEntity();
  }
};

class TOtherKindForm : public TCoreTestForm {
  QX_CLASS(TOtherKindForm, TCoreTestForm)

public:
  using TCoreTestForm::TCoreTestForm;
};

// Serves only the forms whose name starts with "Другая", with blank forms of its own kind.
class TPickyFormPlugin : public TCustomFormPlugin {
  QX_CLASS(TPickyFormPlugin, TCustomFormPlugin)

public:
  using TCustomFormPlugin::TCustomFormPlugin;
  TCustomFormEntity* CreateFormEntity() override {
    return static_cast<TCustomFormEntity*>(
        TCustomScenarioEntity::CreateEntity(TOtherKindForm::StaticClass(), ClientSession()));
  }
  void LoadFormEntity() override {
    g_loads.push_back(ClassName());
    const auto* addr = dynamic_cast<const TOMFormAddr*>(LoadParams()->ObjectAddr());
    TOMForm* form = addr != nullptr ? OMGlobal()->FormByAddr(*addr) : nullptr;
    if (form == nullptr || form->Decl()->Name.rfind("Другая", 0) != 0) return;
    TCustomFormPlugin::LoadFormEntity();
  }
};

class FormPluginTest : public FormSessionFixture {
protected:
  void RegisterPlugins() override {
    EntityClasses()->RegisterClasses({TOtherKindForm::StaticClass()});
    RegisterPluginClass<TNotingFormPlugin>();
    RegisterPluginClass<TPickyFormPlugin>();
  }
  void SetUp() override {
    FormSessionFixture::SetUp();
    StartDesigner();
    ASSERT_TRUE(app_->SessionRunning());
    g_loads.clear();
  }
};

TEST_F(FormPluginTest, TheFirstPluginProducingAnEntityWins) {
  struct TCase {
    const char* name;
    bool picky_serves;
  };
  for (const TCase& c : {TCase{"Обычная форма", false}, TCase{"Другая форма", true}}) {
    SCOPED_TRACE(c.name);
    g_loads.clear();
    std::unique_ptr<TOMFormAddr> addr = NewForm(c.name);
    TFormLoadParams params;
    params.SetObjectAddr(addr->Clone());
    Session()->LoadForm(params);
    auto* form = dynamic_cast<TCustomFormEntity*>(params.Entity);
    ASSERT_NE(form, nullptr);
    ASSERT_FALSE(g_loads.empty());
    // The plug-in asked last produced the form; none was asked after it.
    const std::string producer = g_loads.back();
    EXPECT_EQ(form->ClassType() == TOtherKindForm::StaticClass(), producer == "TPickyFormPlugin");
    if (!c.picky_serves) {
      EXPECT_EQ(producer, "TNotingFormPlugin");
    }
    EXPECT_EQ(std::count(g_loads.begin(), g_loads.end(), producer), 1);
    TCustomScenarioEntity::FreeEntity(form);
  }
}

// A form loaded without an owner belongs to the session's desktop entity (the start form), and
// goes with it; without a desktop entity it belongs to the session.
TEST_F(FormPluginTest, AFormWithoutAnOwnerBelongsToTheDesktopEntityElseToTheSession) {
  Session()->SetStartEntity(nullptr);
  for (const bool with_desktop : {false, true}) {
    SCOPED_TRACE(with_desktop ? "a desktop entity" : "none");
    if (with_desktop) {
      std::unique_ptr<TOMFormAddr> desktop = NewForm("Стол");
      TFormLoadParams desktop_params;
      desktop_params.SetObjectAddr(desktop->Clone());
      Session()->LoadForm(desktop_params);
      Session()->SetStartEntity(dynamic_cast<TScenarioEntity*>(desktop_params.Entity));
      ASSERT_NE(Session()->StartEntity(), nullptr);
    }
    std::unique_ptr<TOMFormAddr> addr = NewForm(with_desktop ? "На столе" : "Без стола");
    ModelForm(*addr)->SaveResource(TreeResource({"a"}));
    TFormLoadParams params;
    params.SetObjectAddr(addr->Clone());
    Session()->LoadForm(params);
    ASSERT_NE(params.Entity, nullptr);
    TComponent* expected = with_desktop ? static_cast<TComponent*>(Session()->StartEntity()) : Session();
    EXPECT_EQ(params.Owner, expected);
    EXPECT_EQ(dynamic_cast<TComponent*>(params.Entity)->Owner(), expected);
    if (!with_desktop) {
      TCustomScenarioEntity::FreeEntity(dynamic_cast<TCustomScenarioEntity*>(params.Entity));
      continue;
    }
    Session()->SetStartEntity(nullptr);
    EXPECT_EQ(FindOpenFormEntity(*addr), nullptr) << "the form went with its desktop";
  }
}

TEST_F(FormPluginTest, AFormLoadedWithoutVisualsKnowsItsForm) {
  std::unique_ptr<TOMFormAddr> addr = NewForm("Без визуалов");
  ModelForm(*addr)->SaveResource(TreeResource({"a", "b"}));
  TFormLoadParams params;
  params.SetObjectAddr(addr->Clone());
  params.NoVisual = true;
  Session()->LoadForm(params);
  auto* form = dynamic_cast<TCoreTestForm*>(params.Entity);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->GetVisual(), nullptr);
  EXPECT_EQ(form->State() & StActive, 0);
  EXPECT_EQ(TreeText(form), "TCoreTestForm: a b");
  ASSERT_NE(form->FormAddr(), nullptr);
  EXPECT_TRUE(form->FormAddr()->Equals(*addr));
  EXPECT_EQ(FindOpenFormEntity(*addr), form);
  EXPECT_TRUE(ActivateOpenForm(*addr));  // open, though it has no window
  form->SaveResource();
  EXPECT_EQ(StoredText(*addr), "TCoreTestForm: a b");
  TCustomScenarioEntity::FreeEntity(form);
}

}  // namespace
}  // namespace qx::test
