/*
 * Keeps a tool bar's own layout and size modes matched to where the bar stands. A direct change of
 * orientation goes through ApplyOrientation, while docking and floating arrive in DockChanged,
 * which picks the layout kind and size modes itself. Both change them inside a TLayoutUpdate, so
 * the bar's contents are arranged once, with the final settings.
 */
#include "controls/docking/dock_toolbar.h"

namespace qx {

namespace {

// Holds the layout's arrangements back for a scope; the last release arranges.
struct TLayoutUpdate {
  explicit TLayoutUpdate(TQXLayout* l) : layout(l) { layout->BeginUpdate(); }
  ~TLayoutUpdate() { layout->EndUpdate(); }
  TLayoutUpdate(const TLayoutUpdate&) = delete;
  TLayoutUpdate& operator=(const TLayoutUpdate&) = delete;
  TQXLayout* layout;
};

}  // namespace

TDockToolbar::TDockToolbar(TComponent* owner) : TDockingPanel(owner) {
  Constraints()->SetMinWidth(20);
  TQXLayout* layout = TQXLayout::CreateIn(this, false, lkRow);
  layout->SetMargin(4);
  layout->SetSpacing(4);
  ApplyOrientation();
}

void TDockToolbar::SetOrientation(uint8_t value) {
  // An unchanged value leaves the size modes that DockChanged chose as they are.
  if (value == Orientation()) return;
  TDockingPanel::SetOrientation(value);
  ApplyOrientation();
}

void TDockToolbar::ApplyOrientation() {
  TLayoutUpdate update(OwnLayout());
  if (Orientation() == 0) {
    OwnLayout()->SetKind(lkRow);
    SetHorzSizeMode(0);
    SetVertSizeMode(1);
  } else {
    OwnLayout()->SetKind(lkColumn);
    SetHorzSizeMode(1);
    SetVertSizeMode(0);
  }
}

TQXButton* TDockToolbar::AddActionButton(TBasicAction* action) {
  return AddToolActionButton(this, ButtonSizeFor(ButtonSize), action);
}

void TDockToolbar::AddControl(TQXCustomPanel* panel) {
  panel->SetParent(this);
  panel->SetLayout(OwnLayout());
}

TQXSpacer* TDockToolbar::AddSeparator() { return AddToolSpacer(this); }

void TDockToolbar::DockChanged(intptr_t param) {
  TDockingPanel::DockChanged(param);
  TDockHostPanel* host = GetHost();
  // Neither docked nor floating: the bar keeps its last arrangement.
  if (host == nullptr && FloatWindow() == nullptr) return;
  {
    TLayoutUpdate update(OwnLayout());
    if (host != nullptr && host->Orientation() == 0) {
      // Calls the base setter, since the bar's own override would run ApplyOrientation and set
      // that method's size modes.
      TDockingPanel::SetOrientation(0);
      OwnLayout()->SetKind(lkRow);
      SetHorzSizeMode(1);
      SetVertSizeMode(0);
    } else if (host != nullptr) {
      TDockingPanel::SetOrientation(1);
      OwnLayout()->SetKind(lkColumn);
      SetHorzSizeMode(0);
      SetVertSizeMode(1);
    } else {
      TDockingPanel::SetOrientation(0);
      OwnLayout()->SetKind(lkFlow);
      SetHorzSizeMode(0);
      SetVertSizeMode(0);
    }
  }
  // The new size modes count from the next arrangement of the layout that holds the bar.
  if (Layout() != nullptr) Layout()->Realign();
  // FloatWindow() is not null here because of the early return above. The fit comes last, as the
  // height of a wrapping flow depends on the arrangement just made.
  if (host == nullptr) FloatWindow()->FitHeightToMinSize();
}

}  // namespace qx
