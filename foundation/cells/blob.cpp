#include "foundation/cells/blob.h"

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "foundation/cells/errors.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/streams.h"

namespace qx {

namespace blob_internal {
// The chunk pointers are constant-initialised and never destroyed, so any thread may resolve a
// handle at any time, start-up and shut-down included.
constinit HandleChunks g_chunks{};
}  // namespace blob_internal

namespace {

// --- Handles of separate cells ---
//
// One process-wide table maps handle - kSeparateCellBase to the cell's block. It is built of
// fixed chunks that never move, so a thread resolves its own blob's handles without a lock while
// others add and drop theirs. Handing out and taking back handles goes through a small cache per
// thread; only refilling or draining the cache takes the lock.

using blob_internal::g_chunks;
using blob_internal::kChunkBits;
using blob_internal::kChunkSlots;
constexpr uint32_t kMaxHandles = kPooledCellBase - kSeparateCellBase;
// A blob of a few thousand separate cells is built and freed without touching the lock more than
// a few times.
constexpr size_t kCacheRefill = 256;
constexpr size_t kCacheLimit = 4096;

// Handing out and taking back: the slow path, under a lock.
struct HandlePool {
  std::mutex lock;
  std::vector<uint32_t> free_list;
  uint32_t used = 0;  // indexes below this were handed out at least once
};

HandlePool& Pool() {
  static HandlePool* pool = new HandlePool;  // lives to the end; threads may outlive statics
  return *pool;
}

struct HandleCache {
  std::vector<uint32_t> free;
  ~HandleCache() {
    if (free.empty()) return;
    HandlePool& p = Pool();
    std::lock_guard<std::mutex> guard(p.lock);
    p.free_list.insert(p.free_list.end(), free.begin(), free.end());
  }
};

thread_local HandleCache t_cache;

// A chunk holds the cells of kChunkSlots handles, then as many 32-bit rooms: the bytes the block
// of a NODE that ResizeNode gave spare room holds, 0 when not known (the block may be exactly the
// cell). The second half of the PCell array holds the rooms.
static_assert(sizeof(PCell) == 2 * sizeof(uint32_t));
PCell* NewChunk() { return new PCell[kChunkSlots + kChunkSlots / 2](); }

void Refill(std::vector<uint32_t>& cache) {
  HandlePool& p = Pool();
  std::lock_guard<std::mutex> guard(p.lock);
  while (cache.size() < kCacheRefill && !p.free_list.empty()) {
    cache.push_back(p.free_list.back());
    p.free_list.pop_back();
  }
  if (!cache.empty()) return;
  uint32_t first = p.used;
  uint32_t count = static_cast<uint32_t>(kCacheRefill);
  if (first >= kMaxHandles) RaiseError("Исчерпан запас ссылок на ячейки");
  if (count > kMaxHandles - first) count = kMaxHandles - first;
  for (uint32_t i = first; i < first + count; ++i) {
    PCell*& chunk = g_chunks.chunk[i >> kChunkBits];
    if (chunk == nullptr) std::atomic_ref<PCell*>(chunk).store(NewChunk(), std::memory_order_release);
  }
  p.used = first + count;
  // Handed out lowest first.
  for (uint32_t i = first + count; i > first; --i) cache.push_back(i - 1);
}

PCell& SlotOf(uint32_t index) {
  return g_chunks.chunk[index >> kChunkBits][index & (kChunkSlots - 1)];
}

uint32_t& RoomOf(uint32_t index) {
  PCell* chunk = g_chunks.chunk[index >> kChunkBits];
  return reinterpret_cast<uint32_t*>(chunk + kChunkSlots)[index & (kChunkSlots - 1)];
}

int32_t HandleNew(PCell cell) {
  std::vector<uint32_t>& cache = t_cache.free;
  if (cache.empty()) Refill(cache);
  uint32_t index = cache.back();
  cache.pop_back();
  SlotOf(index) = cell;
  RoomOf(index) = 0;
  return static_cast<int32_t>(index + kSeparateCellBase);
}

void HandleRelease(int32_t handle) {
  uint32_t index = static_cast<uint32_t>(handle - kSeparateCellBase);
  SlotOf(index) = nullptr;
  std::vector<uint32_t>& cache = t_cache.free;
  cache.push_back(index);
  if (cache.size() > kCacheLimit) {
    HandlePool& p = Pool();
    std::lock_guard<std::mutex> guard(p.lock);
    size_t keep = kCacheLimit / 2;
    p.free_list.insert(p.free_list.end(), cache.begin() + static_cast<ptrdiff_t>(keep), cache.end());
    cache.resize(keep);
  }
}


void HandleSet(int32_t handle, PCell cell) { SlotOf(static_cast<uint32_t>(handle - kSeparateCellBase)) = cell; }
uint32_t& HandleRoom(int32_t handle) { return RoomOf(static_cast<uint32_t>(handle - kSeparateCellBase)); }

// Whether a slot value refers to a separate cell (a handle or a pooled cell), which the blob frees.
bool IsHandle(int32_t off) { return off >= kSeparateCellBase; }
bool IsTableHandle(int32_t off) { return off >= kSeparateCellBase && off < kPooledCellBase; }

// The slot value of a separate cell: its place in the pool's region, or a new handle.
inline int32_t RefNew(PCell cell) {
  const auto* p = reinterpret_cast<const uint8_t*>(cell);
  if (cell_internal::InPoolRegion(p))
    return kPooledCellBase + static_cast<int32_t>(p - cell_internal::g_pool_region.load(std::memory_order_relaxed));
  return HandleNew(cell);
}

// Drops the slot value of a separate cell; a pooled cell's needs nothing.
inline void RefRelease(int32_t off) {
  if (off < kPooledCellBase) HandleRelease(off);
}

// --- Blob layout ---

uint8_t* Base(PObj obj) { return reinterpret_cast<uint8_t*>(obj); }
uint8_t* CellBytes(PCell c) { return reinterpret_cast<uint8_t*>(c); }

// Slots are little-endian words; on a little-endian machine one move each.
int32_t Slot(const uint8_t* slot) {
  if constexpr (std::endian::native == std::endian::little) {
    int32_t v;
    std::memcpy(&v, slot, 4);
    return v;
  }
  return static_cast<int32_t>(GetLE32(slot));
}
void SetSlot(uint8_t* slot, int32_t value) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(slot, &value, 4);
    return;
  }
  PutLE32(slot, static_cast<uint32_t>(value));
}

