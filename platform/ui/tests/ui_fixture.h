// Shared pieces of the UI layer's tests: the offscreen start, a form per test, a probe control
// that records the messages it is asked to and an exception recorder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/forms.h"
#include "platform/ui/graphics.h"
#include "platform/ui/test_support.h"

namespace qx::testing {

using TLog = std::vector<std::string>;

// Looks the number up in a fixed table. Messages outside it fall through to a form relative to
// WM_USER, for numbers less than 0x100 above it, or else to a plain number, so log lines exist for
// unnamed messages too.
inline std::string MessageName(uint32_t msg) {
  static const std::pair<uint32_t, const char*> kNames[] = {
      {WM_SETCURSOR, "WM_SETCURSOR"},     {WM_MOUSEMOVE, "WM_MOUSEMOVE"},
      {WM_LBUTTONDOWN, "WM_LBUTTONDOWN"}, {WM_LBUTTONUP, "WM_LBUTTONUP"},
      {WM_LBUTTONDBLCLK, "WM_LBUTTONDBLCLK"}, {WM_RBUTTONDOWN, "WM_RBUTTONDOWN"},
      {WM_RBUTTONUP, "WM_RBUTTONUP"},     {WM_CAPTURECHANGED, "WM_CAPTURECHANGED"},
      {WM_MOUSEWHEEL, "WM_MOUSEWHEEL"},   {WM_KEYDOWN, "WM_KEYDOWN"},
      {WM_KEYUP, "WM_KEYUP"},             {WM_CHAR, "WM_CHAR"},
      {CN_KEYDOWN, "CN_KEYDOWN"},         {CM_CHILDKEY, "CM_CHILDKEY"},
      {CM_WANTSPECIALKEY, "CM_WANTSPECIALKEY"}, {WM_GETDLGCODE, "WM_GETDLGCODE"},
      {CM_DIALOGKEY, "CM_DIALOGKEY"},     {WM_SETFOCUS, "WM_SETFOCUS"},
      {WM_KILLFOCUS, "WM_KILLFOCUS"},     {CM_ENTER, "CM_ENTER"},
      {CM_EXIT, "CM_EXIT"},               {CM_SHOWINGCHANGED, "CM_SHOWINGCHANGED"},
      {CM_MOUSEENTER, "CM_MOUSEENTER"},   {CM_MOUSELEAVE, "CM_MOUSELEAVE"},
      {CM_CONTROLCHANGE, "CM_CONTROLCHANGE"}, {CM_CONTROLLISTCHANGE, "CM_CONTROLLISTCHANGE"},
      {WM_SIZE, "WM_SIZE"},               {WM_PAINT, "WM_PAINT"},
      {WM_SETTINGCHANGE, "WM_SETTINGCHANGE"},
  };
  for (const auto& [n, name] : kNames)
    if (n == msg) return name;
  // WM_USER + 5 becomes "WM_USER+5", which is the text that tests compare against for their
  // private messages.
  if (msg >= WM_USER && msg < WM_USER + 0x100) return "WM_USER+" + std::to_string(msg - WM_USER);
  return "0x" + std::to_string(msg);
}

// The wheel message is left out although it is a mouse message: in Win32 its coordinates are
// relative to the screen, not to the client area like those of the others.
inline bool IsMouseMessage(uint32_t msg) {
  return msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST && msg != WM_MOUSEWHEEL;
}

// A custom control that writes "<name> <message>" lines for the messages in Logged, and the calls
// of its mouse and key methods; Hook sees each message first and may finish it (true).
class TProbe : public TCustomControl {
public:
  TProbe(TComponent* owner, TLog* log, std::string name) : TCustomControl(owner), log_(log), name_(std::move(name)) {}
  // The flag belongs to the test and has to outlive the probe, because it is written during
  // destruction.
  ~TProbe() override {
    if (destroyed_ != nullptr) *destroyed_ = true;
  }

  std::set<uint32_t> Logged;
  std::function<bool(TMessage&)> Hook;
  // Optional; points at a test's local bool that becomes true when the probe dies, so the test can
  // ask without touching the freed probe.
  bool* destroyed_ = nullptr;
  bool log_calls_ = true;

