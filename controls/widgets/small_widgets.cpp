/*
 * Implements small form controls on top of the panel, button and edit classes, mainly by choosing
 * options and skins and by overriding size, click and paint methods. The group box gets its
 * geometry from a skin shared with other boxes, so it lends the skin its caption size around a
 * call. The spacer works on its two neighbours in the layout: it rewrites their item sizes and
 * asks for a realign. The progress bar updates its text when a value changes and works out the
 * bar's rectangle while painting. The split button reserves a square for its inner drop-down
 * button.
 */
#include "controls/widgets/small_widgets.h"

#include <algorithm>
#include <cmath>

#include "foundation/cells/errors.h"
#include "platform/format.h"
#include "platform/ui/graphics.h"

namespace qx {

// --- check boxes ---

TQXCustomCheckBox::TQXCustomCheckBox(TComponent* owner) : TQXCustomButton(owner) {
  Text()->SetTextStyle({tsVertAlignCenter});
  SetOptions(Options() | (1u << poHotTrack) | (1u << poFullRepaint) | (1u << poFocusable));
  Image()->SetImageName("res>ctl_checkbox#0");
  SetSkinKind(0);
  SetFrame(fsSolid);
  SetFrameWidth(1);
  SetParentColor(true);
  SetTabStop(true);
  SetDoubleBuffered(true);
  SetBounds(Left(), Top(), 100, 21);
  PersistedParts = 2;
}

// Setting the present value does nothing, so OnChange fires for real changes only. AllowChange is
// not asked here: it guards clicks, not assignments from code.
void TQXCustomCheckBox::SetChecked(bool value) {
  if (checked_ == value) return;
  checked_ = value;
  Image()->SetFrameIndex(value ? 1 : 0);
  if (OnChange) OnChange(this);
}

// The state flips before the inherited click runs, so click handlers see the new value. A refused
// change ends the click here and they are not called. A read-only box or another mouse button
// skips the change but still passes the click on.
void TQXCustomCheckBox::DoClick(const TClickInfo& info) {
  if (!GetOption(poReadOnly) && info.Button == mbLeft) {
    if (!AllowChange()) return;
    SetChecked(!checked_);
  }
  TQXCustomButton::DoClick(info);
}

void TQXCustomCheckBox::PaintFrame(TCanvas& canvas) {
  if (FrameColor1() != Color()) {
    // Set quietly: the paint under way already uses it.
    const bool locked = GetState(psPaintLocked);
    SetStateBit(psPaintLocked, true);
    SetFrameColor1(Color());
    SetStateBit(psPaintLocked, locked);
  }
  TQXCustomButton::PaintFrame(canvas);
}

TQXCheckBox::TQXCheckBox(TComponent* owner) : TQXCustomCheckBox(owner) {
  Image()->SetImageName("res>ctl_checkbox#0");
  Image()->SetStyle(8);
  Text()->SetBorders({4, 0, 4, 0});
}

bool TQXCheckBox::AllowChange() {
  if (!OnChanging) return true;
  // Starts as true, so a handler that leaves the argument alone permits the change.
  bool allow = true;
  OnChanging(this, allow);
  return allow;
}

TQXRadioButton::TQXRadioButton(TComponent* owner) : TQXCustomCheckBox(owner) { Image()->SetImageName("radio"); }

// Only radio buttons directly under the same parent form a group. The others are cleared first, so
// their OnChange fires before this button's. The recursion stops at once because clearing skips
// the loop.
void TQXRadioButton::SetChecked(bool value) {
  if (value && Parent() != nullptr) {
    for (int32_t i = 0; i < Parent()->ControlCount(); ++i)
      if (auto* other = dynamic_cast<TQXRadioButton*>(Parent()->Controls(i)); other != nullptr && other != this)
        other->SetChecked(false);
  }
  TQXCustomCheckBox::SetChecked(value);
}

void TQXRadioButton::DoClick(const TClickInfo& info) {
  if (!GetOption(poReadOnly)) SetChecked(true);
  // Skips the check box's own click handling, which would toggle the button just set back to
  // unchecked.
  TQXCustomButton::DoClick(info);
}

// --- group box ---

TQXGroupBox::TQXGroupBox(TComponent* owner) : TQXCustomPanel(owner) {
  caption_ = std::make_unique<TQXTextContainer>();
  caption_->SetFont(Font());
  caption_->SetBorders({4, 0, 4, 0});
  caption_->OnChange = [this](TObject*) { Invalidate(); };
  SetSkinKind(10);
  SetFrameColor1(static_cast<TColor>(0x808080));
  SetDoubleBuffered(true);
  SetVertSizeMode(1);
}

TQXGroupBox::~TQXGroupBox() {
  TControl::Destroying();
  // The handler captures this, so it is removed before the caption and the base panel are torn
  // down.
  if (caption_ != nullptr) caption_->OnChange = nullptr;
}

void TQXGroupBox::SetLightStyle(bool value) { SetSkinKind(value ? 11 : 10); }

// Size the caption needs, borders included; zero for an empty caption or before the window exists,
// since measuring needs a canvas. Example for a wrapping caption of natural width 150 and an
// indent of 10: in a box 200 wide the limit is 180 and it stays at 150 on one line; in a box 120
// wide it is laid out 100 wide and wraps.
TSize TQXGroupBox::CaptionExtent() {
  if (caption_->IsEmpty() || !HandleAllocated()) return {0, 0};
  const TRect client = GetClientRect();
  if (!caption_->TextStyle().Contains(tsWordWrap)) return caption_->GetPreferredSize(*Canvas(), client);
  // A wrapping caption stays on one line while it fits between the indents and wraps at that width
  // otherwise.
  auto* skin = dynamic_cast<TCustomGroupBoxSkin*>(GetSkin());
  const int32_t indent = skin != nullptr ? skin->CaptionIndent : 0;
  const TRect borders = caption_->Borders();
  const int32_t natural = caption_->GetNaturalSize(*Canvas()).cx + borders.Left + borders.Right;
  // At least 1, so a box narrower than its two indents does not give a zero or negative width.
  const int32_t width = std::max(std::min(natural, client.Right - client.Left - 2 * indent), 1);
  TRect room = client;
  room.Right = room.Left + width;
  return {width, caption_->GetPreferredSize(*Canvas(), room).cy};
}

namespace {

// A group-box skin is shared by every panel of its kind: a box lends it its caption's size for one
// call and takes it back, so a panel of that kind without a caption never sees another box's.
class TLentCaption {
public:
  TLentCaption(TCustomGroupBoxSkin& skin, const TSize& extent) : skin_(skin) {
    skin_.CaptionWidth = extent.cx;
    skin_.CaptionHeight = extent.cy;
    skin_.CaptionAlignment = 0;
  }
  // Clears to zero instead of restoring earlier values, so two loans of one skin must not overlap:
  // the end of the inner one would wipe the outer one.
  ~TLentCaption() {
    skin_.CaptionWidth = 0;
    skin_.CaptionHeight = 0;
  }
  TLentCaption(const TLentCaption&) = delete;
  TLentCaption& operator=(const TLentCaption&) = delete;

private:
  TCustomGroupBoxSkin& skin_;
};

}  // namespace

TRect TQXGroupBox::CaptionRect() {
  auto* skin = dynamic_cast<TCustomGroupBoxSkin*>(GetSkin());
  // The empty rectangle contains no point, so without a group-box skin a click cannot toggle the
  // box.
  if (skin == nullptr) return {};
  const TLentCaption lent(*skin, CaptionExtent());
  return skin->GetCaptionRect(GetClientRect());
}

TRect TQXGroupBox::GetInnerRect() {
  auto* skin = dynamic_cast<TCustomGroupBoxSkin*>(GetSkin());
  if (skin == nullptr) return TQXCustomPanel::GetInnerRect();
  // CaptionExtent is evaluated before the loan starts; the loan then lasts until the result has
  // been computed.
  const TLentCaption lent(*skin, CaptionExtent());
  return skin->GetInnerRect(GetClientRect(), Frame(), Sides(), FrameWidth());
}

TSize TQXGroupBox::GetContentExtent() {
  TSize size = TQXCustomPanel::GetContentExtent();
  auto* skin = dynamic_cast<TCustomGroupBoxSkin*>(GetSkin());
  // A wrapping caption needs only its longest word.
  const TSize caption = caption_->TextStyle().Contains(tsWordWrap) && !caption_->IsEmpty() && HandleAllocated()
                            ? caption_->GetPreferredSize(*Canvas(), GetClientRect())
                            : CaptionExtent();
  // The caption is measured against the whole box, so the frame is taken off again. Caption 120,
  // indent 8 and frame 4 ask for a content width of 132.
  if (skin != nullptr) size.cx = std::max(size.cx, caption.cx + 2 * skin->CaptionIndent - GetFrameExtent().cx);
  return size;
}

void TQXGroupBox::PaintFrame(TCanvas& canvas) {
  if (GetOption(poNoFrame)) return;
  auto* skin = dynamic_cast<TCustomGroupBoxSkin*>(GetSkin());
  if (skin == nullptr) {
    TQXCustomPanel::PaintFrame(canvas);
    return;
  }
  // Fetched before the loan below, because CaptionRect makes a loan of its own and would leave the
  // skin with a zero caption size.
  const TRect caption_rect = CaptionRect();
  {
    const TLentCaption lent(*skin, CaptionExtent());
    TQXCustomPanel::PaintFrame(canvas);
  }
  if (!caption_->IsEmpty()) {
    // A clear brush keeps the text from painting a background over the frame.
    canvas.Brush()->SetStyle(bsClear);
    caption_->Draw(canvas, caption_rect);
  }
}

void TQXGroupBox::DoClick(const TClickInfo& info) {
  if (Collapsible && info.Button == mbLeft) {
    const TRect r = CaptionRect();
    // Right and bottom edges are exclusive. The box toggles before the inherited click, so click
    // handlers see the new state.
    if (info.Point.X >= r.Left && info.Point.X < r.Right && info.Point.Y >= r.Top && info.Point.Y < r.Bottom)
      SetExpanded(!expanded_);
  }
  TQXCustomPanel::DoClick(info);
}

void TQXGroupBox::SetExpanded(bool value) {
  if (expanded_ == value) return;
  expanded_ = value;
  if (value) {
    saved_vert_size_mode_ = VertSizeMode();
    SetVertSizeMode(1);
  } else {
    SetVertSizeMode(saved_vert_size_mode_);
  }
  // The box's own layout and its child controls follow the state; the layout holding the box is
  // then realigned to make use of the changed room.
  if (OwnLayout() != nullptr) OwnLayout()->SetVisible(value);
  for (int32_t i = 0; i < ControlCount(); ++i) Controls(i)->SetVisible(value);
  if (Layout() != nullptr) Layout()->Realign();
}

// --- spacer ---

TQXSpacer::TQXSpacer(TComponent* owner) : TQXCustomPanel(owner) { ApplyStyle(); }

void TQXSpacer::SetStyle(uint8_t style) {
  if (style_ == style) return;
  style_ = style;
  ApplyStyle();
}

// Style 0 is a plain gap, any other value a splitter that can be dragged. The minimum of 6 is set
// in both directions because the orientation is not known until the spacer is in a layout.
void TQXSpacer::ApplyStyle() {
  const bool splitter = style_ != 0;
  SetSkinKind(splitter ? 12 : 0);
  SetFrame(splitter ? fsSolid : fsSunken);
  SetFrameWidth(0);
  SetOption(poHotTrack, splitter);
  SetOption(poFullRepaint, splitter);
  Constraints()->SetMinWidth(splitter ? 6 : 0);
  Constraints()->SetMinHeight(splitter ? 6 : 0);
  UpdateOrientation();
}

// Anything but a column counts as horizontal, including no layout at all.
bool TQXSpacer::Horizontal() const { return Layout() == nullptr || Layout()->Kind() != lkColumn; }

void TQXSpacer::UpdateOrientation() {
  TQXLayout* layout = Layout();
  // This is the case when the constructor applies the style; LayoutChanged sets the orientation
  // later.
  if (layout == nullptr) return;
  if (layout->Kind() == lkRow) {
    SetVertSizeMode(0);
    SetHorzSizeMode(1);
    SetSides({fsLeft, fsRight});
    Cursor()->SetName(style_ != 0 ? "sizew" : "arrow");
  } else if (layout->Kind() == lkColumn) {
    SetVertSizeMode(1);
    SetHorzSizeMode(0);
    SetSides({fsTop, fsBottom});
    Cursor()->SetName(style_ != 0 ? "sizeh" : "arrow");
  }
}

// A spacer shows only with a visible item somewhere on both sides. If all items before it are
// hidden, it hides too, so no gap is left at the edge.
void TQXSpacer::UpdateVisibility() {
  TQXLayout* layout = Layout();
  if (layout == nullptr) return;
  const int32_t index = layout->IndexOf(this);
  bool before = false, after = false;
  for (int32_t i = 0; i < layout->Count(); ++i) {
    if (i == index) continue;
    if (!layout->IsItemVisible(layout->GetItem(i).Item)) continue;
    (i < index ? before : after) = true;
  }
  const bool visible = before && after;
  // Set only on a difference, so that an unchanged spacer does not cause further layout work.
  if (Visible() != visible) SetVisible(visible);
}

void TQXSpacer::LayoutChanged() {
  TQXCustomPanel::LayoutChanged();
  // The updates below change size modes and visibility, which can notify the spacer again. The
  // flag stops that recursion, and the guard clears it even after an exception.
  if (updating_ || Destroying()) return;
  updating_ = true;
  struct TEnd {
    bool& flag;
    ~TEnd() { flag = false; }
  } end{updating_};
  UpdateOrientation();
  UpdateVisibility();
}

namespace {

TSize ItemCurrentSize(TObject* item) {
  if (auto* panel = dynamic_cast<TQXCustomPanel*>(item)) return {panel->Width(), panel->Height()};
  if (auto* layout = dynamic_cast<TQXLayout*>(item)) return {layout->GetWidth(), layout->GetHeight()};
  return {};
}

TSize ItemMinSize(TObject* item) {
  if (auto* panel = dynamic_cast<TQXCustomPanel*>(item)) return panel->GetMinSize();
  if (auto* layout = dynamic_cast<TQXLayout*>(item)) {
    const TPoint p = layout->GetMinSize();
    return {p.X, p.Y};
  }
  return {};
}

}  // namespace

// Starts a drag only for a splitter with a neighbour on both sides. The neighbours' sizes along
// the layout are stored as the base for MouseMove.
void TQXSpacer::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TQXCustomPanel::MouseDown(button, shift, x, y);
  TQXLayout* layout = Layout();
  if (button != mbLeft || style_ == 0 || layout == nullptr) return;
  const int32_t index = layout->IndexOf(this);
  if (index <= 0 || index >= layout->Count() - 1) return;
  dragging_ = true;
  // Kept in screen coordinates because the spacer itself moves during the drag, which would shift
  // client coordinates under a resting pointer.
  drag_start_ = ClientToScreen({x, y});
  const bool horizontal = Horizontal();
  const TSize prev = ItemCurrentSize(layout->GetItem(index - 1).Item);
  const TSize next = ItemCurrentSize(layout->GetItem(index + 1).Item);
  prev_start_ = horizontal ? prev.cx : prev.cy;
  next_start_ = horizontal ? next.cx : next.cy;
}

