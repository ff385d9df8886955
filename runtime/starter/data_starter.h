// The data starter: brings the data layer up inside the program and takes it down again. A local
// start (armLocal) or a server start (armServer) makes the object service and re-executes its
// journal when the store asks for it, then the object model, the engines, the metadata, the blob
// store and the built-in users; a client of a remote server (armClient) gets the object model, the
// engines and the client metadata only. One global instance lives from the unit's start-up to its
// shut-down; the login and the client session reach it through Restart.
//
// Start makes every global of the data layer in a fixed order and Stop frees them in another fixed
// order (see the source); between a Stop and the next Start none of them exists except the object
// service object, which the next Start replaces. A Start that fails after its guard stops what it
// made and leaves the starter stopped, with the previous mode, kind and flags.
//
// Re-execution reports its progress through four signals, each emitted with the running
// TReexecParam (as the intptr_t parameter); after each, the listeners' decision is read from Action.
// Everything here runs on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/components/signals.h"
#include "model/om/meta_manager.h"
#include "platform/classes.h"

namespace qx {

class TCustomObjService;
class TDataEngine;
class TObjectModel;
class TSysLog;

// The log channel "DataStarter".
const TSysLog& DataStarterLog();

// The decision of the listeners after each signal of a re-execution.
enum TReexecAction : uint8_t { raContinue = 0, raStop = 1, raCancel = 2 };

// Shared by the re-execution loop and its listeners for one re-execution.
class TReexecParam : public TObject {
public:
  explicit TReexecParam(std::string caption) : Caption(std::move(caption)) {}

  int32_t FirstID = 0;
  int32_t LastID = 0;
  // The transaction re-executed last; 0 before the first.
  int64_t CurrentID = 0;
  uint8_t Action = raContinue;
  std::string Caption;
  uint8_t StartKind = 0;
};

// What a starter opened, in StartedParts.
constexpr uint8_t kStartedService = 1;
constexpr uint8_t kStartedMeta = 2;

class TDataStarter : public TComponent {
public:
  TDataStarter();
  ~TDataStarter() override;

  // Raises "попытка повторного старта" when started, before anything is touched. A failure after
  // that guard stops what was made, brings back the previous mode, kind and flags and passes on.
  void Start(int32_t mode, uint8_t start_kind, uint8_t flags);
  // Nothing when started with the same mode and flags (the kind alone does not count); else stops
  // a running start and starts anew.
  void Restart(int32_t mode, uint8_t start_kind, uint8_t flags);
  // Raises "not isStarted" when stopped.
  void Stop();

  // Opens the global service, re-executes its journal when it asks for it and reopens it; false
  // (logged) when it still asks for re-execution after that. Otherwise the service's background
  // work starts and the answer is true. A re-execution that stops short of the journal's end (a
  // user's start at a failing transaction) leaves the journal unfinished, for a later start, and
  // raises. Unless the answer is true the service is left closed.
  bool OpenObjectService();
  // Re-executes the journal of the global service through the global transaction engine; true
  // when it went through to the journal's last transaction.
  bool ReexecJournal();
  // The number after which the transaction engine numbers new actions: that of the last action of
  // the last stored transaction, 0 for an empty store (and, logged, when none can be read).
  int32_t LastActionNumber();
  // True for a client of a remote server and for a store that nothing was committed to yet.
  bool IsNewStore();
  // Trims the log files and prunes the error snapshots of the start-up folder, then optimises the
  // connectors for a designer when meta\DoSocketOptimization asks for it. Never raises.
  void CleanUp(uint8_t start_kind);

