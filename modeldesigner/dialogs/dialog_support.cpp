/*
 * Carries the plumbing for dialogs opened from a control: RunHostedPage builds a host dialog,
 * parents it through DialogParentFor and passes it to RunDesignerDialog, which picks the
 * replaceable runner or Execute. The runner is the only state kept here; the attribute lookups go
 * to the global model on each call.
 */
#include "modeldesigner/dialogs/dialog_support.h"

#include <memory>
#include <utility>

#include "controls/dialogs/dialogs.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/prop_dialogs.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "platform/ui/forms.h"

namespace qx {

namespace {

// Created empty on first use, so Execute applies until SetDesignerDialogRunner stores something.
TDesignerDialogRunner& Runner() {
  static TDesignerDialogRunner runner;
  return runner;
}

}  // namespace

void ShowRow(TQXCustomPanel* control, bool visible) {
  control->SetVisible(visible);
  if (TQXImagePanel* label = GetControlLabel(control)) label->SetVisible(visible);
}

TWinControl* DialogParentFor(TControl* control) {
  TQXCustomForm* form = control != nullptr ? FindInternalForm(control) : nullptr;
  return form != nullptr ? form->Parent() : nullptr;
}

bool RunDesignerDialog(TQXCustomDialog& dialog) {
  if (Runner()) return Runner()(dialog);
  return dialog.Execute();
}

// Hands back the previous runner so that a caller can put it back afterwards.
TDesignerDialogRunner SetDesignerDialogRunner(TDesignerDialogRunner runner) {
  return std::exchange(Runner(), std::move(runner));
}

TOMAttr* LiveAttrWrapper(const TOMAttrAddr* addr) {
  if (addr == nullptr || !addr->IsValid() || OMGlobal() == nullptr) return nullptr;
  TOMAttr* attr = OMGlobal()->AttrByAddr(*addr);
  return attr != nullptr && !attr->IsDeleted() ? attr : nullptr;
}

TAttr* LiveAttrDecl(const TOMAttrAddr* addr) {
  TOMAttr* attr = LiveAttrWrapper(addr);
  return attr != nullptr ? attr->Decl : nullptr;
}

bool RunHostedPage(TControl* opener, const char* name,
                   const std::function<TQXPropPanelCustom*(TQXPropHostDialog& host)>& make_page) {
  std::unique_ptr<TQXPropHostDialog> host;
  {
    // The layout scope covers only the host's construction and has ended before make_page runs.
    TLayoutScope scope;
    host.reset(new TQXPropHostDialog(nullptr));
  }
  if (TWinControl* parent = DialogParentFor(opener)) host->SetParent(parent);
  host->SetTarget(opener);
  if (name != nullptr) {
    host->SetName(name);
    host->StoreState = true;
  }
  host->SetPropPanel(make_page(*host));
  // Must follow SetPropPanel, because the height is taken from the page.
  host->FitHeightToMinSize();
  return RunDesignerDialog(*host);
}

}  // namespace qx
