// The application object, the screen, the clipboard, message boxes and the start of the UI with
// the hooks it installs for the lower subsystems.

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QImage>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include "platform/ui/canvas.h"
#include "platform/ui/forms.h"
#include "platform/ui/timers.h"
#include "platform/ui/ui_internal.h"

namespace qx {

// Connects the class library's application, screen, clipboard and message boxes to Qt, and keeps
// the state they share in file-level globals. StartUI creates the Qt application, the event pump
// and Application in that order, then fills a table of hooks through which lower subsystems reach
// the UI; StopUI takes all this down again. In between, Run pumps messages until termination, and
// exceptions from handlers end in HandleException, which reports through OnException or a message
// box. Hover hints are a small state machine around one timer, driven by pointer and input
// notices. Screen queries consult an override before Qt, so sizes can be set without a real
// display.
TApplication* Application = nullptr;

namespace {

// Doubles as the "UI is running" flag: it is null before StartUI and after StopUI, and the
// functions below test it before they touch Qt.
QApplication* g_qt_app = nullptr;
ui_internal::TMessageBoxResponder g_responder;
ui_internal::TMessageBoxShownHandler g_box_shown;
std::string g_box_picture_path;
// Asked after g_responder and before the Qt box; a negative answer means the Qt box is to be shown
// after all.
TMessageBoxHandler g_message_box_handler;

// While active, these rectangles replace the real screen in Width, Height and WorkAreaRect, and
// the real screen's change signals are ignored.
struct TScreenOverride {
  bool active = false;
  TRect screen;
  TRect work_area;
} g_screen_override;

QMetaObject::Connection g_work_area_connection;
QMetaObject::Connection g_geometry_connection;

// False on every thread while the UI is not started; the null test has to come first because the
// thread is asked of the application object.
bool OnMainThread() { return g_qt_app != nullptr && QThread::currentThread() == g_qt_app->thread(); }

// Right and Bottom are exclusive here, while QRect::right() is x + width - 1, so the edges are
// computed from the size: x = 0 and width = 1920 give Right = 1920, not 1919.
TRect ToRect(const QRect& r) { return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()}; }

void SendToTopLevelForms(uint32_t msg, uintptr_t wparam) {
  // A copy, so that a form list changed by a message handler does not upset the loop; a form added
  // meanwhile does not get this message.
  std::vector<TCustomForm*> forms = ui_internal::AllForms();
  for (TCustomForm* f : forms)
    if (f->Parent() == nullptr && f->HandleAllocated()) SendMessage(f->Handle(), msg, wparam, 0);
}

}  // namespace

namespace ui_internal {

// The list is a local static built on first use, so it is ready whatever the order in which other
// globals are initialised. Callers get the list itself, not a copy.
std::vector<TCustomForm*>& AllForms() {
  static std::vector<TCustomForm*> forms;
  return forms;
}

void SetMessageBoxResponder(TMessageBoxResponder responder) { g_responder = std::move(responder); }
void SetMessageBoxShownHandler(TMessageBoxShownHandler handler, std::string picture_path) {
  g_box_shown = std::move(handler);
  g_box_picture_path = std::move(picture_path);
}

void SetScreenOverride(bool active, const TRect& screen, const TRect& work_area) {
  // The work area in effect is read before and after the switch, so turning the override on,
  // changing it or turning it off notifies only when the result differs. A change of the screen
  // rectangle alone notifies nobody.
  TRect old_work = Screen().WorkAreaRect();
  g_screen_override = {active, screen, work_area};
  if (Screen().WorkAreaRect() != old_work) NotifyWorkAreaChanged();
}

void NotifyWorkAreaChanged() {
  Guarded(Application, [] {
    // Copied because a handler may add or remove handlers while it runs. The handlers come before
    // the message to the forms; one that raises ends the lambda, so later handlers and the forms
    // are then not told.
    std::vector<std::function<void()>> handlers = Screen().OnWorkAreaChanged;
    for (auto& h : handlers)
      if (h) h();
    SendToTopLevelForms(WM_SETTINGCHANGE, SPI_SETWORKAREA);
  });
}

// Must be called from within a catch block, since the exception is taken by rethrowing it. Without
// an Application there is nobody to show it, so it goes to stderr; EAbort is dropped silently
// either way.
void HandleEntryException(TObject* sender) {
  if (Application != nullptr) {
    Application->HandleException(sender);
    return;
  }
  try {
    throw;
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Unhandled exception: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "Unhandled exception\n");
  }
}

}  // namespace ui_internal

