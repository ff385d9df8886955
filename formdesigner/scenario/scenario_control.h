// The designer's desktops and run mode. TScenarioControlPlugin gives a designer session two
// commands: Ctrl+D opens the desktop list, F5 switches the session between design and run mode.
//
// TOMDesktopListDialog lists the desktops of the Superclass (forms of type 3, user desktops, and
// 4, constructor desktops), one group item per type that occurs and one radio item per desktop.
// Checking an item emits DesktopChosen with that desktop's address and the plug-in shows it;
// selecting alone, creating and deleting never switch the desktop. Its Ok keeps the selected
// desktop as DesktopAddr without switching. Deleting the shown desktop leaves it shown until
// another is chosen.
//
// The mode: the session is in run mode exactly while neither its design request nor its
// constructor-desktop flag is set. F5 inverts the request; it is refused ("Переключение режима
// исполнения невозможно") while a source of the session's client group has a modification open,
// and disabled while a constructor desktop is shown. Both commands work only in designer sessions.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "controls/dialogs/dialogs.h"
#include "model/om/om_addresses.h"
#include "runtime/core/plugins.h"

namespace qx {

class TOMForm;
class TQXCustomTreeItem;
class TQXRadioItem;
class TQXPopupMenu;
class TSignal;
class TSignalConnections;

class TOMDesktopListDialog : public TQXCustomListDialog {
  QX_CLASS(TOMDesktopListDialog, TQXCustomListDialog)

public:
  explicit TOMDesktopListDialog(TComponent* owner);
  ~TOMDesktopListDialog() override;

  // The desktop the list regards as current; nil when none. Owned.
  const TOMFormAddr* DesktopAddr() const { return desktop_addr_.get(); }
  // Takes the address (nil allowed), freeing the previous one.
  void SetDesktopAddr(std::unique_ptr<TOMFormAddr> address);
  // Emitted with the chosen TOMFormAddr* (valid during the emission only).
  TSignal* DesktopChosen() const { return desktop_chosen_; }

  TQXAction* AddUserAction() const { return add_user_; }
  TQXAction* AddConstructorAction() const { return add_constructor_; }
  TQXAction* DeleteAction() const { return delete_; }
  TQXAction* SwitchAction() const { return switch_; }
  TQXPopupMenu* TreeMenu() const { return menu_; }

  // The group item of the desktop type (3 or 4), made at the end of the tree when missing.
  TQXCustomTreeItem* GroupItem(uint8_t form_type);
  // The desktop's address of an item; nil for a group item or none.
  static const TOMFormAddr* ItemAddr(TQXCustomTreeItem* item);
  // The radio item of the desktop; nil when the list has none.
  TQXRadioItem* FindDesktopItem(const TOMFormAddr& address) const;

  // The stored state, the list filled anew (checked: the desktop of DesktopAddr), everything
  // expanded, the first item selected when none is; the button row hidden.
  void BeforeShow() override;
  // "Необходимо указать рабочий стол" without a selected item; else DesktopAddr is the selected
  // desktop's (nothing is emitted).
  bool Apply() override;
  // Ok, delete and switch are enabled exactly while an item is selected.
  void UpdateActions();

  // Only for an item that became checked: every other radio item unchecked, then ChooseDesktop.
  void DesktopChecked(TQXCustomTreeItem* item);
  // DesktopAddr := a copy; DesktopChosen; the dialog focused.
  void ChooseDesktop(const TOMFormAddr& address);
  // A selected radio item is checked (which chooses it).
  void SwitchToSelected();
  // Asks for the name ("Рабочий стол" offered, empty allowed; Cancel ends), makes a desktop of
  // the type and kind 1 in the current configuration and adds its item unchecked and selected.
  void CreateDesktop(uint8_t form_type);
  // The selected desktop's form deleted inside one model change (rolled back on an error, which
  // passes on), then its item; a group item deletes nothing. Nothing is asked.
  void DeleteDesktop();

  // The name the creation asks for; tests replace it. True on Ok.
  std::function<bool(const std::string& caption, std::string& name)> AskName;

private:
  void Fill();
  void BindDesktopItem(TQXRadioItem* item, TOMForm& form);
  void TreeClicked(TObject* sender, intptr_t param);

  std::unique_ptr<TOMFormAddr> desktop_addr_;
  TSignal* desktop_chosen_;
  TQXAction* add_user_;
  TQXAction* add_constructor_;
  TQXAction* delete_;
  TQXAction* switch_;
  TQXPopupMenu* menu_;
};

class TScenarioControlPlugin : public TCoreClientPlugin {
  QX_CLASS(TScenarioControlPlugin, TCoreClientPlugin)

public:
  // The two actions in the application's action list; the session-changed signal followed.
  explicit TScenarioControlPlugin(TCustomApplication* application);
  ~TScenarioControlPlugin() override;

  TQXAction* DesktopsAction() const { return desktops_; }
  TQXAction* ModeAction() const { return mode_; }
  // The open desktop list; nil when none.
  TOMDesktopListDialog* DesktopList() const { return list_; }

  // In a designer session both actions on the session's tool bars; the mode followed.
  void SessionStarted() override;
  void SessionStopped() override;
  // The list owned by the session, next to the action, over a copy of the session's desktop
  // address; shown without waiting. The action stays disabled while it lives.
  void ShowDesktopList();
  // Refused with a warning while a modification is open; else the design request inverted.
  void ToggleMode();
  // The session shows a copy of the address.
  void DesktopChosen(TObject* sender, intptr_t param);
  void StateChanged(TObject* sender, intptr_t param);
  // desktops: enabled in a designer session; mode: also no constructor desktop shown; the mode's
  // caption, hint and image follow the mode.
  void UpdateActions();

protected:
  void Notification(TComponent* component, TComponentOperation operation) override;

private:
  TClientSession* DesignerSession() const;

  TQXAction* desktops_;
  TQXAction* mode_;
  TOMDesktopListDialog* list_ = nullptr;
  TSignalConnections* app_connections_;      // owned component
  TSignalConnections* session_connections_;  // owned component
};

// The unit "DP_ScenarioControl": the plug-in registered.
void ScenarioControlInitialize();

}  // namespace qx
