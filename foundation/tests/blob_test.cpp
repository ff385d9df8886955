#include "foundation/cells/blob.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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

// Owns a blob and a few routes for the length of a test.
struct Obj {
  PObj o;
  explicit Obj(PObj obj) : o(obj) {}
  ~Obj() { ObjFree(o); }
};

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
  Obj o(ObjCreate(0x33, 4));
  EXPECT_EQ(Hex(o.o), "10000033" "00000000" "08000000" "00000000");
  EXPECT_EQ(ObjRoot(o.o), nullptr);
  EXPECT_EQ(CellSize(ObjInfoCell(o.o)), 8);
  EXPECT_EQ(ObjInfoData(o.o), reinterpret_cast<uint8_t*>(o.o) + 12);
  EXPECT_TRUE(ObjIsPacked(o.o));
  EXPECT_EQ(ObjSize(o.o), 16);
  Obj n(ObjNew(0));
  EXPECT_EQ(CellType(n.o), ctObject);
  PObj nil = nullptr;
  ObjFree(nil);
}

TEST(Blob, PutCreatesNodesOnTheWay) {
  Obj o(Example());
  EXPECT_EQ(ObjCount(o.o, R{}), 2);
  EXPECT_EQ(ObjCount(o.o, R{2}), 3);
  EXPECT_EQ(ObjCount(o.o, R{1}), 0);
  EXPECT_EQ(CellToInt(ObjGet(o.o, R{2, 3})), 7);
  EXPECT_EQ(ObjGet(o.o, R{2, 1}), nullptr);
  EXPECT_EQ(ObjGet(o.o, R{2, 3, 1}), nullptr);  // the walk fails at a leaf
  EXPECT_EQ(ObjGet(o.o, R{3}), nullptr);
  EXPECT_EQ(CellType(ObjGet(o.o, R{})), ctNode);
  EXPECT_EQ(CellType(ObjGetItem(o.o, 2)), ctNode);
  EXPECT_FALSE(ObjIsPacked(o.o));
}

TEST(Blob, CopyIsByteExactPreOrder) {
  Obj o(Example());
  Obj c(ObjCopy(o.o));
  EXPECT_EQ(Hex(c.o),
            "30000064"                            // size 48, kind 100
            "0c000000"                            // root at 12
            "04000000"                            // info cell, no info bytes, flags 0
            "0c0000fe" "00000000" "18000000"      // root NODE: [empty, 24]
            "100000fe" "00000000" "00000000" "28000000"  // NODE at 24: [empty, empty, 40]
            "08000006" "07000000");               // INT 7 at 40
  EXPECT_TRUE(ObjIsPacked(c.o));
  EXPECT_EQ(CellSize(c.o), ObjSize(o.o));
  EXPECT_EQ(ObjCopy(nullptr), nullptr);
  // The copy reads as the original does.
  EXPECT_EQ(CellToInt(ObjGet(c.o, R{2, 3})), 7);
}

TEST(Blob, PutWidensAndKeepsSlots) {
  Obj o(Example());
  ObjPut(o.o, R{2, 5}, StrCell("пять"));
  EXPECT_EQ(ObjCount(o.o, R{2}), 5);
  EXPECT_EQ(CellToInt(ObjGet(o.o, R{2, 3})), 7);
  EXPECT_EQ(CellToStr(ObjGet(o.o, R{2, 5})), "пять");
  // A leaf on the way is replaced by a NODE.
  ObjPut(o.o, R{2, 3, 2}, IntCell(8));
  EXPECT_EQ(ObjCount(o.o, R{2, 3}), 2);
  EXPECT_EQ(CellToInt(ObjGet(o.o, R{2, 3, 2})), 8);
  // A nil cell empties the slot; the empty route replaces the root.
  ObjPut(o.o, R{2, 5}, nullptr);
  EXPECT_EQ(ObjGet(o.o, R{2, 5}), nullptr);
  EXPECT_EQ(ObjCount(o.o, R{2}), 5);
  ObjPut(o.o, R{}, IntCell(1));
  EXPECT_EQ(CellToInt(ObjRoot(o.o)), 1);
  ExpectQX([&] { ObjPut(o.o, R{-1}, nullptr); }, "Задан неверный путь");
  ExpectQX([&] { ObjPut(nullptr, R{1}, nullptr); }, "Передан пустой указатель");
}

TEST(Blob, WorkOnAPackedBlobMovesGrownNodesOut) {
  Obj src(Example());
  PObj o = ObjCopy(src.o);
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
  ObjFree(o);
}