// --- TApplication ---

TApplication::TApplication(TComponent* owner) : TComponent(owner) {
  // The registered callback holds this object's address, so the handle has to be unregistered
  // before the object is gone.
  handle_ = ui_internal::RegisterHandle([this](TMessage& m) { WndProc(m); });
}

TApplication::~TApplication() {
  Destroying();
  // The owned components are destroyed while the handle is still registered, so a message sent to
  // it during their destruction still reaches WndProc.
  DestroyComponents();
  ui_internal::UnregisterHandle(handle_);
}

void TApplication::HookMainWindow(std::function<bool(TMessage&)> hook) { hooks_.push_back(std::move(hook)); }

void TApplication::UnhookMainWindow() { hooks_.clear(); }

void TApplication::WndProc(TMessage& m) {
  // A hook may call UnhookMainWindow, which would destroy the very function being run; the copy
  // keeps it alive. Hooks run in the order they were added, and the first to return true keeps the
  // message from the rest.
  std::vector<std::function<bool(TMessage&)>> hooks = hooks_;
  for (auto& hook : hooks)
    if (hook && hook(m)) return;
}

// The termination flag is looked at only between messages, so the handler that sets it finishes
// first. An exception from a message does not end the loop, because HandleMessage catches it.
void TApplication::Run() {
  if (main_form_ != nullptr) main_form_->Show();
  while (!terminated_) HandleMessage();
}

void TApplication::HandleMessage() {
  try {
    ui_internal::PumpEvents(true);
  } catch (...) {
    HandleException(this);
  }
}

void TApplication::ProcessMessages() {
  // Bounded: a handler that posts to itself forever must not hang the caller.
  for (int round = 0; round < 1000; ++round) {
    // Caught inside the loop, so a handler that raises costs one round and the messages still
    // queued get their turn.
    try {
      ui_internal::PumpEvents(false);
    } catch (...) {
      HandleException(this);
    }
    if (ui_internal::QueueEmpty()) break;
  }
}

void TApplication::ModalStarted() { ++modal_level_; }

void TApplication::ModalFinished() {
  // An unmatched call leaves the level at zero instead of making it negative.
  if (modal_level_ > 0) --modal_level_;
}

void TApplication::HandleException(TObject* sender) {
  // A bare throw with no exception in flight would end the process.
  if (!std::current_exception()) return;  // not called from a handler
  auto report = [&](const Exception& e) {
    try {
      if (OnException)
        OnException(sender, e);
      else
        ShowException(e);
    } catch (...) {
      // The handler of errors must not raise into the window system.
    }
  };
  // The first matching clause wins, so EAbort has to stand before the broader classes to stay
  // silent. Standard and unknown exceptions are wrapped in an Exception, so OnException receives
  // one type whatever was thrown.
  try {
    throw;
  } catch (const EAbort&) {
  } catch (const Exception& e) {
    report(e);
  } catch (const std::exception& e) {
    report(Exception(e.what()));
  } catch (...) {
    report(Exception("Unknown exception"));
  }
}

void TApplication::ShowException(const Exception& e) {
  UIMessageBox(e.Message(), title_, MB_OK | MB_ICONERROR);
}

