// The Gantt tree: a data tree (views/tree/data_tree.h) drawn in the Gantt control
// (gantt_ctrl.h). Each node is a row of the chart; a Gantt list definition (TDPTreeItemGantt) adds
// to the rows of its nodes one bar per band definition (TGanttBand), whose start, end and label
// come from value sources read at the node's row. A further value source of the entity gives the
// chart's current date, which the user may move by dragging the current-date bar; the value is
// written back through the value source, and the bar snaps to what the value's type holds.
//
// Per group (one filled node list) every band's value sources are copied, bound to the group's
// copy of the template source and kept in the group's named values under "<index>StartDP",
// "<index>EndDP" and "<index>LabelDP". Filling a row reads them at the row. A refill that moves a
// band's start or end by more than a second asks for one date-range update of the chart, posted to
// the main thread once (a burst of changes costs one update).
//
// Stored form: the entity writes, after the tree's values, "CurrentDP" when it has a current-date
// value source ({1: STR class name, 2: the value source's record}); "Scale" is published (always
// stored) and the chart's preset is a per-user setting ("Scale" INT). A Gantt definition writes
// "Bands" on every save: a packed blob whose fields 1..n are the bands in list order, each a
// named-value record ("StartDP", "EndDP", "LabelDP" as above when present; "Color" INT; "Name"
// STR; "VertRange" 8 bytes of two 32-bit percents when not both 0; "AddOneDay" BOOL when true;
// "LabelOpts" the label options' cell; "ShowLabel", "ShowBand" BOOL when false; "LabelTemplate"
// STR when not empty; "LabelPlace" INT when not 1). Absent names keep the initial values. Reading
// numbers the bands 0..n-1 in list order; an unknown value-source class raises the registry's
// error and frees what was read.
//
// The label shows the label value source's text unchanged; LabelTemplate is edited and stored.
//
// Ownership: the entity owns its Gantt control (with tree and chart), its actions, its chart popup
// menu and its current-date value source; a definition owns its bands; a band its three value
// sources and its label options. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "views/gantt/gantt_ctrl.h"
#include "views/tree/data_tree.h"

namespace qx {

class TDPTreeItemGantt;
class TDPGanttTree;

// The date of a value: a date atom's day, an event atom's date and time; 0 for anything else
// (nil, null, another class).
TDateTime DateOfValue(const TAtomVal* value);

// The dates of a filled row: with add_one_day one day is added to the end; a start or end before
// the year 2 makes both 0.
void NormalizeBandDates(TDateTime& start, TDateTime& end, bool add_one_day);

class TGanttBand : public TObject {
  QX_CLASS(TGanttBand, TObject)

public:
  // Colour $FF0000, label right of the bar, label and bar shown, the label's own font "Tahoma".
  TGanttBand();
  ~TGanttBand() override;
  TGanttBand(const TGanttBand&) = delete;
  TGanttBand& operator=(const TGanttBand&) = delete;

  TCustomDataPart* StartPart() const { return start_part_.get(); }
  TCustomDataPart* EndPart() const { return end_part_.get(); }
  TCustomDataPart* LabelPart() const { return label_part_.get(); }
  // Each frees the old value source and binds the new one (BindPart).
  void SetStartPart(std::unique_ptr<TCustomDataPart> part);
  void SetEndPart(std::unique_ptr<TCustomDataPart> part);
  void SetLabelPart(std::unique_ptr<TCustomDataPart> part);
  // With an item in a tree entity and a value source without a session yet: the item's template
  // source, the entity's session, row mode, prepared.
  void BindPart(TCustomDataPart* part);

  TDPTreeItemGantt* Item = nullptr;
  TColor Color = 0xFF0000;
  int32_t Index = 0;
  std::string Name;
  int32_t TopPercent = 0;
  int32_t BottomPercent = 0;
  bool AddOneDay = false;
  bool ShowLabel = true;
  bool ShowBand = true;
  std::string LabelTemplate;
  uint8_t LabelPlace = 1;
  TQXTextContainer& LabelOpts() const { return *label_opts_; }
  bool AutoVertRange() const { return TopPercent == 0 && BottomPercent == 0; }

  // The item, copies of the three value sources and the visible values; not the index.
  void AssignBand(const TGanttBand& source);
  void SaveTo(TObjMaker& maker) const;
  void LoadFrom(TObjMaker& maker);

private:
  void SetPart(std::unique_ptr<TCustomDataPart>& slot, std::unique_ptr<TCustomDataPart> part);

  std::unique_ptr<TCustomDataPart> start_part_;
  std::unique_ptr<TCustomDataPart> end_part_;
  std::unique_ptr<TCustomDataPart> label_part_;
  std::unique_ptr<TQXTextContainer> label_opts_;
};

class TDPTreeItemGantt : public TDPTreeItemDSListCustom {
  QX_CLASS(TDPTreeItemGantt, TDPTreeItemDSListCustom)

public:
  explicit TDPTreeItemGantt(TComponent* owner) : TDPTreeItemDSListCustom(owner) {}
  ~TDPTreeItemGantt() override;

