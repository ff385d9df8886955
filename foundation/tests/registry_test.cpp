/*
 * Exercises the file-backed registry, from the bytes it writes up to the process-wide calls built
 * on it. The fixture gives a test a folder of its own; the test opens a TRegistry on a file there,
 * changes it through key handles (0 is the root) and, where the layout matters, flushes or closes
 * it and reads the raw bytes. Later tests reach such a file through OpenRegistryFile, the RegFile
 * calls and TQXRegistry objects, which share one process registry guarded by RegistryLock. A file
 * can be open through one registry at a time, so a test has to release its registry before it
 * opens the same file again. Offsets stored in a file count from the start of the heap, 12 bytes
 * into the file.
 */
#include "foundation/registry/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "foundation/cells/cells.h"
#include "foundation/cells/errors.h"
#include "foundation/registry/qx_registry.h"
#include "foundation/tests/test_support.h"
#include "platform/codepage.h"
#include "platform/files.h"

namespace qx {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadBytes(const std::string& path) {
  // A missing file reads as no bytes and raises nothing, so a caller that goes on to index the
  // result must know that the file exists.
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  // Truncating matters when the new bytes are fewer than the old ones: without it the tail of the
  // earlier content would stay behind the five-byte case of the refused files.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Takes a file offset, not a heap offset: callers add 12 to an offset they read from the file. The
// range is not checked, so offset + 4 must lie within b. The copy through memcpy allows an offset
// of any alignment and reads in the host's byte order.
uint32_t W32(const Bytes& b, size_t offset) {
  uint32_t v;
  std::memcpy(&v, b.data() + offset, 4);
  return v;
}

void PutW32(Bytes& b, size_t offset, uint32_t v) { std::memcpy(b.data() + offset, &v, 4); }

class RegistryTest : public ::testing::Test {
protected:
  void SetUp() override {
    // dir_ carries its trailing separator, since file names are appended straight to it.
    dir_ = MakePrivateTempDir("qxreg");
    path_ = dir_ + "qx.qxr";
  }
  void TearDown() override {
    // The process registry outlives the test object, so it is closed here even when a failed
    // ASSERT ended the test early; left open, it would make the next test's OpenRegistryFile
    // answer false. It also has to go before the folder that holds its file.
    CloseRegistryFile();
    std::filesystem::remove_all(dir_);
  }

  // A registry object opened on path (the test's file by default).
  std::unique_ptr<TRegistry> OpenFile(const std::string& path = {}) {
    auto registry = std::make_unique<TRegistry>();
    registry->SetFileName(path.empty() ? path_ : path);
    // A refused open gives a null pointer, which the tests use as their answer. The caller owns
    // the registry, and the file stays taken until that pointer is closed or destroyed.
    if (!registry->Open()) return nullptr;
    return registry;
  }

  // The names of a key's entries in enumeration order.
  static std::vector<std::string> Names(TAbstractRegistry& reg, int32_t key) {
    std::vector<std::string> names;
    TRegSearchRec rec;
    // FindFirst fills rec with the first entry and FindNext moves the same record on; an empty key
    // ends the loop before the first push.
    for (bool more = reg.FindFirst(key, rec); more; more = reg.FindNext(rec)) names.push_back(rec.Name);
    return names;
  }

  std::string dir_;
  std::string path_;
};

TEST_F(RegistryTest, NewFileHasTheHeaderAndARootPage) {
  auto reg = OpenFile();
  ASSERT_TRUE(reg);
  // The close writes the registry out and frees the file for the second open at the end of the
  // test.
  reg->Close();
  Bytes b = ReadBytes(path_);
  ASSERT_EQ(b.size(), 10240u);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), (Bytes{3, 'R', 'E', 'G'}));
  EXPECT_EQ(W32(b, 0), kRegSignature);
  EXPECT_EQ(W32(b, 4), 1u);
  // The root page is the heap's first block: data at heap offset 12, a 280-byte block of 272 bytes.
  EXPECT_EQ(W32(b, 8), 12u);
  // A block begins 8 bytes before its data with two words, the size of the block and the size of
  // the data: 280 = 8 + 272. With the data at heap offset 12, the block itself starts at 4.
  EXPECT_EQ(W32(b, 12 + 4), 280u);
  EXPECT_EQ(W32(b, 12 + 8), 272u);
  // The rest is one free block up to the end of the file.
  EXPECT_EQ(W32(b, 12), 284u);
  // The root's block ends at 4 + 280 = 284, which is where the free block begins. Its size is its
  // second word: 10240 - 12 - 284 = 9944 bytes.
  EXPECT_EQ(W32(b, 12 + 284 + 4), 10240u - 12 - 284);

  auto again = OpenFile();
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->CheckFile());
}

TEST_F(RegistryTest, OtherFilesDoNotOpenAndStayUnchanged) {
  Bytes good;
  {
    // The block destroys the registry before the bytes are read, so good is a complete closed file
    // and the path can be opened again.
    auto reg = OpenFile();
    ASSERT_TRUE(reg);
  }
  good = ReadBytes(path_);
  struct Case {
    const char* name;
    Bytes bytes;
  };
  Bytes version2 = good;
  PutW32(version2, 4, 2);
  Bytes bad_signature = good;
  bad_signature[0] = 4;
  Bytes root_outside = good;
  // Heap offset 50000 lies far past the end of a 10240-byte file.
  PutW32(root_outside, 8, 50000);
  Bytes root_not_first = good;
  // File offset 24 is the first word of the root page, its back link. The root has to be the first
  // page of its chain, so any page named there, here the root itself, makes the file unacceptable.
  PutW32(root_not_first, 12 + 12, 12);  // the root page names a previous page
  const Case cases[] = {
      {"version 2", version2},
      {"another signature", bad_signature},
      {"text", Bytes{'[', 'c', 'o', 'm', 'm', 'o', 'n', ']', '\n'}},
      {"shorter than the header", Bytes{3, 'R', 'E', 'G', 1}},
      {"root offset outside the heap", root_outside},
      {"root page with a previous page", root_not_first},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(path_, c.bytes);
    EXPECT_FALSE(OpenFile());
    // The refusal must come before anything is written: a file of another kind named by mistake
    // keeps its bytes, and is not replaced by a fresh registry.
    EXPECT_EQ(ReadBytes(path_), c.bytes);
  }
}

