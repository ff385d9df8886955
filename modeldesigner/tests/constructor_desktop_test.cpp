// The constructor desktop: the designer's start form in a local designer session over a personal
// store, made blank on the first start, stored as the session ends and loaded back from its
// resource on the next.
#include <gtest/gtest.h>

#include <string>

#include "controls/core/desktop.h"
#include "forms/tests/form_session.h"
#include "modeldesigner/constructor/dp_constructor.h"

namespace qx {
namespace {

using test::FormSessionFixture;

// Runs designer sessions with the constructor's plug-in registered and inspects the start entity
// each one yields. StartDesktop casts that entity and gives null for any other type, so the tests
// assert on it before going further. The desktop belongs to the running session, so it is fetched
// anew after a restart instead of being kept.
class ConstructorDesktopTest : public FormSessionFixture {
protected:
  void RegisterPlugins() override { ConstructorInitialize(); }
  TConstructDesktop* StartDesktop() const { return dynamic_cast<TConstructDesktop*>(Session()->StartEntity()); }
};

TEST_F(ConstructorDesktopTest, TheDesignerStartsOnTheConstructorDesktopOutOfRunMode) {
  StartDesigner();
  TConstructDesktop* desktop = StartDesktop();
  ASSERT_NE(desktop, nullptr);
  ASSERT_NE(desktop->DesktopPanel(), nullptr);
  EXPECT_EQ(desktop->GetVisual(), desktop->DesktopPanel());
  EXPECT_TRUE(desktop->DesktopPanel()->Visible());
  EXPECT_EQ(desktop->DesktopPanel()->Parent(), Session()->DesktopPanel()->GetChildHost());
  EXPECT_EQ(desktop->DesktopPanel()->GetCaptionContainer()->Text(), "Рабочий стол конструктора");
  EXPECT_TRUE(Session()->DesignDesktop());
  EXPECT_FALSE(Session()->RunMode());
  EXPECT_EQ(TCustomScenarioEntity::GetEntityDesignKind(desktop), 1);
  // The session made the constructor's mapper with the others.
  bool mapper = false;
  // The list holds untyped pointers, so each goes to TObject first and only then through the
  // checked cast. Once a match is found the flag stays true.
  for (int i = 0; i < Session()->ActionMappers().Count(); ++i)
    mapper = mapper || dynamic_cast<TConstructActionMapper*>(static_cast<TObject*>(Session()->ActionMappers().Get(i))) != nullptr;
  EXPECT_TRUE(mapper);
  Application->ProcessMessages();
  SaveWindowScreenshot(app_->MainForm(), TestOutputDir() + "/constructor_desktop.png");
}

TEST_F(ConstructorDesktopTest, TheDesktopStoredAtTheEndLoadsBackFromItsResource) {
  StartDesigner();
  ASSERT_NE(StartDesktop(), nullptr);
  // Cloned so that the address outlives the first session and can be compared with the second
  // one's.
  std::unique_ptr<TOMFormAddr> addr = StartDesktop()->FormAddr()->Clone();
  EXPECT_EQ(StoredText(*addr), "<none>") << "a blank desktop on the first start";
  app_->EndSession();
  // Lets messages queued by the ending session run before the next one starts.
  Application->ProcessMessages();
  StartDesigner();
  ASSERT_NE(StartDesktop(), nullptr);
  EXPECT_TRUE(StartDesktop()->FormAddr()->Equals(*addr)) << "the same stored form";
  EXPECT_EQ(StoredText(*addr), "TConstructDesktop:") << "stored as the session ended";
}

TEST_F(ConstructorDesktopTest, FormsOfOtherTypesAreLeftToOtherPlugins) {
  StartDesigner();
  for (uint8_t form_type : {ftClass, ftReport, ftDesktop, ftFolder}) {
    SCOPED_TRACE(FormTypeName(form_type));
    TFormLoadParams params;
    // The type value is promoted to int, so the form names end in digits, not in a raw character.
    params.SetObjectAddr(NewForm("f" + std::to_string(form_type), form_type));
    try {
      Session()->LoadForm(params);
      // Reached only if LoadForm returns. It records the failure without leaving the loop, so the
      // remaining types are still tried.
      ADD_FAILURE() << "no plug-in produces it";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Форма не загружена");
    }
  }
}

}  // namespace
}  // namespace qx
