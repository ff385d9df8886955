/*
 * Runs windows that live inside another control: activation and focus, modal loops, placement,
 * maximizing, a header with texts and buttons, and saving. Visibility drives activation:
 * ShowingChanged places a form and calls SetActive, which chooses the control to focus, and
 * ActiveChanged then registers the form as the manager's active one. ShowModal raises the disabled
 * count of the sibling panels and handles messages until modal_result_ leaves 0, so closing a
 * modal form means setting a result. Panels reach their form through the hooks filled in by
 * InstallFormHooks. TQXForm puts a header above a client panel and derives both rectangles from
 * the header's minimum height.
 */
#include "controls/core/internal_form.h"

#include <algorithm>

#include "controls/core/desktop.h"
#include "foundation/cells/errors.h"
#include "foundation/components/component_saver.h"
#include "platform/ui/forms.h"
#include "platform/ui/graphics.h"

namespace qx {

namespace {

constexpr TColor kHeaderActiveColour = static_cast<TColor>(14706728);
constexpr TColor kHeaderTextColour = static_cast<TColor>(16768200);

bool NoShift(TShiftState shift) {
  return !shift.Contains(ssShift) && !shift.Contains(ssCtrl) && !shift.Contains(ssAlt);
}

bool IsMouseMessage(uint32_t msg) { return msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST; }

// Runs a function at the end of a scope, also when it is left by an exception.
template <class F>
struct TFinally {
  // Must not let an exception escape: a destructor is noexcept by default, so the program would
  // terminate.
  F fn;
  ~TFinally() { fn(); }
};
// Deduction guide, so that a guard can be written as TFinally end{lambda} although a lambda's type
// has no name.
template <class F>
TFinally(F) -> TFinally<F>;

}  // namespace

// The search starts at the control itself, so a form finds itself. Callers that want the form
// around a panel pass the panel's Parent().
TQXCustomForm* FindInternalForm(TControl* control) {
  for (TControl* c = control; c != nullptr; c = c->Parent())
    if (auto* form = dynamic_cast<TQXCustomForm*>(c)) return form;
  return nullptr;
}

// --- TQXCustomForm ---

TQXCustomForm::TQXCustomForm(TComponent* owner) : TQXCustomPanel(owner) {
  SetOptions(Options() | (1u << poFocusable) | (1u << poSaveSizeOnly));
  // Starts hidden, so the first show is a real change and passes through VisibleChanging, which
  // runs BeforeShow.
  TQXCustomPanel::SetVisible(false);
  SetColor(clSilver);
}

TQXCustomForm::~TQXCustomForm() {
  TControl::Destroying();
  TControl::SetVisible(false);
  normal_state_.reset();
  action_list_.reset();
  // Needed here as well: ShowingChanged leaves the manager alone for a form that is being
  // destroyed.
  FormManager().RemoveForm(this);
}

// A visible form moves at once; a hidden one is placed by ShowingChanged when it shows.
void TQXCustomForm::SetPosition(uint8_t rule) {
  if (position_ == rule) return;
  position_ = rule;
  if (Visible()) ApplyPosition();
}

void TQXCustomForm::SetTarget(TObject* target) {
  if (target_ == target) return;
  TObject* invoker = nullptr;
  auto* component = dynamic_cast<TComponent*>(target);
  // When the hook finds an invoker for a component target, such as an action, the form is placed
  // by that invoker instead. The target stays as given when there is no hook or no invoker.
  if (component != nullptr && PanelHooks().ActionInvoker && PanelHooks().ActionInvoker(component, invoker) &&
      invoker != nullptr)
    target = invoker;
  target_ = target;
  // A target implies rule 5, placement at the target. Clearing the target keeps the rule, and
  // ApplyPosition then leaves the form where it is.
  if (target_ != nullptr) SetPosition(5);
}

TQXActionList* TQXCustomForm::ActionList() {
  if (action_list_ == nullptr) action_list_ = std::make_unique<TQXActionList>(nullptr);
  return action_list_.get();
}

void TQXCustomForm::AddShortCutActions(std::initializer_list<TQXCustomAction*> actions) {
  for (TQXCustomAction* action : actions) ActionList()->AddAction(action);
}

// The new value is stored before ModalResultChanging runs, so an override already reads it. If the
// override throws, the old value comes back and the exception goes on to the caller: that is how a
// form refuses a result, and ShowModal's loop continues.
void TQXCustomForm::SetModalResult(int32_t value) {
  if (value == modal_result_) return;
  const int32_t old = modal_result_;
  modal_result_ = value;
  try {
    ModalResultChanging(value);
  } catch (...) {
    modal_result_ = old;
    throw;
  }
  // Apply is announced like any other result but stored as 0, so a modal loop keeps running after
  // it.
  modal_result_ = value == kModalApply ? 0 : value;
}

void TQXCustomForm::CanClose(bool& allow) {
  if (OnCloseQuery) OnCloseQuery(this, allow);
}

// A modal form is not released here: result 2 ends the loop in ShowModal, which hides the form and
// returns to its caller. Other forms are released.
void TQXCustomForm::Close() {
  bool allow = true;
  CanClose(allow);
  if (!allow) return;
  if (Modal())
    SetModalResult(2);
  else
    Release();
}

void TQXCustomForm::ModalSiblingGone(TObject* sender, intptr_t) {
  auto it = std::find(modal_siblings_.begin(), modal_siblings_.end(), sender);
  if (it == modal_siblings_.end()) return;
  auto* panel = *it;
  // Struck from the list before the count changes, so UnblockSiblings cannot give the same count
  // back twice.
  modal_siblings_.erase(it);
  // A released sibling lives on until its posted free: it gets its count back now.
  if (!panel->Destroying()) ChangeDisabledCount(panel, -1);
}

void TQXCustomForm::BlockSiblings() {
  TWinControl* parent = Parent();
  // A filled list means that the siblings are blocked already; a second pass would raise their
  // counts again with only one release to follow.
  if (parent == nullptr || !modal_siblings_.empty()) return;
  for (int i = 0; i < parent->ControlCount(); ++i) {
    auto* sibling = dynamic_cast<TQXCustomPanel*>(parent->Controls(i));
    if (sibling == nullptr || sibling == this) continue;
    modal_siblings_.push_back(sibling);
    sibling->AddDestroyHandler(SignalMethod<&TQXCustomForm::ModalSiblingGone>(this));
    // A count and not a flag, because blocks nest: a second modal form under the same parent takes
    // a blocked panel from 1 to 2 and the first modal form from 0 to 1. The panel works again when
    // both have ended.
    ChangeDisabledCount(sibling, +1);
  }
}

void TQXCustomForm::UnblockSiblings() {
  // The list is emptied before the loop, so a ModalSiblingGone that arrives meanwhile finds
  // nothing and does not lower a count a second time.
  const std::vector<TQXCustomPanel*> siblings = std::move(modal_siblings_);
  modal_siblings_.clear();
  for (TQXCustomPanel* sibling : siblings) {
    ChangeDisabledCount(sibling, -1);
    try {
      sibling->RemoveDestroyHandler(SignalMethod<&TQXCustomForm::ModalSiblingGone>(this));
    } catch (const std::exception&) {
      // Its handlers ran already (a release during the loop).
    }
  }
}

// Frees one panel from the blocks of all other forms, one count per form that lists it. The entry
// and the destroy handler go too, so the later UnblockSiblings of such a form passes the panel by.
void TQXCustomForm::ReleaseModalBlock(TQXCustomPanel* panel) {
  for (TQXCustomPanel* other : PanelRegistry()) {
    auto* form = dynamic_cast<TQXCustomForm*>(other);
    if (form == nullptr || form == panel) continue;
    auto it = std::find(form->modal_siblings_.begin(), form->modal_siblings_.end(), panel);
    if (it == form->modal_siblings_.end()) continue;
    form->modal_siblings_.erase(it);
    ChangeDisabledCount(panel, -1);
    panel->RemoveDestroyHandler(SignalMethod<&TQXCustomForm::ModalSiblingGone>(form));
  }
}

// Answers 0 without a second loop when the form is modal already. Otherwise it returns once a
// non-zero result has been set, and the form is hidden and its siblings released on the way out.
int32_t TQXCustomForm::ShowModal() {
  if (Modal()) return 0;
  Application->ModalStarted();
  state_flags_ |= kFormModal;
  // Set up before the siblings are blocked and the form shows, so an exception from either step
  // still undoes the modal state.
  TFinally end{[this] { EndModalState(); }};
  BlockSiblings();
  TQXCustomPanel::SetVisible(true);
  // Cleared after the show: a 2 left from an earlier run, or a result set while showing, would
  // otherwise end the loop before its first message.
  modal_result_ = 0;
  while (modal_result_ == 0) {
    try {
      Application->HandleMessage();
      // Asked again after every message while the application is ending. A refusal thrown by
      // ModalResultChanging lands in the catch below, and the next round tries once more.
      if (Application->Terminated()) SetModalResult(2);
    } catch (...) {
      // The loop goes on: the message's handler failed, not the dialog.
    }
  }
  // The result is read before the guard runs EndModalState, so nothing done while hiding changes
  // the answer.
  return modal_result_;
}

// Asks the running modal forms to cancel. True means that some were running at the call, not that
// they have ended: a loop sees its result only when control returns to it, so the caller has to go
// back to the message loop and ask again.
bool TQXCustomForm::CancelModalLoops() {
  std::vector<TQXCustomForm*> running;
  // Collected first, because SetModalResult runs form code that may create or free panels while
  // the registry is being walked.
  for (TQXCustomPanel* panel : PanelRegistry())
    if (auto* form = dynamic_cast<TQXCustomForm*>(panel); form != nullptr && form->Modal()) running.push_back(form);
  for (TQXCustomForm* form : running) {
    try {
      form->SetModalResult(2);
    } catch (const Exception&) {
      // The form refused Cancel: its loop goes on and is asked again.
    }
  }
  return !running.empty();
}

// Undoes ShowModal: the form hides while its siblings are still blocked and the modal flag is
// still set, and the application is told last. A form under destruction is not hidden here; its
// destructor does that.
void TQXCustomForm::EndModalState() {
  if (!Destroying()) TQXCustomPanel::SetVisible(false);
  UnblockSiblings();
  state_flags_ &= static_cast<uint8_t>(~kFormModal);
  Application->ModalFinished();
}

// Rule 1 centres on the screen, 2 in the parent, 3 opens at the mouse, 4 keeps the present place
// but inside the parent, 5 opens at the target. Other rules, and rules 2 to 5 without a parent,
// leave the bounds alone.
void TQXCustomForm::ApplyPosition() {
  int32_t w = Width(), h = Height();
  // Rules 3 to 5 fit the form into the parent, so the size has to be final before the position is
  // computed.
  if (position_ >= 3) {
    const TSize min = GetMinSize();
    w = std::max(w, min.cx);
    h = std::max(h, min.cy);
  }
  TWinControl* parent = Parent();
  // Flips the form to the other side of the point when it would stick out, then clamps it. With an
  // area of 0..800 and a width of 300, x = 600 would end at 900 and becomes 300; x = 250 stays.
  // The right and bottom clamps come last and win for a form larger than the area: width 1000 ends
  // at x = -200.
  auto fit = [&](TPoint p) {
    TRect r = parent->ClientRect();
    if (auto* panel = dynamic_cast<TQXCustomPanel*>(parent)) r = panel->GetClientRect();
    if (p.X + w > r.Right) p.X -= w;
    if (p.Y + h > r.Bottom) p.Y -= h;
    if (p.X < r.Left) p.X = r.Left;
    if (p.X > r.Right - w) p.X = r.Right - w;
    if (p.Y < r.Top) p.Y = r.Top;
    if (p.Y > r.Bottom - h) p.Y = r.Bottom - h;
    return p;
  };
  TPoint p{Left(), Top()};
  switch (position_) {
    case 1: {
      // These metrics describe the primary monitor's area for a full-screen window. Bounds are
      // relative to the parent, hence the conversion when there is one.
      TPoint screen{(GetSystemMetrics(SM_CXFULLSCREEN) - w) / 2, (GetSystemMetrics(SM_CYFULLSCREEN) - h) / 2};
      p = parent != nullptr ? parent->ScreenToClient(screen) : screen;
      break;
    }
    case 2:
      if (parent == nullptr) return;
      p = {(parent->ClientWidth() - w) / 2, (parent->ClientHeight() - h) / 2};
      break;
    case 3: {
      if (parent == nullptr) return;
      TPoint cursor;
      GetCursorPos(cursor);
      p = fit(parent->ScreenToClient(cursor));
      break;
    }
    case 4:
      if (parent == nullptr) return;
      p = fit(p);
      break;
    case 5:
      if (parent == nullptr || target_ == nullptr) return;
      p = fit(parent->ScreenToClient(GetTargetScreenPoint(target_)));
      break;
    default:
      return;
  }
  SetBounds(p.X, p.Y, w, h);
}

// True when the manager's active form is another form that lies somewhere inside this one. An
// outer form, such as a desktop, can then become active without taking focus or the manager's
// entry from the inner form.
bool TQXCustomForm::HoldsActiveForm() const {
  TQXCustomForm* current = FormManager().ActiveForm();
  if (current == nullptr || current == this || !current->Active()) return false;
  for (TControl* c = current->Parent(); c != nullptr; c = c->Parent())
    if (c == this) return true;
  return false;
}

void TQXCustomForm::SetActive(bool value) {
  if (active_ == value) return;
  // Set before any focus moves: the focus change can come back through DoEnter, which stops on
  // active_, and ChangeFocusedControl moves the focus only in an active form.
  active_ = value;
  // Entered by a focus that moves inside, or around the form that is active: the focus stays.
  if (value && !entering_ && !HoldsActiveForm()) {
    if (focused_control_ == nullptr) {
      // The first tab stop of this form's own (panels of inner forms belong to those).
      std::vector<TWinControl*> list;
      GetTabOrderList(list);
      for (TWinControl* c : list) {
        auto* panel = dynamic_cast<TQXCustomPanel*>(c);
        if (panel != nullptr && panel->TabStop() && panel->CanFocus() && FindInternalForm(panel->Parent()) == this) {
          FocusControl(panel);
          break;
        }
      }
    }
    // Also covers a control remembered from the last activation and a form without tab stops,
    // where the form itself takes the focus.
    FocusForm();
  }
  ActiveChanged();
}

void TQXCustomForm::ActiveChanged() {
  if (Destroying()) return;
  if (active_) {
    SetSkinState(SkinState() | kSkinFocused);
    if (!(Behaviour & kFormNoZFront)) BringToFront();
    // A form around the active form (a desktop is a form too) leaves it the active one.
    TQXCustomForm* current = FormManager().ActiveForm();
    if (!HoldsActiveForm()) {
      // One active form: the one active so far steps back unless it holds this one, also when no
      // focus moved between them (both shown before their window showed).
      bool holds = false;
      for (TControl* c = Parent(); c != nullptr && !holds; c = c->Parent()) holds = c == current;
      // The form that steps back loses its flag and look, but SetActive(false) does not move the
      // focus. A form that contains this one stays active along with it.
      if (current != nullptr && current != this && current->Active() && !holds) current->SetActive(false);
      FormManager().SetActiveForm(this);
    }
  } else if (Visible()) {
    SetSkinState(SkinState() & static_cast<uint8_t>(~kSkinFocused));
  }
}

// Focuses the remembered control or, if that one cannot take it, the form. Does nothing when
// neither can or when the window has the focus already.
void TQXCustomForm::FocusForm() {
  TWinControl* target = focused_control_ != nullptr && focused_control_->CanFocus() ? focused_control_ : this;
  if (!target->CanFocus()) return;
  if (target->HandleAllocated() && GetFocus() == target->Handle()) return;
  // The qualified call skips the form's own SetFocus, which calls FocusForm and would recurse
  // without end when the target is this form.
  target->TWinControl::SetFocus();
}

// A control that cannot take the focus is ignored; null is accepted and stands for the form
// itself. In an inactive form the control is just remembered and gets the focus on activation.
void TQXCustomForm::ChangeFocusedControl(TWinControl* control, bool focus_now) {
  if (control != nullptr && !control->CanFocus()) return;
  focused_control_ = control;
  if (active_ && focus_now) FocusForm();
  FocusedControlChanged();
}

void TQXCustomForm::FocusControl(TWinControl* control) {
  if (control == this) control = nullptr;
  if (control == focused_control_) return;
  ChangeFocusedControl(control, true);
}

void TQXCustomForm::FocusPanel(TQXCustomPanel* panel) {
  const bool was_active = active_;
  FocusControl(panel);
  // In an inactive form the call above merely remembered the panel; SetFocus now activates the
  // form and focuses it.
  if (!was_active) SetFocus();
}

// Replaces a focused control that can no longer take the focus: first the next panel after it,
// then the first from the start, else none. Does nothing while the form is hidden, disabled or
// being destroyed.
void TQXCustomForm::EnsureFocusedControl() {
  if (!Enabled() || !Visible() || Destroying()) return;
  if (focused_control_ != nullptr && focused_control_->CanFocus()) return;
  TQXCustomPanel* next = FindNextPanel(focused_control_, true, false, false);
  if (next == nullptr) next = FindNextPanel(nullptr, true, false, false);
  // Window focus moves to the replacement only if the lost control held it; otherwise the form
  // would pull the focus away from somewhere else.
  const bool had_focus = focused_control_ != nullptr && focused_control_->Focused();
  if (next != nullptr)
    ChangeFocusedControl(next, had_focus);
  else
    focused_control_ = nullptr;
}

// Raises an error when the form is disabled or hidden, itself or through a parent, unless it is
// active already.
void TQXCustomForm::SetFocus() {
  if (active_) {
    FocusForm();
    return;
  }
  if (!IsVisibleChain(this) || !Enabled()) RaiseError("Невидимое или заблокированное окно не может принять фокус");
  FocusForm();
  // The form takes the focus through its enter; without a window system focus it activates here.
  if (!active_) SetActive(true);
}

void TQXCustomForm::SetEnabled(bool value) {
  TQXCustomPanel::SetEnabled(value);
  // While the form was disabled EnsureFocusedControl did nothing, so a control lost in that time
  // is replaced now.
  if (value) EnsureFocusedControl();
}

void TQXCustomForm::DoEnter() {
  TQXCustomPanel::DoEnter();
  if (active_) return;
  // The focus is already on its way to a control inside the form; with this flag SetActive does
  // not move it to the remembered one.
  entering_ = true;
  TFinally end{[this] { entering_ = false; }};
  SetActive(true);
}

void TQXCustomForm::DoExit() {
  TQXCustomPanel::DoExit();
  SetActive(false);
}

void TQXCustomForm::VisibleChanging() {
  // Runs before visibility changes, so a form that is still not visible is about to show. The flag
  // is set before BeforeShow, which therefore runs once in the form's life, even if it triggers
  // this method again.
  if (!Visible() && !(state_flags_ & kFormShownOnce)) {
    state_flags_ |= kFormShownOnce;
    BeforeShow();
  }
  TQXCustomPanel::VisibleChanging();
}

void TQXCustomForm::ShowingChanged() {
  TQXCustomPanel::ShowingChanged();
  const bool showing = Showing() && Visible();
  // Showing notices can repeat without a change for this form; placing and activating happen on a
  // real change.
  if (showing == was_showing_) return;
  was_showing_ = showing;
  if (showing) {
    ApplyPosition();
    SetActive(true);
  } else if (!Destroying()) {
    SetActive(false);
    FormManager().RemoveForm(this);
  }
}

void TQXCustomForm::PanelNotice(TQXCustomPanel* panel, TPanelFormNotice notice) {
  if (panel == this || Destroying()) return;
  if (notice == TPanelFormNotice::Destroying) {
    auto it = std::find(modal_siblings_.begin(), modal_siblings_.end(), panel);
    // Dropped without lowering its count, since the panel is going away. The pointer must not
    // remain for UnblockSiblings.
    if (it != modal_siblings_.end()) modal_siblings_.erase(it);
    if (focused_control_ == panel) {
      EnsureFocusedControl();
      // EnsureFocusedControl returns early for a hidden or disabled form, which would leave a
      // pointer to the dying panel.
      if (focused_control_ == panel) focused_control_ = nullptr;
    }
    return;
  }
  if (focused_control_ == panel) EnsureFocusedControl();
}

void TQXCustomForm::Dispatch(TMessage& m) {
  if (m.Msg == CM_DIALOGKEY) {
    const auto key = static_cast<uint16_t>(m.WParam);
    const TShiftState shift = KeyDataToShiftState(m.LParam);
    const bool plain = !shift.Contains(ssCtrl) && !shift.Contains(ssAlt);
    const bool nav = key == VK_TAB || key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN;
    if (nav && plain) {
      const bool forward = key == VK_TAB ? !shift.Contains(ssShift) : (key == VK_RIGHT || key == VK_DOWN);
      // Tab moves on and Shift+Tab back; Right and Down move on, Left and Up back. Shift with an
      // arrow, and Ctrl or Alt with any of these keys, go to the base class.
      if (key == VK_TAB || !shift.Contains(ssShift)) {
        SelectNextPanel(focused_control_, forward, true);
        m.Result = 1;
        return;
      }
    }
  }
  TQXCustomPanel::Dispatch(m);
}

void TQXCustomForm::Maximize() {
  if (Maximized()) return;
  // normal_state_ exists as long as the form is maximized: it is filled before the flag is set and
  // freed after Restore has used it. SaveToRecord relies on this.
  normal_state_ = std::make_unique<TFormNormalState>();
  normal_state_->Bounds = BoundsRect();
  normal_state_->Frame = Frame();
  normal_state_->FrameWidth = FrameWidth();
  DisableAlign();
  {
    TFinally enable{[this] { EnableAlign(); }};
    SetFrame(fsSolid);
    SetFrameWidth(0);
    SetAlign(alClient);
  }
  state_flags_ |= kFormMaximized;
}

void TQXCustomForm::Restore() {
  if (!Maximized()) return;
  state_flags_ &= static_cast<uint8_t>(~kFormMaximized);
  DisableAlign();
  {
    TFinally enable{[this] { EnableAlign(); }};
    // The alignment is dropped before the old bounds return, so that alClient does not stretch the
    // form over its parent again.
    SetAlign(alNone);
    SetBoundsRect(normal_state_->Bounds);
    SetFrame(normal_state_->Frame);
    SetFrameWidth(normal_state_->FrameWidth);
  }
  normal_state_.reset();
}

TRect TQXCustomForm::GetNormalBounds() const {
  return normal_state_ != nullptr ? normal_state_->Bounds : BoundsRect();
}

void TQXCustomForm::SaveToRecord(TObjMaker& record) {
  TQXCustomPanel::SaveToRecord(record);
  if (!Maximized()) return;
  TComponentSaver saver(record);
  const TRect& b = normal_state_->Bounds;
  // The base class has written the maximized values; these replace them with the normal ones. Only
  // the size is kept: bounds of 50, 40, 450, 340 are stored as 0, 0, 400, 300.
  saver.WriteValue("BoundsRect", RectCell({0, 0, b.Right - b.Left, b.Bottom - b.Top}));
  const uint8_t frame = normal_state_->Frame;
  saver.WriteValue("Frame", FlagsCell(&frame, 1));
  saver.WriteValue("FrameWidth", IntCell(normal_state_->FrameWidth));
  saver.WriteValue("Maximized", BoolCell(true));
}

void TQXCustomForm::LoadFromRecord(TObjMaker& record) {
  TComponentSaver saver(record);
  const bool maximized = CellToBool(saver.ReadValue("Maximized"));
  // The form leaves the maximized state before loading, so the loaded bounds and frame are applied
  // as normal ones. Maximize below then records them as the state to restore.
  Restore();
  TQXCustomPanel::LoadFromRecord(record);
  if (maximized) Maximize();
}

// --- TQXHeaderTextContainer ---

TQXHeaderTextContainer::TQXHeaderTextContainer() : font_(std::make_unique<TFont>()) {
  font_->SetName("Tahoma");
  font_->SetColor(clWhite);
  SetFont(font_.get());
}

// The base lets go of the font before the font goes.
TQXHeaderTextContainer::~TQXHeaderTextContainer() { SetFont(nullptr); }

// --- TQXFormHeader ---

TQXFormHeader::TQXFormHeader(TComponent* owner) : TQXCustomPanel(owner) {
  SetColor(clGray);
  SetSkinKind(4);
  SetFrameWidth(0);
  SetDoubleBuffered(true);
  SetOption(poFullRepaint, true);
  icon_button_ = new TQXButton(this);
  icon_button_->Image()->SetImageName("res>folder");
  // 9 sets bits 0 and 3: the picture is fitted to the inner rectangle with one scale for both
  // axes.
  icon_button_->Image()->SetStyle(9);
  icon_button_->Image()->SetMargin(0);
  icon_button_->SetOptions((icon_button_->Options() | (1u << poTransparent)) & ~(1u << poFocusable));
  icon_button_->SetTabStop(false);
  icon_button_->SetParent(this);
  TQXLayout* row = TQXLayout::CreateIn(this, true, lkRow);
  row->SetMargin(2);
  row->SetSpacing(3);
  caption_area_ = row->AddRow();
  caption_area_->SetMargin(0);
  buttons_ = row->AddRow();
  buttons_->SetMargin(0);
  buttons_->SetSpacing(3);
  buttons_->SetHorzSizeMode(1);
  row->EndUpdate(1);
  // AddButton inserts at layout index 0, so the order on screen is the reverse of these calls:
  // minimize, maximize, close.
  close_button_ = AddButton("res>ctl_close", "Закрыть");
  maximize_button_ = AddButton("res>ctl_maximize", "Развернуть");
  maximize_button_->SetVisible(false);
  minimize_button_ = AddButton("res>ctl_scroll_down", "Свернуть");
  minimize_button_->SetVisible(false);
}

TQXFormHeader::~TQXFormHeader() {
  TControl::Destroying();
  for (auto& text : texts_) {
    if (text->IsEditing()) text->CancelEdit();
    // The change handler captures this header, so it is detached before the members go.
    text->OnChange = nullptr;
  }
  hot_text_ = nullptr;
}

TQXButton* TQXFormHeader::AddButton(const std::string& image_address, const std::string& hint) {
  auto* button = new TQXButton(this);
  button->Image()->SetImageName(image_address);
  button->Image()->SetMargin(0);
  button->Image()->SetStyle(9);
  if (!hint.empty()) {
    button->SetHint(hint);
    button->SetShowHint(true);
  }
  // A click on a header button must not take the focus from the control in use inside the form.
  button->SetOption(poFocusable, false);
  button->SetTabStop(false);
  button->SetHorzSizeMode(2);
  button->SetVertSizeMode(2);
  button->SetBounds(0, 0, 17, 17);
  button->SetParent(this);
  button->SetLayout(buttons_);
  button->SetItemSize({17, 17});
  button->SetLayoutIndex(0);
  return button;
}

TQXHeaderTextContainer* TQXFormHeader::AddText() {
  // Held by pointer, so a container keeps its address when the vector grows; the handler below and
  // callers of AddText keep that address.
  texts_.push_back(std::make_unique<TQXHeaderTextContainer>());
  TQXHeaderTextContainer* text = texts_.back().get();
  text->OnChange = [this, text](TObject*) {
    if (Destroying()) return;
    // The rectangle is taken before the realigning below replaces it, so the area of the old text
    // is repainted too.
    const TRect r = GetTextRect(text);
    if (HandleAllocated()) InvalidateArea(r);
    // The form places the header: a text of another height changes the header's band.
    if (Parent() != nullptr) Parent()->Realign();
    Realign();
  };
  return text;
}

// Right and bottom edges are exclusive: with texts at 2..18 and 18..34, y = 18 belongs to the
// second. Both sizes are checked because a text added since the last placement has no rectangle
// yet.
TQXHeaderTextContainer* TQXFormHeader::TextAt(TPoint p) const {
  for (size_t i = 0; i < texts_.size() && i < text_rects_.size(); ++i) {
    const TRect& r = text_rects_[i];
    if (p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom) return texts_[i].get();
  }
  return nullptr;
}

TRect TQXFormHeader::GetTextRect(const TQXTextContainer* text) const {
  for (size_t i = 0; i < texts_.size() && i < text_rects_.size(); ++i)
    if (texts_[i].get() == text) return text_rects_[i];
  return {};
}

TQXHeaderTextContainer* TQXFormHeader::EditingText() const {
  for (auto& text : texts_)
    if (text->IsEditing()) return text.get();
  return nullptr;
}

// Stacks the texts between the icon and the button row. It reads the caption area's position, so
// the layout must have run first, as AlignControls sees to.
void TQXFormHeader::PlaceTexts() {
  // An alignment during construction can arrive before these parts exist.
  if (icon_button_ == nullptr || caption_area_ == nullptr) return;
  const TRect in = GetInnerRect();
  int32_t sum = 0;
  std::vector<int32_t> heights;
  for (auto& text : texts_) {
    const TSize size = text->GetPreferredSize(*Canvas(), {0, 0, 10000, 10000});
    heights.push_back(size.cy);
    sum += size.cy;
  }
  // The icon is square and as high as the band: 2 pixels above the texts, 2 below, at least 20.
  // One text of 16 gives 20, two give 36.
  const int32_t side = std::max(20, 4 + sum);
  icon_rect_ = icon_button_->Visible() ? TRect{in.Left, in.Top, in.Left + side, in.Top + side} : TRect{};
  if (icon_button_->Visible()) icon_button_->SetBounds(icon_rect_.Left, icon_rect_.Top, side, side);
  const int32_t left = (icon_button_->Visible() ? icon_rect_.Right : in.Left) + 2;
  const int32_t right = caption_area_->GetLeft() + caption_area_->GetWidth();
  text_rects_.clear();
  int32_t top = in.Top + 2;
  for (int32_t h : heights) {
    text_rects_.push_back({left, top, std::max(right, left), top + h});
    top += h;
  }
}

TSize TQXFormHeader::GetContentExtent() {
  TSize extent = TQXCustomPanel::GetContentExtent();
  if (icon_button_ == nullptr) return extent;
  int32_t sum = 0;
  for (auto& text : texts_) sum += text->GetPreferredSize(*Canvas(), {0, 0, 10000, 10000}).cy;
  // Repeats the height formula of PlaceTexts and must stay in step with it: TQXForm makes the
  // header as high as its minimum size says.
  extent.cy = std::max(extent.cy, 4 + sum);
  if (icon_button_->Visible()) extent.cy = std::max(extent.cy, std::max(20, 4 + sum));
  return extent;
}

void TQXFormHeader::AlignControls(TControl* control, TRect& rect) {
  TQXCustomPanel::AlignControls(control, rect);
  PlaceTexts();
}

void TQXFormHeader::PaintFrame(TCanvas& canvas) {
  TQXCustomPanel::PaintFrame(canvas);
  if (Destroying()) return;
  // A text added after the last placement would otherwise be drawn with an index past the end of
  // text_rects_.
  if (text_rects_.size() != texts_.size()) PlaceTexts();
  canvas.Brush()->SetStyle(bsClear);
  for (size_t i = 0; i < texts_.size(); ++i) texts_[i]->Draw(canvas, text_rects_[i]);
}

void TQXFormHeader::SkinStateChanged(uint8_t changed) {
  // The bit comes from the form, whose ActiveChanged copies its skin state here, so the colour
  // shows whether the form is active.
  if (changed & kSkinFocused) SetColor((SkinState() & kSkinFocused) ? kHeaderActiveColour : clGray);
  TQXCustomPanel::SkinStateChanged(changed);
}

void TQXFormHeader::SetHotText(TQXTextContainer* text) {
  if (text == hot_text_) return;
  if (auto* old = dynamic_cast<TQXHeaderTextContainer*>(hot_text_)) old->OwnFont()->SetColor(kHeaderTextColour);
  hot_text_ = text;
  if (auto* now = dynamic_cast<TQXHeaderTextContainer*>(hot_text_)) now->OwnFont()->SetColor(clYellow);
  Cursor()->SetKind(hot_text_ != nullptr ? 2 : 0);
}

void TQXFormHeader::DoClick(const TClickInfo& info) {
  TQXCustomPanel::DoClick(info);
  if (OnTextClick)
    if (TQXHeaderTextContainer* text = TextAt(info.Point)) OnTextClick(text);
}

void TQXFormHeader::DoDblClick(const TClickInfo& info) {
  TQXCustomPanel::DoDblClick(info);
  if (OnTextDblClick)
    if (TQXHeaderTextContainer* text = TextAt(info.Point)) OnTextDblClick(text);
}

void TQXFormHeader::DblClick() {
  TQXCustomPanel::DblClick();
  // A double click acts as a click on the maximize button, and so does nothing while that button
  // is hidden.
  if (maximize_button_->Visible()) {
    TClickInfo info;
    info.Panel = maximize_button_;
    maximize_button_->DoClick(info);
  }
}

void TQXFormHeader::WndProc(TMessage& m) {
  // During a caption edit the editor sees every message first; those it reports as handled go no
  // further.
  if (TQXHeaderTextContainer* text = EditingText()) {
    TTextEditMessage em{m.Msg, m.WParam, m.LParam, {}, 0};
    if (m.Msg == WM_KEYDOWN) em.Shift = KeyDataToShiftState(m.LParam);
    text->HandleEditMessage(em);
    // The editor ended the edit itself (Enter, Escape): the header takes no focus any more.
    if (!text->IsEditing()) SetOption(poFocusable, false);
    if (em.Result != 0) {
      m.Result = em.Result;
      return;
    }
  }
  // A disabled header, as under a modal sibling, still accepts a left press when
  // ClicksWhileDisabled is set. The press goes straight to MouseDown instead of through the base
  // class.
  if (m.Msg == WM_LBUTTONDOWN && ClicksWhileDisabled && DisabledCount() > 0) {
    MouseDown(mbLeft, KeysToShiftState(static_cast<uint32_t>(m.WParam)), LParamX(m.LParam), LParamY(m.LParam));
    m.Result = 1;
    return;
  }
  TQXCustomPanel::WndProc(m);
  // A header that does not move its parent passes mouse messages on, converted to the parent's
  // coordinates. The wheel message is left out; its position is in screen coordinates, not client
  // ones.
  if (!MovesParent && IsMouseMessage(m.Msg) && Parent() != nullptr) {
    const TPoint in_parent = Parent()->ScreenToClient(ClientToScreen({LParamX(m.LParam), LParamY(m.LParam)}));
    if (m.Msg != WM_MOUSEWHEEL) Parent()->Perform(m.Msg, m.WParam, PointToLParam(in_parent.X, in_parent.Y));
  }
}

void TQXFormHeader::Dispatch(TMessage& m) {
  if (m.Msg == CM_MOUSELEAVE) SetHotText(nullptr);
  TQXCustomPanel::Dispatch(m);
}

void TQXFormHeader::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == mbLeft && EditingText() == nullptr) {
    auto* form = dynamic_cast<TQXCustomForm*>(Parent());
    if (MovesParent && (form == nullptr || !form->Maximized())) {
      // The press is just remembered, so it can still become a click or double click; MouseMove
      // decides whether it is a drag. A maximized form is not dragged, nor is one whose caption is
      // being edited.
      press_pending_ = true;
      press_screen_ = ClientToScreen({x, y});
    }
  }
  TQXCustomPanel::MouseDown(button, shift, x, y);
}

