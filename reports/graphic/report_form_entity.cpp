/*
 * Keeps the window, page tabs and menus of a graphic report in step with the form's child
 * entities, and starts the report's generation. Window actions come in through handlers set in
 * CreateVisual; page commands change the children first and then renumber the tabs through
 * UpdatePageTabs. A tab's index is used directly as a child index, so tab order and child order
 * must stay equal. After DestroyVisual the window pointer is null, and the methods that touch the
 * window test for that. A close request frees the form later, through a posted call that the
 * destructor revokes.
 */
#include "reports/graphic/report_form_entity.h"

#include <memory>

#include "controls/core/actions.h"
#include "controls/core/desktop.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
#include "controls/dialogs/prop_dialogs.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/tabs.h"
#include "forms/core/entity_icons.h"
#include "metaedit/persist/entity_captions.h"
#include "model/forms/form_decls.h"
#include "model/om/om_forms.h"
#include "model/om/om_global.h"
#include "reports/controls/report_form.h"
#include "reports/controls/report_page.h"
#include "reports/graphic/report_entities.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"
#include "runtime/core/app_signals.h"
#include "runtime/core/class_registries.h"

namespace qx {

namespace {

const char kPageActionImage[] = "list:printer";
const char kTabImage[] = "list";
const char kTextPageClass[] = "TRepTextPage";

// The model form the address names; nil for an invalid address or a vanished form.
TOMForm* ModelFormOf(const TOMFormAddr* addr) {
  if (!IsValidAddr(addr) || OMGlobal() == nullptr) return nullptr;
  return OMGlobal()->FormByAddr(*addr);
}

// What an action was run for (its target); any other sender is itself the invoker.
TObject* InvokerOf(TObject* sender) {
  if (auto* action = dynamic_cast<TQXCustomAction*>(sender)) return action->Target();
  return sender;
}

}  // namespace

TReportForm::TReportForm(TComponent* owner)
    : TCustomFormEntity(owner),
      add_report_page_action_(TQXAction::CreateCategorized(this, "", "Отчетную страницу", "", kPageActionImage,
                                                           [this](TObject*) { AddReportPage(); })),
      add_text_page_action_(TQXAction::CreateCategorized(this, "", "Текстовую страницу", "", kPageActionImage,
                                                         [this](TObject*) { AddTextPage(); })) {
  SetDirectory(std::make_unique<TDSDirectory>());
}

// FreeClosed may still be waiting in the message loop when the form goes by another way; Revoke
// drops it, as it would otherwise run on a freed object.
TReportForm::~TReportForm() {
  Destroying();
  if (AppSignals() != nullptr) AppSignals()->Revoke(this);
}

// --- the window ---

void TReportForm::CreateVisual() {
  TCustomFormEntity::CreateVisual();
  TClientSession* session = GetSession();
  // Without a session no window is made, and a second call keeps the first window with its menus.
  // The text page action, the data source and the caption are still dealt with below in both
  // cases.
  if (session != nullptr && window_ == nullptr) {
    window_ = new TQXReportForm(this);
    window_->SetVisible(false);
    window_->SetParent(session->DesktopPanel() != nullptr ? session->DesktopPanel()->GetChildHost() : nullptr);
    window_->SetPosition(0);
    if (TFormLoadParams* params = session->CurrentLoadParams(); params != nullptr && params->Button != nullptr)
      window_->SetTarget(params->Button);
    // The sender is the action itself; InvokerOf turns it into the button that ran it, which
    // places the menu.
    window_->NewPage->OnExecute = [this](TObject* sender) { PopupAddMenu(InvokerOf(sender)); };
    window_->InsertPage->OnExecute = [this](TObject*) { InsertReportPage(); };
    window_->DeletePage->OnExecute = [this](TObject* sender) { DeletePage(InvokerOf(sender)); };
    window_->PageProperties->OnExecute = [this](TObject* sender) {
      EditPageProperties(dynamic_cast<TQXCustomAction*>(sender));
    };
    window_->OnCloseQuery = [this](TObject* sender, bool& allow) { CloseQuery(sender, allow); };
    // Every page control put on the tabs gets a tab of its own.
    window_->Tabs->SetAutoCreateTabs(true);
    SetVisual(window_);
    tab_menu_ = new TQXPopupMenu(this);
    TQXMenuItem::CreateForAction(tab_menu_, window_->InsertPage);
    TQXMenuItem::CreateForAction(tab_menu_, window_->DeletePage);
    add_menu_ = new TQXPopupMenu(this);
    TQXMenuItem::CreateForAction(add_menu_, add_report_page_action_);
    TQXMenuItem::CreateForAction(add_menu_, add_text_page_action_);
  }
  // Text pages come with their own unit: until it registers them there is nothing to add.
  add_text_page_action_->SetEnabled(EntityClasses()->LookupClass(kTextPageClass, TCustomScenarioEntity::StaticClass()) !=
                                    nullptr);
  // Only an empty directory gets the default source, so sources already there, or made by an
  // earlier call, are not doubled. If the model form cannot be found, the new source is not a
  // list.
  if (OwnDataSources() == nullptr || OwnDataSources()->Count() == 0) {
    if (TCustomDataSource* source = AddDataSource(true)) {
      if (const TOMTypeAddr* type_addr = GetTypeAddr())
        source->SetClassAddr(std::unique_ptr<TOMTypeAddr>(static_cast<TOMTypeAddr*>(type_addr->Clone().release())));
      TOMForm* form = ModelFormOf(FormAddr());
      source->SetIsList(form != nullptr && form->Decl() != nullptr && form->Decl()->FormKind == fkList);
      SetDataSource(source);
    }
  }
  UpdateCaption();
}

void TReportForm::DestroyVisual() {
  // The member is cleared first, so that calls arriving during the teardown find no window; the
  // local pointer keeps it for the delete at the end.
  TQXReportForm* window = window_;
  window_ = nullptr;
  // The menus hold items of the window's actions: they go first.
  delete tab_menu_;
  tab_menu_ = nullptr;
  delete add_menu_;
  add_menu_ = nullptr;
  TCustomFormEntity::DestroyVisual();
  delete window;
}

void TReportForm::AfterLoad() {
  TCustomFormEntity::AfterLoad();
  UpdatePageTabs();
  if (window_ != nullptr && window_->Tabs->GetTabCount() > 0) window_->Tabs->SetTabIndex(0);
}

void TReportForm::ShowVisual() {
  if (window_ != nullptr && !InRunMode()) window_->SetVisible(true);
}

// An invalid class address or a vanished form leaves the icon or caption as it was. The caption
// matters beyond the screen: GetReportName reads it back, and the report's file name is built from
// it.
void TReportForm::UpdateCaption() {
  if (window_ == nullptr) return;
  if (const TOMTypeAddr* type_addr = GetTypeAddr(); IsValidAddr(type_addr))
    window_->GetIconContainer()->SetImage(GetEntityIcon(type_addr));
  if (TOMForm* form = ModelFormOf(FormAddr())) window_->GetCaptionContainer()->SetText(GetEntityCaption(form));
}

std::string TReportForm::GetReportName() const {
  return window_ != nullptr ? window_->GetCaptionContainer()->Text() : std::string();
}

TReportRunForm TReportForm::RunForm() {
  TReportRunForm run;
  run.Form = this;
  run.Name = GetReportName();
  run.QuickPrint = quick_print_;
  if (TClientSession* session = GetSession()) run.Desktop = session->DesktopPanel();
  return run;
}

void TReportForm::Run() { RunReport(RunForm()); }

// Does the work without the print manager and long job that Run sets up around it; the layout
// tests for a missing manager.
void TReportForm::Generate() { GenerateReport(RunForm()); }

void TReportForm::CloseQuery(TObject*, bool& allow) {
  // The window never closes by itself: the entity goes, later, and takes it along.
  allow = false;
  if (!InRunMode() && !ConfirmCloseAfterErrors()) return;
  // The request comes from the window, which goes with the form, so freeing the form here would
  // destroy the window inside its own handler. Without a client application nothing is posted and
  // the form stays.
  if (TClientApplication* app = ClientApplication()) app->PostCall(DeferredMethod<&TReportForm::FreeClosed>(this));
}

void TReportForm::FreeClosed() { FreeEntity(this); }

// --- pages ---

TReportPage* TReportForm::GetReportPage(int index) const { return dynamic_cast<TReportPage*>(GetChild(index)); }

int TReportForm::GetCurrentPageIndex() const { return window_ != nullptr ? window_->Tabs->TabIndex() : -1; }

TCustomScenarioEntity* TReportForm::AppendPage(TClass cls) {
  TCustomScenarioEntity* page = PlaceChildEntity(cls, this);
  SelectLastPage();
  return page;
}

TReportPage* TReportForm::AddReportPage() {
  return static_cast<TReportPage*>(AppendPage(TReportPage::StaticClass()));
}

TCustomScenarioEntity* TReportForm::AddTextPage() {
  // FindClass raises an error for an unregistered class, unlike the LookupClass call in
  // CreateVisual, which answers nil and so disables the action.
  return AppendPage(EntityClasses()->FindClass(kTextPageClass, TCustomScenarioEntity::StaticClass()));
}

void TReportForm::SelectLastPage() {
  if (window_ != nullptr && window_->Tabs->GetTabCount() > 0) window_->Tabs->SetTabIndex(window_->Tabs->GetTabCount() - 1);
  UpdatePageTabs();
}

TReportPage* TReportForm::InsertReportPage() {
  // Read before the new page is placed, since placing may change the selected tab.
  const int at = GetCurrentPageIndex();
  auto* page = static_cast<TReportPage*>(PlaceChildEntity(TReportPage::StaticClass(), this));
  // With three pages and tab 1 current, the new page makes the count four and 1 < 3, so it moves
  // to 1. Without a current tab (-1) it stays last.
  if (window_ == nullptr || at < 0 || at >= GetPageCount() - 1) {
    SelectLastPage();
    return page;
  }
  // The new page is selected at the end first, so that the tabs show it when it moves.
  window_->Tabs->SetTabIndex(window_->Tabs->GetTabCount() - 1);
  window_->Tabs->MovePage(page->PageControl(), at);
  // The child order follows the tab move; without this, DeletePage and EditPageProperties would
  // reach a different page than the tab shown.
  page->SetChildIndex(at);
  UpdatePageTabs();
  return page;
}

void TReportForm::DeletePage(TObject* button) {
  if (GetPageCount() == 0) return;
  TCustomScenarioEntity* page = GetChild(GetCurrentPageIndex());
  if (page == nullptr) return;
  if (!Confirm("Удаление страницы", "Продолжить ?", dynamic_cast<TComponent*>(button))) return;
  FreeEntity(page);
  UpdatePageTabs();
  // The page now shown takes its zoom into the combo.
  if (window_ != nullptr) window_->SyncZoomCombo();
}

void TReportForm::EditPageProperties(TQXCustomAction* action) {
  TReportPage* page = GetReportPage(GetCurrentPageIndex());
  if (window_ == nullptr || page == nullptr) return;
  std::unique_ptr<TQXPropHostDialog> dialog;
  TReportPagePropPanel* panel = nullptr;
  {
    TLayoutScope scope;
    // The dialog pointer owns the dialog and the dialog owns the panel, so both go on leaving the
    // method, also when Execute raises.
    dialog.reset(new TQXPropHostDialog(nullptr));
    panel = new TReportPagePropPanel(dialog.get());
  }
  panel->SetPage(page);
  dialog->SetPropPanel(panel);
  dialog->SetParent(window_->Parent());
  if (action != nullptr && action->Target() != nullptr) dialog->SetTarget(action->Target());
  dialog->Execute();
}

void TReportForm::PopupAddMenu(TObject* button) {
  if (add_menu_ == nullptr) return;
  TPoint at{};
  // {0, Height} in client coordinates is the button's lower left corner, so the menu opens right
  // below it.
  if (auto* control = dynamic_cast<TControl*>(button))
    at = control->ClientToScreen({0, control->Height()});
  else
    GetCursorPos(at);
  add_menu_->Popup(at.X, at.Y);
}

// Captions are positions, not stored names: after the second of three tabs goes, the former "3"
// becomes "2". So this has to run after a change of the pages; a handler set again on an old tab
// simply replaces the earlier one.
void TReportForm::UpdatePageTabs() {
  if (window_ == nullptr) return;
  TQXTabControl* tabs = window_->Tabs;
  for (int32_t i = 0; i < tabs->GetTabCount(); ++i) {
    TQXTab* tab = tabs->GetTab(i);
    tab->Text()->SetText(std::to_string(i + 1));
    tab->Image()->SetImageName(kTabImage);
    tab->OnMouseUp = [this, tab](TObject*, TMouseButton button, TShiftState, int, int) {
      if (button != mbRight || tab_menu_ == nullptr) return;
      // The menu's commands work on the current page: the tab clicked becomes it.
      tab->MakeActive();
      TPoint at{};
      GetCursorPos(at);
      tab_menu_->Popup(at.X, at.Y);
    };
  }
  tabs->Realign();
  tabs->Invalidate();
}

}  // namespace qx
