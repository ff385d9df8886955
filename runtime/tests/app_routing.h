// For tests that run posts through the message loop: the application window's messages routed to
// the client's two transports through the hub, as the client application wires them, and a local
// start on the core transport built on it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "foundation/components/signals.h"
#include "platform/ui/forms.h"
#include "platform/ui/test_support.h"
#include "runtime/core/app_signals.h"
#include "runtime/transport/client_transports.h"

namespace qx::test {

class TAppRouting : public TObject {
public:
  // Starts the UI for tests and the hub, and listens to the hub's messages.
  TAppRouting(TClientCoreTransport* core, TLoobBackTransport* loop_back) : Core(core), LoopBack(loop_back) {
    StartUIForTests();
    AppSignalsInitialize();
    connections_.reset(TSignalConnections::CreateFor(this));
    connections_->Connect(AppSignals()->MessageSignal(), SignalMethod<&TAppRouting::Message>(this));
  }
  // Handles what is still posted, then stops listening and ends the hub.
  ~TAppRouting() override {
    Application->ProcessMessages();
    connections_.reset();
    AppSignalsFinalize();
  }
  TAppRouting(const TAppRouting&) = delete;
  TAppRouting& operator=(const TAppRouting&) = delete;

  // Stops listening: the hub alone sees the messages.
  void Disconnect() { connections_.reset(); }

  TClientCoreTransport* Core;
  TLoobBackTransport* LoopBack;
  // The numbers of the messages heard, in order.
  std::vector<uint32_t> Seen;

private:
  void Message(TObject*, intptr_t param) {
    auto* record = reinterpret_cast<TAppMessage*>(param);
    Seen.push_back(record->Msg->Msg);
    RouteAppMessage(LoopBack, Core, *record->Msg, record->Handled);
  }

  std::unique_ptr<TSignalConnections> connections_;
};

// A local start: the core transport in local mode, its posts delivered by the message loop, and the
// texts of the errors that reach the loop collected (the application's handler is put back at the
// end).
class TLocalStart {
public:
  TLocalStart() : Routing(&Core, &LoopBack) {
    Core.Local = true;
    Application->OnException = [this](TObject*, const Exception& e) { LoopErrors.push_back(e.Message()); };
  }
  ~TLocalStart() { Application->OnException = nullptr; }
  TLocalStart(const TLocalStart&) = delete;
  TLocalStart& operator=(const TLocalStart&) = delete;

  TClientCoreTransport Core{nullptr};
  TLoobBackTransport LoopBack{nullptr};
  TAppRouting Routing;
  std::vector<std::string> LoopErrors;
};

// Runs the loop until done answers true or ms passed (then false): for posts made by other threads.
inline bool PumpUntil(const std::function<bool()>& done, int32_t ms = 5000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    if (Application != nullptr) Application->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace qx::test
