/*
 * Moves cells, each one edition of one datum, between use, the spare chains and reuse. When
 * CountDec brings a count to 0, ToUnused decides whether the cell stays where it is, joins a spare
 * chain or goes back through Recycle, and GetFreeCell later takes cells from those chains. A
 * redirected cell reads through its previous edition until OwnBlobForChange gives it a blob, and
 * it holds a count on that edition for as long. Counts reaching 0, chains and edition links change
 * under the table's lock. Start comes before any other use, Stop empties the unused chains, and
 * Shutdown then frees the room.
 */
#include "storage/enterprise/cell_table.h"

#include <new>

#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "platform/format.h"
#include "platform/sysutils.h"
#include "storage/enterprise/service_control.h"
#include "storage/service_errors.h"

namespace qx::enterprise {

namespace {

constexpr std::string_view kChannel = "ControlAccess";

// ServiceError raises whenever it is asked to.
[[noreturn]] void Fail(const TObject* owner, const std::string& text, int32_t code) {
  ServiceError(owner, text, code);
  // Reached only if ServiceError returned; it keeps the [[noreturn]] promise, so the switch
  // branches that end in Fail need no return value.
  std::terminate();
}

std::string Flag(uint8_t value) { return value ? "-1" : "0"; }

// Gives a modification cell a blob of its own to change (the cell-table lock held): a redirected
// cell copies the edition it reads through into the heap and lets that edition go; a loaded cell
// keeps its blob, unless the blob lies in the large block, where it is not changed in place.
void OwnBlobForChange(TObjAccess* cell) {
  // The cell stays a modification throughout; only FMemory and FA can change here. Unloaded and
  // loading cells leave without a change.
  TCache* cache = cell->Control()->Cache.get();
  if (cell->FMemory == camAccess) {
    PObj own = cell->Blob();
    cache->TakeOutForChange(own);
    // FA is written back because the cache may have put another address into own.
    cell->FA = reinterpret_cast<uintptr_t>(own);
    return;
  }
  if (cell->FMemory != camRedirect) return;
  // Read before FMemory changes, since GetObj follows the previous edition only while the cell is
  // still camRedirect.
  PObj source = cell->GetObj();
  if (source == nullptr) return;  // the datum does not exist in this version: nothing to copy
  bool static_flag = false;
  // The copy comes before the pin is given up: once PrevEditionCntDec has run, the source edition
  // may have no user and its blob may be evicted. If the allocation raises, the cell is still
  // redirected and still pinned.
  cell->FA = reinterpret_cast<uintptr_t>(cache->AllocCopy(static_flag, source, ObjSize(source)));
  cell->FMemory = camAccess;
  // The link stays (false) because this cell is still the newer edition. A base edition that drops
  // to 0 here finds a modification in its FNE and keeps out of the spare chains.
  cell->PrevEditionCntDec(false);
}

const char* MemoryText(uint8_t memory) {
  switch (memory) {
    case camUnloaded: return "незагружен;";
    case camLoading: return "заружается;";
    case camAccess: return "загружен;";
    default: return "перенаправлен;";
  }
}

const char* StatusText(uint8_t status) {
  switch (status) {
    case cstOutOfSession: return "вне состояния/";
    case cstBase: return "базовое/";
    case cstIntermediate: return "промежуточное/";
    default: return "модификация/";
  }
}

}  // namespace

// --- TObjAccess ---

void TObjAccess::Clear() {
  // FA is dropped without freeing anything, so a loaded blob must go back to the cache before
  // this. A table cell keeps its table_ and index_, which are not touched here.
  FPE = FNE = FNext = FPrev = 0;
  FA = FOwner = 0;
  FLevel = 0;
  FCount = 0;
  FMemory = camUnloaded;
  FStatus = cstOutOfSession;
  FisDeleted = FisStored = FisUnused = FisSkipped = 0;
}

void TObjAccess::CountInc() {
  // Tested before the increment: a cell with 4095 users raises and its count stays 4095.
  if (FCount >= kMaxCellCount) ServiceError(this, "Ошибка проверки счетчика у объекта!", kSvcErrCounterCheck);
  ++FCount;
}

void TObjAccess::CountDec() {
  if (FCount == 0) ServiceError(this, "Ошибка проверки счетчика у объекта!", kSvcErrCounterCheck);
  // Nothing may touch the cell after ToUnused: a heap cell can delete itself there, and a table
  // cell can already be cleared and linked into FreeChain.
  if (--FCount == 0) ToUnused();
}

void TObjAccess::Release() {
  // The last users go under the lock, where the cell's fate is decided.
  uint16_t count = FCount.load(std::memory_order_relaxed);
  // A failed exchange reloads count, and the condition is tested again. With two users leaving at
  // once, one takes 2 to 1 here; the other then sees 1, leaves the loop and goes through the lock.
  while (count > 1)
    if (FCount.compare_exchange_weak(count, static_cast<uint16_t>(count - 1), std::memory_order_acq_rel)) return;
  // The guard holds the table's lock, not anything inside the cell, so it can still unlock after
  // CountDec has deleted a heap cell.
  TRankedGuard guard(Control()->CellTable->CellLock());
  CountDec();
}

// --- TStaticObjAccess ---

TServiceControl* TStaticObjAccess::Control() const { return table_->Owner; }

TObjAccess* TStaticObjAccess::PrevEditionCell() const { return table_->Cell(FPE); }

TObjAccess* TStaticObjAccess::NextEditionCell() const { return table_->Cell(FNE); }

TIDO TStaticObjAccess::GetIDO() {
  // A cell in a spare chain that is not loaded keeps its IDO in FA, so no edition link is followed
  // for it.
  if (FisUnused && FMemory != camAccess) return static_cast<TIDO>(FA);
  switch (FMemory) {
    case camUnloaded: return static_cast<TIDO>(FA);
    case camRedirect: {
      TObjAccess* prev = PrevEditionCell();
      // Follows the older editions until one can answer. If 9 redirects to 6 and 6 is loaded, the
      // IDO comes from the blob of 6; with no previous edition it is 0.
      return prev == nullptr ? 0 : prev->GetIDO();
    }
    case camLoading:
      ServiceError(this, "Получение ИДО у незагруженного объекта!", kSvcErrCellAccess, false, true);
      return 0;
    default: return CustomObjGetID(Blob());
  }
}

PObj TStaticObjAccess::GetObj() {
  switch (FMemory) {
    case camUnloaded:
      ServiceError(this, "Получение объекта у пустой ячейки! ", kSvcErrCellAccess, false);
      return nullptr;
    case camLoading: Fail(this, "Получение объекта у ячейки в состоянии загрузки! ", kSvcErrCellAccess);
    case camAccess: return Blob();
    default: {
      TObjAccess* prev = PrevEditionCell();
      // nullptr here means that the datum does not exist in this version, and OwnBlobForChange
      // relies on that.
      return prev == nullptr ? nullptr : prev->GetObj();
    }
  }
}

uint32_t TStaticObjAccess::GetDBVersion() {
  // FOwner has two meanings: the version in an unloaded cell, the session in a modification. That
  // is why a loaded cell takes its version from the blob's header and a redirected one asks its
  // previous edition.
  if (FisUnused && FMemory != camAccess) return static_cast<uint32_t>(FOwner);
  switch (FMemory) {
    case camUnloaded: return static_cast<uint32_t>(FOwner);
    case camRedirect: {
      TObjAccess* prev = PrevEditionCell();
      return prev == nullptr ? 0 : prev->GetDBVersion();
    }
    case camAccess: return Blob() == nullptr ? 0 : GetLE32(CustomObjHeader(Blob()) + kObjHdrDBVersion);
    default: Fail(this, "Получение состояния у пустой ячейки! " + AsText(), kSvcErrCellAccess);
  }
}

void TStaticObjAccess::PrevEditionCntDec(bool drop_link) {
  TObjAccess* prev = PrevEditionCell();
  if (prev == nullptr) return;
  // The link goes before the count: CountDec may run ToUnused on the previous edition, which looks
  // at its FNE to choose between being kept and being queued or recycled. This cell's own FPE is
  // left as it was.
  if (drop_link) prev->FNE = 0;
  prev->CountDec();
}

void TStaticObjAccess::ToUnused() {
  // A cell sits in at most one spare chain, and a second entry would overwrite its FNext and
  // FPrev, so a queued cell raises here. Reconsider filters such cells out beforehand.
  if (IsUnOb() || IsUnCl()) {
    TSysLog::WriteTo(kChannel, "---------------------> Постановка в очередь свобожденной ячейки!!!!!");
    ServiceError(this, "Постановка в очередь освобожденной ячейки!", kSvcErrInconsistent);
  }
  bool recycle = false;
  switch (FStatus) {
    case cstOutOfSession: recycle = FisStored && FCount == 0; break;
    case cstBase: {
      // An edition not yet stored must stay, because its blob cannot be read back from the store.
      if (!FisStored || FCount != 0) return;
      TObjAccess* next = NextEditionCell();
      if (next == nullptr && FMemory == camUnloaded) {
        // The DAT entry goes while FA still holds the IDO; Recycle clears it. Otherwise the DAT
        // would go on naming a cell that is soon given to another datum.
        Control()->DAT->SetiCache(GetIDO(), 0);
        recycle = true;
      } else if (next != nullptr && next->FStatus == cstModification) {
        // The modification may be reading through this edition, or may go away and leave it the
        // newest one.
        return;
      } else if (FMemory == camAccess && !(FisSkipped && next != nullptr)) {
        // Queued at the end, so that eviction, which starts from the first, takes the longest
        // unused object. A skipped edition with a newer one stays out, as does an unloaded edition
        // that a newer one still links to.
        table_->UnusedObjects->AddLast(index_);
      }
      break;
    }
    case cstIntermediate: return;
    default: {
      // A redirected cell reads through its previous edition and pins it until it has its own
      // copy or goes; with a newer edition it stays, pin and all, until that one is gone.
      if (FMemory != camRedirect || FCount != 0 || FNE != 0) return;
      // Can cascade: the previous edition may lose its last user here and be queued or recycled
      // before this cell is.
      PrevEditionCntDec(true);
      recycle = true;
      break;
    }
  }
  if (!recycle) return;
  // Comes before Recycle, which zeroes FOwner and the links. The status is tested first because
  // only a modification keeps its session in FOwner.
  if (FStatus == cstModification && OwnerState() != nullptr) OwnerState()->RemoveCellFromState(this);
  table_->Recycle(this);
}

void TStaticObjAccess::BeginModify() {
  // Takes the lock that OwnBlobForChange expects to be held. A second call on a cell that already
  // has its copy goes through the loaded branch and makes no new edition.
  TRankedGuard guard(Control()->CellTable->CellLock());
  if (FStatus != cstModification) ServiceError(this, "Модификация ячейки ", kSvcErrCellAccess);
  OwnBlobForChange(this);
}

std::string TStaticObjAccess::AsText() {
  std::string text = "#" + IntToStr(static_cast<int64_t>(index_)) + " Тип = статик ";
  // The IDO and the version each have a try of their own, so one that cannot be read shows as NO
  // and the rest of the text still follows.
  try {
    text += " IDO=";
    try {
      text += IntToStr(static_cast<int64_t>(GetIDO()));
    } catch (...) {
      text += "NO";
    }
    text += " DBV=";
    try {
      text += IntToStr(static_cast<int64_t>(GetDBVersion()));
    } catch (...) {
      text += "NO";
    }
    text += std::string(" Память = ") + MemoryText(FMemory);
    text += std::string(" Статус/Уровень = ") + StatusText(FStatus) + IntToStr(FLevel);
    text += " Флаги Un=" + Flag(FisUnused) + " St=" + Flag(FisStored) + " IsUnOb=" + Flag(IsUnOb()) +
            " IsUnCl=" + Flag(IsUnCl());
    text += " Счетчик = " + IntToStr(FCount);
    text += Format(" Указатели(NE=%d PE=%d NS=%d PS=%d)", {static_cast<int64_t>(FNE), static_cast<int64_t>(FPE),
                                                            static_cast<int64_t>(FNext), static_cast<int64_t>(FPrev)});
    text += Format(" A=%d", {static_cast<int64_t>(FA)});
  } catch (...) {
    // A debugging text shows what could be read; it never raises.
  }
  return text;
}

std::string TStaticObjAccess::FieldsText() {
  // Prints the raw fields and follows no link or blob, so it works in every memory state. The
  // values must stay in the order of the names in the format.
  return Format(
      "FPE=%d FNE=%d FNext=%d FPrev=%d FCount=%d FLevel=%d FMemory=%d FStatus=%d FisDeleted=%d FisStored=%d "
      "FisUnused=%d FA=%d FOwner=%d ",
      {static_cast<int64_t>(FPE), static_cast<int64_t>(FNE), static_cast<int64_t>(FNext), static_cast<int64_t>(FPrev),
       static_cast<int64_t>(FCount), static_cast<int64_t>(FLevel), static_cast<int64_t>(FMemory),
       static_cast<int64_t>(FStatus), static_cast<int64_t>(FisDeleted), static_cast<int64_t>(FisStored),
       static_cast<int64_t>(FisUnused), static_cast<int64_t>(FA), static_cast<int64_t>(FOwner)});
}

// --- TDynamicObjAccess ---

TDynamicObjAccess::TDynamicObjAccess(TControlAccessTable* table, TTempState* owner) : table_(table) {
  FOwner = reinterpret_cast<uintptr_t>(owner);
  table_->HeapCells->Add(1);
}

TDynamicObjAccess::~TDynamicObjAccess() {
  // Only a loaded cell owns what FA points to. The pin on the previous edition is not released
  // here; ToUnused does that before it deletes the cell.
  if (FMemory == camAccess && FA != 0) table_->Owner->Cache->FreeMemory(Blob());
  table_->HeapCells->Sub(1);
}

TServiceControl* TDynamicObjAccess::Control() const { return table_->Owner; }

void TDynamicObjAccess::SetMemory(uint8_t memory) {
  if (memory == camLoading) ServiceMessage(this, "Динамические ячейки не могут иметь этот статус!");
  FMemory = memory;
}

TObjAccess* TDynamicObjAccess::PrevEditionCell() const {
  if (FPE == 0) return nullptr;
  // FPETable tells an index from an address. An FPE of 17 is table cell 17 when it is set; without
  // it the same number would be used as a pointer.
  return FPETable ? static_cast<TObjAccess*>(table_->Cell(FPE)) : HeapCell(FPE);
}

TObjAccess* TDynamicObjAccess::NextEditionCell() const { return HeapCell(FNE); }

TIDO TDynamicObjAccess::GetIDO() {
  switch (FMemory) {
    case camUnloaded: return static_cast<TIDO>(FA);
    case camRedirect: {
      TObjAccess* prev = PrevEditionCell();
      return prev == nullptr ? 0 : prev->GetIDO();
    }
    case camAccess: return CustomObjGetID(Blob());
    default: Fail(this, "Получение ИДО некорректно у ячейки в этом состоянии!", kSvcErrCellAccess);
  }
}

PObj TDynamicObjAccess::GetObj() {
  switch (FMemory) {
    case camAccess:
      if (FA == 0) ServiceError(this, "Получение объекта некорректно у ячейки в этом состоянии!", kSvcErrInconsistent);
      return Blob();
    case camRedirect: {
      TObjAccess* prev = PrevEditionCell();
      return prev == nullptr ? nullptr : prev->GetObj();
    }
    default: Fail(this, "Получение объекта некорректно у ячейки этом состоянии!", kSvcErrCellAccess);
  }
}

uint32_t TDynamicObjAccess::GetDBVersion() {
  switch (FMemory) {
    case camRedirect: {
      TObjAccess* prev = PrevEditionCell();
      return prev == nullptr ? 0 : prev->GetDBVersion();
    }
    case camAccess: return Blob() == nullptr ? 0 : GetLE32(CustomObjHeader(Blob()) + kObjHdrDBVersion);
    // An unloaded heap cell gives 0, not FOwner as a table cell does, because FOwner holds its
    // session from the constructor on.
    default: return 0;
  }
}

void TDynamicObjAccess::PrevEditionCntDec(bool drop_link) {
  TObjAccess* prev = PrevEditionCell();
  if (prev == nullptr) return;
  // A table cell's FNE names only table cells, so it never points to this heap cell; clearing it
  // could cut off an edition made by a write session. The count is given back in both cases.
  if (drop_link && !FPETable) prev->FNE = 0;
  prev->CountDec();
}

void TDynamicObjAccess::ToUnused() {
  if (FStatus != cstModification) ServiceError(this, "Состояние динамической ячейки не верно!", kSvcErrCellAccess);
  // A cell with its own blob, or with a newer edition above it, stays with its session even at
  // count 0.
  if (FMemory != camRedirect || FCount != 0 || FNE != 0) return;
  PrevEditionCntDec(true);
  // The session forgets the cell before the delete, so that it is not left with a dangling
  // pointer.
  OwnerState()->RemoveCellFromState(this);
  delete this;
}

void TDynamicObjAccess::BeginModify() {
  TRankedGuard guard(table_->CellLock());
  if (FStatus != cstModification) ServiceError(this, "Модификация ячейки ", kSvcErrCellAccess);
  OwnBlobForChange(this);
}

std::string TDynamicObjAccess::AsText() {
  std::string text = Format("#%d", {static_cast<int64_t>(Index())}) + " Тип = динамик ";
  try {
    text += " IDO=";
    try {
      text += IntToStr(static_cast<int64_t>(GetIDO()));
    } catch (...) {
      text += "NO";
    }
    text += std::string(" Память = ") + MemoryText(FMemory);
    text += std::string(" Статус/Уровень = ") + StatusText(FStatus) + IntToStr(FLevel);
    text += " Счетчик = " + IntToStr(FCount);
    text += Format(" Указатели(NE=%d PE=%d NS=%d PS=%d)", {static_cast<int64_t>(FNE), static_cast<int64_t>(FPE),
                                                            static_cast<int64_t>(FNext), static_cast<int64_t>(FPrev)});
    text += Format("A=%d", {static_cast<int64_t>(FA)});
  } catch (...) {
    // A debugging text shows what could be read; it never raises.
  }
  return text;
}

// --- TControlAccessTable ---

void TControlAccessTable::TUnUsedCellChain::AddLast(TChainHandle item) {
  TCustomTwoChain::AddLast(item);
  // FisUnused marks membership: Reconsider skips such cells and ToUnused refuses to queue them
  // again.
  table_->Cell(item)->FisUnused = 1;
}

TChainHandle TControlAccessTable::TUnUsedCellChain::Remove(TChainHandle item) {
  TChainHandle result = TCustomTwoChain::Remove(item);
  // Cell(0) is nullptr, so taking 0 out must not reach for the flag.
  if (item != 0) table_->Cell(item)->FisUnused = 0;
  return result;
}

TChainHandle TControlAccessTable::TFreeCellChain::Pop() {
  // Count covers the linked cells plus those from untouched_ to the end, so with Count above 0 and
  // no Head, untouched_ is below the table's size.
  if (Count <= 0) return NilHandle;
  --Count;
  if (Head == NilHandle) {
    // Only never used cells are left: the next of them in index order.
    const uint32_t index = table_->untouched_++;
    // Cell makes the record if needed. In a table of 10, Count starts at 9 and the first Pop gives
    // 1, leaving Count 8 and untouched_ 2. If 1 is pushed back, the next Pop gives 1 again, before
    // 2.
    return table_->Cell(index)->Index();
  }
  const TChainHandle result = Head;
  Head = GetNext(result);
  SetNext(result, NilHandle);
  return result;
}

void TControlAccessTable::TFreeCellChain::Push(TChainHandle item) {
  SetNext(item, Head);
  Head = item;
  ++Count;
}

TControlAccessTable::TControlAccessTable() = default;

TControlAccessTable::~TControlAccessTable() { FreeCells(); }

void TControlAccessTable::Start(TServiceControl* owner, uint32_t size) {
  FreeCells();
  Owner = owner;
  // Index 0 means none, so a table needs at least 2 records to have one that can be used.
  size_ = size < 2 ? 2 : size;
  // Zeroed room that the system gives page by page as cells are made in it.
  cells_.reset(static_cast<TStaticObjAccess*>(std::calloc(size_, sizeof(TStaticObjAccess))));
  if (cells_ == nullptr) throw std::bad_alloc();
  made_.store(0, std::memory_order_relaxed);
  // Makes record 0, so made_ starts at 1 and every index handed out later is above 0.
  MakeCellsUpTo(0);
  untouched_ = 1;
  FreeChain = std::make_unique<TFreeCellChain>(this);
  UnusedCells = std::make_unique<TUnUsedCellChain>(this);
  UnusedObjects = std::make_unique<TUnUsedCellChain>(this);
  FreeChain->Head = 0;
  FreeChain->Count = static_cast<int32_t>(size_ - 1);
  HeapCells = NewCounter("Общее количество", "Динамические Ячейки", 0);
}

void TControlAccessTable::MakeCellsUpTo(uint32_t index) {
  // Fills every gap, so the made cells stay one unbroken run from 0. With made_ at 3 and index 5,
  // it makes 3, 4 and 5 and leaves made_ at 6.
  for (uint32_t made = made_.load(std::memory_order_relaxed); made <= index; ++made) {
    auto* cell = new (cells_.get() + made) TStaticObjAccess;
    cell->table_ = this;
    cell->index_ = made;
    // Published last, with release order paired with the acquire in Cell: a thread that sees made_
    // above an index also sees that record's table_ and index_ set.
    made_.store(made + 1, std::memory_order_release);
  }
}

void TControlAccessTable::FreeCells() {
  if (cells_ == nullptr) return;
  const uint32_t made = made_.load(std::memory_order_relaxed);
  // The deleter of cells_ only frees the room, so the destructors run here, and only for records
  // that were made. Blobs are not returned; Shutdown does that first.
  for (uint32_t i = 0; i < made; ++i) cells_.get()[i].~TStaticObjAccess();
  cells_.reset();
  made_.store(0, std::memory_order_relaxed);
  untouched_ = 0;
}

void TControlAccessTable::BadCellIndex() const {
  Fail(this, "Неверный индекс ячейки! ", kSvcErrCellIndex);
}

void TControlAccessTable::Recycle(TStaticObjAccess* cell) {
  // The blob goes before Clear zeroes FA. The cell must already be out of the unused chains,
  // because Push reuses the FNext that links them.
  if (cell->FMemory == camAccess && cell->FA != 0) Owner->Cache->FreeMemory(cell->Blob());
  cell->Clear();
  FreeChain->Push(cell->Index());
}

void TControlAccessTable::Reconsider(TObjAccess* cell) {
  // Queued cells are skipped because ToUnused raises for them; nullptr is allowed, so callers can
  // pass a missing edition.
  if (cell != nullptr && cell->FCount == 0 && !cell->FisUnused) cell->ToUnused();
}

uint32_t TControlAccessTable::GetFreeCell() {
  TStaticObjAccess* found = nullptr;
  // The sources run from cheap to dear: a free cell costs nothing, an unloaded one its DAT entry,
  // a loaded one its blob too.
  if (FreeChain->Count >= 2) {
    found = Cell(FreeChain->Pop());
  } else if (UnusedCells->Count > 0) {
    found = Cell(UnusedCells->TakeFirst());
    // An unloaded cell's FA is its IDO. The entry must go before the cell serves another datum.
    Owner->DAT->SetiCache(static_cast<TIDO>(found->FA), 0);
  } else {
    while (UnusedObjects->Count > 0) {
      TStaticObjAccess* cell = Cell(UnusedObjects->TakeFirst());
      // Read before the blob is freed, because a loaded cell's IDO and version are stored in the
      // blob.
      TIDO ido = cell->GetIDO();
      // A newer edition still links to this cell, so it cannot be reused: it is unloaded, keeping
      // its IDO and version, and the search goes on. With 4 (FNE 9) and 7 (FNE 0) queued, 4 only
      // loses its blob and 7 is returned.
      if (cell->FNE != 0) {
        uint32_t version = cell->GetDBVersion();
        Owner->Cache->FreeMemory(cell->Blob());
        cell->FMemory = camUnloaded;
        cell->FA = ido;
        cell->FOwner = version;
        continue;
      }
      Owner->DAT->SetiCache(ido, 0);
      Owner->Cache->FreeMemory(cell->Blob());
      found = cell;
      break;
    }
  }
  if (found == nullptr) ServiceError(this, "Нет свободных ячеек!", kSvcErrNoFreeCells, true, true, false);
  found->Clear();
  return static_cast<uint32_t>(found->Index());
}

bool TControlAccessTable::TryFreeMemoryForCache(bool& was_static) {
  // false tells the cache that nothing can be evicted here.
  if (UnusedObjects->Count == 0) return false;
  TStaticObjAccess* cell = Cell(UnusedObjects->First);
  if (cell->FMemory != camAccess)
    ServiceError(this, "В цепочке unUsedObject стоит объект с флагом не равным camAccess", kSvcErrInconsistent);
  // Both values live in the blob and must be saved before it is freed. They go back into FA and
  // FOwner below, so the cell can still say which edition it stands for.
  TIDO ido = cell->GetIDO();
  uint32_t version = cell->GetDBVersion();
  Owner->Cache->FreeMemory(cell->Blob(), was_static);
  cell->FA = 0;
  cell->FMemory = camUnloaded;
  if (!(cell->FisStored && cell->FCount == 0 && cell->FStatus == cstBase))
    ServiceError(this, "В цепочке unUsedObject ячейка с неверным состоянием", kSvcErrInconsistent);
  // Remove clears FisUnused; AddLast sets it again if the cell moves on to UnusedCells. The DAT
  // entry is kept, unlike in GetFreeCell.
  UnusedObjects->Remove(cell->Index());
  cell->FA = ido;
  cell->FOwner = version;
  // A cell with a newer edition stays out of the chains until absorption recycles it.
  if (cell->FNE == 0) UnusedCells->AddLast(cell->Index());
  return true;
}

void TControlAccessTable::Stop() {
  // With no cell in use, the three chains together hold every index but 0: 999 for a table of
  // 1000. A difference is only logged, and Shutdown clears what is left.
  if (FreeChain->Count + UnusedCells->Count + UnusedObjects->Count != static_cast<int32_t>(size_ - 1))
    TSysLog::WriteTo(kChannel, "Error or Info : Внимание! При завершении состояния остались не выгруженные ячейки!");
  auto drop = [&](TStaticObjAccess* cell) {
    Owner->DAT->SetiCache(cell->GetIDO(), 0);
    Owner->Cache->FreeMemory(cell->Blob());
    // FA and FStatus both at 0 are what Shutdown takes for an empty cell, so it will not report
    // this one.
    cell->FA = 0;
    cell->FStatus = 0;
  };
  while (UnusedObjects->Count > 0) {
    TStaticObjAccess* cell = Cell(UnusedObjects->TakeFirst());
    if (!cell->FisStored) ServiceMessage(this, "Not saved during ShutDown!");
    if (TObjAccess* prev = cell->PrevEditionCell(); prev != nullptr && prev->FA != 0) {
      if (!prev->FisStored) ServiceMessage(this, "Not saved during ShutDown!");
      TSysLog::WriteTo(kChannel, "Внимание! Очистка предыдущей версии ячейки при завершении работы.");
      drop(static_cast<TStaticObjAccess*>(prev));
    }
    drop(cell);
  }
  while (UnusedCells->Count > 0) {
    TStaticObjAccess* cell = Cell(UnusedCells->TakeFirst());
    // These cells have no blob, only an IDO in FA and an entry in the DAT.
    Owner->DAT->SetiCache(static_cast<TIDO>(cell->FA), 0);
    cell->FA = 0;
    cell->FStatus = 0;
  }
}

void TControlAccessTable::Shutdown() {
  const uint32_t made = made_.load(std::memory_order_relaxed);
  // Records that were never made hold nothing and are not visited; index 0 is never handed out.
  for (uint32_t i = 1; i < made; ++i) {
    TStaticObjAccess& cell = cells_.get()[i];
    if (cell.FA == 0 && cell.FStatus == 0) continue;
    TSysLog::WriteFmtTo(kChannel, "Неосвобожденная ячейка %d", {static_cast<int32_t>(i)});
    // Needs the cache still alive, and must come before FreeCells, which frees the records without
    // looking at their blobs.
    if (cell.FMemory == camAccess && cell.FA != 0) Owner->Cache->FreeMemory(cell.Blob());
    cell.FA = 0;
    cell.FStatus = 0;
  }
  FreeCells();
  FreeChain.reset();
  UnusedCells.reset();
  UnusedObjects.reset();
  HeapCells.reset();
  // With size_ and made_ at 0, Cell accepts only index 0 and raises for every other until Start
  // runs again.
  size_ = 0;
}

}  // namespace qx::enterprise
