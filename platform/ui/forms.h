// Top-level forms, the application object with its message loop, the screen and the clipboard.
//
// The message loop. Posted messages form one FIFO on the main thread, drained by the loop after
// the handler that posted them has returned; a message for a destroyed window is dropped.
// HandleMessage waits for and handles one round of events; loops nest (modal forms, progress,
// popups). No exception crosses into the window system: every entry from it catches and hands the
// exception to Application->HandleException, which is silent for EAbort.
//
// Start-up. StartUI makes the window system's application object and Application, and installs
// the hooks through which the lower subsystems reach the user interface (ui_hooks.h); StopUI undoes
// both. Everything here runs on the main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/canvas.h"
#include "platform/ui/controls.h"

namespace qx {

enum TPosition : uint8_t { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter,
                           poDesktopCenter, poMainFormCenter, poOwnerFormCenter };
enum TFormBorderStyle : uint8_t { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TWindowState : uint8_t { wsNormal, wsMinimized, wsMaximized };
enum TCloseAction : uint8_t { caNone, caHide, caFree, caMinimize };
using TModalResult = int32_t;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;

// Frees a form from the loop (TCustomForm::Release).
constexpr uint32_t CM_RELEASE = CM_BASE + 33;

class TCustomForm : public TWinControl {
  QX_CLASS(TCustomForm, TWinControl)

public:
  explicit TCustomForm(TComponent* owner);
  ~TCustomForm() override;

  TWinControl* ActiveControl() const { return active_control_; }
  void SetActiveControl(TWinControl* control);
  // Runs the exit and enter chains between the last focused control and control; false when the
  // form is going away.
  bool SetFocusedControl(TWinControl* control);
  // Moves the focus to control when the form is showing, else remembers it as the active control.
  void FocusControl(TWinControl* control);
  bool KeyPreview() const { return key_preview_; }
  void SetKeyPreview(bool v) { key_preview_ = v; }
  TPosition Position() const { return position_; }
  void SetPosition(TPosition p) { position_ = p; }
  TFormBorderStyle BorderStyle() const { return border_style_; }
  void SetBorderStyle(TFormBorderStyle style);
  TWindowState WindowState() const { return window_state_; }
  void SetWindowState(TWindowState state);
  bool Active() const { return active_; }
  // The window's icon (the window system shows it in its title bar and task list); a copy of the
  // bitmap is kept. Nil or an empty bitmap: none.
  void SetIcon(const TBitmap* icon);
  const TBitmap* Icon() const { return icon_.get(); }

  TModalResult ModalResult() const { return modal_result_; }
  void SetModalResult(TModalResult result) { modal_result_ = result; }
  // Runs a nested loop until ModalResult is set (mrCancel when the application terminates).
  TModalResult ShowModal();
  bool Modal() const { return modal_; }
  void Close();
  // Frees the form once the loop gets back to it.
  void Release();

  std::function<void(TObject* sender, bool& can_close)> OnCloseQuery;
  std::function<void(TObject* sender, TCloseAction& action)> OnClose;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;

  void Dispatch(TMessage& message) override;
  bool Showing() const override { return TWinControl::Showing(); }

protected:
  void CreateParams(TCreateParams& params) override;
  void CreateWnd() override;
  virtual bool CloseQuery();
  // A top-level form's size limits include what it answers to WM_GETMINMAXINFO.
  void ConstrainedResize(int32_t& min_width, int32_t& min_height, int32_t& max_width,
                         int32_t& max_height) override;

private:
  friend class TApplication;
  friend class TWinControl;
  void DialogKey(TMessage& m);
  void DefocusControl(TWinControl* control, bool removing);
  void Activated(bool active);
  void PlaceOnShow();

