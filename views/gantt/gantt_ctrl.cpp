#include "views/gantt/gantt_ctrl.h"

#include <algorithm>
#include <climits>

#include "controls/core/cursor.h"
#include "controls/core/layout.h"
#include "foundation/cells/cells.h"
#include "foundation/components/component_saver.h"
#include "foundation/graphics/colors.h"
#include "platform/exceptions.h"
#include "platform/ui/canvas.h"
#include "platform/ui/controls.h"
#include "platform/ui/forms.h"
#include "platform/ui/graphics.h"
#include "platform/ui/timers.h"

namespace qx {

namespace {

constexpr TColor kStripeColor = 15790320;  // $F0F0F0
constexpr TColor kHeaderFill = 0xE6E6E6;
constexpr TColor kHeaderLine = 0xA0A0A0;
constexpr TColor kBarFrameColor = 0xC0C0C0;

void FillSolid(TCanvas& canvas, const TRect& r, TColor color) {
  canvas.Brush()->SetStyle(bsSolid);
  canvas.Brush()->SetColor(color);
  canvas.FillRect(r);
}

TRect Inflated(const TRect& r, int32_t d) { return {r.Left - d, r.Top - d, r.Right + d, r.Bottom + d}; }

}  // namespace

// ---- elements ----

void TQXGanttItemElemCustom::Changed() {
  TQXGanttPanel* panel = Item != nullptr ? Item->GetGanttPanel() : nullptr;
  if (panel == nullptr || !panel->ClientPanel()->HandleAllocated()) return;
  if (LastPainted.Right > LastPainted.Left && LastPainted.Bottom > LastPainted.Top)
    panel->InvalidateClientRect(Inflated(LastPainted, 1));
  TRect r;
  GetBounds(*panel->ClientPanel()->Canvas(), r);
  panel->InvalidateClientRect(Inflated(r, 1));
}

TQXGanttBand::TQXGanttBand() : label_(std::make_unique<TQXTextContainer>()) {
  label_->SetTextStyle({tsVertAlignCenter, tsHorizAlignCenter, tsEllipsis});
}

TQXGanttBand::~TQXGanttBand() = default;

void TQXGanttBand::SetStartDate(TDateTime value) {
  if (value == start_date_) return;
  start_date_ = value;
  Changed();
}

void TQXGanttBand::SetEndDate(TDateTime value) {
  if (value == end_date_) return;
  end_date_ = value;
  Changed();
}

void TQXGanttBand::SetColor(TColor value) {
  if (value == color_) return;
  color_ = value;
  Changed();
}

void TQXGanttBand::SetLabelPos(uint8_t value) {
  if (value == label_pos_) return;
  label_pos_ = value;
  Changed();
}

void TQXGanttBand::SetShowLabel(bool value) {
  if (value == show_label_) return;
  show_label_ = value;
  Changed();
}

void TQXGanttBand::SetShowBar(bool value) {
  if (value == show_bar_) return;
  show_bar_ = value;
  Changed();
}

void TQXGanttBand::SetVertBounds(int32_t top_percent, int32_t bottom_percent) {
  if (top_percent == top_percent_ && bottom_percent == bottom_percent_) return;
  top_percent_ = top_percent;
  bottom_percent_ = bottom_percent;
  Changed();
}

TRect TQXGanttBand::GetBarRect() {
  TQXGanttPanel* panel = Item != nullptr ? Item->GetGanttPanel() : nullptr;
  if (panel == nullptr || Item->Tree() == nullptr) return {};
  panel->PrepareScales();
  const TRect row = Item->Tree()->GetItemRect(Item);
  return GanttBarRect(row, Item->GetElemCount(), Lane, top_percent_, bottom_percent_,
                      panel->DateToClientX(start_date_), panel->DateToClientX(end_date_));
}

TRect TQXGanttBand::GetLabelRect(TCanvas& canvas, const TRect& bar) {
  TSize extent = label_->GetNaturalSize(canvas);
  const TRect borders = label_->Borders();
  extent.cx += borders.Left + borders.Right;
  extent.cy += borders.Top + borders.Bottom;
  return GanttLabelRect(bar, extent, label_pos_);
}

void TQXGanttBand::GetBounds(TCanvas& canvas, TRect& r) {
  const TRect bar = GetBarRect();
  r = UnionRects(bar, GetLabelRect(canvas, bar));
}

void TQXGanttBand::Paint(TCanvas& canvas, const TRect& clip) {
  const TRect bar = GetBarRect();
  LastPainted = {};
  if (show_bar_ && RectsMeet(bar, clip)) {
    canvas.Pen()->SetStyle(psSolid);
    canvas.Pen()->SetColor(color_);
    FillSolid(canvas, bar, color_);
    if (bar.Right - bar.Left > 3 && bar.Bottom - bar.Top > 3) {
      canvas.Pen()->SetColor(static_cast<TColor>(ColorShift(color_, 150)));
      canvas.MoveTo(bar.Left + 1, bar.Bottom - 2);
      canvas.LineTo(bar.Left + 1, bar.Top + 1);
      canvas.LineTo(bar.Right - 2, bar.Top + 1);
      canvas.Pen()->SetColor(static_cast<TColor>(ColorShift(color_, -100)));
      canvas.LineTo(bar.Right - 2, bar.Bottom - 2);
      canvas.LineTo(bar.Left + 1, bar.Bottom - 2);
    }
  }
  if (show_label_ && !label_->Text().empty()) {
    canvas.Brush()->SetStyle(bsClear);
    label_->Draw(canvas, GetLabelRect(canvas, bar));
  }
  LastPainted = bar;
}

// ---- items ----

TQXGanttTreeItem::~TQXGanttTreeItem() = default;

TQXGanttItemElemCustom* TQXGanttTreeItem::GetElem(int32_t index) const {
  return index >= 0 && index < GetElemCount() ? elems_[static_cast<size_t>(index)].get() : nullptr;
}

void TQXGanttTreeItem::PutElem(int32_t index, TQXGanttItemElemCustom* elem) {
  std::unique_ptr<TQXGanttItemElemCustom> held(elem);
  if (index < 0) return;
  if (index >= GetElemCount()) elems_.resize(static_cast<size_t>(index) + 1);
  if (held != nullptr) {
    held->Item = this;
    held->Lane = index;
  }
  elems_[static_cast<size_t>(index)] = std::move(held);
}

TQXGanttPanel* TQXGanttTreeItem::GetGanttPanel() {
  if (panel_ != nullptr) return panel_;
  TQXCustomTree* tree = Tree();
  if (tree == nullptr) return nullptr;
  auto* ctrl = dynamic_cast<TQXGanttTreeCtrl*>(tree->Parent());
  if (ctrl == nullptr) RaiseInvalidCast();
  panel_ = ctrl->Panel();
  return panel_;
}

void TQXGanttTreeItem::PaintElems(TCanvas& canvas, const TRect& clip) {
  for (const auto& elem : elems_)
    if (elem != nullptr) elem->Paint(canvas, clip);
}

// ---- tree ----

void TQXGanttTree::UpdateScrollBars() {
  TQXTree::UpdateScrollBars();
  if (OnScrollRangesChanged) OnScrollRangesChanged(this);
}

void TQXGanttTree::ScrollBarScrolled(TQXCustomScrollBar* bar, int32_t& new_position) {
  TQXTree::ScrollBarScrolled(bar, new_position);
  if (bar == VertScroll() && OnVertScrolled) OnVertScrolled(new_position);
}

void TQXGanttTree::SelectionChanged() {
  TQXTree::SelectionChanged();
  if (!Destroying() && OnChartSelectionChanged) OnChartSelectionChanged(this);
}

// ---- panel ----

TQXGanttPanel::TQXGanttPanel(TComponent* owner)
    : TQXCustomScrollPanel(owner), start_date_(EncodeDate(2007, 6, 1)), end_date_(EncodeDate(2008, 3, 5)) {
  SetSkinKind(1);
  SetOption(11, true);
  MakePresetScales(preset_, upper_, lower_);
}

TQXGanttPanel::~TQXGanttPanel() { FreeAutoScrollTimer(); }

void TQXGanttPanel::SetStartDate(TDateTime value) {
  if (value == start_date_) return;
  start_date_ = value;
  scales_prepared_ = false;
  InvalidateClient();
}

void TQXGanttPanel::SetEndDate(TDateTime value) {
  if (value == end_date_) return;
  end_date_ = value;
  scales_prepared_ = false;
  InvalidateClient();
}

void TQXGanttPanel::SetCurrentDate(TDateTime value) {
  if (value == current_date_) return;
  current_date_ = value;
  InvalidateClient();
  if (OnCurDateChanged) OnCurDateChanged(this);
}

void TQXGanttPanel::SetCurDateColor(TColor value) {
  if (value == cur_date_color_) return;
  cur_date_color_ = value;
  InvalidateClientRect(GetCurDateBarRect(dragging_ ? drag_date_ : current_date_));
}

void TQXGanttPanel::SetStriped(bool value) {
  if (value == striped_) return;
  striped_ = value;
  InvalidateClient();
}

void TQXGanttPanel::SetScalePreset(int preset) {
  if (MakePresetScales(preset, upper_, lower_)) {
    preset_ = preset;
    scales_prepared_ = false;
  }
  InvalidateClient();
}

void TQXGanttPanel::PrepareScales() {
  if (scales_prepared_) return;
  TCanvas* canvas = ClientPanel()->HandleAllocated() ? ClientPanel()->Canvas() : nullptr;
  if (canvas != nullptr) canvas->Font()->Assign(ClientPanel()->Font());
  PrepareScalePair(*upper_, *lower_, canvas, start_date_, end_date_);
  scales_prepared_ = true;
  UpdateScrollBars();
}

int64_t TQXGanttPanel::GetScrollOffset() const { return int64_t{horz_->Position()} - left_margin_; }

void TQXGanttPanel::ScrollToDate(TDateTime date) {
  PrepareScales();
  horz_->SetPosition(ClampToRect(lower_->DateToPixel(date) + left_margin_));
}

TDateTime TQXGanttPanel::GetViewStartDate() {
  PrepareScales();
  return lower_->PixelToDate(GetScrollOffset());
}

TDateTime TQXGanttPanel::GetDateAtX(int32_t x) {
  PrepareScales();
  return lower_->PixelToDate(GetScrollOffset() + x - client_->Left());
}

int64_t TQXGanttPanel::DateToClientX(TDateTime date) {
  PrepareScales();
  return lower_->DateToPixel(date) - GetScrollOffset();
}

void TQXGanttPanel::GetBandsDateRange(TDateTime& earliest, TDateTime& latest) {
  TGanttDateRange range;
  if (tree_ != nullptr)
    for (TQXCustomTreeItem* item : tree_->AllItems())
      if (auto* gantt_item = dynamic_cast<TQXGanttTreeItem*>(item))
        for (int32_t i = 0; i < gantt_item->GetElemCount(); ++i)
          if (auto* band = dynamic_cast<TQXGanttBand*>(gantt_item->GetElem(i)))
            range.Add(band->StartDate(), band->EndDate());
  range.Result(Now(), earliest, latest);
}

void TQXGanttPanel::AttachTree(TQXGanttTree* tree) {
  tree_ = tree;
  if (tree_ != nullptr) tree_->OnChartSelectionChanged = [this](TObject*) { InvalidateClient(); };
}

TRect TQXGanttPanel::GetChartRect() {
  TRect r = client_->GetClientRect();
  r.Top = std::min(r.Top + header_height_, r.Bottom);
  return r;
}

TRect TQXGanttPanel::GetCurDateBarRect(TDateTime date) {
  const int32_t x = ClampToRect(DateToClientX(date));
  return {x - 2, header_height_, x + 2, client_->GetClientRect().Bottom};
}

TDateTime TQXGanttPanel::DragDateAt(int32_t x) {
  PrepareScales();
  return GanttDragDate(*lower_, x + GetScrollOffset(), start_date_, end_date_);
}

TPoint TQXGanttPanel::ClientOrigin() const { return {client_->Left(), client_->Top()}; }

void TQXGanttPanel::FreeAutoScrollTimer() {
  delete auto_scroll_timer_;
  auto_scroll_timer_ = nullptr;
}

void TQXGanttPanel::AutoScrollStep() {
  TPoint p;
  if (!GetCursorPos(p) || !HandleAllocated()) return FreeAutoScrollTimer();
  p = ScreenToClient(p);
  const TRect inner = GetInnerRect();
  if (p.X >= inner.Left && p.X < inner.Right) return FreeAutoScrollTimer();
  const int32_t step = std::max(horz_->LineStep(), 1);
  horz_->SetPosition(horz_->Position() + (p.X < inner.Left ? -step : step));
  if (auto_scroll_timer_ == nullptr) {
    auto_scroll_timer_ = new TTimer(nullptr);
    auto_scroll_timer_->SetInterval(50);
    auto_scroll_timer_->SetOnTimer([this](TObject*) { AutoScrollStep(); });
    auto_scroll_timer_->SetEnabled(true);
  }
}

void TQXGanttPanel::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TQXCustomScrollPanel::MouseDown(button, shift, x, y);
  const bool other_keys = shift.Contains(ssShift) || shift.Contains(ssAlt) || shift.Contains(ssCtrl) ||
                          shift.Contains(ssRight) || shift.Contains(ssMiddle) || shift.Contains(ssDouble);
  if (!AllowCurDateDrag || dragging_ || button != mbLeft || other_keys) return;
  const TPoint o = ClientOrigin();
  const TPoint p{x - o.X, y - o.Y};
  const TRect bar = GetCurDateBarRect(current_date_);
  if (p.X < bar.Left || p.X >= bar.Right || p.Y < bar.Top || p.Y >= bar.Bottom) return;
  dragging_ = true;
  drag_date_ = current_date_;
  // From the bar's date line, not its left edge: a bar let go where it was taken keeps its date.
  grab_offset_ = p.X - (bar.Left + bar.Right) / 2;
  InvalidateClientRect(bar);
}