uint8_t* RootSlot(PObj obj) { return Base(obj) + 4; }
// Slot i (1-based) of a NODE.
uint8_t* NodeSlot(PCell node, int32_t i) { return CellBytes(node) + 4 * static_cast<size_t>(i); }

inline PCell Resolve(PObj obj, int32_t off) { return blob_internal::Resolve(obj, off); }

bool IsNode(PCell c) { return CellType(c) == ctNode; }

// A stack that keeps its first N entries in place: walks of ordinary trees allocate nothing.
template <class T, size_t N>
class SmallStack {
public:
  bool empty() const { return size_ == 0; }
  T& top() { return size_ <= N ? inline_[size_ - 1] : more_[size_ - 1 - N]; }
  void push(const T& value) {
    if (size_ < N) {
      inline_[size_] = value;
    } else {
      more_.push_back(value);
    }
    ++size_;
  }
  void pop() {
    if (size_ > N) more_.pop_back();
    --size_;
  }

private:
  T inline_[N];
  std::vector<T> more_;
  size_t size_ = 0;
};

// Visits every cell of the tree (not the head) in pre-order without recursion: damaged or deep
// trees must not exhaust the stack. visit(offset, cell) answers false to stop the walk. A NODE
// stays on the stack until its last slot was read, so that leave(offset, node) may free it.
template <class Visit, class Leave>
void WalkTree(PObj obj, int32_t root, Visit&& visit, Leave&& leave) {
  PCell c = Resolve(obj, root);
  if (c == nullptr) return;
  if (!visit(root, c)) return;
  if (!IsNode(c)) {
    leave(root, c);
    return;
  }
  struct Frame {
    PCell node;
    int32_t off;
    int32_t next;
    int32_t count;
  };
  SmallStack<Frame, 32> stack;
  stack.push({c, root, 1, NodeCount(c)});
  while (!stack.empty()) {
    Frame& f = stack.top();
    if (f.next > f.count) {
      const Frame done = f;
      stack.pop();
      leave(done.off, done.node);
      continue;
    }
    const int32_t child = Slot(NodeSlot(f.node, f.next++));
    PCell cc = Resolve(obj, child);
    if (cc == nullptr) continue;
    if (!visit(child, cc)) return;
    if (IsNode(cc)) {
      stack.push({cc, child, 1, NodeCount(cc)});
    } else {
      leave(child, cc);
    }
  }
}

template <class Visit>
void ForEachCell(PObj obj, Visit&& visit) {
  WalkTree(obj, Slot(RootSlot(obj)), visit, [](int32_t, PCell) {});
}

int32_t InfoTotal(PObj obj) { return static_cast<int32_t>(GetLE32(Base(obj) + 8) & 0xFFFFFF); }
int32_t HeadSize(PObj obj) { return 8 + InfoTotal(obj); }

// --- Changed blobs ---
//
// A blob that has never been changed by the operations below is in the form ObjCopy writes: every
// cell inside its block, right after the head, in pre-order, without gaps. That is what ObjCreate
// and ObjCopy make, and what files, pipes and stores carry (they are written by ObjCopy and
// ObjCopyInto). Such a blob is copied as one block, freed as one block and needs no walk to tell
// its size or that it is packed. The first change (a put, a delete, a resize...) lists the blob
// here until ObjFree: from then on it may hold separate cells and dead space, and every operation
// walks its tree as the format demands. A listed address that outlives its blob (freed without
// ObjFree) only makes a later blob at that address take the slower walks.