void TQXSpacer::MouseMove(TShiftState shift, int x, int y) {
  TQXCustomPanel::MouseMove(shift, x, y);
  TQXLayout* layout = Layout();
  if (!dragging_ || layout == nullptr) return;
  const int32_t index = layout->IndexOf(this);
  // Tested again because the layout's items may have changed since the button went down.
  if (index <= 0 || index >= layout->Count() - 1) return;
  const bool horizontal = Horizontal();
  const TPoint p = ClientToScreen({x, y});
  const int32_t d = horizontal ? p.X - drag_start_.X : p.Y - drag_start_.Y;
  TLayoutItem& prev = layout->GetItem(index - 1);
  TLayoutItem& next = layout->GetItem(index + 1);
  const TSize prev_min = ItemMinSize(prev.Item);
  const TSize next_min = ItemMinSize(next.Item);
  if (horizontal) {
    // Computed from the sizes at the start of the drag, not from the last step, so dragging past a
    // minimum and back does not drift. From 200 and 100 a move of 30 gives 230 and 70; with a
    // minimum of 80 the second stays at 80.
    prev.Width = std::max(prev_min.cx, prev_start_ + d);
    next.Width = std::max(next_min.cx, next_start_ - d);
  } else {
    prev.Height = std::max(prev_min.cy, prev_start_ + d);
    next.Height = std::max(next_min.cy, next_start_ - d);
  }
  layout->Realign();
}

