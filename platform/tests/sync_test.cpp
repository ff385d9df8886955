/*
 * Tests events, the critical section with its guards, the interlocked helpers and the thread
 * class, using real threads. Where a result must come, a test joins, waits on an event or polls an
 * atomic; where nothing must happen, it sleeps briefly and checks that nothing did. Most thread
 * tests use TLoopThread, which records what it sees of itself, raises its ran flag and loops until
 * terminated. RunAndStop takes it through that cycle, waiting for the flag before it terminates
 * the thread.
 */
#include "platform/sync.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/exceptions.h"
#include "platform/thread.h"

namespace qx {
namespace {

// Gives a thread that should stay blocked the chance to run; used only to catch a wrong wake-up.
void LetOthersRun() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

// Compares for equality and has no deadline, so use it for a value that stays put until the caller
// acts; one that is skipped or never comes hangs the test.
void WaitUntil(const std::atomic<int>& value, int expected) {
  while (value.load() != expected) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(Event, AutoResetReleasesOneWaiterPerSignal) {
  TEvent event(false, false);
  std::atomic<int> released{0};
  auto waiter = [&] {
    EXPECT_EQ(event.WaitFor(INFINITE), wrSignaled);
    ++released;
  };
  std::thread a(waiter), b(waiter);
  // The signal may come before either thread waits; the event keeps it until one of them takes it,
  // so the order does not matter.
  event.SetEvent();
  WaitUntil(released, 1);
  // Time for the second waiter to get through if one signal wrongly released both.
  LetOthersRun();
  EXPECT_EQ(released.load(), 1);
  EXPECT_EQ(event.WaitFor(0), wrTimeout);  // the released waiter took the signal
  event.SetEvent();
  a.join();
  b.join();
  EXPECT_EQ(released.load(), 2);
  EXPECT_EQ(event.WaitFor(0), wrTimeout);
}

TEST(Event, ManualResetReleasesEveryWaiterAndStaysSet) {
  TEvent event(true, false);
  std::atomic<int> released{0};
  auto waiter = [&] {
    EXPECT_EQ(event.WaitFor(INFINITE), wrSignaled);
    ++released;
  };
  std::thread a(waiter), b(waiter);
  event.SetEvent();
  a.join();
  b.join();
  EXPECT_EQ(released.load(), 2);
  // Still set after two waiters passed and after this check too; it takes ResetEvent to clear it.
  EXPECT_EQ(event.WaitFor(0), wrSignaled);
  event.ResetEvent();
  EXPECT_EQ(event.WaitFor(0), wrTimeout);
}

TEST(Event, WaitTimesOutAndInitialStateCounts) {
  struct Case {
    bool manual, initial;
    TWaitResult first, second;
  };
  // The first wait uses up an auto-reset signal: set at the start, it gives wrSignaled and then
  // wrTimeout, while a manual-reset event gives wrSignaled twice.
  const Case cases[] = {
      {false, false, wrTimeout, wrTimeout},
      {false, true, wrSignaled, wrTimeout},
      {true, false, wrTimeout, wrTimeout},
      {true, true, wrSignaled, wrSignaled},
  };
  for (const auto& c : cases) {
    TEvent event(c.manual, c.initial);
    EXPECT_EQ(event.WaitFor(20), c.first) << c.manual << c.initial;
    EXPECT_EQ(event.WaitFor(0), c.second) << c.manual << c.initial;
  }
}

TEST(CriticalSection, ReenteredByOneThreadBlocksOthersUntilFullyLeft) {
  TCriticalSection section;
  section.Enter();
  section.Enter();
  {
    // Gives back its own level at the end of the block, leaving the two entered above.
    TLockGuard nested(section);  // a third level, as nested callers take it
  }
  std::atomic<int> step{0};
  // Starts as true, so the false expected at the end can only have come from TryEnter.
  std::atomic<bool> try_result{true};
  std::thread other([&] {
    try_result = section.TryEnter();
    // Set after the attempt: the main thread waits for it before its first Leave, so TryEnter
    // surely met a held section.
    step = 1;
    section.Enter();
    step = 2;
    section.Leave();
  });
  WaitUntil(step, 1);
  section.Leave();
  LetOthersRun();
  EXPECT_EQ(step.load(), 1);  // one level is still held
  section.Leave();
  other.join();
  EXPECT_FALSE(try_result.load());
  EXPECT_EQ(step.load(), 2);
  EXPECT_TRUE(section.TryEnter());
  section.Leave();
}

// Whether another thread could enter the section now.
bool FreeForOthers(TCriticalSection& section) {
  bool entered = false;
  // Another thread has to ask, because the section admits its holder again and would answer true
  // to the caller.
  std::thread other([&] {
    entered = section.TryEnter();
    if (entered) section.Leave();
  });
  // After the join the plain bool can be read without a race.
  other.join();
  return entered;
}

// A lock taken to stay held past its scope: kept, it stays held until left by hand; a failure
// before Keep, or a scope left without it, gives it back.
TEST(CriticalSection, ALockUntilKeptIsHeldOnlyOnceKept) {
  struct TCase {
    const char* name;
    bool keep;
    bool fail;
    bool adopt;  // entered before, the guard takes charge of that one entry
  };
  for (const TCase& c : {TCase{"kept", true, false, false}, TCase{"failed before Keep", true, true, false},
                         TCase{"never kept", false, false, false}, TCase{"adopted, kept", true, false, true},
                         TCase{"adopted, failed before Keep", true, true, true}}) {
    SCOPED_TRACE(c.name);
    TCriticalSection section;
    try {
      if (c.adopt) section.Enter();
      // The guard lives inside the try block, so it is gone, by normal exit or by unwinding,
      // before the checks below look at the section.
      auto held = c.adopt ? std::make_unique<TLockUntilKept<TCriticalSection>>(section, std::adopt_lock)
                          : std::make_unique<TLockUntilKept<TCriticalSection>>(section);
      if (c.fail) RaiseException("the open failed");
      if (c.keep) held->Keep();
    } catch (const Exception&) {
    }
    const bool held = c.keep && !c.fail;
    EXPECT_EQ(FreeForOthers(section), !held);
    if (held) {
      // One Leave must be enough. Had the adopting guard entered a second time, a level would
      // remain and the next check would fail.
      section.Leave();
      EXPECT_TRUE(FreeForOthers(section));
    }
  }
}

TEST(Interlocked, ReturnValues) {
  std::atomic<int32_t> counter{5};
  // Increment and decrement answer the new value, exchange the old one: 5 becomes 6, then 5, then
  // 9 with 5 returned.
  EXPECT_EQ(InterlockedIncrement(counter), 6);
  EXPECT_EQ(InterlockedDecrement(counter), 5);
  EXPECT_EQ(InterlockedExchange(counter, 9), 5);
  EXPECT_EQ(counter.load(), 9);
}

// Loops until terminated; stops itself before its members go.
class TLoopThread : public TThread {
public:
  // The stop cannot be left to the base destructor: the members Execute writes to would be gone by
  // then. Started is asked first because WaitFor raises on a thread that was never started.
  ~TLoopThread() override {
    Terminate();
    if (Started()) WaitFor();
  }
  std::atomic<bool> ran{false};
  std::atomic<uint32_t> seen_id{0};
  // Not atomic, like nice_value: both are written before ran is set, so read them only after
  // seeing ran or after WaitFor.
  std::string os_name;
  int nice_value = 0;

protected:
  void Execute() override {
    seen_id = CurrentThreadId();
    char buf[64] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    os_name = buf;
    // Linux keeps a nice value for each thread, so the thread's own id is passed rather than the
    // process's.
    nice_value = getpriority(PRIO_PROCESS, static_cast<id_t>(CurrentThreadId()));
    ran = true;
    while (!Terminated()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Differs from the 0 that a thread answers when Execute was skipped.
    SetReturnValue(42);
  }
};

// Lets the thread get into its loop before stopping it: a thread terminated before Execute
// begins skips Execute.
void RunAndStop(TLoopThread& thread) {
  // Takes a thread in either state, because a second Start would raise.
  if (!thread.Started()) thread.Start();
  while (!thread.ran.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  thread.Terminate();
  thread.WaitFor();
}

TEST(Thread, TerminateAndWaitGiveTheReturnValue) {
  TLoopThread thread;
  EXPECT_EQ(thread.ThreadID(), 0u);
  thread.Start();
  // The id must be known as soon as Start returns, before the thread is seen running.
  EXPECT_NE(thread.ThreadID(), 0u);
  EXPECT_NE(thread.ThreadID(), CurrentThreadId());
  while (!thread.ran.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  thread.Terminate();
  EXPECT_EQ(thread.WaitFor(), 42u);
  EXPECT_TRUE(thread.Finished());
  EXPECT_EQ(thread.seen_id.load(), thread.ThreadID());
  EXPECT_EQ(thread.WaitFor(), 42u);  // a second wait returns at once
  EXPECT_THROW(thread.Start(), EInvalidOperation);
}

TEST(Thread, CreatedSuspendedRunsNothingUntilStarted) {
  TLoopThread thread;
  // With nothing started there is no end to wait for, so the call raises instead of blocking.
  EXPECT_THROW(thread.WaitFor(), EInvalidOperation);
  LetOthersRun();
  EXPECT_FALSE(thread.ran.load());
  // Starts the thread, so RunAndStop below finds it started and goes straight to waiting for ran.
  thread.Resume();
  RunAndStop(thread);
  EXPECT_TRUE(thread.ran.load());
}

TEST(Thread, MakeRunningStartsAtOnce) {
  auto thread = TThread::MakeRunning<TLoopThread>();
  EXPECT_TRUE(thread->Started());
  RunAndStop(*thread);
}

// Globals, because the flags are read after the thread object has been destroyed.
std::atomic<int> g_bare_loop_entered{0};
std::atomic<bool> g_bare_loop_left{false};

// Touches nothing of its own: the base destructor stops it.
class TBareLoop : public TThread {
protected:
  void Execute() override {
    g_bare_loop_entered = 1;
    while (!Terminated()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    g_bare_loop_left = true;
  }
};

TEST(Thread, DestroyingARunningThreadTerminatesAndWaits) {
  g_bare_loop_entered = 0;
  g_bare_loop_left = false;
  auto thread = TThread::MakeRunning<TBareLoop>();
  // Without this wait the thread could be terminated before Execute began; the loop would be
  // skipped and g_bare_loop_left would stay false.
  WaitUntil(g_bare_loop_entered, 1);
  thread.reset();
  // True right after reset, so the destructor did not return before the loop was left.
  EXPECT_TRUE(g_bare_loop_left.load());
}

class TThrowingThread : public TThread {
protected:
  void Execute() override {
    // Set before the throw to show that the exception does not wipe the return value.
    SetReturnValue(7);
    throw EConvertError("сбой в потоке");
  }
};

TEST(Thread, AnExceptionInExecuteIsKept) {
  TThrowingThread thread;
  thread.Start();
  EXPECT_EQ(thread.WaitFor(), 7u);
  EXPECT_EQ(thread.FatalExceptionMessage(), "сбой в потоке");
  ASSERT_TRUE(thread.FatalException());
  // Rethrowing proves that the exception kept its type, not just its text.
  EXPECT_THROW(std::rethrow_exception(thread.FatalException()), EConvertError);
}

class TSelfFreeing : public TThread {
public:
  explicit TSelfFreeing(TEvent& gone) : gone_(gone) {}
  // Signals from the destructor, the one sign of deletion a test can see; the event is held by
  // reference and must outlive the object.
  ~TSelfFreeing() override { gone_.SetEvent(); }

protected:
  void Execute() override {}

private:
  TEvent& gone_;
};

// Leaves Execute to the base class, whose version ends the thread with a stored error.
class TNoWork : public TThread {};

TEST(Thread, TerminatedBeforeItBeginsSkipsExecute) {
  TLoopThread thread;
  thread.Terminate();
  thread.Start();
  // 0 rather than 42: Execute never ran, so nothing set a return value.
  EXPECT_EQ(thread.WaitFor(), 0u);
  EXPECT_FALSE(thread.ran.load());
}

TEST(Thread, WithoutExecuteTheThreadEndsWithAbstractError) {
  TNoWork thread;
  thread.Start();
  thread.WaitFor();
  EXPECT_EQ(thread.FatalExceptionMessage(), "Abstract Error");
}

TEST(Thread, FreeOnTerminateDeletesTheObject) {
  TEvent gone(true, false);
  // From Start on the object belongs to its own thread and may be deleted at any moment, so the
  // test does not touch it again.
  auto* thread = new TSelfFreeing(gone);
  thread->SetFreeOnTerminate(true);
  thread->Start();
  EXPECT_EQ(gone.WaitFor(INFINITE), wrSignaled);
}

TEST(Thread, LongNamesAreCutOnACharacterBoundary) {
  struct Case {
    std::string name, cut;
  };
  // The limit is 15 bytes and a character is never split. Seven Cyrillic letters take 14 bytes and
  // an eighth would need 16; the 4-byte emoji after 12 letters would also reach 16, so it goes
  // whole.
  const Case cases[] = {
      {"writer", "writer"},
      {"ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNO"},
      {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNO"},
      {"Оптимизатор базы данных", "Оптимиз"},  // 2-byte letters: 14 bytes fit
      {"ABCDEFGHIJKLMNЖ", "ABCDEFGHIJKLMN"},    // the 15th byte starts a letter
      {"ABCDEFGHIJKL😀", "ABCDEFGHIJKL"},
  };
  for (const auto& c : cases) EXPECT_EQ(TruncateThreadName(c.name), c.cut) << c.name;

  TLoopThread thread;
  // Named before the start, so the name must be applied when the thread begins; os_name shows what
  // the system reports from inside it.
  thread.SetName("Оптимизатор базы данных");
  EXPECT_EQ(thread.Name(), "Оптимиз");
  RunAndStop(thread);
  EXPECT_EQ(thread.os_name, "Оптимиз");
}

TEST(Thread, LoweredPriorityReachesTheThread) {
  // The run may itself have a changed nice value, so the expected result is counted from it: 0
  // gives 5, while 16 gives 19, the cap.
  const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
  TLoopThread thread;
  thread.SetPriority(tpLower);
  RunAndStop(thread);
  EXPECT_EQ(thread.Priority(), tpLower);
  EXPECT_EQ(thread.nice_value, std::min(base + 5, 19));
}

TEST(Thread, NameAndPriorityOfARunningThread) {
  TLoopThread thread;
  thread.Start();
  while (!thread.ran.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  thread.SetName("Поток записи данных");
  thread.SetPriority(tpIdle);
  // Read from the system, because os_name was recorded before this renaming.
  const std::string task = "/proc/self/task/" + std::to_string(thread.ThreadID()) + "/comm";
  std::ifstream comm(task);
  std::string name;
  std::getline(comm, name);
  // Five letters, a space and two letters make 10 + 1 + 4 = 15 bytes, exactly the limit.
  EXPECT_EQ(name, "Поток за");
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(thread.ThreadID())), 19);
  EXPECT_EQ(thread.Priority(), tpIdle);
  RunAndStop(thread);
}

TEST(Thread, IdsOfTheMainThread) {
  // GoogleTest runs the tests on the process's first thread.
  EXPECT_EQ(CurrentThreadId(), MainThreadId());
  uint32_t other = 0;
  // Joined at once, so the plain variable is written before it is read.
  std::thread([&] { other = CurrentThreadId(); }).join();
  EXPECT_NE(other, MainThreadId());
}

}  // namespace
}  // namespace qx
