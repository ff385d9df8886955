#include "reports/controls/report_page.h"

#include <algorithm>
#include <cmath>

#include "foundation/cells/cells.h"
#include "foundation/components/component_saver.h"
#include "foundation/graphics/geometry.h"
#include "platform/ui/canvas.h"
#include "platform/ui/graphics.h"

namespace qx {

TQXReportPageCustom::TQXReportPageCustom(TComponent* owner)
    : TQXScrollPanel(owner), items_(std::make_unique<TRepItemList>()), scale_x_(ReportScreenScale()),
      scale_y_(scale_x_) {
  client_->SetColor(clGray);
  client_->SetOption(poFullRepaint, true);
  client_->SetOption(poNoBackground, true);
  horz_->SetVisible(false);
  vert_->SetVisible(false);
  horz_->SetLineStep(20);
  vert_->SetLineStep(20);
  // The page takes the focus: its keys nudge the selected items.
  SetOption(poFocusable, true);
  SetColor(clWhite);
  SetFrame(fsSolid);
  SetFrameWidth(0);
  UpdatePixelScale();
  UpdateGridStep();
}

TQXReportPageCustom::~TQXReportPageCustom() {
  destroying_ = true;
  for (TQXReportItem* item : selection_) {
    try {
      if (OnSelectionChange) OnSelectionChange(this, item, false);
    } catch (...) {
      // The page is going: a failing hook must not stop it.
    }
  }
  // The hook has been told; the items leaving the selection as they go tell it nothing more.
  OnSelectionChange = nullptr;
  capture_item_ = nullptr;
  items_.reset();
  selection_.clear();
  back_bitmap_.reset();
}

// --- filled operations ---

void TQXReportPageCustom::WndProc(TMessage& message) {
  TQXScrollPanel::WndProc(message);
  if (message.Msg >= 256 && message.Msg <= 265 && !selection_.empty()) selection_.front()->KeyDown(message);
}

void TQXReportPageCustom::SaveToRecord(TObjMaker& record) {
  TQXScrollPanel::SaveToRecord(record);
  TComponentSaver saver(record);
  saver.WriteValue("Orientation", IntCell(orientation_));
  saver.WriteValue("PageSize", PointCell({page_size_.cx, page_size_.cy}));
  saver.WriteValue("PrintSpace", RectCell(print_space_));
}

void TQXReportPageCustom::LoadFromRecord(TObjMaker& record) {
  TQXScrollPanel::LoadFromRecord(record);
  // Pages of old were saved grey: a page is white.
  if (Color() == clGray) SetColor(clWhite);
  TComponentSaver saver(record);
  if (PCell c = saver.ReadValue("Orientation")) SetOrientation(static_cast<uint8_t>(CellToInt(c)));
  if (PCell c = saver.ReadValue("PageSize")) {
    TPoint size;
    CellToPoint(c, size);
    SetPageSize(size.X, size.Y);
  }
  if (PCell c = saver.ReadValue("PrintSpace")) {
    TRect r;
    CellToRect(c, r);
    SetPrintSpace(r);
  }
}

void TQXReportPageCustom::UpdateScrollBars() {}

// --- items ---

void TQXReportPageCustom::AddItem(TQXReportItem* item) {
  if (items_ == nullptr || items_->IndexOf(item) >= 0) return;
  items_->Add(item);
  RequestArrange(item);
  item->Invalidate();
}

void TQXReportPageCustom::RemoveItem(TQXReportItem* item) {
  if (items_ == nullptr) return;
  items_->Remove(item);
  if (capture_item_ == item) capture_item_ = nullptr;
  RequestArrange(nullptr);
}

void TQXReportPageCustom::RequestArrange(TQXReportItem* changed_item) {
  if (ArrangeSuppressed) {
    arrange_pending_ = true;
    return;
  }
  ArrangeItems(changed_item);
  arrange_pending_ = false;
}

void TQXReportPageCustom::ArrangeTree(const TRepItemList* list) {
  if (list == nullptr) return;
  for (TQXReportItem* item : list->Items()) {
    item->BeginUpdate();
    item->ArrangeChildren(nullptr);
    item->ClearArrangePending();
    item->EndUpdate();
    ArrangeTree(item->Children());
  }
}

void TQXReportPageCustom::ArrangeAll() {
  DisableAlign();
  ArrangeItems(nullptr);
  ArrangeTree(items_.get());
  arrange_pending_ = false;
  EnableAlign();
}

// --- page geometry ---

void TQXReportPageCustom::SetPageSize(int32_t width, int32_t height) {
  if (width == page_size_.cx && height == page_size_.cy) return;
  page_size_ = {width, height};
  UpdatePixelScale();
  UpdateScrollBars();
  RequestArrange(nullptr);
  InvalidateClient();
}

void TQXReportPageCustom::SetPrintSpace(const TRect& rect) {
  if (rect == print_space_) return;
  print_space_ = rect;
  RequestArrange(nullptr);
  InvalidateClient();
}

void TQXReportPageCustom::SetOrientation(uint8_t value) {
  if (value == orientation_) return;
  orientation_ = value;
  const int32_t l = print_space_.Left, t = print_space_.Top;
  const int32_t r = page_size_.cx - print_space_.Right, b = page_size_.cy - print_space_.Bottom;
  SetPageSize(page_size_.cy, page_size_.cx);
  SetPrintSpace({l, t, page_size_.cx - r, page_size_.cy - b});
  UpdatePixelScale();
  RequestArrange(nullptr);
}

void TQXReportPageCustom::SetZoom(double factor) {
  if (factor == zoom_) return;
  zoom_ = factor;
  UpdatePixelScale();
  UpdateGridStep();
  UpdateScrollBars();
  InvalidateClient();
}

void TQXReportPageCustom::SetZoomMode(uint8_t mode) {
  if (mode == zoom_mode_) return;
  zoom_mode_ = mode;
  UpdatePixelScale();
  InvalidateClient();
}

double TQXReportPageCustom::GetZoom() {
  const TRect inner = ClientRect();
  const double by_width = (inner.Right - inner.Left - 20) / (page_size_.cx * scale_x_);
  switch (zoom_mode_) {
    case 0: return zoom_;
    case 1: return std::min(by_width, (inner.Bottom - inner.Top - 20) / (page_size_.cy * scale_y_));
    case 2: return by_width;
    default: return 1.0;
  }
}

void TQXReportPageCustom::SetScale(double x, double y) {
  if (x == scale_x_ && y == scale_y_) return;
  scale_x_ = x;
  scale_y_ = y;
  UpdatePixelScale();
  UpdateGridStep();
  UpdateScrollBars();
  InvalidateClient();
}

void TQXReportPageCustom::SetMargin(int32_t pixels) {
  if (pixels == margin_) return;
  margin_ = pixels;
  InvalidateClient();
}

void TQXReportPageCustom::SetOptions(uint8_t value) {
  if (value == options_) return;
  options_ = value;
  InvalidateClient();
}

void TQXReportPageCustom::UpdatePixelScale() {
  const double zoom = GetZoom();
  ppu_x_ = zoom * scale_x_;
  ppu_y_ = zoom * scale_y_;
}

void TQXReportPageCustom::UpdateGridStep() {
  int32_t step = 1;
  while (step * ppu_x_ < 4 || step * ppu_y_ < 4) {
    if (step == 1) {
      step = 2;
    } else if (step == 2) {
      step = 5;
    } else if (step == 10) {
      step = 25;
    } else {
      step *= 2;
    }
    // A page scale of zero or less never reaches four pixels.
    if (step > (1 << 29)) break;
  }
  grid_step_ = step;
}

TSize TQXReportPageCustom::GetPageSizePixels() {
  const double zoom = GetZoom();
  return {ReportRound(page_size_.cx * scale_x_ * zoom), ReportRound(page_size_.cy * scale_y_ * zoom)};
}

TRect TQXReportPageCustom::GetPageClientRect() {
  const TSize size = GetPageSizePixels();
  const TRect client = client_->ClientRect();
  int32_t x, y;
  if ((options_ & kPageCenterHorz) != 0 && (!horz_->Visible() || zoom_mode_ != 0)) {
    x = (client.Right - size.cx) / 2;
  } else {
    x = margin_ - horz_->Position();
  }
  if ((options_ & kPageCenterVert) != 0 && (!vert_->Visible() || zoom_mode_ != 0)) {
    y = (client.Bottom - size.cy) / 2;
  } else {
    y = margin_ - vert_->Position();
  }
  return {x, y, x + size.cx, y + size.cy};
}

// --- coordinates ---

TPoint TQXReportPageCustom::PageToClient(TPoint point) const {
  return {ReportRound(point.X * ppu_x_) + page_rect_.Left, ReportRound(point.Y * ppu_y_) + page_rect_.Top};
}

TPoint TQXReportPageCustom::ClientToPage(TPoint point) const {
  return {ReportRound((point.X - page_rect_.Left) / ppu_x_), ReportRound((point.Y - page_rect_.Top) / ppu_y_)};
}

TRect TQXReportPageCustom::PageRectToClient(const TRect& rect) const {
  const TPoint a = PageToClient({rect.Left, rect.Top}), b = PageToClient({rect.Right, rect.Bottom});
  return {a.X, a.Y, b.X, b.Y};
}

TRect TQXReportPageCustom::ClientRectToPage(const TRect& rect) const {
  const TPoint a = ClientToPage({rect.Left, rect.Top}), b = ClientToPage({rect.Right, rect.Bottom});
  return {a.X, a.Y, b.X, b.Y};
}

TRect TQXReportPageCustom::GetItemScreenRect(const TQXReportItem* item) const {
  TRect r = PageRectToClient(item->GetPageRect());
  ++r.Right;
  ++r.Bottom;
  return r;
}

// --- selection ---

void TQXReportPageCustom::ClearSelection() {
  while (!selection_.empty()) {
    TQXReportItem* item = selection_.back();
    item->SetSelected(false);
    // An item that could not leave must not hold the loop.
    if (!selection_.empty() && selection_.back() == item) selection_.pop_back();
  }
  RepaintLevelPanel();
}

void TQXReportPageCustom::AddToSelection(TQXReportItem* item) {
  selection_.push_back(item);
  RepaintLevelPanel();
  if (OnSelectionChange) OnSelectionChange(this, item, true);
}

void TQXReportPageCustom::RemoveFromSelection(TQXReportItem* item) {
  auto it = std::find(selection_.begin(), selection_.end(), item);
  if (it != selection_.end()) selection_.erase(it);
  RepaintLevelPanel();
  if (OnSelectionChange) OnSelectionChange(this, item, false);
}

// --- painting ---

void TQXReportPageCustom::PaintContent(TCanvas& client_canvas) {
  const TRect client = client_->ClientRect();
  TRect clip = client_canvas.ClipRect();
  TCanvas* canvas = &client_canvas;
  if (DoubleBuffered) {
    if (back_bitmap_ == nullptr) back_bitmap_ = std::make_unique<TBitmap>();
    if (back_bitmap_->Width() != client.Right || back_bitmap_->Height() != client.Bottom)
      back_bitmap_->SetSize(std::max(client.Right, 1), std::max(client.Bottom, 1));
    canvas = back_bitmap_->Canvas();
    SelectClipRgn(canvas->Handle(), 0);
    IntersectClipRect(canvas->Handle(), clip.Left, clip.Top, clip.Right, clip.Bottom);
  }
  page_rect_ = GetPageClientRect();
  const TRect& p = page_rect_;
  canvas->Brush()->SetStyle(bsSolid);
  canvas->Brush()->SetColor(SurroundColor);
  const TRect bands[4] = {{client.Left, client.Top, p.Left, client.Bottom},
                          {p.Left, client.Top, p.Right, p.Top},
                          {p.Right, client.Top, client.Right, client.Bottom},
                          {p.Left, p.Bottom, p.Right, client.Bottom}};
  for (const TRect& band : bands)
    if (band.Right > band.Left && band.Bottom > band.Top && RectsIntersect(band, clip)) canvas->FillRect(band);
  canvas->Brush()->SetColor(Color());
  if ((options_ & kPageOutline) != 0) {
    canvas->Pen()->SetColor(clBlack);
    canvas->Pen()->SetStyle(psSolid);
    canvas->Pen()->SetWidth(1);
    canvas->Rectangle(p);
  } else {
    canvas->FillRect(p);
  }
  if ((options_ & kPageShadow) != 0) {
    canvas->Brush()->SetColor(clBlack);
    canvas->FillRect({p.Right, p.Top + 4, p.Right + 4, p.Bottom + 4});
    canvas->FillRect({p.Left + 4, p.Bottom, p.Right, p.Bottom + 4});
  }
  PaintUnderlay(*canvas, clip);
  if ((options_ & kPageGrid) != 0) PaintGrid(*canvas, clip);
  if ((options_ & kPagePrintSpaceFrame) != 0) {
    TRect r = PageRectToClient(print_space_);
    r = {r.Left - 1, r.Top - 1, r.Right + 1, r.Bottom + 1};
    canvas->Pen()->SetColor(clGray);
    canvas->Pen()->SetStyle(psDot);
    canvas->Pen()->SetWidth(1);
    canvas->Brush()->SetStyle(bsClear);
    canvas->Rectangle(r);
    canvas->Pen()->SetStyle(psSolid);
  }
  PaintItems(*canvas, clip, true);
  if (DoubleBuffered) {
    SelectClipRgn(canvas->Handle(), 0);
    client_canvas.CopyRect(clip, *canvas, clip);
  }
}

void TQXReportPageCustom::PaintItemTree(TCanvas& canvas, const TRect& clip_rect, const TRepItemList* list) {
  if (list == nullptr) return;
  for (TQXReportItem* item : list->Items()) {
    if (item->HasProperties() && !item->Properties()->GetVisible()) continue;
    item->SetScreenRect(GetItemScreenRect(item));
    if (RectsIntersect(item->GetPaintRect(), clip_rect)) item->Paint(canvas, clip_rect);
    PaintItemTree(canvas, clip_rect, item->Children());
  }
}

void TQXReportPageCustom::PaintMarksTree(TCanvas& canvas, const TRect& clip_rect, const TRepItemList* list) {
  if (list == nullptr) return;
  for (TQXReportItem* item : list->Items()) {
    if (item->HasProperties() && !item->Properties()->GetVisible()) continue;
    if (item->Selected()) item->PaintMarks(canvas, clip_rect);
    PaintMarksTree(canvas, clip_rect, item->Children());
  }
}

void TQXReportPageCustom::PaintItems(TCanvas& canvas, const TRect& clip_rect, bool with_marks) {
  const int saved = SaveDC(canvas.Handle());
  IntersectClipRect(canvas.Handle(), page_rect_.Left, page_rect_.Top, page_rect_.Right, page_rect_.Bottom);
  PaintItemTree(canvas, clip_rect, items_.get());
  RestoreDC(canvas.Handle(), saved);
  if (with_marks) PaintMarksTree(canvas, clip_rect, items_.get());
}

}  // namespace qx
