// The state table and the sessions of the enterprise engine.
//
// Every applied outermost write session makes a new numbered version. The state table is a ring of
// version slots (SIDs 1..SES_SESSIONCOUNT): Base is the oldest live version, Last the newest. A read
// session pins Last and sees every datum as that version left it; a write session makes private
// modification editions and Apply turns them into the next version, queued for the writer; a
// temporary session makes heap editions that never reach the store. When the base version has no
// open session its successor is absorbed: the successor's editions become the base ones and the
// older editions are freed once stored.
//
// Visibility. A committed edition is visible to a session whose version is not below the
// edition's; a modification edition only to write sessions at its level or deeper (a temporary
// session nested in a write session sees as that write session does).
//
// Locks: WriteLock, MainLock, then the cell table's lock; lock_order.h says when each is left.
//
// Temporary IDOs. An outermost temporary session hands out IDOs from a private range (upwards
// from the version's last object IDO, downwards from its last list IDO) that is never stored. A
// temporary session inside a write session instead takes its IDOs through that write session's
// NewIDO, from the store's counters: its editions can reach the store when applied, and an IDO
// taken privately there would be handed out again later by the store.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/object.h"
#include "platform/sync.h"
#include "storage/chains.h"
#include "storage/enterprise/cell_table.h"
#include "storage/enterprise/lock_order.h"
#include "storage/obj_service.h"

namespace qx::enterprise {

class TServiceControl;
class TState;
class TCustomWriteState;
class TWriteState;
class TTempState;

// One version slot.
struct TStateRec {
  uint32_t First = 0;  // the first cell of the version's applied editions
  int32_t StCount = 0;  // open read and write sessions on the version
  TIDO LastObjIDO = 0;
  TIDO LastListIDO = 0;
  TSignalList* TempSessions = nullptr;  // outermost temporary sessions on the version; owned
  TWriteState* Writer = nullptr;        // the open write session of this slot
  uint32_t DBVer = 0;
};

// A copy for the statistics view.
struct TStateTableStatistic {
  uint16_t Count = 0, Base = 0, Last = 0, Transact = 0;
  int32_t TransactWaitedCnt = 0;
  bool Absorbing = false;
  std::vector<TStateRec> Slots;  // index 0 unused
};

class TStateTable : public TObject {
public:
  TStateTable() = default;
  ~TStateTable() override;

  // Slot 1 takes the store's counters and version.
  void Start(TServiceControl* owner);
  // Raises "Некоорректное завершение! Есть открытые состояния" while a version is not absorbed, a
  // session is open or the write queue holds cells.
  void Stop();

  // A SID outside 1..SES_SESSIONCOUNT raises error 110.
  TStateRec& Slot(uint32_t sid);
  // Absorbs the versions after the base, up to Last, while the base has no sessions. Under the
  // MainLock.
  void Absorb();
  // SlotFree follows Count.
  void UpdateSlotFree();
  TStateTableStatistic Statistic();
  uint16_t NextSID(uint16_t sid) const { return sid >= slot_count_ ? 1 : sid + 1; }
  uint16_t SlotCount() const { return slot_count_; }

  TServiceControl* Owner = nullptr;
  uint16_t Transact = 0;
  uint16_t Last = 0;
  uint16_t Base = 0;
  uint16_t Count = 0;
  TEvent SlotFree{false, true};
  TRankedLock MainLock{lrMain};
  TRankedLock WriteLock{lrWrite};
  uint32_t WriteQueueHead = 0;
  uint32_t WriteQueueTail = 0;
  int32_t TransactWaitedCnt = 0;
  bool Absorbing = false;

private:
  // Moves the datum's DAT entry to the cell; the old base edition goes out of session. Under the
  // cell-table lock.
  void AbsorpObject(TStaticObjAccess* cell);

  std::vector<TStateRec> slots_;
  uint16_t slot_count_ = 0;
};

// A session: a two-way chain of the cells it made.
class TState : public TCustomTwoChain {
public:
  explicit TState(TServiceControl* control);
  ~TState() override = default;

  // Chain links through the cells' FNext and FPrev.
  TChainHandle GetNext(TChainHandle item) override { return CellOf(item)->FNext; }
  void SetNext(TChainHandle item, TChainHandle next) override { CellOf(item)->FNext = next; }
  TChainHandle GetPrev(TChainHandle item) override { return CellOf(item)->FPrev; }
  void SetPrev(TChainHandle item, TChainHandle prev) override { CellOf(item)->FPrev = prev; }
  virtual TObjAccess* CellOf(TChainHandle handle) const;

  // The datum as the session sees it, with one more user; nil when it exists nowhere. The caller
  // releases it (TObjAccess::Release).
  TObjAccess* GetObject(TIDO ido);
  void SetExternalDBVersion(uint32_t version);

  // The session's work cell of the datum (under the cell-table lock); with create a placeholder
  // stands for a datum that is not stored yet.
  virtual TObjAccess* GetObjectCell(TIDO ido, bool create);
  virtual TObjAccess* GetFirstObjectCell(TIDO ido, bool create);
  virtual TObjAccess* GetVisibleEdition(TObjAccess* cell);
  virtual TObjAccess* GetWorkObject(TObjAccess* cell, TIDO ido) = 0;
  virtual TCellHandle InsertNewCellToState() = 0;
  virtual void RemoveCellFromState(TObjAccess* cell) = 0;
  // Brings a table cell into use: out of the unused chains, loaded when the store has it.
  void CellToWorkCondition(TObjAccess* cell);
  // The deepest level of modification editions this session sees; -1 for none.
  virtual int32_t VisibleLevel() const { return -1; }

