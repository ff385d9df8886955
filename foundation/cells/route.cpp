/*
 * Creates, grows, edits and compares routes through the address of the first index, stepping back
 * four bytes for the capacity and length words. Calls that add indexes first reserve room, which
 * may move the block, then write the indexes, the 0 terminator and the new length. The shared
 * empty route lives in static storage, so it must never reach free or realloc.
 */
#include "foundation/cells/route.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/cells/errors.h"
#include "platform/byte_order.h"

namespace qx {

// Indexes are accessed as native integers but the header words through little-endian helpers; the
// two agree only on a little-endian machine.
static_assert(std::endian::native == std::endian::little, "routes keep their indexes in memory order");

namespace {

// The two 16-bit words in front of the first index.
uint8_t* BlockOf(PRoute r) { return reinterpret_cast<uint8_t*>(r) - 4; }

int Word(const uint8_t* p) { return GetLE16(p); }
void SetWord(uint8_t* p, int v) { PutLE16(p, static_cast<uint16_t>(v)); }

void SetLenWord(PRoute r, int len) { SetWord(BlockOf(r) + 2, len); }
void SetCapWord(PRoute r, int cap) { SetWord(BlockOf(r), cap); }

// Lengths and capacities are stored in 16 bits, where 65536 would wrap to 0.
void CheckLen(int len) {
  if (len < 0 || len > kMaxRouteLen) RaiseError("Длина пути превышает 65535");
}

// The terminator's place is not part of the capacity: 3 indexes take 4 + 4 * 4 = 20 bytes.
size_t BlockBytes(int capacity) { return 4 + (static_cast<size_t>(capacity) + 1) * 4; }

// Starting at 0 with 10 needed, the steps are 4, 8, 12. The clamp cannot fall below needed, which
// CheckLen has already limited.
int GrownCapacity(int capacity, int needed) {
  while (capacity < needed) capacity = GrowCapacity(capacity);
  return capacity > kMaxRouteLen ? kMaxRouteLen : capacity;
}

// Reallocates to exactly `capacity` places; length and indexes kept.
PRoute Reallocate(PRoute r, int capacity) {
  void* block = r == EmptyRoute() ? std::malloc(BlockBytes(capacity))
                                  : std::realloc(BlockOf(r), BlockBytes(capacity));
  // A failed realloc leaves the old block intact, and RouteReserve assigns the caller's variable
  // only on success.
  if (block == nullptr) throw std::bad_alloc();
  PRoute moved = reinterpret_cast<PRoute>(static_cast<uint8_t*>(block) + 4);
  SetCapWord(moved, capacity);
  return moved;
}

// Eight zero bytes make a complete route: capacity 0, length 0 and the terminator.
struct SharedEmpty {
  uint8_t block[8] = {0, 0, 0, 0, 0, 0, 0, 0};
};
SharedEmpty g_empty;

}  // namespace

// From 0 the sequence runs 4, 8, 12, 28, 44, 60, 76, 95.
int GrowCapacity(int n) {
  if (n > 64) return n + n / 4;
  if (n < 9) return n + 4;
  return n + 16;
}

PRoute RouteAlloc(int capacity) {
  CheckLen(capacity);
  void* block = std::malloc(BlockBytes(capacity));
  if (block == nullptr) throw std::bad_alloc();
  PRoute r = reinterpret_cast<PRoute>(static_cast<uint8_t*>(block) + 4);
  SetCapWord(r, capacity);
  SetLenWord(r, 0);
  r[0] = 0;
  return r;
}

PRoute MakeRoute(const int32_t* indexes, int count) {
  PRoute r = RouteAlloc(count);
  for (int i = 0; i < count; ++i) r[i] = indexes[i];
  r[count] = 0;
  SetLenWord(r, count);
  return r;
}

PRoute MakeRoute(std::initializer_list<int32_t> indexes) {
  return MakeRoute(indexes.begin(), static_cast<int>(indexes.size()));
}

PRoute RouteCopy(const PRoute route) {
  if (route == nullptr) return nullptr;
  int len = RouteLen(route);
  PRoute r = RouteAlloc(len);
  std::memcpy(reinterpret_cast<uint8_t*>(r), reinterpret_cast<const uint8_t*>(route),
              (static_cast<size_t>(len) + 1) * 4);
  SetLenWord(r, len);
  return r;
}

void RouteFree(PRoute& route) {
  if (route != nullptr && route != EmptyRoute()) std::free(BlockOf(route));
  route = nullptr;
}

int RouteLen(const PRoute route) { return route == nullptr ? 0 : Word(BlockOf(route) + 2); }

int RouteCapacity(const PRoute route) { return route == nullptr ? 0 : Word(BlockOf(route)); }

void RouteReserve(PRoute& route, int needed) {
  CheckLen(needed);
  // Even with needed 0 a nil route becomes a real block, so callers can write the terminator
  // without a check.
  if (route == nullptr) route = RouteAlloc(0);
  int capacity = RouteCapacity(route);
  if (capacity >= needed) return;
  route = Reallocate(route, GrownCapacity(capacity, needed));
}

PRoute RouteSetLen(PRoute route, int len) {
  RouteReserve(route, len);
  int old = RouteLen(route);
  for (int i = old; i < len; ++i) route[i] = 0;
  route[len] = 0;
  SetLenWord(route, len);
  return route;
}

void RouteAdd(PRoute& route, int32_t index) {
  int len = RouteLen(route);
  // A full route of 65535 raises here, before anything is changed.
  RouteReserve(route, len + 1);
  route[len] = index;
  route[len + 1] = 0;
  SetLenWord(route, len + 1);
}

void RouteAppend(PRoute& route, const PRoute route2) {
  int add = RouteLen(route2);
  // Nil appended to nil stays nil, because RouteCopy passes nil through.
  if (route == nullptr) {
    route = RouteCopy(route2);
    return;
  }
  int len = RouteLen(route);
  RouteReserve(route, len + add);
  for (int i = 0; i < add; ++i) route[len + i] = route2[i];
  route[len + add] = 0;
  SetLenWord(route, len + add);
}

// Shortens in place and keeps the capacity: cutting 2 from length 5 leaves 3, cutting 9 leaves 0,
// and a negative n cuts nothing.
int RouteCut(PRoute route, int n) {
  int old = RouteLen(route);
  int len = n >= old ? 0 : old - (n > 0 ? n : 0);
  if (len == old) return len;  // also keeps the shared empty route untouched
  route[len] = 0;
  SetLenWord(route, len);
  return len;
}

void RouteSetLast(PRoute route, int32_t index) {
  int len = RouteLen(route);
  if (len == 0) return;
  // 0 is the terminator, not a slot number, so setting it drops the last index: 1.4.7 becomes 1.4.
  if (index == 0) {
    RouteCut(route, 1);
  } else {
    route[len - 1] = index;
  }
}

int32_t RouteLast(const PRoute route) {
  int len = RouteLen(route);
  return len == 0 ? 0 : route[len - 1];
}

void RouteToStr(const PRoute route, std::string& text) {
  text.clear();
  int len = RouteLen(route);
  for (int i = 0; i < len; ++i) {
    if (i > 0) text += '.';
    text += std::to_string(route[i]);
  }
}

std::string RouteToStr(const PRoute route) {
  std::string text;
  RouteToStr(route, text);
  return text;
}

bool RouteEqual(const PRoute a, const PRoute b) {
  // Nil equals only nil; an empty route is a different value.
  if (a == nullptr || b == nullptr) return a == b;
  int len = RouteLen(a);
  if (len != RouteLen(b)) return false;
  for (int i = 0; i < len; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Equal routes count as prefixes of each other, and an empty route is a prefix of any route that
// is not nil.
bool RouteIsPrefix(const PRoute prefix, const PRoute route) {
  if (prefix == nullptr || route == nullptr) RaiseError("Передан пустой указатель");
  int len = RouteLen(prefix);
  if (len > RouteLen(route)) return false;
  for (int i = 0; i < len; ++i)
    if (prefix[i] != route[i]) return false;
  return true;
}

// Counts the header and the terminator but not spare places, so it can be less than the block's
// real size.
int RouteMemSize(const PRoute route) { return route == nullptr ? 0 : (RouteLen(route) + 2) * 4; }

// Returns a new route the caller must free, even when nothing is left: 1.4.7 from 1 gives 4.7,
// from 3 or more an empty route.
PRoute RouteTail(const PRoute route, int from) {
  int len = RouteLen(route);
  if (from < 0) from = 0;
  if (from > len) from = len;
  PRoute r = RouteAlloc(len - from);
  for (int i = from; i < len; ++i) r[i - from] = route[i];
  r[len - from] = 0;
  SetLenWord(r, len - from);
  return r;
}

PRoute EmptyRoute() { return reinterpret_cast<PRoute>(g_empty.block + 4); }

}  // namespace qx
