/*
 * Gives a top-level window a client panel that fills it, and lets that panel set the window's
 * smallest size and take shortcuts while no control inside has the focus. Just before the window
 * first appears, BeforeFirstShow runs once; the main window uses it to restore its saved bounds or
 * to cover the work area. After that, messages drive the rest: display and work area changes refit
 * a full-screen window, and focus that lands on the main window is handed on to an internal form.
 * Destroying the main window writes its bounds back.
 */
#include "controls/core/main_form.h"

#include <exception>

#include "controls/core/control_interface.h"
#include "foundation/cells/errors.h"
#include "foundation/registry/app_config.h"
#include "platform/ui/graphics.h"

namespace qx {

// --- TQXStdForm ---

TQXStdForm::TQXStdForm(TComponent* owner, bool make_client_panel) : TForm(owner) {
  if (make_client_panel) client_panel_ = CreateClientPanel();
  SetPosition(poScreenCenter);
  SetKeyPreview(true);
}

TQXStdForm::~TQXStdForm() { TControl::Destroying(); }

TQXCustomPanel* TQXStdForm::CreateClientPanel() {
  auto* panel = new TQXPanel(this);
  panel->SetColor(static_cast<TColor>(ColorToRGB(Color())));
  panel->SetParent(this);
  panel->SetAlign(alClient);
  return panel;
}

void TQXStdForm::KeyDown(uint16_t& key, TShiftState shift) {
  TForm::KeyDown(key, shift);
  // A key that no control of the form has the focus for (nothing clicked into yet, or the focused
  // control went) still reaches the shortcuts of the client panel, as from any control inside it.
  if (key != 0 && client_panel_ != nullptr) {
    TWinControl* focused = FindControl(GetFocus());
    if (focused == nullptr || focused == this) client_panel_->HandleShortCut(key, shift);
  }
  if (key == VK_ESCAPE && !shift.Contains(ssShift) && !shift.Contains(ssCtrl) && !shift.Contains(ssAlt) &&
      (Behaviour & 1)) {
    // The key is zeroed before Close, so a caller that looks at it afterwards sees it as consumed.
    key = 0;
    Close();
  }
}

void TQXStdForm::VisibleChanging() {
  if (!Visible() && !first_show_done_) {
    // Set before the call, so a nested VisibleChanging caused by the work in BeforeFirstShow does
    // not run it a second time.
    first_show_done_ = true;
    BeforeFirstShow();
  }
  TForm::VisibleChanging();
}

void TQXStdForm::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case WM_ERASEBKGND:
      m.Result = 1;
      return;
    case WM_GETMINMAXINFO: {
      TForm::Dispatch(m);
      auto* info = reinterpret_cast<TMinMaxInfo*>(m.LParam);
      if (info == nullptr || client_panel_ == nullptr) return;
      const TSize min = client_panel_->GetMinSize();
      const TRect client = GetClientRect();
      // Adds the borders and caption, which are the difference between window and client size, to
      // the panel's minimum. With a minimum of 300, a window 416 wide and a client area 400 wide,
      // the tracking width is 316.
      info->ptMinTrackSize = {min.cx + Width() - (client.Right - client.Left),
                              min.cy + Height() - (client.Bottom - client.Top)};
      return;
    }
    default:
      TForm::Dispatch(m);
      return;
  }
}

// --- TMainPanel ---

TMainPanel::~TMainPanel() { TControl::Destroying(); }

void TMainPanel::SetPainter(TDesktopPainterCustom* painter) {
  if (painter == nullptr) return;
  if (painter_ != nullptr) RaiseError("FPainter нельзя переназначить");
  painter_ = painter;
  if (connections_ == nullptr) connections_ = TSignalConnections::CreateFor(this);
  connections_->Connect(painter->ChangeSignal(), SignalMethod<&TMainPanel::PainterChanged>(this));
  Invalidate();
}

void TMainPanel::PainterChanged(TObject*, intptr_t) { Invalidate(); }

void TMainPanel::Paint() {
  if (Destroying() || painter_ == nullptr) return;
  painter_->Paint(*Canvas(), GetInnerRect());
}

