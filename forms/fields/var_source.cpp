/*
 * Lets a form field show and edit a global variable kept by the data source. A read fills the
 * field's value once and sets a flag; a new address, a new source or a change signal for the same
 * variable drops the flag, so the next refresh reads again. Applying writes a copy back and asks
 * the source to refresh. For the designer, a dialog narrows the choice from source to variable to
 * field kind, and the plug-in builds the field from the answer. Sources without a variable list
 * are bound to the session's list before they are used.
 */
#include "forms/fields/var_source.h"

#include <utility>

#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
#include "controls/widgets/combo_box.h"
#include "forms/core/entity_icons.h"
#include "forms/core/entity_placer.h"
#include "forms/fields/ds_select_combo.h"
#include "foundation/components/component_saver.h"
#include "metaedit/persist/entity_captions.h"
#include "model/atoms/value_physic.h"
#include "model/declared/declaration.h"
#include "model/om/om_entities.h"
#include "model/om/om_vars.h"
#include "model/values/values.h"
#include "platform/exceptions.h"
#include "runtime/client/client_session.h"
#include "runtime/core/class_registries.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/records/om_value.h"
#include "runtime/records/var_list.h"

namespace qx {

namespace {

// Shared by SaveToMaker and LoadFromMaker; it must stay the same for stored forms to find their
// variable.
constexpr const char* kVarAddrValue = "VarAddr";

// Fills the box with the variables of the list, each as its model entity; the item's data is the
// slot.
void FillVariables(TQXComboBox* box, TSCVarList* vars) {
  box->SetItemIndex(-1);
  box->Clear();
  if (vars == nullptr) return;
  for (int32_t slot = 0; slot < vars->Count(); ++slot) {
    const TOMVarAddr* addr = vars->AddrAt(slot);
    // Skipped slots make item index and slot differ: with slot 1 empty, slots 0 and 2 become items
    // 0 and 1, the second with data 2. The variable is therefore read from the item's entity, not
    // from its index.
    if (addr == nullptr) continue;
    TQXComboItem* item = box->AddItem("", "", slot);
    SetControlEntity(item, addr, kEntityIcon | kEntityCaption | kEntityBind);
  }
}

// The variable the item stands for; nil for none.
const TOMVarAddr* ItemVar(const TQXCustomTreeItem* item) {
  return item != nullptr ? dynamic_cast<const TOMVarAddr*>(GetControlEntity(item)) : nullptr;
}

void SelectVariable(TQXComboBox* box, const TOMVarAddr* addr) {
  TQXTreeItemList* items = box->GetItems();
  // A null address skips the loop and ends in the cleared selection below. Addresses are compared
  // by content, since the value source holds its own clone rather than the list's object.
  for (int32_t i = 0; addr != nullptr && i < items->Count(); ++i)
    if (const TOMVarAddr* held = ItemVar(items->GetItem(i)); held != nullptr && held->Equals(*addr)) {
      box->SetItemIndex(i);
      return;
    }
  box->SetItemIndex(-1);
}

// A client source made outside a session's start has no global-variable list of its own yet: the
// session's is the one its global variables live in.
TSCVarList* BindSessionVars(TClDataSource* source, TClientSession* session) {
  if (source == nullptr) return nullptr;
  // Only fills a gap: a source that already has a list keeps it. Without a session the result may
  // still be null, so callers check it.
  if (source->GlobalVars() == nullptr && session != nullptr) source->SetGlobalVars(session->Variables());
  return source->GlobalVars();
}

}  // namespace

// --- TDPVar ---

std::unique_ptr<TDPVar> TDPVar::CreateFor(const TOMVarAddr& var_addr) {
  auto part = std::make_unique<TDPVar>(nullptr);
  // Clones, so the caller's address may go away afterwards; PlaceVar passes one that lives in its
  // dialog.
  part->SetVarAddr(var_addr.Clone());
  return part;
}

void TDPVar::SetVarAddr(std::unique_ptr<TOMVarAddr> value) {
  // The same pointer coming back must not get a second owner; returning here also spares a
  // needless reread and state change.
  if (value != nullptr && value.get() == var_addr_.get()) {
    static_cast<void>(value.release());
    return;
  }
  var_addr_ = std::move(value);
  // Looks through var_addr_, so the new address has to be in place first.
  TType* type = VarType();
  ValueClass = type != nullptr ? ValueEngine().AtomClassOf(type->IDT) : nullptr;
  // The value read so far belongs to the previous variable. The flag falls before the state change
  // is announced, so a refresh started by it does not return early with the old value.
  value_read_ = false;
  DoStateChanged();
}

// Walks from address to variable to type to declaration, and a gap at any step gives null. Callers
// turn that into no value class, no value, an empty template or type id 0.
TType* TDPVar::VarType() const {
  TOMCustomVar* var = SCVarOf(var_addr_.get());
  TOMType* type = var != nullptr ? var->GetVarType() : nullptr;
  return type != nullptr ? type->Decl : nullptr;
}

uint8_t TDPVar::VarPhysic() const {
  TOMCustomVar* var = SCVarOf(var_addr_.get());
  return var != nullptr ? var->GetValPhys() : 0;
}

TSCVarList* TDPVar::GlobalVarList() { return BindSessionVars(DataSource(), Session); }

bool TDPVar::CanModify() { return var_addr_ != nullptr && var_addr_->IsValid(); }

std::unique_ptr<TAtomVal> TDPVar::CreateValue() {
  if (var_addr_ == nullptr || !var_addr_->IsValid()) return nullptr;
  TType* type = VarType();
  if (type == nullptr) return nullptr;
  // Takes the complexity from VarPhysic, which ApplyValue also uses for the copy it stores, so
  // both sides describe the variable alike.
  return ValueEngine().NewAtomVal(type, PhysicComplexity(VarPhysic()), 0, nullptr);
}

void TDPVar::RefreshValue() {
  // Repeated refreshes stop here after one read, which also protects a value being edited from
  // being overwritten by the stored one.
  if (value_read_ || Value() == nullptr) return;
  TClDataSource* source = DataSource();
  // Empties the value without marking it read, so a refresh after a source arrives still fetches
  // the variable.
  if (source == nullptr) {
    Value()->Clear();
    return;
  }
  // Called for its side effect: the source gets the session's list if it has none, before the
  // variable is looked up in it.
  GlobalVarList();
  TOMValue* stored = source->GetVarValue(*var_addr_);
  if (stored != nullptr && stored->GetValue() != nullptr)
    Value()->AssignFrom(*stored->GetValue(), true);
  else
    Value()->Clear();
  // A variable without a stored value counts as read too; the cleared value stays until something
  // drops the flag.
  value_read_ = true;
}

void TDPVar::ApplyValue() {
  TDPCustomText::ApplyValue();
  TClDataSource* source = DataSource();
  if (source == nullptr || Value() == nullptr || var_addr_ == nullptr) return;
  // Binds the list as in RefreshValue, so that the write finds the place the global variables live
  // in.
  GlobalVarList();
  TType* type = VarType();
  TOMValue copy(type != nullptr ? type->IDT : 0, VarPhysic());
  // Stores a clone, leaving the field's own value untouched and separate from the stored one.
  copy.SetValue(Value()->Clone(true));
  source->SetVarValue(*var_addr_, copy);
  // Comes after the write, so that the refresh meets the new value.
  source->RequestRefresh();
}

void TDPVar::GetAddressText(std::string& text) {
  text.clear();
  if (var_addr_ != nullptr) GetEntityCaption(var_addr_.get(), text);
}

void TDPVar::GetTemplate(std::string& text) {
  TType* type = VarType();
  text = type != nullptr ? type->IOMask : std::string();
}

void TDPVar::DataSourceChanged(TClDataSource* old_source) {
  TDPCustomText::DataSourceChanged(old_source);
  TSignalConnections* connections = GetConnections();
  if (connections != nullptr) {
    // Handlers are dropped by method, whichever source they were tied to. Without this, a repeated
    // call for the same source, as Activate can make, could connect them twice.
    connections->DisconnectMethod(SignalMethod<&TDPVar::VariableChanged>(this));
    connections->DisconnectMethod(SignalMethod<&TDPVar::FirstSelectionChanged>(this));
    if (TClDataSource* source = DataSource()) {
      // Connected only if a list is known; when it is not, Activate runs this method again once
      // the session can supply one.
      if (TSCVarList* vars = GlobalVarList()) connections->Connect(&vars->OnChanged(), SignalMethod<&TDPVar::VariableChanged>(this));
      connections->Connect(&source->OnSelectionChanged(), SignalMethod<&TDPVar::FirstSelectionChanged>(this));
    }
  }
  // Stands outside the connection check, because another source may hold another value even when
  // no signals are in use.
  value_read_ = false;
}

void TDPVar::Activate() {
  TDPCustomText::Activate();
  TSignalConnections* connections = GetConnections();
  if (connections == nullptr || Session == nullptr) return;
  // Disconnecting first keeps a single connection however often the field is activated.
  connections->DisconnectMethod(SignalMethod<&TDPVar::SessionModeChanged>(this));
  connections->Connect(Session->ModeChangedSignal(), SignalMethod<&TDPVar::SessionModeChanged>(this));
  // The session's list is known only now when the field got its session after its source.
  if (DataSource() != nullptr && DataSource()->GlobalVars() == nullptr) DataSourceChanged(DataSource());
}

void TDPVar::VariableChanged(TObject*, intptr_t param) {
  // The signal carries the changed variable's address as an integer, so the sender has to pass a
  // TOMVarAddr pointer.
  const auto* changed = reinterpret_cast<const TOMVarAddr*>(param);
  // The list signals for its variables in common, so others are filtered out by VarID: a change of
  // 7 is ignored by a field bound to 5.
  if (changed == nullptr || var_addr_ == nullptr || changed->VarID != var_addr_->VarID) return;
  // Has to fall before DoChanged, or the refresh that follows would keep the old value.
  value_read_ = false;
  DoChanged();
}

// Works once per connection: it disconnects itself on the first selection and is armed again by
// DataSourceChanged. The read flag is left alone, so this notice causes no second read of a value
// already fetched.
void TDPVar::FirstSelectionChanged(TObject*, intptr_t) {
  if (TSignalConnections* connections = GetConnections())
    connections->DisconnectMethod(SignalMethod<&TDPVar::FirstSelectionChanged>(this));
  DoChanged();
}

void TDPVar::SessionModeChanged(TObject*, intptr_t) {
  // Reacts only when the session is now in run mode; a switch to another mode passes without a
  // notice.
  if (Session != nullptr && Session->RunMode()) DoChanged();
}

void TDPVar::SaveToMaker(TObjMaker& maker) {
  TDPCustomText::SaveToMaker(maker);
  if (var_addr_ != nullptr) TComponentSaver::WriteNamedValue(maker, kVarAddrValue, var_addr_->ToCell().release());
}

void TDPVar::LoadFromMaker(TObjMaker& maker) {
  TDPCustomText::LoadFromMaker(maker);
  PCell cell = TComponentSaver::ReadNamedValue(maker, kVarAddrValue);
  // A stream without the value keeps the address the part has.
  if (cell == nullptr) return;
  auto addr = std::make_unique<TOMVarAddr>();
  addr->LoadFromCell(cell);
  // The setter also derives the value class and drops the read flag, which assigning the member
  // directly would miss.
  SetVarAddr(std::move(addr));
}

TClass TDPVar::GetPropPanelClass(TClass) { return TDPVarPropPanel::StaticClass(); }

// --- TDPVarPropPanel ---

TDPVarPropPanel::TDPVarPropPanel(TComponent* owner) : TDataPartPropPanel(owner) {
  TLayoutScope scope;
  SetCurrentLayout(OwnLayout());
  var_box_ = CreateComboBox("Переменная", 1, nullptr);
  // Choice from the list only: a typed name would have no model entity behind it for ItemVar to
  // return.
  var_box_->SetEditable(false);
}

bool TDPVarPropPanel::LoadValues() {
  if (!TDataPartPropPanel::LoadValues()) return false;
  auto* part = dynamic_cast<TDPVar*>(DataPart());
  // Uses GlobalVarList rather than the source's own getter, so the session's list is bound before
  // the box is filled.
  FillVariables(var_box_, part != nullptr ? part->GlobalVarList() : nullptr);
  SelectVariable(var_box_, part != nullptr ? part->VarAddr() : nullptr);
  return true;
}

bool TDPVarPropPanel::ApplyChanges() {
  if (!TDataPartPropPanel::ApplyChanges()) return false;
  auto* part = dynamic_cast<TDPVar*>(DataPart());
  const TOMVarAddr* chosen = ItemVar(var_box_->SelectedItem());
  // With nothing selected the part keeps its variable, so this page can replace a variable but not
  // remove it.
  if (part != nullptr && chosen != nullptr) part->SetVarAddr(chosen->Clone());
  return true;
}

// --- TVarPlaceDialog ---

TVarPlaceDialog::TVarPlaceDialog(TComponent* owner) : TQXPropDialog(owner) {
  GetCaptionContainer()->SetText("Размещение переменной");
  GetIconContainer()->SetImageName("globalvar::::place");
  StoreState = true;
  TLayoutScope scope;
  OpenLayout(PagePanel(), lkColumn, -1, 4);
  source_box_ = CreateLabelledControl<TDSSelectCombo>("1) Источник данных", 1);
  source_box_->OnChange = [this](TObject*) { SourceChanged(); };
  var_box_ = CreateComboBox("2) Переменная", 1, nullptr);
  var_box_->SetEditable(false);
  var_box_->OnChange = [this](TObject*) { VarChanged(); };
  kind_box_ = CreateComboBox("3) Тип поля", 1, nullptr);
  kind_box_->SetEditable(false);
  kind_box_->OnChange = [this](TObject*) { KindChanged(); };
  FitHeightToMinSize();
  // No kind is chosen yet, so this starts the dialog with Ok disabled.
  KindChanged();
}

TVarPlaceDialog::~TVarPlaceDialog() { SaveStateOnce(); }

void TVarPlaceDialog::Setup(const TDSList* sources, TCustomDataSource* proposed, TCustomScenarioEntity* parent) {
  // Set before SourceChanged, whose chain reaches VarChanged, where the parent helps decide which
  // field kinds apply.
  parent_ = parent;
  source_box_->SetDSList(sources);
  source_box_->SelectDS(proposed);
  // Called directly, so the lower boxes are filled whether or not selecting the source raised
  // OnChange.
  SourceChanged();
}

TCustomDataSource* TVarPlaceDialog::ChosenSource() const { return source_box_->GetSelectedDS(); }

const TOMVarAddr* TVarPlaceDialog::ChosenVar() const { return ItemVar(var_box_->SelectedItem()); }

TClass TVarPlaceDialog::ChosenKind() const {
  const int32_t index = kind_box_->GetItemIndex();
  // The box index is also the index in kinds_. No selection, -1, gives null; with three kinds, 2
  // is the last valid index and 3 gives null.
  return index >= 0 && index < static_cast<int32_t>(kinds_.size()) ? kinds_[static_cast<size_t>(index)] : nullptr;
}

void TVarPlaceDialog::SourceChanged() {
  auto* source = dynamic_cast<TClDataSource*>(ChosenSource());
  // Takes the list as it stands, without binding one; PlaceVar binds the sources before it calls
  // Setup.
  TSCVarList* vars = source != nullptr ? source->GlobalVars() : nullptr;
  FillVariables(var_box_, vars);
  // Refilling the box dropped the chosen variable, so the kinds listed for it must go as well.
  VarChanged();
}

void TVarPlaceDialog::VarChanged() {
  kind_box_->SetItemIndex(-1);
  kind_box_->Clear();
  // Cleared together with the box, since ChosenKind relies on both having the same order and
  // length.
  kinds_.clear();
  if (const TOMVarAddr* addr = ChosenVar()) {
    // Stays at its defaults when the variable cannot be found; the field kinds are then still
    // asked for, with no value type given.
    TFieldValueInfo info;
    if (TOMCustomVar* var = SCVarOf(addr)) {
      info.Physic = var->GetValPhys();
      if (TOMType* type = var->GetVarType(); type != nullptr && type->Decl != nullptr) {
        info.ValueType = type->Decl;
        info.AtomClass = ValueEngine().AtomClassOf(type->Decl->IDT);
      }
    }
    std::unique_ptr<std::vector<TClass>> kinds = TEditableDataFieldCustom::ListApplicableFieldKinds(info, parent_);
    for (TClass kind : *kinds) {
      std::string caption;
      std::string icon;
      TEditableDataFieldCustom::FieldKindCaptionOf(kind, caption);
      TEditableDataFieldCustom::FieldIconNameOf(kind, icon);
      // The size is read before the push below, so the first kind gets 0, the second 1, each
      // matching its place in kinds_.
      kind_box_->AddItem(caption, icon, static_cast<int64_t>(kinds_.size()));
      kinds_.push_back(kind);
    }
  }
  KindChanged();
}

// Testing the kind is enough for the whole dialog, because kinds are listed only while a variable
// is chosen.
void TVarPlaceDialog::KindChanged() { OkAction()->SetEnabled(ChosenKind() != nullptr); }

// --- TVarsPlugin ---

namespace {

TVarsPlugin* g_vars_plugin = nullptr;
// Design kind 2 (the form designer).
constexpr uint8_t kFormDesignerKinds = 1u << 2;

}  // namespace

TVarsPlugin::TVarsPlugin(TCustomApplication* application) : TCoreClientPlugin(application) {
  SetCaption("Переменные");
  Description = "Получатель, предназначенный для работы со сценарными переменными";
  Category = "Дизайн";
  ImageName = "globalvar";
  place_var_action_ = TDesignAction::CreateAction(
      this, 0, [this](TObject*) { PlaceVar(); }, "globalvar::::place", "", "Разместить переменную", "PlaceVarAction",
      kFormDesignerKinds);
  // PlaceVar shows the dialog through this member, so a replacement can answer it without running
  // it on screen.
  RunDialog = [](TVarPlaceDialog& dialog) { return dialog.Execute(); };
  g_vars_plugin = this;
}

TVarsPlugin::~TVarsPlugin() {
  Destroying();
  // Leaves the pointer alone if another plug-in has taken it over since.
  if (g_vars_plugin == this) g_vars_plugin = nullptr;
}

TVarsPlugin* TVarsPlugin::Current() { return g_vars_plugin; }

void TVarsPlugin::SessionStarted() {
  auto* session = dynamic_cast<TClientSession*>(Application()->Session());
  if (session != nullptr) session->AddAction(place_var_action_);
}

TEditableDataFieldCustom* TVarsPlugin::PlaceVar() {
  auto* session = dynamic_cast<TClientSession*>(Application()->Session());
  TScenarioEntity* selected = session != nullptr ? session->Selection()->Current() : nullptr;
  if (selected == nullptr) return nullptr;
  std::unique_ptr<TDSList> sources = selected->GetDataSources(true);
  if (TDSList::CountOf(sources.get()) == 0) RaiseError("Нет источника данных");
  // Prefers the source the entity already uses; otherwise the first of the list, which the count
  // check above has shown to exist.
  TCustomDataSource* proposed = selected->DataSource() != nullptr ? selected->DataSource() : sources->GetSource(0);
  // Covers the whole list, because the user may switch to any of these sources in the dialog.
  // Sources of another class become null in the cast and are passed over.
  for (int32_t i = 0; i < sources->Count(); ++i) BindSessionVars(dynamic_cast<TClDataSource*>(sources->GetSource(i)), session);
  std::unique_ptr<TVarPlaceDialog> dialog;
  {
    TLayoutScope scope;
    dialog.reset(new TVarPlaceDialog(nullptr));
  }
  TWinControl* main = MainWindow();
  dialog->SetParent(main);
  dialog->SetPosition(4);
  if (main != nullptr) {
    // The click position is in screen coordinates, while the dialog, as a child of the main
    // window, is placed in that window's client coordinates.
    const TPoint at = main->ScreenToClient(session->Selection()->ClickPosition1);
    dialog->SetBounds(at.X, at.Y, dialog->Width(), dialog->Height());
  }
  dialog->Setup(sources.get(), proposed, selected);
  // The choices are checked again even after Ok, since RunDialog is replaceable. Leaving here has
  // created no field yet.
  if (!RunDialog(*dialog) || dialog->ChosenKind() == nullptr || dialog->ChosenVar() == nullptr) return nullptr;
  // Must run while the dialog lives: the chosen variable is a reference into the dialog's item,
  // cloned by PlaceField.
  TEditableDataFieldCustom* field = PlaceField(selected, dialog->ChosenKind(), *dialog->ChosenVar(),
                                               dialog->ChosenSource(), session->Selection()->ClickPosition2);
  // Closes the dialog before the focus is set, so that its removal cannot take the focus from the
  // new field.
  dialog.reset();
  if (field != nullptr) field->FocusVisual();
  return field;
}

TEditableDataFieldCustom* TVarsPlugin::PlaceField(TScenarioEntity* parent, TClass kind, const TOMVarAddr& var_addr,
                                                  TCustomDataSource* source, TPoint point) {
  auto* session = dynamic_cast<TClientSession*>(Application()->Session());
  auto* field = dynamic_cast<TEditableDataFieldCustom*>(TCustomScenarioEntity::CreateEntity(kind, parent));
  // A kind that is no editable field fails the cast and is reported by its class name; the code
  // below relies on a non-null field.
  if (field == nullptr) RaiseErrorFmt("Класс \"%s\" не является полем ввода/вывода", ClassNameOf(kind));
  // Owns the field until release(), so an exception while it is set up or placed does not leave it
  // behind.
  TEntityHolder held(field);
  field->SetParent(parent);
  // The session goes in before the source, so that binding the source can already use the
  // session's variable list.
  field->SetSession(session);
  field->SetDataPart(TDPVar::CreateFor(var_addr));
  field->SetDataSource(source);
  field->Activate();
  TEntityPlacer::PlaceEntity(field, point, -1);
  field->ShowVisual();
  held.release();
  return field;
}

// --- TVarsActionMapper ---

void TVarsActionMapper::MapActions() {
  TVarsPlugin* plugin = TVarsPlugin::Current();
  TScenarioSelection* selection = Session != nullptr ? Session->Selection() : nullptr;
  if (plugin == nullptr || selection == nullptr || selection->Count() == 0) return;
  TScenarioEntity* first = selection->GetItem(0);
  // Only the first selected entity counts; one of container kind 0 ends the method before a source
  // list is built.
  if (first->GetContainerKind() == 0) return;
  std::unique_ptr<TDSList> sources = first->GetDataSources(false);
  // PlaceVar raises an error when it finds no source, so the action is held back while this list
  // is empty.
  if (TDSList::CountOf(sources.get()) > 0) OfferAction(plugin->PlaceVarAction());
}

void VarsPartInitialize() {
  RegisterDataPartClass<TDPVar>();
  RegisterPluginClass<TVarsPlugin>();
  ActionMapperClasses()->RegisterClasses({TVarsActionMapper::StaticClass()});
}

}  // namespace qx
