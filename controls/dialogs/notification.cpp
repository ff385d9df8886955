/*
 * Shows short messages in one popup that is found through a static slot. ShowNotification takes
 * the popup in the slot or makes one, fills its labels and calls ShowWindow, which measures,
 * places and shows it and starts the timer. Ticks then move the bar down until HideWindow empties
 * the slot and releases the window. The slot has no lock, so calls belong on the thread that runs
 * the window's messages.
 */
#include "controls/dialogs/notification.h"

#include "controls/core/internal_form.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
#include "foundation/graphics/colors.h"
#include "foundation/system/system_queries.h"
#include "platform/ui/forms.h"

namespace qx {

namespace {

// Returns a reference so that callers can replace the pointer as well as read it. Null means that
// the next notification has to make a window.
TQXPopupWindow*& WindowSlot() {
  static TQXPopupWindow* window = nullptr;
  return window;
}

constexpr uint32_t kTimerInterval = 100;

// Double clicks are listed too: Windows can send one in place of the second button-down message,
// and that press would otherwise be missed.
bool IsPress(uint32_t msg) {
  return msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN || msg == WM_LBUTTONDBLCLK ||
         msg == WM_RBUTTONDBLCLK || msg == WM_MBUTTONDBLCLK;
}

// The label lands in whatever layout is current, so the place of the call decides its position.
TQXLabel* MakeLabel(TTextStyle style) {
  auto* label = CreateInLayout<TQXLabel>();
  label->Text()->SetTextStyle(style);
  label->SetFrameWidth(0);
  label->SetParentColor(true);
  label->TQXCustomPanel::SetVisible(true);
  return label;
}

}  // namespace

TQXPopupWindow* NotificationWindow() { return WindowSlot(); }

TQXPopupWindow::TQXPopupWindow(TComponent* owner) : TQXCustomPanel(owner) {
  TQXCustomPanel::SetVisible(false);
  SetFrameWidth(2);
  SetFrameColor1(0);
  SetColor(static_cast<TColor>(ColorToRGB(clInfoBk)));
  Constraints()->SetMinHeight(80);

  timer_ = new TTimer(this);
  // Off until ShowWindow starts it: ticks before then would use up the display time of a window
  // that is still hidden.
  timer_->SetEnabled(false);
  timer_->SetInterval(kTimerInterval);
  timer_->SetOnTimer([this](TObject*) { TimerTick(); });

  // Built through the current layout, which is the caller's again afterwards.
  TLayoutScope scope;
  // The row takes its parts in the order they are created: countdown bar, image, then the column
  // with the texts.
  OpenLayout(this, lkRow, 4, 4);
  countdown_bar_ = CreateInLayout<TQXProgressBar>();
  countdown_bar_->SetOrientation(1);
  countdown_bar_->SetTextMode(0);
  countdown_bar_->SetFrame(fsSolid);
  countdown_bar_->SetFrameWidth(0);
  countdown_bar_->SetSkinKind(0);
  countdown_bar_->SetItemWidth(10);
  countdown_bar_->SetColor(Color());
  // Derived from the window's colour, so SetColor has to run before this.
  countdown_bar_->BarColor = static_cast<TColor>(ColorShift(static_cast<uint32_t>(Color()), -30));
  countdown_bar_->TQXCustomPanel::SetVisible(true);

  image_panel_ = MakeLabel(TTextStyle::FromBits(98));
  image_panel_->Image()->SetMargin(0);
  image_panel_->Image()->SetStyle(9);
  image_panel_->Constraints()->SetMinWidth(40);

  TQXLayout* column = OpenSubLayout(lkColumn, 0, 20);
  CreateLayoutGap();
  OpenSubLayout(lkColumn, 0, -1);
  title_panel_ = MakeLabel(TTextStyle::FromBits(9));
  // The style set is read, extended and written back, which keeps the styles the font already has.
  TFontStyles bold = title_panel_->Font()->Style();
  bold.Include(fsBold);
  title_panel_->Font()->SetStyle(bold);
  title_panel_->Text()->SetBorders({10, 0, 20, 0});
  message_panel_ = MakeLabel(TTextStyle::FromBits(9));
  message_panel_->SetVertSizeMode(1);
  message_panel_->Text()->SetBorders({10, 0, 20, 0});
  // Back to the outer column, so that the second gap follows the text column instead of landing
  // inside it.
  SetCurrentLayout(column);
  CreateLayoutGap();

  for (TQXCustomPanel* part : {static_cast<TQXCustomPanel*>(this), static_cast<TQXCustomPanel*>(countdown_bar_),
                               static_cast<TQXCustomPanel*>(image_panel_), static_cast<TQXCustomPanel*>(title_panel_),
                               static_cast<TQXCustomPanel*>(message_panel_)})
    HookPress(part);
}

// Covers a window destroyed without HideWindow, for example by its owner. The comparison matters
// because deletion is queued: by the time an old window goes, the slot may already hold a newer
// one.
TQXPopupWindow::~TQXPopupWindow() {
  if (WindowSlot() == this) WindowSlot() = nullptr;
}

void TQXPopupWindow::CreateParams(TCreateParams& params) {
  TQXCustomPanel::CreateParams(params);
  // Assigned, not combined: the style chosen by the base is dropped, while the class style and the
  // extended style only gain bits.
  params.Style = WS_POPUP;
  params.WindowClass.style |= CS_SAVEBITS | CS_DROPSHADOW;
  // Topmost, and never activated when shown: the user's focus stays where it is.
  params.ExStyle |= WS_EX_TOPMOST | WS_EX_NOACTIVATE;
}

// HideWindow runs here inside the part's own message handling. That works because Release leaves
// the deletion to the queue, so the part still exists when the handler returns.
void TQXPopupWindow::HookPress(TQXCustomPanel* part) {
  part->MessageHook = [this](TObject*, TMessage& m) {
    if (!IsPress(m.Msg)) return;
    HideWindow();
    m.Result = 1;
  };
}

void TQXPopupWindow::WndProc(TMessage& message) {
  // The window never keeps the focus-looking state: it never takes the focus.
  TQXCustomPanel::WndProc(message);
  if (message.Msg == WM_SETFOCUS) SetStateBit(psHasFocus, false);
}

bool TQXPopupWindow::MouseInside() {
  TPoint p;
  GetMousePos(p);
  const TRect r = GetScreenRect();
  // The right and bottom edges lie outside: with Left 10 and Right 210, x = 209 is inside and x =
  // 210 is not.
  return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom;
}

void TQXPopupWindow::ShowWindow() {
  // A modal dialog that started while the window showed must not block it.
  TQXCustomForm::ReleaseModalBlock(this);
  // The title row counts in the size only when there is a title.
  title_panel_->TQXCustomPanel::SetVisible(!title_panel_->Text()->Text().empty());
  // Texts measure through the window: it is made (hidden) before the size is taken.
  HandleNeeded();
  const TSize size = GetMinSize();
  TRect work;
  // Qualified because the class has a GetScreenRect of its own, which would hide this function.
  qx::GetScreenRect(true, work);
  // Keeps 10 pixels to the left and bottom edges: a work area ending at 1040 and a height of 80
  // give a top of 950.
  SetBounds(work.Left + 10, work.Bottom - size.cy - 10, size.cx, size.cy);
  BringToFront();

  tick_count_ = 0;
  timer_->SetEnabled(false);
  // One bar step per tick: 2000 / 100 = 20 with the defaults. The timer's interval divides here
  // and in TimerTick, so it must stay above 0.
  countdown_bar_->SetMax(static_cast<int32_t>(DisplayTime / timer_->Interval()));
  countdown_bar_->SetPosition(countdown_bar_->Max());
  focused_window_ = 0;
  TQXCustomPanel::SetVisible(true);
  SetStateBit(psHasFocus, false);
  timer_->SetEnabled(true);
}

void TQXPopupWindow::TimerTick() {
  // Recorded before the mouse test, so it stays current while the countdown waits.
  focused_window_ = GetFocus();
  if (MouseInside()) return;  // the countdown waits while the user reads
  ++tick_count_;
  countdown_bar_->SetPosition(countdown_bar_->Position() - 1);
  // With 20 steps the bar reaches 0 on tick 20 and the window hides on tick 21, so the empty bar
  // stays for one more interval.
  if (tick_count_ > static_cast<int32_t>(DisplayTime / timer_->Interval())) HideWindow();
}

void TQXPopupWindow::HideWindow() {
  // The timer stops first, so that no further tick counts down a window that is waiting for its
  // deletion.
  timer_->SetEnabled(false);
  TQXCustomPanel::SetVisible(false);
  // Released now and freed by the queue: the next notification makes a new window rather than
  // showing this one again just before it goes.
  if (WindowSlot() == this) WindowSlot() = nullptr;
  Release();
  // The focus moves only if a tick has recorded a window, the focus has left it since, and the
  // handle still belongs to a control of this application.
  if (focused_window_ != 0 && GetFocus() != focused_window_ && FindControl(focused_window_) != nullptr)
    SetFocusWindow(focused_window_);
}

void ShowNotification(const std::string& message, const std::string& caption, const std::string& image_address) {
  TQXPopupWindow* window = WindowSlot();
  if (window == nullptr) {
    TWinControl* main = MainWindow();
    window = new TQXPopupWindow(main);
    WindowSlot() = window;
    window->SetParent(main);
    // Provisional bounds: ShowWindow replaces both the position and the size.
    window->SetBounds(100, 100, window->Width(), window->Height());
  }
  // The texts go in before ShowWindow, which measures them and decides by the caption whether the
  // title row shows.
  window->TitlePanel()->Text()->SetText(caption);
  window->MessagePanel()->Text()->SetText(message);
  window->ImagePanel()->Image()->SetImageName(image_address);
  window->ShowWindow();
}

void NotifyError(const std::string& message, const std::string& caption) {
  ShowNotification(message, caption, "res>error");
}

void NotifyWarning(const std::string& message, const std::string& caption) {
  ShowNotification(message, caption, "res>warning");
}

void NotifyInfo(const std::string& message, const std::string& caption) { ShowNotification(message, caption, "res>info"); }

}  // namespace qx