void TQXFormHeader::MouseMove(TShiftState shift, int x, int y) {
  TQXCustomPanel::MouseMove(shift, x, y);
  if (press_pending_ && GetState(psLeftDown)) {
    const TPoint now = ClientToScreen({x, y});
    if (DragDetected(press_screen_, now)) {
      press_pending_ = false;
      // A drag: the form follows the mouse instead of the press becoming a click.
      SetStateBit(psClickSuppressed, true);
      if (auto* parent = dynamic_cast<TQXCustomPanel*>(Parent())) {
        // Sizing by all four sides at once moves the form. It starts at the original press point
        // and the current position is replayed at once, so the distance covered before the drag
        // was detected is not lost: pressed at x = 100 and detected at 105, the form catches up by
        // 5.
        parent->StartSizingAt(kAllSides, press_screen_);
        TMessage move{WM_MOUSEMOVE, 0, 0, 0};
        const TPoint in_parent = parent->ScreenToClient(now);
        move.LParam = PointToLParam(in_parent.X, in_parent.Y);
        parent->Perform(move.Msg, move.WParam, move.LParam);
      }
      return;
    }
  }
  TQXHeaderTextContainer* text = TextAt({x, y});
  SetHotText(text != nullptr && text->TextStyle().Contains(tsActive) ? text : nullptr);
}

