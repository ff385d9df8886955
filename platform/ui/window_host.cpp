// The window-system side of windowed controls: one Qt widget per window handle, the translation
// of every Qt event into the message of the same meaning, the handle table, the posted-message
// queue with its pump, capture, focus and cursors.

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPixmap>
#include <QScreen>
#include <QSocketNotifier>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/clock.h"
#include "platform/ui/canvas.h"
#include "platform/ui/forms.h"
#include "platform/ui/ui_internal.h"

namespace qx {

namespace {

class THostWidget;

// --- the handle table ---

struct THandleEntry {
  // An entry has either a control or a procedure, depending on which RegisterHandle made it;
  // Deliver looks at the control first.
  TWinControl* control = nullptr;
  std::function<void(TMessage&)> proc;
};

// Guards the table and the next handle, since PostMessage checks handles on other threads as well.
// It is not recursive, so it must be free again before any handler runs.
std::mutex g_handles_mutex;
std::unordered_map<HWND, THandleEntry> g_handles;
// Handles are given out by counting up, and 0 means no window. A destroyed window's number is not
// handed to the next one, so a message still queued for it finds no entry instead of a stranger.
HWND g_next_handle = 0x00010000;

// This and the following state of capture, focus and cursor has no lock and belongs to the main
// thread. ForgetWindow must clear every handle kept here when its window goes.
HWND g_capture = 0;
HWND g_focus = 0;
HWND g_mouse_control = 0;
HWND g_cursor_window = 0;
HCURSOR g_current_cursor = IDC_ARROW;
Qt::KeyboardModifiers g_modifiers;
// Where the pointer was at the last mouse message (GetMessagePos).
QPoint g_message_pos;
bool g_message_pos_known = false;
int g_cursor_show_count = 0;

// The last button press, kept to recognise a double click: the same window and button, soon enough
// and near enough.
struct TClickRecord {
  HWND hwnd = 0;
  TMouseButton button = mbLeft;
  uint64_t tick = 0;
  QPoint pos;
  bool valid = false;
};
TClickRecord g_last_click;

TWinControl* ControlOf(HWND hwnd) {
  std::lock_guard lock(g_handles_mutex);
  auto it = g_handles.find(hwnd);
  return it == g_handles.end() ? nullptr : it->second.control;
}

// Delivers a message to a handle at once; false when the handle is unknown.
bool Deliver(HWND hwnd, TMessage& m) {
  TWinControl* control = nullptr;
  std::function<void(TMessage&)> proc;
  {
    // Control and procedure are copied out and the lock dropped before the call, because a handler
    // may post, register or unregister, which takes the same mutex. The copy also keeps the
    // procedure alive when it unregisters its own handle.
    std::lock_guard lock(g_handles_mutex);
    auto it = g_handles.find(hwnd);
    if (it == g_handles.end()) return false;
    control = it->second.control;
    if (control == nullptr) proc = it->second.proc;
  }
  // SetCursor inside a WM_SETCURSOR handler shapes the window the message names.
  HWND saved_cursor_window = g_cursor_window;
  if (m.Msg == WM_SETCURSOR) g_cursor_window = static_cast<HWND>(m.WParam);
  // Restores the cursor window in its destructor, so that a handler that throws cannot leave a
  // stale target for later SetCursor calls, and nested WM_SETCURSOR messages unwind in order.
  struct TRestore {
    HWND& slot;
    HWND value;
    bool active;
    ~TRestore() {
      if (active) slot = value;
    }
  } restore{g_cursor_window, saved_cursor_window, m.Msg == WM_SETCURSOR};
  if (control != nullptr) {
    // An assigned WindowProc replaces the direct call; whether WndProc still sees the message is
    // then up to that procedure.
    if (control->WindowProc)
      control->WindowProc(m);
    else
      control->WndProc(m);
  } else if (proc) {
    proc(m);
  }
  // True says only that the handle exists. What the handler answered is in m.Result.
  return true;
}

// --- the posted-message queue ---

struct TPosted {
  HWND hwnd;
  TMessage message;
  uint64_t serial = 0;
};

// Guards the queue, the serial counter, the flag g_pump_posted and the pointer g_pump, which
// posting threads all use.
std::mutex g_queue_mutex;
std::deque<TPosted> g_queue;
// The serial the next posted message gets: a round of the queue ends before the first one posted
// after it began.
uint64_t g_next_serial = 1;
// True from the request for a wake until a round begins, so that a burst of a hundred posts costs
// one wake.
bool g_pump_posted = false;
const QEvent::Type kPumpEvent = static_cast<QEvent::Type>(QEvent::User + 37);

// An end of 0 stands for everything queued when the round begins; serials start at 1, so no
// message has that number.
void DrainQueue(uint64_t end = 0);

// Runs the queue on the main thread. The main thread wakes it with an event of its own; another
// thread writes to an event descriptor that the main loop watches, so that it never enters Qt's
// event queue (whose locks a race detector does not see).
class TPump : public QObject {
public:
  // Non-blocking, so that a read with nothing to fetch returns instead of stopping the main loop.
  // When no descriptor can be had, Wake falls back to a Qt event for every thread.
  TPump() : main_thread_(std::this_thread::get_id()), wake_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (wake_fd_ < 0) return;
    wake_ = new QSocketNotifier(wake_fd_, QSocketNotifier::Read, this);
    QObject::connect(wake_, &QSocketNotifier::activated, this, [this] {
      // Reading sets the descriptor's counter back to zero, however many writes were added up.
      // Left unread, it would stay readable and the notifier would fire again and again.
      uint64_t count = 0;
      [[maybe_unused]] const ssize_t n = ::read(wake_fd_, &count, sizeof count);
      DrainQueue();
    });
  }
  ~TPump() override {
    // The notifier goes before the descriptor is closed, so it never watches a number the system
    // may have given to another file.
    delete wake_;
    if (wake_fd_ >= 0) ::close(wake_fd_);
  }
  TPump(const TPump&) = delete;
  TPump& operator=(const TPump&) = delete;
  bool event(QEvent* e) override;
  // Caller holds g_queue_mutex.
  void Wake() {
    if (std::this_thread::get_id() == main_thread_ || wake_fd_ < 0) {
      QCoreApplication::postEvent(this, new QEvent(kPumpEvent));
      return;
    }
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
  }

private:
  const std::thread::id main_thread_;
  const int wake_fd_;
  QSocketNotifier* wake_ = nullptr;
};
TPump* g_pump = nullptr;

void EnsurePumpPosted() {
  // Caller holds g_queue_mutex.
  if (g_pump_posted || g_pump == nullptr || g_queue.empty()) return;
  // Set under the caller's lock before the wake, so that no second thread asks for one too.
  g_pump_posted = true;
  g_pump->Wake();
}

void DispatchOnePosted(TPosted& p) {
  if (Application != nullptr && Application->OnMessage) {
    bool handled = false;
    // OnMessage works on a copy: it can stop the message through handled, but changes it makes do
    // not reach the window.
    TMessage copy = p.message;
    ui_internal::Guarded(Application, [&] { Application->OnMessage(copy, handled); });
    if (handled) return;
  }
  // A message posted to no window is meant for OnMessage alone and ends here.
  if (p.hwnd == 0) return;
  // Looked up only to name the sender should an exception occur; it is nil for a handle with a
  // procedure. Deliver searches again, since the window may be gone by now.
  TWinControl* control = ControlOf(p.hwnd);
  ui_internal::Guarded(control, [&] { Deliver(p.hwnd, p.message); });
}

// Handles the messages queued before the serial end (all that were queued when the round began);
// a handler that runs a nested loop or round lets it go on with the rest, and what is posted
// meanwhile waits for the next round.
void DrainQueue(uint64_t end) {
  {
    std::lock_guard lock(g_queue_mutex);
    // Cleared at the start of the round, so that a message posted by a handler asks for a new
    // wake.
    g_pump_posted = false;
    if (end == 0) end = g_next_serial;
  }
  for (;;) {
    TPosted p;
    {
      std::lock_guard lock(g_queue_mutex);
      // With 5, 6 and 7 queued the end is 8. If the handler of 5 posts 8, then 6 and 7 are still
      // handled and 8 stays, so a handler that keeps posting cannot hold the main loop here for
      // ever.
      if (g_queue.empty() || g_queue.front().serial >= end) break;
      p = g_queue.front();
      g_queue.pop_front();
      // Asks for another wake while messages remain, before the handler runs: if it opens a modal
      // loop, that loop's own round goes on with the rest.
      EnsurePumpPosted();
    }
    DispatchOnePosted(p);
  }
}

bool TPump::event(QEvent* e) {
  if (e->type() == kPumpEvent) {
    DrainQueue();
    return true;
  }
  return QObject::event(e);
}

// --- widgets ---

// Widgets whose control went away while they were inside an event: freed once they are out.
std::vector<THostWidget*> g_graveyard;

class THostWidget : public QWidget {
public:
  THostWidget(TWinControl* control, QWidget* parent, Qt::WindowFlags flags)
      : QWidget(parent, flags), control_(control) {
    // Without tracking, Qt reports moves only while a button is down, and hover, hints and cursor
    // shapes need them all.
    setMouseTracking(true);
    // Clicks and Tab must not move Qt's focus on their own; SetFocusWindow decides and calls
    // WindowSetFocus.
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_NoSystemBackground, true);
  }

