/*
 * Shows a data source's current page as a grid of rows and turns user input into requests to that
 * source. Keys, wheel, scroll bar and attempts to change the row mostly end in Move, and the
 * grid's own row follows only when SourceStateChanged applies the page. Scroll bar and row moves
 * are posted through the application and run after the event that caused them. Editing goes either
 * through columns in place or through a modal form, chosen by the create and modify modes, while
 * action visibility decides what shortcuts can run. Handlers tolerate a missing control or source,
 * since either can come and go. Design mode shows blank rows and hides the actions.
 */
#include "forms/design/grid.h"

#include "controls/dialogs/message_box.h"
#include "controls/dialogs/notification.h"
#include "controls/widgets/popup_menu.h"
#include "forms/design/grid_columns.h"
#include "forms/design/grid_design.h"
#include "forms/fields/designer_pages.h"
#include "forms/core/successor_dialog.h"
#include "forms/design/modal_form_caller.h"
#include "foundation/components/component_saver.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "foundation/cells/cells.h"
#include "foundation/registry/app_config.h"
#include "foundation/text/string_tools.h"
#include "metaedit/persist/entity_captions.h"
#include "metaedit/persist/form_load_options.h"
#include "platform/exceptions.h"
#include "platform/format.h"
#include "platform/ui/forms.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"
#include "runtime/client/session_settings.h"
#include "runtime/core/app_signals.h"
#include "runtime/core/class_registries.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/datasource/ds_columns.h"

namespace qx {

namespace {

// Loading and saving share this name; if it changes, a path stored under the old name is no longer
// found.
const char kModifyPathValue[] = "ModifyPath";
constexpr int kCopyNoticeLength = 100;
constexpr TColor kEditingRowColor = 0x00FFFF;

// These values index both the specs table and actions_, so an entry added or moved here needs the
// same change in the table.
enum : int32_t {
  kActCreate,
  kActSubset,
  kActSelect,
  kActModify,
  kActApply,
  kActCancel,
  kActDelete,
  kActBack,
  kActUp,
  kActCopyRow,
  kActPasteRow,
  kActionCount
};

}  // namespace

// --- the row text ---

std::string EscapeRowField(std::string_view text) {
  // Tabs separate the fields of a row, so a tab inside a field must be escaped before joining.
  // SplitRowText reverses this after it has cut the text.
  static const TCharSet kTab(std::string_view("\t"));
  std::string result;
  EscapeChars(text, kTab, result);
  return result;
}

// Empty fields keep their place: "a", "" and "c" give a, two tabs, c. A single empty field gives
// an empty text, the same as no fields at all.
std::string JoinRowFields(const std::vector<std::string>& fields) {
  std::string text;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) text += '\t';
    text += fields[i];
  }
  return text;
}

