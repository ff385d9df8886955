/*
 * Carries the parent's messages from the pipe to the screen and the user's commands back. The
 * reader thread frames and checks a message, then blocks in TMainThreadCalls until the main thread
 * has run DoCommand on it, which changes the job list and raises JobsChanged. The form's timer
 * later turns that flag into panels, visibility and height, so the handlers create and delete no
 * panels themselves. The panels write to the other pipe through SendCommand. On the stop, both
 * threads must end before the pipes are closed and the form's members go.
 */
#include "jobman/main_form.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>

#include "foundation/cells/blob.h"
#include "foundation/cells/cells.h"
#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "foundation/registry/app_config.h"
#include "foundation/startup/long_job.h"
#include "foundation/text/numbers.h"
#include "jobman/job_panel.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/exceptions.h"
#include "platform/format.h"
#include "platform/ui/forms.h"
#include "platform/ui/graphics.h"

namespace qx::jobman {

namespace {

// Wakes the main thread for the calls of the other threads.
constexpr uint32_t kRunCallsMessage = WM_USER + 48;
// The smallest object blob: cell header, root slot and an empty info cell.
constexpr int32_t kSmallestMessage = 12;
// How long a read waits for data before it looks at the terminate flag again.
constexpr int kReadPollMs = 50;
// The parent watch's wait slice.
constexpr int kParentWaitMs = 500;
// A job is shown once it has run this long, unless it asks to be shown at once.
constexpr uint32_t kShowDelayMs = 500;
// The window stands this far from the top and the right edge of the screen.
constexpr int32_t kScreenGap = 10;

void Log(std::string_view text) { TSysLog::WriteTo(kFormLog, text); }

}  // namespace

void CloseHandleAndNil(int& handle) {
  if (handle != -1) ::close(handle);
  handle = -1;
}

// --- TMainThreadCalls ---

bool TMainThreadCalls::Call(std::function<void()> fn, const std::function<bool()>& cancelled) {
  // Shared between the queue, RunPending and this caller, so the record outlives its removal from
  // the queue on either side.
  auto call = std::make_shared<TCall>();
  call->fn = std::move(fn);
  std::unique_lock lock(mutex_);
  queue_.push_back(call);
  lock.unlock();
  PostMessage(window_, message_, 0, 0);
  lock.lock();
  while (!call->done) {
    // Nothing notifies done_ when cancelled() changes, so the wait is cut into 50 ms slices and
    // the question is asked again after each.
    done_.wait_for(lock, std::chrono::milliseconds(kReadPollMs));
    if (call->done || !cancelled()) continue;
    // A call still in the queue has not begun and can be withdrawn. One already taken may be using
    // the caller's locals by reference, so returning before it is done would leave it with
    // dangling references.
    auto it = std::find(queue_.begin(), queue_.end(), call);
    if (it == queue_.end()) continue;  // the main thread runs it now: wait for the end
    queue_.erase(it);
    return false;
  }
  return true;
}

void TMainThreadCalls::RunPending() {
  std::unique_lock lock(mutex_);
  while (!queue_.empty()) {
    std::shared_ptr<TCall> call = queue_.front();
    queue_.pop_front();
    // The lock is off while the function runs, so other threads can queue calls or withdraw theirs
    // meanwhile.
    lock.unlock();
    try {
      call->fn();
    } catch (const std::exception& e) {
      Log(e.what());
    }
    lock.lock();
    // Set after a failed function too: the waiting thread is released and Call answers true, which
    // means "has run", not "succeeded". The queue is drained in one go, so a later wake-up message
    // may find it empty and does nothing.
    call->done = true;
    done_.notify_all();
  }
}

// --- TReadThread ---

TReadThread::~TReadThread() {
  Terminate();
  // The main thread blocks here and cannot run queued calls. A reader waiting in Call gets out
  // because its cancelled() sees the terminate flag and withdraws the call; without that the two
  // would wait for each other.
  if (Started() && !Finished()) WaitFor();
}

// Polls in short slices and reads only when the descriptor is ready, so the terminate flag is seen
// even on a silent pipe. A partial read moves the buffer on: of 4 bytes wanted, a read of 1 leaves
// 3 for the next round.
TReadThread::TReadResult TReadThread::ReadPipeExact(uint8_t* buffer, size_t count) {
  while (count > 0) {
    if (Terminated()) return rrTerminated;
    pollfd p{form_.ReadPipe, POLLIN, 0};
    const int ready = ::poll(&p, 1, kReadPollMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return rrFailed;
    }
    if (ready == 0) continue;
    const ssize_t n = ::read(form_.ReadPipe, buffer, count);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      error_ = errno;
      return rrFailed;
    }
    // Zero bytes from a ready pipe is its end: no process holds the write end any more.
    if (n == 0) return rrClosed;
    buffer += n;
    count -= static_cast<size_t>(n);
  }
  return Terminated() ? rrTerminated : rrOk;
}

