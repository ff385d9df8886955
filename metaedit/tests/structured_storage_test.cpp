#include "metaedit/persist/structured_storage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "foundation/cells/cells.h"
#include "platform/files.h"
#include "platform/tests/test_support.h"

namespace qx {
namespace {

using PStorage = std::shared_ptr<IGpStructuredStorage>;

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}
uint32_t WordAt(const std::string& bytes, size_t offset) { return GetLE32(bytes.data() + offset); }

std::string ReadAll(TStream& stream) {
  std::string bytes(static_cast<size_t>(stream.Size()), '\0');
  stream.SetPosition(0);
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), stream.Size());
  return bytes;
}
void WriteFile(IGpStructuredStorage& storage, const std::string& path, const std::string& bytes) {
  auto file = storage.OpenFile(path, kStgCreateMode);
  file->SetSize(0);
  file->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}
std::string ReadFile(IGpStructuredStorage& storage, const std::string& path) {
  auto file = storage.OpenFile(path, kStgOpenMode);
  return ReadAll(*file);
}
std::vector<std::string> Names(const TStringList& list) {
  std::vector<std::string> names;
  for (int i = 0; i < list.Count(); ++i) names.push_back(list[i]);
  return names;
}

class StructuredStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakePrivateTempDir("stgt");
    previous_tmp_ = getenv("TMPDIR") ? getenv("TMPDIR") : "";
    setenv("TMPDIR", dir_.c_str(), 1);  // the compaction's temporary lands here, where we can see it
  }
  void TearDown() override {
    if (previous_tmp_.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", previous_tmp_.c_str(), 1);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Path(const std::string& name) const { return dir_ + name; }
  PStorage Open(const std::string& name = "s.stg") {
    PStorage storage = CreateStructuredStorage();
    const std::string path = Path(name);
    storage->Initialize(path, FileExists(path) ? kStgOpenMode : kStgCreateMode);
    return storage;
  }

  std::string dir_;
  std::string previous_tmp_;
};

TEST_F(StructuredStorageTest, ANewStorageIsTheExact2050ByteFile) {
  Open().reset();
  const std::string bytes = ReadBytes(Path("s.stg"));
  ASSERT_EQ(bytes.size(), 2050u);
  EXPECT_EQ(bytes.substr(0, 28), std::string("GpStructuredStorage file\r\n\x1a\0", 28));
  EXPECT_EQ(bytes.substr(28, 968), std::string(968, ' '));
  const std::pair<size_t, uint32_t> words[] = {{996, 3}, {1000, 0}, {1004, 1}, {1008, 4},
                                               {1012, 2}, {1016, 2}, {1020, 0x01000200}};
  for (auto [offset, value] : words) EXPECT_EQ(WordAt(bytes, offset), value) << "word at " << offset;
  // The FAT block chains the free blocks 4..257 upwards; blocks 2 and 3 end their chains.
  EXPECT_EQ(WordAt(bytes, 1024 + 4 * 0), 0u);   // block 2
  EXPECT_EQ(WordAt(bytes, 1024 + 4 * 1), 0u);   // block 3
  EXPECT_EQ(WordAt(bytes, 1024 + 4 * 2), 5u);   // block 4 -> 5
  EXPECT_EQ(WordAt(bytes, 1024 + 4 * 255), 0u); // block 257 ends the free chain
  EXPECT_EQ(bytes.substr(2048), std::string(2, '\0'));

  EXPECT_TRUE(CreateStructuredStorage()->IsStructuredStorage(Path("s.stg")));
  WriteBytes(Path("short"), std::string(1023, 'x'));
  EXPECT_FALSE(CreateStructuredStorage()->IsStructuredStorage(Path("short")));
  EXPECT_FALSE(CreateStructuredStorage()->IsStructuredStorage(Path("missing")));
}

TEST_F(StructuredStorageTest, FolderEntriesAreLaidOutAsStored) {
  {
    PStorage storage = Open();
    WriteFile(*storage, "\\Форма", "xyz");
  }
  const std::string bytes = ReadBytes(Path("s.stg"));
  // Root folder at block 2: name length, name in code page 1251, attributes, first block, size, end.
  const std::string root = bytes.substr(2048, 2 + 5 + 12 + 2);
  std::string expected("\x05\x00", 2);
  expected += "\xD4\xEE\xF0\xEC\xE0";
  expected += std::string("\0\0\0\0" "\x04\0\0\0" "\x03\0\0\0", 12);
  expected += std::string(2, '\0');
  EXPECT_EQ(root, expected);
  EXPECT_EQ(WordAt(bytes, 1016), 21u);  // root size
  EXPECT_EQ(bytes.substr(4 * 1024, 3), "xyz");
}

TEST_F(StructuredStorageTest, StreamsAcrossBlockBoundariesRoundTrip) {
  const size_t sizes[] = {0, 1, 1023, 1024, 1025, 2048, 5000, 300 * 1024};
  std::mt19937 random(7);
  std::vector<std::string> contents;
  {
    PStorage storage = Open();
    for (size_t size : sizes) {
      std::string bytes(size, '\0');
      for (char& c : bytes) c = static_cast<char>(random());
      contents.push_back(bytes);
      WriteFile(*storage, "\\d\\f" + std::to_string(size), bytes);
    }
  }
  const std::string file = ReadBytes(Path("s.stg"));
  ASSERT_GT(file.size(), 259u * 1024);
  // The second FAT block is block 258 and covers blocks 259..514.
  EXPECT_NE(WordAt(file, 258 * 1024), 0u);
  PStorage storage = Open();
  for (size_t i = 0; i < std::size(sizes); ++i) {
    EXPECT_EQ(ReadFile(*storage, "\\d\\f" + std::to_string(sizes[i])), contents[i]) << sizes[i];
  }
  // Positions, seeks and overwrites in the middle of a chain.
  auto stream = storage->OpenFile("\\d\\f5000", kStgOpenMode);
  EXPECT_EQ(stream->Seek(2048, soBeginning), 2048);
  stream->WriteBuffer("ABCD", 4);
  stream->SetPosition(2046);
  char got[8];
  stream->ReadBuffer(got, 8);
  EXPECT_EQ(std::string(got + 2, 4), "ABCD");
  EXPECT_EQ(ErrorText([&] { stream->Seek(5001, soBeginning); }),
            "TGpStructuredStorage: Trying to seek past the end of file (5001; 5000) in file f5000.");
  EXPECT_EQ(ErrorText([&] { stream->Seek(-1, soBeginning); }),
            "TGpStructuredStorage: Trying to seek before the first byte (-1) in file f5000.");
  stream->SetSize(1500);
  EXPECT_EQ(stream->Position(), 1500);
  stream.reset();
  EXPECT_EQ(ReadFile(*storage, "\\d\\f5000").size(), 1500u);
}

TEST_F(StructuredStorageTest, NamesPathsAndAttributes) {
  PStorage storage = Open();
  WriteFile(*storage, "\\Form", "1");
  EXPECT_TRUE(storage->FileExists("\\FORM"));
  WriteFile(*storage, "\\FORM", "2");  // the same entry
  TStringList names;
  storage->FileNames("\\", names);
  EXPECT_EQ(Names(names), std::vector<std::string>{"Form"});
  EXPECT_EQ(ReadFile(*storage, "\\form"), "2");

  auto info = storage->GetFileInfo("\\Form");
  ASSERT_TRUE(info);
  info->SetAttribute("Key", "upper");
  info->SetAttribute("key", "lower");
  EXPECT_EQ(info->GetAttribute("Key"), "upper");
  EXPECT_EQ(info->GetAttribute("key"), "lower");
  info->AttributeNames(names);
  EXPECT_EQ(Names(names), (std::vector<std::string>{"Key", "key"}));
  info->SetAttribute("Key", "");
  info->AttributeNames(names);
  EXPECT_EQ(Names(names), std::vector<std::string>{"key"});
  EXPECT_EQ(info->GetSize(), 1);

  // "/" is an ordinary character; a file where a folder is asked for, and the reverse.
  WriteFile(*storage, "\\a/b", "slash");
  storage->FileNames("\\", names);
  EXPECT_EQ(Names(names), (std::vector<std::string>{"Form", "a/b"}));
  EXPECT_EQ(ErrorText([&] { storage->CreateFolder("\\Form"); }), "Entry Form already exists with different attributes.");
  storage->CreateFolder("\\Dir\\Sub");
  EXPECT_EQ(ErrorText([&] { storage->OpenFile("\\Dir", kStgCreateMode); }), "Entry Dir already exists with different attributes.");
  EXPECT_EQ(ErrorText([&] { storage->CreateFolder("\\Dir\\Sub"); }), "Folder \\Dir\\Sub already exists");

  const std::pair<std::function<void()>, std::string> errors[] = {
      {[&] { storage->OpenFile("Form", kStgOpenMode); }, "Relative paths are not supported: Form"},
      {[&] { storage->OpenFile("\\Dir\\", kStgCreateMode); }, "Trying to open file with empty name"},
      {[&] { storage->OpenFile("\\nothing", kStgOpenMode); }, "File \\nothing doesn't exist."},
      {[&] { storage->GetFileInfo("\\Dir")->GetSize(); }, "File 'Dir' does not exist."},
  };
  for (const auto& [call, text] : errors) EXPECT_EQ(ErrorText(call), text);

  // A folder's info: attributes work.
  auto folder_info = storage->GetFileInfo("\\Dir\\");
  folder_info->SetAttribute("Caption", "Папка");
  EXPECT_EQ(storage->GetFileInfo("\\Dir")->GetAttribute("Caption"), "Папка");
  EXPECT_EQ(storage->GetFileInfo("\\none"), nullptr);
  // The root's info is the storage's own attribute file.
  storage->GetFileInfo("\\")->SetAttribute("Version", "3");
  storage.reset();
  EXPECT_EQ(ErrorText([&] { info->GetAttribute("key"); }), "Structured storage is already destroyed");

  storage = Open();
  EXPECT_EQ(storage->GetFileInfo("")->GetAttribute("Version"), "3");
  EXPECT_EQ(storage->GetFileInfo("\\Form")->GetAttribute("key"), "lower");
  EXPECT_EQ(storage->GetFileInfo("\\Dir")->GetAttribute("Caption"), "Папка");
}

TEST_F(StructuredStorageTest, FoldersListingsAndExistingFiles) {
  PStorage storage = Open();
  EXPECT_TRUE(storage->IsFolderEmpty("\\x\\y"));
  EXPECT_FALSE(storage->FolderExists("\\x"));  // IsFolderEmpty created nothing
  TStringList names;
  storage->FileNames("\\x\\y", names);  // a listing creates the folder
  EXPECT_EQ(names.Count(), 0);
  EXPECT_TRUE(storage->FolderExists("\\x\\y\\"));
  storage->FolderNames("\\x", names);
  EXPECT_EQ(Names(names), std::vector<std::string>{"y"});
  EXPECT_FALSE(storage->FileExists("\\x\\y"));

  WriteFile(*storage, "\\x\\f", "keep me");
  auto again = storage->OpenFile("\\x\\f", kStgCreateMode);  // create mode never cuts
  EXPECT_EQ(again->Size(), 7);
  EXPECT_EQ(ReadAll(*again), "keep me");
}

TEST_F(StructuredStorageTest, MoveWithinAndAcrossFolders) {
  PStorage storage = Open();
  WriteFile(*storage, "\\a\\one", "1");
  WriteFile(*storage, "\\a\\two", "2");
  WriteFile(*storage, "\\a\\three", "3");
  storage->GetFileInfo("\\a\\two")->SetAttribute("k", "v");
  TStringList names;

  storage->Move("\\a\\two", "\\a\\deux");  // in place
  storage->FileNames("\\a", names);
  EXPECT_EQ(Names(names), (std::vector<std::string>{"one", "deux", "three"}));
  EXPECT_EQ(storage->GetFileInfo("\\a\\deux")->GetAttribute("k"), "v");

  storage->Move("\\a\\deux", "\\b\\zwei");  // across: to the end of the other folder, attributes along
  storage->FileNames("\\a", names);
  EXPECT_EQ(Names(names), (std::vector<std::string>{"one", "three"}));
  EXPECT_EQ(ReadFile(*storage, "\\b\\zwei"), "2");
  EXPECT_EQ(storage->GetFileInfo("\\b\\zwei")->GetAttribute("k"), "v");
  EXPECT_EQ(storage->GetFileInfo("\\a\\one")->GetAttribute("k"), "");

  storage->Move("\\a\\", "\\c\\a2\\");  // a folder with its files
  EXPECT_FALSE(storage->FolderExists("\\a"));
  EXPECT_EQ(ReadFile(*storage, "\\c\\a2\\three"), "3");

  const std::pair<std::function<void()>, std::string> errors[] = {
      {[&] { storage->Move("\\none\\x", "\\y"); }, "Source folder \\none\\ does not exist"},
      {[&] { storage->Move("\\c\\x", "\\y"); }, "Source object \\c\\x does not exist"},
      {[&] { storage->Move("\\c\\a2\\one", "\\b\\zwei"); }, "Destination object \\b\\zwei already exists"},
      {[&] { storage->Move("\\c", "\\c\\a2\\inner"); }, "Cannot move folder \\c into itself"},
  };
  for (const auto& [call, text] : errors) EXPECT_EQ(ErrorText(call), text);

  storage.reset();
  storage = Open();
  EXPECT_EQ(ReadFile(*storage, "\\c\\a2\\one"), "1");
  EXPECT_EQ(ReadFile(*storage, "\\b\\zwei"), "2");
}

TEST_F(StructuredStorageTest, Delete) {
  PStorage storage = Open();
  WriteFile(*storage, "\\a\\b\\f", "x");
  WriteFile(*storage, "\\a\\b\\c\\g", "y");
  WriteFile(*storage, "\\a\\keep", "z");
  storage->GetFileInfo("\\a\\keep")->SetAttribute("k", "v");

  storage->Delete("\\a\\missing");  // nothing
  {
    auto open = storage->OpenFile("\\a\\b\\c\\g", kStgOpenMode);
    EXPECT_EQ(ErrorText([&] { storage->Delete("\\a\\b"); }),
              "Cannot delete folder \\a\\b\\/c because it contains open files.");
  }
  storage->Delete("\\a\\b\\");  // empties b, then removes it
  EXPECT_FALSE(storage->FolderExists("\\a\\b"));
  EXPECT_TRUE(storage->FileExists("\\a\\keep"));
  storage->Delete("\\a\\keep");  // the attribute file goes with it
  TStringList names;
  storage->Delete("\\");  // empties the root and keeps it
  EXPECT_TRUE(storage->IsFolderEmpty("\\"));
  EXPECT_TRUE(storage->FolderExists("\\"));
  storage.reset();
  // Every block came back to the free chain: the closing trim cuts the file after the root's
  // attribute block, the last one in use.
  EXPECT_EQ(ReadBytes(Path("s.stg")).size(), 4u * 1024);
}

TEST_F(StructuredStorageTest, ClosingTrimsWhollyFreeLastGroupsButNeverTheFirst) {
  {
    PStorage storage = Open();
    WriteFile(*storage, "\\small", "s");
    WriteFile(*storage, "\\big", std::string(600 * 1024, 'b'));  // on into the third group
    WriteFile(*storage, "\\tail", "t");                          // the third group's last used block
  }
  EXPECT_GT(FileSize(Path("s.stg")), 516 * 1024);
  {
    PStorage storage = Open();
    storage->Delete("\\big");
  }
  // The second group is wholly free, but the third still holds "tail": both stay.
  EXPECT_GT(FileSize(Path("s.stg")), 516 * 1024);
  {
    PStorage storage = Open();
    EXPECT_EQ(ReadFile(*storage, "\\tail"), "t");
    storage->Delete("\\tail");
  }
  // Now groups two and three are wholly free: the file ends before the second FAT block, and the free
  // blocks at the end of the first group are cut as well; the partly written last block of a live
  // stream is never cut.
  EXPECT_EQ(FileSize(Path("s.stg")), 5 * 1024);
  PStorage storage = Open();
  EXPECT_EQ(ReadFile(*storage, "\\small"), "s");
  WriteFile(*storage, "\\again", std::string(3000, 'a'));
  EXPECT_EQ(ReadFile(*storage, "\\again"), std::string(3000, 'a'));
}

TEST_F(StructuredStorageTest, CompactKeepsTreeContentsAndAttributesAndLeavesNoTemporary) {
  std::vector<std::pair<std::string, std::string>> files = {
      {"\\f1", std::string(5000, '1')}, {"\\d\\f2", "two"}, {"\\d\\e\\f3", std::string(70000, '3')}};
  PStorage storage = Open();
  WriteFile(*storage, "\\junk", std::string(400 * 1024, 'j'));
  for (auto& [path, bytes] : files) WriteFile(*storage, path, bytes);
  storage->GetFileInfo("\\")->SetAttribute("root", "r");
  storage->GetFileInfo("\\d")->SetAttribute("folder", "f");
  storage->GetFileInfo("\\d\\e\\f3")->SetAttribute("file", "3");
  storage->Delete("\\junk");
  struct stat before {};
  ASSERT_EQ(stat(Path("s.stg").c_str(), &before), 0);
  const int64_t size_before = storage->GetDataSize();
  storage->Compact();
  EXPECT_LT(storage->GetDataSize(), size_before);
  struct stat after {};
  ASSERT_EQ(stat(Path("s.stg").c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino);  // written beside the store and renamed over it

  auto check = [&](IGpStructuredStorage& s) {
    for (auto& [path, bytes] : files) EXPECT_EQ(ReadFile(s, path), bytes) << path;
    EXPECT_EQ(s.GetFileInfo("\\")->GetAttribute("root"), "r");
    EXPECT_EQ(s.GetFileInfo("\\d")->GetAttribute("folder"), "f");
    EXPECT_EQ(s.GetFileInfo("\\d\\e\\f3")->GetAttribute("file"), "3");
    TStringList names;
    s.FileNames("\\", names);
    EXPECT_EQ(Names(names), std::vector<std::string>{"f1"});
  };
  check(*storage);
  storage.reset();
  storage = Open();
  check(*storage);
  for (const TDirEntry& entry : ListDirectory(dir_)) {
    EXPECT_NE(entry.name.rfind("gss", 0), 0u) << "temporary left: " << entry.name;
    EXPECT_EQ(entry.name.find(".compact"), std::string::npos);
  }
  // An open stream would keep block numbers of the old image.
  auto open = storage->OpenFile("\\f1", kStgOpenMode);
  EXPECT_NE(ErrorText<EGpStructuredStorage>([&] { storage->Compact(); }), "<no error>");
}

TEST_F(StructuredStorageTest, AStorageOnACallersStream) {
  TMemoryStream memory;
  {
    PStorage storage = CreateStructuredStorage();
    storage->Initialize(memory);
    EXPECT_EQ(storage->GetStorageFileName(), "");
    EXPECT_EQ(ErrorText([&] { storage->Initialize(memory); }), "Already initialized");
    WriteFile(*storage, "\\x", std::string(3000, 'x'));
    WriteFile(*storage, "\\y", "y");
    storage->Delete("\\x");
    storage->Compact();
    EXPECT_EQ(ReadFile(*storage, "\\y"), "y");
  }
  EXPECT_TRUE(CreateStructuredStorage()->IsStructuredStorage(memory));
  PStorage storage = CreateStructuredStorage();
  storage->Initialize(memory);
  EXPECT_EQ(ReadFile(*storage, "\\y"), "y");
}

TEST_F(StructuredStorageTest, AShortFileIsMovedAsideAndASecondWriterIsRefused) {
  WriteBytes(Path("s.stg"), std::string(700, 'q'));
  {
    PStorage storage = Open();
    WriteFile(*storage, "\\f", "new");
    PStorage second = CreateStructuredStorage();
    const std::string error = ErrorText([&] { second->Initialize(Path("s.stg"), kStgOpenMode); });
    EXPECT_NE(error, "<no error>");
    // A reader may still look.
    EXPECT_TRUE(CreateStructuredStorage()->IsStructuredStorage(Path("s.stg")));
  }
  EXPECT_EQ(ReadBytes(Path("s.stg.damaged")), std::string(700, 'q'));
  PStorage storage = Open();
  EXPECT_EQ(ReadFile(*storage, "\\f"), "new");
}

TEST_F(StructuredStorageTest, SecondWriterGetsTheLockError) {
  PStorage storage = Open();
  // Another instance that asks to write meets the store's own error, whether the platform's sharing
  // refuses it first (the mode the callers use) or only the lock does (others not denied).
  const uint16_t modes[] = {kStgOpenMode, fmOpenReadWrite | fmShareDenyNone, fmOpenWrite | fmShareDenyWrite,
                            fmOpenReadWrite | fmShareExclusive};
  for (uint16_t mode : modes) {
    PStorage second = CreateStructuredStorage();
    EXPECT_EQ(ErrorText<EGpStructuredStorage>([&] { second->Initialize(Path("s.stg"), mode); }),
              "Хранилище \"" + Path("s.stg") + "\" уже открыто для записи другим экземпляром программы")
        << mode;
  }
  // Without a writer the refusal stays the platform's: a reader that denies writing does not make
  // the store look taken.
  storage.reset();
  auto reader = std::make_unique<TFileStream>(Path("s.stg"), fmOpenRead | fmShareDenyWrite);
  PStorage writer = CreateStructuredStorage();
  const std::string refused = ErrorText([&] { writer->Initialize(Path("s.stg"), kStgOpenMode); });
  EXPECT_EQ(refused.find("уже открыто для записи"), std::string::npos) << refused;
  EXPECT_NE(refused, "<no error>");
}

// Damaged files: each raises EGpStructuredStorage (or the stream's plain error) and never crashes,
// loops or reads outside the file.
TEST_F(StructuredStorageTest, DamagedFilesRaise) {
  {
    PStorage storage = Open();
    WriteFile(*storage, "\\d\\f", std::string(3000, 'f'));
    storage->GetFileInfo("\\d\\f")->SetAttribute("k", "v");
  }
  const std::string good = ReadBytes(Path("s.stg"));
  auto patch32 = [&](size_t offset, uint32_t value) {
    std::string bytes = good;
    PutLE32(bytes.data() + offset, value);
    return bytes;
  };
  // Block layout of the good file: 2 root, 3 root attributes, 4 folder d, 5.. file f, then f's attributes.
  const uint32_t root_size = WordAt(good, 1016);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"signature", [&] { std::string b = good; b[3] = 'X'; return b; }()},
      {"version", patch32(1020, 0x01000300)},
      {"root outside the table", patch32(1012, 9999)},
      {"root on the FAT block", patch32(1012, 1)},
      {"root size too large", patch32(1016, 0x90000000)},
      {"free head outside", patch32(1008, 70000)},
      {"link to a FAT block", patch32(1024 + 4 * (5 - 2), 1)},
      {"chain loops", patch32(1024 + 4 * (6 - 2), 5)},
      {"entry name past the folder", [&] { std::string b = good; b[2048] = '\x7f'; return b; }()},
      {"entry attributes", patch32(2048 + 2 + 1, 7)},
      {"entry first block", patch32(2048 + 2 + 1 + 4, 60000)},
      {"folder entry loops to root", patch32(2048 + 2 + 1 + 4, 2)},
      {"file size past chain", [&] {
         std::string b = good;
         // the file entry inside folder d (block 4): name "f"
         PutLE32(b.data() + 4 * 1024 + 2 + 1 + 8, 900000);
         return b;
       }()},
      {"cut inside the folder", good.substr(0, 2048 + root_size / 2)},
  };
  for (const auto& [name, bytes] : cases) {
    WriteBytes(Path("bad.stg"), bytes);
    std::string outcome = "opened";
    try {
      PStorage storage = CreateStructuredStorage();
      storage->Initialize(Path("bad.stg"), kStgOpenMode);
      TStringList names;
      storage->FolderNames("\\", names);
      std::string content = ReadFile(*storage, "\\d\\f");
      storage->GetFileInfo("\\d\\f")->GetAttribute("k");
      WriteFile(*storage, "\\d\\f", content + "more");
      storage->Delete("\\d\\");
    } catch (const Exception& e) {
      outcome = e.Message();
    }
    EXPECT_NE(outcome, "opened") << name;
  }
}