// A set of addresses by open addressing (linear probing, half full at most, deletion by shifting
// back): a lookup is a multiplication and, mostly, one cache line, where a node-based set costs a
// division and a chain of scattered nodes. Lists of many nodes keep tens of thousands listed.
class AddressSet {
public:
  bool contains(const void* p) const {
    if (slots_.empty()) return false;
    for (size_t i = Home(p);; i = (i + 1) & mask_) {
      if (slots_[i] == p) return true;
      if (slots_[i] == nullptr) return false;
    }
  }
  // Answers whether it was added.
  bool insert(const void* p) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    size_t i = Home(p);
    for (; slots_[i] != nullptr; i = (i + 1) & mask_)
      if (slots_[i] == p) return false;
    slots_[i] = p;
    ++count_;
    return true;
  }
  // Answers whether it was there.
  bool erase(const void* p) {
    if (slots_.empty()) return false;
    size_t i = Home(p);
    for (; slots_[i] != p; i = (i + 1) & mask_)
      if (slots_[i] == nullptr) return false;
    // Entries after the hole that would no longer be found move back into it.
    for (size_t j = (i + 1) & mask_; slots_[j] != nullptr; j = (j + 1) & mask_) {
      const size_t home = Home(slots_[j]);
      if (((j - home) & mask_) >= ((j - i) & mask_)) {
        slots_[i] = slots_[j];
        i = j;
      }
    }
    slots_[i] = nullptr;
    --count_;
    return true;
  }

private:
  size_t Home(const void* p) const {
    return static_cast<size_t>(((reinterpret_cast<uintptr_t>(p) >> 4) * 0x9E3779B97F4A7C15ull) >> shift_) & mask_;
  }
  void Grow() {
    std::vector<const void*> old = std::move(slots_);
    const size_t size = old.empty() ? 64 : old.size() * 2;
    slots_.assign(size, nullptr);
    mask_ = size - 1;
    shift_ = 64 - static_cast<unsigned>(__builtin_ctzll(size));
    count_ = 0;
    for (const void* p : old)
      if (p != nullptr) insert(p);
  }

  std::vector<const void*> slots_;
  size_t mask_ = 0;
  unsigned shift_ = 64;
  size_t count_ = 0;
};

struct ChangedShard {
  std::mutex lock;
  AddressSet blobs;
};
constexpr size_t kChangedShards = 16;

ChangedShard& ShardOf(const void* obj) {
  static ChangedShard* shards = new ChangedShard[kChangedShards];  // lives to the end, as the pool
  return shards[(reinterpret_cast<uintptr_t>(obj) >> 4) % kChangedShards];
}

// How many listed blobs hash to each bucket: a bucket at 0 tells without a lock that a blob is not
// listed, which is the answer for nearly every blob that is copied or freed. A blob is listed by
// the thread that holds it and handed over whole, so its own count is seen by its next holder.
constexpr size_t kMaybeBuckets = 4096;
constinit std::atomic<uint32_t> g_maybe_listed[kMaybeBuckets] = {};

std::atomic<uint32_t>& MaybeListed(const void* obj) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(obj) >> 4;
  return g_maybe_listed[(a * 0x9E3779B97F4A7C15ull) >> 52];
}

// Counts blobs leaving the list; a thread's memory of the blobs it listed last is good while the
// count has not moved.
std::atomic<uint64_t> g_unlisted{0};
constexpr int kListedMemory = 8;  // a list changes the nodes of its path (a few levels) in turn
thread_local const void* t_listed[kListedMemory] = {};
thread_local uint64_t t_listed_at = 0;
thread_local unsigned t_listed_next = 0;

void MarkChangedSlow(PObj obj);

// Mostly the blob listed last: a record is filled field after field.
inline void MarkChanged(PObj obj) {
  if (t_listed[(t_listed_next - 1) % kListedMemory] == obj && t_listed_at == g_unlisted.load(std::memory_order_acquire))
    [[likely]]
    return;
  MarkChangedSlow(obj);
}

[[gnu::noinline]] void MarkChangedSlow(PObj obj) {
  const uint64_t now = g_unlisted.load(std::memory_order_acquire);
  if (t_listed_at == now) {
    for (const void* listed : t_listed)
      if (listed == obj) return;
  } else {
    for (const void*& listed : t_listed) listed = nullptr;
    t_listed_at = now;
  }
  ChangedShard& shard = ShardOf(obj);
  {
    std::lock_guard<std::mutex> guard(shard.lock);
    if (shard.blobs.insert(obj)) MaybeListed(obj).fetch_add(1, std::memory_order_release);
  }
  // Remembered under the count read before the insert: an unlisting in between makes it stale.
  t_listed[t_listed_next++ % kListedMemory] = obj;
}

bool IsChanged(PObj obj) {
  if (MaybeListed(obj).load(std::memory_order_acquire) == 0) return false;
  ChangedShard& shard = ShardOf(obj);
  std::lock_guard<std::mutex> guard(shard.lock);
  return shard.blobs.contains(obj);
}

// Takes the blob off the list; answers whether it was on it.
bool Unlist(PObj obj) {
  if (MaybeListed(obj).load(std::memory_order_acquire) == 0) return false;
  ChangedShard& shard = ShardOf(obj);
  std::lock_guard<std::mutex> guard(shard.lock);
  if (!shard.blobs.erase(obj)) return false;
  MaybeListed(obj).fetch_sub(1, std::memory_order_release);
  g_unlisted.fetch_add(1, std::memory_order_release);
  return true;
}

const char* const kNilPointer = "Передан пустой указатель";
const char* const kBadRoute = "Задан неверный путь";
const char* const kNoParent = "Родитель не определен";
const char* const kDamaged = "Объект поврежден: ";

void CheckArgs(PObj obj, const PRoute route) {
  if (obj == nullptr || route == nullptr) RaiseError(kNilPointer);
}

