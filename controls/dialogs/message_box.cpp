/*
 * Shows modal message boxes and puts them behind the platform's message box hook. ShowMessageBox
 * builds a box, fills it and runs it; the short forms and PlatformMessageBox only choose its image
 * and buttons and interpret the result. A box with AutoCloseMs above 0 starts a timer in
 * BeforeShow, and TimerTick closes it once enough time has been counted. MessageBoxesInitialize
 * installs the hooks and MessageBoxesFinalize withdraws them.
 */
#include "controls/dialogs/message_box.h"

#include <utility>

#include "controls/core/main_form.h"
#include "controls/dialogs/notification.h"
#include "foundation/system/system_queries.h"
#include "foundation/text/numbers.h"
#include "platform/clock.h"
#include "platform/ui/forms.h"
#include "platform/ui_hooks.h"

namespace qx {

namespace {

TWinControl*& MainWindowSlot() {
  static TWinControl* window = nullptr;
  return window;
}

// The platform's message box flags as our box shows them; answers as the platform's box would.
int PlatformMessageBox(const std::string& text, const std::string& caption, uint32_t flags) {
  if (MainWindow() == nullptr) return -1;  // too early, or too late: the window system's box
  uint8_t buttons = kDialogOk;
  // The low four bits select the buttons and the next four the icon; higher bits are ignored.
  // MB_YESNO with MB_ICONQUESTION is 0x24: 4 gives Yes and No, 0x20 gives the help image.
  switch (flags & 0x0F) {
    case MB_OKCANCEL: buttons = kDialogOk | kDialogCancel; break;
    case MB_YESNOCANCEL: buttons = kDialogYes | kDialogNo | kDialogCancel; break;
    case MB_YESNO: buttons = kDialogYes | kDialogNo; break;
    default: break;
  }
  std::string image;
  switch (flags & 0xF0) {
    case MB_ICONERROR: image = "res>error"; break;
    case MB_ICONQUESTION: image = "res>help"; break;
    case MB_ICONWARNING: image = "res>warning"; break;
    case MB_ICONINFORMATION: image = "res>info"; break;
    default: break;
  }
  const int32_t result = ShowMessageBox(image, caption, text, buttons);
  switch (result) {
    case 1: return IDOK;
    case 6: return IDYES;
    case 7: return IDNO;
    // Reached when the box was closed without Ok, Yes or No. A Yes/No box therefore can answer
    // IDCANCEL, although it shows no Cancel button.
    default: return buttons == kDialogOk ? IDOK : IDCANCEL;  // a box with only Ok answers Ok
  }
}

}  // namespace

TWinControl* MainWindow() {
  // An explicitly set window wins over the application's form; setting null returns to the lookup
  // below. A null main form fails the cast and is returned as null.
  if (MainWindowSlot() != nullptr) return MainWindowSlot();
  if (Application == nullptr) return nullptr;
  TCustomForm* main = Application->MainForm();
  if (auto* std_form = dynamic_cast<TQXStdForm*>(main); std_form != nullptr && std_form->ClientPanel() != nullptr)
    return std_form->ClientPanel();
  return main;
}

void SetMainWindow(TWinControl* window) { MainWindowSlot() = window; }

// --- TQXMessageBox ---

TQXMessageBox::TQXMessageBox(TComponent* owner) : TQXCustomDialog(owner) {
  TQXLayout* client = ClientLayout();
  client->SetKind(lkRow);
  client->SetMargin(10);
  client->SetSpacing(10);

  timer_ = new TTimer(this);
  // Stays off until BeforeShow finds a positive AutoCloseMs.
  timer_->SetEnabled(false);
  timer_->SetInterval(100);
  timer_->SetOnTimer([this](TObject*) { TimerTick(); });

  countdown_bar_ = CreateInLayout<TQXProgressBar>();
  countdown_bar_->SetOrientation(1);
  countdown_bar_->SetTextMode(0);
  countdown_bar_->SetFrameWidth(0);
  countdown_bar_->SetSkinKind(0);
  countdown_bar_->SetHorzSizeMode(2);
  countdown_bar_->SetItemWidth(8);
  countdown_bar_->SetParentColor(true);
  countdown_bar_->BarColor = countdown_bar_->Color();
  countdown_bar_->SetVisible(false);

  // The column is kept in a variable because the next call makes its inner row current. Image and
  // text go into that row, and the check box later goes into the column beneath it.
  TQXLayout* column = OpenSubLayout(lkColumn, 0, 0);
  OpenSubLayout(lkRow, 0, 0);
  image_panel_ = CreateInLayout<TQXImagePanel>();
  image_panel_->Constraints()->SetMinWidth(32);
  image_panel_->Constraints()->SetMinHeight(32);
  image_panel_->SetItemWidth(20);
  image_panel_->Image()->SetStyle(9);
  image_panel_->Image()->SetMargin(0);
  image_panel_->SetFrameWidth(0);
  image_panel_->SetOption(poFullRepaint, true);
  image_panel_->SetDoubleBuffered(true);
  image_panel_->SetParentColor(true);
  // The qualified name calls the base class's SetVisible directly, bypassing any override in the
  // image panel.
  image_panel_->TQXCustomPanel::SetVisible(true);
  text_panel_ = CreateInLayout<TQXImagePanel>();
  text_panel_->SetItemWidth(80);
  text_panel_->SetFrameWidth(0);
  text_panel_->SetOption(poFullRepaint, true);
  text_panel_->SetDoubleBuffered(true);
  text_panel_->SetParentColor(true);
  // Messages carry their own line breaks ("\r").
  text_panel_->Text()->SetTextStyle(TTextStyle{tsVertAlignCenter, tsHorizAlignLeft, tsMultiline});
  text_panel_->TQXCustomPanel::SetVisible(true);
  // Without this step the check box would be placed in the row, to the right of the text.
  SetCurrentLayout(column);
  dont_ask_check_box_ = CreateCheckBox("Больше не спрашивать", nullptr);
  dont_ask_check_box_->SetVisible(false);

  // The buttons stand centred: a second stretching row after them.
  ButtonLayout()->AddRow();
  GetCaptionContainer()->SetText("");
  Header()->IconButton()->SetVisible(false);
  OkButton()->SetHint("Согласиться");
  CancelButton()->SetHint("Не согласиться");
  SetCurrentLayout(client);
}

// AutoCloseMs is read here, so it has to be set before the box is shown. The bar starts full and
// the elapsed time at zero.
void TQXMessageBox::BeforeShow() {
  TQXCustomDialog::BeforeShow();
  if (AutoCloseMs <= 0) return;
  last_tick_ = GetTickCount();
  elapsed_ = 0;
  timer_->SetEnabled(true);
  countdown_bar_->SetMax(AutoCloseMs);
  countdown_bar_->SetPosition(AutoCloseMs);
  countdown_bar_->SetVisible(true);
}

void TQXMessageBox::TimerTick() {
  const uint32_t now = GetTickCount();
  const uint32_t passed = TickDiff(last_tick_, now);
  // Updated before the pointer test so that time spent over the box is dropped. Otherwise the
  // first tick after the pointer leaves would count the whole stay at once.
  last_tick_ = now;
  // Time the pointer spends over the box does not count: the user is reading.
  TPoint p;
  GetMousePos(p);
  const TRect r = GetScreenRect();
  if (p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom) return;
  // Adds measured time rather than a fixed 100 ms, so late timer events do not stretch the
  // countdown. The comparison below is strict: with AutoCloseMs 3000, an elapsed time of exactly
  // 3000 keeps the box open and 3100 closes it.
  elapsed_ += static_cast<int32_t>(passed);
  countdown_bar_->SetPosition(countdown_bar_->Max() - elapsed_);
  if (elapsed_ > AutoCloseMs) Close();
}

// --- the short forms ---

int32_t ShowMessageBox(const std::string& image_address, const std::string& caption, const std::string& message,
                       uint8_t buttons, TComponent* target, int32_t auto_close_ms) {
  // The smart pointer frees the box also when a step below raises. The scope covers only the
  // construction, so the caller's layout is current again before the modal loop starts.
  std::unique_ptr<TQXMessageBox> box;
  {
    TLayoutScope scope;  // the box's constructor leaves its own layout current
    box.reset(new TQXMessageBox(nullptr));
  }
  if (target != nullptr)
    box->SetTarget(target);
  else
    box->SetPosition(2);
  if (!image_address.empty()) {
    box->ImagePanel()->Image()->SetImageName(image_address);
    box->GetIconContainer()->SetImageName(image_address);
  }
  box->TextPanel()->Text()->SetText(message);
  box->SetButtons(buttons);
  // Ctrl+Enter means Ok only when the box offers Ok.
  box->OkAction()->SetVisible((buttons & kDialogOk) != 0);
  box->GetCaptionContainer()->SetText(caption);
  box->SetParent(MainWindow());
  // Comes after the image, text, buttons, caption and parent are set, so that the fitting sees the
  // final content.
  box->FitToMinSize();
  box->AutoCloseMs = auto_close_ms;
  return box->ShowModal();
}

// Takes the message first and the caption second, the reverse of Confirm and ShowInfo. Both are
// strings, so a swapped call still compiles.
void ShowError(const std::string& message, const std::string& caption) {
  ShowMessageBox("res>error", caption, message, kDialogOk);
}

// Result 6 is Yes; No and closing the box both give false.
bool Confirm(const std::string& caption, const std::string& message, TComponent* target) {
  return ShowMessageBox("res>help", caption, message, kDialogYes | kDialogNo, target) == 6;
}

void ShowInfo(const std::string& caption, const std::string& message, int32_t auto_close_ms) {
  ShowMessageBox("res>info", caption, message, kDialogOk, nullptr, auto_close_ms);
}

// --- the unit ---

void MessageBoxesInitialize() {
  NotificationHook() = [](const std::string& text, const std::string& caption) { NotifyInfo(text, caption); };
  SetMessageBoxHandler(&PlatformMessageBox);
  // Copies the current hooks, changes one member and writes the set back, so hooks installed by
  // others survive. The finalization clears its member the same way.
  TUIHooks hooks = UIHooks();
  hooks.NotifyInfo = [](const std::string& text, const std::string& caption) { NotifyInfo(text, caption); };
  SetUIHooks(std::move(hooks));
}

void MessageBoxesFinalize() {
  TUIHooks hooks = UIHooks();
  hooks.NotifyInfo = nullptr;
  SetUIHooks(std::move(hooks));
  SetMessageBoxHandler(nullptr);
  NotificationHook() = nullptr;
  // The hooks are cleared before the notification window is deleted, so no call through them can
  // reach it during or after the deletion.
  if (TQXPopupWindow* window = NotificationWindow()) delete window;
  SetMainWindow(nullptr);
}

}  // namespace qx
