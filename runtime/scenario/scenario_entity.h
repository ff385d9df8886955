// The base of everything placed on a form or a report: a node of a tree of entities with an edit
// (tab) order among its siblings, a visual reached only through a TControlInterface, a bound data
// source, own sources and a directory, links to the siblings that follow it when it moves, and
// its part of the stored record as named values.
//
// Ownership: the entities of a tree are owned, as components, by their parent entity (the loader
// and the designer pass the parent as the owner); the Children list owns nothing. A slave entity
// that its master's link has collected belongs to the link as well: whichever free comes first
// wins, and the other side only forgets it. A master's link frees the slaves it still holds when
// it goes; a slave that goes first leaves the master's list through its free notification; a
// parent that goes first detaches its children before they are freed, so none keeps a pointer
// to a parent that is half destroyed.
//
// All of it runs on the main thread; nothing is locked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/core/control_interface.h"
#include "foundation/cells/blob.h"
#include "foundation/components/obj_maker.h"
#include "platform/classes.h"
#include "runtime/core/app_base.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/datasource/data_source.h"

namespace qx {

class TCustomScenarioEntity;
class TClientSetting;
class TOMTypeAddr;

// State bits.
constexpr uint8_t StLoading = 1;
constexpr uint8_t StTransfer = 2;
constexpr uint8_t StActive = 4;
constexpr uint8_t StFormShown = 8;
constexpr uint8_t StForm = 16;

// Option bits.
constexpr uint8_t OptTrackSource = 2;
constexpr uint8_t OptUserSettings = 4;

// Reasons of ChildrenChanged.
constexpr intptr_t kChildAdded = 0;
constexpr intptr_t kChildRemoved = 1;
constexpr intptr_t kChildMoved = 2;

// The sibling an entity follows (its master) and the siblings that follow it (its slaves). Owned by
// its entity as a component. Identifiers are unique only among the children of one parent.
class TScenarioEntityLink : public TCoreComponent {
  QX_CLASS(TScenarioEntityLink, TCoreComponent)

public:
  explicit TScenarioEntityLink(TComponent* owner);
  // Frees the slaves still in the list (each taken out first, so a slave that is already going
  // away is only forgotten) and forgets the master.
  ~TScenarioEntityLink() override;

  // Published: the MasterID of the sibling followed (0: none) and this entity's own identifier.
  int32_t SlaveID() const { return slave_id_; }
  void SetSlaveID(int32_t value) { slave_id_ = value; }
  int32_t MasterID() const { return master_id_; }
  void SetMasterID(int32_t value) { master_id_ = value; }

  // The owning entity; nil for a link outside an entity.
  TCustomScenarioEntity* GetEntity() const;
  bool HasMasterID() const { return master_id_ != 0; }
  // 1 + the largest MasterID among the children of the entity's parent, at least 1.
  int32_t NextMasterID() const;
  void EnsureMasterID();
  // Follows master from now on; the reference is resolved later, by Resolve.
  void LinkTo(TCustomScenarioEntity* master);
  // The first child of the entity's parent whose link has that MasterID; nil when none.
  TCustomScenarioEntity* FindMaster(int32_t id) const;
  // Resolves the master from SlaveID and, while no slave list exists, collects the siblings that
  // follow this entity.
  void Resolve();
  // Appends the entity to the owning slave list (made on first use) and watches it.
  void AddSlave(TCustomScenarioEntity* entity);
  // Both resolve first.
  int Count();
  TCustomScenarioEntity* GetItem(int index);
  TCustomScenarioEntity* Master() const { return master_; }

  static void DeclareProperties(TPropertyDeclarer<TScenarioEntityLink>& d);

protected:
  void Notification(TComponent* component, TComponentOperation operation) override;

private:
  int32_t slave_id_ = 0;
  int32_t master_id_ = 0;
  TCustomScenarioEntity* master_ = nullptr;
  // Owning in the sense above: freed with the link unless it went first.
  std::unique_ptr<std::vector<TCustomScenarioEntity*>> slaves_;
};

class TCustomScenarioEntity : public TCoreComponent {
  QX_CLASS(TCustomScenarioEntity, TCoreComponent)

public:
  // The owned link and ChangeSignal; ShowAfterLoad true.
  explicit TCustomScenarioEntity(TComponent* owner);
  // Marks the entity as going away, frees the link (and the slaves it holds), frees the entities
  // it owns (FreeEntity, the last first), detaches the other children, leaves the parent, frees the Control, the own sources, the own directory and the
  // kept transfer record; the inherited destructor then frees the other owned components.
  ~TCustomScenarioEntity() override;

