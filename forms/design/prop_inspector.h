// The property inspector (unit "QXPropEditor"): the properties common to a selection
// (TSelectionProps, prop_framework.h) as a two-column sheet. The left column holds the captions
// with the property images, the right one the inspector editors; both are grouped into nested,
// collapsible, coloured categories taken from the properties' category paths ("A\B\C"), and the
// two columns are kept aligned element by element (same position, same tab order).
//
// The inspector never binds its editors to the selection's properties: it keeps a display copy
// of every property Id it ever showed (CreateCopy), and a change the user makes on a display copy
// reaches its owner through PropertyChanged (the base fires PropertyChangedSignal with the
// display property as its parameter).
//
// Rows are made once per Id and live as long as the panel: a row whose Id the current selection
// lacks is hidden, and shown again when its Id comes back, so switching between two selections
// makes no new editors. A category is shown exactly when its body holds a shown control.
//
// Sorting, inside every layout of the caption column: caption cells before categories; cells by
// the raw caption of their property (order key "%NN " included), categories by caption, both by
// the locale comparison (AnsiCompareStr). The editor column follows element by element.
//
// Category colour: the caption's BufChecksum c, hue = low byte of (c * 1234 - 500), lightness 220,
// saturation 255 (HLSToRGB), so a name always gets the same light colour.
//
// Who owns what: TPropEditorPanel shows a selection it is given and never frees it;
// TPropEditorSimplePanel owns its selection and its own manager (made on first RegisterAdapter).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controls/core/image_panel.h"
#include "controls/core/layout.h"
#include "controls/core/scroll_panel.h"
#include "controls/dialogs/prop_dialogs.h"
#include "forms/design/prop_framework.h"

namespace qx {

class TQXSpacer;

constexpr const char* kPropPageCaption = "Свойства объекта";
constexpr const char* kPropPageImage = "object::::view";
constexpr const char* kNoEditorText = "Нет редактора";
constexpr int32_t kNoEditorHeight = 20;

// The colour a category of this caption gets.
TColor CategoryColor(const std::string& caption);

// One group of rows in one column.
class TCategoryCtl : public TQXCustomPanel {
  QX_CLASS(TCategoryCtl, TQXCustomPanel)

public:
  // Collapsed; silver frame of 1 pixel on the left and bottom sides.
  explicit TCategoryCtl(TComponent* owner);

  TQXButton* HeaderButton() const { return header_; }
  TQXPanel* Body() const { return body_; }
  TQXLayout* BodyLayout() const { return body_layout_; }
  TQXLayout* IndentLayout() const { return indent_; }
  TQXLayout* BottomSpacer() const { return bottom_spacer_; }
  const std::string& Caption() const { return caption_; }
  bool ShowHeader() const { return show_header_; }
  TColor CategoryColor() const { return color_; }
  // The category of the other column that holds the same rows.
  TCategoryCtl* Twin = nullptr;
  // Fired after Expanded changed; sender the category.
  TNotifyEvent OnExpandedChanged;

  void SetCaption(const std::string& text);
  void SetShowHeader(bool flag);
  // The header button and the category itself.
  void SetColor(TColor color);
  // Nothing when equal; else the body and the bottom spacer shown or hidden, the header updated
  // and OnExpandedChanged fired.
  void SetExpanded(bool flag);
  bool IsExpanded() const;
  void SetIndent(int32_t width);
  // With ShowHeader the caption and "tree_status" at frame 1 (expanded) or 0; else blank.
  void UpdateHeader();
  // Whether the body holds a control whose own visibility is on.
  bool HasVisibleContent() const;
  // A click on the header toggles Expanded; false detaches it (the editor column's twins).
  void SetHeaderClickable(bool flag) { header_clickable_ = flag; }

  TWinControl* GetChildHost() override;

private:
  TQXButton* header_ = nullptr;
  TQXPanel* body_ = nullptr;
  TQXLayout* body_layout_ = nullptr;
  TQXLayout* indent_ = nullptr;
  TQXLayout* bottom_spacer_ = nullptr;
  std::string caption_;
  bool show_header_ = false;
  bool header_clickable_ = true;
  TColor color_ = clWhite;
};

class TListPropEditor;

// One row: its two cells, its display property and its editor (nil without one).
struct TPropRecord {
  TQXImagePanel* CaptionCell = nullptr;
  // The editor's control, or the placeholder panel when the property has no inspector editor.
  TQXCustomPanel* EditorCell = nullptr;
  TComPropCustom* Prop = nullptr;
  std::unique_ptr<TListPropEditor> Editor;
  // Frees the caption cell and the editor (which frees its control) or the placeholder.
  ~TPropRecord();
};

class TPropEditorPanelCustom : public TQXPropPanelCustom {
  QX_CLASS(TPropEditorPanelCustom, TQXPropPanelCustom)

public:
  explicit TPropEditorPanelCustom(TComponent* owner);
  // Disables itself, frees the rows, then the display properties, then the rest.
  ~TPropEditorPanelCustom() override;

