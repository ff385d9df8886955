#include "foundation/files/file_utils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/cells/errors.h"
#include "platform/clock.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/streams.h"
#include "platform/string_list.h"

namespace qx {
namespace {

namespace fs = std::filesystem;

class FileUtilsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The trailing delimiter is cut because Path() adds its own slash; expected texts would
    // otherwise hold two.
    dir_ = ExcludeTrailingPathDelimiter(MakePrivateTempDir("fileutils"));
    // The startup folder is shared by the whole process, so a test that changes it would affect
    // the later ones.
    saved_startup_ = StartupDir();
  }
  void TearDown() override {
    SetStartupDir(saved_startup_);
    std::error_code ec;
    // Entries of a folder without write permission cannot be deleted, so remove_all would fail.
    // Links are passed over because fs::permissions follows them and would change the target.
    for (auto& e : fs::recursive_directory_iterator(dir_, ec))  // give back permissions a test took
      if (!e.is_symlink()) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const {
    // Missing parents are made on the way, so writing "tree/sub/deep/x.bin" builds the whole
    // branch.
    fs::create_directories(fs::path(Path(name)).parent_path());
    // The stream is a temporary and closes at the end of the statement, so the bytes are in the
    // file when the call returns.
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // An executable shell script.
  void Script(const std::string& name, const std::string& body) const {
    Write(name, "#!/bin/sh\n" + body + "\n");
    ::chmod(Path(name).c_str(), 0755);
  }

  std::string dir_;
  std::string saved_startup_;
};

// --- Paths ---

TEST(FileUtilsPaths, PathTable) {
  struct Case {
    const char* folder;
    const char* name;
    const char* combined;
  };
  // One separator of either kind is dropped on each side of the joint and a single '/' put in:
  // "a\" and "\b" give "a/b". Only one goes, so two backslashes after "a" leave "a\/b". With an
  // empty name the folder loses its last separator, except that "/" stays "/".
  const Case combine[] = {
      {"a\\", "\\b", "a/b"},    {"a/", "/b", "a/b"},   {"a", "b", "a/b"},       {"", "b", "b"},
      {"a", "", "a"},           {"a\\", "", "a"},      {"", "", ""},            {"", "\\b", "b"},
      {"a\\\\", "b", "a\\/b"},  {"/", "x", "/x"},      {"\\", "x", "/x"},       {"/", "", "/"},
      {"C:\\dir", "f.txt", "C:\\dir/f.txt"},
  };
  for (const Case& c : combine) EXPECT_EQ(PathCombine(c.folder, c.name), c.combined) << c.folder << " + " << c.name;

  struct Rel {
    const char* path;
    bool relative;
  };
  // A drive is one Latin letter and a colon, so "1:\x" and "Ж:\x" count as relative. A single
  // leading backslash is relative too, while a leading '/' or a double backslash is not.
  const Rel rel[] = {
      {"C:\\x", false}, {"c:", false},      {"z:/x", false},   {"\\\\srv\\share", false},
      {"/etc/x", false}, {"\\x", true},     {"x\\y", true},    {"", true},
      {"1:\\x", true},   {"//srv", false},  {"Ж:\\x", true},
  };
  for (const Rel& r : rel) EXPECT_EQ(IsRelativePath(r.path), r.relative) << r.path;
}

TEST_F(FileUtilsTest, ExpandStartupPath) {
  SetStartupDir(dir_);
  EXPECT_EQ(GetStartupDir(), dir_);
  struct Case {
    std::string path;
    std::string expanded;
  };
  // Absolute paths of either style come back untouched. For the rest just the joint is normalised:
  // "\rel" loses its leading backslash, but the one inside "rel\sub" stays. An empty path means
  // the startup folder itself.
  const Case cases[] = {
      {"C:\\data\\x", "C:\\data\\x"},
      {"\\\\server\\share\\x", "\\\\server\\share\\x"},
      {"/abs/x", "/abs/x"},
      {"\\rel", dir_ + "/rel"},
      {"rel\\sub", dir_ + "/rel\\sub"},
      {"qx.qxr", dir_ + "/qx.qxr"},
      {"", dir_},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandStartupPath(c.path), c.expanded) << c.path;

  // The root is the one folder whose only character is the separator: it must neither be trimmed
  // to nothing nor lead to "//qx.qxr".
  SetStartupDir("/");
  EXPECT_EQ(GetStartupDir(), "/");
  EXPECT_EQ(ExpandStartupPath("qx.qxr"), "/qx.qxr");
}

TEST(FileUtilsPaths, NamesTable) {
  // Only the last extension is cut, and a dot in a folder name, as in "/a.b/noext", does not start
  // one.
  EXPECT_EQ(ExtractFileBaseName("C:\\dir\\report.final.pln"), "report.final");
  EXPECT_EQ(ExtractFileBaseName("/a.b/noext"), "noext");
  EXPECT_EQ(ExtractFileBaseName("x.txt"), "x");
  EXPECT_EQ(SiblingPath("/a/b/c.txt", "d.ini"), "/a/b/d.ini");
  EXPECT_EQ(SiblingPath("dir\\c.txt", "d.ini"), "dir/d.ini");
  EXPECT_EQ(SiblingPath("c.txt", "d.ini"), "d.ini");

  struct Case {
    std::string text;
    std::string replaced;
  };
  // Each of the nine forbidden characters becomes one replacement, so the length is kept. Spaces,
  // tabs, control characters and the bytes of Cyrillic letters pass through.
  const Case cases[] = {
      {"a:b?c", "a_b_c"},
      {"\"*/:<>?\\|", "_________"},
      {"Отчёт \t\x01 ok.", "Отчёт \t\x01 ok."},
      {"отчет_'x/y'", "отчет_'x_y'"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReplaceInvalidFileChars(c.text, '_'), c.replaced) << c.text;
}

TEST(FileUtilsPaths, SpecialFoldersAndDrives) {
  EXPECT_EQ(GetSpecialDir(0), GetTempDir());
  // These folders depend on the machine and the user, so only an absolute path can be demanded.
  for (int kind : {1, 2, 3}) EXPECT_EQ(GetSpecialDir(kind).front(), '/') << kind;
  // The nearest values outside the valid range 0 to 3.
  for (int kind : {-1, 4}) {
    try {
      GetSpecialDir(kind);
      // FAIL records the failure and returns from the test without throwing, so the catch below
      // cannot swallow it.
      FAIL() << kind;
    } catch (const EQXException& e) {
      EXPECT_EQ(e.Message().rfind("CASE OUT OF RANGE: ", 0), 0u) << e.Message();
    }
  }
  EXPECT_TRUE(IsDriveReady("/tmp/x"));
  EXPECT_TRUE(IsDriveReady("relative\\x"));
  EXPECT_FALSE(IsDriveReady("D:\\x"));
}

// --- Deleting ---

TEST_F(FileUtilsTest, RemoveDirExRemovesTheTreeButNothingBehindLinks) {
  Write("tree/a.txt", "a");
  Write("tree/.hidden", "h");
  Write("tree/sub/deep/x.bin", "x");
  Write("outside/keep.txt", "keep");
  // One link to a folder and one to a file: the removal must delete the links themselves and leave
  // alone what they point to.
  fs::create_directory_symlink(Path("outside"), Path("tree/sub/link-to-outside"));
  fs::create_symlink(Path("outside/keep.txt"), Path("tree/link-to-file"));

  RemoveDirEx(Path("tree") + "\\");
  // symlink_status looks at the entry itself; a plain exists would follow a link and report on its
  // target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Path("tree"))));
  EXPECT_EQ(Read(Path("outside/keep.txt")), "keep");

  // A link standing for the folder itself goes; its target stays whole.
  fs::create_directory_symlink(Path("outside"), Path("alias"));
  RemoveDirEx(Path("alias"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(Path("alias"))));
  EXPECT_EQ(Read(Path("outside/keep.txt")), "keep");
}

// Runs fn in a child process without any privileges (as "nobody" when we are root) and answers the
// text it reports.
template <class Fn>
std::string RunUnprivileged(Fn fn) {
  int pipefd[2];
  if (::pipe(pipefd) != 0) return "pipe failed";
  // The child works on a copy of the memory, so fn can read what it captured, but its result can
  // come back only through the pipe.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipefd[0]);
    // The group must change first: once the user is no longer root, setgid would be refused. Root
    // has to be given up because it is not bound by permission bits, and the removal under test
    // would then succeed.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(2);
    std::string out = fn();
    if (::write(pipefd[1], out.data(), out.size()) < 0) _exit(3);
    // _exit skips destructors, exit handlers and buffered output, which belong to the parent and
    // would otherwise run twice.
    _exit(0);
  }
  ::close(pipefd[1]);
  std::string out;
  char buf[4096];
  // read answers 0 only when every write end is closed, which is why the parent has closed its own
  // copy before this loop.
  for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof(buf))) > 0;) out.append(buf, static_cast<size_t>(n));
  ::close(pipefd[0]);
  // Waiting comes after reading, so a long text cannot block the child on a full pipe. A child
  // that could not drop its rights writes nothing, and the caller sees an empty text.
  int status = 0;
  ::waitpid(pid, &status, 0);
  return out;
}

