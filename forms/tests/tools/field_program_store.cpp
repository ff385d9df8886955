// The store of the placed field's run of the real program (field_program_test.sh), made by the
// designer's side of a test session, as the program's designer cannot make such a form yet: its
// desktops offer no form to design. Not a test of its own: the script runs it in its folder.
//
// MakeFieldProgramStore.InFolder (QX_FIELD_STORE=<folder>): the designer's model of the dialogs'
// tests (designer_model.h), a firm "Ромашка" whose array attribute "Квартал" holds 110, 220 and 330
// in its elements "Первый", "Второй" and "Третий", and a desktop of the Superclass captioned
// "Фирмы" over a list of the firms with two placed attribute fields: the firm's name and the
// element "Второй" of its "Квартал"; the model applied to the store and the forms given to the
// users' scenario, as the designer's publishing would; the whole working folder copied to
// <folder>. The desktop in design mode is pictured (field_program_desktop.png).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "controls/core/desktop.h"
#include "forms/design/design_forms.h"
#include "forms/tests/designer_fixture.h"
#include "forms/tests/designer_model.h"
#include "forms/tests/program_store.h"
#include "platform/ui/test_support.h"

namespace qx::test {
namespace {

using MakeFieldProgramStore = DesignerFieldsFixture;

TEST_F(MakeFieldProgramStore, InFolder) {
  const char* folder = std::getenv("QX_FIELD_STORE");
  ASSERT_NE(folder, nullptr) << "QX_FIELD_STORE names no folder";
  StartWithModel(DesignerModelTables(), {{"f", "Фирма",
                                          {{"Название", "Ромашка"},
                                           {"Квартал[1]", "110"},
                                           {"Квартал[2]", "220"},
                                           {"Квартал[3]", "330"}}}});
  const int32_t firm = model_.Type("Фирма")->IDT;
  std::unique_ptr<TOMFormAddr> desktop_addr = NewFormOf(OMGlobal()->SuperclassType()->Decl->IDT, "Фирмы", ftDesktop, fkObject);
  Session()->SetDesignMode(true);
  auto* desktop = Load<TDesignDesktop>(*desktop_addr);
  ASSERT_NE(desktop, nullptr);
  auto* firms = dynamic_cast<TClDataSource*>(desktop->AddDataSource(true));
  ASSERT_NE(firms, nullptr);
  firms->SetClassAddr(TOMTypeAddr::CreateFor(firm));
  firms->SetIsList(true);
  firms->SetName("Фирмы");
  struct TPlaced {
    const char* attr;
    int32_t element;
    int32_t top;
  };
  for (const TPlaced& placed : {TPlaced{"Название", 0, 20}, TPlaced{"Квартал", 2, 60}}) {
    auto* field = Place<TDEditField>(desktop, false);
    field->SetDataSource(firms);
    field->SetDataPart(TDPAttr::CreateFor(TOMAttrAddr::CreateFor(firm, model_.IDA("Фирма", placed.attr), placed.element)));
    field->ShowVisual();
    field->Editor()->SetBounds(20, placed.top, 200, 22);
  }
  std::filesystem::create_directories(TestOutputDir());
  EXPECT_TRUE(SaveWindowScreenshot(desktop->DesktopPanel(), TestOutputDir() + "/field_program_desktop.png"));
  TCustomScenarioEntity::FreeEntity(desktop);
  Session()->SetDesignMode(false);
  PublishStore(*app_, folder);
}

}  // namespace
}  // namespace qx::test
