/*
 * Opens, feeds and closes the drop-down panels behind combo boxes and combo buttons. An owner's
 * DropDown has the panel measure itself, place itself by its anchor and take the mouse capture;
 * while it is open, its WndProc passes mouse messages on to its descendants. Close hides it and
 * then, through OnClose, lets the owner release its button. In the list combo box, a pick goes
 * from the tree's highlight through Choose and SetSelected to ItemChanged, which fills the field
 * and fires OnChange. Panel and owner share an alive flag, since the panel sits under the anchor's
 * parent, which may free it before its owner does.
 */
#include "controls/widgets/combo_box.h"

#include "controls/widgets/edit.h"

#include <algorithm>

#include "foundation/cells/blob.h"
#include "foundation/cells/errors.h"
#include "foundation/components/obj_maker.h"
#include "foundation/registry/app_config.h"
#include "platform/codepage.h"
#include "platform/sysutils.h"
#include "platform/ui/forms.h"

namespace qx {

namespace {
// Applied when saving, not when adding: a list of 15 texts stays whole in memory, and its first 11
// are written. RememberText puts new texts at index 0, so the oldest ones fall off.
constexpr int32_t kMaxStoredTexts = 11;
}

// --- TQXCtlPopupPanel ---

namespace {

// Windows sends a double-click message in place of the second press, so without those three a
// quick second click would not set captured_.
bool IsButtonDown(uint32_t msg) {
  return msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN || msg == WM_LBUTTONDBLCLK ||
         msg == WM_RBUTTONDBLCLK || msg == WM_MBUTTONDBLCLK;
}

bool IsButtonUp(uint32_t msg) { return msg == WM_LBUTTONUP || msg == WM_RBUTTONUP || msg == WM_MBUTTONUP; }

// The panel holds the capture itself: no descendant takes it on a press.
void DropMouseCapture(TWinControl* control) {
  for (int32_t i = 0; i < control->ControlCount(); ++i) {
    TControl* child = control->Controls(i);
    // A child taking the capture would send the panel WM_CAPTURECHANGED with a foreign handle, and
    // WndProc closes the drop-down on that.
    child->ControlStyle().Exclude(csCaptureMouse);
    if (auto* win = dynamic_cast<TWinControl*>(child)) DropMouseCapture(win);
  }
}

// The deepest visible windowed descendant whose client area holds the screen point, or nil.
TWinControl* WindowedChildAt(TWinControl* control, TPoint screen_point) {
  // Runs from the last child down, so where siblings overlap the one with the higher index wins.
  for (int32_t i = control->ControlCount() - 1; i >= 0; --i) {
    auto* child = dynamic_cast<TWinControl*>(control->Controls(i));
    if (child == nullptr || !child->Visible() || !child->HandleAllocated()) continue;
    const TPoint p = child->ScreenToClient(screen_point);
    const TRect r = child->GetClientRect();
    // Right and bottom edges are exclusive: a client area 100 wide takes x from 0 to 99, so a
    // point on the border of two neighbours hits one of them.
    if (p.X < r.Left || p.X >= r.Right || p.Y < r.Top || p.Y >= r.Bottom) continue;
    TWinControl* deeper = WindowedChildAt(child, screen_point);
    return deeper != nullptr ? deeper : child;
  }
  return nullptr;
}

}  // namespace

TQXCtlPopupPanel::TQXCtlPopupPanel(TComponent* owner) : TQXCustomPanel(owner) {
  SetOption(poNoBackground, true);
  SetOption(poNoExtent, true);
  SetFrameWidth(1);
  SetVisible(false);
}

TQXCtlPopupPanel::~TQXCtlPopupPanel() {
  *alive_ = false;
  // open_ falls and the callbacks are emptied before ReleaseCapture, because releasing sends
  // WM_CAPTURECHANGED back to this window; with open_ still set that would run Close and call into
  // an owner that may be half destroyed.
  const bool was_open = open_;
  open_ = false;
  captured_ = nullptr;
  OnClose = nullptr;
  OnGetSize = nullptr;
  if (was_open && HandleAllocated() && GetCapture() == Handle()) ReleaseCapture();
}

void TQXCtlPopupPanel::CreateParams(TCreateParams& params) {
  TQXCustomPanel::CreateParams(params);
  // Assigned rather than or-ed, so a WS_CHILD set by the base class is dropped; a child window
  // would be clipped to its parent and could not hang over the form's edge.
  params.Style = WS_POPUP;
  params.ExStyle |= WS_EX_TOPMOST;
  // The saved bits and the shadow are the window manager's matter here; asked for all the same.
  params.WindowClass.style |= CS_SAVEBITS | CS_DROPSHADOW;
}

// With no OnGetSize, as in the combo button below, the panel opens at the size it already has.
TSize TQXCtlPopupPanel::GetPreferredSize() {
  TSize size{Width(), Height()};
  if (OnGetSize) OnGetSize(this, size);
  return size;
}

void TQXCtlPopupPanel::DropDown(TControl* anchor) {
  if (anchor->Parent() != nullptr && Parent() != anchor->Parent()) SetParent(anchor->Parent());
  HandleNeeded();
  // Repeated at every opening, so controls added since the last one are covered too.
  DropMouseCapture(this);
  captured_ = nullptr;
  first_child_ = nullptr;
  // Takes the first windowed child by index; graphic controls are passed over, as they cannot
  // receive the keyboard messages WndProc forwards.
  for (int32_t i = 0; i < ControlCount(); ++i) {
    if (auto* child = dynamic_cast<TWinControl*>(Controls(i))) {
      first_child_ = child;
      break;
    }
  }
  // Lets Notification clear the pointer if the child is freed while the panel still refers to it.
  if (first_child_ != nullptr) first_child_->FreeNotification(this);
  if (auto* panel = dynamic_cast<TQXCustomPanel*>(first_child_)) {
    // If a click in the list took the focus, the combo box would get DoExit and close the list
    // before the click had done its work.
    panel->SetOption(poFocusable, false);
    panel->SetOption(poAlwaysFocused, true);
  }
  const TSize preferred = GetPreferredSize();
  const TSize minimal = GetMinSize();
  // A preferred width of 0 means as wide as the anchor: with minimum 50, preferred 0 and an anchor
  // of 240, the panel is 240 wide.
  const int32_t width = std::max({minimal.cx, preferred.cx, anchor->Width()});
  const int32_t height = std::max(minimal.cy, preferred.cy);
  const TPoint origin = anchor->ClientToScreen({0, 0});
  const TRect work = Screen().WorkAreaRect();
  int32_t top = origin.Y + anchor->Height();
  // Example: anchor top 1000, anchor height 24, panel height 200, work area bottom 1040. Below
  // would end at 1224, so the panel goes to top 800 and ends where the anchor begins.
  if (top + height > work.Bottom) top = origin.Y - height;
  // A popup window is placed in screen coordinates, whatever its parent.
  SetBounds(origin.X, top, width, height);
  open_ = true;
  SetVisible(true);
  BringToFront();
  SetCapture(Handle());
}

void TQXCtlPopupPanel::Close() {
  if (!open_) return;
  // Cleared before anything else, because hiding the window and releasing the capture can both
  // bring WM_CAPTURECHANGED, which calls Close again. The nested call returns at the first test,
  // so OnClose fires once per opening, and its handler already sees IsOpen() as false.
  open_ = false;
  captured_ = nullptr;
  SetVisible(false);
  if (HandleAllocated() && GetCapture() == Handle()) ReleaseCapture();
  if (OnClose) OnClose(this);
}

void TQXCtlPopupPanel::MouseReleasedAt(TPoint screen_point) {
  if (!open_) return;
  const TRect r = GetScreenRect();
  const bool inside = screen_point.X >= r.Left && screen_point.X < r.Right && screen_point.Y >= r.Top &&
                      screen_point.Y < r.Bottom;
  if (!inside) Close();
}

bool TQXCtlPopupPanel::RouteMouse(TMessage& m) {
  const bool wheel = m.Msg == WM_MOUSEWHEEL;
  // The wheel carries a screen point, the other mouse messages a client point.
  const TPoint screen = wheel ? TPoint{LParamX(m.LParam), LParamY(m.LParam)}
                              : ClientToScreen({LParamX(m.LParam), LParamY(m.LParam)});
  // A pressed control keeps getting the mouse after the pointer has left it, so drags work. The
  // static_cast holds because captured_ is only ever assigned a TWinControl or nil.
  TWinControl* target = captured_ != nullptr ? static_cast<TWinControl*>(captured_) : WindowedChildAt(this, screen);
  if (target == nullptr) return false;
  if (IsButtonDown(m.Msg) && captured_ != target) {
    captured_ = target;
    target->FreeNotification(this);
  }
  // The handler called below may destroy this panel. The local copy keeps the flag readable
  // afterwards; once it reads false, no member may be touched.
  const std::shared_ptr<bool> alive = alive_;
  const TPoint local = target->ScreenToClient(screen);
  // Example: a child whose client area starts at (10, 5) in the panel's gets the panel point (30,
  // 40) as (20, 35). A wheel message keeps its LParam, since its receiver expects screen
  // coordinates.
  m.Result = target->Perform(m.Msg, m.WParam, wheel ? m.LParam : PointToLParam(local.X, local.Y));
  if (!*alive) return true;
  if (IsButtonUp(m.Msg)) {
    // The released control's capture ends as the class library ends it: it hears the change.
    TWinControl* released = dynamic_cast<TWinControl*>(captured_);
    // Cleared before the control hears of the change, so a message arriving meanwhile is routed by
    // pointer position again. Closing comes last: the control has handled its release while the
    // panel was still open.
    captured_ = nullptr;
    if (released != nullptr) released->Perform(WM_CAPTURECHANGED, 0, 0);
    if (*alive) MouseReleasedAt(screen);
  }
  return true;
}

void TQXCtlPopupPanel::Notification(TComponent* component, TComponentOperation operation) {
  TQXCustomPanel::Notification(component, operation);
  // One component may be both the captured control and the first child, hence two separate tests
  // inside.
  if (operation == opRemove && (component == captured_ || component == first_child_)) {
    if (component == captured_) captured_ = nullptr;
    if (component == first_child_) first_child_ = nullptr;
  }
}

void TQXCtlPopupPanel::WndProc(TMessage& message) {
  if (open_) {
    const uint32_t msg = message.Msg;
    if (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) {
      // True also when the handler destroyed the panel, so leave at once without reading a member.
      if (RouteMouse(message)) return;
      if (IsButtonUp(msg)) {
        // No descendant took this release: it fell on the panel's own surface or outside it. The
        // base class handles it first, as the check after it may close the panel.
        TQXCustomPanel::WndProc(message);
        MouseReleasedAt(ClientToScreen({LParamX(message.LParam), LParamY(message.LParam)}));
        return;
      }
    }
    switch (msg) {
      case WM_CAPTURECHANGED:
        // However the capture went (another window took it, the panel was hidden by someone
        // else), the open drop-down closes, so that it never keeps the mouse from the others.
        if (static_cast<HWND>(message.LParam) != Handle()) {
          Close();
          return;
        }
        break;
      case WM_KEYDOWN:
      case WM_KEYUP:
      case WM_CHAR:
        if (first_child_ != nullptr) first_child_->Perform(message.Msg, message.WParam, message.LParam);
        break;
      default:
        break;
    }
  }
  TQXCustomPanel::WndProc(message);
}

void TQXCtlPopupPanel::Dispatch(TMessage& message) {
  const auto key = static_cast<uint16_t>(message.WParam);
  // VK_LEFT, VK_UP, VK_RIGHT and VK_DOWN are consecutive codes, so the range covers exactly the
  // four arrows. Enter is not among them and goes to the base class.
  const bool own_key = key == VK_ESCAPE || (key >= VK_LEFT && key <= VK_DOWN);
  // Escape and the arrows stay with the drop-down: no dialog navigation.
  if (message.Msg == CM_WANTSPECIALKEY && own_key) {
    message.Result = 1;
    return;
  }
  // Both answers mean the same: 1 to CM_WANTSPECIALKEY claims the key for the control, and 0 to
  // CM_CHILDKEY says that no parent has consumed it.
  if (message.Msg == CM_CHILDKEY && own_key) {
    message.Result = 0;
    return;
  }
  TQXCustomPanel::Dispatch(message);
}

// --- TQXCustomComboBox ---

TQXCustomComboBox::TQXCustomComboBox(TComponent* owner) : TQXCustomData(owner) {
  drop_panel_ = new TQXCtlPopupPanel(this);
  // The token is shared, so it can still be read after the panel is gone; drop_panel_ itself is
  // not reset then and must not be used without asking it.
  panel_alive_ = drop_panel_->AliveToken();
  drop_panel_->OnClose = [this](TObject*) { PanelClosed(); };
  // GetDropSize is virtual and runs at each opening, so a derived class's size applies although
  // the handler is set here.
  drop_panel_->OnGetSize = [this](TObject*, TSize& size) { GetDropSize(size); };
  SetShowButton(true);
  if (TQXButton* button = GetButton()) {
    button->Image()->SetImageName("res>ctl_combo_down");
    button->SetSticky(true);
  }
  Cursor()->SetKind(2);
}

TQXCustomComboBox::~TQXCustomComboBox() {
  // Deleted here, before the base destructors run. If the panel's parent has already freed it, the
  // pointer dangles and the flag prevents a second delete.
  if (*panel_alive_) delete drop_panel_;
}

void TQXCustomComboBox::SetDropOnClick(bool value) {
  drop_on_click_ = value;
  Cursor()->SetKind(value ? 2 : 0);
}

void TQXCustomComboBox::GetDropSize(TSize& size) {
  // Zero leaves the width to the panel, which takes at least the anchor's. The height is an upper
  // bound that TQXComboBox trims to its content: a work area 1040 high gives 520.
  size.cx = 0;
  const TRect work = Screen().WorkAreaRect();
  size.cy = (work.Bottom - work.Top) / 2;
}

void TQXCustomComboBox::DropDown() {
  // Fired before the panel is measured, so a handler can fill the list and still have it sized to
  // fit.
  if (OnDropDown) OnDropDown(this);
  if (TQXButton* button = GetButton()) button->SetDown(true);
  drop_panel_->DropDown(this);
}

void TQXCustomComboBox::PanelClosed() {
  if (TQXButton* button = GetButton()) button->SetDown(false);
  DropDownClosed();
}

void TQXCustomComboBox::ButtonClick() {
  TQXCustomData::ButtonClick();
  // A second opening would fire OnDropDown again and measure the panel anew, so a click while
  // dropped does nothing more.
  if (!IsDropped()) DropDown();
}

void TQXCustomComboBox::CloseDropDown() {
  if (IsDropped()) drop_panel_->Close();
}

bool TQXCustomComboBox::IsDropped() const { return *panel_alive_ && drop_panel_->IsOpen(); }

void TQXCustomComboBox::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TQXCustomData::MouseDown(button, shift, x, y);
  TQXButton* main = GetButton();
  // A combo box selected by the designer is moved, not opened.
  if (DesignMode() && GetOption(poDesignSelect)) return;
  // A hidden main button also stops opening by click; that is how SetDropDownEnabled(false) takes
  // effect here.
  if (button == mbLeft && drop_on_click_ && !IsDropped() && ShowButton() && main != nullptr && main->Visible())
    DropDown();
}

