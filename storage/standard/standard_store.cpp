#include "storage/standard/standard_store.h"

#include "foundation/cells/errors.h"
#include "foundation/files/file_utils.h"
#include "foundation/registry/global_info.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/sysutils.h"
#include "platform/ui_hooks.h"

namespace qx::enterprise {

namespace {

struct TJob {
  // The job ends in the destructor, so an exception thrown inside the scope still closes what
  // BeginJob opened.
  TJob(TQxsCommunicator& comm, const std::string& caption) : communicator(comm) { communicator.BeginJob(caption); }
  ~TJob() { communicator.EndJob(); }
  TJob(const TJob&) = delete;
  TJob& operator=(const TJob&) = delete;
  TQxsCommunicator& communicator;
};

struct TKind {
  const char* prefix;
  const char* ext;
};

// The order is the search order of FirstGUID: list index, object index, objects, journal, map. The
// first kind that yields a GUID decides.
const TKind kGUIDKinds[] = {{TQxsListDatBlock::kPrefix, TQxsListDatBlock::kExt},
                            {TQxsObjDatBlock::kPrefix, TQxsObjDatBlock::kExt},
                            {TQxsObjectsBlock::kPrefix, TQxsObjectsBlock::kExt},
                            {TQxsTransactBlock::kPrefix, TQxsTransactBlock::kExt},
                            {TQxsMapBlock::kPrefix, TQxsMapBlock::kExt}};

// Returns the first GUID found, or an empty string when no kind yields one. With with_journal
// false the journal's files are passed over, which is how DoOpen asks the archive folder.
std::string FirstGUID(const std::string& folder, bool with_journal) {
  for (const TKind& kind : kGUIDKinds) {
    if (!with_journal && std::string(kind.prefix) == TQxsTransactBlock::kPrefix) continue;
    std::string guid = TQXSBlock::FirstGUIDInFolder(folder, kind.prefix, kind.ext);
    if (!guid.empty()) return guid;
  }
  return std::string();
}

// A configured limit of 1 is raised to 2, so a new point does not leave the area with itself
// alone. Other values, 0 included, pass through unchanged.
int32_t PointsLimitOf(int32_t configured) { return configured == 1 ? 2 : configured; }

// The archive is compressed at zlib's fastest level: what a user waits for at the close. Any level
// reads back the same.
constexpr int kArchiveLevel = zcFastest;

// Counts only the files directly in the folder, since sub-folders are skipped. Three files of
// 5242880 bytes in all give 3 files and 5242880 / 1048576 = 5.00 megabytes.
std::string FolderSummary(const std::string& folder) {
  int32_t files = 0;
  int64_t bytes = 0;
  for (const TDirEntry& entry : ListDirectory(folder)) {
    if (entry.is_dir) continue;
    ++files;
    bytes += entry.size;
  }
  if (files == 0) return "пусто";
  return Format("%d/%.2f Мб (%d)", files, static_cast<double>(bytes) / 1048576.0, static_cast<long long>(bytes));
}

std::string Spaces(int n) { return std::string(static_cast<size_t>(n), ' '); }

// Plain copies of the storage's bank files (each synced) into the folder, which is made; its block
// objects are made after, so that they load once.
void CopyBankFiles(TQxsStorage& from, const std::string& folder) {
  // The folder must exist before the first copy. A failure here or in a copy raises and leaves the
  // files copied so far, so callers pass a folder that is still being built and can be thrown
  // away.
  if (!ForceDirectories(folder)) RaiseError("not ForceDirectories(AFullDir)");
  for (TQXSBlock* block : from.DataBlocks())
    for (int i = 1; i <= block->BankCount(); ++i) {
      TQXStoreBank& bank = block->Bank(i);
      // The copy reads the file by its path, past the bank object, so the bank is closed first.
      bank.Close(0);
      if (!CopyFile(bank.Path(), PathCombine(folder, bank.FileName()), false)) RaiseError("not CopyFile: " + bank.Path());
    }
}

// While it lives, bank files that fail to open or to pass their header test are moved aside as the
// blocks load (bank_blocks.h).
struct TDeleteDamaged {
  TQxsCommunicator& comm;
  explicit TDeleteDamaged(TQxsCommunicator& c) : comm(c) { comm.DeleteDamaged = true; }
  // The flag goes back to false, not to its earlier value, so two of these scopes must not be
  // nested: the inner one would end the effect for the outer.
  ~TDeleteDamaged() { comm.DeleteDamaged = false; }
  TDeleteDamaged(const TDeleteDamaged&) = delete;
  TDeleteDamaged& operator=(const TDeleteDamaged&) = delete;
};

}  // namespace

// Nothing is opened here; the parts stay null until DoOpen. The paths end in a delimiter because
// names such as "~arc" are appended to them directly. An empty reserve path is kept empty, since
// DoOpen and DoClear take that to mean there is no reserve.
TStandartQXStore::TStandartQXStore(std::string work_path, std::string reserve_path, std::string rollback_path)
    : work_path_(IncludeTrailingPathDelimiter(NormalizePath(work_path))),
      rollback_path_(IncludeTrailingPathDelimiter(NormalizePath(rollback_path))),
      reserve_path_(reserve_path.empty() ? std::string() : IncludeTrailingPathDelimiter(NormalizePath(reserve_path))) {
  // The communicator reads DBVersion and LastAID through this object at each call, so it sees
  // later changes and must not be used after the store is gone.
  communicator_ = std::make_unique<TQxsCommunicator>([this] { return DBVersion; }, [this] { return LastAID; });
}

std::unique_ptr<TStandartQXStore> TStandartQXStore::FromConfig() {
  return std::make_unique<TStandartQXStore>(QXGlobalInfo().WorkPath(), QXGlobalInfo().FullJournalPath(),
                                            QXGlobalInfo().RollBackPath());
}

// The optimizer stops before the work area it runs on is freed. The four parts were given a raw
// pointer to the communicator, so they are released here, ahead of the members.
TStandartQXStore::~TStandartQXStore() {
  if (work_area_) work_area_->StopOptimizer();
  work_area_.reset();
  rollback_.reset();
  reserve_.reset();
  archive_.reset();
}

// --- Objects ---

PObj TStandartQXStore::DoObjRead(TIDO ido) { return work_area_->ReadObject(ido); }
// Reading and writing need an open store: the work area is used without a null test.
void TStandartQXStore::DoObjWrite(TIDO ido, const PObj blob) { work_area_->WriteObject(ido, blob); }
// Answers false before DoOpen and after DoClose, when there is no work area; deletion is likewise
// ignored then.
bool TStandartQXStore::DoObjExists(TIDO ido) { return work_area_ && work_area_->HasObject(ido); }
void TStandartQXStore::DoObjDelete(TIDO ido) {
  if (work_area_) work_area_->DeleteObject(ido);
}

void TStandartQXStore::StartOptimizer() {
  if (work_area_) work_area_->StartOptimizer();
}

void TStandartQXStore::StopOptimizer() {
  if (work_area_) work_area_->StopOptimizer();
}

// Removes the folder on disk only. An open work area object is not reset and knows nothing of it.
void TStandartQXStore::ClearWorkArea() { RemoveFileOrDir(work_path_); }

// --- Journal ---

void TStandartQXStore::DoWriteTransaction(uint32_t aid, PObj blob, bool flush) {
  // FirstControlPoint ends in PeriodicControlPoint, which takes the same lock again, so
  // journal_lock_ must be re-entrant. The main journal is written before the reserve one, so an
  // exception from it keeps the reserve from getting a transaction the main area lacks.
  // MarkModified records in the work area that the journal has moved on.
  TLockGuard guard(journal_lock_);
  if (rollback_->HotPoint() == nullptr) FirstControlPoint();
  rollback_->AppendTransaction(aid, blob, flush);
  work_area_->MarkModified();
  if (reserve_ && reserve_->HotPoint() != nullptr) reserve_->AppendTransaction(aid, blob, flush);
}

// The result lies in the journal's buffer and must not be freed. The lock is dropped on return, so
// use the record before the journal is touched again.
PObj TStandartQXStore::DoLastTransaction() {
  TLockGuard guard(journal_lock_);
  return rollback_->LastTransaction();
}

int32_t TStandartQXStore::DoLastTransactionID() {
  TLockGuard guard(journal_lock_);
  return static_cast<int32_t>(rollback_->LastTransactionID());
}

// Unlike the last transaction, this is a fresh copy that the caller frees, and it is nil when no
// point holds the ID.
PObj TStandartQXStore::DoReadTransaction(int32_t id) {
  TLockGuard guard(journal_lock_);
  return rollback_->FindTransaction(static_cast<uint32_t>(id));
}

bool TStandartQXStore::DoReexecNext() { return ReadNextTransaction(); }

// Gives the record under the hot journal's cursor, which DoStart places with SeekTo and
// ReadNextTransaction moves. Null when there is no hot point.
PObj TStandartQXStore::ReexecTransaction() {
  TLockGuard guard(journal_lock_);
  TQXSSafePoint* hot = rollback_ ? rollback_->HotPoint() : nullptr;
  return hot != nullptr ? hot->Journal().CursorRecord() : nullptr;
}

PObj TStandartQXStore::LastReadTransaction() {
  TLockGuard guard(journal_lock_);
  TQXSSafePoint* hot = rollback_ ? rollback_->HotPoint() : nullptr;
  return hot != nullptr ? hot->Journal().LastReadRecord() : nullptr;
}

// Moves the hot journal's cursor one record on. False means the journal has no next record or
// there is no hot point, so a loop over it simply ends.
bool TStandartQXStore::ReadNextTransaction() {
  TLockGuard guard(journal_lock_);
  TQXSSafePoint* hot = rollback_ ? rollback_->HotPoint() : nullptr;
  return hot != nullptr && hot->Journal().NextTransaction();
}

void TStandartQXStore::ResetJournalCursor() {
  TLockGuard guard(journal_lock_);
  if (TQXSSafePoint* hot = rollback_ ? rollback_->HotPoint() : nullptr) hot->Journal().ResetAll();
}

void TStandartQXStore::FlushJournal() {
  TLockGuard guard(journal_lock_);
  if (TQXSSafePoint* hot = rollback_ ? rollback_->HotPoint() : nullptr) hot->Journal().FlushAll();
}

// Cuts the main and the reserve hot journal at the same ID, so that the two do not drift apart.
// Without a main hot point it only logs and leaves the reserve as it is.
void TStandartQXStore::TruncateJournal(int32_t id) {
  TLockGuard guard(journal_lock_);
  TQXSSafePoint* hot = rollback_ ? rollback_->HotPoint() : nullptr;
  if (hot == nullptr) {
    StoreLog().Write("нет горячей точки");
    return;
  }
  hot->TruncateJournal(static_cast<uint32_t>(id));
  if (TQXSSafePoint* reserve_hot = reserve_ ? reserve_->HotPoint() : nullptr)
    reserve_hot->TruncateJournal(static_cast<uint32_t>(id));
}

// --- Life cycle ---

void TStandartQXStore::FinishArchiveSwap() {
  // Finishes a swap from whatever state a crash left. "~arc" is an unfinished build and is
  // dropped; "~arc-new" is complete and wins; "~arc-old" is the replaced archive. If the crash
  // fell between the two renames, "arc" is missing and "~arc-new" takes its place; if it fell
  // after them, only "~arc-old" is left to remove.
  const std::string arc = ExcludeTrailingPathDelimiter(ArchivePath());
  const std::string built = work_path_ + "~arc-new";
  const std::string old = work_path_ + "~arc-old";
  RemoveFileOrDir(work_path_ + "~arc");
  if (DirectoryExists(built)) {
    // The new archive was complete: it replaces whatever stands at "arc".
    if (DirectoryExists(arc)) {
      // A leftover folder of this name would stand in the way of the rename.
      RemoveFileOrDir(old);
      if (!RenameFile(arc, old)) RaiseError("not RenameFile: " + arc);
    }
    if (!RenameFile(built, arc)) RaiseError("not RenameFile: " + built);
    // The renames reach the device before the old archive is deleted below; otherwise a power loss
    // could leave neither archive.
    SyncDirectory(work_path_);
  }
  RemoveFileOrDir(old);
}

void TStandartQXStore::DoOpen() {
  if (DirectoryExists(work_path_)) FinishArchiveSwap();
  std::string guid = FirstGUID(work_path_, true);
  if (guid.empty())
    for (const std::string& name : TQXSRollBack::PointFolders(rollback_path_)) {
      guid = FirstGUID(PathCombine(rollback_path_, name), true);
      if (!guid.empty()) break;
    }
  if (guid.empty()) guid = FirstGUID(ArchivePath(), false);
  communicator_->CheckGUID(guid);
  {
    TDeleteDamaged delete_damaged(*communicator_);
    work_area_ = std::make_unique<TQxsWorkArea>(work_path_, communicator_.get(), record_cache_bytes_);
    archive_ = std::make_unique<TWorkAreaArchive>(ArchivePath(), communicator_.get());
  }
  rollback_ = std::make_unique<TQXSRollBack>(PointsLimitOf(QXGlobalInfo().PointsLimit()), communicator_.get(),
                                             rollback_path_);
  if (!reserve_path_.empty())
    reserve_ = std::make_unique<TQXSRollBack>(PointsLimitOf(QXGlobalInfo().PointsLimit2()), communicator_.get(),
                                              reserve_path_);
  if (const int32_t cluster = work_area_->MapClusterSize(); cluster != 0)
    communicator_->ClusterSize = static_cast<uint16_t>(cluster);
  if (const int32_t clusters = work_area_->MapClustersPerBank(); clusters != 0)
    communicator_->ClustersPerBank = static_cast<uint32_t>(clusters);
}

void TStandartQXStore::ReopenWorkArea() {
  TDeleteDamaged delete_damaged(*communicator_);
  // The old object is freed before the new one is made, so the two never hold the same bank files
  // at once.
  work_area_.reset();
  work_area_ = std::make_unique<TQxsWorkArea>(work_path_, communicator_.get());
}

std::string TStandartQXStore::SetAsideDamagedBank() {
  if (!work_area_->Integral) return std::string();  // the recovery takes the area for damaged anyway
  if (work_area_->SealHolds()) {
    StoreLog().Write("Рабочая область закрыта чисто и с тех пор не менялась: записи не перечитываются.");
    return std::string();
  }
  std::string bank;
  const std::string damage = work_area_->CheckRecords(bank);
  if (damage.empty()) return std::string();
  StoreLog().Write("Внимание! " + damage);
  TQXSSafePoint* hot = rollback_->HotPoint();
  if ((hot != nullptr && !hot->Integral) || (hot == nullptr && !archive_->Integral))
    RaiseError(damage + ". Восстановить данные не из чего: " +
               (hot != nullptr ? "горячая точка восстановления содержит ошибки"
                               : "архив рабочей области не целостен, контрольной точки нет") +
               ". Запуск хранилища невозможен, файлы оставлены как есть.");
  work_area_.reset();  // the bank's file is closed before it moves
  const std::string aside = MoveFileAside(bank);
  ReopenWorkArea();
  if (aside.empty()) RaiseError(damage + ". Повреждённый банк не удалось отложить: запуск хранилища невозможен.");
  StoreLog().Write("Банк отложен в " + aside + ": " + bank);
  communicator_->SetAsideFiles.push_back(aside);
  return damage;
}

TStoreState TStandartQXStore::DoStart() {
  LogSnapshot("Хранилище данных: запуск.");
  TJob job(*communicator_, "Запуск хранилища данных");
  // Fresh means no hot point and no banks in either the area or the archive. There is nothing to
  // check or recover then.
  const bool fresh = rollback_->HotPoint() == nullptr && !work_area_->HasBanks() && !archive_->HasBanks();
  const std::string damage = fresh ? std::string() : SetAsideDamagedBank();
  if (!fresh) Recover();
  if (!communicator_->SetAsideFiles.empty()) {
    // What the recovery brought back must read, or the copy it came from was damaged too.
    std::string bank;
    if (const std::string again = work_area_->CheckRecords(bank); !again.empty())
      RaiseError("Восстановленные данные тоже повреждены: " + again + ". Запуск хранилища невозможен.");
    std::string text = "Повреждённые файлы хранилища отложены: ";
    for (size_t i = 0; i < communicator_->SetAsideFiles.size(); ++i)
      text += (i == 0 ? "" : ", ") + communicator_->SetAsideFiles[i];
    text += "; данные восстановлены.";
    communicator_->SetAsideFiles.clear();
    StoreLog().Write(damage.empty() ? text : damage + ". " + text);
    // The notice takes the width of its longest line: the damage and the files on lines of their own.
    UINotifyInfo(damage.empty() ? text : damage + ".\n" + text, "Хранилище данных");
  }
  TQXSSafePoint* hot = rollback_->HotPoint();
  TStoreState state = ssRunning;
  // A hot point ahead of the data means transactions the data never received. With data at 100 and
  // the journal ending at 130, the cursor is set by SeekTo(100), reexec_first_id_ is 101,
  // reexec_last_id_ is 130, and the state is re-execution.
  const uint32_t data_version = work_area_->Version();
  if (hot != nullptr && hot->Version() > data_version) {
    hot->Journal().SeekTo(data_version);
    reexec_last_id_ = rollback_->LastTransactionID();
    reexec_first_id_ = data_version + 1;
    StoreLog().Write("Активирован режим переисполнения.");
    state = ssReexecution;
  }
  // New numbers go on from the index sizes: with 40 entries the next one is 41. The indexes must
  // be in their recovered state by now.
  NextListIDO = MakeIDO(kIDOList, static_cast<uint32_t>(work_area_->ListIndex().EntryCount() + 1));
  NextObjIDO = MakeIDO(kIDOObject, static_cast<uint32_t>(work_area_->ObjIndex().EntryCount() + 1));
  // Must precede FirstControlPoint, which ends without making a point while both values are 0, as
  // they are for an empty store.
  DBVersion = LastAID = data_version;
  if (state == ssRunning && hot == nullptr) {
    FirstControlPoint();
    LogSnapshot("");
  }
  hot = rollback_->HotPoint();
  if (state == ssRunning && hot != nullptr && !hot->Journal().IsJournalEmpty() &&
      archive_->Version() != hot->Journal().Version())
    RaiseError("относительная целосность архива рабочей области относительно горячей точки нарушена");
  if (state == ssRunning) {
    if (!reserve_) {
      StoreLog().Write("Внимание! Резервное хранилище не задано.");
    } else if (TQXSSafePoint* reserve_hot = reserve_->HotPoint();
               reserve_hot != nullptr && !reserve_hot->Journal().IsJournalEmpty() &&
               reserve_hot->Journal().Version() != archive_->Version()) {
      StoreLog().Write("Относительная целосность архива рабочей области относительно горячей точки резервного "
                       "хранилища нарушена!");
    }
  }
  work_area_->Load();
  return state;
}

void TStandartQXStore::Recover() {
  TQXSSafePoint* hot = rollback_->HotPoint();
  if (RecoverStart(hot)) return;
  RecoverFromEachOther();
  if (RecoverFromPoint(hot)) return;
  MatchHotPoint(hot);
  CheckRecovered(hot);
}

bool TStandartQXStore::RecoverStart(TQXSSafePoint*& hot) {
  TQxsWorkArea& area = *work_area_;
  // 0
  if (hot != nullptr && !hot->HasObjIndexBanks()) {
    hot->ClearStorage("Начало работы. Ситуация 0. Горячая точка - пустая");
    rollback_->Rescan();
    LogSnapshot("");
    hot = rollback_->HotPoint();
  }
  // 1
  if (hot != nullptr && !hot->Integral) {
    StoreLog().Write("Начало работы. Ситуация 1. Горячая точка завалена -> необходимо ручное вмешательство.");
    RaiseError(
        "Начало работы. Ситуация 1. Горячая точка восснановления содержит ошибки. Оратитесь в службу поддержки.");
  }
  // No object ever reached a clean close: the data are the empty data, whatever index or map banks lie
  // about, and the hot point's journal (if any) brings them forward from the start.
  if (area.HoldsNoObjects() && archive_->HoldsNoObjects() && (hot == nullptr || hot->HoldsNoObjects())) {
    const std::string reason = "Начало работы. Данных нет.";
    if (area.HasBanks()) area.ClearStorage(reason);
    if (archive_->HasBanks()) archive_->ClearStorage(reason);
    return true;
  }
  // 1.1
  if (hot == nullptr && !area.Integral && !archive_->Integral) {
    StoreLog().Write(
        "Начало работы. Ситуация 1.1. Нет контрольной точки, данные и архив не корректны. -> необходимо ручное "
        "вмешательство.");
    RaiseError(
        "Начало работы. Ситуация 1.1. Нет горячей точки восстановления, данные и архив не корректны.. Оратитесь в "
        "службу поддержки.");
  }
  return false;
}

void TStandartQXStore::RecoverFromEachOther() {
  TQxsWorkArea& area = *work_area_;
  // 1.2
  if (!archive_->Integral) {
    archive_->ClearStorage("Начало работы. Ситуация 1.2. Архив завален или пуст -> Удаление данных архива.");
    archive_->CheckIntegrity();
    LogSnapshot("");
  }
  // 1.3
  if (!area.Integral) {
    area.ClearStorage(
        "Начало работы. Ситуация 1.3. Рабочая область завалена или пуста -> Удаление данных рабочей области.");
    area.CheckIntegrity();
    LogSnapshot("");
  }
  // 2
  if (area.Integral && !archive_->Integral) {
    Archive("Начало работы. Ситуация 2. Целостные даннные и заваленный архив");
    archive_->CheckIntegrity();
    area.CheckIntegrity();
    LogSnapshot("");
  }
  // 3
  if (area.Integral && archive_->Integral && CompareArchive() == 0) {
    Archive("Начало работы. Ситуация 3. Архив младше рабочей области");
    archive_->CheckIntegrity();
    LogSnapshot("");
  }
  // 4
  if (archive_->Integral && !area.Integral) {
    RestoreFromArchive("Начало работы. Ситуация 4. Архив целостный, данные завалены.");
    area.CheckIntegrity();
    LogSnapshot("");
  }
  // 5
  if (area.Integral && archive_->Integral && CompareArchive() == 2) {
    RestoreFromArchive("Начало работы. Ситуация 5. Архив старше данных");
    area.CheckIntegrity();
    LogSnapshot("");
  }
}

bool TStandartQXStore::RecoverFromPoint(TQXSSafePoint* hot) {
  TQxsWorkArea& area = *work_area_;
  // 6
  if (!area.Integral && !archive_->Integral && hot == nullptr) {
    const char* text =
        "Ситуация 6. Архив и данные завалены, контрольной точки нет -> Автоматический запуск ханилища не возможен.";
    StoreLog().Write(text);
    RaiseError(text);
  }
  // 7
  if (!area.Integral && !archive_->Integral) {
    StoreLog().Write("Внимание!");
    StoreLog().Write("Ситуация 7. Архив и данные завалены или пусты -> восстановление данных из контрольной точки.");
    area.ClearStorage("Ситуация 7 при начале работы.");
    archive_->ClearStorage("Ситуация 7 при начале работы.");
    if (hot->HoldsNoObjects()) {
      // The point holds the empty data: its journal alone brings them forward.
      LogSnapshot("");
      return true;
    }
    RestoreAreaFromPoint();
    RestoreArchiveFromPoint();
    archive_->CheckIntegrity();
    area.CheckIntegrity();
    LogSnapshot("");
  }
  return false;
}

void TStandartQXStore::MatchHotPoint(TQXSSafePoint*& hot) {
  TQxsWorkArea& area = *work_area_;
  // 8,5
  if (area.Integral && archive_->Integral && hot != nullptr && hot->Version() == 0) {
    const char* text =
        "Ситуация 8,5. Данные и архив - целые, Контрольная точка пустая. -> Принудительное создание контрольной "
        "точки.";
    StoreLog().Write("Warning!");
    StoreLog().Write(text);
    MakeControlPoint(text);
    LogSnapshot("");
    hot = rollback_->HotPoint();
  }
  // 9
  if (area.Integral && archive_->Integral && hot != nullptr && hot->Version() < archive_->Version()) {
    StoreLog().Write("Warning!");
    StoreLog().Write(
        "Ситуация 9. Данные и архив - целые, нет соответствия контрольной точке -> Взять данные в контрольной "
        "точке.");
    area.ClearStorage("Ситуация 9 при старте.");
    archive_->ClearStorage("Ситуация 9 при старте.");
    RestoreAreaFromPoint();
    RestoreArchiveFromPoint();
    archive_->CheckIntegrity();
    area.CheckIntegrity();
    LogSnapshot("");
  }
}

void TStandartQXStore::CheckRecovered(TQXSSafePoint* hot) {
  TQxsWorkArea& area = *work_area_;
  if (!area.Integral) RaiseError("целостность рабочей области нарушена");
  if (hot != nullptr && !hot->Integral) RaiseError("целостность горячей точки нарушена");
  if (!archive_->Integral) RaiseError("целостность архива нарушена");
  if (archive_->Version() != area.Version()) RaiseError("рабочая область должна соответствовать архиву");
}

void TStandartQXStore::DoStop() {
  TLockGuard guard(journal_lock_);
  {
    TJob job(*communicator_, "Завершение работы хранилища");
    work_area_->CloseArea();
    rollback_->CloseHot();
    if (reserve_) reserve_->CloseHot();
    work_area_->CheckIntegrity();
    if (work_area_->Integral) {
      Archive("завершение работы");
      try {
        work_area_->Seal();
      } catch (const Exception& e) {
        // Without the seal the next start checks every record, as after a crash.
        StoreLog().Write("Печать чистого закрытия не записана: " + e.Message());
      }
    } else if (!work_area_->HoldsNoObjects()) {
      RaiseError("Рабочая область данных не целостна");
    }
  }
  LogSnapshot("Хранилище данных: работа завершена.");
}

void TStandartQXStore::DoClear() {
  // Deletes the folders only; the open parts are not reset here. The reserve is skipped when no
  // path was given.
  RemoveFileOrDir(work_path_);
  RemoveFileOrDir(rollback_path_);
  if (!reserve_path_.empty()) RemoveFileOrDir(reserve_path_);
}

void TStandartQXStore::DoClose() {
  if (work_area_) work_area_->StopOptimizer();
  // Same order as in the destructor, but the communicator stays, so DoOpen can build the parts
  // again.
  work_area_.reset();
  rollback_.reset();
  reserve_.reset();
  archive_.reset();
}

// --- Archive and points ---

int TStandartQXStore::CompareArchive() {
  // Returns 0 when the archive is older than the work area, 1 when they match and 2 when the
  // archive is newer. The version decides first, and the save count breaks a tie: both at 120 with
  // 4 saves in the archive and 5 in the area gives 0.
  const uint32_t archive_version = archive_->Version();
  const uint32_t area_version = work_area_->Version();
  if (archive_version == area_version) {
    const int32_t archive_saves = archive_->SaveCount();
    const int32_t area_saves = work_area_->SaveCount();
    if (archive_saves == area_saves) return 1;
    return archive_saves < area_saves ? 0 : 2;
  }
  return area_version < archive_version ? 2 : 0;
}

// Builds a whole new archive through fill and swaps it in; if fill raises, the current archive is
// untouched. The old archive object is destroyed on the way, so pointers to its blocks are valid
// inside fill but not after this call.
void TStandartQXStore::ReplaceArchive(const std::function<void(TWorkAreaArchive&)>& fill) {
  const std::string building = work_path_ + "~arc";
  const std::string built = work_path_ + "~arc-new";
  RemoveFileOrDir(building);
  RemoveFileOrDir(built);
  {
    // The new archive's object must be gone, with its banks closed, before its folder is renamed.
    TWorkAreaArchive fresh(building, communicator_.get());
    fill(fresh);
    for (TQXSBlock* block : fresh.DataBlocks()) block->CloseBanks(0);
  }
  // The name "~arc-new" stands for a complete archive, and FinishArchiveSwap acts on the name
  // alone. The folder is therefore synced before it gets that name.
  SyncDirectory(building);
  if (!RenameFile(building, built)) RaiseError("not RenameFile: " + building);
  SyncDirectory(work_path_);
  // The current archive is let go before its folder is renamed. Whether the swap succeeds or
  // raises, archive_ is opened again, so that it does not stay null.
  archive_.reset();
  try {
    FinishArchiveSwap();
  } catch (...) {
    archive_ = std::make_unique<TWorkAreaArchive>(ArchivePath(), communicator_.get());
    throw;
  }
  archive_ = std::make_unique<TWorkAreaArchive>(ArchivePath(), communicator_.get());
}

void TStandartQXStore::Archive(const std::string& reason) {
  const std::string text = "Архивирование: " + reason;
  StoreLog().Write(text);
  TJob job(*communicator_, text);
  work_area_->CheckIntegrity();
  if (!work_area_->Integral) RaiseError("Отсутствие целостности в рабочей области данных");
  const std::vector<TQXSBlock*> archived = archive_->DataBlocks();
  const std::vector<TQXSBlock*> area = work_area_->DataBlocks();
  bool changed = false;
  for (size_t i = 0; i < area.size(); ++i) {
    // The map comes last and vouches for the other blocks (their bank counts, its save count and
    // version): its new copy goes in place only once theirs are on the device, so an archive cut
    // short never reads as in step with the work area.
    if (i + 1 == area.size() && changed) SyncDirectory(ArchivePath());
    changed = area[i]->CompressChangedInto(*archived[i], kArchiveLevel) || changed;
  }
  if (!changed) return;  // nothing changed since the last archive
  SyncDirectory(ArchivePath());
  archive_->CheckIntegrity();
}

// Works on the area in place, with the same flags as Archive but in the other direction and
// decompressing. The area is not cleared first.
void TStandartQXStore::RestoreFromArchive(const std::string& reason) {
  const std::string text = "Восстановление из архива: " + reason;
  StoreLog().Write(text);
  TJob job(*communicator_, text);
  const std::vector<TQXSBlock*> from = archive_->DataBlocks();
  const std::vector<TQXSBlock*> to = work_area_->DataBlocks();
  for (size_t i = 0; i < from.size(); ++i)
    from[i]->SyncTo(kCopyDecompress, *to[i], kSyncChangedOnly | kSyncDropDirty | kSyncDropMissing);
}

void TStandartQXStore::RestoreAreaFromPoint() {
  const std::string text = "Восстановление данных из контрольной точки";
  StoreLog().Write(text);
  TJob job(*communicator_, text);
  TQXSSafePoint* hot = rollback_->HotPoint();
  if (hot == nullptr) RaiseError("нет горячей точки");
  const std::vector<TQXSBlock*> from = hot->DataBlocks();
  const std::vector<TQXSBlock*> to = work_area_->DataBlocks();
  // The target is cleared, so nothing of the area's former content mixes with the point's data.
  for (size_t i = 0; i < from.size(); ++i) from[i]->SyncTo(kCopyDecompress, *to[i], kSyncClearTarget);
}

void TStandartQXStore::RestoreArchiveFromPoint() {
  const std::string text = "Восстановление данных из контрольной точки";
  StoreLog().Write(text);
  TJob job(*communicator_, text);
  TQXSSafePoint* hot = rollback_->HotPoint();
  if (hot == nullptr) RaiseError("нет горячей точки");
  ReplaceArchive([&](TWorkAreaArchive& fresh) {
    // A point holds the archive's blocks in their archived form, so plain file copies will do,
    // with no decompressing. The blocks of the new archive were made before the files arrived and
    // are reloaded for that reason.
    CopyBankFiles(*hot, fresh.Folder());
    for (TQXSBlock* block : fresh.DataBlocks()) block->Reload();
  });
}

// Builds the point under "~" and its dated name, then renames it and appends it as the hot point
// of the given area. The steps up to the rename touch none of the existing points' lists.
void TStandartQXStore::BuildPoint(TQXSRollBack& area, const std::string& caption, bool skip_data) {
  const std::string name = area.NextPointName();
  const std::string building = area.Folder() + "~" + name;
  // Taken before the new point joins the area, with the present hot point included, so journal
  // bank numbers run on from point to point: after bank 7 comes 8.
  const int64_t first_bank = area.NextJournalBankNumber(false);
  RemoveFileOrDir(building);
  struct TBuildGuard {
    std::string path;
    bool placed = false;
    ~TBuildGuard() {
      if (placed) return;
      // The destructor may run while another exception is in flight, and one leaving it would end
      // the program.
      try {
        RemoveFileOrDir(path);
      } catch (const std::exception&) {
        // Rescan removes it at the next start.
      }
    }
  } guard{building};
  // The data come from the archive, not from the live work area, so they may lag behind the newest
  // transaction; the loop below closes that gap. Without data the folder is made by the point's
  // constructor.
  if (!skip_data) CopyBankFiles(*archive_, building);
  {
    TQXSSafePoint point(building, communicator_.get());
    point.SetName(kTempPointName);
    point.SetTime(NowDateTime());
    // The journal goes on from the point's data version: what the earlier points hold after it is
    // copied first, so that the point alone brings the data to the newest transaction.
    const uint32_t data_version = point.DataVersion();
    // The main area is the source even when the reserve is being built. With data version 100 and
    // last ID 130, transactions 101 to 130 are copied, and a missing one stops the build.
    const uint32_t last = rollback_->LastTransactionID();
    TQxsTransactBlock& journal = point.Journal();
    // The test for 0 ends the loop when the counter wraps after the largest 32-bit ID; the
    // comparison with last alone would then never fail.
    for (uint32_t id = data_version + 1; id != 0 && id <= last; ++id) {
      TObjHolder blob(rollback_->FindTransaction(id));
      if (blob.get() == nullptr) RaiseError(Format("Транзакция %d не найдена в контрольных точках", id));
      // The first bank file is added only once there is a record to put in it, so a point with no
      // later transactions gets none here.
      if (journal.IsEmpty()) journal.AddBankFile(TQXSBlock::BankFileName(first_bank, TQxsTransactBlock::kExt));
      journal.Append(id, blob.get(), false);
    }
    // Records are appended without a flush and flushed once here, before the banks close.
    journal.FlushAll();
    point.CloseAll();
    // The real name is written last. Until then the point is marked as temporary.
    point.SetName(caption);
  }
  SyncDirectory(building);
  if (!RenameFile(building, area.Folder() + name)) RaiseError("not RenameFile: " + building);
  // From here on the point exists under its dated name, and a failure in the steps below must not
  // trigger the cleanup.
  guard.placed = true;
  SyncDirectory(area.Folder());
  area.AddPoint(name);
}

void TStandartQXStore::MakeControlPoint(const std::string& caption) {
  const bool first = rollback_->PointCount() == 0;
  StoreLog().Write("Создание контрольной точки: " + caption);
  TJob job(*communicator_, "Создание контрольной точки");
  // Decided before the first build, which changes the point count, so the reserve point is built
  // with the same choice as the main one. Data are skipped only for a first point at version 0.
  const bool skip_data = first && work_area_->Version() == 0;
  if (first && !skip_data) StoreLog().Write("Внимание! Создана первая контрольная точка из существующих данных.");
  BuildPoint(*rollback_, caption, skip_data);
  rollback_->HotPoint()->CheckIntegrity();
  // Old points are dropped only after the new one is in place, so a failed build costs none of
  // them.
  rollback_->EnforceLimit();
  if (reserve_) {
    try {
      BuildPoint(*reserve_, caption, skip_data);
      reserve_->HotPoint()->CheckIntegrity();
      reserve_->EnforceLimit();
    } catch (const std::exception&) {
      // A failure in the reserve is logged and goes no further, because the main point already
      // exists. A failure in the main area reaches the caller.
      StoreLog().Write("Ошибка при создании резервной контрольной точки.");
    }
  }
  StoreLog().Write("Создание контрольной завершено");
}

// Makes a point unless the store is empty, the hot point's data are already at LastAID, or too few
// transactions have passed. A frequency of 0 drops the last condition.
void TStandartQXStore::PeriodicControlPoint(std::string caption, int32_t frequency) {
  TLockGuard guard(journal_lock_);
  if (DBVersion == 0 && LastAID == 0) return;
  if (caption.empty()) caption = "Очередная точка " + IntToStr(rollback_->PointCount() + 1);
  TQXSSafePoint* hot = rollback_->HotPoint();
  if (hot != nullptr && hot->DataVersion() == LastAID) {
    StoreLog().Write(
        "Контрольная точка не создана, так как версия существующей точки совпадает с версией рабочей области.");
    return;
  }
  if (frequency != 0 && hot != nullptr) {
    // With a frequency of 1000, a journal at 5400 and point data at 5000, 400 are done and the log
    // reports 600 left. At 6000 the point is made.
    const uint32_t done = communicator_->JournalVersion() - hot->DataVersion();
    if (done < static_cast<uint32_t>(frequency)) {
      StoreLog().Write(Format("До автоматического создания контрольной точки осталось %d транзакций из %d. ",
                              static_cast<int32_t>(static_cast<uint32_t>(frequency) - done), frequency));
      return;
    }
  }
  MakeControlPoint(caption);
  StoreLog().Write("Создание контрольной завершено");
}

void TStandartQXStore::FirstControlPoint() {
  if (rollback_->PointCount() == 0) PeriodicControlPoint("Первая точка", 0);
}

void TStandartQXStore::DoCreateControlPoint(const std::string& caption, int32_t frequency) {
  PeriodicControlPoint(caption, frequency);
}

// --- Reports ---

std::string TStandartQXStore::Snapshot() {
  std::string text;
  try {
    // The snapshot is only for the log and runs in the middle of start and recovery, so an error
    // is added to the text instead of being passed on.
    text = Format("рабочая область: %s;  архив: %s;", FolderSummary(work_path_), FolderSummary(ArchivePath()));
    for (const std::string& name : TQXSRollBack::PointFolders(rollback_path_))
      text = Format(" %s  %s: %s;", text, name, FolderSummary(PathCombine(rollback_path_, name)));
  } catch (const std::exception& e) {
    text += std::string("При получении снимка файлов произошла ошибка: ") + e.what();
  }
  return text;
}

void TStandartQXStore::LogSnapshot(const std::string& prefix) {
  StoreLog().Write(prefix + "Cнимок данных: " + Snapshot());
}

void TStandartQXStore::InfoOfBlock(TStringList& lines, TQXSBlock& block, const std::string& caption, int indent,
                                   bool fill, bool journal) {
  if (block.IsEmpty()) return;
  // The caption becomes part of the format string, so it must not contain a percent sign.
  std::string line = Format("%4d " + caption, static_cast<int32_t>(block.Version()));
  if (!block.Clean()) line += " [ЗАВАЛЕНО]";
  if (block.AnyModified()) line += " m*";
  // Stays null for data blocks, and the journal's ID ranges and cursor are then left out.
  auto* transact = journal ? dynamic_cast<TQxsTransactBlock*>(&block) : nullptr;
  if (transact != nullptr) {
    if (!transact->IsJournalEmpty()) line += Format(" %d > %d", transact->FirstID(), transact->LastID());
    if (transact->CursorBank() != 0) line += Format(" EnumBank=%d", transact->CursorBank());
    if (transact->CursorID() != 0) line += Format(" EnumTrID=%d", transact->CursorID());
  }
  lines.Add(Spaces(indent) + line);
  const bool running = State == ssRunning || State == ssReexecution;
  for (int i = 1; i <= block.BankCount(); ++i) {
    TQXStoreBank& bank = block.Bank(i);
    std::string text = Format("%2d  %5d/%d  %8.2f ", i, bank.Version(), bank.Generation(),
                              static_cast<double>(bank.FileSize()) / 1048576.0);
    if (transact != nullptr) {
      auto& tb = transact->TransactBank(i);
      text += Format(" %7d > %7d %s", tb.FirstID(), tb.LastID(), bank.FileName());
    }
    if (fill) {
      // While the store runs, the count of dead clusters is asked of the work area; otherwise it
      // is read from the map block. Bank numbers of the objects block serve as the key in both.
      const uint32_t dead = running && work_area_ ? work_area_->DeadClusters(static_cast<uint32_t>(i))
                                                  : TQxsMapTable::ReadDirect(work_area_->Map(), static_cast<uint32_t>(i));
      const int64_t used = bank.UsedClusters();
      // The figure is the share of dead clusters: 50 dead of 200 used is 25 percent. A bank with
      // no used clusters is shown as 100% without dividing by zero.
      const std::string fill_text =
          used == 0 ? std::string("100%")
                    : Format("%f", static_cast<double>(dead) / static_cast<double>(used) * 100.0) + "%";
      text = Format("%s %6s(%d) ", text, fill_text, dead);
    }
    if (bank.Modified()) text += " m*";
    lines.Add(Spaces(indent + 4) + text);
  }
}

void TStandartQXStore::InfoOfStorage(TStringList& lines, TQxsStorage& storage, const std::string& head, int indent,
                                     bool fill) {
  std::string line = head;
  if (!storage.Integral) line += " [ЗАВАЛЕНО]";
  lines.Add(Spaces(indent) + line);
  // Only points carry a journal, so the cast decides whether the transactions section is printed.
  const bool point = dynamic_cast<TQXSSafePoint*>(&storage) != nullptr;
  InfoOfBlock(lines, storage.ListIndex(), "DAT списки", indent + 4, false, false);
  InfoOfBlock(lines, storage.ObjIndex(), "DAT объекты", indent + 4, false, false);
  InfoOfBlock(lines, storage.Map(), "Карта", indent + 4, false, false);
  InfoOfBlock(lines, storage.Objects(), point ? "Оъекты" : "Объекты", indent + 4, fill, false);
  if (auto* safe_point = dynamic_cast<TQXSSafePoint*>(&storage))
    InfoOfBlock(lines, safe_point->Journal(), "Транзакции", indent + 4, false, true);
}

void TStandartQXStore::GetInfo(TStringList& lines) {
  // The journal lock is taken first and the work area's lock inside it. Code that needs both must
  // keep this order, or two threads could block each other.
  TLockGuard guard(journal_lock_);
  TQxsCommunicator& comm = *communicator_;
  lines.Add("");
  lines.Add("Размещение рабочей области: " + work_path_);
  lines.Add("Размещение области отката: " + rollback_path_);
  lines.Add("Размещение резервного хранилища: " + reserve_path_);
  lines.Add(Format("Размер кластера - %d байт", static_cast<int32_t>(comm.ClusterSize)));
  lines.Add(Format("Размер банка - %f Мбайт", static_cast<double>(comm.BankBytes()) / 1048576.0));
  lines.Add(Format("Размер заголовка банка - %d байт", kBankHeaderSize));
  lines.Add(Format("Кластеров в банке - %d байт", static_cast<int64_t>(comm.ClustersPerBank)));
  lines.Add(Format("Кластеров данных в банке - %d штук", static_cast<int64_t>(comm.DataClustersPerBank())));
  lines.Add(Format("Колич. модифицируемых хвостовых банков данных- %d штук", 3));
  lines.Add(Format("Следующий IDO=%d, cледующий IDL=%d : ", static_cast<int32_t>(NextObjIDO),
                   static_cast<int32_t>(NextListIDO)));
  lines.Add(Optimization ? "Оптимизация включена" : "Оптимизация отключена");
  lines.Add("");
  if (work_area_) {
    // The writer and the optimizer change the work area's banks under its lock.
    TLockGuard area_guard(work_area_->Lock());
    InfoOfStorage(lines, *work_area_, Format("%s версия=%d", "Рабочая область", work_area_->SaveCount()), 0, true);
    lines.Add("");
  }
  if (archive_) {
    InfoOfStorage(lines, *archive_, Format("%s версия=%d", "Архив рабочей области", archive_->SaveCount()), 0,
                  false);
    lines.Add("");
  }
  auto points = [&](TQXSRollBack& area) {
    // Newest first, but the number shown is the point's own 1-based position counted from the
    // oldest, so three points are listed as 3, 2, 1.
    for (int i = area.PointCount(); i >= 1; --i) {
      TQXSSafePoint& point = area.Point(i);
      lines.Add("");
      InfoOfStorage(lines, point, Format("%d [%2d]", static_cast<int32_t>(point.Version()), i), 4, false);
    }
  };
  lines.Add("Контрольные точки");
  if (rollback_) points(*rollback_);
  lines.Add("");
  if (reserve_) {
    lines.Add("");
    lines.Add("Резервные контрольные точки");
    points(*reserve_);
  } else {
    lines.Add("Резервные контрольные точки не заданы.");
  }
  lines.Add("");
  lines.Add("");
  lines.Add("");
  lines.Add("m* - наличие модификаций");
  lines.Add("");
}

}  // namespace qx::enterprise
