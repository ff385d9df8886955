#include "runtime/starter/data_starter.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "engine/data/data_engine.h"
#include "foundation/cells/errors.h"
#include "foundation/files/file_utils.h"
#include "foundation/files/syslog.h"
#include "foundation/registry/global_info.h"
#include "foundation/startup/exception_log.h"
#include "foundation/startup/long_job.h"
#include "metaedit/constructor/meta_constructor.h"
#include "model/editing/alteration_intf.h"
#include "model/om/om_startup.h"
#include "model/om/om_users.h"
#include "model/session/transaction_engine.h"
#include "model/transactions/actions.h"
#include "model/transactions/transaction.h"
#include "model/values/session_context.h"
#include "model/values/values.h"
#include "platform/ansi_text.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/regexpr.h"
#include "runtime/starter/data_trash.h"
#include "runtime/starter/dv_tasks.h"
#include "runtime/starter/store_convertor.h"
#include "storage/blob/blob_store.h"
#include "storage/global/global_service.h"
#include "storage/obj_service.h"
#include "storage/personal/personal_service.h"
#include "storage/personal/simple_data_service.h"

namespace qx {

namespace {

// Null before DataStarterInitialize and again after DataStarterFinalize, so DataStarter() can
// return nil.
std::unique_ptr<TDataStarter> g_starter;

constexpr char kReexecCaption[] = "Переисполнение";

TTransactionEngine& Engine() {
  TTransactionEngine* engine = TransactionEngine();
  if (engine == nullptr) RaiseError("not assigned(TransactionEngine)");
  return *engine;
}

TCustomObjService& Service() {
  TCustomObjService* service = ObjService();
  if (service == nullptr) RaiseError("not assigned(ObjService)");
  return *service;
}

// Handlers get the address of the caller's own param, so an Action they write is what the caller
// reads once Emit returns.
void Emit(TSignal* signal, TReexecParam& param) { signal->Emit(reinterpret_cast<intptr_t>(&param)); }

}  // namespace

const TSysLog& DataStarterLog() {
  static const TSysLog log("DataStarter");
  return log;
}

// The signals belong to the starter as components, which is why the destructor deletes nothing
// itself.
TDataStarter::TDataStarter() : TComponent(nullptr) {
  reexec_start_ = new TSignal(this);
  reexec_progress_ = new TSignal(this);
  reexec_error_ = new TSignal(this);
  reexec_end_ = new TSignal(this);
}

namespace {

// Closes the service that a start opened and cannot keep; a failure of the close is logged.
void CloseAfterFailure(TCustomObjService& service) {
  if (!service.Opened) return;
  try {
    service.Close(true);
  } catch (const std::exception& e) {
    DataStarterLog().Write(e.what());
  }
}

}  // namespace

TDataStarter::~TDataStarter() { CloseKeptService(); }

void TDataStarter::CloseKeptService() {
  TCustomObjService* kept = std::exchange(kept_service_, nullptr);
  if (kept != nullptr && ObjService() == kept) CloseAfterFailure(*kept);
}

TMetaManager& TDataStarter::MetaManager() {
  TMetaManager* manager = GlobalMetaManager();
  if (manager == nullptr) RaiseError("not assigned(MetaManager)");
  return *manager;
}

void TDataStarter::Restart(int32_t mode, uint8_t start_kind, uint8_t flags) {
  // A different start_kind alone does not cause a restart: only mode and flags are compared.
  if (started_ && mode_ == mode && flags_ == flags) return;
  if (started_) Stop();
  Start(mode, start_kind, flags);
}

void TDataStarter::Start(int32_t mode, uint8_t start_kind, uint8_t flags) {
  // The guard comes before anything is touched: a running start keeps its service.
  if (started_) RaiseError("попытка повторного старта");
  if (QXGlobalInfo().ConvertPersonalToQXS2007()) {
    CloseKeptService();  // the conversion moves the store's files
    TLongJob job("{14607EB0-65A1-4E5A-9ACA-43CE87F92C14}", "Перенос данных", kJobTimed, 0, 0);
    ConvertPersonalStore(kConvertSkipJournal | kConvertDeleteOld);
  }
  StartAs(mode, start_kind, flags, [this] { StartSteps(); }, IsDataMode(mode));
}

void TDataStarter::StartAs(int32_t mode, uint8_t start_kind, uint8_t flags, const std::function<void()>& steps,
                           bool take_kept) {
  const int32_t old_mode = mode_;
  const uint8_t old_kind = start_kind_;
  const uint8_t old_flags = flags_;
  TCustomObjService* taken = nullptr;
  if (take_kept && kept_service_ != nullptr && ObjService() == kept_service_ && kept_service_->Opened)
    taken = std::exchange(kept_service_, nullptr);
  CloseKeptService();
  try {
    if (taken == nullptr) CreateObjectService();
    mode_ = mode;
    start_kind_ = start_kind;
    flags_ = flags;
    started_ = true;
    steps();
  } catch (...) {
    if (started_) {
      try {
        Stop();
      } catch (const std::exception& e) {
        DataStarterLog().Write(e.what());
      }
    }
    // A failure before the start owned the service it took over leaves that service open.
    if (taken != nullptr && ObjService() == taken) CloseAfterFailure(*taken);
    mode_ = old_mode;
    start_kind_ = old_kind;
    flags_ = old_flags;
    started_ = false;
    throw;
  }
}

void TDataStarter::MakeModel() {
  model_ = std::make_unique<TObjectModel>();
  model_->CreateMetaConstructor();
  data_engine_ = std::make_unique<TDataEngine>();
  data_engine_->Install();
  (void)ValueEngine();
  RegisterTransactionActions();
}

// The order matters: the manager gets its model before Init, and the transaction engine exists
// before the service opens, because a journal replay goes through Engine().
void TDataStarter::StartSteps() {
  MakeModel();
  TMetaManager& meta = MetaManager();
  meta.ObjectModel = model_.get();
  meta.Init(mode_, start_kind_);
  DebugIgnoreClass<ERegExpr>();
  const bool data_mode = IsDataMode(mode_);
  if (data_mode) {
    SetBlobStore(std::make_unique<TQXFileBlobStore>(QXGlobalInfo().BlobsPath()));
    BlobStore()->StartWork();
    SetTransactionEngine(std::make_unique<TTransactionEngine>());
    CreateDataTrash();
    if (!OpenObjectService()) RaiseError("не удалось запустить сервис... вылет");
    // Marked as soon as the service is open, so a failure in any later step still makes Stop close
    // it.
    started_parts_ |= kStartedService;
    // Comes after the opening, and so after any replay: the number is read from the last
    // transaction the service holds.
    Engine().SetActionNo(LastActionNumber());
  }
  meta.Start(IsNewStore());
  // Marked only once meta.Start has returned; a manager whose Start threw is not stopped by Stop.
  started_parts_ |= kStartedMeta;
  if (data_mode) {
    OMUsers().CreateDefaultUsers();
    RunDataVersionTasks();
  }
  CleanUp(start_kind_);
}

void TDataStarter::OpenForLogin() {
  if (started_) RaiseError("попытка повторного старта");
  // Any later Restart starts the whole layer: no caller passes flags 0.
  StartAs(armLocal, kUserKindUser, 0, [this] {
    MakeModel();
    SetTransactionEngine(std::make_unique<TTransactionEngine>());
    TCustomObjService& service = Service();
    if (auto* personal = dynamic_cast<personal::TPersonalObjectService*>(&service)) {
      personal->OpenReadOnly();
    } else {
      service.Open();
      login_open_full_ = true;
    }
    started_parts_ |= kStartedService;
    if (service.IsReexecution()) RaiseError(personal::kReexecNeededText);
    TMetaManager& meta = MetaManager();
    meta.ObjectModel = model_.get();
    meta.Init(armLocal, kUserKindUser);
    meta.ReloadFromDB();
  });
}

namespace {

// The files of the personal store copied into folder (named as TPersonalObjectService::OpenIn
// looks for them): every entry of the store folder but its backups, and the journal with what a
// compaction of it may have left beside it. Read only where they are.
void CopyPersonalStore(const std::string& folder) {
  namespace fs = std::filesystem;
  const fs::path store = personal::TPersonalObjectService::StoreFolder();
  if (fs::is_directory(store)) {
    for (const fs::directory_entry& entry : fs::directory_iterator(store)) {
      if (AnsiSameText(entry.path().filename().string(), "BackUp")) continue;
      fs::copy(entry.path(), fs::path(folder) / entry.path().filename(), fs::copy_options::recursive);
    }
  }
  const std::string journal = NormalizePath(personal::TPersonalObjectService::TransactStoreFileName());
  const std::string copied = PathCombine(folder, "STransactStore") + ".qxt";
  // A journal lying in the store folder under its usual name was copied with the folder above;
  // only one kept elsewhere needs the loop below.
  if (journal == NormalizePath(PathCombine(store.string(), "STransactStore") + ".qxt")) return;
  // The suffix follows the extension directly: beside STransactStore.qxt the loop looks for
  // STransactStore.qxttmp and STransactStore.qxtnew. Whatever the source journal is called, the
  // copy gets the fixed name.
  for (const char* suffix : {"", "tmp", "new"}) {
    const std::string from = journal + suffix;
    if (FileExists(from)) fs::copy_file(from, copied + suffix, fs::copy_options::overwrite_existing);
  }
}

}  // namespace

// Unlike OpenForLogin, this can replay a pending journal, because the replay works on a temporary
// copy and leaves the real store as it was.
void TDataStarter::OpenCopyForLogin(uint8_t start_kind) {
  if (started_) RaiseError("попытка повторного старта");
  StartAs(armLocal, start_kind, 0, [this] {
    auto* personal = dynamic_cast<personal::TPersonalObjectService*>(ObjService());
    if (personal == nullptr) RaiseError("Проверка пользователя по копии хранилища возможна только для персонального хранилища");
    // Kept in the field before copying starts, so Stop removes the folder even when the copy
    // breaks off halfway.
    login_copy_ = MakePrivateTempDir("qxstorecopy");
    CopyPersonalStore(login_copy_);
    MakeModel();
    TMetaManager& meta = MetaManager();
    meta.ObjectModel = model_.get();
    meta.Init(armLocal, start_kind_);
    SetTransactionEngine(std::make_unique<TTransactionEngine>());
    CreateDataTrash();
    const std::string copy = login_copy_;
    // The opener may be called twice, before and after a replay; both calls must go to the copy,
    // hence the folder captured in the lambda.
    if (!OpenServiceWith([personal, copy] { personal->OpenIn(copy); })) RaiseError("не удалось запустить сервис... вылет");
    started_parts_ |= kStartedService;
    if (!IsNewStore()) meta.ReloadFromDB();
  });
}

// Undoes MakeModel and also drops the trash and the transaction engine, which go first, before the
// model is shut down and freed. Parts that were never made are tolerated, since a start may fail
// at any step.
void TDataStarter::FreeModel() {
  FreeDataTrash();
  SetTransactionEngine(nullptr);
  if (model_ != nullptr) model_->Shutdown();
  // The manager outlives the model, so its pointer is cleared before the model is freed, but only
  // if it still points to this one.
  if (TMetaManager* meta = GlobalMetaManager(); meta != nullptr && meta->ObjectModel == model_.get())
    meta->ObjectModel = nullptr;
  model_.reset();
  data_engine_.reset();
}

void TDataStarter::Stop() { StopParts(false); }

void TDataStarter::StopKeepingService() { StopParts(true); }

void TDataStarter::StopParts(bool keep_service) {
  if (!started_) RaiseError("not isStarted");
  std::exception_ptr failure;
  try {
    if (IMetaAlteration* alteration = MetaAlteration()) alteration->WaitSaveIdle();
    if ((started_parts_ & kStartedMeta) != 0) MetaManager().Stop();
  } catch (...) {
    failure = std::current_exception();
  }
  FreeModel();
  const bool keep = keep_service && login_open_full_ && failure == nullptr &&
                    (started_parts_ & kStartedService) != 0 && ObjService()->Opened;
  login_open_full_ = false;
  try {
    if (keep)
      kept_service_ = ObjService();
    else if ((started_parts_ & kStartedService) != 0 && IsDataMode(mode_))
      Service().Close(true);
  } catch (...) {
    if (failure == nullptr) failure = std::current_exception();
  }
  if (TQXBlobStoreCustom* blobs = BlobStore()) {
    try {
      blobs->StopWork();
    } catch (...) {
      if (failure == nullptr) failure = std::current_exception();
    }
    SetBlobStore(nullptr);
  }
  started_ = false;
  started_parts_ = 0;
  if (!login_copy_.empty()) {
    std::error_code error;
    std::filesystem::remove_all(login_copy_, error);
    if (error) DataStarterLog().Write("Не удалось удалить копию хранилища " + login_copy_ + ": " + error.message());
    login_copy_.clear();
  }
  if (failure != nullptr) std::rethrow_exception(failure);
}

bool TDataStarter::OpenObjectService() {
  // A service already open is the one the login's check opened and handed to this start.
  return OpenServiceWith([] {
    if (!Service().Opened) Service().Open();
  });
}

// Opens the service and, if it reports a pending journal, replays it, finishes it, closes and
// opens again for normal work. Returns false only if the second opening still asks for a replay;
// an incomplete replay raises. Whenever it fails after the first opening, the service is closed if
// still open.
bool TDataStarter::OpenServiceWith(const std::function<void()>& open) {
  TCustomObjService& service = Service();
  open();
  try {
    if (service.IsReexecution()) {
      if (!ReexecJournal()) {
        // Finished, the journal would drop what was not re-executed: it waits, as after a crash,
        // for a start that gets through it.
        RaiseError(Format(
            "Переисполнение журнала остановлено на транзакции ID=%d. Непереисполненные транзакции "
            "сохранены: их переисполнит запуск дизайнера.",
            service.ReexecTransactionID()));
      }
      service.FinishReexecution();
      service.Close(true);
      open();
      if (service.IsReexecution()) {
        DataStarterLog().Write("Ошибка: режим переисполнения активен второй раз.");
        CloseAfterFailure(service);
        return false;
      }
    }
    service.OptimizationOn();
  } catch (...) {
    CloseAfterFailure(service);
    throw;
  }
  return true;
}

void TDataStarter::ReplayTransaction(PObj record) { Engine().ReplayTransaction(record); }

// A designer start prefers its local image; if there is none or it does not load, the metadata
// comes from the store, unless that is new.
void TDataStarter::LoadMetaForReplay(TReexecParam& param) {
  TMetaManager& meta = MetaManager();
  if (param.StartKind == kUserKindDesigner && meta.LocalImage() != nullptr) {
    meta.LocalImage()->Load();
    if (meta.ReloadFromLocal()) return;
  }
  if (!IsNewStore()) meta.ReloadFromDB();
}

// Returns true only if the journal was passed to its end, though a handler may have let failed
// transactions be skipped. A start handler that changes Action prevents the replay altogether and
// gives false.
bool TDataStarter::ReexecJournal() {
  TCustomObjService& service = Service();
  TReexecParam param(kReexecCaption);
  param.FirstID = service.ReexecFirstID();
  param.LastID = service.ReexecLastID();
  param.CurrentID = 0;
  param.StartKind = start_kind_;
  TLongJob job("209687D9-22C2-478F-AD4F-12B6CBE2CBD3", "Переисполнение транзакций", kJobCounted, 0,
               param.LastID - param.FirstID);
  param.Action = raContinue;
  Emit(reexec_start_, param);
  bool reached_end = false;
  if (param.Action == raContinue) {
    LoadMetaForReplay(param);
    TQXGlobalInfo& info = QXGlobalInfo();
    info.Replaying = 1;
    try {
      for (;;) {
        if (!service.ReexecNext()) {
          reached_end = true;
          break;
        }
        PObj record = service.ReexecTransaction();
        info.ReplayStream = record;
        bool stop = false;
        try {
          ReplayTransaction(record);
        } catch (const std::exception& e) {
          DataStarterLog().Write("Ошибка на транзакции ID=" + std::to_string(service.ReexecTransactionID()));
          DataStarterLog().Write(e.what());
          // Cancel is the default answer: with no handler connected, the first failing transaction
          // stops the replay. A handler that sets raContinue skips that transaction.
          param.Action = raCancel;
          Emit(reexec_error_, param);
          switch (param.Action) {
            case raContinue: break;
            case raStop:
            case raCancel: stop = true; break;
            default: RaiseCaseError("reexec.Action");
          }
        }
        info.ReplayStream = nullptr;
        if (stop) break;
        param.CurrentID = service.ReexecTransactionID();
        if (param.CurrentID % 500 == 0)
          DataStarterLog().WriteFmt("выполнилась транзакция c ID = %d", static_cast<int32_t>(param.CurrentID));
        // With FirstID 101 and LastID 105 the job counts to 4, and transaction 103 reports 2.
        job.Progress(static_cast<int32_t>(param.CurrentID - param.FirstID), "");
        // raStop is proposed at the last transaction, so the loop ends there by itself; a handler
        // may set raStop or raCancel earlier, which leaves reached_end false.
        param.Action = param.CurrentID == param.LastID ? raStop : raContinue;
        Emit(reexec_progress_, param);
        if (param.Action == raStop || param.Action == raCancel) {
          reached_end = param.CurrentID == param.LastID;
          break;
        }
        if (param.Action != raContinue) RaiseCaseError("reexec.Action");
      }
    } catch (...) {
      // Both globals are reset on this path too, or the process would go on as if still replaying.
      info.ReplayStream = nullptr;
      info.Replaying = 0;
      throw;
    }
    info.Replaying = 0;
  }
  // Sent after a finished, stopped or declined replay, but not when an exception leaves the
  // function.
  Emit(reexec_end_, param);
  return reached_end;
}

int32_t TDataStarter::LastActionNumber() {
  TReadBlock read(Engine());
  if (ThreadContext()->DataVersion() == 0) return 0;
  TCustomObjService& service = Service();
  service.ReadLastTransaction();
  if (service.Transaction == nullptr) {
    DataStarterLog().Write("Внимание! Стартер не получил последнюю транзакцию.");
    return 0;
  }
  // The service keeps the record it read until it reads another one.
  std::unique_ptr<TTransaction> last = TTransaction::CreateFromBlob(ObjCopy(service.Transaction), true);
  return last->FirstActionNumber() + last->Actions()->Count() - 1;
}

bool TDataStarter::IsNewStore() {
  if (mode_ == armClient) return true;
  // A modify block that only looks: it never commits.
  TModifyBlock block(Engine());
  const bool is_new = ThreadContext()->IsInitialVersion();
  block.Cancel();
  return is_new;
}

// --- clean-up ---

void TrimLogFiles(const std::string& folder) {
  TQXGlobalInfo& info = QXGlobalInfo();
  const int64_t limit = info.LogFilesSizeMax();
  const int64_t keep = info.LogFilesSizeTrunc();
  for (const TDirEntry& entry : ListDirectory(folder, "*.log")) {
    // Links are passed over, so a file they point to outside the folder is not cut.
    if (entry.is_dir || entry.is_link) continue;
    // The try is inside the loop, so a file that cannot be trimmed does not keep the others from
    // it.
    try {
      // The log writer follows a log file replaced under it, so its own file is trimmed too.
      TruncateKeepTail(PathCombine(folder, entry.name), keep, limit);
    } catch (const std::exception&) {
      // the next start tries again
    }
  }
}

void PruneSnapshotFolder(const std::string& folder, int32_t limit) {
  std::vector<TDirEntry> entries = ListDirectory(folder, "*ошибка*.*");
  std::erase_if(entries, [](const TDirEntry& e) { return e.is_dir; });
  if (static_cast<int64_t>(entries.size()) <= limit) return;
  // Oldest first; the name settles equal times, so the choice does not depend on the listing.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const TDirEntry& a, const TDirEntry& b) { return a.modified < b.modified; });
  // With 12 files and a limit of 10 the 2 oldest go. A negative limit counts as 0 and removes them
  // all; without max the cast would wrap to a huge number.
  const size_t excess = entries.size() - static_cast<size_t>(std::max(limit, 0));
  for (size_t i = 0; i < excess; ++i) DeleteFile(PathCombine(folder, entries[i].name));
}

// The limit holds for Errors and for each direct subfolder separately: with a limit of 10 and
// three subfolders up to 40 files may stay. Deeper folders are not visited.
void PruneErrorSnapshots(const std::string& folder) {
  const std::string errors = PathCombine(folder, "Errors");
  const int32_t limit = QXGlobalInfo().ErrorsFilesLimit();
  try {
    PruneSnapshotFolder(errors, limit);
    for (const TDirEntry& entry : ListDirectory(errors, "*"))
      if (entry.is_dir) PruneSnapshotFolder(PathCombine(errors, entry.name), limit);
  } catch (const std::exception&) {
    // snapshots are pruned again at the next start
  }
}

// Its failures are logged and go no further, so a start that has otherwise succeeded is not undone
// by them.
void TDataStarter::CleanUp(uint8_t start_kind) {
  try {
    {
      TLongJob job("{31D5D9AD-DC40-4E24-912A-D3557C84A45B}", "Очистка мусора", kJobTimed, 0, 0);
      const std::string folder = GetStartupDir();
      TrimLogFiles(folder);
      PruneErrorSnapshots(folder);
    }
    if (start_kind == 2 && QXGlobalInfo().DoSocketOptimization()) {
      TLongJob job("{8038AA0B-91D5-4C18-8980-08FF81ED843E}", "Оптимизация соединителей", kJobTimed, 0, 0);
      RequireMetaConstructor().OptimizeSockets();
    }
  } catch (const std::exception&) {
    DataStarterLog().Write("Ошибка при зачистке мусора.");
  }
}

// --- the unit ---

TDataStarter* DataStarter() { return g_starter.get(); }

void DataStarterInitialize() {
  (void)DataStarterLog();
  g_starter = std::make_unique<TDataStarter>();
}

void DataStarterFinalize() {
  if (g_starter != nullptr && g_starter->Started()) {
    try {
      g_starter->Stop();
    } catch (const std::exception& e) {
      DataStarterLog().Write(e.what());
    }
  }
  // The starter goes before the service, because Stop above still has to close that service.
  g_starter.reset();
  FreeObjectService();
}

}  // namespace qx
