// The background metadata save. Each request copies the global declaration into a new container
// keeper under the metadata lock and hands the copy to the metadata manager, which writes it to the
// store of the current start mode when it differs from the stored image. The declaration keeper's
// Cancel flag is the suspend flag: while it is set a finished copy is not handed on.
//
// Two threads meet here: the session thread calls RequestSave, Pause, Stop and WaitIdle; the save
// thread runs Execute. A manual-reset event, signalled while no save runs, is the only way to wait
// for the thread; an auto-reset event is the only way to wake it. A save that fails is logged on the
// channel "omMetaStructAlteration" and the thread goes on waiting for the next request.
#pragma once

#include <atomic>

#include "platform/sync.h"
#include "platform/thread.h"

namespace qx {

class TMetaSaveThread : public TThread {
public:
  // Not started (the owner calls Start); runs one step below normal priority.
  TMetaSaveThread();
  // Ends the thread without waiting for the idle state (Stop does that first).
  ~TMetaSaveThread() override;

  // Clears the suspend flag, waits until no save runs, then marks a save as running and wakes the
  // thread, so that a following WaitIdle waits for the requested save.
  void RequestSave();
  // Waits until no save runs, then sets the suspend flag: a save already under way is written, and
  // a request made from now on is not handed on until the next RequestSave.
  void Pause();
  // Waits until no save runs, then tells the thread to end and wakes it.
  void Stop();
  // Waits without a time limit until no save runs.
  void WaitIdle();
  // True while a save runs.
  bool Working() const { return working_.load(); }

protected:
  void Execute() override;

private:
  // One save: a new keeper, the copy under the metadata lock, the hand-off; the idle state is back
  // on every way out.
  void SaveOnce();

  std::atomic<bool> stopping_{false};
  std::atomic<bool> working_{false};
  TEvent no_work_state_{true, true};
  TEvent meta_save_event_{false, false};
};

}  // namespace qx
