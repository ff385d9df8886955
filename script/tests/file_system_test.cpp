// The script file system: the root's drives, the local store in its blob (names without case, the
// first entry of a name winning, a failure changing nothing), the disk whole and rooted (no drive
// letters; a rooted path kept inside its root), and FILE::LOAD over what the host published.
#include "script/modules/virtual_fs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/cells/blob.h"
#include "foundation/files/file_utils.h"
#include "foundation/tests/test_support.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/string_list.h"
#include "script/tests/script_fixture.h"

namespace qx {
namespace {

// Copies the TStringList that List fills into a vector, keeping the order, so an expectation
// checks the order of entries as well as their names. Errors from List pass through, which the
// tables of refused paths rely on. Like Write and Read below it takes any TVFSCustom, so the same
// check can run on the root, on the local store or on a disk.
std::vector<std::string> Names(TVFSCustom& fs, std::string_view path) {
  TStringList names;
  fs.List(path, names);
  std::vector<std::string> out;
  for (int i = 0; i < names.Count(); ++i) out.push_back(names[i]);
  return out;
}

// The holder has the cell only for the length of the call, also when WriteFile raises. Text alone
// goes this way; a cell of another type has to be given to WriteFile directly.
void Write(TVFSCustom& fs, std::string_view path, std::string_view text) {
  TCellHolder cell(StrCell(text));
  fs.WriteFile(path, cell.get());
}

// A null cell becomes "<nil>", which keeps an entry without data apart from a file with an empty
// text. A missing file does not end here: ReadFile raises for it.
std::string Read(TVFSCustom& fs, std::string_view path) {
  TCellHolder cell = fs.ReadFile(path);
  return cell.get() == nullptr ? "<nil>" : CellToStr(cell.get());
}

// The answer's text, or the message of the error it raises.
template <class F>
std::string AnswerOf(F&& f) {
  // Folding the answer and the error into one string lets a single table column hold either. Only
  // Exception is caught, so an exception of an unrelated type still fails the test.
  try {
    return f();
  } catch (const Exception& e) {
    return e.Message();
  }
}

// The blob's bytes, to see that a failed operation changed nothing.
std::vector<uint8_t> BlobBytes(TVFSLocal& local) {
  // Comparing the blob itself also catches changes that a listing would not show, such as altered
  // data under an unchanged name.
  TCellHolder copy(ObjCopy(local.GetData()));
  return CellBytes(copy.get());
}

TEST(ScriptFileSystem, TheRootListsItsDrivesAndRefusesPathsWithoutOne) {
  TVFSLocal local;
  TVFSFile disk;
  TVFSFile work(MakePrivateTempDir("qxvfswork"));
  TVFSRoot root;
  root.AddDrive("work", &work);
  root.AddDrive("local", &local);
  root.AddDrive("file", &disk);
  // The drives were added as work, local, file, so the root does not list them in the order of
  // adding. Each name carries its colon and can be used as the start of a path.
  EXPECT_EQ(Names(root, ""), (std::vector<std::string>{"file:", "local:", "work:"}));
  EXPECT_TRUE(root.IsFolder(""));
  EXPECT_TRUE(root.IsFolder("local:"));
  // The two questions treat a missing name differently: FileExists answers false, while IsFolder
  // raises. The message quotes only the last part of the path, "x", without the drive.
  EXPECT_FALSE(root.FileExists("local:\\x"));
  EXPECT_EQ(ErrorText([&] { root.IsFolder("local:\\x"); }), "Файл с именем \"x\" не найден");
  Write(root, "local:\\a.txt", "через корень");
  // The root takes off "local:" and hands the rest to the drive, so the file written through the
  // root is an ordinary top entry of the store when that is asked directly.
  EXPECT_EQ(Names(local, ""), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(Read(root, "local:\\a.txt"), "через корень");
  // A folder with an entry gives true. An empty folder and a file both give false, and the file
  // raises no error here, although listing a file of the local store does.
  EXPECT_TRUE(VFSFolderHasEntries(root, "local:"));
  EXPECT_FALSE(VFSFolderHasEntries(root, "work:"));
  EXPECT_FALSE(VFSFolderHasEntries(root, "local:\\a.txt"));

  // Without a drive, and with one the root does not know (names keep their case).
  const std::vector<std::function<void(std::string_view)>> operations = {
      [&](std::string_view p) { Names(root, p); },          [&](std::string_view p) { root.IsFolder(p); },
      [&](std::string_view p) { root.CreateFolder(p); },    [&](std::string_view p) { root.Delete(p); },
      [&](std::string_view p) { root.FileExists(p); },      [&](std::string_view p) { Write(root, p, "x"); },
      [&](std::string_view p) { root.ReadFile(p); },
  };
  // Three paths by seven operations make 21 checks. "Local:\a.txt" is refused although
  // "local:\a.txt" exists at this point: drive names are matched by exact case, unlike the names
  // inside the local store.
  for (const char* path : {"\\a.txt", "Local:\\a.txt", "other:\\a.txt"})
    for (const auto& operation : operations)
      EXPECT_EQ(ErrorText([&] { operation(path); }), "Ошибка в имени пути") << path;
  // A drive added again under its name replaces the first.
  TVFSLocal second;
  root.AddDrive("local", &second);
  // The second store is empty, so the a.txt written through the root earlier can no longer be
  // found once "local" leads to it.
  EXPECT_FALSE(root.FileExists("local:\\a.txt"));
  std::filesystem::remove_all(work.Root());
}

TEST(ScriptFileSystem, TheLocalStoreKeepsEntriesInTheirOrderAndNamesWithoutCase) {
  TVFSLocal local;
  Write(local, "\\A.txt", "первое");
  // The name differs only in case, so this overwrites the entry instead of adding one. The entry
  // takes the new spelling and the new text, and the listing further down shows it still in first
  // place.
  Write(local, "\\a.TXT", "второе");
  EXPECT_EQ(Names(local, ""), std::vector<std::string>{"a.TXT"});
  EXPECT_EQ(Read(local, "\\A.TXT"), "второе");

  // Parents come first: CreateFolder does not make missing folders on the way but raises "Путь не
  // существует". The changing case of "Папка" in these calls shows that Cyrillic names are matched
  // without case too.
  local.CreateFolder("\\Папка");
  local.CreateFolder("\\папка\\вложенная");
  Write(local, "\\ПАПКА\\вложенная\\main.qxl", "скрипт");
  Write(local, "\\b.txt", "третье");
  // Entries stand in the order they were created, neither sorted nor with folders first: "Папка"
  // lies between two files.
  EXPECT_EQ(Names(local, "\\"), (std::vector<std::string>{"a.TXT", "Папка", "b.txt"}));
  // Doubled and trailing backslashes are skipped, and the next check shows that the leading one
  // may be left out.
  EXPECT_EQ(Names(local, "\\папка\\\\вложенная\\"), std::vector<std::string>{"main.qxl"});
  EXPECT_EQ(Read(local, "папка\\вложенная\\main.qxl"), "скрипт");
  EXPECT_EQ(Read(local, "\\папка"), "<nil>");  // a folder has no data

  // The error tells which part is missing. For "\x" only the last name is unknown, so the file is
  // not found; for "\нет\x" the folder on the way is unknown, so the path does not exist.
  // FileExists gives false for both and true for folders. The empty path has no entry of its own,
  // so here IsFolder raises, while TVFSRoot answers true for it.
  const struct {
    const char* path;
    bool exists;
    const char* folder;  // IsFolder's answer or its error
  } cases[] = {
      {"\\a.txt", true, "file"},
      {"\\Папка", true, "folder"},
      {"\\папка\\вложенная", true, "folder"},
      {"\\x", false, "Файл с именем \"x\" не найден"},
      {"\\нет\\x", false, "Путь не существует"},
      {"", false, "Файл с именем \"\" не найден"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(local.FileExists(c.path), c.exists) << c.path;
    EXPECT_EQ(AnswerOf([&] { return std::string(local.IsFolder(c.path) ? "folder" : "file"); }), c.folder) << c.path;
  }

  // Deleting the first entry moves the others up; a folder goes with what it holds.
  local.Delete("\\A.TXT");
  EXPECT_EQ(Names(local, ""), (std::vector<std::string>{"Папка", "b.txt"}));
  local.Delete("\\папка");
  EXPECT_EQ(Names(local, ""), std::vector<std::string>{"b.txt"});
  EXPECT_FALSE(local.FileExists("\\папка\\вложенная\\main.qxl"));

  // The blob is the store: a copy given to another store holds the same files.
  TVFSLocal restored;
  restored.SetData(ObjCopy(local.GetData()));
  EXPECT_EQ(Read(restored, "\\b.txt"), "третье");
}

TEST(ScriptFileSystem, AFailedOperationOfTheLocalStoreChangesNothing) {
  TVFSLocal local;
  local.CreateFolder("\\Документы");
  Write(local, "\\Документы\\a.txt", "текст");
  // Taken once, after the setup, and compared after every case. A failing operation that first
  // created part of its path, or removed the old entry before raising, would show up as a
  // difference.
  const std::vector<uint8_t> before = BlobBytes(local);
  // Messages quote the name as the caller spelled it, not as it is stored: "документы" for the
  // stored "Документы". A trailing backslash leaves a written file without a name and is an error,
  // although the same ending is accepted when a folder is listed.
  const struct {
    const char* what;
    std::function<void()> operation;
    const char* error;
  } cases[] = {
      {"a folder of a taken name", [&] { local.CreateFolder("\\документы"); },
       "Папка с именем \"документы\" уже существует"},
      {"a folder over a file", [&] { local.CreateFolder("\\Документы\\A.txt"); },
       "Папка с именем \"A.txt\" уже существует"},
      {"a folder in a missing one", [&] { local.CreateFolder("\\нет\\новая"); }, "Путь не существует"},
      {"a file in a missing folder", [&] { Write(local, "\\нет\\b.txt", "x"); }, "Путь не существует"},
      {"a nameless file", [&] { Write(local, "\\Документы\\", "x"); }, "Ошибка в имени пути"},
      {"a missing file deleted", [&] { local.Delete("\\Документы\\b.txt"); }, "Файл с именем \"b.txt\" не найден"},
      {"a missing file read", [&] { local.ReadFile("\\b.txt"); }, "Файл с именем \"b.txt\" не найден"},
      {"a missing folder listed", [&] { Names(local, "\\нет"); }, "Путь не существует"},
      // A file is no folder on the way.
      {"a file under a file", [&] { Write(local, "\\Документы\\a.txt\\b", "x"); }, "Путь не существует"},
      {"a folder under a file", [&] { local.CreateFolder("\\документы\\A.TXT\\новая"); }, "Путь не существует"},
      {"a file listed", [&] { Names(local, "\\Документы\\a.txt"); }, "Путь не существует"},
      {"a name under a file read", [&] { local.ReadFile("\\Документы\\a.txt\\b"); }, "Путь не существует"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorText(c.operation), c.error) << c.what;
    EXPECT_EQ(BlobBytes(local), before) << c.what;
  }
  EXPECT_TRUE(local.FileExists("\\документы\\A.TXT"));
}

class ScriptDiskTest : public ::testing::Test {
protected:
  // The trailing delimiter has to go: the tests append "/Отчеты" to this path, and ExtractFileName
  // must return the folder's own name from it, not an empty string.
  void SetUp() override { folder_ = ExcludeTrailingPathDelimiter(MakePrivateTempDir("qxvfsdisk")); }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string folder_;
};

TEST_F(ScriptDiskTest, ARootedDiskWorksUnderItsFolderAndNeverLeavesIt) {
  TVFSFile work(folder_);
  work.CreateFolder("\\Отчеты");
  EXPECT_TRUE(work.IsFolder("Отчеты"));
  Write(work, "\\Отчеты\\итог.txt", "Итог: 5");
  // On disk: the text's code page 1251 bytes, without the cell's terminating zero.
  std::ifstream file(folder_ + "/Отчеты/итог.txt", std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  // The sizes differ by encoding: "Итог: 5" takes 7 bytes in code page 1251 and 11 in UTF-8.
  // Comparing the whole content therefore also rules out a stray zero at the end.
  EXPECT_EQ(bytes.str(), Utf8ToCp1251("Итог: 5"));
  EXPECT_EQ(Read(work, "Отчеты/./итог.txt"), "Итог: 5");
  // A ".." is allowed as long as the path stays inside: here it goes one level down, back to the
  // root and down again.
  EXPECT_TRUE(work.FileExists("\\Отчеты\\..\\Отчеты\\итог.txt"));
  EXPECT_EQ(Names(work, "\\Отчеты"), std::vector<std::string>{"итог.txt"});
  EXPECT_EQ(Names(work, ""), std::vector<std::string>{"Отчеты"});
  EXPECT_NE(ErrorText([&] { work.ReadFile("\\Отчеты\\нет.txt"); }), "<no error>");

  // Out of the root, however the path climbs: refused before the disk is touched.
  const std::string outside = ExtractFileName(folder_);
  for (const std::string& path : std::vector<std::string>{"..\\..\\x", "\\..\\x", "..",
                                                          "Отчеты\\..\\..\\" + outside + "\\Отчеты\\итог.txt"})
    EXPECT_EQ(ErrorText([&] { work.FileExists(path); }), "Ошибка в имени пути") << path;
  TVFSRoot root;
  root.AddDrive("work", &work);
  EXPECT_EQ(ErrorText([&] { Write(root, "work:..\\..\\x", "x"); }), "Ошибка в имени пути");
  EXPECT_EQ(ErrorText([&] { root.Delete("work:..\\" + outside); }), "Ошибка в имени пути");
  EXPECT_TRUE(std::filesystem::exists(folder_ + "/Отчеты/итог.txt"));

  // A folder that still holds a file is deleted in one call. Asked about the missing path
  // afterwards, the disk's IsFolder answers false, where the local store would raise.
  work.Delete("\\Отчеты");
  EXPECT_FALSE(work.IsFolder("\\Отчеты"));
}

TEST_F(ScriptDiskTest, TheRootedDiskNeverDeletesOrOverwritesItsRoot) {
  TVFSFile work(folder_);
  TVFSRoot root;
  root.AddDrive("work", &work);
  Write(root, "work:итог.txt", "в корне");
  work.CreateFolder("\\Отчеты");
  Write(root, "work:\\Отчеты\\итог.txt", "Итог: 5");
  // Five spellings of the root itself. "Отчеты\.." names it only after the dots are resolved, so
  // comparing the raw text with an empty path would not be enough. IsFolder still accepts each of
  // them: the refusal concerns deleting and writing, not looking at the root.
  for (const char* path : {"work:", "work:\\", "work:.", "work:Отчеты\\..", "work:\\Отчеты\\.\\..\\"}) {
    EXPECT_EQ(ErrorText([&] { root.Delete(path); }), "Ошибка в имени пути") << path;
    EXPECT_EQ(ErrorText([&] { Write(root, path, "x"); }), "Ошибка в имени пути") << path;
    EXPECT_TRUE(root.IsFolder(path)) << path;
  }
  EXPECT_EQ(Read(root, "work:Отчеты\\итог.txt"), "Итог: 5");
  EXPECT_EQ(Read(root, "work:итог.txt"), "в корне");
  // What lies under the root is still deleted.
  root.Delete("work:\\Отчеты");
  EXPECT_EQ(Names(root, "work:"), std::vector<std::string>{"итог.txt"});
}

// A NUL byte anywhere in a path (which the system would take for the end of the name, so that
// "work:\0x" named the root) is refused before anything is touched, by every operation, through the
// root and on the disk directly, rooted or not; the local store refuses it through the root too.
TEST_F(ScriptDiskTest, APathWithANulByteIsRefusedAndTouchesNothing) {
  namespace fs = std::filesystem;
  TVFSFile work(folder_);
  TVFSFile disk;
  TVFSLocal local;
  TVFSRoot root;
  root.AddDrive("work", &work);
  root.AddDrive("file", &disk);
  root.AddDrive("local", &local);
  work.CreateFolder("\\Отчеты");
  Write(work, "\\Отчеты\\итог.txt", "Итог: 5");
  Write(local, "\\a.txt", "в хранилище");
  // Built by count and character, because a string made from the literal "\0" would be empty. The
  // paths below stay std::string for the same reason: passing through a C string would cut them at
  // the NUL.
  const std::string nul(1, '\0');
  const std::string absolute = folder_ + "/Отчеты";
  // The NUL stands in turn right after the drive, inside a folder name, at the end of a file name
  // and within the drive name itself. Several paths would name something that exists if they were
  // cut at it, for example "work:\Отчеты\итог.txt".
  const std::vector<std::pair<TVFSCustom*, std::string>> paths = {
      {&root, "work:" + nul + "x"},
      {&root, "work:\\" + nul},
      {&root, "work:\\Отчеты" + nul + "\\итог.txt"},
      {&root, "work:\\Отчеты\\итог.txt" + nul},
      {&root, "wo" + nul + "rk:\\Отчеты"},
      {&root, "local:\\a.txt" + nul},
      {&root, "file:" + absolute + nul + "x"},
      {&work, nul},
      {&work, "Отчеты" + nul + "..\\.."},
      {&disk, absolute + nul},
  };
  const struct {
    const char* what;
    std::function<void(TVFSCustom&, const std::string&)> operation;
  } operations[] = {
      {"delete", [](TVFSCustom& fs, const std::string& path) { fs.Delete(path); }},
      {"write", [](TVFSCustom& fs, const std::string& path) { Write(fs, path, "x"); }},
      {"read", [](TVFSCustom& fs, const std::string& path) { fs.ReadFile(path); }},
      {"create a folder", [](TVFSCustom& fs, const std::string& path) { fs.CreateFolder(path); }},
      {"list", [](TVFSCustom& fs, const std::string& path) { Names(fs, path); }},
      {"is a folder", [](TVFSCustom& fs, const std::string& path) { fs.IsFolder(path); }},
      {"exists", [](TVFSCustom& fs, const std::string& path) { fs.FileExists(path); }},
  };
  const std::vector<uint8_t> store = BlobBytes(local);
  // Ten paths by seven operations give 70 checks. FileExists has to raise here too instead of
  // answering false. A failure reports the index of the path, since the text itself contains a
  // NUL.
  for (size_t i = 0; i < paths.size(); ++i)
    for (const auto& op : operations)
      EXPECT_EQ(ErrorText([&] { op.operation(*paths[i].first, paths[i].second); }), "Ошибка в имени пути")
          << op.what << " of path #" << i;
  EXPECT_EQ(Read(work, "\\Отчеты\\итог.txt"), "Итог: 5");
  EXPECT_EQ(Names(work, ""), std::vector<std::string>{"Отчеты"});
  EXPECT_EQ(BlobBytes(local), store);
  // Below the script file system the file layer's removal refuses such a path as well.
  EXPECT_EQ(ErrorText([&] { RemoveFileOrDir(absolute + nul + "x"); }), "RemoveFileOrDir: ошибка");
  EXPECT_EQ(ErrorText([&] { RemoveDirEx(absolute + nul); }), "RemoveDirEx: ошибка ");
  EXPECT_TRUE(fs::exists(folder_ + "/Отчеты/итог.txt"));
}

// A link below the root is followed only as far as it stays under the root.
TEST_F(ScriptDiskTest, ALinkUnderTheRootedDiskNeverLeadsOutOfIt) {
  namespace fs = std::filesystem;
  const std::string home = folder_ + "/root";
  const std::string outside = folder_ + "/outside";
  fs::create_directories(home + "/Отчеты");
  fs::create_directories(outside + "/sub");
  std::ofstream(outside + "/secret.txt") << "secret";
  fs::create_directory_symlink(outside, home + "/data");                // absolute, out of the root
  // The target of a relative link is resolved from the directory that holds the link, so "up"
  // leads to folder_, the parent of home. That is why "up\outside" below reaches the outside
  // folder.
  fs::create_directory_symlink("..", home + "/up");                     // relative, out of the root
  // Opening this link for writing would create new.txt in the outside folder. The listing taken
  // after the refusals shows that no such file appeared.
  fs::create_symlink(outside + "/new.txt", home + "/dangling.txt");     // names no file yet
  fs::create_symlink(outside + "/secret.txt", home + "/secret.txt");    // a file out of the root
  fs::create_directory_symlink("Отчеты", home + "/inner");              // stays under the root
  TVFSFile work(home);

  // Reading, writing, listing, asking, creating and deleting are each tried through a link that
  // leads out. In "data\нет\new.txt" the folder after the link does not exist, which changes
  // nothing: the link before it has already left the root.
  const struct {
    const char* what;
    std::function<void()> operation;
  } refused[] = {
      {"read through a folder link", [&] { work.ReadFile("data\\secret.txt"); }},
      {"read a file link", [&] { work.ReadFile("\\secret.txt"); }},
      {"read up and back in", [&] { work.ReadFile("up\\outside\\secret.txt"); }},
      {"write over a file", [&] { Write(work, "data\\secret.txt", "x"); }},
      {"write a new file", [&] { Write(work, "\\data\\new.txt", "x"); }},
      {"write a new file in a new folder", [&] { Write(work, "data\\нет\\new.txt", "x"); }},
      {"write through a dangling link", [&] { Write(work, "dangling.txt", "x"); }},
      {"list", [&] { Names(work, "data"); }},
      {"list below", [&] { Names(work, "data\\sub"); }},
      {"is a folder", [&] { work.IsFolder("up\\outside"); }},
      {"exists", [&] { work.FileExists("data\\secret.txt"); }},
      {"create a folder", [&] { work.CreateFolder("data\\new"); }},
      {"delete a file", [&] { work.Delete("data\\secret.txt"); }},
      {"delete a folder", [&] { work.Delete("up\\outside\\sub"); }},
  };
  for (const auto& c : refused) EXPECT_EQ(ErrorText(c.operation), "Ошибка в имени пути") << c.what;
  EXPECT_EQ(ErrorText([&] { work.Delete("inner\\..\\data\\secret.txt"); }), "Ошибка в имени пути");
  std::vector<std::string> left;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(outside))
    left.push_back(fs::relative(entry.path(), outside).string());
  // Directory iteration has no fixed order, so the names are sorted before the comparison.
  // Together with the content check below, this shows that nothing outside was added, removed or
  // overwritten.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"secret.txt", "sub"}));
  std::ifstream secret(outside + "/secret.txt");
  std::stringstream text;
  text << secret.rdbuf();
  EXPECT_EQ(text.str(), "secret");

  // A link that stays under the root works like the folder it names.
  Write(work, "inner\\итог.txt", "Итог: 5");
  EXPECT_EQ(Read(work, "\\Отчеты\\итог.txt"), "Итог: 5");
  EXPECT_EQ(Read(work, "inner\\итог.txt"), "Итог: 5");
  EXPECT_EQ(Names(work, "inner"), std::vector<std::string>{"итог.txt"});
  EXPECT_TRUE(work.IsFolder("inner"));
  // A root named through a link holds the same.
  fs::create_directory_symlink(home, folder_ + "/via");
  // The root may itself be a link. Links below it are judged against the folder it leads to, so
  // "inner" still works through it and "data" is still refused.
  TVFSFile via(folder_ + "/via");
  EXPECT_EQ(Read(via, "inner\\итог.txt"), "Итог: 5");
  EXPECT_EQ(ErrorText([&] { via.ReadFile("data\\secret.txt"); }), "Ошибка в имени пути");
  // Deleting through the link removes the real file in "Отчеты", as the check by the real path
  // confirms.
  work.Delete("inner\\итог.txt");
  EXPECT_FALSE(fs::exists(home + "/Отчеты/итог.txt"));
}

TEST_F(ScriptDiskTest, TheWholeDiskHasNoDriveLetters) {
  TVFSFile disk;
  // A leading separator turns the path into an absolute one with forward slashes, while
  // "rel\a.txt" without it comes back unchanged. Only a first part of a single letter counts as a
  // drive: "\c\dir" and "\C" are refused, but "\cd\a.txt" becomes "/cd/a.txt".
  const struct {
    const char* path;
    const char* mapped;  // or the error
  } cases[] = {
      {"", "/"},
      {"\\tmp\\a.txt", "/tmp/a.txt"},
      {"/tmp/a.txt", "/tmp/a.txt"},
      {"rel\\a.txt", "rel\\a.txt"},
      {"\\cd\\a.txt", "/cd/a.txt"},
      {"\\c\\dir", "Ошибка в имени пути"},
      {"\\C", "Ошибка в имени пути"},
      {"\\c\\", "Ошибка в имени пути"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AnswerOf([&] { return disk.MapPath(c.path); }), c.mapped) << c.path;
  EXPECT_TRUE(disk.IsFolder(""));
  const std::vector<std::string> top = Names(disk, "");
  EXPECT_NE(std::find(top.begin(), top.end(), "tmp"), top.end());

  // A file by its absolute path.
  std::string path = folder_;
  // The temporary folder is rewritten with backslashes, the form scripts use, so MapPath has to
  // turn it back into the real absolute path.
  for (char& c : path)
    if (c == '/') c = '\\';
  Write(disk, path + "\\b.txt", "весь диск");
  EXPECT_EQ(Read(disk, path + "\\b.txt"), "весь диск");
  EXPECT_EQ(Names(disk, path), std::vector<std::string>{"b.txt"});
}

// --- FILE::LOAD ---

class FileUnitTest : public test::ScriptTest {
protected:
  void SetUp() override {
    root_fs_.AddDrive("local", &local_);
    Write(local_, "\\main.qxl", "из хранилища");
    // An integer cell, written without the Write helper, gives the store a file whose data is no
    // text. The LOAD case for "число" depends on it.
    TCellHolder number(IntCell(7));
    local_.WriteFile("\\число", number.get());
  }
  // Puts a reference to root_fs_ into the script's root context under kFileStoreItem, where
  // FILE::LOAD looks for its store. SetUp leaves this out on purpose of the test's first check,
  // which needs a host without a store.
  void Publish() { root_->SetItem(kFileStoreItem, std::make_unique<TRefObj>(&root_fs_), true); }

  TVFSLocal local_;
  TVFSRoot root_fs_;
};

// In a script's text a backslash is written twice.
TEST_F(FileUnitTest, LoadReadsAFileOfThePublishedStoreIntoAText) {
  // Has to run before Publish. This error reaches the outcome with its own text, while failures
  // inside a published store end as the general internal error of the script.
  EXPECT_EQ(Outcome("USE FILE; FILE::LOAD('local:\\\\main.qxl')"), "error: Не удалось получить хранилище файлов");
  Publish();
  // Backslashes are unescaped twice: four in the C++ literal are two in the script and one in the
  // path, "local:\main.qxl". "MAIN.QXL" is found because the store ignores case. The three errors
  // are a missing file, a path without a drive and a file that holds a number.
  const struct {
    const char* script;
    const char* outcome;
  } cases[] = {
      {"USE FILE; FILE::LOAD('local:\\\\main.qxl')", "'из хранилища'"},
      {"USE FILE; FILE::LOAD(FILENAME: 'local:\\\\MAIN.QXL') + '!'", "'из хранилища!'"},
      {"USE FILE; FILE::LOAD('local:\\\\нет')", "error: Внутренняя ошибка скрипта"},
      {"USE FILE; FILE::LOAD('main.qxl')", "error: Внутренняя ошибка скрипта"},
      {"USE FILE; FILE::LOAD('local:\\\\число')", "error: Внутренняя ошибка скрипта"},
  };
  for (const auto& c : cases) EXPECT_EQ(Outcome(c.script), c.outcome) << c.script;
  EXPECT_EQ(test::DeclaredType(root_.get(), "FILE", "LOAD", ""), "1 TAtomString");
  EXPECT_EQ(test::DeclaredType(root_.get(), "FILE", "LOAD", "FILENAME"), "1 TAtomString");
}

}  // namespace
}  // namespace qx
