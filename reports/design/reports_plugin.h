// The form plug-in "Отчеты": it loads report forms (declaration type 2) as report form entities and
// offers the design actions that put report panels, labels, frames and tables on report pages; the
// table wizard asks for the new table's list source and whether it gets a header and a footer. The
// action mapper decides which of these (and of some standard actions) apply to the selected entity.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "controls/dialogs/master_dialog.h"
#include "forms/core/form_entity.h"
#include "reports/graphic/report_entities.h"
#include "runtime/client/client_session.h"
#include "runtime/core/runtime_types.h"

namespace qx {

class TCustomDataSource;
class TDReportButton;
class TDSList;
class TPlaceReportMaster;
class TDSListTree;
class TQXCheckBox;

// "Размещение таблицы": page 1 "Укажите источник данных для таблицы" (the list sources of the
// table's directory, filled when entered; a double click goes on; Finish only with a source
// selected), page 2 "Настройте создаваемую таблицу" ("Создать заголовок", checked at start, and
// "Создать подвал"). Finish binds the table to the source and adds the header and footer chosen.
class TReportPlaceTableDialog : public TQXMasterDialog {
  QX_CLASS(TReportPlaceTableDialog, TQXMasterDialog)

public:
  explicit TReportPlaceTableDialog(TComponent* owner);
  ~TReportPlaceTableDialog() override;

  // The table the dialog sets up; not owned.
  void SetTable(TReportTable* table) { table_ = table; }
  TReportTable* Table() const { return table_; }
  TDSListTree* SourceTree() const { return tree_; }
  TQXMasterPage* SourcePage() const { return source_page_; }
  TQXMasterPage* SetupPage() const { return setup_page_; }
  TQXCheckBox* HeaderBox() const { return header_box_; }
  TQXCheckBox* FooterBox() const { return footer_box_; }

  TQXMasterPage* GetNextPage() override;
  // Entering the source page fills its tree.
  void ShowPage(TQXMasterPage* page) override;
  void UpdateState() override;
  bool Apply() override;

private:
  void FillSources();

  TReportTable* table_ = nullptr;
  std::unique_ptr<TDSList> sources_;
  TQXMasterPage* source_page_ = nullptr;
  TQXMasterPage* setup_page_ = nullptr;
  TDSListTree* tree_ = nullptr;
  TQXCheckBox* header_box_ = nullptr;
  TQXCheckBox* footer_box_ = nullptr;
};

class TReportsPlugin : public TCustomFormPlugin {
  QX_CLASS(TReportsPlugin, TCustomFormPlugin)

public:
  // "Отчеты" (category "Дизайн", image "list:printer") and its five design actions.
  explicit TReportsPlugin(TCustomApplication* application);
  ~TReportsPlugin() override;

  // The current plug-in; nil outside its life.
  static TReportsPlugin* Current();

  TDesignAction* PlaceReportButtonAction() const { return place_button_; }
  TDesignAction* PlaceMainPanelAction() const { return place_main_panel_; }
  TDesignAction* PlaceLabelAction() const { return place_label_; }
  TDesignAction* PlacePanelAction() const { return place_panel_; }
  TDesignAction* PlaceTableAction() const { return place_table_; }

  // The base, then the five actions join the session.
  void SessionStarted() override;
  // A new report form owned by the load's owner.
  TCustomFormEntity* CreateFormEntity() override;
  // Only forms of declaration type 2 (report); others are left to other plug-ins.
  void LoadFormEntity() override;

  // The button wizard on the desktop at the selection's point over the sources of the selected
  // entity's directory; on Finish a report button in the selected entity bound to the chosen
  // source, attribute and form, placed at the drop point, shown and selected (freed when a step
  // fails). Nil when cancelled or without a selection.
  TDReportButton* PlaceReportButton();
  // Runs the button wizard modally; true for Finish. Tests put their own answer here.
  std::function<bool(TPlaceReportMaster& master)> RunButtonMaster;
  // A main panel on the selected report page, selected; nil when the selection is no page.
  TReportPanel* PlaceMainPanel();
  // A frame or a text in the selected report item at the selection's point, selected.
  TReportDecor* PlaceDecor(TDecorType type);
  // A table with its data line in the selected report item, placed and selected, then the table
  // wizard at the selection's point: Finish sizes it to 50 a panel, Cancel frees it. Nil when
  // cancelled or when the selection is no report item.
  TReportTable* PlaceReportTable();
  // Runs the table wizard modally; true for Finish. Tests put their own answer here.
  std::function<bool(TReportPlaceTableDialog& dialog)> RunTableDialog;

private:
  TClientSession* Session() const;
  TReportItem* SelectedItem() const;
  // Placed at the selection's drop point with the grid step of the page control that shows the
  // parent, then focused.
  void PlaceAndSelect(TReportItem* item);

  TDesignAction* place_button_ = nullptr;  // owned as components
  TDesignAction* place_main_panel_ = nullptr;
  TDesignAction* place_label_ = nullptr;
  TDesignAction* place_panel_ = nullptr;
  TDesignAction* place_table_ = nullptr;
};

// Offers "PlaceReportButton" on data forms and panels of the form designer, the report actions on
// report pages, panels and decorations, "ShowDSProps" and "PlaceAction" where they apply, and
// suppresses deleting a data line or a page, "VisualProps" and "CreatePanelAction" in text reports,
// and "PlaceAction" on tables.
class TRepActionMapper : public TCustomActionMapper {
  QX_CLASS(TRepActionMapper, TCustomActionMapper)

public:
  explicit TRepActionMapper(TComponent* owner) : TCustomActionMapper(owner) {}
  void MapActions() override;
};

// The unit's start-up: the plug-in and the mapper in their registries.
void ReportsPluginInitialize();

}  // namespace qx
