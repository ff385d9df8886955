// The client's self-update against the server half's two answers over a transport in memory: what is
// downloaded and in how many chunks, "files.lst", the updater for files in use and its clean-up, and
// the faults: a damaged or cut download and names that would leave the start-up folder. The updater
// program itself is started for real at the end.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/cells/errors.h"
#include "foundation/components/obj_maker.h"
#include "foundation/files/file_utils.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/streams.h"
#include "platform/tests/test_support.h"
#include "runtime/client/client_update.h"
#include "runtime/tests/file_bytes.h"
#include "runtime/tests/fn_handler.h"
#include "runtime/tests/memory_transport.h"

namespace qx {
namespace {

namespace fs = std::filesystem;



// Bytes of a size whose content depends on the seed.
std::string Bytes(size_t size, char seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7 % 251);
  return bytes;
}

// Every file below the folder, relative, sorted.
std::vector<std::string> FilesBelow(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (!entry.is_directory()) files.push_back(fs::relative(entry.path(), folder).string());
  std::sort(files.begin(), files.end());
  return files;
}

// A client folder (the start-up folder) and a server folder with "Client/Update" and "Client/Init",
// joined by two transports in memory; the server half answers commands 7 and 8 in its own folder.
class ClientUpdateTest : public ::testing::Test {
protected:
  void SetUp() override {
    saved_startup_ = StartupDir();
    root_ = MakePrivateTempDir("qxupdate");
    client_dir_ = root_ + "client";
    server_dir_ = root_ + "server";
    fs::create_directories(client_dir_);
    fs::create_directories(server_dir_);
    SetStartupDir(client_dir_);
    TMemoryTransport::Join(client_, server_);
    server_.HandleErrors = true;
    server_half_.Fn = [this](int32_t command, TObjMaker& params, TObjMaker* reply) {
      SetStartupDir(server_dir_);
      struct TBack {
        std::string dir;
        ~TBack() { SetStartupDir(dir); }
      } back{client_dir_};
      if (command == 7) {
        TObjHolder list(ServeFileList());
        if (EditList) {
          TFileList edited;
          edited.LoadFromObj(list.get());
          EditList(edited);
          list.reset(edited.ToObj());
        }
        reply->PutCell(1, list.release());
      }
      if (command == 8) {
        ++chunks_served_;
        if (chunks_served_ == LoseAtChunk) RaiseError("Соединение с сервером разорвано");
        TCellHolder chunk(ReadFileChunk(params.GetBool(1), params.GetStr(2), params.GetInt(3), params.GetInt(4)));
        if (SpoilChunk) CellData(chunk.get())[0] ^= 0x5A;
        reply->PutCell(1, chunk.release());
      }
    };
    server_.RegisterHandler("TAppLoginPlugin", server_half_.Method());
    connection_ = std::make_unique<TTransportConnection>(&client_, client_half_.Method(), "TAppLoginPlugin",
                                                         "TAppLoginPluginClient");
  }
  void TearDown() override {
    connection_.reset();
    SetStartupDir(saved_startup_);
    fs::remove_all(root_);
  }

  void ServerFile(const std::string& name, const std::string& bytes, bool init = false) {
    test::WriteFileBytes(server_dir_ + (init ? "/Client/Init/" : "/Client/Update/") + name, bytes);
  }
  void ClientFile(const std::string& name, const std::string& bytes) { test::WriteFileBytes(client_dir_ + "/" + name, bytes); }
  std::string ClientPath(const std::string& name) const { return client_dir_ + "/" + name; }
  std::string ListText() const { return test::ReadFileBytes(ClientPath("files.lst")); }

  // An update whose updater start and notice are recorded; the chunks asked for are collected.
  std::unique_ptr<TClientUpdate> MakeUpdate() {
    auto update = std::make_unique<TClientUpdate>(*connection_);
    update->StartProcess = [this](const std::vector<std::string>& argv) { started_.push_back(argv); };
    update->ShowRestartNotice = [this] { ++notices_; };
    update->UpdaterProgram = QX_UPDATER;
    update->OnChunk = [this](const std::string& name, int32_t offset, int32_t size) {
      chunks_.push_back(name + " " + std::to_string(offset) + " " + std::to_string(size));
    };
    return update;
  }