void TQXFormHeader::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  press_pending_ = false;
  TQXCustomPanel::MouseUp(button, shift, x, y);
}

void TQXFormHeader::StartCaptionEdit() {
  if (texts_.empty()) return;
  TQXHeaderTextContainer* caption = texts_.front().get();
  if (caption->IsEditing()) return;
  TTextOwnerInfo& info = caption->GetOwnerInfo();
  info.Canvas = Canvas();
  info.Window = Handle();
  // Looked up on every call, so the editor follows when a new placement moves the text.
  info.OnGetDrawRect = [this](TObject*, TRect& r) { r = text_rects_.empty() ? TRect{} : text_rects_.front(); };
  caption->BeginEdit();
  caption->SelectAll();
  // The header is focusable just for the edit and has to be so before SetFocus.
  SetOption(poFocusable, true);
  SetFocus();
}

void TQXFormHeader::EndCaptionEdit() {
  if (TQXHeaderTextContainer* text = EditingText()) text->AcceptEdit();
  SetOption(poFocusable, false);
}

void TQXFormHeader::KeyDown(uint16_t& key, TShiftState shift) {
  if (key == VK_RETURN && NoShift(shift) && EditingText() != nullptr) {
    EndCaptionEdit();
    key = 0;
    return;
  }
  TQXCustomPanel::KeyDown(key, shift);
}