  // For the login's password check before anything is written: the object service, the object
  // model and the metadata of the store (read from the store), with no re-execution, no data-version
  // tasks, no built-in users, no clean-up and no write (the personal service opens only for
  // reading). A store that asks for re-execution raises "требуется переисполнение журнала", one
  // that only a full start can put right the personal store's kNeedsRepairText: the full start
  // follows then. Raises "попытка повторного старта" when started; stopped again by Stop. A failure
  // leaves the starter stopped with its earlier mode, kind and flags.
  void OpenForLogin();
  // Stop after OpenForLogin, except that a store it opened in full (not the personal store's
  // reading open, nor a copy) stays open: the next Start of a data mode takes that service over
  // instead of opening and checking the store a second time. Any other start, OpenForLogin,
  // OpenCopyForLogin and the starter's end close it first. Raises "not isStarted" when stopped.
  void StopKeepingService();
  // For the same check when OpenForLogin cannot read the store as it stands (its journal waits for
  // re-execution, or only a full start can put it right): the personal store's files are copied
  // into a private folder and opened there in full, as the start of that kind would open them (the
  // journal re-executed with its rule, the copy put right), and the metadata read from the copy.
  // The store's own files are only read. Stop closes the copy and deletes it. Raises "попытка
  // повторного старта" when started; a failure leaves the starter stopped and no copy.
  void OpenCopyForLogin(uint8_t start_kind);

  bool Started() const { return started_; }
  int32_t Mode() const { return mode_; }
  uint8_t StartKind() const { return start_kind_; }
  uint8_t Flags() const { return flags_; }
  uint8_t StartedParts() const { return started_parts_; }

  TSignal* ReexecStartSignal() const { return reexec_start_; }
  TSignal* ReexecProgressSignal() const { return reexec_progress_; }
  TSignal* ReexecErrorSignal() const { return reexec_error_; }
  TSignal* ReexecEndSignal() const { return reexec_end_; }

protected:
  // One journalled transaction re-executed and committed under its journalled identity.
  virtual void ReplayTransaction(PObj record);

  uint8_t start_kind_ = 0;

private:
  static bool IsDataMode(int32_t mode) { return mode == armServer || mode == armLocal; }
  // The common frame of a start: the object service made anew, the mode, kind and flags taken,
  // then steps; a failure stops what was made and brings back the earlier mode, kind and flags.
  // take_kept: the service StopKeepingService left open is the one to start with (not made anew).
  void StartAs(int32_t mode, uint8_t start_kind, uint8_t flags, const std::function<void()>& steps,
               bool take_kept = false);
  void StartSteps();
  // OpenObjectService with the open given (the store's own files, or a copy of them).
  bool OpenServiceWith(const std::function<void()>& open);
  // Stop; keep_service leaves a store that OpenForLogin opened in full open for the next start.
  void StopParts(bool keep_service);
  // Closes the service StopKeepingService left open, unless the object service was replaced
  // since (its end closed it then). A failure of the close is logged.
  void CloseKeptService();
  void MakeModel();
  void FreeModel();
  TMetaManager& MetaManager();
  void LoadMetaForReplay(TReexecParam& param);

  bool started_ = false;
  int32_t mode_ = armServer;
  uint8_t flags_ = 0;
  uint8_t started_parts_ = 0;
  bool login_open_full_ = false;  // OpenForLogin opened the store in full, as a start opens it
  TCustomObjService* kept_service_ = nullptr;  // the open service StopKeepingService left for Start
  std::string login_copy_;  // the folder of the store's copy OpenCopyForLogin opened; empty when none
  std::unique_ptr<TObjectModel> model_;
  std::unique_ptr<TDataEngine> data_engine_;
  TSignal* reexec_start_;     // owned as components
  TSignal* reexec_progress_;
  TSignal* reexec_error_;
  TSignal* reexec_end_;
};

// The global starter: nil outside the unit's start-up and shut-down.
TDataStarter* DataStarter();
// The unit "DataStarter": makes the starter and its log channel; the finalization stops a running
// start (its failure is logged), frees the starter and the object service it made.
void DataStarterInitialize();
void DataStarterFinalize();

// The clean-up's two file passes, each failure of a single file ignored.
// Every "*.log" directly in the folder of at least clearing\logfilessizemax bytes keeps only its
// last clearing\logfilessizetrunc bytes (the log writer follows its replaced file).
void TrimLogFiles(const std::string& folder);
// The "Errors" folder and each folder directly in it keep their newest (by modification time)
// clearing\errorsfileslimit files matching "*ошибка*.*"; older ones are deleted.
void PruneErrorSnapshots(const std::string& folder);
// One folder of that pass: its newest limit files matching "*ошибка*.*" stay.
void PruneSnapshotFolder(const std::string& folder, int32_t limit);

}  // namespace qx
