#include "reports/controls/digit_label.h"

#include <algorithm>

#include "foundation/cells/cells.h"
#include "foundation/components/component_saver.h"
#include "platform/codepage.h"
#include "platform/ui/canvas.h"

namespace qx {

namespace {

constexpr TSkinBoxSides kSeparatorSide = TSkinBoxSides::FromBits(4);

}  // namespace

std::vector<std::string> DigitCellTexts(std::string_view text, int32_t count, const std::string& fill_char,
                                        bool right_aligned) {
  std::vector<std::string> cells;
  if (count <= 0) return cells;
  const std::u32string chars = Utf8ToChars(text);
  const auto n = static_cast<int64_t>(chars.size());
  cells.reserve(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) {
    const int64_t at = right_aligned ? i + n - count : i;
    if (at >= 0 && at < n) {
      cells.push_back(CharsToUtf8(std::u32string_view(&chars[static_cast<size_t>(at)], 1)));
    } else {
      cells.push_back(fill_char);
    }
  }
  return cells;
}

int32_t DigitCellEdge(int32_t width, int32_t count, int32_t index) {
  if (count <= 0) return 0;
  const double cell = std::max(0, width) / static_cast<double>(count);
  return ReportRound(index * cell);
}

bool DigitRightAligned(TTextStyle style) { return style.Contains(tsHorizAlignRight); }

TTextStyle DigitCellStyle(TTextStyle style) {
  style.Exclude(tsHorizAlignLeft);
  style.Exclude(tsHorizAlignRight);
  style.Include(tsHorizAlignCenter);
  return style;
}

TQXRepDigitLabel::TQXRepDigitLabel() { Caption = "Метка"; }

void TQXRepDigitLabel::SetDigitCount(int32_t count) {
  if (count == digit_count_) return;
  digit_count_ = count;
  if (ArrangeSuppressed) return;
  const TRect bounds = BoundsRect();
  const int32_t height = std::max(0, bounds.Bottom - bounds.Top);
  SetBoundsRect({bounds.Left, bounds.Top, bounds.Left + count * height, bounds.Bottom});
}

void TQXRepDigitLabel::SetFillChar(const std::string& text) {
  if (text == fill_char_) return;
  fill_char_ = text;
  Invalidate();
}

void TQXRepDigitLabel::SaveToRecord(TObjMaker& record) {
  TQXCustomReportLabel::SaveToRecord(record);
  TComponentSaver saver(record);
  saver.WriteValue("DigitCount", IntCell(digit_count_));
  saver.WriteValue("FillChar", StrCell(fill_char_));
}

void TQXRepDigitLabel::LoadFromRecord(TObjMaker& record) {
  {
    TComponentSaver saver(record);
    if (PCell cell = saver.ReadValue("DigitCount")) digit_count_ = CellToInt(cell);
    if (PCell cell = saver.ReadValue("FillChar")) fill_char_ = CellToStr(cell);
  }
  TQXCustomReportLabel::LoadFromRecord(record);
}

void TQXRepDigitLabel::Paint(TCanvas& canvas, const TRect& clip_rect) {
  // Background and frame only: the text goes cell by cell.
  TQXReportItem::Paint(canvas, clip_rect);
  if (digit_count_ <= 0) return;
  TQXTextContainer& text = *Text();
  const TRect screen = ScreenRect();
  const std::vector<std::string> cells =
      DigitCellTexts(text.Text(), digit_count_, fill_char_, DigitRightAligned(text.TextStyle()));
  const TTextStyle style = text.TextStyle();
  const std::string whole = text.Text();
  TNotifyEvent on_change = std::move(text.OnChange);
  text.OnChange = nullptr;
  auto restore = [&] {
    text.SetTextStyle(style);
    text.SetText(whole);
    text.OnChange = std::move(on_change);
  };
  try {
    WithPixelScale([&] {
      text.SetTextStyle(DigitCellStyle(style));
      const int32_t width = screen.Right - screen.Left;
      for (int32_t i = 0; i < digit_count_; ++i) {
        const TRect cell{screen.Left + DigitCellEdge(width, digit_count_, i), screen.Top,
                         screen.Left + DigitCellEdge(width, digit_count_, i + 1), screen.Bottom};
        if (i + 1 < digit_count_ && FrameWidth() > 0) DrawFrame(canvas, cell, kSeparatorSide, FramePenWidth(), FrameStyle());
        text.SetText(cells[static_cast<size_t>(i)]);
        canvas.Brush()->SetStyle(bsClear);
        text.Draw(canvas, cell);
      }
    });
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

}  // namespace qx
