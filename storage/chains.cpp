/*
 * Links items into stacks and two-way lists by rewriting handles through the virtual link
 * accessors, so nothing here depends on where the links are kept. When an item is added, Count
 * rather than an end handle decides whether the chain is empty. TakeFirst and TakeLast both go
 * through Remove, which patches the neighbours or the chain's own ends.
 */
#include "storage/chains.h"

#include "foundation/cells/errors.h"
#include "platform/exceptions.h"

namespace qx {

// --- TCustomOneChain ---

TChainHandle TCustomOneChain::Pop() {
  TChainHandle result = Head;
  if (Count > 0) {
    --Count;
    // The successor must be read before the item's link is cleared, or the rest of the chain would
    // be lost.
    Head = GetNext(result);
    SetNext(result, NilHandle);
  }
  return result;
}

void TCustomOneChain::Push(TChainHandle item) {
  SetNext(item, Count > 0 ? Head : NilHandle);
  Head = item;
  ++Count;
}

// --- TCustomTwoChain ---

void TCustomTwoChain::Unlink(TChainHandle item) {
  SetNext(item, NilHandle);
  SetPrev(item, NilHandle);
}

void TCustomTwoChain::AddFirst(TChainHandle item) {
  SetNext(item, First);
  SetPrev(item, NilHandle);
  if (Count > 0)
    SetPrev(First, item);
  else
    Last = item;
  First = item;
  ++Count;
}

void TCustomTwoChain::AddLast(TChainHandle item) {
  SetNext(item, NilHandle);
  SetPrev(item, Last);
  if (Count > 0)
    SetNext(Last, item);
  else
    First = item;
  Last = item;
  ++Count;
}

TChainHandle TCustomTwoChain::Remove(TChainHandle item) {
  // Must precede the count check, so that taking from an empty chain returns instead of raising.
  if (item == NilHandle) return item;
  if (Count == 0) RaiseError("Get From zero count Chain!!!");
  TChainHandle prev = GetPrev(item);
  TChainHandle next = GetNext(item);
  // A nil neighbour marks an end: removing B from A-B-C links A to C, removing A makes B the
  // First.
  if (prev == NilHandle)
    First = next;
  else
    SetNext(prev, next);
  if (next == NilHandle)
    Last = prev;
  else
    SetPrev(next, prev);
  --Count;
  Unlink(item);
  return item;
}

// Remove already unlinks the item; an empty chain gives the nil handle, which is never touched.
TChainHandle TCustomTwoChain::TakeFirst() { return Remove(First); }

TChainHandle TCustomTwoChain::TakeLast() { return Remove(Last); }

void TCustomTwoChain::Reset() {
  First = NilHandle;
  Last = NilHandle;
  Count = 0;
}

// --- TCustomTwoChainEx ---

void TCustomTwoChainEx::InsertBefore(TChainHandle item, TChainHandle before) {
  if (Count == 0) {
    First = item;
    Last = item;
    Unlink(item);
  } else if (before == NilHandle) {
    // AddLast counts the item itself; going on to the increment below would count it twice.
    AddLast(item);
    return;
  } else {
    TChainHandle prev = GetPrev(before);
    SetPrev(item, prev);
    if (prev == NilHandle)
      First = item;
    else
      SetNext(prev, item);
    SetNext(item, before);
    SetPrev(before, item);
  }
  ++Count;
}

}  // namespace qx
