/*
 * Runs a chosen report form from a button on another form, and provides the property panel that
 * configures it. The button owns two addresses, the report form and an optional attribute, which
 * are saved as named cells; a press loads the form, links its sources to the button's source
 * through the attribute and, in run mode, runs and frees it. The panel works on its own copy of
 * the attribute and writes to the button only in ApplyChanges. The class whose forms it offers
 * comes from ReportClassOf, so the list must be refilled whenever the attribute changes.
 */
#include "reports/design/report_button.h"

#include <utility>

#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
#include "controls/core/image_panel.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/data_field.h"
#include "forms/core/entity_dialog.h"
#include "forms/core/form_entity.h"
#include "forms/design/form_select.h"
#include "foundation/cells/errors.h"
#include "foundation/components/component_saver.h"
#include "metaedit/persist/entity_captions.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "platform/exceptions.h"
#include "reports/graphic/report_form_entity.h"
#include "reports/text/quick_print.h"
#include "runtime/core/class_registries.h"
#include "runtime/core/runtime_types.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/datasource/ds_columns.h"

namespace qx {

namespace {

// The filter word of the attribute choice: direct and backward relation ends, their elements,
// direct ends expandable.
constexpr uint32_t kReportAttrFlags = 790640;
// Put into the selector's FormType in LoadValues, which limits the panel to report forms.
constexpr uint8_t kReportFormType = 2;
// These names are the keys for both LoadFromMaker and SaveToMaker; after a rename, addresses saved
// earlier would no longer be found.
constexpr const char* kFormAddrValue = "FormAddr";
constexpr const char* kAttrAddrValue = "AttrAddr";

// The caption of an address; empty when it names nothing (any more).
std::string AddrCaption(const TOMAddr* addr) {
  // The order matters: the pointer is tested before it is dereferenced, and the entity is looked
  // up only for a valid address.
  if (addr == nullptr || !addr->IsValid() || EntityOfAddrOrNil(*addr) == nullptr) return std::string();
  return GetEntityCaption(addr);
}

// Pops the quick-print mode on every way out.
class TQuickPrintModeScope {
public:
  explicit TQuickPrintModeScope(bool mode) { PushQuickPrintMode(mode); }
  ~TQuickPrintModeScope() { PopQuickPrintMode(); }
  TQuickPrintModeScope(const TQuickPrintModeScope&) = delete;
  TQuickPrintModeScope& operator=(const TQuickPrintModeScope&) = delete;
};

// Frees a loaded entity on every way out, unless released.
class TEntityFreeScope {
public:
  // Accepts nil, which Execute passes when the loaded entity fails its cast; the destructor then
  // does nothing.
  explicit TEntityFreeScope(TCustomScenarioEntity* entity) : entity_(entity) {}
  ~TEntityFreeScope() {
    if (entity_ != nullptr) TCustomScenarioEntity::FreeEntity(entity_);
  }
  TEntityFreeScope(const TEntityFreeScope&) = delete;
  TEntityFreeScope& operator=(const TEntityFreeScope&) = delete;
  void Release() { entity_ = nullptr; }

private:
  TCustomScenarioEntity* entity_;
};

}  // namespace

std::unique_ptr<TOMTypeAddr> ReportClassOf(const TOMAttrAddr* attr_addr, const TOMTypeAddr* source_class) {
  // The attribute wins over the source class, but only while it still exists and has a value type.
  // For an attribute that was deleted, the result falls through to a copy of the source's class
  // rather than nil.
  if (attr_addr != nullptr && attr_addr->IsValid()) {
    TOMAttr* attr = EntityOfAddrOrNil(*attr_addr) != nullptr ? OMGlobal()->AttrByAddr(*attr_addr) : nullptr;
    if (attr != nullptr && attr->ValueType != nullptr) return attr->ValueType->Address()->Clone();
  }
  if (source_class != nullptr && source_class->IsValid()) return source_class->Clone();
  return nullptr;
}

// --- TDReportButton ---

TDReportButton::TDReportButton(TComponent* owner) : TDActionButton(owner) {}

TDReportButton::~TDReportButton() {
  Destroying();
  form_addr_.reset();
  attr_addr_.reset();
}

void TDReportButton::SetFormAddr(TOMFormAddr* value) {
  // Ownership passes here, so value must be a separate object such as a clone or a released
  // pointer. Handing back the pointer from FormAddr() would free the very object the button keeps.
  form_addr_.reset(value);
  UpdateCaption();
}

void TDReportButton::SetAttrAddr(TOMAttrAddr* value) { attr_addr_.reset(value); }

void TDReportButton::UpdateCaption() {
  // The address may arrive before the visual button exists or during loading. Nothing is shown
  // then; CreateVisual and AfterLoad call this again to catch up.
  if (Button() == nullptr || IsLoading()) return;
  SetLook(AddrCaption(form_addr_.get()), "printer");
}

void TDReportButton::CreateVisual() {
  TDActionButton::CreateVisual();
  // Added to the current options with a bitwise or, so those already set by the base class stay.
  SetOptions(Options() | OptTrackSource);
  UpdateCaption();
}

void TDReportButton::AfterLoad() {
  TDActionButton::AfterLoad();
  UpdateCaption();
}

void TDReportButton::ListPropPanels(std::vector<TClass>& panels) {
  TDActionButton::ListPropPanels(panels);
  panels.push_back(TReportButtonPropPanel::StaticClass());
}

void TDReportButton::Execute() {
  TDActionButton::Execute();
  // Checked before the question about changes, so a button without a form never makes the user
  // apply modifications for nothing.
  if (form_addr_ == nullptr || !form_addr_->IsValid()) RaiseError("Отчётная форма не назначена");
  TClDataSource* source = Source();
  // A button without a source skips the question and goes on with a nil source. The question comes
  // before the mode is looked at, so it applies in design mode too.
  if (source != nullptr && source->IsModifying()) {
    if (!Confirm("Печать отчета", "Необходимо применение изменений.\nПродолжить?")) return;
    source->EndModify(true, false);
  }
  const bool run = InRunMode();
  // In design mode a form that is already open is reused, so a second press does not load another
  // copy.
  if (!run && ActivateOpenForm(*form_addr_)) return;
  TClientSession* session = GetSession();
  if (session == nullptr) RaiseError("Форма не загружена");

  TFormLoadParams params;
  params.Owner = this;
  params.SetObjectAddr(form_addr_->Clone());
  params.Button = Button();
  session->LoadForm(params);
  // A nil or foreign entity gives nil here instead of an exception, and the check on the report
  // cast below turns both into EInvalidCast.
  auto* loaded = dynamic_cast<TCustomScenarioEntity*>(params.Entity);
  // Freed again on every way out in run mode, and in design mode when it is no report form.
  TEntityFreeScope free_scope(loaded);
  auto* report = dynamic_cast<TReportForm*>(loaded);
  if (report == nullptr) RaiseInvalidCast();
  // Released only after the cast has succeeded: in design mode a wrong entity is still freed,
  // while a proper report form stays open for editing.
  if (!run) free_scope.Release();
  session->LinkEntitySources(report, source, attr_addr_.get());
  if (!run) return;
  report->SetQuickPrint(quick_print_);
  // Declared after free_scope and therefore destroyed before it: the quick-print mode is popped
  // first and the form freed second, also when Run raises.
  TQuickPrintModeScope mode(quick_print_);
  report->Run();
}

void TDReportButton::LoadFromMaker(TObjMaker& maker) {
  TDActionButton::LoadFromMaker(maker);
  // An absent value leaves the current address as it is. The release hands the decoded address
  // over to the setter, which owns it from then on.
  if (PCell cell = TComponentSaver::ReadNamedValue(maker, kFormAddrValue))
    SetFormAddr(ValueFromCellAs<TOMFormAddr>(cell).release());
  if (PCell cell = TComponentSaver::ReadNamedValue(maker, kAttrAddrValue))
    SetAttrAddr(ValueFromCellAs<TOMAttrAddr>(cell).release());
}

void TDReportButton::SaveToMaker(TObjMaker& maker) {
  TDActionButton::SaveToMaker(maker);
  // Unset and invalid addresses are not written at all, so a new button loaded from such a record
  // has none.
  if (IsValidAddr(form_addr_.get()))
    TComponentSaver::WriteNamedValue(maker, kFormAddrValue, TCustomValue::ToCell(form_addr_.get()).release());
  if (IsValidAddr(attr_addr_.get()))
    TComponentSaver::WriteNamedValue(maker, kAttrAddrValue, TCustomValue::ToCell(attr_addr_.get()).release());
}

void TDReportButton::DeclareProperties(TPropertyDeclarer<TDReportButton>& d) {
  d.Boolean("QuickPrint", &TDReportButton::QuickPrint, &TDReportButton::SetQuickPrint, false);
}

// --- TReportButtonPropPanel ---

TReportButtonPropPanel::TReportButtonPropPanel(TComponent* owner) : TSEPropPanel(owner) {
  Caption = "Свойства кнопки";
  ImageName = "button:printer";
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 0, 4);
  CreateGroupBox("Отчетная форма", 9);
  form_select_ = CreateInLayout<TFormSelectCombo>();
  PopLayout();
  attr_field_ = CreateDataField("view", "Ссылка", 1, [this](TObject*) { AttrButtonClick(); });
  quick_print_box_ = CreateCheckBox("Разрешить быструю печать без показа Printlens", nullptr);
  ChooseAttr = [](TComponent* target, const TOMTypeAddr& class_addr) {
    return ChooseAttribute(target, class_addr, kReportAttrFlags);
  };
}

