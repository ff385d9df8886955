/*
 * Runs the personal object service on top of the engine in engine_: a session owns an engine state
 * and forwards its calls to it, and the objects it reads come back in wrappers that release the
 * engine's access when given back. The file names are set before the engine opens, and the full
 * open then rotates backups and writes the folder description. Calls on the data store and the
 * main journal hold the engine's state lock, because another thread stores queued versions. The
 * current transaction is kept through SetTransaction, and the walks through the main and the
 * re-execution journal both continue from its identifier.
 */
#include "storage/personal/personal_service.h"

#include <tuple>

#include "foundation/cells/errors.h"
#include "foundation/files/file_utils.h"
#include "foundation/registry/global_info.h"
#include "platform/block_pool.h"
#include "platform/clock.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/regexpr.h"
#include "platform/string_list.h"
#include "platform/sysutils.h"
#include "storage/service_errors.h"

namespace qx::personal {

// The channel is built on the first call and lives until the program ends, so callers may keep the
// reference.
const TSysLog& PersonalServiceLog() {
  static const TSysLog log("PersonalObjectService");
  return log;
}

namespace {

// The engine state of a session, by the session's kind.
TState* InnerOf(TState2* session) {
  // The casts recognise the three session classes of this service; another kind of session, or
  // nil, matches none of them and ends in the error below.
  if (auto* read = dynamic_cast<TPOSReadState*>(session)) return read->Inner();
  if (auto* write = dynamic_cast<TPOSWriteState*>(session)) return write->Inner();
  if (auto* temp = dynamic_cast<TPOSTempState*>(session)) return temp->Inner();
  RaiseIfElseError("AState is...");
}

// The engine state that carries a nested one: only write and temporary states can.
TCustomWriteState* CarrierOf(TState2* session) {
  // A read session passes InnerOf but its engine state is no TCustomWriteState, so nesting over it
  // raises an invalid cast before a nested state is built.
  auto* carrier = dynamic_cast<TCustomWriteState*>(InnerOf(session));
  if (carrier == nullptr) RaiseInvalidCast();
  return carrier;
}

// Builds the engine state of a nested session on the service of its carrier and attaches it there.
// Until it is returned the unique_ptr owns it, so an Attach that raises leaks nothing.
template <class TInner>
std::unique_ptr<TInner> NestedInner(TState2* parent) {
  TCustomWriteState* carrier = CarrierOf(parent);
  auto inner = std::make_unique<TInner>(carrier->Service);
  inner->Attach(carrier);
  return inner;
}

// Days since 01.01.0001 of a proleptic Gregorian date, and back.
int64_t DayNumber(int y, int m, int d) {
  // Counts years from March, so that the leap day comes last in its year: January and February
  // belong to the year before, and 03.01.2024 is counted in year 2023.
  y -= m <= 2 ? 1 : 0;
  // Division truncates toward zero, so negative years are shifted first to round down: year -1
  // gives era -1, not 0, and yoe stays within 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Five months from March on hold 153 days, which gives the day of the March-based year without a
  // table: 1 March is 0 and 1 January is (153 * 10 + 2) / 5 = 306.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days. For 03.01.2024 the era is 5 and doe is 23 * 365 + 5 + 308
  // = 8708, so the result is 730485 + 8708 - 306 = 738887.
  return era * 146097 + doe - 306;  // 01.01.0001 is day 0
}

// Undoes DayNumber step by step; the two must keep the same origin and the same March-based year.
// Day 738885 becomes 739191, era 5, doe 8706, year 23 of the era, doy 306 and mp 10, which is
// 01.01.2024.
void DayNumberToDate(int64_t n, int& y, int& m, int& d) {
  n += 306;
  const int64_t era = (n >= 0 ? n : n - 146096) / 146097;
  const int64_t doe = n - era * 146097;
  // Takes the leap days out before dividing by 365. The last term matters only on the final day of
  // an era: for doe 146096 the sum without it is 146000, which would give year 400 instead of 399.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // mp counts months from March as 0, so 0..9 are March to December and 10 and 11 are January and
  // February, which the next line moves to the following calendar year.
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

}  // namespace

// --- Accesses ---

namespace {
using TAccessPool = TBlockPool<sizeof(TPOSObjAccess)>;
}  // namespace

void* TPOSObjAccess::operator new(size_t size) {
  return size == sizeof(TPOSObjAccess) ? TAccessPool::Take() : ::operator new(size);
}

void TPOSObjAccess::operator delete(void* block) noexcept { TAccessPool::Give(block); }

void TPOSObjAccess::BeginModify() {
  // A read session may read through a queued version's write access; it still must not change it.
  if (read_only_) RaiseError("Для состояния чтения недопустима модификация");
  // Comes after the check, so a refused call leaves the engine's access unmodified.
  inner_->Modify();
}

// The wrapper deletes itself: self destroys it on leaving, even when the engine's Release raises.
// Nothing may touch the access after this call.
void TPOSObjAccess::Release() {
  std::unique_ptr<TPOSObjAccess> self(this);
  inner_->Release();
}

// --- Sessions ---

TPOSReadState::TPOSReadState(TPersonalObjectService* service)
    : TReadState2(service), inner_(std::make_unique<TReadState>(&service->Engine())) {}

// The engine keeps only the next free identifiers, so the last one of a kind is derived as the one
// before it.
TIDO TPOSReadState::LastListIDO() { return PrevIDO(kIDOList, inner_->NextListIDO()); }
TIDO TPOSReadState::LastObjIDO() { return PrevIDO(kIDOObject, inner_->NextObjIDO()); }
int32_t TPOSReadState::DBVersion() { return static_cast<int32_t>(inner_->DBVersion); }

// The engine's access is already taken when the wrapper is allocated, so a failure there has to
// release it or the object would stay in use. The true marks the wrapper read-only, which is what
// BeginModify tests.
TObjAccessHolder TPOSReadState::GetObject(TIDO ido) {
  TObjAccess* inner = inner_->GetObject(ido);
  try {
    return TObjAccessHolder(new TPOSObjAccess(inner, true));
  } catch (...) {
    inner->Release();
    throw;
  }
}

namespace {

// Shared by the write and temporary sessions. It works as TPOSReadState::GetObject does, but the
// wrapper allows BeginModify.
template <class TInner>
TObjAccessHolder WrapWriteAccess(TInner& inner, TIDO ido) {
  TObjAccess* access = inner.GetObject(ido);
  try {
    return TObjAccessHolder(new TPOSObjAccess(access, false));
  } catch (...) {
    access->Release();
    throw;
  }
}

}  // namespace

TPOSWriteState::TPOSWriteState(TPersonalObjectService* service)
    : TWriteState2(service), inner_(std::make_unique<TWriteState>(&service->Engine())) {}

// A nested session takes its engine service from the parent's state, not from an argument; the
// parent must be a write or temporary session, otherwise the constructor raises.
TPOSWriteState::TPOSWriteState(TState2* parent) : TWriteState2(parent), inner_(NestedInner<TWriteState>(parent)) {}

TPOSWriteState::~TPOSWriteState() = default;

TIDO TPOSWriteState::LastListIDO() { return PrevIDO(kIDOList, inner_->NextListIDO()); }
TIDO TPOSWriteState::LastObjIDO() { return PrevIDO(kIDOObject, inner_->NextObjIDO()); }
int32_t TPOSWriteState::DBVersion() { return static_cast<int32_t>(inner_->DBVersion); }
TObjAccessHolder TPOSWriteState::GetObject(TIDO ido) { return WrapWriteAccess(*inner_, ido); }
// True once the engine has queued the version. Queued versions are stored by another thread, so
// this does not say that the data is on the device.
bool TPOSWriteState::Applied() { return inner_->Queued(); }
void TPOSWriteState::ObjPut(TIDO ido, PObj blob) { inner_->PutObject(ido, blob); }
void TPOSWriteState::ObjDelete(TIDO ido) { inner_->MarkDeleted(ido); }
TIDO TPOSWriteState::NewIDO(uint8_t kind) { return inner_->NewID(kind); }
void TPOSWriteState::ResetModifications() { inner_->Reset(); }
void TPOSWriteState::Apply() { inner_->Apply(); }

TPOSTempState::TPOSTempState(TPersonalObjectService* service)
    : TTempState2(service), inner_(std::make_unique<TTempState>(&service->Engine())) {}

TPOSTempState::TPOSTempState(TState2* parent) : TTempState2(parent), inner_(NestedInner<TTempState>(parent)) {}

TPOSTempState::~TPOSTempState() = default;

TIDO TPOSTempState::LastListIDO() { return PrevIDO(kIDOList, inner_->NextListIDO()); }
TIDO TPOSTempState::LastObjIDO() { return PrevIDO(kIDOObject, inner_->NextObjIDO()); }
int32_t TPOSTempState::DBVersion() { return static_cast<int32_t>(inner_->DBVersion); }
TObjAccessHolder TPOSTempState::GetObject(TIDO ido) { return WrapWriteAccess(*inner_, ido); }
bool TPOSTempState::Applied() { return inner_->Queued(); }
void TPOSTempState::ObjPut(TIDO ido, PObj blob) { inner_->PutObject(ido, blob); }
void TPOSTempState::ObjDelete(TIDO ido) { inner_->MarkDeleted(ido); }
TIDO TPOSTempState::NewIDO(uint8_t kind) { return inner_->NewID(kind); }
void TPOSTempState::ResetModifications() { inner_->Reset(); }
void TPOSTempState::Apply() { inner_->Apply(); }
bool TPOSTempState::IsOpen() { return inner_->Active(); }
// Passes keep straight to the active flag that IsOpen reads: false closes the state, true leaves
// it active.
void TPOSTempState::CloseUnlessKept(bool keep) { inner_->SetActive(keep); }
bool TPOSTempState::IsLocked() { return inner_->IsLocked(); }
void TPOSTempState::Lock() { inner_->Lock(); }
void TPOSTempState::Unlock() { inner_->Unlock(); }

// --- TPersonalObjectService ---

TPersonalObjectService::TPersonalObjectService() : engine_(std::make_unique<TSimpleService>()) {}

TPersonalObjectService::~TPersonalObjectService() = default;

std::string TPersonalObjectService::StoreFolder() { return PathCombine(GetStartupDir(), "sdb"); }

std::string TPersonalObjectService::DataStoreFileName() {
  return PathCombine(StoreFolder(), "SDataStore") + ".qxb";
}

// A configured journal path replaces the default and may lie outside StoreFolder; the data file
// has no such setting here.
std::string TPersonalObjectService::TransactStoreFileName() {
  const std::string configured = QXGlobalInfo().TransactionsFile();
  if (!configured.empty()) return ExpandStartupPath(configured);
  return PathCombine(StoreFolder(), "STransactStore") + ".qxt";
}

// Gives the main journal or raises when the engine has none, so callers need no nil check of their
// own. It takes no lock: the caller must already hold the state lock and keep it while using the
// reference.
TUnitaryTransactStore& TPersonalObjectService::Journal() {
  TUnitaryTransactStore* journal = engine_->Journal();
  if (journal == nullptr) RaiseError("Сервис данных не открыт");
  return *journal;
}

int32_t TPersonalObjectService::WriteTransaction(int32_t id, PObj transaction, uint8_t flag) {
  // The journal is shared with the thread that stores a queued version (a reader's end finishes the
  // journal's pending record there): every journal call holds the state lock.
  TLockGuard guard(engine_->StateLock());
  // Failures leave as exceptions; the 0 returned below is the only result a caller can see.
  Journal().Write(id, transaction, flag != 0);
  return 0;
}

int32_t TPersonalObjectService::LastTransactionID() {
  TLockGuard guard(engine_->StateLock());
  return Journal().LastID();
}

void TPersonalObjectService::Transact_TructFrom(int32_t id) {
  // Brings the data head up to date first (BeforeCut), a data store call.
  TLockGuard guard(engine_->StateLock());
  Journal().TruncateAfter(id);
}

// Copies the data and the journal under one hold of the state lock, so that no journal call of
// this service falls between the two copies and they belong together. The second argument, the
// caption, is not used.
void TPersonalObjectService::ArchiveTo(const std::string& folder, const std::string&) {
  TLockGuard guard(engine_->StateLock());
  if (engine_->DataStore() == nullptr) RaiseError("Сервис данных не открыт");
  engine_->DataStore()->ArchiveTo(folder);
  Journal().ArchiveTo(folder);
}

// Has to run before the engine opens, since the engine takes its three paths from these fields.
void TPersonalObjectService::NameFiles() {
  const std::string s = StoreFolder();
  BackUpPath = PathCombine(PathCombine(s, "BackUp"), "BeforReexec");
  engine_->DataStoreName = DataStoreFileName();
  engine_->JournalName = TransactStoreFileName();
  engine_->ReexecName = PathCombine(PathCombine(s, "Reexec"), "STransactStore.qxt");
}

// Creates the folders first, because the journal may be configured outside the store folder. The
// backup comes after the engine's open, as ArchiveTo raises without an open data store. Opened is
// set last, so it stays false when a step raises.
void TPersonalObjectService::Open() {
  NameFiles();
  for (const std::string& name : {engine_->DataStoreName, engine_->JournalName, engine_->ReexecName}) {
    // A bare file name has no folder part, and there is nothing to create for it.
    const std::string folder = ExtractFilePath(name);
    if (!folder.empty() && !ForceDirectories(folder)) RaiseError("not ForceDirectories");
  }
  engine_->Open();
  BackupRotation();
  WriteReadme();
  Opened = true;
}

// Creates no folders, makes no backup and writes no description, in keeping with an open that
// changes nothing.
void TPersonalObjectService::OpenReadOnly() {
  NameFiles();
  engine_->OpenReadOnly();
  Opened = true;
}

// Opens a store wholly inside the given folder: the configured journal path is ignored, and no
// backups or description are made.
void TPersonalObjectService::OpenIn(const std::string& folder) {
  BackUpPath.clear();
  engine_->DataStoreName = PathCombine(folder, "SDataStore") + ".qxb";
  engine_->JournalName = PathCombine(folder, "STransactStore") + ".qxt";
  engine_->ReexecName = PathCombine(PathCombine(folder, "Reexec"), "STransactStore.qxt");
  // Creating the Reexec folder also creates the given folder, its parent, where the other two
  // files lie.
  if (!ForceDirectories(ExtractFilePath(engine_->ReexecName))) RaiseError("not ForceDirectories");
  engine_->Open();
  Opened = true;
}

void TPersonalObjectService::Close(bool) {
  engine_->Shutdown();
  Opened = false;
}

// Clears the data only; the journal keeps its records until ClearJournal. The cache lock is taken
// while the state lock is held, so code that needs both must take them in this order or risk a
// deadlock.
void TPersonalObjectService::ClearData() {
  TLockGuard guard(engine_->StateLock());
  if (engine_->DataStore() == nullptr) RaiseError("Сервис данных не открыт");
  engine_->DataStore()->Clear();
  // Cached blobs of the cleared data must not be read again.
  TLockGuard cache_guard(engine_->CacheLock());
  if (engine_->Cache() != nullptr) engine_->Cache()->DropReleased();
}

void TPersonalObjectService::ClearJournal() {
  TLockGuard guard(engine_->StateLock());
  Journal().Clear();
}

std::unique_ptr<TReadState2> TPersonalObjectService::NewReadState() { return std::make_unique<TPOSReadState>(this); }
std::unique_ptr<TWriteState2> TPersonalObjectService::NewWriteState() { return std::make_unique<TPOSWriteState>(this); }
std::unique_ptr<TTempState2> TPersonalObjectService::NewTempState() { return std::make_unique<TPOSTempState>(this); }
std::unique_ptr<TWriteState2> TPersonalObjectService::NewWriteStateOver(TState2* parent) {
  return std::make_unique<TPOSWriteState>(parent);
}
std::unique_ptr<TTempState2> TPersonalObjectService::NewTempStateOver(TState2* parent) {
  return std::make_unique<TPOSTempState>(parent);
}

// Answers 0 when there is no re-execution journal, as ReexecFirstID does.
int32_t TPersonalObjectService::ReexecLastID() {
  return engine_->HasReexec() ? engine_->ReexecJournal()->LastID() : 0;
}

int32_t TPersonalObjectService::ReexecFirstID() {
  return engine_->HasReexec() ? engine_->ReexecJournal()->FirstID() : 0;
}

// Keeps no position of its own: the step starts from the transaction now held, so replacing that
// one between calls moves the walk. The held transaction is a copy, since Current belongs to the
// journal and changes with its next read. It is replaced even when the answer is false.
bool TPersonalObjectService::ReexecNext() {
  if (!engine_->HasReexec()) return false;
  TUnitaryTransactStore& journal = *engine_->ReexecJournal();
  int32_t id = HeldTransactionID();
  const bool read = journal.ReadNext(id);
  SetTransaction(ObjCopy(journal.Current()));
  return read;
}

bool TPersonalObjectService::IsReexecution() { return engine_->HasReexec(); }

// Gives the journal's own current record, not a copy as ReexecNext does, so the caller must not
// free it.
PObj TPersonalObjectService::ReexecTransaction() {
  return engine_->HasReexec() ? engine_->ReexecJournal()->Current() : nullptr;
}

int32_t TPersonalObjectService::ReexecTransactionID() { return TransactionBlobID(ReexecTransaction()); }

// Closes the re-execution journal and renames its file with a trailing "_", so that the next open
// does not find it and re-execute it again. A failure in these steps is only logged, while one in
// the inherited call reaches the caller.
void TPersonalObjectService::FinishReexecution() {
  TCustomObjService::FinishReexecution();
  try {
    const bool was_open = engine_->HasReexec();
    // The journal may live under its temporary name (its file could not take the name at open).
    const std::string name = was_open ? engine_->ReexecJournal()->FileName() : engine_->ReexecName;
    // The name was taken above because the journal object is gone after this line; closing it
    // comes before the rename.
    engine_->SetReexecJournal(nullptr);
    // Without an open journal a file may still lie under ReexecName; it is renamed too, and only
    // when there is none is the work done.
    if (!was_open && !FileExists(name)) return;
    const std::string done = engine_->ReexecName + "_";
    // A file or folder left by an earlier re-execution would be in the way of the rename, so only
    // the latest finished journal is kept.
    if (FileExists(done) || DirectoryExists(done)) RemoveFileOrDir(done);
    if (!RenameFile(name, done)) RaiseError("not RenameFile");
    // Makes the rename itself durable; otherwise a power loss could bring the old name back and
    // with it the re-execution.
    SyncFolderOf(done);
  } catch (...) {
    PersonalServiceLog().Write(
        "Внимание! Не удалось переименовать файл переисполнения. Возможно начало нежелательного переисполнения.");
  }
}

void TPersonalObjectService::ReadTransaction(int32_t id) {
  TLockGuard guard(engine_->StateLock());
  SetTransaction(Journal().Find(id));
}

void TPersonalObjectService::ReleaseTransaction() { SetTransaction(nullptr); }

// Steps through the main journal as ReexecNext does through the other one, but under the state
// lock, which covers both the read and the copy of Current.
bool TPersonalObjectService::ReadNextTransaction() {
  TLockGuard guard(engine_->StateLock());
  TUnitaryTransactStore& journal = Journal();
  int32_t id = HeldTransactionID();
  const bool read = journal.ReadNext(id);
  SetTransaction(ObjCopy(journal.Current()));
  return read;
}

void TPersonalObjectService::ReadLastTransaction() {
  TLockGuard guard(engine_->StateLock());
  SetTransaction(Journal().ReadLast());
}

void TPersonalObjectService::ReservedOperation(int32_t) { RaiseError("не реализовано"); }

// Compares the identifier in the object's own header with the one asked for, so a mix-up in the
// store or the cache shows here and not in the caller's data.
TObjAccessHolder TPersonalObjectService::ObjGet(TState2* state, TIDO ido) {
  TObjAccessHolder access = state->GetObject(ido);
  const TIDO got = CustomObjGetID(access->Obj());
  if (got != ido) {
    // The access is given back before the error: a failed ObjGet must not keep the object in use.
    access.reset();
    ServiceMessage(this, "По переданному ID сервис вернул объект с другим ID");
  }
  return access;
}

std::unique_ptr<TState2> TPersonalObjectService::OpenState(bool read_only) {
  if (read_only) return NewReadState();
  return NewWriteState();
}

// --- Backups ---

std::string TPersonalObjectService::BackupName(TDateTime when, bool with_time) {
  uint16_t y, m, d, hh, mm, ss, ms;
  DecodeDateTime(when, y, m, d, hh, mm, ss, ms);
  // 3 January 2024, 09:05:07 gives "2024_01_03", or "2024_01_03__09_05_07" with the time.
  // PruneBackups parses these names, so its pattern must change together with them.
  std::string name = Format("%.4d_%.2d_%.2d", static_cast<int>(y), static_cast<int>(m), static_cast<int>(d));
  if (with_time) name += Format("__%.2d_%.2d_%.2d", static_cast<int>(hh), static_cast<int>(mm), static_cast<int>(ss));
  return name;
}

// Day 0 of DayNumber is a Monday, so subtracting the remainder by 7 gives the Monday of the week.
// Wednesday 03.01.2024 is day 738887 with remainder 2, which leads to 738885, 01.01.2024.
TDateTime TPersonalObjectService::WeekStart(TDateTime date) {
  uint16_t y, m, d;
  DecodeDate(date, y, m, d);
  const int64_t day = DayNumber(y, m, d);
  int yy, mm, dd;
  DayNumberToDate(day - day % 7, yy, mm, dd);
  return EncodeDate(yy, mm, dd);
}

// Deletes the earliest dated entries until the folder holds at most seven. The age comes from the
// name, not from the file system, so a copied or touched backup keeps its place.
void TPersonalObjectService::PruneBackups(const std::string& folder, const std::string& failure_text) {
  TRegExpr pattern("^(\\d{4})_(\\d{2})_(\\d{2})(__(\\d{2})_(\\d{2})_(\\d{2}))?$");
  using TKey = std::tuple<int, int, int, int, int, int>;
  // Lies above the dates expected in names, so the first matching entry replaces it; an entry
  // dated 2501 or later is not picked for deletion.
  const TKey limit{2501, 1, 1, 0, 0, 0};
  TDirectory dir(folder);
  int deleted = 0;
  // Counts the entries with other names as well, although those are not deleted: with three of
  // them only four dated backups remain.
  while (dir.Count() > 7) {
    int earliest = 0;
    TKey earliest_key = limit;
    for (int i = 1; i <= dir.Count(); ++i) {
      if (!pattern.Exec(dir.Items(i).Name)) continue;
      // Group 4 is the whole optional time part, so the time numbers are groups 5 to 7. A name
      // without a time gives zeros: "2024_01_03" becomes (2024, 1, 3, 0, 0, 0), earlier than a
      // timed backup of that day.
      auto number = [&](int group) { return pattern.Match(group).empty() ? 0 : StrToInt(pattern.Match(group)); };
      const TKey key{number(1), number(2), number(3), number(5), number(6), number(7)};
      if (key < earliest_key) {
        earliest_key = key;
        earliest = i;
      }
    }
    // No entry has a usable date, so nothing here may be deleted and the loop would not end by
    // itself.
    if (earliest == 0) break;
    RemoveFileOrDir(PathCombine(folder, dir.Items(earliest).Name));
    dir.Refresh();
    // Bounds the loop when an entry cannot be removed and is picked again after each refresh; the
    // 101st pass logs the text and gives up.
    if (++deleted >= 101) {
      PersonalServiceLog().Write(failure_text);
      break;
    }
  }
}

// Makes the weekly, daily and per-start archives that are due; an archive depth of 0 or less turns
// this off. The weekly ones are not pruned. It takes no lock, since ArchiveTo takes the state lock
// itself.
void TPersonalObjectService::BackupRotation() {
  if (QXGlobalInfo().ArchiveDeep() <= 0) return;
  const std::string configured = QXGlobalInfo().MetaBackUpDir();
  const std::string b = !configured.empty() ? ExpandStartupPath(configured) : PathCombine(StoreFolder(), "BackUp");
  const std::string caption = "автосозданный архив";
  // Read once, so that the names agree when the rotation runs across midnight.
  const TDateTime now = NowDateTime();

  const std::string weekly = PathCombine(PathCombine(b, "1_by_weeks"), BackupName(WeekStart(now), false));
  if (!DirectoryExists(weekly)) ArchiveTo(weekly, caption);

  const std::string days = PathCombine(b, "2_by_days");
  const std::string daily = PathCombine(days, BackupName(now, false));
  if (!DirectoryExists(daily)) ArchiveTo(daily, caption);
  // Runs after the new archive is made, so the new one counts among the seven.
  PruneBackups(days, "- траблы с удалением старого BackUp за день");

  const std::string starts = PathCombine(b, "3_by_start");
  if (!DirectoryExists(PathCombine(starts, BackupName(now, false))))
    ArchiveTo(PathCombine(starts, BackupName(now, true)), caption);
  PruneBackups(starts, "- траблы с удалением старого BackUp за запуск");
}

// The text names ReexecName, so NameFiles must have run before.
void TPersonalObjectService::WriteReadme() {
  try {
    TStringList lines;
    lines.Add("Описание каталогов файлов.");
    lines.Add("- [ ] - В текщей директории хранятся текущие файл данных и транзакций");
    lines.Add("- [BackUp] - данные для отката");
    lines.Add("- [" + engine_->ReexecName +
              "] - журнал транзакций для переисполнения. Если он есть, то переисполнение начинается автоматически.");
    // Written only when it differs: an open of a store whose description stands writes nothing.
    const std::string file_name = PathCombine(StoreFolder(), "Readme.txt");
    if (FileExists(file_name)) {
      TStringList present;
      present.LoadFromFile(file_name);
      if (present.Text() == lines.Text()) return;
    }
    lines.SaveToFile(file_name);
  } catch (...) {
    // The description is a courtesy: it never stops the service.
  }
}

}  // namespace qx::personal