void TQXSpacer::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == mbLeft) dragging_ = false;
  TQXCustomPanel::MouseUp(button, shift, x, y);
}

// The share of the item before the spacer in the sum of both neighbours, in percent: sizes 3000
// and 1000 give 75. A spacer at the start answers 0, at the end 100. Two neighbours without size
// answer 0, which avoids the division.
float TQXSpacer::GetPosition() const {
  TQXLayout* layout = Layout();
  if (layout == nullptr) RaiseError("Не в лайауте!");
  const int32_t index = layout->IndexOf(this);
  if (index <= 0) return 0;
  if (index >= layout->Count() - 1) return 100;
  const bool horizontal = Horizontal();
  const TLayoutItem& prev = layout->GetItem(index - 1);
  const TLayoutItem& next = layout->GetItem(index + 1);
  const float a = static_cast<float>(horizontal ? prev.Width : prev.Height);
  const float b = static_cast<float>(horizontal ? next.Width : next.Height);
  if (a + b <= 0) return 0;
  return a / (a + b) * 100.0f;
}

// Writes shares, not pixels: 75 becomes 7500 and 2500, which GetPosition reads back as 75 because
// it uses only the ratio. At either end of the layout there is nothing to divide and the call does
// nothing.
void TQXSpacer::SetPosition(float percent) {
  TQXLayout* layout = Layout();
  if (layout == nullptr) RaiseError("Не в лайауте!");
  const int32_t index = layout->IndexOf(this);
  if (index <= 0 || index >= layout->Count() - 1) return;
  TLayoutItem& prev = layout->GetItem(index - 1);
  TLayoutItem& next = layout->GetItem(index + 1);
  // The factor 100 keeps two decimals in whole numbers: 33.33 becomes 3333 and its counterpart
  // 6667.
  const auto a = static_cast<int32_t>(std::lround(percent * 100.0));
  const auto b = static_cast<int32_t>(std::lround((100.0 - percent) * 100.0));
  if (Horizontal()) {
    prev.Width = a;
    next.Width = b;
  } else {
    prev.Height = a;
    next.Height = b;
  }
  layout->Realign();
}

