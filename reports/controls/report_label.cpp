/*
 * Draws and measures a text and an image inside a report item, stores both with the item, and
 * opens an editor over the plain label. Borders, margin and font size are kept independent of
 * zoom; painting and measuring each hold a TPixelScope that swaps in pixel values and puts the old
 * ones back. Both containers report changes to ContainerChanged, which ignores those the scope
 * itself causes. Measuring converts its pixels back to page units, so layout does not depend on
 * the zoom.
 */
#include "reports/controls/report_label.h"

#include <algorithm>

#include "controls/widgets/edit.h"
#include "foundation/components/component_saver.h"
#include "platform/font.h"
#include "platform/ui/canvas.h"
#include "reports/controls/report_page.h"

namespace qx {

namespace {

// Pixels per inch at the page's zoom: pixels per page unit times the units of an inch.
constexpr double kUnitsPerInch = 254.04157;

}  // namespace

// While it lives, the font has the page's resolution with DesignFontSize kept, the image draws at
// it, and the text borders and the image margin are in pixels; afterwards all is as it was.
class TQXCustomReportLabel::TPixelScope {
public:
  // Saves the current values, then overwrites them. One scope at a time per label: a nested one
  // would convert borders that are already pixels and clear setting_resolution_ too early. Without
  // a page, zoom is 1 and the screen scale applies.
  TPixelScope(TQXCustomReportLabel& label, bool vertical_font_scale) : label_(label) {
    TQXReportPageCustom* page = label.GetPage();
    const double zoom = page != nullptr ? page->GetZoom() : 1.0;
    const double scale_x = page != nullptr ? page->ScaleX() : ReportScreenScale();
    const double scale_y = page != nullptr ? page->ScaleY() : ReportScreenScale();
    const int32_t font_ppi = ReportRound(zoom * (vertical_font_scale ? scale_y : scale_x) * kUnitsPerInch);
    const int32_t image_ppi = ReportRound(zoom * scale_y * kUnitsPerInch);
    // Must precede the first setter; otherwise ContainerChanged would take the temporary font size
    // as the design size and request a repaint.
    label.setting_resolution_ = true;
    TQXTextContainer& text = *label.text_;
    TQXImageContainer& image = *label.image_;
    text_flags_ = text.ModifyFlags();
    image_flags_ = image.ModifyFlags();
    font_height_ = label.font_->Height();
    borders_ = text.Borders();
    margin_ = image.Margin();
    image_scale_ = image.Scale();
    // A negative height sets the character height without internal leading. Size 10 at 96 pixels
    // per inch gives -13, at 192 gives -27.
    label.font_->SetHeight(-MulDiv(label.design_font_size_, font_ppi, 72));
    auto px = [&](int32_t units) { return ReportRound(units * scale_x * zoom); };
    text.SetBorders({px(borders_.Left), px(borders_.Top), px(borders_.Right), px(borders_.Bottom)});
    image.SetMargin(px(margin_));
    image.SetScale(image_ppi);
  }
  ~TPixelScope() {
    TQXTextContainer& text = *label_.text_;
    TQXImageContainer& image = *label_.image_;
    label_.font_->SetHeight(font_height_);
    text.SetBorders(borders_);
    image.SetMargin(margin_);
    image.SetScale(image_scale_);
    // The flags go back after the setters above, so a paint or measure never makes the containers
    // count as modified for SaveToRecord.
    text.SetModifyFlags(text_flags_);
    image.SetModifyFlags(image_flags_);
    label_.setting_resolution_ = false;
  }
  TPixelScope(const TPixelScope&) = delete;
  TPixelScope& operator=(const TPixelScope&) = delete;

private:
  TQXCustomReportLabel& label_;
  uint8_t text_flags_ = 0;
  uint8_t image_flags_ = 0;
  int32_t font_height_ = 0;
  TRect borders_;
  int32_t margin_ = 0;
  int32_t image_scale_ = 96;
};

TQXCustomReportLabel::TQXCustomReportLabel()
    : font_(std::make_unique<TFont>()),
      text_(std::make_unique<TQXTextContainer>()),
      image_(std::make_unique<TQXImageContainer>()) {
  BeginUpdate();
  font_->SetName("Arial");
  font_->SetSize(10);
  font_->SetColor(clBlack);
  text_->WholeTextMode = true;
  text_->SetFont(font_.get());
  text_->SetTextStyle(TTextStyle{tsVertAlignCenter, tsHorizAlignCenter});
  text_->SetBorders({10, 0, 10, 0});
  // Clears the marks left by the defaults, so an untouched text is not saved; the image gets the
  // same below.
  text_->SetModifyFlags(0);
  image_->SetStyle(1u << icFit | 1u << icProportional);
  image_->SetModifyFlags(0);
  // Attached only after the defaults are set, so the setup above does not reach ContainerChanged.
  text_->OnChange = [this](TObject* sender) { ContainerChanged(sender); };
  image_->OnChange = [this](TObject* sender) { ContainerChanged(sender); };
  SetBoundsRect({0, 0, 250, 50});
  SetFrameWidth(0);
  SetTransparent(true);
  // Drops the arrangement noted while the lock was held, before EndUpdate releases it.
  ClearArrangePending();
  EndUpdate();
}

TQXCustomReportLabel::~TQXCustomReportLabel() {
  // Detached first, so that freeing the containers cannot call back into a half-destroyed label.
  image_->OnChange = nullptr;
  text_->OnChange = nullptr;
  image_.reset();
  text_.reset();
}

void TQXCustomReportLabel::SetImagePosition(uint8_t position) {
  if (position == image_position_) return;
  image_position_ = position;
  Invalidate();
}

void TQXCustomReportLabel::ContainerChanged(TObject* container) {
  if (setting_resolution_) return;
  if (container == text_.get()) {
    // A real text change may have changed the font, so its size becomes the one every later scope
    // scales from.
    design_font_size_ = font_->Size();
    TextChanged();
  }
  Invalidate();
}

void TQXCustomReportLabel::SaveToRecord(TObjMaker& record) {
  TQXReportItem::SaveToRecord(record);
  TComponentSaver saver(record);
  if (!text_->IsEmpty() && text_->ModifyFlags() != 0)
    if (PCell cell = text_->SaveToCell()) saver.WriteValue("Text", cell);
  if (!image_->IsEmpty() && image_->ModifyFlags() != 0)
    if (PCell cell = image_->SaveToCell()) saver.WriteValue("Image", cell);
}

void TQXCustomReportLabel::LoadFromRecord(TObjMaker& record) {
  {
    // The inner block ends this saver before the base class reads the same record.
    TComponentSaver saver(record);
    if (PCell cell = saver.ReadValue("Text")) text_->LoadFromCell(cell);
    if (PCell cell = saver.ReadValue("Image")) image_->LoadFromCell(cell);
  }
  TQXReportItem::LoadFromRecord(record);
}

void TQXCustomReportLabel::Paint(TCanvas& canvas, const TRect& clip_rect) {
  TQXReportItem::Paint(canvas, clip_rect);
  const bool has_text = !text_->IsEmpty(), has_image = !image_->IsEmpty();
  if (!has_text && !has_image) return;
  TPixelScope scope(*this, true);
  TRect text_rect = ScreenRect(), image_rect = ScreenRect();
  if (has_text && has_image && (image_position_ == kImageLeft || image_position_ == kImageRight)) {
    // The image takes the width that suits the full height and the text gets the rest: in a
    // rectangle 200 wide, an image 40 wide on the left leaves the text 40 to 200. In other
    // positions both use the whole rectangle.
    const int32_t width = image_->GetPreferredSize(0, image_rect.Bottom - image_rect.Top).cx;
    if (image_position_ == kImageLeft) {
      image_rect.Right = image_rect.Left + width;
      text_rect.Left = image_rect.Right;
    } else {
      image_rect.Left = image_rect.Right - width;
      text_rect.Right = image_rect.Left;
    }
  }
  if (has_text) {
    // A clear brush keeps the text from painting over the background and frame already drawn.
    canvas.Brush()->SetStyle(bsClear);
    text_->Draw(canvas, text_rect);
  }
  if (has_image) image_->Draw(canvas, image_rect);
}

void TQXCustomReportLabel::WithPixelScale(const std::function<void()>& paint) {
  TPixelScope scope(*this, true);
  paint();
}

TSize TQXCustomReportLabel::GetContentExtent() {
  const TSize item = TQXReportItem::GetContentExtent();
  TSize text{0, 0}, image{0, 0};
  TQXReportPageCustom* page = GetPage();
  if (!text_->IsEmpty()) {
    // The text is measured at the page's zoom: back to page units through the zoom too, so the
    // extent is the same at every zoom.
    const double zoom = page != nullptr ? page->GetZoom() : 1.0;
    const double scale_x = (page != nullptr ? page->ScaleX() : ReportScreenScale()) * zoom;
    const double scale_y = (page != nullptr ? page->ScaleY() : ReportScreenScale()) * zoom;
    // A one-pixel bitmap is enough, since its canvas serves only for measuring.
    TBitmap measure(1, 1);
    TPixelScope scope(*this, false);
    const TSize pixels = text_->GetPreferredSize(*measure.Canvas(), BoundsRect());
    // With scale 0.5 and zoom 1.5 the divisor is 0.75, so 90 pixels become 120 units; fractions
    // are dropped.
    text = {static_cast<int32_t>(pixels.cx / scale_x), static_cast<int32_t>(pixels.cy / scale_y)};
  }
  const int32_t w = BoundsRect().Right - BoundsRect().Left, h = BoundsRect().Bottom - BoundsRect().Top;
  if (!image_->IsEmpty()) {
    if (image_position_ == kImageUnder) {
      image = {w, h};
    } else if (image_position_ == kImageLeft || image_position_ == kImageRight) {
      // The scope has ended by now, so height, margin and resulting width are all in page units.
      image = {image_->GetPreferredSize(0, h).cx, h};
    }
  }
  TSize result;
  switch (image_position_) {
    case kImageUnder: result = {std::max(text.cx, image.cx), std::max(text.cy, image.cy)}; break;
    case kImageLeft:
    // Side by side the widths add up and the larger height wins: text 120 x 40 with image 50 x 50
    // gives 170 x 50.
    case kImageRight: result = {text.cx + image.cx, std::max(text.cy, image.cy)}; break;
    case 2:
    case 4: result = text; break;
    default: return item;
  }
  return {std::max(result.cx, item.cx), std::max(result.cy, item.cy)};
}

// --- TQXReportLabel ---

TQXReportLabel::TQXReportLabel() { Caption = "Метка"; }

void TQXReportLabel::DblClick(const TClickInfo& info) { TQXCustomReportLabel::DblClick(info); }

void TQXReportLabel::KeyDown(TMessage& message) {
  TQXCustomReportLabel::KeyDown(message);
  // With Alt held, Enter arrives as a system key-down and does not open the editor.
  if (message.Msg == WM_KEYDOWN && message.WParam == VK_RETURN && InPlaceEdit) StartInPlaceEdit();
}

void TQXReportLabel::StartInPlaceEdit() {
  TQXReportPageCustom* page = GetPage();
  if (page == nullptr || page->ClientPanel() == nullptr) return;
  // Refreshes the rectangle from the page first, because the editor is placed by it.
  SetScreenRect(page->GetItemScreenRect(this));
  TQXScrollClientPanel* client = page->ClientPanel();
  auto* editor = new TQXCaptionEditor(page);
  editor->SetFrameWidth(1);
  editor->SetEditedObject(client);
  editor->SetEditedText(Text());
  editor->SetParent(client);
  const TRect& r = ScreenRect();
  const TPoint origin = client->ClientToScreen({r.Left, r.Top});
  editor->SetBounds(origin.X, origin.Y, r.Right - r.Left, r.Bottom - r.Top);
  editor->TQXCustomPanel::SetVisible(true);
  editor->SetFocus();
  // Selects only if taking the focus has put the text into editing.
  if (editor->Text()->IsEditing()) editor->Text()->SelectAll();
}

}  // namespace qx
