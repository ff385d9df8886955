// The visual-properties editor: one window that sets the look of several controls at once (panels,
// image panels, forms, grid columns and the report items the reports register). Its selectors
// each edit one property on one page ("Фон", "Рамка", "Подпись", "Изображение"); a selector shows
// the value of the first control that has the property and writes a change into every control
// that has it, marking edited texts, styles, fonts, margins and pictures in their containers'
// modify flags so that defaults leave them alone. Controls without the property are skipped.
//
// BuildPages makes each (selector class, page) pair once, in the order in which the controls first
// need it, and a tab per page in the order of first use; a control that supports no page adds no
// tab. Showing a value applies nothing.
//
// Text margins are kept in hundredths of a centimetre and shown in centimetres.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "controls/core/image_panel.h"
#include "controls/core/internal_form.h"
#include "platform/classes.h"

namespace qx {

class TQXCheckBox;
class TQXComboBox;
class TQXGroupBox;
class TQXImageSelector;
class TQXMemo;
class TQXSpinEdit;
class TQXTabControl;

// Pages, as bits of SupportedPages.
constexpr uint8_t kPageBackground = 1u << 1;
constexpr uint8_t kPageFrame = 1u << 2;
constexpr uint8_t kPageCaption = 1u << 3;
constexpr uint8_t kPageImage = 1u << 4;

// The caption of a page 0 .. 4 ("" for 0).
const std::string& VisualPageCaption(uint8_t page);

// The controls an editor edits; not owned.
using TVisualControls = std::vector<TObject*>;

class TCustomSelector : public TQXCustomPanel {
  QX_CLASS(TCustomSelector, TQXCustomPanel)

public:
  explicit TCustomSelector(TComponent* owner);

  uint8_t Page = 1;
  const TVisualControls* EditedControls() const { return controls_; }
  // Another list shows its values.
  void SetEditedControls(const TVisualControls* controls);

  // Shows the value of the first control that has the property; applies nothing meanwhile.
  void DisplayValues();
  // Writes the shown value into every control that has the property; nothing while showing.
  void WriteValues();

