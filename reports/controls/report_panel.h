// TQXReportPanel: the report item that stands for a report panel (run title, header, main panel,
// footer, data line) on a page. It has no frame and shows through; in design it writes its type's
// caption in its corner (only at zoom 100 % and above) and draws a dotted outline on its design
// sides. Pages of class TQXReportPage stack the panels by type (report_page.h).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "reports/controls/report_item.h"

namespace qx {

enum TReportPanelType : uint8_t {
  rptNone, rptTopRunTitle, rptBottomRunTitle, rptHeader, rptMain, rptFooter, rptLine, rptFirstFooter
};

// Sides of the design outline.
constexpr uint8_t kDesignLeft = 1;
constexpr uint8_t kDesignTop = 2;
constexpr uint8_t kDesignRight = 4;
constexpr uint8_t kDesignBottom = 8;

class TQXReportPanel : public TQXReportItem {
public:
  // No frame, transparent, type rptNone, design outline at the top and the bottom.
  TQXReportPanel();

  void SaveToRecord(TObjMaker& record) override;
  void LoadFromRecord(TObjMaker& record) override;
  void Paint(TCanvas& canvas, const TRect& clip_rect) override;

  TReportPanelType PanelType() const { return panel_type_; }
  // The parent arranges again.
  void SetPanelType(TReportPanelType type);
  uint8_t DesignSides() const { return design_sides_; }
  void SetDesignSides(uint8_t bits);

  std::string TypeCaption;
  bool HideFirstHeader = false;
  bool HideLastFooter = false;
  // Report generation: the running row number of the row a data line shows (0 before any row).
  int32_t LineNumber = 0;

private:
  TReportPanelType panel_type_ = rptNone;
  uint8_t design_sides_ = kDesignTop | kDesignBottom;
};

}  // namespace qx