int32_t TQXSpacer::GetPositionInt() const { return static_cast<int32_t>(std::lround(GetPosition() * 100.0)); }

// Whole hundredths of a percent, so 3333 means 33.33.
void TQXSpacer::SetPositionInt(int32_t hundredths) { SetPosition(static_cast<float>(hundredths) / 100.0f); }

// --- caption panel ---

TQXCaptionPanel::TQXCaptionPanel(TComponent* owner) : TQXCustomPanel(owner) {
  TQXLayout* layout = TQXLayout::CreateIn(this, true, lkColumn);
  layout->SetMargin(0);
  layout->SetSpacing(0);
  header_ = new TQXFormHeader(this);
  header_->MovesParent = false;
  header_->SetVertSizeMode(1);
  // The class-qualified call runs the base version directly, past any override of SetVisible.
  if (header_->CloseButton() != nullptr) header_->CloseButton()->TQXCustomPanel::SetVisible(false);
  // This first text is the caption that GetCaption reads at index 0, so it must exist before that
  // is called.
  TQXHeaderTextContainer* text = header_->AddText();
  TFontStyles bold = text->Font()->Style();
  bold.Include(fsBold);
  text->Font()->SetStyle(bold);
  header_->SetParent(this);
  layout->AddItem(header_);
  header_->TQXCustomPanel::SetVisible(true);
  client_ = new TQXClientPanel(this);
  client_->SetParent(this);
  layout->AddItem(client_);
  client_->TQXCustomPanel::SetVisible(true);
  // A click on the client area counts as a click on the whole panel and names the panel as sender.
  // The panel's handler is looked up at click time, so it may be assigned after construction.
  client_->Properties()->OnClick = [this](TObject*, const TClickInfo& info) {
    if (Properties()->OnClick) Properties()->OnClick(this, info);
  };
  layout->EndUpdate(1);
}