// Nil when the edited entity is not a report button; the methods that call this test for it.
TDReportButton* TReportButtonPropPanel::Button() const { return dynamic_cast<TDReportButton*>(Entity()); }

void TReportButtonPropPanel::ShowAttr() {
  attr_field_->Text()->SetText(AddrCaption(attr_.get()));
  // The image follows the same test as AttrButtonClick, so it tells what the next press does:
  // clear a set attribute or choose one.
  if (TQXButton* button = attr_field_->GetButton()) button->Image()->SetImageName(attr_ != nullptr ? "res>cancel" : "view");
}

void TReportButtonPropPanel::FillForms() {
  TDReportButton* button = Button();
  TClDataSource* source = button != nullptr ? button->Source() : nullptr;
  // The class comes from the panel's unsaved attribute, but the form selected next is the one
  // stored in the button. Changing the attribute therefore asks for the stored form again, not for
  // a choice made in the selector meanwhile.
  form_select_->SetClass(ReportClassOf(attr_.get(), source != nullptr ? source->ClassAddr() : nullptr));
  form_select_->SelectForm(button != nullptr ? button->FormAddr() : nullptr);
}

void TReportButtonPropPanel::AttrButtonClick() {
  if (attr_ != nullptr) {
    attr_.reset();
  } else {
    TDReportButton* button = Button();
    TClDataSource* source = button != nullptr ? button->Source() : nullptr;
    // Raised before anything changes. Only choosing needs the source's class; clearing an
    // attribute works without a source.
    if (source == nullptr || !IsValidAddr(source->ClassAddr())) RaiseError("В источнике данных не назначен класс");
    // A cancelled choice returns nil and attr_ stays empty; the refresh below then shows the same
    // state again.
    if (std::unique_ptr<TOMAttrAddr> chosen = ChooseAttr(attr_field_, *source->ClassAddr())) attr_ = std::move(chosen);
  }
  ShowAttr();
  FillForms();
}