// Hands a cell to the blob: cells of its own block are referred to by offset, others by handle.
[[gnu::always_inline]] inline int32_t Adopt(PObj obj, PCell cell) {
  if (cell == nullptr) return 0;
  if (ObjOwnsPtr(obj, cell)) return static_cast<int32_t>(CellBytes(cell) - Base(obj));
  return RefNew(cell);
}

// Frees the subtree at a slot value with the walk, which keeps its stack off the machine's: a deep
// tree must not exhaust it. A NODE is freed after its slots were read.
void FreeSubtree(PObj obj, int32_t off) {
  auto release = [](int32_t o, PCell c) {
    if (IsHandle(o)) {
      RefRelease(o);
      CellFree(c);
    }
  };
  WalkTree(obj, off, [](int32_t, PCell) { return true; }, release);
}

// Frees the cell a slot value refers to with its whole subtree. Cells inside the block stay.
void FreeTree(PObj obj, int32_t off) {
  if (off == 0) return;
  PCell first = Resolve(obj, off);
  if (first == nullptr) return;
  if (IsNode(first)) {
    // Mostly a record of fields or a list's element: one pass over the slots, the walk only for
    // NODEs among them.
    const int32_t n = NodeCount(first);
    for (int32_t i = 1; i <= n; ++i) {
      const int32_t child = Slot(NodeSlot(first, i));
      if (child == 0) continue;
      PCell c = Resolve(obj, child);
      if (c == nullptr) continue;
      if (IsNode(c)) {
        FreeSubtree(obj, child);
      } else if (IsHandle(child)) {
        RefRelease(child);
        CellFree(c);
      }
    }
  }
  if (IsHandle(off)) {
    RefRelease(off);
    CellFree(first);
  }
}

// Empties a slot, freeing what it held.
void ClearSlot(PObj obj, uint8_t* slot) {
  int32_t old = Slot(slot);
  if (old == 0) return;  // mostly: a put into a new slot
  SetSlot(slot, 0);
  FreeTree(obj, old);
}

// Result of an internal walk: the slot of the cell reached, the cell and its parent.
struct Place {
  uint8_t* slot = nullptr;
  PCell cell = nullptr;
  PCell parent = nullptr;  // the blob itself for the root
  int32_t index = 0;       // slot number inside the parent; 0 for the root
};

// The walk of ObjFindPath with the slot address kept.
bool Walk(PObj obj, const PRoute route, Place& place) {
  place.slot = RootSlot(obj);
  place.parent = obj;
  place.cell = Resolve(obj, Slot(place.slot));
  place.index = 0;
  for (const TRouteIndex* r = route; *r != 0; ++r) {
    int32_t i = *r;
    PCell c = place.cell;
    if (c == nullptr || !IsNode(c) || i < 1 || NodeCount(c) < i) return false;
    place.parent = c;
    place.slot = NodeSlot(c, i);
    place.cell = Resolve(obj, Slot(place.slot));
    place.index = i;
    if (r[1] != 0) {
      if (place.cell == nullptr) return false;
    }
  }
  return true;
}

// Empties slots old + 1 to n of a NODE that was widened. The last one, which ObjPut reads back at
// once, gets a word store of its own: a load from the wide stores of memset cannot be forwarded
// and waits for them to retire.
void ClearNewSlots(PCell node, int32_t old, int32_t n) {
  if (n <= old) return;
  SetSlot(NodeSlot(node, n), 0);
  if (n - old > 1) std::memset(NodeSlot(node, old + 1), 0, static_cast<size_t>(n - old - 1) * 4);
}

// Gives the NODE in `slot` exactly n slots: reallocated when separate, copied out of the block
// when it grows inside it, shrunk in place otherwise. Answers the NODE (it may have moved).
PCell ResizeNode(PObj obj, uint8_t* slot, int32_t n) {
  if (n < 0) RaiseError("Размер ячейки >16Mb");
  int32_t off = Slot(slot);
  PCell node = Resolve(obj, off);
  int32_t old = NodeCount(node);
  int64_t total = static_cast<int64_t>(n) * 4 + 4;
  if (total > kMaxCellSize) RaiseError("Размер ячейки >16Mb");
  for (int32_t i = n + 1; i <= old; ++i) {
    uint8_t* s = NodeSlot(node, i);
    int32_t child = Slot(s);
    SetSlot(s, 0);
    FreeTree(obj, child);
  }
  if (IsHandle(off)) {
    // A separate NODE keeps spare room: a record filled field by field is widened one slot at a
    // time, and reallocating it every time would copy it every time. The room of a handle's block
    // is kept beside it (0: not known, the block may hold the cell alone); a pooled block is
    // resized within its class in place.
    uint32_t* room = IsTableHandle(off) ? &HandleRoom(off) : nullptr;
    const int64_t have = room != nullptr && *room != 0 ? *room : CellSize(node);
    if (total > have) {
      const int64_t grown = std::min<int64_t>(kMaxCellSize, total + total / 2 + 16);
      node = CellResize(node, static_cast<int32_t>(grown) - 4);
      if (room != nullptr) {
        HandleSet(off, node);
      } else {
        off = RefNew(node);  // a pooled cell that moved has a new place, perhaps a handle
        SetSlot(slot, off);
        room = IsTableHandle(off) ? &HandleRoom(off) : nullptr;
      }
      if (room != nullptr) *room = static_cast<uint32_t>(grown);
    }
    CellInitHeader(node, ctNode, static_cast<int32_t>(total));
    ClearNewSlots(node, old, n);
    return node;
  }
  if (n <= old) {
    CellSetSize(node, static_cast<int32_t>(total));
    return node;
  }
  PCell grown = NodeCreate(n);
  std::memcpy(NodeSlot(grown, 1), NodeSlot(node, 1), static_cast<size_t>(old) * 4);
  SetSlot(slot, RefNew(grown));
  return grown;
}

