// The firms' store of the program's runs on a real X server, made by the designer's side of a test
// session, as the program's designer cannot make such a form yet: the designer's model of the
// dialogs' tests (designer_model.h) with the attributes ExtraAttrs adds, a firm "Ромашка" whose
// array attribute "Квартал" holds 110, 220 and 330 in its elements "Первый", "Второй" and
// "Третий", and a desktop of the Superclass captioned "Фирмы" over a list of the firms: a grid of
// their names and a placed attribute field on each "Квартал" element asked for, one under the
// other from 140 down, 40 apart. The model is applied to the store and the forms given to the
// users' scenario, as the designer's publishing would; the whole working folder is copied to the
// folder. The desktop in design mode is pictured (field_program_desktop.png).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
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

class FirmsStoreFixture : public DesignerFieldsFixture {
protected:
  void RegisterPlugins() override {
    DesignerFieldsFixture::RegisterPlugins();
    GridInitialize();
  }
  // Attributes of the firms beyond the designer's model; none in the base.
  virtual std::vector<TAttrRow> ExtraAttrs() { return {}; }
  // Objects beyond the firm "Ромашка"; none in the base.
  virtual std::vector<TObjectRow> ExtraObjects() { return {}; }
  // The model's live declaration once built, before anything is stored: what ExtraAttrs cannot
  // say (an attribute's exactness).
  virtual void ModelBuilt() {}
  // More on the desktop (in design mode, over the firms' list source); nothing in the base.
  virtual void AddToDesktop(TDesignDesktop* /*desktop*/, TCustomDataSource* /*firms*/) {}

  // The store in the folder with a field on each of the chosen firm's "Квартал" elements given (1 to 3).
  void MakeStore(const std::string& folder, const std::vector<int32_t>& elements) {
    TModelTables tables = DesignerModelTables();
    for (TAttrRow& row : ExtraAttrs()) tables.Attrs.push_back(std::move(row));
    std::vector<TObjectRow> objects = {{"f", "Фирма",
                                        {{"Название", "Ромашка"},
                                         {"Квартал[1]", "110"},
                                         {"Квартал[2]", "220"},
                                         {"Квартал[3]", "330"}}}};
    for (TObjectRow& row : ExtraObjects()) objects.push_back(std::move(row));
    StartWithModel(tables, objects);
    ModelBuilt();
    const int32_t firm = model_.Type("Фирма")->IDT;
    std::unique_ptr<TOMFormAddr> desktop_addr =
        NewFormOf(OMGlobal()->SuperclassType()->Decl->IDT, "Фирмы", ftDesktop, fkObject);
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
    AddToDesktop(desktop, firms);
    std::filesystem::create_directories(TestOutputDir());
    EXPECT_TRUE(SaveWindowScreenshot(desktop->DesktopPanel(), TestOutputDir() + "/field_program_desktop.png"));
    TCustomScenarioEntity::FreeEntity(desktop);
    Session()->SetDesignMode(false);
    ASSERT_TRUE(PublishWithoutStandIn(*app_, folder)) << "no start desktop";
  }
};

}  // namespace qx::test