void TApplication::SetActive(bool active) {
  if (active_ == active) return;
  // Set before the events, so a handler that asks sees the new state, and a nested call with the
  // same value returns at once.
  active_ = active;
  if (active && OnActivate) OnActivate(this);
  if (!active && OnDeactivate) OnDeactivate(this);
  // Every top-level form hears of the program's activation, as WM_ACTIVATEAPP.
  SendToTopLevelForms(WM_ACTIVATEAPP, active ? 1 : 0);
}

namespace {

void ShowHintWindow(TPoint screen_point, const std::string& text) {
  if (g_qt_app == nullptr) return;
  QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  // The text as it is, never read as markup, broken only where it says so.
  QToolTip::showText(QPoint(screen_point.X, screen_point.Y),
                     QStringLiteral("<p style='white-space:pre'>") + shown.toHtmlEscaped() + QStringLiteral("</p>"));
}

// How far below the pointer a hover hint starts: past the arrow of the cursor.
constexpr int32_t kHintCursorMargin = 20;

// The hover hint's state. The control is only compared with the one found under the pointer
// again, never used itself: it may be gone by then.
struct THoverHint {
  // One timer serves both pauses: while shown is false its tick shows the hint, while shown is
  // true its tick hides it. It is created by the first ArmHoverHint.
  std::unique_ptr<TTimer> timer;
  const TControl* control = nullptr;
  TPoint point;  // where the pointer was last
  // The hint found for the control when the pointer came to it; compared again before showing, so
  // a hint that changed during the pause is not shown.
  std::string text;
  bool shown = false;
  // Set by input; keeps the hint away until the pointer finds another control or text, or leaves.
  bool suppressed = false;
};
THoverHint g_hover;

// The part before the first bar: "Open|Opens a file" gives "Open". Without a bar find returns npos
// and the whole hint is taken; "|Opens a file" gives an empty text.
std::string ShortHint(const std::string& hint) { return hint.substr(0, hint.find('|')); }

// The control under a screen point (a windowless child of the window there included) and the
// hint it shows there; "" when it shows none.
const TControl* HintControlAt(TPoint p, std::string& text) {
  text.clear();
  TWinControl* window = ui_internal::WindowAtScreenPoint(p);
  if (window == nullptr) return nullptr;
  TControl* control = window;
  // Only a windowless child takes the window's place; when the child found is itself a window, the
  // outer window stays the answer.
  if (TControl* child = window->ControlAtPos(window->ScreenToClient(p), true);
      child != nullptr && dynamic_cast<TWinControl*>(child) == nullptr)
    control = child;
  // The innermost control decides whether hints are shown at all; the text then comes from the
  // nearest control up the parent chain whose short hint is not empty. The control is returned
  // even without a text, so null means no window under the point.
  if (control->HintsShown())
    for (const TControl* c = control; c != nullptr && text.empty(); c = c->Parent()) text = ShortHint(c->Hint());
  return control;
}

void HideHoverHint() {
  // Stopped before the test of shown, so this also cancels a hint that is still waiting to appear.
  if (g_hover.timer) g_hover.timer->SetEnabled(false);
  if (!g_hover.shown) return;
  g_hover.shown = false;
  // A hint of ActivateHint in its place stays.
  if (g_qt_app != nullptr && (Application == nullptr || Application->ActiveHint().empty())) QToolTip::hideText();
}

void ArmHoverHint(uint32_t ms);

void HoverHintTimer() {
  // Makes each tick a single shot; ArmHoverHint starts the timer again when another pause is
  // needed.
  g_hover.timer->SetEnabled(false);
  if (g_hover.shown) {
    HideHoverHint();  // the hide pause is over
    return;
  }
  // Things may have changed during the pause: input seen, the mouse captured, or a hint of
  // ActivateHint on the screen. Each of them cancels this showing.
  if (Application == nullptr || g_hover.suppressed || GetCapture() != 0 || !Application->ActiveHint().empty()) return;
  const TPoint p = g_hover.point;
  std::string text;
  if (HintControlAt(p, text) != g_hover.control || text.empty() || text != g_hover.text) return;
  ShowHintWindow({p.X, p.Y + kHintCursorMargin}, text);
  g_hover.shown = true;
  // With shown now true, the next tick hides the hint. Control and text stay remembered, so it
  // does not come back while the pointer rests on the same control.
  ArmHoverHint(Application->HintHidePause);
}

void ArmHoverHint(uint32_t ms) {
  if (!g_hover.timer) {
    g_hover.timer = std::make_unique<TTimer>(nullptr);
    g_hover.timer->SetEnabled(false);
    g_hover.timer->SetOnTimer([](TObject*) { HoverHintTimer(); });
  }
  // Turning the timer off and on starts the pause from the beginning, and a pause of 0 becomes 1
  // ms.
  g_hover.timer->SetEnabled(false);
  g_hover.timer->SetInterval(std::max<uint32_t>(ms, 1));
  g_hover.timer->SetEnabled(true);
}

}  // namespace