void TQXCustomComboBox::KeyDown(uint16_t& key, TShiftState shift) {
  if (key == VK_ESCAPE && IsDropped()) {
    CloseDropDown();
    key = 0;
    return;
  }
  // Enter is left out so that it reaches the code that chooses or confirms; other keys move within
  // the list. Setting key to 0 marks it as handled.
  if (key != VK_RETURN && IsDropped() && drop_panel_->FirstChild() != nullptr) {
    drop_panel_->FirstChild()->Perform(WM_KEYDOWN, key, 0);
    key = 0;
    return;
  }
  TQXCustomData::KeyDown(key, shift);
}

void TQXCustomComboBox::DoExit() {
  // Opening the search editor moves the focus out of the combo box itself; without this test the
  // list would close as soon as a search began.
  if (!KeepsDropDown()) CloseDropDown();
  TQXCustomData::DoExit();
}

void TQXCustomComboBox::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case WM_MOUSEWHEEL:
      if (IsDropped() && drop_panel_->FirstChild() != nullptr) {
        m.Result = drop_panel_->FirstChild()->Perform(m.Msg, m.WParam, m.LParam);
        return;
      }
      break;
    case CM_CHILDKEY:
    case CM_WANTSPECIALKEY: {
      // Enter and Shift+Up/Down belong to the combo box, not to the dialog's navigation.
      const auto key = static_cast<uint16_t>(m.WParam);
      // GetKeyState returns a negative value while the key is held, because the down state is its
      // top bit.
      const bool shifted_arrow = (key == VK_UP || key == VK_DOWN) && GetKeyState(VK_SHIFT) < 0;
      if (key == VK_RETURN || shifted_arrow) {
        m.Result = m.Msg == CM_WANTSPECIALKEY ? 1 : 0;
        return;
      }
      break;
    }
    default:
      break;
  }
  TQXCustomData::Dispatch(m);
}

