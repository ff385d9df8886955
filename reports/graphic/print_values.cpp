/*
 * Computes the values printed reports show beside their data: a running sum of a column, the page
 * number and the line number, with property panels for the sum and the line number. Signals drive
 * them: a data source's selection change brings in the next row, and print signals announce page
 * starts, page numbers and rows held over to the next page. The sum and the line number accumulate
 * in the value itself and use in_report_ to notice a new run, so each report row should notify
 * them once. The panels edit their own copies and write them to the part in ApplyChanges.
 */
#include "reports/graphic/print_values.h"

#include <cmath>

#include "controls/dialogs/layout_builder.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/data_field.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/spin_edit.h"
#include "forms/core/entity_dialog.h"
#include "forms/core/entity_icons.h"
#include "forms/fields/attr_source.h"
#include "forms/fields/data_field.h"
#include "foundation/cells/errors.h"
#include "foundation/components/component_saver.h"
#include "foundation/components/signals.h"
#include "metaedit/persist/attr_paths.h"
#include "metaedit/persist/entity_captions.h"
#include "model/om/om_addresses.h"
#include "model/om/om_global.h"
#include "model/values/values.h"
#include "platform/exceptions.h"
#include "platform/format.h"
#include "reports/graphic/report_entities.h"
#include "reports/graphic/report_generation.h"
#include "runtime/client/client_session.h"
#include "runtime/core/class_registries.h"
#include "runtime/datasource/ds_columns.h"
#include "runtime/datasource/ds_selection.h"
#include "runtime/scenario/scenario_entity.h"

