// The scheme editor that draws its document on a report page control: every element becomes a
// page item (a label for boxes, texts and scheme references; a point for each end of a relation;
// an arrow between the two points), the user moves and sizes items with the page's own tools, and
// each item's state travels in its element's blob, so that it is saved with the document.
//
// The root's item is the page control itself; its Tag holds the root as a full pointer. Items
// exist only between two rebuilds: Rebuild recreates every item, ShowPlaced adds those of newly
// placed elements, and SaveItemStates copies every item's state into its element before any
// action runs.
//
// A relation's arrow is made when both its points have items (after Rebuild and ShowPlaced), never
// while the page paints, whose item list must not change under it.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "controls/core/actions.h"
#include "modeldesigner/schemes/scheme_editor.h"
#include "reports/controls/report_label.h"
#include "reports/controls/report_page.h"

namespace qx {

class TQXComboBox;
class TQXCustomDialog;
class TQXVisualEditor;
class TQXCustomPanel;
class TQXPopupMenu;
class TQXToolBar;
class TQxschemeC2dEditor;
class TQXReportItemArrow;

// The items' values at creation.
constexpr TColor kSchemeFrameColor = 0x808080;
constexpr TColor kSchemeRefFontColor = 0xFF0000;
constexpr int32_t kSchemePageWidth = 2980;
constexpr int32_t kSchemePageHeight = 2100;

// A box, text or scheme reference.
class TQxschemeLabel : public TQXReportLabel {
public:
  explicit TQxschemeLabel(TQXSchemeElementCustom* element) : Element(element) {}
  TQXSchemeElementCustom* Element;
};

// One end of a relation: moved with its class box or on its own, never sized, drawn as nothing.
class TQXReportItemPoint : public TQXReportItem {
public:
  TQXReportItemPoint(TQXSchemeElementCustom* element, TQxschemeC2dEditor* editor);
  void Paint(TCanvas&, const TRect&) override {}
  virtual void PositionChanged() {}
  TQXReportPageCustom* PageControl() { return GetPage(); }
  TQXSchemeElementCustom* PartnerElement() const;

  TQXSchemeElementCustom* Element;
  TQxschemeC2dEditor* Editor;
};

class TQXReportItemArrowBegin : public TQXReportItemPoint {
public:
  using TQXReportItemPoint::TQXReportItemPoint;
  // Frees the arrow.
  ~TQXReportItemArrowBegin() override;
  // The arrow, made when the partner end has an item; then its bounds follow both points.
  void EnsureArrow();
  void PositionChanged() override;
  TQXReportItemArrow* Arrow() const { return arrow_; }
  // The item of the partner end, or nil.
  TQXReportItemPoint* PartnerItem() const;

private:
  friend class TQXReportItemArrow;
  TQXReportItemArrow* arrow_ = nullptr;
};

class TQXReportItemArrowEnd : public TQXReportItemPoint {
public:
  using TQXReportItemPoint::TQXReportItemPoint;
  // The partner's item as a begin point, or nil.
  TQXReportItemArrowBegin* PartnerBegin() const;
  void PositionChanged() override;
};

// The line with a closed head from the centre of the begin point to the centre of the end point,
// in the begin point's frame style, colour and width.
class TQXReportItemArrow : public TQXReportItem {
public:
  explicit TQXReportItemArrow(TQXReportItemArrowBegin* begin);
  ~TQXReportItemArrow() override;
  void Paint(TCanvas& canvas, const TRect& clip_rect) override;
  TQXReportItemArrowBegin* BeginPoint() const { return begin_; }
  TQXReportItemPoint* EndPoint() const { return begin_ == nullptr ? nullptr : begin_->PartnerItem(); }

private:
  friend class TQXReportItemArrowBegin;
  TQXReportItemArrowBegin* begin_;
};

// The pen style of a frame style: dotted, dashed, dash-dot-dot, dash-dot, otherwise solid.
TPenStyle ArrowPenStyle(TFrameStyle style);
// A line from `from` towards `to` with a head at `to` of two barbs (half_angle radians off the
// line, barb_length pixels long); closed: the head is a filled triangle the line ends in.
void DrawArrow(TCanvas& canvas, TPoint from, TPoint to, bool closed, double half_angle, int32_t barb_length);

// A popup-menu entry that runs a scheme action.
class TQXC2dEditorAction : public TQXAction {
  QX_CLASS(TQXC2dEditorAction, TQXAction)

public:
  explicit TQXC2dEditorAction(TComponent* owner) : TQXAction(owner) {}
  TQxschAction* SchemeAction = nullptr;
};

class TQxschemeC2dEditor : public TQxschemeEditorCustom {
  QX_CLASS(TQxschemeC2dEditor, TQxschemeEditorCustom)

public:
  // Lays the tool bar, the zoom and scheme combos and the page out in the host panel; adds the F3
  // action to the main window's action list when there is a client application.
  TQxschemeC2dEditor(TQXCustomPanel* host_panel, std::unique_ptr<TQxschemeManager> manager,
                     std::unique_ptr<TQxschemeStore> store);
  // Takes the F3 action off the main window's list and frees the page's items before the document.
  ~TQxschemeC2dEditor() override;