int64_t PackedSize(PObj obj) {
  if (!IsChanged(obj)) return CellSize(obj);
  int64_t size = HeadSize(obj);
  ForEachCell(obj, [&](int32_t, PCell c) {
    size += CellSize(c);
    return true;
  });
  return size;
}

}  // namespace

// --- Nodes ---

PCell NodeCreate(int32_t count) {
  if (count < 0) RaiseError("Размер ячейки >16Mb");
  return CellCreate(ctNode, nullptr, count * 4);
}

// --- Blobs ---

PObj ObjCreate(uint8_t kind, int32_t info_size) {
  if (info_size < 0) RaiseError("Размер ячейки >16Mb");
  int64_t total = static_cast<int64_t>(info_size) + 12;
  if (total > kMaxCellSize) RaiseError("Размер ячейки >16Mb");
  PObj obj = CellCreate(kind, nullptr, static_cast<int32_t>(total - 4));
  CellInitHeader(Base(obj) + 8, 0, info_size + 4);
  return obj;
}

PObj ObjNew(int32_t info_size) { return ObjCreate(kDefaultObjKind, info_size); }

void ObjFree(PObj& obj) {
  if (obj == nullptr) return;
  if (Unlist(obj)) FreeTree(obj, Slot(RootSlot(obj)));
  CellFree(obj);
}

int32_t ObjOffsetOf(const PObj obj, const void* cell) {
  if (obj == nullptr || cell == nullptr) return 0;
  if (ObjOwnsPtr(obj, cell)) return static_cast<int32_t>(static_cast<const uint8_t*>(cell) - Base(obj));
  int32_t found = 0;
  ForEachCell(obj, [&](int32_t off, PCell c) {
    if (c != cell) return true;
    found = off;
    return false;
  });
  return found;
}

bool ObjOwnsPtr(const PObj obj, const void* pointer) {
  if (obj == nullptr || pointer == nullptr) return false;
  const uint8_t* p = static_cast<const uint8_t*>(pointer);
  return p >= Base(obj) && p < Base(obj) + CellSize(obj);
}

bool ObjFindPath(const PObj obj, PRoute& route, PCell& cell, PCell& parent) {
  cell = nullptr;
  parent = nullptr;
  if (obj == nullptr || route == nullptr) return false;
  parent = obj;
  cell = ObjRoot(obj);
  if (*route == 0) return true;
  while (true) {
    int32_t i = *route;
    if (cell == nullptr || !IsNode(cell) || i < 1 || NodeCount(cell) < i) return false;
    parent = cell;
    cell = Resolve(obj, Slot(NodeSlot(cell, i)));
    if (route[1] == 0) return true;
    if (cell == nullptr) return false;
    ++route;
  }
}

namespace {

// The cell a slot value refers to and, for a handle, the room its block is known to have (0: not
// known), from one lookup of the table.
struct Held {
  PCell cell;
  uint32_t* room;
};

inline Held HeldAt(PObj obj, int32_t off) {
  if (IsTableHandle(off)) {
    const auto index = static_cast<uint32_t>(off - kSeparateCellBase);
    PCell* chunk = g_chunks.chunk[index >> kChunkBits];
    if (chunk == nullptr) return {nullptr, nullptr};
    const uint32_t at = index & (kChunkSlots - 1);
    return {chunk[at], reinterpret_cast<uint32_t*>(chunk + kChunkSlots) + at};
  }
  return {Resolve(obj, off), nullptr};
}

// The walk of ObjPut: NODEs on the way created or widened; answers the slot reached.
[[gnu::always_inline]] inline uint8_t* SlotToPut(PObj obj, const PRoute route) {
  for (const TRouteIndex* r = route; *r != 0; ++r)
    if (*r < 1 || static_cast<int64_t>(*r) * 4 + 4 > kMaxCellSize) RaiseError(kBadRoute);
  uint8_t* slot = RootSlot(obj);
  for (const TRouteIndex* r = route; *r != 0; ++r) {
    const int32_t i = *r;
    const Held held = HeldAt(obj, Slot(slot));
    PCell c = held.cell;
    if (c == nullptr || !IsNode(c)) {
      ClearSlot(obj, slot);
      c = NodeCreate(i);
      SetSlot(slot, RefNew(c));
    } else if (const int32_t old = NodeCount(c); old < i) {
      // A record filled field by field comes here for every field: a block with the room is
      // widened without the call.
      const int64_t total = static_cast<int64_t>(i) * 4 + 4;
      if (held.room != nullptr && total <= *held.room) {
        PutLE32(c, static_cast<uint32_t>(total) | (uint32_t{ctNode} << 24));
        ClearNewSlots(c, old, i);
      } else {
        c = ResizeNode(obj, slot, i);
      }
    }
    slot = NodeSlot(c, i);
  }
  return slot;
}

}  // namespace

