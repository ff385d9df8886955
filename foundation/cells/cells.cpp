#include "foundation/cells/cells.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <initializer_list>
#include <cstring>
#include <mutex>
#include <new>

#include "foundation/cells/errors.h"
#include "foundation/cells/zstream.h"
#include "platform/codepage.h"
#include "platform/extended.h"
#include "platform/format.h"
#include "platform/guid.h"
#include "platform/streams.h"
#include "platform/sysutils.h"
#include "platform/ui_hooks.h"

#if defined(__SANITIZE_ADDRESS__)
#define QX_CELL_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QX_CELL_POOL_ASAN 1
#endif
#endif
#ifdef QX_CELL_POOL_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace qx {

constinit std::atomic<uint8_t*> cell_internal::g_pool_region{nullptr};
constinit uint8_t* cell_internal::g_pool_base = nullptr;

namespace {

const char* const kSizeTooBig = "Размер ячейки >16Mb";
const char* const kSizeMismatch = "Несовпадение размера данных";
const char* const kBadSize = "Ячейка повреждена: неверный размер";

uint8_t* Bytes(PCell c) { return reinterpret_cast<uint8_t*>(c); }

void CheckTotal(int64_t total) {
  if (total > kMaxCellSize) RaiseError(kSizeTooBig);
  if (total < 4) RaiseError(kBadSize);
}

// --- Small cell blocks ---
//
// Most cells are a few bytes (an INT, a short STR, a NODE of a few slots), and a record is built
// and freed a thousand cells at a time: the general heap costs more for those blocks than the
// codec spends on the cells. Cells of up to kPoolMaxTotal bytes therefore take blocks of four
// size classes from one region reserved once with mmap (its pages are committed when first
// touched). The region is carved in batches of kBatchBytes, each batch serving one class, so a
// block's class follows from its address. Freed blocks go to a list of the freeing thread (no
// lock); a list grown past kCacheLimit hands half of itself to a shared list, and a thread that
// ends hands back all of its blocks, carved or not. Blocks are reused, never returned to the
// system and never lost, so the region bounds what the pool holds; when it is used up, cells
// take the general heap. CellFree tells the two apart by address: blocks of any other origin
// (ObjCopy, ObjLoadFromFile, CellUnpack) are the general heap's.
//
// Under AddressSanitizer a block handed out is addressable over exactly the cell's size, and a
// freed or not yet carved block is poisoned whole, so a read past a cell or after CellFree is
// reported as it is on the heap; freed blocks also wait in a small quarantine before reuse.
constexpr size_t kPoolClasses = 4;
constexpr size_t kPoolStep = 16;
constexpr int64_t kPoolMaxTotal = kPoolClasses * kPoolStep;
constexpr size_t kRegionBytes = cell_internal::kPoolRegionBytes;
constexpr size_t kBatchBits = 16;
constexpr size_t kBatchBytes = size_t{1} << kBatchBits;
constexpr size_t kBatches = kRegionBytes / kBatchBytes;
constexpr uint32_t kCacheLimit = 8192;
constexpr uint32_t kRefill = 256;

#ifdef QX_CELL_POOL_ASAN
void Poison(const void* p, size_t n) { ASAN_POISON_MEMORY_REGION(p, n); }
void Unpoison(const void* p, size_t n) { ASAN_UNPOISON_MEMORY_REGION(p, n); }
#else
inline void Poison(const void*, size_t) {}
inline void Unpoison(const void*, size_t) {}
#endif

// A free block holds the link to the next one in its first bytes; under AddressSanitizer those
// stay poisoned but for the moment of the access.
struct FreeBlock {
  FreeBlock* next;
};

inline FreeBlock* NextOf(FreeBlock* b) {
  Unpoison(b, sizeof(FreeBlock));
  FreeBlock* next = b->next;
  Poison(b, sizeof(FreeBlock));
  return next;
}

inline void SetNext(FreeBlock* b, FreeBlock* next) {
  Unpoison(b, sizeof(FreeBlock));
  b->next = next;
  Poison(b, sizeof(FreeBlock));
}

constexpr size_t ClassBytes(size_t cls) { return (cls + 1) * kPoolStep; }

struct PoolShared {
  std::mutex lock;  // guards the lists
  FreeBlock* list[kPoolClasses] = {};
  std::atomic<uint32_t> count[kPoolClasses] = {};  // read without the lock to skip an empty list
  std::atomic<size_t> top{0};                      // bytes of the region carved so far
};

PoolShared& Shared() {
  static PoolShared* shared = new PoolShared;  // lives to the end: threads may free cells after the statics go
  return *shared;
}

using cell_internal::g_pool_region;
// The class each carved batch serves; written by the carving thread before any block of the batch
// is handed out, so whoever frees a block has seen it.
constinit uint8_t g_batch_class[kBatches] = {};

uint8_t* Region() {
  static uint8_t* const region = [] {
    void* p = ::mmap(nullptr, kRegionBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return static_cast<uint8_t*>(nullptr);  // every cell takes the heap
    cell_internal::g_pool_base = static_cast<uint8_t*>(p);
    g_pool_region.store(static_cast<uint8_t*>(p), std::memory_order_release);
    return static_cast<uint8_t*>(p);
  }();
  return region;
}

struct PoolCache {
  FreeBlock* head[kPoolClasses];
  uint32_t count[kPoolClasses];
  uint8_t* carve[kPoolClasses];
  uint8_t* carve_end[kPoolClasses];
  int64_t in_use;  // blocks this thread took minus blocks it gave back
  bool started;
  bool ended;      // the thread is ending: blocks freed now go straight to the shared lists
};
constinit thread_local PoolCache t_pool{};

// Bytes of the class's batch not yet carved; 0 before its first batch, while both ends are nil
// (no offset is ever added to a nil pointer).
inline size_t CarveLeft(const PoolCache& c, size_t cls) {
  return static_cast<size_t>(c.carve_end[cls] - c.carve[cls]);
}

#ifdef QX_CELL_POOL_ASAN
constexpr size_t kQuarantine = 1024;
struct Quarantine {
  void* block[kQuarantine];
  size_t next;
};
constinit thread_local Quarantine t_quarantine{};
#endif

inline bool InPool(const void* block) { return cell_internal::InPoolRegion(block); }

size_t ClassOf(const void* block) {
  const uint8_t* base = g_pool_region.load(std::memory_order_relaxed);
  return g_batch_class[static_cast<size_t>(static_cast<const uint8_t*>(block) - base) >> kBatchBits];
}

void PushShared(size_t cls, FreeBlock* first, FreeBlock* last, uint32_t count) {
  PoolShared& s = Shared();
  std::lock_guard<std::mutex> guard(s.lock);
  SetNext(last, s.list[cls]);
  s.list[cls] = first;
  s.count[cls].fetch_add(count, std::memory_order_relaxed);
}

void PushLocal(PoolCache& c, size_t cls, FreeBlock* b) {
  SetNext(b, c.head[cls]);
  c.head[cls] = b;
  ++c.count[cls];
}

// Hands the thread's blocks, carved or not, to the shared lists when the thread ends.
struct PoolCacheOwner {
  bool registered = false;
  ~PoolCacheOwner() {
    PoolCache& c = t_pool;
#ifdef QX_CELL_POOL_ASAN
    for (void*& b : t_quarantine.block) {
      if (b != nullptr) PushLocal(c, ClassOf(b), static_cast<FreeBlock*>(b));
      b = nullptr;
    }
#endif
    for (size_t cls = 0; cls < kPoolClasses; ++cls) {
      for (; CarveLeft(c, cls) >= ClassBytes(cls); c.carve[cls] += ClassBytes(cls))
        PushLocal(c, cls, reinterpret_cast<FreeBlock*>(c.carve[cls]));
      if (c.head[cls] != nullptr) {
        FreeBlock* last = c.head[cls];
        for (FreeBlock* n = NextOf(last); n != nullptr; n = NextOf(last)) last = n;
        PushShared(cls, c.head[cls], last, c.count[cls]);
      }
      c.head[cls] = nullptr;
      c.count[cls] = 0;
    }
    c.ended = true;
  }
};
thread_local PoolCacheOwner t_pool_owner;

// The first use of the pool by a thread, by an allocation or a free, has its blocks handed back
// when the thread ends.
void PoolStart(PoolCache& c) {
  c.started = true;
  t_pool_owner.registered = true;  // constructs it: its destructor runs when the thread ends
}

bool PoolOn() {
  static const bool on = [] {
    const char* value = std::getenv("QX_CELL_POOL");
    return value == nullptr || std::strcmp(value, "0") != 0;
  }();
  return on;
}

// The slow way to a block of class cls: the shared list, then a new batch. Nil when the pool
// cannot serve (the caller takes the general heap).
FreeBlock* PoolRefill(PoolCache& c, size_t cls) {
  // Switched off, the pool never hands out a block, so its lists stay empty and every small cell
  // comes here once and goes on to the general heap.
  if (c.ended || !PoolOn()) return nullptr;
  if (!c.started) PoolStart(c);
  uint8_t* base = Region();
  if (base == nullptr) return nullptr;
  PoolShared& s = Shared();
  if (s.count[cls].load(std::memory_order_relaxed) > 0) {
    std::lock_guard<std::mutex> guard(s.lock);
    for (uint32_t k = 0; k < kRefill && s.list[cls] != nullptr; ++k) {
      FreeBlock* b = s.list[cls];
      s.list[cls] = NextOf(b);
      s.count[cls].fetch_sub(1, std::memory_order_relaxed);
      PushLocal(c, cls, b);
    }
  }
  if (FreeBlock* b = c.head[cls]) {
    c.head[cls] = NextOf(b);
    --c.count[cls];
    return b;
  }
  if (CarveLeft(c, cls) < ClassBytes(cls)) {
    const size_t at = s.top.fetch_add(kBatchBytes, std::memory_order_relaxed);
    if (at + kBatchBytes > kRegionBytes) return nullptr;
    g_batch_class[at >> kBatchBits] = static_cast<uint8_t>(cls);
    Poison(base + at, kBatchBytes);
    c.carve[cls] = base + at;
    c.carve_end[cls] = base + at + kBatchBytes;
  }
  auto* b = reinterpret_cast<FreeBlock*>(c.carve[cls]);
  c.carve[cls] += ClassBytes(cls);
  return b;
}

// A pooled block for a cell of `total` bytes, addressable over exactly those bytes; nil when the
// pool cannot serve.
inline void* PoolAllocate(int64_t total) {
  const size_t cls = static_cast<size_t>(total - 1) / kPoolStep;
  PoolCache& c = t_pool;
  FreeBlock* b = c.head[cls];
  if (b != nullptr) [[likely]] {
    c.head[cls] = NextOf(b);
    --c.count[cls];
  } else {
    b = PoolRefill(c, cls);
    if (b == nullptr) return nullptr;
  }
  ++c.in_use;
  Unpoison(b, static_cast<size_t>(total));
  return b;
}

void PoolFree(void* block) {
  PoolCache& c = t_pool;
  if (!c.started && !c.ended) [[unlikely]]
    PoolStart(c);  // a thread that only frees cells made by others
  --c.in_use;
  Poison(block, ClassBytes(ClassOf(block)));
#ifdef QX_CELL_POOL_ASAN
  if (!c.ended) {
    // The block waits poisoned; the one that waited longest goes back to the list.
    std::swap(block, t_quarantine.block[t_quarantine.next]);
    t_quarantine.next = (t_quarantine.next + 1) % kQuarantine;
    if (block == nullptr) return;
  }
#endif
  const size_t cls = ClassOf(block);
  auto* b = static_cast<FreeBlock*>(block);
  if (c.ended) {
    SetNext(b, nullptr);
    PushShared(cls, b, b, 1);
    return;
  }
  PushLocal(c, cls, b);
  if (c.count[cls] <= kCacheLimit) [[likely]]
    return;
  // Half of the list goes to the shared one.
  FreeBlock* first = c.head[cls];
  FreeBlock* last = first;
  for (uint32_t k = 1; k < kCacheLimit / 2; ++k) last = NextOf(last);
  c.head[cls] = NextOf(last);
  c.count[cls] -= kCacheLimit / 2;
  PushShared(cls, first, last, kCacheLimit / 2);
}


[[gnu::always_inline]] inline PCell Allocate(int64_t total) {
  CheckTotal(total);
  if (total <= kPoolMaxTotal) {
    if (void* block = PoolAllocate(total)) return static_cast<PCell>(block);
  }
  void* block = std::malloc(static_cast<size_t>(total));
  if (block == nullptr) throw std::bad_alloc();
  return static_cast<PCell>(block);
}

void CheckType(const PCell cell, uint8_t type, const char* message) {
  if (CellType(cell) != type) RaiseError(message);
}

// A reader that needs `size` data bytes refuses a shorter cell rather than read past it.
void NeedData(const PCell cell, int32_t size) {
  if (CellDataSize(cell) < size) RaiseError(kSizeMismatch);
}

}  // namespace

PCell CellCreate(uint8_t type, const void* data, int32_t data_size) {
  if (data_size < 0) RaiseError(kBadSize);
  int64_t total = static_cast<int64_t>(data_size) + 4;
  PCell cell = Allocate(total);
  CellInitHeader(cell, type, static_cast<int32_t>(total));
  if (data_size > 0) {
    if (data != nullptr) {
      std::memcpy(Bytes(cell) + 4, data, static_cast<size_t>(data_size));
    } else {
      std::memset(Bytes(cell) + 4, 0, static_cast<size_t>(data_size));
    }
  }
  return cell;
}

void CellFree(PCell& cell) {
  if (InPool(cell)) {
    PoolFree(cell);
  } else {
    std::free(cell);
  }
  cell = nullptr;
}

bool CellPoolOn() { return PoolOn(); }

bool CellIsPooled(const PCell cell) { return cell != nullptr && InPool(cell); }

int64_t CellPoolBlocksInUse() { return t_pool.in_use; }

PCell CellClone(const PCell cell) {
  if (cell == nullptr) return nullptr;
  int32_t total = CellSize(cell);
  PCell copy = Allocate(total);
  std::memcpy(copy, cell, static_cast<size_t>(total));
  return copy;
}

void CellSetType(PCell cell, uint8_t type) {
  if (cell != nullptr) Bytes(cell)[3] = type;
}

void CellSetSize(PCell cell, int32_t total_size) {
  CheckTotal(total_size);
  if (cell != nullptr) PutLE32(cell, static_cast<uint32_t>(total_size) | (uint32_t{CellType(cell)} << 24));
}

void CellInitHeader(void* place, uint8_t type, int32_t total_size) {
  CheckTotal(total_size);
  PutLE32(place, static_cast<uint32_t>(total_size) | (uint32_t{type} << 24));
}

PCell CellResize(PCell cell, int32_t new_data_size) {
  if (new_data_size < 0) RaiseError(kBadSize);
  int64_t total = static_cast<int64_t>(new_data_size) + 4;
  CheckTotal(total);
  uint8_t type = CellType(cell);
  if (cell != nullptr && InPool(cell)) {
    // A pooled block holds what its class holds; a cell that outgrows it moves.
    const size_t room = ClassBytes(ClassOf(cell));
    if (static_cast<size_t>(total) <= room) {
      Poison(cell, room);
      Unpoison(cell, static_cast<size_t>(total));
      CellInitHeader(cell, type, static_cast<int32_t>(total));
      return cell;
    }
    PCell moved = Allocate(total);
    std::memcpy(moved, cell, std::min(static_cast<size_t>(CellSize(cell)), static_cast<size_t>(total)));
    CellFree(cell);
    CellInitHeader(moved, type, static_cast<int32_t>(total));
    return moved;
  }
  void* block = std::realloc(cell, static_cast<size_t>(total));
  if (block == nullptr) throw std::bad_alloc();
  CellInitHeader(block, type, static_cast<int32_t>(total));
  return static_cast<PCell>(block);
}

bool CellRewrite(PCell cell, uint8_t type, const void* data, int32_t data_size) {
  if (cell == nullptr || data_size < 0) return false;
  const int64_t total = static_cast<int64_t>(data_size) + 4;
  const bool pooled = InPool(cell);
  const size_t room = pooled ? ClassBytes(ClassOf(cell)) : static_cast<size_t>(CellSize(cell));
  if (static_cast<uint64_t>(total) > room) return false;
  if (pooled) {
    // As CellResize: the block's bytes past the cell stay out of reach.
    Poison(cell, room);
    Unpoison(cell, static_cast<size_t>(total));
  }
  CellInitHeader(cell, type, static_cast<int32_t>(total));
  if (data_size > 0) {
    if (data != nullptr)
      std::memmove(Bytes(cell) + 4, data, static_cast<size_t>(data_size));
    else
      std::memset(Bytes(cell) + 4, 0, static_cast<size_t>(data_size));
  }
  return true;
}

bool CellEqual(const PCell a, const PCell b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  int32_t size = CellSize(a);
  return size == CellSize(b) && std::memcmp(a, b, static_cast<size_t>(size)) == 0;
}

// --- Typed constructors and readers ---

PCell BoolCell(bool value) {
  uint8_t data[4];
  PutLE32(data, value ? 0xFFFFFFFFu : 0u);
  return CellCreate(ctBool, data, 4);
}

bool CellToBool(const PCell cell, bool def) {
  if (cell == nullptr) return def;
  CheckType(cell, ctBool, "Ячейка не является булевым значением");
  NeedData(cell, 4);
  return GetLE32(CellData(cell)) != 0;
}

PCell IntCell(int32_t value) {
  // The most frequent cell: its two words written directly.
  PCell cell = Allocate(8);
  PutLE32(cell, 8u | (uint32_t{ctInt} << 24));
  PutLE32(Bytes(cell) + 4, static_cast<uint32_t>(value));
  return cell;
}

int32_t CellToInt(const PCell cell) {
  if (cell == nullptr) return 0;
  CheckType(cell, ctInt, "Ячейка не является целым числом");
  NeedData(cell, 4);
  return static_cast<int32_t>(GetLE32(CellData(cell)));
}

PCell PtrCell(const void* pointer) {
  uint64_t v = reinterpret_cast<uintptr_t>(pointer);
  uint8_t data[8];
  PutLE32(data, static_cast<uint32_t>(v));
  PutLE32(data + 4, static_cast<uint32_t>(v >> 32));
  return CellCreate(ctInt, data, 8);
}

void* CellToPtr(const PCell cell) {
  if (cell == nullptr) return nullptr;
  CheckType(cell, ctInt, "Ячейка не является целым числом");
  // A 4-byte INT cell can only have held nil here; pointers need all 8 bytes.
  if (CellDataSize(cell) < 8) {
    NeedData(cell, 4);
    if (GetLE32(CellData(cell)) == 0) return nullptr;
    RaiseError(kSizeMismatch);
  }
  const uint8_t* d = CellData(cell);
  uint64_t v = GetLE32(d) | (static_cast<uint64_t>(GetLE32(d + 4)) << 32);
  return reinterpret_cast<void*>(static_cast<uintptr_t>(v));
}

PCell FloatCell(uint8_t flag, long double value) {
  uint8_t data[1 + kExtendedBytes];
  data[0] = flag;
  ExtendedToBytes(value, data + 1);
  return CellCreate(ctFloat, data, sizeof data);
}

long double CellToFloat(const PCell cell, long double def) {
  if (cell == nullptr) return def;
  NeedData(cell, 1 + kExtendedBytes);
  return BytesToExtended(CellData(cell) + 1);
}

PCell StrCellRaw(std::string_view cp1251) {
  int64_t size = static_cast<int64_t>(cp1251.size()) + 1;
  if (size + 4 > kMaxCellSize) RaiseError(kSizeTooBig);
  PCell cell = Allocate(size + 4);
  CellInitHeader(cell, ctStr, static_cast<int32_t>(size + 4));
  if (!cp1251.empty()) std::memcpy(Bytes(cell) + 4, cp1251.data(), cp1251.size());
  Bytes(cell)[4 + cp1251.size()] = 0;
  return cell;
}

PCell StrCell(std::string_view utf8) { return StrCellRaw(Utf8ToCp1251(utf8)); }

std::string CellToStrRaw(const PCell cell) {
  if (cell == nullptr) return std::string();
  CheckType(cell, ctStr, "Ячейка не является строкой");
  const char* data = reinterpret_cast<const char*>(CellData(cell));
  int32_t size = CellDataSize(cell);
  if (data == nullptr) return std::string();
  // The text ends at the terminating zero; a cell without one ends with its data.
  const void* zero = std::memchr(data, 0, static_cast<size_t>(size));
  size_t len = zero ? static_cast<size_t>(static_cast<const char*>(zero) - data) : static_cast<size_t>(size);
  return std::string(data, len);
}

void CellToStr(const PCell cell, std::string& utf8) { utf8 = Cp1251ToUtf8(CellToStrRaw(cell)); }

std::string CellToStr(const PCell cell) { return Cp1251ToUtf8(CellToStrRaw(cell)); }

PCell FlagsCell(const void* data, int32_t size) { return CellCreate(ctFlags, data, size); }

uint32_t CellToFlags(const PCell cell) {
  if (cell == nullptr) return 0;
  if (CellType(cell) != ctFlags || CellDataSize(cell) != 4) RaiseError("Ячейка не является набором флагов");
  return GetLE32(CellData(cell));
}

PCell RouteCell(const PRoute route) {
  if (route == nullptr) return nullptr;
  int len = RouteLen(route);
  PCell cell = CellCreate(ctRoute, nullptr, RouteMemSize(route));
  uint8_t* d = CellData(cell);
  // The cell holds exactly the route's indexes: its capacity word equals its length.
  d[0] = static_cast<uint8_t>(len);
  d[1] = static_cast<uint8_t>(len >> 8);
  d[2] = static_cast<uint8_t>(len);
  d[3] = static_cast<uint8_t>(len >> 8);
  for (int i = 0; i < len; ++i) PutLE32(d + 4 + i * 4, static_cast<uint32_t>(route[i]));
  PutLE32(d + 4 + len * 4, 0);
  return cell;
}

PRoute CellToRoute(const PCell cell) {
  if (cell == nullptr) return nullptr;
  const char* const kNotRoute = "Ячейка не является путем";
  CheckType(cell, ctRoute, kNotRoute);
  int32_t size = CellDataSize(cell);
  if (size < 8) RaiseError(kNotRoute);
  const uint8_t* d = CellData(cell);
  int len = d[2] | (d[3] << 8);
  // The indexes and the terminator must lie inside the cell, or a reader would run past it.
  if ((static_cast<int64_t>(len) + 2) * 4 > size || GetLE32(d + 4 + len * 4) != 0) RaiseError(kNotRoute);
  return reinterpret_cast<PRoute>(CellData(cell) + 4);
}

PCell GUIDCell(const TGUID& guid) {
  std::array<uint8_t, 16> bytes = guid.ToBytes();
  return CellCreate(ctGUID, bytes.data(), 16);
}

void CellToGUID(const PCell cell, TGUID& guid) {
  if (cell == nullptr) {
    guid = TGUID{};
    return;
  }
  CheckType(cell, ctGUID, "Не GUID");
  if (CellDataSize(cell) != 16) RaiseError(kSizeMismatch);
  guid = TGUID::FromBytes(CellData(cell));
}

namespace {

// The untyped records: 32-bit integers in a row.
PCell IntsCell(std::initializer_list<int32_t> values) {
  uint8_t data[16];
  size_t n = 0;
  for (int32_t v : values) PutLE32(data + 4 * n++, static_cast<uint32_t>(v));
  return CellCreate(ctNone, data, static_cast<int32_t>(n * 4));
}

const uint8_t* IntsOf(const PCell cell, int32_t count) {
  if (cell == nullptr) RaiseError("Передан пустой указатель");
  NeedData(cell, count * 4);
  return CellData(cell);
}

int32_t Int(const uint8_t* p, int i) { return static_cast<int32_t>(GetLE32(p + 4 * i)); }

}  // namespace

PCell RectCell(const TRect& rect) { return IntsCell({rect.Left, rect.Top, rect.Right, rect.Bottom}); }

void CellToRect(const PCell cell, TRect& rect) {
  const uint8_t* d = IntsOf(cell, 4);
  rect.Left = Int(d, 0);
  rect.Top = Int(d, 1);
  rect.Right = Int(d, 2);
  rect.Bottom = Int(d, 3);
}

PCell PointCell(const TPoint& point) { return IntsCell({point.X, point.Y}); }

void CellToPoint(const PCell cell, TPoint& point) {
  const uint8_t* d = IntsOf(cell, 2);
  point.X = Int(d, 0);
  point.Y = Int(d, 1);
}

PCell SizeCell(int32_t cx, int32_t cy) { return IntsCell({cx, cy}); }

void CellToSize(const PCell cell, int32_t& cx, int32_t& cy) {
  const uint8_t* d = IntsOf(cell, 2);
  cx = Int(d, 0);
  cy = Int(d, 1);
}

void CellReadData(const PCell cell, void* buffer, int32_t size) {
  if (size != CellDataSize(cell)) RaiseError(kSizeMismatch);
  if (size > 0) std::memcpy(buffer, CellData(cell), static_cast<size_t>(size));
}

// --- Conversions ---

void CellTypeName(const PCell cell, std::string& text) {
  switch (CellType(cell)) {
    case ctNone: text = "none"; break;
    case ctBool: text = "BOOL"; break;
    case ctInt: text = "INT"; break;
    case ctFloat: text = "FLOAT"; break;
    case ctStr: text = "STR"; break;
    case ctFlags: text = "FLAGS"; break;
    case ctRoute: text = "ROUTE"; break;
    case ctNode: text = "NODE"; break;
    default: text = "Неизвестный тип"; break;
  }
}

std::string CellTypeName(const PCell cell) {
  std::string text;
  CellTypeName(cell, text);
  return text;
}

namespace {

// Stand-ins for a missing side of a comparison: the zero value of BOOL, INT and FLOAT.
const uint8_t kZeroBool[8] = {8, 0, 0, ctBool, 0, 0, 0, 0};
const uint8_t kZeroInt[8] = {8, 0, 0, ctInt, 0, 0, 0, 0};
const uint8_t kZeroFloat[15] = {15, 0, 0, ctFloat, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

PCell ZeroOf(uint8_t type) {
  const uint8_t* zero = nullptr;
  if (type == ctBool) zero = kZeroBool;
  if (type == ctInt) zero = kZeroInt;
  if (type == ctFloat) zero = kZeroFloat;
  return reinterpret_cast<PCell>(const_cast<uint8_t*>(zero));
}

int Sign(int64_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

}  // namespace

int CellCompare(const PCell a, const PCell b) {
  PCell l = a;
  PCell r = b;
  if (l == nullptr && r != nullptr) {
    if (PCell z = ZeroOf(CellType(r))) l = z;
  } else if (r == nullptr && l != nullptr) {
    if (PCell z = ZeroOf(CellType(l))) r = z;
  }
  if (l == nullptr || r == nullptr) {
    if (l == r) return 0;
    return l == nullptr ? -1 : 1;
  }
  uint8_t type = CellType(l);
  if (type != CellType(r)) RaiseError("Типы ячеек не совпадают");
  switch (type) {
    case ctBool: {
      NeedData(l, 4);
      NeedData(r, 4);
      int x = GetLE32(CellData(l)) != 0 ? 1 : 0;
      int y = GetLE32(CellData(r)) != 0 ? 1 : 0;
      return x - y;
    }
    case ctInt:
      return Sign(static_cast<int64_t>(CellToInt(l)) - CellToInt(r));
    case ctFloat: {
      long double x = CellToFloat(l);
      long double y = CellToFloat(r);
      if (x > y) return 1;
      if (x == y) return 0;
      return -1;
    }
    default: {
      int32_t ls = CellDataSize(l);
      int32_t rs = CellDataSize(r);
      const uint8_t* ld = reinterpret_cast<const uint8_t*>(l) + 4;
      const uint8_t* rd = reinterpret_cast<const uint8_t*>(r) + 4;
      int32_t n = ls < rs ? ls : rs;
      for (int32_t i = 0; i < n; ++i)
        if (ld[i] != rd[i]) return static_cast<int>(ld[i]) - static_cast<int>(rd[i]);
      if (ls == rs) return 0;
      return ls > rs ? 1 : -1;
    }
  }
}

void CellDescribe(const PCell cell, std::string& text) {
  if (cell == nullptr) {
    text = "nil";
    return;
  }
  std::string value;
  try {
    switch (CellType(cell)) {
      case ctBool: value = CellToBool(cell) ? "True" : "False"; break;
      case ctInt: value = IntToStr(CellToInt(cell)); break;
      case ctFloat: value = FloatToStr(CellToFloat(cell)); break;
      case ctStr: value = CellToStr(cell); break;
      case ctFlags: value = IntToHex(static_cast<int32_t>(CellToFlags(cell)), 8); break;
      case ctRoute: value = RouteToStr(CellToRoute(cell)); break;
      default: value = "[описание ячейки не получено]"; break;
    }
  } catch (const EQXException&) {
    // A debugging text never raises: a damaged cell is described as not described.
    value = "[описание ячейки не получено]";
  }
  text = Format("%s = %s", CellTypeName(cell), value);
}

std::string CellDescribe(const PCell cell) {
  std::string text;
  CellDescribe(cell, text);
  return text;
}

void CellToHex(const PCell cell, std::string& text) {
  static const char kDigits[] = "0123456789abcdef";
  int32_t size = CellSize(cell);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(cell);
  text.resize(static_cast<size_t>(size) * 2);
  for (int32_t i = 0; i < size; ++i) {
    text[2 * i] = kDigits[p[i] >> 4];
    text[2 * i + 1] = kDigits[p[i] & 15];
  }
}

std::string CellToHex(const PCell cell) {
  std::string text;
  CellToHex(cell, text);
  return text;
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

}  // namespace

PCell HexToCell(std::string_view text) {
  size_t size = text.size() / 2;
  if (size == 0) return nullptr;
  // The header must announce exactly the bytes the text gives, or readers would run past them.
  if (size < 4 || size > static_cast<size_t>(kMaxCellSize)) RaiseError(kBadSize);
  void* block = std::malloc(size);
  if (block == nullptr) throw std::bad_alloc();
  uint8_t* p = static_cast<uint8_t*>(block);
  for (size_t i = 0; i < size; ++i) p[i] = static_cast<uint8_t>(HexDigit(text[2 * i]) << 4 | HexDigit(text[2 * i + 1]));
  PCell cell = static_cast<PCell>(block);
  if (static_cast<size_t>(CellSize(cell)) != size) {
    CellFree(cell);
    RaiseError(kBadSize);
  }
  return cell;
}

void CellSaveToStream(const PCell cell, TStream& stream) {
  if (cell == nullptr) return;
  stream.WriteBuffer(cell, CellSize(cell));
}

PCell CellLoadFromStream(TStream& stream) {
  uint8_t header[4];
  stream.ReadBuffer(header, 4);
  int32_t total = static_cast<int32_t>(GetLE32(header) & 0xFFFFFF);
  if (total < 4) RaiseError(kBadSize);
  // A stream shorter than announced is reported before anything is allocated. A stream that
  // cannot tell its size (a pipe) is left to the read itself.
  int64_t left = -1;
  try {
    left = stream.Size() - stream.Position();
  } catch (const Exception&) {
  }
  if (left >= 0 && left < total - 4) RaiseError(kBadSize);
  TCellHolder cell(Allocate(total));
  std::memcpy(cell.get(), header, 4);
  stream.ReadBuffer(reinterpret_cast<uint8_t*>(cell.get()) + 4, total - 4);
  return cell.release();
}

void CellSaveToFile(const PCell cell, const std::string& file_name) {
  TFileStream file(file_name, fmCreate);
  CellSaveToStream(cell, file);
}

PCell CellLoadFromFile(const std::string& file_name) {
  TFileStream file(file_name, fmOpenRead | fmShareDenyWrite);
  try {
    return CellLoadFromStream(file);
  } catch (const EQXException& e) {
    RaiseError(e.Message() + " (файл " + file_name + ")");  // the message names the file
  }
}

PCell CellPack(const PCell cell, uint8_t new_type, int level_index) {
  if (cell == nullptr) return nullptr;
  TZBuffer buffer = ZCompressBuf(cell, CellSize(cell), level_index);
  return CellCreate(new_type, buffer.data(), buffer.size());
}

PCell CellUnpack(const void* data, int32_t size) {
  TZBuffer buffer = ZDecompressBuf(data, size);
  // The packed bytes must give back one whole cell.
  if (buffer.size() < 4 || CellSize(reinterpret_cast<PCell>(buffer.data())) != buffer.size()) RaiseError(kBadSize);
  return static_cast<PCell>(buffer.release());
}

PCell CellUnpack(const PCell packed) {
  if (packed == nullptr) return nullptr;
  return CellUnpack(CellData(packed), CellDataSize(packed));
}

}  // namespace qx