TEST_F(FileUtilsTest, RemoveDirExTriesEverythingAndListsFromTheFirstFailureOn) {
  // tree is read-only for the remover, tree/sub is not: a.txt fails first; sub/x.txt is removed but
  // listed as visited after it; sub itself and z.txt fail.
  Write("tree/a.txt", "a");
  Write("tree/sub/x.txt", "x");
  Write("tree/z.txt", "z");
  ::chmod(dir_.c_str(), 0755);
  ::chmod(Path("tree").c_str(), 0555);
  ::chmod(Path("tree/sub").c_str(), 0777);

  std::string tree = Path("tree");
  std::string message = RunUnprivileged([&] {
    try {
      RemoveDirEx(tree);
      return std::string("no error");
    } catch (const EInOutError& e) {
      return e.Message();
    }
  });
  // The list follows the order of the visit, and each name, the last one included, is followed by
  // a comma and a space. The folder passed in is not listed.
  EXPECT_EQ(message, "RemoveDirEx: ошибка " + tree + "/a.txt, " + tree + "/sub/x.txt, " + tree + "/sub, " + tree +
                         "/z.txt, ");
  EXPECT_TRUE(fs::exists(Path("tree/a.txt")));
  // Deleting a file needs write permission on its folder. tree/sub grants it, so x.txt goes; tree
  // does not, so sub stays although it is now empty.
  EXPECT_FALSE(fs::exists(Path("tree/sub/x.txt")));
  EXPECT_TRUE(fs::exists(Path("tree/z.txt")));

  // Only the folder itself failing gives an empty list.
  try {
    RemoveDirEx(Path("missing"));
    FAIL();
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message(), "RemoveDirEx: ошибка ");
  }
}

