/*
 * Paints the map page, tracks the element under the cursor and moves bound objects between
 * records, read tasks and the screen. A data view works in a fixed order: LoadValues sets the
 * bound objects, AddTasks builds tasks from them for a reader, and after the read ValuesRead turns
 * the results into text or a picture. ValuesRead also sets the cursor kind, which decides whether
 * a press counts as a click. The page and its items share the hover pointer, which an item clears
 * when it is destroyed. The placement parameters turn an element's number into a rectangle.
 */
#include "reports/map/map_control.h"

#include <utility>

#include "controls/core/image_container.h"
#include "controls/images/qx_image.h"
#include "foundation/cells/errors.h"
#include "foundation/components/component_saver.h"
#include "foundation/registry/app_config.h"
#include "model/atoms/value_cells.h"
#include "platform/font.h"
#include "platform/ui/controls.h"
#include "platform/ui/timers.h"
#include "reports/controls/level_panel.h"
#include "reports/map/map_cells.h"
#include "reports/map/map_kinds.h"
#include "reports/map/object_map.h"
#include "views/map/list_data_reader.h"

namespace qx {

// --- the page ---

TMapCtrl::TMapCtrl(TComponent* owner) : TQXReportPageCustom(owner), background_(std::make_unique<TQXImage>()) {
  SetColor(clWhite);
  SetFrame(fsSunken);
  SetFrameWidth(1);
  SetOptions(0);
  SetMargin(0);
  LevelPanel()->SetVisible(false);
  SurroundColor = clWhite;
  SetScale(kScaleX, kScaleY);
  // The handler captures the page, which is also the timer's owner. Enabling comes last, once the
  // interval and the handler are in place.
  hover_timer_ = new TTimer(this);
  hover_timer_->SetInterval(kHoverInterval);
  hover_timer_->SetOnTimer([this](TObject*) { HoverTick(); });
  hover_timer_->SetEnabled(true);
}

TMapCtrl::~TMapCtrl() { hover_item_ = nullptr; }

void TMapCtrl::SetBackground(std::unique_ptr<TQXImage> image) {
  background_ = std::move(image);
  Invalidate();
}

void TMapCtrl::PaintUnderlay(TCanvas& canvas, const TRect&) {
  if (background_ == nullptr || background_->IsEmpty()) return;
  // The image moves against the scroll position so that it travels with the items: scrolled by 50,
  // it starts at -50.
  const int32_t left = -HorizScroll()->Position();
  const int32_t top = -VertScroll()->Position();
  const TRect client = ClientPanel()->ClientRect();
  // A scroll range above zero gives the image its full size, so a range of 1200 draws it 1200 wide
  // in a window of any width. With a zero range the client area is filled instead.
  const int32_t width = HorizScroll()->Max() > 0 ? HorizScroll()->Max() : client.Right - client.Left;
  const int32_t height = VertScroll()->Max() > 0 ? VertScroll()->Max() : client.Bottom - client.Top;
  TCanvasImageTarget target(canvas);
  background_->DrawInRect(target, left, top, left + width, top + height);
}

void TMapCtrl::SetHoverItem(TDMapItem* item) {
  // The timer probes again and again while the cursor rests on one item; leaving here spares that
  // item a restyle and a repaint on each tick.
  if (item == hover_item_) return;
  if (hover_item_ != nullptr) hover_item_->SetHover(false);
  hover_item_ = item;
  if (hover_item_ != nullptr) hover_item_->SetHover(true);
}

void TMapCtrl::HoverAt(TPoint client_point) {
  TQXReportItem* item = HitTest(client_point);
  if (item == nullptr) {
    SetHoverItem(nullptr);
    return;
  }
  auto* map_item = dynamic_cast<TDMapItem*>(item);
  if (map_item != nullptr && map_item->IsHoverable()) SetHoverItem(map_item);
}

void TMapCtrl::HoverTick() {
  // Screen coordinates can be converted only against an existing window, so ticks are ignored
  // until the panel has its handle.
  if (!ClientPanel()->HandleAllocated()) return;
  TPoint cursor;
  if (!GetCursorPos(cursor)) return;
  HoverAt(ClientPanel()->ScreenToClient(cursor));
}

// --- items ---

TDMapItem::~TDMapItem() {
  // The page holds a bare pointer to the hovered item. Left in place, it would be dereferenced at
  // the next hover change, after the item is gone.
  if (auto* page = dynamic_cast<TMapCtrl*>(GetPage()); page != nullptr && page->HoverItem() == this)
    page->SetHoverItem(nullptr);
}

void TDMapItem::SetHover(bool flag) {
  hover_ = flag;
  // The hot flag is one bit of the style word; the other bits must survive both branches.
  uint16_t style = Image()->Style();
  style = flag ? static_cast<uint16_t>(style | (1u << icHot)) : static_cast<uint16_t>(style & ~(1u << icHot));
  Image()->SetStyle(style);
  if (TFont* font = Text()->Font()) {
    TFontStyles font_style = font->Style();
    if (flag) font_style.Include(fsUnderline);
    else font_style.Exclude(fsUnderline);
    font->SetStyle(font_style);
  }
  Invalidate();
}

void TDMapItem::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TDMapCustomItem::MouseDown(button, shift, x, y);
  if (button != mbLeft || !IsClickable()) return;
  const TRect r = BoundsRect();
  // Both corners move by the same amount, so the item shifts down and right and keeps its size:
  // {10, 10, 50, 30} becomes {13, 13, 53, 33}.
  SetBoundsRect({r.Left + kPressShift, r.Top + kPressShift, r.Right + kPressShift, r.Bottom + kPressShift});
  pressed_ = true;
}

