// The value sources of report generation: values that exist only while a report is generated, for
// report fields (report_fields.h) to show. TDPPrintAttrSumm sums an attribute over the rows of its
// data source (optionally restarting on every output page), TDPPrintPageNum gives the number of the
// output page, TDPPrintLineNum the running number of a table's row (restarting when its controlling
// master moves on).
//
// Page and line numbers tell their field to show the value they hold first and compute the value of
// the next event afterwards: a page number shows N on output page N, a line number StartFrom on
// the first row. The page sum takes the new row in first and then tells its field, so a data line
// shows the running sum with its own row and a footer the sum of the rows above it. A row that did
// not fit its page and is held for the next one (report_generation.h, ReportRowHeldSignal) is taken
// out of the sum again and counts on the page it is printed on.
//
// Stored record of the page sum: the published properties, "AttrAddr" (a value cell, only when
// valid), "OutFuncNearParam" and "OutFuncFarParam" (value cells, each only when set).
//
// Both the page sum and the line number start afresh on the first report row after an ordinary
// page of their source: what the form showed before the run does not count into it.
//
// Errors: a summed value that is not a number raises the invalid-cast error (the run stops).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "forms/fields/data_part.h"
#include "forms/fields/data_part_pages.h"

namespace qx {

class TAttrSelectionContext;
class TOMAttrAddr;
class TQXCheckBox;
class TQXComboBox;
class TQXData;
class TQXEdit;
class TQXSpinEdit;
class TType;

class TDPPrintAttrSumm : public TDPCustomText {
  QX_CLASS(TDPPrintAttrSumm, TDPCustomText)

public:
  // Follows the rows held back and taken again by report generation.
  explicit TDPPrintAttrSumm(TComponent* owner);
  ~TDPPrintAttrSumm() override;

  // --- published ---
  const TOMAttrAddr* AttrAddr() const;
  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> value);
  // 1-based outgoing functional of the registry; 0 none.
  int32_t OutFunc() const;
  void SetOutFunc(int32_t value);
  bool ClearOnPageChange() const { return clear_on_page_change_; }
  void SetClearOnPageChange(bool value) { clear_on_page_change_ = value; }

  TAttrSelectionContext& Context() const { return *context_; }
  // ValueClass := the class of the functional's result, else of the attribute's type; none without
  // a valid attribute.
  void UpdateValueClass();

  // Nil without a valid attribute; a value of the shown type otherwise.
  std::unique_ptr<TAtomVal> CreateValue() override;
  // "Сумма <attribute's caption>".
  void GetAddressText(std::string& text) override;
  // "Сумма по странице \"<path>\"" with ClearOnPageChange, else "Сумма \"<path>\"".
  void GetTargetCaption(std::string& text) override;
  void GetKindDescription(std::string& text) override {
    text = "Суммирует значение атрибута в списке в отчете. Возможен режим постраничного суммирования.";
  }
  // Follows the new source's row changes.
  void DataSourceChanged(TClDataSource* old_source) override;
  void Activate() override;
  // The new row taken in, then the field told: an ordinary page is summed whole; a report row is
  // added (and the page-start signal of the running print manager followed from the first one).
  void DoChanged() override;
  void SaveToMaker(TObjMaker& maker) override;
  void LoadFromMaker(TObjMaker& maker) override;

  static void GetKindCaption(TClass, std::string& text) { text = "Сумма по списку в отчете"; }
  static TClass GetPropPanelClass(TClass);

  // With ClearOnPageChange the held sum is dropped: the next row starts it again from 0.
  void PageStarted(TObject* sender, intptr_t param);
  void HandleRowChanged(TObject* sender, intptr_t param);
  // The row the source stands on goes to the next page: out of this page's sum.
  void HandleRowHeld(TObject* sender, intptr_t param);
  // The held row is printed now: into the sum.
  void HandleRowResumed(TObject* sender, intptr_t param);