void TQXFormHeader::FocusChanged() {
  TQXCustomPanel::FocusChanged();
  // Losing the focus accepts the edit rather than cancelling it. AcceptEdit ends the editing, so a
  // repeated notice finds no text to accept.
  if (!Destroying() && !GetState(psHasFocus) && EditingText() != nullptr) EndCaptionEdit();
}

// --- TQXForm ---

TQXForm::TQXForm(TComponent* owner) : TQXCustomForm(owner) {
  SetSkinKind(3);
  SetFrame(fsRaised);
  SetFrameWidth(2);
  header_ = new TQXFormHeader(this);
  // Header and client panel are placed by AlignControls of this class.
  header_->SetAlign(alCustom);
  header_->ClicksWhileDisabled = true;
  header_->CloseButton()->OnClick = [this](TObject*) {
    SetModalResult(2);
    Close();
  };
  header_->MaximizeButton()->OnClick = [this](TObject*) {
    if (Maximized())
      Restore();
    else
      Maximize();
  };
  TQXHeaderTextContainer* caption = header_->AddText();
  caption->SetText("Form");
  caption->OwnFont()->SetStyle({fsBold});
  caption->SetTextStyle({tsVertAlignCenter, tsEllipsis});
  header_->SetParent(this);
  client_ = new TQXFormClientPanel(this);
  client_->SetAlign(alCustom);
  client_->SetFrameWidth(0);
  client_->SetColor(Color());
  // The client panel covers the form's inside, so its clicks are passed on with the form as
  // sender. The form's handler is looked up at each click and can be set later.
  client_->Properties()->OnClick = [this](TObject*, const TClickInfo& info) {
    if (TQXProperties* p = Properties(); p->OnClick) p->OnClick(this, info);
  };
  client_->SetParent(this);
  SetBounds(Left(), Top(), 400, 300);
  SetOptions(Options() | (1u << poNoExtent) | (1u << poGrowToMinSize));
}