TEST_F(FileUtilsTest, RemoveFileOrDir) {
  Write("f.txt", "f");
  Write("d/inner.txt", "i");
  Write("target/keep.txt", "keep");
  fs::create_directory_symlink(Path("target"), Path("dirlink"));

  // One call handles a file, a folder with contents, a link and a missing name. The link goes
  // without its target, and the missing name is no error.
  RemoveFileOrDir(Path("f.txt"));
  RemoveFileOrDir(Path("d"));
  RemoveFileOrDir(Path("dirlink"));
  RemoveFileOrDir(Path("nothing-here"));
  EXPECT_FALSE(fs::exists(Path("f.txt")));
  EXPECT_FALSE(fs::exists(Path("d")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(Path("dirlink"))));
  EXPECT_EQ(Read(Path("target/keep.txt")), "keep");
}

TEST_F(FileUtilsTest, DeleteFileRetryAttempts) {
  // With the fake clock in place the pauses between attempts take no real time and can be measured
  // exactly.
  TFakeClock clock;
  TScopedClock scoped(clock);
  Write("f.txt", "f");
  fs::create_directory(Path("folder"));  // deleting a folder as a file fails every time

  struct Case {
    std::string path;
    int timeout;
    bool deleted;
    uint64_t waited;  // ms the fake clock moved: 100 between two attempts
  };
  // Attempts are the whole hundreds in the timeout, with a pause only between them: 1000 gives ten
  // attempts and nine pauses, so 900 ms; 250 gives two attempts and one pause. The order matters:
  // f.txt must survive the first row so that the last can delete it.
  const Case cases[] = {
      {Path("f.txt"), 99, false, 0},       // below 100 ms: no attempt at all
      {Path("folder"), 1000, false, 900},  // ten attempts
      {Path("folder"), 250, false, 100},   // two attempts
      {Path("missing"), 1000, false, 0},   // not found: stop at once
      {Path("no/such/dir/f"), 1000, false, 0},
      {Path("f.txt"), 100, true, 0},
  };
  for (const Case& c : cases) {
    // The clock runs on from case to case, so only the difference counts.
    uint64_t before = GetTickCount64();
    EXPECT_EQ(DeleteFileRetry(c.path, c.timeout), c.deleted) << c.path;
    EXPECT_EQ(GetTickCount64() - before, c.waited) << c.path << " " << c.timeout;
  }
  EXPECT_FALSE(fs::exists(Path("f.txt")));
}