bool TReportButtonPropPanel::LoadValues() {
  TDReportButton* button = Button();
  if (button == nullptr) return true;
  // The selector's filters are set before FillForms gives it a class and a form to select.
  form_select_->ShowDefault = false;
  form_select_->FormType = kReportFormType;
  quick_print_box_->SetChecked(button->QuickPrint());
  // A copy, so that choosing or clearing in the panel leaves the button untouched until
  // ApplyChanges. It must be in place before ShowAttr and FillForms, which both read attr_.
  attr_ = button->AttrAddr() != nullptr ? button->AttrAddr()->Clone() : nullptr;
  ShowAttr();
  FillForms();
  return true;
}

bool TReportButtonPropPanel::ApplyChanges() {
  TDReportButton* button = Button();
  if (button == nullptr) return true;
  // Without a selected form the button keeps its old address, whereas an empty attribute on the
  // next line does clear the button's. Both setters take ownership, hence the clones: the panel
  // keeps its own attribute for further editing.
  if (const TOMFormAddr* form = form_select_->GetSelectedForm()) button->SetFormAddr(form->Clone().release());
  button->SetAttrAddr(attr_ != nullptr ? attr_->Clone().release() : nullptr);
  button->SetQuickPrint(quick_print_box_->Checked());
  return true;
}

void ReportButtonInitialize() { EntityClasses()->RegisterClasses({TDReportButton::StaticClass()}); }

}  // namespace qx
