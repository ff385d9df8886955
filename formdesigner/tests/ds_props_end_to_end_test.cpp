// The data-source dialog from end to end in a local designer session over a personal store: on a
// list form of goods, the designer gives the form's source a default sorting by name, a filter on
// the price below a global variable and a static link to a list of firms placed on the same form;
// the form is saved and opened in run mode, where its grid shows the cheap goods of the current
// firm by name, follows the firm, and shows the goods again by the variable's new value once it is
// changed in the variable's "Значение" on the source's variables page (the value the source's list
// keeps, which its filter reads).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/grid/grid_control.h"
#include "formdesigner/placing/ds_props_dialog.h"
#include "formdesigner/script/var_list_panel.h"
#include "forms/core/entity_dialog.h"
#include "forms/design/grid.h"
#include "forms/design/grid_columns.h"
#include "forms/fields/attr_source.h"
#include "forms/fields/formula_text_panel.h"
#include "forms/tests/designer_fixture.h"
#include "model/atoms/value_physic.h"
#include "model/om/om_vars.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/datasource/ds_columns.h"
#include "runtime/datasource/ds_selection.h"
#include "runtime/records/om_value.h"
#include "runtime/records/var_list.h"

namespace qx::test {
namespace {

using Names = std::vector<std::string>;

class DSPropsEndToEndTest : public DesignerFormsFixture {
protected:
  void RegisterPlugins() override {
    DesignerFormsFixture::RegisterPlugins();
    DataPartClassesInitialize();
    EditableFieldClassesInitialize();
    AttrPartInitialize();
    GridInitialize();
  }
  void SetUp() override {
    DesignerFormsFixture::SetUp();
    saved_hooks_ = DSPropsDialogHooks();
    TModelTables tables;
    tables.Classes = {{"Фирма"}, {"Товар"}};
    tables.Attrs = {{"Фирма", "Название", "строка"}, {"Товар", "Имя", "строка"}, {"Товар", "Цена", "Число"}};
    tables.Relations = {{"Товар", "Фирма", "Фирма", "Товары"}};
    tables.Sortings = {{"Фирма", "ПоИмени", "Товары", "Имя"}};
    StartWithModel(tables, {{"a", "Фирма", {{"Название", "Альфа"}}},
                            {"b", "Фирма", {{"Название", "Бета"}}},
                            {"g1", "Товар", {{"Имя", "Груша"}, {"Цена", "30"}, {"Фирма", "@a"}}},
                            {"g2", "Товар", {{"Имя", "Арбуз"}, {"Цена", "10"}, {"Фирма", "@a"}}},
                            {"g3", "Товар", {{"Имя", "Вишня"}, {"Цена", "20"}, {"Фирма", "@a"}}},
                            {"g4", "Товар", {{"Имя", "Банан"}, {"Цена", "15"}, {"Фирма", "@b"}}},
                            {"g5", "Товар", {{"Имя", "Дыня"}, {"Цена", "40"}, {"Фирма", "@b"}}}});
    auto* limit = new TOMGlobalVar;
    limit->SetName("Порог");
    limit->SetVarType(OMGlobal()->TypeByID(model_.Type("Число")->IDT));
    limit->SetValPhys(PhysicSingle);
    limit->Commit();
    limit_ = TOMVarAddr::CreateFor(limit->Key);
    Session()->Variables()->Add(limit_->Clone());
    list_ = NewFormOf(model_.Type("Товар")->IDT, "Дешевые товары", ftClass, fkList);
  }
  void TearDown() override {
    DSPropsDialogHooks() = saved_hooks_;
    EditableFieldClassesFinalize();
    DataPartClassesFinalize();
    DesignerFormsFixture::TearDown();
  }
  std::unique_ptr<TOMAttrAddr> AttrAddr(const char* cls, const char* name) {
    return TOMAttrAddr::CreateFor(model_.Type(cls)->IDT, model_.IDA(cls, name), 0);
  }
  static TClDataSource* Source(TCustomScenarioEntity* form) { return dynamic_cast<TClDataSource*>(form->DataSource()); }
  static TDGrid* Grid(TCustomScenarioEntity* form) { return Child<TDGrid>(form); }
  // The names the grid shows, row by row.
  static Names Shown(TDesignForm* form) {
    Application->ProcessMessages();
    Names names;
    TClDataSource* source = Source(form);
    TDGrid* grid = Grid(form);
    for (int32_t row = 0; row < source->Selection().RowCount; ++row) {
      TGridCell* cell = grid->GridCtrl()->GetCellObject({0, row});
      names.push_back(cell != nullptr ? cell->GetText()->Text() : "<no cell>");
    }
    return names;
  }
  // The firms' list on the form, as the designer places a further source.
  static TClDataSource* FirmsOf(TCustomScenarioEntity* form) {
    std::unique_ptr<TDSList> sources = form->GetDataSources(true);
    for (int i = 0; i < sources->Count(); ++i)
      if (sources->GetSource(i) != form->DataSource()) return dynamic_cast<TClDataSource*>(sources->GetSource(i));
    return nullptr;
  }

  // The properties dialog's answer: the value's new text, whether it is kept between sessions.
  static std::function<bool(TQXCustomDialog&)> SetValue(const std::string& text, bool kept) {
    return [text, kept](TQXCustomDialog& dialog) {
      dialog.BeforeShow();
      auto& props = static_cast<TVarPropsDialog&>(dialog);
      props.ValueMemo()->Text()->SetText(text);
      props.SaveValueBox()->SetChecked(kept);
      return dialog.Apply();
    };
  }