void TDMapItem::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TDMapCustomItem::MouseUp(button, shift, x, y);
  // Only a press that moved the item may be undone; without this test a release on an item that
  // never moved would shift it up and left.
  if (!pressed_) return;
  const TRect r = BoundsRect();
  SetBoundsRect({r.Left - kPressShift, r.Top - kPressShift, r.Right - kPressShift, r.Bottom - kPressShift});
  pressed_ = false;
  // The point is relative to the item, so only the width and height of r matter, and the shift
  // does not change them. Activation comes last, when the bounds and the flag are already
  // restored.
  if (x >= 0 && y >= 0 && x <= r.Right - r.Left && y <= r.Bottom - r.Top) Activate();
}

// --- binding points ---

TSelObjInfo::TSelObjInfo(std::string caption, TDMapAttrDataValueProperty* property)
    : caption_(std::move(caption)), property_(property) {}

// Defined here because the header only forward-declares TSingleReaderTask, and the owning pointer
// needs the complete type to delete it.
TSelObjInfo::~TSelObjInfo() = default;

void TSelObjInfo::SetTask(std::unique_ptr<TSingleReaderTask> task) { task_ = std::move(task); }

void TSelObjInfo::PrepareTask() {
  // The old task goes first, together with its result, so a point that has lost its object cannot
  // show an earlier value.
  task_.reset();
  if (object_ == nullptr) return;
  auto task = std::make_unique<TSingleReaderTask>();
  if (const TAtomDataAddr* data = object_->HeldDataAddr()) {
    // Clone returns the base type, and the copy is of the same class as its source, hence the
    // static cast. The task owns this copy, so binding another object later leaves the task's
    // address alone.
    std::unique_ptr<TAtomValue> copy = data->Clone();
    task->SetObjAddr(std::unique_ptr<TAtomDataAddr>(static_cast<TAtomDataAddr*>(copy.release())));
  }
  // Without a property the task carries the object's address alone, with no path and no output
  // function.
  if (property_ != nullptr) {
    auto path = std::make_unique<TAtomPath>();
    path->AddStepOf(static_cast<uint32_t>(property_->Addr().IDA), property_->Addr().Elem);
    task->SetPath(std::move(path));
    task->OutFunc = property_->OutFunc;
  }
  task_ = std::move(task);
}

// --- views ---

TDMapViewCustom::~TDMapViewCustom() = default;

void TDMapViewCustom::AddTasks(TListDataReader& reader) {
  // The points keep ownership of the tasks and the reader gets bare pointers. Calling this again
  // replaces the tasks, so an earlier reader must have finished with them.
  for (auto& point : bindings_) {
    point->PrepareTask();
    if (point->Task() != nullptr) reader.AddTask(point->Task());
  }
}

