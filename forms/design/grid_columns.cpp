/*
 * Draws a grid's columns, edits, sorts, searches and copies their cells, and supplies the property
 * pages that configure them. A column's data part is moved to a row, then read or written, so each
 * use must set the row first. Text columns put one in-place editor over a cell, either for a value
 * or for a search. Its end comes back through EditDone, and the source's signals close it before
 * the row or modification it belongs to goes away. Check columns need no editor and toggle
 * directly. Columns lend their actions to the grid from CreateVisual until DestroyVisual.
 */
#include "forms/design/grid_columns.h"

#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/notification.h"
#include "controls/dialogs/template_field.h"
#include "controls/widgets/small_widgets.h"
#include "metaedit/persist/entity_captions.h"
#include "controls/widgets/edit.h"
#include "platform/exceptions.h"
#include "runtime/client/client_app.h"
#include "runtime/core/app_signals.h"
#include "script/masks/template_masks.h"
#include "forms/design/grid.h"
#include "forms/design/visual_editor.h"
#include "foundation/components/component_saver.h"
#include "foundation/graphics/colors.h"
#include "model/atoms/atoms_time.h"
#include "platform/ui/forms.h"
#include "runtime/datasource/cl_data_source.h"

namespace qx {

namespace {

// The name the column's text options are stored under. Saving and loading share it, so changing it
// would make forms already saved lose those options.
const char kTextOptsValue[] = "TextOpts";

// Kind 3 is what TDGrid returns from GetContainerKind, so both column kinds can be dropped only
// into such a container.
bool PlacedInGrid(TCustomScenarioEntity* parent) {
  return parent != nullptr && TCustomScenarioEntity::GetEntityDesignKind(parent) == 2 && parent->GetContainerKind() == 3;
}

}  // namespace

// Gives a cell the font of the options and leaves the rest of the cell alone. Options without a
// font change nothing.
void AssignOwnFont(TQXTextContainer& text_box, const TQXTextContainer& options) {
  if (options.Font() == nullptr) return;
  if (text_box.Font() != nullptr) {
    text_box.Font()->Assign(options.Font());
    return;
  }
  // A font of the cell's own, made once as a copy: a container owns only a font it assigned.
  const TTextStyle style = text_box.TextStyle();
  // Assign copies the whole container, not just the font, so the cell's text, style, borders and
  // flags are kept here and put back afterwards.
  const TRect borders = text_box.Borders();
  const uint8_t flags = text_box.ModifyFlags();
  const std::string shown = text_box.Text();
  text_box.Assign(&options);
  text_box.SetText(shown);
  text_box.SetTextStyle(style);
  text_box.SetBorders(borders);
  // The flags go back last, so whatever the setters above did to them is undone.
  text_box.SetModifyFlags(flags);
}

// --- TDGridColumn ---

TDGridColumn::TDGridColumn(TComponent* owner) : TEditableDataFieldCustom(owner) {
  copy_action_ = TQXAction::CreateWithShortCut(this, "Скопировать", "editcopy", ShortCut('C', {ssCtrl}),
                                               [this](TObject*) { CopyCell(); });
  copy_action_->AddShortCut(ShortCut(VK_INSERT, {ssCtrl}));
  paste_action_ = TQXAction::CreateWithShortCut(this, "Вставить", "editpaste", ShortCut('V', {ssCtrl}),
                                                [this](TObject*) { PasteCell(); });
  paste_action_->AddShortCut(ShortCut(VK_INSERT, {ssShift}));
}

TDGridColumn::~TDGridColumn() {
  // Still set only if DestroyVisual has not run. The grid must then forget the two actions and the
  // signal connection, or it would keep pointers into a destroyed column.
  if (connected_grid_ != nullptr) {
    connected_grid_->RemoveColumnAction(copy_action_);
    connected_grid_->RemoveColumnAction(paste_action_);
    connected_grid_->UpdateActionsSignal()->DisconnectObject(this);
  }
  Destroying();
}

// The grid is found through the control column, so the result is null before CreateVisual has
// given that column its parent and again after DestroyVisual.
TDGrid* TDGridColumn::GetGrid() const {
  if (grid_column_ == nullptr || grid_column_->Grid() == nullptr) return nullptr;
  return dynamic_cast<TDGrid*>(TCustomScenarioEntity::FindEntityByComponent(grid_column_->Grid()));
}

// The column's own template wins. Only when it is empty does the data part's template apply, and
// without a part the text stays empty.
void TDGridColumn::GetColumnTemplate(std::string& text) {
  text = template_;
  if (text.empty() && DataPart() != nullptr) DataPart()->GetTemplate(text);
}

bool TDGridColumn::IsCurrentColumn() const { return grid_column_ != nullptr && grid_column_->IsCurrent(); }

TGridCell* TDGridColumn::CreateCell() { return new TGridCell(); }

// Builds the control column and then signs up with the grid. SetParent has to come before GetGrid,
// which reaches the grid through the control column's place in it.
void TDGridColumn::CreateVisual() {
  TEditableDataFieldCustom::CreateVisual();
  if (DataPart() != nullptr) DataPart()->SetListMode(true);
  grid_column_ = new TGridColumn(this);
  grid_column_->SetVisible(false);
  grid_column_->SetOption(3, true);
  grid_column_->SetOption(5, true);
  grid_column_->OnClick = [this](TObject*) { HandleHeaderClick(); };
  grid_column_->OnKeyDown = [this](TObject*, uint16_t& key, TShiftState) { HandleHeaderKey(key); };
  grid_column_->OnKeyPress = [this](TObject*, char32_t& key) { HandleHeaderChar(key); };
  // While a form loads, the bounds are left alone; only a newly placed column gets the default 100
  // by 21.
  if (!IsLoading()) grid_column_->SetBounds(0, 0, 100, 21);
  grid_column_->SetParent(GetParentContainer());
  SetVisual(grid_column_);
  UpdateSortIndicator();
  UpdateView();
  if (TDGrid* grid = GetGrid()) {
    // Remembered separately from GetGrid, because clean-up must reach the same grid even when the
    // control column no longer leads to it.
    connected_grid_ = grid;
    AddSelectedPartActions();
    grid->AddColumnAction(copy_action_);
    grid->AddColumnAction(paste_action_);
    grid->UpdateActionsSignal()->Connect(SignalMethod<&TDGridColumn::UpdateColumnActionsSignal>(this));
  }
}

void TDGridColumn::DestroyVisual() {
  // The pointer is kept aside so that the column is deleted last, after the base class has dropped
  // the visual and the grid has been disconnected.
  TGridColumn* column = grid_column_;
  TEditableDataFieldCustom::DestroyVisual();
  if (connected_grid_ != nullptr) {
    connected_grid_->RemoveColumnAction(copy_action_);
    connected_grid_->RemoveColumnAction(paste_action_);
    connected_grid_->UpdateActionsSignal()->DisconnectObject(this);
    connected_grid_ = nullptr;
  }
  grid_column_ = nullptr;
  delete column;
}

// Called both when the visual is made and when a data part is attached, since either can come
// first. With the grid or the part absent it does nothing, and adding an action twice keeps one
// entry in the grid.
void TDGridColumn::AddSelectedPartActions() {
  TDGrid* grid = GetGrid();
  if (grid == nullptr || DataPart() == nullptr) return;
  for (int32_t i = 0; i < DataPart()->Actions()->Count(); ++i)
    if (auto* action = dynamic_cast<TDPAction*>(DataPart()->Actions()->GetAction(i)); action != nullptr && action->Selected())
      grid->AddColumnAction(action);
}

void TDGridColumn::AttachDataPart() {
  TEditableDataFieldCustom::AttachDataPart();
  AddSelectedPartActions();
}

void TDGridColumn::DetachDataPart() {
  TEditableDataFieldCustom::DetachDataPart();
  TDGrid* grid = GetGrid();
  if (grid == nullptr || DataPart() == nullptr) return;
  // Takes out the part's actions whether selected or not, so one whose selection changed after it
  // was added does not stay behind in the grid.
  for (int32_t i = 0; i < DataPart()->Actions()->Count(); ++i) grid->RemoveColumnAction(DataPart()->Actions()->GetAction(i));
}

void TDGridColumn::UpdateView() {
  TEditableDataFieldCustom::UpdateView();
  if (grid_column_ == nullptr) return;
  // A set flag marks a caption given to this column itself, which is kept. Otherwise the caption
  // is derived anew on each update.
  if ((grid_column_->Caption()->ModifyFlags() & kTextModifyText) == 0) {
    std::string caption;
    GetCaption(caption);
    grid_column_->Caption()->SetText(caption);
    // Cleared after SetText, so the derived caption is not taken for the column's own next time
    // and keeps following its source.
    grid_column_->Caption()->SetModifyFlags(grid_column_->Caption()->ModifyFlags() & ~kTextModifyText);
  }
  grid_column_->SetClickable(InRunMode() && DataPart() != nullptr && DataPart()->CanSort());
}

void TDGridColumn::ModeChanged() {
  TEditableDataFieldCustom::ModeChanged();
  if (grid_column_ != nullptr) UpdateView();
}

// The first click sorts by this column and a click on the already sorted column reverses the
// direction. Inverting only changes a setting of the source, so a Refresh has to follow it.
void TDGridColumn::HandleHeaderClick() {
  TCustomDataPart* part = DataPart();
  if (!InRunMode() || part == nullptr || !part->CanSort()) return;
  auto* source = dynamic_cast<TClDataSource*>(DataSource());
  if (part->IsSorted() && source != nullptr) {
    source->SetInverted(!source->Inverted());
    source->Refresh();
  } else {
    part->Sort(true);
  }
}

void TDGridColumn::HandleHeaderKey(uint16_t& key) {
  // Setting the key to 0 marks it as consumed; it is passed on when no caption editor opened.
  if (key == VK_RETURN && grid_column_ != nullptr && grid_column_->EditCaption()) key = 0;
}

void TDGridColumn::HandleHeaderChar(char32_t& key) {
  // Codes below 32 are control characters such as Enter, Tab and Escape, which must not start a
  // caption.
  if (key < 32 || grid_column_ == nullptr || !grid_column_->EditCaption()) return;
  // The caption editor takes the typed character as its first.
  if (TQXCaptionEditor* editor = CaptionEditor()) editor->PostChar(key);
  key = 0;
}

void TDGridColumn::ShowValue() {
  TEditableDataFieldCustom::ShowValue();
  TCustomDataPart* part = DataPart();
  auto* source = dynamic_cast<TClDataSource*>(DataSource());
  if (part == nullptr) return;
  const bool sorted = part->IsSorted();
  // State 0 is unsorted, 1 sorted and 2 sorted in inverted order. For example, a sorted part on a
  // source with Inverted set gives 2, which shows the "res>ctl_scroll_up" image.
  SetSortState(!sorted ? 0 : source != nullptr && source->Inverted() ? 2 : 1);
}

void TDGridColumn::SetSortState(uint8_t state) {
  // Stopping on an unchanged state keeps ShowValue cheap and avoids another round through the
  // other columns.
  if (state == sort_state_) return;
  sort_state_ = state;
  UpdateSortIndicator();
}

// A column that becomes sorted resets the others to 0. Their own calls come back here with state 0
// and skip that loop, so the recursion ends after one level.
void TDGridColumn::UpdateSortIndicator() {
  TDGrid* grid = GetGrid();
  if (sort_state_ != 0 && grid != nullptr)
    for (int32_t i = 0; i < grid->GetColumnCount(); ++i)
      if (TDGridColumn* other = grid->GetColumn(i); other != this) other->SetSortState(0);
  if (grid_column_ == nullptr) return;
  const char* image = sort_state_ == 1 ? "res>ctl_scroll_down" : sort_state_ == 2 ? "res>ctl_scroll_up" : "";
  // A column without an icon is left so when there is nothing to show; an existing icon gets the
  // empty name instead and is blanked.
  if (grid_column_->LeftIcons()->Icon(0) == nullptr && *image == 0) return;
  grid_column_->LeftIcons()->GetIcon(0)->SetImageName(image);
}

void TDGridColumn::CopyCell() {
  std::string text;
  GetCopyText(text);
  // An empty text leaves the clipboard as it was instead of wiping it.
  if (text.empty()) return;
  Clipboard().SetAsText(text);
  ShowNotification(CopyNoticeText(text), "Скопировано в буфер обмена", "res>info");
}

void TDGridColumn::PasteCell() {
  BeginEditing(1);
  PasteText(Clipboard().AsText());
}

void TDGridColumn::UpdateColumnActionsSignal(TObject*, intptr_t) { UpdateColumnActions(); }

void TDGridColumn::UpdateColumnActions() {
  TDGrid* grid = GetGrid();
  TCustomDataPart* part = DataPart();
  if (grid == nullptr) return;
  if (part != nullptr) {
    // Visibility first follows the column's Selected. The part's own UpdateActions runs after it
    // and may refine the result, but only for the current column of a grid edited in place.
    for (int32_t i = 0; i < part->Actions()->Count(); ++i) part->Actions()->GetAction(i)->SetVisible(Selected);
    if (IsCurrentColumn() && grid->ModifyMode() == gmmInternal) part->UpdateActions();
  }
  const bool current = IsCurrentColumn();
  copy_action_->SetVisible(current);
  // Pasting writes into the cell, so it needs an editable part and in-place modification; copying
  // needs only that the column is current.
  paste_action_->SetVisible(current && part != nullptr && part->IsEditable() && grid->ModifyMode() == gmmInternal);
}

void TDGridColumn::ListPropPanels(std::vector<TClass>& panels) {
  TEditableDataFieldCustom::ListPropPanels(panels);
  // The column page derives from the data field page and shows its controls too, so it takes that
  // page's place, at the front of the list.
  std::erase(panels, TDataFieldPropPanel::StaticClass());
  panels.insert(panels.begin(), TDGridColumnPropPanel::StaticClass());
}

void TDGridColumn::DeclareProperties(TPropertyDeclarer<TDGridColumn>& d) {
  d.String("Template", &TDGridColumn::Template, &TDGridColumn::SetTemplate);
}

// --- TDGridEdit ---

TDGridEdit::TDGridEdit(TComponent* owner) : TDGridColumn(owner) {
  text_opts_ = std::make_unique<TQXTextContainer>();
  text_opts_->SetBorders({4, 0, 4, 0});
  text_opts_->SetTextStyle(TTextStyle{tsVertAlignCenter, tsEllipsis});
  // The defaults are no options of the column's own.
  text_opts_->SetModifyFlags(0);
  search_action_ = TQXAction::CreateWithShortCut(this, "Поиск значения", "view", ShortCut('F', {ssCtrl}),
                                                 [this](TObject*) { Search(); });
}

// Covers destruction without a preceding DestroyVisual, which clears create_signal_grid_ and so
// prevents a second removal.
TDGridEdit::~TDGridEdit() {
  if (create_signal_grid_ != nullptr) {
    create_signal_grid_->RemoveColumnAction(search_action_);
    create_signal_grid_->CreateSignal()->DisconnectObject(this);
  }
}

void TDGridEdit::CreateVisual() {
  TDGridColumn::CreateVisual();
  if (TDGrid* grid = GetGrid()) {
    grid->AddColumnAction(search_action_);
    grid->CreateSignal()->Connect(SignalMethod<&TDGridEdit::ClearFilterOnCreate>(this));
    create_signal_grid_ = grid;
  }
}

void TDGridEdit::DestroyVisual() {
  if (create_signal_grid_ != nullptr) {
    create_signal_grid_->RemoveColumnAction(search_action_);
    create_signal_grid_->CreateSignal()->DisconnectObject(this);
    create_signal_grid_ = nullptr;
  }
  TDGridColumn::DestroyVisual();
}

// A newly created object need not satisfy the column's filter, so the filter is dropped when the
// grid signals a creation.
void TDGridEdit::ClearFilterOnCreate(TObject*, intptr_t) {
  if (DataPart() != nullptr && DataPart()->HasFilter()) DataPart()->ClearFilter();
}

TGridCell* TDGridEdit::CreateCell() { return new TGridCell(); }

// Fills one cell from the data part, which serves the rows in turn: the row has to be set before
// GetValue. The cell object may hold settings from an earlier fill, so text, template and
// alignment are set anew.
void TDGridEdit::FillCell(TGridCell* cell) {
  TCustomDataPart* part = DataPart();
  auto* source = dynamic_cast<TClDataSource*>(DataSource());
  if (part == nullptr || source == nullptr) return;
  const bool is_current = cell->Position().Y == source->Selection().CurrentRow;
  part->SetCurrentRow(is_current);
  part->SetRow(cell->Position().Y);
  TQXTextContainer* text_box = cell->GetText();
  TAtomVal* value = part->GetValue();
  std::string text;
  // With HideZeroValue an empty value leaves the text empty. The template is then not fetched
  // either, so the cell is blank rather than showing an unfilled mask.
  if (value != nullptr && !(hide_zero_value_ && TAtomValue::IsEmpty(value->Atom()))) text = ShownValueText(value);
  std::string templ;
  if (!text.empty()) GetColumnTemplate(templ);
  try {
    text_box->SetInputTemplate(templ);
    text_box->SetTextByTemplate(text);
    if (is_current) format_error_ = false;
  } catch (const Exception&) {
    text_box->SetInputTemplate("");
    text_box->SetText("###");
    cell->SetColor(static_cast<TColor>(BlendColors(static_cast<uint32_t>(cell->Grid() != nullptr ? cell->Grid()->Color() : clWhite), static_cast<uint32_t>(clRed), 40)));
    if (is_current) format_error_ = true;
  }
  if ((text_opts_->ModifyFlags() & kTextModifyStyle) != 0) {
    text_box->SetTextStyle(text_opts_->TextStyle());
  } else {
    const bool float_value = value != nullptr && value->Atom() != nullptr && value->Atom()->ClassType() == TAtomFloat::Class();
    // Both alignments are removed before one is added, so a cell never carries the two together.
    // Floats go to the right and other values to the left, unless the column has a text style of
    // its own.
    const TTextStyle style = text_box->TextStyle() - TTextStyle{tsHorizAlignLeft, tsHorizAlignRight};
    text_box->SetTextStyle(style + TTextStyle{float_value ? tsHorizAlignRight : tsHorizAlignLeft});
  }
  if ((text_opts_->ModifyFlags() & kTextModifyBorders) != 0) text_box->SetBorders(text_opts_->Borders());
  if ((text_opts_->ModifyFlags() & kTextModifyFont) != 0) AssignOwnFont(*text_box, *text_opts_);
}

void TDGridEdit::LoadFromMaker(TObjMaker& maker) {
  TDGridColumn::LoadFromMaker(maker);
  // Without a stored value the constructor's defaults stay in force.
  if (PCell cell = TComponentSaver::ReadNamedValue(maker, kTextOptsValue)) text_opts_->LoadFromCell(cell);
}

void TDGridEdit::SaveToMaker(TObjMaker& maker) {
  TDGridColumn::SaveToMaker(maker);
  if (PCell cell = text_opts_->SaveToCell()) TComponentSaver::WriteNamedValue(maker, kTextOptsValue, cell);
}

void TDGridEdit::ListPropPanels(std::vector<TClass>& panels) {
  TDGridColumn::ListPropPanels(panels);
  panels.push_back(TGridEditTextPropsPanel::StaticClass());
}

// Shows the selected, enabled and visible part actions as buttons, only in the cell where the
// current row and column meet and only with in-place modification.
void TDGridEdit::UpdateCellButtons(TGridCell* cell) {
  TDGrid* grid = GetGrid();
  TCustomDataPart* part = DataPart();
  const bool show = grid != nullptr && part != nullptr && grid->ModifyMode() == gmmInternal && cell->IsCurrentRow() &&
                    cell->IsCurrentColumn();
  if (!show) {
    cell->SetButtonCount(0);
    return;
  }
  int32_t count = 0;
  for (int32_t i = 0; i < part->Actions()->Count(); ++i) {
    auto* action = dynamic_cast<TDPAction*>(part->Actions()->GetAction(i));
    if (action == nullptr || !action->Selected() || !action->Enabled() || !action->Visible()) continue;
    // The count rises only for accepted actions, so the buttons have no gaps: of three actions
    // with the second disabled, the first and third get buttons 0 and 1 and the count becomes 2.
    cell->GetButton(count++)->SetAction(action);
  }
  cell->SetButtonCount(count);
  part->AnchorControl = nullptr;
}

void TDGridEdit::UpdateColumnActions() {
  TDGridColumn::UpdateColumnActions();
  TDGrid* grid = GetGrid();
  const bool current = IsCurrentColumn();
  search_action_->SetVisible(current && DataPart() != nullptr && DataPart()->CanSearch());
  // Index 3 in the grid's action list is modify, so the default action on a text column starts a
  // modification.
  if (current && grid != nullptr) grid->DefaultAction = grid->GridAction(3);
}

bool TDGridEdit::BeginSearch() { return search_action_->Execute(); }

void TDGridEdit::Search() {
  TDGrid* grid = GetGrid();
  // One editor_ field serves both values and searches, so a search does not start while either is
  // open.
  if (grid == nullptr || editor_ != nullptr) return;
  TQXGridCtrl* ctrl = grid->GridCtrl();
  TRect rect = ctrl->GetCellRect(ctrl->CurrentCell());
  if (ctrl->CurrentCell().Y < 0 || ctrl->CurrentCell().Y >= ctrl->RowCount()) {
    // No current cell: the column's place, one row high.
    rect = ctrl->GetCellRect({GridColumn()->GetIndex(), 0});
    rect.Bottom = rect.Top + ctrl->RowHeight();
  }
  TQXCaptionEditor* editor = OpenEditor(rect);
  search_editor_ = true;
  editor->Image()->SetImageName("view");
  editor->Image()->SetStyle(9);
  std::string templ;
  if (DataPart() != nullptr) DataPart()->GetTemplate(templ);
  editor->Text()->SetInputTemplate(templ);
  // Offers the previous search text again, set silently so that filling the editor does not count
  // as typing.
  editor->SetTextByTemplateSilently(last_search_);
  editor->OnEditDone = [this](TObject*, uint8_t& flags) { EditDone(flags); };
  editor->TQXCustomPanel::SetVisible(true);
  editor->SetFocus();
  editor->StartTextEdit(1);
}

void TDGridEdit::SearchDone(const std::string& text) {
  // Stored before the search runs, so the text is offered again even when nothing was found or the
  // search failed.
  last_search_ = text;
  TCustomDataPart* part = DataPart();
  if (part == nullptr) return;
  try {
    if (!part->Search(text)) {
      ShowNotification("Ничего не найдено", "Поиск", "res>info");
      // After a search without a result the filter is cleared, so the grid is not left on an empty
      // selection. Exceptions end in a notification and do not reach the editor that is closing.
      part->ClearFilter();
    }
  } catch (const Exception& e) {
    ShowNotification(e.Message(), "Поиск", "res>error");
  }
}

void TDGridEdit::GetCopyText(std::string& text) {
  TDGrid* grid = GetGrid();
  TQXGridCtrl* ctrl = grid != nullptr ? grid->GridCtrl() : nullptr;
  // The current row can lie outside the rows, for instance in an empty list, and then there is no
  // cell to copy from.
  if (ctrl == nullptr || ctrl->CurrentCell().Y < 0 || ctrl->CurrentCell().Y >= ctrl->RowCount())
    RaiseError("Нет данных для копирование в буфер обмена");
  TGridCell* cell = ctrl->GetCellObject({GridColumn()->GetIndex(), ctrl->CurrentCell().Y});
  // The text comes from the cell as it was filled and not from the data part, so it has the
  // column's formatting. A missing cell or text gives an empty string.
  text = cell != nullptr && cell->GetValueCount() > 0 && cell->GetValue(0)->Text() != nullptr ? cell->GetValue(0)->Text()->Text() : std::string();
}

void TDGridEdit::PasteText(const std::string& text) {
  BeginEditing(1);
  // No value editor is open when the part runs an action instead of taking text, or when the grid
  // or part is missing. The text is then dropped, and an open search editor is not overwritten.
  if (editor_ == nullptr || search_editor_) return;
  // The fresh editor takes the whole text and is accepted at once: the next column's paste opens
  // its own editor, so nothing may wait in this one's queue.
  editor_->SetTextSilently(text);
  editor_->Accept();
}

// Makes the editor hidden, so the caller can set template, text and handler before it appears. The
// caller must have checked that GetGrid is not null.
TQXCaptionEditor* TDGridEdit::OpenEditor(const TRect& rect) {
  TQXGridCtrl* ctrl = GetGrid()->GridCtrl();
  auto* editor = new TQXCaptionEditor(this);
  editor->SetVisible(false);
  editor->SetEditedObject(ctrl);
  // One pixel short on the right and at the bottom: a cell from 100 to 200 across and 20 to 41
  // down gives an editor 99 wide and 20 high.
  editor->SetBounds(rect.Left, rect.Top, rect.Right - rect.Left - 1, rect.Bottom - rect.Top - 1);
  editor->SetParent(ctrl->ClientPanel());
  // Asks for word of the editor's destruction, on which Notification clears editor_.
  editor->FreeNotification(this);
  editor_ = editor;
  return editor;
}

void TDGridEdit::BeginEdit() {
  TCustomDataPart* part = DataPart();
  TDGrid* grid = GetGrid();
  if (part == nullptr || grid == nullptr) return;
  TQXGridCtrl* ctrl = grid->GridCtrl();
  // A part that takes no typed text but has a default action runs that action for the current
  // cell, and no editor opens.
  if (part->DefaultAction != nullptr && !part->AllowsTextInput()) {
    part->DefaultAction->ExecuteFor(ctrl->GetCurrentCellObject());
    return;
  }
  // An editor already open is kept, so PasteCell followed by PasteText, which both begin editing,
  // still works on a single editor.
  if (editor_ != nullptr) return;
  const int32_t row = ctrl->CurrentCell().Y;
  ctrl->SetCurrentCell({GridColumn()->GetIndex(), row});
  TGridCell* cell = ctrl->GetCurrentCellObject();
  TQXCaptionEditor* editor = OpenEditor(ctrl->GetCellRect(ctrl->CurrentCell()));
  search_editor_ = false;
  if (cell != nullptr) editor->SetEditedText(cell->GetText());
  std::string templ;
  // After a format error the template stays empty, because the value would be rejected by it again
  // and could not be corrected.
  if (!format_error_) GetColumnTemplate(templ);
  editor->Text()->SetInputTemplate(templ);
  // Painting may have left the part on another row, so it is moved back to the edited one before
  // its value is read.
  part->SetRow(row);
  editor->SetTextSilently(ShownValueText(part->GetValue()));
  editor->OnEditDone = [this](TObject*, uint8_t& flags) { EditDone(flags); };
  // The qualified call goes straight to the panel's SetVisible, past any override in the editor
  // class. It precedes SetFocus, since a hidden control cannot take the focus.
  editor->TQXCustomPanel::SetVisible(true);
  editor->SetFocus();
  editor->StartTextEdit(1);
  // A date is typed over, not replaced.
  if (!deny_auto_select_ && TemplateKind(templ) != 3) editor->Text()->SelectAll();
}

// Handles the end of both kinds of editor. Bit 1 of the flags means the text was accepted and bit
// 4 asks to go on to the next column: 5 writes and moves on, 0 discards the text.
void TDGridEdit::EditDone(uint8_t flags) {
  TQXCaptionEditor* editor = editor_;
  // Cleared before the text is written, so a source signal raised by SetText finds no open editor
  // and does not try to accept it again.
  editor_ = nullptr;
  if (editor == nullptr) return;
  editor->RemoveFreeNotification(this);
  if (search_editor_) {
    if (flags & 1) SearchDone(editor->Text()->Text());
    // A search ends here: its text is never written to the data part, and bit 4 is ignored.
    return;
  }
  if ((flags & 1) != 0 && DataPart() != nullptr) DataPart()->SetText(editor->Text()->Text());
  // The move is posted, so this editor can finish closing before the next column opens its own.
  if ((flags & 4) != 0)
    if (TClientApplication* app = ClientApplication()) app->PostCall(DeferredMethod<&TDGridEdit::GoOn>(this));
}

void TDGridEdit::GoOn() {
  if (TDGrid* grid = GetGrid()) grid->GoToNextEditableColumn();
}

void TDGridEdit::Notification(TComponent* component, TComponentOperation operation) {
  TDGridColumn::Notification(component, operation);
  // Covers an editor destroyed without passing through EditDone, which would otherwise leave a
  // dangling pointer.
  if (operation == opRemove && component == editor_) editor_ = nullptr;
}

void TDGridEdit::DataSourceChanged(TCustomDataSource* old_source) {
  TDGridColumn::DataSourceChanged(old_source);
  // The source connected earlier is kept in followed_source_, because by now DataSource already
  // returns the new one. A source that is not a TClDataSource is not followed.
  if (followed_source_ != nullptr) {
    followed_source_->OnModifyEnding().DisconnectObject(this);
    followed_source_->OnMoving().DisconnectObject(this);
  }
  followed_source_ = dynamic_cast<TClDataSource*>(DataSource());
  if (followed_source_ != nullptr) {
    followed_source_->OnModifyEnding().Connect(SignalMethod<&TDGridEdit::ModifyEnding>(this));
    followed_source_->OnMoving().Connect(SignalMethod<&TDGridEdit::SourceMoving>(this));
  }
}

// Applying the modification first accepts the open text, so it becomes part of what is applied;
// cancelling closes the editor instead. An editor already closing is left alone, and so is a
// search, which changes no data.
void TDGridEdit::ModifyEnding(TObject*, intptr_t apply) {
  if (editor_ == nullptr || editor_->Closing() || search_editor_) return;
  if (apply != 0)
    editor_->Accept();
  else
    editor_->CloseEditor();
}

void TDGridEdit::SourceMoving(TObject*, intptr_t) {
  // The typed text belongs to the row being left, so it has to be written before the source moves.
  if (editor_ != nullptr && !editor_->Closing() && !search_editor_) editor_->Accept();
}

// Logical values are not in this list; TDGridCheck accepts those and nothing else.
bool TDGridEdit::AcceptsValue(TClass, const TFieldValueInfo& info) {
  return info.AtomClass == TAtomString::Class() || info.AtomClass == TAtomFloat::Class() ||
         info.AtomClass == TAtomDate::Class() || info.AtomClass == TAtomTime::Class() ||
         info.AtomClass == TAtomEvent::Class();
}

bool TDGridEdit::CanPlaceIn(TClass, TCustomScenarioEntity* parent) { return PlacedInGrid(parent); }

void TDGridEdit::DeclareProperties(TPropertyDeclarer<TDGridEdit>& d) {
  d.Boolean("HideZeroValue", &TDGridEdit::HideZeroValue, &TDGridEdit::SetHideZeroValue);
  d.Boolean("DenyAutoSelect", &TDGridEdit::DenyAutoSelect, &TDGridEdit::SetDenyAutoSelect, false);
}

// --- TDGridCheck ---

TDGridCheck::TDGridCheck(TComponent* owner) : TDGridColumn(owner) {
  toggle_action_ = TQXAction::CreateWithShortCut(this, "Изменить значение", "checkbox#1", ShortCut(VK_SPACE, {}),
                                                 [this](TObject*) { Toggle(); });
}

void TDGridCheck::CreateVisual() {
  TDGridColumn::CreateVisual();
  if (TDGrid* grid = GetGrid()) grid->AddColumnAction(toggle_action_);
}

void TDGridCheck::FillCell(TGridCell* cell) {
  TCustomDataPart* part = DataPart();
  if (part == nullptr) return;
  // The part is read as for a non-current row, even when the cell is in the current one.
  part->SetCurrentRow(false);
  part->SetRow(cell->Position().Y);
  TAtomVal* value = part->GetValue();
  auto* logic = value != nullptr ? dynamic_cast<TAtomLogic*>(value->Atom()) : nullptr;
  // A missing value is refused in the same way as one of another type, so the line below can rely
  // on logic.
  if (logic == nullptr) RaiseInvalidCast();
  cell->GetImage()->SetImageName(logic->Value() ? "checkbox#1" : "checkbox#0");
  // Leaving the column disarms it, so coming back starts the two-step sequence of BeginEdit
  // afresh.
  if (!IsCurrentColumn()) armed_ = false;
}

void TDGridCheck::Toggle() {
  TCustomDataPart* part = DataPart();
  TDGrid* grid = GetGrid();
  if (part == nullptr || grid == nullptr) return;
  part->SetRow(grid->GridCtrl()->CurrentCell().Y);
  std::string text;
  part->GetText(text);
  // Anything but "true" becomes "true", so an empty text is switched on first: empty, "true",
  // "false", "true".
  part->SetText(text != "true" ? "true" : "false");
}

void TDGridCheck::UpdateColumnActions() {
  TDGridColumn::UpdateColumnActions();
  TDGrid* grid = GetGrid();
  const bool current = IsCurrentColumn();
  toggle_action_->SetVisible(current && grid != nullptr && IsFieldEditable() &&
                             (grid->ModifyMode() == gmmInternal || grid->CreateMode() == gmmInternal));
  if (current && grid != nullptr) grid->DefaultAction = toggle_action_;
}

// Steps through the column by reason: a first edit with reason 1 arms it, and a second one with
// reason 1 goes to the next editable column and disarms it. Reason 2 only arms, however often it
// comes.
void TDGridCheck::BeginEdit() {
  TDGridColumn::BeginEdit();
  if (armed_ && EditReason == 1) {
    if (TDGrid* grid = GetGrid()) grid->GoToNextEditableColumn();
    armed_ = false;
  } else if (EditReason == 1 || EditReason == 2) {
    armed_ = true;
  }
}

bool TDGridCheck::AcceptsValue(TClass, const TFieldValueInfo& info) { return info.AtomClass == TAtomLogic::Class(); }

bool TDGridCheck::CanPlaceIn(TClass, TCustomScenarioEntity* parent) { return PlacedInGrid(parent); }

// --- TDGridColumnPropPanel ---

TDGridColumnPropPanel::TDGridColumnPropPanel(TComponent* owner) : TDataFieldPropPanel(owner) {
  Caption = "Колонка";
  ImageName = "attr_store_mode#0";
  TLayoutScope scope;
  // Below the field page's own controls, in its layout.
  SetCurrentLayout(OwnLayout());
  CreateGroupBox("Шаблон", 1);
  template_field_ = CreateInLayout<TTemplateField>();
  hide_zero_box_ = CreateCheckBox("Скрыть нулевые значения", nullptr);
  auto_select_box_ = CreateCheckBox("Автовыделение текста", nullptr);
}

bool TDGridColumnPropPanel::LoadValues() {
  TDataFieldPropPanel::LoadValues();
  auto* column = dynamic_cast<TDGridColumn*>(Entity());
  if (column == nullptr) return true;
  TCustomDataPart* part = column->DataPart();
  // Without a data part the value class is unknown, and the template field gets kind 0.
  template_field_->SetKind(static_cast<uint8_t>(part != nullptr ? AtomClassKind(part->ValueClass) : 0));
  std::string inherited;
  if (part != nullptr) part->GetTemplate(inherited);
  // Shows the template that applies while the column's own is empty, matching the choice in
  // GetColumnTemplate.
  template_field_->SetInheritedTemplate(inherited);
  template_field_->SetTemplate(column->Template());
  auto* edit = dynamic_cast<TDGridEdit*>(column);
  // These two options exist only on TDGridEdit, so their boxes are hidden for other columns, and
  // ApplyChanges skips them there.
  hide_zero_box_->SetVisible(edit != nullptr);
  auto_select_box_->SetVisible(edit != nullptr);
  if (edit != nullptr) {
    hide_zero_box_->SetChecked(edit->HideZeroValue());
    // The box is worded the other way round from the property, so it is negated here and again in
    // ApplyChanges.
    auto_select_box_->SetChecked(!edit->DenyAutoSelect());
  }
  return true;
}

bool TDGridColumnPropPanel::ApplyChanges() {
  TDataFieldPropPanel::ApplyChanges();
  auto* column = dynamic_cast<TDGridColumn*>(Entity());
  if (column == nullptr) return true;
  column->SetTemplate(template_field_->GetTemplate());
  if (auto* edit = dynamic_cast<TDGridEdit*>(column)) {
    edit->SetHideZeroValue(hide_zero_box_->Checked());
    edit->SetDenyAutoSelect(!auto_select_box_->Checked());
  }
  return true;
}

// --- TGridEditTextPropsPanel ---

TGridEditTextPropsPanel::TGridEditTextPropsPanel(TComponent* owner) : TSEPropPanel(owner) {
  Caption = "Свойства текста";
  ImageName = "caption";
  // A hidden panel whose text container serves as a working copy: the selectors edit it through
  // controls_, and the column changes only in ApplyChanges.
  sample_ = new TQXImagePanel(this);
  sample_->SetVisible(false);
  controls_.push_back(sample_);
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 0, 4);
  selectors_.push_back(CreateInLayout<TFontSelector>());
  selectors_.push_back(CreateInLayout<TTextAlignSelector>());
  selectors_.push_back(CreateInLayout<TTextBorderSelector>());
}