  static void DeclareProperties(TPropertyDeclarer<TDPPrintAttrSumm>& d);

private:
  // The held sum plus delta; the value made first when there is none.
  void AddToSum(double delta);
  // The context's value in the current row (row < 0) or at that row of the page, as a number; an
  // empty value is 0, another kind of value raises the invalid-cast error.
  double ReadNumber(int32_t row);

  std::unique_ptr<TAttrSelectionContext> context_;
  bool clear_on_page_change_ = false;
  // What the last report row added.
  double last_row_ = 0;
  bool row_held_ = false;
  // The last row was a report row.
  bool in_report_ = false;
};

class TDPPrintPageNum : public TDPCustomText {
  QX_CLASS(TDPPrintPageNum, TDPCustomText)

public:
  // Follows PageNumberSignal.
  explicit TDPPrintPageNum(TComponent* owner);
  ~TDPPrintPageNum() override;

  // A float atom 1.
  std::unique_ptr<TAtomVal> CreateValue() override;
  void GetAddressText(std::string& text) override { text = "Номер страницы"; }
  void GetTargetCaption(std::string& text) override { text = "Номер страницы"; }
  void GetKindDescription(std::string& text) override { text = "Выдает номер страницы отчёта"; }
  // The field told first, then the value := OutputPageCounter + 1.
  void DoChanged() override;

  static void GetKindCaption(TClass, std::string& text) { text = "Номер страницы отчёта"; }

  void HandlePageNumber(TObject* sender, intptr_t param);
};

class TDPPrintLineNum : public TDPCustomText {
  QX_CLASS(TDPPrintLineNum, TDPCustomText)

public:
  explicit TDPPrintLineNum(TComponent* owner) : TDPCustomText(owner) {}
  // The controlling source let go first.
  ~TDPPrintLineNum() override;

  // --- published ---
  // The controlling source's directory index; 0 automatic, -1 none.
  int32_t ResetDSIndex() const { return reset_ds_index_; }
  void SetResetDSIndex(int32_t value) { reset_ds_index_ = value; }
  int32_t StartFrom() const { return start_from_; }
  void SetStartFrom(int32_t value) { start_from_ = value; }

  TClDataSource* ResetSource() const { return reset_source_; }
  bool AutoBound() const { return auto_bound_; }
  // Nothing for the current one; the old one let go; with a source ResetDSIndex := its directory
  // index and its row changes reset the number; without, ResetDSIndex := 0.
  void SetResetSource(TClDataSource* source);
  // Value := StartFrom (when there is a value).
  void ResetNumber(TObject* sender, intptr_t param);
  // In run mode with ResetDSIndex 0, no controlling source yet and a data source: the master of
  // the source's active master link, else of its first master link.
  void AutoResetSource();

  // A float atom StartFrom.
  std::unique_ptr<TAtomVal> CreateValue() override;
  void GetAddressText(std::string& text) override { text = "Номер строки"; }
  void GetTargetCaption(std::string& text) override { text = "Номер строки"; }
  void GetKindDescription(std::string& text) override { text = "Выдает номер строки таблицы"; }
  void DataSourceChanged(TClDataSource* old_source) override;
  // The field told first, then the value + 1.
  void DoChanged() override;
  // ResetDSIndex other than 0 and -1 binds the source at that index of the entity's directory.
  void Initialize() override;
  // Automatic binding where the mode is run mode already.
  void Activate() override;
  // Run mode: AutoResetSource; design mode: an automatically bound source dropped.
  void ModeChanged() override;

  static void GetKindCaption(TClass, std::string& text) { text = "Номер строки"; }
  static TClass GetPropPanelClass(TClass);

  void HandleRowChanged(TObject* sender, intptr_t param);

  static void DeclareProperties(TPropertyDeclarer<TDPPrintLineNum>& d);

private:
  bool InRunMode() const;

  int32_t reset_ds_index_ = 0;
  int32_t start_from_ = 1;
  TClDataSource* reset_source_ = nullptr;
  bool auto_bound_ = false;
  // The last row was a report row.
  bool in_report_ = false;
};

