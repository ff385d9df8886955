/*
 * Passes ownership of messages between two linked ends: Send appends to the peer's inbox, and the
 * other methods take from the front of their own. Receive drives the peer's HandleOne, and
 * whatever that handling sends back lands in the inbox being waited on.
 */
#include "runtime/tests/memory_transport.h"

#include <exception>
#include <utility>

#include "foundation/cells/errors.h"

namespace qx {

TMemoryTransport::TMemoryTransport(TComponent* owner) : TCustomTransport(owner) {}

TMemoryTransport::~TMemoryTransport() {
  // Unlinks the surviving end, whose later Send then raises instead of following a dangling
  // pointer.
  if (peer_ != nullptr) peer_->peer_ = nullptr;
}

void TMemoryTransport::Join(TMemoryTransport& a, TMemoryTransport& b) {
  a.peer_ = &b;
  b.peer_ = &a;
}

void TMemoryTransport::Send(PObj& message, int32_t) {
  // Counted before the link check, so a send that raises counts too.
  ++SentCount;
  if (peer_ == nullptr) RaiseError("Нет соединения");
  peer_->inbox_.emplace_back(std::exchange(message, nullptr));
}

PObj TMemoryTransport::Receive(int32_t) {
  while (inbox_.empty()) {
    // One peer message per pass, so those behind the one that brought the reply stay queued.
    if (peer_ == nullptr || !peer_->HandleOne()) return nullptr;
  }
  PObj message = inbox_.front().release();
  inbox_.pop_front();
  return message;
}

bool TMemoryTransport::HandleOne() {
  if (inbox_.empty()) return false;
  TObjHolder message(std::move(inbox_.front()));
  // Popped before handling, so a message that throws is not handled again.
  inbox_.pop_front();
  try {
    // The peer built the message itself, so its reply flag is read before Dispatch checks it all.
    const PCell is_reply = ObjGetItem(message.get(), tfIsReply);
    if (is_reply != nullptr && CellToBool(is_reply)) {
      const TTransportMessageInfo info = ReadTransportMessage(message.get());
      auto result = std::make_unique<TCallResult>(info.CallId, message.release());
      QueuedReplies().Add(result.get());
      // Released only after Add returns; if Add throws, the result is still freed here.
      result.release();
    } else {
      Dispatch(message.get());
    }
  } catch (const std::exception& e) {
    LoopErrors.push_back(e.what());
  }
  return true;
}

TObjHolder TMemoryTransport::TakeMessage() {
  if (inbox_.empty()) return TObjHolder();
  TObjHolder message(std::move(inbox_.front()));
  inbox_.pop_front();
  return message;
}

int TMemoryTransport::ProcessMessages() {
  int handled = 0;
  while (HandleOne()) ++handled;
  return handled;
}

}  // namespace qx