std::string TQXCaptionPanel::GetCaption() const { return header_->GetText(0)->Text(); }

void TQXCaptionPanel::SkinStateChanged(uint8_t changed) {
  TQXCustomPanel::SkinStateChanged(changed);
  // Only a change of the focus bit is passed on, but then the header takes over the complete skin
  // state. The header is tested because the state can change before it has been made.
  if ((changed & kSkinFocused) && header_ != nullptr) header_->SetSkinState(SkinState());
}

// --- progress bar ---

TQXProgressBar::TQXProgressBar(TComponent* owner) : TQXCustomImagePanel(owner) {
  SetSkinKind(1);
  SetFrame(fsSunken);
  SetColor(clWhite);
  SetOption(poFullRepaint, true);
  TFontStyles bold = Font()->Style();
  bold.Include(fsBold);
  Font()->SetStyle(bold);
  SetDoubleBuffered(true);
  SetBounds(Left(), Top(), Width(), 23);
  SetVertSizeMode(2);
  UpdateBar();
}

void TQXProgressBar::SetPosition(int32_t value) {
  if (position_ == value) return;
  position_ = value;
  UpdateBar();
}

void TQXProgressBar::SetMax(int32_t value) {
  if (max_ == value) return;
  max_ = value;
  UpdateBar();
}

