// The long-job link: long operations report their progress to the job-manager program "qxjobman",
// which shows them and passes the user's pause, resume and cancel back.
//
// TLongJob is the object an operation makes for itself; the one TLongJobMan starts the job manager
// on the first command and talks to it over two pipes. Every message, both ways, is one packed object
// blob: field 1 the command number (INT), field 2 the record of parameters.
//
//   1 SetOwner   (OwnerWindow)                          to the job manager
//   2 AddJob     (Id, Caption, -, Kind, Flags, thread, Max)
//   3 UpdateJob  (Id, Text, Position)
//   4 RemoveJob  (Id)
//   5 Quit       ()
//   7 JobControl (Id, action 0 pause / 1 resume / 2 cancel)   from the job manager
//
// The job manager is "qxjobman" in the running program's own folder and nowhere else. It gets exactly
// two inherited descriptors, its read end and its write end, and its command line is
// "<path> <read fd> <write fd> <parent pid>". When it is missing, cannot be started or goes away
// (a write fails), the link turns failed for the rest of the process: long jobs keep working without
// display, later commands are dropped, and the failure reaches the exception log once. Reporting
// never raises into the operation that reports.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text/conditions.h"
#include "foundation/cells/blob.h"
#include "foundation/components/obj_maker.h"
#include "platform/object.h"
#include "platform/string_list.h"
#include "platform/sync.h"

namespace qx {

class TLongJobMan;

// Kinds of long jobs.
constexpr uint8_t kJobCounted = 0;        // progress = Position of Max
constexpr uint8_t kJobTimed = 1;          // the job manager estimates from the last duration of this Id
constexpr uint8_t kJobIndeterminate = 2;

// Flags of long jobs.
constexpr uint8_t kJobShowAtOnce = 1;     // otherwise shown once it has run 500 ms
constexpr uint8_t kJobCanPause = 2;
constexpr uint8_t kJobCanCancel = 4;

// Pipe commands.
constexpr int32_t kCmdSetOwner = 1;
constexpr int32_t kCmdAddJob = 2;
constexpr int32_t kCmdUpdateJob = 3;
constexpr int32_t kCmdRemoveJob = 4;
constexpr int32_t kCmdQuit = 5;
constexpr int32_t kCmdJobControl = 7;

// Actions of JobControl.
constexpr int32_t kJobPause = 0;
constexpr int32_t kJobResume = 1;
constexpr int32_t kJobCancel = 2;

// One message of the link, either way: a packed blob of the command (field 1) and its parameter
// record (field 2; an empty record when there are no values). The message owns the values' cells.
TObjHolder MakeJobMessage(int32_t command, std::span<const TMakerValue> values);

// The global manager (nullptr outside the LongJobMan unit's life).
TLongJobMan* LongJobManager();
// The unit: makes the global manager (program_path as for TLongJobMan) and frees it, which sends Quit.
void CreateLongJobManager(std::string program_path = {});
void FreeLongJobManager();
// "qxjobman" in the folder of the running executable.
std::string DefaultJobManagerPath();

class TLongJob : public TObject {
public:
  // Announces the job to the manager at once (Start). Without a manager the job works unannounced.
  TLongJob(std::string id, std::string caption, uint8_t kind, uint8_t flags, int32_t max,
           TLongJobMan* manager = LongJobManager());
  // Removes the job from the job manager when it was announced.
  ~TLongJob() override;
  TLongJob(const TLongJob&) = delete;
  TLongJob& operator=(const TLongJob&) = delete;

  void Start();
  // Stores both and sends UpdateJob.
  void Progress(int32_t position, std::string text);
  // False while less than interval_ms has passed since the tick (the start, then the last report
  // slot); otherwise moves the tick on by exactly one interval and answers true, so reports keep a
  // fixed cadence and a late caller catches up by calls in a row. Ticks wrap modulo 2^32.
  bool TimeToReport(uint32_t interval_ms);

  bool Registered() const { return registered_; }

  const std::string Id;  // a fixed GUID text per kind of operation
  const std::string Caption;
  const uint8_t Kind;
  const uint8_t Flags;
  const int32_t Max;
  int32_t Position = 0;
  std::string Text;
  // Set by the manager's reader thread from the user's commands; the operation reads them.
  std::atomic<bool> Paused{false};
  std::atomic<bool> Cancelled{false};

private:
  friend class TLongJobMan;

