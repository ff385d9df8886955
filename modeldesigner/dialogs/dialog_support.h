// What the model designer's dialogs share: showing a labelled row, and running the dialogs that a
// dialog or page opens for one edit.
//
// The runner is the one place where those dialogs go modal: Execute, unless a test has put its
// own runner in place to stand for the user. Main thread only.
#pragma once

#include <functional>

namespace qx {

class TQXCustomDialog;
class TQXCustomPanel;

// The control and the label its creator put before it shown or hidden together.
void ShowRow(TQXCustomPanel* control, bool visible);

// Answers whether the dialog was confirmed.
using TDesignerDialogRunner = std::function<bool(TQXCustomDialog& dialog)>;
bool RunDesignerDialog(TQXCustomDialog& dialog);
// An empty runner restores Execute; answers the runner replaced.
TDesignerDialogRunner SetDesignerDialogRunner(TDesignerDialogRunner runner);

}  // namespace qx
