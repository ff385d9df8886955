// The design view of text reports: the page control on which the page's lines are stacked, the
// container items that lay their content out in a row (the elements of a line) or a column (lines
// inside a container), the element items and the clickable button items of lines and containers.
//
// Container layout: items that a container adds itself (its buttons and caption label, the
// auxiliary items) are never content; hidden items are skipped. A row's content is as wide as the
// children's content extents together and as high as the highest; a column's is as wide as the
// widest and as high as all together. Each child gets its extent along the direction and the full
// content size across it, one after the other from the inner margins' corner. Without a visible
// child the content is the container's empty size. The content extent is the content size plus the
// inner margins. A container re-lays itself out and takes its content extent when a child changed
// (its extent, or one was added or removed); a parent that lays it out only places it.
//
// None of these controls has sizing handles or stores the report-item values: their look is set
// anew from the entity whenever it connects.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "reports/controls/report_label.h"
#include "reports/controls/report_page.h"

namespace qx {

// The clickable item: a face and frame drawn with the button skin (kind 2) while shown, pressed
// while the left button is held over it; its image fitted proportionally. Releasing the left button
// over it clicks it (Click: the properties' click hook and the Clicked signal).
class TRepButton : public TQXCustomReportLabel {
public:
  // Face and frame shown, light grey (224, 224, 224), frame width 0, image style 9, image margin 15.
  TRepButton();

  void Paint(TCanvas& canvas, const TRect& clip_rect) override;
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void MouseMove(TShiftState shift, int32_t x, int32_t y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;

  bool ShowFace = true;
  bool ShowFrame = true;
  bool Pressed() const { return pressed_; }
  bool Tracking() const { return tracking_; }

private:
  bool Inside(int32_t x, int32_t y) const;
  void SetPressed(bool value);

  bool tracking_ = false;
  bool pressed_ = false;
};

class TRepTextContainerCtlCustom : public TQXReportItem {
public:
  // No sizing handles, nothing stored; margins and empty size 0.
  TRepTextContainerCtlCustom();

  // Lays the content out (see above); with changed_child set, the container then takes its
  // content extent.
  void ArrangeChildren(TQXReportItem* changed_child) override;
  // Content size plus the inner margins.
  TSize GetContentExtent() override;
  // A child came or went: laid out again, the extent taken.
  void ChildrenChanged() override;
  // A column when the first content child is a line control; else a row.
  virtual bool IsVertical();

  // Content size (without margins).
  TSize GetContentSize();
  // Lays out again and takes the content extent (unless arranging is held back).
  void Relayout();
  // Left, top, right, bottom.
  const TRect& Margins() const { return margins_; }
  void SetMargins(const TRect& margins) { margins_ = margins; }
  TSize EmptySize() const { return empty_size_; }
  void SetEmptySize(TSize size) { empty_size_ = size; }
  // Items the container added itself: never laid out as content.
  void AddAuxiliary(TQXReportItem* item);
  bool IsAuxiliary(const TQXReportItem* item) const;
  // The visible content children in list order.
  std::vector<TQXReportItem*> ContentChildren() const;

protected:
  // After the content was placed: the auxiliary items; nothing here.
  virtual void ArrangeAuxiliary() {}

private:
  TRect margins_{0, 0, 0, 0};
  TSize empty_size_{0, 0};
  std::vector<TQXReportItem*> auxiliary_;
  bool arranging_ = false;
};

// A line: margins 10, 10, 150, 10, empty 300 x 50, white 20 darker, its frame 100 darker than that,
// width 1, and the line-feed button (a TRepButton without face or frame) at its right edge, 80 wide,
// as high as the line but at most 80, centred vertically.
class TRepTextLineCtlCustom : public TRepTextContainerCtlCustom {
public:
  TRepTextLineCtlCustom();

  TRepButton* Button() const { return button_; }

protected:
  void ArrangeAuxiliary() override;

private:
  TRepButton* button_ = nullptr;
};

class TRepTextLineCtl : public TRepTextLineCtlCustom {
public:
  // Caption "Строка".
  TRepTextLineCtl();
  // The button's image: "newline" with a line feed, "newline_off" without.
  void ShowLineFeed(bool line_feed);
};

// A container with a 50-high header: the expand button at the left (a square of the header height
// less 5, 2 inside the corner; "res>ctl_scroll_down" while expanded, "res>ctl_scroll_right" while
// collapsed), then the caption label, then the header buttons from the right, squares of the same
// side. Margins 10, 50, 10, 10, empty 0 x 0, frame 100 darker than the background, width 1.
class TRepTextContainerCtl : public TRepTextContainerCtlCustom {
public:
  TRepTextContainerCtl();

  // The content children of a collapsed container stay hidden, also those added later.
  void ChildrenChanged() override;
  // At least the caption label's width plus both side margins plus twice the header height.
  TSize GetContentExtent() override;

  TRepButton* ExpandButton() const { return expand_button_; }
  TQXReportLabel* CaptionLabel() const { return caption_label_; }
  // A new header button with the image, its click bound to the handler.
  TRepButton* AddHeaderButton(const std::string& image_name, std::function<void()> on_click);
  const std::vector<TRepButton*>& HeaderButtons() const { return header_buttons_; }
  bool Expanded() const { return expanded_; }
  // Shows or hides every content child and lays out again.
  void SetExpanded(bool value);
  void ToggleExpanded() { SetExpanded(!expanded_); }
  // The background, with the frame 100 darker.
  void SetBackground(TColor color);

protected:
  void ArrangeAuxiliary() override;

private:
  void ApplyExpanded();
  int32_t ButtonSide() const;

  TRepButton* expand_button_ = nullptr;
  TQXReportLabel* caption_label_ = nullptr;
  std::vector<TRepButton*> header_buttons_;
  bool expanded_ = true;
};

// An element: text borders 10 on each side, text centred both ways, the image left of the text,
// not transparent, a silver frame of width 1; it takes its content extent when its text changes on
// a page.
class TRepTextElemCtl : public TQXReportLabel {
public:
  TRepTextElemCtl();
  void TextChanged() override;
};

// The page in design: white, no centring, shadow, grid, print-space frame or outline, no level
// panel, one item selected at a time. Its top-level items are stacked from the print space's
// corner (30, 30), each at its content extent; the page is then the content size plus 61 each way
// and the print space exactly the content.
class TRepTextPageCtl : public TQXReportPageCustom {
  QX_CLASS(TRepTextPageCtl, TQXReportPageCustom)

public:
  explicit TRepTextPageCtl(TComponent* owner);
  void ArrangeItems(TQXReportItem* changed_item) override;

private:
  bool arranging_ = false;
};

}  // namespace qx
