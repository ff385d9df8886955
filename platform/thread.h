// TThread: the class library's thread object over a POSIX thread. A derived class overrides
// Execute and polls Terminated(). An exception escaping Execute is caught and kept
// (FatalException), never ending the process.
//
// C++ cannot run code after the most derived constructor, so the thread never starts inside
// the constructor: create it and call Start (or use MakeRunning, the class library's
// Create(False)). Likewise the base destructor runs after the derived members are gone, so a
// derived class whose Execute uses its own members must stop the thread in its own destructor
// (Terminate(); WaitFor();) — ~TThread terminates and waits only as a last guard, for classes
// whose Execute touches nothing of their own once Terminated() is seen.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/object.h"
#include "platform/sync.h"

namespace qx {

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// The kernel's id of the calling thread.
uint32_t CurrentThreadId();
// The id of the process's first thread.
uint32_t MainThreadId();

// The first `max_bytes` bytes of a name, cut back to a whole UTF-8 character.
std::string TruncateThreadName(std::string_view name, size_t max_bytes = 15);

class TThread : public TObject {
public:
  TThread();
  ~TThread() override;
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Constructs a T and starts it.
  template <class T, class... Args>
  static std::unique_ptr<T> MakeRunning(Args&&... args) {
    auto thread = std::make_unique<T>(std::forward<Args>(args)...);
    thread->Start();
    return thread;
  }

  // Starts the thread; raises EInvalidOperation when it was started before.
  void Start();
  // Starts a thread that was never started; does nothing otherwise.
  void Resume();
  void Terminate() { terminated_.store(true); }
  bool Terminated() const { return terminated_.load(); }
  bool Started() const { return started_; }
  bool Finished() const { return finished_.load(); }
  // Waits until Execute has returned and gives ReturnValue. Raises EInvalidOperation when the
  // thread was never started, frees itself, or when called from the thread itself.
  uint32_t WaitFor();

  // With FreeOnTerminate the thread deletes its object when Execute returns; nobody may then
  // use, wait for or delete the object.
  bool FreeOnTerminate() const { return free_on_terminate_.load(); }
  void SetFreeOnTerminate(bool value) { free_on_terminate_.store(value); }

  int32_t ReturnValue() const { return return_value_.load(); }
  void SetReturnValue(int32_t value) { return_value_.store(value); }
  // The kernel's id of the thread; 0 before Start.
  uint32_t ThreadID() const { return thread_id_.load(); }

  // The OS keeps at most 15 bytes of a name: longer names are cut on a character boundary.
  // Before Start the name is applied when the thread begins.
  void SetName(std::string_view name);
  std::string Name() const;
  // Names the calling thread (for a thread this class did not make).
  static void NameThreadForDebugging(std::string_view name);

  // Best effort: lowering works for any process; raising above normal (and back up after a
  // lowering) needs privileges and is then refused silently. Priority() is the last one set
  // successfully (or asked for before Start).
  void SetPriority(TThreadPriority priority);
  TThreadPriority Priority() const;

  // The exception that ended Execute, if any, and its message.
  std::exception_ptr FatalException() const;
  std::string FatalExceptionMessage() const;

protected:
  // The thread's work. The base raises EAbstractError (kept as FatalException), as the class
  // library's abstract method does; a derived class always overrides it.
  virtual void Execute();

private:
  void Run(std::promise<void> running);
  static bool ApplyPriority(uint32_t tid, TThreadPriority priority);

  std::mutex handle_mutex_;  // guards thread_ (creation, join, detach, naming from outside)
  std::thread thread_;
  std::atomic<bool> started_{false};
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> free_on_terminate_{false};
  std::atomic<int32_t> return_value_{0};
  std::atomic<uint32_t> thread_id_{0};
  TEvent done_{true, false};
  mutable std::mutex mutex_;  // guards name_, priority_, fatal_, fatal_message_
  std::string name_;
  TThreadPriority priority_ = tpNormal;
  std::exception_ptr fatal_;
  std::string fatal_message_;
};

}  // namespace qx