namespace ui_internal {

void HintPointerAt(TPoint screen_point) {
  if (Application == nullptr) return;
  // Recorded even when nothing else changed, so the hint appears where the pointer came to rest
  // and not where it entered the control.
  g_hover.point = screen_point;
  std::string text;
  const TControl* control = HintControlAt(screen_point, text);
  // Moving within the same control leaves a running pause alone; restarting it here would hold the
  // hint back for as long as the pointer moves.
  if (control == g_hover.control && text == g_hover.text) return;
  // Has to be read before HideHoverHint clears it. Coming straight from a visible hint, the next
  // one uses HintShortPause instead of HintPause.
  const bool was_shown = g_hover.shown;
  HideHoverHint();
  g_hover.control = control;
  g_hover.text = text;
  g_hover.suppressed = false;
  if (!text.empty() && Application->ShowHint())
    ArmHoverHint(was_shown ? Application->HintShortPause : Application->HintPause);
}

void HintPointerGone() {
  HideHoverHint();
  // Forgetting the control makes a return to it count as a new arrival, with a fresh pause and no
  // suppression.
  g_hover.control = nullptr;
  g_hover.text.clear();
  g_hover.suppressed = false;
}

void HintInputSeen() {
  HideHoverHint();
  g_hover.suppressed = true;
}

}  // namespace ui_internal

void TApplication::SetShowHint(bool v) {
  show_hint_ = v;
  // Hides a visible hover hint and cancels a waiting one. Turning hints on again starts nothing
  // until the pointer reaches another control or text.
  if (!v) HideHoverHint();
}

const std::string& TApplication::HoverHint() const {
  // The result is a reference, so the empty case needs a string that outlives the call.
  static const std::string none;
  return g_hover.shown ? g_hover.text : none;
}

void TApplication::ActivateHint(TPoint screen_point, const std::string& text) {
  hint_text_ = text;
  hint_point_ = screen_point;
  g_hover.shown = false;  // this one replaces a hover hint
  ShowHintWindow(screen_point, text);
}

void TApplication::CancelHint() {
  hint_text_.clear();
  hint_point_ = {};
  if (g_qt_app != nullptr) QToolTip::hideText();
}

// --- TScreen ---

TScreen& Screen() {
  static TScreen screen;
  return screen;
}

int32_t TScreen::Width() const {
  if (g_screen_override.active) return g_screen_override.screen.Right - g_screen_override.screen.Left;
  QScreen* s = g_qt_app != nullptr ? QGuiApplication::primaryScreen() : nullptr;
  return s != nullptr ? s->geometry().width() : 0;
}

int32_t TScreen::Height() const {
  if (g_screen_override.active) return g_screen_override.screen.Bottom - g_screen_override.screen.Top;
  QScreen* s = g_qt_app != nullptr ? QGuiApplication::primaryScreen() : nullptr;
  return s != nullptr ? s->geometry().height() : 0;
}