TEST_F(FileUtilsTest, TruncateKeepTailLimits) {
  struct Case {
    int64_t size, keep, limit;
    int64_t left;  // size afterwards; the bytes kept are always the last ones
  };
  // The cut happens once the size reaches the limit: 3145728 bytes shrink to 2097152, while one
  // byte less leaves the file as it is. A keep of 0 empties the file but does not delete it.
  const Case cases[] = {
      {3145728, 2097152, 3145728, 2097152},
      {3145727, 2097152, 3145728, 3145727},
      {5000, 8000, 4000, 4000},  // keep above limit keeps limit bytes
      {100, 0, 100, 0},
  };
  for (const Case& c : cases) {
    std::string data(static_cast<size_t>(c.size), '\0');
    // The repeating pattern makes a tail cut at the wrong place visible. In the first case the
    // kept part starts at offset 1048576, so its first byte is 1048576 % 251 = 149.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
    Write("log.txt", data);
    TruncateKeepTail(Path("log.txt"), c.keep, c.limit);
    EXPECT_EQ(Read(Path("log.txt")), data.substr(data.size() - static_cast<size_t>(c.left))) << c.size;
    // No helper file named after the log with "tmp" appended may remain.
    EXPECT_FALSE(fs::exists(Path("log.txttmp")));
  }
  TruncateKeepTail(Path("absent.txt"), 1, 1);
  EXPECT_FALSE(fs::exists(Path("absent.txt")));
}

// --- Names ---

TEST_F(FileUtilsTest, UniqueFileNameNumbersTakenNames) {
  Write("a.txt", "");
  // The number goes before the extension, or at the end if there is none, and rises from 1 until
  // the name is free.
  EXPECT_EQ(UniqueFileName(Path("a.txt"), false), Path("a_1.txt"));
  Write("a_1.txt", "");
  EXPECT_EQ(UniqueFileName(Path("a.txt"), false), Path("a_2.txt"));
  Write("noext", "");
  EXPECT_EQ(UniqueFileName(Path("noext"), false), Path("noext_1"));
  EXPECT_EQ(UniqueFileName(Path("free.txt"), false), Path("free.txt"));

  // busy only: an existing file nobody holds is not taken.
  EXPECT_EQ(UniqueFileName(Path("a.txt"), true), Path("a.txt"));
  // The open handle lasts to the end of the test. Even a read-only one that denies others nothing
  // makes the file count as busy.
  TFileStream held(Path("a.txt"), fmOpenRead | fmShareDenyNone);
  EXPECT_FALSE(IsFileFree(Path("a.txt")));
  EXPECT_TRUE(IsFileFree(Path("a_1.txt")));
  EXPECT_TRUE(IsFileFree(Path("missing.txt")));
  EXPECT_EQ(UniqueFileName(Path("a.txt"), true), Path("a_1.txt"));
  EXPECT_EQ(FreeFileName(Path("a.txt")), Path("a_1.txt"));
  // a_1.txt exists, but nobody holds it, so its own name is the answer.
  EXPECT_EQ(FreeFileName(Path("a_1.txt")), Path("a_1.txt"));
}

TEST_F(FileUtilsTest, PruneFolderFilesKeepsTheLastByName) {
  for (const char* name : {"r1.pln", "r2.pln", "r3.pln", "r4.pln", "r5.pln"}) Write(std::string("reports/") + name, "x");
  // The folder sorts after all the reports; it must neither use up one of the two places kept nor
  // be deleted.
  fs::create_directory(Path("reports/zz-folder"));
  // The answer is a name for the next file. r5.pln is among the two kept, so its name is taken and
  // the new one gets "_1".
  EXPECT_EQ(PruneFolderFiles(Path("reports/r5.pln"), 2), Path("reports/r5_1.pln"));
  std::vector<std::string> left;
  for (const TDirEntry& e : ListDirectory(Path("reports"))) left.push_back(e.name);
  EXPECT_EQ(left, (std::vector<std::string>{"r4.pln", "r5.pln", "zz-folder"}));
  EXPECT_EQ(PruneFolderFiles(Path("reports/new.pln"), 5), Path("reports/new.pln"));
}

