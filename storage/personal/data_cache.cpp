/*
 * Serves packed blobs by identifier from memory and calls Loader only on a miss. The index tree
 * owns the records, while the release list and recent_ hold bare pointers to them. Get takes an
 * idle record off the release list, and the last Release appends it at the newest end. Eviction
 * works from the oldest end, so a record must be unlinked before Drop frees it.
 */
#include "storage/personal/data_cache.h"

#include "foundation/cells/errors.h"
#include "platform/clock.h"

namespace qx::personal {

// --- TDOCacheCustom ---

PObj TDOCacheCustom::CountedGet(TIDO ido) {
  PObj obj = Get(ido);
  // Counted only after Get has returned, so a load that raises leaves UseCounter unchanged.
  ++UseCounter;
  return obj;
}

void TDOCacheCustom::CountedRelease(TIDO ido) {
  Release(ido);
  --UseCounter;
}

TAdvCacheRec::~TAdvCacheRec() { ObjFree(Obj); }

// --- TDatList ---

namespace {

constexpr int kTopMemory = 20;
constexpr int kListMemory = 4100;

// The four indexes split the 32 bits as 2, 10, 10 and 10. IDO 1025 gives 0, 0, 1, 1; the first
// list, 0x7FFFFFFF, gives 1, 1023, 1023, 1023.
inline uint32_t Index1(TIDO ido) { return ido >> 30; }
inline uint32_t Index2(TIDO ido) { return (ido >> 20) & 0x3FF; }
inline uint32_t Index3(TIDO ido) { return (ido >> 10) & 0x3FF; }
inline uint32_t Index4(TIDO ido) { return ido & 0x3FF; }

// The slot at index, growing the list to hold it.
template <class T>
T& Slot(std::vector<T>& list, uint32_t index) {
  if (list.size() <= index) list.resize(index + 1);
  return list[index];
}

}  // namespace

TAdvCacheRec* TDatList::Find(TIDO ido) const {
  if (!top_) return nullptr;
  const TLevel2* l2 = (*top_)[Index1(ido)].get();
  if (l2 == nullptr || l2->size() <= Index2(ido)) return nullptr;
  const TLevel3* l3 = (*l2)[Index2(ido)].get();
  if (l3 == nullptr || l3->size() <= Index3(ido)) return nullptr;
  const TLeaf* leaf = (*l3)[Index3(ido)].get();
  if (leaf == nullptr || leaf->size() <= Index4(ido)) return nullptr;
  return (*leaf)[Index4(ido)].get();
}

void TDatList::Put(TIDO ido, std::unique_ptr<TAdvCacheRec> record) {
  if (!top_) {
    if (!record) return;  // nothing to clear
    top_ = std::make_unique<std::array<std::unique_ptr<TLevel2>, 4>>();
    memory_ += kTopMemory;
  }
  std::unique_ptr<TLevel2>& l2 = (*top_)[Index1(ido)];
  if (!l2) {
    l2 = std::make_unique<TLevel2>();
    memory_ += kListMemory;
  }
  std::unique_ptr<TLevel3>& l3 = Slot(*l2, Index2(ido));
  if (!l3) {
    l3 = std::make_unique<TLevel3>();
    memory_ += kListMemory;
  }
  std::unique_ptr<TLeaf>& leaf = Slot(*l3, Index3(ido));
  if (!leaf) {
    leaf = std::make_unique<TLeaf>();
    memory_ += kListMemory;
  }
  Slot(*leaf, Index4(ido)) = std::move(record);
}

// --- TDATAdvCache ---

TDATAdvCache::~TDATAdvCache() = default;

uint32_t TDATAdvCache::Tick() {
  if (++gets_since_tick_ >= kTickEvery) {
    gets_since_tick_ = 0;
    tick_ = GetTickCount();
  }
  return tick_;
}

PObj TDATAdvCache::Get(TIDO ido) {
  TAdvCacheRec* rec = FindRecord(ido);
  if (rec == nullptr) {
    gets_since_tick_ = kTickEvery;  // a load from the store: worth a fresh tick
    auto made = std::make_unique<TAdvCacheRec>();
    made->IDO = ido;
    // A nil answer is cached too, with size 0, so asking again for a missing identifier does not
    // reach the loader while the record stays.
    made->Obj = Loader ? Loader(ido) : nullptr;
    const int64_t n = made->Obj != nullptr ? ObjSize(made->Obj) : 0;
    // Room is made before the new record enters the index, so the eviction can't touch it, and
    // size_ does not yet include n.
    MakeRoom(n);
    rec = made.get();
    index_.Put(ido, std::move(made));
    recent_ = rec;
    size_ += n;
    ++count_;
  } else if (rec->UseCount == 0) {
    // An idle record sits in the release list; it leaves the list before its count rises, or
    // MakeRoom could free a blob in use.
    Unlink(rec);
  }
  ++rec->UseCount;
  rec->Tick = Tick();
  return rec->Obj;
}

void TDATAdvCache::Release(TIDO ido) {
  TAdvCacheRec* rec = FindRecord(ido);
  if (rec == nullptr) RaiseErrorFmt("Объект IDO=%d в КЭШ не найден", static_cast<int32_t>(ido));
  if (rec->UseCount == 0) RaiseErrorFmt("Объект IDO=%d уже освобожден", static_cast<int32_t>(ido));
  if (--rec->UseCount == 0) Append(rec);
}

void TDATAdvCache::Remove(TIDO ido) {
  TAdvCacheRec* rec = FindRecord(ido);
  if (rec == nullptr) return;
  if (rec->UseCount > 0) RaiseError("Объект используется");
  Unlink(rec);
  Drop(rec);
}

void TDATAdvCache::MakeRoom(int64_t n) {
  // With Capacity 100, size_ 90 and n 30, records go until size_ is 70 or less, or until no idle
  // one is left.
  while (oldest_ != nullptr && Capacity < size_ + n) {
    TAdvCacheRec* rec = oldest_;
    Unlink(rec);
    Drop(rec);
  }
}

void TDATAdvCache::DropReleased() {
  while (oldest_ != nullptr) {
    TAdvCacheRec* rec = oldest_;
    Unlink(rec);
    Drop(rec);
  }
}

void TDATAdvCache::Drop(TAdvCacheRec* rec) {
  if (rec->Obj != nullptr) size_ -= ObjSize(rec->Obj);
  --count_;
  if (recent_ == rec) recent_ = nullptr;
  // This comes last because it destroys rec, whose blob size and address the lines above still
  // need.
  index_.Put(rec->IDO, nullptr);  // frees the record
}

void TDATAdvCache::Unlink(TAdvCacheRec* rec) {
  // A record without Prev is either the head or not listed at all; comparing with oldest_ tells
  // the two apart. The tail works the same way.
  if (rec->Prev != nullptr) rec->Prev->Next = rec->Next;
  else if (oldest_ == rec) oldest_ = rec->Next;
  if (rec->Next != nullptr) rec->Next->Prev = rec->Prev;
  else if (newest_ == rec) newest_ = rec->Prev;
  rec->Prev = nullptr;
  rec->Next = nullptr;
}

void TDATAdvCache::Append(TAdvCacheRec* rec) {
  if (rec->Prev != nullptr || rec->Next != nullptr) RaiseError("(CR.Prev <> nil) or (CR.Next <> nil)");
  if (newest_ == nullptr) {
    if (oldest_ != nullptr) RaiseError("FFirstDispl <> nil");
    oldest_ = rec;
  } else {
    newest_->Next = rec;
    rec->Prev = newest_;
  }
  newest_ = rec;
}

}  // namespace qx::personal