TRect TScreen::WorkAreaRect() const {
  if (g_screen_override.active) return g_screen_override.work_area;
  QScreen* s = g_qt_app != nullptr ? QGuiApplication::primaryScreen() : nullptr;
  return s != nullptr ? ToRect(s->availableGeometry()) : TRect{};
}

HCURSOR TScreen::Cursors(TCursor cursor) const {
  switch (cursor) {
    case crCross: return IDC_CROSS;
    case crIBeam: return IDC_IBEAM;
    case crSizeNESW: return IDC_SIZENESW;
    case crSizeNS: return IDC_SIZENS;
    case crSizeNWSE: return IDC_SIZENWSE;
    case crSizeWE: return IDC_SIZEWE;
    case crUpArrow: return IDC_UPARROW;
    case crHourGlass: return IDC_WAIT;
    case crNo: return IDC_NO;
    case crAppStart: return IDC_APPSTARTING;
    case crHelp: return IDC_HELP;
    case crHandPoint: return IDC_HAND;
    case crSizeAll: return IDC_SIZEALL;
    default: return IDC_ARROW;
  }
}

// Qt keeps override cursors on a stack. At most one entry is kept there: the old one is popped
// before the new one is pushed, and crDefault pushes nothing.
void TScreen::SetCursor(TCursor cursor) {
  if (cursor_ == cursor) return;
  TCursor old = cursor_;
  cursor_ = cursor;
  if (g_qt_app == nullptr) return;
  if (old != crDefault) QGuiApplication::restoreOverrideCursor();
  if (cursor != crDefault) {
    static const struct {
      HCURSOR id;
      Qt::CursorShape shape;
    } kShapes[] = {{IDC_CROSS, Qt::CrossCursor},         {IDC_IBEAM, Qt::IBeamCursor},
                   {IDC_SIZENESW, Qt::SizeBDiagCursor},  {IDC_SIZENS, Qt::SizeVerCursor},
                   {IDC_SIZENWSE, Qt::SizeFDiagCursor},  {IDC_SIZEWE, Qt::SizeHorCursor},
                   {IDC_UPARROW, Qt::UpArrowCursor},     {IDC_WAIT, Qt::WaitCursor},
                   {IDC_NO, Qt::ForbiddenCursor},        {IDC_APPSTARTING, Qt::BusyCursor},
                   {IDC_HELP, Qt::WhatsThisCursor},      {IDC_HAND, Qt::PointingHandCursor},
                   {IDC_SIZEALL, Qt::SizeAllCursor}};
    // crNone has no case in Cursors and comes back as the arrow, which the table does not list, so
    // the blank shape chosen here survives the loop.
    Qt::CursorShape shape = cursor == crNone ? Qt::BlankCursor : Qt::ArrowCursor;
    for (const auto& s : kShapes)
      if (s.id == Cursors(cursor)) shape = s.shape;
    QGuiApplication::setOverrideCursor(QCursor(shape));
  }
}

// The form holding the focused control; null when no control of this library has the focus.
TCustomForm* TScreen::ActiveForm() const {
  TWinControl* focus = FindControl(GetFocus());
  return focus != nullptr ? GetParentForm(focus) : nullptr;
}

int TScreen::FormCount() const { return static_cast<int>(ui_internal::AllForms().size()); }

TCustomForm* TScreen::Forms(int index) const {
  auto& forms = ui_internal::AllForms();
  if (index < 0 || index >= static_cast<int>(forms.size()))
    RaiseListIndexError(index);
  return forms[static_cast<size_t>(index)];
}

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN: return Screen().Width();
    case SM_CYSCREEN: return Screen().Height();
    case SM_CXFULLSCREEN: {
      TRect r = Screen().WorkAreaRect();
      return r.Right - r.Left;
    }
    case SM_CYFULLSCREEN: {
      TRect r = Screen().WorkAreaRect();
      // Unlike the width, the height leaves room for a caption: a work area 1040 high gives 1040 -
      // 19 = 1021.
      return r.Bottom - r.Top - GetSystemMetrics(SM_CYCAPTION);
    }
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return 17;
    case SM_CYCAPTION: return 19;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 4;
    case SM_CXDRAG:
    case SM_CYDRAG: return 4;
    default: return 0;
  }
}

