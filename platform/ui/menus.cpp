#include "platform/ui/menus.h"

#include <algorithm>
#include <map>

#include "platform/exceptions.h"
#include "platform/ui/forms.h"
#include "platform/ui/graphics.h"
#include "platform/ui/timers.h"
#include "platform/ui/ui_internal.h"

namespace qx {

// --- shortcuts ---

std::string ShortCutToText(TShortCut shortcut) {
  // The low byte is the virtual key; the modifier flags are tested separately below.
  const uint16_t key = shortcut & 0xFF;
  std::string name;
  // Virtual-key codes of letters and digits equal their character codes, so the key converts
  // directly.
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) {
    name = std::string(1, static_cast<char>(key));
  } else if (key >= VK_F1 && key <= VK_F1 + 23) {
    // Covers F1 to F24. For example key 0x74 gives 0x74 - 0x70 + 1 = 5, so "F5".
    name = "F" + std::to_string(key - VK_F1 + 1);
  } else if (key >= VK_NUMPAD0 && key <= VK_NUMPAD0 + 9) {
    name = "Num " + std::to_string(key - VK_NUMPAD0);
  } else {
    switch (key) {
      case VK_BACK: name = "BkSp"; break;
      case VK_TAB: name = "Tab"; break;
      case VK_RETURN: name = "Enter"; break;
      case VK_ESCAPE: name = "Esc"; break;
      case VK_SPACE: name = "Space"; break;
      case VK_PRIOR: name = "PgUp"; break;
      case VK_NEXT: name = "PgDn"; break;
      case VK_END: name = "End"; break;
      case VK_HOME: name = "Home"; break;
      case VK_LEFT: name = "Left"; break;
      case VK_UP: name = "Up"; break;
      case VK_RIGHT: name = "Right"; break;
      case VK_DOWN: name = "Down"; break;
      case VK_INSERT: name = "Ins"; break;
      case VK_DELETE: name = "Del"; break;
      // A key without a name gives an empty text even when modifiers are set, and the measuring
      // and drawing code then leaves out the shortcut column.
      default: return "";
    }
  }
  std::string result;
  // The order of the prefixes is fixed: Ctrl and Shift with S reads "Shift+Ctrl+S".
  if (shortcut & scShift) result += "Shift+";
  if (shortcut & scCtrl) result += "Ctrl+";
  if (shortcut & scAlt) result += "Alt+";
  return result + name;
}

namespace {

// Items by command id: a chosen item's click is posted by id, so an item freed in between is
// simply not found.
std::map<uint32_t, TMenuItem*>& Commands() {
  // A static inside a function is built on first use, so items constructed during static
  // initialisation elsewhere still find a ready map.
  static std::map<uint32_t, TMenuItem*> commands;
  return commands;
}
// The counter only moves forward and a destroyed item does not hand its id back, so short of a
// 32-bit wrap a late click cannot land on a newer item.
uint32_t g_next_command = 1;
// The reverse of Commands(). The constructor and destructor of TMenuItem must update both maps
// together.
std::map<const TMenuItem*, uint32_t>& CommandIds() {
  static std::map<const TMenuItem*, uint32_t> ids;
  return ids;
}

// The window that takes the posted clicks.
HWND MenuCommandWindow() {
  // Registered once, on the first call, and kept for the life of the program. The lookup happens
  // when the message is handled, not when it is posted.
  static const HWND hwnd = ui_internal::RegisterHandle([](TMessage& m) {
    if (m.Msg != WM_COMMAND) return;
    auto it = Commands().find(static_cast<uint32_t>(m.WParam));
    if (it != Commands().end()) it->second->Click();
  });
  return hwnd;
}

}  // namespace

// --- TMenuItem ---

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner) {
  const uint32_t id = g_next_command++;
  Commands()[id] = this;
  CommandIds()[this] = id;
}

// Leaves the command maps first, so a click still in the queue finds nothing. The sub-items are
// freed while this item's list still exists, because each of them calls back into Remove, and last
// the item leaves its own parent.
TMenuItem::~TMenuItem() {
  Destroying();
  auto id = CommandIds().find(this);
  if (id != CommandIds().end()) {
    Commands().erase(id->second);
    CommandIds().erase(id);
  }
  action_link_.reset();
  Clear();
  if (parent_ != nullptr) parent_->Remove(this);
}

void TMenuItem::SetCaption(const std::string& caption) {
  // An unchanged value returns early, so MenuChanged fires for real changes only; the setters
  // below follow the same rule.
  if (caption == caption_) return;
  caption_ = caption;
  MenuChanged();
}

void TMenuItem::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  MenuChanged();
}

void TMenuItem::SetVisible(bool value) {
  if (value == visible_) return;
  visible_ = value;
  MenuChanged();
}

void TMenuItem::SetChecked(bool value) {
  if (value == checked_) return;
  checked_ = value;
  MenuChanged();
}

void TMenuItem::SetGrayed(bool value) {
  if (value == grayed_) return;
  grayed_ = value;
  MenuChanged();
}

