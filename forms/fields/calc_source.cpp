/*
 * Shows in a field a value computed by a formula over attributes and variables of its data source.
 * The value source owns the formula; each attribute operand in the tree holds a column context
 * that is registered with the data source. A refresh hands the formula the row, evaluates the tree
 * and copies the result into the field's value. A selection change of the source marks the value
 * changed, and list mode is passed down to the columns. The property page edits the formula as
 * text.
 */
#include "forms/fields/calc_source.h"

#include <utility>

#include "controls/dialogs/layout_builder.h"
#include "forms/fields/formula_text_panel.h"
#include "foundation/cells/blob.h"
#include "foundation/components/component_saver.h"
#include "model/om/om_global.h"
#include "runtime/datasource/ds_columns.h"
#include "runtime/records/om_value.h"

namespace qx {

namespace {

// Saving and loading both use this name, so a change here would leave the formulas in existing
// records unfound.
constexpr const char* kFormulaValue = "Formula";
constexpr const char* kCalcDescription = "Производит простые вычислительные операции над данными для отображения";

// Calls visit for every item of the tree below item (item included), children first.
template <class F>
void ForEachItem(TCustomFormulaItem* item, const F& visit) {
  // Ends the recursion at a missing child and also covers a formula without a tree.
  if (item == nullptr) return;
  ForEachItem(item->Left(), visit);
  ForEachItem(item->Right(), visit);
  visit(static_cast<TClientValueItem&>(*item));
}

// An operand without an address gives false too, since dynamic_cast of a null pointer yields null.
bool IsAttrOperand(const TDataFormulaItem& item) {
  return !item.IsOperator && dynamic_cast<const TOMAttrAddr*>(item.Addr()) != nullptr;
}

bool IsVarOperand(const TDataFormulaItem& item) {
  return !item.IsOperator && dynamic_cast<const TOMVarAddr*>(item.Addr()) != nullptr;
}

}  // namespace

// --- TClientValueItem ---

TClientValueItem::~TClientValueItem() = default;

void TClientValueItem::SetColumn(std::unique_ptr<TAttrSelectionContext> column) { column_ = std::move(column); }

// Made on first use and then reused by each read of the operand; without an atom class it starts
// with no atom.
TAtomVal* TClientValueItem::Buffer() {
  if (buffer_ == nullptr)
    buffer_ = std::make_unique<TAtomVal>(AtomClass != nullptr ? AtomClass->Create() : std::unique_ptr<TAtomValue>());
  return buffer_.get();
}

// --- TClientValueFormula ---

TClientValueFormula::~TClientValueFormula() {
  // The items' columns leave the source's list before the source may go.
  SetRoot(nullptr);
}

// The static casts to TClientValueItem throughout the formula rely on each node being made here.
std::unique_ptr<TCustomFormulaItem> TClientValueFormula::NewItem() const { return std::make_unique<TClientValueItem>(); }

void TClientValueFormula::SetListMode(bool value) {
  // Remembered as well as applied, because columns made later by MakeColumn take their kind from
  // it.
  list_mode_ = value;
  ForEachItem(Root(), [value](TClientValueItem& item) {
    if (item.Column() != nullptr) item.Column()->SetKind(value ? 1 : 0);
  });
}

// Replaces the item's column. The new one holds its own copy of the address and has no source
// until RegisterColumns attaches it, so a tree rebuilt under an assigned source needs that call.
void TClientValueFormula::MakeColumn(TClientValueItem& item) {
  if (!IsAttrOperand(item)) {
    item.SetColumn(nullptr);
    return;
  }
  auto column = std::make_unique<TAttrSelectionContext>(
      nullptr, static_cast<const TOMAttrAddr&>(*item.Addr()).Clone());
  column->SetKind(list_mode_ ? 1 : 0);
  column->SetOutFunc(item.OutFunc);
  item.SetColumn(std::move(column));
}

void TClientValueFormula::PrepareItem(TCustomFormulaItem& item) {
  TDataValueFormula::PrepareItem(item);
  if (!item.IsOperator) MakeColumn(static_cast<TClientValueItem&>(item));
}

void TClientValueFormula::LoadItem(TDataFormulaItem& item, TObjMaker& bag) {
  TDataValueFormula::LoadItem(item, bag);
  // Needs no operator check here: MakeColumn gives an operator no column.
  MakeColumn(static_cast<TClientValueItem&>(item));
}

void TClientValueFormula::Compile() {
  TDataValueFormula::Compile();
  // Columns made while the tree was built still have no source; this attaches them to the current
  // one.
  RegisterColumns();
}

void TClientValueFormula::SetDataSource(TClDataSource* source) {
  if (source == data_source_) return;
  data_source_ = source;
  Vars = source != nullptr ? source->Vars() : nullptr;
  const TOMTypeAddr* class_addr = source != nullptr ? source->ClassAddr() : nullptr;
  // The formula gets its own copy of the class address, or null when the source is gone or has no
  // class.
  SetClassAddr(class_addr != nullptr ? class_addr->Clone() : nullptr);
  RegisterColumns();
}

void TClientValueFormula::RegisterColumns() {
  ForEachItem(Root(), [this](TClientValueItem& item) {
    // A null source is passed on too, which detaches the columns from the former one.
    if (item.Column() != nullptr) item.Column()->SetSource(data_source_);
  });
}

// Operators go to the base class. An attribute is read through its column and a variable from the
// source; an operand that is neither keeps the value it has.
void TClientValueFormula::ComputeItem(TCustomFormulaItem& custom_item) {
  if (custom_item.IsOperator) {
    TDataValueFormula::ComputeItem(custom_item);
    return;
  }
  auto& item = static_cast<TClientValueItem&>(custom_item);
  if (IsAttrOperand(item) && item.Column() != nullptr) {
    TAtomVal* buffer = item.Buffer();
    if (data_source_ == nullptr)
      buffer->Clear();
    else if (CurrentRow)
      data_source_->ReadColumnValue(*item.Column(), *buffer);
    else
      data_source_->ReadColumnValueAt(*item.Column(), Row, *buffer);
    // The item takes a copy, because the next read overwrites the shared buffer.
    item.SetValue(TAtomValue::Clone(buffer->Atom()));
  } else if (IsVarOperand(item)) {
    TOMValue* stored = data_source_ != nullptr
                           ? data_source_->GetVarValue(static_cast<const TOMVarAddr&>(*item.Addr()))
                           : nullptr;
    // Without a source or a stored value the atom stays null, and the operand is set from that.
    TAtomValue* atom = stored != nullptr ? ValAtom(stored->GetValue()) : nullptr;
    item.SetValue(TAtomValue::Clone(atom));
  }
}

// --- TDPCalc ---

TDPCalc::TDPCalc(TComponent* owner) : TCustomDataPart(owner), formula_(std::make_unique<TClientValueFormula>()) {}

TDPCalc::~TDPCalc() = default;

// Replaces the formula only if it compiles. If text B fails after text A, A is set and compiled
// again and the exception goes on to the caller, with ValueClass still that of A and no state
// change reported.
void TDPCalc::SetFormulaText(const std::string& text) {
  const std::string old_text = formula_->Text();
  formula_->SetText(text);
  try {
    formula_->Compile();
  } catch (const Exception&) {
    // Operands that do not fit their operators: the formula the value source had stays.
    formula_->SetText(old_text);
    formula_->Compile();
    throw;
  }
  ValueClass = formula_->ResultClass();
  if (!Loading) DoStateChanged();
}

std::unique_ptr<TAtomVal> TDPCalc::CreateValue() { return std::make_unique<TAtomVal>(); }

void TDPCalc::RefreshValue() {
  TAtomVal* value = Value();
  if (value == nullptr) return;
  // The row must be set before the formula is evaluated: ComputeItem chooses by these two fields
  // between the current row and the row with the given number.
  formula_->CurrentRow = CurrentRow();
  formula_->Row = Row();
  TAtomValue* result = formula_->Value();
  value->SetAtom(TAtomValue::Clone(result));
}

void TDPCalc::GetText(std::string& text) {
  TAtomVal* value = GetValue();
  text = value != nullptr ? value->GetText() : std::string();
}

void TDPCalc::DataSourceChanged(TClDataSource* old_source) {
  TCustomDataPart::DataSourceChanged(old_source);
  formula_->SetDataSource(DataSource());
  if (TSignalConnections* connections = GetConnections()) {
    // Disconnecting first keeps a repeated call from connecting the handler twice, which would
    // report each selection change twice.
    connections->DisconnectMethod(SignalMethod<&TDPCalc::HandleSelectionChanged>(this));
    if (TClDataSource* source = DataSource())
      connections->Connect(&source->OnSelectionChanged(), SignalMethod<&TDPCalc::HandleSelectionChanged>(this));
  }
}

void TDPCalc::HandleSelectionChanged(TObject*, intptr_t) { DoChanged(); }

void TDPCalc::Notification(TComponent* component, TComponentOperation operation) {
  TCustomDataPart::Notification(component, operation);
  // When the source is being removed, the formula lets go of it and detaches its columns, so that
  // no later evaluation reads through a dangling pointer.
  if (operation == opRemove && component == formula_->DataSource()) formula_->SetDataSource(nullptr);
}

void TDPCalc::Activate() {
  TCustomDataPart::Activate();
  // Brings the columns in line with the mode in force at activation; later switches arrive through
  // ListModeChanged.
  formula_->SetListMode(ListMode());
}

void TDPCalc::ListModeChanged() { formula_->SetListMode(ListMode()); }

void TDPCalc::GetKindDescription(std::string& text) { text = kCalcDescription; }

void TDPCalc::SaveToMaker(TObjMaker& maker) {
  TCustomDataPart::SaveToMaker(maker);
  if (PObj record = formula_->SaveToRecord()) TComponentSaver::WriteNamedValue(maker, kFormulaValue, record);
}

void TDPCalc::LoadFromMaker(TObjMaker& maker) {
  TCustomDataPart::LoadFromMaker(maker);
  PCell record = TComponentSaver::ReadNamedValue(maker, kFormulaValue);
  // A record without a formula leaves the present one untouched.
  if (record == nullptr) return;
  ObjValidate(record);
  formula_->LoadFromRecord(record);
  // The value class is not read from the record but derived from the loaded tree; with no tree
  // there is none.
  ValueClass = formula_->Root() != nullptr ? formula_->ResultClass() : nullptr;
}

TClass TDPCalc::GetPropPanelClass(TClass) { return TDPCalcPropPanel::StaticClass(); }

// --- TDPListValue ---

void TDPListValue::DataSourceChanged(TClDataSource* old_source) {
  TCustomDataPart::DataSourceChanged(old_source);
  // Follows the selection in the same way as TDPCalc, but has no formula to pass the source to.
  if (TSignalConnections* connections = GetConnections()) {
    connections->DisconnectMethod(SignalMethod<&TDPListValue::HandleSelectionChanged>(this));
    if (TClDataSource* source = DataSource())
      connections->Connect(&source->OnSelectionChanged(), SignalMethod<&TDPListValue::HandleSelectionChanged>(this));
  }
}

void TDPListValue::HandleSelectionChanged(TObject*, intptr_t) { DoChanged(); }

void TDPListValue::GetKindDescription(std::string& text) { text = kCalcDescription; }

// --- TDPCalcPropPanel ---

TDPCalcPropPanel::TDPCalcPropPanel(TComponent* owner) : TDataPartPropPanel(owner) {
  SetShowEditOptions(false);
  TLayoutScope scope;
  SetCurrentLayout(OwnLayout());
  formula_panel_ = CreateLabelledControl<TFormulaTextPanel>("Формула", 1);
}

bool TDPCalcPropPanel::LoadValues() {
  if (!TDataPartPropPanel::LoadValues()) return false;
  auto* calc = dynamic_cast<TDPCalc*>(DataPart());
  // If the part is not a TDPCalc, the panel is emptied: no source and no text.
  formula_panel_->DataSource = calc != nullptr ? calc->DataSource() : nullptr;
  formula_panel_->SetText(calc != nullptr ? calc->GetFormulaText() : std::string());
  return true;
}

bool TDPCalcPropPanel::ApplyChanges() {
  if (!TDataPartPropPanel::ApplyChanges()) return false;
  // Runs only after the base page has applied its values. A formula that does not compile throws
  // out of here, and the value source keeps its former formula.
  if (auto* calc = dynamic_cast<TDPCalc*>(DataPart())) calc->SetFormulaText(formula_panel_->GetText());
  return true;
}

void CalcPartInitialize() { RegisterDataPartClass<TDPCalc>(); }

void ListValuePartInitialize() { RegisterDataPartClass<TDPListValue>(); }

}  // namespace qx
