#include "forms/fields/ref_fields.h"

#include <memory>
#include <utility>

#include "controls/core/image_container.h"
#include "controls/core/image_panel.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
#include "controls/dialogs/prop_dialogs.h"
#include "controls/widgets/small_widgets.h"
#include "forms/core/entity_icons.h"
#include "forms/core/form_entity.h"
#include "forms/fields/attr_source.h"
#include "forms/fields/data_fields.h"
#include "foundation/cells/errors.h"
#include "foundation/components/class_list.h"
#include "foundation/components/component_saver.h"
#include "foundation/startup/long_job.h"
#include "metaedit/persist/entity_captions.h"
#include "metaedit/persist/form_load_options.h"
#include "model/atoms/atom_registry.h"
#include "model/declared/declaration.h"
#include "model/om/om_entities.h"
#include "model/om/om_forms.h"
#include "model/om/om_global.h"
#include "platform/format.h"
#include "runtime/client/client_session.h"
#include "runtime/core/class_registries.h"
#include "runtime/core/runtime_types.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/datasource/ds_columns.h"

namespace qx {

namespace {

const char kSuccTypeAddrValue[] = "SuccTypeAddr";
const char kOpenJobId[] = "852D5AF2B6BC4FF8920841E5C2BDA453";
// The relation kind whose rows alone enable a single reference's button.
constexpr uint8_t kRelationKindRows = 2;

// The static is built on the first call, so hooks can be set during startup whatever the order of
// static initialization.
TRefFieldHooks& Hooks() {
  static TRefFieldHooks hooks;
  return hooks;
}

std::unique_ptr<TOMTypeAddr> CopyTypeAddr(const TOMTypeAddr* addr) {
  return addr != nullptr ? std::unique_ptr<TOMTypeAddr>(static_cast<TOMTypeAddr*>(addr->Clone().release())) : nullptr;
}

// Null for a missing or invalid address and while there is no global model, so callers can try the
// next candidate.
TOMType* TypeOf(const TOMTypeAddr* addr) {
  return IsValidAddr(addr) && OMGlobal() != nullptr ? OMGlobal()->TypeByAddr(*addr) : nullptr;
}

// A missing part or a null value counts as missing, just like an empty value.
bool ValueMissing(TCustomDataPart* part) {
  TAtomVal* value = part != nullptr ? part->GetValue() : nullptr;
  return value == nullptr || value->IsEmpty();
}

}  // namespace

void SetRefFieldHooks(TRefFieldHooks hooks) { Hooks() = std::move(hooks); }
const TRefFieldHooks& RefFieldHooks() { return Hooks(); }

// --- TDCustomRefButton ---

TDCustomRefButton::TDCustomRefButton(TComponent* owner) : TEditableDataFieldCustom(owner) {
  SetOptions(Options() | OptTrackSource);
}

TDCustomRefButton::~TDCustomRefButton() {
  Destroying();
  if (modal_form_ != nullptr) {
    // The opened form can outlive this field, so the registration is withdrawn before the field
    // goes away.
    RemoveFreeNotification(modal_form_);
    modal_form_ = nullptr;
  }
  form_options_.reset();
}

void TDCustomRefButton::SetCanCreate(bool value) {
  can_create_ = value;
  UpdateEnabled();
}

bool TDCustomRefButton::AcceptsValue(TClass, const TFieldValueInfo& info) {
  return info.AtomClass == TAtomDataAddr::Class();
}

TDPAttr* TDCustomRefButton::AttrPart() const { return dynamic_cast<TDPAttr*>(DataPart()); }

// Null when the data part is not an attribute part, its address is invalid or there is no global
// model; callers must check.
TOMAttr* TDCustomRefButton::Attr() const {
  TDPAttr* part = AttrPart();
  const TOMAttrAddr* addr = part != nullptr ? part->AttrAddr() : nullptr;
  return IsValidAddr(addr) && OMGlobal() != nullptr ? OMGlobal()->AttrByAddr(*addr) : nullptr;
}

// The single test comes first, then multi-valued attributes count as lists unless they are
// intervals. An attribute whose value type is not a class gives None.
TRefKind TDCustomRefButton::RefKind() const {
  TOMAttr* attr = Attr();
  if (attr == nullptr || attr->ValueType == nullptr || !attr->ValueType->Decl->IsClass()) return TRefKind::None;
  if (attr->IsSingleOuterRef()) return TRefKind::Single;
  if (attr->Decl->IsMulti() && !attr->Decl->IsInterval()) return TRefKind::List;
  return TRefKind::None;
}

// Raises for an unsupported reference instead of answering false, so false can be read as "list".
bool TDCustomRefButton::IsSingleRef() const {
  const TRefKind kind = RefKind();
  if (kind == TRefKind::None) RaiseError("Неподдерживаемый тип ссылки");
  return kind == TRefKind::Single;
}

bool TDCustomRefButton::IsCreatable() const {
  TOMAttr* attr = Attr();
  // The new object is tied to the current one through the reverse of the attribute.
  return attr != nullptr && attr->IsRelation() && attr->OppositeAttr() != nullptr && RefKind() == TRefKind::Single;
}

// The first class that resolves wins: the one in the form options, then the stored SuccTypeAddr,
// then the attribute's declared value type. No object data is read, so this works in the designer
// too.
TOMType* TDCustomRefButton::DesignTargetClass() const {
  if (form_options_ != nullptr)
    if (TOMType* type = TypeOf(form_options_->ClassAddr())) return type;
  if (TOMType* type = TypeOf(succ_type_addr_.get())) return type;
  TOMAttr* attr = Attr();
  return attr != nullptr ? attr->ValueType : nullptr;
}

TOMType* TDCustomRefButton::TargetClass() {
  TOMType* cls = DesignTargetClass();
  // Only a single reference to a class with descendants, at run time, needs a look at the object
  // itself. If the reference is declared as Base and holds a Derived object, Derived is returned
  // and its forms are searched; without a current object or a held type, Base stays.
  if (cls == nullptr || !InRunMode() || !cls->HasChildTypes() || !IsSingleRef()) return cls;
  TDPAttr* part = AttrPart();
  TClDataSource* source = part != nullptr ? part->DataSource() : nullptr;
  if (source == nullptr || source->GetCurrentObject() == nullptr) return cls;
  TOMType* held = source->QueryObjectType(*part->AttrAddr(), source->GetCurrentObject());
  if (held == nullptr) return cls;
  // A held object outside the declared class's hierarchy raises an error naming the attribute and
  // both classes, before a form is looked up for it.
  if (!held->Decl->ISA(cls->Decl)) {
    std::string attr_text;
    part->GetAddressText(attr_text);
    RaiseError(Format("По ссылке \"%s\" лежит объект класса \"%s\" не наследник класса ссылки \"%s\"",
                      {attr_text, GetEntityCaption(held), GetEntityCaption(cls)}));
  }
  return held;
}

bool TDCustomRefButton::WillCreate() {
  return IsCreatable() && can_create_ && DataPart() != nullptr && InRunMode() && ValueMissing(DataPart());
}

// Gives 0 for creating an object, 1 for opening a single reference and 2 for a list. Creation is
// tested first because a creatable reference is also single and would otherwise give 1.
int32_t TDCustomRefButton::Purpose() {
  if (WillCreate()) return 0;
  return IsSingleRef() ? 1 : 2;
}

// A form chosen in the options takes precedence over the class's default form for the same
// purpose. The caller owns the returned copy; null means neither exists.
std::unique_ptr<TOMFormAddr> TDCustomRefButton::FormFor(TOMType& cls, int32_t purpose) const {
  if (form_options_ != nullptr)
    if (const TOMFormAddr* chosen = form_options_->FindForm(*cls.Address(), purpose)) return chosen->Clone();
  if (TOMForm* form = FindDefaultClassForm(*cls.Address(), purpose)) return form->Address()->Clone();
  return nullptr;
}

void TDCustomRefButton::OpenForm() {
  TClientSession* session = GetSession();
  if (session == nullptr) return;
  TOMType* cls = TargetClass();
  if (cls == nullptr) return;
  const int32_t purpose = Purpose();
  std::unique_ptr<TOMFormAddr> form_addr = FormFor(*cls, purpose);
  if (!InRunMode()) {
    // In the designer a form that is already open is brought forward instead of being loaded
    // again.
    if (form_addr != nullptr && ActivateOpenForm(*form_addr)) return;
  } else if (form_addr != nullptr) {
    TOMForm* form = OMGlobal()->FormByAddr(*form_addr);
    Notifier().Target = button_;
    Notifier().Subject = form != nullptr ? GetEntityCaption(form) : std::string();
    // Target and subject are set before this call, and a refusal ends the opening before the long
    // job starts or anything is loaded.
    if (!Notifier().NotifyBefore()) return;
  }
  // The job object lives until the steps below return or throw.
  TLongJob job(kOpenJobId, "Открытие формы", kJobIndeterminate, 0, 0);
  OpenFormSteps(std::move(form_addr), *cls, purpose);
}

void TDCustomRefButton::OpenFormSteps(std::unique_ptr<TOMFormAddr> form_addr, TOMType& cls, int32_t purpose) {
  TClientSession* session = GetSession();
  // A missing form is created only in the designer, as an object form for a single reference or a
  // list form otherwise. At run time the next line raises instead.
  if (form_addr == nullptr && !InRunMode()) form_addr = CreateClassForm(cls, "", ftClass, IsSingleRef() ? fkObject : fkList);
  if (form_addr == nullptr) RaiseError("Форма не назначена и не найдено ни одной доступной у класса");
  TFormLoadParams params;
  params.SetObjectAddr(form_addr->Clone());
  params.Button = button_;
  session->LoadForm(params);
  auto* form = dynamic_cast<TCustomScenarioEntity*>(params.Entity);
  if (form == nullptr) return;
  TDPAttr* part = AttrPart();
  // Linking is done in the designer as well, so it stands before the run-mode check; a null source
  // and address are passed when the part is not an attribute part.
  session->LinkEntitySources(form, part != nullptr ? part->DataSource() : nullptr,
                             part != nullptr ? part->AttrAddr() : nullptr);
  if (!InRunMode()) return;
  if (modal_mode_) {
    // Only the latest modal form is watched, so the registration with the previous one is dropped
    // before the pointer is overwritten.
    if (modal_form_ != nullptr) RemoveFreeNotification(modal_form_);
    modal_form_ = form;
    FreeNotification(form);
  }
  if (purpose == 0) BeginNewObject(*form, cls);
  // The form reads its own sources' pages, as a form opened for an object does.
  if (TDSClGroup* group = session->GetDSGroup(); group != nullptr && form->OwnDataSources() != nullptr)
    group->RefreshSources(form->OwnDataSources(), false);
  // Disabling comes after the loading, new-object and refresh steps, so an error raised in them
  // leaves the owning form usable. Notification enables it again.
  if (modal_mode_ && modal_form_ != nullptr) SetFormEnabled(false);
  Notifier().NotifyAfter();
}

// Runs only for purpose 0. WillCreate has then established an attribute part and an opposite
// attribute, which is why neither is checked for null here; a new caller must ensure the same.
void TDCustomRefButton::BeginNewObject(TCustomScenarioEntity& form, TOMType& cls) {
  TDSDirectory* directory = form.GetDSDirectory();
  auto* source =
      directory != nullptr ? dynamic_cast<TClDataSource*>(directory->FindByClass(*cls.Address(), true)) : nullptr;
  if (source == nullptr)
    RaiseError(Format("Источник данных типа \"%s\" в загружаемой форме не найден", {GetEntityCaption(&cls)}));
  TDPAttr* part = AttrPart();
  TClDataSource* own = part->DataSource();
  const TOMDObjAddr* current = own != nullptr ? own->GetCurrentObject() : nullptr;
  TOMAttr* reverse = Attr()->OppositeAttr();
  // The backward reference keeps the attribute's element.
  std::unique_ptr<TOMAttrAddr> back =
      TOMAttrAddr::CreateFor(reverse->OwnerType->Decl->IDT, reverse->ID(), part->AttrAddr()->Elem);
  source->BeginUpdate();
  // Pairs EndUpdate with BeginUpdate on every way out, including an exception from BeginModify or
  // SetValue.
  struct TRelease {
    TClDataSource* source;
    ~TRelease() { source->EndUpdate(); }
  } release{source};
  source->BeginModify(2, cls.Address());
  // The back reference is set only if the current object has a data address; otherwise the new
  // object starts without one.
  if (current != nullptr && current->HeldDataAddr() != nullptr)
    source->SetValue(*back, TCellHolder(AtomValueToCell(current->HeldDataAddr())), false, 0);
}

// Acts on the form that contains this field, not on the one it opened.
void TDCustomRefButton::SetFormEnabled(bool enabled) {
  TCustomScenarioEntity* form = GetDirectoryOwner();
  if (form != nullptr && form->Control() != nullptr) form->Control()->SetEnabled(enabled);
}

void TDCustomRefButton::Notification(TComponent* component, TComponentOperation operation) {
  TEditableDataFieldCustom::Notification(component, operation);
  // Removals of other components are ignored, including a form that has since been replaced as the
  // modal one.
  if (operation != opRemove || component != modal_form_) return;
  modal_form_ = nullptr;
  // While the field itself is being destroyed, the owning form's control is left alone.
  if (!ComponentState().Contains(csDestroying)) SetFormEnabled(true);
}

// The designer always allows the click. At run time a source with objects is required; a list is
// then enabled whatever its value, while a single reference needs a value, relation kind 2 or
// permission to create. An empty creatable reference is thus enabled with CanCreate on and
// disabled with it off.
bool TDCustomRefButton::EnabledNow() {
  if (!InRunMode()) return true;
  TDPAttr* part = AttrPart();
  TClDataSource* source = part != nullptr ? part->DataSource() : dynamic_cast<TClDataSource*>(DataSource());
  if (source == nullptr || !source->HasObjects()) return false;
  if (RefKind() != TRefKind::Single) return RefKind() == TRefKind::List;
  if (part == nullptr) return false;
  if (Attr()->RelKind() == kRelationKindRows) return true;
  return !ValueMissing(part) || (IsCreatable() && can_create_);
}

void TDCustomRefButton::UpdateEnabled() {
  if (button_ != nullptr) button_->SetEnabled(EnabledNow());
}

void TDCustomRefButton::UpdateButtonImage() {
  if (button_ == nullptr) return;
  // An image marked as modified is kept; otherwise the target class's icon is used, or "classes"
  // when no class is known.
  if ((button_->Image()->ModifyFlags() & kImageModifyImage) == 0) {
    TOMType* cls = DesignTargetClass();
    if (cls != nullptr)
      button_->Image()->SetImage(GetEntityIcon(cls->Address()));
    else
      button_->Image()->SetImageName("classes");
  }
  TDPAttr* part = AttrPart();
  if (part != nullptr && IsValidAddr(part->AttrAddr())) SetControlEntity(button_, part->AttrAddr(), kEntityBind);
}

// Options that exist are kept. New ones start from the class known now, and DesignTargetClass
// consults them first from then on.
void TDCustomRefButton::EnsureFormOptions() {
  if (form_options_ != nullptr) return;
  TOMType* cls = DesignTargetClass();
  if (cls != nullptr) form_options_ = TFormLoadOptions::CreateForClass(*cls->Address());
}

void TDCustomRefButton::ShowClassForms() {
  TOMType* cls = DesignTargetClass();
  if (cls == nullptr || !RefFieldHooks().CreateFormListPage) return;
  // Freed again when it cannot be shown; the button owns it from then on.
  std::unique_ptr<TQXPropHostDialog> dialog;
  {
    TLayoutScope scope;
    dialog.reset(new TQXPropHostDialog(this));
  }
  dialog->SetName("ClassFormListDialog");
  TQXPropPanelCustom* page = RefFieldHooks().CreateFormListPage(dialog.get(), CopyTypeAddr(cls->Address()));
  page->Caption = Format("Список форм класса \"%s\"", {GetEntityCaption(cls)});
  dialog->SetPropPanel(page);
  dialog->SetParent(MainWindow());
  if (button_ != nullptr) dialog->SetTarget(button_);
  dialog->Show();
  (void)dialog.release();
}

TQXButton* TDCustomRefButton::MakeButton(int32_t width, int32_t height) {
  button_ = new TQXButton(this);
  PrepareFieldControl(button_, this, width, height);
  button_->Image()->SetStyle(9);
  // The left button (or a key) opens the form; a right click is the design menu's.
  button_->Properties()->OnClick = [this](TObject*, const TClickInfo& info) {
    if (info.Button == mbLeft) OpenForm();
  };
  SetVisual(button_);
  return button_;
}

void TDCustomRefButton::DestroyVisual() {
  // The entity lets go of the control first.
  std::unique_ptr<TQXButton> button(button_);
  // The local owner keeps the button alive until the base class has finished with it. Clearing the
  // member first makes UpdateEnabled and UpdateButtonImage skip the button if they are called
  // meanwhile.
  button_ = nullptr;
  TEditableDataFieldCustom::DestroyVisual();
}

void TDCustomRefButton::AfterLoad() {
  TEditableDataFieldCustom::AfterLoad();
  // Hint and view are refreshed after the inherited step, when the loaded state is in place.
  HintChanged();
  UpdateView();
}

void TDCustomRefButton::AttachDataPart() {
  TEditableDataFieldCustom::AttachDataPart();
  UpdateButtonImage();
  UpdateEnabled();
}

void TDCustomRefButton::ShowValue() { UpdateEnabled(); }

void TDCustomRefButton::UpdateControlState() {
  TEditableDataFieldCustom::UpdateControlState();
  UpdateEnabled();
}

void TDCustomRefButton::ModeChanged() {
  TEditableDataFieldCustom::ModeChanged();
  UpdateEnabled();
}

void TDCustomRefButton::UpdateView() {
  TEditableDataFieldCustom::UpdateView();
  UpdateButtonImage();
}

void TDCustomRefButton::SourceStateChanged() {
  TEditableDataFieldCustom::SourceStateChanged();
  UpdateEnabled();
}

void TDCustomRefButton::HintChanged() {
  TEditableDataFieldCustom::HintChanged();
  CopyFieldHint(this, button_);
}

void TDCustomRefButton::GetCaption(std::string& text) {
  TOMType* cls = DesignTargetClass();
  if (cls != nullptr)
    GetEntityCaption(cls, text);
  else
    TEditableDataFieldCustom::GetCaption(text);
}

TQXImage* TDCustomRefButton::GetIcon() { return button_ != nullptr ? button_->Image()->Image() : nullptr; }

void TDCustomRefButton::LoadFromMaker(TObjMaker& maker) {
  TEditableDataFieldCustom::LoadFromMaker(maker);
  if (PCell cell = TComponentSaver::ReadNamedValue(maker, kSuccTypeAddrValue))
    succ_type_addr_ = ValueFromCellAs<TOMTypeAddr>(cell);
  // Options are replaced only when the maker yields some, so a missing entry does not clear those
  // already held.
  if (std::unique_ptr<TFormLoadOptions> options = ReadFormOptionsValue(maker)) form_options_ = std::move(options);
}

void TDCustomRefButton::SaveToMaker(TObjMaker& maker) {
  TEditableDataFieldCustom::SaveToMaker(maker);
  if (IsValidAddr(succ_type_addr_.get()))
    TComponentSaver::WriteNamedValue(maker, kSuccTypeAddrValue, TCustomValue::ToCell(succ_type_addr_.get()).release());
  WriteFormOptionsValue(maker, form_options_.get());
}

void TDCustomRefButton::ListPropPanels(std::vector<TClass>& panels) {
  // Added before the inherited call, so the forms page precedes the pages the base class appends.
  panels.push_back(TRefFormPanel::StaticClass());
  TEditableDataFieldCustom::ListPropPanels(panels);
}

void TDCustomRefButton::DeclareProperties(TPropertyDeclarer<TDCustomRefButton>& d) {
  d.Boolean("CanCreate", &TDCustomRefButton::CanCreate, &TDCustomRefButton::SetCanCreate, false);
  d.Boolean("ModalMode", &TDCustomRefButton::ModalMode, &TDCustomRefButton::SetModalMode, false);
}

// --- TDRefButton, TDRefIcon ---

void TDRefButton::CreateVisual() {
  TDCustomRefButton::CreateVisual();
  MakeButton(30, 30);
  UpdateView();
}

bool TDRefButton::CanPlaceIn(TClass, TCustomScenarioEntity* parent) {
  // The two button classes take different container kinds, 2 here and 1 for TDRefIcon, so no
  // container accepts both.
  return IsFormDesignerContainer(parent) && parent->GetContainerKind() == 2;
}

void TDRefIcon::CreateVisual() {
  TDCustomRefButton::CreateVisual();
  MakeButton(40, 40)->SetTransparent(true);
  CreateLinkedLabel(3);
  UpdateView();
}

bool TDRefIcon::CanPlaceIn(TClass, TCustomScenarioEntity* parent) {
  return IsFormDesignerContainer(parent) && parent->GetContainerKind() == 1;
}

// --- TRefFormPanel ---

TRefFormPanel::TRefFormPanel(TComponent* owner) : TSEPropPanel(owner) {
  Caption = "Формы";
  ImageName = "::new::edit";
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 0, 4);
  // The page comes from a hook and may stay null, so loading and applying check for it.
  if (RefFieldHooks().CreateOptionsPage) options_page_ = RefFieldHooks().CreateOptionsPage(this);
  create_box_ = CreateCheckBox("Возможность создавать объект по ссылке при его отсутствии", nullptr);
  modal_box_ = CreateCheckBox("Модальное открытие формы", nullptr);
}