TEST_F(RegistryTest, ARegistryObjectOpensOnceAndAFileIsMappedOnce) {
  auto reg = OpenFile();
  ASSERT_TRUE(reg);
  // An open object refuses a second open, and after Close it refuses too: an object serves one
  // open in its life. Opening the file again takes a new TRegistry.
  EXPECT_FALSE(reg->Open());
  EXPECT_FALSE(OpenFile());  // the same file through a second object
  reg->Close();
  EXPECT_FALSE(reg->Open());
  EXPECT_TRUE(OpenFile());
}

TEST_F(RegistryTest, SixteenthEntryGoesToASecondPage) {
  auto reg = OpenFile();
  ASSERT_TRUE(reg);
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(reg->WriteInteger(0, "v" + std::to_string(i), i));
  // Changes stay in memory until a flush, so the file has to be flushed before its bytes are
  // compared.
  reg->Flush();
  Bytes b = ReadBytes(path_);
  // Heap offset to file offset: 12 + 12 = 24. In a page the word at 0 links back, the word at 4
  // links to the next page and the word at 8 counts the entries.
  const uint32_t root = W32(b, 8) + 12;
  EXPECT_EQ(W32(b, root + 8), 15u);
  // Unlike root, second stays a heap offset, hence the extra 12 wherever it is used below. Zero
  // would mean that there is no next page.
  const uint32_t second = W32(b, root + 4);
  ASSERT_NE(second, 0u);
  EXPECT_EQ(W32(b, second + 12 + 0), W32(b, 8));  // its back link
  EXPECT_EQ(W32(b, second + 12 + 8), 1u);

  // This empties the root page while v15 sits in the second one. Enumeration and lookup have to
  // walk past an empty first page instead of taking it for the end of the key.
  for (int i = 0; i < 15; ++i) ASSERT_TRUE(reg->DeleteValue(0, "v" + std::to_string(i)));
  EXPECT_EQ(Names(*reg, 0), (std::vector<std::string>{"v15"}));
  int32_t value = 0;
  EXPECT_TRUE(reg->ReadInteger(0, "v15", value));
  EXPECT_EQ(value, 15);
  EXPECT_TRUE(reg->DeleteValue(0, "v15"));
  EXPECT_TRUE(Names(*reg, 0).empty());
  reg->Flush();
  b = ReadBytes(path_);
  // root is still valid here: the first page keeps its place even with no entries, while a later
  // page is unlinked once its last entry goes.
  EXPECT_EQ(W32(b, root + 4), 0u);  // the emptied second page left the chain
  EXPECT_TRUE(reg->CheckFile());
}

TEST_F(RegistryTest, ValuesKeepTheirKind) {
  auto reg = OpenFile();
  ASSERT_TRUE(reg);
  ASSERT_TRUE(reg->WriteString(0, "s", "Привет"));
  ASSERT_TRUE(reg->WriteString(0, "empty", ""));
  ASSERT_TRUE(reg->WriteInteger(0, "i", -7));
  const uint8_t raw[] = {1, 2, 3};
  ASSERT_TRUE(reg->WriteBuffer(0, "b", 3, raw));

  // A write of another kind is refused and leaves the old value as it was, which the read of "s"
  // below confirms. To change the kind of a name, the value has to be deleted first.
  EXPECT_FALSE(reg->WriteInteger(0, "s", 5));
  EXPECT_FALSE(reg->WriteString(0, "i", "x"));
  EXPECT_FALSE(reg->WriteBuffer(0, "s", 3, raw));
  std::string text;
  EXPECT_TRUE(reg->ReadString(0, "s", text));
  EXPECT_EQ(text, "Привет");

  struct SizeCase {
    const char* name;
    int32_t size;
  };
  // Text is stored at one byte per letter, so the six letters of "Привет" take 6 bytes, although
  // they are 12 in the UTF-8 source. An empty string has size 0 and stays distinct from a missing
  // value, which answers -1.
  const SizeCase sizes[] = {{"s", 6}, {"empty", 0}, {"i", 4}, {"b", 3}, {"missing", -1}};
  for (const SizeCase& c : sizes) EXPECT_EQ(reg->GetDataSize(0, c.name), c.size) << c.name;

  int32_t value = 0;
  EXPECT_TRUE(reg->ReadInteger(0, "i", value));
  EXPECT_EQ(value, -7);
  EXPECT_FALSE(reg->ReadInteger(0, "s", value));
  // Rewriting a value of the same kind replaces it.
  ASSERT_TRUE(reg->WriteString(0, "s", "длинная строка"));
  // The new text is longer than the old one, so it cannot just overwrite the old bytes in place;
  // CheckFile then confirms that the heap still adds up.
  EXPECT_TRUE(reg->ReadString(0, "s", text));
  EXPECT_EQ(text, "длинная строка");
  EXPECT_TRUE(reg->CheckFile());
}

TEST_F(RegistryTest, BufferReadsCopyNoMoreThanTheBuffer) {
  auto reg = OpenFile();
  ASSERT_TRUE(reg);
  const char data[] = "0123456789";
  ASSERT_TRUE(reg->WriteBuffer(0, "b", 10, data));
  char buffer[12];
  std::memset(buffer, '#', sizeof buffer);
  // Ten bytes do not fit into nine: the read fails as a whole and copies nothing, not even the
  // part that would fit. All twelve '#' must survive.
  EXPECT_FALSE(reg->ReadBuffer(0, "b", buffer, 9));
  EXPECT_EQ(std::string(buffer, 12), std::string(12, '#'));
  int32_t read = 0;
  EXPECT_TRUE(reg->ReadBuffer(0, "b", buffer, 10, &read));
  EXPECT_EQ(read, 10);
  // The eleventh byte is still '#', so the read stops after the ten bytes of the value and adds no
  // terminator.
  EXPECT_EQ(std::string(buffer, 11), "0123456789#");
}

