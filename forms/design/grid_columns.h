// The columns of the scenario grid (grid.h): editable fields whose visual is a header column of the
// grid control. A column owns a value source in list mode; for each cell it points the value
// source at the cell's row and draws the value into the cell. TDGridColumn is the common base
// (header, sorting by a click on the header, copy and paste of one cell, the value source's actions
// among the grid's column actions); TDGridEdit is the text column with a value search and its own
// text options (style and borders marked as its own in the container's modify flags replace the
// cells', stored as "TextOpts"); TDGridCheck the logical column, toggled by Space.
//
// Errors: "Нет данных для копирование в буфер обмена" (a text column copied without a current
// row) reaches the user through the copy actions. A failed search shows "Ничего не найдено" under
// "Поиск" and clears the filter; an error of the search is shown, not raised.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "forms/fields/data_field.h"

namespace qx {

class TDGrid;
class TGridCell;
class TGridColumn;
class TQXCaptionEditor;
class TQXCheckBox;
class TQXImagePanel;
class TQXTextContainer;
class TCustomSelector;
class TTemplateField;

// The cell text takes the options' font (nothing when they have none): the text's own font when
// it has one, else a copy made once, the text, style, borders and flags kept.
void AssignOwnFont(TQXTextContainer& text_box, const TQXTextContainer& options);

class TDGridColumn : public TEditableDataFieldCustom {
  QX_CLASS(TDGridColumn, TEditableDataFieldCustom)

public:
  explicit TDGridColumn(TComponent* owner);
  ~TDGridColumn() override;

  // Published: the cells' output template; empty: the value source's.
  const std::string& Template() const { return template_; }
  void SetTemplate(const std::string& value) { template_ = value; }
  // 0 not sorted by this column, 1 ascending, 2 with the source inverted.
  uint8_t SortState() const { return sort_state_; }
  void SetSortState(uint8_t state);
  TGridColumn* GridColumn() const { return grid_column_; }
  TQXAction* CopyAction() const { return copy_action_; }
  TQXAction* PasteAction() const { return paste_action_; }

  // The grid whose control holds the column; nil without a control column.
  TDGrid* GetGrid() const;
  void GetColumnTemplate(std::string& text);
  bool IsCurrentColumn() const;

  // A click on the header in run mode: the sort column inverts the list, another sortable one
  // sorts by itself.
  void HandleHeaderClick();
  // A key on the header: Enter opens the caption editor; a typed character opens it and goes on
  // into it.
  void HandleHeaderKey(uint16_t& key);
  void HandleHeaderChar(char32_t& key);
  void CopyCell();
  void PasteCell();
  void UpdateSortIndicator();

  // --- new virtual operations, in slot order ---
  virtual TGridCell* CreateCell();
  virtual void FillCell(TGridCell* cell) = 0;
  virtual void UpdateCellButtons(TGridCell*) {}
  virtual void UpdateColumnActions();
  virtual bool BeginSearch() { return false; }
  virtual void GetCopyText(std::string& text) { text.clear(); }
  virtual void PasteText(const std::string&) {}

  // --- overrides ---
  void CreateVisual() override;
  void DestroyVisual() override;
  void UpdateView() override;
  void ModeChanged() override;
  void DetachDataPart() override;
  void AttachDataPart() override;
  void ShowValue() override;
  // The field's page gives way to TDGridColumnPropPanel, put first.
  void ListPropPanels(std::vector<TClass>& panels) override;

  static void DeclareProperties(TPropertyDeclarer<TDGridColumn>& d);

protected:
  void UpdateColumnActionsSignal(TObject* sender, intptr_t param);

private:
  void AddSelectedPartActions();

  uint8_t sort_state_ = 0;
  std::string template_;
  TQXAction* copy_action_ = nullptr;   // owned as components
  TQXAction* paste_action_ = nullptr;
  TGridColumn* grid_column_ = nullptr;
  TDGrid* connected_grid_ = nullptr;
};

class TDGridEdit : public TDGridColumn {
  QX_CLASS(TDGridEdit, TDGridColumn)

public:
  explicit TDGridEdit(TComponent* owner);
  ~TDGridEdit() override;

  bool HideZeroValue() const { return hide_zero_value_; }
  void SetHideZeroValue(bool value) { hide_zero_value_ = value; }
  bool DenyAutoSelect() const { return deny_auto_select_; }
  void SetDenyAutoSelect(bool value) { deny_auto_select_ = value; }
  TQXAction* SearchAction() const { return search_action_; }
  const std::string& LastSearch() const { return last_search_; }
  bool FormatError() const { return format_error_; }
  // The column's own text options: borders (4, 0, 4, 0), centred vertically with an ellipsis.
  TQXTextContainer* TextOpts() const { return text_opts_.get(); }

