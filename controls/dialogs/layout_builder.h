// Building controls in code. Every dialog, property page and tool window is made by code, not read
// from a stored form description. A process-wide current layout receives each new control; a
// layout stack saves and restores it around nested groups; one creator per control kind makes the
// control, parents it to the panel that holds the current layout, adds it to that layout and, where
// asked, puts a caption next to it.
//
// Caption placements of the labelled creators: 0 a label left of the control in a row, 1 a label
// above it in a column, 2 the control inside a captioned group box, 3 the same in the light style,
// 4 no label (the caption becomes the control's hint). An empty caption makes neither label nor
// wrapper.
//
// Only OpenLayout, OpenSubLayout, PopLayout and CreateGroupBox (flags 1 or 2) change the current
// layout; every other creator leaves it as it found it, also when a control's own constructor opens
// layouts or fails. The helpers own nothing: layouts and controls belong to their panels.
//
// Main thread only: the current layout and the stack are unguarded process-wide state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "controls/core/image_panel.h"
#include "controls/core/layout.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/data_field.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/spin_edit.h"
#include "controls/widgets/tool_bar.h"
#include "controls/widgets/tree.h"
#include "platform/classes.h"

namespace qx {

// Text styles of the labels: 98 centred vertically, right-aligned, wrapped; 10 centred vertically,
// left-aligned.
constexpr uint32_t kLabelStyleRight = 98;
constexpr uint32_t kLabelStyleLeft = 10;

// --- layout scope ---

// Nil until the first OpenLayout (or SetCurrentLayout).
TQXLayout* CurrentLayout();
void SetCurrentLayout(TQXLayout* layout);
// The saved layouts, the last pushed last.
const std::vector<TQXLayout*>& LayoutStack();

// A new layout of the kind (1 row, 2 column, 3 flow) in parent (a panel or a layout), made
// current. A margin or spacing below 0 keeps the layout's default of 10.
TQXLayout* OpenLayout(TObject* parent, TLayoutKind kind, int32_t margin, int32_t spacing);
TQXLayout* OpenSubLayout(TLayoutKind kind, int32_t margin, int32_t spacing);
void PushLayout();
// Raises "PopLayout: стек лайаутов пуст" (an internal check) on an empty stack.
void PopLayout();
// Pushes the current layout and pops it on every way out: the caller's current layout survives
// code that opens layouts (a dialog's constructor leaves its own current).
class TLayoutScope {
public:
  TLayoutScope() { PushLayout(); }
  ~TLayoutScope();
  TLayoutScope(const TLayoutScope&) = delete;
  TLayoutScope& operator=(const TLayoutScope&) = delete;
};

// A stretching filler (kind 0, margin and spacing 0, width 300) in the current layout; the current
// layout stays.
TQXLayout* CreateLayoutGap();

// The unit's finalization: the stack is emptied and there is no current layout.
void LayoutBuilderFinalize();

// Pushes the current layout and pops it again on every way out of the scope.
class TLayoutGuard {
public:
  TLayoutGuard() { PushLayout(); }
  ~TLayoutGuard();
  TLayoutGuard(const TLayoutGuard&) = delete;
  TLayoutGuard& operator=(const TLayoutGuard&) = delete;
};

// A window's alignment suspended, and a layout's arrangement (nil: none) locked, for a scope.
class TAlignSuspended {
public:
  TAlignSuspended(TWinControl* control, TQXLayout* layout = nullptr);
  ~TAlignSuspended();
  TAlignSuspended(const TAlignSuspended&) = delete;
  TAlignSuspended& operator=(const TAlignSuspended&) = delete;

private:
  TWinControl* control_;
  TQXLayout* layout_;
};

// --- control creators ---

// The control of the class, made by its virtual constructor with the panel that holds the current
// layout (its child host) as owner and parent, and added to the current layout. Without a current
// layout the control has neither owner nor parent (the caller owns it). Raises an internal check
// naming the routine for a class that is no panel, or a layout chain that ends in an object other
// than a panel.
TQXCustomPanel* CreateInLayout(TClass control_class);
template <class T>
T* CreateInLayout() {
  return static_cast<T*>(CreateInLayout(T::StaticClass()));
}

TQXCustomPanel* CreateLabelledControl(TClass control_class, const std::string& caption, uint8_t placement);
template <class T>
T* CreateLabelledControl(const std::string& caption, uint8_t placement) {
  return static_cast<T*>(CreateLabelledControl(T::StaticClass(), caption, placement));
}

// An image panel used as a label: proportional picture (image style 9), the text in the style,
// stored item width 100, no frame, full repaint.
TQXImagePanel* CreateLabel(const std::string& text, const std::string& image_address, TTextStyle text_style);
// Flag bits: 8 push the current layout first (the caller pops later), 4 light style, 1 a column
// inside the box, 2 (without 1) a row; the opened layout has margin 5 (0 light) and becomes current.
TQXGroupBox* CreateGroupBox(const std::string& caption, uint8_t flags);
// The label CreateLabelledControl put before the control (the first item of its layout); nil
// outside a layout. An item of another class raises an internal check naming the routine.
TQXImagePanel* GetControlLabel(TQXCustomPanel* control);

TQXEdit* CreateEdit(const std::string& caption, uint8_t placement);
// With an image address or a handler the field shows its button, which gets the picture and the
// handler as its click handler (the sender is the button).
TQXData* CreateDataField(const std::string& image_address, const std::string& caption, uint8_t placement,
                         TNotifyEvent on_click);
TQXCheckBox* CreateCheckBox(const std::string& caption, TNotifyEvent on_change);
TQXRadioButton* CreateRadioButton(const std::string& caption, TNotifyEvent on_change);
TQXComboBox* CreateComboBox(const std::string& caption, uint8_t placement, TNotifyEvent on_change);
TQXTree* CreateTree(bool list_style, const std::string& caption, uint8_t placement);
// Orientation 0 horizontal, 1 vertical; button size 0: 30 px, 1: 20, 2: 25, 3: 35; a margin below
// 0 keeps the bar's own (4).
TQXToolBar* CreateToolBar(uint8_t orientation, uint8_t button_size, int32_t margin);
// Style 0 a plain gap, any other a splitter.
TQXSpacer* CreateSpacer(uint8_t style);
TQXSpinEdit* CreateSpinEdit(const std::string& caption, uint8_t placement);
// Kinds: 1 the dialog button (75 x 23, modes 1/2, minimum width 75), 2 a flat 30 x 30 tool button,
// 3 a flat 25 x 25 one, 5 a 25 x 25 button; other kinds keep the labelled control's sizes.
TQXButton* CreateButton(uint8_t kind, const std::string& text, const std::string& image_address,
                        TNotifyEvent on_click, const std::string& caption, uint8_t placement);
// Read-only unless editable; with a caption in placement 0 or 1 the wrapper stretches vertically.
TQXMemo* CreateMemo(bool editable, const std::string& caption, uint8_t placement);
TQXProgressBar* CreateProgressBar(uint8_t orientation, const std::string& caption, uint8_t placement);

}  // namespace qx