TEST(Blob, OffsetsAndPointersTranslateBothWays) {
  Obj src(Example());
  Obj o(ObjCopy(src.o));
  ObjPut(o.o, R{1}, IntCell(11));  // a separate cell beside the packed ones
  PCell inside = ObjGet(o.o, R{2, 3});
  PCell separate = ObjGet(o.o, R{1});
  EXPECT_EQ(ObjOffsetOf(o.o, inside), 40);
  EXPECT_EQ(ObjPtrAt(o.o, 40), inside);
  int32_t off = ObjOffsetOf(o.o, separate);
  EXPECT_GE(off, kSeparateCellBase);
  EXPECT_EQ(ObjPtrAt(o.o, off), separate);
  EXPECT_EQ(ObjPtrAt(o.o, 0), nullptr);
  EXPECT_EQ(ObjOffsetOf(o.o, nullptr), 0);
  int stranger = 0;
  EXPECT_EQ(ObjOffsetOf(o.o, &stranger), 0);
  EXPECT_FALSE(ObjOwnsPtr(o.o, separate));
  EXPECT_TRUE(ObjOwnsPtr(o.o, ObjInfoData(o.o)));
  EXPECT_FALSE(ObjOwnsPtr(o.o, reinterpret_cast<uint8_t*>(o.o) + CellSize(o.o)));
}

TEST(Blob, FindPathStopsAtTheLastIndex) {
  Obj o(Example());
  R route{2, 3};
  PRoute r = route;
  PCell cell = nullptr, parent = nullptr;
  ASSERT_TRUE(ObjFindPath(o.o, r, cell, parent));
  EXPECT_EQ(*r, 3);
  EXPECT_EQ(CellToInt(cell), 7);
  EXPECT_EQ(parent, ObjGet(o.o, R{2}));
  R empty_slot{2, 1};
  r = empty_slot;
  EXPECT_TRUE(ObjFindPath(o.o, r, cell, parent));
  EXPECT_EQ(cell, nullptr);
  R through_empty{2, 1, 1};
  r = through_empty;
  EXPECT_FALSE(ObjFindPath(o.o, r, cell, parent));
  R root{};
  r = root;
  EXPECT_TRUE(ObjFindPath(o.o, r, cell, parent));
  EXPECT_EQ(parent, o.o);
  EXPECT_EQ(cell, ObjRoot(o.o));
}

TEST(Blob, InsertPositions) {
  Obj o(ObjNew(0));
  ObjPut(o.o, R{1}, IntCell(1));
  ObjPut(o.o, R{2}, IntCell(2));
  const char* pos_msg = "Значение параметр Pos превышает [размер контейнера + 1]";
  ExpectQX([&] { ObjInsert(o.o, R{}, 5); }, pos_msg);
  ObjInsert(o.o, R{}, 1);
  EXPECT_EQ(ObjCount(o.o, R{}), 3);
  EXPECT_EQ(ObjGet(o.o, R{1}), nullptr);
  EXPECT_EQ(CellToInt(ObjGet(o.o, R{2})), 1);
  EXPECT_EQ(CellToInt(ObjGet(o.o, R{3})), 2);
  ObjInsert(o.o, R{}, 0);  // appends
  EXPECT_EQ(ObjCount(o.o, R{}), 4);
  EXPECT_EQ(ObjGet(o.o, R{4}), nullptr);
  ObjCreateNode(o.o, R{1}, 0);
  ExpectQX([&] { ObjInsert(o.o, R{1}, 2); }, pos_msg);
  ObjInsert(o.o, R{1}, 1);
  EXPECT_EQ(ObjCount(o.o, R{1}), 1);
  ExpectQX([&] { ObjInsert(o.o, R{2}, 1); }, "Операция не применима к данному типу контейнера");
  ExpectQX([&] { ObjInsert(o.o, R{9, 1}, 1); }, "Задан неверный путь");
  ExpectQX([&] { ObjInsert(o.o, R{4}, 1); }, "Родитель не определен");
  ExpectQX([&] { ObjInsert(nullptr, R{}, 1); }, "Передан пустой указатель");
  // Inserting into a NODE inside a packed block.
  PObj p = ObjCopy(o.o);
  ObjInsert(p, R{}, 2);
  EXPECT_EQ(ObjCount(p, R{}), 5);
  EXPECT_EQ(CellToInt(ObjGet(p, R{3})), 1);
  ObjFree(p);
}

