// Object blobs: a cell holding a tree of cells. The head (cell header with the object kind, the
// root offset, the info cell) is followed by the cells of the tree; inner nodes are NODE cells of
// 32-bit slots, each the offset of a child from the start of the blob or 0 for an empty slot.
//
// Packed form: every cell lies inside the blob's own block, in depth-first pre-order after the
// head. This form, byte for byte, is what files, pipes, transports and stores carry.
//
// Working form: cells added later live in separate blocks. Their slots hold values of 0x1000000
// and above (a packed block never reaches 16 MiB, so the ranges never meet): a small cell's block
// lies in the region of pooled blocks, and its slot holds kPooledCellBase plus its place there;
// any other block gets a handle below kPooledCellBase, which a process-wide table resolves. A
// 32-bit difference of two heap addresses would not be safe on this platform. Callers never
// compute addresses from slots themselves: ObjPtrAt and ObjOffsetOf translate in both directions.
//
// A blob that none of the changing operations here has touched since it was made (ObjCreate,
// ObjCopy, or bytes read from outside) is taken to be in the form ObjCopy writes, and is copied,
// sized and freed as one block without a walk of its tree. Bytes from outside are therefore
// expected as this unit writes them: compact, in pre-order (what ObjCopy and ObjCopyInto give).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "foundation/cells/cells.h"
#include "foundation/cells/route.h"

