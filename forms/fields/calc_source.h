// The calculator and the list value: two read-only value sources. TDPCalc (unit "DP_Calc") shows
// the result of a text formula over the attributes of its data source's object and the scenario
// variables: on the current row in an object form, on the field's own row in a grid column.
// TClientValueFormula is the formula behind it: each attribute operand reads its value from the
// source's page through a column it keeps in the source's column list, so that the server reads
// that attribute into every page (for every row in list mode). TDPListValue (unit "DP_ListValue")
// holds no value and shows empty text everywhere.
//
// Stored: the calculator's formula record as the named value "Formula" beside the base's.
//
// Errors: the formula's parse errors ("Ошибка в синтаксисе", "Не найден атрибут \"%s\"", "Не
// найдена переменная \"%s\"") and "Ошибка вычисления" (operands that do not fit their operators)
// are raised by SetFormulaText; the page's apply passes them on.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "forms/fields/data_part.h"
#include "forms/fields/data_part_pages.h"
#include "runtime/dataread/data_formula.h"

namespace qx {

class TAttrSelectionContext;
class TFormulaTextPanel;

// An operand that reads through a column of the data source.
class TClientValueItem : public TDataFormulaItem {
public:
  ~TClientValueItem() override;

  // The column of an attribute operand; nil for any other item.
  TAttrSelectionContext* Column() const { return column_.get(); }
  void SetColumn(std::unique_ptr<TAttrSelectionContext> column);
  // The value read for the operand, made on first evaluation as an empty value of its class.
  TAtomVal* Buffer();

private:
  std::unique_ptr<TAttrSelectionContext> column_;
  std::unique_ptr<TAtomVal> buffer_;
};

class TClientValueFormula : public TDataValueFormula {
public:
  ~TClientValueFormula() override;

  // Read the current row of the page, else the row Row (0-based).
  bool CurrentRow = true;
  int32_t Row = 0;
  bool ListMode() const { return list_mode_; }
  // The columns made and those already held read for every row (list mode) or the current row.
  void SetListMode(bool value);
  TClDataSource* DataSource() const { return data_source_; }
  // Nothing for the source held. Otherwise the variables and a copy of the class come from the
  // new source (none without one) and the columns join its list; the items stay as they are.
  void SetDataSource(TClDataSource* source);
  // Every column of the tree joins the source's column list.
  void RegisterColumns();

  // The engine's compilation, then RegisterColumns.
  void Compile() override;
  std::unique_ptr<TCustomFormulaItem> NewItem() const override;
  // An attribute operand also gets a column for a copy of its address.
  void PrepareItem(TCustomFormulaItem& item) override;
  void LoadItem(TDataFormulaItem& item, TObjMaker& bag) override;
  // An attribute operand takes the column's value at the row read (cleared without a source or
  // objects), a variable operand the variable's value; operators as the engine computes them.
  void ComputeItem(TCustomFormulaItem& item) override;

private:
  void MakeColumn(TClientValueItem& item);

  bool list_mode_ = false;
  TClDataSource* data_source_ = nullptr;
};

class TDPCalc : public TCustomDataPart {
  QX_CLASS(TDPCalc, TCustomDataPart)

public:
  explicit TDPCalc(TComponent* owner);
  ~TDPCalc() override;

  TClientValueFormula& Formula() const { return *formula_; }
  void GetFormulaText(std::string& text) const { text = formula_->Text(); }
  std::string GetFormulaText() const { return formula_->Text(); }
  // Parses and compiles the text (the old text stays when either fails, and the error passes on);
  // the value's class becomes the formula's result class and, unless loading, the state changed.
  void SetFormulaText(const std::string& text);

  // --- overrides ---
  // An empty value; the formula gives it its atom.
  std::unique_ptr<TAtomVal> CreateValue() override;
  // The formula evaluated at the value source's row (or current row).
  void RefreshValue() override;
  void GetText(std::string& text) override;
  void GetAddressText(std::string& text) override { text = formula_->Text(); }
  bool CanModify() override { return false; }
  // The formula follows the new source; the value is shown again after every page of it.
  void DataSourceChanged(TClDataSource* old_source) override;
  void Activate() override;
  void ListModeChanged() override;
  void GetKindDescription(std::string& text) override;
  void SaveToMaker(TObjMaker& maker) override;
  void LoadFromMaker(TObjMaker& maker) override;

  // --- class functions ---
  static void GetKindCaption(TClass, std::string& text) { text = "Вычислитель"; }
  static TClass GetPropPanelClass(TClass);

  void HandleSelectionChanged(TObject* sender, intptr_t param);

protected:
  // A source going away leaves the formula too.
  void Notification(TComponent* component, TComponentOperation operation) override;

private:
  std::unique_ptr<TClientValueFormula> formula_;
};

class TDPListValue : public TCustomDataPart {
  QX_CLASS(TDPListValue, TCustomDataPart)

public:
  explicit TDPListValue(TComponent* owner) : TCustomDataPart(owner) {}

  std::unique_ptr<TAtomVal> CreateValue() override { return nullptr; }
  void GetText(std::string& text) override { text.clear(); }
  void GetAddressText(std::string& text) override { text.clear(); }
  bool CanModify() override { return false; }
  void DataSourceChanged(TClDataSource* old_source) override;
  void GetKindDescription(std::string& text) override;

  static void GetKindCaption(TClass, std::string& text) { text = "Значение из списка"; }

  void HandleSelectionChanged(TObject* sender, intptr_t param);
};

// The calculator's page: the formula ("Формула") over the calculator's source in place of the
// base's edit box.
class TDPCalcPropPanel : public TDataPartPropPanel {
  QX_CLASS(TDPCalcPropPanel, TDataPartPropPanel)

public:
  explicit TDPCalcPropPanel(TComponent* owner);
  TFormulaTextPanel* FormulaPanel() const { return formula_panel_; }
  bool LoadValues() override;
  bool ApplyChanges() override;

private:
  TFormulaTextPanel* formula_panel_ = nullptr;
};

// The unit "DP_Calc": TDPCalc in DataPartClasses.
void CalcPartInitialize();
// The unit "DP_ListValue": TDPListValue in DataPartClasses.
void ListValuePartInitialize();

}  // namespace qx
