// The session's tool bars: the tools that may stand on a bar (one per tool-bar action, the spacer,
// and the kinds plug-ins add), the user's bars, each shown as a dockable panel (TDockToolbar) in
// one of the main window's dock hosts or floating, and their stored layout.
//
// Ownership: the tools belong to the session (a component owner), the bars to the manager. A link
// (TToolLink) is one placement of a tool on a bar and stands in both their lists; whichever of the
// two goes first frees it, and the link leaves the other list.
//
// Stored layout, an object blob:
//   manager:  1 = the bars, items 1 .. n (bar records), in order; 2 = NextNumber (INT);
//             3 = the Ids of the tools registered when it was stored, items 1 .. n (STR)
//   bar:      1 = Caption (STR); 2 = the links, items 1 .. n (link records), in order;
//             3 = DockHost (STR); 4 = AutoHide (BOOL); 5 = the bar's screen rectangle (GetBounds)
//             as an untyped 16-byte cell of left, top, right, bottom, absent when all four are 0
//   link:     1 = the tool's Id (STR); 2 = Flag (BOOL)
// A stored link whose tool is not registered drops out silently. A tool that the layout does not
// know (registered after it was stored; a layout without field 3 knows only the tools its bars
// show) is new to it and goes to its default place; a known tool that no bar shows was taken off
// by the user and stays off.
//
// Main thread only; visibility updates of a bar are deferred to the message loop, one pending per
// bar.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/core/actions.h"
#include "controls/docking/dock_toolbar.h"
#include "foundation/cells/blob.h"
#include "foundation/components/obj_maker.h"
#include "foundation/containers/containers.h"
#include "runtime/core/app_base.h"

namespace qx {

class TSCTBTool;
class TSCToolbar;
class TToolLink;

// The manager's registered tools (TSCTBTool); owns none.
class TToolList : public TObjList {
public:
  TToolList() = default;
  TSCTBTool* GetTool(int index) const { return ItemAs<TSCTBTool>(Get(index)); }
};

// A tool that bars may show.
class TSCTBTool : public TCoreComponent {
  QX_CLASS(TSCTBTool, TCoreComponent)

public:
  explicit TSCTBTool(TComponent* owner) : TCoreComponent(owner) {}
  // Frees the links (each leaves its bar).
  ~TSCTBTool() override;

  // Unique within the manager; stored bars name their tools by it.
  std::string Id;
  // The tool may stand on bars any number of times.
  bool AllowMultiple = false;

  bool Visible() const { return visible_; }
  // A change calls VisibleChanged.
  void SetVisible(bool value);

  int LinkCount() const { return links_ != nullptr ? links_->Count() : 0; }
  // 0-based.
  TToolLink* GetLink(int index) const;

  // The first tool of the list whose Id equals id exactly; nil (also for a nil list).
  static TSCTBTool* FindTool(const TToolList* list, std::string_view id);

  // Caption and tree path of the tool in the toolbar editor, and its image there.
  virtual std::string GetCaption() const = 0;
  virtual std::string GetCategory() const = 0;
  virtual std::string GetImageName() const { return {}; }
  // Makes the tool's control on the panel of the link's bar and gives it to the link.
  virtual void CreateControl(TToolLink* link) = 0;
  // The link's control is detached and freed.
  virtual void FreeControl(TToolLink* link);
  // Every bar that shows the tool updates its visibility from the loop.
  virtual void VisibleChanged();

private:
  friend class TToolLink;
  std::unique_ptr<TObjList> links_;  // TToolLink, owned; made with the first link
  bool visible_ = true;
};

// The tool of one session action: a button bound to the action.
class TActionTool : public TSCTBTool {
  QX_CLASS(TActionTool, TSCTBTool)

public:
  explicit TActionTool(TComponent* owner) : TSCTBTool(owner) {}

  TQXAction* Action() const { return action_; }
  // Binds the action; Id := the action tool prefix followed by the action's component name (nil
  // unbinds and leaves Id as it is).
  void SetAction(TQXAction* action);

  std::string GetCaption() const override;
  std::string GetCategory() const override;
  std::string GetImageName() const override;
  void CreateControl(TToolLink* link) override;

protected:
  void Notification(TComponent* component, TComponentOperation operation) override;

private:
  TQXAction* action_ = nullptr;
};

constexpr const char* kActionToolIdPrefix = "419E5C2842AE44D8903B531D21C5DFCB";
constexpr const char* kSpacerToolId = "D4CC50316BCB497B89480ED2A8731EC1";

// The separator; it may stand anywhere any number of times.
class TSpacerTool : public TSCTBTool {
  QX_CLASS(TSpacerTool, TSCTBTool)

public:
  explicit TSpacerTool(TComponent* owner);

  std::string GetCaption() const override;
  std::string GetCategory() const override { return {}; }
  void CreateControl(TToolLink* link) override;
};

// One placement of a tool on a bar.
class TToolLink : public TComponent {
  QX_CLASS(TToolLink, TComponent)

public:
  explicit TToolLink(TComponent* owner) : TComponent(owner) {}
  // A new link without owner, in the lists of both (either may be nil).
  static TToolLink* CreateFor(TSCTBTool* tool, TSCToolbar* toolbar);
  // Frees the control through the tool, leaves tool and bar, frees Extra and any control left.
  ~TToolLink() override;

  // Resolves the stored tool id while loading.
  TToolList* ToolList = nullptr;
  // Kept from the stored record, unchanged otherwise.
  bool Flag = false;

  TSCTBTool* Tool() const { return tool_; }
  TSCToolbar* Toolbar() const { return toolbar_; }
  TComponent* Control() const { return control_; }
  TObject* Extra() const { return extra_.get(); }

