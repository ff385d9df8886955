#include "foundation/startup/long_job.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "foundation/cells/blob.h"
#include "foundation/cells/cells.h"
#include "foundation/cells/errors.h"
#include "foundation/files/file_utils.h"
#include "foundation/startup/mm_bridge.h"
#include "platform/clock.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/thread.h"

namespace qx {

namespace {

// The job manager's descriptors: its read end and its write end, after the standard three.
constexpr int kChildReadFd = 3;
constexpr int kChildWriteFd = 4;
// How often the reader looks at its terminate flag.
constexpr int kReadPollMs = 200;
// How long shutdown waits for the job manager to end after Quit.
constexpr int kReapWaitMs = 2000;

std::mutex g_manager_mutex;
std::unique_ptr<TLongJobMan> g_manager;

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Raises inside a try so that the failure reaches the exception log and goes no further.
template <class F>
void LogOnce(F raise) {
  try {
    raise();
  } catch (const std::exception&) {
  }
}

bool IsExecutableFile(const std::string& path) {
  return !path.empty() && FileExists(path) && ::access(path.c_str(), X_OK) == 0;
}

// Moves fd to a number of at least 10, close-on-exec, so that placing the job manager's ends at
// 3 and 4 can never overwrite one with the other.
int MoveHigh(int& fd) {
  int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  if (high < 0) return -1;
  ::close(fd);
  fd = high;
  return fd;
}

}  // namespace

// --- reader thread ---

class TLongJobMan::TReadThread : public TThread {
public:
  TReadThread(TLongJobMan& owner, int fd) : owner_(owner), fd_(fd) { SetName("LongJobReader"); }
  ~TReadThread() override {
    Terminate();
    if (Started() && !Finished()) WaitFor();
  }

protected:
  void Execute() override {
    uint8_t head[4];
    while (!Terminated()) {
      if (!ReadExactly(head, 4)) return;
      const int32_t length = static_cast<int32_t>(GetLE32(head) & 0xFFFFFF);
      if (length < 4) return;  // no frame can be read after this one
      PCell cell = CellCreate(static_cast<uint8_t>(head[3]), nullptr, length - 4);
      TCellHolder holder(cell);
      if (length > 4 && !ReadExactly(CellData(cell), static_cast<size_t>(length - 4))) return;
      Dispatch(holder);
    }
  }

private:
  // False when the job manager has gone (hang-up, end of file, a read error) or on terminate.
  bool ReadExactly(uint8_t* buffer, size_t size) {
    while (size > 0) {
      if (Terminated()) return false;
      pollfd p{fd_, POLLIN, 0};
      int ready = ::poll(&p, 1, kReadPollMs);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (ready == 0) continue;
      ssize_t n = ::read(fd_, buffer, size);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return false;
      buffer += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  // A message that is not a well-formed blob, or whose fields have the wrong types, is dropped.
  void Dispatch(TCellHolder& holder) {
    try {
      ObjValidate(holder.get());
      TObjMaker maker(holder.release(), true);
      int32_t command = maker.GetInt(1);
      TMakerLevel level(maker, 2);
      owner_.HandleCommand(command, maker);
    } catch (const std::exception&) {
    }
  }

  TLongJobMan& owner_;
  int fd_;
};

// --- global manager ---

TLongJobMan* LongJobManager() {
  std::lock_guard<std::mutex> lock(g_manager_mutex);
  return g_manager.get();
}

void CreateLongJobManager(std::string program_path) {
  auto manager = std::make_unique<TLongJobMan>(std::move(program_path));
  std::lock_guard<std::mutex> lock(g_manager_mutex);
  g_manager = std::move(manager);
}

void FreeLongJobManager() {
  std::unique_ptr<TLongJobMan> manager;
  {
    std::lock_guard<std::mutex> lock(g_manager_mutex);
    manager = std::move(g_manager);
  }
  manager.reset();
}

std::string DefaultJobManagerPath() {
  try {
    return ExeDir() + "qxjobman";
  } catch (const std::exception&) {
    return {};
  }
}

// --- TLongJob ---

TLongJob::TLongJob(std::string id, std::string caption, uint8_t kind, uint8_t flags, int32_t max,
                   TLongJobMan* manager)
    : Id(std::move(id)), Caption(std::move(caption)), Kind(kind), Flags(flags), Max(max), manager_(manager) {
  Start();
}

TLongJob::~TLongJob() {
  if (registered_ && manager_ != nullptr) manager_->RemoveJob(*this);
}

void TLongJob::Start() {
  if (manager_ != nullptr) {
    manager_->AddJob(*this);
    registered_ = true;
  }
  tick_ = GetTickCount();
}

void TLongJob::Progress(int32_t position, std::string text) {
  Position = position;
  Text = std::move(text);
  if (manager_ != nullptr) manager_->UpdateJob(*this);
}

bool TLongJob::TimeToReport(uint32_t interval_ms) {
  if (TicksElapsed(tick_, GetTickCount()) < interval_ms) return false;
  tick_ += interval_ms;
  return true;
}

// --- TLongJobMan ---

TLongJobMan::TLongJobMan(std::string program_path)
    : program_path_(program_path.empty() ? DefaultJobManagerPath() : std::move(program_path)) {}

TLongJobMan::~TLongJobMan() { Shutdown(); }

void TLongJobMan::AddJob(TLongJob& job) {
  TLockGuard guard(lock_);
  jobs_.push_back(&job);
  PCell flags = FlagsCell(&job.Flags, 1);
  SendCommand(kCmdAddJob, {job.Id, job.Caption, nullptr, static_cast<int32_t>(job.Kind), flags,
                           static_cast<int32_t>(CurrentThreadId()), job.Max});
}

void TLongJobMan::UpdateJob(TLongJob& job) {
  TLockGuard guard(lock_);
  SendCommand(kCmdUpdateJob, {job.Id, job.Text, job.Position});
}

void TLongJobMan::RemoveJob(TLongJob& job) {
  TLockGuard guard(lock_);
  SendCommand(kCmdRemoveJob, {job.Id});
  std::erase(jobs_, &job);
}

TLongJob* TLongJobMan::FindJob(std::string_view id) {
  TLockGuard guard(lock_);
  for (TLongJob* job : jobs_)
    if (job->Id == id) return job;
  return nullptr;
}

void TLongJobMan::HandleCommand(int32_t command, TObjMaker& params) {
  if (command != kCmdJobControl) return;
  TLockGuard guard(lock_);
  TLongJob* job = FindJob(params.GetStr(1));
  if (job == nullptr) return;
  switch (params.GetInt(2)) {
    case kJobPause:
      job->Paused.store(true);
      break;
    case kJobResume:
      job->Paused.store(false);
      break;
    case kJobCancel:
      job->Cancelled.store(true);
      break;
    default:
      break;
  }
}

TObjHolder MakeJobMessage(int32_t command, std::span<const TMakerValue> values) {
  TObjMaker maker = TObjMaker::CreateNew();
  maker.PutInt(1, command);
  if (values.empty()) {
    maker.PutCell(2, NodeCreate(0));
  } else {
    maker.PutValues(2, values);
  }
  return TObjHolder(maker.ExtractObj(true));
}

void TLongJobMan::SendCommand(int32_t command, std::span<const TMakerValue> values) {
  try {
    TLockGuard guard(lock_);
    // Built first in every case: the message owns the cells among the values.
    const TObjHolder message = MakeJobMessage(command, values);
    StartManager();
    if (state_.load() != lsRunning) return;
    const bool written = WriteFully(parent_write_, message.get(), static_cast<size_t>(CellSize(message.get())));
    if (!written) LinkFailed(errno);
  } catch (const std::exception&) {
  }
}

void TLongJobMan::StartManager() {
  TLockGuard guard(lock_);
  uint8_t state = state_.load();
  if (state != lsNotStarted) return;  // tried before: running or failed
  state_.store(lsStarting);
  try {
    IgnoreSigPipe();
    if (!IsExecutableFile(program_path_)) RaiseError("Отсутствует менеджер работ");

    int first[2], second[2];
    if (::pipe2(first, O_CLOEXEC) != 0) RaiseLastOSError();
    child_read_ = first[0];
    parent_write_ = first[1];
    if (::pipe2(second, O_CLOEXEC) != 0) RaiseLastOSError();
    parent_read_ = second[0];
    child_write_ = second[1];
    if (MoveHigh(child_read_) < 0 || MoveHigh(child_write_) < 0) RaiseLastOSError();

    // The child gets the standard three and its two ends, nothing else.
    const std::vector<std::string> argv{program_path_, std::to_string(kChildReadFd),
                                        std::to_string(kChildWriteFd), std::to_string(::getpid())};
    TSpawnOptions options;
    options.fds = {{child_read_, kChildReadFd}, {child_write_, kChildWriteFd}};
    pid_t pid = -1;
    try {
      pid = SpawnProcess(program_path_, argv, options);
    } catch (const EOSError&) {
      RaiseError("CreateProcess");
    }
    child_pid_ = pid;
    // Only the child may hold these: a write then fails once the child has gone.
    CloseFd(child_read_);
    CloseFd(child_write_);

    reader_ = std::make_unique<TReadThread>(*this, parent_read_);
    reader_->Start();
    state_.store(lsRunning);
  } catch (const std::exception&) {
    state_.store(lsFailed);
    reader_.reset();
    CloseHandles();
    return;
  }
  SendCommand(kCmdSetOwner, {OwnerWindow});
}

void TLongJobMan::LinkFailed(int error_code) {
  TLockGuard guard(lock_);
  if (state_.exchange(lsFailed) == lsFailed) return;
  LogOnce([error_code] { RaiseLastOSError(error_code); });
}

void TLongJobMan::CloseHandles() {
  CloseFd(child_read_);
  CloseFd(parent_write_);
  CloseFd(parent_read_);
  CloseFd(child_write_);
}

void TLongJobMan::Shutdown() {
  {
    TLockGuard guard(lock_);
    if (shut_down_) return;
    shut_down_ = true;
    if (state_.load() == lsRunning) SendCommand(kCmdQuit, std::span<const TMakerValue>());
    state_.store(lsFailed);
    for (TLongJob* job : jobs_) {
      job->manager_ = nullptr;
      job->registered_ = false;
    }
    jobs_.clear();
  }
  // The reader may be waiting for the lock in HandleCommand: stop it with the lock released.
  reader_.reset();
  CloseHandles();
  if (child_pid_ > 0) {
    for (int waited = 0; waited < kReapWaitMs; waited += 10) {
      pid_t r = ::waitpid(child_pid_, nullptr, WNOHANG);
      if (r == child_pid_ || (r < 0 && errno != EINTR)) break;
      ::usleep(10000);
    }
    child_pid_ = -1;
  }
}

// --- scanners ---

bool TCustomScaner::BeginScan() {
  busy_ = true;
  return true;
}

void TCustomScaner::EndScan() { busy_ = false; }

void TCustomScaner::Scan() {
  TLongJob job("{D6D60448-8D62-41DE-984C-E9CE108DD991}", "Сканирование", kJobTimed, 0, 0);
  BeginScan();
  try {
    DoScan();
  } catch (...) {
    EndScan();
    throw;
  }
  EndScan();
}

void TQXFileScaner::DoScan() {
  files_ = std::make_unique<TStringList>();
  if (FileMask.empty()) FileMask = "*.*";
  if (FolderMask.empty()) FolderMask = "*.*";
  if (DirectoryExists(RootFolder)) ScanFolder(RootFolder);
}

void TQXFileScaner::ScanFolder(const std::string& folder) {
  // A link to a folder counts as a folder that is never descended into, so no link can make a loop.
  auto is_folder = [&](const TDirEntry& entry) {
    return entry.is_dir || (entry.is_link && DirectoryExists(PathCombine(folder, entry.name)));
  };
  if (IncludeFiles) {
    for (const TDirEntry& entry : ListDirectory(folder, FileMask)) {
      if (is_folder(entry)) continue;
      std::string path = PathCombine(folder, entry.name);
      TScanPath context(path);
      if (!FileCondition || FileCondition->Check(&context)) files_->Add(path);
    }
  }
  for (const TDirEntry& entry : ListDirectory(folder, FolderMask)) {
    if (!is_folder(entry)) continue;
    std::string path = PathCombine(folder, entry.name);
    TScanPath context(path);
    bool ok = !FolderCondition || FolderCondition->Check(&context);
    if (ok && IncludeFolders) files_->Add(path);
    if (Recursive && entry.is_dir) ScanFolder(path);
  }
}

}  // namespace qx