void ObjPut(PObj obj, const PRoute route, PCell cell) {
  CheckArgs(obj, route);
  ObjCheckWrite(obj);
  MarkChanged(obj);
  uint8_t* slot = SlotToPut(obj, route);
  ClearSlot(obj, slot);
  SetSlot(slot, Adopt(obj, cell));
}

void ObjPutNode(PObj obj, const PRoute route, const PCell* cells, int32_t count) {
  CheckArgs(obj, route);
  ObjCheckWrite(obj);
  MarkChanged(obj);
  if (count < 0 || static_cast<int64_t>(count) * 4 + 4 > kMaxCellSize) RaiseError("Размер ячейки >16Mb");
  uint8_t* slot = SlotToPut(obj, route);
  ClearSlot(obj, slot);
  PCell node = NodeCreate(count);
  int32_t taken = 0;
  try {
    for (; taken < count; ++taken) SetSlot(NodeSlot(node, taken + 1), Adopt(obj, cells[taken]));
    SetSlot(slot, RefNew(node));
  } catch (...) {
    // The cells taken so far go back to the caller.
    for (int32_t i = 1; i <= taken; ++i) {
      const int32_t handle = Slot(NodeSlot(node, i));
      if (IsHandle(handle)) RefRelease(handle);
    }
    CellFree(node);
    throw;
  }
}

void ObjSetCell(PObj obj, const PRoute route, PCell& cell) {
  CheckArgs(obj, route);
  ObjCheckWrite(obj);
  MarkChanged(obj);
  Place place;
  if (!Walk(obj, route, place)) {
    if (cell == nullptr) return;
    RaiseError(kBadRoute);
  }
  if (place.parent == nullptr) RaiseError(kNoParent);
  ClearSlot(obj, place.slot);
  SetSlot(place.slot, Adopt(obj, cell));
  cell = nullptr;
}

void ObjCreateNode(PObj obj, const PRoute route, int32_t count) {
  CheckArgs(obj, route);
  ObjCheckWrite(obj);
  MarkChanged(obj);
  Place place;
  if (!Walk(obj, route, place)) RaiseError("Задан неверный путь к ячейке");
  if (place.parent == nullptr) RaiseError("Родительский контейнер не найден");
  PCell node = NodeCreate(count);
  ClearSlot(obj, place.slot);
  SetSlot(place.slot, RefNew(node));
}

int32_t ObjCount(const PObj obj, const PRoute route) {
  PCell c = ObjGet(obj, route);
  return IsNode(c) ? NodeCount(c) : 0;
}

void ObjSetCount(PObj obj, const PRoute route, int32_t count) {
  CheckArgs(obj, route);
  ObjCheckWrite(obj);
  MarkChanged(obj);
  Place place;
  if (!Walk(obj, route, place)) RaiseError(kBadRoute);
  if (place.cell == nullptr) RaiseError("Контейнер NODE не создан");
  if (!IsNode(place.cell)) RaiseError("Контейнер не является NODE");
  if (count < 0 || static_cast<int64_t>(count) * 4 + 4 > kMaxCellSize) RaiseError("Размер ячейки >16Mb");
  ResizeNode(obj, place.slot, count);
}

void ObjInsert(PObj obj, const PRoute route, int32_t position) {
  CheckArgs(obj, route);
  ObjCheckWrite(obj);
  MarkChanged(obj);
  Place place;
  if (!Walk(obj, route, place)) RaiseError(kBadRoute);
  if (place.cell == nullptr || place.parent == nullptr) RaiseError(kNoParent);
  if (!IsNode(place.cell)) RaiseError("Операция не применима к данному типу контейнера");
  int32_t count = NodeCount(place.cell);
  if (position == 0) position = count + 1;
  if (position < 0 || position > count + 1) RaiseError("Значение параметр Pos превышает [размер контейнера + 1]");
  if (static_cast<int64_t>(count + 1) * 4 + 4 > kMaxCellSize) RaiseError("Размер ячейки >16Mb");
  PCell node = ResizeNode(obj, place.slot, count + 1);
  std::memmove(NodeSlot(node, position + 1), NodeSlot(node, position), static_cast<size_t>(count + 1 - position) * 4);
  SetSlot(NodeSlot(node, position), 0);
}

void ObjDelete(PObj obj, const PRoute route) {
  CheckArgs(obj, route);
  ObjCheckWrite(obj);
  MarkChanged(obj);
  Place place;
  if (!Walk(obj, route, place)) return;
  ClearSlot(obj, place.slot);
}

void ObjRemove(PObj obj, const PRoute route) {
  CheckArgs(obj, route);
  ObjCheckWrite(obj);
  MarkChanged(obj);
  Place place;
  if (!Walk(obj, route, place)) return;
  ClearSlot(obj, place.slot);
  if (place.index == 0) return;  // the root: nothing to close up
  PCell parent = place.parent;
  int32_t count = NodeCount(parent);
  std::memmove(NodeSlot(parent, place.index), NodeSlot(parent, place.index + 1),
               static_cast<size_t>(count - place.index) * 4);
  CellSetSize(parent, NodeCellSize(count - 1));
}