TGridEditTextPropsPanel::~TGridEditTextPropsPanel() {
  // The selectors hold a pointer to controls_, a member that is gone before the base class
  // destroys the components it owns, so they are released from it first.
  for (TCustomSelector* selector : selectors_) selector->SetEditedControls(nullptr);
}

bool TGridEditTextPropsPanel::LoadValues() {
  auto* column = dynamic_cast<TDGridEdit*>(Entity());
  if (column == nullptr) return true;
  sample_->Text()->Assign(column->TextOpts());
  // The flags are carried over explicitly in both directions, because FillCell applies only those
  // options whose flag is set.
  sample_->Text()->SetModifyFlags(column->TextOpts()->ModifyFlags());
  for (TCustomSelector* selector : selectors_) {
    selector->SetEditedControls(&controls_);
    selector->DisplayValues();
  }
  return true;
}

bool TGridEditTextPropsPanel::ApplyChanges() {
  auto* column = dynamic_cast<TDGridEdit*>(Entity());
  if (column == nullptr) return true;
  // The selectors must write into the sample before it is copied to the column, or the last
  // choices would be lost.
  for (TCustomSelector* selector : selectors_) selector->WriteValues();
  column->TextOpts()->Assign(sample_->Text());
  column->TextOpts()->SetModifyFlags(sample_->Text()->ModifyFlags());
  return true;
}

}  // namespace qx
