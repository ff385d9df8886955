// The object map's page control and its elements. TMapCtrl is a report page with the map's own
// fixed scale, a background image drawn under the items over the whole scrollable area and a
// 200 ms hover probe. Each element is a report label made for one element kind (map_kinds.h):
// a text, a picture, an attribute value or a picture chosen by a logical value. The two data views
// hold one binding point each: the object bound to it, and the read task that fetches its value
// in the map's one request (list_data_reader.h).
//
// Named values of an element's record in a map packet, besides the kind's "GUID" the map writes:
//   "ObjAddr_<n>"  value cell   the object bound to point n (1-based), only when set and not null
//   "props"        object blob  the label's own record (report item and label values)
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/components/obj_maker.h"
#include "model/om/om_addresses.h"
#include "reports/controls/report_label.h"
#include "reports/controls/report_page.h"

namespace qx {

class TCustomPanelDMapAttr;
class TDMap;
class TDMapAttrDataValueProperty;
class TListDataReader;
class TQXImage;
class TSingleReaderTask;
class TTimer;

class TDMapItem;

class TMapCtrl : public TQXReportPageCustom {
  QX_CLASS(TMapCtrl, TQXReportPageCustom)

public:
  static constexpr uint32_t kHoverInterval = 200;
  static constexpr double kScaleX = 0.4;
  static constexpr double kScaleY = 0.4266666666666;

  // White, sunken frame of width 1, no page options, margin 0, level panel hidden, an empty
  // background image, the map's scale.
  explicit TMapCtrl(TComponent* owner);
  ~TMapCtrl() override;

  // Nil when the background was removed.
  TQXImage* Background() const { return background_.get(); }
  void SetBackground(std::unique_ptr<TQXImage> image);
  void PaintUnderlay(TCanvas& canvas, const TRect& clip_rect) override;

  TDMapItem* HoverItem() const { return hover_item_; }
  void SetHoverItem(TDMapItem* item);
  // One probe of the hover timer at a client point: no item clears the hover, a hoverable map
  // item becomes it, any other item leaves it.
  void HoverAt(TPoint client_point);
  TTimer* HoverTimer() const { return hover_timer_; }

private:
  void HoverTick();

  std::unique_ptr<TQXImage> background_;
  TTimer* hover_timer_ = nullptr;
  TDMapItem* hover_item_ = nullptr;
};

class TDMapCustomItem : public TQXCustomReportLabel {};

class TDMapItem : public TDMapCustomItem {
public:
  static constexpr int32_t kPressShift = 3;
  ~TDMapItem() override;

  TDMap* Map() const { return map_; }
  void SetMap(TDMap* map) { map_ = map; }
  bool Hover() const { return hover_; }
  // Lightened picture and underlined text while on.
  void SetHover(bool flag);
  bool Pressed() const { return pressed_; }
  void SetHandlesMouse(bool flag) { HandlesMouse = flag; }

  // --- virtual operations it adds, in slot order ---
  // The hand cursor (2).
  virtual bool IsClickable() const { return CursorKind() == 2; }
  virtual void Activate() {}
  virtual bool IsHoverable() const { return false; }

  // A left press on a clickable item widens it by kPressShift page units on every side; the
  // release gives them back and activates the item when it lies inside.
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;

private:
  TDMap* map_ = nullptr;
  bool hover_ = false;
  bool pressed_ = false;
};

// One binding point of a view.
class TSelObjInfo : public TObject {
public:
  TSelObjInfo(std::string caption, TDMapAttrDataValueProperty* property);
  ~TSelObjInfo() override;