void TMenuItem::SetShortCut(TShortCut value) {
  if (value == shortcut_) return;
  shortcut_ = value;
  MenuChanged();
}

TMenuItem* TMenuItem::Items(int index) const {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
  return items_[static_cast<size_t>(index)];
}

void TMenuItem::Add(TMenuItem* item) { Insert(Count(), item); }

// Index may equal Count(), which appends. A null item is ignored before the index is looked at. An
// item has at most one parent, so moving it means calling Remove on the old parent first; Clear
// and the destructor depend on this.
void TMenuItem::Insert(int index, TMenuItem* item) {
  if (item == nullptr) return;
  if (item->parent_ != nullptr) throw EMenuError("Menu inserted twice");
  if (index < 0 || index > Count()) RaiseListIndexError(index);
  items_.insert(items_.begin() + index, item);
  item->parent_ = this;
  MenuChanged();
}

// An item that is not a direct child is left alone. Ownership passes to the caller, since a
// removed item is no longer reached by Clear.
void TMenuItem::Remove(TMenuItem* item) {
  auto at = std::find(items_.begin(), items_.end(), item);
  if (at == items_.end()) return;
  items_.erase(at);
  item->parent_ = nullptr;
  MenuChanged();
}

// Ends only because the destructor of a child removes it from items_ through its parent_ pointer.
// Sub-items are deleted whatever their component owner is.
void TMenuItem::Clear() {
  while (!items_.empty()) delete items_.back();  // each takes itself out of the list
}

int TMenuItem::IndexOf(const TMenuItem* item) const {
  auto at = std::find(items_.begin(), items_.end(), item);
  return at == items_.end() ? -1 : static_cast<int>(at - items_.begin());
}

// Climbs to the root, the one item whose menu_ is set. A tree that belongs to no TMenu gives null.
TMenu* TMenuItem::GetParentMenu() const {
  const TMenuItem* item = this;
  while (item->parent_ != nullptr) item = item->parent_;
  return item->menu_;
}

TBasicAction* TMenuItem::Action() const { return action_link_ != nullptr ? action_link_->Action() : nullptr; }

// A null action drops the link but leaves the caption, state and shortcut as the action last set
// them. A new action overwrites them all, because ActionChange is called with check_defaults
// false.
void TMenuItem::SetAction(TBasicAction* action) {
  if (action == nullptr) {
    action_link_.reset();
    return;
  }
  if (action_link_ == nullptr) action_link_ = CreateActionLink();
  action_link_->SetAction(action);
  ActionChange(action, false);
}

std::unique_ptr<TMenuActionLink> TMenuItem::CreateActionLink() { return std::make_unique<TMenuActionLink>(this); }

// With check_defaults true, a property is copied only while it still has its initial value: an
// item captioned "Open" keeps that caption, while an empty one takes the action's. An action that
// is not a TCustomAction has nothing to copy and is ignored.
void TMenuItem::ActionChange(TBasicAction* sender, bool check_defaults) {
  auto* action = dynamic_cast<TCustomAction*>(sender);
  if (action == nullptr) return;
  if (!check_defaults || caption_.empty()) SetCaption(action->Caption());
  if (!check_defaults || enabled_) SetEnabled(action->Enabled());
  if (!check_defaults || hint_.empty()) SetHint(action->Hint());
  if (!check_defaults || shortcut_ == 0) SetShortCut(action->ShortCut());
  if (!check_defaults || visible_) SetVisible(action->Visible());
  if (!check_defaults || !checked_) SetChecked(action->Checked());
}

void TMenuItem::Click() {
  // Tested again here because the click is posted: an item disabled between the choice and the
  // message does nothing.
  if (!enabled_) return;
  TBasicAction* action = Action();
  // A handler on the item takes precedence over its action, so the action does not run as well.
  if (action != nullptr && !OnClick) {
    action->Execute();
    return;
  }
  if (OnClick) OnClick(this);
}

// Width and height come in holding the default measurements, so a handler may change just one, and
// without a handler the defaults stand.
void TMenuItem::MeasureItem(TCanvas& canvas, int& width, int& height) {
  if (OnMeasureItem) OnMeasureItem(this, canvas, width, height);
}

void TMenuItem::AdvancedDrawItem(TCanvas& canvas, const TRect& rect, TOwnerDrawState state, bool) {
  if (OnAdvancedDrawItem) OnAdvancedDrawItem(this, canvas, rect, state);
}

// --- TMenuActionLink ---

namespace {
// Gives null when the client of the link is not a menu item; the setters below then do nothing.
TMenuItem* ItemOf(TMenuActionLink& link) { return dynamic_cast<TMenuItem*>(link.Client()); }
}  // namespace

