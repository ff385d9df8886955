// The scenario grid: a list data source's current page shown as a table on a form. Each child
// entity is one column (grid_columns.h) drawing its cells from its value source. The grid pages
// through the list on the server's side (keys, wheel, the vertical bar), creates, modifies and
// deletes objects inside the grid or through an object form, copies and pastes a row as
// tab-separated text and carries a context menu of its own actions and its columns'.
//
// The row text: every field is the column's text with each tab and backslash written as "\" and
// two lower-case hexadecimal digits ("\09", "\5c"); fields are joined by single tabs. Pasted text
// is outside input: it is split at tabs, unescaped with bounds (a backslash not followed by two
// hexadecimal digits stays as it is), and fields beyond the last column are dropped.
//
// The vertical bar: over a filtered list (whose size the server does not count) it is a lever of
// five positions — 0 to the start, 1 a page back, 2 a refresh, 3 a page on, 4 to the end — resting
// at 0, 2 or 4 by whether objects lie before and after the page; otherwise it shows the page's
// place in the whole list.
//
// Per-user row height: the configuration store "DP_Grid", INT value "DefaultRowHeight"; a new grid
// takes it, the grid's page writes it.
//
// In a form that a selection setting opened, the grid is enabled (and focused) only while its
// source's level of the choice is the current one.
//
// Main thread only. Scroll requests and row moves beyond the page are posted to the main thread's
// queue, so the control finishes handling the input first; at most one row move is pending.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/grid/cell_grid.h"
#include "runtime/client/placed_entity.h"

namespace qx {

class TClDataSource;
class TDGridColumn;
class TFormLoadOptions;
class TQXPopupMenu;
class TSCModalFormCaller;
class TOMAttrAddr;

// The steps of a reference selection (0 select, 2 back, 3 show subset, 4 up) as the form's
// selection setting offers them.
class TGridSelectionSteps {
public:
  virtual ~TGridSelectionSteps() = default;
  virtual bool StepAllowed(int32_t step) = 0;
  virtual void SendStep(int32_t step) = 0;
};

enum TGridModifyMode : uint8_t { gmmNone = 0, gmmInternal = 1, gmmForm = 2 };

// --- the row text ---
// One field: tabs and backslashes escaped.
std::string EscapeRowField(std::string_view text);
// The fields joined by single tabs (n fields, n - 1 tabs).
std::string JoinRowFields(const std::vector<std::string>& fields);
// At most max_fields fields of the text, each unescaped; the rest is dropped. An empty text has
// no fields.
std::vector<std::string> SplitRowText(std::string_view text, size_t max_fields);
// The text under the copy notification: at most 100 characters, the first 48, "...", the last 49.
std::string CopyNoticeText(std::string_view text);

// --- the vertical bar ---
// The lever position of a filtered page by its NavFlags; -1: the bar hides.
int32_t LeverPosition(uint8_t nav_flags);
// A move asked of the client source: kind 0 rows, 1 pages, 2 start (-1) or end (+1), 3 scroll.
struct TGridMove {
  int32_t Kind = 0;
  int32_t Amount = 0;
};
// The move of a scroll request (the platform's scroll codes). Not filtered: scroll by delta.
// Filtered: by code, and at the end of a thumb drag by the lever's position. False: no move.
bool ScrollRequestMove(bool filtered, uint8_t code, int32_t lever_position, int32_t delta, TGridMove& move);

// The grid control: a cell grid whose last column may take the rest of the width.
class TQXGridCtrl : public TQXCellGrid {
  QX_CLASS(TQXGridCtrl, TQXCellGrid)

public:
  explicit TQXGridCtrl(TComponent* owner) : TQXCellGrid(owner) {}

  bool AutoSizeLast() const { return auto_size_last_; }
  // A changed value is stored and the last column adjusted.
  void SetAutoSizeLast(bool value);
  // With AutoSizeLast and columns: the last column's width := client width minus the others'.
  void AdjustLastColumn();

  // Offered first; a key set to 0 is consumed.
  std::function<void(uint16_t& key, TShiftState shift)> OnGridKeyDown;
  std::function<void(char32_t& key)> OnGridKeyPress;
  // After the last column was adjusted to a new client size.
  std::function<void()> OnResized;

  void ClientResized() override;
  // 5 x 5 whatever the rows: containers that size around their children do not grow around it.
  TSize GetContentExtent() override { return {5, 5}; }

protected:
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void KeyPress(char32_t& key) override;

private:
  bool auto_size_last_ = false;
};

class TDGrid : public TScenarioEntity {
  QX_CLASS(TDGrid, TScenarioEntity)

public:
  // EditStop false, OptTrackSource set; the eleven actions and the menu made.
  explicit TDGrid(TComponent* owner);
  ~TDGrid() override;

  // --- published ---
  TGridModifyMode CreateMode() const { return create_mode_; }
  void SetCreateMode(TGridModifyMode value) { create_mode_ = value; }
  TGridModifyMode ModifyMode() const { return modify_mode_; }
  void SetModifyMode(TGridModifyMode value) { modify_mode_ = value; }
  bool DeleteDisabled() const { return delete_disabled_; }
  void SetDeleteDisabled(bool value);
  bool LastColumnAutoSize() const { return last_column_auto_size_; }
  void SetLastColumnAutoSize(bool value) { last_column_auto_size_ = value; }
  bool DefineSlaveList() const { return define_slave_list_; }
  void SetDefineSlaveList(bool value) { define_slave_list_ = value; }
  const TOMAttrAddr* ModifyPath() const { return modify_path_.get(); }
  void SetModifyPath(std::unique_ptr<TOMAttrAddr> path);