  TWinControl* control_;
  // The styles are remembered as Windows values for WindowStyle, since Qt's flags cannot give them
  // back.
  uint32_t style_ = 0;
  uint32_t ex_style_ = 0;
  // How many events this widget is inside, nested ones counted. Above zero, DestroyWindowImpl must
  // not free it.
  int depth_ = 0;
  // Set while the program itself places the widget, so that the resulting move and resize events
  // are not reported back to the control by TopLevelGeometry.
  bool applying_geometry_ = false;
  bool dbl_clicks_ = false;

protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

private:
  void Mouse(QMouseEvent* e);
  void Wheel(QWheelEvent* e);
  void Key(QKeyEvent* e, bool down);
  void TopLevelGeometry();
};

void FlushGraveyard() {
  auto it = std::remove_if(g_graveyard.begin(), g_graveyard.end(), [](THostWidget* w) {
    // Still inside an event further up the stack: kept for a later flush.
    if (w->depth_ > 0) return false;
    delete w;
    return true;
  });
  g_graveyard.erase(it, g_graveyard.end());
}

THostWidget* HostOfWidget(QWidget* w) {
  // Climbs until a host with a living control is found, so a plain Qt widget placed inside a
  // window, such as a label, counts as that window.
  for (; w != nullptr; w = w->parentWidget()) {
    auto* host = dynamic_cast<THostWidget*>(w);
    if (host != nullptr && host->control_ != nullptr) return host;
  }
  return nullptr;
}

uint32_t MouseKeys(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
  uint32_t keys = 0;
  if (buttons & Qt::LeftButton) keys |= MK_LBUTTON;
  if (buttons & Qt::RightButton) keys |= MK_RBUTTON;
  if (buttons & Qt::MiddleButton) keys |= MK_MBUTTON;
  if (mods & Qt::ShiftModifier) keys |= MK_SHIFT;
  if (mods & Qt::ControlModifier) keys |= MK_CONTROL;
  return keys;
}

bool ToMouseButton(Qt::MouseButton b, TMouseButton& out) {
  switch (b) {
    case Qt::LeftButton: out = mbLeft; return true;
    case Qt::RightButton: out = mbRight; return true;
    case Qt::MiddleButton: out = mbMiddle; return true;
    default: return false;
  }
}

uint32_t ButtonMessage(TMouseButton b, int kind /* 0 down, 1 up, 2 double */) {
  // Relies on the numbering of the Windows messages, where down, up and double click of a button
  // follow each other: 0x201 + 2 = 0x203 is the left double click.
  uint32_t base = b == mbLeft ? WM_LBUTTONDOWN : b == mbRight ? WM_RBUTTONDOWN : WM_MBUTTONDOWN;
  return base + static_cast<uint32_t>(kind);
}

intptr_t SendTo(HWND hwnd, uint32_t msg, uintptr_t w, intptr_t l) {
  TMessage m{msg, w, l, 0};
  // An unknown handle leaves Result at 0, which looks the same as a message nobody answered.
  Deliver(hwnd, m);
  return m.Result;
}

// The deepest own window under a screen point gets CM_MOUSEENTER; the one before CM_MOUSELEAVE.
void UpdateMouseControl(HWND now) {
  if (now == g_mouse_control) return;
  HWND old = g_mouse_control;
  // Stored before the messages go out, so that a handler that causes another update compares with
  // the new value. The check before CM_MOUSEENTER covers a leave handler that moved the mouse
  // control on or destroyed the window.
  g_mouse_control = now;
  if (old != 0) SendTo(old, CM_MOUSELEAVE, 0, 0);
  if (now != 0 && g_mouse_control == now) SendTo(now, CM_MOUSEENTER, 0, 0);
}

void SendSetCursor(HWND hwnd, uint32_t mouse_msg) {
  // As in Windows, the first parameter names the window, the low word of the second is the hit
  // test and its high word the mouse message. Deliver uses the first to aim SetCursor.
  SendTo(hwnd, WM_SETCURSOR, hwnd, static_cast<intptr_t>((mouse_msg << 16) | HTCLIENT));
}

void THostWidget::Mouse(QMouseEvent* e) {
  g_modifiers = e->modifiers();
  HWND own = control_->Handle();
  QPoint global = e->globalPosition().toPoint();
  g_message_pos = global;
  g_message_pos_known = true;
  // Under capture every mouse event goes to the capturing window, in its own client coordinates,
  // which can then be negative or beyond its size.
  HWND target = g_capture != 0 ? g_capture : own;
  TWinControl* tc = ControlOf(target);
  // A handle with only a procedure has no client area to convert to, so the event is dropped.
  if (tc == nullptr) return;
  TPoint client = tc->ScreenToClient({global.x(), global.y()});
  uintptr_t keys = MouseKeys(e->buttons(), e->modifiers());
  intptr_t lparam = PointToLParam(client.X, client.Y);
  switch (e->type()) {
    case QEvent::MouseMove: {
      if (g_capture == 0) SendSetCursor(target, WM_MOUSEMOVE);
      SendTo(target, WM_MOUSEMOVE, keys, lparam);
      // Looked up after WM_MOUSEMOVE, because its handler may have moved, hidden or destroyed
      // windows. The capture plays no part here: hover follows the window really under the
      // pointer.
      TWinControl* under = ui_internal::WindowAtScreenPoint({global.x(), global.y()});
      UpdateMouseControl(under != nullptr && under->HandleAllocated() ? under->Handle() : 0);
      ui_internal::HintPointerAt({global.x(), global.y()});
      break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      // The window system gives a widget the second press of a double click as a double click
      // alone (press, release, double click, release): it is a press like any other, recognised
      // as a double one from time and distance below.
      TMouseButton b;
      if (!ToMouseButton(e->button(), b)) return;
      ui_internal::HintInputSeen();
      uint64_t now = GetTickCount64();
      // The allowed distance is half the metric to either side: with a metric of 4, a second press
      // up to 2 pixels away still counts.
      bool dbl = g_last_click.valid && g_last_click.hwnd == target && g_last_click.button == b &&
                 now - g_last_click.tick <= GetDoubleClickTime() &&
                 std::abs(global.x() - g_last_click.pos.x()) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
                 std::abs(global.y() - g_last_click.pos.y()) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
      if (dbl) {
        // Forgetting the press makes a third quick one start afresh: four fast presses read as
        // single, double, single, double.
        g_last_click.valid = false;
      } else {
        g_last_click = {target, b, now, global, true};
      }
      auto* target_host = tc->WindowImpl() != nullptr ? tc : nullptr;
      // Only a window class that asks for double clicks gets the double-click message; others see
      // a second ordinary press, so fast clicking loses none.
      bool class_dbl = target_host != nullptr && (tc->WindowClassStyle() & CS_DBLCLKS) != 0;
      uint32_t msg = ButtonMessage(b, dbl && class_dbl ? 2 : 0);
      if (g_capture == 0) SendSetCursor(target, msg);
      SendTo(target, msg, keys, lparam);
      break;
    }
    case QEvent::MouseButtonRelease: {
      TMouseButton b;
      if (!ToMouseButton(e->button(), b)) return;
      if (g_capture == 0) SendSetCursor(target, ButtonMessage(b, 1));
      SendTo(target, ButtonMessage(b, 1), keys, lparam);
      break;
    }
    default:
      break;
  }
}