TQXForm::~TQXForm() { TControl::Destroying(); }

// Children go into the client panel. Until that exists, during construction, the form hosts them
// itself, as it does the header.
TWinControl* TQXForm::GetChildHost() { return client_ != nullptr ? static_cast<TWinControl*>(client_) : this; }

TRect TQXForm::GetInnerRect() {
  if (header_ == nullptr) return TQXCustomForm::GetInnerRect();
  const TRect in = GetSkin()->GetInnerRect(GetClientRect(), Frame(), Sides(), FrameWidth());
  const int32_t header_height = header_->Visible() ? header_->GetMinSize().cy : 0;
  // The limit keeps the rectangle from turning over in a form lower than its header: a top of 2 +
  // 20 with a bottom of 10 gives 10, an empty area.
  return {in.Left, std::min(in.Top + header_height, in.Bottom), in.Right, in.Bottom};
}

TQXImageContainer* TQXForm::GetIconContainer() { return header_->IconButton()->Image(); }

TQXTextContainer* TQXForm::GetCaptionContainer() {
  return header_->TextCount() > 0 ? header_->GetText(0) : nullptr;
}

TSize TQXForm::GetContentExtent() {
  TSize extent = client_->GetMinSize();
  // The header contributes its width alone; its height lies outside the inner rectangle that
  // GetInnerRect answers.
  if (header_->Visible()) extent.cx = std::max(extent.cx, header_->GetMinSize().cx);
  if (OwnLayout() != nullptr) {
    const TPoint min = OwnLayout()->GetMinSize();
    extent.cx = std::max(extent.cx, min.X);
    extent.cy = std::max(extent.cy, min.Y);
  }
  return extent;
}