  TWinControl* active_control_ = nullptr;
  TWinControl* focused_control_ = nullptr;
  TWinControl* last_focused_ = nullptr;
  bool key_preview_ = false;
  TPosition position_ = poDesigned;
  TFormBorderStyle border_style_ = bsSizeable;
  TWindowState window_state_ = wsNormal;
  bool active_ = false;
  bool modal_ = false;
  TModalResult modal_result_ = mrNone;
  TRect normal_bounds_;
  bool placed_ = false;
  int focus_count_ = 0;
  std::unique_ptr<TBitmap> icon_;
};

class TForm : public TCustomForm {
  QX_CLASS(TForm, TCustomForm)

public:
  explicit TForm(TComponent* owner) : TCustomForm(owner) {}
};

// The application object: the message loop, the application window (a handle that takes posted
// messages without being a control), the main form and the exception handler.
void ResetTerminatedForTests();

class TApplication : public TComponent {
  QX_CLASS(TApplication, TComponent)

public:
  explicit TApplication(TComponent* owner);
  ~TApplication() override;

  // The application window's handle: messages posted or sent to it go to the hooks.
  HWND Handle() const { return handle_; }
  // A hook sees every message of the application window first; true ends its handling.
  void HookMainWindow(std::function<bool(TMessage&)> hook);
  void UnhookMainWindow();

  TCustomForm* MainForm() const { return main_form_; }
  // The first form made becomes the main form.
  template <class F>
  F* CreateForm() {
    F* form = new F(this);
    if (main_form_ == nullptr) main_form_ = form;
    return form;
  }
  void SetMainForm(TCustomForm* form) { main_form_ = form; }
  // Shows the main form and loops until Terminate or the main form closes.
  void Run();
  // Waits for the next events and handles them (one round).
  void HandleMessage();
  // Handles whatever is pending, posted messages included, without waiting.
  void ProcessMessages();
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }
  void ModalStarted();
  void ModalFinished();
  int ModalLevel() const { return modal_level_; }
  bool Active() const { return active_; }

  // Call inside a catch block: EAbort is dropped; anything else goes to OnException or, without
  // one, to ShowException.
  void HandleException(TObject* sender);
  void ShowException(const Exception& e);
  std::function<void(TObject* sender, const Exception& e)> OnException;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  std::function<void(TMessage& msg, bool& handled)> OnMessage;
  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& title) { title_ = title; }

  void SetActive(bool active);

  // Hover hints, as the class library shows them: once the pointer has rested HintPause ms on a
  // control whose hints show (TControl::HintsShown), its hint (the part before "|"; the nearest
  // parent's when its own is empty) shows below the pointer; HintShortPause when a hover hint
  // showed a moment ago. It goes after HintHidePause ms, when the pointer moves to another control
  // or leaves the program's windows, and at a button, wheel or key, after which that control shows
  // none until the pointer comes back to it. No hover hint shows while the mouse is captured or a
  // hint of ActivateHint shows.
  bool ShowHint() const { return show_hint_; }
  void SetShowHint(bool v);
  uint32_t HintPause = 500;
  uint32_t HintShortPause = 50;
  uint32_t HintHidePause = 2500;
  // The hover hint showing now; "" when none.
  const std::string& HoverHint() const;

  // The hint window: shows the text (lines broken by "\r\n") with its top-left corner at a screen
  // point, replacing a hint shown before; CancelHint hides it.
  void ActivateHint(TPoint screen_point, const std::string& text);
  void CancelHint();
  // The text of the hint activated last and not cancelled since; "" when none.
  const std::string& ActiveHint() const { return hint_text_; }
  TPoint ActiveHintPoint() const { return hint_point_; }

private:
  friend class TCustomForm;
  friend void ResetTerminatedForTests();
  void WndProc(TMessage& m);

  HWND handle_ = 0;
  std::vector<std::function<bool(TMessage&)>> hooks_;
  TCustomForm* main_form_ = nullptr;
  bool terminated_ = false;
  bool active_ = false;
  int modal_level_ = 0;
  std::string title_;
  std::string hint_text_;
  TPoint hint_point_{};
  bool show_hint_ = true;
};

extern TApplication* Application;