bool DragDetected(TPoint press_point, TPoint pointer) {
  // Half of the 4-pixel drag size is allowed to each side: a move of 2 pixels is still a click,
  // and 3 pixels along either axis start a drag.
  return std::abs(pointer.X - press_point.X) > GetSystemMetrics(SM_CXDRAG) / 2 ||
         std::abs(pointer.Y - press_point.Y) > GetSystemMetrics(SM_CYDRAG) / 2;
}

// The caller's out must point to the type that goes with the action, a TRect or a uint32_t. For an
// unknown action it is left as it was and the result is false.
bool SystemParametersInfo(uint32_t action, void* out) {
  if (out == nullptr) return false;
  switch (action) {
    case SPI_GETWORKAREA: *static_cast<TRect*>(out) = Screen().WorkAreaRect(); return true;
    case SPI_GETWHEELSCROLLLINES: *static_cast<uint32_t*>(out) = 3; return true;
    default: return false;
  }
}

// --- TClipboard ---

TClipboard& Clipboard() {
  static TClipboard clipboard;
  return clipboard;
}

std::string TClipboard::AsText() const {
  if (g_qt_app == nullptr) return {};
  return QGuiApplication::clipboard()->text().toStdString();
}

void TClipboard::SetAsText(const std::string& text) {
  if (g_qt_app == nullptr) return;
  QGuiApplication::clipboard()->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

bool TClipboard::HasText() const {
  if (g_qt_app == nullptr) return false;
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  return data != nullptr && data->hasText();
}

void TClipboard::SetAsBitmap(const TBitmap& bitmap) {
  if (g_qt_app == nullptr) return;
  QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_ARGB32);
  // Copied row by row, 4 bytes a pixel, because the two images need not keep their rows at the
  // same distance or in the same order.
  for (int y = 0; y < bitmap.Height(); ++y)
    std::memcpy(image.scanLine(y), bitmap.ScanLine(y), static_cast<size_t>(bitmap.Width()) * 4);
  QGuiApplication::clipboard()->setImage(image);
}

bool TClipboard::GetAsBitmap(TBitmap& out) const {
  if (g_qt_app == nullptr) return false;
  // Whatever format the clipboard holds becomes 4 bytes a pixel, as the row copy below needs. With
  // no image there the result is null, and out is left unchanged.
  const QImage image = QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_ARGB32);
  if (image.isNull()) return false;
  out.SetPixelFormat(pf32bit);
  out.SetSize(image.width(), image.height());
  for (int y = 0; y < image.height(); ++y)
    std::memcpy(out.ScanLine(y), image.constScanLine(y), static_cast<size_t>(image.width()) * 4);
  return true;
}

void TClipboard::Clear() {
  if (g_qt_app != nullptr) QGuiApplication::clipboard()->clear();
}

// --- message boxes ---

void SetMessageBoxHandler(TMessageBoxHandler handler) { g_message_box_handler = std::move(handler); }