void THostWidget::Wheel(QWheelEvent* e) {
  g_modifiers = e->modifiers();
  QPoint global = e->globalPosition().toPoint();
  int delta = e->angleDelta().y();
  // Purely horizontal scrolling has no vertical part and sends nothing.
  if (delta == 0) return;
  uintptr_t keys = MouseKeys(e->buttons(), e->modifiers());
  // The delta is cut to 16 bits before the shift: -120 becomes 0xFF88 in the high word, without
  // its sign spilling into the bits above. The receiver must read that word as signed.
  uintptr_t wparam = (static_cast<uintptr_t>(static_cast<uint16_t>(static_cast<int16_t>(delta))) << 16) |
                     (keys & 0xFFFF);
  HWND target = g_capture != 0 ? g_capture : control_->Handle();
  ui_internal::HintInputSeen();
  // Unlike the button messages, the wheel carries screen coordinates.
  SendTo(target, WM_MOUSEWHEEL, wparam, PointToLParam(global.x(), global.y()));
}

// --- keys ---

uint16_t VkFromScanCode(uint32_t code) {
  // X11 key codes of the US layout.
  static const char kRow1[] = "1234567890-=";      // 10..21
  static const char kRow2[] = "QWERTYUIOP[]";      // 24..35
  static const char kRow3[] = "ASDFGHJKL;'`";      // 38..49
  static const char kRow4[] = "ZXCVBNM,./";        // 52..61
  auto ascii_vk = [](char c) -> uint16_t {
    switch (c) {
      case '-': return VK_OEM_MINUS;
      case '=': return VK_OEM_PLUS;
      case '[': return VK_OEM_4;
      case ']': return VK_OEM_6;
      case ';': return VK_OEM_1;
      case '\'': return VK_OEM_7;
      case '`': return VK_OEM_3;
      case ',': return VK_OEM_COMMA;
      case '.': return VK_OEM_PERIOD;
      case '/': return VK_OEM_2;
      default: return static_cast<uint16_t>(c);
    }
  };
  // Each row is indexed from its first code: 24 gives 'Q', 38 gives 'A' and 54 gives 'C', the
  // third of its row. Code 51, the backslash, lies between two rows and is handled alone.
  if (code >= 10 && code <= 21) return ascii_vk(kRow1[code - 10]);
  if (code >= 24 && code <= 35) return ascii_vk(kRow2[code - 24]);
  if (code >= 38 && code <= 49) return ascii_vk(kRow3[code - 38]);
  if (code == 51) return VK_OEM_5;
  if (code >= 52 && code <= 61) return ascii_vk(kRow4[code - 52]);
  return 0;
}

// The Russian layout's letters on the US keys.
uint16_t VkFromCyrillic(char32_t ch) {
  static const struct {
    char32_t ch;
    uint16_t vk;
  } kTable[] = {
      {U'Й', 'Q'}, {U'Ц', 'W'}, {U'У', 'E'}, {U'К', 'R'}, {U'Е', 'T'}, {U'Н', 'Y'}, {U'Г', 'U'},
      {U'Ш', 'I'}, {U'Щ', 'O'}, {U'З', 'P'}, {U'Х', VK_OEM_4}, {U'Ъ', VK_OEM_6}, {U'Ф', 'A'},
      {U'Ы', 'S'}, {U'В', 'D'}, {U'А', 'F'}, {U'П', 'G'}, {U'Р', 'H'}, {U'О', 'J'}, {U'Л', 'K'},
      {U'Д', 'L'}, {U'Ж', VK_OEM_1}, {U'Э', VK_OEM_7}, {U'Я', 'Z'}, {U'Ч', 'X'}, {U'С', 'C'},
      {U'М', 'V'}, {U'И', 'B'}, {U'Т', 'N'}, {U'Ь', 'M'}, {U'Б', VK_OEM_COMMA}, {U'Ю', VK_OEM_PERIOD},
      {U'Ё', VK_OEM_3},
  };
  char32_t upper = ch;
  // The small letters lie 0x20 above their capitals, except for ё, which stands outside the range
  // and is mapped by the next line.
  if (ch >= U'а' && ch <= U'я') upper = ch - 0x20;
  if (ch == U'ё') upper = U'Ё';
  for (const auto& e : kTable)
    if (e.ch == upper) return e.vk;
  return 0;
}

}  // namespace

// The virtual-key code of a Qt key event: layout-independent, so that Ctrl+C under a Cyrillic
// layout is still 'C'.
uint16_t VirtualKeyOf(int key, Qt::KeyboardModifiers mods, uint32_t scan_code) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<uint16_t>('A' + (key - Qt::Key_A));
  if (key >= Qt::Key_0 && key <= Qt::Key_9) {
    // Digits of the keypad have codes of their own, so that handlers can tell them from the top
    // row.
    if (mods & Qt::KeypadModifier) return static_cast<uint16_t>(VK_NUMPAD0 + (key - Qt::Key_0));
    return static_cast<uint16_t>('0' + (key - Qt::Key_0));
  }
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return static_cast<uint16_t>(VK_F1 + (key - Qt::Key_F1));
  switch (key) {
    // Shift+Tab arrives from Qt as Backtab; here it is Tab again, and the Shift state tells the
    // direction.
    case Qt::Key_Tab: case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return: case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Menu: return VK_APPS;
    case Qt::Key_Pause: return VK_PAUSE;
    case Qt::Key_CapsLock: return VK_CAPITAL;
    // An asterisk from the main block is Shift+8, so it leaves the switch and is resolved by
    // place: code 17 gives '8'.
    case Qt::Key_Asterisk: if (mods & Qt::KeypadModifier) return VK_MULTIPLY; break;
    case Qt::Key_Slash: if (mods & Qt::KeypadModifier) return VK_DIVIDE; return VK_OEM_2;
    case Qt::Key_Period: if (mods & Qt::KeypadModifier) return VK_DECIMAL; return VK_OEM_PERIOD;
    case Qt::Key_Minus: if (mods & Qt::KeypadModifier) return VK_SUBTRACT; return VK_OEM_MINUS;
    case Qt::Key_Plus: if (mods & Qt::KeypadModifier) return VK_ADD; return VK_OEM_PLUS;
    case Qt::Key_Equal: return VK_OEM_PLUS;
    case Qt::Key_Semicolon: case Qt::Key_Colon: return VK_OEM_1;
    case Qt::Key_Comma: case Qt::Key_Less: return VK_OEM_COMMA;
    case Qt::Key_Underscore: return VK_OEM_MINUS;
    case Qt::Key_Greater: return VK_OEM_PERIOD;
    case Qt::Key_Question: return VK_OEM_2;
    case Qt::Key_QuoteLeft: case Qt::Key_AsciiTilde: return VK_OEM_3;
    case Qt::Key_BracketLeft: case Qt::Key_BraceLeft: return VK_OEM_4;
    case Qt::Key_Backslash: case Qt::Key_Bar: return VK_OEM_5;
    case Qt::Key_BracketRight: case Qt::Key_BraceRight: return VK_OEM_6;
    case Qt::Key_Apostrophe: case Qt::Key_QuoteDbl: return VK_OEM_7;
    default: break;
  }
  // A key of another layout: the US key at the same place.
  if (uint16_t vk = VkFromScanCode(scan_code); vk != 0) return vk;
  // Last resort, when the scan code says nothing: Qt reports a letter of another alphabet by its
  // Unicode value, so the Cyrillic С still becomes 'C'. A result of 0 means an unknown key.
  return VkFromCyrillic(static_cast<char32_t>(key));
}