  // Logs first, then offers the message to Hook, then to the base class. A message that Hook
  // finishes therefore still has its line, and lines pushed by Hook come after it. A left button
  // press at (5, 5) on probe "p" gives "p WM_LBUTTONDOWN 5,5".
  void WndProc(TMessage& m) override {
    if (log_ != nullptr && Logged.count(m.Msg)) {
      std::string line = name_ + " " + MessageName(m.Msg);
      if (IsMouseMessage(m.Msg)) line += " " + std::to_string(LParamX(m.LParam)) + "," + std::to_string(LParamY(m.LParam));
      if (m.Msg == WM_CHAR || m.Msg == WM_KEYDOWN || m.Msg == CN_KEYDOWN) line += " " + std::to_string(m.WParam);
      log_->push_back(line);
    }
    if (Hook && Hook(m)) return;
    TCustomControl::WndProc(m);
  }

protected:
  // As in the overrides below, the line is written before the inherited method runs. The handler
  // called from there may delete the probe, so nothing here touches the probe after that call.
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override {
    Call("MouseDown " + std::to_string(x) + "," + std::to_string(y) + (shift.Contains(ssDouble) ? " double" : ""));
    TCustomControl::MouseDown(button, shift, x, y);
  }
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override {
    Call("MouseUp " + std::to_string(x) + "," + std::to_string(y));
    TCustomControl::MouseUp(button, shift, x, y);
  }
  void Click() override {
    Call("Click");
    TCustomControl::Click();
  }
  void DblClick() override {
    Call("DblClick");
    TCustomControl::DblClick();
  }
  // The key is passed by reference and a handler can change it; logging first records the value
  // that arrived. Ctrl with key 65 gives "KeyDown 65+ctrl".
  void KeyDown(uint16_t& key, TShiftState shift) override {
    std::string mods = std::string(shift.Contains(ssCtrl) ? "+ctrl" : "") + (shift.Contains(ssAlt) ? "+alt" : "");
    Call("KeyDown " + std::to_string(key) + mods);
    TCustomControl::KeyDown(key, shift);
  }
  void KeyPress(char32_t& key) override {
    Call("KeyPress " + std::to_string(static_cast<uint32_t>(key)));
    TCustomControl::KeyPress(key);
  }

private:
  // Unlike the lines from WndProc, these do not depend on Logged; log_calls_ turns them off, and a
  // null log silences both kinds.
  void Call(const std::string& what) {
    if (log_ != nullptr && log_calls_) log_->push_back(name_ + " " + what);
  }
  TLog* log_;
  std::string name_;
};

// Each test gets a shown form at (100, 100) of 400 x 300 and records the exceptions that reach
// the application.
class UITest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { StartUIForTests(); }

  void SetUp() override {
    // A box that a test did not expect is recorded as a failure and answered with IDOK, so the
    // test runs on instead of waiting for a user.
    SetMessageBoxResponder([](const std::string& text, const std::string&, uint32_t) {
      ADD_FAILURE() << "unexpected message box: " << text;
      return IDOK;
    });
    Application->OnException = [this](TObject*, const Exception& e) { errors.push_back(e.Message()); };
    // The form is created and sized but not shown, so tests can look at the state before windows
    // exist; those that need windows call Show() themselves.
    form.reset(new TForm(nullptr));
    form->SetBounds(100, 100, 400, 300);
  }

  // The form goes first, taking the probes it owns with it while log is still alive for their last
  // lines. The queue is then drained with the exception recorder still in place, and after that
  // the hooks that refer to this fixture are removed.
  void TearDown() override {
    form.reset();
    Application->ProcessMessages();
    Application->OnException = nullptr;
    SetMessageBoxResponder(nullptr);
  }

  // A probe on parent (the form by default), owned by the form.
  TProbe* MakeProbe(const std::string& name, TRect bounds, TWinControl* parent = nullptr) {
    auto* p = new TProbe(form.get(), &log, name);
    // TRect holds edges while SetBounds takes a size: {10, 10, 60, 40} becomes 50 wide and 30
    // high.
    p->SetBounds(bounds.Left, bounds.Top, bounds.Right - bounds.Left, bounds.Bottom - bounds.Top);
    p->SetParent(parent != nullptr ? parent : form.get());
    return p;
  }

  // The log lines that start with one of the prefixes.
  TLog Only(std::initializer_list<std::string> prefixes) const {
    // Keeps the log's order, and the break stops a line that matches several prefixes from being
    // added twice.
    TLog out;
    for (const std::string& line : log)
      for (const std::string& p : prefixes)
        if (line.rfind(p, 0) == 0) {
          out.push_back(line);
          break;
        }
    return out;
  }

  std::unique_ptr<TForm> form;
  TLog log;
  std::vector<std::string> errors;
};

}  // namespace qx::testing