TEST_F(FileUtilsTest, FindFilesByMaskTable) {
  for (const char* name : {"a.txt", "B.TXT", "c.log", "noext", "sub/d.txt", "sub/deeper/e.txt", "sub2/f.TxT",
                           "sub2/a.txt.bak", "ОТЧЁТ_1.pln", "outside/x.txt"})
    Write(std::string("root/") + name, "x");
  // A folder whose name fits the mask must not be reported.
  fs::create_directory(Path("root/folder.txt"));
  // A link to a folder is not entered: outside/x.txt is expected once, under its own folder and
  // not again under zlink. The link to a file below is reported like a file.
  fs::create_directory_symlink(Path("root/outside"), Path("root/zlink"));
  fs::create_symlink(Path("root/a.txt"), Path("root/filelink.txt"));
  const std::string r = Path("root") + "/";

  struct Case {
    std::string mask;
    bool recursive;
    std::vector<std::string> found;  // below root
  };
  // Case is ignored, for Cyrillic letters as well. "*.*" demands a dot, so noext is left out, and
  // '?' does not stand for a single character: "?.txt" does not find a.txt.
  const Case cases[] = {
      {"*.txt", false, {"a.txt", "B.TXT", "filelink.txt"}},
      {"*.txt", true,
       {"a.txt", "B.TXT", "filelink.txt", "outside/x.txt", "sub/d.txt", "sub/deeper/e.txt", "sub2/f.TxT"}},
      {"a*", false, {"a.txt"}},
      {"*.*", false, {"a.txt", "B.TXT", "c.log", "filelink.txt", "ОТЧЁТ_1.pln"}},
      {"отчёт*.PLN", false, {"ОТЧЁТ_1.pln"}},
      {"?.txt", false, {}},
      {"*.txt", false, {}},  // in a folder that does not exist
  };
  // The index is needed because the row for the missing folder is known only by its place; it must
  // stay the last one.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    TStringList list;
    // An entry made beforehand shows that the search adds to the list and does not clear it.
    list.Add("kept");
    std::string folder = i + 1 == std::size(cases) ? Path("missing") + "/" : r;
    FindFilesByMask(folder + c.mask, c.recursive, list);
    std::vector<std::string> found;
    for (int k = 1; k < list.Count(); ++k) {
      ASSERT_EQ(list[k].rfind(folder, 0), 0u) << list[k];
      found.push_back(list[k].substr(folder.size()));
    }
    EXPECT_EQ(list[0], "kept");
    EXPECT_EQ(found, c.found) << c.mask << " " << c.recursive;
  }
}

TEST_F(FileUtilsTest, FileChecksum) {
  Write("one", std::string(1, '\x01'));
  Write("zero", std::string(3, '\0'));
  Write("ab", "ab");
  EXPECT_EQ(FileChecksum(Path("missing")), 0u);
  EXPECT_EQ(FileChecksum(Path("one")), 2u);
  EXPECT_EQ(FileChecksum(Path("zero")), 1u);  // never 0 for a file that exists
  // Each byte is mixed in by xor and the sum then shifted left by one: 'a' is 97 and gives 194,
  // xor 98 gives 160, and the shift gives 320. The single byte 1 gives 2 in the same way.
  EXPECT_EQ(FileChecksum(Path("ab")), ((('a' << 1) ^ 'b') << 1) & 0xFFFFFFFFu);
}

// --- Comparison ---

TEST_F(FileUtilsTest, FilesEqualTable) {
  std::string big(262144 + 10, 'q');
  std::string big2 = big;
  big2[262144 + 5] = 'r';  // differs only in the second chunk
  Write("empty", "");
  Write("abc", "abc");
  Write("abc2", "abc");
  Write("abd", "abd");
  Write("abcd", "abcd");
  Write("big", big);
  Write("big-same", big);
  Write("big-other", big2);
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  // Two missing files count as equal, but a missing and an empty one do not. "abc" against "abcd"
  // covers a file that is the beginning of the other.
  const Case cases[] = {
      {"missing1", "missing2", true}, {"empty", "missing", false}, {"missing", "empty", false},
      {"abc", "abc2", true},          {"abc", "abd", false},       {"abc", "abcd", false},
      {"big", "big-same", true},      {"big", "big-other", false}, {"empty", "empty", true},
  };
  for (const Case& c : cases) EXPECT_EQ(FilesEqual(Path(c.a), Path(c.b)), c.equal) << c.a << " " << c.b;
}

// --- Listings ---