int UIMessageBox(const std::string& text, const std::string& caption, uint32_t flags) {
  // The responder comes before the test for a running UI, so it can answer boxes even when Qt was
  // never started. Otherwise 0 means that no box was shown.
  if (g_responder) return g_responder(text, caption, flags);
  if (g_qt_app == nullptr) return 0;
  if (g_message_box_handler) {
    const int answer = g_message_box_handler(text, caption, flags);
    if (answer >= 0) return answer;
  }
  QMessageBox box;
  box.setText(QString::fromUtf8(text.c_str()));
  box.setWindowTitle(QString::fromUtf8(caption.c_str()));
  // The flags hold two independent choices: bits 4 to 7 pick the icon and the low four bits pick
  // the buttons. MB_YESNO | MB_ICONQUESTION is 0x24, read as 0x20 here and as 0x04 below.
  switch (flags & 0xF0) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  struct TButton {
    const char* text;
    int id;
  };
  std::vector<TButton> buttons;
  switch (flags & 0x0F) {
    case MB_OKCANCEL: buttons = {{"Ок", IDOK}, {"Отмена", IDCANCEL}}; break;
    case MB_YESNOCANCEL: buttons = {{"Да", IDYES}, {"Нет", IDNO}, {"Отмена", IDCANCEL}}; break;
    case MB_YESNO: buttons = {{"Да", IDYES}, {"Нет", IDNO}}; break;
    default: buttons = {{"Ок", IDOK}}; break;
  }
  // All buttons get the same role, so this map, in the order of the buttons, is what turns the
  // clicked one into its id.
  std::vector<std::pair<QAbstractButton*, int>> map;
  for (const TButton& b : buttons)
    map.emplace_back(box.addButton(QString::fromUtf8(b.text), QMessageBox::AcceptRole), b.id);
  if (g_box_shown) {
    // Runs inside the box's own loop, once it shows; the handler names the button to press.
    QTimer::singleShot(0, &box, [&box, &map] {
      std::vector<std::string> captions;
      for (auto& entry : map) captions.push_back(entry.first->text().toStdString());
      if (!g_box_picture_path.empty()) box.grab().save(QString::fromStdString(g_box_picture_path), "PNG");
      // The cast turns a negative answer into a huge index, so it takes the same way as one past
      // the last button: the box is rejected.
      const size_t pressed = static_cast<size_t>(g_box_shown(captions));
      if (pressed < map.size()) map[pressed].first->click();
      else box.reject();
    });
  }
  // The level is raised around the box's own event loop, so the application counts as modal for as
  // long as the box is open.
  if (Application != nullptr) Application->ModalStarted();
  box.exec();
  if (Application != nullptr) Application->ModalFinished();
  for (auto& [button, id] : map)
    if (box.clickedButton() == button) return id;
  // No button was clicked: the box was closed in another way. That counts as OK when OK is the
  // only button and as IDCANCEL otherwise, for a Yes/No box too.
  return (flags & 0x0F) == MB_OK ? IDOK : IDCANCEL;
}

// --- start and stop ---

bool UIStarted() { return g_qt_app != nullptr; }

