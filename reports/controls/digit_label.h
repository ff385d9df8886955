// The digit label: a report label that shows its text one character per cell, as printed forms
// with a box per digit do. The cells share the label's width evenly (cell i runs from
// round(i × w) to round((i + 1) × w), w = width / DigitCount, halves rounded to even), each but
// the last with a separator on its right side; with right alignment the text fills the cells from
// the right, otherwise from the left, and cells the text does not reach show FillChar (which may be
// empty or longer than one character). A text longer than the cells shows its last characters
// (right) or its first ones (left).
//
// Named values after the label's own (and read before them): "DigitCount" (INT, 4) and "FillChar"
// (STR, empty).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "reports/controls/report_label.h"

namespace qx {

// The text of each of count cells (none for count 0 or less); characters, not bytes.
std::vector<std::string> DigitCellTexts(std::string_view text, int32_t count, const std::string& fill_char,
                                        bool right_aligned);
// The left edge of cell index (index == count: the right edge of the last), relative to the
// label's left, for a label width wide.
int32_t DigitCellEdge(int32_t width, int32_t count, int32_t index);
// Right alignment is tsHorizAlignRight; anything else (centre too) fills from the left.
bool DigitRightAligned(TTextStyle style);
// A cell's text style: the label's without tsHorizAlignLeft and tsHorizAlignRight, centred.
TTextStyle DigitCellStyle(TTextStyle style);

class TQXRepDigitLabel : public TQXCustomReportLabel {
public:
  // Four cells, no fill character.
  TQXRepDigitLabel();

  int32_t DigitCount() const { return digit_count_; }
  // Nothing when equal; unless arranging is suppressed (the entity is loading) the width becomes
  // count × the height (0 for a negative height), so that the cells are square.
  void SetDigitCount(int32_t count);
  const std::string& FillChar() const { return fill_char_; }
  // Nothing when equal; repaints.
  void SetFillChar(const std::string& text);

  void SaveToRecord(TObjMaker& record) override;
  void LoadFromRecord(TObjMaker& record) override;
  // Background and frame as every item, then each cell: its separator and its character drawn by
  // the text container; the container's style, text and change handler are restored afterwards.
  void Paint(TCanvas& canvas, const TRect& clip_rect) override;

private:
  int32_t digit_count_ = 4;
  std::string fill_char_;
};

}  // namespace qx