// --- TQXComboBox ---

namespace {

// The drop-down list of a combo box: the item under the pointer is highlighted, a click on an
// item's body chooses it.
class TQXComboTree : public TQXTree {
public:
  TQXComboTree(TComponent* owner, TQXComboBox* combo) : TQXTree(owner), combo_(combo) {}

protected:
  void MouseMove(TShiftState shift, int x, int y) override {
    TQXTree::MouseMove(shift, x, y);
    // ItemAt expects coordinates of the tree's client panel, while x and y are the tree's own, so
    // the point goes by way of the screen.
    TQXCustomTreeItem* item = ItemAt(ClientPanel()->ScreenToClient(ClientToScreen({x, y})));
    // Moves the tree's highlight alone; the combo box's selected_ changes in Choose. The
    // comparison avoids selecting the same item again at every mouse move.
    if (item != nullptr && item != FirstSelected()) SetSelected(item);
  }
  void DoClick(const TClickInfo& info) override {
    TQXTree::DoClick(info);
    // The inherited click may have run handlers that closed the drop-down, and then there is
    // nothing left to choose from.
    if (!combo_->IsDropped() || !ClientPanel()->HandleAllocated()) return;
    const TPoint p = ClientPanel()->ScreenToClient(info.ScreenPoint);
    TQXCustomTreeItem* item = ItemAt(p);
    if (item != nullptr && TreeItemPartAt(item, p) == 2) combo_->Choose();
  }

private:
  TQXComboBox* combo_;
};

}  // namespace