void TMenuActionLink::SetCaption(const std::string& value) {
  if (TMenuItem* item = ItemOf(*this)) item->SetCaption(value);
}
void TMenuActionLink::SetHint(const std::string& value) {
  if (TMenuItem* item = ItemOf(*this)) item->SetHint(value);
}
void TMenuActionLink::SetEnabled(bool value) {
  if (TMenuItem* item = ItemOf(*this)) item->SetEnabled(value);
}
void TMenuActionLink::SetVisible(bool value) {
  if (TMenuItem* item = ItemOf(*this)) item->SetVisible(value);
}
void TMenuActionLink::SetChecked(bool value) {
  if (TMenuItem* item = ItemOf(*this)) item->SetChecked(value);
}
void TMenuActionLink::SetShortCut(TShortCut value) {
  if (TMenuItem* item = ItemOf(*this)) item->SetShortCut(value);
}
// Copies all the properties again, overwriting values set on the item itself since the last
// change.
void TMenuActionLink::Change() {
  if (TMenuItem* item = ItemOf(*this))
    if (Action() != nullptr) item->ActionChange(Action(), false);
}

// --- TMenu, TPopupMenu ---

TMenu::TMenu(TComponent* owner) : TComponent(owner), items_(new TMenuItem(nullptr)) { items_->menu_ = this; }

TMenu::~TMenu() {
  Destroying();
  delete items_;  // the tree goes first; items owned by the menu leave its list as they go
}

namespace {

constexpr int kBorder = 2;
constexpr int kArrowWidth = 14;
// A menu taller than the work area shows a band with an arrow at its top and at its bottom.
constexpr int kScrollBand = 16;
// While the pointer rests on a scroll band the menu moves a row this often.
constexpr uint32_t kScrollInterval = 80;

class TPopupMenuWindow;
void CloseBelow(TPopupMenuWindow* window);

// The open menu: its windows, outermost first, and what was chosen.
struct TMenuTrack {
  // Set to null when the menu is destroyed while open, which tells Popup not to post a click.
  TPopupMenu* menu = nullptr;
  std::vector<TPopupMenuWindow*> windows;
  // Ends the loop in Popup. Only FinishTrack sets it.
  bool done = false;
  // Set before the windows are torn down, so that losing the capture then is not taken for a
  // cancel.
  bool closing = false;
  TMenuItem* chosen = nullptr;
};
// The innermost running track, or null when no menu is up. A nested Popup saves it and puts it
// back.
TMenuTrack* g_track = nullptr;

class TPopupMenuWindow : public TCustomControl {
public:
  TPopupMenuWindow(TMenuItem* level, bool owner_draw, bool top_level)
      : TCustomControl(nullptr), level_(level), owner_draw_(owner_draw), top_level_(top_level) {
    Canvas()->Font()->SetName("Tahoma");
    Canvas()->Font()->SetSize(8);
  }

  TMenuItem* Level() const { return level_; }
  int Selected() const { return selected_; }
  TMenuItem* SelectedItem() const { return selected_ >= 0 ? rows_[static_cast<size_t>(selected_)].item : nullptr; }
  TPopupMenuWindow* Child() const { return child_; }
  void SetChild(TPopupMenuWindow* child) { child_ = child; }

  // Measures the visible items; false when there is none.
  bool Build() {
    rows_.clear();
    bool arrows = false;
    int width = 0, y = kBorder;
    for (int i = 0; i < level_->Count(); ++i) {
      TMenuItem* item = level_->Items(i);
      if (!item->Visible()) continue;
      int w = 0, h = 0;
      // The default size is computed for owner-drawn items too, as the starting value for their
      // measuring handler.
      DefaultMeasure(*item, w, h);
      if (owner_draw_) item->MeasureItem(*Canvas(), w, h);
      if (HasSubItems(*item)) arrows = true;
      // The right edge is a placeholder until the widest item is known; the loop below sets it for
      // every row.
      rows_.push_back({item, {kBorder, y, kBorder, y + h}});
      width = std::max(width, w);
      y += h;
    }
    if (arrows) width += kArrowWidth;
    for (auto& row : rows_) row.rect.Right = kBorder + width;
    // Example: items 80 and 120 wide and 21 high, one with a sub-menu, give width 120 + 14 = 134.
    // The rows start at y 2 and 23, and the window becomes 138 by 46.
    content_ = {width + 2 * kBorder, y + kBorder};
    return !rows_.empty();
  }

  // Shows the window at the screen point, kept in the screen's work area: moved left (or, for a
  // sub-menu, to the left of flip_left_x) and up as far as it must. A menu taller than the work
  // area fills its height and scrolls.
  void OpenAt(int x, int y, int flip_left_x) {
    TRect area = Screen().WorkAreaRect();
    if (area.Right <= area.Left || area.Bottom <= area.Top) area = {0, 0, Screen().Width(), Screen().Height()};
    const int w = content_.cx;
    int h = content_.cy;
    scrolls_ = h > area.Bottom - area.Top;
    if (scrolls_) h = area.Bottom - area.Top;
    height_ = h;
    scroll_ = 0;
    if (x + w > area.Right) x = flip_left_x >= 0 ? flip_left_x - w : area.Right - w;
    if (y + h > area.Bottom) y = area.Bottom - h;
    origin_ = {std::max(x, area.Left), std::max(y, area.Top)};
    SetBounds(origin_.X, origin_.Y, w, h);
    UpdateShowing();
  }

