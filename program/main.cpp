// The entry of Quorvantis2. The program takes no arguments. It runs the start-up of its units, lets
// only one instance per application name run, sets the configured priority, starts the user
// interface and runs the client application until it terminates; then the shut-down of its units
// in reverse order.
//
// Three switches of the environment serve the program's own end-to-end tests: QX_TRACE_UNITS
// prints each unit's start-up and shut-down to the standard output; QX_TEST_AUTOCLOSE, set to a
// picture path, writes a picture of the main window once the application has started and then
// cancels the login (the program ends); QX_TEST_WITNESS, set to a folder, prints a line
// "witness: ..." each time what the user sees changes (a modal dialog by its class, a page or list
// dialog also with its caption, its rows, edits and buttons after the notice, or the start
// desktop by its caption with the captions of the tools on the visible tool bars, its grids' column
// headers, its Gantt trees' rows and current dates, the property windows that show with their headers and the text of the edit that has the keyboard focus,
// the schemes windows with their elements and the model's names of their class and attribute boxes,
// the open design menu with its items' points, the object maps with their elements' texts and
// screen points and the forms opened from them, the undo list and the entity information window, the
// transaction lists with their fields, tools and rows and the file dialog over them, the object and
// list forms open over the desktop with their controls and the rows of the desktop's grids, or
// nothing, each followed by the notice and the hint that show) and writes a numbered picture of the
// main window into the folder.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "admin/app_options.h"
#include "admin/calculator.h"
#include "admin/data_export.h"
#include "admin/data_import.h"
#include "admin/import_dialog.h"
#include "admin/tools/blob_dialogs.h"
#include "admin/tools/blob_store_plugin.h"
#include "admin/tools/blob_source.h"
#include "admin/tools/transact_browser.h"
#include "admin/tools/transact_list.h"
#include "admin/tools/data_analysis.h"
#include "admin/tools/model_analysis.h"
#include "admin/tools/model_analysis_dialog.h"
#include "admin/tools/statistic_dialog.h"
#include "admin/tools/users_plugin.h"
#include "admin/edit_order.h"
#include "admin/execute_info.h"
#include "admin/scenario_undo.h"
#include "admin/user_help_form.h"
#include "admin/window_list.h"
#include "admin/entity_clipboard.h"
#include "admin/desktop_options.h"
#include "admin/scenario_save.h"
#include "admin/screen_shot.h"
#include "admin/toolbars_page.h"
#include "admin/exchange/table_driver.h"
#include "controls/controls_units.h"
#include "controls/core/actions.h"
#include "controls/core/desktop.h"
#include "controls/dialogs/message_box.h"
#include "controls/dialogs/notification.h"
#include "controls/dialogs/tree_page_dialog.h"
#include "controls/docking/docking.h"
#include "controls/grid/cell_grid.h"
#include "controls/grid/grid_control.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/data_field.h"
#include "controls/widgets/tabs.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/tree_items.h"
#include "controls/images/image_manager.h"
#include "engine/engine_units.h"
#include "fiscal/adapters.h"
#include "fiscal/cmd_server.h"
#include "fiscal/function_unit_fr.h"
#include "fiscal/function_unit_shtrih.h"
#include "formdesigner/placing/ds_dialogs.h"
#include "formdesigner/placing/ds_props_dialog.h"
#include "formdesigner/placing/entity_placing.h"
#include "formdesigner/placing/entity_prop_dialog.h"
#include "formdesigner/placing/place_wizard.h"
#include "formdesigner/placing/value_source_page.h"
#include "formdesigner/properties/ds_select_prop.h"
#include "platform/ui/file_dialogs.h"
#include "formdesigner/properties/io_template_prop.h"
#include "formdesigner/properties/prop_editor_plugin.h"
#include "formdesigner/properties/prop_templates.h"
#include "formdesigner/properties/visual_props.h"
#include "formdesigner/scenario/quick_save.h"
#include "formdesigner/scenario/conf_props.h"
#include "formdesigner/scenario/form_group_copy.h"
#include "formdesigner/scenario/form_sync.h"
#include "formdesigner/scenario/res_conf.h"
#include "formdesigner/scenario/scenario_control.h"
#include "formdesigner/script/design_menu_edit.h"
#include "formdesigner/script/om_browser.h"
#include "formdesigner/script/var_list_panel.h"
#include "forms/fields/data_field.h"
#include "forms/design/action_buttons.h"
#include "forms/design/decorations.h"
#include "forms/design/design_forms.h"
#include "forms/design/form_dialogs.h"
#include "forms/design/form_list.h"
#include "forms/design/grid.h"
#include "forms/design/grid_columns.h"
#include "forms/design/grid_design.h"
#include "forms/design/recalc_button.h"
#include "forms/design/script_button.h"
#include "forms/design/setting_form_choice.h"
#include "forms/design/std_actions.h"
#include "forms/design/prop_controls.h"
#include "forms/design/prop_framework.h"
#include "forms/design/prop_inspector.h"
#include "forms/design/visual_editor.h"
#include "forms/fields/attr_source.h"
#include "forms/fields/calc_source.h"
#include "forms/fields/data_fields.h"
#include "forms/fields/script_editor.h"
#include "forms/fields/script_text_panel.h"
#include "forms/fields/search_source.h"
#include "forms/fields/var_source.h"
#include "forms/selector/ref_val_selector.h"
#include "foundation/files/syslog.h"
#include "foundation/registry/app_config.h"
#include "foundation/registry/global_info.h"
#include "foundation/startup/exception_log.h"
#include "foundation/startup/instance_guard.h"
#include "foundation/startup/mm_bridge.h"
#include "foundation/startup/startup.h"
#include "foundation/system/system_queries.h"
#include "metaedit/alteration/struct_alteration.h"
#include "metaedit/constructor/meta_constructor.h"
#include "metaedit/persist/form_conf_manager.h"
#include "metaedit/persist/form_conf_manager.h"
#include "model/declared/declaration.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "model/om/om_units.h"
#include "modeldesigner/constructor/construct_entities.h"
#include "modeldesigner/constructor/dp_constructor.h"
#include "modeldesigner/schemes/dp_om_schemes.h"
#include "modeldesigner/schemes/scheme_c2d_editor.h"
#include "foundation/files/file_utils.h"
#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/ui/forms.h"
#include "platform/ui/menus.h"
#include "platform/ui/test_support.h"
#include "platform/ui/timers.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"
#include "runtime/client/error_snap.h"
#include "runtime/client/session_toolbars.h"
#include "runtime/core/app_signals.h"
#include "runtime/core/class_registries.h"
#include "runtime/core/plugins.h"
#include "runtime/core/template_service.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/datasource/data_source.h"
#include "runtime/datasource/srv_data_source.h"
#include "views/fields/grid_multi_field.h"
#include "views/fields/script_part.h"
#include "views/gantt/gantt_design.h"
#include "views/map/direct_selection.h"
#include "views/map/list_data_reader.h"
#include "views/media/image_field.h"
#include "views/tree/data_tree.h"
#include "views/tree/tree_design.h"
#include "reports/controls/report_adapter.h"
#include "reports/controls/report_form.h"
#include "reports/design/report_button.h"
#include "reports/design/reports_plugin.h"
#include "reports/graphic/print_values.h"
#include "reports/graphic/report_entities.h"
#include "reports/graphic/report_fields.h"
#include "reports/graphic/report_form_entity.h"
#include "reports/graphic/report_generation.h"
#include "reports/map/map_actions.h"
#include "reports/map/map_control.h"
#include "reports/map/map_dialogs.h"
#include "reports/map/map_kinds.h"
#include "reports/map/object_map.h"
#include "reports/text/quick_print.h"
#include "reports/text/text_fields.h"
#include "reports/text/text_list.h"
#include "reports/text/text_controls.h"
#include "reports/text/text_plugin.h"
#include "reports/text/text_page.h"
#include "runtime/plugins/dp_image_browser.h"
#include "runtime/plugins/dp_login.h"
#include "runtime/records/om_value.h"
#include "runtime/starter/data_starter.h"
#include "runtime/starter/starter_manager.h"
#include "runtime/starter/tillhouse_task.h"
#include "script/core/contexts.h"
#include "script/functional/script_in_funcs.h"

