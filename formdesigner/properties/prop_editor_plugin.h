// The property-editor plug-in (unit "DP_PropEditor"): in a designer session it follows the
// session's selection of entities, keeps the typed properties they share (TSelectionProps) and
// offers two ways to edit them, both writing through the selection so that a change reaches every
// selected entity:
//   - the window "Редактор свойств" (F11): a property-host dialog over an inspector page
//     (forms/design/prop_inspector.h); a second F11 brings the open window forward;
//   - one tool per property the manager knows (TPropTool, named by the property Id), which the
//     user places on any session tool bar, where it shows the property's tool-bar editor. A tool
//     whose Id the selection lacks is disabled (the tool's Visible state, which its editors follow).
// While the selection has properties, a 1000 ms timer rebuilds it, so values changed elsewhere
// (a control moved with the mouse) reach the window and the tools within a second; it stops on a
// selection without properties.
//
// Outside a designer session the plug-in is idle: the action disabled, no tools, no selection.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "controls/dialogs/prop_dialogs.h"
#include "forms/design/prop_framework.h"
#include "forms/design/prop_inspector.h"
#include "platform/ui/timers.h"
#include "runtime/client/session_toolbars.h"
#include "runtime/core/plugins.h"

namespace qx {

class TClientSession;
class TPropEditorPlugin;

constexpr const char* kPropEditorActionName = "A637EC816C16E4FE58708C2B5BEEB31F4";
constexpr uint32_t kPropRefreshInterval = 1000;

// A tool-bar tool of one property of the plug-in's AllProps (not owned).
class TPropTool : public TSCTBTool {
  QX_CLASS(TPropTool, TSCTBTool)

public:
  // Id := the property's Id; Visible := the property's Enabled.
  TPropTool(TComponent* owner, TComPropCustom* prop);
  // Frees the tool-bar editors of its links first.
  ~TPropTool() override;

  TComPropCustom* Prop() const { return prop_; }

  // The display caption; "Свойства\<category>"; the property's image (empty without one).
  std::string GetCaption() const override;
  std::string GetCategory() const override;
  std::string GetImageName() const override;
  // A new tool-bar editor of the property, owned by the link, its control on the link's bar.
  void CreateControl(TToolLink* link) override;
  // The link's editor (with its control) is freed.
  void FreeControl(TToolLink* link) override;
  // The bars, then the property's Enabled (every editor of the property follows).
  void VisibleChanged() override;

private:
  TComPropCustom* prop_;
};

// The open window's link to the plug-in, owned by the window.
class TPropPluginDialogBind : public TComponent {
  QX_CLASS(TPropPluginDialogBind, TComponent)

public:
  // Connects the plug-in's two signals and the page's change signal.
  TPropPluginDialogBind(TQXPropHostDialog* dialog, TPropEditorPlugin* plugin);

  TQXPropHostDialog* Dialog() const { return dialog_; }
  TPropEditorPanel* Page() const;

private:
  void SelectionRebuilt(TObject* sender, intptr_t param);
  void ValuesChanged(TObject* sender, intptr_t param);
  void PageChanged(TObject* sender, intptr_t param);

  TQXPropHostDialog* dialog_;
  TPropEditorPlugin* plugin_;
  TSignalConnections* connections_;
};

class TPropEditorPlugin : public TCoreClientPlugin {
  QX_CLASS(TPropEditorPlugin, TCoreClientPlugin)

public:
  // The action (disabled, in the application's actions), the two signals and the stopped timer.
  explicit TPropEditorPlugin(TCustomApplication* application);
  ~TPropEditorPlugin() override;

  TQXAction* Action() const { return action_; }
  TPropPluginDialogBind* Bind() const { return bind_; }
  TSelectionProps* Selection() const { return selection_.get(); }
  TPropList* AllProps() const { return all_props_.get(); }
  const std::vector<std::unique_ptr<TPropTool>>& Tools() const { return tools_; }
  TPropTool* FindTool(const std::string& id) const;
  TSignal* SelectionRebuiltSignal() const { return selection_rebuilt_; }
  TSignal* ValuesChangedSignal() const { return values_changed_; }
  TTimer* RefreshTimer() const { return refresh_timer_; }
  // The first list of Selection, or nil.
  TPropList* FirstProps() const;

  // Designer sessions only: the action on the session's tool bar and enabled, the selection
  // followed, one disabled tool per property of the manager's AllProps (a second tool of an Id
  // raises "Повторный GUID").
  void SessionStarted() override;
  // The selection no longer followed, the window freed, the action disabled, the selection, the
  // tools and AllProps freed.
  void SessionStopped() override;

  // The window brought forward when open; else made, loaded and shown.
  void OpenWindow();
  // Selection rebuilt from the session's selection; the placed tools take its values or are
  // disabled; the timer runs exactly while the first list has a property; SelectionRebuilt fires.
  void Rebuild();
  // The property's value written through the selection (nothing without one), ValuesChanged, then
  // Rebuild.
  void ApplyProp(TComPropCustom* prop);
  // The timer's tick: with a session, Rebuild, then ValuesChanged.
  void Refresh();

protected:
  void Notification(TComponent* component, TComponentOperation operation) override;

private:
  TClientSession* Session() const;
  void SelectionChanged(TObject* sender, intptr_t param);
  void ToolPropChanged(TObject* sender, intptr_t param);
  void FreeSessionParts();

  TQXAction* action_;
  TPropPluginDialogBind* bind_ = nullptr;
  std::unique_ptr<TSelectionProps> selection_;
  std::unique_ptr<TPropList> all_props_;
  std::vector<std::unique_ptr<TPropTool>> tools_;
  TSignal* selection_rebuilt_;
  TSignal* values_changed_;
  TTimer* refresh_timer_;
  TSignalConnections* connections_;
};

// The one plug-in while it lives; nil otherwise.
TPropEditorPlugin* PropEditorPlugin();

// The unit's initialization: the plug-in class registered.
void PropEditorPluginInitialize();

}  // namespace qx