void TDMapViewCustom::LoadValues(TObjMaker& record) {
  for (int32_t n = 1; n <= BindingCount(); ++n) {
    PCell cell = MapValue(record, BindingName(n), ctValue);
    std::unique_ptr<TOMDObjAddr> object;
    if (cell != nullptr) {
      object = std::make_unique<TOMDObjAddr>();
      object->LoadFromCell(cell);
    }
    // Assigned even when the name is absent, so loading into a view that was already bound clears
    // the points the record does not mention.
    Binding(n)->SetObject(std::move(object));
  }
}

void TDMapViewCustom::SaveValues(TObjMaker& record) {
  for (int32_t n = 1; n <= BindingCount(); ++n) {
    const TOMDObjAddr* object = Binding(n)->Object();
    // An unset or null object writes nothing, and LoadValues reads that absence back as an unbound
    // point.
    if (object != nullptr && object->IsValid())
      TComponentSaver::WriteNamedValue(record, BindingName(n), object->ToCell().release());
  }
}

TDMapLabelView::TDMapLabelView(TCustomPanelDMapAttr* kind) : TDMapViewCustom(kind) {
  // The starting look comes from the kind; a "props" record loaded later is applied over it, and
  // without one this look stays.
  if (kind != nullptr && kind->Visual().Cell() != nullptr) {
    TObjMaker record(kind->Visual().Cell(), false);
    LoadFromRecord(record);
  }
}

void TDMapLabelView::LoadValues(TObjMaker& record) {
  TDMapViewCustom::LoadValues(record);
  if (PCell props = MapValue(record, "props", ctObject)) {
    // The check must come before the maker opens the blob, since the record may come from a file
    // or a packet.
    ObjValidate(props);
    TObjMaker label(props, false);
    // The label reads its text and image records as blobs without looking: they come from outside
    // here, so they are checked first.
    for (const char* name : {"Text", "Image"})
      if (PCell part = MapValue(label, name, ctObject)) ObjValidate(part);
    LoadFromRecord(label);
  }
}

void TDMapLabelView::SaveValues(TObjMaker& record) {
  TDMapViewCustom::SaveValues(record);
  TObjMaker label = TObjMaker::CreateNew();
  SaveToRecord(label);
  TComponentSaver::WriteNamedValue(record, "props", label.ExtractObj(true));
}

void SetViewPicture(TQXCustomReportLabel& label, const PCell picture, bool stretch) {
  if (picture == nullptr) {
    // Clearing leaves the style alone; the proportional bit is set again with the next picture.
    label.Image()->SetImage(nullptr);
    return;
  }
  label.Image()->SetImage(TQXImage::CreateFromCell(picture));
  uint16_t style = label.Image()->Style();
  // Stretching is expressed by the absence of the proportional bit, so true clears it and false
  // sets it.
  style = stretch ? static_cast<uint16_t>(style & ~(1u << icProportional))
                  : static_cast<uint16_t>(style | (1u << icProportional));
  label.Image()->SetStyle(style);
}

TDMapPictureView::TDMapPictureView(TCustomPanelDMapAttr* kind) : TDMapLabelView(kind) {
  if (auto* picture = dynamic_cast<TPictureDMapAttr*>(kind); picture != nullptr && picture->Picture().Cell() != nullptr)
    SetViewPicture(*this, picture->Picture().Cell(), picture->Stretch().Flag);
}

namespace {

TDMapAttrDataValueProperty* DataValueOf(TCustomPanelDMapAttr* kind) {
  // The result points into the kind itself, so PrepareTask sees the property's current state. Any
  // other kind, or nil, gives nil.
  if (auto* logic = dynamic_cast<TLogicPicDMapAttr*>(kind)) return &logic->DataValue();
  if (auto* value = dynamic_cast<TDataValueDMapAttr*>(kind)) return &value->DataValue();
  return nullptr;
}

}  // namespace

TDMapAttrView::TDMapAttrView(TCustomPanelDMapAttr* kind) : TDMapLabelView(kind) {
  AddBindingPoint(std::make_unique<TSelObjInfo>("Значение", DataValueOf(kind)));
}

void TDMapAttrView::ValuesRead() {
  // Clickability is withdrawn first and granted again only when a value has arrived; otherwise a
  // view that lost its value would still react to presses.
  SetCursorKind(0);
  TSelObjInfo* point = Binding(1);
  if (point->Task() == nullptr || point->Object() == nullptr || !point->Object()->IsValid()) {
    Text()->SetText("?");
  } else if (const TAtomValue* value = point->Task()->Result()) {
    Text()->SetText(value->AsText());
    SetCursorKind(2);
  } else {
    Text()->SetText("");
  }
  Invalidate();
}

