#include "storage/personal/simple_data_service.h"

#include <algorithm>
#include <typeinfo>

#include "foundation/cells/errors.h"
#include "foundation/files/file_utils.h"
#include "foundation/registry/global_info.h"
#include "platform/block_pool.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/scope_close.h"
#include "storage/personal/unitary_store.h"

namespace qx::personal {

const char* const kReexecNeededText = "требуется переисполнение журнала";

const TSysLog& SimpleDataServiceLog() {
  static const TSysLog log("SimpleDataService");
  return log;
}

namespace {

// A failure inside a destructor is logged, never thrown.
void LogSwallowed(const char* where) {
  try {
    throw;
  } catch (const std::exception& e) {
    SimpleDataServiceLog().Write(std::string(where) + ": " + e.what());
  } catch (...) {
    SimpleDataServiceLog().Write(std::string(where) + ": неизвестная ошибка");
  }
}

}  // namespace

// --- Accesses ---

namespace {
using TReadAccessPool = TBlockPool<sizeof(TReadObjAccess)>;
}  // namespace

void* TReadObjAccess::operator new(size_t size) {
  return size == sizeof(TReadObjAccess) ? TReadAccessPool::Take() : ::operator new(size);
}

void TReadObjAccess::operator delete(void* block) noexcept { TReadAccessPool::Give(block); }

void TReadObjAccess::Modify() { RaiseError("Для состояния чтения недопустима модификация"); }

void TReadObjAccess::Release() {
  std::unique_ptr<TReadObjAccess> self(this);
  Service->CacheRelease(IDO);
}

TWriteObjAccess::TWriteObjAccess(TCustomWriteState* state, TIDO ido)
    : TObjAccess(state->Service, ido), State(state) {}

TWriteObjAccess::~TWriteObjAccess() {
  try {
    TLockGuard guard(Service->StateLock());
    DropSource();
  } catch (...) {
    LogSwallowed("TWriteObjAccess");
  }
}

void TWriteObjAccess::Modify() {
  TLockGuard guard(Service->StateLock());
  if (Source == kSourceOwn) return;
  TObjHolder copy(ObjCopy(Obj));
  DropSource();
  Obj = copy.release();
  Source = kSourceOwn;
}

void TWriteObjAccess::Release() {
  TLockGuard guard(Service->StateLock());
  if (UseCount <= 0) RaiseError("Объект уже закрыт");
  --UseCount;
  --State->open_accesses_;
}

void TWriteObjAccess::DropSource() {
  PObj obj = Obj;
  TWriteObjAccess* borrowed = Borrowed;
  const uint8_t source = Source;
  Obj = nullptr;
  Borrowed = nullptr;
  Source = kSourceOwn;
  switch (source) {
    case kSourceOwn:
      ObjFree(obj);
      break;
    case kSourceCarrier:
      if (borrowed != nullptr) borrowed->Release();
      break;
    case kSourceCache:
      Service->CacheRelease(IDO);
      break;
  }
}

// --- TState ---

TState::TState(TSimpleService* service) : Service(service) {}

TState::~TState() {
  try {
    TLockGuard guard(Service->StateLock());
    FinishState();
  } catch (...) {
    LogSwallowed("TState");
  }
}

void TState::InitState() {
  if (!Service->IsOpen()) RaiseError("Сервис данных не открыт");
  // Listed here, in the constructor of the final class, so that nobody walking the list meets a
  // state whose construction is still under way.
  {
    TLockGuard guard(Service->state_list_lock_);
    Service->states_.push_back(this);
    listed_ = true;
  }
  parent_ = Service->queue_head_;
  SetLocked(true);
  ++Service->open_states_;
  counted_ = true;
  // A state that reads through a queued version sees that version, not the stored one.
  DBVersion = parent_ != nullptr ? parent_->DBVersion : Service->data_store_->DBState;
}

void TState::FinishState() {
  if (listed_) {
    TLockGuard guard(Service->state_list_lock_);
    auto& list = Service->states_;
    auto it = std::find(list.begin(), list.end(), this);
    if (it != list.end()) list.erase(it);
    listed_ = false;
  }
  if (counted_) {
    --Service->open_states_;
    counted_ = false;
  }
  SetLocked(false);
  parent_ = nullptr;
}

void TState::SetParent(TCustomWriteState* parent) {
  if (parent == parent_) return;
  const bool was_locked = locked_;
  SetLocked(false);
  parent_ = parent;
  SetLocked(was_locked);
}

void TState::SetLocked(bool locked) {
  if (locked == locked_) return;
  int32_t& target = parent_ != nullptr ? parent_->UseCount : Service->locked_roots_;
  target += locked ? 1 : -1;
  locked_ = locked;
}

// --- TReadState ---

TReadState::TReadState(TSimpleService* service) : TState(service) {
  TLockGuard guard(Service->StateLock());
  InitState();
}

TReadState::~TReadState() {
  try {
    {
      TLockGuard guard(Service->StateLock());
      FinishState();
    }
    Service->ApplyQueue();
  } catch (...) {
    LogSwallowed("TReadState");
  }
}

TIDO TReadState::NextListIDO() {
  TLockGuard guard(Service->StateLock());
  return Parent() != nullptr ? Parent()->NextListIDO() : Service->DataStore()->NextListIDO;
}

TIDO TReadState::NextObjIDO() {
  TLockGuard guard(Service->StateLock());
  return Parent() != nullptr ? Parent()->NextObjIDO() : Service->DataStore()->NextObjIDO;
}

TObjAccess* TReadState::GetObject(TIDO ido) {
  TLockGuard guard(Service->StateLock());
  if (Parent() != nullptr) return Parent()->GetObject(ido);
  auto access = std::make_unique<TReadObjAccess>(Service, ido);
  access->Obj = Service->CacheGet(ido);
  return access.release();
}

// --- TCustomWriteState ---

TCustomWriteState::TCustomWriteState(TSimpleService* service) : TState(service) {
  InitState();
  InitWrite();
}

TCustomWriteState::~TCustomWriteState() {
  try {
    TLockGuard guard(Service->StateLock());
    FinishWrite();
  } catch (...) {
    LogSwallowed("TCustomWriteState");
  }
}

void TCustomWriteState::InitWrite() {
  accesses_.clear();
  index_.clear();
  sorted_ = true;
  if (Parent() != nullptr) {
    next_obj_ = Parent()->next_obj_;
    next_list_ = Parent()->next_list_;
  } else {
    next_obj_ = Service->data_store_->NextObjIDO;
    next_list_ = Service->data_store_->NextListIDO;
  }
  ++DBVersion;
}

void TCustomWriteState::FinishWrite() {
  if (finished_) return;
  finished_ = true;
  // A state freed with accesses in use is still freed whole: raising here would leave the writer
  // lock taken and the state counted for good. The accesses are logged.
  CheckReleased(false);
  ClearAccesses();
  FinishState();
}

void TCustomWriteState::ClearAccesses() {
  std::vector<std::unique_ptr<TWriteObjAccess>> accesses;
  accesses.swap(accesses_);
  index_.clear();
  sorted_ = true;
  accesses.clear();  // each access drops its source
  open_accesses_ = 0;
}

TWriteObjAccess* TCustomWriteState::FindAccess(TIDO ido) const {
  if (index_.empty()) {
    for (const auto& access : accesses_)
      if (access->IDO == ido) return access.get();
    return nullptr;
  }
  auto it = index_.find(ido);
  return it != index_.end() ? it->second : nullptr;
}

TWriteObjAccess* TCustomWriteState::AddAccess(std::unique_ptr<TWriteObjAccess> access) {
  TWriteObjAccess* added = access.get();
  const bool sorted = accesses_.empty() || accesses_.back()->IDO <= added->IDO;
  if (accesses_.capacity() == 0) accesses_.reserve(kLinearAccesses);
  accesses_.push_back(std::move(access));
  try {
    if (!index_.empty()) {
      index_.emplace(added->IDO, added);
    } else if (accesses_.size() > kLinearAccesses) {
      index_.reserve(accesses_.size() * 2);
      for (const auto& each : accesses_) index_.emplace(each->IDO, each.get());
    }
  } catch (...) {
    // The index holds every access or none: without the new one it is as it was.
    index_.erase(added->IDO);
    if (accesses_.size() == kLinearAccesses + 1) index_.clear();
    access = std::move(accesses_.back());
    accesses_.pop_back();
    throw;
  }
  if (!sorted) sorted_ = false;
  return added;
}

TWriteObjAccess* TCustomWriteState::FindOrAddAccess(TIDO ido) {
  if (TWriteObjAccess* found = FindAccess(ido)) return found;
  return AddAccess(std::make_unique<TWriteObjAccess>(this, ido));
}

const std::vector<std::unique_ptr<TWriteObjAccess>>& TCustomWriteState::SortedAccesses() {
  if (!sorted_) {
    std::sort(accesses_.begin(), accesses_.end(),
              [](const std::unique_ptr<TWriteObjAccess>& a, const std::unique_ptr<TWriteObjAccess>& b) {
                return a->IDO < b->IDO;
              });
    sorted_ = true;
  }
  return accesses_;
}

TObjAccess* TCustomWriteState::GetObject(TIDO ido) {
  TLockGuard guard(Service->StateLock());
  TWriteObjAccess* access = FindAccess(ido);
  if (access == nullptr) {
    auto made = std::make_unique<TWriteObjAccess>(this, ido);
    if (carrier_ != nullptr) {
      auto* borrowed = static_cast<TWriteObjAccess*>(carrier_->GetObject(ido));
      made->Borrowed = borrowed;
      made->Obj = borrowed->Obj;
      made->Source = kSourceCarrier;
    } else if (Parent() != nullptr) {
      TObjAccess* from = Parent()->GetObject(ido);
      PObj copy = nullptr;
      try {
        copy = ObjCopy(from->Obj);
      } catch (...) {
        from->Release();
        throw;
      }
      made->Obj = copy;
      made->Source = kSourceOwn;
      from->Release();
    } else {
      made->Obj = Service->CacheGet(ido);
      made->Source = kSourceCache;
    }
    access = AddAccess(std::move(made));
  }
  if (access->Deleted) RaiseError("Объект удален в этом состоянии");
  ++access->UseCount;
  ++open_accesses_;
  return access;
}

void TCustomWriteState::Attach(TCustomWriteState* carrier) {
  const bool same_class = carrier != nullptr && typeid(*carrier) == typeid(*this);
  const bool temp_in_write =
      carrier != nullptr && typeid(*this) == typeid(TTempState) && typeid(*carrier) == typeid(TWriteState);
  if (!same_class && !temp_in_write) RaiseError("Классы вкладываемого и носителя должны совпадать");
  carrier_ = carrier;
  next_obj_ = carrier->next_obj_;
  next_list_ = carrier->next_list_;
}

void TCustomWriteState::Apply() { ApplyChanges(); }

void TCustomWriteState::PutObject(TIDO ido, const PObj obj) {
  TLockGuard guard(Service->StateLock());
  TObjHolder copy(ObjCopy(obj));
  TWriteObjAccess* access = FindOrAddAccess(ido);
  access->DropSource();
  access->Obj = copy.release();
  access->Deleted = false;
  const uint8_t kind = IDOKind(ido);
  if (kind == kIDOObject) {
    if (ido >= next_obj_) next_obj_ = NextIDO(kIDOObject, ido);
  } else if (IDONumber(ido) >= IDONumberOfKind(next_list_, kIDOList)) {
    next_list_ = NextIDO(kIDOList, ido);
  }
}

void TCustomWriteState::PutOwned(TIDO ido, PObj obj) {
  TLockGuard guard(Service->StateLock());
  TWriteObjAccess* access = FindOrAddAccess(ido);
  access->DropSource();
  access->Obj = obj;
  access->Deleted = false;
}

void TCustomWriteState::MarkDeleted(TIDO ido) {
  TLockGuard guard(Service->StateLock());
  TWriteObjAccess* access = FindOrAddAccess(ido);
  if (access->UseCount > 0) RaiseError("Объект еще используется");
  access->DropSource();
  access->Deleted = true;
}

TIDO TCustomWriteState::NewID(uint8_t kind) {
  TIDO result;
  switch (kind) {
    case kIDOObject:
      result = next_obj_++;
      break;
    case kIDOList:
      result = next_list_--;
      break;
    default:
      RaiseCaseError("AKind", kind);
  }
  if (!(next_obj_ < next_list_)) RaiseError("Дескрипторы закончились");
  return result;
}

void TCustomWriteState::TakeIDOsFromBase() {
  if (carrier_ != nullptr) {
    next_obj_ = carrier_->next_obj_;
    next_list_ = carrier_->next_list_;
  } else if (Parent() != nullptr) {
    next_obj_ = Parent()->next_obj_;
    next_list_ = Parent()->next_list_;
  } else {
    next_obj_ = Service->data_store_->NextObjIDO;
    next_list_ = Service->data_store_->NextListIDO;
  }
}

void TCustomWriteState::Reset() {
  TLockGuard guard(Service->StateLock());
  CheckReleased(true);
  ClearAccesses();
  TakeIDOsFromBase();
}

bool TCustomWriteState::CheckReleased(bool do_raise) {
  bool found = false;
  for (const auto& access : SortedAccesses()) {
    if (access->UseCount <= 0) continue;
    if (!found) SimpleDataServiceLog().Write("Не все объекты освобождены: ");
    found = true;
    SimpleDataServiceLog().WriteFmt("IDO=%d, Count=%d", static_cast<int32_t>(access->IDO), access->UseCount);
  }
  if (found && do_raise) RaiseError("не все объекты освобождены");
  return !found;
}

void TCustomWriteState::ApplyChanges() {
  CheckReleased(true);
  TLockGuard guard(Service->StateLock());
  if (carrier_ != nullptr) {
    for (auto& access : SortedAccesses()) {
      if (access->Deleted) {
        carrier_->MarkDeleted(access->IDO);
      } else if (access->Obj != nullptr && access->Source == kSourceOwn) {
        carrier_->PutOwned(access->IDO, access->Obj);
        access->Obj = nullptr;
      }
    }
    // The carrier never takes back identifiers that it or this state handed out.
    carrier_->next_obj_ = std::max(carrier_->next_obj_, next_obj_);
    carrier_->next_list_ = std::min(carrier_->next_list_, next_list_);
  } else {
    if (Service->read_only_) RaiseError(kReadOnlyText);
    SetLocked(false);
    if (Parent() != nullptr || Service->locked_roots_ > 0) {
      Service->QueueVersion(this);
      // Stored later, but durable now: its transaction is.
      if (Service->journal_ != nullptr) Service->journal_->FinishWrite();
    } else {
      Service->StoreVersion(this);
    }
  }
  ClearAccesses();
}

void TCustomWriteState::ApplyAndFree() {
  Apply();
  delete this;
}

// --- TWriteState ---

TWriteState::TWriteState(TSimpleService* service) : TCustomWriteState(service, TNoInit{}) {
  StartTick = GetTickCount();
  TLockUntilKept writer(Service->WriterLock());  // the destructor leaves it
  {
    TLockGuard guard(Service->StateLock());
    InitState();
    InitWrite();
  }
  writer.Keep();
  writer_entered_ = true;
}

TWriteState::~TWriteState() {
  try {
    {
      TLockGuard guard(Service->StateLock());
      FinishWrite();
    }
    Service->ApplyQueue();
  } catch (...) {
    LogSwallowed("TWriteState");
  }
  if (writer_entered_) Service->WriterLock().Leave();
}

void TWriteState::Apply() {
  ApplyChanges();
  if (Carrier() == nullptr) Service->DeactivateTempStates();
}

// --- TTempState ---

TTempState::TTempState(TSimpleService* service) : TCustomWriteState(service, TNoInit{}) {
  TLockGuard guard(Service->StateLock());
  InitState();
  InitWrite();
  active_ = true;
}

TTempState::~TTempState() {
  try {
    {
      TLockGuard guard(Service->StateLock());
      FinishWrite();
    }
    Service->ApplyQueue();
  } catch (...) {
    LogSwallowed("TTempState");
  }
}

void TTempState::Apply() {
  if (Carrier() == nullptr) RaiseError("Для временного самого нижнего уровня недопустимо применение");
  ApplyChanges();
}

void TTempState::Lock() {
  TLockGuard guard(Service->StateLock());
  ++user_locks_;
}

void TTempState::Unlock() {
  TLockGuard guard(Service->StateLock());
  if (user_locks_ <= 0) RaiseError("Состояние не заперто");
  --user_locks_;
}

void TTempState::SetActive(bool active) {
  TLockGuard guard(Service->StateLock());
  active_ = active;
  if (!active) Reset();
}

// --- TSimpleService ---

TSimpleService::~TSimpleService() {
  try {
    if (IsOpen()) Shutdown();
  } catch (...) {
    LogSwallowed("TSimpleService");
  }
}

std::vector<TState*> TSimpleService::States() {
  TLockGuard guard(state_list_lock_);
  return states_;
}

void TSimpleService::SetReexecJournal(std::unique_ptr<TUnitaryTransactStore> journal) {
  reexec_ = std::move(journal);
}

bool TSimpleService::ReexecValid() {
  if (!reexec_ || !journal_) return false;
  // One that starts at 1 over a main journal that holds transactions ran already (the open moves
  // what waits of any journal that reaches back to right after the main journal): running it again
  // would commit its transactions twice.
  return reexec_->FirstID() == journal_->LastID() + 1;
}

PObj TSimpleService::CacheGet(TIDO ido) {
  TLockGuard guard(cache_lock_);
  if (!cache_) RaiseError("Сервис данных не открыт");
  return cache_->CountedGet(ido);
}

void TSimpleService::CacheRelease(TIDO ido) {
  TLockGuard guard(cache_lock_);
  if (cache_) cache_->CountedRelease(ido);
}

void TSimpleService::Open() {
  // An earlier Open that failed half-way leaves its stores for Shutdown; start from nothing.
  FreeStores();
  read_only_ = false;
  try {
    OpenStores();
    CutDataToJournal();
    MoveWaitingTransactions();
    PickReexecJournal();
    MatchDataToJournal();
    MakeCache();
  } catch (...) {
    FreeStores();
    throw;
  }
}

void TSimpleService::OpenStores() {
  journal_ = std::make_unique<TUnitaryTransactStore>(JournalName);
  const int32_t kind = QXGlobalInfo().SimpleStoreKind();
  switch (kind) {
    case 1:
      data_store_ = std::make_unique<TUnitaryStore>(DataStoreName, false);
      break;
    case 2:
      data_store_ = std::make_unique<TFileStore>(DataStoreName);
      break;
    default:
      RaiseCaseError("GlobalInf.SimpleStoreKind", kind);
  }
}

void TSimpleService::LogVersions() const {
  const TSysLog& log = SimpleDataServiceLog();
  log.Write(std::string(67, '='));
  log.Write("Персональный сервис собирается отбросить последние версии данных...");
  log.Write("Версия транзакций: " + std::to_string(static_cast<uint32_t>(journal_->LastID())));
  log.Write("Версия данных: " + std::to_string(data_store_->DBState));
}

void TSimpleService::CutDataToJournal() {
  const TSysLog& log = SimpleDataServiceLog();
  const uint32_t t = static_cast<uint32_t>(journal_->LastID());
  const uint32_t d = data_store_->DBState;
  if (t < d) {
    LogVersions();
    if (d - t == 1) {
      log.Write("Откидывается одно состояние данных");
      data_store_->CutToVersion(t);
    } else if (QXGlobalInfo().CanMultiCut()) {
      log.Write("Опасная операция для данных.... начинается");
      data_store_->CutToVersion(t);
      log.Write("Опасная операция для данных.... завершена");
    } else {
      log.Write("Решение не может быть принято автоматически, выход");
      RaiseError(
          "Автоматический запуск не возможен. Есть возможность разрешить запуск с отсечением последних "
          "состояний. ключ: CanMultiCut");
    }
  }
}

void TSimpleService::MoveWaitingTransactions() {
  const TSysLog& log = SimpleDataServiceLog();
  if (static_cast<uint32_t>(journal_->LastID()) > data_store_->DBState) {
    LogVersions();
    log.Write("Подготовка к малому переисполнению");
    PrepareReexec(static_cast<int32_t>(data_store_->DBState + 1));
  } else {
    // A re-execution cut short after its data caught up with the journal: what it had not reached
    // yet waits on, starting right after the journal.
    const int32_t last = journal_->LastID();
    std::unique_ptr<TUnitaryTransactStore> pending = ReexecCutShort(last);
    const bool reaches_back = pending != nullptr && pending->FirstID() <= last;
    pending.reset();  // closed before its file is read again
    if (reaches_back) PrepareReexec(last + 1);
  }
}

void TSimpleService::PickReexecJournal() {
  // A file of a preparation that never ended is no journal at all.
  if (FileExists(ReexecWorkName()) && !DeleteFile(ReexecWorkName())) RaiseError("not DeleteFile");
  // Transactions whose file could not take the re-execution name wait in the temporary file; it
  // supersedes what is left under the name unless that reaches further (see ReexecCutShort).
  const std::string temp = ReexecTempName();
  reexec_ = ReexecCutShort(journal_->LastID());
  if (reexec_ && (reexec_->FileName() != NormalizePath(temp) || !ReexecValid())) reexec_.reset();
  if (reexec_) {
    if (FileExists(ReexecName) && !DeleteFile(ReexecName)) RaiseError("not DeleteFile");
  } else {
    // Whatever else lies under the temporary name was moved on or re-executed already.
    if (FileExists(temp) && !DeleteFile(temp)) RaiseError("not DeleteFile");
    if (FileExists(ReexecName)) reexec_ = std::make_unique<TUnitaryTransactStore>(ReexecName);
    if (reexec_ && !ReexecValid()) {
      reexec_.reset();
      RemoveFileOrDir(ReexecName);
    }
  }
}

void TSimpleService::MatchDataToJournal() {
  const TSysLog& log = SimpleDataServiceLog();
  if (QXGlobalInfo().ClearTrans()) {
    // The journal keeps its last record only: the data must hold every version before it.
    data_store_->FlushCommitted();
    journal_->Compact();
  }

  if (static_cast<uint32_t>(journal_->LastID()) != data_store_->DBState) {
    LogVersions();
    log.Write("Подготовка к малому переисполнению");
    RaiseError("Версии данных и транзакций не совпадают");
  }

  data_store_->Reassemble();

  // A commit: the transaction's record, then the journal's head; the data follows lazily (see
  // the header).
  journal_->SetDeferredFlush(true);
  data_store_->JournalCovers = true;
  TCustomDataStore* data = data_store_.get();
  journal_->BeforeCut = [data] { data->FlushCommitted(); };
}

void TSimpleService::OpenReadOnly() {
  FreeStores();
  read_only_ = true;
  try {
    journal_ = std::make_unique<TUnitaryTransactStore>(JournalName, TReadOnly{});
    const int32_t kind = QXGlobalInfo().SimpleStoreKind();
    switch (kind) {
      case 1:
        data_store_ = std::make_unique<TUnitaryStore>(DataStoreName, TReadOnly{});
        break;
      case 2:
        data_store_ = std::make_unique<TFileStore>(DataStoreName, TReadOnly{});
        break;
      default:
        RaiseCaseError("GlobalInf.SimpleStoreKind", kind);
    }
    const int32_t last = journal_->LastID();
    if (static_cast<uint32_t>(last) != data_store_->DBState) RaiseError(kReexecNeededText);
    // What Open would take as the re-execution journal (a file that reaches past the main journal
    // and back to right after it, or before).
    auto waits = [last](const std::string& name) {
      if (!FileExists(name)) return false;
      TUnitaryTransactStore waiting(name, TReadOnly{});
      const int32_t first = waiting.FirstID();
      return first != 0 && first <= last + 1 && waiting.LastID() > last;
    };
    bool temp_waits = false;
    try {
      temp_waits = waits(ReexecTempName());
    } catch (const std::exception&) {
      // unreadable: Open deletes it (see PendingTemp)
    }
    if (temp_waits || waits(ReexecName)) RaiseError(kReexecNeededText);
    MakeCache();
  } catch (...) {
    FreeStores();
    throw;
  }
}

void TSimpleService::MakeCache() {
  cache_ = std::make_unique<TDATAdvCache>();
  TCustomDataStore* store = data_store_.get();
  cache_->Loader = [store](TIDO ido) { return store->ReadObject(ido); };
}

std::string TSimpleService::ReexecTempName() const { return ReexecName + "tmp"; }
std::string TSimpleService::ReexecWorkName() const { return ReexecName + "tmp2"; }

std::unique_ptr<TUnitaryTransactStore> TSimpleService::PendingIn(const std::string& name, int32_t last) {
  if (!FileExists(name)) return nullptr;
  auto earlier = std::make_unique<TUnitaryTransactStore>(name);
  const int32_t first = earlier->FirstID();
  if (first == 0 || first > last + 1 || earlier->LastID() <= last) return nullptr;
  return earlier;
}

std::unique_ptr<TUnitaryTransactStore> TSimpleService::PendingTemp(int32_t last) {
  try {
    return PendingIn(ReexecTempName(), last);
  } catch (const std::exception&) {
    // Unreadable: not a file this engine put there whole (see PrepareReexec).
    return nullptr;
  }
}

std::unique_ptr<TUnitaryTransactStore> TSimpleService::ReexecCutShort(int32_t last) {
  std::unique_ptr<TUnitaryTransactStore> temp = PendingTemp(last);
  if (!temp) return PendingIn(ReexecName, last);
  // A temporary file is made from the one under the name and reaches as far at least. One that
  // stops short is the beginning an earlier writer left when it was stopped while it wrote the
  // file in place: the one under the name holds the rest.
  try {
    std::unique_ptr<TUnitaryTransactStore> named = PendingIn(ReexecName, last);
    if (named && named->LastID() > temp->LastID()) return named;
  } catch (const std::exception&) {
    // the temporary file stands for it
  }
  return temp;
}

void TSimpleService::PrepareReexec(int32_t first_id) {
  const std::string temp = ReexecTempName();
  const std::string work = ReexecWorkName();
  const int32_t last = journal_->LastID();
  std::unique_ptr<TUnitaryTransactStore> earlier = ReexecCutShort(last);
  // Written under a name that no open trusts, and given a trusted name only once it is complete
  // and on the device: a stop at any point leaves the earlier files as they were.
  if (FileExists(work) && !DeleteFile(work)) RaiseError("not DeleteFile");
  // Synced once, with the last record.
  const int32_t final_id = earlier ? earlier->LastID() : last;
  {
    TUnitaryTransactStore target(work);
    if (first_id <= last) {
      int32_t id = 0;
      bool reached_last = false;
      while (journal_->ReadNext(id)) {
        // Id 0 would restart the reading: no record of a sound journal carries it.
        if (id == 0) RaiseDamaged(JournalName, journal_->Cursor(), "запись с номером 0");
        if (id >= first_id) target.Write(id, journal_->Current(), id != final_id);
        if (id == last) {
          reached_last = true;
          break;
        }
      }
      if (!reached_last) RaiseDamaged(JournalName, journal_->Cursor(), "последняя запись не найдена");
    }
    if (earlier) {
      int32_t id = 0;
      bool reached_last = false;
      while (earlier->ReadNext(id)) {
        if (id > last) target.Write(id, earlier->Current(), id != final_id);
        if (id == final_id) {
          reached_last = true;
          break;
        }
      }
      if (!reached_last) RaiseDamaged(earlier->FileName(), earlier->Cursor(), "последняя запись не найдена");
    }
  }
  earlier.reset();  // closed before its name is taken
  // The complete file replaces whatever the temporary name held in one step. Nothing is cut from
  // the main journal yet: failing here, the next open prepares the same again.
  if (!RenameFile(work, temp)) RaiseError("not RenameFile");
  SyncFolderOf(temp);
  // The transactions leave the main journal only once their new file is in place: a crash in
  // between finds the main journal still ahead and prepares the same file again. When the file
  // cannot take its name, they stay in the synced temporary file, which Open takes as the
  // re-execution journal (and every later Open until they are re-executed): nothing is lost, and the
  // ids they hold are taken by their own re-execution only.
  if (RenameFile(temp, ReexecName)) {
    SyncFolderOf(ReexecName);
  } else {
    SimpleDataServiceLog().Write("Не удалось сформировать файл переисполнения... переисполнения не будет");
  }
  if (first_id <= last) journal_->TruncateAfter(first_id - 1);
}

void TSimpleService::Shutdown() {
  if (open_states_ != 0) SimpleDataServiceLog().Write("SimpleDataServiceShutdown: есть незакрытые состояния");
  {
    TLockGuard guard(state_lock_);
    // Queued versions are not stored: their transactions are in the journal, which the next Open
    // finds ahead of the data. The queue is dropped, newest first, as far as no living state reads
    // through a version; the rest stay with their readers, out of the queue, so that they can never
    // reach the stores of a later Open.
    TCustomWriteState* holder = queue_head_;
    queue_head_ = nullptr;
    while (holder != nullptr && holder->UseCount == 0 && holder->open_accesses_ == 0) {
      TCustomWriteState* older = holder->Parent();
      for (TState* other : States())
        if (other != holder && other->Parent() == holder) other->SetParent(nullptr);
      delete holder;
      holder = older;
    }
  }
  FreeStores();
}

void TSimpleService::FreeStores() {
  TLockGuard guard(state_lock_);
  if (journal_) {
    // A transaction journalled without its version is finished while the data store still stands.
    try {
      journal_->FinishWrite();
    } catch (const std::exception& e) {
      SimpleDataServiceLog().Write(std::string("Запись транзакции не завершена: ") + e.what());
    }
    journal_->BeforeCut = nullptr;
  }
  {
    TLockGuard cache_guard(cache_lock_);
    cache_.reset();
  }
  data_store_.reset();
  journal_.reset();
  reexec_.reset();
}

void TSimpleService::StoreVersion(TCustomWriteState* state) {
  TLockGuard guard(state_lock_);
  if (!IsOpen()) RaiseError("Сервис данных не открыт");
  auto written = [](const std::unique_ptr<TWriteObjAccess>& a) {
    return a->Deleted || (a->Obj != nullptr && a->Source == kSourceOwn);
  };
  // Every cached record the version replaces must be free before the first write: a version is
  // stored whole or not at all.
  {
    TLockGuard cache_guard(cache_lock_);
    for (const auto& access : state->SortedAccesses()) {
      if (!written(access)) continue;
      const TAdvCacheRec* rec = cache_->Find(access->IDO);
      if (rec != nullptr && rec->UseCount > 0) RaiseError("Объект используется");
    }
  }
  TCustomDataStore& store = *data_store_;
  store.BeginVersion();
  for (const auto& access : state->SortedAccesses()) {
    if (!written(access)) continue;
    if (access->Deleted)
      store.DeleteObject(access->IDO);
    else
      store.WriteStamped(access->IDO, access->Obj);
    TLockGuard cache_guard(cache_lock_);
    cache_->Remove(access->IDO);
  }
  store.CommitVersionAfter([this] { journal_->FinishWrite(); });
  store.NextObjIDO = state->next_obj_;
  store.NextListIDO = state->next_list_;
}

void TSimpleService::QueueVersion(TCustomWriteState* state) {
  TLockGuard guard(state_lock_);
  auto* holder = new TCustomWriteState(this);
  holder->SetLocked(false);
  holder->accesses_.swap(state->accesses_);
  holder->index_.swap(state->index_);
  std::swap(holder->sorted_, state->sorted_);
  for (auto& access : holder->accesses_) access->State = holder;
  holder->SetParent(state->Parent());
  holder->next_obj_ = state->next_obj_;
  holder->next_list_ = state->next_list_;
  holder->queued_ = true;
  if (queue_head_ != nullptr) queue_head_->newer_ = holder;
  queue_head_ = holder;
}

void TSimpleService::ApplyQueue() {
  TLockGuard guard(state_lock_);
  // The flag is read under the lock: a run of another thread is waited for, a nested run of this
  // thread returns at once.
  if (applying_queue_ || !IsOpen()) return;
  TValueScope<bool> applying(applying_queue_, true);
  if (queue_head_ != nullptr && locked_roots_ == 0) {
    TCustomWriteState* state = queue_head_;
    int32_t steps = 0;
    while (state->Parent() != nullptr) {
      state = state->Parent();
      ++steps;
    }
    if (steps > 100) SimpleDataServiceLog().WriteFmt("Длина очереди НЕпримененных состояний = %d", steps);
    while (state != nullptr && state->UseCount == 0 && state->open_accesses_ == 0) {
      StoreVersion(state);
      TCustomWriteState* newer = state->newer_;
      if (newer != nullptr) newer->SetParent(nullptr);
      // States no longer locked on the stored version (temporary states that were deactivated)
      // must not keep a pointer to it.
      for (TState* other : States())
        if (other != state && other->Parent() == state) other->SetParent(nullptr);
      delete state;
      state = newer;
    }
    if (state == nullptr) queue_head_ = nullptr;
  }
}

void TSimpleService::DeactivateTempStates() {
  TLockGuard guard(state_lock_);
  TLockGuard list_guard(state_list_lock_);
  // Newest first: nested states give their borrowed objects back before their carriers are checked.
  for (auto it = states_.rbegin(); it != states_.rend(); ++it) {
    auto* temp = dynamic_cast<TTempState*>(*it);
    if (temp == nullptr || temp->IsLocked()) continue;
    // A temporary state with accesses in use is left alone: resetting it would pull objects from
    // under its user, and the write state's changes are applied already.
    if (temp->OpenAccessCount() > 0) {
      SimpleDataServiceLog().Write("Временное состояние с открытыми объектами не деактивировано");
      continue;
    }
    temp->SetLocked(false);
    temp->SetActive(false);
  }
}

}  // namespace qx::personal