TQXComboBox::TQXComboBox(TComponent* owner) : TQXCustomComboBox(owner) {
  // The panel is both owner and parent of the tree, so tree_ is valid just as long as the panel is
  // alive.
  tree_ = new TQXComboTree(DropPanel(), this);
  tree_->SetParent(DropPanel());
  tree_->SetListStyle();
  tree_->SetFrame(fsSolid);
  tree_->SetFrameWidth(0);
  tree_->SetAlignClient(true);
  // Typing is served by the caption editor instead, which KeyPress opens.
  tree_->QuickSearchAction()->SetEnabled(false);
  tree_->TQXCustomPanel::SetVisible(true);
  // Called directly, since SetEditable(false) would return early with editable_ already false and
  // leave the options unset.
  ApplyEditable();
}

TQXComboBox::~TQXComboBox() {
  // The editor can outlive this part of the object, and its handlers capture this; emptied, they
  // cannot run on destroyed members.
  if (search_editor_ != nullptr) {
    search_editor_->OnChange = nullptr;
    search_editor_->OnEditDone = nullptr;
    search_editor_->OnClose = nullptr;
  }
}

void TQXComboBox::Notification(TComponent* component, TComponentOperation operation) {
  TQXCustomComboBox::Notification(component, operation);
  if (operation == opRemove && component == search_editor_) search_editor_ = nullptr;
}

