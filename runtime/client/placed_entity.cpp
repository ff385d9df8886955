/*
 * Connects entities placed on a form with the client session, and keeps the session's selection of
 * them. An entity finds its session through its ancestors and uses it for run or design mode, mode
 * change signals, new data sources and right clicks. Entities with OptUserSettings get a GUID in
 * design mode; in run mode that GUID and the user's name identify the store read after loading and
 * written before destruction. Changing an entity's Selected state updates the selection, which
 * holds plain pointers and relies on free notifications to drop entities that go. Its change
 * signal is posted through AppSignals instead of being emitted on the spot.
 */
#include "runtime/client/placed_entity.h"

#include <algorithm>

#include "foundation/cells/errors.h"
#include "foundation/components/component_saver.h"
#include "foundation/identifiers/guid_text.h"
#include "foundation/registry/app_config.h"
#include "platform/exceptions.h"
#include "platform/format.h"
#include "runtime/client/client_session.h"
#include "runtime/core/app_signals.h"

namespace qx {

namespace {

const char kGuidValue[] = "GUID";

TScenarioEntity* AsScenarioEntity(TCustomScenarioEntity* entity) {
  if (entity == nullptr) return nullptr;
  auto* placed = dynamic_cast<TScenarioEntity*>(entity);
  if (placed == nullptr) RaiseInvalidCast();
  return placed;
}

// Inside the classes the plain name finds the component's own Destroying member, so their methods
// must write ::qx::Destroying to reach this test.
bool Destroying(const TComponent& component) { return component.ComponentState().Contains(csDestroying); }

}  // namespace

// --- TScenarioEntity ---

TScenarioEntity::~TScenarioEntity() {
  Destroying();
  SetIcon(nullptr);
}

// Looks only at the session_ already stored in each ancestor and keeps the nearest one. Once found
// it is answered without walking up again; a failed search is not remembered, so an entity that
// gets a parent later can still find its session.
TClientSession* TScenarioEntity::GetSession() {
  if (session_ != nullptr) return session_;
  for (TCustomScenarioEntity* up = Parent(); up != nullptr; up = up->Parent()) {
    auto* placed = dynamic_cast<TScenarioEntity*>(up);
    if (placed != nullptr && placed->session_ != nullptr) {
      session_ = placed->session_;
      break;
    }
  }
  return session_;
}

// Nil at the top of the tree; a parent that is not a TScenarioEntity raises the invalid cast error
// instead of passing for nil.
TScenarioEntity* TScenarioEntity::GetParent() const { return AsScenarioEntity(Parent()); }

TScenarioEntity* TScenarioEntity::GetChild(int index) const {
  return AsScenarioEntity(TCustomScenarioEntity::GetChild(index));
}

// The walk starts at the parent, so an entity is not its own ancestor.
bool TScenarioEntity::HasAncestor(const TCustomScenarioEntity* entity) const {
  for (const TCustomScenarioEntity* up = Parent(); up != nullptr; up = up->Parent())
    if (up == entity) return true;
  return false;
}

// Unlike HasAncestor, this starts at the entity itself. The first match ends the search, even when
// it is no TScenarioEntity and the answer is therefore nil.
TScenarioEntity* TScenarioEntity::FindParentOfClass(TClass cls) {
  for (TCustomScenarioEntity* up = this; up != nullptr; up = up->Parent())
    if (up->InheritsFrom(cls)) return dynamic_cast<TScenarioEntity*>(up);
  return nullptr;
}

std::unique_ptr<std::vector<TClass>> TScenarioEntity::PropPanelsOf(TScenarioEntity* entity) {
  auto list = std::make_unique<std::vector<TClass>>();
  if (entity != nullptr) entity->ListPropPanels(*list);
  return list;
}

void TScenarioEntity::FocusVisual() {
  if (Control() != nullptr) Control()->BeginEdit();
}

void TScenarioEntity::SetIcon(std::unique_ptr<TQXImage> image) { icon_ = std::move(image); }

void TScenarioEntity::SetUserHint(const std::string& value) {
  if (value == user_hint_) return;
  user_hint_ = value;
  HintChanged();
}

void TScenarioEntity::GetHint(std::string& text) {
  text = user_hint_;
  if (text.empty()) GetDefaultHint(text);
}

// Without a session the answer is false, so such an entity counts as being designed.
bool TScenarioEntity::InRunMode() {
  TClientSession* session = GetSession();
  return session != nullptr && session->RunMode();
}

// An existing GUID is never replaced, since the user settings are stored under it. In run mode
// none is made, so an entity loaded without one stays without, and its settings are neither loaded
// nor saved.
void TScenarioEntity::AssignGUID() {
  if (!IsNullGUID(guid_)) return;
  if (InRunMode()) return;
  guid_ = NewGUID();
}

std::unique_ptr<TConfigStore> TScenarioEntity::UserSettingsStore() {
  TClientSession* session = GetSession();
  const std::string user = session != nullptr ? session->LoginInfo.UserName : std::string();
  // User "u1" gets a store named "u1_" followed by the GUID's hex digits, so each user has
  // separate settings for the same entity.
  return std::make_unique<TConfigStore>(Format("%s_%s", {user, GUIDToHex(guid_)}));
}

void TScenarioEntity::ApplyRunHint() {
  if (::qx::Destroying(*this) || (State() & StActive) == 0 || !InRunMode()) return;
  if (Control() != nullptr) Control()->SetHint("");
}

void TScenarioEntity::HandleModeChange(TObject*, intptr_t) { ModeChanged(); }

// The signal's param carries the address of a TClickInfo. Only a right click outside run mode
// reaches the session.
void TScenarioEntity::HandleVisualClick(TObject*, intptr_t param) {
  const auto* info = reinterpret_cast<const TClickInfo*>(param);
  if (info == nullptr || info->Button != mbRight) return;
  TClientSession* session = GetSession();
  if (session == nullptr || session->RunMode()) return;
  session->EntityClicked(this, info->ScreenPoint, info->Point);
}

void TScenarioEntity::GetCaption(std::string& text) { text = ClassName(); }

void TScenarioEntity::GetKindCaption(std::string& text) { text = ClassName(); }

void TScenarioEntity::GetDesignHint(std::string& text) {
  std::string kind;
  GetKindCaption(kind);
  text = Format("« %s »", {kind});
  if (DataSource() != nullptr) {
    std::string source;
    DataSource()->GetCaption(source);
    text += "\r" + Format("Источник данных: %s", {source});
  }
}

void TScenarioEntity::ConnectModeChange() {
  TClientSession* session = GetSession();
  // mode_source_ remembers the session already connected, so creating the visual again does not
  // connect the handler twice.
  if (session == nullptr || mode_source_ == session) return;
  GetConnections()->Connect(session->ModeChangedSignal(), SignalMethod<&TScenarioEntity::HandleModeChange>(this));
  mode_source_ = session;
}

void TScenarioEntity::CreateVisual() {
  TCustomScenarioEntity::CreateVisual();
  if ((State() & StActive) == 0) ConnectModeChange();
  if ((Options() & OptUserSettings) != 0) AssignGUID();
}

void TScenarioEntity::DestroyVisual() {
  if (TSignalConnections* connections = Connections())
    connections->DisconnectMethod(SignalMethod<&TScenarioEntity::HandleModeChange>(this));
  // Cleared along with the connection; otherwise ConnectModeChange would take the session for
  // connected and the next visual would miss mode changes.
  mode_source_ = nullptr;
  TCustomScenarioEntity::DestroyVisual();
}

void TScenarioEntity::AfterLoad() {
  TCustomScenarioEntity::AfterLoad();
  // Activate leaves out ModeChanged while the entity is loading, so it is called here once the
  // load is complete.
  ModeChanged();
  if ((Options() & OptUserSettings) == 0) return;
  AssignGUID();
  if (InRunMode() && !IsNullGUID(guid_)) {
    std::unique_ptr<TConfigStore> store = UserSettingsStore();
    LoadUserSettings(store.get());
  }
}

void TScenarioEntity::VisualAssigned() {
  TCustomScenarioEntity::VisualAssigned();
  if (Control() != nullptr && GetVisual() != nullptr)
    if (TSignal* clicks = Control()->GetClickSignal())
      GetConnections()->Connect(clicks, SignalMethod<&TScenarioEntity::HandleVisualClick>(this));
}

void TScenarioEntity::DataSourceChanged(TCustomDataSource* old_source) {
  TCustomScenarioEntity::DataSourceChanged(old_source);
  // Runs after the base class, so in run mode the control's hint ends up empty whatever was set
  // before.
  ApplyRunHint();
}

void TScenarioEntity::SelectedChanged() {
  TClientSession* session = GetSession();
  if (session == nullptr) return;
  if (Selected)
    session->Selection()->Add(this);
  else
    session->Selection()->Remove(this);
}

TCustomDataSource* TScenarioEntity::CreateDataSource() {
  TClientSession* session = GetSession();
  if (session == nullptr) RaiseError("Сущность не принадлежит сеансу");
  TCustomDataSource* source = session->NewDataSource();
  // The source takes over the entity's loading state, so one made in the middle of a load counts
  // as loading too.
  source->Loading = IsLoading();
  return source;
}

void TScenarioEntity::LoadFromMaker(TObjMaker& maker) {
  TCustomScenarioEntity::LoadFromMaker(maker);
  if ((Options() & OptUserSettings) == 0) return;
  // Cleared first, so a record without a usable value does not leave the previous GUID in place.
  // AfterLoad then assigns a new one in design mode.
  ClearGUID(guid_);
  PCell cell = TComponentSaver::ReadNamedValue(maker, kGuidValue);
  if (cell != nullptr && CellType(cell) == ctGUID && CellDataSize(cell) == 16) CellToGUID(cell, guid_);
}

void TScenarioEntity::SaveToMaker(TObjMaker& maker) {
  TCustomScenarioEntity::SaveToMaker(maker);
  if ((Options() & OptUserSettings) == 0 || IsNullGUID(guid_)) return;
  TComponentSaver::WriteNamedValue(maker, kGuidValue, GUIDCell(guid_));
}

void TScenarioEntity::Activate() {
  TCustomScenarioEntity::Activate();
  if (!IsLoading()) ModeChanged();
  ApplyRunHint();
}

void TScenarioEntity::BeforeDestruction() {
  TCustomScenarioEntity::BeforeDestruction();
  // The same conditions under which AfterLoad reads the settings: the option, a GUID and run mode.
  if ((Options() & OptUserSettings) == 0 || IsNullGUID(guid_) || !InRunMode()) return;
  std::unique_ptr<TConfigStore> store = UserSettingsStore();
  SaveUserSettings(store.get());
}

void TScenarioEntity::DeclareProperties(TPropertyDeclarer<TScenarioEntity>& d) {
  d.String("UserHint", &TScenarioEntity::UserHint, &TScenarioEntity::SetUserHint);
}

// --- TScenarioSelection ---

TScenarioSelection::TScenarioSelection(TComponent* owner)
    : TComponent(owner), change_signal_(std::make_unique<TSignal>(nullptr)) {}

TScenarioSelection::~TScenarioSelection() {
  // Marks the selection as being destroyed first; Notification and DropGoingAway then post no
  // change. Revoke withdraws the deferred calls that would otherwise reach a freed object.
  Destroying();
  if (AppSignals() != nullptr) AppSignals()->Revoke(this);
  for (TScenarioEntity* entity : items_) RemoveFreeNotification(entity);
  if (current_ != nullptr) RemoveFreeNotification(current_);
}

// Current alone counts as a selection of one when the list is empty, and GetItem follows the same
// rule: it then answers Current for whatever index is given.
int32_t TScenarioSelection::Count() const {
  if (!items_.empty()) return static_cast<int32_t>(items_.size());
  return current_ != nullptr ? 1 : 0;
}

TScenarioEntity* TScenarioSelection::GetItem(int32_t index) const {
  if (items_.empty()) return current_;
  return items_.at(static_cast<size_t>(index));
}

bool TScenarioSelection::Listed(const TScenarioEntity* entity) const {
  return std::find(items_.begin(), items_.end(), entity) != items_.end();
}

void TScenarioSelection::Watch(TScenarioEntity* entity) { FreeNotification(entity); }

void TScenarioSelection::Unwatch(TScenarioEntity* entity) {
  // The notification stays while the entity is still Current or listed elsewhere.
  if (entity == nullptr || entity == current_ || Listed(entity)) return;
  RemoveFreeNotification(entity);
}

// A newly added entity becomes Current; one already listed leaves Current alone. The list accepts
// repeats, and each Remove takes out one occurrence. With Current A and an empty list, adding B
// makes B Current, drops the watch on A and leaves B as the only item.
void TScenarioSelection::Add(TScenarioEntity* entity) {
  if (entity == nullptr) return;
  if (current_ == nullptr || !Listed(entity)) SetCurrent(entity);
  items_made_ = true;
  items_.push_back(entity);
  Watch(entity);
  if (AppSignals() != nullptr) AppSignals()->PostCall(DeferredMethod<&TScenarioSelection::DropForeignEditing>(this));
  PostChange();
}

void TScenarioSelection::Remove(TScenarioEntity* entity) {
  // Until the first Add this does nothing, even for the entity that is Current.
  if (entity == nullptr || !items_made_) return;
  auto it = std::find(items_.begin(), items_.end(), entity);
  if (it != items_.end()) items_.erase(it);
  // With A, B, C listed and C Current, removing C makes A Current. The erase comes first so that
  // front() is not the entry just removed.
  if (entity == current_) SetCurrent(items_.empty() ? nullptr : items_.front());
  Unwatch(entity);
  PostChange();
}

void TScenarioSelection::DropGoingAway() {
  const auto going = [](const TScenarioEntity* e) { return ::qx::Destroying(*e); };
  bool changed = std::erase_if(items_, going) > 0;
  if (current_ != nullptr && going(current_)) {
    // Set directly, without SetCurrent: the new Current comes from the list and is therefore
    // watched already.
    current_ = items_.empty() ? nullptr : items_.front();
    changed = true;
  }
  if (changed && !::qx::Destroying(*this)) PostChange();
}

void TScenarioSelection::SetCurrent(TScenarioEntity* entity) {
  if (entity == current_) return;
  TScenarioEntity* old = current_;
  current_ = entity;
  if (entity != nullptr) Watch(entity);
  // Comes after current_ has changed, since Unwatch keeps the notification of whatever is Current.
  // No change is posted here; that is left to the callers.
  Unwatch(old);
}

void TScenarioSelection::BeginIteration(TIterator& iterator, uint8_t flag) const {
  iterator.Flag = flag;
  iterator.Entity = nullptr;
  // Iteration runs from the last item to the first: with three items, indexes 2, 1, 0. Removing
  // the entity just answered leaves the lower indexes valid.
  iterator.Index = Count() - 1;
}

bool TScenarioSelection::Next(TIterator& iterator) const {
  iterator.Entity = nullptr;
  if (iterator.Index < 0) return false;
  iterator.Entity = GetItem(iterator.Index);
  --iterator.Index;
  return true;
}

void TScenarioSelection::NotifyChange() { change_signal_->Emit(0); }

void TScenarioSelection::PostChange() {
  // Connections are checked when the change is posted, so a handler connected afterwards does not
  // hear of this change.
  if (!change_signal_->HasConnections() || AppSignals() == nullptr) return;
  AppSignals()->PostCall(DeferredMethod<&TScenarioSelection::NotifyChange>(this));
}

// The last item, the one added most recently, decides which form may keep editing. With A and B on
// form 1 and C on form 2 added last, editing stops on B and then A. As a deferred call it works on
// the selection as it stands when it runs.
void TScenarioSelection::DropForeignEditing() {
  const int32_t count = Count();
  if (count == 0) return;
  const TCustomScenarioEntity* form = TCustomScenarioEntity::GetOwnerForm(GetItem(count - 1));
  for (int32_t i = count - 2; i >= 0; --i) {
    TScenarioEntity* entity = GetItem(i);
    if (TCustomScenarioEntity::GetOwnerForm(entity) == form || entity->Control() == nullptr) continue;
    try {
      entity->Control()->SetEditing(false);
    } catch (const Exception&) {
      // Only panels edit in place; the others have nothing to stop.
    }
  }
}

void TScenarioSelection::Notification(TComponent* component, TComponentOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != opRemove) return;
  // A listed entity that goes leaves the list; a Current one leaves Current empty.
  bool changed = std::erase_if(items_, [component](TScenarioEntity* e) { return e == component; }) > 0;
  if (current_ != nullptr && current_ == component) {
    current_ = nullptr;
    changed = true;
  }
  if (changed && !::qx::Destroying(*this)) PostChange();
}

// --- TSEPropPanel ---

void TSEPropPanel::SetEntity(TComponent* component) {
  if (component == entity_) return;
  // Stored before EntityChanged, so that method already sees the new component, which may be nil.
  entity_ = component;
  EntityChanged();
}

}  // namespace qx