  // --- scrolling: rows keep their places in the whole list (Build); the window shows the band
  // of the list from scroll_ down, between the two scroll bands ---
  bool Scrolls() const { return scrolls_; }
  int ViewTop() const { return kBorder + (scrolls_ ? kScrollBand : 0); }
  int ViewBottom() const { return height_ - kBorder - (scrolls_ ? kScrollBand : 0); }
  int MaxScroll() const { return std::max(0, content_.cy - 2 * kBorder - (ViewBottom() - ViewTop())); }
  // Window y of a list y.
  int Shift() const { return ViewTop() - kBorder - scroll_; }
  // -1 on the upper scroll band, 1 on the lower one, 0 elsewhere.
  int BandAt(TPoint p) const {
    if (!scrolls_ || p.X < 0 || p.X >= content_.cx) return 0;
    if (p.Y >= kBorder && p.Y < ViewTop()) return -1;
    if (p.Y >= ViewBottom() && p.Y < height_ - kBorder) return 1;
    return 0;
  }
  void ScrollTo(int value) {
    value = std::clamp(value, 0, MaxScroll());
    if (value == scroll_) return;
    scroll_ = value;
    // A sub-menu stands beside a row that has moved.
    CloseBelow(this);
    Invalidate();
  }
  // Moves the list by whole rows: up (negative) to the row above the top one, down to the next.
  void ScrollRows(int rows) {
    int value = scroll_;
    for (; rows > 0; --rows) {
      for (const Row& row : rows_)
        if (row.rect.Top - kBorder > value) {
          value = row.rect.Top - kBorder;
          break;
        }
      value = std::min(value, MaxScroll());
    }
    for (; rows < 0; ++rows) {
      int above = 0;
      for (const Row& row : rows_)
        if (row.rect.Top - kBorder < value) above = row.rect.Top - kBorder;
      value = above;
    }
    ScrollTo(value);
  }
  // Scrolls the least that shows the whole row.
  void ScrollIntoView(int row) {
    if (!scrolls_ || row < 0) return;
    const TRect& r = rows_[static_cast<size_t>(row)].rect;
    const int view = ViewBottom() - ViewTop();
    if (r.Top - kBorder < scroll_)
      ScrollTo(r.Top - kBorder);
    else if (r.Bottom - kBorder > scroll_ + view)
      ScrollTo(r.Bottom - kBorder - view);
  }
  // The pointer on a scroll band (band -1 or 1) keeps the list moving that way; 0 stops it.
  void HoverBand(int band) {
    if (band == band_) return;
    band_ = band;
    if (band_ == 0) {
      band_timer_.reset();
      return;
    }
    band_timer_ = std::make_unique<TTimer>(nullptr);
    band_timer_->SetInterval(kScrollInterval);
    band_timer_->SetOnTimer([this](TObject*) { ScrollRows(band_); });
    band_timer_->SetEnabled(true);
  }
  // Wheel turns (120 a notch, positive away from the user) move the list a row a notch.
  void Wheel(int delta) {
    wheel_rest_ += delta;
    const int notches = wheel_rest_ / 120;
    wheel_rest_ -= notches * 120;
    if (notches != 0) ScrollRows(-notches);
  }

  // The place the window was opened at. A window manager that frames the new window reports it
  // elsewhere (at the frame's first place) until it has placed the frame; mouse points and hit
  // tests measured from that place would miss the rows the user sees and clicks.
  TPoint ClientOrigin() override { return origin_; }

  int RowAt(TPoint p) const {
    if (p.Y < ViewTop() || p.Y >= ViewBottom()) return -1;
    const TPoint in_list{p.X, p.Y - Shift()};
    for (size_t i = 0; i < rows_.size(); ++i)
      if (PtInRect(rows_[i].rect, in_list)) return static_cast<int>(i);
    return -1;
  }
  int RowOf(const TMenuItem* item) const {
    for (size_t i = 0; i < rows_.size(); ++i)
      if (rows_[i].item == item) return static_cast<int>(i);
    return -1;
  }
  // The part of the row the window shows; empty when it is scrolled out of view.
  TRect RowRect(int row) const {
    TRect r = ShownRect(rows_[static_cast<size_t>(row)].rect);
    r.Top = std::max(r.Top, ViewTop());
    r.Bottom = std::min(r.Bottom, ViewBottom());
    return r.Top < r.Bottom ? r : TRect{};
  }
  int RowCount() const { return static_cast<int>(rows_.size()); }
  TMenuItem* RowItem(int row) const { return rows_[static_cast<size_t>(row)].item; }

  void Select(int row) {
    if (row == selected_) return;
    InvalidateRow(selected_);
    selected_ = row;
    InvalidateRow(selected_);
  }

  // Counts visible children only: an item whose children are all hidden gets no arrow and is
  // chosen like a plain command.
  static bool HasSubItems(const TMenuItem& item) {
    for (int i = 0; i < item.Count(); ++i)
      if (item.Items(i)->Visible()) return true;
    return false;
  }