void TQXComboBox::ApplyEditable() {
  // One flag switches the whole behaviour: when editable, a click places the caret and the button
  // opens the list; otherwise a click anywhere opens it and the text is read-only.
  SetDropOnClick(!editable_);
  SetOption(poReadOnly, !editable_);
  EditOnFocus = editable_;
  if (TQXButton* button = GetButton()) button->SetVisible(drop_down_enabled_);
}

void TQXComboBox::SetEditable(bool value) {
  if (editable_ == value) return;
  editable_ = value;
  ApplyEditable();
}

void TQXComboBox::SetDropDownEnabled(bool value) {
  if (drop_down_enabled_ == value) return;
  drop_down_enabled_ = value;
  if (TQXButton* button = GetButton()) button->SetVisible(value);
}

TQXComboItem* TQXComboBox::AddItem(const std::string& caption, const std::string& image_address, int64_t data) {
  return new TQXComboItem(tree_, caption, image_address, data);
}

void TQXComboBox::Clear() {
  // selected_ is a plain pointer that nothing clears when an item is freed, so it is dropped
  // first. OnChange fires here once if something was selected, while the items still exist.
  SetSelected(nullptr);
  tree_->SetSelected(nullptr);
  TQXTreeItemList* items = tree_->Items();
  while (items->Count() > 0) delete items->GetItem(items->Count() - 1);
}

