#include "storage/data_lists.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"

namespace qx {

namespace {

// Deeper than this only a damaged tree (a cycle) can be: a level is added only when a root of 32
// elements splits.
constexpr size_t kMaxListDepth = 64;
// Room for the levels most lists have (a million elements in split nodes of 16 take five); a deeper
// path grows as before.
constexpr size_t kUsualListDepth = 6;

std::atomic<int32_t> g_open_list_nodes{0};

// A packed node of 31 elements with INT keys and data fills about 1 KB.
constexpr int32_t kPrefetchLimit = 2048;

const TSysLog& ListLog() {
  static const TSysLog log("DataLists");
  return log;
}

[[noreturn]] void RaiseDamaged(TIDO ido) {
  RaiseError("Узел списка " + std::to_string(ido) + " поврежден");
}

inline int32_t InfoWord(const PObj node, int32_t word) { return static_cast<int32_t>(GetLE32(ObjInfoData(node) + 4 * word)); }

void SetInfoWord(PObj node, int32_t word, int32_t value) {
  PutLE32(ObjInfoData(node) + 4 * word, static_cast<uint32_t>(value));
}

void CheckElementIndex(int32_t index) {
  if (index < 0 || index > kListNodeMaxCount) RaiseAlgorithmError("индекс элемента узла списка");
}

// ListNodeCount and ListNodeCumCount, inlined: every step of a list operation reads them a few
// times per level.
[[gnu::always_inline]] inline int32_t CountOf(const PObj node) {
  PCell root = ObjRoot(node);
  return CellType(root) == ctNode ? NodeCount(root) : 0;
}

[[gnu::always_inline]] inline bool IsLeafOf(const PObj node) { return InfoWord(node, kListNodeLeafWord) != 0; }

[[gnu::always_inline]] inline int32_t CumCountOf(const PObj node, int32_t index) {
  if (static_cast<uint32_t>(index) > static_cast<uint32_t>(kListNodeMaxCount)) [[unlikely]]
    CheckElementIndex(index);
  return InfoWord(node, kListNodeCountWord + index);
}

// Counts as a sound node carries them: a leaf's element i counts i + 1, an inner node's rise by at
// least one per child (no child is empty).
bool CountsSound(const PObj node) {
  const bool leaf = IsLeafOf(node);
  const int32_t n = CountOf(node);
  if (n > kListNodeMaxCount + 1) CheckElementIndex(n - 1);
  const uint8_t* counts = ObjInfoData(node) + 4 * kListNodeCountWord;
  // Every node a search opens is checked: the words are read without a branch per word.
  uint32_t bad = 0;
  if (leaf) {
    for (int32_t i = 0; i < n; ++i) bad |= GetLE32(counts + 4 * i) ^ static_cast<uint32_t>(i + 1);
  } else {
    int32_t before = 0;
    for (int32_t i = 0; i < n; ++i) {
      const int32_t count = static_cast<int32_t>(GetLE32(counts + 4 * i));
      bad |= static_cast<uint32_t>(count <= before);
      before = count;
    }
  }
  return bad == 0;
}

// A sum of counts of a damaged tree can leave the int32 range: checked, never wrapped.
int32_t CountSum(int64_t sum, TIDO ido) {
  if (sum > INT32_MAX) RaiseDamaged(ido);
  return static_cast<int32_t>(sum);
}

// Adds delta to the cumulative counts of elements from..count - 1 of a node of count elements.
// Inlined: an insertion adds to one or a few words on every level of its path.
[[gnu::always_inline]] inline void AddCounts(PObj node, int32_t count, int32_t from, int32_t delta) {
  const int32_t n = std::min(count, kListNodeMaxCount + 1);
  if (from >= n) return;
  if (from < 0) [[unlikely]]
    CheckElementIndex(from);
  ObjCheckWrite(node);
  uint8_t* counts = ObjInfoData(node) + 4 * kListNodeCountWord;
  for (int32_t k = from; k < n; ++k)
    PutLE32(counts + 4 * k, static_cast<uint32_t>(static_cast<int32_t>(GetLE32(counts + 4 * k)) + delta));
}

void AddCounts(PObj node, int32_t from, int32_t delta) { AddCounts(node, CountOf(node), from, delta); }

// The element NODEs of a node hang under the blob's root NODE; reading one element resolves the
// root once instead of walking a route from the blob's head for every part.
[[gnu::always_inline]] inline PCell ElementsOf(const PObj node) {
  PCell root = ObjRoot(node);
  return CellType(root) == ctNode ? root : nullptr;
}

// The two steps of the walk of [index + 1, part]: the element's NODE (nil where there is none),
// then its slot `part` (1 key, 2 data; nil where the element has no such slot).
[[gnu::always_inline]] inline PCell ElementAt(const PObj node, PCell elements, int32_t index) {
  if (elements == nullptr || index < 0 || index >= NodeCount(elements)) return nullptr;
  PCell element = ObjPtrAt(node, static_cast<int32_t>(GetLE32(CellData(elements) + 4 * index)));
  return CellType(element) == ctNode ? element : nullptr;
}

[[gnu::always_inline]] inline PCell PartOf(const PObj node, PCell element, int32_t part) {
  if (element == nullptr || NodeCount(element) < part) return nullptr;
  return ObjPtrAt(node, static_cast<int32_t>(GetLE32(CellData(element) + 4 * (part - 1))));
}

// Slot `part` of element index, nil where the walk fails.
[[gnu::always_inline]] inline PCell ElementPart(const PObj node, PCell elements, int32_t index, int32_t part) {
  return PartOf(node, ElementAt(node, elements, index), part);
}

// The last key of a non-empty node.
PCell LastKey(const PObj node) {
  TListElement e;
  ReadListElement(node, CountOf(node) - 1, lpKey, e);
  return e.Key;
}

// Puts a cell into slot 1 (key) or 2 (data) of element index: the cell itself (taken over, freed
// when the put fails) or a copy.
void PutElementCell(PObj node, int32_t index, int32_t slot, PCell cell, bool take_over) {
  TCellHolder holder(take_over ? cell : CellClone(cell));
  TRouteIndex route[3] = {index + 1, slot, 0};
  ObjPut(node, route, holder.get());
  holder.release();
}

// Writes key over the cell old of the node when both have one size (an appended key over the
// one before it, in every node above): no cell is freed, made or handed a slot. False when the
// sizes differ.
bool WriteKeyOver(PObj node, PCell old, const PCell key) {
  const int32_t size = CellSize(key);
  if (CellSize(old) != size) return false;
  ObjCheckWrite(node);
  if (old == key) return true;
  // An INT key, the common case, without a call.
  if (size == 8) {
    std::memcpy(old, key, 8);
  } else {
    std::memmove(old, key, static_cast<size_t>(size));
  }
  return true;
}

// Makes the key of element index a copy of key, in place where it can.
void CopyKeyInto(PObj node, int32_t index, const PCell key) {
  PCell old = key != nullptr ? ElementPart(node, ElementsOf(node), index, 1) : nullptr;
  if (old != nullptr && WriteKeyOver(node, old, key)) return;
  TListElement copy{key};
  WriteListElement(node, index, lpKey, copy, false);
}

// CopyKeyInto at the element a path step designates, through the key cell the step found before.
// Inlined: an append calls it on every level above its leaf.
[[gnu::always_inline]] inline void CopyKeyOnPath(TDLPathStep& step, const PCell key) {
  PObj node = step.Modify();
  if (key != nullptr) {
    PCell old = step.KeyAt == step.Index ? step.KeyCell : ElementPart(node, ElementsOf(node), step.Index, 1);
    if (old != nullptr && WriteKeyOver(node, old, key)) {
      step.KeyCell = old;
      step.KeyAt = step.Index;
      return;
    }
  }
  // A new key cell replaces the one found.
  step.KeyCell = nullptr;
  step.KeyAt = -1;
  TListElement copy{key};
  WriteListElement(node, step.Index, lpKey, copy, false);
}

// The binary search of BinarySearch (modes bsFirst and bsAfterEqual, the same places and the same
// answer), over n elements of one node without a finder object. compare(index) is the key against
// element index.
template <class Compare>
bool SearchNode(int32_t n, uint8_t mode, Compare&& compare, int32_t& index) {
  int32_t low = 0, high = n - 1;
  index = 0;
  bool found = false;
  int c = 0;
  while (low <= high) {
    const int32_t middle = low + (high - low) / 2;
    index = middle;
    c = compare(middle);
    if (c == 0) found = true;
    if (mode == bsFirst ? c > 0 : c >= 0) {
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  if (n > 0 && (mode == bsFirst ? c > 0 : c >= 0)) ++index;
  return found;
}

// A new node of the IDO holding copies of elements from..to - 1 of node, their cumulative counts
// made relative to it; nil where an element's key or data is itself a NODE (SplitListNode copies
// those). The node is laid out as ObjCopy lays out a blob (the head, then every cell in pre-order
// without gaps; an element is a NODE of two slots, a missing key or data an empty slot), so that
// it is written in one pass and copied into the session as one block.
PObj PackedNodeOf(const PObj node, int32_t from, int32_t to, TIDO ido, bool leaf) {
  const PCell elements = ElementsOf(node);
  const int32_t m = to - from;
  if (from < 0 || m < 0 || m > kListNodeMaxCount + 1) RaiseAlgorithmError("деление узла списка");
  PCell cells[kListNodeMaxCount + 1][2];  // each element's key and data, resolved once
  constexpr int32_t head_size = kListNodeInfoSize + 12;
  int64_t size = head_size + NodeCellSize(m) + int64_t{m} * NodeCellSize(2);
  for (int32_t k = 0; k < m; ++k) {
    const PCell element = ElementAt(node, elements, from + k);
    for (int32_t part = 1; part <= 2; ++part) {
      const PCell cell = cells[k][part - 1] = PartOf(node, element, part);
      if (cell == nullptr) continue;
      if (CellType(cell) == ctNode) return nullptr;
      size += CellSize(cell);
    }
  }
  if (size > kMaxCellSize) RaiseDamaged(static_cast<TIDO>(InfoWord(node, 0)));
  // The head as NewListNode makes it (ObjCreate's: the blob's header, the root offset, the info
  // cell), in the block that also holds the cells; the rest of the block is zero until written.
  TObjHolder holder(CellCreate(kStoredObjKind, nullptr, static_cast<int32_t>(size) - 4));
  PObj packed = holder.get();
  uint8_t* bytes = reinterpret_cast<uint8_t*>(packed);
  CellInitHeader(bytes + 8, 0, kListNodeInfoSize + 4);
  SetInfoWord(packed, 0, static_cast<int32_t>(ido));
  SetInfoWord(packed, kListNodeLeafWord, leaf ? -1 : 0);
  const int32_t base = from > 0 ? CumCountOf(node, from - 1) : 0;
  for (int32_t k = 0; k < m; ++k) SetInfoWord(packed, kListNodeCountWord + k, CumCountOf(node, from + k) - base);
  int32_t pos = head_size;
  PutLE32(bytes + 4, static_cast<uint32_t>(pos));
  CellInitHeader(bytes + pos, ctNode, NodeCellSize(m));
  const int32_t root_at = pos;
  pos += NodeCellSize(m);
  // Every element's NODE has the same header word: made once, copied for each.
  uint8_t element_header[4];
  CellInitHeader(element_header, ctNode, NodeCellSize(2));
  for (int32_t k = 0; k < m; ++k) {
    PutLE32(bytes + root_at + 4 * (k + 1), static_cast<uint32_t>(pos));
    const int32_t element_at = pos;
    std::memcpy(bytes + pos, element_header, 4);
    pos += NodeCellSize(2);
    for (int32_t part = 1; part <= 2; ++part) {
      const PCell cell = cells[k][part - 1];
      if (cell == nullptr) continue;  // the slot stays 0: empty
      PutLE32(bytes + element_at + 4 * part, static_cast<uint32_t>(pos));
      const int32_t cell_size = CellSize(cell);
      // INT keys and data, the common case, without a call.
      if (cell_size == 8) {
        std::memcpy(bytes + pos, cell, 8);
      } else {
        std::memcpy(bytes + pos, cell, static_cast<size_t>(cell_size));
      }
      pos += cell_size;
    }
  }
  return holder.release();
}

// Puts a new element after the last of a node of n elements: the put widens the node by the
// element's slot, and no slot or count word moves. The node takes both cells (nil: an empty slot);
// when the put fails, they stay the caller's and the node keeps its n elements.
void AppendElement(PObj node, int32_t n, PCell key, PCell data, int32_t count) {
  if (ObjIsReadOnly(node)) RaiseError("Объект защищен от записи");
  CheckElementIndex(n);
  const PCell pair[2] = {key, data};
  TRouteIndex route[2] = {n + 1, 0};
  try {
    ObjPutNode(node, route, pair, 2);
  } catch (...) {
    if (CountOf(node) > n) ListNodeSetCount(node, n);
    throw;
  }
  SetInfoWord(node, kListNodeCountWord + n, count);
}

// Writes a new element whose cells are copies of key and a child reference.
void WriteInnerElement(PObj node, int32_t index, const PCell key, TIDO child, int32_t count) {
  TListElement e{CellClone(key), IntCell(static_cast<int32_t>(child)), count};
  WriteListElement(node, index, lpAll, e, true);
}

}  // namespace

// --- Nodes ---

PObj NewListNode(TIDO ido, bool leaf) {
  PObj node = ObjCreate(kStoredObjKind, kListNodeInfoSize);
  SetInfoWord(node, 0, static_cast<int32_t>(ido));
  SetInfoWord(node, kListNodeLeafWord, leaf ? -1 : 0);
  return node;
}

int32_t ListNodeCount(const PObj node) { return CountOf(node); }

void ListNodeSetCount(PObj node, int32_t count) {
  if (count < 0 || count > kListNodeMaxCount + 1) RaiseAlgorithmError("число элементов узла списка");
  const int32_t old = CountOf(node);
  if (CellType(ObjRoot(node)) != ctNode) {
    if (count > 0) ObjPut(node, EmptyRoute(), NodeCreate(count));
  } else {
    ObjSetCount(node, EmptyRoute(), count);
  }
  for (int32_t k = count; k < old; ++k) ListNodeSetCumCount(node, k, 0);
}

bool ListNodeIsLeaf(const PObj node) { return IsLeafOf(node); }

void ListNodeSetLeaf(PObj node, bool leaf) {
  ObjCheckWrite(node);
  SetInfoWord(node, kListNodeLeafWord, leaf ? -1 : 0);
}

int32_t ListNodeCumCount(const PObj node, int32_t index) { return CumCountOf(node, index); }

void ListNodeSetCumCount(PObj node, int32_t index, int32_t count) {
  CheckElementIndex(index);
  ObjCheckWrite(node);
  SetInfoWord(node, kListNodeCountWord + index, count);
}

int32_t ListNodeTotal(const PObj node) {
  const int32_t n = CountOf(node);
  return n == 0 ? 0 : CumCountOf(node, n - 1);
}

TIDO ListNodeChild(const PObj node, int32_t index) {
  TListElement e;
  ReadListElement(node, index, lpData, e);
  return static_cast<TIDO>(CellToInt(e.Data));
}

void ReadListElement(const PObj node, int32_t index, uint8_t parts, TListElement& element) {
  PCell elements = (parts & (lpKey | lpData)) ? ElementsOf(node) : nullptr;
  const PCell at = (parts & (lpKey | lpData)) ? ElementAt(node, elements, index) : nullptr;
  if (parts & lpKey) element.Key = PartOf(node, at, 1);
  if (parts & lpData) element.Data = PartOf(node, at, 2);
  if (parts & lpCount) element.Count = CumCountOf(node, index);
}

void WriteListElement(PObj node, int32_t index, uint8_t parts, const TListElement& element, bool take_over) {
  // Taken-over cells are ours until the node holds them: a failed write frees what is left.
  TCellHolder key(take_over && (parts & lpKey) ? element.Key : nullptr);
  TCellHolder data(take_over && (parts & lpData) ? element.Data : nullptr);
  if (ObjIsReadOnly(node)) RaiseError("Объект защищен от записи");
  CheckElementIndex(index);
  if ((parts & lpKey) && (parts & lpData)) {
    // A new element gets its NODE of two slots with both cells in one put.
    PCell elements = ElementsOf(node);
    if (elements != nullptr && index < NodeCount(elements) && GetLE32(CellData(elements) + 4 * index) == 0) {
      TCellHolder key_cell(take_over ? key.release() : CellClone(element.Key));
      TCellHolder data_cell(take_over ? data.release() : CellClone(element.Data));
      const PCell pair[2] = {key_cell.get(), data_cell.get()};
      TRouteIndex route[2] = {index + 1, 0};
      ObjPutNode(node, route, pair, 2);
      key_cell.release();
      data_cell.release();
      if (parts & lpCount) ListNodeSetCumCount(node, index, element.Count);
      return;
    }
  }
  if (parts & lpKey) PutElementCell(node, index, 1, take_over ? key.release() : element.Key, take_over);
  if (parts & lpData) PutElementCell(node, index, 2, take_over ? data.release() : element.Data, take_over);
  if (parts & lpCount) ListNodeSetCumCount(node, index, element.Count);
}

void InsertListElement(PObj node, int32_t index) {
  const int32_t n = CountOf(node);
  if (index < 0 || index > n || n > kListNodeMaxCount) RaiseAlgorithmError("вставка в узел списка");
  if (n == 0) {
    ListNodeSetCount(node, 1);
  } else {
    ObjInsert(node, EmptyRoute(), index + 1);
  }
  // Words 8 + index.. move up by one (n + 1 <= 32 elements: words up to 39).
  uint8_t* counts = ObjInfoData(node) + 4 * kListNodeCountWord;
  std::memmove(counts + 4 * (index + 1), counts + 4 * index, 4 * static_cast<size_t>(n - index));
  SetInfoWord(node, kListNodeCountWord + index, 0);
}

void RemoveListElement(PObj node, int32_t index) {
  const int32_t n = CountOf(node);
  if (index < 0 || index >= n || n > kListNodeMaxCount + 1) RaiseAlgorithmError("удаление из узла списка");
  TRouteIndex route[2] = {index + 1, 0};
  ObjRemove(node, route);
  uint8_t* counts = ObjInfoData(node) + 4 * kListNodeCountWord;
  std::memmove(counts + 4 * index, counts + 4 * (index + 1), 4 * static_cast<size_t>(n - 1 - index));
  SetInfoWord(node, kListNodeCountWord + n - 1, 0);
}

int32_t SplitListNode(PObj node, PObj dest) {
  const int32_t n = CountOf(node);
  const int32_t keep = n - n / 2;
  const int32_t base = keep > 0 ? CumCountOf(node, keep - 1) : 0;
  ListNodeSetCount(dest, n - keep);
  for (int32_t k = keep; k < n; ++k) {
    TListElement e;
    ReadListElement(node, k, lpAll, e);
    e.Count -= base;
    WriteListElement(dest, k - keep, lpAll, e, false);
  }
  ListNodeSetCount(node, keep);
  return keep;
}

// --- Search in one node ---

TListLeafFind::TListLeafFind(PObj node, uint8_t kind, const TListKeyCompare* compare)
    : Node(node), Kind(kind), KeyCompare(compare), count_(CountOf(node)), elements_(ElementsOf(node)) {}

int TListLeafFind::Compare(const void* key, int index) {
  switch (Kind) {
    case lfKey: {
      const PCell element_key = ElementPart(Node, elements_, index, 1);
      const PCell k = *static_cast<const PCell*>(key);
      return KeyCompare != nullptr && *KeyCompare ? (*KeyCompare)(k, element_key) : CellCompare(k, element_key);
    }
    case lfCount: {
      const int64_t d = static_cast<int64_t>(*static_cast<const int32_t*>(key)) - CumCountOf(Node, index);
      return d < 0 ? -1 : (d > 0 ? 1 : 0);
    }
    default:
      RaiseError("по данным бинарный поиск не возможен");
  }
}

namespace {

// The text order of CompareTextCells, inlined into the node search.
[[gnu::always_inline]] inline int TextCellOrder(const PCell a, const PCell b) {
  if (a == nullptr || b == nullptr) return a == b ? 0 : (a == nullptr ? -1 : 1);
  const size_t size_a = static_cast<size_t>(std::max(CellDataSize(a), 0));
  const size_t size_b = static_cast<size_t>(std::max(CellDataSize(b), 0));
  const size_t common = std::min(size_a, size_b);
  const uint8_t* bytes_a = CellData(a);
  const uint8_t* bytes_b = CellData(b);
  if (common > 32) {
    const int c = std::memcmp(bytes_a, bytes_b, common);
    if (c != 0) return c < 0 ? -1 : 1;
  } else {
    // Short texts, the usual keys, eight bytes at a time without a call: the first differing
    // word, its first byte made the most significant, orders as its first differing byte.
    size_t i = 0;
    for (; i + 8 <= common; i += 8) {
      const uint64_t x = GetLE64(bytes_a + i);
      const uint64_t y = GetLE64(bytes_b + i);
      if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
    }
    for (; i < common; ++i)
      if (bytes_a[i] != bytes_b[i]) return bytes_a[i] < bytes_b[i] ? -1 : 1;
  }
  return size_a < size_b ? -1 : (size_a > size_b ? 1 : 0);
}

// FindInNode by key, the keys ordered by order(key, element key): one instance per key kind, so
// that the order is a direct call, inlined where it is small.
template <class Order>
bool FindKeyInNode(PObj node, uint8_t mode, const PCell k, Order&& order, int32_t& index) {
  const int32_t n = CountOf(node);
  if (n == 0) {
    index = -1;
    return false;
  }
  if (mode != bsFirst && mode != bsAfterEqual) throw EQXList("Error find mode for FindPos");
  const PCell elements = ElementsOf(node);
  int32_t found_at = 0;
  const bool found = SearchNode(n, mode, [&](int32_t i) { return order(k, ElementPart(node, elements, i, 1)); }, found_at);
  index = found_at >= n ? -1 : found_at;
  return found;
}

// Whole INT keys, the common case, compared in place; anything else as CellCompare does.
[[gnu::always_inline]] inline int IntOrAnyCellOrder(const PCell k, const PCell element_key) {
  if (CellType(k) != ctInt || CellSize(k) < 8 || CellType(element_key) != ctInt || CellSize(element_key) < 8)
    return CellCompare(k, element_key);
  const int64_t d = static_cast<int64_t>(static_cast<int32_t>(GetLE32(CellData(k)))) -
                    static_cast<int32_t>(GetLE32(CellData(element_key)));
  return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

}  // namespace

int CompareTextCells(const PCell a, const PCell b) { return TextCellOrder(a, b); }

bool FindInNode(PObj node, uint8_t kind, uint8_t mode, const void* key, int32_t& index,
                const TListKeyCompare* compare) {
  if (kind == lfKey) {
    const PCell k = CountOf(node) == 0 ? nullptr : *static_cast<const PCell*>(key);
    if (compare != nullptr && *compare) return FindKeyInNode(node, mode, k, *compare, index);
    return FindKeyInNode(node, mode, k, [](const PCell a, const PCell b) { return IntOrAnyCellOrder(a, b); }, index);
  }
  const int32_t n = CountOf(node);
  if (n == 0) {
    index = -1;
    return false;
  }
  int32_t found_at = 0;
  bool found = false;
  switch (kind) {
    case lfCount: {
      if (n > kListNodeMaxCount + 1) {
        // Past the count words: the element checks of the finder raise.
        TListLeafFind finder(node, kind, compare);
        finder.Mode = bsFirst;
        int at = 0;
        found = BinarySearch(finder, key, at);
        found_at = at;
        break;
      }
      const int64_t wanted = *static_cast<const int32_t*>(key);
      const uint8_t* counts = ObjInfoData(node) + 4 * kListNodeCountWord;
      found = SearchNode(
          n, bsFirst,
          [&](int32_t i) {
            const int64_t d = wanted - static_cast<int32_t>(GetLE32(counts + 4 * i));
            return d < 0 ? -1 : (d > 0 ? 1 : 0);
          },
          found_at);
      break;
    }
    default:
      RaiseError("Недопустимая операция !!!!");
  }
  index = found_at >= n ? -1 : found_at;
  return found;
}

// --- Path steps ---

int32_t OpenListNodeCount() { return g_open_list_nodes.load(); }

void TDLPathStep::SetNode(TIDO ido) {
  if (Access != nullptr && ido == ido_) return;
  ReleaseNode();
  if (IDOKind(ido) != kIDOList) RaiseError("Вместо списка получен объект 1");
  Access = Session->Service->ObjGet(Session, ido);
  ido_ = ido;
  ++g_open_list_nodes;
  node_ = Access->Obj();
  // Nodes come from the store: check what the list relies on before it walks them.
  if (node_ == nullptr) {
    ReleaseNode();
    RaiseError("Узел списка " + std::to_string(ido) + " не найден");
  }
  // A search visits a few elements spread over the node's block: its cache lines are asked for
  // at once rather than one after another as the search reaches them.
  {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(node_);
    const int32_t size = std::min(CellSize(node_), kPrefetchLimit);
    for (int32_t at = 64; at < size; at += 64) __builtin_prefetch(bytes + at);
  }
  if (CellDataSize(ObjInfoCell(node_)) < kListNodeInfoSize || CountOf(node_) > kListNodeMaxCount + 1 ||
      !CountsSound(node_)) {
    ReleaseNode();
    RaiseDamaged(ido);
  }
}

void TDLPathStep::ReleaseNode() {
  ForgetShape();
  if (Access == nullptr) return;
  node_ = nullptr;
  ido_ = 0;
  modifying_ = false;
  --g_open_list_nodes;
  Access.reset();
}

PObj TDLPathStep::Modify() {
  if (!modifying_) {
    ForgetShape();
    Access->BeginModify();
    node_ = Access->Obj();
    modifying_ = true;
  }
  return node_;
}

namespace {

void DeleteTreeLevel(TCustomWriteState2* session, TIDO ido, size_t depth) {
  if (IDOKind(ido) != kIDOList) RaiseError("Вместо списка получен объект");
  if (depth > kMaxListDepth) RaiseDamaged(ido);
  TDLPathStep step(session);
  step.SetNode(ido);
  const PObj node = step.Node();
  if (!IsLeafOf(node)) {
    const int32_t n = CountOf(node);
    for (int32_t i = 0; i < n; ++i) DeleteTreeLevel(session, ListNodeChild(node, i), depth + 1);
  }
  step.ReleaseNode();
  session->ObjDelete(ido);
}

}  // namespace

void DeleteListTree(TCustomWriteState2* session, TIDO ido) { DeleteTreeLevel(session, ido, 0); }

// --- The list: opening and closing ---

std::unique_ptr<TDataList> TDataList::CreateNew(TCustomWriteState2* session) {
  auto list = std::make_unique<TDataList>();
  list->OpenNew(session);
  return list;
}

std::unique_ptr<TDataList> TDataList::CreateOpen(TCustomWriteState2* session, TIDO root_id, int32_t position) {
  auto list = std::make_unique<TDataList>();
  list->Open(session, root_id, position);
  return list;
}

TDataList::~TDataList() {
  if (IsOpen()) Close();
}

void TDataList::OpenNew(TCustomWriteState2* session) {
  if (IsOpen()) throw EQXList("Сначала закройте старый список");
  const TIDO ido = session->NewIDO(kIDOList);
  {
    PObj node = NewListNode(ido, true);
    TObjHolder holder(node);
    session->ObjPut(ido, node);
  }
  session_ = session;
  root_ = ido;
  changes_ = session->ListChanges(root_);
  changes_seen_ = *changes_;
  count_ = 0;
  position_ = 0;
  try {
    BuildPath();
  } catch (...) {
    Forget();
    throw;
  }
}

void TDataList::Open(TCustomWriteState2* session, TIDO root_id, int32_t position) {
  if (IsOpen()) throw EQXList("Сначала закройте старый список");
  session_ = session;
  root_ = root_id;
  changes_ = session->ListChanges(root_);
  changes_seen_ = *changes_;
  try {
    ReadRoot(position);
  } catch (...) {
    Forget();
    throw;
  }
}

void TDataList::ReadRoot(int32_t position) {
  TDLPathStep& root = Step(0);
  root.SetNode(root_);
  count_ = ListNodeTotal(root.Node());
  if (count_ < 0) RaiseDamaged(root_);
  position_ = position < 0 ? -1 : std::min(position, count_);
  if (position_ < 0) {
    // No position: only the root stays open, for the search that places the list.
    DropCurrent();
    CutPath(1);
    path_sound_ = false;
    return;
  }
  BuildPath();
}

void TDataList::Close() {
  if (!IsOpen()) throw EQXList("Список не открыт");
  Forget();
}

void TDataList::Forget() {
  ReleasePath();
  saved_.clear();
  DropCurrent();
  position_ = 0;
  count_ = 0;
  root_ = 0;
  session_ = nullptr;
  changes_.reset();
}

void TDataList::DeleteAll() {
  RequireOpen();
  NoteChange();
  ReleasePath();
  position_ = -1;
  DropCurrent();
  DeleteListTree(session_, root_);
  Close();
}

void TDataList::RequireOpen() {
  if (!IsOpen()) throw EQXList("Список не открыт");
  CatchUp();
}

void TDataList::ReadAfresh() {
  changes_seen_ = *changes_;
  // Another list object changed the list: nothing remembered of it holds. It is opened again at
  // the same position (or the nearest the list still has).
  const int32_t position = position_;
  ReleasePath();
  DropCurrent();
  try {
    ReadRoot(position);
  } catch (...) {
    ReleasePath();
    position_ = -1;
    throw;
  }
}

int TDataList::CompareKeys(const PCell a, const PCell b) const {
  if (KeyKind == lkTextBytes) return TextCellOrder(a, b);
  return KeyCompare ? KeyCompare(a, b) : CellCompare(a, b);
}

bool TDataList::DataEqual(const PCell data_cell, const PCell data) const {
  return DataCompare ? DataCompare(data_cell, data) : CellEqual(data_cell, data);
}

// --- Path ---

static_assert(sizeof(TDLPathStep) <= TDLPathStep::kBlockSize, "a path step must fit its recycled block");

TDLPathStep& TDataList::Step(size_t level) {
  if (level >= kMaxListDepth) RaiseDamaged(root_);
  if (path_.capacity() == 0) path_.reserve(kUsualListDepth);
  while (path_.size() <= level) path_.push_back(std::make_unique<TDLPathStep>(session_));
  return *path_[level];
}

void TDataList::CutPath(size_t levels) {
  while (path_.size() > levels) path_.pop_back();
}

void TDataList::ReleasePath() {
  path_.clear();
  path_sound_ = false;
}

void TDataList::DropCurrent() {
  current_valid_ = false;
  current_key_ = nullptr;
  current_data_ = nullptr;
}

void TDataList::BuildPath() {
  DropCurrent();
  try {
    Step(0).SetNode(root_);
    DescendByCount(0, static_cast<int64_t>(position_) + 1);
    CheckPathPosition();
    path_sound_ = true;
  } catch (...) {
    // A half-built path designates nothing: the list waits for a new position.
    ReleasePath();
    position_ = -1;
    throw;
  }
}

void TDataList::DescendByCount(size_t level, int64_t target) {
  for (;; ++level) {
    TDLPathStep& step = *path_[level];
    const PObj node = step.Node();
    const int32_t n = CountOf(node);
    if (IsLeafOf(node)) {
      // Clamped so that nothing reads past the node; a damaged count shows in the position check.
      step.Index = static_cast<int32_t>(std::clamp<int64_t>(target - 1, 0, n));
      CutPath(level + 1);
      return;
    }
    if (n == 0) RaiseDamaged(step.IDO());
    const int32_t wanted = static_cast<int32_t>(std::clamp<int64_t>(target, INT32_MIN, INT32_MAX));
    int32_t index = -1;
    FindInNode(node, lfCount, bsFirst, &wanted, index);
    // Past every element (the end of the list): the last child.
    if (index < 0) index = n - 1;
    if (index > 0) target -= CumCountOf(node, index - 1);
    step.Index = index;
    Step(level + 1).SetNode(ListNodeChild(node, index));
  }
}

void TDataList::DescendByKey(const PCell key, uint8_t mode) {
  DropCurrent();
  try {
    Step(0).SetNode(root_);
    int64_t position = 0;
    for (size_t level = 0;; ++level) {
      TDLPathStep& step = *path_[level];
      const PObj node = step.Node();
      const int32_t n = CountOf(node);
      int32_t index = -1;
      if (KeyKind == lkTextBytes) {
        FindKeyInNode(node, mode, key, [](const PCell a, const PCell b) { return TextCellOrder(a, b); }, index);
      } else {
        FindInNode(node, lfKey, mode, &key, index, &KeyCompare);
      }
      if (IsLeafOf(node)) {
        step.Index = index < 0 ? n : index;
        position += step.Index;
        CutPath(level + 1);
        break;
      }
      if (n == 0) RaiseDamaged(step.IDO());
      if (index < 0) index = n - 1;
      if (index > 0) position += CumCountOf(node, index - 1);
      step.Index = index;
      Step(level + 1).SetNode(ListNodeChild(node, index));
    }
    position_ = static_cast<int32_t>(std::clamp<int64_t>(position, 0, count_));
    path_sound_ = position_ == position;
  } catch (...) {
    ReleasePath();
    position_ = -1;
    throw;
  }
}

int64_t TDataList::GetPositionByPath() const {
  int64_t position = 0;
  for (const auto& step : path_) {
    if (IsLeafOf(step->Node())) {
      position += step->Index;
    } else if (step->Index > 0) {
      position += CumCountOf(step->Node(), step->Index - 1);
    }
  }
  return position;
}

void TDataList::CheckPathPosition() const {
  if (GetPositionByPath() != position_) RaiseError("GetPositionByPath <> FPosition");
}

PCell TDataList::KeyBeforePath() const {
  // Inner keys are the last keys of their subtrees: the nearest element before the path's place
  // at any level is the element just before that place.
  for (size_t level = path_.size(); level-- > 0;) {
    const TDLPathStep& step = *path_[level];
    if (step.Index > 0) {
      TListElement e;
      ReadListElement(step.Node(), step.Index - 1, lpKey, e);
      return e.Key;
    }
  }
  return nullptr;
}

// --- Current element and moving ---

void TDataList::LoadCurrent() {
  if (IsOpen()) CatchUp();
  if (position_ < 0 || position_ > count_) throw EQXList("Неверная позиция в списке");
  if (current_valid_) return;
  current_key_ = nullptr;
  current_data_ = nullptr;
  if (position_ < count_ && !path_.empty()) {
    const TDLPathStep& leaf = *path_.back();
    if (leaf.Index < CountOf(leaf.Node())) {
      TListElement e;
      ReadListElement(leaf.Node(), leaf.Index, lpKey | lpData, e);
      current_key_ = e.Key;
      current_data_ = e.Data;
    }
  }
  current_valid_ = true;
}

PCell TDataList::CurrentKey() {
  LoadCurrent();
  return current_key_;
}

PCell TDataList::CurrentData() {
  LoadCurrent();
  return current_data_;
}

// Inlined into the callers: stepping along a leaf, an append's move to the end above all, costs
// a few loads.
[[gnu::always_inline]] inline void TDataList::MoveTo(int32_t target) {
  DropCurrent();
  if (path_sound_) {
    // Inside the leaf at hand (its end only where the list ends): the leaf's index moves alone.
    TDLPathStep& leaf = *path_.back();
    const int64_t index = int64_t{leaf.Index} + target - position_;
    const int32_t n = leaf.Size >= 0 ? leaf.Size : CountOf(leaf.Node());
    if (index >= 0 && (index < n || (index == n && target == count_))) {
      leaf.Index = static_cast<int32_t>(index);
      position_ = target;
      return;
    }
  }
  MoveThroughTree(target);
}

void TDataList::SetPosition(int32_t position) {
  if (position == position_) return;
  RequireOpen();
  if (position < 0 || position > count_) throw EQXList("Позиция выходит за допустимый диапазон");
  // A path that does not add up to its position (a search clamped over damaged counts) is built
  // anew from the root rather than moved.
  if (!path_sound_ && (path_.empty() || position_ < 0 || GetPositionByPath() != position_)) {
    position_ = position;
    BuildPath();
    return;
  }
  path_sound_ = true;
  MoveTo(position);
}

void TDataList::MoveThroughTree(int32_t target) {
  try {
    // Climb while the target lies outside the subtree at hand; start is the number of the
    // subtree's first element. The end of the list (target == count_) belongs to the subtree that
    // ends the list.
    const int64_t old = position_;
    size_t level = path_.size() - 1;
    int64_t start = old - path_[level]->Index;
    auto outside = [&](const TDLPathStep& step) {
      const int64_t end = start + ListNodeTotal(step.Node());
      return target < start || target > end || (target == end && end != count_);
    };
    while (level > 0 && outside(*path_[level])) {
      --level;
      const TDLPathStep& step = *path_[level];
      if (step.Index > 0) start -= CumCountOf(step.Node(), step.Index - 1);
    }
    DescendByCount(level, target - start + 1);
    position_ = target;
    CheckPathPosition();
    path_sound_ = true;
  } catch (...) {
    ReleasePath();
    position_ = -1;
    throw;
  }
}

int32_t TDataList::MoveBy(int32_t delta) {
  RequireOpen();
  if (path_.empty() || position_ == -1) throw EQXList("Сначала выставьте позицию");
  if (delta == 0) return 0;
  const int64_t old = position_;
  const int64_t target = old + delta;
  if (target < 0) {
    position_ = 0;
    BuildPath();
    return static_cast<int32_t>(-old);
  }
  if (target > static_cast<int64_t>(count_) - 1) {
    position_ = count_;
    BuildPath();
    // The steps actually taken to the last element: none from the last one or from the end.
    return static_cast<int32_t>(std::max<int64_t>(0, count_ - 1 - old));
  }
  MoveTo(static_cast<int32_t>(target));
  return delta;
}

int32_t TDataList::MoveByClamped(int32_t delta) {
  RequireOpen();
  int64_t target = static_cast<int64_t>(position_) + delta;
  target = std::min<int64_t>(target, static_cast<int64_t>(count_) - 1);
  target = std::max<int64_t>(target, 0);
  return MoveBy(static_cast<int32_t>(target - position_));
}

// --- Find ---

bool TDataList::Find(int32_t mode, const PCell key, const PCell data) {
  RequireOpen();
  if (key == nullptr && data == nullptr) throw EQXList("Необходимо передать хотя бы один параметр для поиска!");
  if (mode < kFindFirstEqual || mode > kFindFirstGreater) return false;
  bool found = false;
  if (key == nullptr) {
    found = FindByData(data);
  } else if (data != nullptr) {
    FindByKey(kFindFirstEqual, key);
    // Stop at the end: a missing cell would compare equal to a zero key.
    while (position_ < count_ && CompareKeys(CurrentKey(), key) == 0) {
      if (DataEqual(CurrentData(), data)) {
        found = true;
        break;
      }
      if (MoveBy(1) != 1) break;
    }
    if (found && mode == kFindLastLess) MoveBy(-1);
    if (found && mode == kFindFirstGreater) MoveBy(1);
  } else {
    found = FindByKey(mode, key);
  }
  if (!found) DropCurrent();
  return found;
}

bool TDataList::FindByKey(int32_t mode, const PCell key) {
  if (mode == kFindLastEqual || mode == kFindFirstGreater) {
    DescendByKey(key, bsAfterEqual);
    // Equal keys run up to the place found, possibly from the leaf before it.
    const PCell before = KeyBeforePath();
    const bool equal = before != nullptr && CompareKeys(before, key) == 0;
    if (mode == kFindLastEqual && position_ > 0 && (position_ < count_ || equal)) MoveBy(-1);
    return equal;
  }
  DescendByKey(key, bsFirst);
  bool equal = false;
  const TDLPathStep& leaf = *path_.back();
  if (position_ < count_ && leaf.Index < CountOf(leaf.Node())) {
    TListElement e;
    ReadListElement(leaf.Node(), leaf.Index, lpKey, e);
    equal = CompareKeys(e.Key, key) == 0;
  }
  if (mode == kFindLastLess) MoveBy(-1);
  return equal;
}

bool TDataList::FindByData(const PCell data) {
  ListLog().Write("Внимание! Поиск по данным в списке.");
  // Leaves cannot be searched by data: the first leaf refuses unless it is empty, and only an
  // empty root can be an empty leaf.
  TDLPathStep step(session_);
  step.SetNode(root_);
  for (size_t depth = 0; !IsLeafOf(step.Node()); ++depth) {
    if (depth > kMaxListDepth || CountOf(step.Node()) == 0) RaiseDamaged(step.IDO());
    step.SetNode(ListNodeChild(step.Node(), 0));
  }
  int32_t index = -1;
  return FindInNode(step.Node(), lfData, bsFirst, data, index);
}

// --- Insert and delete ---

void TDataList::Insert(PCell key, PCell data) {
  TCellHolder key_holder(key);
  TCellHolder data_holder(data);
  RequireOpen();
  if (path_.empty() || position_ < 0) throw EQXList("Позиция для вставки не выставлена");
  if (AppendWithinLeaf(key_holder, data_holder)) return;
  // Every count on the path grows by one: none may be at the top of its range already. The
  // element numbers of the path's nodes are read once here.
  const size_t depth = path_.size();
  int32_t sizes[kMaxListDepth];
  for (size_t level = 0; level < depth; ++level) {
    const PObj node = path_[level]->Node();
    sizes[level] = path_[level]->Size >= 0 ? path_[level]->Size : CountOf(node);
    if (sizes[level] > 0 && CumCountOf(node, sizes[level] - 1) == INT32_MAX) RaiseDamaged(path_[level]->IDO());
  }
  DropCurrent();
  NoteChange();
  // Every node that changes becomes writable before the first change.
  for (auto& step : path_) step->Modify();
  // A change cut short leaves a path that need not add up; a finished one is judged below.
  const bool sound = path_sound_;
  path_sound_ = false;

  TDLPathStep& leaf = *path_.back();
  PObj node = leaf.Node();
  const int32_t index = leaf.Index;
  const int32_t n = sizes[depth - 1];
  if (index == n) {
    AppendElement(node, n, key_holder.get(), data_holder.get(), index);
    key_holder.release();
    data_holder.release();
  } else {
    InsertListElement(node, index);
    try {
      WriteListElement(node, index, lpAll, TListElement{key_holder.release(), data_holder.release(), index}, true);
    } catch (...) {
      RemoveListElement(node, index);
      throw;
    }
  }
  ++sizes[depth - 1];
  for (size_t level = 0; level < depth; ++level) AddCounts(path_[level]->Node(), sizes[level], path_[level]->Index, 1);
  ++count_;

  const bool split = sizes[depth - 1] > kListNodeMaxCount;
  if (split) SplitNode(depth - 1);

  // Where the new element ends its node, its key becomes the last key of the subtrees above. The
  // node holds the very key cell it was given, unless a split copied it into a new node.
  size_t level = path_.size() - 1;
  PCell inserted = key;
  if (split) {
    TListElement e;
    ReadListElement(path_[level]->Node(), path_[level]->Index, lpKey, e);
    inserted = e.Key;
  }
  auto size_at = [&](size_t l) { return split ? CountOf(path_[l]->Node()) : sizes[l]; };
  while (level > 0 && path_[level]->Index == size_at(level) - 1) {
    CopyKeyOnPath(*path_[level - 1], inserted);
    --level;
  }
  // The counts before each path index did not change; a split moved the path, and a damaged
  // tree's path is checked again.
  path_sound_ = sound && (!split || GetPositionByPath() == position_);
  if (!split)
    for (size_t l = 0; l < depth; ++l) path_[l]->Size = sizes[l];
}

bool TDataList::AppendWithinLeaf(TCellHolder& key, TCellHolder& data) {
  // A sound path at the end of a leaf with room. Anything else takes the general way.
  if (!path_sound_) return false;
  const size_t depth = path_.size();
  TDLPathStep& leaf = *path_[depth - 1];
  const int32_t n = leaf.Size >= 0 ? leaf.Size : CountOf(leaf.Node());
  if (leaf.Index != n || n >= kListNodeMaxCount) return false;
  // A count at the top of its range is for the general way to refuse.
  bool ready = true;  // every node writable, its element number known: after the first append
  for (const auto& step : path_) {
    const int32_t size = step->Size >= 0 ? step->Size : CountOf(step->Node());
    if (size > 0 && CumCountOf(step->Node(), size - 1) == INT32_MAX) return false;
    ready = ready && step->Size >= 0 && step->Modifying();
  }
  DropCurrent();
  NoteChange();
  // Cut short, the change leaves a path that need not add up.
  path_sound_ = false;
  // Every node that changes becomes writable before the first change (a split has just opened
  // new ones), its element number read once while it keeps its shape.
  if (!ready) {
    for (auto& step : path_) {
      step->Modify();
      if (step->Size < 0) step->Size = CountOf(step->Node());
    }
  }
  PObj node = leaf.Node();
  // The new element counts n + 1 in its leaf: the leaf's counts are not touched again below.
  AppendElement(node, n, key.get(), data.get(), n + 1);
  PCell inserted = key.release();
  data.release();
  leaf.Size = n + 1;
  // From the leaf up. A level whose index is at its node's last element (at the end of the list,
  // every level) has one count to raise. The key goes up while every level below ends its node.
  bool key_goes_up = true;  // the leaf's new element is its last
  for (size_t level = depth - 1; level-- > 0;) {
    TDLPathStep& step = *path_[level];
    PObj up = step.Node();
    const bool last = step.Index == step.Size - 1;
    if (last) {
      ObjCheckWrite(up);
      SetInfoWord(up, kListNodeCountWord + step.Index, InfoWord(up, kListNodeCountWord + step.Index) + 1);
    } else {
      AddCounts(up, step.Size, step.Index, 1);
    }
    if (key_goes_up) CopyKeyOnPath(step, inserted);
    key_goes_up = key_goes_up && last;
  }
  ++count_;
  path_sound_ = true;
  return true;
}

void TDataList::SplitNode(size_t level) {
  // Elements move and nodes change shape: no key cell found before stays where it was.
  for (auto& s : path_) s->ForgetShape();
  TDLPathStep& step = *path_[level];
  PObj node = step.Modify();
  const bool leaf = IsLeafOf(node);
  const TIDO right_ido = session_->NewIDO(kIDOList);
  const int32_t n = CountOf(node);
  int32_t keep = n - n / 2;
  PObj right = PackedNodeOf(node, keep, n, right_ido, leaf);
  const bool right_packed = right != nullptr;
  if (!right_packed) right = NewListNode(right_ido, leaf);
  TObjHolder right_holder(right);
  if (right_packed) {
    ListNodeSetCount(node, keep);
  } else {
    keep = SplitListNode(node, right);
  }
  const int32_t kept_total = ListNodeTotal(node);
  const int32_t right_total = ListNodeTotal(right);

  if (level == 0) {
    // The root keeps its IDO: its kept half moves to a new node too, and it becomes the inner
    // node above both.
    const TIDO left_ido = session_->NewIDO(kIDOList);
    PObj left = PackedNodeOf(node, 0, keep, left_ido, leaf);
    const bool left_packed = left != nullptr;
    if (!left_packed) left = NewListNode(left_ido, leaf);
    TObjHolder left_holder(left);
    if (!left_packed) {
      ListNodeSetCount(left, keep);
      for (int32_t k = 0; k < keep; ++k) {
        TListElement e;
        ReadListElement(node, k, lpAll, e);
        WriteListElement(left, k, lpAll, e, false);
      }
    }
    session_->ObjPut(left_ido, left);
    session_->ObjPut(right_ido, right);
    ListNodeSetCount(node, 0);
    ListNodeSetLeaf(node, false);
    ListNodeSetCount(node, 2);
    WriteInnerElement(node, 0, LastKey(left), left_ido, kept_total);
    WriteInnerElement(node, 1, LastKey(right), right_ido, CountSum(int64_t{kept_total} + right_total, step.IDO()));

    auto below = std::make_unique<TDLPathStep>(session_);
    if (step.Index < keep) {
      below->SetNode(left_ido);
      below->Index = step.Index;
      step.Index = 0;
    } else {
      below->SetNode(right_ido);
      below->Index = step.Index - keep;
      step.Index = 1;
    }
    path_.insert(path_.begin() + 1, std::move(below));
    return;
  }

  TDLPathStep& up = *path_[level - 1];
  PObj parent = up.Modify();
  const int32_t j = up.Index;
  const int32_t base = j > 0 ? CumCountOf(parent, j - 1) : 0;
  session_->ObjPut(right_ido, right);
  const int32_t kept_end = CountSum(int64_t{base} + kept_total, up.IDO());
  const int32_t right_end = CountSum(int64_t{kept_end} + right_total, up.IDO());
  CopyKeyInto(parent, j, LastKey(node));
  ListNodeSetCumCount(parent, j, kept_end);
  if (j + 1 == CountOf(parent)) {
    TCellHolder key(CellClone(LastKey(right)));
    TCellHolder child(IntCell(static_cast<int32_t>(right_ido)));
    AppendElement(parent, j + 1, key.get(), child.get(), right_end);
    key.release();
    child.release();
  } else {
    InsertListElement(parent, j + 1);
    WriteInnerElement(parent, j + 1, LastKey(right), right_ido, right_end);
  }
  if (step.Index >= keep) {
    step.SetNode(right_ido);
    step.Index -= keep;
    up.Index = j + 1;
  }
  if (CountOf(parent) > kListNodeMaxCount) SplitNode(level - 1);
}

void TDataList::DeleteCurrent() {
  RequireOpen();
  if (count_ == 0) throw EQXList("Удалять уже нечего");
  if (position_ < 0 || position_ >= count_ || path_.empty()) throw EQXList("Неверная позиция");
  DropCurrent();
  NoteChange();
  path_sound_ = false;
  for (auto& step : path_) step->ForgetShape();
  for (auto& step : path_) step->Modify();

  const size_t leaf = path_.size() - 1;
  bool remove_here = true;    // the element at the step's index goes (the leaf's, or an emptied child's)
  PCell new_last = nullptr;   // a node's new last key on its way up
  for (size_t level = leaf + 1; level-- > 0;) {
    TDLPathStep& step = *path_[level];
    PObj node = step.Node();
    const int32_t index = step.Index;
    if (remove_here) {
      if (level != leaf) {
        TDLPathStep& child = *path_[level + 1];
        const TIDO child_ido = child.IDO();
        child.ReleaseNode();
        session_->ObjDelete(child_ido);
      }
      RemoveListElement(node, index);
      AddCounts(node, index, -1);
      const int32_t n = CountOf(node);
      remove_here = n == 0 && level > 0;
      if (n == 0 && level == 0) ListNodeSetLeaf(node, true);
      new_last = index == n && n > 0 ? LastKey(node) : nullptr;
    } else {
      AddCounts(node, index, -1);
      if (new_last != nullptr) {
        TListElement e;
        ReadListElement(node, index, lpKey, e);
        if (!CellEqual(e.Key, new_last)) CopyKeyInto(node, index, new_last);
        if (index != CountOf(node) - 1) new_last = nullptr;
      }
    }
  }
  --count_;
  position_ = std::clamp(position_, 0, std::max(count_ - 1, 0));
  BuildPath();
}

void TDataList::ReplaceCurrentData(PCell data) {
  TCellHolder data_holder(data);
  RequireOpen();
  if (position_ < 0 || position_ >= count_ || path_.empty()) throw EQXList("Неверная позиция");
  TDLPathStep& leaf = *path_.back();
  if (leaf.Index < 0 || leaf.Index >= CountOf(leaf.Node())) throw EQXList("Неверная позиция");
  DropCurrent();
  NoteChange();
  PObj node = leaf.Modify();
  WriteListElement(node, leaf.Index, lpData, TListElement{nullptr, data_holder.release(), 0}, true);
  leaf.ForgetShape();  // what it kept of the leaf's cells may be gone
}

// --- Saved positions ---

void TDataList::SavePath() {
  RequireOpen();
  saved_.push_back(position_);
}

void TDataList::RestorePath() {
  RequireOpen();
  if (saved_.empty()) throw EQXList("Нет сохраненной позиции списка");
  const int32_t position = saved_.back();
  saved_.pop_back();
  // Rebuilt rather than re-opened node by node: nodes saved before a change may be gone.
  position_ = std::clamp(position, 0, count_);
  BuildPath();
}

}  // namespace qx
