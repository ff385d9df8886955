// What the model designer's dialogs share: showing a labelled row, and running the dialogs that a
// dialog or page opens for one edit.
//
// The runner is the one place where those dialogs go modal: Execute, unless a test has put its
// own runner in place to stand for the user. Main thread only.
#pragma once

#include <functional>

namespace qx {

class TAttr;
class TControl;
class TWinControl;
class TOMAttr;
class TOMAttrAddr;
class TQXCustomDialog;
class TQXCustomPanel;
class TQXPropHostDialog;
class TQXPropPanelCustom;

// The control and the label its creator put before it shown or hidden together.
void ShowRow(TQXCustomPanel* control, bool visible);

// The parent of a dialog that the control opens: the parent of the internal form holding the
// control, so that the dialog stands beside that form and its modal loop blocks it; nil when the
// control is in no internal form. (A dialog left without a parent never shows, and its modal loop
// would take every click.)
TWinControl* DialogParentFor(TControl* control);

// Answers whether the dialog was confirmed.
using TDesignerDialogRunner = std::function<bool(TQXCustomDialog& dialog)>;
bool RunDesignerDialog(TQXCustomDialog& dialog);
// An empty runner restores Execute; answers the runner replaced.
TDesignerDialogRunner SetDesignerDialogRunner(TDesignerDialogRunner runner);

// The live attribute (its wrapper) an address names; nil for nil, an invalid address or a
// deleted attribute.
TOMAttr* LiveAttrWrapper(const TOMAttrAddr* addr);
TAttr* LiveAttrDecl(const TOMAttrAddr* addr);

// A property-host dialog made without owner, parented like the form that holds the opener and
// placed next to it, hosting the page the maker creates with the dialog as owner; with a name the
// dialog keeps its placement under it. Its height fits the page; it runs through the runner and is
// freed afterwards. Answers whether it was confirmed.
bool RunHostedPage(TControl* opener, const char* name,
                   const std::function<TQXPropPanelCustom*(TQXPropHostDialog& host)>& make_page);

}  // namespace qx