  // The second phase of creation and the first of destruction, on the whole object; empty here.
  virtual void AfterConstruction() {}
  virtual void BeforeDestruction() {}
  // Makes an entity of cls (a descendant of this class) with the owner, then AfterConstruction.
  static TCustomScenarioEntity* CreateEntity(TClass cls, TComponent* owner);
  // An entity of the class registered in EntityClasses under that name (a stored form's
  // identifier); a name not registered there, or a class that is no entity, raises the registry's
  // error.
  static TCustomScenarioEntity* CreateEntity(std::string_view class_name, TComponent* owner);
  // BeforeDestruction, then delete: the way every entity is freed by hand.
  static void FreeEntity(TCustomScenarioEntity* entity);
  // The entities the component owns, the last first, through FreeEntity: a component that owns
  // entities (an entity, a form caller) calls it first in its destructor, so that each entity's
  // BeforeDestruction (a form's save in design mode) runs while it is whole.
  static void FreeOwnedEntities(TComponent& owner);

  // --- tree; every accessor accepts an entity without parent or children ---
  TCustomScenarioEntity* Parent() const { return parent_; }
  int GetChildCount() const { return static_cast<int>(children_.size()); }
  // 0-based; nil out of range.
  TCustomScenarioEntity* GetChild(int index) const;
  // -1 without a parent.
  int GetChildIndex() const;
  // Moves the entity within its parent's children (reason kChildMoved); nothing for the current
  // index or without a parent.
  void SetChildIndex(int new_index);
  // Leaves the old parent and joins the new one with SetEditOrder (NextEditOrder).
  void SetParent(TCustomScenarioEntity* parent);
  void AddChild(TCustomScenarioEntity* child);
  // Takes the child out, ChildrenChanged, then RenumberEditOrder.
  void RemoveChild(TCustomScenarioEntity* child);
  // Frees every child.
  void FreeChildren();
  // The nearest ancestor with StForm, starting with the parent; nil when none.
  static TCustomScenarioEntity* GetOwnerForm(const TCustomScenarioEntity* entity);
  // The first non-zero GetDesignKind from the entity up; 0 when none.
  static int GetEntityDesignKind(const TCustomScenarioEntity* entity);

  // --- state ---
  uint8_t State() const { return state_; }
  void SetState(uint8_t state);
  uint8_t Options() const { return options_; }
  void SetOptions(uint8_t options);
  bool IsLoading() const { return (state_ & StLoading) != 0; }
  bool Selected = false;
  bool ShowAfterLoad = true;
  bool EditStop() const { return edit_stop_; }
  void SetEditStop(bool value) { edit_stop_ = value; }
  TSignal& ChangeSignal() const { return *change_signal_; }
  TScenarioEntityLink& Link() const { return *link_; }
  // The visual's bounds as FollowMaster last saw them.
  const TRect& VisualBounds() const { return visual_bounds_; }

  // --- visual ---
  TControlInterface* Control() const { return control_.get(); }
  // The component the Control wraps; nil without one.
  TObject* GetVisual() const;
  // "Компонент уже назначен" when one is bound (the same one too); nil while none is bound does
  // nothing. Only from CreateVisual on (the Control exists).
  void SetVisual(TObject* component);
  // The parent's visual's child host; nil when the parent has no panel visual.
  TWinControl* GetParentContainer() const;
  static TCustomScenarioEntity* FindEntityByComponent(TObject* component);

  // --- data sources ---
  TCustomDataSource* DataSource() const { return data_source_; }
  void SetDataSource(TCustomDataSource* source);
  static TCustomDataSource* GetEffectiveDataSource(const TCustomScenarioEntity* entity);
  TDSDirectory* Directory() const { return directory_.get(); }
  // Frees the previous own directory.
  void SetDirectory(std::unique_ptr<TDSDirectory> directory);
  // The directory of the nearest entity (this one included) that has one, kept after the first
  // look-up that finds one until the entity changes its parent.
  TDSDirectory* GetDSDirectory();
  TCustomScenarioEntity* GetDirectoryOwner();
  // A source from CreateDataSource put into GetDSDirectory (with append_slot after its last slot)
  // and kept among the own sources; freed when a step fails.
  TCustomDataSource* AddDataSource(bool append_slot);
  // With own_only: the own sources of the nearest entity that has any (empty when none has);
  // else every source of GetDSDirectory in slot order. Not owning.
  std::unique_ptr<TDSList> GetDataSources(bool own_only);
  const TDSList* OwnDataSources() const { return own_sources_.get(); }
  int32_t DSIndex() const { return ds_index_; }
  // The first source of GetDSDirectory in slot order with exactly that name, an equal class
  // address and that list flag; nil for an invalid address or when none matches.
  TCustomDataSource* FindTransferSource(const std::string& name, const TOMTypeAddr* class_addr,
                                        bool is_list);
  // The entity's setting; else the first one found on the way up, which the entity then keeps.
  // Every entity that keeps one watches it: its end leaves none of them a pointer.
  TClientSetting* GetSetting();
  template <class TSetting>
  void SetSetting(TSetting* setting) {
    KeepSetting(setting, setting);
  }
  void SetSetting(std::nullptr_t) { KeepSetting(nullptr, nullptr); }