TQXCustomTreeItem* TQXComboBox::FindItemByText(const std::string& text) const {
  TQXTreeItemList* items = tree_->Items();
  for (int32_t i = 0; i < items->Count(); ++i) {
    auto* item = dynamic_cast<TQXTreeItem*>(items->GetItem(i));
    if (item != nullptr && item->Caption() == text) return item;
  }
  return nullptr;
}

void TQXComboBox::AddItemsFromStrings(const std::vector<std::string>& strings) {
  for (const std::string& s : strings) AddItem(s, "", 0);
}

// Appends to strings without emptying it first; items that are not TQXTreeItem are left out.
void TQXComboBox::GetItemsAsStrings(std::vector<std::string>& strings) const {
  TQXTreeItemList* items = tree_->Items();
  for (int32_t i = 0; i < items->Count(); ++i)
    if (auto* item = dynamic_cast<TQXTreeItem*>(items->GetItem(i))) strings.push_back(item->Caption());
}

void TQXComboBox::SetSelected(TQXCustomTreeItem* item) {
  // Selecting the current item again does nothing, so OnChange stands for a real change.
  if (selected_ == item) return;
  selected_ = item;
  ItemChanged();
}

int32_t TQXComboBox::GetItemIndex() const { return selected_ == nullptr ? -1 : selected_->GetIndex(); }

void TQXComboBox::SetItemIndex(int32_t index) {
  SetSelected(index < 0 ? nullptr : tree_->Items()->GetItem(index));
}

void TQXComboBox::SelectFirst() {
  if (tree_->Items()->Count() > 0) SetItemIndex(0);
}

int64_t TQXComboBox::GetSelectedData() const {
  auto* item = dynamic_cast<TQXComboItem*>(selected_);
  // 0 also stands for no selection, so an item whose datum is 0 cannot be told from none by this
  // value.
  return item == nullptr ? 0 : item->Data;
}

// With duplicate data the first item wins. When nothing matches, the present selection stays and
// nil is returned.
TQXCustomTreeItem* TQXComboBox::SelectByData(int64_t value) {
  TQXTreeItemList* items = tree_->Items();
  for (int32_t i = 0; i < items->Count(); ++i) {
    auto* item = dynamic_cast<TQXComboItem*>(items->GetItem(i));
    if (item != nullptr && item->Data == value) {
      SetSelected(item);
      return item;
    }
  }
  return nullptr;
}

TQXCustomTreeItem* TQXComboBox::SelectByText(const std::string& text) {
  TQXCustomTreeItem* item = FindItemByText(text);
  if (item != nullptr) SetSelected(item);
  return item;
}

void TQXComboBox::Choose() {
  // Read before closing, while the highlight is still the user's. With nothing highlighted this
  // clears the selection; with the current item highlighted it just closes the list.
  SetSelected(tree_->FirstSelected());
  CloseDropDown();
}