void TQXGanttPanel::MouseMove(TShiftState shift, int x, int y) {
  TQXCustomScrollPanel::MouseMove(shift, x, y);
  if (dragging_) {
    InvalidateClientRect(GetCurDateBarRect(drag_date_));
    drag_date_ = DragDateAt(x - ClientOrigin().X - grab_offset_);
    InvalidateClientRect(GetCurDateBarRect(drag_date_));
    if (auto_scroll_timer_ == nullptr) AutoScrollStep();
    return;
  }
  if (!AllowCurDateDrag) return;
  const TPoint o = ClientOrigin();
  const TRect bar = GetCurDateBarRect(current_date_);
  const bool over = x - o.X >= bar.Left && x - o.X < bar.Right && y - o.Y >= bar.Top && y - o.Y < bar.Bottom;
  client_->Cursor()->SetName(over ? "sizew" : Cursor()->Name());
}

void TQXGanttPanel::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TQXCustomScrollPanel::MouseUp(button, shift, x, y);
  FreeAutoScrollTimer();
  if (button != mbLeft || !dragging_) return;
  dragging_ = false;
  InvalidateClientRect(GetCurDateBarRect(drag_date_));
  SetCurrentDate(DragDateAt(x - ClientOrigin().X - grab_offset_));
  client_->Cursor()->SetName(Cursor()->Name());
}