void TDMapAttrView::Activate() {
  if (Map() != nullptr) Map()->OpenBoundObject(this, Binding(1));
}

TDMapLogicPicView::TDMapLogicPicView(TCustomPanelDMapAttr* kind) : TDMapLabelView(kind) {
  AddBindingPoint(std::make_unique<TSelObjInfo>("Значение", DataValueOf(kind)));
}

void TDMapLogicPicView::ValuesRead() {
  Text()->SetText("");
  Image()->SetImage(nullptr);
  SetCursorKind(0);
  auto* kind = dynamic_cast<TLogicPicDMapAttr*>(Kind());
  if (kind == nullptr) return;
  const bool stretch = kind->Stretch().Flag;
  // The no-data picture goes in first, so each path below that finds no usable value simply leaves
  // it there.
  SetViewPicture(*this, kind->PictureEmpty().Cell(), stretch);
  TSelObjInfo* point = Binding(1);
  const TAtomValue* value = point->Task() != nullptr ? point->Task()->Result() : nullptr;
  // A missing task, a missing result and a value of another class all end as nil in this cast.
  // False is still a value: it shows the second picture and makes the view clickable.
  if (auto* logic = dynamic_cast<const TAtomLogic*>(value); logic != nullptr && !logic->IsNull()) {
    SetCursorKind(2);
    SetViewPicture(*this, logic->Value() ? kind->Picture().Cell() : kind->Picture2().Cell(), stretch);
  }
  Invalidate();
}

void TDMapLogicPicView::Activate() {
  if (Map() != nullptr) Map()->OpenBoundObject(this, Binding(1));
}

// --- placement parameters ---

namespace {

constexpr const char* kPutParamsStore = "TPutElemParams";

void ReadInt(TConfigStore& store, const char* name, int32_t& value) {
  // An absent value or one of another cell type leaves the caller's number as it was.
  PCell cell = store.ReadValue(name);
  if (cell != nullptr && CellType(cell) == ctInt) value = CellToInt(cell);
}

}  // namespace

void TPutElemParams::Load() {
  // Fields read before an exception keep their stored values; the rest stay as they were before
  // the call.
  try {
    TConfigStore store(kPutParamsStore);
    ReadInt(store, "CountX", CountX);
    ReadInt(store, "CountY", CountY);
    ReadInt(store, "Width", Width);
    ReadInt(store, "SpaceX", SpaceX);
    ReadInt(store, "Height", Height);
    ReadInt(store, "SpaceY", SpaceY);
    PCell use_y = store.ReadValue("CBUseY");
    if (use_y != nullptr && CellType(use_y) == ctBool) UseY = CellToBool(use_y);
  } catch (const std::exception&) {
    // No store yet: the defaults.
  }
  if (Width == 0) Width = 20;
  if (Height == 0) Height = 20;
  if (CountX == 0) CountX = 10;
  if (CountY == 0) CountY = 10;
}

void TPutElemParams::Store() const {
  TConfigStore store(kPutParamsStore);
  store.WriteValue("CountX", IntCell(CountX));
  store.WriteValue("CountY", IntCell(CountY));
  store.WriteValue("Width", IntCell(Width));
  store.WriteValue("SpaceX", IntCell(SpaceX));
  store.WriteValue("Height", IntCell(Height));
  store.WriteValue("SpaceY", IntCell(SpaceY));
  store.WriteValue("CBUseY", BoolCell(UseY));
}

TRect TPutElemParams::PlaceRect(TPoint origin, int32_t counter) const {
  // At least one column, since the count divides below.
  const int32_t cols = CountX > 0 ? CountX : 1;
  // The counter becomes zero-based, then splits into column and row. With CountX 10, Width 20,
  // SpaceX 5, Height 20 and SpaceY 0, the 12th element gives k = 11, column 1, row 1: 25 right of
  // the origin and 20 below it.
  const int32_t k = counter - 1;
  const int32_t left = origin.X + (k % cols) * (Width + SpaceX);
  const int32_t top = origin.Y + (k / cols) * (Height + SpaceY);
  return {left, top, left + Width, top + Height};
}

}  // namespace qx