namespace {

const char kTitle[] = "Quorvantis";

// The forms inside the control whose modal loops run, parents before their children.
void CollectModalForms(qx::TWinControl* control, std::vector<qx::TQXCustomForm*>& forms) {
  for (int i = 0; i < control->ControlCount(); ++i) {
    auto* child = dynamic_cast<qx::TWinControl*>(control->Controls(i));
    if (child == nullptr) continue;
    if (auto* form = dynamic_cast<qx::TQXCustomForm*>(child); form != nullptr && form->Modal()) forms.push_back(form);
    CollectModalForms(child, forms);
  }
}

// Whether another of the modal forms blocked the form or one of its parents: that form's loop
// runs above the form's.
bool BlockedByOtherModal(qx::TQXCustomForm* form, const std::vector<qx::TQXCustomForm*>& forms) {
  for (qx::TQXCustomForm* other : forms) {
    if (other == form) continue;
    for (qx::TQXCustomPanel* sibling : other->ModalSiblings())
      for (qx::TWinControl* control = form; control != nullptr; control = control->Parent())
        if (control == sibling) return true;
  }
  return false;
}

// The panel whose modal loop runs on the main window (the first such child of the main window;
// else the uppermost one that a form opened inside a panel of the main window, as the placing
// wizard inside the desktop); nil when none.
qx::TQXCustomForm* ModalPanel() {
  qx::TWinControl* window = qx::MainWindow();
  if (window == nullptr) return nullptr;
  for (int i = 0; i < window->ControlCount(); ++i)
    if (auto* panel = dynamic_cast<qx::TQXCustomForm*>(window->Controls(i)); panel != nullptr && panel->Modal())
      return panel;
  std::vector<qx::TQXCustomForm*> forms;
  CollectModalForms(window, forms);
  for (qx::TQXCustomForm* form : forms)
    if (!BlockedByOtherModal(form, forms)) return form;
  return forms.empty() ? nullptr : forms.back();
}

// The dialog the user works in: the modal panel, or the newest modal dialog that a list of sources
// runs beside itself (the data-source properties, the creation of a source and the class choice it
// opens in turn; the list's modal loop stays below them).
qx::TQXCustomForm* ShownDialog() {
  qx::TQXCustomForm* panel = ModalPanel();
  qx::TWinControl* window = qx::MainWindow();
  if (dynamic_cast<qx::TDSListDialog*>(panel) == nullptr || window == nullptr) return panel;
  for (int i = window->ControlCount() - 1; i >= 0; --i)
    if (auto* form = dynamic_cast<qx::TQXCustomForm*>(window->Controls(i));
        form != nullptr && form != panel && form->Modal() && form->Showing())
      return form;
  return panel;
}

// The edit that has the keyboard focus (the focused window or one of its parents); nil when none.
qx::TQXEdit* FocusedEdit() {
  for (qx::TWinControl* control = qx::FindControl(qx::GetFocus()); control != nullptr; control = control->Parent())
    if (auto* edit = dynamic_cast<qx::TQXEdit*>(control)) return edit;
  return nullptr;
}

// Watches what the user sees for the end-to-end tests (QX_TEST_WITNESS): every 200 ms, from the
// message loop and from modal loops alike.
class TWitness : public qx::TObject {
public:
  TWitness(qx::TClientApplication& app, std::string folder)
      : app_(app), folder_(std::move(folder)), timer_(std::make_unique<qx::TTimer>(nullptr)) {
    qx::ForceDirectories(folder_);
    timer_->SetInterval(200);
    timer_->SetOnTimer([this](qx::TObject*) { Look(); });
    timer_->SetEnabled(true);
  }

private:
  std::string Seen() {
    std::string notice;
    if (qx::TQXPopupWindow* window = qx::NotificationWindow(); window != nullptr && window->Visible())
      notice = " notice \"" + window->MessagePanel()->Text()->Text() + "\"";
    if (const std::string hint = qx::ShownHintText(); !hint.empty()) notice += " hint \"" + hint + "\"";
    if (qx::TQXCustomForm* dialog = ShownDialog())
      return "dialog " + dialog->ClassName() + DocumentRows(dialog) + ConstructorDialog(dialog) + ScriptEditors(dialog) +
             OpenMenu() + DialogMenu(dialog) + ImportWindow(dialog) + FileDialogLine() + notice + ChoiceDialog(dialog) +
             PlacingDialog(dialog) + MapDialog(dialog) + EntityPropDialog(dialog) + TransactFilter(dialog) + AnalysisWindow(dialog) +
             FormCreation(dialog) + MessageText(dialog);
    auto* session = dynamic_cast<qx::TClientSession*>(app_.GetSession());
    qx::TScenarioEntity* desktop = session != nullptr ? session->StartEntity() : nullptr;
    auto* panel = desktop != nullptr ? dynamic_cast<qx::TQXSimpleForm*>(desktop->GetVisual()) : nullptr;
    if (panel == nullptr || !panel->Showing()) return "nothing" + notice;
    std::string seen = "desktop \"" + panel->GetCaptionContainer()->Text() + "\" tools:";
    qx::TSCToolbarManager* bars = session->ToolbarManager();
    for (int b = 0; bars != nullptr && b < bars->ToolbarCount(); ++b) {
      qx::TSCToolbar* bar = bars->GetToolbar(b);
      if (bar->Panel() == nullptr || !bar->Panel()->Showing()) continue;
      for (int l = 0; l < bar->LinkCount(); ++l)
        if (qx::TSCTBTool* tool = bar->GetLink(l)->Tool(); tool != nullptr && tool->Visible())
          seen += " [" + tool->GetCaption() + "]";
    }
    seen += BarEditors(*bars);
    // The property windows that show, each with its page's header.
    qx::TWinControl* main = app_.GetMainPanel();
    for (int i = 0; main != nullptr && i < main->ControlCount(); ++i) {
      auto* host = dynamic_cast<qx::TQXPropHostDialog*>(main->Controls(i));
      if (host == nullptr || !host->Showing()) continue;
      seen += " window \"" + host->GetCaptionContainer()->Text() + "\"";
      if (auto* page = dynamic_cast<qx::TPropEditorPanelCustom*>(host->PropPanel()))
        seen += " \"" + page->Header()->Text()->Text() + "\"" + PropRows(*page);
    }
    if (qx::TQXEdit* edit = FocusedEdit()) seen += " edit \"" + edit->Text()->Text() + "\"";
    return seen + GanttTrees(desktop) + PlacedEntities(desktop) + Grids(desktop) + GridColumns(desktop) + SchemeWindows() + DesignerWindows() +
           ConfigurationWindows() + AppToolWindows(*session) + StatisticWindows(*session) + UndoAndInfoWindows(app_.MainForm(), desktop) + OpenMenu() +
           ConstructorSeen(*session) + UserDesktopMenu(*session) + ObjectMaps(*session, desktop) + FieldLooks(desktop) + FieldPlaces(desktop) +
           ReportForms(*session) + TransactLists(main) + DataForms(*session, desktop) + FileDialogLine() + notice;
  }
  // The data forms (object and list forms) open over the desktop that show, unless an object map
  // shows (its words tell the forms opened from it): each with its caption, its window's centre,
  // its count of entities, its controls (DialogEdits: the fields' edits, the buttons), its grids'
  // rows and its input fields with their action buttons (FieldPlaces); then the rows of the
  // desktop's grids, where a click reaches each.
  static std::string DataForms(qx::TClientSession& session, qx::TScenarioEntity* desktop) {
    std::string seen;
    for (int i = 0; i < desktop->GetChildCount(); ++i)
      if (auto* map = dynamic_cast<qx::TDMap*>(desktop->GetChild(i)); map != nullptr && map->Control() != nullptr &&
                                                                       map->Control()->Showing())
        return seen;
    for (int32_t i = 0; i < session.FormCount(); ++i) {
      auto* form = dynamic_cast<qx::TDesignForm*>(session.GetForm(i));
      if (form == nullptr || form == desktop || form->Window() == nullptr || !form->Window()->Showing()) continue;
      if (dynamic_cast<qx::TDesignObjectForm*>(form) == nullptr && dynamic_cast<qx::TDesignListForm*>(form) == nullptr) continue;
      seen += " form \"" + form->Window()->GetCaptionContainer()->Text() + "\"" + ScreenCentre(form->Window()) + " entities " +
              std::to_string(form->GetChildCount()) + DialogEdits(form->Window()) + GridRows(form) + FieldPlaces(form);
    }
    const std::string rows = GridRows(desktop);
    return seen + (rows.empty() ? "" : " rows" + rows);
  }
  // The transaction lists that show in the main panel (windows that do not wait): each with its
  // caption, its fields, tools and rows (DialogEdits) and its count of rows.
  static std::string TransactLists(qx::TWinControl* main) {
    std::string seen;
    for (int i = 0; main != nullptr && i < main->ControlCount(); ++i) {
      auto* list = dynamic_cast<qx::TTransactListDialog*>(main->Controls(i));
      if (list == nullptr || !list->Showing()) continue;
      seen += " window \"" + list->GetCaptionContainer()->Text() + "\"" + DialogEdits(list) + " rows " +
              std::to_string(list->Rows().size());
    }
    return seen;
  }
  // The transaction list's filter dialog: its caption, field, check box and buttons.
  static std::string TransactFilter(qx::TQXCustomForm* dialog) {
    if (dynamic_cast<qx::TTBFilterDialog*>(dialog) == nullptr) return "";
    return " \"" + dialog->GetCaptionContainer()->Text() + "\"" + DialogEdits(dialog);
  }
  // The undo lists and the entity information windows that show, anywhere in the window: a list
  // by its caption, its count of snapshots, the checked one (1-based, 0 none) and the centre of the
  // desktop's first editable field; an information window by its caption and its rows in tree
  // order, an action row marked " off" while its action is disabled.
  static std::string UndoAndInfoWindows(qx::TWinControl* parent, qx::TScenarioEntity* desktop) {
    std::string seen;
    for (int i = 0; parent != nullptr && i < parent->ControlCount(); ++i) {
      auto* child = dynamic_cast<qx::TWinControl*>(parent->Controls(i));
      if (child == nullptr || !child->Showing()) continue;
      if (auto* list = dynamic_cast<qx::TSnapListDialog*>(child)) {
        qx::TQXTreeItemList* rows = list->Tree()->Items();
        int32_t checked = 0;
        for (int32_t r = 0; r < rows->Count(); ++r)
          if (static_cast<qx::TQXRadioItem*>(rows->GetItem(r))->Checked()) checked = r + 1;
        seen += " window \"" + list->GetCaptionContainer()->Text() + "\" " + std::to_string(rows->Count()) + " at " +
                std::to_string(checked) + " field" + FirstFieldCentre(desktop);
      } else if (auto* info = dynamic_cast<qx::TInfoDialog*>(child)) {
        seen += " window \"" + info->GetCaptionContainer()->Text() + "\"";
        qx::TQXTreeItemList* top = info->Tree()->Items();
        for (qx::TQXCustomTreeItem* item = top->Count() > 0 ? top->GetItem(0) : nullptr; item != nullptr; item = item->GetNext()) {
          qx::TQXCustomAction* action = qx::TInfoDialog::ActionOf(item);
          const std::string caption = static_cast<qx::TQXTreeItem*>(item)->Caption();
          if (caption.empty() && action == nullptr) continue;  // a further line of the row above
          seen += " [" + caption + (action != nullptr && !action->Enabled() ? " off" : "") + "]";
        }
      } else {
        seen += UndoAndInfoWindows(child, desktop);
      }
    }
    return seen;
  }
  static std::string FirstFieldCentre(qx::TScenarioEntity* desktop) {
    for (int i = 0; desktop != nullptr && i < desktop->GetChildCount(); ++i)
      if (auto* field = dynamic_cast<qx::TEditableDataFieldCustom*>(desktop->GetChild(i)))
        return ScreenCentre(dynamic_cast<qx::TControl*>(field->GetVisual()));
    return " ?";
  }
  // The report forms open for design that show, each with its caption and its shown text or report
  // page (a report page with its middle), or "no page" and its window's middle: the page's entities
  // depth-first, each as [class x,y ...] with the screen point a right click reaches it at (a text
  // line: left of its line-feed button; a container: its caption; any other: its centre) and the
  // entities it holds inside the brackets.
  static std::string ReportForms(qx::TClientSession& session) {
    std::string seen;
    for (int32_t i = 0; i < session.FormCount(); ++i) {
      auto* form = dynamic_cast<qx::TReportForm*>(session.GetForm(i));
      if (form == nullptr || form->Window() == nullptr || !form->Window()->Showing()) continue;
      seen += " report \"" + form->Window()->GetCaptionContainer()->Text() + "\"";
      bool page_shown = false;
      for (int32_t p = 0; p < form->GetChildCount(); ++p) {
        if (auto* page = dynamic_cast<qx::TRepTextPage*>(form->GetChild(p));
            page != nullptr && page->PageControl() != nullptr && page->PageControl()->Showing()) {
          seen += " text page" + TextEntities(*page->PageControl(), *page);
          page_shown = true;
        }
        if (auto* page = dynamic_cast<qx::TReportPage*>(form->GetChild(p));
            page != nullptr && page->PageControl() != nullptr && page->PageControl()->Showing()) {
          seen += " report page" + ScreenCentre(page->PageControl()) + TextEntities(*page->PageControl(), *page);
          page_shown = true;
        }
      }
      if (!page_shown) seen += " no page" + ScreenCentre(form->Window());
    }
    return seen;
  }
  static std::string TextEntities(qx::TQXReportPageCustom& page, qx::TCustomScenarioEntity& parent) {
    std::string seen;
    for (int32_t i = 0; i < parent.GetChildCount(); ++i) {
      auto* entity = dynamic_cast<qx::TScenarioEntity*>(parent.GetChild(i));
      auto* item = entity != nullptr ? dynamic_cast<qx::TQXReportItem*>(entity->GetVisual()) : nullptr;
      if (item == nullptr) continue;
      qx::TRect r = page.GetItemScreenRect(item);
      qx::TPoint at{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
      if (auto* line = dynamic_cast<qx::TRepTextLineCtlCustom*>(item); line != nullptr && line->Button() != nullptr) {
        r = page.GetItemScreenRect(line->Button());
        at = {r.Left - 4, (r.Top + r.Bottom) / 2};
      } else if (auto* box = dynamic_cast<qx::TRepTextContainerCtl*>(item); box != nullptr && box->CaptionLabel() != nullptr) {
        r = page.GetItemScreenRect(box->CaptionLabel());
        at = {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
      }
      const qx::TPoint screen = page.ClientPanel()->ClientToScreen(at);
      seen += " [" + entity->ClassName() + " " + std::to_string(screen.X) + "," + std::to_string(screen.Y) +
              TextEntities(page, *entity) + "]";
    }
    return seen;
  }
  // The grids placed on the desktop that show a page, each with its current row: the cells'
  // texts, several values of one cell joined by "/".
  static std::string Grids(qx::TScenarioEntity* desktop) {
    std::string seen;
    for (int i = 0; i < desktop->GetChildCount(); ++i) {
      auto* grid = dynamic_cast<qx::TDGrid*>(desktop->GetChild(i));
      auto* source = grid != nullptr ? dynamic_cast<qx::TClDataSource*>(grid->DataSource()) : nullptr;
      if (source == nullptr || grid->GridCtrl() == nullptr || source->Selection().RowCount == 0) continue;
      const int32_t row = source->Selection().CurrentRow;
      seen += " grid row " + std::to_string(source->Selection().AbsIndex + 1) + " [";
      for (int32_t column = 0; column < grid->GetColumnCount(); ++column) {
        qx::TGridCell* cell = grid->GridCtrl()->GetCellObject({column, row});
        if (column > 0) seen += "|";
        for (int32_t v = 0; cell != nullptr && v < cell->GetValueCount(); ++v) {
          qx::TQXTextContainer* text = cell->GetValue(v)->Text();
          seen += (v > 0 ? "/" : "") + (text != nullptr ? text->Text() : std::string());
        }
      }
      seen += "]";
    }
    return seen;
  }
  // The header captions of the columns of the grids placed on the desktop, in column order.
  static std::string GridColumns(qx::TScenarioEntity* desktop) {
    std::string seen;
    for (int i = 0; i < desktop->GetChildCount(); ++i) {
      auto* grid = dynamic_cast<qx::TDGrid*>(desktop->GetChild(i));
      if (grid == nullptr || grid->GridCtrl() == nullptr || grid->GetColumnCount() == 0) continue;
      seen += " grid columns";
      for (int32_t column = 0; column < grid->GetColumnCount(); ++column) {
        qx::TGridColumn* header = grid->GetColumn(column)->GridColumn();
        seen += " [\"" + (header != nullptr ? header->Caption()->Text() : std::string()) + "\"]";
      }
    }
    return seen;
  }
  // The Gantt trees placed on the desktop, each with its count of rows and the date its
  // current-date bar stands at.
  static std::string GanttTrees(qx::TScenarioEntity* desktop) {
    std::string seen;
    for (int i = 0; i < desktop->GetChildCount(); ++i) {
      auto* tree = dynamic_cast<qx::TDPGanttTree*>(desktop->GetChild(i));
      if (tree == nullptr || tree->Chart() == nullptr || tree->TreeControl() == nullptr) continue;
      seen += " gantt rows " + std::to_string(tree->TreeControl()->Items()->Count()) + " date " +
              qx::FormatDateTime("dd.mm.yyyy", tree->Chart()->CurrentDate());
    }
    return seen;
  }
  // The script editors inside the control that show, each with its open files (the path and the
  // text, the shown one marked), then the paths its file tree lists so far.
  static std::string ScriptEditors(qx::TWinControl* control) {
    std::string seen;
    for (int i = 0; i < control->ControlCount(); ++i) {
      auto* child = dynamic_cast<qx::TWinControl*>(control->Controls(i));
      if (child == nullptr || !child->Showing()) continue;
      auto* editor = dynamic_cast<qx::TScriptEditor*>(child);
      if (editor == nullptr) {
        seen += ScriptEditors(child);
        continue;
      }
      seen += " script";
      for (int32_t f = 0; f < editor->OpenCount(); ++f)
        seen += " [" + editor->OpenPath(f) + " \"" + editor->Page(f)->GetText() + "\"" +
                (editor->Page(f) == editor->CurrentPage() ? " *" : "") + "]";
      seen += " files";
      for (qx::TQXCustomTreeItem* item : editor->FileTree()->AllItems()) seen += " [" + editor->ItemPath(item) + "]";
    }
    return seen;
  }
  // The rows of a property window's page that show inside its scroll box, in the page's order:
  // each row's caption and the centre of its editor, an edit's text, the parts of a composite
  // editor (its edits and check boxes), a combo's drop button and dropped items; a colour combo's
  // dropped items by their colours.
  static std::string PropRows(qx::TPropEditorPanelCustom& page) {
    std::string seen;
    qx::TQXScrollBox* box = page.ScrollBox();
    for (const std::unique_ptr<qx::TPropRecord>& row : page.Rows()) {
      qx::TQXCustomPanel* cell = row->EditorCell;
      if (cell == nullptr || !cell->Showing() || row->CaptionCell == nullptr) continue;
      const qx::TPoint centre = cell->ClientToScreen({cell->Width() / 2, cell->Height() / 2});
      const qx::TPoint inside = box->ScreenToClient(centre);
      if (inside.Y < 0 || inside.Y >= box->ClientHeight() || inside.X < 0 || inside.X >= box->ClientWidth()) continue;
      seen += " [row \"" + row->CaptionCell->Text()->Text() + "\"" + ScreenCentre(cell);
      if (auto* colours = dynamic_cast<qx::TColorCombo*>(cell))
        seen += ColourItems(*colours);
      else if (auto* edit = dynamic_cast<qx::TQXEdit*>(cell))
        seen += " \"" + edit->Text()->Text() + "\"" + DroppedItems(edit);
      else
        seen += DialogEdits(cell);
      seen += "]";
    }
    return seen;
  }
  // A colour combo's selected colour, its drop button and, while dropped, its items, each as its
  // colour in hexadecimal and its centre.
  static std::string ColourItems(qx::TColorCombo& combo) {
    const auto hex = [](int64_t colour) { return ColourHex(static_cast<uint32_t>(colour)); };
    auto* selected = dynamic_cast<qx::TQXComboItem*>(combo.SelectedItem());
    std::string seen = " colour " + (selected != nullptr ? hex(selected->Data) : std::string("-"));
    if (combo.GetButton() != nullptr && combo.GetButton()->Showing()) seen += " button" + ScreenCentre(combo.GetButton());
    if (!combo.IsDropped()) return seen;
    qx::TQXTree* tree = combo.Tree();
    seen += " dropped";
    qx::TQXTreeItemList* top = tree->Items();
    for (qx::TQXCustomTreeItem* item = top->Count() > 0 ? top->GetItem(0) : nullptr; item != nullptr; item = item->GetNext()) {
      const qx::TRect rect = tree->GetItemRect(item);
      auto* colour = dynamic_cast<qx::TQXComboItem*>(item);
      if (colour == nullptr || rect.Bottom <= 0 || rect.Top >= tree->ClientHeight() || rect.Right <= rect.Left) continue;
      const qx::TPoint centre = tree->ClientToScreen({(rect.Left + rect.Right) / 2, (rect.Top + rect.Bottom) / 2});
      seen += " [" + hex(colour->Data) + " " + std::to_string(centre.X) + "," + std::to_string(centre.Y) + "]";
    }
    return seen;
  }
  // A colour as six hexadecimal digits.
  static std::string ColourHex(uint32_t colour) {
    char text[16];
    std::snprintf(text, sizeof text, "%06X", colour);
    return text;
  }
  // The property tools' editors that show on the bars, each as its tool's caption and the parts
  // of its editor (DialogEdits): where a run finds the editor's boxes wherever the bar stands.
  static std::string BarEditors(qx::TSCToolbarManager& bars) {
    std::string seen;
    for (int b = 0; b < bars.ToolbarCount(); ++b) {
      qx::TSCToolbar* bar = bars.GetToolbar(b);
      if (bar->Panel() == nullptr || !bar->Panel()->Showing()) continue;
      for (int l = 0; l < bar->LinkCount(); ++l) {
        qx::TToolLink* link = bar->GetLink(l);
        auto* editor = dynamic_cast<qx::TTBPropEditor*>(link->Extra());
        auto* control = editor != nullptr ? dynamic_cast<qx::TWinControl*>(editor->GetControl()) : nullptr;
        if (control == nullptr || !control->Showing() || link->Tool() == nullptr) continue;
        seen += " bar editor \"" + link->Tool()->GetCaption() + "\"" + DialogEdits(control);
      }
    }
    return seen;
  }
  // The input fields placed on the desktop, each with its text, the colour and width of its editor
  // and its own input template.
  static std::string FieldLooks(qx::TScenarioEntity* desktop) {
    std::string seen;
    for (int i = 0; i < desktop->GetChildCount(); ++i) {
      auto* field = dynamic_cast<qx::TDEditField*>(desktop->GetChild(i));
      if (field == nullptr || field->Editor() == nullptr) continue;
      seen += " field \"" + field->Editor()->Text()->Text() + "\" colour " +
              ColourHex(static_cast<uint32_t>(field->Editor()->Color())) + " width " +
              std::to_string(field->Editor()->Width()) + " template \"" + field->Template() + "\"";
    }
    return seen;
  }
  // The input fields placed on the desktop (or a form) that show, each by its value source's
  // attribute (its caption) with its editor's screen centre, then its action buttons that show,
  // each by its action's caption with its centre.
  static std::string FieldPlaces(qx::TScenarioEntity* desktop) {
    std::string seen;
    for (int i = 0; i < desktop->GetChildCount(); ++i) {
      auto* field = dynamic_cast<qx::TDEditField*>(desktop->GetChild(i));
      if (field == nullptr || field->Editor() == nullptr || !field->Editor()->Showing()) continue;
      std::string attr;
      if (field->DataPart() != nullptr) field->DataPart()->GetAddressText(attr);
      seen += " input \"" + attr + "\"" + ScreenCentre(field->Editor());
      for (int32_t b = 0; b < field->Editor()->RightButtonCount(); ++b) {
        qx::TQXButton* button = field->Editor()->GetRightButton(b);
        auto* action = button != nullptr ? dynamic_cast<qx::TDPAction*>(button->Action()) : nullptr;
        if (action != nullptr && button->Showing()) seen += " [button \"" + action->Caption() + "\"" + ScreenCentre(button) + "]";
      }
    }
    return seen;
  }
  // The count of entities placed on the desktop.
  static std::string PlacedEntities(qx::TScenarioEntity* desktop) {
    return " entities " + std::to_string(desktop->GetChildCount());
  }
  // The object maps placed on the desktop that show: the mode, the elements in page order, each
  // as [kind "text" x,y] with the text it shows (attribute values, captions), the picture a logic
  // view chose (yes, no, none), a mark * when selected and its screen centre; the map's open menu
  // with its visible items and their centres; the forms opened from the map's elements that show,
  // each with its edits.
  static std::string ObjectMaps(qx::TClientSession& session, qx::TScenarioEntity* desktop) {
    std::string seen;
    for (int i = 0; i < desktop->GetChildCount(); ++i) {
      auto* map = dynamic_cast<qx::TDMap*>(desktop->GetChild(i));
      qx::TMapCtrl* control = map != nullptr ? map->Control() : nullptr;
      if (control == nullptr || !control->Showing()) continue;
      seen += std::string(" map ") + (map->LayoutMode() ? "layout" : "run") + " elements " +
              std::to_string(control->GetItemCount());
      for (int32_t e = 0; e < control->GetItemCount(); ++e)
        if (auto* view = dynamic_cast<qx::TDMapViewCustom*>((*control->Items())[e])) seen += MapElement(*control, *view);
      seen += MapMenu(*map);
    }
    if (seen.empty()) return seen;
    return seen + FormsOpenedFromMaps(session, desktop);
  }
  static std::string MapElement(qx::TMapCtrl& control, qx::TDMapViewCustom& view) {
    std::string seen = " [" + (view.Kind() != nullptr ? view.Kind()->GetDisplayName() : std::string("?"));
    if (view.Text() != nullptr && !view.Text()->Text().empty()) seen += " \"" + view.Text()->Text() + "\"";
    if (auto* logic = dynamic_cast<qx::TLogicPicDMapAttr*>(view.Kind()); logic != nullptr && view.Image() != nullptr &&
                                                                         view.Image()->Image() != nullptr) {
      qx::TCellHolder shown(view.Image()->Image()->SaveToCell());
      seen += qx::CellEqual(shown.get(), logic->Picture().Cell())    ? " yes"
              : qx::CellEqual(shown.get(), logic->Picture2().Cell()) ? " no"
                                                                     : " none";
    }
    for (int32_t s = 0; s < control.GetSelectedCount(); ++s)
      if (control.GetSelected(s) == &view) seen += " *";
    const qx::TRect client = control.PageRectToClient(view.BoundsRect());
    const qx::TPoint centre = control.ClientToScreen({(client.Left + client.Right) / 2, (client.Top + client.Bottom) / 2});
    return seen + " " + std::to_string(centre.X) + "," + std::to_string(centre.Y) + "]";
  }
  static std::string MapMenu(qx::TDMap& map) {
    qx::TQXPopupMenu* menu = map.Menu();
    if (menu == nullptr || !menu->IsOpen()) return "";
    return " map menu" + ShownMenuItems(*menu);
  }
  static std::string FormsOpenedFromMaps(qx::TClientSession& session, qx::TScenarioEntity* desktop) {
    std::string seen;
    for (int32_t i = 0; i < session.FormCount(); ++i) {
      qx::TCustomScenarioEntity* form = session.GetForm(i);
      if (form == nullptr || form == desktop) continue;
      auto* window = dynamic_cast<qx::TQXCustomForm*>(form->GetVisual());
      if (window == nullptr || !window->Showing()) continue;
      seen += " form \"" + window->GetCaptionContainer()->Text() + "\"" + DialogEdits(window) + GridRows(dynamic_cast<qx::TScenarioEntity*>(form));
    }
    return seen;
  }
  // The rows the form's grids show, each as [row "first column's text" x,y] with the mark * on the
  // current one and its centre.
  static std::string GridRows(qx::TScenarioEntity* form) {
    std::string seen;
    for (int i = 0; form != nullptr && i < form->GetChildCount(); ++i) {
      auto* grid = dynamic_cast<qx::TDGrid*>(form->GetChild(i));
      qx::TQXGridCtrl* control = grid != nullptr ? grid->GridCtrl() : nullptr;
      if (control == nullptr || !control->Showing() || grid->GetColumnCount() == 0) continue;
      for (int32_t row = 0; row < control->RowCount(); ++row) {
        qx::TGridCell* cell = control->GetCellObject({0, row});
        qx::TQXTextContainer* text = cell != nullptr && cell->GetValueCount() > 0 ? cell->GetValue(0)->Text() : nullptr;
        if (text == nullptr || text->Text().empty()) continue;
        const qx::TRect rect = control->GetCellRect({0, row});
        const qx::TPoint centre = control->ClientToScreen({(rect.Left + rect.Right) / 2, (rect.Top + rect.Bottom) / 2});
        seen += " [row \"" + text->Text() + "\"" + (row == control->CurrentCell().Y ? " *" : "") + " " +
                std::to_string(centre.X) + "," + std::to_string(centre.Y) + "]";
      }
    }
    return seen;
  }
  // An open pop-up menu, with the caption of its selected item in its innermost window.
  static std::string OpenMenu() {
    const std::vector<qx::TCustomControl*> windows = qx::OpenPopupMenuWindows();
    if (windows.empty()) return "";
    const qx::TMenuItem* selected = qx::PopupMenuSelected(windows.back());
    return " menu [" + (selected != nullptr ? ShownCaption(*selected) : std::string()) + "]";
  }
  // The open menu of the dialog's own controls with its items (ShownMenuItems); the import window
  // tells its own.
  static std::string DialogMenu(qx::TQXCustomForm* dialog) {
    if (dynamic_cast<qx::TQXImportDataDialog*>(dialog) != nullptr) return "";
    qx::TQXPopupMenu* menu = OpenMenuOf(dialog);
    return menu != nullptr ? " items" + ShownMenuItems(*menu) : "";
  }
  // The item captions of a tree in tree order, each as [caption], with mark after a chosen one.
  static std::string TreeRows(qx::TQXCustomTree* tree, const std::function<bool(qx::TQXCustomTreeItem*)>& chosen) {
    std::string rows;
    qx::TQXTreeItemList* top = tree->Items();
    for (qx::TQXCustomTreeItem* item = top->Count() > 0 ? top->GetItem(0) : nullptr; item != nullptr; item = item->GetNext())
      rows += " [" + static_cast<qx::TQXTreeItem*>(item)->Caption() + (chosen(item) ? " *" : "") + "]";
    return rows;
  }
  // The documents a user holds: the window's caption, then each row's number and document.
  static std::string DocumentRows(qx::TQXCustomForm* dialog) {
    auto* blobs = dynamic_cast<qx::TUserBlobsObjectDialog*>(dialog);
    if (blobs == nullptr) return "";
    std::string seen = " \"" + blobs->GetCaptionContainer()->Text() + "\"";
    qx::TQXTreeItemList* rows = blobs->List()->Items();
    for (int32_t i = 0; i < rows->Count(); ++i) {
      auto* row = static_cast<qx::TQXTreeItem*>(rows->GetItem(i));
      seen += " [" + row->Caption() + " " +
              static_cast<qx::TQXItemValue*>(row->GetValue(1))->GetTextContainer()->Text() + "]";
    }
    // A document's information window opened from a row: its name and its versions' rows.
    qx::TWinControl* main = qx::MainWindow();
    for (int i = 0; main != nullptr && i < main->ControlCount(); ++i) {
      auto* info = dynamic_cast<qx::TBlobInfoDialog*>(main->Controls(i));
      if (info == nullptr || !info->Modal()) continue;
      seen += " information \"" + info->NameField()->Text()->Text() + "\" versions";
      qx::TQXTreeItemList* versions = info->Versions()->Items();
      for (int32_t v = 0; v < versions->Count(); ++v) {
        auto* row = static_cast<qx::TQXTreeItem*>(versions->GetItem(v));
        seen += " [" + row->Caption() + " " +
                static_cast<qx::TQXItemValue*>(row->GetValue(1))->GetTextContainer()->Text() + "]";
      }
    }
    return seen;
  }
  // The desktop list (the checked desktop marked) and the configuration editor (the current
  // configuration marked), while they show.
  std::string DesignerWindows() {
    std::string seen;
    auto* control = dynamic_cast<qx::TScenarioControlPlugin*>(app_.FindPlugin(qx::TScenarioControlPlugin::StaticClass()));
    if (qx::TOMDesktopListDialog* list = control != nullptr ? control->DesktopList() : nullptr; list != nullptr && list->Showing())
      seen += " window \"" + list->GetCaptionContainer()->Text() + "\"" + TreeRows(list->Tree(), [](qx::TQXCustomTreeItem* item) {
                auto* radio = dynamic_cast<qx::TQXRadioItem*>(item);
                return radio != nullptr && radio->Checked();
              });
    auto* confs = dynamic_cast<qx::TResConfPlugin*>(app_.FindPlugin(qx::TResConfPlugin::StaticClass()));
    if (qx::TResConfDialog* editor = confs != nullptr ? confs->Editor() : nullptr; editor != nullptr && editor->Showing())
      seen += " window \"" + editor->GetCaptionContainer()->Text() + "\"" + TreeRows(editor->ConfTree(), [](qx::TQXCustomTreeItem* item) {
                qx::TFRConfManager* manager = qx::FormConfManager();
                return manager != nullptr && qx::TFormConfsTree::ConfigurationOf(item) == manager->CurrentConfiguration();
              });
    return seen;
  }
  // The options dialog with its pages (the shown one marked) and, on the designer menu page, the
  // shown menu's entries (the selected one marked); the object-model browsers with their grouping,
  // their shown tab and its rows: the classes, the forms of the selected class or the variables.
  std::string AppToolWindows(qx::TClientSession& session) {
    std::string seen;
    const auto selected = [](qx::TQXCustomTreeItem* item) { return item->Selected(); };
    auto* options = dynamic_cast<qx::TAppOptionsPlugin*>(app_.FindPlugin(qx::TAppOptionsPlugin::StaticClass()));
    if (qx::TAppOptionsDialog* dialog = options != nullptr ? options->Dialog() : nullptr;
        dialog != nullptr && dialog->Showing()) {
      seen += " window \"" + dialog->GetCaptionContainer()->Text() + "\" pages" +
              TreeRows(dialog->PageControl()->Tree(), selected);
      if (auto* menus = dynamic_cast<qx::TDesignMenuEditPropPanel*>(dialog->PageControl()->GetCurrentPage()))
        for (int32_t kind = 1; kind <= 4; ++kind)
          if (qx::TDesignMenuEditPanel* page = menus->MenuPage(kind); page->Showing())
            seen += " menu \"" + page->Caption + "\"" + TreeRows(page->Tree(), selected);
      if (auto* bars = dynamic_cast<qx::TToolbarsPropPanel*>(dialog->PageControl()->GetCurrentPage()))
        seen += " available" + ShownTreeRows(bars->AvailableTree()) + " on bar" + ShownTreeRows(bars->ToolbarTree());
    }
    for (int i = 0; i < session.ComponentCount(); ++i) {
      auto* browser = dynamic_cast<qx::TOMBrowserDialog*>(session.Components(i));
      if (browser == nullptr || !browser->Showing()) continue;
      qx::TQXTab* tab = browser->Tabs()->GetActiveTab();
      const std::string shown = tab != nullptr ? tab->Text()->Text() : std::string();
      seen += " window \"" + browser->GetCaptionContainer()->Text() + "\" grouping \"" + browser->ModeCombo()->GetText() +
              "\" tab \"" + shown + "\"";
      if (browser->Tabs()->TabIndex() == 0) {
        seen += TreeRows(browser->Tree(), selected);
        if (browser->ClassTabs()->TabIndex() == 1) seen += " forms" + TreeRows(browser->FormPage()->Tree(), selected);
      } else if (browser->Tabs()->TabIndex() == 2) {
        seen += TreeRows(browser->VarPage()->Tree(), selected);
      }
    }
    return seen;
  }
  // The windows of the form configurations that show: a configuration's properties with its form
  // list (the selected items marked), the synchronisation list with each row's state picture, and
  // a form's history with each change's author.
  std::string ConfigurationWindows() {
    std::string seen;
    std::vector<qx::TQXCustomForm*> forms;
    for (qx::TWinControl* parent : {static_cast<qx::TWinControl*>(app_.GetMainPanel()), qx::MainWindow()})
      for (int i = 0; parent != nullptr && i < parent->ControlCount(); ++i)
        if (auto* form = dynamic_cast<qx::TQXCustomForm*>(parent->Controls(i));
            form != nullptr && form->Showing() && std::find(forms.begin(), forms.end(), form) == forms.end())
          forms.push_back(form);
    for (qx::TQXCustomForm* form : forms) {
      const auto cell = [](qx::TQXCustomTreeItem* item, int32_t index) {
        return static_cast<qx::TQXItemValue*>(item->GetValue(index));
      };
      if (auto* props = dynamic_cast<qx::TConfProps*>(form)) {
        seen += " window \"" + props->GetCaptionContainer()->Text() + "\"" +
                TreeRows(props->FormTree(), [](qx::TQXCustomTreeItem* item) { return item->Selected(); });
      } else if (auto* sync = dynamic_cast<qx::TFormSyncDialog*>(form)) {
        seen += " window \"" + sync->GetCaptionContainer()->Text() + "\"";
        qx::TQXTreeItemList* top = sync->Tree()->Items();
        for (qx::TQXCustomTreeItem* item = top->Count() > 0 ? top->GetItem(0) : nullptr; item != nullptr; item = item->GetNext())
          seen += qx::TFormSyncDialog::RowOf(item) == nullptr
                      ? " [" + static_cast<qx::TQXTreeItem*>(item)->Caption() + "]"
                      : " [" + cell(item, 0)->GetTextContainer()->Text() + " " + cell(item, 1)->GetImageContainer(0)->ImageName() + "]";
      } else if (auto* history = dynamic_cast<qx::TFormHistoryDialog*>(form)) {
        seen += " window \"" + history->GetCaptionContainer()->Text() + "\"";
        qx::TQXTreeItemList* rows = history->Tree()->Items();
        for (int32_t r = 0; r < rows->Count(); ++r) seen += " [" + cell(rows->GetItem(r), 1)->GetTextContainer()->Text() + "]";
      }
    }
    return seen;
  }
  // The schemes windows that show, with their captions and the elements of their schemes.
  std::string SchemeWindows() {
    auto* plugin = dynamic_cast<qx::TOMSchemesPlugin*>(app_.FindPlugin(qx::TOMSchemesPlugin::StaticClass()));
    std::string seen;
    for (int i = 0; plugin != nullptr && i < plugin->ComponentCount(); ++i) {
      auto* window = dynamic_cast<qx::TOMSchemesDialog*>(plugin->Components(i));
      if (window == nullptr || !window->Showing()) continue;
      seen += " window \"" + window->GetCaptionContainer()->Text() + "\" elements " +
              std::to_string(window->Editor()->Root()->DescendantCount()) + ElementCaptions(*window->Editor()->Root());
    }
    return seen;
  }
  // The captions of a scheme's elements that name something of the model (a class or an
  // attribute by the model's own names), depth-first, each as [caption]; a relation's begin point
  // as [from attribute:its value type] and its end point as [to class], by the model's names too.
  static std::string ElementCaptions(const qx::TQXSchemeElementCustom& element) {
    std::string seen;
    for (int32_t i = 1; i <= element.ChildCount(); ++i) {
      const qx::TQXSchemeElementCustom* child = element.GetChild(i);
      if (child->Kind() == qx::skClass || child->Kind() == qx::skAttr) seen += " [" + child->Entity()->GetCaption() + "]";
      if (const auto* point = dynamic_cast<const qx::TQXSchemeEntityRelationPoint*>(child->Entity())) {
        if (child->Kind() == qx::skRelationPoint1) {
          const qx::TAttr* attr = qx::SchemeAttrDecl(point->ClassId, point->AttrId);
          const qx::TType* value_type = attr != nullptr ? attr->ValueType() : nullptr;
          seen += " [from " + (attr != nullptr ? attr->FullName() : std::string()) + ":" +
                  (value_type != nullptr ? value_type->Name : std::string()) + "]";
        } else {
          const qx::TType* type = qx::SchemeClassDecl(point->ClassId);
          seen += " [to " + (type != nullptr ? type->Name : std::string()) + "]";
        }
      }
      seen += ElementCaptions(*child);
    }
    return seen;
  }
  // The model analysis window: its tree's rows in tree order, the selected one marked, a row that
  // shows with its centre; then the fix buttons with their centres. The data window: its text.
  static std::string AnalysisWindow(qx::TQXCustomForm* dialog) {
    if (auto* data = dynamic_cast<qx::TDataAnalysisDialog*>(dialog))
      return " text \"" + data->Description()->Text()->Text() + "\"";
    auto* analysis = dynamic_cast<qx::TOMAnalyzeDialog*>(dialog);
    if (analysis == nullptr) return "";
    std::string seen = " signs";
    qx::TQXTree* tree = analysis->Tree();
    qx::TQXTreeItemList* top = tree->Items();
    for (qx::TQXCustomTreeItem* item = top->Count() > 0 ? top->GetItem(0) : nullptr; item != nullptr; item = item->GetNext()) {
      seen += " [" + static_cast<qx::TQXTreeItem*>(item)->Caption() + (item->Selected() ? " *" : "");
      const qx::TRect rect = tree->GetItemRect(item);
      if (rect.Bottom > 0 && rect.Top < tree->ClientHeight() && rect.Right > rect.Left) {
        const qx::TPoint centre = tree->ClientToScreen({(rect.Left + rect.Right) / 2, (rect.Top + rect.Bottom) / 2});
        seen += " " + std::to_string(centre.X) + "," + std::to_string(centre.Y);
      }
      seen += "]";
    }
    for (qx::TQXButton* button : analysis->FixButtons()) seen += " fix [" + button->Text()->Text() + ScreenCentre(button) + "]";
    return seen;
  }
  // The statistics windows that show: each row of the tree in tree order with its value.
  static std::string StatisticWindows(qx::TClientSession& session) {
    std::string seen;
    for (int i = 0; i < session.ComponentCount(); ++i) {
      auto* window = dynamic_cast<qx::TQXStatisticDialog*>(session.Components(i));
      if (window == nullptr || !window->Showing()) continue;
      seen += " window \"" + window->GetCaptionContainer()->Text() + "\"";
      qx::TQXTreeItemList* top = window->Tree()->Items();
      for (qx::TQXCustomTreeItem* item = top->Count() > 0 ? top->GetItem(0) : nullptr; item != nullptr; item = item->GetNext()) {
        auto* row = static_cast<qx::TQXTreeItem*>(item);
        seen += " [" + row->Caption() + " " + static_cast<qx::TQXItemValue*>(row->GetValue(1))->GetTextContainer()->Text() + "]";
      }
    }
    return seen;
  }
  // The screen point at the centre of a control, as " x,y".
  static std::string ScreenCentre(qx::TControl* control) {
    if (control == nullptr) return " ?";
    const qx::TPoint centre = control->ClientToScreen({control->Width() / 2, control->Height() / 2});
    return " " + std::to_string(centre.X) + "," + std::to_string(centre.Y);
  }
  // The class constructor, while its desktop shows: the class buttons with their labels, the open
  // class forms with their fields, the model's user classes with the attributes a field could
  // show and the open design menu. Every point is the screen centre of what a click reaches.
  static std::string ConstructorSeen(qx::TClientSession& session) {
    auto* desktop = dynamic_cast<qx::TConstructDesktop*>(session.StartEntity());
    if (desktop == nullptr) return "";
    std::string seen;
    for (int i = 0; i < desktop->GetChildCount(); ++i) {
      auto* field = dynamic_cast<qx::TConstructClass*>(desktop->GetChild(i));
      if (field == nullptr || field->Button() == nullptr) continue;
      seen += " class \"" + field->GetDisplayName() + "\"" + ScreenCentre(field->Button()) + " label";
      for (int l = 0; l < field->Link().Count(); ++l)
        if (auto* label = dynamic_cast<qx::TDecorLabel*>(field->Link().GetItem(l)); label != nullptr && label->Panel() != nullptr)
          seen += " \"" + label->Panel()->Text()->Text() + "\"" + (label->Panel()->Showing() ? "" : " hidden");
    }
    for (int32_t i = 0; i < session.FormCount(); ++i)
      if (auto* form = dynamic_cast<qx::TConstructForm*>(session.GetForm(i)); form != nullptr && form->Window() != nullptr &&
                                                                                form->Window()->Showing())
        seen += " form \"" + form->Window()->GetCaptionContainer()->Text() + "\"" + ScreenCentre(form->Window()) +
                ConstructorFields(form);
    return seen + ModelClasses() + OpenDesignMenu(session) + FuncButtons(session);
  }
  // The functional buttons of the attribute fields in the open class forms (the button at a
  // field's right end that opens the attribute's functional), each as func "<name>" x,y.
  static std::string FuncButtons(qx::TClientSession& session) {
    std::string seen;
    for (int32_t i = 0; i < session.FormCount(); ++i) {
      auto* form = dynamic_cast<qx::TConstructForm*>(session.GetForm(i));
      if (form == nullptr || form->Window() == nullptr || !form->Window()->Showing()) continue;
      for (int c = 0; c < form->GetChildCount(); ++c) {
        auto* field = dynamic_cast<qx::TConstructAttr*>(form->GetChild(c));
        qx::TOMAttr* attr = field != nullptr ? field->Attr() : nullptr;
        qx::TQXButton* button = attr != nullptr && field->Field() != nullptr ? field->Field()->GetButton() : nullptr;
        if (button != nullptr && button->Showing()) seen += " func \"" + attr->Decl->Name + "\"" + ScreenCentre(button);
      }
    }
    return seen;
  }
  // The open design menu over a desktop other than the class constructor's.
  static std::string UserDesktopMenu(qx::TClientSession& session) {
    return dynamic_cast<qx::TConstructDesktop*>(session.StartEntity()) == nullptr ? OpenDesignMenu(session) : "";
  }
  // The fields of a class form: attributes and references by the model's names.
  static std::string ConstructorFields(qx::TScenarioEntity* form) {
    std::string seen;
    for (int i = 0; i < form->GetChildCount(); ++i) {
      auto* field = dynamic_cast<qx::TConstructCustomField*>(form->GetChild(i));
      qx::TOMAttr* attr = field != nullptr ? field->Attr() : nullptr;
      if (attr == nullptr) continue;
      if (auto* data = dynamic_cast<qx::TConstructAttr*>(field))
        seen += " [attr \"" + attr->Decl->Name + "\"" + ScreenCentre(data->Field()) + "]";
      else if (auto* ref = dynamic_cast<qx::TConstructRef*>(field))
        seen += " [ref \"" + attr->Decl->Name + "\" to \"" +
                (field->RelatedClass() != nullptr ? field->RelatedClass()->Decl->Name : std::string()) + "\"" +
                ScreenCentre(ref->Button()) + "]";
    }
    return seen;
  }
  // The model's live user classes (a user class's subclass with "< parent"), each with the attributes a constructor field could show: their
  // value types, the value physic when not 0, "key" for the primary key and an array's named
  // elements; then the result of the constructor's consistency check.
  // An array's element names as " (first,second,...)"; nothing while it names none.
  static std::string ElementNames(const qx::TAttr& attr) {
    std::string names;
    for (int i = 0; i < attr.ElementNames.Count(); ++i) names += (i > 0 ? "," : "") + attr.ElementNames.Get(i);
    return names.empty() ? "" : " (" + names + ")";
  }
  static std::string ModelClasses() {
    qx::TOMGlobal* model = qx::OMGlobal();
    if (model == nullptr) return "";
    std::string seen = " model";
    for (int32_t idt = qx::kStandardTypeCount + 1; idt <= model->TypeCount(); ++idt) {
      qx::TOMType* type = model->TypeByID(idt);
      if (type == nullptr || type->IsDeleted() || !type->Decl->IsUserClass()) continue;
      qx::TOMType* parent = type->ParentType();
      seen += " [" + type->Decl->Name + (parent != nullptr && parent->Decl->IsUserClass() ? " < " + parent->Decl->Name : "") + ":";
      for (qx::TOMAttr* attr = nullptr; type->NextAttr(attr);)
        if (qx::IsPlaceableAttr(*attr) && attr->OwnerType == type)
          seen += " " + attr->Decl->Name + "=" + (attr->ValueType != nullptr ? attr->ValueType->Decl->Name : std::string("?")) +
                  (attr->Decl->Physic != 0 ? "/" + std::to_string(attr->Decl->Physic) : std::string()) +
                  (attr->Decl->IsMainKey ? " key" : "") + ElementNames(*attr->Decl);
      seen += "]";
    }
    // The constructor's consistency check over the loaded model: "consistent" when it finds no
    // defect.
    if (qx::TMetaConstructor* constructor = qx::GetMetaConstructor()) {
      bool issues = false;
      constructor->CheckConsistency(false, issues);
      seen += issues ? " inconsistent" : " consistent";
    }
    return seen;
  }
  // A dialog shown while the constructor desktop shows (a constructor action's dialog or one it
  // opens in turn): its caption and its controls.
  std::string ConstructorDialog(qx::TQXCustomForm* dialog) {
    auto* session = dynamic_cast<qx::TClientSession*>(app_.GetSession());
    if (session == nullptr || dynamic_cast<qx::TConstructDesktop*>(session->StartEntity()) == nullptr ||
        session->DesktopPanel() == nullptr)
      return "";
    return " \"" + dialog->GetCaptionContainer()->Text() + "\"" + DialogEdits(dialog);
  }
  // A page dialog (the entity property dialog), a list dialog (the entity selection) or the creation
  // of a data source shown outside the constructor desktop: its caption and its controls, the page list's rows and the shown page's
  // edits among them. It follows the dialog's notice, so that the words before keep their order.
  std::string ChoiceDialog(qx::TQXCustomForm* dialog) {
    if (dynamic_cast<qx::TQXTreePageDialog*>(dialog) == nullptr && dynamic_cast<qx::TQXCustomListDialog*>(dialog) == nullptr &&
        dynamic_cast<qx::TDSCreateDialog*>(dialog) == nullptr)
      return "";
    auto* session = dynamic_cast<qx::TClientSession*>(app_.GetSession());
    if (session != nullptr && dynamic_cast<qx::TConstructDesktop*>(session->StartEntity()) != nullptr) return "";
    return " \"" + dialog->GetCaptionContainer()->Text() + "\"" + DialogEdits(dialog);
  }
  // The object map's kind choice: its caption and controls, the kinds' rows among them, and the
  // placement options it opened beside itself (over, with theirs).
  static std::string MapDialog(qx::TQXCustomForm* dialog) {
    if (dynamic_cast<qx::TDMapSelectElemKindDialog*>(dialog) == nullptr) return "";
    std::string seen = " \"" + dialog->GetCaptionContainer()->Text() + "\"" + DialogEdits(dialog);
    qx::TWinControl* parent = dialog->Parent();
    for (int i = 0; parent != nullptr && i < parent->ControlCount(); ++i)
      if (auto* options = dynamic_cast<qx::TPutElemOptionsDialog*>(parent->Controls(i)); options != nullptr && options->Showing())
        seen += " over TPutElemOptionsDialog \"" + options->GetCaptionContainer()->Text() + "\"" + DialogEdits(options);
    return seen;
  }
  // The form creation dialog (outside the constructor desktop, whose words tell its dialogs): its
  // caption and its controls.
  std::string FormCreation(qx::TQXCustomForm* dialog) {
    if (dynamic_cast<qx::TFormCreateDialog*>(dialog) == nullptr || !ConstructorDialog(dialog).empty()) return "";
    return " \"" + dialog->GetCaptionContainer()->Text() + "\"" + DialogEdits(dialog);
  }
  // A message box's text, its line breaks as blanks.
  static std::string MessageText(qx::TQXCustomForm* dialog) {
    auto* box = dynamic_cast<qx::TQXMessageBox*>(dialog);
    if (box == nullptr || box->TextPanel() == nullptr) return "";
    std::string text = box->TextPanel()->Text()->Text();
    for (char& c : text)
      if (c == '\r' || c == '\n') c = ' ';
    return " text \"" + text + "\"";
  }
  // The placing wizard and the source choice of a grid or a list: their controls, the trees' rows
  // among them.
  static std::string PlacingDialog(qx::TQXCustomForm* dialog) {
    if (dynamic_cast<qx::TOMDesignPlaceEntityDialog*>(dialog) == nullptr && dynamic_cast<qx::TGridPlaceDialog*>(dialog) == nullptr)
      return "";
    return DialogEdits(dialog);
  }
  // A placed entity's property dialog, beyond its controls (which the dialogs' words tell): on the
  // value-source page, its tabs and the source's actions, each as [tab "caption" x,y] and
  // [action "caption" on|off x,y] while the actions' tab shows.
  static std::string EntityPropDialog(qx::TQXCustomForm* dialog) {
    if (dynamic_cast<qx::TSEPropDialog*>(dialog) == nullptr) return "";
    std::string seen;
    qx::TSEDataPartPropPanel* page = ShownValueSourcePage(dialog);
    if (page == nullptr) return seen;
    qx::TQXTabControl* tabs = page->Tabs();
    for (int32_t i = 0; i < tabs->GetTabCount(); ++i)
      seen += " [tab \"" + tabs->GetTab(i)->Text()->Text() + "\"" + ScreenCentre(tabs->GetTab(i)) + "]";
    qx::TQXTree* tree = page->ActionTree();
    if (!tree->Showing()) return seen;
    qx::TQXTreeItemList* rows = tree->Items();
    for (qx::TQXCustomTreeItem* item = rows->Count() > 0 ? rows->GetItem(0) : nullptr; item != nullptr; item = item->GetNext()) {
      auto* action = dynamic_cast<qx::TDPAction*>(item->Entity());
      const qx::TRect rect = tree->GetItemRect(item);
      if (action == nullptr || rect.Bottom <= 0 || rect.Top >= tree->ClientHeight()) continue;
      const qx::TPoint centre = tree->ClientToScreen({(rect.Left + rect.Right) / 2, (rect.Top + rect.Bottom) / 2});
      seen += " [action \"" + action->Caption() + "\"" + (action->Selected() ? " on " : " off ") +
              std::to_string(centre.X) + "," + std::to_string(centre.Y) + "]";
    }
    return seen;
  }
  static qx::TSEDataPartPropPanel* ShownValueSourcePage(qx::TWinControl* parent) {
    for (int i = 0; i < parent->ControlCount(); ++i) {
      auto* child = dynamic_cast<qx::TWinControl*>(parent->Controls(i));
      if (child == nullptr || !child->Showing()) continue;
      if (auto* page = dynamic_cast<qx::TSEDataPartPropPanel*>(child)) return page;
      if (qx::TSEDataPartPropPanel* page = ShownValueSourcePage(child)) return page;
    }
    return nullptr;
  }
  // The edits, combos, check boxes and captioned buttons that show inside a control, in the order of its
  // children, each with its text and its centre.
  static std::string DialogEdits(qx::TWinControl* control) {
    std::string seen;
    for (int i = 0; i < control->ControlCount(); ++i) {
      auto* child = dynamic_cast<qx::TWinControl*>(control->Controls(i));
      if (child == nullptr || !child->Showing()) continue;
      if (auto* edit = dynamic_cast<qx::TQXEdit*>(child))
        seen += " [edit \"" + edit->Text()->Text() + "\"" + ScreenCentre(edit) + "]" + DroppedItems(edit);
      else if (auto* box = dynamic_cast<qx::TQXCustomCheckBox*>(child))
        seen += " [check \"" + box->Text()->Text() + "\"" + ScreenCentre(box) + (box->Checked() ? " on" : " off") + "]";
      else if (auto* button = dynamic_cast<qx::TQXButton*>(child); button != nullptr && !button->Text()->Text().empty())
        seen += " [button \"" + button->Text()->Text() + "\"" + ScreenCentre(button) + "]";
      else if (button != nullptr && !button->Hint().empty())
        seen += " [tool \"" + button->Hint() + "\"" + ScreenCentre(button) + "]";
      else if (auto* tree = dynamic_cast<qx::TQXTree*>(child))
        seen += " [tree" + ShownTreeRows(tree) + "]";
      else
        seen += DialogEdits(child);
    }
    return seen;
  }
  // Whether a row shows in the tree's rows area (not only under a scroll bar or the header), and
  // the screen point of the middle of its part that shows, where a click reaches it; rows in the
  // client panel's coordinates.
  static bool ShownRowCentre(qx::TQXTree* tree, qx::TQXCustomTreeItem* item, qx::TPoint& centre) {
    const qx::TRect rect = tree->GetItemRect(item);
    const qx::TRect rows = tree->GetItemsRect();
    const int32_t top = std::max(rect.Top, rows.Top);
    const int32_t bottom = std::min(rect.Bottom, rows.Bottom);
    if (rect.Right <= rect.Left || bottom <= top) return false;
    centre = tree->ClientPanel()->ClientToScreen({(rect.Left + rect.Right) / 2, (top + bottom) / 2});
    return true;
  }
  // A data field's main button (a combo's drop button) and, while a combo is dropped, the items it
  // shows in tree order, each with its centre.
  static std::string DroppedItems(qx::TQXEdit* edit) {
    auto* field = dynamic_cast<qx::TQXCustomData*>(edit);
    if (field == nullptr) return "";
    std::string seen = field->GetButton() != nullptr && field->GetButton()->Showing() ? " button" + ScreenCentre(field->GetButton()) : "";
    auto* combo = dynamic_cast<qx::TQXComboBox*>(edit);
    if (combo == nullptr || !combo->IsDropped()) return seen;
    qx::TQXTree* tree = combo->Tree();
    seen += " dropped";
    qx::TQXTreeItemList* top = tree->Items();
    for (qx::TQXCustomTreeItem* item = top->Count() > 0 ? top->GetItem(0) : nullptr; item != nullptr; item = item->GetNext()) {
      qx::TPoint centre;
      if (!ShownRowCentre(tree, item, centre)) continue;
      seen += " [\"" + static_cast<qx::TQXTreeItem*>(item)->Caption() + "\" " + std::to_string(centre.X) + "," +
              std::to_string(centre.Y) + "]";
    }
    return seen;
  }
  // The rows a tree shows in tree order, each with its column texts joined by spaces, the mark "*"
  // after a selected one, and the centre of its row.
  static std::string ShownTreeRows(qx::TQXTree* tree) {
    std::string seen;
    qx::TQXTreeItemList* top = tree->Items();
    for (qx::TQXCustomTreeItem* item = top->Count() > 0 ? top->GetItem(0) : nullptr; item != nullptr; item = item->GetNext()) {
      qx::TPoint centre;
      if (!ShownRowCentre(tree, item, centre)) continue;
      auto* row = static_cast<qx::TQXTreeItem*>(item);
      std::string text = row->Caption();
      for (int32_t column = 1; column < tree->ColumnCount(); ++column)
        if (auto* value = dynamic_cast<qx::TQXItemValue*>(row->GetValue(column)))
          text += " " + value->GetTextContainer()->Text();
      seen += " [\"" + text + "\"" + (item->Selected() ? " *" : "") + " " + std::to_string(centre.X) + "," +
              std::to_string(centre.Y) + "]";
    }
    return seen;
  }
  // The import window: its caption, its tool buttons and tree of tables (DialogEdits, unless the
  // constructor desktop's words told them), the shown page's column headers with their centres,
  // its rows' icons and texts, and the open menu of the window or of a page with its items' centres.
  std::string ImportWindow(qx::TQXCustomForm* dialog) {
    auto* window = dynamic_cast<qx::TQXImportDataDialog*>(dialog);
    if (window == nullptr) return "";
    std::string seen = " import";
    if (ConstructorDialog(dialog).empty()) seen += " \"" + window->GetCaptionContainer()->Text() + "\"" + DialogEdits(window);
    const int shown = window->SelectedTable();
    if (qx::TTablePage* page = window->Page(shown); page != nullptr && page->Showing()) {
      qx::TDataGrid* grid = page->Grid();
      seen += " page " + std::to_string(shown);
      // A column wholly inside the grid's view is marked "shown"; the horizontal bar's right arrow
      // while the bar shows.
      const int32_t view = grid->HorizScroll()->Visible() ? grid->HorizScroll()->PageSize() : grid->Width();
      for (int32_t c = 0; c < grid->GetColumnCount(); ++c) {
        qx::TGridColumn* column = grid->GetColumn(c);
        const bool whole = column->Left() >= 0 && column->Left() + column->Width() <= view;
        seen += " [column \"" + column->Caption()->Text() + "\"" + ScreenCentre(column) + (whole ? " shown" : "") + "]";
      }
      if (grid->HorizScroll()->Visible()) seen += " [scroll right" + ScreenCentre(grid->HorizScroll()->SecondButton()) + "]";
      for (int32_t r = 0; r < grid->RowCount(); ++r) {
        seen += " [row";
        for (int32_t c = 0; c < grid->GetColumnCount(); ++c) {
          qx::TGridCell* cell = grid->GetCellObject({c, r});
          qx::TQXTextContainer* text = cell != nullptr ? cell->GetValue(0)->Text() : nullptr;
          seen += " \"" + (cell != nullptr ? cell->GetImage()->ImageName() : std::string()) +
                  (text != nullptr && !text->Text().empty() ? " " + text->Text() : std::string()) + "\"";
        }
        seen += "]";
      }
    }
    // The import's actions that can run now.
    seen += " ready";
    for (qx::TQXAction* action : {window->ImportTableAction(), window->SyncAction(), window->ImportAllAction()})
      if (action->Enabled()) seen += " [" + action->Caption() + "]";
    if (qx::TQXPopupMenu* menu = OpenMenuOf(window)) seen += " menu" + ShownMenuItems(*menu);
    // The choice dialogs the window opened above itself (a class, an attribute, a reference).
    std::vector<qx::TQXCustomForm*> forms;
    if (qx::TWinControl* main = qx::MainWindow()) CollectModalForms(main, forms);
    for (qx::TQXCustomForm* form : forms)
      if (form != window && form->Showing())
        seen += " over " + form->ClassName() + " \"" + form->GetCaptionContainer()->Text() + "\"" + DialogEdits(form);
    return seen;
  }
  // The open popup menu among the components of the component and of theirs; nil when none.
  static qx::TQXPopupMenu* OpenMenuOf(qx::TComponent* owner) {
    for (int i = 0; i < owner->ComponentCount(); ++i) {
      qx::TComponent* component = owner->Components(i);
      if (auto* menu = dynamic_cast<qx::TQXPopupMenu*>(component); menu != nullptr && menu->IsOpen()) return menu;
      if (qx::TQXPopupMenu* inner = OpenMenuOf(component)) return inner;
    }
    return nullptr;
  }
  // The window system's file dialog while it shows: its title and the text of its name line.
  static std::string FileDialogLine() {
    std::string title;
    std::string name;
    if (!qx::ShownFileDialog(title, name)) return "";
    return " file dialog \"" + title + "\" name \"" + name + "\"";
  }
  // The open design menu: its visible items in order, each with the centre of its row.
  static std::string OpenDesignMenu(qx::TClientSession& session) {
    for (int kind = 0; kind < 5; ++kind) {
      qx::TQXPopupMenu* menu = session.DesignMenu(kind);
      if (menu == nullptr || !menu->IsOpen()) continue;
      return " design menu" + ShownMenuItems(*menu);
    }
    return "";
  }
  // The text an item shows: an owner-drawn item's caption container, else its caption.
  static std::string ShownCaption(const qx::TMenuItem& item) {
    auto* shown = dynamic_cast<const qx::TQXMenuItem*>(&item);
    return shown != nullptr ? shown->CaptionBox()->Text() : item.Caption();
  }
  // The visible items of an open menu in order, each with the centre of its row.
  static std::string ShownMenuItems(qx::TQXPopupMenu& menu) {
    std::string seen;
    for (qx::TCustomControl* window : qx::OpenPopupMenuWindows())
      for (int i = 0; i < menu.Items()->Count(); ++i) {
        qx::TMenuItem* item = menu.Items()->Items(i);
        const qx::TRect row = qx::PopupMenuItemRect(window, item);
        if (row.Right <= row.Left || !item->Visible()) continue;
        const std::string caption = ShownCaption(*item);
        // A menu window is a top-level window: its bounds are screen coordinates.
        const qx::TPoint centre{window->Left() + (row.Left + row.Right) / 2, window->Top() + (row.Top + row.Bottom) / 2};
        seen += " [\"" + caption + "\" " + std::to_string(centre.X) + "," + std::to_string(centre.Y) + "]";
      }
    return seen;
  }
  void Look() {
    const std::string seen = Seen();
    if (seen == last_) return;
    last_ = seen;
    ++count_;
    std::printf("witness: %s\n", seen.c_str());
    std::fflush(stdout);
    if (qx::TQXMainForm* form = app_.MainForm())
      qx::SaveWindowScreenshot(form, qx::PathCombine(folder_, qx::Format("%.2d.png", {count_})));
  }

  qx::TClientApplication& app_;
  std::string folder_;
  std::unique_ptr<qx::TTimer> timer_;
  std::string last_;
  int32_t count_ = 0;
};

// Once started: a picture of the main window, then the window closes (the end-to-end test).
class TAutoClose : public qx::TObject {
public:
  TAutoClose(qx::TClientApplication& app, std::string picture) : app_(app), picture_(std::move(picture)) {
    app.StartedSignal()->Connect(qx::SignalMethod<&TAutoClose::Started>(this));
  }
  void Started(qx::TObject*, intptr_t) {
    std::puts("application started");
    std::fflush(stdout);
    app_.PostCall(qx::DeferredMethod<&TAutoClose::Close>(this));
  }
  void Close() {
    qx::TQXMainForm* form = app_.MainForm();
    if (form == nullptr) return;
    std::printf("main window shown: %s\n", form->Showing() ? "yes" : "no");
    if (!qx::SaveWindowScreenshot(form, picture_)) std::puts("no picture of the main window");
    std::fflush(stdout);
    // The login dialog runs modally over the window: cancelling it ends the program.
    if (qx::TQXCustomForm* dialog = ModalPanel()) {
      dialog->SetModalResult(2);
      return;
    }
    form->Close();
  }

private:
  qx::TClientApplication& app_;
  std::string picture_;
};

int RunProgram(int& argc, char** argv) {
  const std::string name = qx::ACValueAsStr(qx::GetConfigValue("common", "appname"), "quorvantis");
  qx::TProcessSingleton singleton(name);
  if (!name.empty() && singleton.ActivateOther()) {
    // The running instance was asked to come forward; this one ends, and says so.
    const std::string text = qx::AlreadyRunningText(name);
    std::fprintf(stderr, "%s\n", text.c_str());
    qx::TSysLog::WriteTo("Quorvantis2", text);
    return 0;
  }
  qx::SetMMReportAtExit(true);
  try {
    qx::SetProcessPriority(qx::QXGlobalInfo().Priority());
  } catch (const std::exception&) {
    // Raising the priority needs privileges here; the exception log has the refusal and the
    // program runs on at the priority it has.
  }
  qx::StartUI(argc, argv);
  qx::Application->SetTitle(kTitle);
  // What went wrong on the way here (a damaged file moved aside) is told before anything else.
  for (const std::string& notice : qx::TakeStartupNotices()) qx::UIMessageBox(notice, kTitle, qx::MB_OK | qx::MB_ICONWARNING);
  qx::AppSignals()->Install();
  const char* autoclose = std::getenv("QX_TEST_AUTOCLOSE");
  const char* witness_folder = std::getenv("QX_TEST_WITNESS");
  std::unique_ptr<TAutoClose> closer;
  std::unique_ptr<TWitness> witness;
  // The login plug-in brings the data layer up and down with each login.
  try {
    qx::RunClientApplication([&](qx::TClientApplication& app) {
      std::printf("plug-ins made: %d\n", app.Plugins().Count());
      std::fflush(stdout);
      if (autoclose != nullptr) closer = std::make_unique<TAutoClose>(app, autoclose);
      if (witness_folder != nullptr) witness = std::make_unique<TWitness>(app, witness_folder);
    });
  } catch (const std::exception& e) {
    // The program ends without a message; the log keeps the reason.
    qx::TSysLog::WriteTo("Quorvantis2", e.what());
  }
  witness.reset();
  closer.reset();
  if (qx::DataStarter()->Started()) {
    try {
      qx::DataStarter()->Stop();
    } catch (const std::exception& e) {
      qx::DataStarterLog().Write(e.what());
    }
  }
  qx::StopUI();
  return 0;
}

// The model's services the program adds to the core: masks, script functions, structure
// alteration, the constructor, form configurations.
void AddModelServiceUnits(qx::TUnitList& units) {
  units.Add("QXMask", qx::TemplateServiceInitialize, qx::TemplateServiceFinalize);
  units.Add("omInFuncScript", qx::ScriptInFuncsInitialize);
  units.Add("omMetaStructAlteration", qx::MetaStructAlterationInitialize, qx::MetaStructAlterationFinalize);
  units.Add("omMetaConstructor", qx::MetaConstructorInitialize, qx::MetaConstructorFinalize);
  units.Add("FormResMan", qx::RegisterFormConfigurations, [] { qx::SetFormConfigurationsFactory(nullptr); });
}

// The UI's base: images, actions, controls, dialogs, docking, plug-in classes, options.
void AddUiBaseUnits(qx::TUnitList& units) {
  units.Add("ImageMan", qx::ImageManInitialize, qx::ImageManFinalize);
  units.Add("QXActions", qx::ActionsInitialize, qx::ActionsFinalize);
  units.Add("QXControls", qx::ControlsInitialize, qx::ControlsFinalize);
  units.Add("QXDialogs", qx::MessageBoxesInitialize, qx::MessageBoxesFinalize);
  units.Add("QXDock", qx::DockingInitialize, qx::DockingFinalize);
  units.Add("SC_Base", qx::PluginClassesInitialize, qx::PluginClassesFinalize);
  units.Add("AppOptions", qx::AppOptionsInitialize, qx::AppOptionsFinalize);
  units.Add("ActionMan", qx::ActionManInitialize);
  units.Add("ApplicationSignals", qx::AppSignalsInitialize, qx::AppSignalsFinalize);
  units.Add("ScreenShots", {}, qx::ScreenShotsFinalize);
}

// The client and server classes and the form parts that sit on them.
void AddFormPartUnits(qx::TUnitList& units) {
  units.Add("SC_Client", qx::ClientClassesInitialize, qx::ClientClassesFinalize);
  units.Add("SC_Server", qx::ServerClassesInitialize, qx::ServerClassesFinalize);
  units.Add("SC_DataPart", qx::DataPartClassesInitialize, qx::DataPartClassesFinalize);
  units.Add("DataField", qx::EditableFieldClassesInitialize, qx::EditableFieldClassesFinalize);
  units.Add("DP_AttrPart", qx::AttrPartInitialize);
  units.Add("SettingFormChoice", qx::SettingFormChoiceInitialize, qx::SettingFormChoiceFinalize);
  units.Add("DP_ImageBrowser", qx::ImageBrowserInitialize);
  units.Add("DP_Login", qx::LoginPluginInitialize, qx::LoginPluginFinalize);
  units.Add("DesignForms", qx::DesignFormsInitialize);
  units.Add("DP_ActionButtons", qx::ActionButtonsInitialize);
  units.Add("DP_Recalc", qx::RecalcInitialize);
  units.Add("DP_ScriptButton", qx::ScriptButtonInitialize);
  units.Add("DP_Decorations", qx::DecorationsInitialize, qx::DecorationsFinalize);
  units.Add("QXVisualEditor", qx::VisualEditorInitialize, qx::VisualEditorFinalize);
  units.Add("ComProps", qx::PropManInitialize, qx::PropManFinalize);
  units.Add("DP_PropEditor", qx::PropEditorPluginInitialize);
  units.Add("TemplateProp", qx::PropTemplatesInitialize);
  units.Add("VisualPropList", qx::VisualPropsInitialize);
  units.Add("IOTemplProp", qx::IOTemplPropInitialize);
  units.Add("HideZeroProp", qx::HideZeroPropInitialize);
  units.Add("DSSelectProp", qx::DSSelectPropInitialize);
  units.Add("DP_ScenarioControl", qx::ScenarioControlInitialize);
  units.Add("DesignMenuEdit", qx::DesignMenuEditInitialize);
  units.Add("DP_ClassBrowser", qx::ClassBrowserInitialize);
  units.Add("DP_QuickSave", qx::QuickSaveInitialize);
  units.Add("DP_HaltApp", qx::HaltAppInitialize);
  units.Add("OMFormDialogs", qx::ResConfInitialize);
  units.Add("FormSync", qx::FormSyncInitialize);
  units.Add("FormGroupCopy", qx::FormGroupCopyInitialize);
  units.Add("DSPropsDialog", qx::DSPropsDialogInitialize, qx::DSPropsDialogFinalize);
  units.Add("DP_DSProps", qx::DesignerPagesInitialize, qx::DesignerPagesFinalize);
  units.Add("DP_OMEntities", qx::EntityPlacingInitialize);
  units.Add("DP_DataFields", qx::DataFieldsInitialize);
  units.Add("FormListPanel", qx::FormListInitialize, qx::FormListFinalize);
  units.Add("DP_VarsPart", qx::VarsPartInitialize);
  units.Add("DP_Calc", qx::CalcPartInitialize);
  units.Add("DP_ListValue", qx::ListValuePartInitialize);
  units.Add("DP_Search", qx::SearchPartInitialize);
  units.Add("DP_Grid", qx::GridInitialize);
  units.Add("TreeCustom", qx::TreeCustomInitialize, qx::TreeCustomFinalize);
  units.Add("DP_Tree", qx::DPTreeInitialize);
  units.Add("DP_GanttTree", qx::DPGanttTreeInitialize);
  units.Add("DP_Image", qx::DPImageInitialize, qx::DPImageFinalize);
  units.Add("DP_CalcExt", qx::CalcExtPartInitialize);
  units.Add("DP_GridMultiField", qx::GridMultiFieldInitialize);
  units.Add("omListDataReader", qx::ListDataReaderInitialize, qx::ListDataReaderFinalize);
  units.Add("DP_DirectSelection", qx::DirectSelectionInitialize);
}

// Maps and reports.
void AddReportUnits(qx::TUnitList& units) {
  units.Add("QXReportControls", qx::ReportControlsInitialize, qx::ReportControlsFinalize);
  units.Add("DP_Map", qx::DPMapInitialize);
  units.Add("DP_MapExt", qx::DPMapExtUnitInitialize);
  units.Add("DP_ReportEntities", qx::ReportEntitiesInitialize, qx::ReportEntitiesFinalize);
  units.Add("DP_ReportGeneration", qx::ReportGenerationInitialize, qx::ReportGenerationFinalize);
  units.Add("DP_QuickPrint", qx::QuickPrintInitialize);
  units.Add("DP_RepTextPage", qx::RepTextPageInitialize, qx::RepTextPageFinalize);
  units.Add("DP_RepTextFields", qx::RepTextFieldsInitialize);
  units.Add("DP_RepTextList", qx::RepTextListInitialize);
  units.Add("DP_RepTextPlugin", qx::RepTextPluginInitialize);
  units.Add("DP_ReportButton", qx::ReportButtonInitialize);
  units.Add("DP_Reports", qx::ReportsPluginInitialize);
  units.Add("DP_ReportFields", qx::ReportFieldsInitialize);
  units.Add("DP_ReportValues", qx::PrintValuesInitialize);
}

// The designer's and the user's tools: constructor, schemes, actions, options, data tools.
void AddToolUnits(qx::TUnitList& units) {
  units.Add("DP_Constructor", qx::ConstructorInitialize);
  units.Add("DP_ScenarioSave", qx::ScenarioSaveInitialize);
  units.Add("DP_OMSchemes", qx::OMSchemesInitialize);
  units.Add("DP_StdActions", qx::StdActionsInitialize);
  units.Add("DP_EntityClipboard", qx::EntityClipboardInitialize);
  units.Add("DP_EditOrder", qx::EditOrderInitialize);
  units.Add("DP_ScenarioUndo", qx::ScenarioUndoInitialize);
  units.Add("DP_ExecuteInfo", qx::ExecuteInfoInitialize, qx::ExecuteInfoFinalize);
  units.Add("DP_SaveIndicator", qx::SaveIndicatorInitialize);
  units.Add("DP_ScreenShot", qx::ScreenShotInitialize);
  units.Add("ToolbarsProp", qx::ToolbarsPageInitialize);
  units.Add("DP_DesktopOpt", qx::DesktopOptionsInitialize);
  units.Add("DP_Calculator", qx::CalcInitialize);
  units.Add("DP_WindowList", qx::WindowListInitialize);
  units.Add("DP_UserHelp", qx::UserHelpInitialize);
  units.Add("TableDriver", qx::TableDriverInitialize, qx::TableDriverFinalize);
  units.Add("DP_DataImport", qx::DataImportInitialize);
  units.Add("DP_Export", qx::DataExportInitialize);
  units.Add("DP_BlobStore", qx::BlobStorePluginInitialize);
  units.Add("DP_Blob", qx::BlobSourceInitialize);
  units.Add("DP_Users", qx::UsersPluginInitialize);
  units.Add("DP_TransactBrowser", qx::TransactBrowserInitialize);
  units.Add("omAnalyser", qx::ModelAnalysisInitialize, qx::ModelAnalysisFinalize);
  units.Add("DP_OMAnalize", qx::OMAnalizePluginInitialize);
  units.Add("DP_DataAnalysis", qx::DataAnalysisInitialize);
  units.Add("DP_Statistic", qx::StatisticInitialize);
}

// The fiscal register drivers and their adapters.
void AddFiscalUnits(qx::TUnitList& units) {
  units.Add("uFRDriver", qx::FRDriverInitialize);
  units.Add("FunctionUnitFR", qx::FunctionUnitFRInitialize, qx::FunctionUnitFRFinalize);
  units.Add("qxAdapterCustom", qx::QXAdapterCustomInitialize, qx::QXAdapterCustomFinalize);
  units.Add("qxShtrihMFrkAdapter", qx::QXShtrihMFrkAdapterInitialize);
  units.Add("qxCmdServer", qx::QXCmdServerInitialize);
  units.Add("FunctionUnitShtrihMFRK", qx::FunctionUnitShtrihMFRKInitialize, qx::FunctionUnitShtrihMFRKFinalize);
}

// The data sources, the data version alterations and the data starter: last, as they use all above.
void AddDataUnits(qx::TUnitList& units) {
  units.Add("SC_CommonDS", qx::CommonDSInitialize);
  units.Add("SC_DataSource", qx::DataSourceClassesInitialize);
  units.Add("SC_ServerDS", qx::SrvDataSourceClassesInitialize);
  units.Add("omRefValSelector", qx::RefValChoiceInitialize, qx::RefValChoiceFinalize);
  units.Add("DP_DataVersionAlteration", qx::DataVersionAlterationInitialize, qx::DataVersionAlterationFinalize);
  units.Add("TillhouseTaskDVAlt", qx::TillhouseTaskDVAltInitialize, qx::TillhouseTaskDVAltFinalize);
  units.Add("ERPTaskDVAlt", qx::ERPTaskDVAltInitialize, qx::ERPTaskDVAltFinalize);
  units.Add("CourierlineTaskDVAlt", qx::CourierlineTaskDVAltInitialize, qx::CourierlineTaskDVAltFinalize);
  units.Add("DataStarter", qx::DataStarterInitialize, qx::DataStarterFinalize);
  units.Add("omtStarterManager", qx::StarterManagerInitialize);
}

}  // namespace

int main(int argc, char** argv) {
  qx::TUnitList units;
  if (std::getenv("QX_TRACE_UNITS") != nullptr) {
    units.OnStep = [](const std::string& unit, bool initialized) {
      std::printf("%s %s\n", initialized ? "unit started:" : "unit finished:", unit.c_str());
      std::fflush(stdout);
    };
  }
  qx::AddFoundationUnits(units);
  qx::AddModelCoreUnits(units);
  qx::AddEngineUnits(units);
  AddModelServiceUnits(units);
  AddUiBaseUnits(units);
  AddFormPartUnits(units);
  AddReportUnits(units);
  AddToolUnits(units);
  AddFiscalUnits(units);
  AddDataUnits(units);
  try {
    units.Initialize();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  qx::DebugIgnoreClass<qx::EScriptHidden>();
  int code = 1;
  qx::SetProgramUnits(&units);
  try {
    code = RunProgram(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  }
  qx::SetProgramUnits(nullptr);
  units.Finalize();
  return code;
}