  // --- edit order ---
  int32_t EditOrder() const { return edit_order_; }
  // Swaps with the sibling holding the value unless loading.
  void SetEditOrder(int32_t value);
  void StoreEditOrder(int32_t value);
  int32_t NextEditOrder() const;
  void RenumberEditOrder();
  std::vector<TCustomScenarioEntity*> GetChildrenInEditOrder(bool editable_only) const;
  // The editable entities below this one, depth first in edit order.
  std::vector<TCustomScenarioEntity*> GetEditChain() const;
  TCustomScenarioEntity* GetFirstEditStop() const;

  // --- virtual operations, in slot order ---
  virtual void CreateVisual() {}
  // Frees the own sources.
  virtual void DestroyVisual();
  virtual void VisualCreated() {}
  virtual void AfterLoad();
  virtual void VisualAssigned();
  virtual void DataSourceChanged(TCustomDataSource* old_source);
  virtual void SourceStateChanged() {}
  virtual void SelectedChanged() {}
  virtual TCustomDataSource* CreateDataSource() { return nullptr; }
  virtual void OptionsChanged(uint8_t changed);
  // The named values "OwnDSList", "DSIndex", "Link" and, in transfer mode, "CB_DataSource".
  virtual void LoadFromMaker(TObjMaker& maker);
  virtual void SaveToMaker(TObjMaker& maker);
  virtual bool IsEditable() const { return false; }
  virtual void EditOrderChanged();
  virtual void StateChanged(uint8_t changed);
  virtual void ChildrenChanged(TCustomScenarioEntity* child, intptr_t reason);
  virtual int GetDesignKind() const { return 0; }
  virtual void LoadUserSettings(TObject*) {}
  virtual void SaveUserSettings(TObject*) {}
  // Once: the Control, CreateVisual, StActive, VisualCreated.
  virtual void Activate();
  virtual void ShowVisual();
  virtual void Delete() { FreeEntity(this); }
  virtual void UpdateView() {}
  virtual int GetContainerKind() const { return 0; }

  // Frees the children, DestroyVisual, drops the Control, clears StActive.
  void Deactivate();
  // The signal handlers.
  void HandleSourceChange(TObject* sender, intptr_t param);
  void FollowMaster(TObject* sender, intptr_t param);

  static void DeclareProperties(TPropertyDeclarer<TCustomScenarioEntity>& d);

protected:
  void Notification(TComponent* component, TComponentOperation operation) override;

private:
  // The setting and the component it is (this unit sees the setting's class only by name).
  void KeepSetting(TClientSetting* setting, TComponent* component);
  void ConnectSource(bool connect);
  void ForgetVisual();
  void ForgetCachedDirectory();

  TCustomScenarioEntity* parent_ = nullptr;
  std::vector<TCustomScenarioEntity*> children_;
  TCustomDataSource* data_source_ = nullptr;
  std::unique_ptr<TControlInterface> control_;
  std::unique_ptr<TDSDirectory> directory_;
  std::unique_ptr<TDSList> own_sources_;
  TDSDirectory* cached_directory_ = nullptr;
  TScenarioEntityLink* link_;
  TRect visual_bounds_;
  uint8_t state_ = 0;
  TSignal* change_signal_;
  uint8_t options_ = 0;
  int32_t ds_index_ = 0;
  TClientSetting* setting_ = nullptr;
  TComponent* setting_component_ = nullptr;  // the same object, watched
  int32_t edit_order_ = 0;
  bool edit_stop_ = false;
  TObjHolder transfer_source_;
};

// Frees an entity the way FreeEntity does, for the length of a scope: an entity made by hand and
// not yet handed on (placed, returned) goes again when a step of its set-up raises.
struct TFreeEntity {
  void operator()(TCustomScenarioEntity* entity) const { TCustomScenarioEntity::FreeEntity(entity); }
};
using TEntityHolder = std::unique_ptr<TCustomScenarioEntity, TFreeEntity>;

}  // namespace qx