  TLongJobMan* manager_;
  bool registered_ = false;
  uint32_t tick_ = 0;
};

class TLongJobMan : public TObject {
public:
  enum : uint8_t { lsNotStarted = 0, lsStarting = 1, lsRunning = 2, lsFailed = 3 };

  // program_path empty: DefaultJobManagerPath().
  explicit TLongJobMan(std::string program_path = {});
  // Shutdown.
  ~TLongJobMan() override;
  TLongJobMan(const TLongJobMan&) = delete;
  TLongJobMan& operator=(const TLongJobMan&) = delete;

  void AddJob(TLongJob& job);
  void UpdateJob(TLongJob& job);
  void RemoveJob(TLongJob& job);
  // Exact, case-sensitive; nullptr when the Id is not in the list.
  TLongJob* FindJob(std::string_view id);
  // Only JobControl is handled; params stands on the parameter record.
  void HandleCommand(int32_t command, TObjMaker& params);
  // Builds the message, starts the job manager when not yet tried and writes the message; drops it
  // when the link is failed. Never raises.
  void SendCommand(int32_t command, std::span<const TMakerValue> values);
  void SendCommand(int32_t command, std::initializer_list<TMakerValue> values) {
    SendCommand(command, std::span<const TMakerValue>(values.begin(), values.size()));
  }
  // Starts the job manager when the state is not-started; any failure turns the link failed.
  void StartManager();
  // Sends Quit when running, stops the reader, closes the pipes, waits a little for the job manager
  // to end, and detaches the jobs still listed. Later commands are dropped. Runs once.
  void Shutdown();

  uint8_t State() const { return state_.load(); }
  const std::string& ProgramPath() const { return program_path_; }

  // The main window's id, set by the client application before the first job.
  int32_t OwnerWindow = 0;

private:
  class TReadThread;

  void LinkFailed(int error_code);
  void CloseHandles();

  TCriticalSection lock_;  // the job list and every pipe write
  std::vector<TLongJob*> jobs_;
  std::atomic<uint8_t> state_{lsNotStarted};
  std::string program_path_;
  int child_read_ = -1;    // the job manager's end of the first pipe (until it has started)
  int parent_write_ = -1;
  int parent_read_ = -1;
  int child_write_ = -1;   // the job manager's end of the second pipe (until it has started)
  pid_t child_pid_ = -1;
  std::unique_ptr<TReadThread> reader_;
  bool shut_down_ = false;
};

// The context a scanner's conditions are checked against: one path.
class TScanPath : public TObject {
public:
  explicit TScanPath(std::string path) : Path(std::move(path)) {}
  std::string Path;
};

// A scan that runs as a long job "Сканирование".
class TCustomScaner : public TObject {
public:
  TCustomScaner() = default;

  virtual bool BeginScan();
  virtual void EndScan();
  virtual void DoScan() = 0;
  // BeginScan, DoScan, EndScan (also when DoScan raises) inside a long job that is removed again.
  void Scan();
  bool Busy() const { return busy_; }

protected:
  bool busy_ = false;
};

// Collects the files (and, when asked, the folders) below a root folder whose names match a mask
// and, when given, a condition checked against a TScanPath. Links to folders are not descended into.
class TQXFileScaner : public TCustomScaner {
public:
  std::string RootFolder;
  std::string FileMask;    // "*.*" when empty
  std::string FolderMask;  // "*.*" when empty
  std::unique_ptr<TCndCustom> FileCondition;
  std::unique_ptr<TCndCustom> FolderCondition;
  bool IncludeFiles = true;
  bool IncludeFolders = false;
  bool Recursive = false;

  // The paths of the last scan, in name order per folder.
  const TStringList& Files() const { return *files_; }

  // A new result list; ScanFolder(RootFolder) when it exists.
  void DoScan() override;
  void ScanFolder(const std::string& folder);

private:
  std::unique_ptr<TStringList> files_ = std::make_unique<TStringList>();
};

}  // namespace qx
