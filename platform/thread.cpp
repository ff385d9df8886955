/*
 * Runs a TThread's Execute on a std::thread and keeps its state readable from other threads. Start
 * creates the thread and blocks until Run has stored the kernel id and dealt with the name and
 * priority set beforehand. Run then calls Execute, stores an escaped exception, marks the thread
 * finished and signals done_, which WaitFor waits on before it joins. Two mutexes split the work:
 * mutex_ covers the name, priority and exception, handle_mutex_ the std::thread itself. Where both
 * are needed, mutex_ is taken first.
 */
#include "platform/thread.h"

#include <algorithm>
#include <system_error>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/exceptions.h"

namespace qx {
namespace {

// Nice values relative to the process's own, as the original priorities were relative to the
// process's priority class; idle is always the lowest.
int NiceFor(TThreadPriority priority) {
  // Read once, on the first call; the levels keep counting from this value even if the process's
  // nice value changes later.
  static const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
  int nice = base;
  switch (priority) {
    case tpIdle: return 19;
    case tpLowest: nice = base + 10; break;
    case tpLower: nice = base + 5; break;
    case tpNormal: nice = base; break;
    case tpHigher: nice = base - 5; break;
    case tpHighest: nice = base - 10; break;
    case tpTimeCritical: nice = -20; break;
  }
  // Keeps the sum in the kernel's range: with a base of 15, tpLowest would give 25 and becomes 19.
  return std::clamp(nice, -20, 19);
}

}  // namespace

uint32_t CurrentThreadId() {
  // Cached per thread, so that only the first call in a thread makes the system call.
  static thread_local const uint32_t id = static_cast<uint32_t>(gettid());
  return id;
}

// On Linux the first thread's id is the process id.
uint32_t MainThreadId() { return static_cast<uint32_t>(getpid()); }

std::string TruncateThreadName(std::string_view name, size_t max_bytes) {
  if (name.size() <= max_bytes) return std::string(name);
  // name[n] is the first byte dropped. If it is a UTF-8 continuation byte, the cut falls inside a
  // character and moves back to its start: eight two-byte letters at a limit of 15 are cut to 14
  // bytes, seven whole letters.
  size_t n = max_bytes;
  while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  return std::string(name.substr(0, n));
}

TThread::TThread() = default;

TThread::~TThread() {
  // Nothing to do when the thread was never started, was joined by WaitFor, or was detached by
  // Run.
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    // Execute deleted its own object; nobody is left to join.
    thread_.detach();
    return;
  }
  // Terminate only sets a flag; the join lasts until Execute notices it and returns.
  Terminate();
  thread_.join();
}

void TThread::Start() {
  std::promise<void> running;
  std::future<void> is_running = running.get_future();
  {
    std::lock_guard<std::mutex> lock(handle_mutex_);
    // started_ is not cleared when the thread ends, so an object runs at most once.
    if (started_) throw EInvalidOperation("Cannot call Start on a running or suspended thread");
    try {
      thread_ = std::thread(&TThread::Run, this, std::move(running));
    } catch (const std::system_error& e) {
      RaiseLastOSError(e.code().value());
    }
    started_ = true;
  }
  // The future outlives the object if the thread frees itself at once.
  is_running.wait();
}

void TThread::Resume() {
  if (!started_) Start();
}

void TThread::Run(std::promise<void> running) {
  const uint32_t tid = CurrentThreadId();
  // Stored before name_ is read. A SetName that still sees 0 leaves the name for the block below;
  // in the other order, a name set between the two steps would be lost.
  thread_id_.store(tid);
  std::string name;
  TThreadPriority priority;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    name = name_;
    priority = priority_;
  }
  if (!name.empty()) pthread_setname_np(pthread_self(), name.c_str());
  if (priority != tpNormal && !ApplyPriority(tid, priority)) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A refused priority falls back to tpNormal, unless SetPriority has put another value there
    // meanwhile.
    if (priority_ == priority) priority_ = tpNormal;
  }
  // Lets Start return, so ThreadID() is already set for its caller.
  running.set_value();

  std::exception_ptr fatal;
  std::string message;
  try {
    // A thread terminated before it began (its object already being destroyed) does no work.
    if (!Terminated()) Execute();
  } catch (const Exception& e) {
    // An exception leaving a std::thread's function would end the process, so it is kept here for
    // FatalException.
    fatal = std::current_exception();
    message = e.Message();
  } catch (const std::exception& e) {
    fatal = std::current_exception();
    message = e.what();
  } catch (...) {
    fatal = std::current_exception();
    message = "Unknown exception";
  }
  if (fatal) {
    std::lock_guard<std::mutex> lock(mutex_);
    fatal_ = fatal;
    fatal_message_ = message;
  }
  const bool free = free_on_terminate_.load();
  // Set after the exception is stored and before the event, so a woken waiter finds both in place.
  finished_.store(true);
  done_.SetEvent();
  if (free) {
    {
      // Waits until Start has assigned thread_, however short Execute was. The block ends before
      // the delete because the mutex is a member of the object.
      std::lock_guard<std::mutex> lock(handle_mutex_);
      thread_.detach();
    }
    delete this;
  }
}

void TThread::Execute() { AbstractError(); }

uint32_t TThread::WaitFor() {
  if (!started_) throw EInvalidOperation("Cannot wait for a thread that was not started");
  if (free_on_terminate_) throw EInvalidOperation("Cannot wait for a thread that frees itself");
  if (CurrentThreadId() == thread_id_.load()) throw EInvalidOperation("A thread cannot wait for itself");
  // Waits on the event first, so that handle_mutex_ is not held while Execute runs. With several
  // waiters the first one joins and the others find the thread no longer joinable.
  done_.WaitFor(INFINITE);
  {
    std::lock_guard<std::mutex> lock(handle_mutex_);
    if (thread_.joinable()) thread_.join();
  }
  // A negative return value wraps: -1 comes back as 4294967295.
  return static_cast<uint32_t>(return_value_.load());
}

void TThread::SetName(std::string_view name) {
  const std::string cut = TruncateThreadName(name);
  std::lock_guard<std::mutex> lock(mutex_);
  name_ = cut;
  if (thread_id_.load() == 0 || finished_.load()) return;  // applied when the thread begins
  if (CurrentThreadId() == thread_id_.load()) {
    pthread_setname_np(pthread_self(), cut.c_str());
    return;
  }
  std::lock_guard<std::mutex> handle_lock(handle_mutex_);
  if (thread_.joinable()) pthread_setname_np(thread_.native_handle(), cut.c_str());
}

std::string TThread::Name() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return name_;
}

void TThread::NameThreadForDebugging(std::string_view name) {
  pthread_setname_np(pthread_self(), TruncateThreadName(name).c_str());
}

bool TThread::ApplyPriority(uint32_t tid, TThreadPriority priority) {
  // On Linux the nice value belongs to a single thread, so passing a thread id here leaves the
  // other threads alone.
  return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), NiceFor(priority)) == 0;
}

void TThread::SetPriority(TThreadPriority priority) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint32_t tid = thread_id_.load();
  // With no running thread the value is only recorded; Run applies it if the thread starts later.
  if (tid == 0 || finished_.load()) {
    priority_ = priority;
  } else if (ApplyPriority(tid, priority)) {
    priority_ = priority;
  }
}

TThreadPriority TThread::Priority() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return priority_;
}

std::exception_ptr TThread::FatalException() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fatal_;
}

std::string TThread::FatalExceptionMessage() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fatal_message_;
}

}  // namespace qx