// --- property pages ---

// The page sum: "Сумма по листу", the attribute ("Атрибут", chosen in the entity dialog over the
// data source's class, whose tree shows the source's master-link references flipped) and the
// outgoing functional with its near and far parameters ("Ближний параметр", "Дальний параметр",
// shown only for a parameter the functional declares with a plain value type). The page works on
// its own copies; nothing reaches the value source before ApplyChanges.
//
// Errors: choosing without a class on the data source raises "В источнике данных не назначен
// класс"; a parameter text that its type cannot read raises that type's error on apply, and the
// value source stays as it was.
class TDPPrintAttrSummPropPanel : public TDataPartPropPanel {
  QX_CLASS(TDPPrintAttrSummPropPanel, TDataPartPropPanel)

public:
  explicit TDPPrintAttrSummPropPanel(TComponent* owner);

  TQXCheckBox* PageBox() const { return page_box_; }
  TQXData* AttrField() const { return attr_field_; }
  // Item data: the registry number of the functional; 0 "[Нет функции]". A change shows the new
  // functional's parameter fields, both empty.
  TQXComboBox* FuncBox() const { return func_box_; }
  TQXEdit* NearParamEdit() const { return near_edit_; }
  TQXEdit* FarParamEdit() const { return far_edit_; }
  const TOMAttrAddr* EditedAttr() const { return attr_addr_.get(); }

  // The attribute, the functional, its parameters' stored texts and ClearOnPageChange.
  bool LoadValues() override;
  // AttrAddr, OutFunc, each shown parameter read from its text as a value of its type (an empty
  // text or a hidden field: none), ClearOnPageChange.
  bool ApplyChanges() override;
  // "В источнике данных не назначен класс" when the data source has no class; a chosen attribute
  // refills the functionals, selects the first and hides the parameter fields.
  void AttrButtonClick();
  void SetEditedAttr(std::unique_ptr<TOMAttrAddr> attr);
  // The parameter fields of the selected functional; clear_texts after a change of the functional.
  void UpdateParamFields(bool clear_texts);

private:
  TDPPrintAttrSumm* Part() const { return dynamic_cast<TDPPrintAttrSumm*>(DataPart()); }
  void FillFunctions();

  TQXCheckBox* page_box_ = nullptr;
  TQXData* attr_field_ = nullptr;
  TQXComboBox* func_box_ = nullptr;
  TQXEdit* near_edit_ = nullptr;
  TQXEdit* far_edit_ = nullptr;
  std::unique_ptr<TOMAttrAddr> attr_addr_;
  // The types of the shown parameters; nil when hidden.
  TType* near_type_ = nullptr;
  TType* far_type_ = nullptr;
  bool filling_ = false;
};

// The line number: the controlling source ("Не использовать" -1, "Авто (ближайший управляющий)" 0,
// then the masters of the data source's links up to the first static one) and "Начинать нумерацию
// с".
class TDPPrintLineNumPropPanel : public TDataPartPropPanel {
  QX_CLASS(TDPPrintLineNumPropPanel, TDataPartPropPanel)

public:
  explicit TDPPrintLineNumPropPanel(TComponent* owner);

  TQXComboBox* SourceBox() const { return source_box_; }
  TQXSpinEdit* StartEdit() const { return start_edit_; }
  void FillSources();
  bool LoadValues() override;
  // Another index than 0 and -1 binds that source of the data source's directory; 0 or -1 unbinds
  // and is stored; StartFrom := the spin value rounded.
  bool ApplyChanges() override;

private:
  TDPPrintLineNum* Part() const { return dynamic_cast<TDPPrintLineNum*>(DataPart()); }

  TQXComboBox* source_box_ = nullptr;
  TQXSpinEdit* start_edit_ = nullptr;
};

// The unit "DP_ReportValues": the three kinds in DataPartClasses.
void PrintValuesInitialize();

}  // namespace qx
