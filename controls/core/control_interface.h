// TControlInterface: one set of operations over the three kinds of visual elements placed on forms
// and report pages (own windowed panels, report items, windowless objects), so that a scenario
// entity and the form and report designers can move, select, focus, show and bind an element
// without knowing its kind. The wrapped object's class is tested at every call.
//
// Report items belong to the reports subsystem, which registers an IReportItemAdapter at its
// start-up; until then nothing counts as a report item. The adapter also reaches the items' look
// for the visual-properties editor: colours, frame, sides, transparency and, for report labels,
// their text and picture.
#pragma once

#include "controls/core/panel.h"

namespace qx {

class TQXImageContainer;
class TQXTextContainer;

// What the control library needs of report items (and of the reports' screen scale).
class IReportItemAdapter {
public:
  virtual ~IReportItemAdapter() = default;
  virtual bool IsReportItem(const TObject* object) = 0;
  virtual TRect GetBounds(TObject* item) = 0;
  virtual void SetBoundsRect(TObject* item, const TRect& r) = 0;
  virtual TSignal* BoundsSignal(TObject* item) = 0;
  virtual TSignal* ClickSignal(TObject* item) = 0;
  virtual bool IsSelected(TObject* item) = 0;
  virtual void SetSelected(TObject* item, bool value) = 0;
  // Clears the selection of the page that holds the item.
  virtual void ClearPageSelection(TObject* item) = 0;
  // The screen or its work area changed: the reports recompute their screen scale.
  virtual void ScreenChanged() = 0;

  // --- the look of an item ---
  virtual TColor GetColor(TObject* item) = 0;
  virtual void SetColor(TObject* item, TColor color) = 0;
  virtual TColor GetFrameColor(TObject* item) = 0;
  virtual void SetFrameColor(TObject* item, TColor color) = 0;
  virtual TFrameStyle GetFrameStyle(TObject* item) = 0;
  virtual void SetFrameStyle(TObject* item, TFrameStyle style) = 0;
  virtual int32_t GetFrameWidth(TObject* item) = 0;
  virtual void SetFrameWidth(TObject* item, int32_t width) = 0;
  virtual TSkinBoxSides GetFrameSides(TObject* item) = 0;
  virtual void SetFrameSides(TObject* item, TSkinBoxSides sides) = 0;
  virtual bool GetTransparent(TObject* item) = 0;
  virtual void SetTransparent(TObject* item, bool value) = 0;
  // The caption of a report label; nil for an item that shows no text.
  virtual TQXTextContainer* GetLabelText(TObject* item) = 0;
  // The picture of a report label that shows one; nil for other items.
  virtual TQXImageContainer* GetLabelImage(TObject* item) = 0;
};

// Nil unregisters; the adapter is not owned.
void RegisterReportItemAdapter(IReportItemAdapter* adapter);
IReportItemAdapter* ReportItemAdapter();

class TControlInterface : public TObject {
public:
  explicit TControlInterface(TObject* object = nullptr) : object_(object) {}

  TObject* Object() const { return object_; }
  void SetObject(TObject* object) { object_ = object; }

  // (0, 0, 0, 0) for an object that is neither a panel nor a report item.
  TRect GetBoundsRect();
  void SetBoundsRect(const TRect& r);
  // GetInnerRect, IsEditing, SetEditing and BeginEdit raise "Не поддерживается" for anything but a
  // panel or a report item.
  TRect GetInnerRect();
  TSignal* GetBoundsSignal();
  TSignal* GetClickSignal();
  bool IsEditing();
  void SetEditing(bool value);
  void BeginEdit();
  void SetEnabled(bool value);
  void SetFocus();
  void SetHint(const std::string& text);
  void SetTabOrder(int n);
  void SetVisible(bool value);
  TObject* GetEntity();
  void SetEntity(TObject* entity);

private:
  TQXCustomPanel* Panel() const;
  bool IsReportItem() const;

  TObject* object_;
};

}  // namespace qx