bool TRefFormPanel::LoadValues() {
  TDCustomRefButton* field = Field();
  if (field == nullptr) return true;
  const TRefKind kind = field->RefKind();
  // An unsupported reference stops the loading before any control is changed.
  if (kind == TRefKind::None) RaiseError("Неизвестный тип ссылки");
  const bool creatable = field->IsCreatable();
  create_box_->SetVisible(creatable);
  create_box_->SetChecked(field->CanCreate());
  modal_box_->SetChecked(field->ModalMode());
  // A list gives 4, a creatable single reference 3 and any other single reference 2.
  options_mode_ = kind == TRefKind::List ? 4 : creatable ? 3 : 2;
  // Must precede the binding below, which hands the field's own options object to the hosted page.
  field->EnsureFormOptions();
  if (options_page_ != nullptr) {
    RefFieldHooks().BindOptionsPage(*options_page_, field->FormOptions(), options_mode_);
    if (!options_page_->LoadValues()) return false;
  }
  return true;
}

bool TRefFormPanel::ApplyChanges() {
  TDCustomRefButton* field = Field();
  if (field == nullptr) return true;
  // The hosted page goes first: if it refuses, both flags of the field stay unchanged.
  if (options_page_ != nullptr && !options_page_->ApplyChanges()) return false;
  // A hidden box means creation does not apply to this reference, so the stored flag is left as it
  // is.
  if (create_box_->Visible()) field->SetCanCreate(create_box_->Checked());
  field->SetModalMode(modal_box_->Checked());
  // Called here as well because a hidden box skips SetCanCreate, which would otherwise refresh the
  // button.
  field->UpdateEnabled();
  return true;
}

// Each class is registered twice, as an entity class and as an editable field class; a new button
// class needs both.
void RefFieldsInitialize() {
  EntityClasses()->RegisterClasses({TDRefButton::StaticClass(), TDRefIcon::StaticClass()});
  RegisterEditableFieldClass<TDRefButton>();
  RegisterEditableFieldClass<TDRefIcon>();
}

}  // namespace qx
