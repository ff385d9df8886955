// What the designer's tools share about their actions: the action made from the plug-in's texts
// with its shortcut, disabled until a session says otherwise and among the client application's
// actions; and, at session start, enabled and put on the session's tool bar for the designer only.
#pragma once

#include "controls/core/actions.h"
#include "runtime/core/plugins.h"

namespace qx {

// From the plug-in's caption, description, category and image; owned by the plug-in. On another
// application than the client one the action stays out of its actions and has no shortcut.
TQXAction* NewDesignerAction(TCoreCustomPlugin& plugin, TShortCut shortcut, TNotifyEvent on_execute);
// Enabled (and, with on_toolbar, on the session's tool bar) when the client application's session
// is the designer's; disabled otherwise, and on the server half.
void OfferToDesigner(TCoreCustomPlugin& plugin, TQXAction* action, bool on_toolbar = true);

}  // namespace qx
