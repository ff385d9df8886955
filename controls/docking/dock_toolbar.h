// TDockToolbar: the dockable panel that carries a tool bar's buttons, separators and other panels
// in its own layout (margin and spacing 4) and rearranges them for where it is: side by side in a
// horizontal host, one above the other in a vertical host, wrapping in rows while it floats.
#pragma once

#include <cstdint>

#include "controls/docking/docking.h"
#include "controls/widgets/tool_bar.h"

namespace qx {

class TDockToolbar : public TDockingPanel {
  QX_CLASS(TDockToolbar, TDockingPanel)

public:
  explicit TDockToolbar(TComponent* owner);

  // The size kind of new buttons (see ButtonSizeFor); buttons on the bar keep theirs.
  uint8_t ButtonSize = 0;
  static int32_t ButtonSizeFor(uint8_t size_kind) { return ToolButtonSide(size_kind); }

  // 0 a row that stretches across and fits along, 1 a column the other way round.
  void SetOrientation(uint8_t value) override;
  TQXButton* AddActionButton(TBasicAction* action);
  void AddControl(TQXCustomPanel* panel);
  TQXSpacer* AddSeparator();

  void DockChanged(intptr_t param) override;

private:
  void ApplyOrientation();
};

}  // namespace qx
