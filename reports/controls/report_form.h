// TQXReportForm: the internal window in which a graphic report is designed: a tool bar with the
// four page actions, the zoom combo box and a status text, above a tab control whose tabs hold
// report page controls (report_page.h). The owner binds the actions and adds the pages; controls
// created with the form as parent go onto the tabs.
//
// Main thread only.
#pragma once

#include <string>

#include "controls/core/internal_form.h"

namespace qx {

class TQXAction;
class TQXComboBox;
class TQXImagePanel;
class TQXReportPageCustom;
class TQXTabControl;
class TQXToolBar;

class TQXReportForm : public TQXForm {
  QX_CLASS(TQXReportForm, TQXForm)

public:
  explicit TQXReportForm(TComponent* owner);

  // The tab control.
  TWinControl* GetChildHost() override;

  // The combo's handler: the active page takes the chosen zoom (1 for negative data).
  void ZoomChanged();
  // The tab's handler: the combo shows the active page's fixed zoom, when an item has it.
  void SyncZoomCombo();
  // Shown at once.
  void SetStatusText(const std::string& text);
  const std::string& StatusText() const;

  TQXAction* NewPage = nullptr;
  TQXAction* InsertPage = nullptr;
  TQXAction* DeletePage = nullptr;
  TQXAction* PageProperties = nullptr;
  TQXToolBar* ToolBar = nullptr;
  TQXComboBox* ZoomCombo = nullptr;
  TQXImagePanel* StatusLabel = nullptr;
  TQXTabControl* Tabs = nullptr;

private:
  // The active tab's page control; raises the invalid-cast error for a page of another class.
  TQXReportPageCustom* ActivePage();
};

}  // namespace qx
