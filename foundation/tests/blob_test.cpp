#include "foundation/cells/blob.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/cells/errors.h"
#include "platform/files.h"
#include "platform/streams.h"
#include "foundation/tests/test_support.h"

namespace qx {
namespace {

// Owns a route for the length of a test.
struct R {
  PRoute r;
  R(std::initializer_list<int32_t> i) : r(MakeRoute(i)) {}
  ~R() { RouteFree(r); }
  operator PRoute() const { return r; }
};

std::string Hex(PCell c) { return CellToHex(c); }

// The blob of the worked example: a cell at [2, 3] of an empty blob.
PObj Example() {
  PObj o = ObjNew(0);
  ObjPut(o, R{2, 3}, IntCell(7));
  return o;
}

TEST(Blob, CreateLaysOutTheHead) {
  TObjHolder o(ObjCreate(0x33, 4));
  EXPECT_EQ(Hex(o.get()), "10000033" "00000000" "08000000" "00000000");
  EXPECT_EQ(ObjRoot(o.get()), nullptr);
  EXPECT_EQ(CellSize(ObjInfoCell(o.get())), 8);
  EXPECT_EQ(ObjInfoData(o.get()), reinterpret_cast<uint8_t*>(o.get()) + 12);
  EXPECT_TRUE(ObjIsPacked(o.get()));
  EXPECT_EQ(ObjSize(o.get()), 16);
  TObjHolder n(ObjNew(0));
  EXPECT_EQ(CellType(n.get()), ctObject);
  PObj nil = nullptr;
  ObjFree(nil);
}

TEST(Blob, PutCreatesNodesOnTheWay) {
  TObjHolder o(Example());
  EXPECT_EQ(ObjCount(o.get(), R{}), 2);
  EXPECT_EQ(ObjCount(o.get(), R{2}), 3);
  EXPECT_EQ(ObjCount(o.get(), R{1}), 0);
  EXPECT_EQ(CellToInt(ObjGet(o.get(), R{2, 3})), 7);
  EXPECT_EQ(ObjGet(o.get(), R{2, 1}), nullptr);
  EXPECT_EQ(ObjGet(o.get(), R{2, 3, 1}), nullptr);  // the walk fails at a leaf
  EXPECT_EQ(ObjGet(o.get(), R{3}), nullptr);
  EXPECT_EQ(CellType(ObjGet(o.get(), R{})), ctNode);
  EXPECT_EQ(CellType(ObjGetItem(o.get(), 2)), ctNode);
  EXPECT_FALSE(ObjIsPacked(o.get()));
}

// ObjGetItem reads item i of the root without a route; it must answer what ObjGet of [i] answers
// for every kind of root and every index, out of range ones included.
TEST(Blob, GetItemAgreesWithGetOfTheOneStepRoute) {
  TObjHolder empty(ObjNew(0));
  TObjHolder leaf_root(ObjNew(0));
  ObjPut(leaf_root.get(), R{}, IntCell(1));  // a root that is no NODE
  TObjHolder working(ObjNew(0));
  ObjPut(working.get(), R{1}, IntCell(10));
  ObjPut(working.get(), R{3}, StrCellRaw(std::string(100, 'x')));  // beyond the small cells
  ObjPut(working.get(), R{4, 2}, IntCell(40));
  TObjHolder packed(ObjCopy(working.get()));
  TObjHolder mixed(ObjCopy(working.get()));
  ObjPut(mixed.get(), R{2}, IntCell(20));  // a grown root NODE, moved out of the block
  const PObj blobs[] = {nullptr, empty.get(), leaf_root.get(), working.get(), packed.get(), mixed.get()};
  const int32_t indexes[] = {INT32_MIN, -1, 0, 1, 2, 3, 4, 5, 1 << 22, INT32_MAX};
  for (size_t b = 0; b < std::size(blobs); ++b) {
    for (int32_t i : indexes) {
      EXPECT_EQ(ObjGetItem(blobs[b], i), ObjGet(blobs[b], R{i})) << "blob " << b << " item " << i;
    }
  }
  EXPECT_EQ(CellToInt(ObjGetItem(packed.get(), 1)), 10);
  EXPECT_EQ(CellSize(ObjGetItem(packed.get(), 3)), 4 + 101);
  EXPECT_EQ(CellToInt(ObjGetItem(mixed.get(), 2)), 20);
  EXPECT_EQ(ObjGetItem(working.get(), 2), nullptr);  // an empty slot
}

TEST(Blob, CopyIsByteExactPreOrder) {
  TObjHolder o(Example());
  TObjHolder c(ObjCopy(o.get()));
  EXPECT_EQ(Hex(c.get()),
            "30000064"                            // size 48, kind 100
            "0c000000"                            // root at 12
            "04000000"                            // info cell, no info bytes, flags 0
            "0c0000fe" "00000000" "18000000"      // root NODE: [empty, 24]
            "100000fe" "00000000" "00000000" "28000000"  // NODE at 24: [empty, empty, 40]
            "08000006" "07000000");               // INT 7 at 40
  EXPECT_TRUE(ObjIsPacked(c.get()));
  EXPECT_EQ(CellSize(c.get()), ObjSize(o.get()));
  EXPECT_EQ(ObjCopy(nullptr), nullptr);
  // The copy reads as the original does.
  EXPECT_EQ(CellToInt(ObjGet(c.get(), R{2, 3})), 7);
}

TEST(Blob, PutWidensAndKeepsSlots) {
  TObjHolder o(Example());
  ObjPut(o.get(), R{2, 5}, StrCell("пять"));
  EXPECT_EQ(ObjCount(o.get(), R{2}), 5);
  EXPECT_EQ(CellToInt(ObjGet(o.get(), R{2, 3})), 7);
  EXPECT_EQ(CellToStr(ObjGet(o.get(), R{2, 5})), "пять");
  // A leaf on the way is replaced by a NODE.
  ObjPut(o.get(), R{2, 3, 2}, IntCell(8));
  EXPECT_EQ(ObjCount(o.get(), R{2, 3}), 2);
  EXPECT_EQ(CellToInt(ObjGet(o.get(), R{2, 3, 2})), 8);
  // A nil cell empties the slot; the empty route replaces the root.
  ObjPut(o.get(), R{2, 5}, nullptr);
  EXPECT_EQ(ObjGet(o.get(), R{2, 5}), nullptr);
  EXPECT_EQ(ObjCount(o.get(), R{2}), 5);
  ObjPut(o.get(), R{}, IntCell(1));
  EXPECT_EQ(CellToInt(ObjRoot(o.get())), 1);
  ExpectQX([&] { ObjPut(o.get(), R{-1}, nullptr); }, "Задан неверный путь");
  ExpectQX([&] { ObjPut(nullptr, R{1}, nullptr); }, "Передан пустой указатель");
}

TEST(Blob, WorkOnAPackedBlobMovesGrownNodesOut) {
  TObjHolder src(Example());
  TObjHolder blob(ObjCopy(src.get()));
  PObj& o = blob.ref();
  PCell inner = ObjGet(o, R{2});
  EXPECT_TRUE(ObjOwnsPtr(o, inner));
  ObjPut(o, R{2, 4}, IntCell(4));  // NODE inside the block grows: copied out, old bytes stay
  PCell moved = ObjGet(o, R{2});
  EXPECT_FALSE(ObjOwnsPtr(o, moved));
  EXPECT_EQ(CellSize(o), 48);
  EXPECT_FALSE(ObjIsPacked(o));
  EXPECT_EQ(CellToInt(ObjGet(o, R{2, 3})), 7);
  EXPECT_EQ(CellToInt(ObjGet(o, R{2, 4})), 4);
  // Shrinking a NODE inside the block keeps its place.
  ObjSetCount(o, R{}, 1);
  EXPECT_EQ(CellSize(ObjRoot(o)), 8);
  EXPECT_TRUE(ObjIsPacked(o));  // the moved NODE went with slot 2
  EXPECT_TRUE(ObjPack(o));
  ObjPut(o, R{3}, IntCell(3));
  EXPECT_FALSE(ObjPack(o));
  EXPECT_TRUE(ObjIsPacked(o));
  EXPECT_EQ(Hex(o), "24000064" "0c000000" "04000000" "100000fe" "00000000" "00000000" "1c000000"
                    "08000006" "03000000");
}

TEST(Blob, OffsetsAndPointersTranslateBothWays) {
  TObjHolder src(Example());
  TObjHolder o(ObjCopy(src.get()));
  ObjPut(o.get(), R{1}, IntCell(11));  // a separate cell beside the packed ones
  PCell inside = ObjGet(o.get(), R{2, 3});
  PCell separate = ObjGet(o.get(), R{1});
  EXPECT_EQ(ObjOffsetOf(o.get(), inside), 40);
  EXPECT_EQ(ObjPtrAt(o.get(), 40), inside);
  int32_t off = ObjOffsetOf(o.get(), separate);
  EXPECT_GE(off, kSeparateCellBase);
  EXPECT_EQ(ObjPtrAt(o.get(), off), separate);
  EXPECT_EQ(ObjPtrAt(o.get(), 0), nullptr);
  EXPECT_EQ(ObjOffsetOf(o.get(), nullptr), 0);
  int stranger = 0;
  EXPECT_EQ(ObjOffsetOf(o.get(), &stranger), 0);
  EXPECT_FALSE(ObjOwnsPtr(o.get(), separate));
  EXPECT_TRUE(ObjOwnsPtr(o.get(), ObjInfoData(o.get())));
  EXPECT_FALSE(ObjOwnsPtr(o.get(), reinterpret_cast<uint8_t*>(o.get()) + CellSize(o.get())));
}

TEST(Blob, FindPathStopsAtTheLastIndex) {
  TObjHolder o(Example());
  R route{2, 3};
  PRoute r = route;
  PCell cell = nullptr, parent = nullptr;
  ASSERT_TRUE(ObjFindPath(o.get(), r, cell, parent));
  EXPECT_EQ(*r, 3);
  EXPECT_EQ(CellToInt(cell), 7);
  EXPECT_EQ(parent, ObjGet(o.get(), R{2}));
  R empty_slot{2, 1};
  r = empty_slot;
  EXPECT_TRUE(ObjFindPath(o.get(), r, cell, parent));
  EXPECT_EQ(cell, nullptr);
  R through_empty{2, 1, 1};
  r = through_empty;
  EXPECT_FALSE(ObjFindPath(o.get(), r, cell, parent));
  R root{};
  r = root;
  EXPECT_TRUE(ObjFindPath(o.get(), r, cell, parent));
  EXPECT_EQ(parent, o.get());
  EXPECT_EQ(cell, ObjRoot(o.get()));
}

TEST(Blob, InsertPositions) {
  TObjHolder o(ObjNew(0));
  ObjPut(o.get(), R{1}, IntCell(1));
  ObjPut(o.get(), R{2}, IntCell(2));
  const char* pos_msg = "Значение параметр Pos превышает [размер контейнера + 1]";
  ExpectQX([&] { ObjInsert(o.get(), R{}, 5); }, pos_msg);
  ObjInsert(o.get(), R{}, 1);
  EXPECT_EQ(ObjCount(o.get(), R{}), 3);
  EXPECT_EQ(ObjGet(o.get(), R{1}), nullptr);
  EXPECT_EQ(CellToInt(ObjGet(o.get(), R{2})), 1);
  EXPECT_EQ(CellToInt(ObjGet(o.get(), R{3})), 2);
  ObjInsert(o.get(), R{}, 0);  // appends
  EXPECT_EQ(ObjCount(o.get(), R{}), 4);
  EXPECT_EQ(ObjGet(o.get(), R{4}), nullptr);
  ObjCreateNode(o.get(), R{1}, 0);
  ExpectQX([&] { ObjInsert(o.get(), R{1}, 2); }, pos_msg);
  ObjInsert(o.get(), R{1}, 1);
  EXPECT_EQ(ObjCount(o.get(), R{1}), 1);
  ExpectQX([&] { ObjInsert(o.get(), R{2}, 1); }, "Операция не применима к данному типу контейнера");
  ExpectQX([&] { ObjInsert(o.get(), R{9, 1}, 1); }, "Задан неверный путь");
  ExpectQX([&] { ObjInsert(o.get(), R{4}, 1); }, "Родитель не определен");
  ExpectQX([&] { ObjInsert(nullptr, R{}, 1); }, "Передан пустой указатель");
  // Inserting into a NODE inside a packed block.
  TObjHolder p(ObjCopy(o.get()));
  ObjInsert(p.get(), R{}, 2);
  EXPECT_EQ(ObjCount(p.get(), R{}), 5);
  EXPECT_EQ(CellToInt(ObjGet(p.get(), R{3})), 1);
}

TEST(Blob, SetCountCreateNodeSetCell) {
  TObjHolder o(Example());
  ExpectQX([&] { ObjSetCount(o.get(), R{5, 1}, 1); }, "Задан неверный путь");
  ExpectQX([&] { ObjSetCount(o.get(), R{1}, 1); }, "Контейнер NODE не создан");
  ExpectQX([&] { ObjSetCount(o.get(), R{2, 3}, 1); }, "Контейнер не является NODE");
  ObjSetCount(o.get(), R{2}, 1);  // drops slot 3 and its cell
  EXPECT_EQ(ObjCount(o.get(), R{2}), 1);
  ObjSetCount(o.get(), R{2}, 6);
  EXPECT_EQ(ObjGet(o.get(), R{2, 3}), nullptr);

  ExpectQX([&] { ObjCreateNode(o.get(), R{1, 1, 1}, 2); }, "Задан неверный путь к ячейке");
  ObjCreateNode(o.get(), R{2, 6}, 3);
  EXPECT_EQ(ObjCount(o.get(), R{2, 6}), 3);
  ObjCreateNode(o.get(), R{2}, 2);  // replaces the subtree
  EXPECT_EQ(ObjCount(o.get(), R{2}), 2);

  PCell c = IntCell(5);
  ObjSetCell(o.get(), R{2, 2}, c);
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(CellToInt(ObjGet(o.get(), R{2, 2})), 5);
  PCell d = IntCell(6);
  ObjSetCell(o.get(), R{2, 2}, d);  // the old cell is freed
  EXPECT_EQ(CellToInt(ObjGet(o.get(), R{2, 2})), 6);
  PCell none = nullptr;
  ObjSetCell(o.get(), R{7, 7}, none);  // a failed walk without a cell changes nothing
  TCellHolder e(IntCell(1));
  ExpectQX([&] { ObjSetCell(o.get(), R{7, 7}, e.ref()); }, "Задан неверный путь");
  EXPECT_NE(e.get(), nullptr);
  PCell f = nullptr;
  ExpectQX([&] { ObjSetCell(nullptr, R{1}, f); }, "Передан пустой указатель");
}

TEST(Blob, DeleteAndRemove) {
  TObjHolder o(ObjNew(0));
  for (int i = 1; i <= 4; ++i) ObjPut(o.get(), R{i}, IntCell(i * 10));
  ObjDelete(o.get(), R{2});
  EXPECT_EQ(ObjGet(o.get(), R{2}), nullptr);
  EXPECT_EQ(ObjCount(o.get(), R{}), 4);
  ObjRemove(o.get(), R{2});
  EXPECT_EQ(ObjCount(o.get(), R{}), 3);
  EXPECT_EQ(CellToInt(ObjGet(o.get(), R{2})), 30);
  EXPECT_EQ(CellToInt(ObjGet(o.get(), R{3})), 40);
  ObjRemove(o.get(), R{1});
  EXPECT_EQ(CellToInt(ObjGet(o.get(), R{1})), 30);
  ObjRemove(o.get(), R{9, 9});  // leads nowhere
  ObjDelete(o.get(), R{9, 9});
  EXPECT_EQ(ObjCount(o.get(), R{}), 2);
  ObjRemove(o.get(), R{});  // the root goes as with ObjDelete
  EXPECT_EQ(ObjRoot(o.get()), nullptr);
  ExpectQX([&] { ObjRemove(nullptr, R{1}); }, "Передан пустой указатель");
}

TEST(Blob, WriteProtection) {
  TObjHolder o(Example());
  ObjSetReadOnly(o.get(), true);
  EXPECT_TRUE(ObjIsReadOnly(o.get()));
  EXPECT_EQ(reinterpret_cast<uint8_t*>(o.get())[11] & 1, 1);
  const char* msg = "Объект защищен от записи";
  TCellHolder keep(IntCell(1));
  const std::function<void()> changes[] = {
      [&] { ObjPut(o.get(), R{1}, nullptr); },
      [&] { ObjCreateNode(o.get(), R{1}, 1); },
      [&] { ObjSetCount(o.get(), R{2}, 1); },
      [&] { ObjInsert(o.get(), R{2}, 0); },
      [&] { ObjDelete(o.get(), R{2}); },
      [&] { ObjRemove(o.get(), R{2}); },
      [&] { ObjPack(o.ref()); },
      [&] { ObjSetCell(o.get(), R{2, 3}, keep.ref()); },
  };
  for (const auto& change : changes) ExpectQX(change, msg);
  EXPECT_EQ(CellToInt(ObjGet(o.get(), R{2, 3})), 7);
  TObjHolder copy(ObjCopy(o.get()));
  EXPECT_FALSE(ObjIsReadOnly(copy.get()));
  ObjCheckWrite(copy.get());
  ObjSetReadOnly(o.get(), false);
  ObjCheckWrite(o.get());
}

TEST(Blob, InfoBytesAndFlagsSurviveCopy) {
  TObjHolder o(ObjCreate(100, 5));
  std::memcpy(ObjInfoData(o.get()), "abcde", 5);
  reinterpret_cast<uint8_t*>(o.get())[11] = 0x82;  // bits other than write protection are kept
  ObjPut(o.get(), R{1}, IntCell(1));
  TObjHolder c(ObjCopy(o.get()));
  EXPECT_EQ(0, std::memcmp(ObjInfoData(c.get()), "abcde", 5));
  EXPECT_EQ(reinterpret_cast<uint8_t*>(c.get())[11], 0x82);
  EXPECT_EQ(CellSize(c.get()), 8 + 9 + 8 + 8);
  EXPECT_EQ(CellToInt(ObjGet(c.get(), R{1})), 1);
}

TEST(Blob, CopyRefusesMoreThanACell) {
  TObjHolder o(ObjNew(0));
  ObjPut(o.get(), R{1}, CellCreate(ctNone, nullptr, 9000000));
  ObjPut(o.get(), R{2}, CellCreate(ctNone, nullptr, 9000000));
  ExpectQX([&] { TObjHolder c(ObjCopy(o.get())); }, "Размер копируемого объекта превышает максимальный для ячейки");
  EXPECT_GT(ObjSize(o.get()), 0xFFFFFF);
}

TEST(Blob, NodeHelpers) {
  TCellHolder n(NodeCreate(3));
  EXPECT_EQ(Hex(n.get()), "100000fe000000000000000000000000");
  EXPECT_EQ(NodeCount(n.get()), 3);
  EXPECT_EQ(NodeCellSize(3), 16);
}

TEST(Blob, BlobsBuiltInManyThreadsStayApart) {
  std::vector<std::thread> threads;
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &failures] {
      for (int round = 0; round < 20; ++round) {
        TObjHolder o(ObjNew(0));
        for (int i = 1; i <= 200; ++i) ObjPut(o.get(), R{i % 7 + 1, i}, IntCell(t * 1000 + i));
        for (int i = 1; i <= 200; ++i)
          if (CellToInt(ObjGet(o.get(), R{i % 7 + 1, i})) != t * 1000 + i) ++failures[t];
        TObjHolder c(ObjCopy(o.get()));
        if (ObjSize(c.get()) != ObjSize(o.get())) ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

// --- Bytes from outside ---

std::string Bytes(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

PObj FromBytes(const std::string& bytes) {
  void* b = std::malloc(bytes.size());
  std::memcpy(b, bytes.data(), bytes.size());
  return static_cast<PObj>(b);
}

// Blobs changed on one thread and freed on the next, while every thread keeps making and changing
// new blobs (often at the addresses just freed, where the allocator reuses them at once; the
// sanitizer's quarantine delays that): each copy must still be the walk's compact bytes, and the
// sanitizer's leak check sees every separate cell freed.
TEST(Blob, ChangedBlobsHandedBetweenThreads) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 400;
  std::mutex lock;
  std::vector<std::vector<PObj>> inbox(kThreads);
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        PObj o = ObjNew(0);
        const int n = round % 5 + 1;
        for (int i = 1; i <= n; ++i) ObjPut(o, R{i, 2}, IntCell(t * 100000 + round * 10 + i));
        // The expected bytes: a copy of a copy goes through the walk once and the block once.
        PObj c = ObjCopy(o);
        PObj cc = ObjCopy(c);
        if (CellSize(c) != 12 + 4 + 4 * n + n * (12 + 8)) ++failures[t];  // head, root, n x (NODE, INT)
        if (CellSize(c) != CellSize(cc) || std::memcmp(c, cc, static_cast<size_t>(CellSize(c))) != 0) ++failures[t];
        for (int i = 1; i <= n; ++i)
          if (CellToInt(ObjGet(c, R{i, 2})) != t * 100000 + round * 10 + i) ++failures[t];
        ObjFree(cc);
        ObjFree(c);
        std::vector<PObj> mine;
        {
          std::lock_guard<std::mutex> guard(lock);
          inbox[static_cast<size_t>((t + 1) % kThreads)].push_back(o);
          mine.swap(inbox[static_cast<size_t>(t)]);
        }
        for (PObj& other : mine) {
          ObjPut(other, R{1, 1}, IntCell(-1));  // changed again on this thread
          PObj copy = ObjCopy(other);
          if (CellToInt(ObjGet(copy, R{1, 1})) != -1 || CellSize(copy) != ObjSize(other)) ++failures[t];
          ObjFree(copy);
          ObjFree(other);
          // Most often at the address just freed: a new blob, changed here, is a changed blob.
          PObj fresh = ObjNew(0);
          ObjPut(fresh, R{1, 2}, IntCell(7));
          PObj fresh_copy = ObjCopy(fresh);
          if (CellSize(fresh_copy) != 12 + 8 + 12 + 8) ++failures[t];
          ObjFree(fresh_copy);
          ObjFree(fresh);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (auto& box : inbox)
    for (PObj& o : box) ObjFree(o);
  for (int f : failures) EXPECT_EQ(f, 0);
}

// --- Against a model ---

// The tree a blob should hold: a NODE of slots (nil for an empty slot) or a leaf: an INT, or a
// wide FLAGS cell (its value, then kWidePad zero bytes) too large for the pool of small cells.
constexpr int32_t kWidePad = 96;

struct Model {
  bool node = false;
  bool wide = false;
  int32_t value = 0;
  std::vector<std::unique_ptr<Model>> slots;

  static std::unique_ptr<Model> Leaf(int32_t v, bool wide = false) {
    auto m = std::make_unique<Model>();
    m->value = v;
    m->wide = wide;
    return m;
  }
  static std::unique_ptr<Model> Node(size_t n) {
    auto m = std::make_unique<Model>();
    m->node = true;
    m->slots.resize(n);
    return m;
  }
};

// The walk of ObjFindPath on the model: the slot reached (the root holder for the empty route)
// and the NODE that holds it; nil when the walk fails.
std::unique_ptr<Model>* ModelSlot(std::unique_ptr<Model>& root, const std::vector<int32_t>& route,
                                  Model** parent = nullptr) {
  std::unique_ptr<Model>* slot = &root;
  if (parent) *parent = nullptr;
  for (size_t k = 0; k < route.size(); ++k) {
    Model* m = slot->get();
    if (m == nullptr || !m->node || route[k] < 1 || static_cast<size_t>(route[k]) > m->slots.size()) return nullptr;
    if (parent) *parent = m;
    slot = &m->slots[static_cast<size_t>(route[k] - 1)];
    if (k + 1 < route.size() && *slot == nullptr) return nullptr;
  }
  return slot;
}

// The bytes ObjCopy must write for the model: head, then the cells in pre-order.
std::string Encode(const Model* root) {
  std::string cells;
  std::function<uint32_t(const Model*, uint32_t)> put = [&](const Model* m, uint32_t at) {
    auto word = [&](uint32_t w) {
      char b[4];
      PutLE32(b, w);
      cells.append(b, 4);
    };
    if (!m->node && m->wide) {
      word(static_cast<uint32_t>(8 + kWidePad) | uint32_t{ctFlags} << 24);
      word(static_cast<uint32_t>(m->value));
      cells.append(static_cast<size_t>(kWidePad), '\0');
      return at + 8 + kWidePad;
    }
    if (!m->node) {
      word(8u | uint32_t{ctInt} << 24);
      word(static_cast<uint32_t>(m->value));
      return at + 8;
    }
    const uint32_t size = 4 + 4 * static_cast<uint32_t>(m->slots.size());
    const size_t header = cells.size();
    word(size | uint32_t{ctNode} << 24);
    for (size_t i = 0; i < m->slots.size(); ++i) word(0);
    uint32_t next = at + size;
    for (size_t i = 0; i < m->slots.size(); ++i) {
      if (!m->slots[i]) continue;
      PutLE32(&cells[header + 4 + 4 * i], next);
      next = put(m->slots[i].get(), next);
    }
    return next;
  };
  const uint32_t end = root ? put(root, 12) : 12;
  std::string bytes(12, '\0');
  PutLE32(&bytes[0], end | uint32_t{kDefaultObjKind} << 24);
  PutLE32(&bytes[4], root ? 12 : 0);
  PutLE32(&bytes[8], 4);
  return bytes + cells;
}

std::string Bytes(PObj o) { return std::string(reinterpret_cast<const char*>(o), static_cast<size_t>(CellSize(o))); }

PCell WideCell(int32_t value) {
  PCell c = CellCreate(ctFlags, nullptr, 4 + kWidePad);
  PutLE32(CellData(c), static_cast<uint32_t>(value));
  return c;
}

// Random changes on working and packed blobs, each followed by copies that must be the model's
// bytes exactly: the walk of a changed blob and the block copy of an unchanged one must agree.
// NODEs grow through the size classes of small cells and beyond them; leaves are small or wide.
// Every cell the blob took is given back by the end.
TEST(Blob, RandomChangesAgreeWithAModel) {
  std::mt19937 random(1102);
  auto pick = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
  const int64_t pooled_before = CellPoolBlocksInUse();
  PObj o = ObjNew(0);
  std::unique_ptr<Model> model;
  for (int step = 0; step < 4000; ++step) {
    std::vector<int32_t> route(static_cast<size_t>(pick(0, 9) == 0 ? 0 : pick(1, 3)));
    for (int32_t& i : route) i = pick(1, pick(0, 7) == 0 ? 40 : 5);
    PRoute r = MakeRoute(route.data(), static_cast<int>(route.size()));
    const int op = pick(0, 99);
    std::string what = "step " + std::to_string(step) + " op " + std::to_string(op) + " route " + RouteToText(r);
    Model* parent = nullptr;
    std::unique_ptr<Model>* slot = ModelSlot(model, route, &parent);
    if (op < 40) {
      const int32_t v = pick(0, 1000);
      const bool wide = op < 8;
      ObjPut(o, r, op < 36 ? (wide ? WideCell(v) : IntCell(v)) : nullptr);
      std::unique_ptr<Model>* at = &model;
      for (int32_t i : route) {
        if (!*at || !(*at)->node) *at = Model::Node(static_cast<size_t>(i));
        if ((*at)->slots.size() < static_cast<size_t>(i)) (*at)->slots.resize(static_cast<size_t>(i));
        at = &(*at)->slots[static_cast<size_t>(i - 1)];
      }
      *at = op < 36 ? Model::Leaf(v, wide) : nullptr;
    } else if (op < 52) {
      ObjDelete(o, r);
      if (slot) slot->reset();
    } else if (op < 64) {
      ObjRemove(o, r);
      if (slot) {
        slot->reset();
        if (!route.empty()) parent->slots.erase(parent->slots.begin() + (route.back() - 1));
      }
    } else if (op < 72) {
      const int n = pick(0, 6);
      if (slot && *slot && (*slot)->node) {
        ObjSetCount(o, r, n);
        (*slot)->slots.resize(static_cast<size_t>(n));
      } else {
        EXPECT_THROW(ObjSetCount(o, r, n), EQXException) << what;
      }
    } else if (op < 80) {
      const int n = static_cast<int>(slot && *slot && (*slot)->node ? (*slot)->slots.size() : 0);
      const int position = pick(0, n + 1);
      if (slot && *slot && (*slot)->node && (route.empty() || parent)) {
        ObjInsert(o, r, position);
        const int at = position == 0 ? n : position - 1;
        (*slot)->slots.insert((*slot)->slots.begin() + at, nullptr);
      } else {
        EXPECT_THROW(ObjInsert(o, r, position), EQXException) << what;
      }
    } else if (op < 86) {
      const int n = pick(0, 4);
      if (slot) {
        ObjCreateNode(o, r, n);
        *slot = Model::Node(static_cast<size_t>(n));
      } else {
        EXPECT_THROW(ObjCreateNode(o, r, n), EQXException) << what;
      }
    } else if (op < 94) {
      // Go on working on a packed copy: its cells lie in its block until they change.
      PObj packed = ObjCopy(o);
      ObjFree(o);
      o = packed;
    } else {
      const bool was_packed = ObjIsPacked(o);
      EXPECT_EQ(ObjPack(o), was_packed) << what;
    }
    RouteFree(r);

    const std::string expected = Encode(model.get());
    PObj copy = ObjCopy(o);
    ASSERT_EQ(Bytes(copy), expected) << what;
    EXPECT_EQ(ObjSize(o), static_cast<int32_t>(expected.size())) << what;
    EXPECT_TRUE(ObjIsPacked(copy));
    // The copy of the copy, and a copy into a buffer, are the same bytes again.
    PObj again = ObjCopy(copy);
    EXPECT_EQ(Bytes(again), expected) << what;
    std::string buffer(static_cast<size_t>(ObjSize(o)), '\0');
    ObjCopyInto(o, buffer.data());
    EXPECT_EQ(buffer, expected) << what;
    ObjFree(again);
    ObjFree(copy);
  }
  ObjFree(o);
  EXPECT_EQ(CellPoolBlocksInUse(), pooled_before);
}

TEST(BlobValidate, AcceptsPackedBlobs) {
  TObjHolder src(Example());
  TObjHolder c(ObjCopy(src.get()));
  ObjValidate(c.get());
  TObjHolder empty(ObjNew(3));
  ObjValidate(empty.get());
}

TEST(BlobValidate, RefusesDamage) {
  struct Case {
    const char* what;
    std::string hex;
    const char* reason;
  };
  const std::string head = "30000064" "0c000000" "04000000";
  const Case cases[] = {
      {"too short for a head", "08000064" "00000000", "заголовок не помещается в блок"},
      {"info cell past the block", "10000064" "00000000" "10000000" "00000000", "заголовок не помещается в блок"},
      {"info size below 4", "10000064" "00000000" "02000000" "00000000", "заголовок не помещается в блок"},
      {"root outside", "10000064" "40000000" "04000000" "08000006", "смещение ячейки вне блока"},
      {"root inside the head", "10000064" "08000000" "04000000" "08000006", "смещение ячейки вне блока"},
      {"negative offset", "10000064" "fcffffff" "04000000" "08000006", "смещение ячейки вне блока"},
      {"a handle from memory", "10000064" "00000001" "04000000" "08000006", "смещение ячейки вне блока"},
      {"cell size past the block", "10000064" "0c000000" "04000000" "09000006", "неверный размер ячейки"},
      {"cell size below 4", "10000064" "0c000000" "04000000" "02000006", "неверный размер ячейки"},
      {"NODE size not whole slots", "14000064" "0c000000" "04000000" "060000fe" "00000000", "неверный размер контейнера NODE"},
      {"child before its parent", "1c000064" "10000000" "04000000" "08000006" "0c0000fe" "00000000" "0c000000",
       "ячейка расположена перед родителем"},
      {"cycle to itself", "14000064" "0c000000" "04000000" "080000fe" "0c000000", "ячейка расположена перед родителем"},
      {"one cell in two slots", "20000064" "0c000000" "04000000" "0c0000fe" "18000000" "18000000" "08000006"
       "00000000", "ячейка принадлежит двум контейнерам"},
      {"child inside its parent", "20000064" "0c000000" "04000000" "0c0000fe" "10000000" "00000000" "00000000"
       "00000000", "ячейки перекрываются"},
      {"siblings overlap", "24000064" "0c000000" "04000000" "0c0000fe" "18000000" "1c000000" "0c000000"
       "08000000" "00000000", "ячейки перекрываются"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TCellHolder o(FromBytes(Bytes(c.hex)));
    ExpectQX([&] { ObjValidate(o.get()); }, std::string("Объект поврежден: ") + c.reason);
  }
}

TEST(Blob, PutNodeTakesItsCellsInOneWalk) {
  TObjHolder o(ObjNew(0));
  const PCell cells[3] = {IntCell(1), nullptr, StrCell("три")};
  ObjPutNode(o.get(), R{2, 1}, cells, 3);
  EXPECT_EQ(ObjCount(o.get(), R{}), 2);
  EXPECT_EQ(ObjCount(o.get(), R{2}), 1);
  EXPECT_EQ(ObjCount(o.get(), R{2, 1}), 3);
  EXPECT_EQ(ObjGet(o.get(), R{2, 1, 1}), cells[0]);  // taken as they are
  EXPECT_EQ(ObjGet(o.get(), R{2, 1, 2}), nullptr);
  EXPECT_EQ(ObjGet(o.get(), R{2, 1, 3}), cells[2]);
  // Over what stood there, and packed as a NODE put cell by cell.
  const PCell again[2] = {IntCell(5), IntCell(6)};
  ObjPutNode(o.get(), R{2, 1}, again, 2);
  TObjHolder by_cells(ObjNew(0));
  ObjPut(by_cells.get(), R{2, 1, 1}, IntCell(5));
  ObjPut(by_cells.get(), R{2, 1, 2}, IntCell(6));
  TObjHolder a(ObjCopy(o.get()));
  TObjHolder b(ObjCopy(by_cells.get()));
  EXPECT_EQ(Hex(a.get()), Hex(b.get()));
  // A refused put leaves the cells with the caller.
  TCellHolder kept(IntCell(7));
  const PCell refused[1] = {kept.get()};
  ObjSetReadOnly(o.get(), true);
  EXPECT_THROW(ObjPutNode(o.get(), R{3}, refused, 1), EQXException);
  ObjSetReadOnly(o.get(), false);
  EXPECT_THROW(ObjPutNode(o.get(), R{-1}, refused, 1), EQXException);
  EXPECT_EQ(ObjCount(o.get(), R{}), 2);
}

// Many blobs changed at once, freed in any order while others are changed: each one that is still
// changed is copied by a walk that packs its cells into the copy, never as its bare block.
TEST(Blob, ManyChangedBlobsAreToldApartFromUnchangedOnes) {
  std::mt19937 random(97);
  std::vector<PObj> live;
  auto check = [&] {
    for (PObj o : live) {
      TObjHolder copy(ObjCopy(o));
      const PCell field = ObjGet(copy.get(), R{1});
      ASSERT_TRUE(ObjOwnsPtr(copy.get(), field));
      EXPECT_EQ(CellToInt(field), CellToInt(ObjGet(o, R{1})));
    }
  };
  int32_t next = 0;
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 3000; ++i) {
      PObj o = ObjNew(0);
      ObjPut(o, R{1}, IntCell(++next));
      live.push_back(o);
    }
    std::shuffle(live.begin(), live.end(), random);
    for (size_t i = 0; i < live.size() / 2; ++i) ObjFree(live[i]);
    live.erase(live.begin(), live.begin() + static_cast<std::ptrdiff_t>(live.size() / 2));
    check();
  }
  for (PObj& o : live) ObjFree(o);
}

class BlobFiles : public ::testing::Test {
protected:
  void SetUp() override { dir_ = MakePrivateTempDir("qxblob"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ + name, std::ios::binary) << bytes;
  }
  std::string dir_;
};

TEST_F(BlobFiles, SaveThenLoadEqualsCopy) {
  TObjHolder o(Example());
  ObjPut(o.get(), R{1}, StrCell("текст"));
  for (bool atomic : {false, true}) {
    SCOPED_TRACE(atomic ? "atomic" : "direct");
    const std::string folder = dir_ + (atomic ? "atomic/" : "direct/");
    const std::string name = folder + "sub/object.qxo";  // folders made on the way
    ObjSaveToFile(o.get(), name, atomic);
    ObjSaveToFile(o.get(), name, atomic);  // over the first
    TObjHolder loaded(ObjLoadFromFile(name));
    TObjHolder copy(ObjCopy(o.get()));
    EXPECT_TRUE(CellEqual(loaded.get(), copy.get()));
    EXPECT_TRUE(ObjIsPacked(loaded.get()));
    // The loaded blob can be worked on like any other.
    ObjPut(loaded.get(), R{2, 9}, IntCell(9));
    EXPECT_EQ(CellToInt(ObjGet(loaded.get(), R{2, 3})), 7);
    // Nothing but the file itself is left in its folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder + "sub"), {}), 1);
    // A nil blob empties the file.
    ObjSaveToFile(nullptr, name, atomic);
    EXPECT_EQ(FileSize(name), 0);
  }
}

TEST_F(BlobFiles, NilBlobEmptyFileAndNoName) {
  ObjSaveToFile(nullptr, dir_ + "nil.qxo");
  EXPECT_EQ(FileSize(dir_ + "nil.qxo"), 0);
  EXPECT_EQ(ObjLoadFromFile(dir_ + "nil.qxo"), nullptr);
  std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  TObjHolder o(Example());
  ObjSaveToFile(o.get(), "");
  std::filesystem::current_path(cwd);
  EXPECT_TRUE(FileExists(dir_ + "noname.qxo"));
}

TEST_F(BlobFiles, LoadRefusesOversizedAndDamagedFiles) {
  std::string big = dir_ + "big.qxo";
  {
    std::ofstream f(big, std::ios::binary);
  }
  std::filesystem::resize_file(big, 0x1000000);
  ExpectQX([&] { TObjHolder o(ObjLoadFromFile(big)); },
           "Размер загружаемого объекта превышает допустимый размер для ячейки (файл " + big + ")");
  // The header must announce the file's length.
  TObjHolder src(Example());
  TObjHolder c(ObjCopy(src.get()));
  std::string bytes(reinterpret_cast<const char*>(c.get()), CellSize(c.get()));
  Write("long.qxo", bytes + "x");
  ExpectQX([&] { TObjHolder o(ObjLoadFromFile(dir_ + "long.qxo")); },
           "Объект поврежден: размер файла не совпадает с заголовком (файл " + dir_ + "long.qxo)");
  Write("tiny.qxo", "ab");
  ExpectQX([&] { TObjHolder o(ObjLoadFromFile(dir_ + "tiny.qxo")); },
           "Объект поврежден: размер файла не совпадает с заголовком (файл " + dir_ + "tiny.qxo)");
  bytes[28] = 0x7f;  // root NODE slot 2 far outside
  Write("bad.qxo", bytes);
  ExpectQX([&] { TObjHolder o(ObjLoadFromFile(dir_ + "bad.qxo")); },
           "Объект поврежден: смещение ячейки вне блока (файл " + dir_ + "bad.qxo)");
  EXPECT_THROW({ TObjHolder o(ObjLoadFromFile(dir_ + "missing.qxo")); }, EFOpenError);
}

// A stand-in opener on PATH that records what it was given.
class ShowInShell : public BlobFiles {
protected:
  void SetUp() override {
    BlobFiles::SetUp();
    const char* old = std::getenv("PATH");
    old_path_ = old ? old : "";
    setenv("PATH", (dir_ + "bin").c_str(), 1);
    std::filesystem::create_directory(dir_ + "bin");
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    BlobFiles::TearDown();
  }
  void InstallOpener() {
    std::string script = dir_ + "bin/xdg-open";
    std::ofstream(script) << "#!/bin/sh\n"
                          << "/usr/bin/stat -c %a \"$1\" > '" << dir_ << "mode'\n"
                          << "/bin/cp \"$1\" '" << dir_ << "seen.qxo'\n"
                          << "printf '%s' \"$1\" > '" << dir_ << "arg'\n";
    chmod(script.c_str(), 0755);
  }
  std::string Read(const std::string& name) {
    std::ifstream f(dir_ + name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  std::string old_path_;
};

TEST_F(ShowInShell, OpensAPrivateCopyAndRemovesItAfterWaiting) {
  InstallOpener();
  TObjHolder o(Example());
  ObjShowInShell(o.get(), true);
  TObjHolder copy(ObjCopy(o.get()));
  EXPECT_EQ(Read("seen.qxo"), std::string(reinterpret_cast<const char*>(copy.get()), CellSize(copy.get())));
  EXPECT_EQ(Read("mode"), "600\n");
  std::string arg = Read("arg");
  EXPECT_EQ(arg.substr(arg.size() - 4), ".qxo");
  EXPECT_FALSE(FileExists(arg));
  EXPECT_FALSE(DirectoryExists(ExtractFilePath(arg)));
  struct stat st;
  EXPECT_NE(stat(ExtractFilePath(arg).c_str(), &st), 0);
}

TEST_F(ShowInShell, SwallowsEveryError) {
  ObjShowInShell(nullptr, true);  // "Объект не передан", swallowed
  TObjHolder o(Example());
  ObjShowInShell(o.get(), true);      // no opener on PATH
  ObjShowInShell(o.get(), false);
  SUCCEED();
}

}  // namespace
}  // namespace qx
