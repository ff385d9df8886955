/*
 * Builds a window with a tool bar above a set of report page tabs and keeps the zoom list and the
 * active page in step. A choice in the list goes through ZoomChanged to the page, and a change of
 * tab goes through SyncZoomCombo back to the list. Both paths look up the page through ActivePage
 * and do nothing when no tab is active.
 */
#include "reports/controls/report_form.h"

#include <cmath>

#include "controls/core/actions.h"
#include "controls/core/image_panel.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/tabs.h"
#include "controls/widgets/tool_bar.h"
#include "platform/exceptions.h"
#include "platform/ui/canvas.h"
#include "reports/controls/report_page.h"

namespace qx {

namespace {

// Percent is stored as the entry's data and is the page's zoom times 100.
struct TZoomItem {
  const char* Caption;
  int32_t Percent;
};
constexpr TZoomItem kZoomItems[] = {{"2000 %", 2000}, {"1000 %", 1000}, {"500 %", 500}, {"200 %", 200},
                                    {"150 %", 150},   {"100%", 100},    {"75 %", 75},   {"50 %", 50},
                                    {"25 %", 25},     {"10 %", 10}};

}  // namespace

TQXReportForm::TQXReportForm(TComponent* owner) : TQXForm(owner) {
  Header()->MaximizeButton()->SetVisible(true);
  TLayoutScope scope;
  OpenLayout(ClientPanel(), lkColumn, 0, 0);
  NewPage = TQXAction::CreateCategorized(this, "", "Новая страница", "Новая страница", "list::::add", nullptr);
  InsertPage = TQXAction::CreateCategorized(this, "", "Вставить страницу", "Вставить страницу",
                                            "list::::arrows\\down", nullptr);
  DeletePage = TQXAction::CreateCategorized(this, "", "Удалить страницу", "Удалить страницу", "list::::delete", nullptr);
  PageProperties =
      TQXAction::CreateCategorized(this, "", "Свойства страницы", "Свойства страницы", "list::::view", nullptr);
  // The tool bar's own layout is current until PopLayout, so the combo box and the status label
  // land in the bar and the tabs go into the form's column.
  PushLayout();
  ToolBar = CreateToolBar(0, 0, -1);
  for (TQXAction* action : {NewPage, InsertPage, DeletePage, PageProperties}) ToolBar->AddAction(action);
  SetCurrentLayout(ToolBar->OwnLayout());
  ZoomCombo = CreateComboBox("", 0, [this](TObject*) { ZoomChanged(); });
  for (const TZoomItem& item : kZoomItems) ZoomCombo->AddItem(item.Caption, "", item.Percent);
  ZoomCombo->SelectByData(100);
  // 50 wide, but never narrower than 100: the tool bar keeps the 100.
  ZoomCombo->SetItemWidth(100);
  ZoomCombo->Constraints()->SetMinWidth(100);
  ZoomCombo->SetHorzSizeMode(2);
  ZoomCombo->SetHint("Масштаб");
  StatusLabel = CreateLabel("", "", {tsVertAlignCenter, tsHorizAlignRight, tsWordWrap});
  PopLayout();
  Tabs = CreateInLayout<TQXTabControl>();
  Tabs->SetFrame(fsSunken);
  Tabs->OnChange = [this](TObject*) { SyncZoomCombo(); };
}

// Children go into the tabs once these exist; until then the base form's host takes them.
TWinControl* TQXReportForm::GetChildHost() { return Tabs != nullptr ? static_cast<TWinControl*>(Tabs) : TQXForm::GetChildHost(); }

// Tabs must exist. The result is null without an active tab, and a tab of another kind raises an
// invalid cast.
TQXReportPageCustom* TQXReportForm::ActivePage() {
  TControl* page = Tabs->GetActivePage();
  if (page == nullptr) return nullptr;
  auto* report_page = dynamic_cast<TQXReportPageCustom*>(page);
  if (report_page == nullptr) RaiseInvalidCast();
  return report_page;
}

void TQXReportForm::ZoomChanged() {
  // The combo box is filled before Tabs is created, so a change may arrive during construction.
  if (Tabs == nullptr) return;
  TQXReportPageCustom* page = ActivePage();
  if (page == nullptr) return;
  const int64_t data = ZoomCombo->GetSelectedData();
  // Negative data counts as no choice and gives 100 percent; otherwise 75 becomes 0.75.
  page->SetZoom(data < 0 ? 1.0 : static_cast<double>(data) / 100);
}

void TQXReportForm::SyncZoomCombo() {
  if (Tabs == nullptr || ZoomCombo == nullptr) return;
  // The handler is detached so that selecting an entry cannot set the page's zoom in return.
  // ActivePage may raise, hence the restoring in a destructor.
  TNotifyEvent handler = std::move(ZoomCombo->OnChange);
  ZoomCombo->OnChange = nullptr;
  struct TReattach {
    TQXComboBox* combo;
    TNotifyEvent& handler;
    ~TReattach() { combo->OnChange = std::move(handler); }
  } reattach{ZoomCombo, handler};
  // Rounded because 0.29 * 100 falls just under 29 in floating point and truncation would look for
  // 28.
  if (TQXReportPageCustom* page = ActivePage()) ZoomCombo->SelectByData(std::lround(page->Zoom() * 100));
}

void TQXReportForm::SetStatusText(const std::string& text) {
  StatusLabel->Text()->SetText(text);
  StatusLabel->Invalidate();
  // Paints at once, so the text shows even while the caller keeps the message loop waiting. The
  // handle is asked for only when the window already exists.
  if (StatusLabel->HandleAllocated()) UpdateWindow(StatusLabel->Handle());
}

const std::string& TQXReportForm::StatusText() const { return StatusLabel->Text()->Text(); }

}  // namespace qx