std::vector<std::string> SplitRowText(std::string_view text, size_t max_fields) {
  std::vector<std::string> fields;
  // Without this the loop would return one empty field for an empty text, and a paste would then
  // hand an empty string to the first column.
  if (text.empty()) return fields;
  size_t start = 0;
  // The limit stops the cutting early: "a", "b" and "c" joined by tabs with max_fields 2 yield "a"
  // and "b". A trailing tab yields a final empty field, since start may equal the text's length.
  while (fields.size() < max_fields) {
    const size_t tab = text.find('\t', start);
    const std::string_view piece = text.substr(start, tab == std::string_view::npos ? text.npos : tab - start);
    std::string field;
    // Unescaped only after the cut, so a tab restored inside a field is not taken for a separator.
    UnescapeChars(piece, field);
    fields.push_back(std::move(field));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  return fields;
}

std::string CopyNoticeText(std::string_view text) {
  std::string shortened;
  ShortenText(text, kCopyNoticeLength, 1, shortened);
  return shortened;
}

// --- the vertical bar ---

int32_t LeverPosition(uint8_t nav_flags) {
  // For a filtered page the bar works as a five-position lever from 0 to 4. Rows on both sides
  // rest it in the middle at 2, rows only before at 4, rows only after at 0; -1 tells
  // UpdateScrollBar to hide it.
  const bool before = (nav_flags & kNavBefore) != 0, after = (nav_flags & kNavAfter) != 0;
  if (before && after) return 2;
  if (before) return 4;
  if (after) return 0;
  return -1;
}

// Translates a bar event into a source move. Kind 1 goes by pages and kind 2 to an end, as with
// the paging and Home or End keys; kind 3 carries a distance in rows. False means there is nothing
// to send.
bool ScrollRequestMove(bool filtered, uint8_t code, int32_t lever_position, int32_t delta, TGridMove& move) {
  if (!filtered) {
    // An unfiltered bar has real positions, so the distance alone decides and the event code is
    // ignored.
    move = {3, delta};
    return true;
  }
  switch (code) {
    case SB_LINEUP: move = {3, -1}; return true;
    case SB_LINEDOWN: move = {3, 1}; return true;
    case SB_PAGEUP: move = {1, -1}; return true;
    case SB_PAGEDOWN: move = {1, 1}; return true;
    case SB_TOP: move = {2, -1}; return true;
    case SB_BOTTOM: move = {2, 1}; return true;
    case SB_ENDSCROLL:
      // The lever acts when released: the ends go to the first or last page, 1 and 3 go one page,
      // and the middle yields a move of zero. Other drag codes reach the default and send nothing.
      switch (lever_position) {
        case 0: move = {2, -1}; return true;
        case 1: move = {1, -1}; return true;
        case 2: move = {0, 0}; return true;
        case 3: move = {1, 1}; return true;
        case 4: move = {2, 1}; return true;
        default: return false;
      }
    default: return false;
  }
}

// --- TQXGridCtrl ---

void TQXGridCtrl::SetAutoSizeLast(bool value) {
  if (value == auto_size_last_) return;
  auto_size_last_ = value;
  AdjustLastColumn();
}

void TQXGridCtrl::AdjustLastColumn() {
  const int32_t count = GetColumnCount();
  if (!auto_size_last_ || count == 0) return;
  // The last column gets what the others leave: with a client width of 500 and columns of 100, 150
  // and 80, it becomes 250. Its own old width is not part of the sum.
  int32_t others = 0;
  for (int32_t i = 0; i + 1 < count; ++i) others += GetColumn(i)->Width();
  TGridColumn* last = GetColumn(count - 1);
  last->SetBounds(last->Left(), last->Top(), ClientPanel()->ClientWidth() - others, last->Height());
  RealignColumns();
}

void TQXGridCtrl::ClientResized() {
  TQXCellGrid::ClientResized();
  // The last column is fitted before OnResized tells the owner, which then works out how many rows
  // fit.
  AdjustLastColumn();
  if (OnResized) OnResized();
}

void TQXGridCtrl::KeyDown(uint16_t& key, TShiftState shift) {
  // The owner sees the key first and consumes it by setting it to 0; what remains goes to the base
  // grid. KeyPress works the same way.
  if (OnGridKeyDown) OnGridKeyDown(key, shift);
  if (key != 0) TQXCellGrid::KeyDown(key, shift);
}

void TQXGridCtrl::KeyPress(char32_t& key) {
  if (OnGridKeyPress) OnGridKeyPress(key);
  if (key != 0) TQXCellGrid::KeyPress(key);
}

// --- TDGrid ---

TDGrid::TDGrid(TComponent* owner) : TScenarioEntity(owner) {
  SetEditStop(false);
  SetOptions(Options() | OptTrackSource);
  grid_actions_ = new TQXActionList(this);
  column_actions_ = new TQXActionList(this);
  update_actions_signal_ = new TSignal(this);
  create_signal_ = new TSignal(this);
  struct TSpec {
    const char* caption;
    const char* image;
    TShortCut shortcut;
    void (TDGrid::*run)();
  };
  // Rows follow the kAct order. Return and Escape occur more than once, and HandleKeyDown runs the
  // first match that is enabled and visible, so the order ranks them: subset, select, modify for
  // Return, and cancel before back for Escape. Entries with a null method get their handler in the
  // loop below.
  const TSpec specs[kActionCount] = {
      {"Создать", "new", ShortCut(VK_INSERT, {}), &TDGrid::CreateRow},
      {"Показать подмножество", "down", ShortCut(VK_RETURN, {}), nullptr},
      {"Выбрать", "res>ok", ShortCut(VK_RETURN, {}), nullptr},
      {"Изменить", "edit", ShortCut(VK_RETURN, {}), &TDGrid::ModifyRow},
      {"Применить редакцию", "res>apply", ShortCut(VK_RETURN, {ssCtrl}), nullptr},
      {"Отменить редакцию", "res>cancel", ShortCut(VK_ESCAPE, {}), nullptr},
      {"Удалить", "res>cancel", ShortCut(VK_DELETE, {}), &TDGrid::DeleteRow},
      {"Назад", "left", ShortCut(VK_ESCAPE, {}), nullptr},
      {"Подняться", "arrows\\up", ShortCut(VK_BACK, {}), nullptr},
      {"Скопировать строку от текущей колонки", "editcopy", 0, &TDGrid::CopyRow},
      {"Вставить строку от текущей колонки", "editpaste", 0, &TDGrid::PasteRow},
  };
  for (int32_t i = 0; i < kActionCount; ++i) {
    const TSpec& spec = specs[i];
    TNotifyEvent run;
    if (i == kActSubset || i == kActSelect || i == kActBack || i == kActUp) {
      // The numbers are the steps CanRunSelectionStep tests: choose 0, back 2, subset 3, up 4.
      const int32_t step = i == kActSubset ? 3 : i == kActSelect ? 0 : i == kActBack ? 2 : 4;
      run = [this, step](TObject*) { RunSelectionStep(step); };
    } else if (i == kActApply || i == kActCancel) {
      const bool apply = i == kActApply;
      run = [this, apply](TObject*) { EndModification(apply); };
    } else {
      // The method pointer is copied into the handler, because spec refers to an array that is
      // gone once the constructor returns.
      auto method = spec.run;
      run = [this, method](TObject*) { (this->*method)(); };
    }
    TQXAction* action = TQXAction::CreateWithShortCut(this, spec.caption, spec.image, spec.shortcut, run);
    // Hidden until UpdateActionVisibility finds that the action applies.
    action->SetVisible(false);
    actions_.push_back(action);
    grid_actions_->AddAction(action);
  }
  popup_menu_ = new TQXPopupMenu(this);
  auto add_item = [this](TQXAction* action) {
    auto* item = new TQXMenuItem(popup_menu_);
    if (action != nullptr)
      item->SetAction(action);
    else
      item->SetCaption("-");
    popup_menu_->Items()->Add(item);
  };
  // An entry of -1 becomes a separator. The list ends with one because UpdateColumnMenu appends
  // the columns' own actions after it.
  for (int32_t i : std::initializer_list<int32_t>{kActCreate, kActModify, kActDelete, -1, kActApply, kActCancel, -1, kActSelect, kActBack, kActUp,
                    kActSubset, -1, kActCopyRow, kActPasteRow, -1})
    add_item(i < 0 ? nullptr : actions_[static_cast<size_t>(i)]);
}

TDGrid::~TDGrid() {
  // The columns leave while the grid is still whole: they take their actions out of its lists.
  FreeChildren();
  Destroying();
  form_options_.reset();
}

// An index outside the action list throws, as at() checks the range.
TQXAction* TDGrid::GridAction(int32_t index) const { return actions_.at(static_cast<size_t>(index)); }

// Null both without a data source and with one of another class, so callers need a single test.
TClDataSource* TDGrid::Source() const { return dynamic_cast<TClDataSource*>(DataSource()); }

void TDGrid::SetDeleteDisabled(bool value) {
  delete_disabled_ = value;
  UpdateActionVisibility();
}

void TDGrid::SetModifyPath(std::unique_ptr<TOMAttrAddr> path) { modify_path_ = std::move(path); }

bool TDGrid::Designing() { return !InRunMode(); }

void TDGrid::EnsureFormOptions() {
  TClDataSource* source = Source();
  // Existing options are kept, and a source without a class leaves them null. DataSourceChanged
  // drops them when the class no longer matches.
  if (form_options_ != nullptr || source == nullptr) return;
  if (source->ClassAddr() != nullptr) form_options_ = TFormLoadOptions::CreateForClass(*source->ClassAddr());
}

int32_t TDGrid::GetColumnCount() const { return grid_ctrl_ != nullptr ? grid_ctrl_->GetColumnCount() : 0; }

TDGridColumn* TDGrid::GetColumn(int32_t index) const {
  // Needs grid_ctrl_ to exist. Loops bounded by GetColumnCount meet this by themselves, as that
  // returns 0 without a control.
  TCustomScenarioEntity* entity = TCustomScenarioEntity::FindEntityByComponent(grid_ctrl_->GetColumn(index));
  auto* column = dynamic_cast<TDGridColumn*>(entity);
  if (column == nullptr) RaiseInvalidCast();
  return column;
}

void TDGrid::AddColumnAction(TQXCustomAction* action) {
  // An action already in the list is not added twice, so it cannot get two menu items or be tried
  // twice for a shortcut.
  for (int32_t i = 0; i < column_actions_->Count(); ++i)
    if (column_actions_->GetAction(i) == action) return;
  column_actions_->AddAction(action);
}

void TDGrid::RemoveColumnAction(TQXCustomAction* action) { column_actions_->RemoveAction(action); }

int32_t TDGrid::RowsThatFit() {
  if (grid_ctrl_ == nullptr) return 0;
  return std::max(0, grid_ctrl_->GetVisibleRowCount());
}

void TDGrid::SendPageSize() {
  TClDataSource* source = Source();
  if (source == nullptr || grid_ctrl_ == nullptr) return;
  source->SetPageSize(RowsThatFit());
}

// --- visual ---

void TDGrid::CreateVisual() {
  TScenarioEntity::CreateVisual();
  grid_ctrl_ = new TQXGridCtrl(this);
  grid_ctrl_->SetVisible(false);
  for (int option : {3, 5, 11, 12}) grid_ctrl_->SetOption(option, true);
  grid_ctrl_->SetFixedColumnCount(0);
  // The cells are made by the columns instead: SourceStateChanged calls CreateCell where a row has
  // none.
  grid_ctrl_->AutoCreateCells = false;
  // A grid being loaded is not given this starting size.
  if (!IsLoading()) grid_ctrl_->SetBounds(0, 0, 200, 100);
  // Rows appear once a page arrives, or in design mode when the grid is resized.
  grid_ctrl_->SetRowCount(0);
  grid_ctrl_->VertScroll()->SetVisible(false);
  grid_ctrl_->VertScroll()->OnScroll = [this](TObject*, uint8_t code, int32_t& position) {
    HandleScroll(code, position);
  };
  grid_ctrl_->VertScroll()->OnWheel = [this](TObject*, int32_t& amount) { HandleWheel(amount); };
  grid_ctrl_->OnCurrentCellChanging = [this](TObject*, TPoint& cell) { ValidateCellMove(cell); };
  grid_ctrl_->OnCurrentCellChange = [this](TObject*) { HandleCellChanged(); };
  grid_ctrl_->OnGridKeyDown = [this](uint16_t& key, TShiftState shift) { HandleKeyDown(key, shift); };
  grid_ctrl_->OnGridKeyPress = [this](char32_t& key) { HandleKeyPress(key); };
  grid_ctrl_->OnEnter = [this](TObject*) { HandleEnter(); };
  grid_ctrl_->OnResized = [this] { HandleResize(); };
  grid_ctrl_->OnDblClick = [this](TObject*) { HandleDoubleClick(); };
  grid_ctrl_->OnMouseUp = [this](TObject*, TMouseButton button, TShiftState, int x, int y) { HandleRightClick(button, x, y); };
  grid_ctrl_->SetParent(GetParentContainer());
  SetVisual(grid_ctrl_);
  if (!IsLoading()) {
    try {
      TConfigStore store(kGridConfigStore);
      if (PCell cell = store.ReadValue(kGridRowHeightValue)) grid_ctrl_->SetRowHeight(CellToInt(cell));
    } catch (...) {
      // No stored height: the control's own stays.
    }
  }
  // The connection is tested first because the visual can be created again for the same entity,
  // and a second connection would run the handler twice for one signal.
  const TSignalMethod enable = SignalMethod<&TDGrid::HandleSettingEnable>(this);
  if (TClientSetting* setting = GetSetting(); setting != nullptr && !setting->SourceSignal().IsConnected(enable))
    if (TSignalConnections* connections = GetConnections()) connections->Connect(&setting->SourceSignal(), enable);
}

void TDGrid::HandleSettingEnable(TObject*, intptr_t param) {
  // The signal's integer parameter carries a pointer to the state. A state for another source is
  // ignored, so several grids can listen to one setting and only those on the named source react.
  const auto* state = reinterpret_cast<const TSettingSourceState*>(param);
  if (state == nullptr || grid_ctrl_ == nullptr || state->Source == nullptr || state->Source != DataSource()) return;
  grid_ctrl_->SetEnabled(state->IsCurrent);
  if (state->IsCurrent && grid_ctrl_->CanFocus()) grid_ctrl_->SetFocus();
}

void TDGrid::DestroyVisual() {
  // The member is cleared before teardown starts, so a handler that runs meanwhile sees null and
  // returns. The control itself is deleted last, through the local pointer.
  TQXGridCtrl* ctrl = grid_ctrl_;
  grid_ctrl_ = nullptr;
  TScenarioEntity::DestroyVisual();
  delete ctrl;
}

void TDGrid::AfterLoad() { TScenarioEntity::AfterLoad(); }

void TDGrid::HandleResize() {
  if (grid_ctrl_ == nullptr) return;
  if (!InRunMode()) {
    // Design mode has no pages, so the grid is simply filled with as many rows as fit.
    grid_ctrl_->SetRowCount(RowsThatFit());
    return;
  }
  TClDataSource* source = Source();
  // Read before SendPageSize overwrites it; a previous size of 0 is what marks the first time rows
  // fit.
  const int32_t before = source != nullptr ? source->PageSize() : 0;
  SendPageSize();
  // A page built before the grid had rows to show (a form's first page comes before its window
  // has laid the grid out) is asked for again once rows fit, around the current object, which a
  // page of no rows leaves in place; sizes that only change are left to the pages that follow.
  if (source == nullptr || before > 0 || source->PageSize() < 1 || source->SelectionVersion == 0) return;
  const TDSSelection& page = source->Selection();
  // An empty page is asked for again only if there is something to show. With 12 rows now fitting,
  // no rows on the page and a total of 40 the refresh is sent; with a total of 0 and nothing
  // after, it is not.
  if (page.RowCount == 0 && (page.TotalCount > 0 || (page.NavFlags & kNavAfter) != 0)) source->RequestRefresh();
}

void TDGrid::DataSourceChanged(TCustomDataSource* old_source) {
  TScenarioEntity::DataSourceChanged(old_source);
  if (grid_ctrl_ != nullptr) SendPageSize();
  // The modal caller holds its own source pointer, which must follow the grid's.
  if (modal_caller_ != nullptr) modal_caller_->Source = Source();
  // The options belong to one class, so they survive a new source only if its class is equal. A
  // missing class on either side drops them.
  if (form_options_ != nullptr) {
    const TOMTypeAddr* options_class = form_options_->ClassAddr();
    const TOMTypeAddr* source_class = Source() != nullptr ? Source()->ClassAddr() : nullptr;
    if (options_class == nullptr || source_class == nullptr || !options_class->Equals(*source_class))
      form_options_.reset();
  }
  UpdateActionVisibility();
}

// --- pages ---

void TDGrid::SourceStateChanged() {
  TClDataSource* source = Source();
  if (grid_ctrl_ == nullptr || source == nullptr) return;
  TDSSelection& page = source->Selection();
  // The old cell is copied now, because its column is reused below and its row needs its buttons
  // refreshed after the current row has moved.
  TPoint current = grid_ctrl_->CurrentCell();
  UpdateScrollBar();
  const bool editing = source->IsModifying();
  grid_ctrl_->SetRowCount(page.RowCount);
  // The page holds more rows than fit, so the source is told the real size and asked again. The
  // present page is still shown meanwhile.
  if (RowsThatFit() < grid_ctrl_->RowCount()) {
    SendPageSize();
    source->RequestRefresh();
  }
  {
    // Taken off for this one call: ValidateCellMove would put the row back and could turn the
    // source's own answer into another move request.
    auto saved = grid_ctrl_->OnCurrentCellChanging;
    grid_ctrl_->OnCurrentCellChanging = nullptr;
    int32_t x = current.X;
    if (x < 0 && GetColumnCount() > 0) x = 0;
    grid_ctrl_->SetCurrentCell({x, page.CurrentRow});
    grid_ctrl_->OnCurrentCellChanging = saved;
  }
  // With a scroll map, rows that stay on screen are shifted and only the new ones are filled;
  // without it every row is filled. The remembered row shifts along: old row 3 with a delta of 2
  // is now row 5.
  const TDSScrollMap* map = page.ScrollMap();
  if (map != nullptr) {
    current.Y += map->Delta;
    grid_ctrl_->RowsInserted(map->Pos, map->Delta);
  }
  const int32_t columns = GetColumnCount();
  for (int32_t row = 0; row < grid_ctrl_->RowCount(); ++row) {
    if (map != nullptr && !map->IsNew(row)) continue;
    TGridRow* grid_row = grid_ctrl_->GetRow(row);
    for (int32_t col = 0; col < columns; ++col) {
      TDGridColumn* column = GetColumn(col);
      TGridCell* cell = grid_row->GetCell(col);
      if (cell == nullptr) {
        cell = column->CreateCell();
        grid_row->SetCell(col, cell);
      }
      cell->SetColor(editing && row == page.CurrentRow ? kEditingRowColor : 0);
      column->FillCell(cell);
    }
  }
  // UpdateDefaultAction reads which actions are visible, so visibility has to be settled first.
  UpdateActionVisibility();
  UpdateDefaultAction();
  // Buttons are refreshed on both the row that was current and the one that is now. The shifted
  // old row may lie off the page, which RefreshRowButtons checks.
  RefreshRowButtons(current.Y);
  RefreshRowButtons(grid_ctrl_->CurrentCell().Y);
  grid_ctrl_->InvalidateRows();
}

void TDGrid::RefreshRowButtons(int32_t row) {
  // Any row number may be passed: -1 or one past the page is ignored, and cells not yet created
  // are skipped.
  if (grid_ctrl_ == nullptr || row < 0 || row >= grid_ctrl_->RowCount()) return;
  TGridRow* grid_row = grid_ctrl_->GetRow(row);
  for (int32_t col = 0; col < GetColumnCount(); ++col)
    if (TGridCell* cell = grid_row->GetCell(col)) GetColumn(col)->UpdateCellButtons(cell);
}

void TDGrid::UpdateScrollBar() {
  TClDataSource* source = Source();
  if (grid_ctrl_ == nullptr || source == nullptr) return;
  TQXCustomScrollBar* bar = grid_ctrl_->VertScroll();
  // Silenced while the bar is set up, so that a position set from the page does not come back as a
  // scroll request.
  auto saved = bar->OnScroll;
  bar->OnScroll = nullptr;
  const TDSSelection& page = source->Selection();
  if (page.Filtered) {
    const int32_t position = LeverPosition(page.NavFlags);
    bar->SetVisible(position >= 0);
    // Five positions with a page size of 1 give the lever its range of 0 to 4.
    bar->SetMax(5);
    bar->SetPageSize(1);
    if (position >= 0) bar->SetPosition(position);
  } else {
    const bool visible = page.RowCount < page.TotalCount;
    bar->SetVisible(visible);
    if (visible) {
      bar->SetMax(page.TotalCount);
      bar->SetPageSize(page.RowCount);
      // This is the index of the page's top row: an absolute index of 57 on the page's row 7 gives
      // position 50.
      bar->SetPosition(page.AbsIndex - page.CurrentRow);
    }
  }
  bar->OnScroll = saved;
}

// --- keys and scrolling ---

void TDGrid::HandleKeyDown(uint16_t& key, TShiftState shift) {
  TClDataSource* source = Source();
  if (Designing() || source == nullptr || key == 0) return;
  const TShortCut shortcut = ShortCut(key, shift);
  // Actions are tried before the fixed keys below, the grid's own before the columns'. A hidden or
  // disabled action is passed over, so a shared shortcut reaches the next one that applies.
  for (TQXActionList* list : {grid_actions_, column_actions_}) {
    for (int32_t i = 0; i < list->Count(); ++i) {
      TQXCustomAction* action = list->GetAction(i);
      if (!action->HasShortCut(shortcut) || !action->Enabled() || !action->Visible()) continue;
      // Cleared before the action runs, so the base grid does not also handle the key, even if the
      // action changes the grid.
      key = 0;
      action->Execute();
      return;
    }
  }
  // Keys not listed here stay non-zero and go on to the base grid; a row change that follows from
  // them is caught by ValidateCellMove.
  switch (key) {
    case VK_PRIOR: key = 0; source->Move(1, -1); return;
    case VK_NEXT: key = 0; source->Move(1, 1); return;
    case VK_END: key = 0; source->Move(2, 1); return;
    case VK_HOME: key = 0; source->Move(2, -1); return;
    case VK_APPS: {
      key = 0;
      UpdateColumnMenu();
      const TPoint at = grid_ctrl_->GetAnchorPoint();
      popup_menu_->Popup(at.X, at.Y);
      return;
    }
    default: return;
  }
}

void TDGrid::HandleKeyPress(char32_t& key) {
  TClDataSource* source = Source();
  // Control characters, those below 32, are left for the base grid.
  if (Designing() || source == nullptr || key < 32) return;
  const int32_t x = grid_ctrl_->CurrentCell().X;
  // The editor that opens gets the character again, as if typed into it.
  auto send_on = [this, x, &key] {
    if (auto* edit = dynamic_cast<TDGridEdit*>(GetColumn(x)); edit != nullptr && edit->Editor() != nullptr)
      edit->Editor()->PostChar(key);
    key = 0;
  };
  // A typed character opens the editor only if a modification is already under way; otherwise the
  // column may start a search with it. The checks before both calls guarantee that x is a valid
  // column for send_on.
  if (modify_mode_ == gmmInternal && IsCurrentColumnEditable() && source->IsModifying()) {
    BeginInternalEdit();
    send_on();
    return;
  }
  if (x >= 0 && x < GetColumnCount() && GetColumn(x)->BeginSearch()) {
    send_on();
    return;
  }
  // A character nobody wants is swallowed.
  key = 0;
}

void TDGrid::HandleWheel(int32_t& amount) {
  TClDataSource* source = Source();
  if (Designing() || source == nullptr) return;
  // One row per wheel event, whatever its amount; just the sign is used.
  source->Move(0, amount > 0 ? 1 : -1);
  amount = 0;
}

void TDGrid::HandleScroll(uint8_t code, int32_t position) {
  // In design mode the bar is hidden and heard by nobody.
  if (Designing() || Source() == nullptr || grid_ctrl_ == nullptr) return;
  // Only the latest request is stored, so if several events come before PerformScroll runs, it
  // sees the last one's values.
  scroll_code_ = code;
  scroll_pos_ = position;
  // Measured against the bar's present position: asking for 57 while it stands at 50 gives 7.
  scroll_delta_ = position - grid_ctrl_->VertScroll()->Position();
  if (TClientApplication* app = ClientApplication()) app->PostCall(DeferredMethod<&TDGrid::PerformScroll>(this));
}

void TDGrid::PerformScroll() {
  // The source is looked up again, since it may have been replaced between posting and running.
  TClDataSource* source = Source();
  if (source == nullptr) return;
  TGridMove move;
  if (ScrollRequestMove(source->Selection().Filtered, scroll_code_, scroll_pos_, scroll_delta_, move))
    source->Move(move.Kind, move.Amount);
}

void TDGrid::ValidateCellMove(TPoint& cell) {
  if (grid_ctrl_ == nullptr) return;
  const TPoint current = grid_ctrl_->CurrentCell();
  // Noted here because HandleCellChanged is not told the old cell and needs to know whether the
  // column changed.
  if (cell.X != current.X) column_moved_ = true;
  // One move at a time: until the posted one has run, row changes are refused while column changes
  // still pass.
  if (pending_move_ != 0) {
    cell.Y = current.Y;
    return;
  }
  TClDataSource* source = Source();
  if (Designing() || source == nullptr) return;
  const int32_t delta = cell.Y - current.Y;
  if (delta == 0) return;
  const uint8_t nav = source->Selection().NavFlags;
  // The page moves instead of the row: the server moves its current row and sends the page.
  if ((delta < 0 && (nav & kNavCanBack) != 0) || (delta > 0 && (nav & kNavCanForward) != 0)) {
    // Going from row 4 to row 5 with forward movement possible stores a delta of 1 and posts the
    // move.
    pending_move_ = delta;
    if (TClientApplication* app = ClientApplication())
      app->PostCall(DeferredMethod<&TDGrid::PerformPendingMove>(this));
  }
  // The row is held back even when the source cannot move that way. The grid's row changes when
  // SourceStateChanged applies the page.
  cell.Y = current.Y;
}

void TDGrid::PerformPendingMove() {
  const int32_t amount = pending_move_;
  TClDataSource* source = Source();
  try {
    // pending_move_ stays set during this call, so row changes raised inside it are still refused.
    // It is cleared on failure too, or the grid would refuse each later row change.
    if (source != nullptr && amount != 0) source->Move(0, amount);
  } catch (...) {
    pending_move_ = 0;
    throw;
  }
  pending_move_ = 0;
}

void TDGrid::HandleCellChanged() {
  // Row changes are dealt with in SourceStateChanged; here only a new column needs its default
  // action and buttons.
  if (!column_moved_) return;
  column_moved_ = false;
  UpdateDefaultAction();
  if (grid_ctrl_ != nullptr) RefreshRowButtons(grid_ctrl_->CurrentCell().Y);
}

void TDGrid::HandleRightClick(TMouseButton button, int32_t x, int32_t y) {
  if (button != mbRight || !InRunMode() || grid_ctrl_ == nullptr) return;
  UpdateColumnMenu();
  const TPoint at = grid_ctrl_->ClientToScreen({x, y});
  popup_menu_->Popup(at.X, at.Y);
}

void TDGrid::HandleDoubleClick() {
  if (Designing()) return;
  // Choosing comes first, then the default action, then modifying. Each is tried when the one
  // before reports that it did not run, but without a default action the modify step is not
  // reached.
  if (actions_[kActSelect]->Execute()) return;
  if (DefaultAction == nullptr) return;
  if (!DefaultAction->Execute()) actions_[kActModify]->Execute();
}

void TDGrid::HandleEnter() {
  TClDataSource* source = Source();
  if (!define_slave_list_ || source == nullptr || Designing() || OMGlobal() == nullptr) return;
  // The slaves that follow this list through a backward reference are restricted to their link.
  for (int i = 0; i < source->SlaveLinks().Count(); ++i) {
    TDSLink* link = source->SlaveLinks().Link(i);
    const TOMAttrAddr* master_ref = link->MasterRefAddr();
    TOMAttr* attr = master_ref != nullptr ? OMGlobal()->AttrByAddr(*master_ref) : nullptr;
    auto* slave = dynamic_cast<TClDataSource*>(link->Slave());
    if (attr == nullptr || slave == nullptr || !attr->IsBackward()) continue;
    // The link is made active before the refresh, so the slave's new page is requested under that
    // restriction.
    slave->SetActiveMasterLink(link);
    slave->RequestRefresh();
  }
}

// --- actions ---

// The steps go to the selection setting of the grid's form; a step is allowed when the setting's
// flag of the same number is set (0 choose, 2 back, 3 show the subset, 4 up).
bool TDGrid::CanRunSelectionStep(int32_t step) {
  if (Source() == nullptr) return false;
  // SelectionSteps, when set, replaces the setting entirely; RunSelectionStep makes the same
  // choice, so the test and the step go to the same object.
  if (SelectionSteps != nullptr) return SelectionSteps->StepAllowed(step);
  TClientSetting* setting = GetSetting();
  return setting != nullptr && setting->GetFlag(step);
}

void TDGrid::RunSelectionStep(int32_t step) {
  if (SelectionSteps != nullptr) {
    SelectionSteps->SendStep(step);
  } else if (TClientSetting* setting = GetSetting()) {
    setting->SendStep(step);
  }
}

void TDGrid::UpdateActionVisibility() {
  TClDataSource* source = Source();
  const bool run = InRunMode();
  // In design mode the requested visibility is overridden and the action stays hidden.
  auto show = [this, run](int32_t index, bool visible) { actions_[static_cast<size_t>(index)]->SetVisible(run && visible); };
  const bool bound = source != nullptr;
  const bool modifying = bound && source->IsModifying();
  if (bound) {
    std::string caption;
    if (const TOMTypeAddr* cls = source->ClassAddr())
      if (TOMType* type = OMGlobal() != nullptr ? OMGlobal()->TypeByAddr(*cls) : nullptr) caption = GetEntityCaption(type);
    actions_[kActCreate]->SetCaption(Format("Добавить \"%s\"", {caption}));
  } else {
    actions_[kActCreate]->SetCaption("Создать");
  }
  show(kActCreate, bound && source->CanCreate() && create_mode_ != gmmNone);
  show(kActSubset, CanRunSelectionStep(3));
  show(kActSelect, CanRunSelectionStep(0));
  // Modify stays available during a running modification even if CanModify says no. In form mode
  // the current object's class must also be allowed for purpose 1.
  const bool modify = bound && (source->CanModify() || modifying) && modify_mode_ != gmmNone &&
                      (modify_mode_ != gmmForm || CanModifyWithForm(1));
  show(kActModify, modify);
  show(kActApply, modifying);
  show(kActCancel, modifying);
  show(kActDelete, bound && source->CanDelete() && !delete_disabled_);
  show(kActBack, CanRunSelectionStep(2));
  show(kActUp, CanRunSelectionStep(4));
  show(kActCopyRow, true);
  // Pasting writes into the columns in place, so it is offered only with internal modification,
  // whereas copying is offered throughout run mode.
  show(kActPasteRow, modify && modify_mode_ == gmmInternal);
}

void TDGrid::UpdateDefaultAction() {
  DefaultAction = nullptr;
  // Listeners may set DefaultAction during this signal. Their choice holds only if neither select
  // nor subset is visible, and subset wins over select.
  update_actions_signal_->Emit(0);
  if (actions_[kActSelect]->Visible()) DefaultAction = actions_[kActSelect];
  if (actions_[kActSubset]->Visible()) DefaultAction = actions_[kActSubset];
}

void TDGrid::UpdateColumnMenu() {
  UpdateDefaultAction();
  // First the items whose action has left column_actions_ are deleted, then items are added for
  // actions that have none. Items that still apply are kept, so repeated calls add no duplicates.
  for (auto it = column_menu_items_.begin(); it != column_menu_items_.end();) {
    auto* item = static_cast<TQXMenuItem*>(*it);
    bool kept = false;
    for (int32_t i = 0; i < column_actions_->Count(); ++i) kept = kept || item->Action() == column_actions_->GetAction(i);
    if (kept) {
      ++it;
    } else {
      delete item;
      it = column_menu_items_.erase(it);
    }
  }
  for (int32_t i = 0; i < column_actions_->Count(); ++i) {
    TQXCustomAction* action = column_actions_->GetAction(i);
    bool present = false;
    for (TComponent* item : column_menu_items_) present = present || static_cast<TQXMenuItem*>(item)->Action() == action;
    if (present) continue;
    auto* item = new TQXMenuItem(popup_menu_);
    item->SetAction(action);
    popup_menu_->Items()->Add(item);
    column_menu_items_.push_back(item);
  }
}

void TDGrid::EndModification(bool apply) {
  if (TClDataSource* source = Source()) source->EndModify(apply, false);
}

TSCModalFormCaller& TDGrid::ModalCaller() {
  if (modal_caller_ == nullptr) {
    // Made on first use with the grid as its owner, then reused. DataSourceChanged keeps its
    // source current.
    modal_caller_ = new TSCModalFormCaller(this);
    modal_caller_->Entity = this;
    modal_caller_->Source = Source();
    modal_caller_->OnResult = [this](TSCModalFormCaller*, bool) {
      if (grid_ctrl_ != nullptr && grid_ctrl_->CanFocus()) grid_ctrl_->SetFocus();
    };
  }
  return *modal_caller_;
}

void TDGrid::CreateRow() {
  // Sent before the source and mode are checked, so listeners hear of an attempt that then does
  // nothing.
  create_signal_->Emit(0);
  TClDataSource* source = Source();
  if (source == nullptr) return;
  switch (create_mode_) {
    case gmmInternal: {
      if (source->IsModifying()) return;
      grid_ctrl_->SetCurrentColumn(grid_ctrl_->FixedColumnCount());
      TOMType* type = source->ClassAddr() != nullptr && OMGlobal() != nullptr ? OMGlobal()->TypeByAddr(*source->ClassAddr()) : nullptr;
      TOMType* chosen = type != nullptr ? ChooseSuccessor(grid_ctrl_, type, nullptr) : nullptr;
      // Without a chosen class the method stops here, before BeginModify, so no new row has been
      // started.
      if (chosen == nullptr) Abort();
      // Asked again because the choice above may have let the source change its state.
      if (!source->IsModifying()) source->BeginModify(2, chosen->Address());
      StartEditFirstEditableColumn();
      return;
    }
    case gmmForm: {
      TSCModalFormCaller& caller = ModalCaller();
      // The form options may be null here. Mode 0 is creation and mode 1 in ModifyRow is
      // modification, the same numbers as the form purposes.
      caller.Options = form_options_.get();
      caller.Mode = 0;
      caller.Execute();
      return;
    }
    default: return;
  }
}

void TDGrid::ModifyRow() {
  TClDataSource* source = Source();
  if (source == nullptr) return;
  // A modification already begun continues in place, whatever the configured mode.
  const TGridModifyMode mode = source->IsModifying() ? gmmInternal : modify_mode_;
  if (mode == gmmInternal) {
    BeginInternalEdit();
  } else if (mode == gmmForm) {
    TSCModalFormCaller& caller = ModalCaller();
    caller.Options = form_options_.get();
    caller.Mode = 1;
    // The caller gets its own copy of the path and the grid keeps its own; null clears a path left
    // from an earlier call.
    caller.SetObjPath(modify_path_ != nullptr ? modify_path_->Clone() : nullptr);
    caller.Execute();
  }
}

void TDGrid::BeginInternalEdit() {
  TClDataSource* source = Source();
  if (source == nullptr || !IsCurrentColumnEditable()) return;
  // The column is checked first, so a read-only one does not start a modification. The source must
  // be modifying before the column opens its editor.
  if (!source->IsModifying()) source->BeginModify(1, nullptr);
  GetColumn(grid_ctrl_->CurrentCell().X)->BeginEditing(1);
}

bool TDGrid::CanModifyWithForm(uint8_t mode) {
  TClDataSource* source = Source();
  if (source == nullptr || source->GetCurrentObject() == nullptr) return false;
  // Missing options or a class that cannot be resolved mean no restriction; only a known class can
  // be refused by the options.
  if (form_options_ == nullptr) return true;
  const TOMDObjAddr* current = source->GetCurrentObject();
  TOMType* type = current->TypeID != 0 && OMGlobal() != nullptr ? OMGlobal()->TypeByID(current->TypeID) : nullptr;
  return type == nullptr || form_options_->IsAllowed(type->Address(), mode);
}

void TDGrid::DeleteRow() {
  TClDataSource* source = Source();
  // Checked here as well as in the action's visibility, as the method can be called directly.
  if (source == nullptr || !source->CanDelete()) return;
  if (!Confirm("Удаление", "Вы уверены ?", grid_ctrl_)) return;
  source->DeleteCurrent();
}

bool TDGrid::IsCurrentColumnEditable() {
  if (grid_ctrl_ == nullptr) return false;
  const int32_t x = grid_ctrl_->CurrentCell().X;
  // The current column can be -1, or outside the range when there are no columns.
  if (x < 0 || x >= GetColumnCount()) return false;
  return GetColumn(x)->IsFieldEditable();
}

int32_t TDGrid::FindEditableColumn(int32_t from) {
  // A negative start is taken as 0, and -1 is returned if no column from there on is editable.
  for (int32_t i = std::max(from, 0); i < GetColumnCount(); ++i)
    if (GetColumn(i)->IsFieldEditable()) return i;
  return -1;
}

void TDGrid::StartEditColumn(int32_t column, uint8_t reason) {
  // The caller must pass a valid column and have a control. The reason is 2 when coming from the
  // previous column and 3 when starting a new row; BeginInternalEdit passes 1.
  grid_ctrl_->SetCurrentColumn(column);
  GetColumn(column)->BeginEditing(reason);
}

void TDGrid::StartEditFirstEditableColumn() {
  const int32_t first = FindEditableColumn(0);
  if (first >= 0) StartEditColumn(first, 3);
}

void TDGrid::GoToNextEditableColumn() {
  TClDataSource* source = Source();
  if (grid_ctrl_ == nullptr || source == nullptr) return;
  // With columns 1 and 3 editable, leaving 1 finds 3; leaving 3 finds none, and the row is
  // finished below.
  const int32_t next = FindEditableColumn(grid_ctrl_->CurrentCell().X + 1);
  if (next >= 0) {
    source->Refresh();
    StartEditColumn(next, 2);
    return;
  }
  // A row with changes is applied and an untouched one is cancelled, because Modified is passed as
  // the apply flag.
  if (source->IsModifying()) source->EndModify(source->Modified, false);
  const int32_t first = FindEditableColumn(0);
  if (first >= 0)
    grid_ctrl_->SetCurrentColumn(first);
  else if (GetColumnCount() > 0)
    grid_ctrl_->SetCurrentColumn(0);
}

void TDGrid::CopyRow() {
  if (grid_ctrl_ == nullptr) return;
  std::vector<std::string> fields;
  // Read-only columns are copied too, so field positions match the columns when PasteRow starts
  // from the same one.
  for (int32_t col = std::max(0, grid_ctrl_->CurrentCell().X); col < GetColumnCount(); ++col) {
    std::string text;
    GetColumn(col)->GetCopyText(text);
    fields.push_back(EscapeRowField(text));
  }
  const std::string row = JoinRowFields(fields);
  Clipboard().SetAsText(row);
  // The clipboard holds the whole row; only the notice is shortened. An empty row is still put on
  // the clipboard but gives no notice.
  if (!row.empty()) ShowNotification(CopyNoticeText(row), "Скопировано в буфер обмена", "res>info");
}

void TDGrid::PasteRow() {
  if (grid_ctrl_ == nullptr) return;
  const int32_t from = std::max(0, grid_ctrl_->CurrentCell().X);
  const int32_t columns = GetColumnCount();
  if (from >= columns) return;
  // Fields beyond the last column are dropped before anything is unescaped.
  const std::vector<std::string> fields = SplitRowText(Clipboard().AsText(), static_cast<size_t>(columns - from));
  for (size_t i = 0; i < fields.size(); ++i) {
    const int32_t col = from + static_cast<int32_t>(i);
    TDGridColumn* column = GetColumn(col);
    // A read-only column uses up its field without writing it, so the later fields stay aligned.
    // Starting at column 2 of 5, up to three fields go to columns 2, 3 and 4.
    if (!column->IsFieldEditable()) continue;
    grid_ctrl_->SetCurrentColumn(col);
    column->PasteText(fields[i]);
  }
}

// --- modes and storage ---

void TDGrid::ModeChanged() {
  TScenarioEntity::ModeChanged();
  if (grid_ctrl_ == nullptr) return;
  grid_ctrl_->SetCurrentCell({grid_ctrl_->CurrentCell().X, 0});
  const int32_t columns = GetColumnCount();
  if (InRunMode()) {
    // Removes the blank design rows; the source's page sets the count later.
    grid_ctrl_->SetRowCount(0);
    if (last_column_auto_size_ && columns > 0) {
      // The designed width is saved before stretching, so the return to design mode can restore
      // it. Stretching is switched on only if the columns fit in the client width.
      last_column_width_ = grid_ctrl_->GetColumn(columns - 1)->Width();
      if (grid_ctrl_->ClientPanel()->ClientWidth() >= grid_ctrl_->Columns()->TotalWidth())
        grid_ctrl_->SetAutoSizeLast(true);
    }
    SendPageSize();
    UpdateScrollBar();
    UpdateDefaultAction();
  } else {
    if (last_column_auto_size_ && columns > 0 && last_column_width_ > 0) {
      // Switched off before the old width is set, or the next adjustment would stretch the column
      // again. Clearing last_column_width_ afterwards keeps the restore from running twice.
      grid_ctrl_->SetAutoSizeLast(false);
      TGridColumn* last = grid_ctrl_->GetColumn(columns - 1);
      last->SetBounds(last->Left(), last->Top(), last_column_width_, last->Height());
      grid_ctrl_->RealignColumns();
      last_column_width_ = 0;
    }
    grid_ctrl_->SetRowCount(RowsThatFit());
    TQXCustomScrollBar* bar = grid_ctrl_->VertScroll();
    bar->SetVisible(false);
    bar->SetMax(1);
    bar->SetPageSize(1);
    bar->SetPosition(0);
  }
  UpdateActionVisibility();
}

void TDGrid::LoadFromMaker(TObjMaker& maker) {
  TScenarioEntity::LoadFromMaker(maker);
  // A value that is absent from the stored data leaves the present options or path untouched.
  if (std::unique_ptr<TFormLoadOptions> options = ReadFormOptionsValue(maker)) form_options_ = std::move(options);
  if (PCell path = TComponentSaver::ReadNamedValue(maker, kModifyPathValue)) SetModifyPath(ValueFromCellAs<TOMAttrAddr>(path));
}

void TDGrid::SaveToMaker(TObjMaker& maker) {
  TScenarioEntity::SaveToMaker(maker);
  WriteFormOptionsValue(maker, form_options_.get());
  // An absent or invalid path is not written, so loading finds no value for it.
  if (IsValidAddr(modify_path_.get())) TComponentSaver::WriteNamedValue(maker, kModifyPathValue, TCustomValue::ToCell(modify_path_.get()).release());
}

TQXImage* TDGrid::GetIcon() {
  // Created on first request and kept. If no image is found, the icon stays null and is looked for
  // again next time.
  if (Icon() == nullptr) SetIcon(CreateImageOrNil("grid"));
  return Icon();
}

void TDGrid::ListPropPanels(std::vector<TClass>& panels) {
  TScenarioEntity::ListPropPanels(panels);
  AddDesignerPage(panels, DesignerPageClasses().Common);
  panels.push_back(TGridPropsPanel::StaticClass());
  panels.push_back(TGridFormsPanel::StaticClass());
}

void TDGrid::DeclareProperties(TPropertyDeclarer<TDGrid>& d) {
  // CreateMode and ModifyMode share one list of names, as both hold gmm values.
  const std::vector<std::string> modes = {"gmmNone", "gmmInternal", "gmmForm"};
  d.Enumeration("CreateMode", &TDGrid::CreateMode, &TDGrid::SetCreateMode, modes);
  d.Enumeration("ModifyMode", &TDGrid::ModifyMode, &TDGrid::SetModifyMode, modes);
  d.Boolean("DeleteDisabled", &TDGrid::DeleteDisabled, &TDGrid::SetDeleteDisabled);
  d.Boolean("LastColumnAutoSize", &TDGrid::LastColumnAutoSize, &TDGrid::SetLastColumnAutoSize);
  d.Boolean("DefineSlaveList", &TDGrid::DefineSlaveList, &TDGrid::SetDefineSlaveList);
}

void GridInitialize() {
  // The two column classes are registered twice: here as entities beside the grid, and below as
  // editable field classes.
  EntityClasses()->RegisterClasses({TDGrid::StaticClass(), TDGridEdit::StaticClass(), TDGridCheck::StaticClass()});
  RegisterEditableFieldClass<TDGridEdit>();
  RegisterEditableFieldClass<TDGridCheck>();
  GridDesignInitialize();
}

}  // namespace qx
