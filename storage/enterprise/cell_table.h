// Cells: one cell is one edition of one datum. It knows where the blob is (or only the IDO while
// the blob is not in memory), how many users hold it, which session made it, the older and newer
// editions of the same datum and its neighbours in whatever chain it sits in.
//
// Read and write sessions use the records of one fixed array, the cell table, addressed by index
// (0 means none). Temporary sessions make heap cells whose handle is their address. Edition links:
// a table cell's FPE and FNE are table indexes; a heap cell's FNE is a heap cell, and its FPE is a
// table index for the cells of the first temporary session of a chain (FPETable) and a heap cell
// for the cells of the sessions nested in it.
//
// The cell table owns the three spare chains (FreeChain of cleared cells, UnusedCells of unloaded
// stored cells the DAT still names, UnusedObjects of loaded stored cells nobody holds) and the one
// lock (rank lrCell of lock_order.h) that guards every cell, heap cells included, the spare chains,
// the DAT and the cache. Reading a loaded blob through a held cell needs no lock: the holder's
// count keeps the cell from being recycled and its blob from being moved.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/blob.h"
#include "platform/object.h"
#include "storage/chains.h"
#include "storage/counters.h"
#include "storage/enterprise/cache.h"
#include "storage/enterprise/lock_order.h"
#include "storage/obj_service.h"

namespace qx::enterprise {

class TServiceControl;
class TControlAccessTable;
class TState;
class TTempState;

using TCellHandle = TChainHandle;

// FMemory.
constexpr uint8_t camUnloaded = 0;
constexpr uint8_t camLoading = 1;
constexpr uint8_t camAccess = 2;
constexpr uint8_t camRedirect = 3;
// FStatus.
constexpr uint8_t cstOutOfSession = 0;
constexpr uint8_t cstBase = 1;
constexpr uint8_t cstIntermediate = 2;
constexpr uint8_t cstModification = 3;

constexpr int32_t kMaxCellCount = 4095;

class TObjAccess : public TObject {
public:
  TObjAccess() = default;
  TObjAccess(const TObjAccess&) = delete;
  TObjAccess& operator=(const TObjAccess&) = delete;

  virtual TServiceControl* Control() const = 0;
  // The index in the table, or the address of a heap cell.
  virtual TCellHandle Index() const = 0;
  virtual bool IsDynamic() const = 0;
  virtual TIDO GetIDO() = 0;
  // The blob of this edition (a redirected cell's is its previous edition's).
  virtual PObj GetObj() = 0;
  // The version number of this edition.
  virtual uint32_t GetDBVersion() = 0;
  virtual TObjAccess* PrevEditionCell() const = 0;
  virtual TObjAccess* NextEditionCell() const = 0;
  virtual void SetMemory(uint8_t memory) { FMemory = memory; }
  // Releases the previous edition, dropping the link with drop_link.
  virtual void PrevEditionCntDec(bool drop_link) = 0;
  // One user more or less (0..4095, else error 91); at 0 ToUnused decides the cell's fate.
  void CountInc();
  void CountDec();
  virtual void ToUnused() = 0;
  // CountDec; under the cell-table lock unless other users remain.
  void Release();
  // Gives a modification cell its own copy of the object.
  virtual void BeginModify() = 0;
  virtual std::string AsText() = 0;
  virtual std::string FieldsText() { return "не реализовано"; }
  virtual void TracePoint(int32_t) {}
  virtual void ErrorReport(const std::string&) {}

  bool IsUnOb() const { return FisUnused && FMemory == camAccess && FisStored; }
  bool IsUnCl() const { return FisUnused && FMemory == camUnloaded && FisStored && FNE == 0; }
  PObj Blob() const { return reinterpret_cast<PObj>(FA); }
  TState* OwnerState() const { return reinterpret_cast<TState*>(FOwner); }
  // Everything zero.
  void Clear();

  TCellHandle FPE = 0;
  TCellHandle FNE = 0;
  TCellHandle FNext = 0;
  TCellHandle FPrev = 0;
  uintptr_t FA = 0;      // loaded: the blob; otherwise the IDO
  uintptr_t FOwner = 0;  // modification: its session; unloaded: the edition's version; else 0
  int32_t FLevel = 0;
  // Changed under the cell-table lock, except that Release takes a user away without the lock
  // while others remain: a count never reaches 0 outside the lock, so every test for 0 or not 0
  // made under the lock stays true.
  std::atomic<uint16_t> FCount{0};
  uint8_t FMemory = camUnloaded;
  uint8_t FStatus = cstOutOfSession;
  uint8_t FisDeleted = 0;
  uint8_t FisStored = 0;
  uint8_t FisUnused = 0;
  // The writer passed this edition over for a newer committed one, so the store does not hold it
  // yet; set with FisStored. Such a cell is never unloaded while that newer edition stands, because
  // loading it again would read an older edition from the store.
  uint8_t FisSkipped = 0;
};

class TStaticObjAccess final : public TObjAccess {
public:
  TServiceControl* Control() const override;
  TCellHandle Index() const override { return index_; }
  bool IsDynamic() const override { return false; }
  TIDO GetIDO() override;
  PObj GetObj() override;
  uint32_t GetDBVersion() override;
  TObjAccess* PrevEditionCell() const override;
  TObjAccess* NextEditionCell() const override;
  void PrevEditionCntDec(bool drop_link) override;
  void ToUnused() override;
  void BeginModify() override;
  std::string AsText() override;
  std::string FieldsText() override;