  void Dispatch(TMessage& m) override;

protected:
  void CreateParams(TCreateParams& params) override {
    TCustomControl::CreateParams(params);
    params.Style = WS_POPUP;
    // The window is not activated when shown, so the active window stays as it is and the keys
    // have to come in through the interceptor set by Popup.
    params.ExStyle = WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE;
    params.WndParent = 0;
    params.WindowClass.style |= CS_SAVEBITS | CS_DROPSHADOW;
  }

  void Paint() override {
    TCanvas& c = *Canvas();
    const TRect all{0, 0, Width(), Height()};
    c.Brush()->SetStyle(bsSolid);
    c.Brush()->SetColor(clMenu);
    c.FillRect(all);
    c.Brush()->SetColor(clGray);
    c.FrameRect(all);
    if (scrolls_) {
      DrawScrollArrow(c, (kBorder + ViewTop()) / 2, -1, scroll_ > 0);
      DrawScrollArrow(c, (ViewBottom() + height_ - kBorder) / 2, 1, scroll_ < MaxScroll());
    }
    const TRect view{kBorder, ViewTop(), Width() - kBorder, ViewBottom()};
    TRect clip;
    if (!IntersectRect(clip, c.ClipRect(), view)) return;
    const int saved_view = SaveDC(c.Handle());
    IntersectClipRect(c.Handle(), view.Left, view.Top, view.Right, view.Bottom);
    for (size_t i = 0; i < rows_.size(); ++i) {
      const Row row{rows_[i].item, ShownRect(rows_[i].rect)};
      TRect common;
      if (!IntersectRect(common, row.rect, clip)) continue;
      TOwnerDrawState state;
      if (static_cast<int>(i) == selected_) state.Include(odSelected);
      if (!row.item->Enabled()) state.Include(odDisabled);
      if (row.item->Grayed()) state.Include(odGrayed);
      if (row.item->Checked()) state.Include(odChecked);
      const int saved = SaveDC(c.Handle());
      if (owner_draw_)
        row.item->AdvancedDrawItem(c, row.rect, state, top_level_);
      else
        DefaultDraw(c, *row.item, row.rect, state);
      RestoreDC(c.Handle(), saved);
      if (HasSubItems(*row.item)) DrawArrow(c, row.rect, state.Contains(odSelected) && !owner_draw_);
    }
    RestoreDC(c.Handle(), saved_view);
  }

private:
  struct Row {
    TMenuItem* item;
    TRect rect;
  };

