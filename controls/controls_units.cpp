/*
 * Chains the set-up and shutdown of three units; a step added to one function needs its mirror in
 * the other.
 */
#include "controls/controls_units.h"

#include "controls/core/desktop.h"
#include "controls/core/text_container.h"
#include "controls/widgets/edit.h"

namespace qx {

void ControlsInitialize() {
  DesktopInitialize();
  CaptionEditorInitialize();
  InputTemplatesInitialize();
}

void ControlsFinalize() {
  InputTemplatesFinalize();
  CaptionEditorFinalize();
  DesktopFinalize();
}

}  // namespace qx
