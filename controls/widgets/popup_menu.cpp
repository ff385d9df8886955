/*
 * Builds context-menu items whose picture, caption and shortcut live in three containers, and
 * paints them by hand. The creation functions go through CreateItem, which picks the owner and
 * attaches the item before filling it. Text reaches the caption container from a caller or from an
 * action; the container's change handler then works out the separator bit, the enabled state and
 * the class library's caption. Measuring and drawing read the same containers and image_width_, so
 * a change to the layout of one needs the same change in the other.
 */
#include "controls/widgets/popup_menu.h"

#include <algorithm>

#include "controls/core/skin_paint.h"
#include "controls/images/qx_image.h"
#include "foundation/cells/errors.h"
#include "platform/ui/graphics.h"

namespace qx {

namespace {

constexpr TColor kLightGrey = 14737632;  // E0E0E0
constexpr TColor kSelection = 14706728;
constexpr uint8_t kItemSkin = 7;
constexpr uint16_t kImageDisabledLook = 0x80;

// Walks the tree depth first. The recursion does not depend on the test above it, so a submenu
// title without a command of its own still has its sub-items counted. found is overwritten at
// every hit and therefore means something only when count ends at 1.
void CountCommands(const TMenuItem& level, TMenuItem*& found, int& count) {
  for (int i = 0; i < level.Count(); ++i) {
    TMenuItem* item = level.Items(i);
    if (item->Visible() && item->Enabled() && (item->Action() != nullptr || item->OnClick)) {
      found = item;
      ++count;
    }
    CountCommands(*item, found, count);
  }
}

}  // namespace

// --- TQXPopupMenu ---

TQXPopupMenu::TQXPopupMenu(TComponent* owner) : TPopupMenu(owner) { SetOwnerDraw(true); }

TMenuItem* TQXPopupMenu::SingleCommandItem() const {
  TMenuItem* found = nullptr;
  int count = 0;
  CountCommands(*Items(), found, count);
  // With two commands found points to the second, so the count decides, not the pointer.
  return count == 1 ? found : nullptr;
}

// --- TQXMenuItem ---

TQXMenuItem::TQXMenuItem(TComponent* owner)
    : TMenuItem(owner),
      image_box_(std::make_unique<TQXImageContainer>()),
      caption_font_(std::make_unique<TFont>()),
      caption_box_(std::make_unique<TQXTextContainer>()),
      shortcut_box_(std::make_unique<TQXTextContainer>()) {
  // Style 9, margin 3 and the caption borders are repeated as literals in SetHeader(false); change
  // both places together.
  image_box_->SetStyle(9);
  image_box_->SetMargin(3);
  caption_font_->SetName("Tahoma");
  caption_font_->SetColor(clBlack);
  // The shortcut shares the caption's font; the caption, bound last, follows its changes.
  shortcut_box_->SetFont(caption_font_.get());
  shortcut_box_->SetTextStyle({tsVertAlignCenter, tsHorizAlignRight});
  shortcut_box_->SetBorders({8, 0, 8, 0});
  caption_box_->SetFont(caption_font_.get());
  caption_box_->SetTextStyle({tsVertAlignCenter, tsHorizAlignLeft});
  caption_box_->SetBorders({8, 0, 8, 0});
  // Both handlers are installed after fonts, styles and borders, so none of that setup reaches
  // CaptionChanged.
  caption_box_->OnChange = [this](TObject*) { CaptionChanged(); };
  shortcut_box_->OnChange = [this](TObject*) { CaptionChanged(); };
}

TQXMenuItem::~TQXMenuItem() {
  // The handlers go first, so releasing the font below cannot call back into an item that is being
  // destroyed.
  caption_box_->OnChange = nullptr;
  shortcut_box_->OnChange = nullptr;
  // The containers let go of the font before it goes.
  caption_box_->SetFont(nullptr);
  shortcut_box_->SetFont(nullptr);
}

// The cast in the second branch is unchecked: CreateItem has already rejected a parent that is
// neither a menu nor a menu item.
TQXMenuItem* TQXMenuItem::Attach(TComponent* parent, TQXMenuItem* item) {
  if (auto* menu = dynamic_cast<TMenu*>(parent))
    menu->Items()->Add(item);
  else
    static_cast<TMenuItem*>(parent)->Add(item);
  return item;
}

TQXMenuItem* TQXMenuItem::CreateItem(TComponent* parent, std::unique_ptr<TQXImage> image, const std::string& caption,
                                     TNotifyEvent on_click) {
  // A wrong parent is a programming error: it is raised as an error that is shown and logged.
  TComponent* owner = nullptr;
  // An item parent passes on the menu it sits in or, outside a menu, its own owner. That owner may
  // be nil, which is the case guarded below.
  if (auto* menu = dynamic_cast<TMenu*>(parent))
    owner = menu;
  else if (auto* item = dynamic_cast<TMenuItem*>(parent))
    owner = item->GetParentMenu() != nullptr ? static_cast<TComponent*>(item->GetParentMenu()) : item->Owner();
  else
    RaiseError("Передан неверный родитель");
  auto* result = new TQXMenuItem(owner);
  if (owner == nullptr) {
    // Not owned: the parent item frees it; until it is attached a failure frees it here.
    std::unique_ptr<TQXMenuItem> guard(result);
    Attach(parent, result);
    guard.release();
  } else {
    Attach(parent, result);
  }
  // By now the item belongs to its owner or to its parent item, so a failure while filling it
  // leaks nothing.
  if (image != nullptr) result->image_box_->SetImage(std::move(image));
  if (!caption.empty()) result->caption_box_->SetText(caption);
  result->OnClick = std::move(on_click);
  return result;
}

TQXMenuItem* TQXMenuItem::CreateWithImage(TComponent* parent, const std::string& image_address,
                                          const std::string& caption, TNotifyEvent on_click) {
  TQXMenuItem* item = CreateItem(parent, nullptr, caption, std::move(on_click));
  item->image_box_->SetImageName(image_address);
  return item;
}

TQXMenuItem* TQXMenuItem::CreateForAction(TComponent* parent, TBasicAction* action) {
  TQXMenuItem* item = CreateItem(parent, nullptr, "", nullptr);
  item->SetAction(action);
  return item;
}

TQXMenuItem* TQXMenuItem::CreateHeader(TComponent* parent, const std::string& caption) {
  TQXMenuItem* item = CreateItem(parent, nullptr, caption, nullptr);
  item->SetHeader(true);
  return item;
}

// No flag is set here: the text "-" reaches CaptionChanged through the caption container, and that
// sets the separator bit.
TQXMenuItem* TQXMenuItem::CreateSeparator(TComponent* parent) { return CreateItem(parent, nullptr, "-", nullptr); }

// Going back to a normal item writes the constructor's values again instead of restoring saved
// ones, so a picture the item had before it became a header has to be set anew.
void TQXMenuItem::SetHeader(bool value) {
  if (value == is_header_) return;
  is_header_ = value;
  TFontStyles style = caption_font_->Style();
  if (value) {
    image_box_->SetImageName("menuheader");
    image_box_->SetStyle(1);
    image_box_->SetMargin(0);
    SetGrayed(true);
    style.Include(fsBold);
    caption_font_->SetStyle(style);
    text_colour_ = kLightGrey;
    caption_box_->SetBorders({8, 4, 8, 8});
    // Width 0 removes the picture column: the text then starts at the left edge and the header
    // picture is drawn across the whole item.
    image_width_ = 0;
    // An assignment, unlike the mask in the other branch: it also drops the separator bit, so the
    // item is measured and drawn as a header.
    kind_ = kMenuItemHeader;
  } else {
    image_box_->Clear();
    image_box_->SetStyle(9);
    image_box_->SetMargin(3);
    SetGrayed(false);
    style.Exclude(fsBold);
    caption_font_->SetStyle(style);
    text_colour_ = clWhite;
    caption_box_->SetBorders({8, 0, 8, 0});
    image_width_ = 30;
    kind_ &= static_cast<uint8_t>(~kMenuItemHeader);
  }
  UpdateEnabled();
}

// Only the exact text "-" counts; "--" stays a command. For kind 0, "-" gives 0 | 2 = 2, and a
// later "Open" gives 2 & ~2 = 0.
void TQXMenuItem::CaptionChanged() {
  if (caption_box_->Text() == "-")
    kind_ |= kMenuItemSeparator;
  else
    kind_ &= static_cast<uint8_t>(~kMenuItemSeparator);
  UpdateEnabled();
  SetCaption(IsSeparator() ? "-" : "");
}

void TQXMenuItem::UpdateEnabled() { SetEnabled(!is_header_ && !IsSeparator()); }

// The picture column is also the least height, which leaves room for a square picture. Caption
// 80x13 and shortcut 40x13 give 80 + 40 + 30 = 150 wide and max(30, 13, 13) = 30 high.
void TQXMenuItem::MeasureItem(TCanvas& canvas, int& width, int& height) {
  if (IsSeparator()) {
    width = 0;
    height = 3;
    return;
  }
  const TRect any{0, 0, 10000, 10000};
  const TSize caption = caption_box_->GetPreferredSize(canvas, any);
  TSize shortcut{0, 0};
  if (!shortcut_box_->Text().empty()) shortcut = shortcut_box_->GetPreferredSize(canvas, any);
  width = caption.cx + shortcut.cx + image_width_;
  height = std::max({image_width_, caption.cy, shortcut.cy});
  if (is_header_) height = std::max(height, image_box_->GetImageHeader().Height);
}

void TQXMenuItem::AdvancedDrawItem(TCanvas& canvas, const TRect& rect, TOwnerDrawState state, bool) {
  const int w = rect.Right - rect.Left, h = rect.Bottom - rect.Top;
  if (w <= 0 || h <= 0) return;
  // DrawItem works in the bitmap's own coordinates from 0,0; the finished item is copied in one
  // step, which avoids flicker.
  TBitmap item(w, h, pf24bit);
  const bool disabled = !Enabled() || state.Contains(odDisabled) || state.Contains(odGrayed);
  DrawItem(*item.Canvas(), {0, 0, w, h}, disabled, state.Contains(odSelected));
  canvas.Draw(rect.Left, rect.Top, item);
}

void TQXMenuItem::DrawItem(TCanvas& c, const TRect& all, bool disabled, bool selected) {
  const TRect picture{0, 0, image_width_, all.Bottom};
  const TRect text{image_width_, 0, all.Right, all.Bottom};
  c.Brush()->SetStyle(bsSolid);
  if (disabled || !selected || is_header_ || IsSeparator()) {
    c.Brush()->SetColor(kLightGrey);
    c.FillRect(picture);
    c.Brush()->SetColor(text_colour_);
    c.FillRect(text);
    // The font keeps the colour of the last paint, so both branches set it before any text is
    // drawn.
    caption_font_->SetColor(clBlack);
  } else {
    TCustomSkin& skin = *Skins().GetSkin(kItemSkin);
    TSkinPaint paint(skin, c);
    // The progress bar asks Skins() for the same number 7 and sets its own colours on it, so both
    // are set again before each use.
    skin.SetFrameColor(kSelection);
    skin.SetBackgroundColor(kSelection);
    skin.DrawFrame(all, fsSolid, kSkinFocused, kAllSides, 0);
    skin.FillBackground(skin.GetInnerRect(all, fsSolid, kAllSides, 0), kSkinFocused);
    caption_font_->SetColor(clWhite);
  }
  if (IsSeparator()) {
    c.Pen()->SetColor(clSilver);
    c.Pen()->SetWidth(1);
    // Row 1 is the middle of the three rows MeasureItem asks for.
    c.MoveTo(text.Left + 2, 1);
    c.LineTo(text.Right, 1);
    return;
  }
  if (is_header_) {
    image_box_->Draw(c, all);
  } else if (image_width_ > 0) {
    const uint16_t style = image_box_->Style();
    image_box_->BeginUpdate();
    // Only the disabled bit changes: style 9 becomes 0x89 for a disabled item and returns to 9
    // once it is enabled.
    image_box_->SetStyle(disabled ? style | kImageDisabledLook : style & static_cast<uint16_t>(~kImageDisabledLook));
    image_box_->EndUpdate(false);
    image_box_->Draw(c, picture);
  }
  // A clear brush leaves the pixels between the letters alone, so the background and the earlier
  // outline passes stay visible.
  c.Brush()->SetStyle(bsClear);
  if (is_header_) {
    // White text with a dark outline.
    caption_font_->SetColor(clBlack);
    const TPoint shifts[] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}};
    for (const TPoint& s : shifts)
      caption_box_->Draw(c, {text.Left + s.X, text.Top + s.Y, text.Right + s.X, text.Bottom + s.Y});
    caption_font_->SetColor(clWhite);
    caption_box_->Draw(c, text);
    caption_font_->SetColor(clBlack);
    return;
  }
  TRect caption = text;
  if (!shortcut_box_->Text().empty()) {
    shortcut_box_->Draw(c, text);
    // The shortcut is right-aligned in the full text area and the caption gets the rest: with text
    // from 30 to 230 and a shortcut 60 wide, the caption ends at 170.
    caption.Right -= shortcut_box_->GetPreferredSize(c, text).cx;
  }
  caption_box_->Draw(c, caption);
}