// --- TQXMainForm ---

TQXMainForm::TQXMainForm(TComponent* owner) : TQXStdForm(owner, false) {
  // The base constructor got false and made no panel, so the override is called here and yields a
  // TMainPanel. GetClientPanel's static cast relies on that type.
  SetClientPanel(CreateClientPanel());
  full_screen_ = ACValueAsBool(GetConfigValue("common", "FullScreen"), true);
  SetPosition(poDefault);
  // Clears bit 0, so Escape does not close the main window.
  Behaviour &= static_cast<uint8_t>(~1u);
}

TQXMainForm::~TQXMainForm() {
  try {
    SaveBounds();
  } catch (const std::exception&) {
    // The window goes away all the same; its bounds are just not remembered.
  }
}

TQXCustomPanel* TQXMainForm::CreateClientPanel() {
  auto* panel = new TMainPanel(this);
  panel->SetParent(this);
  panel->SetAlign(alClient);
  return panel;
}

void TQXMainForm::SetDesktopPainter(TDesktopPainterCustom* painter) {
  painter_ = painter;
  GetClientPanel()->SetPainter(painter);
}

void TQXMainForm::BeforeFirstShow() {
  LoadBounds();
  if (!full_screen_) return;
  // poDefault would let Windows choose place and size; poDesigned keeps the bounds that
  // FitToWorkArea sets below.
  SetPosition(poDesigned);
  SetBorderStyle(bsNone);
  FitToWorkArea();
}

void TQXMainForm::LoadBounds() {
  if (full_screen_) return;
  TConfigStore store("MainForm");
  if (PCell cell = store.ReadValue("BoundsRect")) {
    TRect r;
    CellToRect(cell, r);
    SetPosition(poDesigned);
    SetBoundsRect(r);
  }
  if (CellToBool(store.ReadValue("Maximized"))) SetWindowState(wsMaximized);
}

void TQXMainForm::SaveBounds() {
  TConfigStore store("MainForm");
  const bool maximized = WindowState() == wsMaximized;
  // A maximized window reports its maximized rectangle, so the normal bounds already in the store
  // are left as they are.
  if (!maximized) store.WriteValue("BoundsRect", RectCell(BoundsRect()));
  store.WriteValue("Maximized", BoolCell(maximized));
}

void TQXMainForm::FitToWorkArea() {
  if (!full_screen_) return;
  TRect work;
  if (!SystemParametersInfo(SPI_GETWORKAREA, &work)) work = Screen().WorkAreaRect();
  SetBoundsRect(work);
  if (IReportItemAdapter* reports = ReportItemAdapter()) reports->ScreenChanged();
}

void TQXMainForm::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case WM_ACTIVATEAPP:
      TQXStdForm::Dispatch(m);
      FormManager().SetApplicationActive(m.WParam != 0);
      return;
    case CM_DIALOGKEY:
      // The internal forms move their focus themselves.
      return;
    case WM_DISPLAYCHANGE:
      TQXStdForm::Dispatch(m);
      FitToWorkArea();
      return;
    case WM_SETTINGCHANGE:
      TQXStdForm::Dispatch(m);
      if (m.WParam == SPI_SETWORKAREA) FitToWorkArea();
      return;
    case WM_SETFOCUS: {
      TQXStdForm::Dispatch(m);
      TQXFormManager& manager = FormManager();
      // The first form from index 0 that can take the focus gets it: its remembered control if
      // that can have it, otherwise the form itself. With no candidate the main window keeps the
      // focus.
      for (int32_t i = 0; i < manager.Count(); ++i) {
        TQXCustomForm* form = manager.GetForm(i);
        TWinControl* control = form->FocusedControl();
        if (control != nullptr && control->CanFocus()) {
          control->SetFocus();
          return;
        }
        if (form->CanFocus()) {
          form->SetFocus();
          return;
        }
      }
      return;
    }
    default:
      TQXStdForm::Dispatch(m);
      return;
  }
}

}  // namespace qx