void TQXComboBox::ItemChanged() {
  auto* item = dynamic_cast<TQXTreeItem*>(selected_);
  if (item != nullptr) {
    Image()->AssignImage(item->GetImageContainer());
    SetTextSilently(item->Caption());
    // Selects the new text while it is being edited, so that the next typed character replaces it.
    if (editable_ && Focused() && Text()->IsEditing()) Text()->SelectAll();
  } else {
    Image()->Clear();
    SetTextSilently("");
  }
  if (OnChange) OnChange(this);
}

void TQXComboBox::DropDown() {
  TQXCustomComboBox::DropDown();
  // The list may have been filled before its window existed, when no bar could be set; the
  // chosen item is scrolled to within the bars set now.
  tree_->UpdateScrollBars();
  // The highlight follows the pointer and may have been left on another item when the list was
  // last closed without a choice; nil removes it.
  tree_->SetSelected(selected_);
  if (selected_ != nullptr) tree_->ScrollIntoView(selected_);
}

void TQXComboBox::DropDownClosed() {
  // The editor's OnClose may call CloseDropDown in turn, which ends at once because the panel
  // already counts as closed.
  if (search_editor_ != nullptr) search_editor_->CloseEditor();
}

void TQXComboBox::OpenSearchEditor() {
  if (!IsDropped()) DropDown();
  auto* editor = new TQXCaptionEditor(this);
  // Must be set before SetFocus below: the focus change runs DoExit, and KeepsDropDown looks at
  // this pointer to keep the list open.
  search_editor_ = editor;
  editor->FreeNotification(this);
  // The typed text searches; it never becomes the combo box's own text.
  editor->WriteBack = false;
  editor->SetEditedObject(this);
  editor->Text()->SetText("");
  editor->OnChange = [this](TObject*) {
    if (search_editor_ != nullptr) tree_->FindText(search_editor_->Text()->Text());
  };
  editor->OnEditDone = [this](TObject*, uint8_t& flags) {
    if ((flags & 1) != 0 && IsDropped() && tree_->FirstSelected() != nullptr) Choose();
  };
  editor->OnClose = [this, editor](TObject*) {
    // Compared with the captured editor, so one that closes late cannot clear the pointer to its
    // successor.
    if (search_editor_ == editor) search_editor_ = nullptr;
    // If the focus went elsewhere, the list goes too; after any other closing of the editor it is
    // not closed from here.
    if (editor->ClosedByFocusLoss()) CloseDropDown();
  };
  editor->SetParent(this);
  const TRect inner = GetInnerRect();
  const TPoint origin = ClientToScreen({inner.Left, inner.Top});
  editor->SetBounds(origin.X, origin.Y, inner.Right - inner.Left, inner.Bottom - inner.Top);
  editor->TQXCustomPanel::SetVisible(true);
  editor->SetFocus();
}

void TQXComboBox::GetDropSize(TSize& size) {
  TQXCustomComboBox::GetDropSize(size);
  const TSize content = tree_->ContentSize();
  // Room for the scroll bar is added even when none shows: content 180 wide and a 17 pixel bar ask
  // for 199.
  size.cx = std::max(size.cx, content.cx + GetSystemMetrics(SM_CXVSCROLL) + 2);
  // Content 60 high gives 62; content 900 high is held to the base height, say 520, and scrolls.
  size.cy = std::min(size.cy, content.cy + 2);
}

void TQXComboBox::KeyDown(uint16_t& key, TShiftState shift) {
  // Shift+Enter passes on to the base class. Plain Enter is consumed even when the drop-down is
  // disabled.
  if (key == VK_RETURN && !shift.Contains(ssShift)) {
    key = 0;
    if (!drop_down_enabled_) return;
    if (IsDropped())
      Choose();
    else
      DropDown();
    return;
  }
  // On a closed list the arrows change the selection directly, firing OnChange without opening
  // anything. At either end next is nil: the selection stays, but the key is still consumed.
  if (drop_down_enabled_ && !IsDropped() && (key == VK_UP || key == VK_DOWN)) {
    TQXCustomTreeItem* next = selected_ == nullptr ? nullptr
                              : key == VK_UP       ? selected_->GetPrev()
                                                   : selected_->GetNext();
    // With nothing selected, both Up and Down start at the first item.
    if (selected_ == nullptr && tree_->Items()->Count() > 0) next = tree_->Items()->GetItem(0);
    if (next != nullptr) SetSelected(next);
    key = 0;
    return;
  }
  TQXCustomComboBox::KeyDown(key, shift);
}

