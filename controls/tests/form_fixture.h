// A top-level window holding a desktop panel of 800 x 600, with the control library's unit
// started, for the tests of internal forms, the desktop and buttons; and a way to run code from
// inside a modal loop.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

#include "controls/controls_units.h"
#include "controls/core/desktop.h"
#include "controls/core/internal_form.h"
#include "controls/images/image_manager.h"
#include "platform/ui/forms.h"
#include "platform/ui/test_support.h"

namespace qx {

// Runs queued functions from the message loop, one per posted message.
class TLater : public TCustomControl {
public:
  explicit TLater(TComponent* owner) : TCustomControl(owner) {}
  void Run(std::function<void()> fn) {
    queue_.push_back(std::move(fn));
    PostMessage(Handle(), kRun, 0, 0);
  }
  void Dispatch(TMessage& m) override {
    if (m.Msg == kRun && !queue_.empty()) {
      auto fn = std::move(queue_.front());
      queue_.pop_front();
      fn();
      return;
    }
    TCustomControl::Dispatch(m);
  }

private:
  static constexpr uint32_t kRun = WM_USER + 300;
  std::deque<std::function<void()>> queue_;
};

class DesktopFixture : public ::testing::Test {
protected:
  static void SetUpTestSuite() { StartUIForTests(); }
  void SetUp() override {
    ImageManInitialize();
    ControlsInitialize();
    SetScreenMetrics({0, 0, 1024, 768}, {0, 0, 1024, 740});
    host.reset(new TForm(nullptr));
    host->SetBounds(0, 0, 800, 600);
    host->SetBorderStyle(bsNone);
    desktop = new TQXDesktopPanel(host.get());
    desktop->SetBounds(0, 0, 800, 600);
    desktop->SetParent(host.get());
    desktop->TQXCustomPanel::SetVisible(true);
    later = new TLater(host.get());
    later->SetBounds(0, 0, 1, 1);
    later->SetParent(host.get());
    host->Show();
    Application->ProcessMessages();
  }
  void TearDown() override {
    host.reset();
    Application->ProcessMessages();
    ResetScreenMetrics();
    ControlsFinalize();
    ImageManFinalize();
  }
  template <class F>
  F* MakeForm(TRect bounds, bool show = true) {
    auto* form = new F(host.get());
    form->SetBounds(bounds.Left, bounds.Top, bounds.Right - bounds.Left, bounds.Bottom - bounds.Top);
    form->SetParent(desktop);
    if (show) form->TQXCustomPanel::SetVisible(true);
    return form;
  }
  std::unique_ptr<TForm> host;
  TQXDesktopPanel* desktop = nullptr;
  TLater* later = nullptr;
};

}  // namespace qx