TEST_F(RegistryTest, PathsAndKeys) {
  auto reg = OpenFile();
  ASSERT_TRUE(reg);
  int32_t a = reg->CreateKey(0, "A\\B");
  ASSERT_GT(a, 0);
  ASSERT_TRUE(reg->WriteInteger(a, "x", 1));

  struct Case {
    const char* path;
    bool found;
  };
  // One leading and one trailing backslash are tolerated. A doubled one in the middle is not
  // collapsed: it asks for a subkey with an empty name, which does not exist yet at this point.
  const Case cases[] = {
      {"A\\B", true}, {"\\A\\B", true}, {"A\\B\\", true}, {"A\\\\B", false}, {"A\\C", false}, {"B", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    int32_t h = reg->OpenKey(0, c.path);
    EXPECT_EQ(h != -1, c.found);
    if (h != -1) {
      int32_t value = 0;
      EXPECT_TRUE(reg->ReadInteger(h, "x", value));
      EXPECT_TRUE(reg->CloseKey(h));
    }
  }
  // Two backslashes in a row name a subkey whose name is empty.
  int32_t e = reg->CreateKey(0, "A\\\\B");
  ASSERT_GT(e, 0);
  int32_t top = reg->OpenKey(0, "A");
  // Both subkeys of A are listed, the one with the empty name included. Its own subkey B is one
  // level deeper and does not appear.
  EXPECT_EQ(Names(*reg, top), (std::vector<std::string>{"B", ""}));
  // A value is not a key.
  EXPECT_EQ(reg->CreateKey(a, "x\\y"), -1);

  // Handle 0 stands for the root and cannot be closed, so the root can still be enumerated on the
  // next line.
  EXPECT_FALSE(reg->CloseKey(0));
  EXPECT_EQ(Names(*reg, 0), (std::vector<std::string>{"A"}));
  EXPECT_TRUE(reg->CloseKey(a));
  // A closed handle is dead at once: closing it again or writing through it fails.
  EXPECT_FALSE(reg->CloseKey(a));
  EXPECT_FALSE(reg->WriteInteger(a, "x", 2));
}

TEST_F(RegistryTest, GrowthRoundsToTheQuantumAndKeepsEarlierValues) {
  struct Case {
    uint32_t quantum;
    int32_t size;
    int64_t file_size;
  };
  // After the root page and the value "before", a fresh 10240-byte file has 9917 free heap bytes at
  // its end; the big value needs size + 8 of them and its name "big" another 12.
  const Case cases[] = {
      {0, 30000, 30720},     // heap 10228 + 30008 - 9917 -> 30331 bytes -> three quanta
      {0, 9897, 10240},      // value and name fit exactly: no growth
      {0, 9898, 20480},      // one byte more: the name no longer fits
      {4096, 30000, 32768},  // the opener's quantum: the file starts at 4096
  };
  // A value of n bytes and its name need n + 8 + 12 bytes. For 9897 that is 9917, exactly what is
  // free; for 9898 it is one more, and the file grows by a whole quantum to 20480. With a quantum
  // of 4096 the same 30331 heap bytes and the 12-byte header round up to eight quanta, 32768.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // Without this the next case would open the file of the previous one, already grown and with
    // both values in it, and the free space the sizes rely on would be wrong.
    std::filesystem::remove(path_);
    auto reg = std::make_unique<TRegistry>();
    reg->SetFileName(path_);
    // The quantum has to be set before Open, because it also decides the size of a new file.
    reg->SetGrowthSize(c.quantum);
    ASSERT_TRUE(reg->Open());
    ASSERT_TRUE(reg->WriteString(0, "before", "kept"));
    Bytes big(static_cast<size_t>(c.size), 0xAB);
    ASSERT_TRUE(reg->WriteBuffer(0, "big", c.size, big.data()));
    TRegStatistics stats;
    // The statistics show the grown size before the flush, while the file on disk takes it at the
    // flush.
    reg->GetStatistics(stats);
    EXPECT_EQ(stats.FileSize, c.file_size);
    // The file takes the new size at the flush.
    ASSERT_TRUE(reg->Flush());
    EXPECT_EQ(FileSize(path_), c.file_size);
    std::string text;
    EXPECT_TRUE(reg->ReadString(0, "before", text));
    EXPECT_EQ(text, "kept");
    Bytes back(big.size());
    EXPECT_TRUE(reg->ReadBuffer(0, "big", back.data(), c.size));
    EXPECT_EQ(back, big);
    EXPECT_TRUE(reg->CheckFile());
  }
}

TEST_F(RegistryTest, RenameRefusesANameInUse) {
  auto reg = OpenFile();
  ASSERT_TRUE(reg);
  ASSERT_TRUE(reg->WriteInteger(0, "a", 1));
  ASSERT_TRUE(reg->WriteInteger(0, "b", 2));
  EXPECT_FALSE(reg->RenameValue(0, "a", "b"));
  EXPECT_FALSE(reg->RenameValue(0, "missing", "c"));
  // Renaming a value to its own name succeeds; the check for a name in use must not trip over the
  // entry being renamed.
  EXPECT_TRUE(reg->RenameValue(0, "a", "a"));
  EXPECT_TRUE(reg->RenameValue(0, "a", "c"));
  // A rename keeps the entry's place: "c" is listed first, where "a" was.
  EXPECT_EQ(Names(*reg, 0), (std::vector<std::string>{"c", "b"}));
  int32_t value = 0;
  EXPECT_TRUE(reg->ReadInteger(0, "c", value));
  EXPECT_EQ(value, 1);
}

TEST_F(RegistryTest, TagsAndValueInfo) {
  auto reg = OpenFile();
  ASSERT_TRUE(reg);
  ASSERT_TRUE(reg->WriteString(0, "s", "x"));
  ASSERT_TRUE(reg->SetValueTag(0, "s", 77));
  EXPECT_FALSE(reg->SetValueTag(0, "missing", 1));
  TRegValueInfo info;
  ASSERT_TRUE(reg->GetValueInfo(0, "s", info));
  EXPECT_EQ(info.Kind, rkString);
  EXPECT_EQ(info.Name, "s");
  EXPECT_EQ(info.Tag, 77u);
  const std::string long_name(300, 'n');
  ASSERT_TRUE(reg->WriteInteger(0, long_name, 1));
  ASSERT_TRUE(reg->GetValueInfo(0, long_name, info));
  // The full 300 characters still find the value; the name handed back in the info record is cut
  // to 255. A lookup with a name taken from such a record would therefore miss the value.
  EXPECT_EQ(info.Name, std::string(255, 'n'));
  // The explicit length keeps the zero byte in the string; from the bare literal the name would be
  // just "a" and the write would be allowed.
  EXPECT_FALSE(reg->WriteInteger(0, std::string("a\0b", 3), 1));
}