  TQXGridCtrl* GridCtrl() const { return grid_ctrl_; }
  TClDataSource* Source() const;
  TFormLoadOptions* FormOptions() const { return form_options_.get(); }
  // Options for the source's class when there are none and a source is bound.
  void EnsureFormOptions();
  TQXActionList* GridActions() const { return grid_actions_; }
  TQXActionList* ColumnActions() const { return column_actions_; }
  TQXPopupMenu* PopupMenu() const { return popup_menu_; }
  TSignal* UpdateActionsSignal() const { return update_actions_signal_; }
  TSignal* CreateSignal() const { return create_signal_; }
  // Whether a step is allowed, and sending one, when set; nil: the selection setting of the grid's
  // form (GetSetting) is asked, and without one the step actions stay hidden.
  TGridSelectionSteps* SelectionSteps = nullptr;
  // A column sets it while it is current.
  TQXCustomAction* DefaultAction = nullptr;
  int32_t PendingMove() const { return pending_move_; }
  int32_t LastColumnWidth() const { return last_column_width_; }

  // The actions, 0-based in list order: create, show subset, select, modify, apply, cancel,
  // delete, back, up, copy row, paste row.
  TQXAction* GridAction(int32_t index) const;

  // --- for the columns ---
  int32_t GetColumnCount() const;
  // The column entity bound to the control column; a foreign column raises EInvalidCast.
  TDGridColumn* GetColumn(int32_t index) const;
  // Twice keeps one entry.
  void AddColumnAction(TQXCustomAction* action);
  void RemoveColumnAction(TQXCustomAction* action);
  void GoToNextEditableColumn();
  int32_t FindEditableColumn(int32_t from);
  bool IsCurrentColumnEditable();
  void StartEditColumn(int32_t column, uint8_t reason);
  void StartEditFirstEditableColumn();

  // --- operations ---
  void CreateRow();
  void ModifyRow();
  void BeginInternalEdit();
  bool CanModifyWithForm(uint8_t mode);
  void DeleteRow();
  void CopyRow();
  void PasteRow();
  void SendPageSize();
  void UpdateScrollBar();
  void UpdateActionVisibility();
  void UpdateDefaultAction();
  void UpdateColumnMenu();
  void RefreshRowButtons(int32_t row);
  // The rows of the control's row area.
  int32_t RowsThatFit();

  // --- the control's notifications (public for the tests' sake of driving them) ---
  void HandleKeyDown(uint16_t& key, TShiftState shift);
  void HandleKeyPress(char32_t& key);
  void HandleWheel(int32_t& amount);
  void HandleScroll(uint8_t code, int32_t position);
  void PerformScroll();
  void ValidateCellMove(TPoint& cell);
  void PerformPendingMove();
  void HandleCellChanged();
  void HandleDoubleClick();
  // The right button released in run mode: the column's actions brought up to date, the context
  // menu at the mouse.
  void HandleRightClick(TMouseButton button, int32_t x, int32_t y);
  void HandleResize();
  void HandleEnter();
  // The selection setting's source signal (a TSettingSourceState): for the grid's own source the
  // control is enabled and focused while that source's level is current, disabled otherwise.
  void HandleSettingEnable(TObject* sender, intptr_t param);

  // --- overrides ---
  void CreateVisual() override;
  void DestroyVisual() override;
  void AfterLoad() override;
  void DataSourceChanged(TCustomDataSource* old_source) override;
  void SourceStateChanged() override;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) override;
  bool IsEditable() const override { return true; }
  int GetContainerKind() const override { return 3; }
  void ModeChanged() override;
  TQXImage* GetIcon() override;
  void ListPropPanels(std::vector<TClass>& panels) override;

  static void DeclareProperties(TPropertyDeclarer<TDGrid>& d);

private:
  bool CanRunSelectionStep(int32_t step);
  void RunSelectionStep(int32_t step);
  void EndModification(bool apply);
  TSCModalFormCaller& ModalCaller();
  bool Designing();

  TQXGridCtrl* grid_ctrl_ = nullptr;
  TGridModifyMode modify_mode_ = gmmInternal;
  TGridModifyMode create_mode_ = gmmInternal;
  std::unique_ptr<TFormLoadOptions> form_options_;
  TSCModalFormCaller* modal_caller_ = nullptr;  // owned as a component, made on first use
  bool column_moved_ = false;
  int32_t last_column_width_ = 0;
  bool last_column_auto_size_ = true;
  int32_t pending_move_ = 0;
  TQXActionList* grid_actions_ = nullptr;    // components owned by the grid
  TQXActionList* column_actions_ = nullptr;
  std::vector<TQXAction*> actions_;
  TQXPopupMenu* popup_menu_ = nullptr;
  std::vector<TComponent*> column_menu_items_;
  TSignal* update_actions_signal_ = nullptr;
  bool define_slave_list_ = false;
  uint8_t scroll_code_ = 0;
  int32_t scroll_delta_ = 0;
  int32_t scroll_pos_ = 0;
  bool delete_disabled_ = false;
  std::unique_ptr<TOMAttrAddr> modify_path_;
  TSignal* create_signal_ = nullptr;
};

// The grid's configuration store and value of the per-user row height.
constexpr char kGridConfigStore[] = "DP_Grid";
constexpr char kGridRowHeightValue[] = "DefaultRowHeight";

// The unit "DP_Grid": the grid and its column kinds, the grid plug-in and its mapper.
void GridInitialize();

}  // namespace qx