  std::function<void(TFileList& list)> EditList;
  int LoseAtChunk = 0;
  bool SpoilChunk = false;

  std::string root_, client_dir_, server_dir_, saved_startup_;
  TMemoryTransport client_{nullptr}, server_{nullptr};
  test::TFnHandler server_half_, client_half_;
  std::unique_ptr<TTransportConnection> connection_;
  int chunks_served_ = 0;
  std::vector<std::string> chunks_;
  std::vector<std::vector<std::string>> started_;
  int notices_ = 0;
};

TEST_F(ClientUpdateTest, FilesGoInChunksOfAtMost51200Bytes) {
  struct Case {
    size_t size;
    std::vector<std::string> chunks;
  };
  const Case cases[] = {
      {0, {}},
      {1, {"f 0 1"}},
      {51200, {"f 0 51200"}},
      {51201, {"f 0 51200", "f 51200 1"}},
      {102401, {"f 0 51200", "f 51200 51200", "f 102400 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string bytes = Bytes(c.size, static_cast<char>(c.size % 13));
    ServerFile("f", bytes);
    chunks_.clear();
    fs::remove(ClientPath("files.lst"));
    fs::remove(ClientPath("f"));
    EXPECT_FALSE(MakeUpdate()->Run()) << "nothing in use: no restart";
    EXPECT_EQ(chunks_, c.chunks);
    EXPECT_TRUE(test::ReadFileBytes(ClientPath("f")) == bytes);
    EXPECT_EQ(ListText(), "f " + std::to_string(c.size) + " " + MD5ToHex(MD5Buffer(bytes.data(), bytes.size())) + "\r\n");
  }
  EXPECT_TRUE(started_.empty());
  EXPECT_EQ(notices_, 0);
}

// What is downloaded, with and without "files.lst": the list is trusted for what it holds, a file it
// does not hold is compared by content, and an init file is only ever installed when it is missing.
TEST_F(ClientUpdateTest, OnlyWhatDiffersIsDownloadedAndInitFilesOnlyWhenMissing) {
  enum TListed { lsNone, lsOld, lsServer };
  struct Case {
    const char* what;
    bool init;
    const char* local;  // nil: no local copy
    TListed listed;     // the entry "files.lst" has for the file
    bool downloaded;
  };
  const Case cases[] = {
      {"update, missing", false, nullptr, lsNone, true},
      {"update, same content, no list entry", false, "new", lsNone, false},
      {"update, other content, no list entry", false, "old", lsNone, true},
      {"update, listed with an old digest", false, "new", lsOld, true},
      {"update, listed as the server's (the list is trusted)", false, "old", lsServer, false},
      {"init, missing", true, nullptr, lsNone, true},
      {"init, changed by the user", true, "mine", lsNone, false},
      {"init, listed with an old digest", true, "mine", lsOld, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(server_dir_ + "/Client");
    fs::remove_all(client_dir_);
    fs::create_directories(client_dir_);
    ServerFile("sub/file.txt", "new", c.init);
    if (c.local != nullptr) ClientFile("sub/file.txt", c.local);
    const std::string old_md5 = MD5ToHex(MD5String("old"));
    const std::string new_md5 = MD5ToHex(MD5String("new"));
    // Another listed file keeps the list in use for every case.
    ClientFile("other.txt", "x");
    std::string list = "other.txt 1 " + MD5ToHex(MD5String("x")) + "\r\n";
    if (c.listed == lsOld) list += "sub\\file.txt 3 " + old_md5 + "\r\n";
    if (c.listed == lsServer) list += "sub\\file.txt 3 " + new_md5 + "\r\n";
    ClientFile("files.lst", list);
    chunks_.clear();
    MakeUpdate()->Run();
    EXPECT_EQ(!chunks_.empty(), c.downloaded);
    const std::string expected = c.downloaded ? "new" : (c.local != nullptr ? c.local : "");
    EXPECT_EQ(test::ReadFileBytes(ClientPath("sub/file.txt")), expected);
    // Nothing downloaded: the list stays as it was.
    EXPECT_EQ(ListText(), c.downloaded ? "sub\\file.txt 3 " + new_md5 + "\r\n" : list);
  }
}

TEST_F(ClientUpdateTest, FilesLstKeepsNamesWithBlanksAndSkipsWhatItCannotRead) {
  const std::string md5 = MD5ToHex(MD5String("abc"));
  struct Case {
    std::string line;
    std::string name;  // empty: the line is skipped
    int32_t size;
  };
  const Case cases[] = {
      {"Папка с пробелами\\имя  файла.txt 3 " + md5, "Папка с пробелами\\имя  файла.txt", 3},
      {"a 0 " + md5, "a", 0},
      {"a 3 " + MD5ToHex(MD5String("abc")).substr(1), "", 0},       // 31 digits
      {"a 3 " + std::string(32, 'a'), "", 0},                         // lower case
      {"a 99999999999 " + md5, "", 0},                                 // no 32-bit size
      {"a -3 " + md5, "", 0},
      {"3 " + md5, "", 0},                                              // no name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The file holds code page 1251 text.
    ClientFile("files.lst", Utf8ToCp1251(c.line + "\r\n"));
    TFileList list;
    list.LoadFromFile(ClientPath("files.lst"));
    ASSERT_EQ(list.Count(), c.name.empty() ? 0 : 1);
    if (c.name.empty()) continue;
    EXPECT_EQ(list.Items(0)->Name, c.name);
    EXPECT_EQ(list.Items(0)->Size, c.size);
    // Written back, the line is the same.
    list.SaveToFile(ClientPath("again.lst"));
    EXPECT_EQ(test::ReadFileBytes(ClientPath("again.lst")), Utf8ToCp1251(c.line + "\r\n"));
  }
  // A name with blanks from the server survives a whole update and the next one.
  ServerFile("с пробелом/a b.txt", "abc");
  EXPECT_FALSE(MakeUpdate()->Run());
  EXPECT_EQ(test::ReadFileBytes(ClientPath("с пробелом/a b.txt")), "abc");
  chunks_.clear();
  MakeUpdate()->Run();
  EXPECT_TRUE(chunks_.empty());
}

TEST_F(ClientUpdateTest, TheListBlobCarriesItsFieldsAndMissingOnesReadAsEmpty) {
  TFileList list;
  auto info = std::make_unique<TFileInfo>();
  info->Name = "a\\b.txt";
  info->Size = 3;
  info->Digest = MD5String("abc");
  info->IsInit = true;
  list.Add(info.release());
  TObjHolder blob(list.ToObj());
  TFileList back;
  back.LoadFromObj(blob.get());
  ASSERT_EQ(back.Count(), 1);
  EXPECT_TRUE(back.Items(0)->SameAs(*list.Items(0)));
  EXPECT_TRUE(back.Items(0)->IsInit);
  EXPECT_FALSE(back.Items(0)->HasSha256);
  // Only the name: zero digest, size 0, not an init file.
  TObjMaker maker = TObjMaker::CreateNew();
  {
    TMakerLevel item(maker, 1);
    maker.PutStr(1, "x");
  }
  TObjHolder bare(maker.ExtractObj(true));
  TFileList partial;
  partial.LoadFromObj(bare.get());
  ASSERT_EQ(partial.Count(), 1);
  EXPECT_TRUE(MD5IsEmpty(partial.Items(0)->Digest));
  EXPECT_EQ(partial.Items(0)->Size, 0);
  EXPECT_FALSE(partial.Items(0)->IsInit);
  // Damaged bytes are refused before anything reads them.
  TCellHolder damaged(CellClone(blob.get()));
  CellData(damaged.get())[2] ^= 0x7F;
  TFileList none;
  EXPECT_THROW(none.LoadFromObj(damaged.get()), EQXException);
}

// A file in use is downloaded to a unique "tmp.$$$" and handed to the updater, which is copied to a
// unique "updater.$$$" of mode 0700 and started with its path, the program's and the pairs.
TEST_F(ClientUpdateTest, AFileInUseGoesThroughTheUpdater) {
  ServerFile("busy.bin", "new busy");
  ServerFile("free.txt", "new free");
  ClientFile("busy.bin", "old busy");
  ClientFile("tmp.$$$", "someone's");
  ClientFile("updater.$$$", "an older updater");
  auto update = MakeUpdate();
  TFileStream lock(ClientPath("busy.bin"), fmOpenRead | fmShareDenyWrite);
  ASSERT_TRUE(update->TargetInUse(ClientPath("busy.bin")));
  EXPECT_TRUE(update->Run());
  EXPECT_EQ(notices_, 1);
  ASSERT_EQ(started_.size(), 1u);
  const std::string updater = client_dir_ + "/updater_1.$$$";
  const std::string temp = client_dir_ + "/tmp_1.$$$";
  std::error_code error;
  const std::string program = fs::read_symlink("/proc/self/exe", error).string();
  EXPECT_EQ(started_[0], (std::vector<std::string>{updater, program, temp, ClientPath("busy.bin")}));
  EXPECT_EQ(test::ReadFileBytes(updater), test::ReadFileBytes(QX_UPDATER));
  struct stat st {};
  ASSERT_EQ(::stat(updater.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(test::ReadFileBytes(temp), "new busy");
  EXPECT_EQ(test::ReadFileBytes(ClientPath("busy.bin")), "old busy") << "the updater replaces it";
  EXPECT_EQ(test::ReadFileBytes(ClientPath("tmp.$$$")), "someone's");
  EXPECT_EQ(test::ReadFileBytes(ClientPath("free.txt")), "new free") << "a free file is replaced at once";
  // The list holds only what is in place: the busy file is compared by content next time.
  EXPECT_EQ(ListText(), "free.txt 8 " + MD5ToHex(MD5String("new free")) + "\r\n");
}

TEST_F(ClientUpdateTest, RemoveOldUpdatersDeletesOnlyUpdaterCopiesAndDownloadsLeftForThem) {
  struct Case {
    const char* name;
    bool deleted;
  };
  const Case cases[] = {
      {"updater.$$$", true}, {"updater_1.$$$", true}, {"UPDATER_7.$$$", true},
      {"updater.exe", false}, {"myupdater.$$$", false}, {"tmp.$$$", true},
      {"tmp_2.$$$", true},    {"tmpx.$$$", false},     {"tmp.txt", false}, {"tmp_a.$$$", false},
  };
  for (const Case& c : cases) ClientFile(c.name, "x");
  RemoveOldUpdaters();
  for (const Case& c : cases) EXPECT_EQ(FileExists(ClientPath(c.name)), !c.deleted) << c.name;
}

// What a killed run left beside a target goes at the next update, nothing else; a file new to the
// client arrives readable for everyone as shipped files are, a replaced one keeps its permissions.
TEST_F(ClientUpdateTest, LeftoverDownloadsGoAndNewFilesGetTheShippedPermissions) {
  ServerFile("readme.txt", "new text");
  ServerFile("bin/tool", "new tool");
  ClientFile("bin/tool", "old tool");
  ::chmod(ClientPath("bin/tool").c_str(), 0750);
  const struct {
    const char* name;
    bool deleted;
  } leftovers[] = {
      {"readme.txt.$$$", true}, {"readme.txt_3.$$$", true}, {"bin/tool.$$$", true},
      {"readme.txt_x.$$$", false}, {"other.$$$", false}, {"readme.txt.old", false},
  };
  for (const auto& l : leftovers) ClientFile(l.name, "part");
  EXPECT_FALSE(MakeUpdate()->Run());
  for (const auto& l : leftovers) EXPECT_EQ(FileExists(ClientPath(l.name)), !l.deleted) << l.name;
  const struct {
    const char* name;
    unsigned mode;
  } modes[] = {{"readme.txt", 0644}, {"bin/tool", 0750}};
  for (const auto& m : modes) {
    struct stat st {};
    ASSERT_EQ(::stat(ClientPath(m.name).c_str(), &st), 0) << m.name;
    EXPECT_EQ(st.st_mode & 0777, m.mode) << m.name;
  }
  EXPECT_EQ(test::ReadFileBytes(ClientPath("readme.txt")), "new text");
}

// A damaged or cut download fails the update: the old file stays, no temporary file is left, and
// "files.lst" is not rewritten.
TEST_F(ClientUpdateTest, ABadDownloadLeavesTheOldFileAndTheList) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* error;
  };
  const Case cases[] = {
      {"the bytes differ from the digest", [this] { SpoilChunk = true; }, "получен с ошибкой"},
      {"the list's digest is not the file's",
       [this] { EditList = [](TFileList& list) { list.Items(0)->Digest = MD5String("other"); list.Items(0)->HasSha256 = false; }; },
       "получен с ошибкой"},
      {"the list's SHA-256 is not the file's",
       [this] { EditList = [](TFileList& list) { list.Items(0)->Sha256[0] ^= 1; }; }, "получен с ошибкой"},
      {"the connection lost in the second chunk", [this] { LoseAtChunk = 2; }, "Соединение с сервером разорвано"},
      {"a list that says the file is longer",
       [this] { EditList = [](TFileList& list) { list.Items(0)->Size += 10; }; }, ""},
  };
  const std::string old_list = "big.bin 3 " + MD5ToHex(MD5String("old")) + "\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServerFile("big.bin", Bytes(60000, 'n'));
    ClientFile("big.bin", "old");
    ClientFile("files.lst", old_list);
    SpoilChunk = false;
    LoseAtChunk = 0;
    chunks_served_ = 0;
    EditList = nullptr;
    c.arrange();
    try {
      MakeUpdate()->Run();
      ADD_FAILURE() << "no error";
    } catch (const EQXException& e) {
      EXPECT_NE(e.Message().find(c.error), std::string::npos) << e.Message();
    }
    EXPECT_EQ(test::ReadFileBytes(ClientPath("big.bin")), "old");
    EXPECT_EQ(ListText(), old_list);
    EXPECT_EQ(FilesBelow(client_dir_), (std::vector<std::string>{"big.bin", "files.lst"}));
  }
}

// Names that could leave the folder are refused by both halves before anything is written.
TEST_F(ClientUpdateTest, NamesThatLeaveTheFolderAreRefusedAndNothingIsWritten) {
  fs::create_directories(root_ + "outside");
  fs::create_directory_symlink(root_ + "outside", client_dir_ + "/link");
  const char* const names[] = {
      "..\\..\\x", "../x", "/etc/x", "\\x", "a\\..\\..\\x", "C:\\x", "a\\\\b", ".\\x", "a/./b", "", "link\\x",
  };
  for (const char* name : names) {
    SCOPED_TRACE(name);
    EXPECT_THROW(ResolveUpdateName(client_dir_, name), EQXException);
    ServerFile("x", "payload");
    EditList = [name](TFileList& list) {
      list.Items(0)->Name = name;
    };
    // A good file listed first is not written either.
    ServerFile("a_first", "good");
    try {
      MakeUpdate()->Run();
      ADD_FAILURE() << "accepted";
    } catch (const EQXException& e) {
      EXPECT_EQ(e.Message(), std::string("Недопустимое имя файла: ") + name);
    }
    EXPECT_EQ(FilesBelow(client_dir_), std::vector<std::string>{}) << "the link leads to an empty folder";
    EXPECT_TRUE(fs::is_empty(root_ + "outside"));
    EXPECT_FALSE(FileExists("/etc/x"));
    // The server half refuses them as well.
    SetStartupDir(server_dir_);
    EXPECT_ANY_THROW(TCellHolder(ReadFileChunk(false, name, 0, 1)));
    SetStartupDir(client_dir_);
  }
  EXPECT_EQ(ResolveUpdateName(client_dir_, "a b\\c.txt"), client_dir_ + "/a b/c.txt");
}

TEST_F(ClientUpdateTest, TheServerHalfReadsOnlyTheAskedPartOfAnOfferedFile) {
  ServerFile("f.bin", "0123456789");
  ServerFile("f.bin", "init", true);
  SetStartupDir(server_dir_);
  struct Case {
    bool init;
    int32_t offset;
    int32_t size;
    const char* bytes;  // nil: refused
  };
  const Case cases[] = {
      {false, 0, 10, "0123456789"}, {false, 3, 2, "34"}, {true, 0, 4, "init"}, {false, 8, 3, nullptr},
      {false, -1, 2, nullptr},      {false, 0, 0, nullptr}, {false, 0, 51201, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + " " + std::to_string(c.size));
    if (c.bytes == nullptr) {
      EXPECT_ANY_THROW(TCellHolder(ReadFileChunk(c.init, "f.bin", c.offset, c.size)));
      continue;
    }
    TCellHolder chunk(ReadFileChunk(c.init, "f.bin", c.offset, c.size));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(CellData(chunk.get())), CellDataSize(chunk.get())), c.bytes);
  }
  // Both folders are offered, Update first; a file in both is listed twice.
  TObjHolder blob(ServeFileList());
  TFileList list;
  list.LoadFromObj(blob.get());
  ASSERT_EQ(list.Count(), 2);
  EXPECT_FALSE(list.Items(0)->IsInit);
  EXPECT_TRUE(list.Items(1)->IsInit);
  EXPECT_EQ(list.Items(0)->Name, "f.bin");
  EXPECT_TRUE(list.Items(0)->HasSha256);
  SetStartupDir(client_dir_);
}

// The real updater: it replaces each target by its temporary file and starts the program again; a
// wrong command line ends it with 2.
TEST_F(ClientUpdateTest, TheUpdaterReplacesTheTargetsAndStartsTheProgramAgain) {
  ClientFile("a.txt", "old a");
  ClientFile("tmp.$$$", "new a");
  ClientFile("sub/b.txt", "old b");
  ClientFile("tmp_1.$$$", "new b");
  const std::string program = ClientPath("program.sh");
  ClientFile("program.sh", "#!/bin/sh\npwd -P > restarted\n");
  ::chmod(program.c_str(), 0700);
  TSpawnOptions options;
  options.folder = client_dir_;
  const pid_t pid = SpawnProcess(QX_UPDATER,
                                 {QX_UPDATER, program, ClientPath("tmp.$$$"), ClientPath("a.txt"),
                                  ClientPath("tmp_1.$$$"), ClientPath("sub/b.txt")},
                                 options);
  int code = -1;
  ASSERT_TRUE(WaitProcess(pid, &code));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(test::ReadFileBytes(ClientPath("a.txt")), "new a");
  EXPECT_EQ(test::ReadFileBytes(ClientPath("sub/b.txt")), "new b");
  EXPECT_FALSE(FileExists(ClientPath("tmp.$$$")));
  EXPECT_EQ(test::ReadFileBytes(ClientPath("restarted")), fs::canonical(client_dir_).string() + "\n") << "in the start-up folder";
  const pid_t wrong = SpawnProcess(QX_UPDATER, {QX_UPDATER, program, ClientPath("a.txt")});
  ASSERT_TRUE(WaitProcess(wrong, &code));
  EXPECT_EQ(code, 2);
}

// The updater waits while the program that started it still runs: here the program is the shell,
// which starts the updater and goes on for two seconds; started again, the shell reads no input and
// ends.
TEST_F(ClientUpdateTest, TheUpdaterWaitsUntilTheProgramThatStartedItHasEnded) {
  ClientFile("a.txt", "old a");
  ClientFile("tmp.$$$", "new a");
  const std::string line = std::string("\"") + QX_UPDATER + "\" /bin/sh '" + ClientPath("tmp.$$$") + "' '" +
                           ClientPath("a.txt") + "' </dev/null & sleep 2";
  TSpawnOptions options;
  options.folder = client_dir_;
  const pid_t shell = SpawnProcess("/bin/sh", {"/bin/sh", "-c", line}, options);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(test::ReadFileBytes(ClientPath("a.txt")), "old a") << "the program still runs";
  int code = -1;
  ASSERT_TRUE(WaitProcess(shell, &code));
  bool replaced = false;
  for (int i = 0; i < 100 && !replaced; ++i) {
    replaced = test::ReadFileBytes(ClientPath("a.txt")) == "new a";
    if (!replaced) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(replaced);
}

}  // namespace
}  // namespace qx
