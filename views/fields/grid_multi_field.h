// The multi-field grid column (unit "DP_GridMultiField"): TDGridMultiField, "Мультиполе", a column
// of the scenario grid whose cells show several values of their row at once. Each value is a
// sub-cell (TGMFValue) with a value source of its own, an output template, the hide-zero option and
// a text look; sub-cell i fills value i of each grid cell (how the cell lays its values out is the
// grid's). The column keeps no value source of its own: one it is given becomes its first
// sub-cell, at once when placed, after loading when loaded.
//
// Stored, beside the column's own named values: "Values" only with at least one sub-cell, a record
// whose fields 1..N are the sub-cells in order, each a bag of
//   "DataPart"       record   1 STR the value source's class (of DataPartClasses), 2 its record
//                             (only when the sub-cell has a source)
//   HideZeroValue, Template   the published properties
//   "TextOpts"       record   the properties of TextOptions marked as modified
// A "DataPart" naming a class that DataPartClasses does not know fails the column's loading with
// the registry's error.
//
// The designer edits the sub-cells on the page TGMFSubCellsPanel ("Список под-ячеек") and each
// sub-cell in TGMFValuePropDialog ("Свойства под-ячейки"); changes reach the column at once.
//
// Ownership: the column owns its sub-cells, each sub-cell its value source and text options; a
// sub-cell refers to its column. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controls/dialogs/tree_page_dialog.h"
#include "forms/design/grid_columns.h"

namespace qx {

class TCustomSelector;
class TDGridMultiField;
class TGridCellValue;
class TQXImagePanel;
class TQXPopupMenu;
class TQXToolBar;
class TQXTree;
class TSelectDataPartPropPanel;

class TGMFValue : public TPersistent {
  QX_CLASS(TGMFValue, TPersistent)

public:
  // Text options with borders 4, 0, 4, 0, centred vertically with an ellipsis, none of them
  // marked as modified.
  explicit TGMFValue(TDGridMultiField* column = nullptr);
  // The value source with it.
  ~TGMFValue() override;

  TDGridMultiField* Column() const { return column_; }
  void SetColumn(TDGridMultiField* column) { column_ = column; }
  TCustomDataPart* DataPart() const { return data_part_.get(); }
  // Frees the old source and keeps the new one, which is bound: set to serve a list, given the
  // column's data source and session, the column as its field, and activated when the column is.
  void SetDataPart(std::unique_ptr<TCustomDataPart> part);
  // Published.
  bool HideZeroValue() const { return hide_zero_value_; }
  void SetHideZeroValue(bool value) { hide_zero_value_ = value; }
  const std::string& Template() const { return template_; }
  void SetTemplate(const std::string& value) { template_ = value; }
  TQXTextContainer* TextOptions() const { return text_options_.get(); }

  // Template, else the source's own.
  void GetEffectiveTemplate(std::string& text);
  // The source binds again to the column (its data source, session and activity).
  void BindPart();
  // Value value_index of the grid cell from the source at the cell's row: its text through the
  // effective template (nothing for no value, or for zero with HideZeroValue), numbers right and
  // other values left aligned unless the text options say otherwise, and the text options'
  // borders and font where they are marked as modified.
  void FillSubCell(TGridCell* cell, int32_t value_index);

  void SaveTo(TObjMaker& maker);
  void LoadFrom(TObjMaker& maker);

  static void DeclareProperties(TPropertyDeclarer<TGMFValue>& d);

private:
  TDGridMultiField* column_;
  std::unique_ptr<TCustomDataPart> data_part_;
  bool hide_zero_value_ = false;
  std::string template_;
  std::unique_ptr<TQXTextContainer> text_options_;
};

class TDGridMultiField : public TDGridColumn {
  QX_CLASS(TDGridMultiField, TDGridColumn)

public:
  explicit TDGridMultiField(TComponent* owner);
  // The sub-cells and their sources before the column.
  ~TDGridMultiField() override;

  int32_t ValueCount() const { return static_cast<int32_t>(values_.size()); }
  TGMFValue* Value(int32_t index) const { return values_.at(static_cast<size_t>(index)).get(); }
  // Appended, the column its owner; the value returned. Outside loading the view follows.
  TGMFValue* AddValue(std::unique_ptr<TGMFValue> value);
  // Removed and freed, the view following; a value the column does not hold changes nothing.
  void RemoveValue(TGMFValue* value);