int32_t ObjSize(const PObj obj) {
  if (obj == nullptr) return 0;
  int64_t size = PackedSize(obj);
  return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

bool ObjIsPacked(const PObj obj) {
  if (obj == nullptr || !IsChanged(obj)) return true;
  bool packed = true;
  ForEachCell(obj, [&](int32_t off, PCell) {
    packed = !IsHandle(off);
    return packed;
  });
  return packed;
}

namespace {

// Fills dest (PackedSize bytes) with the compact packed copy: the head, then the tree in pre-order.
void CopyPacked(PObj obj, uint8_t* dest, int32_t size) {
  int32_t head = HeadSize(obj);
  std::memcpy(dest, obj, static_cast<size_t>(head));
  CellInitHeader(dest, CellType(obj), size);
  dest[11] &= static_cast<uint8_t>(~1u);  // the copy is writable
  SetSlot(dest + 4, 0);
  int32_t pos = head;
  // Each cell goes to the next free place; the slot that refers to it is the one of the NODE
  // copy being filled (or the root offset), whose place is kept beside the NODE on the stack.
  struct Frame {
    PCell node;
    int32_t place;  // of the NODE's copy
    int32_t next;
    int32_t count;
  };
  SmallStack<Frame, 32> stack;
  auto copy = [&](PCell c, int32_t slot_pos) {
    SetSlot(dest + slot_pos, pos);
    const int32_t csize = CellSize(c);
    std::memcpy(dest + pos, c, static_cast<size_t>(csize));
    if (IsNode(c)) stack.push({c, pos, 1, NodeCount(c)});
    pos += csize;
  };
  PCell root = Resolve(obj, Slot(RootSlot(obj)));
  if (root == nullptr) return;
  copy(root, 4);
  while (!stack.empty()) {
    Frame& f = stack.top();
    if (f.next > f.count) {
      stack.pop();
      continue;
    }
    const int32_t i = f.next++;
    const int32_t child = Slot(NodeSlot(f.node, i));
    PCell c = Resolve(obj, child);
    if (c == nullptr) {
      SetSlot(dest + f.place + 4 * i, 0);
      continue;
    }
    copy(c, f.place + 4 * i);
  }
}

// The copy of a blob never changed: its block, writable.
void CopyBlock(PObj obj, uint8_t* dest, int32_t size) {
  std::memcpy(dest, obj, static_cast<size_t>(size));
  dest[11] &= static_cast<uint8_t>(~1u);
}

}  // namespace

PObj ObjCopy(const PObj obj) {
  if (obj == nullptr) return nullptr;
  const bool changed = IsChanged(obj);
  int64_t size = CellSize(obj);
  if (changed) {
    size = HeadSize(obj);
    ForEachCell(obj, [&](int32_t, PCell c) {
      size += CellSize(c);
      return true;
    });
  }
  if (size > kMaxCellSize) RaiseError("Размер копируемого объекта превышает максимальный для ячейки");
  void* block = std::malloc(static_cast<size_t>(size));
  if (block == nullptr) throw std::bad_alloc();
  if (changed) {
    CopyPacked(obj, static_cast<uint8_t*>(block), static_cast<int32_t>(size));
  } else {
    CopyBlock(obj, static_cast<uint8_t*>(block), static_cast<int32_t>(size));
  }
  return static_cast<PObj>(block);
}

void ObjCopyInto(const PObj obj, void* dest) {
  if (obj == nullptr) return;
  if (!IsChanged(obj)) {
    CopyBlock(obj, static_cast<uint8_t*>(dest), CellSize(obj));
    return;
  }
  int64_t size = PackedSize(obj);
  if (size > kMaxCellSize) RaiseError("Размер копируемого объекта превышает максимальный для ячейки");
  CopyPacked(obj, static_cast<uint8_t*>(dest), static_cast<int32_t>(size));
}

bool ObjPack(PObj& obj) {
  if (obj == nullptr) RaiseError(kNilPointer);
  ObjCheckWrite(obj);
  if (ObjIsPacked(obj)) return true;
  PObj packed = ObjCopy(obj);
  ObjFree(obj);
  obj = packed;
  return false;
}

void ObjSetReadOnly(PObj obj, bool read_only) {
  if (obj == nullptr) return;
  if (read_only) {
    Base(obj)[11] |= 1;
  } else {
    Base(obj)[11] &= static_cast<uint8_t>(~1u);
  }
}

void blob_internal::RaiseReadOnly() { RaiseError("Объект защищен от записи"); }

// --- Bytes from outside ---

void ObjValidate(const PObj obj) {
  auto damaged = [](const char* what) { RaiseError(std::string(kDamaged) + what); };
  if (obj == nullptr) RaiseError("Объект не передан");
  const uint8_t* base = Base(obj);
  int32_t size = CellSize(obj);
  if (size < 12) damaged("заголовок не помещается в блок");
  int32_t info = InfoTotal(obj);
  if (info < 4 || static_cast<int64_t>(info) + 8 > size) damaged("заголовок не помещается в блок");
  int32_t head = 8 + info;
  int32_t root = Slot(base + 4);
  if (root == 0) return;

  // Each cell is reached once (a second reference would make the tree a graph), lies after its
  // parent, and no two cells share bytes; then every later walk stays inside the block and ends.
  std::vector<bool> seen(static_cast<size_t>(size));
  std::vector<std::pair<int32_t, int32_t>> spans;  // offset, size
  struct Pending {
    int32_t off;
    int32_t parent;
  };
  std::vector<Pending> pending{{root, 0}};
  while (!pending.empty()) {
    Pending p = pending.back();
    pending.pop_back();
    if (p.off < head || p.off > size - 4) damaged("смещение ячейки вне блока");
    if (p.off <= p.parent) damaged("ячейка расположена перед родителем");
    if (seen[static_cast<size_t>(p.off)]) damaged("ячейка принадлежит двум контейнерам");
    seen[static_cast<size_t>(p.off)] = true;
    const uint8_t* c = base + p.off;
    int32_t csize = static_cast<int32_t>(GetLE32(c) & 0xFFFFFF);
    if (csize < 4 || static_cast<int64_t>(p.off) + csize > size) damaged("неверный размер ячейки");
    spans.emplace_back(p.off, csize);
    if (c[3] == ctNode) {
      if ((csize - 4) % 4 != 0) damaged("неверный размер контейнера NODE");
      for (int32_t i = (csize - 4) / 4; i >= 1; --i) {
        int32_t child = Slot(c + 4 * i);
        if (child != 0) pending.push_back({child, p.off});
      }
    }
  }
  std::sort(spans.begin(), spans.end());
  for (size_t i = 1; i < spans.size(); ++i)
    if (spans[i - 1].first + spans[i - 1].second > spans[i].first) damaged("ячейки перекрываются");
}

void ObjSaveToFile(const PObj obj, const std::string& file_name, bool atomic) {
  std::string name = file_name.empty() ? std::string("noname.qxo") : file_name;
  std::string folder = ExtractFilePath(name);
  if (!folder.empty() && !DirectoryExists(folder)) ForceDirectories(folder);
  TObjHolder copy(obj == nullptr ? nullptr : ObjCopy(obj));
  std::string_view bytes;
  if (copy.get() != nullptr) bytes = {reinterpret_cast<const char*>(copy.get()), static_cast<size_t>(CellSize(copy.get()))};
  if (atomic) {
    WriteFileAtomic(name, bytes);
    return;
  }
  TFileStream file(name, fmCreate);
  file.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

PObj ObjLoadFromFile(const std::string& file_name) {
  TFileStream file(file_name, fmOpenRead | fmShareDenyWrite);
  // Whatever is wrong with the file, the message names it.
  const std::string in_file = " (файл " + file_name + ")";
  int64_t size = file.Size();
  if (size > kMaxCellSize) RaiseError("Размер загружаемого объекта превышает допустимый размер для ячейки" + in_file);
  if (size == 0) return nullptr;
  void* block = std::malloc(static_cast<size_t>(size));
  if (block == nullptr) throw std::bad_alloc();
  TCellHolder obj(static_cast<PCell>(block));
  file.ReadBuffer(block, size);
  if (size < 4 || CellSize(obj.get()) != size)
    RaiseError(std::string(kDamaged) + "размер файла не совпадает с заголовком" + in_file);
  try {
    ObjValidate(obj.get());
  } catch (const EQXException& e) {
    RaiseError(e.Message() + in_file);
  }
  return obj.release();
}

namespace {

// Writes the bytes into a new file of mode 0600 that must not exist yet.
void WriteNewPrivateFile(const std::string& path, const void* data, size_t size) {
  int fd = OpenDescriptor(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (fd < 0) RaiseLastOSError();
  if (!WriteFully(fd, data, size)) {
    int err = errno;
    ::close(fd);
    RaiseLastOSError(err);
  }
  if (::close(fd) != 0) RaiseLastOSError();
}

// Starts the desktop's default opener on the file: an argument vector, never a shell.
pid_t SpawnOpener(const std::string& path) {
  TSpawnOptions options;
  options.search_path = true;
  return SpawnProcess("xdg-open", {"xdg-open", path}, options);
}

}  // namespace

void ObjShowInShell(const PObj obj, bool wait) {
  std::string folder;
  std::string path;
  bool opened = false;
  try {
    if (obj == nullptr) RaiseError("Объект не передан");
    // A private folder and an exclusive create: nobody else can plant or read the file.
    folder = MakePrivateTempDir("qxo");
    path = folder + std::to_string(GetTickCount()) + ".qxo";
    {
      TObjHolder copy(ObjCopy(obj));
      WriteNewPrivateFile(path, copy.get(), static_cast<size_t>(CellSize(copy.get())));
    }
    pid_t pid = SpawnOpener(path);
    opened = true;
    if (wait) {
      WaitProcess(pid);
      DeleteFile(path);
      RemoveDir(folder);
    } else {
      // Reap the opener when it ends, so it does not linger as a zombie.
      ReapProcessLater(pid);
    }
  } catch (...) {
    // A debugging aid never disturbs its caller.
    if (!folder.empty() && (wait || !opened)) {
      try {
        DeleteFile(path);
        RemoveDir(folder);
      } catch (...) {
        // A debugging aid never disturbs its caller.
      }
    }
  }
}

}  // namespace qx
