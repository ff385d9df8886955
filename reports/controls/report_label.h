// Report labels: the report items that show content, a text with its own font and alignment, an
// image, or both. TQXCustomReportLabel is the base of every content-bearing item; TQXReportLabel
// is the plain label a designer places on a page and edits in place.
//
// The text borders and the image margin are kept in page units and converted to pixels only for
// the duration of one paint or measure. The font is drawn at the page's zoom: its size in points
// stays DesignFontSize, the size the user set, and only its resolution follows the zoom.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "controls/core/image_container.h"
#include "controls/core/text_container.h"
#include "reports/controls/report_item.h"

namespace qx {

class TFont;

// Where the image sits against the text.
constexpr uint8_t kImageUnder = 0;
constexpr uint8_t kImageLeft = 1;
constexpr uint8_t kImageRight = 3;

class TQXCustomReportLabel : public TQXReportItem {
public:
  // 250 x 50, transparent, frameless; an empty centred text in Arial 10, borders 10, 0, 10, 0; no
  // image, scaled to the rectangle keeping its proportions. Asks nothing of a parent.
  TQXCustomReportLabel();
  // Frees the image container, then the text container.
  ~TQXCustomReportLabel() override;

  // Item values, then "Text" and "Image", each only when it has content and was modified.
  void SaveToRecord(TObjMaker& record) override;
  // "Text" and "Image" when present, then the item values.
  void LoadFromRecord(TObjMaker& record) override;
  // Background and frame, then the text, then the image over it.
  void Paint(TCanvas& canvas, const TRect& clip_rect) override;
  // The room text and image need, in page units.
  TSize GetContentExtent() override;
  // After the text container changed; nothing here.
  virtual void TextChanged() {}

  TQXTextContainer* Text() const { return text_.get(); }
  TQXImageContainer* Image() const { return image_.get(); }
  uint8_t ImagePosition() const { return image_position_; }
  void SetImagePosition(uint8_t position);
  int32_t DesignFontSize() const { return design_font_size_; }

protected:
  void ContainerChanged(TObject* container);
  // Runs paint with the font at the page's resolution and the text borders in pixels, as Paint
  // draws the text; everything is as it was afterwards, also after an error.
  void WithPixelScale(const std::function<void()>& paint);

private:
  // Font resolution and pixel borders for one paint or measure; undone by the returned guard.
  class TPixelScope;

  std::unique_ptr<TFont> font_;
  std::unique_ptr<TQXTextContainer> text_;
  std::unique_ptr<TQXImageContainer> image_;
  uint8_t image_position_ = kImageUnder;
  int32_t design_font_size_ = 10;
  bool setting_resolution_ = false;
};

class TQXReportLabel : public TQXCustomReportLabel {
public:
  // Caption "Метка".
  TQXReportLabel();

  void DblClick(const TClickInfo& info) override;
  // The item's keys, then Enter starts the in-place editor.
  void KeyDown(TMessage& message) override;
  // The caption editor over ScreenRect on the page's client window, editing the text, focused,
  // the whole text selected.
  void StartInPlaceEdit();

  bool InPlaceEdit = true;
};

}  // namespace qx