namespace qx {

using PObj = PCell;  // an object blob is a cell whose type is the object kind

constexpr uint8_t kDefaultObjKind = ctObject;
// Slot values from here on refer to separate cells, not to places in the block: handles of the
// table up to kPooledCellBase, places in the region of pooled blocks from there on.
constexpr int32_t kSeparateCellBase = 0x1000000;
constexpr int32_t kPooledCellBase = 0x70000000;
static_assert(static_cast<size_t>(kPooledCellBase) + cell_internal::kPoolRegionBytes == 0x80000000u);

// Never nil: a size the cell cannot hold raises.
[[gnu::returns_nonnull]] PObj ObjCreate(uint8_t kind, int32_t info_size);
[[gnu::returns_nonnull]] PObj ObjNew(int32_t info_size);
// Frees the blob with every cell of its tree (nil allowed) and sets the variable to nil.
void ObjFree(PObj& obj);

inline PCell ObjRoot(const PObj obj);
inline PCell ObjInfoCell(const PObj obj);
inline uint8_t* ObjInfoData(const PObj obj);
// The 32-bit value a slot holds for this cell, and back. 0 for nil or a cell not in the blob.
int32_t ObjOffsetOf(const PObj obj, const void* cell);
inline PCell ObjPtrAt(const PObj obj, int32_t offset);
// True when the pointer lies inside the blob's own block.
bool ObjOwnsPtr(const PObj obj, const void* pointer);

// Walks the route; on return `route` stands at the last index walked. See the .cpp.
bool ObjFindPath(const PObj obj, PRoute& route, PCell& cell, PCell& parent);
// A failed walk and an empty last slot both give nil.
inline PCell ObjGet(const PObj obj, const PRoute route);
// ObjGet of the route [index]: item index of the root NODE (index 0, which ends the route at
// once, gives the root).
inline PCell ObjGetItem(const PObj obj, int32_t index);
// The blob takes the cell. NODEs on the way are created or widened; a nil cell empties the slot.
// When it raises, the cell stays the caller's.
void ObjPut(PObj obj, const PRoute route, PCell cell);
// ObjPut of a new NODE of count slots whose slot i + 1 holds cells[i] (nil: an empty slot), in one
// walk. The blob takes the cells; when it raises, they stay the caller's.
void ObjPutNode(PObj obj, const PRoute route, const PCell* cells, int32_t count);
// Replaces the cell at an existing place; the blob takes the cell and the variable becomes nil.
void ObjSetCell(PObj obj, const PRoute route, PCell& cell);
void ObjCreateNode(PObj obj, const PRoute route, int32_t count);
int32_t ObjCount(const PObj obj, const PRoute route);
void ObjSetCount(PObj obj, const PRoute route, int32_t count);
void ObjInsert(PObj obj, const PRoute route, int32_t position);  // position 0 appends
void ObjDelete(PObj obj, const PRoute route);
void ObjRemove(PObj obj, const PRoute route);

int32_t ObjSize(const PObj obj);  // bytes of a packed copy
bool ObjIsPacked(const PObj obj);
PObj ObjCopy(const PObj obj);     // a compact packed copy; nil gives nil
void ObjCopyInto(const PObj obj, void* dest);
bool ObjPack(PObj& obj);          // true when it already was packed

void ObjSetReadOnly(PObj obj, bool read_only);
inline bool ObjIsReadOnly(const PObj obj);
// Raises "Объект защищен от записи" for a write-protected blob.
inline void ObjCheckWrite(const PObj obj);

// Checks bytes from outside (files, pipes, transports, stores) before anything walks them: a
// packed blob whose head, offsets, cell sizes and NODEs all fit its block, each cell after its
// parent and no two cells sharing bytes. Raises EQXException "Объект поврежден: ...".
// Bytes that fail are freed with CellFree, never ObjFree. A blob kept as a leaf of another blob
// is a cell like any other here; validate it too before reading it as a blob.
void ObjValidate(const PObj obj);

// atomic: the file is replaced whole or not at all (a temporary file renamed over it), so a crash
// never leaves a half-written blob.
void ObjSaveToFile(const PObj obj, const std::string& file_name, bool atomic = false);
PObj ObjLoadFromFile(const std::string& file_name);  // validated; an empty file gives nil
// A debugging aid: opens a copy of the blob with the desktop's default opener. Never raises.
void ObjShowInShell(const PObj obj, bool wait);

PCell NodeCreate(int32_t count);
inline int32_t NodeCount(const PCell node) { return (CellSize(node) - 4) >> 2; }
inline int32_t NodeCellSize(int32_t count) { return count * 4 + 4; }

// --- Reading, inline: the codec's most frequent operations. Nothing outside this header and
// blob.cpp uses blob_internal. ---

namespace blob_internal {

constexpr int kChunkBits = 16;
constexpr uint32_t kChunkSlots = 1u << kChunkBits;
constexpr uint32_t kMaxChunks = (kPooledCellBase - kSeparateCellBase) / kChunkSlots;

// The process-wide table of separate cells, indexed by handle - kSeparateCellBase, in chunks that
// never move. A chunk's pointer is stored once (atomically, under the table's lock) before any
// handle in it is handed out; whoever holds a handle got it after that store, through the blob's
// own hand-over, and reads the pointer plainly. Reads of the blob therefore hold no atomic access
// that would keep the compiler from hoisting them out of a caller's loop.
struct HandleChunks {
  PCell* chunk[kMaxChunks];
};
extern HandleChunks g_chunks;

// A handle that was never handed out, or is free now, resolves to nil.
inline PCell HandleCell(int32_t handle) {
  const uint32_t index = static_cast<uint32_t>(handle - kSeparateCellBase);
  PCell* chunk = g_chunks.chunk[index >> kChunkBits];
  return chunk == nullptr ? nullptr : chunk[index & (kChunkSlots - 1)];
}

inline PCell PooledCell(int32_t ref) {
  return reinterpret_cast<PCell>(cell_internal::g_pool_base + (ref - kPooledCellBase));
}

// The cell a slot value refers to. An offset into the block, the common case, costs one compare.
[[gnu::always_inline]] inline PCell Resolve(const PObj obj, int32_t off) {
  if (static_cast<uint32_t>(off) - 1u < static_cast<uint32_t>(kSeparateCellBase) - 1u) [[likely]]
    return reinterpret_cast<PCell>(reinterpret_cast<uint8_t*>(obj) + off);
  if (off >= kPooledCellBase) return PooledCell(off);
  if (off <= 0) return nullptr;
  return HandleCell(off);
}

// Whether slot i (1-based) exists in the cell: a NODE's header less its type is its size s (below
// 2^24; any other type gives more), and slot i exists for 1 <= i <= (s - 4) / 4, that is 4i < s;
// i <= 0 wraps to a number no NODE reaches.
[[gnu::always_inline]] inline bool HasSlot(const PCell node, int32_t index) {
  const uint32_t size = GetLE32(node) - (static_cast<uint32_t>(ctNode) << 24);
  const uint32_t i = static_cast<uint32_t>(index);
  return size < 0x1000000u && (static_cast<uint64_t>(i - 1u) << 2) + 4 < size;
}

inline int32_t SlotAt(const void* slot) { return static_cast<int32_t>(GetLE32(slot)); }

[[noreturn]] void RaiseReadOnly();

}  // namespace blob_internal

// Byte 11 (the info cell's type byte) carries the write protection in its lowest bit.
inline bool ObjIsReadOnly(const PObj obj) {
  return obj != nullptr && (reinterpret_cast<const uint8_t*>(obj)[11] & 1) != 0;
}

inline void ObjCheckWrite(const PObj obj) {
  if (ObjIsReadOnly(obj)) [[unlikely]]
    blob_internal::RaiseReadOnly();
}

inline PCell ObjRoot(const PObj obj) {
  return obj == nullptr ? nullptr : blob_internal::Resolve(obj, blob_internal::SlotAt(reinterpret_cast<uint8_t*>(obj) + 4));
}

inline PCell ObjInfoCell(const PObj obj) {
  return obj == nullptr ? nullptr : reinterpret_cast<PCell>(reinterpret_cast<uint8_t*>(obj) + 8);
}

inline uint8_t* ObjInfoData(const PObj obj) { return obj == nullptr ? nullptr : reinterpret_cast<uint8_t*>(obj) + 12; }

inline PCell ObjPtrAt(const PObj obj, int32_t offset) {
  return obj == nullptr ? nullptr : blob_internal::Resolve(obj, offset);
}

// Inlined whole: a field read is a handful of instructions, and a call would cost as much again.
[[gnu::always_inline]] inline PCell ObjGet(const PObj obj, const PRoute route) {
  if (obj == nullptr || route == nullptr) return nullptr;
  PCell cell = ObjRoot(obj);
  for (const TRouteIndex* r = route; *r != 0; ++r) {
    if (cell == nullptr || !blob_internal::HasSlot(cell, *r)) return nullptr;
    cell = blob_internal::Resolve(obj, blob_internal::SlotAt(reinterpret_cast<uint8_t*>(cell) + 4 * static_cast<size_t>(*r)));
  }
  return cell;
}

// Without a route in memory nothing the loop of a caller stores can change the blob, and reading
// every item lets the compiler resolve the root once.
[[gnu::always_inline]] inline PCell ObjGetItem(const PObj obj, int32_t index) {
  const PCell root = ObjRoot(obj);
  if (index == 0) return root;  // the route [0] ends where it starts, as ObjGet reads it
  if (root == nullptr || !blob_internal::HasSlot(root, index)) return nullptr;
  return blob_internal::Resolve(obj, blob_internal::SlotAt(reinterpret_cast<uint8_t*>(root) + 4 * static_cast<size_t>(index)));
}

// Owns a blob for the length of a scope: frees it with ObjFree, every cell of its tree with it.
// Bytes not validated yet belong in a TCellHolder until ObjValidate has passed.
class TObjHolder {
public:
  explicit TObjHolder(PObj obj = nullptr) : obj_(obj) {}
  ~TObjHolder() { ObjFree(obj_); }
  TObjHolder(const TObjHolder&) = delete;
  TObjHolder& operator=(const TObjHolder&) = delete;
  TObjHolder(TObjHolder&& other) noexcept : obj_(other.release()) {}
  TObjHolder& operator=(TObjHolder&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  PObj get() const { return obj_; }
  PObj& ref() { return obj_; }
  PObj release() {
    PObj o = obj_;
    obj_ = nullptr;
    return o;
  }
  void reset(PObj obj = nullptr) {
    ObjFree(obj_);
    obj_ = obj;
  }

private:
  PObj obj_;
};

}  // namespace qx
