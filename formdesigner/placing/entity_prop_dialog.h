// The property dialog of a placed scenario entity, its common page, and the command that lists the
// data sources a form or a decoration panel provides.
//
// - TSEPropDialog ("Свойства сущности", image "field_props"): a tree-page dialog over one entity.
//   Its pages are the entity's own list of page classes (ListPropPanels), in that order, one page
//   per class that derives from TSEPropPanel (other classes get none), each given the entity. The
//   dialog is named "<entity class>_PropDialog", so that its size, position and the pages' stored
//   controls are kept per entity class. Ok applies every page in order; the tree-page dialog
//   refuses while a shown page cannot apply.
// - TSEDSPropPanel ("Общие свойства", image "view"): the entity's data source, chosen among every
//   source of its directory, and its hint. Applying binds the entity to the chosen source (none
//   when nothing is chosen) and sets the hint. "Показать источник данных" opens the source's
//   properties dialog next to the command, owned by the client session and not modal; closing it
//   hides it.
// - TDSPropsPlugin ("Список источников данных") puts "Предоставляемые источники данных"
//   (ShowDSProps) into every session's actions; TDSPropsActionMapper offers it for a design form
//   or a decoration panel. It runs the data-source list of the selected entity modally on the
//   main window's desktop panel.
//
// DesignerPagesInitialize (unit "DP_DSProps") registers the plug-in, the mapper, the common page
// for the forms' buttons, fields, grids and columns, and the value-source page of
// value_source_page.h for their fields and columns (forms/fields/designer_pages.h);
// DesignerPagesFinalize takes the pages back. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "controls/dialogs/tree_page_dialog.h"
#include "runtime/client/client_session.h"
#include "runtime/client/placed_entity.h"
#include "runtime/core/plugins.h"
#include "runtime/core/runtime_types.h"

namespace qx {

class TDSList;
class TDSSelectCombo;
class TQXEdit;

class TSEPropDialog : public TQXTreePageDialog {
  QX_CLASS(TSEPropDialog, TQXTreePageDialog)

public:
  // The size and the page list's share of the width that a dialog opens with before the user
  // sized it (the stored state of its entity class wins).
  static constexpr int32_t kDefaultWidth = 900;
  static constexpr int32_t kDefaultHeight = 600;
  static constexpr float kPageListPercent = 25;

  explicit TSEPropDialog(TComponent* owner);

  // The edited entity; not owned.
  TComponent* Entity() const { return entity_; }
  // Another component: the dialog takes its name from the component's class and its pages from
  // the component's list, the pages of a previous component going first. Nil keeps no pages.
  void SetEntity(TComponent* component);

private:
  void BuildPages();
  void FreePages();

  TComponent* entity_ = nullptr;
};

class TSEDSPropPanel : public TSEPropPanel {
  QX_CLASS(TSEDSPropPanel, TSEPropPanel)

public:
  explicit TSEDSPropPanel(TComponent* owner);
  // The combo lets go of the list before the list goes.
  ~TSEDSPropPanel() override;

  TDSSelectCombo* SourceCombo() const { return source_combo_; }
  TQXEdit* HintEdit() const { return hint_edit_; }
  TQXAction* ShowSourceAction() const { return show_source_action_; }
  // The sources the combo offers (owned; the sources are the directory's).
  const TDSList* Sources() const { return sources_.get(); }

  // The sources of the entity's whole directory, the bound one selected, and the entity's hint.
  bool LoadValues() override;
  // The entity bound to the selected source (none without one) and its hint set.
  bool ApplyChanges() override;
  // The properties dialog of the selected client source, shown without waiting; nil when none is
  // selected. The client session owns it.
  TQXCustomDialog* ShowSource();

private:
  TScenarioEntity* ScenarioEntity() const;

  TDSSelectCombo* source_combo_ = nullptr;
  TQXEdit* hint_edit_ = nullptr;
  TQXAction* show_source_action_ = nullptr;
  std::unique_ptr<TDSList> sources_;
};

class TDSPropsPlugin : public TCoreClientPlugin {
  QX_CLASS(TDSPropsPlugin, TCoreClientPlugin)

public:
  explicit TDSPropsPlugin(TCustomApplication* application);

  TDesignAction* ShowDSPropsAction() const { return show_ds_props_; }

  void SessionStarted() override;
  // The data-source list of the session's selected entity, run modally; nothing without one.
  void ShowDSProps();

private:
  TDesignAction* show_ds_props_ = nullptr;
};

class TDSPropsActionMapper : public TCustomActionMapper {
  QX_CLASS(TDSPropsActionMapper, TCustomActionMapper)

public:
  explicit TDSPropsActionMapper(TComponent* owner) : TCustomActionMapper(owner) {}
  // ShowDSProps for a selected design form or decoration panel.
  void MapActions() override;
};

void DesignerPagesInitialize();
void DesignerPagesFinalize();

}  // namespace qx
