/*
 * Implements a tree of scenario entities that tie a visual control, a data source and an editing
 * order together, plus the link by which one sibling follows another. Parent and child pointers
 * form the tree, while component ownership and free notifications decide who frees whom and clear
 * pointers to things that have gone. Directories, settings and data sources are looked up towards
 * the root, with directories and settings cached on the way. Loading stores numbers and records
 * first, and AfterLoad turns them into pointers once the sources exist. Activate creates the
 * control before the visual, and Deactivate takes them down in reverse.
 */
#include "runtime/scenario/scenario_entity.h"

#include <algorithm>
#include <utility>

#include "foundation/cells/cells.h"
#include "foundation/cells/errors.h"
#include "foundation/components/component_saver.h"
#include "foundation/components/signals.h"
#include "model/om/om_addresses.h"
#include "platform/exceptions.h"
#include "runtime/core/class_registries.h"
#include "runtime/datasource/ds_columns.h"

namespace qx {

namespace {

constexpr const char* kOwnDSListValue = "OwnDSList";
constexpr const char* kDSIndexValue = "DSIndex";
constexpr const char* kLinkValue = "Link";
constexpr const char* kTransferSourceValue = "CB_DataSource";

// The stable sort keeps equal orders as they stand, so a renumbering never reshuffles duplicates.
void SortByEditOrder(std::vector<TCustomScenarioEntity*>& entities) {
  std::stable_sort(entities.begin(), entities.end(),
                   [](const TCustomScenarioEntity* a, const TCustomScenarioEntity* b) {
                     return a->EditOrder() < b->EditOrder();
                   });
}

// Walks depth first, parents before children. A child that is not editable is left out but still
// entered: a plain group holding field A, followed by field B, gives A, B.
void AppendEditChain(const TCustomScenarioEntity& entity, std::vector<TCustomScenarioEntity*>& chain) {
  for (TCustomScenarioEntity* child : entity.GetChildrenInEditOrder(false)) {
    if (child->IsEditable()) chain.push_back(child);
    AppendEditChain(*child, chain);
  }
}

bool IsGoingAway(const TComponent* component) {
  return component->ComponentState().Contains(csDestroying);
}

}  // namespace

// --- TScenarioEntityLink ---

TScenarioEntityLink::TScenarioEntityLink(TComponent* owner) : TCoreComponent(owner) {}

TScenarioEntityLink::~TScenarioEntityLink() {
  // Marks the link as going away, which makes Resolve return at once and not collect slaves again
  // during the teardown.
  Destroying();
  if (master_ != nullptr) RemoveFreeNotification(master_);
  master_ = nullptr;
  // Each slave leaves the list before it is freed, so its own going away finds nothing to remove;
  // one already going away (it started this) is only forgotten.
  while (slaves_ && !slaves_->empty()) {
    TCustomScenarioEntity* slave = slaves_->back();
    slaves_->pop_back();
    RemoveFreeNotification(slave);
    // The slave forgets this master before it goes, so it never sees one half destroyed.
    TScenarioEntityLink& slave_link = slave->Link();
    if (slave_link.master_ != nullptr && slave_link.master_ == Owner()) {
      slave_link.RemoveFreeNotification(slave_link.master_);
      slave_link.master_ = nullptr;
    }
    if (!IsGoingAway(slave)) TCustomScenarioEntity::FreeEntity(slave);
  }
}

TCustomScenarioEntity* TScenarioEntityLink::GetEntity() const {
  return dynamic_cast<TCustomScenarioEntity*>(Owner());
}

// Takes one more than the largest number among the siblings, itself included: 0, 3, 1 gives 4.
// Without a parent the result is 1.
int32_t TScenarioEntityLink::NextMasterID() const {
  int32_t largest = 0;
  TCustomScenarioEntity* entity = GetEntity();
  TCustomScenarioEntity* parent = entity != nullptr ? entity->Parent() : nullptr;
  if (parent != nullptr) {
    for (int i = 0; i < parent->GetChildCount(); ++i)
      largest = std::max(largest, parent->GetChild(i)->Link().MasterID());
  }
  return largest + 1;
}

void TScenarioEntityLink::EnsureMasterID() {
  // 0 means no number yet. A number once given is kept, because slaves refer to their master by
  // it.
  if (master_id_ == 0) master_id_ = NextMasterID();
}

// Records the master's number and drops the old pointer; Resolve finds the new master later. It
// searches among siblings, so master and slave need the same parent. The master must not be null.
void TScenarioEntityLink::LinkTo(TCustomScenarioEntity* master) {
  master->Link().EnsureMasterID();
  slave_id_ = master->Link().MasterID();
  if (master_ != nullptr) RemoveFreeNotification(master_);
  master_ = nullptr;
}

TCustomScenarioEntity* TScenarioEntityLink::FindMaster(int32_t id) const {
  TCustomScenarioEntity* entity = GetEntity();
  TCustomScenarioEntity* parent = entity != nullptr ? entity->Parent() : nullptr;
  // 0 must not be searched for: siblings that never became masters carry it and would match.
  if (parent == nullptr || id == 0) return nullptr;
  for (int i = 0; i < parent->GetChildCount(); ++i) {
    TCustomScenarioEntity* child = parent->GetChild(i);
    if (child->Link().MasterID() == id) return child;
  }
  return nullptr;
}

// Turns the numbers into pointers in both directions, upwards to this entity's master and
// downwards to its slaves. Count and GetItem call it first, so links settle on demand whatever
// order the siblings were loaded in.
void TScenarioEntityLink::Resolve() {
  TCustomScenarioEntity* entity = GetEntity();
  if (entity == nullptr || IsGoingAway(this)) return;
  if (master_ == nullptr && slave_id_ != 0) {
    TCustomScenarioEntity* found = FindMaster(slave_id_);
    // An entity whose two numbers are equal would find itself; it must not become its own master.
    if (found != nullptr && found != entity) {
      master_ = found;
      FreeNotification(found);
      found->Link().AddSlave(entity);
    }
  }
  // Collected once, and only among siblings: an entity not placed yet collects later, and so does
  // one that is loading, whose later siblings are not there yet.
  TCustomScenarioEntity* parent = entity->Parent();
  if (!slaves_ && master_id_ != 0 && parent != nullptr && !entity->IsLoading()) {
    slaves_ = std::make_unique<std::vector<TCustomScenarioEntity*>>();
    for (int i = 0; i < parent->GetChildCount(); ++i) {
      TCustomScenarioEntity* sibling = parent->GetChild(i);
      TScenarioEntityLink& link = sibling->Link();
      if (sibling == entity || link.SlaveID() != master_id_ || link.master_ == entity) continue;
      // A sibling still pointing at another master stops watching it before the pointer is
      // overwritten.
      if (link.master_ != nullptr) link.RemoveFreeNotification(link.master_);
      link.master_ = entity;
      link.FreeNotification(entity);
      AddSlave(sibling);
    }
  }
}

void TScenarioEntityLink::AddSlave(TCustomScenarioEntity* entity) {
  if (!slaves_) slaves_ = std::make_unique<std::vector<TCustomScenarioEntity*>>();
  // A slave can arrive both from its own Resolve and from its master's, so a repeat is ignored.
  if (std::find(slaves_->begin(), slaves_->end(), entity) != slaves_->end()) return;
  slaves_->push_back(entity);
  FreeNotification(entity);
}

int TScenarioEntityLink::Count() {
  Resolve();
  return slaves_ ? static_cast<int>(slaves_->size()) : 0;
}

// Unlike GetChild, which answers null, an index outside the list raises.
TCustomScenarioEntity* TScenarioEntityLink::GetItem(int index) {
  Resolve();
  if (!slaves_ || index < 0 || index >= static_cast<int>(slaves_->size())) RaiseListIndexError(index);
  return (*slaves_)[static_cast<size_t>(index)];
}

void TScenarioEntityLink::Notification(TComponent* component, TComponentOperation operation) {
  TCoreComponent::Notification(component, operation);
  if (operation != opRemove) return;
  // The departing component is compared by pointer alone, as it may be partly destroyed. An
  // emptied slave list stays allocated, so Resolve does not collect the siblings a second time.
  if (component == master_) master_ = nullptr;
  if (slaves_) {
    slaves_->erase(std::remove(slaves_->begin(), slaves_->end(), component), slaves_->end());
  }
}

// The numbers are what gets stored; the pointers are rebuilt from them by Resolve.
void TScenarioEntityLink::DeclareProperties(TPropertyDeclarer<TScenarioEntityLink>& d) {
  d.Integer("SlaveID", &TScenarioEntityLink::SlaveID, &TScenarioEntityLink::SetSlaveID, 0);
  d.Integer("MasterID", &TScenarioEntityLink::MasterID, &TScenarioEntityLink::SetMasterID, 0);
}

// --- TCustomScenarioEntity ---

TCustomScenarioEntity::TCustomScenarioEntity(TComponent* owner)
    : TCoreComponent(owner), link_(new TScenarioEntityLink(this)), change_signal_(new TSignal(this)) {}

TCustomScenarioEntity::~TCustomScenarioEntity() {
  Destroying();
  // The link first, while this entity is whole: the slaves it frees still find their parent.
  delete link_;
  link_ = nullptr;
  // The owned entities go now, the last first, each through BeforeDestruction and while this one
  // is still an entity they can leave; children owned elsewhere only lose their parent.
  FreeOwnedEntities(*this);
  // Children left here belong to other owners. Their parent is cleared directly, since SetParent
  // would call back into this list while it is being walked.
  for (TCustomScenarioEntity* child : children_) child->parent_ = nullptr;
  children_.clear();
  // Leaving the parent lets it announce the removal and renumber the remaining children, unless it
  // is going away itself.
  SetParent(nullptr);
  // Must come before data_source_ is cleared, because ConnectSource works on that pointer.
  ConnectSource(false);
  if (data_source_ != nullptr) RemoveFreeNotification(data_source_);
  data_source_ = nullptr;
  // Needs control_ to reach the visual, so it precedes the reset below.
  ForgetVisual();
  control_.reset();
  // The sources were given a directory in AddDataSource, so they go while this entity's own
  // directory still exists.
  own_sources_.reset();
  directory_.reset();
}

void TCustomScenarioEntity::FreeOwnedEntities(TComponent& owner) {
  // The search starts again from the end after every freeing, because one entity may take others
  // with it, such as the slaves of its link. Entities already going away are passed over, or the
  // loop would keep finding them.
  auto last_owned = [&owner]() -> TCustomScenarioEntity* {
    for (int i = owner.ComponentCount(); i-- > 0;) {
      auto* entity = dynamic_cast<TCustomScenarioEntity*>(owner.Components(i));
      if (entity != nullptr && !IsGoingAway(entity)) return entity;
    }
    return nullptr;
  };
  while (TCustomScenarioEntity* last = last_owned()) FreeEntity(last);
}

// Makes the object without an owner, completes it with AfterConstruction and only then inserts it
// into the owner, so the owner never receives a half-made entity.
TCustomScenarioEntity* TCustomScenarioEntity::CreateEntity(TClass cls, TComponent* owner) {
  if (cls == nullptr || !cls->InheritsFrom(StaticClass())) RaiseAlgorithmError("entity class");
  std::unique_ptr<TObject> made(cls->Create(nullptr));
  auto* entity = dynamic_cast<TCustomScenarioEntity*>(made.get());
  if (entity == nullptr) RaiseAlgorithmError("made is an entity");
  entity->AfterConstruction();
  // Until this point a raise frees the object. With a null owner the caller must free the result.
  made.release();
  if (owner != nullptr) owner->InsertComponent(entity);
  return entity;
}

TCustomScenarioEntity* TCustomScenarioEntity::CreateEntity(std::string_view class_name, TComponent* owner) {
  TClassList* classes = EntityClasses();
  if (classes == nullptr) RaiseAlgorithmError("entity classes exist");
  // A null class from the lookup is refused by the check in the other overload.
  return CreateEntity(classes->FindClass(class_name, StaticClass()), owner);
}

void TCustomScenarioEntity::FreeEntity(TCustomScenarioEntity* entity) {
  // Makes a repeated call harmless, for instance when a link and an owner both reach the same
  // entity during teardown.
  if (entity == nullptr || IsGoingAway(entity)) return;
  // Runs while the entity is complete and not yet marked, so overrides in derived classes can
  // still act on it.
  entity->BeforeDestruction();
  // Going away from here on, while the destructors of its own classes run.
  entity->Destroying();
  delete entity;
}

TCustomScenarioEntity* TCustomScenarioEntity::GetChild(int index) const {
  if (index < 0 || index >= GetChildCount()) return nullptr;
  return children_[static_cast<size_t>(index)];
}

// Gives -1 both without a parent and when the parent no longer lists this entity.
int TCustomScenarioEntity::GetChildIndex() const {
  if (parent_ == nullptr) return -1;
  auto at = std::find(parent_->children_.begin(), parent_->children_.end(), this);
  return at == parent_->children_.end() ? -1 : static_cast<int>(at - parent_->children_.begin());
}

void TCustomScenarioEntity::SetChildIndex(int new_index) {
  const int current = GetChildIndex();
  if (current < 0 || current == new_index) return;
  std::vector<TCustomScenarioEntity*>& list = parent_->children_;
  // Clamped to the valid positions: in A, B, C moving A to 9 means position 2 and gives B, C, A.
  // The second comparison below keeps a last child asked to go past the end from announcing a move
  // that did not happen.
  new_index = std::clamp(new_index, 0, static_cast<int>(list.size()) - 1);
  if (current == new_index) return;
  list.erase(list.begin() + current);
  list.insert(list.begin() + new_index, this);
  parent_->ChildrenChanged(this, kChildMoved);
}

void TCustomScenarioEntity::SetParent(TCustomScenarioEntity* parent) {
  if (parent == parent_) return;
  // The old parent announces the removal while parent_ still points to it; the new one announces
  // the addition after parent_ has changed.
  if (parent_ != nullptr) parent_->RemoveChild(this);
  parent_ = parent;
  // A directory found through the old parent may go with it.
  ForgetCachedDirectory();
  if (parent_ != nullptr) {
    parent_->AddChild(this);
    // The entity is already among the new siblings, so if it is editable its former order counts
    // as well: siblings at 1 and 2 and an own order of 5 give 6.
    SetEditOrder(NextEditOrder());
  }
}

void TCustomScenarioEntity::AddChild(TCustomScenarioEntity* child) {
  children_.push_back(child);
  ChildrenChanged(child, kChildAdded);
}

void TCustomScenarioEntity::RemoveChild(TCustomScenarioEntity* child) {
  auto at = std::find(children_.begin(), children_.end(), child);
  if (at == children_.end()) return;
  children_.erase(at);
  // A parent being destroyed neither announces nor renumbers.
  if (IsGoingAway(this)) return;
  ChildrenChanged(child, kChildRemoved);
  RenumberEditOrder();
}

// The list shrinks because a freed child's destructor calls SetParent(nullptr), which removes it
// here. Starting from the back avoids shifting the rest.
void TCustomScenarioEntity::FreeChildren() {
  while (!children_.empty()) FreeEntity(children_.back());
}

// Starts at the parent, so an entity that is itself a form gets the form around it, or null.
TCustomScenarioEntity* TCustomScenarioEntity::GetOwnerForm(const TCustomScenarioEntity* entity) {
  for (TCustomScenarioEntity* up = entity != nullptr ? entity->parent_ : nullptr; up != nullptr;
       up = up->parent_) {
    if ((up->state_ & StForm) != 0) return up;
  }
  return nullptr;
}

// The entity's own kind wins; 0 means undecided and passes the question to the parent.
int TCustomScenarioEntity::GetEntityDesignKind(const TCustomScenarioEntity* entity) {
  for (; entity != nullptr; entity = entity->parent_) {
    if (const int kind = entity->GetDesignKind(); kind != 0) return kind;
  }
  return 0;
}

void TCustomScenarioEntity::SetState(uint8_t state) {
  // The mask holds the bits that differ: going from binary 0101 to 0110 gives 0011. The new state
  // is stored before StateChanged, so the handler reads the result and learns from the mask what
  // moved. SetOptions works the same way.
  const uint8_t changed = state_ ^ state;
  if (changed == 0) return;
  state_ = state;
  StateChanged(changed);
}

void TCustomScenarioEntity::SetOptions(uint8_t options) {
  const uint8_t changed = options_ ^ options;
  if (changed == 0) return;
  options_ = options;
  OptionsChanged(changed);
}

TObject* TCustomScenarioEntity::GetVisual() const { return control_ ? control_->Object() : nullptr; }

void TCustomScenarioEntity::SetVisual(TObject* component) {
  // A second visual is refused until ForgetVisual or a removal notice has detached the first. The
  // control must exist, so this is called from Activate onwards.
  if (GetVisual() != nullptr) RaiseError("Компонент уже назначен");
  if (component == nullptr) return;
  if (!control_) RaiseAlgorithmError("the control exists");
  control_->SetObject(component);
  // Stores the way back from the visual, which FindEntityByComponent reads.
  control_->SetEntity(this);
  // A visual freed by someone else (its parent window) must not be reached afterwards.
  if (auto* visual = dynamic_cast<TComponent*>(component)) FreeNotification(visual);
  VisualAssigned();
}

// Undoes SetVisual in both directions, so that neither the visual nor the entity can reach the
// other afterwards.
void TCustomScenarioEntity::ForgetVisual() {
  TObject* visual = GetVisual();
  if (visual == nullptr) return;
  if (auto* component = dynamic_cast<TComponent*>(visual)) RemoveFreeNotification(component);
  TControlInterface(visual).SetEntity(nullptr);
  control_->SetObject(nullptr);
}

// Null without a parent, and when the parent's visual is not a panel or does not exist yet.
TWinControl* TCustomScenarioEntity::GetParentContainer() const {
  if (parent_ == nullptr) return nullptr;
  auto* panel = dynamic_cast<TQXCustomPanel*>(parent_->GetVisual());
  return panel != nullptr ? panel->GetChildHost() : nullptr;
}

TCustomScenarioEntity* TCustomScenarioEntity::FindEntityByComponent(TObject* component) {
  if (component == nullptr) return nullptr;
  return dynamic_cast<TCustomScenarioEntity*>(TControlInterface(component).GetEntity());
}

void TCustomScenarioEntity::SetDataSource(TCustomDataSource* source) {
  if (source == data_source_) return;
  TCustomDataSource* old_source = data_source_;
  if (old_source != nullptr) {
    // The old source is disconnected while data_source_ still points to it. The entity watches a
    // source without owning it through this pointer.
    ConnectSource(false);
    RemoveFreeNotification(old_source);
  }
  data_source_ = source;
  if (source != nullptr) FreeNotification(source);
  DataSourceChanged(old_source);
}

TCustomDataSource* TCustomScenarioEntity::GetEffectiveDataSource(const TCustomScenarioEntity* entity) {
  for (; entity != nullptr; entity = entity->parent_) {
    if (entity->data_source_ != nullptr) return entity->data_source_;
  }
  return nullptr;
}

void TCustomScenarioEntity::SetDirectory(std::unique_ptr<TDSDirectory> directory) {
  if (cached_directory_ == directory_.get()) cached_directory_ = nullptr;
  directory_ = std::move(directory);
}

void TCustomScenarioEntity::ForgetCachedDirectory() {
  cached_directory_ = nullptr;
  // Descendants may have cached a directory found through this entity, so the whole subtree looks
  // again.
  for (TCustomScenarioEntity* child : children_) child->ForgetCachedDirectory();
}

TCustomScenarioEntity* TCustomScenarioEntity::GetDirectoryOwner() {
  for (TCustomScenarioEntity* entity = this; entity != nullptr; entity = entity->parent_) {
    if (entity->directory_) return entity;
  }
  return nullptr;
}

TDSDirectory* TCustomScenarioEntity::GetDSDirectory() {
  // A failed search is not remembered, so a directory set later on an ancestor is still found.
  if (cached_directory_ == nullptr) {
    if (TCustomScenarioEntity* owner = GetDirectoryOwner()) cached_directory_ = owner->directory_.get();
  }
  return cached_directory_;
}

TCustomDataSource* TCustomScenarioEntity::AddDataSource(bool append_slot) {
  std::unique_ptr<TCustomDataSource> source(CreateDataSource());
  if (!source) return nullptr;
  if (TDSDirectory* directory = GetDSDirectory()) {
    // Slots count from 1: with three in the directory the new source takes 4. The index is set
    // before the source joins. LoadFromMaker passes false and lets the source read its own state.
    if (append_slot) source->SetDirectoryIndex(directory->Count() + 1);
    source->SetDirectory(directory);
  }
  if (!own_sources_) own_sources_ = std::make_unique<TDSList>(true);
  // The list made with true takes over the source, which is why the pointer is released next;
  // GetDataSources passes false for lists that merely refer to sources.
  own_sources_->Add(source.get());
  TCustomDataSource* kept = source.release();
  FreeNotification(kept);
  return kept;
}

// With own_only the sources come from the nearest entity, this one or an ancestor, that has some;
// lists are not merged. Otherwise the directory's slots are read in order and empty ones are
// skipped. The result may be empty but is never null.
std::unique_ptr<TDSList> TCustomScenarioEntity::GetDataSources(bool own_only) {
  auto list = std::make_unique<TDSList>(false);
  if (own_only) {
    for (TCustomScenarioEntity* entity = this; entity != nullptr; entity = entity->parent_) {
      if (TDSList::CountOf(entity->own_sources_.get()) == 0) continue;
      for (int i = 0; i < entity->own_sources_->Count(); ++i) list->Add(entity->own_sources_->GetSource(i));
      break;
    }
  } else if (TDSDirectory* directory = GetDSDirectory()) {
    for (int32_t slot = 1; slot <= directory->Count(); ++slot) {
      if (TCustomDataSource* source = directory->Source(slot)) list->Add(source);
    }
  }
  return list;
}

// Finds the source by name, by being a list or not, and by class, since a transferred record
// carries no slot number. The first match in slot order wins; an absent or invalid class address
// matches nothing.
TCustomDataSource* TCustomScenarioEntity::FindTransferSource(const std::string& name,
                                                             const TOMTypeAddr* class_addr, bool is_list) {
  if (class_addr == nullptr || !class_addr->IsValid()) return nullptr;
  TDSDirectory* directory = GetDSDirectory();
  if (directory == nullptr) return nullptr;
  for (int32_t slot = 1; slot <= directory->Count(); ++slot) {
    TCustomDataSource* source = directory->Source(slot);
    if (source == nullptr || source->Name() != name || source->IsList() != is_list) continue;
    const TOMTypeAddr* addr = source->ClassAddr();
    if (addr != nullptr && addr->Equals(*class_addr)) return source;
  }
  return nullptr;
}

// Borrows the setting of the nearest ancestor that has one and keeps it, so later calls do not
// climb again.
TClientSetting* TCustomScenarioEntity::GetSetting() {
  if (setting_ == nullptr) {
    for (TCustomScenarioEntity* up = parent_; up != nullptr; up = up->parent_) {
      if (up->setting_ == nullptr) continue;
      KeepSetting(up->setting_, up->setting_component_);
      break;
    }
  }
  return setting_;
}

void TCustomScenarioEntity::KeepSetting(TClientSetting* setting, TComponent* component) {
  if (component == setting_component_) return;
  // The setting and its component are stored as a pair, because Notification clears both when the
  // component goes.
  if (setting_component_ != nullptr) RemoveFreeNotification(setting_component_);
  setting_ = setting;
  setting_component_ = component;
  if (component != nullptr) FreeNotification(component);
}

// Swaps places with the sibling that holds the wanted order: with A=1, B=2, C=3, setting C to 1
// leaves C=1 and A=3.
void TCustomScenarioEntity::SetEditOrder(int32_t value) {
  if (value == edit_order_) return;
  const int32_t previous = edit_order_;
  StoreEditOrder(value);
  // While loading, the orders come from storage and siblings may still be missing, so a swap would
  // spoil values already read.
  if (IsLoading() || parent_ == nullptr) return;
  for (TCustomScenarioEntity* sibling : parent_->children_) {
    // StoreEditOrder and not SetEditOrder, which would start another swap from the sibling's side.
    if (sibling != this && sibling->edit_order_ == value) sibling->StoreEditOrder(previous);
  }
}

void TCustomScenarioEntity::StoreEditOrder(int32_t value) {
  edit_order_ = value;
  EditOrderChanged();
}

// One past the largest order among editable siblings, and at least 1: orders 1 and 4 give 5.
// Siblings that are not editable do not count.
int32_t TCustomScenarioEntity::NextEditOrder() const {
  int32_t next = 1;
  if (parent_ == nullptr) return next;
  for (const TCustomScenarioEntity* sibling : parent_->children_) {
    if (sibling->IsEditable()) next = std::max(next, sibling->edit_order_ + 1);
  }
  return next;
}

void TCustomScenarioEntity::RenumberEditOrder() {
  std::vector<TCustomScenarioEntity*> ordered = GetChildrenInEditOrder(false);
  // Closes gaps and separates duplicates, counting from 0 over all children: 2, 5, 5 becomes 0, 1,
  // 2. SetEditOrder would swap siblings midway and undo the ordering.
  for (size_t i = 0; i < ordered.size(); ++i) ordered[i]->StoreEditOrder(static_cast<int32_t>(i));
}

std::vector<TCustomScenarioEntity*> TCustomScenarioEntity::GetChildrenInEditOrder(bool editable_only) const {
  std::vector<TCustomScenarioEntity*> result;
  for (TCustomScenarioEntity* child : children_) {
    if (!editable_only || child->IsEditable()) result.push_back(child);
  }
  SortByEditOrder(result);
  return result;
}

std::vector<TCustomScenarioEntity*> TCustomScenarioEntity::GetEditChain() const {
  std::vector<TCustomScenarioEntity*> chain;
  AppendEditChain(*this, chain);
  return chain;
}

TCustomScenarioEntity* TCustomScenarioEntity::GetFirstEditStop() const {
  for (TCustomScenarioEntity* entity : GetEditChain()) {
    if (entity->edit_stop_) return entity;
  }
  return nullptr;
}

// reset empties the pointer before it destroys the list, so a Notification sent by a dying source
// finds no list to extract from.
void TCustomScenarioEntity::DestroyVisual() { own_sources_.reset(); }

// Runs after loading, when the references read as numbers or records can be resolved. An own
// source's links are refreshed first, then the data source is sought by directory slot and after
// that by the transfer record. A source that is already set is left alone.
void TCustomScenarioEntity::AfterLoad() {
  if (own_sources_) {
    for (int i = 0; i < own_sources_->Count(); ++i) own_sources_->GetSource(i)->RefreshLinks();
  }
  if (data_source_ == nullptr) {
    TDSDirectory* directory = ds_index_ != 0 ? GetDSDirectory() : nullptr;
    if (directory != nullptr) {
      if (auto* source = dynamic_cast<TClDataSource*>(directory->Source(ds_index_))) SetDataSource(source);
    }
    if (transfer_source_.get() != nullptr) {
      // Taking the record out of transfer_source_ means it is used once and freed at the end of
      // this block.
      TObjHolder record(transfer_source_.release());
      TObjMaker view(record.get(), false);
      std::unique_ptr<TOMTypeAddr> addr = ValueFromCellAs<TOMTypeAddr>(view.GetCell(2));
      SetDataSource(FindTransferSource(view.GetStr(1), addr.get(), view.GetBool(3)));
    }
  }
  // Renumbers the children, whose stored orders may have gaps or repeats.
  RenumberEditOrder();
  if (ShowAfterLoad && (state_ & StActive) != 0) ShowVisual();
}

void TCustomScenarioEntity::VisualAssigned() {
  TObject* visual = GetVisual();
  if (visual == nullptr) return;
  if (TSignal* bounds = control_->GetBoundsSignal())
    GetConnections()->Connect(bounds, SignalMethod<&TCustomScenarioEntity::FollowMaster>(this));
  // The starting point from which FollowMaster measures the first move.
  visual_bounds_ = control_->GetBoundsRect();
}

// Acts on the current data_source_ and does nothing for null or for a source that is not a
// TClDataSource. Connecting twice has no further effect, as an existing connection is checked
// first.
void TCustomScenarioEntity::ConnectSource(bool connect) {
  auto* client = dynamic_cast<TClDataSource*>(data_source_);
  if (client == nullptr) return;
  const TSignalMethod method = SignalMethod<&TCustomScenarioEntity::HandleSourceChange>(this);
  if (connect) {
    if (!client->OnSelectionChanged().IsConnected(method) && GetConnections() != nullptr)
      GetConnections()->Connect(&client->OnSelectionChanged(), method);
  } else {
    client->OnSelectionChanged().Disconnect(method);
  }
}

void TCustomScenarioEntity::DataSourceChanged(TCustomDataSource* old_source) {
  if ((options_ & OptTrackSource) != 0) {
    if (auto* old_client = dynamic_cast<TClDataSource*>(old_source))
      old_client->OnSelectionChanged().Disconnect(SignalMethod<&TCustomScenarioEntity::HandleSourceChange>(this));
    ConnectSource(true);
  }
  // The stored slot follows the source, so saving writes the current one; without a source it
  // becomes 0.
  ds_index_ = data_source_ != nullptr ? data_source_->DirectoryIndex() : 0;
}

// Reacts to the tracking bit alone, connecting or disconnecting a source that was assigned
// earlier.
void TCustomScenarioEntity::OptionsChanged(uint8_t changed) {
  if ((changed & OptTrackSource) == 0 || data_source_ == nullptr) return;
  ConnectSource((options_ & OptTrackSource) != 0);
}

void TCustomScenarioEntity::LoadFromMaker(TObjMaker& maker) {
  if ((state_ & StTransfer) != 0) {
    if (PCell record = TComponentSaver::ReadNamedValue(maker, kTransferSourceValue)) {
      ObjValidate(record);
      // Copied because the record is needed in AfterLoad, after this maker may have gone. An
      // entity in transfer state reads nothing else, just as SaveToMaker writes nothing else for
      // it.
      transfer_source_.reset(ObjCopy(record));
    }
    return;
  }
  if (PCell list = TComponentSaver::ReadNamedValue(maker, kOwnDSListValue)) {
    ObjValidate(list);
    own_sources_.reset();
    TObjMaker view(list, false);
    const int32_t count = view.Count(0);
    for (int32_t i = 1; i <= count; ++i) {
      // Sources are added without a new slot, then filled from item i. When the entity creates no
      // sources, the rest of the list is skipped.
      TCustomDataSource* source = AddDataSource(false);
      if (source == nullptr) break;
      TMakerLevel item(view, i);
      source->LoadWithLinks(view);
    }
  }
  // Kept as a number for now; AfterLoad looks up the source in the directory.
  if (PCell index = TComponentSaver::ReadNamedValue(maker, kDSIndexValue)) ds_index_ = CellToInt(index);
  if (PCell link = TComponentSaver::ReadNamedValue(maker, kLinkValue)) {
    ObjValidate(link);
    TObjMaker view(link, false);
    TComponentSaver::LoadFrom(*link_, view);
  }
}

void TCustomScenarioEntity::SaveToMaker(TObjMaker& maker) {
  if ((state_ & StTransfer) != 0) {
    if (data_source_ == nullptr) return;
    TObjMaker record = TObjMaker::CreateNew();
    // Field 1 is the name, 2 the class address and 3 the list flag, which AfterLoad reads back for
    // FindTransferSource. Without a class address field 2 stays out and the search finds nothing.
    record.PutStr(1, data_source_->Name());
    if (const TOMTypeAddr* addr = data_source_->ClassAddr()) record.PutCell(2, TCustomValue::ToCell(addr).release());
    record.PutBool(3, data_source_->IsList());
    TComponentSaver::WriteNamedValue(maker, kTransferSourceValue, record.ExtractObj(true));
    return;
  }
  if (TDSList::CountOf(own_sources_.get()) > 0) {
    TObjMaker list = TObjMaker::CreateNew();
    for (int i = 0; i < own_sources_->Count(); ++i) {
      // Items count from 1, matching the loop in LoadFromMaker.
      TMakerLevel item(list, i + 1);
      own_sources_->GetSource(i)->SaveWithLinks(list);
    }
    TComponentSaver::WriteNamedValue(maker, kOwnDSListValue, list.ExtractObj(true));
  }
  if (ds_index_ != 0) TComponentSaver::WriteNamedValue(maker, kDSIndexValue, IntCell(ds_index_));
  TObjMaker link = TObjMaker::CreateNew();
  TComponentSaver::SaveTo(*link_, link);
  TComponentSaver::WriteNamedValue(maker, kLinkValue, link.ExtractObj(true));
}

void TCustomScenarioEntity::EditOrderChanged() {
  // A visual implies a control, since GetVisual reads it through control_.
  if (GetVisual() != nullptr) control_->SetTabOrder(edit_order_);
}

void TCustomScenarioEntity::StateChanged(uint8_t changed) {
  if ((changed & StLoading) != 0 && data_source_ != nullptr) data_source_->Loading = IsLoading();
}

void TCustomScenarioEntity::ChildrenChanged(TCustomScenarioEntity* child, intptr_t reason) {
  // The child is passed as the sender and the kind of change as the parameter.
  change_signal_->EmitTo(child, nullptr, reason);
}

void TCustomScenarioEntity::Activate() {
  if ((state_ & StActive) != 0) return;
  // Created before CreateVisual because SetVisual requires it. The active bit is then set
  // directly, without StateChanged, and is already in place when VisualCreated runs.
  control_ = std::make_unique<TControlInterface>();
  CreateVisual();
  state_ |= StActive;
  VisualCreated();
}

void TCustomScenarioEntity::ShowVisual() {
  if (GetVisual() != nullptr) control_->SetVisible(true);
}

void TCustomScenarioEntity::Deactivate() {
  // Children go first, while this entity's visual is still attached. ForgetVisual then needs the
  // control, which is dropped after it.
  FreeChildren();
  DestroyVisual();
  ForgetVisual();
  control_.reset();
  SetState(state_ & ~StActive);
}

void TCustomScenarioEntity::HandleSourceChange(TObject*, intptr_t) { SourceStateChanged(); }

// Moves the slaves by as much as the master's nearer edge moved. With the master going from
// 10..110 to 10..130, a slave at 120 lies beyond the old right edge and shifts by 20, while one at
// 10 follows the left edge and stays. Both of a slave's edges shift equally, so its size is kept.
void TCustomScenarioEntity::FollowMaster(TObject*, intptr_t) {
  if (GetVisual() == nullptr) return;
  const TRect now = control_->GetBoundsRect();
  if (!IsLoading()) {
    const TRect old = visual_bounds_;
    for (int i = 0; i < link_->Count(); ++i) {
      TCustomScenarioEntity* slave = link_->GetItem(i);
      if (slave->GetVisual() == nullptr) continue;
      TRect s = slave->control_->GetBoundsRect();
      const int32_t dx = s.Left >= old.Right ? now.Right - old.Right : now.Left - old.Left;
      const int32_t dy = s.Top >= old.Bottom ? now.Bottom - old.Bottom : now.Top - old.Top;
      s.Left += dx;
      s.Right += dx;
      s.Top += dy;
      s.Bottom += dy;
      slave->control_->SetBoundsRect(s);
    }
  }
  // Updated during loading as well, so that moves made then are not passed on to the slaves later.
  visual_bounds_ = now;
}

void TCustomScenarioEntity::Notification(TComponent* component, TComponentOperation operation) {
  TCoreComponent::Notification(component, operation);
  if (operation != opRemove || component == nullptr) return;
  if (component == data_source_) {
    TCustomDataSource* old_source = data_source_;
    // Cleared first, so DataSourceChanged sees no source, connects nothing and resets the slot to
    // 0.
    data_source_ = nullptr;
    if (!IsGoingAway(this)) DataSourceChanged(old_source);
  }
  // Takes the source out of the list without freeing it, since it is already being destroyed.
  if (own_sources_) own_sources_->Extract(component);
  if (control_ && control_->Object() == component) control_->SetObject(nullptr);
  if (component == setting_component_) {
    setting_ = nullptr;
    setting_component_ = nullptr;
  }
}

// EditOrder is loaded through SetEditOrder, which relies on the loading state to leave siblings
// alone.
void TCustomScenarioEntity::DeclareProperties(TPropertyDeclarer<TCustomScenarioEntity>& d) {
  d.Boolean("EditStop", &TCustomScenarioEntity::EditStop, &TCustomScenarioEntity::SetEditStop);
  d.Integer("EditOrder", &TCustomScenarioEntity::EditOrder, &TCustomScenarioEntity::SetEditOrder);
}

}  // namespace qx
