// The properties object every visual element carries (panels and windowless objects alike): a
// logical parent, a visibility, a position among siblings, record persistence and event hooks that
// code using the element assigns without subclassing it. Changes of the parent (code 0) and of
// the visibility (code 3) are reported to the owner.
//
// TQXObject is the windowless visual element that panels draw themselves (tree items, grid cells,
// report items). Its properties object is made on first use through the virtual CreateProperties,
// so a descendant's own properties class is the one made.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/components/obj_maker.h"
#include "platform/ui/controls.h"

namespace qx {

class TQXCustomPanel;
class TBitmap;

// What a click handed on: the panel, the button, the shift state, the point in client and in
// screen coordinates.
struct TClickInfo {
  TQXCustomPanel* Panel = nullptr;
  TMouseButton Button = mbLeft;
  TShiftState Shift;
  TPoint Point;
  TPoint ScreenPoint;
};

using TQXNotifyEvent = std::function<void(TObject* sender)>;
using TQXClickEvent = std::function<void(TObject* sender, const TClickInfo& info)>;
using TQXStartDragEvent = std::function<void(TObject* sender, intptr_t& data, TBitmap*& image)>;
using TQXDragEvent = std::function<void(TObject* sender, intptr_t data, bool& accept, TPoint point)>;
using TQXKeyEvent = std::function<void(TObject* sender, uint16_t& key, TShiftState shift)>;

constexpr int32_t kPropParent = 0;
constexpr int32_t kPropVisible = 3;

class TQXProperties : public TObject {
public:
  // The owner is a panel or a TQXObject; it never changes.
  explicit TQXProperties(TObject* owner) : owner_(owner) {}

  TObject* Owner() const { return owner_; }
  // 1-based position of a windowed owner among its parent's children; 0 otherwise.
  virtual int32_t GetIndex() const;
  // A panel owner's own record; nothing for others (descendants write their values).
  virtual void SaveToRecord(TObjMaker& record);
  virtual void LoadFromRecord(TObjMaker& record);

  TObject* Parent() const { return parent_; }
  // Nothing when unchanged; otherwise NotifyChanging(0), store, NotifyChanged(0).
  void SetParent(TObject* parent);
  bool GetVisible() const;
  void SetVisible(bool visible);
  void NotifyChanging(int32_t code);
  void NotifyChanged(int32_t code);

  TQXNotifyEvent OnDestroy;
  TQXClickEvent OnClick;
  TQXClickEvent OnDblClick;
  TQXStartDragEvent OnStartDrag;
  TQXDragEvent OnDragDrop;
  TQXDragEvent OnDragOver;
  TQXKeyEvent OnKeyDown;

private:
  TObject* owner_;
  uint8_t flags_ = 1;  // bit 0: visible, for owners that are not panels
  TObject* parent_ = nullptr;
};

class TQXObject : public TObject {
public:
  TQXObject() = default;
  // Fires the properties' OnDestroy with this object, frees them, frees the owned object.
  ~TQXObject() override;
  TQXObject(const TQXObject&) = delete;
  TQXObject& operator=(const TQXObject&) = delete;

  // Made on first use.
  TQXProperties* Properties();
  bool HasProperties() const { return properties_ != nullptr; }

  virtual void PropertiesChanging(int32_t) {}
  virtual void PropertiesChanged(int32_t) {}
  // The screen point where popups for the element open.
  virtual TPoint GetAnchorPoint() { return {0, 0}; }
  virtual void SaveToRecord(TObjMaker&) {}
  virtual void LoadFromRecord(TObjMaker&) {}

  void Save(TObjMaker& record) { SaveToRecord(record); }
  // The loading flag is set for the duration, and cleared again when loading fails.
  void Load(TObjMaker& record);
  bool Loading() const { return loading_; }

  // Frees the object held so far and keeps the new one (nil allowed); handing in the held object
  // again is an error that changes nothing.
  void SetOwnedObject(TObject* object);
  TObject* OwnedObject() const { return owned_.get(); }

  // The scenario entity bound to the element (not owned); a component keeps it in its Tag.
  TObject* Entity() const { return entity_; }
  void SetEntity(TObject* entity) { entity_ = entity; }

protected:
  virtual std::unique_ptr<TQXProperties> CreateProperties() { return std::make_unique<TQXProperties>(this); }

private:
  TObject* entity_ = nullptr;
  std::unique_ptr<TQXProperties> properties_;
  std::unique_ptr<TObject> owned_;
  bool loading_ = false;
};

}  // namespace qx