  TQXReportPage* Page() const { return page_; }
  TQXComboBox* ZoomCombo() const { return zoom_combo_; }
  TQXComboBox* SchemeCombo() const { return scheme_combo_; }
  TQXToolBar* ToolBar() const { return tool_bar_; }
  TQXPopupMenu* Menu() const { return menu_; }
  TQXAction* DefaultAction() const { return default_action_; }
  TQXAction* NewSchemeAction() const { return new_scheme_action_; }
  TQXAction* SaveAction() const { return save_action_; }
  TQXAction* SaveAsAction() const { return save_as_action_; }
  TQXAction* OpenAction() const { return open_action_; }
  TQXAction* PagePropsAction() const { return page_props_action_; }
  TQXAction* VisualPropsAction() const { return visual_props_action_; }

  // Selection ids from the page's selected items, Target the first of them, then new parameters.
  void SelectionChanged() override;
  // Frees every item and makes all of them again from the document, states from the blobs.
  void Rebuild();
  // Saves the items' states, runs the action (nil: nothing), then rebuilds after a reload or shows
  // the placed elements; the root's name joins the history when it is not its last entry.
  void ExecuteAction(TQxschAction* action);
  TQXSchemeElementCustom* ElementOf(TObject* item) const;
  TObject* ItemOf(const TQXSchemeElementCustom* element) const;
  void ShowPlaced();
  void SaveItemStates();
  void LoadItemStates();
  // Fills the popup menu for a press at a client point of the page's client window.
  void MenuPopup(TPoint client_point);
  void ItemBoundsChanged(TQXReportItem* item, TRect& rect);
  void ZoomChange();
  void FillSchemeCombo();
  // The tool bar and the scheme combo.
  void DefaultActionExecute();
  void NewSchemeExecute();
  void OpenExecute();
  void SaveExecute();
  void SaveAsExecute();
  void SchemeComboChange();
  // "Свойства страницы": the page-property page over a temporary report page bound to this page
  // control, in a modal host dialog. "Визуальные свойства": the visual editor over the selected
  // items.
  void PagePropsExecute();
  void VisualPropsExecute();
  // How the two run their windows (modally; tests answer for the user).
  std::function<bool(TQXCustomDialog& dialog)> DialogRunner;
  std::function<void(TQXVisualEditor& editor, const std::vector<TObject*>& items)> VisualEditRunner;

protected:
  void RootReplacing() override;

private:
  TObject* CreateItem(TQXSchemeElementCustom& element);
  void ForEachElement(TQXSchemeElementCustom& element, const std::function<void(TQXSchemeElementCustom&)>& visit);
  void ConnectArrows();
  void PositionPoints(TQXReportItem* item);

  TQXCustomPanel* host_panel_ = nullptr;
  TQXToolBar* tool_bar_ = nullptr;
  TQXComboBox* zoom_combo_ = nullptr;
  TQXComboBox* scheme_combo_ = nullptr;
  TQXReportPage* page_ = nullptr;
  TQXPopupMenu* menu_ = nullptr;
  TQXAction* page_props_action_ = nullptr;
  TQXAction* new_scheme_action_ = nullptr;
  TQXAction* visual_props_action_ = nullptr;
  TQXAction* save_action_ = nullptr;
  TQXAction* save_as_action_ = nullptr;
  TQXAction* open_action_ = nullptr;
  TQXAction* default_action_ = nullptr;
  bool filling_combo_ = false;
};

}  // namespace qx
