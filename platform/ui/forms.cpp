/*
 * Implements how a form gets its window, takes the focus, is shown, activated, closed and run
 * modally. Window messages come in through Dispatch, which drives placement, the show and hide
 * events, activation, closing and deletion. Focus rests on two pointers: active_control_ is the
 * control to focus when the form shows, and last_focused_ marks how far the exit and enter chains
 * have got. Close and ShowModal meet in modal_result_: a modal form closes by setting it, and the
 * nested loop then decides whether the form may go.
 */
#include "platform/ui/forms.h"

#include <algorithm>

#include "platform/ui/ui_internal.h"

namespace qx {

TCustomForm::TCustomForm(TComponent* owner) : TWinControl(owner) {
  SetVisible(false);
  SetBounds(0, 0, 320, 240);
  ui_internal::AllForms().push_back(this);
}

// The form leaves AllForms here, and ShowModal relies on that: before re-enabling a form it looks
// the pointer up in the list, so one deleted during the modal loop is skipped.
TCustomForm::~TCustomForm() {
  Destroying();
  auto& forms = ui_internal::AllForms();
  forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
  if (Application != nullptr && Application->main_form_ == this) Application->main_form_ = nullptr;
  DestroyHandle();
}

// With a parent the form stays an ordinary child window; the top-level changes below apply only
// without one.
void TCustomForm::CreateParams(TCreateParams& params) {
  TWinControl::CreateParams(params);
  if (Parent() != nullptr) return;
  params.Style &= ~WS_CHILD;
  params.WndParent = 0;
  if (border_style_ != bsNone) params.Style |= WS_CAPTION;
}

void TCustomForm::CreateWnd() {
  TWinControl::CreateWnd();
  // Title and icon belong to the window, not the form, so they are set again each time a window is
  // made, also after RecreateWnd.
  ui_internal::WindowSetTitle(WindowImpl(), Caption());
  if (icon_) ui_internal::WindowSetIcon(WindowImpl(), icon_.get());
}

void TCustomForm::SetIcon(const TBitmap* icon) {
  if (icon == nullptr || icon->Width() <= 0 || icon->Height() <= 0) {
    icon_.reset();
  } else {
    if (!icon_) icon_ = std::make_unique<TBitmap>();
    icon_->Assign(icon);
  }
  if (HandleAllocated()) ui_internal::WindowSetIcon(WindowImpl(), icon_.get());
}

void TCustomForm::ConstrainedResize(int32_t& min_width, int32_t& min_height, int32_t& max_width,
                                    int32_t& max_height) {
  TWinControl::ConstrainedResize(min_width, min_height, max_width, max_height);
  if (Parent() != nullptr || !HandleAllocated()) return;
  TMinMaxInfo info;
  info.ptMaxTrackSize = {Screen().Width(), Screen().Height()};
  Perform(WM_GETMINMAXINFO, 0, reinterpret_cast<intptr_t>(&info));
  // The answer can raise the minimum but not lower it: from 100, an answer of 150 gives 150 and an
  // answer of 50 leaves 100.
  min_width = std::max(min_width, info.ptMinTrackSize.X);
  min_height = std::max(min_height, info.ptMinTrackSize.Y);
  // The window system keeps the user's sizing above the same minimum (our windows have no frame).
  ui_internal::WindowSetMinimumSize(WindowImpl(), min_width, min_height);
}

void TCustomForm::SetBorderStyle(TFormBorderStyle style) {
  if (border_style_ == style) return;
  border_style_ = style;
  // The border style takes effect in CreateParams, so a changed style needs a new window.
  RecreateWnd();
}

void TCustomForm::SetWindowState(TWindowState state) {
  if (window_state_ == state) return;
  if (state == wsMaximized) {
    // Saved before the bounds change, since leaving wsMaximized for either other state goes back
    // to them.
    normal_bounds_ = BoundsRect();
    window_state_ = state;
    SetBoundsRect(Screen().WorkAreaRect());
  } else {
    TWindowState old = window_state_;
    window_state_ = state;
    if (old == wsMaximized) SetBoundsRect(normal_bounds_);
  }
}

void TCustomForm::SetActiveControl(TWinControl* control) {
  if (active_control_ == control) return;
  // Null passes and clears the active control. While the form is hidden the control is only
  // remembered, and Dispatch focuses it on show.
  if (control != nullptr && (control == this || GetParentForm(control) != this || !control->CanFocus()))
    throw EInvalidOperation("Cannot focus a disabled or invisible window");
  active_control_ = control;
  if (Showing() && control != nullptr) SetFocusWindow(control->Handle());
}

void TCustomForm::FocusControl(TWinControl* control) {
  if (control != nullptr && control != this && !control->CanFocus())
    throw EInvalidOperation("Cannot focus a disabled or invisible window");
  // Focusing the form itself keeps the remembered active control; null clears it, and the focus
  // goes to the form's own window.
  if (control != this) active_control_ = control;
  if (Showing()) SetFocusWindow(control != nullptr ? control->Handle() : Handle());
}

// The exit chain runs from the control that had the focus outward to the common ancestor, which
// is left alone; the enter chain from just below it inward to the new control.
bool TCustomForm::SetFocusedControl(TWinControl* control) {
  if (ComponentState().Contains(csDestroying)) return false;
  // A CM_EXIT or CM_ENTER handler may move the focus and so re-enter this method. The nested call
  // raises the counter, say from 5 to 6; the outer call, still holding 5, sees the difference and
  // returns false instead of continuing an outdated chain.
  int count = ++focus_count_;
  if (control != this) active_control_ = control;
  focused_control_ = control;
  while (last_focused_ != nullptr && !last_focused_->ContainsControl(control)) {
    TWinControl* exiting = last_focused_;
    // Moved on before the handler runs, so a nested call does not send CM_EXIT to the same control
    // again.
    last_focused_ = exiting->Parent();
    exiting->Perform(CM_EXIT, 0, 0);
    if (count != focus_count_) return false;
  }
  while (last_focused_ != control) {
    // Climbs from the target to the child just below last_focused_. Going from an edit in panel A
    // to a button in panel B on one form, the edit and A exit, then B enters on the first pass and
    // the button on the second.
    TWinControl* c = control;
    while (c->Parent() != last_focused_) c = c->Parent();
    last_focused_ = c;
    c->Perform(CM_ENTER, 0, 0);
    if (count != focus_count_) return false;
  }
  return true;
}

// Pulls the form's pointers out of the control's subtree without sending CM_EXIT or CM_ENTER.
// focused_control_ moves only when removing is set.
void TCustomForm::DefocusControl(TWinControl* control, bool removing) {
  if (removing && control->ContainsControl(focused_control_)) focused_control_ = control->Parent();
  if (control->ContainsControl(last_focused_)) last_focused_ = control->Parent();
  if (control->ContainsControl(active_control_)) active_control_ = nullptr;
}

void TCustomForm::DialogKey(TMessage& m) {
  if (ui_internal::LiveModifierKeys() & 0x20) return TWinControl::Dispatch(m);  // Alt held
  uint16_t key = static_cast<uint16_t>(m.WParam);
  if (key == VK_TAB && !(ui_internal::LiveModifierKeys() & MK_CONTROL)) {
    SelectNext(active_control_, !(ui_internal::LiveModifierKeys() & MK_SHIFT), true);
    m.Result = 1;
    return;
  }
  // Arrow keys move among the controls of the active control's parent, right and down forward,
  // left and up backward. Without an active control the key ends here with Result untouched.
  if (key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN) {
    if (active_control_ != nullptr && active_control_->Parent() != nullptr) {
      active_control_->Parent()->SelectNext(active_control_, key == VK_RIGHT || key == VK_DOWN, false);
      m.Result = 1;
    }
    return;
  }
  TWinControl::Dispatch(m);
}

void TCustomForm::PlaceOnShow() {
  if (placed_) return;
  // Set even when nothing is centred, so only the first showing places the form and later ones
  // keep its position.
  placed_ = true;
  if (Parent() != nullptr) return;
  TRect area;
  if (position_ == poScreenCenter || position_ == poDesktopCenter) {
    area = Screen().WorkAreaRect();
  } else if ((position_ == poMainFormCenter || position_ == poOwnerFormCenter) && Application != nullptr &&
             Application->MainForm() != nullptr && Application->MainForm() != this) {
    area = Application->MainForm()->BoundsRect();
  } else {
    return;
  }
  // Centres by halving the spare room: a 320 by 240 form in an 800 by 600 area at 0, 0 lands at
  // 240, 180.
  SetBounds(area.Left + (area.Right - area.Left - Width()) / 2, area.Top + (area.Bottom - area.Top - Height()) / 2,
            Width(), Height());
}

void TCustomForm::Activated(bool active) {
  if (active_ == active) return;
  active_ = active;
  if (active) {
    if (OnActivate) OnActivate(this);
    // Looked up after OnActivate because the handler may already have put the focus on a control
    // of this form, which is then left alone.
    TWinControl* focus = FindControl(GetFocus());
    if (focus == nullptr || GetParentForm(focus) != this)
      SetFocusWindow(active_control_ != nullptr && active_control_->HandleAllocated() ? active_control_->Handle()
                                                                                      : Handle());
  } else if (OnDeactivate) {
    OnDeactivate(this);
  }
}

void TCustomForm::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case CM_SHOWINGCHANGED:
      if (Showing()) {
        PlaceOnShow();
        if (OnShow) OnShow(this);
        TWinControl::Dispatch(m);
        // OnShow or the inherited handling may have hidden the form again, and then it must not
        // take the focus.
        if (Showing()) {
          TWinControl* target = active_control_ != nullptr && active_control_->CanFocus() ? active_control_ : this;
          SetFocusWindow(target->Handle());
        }
      } else {
        if (OnHide) OnHide(this);
        TWinControl::Dispatch(m);
        if (TWinControl* focus = FindControl(GetFocus()); focus != nullptr && GetParentForm(focus) == this)
          SetFocusWindow(0);
        // Cleared directly rather than through Activated, so the next activation counts as a
        // change and raises OnActivate again.
        active_ = false;
      }
      break;
    case WM_ACTIVATE:
      Activated(m.WParam != 0);
      break;
    case WM_CLOSE:
      Close();
      break;
    case CM_DIALOGKEY:
      DialogKey(m);
      break;
    case CM_RELEASE:
      // No member may be touched after this; the case leaves the method at once.
      delete this;
      break;
    default:
      TWinControl::Dispatch(m);
      break;
  }
}