  const std::string& Caption() const { return caption_; }
  const TOMDObjAddr* Object() const { return object_.get(); }
  // Frees the old object.
  void SetObject(std::unique_ptr<TOMDObjAddr> object) { object_ = std::move(object); }
  TSingleReaderTask* Task() const { return task_.get(); }
  void SetTask(std::unique_ptr<TSingleReaderTask> task);
  TDMapAttrDataValueProperty* Property() const { return property_; }
  // A new task for the bound object (its data address, the displayed attribute's own step, the
  // output function); none without a bound object.
  void PrepareTask();

private:
  std::string caption_;
  std::unique_ptr<TOMDObjAddr> object_;
  std::unique_ptr<TSingleReaderTask> task_;
  TDMapAttrDataValueProperty* property_;
};

class TDMapViewCustom : public TDMapItem {
public:
  explicit TDMapViewCustom(TCustomPanelDMapAttr* kind) : kind_(kind) {}
  ~TDMapViewCustom() override;
  TCustomPanelDMapAttr* Kind() const { return kind_; }
  // The kind left before the view (a template form freed first).
  void ForgetKind() { kind_ = nullptr; }

  int32_t BindingCount() const { return static_cast<int32_t>(bindings_.size()); }
  bool HasBindings() const { return !bindings_.empty(); }
  // 1-based.
  TSelObjInfo* Binding(int32_t n) const { return bindings_.at(static_cast<size_t>(n - 1)).get(); }
  void AddBindingPoint(std::unique_ptr<TSelObjInfo> point) { bindings_.push_back(std::move(point)); }
  static std::string BindingName(int32_t n) { return "ObjAddr_" + std::to_string(n); }
  // The tasks of the bound points, not owned by the reader.
  void AddTasks(TListDataReader& reader);

  // --- virtual operations it adds, in slot order ---
  // The bound objects of the element's record (nil where absent); every value is checked.
  virtual void LoadValues(TObjMaker& record);
  virtual void SaveValues(TObjMaker& record);
  virtual void ValuesRead() {}

private:
  TCustomPanelDMapAttr* kind_;
  std::vector<std::unique_ptr<TSelObjInfo>> bindings_;
};

class TDMapLabelView : public TDMapViewCustom {
public:
  // The label takes the kind's visual record.
  explicit TDMapLabelView(TCustomPanelDMapAttr* kind);
  // "props" loads into the label.
  void LoadValues(TObjMaker& record) override;
  void SaveValues(TObjMaker& record) override;
};

class TDMapPictureView : public TDMapLabelView {
public:
  // The kind's picture, kept in proportion unless the kind stretches it.
  explicit TDMapPictureView(TCustomPanelDMapAttr* kind);
};

// The picture of an image cell in the label's picture container, nil clears it; stretched or kept
// in proportion.
void SetViewPicture(TQXCustomReportLabel& label, const PCell picture, bool stretch);

class TDMapAttrView : public TDMapLabelView {
public:
  explicit TDMapAttrView(TCustomPanelDMapAttr* kind);
  bool IsHoverable() const override { return true; }
  void Activate() override;
  // "?" without a task, a bound object or with a null one; the value's text and the hand cursor
  // with a value; empty with a task but no value.
  void ValuesRead() override;
};

class TDMapLogicPicView : public TDMapLabelView {
public:
  explicit TDMapLogicPicView(TCustomPanelDMapAttr* kind);
  bool IsHoverable() const override { return true; }
  void Activate() override;
  // The no-data picture; a logical value picks the first picture for true, the second for false,
  // and makes the view clickable.
  void ValuesRead() override;
};

// How placement lays new elements out, kept in the configuration store section "TPutElemParams".
// Sizes and spaces are client pixels.
struct TPutElemParams {
  int32_t CountX = 10;
  int32_t CountY = 10;
  int32_t Width = 20;
  int32_t SpaceX = 0;
  int32_t Height = 20;
  int32_t SpaceY = 0;
  bool UseY = false;

  // Each key present (of its cell type) is read; a zero size becomes 20, a zero count 10.
  void Load();
  void Store() const;
  // The client rectangle of the counter-th element (1-based) placed from origin: CountX a row
  // (1 when 0), CountY and UseY take no part.
  TRect PlaceRect(TPoint origin, int32_t counter) const;
};

}  // namespace qx
