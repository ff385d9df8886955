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
           "Размер загружаемого объекта превышает допустимый размер для ячейки");
  // The header must announce the file's length.
  TObjHolder src(Example());
  TObjHolder c(ObjCopy(src.get()));
  std::string bytes(reinterpret_cast<const char*>(c.get()), CellSize(c.get()));
  Write("long.qxo", bytes + "x");
  ExpectQX([&] { TObjHolder o(ObjLoadFromFile(dir_ + "long.qxo")); },
           "Объект поврежден: размер файла не совпадает с заголовком");
  Write("tiny.qxo", "ab");
  ExpectQX([&] { TObjHolder o(ObjLoadFromFile(dir_ + "tiny.qxo")); },
           "Объект поврежден: размер файла не совпадает с заголовком");
  bytes[28] = 0x7f;  // root NODE slot 2 far outside
  Write("bad.qxo", bytes);
  ExpectQX([&] { TObjHolder o(ObjLoadFromFile(dir_ + "bad.qxo")); },
           "Объект поврежден: смещение ячейки вне блока");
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