void TQXGanttPanel::Dispatch(TMessage& message) {
  if (message.Msg == WM_MOUSEWHEEL) {
    TQXPanelScroll* bar = nullptr;
    if (horz_->PageSize() < horz_->Max())
      bar = horz_;
    else if (vert_->PageSize() < vert_->Max())
      bar = vert_;
    if (bar != nullptr) {
      uint32_t lines = 3;
      SystemParametersInfo(SPI_GETWHEELSCROLLLINES, &lines);
      const int delta = static_cast<int16_t>((message.WParam >> 16) & 0xFFFF);
      const int64_t moved = int64_t{wheel_.Lines(delta, static_cast<int>(lines))} * bar->LineStep();
      bar->SetPosition(ClampToRect(bar->Position() + moved));
    }
    message.Result = 1;
    return;
  }
  TQXCustomScrollPanel::Dispatch(message);
}

void TQXGanttPanel::ClientResized() { RequestUpdate(); }

void TQXGanttPanel::UpdateScrollBars() {
  if (!scales_prepared_) {
    PrepareScales();  // updates the bars itself
    return;
  }
  const int64_t total = lower_->TotalWidth() + 2 * int64_t{left_margin_};
  horz_->SetMax(static_cast<int32_t>(std::clamp<int64_t>(total, 0, INT32_MAX / 2)));
  const TRect inner = client_->GetClientRect();
  horz_->SetPageSize(std::max(inner.Right - inner.Left, 0));
  int64_t x1, x2;
  lower_->GetCellSpan(0, x1, x2);
  horz_->SetLineStep(std::max<int32_t>(ClampToRect(x2 - x1), 1));
  if (OnScrollRangesChanged) OnScrollRangesChanged(this);
}

