// The Gantt tree in the form designer: the plug-in "Дерево Гантта" with its place action
// ("PlaceGantTreeAction", offered by TActionGanttTreeMapper where a data tree may be placed), the
// entity's pages and the dialogs of a Gantt list and of a band:
//   "Свойства диаграммы Гантта"        the content page with labels and Gantt lists, and the scale
//   "Текущая дата диаграммы Гантта"     the current-date value source
//   "Свойства списка объектов"          a Gantt list: its source, its fields and its bands
//   "Диапазоны"                        the bands, changed at once (add, edit on a copy, delete,
//                                       up, down)
//   "Свойства диапазона"                a band: name, one day added, vertical range, its look (a
//                                       property panel over TDPGanttBandPropAdapter) and its
//                                       start, end and label value sources.
// Dialogs run through DesignDialogRunner() (tree_design.h). Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "views/gantt/gantt_tree.h"
#include "views/tree/tree_design.h"

namespace qx {

class TPropEditorSimplePanel;
class TQXComboBox;
class TQXGroupBox;

class TGanttTreePlugin : public TCoreClientPlugin {
  QX_CLASS(TGanttTreePlugin, TCoreClientPlugin)

public:
  explicit TGanttTreePlugin(TCustomApplication* application);
  ~TGanttTreePlugin() override;
  static TGanttTreePlugin* Current();

  TDesignAction* PlaceGanttTreeAction() const { return place_action_; }
  void SessionStarted() override;
  TDPGanttTree* PlaceGanttTree();

private:
  TDesignAction* place_action_ = nullptr;
};

class TActionGanttTreeMapper : public TCustomActionMapper {
  QX_CLASS(TActionGanttTreeMapper, TCustomActionMapper)

public:
  explicit TActionGanttTreeMapper(TComponent* owner) : TCustomActionMapper(owner) {}
  void MapActions() override;
};

// The content page with labels and Gantt lists, and "Текущий масштаб" first.
class TGanttTreePropPanel : public TTreeItemsPropPanelCustom {
  QX_CLASS(TGanttTreePropPanel, TTreeItemsPropPanelCustom)

public:
  explicit TGanttTreePropPanel(TComponent* owner);
  TQXComboBox* ScaleCombo() const { return scale_combo_; }
  bool LoadValues() override;
  bool ApplyChanges() override;

private:
  TQXComboBox* scale_combo_ = nullptr;
};

class TGanttTreeCurDatePropPanel : public TSEPropPanel {
  QX_CLASS(TGanttTreeCurDatePropPanel, TSEPropPanel)

public:
  explicit TGanttTreeCurDatePropPanel(TComponent* owner);
  TSelectDataPartPropPanel* PartPage() const { return part_page_; }
  bool LoadValues() override;
  // The page's choice becomes the entity's current-date value source.
  bool ApplyChanges() override;

private:
  TDPGanttTree* Tree() const { return dynamic_cast<TDPGanttTree*>(Entity()); }
  TSelectDataPartPropPanel* part_page_ = nullptr;
};

class TDPGanttItemBandsPropPanel : public TQXPropPanelCustom {
  QX_CLASS(TDPGanttItemBandsPropPanel, TQXPropPanelCustom)

public:
  explicit TDPGanttItemBandsPropPanel(TComponent* owner);
  TDPTreeItemGantt* Item = nullptr;
  TQXTree* List() const { return list_; }
  TQXAction* AddAction() const { return add_action_; }
  TQXAction* EditAction() const { return edit_action_; }
  TQXAction* DeleteAction() const { return delete_action_; }
  TQXAction* UpAction() const { return up_action_; }
  TQXAction* DownAction() const { return down_action_; }
  // The band's name, its index when the name is empty.
  static std::string BandCaption(const TGanttBand& band);

  bool LoadValues() override;
  void AddBand();
  void EditSelected();
  void DeleteSelected();
  void MoveSelected(int32_t delta);
  void UpdateActions();

private:
  TGanttBand* SelectedBand() const;
  void ShowBand(TQXCustomTreeItem* node, const TGanttBand& band);

  TQXTree* list_ = nullptr;
  TQXAction* add_action_ = nullptr;
  TQXAction* edit_action_ = nullptr;
  TQXAction* delete_action_ = nullptr;
  TQXAction* up_action_ = nullptr;
  TQXAction* down_action_ = nullptr;
};

class TDPGanttItemPropDialog : public TQXTreePageDialog {
  QX_CLASS(TDPGanttItemPropDialog, TQXTreePageDialog)

public:
  explicit TDPGanttItemPropDialog(TComponent* owner);
  void SetItem(TDPTreeItemGantt* item);
  TDPDSListPropPanel* ListPage() const { return list_page_; }
  TDPFieldsPropPanel* FieldsPage() const { return fields_page_; }
  TDPGanttItemBandsPropPanel* BandsPage() const { return bands_page_; }

private:
  TDPDSListPropPanel* list_page_ = nullptr;
  TDPFieldsPropPanel* fields_page_ = nullptr;
  TDPGanttItemBandsPropPanel* bands_page_ = nullptr;
};

class TDPGanttBandPropDialog : public TQXTreePageDialog {
  QX_CLASS(TDPGanttBandPropDialog, TQXTreePageDialog)

public:
  explicit TDPGanttBandPropDialog(TComponent* owner);
  ~TDPGanttBandPropDialog() override;
  TGanttBand* Band = nullptr;
  TQXEdit* NameEdit() const { return name_edit_; }
  TQXCheckBox* AddDayBox() const { return add_day_box_; }
  TQXCheckBox* AutoBox() const { return auto_box_; }
  TQXSpinEdit* TopEdit() const { return top_edit_; }
  TQXSpinEdit* BottomEdit() const { return bottom_edit_; }
  TPropEditorSimplePanel* LookPanel() const { return look_panel_; }
  TSelectDataPartPropPanel* StartPage() const { return start_page_; }
  TSelectDataPartPropPanel* EndPage() const { return end_page_; }
  TSelectDataPartPropPanel* LabelPage() const { return label_page_; }

  void BeforeShow() override;
  bool Apply() override;
  // The spin edits follow the check box.
  void UpdateRangeEdits();

private:
  TQXEdit* name_edit_ = nullptr;
  TQXCheckBox* add_day_box_ = nullptr;
  TQXCheckBox* auto_box_ = nullptr;
  TQXSpinEdit* top_edit_ = nullptr;
  TQXSpinEdit* bottom_edit_ = nullptr;
  TPropEditorSimplePanel* look_panel_ = nullptr;
  TSelectDataPartPropPanel* start_page_ = nullptr;
  TSelectDataPartPropPanel* end_page_ = nullptr;
  TSelectDataPartPropPanel* label_page_ = nullptr;
};

// The unit "DP_GanttTree": the entity and definition (GanttTreeInitialize), the plug-in, the
// mapper and the chart's property adapter.
void DPGanttTreeInitialize();

}  // namespace qx