namespace {

std::function<bool(uint32_t, uint16_t)> g_key_interceptor;

void THostWidget::Key(QKeyEvent* e, bool down) {
  g_modifiers = e->modifiers();
  uint16_t vk = VirtualKeyOf(e->key(), e->modifiers(), e->nativeScanCode());
  // A key without a virtual code is dropped whole, its characters included.
  if (vk == 0) return;
  // Keys follow the program's own focus, not the widget Qt delivered them to; that widget's window
  // is only the fallback when the focus is unset or its control gone.
  HWND target = g_focus != 0 && ControlOf(g_focus) != nullptr ? g_focus : control_->Handle();
  // Laid out as in Windows: a repeat count of 1 in the low word and the scan code in bits 16 to
  // 23.
  intptr_t key_data = 1 | (static_cast<intptr_t>(e->nativeScanCode() & 0xFF) << 16);
  bool alt = (e->modifiers() & Qt::AltModifier) != 0;
  if (alt) key_data |= AltMask;
  // Comes before the hints, the CN_ messages and the characters, so a swallowed key leaves no
  // trace in the control.
  if (g_key_interceptor && g_key_interceptor(down ? WM_KEYDOWN : WM_KEYUP, vk)) return;
  if (!down) {
    // Bits 30 and 31 mark a key that was down and is now released. A non-zero answer to CN_KEYUP
    // takes the key, and WM_KEYUP is not sent.
    key_data |= static_cast<intptr_t>(0xC0000000u);
    if (SendTo(target, CN_KEYUP, vk, key_data) != 0) return;
    SendTo(target, WM_KEYUP, vk, key_data);
    return;
  }
  ui_internal::HintInputSeen();
  // Bit 30 says the key was down already, which is how a handler tells a repeat from a first
  // press.
  if (e->isAutoRepeat()) key_data |= 0x40000000;
  // The key-down's reflection may take the key: then neither WM_KEYDOWN nor WM_CHAR.
  if (SendTo(target, CN_KEYDOWN, vk, key_data) != 0) return;
  // The handler of CN_KEYDOWN may have destroyed the window without claiming the key.
  if (ControlOf(target) == nullptr) return;
  // The characters are queued before the key-down is handled, as translation does.
  bool chars = false;
  // With Alt held the key is a command, not text, and posts no characters.
  if (!alt) {
    for (char32_t ch : e->text().toUcs4()) {
      // The Delete key's text here is DEL (0x7F); its translation gives no character.
      if (ch == 0x7F && vk == VK_DELETE) continue;
      // PostMessage stands on the left of the ||, so it runs for each character even after one has
      // succeeded.
      chars = PostMessage(target, WM_CHAR, ch, key_data) || chars;
    }
  }
  uint64_t chars_end = 0;
  if (chars) {
    std::lock_guard lock(g_queue_mutex);
    // The serial just behind the characters. If the only character got 12, the end is 13: the
    // drain below handles up to 12, and whatever the key-down handler posts gets 13 or more and
    // waits.
    chars_end = g_next_serial;
  }
  SendTo(target, WM_KEYDOWN, vk, key_data);
  // The window system hands the characters out before any input that comes after the key: they
  // reach their control before a click that follows moves the focus away. What was queued before
  // them goes first, what the key-down posted waits for the queue's round.
  if (chars) DrainQueue(chars_end);
}

void THostWidget::TopLevelGeometry() {
  // Child windows are placed by the program alone; only a top-level window can be moved or resized
  // by the user or the window manager, and that is what is passed on to the control.
  if (applying_geometry_ || !isWindow() || control_ == nullptr) return;
  QRect g = geometry();
  TRect r{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
  // The bounds the control already has need no report, which also ends the echo of its own
  // changes.
  if (r == control_->BoundsRect()) return;
  applying_geometry_ = true;
  control_->SetBounds(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
  applying_geometry_ = false;
}

bool THostWidget::event(QEvent* e) {
  if (control_ == nullptr) {
    // The control is gone; the widget waits to be freed.
    if (e->type() == QEvent::Close) e->ignore();
    // Paint is reported as handled without drawing, since there is no control left to paint; the
    // rest takes Qt's default way.
    return e->type() == QEvent::Paint || QWidget::event(e);
  }
  ++depth_;
  // A copy, because a handler may destroy the control, which sets control_ to nil. The raised
  // depth_ keeps the widget itself alive until the event is over.
  TWinControl* control = control_;
  bool handled = true;
  ui_internal::Guarded(control, [&] {
    switch (e->type()) {
      case QEvent::MouseMove:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
        Mouse(static_cast<QMouseEvent*>(e));
        break;
      case QEvent::Wheel:
        Wheel(static_cast<QWheelEvent*>(e));
        break;
      case QEvent::KeyPress:
        Key(static_cast<QKeyEvent*>(e), true);
        break;
      case QEvent::KeyRelease:
        Key(static_cast<QKeyEvent*>(e), false);
        break;
      case QEvent::ShortcutOverride:
        e->ignore();
        break;
      case QEvent::Leave:
        // Leaving a child window usually means entering another one of the program, which the next
        // mouse move sorts out; only leaving the top-level window ends the hover.
        if (isWindow()) {
          UpdateMouseControl(0);
          ui_internal::HintPointerGone();
        }
        handled = QWidget::event(e);
        break;
      case QEvent::Close: {
        // Ignored, so that Qt does not hide the window by itself; the control's answer to WM_CLOSE
        // decides.
        static_cast<QCloseEvent*>(e)->ignore();
        SendTo(control->Handle(), WM_CLOSE, 0, 0);
        break;
      }
      case QEvent::Resize:
      case QEvent::Move:
        TopLevelGeometry();
        break;
      case QEvent::WindowActivate:
      case QEvent::WindowDeactivate:
        if (isWindow())
          SendTo(control->Handle(), WM_ACTIVATE, e->type() == QEvent::WindowActivate ? 1 : 0, 0);
        break;
      case QEvent::FocusIn:
      case QEvent::FocusOut:
        // The focus is ours: moved by SetFocusWindow, never by the window system.
        break;
      default:
        handled = QWidget::event(e);
        break;
    }
  });
  --depth_;
  return handled;
}

void THostWidget::paintEvent(QPaintEvent* e) {
  if (control_ == nullptr) return;
  ++depth_;
  ui_internal::Guarded(control_, [&] {
    QPainter painter(this);
    QRect r = e->rect();
    // TRect's right and bottom lie one past the last pixel, so they are position plus size;
    // QRect's own right() and bottom() would be one less.
    ui_internal::TPaintContext context{&painter, {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()},
                                       control_->Handle(), {}};
    for (const QRect& part : e->region())
      context.update_rects.push_back({part.x(), part.y(), part.x() + part.width(), part.y() + part.height()});
    ui_internal::PushPaint(&context);
    // Pops the context even when a handler throws. Declared after the painter, it is destroyed
    // first, so CurrentPaint never gives out a painter that has ended.
    struct TPop {
      ~TPop() { ui_internal::PopPaint(); }
    } pop;
    HWND h = control_->Handle();
    SendTo(h, WM_ERASEBKGND, 0, 0);
    // The erase handler may have destroyed the window; the handle is checked again before
    // painting.
    if (ControlOf(h) != nullptr) SendTo(h, WM_PAINT, 0, 0);
  });
  --depth_;
}

THostWidget* HostOf(TWindowImpl* window);

Qt::CursorShape ShapeOf(HCURSOR cursor) {
  switch (cursor) {
    case IDC_IBEAM: return Qt::IBeamCursor;
    case IDC_WAIT: return Qt::WaitCursor;
    case IDC_CROSS: return Qt::CrossCursor;
    case IDC_UPARROW: return Qt::UpArrowCursor;
    case IDC_SIZENWSE: return Qt::SizeFDiagCursor;
    case IDC_SIZENESW: return Qt::SizeBDiagCursor;
    case IDC_SIZEWE: return Qt::SizeHorCursor;
    case IDC_SIZENS: return Qt::SizeVerCursor;
    case IDC_SIZEALL: return Qt::SizeAllCursor;
    case IDC_NO: return Qt::ForbiddenCursor;
    case IDC_HAND: return Qt::PointingHandCursor;
    case IDC_APPSTARTING: return Qt::BusyCursor;
    case IDC_HELP: return Qt::WhatsThisCursor;
    default: return Qt::ArrowCursor;
  }
}

}  // namespace

// The window of a control: the widget that stands for it.
struct TWindowImpl {
  THostWidget* widget = nullptr;
};

namespace {
// Passes nil through, which lets the window functions below be called for a control whose window
// does not exist yet.
THostWidget* HostOf(TWindowImpl* window) { return window == nullptr ? nullptr : window->widget; }
}  // namespace

namespace ui_internal {

// An owned top-level window stays above its owner, as the class library's owned windows do: the
// window system learns it as the window's transient parent (a window manager keeps a transient
// above its parent, also over a parent that fills the screen). The owner is the top-level window
// of the parent named at creation, else the main form's; the main form's own window has none.
void KeepAboveOwner(QWidget* widget, HWND owner) {
  QWidget* top = nullptr;
  if (TWinControl* c = ControlOf(owner); c != nullptr && c->WindowImpl() != nullptr && c->WindowImpl()->widget != nullptr)
    top = c->WindowImpl()->widget->window();
  if (top == nullptr && Application != nullptr)
    if (TCustomForm* main = Application->MainForm(); main != nullptr && main->WindowImpl() != nullptr &&
                                                     main->WindowImpl()->widget != nullptr)
      top = main->WindowImpl()->widget->window();
  // The main form's window would become its own parent here, and before a main form has a window
  // there is nothing to stay above.
  if (top == nullptr || top == widget) return;
  // Top-level widgets get their native window lazily; winId forces it, and without it windowHandle
  // would be nil.
  top->winId();
  widget->winId();
  if (widget->windowHandle() != nullptr && top->windowHandle() != nullptr)
    widget->windowHandle()->setTransientParent(top->windowHandle());
}

TWindowImpl* CreateWindowImpl(TWinControl* control, const TCreateParams& params) {
  QWidget* parent = nullptr;
  Qt::WindowFlags flags;
  // A popup never becomes a Qt child of WndParent, where it would be clipped to that window; the
  // parent serves only KeepAboveOwner as the owner.
  bool popup = (params.Style & WS_POPUP) != 0;
  if (!popup && params.WndParent != 0) {
    TWinControl* p = ControlOf(params.WndParent);
    if (p != nullptr && p->WindowImpl() != nullptr) parent = p->WindowImpl()->widget;
  }
  if (parent == nullptr) {
    if (popup) {
      flags = Qt::Tool | Qt::FramelessWindowHint;
      if (params.ExStyle & WS_EX_TOPMOST) flags |= Qt::WindowStaysOnTopHint;
    } else {
      flags = Qt::Window;
      if (!(params.Style & WS_CAPTION)) flags |= Qt::FramelessWindowHint;
    }
  }
  auto* widget = new THostWidget(control, parent, flags);
  if (parent == nullptr) KeepAboveOwner(widget, params.WndParent);
  widget->dbl_clicks_ = (params.WindowClass.style & CS_DBLCLKS) != 0;
  widget->style_ = params.Style;
  widget->ex_style_ = params.ExStyle;
  // Every pixel is painted by the control (background erase included), which also lets a scroll
  // move pixels instead of repainting; transparent windows show their parent through.
  if (!(params.ExStyle & WS_EX_TRANSPARENT)) widget->setAttribute(Qt::WA_OpaquePaintEvent);
  if (popup && (params.ExStyle & WS_EX_NOACTIVATE)) widget->setAttribute(Qt::WA_ShowWithoutActivating);
  if (parent == nullptr && !params.Caption.empty())
    widget->setWindowTitle(QString::fromUtf8(params.Caption.c_str()));
  // Qt may send move and resize events at once, and those must not write back into a control that
  // is still creating its window.
  widget->applying_geometry_ = true;
  widget->setGeometry(params.X, params.Y, std::max(params.Width, 0), std::max(params.Height, 0));
  // Hidden until the control becomes showing, also when its parent shows.
  widget->setVisible(false);
  widget->applying_geometry_ = false;
  auto* window = new TWindowImpl;
  window->widget = widget;
  return window;
}

void DestroyWindowImpl(TWindowImpl* window) {
  if (window == nullptr) return;
  THostWidget* w = window->widget;
  // The handle object goes at once, while the widget may live on; the caller must not use window
  // after this call.
  delete window;
  if (w == nullptr) return;
  // Cleared before hiding or deleting, so that events Qt sends on the way no longer reach the
  // control.
  w->control_ = nullptr;
  if (QWidget::mouseGrabber() == w) w->releaseMouse();
  if (w->depth_ > 0) {
    w->hide();
    // Taken out of its parent, because Qt deletes children with the parent and would free this
    // widget in the middle of its event.
    w->setParent(nullptr);
    g_graveyard.push_back(w);
  } else {
    delete w;
  }
}

void WindowSetGeometry(TWindowImpl* window, const TRect& r) {
  THostWidget* w = HostOf(window);
  if (w == nullptr) return;
  // The old value is put back rather than false, since this can run inside TopLevelGeometry, which
  // has set the flag itself.
  bool saved = w->applying_geometry_;
  w->applying_geometry_ = true;
  w->setGeometry(r.Left, r.Top, std::max(r.Right - r.Left, 0), std::max(r.Bottom - r.Top, 0));
  w->applying_geometry_ = saved;
}

void WindowSetVisible(TWindowImpl* window, bool visible) {
  THostWidget* w = HostOf(window);
  if (w == nullptr) return;
  const bool was_visible = w->isVisible();
  bool saved = w->applying_geometry_;
  w->applying_geometry_ = true;
  w->setVisible(visible);
  w->applying_geometry_ = saved;
  // A window that was on the screen and is hidden gives back the capture it or a window inside it
  // holds (the window system has dropped its grab with it), so that a drop-down hidden by someone
  // else never keeps the mouse. A window that never showed may hold the capture (the drag object's).
  if (!visible && was_visible && g_capture != 0)
    if (TWinControl* c = ControlOf(g_capture); c != nullptr && c->WindowImpl() != nullptr)
      if (QWidget* holder = c->WindowImpl()->widget; holder != nullptr && (holder == w || w->isAncestorOf(holder)))
        ReleaseCapture();
}

void WindowSetEnabled(TWindowImpl* window, bool enabled) {
  if (THostWidget* w = HostOf(window)) w->setEnabled(enabled);
}

// Here topmost means the top of the stacking order among its siblings, not the lasting stay-on-top
// state that WindowSetStyle handles.
void WindowSetZOrder(TWindowImpl* window, bool topmost) {
  THostWidget* w = HostOf(window);
  if (w == nullptr) return;
  if (topmost)
    w->raise();
  else
    w->lower();
}

void WindowInvalidate(TWindowImpl* window, const TRect* r) {
  THostWidget* w = HostOf(window);
  if (w == nullptr) return;
  if (r == nullptr)
    w->update();
  else
    w->update(QRect(r->Left, r->Top, r->Right - r->Left, r->Bottom - r->Top));
}

void WindowInvalidateRects(TWindowImpl* window, const std::vector<TRect>& rects) {
  THostWidget* w = HostOf(window);
  if (w == nullptr) return;
  QRegion region;
  for (const TRect& r : rects) region += QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
  w->update(region);
}

void WindowScroll(TWindowImpl* window, int dx, int dy, const TRect* r) {
  THostWidget* w = HostOf(window);
  if (w == nullptr) return;
  if (r == nullptr)
    w->scroll(dx, dy);
  else
    w->scroll(dx, dy, QRect(r->Left, r->Top, r->Right - r->Left, r->Bottom - r->Top));
}

uint32_t WindowStyle(TWindowImpl* window, bool extended) {
  THostWidget* w = HostOf(window);
  if (w == nullptr) return 0;
  return extended ? w->ex_style_ : w->style_;
}

void WindowSetStyle(TWindowImpl* window, bool extended, uint32_t value) {
  THostWidget* w = HostOf(window);
  if (w == nullptr) return;
  if (!extended) {
    // The plain style is only recorded; the widget's frame and visibility do not follow it.
    w->style_ = value;
    return;
  }
  uint32_t changed = w->ex_style_ ^ value;
  w->ex_style_ = value;
  if (changed & WS_EX_TRANSPARENT) w->setAttribute(Qt::WA_OpaquePaintEvent, !(value & WS_EX_TRANSPARENT));
  if ((changed & WS_EX_TOPMOST) && w->isWindow()) {
    // Qt hides a window whose flags change, so one that was showing has to be shown again.
    bool visible = w->isVisible();
    w->setWindowFlag(Qt::WindowStaysOnTopHint, (value & WS_EX_TOPMOST) != 0);
    if (visible) w->show();
  }
}

bool WindowVisible(TWindowImpl* window) {
  THostWidget* w = HostOf(window);
  return w != nullptr && w->isVisible();
}

void WindowSetMask(TWindowImpl* window, const std::vector<TRect>* rects) {
  THostWidget* w = HostOf(window);
  if (w == nullptr) return;
  if (rects == nullptr) {
    w->clearMask();
    return;
  }
  QRegion region;
  for (const TRect& r : *rects) region += QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
  w->setMask(region);
}

bool WindowGetMask(TWindowImpl* window, std::vector<TRect>& rects) {
  rects.clear();
  THostWidget* w = HostOf(window);
  if (w == nullptr || w->mask().isEmpty()) return false;
  for (const QRect& part : w->mask()) rects.push_back({part.x(), part.y(), part.x() + part.width(), part.y() + part.height()});
  return true;
}

void WindowUpdate(TWindowImpl* window) {
  THostWidget* w = HostOf(window);
  if (w == nullptr || !w->isVisible()) return;
  QWidget* top = w->window();
  // Repaints are collected by the top-level window, so its pending update requests are delivered
  // now instead of on the next turn of the loop. Anything else waiting to be painted in that
  // window is painted too.
  QCoreApplication::sendPostedEvents(top, QEvent::UpdateRequest);
  QCoreApplication::sendPostedEvents(top, QEvent::UpdateLater);
}

TPoint WindowScreenOrigin(TWindowImpl* window) {
  THostWidget* w = HostOf(window);
  if (w == nullptr) return {};
  QPoint p = w->mapToGlobal(QPoint(0, 0));
  return {p.x(), p.y()};
}

void WindowSetFocus(TWindowImpl* window) {
  THostWidget* w = HostOf(window);
  if (w == nullptr) return;
  // The keyboard goes to the active window only, so the top-level window is activated before its
  // child takes the focus; a hidden one is left alone.
  if (!w->window()->isActiveWindow() && w->window()->isVisible()) w->window()->activateWindow();
  w->setFocus(Qt::OtherFocusReason);
}

void WindowSetTitle(TWindowImpl* window, const std::string& title) {
  if (THostWidget* w = HostOf(window)) w->setWindowTitle(QString::fromUtf8(title.c_str()));
}

void WindowSetIcon(TWindowImpl* window, const TBitmap* icon) {
  THostWidget* w = HostOf(window);
  if (w == nullptr) return;
  if (icon == nullptr) {
    w->setWindowIcon(QIcon());
    return;
  }
  w->setWindowIcon(QIcon(QPixmap::fromImage(*static_cast<const QImage*>(icon->ImageHandle()))));
}

void WindowSetMinimumSize(TWindowImpl* window, int width, int height) {
  if (THostWidget* w = HostOf(window)) w->setMinimumSize(std::max(width, 0), std::max(height, 0));
}

void WindowSetCursor(TWindowImpl* window, HCURSOR cursor) {
  if (THostWidget* w = HostOf(window)) w->setCursor(QCursor(ShapeOf(cursor)));
}

void WindowGrabMouse(TWindowImpl* window, bool grab) {
  THostWidget* w = HostOf(window);
  // The offscreen platform has no grabs; our own redirection to the capture window is enough.
  static const bool can_grab = QGuiApplication::platformName() != QLatin1String("offscreen");
  if (w == nullptr || !can_grab) return;
  // Released also when the window is hidden already: the window system's grab ends with the
  // window's mapping, but the toolkit would send every mouse event to it still.
  if (!grab) {
    if (QWidget::mouseGrabber() == w) w->releaseMouse();
    return;
  }
  // Qt cannot grab the mouse for an invisible widget. The capture still works inside the program,
  // because Mouse and Wheel send their messages to g_capture.
  if (w->isVisible()) w->grabMouse();
}

TWinControl* WindowAtScreenPoint(TPoint p) {
  QWidget* w = QApplication::widgetAt(QPoint(p.X, p.Y));
  THostWidget* host = HostOfWidget(w);
  // Screen overlays never take part in hit tests; where the window system does not look through
  // them, they step aside for the time of the test.
  if (host == nullptr && HideOverlaysAt(p)) {
    host = HostOfWidget(QApplication::widgetAt(QPoint(p.X, p.Y)));
    RestoreOverlays();
  }
  return host == nullptr ? nullptr : host->control_;
}

void SetKeyInterceptor(std::function<bool(uint32_t msg, uint16_t vk)> interceptor) {
  g_key_interceptor = std::move(interceptor);
}

HWND RegisterHandle(TWinControl* control) {
  std::lock_guard lock(g_handles_mutex);
  HWND h = g_next_handle++;
  g_handles[h] = {control, nullptr};
  return h;
}

HWND RegisterHandle(std::function<void(TMessage&)> proc) {
  std::lock_guard lock(g_handles_mutex);
  HWND h = g_next_handle++;
  g_handles[h] = {nullptr, std::move(proc)};
  return h;
}

void UnregisterHandle(HWND hwnd) {
  {
    std::lock_guard lock(g_handles_mutex);
    // The entry goes first and the lock is released before ForgetWindow, so messages still queued
    // for the handle are dropped by Deliver.
    g_handles.erase(hwnd);
  }
  ForgetWindow(hwnd);
}

void ForgetWindow(HWND hwnd) {
  // No message is sent for a lost capture or focus, as the window that would receive it is gone.
  if (g_capture == hwnd) g_capture = 0;
  if (g_focus == hwnd) g_focus = 0;
  if (g_mouse_control == hwnd) g_mouse_control = 0;
  if (g_cursor_window == hwnd) g_cursor_window = 0;
  if (g_last_click.hwnd == hwnd) g_last_click.valid = false;
}

bool QueueEmpty() {
  std::lock_guard lock(g_queue_mutex);
  return g_queue.empty();
}

size_t QueueSize() {
  std::lock_guard lock(g_queue_mutex);
  return g_queue.size();
}

void PumpEvents(bool wait) {
  QCoreApplication::processEvents(wait ? QEventLoop::WaitForMoreEvents : QEventLoop::AllEvents);
  // Widgets destroyed inside their own event are usually free by now. One still in use by an outer
  // loop has a depth above zero and is kept.
  FlushGraveyard();
}

void StartPump() {
  std::lock_guard lock(g_queue_mutex);
  if (g_pump == nullptr) g_pump = new TPump;
}

void StopPump() {
  TPump* pump = nullptr;
  {
    // Taken away under the lock: another thread posting now finds no pump to wake.
    std::lock_guard lock(g_queue_mutex);
    g_queue.clear();
    g_pump_posted = false;
    pump = g_pump;
    g_pump = nullptr;
  }
  // Deleted outside the lock. Wake runs only under it, so once g_pump is nil no other thread can
  // still be inside the pump.
  delete pump;
  // Forces the depth to zero so that the flush holds none back; after the stop no later turn of
  // the loop would free them.
  for (THostWidget* w : g_graveyard) w->depth_ = 0;
  FlushGraveyard();
}

uint32_t LiveModifierKeys() {
  uint32_t keys = 0;
  if (g_modifiers & Qt::ShiftModifier) keys |= MK_SHIFT;
  if (g_modifiers & Qt::ControlModifier) keys |= MK_CONTROL;
  if (g_modifiers & Qt::AltModifier) keys |= 0x20;
  return keys;
}

void SetLiveModifiers(uint32_t keys) {
  Qt::KeyboardModifiers mods;
  if (keys & MK_SHIFT) mods |= Qt::ShiftModifier;
  if (keys & MK_CONTROL) mods |= Qt::ControlModifier;
  if (keys & 0x20) mods |= Qt::AltModifier;
  g_modifiers = mods;
}

}  // namespace ui_internal

// --- window functions ---

TWinControl* FindControl(HWND hwnd) { return hwnd == 0 ? nullptr : ControlOf(hwnd); }

bool PostMessage(HWND hwnd, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  if (hwnd != 0) {
    // Released again before the queue is locked, so the two mutexes are never held together. A
    // window can vanish after this check; true means queued, not delivered.
    std::lock_guard lock(g_handles_mutex);
    if (g_handles.find(hwnd) == g_handles.end()) return false;
  }
  std::lock_guard lock(g_queue_mutex);
  // The serial is taken under the same lock as the push, which keeps the queue in serial order;
  // DrainQueue relies on this when it looks only at the front.
  g_queue.push_back({hwnd, {msg, wparam, lparam, 0}, g_next_serial++});
  EnsurePumpPosted();
  return true;
}

intptr_t SendMessage(HWND hwnd, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  return SendTo(hwnd, msg, wparam, lparam);
}

uint32_t NativeWindowId(HWND hwnd) {
  TWinControl* c = ControlOf(hwnd);
  THostWidget* w = c != nullptr ? HostOf(c->WindowImpl()) : nullptr;
  return w != nullptr ? static_cast<uint32_t>(w->window()->winId()) : 0;
}

void KeepAboveForeignWindow(TCustomForm* form, uint32_t native_id) {
  THostWidget* w = form != nullptr ? HostOf(form->WindowImpl()) : nullptr;
  if (w == nullptr || native_id == 0) return;
  // The other process's windows, each known once for the life of the program.
  static std::unordered_map<uint32_t, QWindow*> foreign;
  // A reference into the map, so the window made on the next line is stored for later calls; if
  // that fails, the nil entry is tried again next time.
  QWindow*& owner = foreign[native_id];
  if (owner == nullptr) owner = QWindow::fromWinId(static_cast<WId>(native_id));
  QWidget* top = w->window();
  top->winId();
  if (owner != nullptr && top->windowHandle() != nullptr) top->windowHandle()->setTransientParent(owner);
}

HWND GetCapture() { return g_capture; }

HWND SetCapture(HWND hwnd) {
  HWND old = g_capture;
  if (hwnd == old) return old;
  // Changed before anybody is told, so that the old window's WM_CAPTURECHANGED handler already
  // sees the new capture. That handler may itself set or release it, hence the check before
  // grabbing.
  g_capture = hwnd;
  if (TWinControl* c = ControlOf(old)) ui_internal::WindowGrabMouse(c->WindowImpl(), false);
  if (old != 0) SendTo(old, WM_CAPTURECHANGED, 0, static_cast<intptr_t>(hwnd));
  if (g_capture == hwnd)
    if (TWinControl* c = ControlOf(hwnd)) ui_internal::WindowGrabMouse(c->WindowImpl(), true);
  return old;
}

void ReleaseCapture() {
  HWND old = g_capture;
  if (old == 0) return;
  // Cleared first, so that a handler calling ReleaseCapture again returns at once instead of
  // looping.
  g_capture = 0;
  if (TWinControl* c = ControlOf(old)) ui_internal::WindowGrabMouse(c->WindowImpl(), false);
  SendTo(old, WM_CAPTURECHANGED, 0, 0);
}

HWND GetFocus() { return g_focus; }

HWND SetFocusWindow(HWND hwnd) {
  HWND old = g_focus;
  if (hwnd == old) return old;
  // A handle without a control cannot take the focus, and the present focus stays. 0 is allowed
  // and takes the focus away.
  if (hwnd != 0 && ControlOf(hwnd) == nullptr) return old;
  g_focus = hwnd;
  if (old != 0) SendTo(old, WM_KILLFOCUS, hwnd, 0);
  // The WM_KILLFOCUS handler may have moved the focus elsewhere or destroyed the new window; in
  // that case WM_SETFOCUS must not follow.
  if (hwnd != 0 && g_focus == hwnd) {
    if (TWinControl* c = ControlOf(hwnd)) ui_internal::WindowSetFocus(c->WindowImpl());
    SendTo(hwnd, WM_SETFOCUS, old, 0);
  }
  return old;
}

TWinControl* FindVCLWindow(TPoint screen_point) { return ui_internal::WindowAtScreenPoint(screen_point); }

HWND WindowFromPoint(TPoint screen_point) {
  TWinControl* c = ui_internal::WindowAtScreenPoint(screen_point);
  return c != nullptr && c->HandleAllocated() ? c->Handle() : 0;
}

bool IsWindowVisible(HWND hwnd) {
  TWinControl* c = ControlOf(hwnd);
  return c != nullptr && ui_internal::WindowVisible(c->WindowImpl());
}

bool GetWindowRect(HWND hwnd, TRect& r) {
  TWinControl* c = ControlOf(hwnd);
  if (c == nullptr) return false;
  TPoint o = ui_internal::WindowScreenOrigin(c->WindowImpl());
  r = {o.X, o.Y, o.X + c->Width(), o.Y + c->Height()};
  return true;
}

bool GetClientRect(HWND hwnd, TRect& r) {
  TWinControl* c = ControlOf(hwnd);
  if (c == nullptr) return false;
  r = c->GetClientRect();
  return true;
}

bool SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, uint32_t flags) {
  TWinControl* c = ControlOf(hwnd);
  if (c == nullptr) return false;
  // Only the two ends of the stacking order are carried out; placing a window behind a particular
  // other one changes nothing.
  if (!(flags & SWP_NOZORDER) && (insert_after == HWND_TOP || insert_after == HWND_BOTTOM))
    ui_internal::WindowSetZOrder(c->WindowImpl(), insert_after == HWND_TOP);
  if (flags & SWP_SHOWWINDOW) ui_internal::WindowSetVisible(c->WindowImpl(), true);
  if (flags & SWP_HIDEWINDOW) ui_internal::WindowSetVisible(c->WindowImpl(), false);
  // A part excluded by its flag takes the control's present value, so the comparison below sees no
  // change in it.
  int nx = (flags & SWP_NOMOVE) ? c->Left() : x, ny = (flags & SWP_NOMOVE) ? c->Top() : y;
  int ncx = (flags & SWP_NOSIZE) ? c->Width() : cx, ncy = (flags & SWP_NOSIZE) ? c->Height() : cy;
  if (nx != c->Left() || ny != c->Top() || ncx != c->Width() || ncy != c->Height()) {
    c->SetBounds(nx, ny, ncx, ncy);  // sends WM_WINDOWPOSCHANGED itself
    return true;
  }
  // Nothing moved, yet the control still hears of the call, with both flags added to say so. The
  // record lives on the stack, which suffices because SendTo returns only after the handler has
  // finished.
  TWindowPos wp{hwnd, nx, ny, ncx, ncy, flags | SWP_NOMOVE | SWP_NOSIZE};
  SendTo(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<intptr_t>(&wp));
  return true;
}

int32_t GetWindowLong(HWND hwnd, int index) {
  TWinControl* c = ControlOf(hwnd);
  // 0 is the answer for an unknown window or index, and also for a style that really is 0.
  if (c == nullptr || (index != GWL_STYLE && index != GWL_EXSTYLE)) return 0;
  return static_cast<int32_t>(ui_internal::WindowStyle(c->WindowImpl(), index == GWL_EXSTYLE));
}

int32_t SetWindowLong(HWND hwnd, int index, int32_t value) {
  TWinControl* c = ControlOf(hwnd);
  if (c == nullptr || (index != GWL_STYLE && index != GWL_EXSTYLE)) return 0;
  int32_t old = GetWindowLong(hwnd, index);
  ui_internal::WindowSetStyle(c->WindowImpl(), index == GWL_EXSTYLE, static_cast<uint32_t>(value));
  return old;
}

int16_t GetKeyState(int vk) {
  bool down = false;
  switch (vk) {
    case VK_SHIFT: down = (g_modifiers & Qt::ShiftModifier) != 0; break;
    case VK_CONTROL: down = (g_modifiers & Qt::ControlModifier) != 0; break;
    case VK_MENU: down = (g_modifiers & Qt::AltModifier) != 0; break;
    case VK_LBUTTON: down = (QGuiApplication::mouseButtons() & Qt::LeftButton) != 0; break;
    case VK_RBUTTON: down = (QGuiApplication::mouseButtons() & Qt::RightButton) != 0; break;
    case VK_MBUTTON: down = (QGuiApplication::mouseButtons() & Qt::MiddleButton) != 0; break;
    default: break;
  }
  // As in Windows the top bit means down, which makes the value negative; the toggle state in the
  // low bit is not given. Modifiers come from the last input event, buttons from Qt.
  return down ? static_cast<int16_t>(0x8000) : 0;
}

bool GetCursorPos(TPoint& p) {
  QPoint q = QCursor::pos();
  p = {q.x(), q.y()};
  return true;
}

bool SetCursorPos(TPoint p) {
  QCursor::setPos(p.X, p.Y);
  return true;
}

bool GetMessagePos(TPoint& p) {
  // Before the first mouse event there is no message position, so the live pointer stands in.
  if (!g_message_pos_known) return GetCursorPos(p);
  p = {g_message_pos.x(), g_message_pos.y()};
  return true;
}

int ShowCursor(bool show) {
  // Only crossing zero changes the cursor. Hide, hide, show, show counts -1, -2, -1, 0: the first
  // call blanks it and the last restores it, so each override set is taken back once.
  const bool was_shown = g_cursor_show_count >= 0;
  g_cursor_show_count += show ? 1 : -1;
  const bool shown = g_cursor_show_count >= 0;
  if (was_shown && !shown)
    QApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
  else if (!was_shown && shown)
    QApplication::restoreOverrideCursor();
  return g_cursor_show_count;
}

HCURSOR LoadCursor(uint32_t idc) { return idc; }

HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR old = g_current_cursor;
  g_current_cursor = cursor;
  // Inside WM_SETCURSOR the window named by the message is shaped, else the capturing one, else
  // the one under the pointer. With none of these the shape is only remembered for the next call's
  // result.
  HWND target = g_cursor_window != 0 ? g_cursor_window : (g_capture != 0 ? g_capture : g_mouse_control);
  if (TWinControl* c = ControlOf(target)) ui_internal::WindowSetCursor(c->WindowImpl(), cursor);
  return old;
}