void TQXGanttPanel::ScrollBarScrolled(TQXCustomScrollBar* bar, int32_t& new_position) {
  TQXCustomScrollPanel::ScrollBarScrolled(bar, new_position);
  const int32_t delta = bar->Position() - new_position;
  if (delta == 0 || !HandleAllocated()) return;
  if (bar == horz_)
    ScrollClient(client_->GetClientRect(), delta, 0);
  else
    ScrollClient(GetChartRect(), 0, delta);
  if (bar == vert_)
    if (auto* ctrl = dynamic_cast<TQXGanttTreeCtrl*>(Parent())) ctrl->SyncVertScroll(bar, new_position);
}

void TQXGanttPanel::PaintContent(TCanvas& canvas) {
  canvas.Font()->Assign(client_->Font());
  const TRect clip = canvas.ClipRect();
  const TRect chart = GetChartRect();
  const std::vector<TQXCustomTreeItem*> no_rows;
  const auto& rows = tree_ != nullptr ? tree_->GetOnScreenItems() : no_rows;
  const int32_t width = client_->GetClientRect().Right;
  auto row_band = [&](TQXCustomTreeItem* item) {
    const TRect r = tree_->GetItemRect(item);
    return TRect{0, r.Top, width, r.Bottom};
  };
  int32_t saved = SaveDC(canvas.Handle());
  IntersectClipRect(canvas.Handle(), chart.Left, chart.Top, chart.Right, chart.Bottom);
  if (striped_)
    for (TQXCustomTreeItem* item : rows) {
      const TRect band = row_band(item);
      if (tree_->RowOf(item) % 2 == 1 && RectsMeet(band, clip)) FillSolid(canvas, band, kStripeColor);
    }
  RestoreDC(canvas.Handle(), saved);
  PaintHeader(canvas, clip);
  saved = SaveDC(canvas.Handle());
  IntersectClipRect(canvas.Handle(), chart.Left, chart.Top, chart.Right, chart.Bottom);
  for (TQXCustomTreeItem* item : rows)
    if (auto* gantt_item = dynamic_cast<TQXGanttTreeItem*>(item))
      if (RectsMeet(row_band(item), clip)) gantt_item->PaintElems(canvas, clip);
  const TRect bar = GetCurDateBarRect(dragging_ ? drag_date_ : current_date_);
  if (RectsMeet(bar, clip)) {
    FillSolid(canvas, bar, cur_date_color_);
    canvas.Pen()->SetStyle(psSolid);
    canvas.Pen()->SetColor(static_cast<TColor>(ColorShift(kBarFrameColor, 60)));
    canvas.MoveTo(bar.Left, bar.Top);
    canvas.LineTo(bar.Left, bar.Bottom);
    canvas.Pen()->SetColor(static_cast<TColor>(ColorShift(kBarFrameColor, -80)));
    canvas.MoveTo(bar.Right - 1, bar.Top);
    canvas.LineTo(bar.Right - 1, bar.Bottom);
  }
  RestoreDC(canvas.Handle(), saved);
}

