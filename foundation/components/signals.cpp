/*
 * Delivers signals to connected methods and keeps, for a receiver, the signals it was connected
 * to. An emission walks a copy of the connection list, testing each entry against the live list
 * just before its call. Blocking is counted, and emissions arriving meanwhile shrink to one
 * pending bit. TSignalConnections::Connect asks each signal for a free notification, so that
 * Notification drops its address before a later DisconnectAll could use it.
 */
#include "foundation/components/signals.h"

#include <algorithm>

namespace qx {

// --- TSignal ---

TSignal::TSignal(TComponent* owner) : TComponent(owner), default_sender_(owner) {}

TSignal::~TSignal() = default;

void TSignal::Connect(const TSignalMethod& method) {
  if (IsConnected(method)) RaiseError("Повторное соединение сигнала к методу");
  connections_.push_back(method);
}

void TSignal::Disconnect(const TSignalMethod& method) {
  connections_.erase(std::remove(connections_.begin(), connections_.end(), method), connections_.end());
}

void TSignal::DisconnectObject(const TObject* receiver) {
  connections_.erase(std::remove_if(connections_.begin(), connections_.end(),
                                    [&](const TSignalMethod& m) { return m.Object == receiver; }),
                     connections_.end());
}

bool TSignal::IsConnected(const TSignalMethod& method) const {
  return std::find(connections_.begin(), connections_.end(), method) != connections_.end();
}

void TSignal::EmitTo(TObject* sender, const TObject* only_receiver, intptr_t param) {
  if (IsBlocked()) {
    if (param != 0) RaiseError("Передача параметра при заблокированном сигнале");
    // Only the bit survives: five blocked calls give one emission later, and their sender and
    // only_receiver are lost, since Unblock goes through Emit (0).
    flags_ |= kPending;
    return;
  }
  if (!connections_.empty()) {
    if (sender == nullptr) sender = default_sender_;
    // Handlers may change the connections: walk a copy and skip what was disconnected meanwhile.
    const std::vector<TSignalMethod> calls = connections_;
    // A method connected by a handler is not in the copy and waits for the next emission.
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
      if (only_receiver != nullptr && it->Object != only_receiver) continue;
      if (!IsConnected(*it)) continue;
      it->Code(it->Object, sender, param);
    }
  }
  flags_ &= static_cast<uint8_t>(~kPending);
}

void TSignal::Unblock(bool discard) {
  if (block_count_ == 0) return;  // unbalanced: a later Block must still block
  // After two Blocks the first Unblock takes the count from 2 to 1 and returns; the second reaches
  // 0. The count must be 0 before Emit, or EmitTo would only mark the signal pending again.
  if (--block_count_ > 0 || (flags_ & kPending) == 0) return;
  if (discard)
    flags_ &= static_cast<uint8_t>(~kPending);
  else
    Emit(0);
}

// --- TSignalConnections ---

TSignalConnections::TSignalConnections(TComponent* owner) : TComponent(owner), receiver_(owner) {}

TSignalConnections* TSignalConnections::CreateFor(TObject* receiver) {
  if (auto* component = dynamic_cast<TComponent*>(receiver)) return new TSignalConnections(component);
  auto* connections = new TSignalConnections(nullptr);
  connections->receiver_ = receiver;
  return connections;
}

TSignalConnections::~TSignalConnections() { DisconnectAll(); }

int TSignalConnections::Connect(TSignal* signal, const TSignalMethod& method) {
  if (receiver_ != nullptr && method.Object != receiver_) RaiseError("Подставлен метод стороннего класса");
  const bool took_receiver = receiver_ == nullptr;
  if (took_receiver) receiver_ = method.Object;
  try {
    signal->Connect(method);
  } catch (...) {
    // A receiver adopted by this call is given up again; otherwise methods of other objects would
    // be rejected from then on.
    if (took_receiver) receiver_ = nullptr;
    throw;
  }
  signal->FreeNotification(this);
  TComponent* remembered = signal;
  auto at = std::find(signals_.begin(), signals_.end(), remembered);
  // A second method on the same signal gets the first one's place. Places shift down when
  // Notification removes an earlier signal.
  if (at != signals_.end()) return static_cast<int>(at - signals_.begin());
  signals_.push_back(remembered);
  return static_cast<int>(signals_.size()) - 1;
}

void TSignalConnections::Disconnect(TSignal* signal) {
  if (signal != nullptr) signal->DisconnectObject(receiver_);
}

void TSignalConnections::DisconnectMethod(const TSignalMethod& method) {
  // The cast holds because signals_ is filled only by Connect, which takes a TSignal.
  for (TComponent* signal : signals_) static_cast<TSignal*>(signal)->Disconnect(method);
}

void TSignalConnections::DisconnectAll() {
  for (TComponent* signal : signals_) static_cast<TSignal*>(signal)->DisconnectObject(receiver_);
}

void TSignalConnections::Notification(TComponent* component, TComponentOperation operation) {
  TComponent::Notification(component, operation);
  // By address: a signal being freed is no longer a TSignal by the time its base tells us.
  if (operation == opRemove)
    signals_.erase(std::remove(signals_.begin(), signals_.end(), component), signals_.end());
}

}  // namespace qx
