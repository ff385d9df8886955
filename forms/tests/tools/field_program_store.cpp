// The store of the placed field's run of the real program (field_program_test.sh), made by the
// designer's side of a test session, as the program's designer cannot make such a form yet: its
// desktops offer no form to design. Not a test of its own: the script runs it in its folder.
//
// MakeFieldProgramStore.InFolder (QX_FIELD_STORE=<folder>): the designer's model of the dialogs'
// tests (designer_model.h), a firm "Ромашка" whose array attribute "Квартал" holds 110, 220 and 330
// in its elements "Первый", "Второй" and "Третий", and a desktop of the Superclass captioned
// "Фирмы" over a list of the firms: a grid of their names and a placed attribute field on the
// element "Второй" of the chosen firm's "Квартал"; the model applied to the store and the forms given to the
// users' scenario, as the designer's publishing would; the whole working folder copied to
// <folder>. QX_FIELD_ELEMENT=1 or 3 puts the field on the element "Первый" or "Третий" instead, for
// a run in which the designer chooses "Второй". The desktop in design mode is pictured
// (field_program_desktop.png).
// MakeFieldProgramStore.WithThreeFieldsInFolder (QX_THREE_FIELDS_STORE=<folder>): the same with a
// field on each of the three elements.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "controls/core/desktop.h"
#include "forms/design/design_forms.h"
#include "forms/design/grid.h"
#include "forms/design/grid_columns.h"
#include "forms/tests/designer_fixture.h"
#include "forms/tests/designer_model.h"
#include "forms/tests/program_store.h"
#include "platform/ui/test_support.h"

namespace qx::test {
namespace {

class MakeFieldProgramStore : public DesignerFieldsFixture {
protected:
  void RegisterPlugins() override {
    DesignerFieldsFixture::RegisterPlugins();
    GridInitialize();
  }
  void MakeStore(const std::string& folder, const std::vector<int32_t>& elements);
};

// The store in the folder: the desktop "Фирмы" with its grid and a field on each of the chosen
// firm's "Квартал" elements given (1 to 3), one under the other from 140 down, 40 apart.
void MakeFieldProgramStore::MakeStore(const std::string& folder, const std::vector<int32_t>& elements) {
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
  auto* firms = AddListSource(*desktop, firm, "Фирмы");
  ASSERT_NE(firms, nullptr);
  // The firms in a grid of their names: the row clicked is the firm the fields show.
  auto* grid = Place<TDGrid>(desktop, false);
  grid->SetDataSource(firms);
  auto* names = Place<TDGridEdit>(grid);
  names->SetDataPart(TDPAttr::CreateFor(TOMAttrAddr::CreateFor(firm, model_.IDA("Фирма", "Название"), 0)));
  names->UpdateView();
  grid->ShowVisual();
  grid->GridCtrl()->SetBounds(20, 20, 300, 100);
  int32_t top = 140;
  for (const int32_t element : elements) {
    auto* quarter = Place<TDEditField>(desktop, false);
    quarter->SetDataSource(firms);
    quarter->SetDataPart(TDPAttr::CreateFor(TOMAttrAddr::CreateFor(firm, model_.IDA("Фирма", "Квартал"), element)));
    quarter->ShowVisual();
    quarter->Editor()->SetBounds(20, top, 200, 22);
    top += 40;
  }
  std::filesystem::create_directories(TestOutputDir());
  EXPECT_TRUE(SaveWindowScreenshot(desktop->DesktopPanel(), TestOutputDir() + "/field_program_desktop.png"));
  TCustomScenarioEntity::FreeEntity(desktop);
  Session()->SetDesignMode(false);
  ASSERT_TRUE(PublishWithoutStandIn(*app_, folder)) << "no start desktop";
}

TEST_F(MakeFieldProgramStore, InFolder) {
  const char* folder = std::getenv("QX_FIELD_STORE");
  ASSERT_NE(folder, nullptr) << "QX_FIELD_STORE names no folder";
  const char* element_text = std::getenv("QX_FIELD_ELEMENT");
  const int32_t element = element_text != nullptr ? std::atoi(element_text) : 2;
  ASSERT_TRUE(element >= 1 && element <= 3) << "QX_FIELD_ELEMENT names no element of Квартал: " << element_text;
  MakeStore(folder, {element});
}

// QX_THREE_FIELDS_STORE=<folder>: the same desktop with a field on each of the three elements
// (110, 220, 330), for the run that changes the look of several fields at once.
TEST_F(MakeFieldProgramStore, WithThreeFieldsInFolder) {
  const char* folder = std::getenv("QX_THREE_FIELDS_STORE");
  if (folder == nullptr) GTEST_SKIP() << "QX_THREE_FIELDS_STORE names no folder";
  MakeStore(folder, {1, 2, 3});
}

}  // namespace
}  // namespace qx::test
