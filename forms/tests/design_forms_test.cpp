// Desktops as the scenario's own forms: loaded by the design-form plug-in in a local designer
// session over a personal store, shown as a desktop panel in the session's desktop, starting and
// refreshing their data in run mode, closing through the message loop.
#include <gtest/gtest.h>

#include <string>

#include "controls/core/actions.h"
#include "controls/core/desktop.h"
#include "forms/design/design_forms.h"
#include "controls/core/internal_form.h"
#include "controls/widgets/popup_menu.h"
#include "forms/tests/form_session.h"
#include "foundation/identifiers/guid_text.h"
#include "foundation/components/signals.h"
#include "runtime/datasource/cl_data_source.h"

namespace qx {
namespace {

using test::FormSessionFixture;

class DesignFormsTest : public FormSessionFixture {
protected:
  void RegisterPlugins() override {
    DesignFormsInitialize();
    RegisterPluginClass<test::TConstructDesktopStandIn>();
  }

  // Hands over a clone of the address, so the caller's own stays usable for looking the form up
  // later. Returns nil when the loaded entity is not a TDesignDesktop.
  TDesignDesktop* LoadDesktop(const TOMFormAddr& addr) {
    TFormLoadParams params;
    params.SetObjectAddr(addr.Clone());
    Session()->LoadForm(params);
    return dynamic_cast<TDesignDesktop*>(params.Entity);
  }
};

// Receives the close signal and counts its calls. It derives from TObject and has the signature
// that the signal expects of a method.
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
  // The desktop sits in the child host of the session's desktop panel and not directly on the
  // panel.
  EXPECT_EQ(desktop->DesktopPanel()->Parent(), Session()->DesktopPanel()->GetChildHost());
  EXPECT_EQ(desktop->DesktopPanel()->GetCaptionContainer()->Text(), "Рабочий стол \"Склад\"");
  // Desktops report container kind 1, while the forms in windows report 2, as a later test
  // expects.
  EXPECT_EQ(desktop->GetContainerKind(), 1);
  EXPECT_EQ(desktop->GetDesignKind(), 2);
  // Its own source shows the form's class, delete-protected, an object not a list.
  ASSERT_NE(desktop->DataSource(), nullptr);
  EXPECT_TRUE(desktop->DataSource()->DeleteProtect());
  EXPECT_FALSE(desktop->DataSource()->IsList());
  ASSERT_NE(desktop->DataSource()->ClassAddr(), nullptr);
  EXPECT_EQ(desktop->DataSource()->ClassAddr()->IDT, OMGlobal()->SuperclassType()->Decl->IDT);
  // The mode isn't set by this test, so the expected visibility is taken from the session.
  EXPECT_EQ(desktop->RefreshAction()->Visible(), Session()->RunMode());
  Application->ProcessMessages();
  SaveWindowScreenshot(app_->MainForm(), TestOutputDir() + "/design_desktop.png");
}

TEST_F(DesignFormsTest, FormsAndDesktopsAreMadeBlankOtherKindsAreLeftToOtherPlugins) {
  StartDesigner();
  struct Case {
    uint8_t form_type;
    const char* entity_class;  // nil: no plug-in produces one
  } cases[] = {{ftDesktop, "TDesignDesktop"},
               {ftConstructDesktop, "TCoreTestForm"},
               {ftClass, "TDesignObjectForm"},
               {ftReport, nullptr},
               {ftConstruct, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(FormTypeName(c.form_type));
    // The type number in the name keeps the forms of the five rounds apart.
    std::unique_ptr<TOMFormAddr> addr = NewForm("f" + std::to_string(c.form_type), c.form_type);
    TFormLoadParams params;
    params.SetObjectAddr(addr->Clone());
    // A kind that no plug-in produces makes LoadForm raise instead of returning with a nil entity,
    // so this branch expects the exception and skips the checks on the entity.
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
  // Each round loads a desktop of its own in one mode and then switches to the other, so both
  // directions of the change are covered.
  for (bool design : {true, false}) {
    SCOPED_TRACE(design ? "design mode" : "run mode");
    Session()->SetDesignMode(design);
    std::unique_ptr<TOMFormAddr> addr = NewForm(design ? "d1" : "d2", ftDesktop);
    TDesignDesktop* desktop = LoadDesktop(*addr);
    ASSERT_NE(desktop, nullptr);
    // Loading starts the data in run mode only; in design mode the desktop stays without data
    // until the mode turns.
    EXPECT_EQ(desktop->DataStarted(), !design);
    EXPECT_EQ(desktop->RefreshAction()->Visible(), !design);
    // The mode turns: the action follows, and the started desktop's data is read again.
    Session()->SetDesignMode(!design);
    // The mode is now the opposite of the one it was loaded in: a desktop loaded in design mode is
    // in run mode and must show the action.
    EXPECT_EQ(desktop->RefreshAction()->Visible(), design);
  }
}

TEST_F(DesignFormsTest, CloseRunsOnceAndFreesTheDesktopFromTheLoop) {
  StartDesigner();
  std::unique_ptr<TOMFormAddr> addr = NewForm("closing", ftDesktop);
  TDesignDesktop* desktop = LoadDesktop(*addr);
  ASSERT_NE(desktop, nullptr);
  // The counter is a local, so it has to outlive the desktop connected to it; the desktop is gone
  // after ProcessMessages, before the test ends.
  TCloseCounter counter;
  desktop->CloseSignal()->Connect(SignalMethod<&TCloseCounter::Closed>(&counter));
  desktop->Close();
  // The pointer is still good for a second call because Close only posts the freeing; the entity
  // lives until the messages are processed.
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
  // The free posted by Close is still in the queue when the session ends, and it is delivered
  // here, after the desktop has gone. Without this call the test would miss a second free.
  Application->ProcessMessages();
  EXPECT_EQ(app_->GetSession(), nullptr);
}

TEST_F(DesignFormsTest, FormsOfKindOneOpenInWindowsOfTheirOwnWithTheFormMenu) {
  StartDesigner();
  Session()->SetDesignMode(true);
  // The form type is the same in both rounds; the purpose alone decides whether an object form or
  // a list form is made, and whether its source is a list.
  struct Case {
    uint8_t purpose;
    const char* entity_class;
    bool is_list;
  } cases[] = {{fkObject, "TDesignObjectForm", false}, {fkList, "TDesignListForm", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entity_class);
    std::unique_ptr<TFormModifier> modifier = TFormModifier::CreateNew();
    modifier->IDT = OMGlobal()->SuperclassType()->Decl->IDT;
    modifier->Decl.Name = std::string("Карточка ") + c.entity_class;
    modifier->Decl.FormType = ftClass;
    modifier->Decl.FormKind = c.purpose;
    // Apply has to come before the load, since it puts the declared form into the model under the
    // address used next.
    modifier->Apply();
    TFormLoadParams params;
    params.SetObjectAddr(modifier->Address()->Clone());
    Session()->LoadForm(params);
    auto* form = dynamic_cast<TDesignForm*>(params.Entity);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->ClassName(), c.entity_class);
    ASSERT_NE(form->Window(), nullptr);
    EXPECT_EQ(form->GetVisual(), form->Window());
    EXPECT_TRUE(form->Window()->Visible()) << "shown once loaded";
    EXPECT_EQ(form->Window()->Parent(), Session()->DesktopPanel()->GetChildHost());
    // The window's caption is the bare form name, whereas a desktop puts words around it.
    EXPECT_EQ(form->Window()->GetCaptionContainer()->Text(), modifier->Decl.Name);
    EXPECT_EQ(form->GetContainerKind(), 2);
    Application->ProcessMessages();
    SaveWindowScreenshot(app_->MainForm(), TestOutputDir() + "/" + c.entity_class + ".png");
    ASSERT_NE(form->DataSource(), nullptr);
    EXPECT_EQ(form->DataSource()->IsList(), c.is_list);
    // The menu: the constructor form, then the refresh; in design mode the icon button runs the
    // first directly, which finds no constructor form of the class.
    ASSERT_NE(form->FormMenu(), nullptr);
    ASSERT_EQ(form->FormMenu()->Items()->Count(), 2);
    EXPECT_EQ(form->FormMenu()->Items()->Items(0)->Action(), form->ConstructorFormAction());
    EXPECT_EQ(form->FormMenu()->Items()->Items(1)->Action(), form->RefreshAction());
    EXPECT_TRUE(form->ConstructorFormAction()->Visible());
    EXPECT_FALSE(form->RefreshAction()->Visible());
    // In design mode ShowFormMenu doesn't open a menu but runs the constructor action at once, and
    // the exception shows that it did.
    try {
      form->ShowFormMenu();
      ADD_FAILURE() << "no constructor form to open";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Форма не назначена и не найдено ни одной доступной у класса");
    }
    // The two menu actions change places with the mode: the constructor form is for design mode,
    // the refresh for run mode.
    Session()->SetDesignMode(false);
    EXPECT_FALSE(form->ConstructorFormAction()->Visible());
    EXPECT_TRUE(form->RefreshAction()->Visible());
    Session()->SetDesignMode(true);
    // The window's close asks the entity, which closes and goes from the loop.
    form->Window()->Close();
    // Closing hides the window at once but leaves the entity alive until the messages are
    // processed, so form may still be read on these two lines.
    EXPECT_TRUE(form->Closing());
    EXPECT_FALSE(form->Window()->Visible());
    Application->ProcessMessages();
    EXPECT_EQ(FindOpenFormEntity(*modifier->Address()), nullptr);
  }
}

TEST_F(DesignFormsTest, AResizableFormKeepsItsSizePerUserAndAFixedOneNeverTouchesTheStore) {
  StartDesigner();
  for (bool resizable : {true, false}) {
    SCOPED_TRACE(resizable ? "CanResize" : "fixed");
    Session()->SetDesignMode(true);
    std::unique_ptr<TOMFormAddr> addr = NewForm(resizable ? "r" : "f");
    TFormLoadParams params;
    params.SetObjectAddr(addr->Clone());
    Session()->LoadForm(params);
    auto* form = dynamic_cast<TDesignForm*>(params.Entity);
    ASSERT_NE(form, nullptr);
    form->SetCanResize(resizable);
    // The store's name is built from the form's GUID, so each form has its own entry and renaming
    // the form doesn't lose its size.
    const std::string store_name = form->SizeStoreName();
    EXPECT_EQ(store_name, "UserForm" + GUIDToHex(addr->FormGUID));
    Session()->SetDesignMode(false);
    // The size is changed in run mode, and leaving that mode is what writes it: 333 by 222 is
    // expected in the store.
    form->Window()->SetBounds(5, 5, 333, 222);
    Session()->SetDesignMode(true);  // leaving run mode stores the size
    {
      // The store is opened in a block of its own, so it is closed again before the next change of
      // mode works with the same entry.
      TConfigStore store(store_name);
      PCell width = store.ReadValue("Width");
      if (resizable) {
        ASSERT_NE(width, nullptr);
        EXPECT_EQ(CellToInt(width), 333);
        EXPECT_EQ(CellToInt(store.ReadValue("Height")), 222);
        EXPECT_FALSE(CellToBool(store.ReadValue("Maximized")));
      } else {
        EXPECT_EQ(width, nullptr);
      }
    }
    // Resized in design mode, which must not touch the store. On the way back to run mode the
    // resizable form returns from 100 by 100 to 333 by 222, and the fixed one stays at 100 by 100.
    form->Window()->SetBounds(5, 5, 100, 100);
    Session()->SetDesignMode(false);  // back in run mode: the stored size
    EXPECT_EQ(form->Window()->Width(), resizable ? 333 : 100);
    EXPECT_EQ(form->Window()->Height(), resizable ? 222 : 100);
    // The form is freed at the end of each round, so the second round starts without the first
    // one's window.
    TCustomScenarioEntity::FreeEntity(form);
  }
}

}  // namespace
}  // namespace qx