  TQXLabel* Header() const { return header_; }
  TQXScrollBox* ScrollBox() const { return scroll_box_; }
  TQXLayout* CaptionColumn() const { return caption_column_; }
  TQXLayout* EditorColumn() const { return editor_column_; }
  TQXSpacer* Divider() const { return divider_; }
  // Nil until the first load.
  TPropList* DisplayProps() const { return display_props_.get(); }
  const std::vector<std::unique_ptr<TPropRecord>>& Rows() const { return rows_; }
  TPropRecord* RowOf(const std::string& id) const;
  TSelectionProps* Selection() const { return selection_; }
  // Fired with a display property (as the parameter) after the user changed it.
  TSignal* PropertyChangedSignal() const { return property_changed_; }
  // How many inspector editors the panel has made so far.
  int32_t EditorsMade() const { return editors_made_; }

  // Rebuilds the sheet for the selection (see the header of this file).
  bool LoadValues() override;
  // Called with a display property after the user changed it; fires PropertyChangedSignal.
  virtual void PropertyChanged(TComPropCustom* prop);
  // Frees the old selection when the panel owns its selections, takes the new one, LoadValues,
  // then (not nil) ReadAll and SyncDisplayProps.
  void SetSelection(TSelectionProps* selection);
  // Takes the selection without loading or freeing anything (a page shown over another's
  // selection).
  void HoldSelection(TSelectionProps* selection) { selection_ = selection; }
  // The values of the selection's first list into the display properties; no Changed goes out.
  void SyncDisplayProps();
  void SetHeaderVisible(bool flag);

protected:
  bool owns_selection_ = false;

private:
  void DisplayPropChanged(TObject* sender, intptr_t param);
  // The innermost category of the path in the column (made where missing).
  TCategoryCtl* FindOrMakeCategory(TQXLayout* column, const std::string& path, bool caption_side);
  TPropRecord* MakeRow(TComPropCustom* display);
  void UpdateHeaderText();
  void HideEmptyCategories(TQXLayout* layout);
  void SortLayout(TQXLayout* layout, int32_t& tab_order);
  static void LinkTwins(TCategoryCtl* a, TCategoryCtl* b);

  TQXLabel* header_ = nullptr;
  TSignalConnections* connections_ = nullptr;
  TQXScrollBox* scroll_box_ = nullptr;
  TQXLayout* caption_column_ = nullptr;
  TQXLayout* editor_column_ = nullptr;
  TQXSpacer* divider_ = nullptr;
  std::unique_ptr<TPropList> display_props_;
  std::vector<std::unique_ptr<TPropRecord>> rows_;
  // The row each caption cell belongs to.
  std::map<const TObject*, TPropRecord*> row_of_cell_;
  TSelectionProps* selection_ = nullptr;
  TSignal* property_changed_ = nullptr;
  int32_t editors_made_ = 0;
};

// The page of the property-editor window.
class TPropEditorPanel : public TPropEditorPanelCustom {
  QX_CLASS(TPropEditorPanel, TPropEditorPanelCustom)

public:
  using TPropEditorPanelCustom::TPropEditorPanelCustom;
};

// A panel with adapters of its own that edits one object (a page of other dialogs).
class TPropEditorSimplePanel : public TPropEditorPanelCustom {
  QX_CLASS(TPropEditorSimplePanel, TPropEditorPanelCustom)

public:
  explicit TPropEditorSimplePanel(TComponent* owner);
  // Frees its selection before the rest.
  ~TPropEditorSimplePanel() override;

  // Nil until the first RegisterAdapter.
  TPropMan* Manager() const { return manager_; }
  template <class A>
  void RegisterAdapter() {
    EnsureManager()->RegisterAdapter<A>();
  }
  // SetSelection with the own manager's selection of the object; "Не зарегистрирован ни один
  // адаптер свойств" before any RegisterAdapter.
  void EditObject(TObject* object);
  // After the base, the selection's property of the same Id takes the value and fires Changed
  // (so its adapter writes it), then SyncDisplayProps.
  void PropertyChanged(TComPropCustom* prop) override;

private:
  TPropMan* EnsureManager();
  TPropMan* manager_ = nullptr;  // owned as a component
};

}  // namespace qx
