/*
 * Implements a form field that owns one value source and one change notifier and delegates
 * reading, showing and editing to the value source. SetDataPart installs the source, and
 * AttachDataPart connects its events back to the field through callbacks. Loading has two stages:
 * LoadFromMaker creates the source and reads its record, then AfterLoad ends its loading state and
 * initializes it. A registry with a parallel table of class functions answers which field kinds
 * accept a value and fit under a parent. Two designer pages at the end edit the refresh option and
 * the notifier.
 */
#include "forms/fields/data_field.h"

#include <utility>

#include "controls/dialogs/layout_builder.h"
#include "foundation/cells/blob.h"
#include "foundation/cells/cells.h"
#include "foundation/components/class_list.h"
#include "foundation/components/component_saver.h"
#include "forms/fields/class_functions.h"
#include "forms/fields/designer_pages.h"
#include "forms/fields/notifier_pages.h"
#include "platform/exceptions.h"
#include "platform/format.h"
#include "runtime/client/client_session.h"
#include "runtime/core/class_registries.h"

namespace qx {

namespace {

constexpr const char* kDataPartClassValue = "DataPartClass";
constexpr const char* kDataPartValue = "DataPart";
constexpr const char* kNotifierValue = "ValueChangeNotifier";

// Constructed on the first call, so code that sets the hooks during static initialization of
// another unit still finds a live object.
TLinkedLabelHooks& LinkedLabelHooks() {
  static TLinkedLabelHooks hooks;
  return hooks;
}

TClassFunctionTable<TFieldKindFunctions>& KindFunctions() {
  static TClassFunctionTable<TFieldKindFunctions> functions;
  return functions;
}

// The base's (without the two abstract ones) for a class without registered functions.
TFieldKindFunctions FunctionsOf(TClass cls) {
  // The lookup climbs to the nearest registered ancestor, so an unregistered subclass shares its
  // parent's functions. The result is a copy, which a later registration does not change.
  if (const TFieldKindFunctions* found = KindFunctions().Find(cls)) return *found;
  using T = TEditableDataFieldCustom;
  // The first two entries stay null because the base has no answer for them; AcceptsValueOf and
  // CanPlaceInOf test for that before calling.
  return {nullptr, nullptr, &T::GetFieldKindCaption, &T::GetFieldIconName, &T::GetPlacePriority};
}

}  // namespace

void SetLinkedLabelHooks(TLinkedLabelHooks hooks) { LinkedLabelHooks() = std::move(hooks); }

void RegisterEditableFieldClass(TClass cls, const TFieldKindFunctions& functions) {
  TClassList* registry = EditableFieldClasses();
  // Checked before anything is written, so the function table never holds a class that the
  // registry could not take. Registering a class again replaces its functions.
  if (registry == nullptr) RaiseAlgorithmError("EditableFieldClasses");
  registry->RegisterClass(cls);
  KindFunctions().Register(cls, functions);
}

// --- TEditableDataFieldCustom ---

TEditableDataFieldCustom::TEditableDataFieldCustom(TComponent* owner) : TScenarioEntity(owner) {
  SetOptions(Options() | OptTrackSource);
  notifier_ = std::make_unique<TScenarioNotifier>();
}

TEditableDataFieldCustom::~TEditableDataFieldCustom() {
  // Freed while the field's members still exist, because the callbacks given to the value source
  // capture this field.
  data_part_.reset();
  notifier_.reset();
}

void TEditableDataFieldCustom::SetDataPart(std::unique_ptr<TCustomDataPart> part) {
  // Passing the held source again would leave two unique_ptrs on one object, and the parameter
  // would delete it on return. A null argument goes past this test and removes the current source.
  if (part != nullptr && part.get() == data_part_.get()) {
    // The field owns it already.
    static_cast<void>(part.release());
    return;
  }
  // Detaching needs the old source alive, so it precedes the reset. The new source knows its owner
  // before AttachDataPart starts calling it.
  DetachDataPart();
  data_part_.reset();
  data_part_ = std::move(part);
  if (data_part_ != nullptr) data_part_->OwnerField = this;
  AttachDataPart();
  // A source installed on an already active field must be activated here, since VisualCreated does
  // it only when the visual is made.
  if (data_part_ != nullptr && (State() & StActive) != 0) data_part_->Activate();
}

bool TEditableDataFieldCustom::IsFieldEditable() { return data_part_ != nullptr && data_part_->IsEditable(); }

// The reason is 1 when the value source asks for the edit and 2 when EditNext moves on to this
// field. A refused edit leaves EditReason as it was.
void TEditableDataFieldCustom::BeginEditing(uint8_t reason) {
  if (!IsFieldEditable()) return;
  EditReason = reason;
  TClDataSource* source = data_part_->DataSource();
  // With AutoModify the modification is opened before the edit begins. A source that is already
  // modifying is left alone, so several fields can share one modification.
  if (data_part_->AutoModify && source != nullptr && !source->IsModifying()) source->BeginModify(1, nullptr);
  BeginEdit();
}

// Moves to the next stop after this field in the form's edit chain, without wrapping round. When
// no stop is left, it ends the open modifications instead.
void TEditableDataFieldCustom::EditNext() {
  TCustomScenarioEntity* form = GetDirectoryOwner();
  if (form != nullptr) {
    const std::vector<TCustomScenarioEntity*> chain = form->GetEditChain();
    size_t at = 0;
    while (at < chain.size() && chain[at] != this) ++at;
    // In a chain of four with this field at index 1, indexes 2 and 3 are tried. If the field is
    // not in the chain, at equals the size and the loop does not run.
    for (size_t i = at + 1; i < chain.size(); ++i) {
      TCustomScenarioEntity* next = chain[i];
      if (!next->EditStop()) continue;
      auto* field = dynamic_cast<TEditableDataFieldCustom*>(next);
      // A stop that is not a data field only gets the focus, and the search ends there. A data
      // field that cannot be edited is skipped.
      if (field == nullptr) {
        if (auto* placed = dynamic_cast<TScenarioEntity*>(next))
          placed->FocusVisual();
        else if (next->Control() != nullptr)
          next->Control()->SetFocus();
        return;
      }
      if (field->IsFieldEditable()) {
        field->BeginEditing(2);
        return;
      }
    }
  }
  // Reached only when no later stop took over. Every modifying client source of the directory
  // whose mode is aamApply or aamApplyAndClose is ended, not just this field's own; directory
  // slots count from 1.
  if (data_part_ == nullptr || !data_part_->AutoModify) return;
  TDSDirectory* directory = GetDSDirectory();
  if (directory == nullptr) return;
  for (int32_t slot = 1; slot <= directory->Count(); ++slot) {
    auto* source = dynamic_cast<TClDataSource*>(directory->Source(slot));
    if (source != nullptr && source->IsModifying() &&
        (source->AutoApplyMode == aamApply || source->AutoApplyMode == aamApplyAndClose))
      source->EndModify(true, false);
  }
}

void TEditableDataFieldCustom::CreateLinkedLabel(int32_t position) {
  // A field gets at most one label this way: an existing link, like loading, makes the call do
  // nothing.
  if (IsLoading() || Link().Count() > 0) return;
  if (!LinkedLabelHooks().Create) return;
  std::string text;
  GetCaption(text);
  LinkedLabelHooks().Create(*this, text, position);
}

void TEditableDataFieldCustom::UpdateLinkedLabel() {
  if (Link().Count() == 0 || !LinkedLabelHooks().SetText) return;
  TCustomScenarioEntity* label = Link().GetItem(0);
  if (label == nullptr) return;
  std::string text;
  GetCaption(text);
  LinkedLabelHooks().SetText(*label, text);
}

std::unique_ptr<std::vector<TClass>> TEditableDataFieldCustom::ListApplicableFieldKinds(
    const TFieldValueInfo& info, TCustomScenarioEntity* parent) {
  auto kinds = std::make_unique<std::vector<TClass>>();
  TClassList* registry = EditableFieldClasses();
  if (registry == nullptr) return kinds;
  // Kinds come out in registry order. Placement is asked only for classes that accept the value,
  // and a missing registry gives an empty list, not null.
  for (int i = 0; i < registry->Count(); ++i) {
    TClass cls = registry->GetClass(i);
    if (AcceptsValueOf(cls, info) && CanPlaceInOf(cls, parent)) kinds->push_back(cls);
  }
  return kinds;
}

void TEditableDataFieldCustom::GetFieldKindCaption(TClass self, std::string& text) { text = ClassNameOf(self); }

void TEditableDataFieldCustom::GetFieldIconName(TClass, std::string& text) { text.clear(); }

int32_t TEditableDataFieldCustom::GetPlacePriority(TClass) { return 2; }

bool TEditableDataFieldCustom::AcceptsValueOf(TClass cls, const TFieldValueInfo& info) {
  const TFieldKindFunctions functions = FunctionsOf(cls);
  if (functions.AcceptsValue == nullptr) AbstractError();
  // The class asked about is passed on, not the ancestor that supplied the function, so an
  // inherited function can still tell its subclasses apart.
  return functions.AcceptsValue(cls, info);
}

bool TEditableDataFieldCustom::CanPlaceInOf(TClass cls, TCustomScenarioEntity* parent) {
  const TFieldKindFunctions functions = FunctionsOf(cls);
  if (functions.CanPlaceIn == nullptr) AbstractError();
  return functions.CanPlaceIn(cls, parent);
}

void TEditableDataFieldCustom::FieldKindCaptionOf(TClass cls, std::string& text) {
  FunctionsOf(cls).GetFieldKindCaption(cls, text);
}

void TEditableDataFieldCustom::FieldIconNameOf(TClass cls, std::string& text) {
  FunctionsOf(cls).GetFieldIconName(cls, text);
}

int32_t TEditableDataFieldCustom::PlacePriorityOf(TClass cls) { return FunctionsOf(cls).GetPlacePriority(cls); }

void TEditableDataFieldCustom::AttachDataPart() {
  if (data_part_ != nullptr) {
    // A data source that is not a TClDataSource reaches the value source as null.
    data_part_->SetDataSource(dynamic_cast<TClDataSource*>(DataSource()));
    data_part_->Session = GetSession();
    // The callbacks capture a bare this, which holds because the field owns the value source and
    // frees it in its own destructor.
    data_part_->OnValueChanged = [this] { ShowValue(); };
    data_part_->OnStateChanged = [this] {
      if (!IsLoading()) UpdateControlState();
    };
    data_part_->OnEditRequest = [this] { BeginEditing(1); };
    TClass own_class = ClassType();
    data_part_->AcceptsValueOf = [own_class](const TFieldValueInfo& info) { return AcceptsValueOf(own_class, info); };
    data_part_->OnEditDone = [this] { ForceUpdate(); };
  }
  // Runs without a value source too, so that the label falls back to the general caption from
  // GetCaption.
  UpdateLinkedLabel();
}

void TEditableDataFieldCustom::ForceUpdate() {
  if (!force_update_after_edit_) return;
  TClientSession* session = GetSession();
  if (session == nullptr || session->GetDSGroup() == nullptr) return;
  // The list belongs to this function and is lent to RefreshSources only for the call.
  std::unique_ptr<TDSList> sources = GetDataSources(false);
  session->GetDSGroup()->RefreshSources(sources.get(), true);
}

void TEditableDataFieldCustom::VisualCreated() {
  TScenarioEntity::VisualCreated();
  if (data_part_ != nullptr) data_part_->Activate();
}

void TEditableDataFieldCustom::AfterLoad() {
  TScenarioEntity::AfterLoad();
  if (data_part_ != nullptr) {
    // Cleared before Initialize, so that the value source initializes itself outside its loading
    // state.
    data_part_->Loading = false;
    data_part_->Initialize();
  }
  UpdateLinkedLabel();
}

void TEditableDataFieldCustom::DataSourceChanged(TCustomDataSource* old_source) {
  TScenarioEntity::DataSourceChanged(old_source);
  if (data_part_ != nullptr) data_part_->SetDataSource(dynamic_cast<TClDataSource*>(DataSource()));
}

void TEditableDataFieldCustom::LoadFromMaker(TObjMaker& maker) {
  TScenarioEntity::LoadFromMaker(maker);
  PCell class_cell = TComponentSaver::ReadNamedValue(maker, kDataPartClassValue);
  // Without a stored class name the field keeps its current value source, and the notifier record
  // is not read either. SaveToMaker matches this by writing none of the three values when there is
  // no source.
  if (class_cell == nullptr) return;
  TClassList* registry = DataPartClasses();
  const std::string class_name = CellToStr(class_cell);
  if (registry == nullptr) RaiseErrorFmt("Класс \"%s\" не зарегистрирован", class_name);
  SetDataPart(TCustomDataPart::CreateOfClass(registry->FindClass(class_name, TCustomDataPart::StaticClass())));
  // Set before the record is read and kept until AfterLoad, so property setters can tell loading
  // from a user's change.
  data_part_->Loading = true;
  if (PCell record = TComponentSaver::ReadNamedValue(maker, kDataPartValue)) {
    ObjValidate(record);
    TObjMaker view(record, false);
    data_part_->LoadFromMaker(view);
  }
  if (PCell record = TComponentSaver::ReadNamedValue(maker, kNotifierValue)) notifier_->LoadFrom(record);
}

void TEditableDataFieldCustom::SaveToMaker(TObjMaker& maker) {
  TScenarioEntity::SaveToMaker(maker);
  if (data_part_ == nullptr) return;
  TComponentSaver::WriteNamedValue(maker, kDataPartClassValue, StrCell(data_part_->ClassName()));
  TObjMaker record = TObjMaker::CreateNew();
  data_part_->SaveToMaker(record);
  TComponentSaver::WriteNamedValue(maker, kDataPartValue, record.ExtractObj(true));
  if (!notifier_->IsEmpty()) TComponentSaver::WriteNamedValue(maker, kNotifierValue, notifier_->SaveTo().release());
}

bool TEditableDataFieldCustom::IsEditable() const {
  // Looks only at the mode, whereas IsFieldEditable asks the value source itself; BeginEditing and
  // EditNext depend on the latter.
  return data_part_ != nullptr && data_part_->EditMode() != dpemAlwaysOff;
}

void TEditableDataFieldCustom::UpdateView() {
  TScenarioEntity::UpdateView();
  if (data_part_ != nullptr) data_part_->UpdateView();
}

void TEditableDataFieldCustom::ModeChanged() {
  if (data_part_ != nullptr) data_part_->ModeChanged();
  TScenarioEntity::ModeChanged();
}

void TEditableDataFieldCustom::GetCaption(std::string& text) {
  if (data_part_ != nullptr)
    data_part_->GetAddressText(text);
  else
    text = "Поле ввода/вывода";
}

void TEditableDataFieldCustom::GetDesignHint(std::string& text) {
  TScenarioEntity::GetDesignHint(text);
  if (data_part_ == nullptr) return;
  std::string target;
  data_part_->GetTargetCaption(target);
  text += "\r" + Format("Получатель: %s", {target});
}

void TEditableDataFieldCustom::ListPropPanels(std::vector<TClass>& panels) {
  TScenarioEntity::ListPropPanels(panels);
  panels.push_back(TDataFieldPropPanel::StaticClass());
  AddDesignerPage(panels, DesignerPageClasses().ValueSource);
  AddDesignerPage(panels, DesignerPageClasses().Common);
  panels.push_back(TDataFieldNotifyPropPanel::StaticClass());
}

void TEditableDataFieldCustom::DeclareProperties(TPropertyDeclarer<TEditableDataFieldCustom>& d) {
  d.Boolean("ForceUpdateAfterEdit", &TEditableDataFieldCustom::ForceUpdateAfterEdit,
            &TEditableDataFieldCustom::SetForceUpdateAfterEdit);
}

// --- TDataFieldPropPanel ---

TDataFieldPropPanel::TDataFieldPropPanel(TComponent* owner) : TSEPropPanel(owner) {
  Caption = "Свойства поля ввода/вывода";
  ImageName = "list:apply";
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 0, 4);
  force_update_box_ = CreateCheckBox("Насильно обновлять данные на форме после редакции значения", nullptr);
}

