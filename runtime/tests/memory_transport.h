// Two transports joined in memory, as the two halves of the system are joined by a wire, on one
// thread. A message sent on one end waits in the other's inbox. An end that waits for a reply with
// an empty inbox lets the other end handle its waiting messages, as the other process would
// meanwhile; when neither end has anything left, the wait ends with "Не дождались ответа". Messages
// nobody waits for stay in the inbox until ProcessMessages, the idle message loop of that end.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "foundation/cells/blob.h"
#include "runtime/transport/transport.h"

namespace qx {

class TMemoryTransport : public TCustomTransport {
  QX_CLASS(TMemoryTransport, TCustomTransport)

public:
  explicit TMemoryTransport(TComponent* owner);
  ~TMemoryTransport() override;

  static void Join(TMemoryTransport& a, TMemoryTransport& b);

  // Handles every waiting message as the idle loop does: requests and posts are dispatched (their
  // errors land in LoopErrors, as the application's handler would get them), a reply nobody waits
  // for is queued. Answers how many were handled.
  int ProcessMessages();
  // Handles one waiting message; false when there was none.
  bool HandleOne();

  size_t InboxCount() const { return inbox_.size(); }
  // The next waiting message, taken out without handling it; an empty holder when none.
  TObjHolder TakeMessage();
  // Messages passed to Send.
  int SentCount = 0;
  // The texts of errors that reached the idle loop.
  std::vector<std::string> LoopErrors;

protected:
  void Send(PObj& message, int32_t call_id) override;
  PObj Receive(int32_t wait_ms) override;

private:
  TMemoryTransport* peer_ = nullptr;
  std::deque<TObjHolder> inbox_;  // packed messages
};

}  // namespace qx