// A compaction whose closing trim meets a looping free chain has closed the storage: it raises, and
// so does every later call instead of working on a storage without a root.
TEST_F(StructuredStorageTest, CompactThatFailsToCloseLeavesTheStorageClosed) {
  {
    PStorage storage = Open();
    // The blocks of a freed in front of b's stay on the free chain when the file is trimmed.
    WriteFile(*storage, "\\a", std::string(5000, 'a'));
    WriteFile(*storage, "\\b", "b");
    storage->Delete("\\a");
  }
  std::string bytes = ReadBytes(Path("s.stg"));
  const uint32_t free_head = WordAt(bytes, 1008);
  ASSERT_GE(free_head, 2u);
  PutLE32(bytes.data() + 1024 + 4 * (free_head - 2), free_head);
  WriteBytes(Path("s.stg"), bytes);
  PStorage storage = Open();
  EXPECT_EQ(ErrorText<EGpStructuredStorage>([&] { storage->Compact(); }),
            "Structured storage is damaged: the free chain loops");
  const std::string closed = "Структурированное хранилище \"" + Path("s.stg") + "\" закрыто после ошибки";
  EXPECT_EQ(ErrorText<EGpStructuredStorage>([&] { storage->FileExists("\\a"); }), closed);
  EXPECT_EQ(ErrorText<EGpStructuredStorage>([&] { storage->GetFileInfo("\\"); }), closed);
  EXPECT_EQ(ErrorText<EGpStructuredStorage>([&] { storage->Compact(); }), closed);
}

