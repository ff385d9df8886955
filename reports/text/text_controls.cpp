/*
 * Draws and lays out the design view of a text report: elements sit in lines, lines in containers,
 * and the outermost items on a page. Sizes flow upwards, as each container asks its visible
 * children for their content extent and adds its margins; positions flow downwards, as bounds are
 * then set on each child. Auxiliary children, such as buttons and the caption, take no part in
 * that measuring and are placed separately by ArrangeAuxiliary. Containers and the page each keep
 * an arranging flag, because setting bounds can ask for a new arrangement while one is running.
 */
#include "reports/text/text_controls.h"

#include <algorithm>

#include "controls/core/skin_paint.h"
#include "controls/core/skins.h"
#include "foundation/graphics/colors.h"
#include "platform/ui/graphics.h"
#include "reports/controls/level_panel.h"

namespace qx {

namespace {

constexpr int32_t kButtonSkin = 2;
constexpr int32_t kLineButtonWidth = 80;
constexpr int32_t kLineButtonInset = 10;
constexpr int32_t kHeaderHeight = 50;
constexpr int32_t kPageBorder = 30;
constexpr int32_t kPageExtra = 61;
constexpr uint16_t kImageProportionalFit = 9;

// The look every text-report control starts with: no handles, nothing stored.
void MakeDesignOnly(TQXReportItem& item) {
  item.SetHandleSides(0);
  item.StoredProperties = 0;
}

// Keeps the top left corner and replaces only the extent, so a control grows or shrinks to the
// right and downwards.
TRect Sized(const TRect& at, TSize size) { return {at.Left, at.Top, at.Left + size.cx, at.Top + size.cy}; }

}  // namespace

// --- TRepButton ---

TRepButton::TRepButton() {
  BeginUpdate();
  MakeDesignOnly(*this);
  SetColor(RGB(224, 224, 224));
  SetFrameWidth(0);
  SetTransparent(false);
  Image()->SetStyle(kImageProportionalFit);
  Image()->SetMargin(15);
  Image()->SetModifyFlags(0);
  HandlesMouse = true;
  Movable = false;
  ClearArrangePending();
  EndUpdate();
}

void TRepButton::Paint(TCanvas& canvas, const TRect&) {
  const TRect& rect = ScreenRect();
  // Starts as the whole button and shrinks only when a frame is drawn, so that face and image stay
  // inside the frame. With both ShowFace and ShowFrame off the skin is not touched and only the
  // image is drawn.
  TRect inner = rect;
  if (ShowFace || ShowFrame) {
    TCustomSkin& skin = *Skins().GetSkin(kButtonSkin);
    TSkinPaint paint(skin, canvas);
    const uint8_t state = pressed_ ? kSkinSelected : 0;
    skin.SetBackgroundColor(Color());
    skin.SetColor(Color());
    if (ShowFrame) {
      skin.DrawFrame(rect, fsRaised, state, kAllSides, 1);
      inner = skin.GetInnerRect(rect, fsRaised, kAllSides, 1);
    }
    if (ShowFace) skin.FillBackground(inner, state);
  }
  if (!Image()->IsEmpty()) WithPixelScale([&] { Image()->Draw(canvas, inner); });
}

// Right and bottom edges are exclusive: in a button 80 wide, x = 79 is inside and x = 80 is not.
bool TRepButton::Inside(int32_t x, int32_t y) const {
  const TRect r = GetLocalRect();
  return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
}

void TRepButton::SetPressed(bool value) {
  if (value == pressed_) return;
  pressed_ = value;
  Invalidate();
}

void TRepButton::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (button != mbLeft) return;
  TQXReportItem::MouseDown(button, shift, x, y);
  // Stays set until the left button is released, while pressed_ follows the pointer in between.
  tracking_ = true;
  SetPressed(true);
}

void TRepButton::MouseMove(TShiftState, int32_t x, int32_t y) {
  // Dragging off the button shows it released and dragging back shows it pressed again, without
  // ending the press.
  if (tracking_) SetPressed(Inside(x, y));
}

void TRepButton::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  // A release whose press did not start on this button is ignored.
  if (button != mbLeft || !tracking_) return;
  // All state is reset before Click, since no member may be touched once the handler has run.
  tracking_ = false;
  SetPressed(false);
  TQXReportItem::MouseUp(button, shift, x, y);
  // Letting go outside the button cancels the click.
  if (!Inside(x, y)) return;
  TClickInfo info;
  info.Button = mbLeft;
  info.Shift = shift;
  info.Point = {x, y};
  // Last: the click may free the button.
  Click(info);
}

// --- TRepTextContainerCtlCustom ---

