/*
 * Implements a tabbed container whose children are sorted into two lists, tabs_ and pages_, paired
 * by position, with tab_index_ choosing the active pair. Children enter and leave the lists
 * through the control-change message handled in Dispatch, so giving a child its parent is what
 * registers it. Selection by focus, tab or page ends in SetTabIndex, which updates the tab looks,
 * shows one page and fires OnChange. While update_lock_ is above zero, page visibility is left
 * alone until EndUpdate. Layout and painting share the strip and page rectangles that ComputeRects
 * derives from the client area.
 */
#include "controls/widgets/tabs.h"

#include <algorithm>

#include "controls/core/skin_paint.h"
#include "foundation/cells/cells.h"
#include "foundation/components/component_saver.h"
#include "platform/ui/graphics.h"

namespace qx {

namespace {

constexpr TColor kActiveTabColour = 14737632;  // E0E0E0
constexpr TColor kPageColour = 15790320;       // F0F0F0
constexpr uint8_t kTabSkin = 5;

void SetControlVisible(TControl* control, bool visible) {
  if (auto* panel = dynamic_cast<TQXCustomPanel*>(control))
    panel->SetVisible(visible);
  else
    control->SetVisible(visible);
}

// Panels can report a minimum size; for other controls the current size stands in for it.
TSize MinSizeOf(TControl* control) {
  if (auto* panel = dynamic_cast<TQXCustomPanel*>(control)) return panel->GetMinSize();
  return {control->Width(), control->Height()};
}

}  // namespace

// --- TQXTab ---

TQXTab::TQXTab(TComponent* owner) : TQXImagePanel(owner) {
  SetSkinKind(kTabSkin);
  SetFrame(fsRaised);
  SetSides({fsLeft, fsTop, fsRight});
  SetBounds(Left(), Top(), 50, 20);
  SetOption(poFullRepaint, true);
  SetOption(poFocusable, true);
  Image()->SetStyle(9);
  Image()->SetMargin(2);
}

// Null while the tab has no parent or one of another class; the methods below rely on that to work
// outside a tab control.
TQXTabControl* TQXTab::GetTabControl() const { return dynamic_cast<TQXTabControl*>(Parent()); }

int32_t TQXTab::GetIndex() const {
  TQXTabControl* control = GetTabControl();
  return control != nullptr ? control->IndexOfTab(this) : -1;
}

bool TQXTab::IsActive() const {
  TQXTabControl* control = GetTabControl();
  return control != nullptr && control->GetActiveTab() == this;
}

TControl* TQXTab::GetPage() const {
  TQXTabControl* control = GetTabControl();
  const int32_t index = GetIndex();
  // A tab can exist before its page does, as between the two SetParent calls in AddTab, so the
  // index is checked against the page count.
  if (control == nullptr || index < 0 || index >= control->GetPageCount()) return nullptr;
  return control->GetPage(index);
}

void TQXTab::MakeActive() {
  if (TQXTabControl* control = GetTabControl()) control->SetActiveTab(this);
}

TSize TQXTab::GetContentExtent() {
  TSize size = TQXImagePanel::GetContentExtent();
  size.cx += 8;
  return size;
}

void TQXTab::PaintBackground(TCanvas& canvas) {
  TCustomSkin* skin = GetSkin();
  TSkinPaint paint(*skin, canvas);
  skin->SetBackgroundColor(IsActive() ? kActiveTabColour : clSilver);
  skin->FillBackground(GetInnerRect(), SkinState());
}

void TQXTab::FocusChanged() {
  TQXImagePanel::FocusChanged();
  // Tabbing to a tab or clicking it switches the page.
  if (GetState(psHasFocus) && !IsActive()) MakeActive();
}

void TQXTab::KeyDown(uint16_t& key, TShiftState shift) {
  TQXTabControl* control = GetTabControl();
  if (control != nullptr && (key == VK_LEFT || key == VK_RIGHT) && !control->tabs_.empty()) {
    const int32_t n = static_cast<int32_t>(control->tabs_.size());
    // Wraps at both ends: with three tabs, Left from 0 gives (0 + 2) % 3 = 2 and Right from 2
    // gives 0. Adding n - 1 instead of subtracting 1 keeps the remainder from going negative.
    const int32_t next = (GetIndex() + (key == VK_LEFT ? n - 1 : 1)) % n;
    // Moving the focus is enough to switch the page, since FocusChanged activates the tab that
    // receives it.
    control->tabs_[static_cast<size_t>(next)]->SetFocus();
    control->Perform(WM_KEYDOWN, key, 0);
    return;
  }
  TQXImagePanel::KeyDown(key, shift);
}

void TQXTab::SaveToRecord(TObjMaker& record) {
  TQXImagePanel::SaveToRecord(record);
  // Written only when true; LoadFromRecord reads a missing value as false.
  if (selected_) TComponentSaver(record).WriteValue("Selected", BoolCell(true));
}

void TQXTab::LoadFromRecord(TObjMaker& record) {
  TQXImagePanel::LoadFromRecord(record);
  selected_ = CellToBool(TComponentSaver(record).ReadValue("Selected"), false);
}

// --- TQXTabControl ---

TQXTabControl::TQXTabControl(TComponent* owner) : TQXCustomPanel(owner) {
  SetSkinKind(0);
  SetFrame(fsRaised);
}

TQXTabControl::~TQXTabControl() {
  // Page visibility stays as it is while the children go.
  ++update_lock_;
}

TQXTab* TQXTabControl::AddTab(const std::string& caption, const std::string& image_address) {
  // Alignment waits until both the tab and its page are in place; TEnable releases it on every way
  // out, exceptions included.
  DisableAlign();
  struct TEnable {
    TWinControl* c;
    ~TEnable() { c->EnableAlign(); }
  } enable{this};
  auto* tab = new TQXTab(this);
  tab->Text()->SetText(caption);
  if (!image_address.empty()) tab->Image()->SetImageName(image_address);
  // The tab goes in before the page is set up: if nothing was selected, its insertion selects
  // index 0, and IsActive below then already gives the right answer for the first tab.
  tab->SetParent(this);
  auto* page = new TQXPanel(this);
  page->SetFrameWidth(0);
  page->SetColor(kPageColour);
  page->SetVisible(tab->IsActive());
  page->SetParent(this);
  return tab;
}

int32_t TQXTabControl::GetTabCount() const {
  // With the strip hidden the pages are counted instead, so a control that has pages but no tabs
  // still has a usable index range.
  return show_tabs_ ? static_cast<int32_t>(tabs_.size()) : GetPageCount();
}

TQXTab* TQXTabControl::GetActiveTab() const {
  return tab_index_ >= 0 && tab_index_ < static_cast<int32_t>(tabs_.size()) ? tabs_[static_cast<size_t>(tab_index_)]
                                                                            : nullptr;
}

TControl* TQXTabControl::GetActivePage() const {
  return tab_index_ >= 0 && tab_index_ < GetPageCount() ? pages_[static_cast<size_t>(tab_index_)] : nullptr;
}

int32_t TQXTabControl::IndexOfPage(const TControl* page) const {
  auto at = std::find(pages_.begin(), pages_.end(), page);
  return at == pages_.end() ? -1 : static_cast<int32_t>(at - pages_.begin());
}

int32_t TQXTabControl::IndexOfTab(const TQXTab* tab) const {
  auto at = std::find(tabs_.begin(), tabs_.end(), tab);
  return at == tabs_.end() ? -1 : static_cast<int32_t>(at - tabs_.begin());
}

void TQXTabControl::SetTabIndex(int32_t index) {
  if (index == tab_index_) return;
  // Fetched before tab_index_ changes, because GetActiveTab reads that index. The looks are
  // refreshed afterwards, when IsActive answers for the new selection.
  TQXTab* old = show_tabs_ ? GetActiveTab() : nullptr;
  tab_index_ = index;
  RefreshTabLook(old);
  RefreshTabLook(GetActiveTab());
  UpdatePages();
  if (OnChange) OnChange(this);
}

// Null, or a tab that is not in the list, gives -1 and clears the selection.
void TQXTabControl::SetActiveTab(TQXTab* tab) { SetTabIndex(tab != nullptr ? IndexOfTab(tab) : -1); }

void TQXTabControl::SetActivePage(TControl* page) { SetTabIndex(page != nullptr ? IndexOfPage(page) : -1); }

void TQXTabControl::MovePage(TControl* page, int32_t new_index) {
  const int32_t from = IndexOfPage(page);
  if (from < 0) return;
  const bool was_active = from == tab_index_;
  pages_.erase(pages_.begin() + from);
  // new_index counts positions after the removal: moving A to 2 in A, B, C leaves B, C and then
  // gives B, C, A. It must lie between 0 and the number of remaining pages.
  pages_.insert(pages_.begin() + new_index, page);
  // There may be fewer tabs than pages, so the tab is moved only if the page has one, and its
  // target is capped at the end of the list.
  if (from < static_cast<int32_t>(tabs_.size())) {
    TQXTab* tab = tabs_[static_cast<size_t>(from)];
    tabs_.erase(tabs_.begin() + from);
    tabs_.insert(tabs_.begin() + std::min<int32_t>(new_index, static_cast<int32_t>(tabs_.size())), tab);
  }
  if (was_active) tab_index_ = new_index;
  Realign();
}

void TQXTabControl::EndUpdate() {
  if (update_lock_ > 0) --update_lock_;
  // Only the release of the last lock applies the page visibility that was held back.
  if (update_lock_ == 0) UpdatePages();
}

void TQXTabControl::SetShowTabs(bool value) {
  if (value == show_tabs_) return;
  show_tabs_ = value;
  for (TQXTab* tab : tabs_) tab->SetVisible(value);
  Invalidate();
  Realign();
}

int32_t TQXTabControl::StripHeight() const {
  if (!show_tabs_) return 0;
  int32_t h = 0;
  for (TQXTab* tab : tabs_) h = std::max(h, tab->Height());
  // The 2 matches the top offset AlignControls gives the tabs: tabs 20 high make a strip of 22.
  return h + 2;
}

void TQXTabControl::RefreshTabLook(TQXTab* tab) {
  if (tab == nullptr) return;
  const bool active = tab->IsActive();
  // Only the active tab is a tab stop, so the Tab key enters the strip there and the arrow keys
  // move on from it.
  tab->SetTabStop(active);
  tab->SetSkinState(active ? tab->SkinState() | kSkinSelected : tab->SkinState() & ~kSkinSelected);
  tab->Invalidate();
}

void TQXTabControl::UpdatePages() {
  if (update_lock_ > 0) return;
  // An index of -1 matches no page and hides them all.
  for (size_t i = 0; i < pages_.size(); ++i) SetControlVisible(pages_[i], static_cast<int32_t>(i) == tab_index_);
}

void TQXTabControl::ControlChange(TControl* control, bool inserting) {
  // A control going away may be half destroyed already: on removal the lists are searched by
  // address, not by class.
  TQXTab* tab = inserting ? dynamic_cast<TQXTab*>(control) : nullptr;
  int32_t removed_at = -1;
  if (!inserting) {
    auto at = std::find(tabs_.begin(), tabs_.end(), control);
    if (at != tabs_.end()) {
      tab = *at;
      tabs_.erase(at);
    } else {
      removed_at = IndexOfPage(control);
      // A control in neither list needs no work; this also ends the notice for an automatic tab
      // deleted below.
      if (removed_at < 0) return;
      pages_.erase(pages_.begin() + removed_at);
    }
  } else {
    if (tab != nullptr)
      tabs_.push_back(tab);
    else
      pages_.push_back(control);
    if (OnControlInserted) OnControlInserted(this, control);
  }
  if (auto_create_tabs_ && show_tabs_ && tab == nullptr) {
    if (inserting) {
      auto* made = new TQXTab(this);
      made->SetBounds(-10000, -10000, made->Width(), made->Height());
      // This re-enters ControlChange for the new tab, which is added to tabs_; being a tab, it
      // does not create another one.
      made->SetParent(this);
    } else if (removed_at >= 0 && removed_at < static_cast<int32_t>(tabs_.size())) {
      TQXTab* freed = tabs_[static_cast<size_t>(removed_at)];
      // Taken out of the list before deletion, so the removal notice it causes finds nothing and
      // returns early.
      tabs_.erase(tabs_.begin() + removed_at);
      delete freed;
    }
  }
  if (inserting) {
    // The first child to arrive while nothing is selected selects index 0.
    if (tab_index_ == -1) SetTabIndex(0);
    if (tab == nullptr && update_lock_ == 0) SetControlVisible(control, IndexOfPage(control) == tab_index_);
  } else {
    if (tab_index_ >= GetTabCount()) {
      // With three tabs and index 2 active, removing one leaves index 1. Removing the last gives
      // -1, so the next insertion selects again.
      tab_index_ = GetTabCount() - 1;
      RefreshTabLook(GetActiveTab());
    }
    if (tab == nullptr) {
      RefreshTabLook(GetActiveTab());
      // The following page slides into the freed position: if B goes from A, B, C at index 1, C
      // now holds that index and must be shown.
      UpdatePages();
    }
  }
  Invalidate();
  Realign();
}

void TQXTabControl::Dispatch(TMessage& m) {
  // WParam carries the child and a nonzero LParam means insertion. During destruction the lists
  // are no longer maintained.
  if (m.Msg == CM_CONTROLCHANGE && !Destroying())
    ControlChange(reinterpret_cast<TControl*>(m.WParam), m.LParam != 0);
  TQXCustomPanel::Dispatch(m);
}

void TQXTabControl::ComputeRects() {
  const TRect client = GetClientRect();
  tabs_rect_ = client;
  tabs_rect_.Bottom = client.Top + StripHeight();
  pages_rect_ = client;
  pages_rect_.Top = tabs_rect_.Bottom;
}

TRect TQXTabControl::GetInnerRect() {
  // Without a window handle the rectangles keep their last values.
  if (HandleAllocated()) ComputeRects();
  return GetSkin()->GetInnerRect(pages_rect_, Frame(), Sides(), FrameWidth());
}

void TQXTabControl::AlignControls(TControl* control, TRect& rect) {
  TQXCustomPanel::AlignControls(control, rect);
  if (!HandleAllocated()) return;
  ComputeRects();
  // Setting the children's bounds below would otherwise ask for alignment again from within this
  // pass.
  DisableAlign();
  struct TEnable {
    TWinControl* c;
    ~TEnable() { c->EnableAlign(); }
  } enable{this};
  if (show_tabs_) {
    // Tabs run left to right from 2: widths 50 and 60 put them at 2 and 52.
    int32_t x = 2;
    for (TQXTab* tab : tabs_) {
      const int32_t w = tab->GetMinSize().cx;
      tab->SetBounds(x, 2, w, tab->Height());
      x += w;
    }
  }
  const TRect inner = GetInnerRect();
  for (TControl* page : pages_)
    if (page->Visible()) page->SetBoundsRect(inner);
}

TSize TQXTabControl::GetContentExtent() {
  TSize size{0, 0};
  if (TControl* page = GetActivePage()) size = MinSizeOf(page);
  // Repeats the strip sum of AlignControls, so the control asks for enough width for its tabs even
  // when the active page is narrower.
  int32_t tabs = 2;
  for (TQXTab* tab : tabs_) tabs += tab->GetMinSize().cx;
  if (show_tabs_) size.cx = std::max(size.cx, tabs);
  return size;
}

void TQXTabControl::PaintBackground(TCanvas& canvas) {
  TCustomSkin* skin = GetSkin();
  TSkinPaint paint(*skin, canvas);
  skin->SetBackgroundColor(Color());
  skin->FillBackground(tabs_rect_, SkinState());
  // The page area is filled only when there are no pages to cover it.
  if (pages_.empty()) skin->FillBackground(GetInnerRect(), SkinState());
}

void TQXTabControl::PaintFrame(TCanvas& canvas) {
  if (GetOption(poTransparent) || GetOption(poNoFrame)) return;
  TCustomSkin* skin = GetSkin();
  TSkinPaint paint(*skin, canvas);
  skin->SetFrameColor(FrameColor1());
  skin->SetColor(FrameColor2());
  if (Parent() != nullptr) skin->SetParentColor(Parent()->Color());
  // The frame goes round the page area only; the tabs draw their own.
  skin->DrawFrame(pages_rect_, Frame(), SkinState(), Sides(), FrameWidth());
}

// --- TQXPageControl ---

TQXPageControl::TQXPageControl(TComponent* owner) : TQXTabControl(owner) {
  // Hiding the strip makes StripHeight 0, so the pages get the whole client area.
  SetShowTabs(false);
  SetFrame(fsSolid);
  SetFrameWidth(0);
}

}  // namespace qx