  int32_t BandCount() const { return static_cast<int32_t>(bands_.size()); }
  TGanttBand* Band(int32_t i) const { return bands_.at(static_cast<size_t>(i)).get(); }
  // Index := the count before adding; Item := this.
  TGanttBand* AddBand(std::unique_ptr<TGanttBand> band);
  // Frees the band; the others keep their indexes.
  void RemoveBand(TGanttBand* band);
  // Swaps with the neighbour; nothing at the ends or for a band not listed.
  void MoveBand(TGanttBand* band, int32_t delta);

  // The group key of a band's value source: "%dStartDP", "%dEndDP" or "%dLabelDP".
  static std::string PartKey(int32_t index, const char* kind);

  void SaveTo(TObjMaker& maker) override;
  void LoadFrom(TObjMaker& maker) override;
  void EntityChanged() override;
  bool EditProperties(TControl* anchor) override;
  void AssignItem(const TDPTreeItemCustom& source) override;
  TQXCustomTreeItem* CreateNode(TObject* parent) override;
  void NodeFilled(TQXCustomTreeItem* node, int32_t row) override;
  void SourceChanged() override;
  void GroupCreated(TDSListGroup* group) override;

  static void GetCaption(TClass, std::string& text) { text = "Список объектов диаграммы Гантта"; }
  static void GetIconName(TClass, std::string& text) { text = "vector_active"; }

private:
  std::vector<std::unique_ptr<TGanttBand>> bands_;
};

class TDPGanttTree : public TDPTreeCustom {
  QX_CLASS(TDPGanttTree, TDPTreeCustom)

public:
  // The actions and the chart popup menu, one column "Колонка 1" of 100, header shown 40 high,
  // grey rows, whole-row selection, scale tsDays, per-user settings kept.
  explicit TDPGanttTree(TComponent* owner);
  ~TDPGanttTree() override;

  int Scale() const { return scale_; }
  // When different: stored, then ApplyScale.
  void SetScale(int value);
  void ApplyScale();
  TQXGanttTreeCtrl* GanttControl() const { return ctrl_; }
  TQXGanttPanel* Chart() const { return ctrl_ != nullptr ? ctrl_->Panel() : nullptr; }
  TCustomDataPart* CurrentDatePart() const { return current_part_.get(); }
  // Detaches and frees the old value source, binds the new one and follows its value.
  void SetCurrentDatePart(std::unique_ptr<TCustomDataPart> part);
  TQXPopupMenu* ChartMenu() const { return chart_menu_; }
  TQXAction* ZoomInAction() const { return zoom_in_; }
  TQXAction* ZoomOutAction() const { return zoom_out_; }
  TQXAction* SetDateAction() const { return set_date_; }
  bool DateRangePending() const { return range_pending_; }

  // Posts UpdateDateRange once unless one is pending.
  void RequestDateRange();
  void UpdateDateRange();
  // delta −1 zooms in, +1 out, within tsMinutes..tsHalfYear; the left-edge date stays.
  void Zoom(int delta);
  // The chart's current date at the client x of the chart (the popup point for the action).
  void SetDateAt(int32_t x);
  void HandleCurDatePartChanged();
  void HandleCurDateChanged();
  // The set-date action's caption for the chart's client x.
  void HandlePopup(int32_t x);

  void CreateVisual() override;
  void DestroyVisual() override;
  void VisualCreated() override;
  // The chart freed by its parent (a desktop frees its panel's controls before its entities) is
  // forgotten.
  void Notification(TComponent* component, TComponentOperation operation) override;
  void AfterLoad() override;
  void DataSourceChanged(TCustomDataSource* old_source) override;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) override;
  bool IsEditable() const override { return true; }
  void LoadUserSettings(TObject* store) override;
  void SaveUserSettings(TObject* store) override;
  void ModeChanged() override;
  void ListPropPanels(std::vector<TClass>& panels) override;
  void GetKindCaption(std::string& text) override { text = "Дерево с диаграммой Гантта"; }
  TQXImage* GetIcon() override;
  void ApplyVisualOptions() override;

  static void DeclareProperties(TPropertyDeclarer<TDPGanttTree>& d);

private:
  void BindCurrentDatePart();
  // The chart's current date set without its change event.
  void SetChartDateQuietly(TDateTime date);

  TQXGanttTreeCtrl* ctrl_ = nullptr;  // owned by the entity as a component
  bool range_pending_ = false;
  TQXPopupMenu* chart_menu_ = nullptr;
  TQXAction* zoom_in_ = nullptr;
  TQXAction* zoom_out_ = nullptr;
  TQXAction* set_date_ = nullptr;
  int scale_ = tsDays;
  std::unique_ptr<TCustomDataPart> current_part_;
  int32_t popup_x_ = 0;
};

// The unit "GanttTree": the entity and the definition in their registries.
void GanttTreeInitialize();

}  // namespace qx