  // Each leaves the old list (without freeing the link) and joins the new one.
  void SetTool(TSCTBTool* tool);
  void SetToolbar(TSCToolbar* toolbar);
  // Watched: a freed control is forgotten.
  void SetControl(TComponent* control);
  // The previous extra object is freed.
  void SetExtra(std::unique_ptr<TObject> extra);

  // Through the tool; nothing without one.
  void CreateControl();
  void FreeControl();

  // The link record at the maker's current route: the tool is looked up in ToolList by the stored
  // id (nil when unknown).
  void LoadFromMaker(TObjMaker& maker);
  void SaveToMaker(TObjMaker& maker) const;

protected:
  void Notification(TComponent* component, TComponentOperation operation) override;

private:
  TSCTBTool* tool_ = nullptr;
  TSCToolbar* toolbar_ = nullptr;
  TComponent* control_ = nullptr;
  std::unique_ptr<TObject> extra_;
};

class TSCToolbar : public TCoreComponent {
  QX_CLASS(TSCToolbar, TCoreComponent)

public:
  explicit TSCToolbar(TComponent* owner);
  // Frees the links (with their controls), then the panel.
  ~TSCToolbar() override;

  std::string Caption;
  // The name of the dock host that holds the panel; empty while it floats.
  std::string DockHost;
  // The manager's tools (set when the bar is added to the manager).
  TToolList* ToolList = nullptr;
  // Hidden while none of its tools is visible.
  bool AutoHide = false;
  // The panel's last known screen rectangle; all zero: unknown.
  TRect FloatBounds{};
  // Given by the manager when the bar is added.
  int32_t Number = 0;

  int LinkCount() const { return links_.Count(); }
  // 0-based.
  TToolLink* GetLink(int index) const { return ItemAs<TToolLink>(links_.Get(index)); }
  // The panel while the bar is shown, else nil.
  TDockToolbar* Panel() const { return panel_; }

  // Without a panel, makes it: docked into the host named DockHost (the first host when no host
  // has that name), floating when DockHost is empty or there are no hosts (at FloatBounds when
  // known); then every link without a control makes one. UpdateVisibility in every case.
  void Show();
  // FloatBounds := the panel's screen rectangle and the panel is freed with its controls; the
  // links stay.
  void Hide();
  // The panel is shown while the bar has a visible tool (AutoHide) or always; the keyboard focus
  // stays where it was. Nothing without a panel.
  void UpdateVisibility();
  // The link moved to the 0-based index of the bar's links (the bar's control order is the one
  // of the next Show).
  void MoveLink(TToolLink* link, int index);
  // UpdateVisibility of the bar from the message loop, once however often it is asked before it
  // runs; a bar freed meanwhile is skipped. Without the application-signal hub, at once.
  static void PostUpdateVisibility(TSCToolbar* toolbar);
  bool HasVisibleTool() const;
  // The panel's screen rectangle while shown, else FloatBounds.
  TRect GetBounds() const;
  // The panel changed host: DockHost := the new host's name, empty when floating.
  void HostChanged();

  // The bar record at the maker's current route; links to unknown tools are dropped.
  void LoadFromMaker(TObjMaker& maker);
  void SaveToMaker(TObjMaker& maker) const;

protected:
  void Notification(TComponent* component, TComponentOperation operation) override;

private:
  friend class TToolLink;
  TObjList links_{okObject};  // TToolLink
  TDockToolbar* panel_ = nullptr;  // owned as a component
};

class TSCToolbarManager : public TCoreComponent {
  QX_CLASS(TSCToolbarManager, TCoreComponent)

public:
  explicit TSCToolbarManager(TComponent* owner) : TCoreComponent(owner) {}
  // Frees the bars; the tools stay with their owner.
  ~TSCToolbarManager() override;

  // The number the next added bar gets.
  int32_t NextNumber = 1;

  int ToolbarCount() const { return toolbars_.Count(); }
  TSCToolbar* GetToolbar(int index) const { return ItemAs<TSCToolbar>(toolbars_.Get(index)); }
  int ToolCount() const { return tools_.Count(); }
  TSCTBTool* GetTool(int index) const { return tools_.GetTool(index); }
  TToolList* Tools() { return &tools_; }

  // "Повторный GUID" when a registered tool has the same Id (the tool is not registered); else
  // appended. A registered tool that is freed leaves the list.
  void RegisterTool(TSCTBTool* tool);
  // Takes the bar over and appends it: its ToolList := the manager's tools, its Number :=
  // NextNumber, which goes up by one.
  TSCToolbar* AddToolbar(std::unique_ptr<TSCToolbar> toolbar);
  // Removes and frees the bar.
  void RemoveToolbar(TSCToolbar* toolbar);
  void ShowAll();

  // Frees every bar, then adds one bar per stored bar record; NextNumber := the stored value; the
  // stored tool Ids become the known ones. The blob is checked first (a damaged blob raises the
  // blob's error).
  void LoadFromBlob(const PObj blob);
  // A new packed blob of the layout with the Ids of every registered tool; the caller owns it.
  PObj SaveToBlob() const;

  // The action tools, in registration order, that no bar shows and the loaded layout did not know.
  std::vector<TSCTBTool*> NewTools() const;
  // A new link of the tool on the bar at the tool's place in the default bar (which shows the
  // action tools in registration order): after the bar's first link of the nearest tool registered
  // before it, else first.
  TToolLink* PlaceAtDefault(TSCTBTool* tool, TSCToolbar* bar);

protected:
  void Notification(TComponent* component, TComponentOperation operation) override;

private:
  TObjList toolbars_{okObject};  // TSCToolbar
  TToolList tools_;
  std::vector<std::string> known_ids_;  // of the loaded layout
};

}  // namespace qx