TEST(Blob, SetCountCreateNodeSetCell) {
  Obj o(Example());
  ExpectQX([&] { ObjSetCount(o.o, R{5, 1}, 1); }, "Задан неверный путь");
  ExpectQX([&] { ObjSetCount(o.o, R{1}, 1); }, "Контейнер NODE не создан");
  ExpectQX([&] { ObjSetCount(o.o, R{2, 3}, 1); }, "Контейнер не является NODE");
  ObjSetCount(o.o, R{2}, 1);  // drops slot 3 and its cell
  EXPECT_EQ(ObjCount(o.o, R{2}), 1);
  ObjSetCount(o.o, R{2}, 6);
  EXPECT_EQ(ObjGet(o.o, R{2, 3}), nullptr);

  ExpectQX([&] { ObjCreateNode(o.o, R{1, 1, 1}, 2); }, "Задан неверный путь к ячейке");
  ObjCreateNode(o.o, R{2, 6}, 3);
  EXPECT_EQ(ObjCount(o.o, R{2, 6}), 3);
  ObjCreateNode(o.o, R{2}, 2);  // replaces the subtree
  EXPECT_EQ(ObjCount(o.o, R{2}), 2);

  PCell c = IntCell(5);
  ObjSetCell(o.o, R{2, 2}, c);
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(CellToInt(ObjGet(o.o, R{2, 2})), 5);
  PCell d = IntCell(6);
  ObjSetCell(o.o, R{2, 2}, d);  // the old cell is freed
  EXPECT_EQ(CellToInt(ObjGet(o.o, R{2, 2})), 6);
  PCell none = nullptr;
  ObjSetCell(o.o, R{7, 7}, none);  // a failed walk without a cell changes nothing
  PCell e = IntCell(1);
  ExpectQX([&] { ObjSetCell(o.o, R{7, 7}, e); }, "Задан неверный путь");
  EXPECT_NE(e, nullptr);
  CellFree(e);
  PCell f = nullptr;
  ExpectQX([&] { ObjSetCell(nullptr, R{1}, f); }, "Передан пустой указатель");
}

TEST(Blob, DeleteAndRemove) {
  Obj o(ObjNew(0));
  for (int i = 1; i <= 4; ++i) ObjPut(o.o, R{i}, IntCell(i * 10));
  ObjDelete(o.o, R{2});
  EXPECT_EQ(ObjGet(o.o, R{2}), nullptr);
  EXPECT_EQ(ObjCount(o.o, R{}), 4);
  ObjRemove(o.o, R{2});
  EXPECT_EQ(ObjCount(o.o, R{}), 3);
  EXPECT_EQ(CellToInt(ObjGet(o.o, R{2})), 30);
  EXPECT_EQ(CellToInt(ObjGet(o.o, R{3})), 40);
  ObjRemove(o.o, R{1});
  EXPECT_EQ(CellToInt(ObjGet(o.o, R{1})), 30);
  ObjRemove(o.o, R{9, 9});  // leads nowhere
  ObjDelete(o.o, R{9, 9});
  EXPECT_EQ(ObjCount(o.o, R{}), 2);
  ObjRemove(o.o, R{});  // the root goes as with ObjDelete
  EXPECT_EQ(ObjRoot(o.o), nullptr);
  ExpectQX([&] { ObjRemove(nullptr, R{1}); }, "Передан пустой указатель");
}

TEST(Blob, WriteProtection) {
  Obj o(Example());
  ObjSetReadOnly(o.o, true);
  EXPECT_TRUE(ObjIsReadOnly(o.o));
  EXPECT_EQ(reinterpret_cast<uint8_t*>(o.o)[11] & 1, 1);
  const char* msg = "Объект защищен от записи";
  PCell keep = IntCell(1);
  const std::function<void()> changes[] = {
      [&] { ObjPut(o.o, R{1}, nullptr); },
      [&] { ObjCreateNode(o.o, R{1}, 1); },
      [&] { ObjSetCount(o.o, R{2}, 1); },
      [&] { ObjInsert(o.o, R{2}, 0); },
      [&] { ObjDelete(o.o, R{2}); },
      [&] { ObjRemove(o.o, R{2}); },
      [&] { ObjPack(o.o); },
      [&] { ObjSetCell(o.o, R{2, 3}, keep); },
  };
  for (const auto& change : changes) ExpectQX(change, msg);
  CellFree(keep);
  EXPECT_EQ(CellToInt(ObjGet(o.o, R{2, 3})), 7);
  Obj copy(ObjCopy(o.o));
  EXPECT_FALSE(ObjIsReadOnly(copy.o));
  ObjCheckWrite(copy.o);
  ObjSetReadOnly(o.o, false);
  ObjCheckWrite(o.o);
}

TEST(Blob, InfoBytesAndFlagsSurviveCopy) {
  Obj o(ObjCreate(100, 5));
  std::memcpy(ObjInfoData(o.o), "abcde", 5);
  reinterpret_cast<uint8_t*>(o.o)[11] = 0x82;  // bits other than write protection are kept
  ObjPut(o.o, R{1}, IntCell(1));
  Obj c(ObjCopy(o.o));
  EXPECT_EQ(0, std::memcmp(ObjInfoData(c.o), "abcde", 5));
  EXPECT_EQ(reinterpret_cast<uint8_t*>(c.o)[11], 0x82);
  EXPECT_EQ(CellSize(c.o), 8 + 9 + 8 + 8);
  EXPECT_EQ(CellToInt(ObjGet(c.o, R{1})), 1);
}