TEST_F(RegistryTest, DeletingAKeyClosesEveryHandleIntoIt) {
  auto reg = OpenFile();
  ASSERT_TRUE(reg);
  int32_t k = reg->CreateKey(0, "K");
  int32_t sub = reg->CreateKey(0, "K\\S\\T");
  int32_t other = reg->CreateKey(0, "Other");
  ASSERT_TRUE(reg->WriteInteger(sub, "v", 1));
  ASSERT_TRUE(reg->WriteInteger(k, "w", 2));
  const int handles_before = reg->HandleCount();

  ASSERT_TRUE(reg->DeleteValue(0, "K"));
  // Two handles go: k on the deleted key and sub two levels below it. S, between them, was created
  // on the way and has no handle of its own; other lies outside the subtree and stays usable.
  EXPECT_EQ(reg->HandleCount(), handles_before - 2);
  // The freed pages are reused by new keys; stale handles must not reach them.
  int32_t fresh = reg->CreateKey(0, "Fresh\\A\\B");
  ASSERT_GT(fresh, 0);
  // If a stale handle still led to its old page, these writes would land in whatever key now uses
  // that page. The empty enumeration of fresh shows that none did.
  EXPECT_FALSE(reg->WriteInteger(sub, "v", 3));
  EXPECT_FALSE(reg->WriteInteger(k, "w", 3));
  EXPECT_EQ(reg->CreateKey(k, "again"), -1);
  EXPECT_TRUE(Names(*reg, fresh).empty());
  EXPECT_TRUE(reg->WriteInteger(other, "v", 1));
  // Deleting K closes the gap in the page: Other moves up and Fresh is added behind it, not in the
  // slot that K left.
  EXPECT_EQ(Names(*reg, 0), (std::vector<std::string>{"Other", "Fresh"}));
  EXPECT_TRUE(reg->CheckFile());
}

TEST_F(RegistryTest, HandleNumbersAreNotReusedByALaterRegistry) {
  // Two registries, opened one after the other in one process, must give out different numbers.
  // Otherwise a handle kept from the closed one would quietly write into a key of the new one.
  int32_t first;
  {
    auto reg = OpenFile();
    ASSERT_TRUE(reg);
    first = reg->CreateKey(0, "A");
  }
  auto reg = OpenFile();
  ASSERT_TRUE(reg);
  int32_t second = reg->CreateKey(0, "B");
  EXPECT_NE(first, second);
  EXPECT_FALSE(reg->WriteInteger(first, "x", 1));
}

class RegistryLinkTest : public RegistryTest {
protected:
  void SetUp() override {
    // The base class has to run first, since it creates dir_. The registry opened on the next line
    // is a temporary that is destroyed at once, which leaves sub.qxr on disk and free to be
    // mounted.
    RegistryTest::SetUp();
    ASSERT_TRUE(OpenFile(dir_ + "sub.qxr"));  // the target must exist before it can be mounted
  }
};

TEST_F(RegistryLinkTest, ALinkMountsARegistryFile) {
  auto reg = OpenFile();
  ASSERT_TRUE(reg);
  // The target is the prefix "reg\" and a path relative to the folder of the mounting file. The
  // file is mounted when a path first runs through the link, here at CreateKey.
  ASSERT_TRUE(reg->CreateLink(0, "L", "reg\\sub.qxr"));
  int32_t h = reg->CreateKey(0, "L\\X");
  ASSERT_GT(h, 0);
  ASSERT_TRUE(reg->WriteString(h, "v", "в другом файле"));
  EXPECT_EQ(reg->MountedCount(), 1);
  // X was created in sub.qxr, so the root of the mounting file still holds the link alone.
  EXPECT_EQ(Names(*reg, 0), (std::vector<std::string>{"L"}));

  // Enumeration through the link runs in the mounted file.
  int32_t through = reg->OpenKey(0, "L");
  EXPECT_EQ(Names(*reg, through), (std::vector<std::string>{"X"}));

  TRegValueInfo info;
  ASSERT_TRUE(reg->GetValueInfo(0, "L", info));
  EXPECT_EQ(info.Kind, rkLink);
  std::string target;
  EXPECT_TRUE(reg->ReadString(0, "L", target));  // a link reads as its target text
  EXPECT_EQ(target, "reg\\sub.qxr");
  int32_t number = 0;
  EXPECT_FALSE(reg->ReadInteger(0, "L", number));

  // A search record of the mounted file is refused once that registry is gone.
  TRegSearchRec rec;
  ASSERT_TRUE(reg->FindFirst(through, rec));
  // Deleting the link unmounts the file and ends what was obtained through it: the search record,
  // and the handle h for writing as well as for closing. The data in sub.qxr is kept, as the rest
  // of the test shows.
  ASSERT_TRUE(reg->DeleteValue(0, "L"));
  EXPECT_EQ(reg->MountedCount(), 0);
  EXPECT_FALSE(reg->FindNext(rec));
  EXPECT_FALSE(reg->WriteString(h, "v", "x"));
  EXPECT_FALSE(reg->CloseKey(h));
  reg.reset();

  auto sub = OpenFile(dir_ + "sub.qxr");
  ASSERT_TRUE(sub);
  int32_t x = sub->OpenKey(0, "X");
  ASSERT_GT(x, 0);
  std::string text;
  EXPECT_TRUE(sub->ReadString(x, "v", text));
  EXPECT_EQ(text, "в другом файле");
}