void TQXComboBox::KeyPress(char32_t& key) {
  // Codes below 32, such as Backspace (8) and Enter (13), are no search text. An editable box with
  // its list closed takes the character as its own text instead.
  if (key >= 32 && drop_down_enabled_ && (!editable_ || IsDropped())) {
    const char32_t typed = key;
    key = 0;
    if (search_editor_ == nullptr) OpenSearchEditor();
    // Sent again, now to the editor.
    if (search_editor_ != nullptr) search_editor_->Perform(WM_CHAR, typed, 0);
    return;
  }
  TQXCustomComboBox::KeyPress(key);
}

// --- TQXCustomComboButton ---

TQXCustomComboButton::TQXCustomComboButton(TComponent* owner) : TQXButton(owner) {
  drop_panel_ = new TQXCtlPopupPanel(this);
  panel_alive_ = drop_panel_->AliveToken();
  // Undoes what MouseDown sets, however the panel came to close.
  drop_panel_->OnClose = [this](TObject*) {
    SetDown(false);
    SetSticky(false);
    DropDownClosed();
  };
}

TQXCustomComboButton::~TQXCustomComboButton() {
  if (*panel_alive_) delete drop_panel_;
}

void TQXCustomComboButton::DropDown() { drop_panel_->DropDown(this); }

void TQXCustomComboButton::CloseDropDown() {
  if (*panel_alive_) drop_panel_->Close();
}

void TQXCustomComboButton::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TQXButton::MouseDown(button, shift, x, y);
  // The inherited handler runs first and may have opened or destroyed the panel, so both are
  // checked before it is used.
  if (!*panel_alive_ || drop_panel_->IsOpen()) return;
  DropDown();
  SetSticky(true);
  SetDown(true);
}

// --- TQXStoredTextComboBox ---

TQXStoredTextComboBox::TQXStoredTextComboBox(TComponent* owner) : TQXComboBox(owner) { SetEditable(true); }

void TQXStoredTextComboBox::RememberText(const std::string& text) {
  const std::string trimmed = Trim(text);
  // A text already listed keeps its place and is not moved to the front; blanks around it do not
  // make it a new one.
  if (trimmed.empty() || FindItemByText(trimmed) != nullptr) return;
  TQXComboItem* item = AddItem(trimmed, "", 0);
  // AddItem appends at the end, so the new text is then moved to the front.
  item->SetIndex(0);
}

void TQXStoredTextComboBox::EditDone(uint8_t& flags) {
  TQXComboBox::EditDone(flags);
  if ((flags & 1) != 0) RememberText(GetText());
}

void TQXStoredTextComboBox::LoadHistory() {
  // ComboId must be set before loading or saving. Boxes with the same ComboId share one history:
  // "City" uses the section "Combo_City".
  TConfigStore store("Combo_" + ComboId);
  PCell cell = store.ReadValue("Items");
  if (cell == nullptr) return;
  PCell copy = CellClone(cell);
  ObjValidate(copy);  // frees the copy when it raises
  TObjMaker maker = TObjMaker::CreateOn(copy, true);
  const int32_t count = maker.Count(0);
  // Stored positions count from 1, as SaveHistory writes them. Texts are added to whatever the
  // list holds, so a second call would list them twice.
  for (int32_t i = 1; i <= count; ++i) AddItem(maker.GetStr(i), "", 0);
}

void TQXStoredTextComboBox::SaveHistory() {
  TObjMaker maker = TObjMaker::CreateNew();
  TQXTreeItemList* items = GetItems();
  const int32_t count = std::min(items->Count(), kMaxStoredTexts);
  for (int32_t i = 0; i < count; ++i)
    if (auto* item = dynamic_cast<TQXTreeItem*>(items->GetItem(i))) maker.PutStr(i + 1, item->Caption());
  TConfigStore store("Combo_" + ComboId);
  store.WriteValue("Items", maker.ExtractObj(true));
}

}  // namespace qx
