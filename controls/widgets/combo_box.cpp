#include "controls/widgets/combo_box.h"

#include <algorithm>

#include "foundation/cells/blob.h"
#include "foundation/cells/errors.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/registry/app_config.h"
#include "platform/codepage.h"
#include "platform/sysutils.h"
#include "platform/ui/forms.h"

namespace qx {

namespace {
constexpr int32_t kMaxStoredTexts = 11;
}

// --- TQXCtlPopupPanel ---

TQXCtlPopupPanel::TQXCtlPopupPanel(TComponent* owner) : TQXCustomPanel(owner) {
  SetOption(poNoBackground, true);
  SetOption(poNoExtent, true);
  SetFrameWidth(1);
  SetVisible(false);
}

TQXCtlPopupPanel::~TQXCtlPopupPanel() {
  *alive_ = false;
  open_ = false;
  OnClose = nullptr;
  OnGetSize = nullptr;
  if (open_ && HandleAllocated() && GetCapture() == Handle()) ReleaseCapture();
}

void TQXCtlPopupPanel::CreateParams(TCreateParams& params) {
  TQXCustomPanel::CreateParams(params);
  params.Style = WS_POPUP;
  params.ExStyle |= WS_EX_TOPMOST;
}

TSize TQXCtlPopupPanel::GetPreferredSize() {
  TSize size{Width(), Height()};
  if (OnGetSize) OnGetSize(this, size);
  return size;
}

void TQXCtlPopupPanel::DropDown(TControl* anchor) {
  if (anchor->Parent() != nullptr && Parent() != anchor->Parent()) SetParent(anchor->Parent());
  captured_ = nullptr;
  first_child_ = nullptr;
  for (int32_t i = 0; i < ControlCount(); ++i) {
    if (auto* child = dynamic_cast<TWinControl*>(Controls(i))) {
      first_child_ = child;
      break;
    }
  }
  if (auto* panel = dynamic_cast<TQXCustomPanel*>(first_child_)) {
    panel->SetOption(poFocusable, false);
    panel->SetOption(poAlwaysFocused, true);
  }
  const TSize preferred = GetPreferredSize();
  const TSize minimal = GetMinSize();
  const int32_t width = std::max({minimal.cx, preferred.cx, anchor->Width()});
  const int32_t height = std::max(minimal.cy, preferred.cy);
  const TPoint origin = anchor->ClientToScreen({0, 0});
  const TRect work = Screen().WorkAreaRect();
  int32_t top = origin.Y + anchor->Height();
  if (top + height > work.Bottom) top = origin.Y - height;
  SetScreenBounds({origin.X, top, origin.X + width, top + height});
  open_ = true;
  SetVisible(true);
  BringToFront();
  SetCapture(Handle());
}

void TQXCtlPopupPanel::Close() {
  if (!open_) return;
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

void TQXCtlPopupPanel::WndProc(TMessage& message) {
  if (open_) {
    switch (message.Msg) {
      case WM_LBUTTONUP:
      case WM_RBUTTONUP:
      case WM_MBUTTONUP: {
        const TPoint p{static_cast<int16_t>(message.LParam & 0xFFFF),
                       static_cast<int16_t>((message.LParam >> 16) & 0xFFFF)};
        const TPoint screen = ClientToScreen(p);
        captured_ = nullptr;
        MouseReleasedAt(screen);
        if (!open_) return;
        break;
      }
      case WM_CAPTURECHANGED:
        if (Visible() && static_cast<HWND>(message.LParam) != Handle()) {
          Close();
          return;
        }
        break;
      case WM_KEYDOWN:
      case WM_CHAR:
        if (first_child_ != nullptr) {
          first_child_->Perform(message.Msg, message.WParam, message.LParam);
          return;
        }
        break;
      default:
        break;
    }
  }
  TQXCustomPanel::WndProc(message);
}

// --- TQXCustomComboBox ---

TQXCustomComboBox::TQXCustomComboBox(TComponent* owner) : TQXCustomData(owner) {
  drop_panel_ = new TQXCtlPopupPanel(this);
  panel_alive_ = drop_panel_->AliveToken();
  drop_panel_->OnClose = [this](TObject*) { PanelClosed(); };
  drop_panel_->OnGetSize = [this](TObject*, TSize& size) { GetDropSize(size); };
  SetShowButton(true);
  if (TQXButton* button = GetButton()) {
    button->Image()->SetImageName("res>ctl_combo_down");
    button->SetSticky(true);
  }
  Cursor()->SetKind(2);
}

TQXCustomComboBox::~TQXCustomComboBox() {
  if (*panel_alive_) delete drop_panel_;
}

void TQXCustomComboBox::SetDropOnClick(bool value) {
  drop_on_click_ = value;
  Cursor()->SetKind(value ? 2 : 0);
}

void TQXCustomComboBox::GetDropSize(TSize& size) {
  size.cx = 0;
  const TRect work = Screen().WorkAreaRect();
  size.cy = (work.Bottom - work.Top) / 2;
}

void TQXCustomComboBox::DropDown() {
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
  if (!IsDropped()) DropDown();
}

void TQXCustomComboBox::CloseDropDown() {
  if (IsDropped()) drop_panel_->Close();
}

bool TQXCustomComboBox::IsDropped() const { return *panel_alive_ && drop_panel_->IsOpen(); }

void TQXCustomComboBox::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TQXCustomData::MouseDown(button, shift, x, y);
  TQXButton* main = GetButton();
  if (button == mbLeft && drop_on_click_ && !IsDropped() && ShowButton() && main != nullptr && main->Visible())
    DropDown();
}

void TQXCustomComboBox::KeyDown(uint16_t& key, TShiftState shift) {
  if (key == VK_ESCAPE && IsDropped()) {
    CloseDropDown();
    key = 0;
    return;
  }
  if (key != VK_RETURN && IsDropped() && drop_panel_->FirstChild() != nullptr) {
    drop_panel_->FirstChild()->Perform(WM_KEYDOWN, key, 0);
    key = 0;
    return;
  }
  TQXCustomData::KeyDown(key, shift);
}

void TQXCustomComboBox::DoExit() {
  CloseDropDown();
  TQXCustomData::DoExit();
}

// --- TQXComboBox ---

TQXComboBox::TQXComboBox(TComponent* owner) : TQXCustomComboBox(owner) {
  tree_ = new TQXTree(DropPanel());
  tree_->SetParent(DropPanel());
  tree_->SetShowLines(false);
  tree_->SetShowButtons(false);
  tree_->SetRowSelect(true);
  tree_->SetFrameWidth(0);
  tree_->SetAlignClient(true);
  tree_->TQXCustomPanel::SetVisible(true);
  tree_->OnSelectionChanged = [this](TObject*) {
    // A click in the open drop-down chooses the clicked item; keys and searches only highlight.
    if (PanelAlive() && IsDropped() && quiet_ == 0 && tree_->FirstSelected() != nullptr) Choose();
  };
  ApplyEditable();
}

TQXComboBox::~TQXComboBox() {
  if (PanelAlive()) tree_->OnSelectionChanged = nullptr;
}

void TQXComboBox::ApplyEditable() {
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
  SetSelected(nullptr);
  ++quiet_;
  tree_->SetSelected(nullptr);
  --quiet_;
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

void TQXComboBox::GetItemsAsStrings(std::vector<std::string>& strings) const {
  TQXTreeItemList* items = tree_->Items();
  for (int32_t i = 0; i < items->Count(); ++i)
    if (auto* item = dynamic_cast<TQXTreeItem*>(items->GetItem(i))) strings.push_back(item->Caption());
}

void TQXComboBox::SetSelected(TQXCustomTreeItem* item) {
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
  return item == nullptr ? 0 : item->Data;
}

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
  SetSelected(tree_->FirstSelected());
  CloseDropDown();
}

void TQXComboBox::ItemChanged() {
  auto* item = dynamic_cast<TQXTreeItem*>(selected_);
  if (item != nullptr) {
    Image()->AssignImage(item->GetImageContainer());
    SetTextSilently(item->Caption());
  } else {
    Image()->Clear();
    SetTextSilently("");
  }
  if (OnChange) OnChange(this);
}

void TQXComboBox::DropDown() {
  search_text_.clear();
  TQXCustomComboBox::DropDown();
  ++quiet_;
  tree_->SetSelected(selected_);
  --quiet_;
  if (selected_ != nullptr) tree_->ScrollIntoView(selected_);
}

void TQXComboBox::DropDownClosed() { search_text_.clear(); }

void TQXComboBox::GetDropSize(TSize& size) {
  TQXCustomComboBox::GetDropSize(size);
  const TSize content = tree_->ContentSize();
  size.cx = std::max(size.cx, content.cx + GetSystemMetrics(SM_CXVSCROLL) + 2);
  size.cy = std::min(size.cy, content.cy + 2);
}

void TQXComboBox::KeyDown(uint16_t& key, TShiftState shift) {
  if (key == VK_RETURN && !shift.Contains(ssShift)) {
    key = 0;
    if (!drop_down_enabled_) return;
    if (IsDropped())
      Choose();
    else
      DropDown();
    return;
  }
  if (drop_down_enabled_ && !IsDropped() && (key == VK_UP || key == VK_DOWN)) {
    TQXCustomTreeItem* next = selected_ == nullptr ? nullptr
                              : key == VK_UP       ? selected_->GetPrev()
                                                   : selected_->GetNext();
    if (selected_ == nullptr && tree_->Items()->Count() > 0) next = tree_->Items()->GetItem(0);
    if (next != nullptr) SetSelected(next);
    key = 0;
    return;
  }
  ++quiet_;
  TQXCustomComboBox::KeyDown(key, shift);
  --quiet_;
}

void TQXComboBox::KeyPress(char32_t& key) {
  if (key >= 32 && drop_down_enabled_ && (!editable_ || IsDropped())) {
    if (!IsDropped()) DropDown();
    Utf8Append(search_text_, key);
    ++quiet_;
    tree_->FindText(search_text_);
    --quiet_;
    key = 0;
    return;
  }
  TQXCustomComboBox::KeyPress(key);
}

// --- TQXCustomComboButton ---

TQXCustomComboButton::TQXCustomComboButton(TComponent* owner) : TQXButton(owner) {
  drop_panel_ = new TQXCtlPopupPanel(this);
  panel_alive_ = drop_panel_->AliveToken();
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
  if (!*panel_alive_ || drop_panel_->IsOpen()) return;
  DropDown();
  SetSticky(true);
  SetDown(true);
}

// --- TQXStoredTextComboBox ---

TQXStoredTextComboBox::TQXStoredTextComboBox(TComponent* owner) : TQXComboBox(owner) { SetEditable(true); }

void TQXStoredTextComboBox::RememberText(const std::string& text) {
  const std::string trimmed = Trim(text);
  if (trimmed.empty() || FindItemByText(trimmed) != nullptr) return;
  TQXComboItem* item = AddItem(trimmed, "", 0);
  item->SetIndex(0);
}

void TQXStoredTextComboBox::EditDone(uint8_t& flags) {
  TQXComboBox::EditDone(flags);
  if ((flags & 1) != 0) RememberText(GetText());
}

void TQXStoredTextComboBox::LoadHistory() {
  TConfigStore store("Combo_" + ComboId);
  PCell cell = store.ReadValue("Items");
  if (cell == nullptr) return;
  PCell copy = CellClone(cell);
  ObjValidate(copy);  // frees the copy when it raises
  TObjMaker maker = TObjMaker::CreateOn(copy, true);
  const int32_t count = maker.Count(0);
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