// For a TCustomAction the inherited method is not called and check_defaults is ignored: the
// action's values replace the item's own.
void TQXMenuItem::ActionChange(TBasicAction* sender, bool check_defaults) {
  auto* action = dynamic_cast<TCustomAction*>(sender);
  if (action == nullptr) return TMenuItem::ActionChange(sender, check_defaults);
  caption_box_->SetText(action->Caption());
  shortcut_box_->SetText(ShortCutToText(action->ShortCut()));
  SetHint(action->Hint());
  if (auto* qx_action = dynamic_cast<TQXCustomAction*>(action)) image_box_->SetImageName(qx_action->ImageName());
  // Must follow the caption's SetText: a changed caption runs UpdateEnabled, which would enable an
  // ordinary item again although its action is disabled.
  SetEnabled(action->Enabled());
  SetVisible(action->Visible());
}

std::unique_ptr<TMenuActionLink> TQXMenuItem::CreateActionLink() { return std::make_unique<TQXMenuActionLink>(this); }

// --- TQXMenuActionLink ---

void TQXMenuActionLink::SetCaption(const std::string& value) {
  // The inherited call comes first, because a change of the container's text runs CaptionChanged,
  // which then has the last word on the class library's caption.
  TQXCustomMenuActionLink::SetCaption(value);
  if (auto* item = dynamic_cast<TQXMenuItem*>(Client())) item->CaptionBox()->SetText(value);
}

void TQXMenuActionLink::SetImageName(const std::string& value) {
  if (auto* item = dynamic_cast<TQXMenuItem*>(Client())) item->ImageBox()->SetImageName(value);
}

}  // namespace qx
