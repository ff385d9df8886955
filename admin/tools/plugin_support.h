// What the administration plug-ins share about where they run: the window their dialogs open in,
// and the kind of the user whose session a server half serves.
//
// Main thread.
#pragma once

#include <cstdint>

#include "storage/obj_service.h"

namespace qx {

class TCustomApplication;
class TWinControl;

// The client application's main panel, else the main window.
TWinControl* ToolWindowParent();

// The user kind (kUserKind..., om_users.h) of the user of the server session the application's
// server half serves (the in-process one of a local start, else the server application's current
// one); false without a running session. Read in a read block of that user.
bool ServedUserKind(TCustomApplication* application, int32_t& kind, TIDO& user);

}  // namespace qx
