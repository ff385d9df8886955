#include "controls/controls_units.h"

#include "controls/core/desktop.h"
#include "controls/widgets/edit.h"

namespace qx {

void ControlsInitialize() {
  DesktopInitialize();
  CaptionEditorInitialize();
}

void ControlsFinalize() {
  CaptionEditorFinalize();
  DesktopFinalize();
}

}  // namespace qx
