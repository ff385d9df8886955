// Desktops as the scenario's own forms: loaded by the design-form plug-in in a local designer
// session over a personal store, shown as a desktop panel in the session's desktop, starting and
// refreshing their data in run mode, closing through the message loop.
#include <gtest/gtest.h>

#include <string>

#include "controls/core/actions.h"
#include "controls/core/desktop.h"
#include "forms/design/design_forms.h"
#include "forms/tests/form_session.h"
#include "foundation/components/signals.h"
#include "runtime/datasource/cl_data_source.h"

namespace qx {
namespace {

using test::FormSessionFixture;

// Stands in for the class constructor's plug-in: it shows the designer's start desktop (a
// constructor desktop) as a test form and leaves every other form alone.
class TConstructDesktopStandIn : public test::TCoreTestFormPlugin {
  QX_CLASS(TConstructDesktopStandIn, test::TCoreTestFormPlugin)

public:
  explicit TConstructDesktopStandIn(TCustomApplication* app) : test::TCoreTestFormPlugin(app) {}
  void LoadFormEntity() override {
    const auto* addr = dynamic_cast<const TOMFormAddr*>(LoadParams()->ObjectAddr());
    TOMForm* form = addr != nullptr ? OMGlobal()->FormByAddr(*addr) : nullptr;
    if (form != nullptr && form->Decl()->FormType == ftConstructDesktop) test::TCoreTestFormPlugin::LoadFormEntity();
  }
};

class DesignFormsTest : public FormSessionFixture {
protected:
  void RegisterPlugins() override {
    DesignFormsInitialize();
    RegisterPluginClass<TConstructDesktopStandIn>();
  }

  TDesignDesktop* LoadDesktop(const TOMFormAddr& addr) {
    TFormLoadParams params;
    params.SetObjectAddr(addr.Clone());
    Session()->LoadForm(params);
    return dynamic_cast<TDesignDesktop*>(params.Entity);
  }
};

struct TCloseCounter : TObject {
  void Closed(TObject*, intptr_t) { ++Closes; }
  int Closes = 0;
};

TEST_F(DesignFormsTest, AUserDesktopShowsAsADesktopPanelInTheSession) {
  StartDesigner();
  std::unique_ptr<TOMFormAddr> addr = NewForm("Склад", ftDesktop);
  TDesignDesktop* desktop = LoadDesktop(*addr);
  ASSERT_NE(desktop, nullptr);
  ASSERT_NE(desktop->DesktopPanel(), nullptr);
  EXPECT_EQ(desktop->GetVisual(), desktop->DesktopPanel());
  EXPECT_TRUE(desktop->DesktopPanel()->Visible());
  EXPECT_EQ(desktop->DesktopPanel()->Parent(), Session()->DesktopPanel()->GetChildHost());
  EXPECT_EQ(desktop->DesktopPanel()->GetCaptionContainer()->Text(), "Рабочий стол \"Склад\"");
  EXPECT_EQ(desktop->GetContainerKind(), 1);
  EXPECT_EQ(desktop->GetDesignKind(), 2);
  // Its own source shows the form's class, delete-protected, an object not a list.
  ASSERT_NE(desktop->DataSource(), nullptr);
  EXPECT_TRUE(desktop->DataSource()->DeleteProtect());
  EXPECT_FALSE(desktop->DataSource()->IsList());
  ASSERT_NE(desktop->DataSource()->ClassAddr(), nullptr);
  EXPECT_EQ(desktop->DataSource()->ClassAddr()->IDT, OMGlobal()->SuperclassType()->Decl->IDT);
  EXPECT_EQ(desktop->RefreshAction()->Visible(), Session()->RunMode());
  Application->ProcessMessages();
  SaveWindowScreenshot(app_->MainForm(), TestOutputDir() + "/design_desktop.png");
}

TEST_F(DesignFormsTest, OnlyDesktopsAreMadeBlankOtherKindsAreLeftToOtherPlugins) {
  StartDesigner();
  struct Case {
    uint8_t form_type;
    const char* entity_class;  // nil: no plug-in produces one
  } cases[] = {{ftDesktop, "TDesignDesktop"},
               {ftConstructDesktop, "TCoreTestForm"},
               {ftClass, nullptr},
               {ftReport, nullptr},
               {ftConstruct, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(FormTypeName(c.form_type));
    std::unique_ptr<TOMFormAddr> addr = NewForm("f" + std::to_string(c.form_type), c.form_type);
    TFormLoadParams params;
    params.SetObjectAddr(addr->Clone());
    if (c.entity_class == nullptr) {
      try {
        Session()->LoadForm(params);
        ADD_FAILURE() << "a form no plug-in produces";
      } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Форма не загружена");
      }
      continue;
    }
    Session()->LoadForm(params);
    ASSERT_NE(params.Entity, nullptr);
    EXPECT_EQ(params.Entity->ClassName(), c.entity_class);
  }
}

TEST_F(DesignFormsTest, ADesktopLoadedInRunModeStartsItsDataAndShowsTheRefreshAction) {
  StartDesigner();
  for (bool design : {true, false}) {
    SCOPED_TRACE(design ? "design mode" : "run mode");
    Session()->SetDesignMode(design);
    std::unique_ptr<TOMFormAddr> addr = NewForm(design ? "d1" : "d2", ftDesktop);
    TDesignDesktop* desktop = LoadDesktop(*addr);
    ASSERT_NE(desktop, nullptr);
    EXPECT_EQ(desktop->DataStarted(), !design);
    EXPECT_EQ(desktop->RefreshAction()->Visible(), !design);
    // The mode turns: the action follows, and the started desktop's data is read again.
    Session()->SetDesignMode(!design);
    EXPECT_EQ(desktop->RefreshAction()->Visible(), design);
  }
}

TEST_F(DesignFormsTest, CloseRunsOnceAndFreesTheDesktopFromTheLoop) {
  StartDesigner();
  std::unique_ptr<TOMFormAddr> addr = NewForm("closing", ftDesktop);
  TDesignDesktop* desktop = LoadDesktop(*addr);
  ASSERT_NE(desktop, nullptr);
  TCloseCounter counter;
  desktop->CloseSignal()->Connect(SignalMethod<&TCloseCounter::Closed>(&counter));
  desktop->Close();
  desktop->Close();
  EXPECT_EQ(counter.Closes, 1) << "a second close while closing does nothing";
  EXPECT_TRUE(desktop->Closing());
  EXPECT_NE(FindOpenFormEntity(*addr), nullptr) << "freed from the loop, not inside Close";
  Application->ProcessMessages();
  EXPECT_EQ(FindOpenFormEntity(*addr), nullptr);
}

TEST_F(DesignFormsTest, ADesktopClosedJustBeforeTheSessionEndsIsFreedOnce) {
  StartDesigner();
  std::unique_ptr<TOMFormAddr> addr = NewForm("late", ftDesktop);
  TDesignDesktop* desktop = LoadDesktop(*addr);
  ASSERT_NE(desktop, nullptr);
  desktop->Close();
  // The session frees its forms; the posted free must not reach the freed desktop.
  app_->EndSession();
  Application->ProcessMessages();
  EXPECT_EQ(app_->GetSession(), nullptr);
}

}  // namespace
}  // namespace qx
