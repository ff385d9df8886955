// TReportForm: the form entity of a graphic report. Its window is a report form window
// (report_form.h) on the session's desktop, one tab per page: the children of the entity are the
// report's pages (TReportPage, or text pages, whose class comes from the entity registry), in tab
// order, and their page controls are the window's tab pages. The tabs are numbered "1", "2", ...
// from the left and carry the tab menu ("Вставить страницу", "Удалить страницу") on a right click;
// the window's "Новая страница" opens the add menu ("Отчетную страницу", "Текстовую страницу").
//
// A new report form gets a data source of its own (the form's class; a list for a list form), its
// main source. The window never closes by itself: its close request asks the entity, which goes
// later from the message loop (in design mode only when the close confirmation after load errors
// agrees). In run mode the window stays hidden: a report runs without showing its design.
//
// QuickPrint is set by whoever runs the report and is not stored with the form.
//
// Main thread only.
#pragma once

#include <string>

#include "forms/core/form_entity.h"
#include "reports/graphic/report_generation.h"

namespace qx {

class TQXAction;
class TQXCustomAction;
class TQXPopupMenu;
class TQXReportForm;
class TReportPage;

class TReportForm : public TCustomFormEntity {
  QX_CLASS(TReportForm, TCustomFormEntity)

public:
  // Its own data-source directory and the two add actions (image "list:printer").
  explicit TReportForm(TComponent* owner);
  // Its posted close no longer reaches it.
  ~TReportForm() override;

  // Nil outside CreateVisual .. DestroyVisual.
  TQXReportForm* Window() const { return window_; }
  TQXAction* AddReportPageAction() const { return add_report_page_action_; }
  TQXAction* AddTextPageAction() const { return add_text_page_action_; }
  TQXPopupMenu* TabMenu() const { return tab_menu_; }
  TQXPopupMenu* AddMenu() const { return add_menu_; }
  bool QuickPrint() const { return quick_print_; }
  void SetQuickPrint(bool value) { quick_print_ = value; }

  // --- pages ---
  // A new report page as the last child, placed; the tabs renumbered and the last one selected.
  TReportPage* AddReportPage();
  // The same for a text page (the registered class "TRepTextPage"; the registry's error while no
  // unit registers it).
  TCustomScenarioEntity* AddTextPage();
  // A new report page before the current one (at the end without pages), selected; the tabs
  // renumbered.
  TReportPage* InsertReportPage();
  // With pages: "Удаление страницы" / "Продолжить ?"; Yes frees the current page and renumbers.
  void DeletePage(TObject* button);
  // The current tab's report page in a modal property dialog in the window's parent, next to the
  // action's target; nothing for a text page or without a current tab.
  void EditPageProperties(TQXCustomAction* action);
  // The add menu below the button (at the cursor without a control).
  void PopupAddMenu(TObject* button);
  // Every tab: the caption of its 1-based position, the image "list" and the tab menu.
  void UpdatePageTabs();
  // The window's caption from the form's address, its icon from the form's class.
  void UpdateCaption();

  // The window's caption: the report's name in its file.
  std::string GetReportName() const;
  int GetPageCount() const { return GetChildCount(); }
  // The child at the index as a report page; nil for a text page or out of range.
  TReportPage* GetReportPage(int index) const;
  // The selected tab; -1 without a window or a tab.
  int GetCurrentPageIndex() const;

  // --- the run (report_generation.h) ---
  // The print manager and the long job around Generate, both freed on every path.
  void Run();
  // The report's file written from the pages and the current rows of the sources, and handed to the
  // viewer; the session's desktop disabled meanwhile.
  void Generate();

  // The window's close request: refused; in run mode, or when the close confirmation agrees, the
  // entity is freed from the message loop.
  void CloseQuery(TObject* sender, bool& allow);

  // --- overrides ---
  // The window (tied to the load's calling button), its actions and menus, a data source of its
  // own when it has none, the caption.
  void CreateVisual() override;
  void DestroyVisual() override;
  // The tabs renumbered and the first one selected.
  void AfterLoad() override;
  // Shown in design mode only.
  void ShowVisual() override;

private:
  void FreeClosed();
  // What a run needs of the form.
  TReportRunForm RunForm();
  // A new page of the class as the last child, activated and shown.
  TCustomScenarioEntity* AppendPage(TClass cls);
  // The last tab selected and the tabs renumbered.
  void SelectLastPage();

  TQXReportForm* window_ = nullptr;
  TQXAction* add_report_page_action_ = nullptr;
  TQXAction* add_text_page_action_ = nullptr;
  TQXPopupMenu* tab_menu_ = nullptr;
  TQXPopupMenu* add_menu_ = nullptr;
  bool quick_print_ = false;
};

}  // namespace qx