void TQXGanttPanel::PaintHeader(TCanvas& canvas, const TRect& clip) {
  PrepareScales();
  const TRect inner = client_->GetClientRect();
  const int64_t offset = GetScrollOffset();
  const int32_t half = header_height_ / 2;
  const TColor grid = static_cast<TColor>(ColorShift(ColorToRGB(client_->Color()), -40));
  canvas.Pen()->SetStyle(psSolid);
  for (int row = 0; row < 2; ++row) {
    TScaleInfo& scale = row == 0 ? *upper_ : *lower_;
    const int32_t top = inner.Top + row * half;
    const int32_t bottom = row == 0 ? inner.Top + half : inner.Top + header_height_;
    int64_t first, last;
    scale.GetCellRange(clip.Left + offset, clip.Right + offset, first, last);
    for (int64_t i = first; i <= last; ++i) {
      int64_t x1, x2;
      scale.GetCellSpan(i, x1, x2);
      const TRect cell{ClampToRect(x1 - offset), top, ClampToRect(x2 - offset), bottom};
      if (row == 1 && !RectsMeet(cell, clip)) continue;
      FillSolid(canvas, {cell.Left, cell.Top, cell.Right - 1, row == 1 ? cell.Bottom - 1 : cell.Bottom}, kHeaderFill);
      canvas.Pen()->SetColor(kHeaderLine);
      canvas.MoveTo(cell.Right - 1, cell.Top);
      canvas.LineTo(cell.Right - 1, cell.Bottom);
      if (row == 1) {
        canvas.MoveTo(cell.Left, cell.Bottom - 1);
        canvas.LineTo(cell.Right, cell.Bottom - 1);
      }
      const std::string text = scale.GetCellText(i);
      canvas.Brush()->SetStyle(bsClear);
      const TSize extent = canvas.TextExtent(text);
      const int32_t tx = cell.Left + (cell.Right - 1 - cell.Left - extent.cx) / 2;
      const int32_t ty = cell.Top + (cell.Bottom - cell.Top - extent.cy) / 2;
      canvas.TextRect({cell.Left, cell.Top, cell.Right - 1, cell.Bottom}, tx, ty, text);
      if (row == 1) {
        const TRect line{cell.Left, inner.Top + header_height_, cell.Left + 1, inner.Bottom};
        if (RectsMeet(line, clip)) {
          canvas.Pen()->SetColor(grid);
          canvas.MoveTo(line.Left, line.Top);
          canvas.LineTo(line.Left, line.Bottom);
        }
      }
    }
  }
}

