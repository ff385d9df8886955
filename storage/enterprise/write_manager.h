// The writer: one thread that takes cells from the front of the state table's write queue and
// writes (or deletes) their objects in the store, once their version has been absorbed into the
// base, so that no session waits for the store. The store is called with no engine lock held.
#pragma once

#include <atomic>
#include <memory>

#include "platform/sync.h"
#include "platform/thread.h"
#include "storage/counters.h"

namespace qx::enterprise {

class TServiceControl;

class TWriteManager : public TObject {
public:
  TWriteManager();
  ~TWriteManager() override;

  // A running manager raises code 2.
  void Start(TServiceControl* owner);
  // Wakes the writer; a writer that does not run raises "Внимание! Поток записи не работает!".
  void Signal();
  // Lets the writer drain what is ready and waits for its end.
  void Stop();
  bool Running() const { return thread_running_.load(); }

  // "Write Operation Count" and "Writed Total Size", group "WriteManager".
  std::unique_ptr<TCounter> WriteCount;
  std::unique_ptr<TCounter> WritedSize;

private:
  class TWriterThread;
  void WriteObj();
  void Drain();

  TServiceControl* owner_ = nullptr;
  std::atomic<bool> active_{false};
  std::atomic<bool> thread_running_{false};
  TEvent event_{false, true};
  std::unique_ptr<TWriterThread> thread_;
};

}  // namespace qx::enterprise
