/*
 * Paints a report panel's caption and dotted outline, and keeps its type and flags in a record.
 * Saving and loading run the base item first, then handle the panel's own values under fixed
 * names, which must match on both sides. The setters ignore an unchanged value; otherwise they
 * repaint, and a new type also makes the parent arrange again.
 */
#include "reports/controls/report_panel.h"

#include <algorithm>

#include "foundation/cells/cells.h"
#include "foundation/components/component_saver.h"
#include "platform/ui/canvas.h"
#include "platform/ui/graphics.h"
#include "reports/controls/report_page.h"

namespace qx {

TQXReportPanel::TQXReportPanel() {
  SetFrameWidth(0);
  SetTransparent(true);
}

void TQXReportPanel::SaveToRecord(TObjMaker& record) {
  TQXReportItem::SaveToRecord(record);
  TComponentSaver saver(record);
  // The two flags are written only when set. On loading, a name the record lacks leaves the member
  // as it is, so a new panel keeps its default false.
  if (HideFirstHeader) saver.WriteValue("HideFirstHeader", BoolCell(true));
  if (HideLastFooter) saver.WriteValue("HideLastFooter", BoolCell(true));
  saver.WriteValue("PanelType", IntCell(panel_type_));
}

void TQXReportPanel::LoadFromRecord(TObjMaker& record) {
  TQXReportItem::LoadFromRecord(record);
  TComponentSaver saver(record);
  if (PCell c = saver.ReadValue("HideFirstHeader")) HideFirstHeader = CellToBool(c);
  if (PCell c = saver.ReadValue("HideLastFooter")) HideLastFooter = CellToBool(c);
  if (PCell c = saver.ReadValue("PanelType")) SetPanelType(static_cast<TReportPanelType>(CellToInt(c)));
}

void TQXReportPanel::SetPanelType(TReportPanelType type) {
  if (type == panel_type_) return;
  panel_type_ = type;
  RequestParentArrange();
  Invalidate();
}

void TQXReportPanel::SetDesignSides(uint8_t bits) {
  if (bits == design_sides_) return;
  design_sides_ = bits;
  Invalidate();
}

void TQXReportPanel::Paint(TCanvas& canvas, const TRect& clip_rect) {
  TQXReportItem::Paint(canvas, clip_rect);
  const TRect& s = ScreenRect();
  TQXReportPageCustom* page = GetPage();
  if (page != nullptr && page->GetZoom() >= 1 && !TypeCaption.empty()) {
    TFont* font = canvas.Font();
    font->SetName("Small Fonts");
    font->SetSize(7);
    font->SetStyle({});
    font->SetColor(clGray);
    canvas.Brush()->SetStyle(bsClear);
    // With text 11 high, a panel 50 high puts it at the cap of 10 below the top, one 15 high at 2,
    // and one 5 high at -3.
    const int32_t height = s.Bottom - s.Top, text_height = canvas.TextHeight(TypeCaption);
    // A panel lower than the text writes it partly above its top.
    const int32_t offset = height < 0 ? -text_height / 2 : std::min(10, (height - text_height) / 2);
    canvas.TextRect(s, s.Left + 10, s.Top + offset, TypeCaption);
  }
  TPen* pen = canvas.Pen();
  pen->SetColor(clBlack);
  pen->SetStyle(psDot);
  pen->SetWidth(1);
  const auto line = [&](int x1, int y1, int x2, int y2) {
    canvas.MoveTo(x1, y1);
    canvas.LineTo(x2, y2);
  };
  if (design_sides_ & kDesignLeft) line(s.Left, s.Top, s.Left, s.Bottom - 1);
  if (design_sides_ & kDesignTop) line(s.Left, s.Top, s.Right - 1, s.Top);
  if (design_sides_ & kDesignRight) line(s.Right - 1, s.Top, s.Right - 1, s.Bottom - 1);
  if (design_sides_ & kDesignBottom) line(s.Left, s.Bottom - 1, s.Right - 1, s.Bottom - 1);
  // Later drawing on the same canvas would otherwise inherit the dotted pen.
  pen->SetStyle(psSolid);
}

}  // namespace qx
