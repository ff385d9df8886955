/*
 * Lets the control library work on report items through plain TObject pointers. Initialization
 * registers one shared adapter and sets the screen scale, after which each call is cast to the
 * item or label and passed on. Finalization withdraws the adapter only if it is still the
 * registered one.
 */
#include "reports/controls/report_adapter.h"

#include "controls/core/control_interface.h"
#include "reports/controls/report_item.h"
#include "reports/controls/report_label.h"
#include "reports/controls/report_page.h"

namespace qx {

namespace {

// Keeps no state of its own, so one instance serves all items.
class TReportItemAdapter : public IReportItemAdapter {
public:
  // The cast is unchecked: apart from IsReportItem, the methods taking an object need a non-null
  // report item, so callers have to ask IsReportItem first when unsure.
  static TQXReportItem* Item(TObject* object) { return static_cast<TQXReportItem*>(object); }
  // Checked, unlike Item, because a report item need not be a label; the result is null for other
  // items.
  static TQXCustomReportLabel* Label(TObject* object) { return dynamic_cast<TQXCustomReportLabel*>(object); }

  bool IsReportItem(const TObject* object) override { return dynamic_cast<const TQXReportItem*>(object) != nullptr; }
  TRect GetBounds(TObject* item) override { return Item(item)->BoundsRect(); }
  void SetBoundsRect(TObject* item, const TRect& r) override { Item(item)->SetBoundsRect(r); }
  TSignal* BoundsSignal(TObject* item) override { return Item(item)->BoundsChanged(); }
  TSignal* ClickSignal(TObject* item) override { return Item(item)->Clicked(); }
  bool IsSelected(TObject* item) override { return Item(item)->Selected(); }
  void SetSelected(TObject* item, bool value) override { Item(item)->SetSelected(value); }
  void ClearPageSelection(TObject* item) override {
    // An item that is on no page has no selection to clear, and the call does nothing.
    if (TQXReportPageCustom* page = Item(item)->GetPage()) page->ClearSelection();
  }
  void ScreenChanged() override { UpdateScreenScale(); }

  TColor GetColor(TObject* item) override { return Item(item)->Color(); }
  void SetColor(TObject* item, TColor color) override { Item(item)->SetColor(color); }
  TColor GetFrameColor(TObject* item) override { return Item(item)->FrameColor(); }
  void SetFrameColor(TObject* item, TColor color) override { Item(item)->SetFrameColor(color); }
  TFrameStyle GetFrameStyle(TObject* item) override { return Item(item)->FrameStyle(); }
  void SetFrameStyle(TObject* item, TFrameStyle style) override { Item(item)->SetFrameStyle(style); }
  int32_t GetFrameWidth(TObject* item) override { return Item(item)->FrameWidth(); }
  void SetFrameWidth(TObject* item, int32_t width) override { Item(item)->SetFrameWidth(width); }
  TSkinBoxSides GetFrameSides(TObject* item) override { return Item(item)->FrameSides(); }
  void SetFrameSides(TObject* item, TSkinBoxSides sides) override { Item(item)->SetFrameSides(sides); }
  bool GetTransparent(TObject* item) override { return Item(item)->Transparent(); }
  void SetTransparent(TObject* item, bool value) override { Item(item)->SetTransparent(value); }
  // Null means that the item is not a label, so callers must test the result; the same holds for
  // GetLabelImage.
  TQXTextContainer* GetLabelText(TObject* item) override {
    TQXCustomReportLabel* label = Label(item);
    return label != nullptr ? label->Text() : nullptr;
  }
  TQXImageContainer* GetLabelImage(TObject* item) override {
    TQXCustomReportLabel* label = Label(item);
    return label != nullptr ? label->Image() : nullptr;
  }
};

}  // namespace

IReportItemAdapter& ReportControlsAdapter() {
  // Created on the first call and kept until the program ends, so its address can serve as its
  // identity in the finalization.
  static TReportItemAdapter adapter;
  return adapter;
}

void ReportControlsInitialize() {
  RegisterReportItemAdapter(&ReportControlsAdapter());
  // Sets the scale once at the start; later changes arrive through ScreenChanged.
  UpdateScreenScale();
}

void ReportControlsFinalize() {
  // An adapter that someone else has registered in the meantime is left in place.
  if (ReportItemAdapter() == &ReportControlsAdapter()) RegisterReportItemAdapter(nullptr);
}

}  // namespace qx