TEST_F(FileUtilsTest, DirectoryListingAndStats) {
  Write("d/b.txt", "12345");
  Write("d/.hidden", "1");
  Write("d/A.txt", "123");
  fs::create_directory(Path("d/sub"));
  fs::create_symlink(Path("d/sub"), Path("d/zlink"));

  TDirectory d(Path("d"));
  ASSERT_EQ(d.Count(), 5);
  EXPECT_EQ(d.FolderCount(), 1);
  EXPECT_EQ(d.FileCount(), 4);
  std::vector<std::string> names;
  // Items counts from 1 up to and including Count(); 0 and Count() + 1 throw.
  for (int i = 1; i <= d.Count(); ++i) names.push_back(d.Items(i).Name);
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "A.txt", "b.txt", "sub", "zlink"}));
  EXPECT_EQ(d.Items(1).Attr & faHidden, faHidden);
  EXPECT_EQ(d.Items(4).Kind, kDirRecFolder);
  EXPECT_EQ(d.Items(4).Attr & faDirectory, faDirectory);
  EXPECT_EQ(d.Items(5).Kind, kDirRecFile);  // a link is an entry of its own, never a folder
  EXPECT_EQ(d.Items(5).Attr & faSymLink, faSymLink);
  EXPECT_NE(d.Items(2).Time, 0);
  EXPECT_THROW(d.Items(0), EListError);
  EXPECT_THROW(d.Items(6), EListError);
  // Files numbers the files alone, so zlink, item 5, is file 4 because the folder "sub" is passed
  // over. Past the end it answers null, where Items throws.
  EXPECT_EQ(d.Files(2)->Name, "A.txt");
  EXPECT_EQ(d.Files(4)->Name, "zlink");
  EXPECT_EQ(d.Files(5), nullptr);

  TDirStats stats;
  d.GetStats(stats);
  EXPECT_EQ(stats.FileCount, 4);
  EXPECT_EQ(stats.FolderCount, 1);
  // The link adds its own size, not that of the folder it points to.
  EXPECT_EQ(stats.FilesSize, 1 + 3 + 5 + d.Items(5).Size);

  // Item 3 is b.txt. It leaves both the list and the disk.
  d.DeleteItem(3);
  EXPECT_EQ(d.Count(), 4);
  EXPECT_FALSE(fs::exists(Path("d/b.txt")));

  // The backslash separates folders here, and with true the missing levels are created, both "new"
  // and "deeper".
  auto sub = d.SubDirectory("new\\deeper", true);
  EXPECT_TRUE(fs::is_directory(Path("d/new/deeper")));
  EXPECT_EQ(sub->Count(), 0);
  Write("plainfile", "x");
  // Nothing can be created below a plain file, which forces the failure.
  TDirectory p(Path("plainfile"));
  try {
    p.SubDirectory("cannot", true);
    FAIL();
  } catch (const EQXException& e) {
    EXPECT_EQ(e.Message(), "not ForceDirectories");
  }

  TDirectory missing(Path("no-such-folder"));
  EXPECT_EQ(missing.Count(), 0);
  // stats still holds the numbers of the earlier folder, so the zero shows that they are reset and
  // not added to.
  GetFolderStats(Path("no-such-folder"), stats);
  EXPECT_EQ(stats.FileCount + stats.FolderCount, 0);
}

// --- Starting programs ---

TEST(FileUtilsExec, SplitCommandLineTable) {
  struct Case {
    const char* params;
    std::vector<std::string> words;
  };
  // Quotes group and vanish, even inside a word, and an empty pair makes an empty word. Inside
  // quotes a doubled quote stands for one. Backslashes are special only before a quote: two of
  // them before "a b" give one backslash and open the quotes, while those in "c:\dir\f.txt" stay.
  // Shell characters are ordinary text, so only blanks split the last row.
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"a b\tc", {"a", "b", "c"}},
      {"\"a b\" c", {"a b", "c"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"\"", {""}},
      {"a \"\" b", {"a", "", "b"}},
      {"\\\"a\\\"", {"\"a\""}},
      {"\\\\\"a b\"", {"\\a b"}},
      {"c:\\dir\\f.txt", {"c:\\dir\\f.txt"}},
      {"\"x \"\" y\"", {"x \" y"}},
      {"a;rm -rf x $(id) `id` | cat", {"a;rm", "-rf", "x", "$(id)", "`id`", "|", "cat"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.params), c.words) << c.params;
}