// Mutated files under the sanitizers: each opens and works or raises.
TEST_F(StructuredStorageTest, RandomlyDamagedFilesNeverCrash) {
  {
    PStorage storage = Open();
    for (int i = 0; i < 6; ++i) WriteFile(*storage, "\\d" + std::to_string(i % 3) + "\\f" + std::to_string(i), std::string(700 * i, 'a' + i));
    storage->GetFileInfo("\\d1")->SetAttribute("k", "v");
  }
  const std::string good = ReadBytes(Path("s.stg"));
  std::mt19937 random(11);
  int raised = 0, worked = 0;
  for (int round = 0; round < 300; ++round) {
    std::string bytes = good;
    const int flips = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < flips; ++i) {
      // Damage the header words, the FAT and the folders more often than file contents.
      const size_t region = random() % 3;
      const size_t offset = region == 0 ? 996 + random() % 28 : region == 1 ? 1024 + random() % 1024 : random() % bytes.size();
      bytes[offset] = static_cast<char>(random());
    }
    TMemoryStream memory;
    memory.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    try {
      PStorage storage = CreateStructuredStorage();
      storage->Initialize(memory);
      TStringList folders, names;
      storage->FolderNames("\\", folders);
      for (int i = 0; i < folders.Count(); ++i) {
        storage->FileNames("\\" + folders[i], names);
        for (int j = 0; j < names.Count(); ++j) ReadFile(*storage, "\\" + folders[i] + "\\" + names[j]);
      }
      WriteFile(*storage, "\\new", std::string(2000, 'n'));
      storage->Delete("\\d0\\");
      ++worked;
    } catch (const Exception&) {
      ++raised;
    }
  }
  EXPECT_EQ(raised + worked, 300);
  EXPECT_GT(raised, 0);
}

}  // namespace
}  // namespace qx