// A second call does nothing while the UI runs. QApplication keeps referring to argc and argv, so
// both must live until StopUI.
void StartUI(int& argc, char** argv) {
  if (g_qt_app != nullptr) return;
  g_qt_app = new QApplication(argc, argv);
  // Closing the last window must not stop Qt's loop by itself; Run ends by the application's own
  // termination flag.
  QGuiApplication::setQuitOnLastWindowClosed(false);
  ui_internal::StartPump();
  Application = new TApplication(nullptr);
  if (QScreen* s = QGuiApplication::primaryScreen()) {
    // Kept so that StopUI can disconnect it before the pump stops. Only the screen that is primary
    // at start is followed.
    g_work_area_connection = QObject::connect(s, &QScreen::availableGeometryChanged, [](const QRect&) {
      if (!g_screen_override.active) ui_internal::NotifyWorkAreaChanged();
    });
    g_geometry_connection = QObject::connect(s, &QScreen::geometryChanged, [](const QRect&) {
      if (!g_screen_override.active)
        ui_internal::Guarded(Application, [] { SendToTopLevelForms(WM_DISPLAYCHANGE, 32); });
    });
  }
  QObject::connect(g_qt_app, &QGuiApplication::applicationStateChanged, [](Qt::ApplicationState state) {
    if (Application != nullptr)
      ui_internal::Guarded(Application, [&] { Application->SetActive(state == Qt::ApplicationActive); });
  });

  TUIHooks hooks;
  // Hooks may be called from any thread, while widgets and the clipboard belong to the main one;
  // elsewhere the hooks that touch them do nothing or give an empty result or 0.
  hooks.ProcessPendingMessages = [] {
    if (OnMainThread() && Application != nullptr) Application->ProcessMessages();
  };
  hooks.ShowMessageBox = [](const std::string& text, const std::string& caption, uint32_t flags) {
    return OnMainThread() ? UIMessageBox(text, caption, flags) : 0;
  };
  hooks.GetClipboardText = [] { return OnMainThread() ? Clipboard().AsText() : std::string(); };
  hooks.SetClipboardText = [](const std::string& text) {
    if (OnMainThread()) Clipboard().SetAsText(text);
  };
  hooks.ClipboardPutData = [](uint32_t format, const void* data, size_t size) {
    if (!OnMainThread()) return;
    auto* mime = new QMimeData;
    const QMimeData* old = QGuiApplication::clipboard()->mimeData();
    // Setting new data replaces everything on the clipboard, so existing text is carried over to
    // stay beside the private format; other formats are dropped. The clipboard then owns the new
    // object.
    if (old != nullptr && old->hasText()) mime->setText(old->text());
    mime->setData(QString("application/x-qx-format-%1").arg(format),
                  QByteArray(static_cast<const char*>(data), static_cast<qsizetype>(size)));
    QGuiApplication::clipboard()->setMimeData(mime);
  };
  hooks.ScreenWorkArea = [](TRect& r) {
    r = Screen().WorkAreaRect();
    return true;
  };
  hooks.ScreenSize = [](TSize& size) {
    size = {Screen().Width(), Screen().Height()};
    return true;
  };
  hooks.CursorPos = [](TPoint& p) {
    QPoint q = QCursor::pos();
    p = {q.x(), q.y()};
    return true;
  };
  // Only Shift, Control and Alt are answered for; any other key is reported as up.
  hooks.KeyIsDown = [](int vk) {
    uint32_t keys = ui_internal::LiveModifierKeys();
    if (vk == VK_SHIFT) return (keys & MK_SHIFT) != 0;
    if (vk == VK_CONTROL) return (keys & MK_CONTROL) != 0;
    if (vk == VK_MENU) return (keys & 0x20) != 0;
    return false;
  };
  hooks.ActivateMainWindow = [] {
    if (!OnMainThread() || Application == nullptr || Application->MainForm() == nullptr) return;
    TCustomForm* form = Application->MainForm();
    form->Show();
    // A minimised form is restored before it is raised, as raising alone would leave it minimised.
    if (form->WindowState() == wsMinimized) form->SetWindowState(wsNormal);
    form->BringToFront();
    if (auto* w = static_cast<QWidget*>(ui_internal::WindowWidget(form->WindowImpl()))) {
      w->raise();
      w->activateWindow();
    }
  };
  hooks.PostCharMessage = [](TWindowId window, char32_t ch) {
    PostMessage(static_cast<HWND>(window), WM_CHAR, ch, 0);
  };
  hooks.WallpaperPath = [] { return std::string(); };
  // The control library installs the notification, whether before or after the UI starts.
  hooks.NotifyInfo = UIHooks().NotifyInfo;
  SetUIHooks(std::move(hooks));
}

// Takes things down roughly in reverse: the hooks first, so lower subsystems stop calling in, then
// the hint timer and Application while Qt still exists, and the Qt application last. Does nothing
// when the UI is not running.
void StopUI() {
  if (g_qt_app == nullptr) return;
  SetUIHooks({});
  g_hover = {};
  delete Application;
  Application = nullptr;
  QObject::disconnect(g_work_area_connection);
  QObject::disconnect(g_geometry_connection);
  ui_internal::StopPump();
  // The installed handlers and the screen override are dropped too, so a later StartUI begins
  // without them.
  g_responder = nullptr;
  g_box_shown = nullptr;
  g_box_picture_path.clear();
  g_message_box_handler = nullptr;
  g_screen_override = {};
  delete g_qt_app;
  g_qt_app = nullptr;
}

}  // namespace qx