TEST_F(FileUtilsTest, ExecuteChecked) {
  Script("exit3.sh", "exit 3");
  Script("exit0.sh", "exit 0");
  Script("args.sh", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + Path("args.out") + "\"; pwd > \"" +
                        Path("pwd.out") + "\"");
  fs::create_directory(Path("work"));

  TFileExecuter e3(Path("exit3.sh"), "", "", kExecWait);
  EXPECT_EQ(e3.Execute(), 3);
  try {
    e3.ExecuteChecked();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Приложение \"" + Path("exit3.sh") + "\" вернуло ошибку 3");
  }
  TFileExecuter(Path("exit0.sh"), "", "", kExecWait).ExecuteChecked();
  TFileExecuter no_wait(Path("exit3.sh"));
  EXPECT_EQ(no_wait.Execute(), 0);

  // Parameters reach the program word by word; nothing in them is run by a shell.
  TFileExecuter args("args.sh", "one \"two words\" $(touch pwned) ;touch pwned2", Path("work\\..\\"), kExecWait);
  args.ExecuteChecked();
  EXPECT_EQ(Read(Path("args.out")), "one\ntwo words\n$(touch\npwned)\n;touch\npwned2\n");
  EXPECT_EQ(Read(Path("pwd.out")), dir_ + "\n");
  EXPECT_FALSE(fs::exists(Path("pwned")));
  EXPECT_FALSE(fs::exists(Path("work/pwned")));

  // Given words reach the program as they are: no splitting, no quotes taken away; Params unused.
  TFileExecuter words(Path("args.sh"), "ignored", Path("work"), kExecWait);
  words.Arguments = std::vector<std::string>{"a \"b\" c;d", "", "$(touch pwned3)"};
  words.ExecuteChecked();
  EXPECT_EQ(Read(Path("args.out")), "a \"b\" c;d\n\n$(touch pwned3)\n");
  EXPECT_EQ(Read(Path("pwd.out")), Path("work") + "\n");
  EXPECT_FALSE(fs::exists(Path("work/pwned3")));

  // A bare name is found on PATH.
  TFileExecuter sh("sh", "-c \"exit 7\"", "", kExecWait);
  EXPECT_EQ(sh.Execute(), 7);

  EXPECT_THROW(TFileExecuter(Path("missing-program"), "", "", kExecWait).Execute(), EOSError);
  EXPECT_THROW(TFileExecuter("no-such-program-anywhere", "", "", kExecWait).Execute(), EOSError);
}

TEST_F(FileUtilsTest, WaitingOnADocumentSaysNoExitCodeCanBeHad) {
  Write("doc.txt", "text");
  TFileExecuter doc(Path("doc.txt"), "", "", kExecWait);
  // The first round goes through Execute and the second through ExecuteChecked; both must refuse
  // with the same text.
  for (int checked = 0; checked < 2; ++checked) {
    try {
      if (checked) doc.ExecuteChecked();
      else doc.Execute();
      FAIL();
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Файл \"" + Path("doc.txt") +
                                 "\" открывается программой по умолчанию: дождаться её завершения и получить код "
                                 "возврата нельзя");
    }
  }
}

// --- TReadFileStream ---

std::vector<std::string> AllLines(TReadFileStream& s) {
  std::vector<std::string> lines;
  std::string line;
  while (s.ReadLine(line)) lines.push_back(line);
  // Asking again after the end must keep answering false.
  EXPECT_FALSE(s.ReadLine(line));
  return lines;
}

TEST_F(FileUtilsTest, ReadLineTable) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  // A run of line-end characters counts as one break, so "a\r\n\r\nb" has no empty line between. A
  // run at the very start does yield one empty line, and a run at the end adds none.
  const Case cases[] = {
      {"a\r\n\r\nb", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"\r\n\na", {"", "a"}},
      {"only", {"only"}},
      {"\n", {""}},
      {"строка\r\nдва", {"строка", "два"}},
  };
  for (const Case& c : cases) {
    Write("lines.txt", c.bytes);
    TReadFileStream s(Path("lines.txt"));
    EXPECT_EQ(AllLines(s), c.lines) << c.bytes;
  }
}