TRepTextContainerCtlCustom::TRepTextContainerCtlCustom() {
  BeginUpdate();
  MakeDesignOnly(*this);
  ClearArrangePending();
  EndUpdate();
}

void TRepTextContainerCtlCustom::AddAuxiliary(TQXReportItem* item) {
  // Listed before the parent is set, so that anything reacting to the new child already finds it
  // with IsAuxiliary and does not lay it out as content.
  auxiliary_.push_back(item);
  item->Properties()->SetParent(this);
}

bool TRepTextContainerCtlCustom::IsAuxiliary(const TQXReportItem* item) const {
  return std::find(auxiliary_.begin(), auxiliary_.end(), item) != auxiliary_.end();
}

std::vector<TQXReportItem*> TRepTextContainerCtlCustom::ContentChildren() const {
  std::vector<TQXReportItem*> content;
  if (Children() == nullptr) return content;
  for (TQXReportItem* child : Children()->Items()) {
    if (IsAuxiliary(child)) continue;
    // A child without a properties object counts as visible.
    if (child->HasProperties() && !child->Properties()->GetVisible()) continue;
    content.push_back(child);
  }
  return content;
}

// The first child that is not auxiliary decides for all of them: a line there means stacking
// downwards, anything else a row. Hidden children are considered too, so collapsing a container
// does not change its direction.
bool TRepTextContainerCtlCustom::IsVertical() {
  if (Children() == nullptr) return false;
  for (TQXReportItem* child : Children()->Items())
    if (!IsAuxiliary(child)) return dynamic_cast<TRepTextLineCtlCustom*>(child) != nullptr;
  return false;
}

// Adds up extents along the layout direction and takes the largest across it. Elements of 100 x 40
// and 60 x 50 in a row give 160 x 50. With no visible content the result is empty_size_.
TSize TRepTextContainerCtlCustom::GetContentSize() {
  const std::vector<TQXReportItem*> content = ContentChildren();
  if (content.empty()) return empty_size_;
  const bool vertical = IsVertical();
  TSize size{0, 0};
  for (TQXReportItem* child : content) {
    const TSize extent = child->GetContentExtent();
    if (vertical) {
      size.cx = std::max(size.cx, extent.cx);
      size.cy += extent.cy;
    } else {
      size.cx += extent.cx;
      size.cy = std::max(size.cy, extent.cy);
    }
  }
  return size;
}

// Children that are containers answer through this same method, so the measuring recurses down the
// tree. For a line with margins 10, 10, 150, 10, content of 160 x 50 gives 320 x 70.
TSize TRepTextContainerCtlCustom::GetContentExtent() {
  const TSize size = GetContentSize();
  return {size.cx + margins_.Left + margins_.Right, size.cy + margins_.Top + margins_.Bottom};
}

void TRepTextContainerCtlCustom::ArrangeChildren(TQXReportItem* changed_child) {
  // Placing a child asks this container to arrange again: that request is the arrangement running.
  if (arranging_) return;
  arranging_ = true;
  // Clears the flag on every way out, exceptions included; if it stayed set, the container would
  // ignore all later arrange requests.
  struct TDone {
    bool& flag;
    ~TDone() { flag = false; }
  } done{arranging_};
  // Only a change reported by a child resizes the container itself. With null the present bounds
  // are kept, which matters when the parent has stretched this container wider than its content.
  if (changed_child != nullptr) SetBoundsRect(Sized(BoundsRect(), GetContentExtent()));
  const TSize size = GetContentSize();
  const bool vertical = IsVertical();
  int32_t x = margins_.Left, y = margins_.Top;
  for (TQXReportItem* child : ContentChildren()) {
    const TSize extent = child->GetContentExtent();
    if (vertical) {
      // Each child is stretched across the layout direction to the largest extent, so stacked
      // lines share one width and elements in a row share one height.
      child->SetBoundsRect({x, y, x + size.cx, y + extent.cy});
      y += extent.cy;
    } else {
      child->SetBoundsRect({x, y, x + extent.cx, y + size.cy});
      x += extent.cx;
    }
  }
  // Comes last because the auxiliary children are placed against the container's own, possibly
  // new, bounds.
  ArrangeAuxiliary();
}

void TRepTextContainerCtlCustom::Relayout() { ArrangeOwnChildren(this); }

void TRepTextContainerCtlCustom::ChildrenChanged() {
  TQXReportItem::ChildrenChanged();
  Relayout();
}

// --- lines ---

