#include "modeldesigner/dialogs/dialog_support.h"

#include <utility>

#include "controls/dialogs/dialogs.h"
#include "controls/dialogs/layout_builder.h"

namespace qx {

namespace {

TDesignerDialogRunner& Runner() {
  static TDesignerDialogRunner runner;
  return runner;
}

}  // namespace

void ShowRow(TQXCustomPanel* control, bool visible) {
  control->SetVisible(visible);
  if (TQXImagePanel* label = GetControlLabel(control)) label->SetVisible(visible);
}

bool RunDesignerDialog(TQXCustomDialog& dialog) {
  if (Runner()) return Runner()(dialog);
  return dialog.Execute();
}

TDesignerDialogRunner SetDesignerDialogRunner(TDesignerDialogRunner runner) {
  return std::exchange(Runner(), std::move(runner));
}

}  // namespace qx