  // --- virtual operations, in slot order ---
  virtual void ShowValues() {}
  virtual void ApplyValues() {}

private:
  const TVisualControls* controls_ = nullptr;
  bool showing_ = false;
};

// A selector class with its class operation: the pages on which it edits the control.
struct TSelectorClass {
  TClass Class = nullptr;
  uint8_t (*SupportedPages)(TObject* control) = nullptr;
};
// Filled at start-up in the editor's order; emptied at shut-down.
const std::vector<TSelectorClass>& SelectorClasses();
template <class T>
void RegisterSelectorClass();

// Page 1: the panel's or report item's colour; page 2: the frame colour. A click opens the colour
// dialog on the button's colour; Ok applies it.
class TColorSelector : public TCustomSelector {
  QX_CLASS(TColorSelector, TCustomSelector)

public:
  explicit TColorSelector(TComponent* owner);
  static uint8_t SupportedPages(TObject* control);
  TQXButton* ColorButton() const { return button_; }
  void ChooseColor();
  void ShowValues() override;
  void ApplyValues() override;

private:
  TQXButton* button_ = nullptr;
};

// The frame style and width, each a combo box of the pictures' frames.
class TLineStyleSelector : public TCustomSelector {
  QX_CLASS(TLineStyleSelector, TCustomSelector)

public:
  explicit TLineStyleSelector(TComponent* owner);
  static uint8_t SupportedPages(TObject* control);
  TQXComboBox* StyleBox() const { return style_box_; }
  TQXComboBox* WidthBox() const { return width_box_; }
  void ShowValues() override;
  void ApplyValues() override;

private:
  TQXComboBox* style_box_ = nullptr;
  TQXComboBox* width_box_ = nullptr;
};

// Four toggle buttons: left, right, top, bottom.
class TFrameSidesSelector : public TCustomSelector {
  QX_CLASS(TFrameSidesSelector, TCustomSelector)

public:
  explicit TFrameSidesSelector(TComponent* owner);
  static uint8_t SupportedPages(TObject* control);
  // 0 left, 1 right, 2 top, 3 bottom.
  TQXButton* SideButton(int index) const { return buttons_[index]; }
  void ShowValues() override;
  void ApplyValues() override;

private:
  TQXButton* buttons_[4] = {};
};

// Opaque or transparent: the second button means transparent.
class TTransparentSelector : public TCustomSelector {
  QX_CLASS(TTransparentSelector, TCustomSelector)

public:
  explicit TTransparentSelector(TComponent* owner);
  static uint8_t SupportedPages(TObject* control);
  TQXCustomPanel* Group() const { return group_; }
  void ShowValues() override;
  void ApplyValues() override;

private:
  TQXCustomPanel* group_ = nullptr;
};

// The panel's skin kind (then stored with it) and whether it stretches inside its parent.
class TStyleSelector : public TCustomSelector {
  QX_CLASS(TStyleSelector, TCustomSelector)

public:
  explicit TStyleSelector(TComponent* owner);
  static uint8_t SupportedPages(TObject* control);
  TQXComboBox* KindBox() const { return kind_box_; }
  TQXCheckBox* StretchBox() const { return stretch_box_; }
  void ShowValues() override;
  void ApplyValues() override;

private:
  TQXComboBox* kind_box_ = nullptr;
  TQXCheckBox* stretch_box_ = nullptr;
};

// The text's font: a button written in it; a click opens the font dialog on it, Ok applies it.
class TFontSelector : public TCustomSelector {
  QX_CLASS(TFontSelector, TCustomSelector)

public:
  explicit TFontSelector(TComponent* owner);
  static uint8_t SupportedPages(TObject* control);
  TQXButton* FontButton() const { return button_; }
  void ChooseFont();
  void ShowValues() override;
  void ApplyValues() override;

private:
  TQXButton* button_ = nullptr;
};

// The text style: horizontal and vertical alignment, clipping (none, ellipsis, word wrap) and the
// shadow; the other bits of the style are kept.
class TTextAlignSelector : public TCustomSelector {
  QX_CLASS(TTextAlignSelector, TCustomSelector)

public:
  explicit TTextAlignSelector(TComponent* owner);
  static uint8_t SupportedPages(TObject* control);
  TQXCustomPanel* HorizGroup() const { return horiz_; }
  TQXCustomPanel* VertGroup() const { return vert_; }
  TQXCustomPanel* ClipGroup() const { return clip_; }
  TQXCheckBox* ShadowBox() const { return shadow_; }
  void ShowValues() override;
  void ApplyValues() override;

private:
  TQXCustomPanel* horiz_ = nullptr;
  TQXCustomPanel* vert_ = nullptr;
  TQXCustomPanel* clip_ = nullptr;
  TQXCheckBox* shadow_ = nullptr;
};

// The text itself.
class TTextSelector : public TCustomSelector {
  QX_CLASS(TTextSelector, TCustomSelector)

public:
  explicit TTextSelector(TComponent* owner);
  static uint8_t SupportedPages(TObject* control);
  TQXMemo* Memo() const { return memo_; }
  void ShowValues() override;
  void ApplyValues() override;

private:
  TQXMemo* memo_ = nullptr;
};

// The text margins of report labels, in centimetres.
class TTextBorderSelector : public TCustomSelector {
  QX_CLASS(TTextBorderSelector, TCustomSelector)

public:
  explicit TTextBorderSelector(TComponent* owner);
  static uint8_t SupportedPages(TObject* control);
  // 0 left, 1 top, 2 right, 3 bottom.
  TQXSpinEdit* Margin(int index) const { return margins_[index]; }
  void ShowValues() override;
  void ApplyValues() override;

private:
  TQXSpinEdit* margins_[4] = {};
};

// How the picture fills its place: as it is, scaled to the rectangle, or filling it.
class TImageModeSelector : public TCustomSelector {
  QX_CLASS(TImageModeSelector, TCustomSelector)

public:
  explicit TImageModeSelector(TComponent* owner);
  static uint8_t SupportedPages(TObject* control);
  TQXCustomPanel* Group() const { return group_; }
  void ShowValues() override;
  void ApplyValues() override;

private:
  TQXCustomPanel* group_ = nullptr;
};

// The picture.
class TImageSelector : public TCustomSelector {
  QX_CLASS(TImageSelector, TCustomSelector)

public:
  explicit TImageSelector(TComponent* owner);
  static uint8_t SupportedPages(TObject* control);
  TQXImageSelector* Selector() const { return selector_; }
  void ShowValues() override;
  void ApplyValues() override;

private:
  TQXImageSelector* selector_ = nullptr;
};

class TQXVisualEditor : public TQXForm {
  QX_CLASS(TQXVisualEditor, TQXForm)

public:
  explicit TQXVisualEditor(TComponent* owner);

  const TVisualControls& EditedControls() const { return controls_; }
  // A copy of the list.
  void SetEditedControls(const TVisualControls& controls) { controls_ = controls; }
  TQXTabControl* Tabs() const { return tabs_; }
  // "Не указаны визуальные компоненты" for an empty list; otherwise the list copied, BuildPages
  // and the window run modally. The caller sets the parent and the target before and frees the
  // editor after.
  void Edit(const TVisualControls& controls);
  // The tabs and selectors the edited controls need.
  void BuildPages();
  // The selector of the class on the page; nil when none was made.
  TCustomSelector* FindSelector(TClass cls, uint8_t page) const;
  // As high as the tallest page needs; the pages measure themselves only while the window shows.
  void FitToPages();

private:
  TVisualControls controls_;
  TQXTabControl* tabs_ = nullptr;
};

// The unit: the selector classes in the editor's order.
void VisualEditorInitialize();
void VisualEditorFinalize();

// --- implementation ---

void RegisterSelectorClass(const TSelectorClass& entry);
template <class T>
void RegisterSelectorClass() {
  RegisterSelectorClass(TSelectorClass{T::StaticClass(), &T::SupportedPages});
}

}  // namespace qx