TEST_F(RegistryLinkTest, LinkTargetsStayUnderTheMountingFolder) {
  std::filesystem::create_directories(dir_ + "inner");
  ASSERT_TRUE(OpenFile(dir_ + "inner/deep.qxr"));
  const std::string outside = dir_ + "outside.qxr";  // absolute: refused although it exists
  ASSERT_TRUE(OpenFile(outside));
  struct Case {
    std::string target;
    bool mounts;
  };
  const Case cases[] = {
      {"reg\\sub.qxr", true},
      {"reg\\inner\\deep.qxr", true},
      {"reg\\inner/deep.qxr", true},
      {"reg\\" + outside, false},
      {"reg\\inner\\..\\sub.qxr", false},
      {"reg\\..\\x.qxr", false},
      {"reg\\C:\\x.qxr", false},
      {"reg\\\\\\server\\x.qxr", false},
      {"reg\\missing.qxr", false},  // not created on open
      {"reg\\qx.qxr", false},       // the mounting file itself
      {"REG\\sub.qxr", false},
      {"file\\sub.qxr", false},
      {"reg\\", false},
  };
  // The file keeps its link between rounds, so from the second round on CreateLink replaces the
  // target of an existing L.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    auto reg = OpenFile();
    ASSERT_TRUE(reg);
    // CreateLink accepts any text; the target is judged when a path runs through the link. That is
    // why this call succeeds for the refused targets too, and CreateKey is the one that fails.
    ASSERT_TRUE(reg->CreateLink(0, "L", c.target));
    int32_t h = reg->CreateKey(0, "L\\X");
    EXPECT_EQ(h != -1, c.mounts);
    EXPECT_EQ(reg->MountedCount(), c.mounts ? 1 : 0);
  }
  // A failed mount must not leave a new file behind.
  EXPECT_FALSE(FileExists(dir_ + "missing.qxr"));
  EXPECT_FALSE(FileExists(dir_ + "x.qxr"));
}

