/*
 * Lets test code drive the user interface and read back what it shows. Mouse and key calls resolve
 * a control to its Qt widget, build the matching Qt events and send them synchronously, so the
 * handlers have run when the call returns. Mouse buttons stay held from one call to the next,
 * which lets a test compose a drag from separate steps. A manual clock fires due timers in order,
 * and pictures are grabbed from the screen once pending events have been processed.
 * StartUIForTests has to come first, since widgets need a running application object.
 */
#include "platform/ui/test_support.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QTableWidget>
#include <QTextDocumentFragment>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <QWindow>
#include <QWheelEvent>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/ui/key_strokes.h"
#include "platform/ui/menus.h"
#include "platform/ui/timers.h"
#include "platform/ui/ui_internal.h"

namespace qx {

namespace {

// The buttons held down now, shared by all controls: a maDown without its maUp makes later moves
// and wheel turns report that button as held.
Qt::MouseButtons g_buttons;

// Asks for the handle first, so a control that has not been shown yet can be used too;
// TopWidgetOf, by contrast, leaves a control without a handle alone.
QWidget* WidgetOf(TWinControl* control) {
  control->HandleNeeded();
  return static_cast<QWidget*>(ui_internal::WindowWidget(control->WindowImpl()));
}

// Only Shift, Ctrl and Alt count here; ssLeft, ssRight and ssMiddle are ignored, because the held
// buttons come from g_buttons.
Qt::KeyboardModifiers ModifiersOf(TShiftState shift) {
  Qt::KeyboardModifiers mods;
  if (shift.Contains(ssShift)) mods |= Qt::ShiftModifier;
  if (shift.Contains(ssCtrl)) mods |= Qt::ControlModifier;
  if (shift.Contains(ssAlt)) mods |= Qt::AltModifier;
  return mods;
}

Qt::MouseButton QtButton(TMouseButton b) {
  return b == mbLeft ? Qt::LeftButton : b == mbRight ? Qt::RightButton : Qt::MiddleButton;
}

void SendMouseEvent(QWidget* w, QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::KeyboardModifiers mods) {
  QPoint global = w->mapToGlobal(local);
  // The held set changes before the event is built, as Qt counts a button as held in its own press
  // but no longer in its release. Left press, move, release thus report left, left, none.
  if (type == QEvent::MouseButtonPress) g_buttons |= button;
  if (type == QEvent::MouseButtonRelease) g_buttons &= ~Qt::MouseButtons(button);
  QMouseEvent e(type, QPointF(local), QPointF(global), button, g_buttons, mods);
  QApplication::sendEvent(w, &e);
}

// Letters, digits and F1 to F12 map by their distance from the start of the range: 'C' is 'A' + 2
// and gives Key_A + 2, Key_C. Tab depends on Shift because Qt reports Shift+Tab as a key of its
// own. A code outside the table gives 0.
int QtKeyOf(uint16_t vk, bool shift) {
  if ((vk >= 'A' && vk <= 'Z')) return Qt::Key_A + (vk - 'A');
  if (vk >= '0' && vk <= '9') return Qt::Key_0 + (vk - '0');
  if (vk >= VK_F1 && vk <= VK_F12) return Qt::Key_F1 + (vk - VK_F1);
  switch (vk) {
    case VK_TAB: return shift ? Qt::Key_Backtab : Qt::Key_Tab;
    case VK_RETURN: return Qt::Key_Return;
    case VK_ESCAPE: return Qt::Key_Escape;
    case VK_BACK: return Qt::Key_Backspace;
    case VK_SPACE: return Qt::Key_Space;
    case VK_PRIOR: return Qt::Key_PageUp;
    case VK_NEXT: return Qt::Key_PageDown;
    case VK_END: return Qt::Key_End;
    case VK_HOME: return Qt::Key_Home;
    case VK_LEFT: return Qt::Key_Left;
    case VK_UP: return Qt::Key_Up;
    case VK_RIGHT: return Qt::Key_Right;
    case VK_DOWN: return Qt::Key_Down;
    case VK_INSERT: return Qt::Key_Insert;
    case VK_DELETE: return Qt::Key_Delete;
    case VK_APPS: return Qt::Key_Menu;
    case VK_SHIFT: return Qt::Key_Shift;
    case VK_CONTROL: return Qt::Key_Control;
    case VK_MENU: return Qt::Key_Alt;
    default: return 0;
  }
}

// Key events go to the window that has our focus, else to the main form.
QWidget* KeyTarget() {
  TWinControl* c = FindControl(GetFocus());
  if (c == nullptr && Application != nullptr) c = Application->MainForm();
  // An open popup menu takes the keys wherever they arrive.
  if (c == nullptr && !OpenPopupMenuWindows().empty()) c = OpenPopupMenuWindows().front();
  // Null when there is no focused control, main form or open menu; SendKeyEvents then sends
  // nothing. The menu's outermost window is used only when the first two are missing.
  return c != nullptr ? WidgetOf(c) : nullptr;
}

void SendKeyEvents(int key, TShiftState shift, uint32_t scan_code, const std::string& text) {
  // The text is UTF-8 and ends at the first NUL character, since it passes through c_str().
  QString qtext = QString::fromUtf8(text.c_str());
  Qt::KeyboardModifiers mods = ModifiersOf(shift);
  if (QWidget* w = KeyTarget()) {
    QKeyEvent press(QEvent::KeyPress, key, mods, scan_code, 0, 0, qtext);
    QApplication::sendEvent(w, &press);
  }
  // The press may have moved the focus: the release goes where the focus is now.
  if (QWidget* w = KeyTarget()) {
    QKeyEvent release(QEvent::KeyRelease, key, mods, scan_code, 0, 0, qtext);
    QApplication::sendEvent(w, &release);
  }
}

}  // namespace

void StartUIForTests() {
  if (UIStarted()) return;
  // An environment that already names a platform wins, so the same tests can run on a real
  // display. The variable must be set before StartUI, as Qt reads it when the application object
  // is created.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Static because Qt goes on using argc and argv for as long as the application object lives.
  static int argc = 1;
  static char name[] = "qx-tests";
  static char* argv[] = {name, nullptr};
  StartUI(argc, argv);
}

// The Application object outlives a single test, so a termination flag left by one would carry
// over into the next.
void ResetTerminatedForTests() {
  if (Application != nullptr) Application->terminated_ = false;
}

// The event goes straight to the named control: a child control under the point does not receive
// it. The point is in the control's client coordinates.
void SendMouse(TWinControl* control, TMouseAction action, TPoint client_point, TShiftState shift,
               TMouseButton button, int wheel_delta) {
  QWidget* w = WidgetOf(control);
  if (w == nullptr) return;
  QPoint local(client_point.X, client_point.Y);
  // A window-system widget inside the control's own window (the text editor's) gets the mouse
  // there, as it would from the window system.
  if (QWidget* inner = w->childAt(local); inner != nullptr && ui_internal::WidgetControl(inner) == control) {
    // The point is converted while w is still the outer widget. With the inner widget at (4, 2),
    // the point (10, 10) becomes (6, 8).
    local = inner->mapFrom(w, local);
    w = inner;
  }
  Qt::KeyboardModifiers mods = ModifiersOf(shift);
  Qt::MouseButton b = QtButton(button);
  switch (action) {
    case maMove:
      SendMouseEvent(w, QEvent::MouseMove, local, Qt::NoButton, mods);
      break;
    case maDown:
      SendMouseEvent(w, QEvent::MouseButtonPress, local, b, mods);
      break;
    case maUp:
      SendMouseEvent(w, QEvent::MouseButtonRelease, local, b, mods);
      break;
    case maClick:
      SendMouseEvent(w, QEvent::MouseButtonPress, local, b, mods);
      SendMouseEvent(w, QEvent::MouseButtonRelease, local, b, mods);
      break;
    case maDoubleClick:
      // As the window system reports it to a widget: press, release, double click, release.
      SendMouseEvent(w, QEvent::MouseButtonPress, local, b, mods);
      SendMouseEvent(w, QEvent::MouseButtonRelease, local, b, mods);
      SendMouseEvent(w, QEvent::MouseButtonDblClick, local, b, mods);
      SendMouseEvent(w, QEvent::MouseButtonRelease, local, b, mods);
      break;
    case maWheel: {
      QPoint global = w->mapToGlobal(local);
      // The delta is vertical and in Qt's angle units, where 120 is one notch of a common wheel;
      // the pixel delta stays empty.
      QWheelEvent e(QPointF(local), QPointF(global), QPoint(), QPoint(0, wheel_delta), g_buttons, mods,
                    Qt::NoScrollPhase, false);
      QApplication::sendEvent(w, &e);
      break;
    }
  }
}

void SynthesizeKeyStroke(uint16_t vk, TShiftState shift, const std::string& text) {
  SendKeyEvents(QtKeyOf(vk, shift.Contains(ssShift)), shift, 0, text);
}

void SendKey(uint16_t vk, TShiftState shift, const std::string& text) { SynthesizeKeyStroke(vk, shift, text); }

// Sets what the live keyboard reports, apart from the modifiers each sent event carries. The state
// stays until the next call, so an empty set releases the keys. Shift with Alt gives 0x04 | 0x20 =
// 0x24.
void SetHeldModifiersForTests(TShiftState shift) {
  uint32_t keys = 0;
  if (shift.Contains(ssShift)) keys |= MK_SHIFT;
  if (shift.Contains(ssCtrl)) keys |= MK_CONTROL;
  if (shift.Contains(ssAlt)) keys |= 0x20;
  ui_internal::SetLiveModifiers(keys);
}

void SendLayoutKey(char32_t layout_char, uint32_t native_scan_code, TShiftState shift, const std::string& text) {
  char32_t upper = layout_char;
  // Qt names a letter key by its capital, and these Cyrillic capitals lie 0x20 below the small
  // letters: ф (U+0444) becomes Ф (U+0424). Characters outside the range pass unchanged.
  if (upper >= U'а' && upper <= U'я') upper -= 0x20;
  SendKeyEvents(static_cast<int>(upper), shift, native_scan_code, text);
}

TUITestClock::TUITestClock() : clock_(EncodeDate(2020, 1, 1), 1000000) { scope_.emplace(clock_); }

TUITestClock::~TUITestClock() {
  // The test clock's scope ends first, so that the timers restart against the clock in force
  // afterwards.
  scope_.reset();
  ui_internal::RestartTimers();
}

// Steps the clock to each due timer in turn, so a handler sees the time it was due instead of the
// end time. From tick 1000000, Advance(250) fires a repeating 100 ms timer at 1000100 and 1000200,
// then ends at 1000250. The next timer is looked up afresh on every pass, because a handler may
// start, stop or free timers.
void TUITestClock::Advance(uint32_t ms) {
  uint64_t target = clock_.TickCount64() + ms;
  for (;;) {
    TTimer* t = ui_internal::NextDueTimer();
    if (t == nullptr || t->DueTick() > target) break;
    uint64_t now = clock_.TickCount64();
    // A timer that is already overdue fires without moving the clock.
    if (t->DueTick() > now) clock_.Advance(static_cast<uint32_t>(t->DueTick() - now));
    t->Fire();
    // Work posted by the handler runs before the clock moves on to the next timer.
    if (Application != nullptr) Application->ProcessMessages();
  }
  uint64_t now = clock_.TickCount64();
  // A handler may itself have moved the clock past the target; the unsigned difference would then
  // wrap to a huge step.
  if (target > now) clock_.Advance(static_cast<uint32_t>(target - now));
  if (Application != nullptr) Application->ProcessMessages();
}

// The override stays in force until ResetScreenMetrics is called.
void SetScreenMetrics(const TRect& screen, const TRect& work_area) {
  ui_internal::SetScreenOverride(true, screen, work_area);
}

void ResetScreenMetrics() { ui_internal::SetScreenOverride(false, {}, {}); }

void SetMessageBoxResponder(
    std::function<int(const std::string& text, const std::string& caption, uint32_t flags)> responder) {
  ui_internal::SetMessageBoxResponder(std::move(responder));
}

void SetMessageBoxShownHandler(std::function<int(const std::vector<std::string>& captions)> handler,
                               const std::string& picture_path) {
  ui_internal::SetMessageBoxShownHandler(std::move(handler), picture_path);
}

std::string TestOutputDir() {
  const char* env = std::getenv("QX_TEST_OUTPUT_DIR");
  // An empty variable counts as unset; the fallback is relative to the current directory.
  std::filesystem::path dir = env != nullptr && *env != 0 ? std::filesystem::path(env) : std::filesystem::path("test-output");
  std::error_code ec;
  // The error code keeps a failure from throwing; the path is returned either way.
  std::filesystem::create_directories(dir, ec);
  return dir.string();
}

namespace {

// Returns a null image when the widget is not visible or has no screen; both callers turn that
// into false.
QImage GrabImage(TWinControl* control) {
  QWidget* w = WidgetOf(control);
  if (w == nullptr || !w->isVisible()) return QImage();
  if (Application != nullptr) Application->ProcessMessages();
  QWidget* top = w->window();
  // A real display maps the window a little later: wait (a bounded while) until it is exposed.
  for (int i = 0; i < 200 && top->windowHandle() != nullptr && !top->windowHandle()->isExposed(); ++i) {
    // Events must be processed for the exposure to arrive, and the sleep gives the window system
    // time. After 200 rounds, at least two seconds, the grab goes ahead regardless.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(10);
  }
  if (Application != nullptr) Application->ProcessMessages();
  // The grab takes its offset relative to the top-level window, so a nested control's origin is
  // mapped there first.
  QPoint origin = w->mapTo(top, QPoint(0, 0));
  QScreen* screen = top->screen();
  if (screen == nullptr) return QImage();
  QPixmap shot = screen->grabWindow(top->winId(), origin.x(), origin.y(), w->width(), w->height());
  return shot.toImage();
}

}  // namespace

std::string ShownHintText() {
  if (!QToolTip::isVisible()) return "";
  // Tooltip text may be rich text; going through a document fragment drops the markup and leaves
  // the words a user reads.
  return QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText().toStdString();
}

namespace {

QWidget* TopWidgetOf(TWinControl* control) {
  if (control == nullptr || !control->HandleAllocated()) return nullptr;
  auto* w = static_cast<QWidget*>(ui_internal::WindowWidget(control->WindowImpl()));
  return w != nullptr ? w->window() : nullptr;
}

}  // namespace

TWinControl* WindowOwner(TWinControl* control) {
  QWidget* top = TopWidgetOf(control);
  // Ownership is recorded between native windows, so a top-level widget that has no native window
  // yet gives no owner.
  QWindow* parent = top != nullptr && top->windowHandle() != nullptr ? top->windowHandle()->transientParent() : nullptr;
  if (parent == nullptr) return nullptr;
  // The owner is known only as a native window; the search finds the widget it belongs to, and
  // from that the control.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->windowHandle() == parent) return ui_internal::WidgetControl(w);
  return nullptr;
}

TSize WindowIconSize(TWinControl* control) {
  QWidget* top = TopWidgetOf(control);
  if (top == nullptr) return {};
  const QList<QSize> sizes = top->windowIcon().availableSizes();
  if (sizes.isEmpty()) return {};
  return {sizes.front().width(), sizes.front().height()};
}

// On failure the bitmap is left as it was.
bool GrabWindowPixels(TWinControl* control, TBitmap& out) {
  QImage img = GrabImage(control);
  if (img.isNull()) return false;
  // ARGB32 has four bytes a pixel, which the row copy below relies on. Rows are copied one at a
  // time because each image lays out its own lines.
  img = img.convertToFormat(QImage::Format_ARGB32);
  out.SetPixelFormat(pf32bit);
  out.SetSize(img.width(), img.height());
  for (int y = 0; y < img.height(); ++y)
    std::memcpy(out.ScanLine(y), img.constScanLine(y), static_cast<size_t>(img.width()) * 4);
  return true;
}

// False also when the file cannot be written; the directory must exist already, which
// TestOutputDir sees to for its own path.
bool SaveWindowScreenshot(TWinControl* control, const std::string& path) {
  QImage img = GrabImage(control);
  return !img.isNull() && img.save(QString::fromUtf8(path.c_str()), "PNG");
}

}  // namespace qx