namespace qx {

namespace {

// Names under which the sum's address and parameters are stored; changing one would make values
// saved under the old name unreadable.
const char kAttrAddrValue[] = "AttrAddr";
const char kNearParamValue[] = "OutFuncNearParam";
const char kFarParamValue[] = "OutFuncFarParam";

// The attribute's path text ("Товар.Цена").
std::string AttrPathText(const TOMAttrAddr* addr) {
  std::string path;
  if (!IsValidAddr(addr)) return path;
  for (const TAttrPathItem& item : AttrPathItems(*addr)) {
    // The dot depends on text already being there. An item without an attribute adds an empty
    // name, so "A", none, "B" gives "A..B", while a leading one leaves no trace.
    if (!path.empty()) path += ".";
    path += item.Attr != nullptr ? item.Attr->Name : std::string();
  }
  return path;
}

// The value's number: 0 for an empty value, the invalid-cast error for one that is no number.
double NumberOf(const TAtomValue* atom) {
  // Empty cells count as 0, so they leave a sum unchanged instead of stopping the report.
  if (atom == nullptr || atom->IsNull()) return 0;
  if (const auto* number = dynamic_cast<const TAtomFloat*>(atom)) return static_cast<double>(number->Value());
  RaiseInvalidCast();
}

}  // namespace

// --- TDPPrintAttrSumm ---

TDPPrintAttrSumm::TDPPrintAttrSumm(TComponent* owner)
    : TDPCustomText(owner), context_(std::make_unique<TAttrSelectionContext>(nullptr, nullptr)) {
  // Every row of a page carries the column.
  context_->SetKind(1);
  // This signal is not tied to one data source, so HandleRowHeld has to filter by sender.
  GetConnections()->Connect(&ReportRowHeldSignal(), SignalMethod<&TDPPrintAttrSumm::HandleRowHeld>(this));
}

TDPPrintAttrSumm::~TDPPrintAttrSumm() { Destroying(); }

const TOMAttrAddr* TDPPrintAttrSumm::AttrAddr() const { return context_->AttrAddr(); }

void TDPPrintAttrSumm::SetAttrAddr(std::unique_ptr<TOMAttrAddr> value) {
  context_->SetAttrAddr(std::move(value));
  // The context joins the data source only with a valid attribute, as there is no column to read
  // otherwise. The value class is worked out last because it depends on the new attribute.
  if (IsValidAddr(AttrAddr())) context_->SetSource(DataSource());
  UpdateValueClass();
}

int32_t TDPPrintAttrSumm::OutFunc() const { return context_->OutFunc(); }

void TDPPrintAttrSumm::SetOutFunc(int32_t value) {
  context_->SetOutFunc(value);
  UpdateValueClass();
}

// Derives the value's class from the attribute together with the function, so both setters end
// here. The class is cleared first, so a failure cannot leave the one of the previous attribute.
void TDPPrintAttrSumm::UpdateValueClass() {
  ValueClass = nullptr;
  try {
    if (TType* type = ShownType(OMAttr(AttrAddr()), OutFunc())) ValueClass = type->AtomClass;
  } catch (const std::exception&) {
    // A functional that cannot be made for the attribute leaves the value without a class.
  }
  // While the part is loading, the change is not announced.
  if (!Loading) DoStateChanged();
}

// Returns nil when the attribute and function give no type or one without an atom class.
// ReadNumber then yields 0 and AddToSum does nothing.
std::unique_ptr<TAtomVal> TDPPrintAttrSumm::CreateValue() {
  TType* type = ShownType(OMAttr(AttrAddr()), OutFunc());
  if (type == nullptr || type->AtomClass == nullptr) return nullptr;
  return std::make_unique<TAtomVal>(type->AtomClass->Create());
}

void TDPPrintAttrSumm::GetAddressText(std::string& text) {
  text = Format("Сумма %s", {IsValidAddr(AttrAddr()) ? GetEntityCaption(AttrAddr()) : std::string()});
}

void TDPPrintAttrSumm::GetTargetCaption(std::string& text) {
  text = Format(clear_on_page_change_ ? "Сумма по странице \"%s\"" : "Сумма \"%s\"", {AttrPathText(AttrAddr())});
}

void TDPPrintAttrSumm::DataSourceChanged(TClDataSource* old_source) {
  TDPCustomText::DataSourceChanged(old_source);
  if (TSignalConnections* connections = GetConnections()) {
    // Dropped before connecting to the new source; otherwise rows of the old source would still be
    // added to the sum.
    connections->DisconnectMethod(SignalMethod<&TDPPrintAttrSumm::HandleRowChanged>(this));
    if (TClDataSource* source = DataSource())
      connections->Connect(&source->OnSelectionChanged(), SignalMethod<&TDPPrintAttrSumm::HandleRowChanged>(this));
  }
  // Without a valid attribute the context is detached, so the new source is not asked for a column
  // that does not exist.
  context_->SetSource(IsValidAddr(AttrAddr()) ? DataSource() : nullptr);
}

void TDPPrintAttrSumm::Activate() { context_->SetSource(IsValidAddr(AttrAddr()) ? DataSource() : nullptr); }

void TDPPrintAttrSumm::HandleRowChanged(TObject*, intptr_t) { DoChanged(); }

// A negative row reads the source's current row, any other value the row at that index. The caller
// must have checked that there is a data source.
double TDPPrintAttrSumm::ReadNumber(int32_t row) {
  // A value of the shown type, which the row's value is read into.
  std::unique_ptr<TAtomVal> value = CreateValue();
  if (value == nullptr) return 0;
  TClDataSource* source = DataSource();
  if (row < 0) {
    source->ReadColumnValue(*context_, *value);
  } else {
    source->ReadColumnValueAt(*context_, row, *value);
  }
  return NumberOf(value->Atom());
}

// Negative amounts are allowed: a held row is taken out by adding its negated number. A sum that
// is still empty counts as 0.
void TDPPrintAttrSumm::AddToSum(double delta) {
  EnsureValue();
  TAtomVal* value = Value();
  if (value == nullptr || value->Atom() == nullptr) return;
  TAtomValue* atom = value->Atom();
  const double held = NumberOf(atom);
  atom->SetFloat(held + delta);
}

// Works in two ways. On an ordinary page the sum is computed anew from the rows, so repeated calls
// give the same result. On a report page the current row is added to what is held, so a second
// call for the same row would count it twice.
void TDPPrintAttrSumm::DoChanged() {
  TClDataSource* source = DataSource();
  // While the context's Index is 0, nothing is read and just the base notification goes out.
  if (source != nullptr && context_->Index != 0 && IsValidAddr(AttrAddr())) {
    EnsureValue();
    // An ordinary page clears the flag, which makes the next report row the first of a new run.
    in_report_ = source->Selection().IsReportPage && in_report_;
    if (!source->Selection().IsReportPage) {
      // An ordinary page: its rows summed whole.
      double sum = 0;
      // Overwrites the value instead of adding to it. Rows holding 10, 20 and an empty cell give
      // 30, however often the page is announced.
      for (int32_t row = 0; row < source->Selection().RowCount; ++row) sum += ReadNumber(row);
      if (Value() != nullptr && Value()->Atom() != nullptr) Value()->Atom()->SetFloat(sum);
    } else {
      // The first report row after an ordinary page: a run's sum starts afresh.
      if (!in_report_) TakeValue().reset();
      if (TReportPrintManager* manager = ReportPrintManager()) {
        const TSignalMethod started = SignalMethod<&TDPPrintAttrSumm::PageStarted>(this);
        // Connected on a report row, when a print manager is there to connect to. The test keeps
        // later rows from connecting the same handler again, which would run it several times for
        // a page.
        if (!manager->PageStartSignal().IsConnected(started)) GetConnections()->Connect(&manager->PageStartSignal(), started);
      }
      in_report_ = true;
      // The number is remembered so that HandleRowHeld can take out and put back the same amount
      // without reading the source again. A source without objects contributes 0.
      last_row_ = source->HasObjects() ? ReadNumber(-1) : 0;
      // A new row starts as not held, whatever happened to the row before it.
      row_held_ = false;
      AddToSum(last_row_);
    }
  }
  // The row is in: a data line shows the sum with its own row, a footer the rows above it.
  TDPCustomText::DoChanged();
}

void TDPPrintAttrSumm::PageStarted(TObject*, intptr_t) {
  // Dropping the value is enough: AddToSum creates a fresh one when the next number arrives.
  // Without the page option the sum runs on across pages.
  if (clear_on_page_change_) TakeValue().reset();
}

// Takes the last row out of the sum while it waits for the next page. With rows 10, 20 and 30,
// holding the third turns 60 into 30 for the footer. Releasing it makes 60 again, or 30 if a page
// start has cleared the sum in between.
void TDPPrintAttrSumm::HandleRowHeld(TObject* sender, intptr_t param) {
  if (sender == nullptr || sender != DataSource()) return;
  if (param != 0) {
    // Printed on the next page: not part of this one.
    if (row_held_) return;
    // The flag makes hold and release work in pairs: a repeated hold does not subtract twice, and
    // a release without a hold adds nothing.
    row_held_ = true;
    AddToSum(-last_row_);
  } else {
    if (!row_held_) return;
    row_held_ = false;
    AddToSum(last_row_);
  }
  // Calls the base directly. This class's own DoChanged would read the current row and add it once
  // more.
  TDPCustomText::DoChanged();
}

void TDPPrintAttrSumm::SaveToMaker(TObjMaker& maker) {
  TDPCustomText::SaveToMaker(maker);
  PutAddrValue(maker, kAttrAddrValue, AttrAddr());
  // The parameters are written only when set, so a missing name on loading means that there is
  // none. The function and the page option are stored as declared properties instead.
  if (context_->OutFuncNearParam() != nullptr)
    TComponentSaver::WriteNamedValue(maker, kNearParamValue, TCustomValue::ToCell(context_->OutFuncNearParam()).release());
  if (context_->OutFuncFarParam() != nullptr)
    TComponentSaver::WriteNamedValue(maker, kFarParamValue, TCustomValue::ToCell(context_->OutFuncFarParam()).release());
}

void TDPPrintAttrSumm::LoadFromMaker(TObjMaker& maker) {
  TDPCustomText::LoadFromMaker(maker);
  // Goes through SetAttrAddr, so the context's source and the value class are brought in line with
  // the loaded address. Values not found leave their fields as they are.
  if (PCell cell = TComponentSaver::ReadNamedValue(maker, kAttrAddrValue)) SetAttrAddr(ValueFromCellAs<TOMAttrAddr>(cell));
  if (PCell cell = TComponentSaver::ReadNamedValue(maker, kNearParamValue))
    context_->SetOutFuncNearParam(ValueFromCellAs<TOMValue>(cell));
  if (PCell cell = TComponentSaver::ReadNamedValue(maker, kFarParamValue))
    context_->SetOutFuncFarParam(ValueFromCellAs<TOMValue>(cell));
}

TClass TDPPrintAttrSumm::GetPropPanelClass(TClass) { return TDPPrintAttrSummPropPanel::StaticClass(); }

void TDPPrintAttrSumm::DeclareProperties(TPropertyDeclarer<TDPPrintAttrSumm>& d) {
  d.Integer("OutFunc", &TDPPrintAttrSumm::OutFunc, &TDPPrintAttrSumm::SetOutFunc);
  d.Boolean("ClearOnPageChange", &TDPPrintAttrSumm::ClearOnPageChange, &TDPPrintAttrSumm::SetClearOnPageChange, false);
}

// --- TDPPrintPageNum ---

TDPPrintPageNum::TDPPrintPageNum(TComponent* owner) : TDPCustomText(owner) {
  GetConnections()->Connect(&PageNumberSignal(), SignalMethod<&TDPPrintPageNum::HandlePageNumber>(this));
}

TDPPrintPageNum::~TDPPrintPageNum() { Destroying(); }

// Starts as the number 1, which fits a first page until DoChanged writes the real number.
std::unique_ptr<TAtomVal> TDPPrintPageNum::CreateValue() { return std::make_unique<TAtomVal>(TAtomFloat::CreateFrom(1)); }

void TDPPrintPageNum::HandlePageNumber(TObject*, intptr_t) { DoChanged(); }

void TDPPrintPageNum::DoChanged() {
  TDPCustomText::DoChanged();
  EnsureValue();
  // The counter is turned into a number people read: a counter of 0 gives page 1, a counter of 4
  // gives page 5.
  if (Value() != nullptr && Value()->Atom() != nullptr) Value()->Atom()->SetFloat(OutputPageCounter() + 1);
}

// --- TDPPrintLineNum ---

TDPPrintLineNum::~TDPPrintLineNum() {
  Destroying();
  // Clears the reference and, if the connections still exist, the subscription to the resetting
  // source.
  SetResetSource(nullptr);
}

bool TDPPrintLineNum::InRunMode() const { return Session != nullptr && Session->RunMode(); }

// A fresh value starts at the configured first number, the same one ResetNumber puts back.
std::unique_ptr<TAtomVal> TDPPrintLineNum::CreateValue() {
  return std::make_unique<TAtomVal>(TAtomFloat::CreateFrom(start_from_));
}

void TDPPrintLineNum::DataSourceChanged(TClDataSource* old_source) {
  TDPCustomText::DataSourceChanged(old_source);
  if (TSignalConnections* connections = GetConnections()) {
    connections->DisconnectMethod(SignalMethod<&TDPPrintLineNum::HandleRowChanged>(this));
    if (TClDataSource* source = DataSource())
      connections->Connect(&source->OnSelectionChanged(), SignalMethod<&TDPPrintLineNum::HandleRowChanged>(this));
  }
}

void TDPPrintLineNum::HandleRowChanged(TObject*, intptr_t) { DoChanged(); }

// The held value is the number for the coming row: the base is notified first and the number goes
// up afterwards. With a start of 1 and a value already present, the base sees 1 for the first row,
// then the value becomes 2. Incrementing first would shift the numbering by one.
void TDPPrintLineNum::DoChanged() {
  // The first report row after an ordinary page: a run's numbering starts afresh.
  TClDataSource* source = DataSource();
  const bool report = source != nullptr && source->Selection().IsReportPage;
  // Runs on the change from ordinary to report page only. Resetting on later rows would give each
  // of them the same number.
  if (report && !in_report_) ResetNumber(nullptr, 0);
  in_report_ = report;
  TDPCustomText::DoChanged();
  EnsureValue();
  if (Value() != nullptr && Value()->Atom() != nullptr)
    Value()->Atom()->SetFloat(Value()->Atom()->AsFloat() + 1);
}

// Moves the subscription from the old resetting source to the new one and keeps reset_ds_index_ in
// step. A nil source sets the index to 0, the automatic choice, so a caller that wants -1 has to
// store it afterwards.
void TDPPrintLineNum::SetResetSource(TClDataSource* source) {
  if (source == reset_source_) return;
  TSignalConnections* connections = GetConnections();
  if (reset_source_ != nullptr && connections != nullptr) connections->Disconnect(&reset_source_->OnSelectionChanged());
  reset_source_ = source;
  if (source != nullptr) {
    reset_ds_index_ = source->DirectoryIndex();
    if (connections != nullptr)
      connections->Connect(&source->OnSelectionChanged(), SignalMethod<&TDPPrintLineNum::ResetNumber>(this));
  } else {
    reset_ds_index_ = 0;
  }
}

// Serves both as the handler of the resetting source's selection change and as a direct call from
// DoChanged, hence the unused parameters. Without a value there is nothing to do, since
// CreateValue begins at the same number.
void TDPPrintLineNum::ResetNumber(TObject*, intptr_t) {
  if (Value() != nullptr && Value()->Atom() != nullptr) Value()->Atom()->SetFloat(start_from_);
}

// Binds the nearest master source in run mode, provided the stored choice is automatic (0) and
// nothing is bound yet. A stored -1 or a definite source index stops it at the first test.
void TDPPrintLineNum::AutoResetSource() {
  if (!InRunMode() || reset_ds_index_ != 0 || reset_source_ != nullptr || DataSource() == nullptr) return;
  TClDataSource* source = DataSource();
  TDSLink* link = source->GetActiveMasterLink();
  // The active master link is preferred; when there is none, the first link stands in. A master
  // that is no client data source leaves the numbering without a reset.
  if (link == nullptr && source->MasterLinks().Count() > 0) link = source->MasterLinks().Link(0);
  auto* master = link != nullptr ? dynamic_cast<TClDataSource*>(link->Master()) : nullptr;
  if (master == nullptr) return;
  SetResetSource(master);
  // Bound automatically: the stored choice stays "automatic".
  reset_ds_index_ = 0;
  auto_bound_ = true;
}

void TDPPrintLineNum::Initialize() {
  TDPCustomText::Initialize();
  // Turns a stored index into a source: 0 (automatic) and -1 (not used) name none. If the
  // directory has no such source, the index stays nonzero, so AutoResetSource below does not
  // replace the choice.
  if (reset_ds_index_ != 0 && reset_ds_index_ != -1 && reset_source_ == nullptr && OwnerField != nullptr) {
    TDSDirectory* directory = OwnerField->GetDSDirectory();
    if (auto* source = directory != nullptr ? dynamic_cast<TClDataSource*>(directory->Source(reset_ds_index_)) : nullptr)
      SetResetSource(source);
  }
  AutoResetSource();
}

void TDPPrintLineNum::Activate() {
  TDPCustomText::Activate();
  AutoResetSource();
}

void TDPPrintLineNum::ModeChanged() {
  TDPCustomText::ModeChanged();
  if (InRunMode()) {
    // Entering run mode binds the master automatically. Leaving it undoes just that binding, so a
    // source the user chose stays, and the next run looks up the master again.
    AutoResetSource();
  } else if (auto_bound_) {
    SetResetSource(nullptr);
    auto_bound_ = false;
  }
}

TClass TDPPrintLineNum::GetPropPanelClass(TClass) { return TDPPrintLineNumPropPanel::StaticClass(); }

void TDPPrintLineNum::DeclareProperties(TPropertyDeclarer<TDPPrintLineNum>& d) {
  d.Integer("ResetDSIndex", &TDPPrintLineNum::ResetDSIndex, &TDPPrintLineNum::SetResetDSIndex, 0);
  d.Integer("StartFrom", &TDPPrintLineNum::StartFrom, &TDPPrintLineNum::SetStartFrom, 1);
}

// --- TDPPrintAttrSummPropPanel ---

TDPPrintAttrSummPropPanel::TDPPrintAttrSummPropPanel(TComponent* owner) : TDataPartPropPanel(owner) {
  TLayoutScope scope;
  SetCurrentLayout(OwnLayout());
  page_box_ = CreateCheckBox("Сумма по листу", nullptr);
  attr_field_ = CreateDataField("view", "Атрибут", 1, [this](TObject*) { AttrButtonClick(); });
  attr_field_->SetOption(poReadOnly, true);
  CreateGroupBox("Функция", 1);
  func_box_ = CreateComboBox("", 4, [this](TObject*) {
    // The flag separates a user's choice from code filling the list. Without it, loading the panel
    // would clear the parameter texts.
    if (!filling_) UpdateParamFields(true);
  });
  func_box_->AddItem("[Нет функции]", "", 0);
  near_edit_ = CreateEdit("Ближний параметр", 0);
  far_edit_ = CreateEdit("Дальний параметр", 0);
  UpdateParamFields(false);
}

// Changes the panel's own copy and the text shown for it; the edited part is untouched until
// ApplyChanges.
void TDPPrintAttrSummPropPanel::SetEditedAttr(std::unique_ptr<TOMAttrAddr> attr) {
  attr_addr_ = std::move(attr);
  attr_field_->Text()->SetText(IsValidAddr(attr_addr_.get()) ? GetEntityCaption(attr_addr_.get()) : std::string());
}

void TDPPrintAttrSummPropPanel::AttrButtonClick() {
  TDPPrintAttrSumm* part = Part();
  TClDataSource* source = part != nullptr ? part->DataSource() : nullptr;
  // The attribute is chosen from the source's class, so a missing source or class is reported to
  // the user before the chooser opens.
  if (source == nullptr || !IsValidAddr(source->ClassAddr())) RaiseError("В источнике данных не назначен класс");
  // The references along which the source reads its masters: their elements shown flipped.
  const std::unique_ptr<TValueList> refs = source->GetMasterLinkRefs();
  // These pointers belong to refs, which therefore has to live until ChooseAttribute returns.
  std::vector<const TOMAttrAddr*> flipped;
  for (int i = 0; i < refs->Count(); ++i)
    if (const auto* ref = dynamic_cast<const TOMAttrAddr*>(refs->Items(i))) flipped.push_back(ref);
  std::unique_ptr<TOMAttrAddr> chosen = ChooseAttribute(attr_field_, *source->ClassAddr(), 17148, &flipped);
  // No choice keeps the previous attribute, function and parameters.
  if (chosen == nullptr) return;
  SetEditedAttr(std::move(chosen));
  // The functions on offer depend on the attribute, so the list is rebuilt and the selection goes
  // back to its first item. The combo's handler is muted meanwhile, and the parameter fields are
  // updated once, with their texts cleared.
  FillFunctions();
  filling_ = true;
  func_box_->SetItemIndex(0);
  filling_ = false;
  UpdateParamFields(true);
}

void TDPPrintAttrSummPropPanel::FillFunctions() {
  FillOutFuncCombo(*func_box_, OMAttr(attr_addr_.get()), Part(), &filling_);
}

// Refreshes both parameter fields and records their types in near_type_ and far_type_, which
// LoadValues and ApplyChanges rely on. No selected item counts as function 0.
void TDPPrintAttrSummPropPanel::UpdateParamFields(bool clear_texts) {
  const int32_t index = func_box_->SelectedItem() != nullptr ? static_cast<int32_t>(func_box_->GetSelectedData()) : 0;
  UpdateOutFuncParamFields(OMAttr(attr_addr_.get()), index, *near_edit_, *far_edit_, clear_texts, near_type_, far_type_);
}

bool TDPPrintAttrSummPropPanel::LoadValues() {
  if (!TDataPartPropPanel::LoadValues()) return false;
  TDPPrintAttrSumm* part = Part();
  if (part == nullptr) return true;
  // The order matters: the attribute decides the functions, the selected function decides the
  // parameter types, and those types decide whether the stored parameters are shown.
  SetEditedAttr(part->AttrAddr() != nullptr ? part->AttrAddr()->Clone() : nullptr);
  FillFunctions();
  filling_ = true;
  // A stored function that is not offered for this attribute falls back to item 0, "no function".
  if (func_box_->SelectByData(part->OutFunc()) == nullptr) func_box_->SelectByData(0);
  filling_ = false;
  UpdateParamFields(false);
  const TOMValue* near = part->Context().OutFuncNearParam();
  const TOMValue* far = part->Context().OutFuncFarParam();
  // Filled only when the function has such a parameter and a value is stored; otherwise the field
  // is emptied.
  near_edit_->Text()->SetText(near_type_ != nullptr && near != nullptr ? ValText(near->Value()) : std::string());
  far_edit_->Text()->SetText(far_type_ != nullptr && far != nullptr ? ValText(far->Value()) : std::string());
  page_box_->SetChecked(part->ClearOnPageChange());
  return true;
}

bool TDPPrintAttrSummPropPanel::ApplyChanges() {
  TDPPrintAttrSumm* part = Part();
  if (part == nullptr) return TDataPartPropPanel::ApplyChanges();
  // Read first: a text its type refuses leaves the value source as it was.
  std::unique_ptr<TOMValue> near = OutFuncParamValue(near_type_, near_edit_->Text()->Text());
  std::unique_ptr<TOMValue> far = OutFuncParamValue(far_type_, far_edit_->Text()->Text());
  if (!TDataPartPropPanel::ApplyChanges()) return false;
  // Given a clone, so the panel keeps its own address and can be applied again.
  part->SetAttrAddr(attr_addr_ != nullptr ? attr_addr_->Clone() : nullptr);
  part->SetOutFunc(func_box_->SelectedItem() != nullptr ? static_cast<int32_t>(func_box_->GetSelectedData()) : 0);
  part->Context().SetOutFuncNearParam(std::move(near));
  part->Context().SetOutFuncFarParam(std::move(far));
  part->SetClearOnPageChange(page_box_->Checked());
  return true;
}

// --- TDPPrintLineNumPropPanel ---

TDPPrintLineNumPropPanel::TDPPrintLineNumPropPanel(TComponent* owner) : TDataPartPropPanel(owner) {
  TLayoutScope scope;
  SetCurrentLayout(OwnLayout());
  source_box_ = CreateComboBox("Управляющий источник, сбрасывающий значение", 1, nullptr);
  start_edit_ = CreateSpinEdit("Начинать нумерацию с", 0);
  // Caps the first number at one million.
  start_edit_->MaxValue = 1000000;
}

// The item data holds what ResetDSIndex stores: -1 for no reset, 0 for automatic, otherwise the
// master's directory index. Without a data source just the two fixed choices are offered.
void TDPPrintLineNumPropPanel::FillSources() {
  source_box_->Clear();
  source_box_->AddItem("Не использовать", "", -1);
  source_box_->AddItem("Авто (ближайший управляющий)", "", 0);
  TDPPrintLineNum* part = Part();
  TClDataSource* source = part != nullptr ? part->DataSource() : nullptr;
  if (source == nullptr) return;
  for (int i = 0; i < source->MasterLinks().Count(); ++i) {
    TDSLink* link = source->MasterLinks().Link(i);
    // Stops at the first link that is not static, so links after it are not offered either. A
    // static link without a master is merely skipped.
    if (link == nullptr || !link->IsStatic()) break;
    TCustomDataSource* master = link->Master();
    if (master == nullptr) continue;
    TQXComboItem* item = source_box_->AddItem(GetEntityCaption(master), "", master->DirectoryIndex());
    (void)item;
  }
}

bool TDPPrintLineNumPropPanel::LoadValues() {
  if (!TDataPartPropPanel::LoadValues()) return false;
  TDPPrintLineNum* part = Part();
  if (part == nullptr) return true;
  // The items must exist before the stored index can be selected among them.
  FillSources();
  source_box_->SelectByData(part->ResetDSIndex());
  start_edit_->SetValue(part->StartFrom());
  return true;
}

bool TDPPrintLineNumPropPanel::ApplyChanges() {
  if (!TDataPartPropPanel::ApplyChanges()) return false;
  TDPPrintLineNum* part = Part();
  if (part == nullptr) return true;
  const auto index = static_cast<int32_t>(source_box_->GetSelectedData());
  TClDataSource* source = part->DataSource();
  TDSArray* directory = source != nullptr ? source->Directory() : nullptr;
  if (index != 0 && index != -1 && directory != nullptr) {
    // SetResetSource stores the directory index itself, so it is not set separately here.
    part->SetResetSource(dynamic_cast<TClDataSource*>(directory->Source(index)));
  } else {
    part->SetResetSource(nullptr);
    // Has to come after the nil source: dropping a bound source sets the index to 0, which would
    // turn a chosen -1 into automatic.
    part->SetResetDSIndex(index);
  }
  // The editor's value is rounded to the nearest whole number, so 2.6 is stored as 3 and not cut
  // to 2.
  part->SetStartFrom(static_cast<int32_t>(std::lround(start_edit_->Value())));
  return true;
}

// --- the unit ---

void PrintValuesInitialize() {
  // Registers the three value classes as data parts. The property panels are not registered here;
  // the parts name theirs through GetPropPanelClass.
  RegisterDataPartClass<TDPPrintAttrSumm>();
  RegisterDataPartClass<TDPPrintPageNum>();
  RegisterDataPartClass<TDPPrintLineNum>();
}

}  // namespace qx
