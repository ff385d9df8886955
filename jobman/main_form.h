// The job manager's main form: the program's state (pipes, parent, threads, the job list, the
// stored durations) and its one window, a small borderless box on top of the others in the
// top-right corner of the primary screen that lists the parent's running jobs.
//
// Threads. The main thread runs the message loop, the 50 ms timer and every access to the job list,
// the form and the configuration store. The reader thread takes the parent's messages off the read
// pipe and hands each to the main thread with a waited call (so the list needs no lock); the
// parent-watch thread ends the program when the parent process ends. Both are made with the form,
// not started, and started by StartThreads once the arguments are read.
//
// Every message, both ways, is one packed object blob written by one write (see
// foundation/startup/long_job.h for the commands). The reader hands on one message at a time:
//  - a length below the smallest blob (12 bytes) can be followed by nothing sound: logged, the
//    program ends; so do the end of the pipe and a read error, as the parent's death does;
//  - a message that is no well-formed blob is logged and dropped;
//  - an error while a command is handled is logged and the next message is read;
//  - UpdateJob and RemoveJob of an Id not in the list do nothing.
//
// Log: every line goes to the channel "qxobjman_f_main" (kFormLog).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "controls/core/main_form.h"
#include "foundation/components/obj_maker.h"
#include "jobman/job_list.h"
#include "platform/thread.h"
#include "platform/ui/timers.h"

namespace qx::jobman {

inline constexpr char kFormLog[] = "qxobjman_f_main";

class TJobPanel;
class TMainForm;

// Runs functions in the main thread for other threads and makes them wait until each has run.
class TMainThreadCalls {
public:
  // window: where the wake-up message is posted; its handler calls RunPending.
  void SetWindow(HWND window, uint32_t message) {
    window_ = window;
    message_ = message;
  }
  // From another thread: queues fn, wakes the main thread and waits. When cancelled() turns true
  // before the main thread has taken the call, the call is withdrawn (it never runs) and the answer
  // is false.
  bool Call(std::function<void()> fn, const std::function<bool()>& cancelled);
  // Main thread: runs the queued calls in order.
  void RunPending();

private:
  struct TCall {
    std::function<void()> fn;
    bool done = false;
  };
  std::mutex mutex_;
  std::condition_variable done_;
  std::deque<std::shared_ptr<TCall>> queue_;
  HWND window_ = 0;
  uint32_t message_ = 0;
};

class TReadThread : public TThread {
public:
  explicit TReadThread(TMainForm& form) : form_(form) { SetName("qxjobman read"); }
  ~TReadThread() override;

protected:
  void Execute() override;

private:
  enum TReadResult { rrOk, rrTerminated, rrClosed, rrFailed };
  // Waits for and reads exactly count bytes; rrTerminated as soon as the thread is told to stop.
  TReadResult ReadPipeExact(uint8_t* buffer, size_t count);
  // What ends the reader after a failed read.
  std::string FailureText(TReadResult result) const;

  TMainForm& form_;
  int error_ = 0;
};

class TParentWaitThread : public TThread {
public:
  explicit TParentWaitThread(TMainForm& form) : form_(form) { SetName("qxjobman parent"); }
  ~TParentWaitThread() override;
  // Terminate in the main thread, waiting for it.
  void SyncTerminate();

protected:
  void Execute() override;

private:
  TMainForm& form_;
};

class TMainForm : public TQXStdForm {
  QX_CLASS(TMainForm, TQXStdForm)

public:
  explicit TMainForm(TComponent* owner);
  // The stop: both threads told to stop and freed, the pipes closed, the jobs freed.
  ~TMainForm() override;

  // Descriptors inherited from the parent; -1 when none.
  int ReadPipe = -1;
  int WritePipe = -1;
  pid_t ParentPid = 0;
  // Set by every handled AddJob, UpdateJob and RemoveJob; cleared by the panel rebuild.
  bool JobsChanged = false;
  // Set by the close button; cleared when the last job is removed.
  bool HiddenByUser = false;

  TLongJobs& Jobs() { return jobs_; }
  TReadThread* ReadThread() const { return read_thread_.get(); }
  TParentWaitThread* ParentWaitThread() const { return wait_thread_.get(); }
  TTimer* Timer() const { return timer_; }
  TQXLayout* JobsColumn() const { return jobs_column_; }
  TQXButton* CloseButton() const { return close_button_; }

  // --- the process and the pipe link ---
  void StartThreads();
  // Handles one command in the main thread: errors are logged and go no further.
  void DoCommand(int32_t command, TObjMaker& params);
  // params stands on the parameter record.
  void HandleCommand(int32_t command, TObjMaker& params);
  void AddJob(TObjMaker& params);
  void UpdateJob(TObjMaker& params);
  void RemoveJob(TObjMaker& params);
  // Writes one message: the command and the values as parameter fields 1, 2, ... Raises the system
  // error when the write fails and "Не удалось отправить команду полностью" when it is short.
  void SendCommand(int32_t command, std::initializer_list<TMakerValue> values);
  // Logs and asks the application to end its message loop.
  void Terminate();
  // True once Terminate has run (read by the other threads).
  bool Terminating() const { return terminating_.load(); }
  // Runs fn in the main thread for the calling thread (see TMainThreadCalls::Call).
  bool CallInMainThread(std::function<void()> fn, const std::function<bool()>& cancelled) {
    return calls_.Call(std::move(fn), cancelled);
  }
  void ClosePipes();

  // --- the window ---
  // The timer's work: RebuildPanels, UpdateVisibility, RefreshProgress.
  void OnTimer(TObject* sender);
  void RebuildPanels();
  void UpdateVisibility();
  void RefreshProgress();
  // The close button: hidden until the job list has been empty.
  void HideUntilChange();
  // The job panels in the jobs column, top to bottom.
  std::vector<TJobPanel*> Panels() const;

  void Dispatch(TMessage& message) override;
  // The window never takes the focus: a click on its buttons leaves it where the user works.
  bool CanFocus() override { return false; }

protected:
  void CreateParams(TCreateParams& params) override;

private:
  // Where the window stands: 10 pixels from the top and from the right edge of the whole primary
  // screen (not the work area: a task bar there does not move it).
  void PlaceWindow();
  // The panel changes of RebuildPanels, with the jobs column locked.
  void Rebuild();
  // The window grows to take its panels and keeps its height while jobs remain (it is 0 once the
  // last job has gone).
  void FitHeight();

  TLongJobs jobs_;
  std::unique_ptr<TReadThread> read_thread_;
  std::unique_ptr<TParentWaitThread> wait_thread_;
  TMainThreadCalls calls_;
  std::atomic<bool> terminating_{false};
  TTimer* timer_ = nullptr;
  TQXLayout* jobs_column_ = nullptr;
  TQXButton* close_button_ = nullptr;
};

// Closes the descriptor when it is not -1 and sets it to -1.
void CloseHandleAndNil(int& handle);

}  // namespace qx::jobman