  TServiceControl* const Control;
  uint16_t SID = 0;
  TIDO LastObjIDO = 0;
  TIDO LastListIDO = 0;
  TIDO StartObjIDO = 0;
  TIDO StartListIDO = 0;
  uint32_t DBVersion = 0;
  int32_t Level = 0;
  bool Registered = false;

protected:
  // The table-cell part of GetFirstObjectCell and GetVisibleEdition for any session.
  TStaticObjAccess* FirstTableCell(TIDO ido, bool create);
  TObjAccess* VisibleTableEdition(TObjAccess* cell, int32_t visible_level);
  // Loads the datum into the cell, leaving the cell-table lock while the store reads.
  void LoadObjectFromFile(TIDO ido, TObjAccess* cell);
  void WaitLoading(TObjAccess* cell);
  // Inserts the new cell between the cell and its newer edition.
  void InsertAfter(TObjAccess* cell, TObjAccess* newer);
};

class TReadState final : public TState {
public:
  // Pins the newest version.
  explicit TReadState(TServiceControl* control);
  // Unpins it and lets the table absorb.
  ~TReadState() override;

  TObjAccess* GetWorkObject(TObjAccess* cell, TIDO ido) override;
  TCellHandle InsertNewCellToState() override { return 0; }
  void RemoveCellFromState(TObjAccess*) override {}
};

class TCustomWriteState : public TState {
public:
  explicit TCustomWriteState(TServiceControl* control) : TState(control) {}

  // Stores the blob as the datum's edition in this session: a packed copy with copy, else the
  // blob itself (the session takes it). The blob must carry the IDO ("IDO <> CustomObjGetID(Obj)").
  virtual void ObjPut(TIDO ido, PObj blob, bool copy);
  // Marks the datum deleted in this session; a datum that exists nowhere is left alone.
  void ObjDelete(TIDO ido);
  virtual TIDO NewIDO(uint8_t kind) = 0;
  virtual void Apply() = 0;
  // ResetModifications_NS under the cell-table lock.
  void ResetModifications();
  virtual void ResetModifications_NS() = 0;
  // Apply, then free the session.
  void ApplyAndFree();

  TCustomWriteState* Parent = nullptr;
  TCustomWriteState* Child = nullptr;
  bool Applied = false;

protected:
  // Nests the session in the parent (under the MainLock): "Родительское состояние уже имеет
  // вложенное!", "Слишком много вложенных состояний!".
  void AttachToParent(TCustomWriteState* parent);
};

class TWriteState final : public TCustomWriteState {
public:
  // An outermost write session: takes the WriteLock (held until it ends) and the next version
  // slot, waiting up to WAIT_OPENSESSION for each; a time-out raises the hidden error 9.
  explicit TWriteState(TServiceControl* control);
  // Nested in the parent.
  explicit TWriteState(TCustomWriteState* parent);
  // Drops what was not applied and leaves the table.
  ~TWriteState() override;

  TObjAccess* GetWorkObject(TObjAccess* cell, TIDO ido) override;
  TCellHandle InsertNewCellToState() override;
  void RemoveCellFromState(TObjAccess* cell) override;
  int32_t VisibleLevel() const override { return Level; }
  TIDO NewIDO(uint8_t kind) override;
  void Apply() override;
  void ResetModifications_NS() override;

private:
  // Under the MainLock: the next version slot for this session, waiting up to wait_ms while the
  // version ring is full (the MainLock left meanwhile); false when none came free in time.
  bool TakeNextSlot(TStateTable& table, uint32_t wait_ms);
  void Unregister();
  bool write_locked_ = false;
};

class TTempState final : public TCustomWriteState {
public:
  // An outermost temporary session on the newest version.
  explicit TTempState(TServiceControl* control);
  // Nested in a write or temporary session.
  explicit TTempState(TCustomWriteState* parent);
  ~TTempState() override;

  TObjAccess* CellOf(TChainHandle handle) const override { return HeapCell(handle); }
  TObjAccess* GetFirstObjectCell(TIDO ido, bool create) override;
  TObjAccess* GetVisibleEdition(TObjAccess* cell) override;
  TObjAccess* GetWorkObject(TObjAccess* cell, TIDO ido) override;
  TCellHandle InsertNewCellToState() override;
  void RemoveCellFromState(TObjAccess* cell) override;
  int32_t VisibleLevel() const override;
  // From the private range ("Закончились IDO временного состояния!", error 70), or through the
  // write session the chain is nested in.
  TIDO NewIDO(uint8_t kind) override;
  // Nested sessions only: "Нельзя применить временное состояние".
  void Apply() override;
  void ResetModifications_NS() override;
  // Closes the nested session first, drops the editions and leaves the table; failures are only
  // logged ("Неудалось закрыть это состояние!").
  void CloseSession();
  void CloseUnlessKept(bool keep) {
    if (!keep) CloseSession();
  }
  bool IsOpenLocked();  // IsOpen read under the MainLock
  bool IsLocked();
  void Lock();
  // At 0 raises "Попытка разблокировать разблокированное состояние".
  void Unlock();

  // Whether the owner still holds a cell of this session or of a nested one (under the cell lock).
  bool HasHeldCells();
  // The first temporary session of the chain (its parent is no temporary session).
  TTempState* Root();
  // The write session the chain is nested in; nil for an outermost chain.
  TWriteState* WriteAncestor() const;

  bool IsOpen = false;
  int32_t LockCount = 0;

private:
  void InitSession();
  void Unregister();
};

}  // namespace qx::enterprise