  // Right and bottom edges are exclusive, so with rows at 2 to 23 and 23 to 44 the point y = 23
  // belongs to the second row alone.
  static bool PtInRect(const TRect& r, TPoint p) { return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom; }
  static bool IntersectRect(TRect& out, const TRect& a, const TRect& b) {
    out = {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
    return out.Left < out.Right && out.Top < out.Bottom;
  }

  void DefaultMeasure(TMenuItem& item, int& w, int& h) {
    if (item.IsLine()) {
      // Zero width keeps a separator from widening the menu.
      w = 0;
      h = 9;
      return;
    }
    TCanvas& c = *Canvas();
    h = c.TextHeight("A") + 8;
    // Margins of 20 pixels on both sides, and a gap of 24 before a shortcut. A caption of 60 and a
    // shortcut of 40 give 164, and DefaultDraw must use the same offsets for the two texts not to
    // meet.
    w = 20 + c.TextWidth(item.Caption()) + 20;
    const std::string shortcut = ShortCutToText(item.ShortCut());
    if (!shortcut.empty()) w += 24 + c.TextWidth(shortcut);
  }

  void DefaultDraw(TCanvas& c, TMenuItem& item, const TRect& r, TOwnerDrawState state) {
    const bool selected = state.Contains(odSelected);
    c.Brush()->SetColor(selected ? clHighlight : clMenu);
    c.FillRect(r);
    if (item.IsLine()) {
      const int y = (r.Top + r.Bottom) / 2;
      c.Pen()->SetColor(clBtnShadow);
      c.MoveTo(r.Left + 1, y);
      c.LineTo(r.Right - 1, y);
      return;
    }
    // Disabled and grayed look alike, and the gray text wins over the highlight colour on a
    // selected row.
    const bool disabled = state.Contains(odDisabled) || state.Contains(odGrayed);
    c.Font()->SetColor(disabled ? clGrayText : selected ? clHighlightText : clMenuText);
    c.Brush()->SetStyle(bsClear);
    const int y = r.Top + (r.Bottom - r.Top - c.TextHeight("A")) / 2;
    // The check mark sits inside the left margin of 20 pixels, so checking an item does not shift
    // its caption or change the measured width.
    if (item.Checked()) c.TextOut(r.Left + 6, y, "\xE2\x9C\x93");
    c.TextOut(r.Left + 20, y, item.Caption());
    const std::string shortcut = ShortCutToText(item.ShortCut());
    if (!shortcut.empty()) c.TextOut(r.Right - 20 - c.TextWidth(shortcut), y, shortcut);
  }

  TRect ShownRect(const TRect& r) const { return {r.Left, r.Top + Shift(), r.Right, r.Bottom + Shift()}; }

  void InvalidateRow(int row) {
    if (row < 0 || !HandleAllocated()) return;
    const TRect r = RowRect(row);
    if (r.Bottom > r.Top) InvalidateRect(Handle(), &r, false);
  }

  // A triangle pointing up (direction -1) or down, centred on the band's middle y; grey when
  // the list cannot move that way.
  void DrawScrollArrow(TCanvas& c, int y, int direction, bool can_move) {
    const int x = content_.cx / 2;
    const TColor colour = can_move ? clBlack : clGrayText;
    for (int i = 0; i < 5; ++i)
      for (int j = -i; j <= i; ++j) c.SetPixel(x + j, y + direction * (2 - i), colour);
  }

  void DrawArrow(TCanvas& c, const TRect& r, bool inverted) {
    const int x = r.Right - 10, y = (r.Top + r.Bottom) / 2;
    const TColor colour = inverted ? clHighlightText : clBlack;
    // Four columns of 7, 5, 3 and 1 pixels, making a triangle that points right.
    for (int i = 0; i < 4; ++i)
      for (int j = -3 + i; j <= 3 - i; ++j) c.SetPixel(x + i, y + j, colour);
  }

  TMenuItem* level_;
  bool owner_draw_;
  bool top_level_;
  std::vector<Row> rows_;
  TSize content_{};
  int selected_ = -1;
  TPopupMenuWindow* child_ = nullptr;
  TPoint origin_{};
  int height_ = 0;
  bool scrolls_ = false;
  int scroll_ = 0;  // the list y shown at the top of the view
  int band_ = 0;    // the scroll band under the pointer
  std::unique_ptr<TTimer> band_timer_;
  int wheel_rest_ = 0;
};

// --- tracking ---

void FinishTrack(TMenuItem* chosen) {
  // The first call wins: once an item is chosen, a later loss of capture cannot turn the choice
  // into a cancel. Nothing is closed here, so it may be called from inside a window's own message
  // handler.
  if (g_track == nullptr || g_track->done) return;
  g_track->done = true;
  g_track->chosen = chosen;
}

// Closes the windows below the given one.
void CloseBelow(TPopupMenuWindow* window) {
  if (g_track == nullptr) return;
  auto& windows = g_track->windows;
  auto at = std::find(windows.begin(), windows.end(), window);
  if (at == windows.end()) return;
  // Deletes from the innermost window outwards and stops before the given one. The outermost
  // window, which holds the capture and receives the mouse messages, is therefore never deleted by
  // this.
  for (auto it = windows.end() - 1; it != at; --it) delete *it;
  windows.erase(at + 1, windows.end());
  window->SetChild(nullptr);
}

// Opens the sub-menu of the window's selected item; select_first puts the selection on its first
// row (the keyboard's way in).
void OpenSubMenu(TPopupMenuWindow* window, bool select_first) {
  TMenuItem* item = window->SelectedItem();
  if (g_track == nullptr || item == nullptr || !TPopupMenuWindow::HasSubItems(*item)) return;
  // Mouse moves over the same row arrive again and again; an open sub-menu is kept rather than
  // rebuilt.
  if (window->Child() != nullptr && window->Child()->Level() == item) {
    if (select_first && window->Child()->Selected() < 0) window->Child()->Select(0);
    return;
  }
  CloseBelow(window);
  auto* child = new TPopupMenuWindow(item, g_track->menu->OwnerDraw(), false);
  if (!child->Build()) {
    delete child;
    return;
  }
  const TRect row = window->RowRect(window->Selected());
  const TPoint origin = window->ClientToScreen({0, 0});
  // Overlaps the parent by the border, and starts one border above the row so that the first child
  // row lines up with it: with the parent at y 100 and the row at 23, the child opens at 121 and
  // its first row at 123.
  child->OpenAt(origin.X + window->Width() - kBorder, origin.Y + row.Top - kBorder, origin.X + kBorder);
  g_track->windows.push_back(child);
  window->SetChild(child);
  if (select_first) child->Select(0);
}

TPopupMenuWindow* WindowAtScreen(TPoint p) {
  if (g_track == nullptr) return nullptr;
  // Sub-menus overlap their parents, so the search runs from the innermost window outwards and the
  // upper one wins.
  for (auto it = g_track->windows.rbegin(); it != g_track->windows.rend(); ++it) {
    TPopupMenuWindow* w = *it;
    const TPoint o = w->ClientToScreen({0, 0});
    if (p.X >= o.X && p.X < o.X + w->Width() && p.Y >= o.Y && p.Y < o.Y + w->Height()) return w;
  }
  return nullptr;
}

void Choose(TPopupMenuWindow* window, int row) {
  if (row < 0) return;
  TMenuItem* item = window->RowItem(row);
  // Sub-menus are tested first, so an item that has one is opened and never reported as the
  // choice.
  if (TPopupMenuWindow::HasSubItems(*item)) {
    window->Select(row);
    OpenSubMenu(window, true);
    return;
  }
  // The menu stays open when the row cannot be chosen.
  if (!item->Enabled() || item->Grayed() || item->IsLine()) return;
  FinishTrack(item);
}

void MoveSelection(TPopupMenuWindow* w, int step) {
  const int n = w->RowCount();
  int row = w->Selected();
  for (int tries = 0; tries < n; ++tries) {
    row = row < 0 ? (step > 0 ? 0 : n - 1) : (row + step + n) % n;
    if (!w->RowItem(row)->IsLine()) {
      w->Select(row);
      w->ScrollIntoView(row);
      return;
    }
  }
}

// The first (Home) or last (End) row that takes the selection.
void SelectEnd(TPopupMenuWindow* w, int step) {
  const int selected = w->Selected();
  w->Select(-1);
  MoveSelection(w, step);
  if (w->Selected() < 0) w->Select(selected);
}

bool MenuKey(uint32_t msg, uint16_t vk) {
  if (g_track == nullptr || g_track->windows.empty()) return false;
  if (msg != WM_KEYDOWN) return true;
  TPopupMenuWindow* w = g_track->windows.back();
  switch (vk) {
    case VK_UP: MoveSelection(w, -1); break;
    case VK_DOWN: MoveSelection(w, 1); break;
    case VK_HOME: SelectEnd(w, 1); break;
    case VK_END: SelectEnd(w, -1); break;
    case VK_RIGHT: OpenSubMenu(w, true); break;
    case VK_LEFT:
      if (g_track->windows.size() > 1) CloseBelow(g_track->windows[g_track->windows.size() - 2]);
      break;
    case VK_ESCAPE:
      if (g_track->windows.size() > 1)
        CloseBelow(g_track->windows[g_track->windows.size() - 2]);
      else
        FinishTrack(nullptr);
      break;
    case VK_RETURN: Choose(w, w->Selected()); break;
    default: break;
  }
  return true;
}

void TPopupMenuWindow::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK: {
      // The outermost window holds the capture: the point is found among all open windows.
      if (g_track == nullptr) return;
      const TPoint screen = ClientToScreen({LParamX(m.LParam), LParamY(m.LParam)});
      TPopupMenuWindow* w = WindowAtScreen(screen);
      if (w == nullptr) {
        if (m.Msg == WM_LBUTTONDOWN || m.Msg == WM_RBUTTONDOWN || m.Msg == WM_MBUTTONDOWN ||
            m.Msg == WM_LBUTTONDBLCLK || m.Msg == WM_RBUTTONDBLCLK)
          FinishTrack(nullptr);
        return;
      }
      const TPoint client = w->ScreenToClient(screen);
      const int band = w->BandAt(client);
      for (TPopupMenuWindow* other : g_track->windows)
        if (other != w) other->HoverBand(0);
      w->HoverBand(m.Msg == WM_MOUSEMOVE ? band : 0);
      if (band != 0) {
        // A press on a scroll band moves the list a row; hovering keeps it moving.
        if (m.Msg == WM_LBUTTONDOWN || m.Msg == WM_RBUTTONDOWN || m.Msg == WM_LBUTTONDBLCLK ||
            m.Msg == WM_RBUTTONDBLCLK)
          w->ScrollRows(band);
        return;
      }
      const int row = w->RowAt(client);
      if (m.Msg == WM_MOUSEMOVE) {
        if (row < 0) return;
        if (w->RowItem(row)->IsLine()) {
          // Separators are never selected.
          w->Select(-1);
          CloseBelow(w);
          return;
        }
        w->Select(row);
        if (HasSubItems(*w->RowItem(row)))
          OpenSubMenu(w, false);
        else
          CloseBelow(w);
        return;
      }
      if (m.Msg == WM_LBUTTONUP || m.Msg == WM_RBUTTONUP) Choose(w, row);
      return;
    }
    case WM_MOUSEWHEEL: {
      // The wheel turns the list under the pointer, else the innermost one.
      if (g_track == nullptr || g_track->windows.empty()) return;
      TPopupMenuWindow* w = WindowAtScreen({LParamX(m.LParam), LParamY(m.LParam)});
      if (w == nullptr) w = g_track->windows.back();
      w->Wheel(static_cast<int16_t>((m.WParam >> 16) & 0xFFFF));
      m.Result = 1;
      return;
    }
    case WM_CAPTURECHANGED:
      // Someone else took the mouse: the menu gives up.
      if (g_track != nullptr && !g_track->closing) FinishTrack(nullptr);
      return;
    default:
      TCustomControl::Dispatch(m);
  }
}