TEST(Blob, CopyRefusesMoreThanACell) {
  Obj o(ObjNew(0));
  ObjPut(o.o, R{1}, CellCreate(ctNone, nullptr, 9000000));
  ObjPut(o.o, R{2}, CellCreate(ctNone, nullptr, 9000000));
  ExpectQX([&] { PObj c = ObjCopy(o.o); ObjFree(c); }, "Размер копируемого объекта превышает максимальный для ячейки");
  EXPECT_GT(ObjSize(o.o), 0xFFFFFF);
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
        PObj o = ObjNew(0);
        for (int i = 1; i <= 200; ++i) ObjPut(o, R{i % 7 + 1, i}, IntCell(t * 1000 + i));
        for (int i = 1; i <= 200; ++i)
          if (CellToInt(ObjGet(o, R{i % 7 + 1, i})) != t * 1000 + i) ++failures[t];
        PObj c = ObjCopy(o);
        if (ObjSize(c) != ObjSize(o)) ++failures[t];
        ObjFree(o);
        ObjFree(c);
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

TEST(BlobValidate, AcceptsPackedBlobs) {
  Obj src(Example());
  Obj c(ObjCopy(src.o));
  ObjValidate(c.o);
  Obj empty(ObjNew(3));
  ObjValidate(empty.o);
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
    PObj o = FromBytes(Bytes(c.hex));
    ExpectQX([&] { ObjValidate(o); }, std::string("Объект поврежден: ") + c.reason);
    CellFree(o);
  }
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
  Obj o(Example());
  ObjPut(o.o, R{1}, StrCell("текст"));
  std::string name = dir_ + "sub/dir/object.qxo";  // folders made on the way
  ObjSaveToFile(o.o, name);
  Obj loaded(ObjLoadFromFile(name));
  Obj copy(ObjCopy(o.o));
  EXPECT_TRUE(CellEqual(loaded.o, copy.o));
  EXPECT_TRUE(ObjIsPacked(loaded.o));
  // The loaded blob can be worked on like any other.
  ObjPut(loaded.o, R{2, 9}, IntCell(9));
  EXPECT_EQ(CellToInt(ObjGet(loaded.o, R{2, 3})), 7);
}

TEST_F(BlobFiles, NilBlobEmptyFileAndNoName) {
  ObjSaveToFile(nullptr, dir_ + "nil.qxo");
  EXPECT_EQ(FileSize(dir_ + "nil.qxo"), 0);
  EXPECT_EQ(ObjLoadFromFile(dir_ + "nil.qxo"), nullptr);
  std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  Obj o(Example());
  ObjSaveToFile(o.o, "");
  std::filesystem::current_path(cwd);
  EXPECT_TRUE(FileExists(dir_ + "noname.qxo"));
}

TEST_F(BlobFiles, LoadRefusesOversizedAndDamagedFiles) {
  std::string big = dir_ + "big.qxo";
  {
    std::ofstream f(big, std::ios::binary);
  }
  std::filesystem::resize_file(big, 0x1000000);
  ExpectQX([&] { PObj o = ObjLoadFromFile(big); ObjFree(o); },
           "Размер загружаемого объекта превышает допустимый размер для ячейки");
  // The header must announce the file's length.
  Obj src(Example());
  Obj c(ObjCopy(src.o));
  std::string bytes(reinterpret_cast<const char*>(c.o), CellSize(c.o));
  Write("long.qxo", bytes + "x");
  ExpectQX([&] { PObj o = ObjLoadFromFile(dir_ + "long.qxo"); ObjFree(o); },
           "Объект поврежден: размер файла не совпадает с заголовком");
  Write("tiny.qxo", "ab");
  ExpectQX([&] { PObj o = ObjLoadFromFile(dir_ + "tiny.qxo"); ObjFree(o); },
           "Объект поврежден: размер файла не совпадает с заголовком");
  bytes[28] = 0x7f;  // root NODE slot 2 far outside
  Write("bad.qxo", bytes);
  ExpectQX([&] { PObj o = ObjLoadFromFile(dir_ + "bad.qxo"); ObjFree(o); },
           "Объект поврежден: смещение ячейки вне блока");
  EXPECT_THROW({ PObj o = ObjLoadFromFile(dir_ + "missing.qxo"); ObjFree(o); }, EFOpenError);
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
  Obj o(Example());
  ObjShowInShell(o.o, true);
  Obj copy(ObjCopy(o.o));
  EXPECT_EQ(Read("seen.qxo"), std::string(reinterpret_cast<const char*>(copy.o), CellSize(copy.o)));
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
  Obj o(Example());
  ObjShowInShell(o.o, true);      // no opener on PATH
  ObjShowInShell(o.o, false);
  SUCCEED();
}

}  // namespace
}  // namespace qx