void TQXProgressBar::SetTextMode(uint8_t value) {
  // Refused before it is stored, so UpdateBar finds only the modes 0 to 3.
  if (value > 3) RaiseError("case");
  if (text_mode_ == value) return;
  text_mode_ = value;
  UpdateBar();
}

// Turns the control by swapping its sides: item size, size modes and bounds all change together,
// so 200 by 23 becomes 23 by 200.
void TQXProgressBar::SetOrientation(uint8_t value) {
  if (orientation_ == value) return;
  orientation_ = value;
  TQXLayout* layout = Layout();
  // Holds the layout until all three swaps are done, so it does not align with a half-turned item.
  if (layout != nullptr) layout->BeginUpdate();
  struct TEnd {
    TQXLayout* layout;
    ~TEnd() {
      if (layout != nullptr) layout->EndUpdate();
    }
  } end{layout};
  if (layout != nullptr) {
    const TSize item = GetItemSize();
    SetItemSize({item.cy, item.cx});
  }
  // Kept in a local because the next call overwrites the horizontal mode.
  const uint8_t horz = HorzSizeMode();
  SetHorzSizeMode(VertSizeMode());
  SetVertSizeMode(horz);
  SetBounds(Left(), Top(), Height(), Width());
  Invalidate();
}

// Refreshes the text and, once a window exists, the picture. Position 50 of 200 gives the ratio
// 0.25, shown as "25 %" in mode 1 and as "50" in mode 2. Modes 0 and 3 show no text.
void TQXProgressBar::UpdateBar() {
  // A maximum of zero counts as no progress instead of dividing by zero.
  const double ratio = max_ == 0 ? 0.0 : static_cast<double>(position_) / max_;
  if (HandleAllocated()) {
    const TRect in = GetInnerRect();
    const auto filled = static_cast<int32_t>(std::lround((in.Right - in.Left) * ratio));
    if (filled != filled_size_) {
      filled_size_ = filled;
      Invalidate();
    }
  }
  std::string text;
  switch (text_mode_) {
    case 1: text = Format("%d %%", static_cast<int64_t>(std::lround(ratio * 100))); break;
    case 2: text = Format("%d", static_cast<int64_t>(position_)); break;
    case 0:
    case 3: break;
    default: RaiseError("case");
  }
  Text()->SetText(text);
  // Repaints at once, so progress shows even while the caller is busy and handles no messages.
  if (HandleAllocated()) Repaint();
}

TRect TQXProgressBar::GetBarRect() {
  const TRect in = GetInnerRect();
  const int32_t w = in.Right - in.Left, h = in.Bottom - in.Top;
  TRect r = in;
  if (text_mode_ <= 2 && max_ > 0) {
    const double ratio = static_cast<double>(position_) / max_;
    if (orientation_ == 0) {
      r.Right = in.Left + static_cast<int32_t>(std::lround(ratio * w));
    } else {
      // A vertical bar grows upwards, so its bottom edge stays and the top edge moves.
      r.Top = in.Bottom - static_cast<int32_t>(std::lround(ratio * h));
    }
  } else if (text_mode_ == 3 && orientation_ == 0) {
    // Mode 3 slides a block of a fifth of the width to and fro, with the position as its clock. At
    // width 100 the block is 20 wide and travels 80: position 0 puts it at the left edge, position
    // 5 at 18, position 16 near the right end at 79. A full cycle takes about 31 positions.
    const int32_t block = w / 5;
    const int32_t left = in.Left + static_cast<int32_t>((1.0 - std::cos(position_ / 5.0)) / 2.0 * (w - block));
    r = {left, in.Top, left + block, in.Bottom};
  }
  // A position outside the range must not draw over the frame: 150 of 100 ends at the inner right
  // edge. Left and top are limited first because they are the lower bounds for right and bottom.
  r.Left = std::clamp(r.Left, in.Left, in.Right);
  r.Right = std::clamp(r.Right, r.Left, in.Right);
  r.Top = std::clamp(r.Top, in.Top, in.Bottom);
  r.Bottom = std::clamp(r.Bottom, r.Top, in.Bottom);
  return r;
}

