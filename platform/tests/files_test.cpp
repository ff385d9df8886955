/*
 * Runs the file helpers against a real file system, and the path and mask helpers against tables
 * of text. Tests that need files use the FilesTest fixture, which gives each of them a temporary
 * folder of its own; they set up and inspect files there mostly with standard streams and POSIX
 * calls, so a helper is not judged by its own counterpart. The rest cover writing in full to a
 * descriptor and loading a shared library, with a pipe and the system's zlib as the other side.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dynlib.h"
#include "platform/exceptions.h"

namespace qx {
namespace {

// gtest builds a new fixture object for each test and runs TearDown even after a failed ASSERT, so
// tests neither see each other's files nor leave them behind.
class FilesTest : public ::testing::Test {
protected:
  void SetUp() override { dir_ = MakePrivateTempDir("qxfiles"); }
  // remove_all deletes symbolic links themselves and does not follow them, which matters for the
  // tests that create some.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Plain concatenation: dir_ has to end in '/', and backslashes in name reach the function under
  // test unchanged.
  std::string Path(const std::string& name) const { return dir_ + name; }

  // Replaces earlier content. The temporary stream is closed at the end of the statement, so the
  // data is in the file before the next call looks at it.
  void Put(const std::string& name, const std::string& content) const {
    std::ofstream(Path(name), std::ios::binary) << content;
  }
  // A file that cannot be opened reads as "", so an empty result alone does not show that the file
  // exists.
  std::string Get(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Permission bits of the file a path leads to, links followed; 0 if stat fails.
  static mode_t Mode(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }

  std::string dir_;
};

TEST(FilePathText, Table) {
  using Fn = std::function<std::string(const std::string&)>;
  struct Case {
    const char* what;
    Fn fn;
    std::string in;
    std::string out;
  };
  // The lambdas bring the functions to one signature, so that a single table can hold them;
  // ChangeFileExt gets its second argument fixed here.
  const Fn norm = [](const std::string& s) { return NormalizePath(s); };
  const Fn incl = [](const std::string& s) { return IncludeTrailingPathDelimiter(s); };
  const Fn excl = [](const std::string& s) { return ExcludeTrailingPathDelimiter(s); };
  const Fn path = [](const std::string& s) { return ExtractFilePath(s); };
  const Fn name = [](const std::string& s) { return ExtractFileName(s); };
  const Fn ext = [](const std::string& s) { return ExtractFileExt(s); };
  const Fn chext = [](const std::string& s) { return ChangeFileExt(s, ".bak"); };
  // Backslashes come out as '/' whatever else the function does. An extension is looked for after
  // the last separator alone, so "dir.d/file" has none and ChangeFileExt appends one. The root "/"
  // keeps its delimiter, as without it the path would be empty.
  const Case cases[] = {
      {"norm", norm, "Client\\Update\\meta", "Client/Update/meta"},
      {"incl", incl, "a\\b", "a/b/"},
      {"incl", incl, "a/b/", "a/b/"},
      {"incl", incl, "", "/"},
      {"excl", excl, "a\\b\\", "a/b"},
      {"excl", excl, "a/b", "a/b"},
      {"excl", excl, "/", "/"},
      {"path", path, "R\\blobs\\00001.dat", "R/blobs/"},
      {"path", path, "name.txt", ""},
      {"path", path, "/name.txt", "/"},
      {"name", name, "R\\blobs\\00001.dat", "00001.dat"},
      {"name", name, "a/b/", ""},
      {"ext", ext, "a/b.tar.gz", ".gz"},
      {"ext", ext, "dir.d/file", ""},
      {"ext", ext, "dir.d\\file", ""},
      {"ext", ext, "x/.hidden", ".hidden"},
      {"chext", chext, "a\\log.txt", "a/log.bak"},
      {"chext", chext, "dir.d/file", "dir.d/file.bak"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.fn(c.in), c.out) << c.what << "(" << c.in << ")";
}

TEST(FilePathText, ExpandFileName) {
  const std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(ExpandFileName("x\\y.txt"), cwd + "/x/y.txt");
  EXPECT_EQ(ExpandFileName("/a/./b/../c"), "/a/c");
  // A trailing delimiter survives the expansion.
  EXPECT_EQ(ExpandFileName("/a/b/"), "/a/b/");
  // Going up from the root stays at the root.
  EXPECT_EQ(ExpandFileName("/../.."), "/");
  // An empty name stays empty and does not turn into the current folder.
  EXPECT_EQ(ExpandFileName(""), "");
}

TEST(FileMask, Table) {
  struct Case {
    const char* name;
    const char* mask;
    bool match;
  };
  // "*.*" also matches names without a dot, and an empty mask matches too. "?" needs exactly one
  // character, so "?.txt" refuses ".txt". "abcabd" against "*abd" needs a retry: the star first
  // stops before "abc", fails at the 'c' and has to take in more.
  const Case cases[] = {
      {"a.txt", "*.*", true},      {"noext", "*.*", true},     {"noext", "*", true},
      {"A.TXT", "*.txt", true},    {"a.txt.bak", "*.txt", false}, {"a.txt", "?.txt", true},
      {"ab.txt", "?.txt", false},  {".txt", "?.txt", false},   {"00012.dat", "000??.dat", true},
      {"abcabd", "*abd", true},    {"abcabd", "a*c", false},   {"x", "", true},
      {"Qx_1.log", "qx_*.LOG", true}, {"a", "a*", true},       {"", "?", false},
      // Cyrillic letters fold as Windows masks do; "?" takes one character of two bytes.
      {"Ошибка 12.png", "*ошибка*.*", true}, {"ОШИБКА.txt", "*ошибка*", true},
      {"ЁЖ.log", "ёж.LOG", true},  {"я.txt", "?.txt", true},   {"яя.txt", "?.txt", false},
      {"ошибкa.txt", "*ошибка*", false},  // the last letter is a Latin "a"
      {"\xff.x", "\xfe.x", false}, {"\xff.x", "?.x", true},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << c.name << " ~ " << c.mask;
}

TEST_F(FilesTest, ListDirectorySortedCaseInsensitively) {
  // Five bytes in each file, which the size check at the end relies on.
  for (const char* n : {"b.txt", "A.txt", "a2.txt", "C.dat", "_x.txt", "B1.TXT"}) Put(n, "12345");
  ASSERT_TRUE(CreateDir(Path("Sub")));
  ASSERT_EQ(::symlink(Path("Sub").c_str(), Path("link").c_str()), 0);

  auto names = [](const std::vector<TDirEntry>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.name);
    return out;
  };
  using V = std::vector<std::string>;
  // Sorting by bytes would give another order: capitals come before '_' there, and '_' before
  // small letters, so "B1.TXT" would precede "_x.txt" and "a2.txt".
  EXPECT_EQ(names(ListDirectory(dir_, "*.*")), (V{"_x.txt", "A.txt", "a2.txt", "b.txt", "B1.TXT", "C.dat", "link", "Sub"}));
  EXPECT_EQ(names(ListDirectory(dir_, "*.txt")), (V{"_x.txt", "A.txt", "a2.txt", "b.txt", "B1.TXT"}));
  EXPECT_EQ(names(ListDirectory(dir_, "?.TXT")), (V{"A.txt", "b.txt"}));
  // A missing folder gives an empty list, not an exception.
  EXPECT_TRUE(ListDirectory(Path("missing"), "*").empty());

  for (const TDirEntry& e : ListDirectory(dir_)) {
    SCOPED_TRACE(e.name);
    if (e.name == "Sub") {
      EXPECT_TRUE(e.is_dir);
    } else if (e.name == "link") {
      // The entry describes the link itself, not the folder it points to.
      EXPECT_TRUE(e.is_link);
      EXPECT_FALSE(e.is_dir);  // a link to a folder is not walked into
    } else {
      EXPECT_FALSE(e.is_dir || e.is_link);
      EXPECT_EQ(e.size, 5);
    }
  }
}

TEST_F(FilesTest, ForceDirectoriesNested) {
  // Mixed separators and a trailing one are accepted, and the missing parents are created along
  // the way.
  EXPECT_TRUE(ForceDirectories(Path("a\\b/c\\")));
  EXPECT_TRUE(DirectoryExists(Path("a/b/c")));
  EXPECT_TRUE(ForceDirectories(Path("a/b/c")));  // already there
  Put("file", "x");
  // A regular file stands where a parent folder would have to be.
  EXPECT_FALSE(ForceDirectories(Path("file/d")));
  EXPECT_FALSE(ForceDirectories(""));
  EXPECT_TRUE(RemoveDir(Path("a/b/c")));
  // It still holds "b": RemoveDir does not delete recursively.
  EXPECT_FALSE(RemoveDir(Path("a")));  // not empty
}

TEST_F(FilesTest, ExistenceDeleteAndRename) {
  Put("f", "one");
  Put("g", "two");
  ASSERT_TRUE(CreateDir(Path("d")));
  EXPECT_TRUE(FileExists(Path("f")));
  // Each of the two existence checks answers false for the other kind.
  EXPECT_FALSE(FileExists(Path("d")));
  EXPECT_TRUE(DirectoryExists(Path("d\\")));
  EXPECT_FALSE(DirectoryExists(Path("f")));

  EXPECT_TRUE(RenameFile(Path("f"), Path("g")));  // replaces the target
  EXPECT_EQ(Get("g"), "one");
  EXPECT_FALSE(FileExists(Path("f")));

  EXPECT_FALSE(DeleteFile(Path("d")));
  ASSERT_EQ(::symlink(Path("g").c_str(), Path("lnk").c_str()), 0);
  // Deletes the link and leaves its target "g", as the next line shows.
  EXPECT_TRUE(DeleteFile(Path("lnk")));
  EXPECT_TRUE(FileExists(Path("g")));
  EXPECT_TRUE(DeleteFile(Path("g")));
  EXPECT_FALSE(DeleteFile(Path("g")));
}

TEST_F(FilesTest, CopyFileKeepsDataModeAndTime) {
  std::string data(100000, 'q');
  // A zero byte in the middle would cut the copy short if the data were handled as a C string.
  data[777] = '\0';
  Put("src", data);
  ASSERT_EQ(::chmod(Path("src").c_str(), 0640), 0);
  // The 250 microseconds show that the copy keeps the part below a second.
  const TFileTime when = TFileTime(std::chrono::seconds(1000000000)) + std::chrono::microseconds(250);
  ASSERT_TRUE(FileSetModified(Path("src"), when));

  // With true as the last argument an existing target makes the copy fail and stays as it was;
  // with false it is overwritten.
  EXPECT_TRUE(CopyFile(Path("src"), Path("dst"), true));
  EXPECT_EQ(Get("dst"), data);
  EXPECT_EQ(Mode(Path("dst")), 0640u);
  EXPECT_EQ(FileGetModified(Path("dst")), when);

  Put("other", "short");
  EXPECT_FALSE(CopyFile(Path("other"), Path("dst"), true));
  EXPECT_EQ(Get("dst"), data);
  EXPECT_TRUE(CopyFile(Path("other"), Path("dst"), false));
  EXPECT_EQ(Get("dst"), "short");

  // Copying a file onto itself must not empty it.
  EXPECT_FALSE(CopyFile(Path("src"), Path("./src"), false));
  EXPECT_EQ(Get("src"), data);
  EXPECT_FALSE(CopyFile(Path("missing"), Path("x"), false));
  // A copy that fails for want of a source leaves no empty target behind.
  EXPECT_FALSE(FileExists(Path("x")));
}

TEST_F(FilesTest, SizesTimesAndReadOnly) {
  Put("f", "abc");
  EXPECT_EQ(FileSize(Path("f")), 3);
  EXPECT_EQ(FileSize(Path("missing")), -1);
  // A sparse file beyond 4 GiB keeps its full size.
  {
    int fd = ::open(Path("big").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // ftruncate extends the file without writing data, so the test needs hardly any disk space.
    // Cut to 32 bits, the size would read as 1 GiB + 3.
    ASSERT_EQ(::ftruncate(fd, (int64_t{5} << 30) + 3), 0);
    ::close(fd);
  }
  EXPECT_EQ(FileSize(Path("big")), (int64_t{5} << 30) + 3);

  const TFileTime old = TFileTime(std::chrono::seconds(86400 * 365));
  ASSERT_TRUE(FileSetModified(Path("f"), old));
  EXPECT_EQ(FileGetModified(Path("f")), old);
  // The minute of slack absorbs file time stamps that are coarser than the system clock or lag a
  // little behind it.
  const auto before = std::chrono::system_clock::now() - std::chrono::seconds(60);
  EXPECT_TRUE(TouchFile(Path("f")));
  EXPECT_GT(*FileGetModified(Path("f")), before);
  // Touching does not create a missing file.
  EXPECT_FALSE(TouchFile(Path("missing")));
  EXPECT_FALSE(FileGetModified(Path("missing")).has_value());

  EXPECT_FALSE(FileIsReadOnly(Path("f")));
  EXPECT_TRUE(FileSetReadOnly(Path("f"), true));
  EXPECT_TRUE(FileIsReadOnly(Path("f")));
  // Checks the write bits of owner, group and others instead of trying to write, which root could
  // do regardless.
  EXPECT_EQ(Mode(Path("f")) & 0222, 0u);
  EXPECT_TRUE(FileSetReadOnly(Path("f"), false));
  EXPECT_FALSE(FileIsReadOnly(Path("f")));
}

// A file's identity stays while the file is only read, and any write, truncation or replacement
// shows in it, also one that keeps the size and sets the last-write time back.
TEST_F(FilesTest, FileIdentityShowsEveryChangeThroughTheFileSystem) {
  EXPECT_FALSE(FileIdentityOf(Path("missing")).has_value());
  // A folder has no identity, just like a missing file.
  EXPECT_FALSE(FileIdentityOf(dir_).has_value());
  const struct Case {
    const char* name;
    std::function<void(const std::string& path)> change;
    bool changed;
  } cases[] = {
      {"read", [](const std::string& path) { std::ifstream(path).get(); }, false},
      {"one byte written over with itself", [](const std::string& path) {
         // 'a' is already the first byte of "abcdef" and this open mode does not truncate, so
         // neither size nor content changes; the write alone has to show.
         std::fstream(path, std::ios::in | std::ios::out | std::ios::binary).put('a');
       }, true},
      {"written, last-write time set back", [](const std::string& path) {
         // Saves the last-write time before the write and restores it after, so size and that time
         // both look untouched.
         const auto modified = FileGetModified(path);
         std::fstream(path, std::ios::in | std::ios::out | std::ios::binary).put('z');
         ASSERT_TRUE(modified && FileSetModified(path, *modified));
       }, true},
      {"cut", [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 2), 0); }, true},
      {"replaced by a copy", [](const std::string& path) {
         // The copy has the same content, mode and last-write time, but the rename puts a
         // different file under the old name.
         ASSERT_TRUE(CopyFile(path, path + ".copy", false));
         ASSERT_TRUE(RenameFile(path + ".copy", path));
       }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case from the same six bytes, whatever the previous one left, and before the
    // identity is taken.
    Put("f", "abcdef");
    const std::optional<TFileIdentity> before = FileIdentityOf(Path("f"));
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(before->size, 6);
    // Past the file system's tick of the file's last change, so that a change now is stamped later.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    c.change(Path("f"));
    EXPECT_EQ(FileIdentityOf(Path("f")) != before, c.changed);
  }
}

TEST_F(FilesTest, WriteFileAtomicReplacesContentAndKeepsMode) {
  WriteFileAtomic(Path("cfg"), "first version, long text");
  EXPECT_EQ(Get("cfg"), "first version, long text");
  ASSERT_EQ(::chmod(Path("cfg").c_str(), 0600), 0);
  // The explicit length keeps the zero byte. The text is also shorter than the first version, so
  // leftovers of the old content would show.
  WriteFileAtomic(Path("cfg"), std::string("v2\0", 3));
  EXPECT_EQ(Get("cfg"), std::string("v2\0", 3));
  // The mode set by chmod above carries over to the new content.
  EXPECT_EQ(Mode(Path("cfg")), 0600u);
  // Nothing but the file itself is left in the folder.
  ASSERT_EQ(ListDirectory(dir_).size(), 1u);
  // Missing folders are not created; the write raises.
  EXPECT_THROW(WriteFileAtomic(Path("no/folder/cfg"), "x"), EInOutError);
}

TEST_F(FilesTest, SyncErrorsRaise) {
  Put("f", "x");
  EXPECT_NO_THROW(SyncFile(Path("f")));
  EXPECT_NO_THROW(SyncDirectory(dir_));
  EXPECT_THROW(SyncFile(Path("missing")), EInOutError);
  // An existing path is not enough: SyncDirectory raises for a regular file.
  EXPECT_THROW(SyncDirectory(Path("f")), EInOutError);
}

TEST_F(FilesTest, SpecialFolders) {
  struct stat st;
  ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
  // The temporary folder is open to its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(dir_.back(), '/');

  const std::string saved = StartupDir();
  // "x" was never created, so the backslashes and the ".." have to be resolved in the text to
  // arrive back at dir_.
  SetStartupDir(dir_ + "x\\..\\");
  EXPECT_EQ(StartupDir(), dir_);
  // The startup folder outlives this test, so the earlier value is put back. The check before it
  // is an EXPECT, which does not return early and skip this.
  SetStartupDir(saved);
  EXPECT_EQ(StartupDir(), saved);

  const std::string exe = ExeDir();
  EXPECT_EQ(exe.back(), '/');
  EXPECT_TRUE(DirectoryExists(exe));
  EXPECT_EQ(GetTempDir().back(), '/');
}

TEST(WriteFully, PassesEveryByteThroughAPipe) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  // More than a pipe holds, so the writer blocks while the reader drains.
  std::string payload(512 * 1024, '\0');
  // 253 does not divide the 8192-byte read size, so the pattern shifts from block to block and a
  // lost or repeated block shows.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i % 253);
  // The writer closes its end when done; that makes read return 0 and ends the loop below.
  std::thread writer([&] {
    EXPECT_TRUE(WriteFully(fds[1], payload.data(), payload.size()));
    // Writing nothing counts as success.
    EXPECT_TRUE(WriteFully(fds[1], payload.data(), 0));
    ::close(fds[1]);
  });
  std::string got;
  char buf[8192];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) != 0;) {
    // A read interrupted by a signal is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    ASSERT_GT(n, 0);
    got.append(buf, static_cast<size_t>(n));
  }
  writer.join();
  ::close(fds[0]);
  // Not EXPECT_EQ, which would print both half-megabyte strings on failure.
  EXPECT_TRUE(got == payload) << "got " << got.size() << " bytes";
}

TEST_F(FilesTest, WriteFullyReportsFailureInErrno) {
  Put("ro", "x");
  // Writing to a descriptor opened for reading fails with EBADF whatever the file's permissions,
  // so the test also works as root.
  int fd = ::open(Path("ro").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Cleared so that an old error cannot pass for the one expected.
  errno = 0;
  EXPECT_FALSE(WriteFully(fd, "abc", 3));
  EXPECT_EQ(errno, EBADF);
  ::close(fd);
  EXPECT_EQ(Get("ro"), "x");
}

TEST(DynamicLibrary, RefusesRelativeNames) {
  TDynamicLibrary lib;
  // dlopen would search its library path for a bare name and resolve the other relative ones
  // against the current folder; Load refuses them all, the empty name included.
  for (const char* name : {"libz.so.1", "./libz.so.1", "lib/libz.so.1", ""}) {
    EXPECT_FALSE(lib.Load(name)) << name;
    EXPECT_FALSE(lib.Loaded());
  }
  // Without a loaded library a lookup gives nullptr.
  EXPECT_EQ(lib.Symbol("zlibVersion"), nullptr);
}

TEST(DynamicLibrary, LoadsByAbsolutePath) {
  std::string found;
  // Library folders differ between distributions; the first one that has the file is used.
  for (const char* dir : {"/usr/lib/x86_64-linux-gnu/", "/lib/x86_64-linux-gnu/", "/usr/lib/", "/lib/"}) {
    if (FileExists(std::string(dir) + "libz.so.1")) {
      found = std::string(dir) + "libz.so.1";
      break;
    }
  }
  if (found.empty()) GTEST_SKIP() << "libz.so.1 not installed";
  TDynamicLibrary lib;
  ASSERT_TRUE(lib.Load(found)) << lib.LastError();
  // The type must match zlib's own declaration: no arguments, returning a C string.
  auto version = reinterpret_cast<const char* (*)()>(lib.Symbol("zlibVersion"));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version()[0], '1');
  // An unknown name gives nullptr even with the library loaded.
  EXPECT_EQ(lib.Symbol("no_such_symbol_here"), nullptr);
  // version points into the library, so it must not be called after this.
  lib.Unload();
  EXPECT_FALSE(lib.Loaded());
}

}  // namespace
}  // namespace qx