// Damage written into a closed file: operations fail instead of reading outside the file or looping.
TEST_F(RegistryTest, DamagedFilesFailSafely) {
  {
    auto reg = OpenFile();
    ASSERT_TRUE(reg);
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(reg->WriteInteger(0, "v" + std::to_string(i), i));
  }
  const Bytes good = ReadBytes(path_);
  // Three file offsets used by the cases: the root page, the page after it, and the first entry,
  // which starts 16 bytes into the page. In an entry the first word is the kind, the second the
  // name's offset and the fourth the data.
  const uint32_t root = W32(good, 8) + 12;     // file offset of the root page
  const uint32_t second = W32(good, root + 4) + 12;
  const uint32_t entry0 = root + 16;
  struct Case {
    const char* name;
    size_t offset;
    uint32_t value;
  };
  const Case cases[] = {
      {"page chain in a circle", second + 4, W32(good, 8)},
      {"next page outside the heap", root + 4, 0x7FFFFFF0},
      {"entry count above 15", second + 8, 200},
      {"name outside the heap", entry0 + 4, 0xFFFFFFF0},
      {"data outside the heap", entry0 + 12, 0x00FFFFF0},
      {"subkey page into the free space", entry0, rkKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes damaged = good;
    PutW32(damaged, c.offset, c.value);
    WriteBytes(path_, damaged);
    auto reg = OpenFile();
    // This damage does not stop the open, which looks at the header and the root page's place; it
    // has to be caught by the operation that runs into it.
    ASSERT_TRUE(reg);
    int32_t value;
    // The results are ignored, since an operation may succeed or fail depending on where the
    // damage lies. What counts is that each call returns. The missing name forces a walk along the
    // whole page chain, the circular one included.
    reg->ReadInteger(0, "missing", value);
    reg->ReadInteger(0, "v0", value);
    reg->WriteInteger(0, "new", 1);
    reg->OpenKey(0, "v0\\x");
    reg->DeleteValue(0, "v0");
    TRegSearchRec rec;
    int steps = 0;
    for (bool more = reg->FindFirst(0, rec); more && steps < 100; more = reg->FindNext(rec)) ++steps;
    // Sixteen entries were written and "new" may add one, so 17 is the most a sound walk can give.
    // The bound of 100 in the loop makes an endless enumeration fail here instead of hanging the
    // test.
    EXPECT_LE(steps, 17);
  }
}

TEST_F(RegistryTest, CheckFileReportsProgress) {
  auto reg = OpenFile();
  ASSERT_TRUE(reg);
  reg->WriteInteger(0, "a", 1);
  int32_t last_position = -1, last_max = 0, calls = 0;
  reg->OnProgress = [&](const void*, int32_t position, int32_t max) {
    ++calls;
    // The position may repeat but must not go back.
    EXPECT_GE(position, last_position);
    last_position = position;
    last_max = max;
  };
  EXPECT_TRUE(reg->CheckFile());
  EXPECT_GE(calls, 4);
  // The check ends at 500 of 1000, so a caller must not wait for position == max to know that it
  // is over; the return of CheckFile tells that.
  EXPECT_EQ(last_position, 500);
  EXPECT_EQ(last_max, 1000);
  TRegStatistics stats;
  // Set beforehand to show that GetStatistics leaves this field as the caller had it.
  stats.Reserved1 = 9;
  reg->GetStatistics(stats);
  EXPECT_EQ(stats.FileSize, 10240u);
  // No key was opened, so the one handle counted is the root's.
  EXPECT_EQ(stats.HandleCount, 1u);
  EXPECT_EQ(stats.One, 1u);
  EXPECT_EQ(stats.Reserved1, 9u);
  EXPECT_EQ(stats.FreeBlocks, 1u);
  // The 12-byte header and the first word of the heap belong to no block; used and free blocks
  // together cover the rest, 10224 bytes.
  EXPECT_EQ(stats.UsedBytes + stats.FreeBytes, 10240u - 12 - 4);
}

TEST(RegistryPathTest, ExpandPathParts) {
  struct Case {
    const char* path;
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {"", {}},
      {"A", {"A"}},
      {"A\\B", {"A", "B"}},
      {"A\\\\B", {"A", "", "B"}},
      {"A\\", {"A"}},
      {"\\A", {"", "A"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> parts;
    // position carries the state between calls and must start at 0 for a new path. The call
    // answers false once the path is used up, so an empty part in the middle is still a part and
    // does not end the loop.
    size_t position = 0;
    std::string part;
    while (ExpandPathParts(c.path, position, part)) parts.push_back(part);
    EXPECT_EQ(parts, c.parts) << c.path;
  }
  // The split is at the last backslash. A path without one is a bare value name with an empty key
  // path, which means the root.
  EXPECT_EQ(ExtractKeyPath("A\\B\\V"), "A\\B");
  EXPECT_EQ(ExtractValueName("A\\B\\V"), "V");
  EXPECT_EQ(ExtractKeyPath("V"), "");
  EXPECT_EQ(ExtractValueName("V"), "V");
}

// --- The process registry and its key API ---

TEST_F(RegistryTest, WithoutAFileEveryCallFails) {
  // No OpenRegistryFile was called, so there is no process registry. Each call must report this in
  // its own way: -1, a null cell, false, or an exception from the TQXRegistry constructor.
  EXPECT_EQ(RegFileCreateKey(0, "A"), -1);
  EXPECT_EQ(RegFileOpenKey(0, "A"), -1);
  EXPECT_EQ(RegFileDataSize(0, "x"), -1);
  EXPECT_EQ(RegFileGetCell("A\\x").get(), nullptr);
  TCellHolder cell(IntCell(1));
  EXPECT_FALSE(RegFilePutCell("A\\x", cell.get()));
  TRegSearchRec rec;
  EXPECT_FALSE(RegFileFindFirst(0, &rec));
  try {
    TQXRegistry key("A");
    FAIL() << "no exception";
  } catch (const ERegistry& e) {
    EXPECT_STREQ(e.what(), "Не удалось создать ключ");
  }
}

TEST_F(RegistryTest, OpeningASecondTimeLeavesTheOpenFile) {
  ASSERT_TRUE(OpenRegistryFile(path_));
  EXPECT_FALSE(OpenRegistryFile(path_));
  // Even another path is refused while a file is open, and the refusal comes before that file is
  // created.
  EXPECT_FALSE(OpenRegistryFile(dir_ + "other.qxr"));
  int32_t h = RegFileCreateKey(0, "A");
  EXPECT_GT(h, 0);
  EXPECT_TRUE(RegFileCloseKey(h));
  EXPECT_FALSE(FileExists(dir_ + "other.qxr"));
}

TEST_F(RegistryTest, PutCellAndGetCell) {
  ASSERT_TRUE(OpenRegistryFile(path_));
  TCellHolder cell(StrCell("значение"));
  // The put creates the missing keys A and A\B on its way; a path without a backslash stores into
  // the root.
  ASSERT_TRUE(RegFilePutCell("A\\B\\V", cell.get()));
  ASSERT_TRUE(RegFilePutCell("R", cell.get()));

  struct Case {
    const char* path;
    bool found;
  };
  const Case cases[] = {{"A\\B\\V", true}, {"R", true}, {"\\A\\B\\V", true}, {"A\\C\\V", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TCellHolder got(RegFileGetCell(c.path));
    EXPECT_EQ(got.get() != nullptr, c.found);
    if (got.get() != nullptr) {
      EXPECT_TRUE(CellEqual(got.get(), cell.get()));
    }
  }
  try {
    // A missing key and a missing value are told apart: A\C above gives a null cell, while a
    // missing value in the existing key A\B raises an exception.
    RegFileGetCell("A\\B\\W");
    FAIL() << "no exception";
  } catch (const EQXException& e) {
    EXPECT_STREQ(e.what(), "Sz < 0");
    EXPECT_FALSE(e.Quiet);
  }
  // The lock is free again after the exception.
  std::thread other([] { EXPECT_GT(RegFileCreateKey(0, "T"), 0); });
  other.join();
  // A value that is not one whole cell is not answered as one.
  {
    // ProcessRegistry() is used directly here, without the locking of the RegFile calls, so the
    // caller has to hold RegistryLock for as long as it uses the object.
    TLockGuard guard(RegistryLock());
    ASSERT_TRUE(ProcessRegistry()->WriteString(0, "text", "not a cell"));
  }
  EXPECT_EQ(RegFileGetCell("text").get(), nullptr);
}

// The value calls of the process registry file: read back what the registry wrote, list, describe
// and delete, and fail once the file is closed.
TEST_F(RegistryTest, ProcessFileValueCalls) {
  ASSERT_TRUE(OpenRegistryFile(path_));
  const int32_t key = RegFileCreateKey(0, "V");
  ASSERT_GT(key, 0);
  {
    TLockGuard guard(RegistryLock());
    ASSERT_TRUE(ProcessRegistry()->WriteInteger(key, "n", -17));
    ASSERT_TRUE(ProcessRegistry()->WriteString(key, "s", "строка"));
  }
  int32_t n = 0;
  EXPECT_TRUE(RegFileReadInt(key, "n", n));
  EXPECT_EQ(n, -17);
  std::string text;
  EXPECT_TRUE(RegFileReadStr(key, "s", text));
  EXPECT_EQ(text, "строка");
  EXPECT_FALSE(RegFileReadInt(key, "missing", n));
  EXPECT_FALSE(RegFileReadStr(key, "missing", text));

  TRegValueInfo info;
  ASSERT_TRUE(RegFileValueInfo(key, "s", info));
  EXPECT_EQ(info.Name, "s");
  EXPECT_FALSE(RegFileValueInfo(key, "missing", info));

  std::vector<std::string> names;
  TRegSearchRec rec;
  for (bool more = RegFileFindFirst(key, &rec); more; more = RegFileFindNext(&rec)) names.push_back(rec.Name);
  // Sorting keeps the order of enumeration out of this check; only the set of names counts.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"n", "s"}));
  EXPECT_FALSE(RegFileFindNext(nullptr));

  EXPECT_TRUE(RegFileDelete(key, "n"));
  EXPECT_FALSE(RegFileReadInt(key, "n", n));
  EXPECT_FALSE(RegFileDelete(key, "n"));
  EXPECT_TRUE(RegFileCloseKey(key));

  CloseRegistryFile();
  EXPECT_FALSE(RegFileReadStr(key, "s", text));
  EXPECT_FALSE(RegFileValueInfo(key, "s", info));
  EXPECT_FALSE(RegFileDelete(key, "s"));
}

TEST_F(RegistryTest, WriteCellNeverReadsPastTheCell) {
  ASSERT_TRUE(OpenRegistryFile(path_));
  TCellHolder cell(IntCell(5));
  // The size comes from the caller and is checked against the cell's own: one byte more, a
  // negative size or a null cell is refused before anything is read from the cell.
  EXPECT_FALSE(RegFileWriteCell(0, "c", cell.get(), CellSize(cell.get()) + 1));
  EXPECT_FALSE(RegFileWriteCell(0, "c", cell.get(), -1));
  EXPECT_FALSE(RegFileWriteCell(0, "c", nullptr, 4));
  EXPECT_TRUE(RegFileWriteCell(0, "c", cell.get(), CellSize(cell.get())));
  char buffer[8];
  // The stored integer cell takes 8 bytes. A buffer of 7 is refused, in line with ReadBuffer.
  EXPECT_FALSE(RegFileReadCell(0, "c", buffer, 7));
  EXPECT_TRUE(RegFileReadCell(0, "c", buffer, 8));
}

TEST_F(RegistryTest, QXRegistryOperationsAndTheirErrors) {
  ASSERT_TRUE(OpenRegistryFile(path_));
  TQXRegistry key("Config\\Test");
  TCellHolder cell(IntCell(42));
  key.WriteCell("cell", cell.get());
  {
    TLockGuard guard(RegistryLock());
    ASSERT_TRUE(ProcessRegistry()->WriteString(key.Handle(), "str", "строка"));
    ASSERT_TRUE(ProcessRegistry()->WriteInteger(key.Handle(), "int", 9));
    ASSERT_TRUE(ProcessRegistry()->CreateLink(key.Handle(), "link", "reg\\x.qxr"));
  }
  // Creates the subkey and drops its handle at once; the key itself stays in the file.
  RegFileCloseKey(RegFileCreateKey(key.Handle(), "sub"));

  EXPECT_EQ(key.ReadString("str"), "строка");
  // A missing string reads as empty, but a value of another kind raises an exception, as the error
  // cases below show. Use ValueExists to tell a missing string from an empty one.
  EXPECT_EQ(key.ReadString("missing"), "");
  EXPECT_EQ(key.ReadInteger("int"), 9);
  TCellHolder read(key.ReadCell("cell"));
  EXPECT_TRUE(CellEqual(read.get(), cell.get()));

  struct KindCase {
    const char* name;
    bool exists;
    int kind;  // 0: raises
    const char* error;
  };
  // A subkey has a kind, 4, but does not count as a value. A link is the reverse: it exists as a
  // value, yet ValueKind has no number for it and raises.
  const KindCase kinds[] = {
      {"cell", true, 1, nullptr},
      {"str", true, 2, nullptr},
      {"int", true, 3, nullptr},
      {"sub", false, 4, nullptr},
      {"link", true, 0, "Неизвестный тип значения"},
      {"missing", false, 0, "Не удалось получить информацию о значении"},
  };
  for (const KindCase& c : kinds) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(key.ValueExists(c.name), c.exists);
    if (c.kind != 0) {
      EXPECT_EQ(key.ValueKind(c.name), c.kind);
    } else {
      try {
        key.ValueKind(c.name);
        ADD_FAILURE() << "no exception";
      } catch (const EQXException& e) {
        EXPECT_STREQ(e.what(), c.error);
        EXPECT_FALSE(e.Quiet);
      }
    }
  }

  struct ErrorCase {
    const char* text;
    std::function<void()> call;
  };
  // ReadCell fails at two stages with different messages: a missing value already has no size,
  // while the string "str" has one but its bytes do not form a cell.
  const ErrorCase errors[] = {
      {"Не удалось прочесть целое число", [&] { key.ReadInteger("str"); }},
      {"Не удалось прочесть строку", [&] { key.ReadString("int"); }},
      {"Не удалось получить размер ячейки", [&] { TCellHolder h(key.ReadCell("missing")); }},
      {"Не удалось прочесть ячейку", [&] { key.ReadCell("str"); }},
      {"Не удалось записать ячейку", [&] { key.WriteCell("str", cell.get()); }},
      {"Ошибка удаления", [&] { key.Delete("missing"); }},
  };
  for (const ErrorCase& c : errors) {
    SCOPED_TRACE(c.text);
    try {
      c.call();
      ADD_FAILURE() << "no exception";
    } catch (const ERegistry& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
  }
  key.Delete("sub");
  EXPECT_FALSE(key.ValueExists("sub"));
}

TEST_F(RegistryTest, EnumerationRestartsAfterEndEnum) {
  ASSERT_TRUE(OpenRegistryFile(path_));
  TQXRegistry key("E");
  TCellHolder cell(IntCell(1));
  // Twenty cells and the subkey k make 21 entries, more than the 15 that fit in a page, so the
  // enumeration also crosses a page border.
  for (int i = 0; i < 20; ++i) key.WriteCell("n" + std::to_string(i), cell.get());
  RegFileCloseKey(RegFileCreateKey(key.Handle(), "k"));
  auto run = [&key] {
    std::vector<std::string> names;
    while (key.NextEntry()) names.push_back(key.Item().Name + ":" + std::to_string(key.Item().Kind));
    // NextEntry keeps its position in the key object. EndEnum resets it, which lets the second run
    // start from the first entry again.
    key.EndEnum();
    return names;
  };
  std::vector<std::string> first = run();
  ASSERT_EQ(first.size(), 21u);
  EXPECT_EQ(first.front(), "n0:1");
  EXPECT_EQ(first.back(), "k:4");
  EXPECT_EQ(run(), first);
}

TEST_F(RegistryTest, AStaleKeyObjectFailsAfterItsKeyIsDeleted) {
  ASSERT_TRUE(OpenRegistryFile(path_));
  TQXRegistry parent("P");
  TQXRegistry child("P\\C");
  TCellHolder cell(IntCell(1));
  child.WriteCell("v", cell.get());
  parent.Delete("C");
  // New keys made right after the delete can take over the freed pages. The write through child
  // must raise, and the empty enumeration of reuse shows that nothing slipped into the new key.
  TQXRegistry reuse("Q\\R\\S");
  EXPECT_THROW(child.WriteCell("v", cell.get()), ERegistry);
  EXPECT_FALSE(reuse.NextEntry());
}

// Writers and readers on the process registry at once; readers see whole values only, and the file
// is consistent afterwards.
TEST_F(RegistryTest, ConcurrentWritersAndReadersLeaveAConsistentFile) {
  ASSERT_TRUE(OpenRegistryFile(path_));
  constexpr int kRounds = 300;
  constexpr int kNames = 8;
  std::atomic<bool> bad{false};
  // A value of round r: r + 1 INT-sized words, each holding r, so a torn or mixed read shows.
  auto make = [](int r) {
    // The length is r % 50 + 1 words, so round 52 gives three words of 52, 12 bytes. Values keep
    // changing size, which makes the heap free and reuse blocks while the readers run.
    std::vector<int32_t> words(static_cast<size_t>(r % 50 + 1), r);
    return CellCreate(ctFlags, words.data(), static_cast<int32_t>(words.size() * 4));
  };
  auto writer = [&](int id) {
    TQXRegistry key("W\\" + std::to_string(id));
    for (int r = 0; r < kRounds; ++r) {
      TCellHolder cell(make(r));
      key.WriteCell("v" + std::to_string(r % kNames), cell.get());
      // Every 37th round creates a key, fills it and deletes it through its parent, so pages are
      // freed and reused under load. scratch is still alive at the delete and is destroyed later
      // with a handle that is already dead.
      if (r % 37 == 0) {
        TQXRegistry scratch("Scratch\\" + std::to_string(id) + "\\" + std::to_string(r));
        scratch.WriteCell("x", cell.get());
        TQXRegistry top("Scratch\\" + std::to_string(id));
        top.Delete(std::to_string(r));
      }
    }
  };
  auto reader = [&](int id) {
    for (int r = 0; r < kRounds; ++r) {
      const std::string path = "W\\" + std::to_string(id) + "\\v" + std::to_string(r % kNames);
      TCellHolder cell;
      try {
        cell = RegFileGetCell(path);
      } catch (const EQXException&) {
        // A missing value raises and a missing key gives a null cell; both just mean that the
        // reader is ahead of the writer, so neither counts as bad.
        continue;  // not written yet
      }
      if (cell.get() == nullptr) continue;
      const std::vector<uint8_t> bytes = CellBytes(cell.get());
      std::string raw(bytes.begin(), bytes.end());
      if (raw.empty() || raw.size() % 4 != 0) {
        bad = true;
        continue;
      }
      int32_t first;
      std::memcpy(&first, raw.data(), 4);
      // The first word tells how long the value must be. Rounds 200 apart share name and length,
      // such as 2 and 202 (both v2, three words), so a mix of those two is caught by the word
      // comparison in the loop below.
      if (raw.size() != static_cast<size_t>(first % 50 + 1) * 4) bad = true;
      for (size_t i = 0; i < raw.size(); i += 4)
        if (std::memcmp(raw.data() + i, &first, 4) != 0) bad = true;
    }
  };
  std::vector<std::thread> threads;
  // Reader id follows the names that writer id rewrites, so both pairs compete for the same values
  // as well as for the one lock.
  for (int id = 0; id < 2; ++id) threads.emplace_back(writer, id);
  for (int id = 0; id < 2; ++id) threads.emplace_back(reader, id);
  for (std::thread& t : threads) t.join();
  EXPECT_FALSE(bad);

  // The process registry has to let go of the file before a separate object can open it. By now
  // all threads are joined, so no key object is left in use.
  CloseRegistryFile();
  auto reg = OpenFile();
  ASSERT_TRUE(reg);
  EXPECT_TRUE(reg->CheckFile());
  for (int id = 0; id < 2; ++id) {
    int32_t key = reg->OpenKey(0, "W\\" + std::to_string(id));
    ASSERT_GT(key, 0);
    EXPECT_EQ(Names(*reg, key).size(), static_cast<size_t>(kNames));
    for (int n = 0; n < kNames; ++n) {
      // The last round that wrote name n. For n = 4: 299 - (295 % 8) = 292, and 292 % 8 is 4. For
      // n = 3 it is round 299 itself.
      const int last = (kRounds - 1) - ((kRounds - 1 - n) % kNames);
      TCellHolder expected(make(last));
      Bytes buffer(static_cast<size_t>(CellSize(expected.get())));
      ASSERT_TRUE(reg->ReadBuffer(key, "v" + std::to_string(n), buffer.data(), static_cast<int32_t>(buffer.size())));
      // The comparison covers the whole stored cell, not just its words; ReadBuffer has already
      // failed if the stored value is longer than expected.
      EXPECT_EQ(std::memcmp(buffer.data(), expected.get(), buffer.size()), 0);
    }
    int32_t scratch = reg->OpenKey(0, "Scratch\\" + std::to_string(id));
    // Each scratch key was deleted in the round that made it, so the parent must be empty.
    EXPECT_TRUE(Names(*reg, scratch).empty());
  }
}

}  // namespace
}  // namespace qx

namespace qx {
namespace {

// The file registry changes its file only at a flush: the process registry flushes a change by
// itself a moment later, so that a crash does not lose the settings of the whole run.
TEST_F(RegistryTest, AChangeOfTheProcessRegistryReachesTheFileWithoutAClose) {
  ASSERT_TRUE(OpenRegistryFile(path_));
  TCellHolder cell(StrCell("настройка-после-записи"));
  ASSERT_TRUE(RegFilePutCell("Flush\\Value", cell.get()));
  // The text lies in the file in code page 1251, so the UTF-8 literal has to be converted before
  // it is searched for in the raw bytes.
  const std::string marker = Utf8ToCp1251("настройка-после-записи");
  bool on_disk = false;
  // Looks every 50 ms, for about five seconds at most, and stops as soon as the text is found.
  // Nothing here flushes or closes the registry, so the text can reach the file only by the
  // registry's own delayed flush.
  for (int i = 0; i < 100 && !on_disk; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream file(path_, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    on_disk = bytes.find(marker) != std::string::npos;
  }
  EXPECT_TRUE(on_disk);
}

}  // namespace
}  // namespace qx
