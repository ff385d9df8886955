// The fixture of the script value source's and the multi-field column's tests: a local designer
// session over a personal store of five goods (a name and a price each, one price zero) with a
// list form of the goods, whose grid the tests fill with columns and show in run mode.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "controls/grid/grid_control.h"
#include "forms/design/grid.h"
#include "forms/design/grid_columns.h"
#include "forms/tests/designer_fixture.h"
#include "runtime/datasource/cl_data_source.h"
#include "views/fields/grid_multi_field.h"
#include "views/fields/script_part.h"

namespace qx::test {

class FieldsGridFixture : public DesignerFieldsFixture {
protected:
  void RegisterPlugins() override {
    DesignerFieldsFixture::RegisterPlugins();
    GridInitialize();
    CalcExtPartInitialize();
    GridMultiFieldInitialize();
  }
  void SetUp() override {
    DesignerFieldsFixture::SetUp();
    TModelTables tables;
    tables.Classes = {{"Товар"}};
    tables.Attrs = {{"Товар", "Имя", "строка"}, {"Товар", "Цена", "Число"}};
    StartWithModel(tables, {{"a", "Товар", {{"Имя", "Альфа"}, {"Цена", "12"}}},
                            {"b", "Товар", {{"Имя", "Бета"}, {"Цена", "0"}}},
                            {"c", "Товар", {{"Имя", "Гамма"}, {"Цена", "7"}}},
                            {"d", "Товар", {{"Имя", "Дельта"}, {"Цена", "1000"}}},
                            {"e", "Товар", {{"Имя", "Эпсилон"}, {"Цена", "3"}}}});
    list_form_ = NewFormOf(model_.Type("Товар")->IDT, "Товары", ftClass, fkList);
  }
  std::unique_ptr<TOMAttrAddr> AttrAddr(const char* name) {
    return TOMAttrAddr::CreateFor(model_.Type("Товар")->IDT, model_.IDA("Товар", name), 0);
  }
  // The attribute's number as scripts name it.
  std::string AttrRef(const char* name) { return "%{" + std::to_string(model_.IDA("Товар", name)) + "}"; }
  // The script that returns the attribute of the row's object.
  std::string GetScript(const char* name) {
    return "USE DB; RETURN(DB::TRANSREAD(DB::GET(" + AttrRef(name) + ", $__CUROBJECT)))";
  }
  // The list form, in the mode asked for; its grid is the one a new list form starts with.
  TDesignForm* Open(bool design) {
    Session()->SetDesignMode(design);
    TDesignForm* form = Load<TDesignForm>(*list_form_);
    if (form == nullptr) return nullptr;
    form->Window()->SetBounds(30, 30, 640, 400);
    // Every good on the first page, laid out or not.
    Source(form)->SetPageSize(20);
    return form;
  }
  static TDGrid* Grid(TCustomScenarioEntity* form) { return Child<TDGrid>(form); }
  static TClDataSource* Source(TCustomScenarioEntity* form) { return dynamic_cast<TClDataSource*>(form->DataSource()); }
  // A text column over a value source, placed as the designer places one.
  template <class C = TDGridEdit>
  C* AddColumn(TDGrid* grid, std::unique_ptr<TCustomDataPart> part) {
    auto* column = Place<C>(grid, false);
    column->SetDataPart(std::move(part));
    column->UpdateView();
    column->ShowVisual();
    return column;
  }
  static std::unique_ptr<TDPCalcExt> ScriptPart(const std::string& script) {
    auto part = std::make_unique<TDPCalcExt>(nullptr);
    part->SetScript(script);
    return part;
  }
  // The form's data started and its window shown.
  static void Run(TDesignForm* form) {
    form->StartData();
    Application->ProcessMessages();
  }
  // Saved and closed in design mode.
  static void SaveAndClose(TDesignForm* form) {
    form->SaveResource();
    TCustomScenarioEntity::FreeEntity(form);
    Application->ProcessMessages();
  }
  // Value index of a cell of the grid; "<no cell>" when the grid has none there.
  static std::string CellText(TDGrid* grid, int32_t row, int32_t column, int32_t index = 0) {
    TGridCell* cell = grid->GridCtrl()->GetCellObject({column, row});
    if (cell == nullptr || index >= cell->GetValueCount()) return "<no cell>";
    TQXTextContainer* text = cell->GetValue(index)->Text();
    return text != nullptr ? text->Text() : "";
  }
  static TTextStyle CellStyle(TDGrid* grid, int32_t row, int32_t column, int32_t index) {
    TGridCell* cell = grid->GridCtrl()->GetCellObject({column, row});
    return cell != nullptr && index < cell->GetValueCount() ? cell->GetValue(index)->GetText()->TextStyle() : TTextStyle{};
  }
  // The names of the goods in the grid's row order.
  std::string NameOfRow(TDesignForm* form, int32_t row) {
    TDSSelection& page = Source(form)->Selection();
    const TOMDObjAddr* addr = page.Row(row)->Main->Address.get();
    return addr != nullptr ? StoredValue(model_.KeyOf(addr->HeldDataAddr()), "Товар", "Имя") : "<none>";
  }

  std::unique_ptr<TOMFormAddr> list_form_;
};

}  // namespace qx::test
