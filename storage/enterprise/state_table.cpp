/*
 * Keeps a ring of database versions and the sessions that read and write them. A read session pins
 * the newest closed version. An outermost write session takes the next slot and collects modified
 * cells, which Apply puts on the write queue; closing the session makes its version Last. Absorb
 * then moves Base forward over versions nobody pins and points the DAT at their newer editions.
 * Lookups run from a datum's first cell to the edition visible to the session and then to a cell
 * it may work on, with the session classes overriding these steps. Slots and counters belong to
 * MainLock, cells and edition links to CellLock, which is taken second.
 */
#include "storage/enterprise/state_table.h"

#include <algorithm>
#include <chrono>

#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "platform/clock.h"
#include "platform/format.h"
#include "platform/thread.h"
#include "storage/enterprise/service_control.h"
#include "storage/service_errors.h"

namespace qx::enterprise {

namespace {

constexpr std::string_view kChannel = "ControlAccess";

int32_t ThreadIdText() { return static_cast<int32_t>(CurrentThreadId()); }

}  // namespace

// --- TStateTable ---

TStateTable::~TStateTable() {
  for (TStateRec& rec : slots_) delete rec.TempSessions;
}

// SIDs start at 1, so the array has one element more than the ring has slots and element 0 stays
// unused. The ring begins with one version, slot 1, which is Base and Last at once. The store
// keeps the next free numbers while a slot keeps the last ones given out, hence PrevIDO.
void TStateTable::Start(TServiceControl* owner) {
  Owner = owner;
  slot_count_ = owner->Parameters()->SessionCount;
  slots_.assign(static_cast<size_t>(slot_count_) + 1, TStateRec{});
  Count = 1;
  Base = 1;
  Last = 1;
  Transact = 0;
  WriteQueueHead = WriteQueueTail = 0;
  TCustomQXStore* store = owner->Store();
  TStateRec& first = slots_[1];
  first.LastObjIDO = PrevIDO(kIDOObject, store->NextObjIDO);
  first.LastListIDO = PrevIDO(kIDOList, store->NextListIDO);
  first.DBVer = store->DBVersion;
  SlotFree.SetEvent();
}

// A clean end needs a ring shrunk to one version, with no reader, temporary session or writer on
// it and an empty write queue.
void TStateTable::Stop() {
  TRankedGuard guard(MainLock);
  const TStateRec& base = Slot(Base);
  if (Base != Last || base.StCount > 0 || base.TempSessions != nullptr || Transact != 0 ||
      WriteQueueHead != WriteQueueTail)
    ServiceMessage(this, "Некоорректное завершение! Есть открытые состояния");
}

// Raises an error for a SID outside 1..slot_count_, so a session that never got a slot (SID 0)
// cannot reach the unused element.
TStateRec& TStateTable::Slot(uint32_t sid) {
  if (sid < 1 || sid > slot_count_)
    ServiceError(this, Format("%d: Некорректный SID! = %d", {ThreadIdText(), static_cast<int32_t>(sid)}),
                 kSvcErrBadSID);
  return slots_[sid];
}

// The event mirrors the ring's state: set while a slot is free, reset while the ring is full. It
// must follow each change of Count, or a writer waiting in TakeNextSlot sleeps on or wakes for
// nothing.
void TStateTable::UpdateSlotFree() {
  if (Count < slot_count_)
    SlotFree.SetEvent();
  else
    SlotFree.ResetEvent();
}

// Copied under one hold of MainLock, so the counters and the slots belong to the same moment.
TStateTableStatistic TStateTable::Statistic() {
  TRankedGuard guard(MainLock);
  TStateTableStatistic s;
  s.Count = Count;
  s.Base = Base;
  s.Last = Last;
  s.Transact = Transact;
  s.TransactWaitedCnt = TransactWaitedCnt;
  s.Absorbing = Absorbing;
  s.Slots = slots_;
  return s;
}

// Callers hold MainLock. With Base 1, Last 3, Count 3 and nobody on versions 1 and 2, the loop
// absorbs the cells of 2, then those of 3, and ends with Base 3 and Count 1. The flag turns away
// nested calls: closing a temporary session below can come back here, and other threads may call
// while the lock is left for the wait.
void TStateTable::Absorb() {
  if (Absorbing) return;
  Absorbing = true;
  // Clears the flag on each way out, the early returns and exceptions included; left set, it would
  // end absorption for good.
  struct TReset {
    bool& flag;
    ~TReset() { flag = false; }
  } reset{Absorbing};
  TServiceParameters* parameters = Owner->Parameters();
  // Never past Last: a version applied by a write session that has not closed yet is not Last, and
  // read sessions opened meanwhile pin Last; absorbing that version would move the DAT to editions
  // newer than what those sessions may see. Its writer's close makes it Last and absorbs it.
  while (Slot(Base).StCount <= 0 && Count != 1 && Base != Last) {
    TStateRec* base = &Slot(Base);
    if (base->TempSessions != nullptr) {
      // Temporary sessions may keep the base while the ring has room. With 10 slots the absorption
      // gives up while Count is below 9 and starts closing sessions at 9.
      if (Count < slot_count_ - 1) return;
      TSignalList* list = base->TempSessions;
      // The use count keeps the list alive while MainLock is left: the last session to unregister
      // then sets the signal but leaves freeing the list to this call.
      list->IncUse();
      {
        // Sessions need MainLock to close, so waiting with it held would block the very threads
        // waited for.
        TRankedUnlock unlock(MainLock);
        TRankedLock::CheckNoneHeldFrom(lrMain);
        list->Signal.WaitFor(parameters->WaitCloseTS);
      }
      // Close what is still listed; a locked session stops the absorption.
      while (list->Count() > 0) {
        auto* session = static_cast<TTempState*>(list->Get(0));
        // A session whose owner holds one of its cells cannot be closed under the owner's hands:
        // its cells would be freed while in use. It holds the absorption as a locked one does.
        if (session->LockCount > 0 || session->HasHeldCells()) {
          list->DecUse();
          return;
        }
        session->CloseSession();
        // A session left at the front would be tried again without end.
        if (list->Count() > 0 && list->Get(0) == session) list->Delete(0);  // closing failed
      }
      list->DecUse();
      delete list;
      Slot(Base).TempSessions = nullptr;
      continue;  // look at the base again: it may have gained sessions meanwhile
    }
    uint16_t next = NextSID(Base);
    TStateRec& rec = Slot(next);
    {
      TRankedGuard cells(Owner->CellTable->CellLock());
      TStaticObjAccess* cell = Owner->CellTable->Cell(rec.First);
      // The write queue links the cells of successive versions into one chain, so the walk ends at
      // the first cell of another version and not just at the chain's end.
      while (cell != nullptr && cell->GetDBVersion() == rec.DBVer) {
        TStaticObjAccess* after = Owner->CellTable->Cell(cell->FNext);
        AbsorpObject(cell);
        cell = after;
      }
    }
    Base = next;
    --Count;
    Owner->WriteManager->Signal();
    // Wakes a writer that waits for a slot.
    UpdateSlotFree();
  }
}

// Makes the cell the base edition of its datum; the caller holds CellLock. If the DAT names cell
// 12 for a datum and the absorbed edition is cell 30, the entry changes to 30, and 12 is recycled
// once it is stored and unheld.
void TStateTable::AbsorpObject(TStaticObjAccess* cell) {
  TControlAccessTable* table = Owner->CellTable.get();
  TIDO ido = cell->GetIDO();
  TStaticObjAccess* old = table->Cell(Owner->DAT->GetCell(ido));
  Owner->DAT->SetiCache(ido, static_cast<uint32_t>(cell->Index()));
  cell->FStatus = cstBase;
  if (old == nullptr || old == cell) return;
  old->FStatus = cstOutOfSession;
  // Not yet stored, or still held: it stays, and the writer or its last user recycles it.
  if (!old->FisStored || old->FCount != 0) return;
  // A cell waiting in one of the unused chains has to leave it before it is recycled, otherwise
  // the chain would still run through it.
  if (old->FisUnused) {
    if (old->IsUnOb())
      table->UnusedObjects->Remove(old->Index());
    else
      table->UnusedCells->Remove(old->Index());
  }
  // The recycled index may soon hold another datum, so no link back to it may remain.
  if (cell->FPE == old->Index()) cell->FPE = 0;
  table->Recycle(old);
}

// --- TState ---

TState::TState(TServiceControl* control) : Control(control) {}

TObjAccess* TState::CellOf(TChainHandle handle) const { return Control->CellTable->Cell(handle); }

// Finding the cell and adding a user happen under one hold of CellLock, so it cannot be recycled
// in between. The caller gives the user back with CountDec, as ObjDelete does. The answer is null
// when the datum does not exist.
TObjAccess* TState::GetObject(TIDO ido) {
  TRankedGuard guard(Control->CellTable->CellLock());
  TObjAccess* cell = GetObjectCell(ido, false);
  if (cell == nullptr) return nullptr;
  cell->CountInc();
  TIDO found = cell->GetIDO();
  if (found != ido)
    cell->ErrorReport(Format("В ячейке ожидался ID=%d, а реально %d",
                             {static_cast<int64_t>(ido), static_cast<int64_t>(found)}));
  return cell;
}

void TState::SetExternalDBVersion(uint32_t version) {
  if (version == DBVersion) return;
  TRankedGuard guard(Control->StateTable->MainLock);
  TSysLog::WriteTo(kChannel, "Внимание! Внешнее присвоение номера состояния. Скорее всего, это исправление ошибки.");
  TSysLog::WriteFmtTo(kChannel, "Текущее=%d, Новое=%d",
                      {static_cast<int64_t>(DBVersion), static_cast<int64_t>(version)});
  // The session and its slot change together: edition lookups compare with the session's number,
  // Absorb compares cells with the slot's.
  DBVersion = version;
  Control->StateTable->Slot(SID).DBVer = version;
}

// The caller holds CellLock. The create flag matters to the first step alone; without it an
// unknown datum gives null.
TObjAccess* TState::GetObjectCell(TIDO ido, bool create) {
  TObjAccess* cell = GetFirstObjectCell(ido, create);
  if (cell == nullptr) return nullptr;
  return GetWorkObject(GetVisibleEdition(cell), ido);
}

TObjAccess* TState::GetFirstObjectCell(TIDO ido, bool create) { return FirstTableCell(ido, create); }

TObjAccess* TState::GetVisibleEdition(TObjAccess* cell) { return VisibleTableEdition(cell, VisibleLevel()); }

// Looks in the DAT, where 0 means no cell, then in the store, and last makes an empty cell if
// asked to.
TStaticObjAccess* TState::FirstTableCell(TIDO ido, bool create) {
  TControlAccessTable* table = Control->CellTable.get();
  if (uint32_t index = Control->DAT->GetCell(ido); index != 0) return table->Cell(index);
  if (Control->Store()->ObjExists(ido)) {
    TStaticObjAccess* cell = table->Cell(table->GetFreeCell());
    cell->FStatus = cstBase;
    // Until a blob is loaded FA holds the datum's number; LoadObjectFromFile replaces it with the
    // blob's address.
    cell->FA = ido;
    // Entered before the load, because the load leaves CellLock: another thread asking for the
    // same datum then finds this cell and waits for it instead of loading a second copy.
    Control->DAT->SetiCache(ido, static_cast<uint32_t>(cell->Index()));
    try {
      LoadObjectFromFile(ido, cell);
    } catch (...) {
      // Threads that waited for this load still hold the cell: it stays, unloaded, for them.
      if (cell->FCount == 0) {
        // The DAT must forget the cell before it is recycled, or the entry would lead to a cell of
        // another datum.
        Control->DAT->SetiCache(ido, 0);
        table->Recycle(cell);
      }
      throw;
    }
    return cell;
  }
  if (!create) return nullptr;
  TStaticObjAccess* cell = table->Cell(table->GetFreeCell());
  cell->FStatus = cstBase;
  cell->FMemory = camUnloaded;
  // An empty base cell has nothing to write, so it counts as stored and AbsorpObject may recycle
  // it when a real edition replaces it.
  cell->FisStored = 1;
  cell->FA = ido;
  Control->DAT->SetiCache(ido, static_cast<uint32_t>(cell->Index()));
  return cell;
}

// Walks from older to newer and stops at the first edition the session may not see. With DBVersion
// 5 and editions of versions 4, 5 and 6 the answer is 5. Uncommitted editions go by level instead,
// and a visible_level of -1 hides them whatever their level.
TObjAccess* TState::VisibleTableEdition(TObjAccess* cell, int32_t visible_level) {
  for (;;) {
    TObjAccess* newer = cell->NextEditionCell();
    if (newer == nullptr) return cell;
    bool visible = newer->FStatus == cstModification ? visible_level >= 0 && visible_level >= newer->FLevel
                                                      : newer->GetDBVersion() <= DBVersion;
    if (!visible) return cell;
    cell = newer;
  }
}

// Takes a table cell out of the unused chains and sees that its blob is loaded or awaited. Cells
// of temporary sessions are on no such chain and are left as they are. May leave CellLock for a
// time, so the caller must not rely on what it read from other cells before.
void TState::CellToWorkCondition(TObjAccess* cell) {
  if (cell->IsDynamic()) return;
  TControlAccessTable* table = Control->CellTable.get();
  if (cell->IsUnOb()) {
    table->UnusedObjects->Remove(cell->Index());
    return;
  }
  if (cell->IsUnCl()) {
    table->UnusedCells->Remove(cell->Index());
    LoadObjectFromFile(cell->GetIDO(), cell);
    return;
  }
  if (cell->FMemory == camLoading) {
    WaitLoading(cell);
    return;
  }
  if (cell->FMemory == camUnloaded && cell->FisUnused) table->UnusedCells->Remove(cell->Index());
  if (cell->FMemory == camUnloaded) {
    TIDO ido = cell->GetIDO();
    // A datum the store does not know yet, such as one just created, stays unloaded.
    if (Control->Store()->ObjExists(ido)) LoadObjectFromFile(ido, cell);
  }
}

// Called under CellLock, which is left during the read so that other threads can go on. The
// loading mark makes them wait for this cell, and the extra user keeps it from being recycled.
void TState::LoadObjectFromFile(TIDO ido, TObjAccess* cell) {
  TControlAccessTable* table = Control->CellTable.get();
  uint8_t memory_before = cell->FMemory;
  cell->SetMemory(camLoading);
  ++cell->FCount;
  PObj blob = nullptr;
  try {
    // The unlock object lives inside the try block, so CellLock is held again before the catch
    // block touches the cell.
    TRankedUnlock unlock(table->CellLock());
    blob = Control->Store()->ObjRead(ido);
  } catch (...) {
    --cell->FCount;
    cell->FMemory = memory_before;
    throw;
  }
  bool static_flag = cell->FStatus != cstModification;
  // May move the blob, so FA is set from it afterwards. A modification's blob is not asked into
  // the static block, since it is not committed yet.
  Control->Cache->CacheBlob(blob, static_flag);
  --cell->FCount;
  cell->FMemory = camAccess;
  cell->FisStored = 1;
  cell->FA = reinterpret_cast<uintptr_t>(blob);
}

// Polls rather than waiting for a signal, ten times at most: with WaitGetObject at 100 the timeout
// error comes after about 1000. The user added here pins the cell while CellLock is left and is
// taken off before the error too.
void TState::WaitLoading(TObjAccess* cell) {
  TControlAccessTable* table = Control->CellTable.get();
  ++cell->FCount;
  int sleeps = 0;
  while (cell->FMemory == camLoading) {
    if (sleeps == 10) {
      --cell->FCount;
      ServiceError(this, "Не дождались загрузки!", kSvcErrTimeout, true, true, false);
    }
    // Taken back at the end of each round, so the loop condition reads FMemory under the lock.
    TRankedUnlock unlock(table->CellLock());
    TRankedLock::CheckNoneHeldFrom(lrCell);
    Sleep(Control->Parameters()->WaitGetObject);
    ++sleeps;
  }
  --cell->FCount;
}

// Links a new edition directly behind a cell. Putting 20 between 12 and 30 gives 12, 20, 30 in
// both directions. The user added to the older cell at the end belongs to the new one, which reads
// through it until it gets a blob of its own; ObjPut then gives that user back.
void TState::InsertAfter(TObjAccess* cell, TObjAccess* newer) {
  newer->FPE = cell->Index();
  newer->FNE = cell->FNE;
  if (TObjAccess* after = cell->NextEditionCell(); after != nullptr) {
    after->FPE = newer->Index();
    // A redirected newer edition pinned the cell it read through; it reads through the new cell now,
    // so its pin moves there.
    if (after->FMemory == camRedirect) {
      ++newer->FCount;
      --cell->FCount;
    }
  }
  cell->FNE = newer->Index();
  cell->CountInc();
}

// --- TReadState ---

TReadState::TReadState(TServiceControl* control) : TState(control) {
  TStateTable* table = control->StateTable.get();
  TRankedGuard guard(table->MainLock);
  Reset();
  SID = table->Last;
  TStateRec& rec = table->Slot(SID);
  // Counted under MainLock together with reading Last, so Absorb cannot move Base past this
  // version while the session lives.
  ++rec.StCount;
  LastObjIDO = StartObjIDO = rec.LastObjIDO;
  LastListIDO = StartListIDO = rec.LastListIDO;
  DBVersion = rec.DBVer;
  // Below every modification's level, so uncommitted editions stay hidden.
  Level = -1;
  Registered = true;
}

TReadState::~TReadState() {
  TStateTable* table = Control->StateTable.get();
  // The last reader to leave the base lets absorption go on. Exceptions are logged, as a
  // destructor must not let them out.
  try {
    TRankedGuard guard(table->MainLock);
    --table->Slot(SID).StCount;
    table->Absorb();
  } catch (const std::exception& e) {
    TSysLog::WriteTo(kChannel, e.what());
  }
}

// A reader makes no edition of its own; it works on the visible one.
TObjAccess* TReadState::GetWorkObject(TObjAccess* cell, TIDO) {
  CellToWorkCondition(cell);
  return cell;
}

// --- TCustomWriteState ---

void TCustomWriteState::AttachToParent(TCustomWriteState* parent) {
  // A session has one nested session at a time. The nested one shares its parent's slot and
  // version and differs by level: under an outermost session at level 0 it gets 1, and a child of
  // that gets 2. The caller holds MainLock.
  if (parent->Child != nullptr) ServiceMessage(this, "Родительское состояние уже имеет вложенное!");
  if (parent->Level >= kMaxCellCount) ServiceMessage(this, "Слишком много вложенных состояний!");
  parent->Child = this;
  Parent = parent;
  Level = parent->Level + 1;
  SID = parent->SID;
  LastObjIDO = StartObjIDO = parent->LastObjIDO;
  LastListIDO = StartListIDO = parent->LastListIDO;
  DBVersion = parent->DBVersion;
  Applied = false;
}

// With copy false the cell takes over the blob, and the caller must not free it. The lookup gives
// an edition this session may change, making one if needed.
void TCustomWriteState::ObjPut(TIDO ido, PObj blob, bool copy) {
  if (CustomObjGetID(blob) != ido) RaiseError("IDO <> CustomObjGetID(Obj)");
  TRankedGuard guard(Control->CellTable->CellLock());
  TObjAccess* cell = GetObjectCell(ido, true);
  TCache* cache = Control->Cache.get();
  // The new edition is made before the old one goes: the blob handed in may be the one this
  // cell (or the edition it reads through) holds.
  PObj own = blob;
  if (copy) {
    const auto size = static_cast<uint32_t>(ObjSize(blob));
    // A table cell's copy is built where its commit keeps it: in the large block, when it fits.
    // Apply then leaves it in place instead of copying it there.
    bool static_flag = !cell->IsDynamic() && size <= cache->StaticMaxSize();
    own = cache->AllocCopy(static_flag, blob, size);
    PutLE32(CustomObjHeader(own) + kObjHdrIDO, ido);
  }
  // A redirected cell has no blob to free, just its hold on the previous edition. A cell with a
  // blob frees it unless the same blob was handed in again without copying.
  if (cell->FMemory == camRedirect) {
    cell->PrevEditionCntDec(false);
  } else if (cell->FMemory == camAccess && cell->Blob() != own) {
    cache->FreeMemory(cell->Blob());
  }
  cell->FA = reinterpret_cast<uintptr_t>(own);
  cell->FMemory = camAccess;
}

// An unknown datum is passed over silently. The user that GetObject added is given back even when
// BeginModify throws.
void TCustomWriteState::ObjDelete(TIDO ido) {
  TRankedGuard guard(Control->CellTable->CellLock());
  TObjAccess* cell = GetObject(ido);
  if (cell == nullptr) return;
  struct TRelease {
    TObjAccess* cell;
    ~TRelease() { cell->CountDec(); }
  } release{cell};
  cell->BeginModify();
  cell->FisDeleted = 1;
}

void TCustomWriteState::ResetModifications() {
  // The variant with _NS expects CellLock to be held already; this one takes it.
  TRankedGuard guard(Control->CellTable->CellLock());
  ResetModifications_NS();
}

void TCustomWriteState::ApplyAndFree() {
  // The session must have been made with new. If Apply throws, it is not deleted and still belongs
  // to the caller.
  Apply();
  delete this;
}

// --- TWriteState ---

TWriteState::TWriteState(TServiceControl* control) : TCustomWriteState(control) {
  TStateTable* table = control->StateTable.get();
  TServiceParameters* parameters = control->Parameters();
  Level = 0;
  Applied = true;
  // WriteLock comes before MainLock in the lock order and is kept for the session's whole life, so
  // outermost writers follow one another.
  if (!table->WriteLock.TryEnterFor(parameters->WaitOpenSession))
    ServiceError(this, "Открытие сессии записи - таймаут!", kSvcErrTimeout, true, true, false);
  // Given back when the session fails to open; an open one holds it until Unregister.
  TLockUntilKept write_lock(table->WriteLock, std::adopt_lock);
  if (!TakeNextSlot(*table, parameters->WaitOpenSession)) {
    TSysLog::WriteFmtTo(kChannel, "%d Не дождались состояния записи!", {ThreadIdText()});
    ServiceError(this, "Открытие сессии записи - таймаут!", kSvcErrTimeout, true, true, false);
  }
  // From here the destructor is responsible for the lock. A constructor that throws runs no
  // destructor of its own class, so until now the guard had to be.
  write_lock.Keep();
  write_locked_ = true;
}

// Answers false when the ring stays full for the whole time. Count is not raised here but in
// Apply: a session that ends unapplied leaves Last alone, so with Last 4 it used slot 5 and the
// next writer gets slot 5 again.
bool TWriteState::TakeNextSlot(TStateTable& table, uint32_t wait_ms) {
  TRankedGuard guard(table.MainLock);
  bool waited = false;
  if (table.Count == table.SlotCount()) {
    TSysLog::WriteFmtTo(kChannel, "%d Таблица состояний полна! всего=%d состояний. Начато ожидание!",
                        {ThreadIdText(), static_cast<int32_t>(table.Count)});
    // One deadline covers all rounds: with 5000 ms and an early wake-up after 2000, the next wait
    // lasts at most 3000.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    // A signal left from before may wake the wait early: wait again for the rest of the time.
    while (table.Count == table.SlotCount()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      TWaitResult result = wrTimeout;
      if (left.count() > 0) {
        TRankedUnlock unlock(table.MainLock);
        TRankedLock::CheckNoneHeldFrom(lrMain);
        result = table.SlotFree.WaitFor(static_cast<uint32_t>(left.count()));
      }
      // A slot that came free just as the time ran out is still taken.
      if (result != wrSignaled && table.Count == table.SlotCount()) return false;
    }
    TSysLog::WriteTo(kChannel, "Ожидание завершено");
    waited = true;
  }
  Applied = false;
  SID = table.NextSID(table.Last);
  table.Transact = SID;
  Registered = true;
  if (waited) TSysLog::WriteFmtTo(kChannel, "После ожидания выдан SID=%d", {static_cast<int32_t>(SID)});
  TStateRec& rec = table.Slot(SID);
  TCustomQXStore* store = Control->Store();
  // The writer counts as a user of its own version until Unregister takes this off.
  rec.StCount = 1;
  rec.LastObjIDO = LastObjIDO = StartObjIDO = PrevIDO(kIDOObject, store->NextObjIDO);
  rec.LastListIDO = LastListIDO = StartListIDO = PrevIDO(kIDOList, store->NextListIDO);
  // The slot may have served an earlier version, whose cells must not be taken for this one's.
  rec.First = 0;
  rec.Writer = this;
  // After the highest number the count goes on with 1, skipping 0; otherwise 41 is followed by 42.
  rec.DBVer = store->DBVersion == 0xFFFFFFFFu ? 1 : store->DBVersion + 1;
  DBVersion = rec.DBVer;
  return true;
}

TWriteState::TWriteState(TCustomWriteState* parent) : TCustomWriteState(parent->Control) {
  // A nested session takes neither WriteLock nor a slot; the outermost one holds both.
  TRankedGuard guard(Control->StateTable->MainLock);
  AttachToParent(parent);
}

TWriteState::~TWriteState() {
  // The nested session is undone first, because its editions hang behind this one's. Undoing an
  // applied session does nothing.
  TStateTable* table = Control->StateTable.get();
  try {
    TRankedGuard guard(table->MainLock);
    if (auto* temp = dynamic_cast<TTempState*>(Child); temp != nullptr)
      temp->CloseSession();
    else if (Child != nullptr)
      Child->ResetModifications();
    ResetModifications();
    Unregister();
  } catch (const std::exception& e) {
    TSysLog::WriteTo(kChannel, e.what());
    // Unregister clears write_locked_ before it leaves the lock, so a failure after that point
    // does not leave it twice.
    if (write_locked_) table->WriteLock.Leave();
  }
}

void TWriteState::Unregister() {
  TStateTable* table = Control->StateTable.get();
  if (Parent != nullptr) {
    Parent->Child = nullptr;
    return;
  }
  // Runs last, after Last and Transact are settled, and also when Absorb throws, so the next
  // writer is never locked out.
  struct TLeave {
    TWriteState* self;
    TStateTable* table;
    ~TLeave() {
      if (self->write_locked_) {
        self->write_locked_ = false;
        table->WriteLock.Leave();
      }
    }
  } leave{this, table};
  // New readers get the version from here on, not from Apply; an unapplied session leaves Last
  // where it was.
  if (Applied) table->Last = SID;
  table->Transact = 0;
  TStateRec& rec = table->Slot(SID);
  rec.Writer = nullptr;
  --rec.StCount;
  table->Absorb();
  // Apply raised Count without touching the event, and Absorb may have returned early, so it is
  // brought up to date here.
  table->UpdateSlotFree();
}

TObjAccess* TWriteState::GetWorkObject(TObjAccess* cell, TIDO) {
  CellToWorkCondition(cell);
  // An edition made at this level is reused. One from an outer level, say 0 seen from level 1,
  // gets a new edition behind it, so undoing the inner session leaves the outer one's data intact.
  if (cell->FStatus == cstModification && cell->FLevel == Level) return cell;
  TCellHandle handle;
  try {
    handle = InsertNewCellToState();
  } catch (...) {
    Control->CellTable->Reconsider(cell);  // back where nobody holds it
    throw;
  }
  TObjAccess* work = CellOf(handle);
  InsertAfter(cell, work);
  return work;
}

// The cell starts without a blob and reads through the previous edition, to which InsertAfter
// links it. Not being stored, it cannot be recycled by AbsorpObject before it is written.
TCellHandle TWriteState::InsertNewCellToState() {
  TControlAccessTable* table = Control->CellTable.get();
  TStaticObjAccess* cell = table->Cell(table->GetFreeCell());
  cell->FisStored = 0;
  cell->FLevel = Level;
  cell->FStatus = cstModification;
  cell->FMemory = camRedirect;
  cell->FCount = 0;
  // Cast to TState first, because the address of a base part can differ from that of the whole
  // object.
  cell->FOwner = reinterpret_cast<uintptr_t>(static_cast<TState*>(this));
  AddLast(cell->Index());
  return cell->Index();
}

void TWriteState::RemoveCellFromState(TObjAccess* cell) { Remove(cell->Index()); }

// Numbers come straight from the store at any nesting depth; the session just remembers the
// latest, which Apply hands on.
TIDO TWriteState::NewIDO(uint8_t kind) {
  TCustomQXStore* store = Control->Store();
  switch (kind) {
    case kIDOObject: return LastObjIDO = store->NewObjIDO();
    case kIDOList: return LastListIDO = store->NewListIDO();
    default: RaiseCaseError("IT");
  }
}

// An outermost session stamps its cells with the version and chains them to the write queue; a
// nested one hands its blobs to the parent and recycles its cells. A second call does nothing.
void TWriteState::Apply() {
  if (Applied) return;
  TStateTable* table = Control->StateTable.get();
  TControlAccessTable* cells = Control->CellTable.get();
  // Kept aside because Reset empties the session's chain before the write queue receives it.
  TCellHandle first = First;
  TCellHandle last = Last;
  {
    TRankedGuard guard(cells->CellLock());
    for (TCellHandle handle = First; handle != 0;) {
      TObjAccess* cell = CellOf(handle);
      TCellHandle next = cell->FNext;
      // A cell that somebody still uses, or that has no blob of its own, stops the commit.
      if (cell->FMemory != camAccess || cell->FCount != 0 || cell->FStatus != cstModification)
        ServiceError(this, "Некорректное состояние объекта при применении модиф.", kSvcErrInconsistent);
      if (Parent == nullptr) {
        PObj blob = cell->Blob();
        PutLE32(CustomObjHeader(blob) + kObjHdrDBVersion, DBVersion);
        bool static_flag = true;
        Control->Cache->CacheBlob(blob, static_flag);
        cell->FA = reinterpret_cast<uintptr_t>(blob);
        TObjAccess* prev = cell->PrevEditionCell();
        // With prev 12 whose own FPE is 0, the new cell's FPE becomes 0 too, while FNE of 12 is
        // left alone here, so lookups that start at the base still reach the new edition.
        cell->FPE = prev == nullptr ? 0 : prev->FPE;
        // From now on lookups judge the cell by its version and no longer by its level.
        cell->FStatus = cstIntermediate;
        cell->FOwner = 0;
        cell->CountInc();  // the write queue's user
        cells->Reconsider(prev);
      } else {
        TIDO ido = cell->GetIDO();
        PObj blob = cell->Blob();
        // The blob changes owner: the cell lets go of it before the parent's cell takes it over,
        // so it is never held twice.
        cell->FA = 0;
        cell->FMemory = camUnloaded;
        Parent->ObjPut(ido, blob, false);
        // Read after ObjPut, which may have put a new edition of the parent directly before this
        // cell.
        if (TObjAccess* prev = cell->PrevEditionCell(); prev != nullptr) {
          prev->FNE = 0;
          cells->Reconsider(prev);
        }
        cells->Recycle(static_cast<TStaticObjAccess*>(cell));
      }
      handle = next;
    }
    Reset();
    Applied = true;
  }
  // CellLock was released at the end of the block above; taking MainLock while holding it would
  // break the lock order.
  TRankedGuard guard(table->MainLock);
  if (Parent != nullptr) {
    Parent->LastObjIDO = LastObjIDO;
    Parent->LastListIDO = LastListIDO;
  } else {
    if (first != 0) {
      TRankedGuard cell_guard(cells->CellLock());
      // With tail 30 and a new chain 41 to 45, 30 and 41 are linked and 45 becomes the tail.
      // Absorb follows the same links. A commit without cells leaves the queue alone but still
      // takes up a version.
      if (table->WriteQueueTail != 0) {
        cells->Cell(table->WriteQueueTail)->FNext = first;
        cells->Cell(first)->FPrev = table->WriteQueueTail;
      } else {
        table->WriteQueueHead = static_cast<uint32_t>(first);
      }
      table->WriteQueueTail = static_cast<uint32_t>(last);
    }
    TStateRec& rec = table->Slot(SID);
    rec.First = static_cast<uint32_t>(first);
    rec.LastObjIDO = LastObjIDO;
    rec.LastListIDO = LastListIDO;
    ++table->Count;
    Control->Store()->SetDBVersion(rec.DBVer);
  }
  // A later undo falls back to the numbers as applied.
  StartObjIDO = LastObjIDO;
  StartListIDO = LastListIDO;
}

void TWriteState::ResetModifications_NS() {
  // After Apply the cells belong to the write queue or the parent and must not be freed here.
  if (Applied) return;
  TControlAccessTable* cells = Control->CellTable.get();
  for (TCellHandle handle = First; handle != 0;) {
    TObjAccess* cell = CellOf(handle);
    TCellHandle next = cell->FNext;
    if (cell->FCount != 0) ServiceError(this, "Освобождение объект, у которого Count <> 0!", kSvcErrCellAccess);
    if (cell->FMemory == camRedirect)
      ServiceError(this, "Освобождение объект, у которого Redirect!", kSvcErrCellAccess);
    if (cell->FMemory == camAccess) {
      Control->Cache->FreeMemory(cell->Blob());
      cell->FA = 0;
    }
    TObjAccess* prev = cell->PrevEditionCell();
    if (prev == nullptr)
      ServiceError(this, "Освобождение объект, у которого не стоит указатель пред версии!", kSvcErrCellAccess);
    // The modification released its previous edition when it got its own copy; only the link goes.
    prev->FNE = 0;
    cell->FMemory = camUnloaded;
    cells->Recycle(static_cast<TStaticObjAccess*>(cell));
    // Looked at again after the link to the undone edition is gone.
    cells->Reconsider(prev);
    handle = next;
  }
  Reset();
  LastObjIDO = StartObjIDO;
  LastListIDO = StartListIDO;
}

// --- TTempState ---

TTempState::TTempState(TServiceControl* control) : TCustomWriteState(control) {
  TRankedGuard guard(control->StateTable->MainLock);
  InitSession();
}

TTempState::TTempState(TCustomWriteState* parent) : TCustomWriteState(parent->Control) {
  TRankedGuard guard(Control->StateTable->MainLock);
  // Nested temporary sessions are not listed in the slot; closing the listed one closes them as
  // well.
  AttachToParent(parent);
  Reset();
  IsOpen = true;
}

// A temporary session does not raise StCount; it is listed in its slot, so Absorb can close it
// when the ring fills up. The caller holds MainLock.
void TTempState::InitSession() {
  TStateTable* table = Control->StateTable.get();
  Applied = false;
  SID = table->Last;
  TStateRec& rec = table->Slot(SID);
  DBVersion = rec.DBVer;
  LastObjIDO = StartObjIDO = rec.LastObjIDO;
  LastListIDO = StartListIDO = rec.LastListIDO;
  if (rec.TempSessions == nullptr) rec.TempSessions = new TSignalList();
  rec.TempSessions->Add(this);
  // The list is no longer empty, so an older signal must not end an absorption's wait early.
  rec.TempSessions->ResetSignal();
  Level = 0;
  Child = nullptr;
  IsOpen = true;
  LockCount = 0;
  Registered = true;
}

TTempState::~TTempState() {
  CloseSession();
  // A session closed by another thread's absorption may have made cells since.
  if (Count > 0) {
    try {
      TRankedGuard guard(Control->CellTable->CellLock());
      Applied = false;
      ResetModifications_NS();
    } catch (const std::exception& e) {
      TSysLog::WriteTo(kChannel, e.what());
    }
  }
}

// May be called by the owner or by another thread's absorption; IsOpen, read under MainLock, makes
// the second call do nothing.
void TTempState::CloseSession() {
  try {
    TRankedGuard guard(Control->StateTable->MainLock);
    if (!IsOpen) return;
    if (Child != nullptr) {
      if (auto* child = dynamic_cast<TTempState*>(Child); child != nullptr)
        child->CloseSession();
      else
        Child->ResetModifications();
    }
    ResetModifications();
    Unregister();
  } catch (const std::exception&) {
    ServiceMessage(this, "Неудалось закрыть это состояние!", false);
  }
}

void TTempState::Unregister() {
  IsOpen = false;
  if (Parent != nullptr) {
    Parent->Child = nullptr;
    return;
  }
  TStateTable* table = Control->StateTable.get();
  TStateRec& rec = table->Slot(SID);
  TSignalList* list = rec.TempSessions;
  if (list == nullptr) return;
  list->Remove(this);
  if (list->Count() > 0) return;
  // Wakes an absorption waiting for the list to empty. Without one, this session frees the list
  // and starts the absorption it may have been holding up.
  list->SetSignal();
  if (list->UseCount() != 0) return;  // the waiting absorption frees it
  delete list;
  rec.TempSessions = nullptr;
  table->Absorb();
  table->UpdateSlotFree();
}

bool TTempState::IsOpenLocked() {
  TRankedGuard guard(Control->StateTable->MainLock);
  return IsOpen;
}

bool TTempState::HasHeldCells() {
  TRankedGuard guard(Control->CellTable->CellLock());
  // Goes down through the nested temporary sessions too, since closing the outer one frees their
  // cells as well.
  for (TTempState* s = this; s != nullptr; s = dynamic_cast<TTempState*>(s->Child))
    for (TCellHandle handle = s->First; handle != 0; handle = HeapCell(handle)->FNext)
      if (HeapCell(handle)->FCount > 0) return true;
  return false;
}

// In a write session W with temporary session A and A's nested B, the root of B is A, while its
// WriteAncestor is W.
TTempState* TTempState::Root() {
  TTempState* root = this;
  while (auto* parent = dynamic_cast<TTempState*>(root->Parent)) root = parent;
  return root;
}

TWriteState* TTempState::WriteAncestor() const {
  for (TCustomWriteState* s = Parent; s != nullptr; s = s->Parent)
    if (auto* write = dynamic_cast<TWriteState*>(s)) return write;
  return nullptr;
}

// Under a write session the modifications up to that session's level can be seen; without one just
// committed editions can.
int32_t TTempState::VisibleLevel() const {
  TWriteState* write = WriteAncestor();
  return write == nullptr ? -1 : write->Level;
}

bool TTempState::IsLocked() {
  TRankedGuard guard(Control->StateTable->MainLock);
  return Root()->LockCount > 0;
}

void TTempState::Lock() {
  // The count sits at the root, because absorption closes a whole family of temporary sessions
  // through its root.
  TRankedGuard guard(Control->StateTable->MainLock);
  ++Root()->LockCount;
}

void TTempState::Unlock() {
  TRankedGuard guard(Control->StateTable->MainLock);
  TTempState* root = Root();
  if (root->LockCount == 0) ServiceMessage(this, "Попытка разблокировать разблокированное состояние");
  --root->LockCount;
}

// The root keeps one first cell per datum on the heap, found by a linear search, and later
// editions of nested sessions hang behind it.
TObjAccess* TTempState::GetFirstObjectCell(TIDO ido, bool create) {
  TTempState* root = Root();
  if (root != this) return root->GetFirstObjectCell(ido, create);
  for (TCellHandle handle = First; handle != 0; handle = HeapCell(handle)->FNext)
    if (HeapCell(handle)->GetIDO() == ido) return HeapCell(handle);
  // Never created in the shared table: a datum new to a temporary session must stay unknown to the
  // others.
  TStaticObjAccess* table_cell = FirstTableCell(ido, false);
  if (table_cell == nullptr && !create) return nullptr;
  auto* cell = HeapCell(InsertNewCellToState());
  if (table_cell != nullptr) {
    TObjAccess* visible = VisibleTableEdition(table_cell, VisibleLevel());
    CellToWorkCondition(visible);
    // The heap cell reads through the table edition, so that edition must stay in place. FPETable
    // records that FPE is a table index and not a heap handle.
    visible->CountInc();
    cell->FPE = visible->Index();
    cell->FPETable = true;
  } else {
    cell->FMemory = camUnloaded;
    cell->FA = ido;
  }
  return cell;
}

TObjAccess* TTempState::GetVisibleEdition(TObjAccess* cell) {
  while (TObjAccess* newer = cell->NextEditionCell()) {
    // Editions of deeper sessions come later in the chain and are not seen from here.
    if (newer->FLevel > Level) break;
    cell = newer;
  }
  return cell;
}

TObjAccess* TTempState::GetWorkObject(TObjAccess* cell, TIDO) {
  if (cell->FStatus == cstModification && cell->FLevel == Level && cell->OwnerState() == this) return cell;
  TObjAccess* work = HeapCell(InsertNewCellToState());
  InsertAfter(cell, work);
  return work;
}

TCellHandle TTempState::InsertNewCellToState() {
  // Allocated on the heap and owned by the session's chain; Apply and ResetModifications_NS delete
  // it.
  auto* cell = new TDynamicObjAccess(Control->CellTable.get(), this);
  cell->FLevel = Level;
  cell->FStatus = cstModification;
  cell->FMemory = camRedirect;
  cell->FCount = 0;
  AddLast(cell->Index());
  return cell->Index();
}

void TTempState::RemoveCellFromState(TObjAccess* cell) { Remove(cell->Index()); }

TIDO TTempState::NewIDO(uint8_t kind) {
  if (kind != kIDOObject && kind != kIDOList) RaiseCaseError("IT");
  TIDO ido;
  if (TWriteState* write = WriteAncestor(); write != nullptr) {
    ido = write->NewIDO(kind);
    (kind == kIDOObject ? LastObjIDO : LastListIDO) = ido;
  } else {
    TRankedGuard guard(Control->StateTable->MainLock);
    // Without a write session the numbers are private: objects count up and lists down until they
    // meet. From 100 and 103, objects get 101 and 102, and the next request fails because 102 is
    // not below 102.
    if (LastObjIDO >= LastListIDO - 1)
      ServiceError(this, "Закончились IDO временного состояния!", kSvcErrTempIDOs, true, false, false);
    ido = kind == kIDOObject ? ++LastObjIDO : --LastListIDO;
  }
  TRankedGuard guard(Control->CellTable->CellLock());
  // An empty cell at the root makes later lookups find the new datum there instead of asking the
  // table or the store.
  TTempState* root = Root();
  auto* cell = HeapCell(root->InsertNewCellToState());
  cell->FMemory = camUnloaded;
  cell->FA = ido;
  return ido;
}

void TTempState::Apply() {
  if (Parent == nullptr || Applied) ServiceMessage(this, "Нельзя применить временное состояние");
  // An absorption may have closed the session meanwhile; its changes are gone then, and there is
  // nothing to hand over.
  if (!IsOpenLocked()) return;
  {
    TRankedGuard guard(Control->CellTable->CellLock());
    for (TCellHandle handle = First; handle != 0;) {
      TDynamicObjAccess* cell = HeapCell(handle);
      TCellHandle next = cell->FNext;
      if (cell->FMemory != camAccess || cell->FCount != 0)
        ServiceError(this, "Некорректное состояние объекта при применении модиф.", kSvcErrInconsistent);
      TIDO ido = cell->GetIDO();
      PObj blob = cell->Blob();
      cell->FA = 0;
      cell->FMemory = camUnloaded;
      Parent->ObjPut(ido, blob, false);
      // A table edition never got a link forward to the heap cell, so there is none to clear.
      if (!cell->FPETable) {
        if (TObjAccess* prev = cell->PrevEditionCell(); prev != nullptr) prev->FNE = 0;
      }
      Remove(handle);
      delete cell;
      handle = next;
    }
    Reset();
    Applied = true;
  }
  TRankedGuard guard(Control->StateTable->MainLock);
  if (WriteAncestor() != nullptr) {
    // IDOs came from the store: the parent keeps the furthest of both.
    Parent->LastObjIDO = std::max(Parent->LastObjIDO, LastObjIDO);
    Parent->LastListIDO = std::min(Parent->LastListIDO, LastListIDO);
  } else {
    // The nested session counted on from the parent's own numbers, so its values simply replace
    // them.
    Parent->LastObjIDO = LastObjIDO;
    Parent->LastListIDO = LastListIDO;
  }
  StartObjIDO = LastObjIDO;
  StartListIDO = LastListIDO;
}

void TTempState::ResetModifications_NS() {
  // Nested sessions go first, because their editions hang behind these cells and may still read
  // through them.
  if (Child != nullptr) Child->ResetModifications_NS();
  while (First != 0) {
    TDynamicObjAccess* cell = HeapCell(First);
    Remove(First);
    if (cell->FMemory == camRedirect) {
      // Still reading through the previous edition, so its hold on that one is given back.
      cell->PrevEditionCntDec(true);
    } else if (!cell->FPETable) {
      // Its own copy released the previous edition already: only the link goes.
      if (TObjAccess* prev = cell->PrevEditionCell(); prev != nullptr) {
        prev->FNE = 0;
        if (prev->FCount == 0) prev->ToUnused();
      }
    }
    delete cell;
  }
  Reset();
  LastObjIDO = StartObjIDO;
  LastListIDO = StartListIDO;
}

}  // namespace qx::enterprise