std::string TReadThread::FailureText(TReadResult result) const {
  return result == rrClosed ? "Master pipe closed." : "Read pipe error: " + SysErrorMessage(error_);
}

// One turn of the loop is one message: header, body, validation, then the waited call. Read
// failures and a bad length leave the loop with a text in failure; a body that fails validation
// has already been read in full, so the next header still starts in the right place and the loop
// goes on.
void TReadThread::Execute() {
  Log("Read thread started.");
  TObjMaker maker;
  auto stopped = [this] { return Terminated(); };
  std::string failure;
  while (failure.empty()) {
    uint8_t header[4];
    TReadResult result = ReadPipeExact(header, 4);
    if (result == rrTerminated) break;
    if (result != rrOk) {
      failure = FailureText(result);
      break;
    }
    Log("Message received.");
    // The low three bytes are the length, header included; the fourth goes to CellCreate by
    // itself. Bytes 20, 0, 0 give a length of 20, so 16 more bytes are read. The mask keeps the
    // value between 0 and 16777215, never negative.
    const int32_t length = static_cast<int32_t>(GetLE32(header) & 0xFFFFFF);
    if (length < kSmallestMessage) {
      // Nothing after this header can be framed again.
      failure = Format("Broken pipe: message length %d", {length});
      break;
    }
    TCellHolder cell(CellCreate(header[3], nullptr, length - 4));
    result = ReadPipeExact(CellData(cell.get()), static_cast<size_t>(length - 4));
    if (result == rrTerminated) break;
    if (result != rrOk) {
      failure = FailureText(result);
      break;
    }
    try {
      ObjValidate(cell.get());
    } catch (const std::exception& e) {
      Log(std::string("Message dropped: ") + e.what());
      continue;
    }
    // The blob passes from the cell holder to the object holder, so just one of them frees it.
    TObjHolder message(cell.release());
    maker.SetObj(message.get());
    try {
      const int32_t command = maker.GetInt(1);
      TMakerLevel level(maker, 2);
      // The lambda may take command and maker by reference because the call is waited for. The
      // level stays open during it, so the handler finds its values under field 2.
      form_.CallInMainThread([&] { form_.DoCommand(command, maker); }, stopped);
    } catch (const std::exception& e) {
      Log(std::string("Message dropped: ") + e.what());
    }
    // The maker outlives the message, which is freed at the end of this turn, so it must let go of
    // it first.
    maker.SetObj(nullptr);
  }
  // An empty text means the loop ended because the thread was told to stop, so the program is
  // already ending and needs no Terminate from here.
  if (failure.empty()) {
    Log("Read thread finished.");
    return;
  }
  // The parent is gone or the link is broken: the program ends, as on the parent's death.
  Log(failure);
  if (!form_.Terminating()) form_.CallInMainThread([this] { form_.Terminate(); }, stopped);
}

// --- TParentWaitThread ---

TParentWaitThread::~TParentWaitThread() {
  Terminate();
  if (Started() && !Finished()) WaitFor();
}

// Gives up waiting once this thread is told to stop, for the same reason as the reader: the form's
// destructor holds the main thread while it waits for the thread.
void TParentWaitThread::SyncTerminate() {
  form_.CallInMainThread([this] { form_.Terminate(); }, [this] { return Terminated(); });
}

void TParentWaitThread::Execute() {
  // A process descriptor that turns readable when the process ends.
  const int process = static_cast<int>(::syscall(SYS_pidfd_open, form_.ParentPid, 0));
  if (process < 0) {
    // Copied at once, since logging can change errno before the error is raised.
    const int error = errno;
    Log(Format("MasterWaitThread: %s", {SysErrorMessage(error)}));
    RaiseLastOSError(error);
  }
  Log("MasterWaitThread started...");
  while (!Terminated()) {
    pollfd p{process, POLLIN, 0};
    const int ready = ::poll(&p, 1, kParentWaitMs);
    // A timeout or an interrupted poll only leads back to the terminate check. Any other result
    // ends the watch.
    if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    // After Quit the flag is already set, so the parent's end is then expected and is neither
    // logged as abnormal nor answered with a second Terminate.
    if (!form_.Terminating()) {
      Log("Master abnormal terminated!");
      SyncTerminate();
    }
    break;
  }
  ::close(process);
  Log("MasterWaitThread finished.");
}