// The screen: size, work area (with its change signal), the cursor override, cursors by value.
class TScreen {
public:
  int32_t Width() const;
  int32_t Height() const;
  TRect WorkAreaRect() const;
  static constexpr int PixelsPerInch = 96;
  // Shown everywhere while not crDefault.
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor cursor);
  HCURSOR Cursors(TCursor cursor) const;
  // Called after the work area or the screen size changed (also sent to top-level forms as
  // WM_SETTINGCHANGE SPI_SETWORKAREA and WM_DISPLAYCHANGE).
  std::vector<std::function<void()>> OnWorkAreaChanged;
  TCustomForm* ActiveForm() const;
  int FormCount() const;
  TCustomForm* Forms(int index) const;

private:
  TCursor cursor_ = crDefault;
};

TScreen& Screen();

// The system's fixed metrics (one table of the Windows defaults) and the screen's.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXVSCROLL = 2;
constexpr int SM_CYHSCROLL = 3;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXFULLSCREEN = 16;
constexpr int SM_CYFULLSCREEN = 17;
constexpr int SM_CXDOUBLECLK = 36;
constexpr int SM_CYDOUBLECLK = 37;
constexpr int SM_CXDRAG = 68;
constexpr int SM_CYDRAG = 69;
int GetSystemMetrics(int index);
// The system's drag detection: the pointer left the drag rectangle (SM_CXDRAG by SM_CYDRAG,
// centred on the press point).
bool DragDetected(TPoint press_point, TPoint pointer);
constexpr uint32_t SPI_GETWHEELSCROLLLINES = 104;
// SPI_GETWORKAREA fills a TRect, SPI_GETWHEELSCROLLLINES a uint32_t; false for anything else.
bool SystemParametersInfo(uint32_t action, void* out);
constexpr uint32_t kDoubleClickTime = 500;
constexpr uint32_t kCaretBlinkTime = 530;
inline uint32_t GetDoubleClickTime() { return kDoubleClickTime; }
inline uint32_t GetCaretBlinkTime() { return kCaretBlinkTime; }

// The clipboard: text, and pictures as 32-bit bitmaps.
class TClipboard {
public:
  std::string AsText() const;
  void SetAsText(const std::string& text);
  bool HasText() const;
  // The bitmap's pixels replace what the clipboard held.
  void SetAsBitmap(const TBitmap& bitmap);
  // The clipboard's picture into out (32 bits a pixel); false (out untouched) when it holds none.
  bool GetAsBitmap(TBitmap& out) const;
  void Clear();
};

TClipboard& Clipboard();

// The window system's id of the top-level window that holds the window: what another process
// names it by. 0 for an unknown handle.
uint32_t NativeWindowId(HWND hwnd);
// The form's window stays above a window of another process given by its window-system id (the
// owner that process named, as the job manager's window stays above the program's main window);
// 0, or an id the window system does not know, changes nothing.
void KeepAboveForeignWindow(TCustomForm* form, uint32_t native_id);

// Makes the window system's application object and Application and installs the UI hooks. argc
// and argv must live until StopUI.
void StartUI(int& argc, char** argv);
// Frees Application (and the forms it owns), removes the hooks and the window system's object.
void StopUI();
bool UIStarted();

// Message box of the UI (the hook lower subsystems call, and the application's error box); answers
// IDOK and friends.
int UIMessageBox(const std::string& text, const std::string& caption, uint32_t flags);
// The message box of the control library, installed by it at start-up: UIMessageBox shows that one
// instead of the window system's. It answers below 0 when it cannot show a box now (no window to
// show it in yet), and the window system's box is shown. Nil: the window system's box.
using TMessageBoxHandler = std::function<int(const std::string& text, const std::string& caption, uint32_t flags)>;
void SetMessageBoxHandler(TMessageBoxHandler handler);
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr uint32_t MB_OK = 0x0;
constexpr uint32_t MB_OKCANCEL = 0x1;
constexpr uint32_t MB_YESNOCANCEL = 0x3;
constexpr uint32_t MB_YESNO = 0x4;
constexpr uint32_t MB_ICONERROR = 0x10;
constexpr uint32_t MB_ICONQUESTION = 0x20;
constexpr uint32_t MB_ICONWARNING = 0x30;
constexpr uint32_t MB_ICONINFORMATION = 0x40;

}  // namespace qx
