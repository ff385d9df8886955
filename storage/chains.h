// Intrusive chains: the links live inside the chained items (fields of a cell, the first bytes of a
// free memory block), the chain itself knows only its ends and its count. An item is a handle — a
// cell index or an address — so handles are pointer-wide; each concrete chain says how to reach an
// item's links and which handle ends the chain.
//
// No chain locks itself: every owner changes its chains only under its own lock, and no operation
// checks that an item really belongs to the chain (the owner guarantees it).
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/containers/containers.h"
#include "platform/object.h"
#include "platform/sync.h"

namespace qx {

using TChainHandle = uintptr_t;

// A one-way chain used as a stack.
class TCustomOneChain : public TObject {
public:
  // The nil handle is fixed at construction (a constructor cannot ask a descendant for it).
  explicit TCustomOneChain(TChainHandle nil_handle = 0) : NilHandle(nil_handle), Head(nil_handle) {}

  virtual TChainHandle GetNext(TChainHandle item) = 0;
  virtual void SetNext(TChainHandle item, TChainHandle next) = 0;
  TChainHandle NilValue() const { return NilHandle; }

  // The head, unlinked; the nil handle on an empty chain, which changes nothing.
  virtual TChainHandle Pop();
  virtual void Push(TChainHandle item);
  void Terminate(TChainHandle item) { SetNext(item, NilHandle); }

  int32_t Count = 0;
  const TChainHandle NilHandle;
  TChainHandle Head;
};

// A two-way chain.
class TCustomTwoChain : public TObject {
public:
  explicit TCustomTwoChain(TChainHandle nil_handle = 0)
      : NilHandle(nil_handle), First(nil_handle), Last(nil_handle) {}

  virtual TChainHandle GetNext(TChainHandle item) = 0;
  virtual void SetNext(TChainHandle item, TChainHandle next) = 0;
  virtual TChainHandle GetPrev(TChainHandle item) = 0;
  virtual void SetPrev(TChainHandle item, TChainHandle prev) = 0;
  TChainHandle NilValue() const { return NilHandle; }

  virtual void AddFirst(TChainHandle item);
  virtual void AddLast(TChainHandle item);
  // The former end, unlinked; the nil handle on an empty chain, which changes nothing.
  virtual TChainHandle TakeFirst();
  virtual TChainHandle TakeLast();
  // Unlinks the item and returns it; the nil handle is returned at once. On an empty chain raises
  // "Get From zero count Chain!!!".
  virtual TChainHandle Remove(TChainHandle item);

  void Unlink(TChainHandle item);
  // Forgets every item without touching them (for an owner that has dealt with each one).
  void Reset();

  int32_t Count = 0;
  const TChainHandle NilHandle;
  TChainHandle First;
  TChainHandle Last;
};

class TCustomTwoChainEx : public TCustomTwoChain {
public:
  using TCustomTwoChain::TCustomTwoChain;
  // Inserts the item before `before`; the nil handle as `before` appends.
  virtual void InsertBefore(TChainHandle item, TChainHandle before);
};

// The temporary sessions that hang on one version slot, with the event their waiters block on.
// UseCount is interlocked: waiters change it without holding the owner's lock.
class TSignalList : public TObjList {
public:
  TSignalList() : Signal(false, true) {}  // auto-reset, created signalled

  void ResetSignal() { Signal.ResetEvent(); }
  void SetSignal() { Signal.SetEvent(); }
  void IncUse() { use_count_.fetch_add(1); }
  void DecUse() { use_count_.fetch_sub(1); }
  int32_t UseCount() const { return use_count_.load(); }

  TEvent Signal;

private:
  std::atomic<int32_t> use_count_{0};
};

}  // namespace qx