// ---- control ----

TQXGanttTreeCtrl::TQXGanttTreeCtrl(TComponent* owner) : TQXCustomPanel(owner) {
  TQXLayout* row = TQXLayout::CreateIn(this, false, lkRow);
  row->SetMargin(0);
  row->SetSpacing(0);
  tree_ = new TQXGanttTree(this);
  tree_->SetParent(this);
  tree_->SetLayout(row);
  tree_->SetStriped(true);
  tree_->VertScroll()->SetVisible(false);
  tree_->OnScrollRangesChanged = [this](TObject*) { SyncScrollBars(); };
  tree_->OnVertScrolled = [this](int32_t position) { SyncVertScroll(tree_->VertScroll(), position); };
  spacer_ = new TQXSpacer(this);
  spacer_->SetParent(this);
  spacer_->SetLayout(row);
  panel_ = new TQXGanttPanel(this);
  panel_->SetParent(this);
  panel_->SetLayout(row);
  panel_->SetHeaderHeight(2 * tree_->HeaderHeight());
  panel_->SetStriped(true);
  tree_->AddColumn("", "", 200);
  tree_->SetRowSelect(true);
  tree_->SetHeaderHeight(panel_->HeaderHeight());
  panel_->AttachTree(tree_);
  panel_->OnScrollRangesChanged = [this](TObject*) { SyncScrollBars(); };
  panel_->VertScroll()->SetLineStep(tree_->VertScroll()->LineStep());
  for (TQXCustomPanel* child : {static_cast<TQXCustomPanel*>(tree_), static_cast<TQXCustomPanel*>(spacer_),
                                static_cast<TQXCustomPanel*>(panel_)})
    child->TQXCustomPanel::SetVisible(true);
  SetShowColumns(true);
}