bool TDataFieldPropPanel::LoadValues() {
  if (TEditableDataFieldCustom* field = Field()) force_update_box_->SetChecked(field->ForceUpdateAfterEdit());
  return true;
}

bool TDataFieldPropPanel::ApplyChanges() {
  if (TEditableDataFieldCustom* field = Field()) field->SetForceUpdateAfterEdit(force_update_box_->Checked());
  return true;
}

// --- TDataFieldNotifyPropPanel ---

TDataFieldNotifyPropPanel::TDataFieldNotifyPropPanel(TComponent* owner) : TSEPropPanel(owner) {
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 0, 0);
  notifier_page_ = CreateInLayout<TScenarioNotifierPropPanel>();
  Caption = notifier_page_->Caption;
  ImageName = notifier_page_->ImageName;
}

bool TDataFieldNotifyPropPanel::LoadValues() {
  auto* field = dynamic_cast<TEditableDataFieldCustom*>(Entity());
  // The page works on the field's own notifier, not on a copy. The pointer is set only here, so
  // LoadValues has to run before ApplyChanges.
  notifier_page_->Notifier = field != nullptr ? &field->Notifier() : nullptr;
  return notifier_page_->LoadValues();
}

bool TDataFieldNotifyPropPanel::ApplyChanges() { return notifier_page_->ApplyChanges(); }

}  // namespace qx