// --- TMainForm: the process ---

TMainForm::TMainForm(TComponent* owner) : TQXStdForm(owner) {
  read_thread_ = std::make_unique<TReadThread>(*this);
  wait_thread_ = std::make_unique<TParentWaitThread>(*this);

  SetCaption("Подождите ...");
  SetBorderStyle(bsNone);
  SetPosition(poDesigned);
  Behaviour = 0;
  TQXCustomPanel* client = ClientPanel();
  client->SetFrameWidth(1);
  client->SetFrameColor1(clBlack);
  client->SetColor(clInfoBk);

  // The outer row holds one inner row with three columns side by side: the clock, the jobs and the
  // close button. Just the jobs column changes later, as panels come and go.
  TQXLayout* outer = TQXLayout::CreateIn(client, true, lkRow);
  outer->SetMargin(0);
  outer->SetSpacing(0);
  TQXLayout* row = TQXLayout::CreateIn(outer, false, lkRow);
  row->SetMargin(10);
  row->SetSpacing(10);

  TQXLayout* clock_column = TQXLayout::CreateIn(row, false, lkColumn);
  clock_column->SetMargin(0);
  clock_column->SetSpacing(0);
  clock_column->SetHorzSizeMode(1);
  auto* clock = new TQXImagePanel(this);
  clock->SetBounds(0, 0, 32, 32);
  clock->SetHorzSizeMode(2);
  clock->SetVertSizeMode(2);
  clock->SetFrameWidth(0);
  clock->SetParentColor(true);
  clock->Image()->SetImageName("res>img_clock");
  clock->Image()->SetStyle(9);
  clock->SetParent(client);
  clock->SetLayout(clock_column);
  clock->TQXCustomPanel::SetVisible(true);

  jobs_column_ = TQXLayout::CreateIn(row, false, lkColumn);
  jobs_column_->SetMargin(0);
  jobs_column_->SetSpacing(5);

  TQXLayout* close_column = TQXLayout::CreateIn(row, false, lkColumn);
  close_column->SetMargin(0);
  close_column->SetSpacing(0);
  close_column->SetHorzSizeMode(1);
  close_button_ = AddFlatButton(client, close_column);
  close_button_->Image()->SetImageName("res>ctl_close");
  close_button_->SetHint("Закрыть");
  close_button_->SetShowHint(true);
  close_button_->OnClick = [this](TObject*) { HideUntilChange(); };
  outer->EndUpdate(1);

  SetBounds(Left(), Top(), 300, 0);
  timer_ = new TTimer(this);
  timer_->SetInterval(50);
  timer_->SetOnTimer([this](TObject* sender) { OnTimer(sender); });
  timer_->SetEnabled(true);
  // The window handle must exist before it is given to calls_, because the threads post their
  // wake-up messages to it. That is also why the threads start only after construction.
  HandleNeeded();
  calls_.SetWindow(Handle(), kRunCallsMessage);
}

TMainForm::~TMainForm() {
  Log("Form destroying...");
  timer_->SetEnabled(false);
  // Both threads get the flag before either is waited for, so their last wait slices overlap. The
  // pipes are closed after the reader has gone, since it polls ReadPipe until then.
  wait_thread_->Terminate();
  read_thread_->Terminate();
  Log("MasterWaitThread freeing...");
  wait_thread_.reset();
  Log("ReadThread freeing...");
  read_thread_.reset();
  ClosePipes();
}

void TMainForm::StartThreads() {
  Log("Manager running...");
  read_thread_->Start();
  wait_thread_->Start();
}

void TMainForm::ClosePipes() {
  Log("Closing pipes...");
  CloseHandleAndNil(WritePipe);
  Log("  WritePipe closed.");
  CloseHandleAndNil(ReadPipe);
  Log("  ReadPipe closed.");
}

void TMainForm::DoCommand(int32_t command, TObjMaker& params) {
  try {
    HandleCommand(command, params);
  } catch (const std::exception& e) {
    Log(Format("Command %d failed: %s", {command, std::string(e.what())}));
  }
}

void TMainForm::HandleCommand(int32_t command, TObjMaker& params) {
  Log(Format("Message CMD: %d", {command}));
  switch (command) {
    case kCmdAddJob:
      AddJob(params);
      break;
    case kCmdUpdateJob:
      UpdateJob(params);
      break;
    case kCmdRemoveJob:
      RemoveJob(params);
      break;
    case kCmdQuit:
      Terminate();
      break;
    case kCmdSetOwner:
      // The program's window (its window system's id): the job window stays above it.
      KeepAboveForeignWindow(this, static_cast<uint32_t>(params.GetInt(1)));
      break;
    default:  // unknown commands: the line above is all
      break;
  }
}

