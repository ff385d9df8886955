// Entities placed in a client session, and the designer's selection of them.
//
// TScenarioEntity binds an entity to the client session: it follows the session's switch between
// run and design mode (the hint of its visual), lets the session select it on a right click in
// design mode, makes its data sources through the session, keeps an icon and the designer's hint
// and, with OptUserSettings, a GUID under which the user's own settings of the entity live in the
// configuration store "<user>_<GUID as 32 hexadecimal digits>".
//
// TScenarioSelection is the session's set of selected entities. Every selected entity and the
// Current one are watched by free notification, so an entity that goes away leaves the selection
// at once. Its change signal and the clean-up of in-place editing on other forms run later, through
// calls posted to the main thread; calls still posted when the selection goes are revoked.
//
// TSEPropPanel is the base of the property pages of scenario entities.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controls/dialogs/prop_dialogs.h"
#include "controls/images/qx_image.h"
#include "platform/guid.h"
#include "runtime/scenario/scenario_entity.h"

namespace qx {

class TClientSession;
class TConfigStore;

class TScenarioEntity : public TCustomScenarioEntity {
  QX_CLASS(TScenarioEntity, TCustomScenarioEntity)

public:
  explicit TScenarioEntity(TComponent* owner) : TCustomScenarioEntity(owner) {}
  // SetIcon(nil), then the inherited destruction.
  ~TScenarioEntity() override;

  // The session field, else the first session found up through the parents, which is then kept;
  // nil outside any session.
  TClientSession* GetSession();
  void SetSession(TClientSession* session) { session_ = session; }
  // Checked casts: a parent or child of another class raises EInvalidCast.
  TScenarioEntity* GetParent() const;
  TScenarioEntity* GetChild(int index) const;
  void SetParentEntity(TCustomScenarioEntity* parent) { SetParent(parent); }
  // Whether entity is found on the way up from the parent.
  bool HasAncestor(const TCustomScenarioEntity* entity) const;
  // The entity itself or its nearest ancestor of cls; nil when none.
  TScenarioEntity* FindParentOfClass(TClass cls);
  // The classes of the entity's property pages; the caller owns the list.
  static std::unique_ptr<std::vector<TClass>> PropPanelsOf(TScenarioEntity* entity);
  // Focus and in-place editing of the visual.
  void FocusVisual();

  TQXImage* Icon() const { return icon_.get(); }
  // Frees the previous icon.
  void SetIcon(std::unique_ptr<TQXImage> image);
  // Published, always stored.
  const std::string& UserHint() const { return user_hint_; }
  // HintChanged when the value differs.
  void SetUserHint(const std::string& value);
  // UserHint; when empty, GetDefaultHint.
  void GetHint(std::string& text);
  const TGUID& Guid() const { return guid_; }

  // In design mode a null GUID gets a new one; in run mode a missing one stays missing.
  void AssignGUID();
  // Named after the session user and the GUID; the caller frees it.
  std::unique_ptr<TConfigStore> UserSettingsStore();
  // In run mode on an active entity that is not going away: the visual's hint emptied, display on.
  void ApplyRunHint();
  // The session's mode-change signal.
  void HandleModeChange(TObject* sender, intptr_t param);
  // The visual's click signal (a TClickInfo*): a right click in design mode is the session's
  // EntityClicked with the screen point first (the design menu opens there).
  void HandleVisualClick(TObject* sender, intptr_t param);
  // Run mode: the session says so; without a session an entity behaves as in design mode.
  bool InRunMode();

  // --- virtual operations, in slot order ---
  virtual void ModeChanged() { ApplyRunHint(); }
  virtual void GetCaption(std::string& text);
  // "« kind caption »", with a second line "Источник данных: caption" when a source is bound.
  virtual void GetDesignHint(std::string& text);
  virtual TQXImage* GetIcon() { return nullptr; }
  virtual void ListPropPanels(std::vector<TClass>&) {}
  virtual void HintChanged() {}
  virtual void GetDefaultHint(std::string& text) { text.clear(); }
  virtual void GetKindCaption(std::string& text);

  // --- overrides ---
  void CreateVisual() override;
  void DestroyVisual() override;
  void AfterLoad() override;
  void VisualAssigned() override;
  void DataSourceChanged(TCustomDataSource* old_source) override;
  void SelectedChanged() override;
  TCustomDataSource* CreateDataSource() override;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) override;
  void Activate() override;
  void BeforeDestruction() override;

  static void DeclareProperties(TPropertyDeclarer<TScenarioEntity>& d);

private:
  void ConnectModeChange();

  TClientSession* session_ = nullptr;
  std::unique_ptr<TQXImage> icon_;
  std::string user_hint_;
  TGUID guid_{};
  // The session whose mode-change signal HandleModeChange hears; nil when none.
  TClientSession* mode_source_ = nullptr;
};

class TScenarioSelection : public TComponent {
  QX_CLASS(TScenarioSelection, TComponent)

public:
  explicit TScenarioSelection(TComponent* owner);
  // Revokes the posted calls and frees the list, not the entities.
  ~TScenarioSelection() override;

  TPoint ClickPosition1{};
  TPoint ClickPosition2{};
  TScenarioEntity* Current() const { return current_; }
  TSignal* ChangeSignal() const { return change_signal_.get(); }

  // The Items; 1 when only Current is set; 0.
  int32_t Count() const;
  // Items[index] when there are items, else Current.
  TScenarioEntity* GetItem(int32_t index) const;
  const std::vector<TScenarioEntity*>& Items() const { return items_; }
  // Nothing for nil. A first or a new entity becomes Current; the entity is appended, watched, and
  // DropForeignEditing and NotifyChange are posted.
  void Add(TScenarioEntity* entity);
  // Its first occurrence goes; a removed Current is followed by the first remaining item or nil.
  void Remove(TScenarioEntity* entity);
  void SetCurrent(TScenarioEntity* entity);
  // Every entity whose destruction has begun leaves the list and Current now, before its free
  // notification comes: what is freed with it (its children, their size editors) may ask about the
  // selection while it is half gone.
  void DropGoingAway();

  // From the last selected to the first.
  struct TIterator {
    uint8_t Flag = 0;
    TScenarioEntity* Entity = nullptr;
    int32_t Index = 0;
  };
  void BeginIteration(TIterator& iterator, uint8_t flag) const;
  bool Next(TIterator& iterator) const;

  // ChangeSignal with parameter nil.
  void NotifyChange();
  // When ChangeSignal has receivers: NotifyChange posted, one post per change.
  void PostChange();
  // Every selected entity off the last one's form stops in-place editing.
  void DropForeignEditing();

protected:
  void Notification(TComponent* component, TComponentOperation operation) override;

private:
  // Watched while Current or in Items.
  void Watch(TScenarioEntity* entity);
  void Unwatch(TScenarioEntity* entity);
  bool Listed(const TScenarioEntity* entity) const;

  TScenarioEntity* current_ = nullptr;
  std::vector<TScenarioEntity*> items_;
  bool items_made_ = false;  // the list exists from the first Add on
  std::unique_ptr<TSignal> change_signal_;
};

class TSEPropPanel : public TQXPropPanelCustom {
  QX_CLASS(TSEPropPanel, TQXPropPanelCustom)

public:
  explicit TSEPropPanel(TComponent* owner) : TQXPropPanelCustom(owner) {}

  TComponent* Entity() const { return entity_; }
  // EntityChanged when the component differs.
  void SetEntity(TComponent* component);
  virtual void EntityChanged() {}

private:
  TComponent* entity_ = nullptr;
};

}  // namespace qx