TRepTextLineCtlCustom::TRepTextLineCtlCustom() {
  BeginUpdate();
  // The wide right margin keeps content clear of the button, which takes 80 plus an inset of 10 at
  // that edge.
  SetMargins({10, 10, 150, 10});
  SetEmptySize({300, 50});
  SetColor(ColorShift(0xFFFFFF, -20));
  SetFrameColor(ColorShift(Color(), -100));
  SetFrameWidth(1);
  button_ = new TRepButton();
  button_->ShowFace = false;
  button_->ShowFrame = false;
  button_->SetTransparent(true);
  AddAuxiliary(button_);
  // Needs the margins and the empty size set above: a new line measures 300 + 160 by 50 + 20, that
  // is 460 x 70.
  SetBoundsRect(Sized(BoundsRect(), GetContentExtent()));
  ClearArrangePending();
  EndUpdate();
  ArrangeAuxiliary();
}

void TRepTextLineCtlCustom::ArrangeAuxiliary() {
  const TRect local = GetLocalRect();
  const int32_t height = std::min(local.Bottom, kLineButtonWidth);
  const int32_t left = local.Right - kLineButtonWidth - kLineButtonInset;
  const int32_t top = (local.Bottom - height) / 2;
  button_->SetBoundsRect({left, top, left + kLineButtonWidth, top + height});
}

TRepTextLineCtl::TRepTextLineCtl() {
  Caption = "Строка";
  ShowLineFeed(true);
}

void TRepTextLineCtl::ShowLineFeed(bool line_feed) {
  Button()->Image()->SetImageName(line_feed ? "newline" : "newline_off");
  Button()->Image()->SetModifyFlags(0);
}

// --- the container with a header ---

TRepTextContainerCtl::TRepTextContainerCtl() {
  BeginUpdate();
  // The top margin equals the header's height, so content starts right below the header.
  SetMargins({10, kHeaderHeight, 10, 10});
  SetEmptySize({0, 0});
  SetBackground(Color());
  SetFrameWidth(1);
  expand_button_ = new TRepButton();
  expand_button_->ShowFace = false;
  expand_button_->ShowFrame = false;
  expand_button_->SetTransparent(true);
  expand_button_->Image()->SetMargin(10);
  expand_button_->Properties()->OnClick = [this](TObject*, const TClickInfo&) { ToggleExpanded(); };
  AddAuxiliary(expand_button_);
  caption_label_ = new TQXReportLabel();
  caption_label_->InPlaceEdit = false;
  // Clicks on the caption are the container's: it is selected and its design menu opens.
  caption_label_->HitTestable = false;
  caption_label_->SetHandleSides(0);
  caption_label_->StoredProperties = 0;
  caption_label_->Movable = false;
  caption_label_->SetImagePosition(kImageLeft);
  caption_label_->Text()->SetTextStyle(TTextStyle{tsVertAlignCenter, tsHorizAlignLeft});
  AddAuxiliary(caption_label_);
  // Has to follow the creation of expand_button_, whose image it sets.
  ApplyExpanded();
  ClearArrangePending();
  EndUpdate();
  ArrangeAuxiliary();
}

void TRepTextContainerCtl::SetBackground(TColor color) {
  SetColor(color);
  SetFrameColor(ColorShift(color, -100));
}

int32_t TRepTextContainerCtl::ButtonSide() const { return kHeaderHeight - 5; }

TRepButton* TRepTextContainerCtl::AddHeaderButton(const std::string& image_name, std::function<void()> on_click) {
  auto* button = new TRepButton();
  button->ShowFace = false;
  button->ShowFrame = false;
  button->SetTransparent(true);
  button->Image()->SetMargin(0);
  button->Image()->SetImageName(image_name);
  button->Image()->SetModifyFlags(0);
  // The callback is moved into the handler and lives as long as that does; an empty one makes the
  // click do nothing.
  button->Properties()->OnClick = [on_click = std::move(on_click)](TObject*, const TClickInfo&) {
    if (on_click) on_click();
  };
  // The order of the calls is the order on screen from the right edge inwards, as ArrangeAuxiliary
  // walks this list.
  header_buttons_.push_back(button);
  AddAuxiliary(button);
  ArrangeAuxiliary();
  return button;
}

// With a width of 300 and a side of 45, the expand button takes x from 2 to 47, the first header
// button 253 to 298, the second 208 to 253, and the caption the rest from 47 to 208.
void TRepTextContainerCtl::ArrangeAuxiliary() {
  const TRect local = GetLocalRect();
  const int32_t side = ButtonSide();
  expand_button_->SetBoundsRect({2, 2, 2 + side, 2 + side});
  int32_t right = local.Right - 2;
  for (TRepButton* button : header_buttons_) {
    button->SetBoundsRect({right - side, 2, right, 2 + side});
    right -= side;
  }
  const int32_t left = 2 + side;
  // In a narrow container the buttons may reach past left; the maximum then gives the caption zero
  // width instead of a negative one.
  caption_label_->SetBoundsRect({left, 0, std::max(left, right), kHeaderHeight});
}