  std::unique_ptr<TOMVarAddr> limit_;
  std::unique_ptr<TOMFormAddr> list_;
  TDSPropsDialogHooks saved_hooks_;
};

TEST_F(DSPropsEndToEndTest, ASortedFilteredLinkedListFollowsItsMasterAndTheVariable) {
  // The designer's work on the form.
  Session()->SetDesignMode(true);
  TDesignForm* design = Load<TDesignForm>(*list_);
  ASSERT_NE(design, nullptr);
  auto* column = Place<TDGridEdit>(Grid(design), false);
  column->SetDataPart(TDPAttr::CreateFor(AttrAddr("Товар", "Имя")));
  column->ShowVisual();
  auto* firms = static_cast<TClDataSource*>(design->AddDataSource(true));
  firms->SetName("Фирмы");
  firms->SetClassAddr(TOMTypeAddr::CreateFor(model_.Type("Фирма")->IDT));
  firms->SetIsList(true);
  DSPropsDialogHooks().CreateLink = [&](TDSPropsDialog&, TCustomDataSource&, TCustomDataSource*& master,
                                        std::unique_ptr<TOMAttrAddr>& ref_addr) {
    master = firms;
    ref_addr = AttrAddr("Фирма", "Товары");
    return true;
  };
  {
    std::unique_ptr<TDSPropsDialog> dialog;
    {
      TLayoutScope scope;
      dialog.reset(new TDSPropsDialog(nullptr));
    }
    dialog->SetParent(app_->GetMainPanel());
    dialog->Source = Source(design);
    dialog->BeforeShow();
    // The price filter over the session's limit, which the source lists among its variables: added
    // as an existing global variable, kept between sessions, its value in the source 25.
    dialog->VarsPage()->RunDialog = [](TQXCustomDialog& select) {
      select.BeforeShow();
      auto* tree = static_cast<TOMSelectDialog&>(select).Tree();
      tree->SetSelected(tree->Items()->GetItem(0));
      return true;
    };
    dialog->VarsPage()->AddGlobalAction()->Execute();
    dialog->VarsPage()->RunDialog = SetValue("25", true);
    dialog->VarsPage()->EditAction()->Execute();
    dialog->UseFilterBox()->SetChecked(true);
    dialog->FilterPanel()->SetText("%{Цена} < ${Порог}");
    // The default sorting by name.
    for (int32_t i = 0; i < dialog->SortTree()->Items()->Count(); ++i) {
      auto* value = dynamic_cast<TQXItemValue*>(dialog->SortTree()->Items()->GetItem(i)->GetValue(1));
      if (value != nullptr && value->GetTextContainer()->Text() == "Имя")
        dialog->SortTree()->SetSelected(dialog->SortTree()->Items()->GetItem(i));
    }
    dialog->SetDefaultSorting();
    // The static link to the firms.
    dialog->AddLink();
    ASSERT_TRUE(dialog->Apply());
  }
  ASSERT_EQ(Source(design)->MasterLinks().Count(), 1);
  EXPECT_TRUE(Source(design)->MasterLinks().Link(0)->IsStatic());
  EXPECT_TRUE(Source(design)->Vars()->Contains(limit_.get()));
  TCustomScenarioEntity::FreeEntity(design);
  Session()->SetDesignMode(false);

  // In run mode the saved form shows the cheap goods of the current firm by name.
  TDesignForm* form = Load<TDesignForm>(*list_);
  ASSERT_NE(form, nullptr);
  form->Window()->SetBounds(30, 30, 420, 300);
  TClDataSource* goods = Source(form);
  TClDataSource* master = FirmsOf(form);
  ASSERT_NE(master, nullptr) << "the firms' list was saved with the form";
  ASSERT_EQ(goods->MasterLinks().Count(), 1);
  EXPECT_EQ(goods->MasterLinks().Link(0)->Master(), master) << "the static link found its master again";
  // The firms' list has no control to size its page; the goods' page is set as the grid's.
  master->SetPageSize(10);
  goods->SetPageSize(10);
  form->StartData();
  Application->ProcessMessages();
  EXPECT_EQ(Shown(form), (Names{"Арбуз", "Вишня"})) << "firm a, price below 25, by name";
  // The master moves on: the goods follow.
  master->Move(0, 1);
  Application->ProcessMessages();
  EXPECT_EQ(Shown(form), (Names{"Банан"}));
  master->Move(0, -1);
  Application->ProcessMessages();

  // The variable's current value changed in its properties on the source's variables page: the
  // list refilters.
  TVarListPanel page(nullptr);
  page.VarList = goods->Vars();
  page.Mode = kVarModeLocal;
  page.RunDialog = SetValue("35", true);
  page.LoadValues();
  page.Tree()->SetSelected(page.Tree()->Items()->GetItem(0));
  page.EditAction()->Execute();
  // The source asks for its page again (it does not refresh on the announcement by itself).
  goods->Refresh();
  Application->ProcessMessages();
  EXPECT_EQ(Shown(form), (Names{"Арбуз", "Вишня", "Груша"}));
  TCustomScenarioEntity::FreeEntity(form);
}

}  // namespace
}  // namespace qx::test