TEST_F(FileUtilsTest, ReadFileStreamCrossesWindows) {
  // The file is two windows and 300 bytes long, so reading it through needs three windows.
  const int64_t w = TReadFileStream::kWindowSize;
  std::string data(static_cast<size_t>(2 * w + 300), '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
  // A line that crosses the first border, and a run of line ends that crosses the second.
  data[static_cast<size_t>(w - 5)] = '\n';
  // Seven line ends from 2w - 3 to 2w + 3, so the run begins in one window and finishes in the
  // next, and must still count as a single break.
  for (int64_t i = 2 * w - 3; i < 2 * w + 4; ++i) data[static_cast<size_t>(i)] = (i % 2) ? '\r' : '\n';
  Write("big.bin", data);

  TReadFileStream s(Path("big.bin"));
  EXPECT_EQ(s.Size(), static_cast<int64_t>(data.size()));
  std::string buf(1000, '\0');
  // Starting 10 bytes before the border, the read takes 10 bytes from the first window and 990
  // from the second, which leaves the position at w + 990.
  EXPECT_EQ(s.Seek(w - 10, soBeginning), w - 10);
  EXPECT_EQ(s.Read(buf.data(), 1000), 1000);
  EXPECT_EQ(buf, data.substr(static_cast<size_t>(w - 10), 1000));
  EXPECT_EQ(s.Position(), w + 990);

  // Reads are cut at the end.
  EXPECT_EQ(s.Seek(10, soEnd), static_cast<int64_t>(data.size()) - 10);
  EXPECT_EQ(s.Read(buf.data(), 1000), 10);
  EXPECT_EQ(s.Read(buf.data(), 1000), 0);

  struct SeekCase {
    int64_t offset;
    TSeekOrigin origin;
    int64_t from;
    int64_t result;
  };
  const int64_t size = s.Size();
  // From the end the offset counts backwards, so 3 means size - 3. Results are held between 0 and
  // the size: -5 becomes 0, and size + 9 becomes size.
  const SeekCase seeks[] = {
      {5, soBeginning, 0, 5},   {7, soCurrent, 5, 12},    {3, soEnd, 0, size - 3},
      {-5, soBeginning, 0, 0},  {5, soEnd, 0, size - 5},  {size + 9, soBeginning, 0, size},
  };
  for (const SeekCase& c : seeks) {
    // The starting position matters to soCurrent only: 5 and 7 more give 12.
    s.Seek(c.from, soBeginning);
    EXPECT_EQ(s.Seek(c.offset, c.origin), c.result) << c.offset << " " << c.origin;
  }
  EXPECT_EQ(s.Seek(1, static_cast<TSeekOrigin>(7)), 0);

  s.Seek(0, soBeginning);
  // The expected lines are cut from the data in memory, without windows, by the same rule as the
  // reader: up to the first line end, then past the whole run.
  std::vector<std::string> expected;
  std::string rest = data;
  size_t pos = 0;
  while (pos < rest.size()) {
    size_t end = rest.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = rest.size();
    expected.push_back(rest.substr(pos, end - pos));
    pos = rest.find_first_not_of("\r\n", end);
    if (pos == std::string::npos) break;
  }
  EXPECT_EQ(AllLines(s), expected);
  // Two breaks must give three lines. This guards the test data itself, since a wrong border would
  // change the count.
  ASSERT_EQ(expected.size(), 3u);
}

// Another process cutting the file while it is read ends the stream where the bytes end; a mapped
// view would have died of SIGBUS here.
TEST_F(FileUtilsTest, ReadFileStreamSurvivesAFileCutUnderIt) {
  std::string data;
  while (data.size() < static_cast<size_t>(3 * TReadFileStream::kWindowSize)) data += "строка с текстом\r\n";
  Write("cut.txt", data);
  TReadFileStream s(Path("cut.txt"));
  std::string line;
  ASSERT_TRUE(s.ReadLine(line));
  ASSERT_EQ(::truncate(Path("cut.txt").c_str(), 1000), 0);
  s.Seek(2 * TReadFileStream::kWindowSize, soBeginning);
  EXPECT_FALSE(s.ReadLine(line));
  EXPECT_EQ(s.Size(), 2 * TReadFileStream::kWindowSize);
  s.Seek(0, soBeginning);
  int lines = 0;
  while (s.ReadLine(line)) ++lines;
  EXPECT_LT(s.Size(), 2 * TReadFileStream::kWindowSize);
  EXPECT_GT(lines, 0);
}

TEST_F(FileUtilsTest, ReadFileStreamRefusals) {
  Write("empty", "");
  // An empty file is refused at opening, just as a missing one is.
  EXPECT_THROW(TReadFileStream(Path("empty")), Exception);
  EXPECT_THROW(TReadFileStream(Path("missing")), Exception);
  Write("x", "x");
  // One byte is enough for the stream to open, so the refusal below comes from Write and not from
  // the constructor.
  TReadFileStream s(Path("x"));
  try {
    s.Write("y", 1);
    FAIL();
  } catch (const EWriteError& e) {
    EXPECT_EQ(e.Message(), "Поток работает только на чтение");
  }
}

}  // namespace
}  // namespace qx
