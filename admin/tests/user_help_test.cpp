// Help documents: the numbered names of the configuration, the document handed to the opener and
// the files refused. The opener is a recording "xdg-open" first on PATH.
#include "admin/user_help.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/registry/app_config.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/process.h"

namespace qx {
namespace {

// Parent directories are made first, so a test can name docs/ or bin/ paths in an empty directory.
// The mode is set explicitly, because ofstream alone gives no execute bit.
void WriteFile(const std::string& path, const std::string& text, bool executable = false) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The unnamed stream is closed at the end of this statement, so the text is on file before the
  // mode changes and before anything runs it.
  std::ofstream(path) << text;
  ::chmod(path.c_str(), executable ? 0755 : 0644);
}

class UserHelpTest : public ::testing::Test {
protected:
  // The startup directory and PATH belong to the whole process, so both old values are saved here
  // before being replaced, and TearDown puts them back.
  void SetUp() override {
    old_startup_ = StartupDir();
    // An unset PATH is kept as an empty string, since a std::string cannot be built from a null
    // pointer.
    old_path_ = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    dir_ = MakePrivateTempDir("qxhelp");
    SetStartupDir(dir_);
    WriteFile(dir_ + "config.ini", "[common]\nhelpfile2=docs/second.html\nhelpfile12=/abs/twelve.html\n");
    DoneAppConfig();
    // The recorder writes its argument count, then each argument on a line of its own.
    WriteFile(dir_ + "bin/xdg-open",
              "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } >> \"" + dir_ + "opener.log\"\n", true);
    // The recorder's directory goes in front of the old entries, so a search for xdg-open finds
    // the recorder before an installed one.
    setenv("PATH", (dir_ + "bin:" + old_path_).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    DoneAppConfig();
    SetStartupDir(old_startup_);
    std::filesystem::remove_all(dir_);
  }
  // The opener's calls, each as its argument count followed by its arguments.
  std::vector<std::string> OpenerLog() const {
    // The log exists only after the first call. Without it the first getline fails and the result
    // is empty, which is how the tests see that nothing was opened.
    std::ifstream in(dir_ + "opener.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Waits for the opener to exit, so its lines are in the log before the test reads them. The -1
  // makes the check fail if no exit code is delivered.
  static void Open(const std::string& file, const std::string& anchor, bool browser_mode) {
    int exit_code = -1;
    EXPECT_TRUE(WaitProcess(OpenHelpFile(file, anchor, browser_mode), &exit_code));
    EXPECT_EQ(exit_code, 0);
  }

  std::string dir_;
  std::string old_startup_;
  std::string old_path_;
};

TEST_F(UserHelpTest, NumberedNamesComeFromTheConfiguration) {
  struct Case {
    const char* name;
    const char* expected;
  };
  // Only "#" followed by nothing but digits is looked up: "#12" reads helpfile12, not helpfile1,
  // and "#3" has no key and gives an empty name. Everything else comes back unchanged.
  const Case cases[] = {
      {"#2", "docs/second.html"},
      {"#12", "/abs/twelve.html"},
      {"#3", ""},
      {"#x", "#x"},
      {"#2a", "#2a"},
      {"##2", "##2"},
      {"manual.html", "manual.html"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolveHelpFile(c.name), c.expected) << c.name;
}

TEST_F(UserHelpTest, DocumentReferenceForTheOpener) {
  struct Case {
    const char* file;
    const char* anchor;
    bool browser_mode;
    std::string expected;
  };
  const std::string start = dir_;  // ends with "/"
  // Without browser mode the result is a plain path and the anchor is dropped. With it the result
  // is a file URL whose path and anchor are percent-encoded as UTF-8 bytes, so "a#b&c" becomes
  // "a%23b%26c" and the one bare "#" is the separator.
  const Case cases[] = {
      {"docs/a.html", "", false, start + "docs/a.html"},
      {"docs/a.html", "part2", false, start + "docs/a.html"},
      {"docs/a.html", "", true, "file://" + start + "docs/a.html"},
      {"docs/a.html", "part2", true, "file://" + start + "docs/a.html#part2"},
      {"/srv/help/a b.html", "", true, "file:///srv/help/a%20b.html"},
      {"/srv/help/a.html", "x\" y", true, "file:///srv/help/a.html#x%22%20y"},
      {"/srv/help/a.html", "a#b&c", true, "file:///srv/help/a.html#a%23b%26c"},
      {"/srv/справка.html", "", true, "file:///srv/%D1%81%D0%BF%D1%80%D0%B0%D0%B2%D0%BA%D0%B0.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + std::string(" ") + c.anchor);
    EXPECT_EQ(HelpDocumentReference(c.file, c.anchor, c.browser_mode), c.expected);
  }
  EXPECT_EQ(HelpCommandLine("/srv/help/a.html", "x y", true), "xdg-open \"file:///srv/help/a.html#x%20y\"");
  // An empty file gives an empty command even when an anchor is passed.
  EXPECT_EQ(HelpCommandLine("", "x", true), "");
}

TEST_F(UserHelpTest, TheOpenerGetsTheDocumentAsOneArgument) {
  WriteFile(dir_ + "docs/guide.html", "<html></html>");
  Open("docs/guide.html", "a\" --new-window b", true);
  Open("docs/guide.html", "", false);
  // Two calls leave four lines. The count "1" shows that the quote and spaces in the anchor did
  // not split it into further arguments.
  EXPECT_EQ(OpenerLog(), (std::vector<std::string>{"1", "file://" + dir_ + "docs/guide.html#a%22%20--new-window%20b",
                                                   "1", dir_ + "docs/guide.html"}));
}

TEST_F(UserHelpTest, MissingAndRunnableFilesAreRefused) {
  WriteFile(dir_ + "docs/run.sh", "#!/bin/sh\n", true);
  struct Case {
    const char* file;
    const char* message;
  };
  // "docs" exists, because writing run.sh created it, yet a directory is reported like a missing
  // file. run.sh is refused for its execute bit.
  const Case cases[] = {
      {"docs/none.html", "Файл \"docs/none.html\" не найден"},
      {"docs", "Файл \"docs\" не найден"},
      {"docs/run.sh", "Файл \"docs/run.sh\" является программой и не открывается как инструкция"},
  };
  for (const Case& c : cases) {
    try {
      OpenHelpFile(c.file, "", true);
      // Reached only when OpenHelpFile returns instead of throwing.
      ADD_FAILURE() << c.file << " opened";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  EXPECT_TRUE(OpenerLog().empty());
}

TEST_F(UserHelpTest, ShowHelpOfAnUnsetNumberOpensNothing) {
  // "#7" has no key and resolves to an empty name, which is passed over silently. "#x" is not a
  // number, so it stands for a file name, and that missing file throws.
  ShowHelp("#7", "a", true);
  ShowHelp("", "a", true);
  EXPECT_TRUE(OpenerLog().empty());
  EXPECT_THROW(ShowHelp("#x", "", true), Exception);
}

}  // namespace
}  // namespace qx
