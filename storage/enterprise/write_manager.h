// The writer: one thread that takes cells from the front of the state table's write queue (a batch
// at a time, in their order) and writes (or deletes) their objects in the store, once their version
// has been absorbed into the base, so that no session waits for the store. The store is called with
// no engine lock held.
//
// A failure inside the writer (a store error, an inconsistent cell) ends the thread for good: it is
// logged, the editions not written go back to the front of the queue, and the manager reports
// itself failed. The service then refuses new commits; what was committed but not written is in the
// store's journal and comes back by re-execution at the next start.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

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
  // Wakes the writer; a writer that does not run raises "Внимание! Поток записи не работает!",
  // unless it ended by a failure (already logged and reported by Failed).
  void Signal();
  // Lets the writer drain what is ready and waits for its end.
  void Stop();
  bool Running() const { return thread_running_.load(); }
  // The writer ended by a failure; the failure's text.
  bool Failed() const { return failed_.load(); }
  std::string FailureText() const;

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
  std::atomic<bool> failed_{false};
  mutable std::mutex failure_lock_;
  std::string failure_text_;
  TEvent event_{false, true};
  std::unique_ptr<TWriterThread> thread_;
};

}  // namespace qx::enterprise