TShiftState KeysToShiftState(uint32_t keys) {
  TShiftState s;
  if (keys & MK_SHIFT) s.Include(ssShift);
  if (keys & MK_CONTROL) s.Include(ssCtrl);
  if (keys & MK_LBUTTON) s.Include(ssLeft);
  if (keys & MK_RBUTTON) s.Include(ssRight);
  if (keys & MK_MBUTTON) s.Include(ssMiddle);
  // Mouse key masks have no bit for Alt, so it comes from the modifiers of the last input.
  if (g_modifiers & Qt::AltModifier) s.Include(ssAlt);
  return s;
}

TShiftState KeyDataToShiftState(intptr_t key_data) {
  TShiftState s;
  if (g_modifiers & Qt::ShiftModifier) s.Include(ssShift);
  if (g_modifiers & Qt::ControlModifier) s.Include(ssCtrl);
  // Alt is taken from the message itself, where Key stored it; Shift and Ctrl are not part of the
  // key data.
  if (key_data & AltMask) s.Include(ssAlt);
  return s;
}

TShiftState KeyboardStateToShiftState() {
  TShiftState s;
  if (g_modifiers & Qt::ShiftModifier) s.Include(ssShift);
  if (g_modifiers & Qt::ControlModifier) s.Include(ssCtrl);
  if (g_modifiers & Qt::AltModifier) s.Include(ssAlt);
  return s;
}

}  // namespace qx

namespace qx::ui_internal {
// Converted to QWidget before it becomes opaque: callers cast it back to QWidget, and a void
// pointer must return to the type it came from.
void* WindowWidget(TWindowImpl* window) { return static_cast<QWidget*>(HostOf(window)); }
TWinControl* WidgetControl(void* widget) {
  THostWidget* host = HostOfWidget(static_cast<QWidget*>(widget));
  return host != nullptr ? host->control_ : nullptr;
}
}  // namespace qx::ui_internal