void TQXProgressBar::PaintFrame(TCanvas& canvas) {
  TQXCustomPanel::PaintFrame(canvas);
  if (Destroying()) return;
  const TRect bar = GetBarRect();
  if (bar.Right > bar.Left && bar.Bottom > bar.Top) {
    TCustomSkin* skin = Skins().GetSkin(7);
    skin->BeginPaint(&canvas);
    // Ends the painting on the skin even when a drawing call throws.
    struct TEnd {
      TCustomSkin* s;
      ~TEnd() { s->EndPaint(); }
    } end{skin};
    skin->SetColor(static_cast<uint32_t>(ColorToRGB(BarColor)));
    skin->SetFrameColor(static_cast<uint32_t>(ColorToRGB(BarColor)));
    skin->SetBackgroundColor(static_cast<uint32_t>(ColorToRGB(BarColor)));
    // A bar of 2 pixels or less in either direction has no room inside a frame and is only filled.
    if (bar.Right - bar.Left > 2 && bar.Bottom - bar.Top > 2) {
      skin->FillBackground(bar, kSkinFocused);
      skin->DrawFrame(bar, fsRaised, kSkinFocused, kAllSides, 1);
    } else {
      skin->FillBackground(bar, kSkinFocused);
    }
  }
  // Brings the text rectangle up to date before TextRect is used below.
  UpdateRects();
  if (Text()->IsEmpty()) return;
  canvas.Brush()->SetStyle(bsClear);
  Text()->Draw(canvas, TextRect());
  if (bar.Right <= bar.Left || bar.Bottom <= bar.Top) return;
  // The text is drawn a second time in white, clipped to the bar, so a letter crossing the bar's
  // edge changes colour exactly there. SaveDC and RestoreDC keep the clipping from affecting later
  // drawing.
  const int saved = SaveDC(&canvas);
  IntersectClipRect(&canvas, bar.Left, bar.Top, bar.Right, bar.Bottom);
  Text()->ColorOverride = true;
  Text()->OverrideColor = clWhite;
  Text()->Draw(canvas, TextRect());
  Text()->ColorOverride = false;
  RestoreDC(&canvas, saved);
}

// --- memo ---

TQXMemo::TQXMemo(TComponent* owner) : TQXEdit(owner) {
  SetVertSizeMode(0);
  // Replaces the edit's centred single-line style: the text starts at the top, wraps and may hold
  // several lines.
  Text()->SetTextStyle({tsVertAlignTop, tsHorizAlignLeft, tsWordWrap, tsMultiline});
  Text()->SetBorders({4, 4, 4, 4});
}

// --- split button ---

TQXSplittedButton::TQXSplittedButton(TComponent* owner) : TQXButton(owner) {
  drop_button_ = new TQXButton(this);
  // The drop-down part takes no focus of its own, so the focus stays with the button around it.
  drop_button_->SetOption(poFocusable, false);
  drop_button_->SetOption(poNoExtent, true);
  drop_button_->Image()->SetStyle(9);
  drop_button_->Image()->SetMargin(0);
  drop_button_->SetSides({fsLeft});
  drop_button_->SetParent(this);
  drop_button_->TQXCustomPanel::SetVisible(true);
}

// Takes a square off the right side for the drop-down button while that is visible. An inner
// rectangle of 100 by 20 leaves 80 for picture and text. The right edge does not pass the left one
// when the button is narrower than it is high.
TRect TQXSplittedButton::GetInnerRect() {
  TRect r = TQXButton::GetInnerRect();
  if (drop_button_ != nullptr && drop_button_->Visible()) r.Right = std::max(r.Left, r.Right - (r.Bottom - r.Top));
  return r;
}

void TQXSplittedButton::AlignControls(TControl* control, TRect& rect) {
  TQXButton::AlignControls(control, rect);
  if (drop_button_ == nullptr || !drop_button_->Visible()) return;
  // Uses the inherited rectangle, because this class's own one has already given up the square.
  // With 100 by 20 the drop-down button is placed at 80 and is 20 by 20, exactly the room left
  // free there.
  const TRect r = TQXButton::GetInnerRect();
  const int32_t side = std::max(r.Bottom - r.Top, 0);
  drop_button_->SetBounds(r.Right - side, r.Top, side, side);
}

}  // namespace qx
