// TQXToolBar: a frameless panel that lines up small flat square buttons, separators and other
// panels in a row (orientation 0) or a column (orientation 1) of its own layout, margin and
// spacing 4. New buttons take the side of ButtonSize; buttons already on the bar keep theirs.
#pragma once

#include <cstdint>
#include <string>

#include "controls/core/image_panel.h"
#include "controls/widgets/small_widgets.h"

namespace qx {

// The pieces every tool bar is made of, put at the end of the bar's own layout: a flat square button
// of the given side (stored size, the bar's colour, never focused, picture margin 3 in style 9),
// the same bound to an action and showing only its picture, and a spacer.
TQXButton* AddToolButton(TQXCustomPanel* bar, int32_t side);
// The same look for a button made elsewhere, not parented (a control that a tool bar takes later).
void MakeToolButton(TQXCustomButton* button, int32_t side);
TQXButton* AddToolActionButton(TQXCustomPanel* bar, int32_t side, TBasicAction* action);
TQXSpacer* AddToolSpacer(TQXCustomPanel* bar);
// The button side of a size kind: 1 gives 20 pixels, 2 25, 3 35, any other 30.
int32_t ToolButtonSide(uint8_t kind);

class TQXToolBar : public TQXCustomPanel {
  QX_CLASS(TQXToolBar, TQXCustomPanel)

public:
  explicit TQXToolBar(TComponent* owner);

  uint8_t Orientation() const { return orientation_; }
  void SetOrientation(uint8_t value);
  // 0: 30 pixels, 1: 20, 2: 25, 3: 35; another value keeps ButtonSize.
  uint8_t ButtonSizeKind() const { return button_size_kind_; }
  void SetButtonSizeKind(uint8_t value);
  int32_t ButtonSize = 30;

  // A button bound to the action, showing only its picture.
  TQXButton* AddAction(TBasicAction* action);
  TQXButton* AddButton(const std::string& image_address, const std::string& hint, TNotifyEvent on_click);
  // The panel goes to the end of the bar.
  void AddControl(TQXCustomPanel* panel);
  TQXSpacer* AddSeparator();

  void UpdateOrientation();

protected:
  TQXButton* NewButton();

private:
  uint8_t orientation_ = 0;
  uint8_t button_size_kind_ = 0;
};

}  // namespace qx