void TQXForm::AlignControls(TControl* control, TRect& rect) {
  TQXCustomForm::AlignControls(control, rect);
  if (header_ == nullptr || client_ == nullptr || Destroying()) return;
  const TRect in = GetSkin()->GetInnerRect(GetClientRect(), Frame(), Sides(), FrameWidth());
  const int32_t header_height = header_->Visible() ? header_->GetMinSize().cy : 0;
  const int32_t old_height = header_rect_.Bottom - header_rect_.Top;
  // When the header's height changes, the form changes with it and the client keeps its size: from
  // 20 to 36 the form grows by 16. Not before the first placement, which has no old height to
  // compare, nor while loading or maximized, when the size is set from elsewhere.
  if (header_placed_ && header_height != old_height && !loading_ && !Maximized()) {
    DisableAlign();
    TFinally enable{[this] { EnableAlign(); }};
    TControl::SetBounds(Left(), Top(), Width(), Height() + header_height - old_height);
  }
  // Read again because the form's height may just have changed.
  const TRect now_in = GetSkin()->GetInnerRect(GetClientRect(), Frame(), Sides(), FrameWidth());
  (void)in;
  header_rect_ = header_->Visible() ? TRect{now_in.Left, now_in.Top, now_in.Right, now_in.Top + header_height} : TRect{};
  client_rect_ = {now_in.Left, now_in.Top + header_height, now_in.Right, now_in.Bottom};
  if (header_->Visible())
    header_->SetBounds(header_rect_.Left, header_rect_.Top, header_rect_.Right - header_rect_.Left, header_height);
  client_->SetBounds(client_rect_.Left, client_rect_.Top, std::max(client_rect_.Right - client_rect_.Left, 0),
                     std::max(client_rect_.Bottom - client_rect_.Top, 0));
  if (HandleAllocated()) Update();
}