namespace qx {
void SetPopupMenuShownHandler(std::function<void(TCustomControl* window)> handler) {
  ui_internal::SetPopupMenuShownHandler(std::move(handler));
}
}  // namespace qx

namespace qx {
// The queued connection defers the call even on the same thread: it runs when the event loop next
// gets to it, never inside QueueCall.
void QueueCall(std::function<void()> call) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(call), Qt::QueuedConnection);
}

// Runs all pending events, not just the calls queued by QueueCall.
void ProcessQueuedCalls() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

namespace {
QTableWidget* g_peer_table = nullptr;
}  // namespace

// The table is created once and then refilled, so width and height matter only on the first call
// or the first after FreePeerTable.
void FillPeerTable(const std::vector<std::pair<std::string, std::string>>& rows, int width, int height) {
  if (g_peer_table == nullptr) {
    g_peer_table = new QTableWidget();
    g_peer_table->setColumnCount(2);
    g_peer_table->resize(width, height);
    g_peer_table->show();
  }
  // Painting is held back while the cells are replaced and resumes once all are in place.
  g_peer_table->setUpdatesEnabled(false);
  g_peer_table->clearContents();
  g_peer_table->setRowCount(static_cast<int>(rows.size()));
  for (size_t i = 0; i < rows.size(); ++i) {
    const int row = static_cast<int>(i);
    // The table takes ownership of the items; clearContents deletes them on the next fill.
    g_peer_table->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(rows[i].first)));
    g_peer_table->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(rows[i].second)));
  }
  g_peer_table->setUpdatesEnabled(true);
  g_peer_table->resizeRowsToContents();
}

void FreePeerTable() {
  delete g_peer_table;
  // The reset lets a later FillPeerTable build a new table; calling this without a table does
  // nothing.
  g_peer_table = nullptr;
}
}  // namespace qx

namespace qx {
namespace {
// Closes the open modal dialog; tries again while none is open yet, for a bounded while.
void CloseSystemDialog(bool accept, int tries_left) {
  // Waits on a timer because a modal dialog blocks its caller in a nested event loop, where the
  // timer still fires.
  QTimer::singleShot(10, [accept, tries_left] {
    // Null both when no modal widget is open and when the open one is not a QDialog; either way it
    // counts as one try.
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) {
      if (tries_left > 0) CloseSystemDialog(accept, tries_left - 1);
      return;
    }
    if (accept)
      dialog->accept();
    else
      dialog->reject();
  });
}
}  // namespace

// Call this before opening the dialog. With 500 repeats 10 ms apart it looks for about five
// seconds, then gives up silently.
void AnswerNextSystemDialog(bool accept) { CloseSystemDialog(accept, 500); }
}  // namespace qx
