// Information on the scenario entity behind a control, in both modes: Ctrl+F1 puts the mouse into
// a help mode in which the next click on a control opens "Информация о сущности" on the entity
// bound to it: its class, captions, the actions its interfaces offer, its data source with the
// links and its own sources. An action can be run from there by hand.
//
// Who sees what: a designer sees every action the interfaces offer and may run a disabled one
// after a question, and sees the server half's state of each source; any other user sees only the
// enabled, visible actions, and no server state.
//
// Help mode lasts while the help window holds the mouse capture. The window system here takes the
// capture back on its own less often than the original platform did, so the help window also
// gives it up when it loses the focus (the program's deactivation moves the focus away too) and on
// Escape.
//
// Entity interfaces: classes registered by the units' start-up, each telling whether it applies to
// an entity and giving the actions it offers for it; an action offered by two of them is listed
// once.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/dialogs/dialogs.h"
#include "runtime/core/plugins.h"
#include "runtime/core/runtime_types.h"

namespace qx {

class TCustomScenarioEntity;
class TCustomDataSource;
class TDSLink;
class TFont;
class TQXCustomAction;
class TQXCustomPanel;
class TQXCustomTreeItem;
class TQXPopupMenu;

// The actions one kind of interface gives for one entity (kept, not owned).
class TEntityIface : public TObject {
public:
  explicit TEntityIface(TCustomScenarioEntity* entity) : entity_(entity) {}
  TCustomScenarioEntity* Entity() const { return entity_; }
  // 0-based.
  virtual TQXCustomAction* GetAction(int32_t index) = 0;
  virtual int32_t ActionCount() = 0;

private:
  TCustomScenarioEntity* entity_;
};

// An editable data field: the actions of its value source; none without one.
class TDataFieldIface : public TEntityIface {
public:
  using TEntityIface::TEntityIface;
  static bool Supports(TCustomScenarioEntity* entity);
  TQXCustomAction* GetAction(int32_t index) override;
  int32_t ActionCount() override;
};

// One registered interface class.
struct TEntityIfaceClass {
  std::string Name;
  std::function<bool(TCustomScenarioEntity*)> Supports;
  std::function<std::unique_ptr<TEntityIface>(TCustomScenarioEntity*)> Create;
};

// The registry (empty outside the unit's start-up and finalization).
std::vector<TEntityIfaceClass>& EntityIfaceClasses();
template <class T>
void RegisterEntityIface(const std::string& name) {
  EntityIfaceClasses().push_back({name, &T::Supports, [](TCustomScenarioEntity* entity) {
                                    return std::unique_ptr<TEntityIface>(std::make_unique<T>(entity));
                                  }});
}
// The actions of every interface that applies to the entity, each once, in registry order.
std::vector<TQXCustomAction*> EntityActions(TCustomScenarioEntity* entity);

// The deepest visible windowed control under the screen point, from root down: a control counts
// when the point lies in its client rectangle and, when it has a window region, inside the region;
// its children are tried from the topmost. Nil when the point is outside root.
TWinControl* FindControlAtPoint(TWinControl* root, TPoint screen_point);

// The information window on one entity.
class TInfoDialog : public TQXCustomListDialog {
  QX_CLASS(TInfoDialog, TQXCustomListDialog)

public:
  explicit TInfoDialog(TComponent* owner);
  ~TInfoDialog() override;

  TCustomScenarioEntity* Entity() const { return entity_; }
  void SetEntity(TCustomScenarioEntity* entity) { entity_ = entity; }
  // Whether the viewer is a designer (every action, the server state); set before the window shows.
  bool ForDesigner = false;
  TQXAction* RunAction() const { return run_; }
  TQXPopupMenu* TreeMenu() const { return menu_; }

  // The action an item carries; nil for another item.
  static TQXCustomAction* ActionOf(TQXCustomTreeItem* item);
  // Runs the selected item's action: at once when it is enabled and visible; a disabled one only
  // for a designer who answers Yes to "Действие заблокировано,исполнить насильно?". Then
  // "Действие исполнено".
  void RunSelected();
  void UpdateActions();
  // The stored state, then the rows filled anew.
  void BeforeShow() override;

private:
  void Fill();
  TQXCustomTreeItem* NameRow(TObject* parent, const std::string& name, const std::string& value);
  TQXCustomTreeItem* GroupRow(TObject* parent, const std::string& caption, const std::string& image);
  void DescribeSource(TObject* parent, TCustomDataSource* source);
  void DescribeLink(TObject* parent, TDSLink* link);
  void TreeClicked(TObject* sender, intptr_t param);

  TCustomScenarioEntity* entity_ = nullptr;
  TQXAction* run_;
  TQXPopupMenu* menu_;
  std::unique_ptr<TFont> name_font_;
  std::unique_ptr<TFont> value_font_;
  std::unique_ptr<TFont> group_font_;
};

// The help-mode window: a form of one pixel that holds the mouse capture while it runs modally.
class THelpWindow : public TQXSimpleForm {
  QX_CLASS(THelpWindow, TQXSimpleForm)

public:
  explicit THelpWindow(TComponent* owner);

  // The information window the last click opened; nil before.
  TInfoDialog* Opened() const { return opened_; }
  // A click at the screen point: the entity behind the control there gets its information window
  // (and help mode ends when it takes the focus); "Сущность не определена" and help mode goes on
  // when no entity is bound there.
  void ClickAt(TPoint screen_point);

protected:
  void ShowingChanged() override;
  void FocusChanged() override;
  void WndProc(TMessage& message) override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;

private:
  TInfoDialog* opened_ = nullptr;
};

class TExecuteInfoPlugin : public TCoreClientPlugin {
  QX_CLASS(TExecuteInfoPlugin, TCoreClientPlugin)

public:
  explicit TExecuteInfoPlugin(TCustomApplication* application);

  TQXAction* InfoAction() const { return action_; }
  // On a designer's tool bar; enabled for everyone.
  void SessionStarted() override;
  // Help mode until the capture goes.
  void Execute();

private:
  TQXAction* action_;
};

// The unit "DP_ExecuteInfo": the plug-in and the registry with TDataFieldIface.
void ExecuteInfoInitialize();
void ExecuteInfoFinalize();

}  // namespace qx
