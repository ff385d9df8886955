// The wave's handing on through one main socket of a changed attribute (TMainSocketSender): per
// receiver element it reads the socket's near values, makes the evaluation records of the transfer
// functional (new and old in wpSet, the current value in the other passes, the iteration records of
// a functional with memory, the list change of an element-wise wave), and walks the readers of the
// socket's route backwards, each of which gets what the functional derives as an impulse.
// TDataEngine::SendMainSocket runs one sender per call; the record it takes, TMainSocketSend, is
// declared with the engine.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/data/data_engine.h"

namespace qx {

class TOutgoingFunc;
class TOutExec;
class TMemIterateParams;
class TInImpulseData;

class TMainSocketSender {
public:
  // The send is the caller's and outlives the sender.
  TMainSocketSender(TDataEngine& engine, const TMainSocketSend& send);
  ~TMainSocketSender();
  TMainSocketSender(const TMainSocketSender&) = delete;
  TMainSocketSender& operator=(const TMainSocketSender&) = delete;

  // Serves the receiver elements in order: the given one, else those of the socket's wave kind.
  void Run();

private:
  void Serve(int32_t receiver);
  // The readers of the socket's route for the receiver element. Kept out of Serve: a wave that goes
  // on through the hook or a socket without readers nests again below Serve, and every level of
  // such a nesting would carry this part's stack frame.
  [[gnu::noinline]] void ServeRoute(int32_t receiver);
  // The wave record's line of the receiver (tests), out of Serve for the same reason.
  [[gnu::noinline]] void RecordServe(int32_t receiver);
  // The near values for the receiver: read along the near routes in wpSet, else the given ones
  // (read when none is given). False when a near route does not reach its source.
  bool ReadNearValues(int32_t receiver);
  // The evaluation records of the receiver, made afresh.
  void MakeRecords(int32_t receiver);
  // Every reader along the route backwards gets its impulse.
  void ServeReaders(int32_t receiver);
  // What the reader at the set iterator's place gets (nil: nothing); flags as TOutgoingFunc::OutFlags.
  std::unique_ptr<TInImpulseData> Payload(uint8_t flags);

  TDataEngine& engine_;
  const TMainSocketSend& send_;
  TOutgoingFunc* out_;
  bool memory_;  // the transfer functional evaluates by iteration with memory
  bool no_old_;  // the transfer functional needs no old value
  bool set_phase_;
  bool list_mode_;  // an element-wise wave of a list change (wpSet)
  TListModifier* list_modifier_;
  TModifyCustom* current_;  // the session's modification at the start, for the main-socket hook

  // Per receiver element.
  std::unique_ptr<TValRef> near1_;
  std::unique_ptr<TValRef> near2_;
  std::unique_ptr<TMemIterateParams> mem_new_, mem_old_, mem_cur_;
  std::unique_ptr<TOutExec> rec_new_, rec_old_, rec_cur_;
};

}  // namespace qx