  TControlAccessTable* Table() const { return table_; }

private:
  friend class TControlAccessTable;
  TControlAccessTable* table_ = nullptr;
  uint32_t index_ = 0;
};

// A heap cell of a temporary session; it never loads.
class TDynamicObjAccess final : public TObjAccess {
public:
  // Counts itself in the table's heap-cell counter.
  TDynamicObjAccess(TControlAccessTable* table, TTempState* owner);
  // Returns a loaded blob to the cache and uncounts itself.
  ~TDynamicObjAccess() override;

  TServiceControl* Control() const override;
  TCellHandle Index() const override { return reinterpret_cast<TCellHandle>(this); }
  bool IsDynamic() const override { return true; }
  // Loading raises "Динамические ячейки не могут иметь этот статус!" (code 1).
  void SetMemory(uint8_t memory) override;
  TIDO GetIDO() override;
  PObj GetObj() override;
  uint32_t GetDBVersion() override;
  TObjAccess* PrevEditionCell() const override;
  TObjAccess* NextEditionCell() const override;
  void PrevEditionCntDec(bool drop_link) override;
  void ToUnused() override;
  void BeginModify() override;
  std::string AsText() override;

  // FPE is a table index (the cells of the first temporary session of a chain).
  bool FPETable = false;

private:
  TControlAccessTable* table_;
};

inline TDynamicObjAccess* HeapCell(TCellHandle handle) { return reinterpret_cast<TDynamicObjAccess*>(handle); }

class TControlAccessTable : public TObject, public ICacheEvictor {
public:
  TControlAccessTable();
  ~TControlAccessTable() override;

  // size cells, index 0 unused; FreeChain holds 1..size-1 in order. A cell is made when it is first
  // asked for: the cells FreeChain has never handed out are its tail, counted but not linked, so
  // that a table of a million cells costs its memory and its start only as far as it is used.
  void Start(TServiceControl* owner, uint32_t size);
  // The first step of the engine's stop: empties the two unused chains (cells not stored raise
  // "Not saved during ShutDown!").
  void Stop();
  // After the DAT's shutdown: logs and clears every cell still holding something, frees the table.
  void Shutdown();

  // 0 gives nil; an index beyond the table raises error 90. Inline: every chain step asks it.
  TStaticObjAccess* Cell(TCellHandle index) {
    if (index == 0) return nullptr;
    if (index >= made_.load(std::memory_order_acquire)) {
      if (index >= size_) BadCellIndex();
      MakeCellsUpTo(static_cast<uint32_t>(index));
    }
    return cells_.get() + index;
  }
  uint32_t Size() const { return size_; }

  void Lock() { lock_.Enter(); }
  void Unlock() { lock_.Leave(); }
  TRankedLock& CellLock() { return lock_; }

  // The index of a cleared cell (under the lock): from FreeChain while it holds 2 or more, then
  // from UnusedCells, then from UnusedObjects; none raises the hidden error 93.
  uint32_t GetFreeCell();
  // Evicts the first unused object (under the lock).
  bool TryFreeMemoryForCache(bool& was_static) override;
  // Clears the cell and pushes it onto FreeChain.
  void Recycle(TStaticObjAccess* cell);
  // A cell whose users or newer edition went away gets another look.
  void Reconsider(TObjAccess* cell);

  // Head links the cells pushed back, newest first; behind them, counted in Count, come the cells
  // never handed out (from the table's first untouched index on), in index order.
  class TFreeCellChain : public TCustomOneChain {
  public:
    explicit TFreeCellChain(TControlAccessTable* table) : table_(table) {}
    TChainHandle GetNext(TChainHandle item) override { return table_->Cell(item)->FNext; }
    void SetNext(TChainHandle item, TChainHandle next) override { table_->Cell(item)->FNext = next; }
    TChainHandle Pop() override;
    void Push(TChainHandle item) override;

  private:
    TControlAccessTable* table_;
  };

  class TUnUsedCellChain : public TCustomTwoChain {
  public:
    explicit TUnUsedCellChain(TControlAccessTable* table) : table_(table) {}
    TChainHandle GetNext(TChainHandle item) override { return table_->Cell(item)->FNext; }
    void SetNext(TChainHandle item, TChainHandle next) override { table_->Cell(item)->FNext = next; }
    TChainHandle GetPrev(TChainHandle item) override { return table_->Cell(item)->FPrev; }
    void SetPrev(TChainHandle item, TChainHandle prev) override { table_->Cell(item)->FPrev = prev; }
    // Adding sets FisUnused, taking out clears it.
    void AddLast(TChainHandle item) override;
    TChainHandle Remove(TChainHandle item) override;

  private:
    TControlAccessTable* table_;
  };

  TServiceControl* Owner = nullptr;
  std::unique_ptr<TFreeCellChain> FreeChain;
  std::unique_ptr<TUnUsedCellChain> UnusedCells;
  std::unique_ptr<TUnUsedCellChain> UnusedObjects;
  std::unique_ptr<TCounter> HeapCells;  // "Общее количество", group "Динамические Ячейки"

private:
  [[noreturn]] void BadCellIndex() const;
  // Makes the cells from made_ up to index (below size_).
  void MakeCellsUpTo(uint32_t index);
  void FreeCells();

  struct TFreeRoom {
    void operator()(TStaticObjAccess* room) const { std::free(room); }
  };
  // Room for size_ cells, zero until a cell is made in it; cells [0, made_) are made (FreeCells
  // ends them before the room goes). Cells are made under the lock; a held cell is read without it,
  // and its index lies below made_ already.
  std::unique_ptr<TStaticObjAccess, TFreeRoom> cells_;
  uint32_t size_ = 0;
  std::atomic<uint32_t> made_{0};
  // The first cell FreeChain has never handed out.
  uint32_t untouched_ = 0;
  TRankedLock lock_{lrCell};
};

}  // namespace qx::enterprise