std::function<void(TCustomControl*)>& ShownHandler() {
  static std::function<void(TCustomControl*)> handler;
  return handler;
}

TPopupMenuWindow* AsMenuWindow(TCustomControl* window) {
  if (g_track == nullptr) return nullptr;
  // Compares addresses without using the pointer, so a window that has already closed is simply
  // not found.
  for (TPopupMenuWindow* w : g_track->windows)
    if (w == window) return w;
  return nullptr;
}

}  // namespace

namespace ui_internal {
void SetPopupMenuShownHandler(std::function<void(TCustomControl*)> handler) { ShownHandler() = std::move(handler); }
}  // namespace ui_internal

TPopupMenu::TPopupMenu(TComponent* owner) : TMenu(owner) {}

// Runs before the base destructor frees the items that the windows point to. Popup may still be
// waiting further up the stack, so the track is marked as finished instead of being removed.
TPopupMenu::~TPopupMenu() {
  if (g_track != nullptr && g_track->menu == this) {
    // The windows show this menu's items: they go at once.
    g_track->closing = true;
    for (auto it = g_track->windows.rbegin(); it != g_track->windows.rend(); ++it) delete *it;
    g_track->windows.clear();
    FinishTrack(nullptr);
    g_track->menu = nullptr;
  }
}