void TQXForm::ShowingChanged() {
  TQXCustomForm::ShowingChanged();
  // Sizes are final once everything inside shows: that placement sets the header's base height.
  if (Showing() && !header_placed_ && !Destroying()) {
    Realign();
    header_placed_ = true;
  }
}

void TQXForm::ActiveChanged() {
  TQXCustomForm::ActiveChanged();
  if (Destroying()) return;
  header_->SetSkinState(SkinState());
  client_->SetStateBit(psHasFocus, Active());
}

void TQXForm::KeyDown(uint16_t& key, TShiftState shift) {
  TQXCustomForm::KeyDown(key, shift);
  if (key != VK_ESCAPE) return;
  // With this flag Escape goes through Close, for modal and other forms alike; without it Escape
  // just sets result 2 on a modal form. The key is zeroed to mark it as used.
  if (Behaviour & kFormEscapeCloses) {
    SetModalResult(2);
    Close();
    key = 0;
  } else if (Modal()) {
    SetModalResult(2);
    key = 0;
  }
}

void TQXForm::SaveToRecord(TObjMaker& record) {
  TComponentSaver saver(record);
  if (TQXTextContainer* caption = GetCaptionContainer())
    if (PCell cell = caption->SaveToCell()) saver.WriteValue("Caption", cell);
  if (PCell cell = GetIconContainer()->SaveToCell()) saver.WriteValue("Icon", cell);
  TQXCustomForm::SaveToRecord(record);
}