TSize TRepTextContainerCtl::GetContentExtent() {
  TSize extent = TRepTextContainerCtlCustom::GetContentExtent();
  const int32_t caption = caption_label_->GetContentExtent().cx;
  // Keeps the container wide enough for its header even when collapsed or empty: a caption of 120
  // with side margins of 10 needs at least 120 + 20 + 100 = 240.
  extent.cx = std::max(extent.cx, caption + Margins().Left + Margins().Right + 2 * kHeaderHeight);
  return extent;
}

void TRepTextContainerCtl::ApplyExpanded() {
  expand_button_->Image()->SetImageName(expanded_ ? "res>ctl_scroll_down" : "res>ctl_scroll_right");
  expand_button_->Image()->SetModifyFlags(0);
  if (Children() == nullptr) return;
  // Visibility is set only where it differs, so children already in the right state are not set
  // again.
  for (TQXReportItem* child : Children()->Items())
    if (!IsAuxiliary(child) && child->HasProperties() && child->Properties()->GetVisible() != expanded_)
      child->Properties()->SetVisible(expanded_);
}

void TRepTextContainerCtl::SetExpanded(bool value) {
  if (value == expanded_) return;
  expanded_ = value;
  // Visibility has to change before Relayout, which measures only visible children; a collapsed
  // container then has no content and shrinks to its header and margins.
  ApplyExpanded();
  Relayout();
  Invalidate();
}

void TRepTextContainerCtl::ChildrenChanged() {
  // Runs before the inherited relayout, so a child added to a collapsed container is hidden before
  // anything is measured.
  ApplyExpanded();
  TRepTextContainerCtlCustom::ChildrenChanged();
}

// --- TRepTextElemCtl ---

TRepTextElemCtl::TRepTextElemCtl() {
  BeginUpdate();
  MakeDesignOnly(*this);
  Text()->SetBorders({10, 10, 10, 10});
  Text()->SetTextStyle(TTextStyle{tsVertAlignCenter, tsHorizAlignCenter});
  Text()->SetModifyFlags(0);
  SetImagePosition(kImageLeft);
  SetTransparent(false);
  SetFrameColor(RGB(192, 192, 192));
  SetFrameWidth(1);
  // Measured after borders and image position are set, as the content extent is taken from the
  // finished settings.
  SetBoundsRect(Sized(BoundsRect(), GetContentExtent()));
  ClearArrangePending();
  EndUpdate();
}

void TRepTextElemCtl::TextChanged() {
  // Off a page the bounds stay as they are.
  if (GetPage() == nullptr) return;
  SetBoundsRect(Sized(BoundsRect(), GetContentExtent()));
}

// --- TRepTextPageCtl ---

TRepTextPageCtl::TRepTextPageCtl(TComponent* owner) : TQXReportPageCustom(owner) {
  SetColor(clWhite);
  SurroundColor = clWhite;
  SetOptions(0);
  if (LevelPanel() != nullptr) LevelPanel()->SetVisible(false);
  SingleSelect = true;
  // The right and bottom edges equal the left and top ones, so an empty page starts with a print
  // space of zero size.
  SetPrintSpace({kPageBorder, kPageBorder, kPageBorder, kPageBorder});
  SetPageSize(kPageExtra, kPageExtra);
}

void TRepTextPageCtl::ArrangeItems(TQXReportItem*) {
  if (arranging_) return;
  arranging_ = true;
  struct TDone {
    bool& flag;
    ~TDone() { flag = false; }
  } done{arranging_};
  const int32_t left = PrintSpace().Left, top = PrintSpace().Top;
  TSize content{0, 0};
  for (TQXReportItem* item : Items()->Items()) {
    if (item->HasProperties() && !item->Properties()->GetVisible()) continue;
    const TSize extent = item->GetContentExtent();
    // Items are stacked but keep their own width, unlike a container's children, which are
    // stretched to a common one.
    item->SetBoundsRect({left, top + content.cy, left + extent.cx, top + content.cy + extent.cy});
    content.cx = std::max(content.cx, extent.cx);
    content.cy += extent.cy;
  }
  // Page and print space follow the content: 200 x 100 gives a page of 261 x 161 and a print space
  // from 30 to 230 across and 30 to 130 down. With no visible item both return to their initial
  // size.
  SetPageSize(content.cx + kPageExtra, content.cy + kPageExtra);
  SetPrintSpace({kPageBorder, kPageBorder, kPageBorder + content.cx, kPageBorder + content.cy});
}

}  // namespace qx