// Turns false as soon as the menu is finished, a little before Popup has taken the windows down.
bool TPopupMenu::IsOpen() const { return g_track != nullptr && g_track->menu == this && !g_track->done; }

void TPopupMenu::CloseMenu() {
  if (IsOpen()) FinishTrack(nullptr);
}

void TPopupMenu::Popup(int x, int y) {
  // One menu at a time: an open one closes without a choice.
  if (g_track != nullptr) FinishTrack(nullptr);
  // Fires before the rows are built, so a handler can still add, hide or rename items. IsOpen is
  // false at this point.
  if (OnPopup) OnPopup(this);
  TMenuTrack track;
  track.menu = this;
  // Not null when a handler run by the loop of one menu opens another. The outer loop can go on
  // only after this call returns.
  TMenuTrack* outer = g_track;
  g_track = &track;
  auto* root = new TPopupMenuWindow(Items(), OwnerDraw(), true);
  track.windows.push_back(root);
  // Declared after the track, so it is destroyed first, on the early return and on exceptions too.
  // The order matters: closing is set before the capture is released, and the windows go before
  // g_track is switched back to the outer menu.
  struct TCleanup {
    TMenuTrack& track;
    TMenuTrack* outer;
    ~TCleanup() {
      track.closing = true;
      ui_internal::SetKeyInterceptor(nullptr);
      if (!track.windows.empty() && track.windows.front()->HandleAllocated() &&
          GetCapture() == track.windows.front()->Handle())
        ReleaseCapture();
      for (auto it = track.windows.rbegin(); it != track.windows.rend(); ++it) delete *it;
      track.windows.clear();
      g_track = outer;
      if (outer != nullptr) ui_internal::SetKeyInterceptor(MenuKey);
    }
  } cleanup{track, outer};
  // With no visible item nothing is shown, and the cleanup frees the window.
  if (!root->Build()) return;
  root->OpenAt(x, y, -1);
  ui_internal::SetKeyInterceptor(MenuKey);
  SetCapture(root->Handle());
  if (ShownHandler()) ShownHandler()(root);
  // Also ends when the application terminates. Without an application object there are no messages
  // to wait for, so the menu closes at once with no choice.
  while (!track.done && (Application == nullptr || !Application->Terminated())) {
    if (Application == nullptr) break;
    Application->HandleMessage();
  }
  // From the loop on, only the local track is read and no member, because a handled message may
  // have destroyed this menu.
  if (track.chosen != nullptr && track.menu != nullptr) {
    auto id = CommandIds().find(track.chosen);
    if (id != CommandIds().end()) PostMessage(MenuCommandWindow(), WM_COMMAND, id->second);
  }
}

// Copies the list, but the windows remain owned by the track: the pointers are good only until the
// menu or that sub-menu closes.
std::vector<TCustomControl*> OpenPopupMenuWindows() {
  std::vector<TCustomControl*> result;
  if (g_track != nullptr)
    for (TPopupMenuWindow* w : g_track->windows) result.push_back(w);
  return result;
}

TMenuItem* PopupMenuItemAt(TCustomControl* window, TPoint client_point) {
  TPopupMenuWindow* w = AsMenuWindow(window);
  if (w == nullptr) return nullptr;
  const int row = w->RowAt(client_point);
  return row < 0 ? nullptr : w->RowItem(row);
}

// The result is in client coordinates of that window. A hidden item, or one from another level,
// gives an empty rectangle.
TRect PopupMenuItemRect(TCustomControl* window, const TMenuItem* item) {
  TPopupMenuWindow* w = AsMenuWindow(window);
  if (w == nullptr) return {};
  const int row = w->RowOf(item);
  return row < 0 ? TRect{} : w->RowRect(row);
}

TMenuItem* PopupMenuSelected(TCustomControl* window) {
  TPopupMenuWindow* w = AsMenuWindow(window);
  return w == nullptr ? nullptr : w->SelectedItem();
}

}  // namespace qx