void TQXGanttTreeCtrl::SetShowColumns(bool value) {
  if (value == show_columns_) return;
  show_columns_ = value;
  tree_->SetColumnsVisible(value);
}

void TQXGanttTreeCtrl::SaveToRecord(TObjMaker& record) {
  TQXCustomPanel::SaveToRecord(record);
  TComponentSaver saver(record);
  saver.WriteValue("SpacerPos", IntCell(spacer_->GetPositionInt()));
  saver.WriteValue("CurDateColor", IntCell(static_cast<int32_t>(panel_->CurDateColor())));
}

void TQXGanttTreeCtrl::LoadFromRecord(TObjMaker& record) {
  TQXCustomPanel::LoadFromRecord(record);
  TComponentSaver saver(record);
  if (PCell c = saver.ReadValue("SpacerPos")) spacer_->SetPositionInt(CellToInt(c));
  if (PCell c = saver.ReadValue("CurDateColor")) panel_->SetCurDateColor(static_cast<TColor>(CellToInt(c)));
}

void TQXGanttTreeCtrl::SyncVertScroll(TQXCustomScrollBar* from, int32_t position) {
  if (syncing_) return;
  syncing_ = true;
  TQXCustomScrollBar* other = from == tree_->VertScroll() ? panel_->VertScroll() : tree_->VertScroll();
  other->SetPosition(position);
  syncing_ = false;
}

void TQXGanttTreeCtrl::SyncScrollBars() {
  if (syncing_) return;
  syncing_ = true;
  TQXPanelScroll* th = tree_->HorizScroll();
  TQXPanelScroll* ph = panel_->HorizScroll();
  const bool show = th->PageSize() < th->Max() || ph->PageSize() < ph->Max();
  th->SetVisible(show);
  ph->SetVisible(show);
  TQXPanelScroll* tv = tree_->VertScroll();
  TQXPanelScroll* pv = panel_->VertScroll();
  pv->SetMax(tv->Max());
  const TRect inner = panel_->ClientPanel()->GetClientRect();
  pv->SetPageSize(std::max(inner.Bottom - inner.Top, 0) - panel_->HeaderHeight());
  const bool tree_scrolls = tv->PageSize() < tv->Max();
  pv->SetVisible(tree_scrolls);
  tv->SetVisible(false);
  pv->SetPosition(tv->Position());
  syncing_ = false;
}

}  // namespace qx