bool TCustomForm::CloseQuery() {
  bool can_close = true;
  if (OnCloseQuery) OnCloseQuery(this, can_close);
  return can_close;
}

void TCustomForm::Close() {
  // Only the result is set here. ShowModal's loop sees it, asks OnClose and does the hiding.
  if (modal_) {
    modal_result_ = mrCancel;
    return;
  }
  if (!CloseQuery()) return;
  TCloseAction action = caHide;
  if (OnClose) OnClose(this, action);
  if (action == caNone) return;
  // For the main form any action but caNone hides it and ends the application, caMinimize and
  // caFree included.
  if (Application != nullptr && Application->MainForm() == this) {
    Hide();
    Application->Terminate();
  } else if (action == caHide) {
    Hide();
  } else if (action == caMinimize) {
    SetWindowState(wsMinimized);
  } else {
    Release();
  }
}

void TCustomForm::Release() { PostMessage(Handle(), CM_RELEASE, 0, 0); }

TModalResult TCustomForm::ShowModal() {
  if (modal_) return mrNone;
  if (Visible()) throw EInvalidOperation("Cannot make a visible window modal");
  // Other forms take no input while the loop runs.
  std::vector<TCustomForm*> disabled;
  for (TCustomForm* f : ui_internal::AllForms())
    if (f != this && f->Showing() && f->Enabled()) {
      // Only forms that were enabled are recorded, so those an outer modal form has disabled stay
      // disabled when this one ends.
      f->SetEnabled(false);
      disabled.push_back(f);
    }
  struct TRestore {
    TCustomForm* form;
    std::vector<TCustomForm*>& disabled;
    // Runs on a normal return and also when an exception leaves the loop, so the other forms do
    // not stay disabled.
    ~TRestore() {
      form->modal_ = false;
      if (form->Visible()) form->Hide();
      for (TCustomForm* f : disabled) {
        auto& all = ui_internal::AllForms();
        if (std::find(all.begin(), all.end(), f) != all.end()) f->SetEnabled(true);
      }
      if (Application != nullptr) Application->ModalFinished();
    }
  };
  if (Application != nullptr) Application->ModalStarted();
  modal_ = true;
  modal_result_ = mrNone;
  TRestore restore{this, disabled};
  Show();
  while (modal_result_ == mrNone) {
    Application->HandleMessage();
    if (Application->Terminated()) {
      // Termination ends the loop without asking OnClose, so a handler cannot hold it up.
      // Otherwise caNone puts the result back to mrNone and the loop goes on.
      modal_result_ = mrCancel;
    } else if (modal_result_ != mrNone) {
      TCloseAction action = caHide;
      if (OnClose) OnClose(this, action);
      if (action == caNone) modal_result_ = mrNone;
    }
  }
  // The value is taken before TRestore hides the form, so an OnHide handler that changes
  // modal_result_ does not alter the answer.
  return modal_result_;
}

}  // namespace qx
