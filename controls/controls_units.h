// The control library's start-up unit ("QXControls"): the desktop's core (the form manager and the
// links of the panel layer to the internal forms, the image panels and drag and drop), then the
// caption editor the image panels open, then the template engine behind the template fields; the
// finalization undoes them in the reverse order.
#pragma once

namespace qx {

void ControlsInitialize();
void ControlsFinalize();

}  // namespace qx