void TMainForm::AddJob(TObjMaker& params) {
  // Held here until every field has been read: a message with a bad field raises and leaves the
  // list unchanged.
  auto job = std::make_unique<TLongJob>();
  job->Id = params.GetStr(1);
  job->Caption = params.GetStr(2);
  job->Kind = static_cast<uint8_t>(params.GetInt(4));
  CellReadData(params.GetCell(5), &job->Flags, 1);
  job->Max = params.GetInt(7);
  // Run time counts from the arrival of the message, by this process's clock.
  job->StartTick = GetTickCount();
  // The move below empties job, so the list's object is reached through this pointer afterwards.
  TLongJob* added = job.get();
  jobs_.Add(std::move(job));
  // Marked before the stored duration is read: a job in the list gets its panel even when that fails.
  JobsChanged = true;
  if (added->Kind == kJobTimed) {
    TConfigStore store("jobman");
    // Without a stored value LastDuration keeps its default.
    if (PCell duration = store.ReadValue(added->Id)) added->LastDuration = CellToInt(duration);
  }
}

void TMainForm::UpdateJob(TObjMaker& params) {
  TLongJob* job = jobs_.FindById(params.GetStr(1));
  if (job == nullptr) return;
  job->Text = params.GetStr(2);
  job->Position = params.GetInt(3);
  JobsChanged = true;
}

void TMainForm::RemoveJob(TObjMaker& params) {
  TLongJob* job = jobs_.FindById(params.GetStr(1));
  if (job == nullptr) return;
  // The job goes even when its duration cannot be stored; the failure is reported afterwards.
  std::exception_ptr failure;
  if (job->Kind == kJobTimed) {
    try {
      TConfigStore store("jobman");
      // The whole run in milliseconds: started at tick 1000 and removed at 4500 stores 3500, which
      // the next AddJob of this Id reads back as LastDuration.
      store.WriteValue(job->Id, IntCell(static_cast<int32_t>(TickDiff(job->StartTick, GetTickCount()))));
    } catch (...) {
      failure = std::current_exception();
    }
  }
  jobs_.Remove(job);
  JobsChanged = true;
  if (jobs_.Count() == 0) {
    // With the list empty, the user's hiding ends, so the next job can show the window again. The
    // height goes back to 0 because FitHeight only ever grows it.
    HiddenByUser = false;
    SetBounds(Left(), Top(), Width(), 0);
  }
  if (failure) std::rethrow_exception(failure);
}

void TMainForm::SendCommand(int32_t command, std::initializer_list<TMakerValue> values) {
  const TObjHolder holder = MakeJobMessage(command, std::span<const TMakerValue>(values.begin(), values.size()));
  const PObj message = holder.get();
  const auto size = static_cast<size_t>(CellSize(message));
  ssize_t written;
  // Only an interrupted write that wrote nothing is repeated. The holder above keeps the blob
  // alive throughout.
  do {
    written = ::write(WritePipe, message, size);
  } while (written < 0 && errno == EINTR);
  if (written < 0) RaiseLastOSError(errno);
  if (static_cast<size_t>(written) < size) RaiseError("Не удалось отправить команду полностью");
}

void TMainForm::Terminate() {
  Log("Begin application terminating... (Application.Terminate)");
  // Set before the application is told to stop, so the other threads can tell an ordered end from
  // a broken link.
  terminating_.store(true);
  if (Application != nullptr) Application->Terminate();
}

// --- TMainForm: the window ---

void TMainForm::CreateParams(TCreateParams& params) {
  TQXStdForm::CreateParams(params);
  // A popup that stays on top, never becomes active and has no task-bar entry.
  params.Style = WS_POPUP;
  // The window class keeps the inherited bits and gains two, while Style and ExStyle are replaced
  // outright, dropping what the base form chose.
  params.WindowClass.style |= CS_SAVEBITS | CS_DROPSHADOW;
  params.ExStyle = WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE;
}

// On a screen 1920 wide, a window of 300 gets its left edge at 1920 - 300 - 10 = 1610.
void TMainForm::PlaceWindow() { SetBounds(Screen().Width() - Width() - kScreenGap, kScreenGap, Width(), Height()); }