  // The search with a text: none found shows "Ничего не найдено" under "Поиск" and clears the
  // value source's filter; an error is shown under "Поиск".
  void SearchDone(const std::string& text);
  // Opens the search editor over the current cell (the search action).
  void Search();
  // The open in-cell or search editor; nil when none.
  TQXCaptionEditor* Editor() const { return editor_; }
  // The in-cell editor finished: bit 0 accepted (the value source takes its text), bit 2 go on
  // (the next editable column, posted).
  void EditDone(uint8_t flags);

  TGridCell* CreateCell() override;
  void FillCell(TGridCell* cell) override;
  void UpdateCellButtons(TGridCell* cell) override;
  void UpdateColumnActions() override;
  bool BeginSearch() override;
  void GetCopyText(std::string& text) override;
  void PasteText(const std::string& text) override;
  void BeginEdit() override;
  void CreateVisual() override;
  void DestroyVisual() override;
  void DataSourceChanged(TCustomDataSource* old_source) override;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) override;
  // The column's pages, then TGridEditTextPropsPanel.
  void ListPropPanels(std::vector<TClass>& panels) override;

  static bool AcceptsValue(TClass, const TFieldValueInfo& info);
  static bool CanPlaceIn(TClass, TCustomScenarioEntity* parent);
  static void GetFieldKindCaption(TClass, std::string& text) { text = "Текстовое поле"; }
  static void GetFieldIconName(TClass, std::string& text) { text = "attribute"; }
  static int32_t GetPlacePriority(TClass cls) { return TEditableDataFieldCustom::GetPlacePriority(cls); }
  static void DeclareProperties(TPropertyDeclarer<TDGridEdit>& d);

protected:
  void Notification(TComponent* component, TComponentOperation operation) override;

private:
  void ClearFilterOnCreate(TObject* sender, intptr_t param);
  // An editor over the rectangle (right and bottom edges one pixel in), on the grid's client panel.
  TQXCaptionEditor* OpenEditor(const TRect& rect);
  void ModifyEnding(TObject* sender, intptr_t apply);
  void SourceMoving(TObject* sender, intptr_t param);
  void GoOn();

  TQXCaptionEditor* editor_ = nullptr;  // owned by the column, watched
  bool search_editor_ = false;
  TClDataSource* followed_source_ = nullptr;

  TQXAction* search_action_ = nullptr;
  std::string last_search_;
  bool hide_zero_value_ = false;
  bool deny_auto_select_ = false;
  bool format_error_ = false;
  TDGrid* create_signal_grid_ = nullptr;
  std::unique_ptr<TQXTextContainer> text_opts_;
};

class TDGridCheck : public TDGridColumn {
  QX_CLASS(TDGridCheck, TDGridColumn)

public:
  explicit TDGridCheck(TComponent* owner);

  TQXAction* ToggleAction() const { return toggle_action_; }
  bool Armed() const { return armed_; }
  // The current row's value: "true" unless it is "true", then "false".
  void Toggle();

  void FillCell(TGridCell* cell) override;
  void UpdateColumnActions() override;
  void BeginEdit() override;
  void CreateVisual() override;

  static bool AcceptsValue(TClass, const TFieldValueInfo& info);
  static bool CanPlaceIn(TClass, TCustomScenarioEntity* parent);
  static void GetFieldKindCaption(TClass, std::string& text) { text = "Логическое поле"; }
  static void GetFieldIconName(TClass, std::string& text) { text = "checkbox#1"; }
  static int32_t GetPlacePriority(TClass cls) { return TEditableDataFieldCustom::GetPlacePriority(cls); }

private:
  TQXAction* toggle_action_ = nullptr;
  bool armed_ = false;
};

// "Колонка": the field's page with the column's template "Шаблон" over the value source's, and for
// a text column "Скрыть нулевые значения" and "Автовыделение текста".
class TDGridColumnPropPanel : public TDataFieldPropPanel {
  QX_CLASS(TDGridColumnPropPanel, TDataFieldPropPanel)

public:
  explicit TDGridColumnPropPanel(TComponent* owner);
  TTemplateField* TemplateField() const { return template_field_; }
  TQXCheckBox* HideZeroBox() const { return hide_zero_box_; }
  TQXCheckBox* AutoSelectBox() const { return auto_select_box_; }
  bool LoadValues() override;
  bool ApplyChanges() override;

private:
  TTemplateField* template_field_ = nullptr;
  TQXCheckBox* hide_zero_box_ = nullptr;
  TQXCheckBox* auto_select_box_ = nullptr;
};

// "Свойства текста": the text column's font, alignment and borders, edited on a hidden sample that
// loading copies the column's options into and applying copies back.
class TGridEditTextPropsPanel : public TSEPropPanel {
  QX_CLASS(TGridEditTextPropsPanel, TSEPropPanel)

public:
  explicit TGridEditTextPropsPanel(TComponent* owner);
  ~TGridEditTextPropsPanel() override;
  TQXImagePanel* Sample() const { return sample_; }
  bool LoadValues() override;
  bool ApplyChanges() override;

private:
  TQXImagePanel* sample_ = nullptr;
  std::vector<TObject*> controls_;
  std::vector<TCustomSelector*> selectors_;
};

}  // namespace qx