  // --- overrides ---
  void Activate() override;
  void AfterLoad() override;
  void DataSourceChanged(TCustomDataSource* old_source) override;
  // The column's own values, then "Values".
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) override;
  // The sub-cells' source addresses, the empty ones left out, joined with ", ".
  void GetCaption(std::string& text) override;
  void GetDefaultHint(std::string& text) override { text = "Мультиполе"; }
  void GetKindCaption(std::string& text) override { text = "Мультиполе"; }
  TQXImage* GetIcon() override;
  // The grid column's pages less its own page and the value-source page, plus TGMFSubCellsPanel.
  void ListPropPanels(std::vector<TClass>& panels) override;
  // A source given to a column without sub-cells becomes the first sub-cell (as a copy); the
  // column lets its own go unless it is loading.
  void AttachDataPart() override;
  void FillCell(TGridCell* cell) override;
  // The current column's default action is the grid's "Изменить".
  void UpdateColumnActions() override;

  // --- class functions ---
  static bool AcceptsValue(TClass cls, const TFieldValueInfo& info) { return TDGridEdit::AcceptsValue(cls, info); }
  static bool CanPlaceIn(TClass cls, TCustomScenarioEntity* parent) { return TDGridEdit::CanPlaceIn(cls, parent); }
  static void GetFieldKindCaption(TClass, std::string& text) { text = "Мультиполе"; }
  static void GetFieldIconName(TClass, std::string& text) { text = "attr_store_mode#1"; }
  static int32_t GetPlacePriority(TClass) { return 3; }

private:
  // The column's own source let go, with the attach hook kept from turning it into a sub-cell.
  void DropOwnDataPart();

  std::vector<std::unique_ptr<TGMFValue>> values_;
  bool busy_ = false;
  std::unique_ptr<TQXImageContainer> icon_;
};

// "Список под-ячеек": the sub-cells of the column, added, edited and deleted at once.
class TGMFSubCellsPanel : public TSEPropPanel {
  QX_CLASS(TGMFSubCellsPanel, TSEPropPanel)

public:
  explicit TGMFSubCellsPanel(TComponent* owner);

  TQXTree* List() const { return list_; }
  TQXToolBar* ToolBar() const { return bar_; }
  TQXPopupMenu* Menu() const { return menu_; }
  TQXAction* AddAction() const { return add_action_; }
  TQXAction* PropsAction() const { return props_action_; }
  TQXAction* DeleteAction() const { return delete_action_; }
  // "Ячейка" and the source's address text in double quotes, or "Ячейка" alone when it is empty.
  static std::string ValueCaption(TGMFValue& value);

  // The list in sub-cell order.
  bool LoadValues() override;
  // A new sub-cell over a new attribute value source, edited in the dialog; Ok appends it.
  void AddValue();
  void EditSelected();
  // Asks "Продолжить ?" under "Удаление"; Yes removes the sub-cell.
  void DeleteSelected();
  void UpdateActions();

private:
  TDGridMultiField* Column() const { return dynamic_cast<TDGridMultiField*>(Entity()); }
  TGMFValue* SelectedValue() const;
  void EntityChanged() override { LoadValues(); }

  TQXTree* list_ = nullptr;
  TQXToolBar* bar_ = nullptr;
  TQXPopupMenu* menu_ = nullptr;
  TQXAction* add_action_ = nullptr;
  TQXAction* props_action_ = nullptr;
  TQXAction* delete_action_ = nullptr;
};

// "Свойства под-ячейки": the template, hide-zero and text look of a sub-cell, and its value source.
class TGMFValuePropDialog : public TQXTreePageDialog {
  QX_CLASS(TGMFValuePropDialog, TQXTreePageDialog)

public:
  explicit TGMFValuePropDialog(TComponent* owner);
  ~TGMFValuePropDialog() override;

  // Not owned.
  TGMFValue* Value = nullptr;
  TTemplateField* TemplateField() const { return template_field_; }
  TQXCheckBox* HideZeroBox() const { return hide_zero_box_; }
  TQXImagePanel* Sample() const { return sample_; }
  TSelectDataPartPropPanel* PartPage() const { return part_page_; }

  void BeforeShow() override;
  // The pages apply; the sub-cell takes the chosen source, the template, the check box and the
  // sample's text look.
  bool Apply() override;

private:
  TTemplateField* template_field_ = nullptr;
  TQXCheckBox* hide_zero_box_ = nullptr;
  TQXImagePanel* sample_ = nullptr;
  TSelectDataPartPropPanel* part_page_ = nullptr;
  std::vector<TObject*> controls_;
  std::vector<TCustomSelector*> selectors_;
};

// The unit "DP_GridMultiField": TDGridMultiField among the scenario entities and the field kinds.
void GridMultiFieldInitialize();

}  // namespace qx