void TMainForm::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case kRunCallsMessage:
      calls_.RunPending();
      return;
    case CM_SHOWINGCHANGED:
      // Placed and shown without the form's own handling, which would focus it.
      if (Showing()) PlaceWindow();
      TWinControl::Dispatch(m);
      return;
    case WM_ACTIVATE:
      return;  // never the active form
    case WM_GETMINMAXINFO:
      // No minimal size from the content: the window is 0 high while it has no jobs.
      TForm::Dispatch(m);
      return;
    default:
      TQXStdForm::Dispatch(m);
      return;
  }
}

void TMainForm::OnTimer(TObject*) {
  // Panels come before visibility, so a window about to appear already has its content. The
  // rebuild's own FitHeight does nothing while the form is hidden, hence the second call below.
  RebuildPanels();
  const bool was_showing = Showing();
  UpdateVisibility();
  // Panels made while the window was hidden are measured once it shows.
  if (Showing() && !was_showing) FitHeight();
  // Runs on every tick, not just after a message, because elapsed seconds and timed bars move on
  // without one.
  RefreshProgress();
}

std::vector<TJobPanel*> TMainForm::Panels() const {
  std::vector<TJobPanel*> panels;
  for (int32_t i = 0; i < jobs_column_->Count(); ++i)
    if (auto* panel = dynamic_cast<TJobPanel*>(jobs_column_->GetItem(i).Item)) panels.push_back(panel);
  return panels;
}

void TMainForm::RebuildPanels() {
  if (!JobsChanged) return;
  JobsChanged = false;
  {
    jobs_column_->BeginUpdate();
    struct TUnlock {
      TQXLayout* layout;
      // Unlocks the column even when Rebuild raises. The block closes before FitHeight, so the
      // height is measured with the layout unlocked.
      ~TUnlock() { layout->EndUpdate(); }
    } unlock{jobs_column_};
    Rebuild();
  }
  FitHeight();
}

void TMainForm::FitHeight() {
  // Panels measure their content only once they have windows, which a hidden form's do not.
  if (jobs_.Count() == 0 || !Showing()) return;
  // Never below the present height: at 80, a content of 60 changes nothing and one of 120 grows
  // the window to 120.
  const int32_t height = std::max(ClientPanel()->GetMinSize().cy, Height());
  if (height != Height()) SetBounds(Left(), Top(), Width(), height);
}

void TMainForm::Rebuild() {
  // A copy, so striking out jobs that have a panel leaves the real list alone. With panels A and B
  // and jobs B and C, B keeps its panel, A's is deleted and C is left over for a new one.
  std::vector<TLongJob*> unshown = jobs_.CopyList();
  // Backwards, so a deleted panel that leaves the column shifts only items already visited.
  for (int32_t i = jobs_column_->Count() - 1; i >= 0; --i) {
    auto* panel = dynamic_cast<TJobPanel*>(jobs_column_->GetItem(i).Item);
    if (panel == nullptr) continue;
    // Each job claims one panel, so two jobs of one Id get a panel each.
    auto it = std::find_if(unshown.begin(), unshown.end(), [&](TLongJob* job) { return job->Id == panel->JobId; });
    if (it != unshown.end()) {
      unshown.erase(it);
    } else {
      delete panel;
    }
  }
  for (TLongJob* job : unshown) {
    auto* panel = new TJobPanel(this, jobs_, [this](int32_t command, std::initializer_list<TMakerValue> values) {
      SendCommand(command, values);
    });
    panel->SetParent(ClientPanel());
    panel->SetLayout(jobs_column_);
    panel->TQXCustomPanel::SetVisible(true);
    panel->SetJob(job);
  }
}

void TMainForm::UpdateVisibility() {
  bool wanted = false;
  if (!HiddenByUser) {
    const uint32_t now = GetTickCount();
    // One job that qualifies is enough. A job started at tick 1000 without the flag does not count
    // at 1499 but does at 1500; with an empty list wanted stays false and the window hides.
    for (TLongJob* job : jobs_.CopyList())
      if ((job->Flags & kJobShowAtOnce) != 0 || TickDiff(job->StartTick, now) >= kShowDelayMs) wanted = true;
  }
  if (wanted != Visible()) SetVisible(wanted);
}

void TMainForm::RefreshProgress() {
  for (TJobPanel* panel : Panels()) panel->Refresh();
}

void TMainForm::HideUntilChange() {
  HiddenByUser = true;
  // Hides the window at once instead of on the next tick. Jobs added later do not bring it back
  // while others remain.
  UpdateVisibility();
}

}  // namespace qx::jobman
