// Menus of the class library: TMenuItem (a tree of commands with caption, enabled, visible, checked
// and grayed states, shortcut, click event and action link), TMenu with its root item, and
// TPopupMenu, whose Popup shows our own popup-menu window.
//
// The popup-menu window. A top-level window without frame that lists the visible items of one
// level; an owner-drawn menu measures and paints each item through MeasureItem and
// AdvancedDrawItem (the item's events by default), any other menu draws captions itself. The
// window holds the mouse capture while it is open, so a press outside it and outside its open
// sub-menus closes the whole menu. Keys while it is open go to it: Up and Down move the
// selection over the items (separators and hidden items skipped), Right or Enter opens a
// sub-menu, Left and Escape close the innermost level, Enter or a click chooses an enabled item
// that is not grayed. The window stays in the screen's work area: moved left and up as far as
// it must; a level taller than the work area fills its height and scrolls, with a band and an
// arrow at its top and bottom (a press moves the list a row, the pointer resting there keeps it
// moving), the wheel a row a notch, and Up, Down, Home and End bringing the selected row into
// view. Popup returns when the menu closes; the chosen item's click is posted and
// runs after Popup has returned, once the loop gets to it (nothing when the item is gone by then).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/actions.h"
#include "platform/ui/canvas.h"
#include "platform/exceptions.h"
#include "platform/ui/controls.h"

namespace qx {

class TMenu;

class EMenuError : public Exception { using Exception::Exception; };

enum TOwnerDrawStateItem : uint8_t { odSelected, odGrayed, odDisabled, odChecked, odFocused, odDefault };
using TOwnerDrawState = TSet<TOwnerDrawStateItem>;

// The class library's text of a shortcut ("Ctrl+C", "Shift+F5", "Del"); empty for 0.
std::string ShortCutToText(TShortCut shortcut);

class TMenuItem : public TComponent {
  QX_CLASS(TMenuItem, TComponent)

public:
  explicit TMenuItem(TComponent* owner);
  ~TMenuItem() override;

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  // The caption is "-".
  bool IsLine() const { return caption_ == "-"; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  bool Visible() const { return visible_; }
  void SetVisible(bool value);
  bool Checked() const { return checked_; }
  void SetChecked(bool value);
  // Shown as disabled and never chosen (the menu state's grayed flag).
  bool Grayed() const { return grayed_; }
  void SetGrayed(bool value);
  TShortCut ShortCut() const { return shortcut_; }
  void SetShortCut(TShortCut value);
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& hint) { hint_ = hint; }

  // --- the tree ---
  int Count() const { return static_cast<int>(items_.size()); }
  // Raises the list's index error outside 0 .. Count - 1.
  TMenuItem* Items(int index) const;
  void Add(TMenuItem* item);
  void Insert(int index, TMenuItem* item);
  // Takes the item out of the list (it is not freed).
  void Remove(TMenuItem* item);
  void Delete(int index) { Remove(Items(index)); }
  // Frees every sub-item.
  void Clear();
  int IndexOf(const TMenuItem* item) const;
  TMenuItem* Parent() const { return parent_; }
  int MenuIndex() const { return parent_ != nullptr ? parent_->IndexOf(this) : -1; }
  // The menu whose tree holds the item; nil when none.
  TMenu* GetParentMenu() const;

  // --- action ---
  TBasicAction* Action() const;
  void SetAction(TBasicAction* action);
  TMenuActionLink* ActionLink() const { return action_link_.get(); }

  // The click: the action runs when the item has one and no OnClick handler of its own, else
  // OnClick.
  virtual void Click();
  // Measures the item for an owner-drawn menu; the base asks OnMeasureItem.
  virtual void MeasureItem(TCanvas& canvas, int& width, int& height);
  // Paints the item for an owner-drawn menu; the base asks OnAdvancedDrawItem.
  virtual void AdvancedDrawItem(TCanvas& canvas, const TRect& rect, TOwnerDrawState state, bool top_level);
  // Copies the action's properties (check_defaults: only into properties still at their default).
  virtual void ActionChange(TBasicAction* sender, bool check_defaults);

  TNotifyEvent OnClick;
  std::function<void(TObject* sender, TCanvas& canvas, int& width, int& height)> OnMeasureItem;
  std::function<void(TObject* sender, TCanvas& canvas, const TRect& rect, TOwnerDrawState state)>
      OnAdvancedDrawItem;

protected:
  // The link bound to an action; the base makes a TMenuActionLink.
  virtual std::unique_ptr<TMenuActionLink> CreateActionLink();
  // The item's look changed.
  virtual void MenuChanged() {}

private:
  friend class TMenu;
  std::string caption_;
  bool enabled_ = true;
  bool visible_ = true;
  bool checked_ = false;
  bool grayed_ = false;
  TShortCut shortcut_ = 0;
  std::string hint_;
  TMenuItem* parent_ = nullptr;
  TMenu* menu_ = nullptr;  // set on the root item only
  std::vector<TMenuItem*> items_;
  std::unique_ptr<TMenuActionLink> action_link_;
  bool clearing_ = false;
};

class TMenu : public TComponent {
  QX_CLASS(TMenu, TComponent)

public:
  explicit TMenu(TComponent* owner);
  ~TMenu() override;

  // The root item: its sub-items are the menu's top level.
  TMenuItem* Items() const { return items_; }
  bool OwnerDraw() const { return owner_draw_; }
  void SetOwnerDraw(bool value) { owner_draw_ = value; }

private:
  TMenuItem* items_;
  bool owner_draw_ = false;
};

class TPopupMenu : public TMenu {
  QX_CLASS(TPopupMenu, TMenu)

public:
  explicit TPopupMenu(TComponent* owner);
  ~TPopupMenu() override;

  // Shows the menu with its top-left corner at the screen point and waits until it closes.
  virtual void Popup(int x, int y);
  // Closes an open menu without a choice.
  void CloseMenu();
  bool IsOpen() const;
  TComponent* PopupComponent() const { return popup_component_; }
  void SetPopupComponent(TComponent* component) { popup_component_ = component; }

  // Fired before the menu shows.
  TNotifyEvent OnPopup;

private:
  TComponent* popup_component_ = nullptr;
};

// The windows of the open popup menu, outermost first (empty when none is open); for tests and
// for code that must know whether a menu is up.
std::vector<TCustomControl*> OpenPopupMenuWindows();
// The item shown at a client point of an open popup-menu window; nil when none.
TMenuItem* PopupMenuItemAt(TCustomControl* window, TPoint client_point);
// The part of an item's rectangle that its open popup-menu window shows; empty when it is not
// shown (hidden, or scrolled out of view).
TRect PopupMenuItemRect(TCustomControl* window, const TMenuItem* item);
// The selected item of an open popup-menu window; nil when none.
TMenuItem* PopupMenuSelected(TCustomControl* window);

}  // namespace qx