void TQXForm::LoadFromRecord(TObjMaker& record) {
  // The saved height already includes the header, so AlignControls must not add a changed header
  // height to it.
  loading_ = true;
  TFinally end{[this] { loading_ = false; }};
  TComponentSaver saver(record);
  if (PCell cell = saver.ReadValue("Caption"))
    if (TQXTextContainer* caption = GetCaptionContainer()) caption->LoadFromCell(cell);
  if (PCell cell = saver.ReadValue("Icon")) GetIconContainer()->LoadFromCell(cell);
  TQXCustomForm::LoadFromRecord(record);
  const TRect work = Screen().WorkAreaRect();
  // A size saved on a larger screen is cut to the work area: a width of 1920 becomes 1366 where
  // just 1366 is available.
  const int32_t w = std::min(Width(), work.Right - work.Left), h = std::min(Height(), work.Bottom - work.Top);
  if (w != Width() || h != Height()) SetBounds(Left(), Top(), w, h);
}

void TQXForm::CursorChanged() {
  // The pointer is mostly over the client panel, which would otherwise keep showing its own
  // cursor.
  if (client_ != nullptr) client_->Cursor()->Assign(*Cursor());
}

void TQXForm::Dispatch(TMessage& m) {
  TQXCustomForm::Dispatch(m);
  if (m.Msg == CM_COLORCHANGED && client_ != nullptr) client_->SetColor(Color());
}

// --- TQXSimpleForm ---

TQXSimpleForm::~TQXSimpleForm() = default;

// Made on first request, since this form has no header button to hold the icon.
TQXImageContainer* TQXSimpleForm::GetIconContainer() {
  if (icon_ == nullptr) {
    icon_ = std::make_unique<TQXImageContainer>();
    icon_->SetImageName("res>folder");
  }
  return icon_.get();
}

TQXTextContainer* TQXSimpleForm::GetCaptionContainer() {
  if (caption_ == nullptr) {
    caption_ = std::make_unique<TQXTextContainer>();
    caption_->SetText("Форма");
  }
  return caption_.get();
}

void TQXSimpleForm::SetSkinState(uint8_t state) {
  // The focused bit is stripped, so the form looks the same whether active or not.
  TQXCustomForm::SetSkinState(state & static_cast<uint8_t>(~kSkinFocused));
}

// --- hooks ---

void InstallFormHooks() {
  TPanelHooks& hooks = PanelHooks();
  hooks.FindParentForm = [](TControl* control) -> TWinControl* { return FindInternalForm(control); };
  hooks.TellForm = [](TQXCustomPanel* panel, TPanelFormNotice notice) {
    // The search starts at the parent, so a form's own notice goes to the form around it and not
    // to itself.
    TQXCustomForm* form = FindInternalForm(panel->Parent());
    if (form != nullptr) form->PanelNotice(panel, notice);
  };
  hooks.ActivateForm = [](TWinControl* form) {
    auto* f = dynamic_cast<TQXCustomForm*>(form);
    if (f != nullptr && !f->Active() && f->CanFocus()) f->SetActive(true);
  };
  hooks.FocusInForm = [](TWinControl* form, TWinControl* control) {
    auto* f = dynamic_cast<TQXCustomForm*>(form);
    if (f == nullptr) {
      if (control != nullptr) control->TWinControl::SetFocus();
      return;
    }
    if (control == nullptr) return;
    // In an active form this moves the focus too; in an inactive one it just records the control,
    // and SetActive below does the focusing.
    if (control != f->FocusedControl()) f->ChangeFocusedControl(control, true);
    if (!f->Active()) {
      // A form that takes no focus itself (a desktop) is activated by the focus of a control in it,
      // as after a modal form over it closed.
      if (f->CanFocus() || control->CanFocus()) f->SetActive(true);
    } else if (!control->HandleAllocated() || GetFocus() != control->Handle()) {
      f->FocusForm();
    }
  };
  hooks.FormKeyPreview = [](TWinControl* form) {
    auto* f = dynamic_cast<TQXCustomForm*>(form);
    return f != nullptr && ((f->Behaviour & (kFormKeyPreview | kFormEscapeCloses)) != 0 || f->HasActions());
  };
  hooks.ExecuteShortCut = [](TQXCustomPanel* panel, uint16_t key, TShiftState shift) {
    auto* form = dynamic_cast<TQXCustomForm*>(panel);
    // Tested before ActionList(), which would create an empty list for a form without actions.
    if (form == nullptr || !form->HasActions()) return false;
    const TShortCut shortcut = ShortCut(key, shift);
    return shortcut != scNone && form->ActionList()->ExecuteShortCut(shortcut, form);
  };
}

// Clears exactly the hooks that InstallFormHooks sets; ActionInvoker belongs to neither function.
void RemoveFormHooks() {
  TPanelHooks& hooks = PanelHooks();
  hooks.FindParentForm = nullptr;
  hooks.TellForm = nullptr;
  hooks.ActivateForm = nullptr;
  hooks.FocusInForm = nullptr;
  hooks.FormKeyPreview = nullptr;
  hooks.ExecuteShortCut = nullptr;
}

}  // namespace qx
