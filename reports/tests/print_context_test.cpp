// Print contexts of text reports: the files they create and name, the bytes they write in each code
// page (read back by iconv), the notice and the hand-over to quick print, and the memory context.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "controls/dialogs/notification.h"
#include "controls/images/image_manager.h"
#include "controls/widgets/small_widgets.h"
#include "forms/tests/form_session.h"
#include "foundation/cells/errors.h"
#include "foundation/files/file_utils.h"
#include "platform/codepage.h"
#include "platform/streams.h"
#include "reports/tests/written_files.h"
#include "reports/text/print_context.h"
#include "reports/text/quick_print.h"

namespace qx::test {
namespace {

namespace fs = std::filesystem;

class PrintContextTest : public FormSessionFixture {
protected:
  void RegisterPlugins() override {
    FormSessionFixture::RegisterPlugins();
    QuickPrintInitialize();
  }
  void SetUp() override {
    FormSessionFixture::SetUp();
    ImageManInitialize();
    root_ = ExcludeTrailingPathDelimiter(StartupDir()) + "/text out";
    fs::remove_all(root_);
    fs::create_directories(root_);
    // Quick print on, with rules for ".txt" files and for files without an extension: the stub
    // records the words it was started with.
    printer_ = root_ + "/printer.sh";
    std::ofstream(printer_) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << root_ << "/printed.tmp'\nmv '" << root_
                            << "/printed.tmp' '" << root_ << "/printed'\n";
    ::chmod(printer_.c_str(), 0755);
    TDPQuickPrintSettings settings;
    settings.ParseText(".txt\n" + printer_ + "\n%s\n\n" + printer_ + "\nempty %s\n");
    settings.SaveToFile(GetQuickPrintSettingsFileName());
    PushQuickPrintMode(true);
  }
  void TearDown() override {
    PopQuickPrintMode();
    fs::remove(GetQuickPrintSettingsFileName());
    if (NotificationWindow() != nullptr) delete NotificationWindow();
    ImageManFinalize();
    std::error_code error;
    fs::remove_all(root_, error);
    FormSessionFixture::TearDown();
  }
  // The heading and text of the notice on screen; empty when none shows.
  static std::string Notice() {
    TQXPopupWindow* window = NotificationWindow();
    if (window == nullptr) return "";
    return window->TitlePanel()->Text()->Text() + " " + window->MessagePanel()->Text()->Text();
  }
  static void ClearNotice() {
    if (NotificationWindow() != nullptr) delete NotificationWindow();
  }
  // The name relative to the start-up folder, as a report's file element gives it.
  std::string Relative(const std::string& name) const { return "text out/" + name; }
  std::string Printed() const { return root_ + "/printed"; }

  std::string root_;
  std::string printer_;
};

// The example of a page whose only output is its file and one empty line.
TEST_F(PrintContextTest, ALineBreakAloneMakesTheFileTheNoticeAndTheQuickPrint) {
  TRTPrintContext context;
  context.SetFileName(Relative("sub/folder/a.txt"));
  const std::string full = root_ + "/sub/folder/a.txt";
  EXPECT_EQ(context.FileName(), full);
  EXPECT_TRUE(fs::exists(full)) << "the file is created with its name, before any text";
  context.Print("\r\n");
  EXPECT_TRUE(context.Finish());
  EXPECT_EQ(ReadAll(full), "\r\n");
  EXPECT_EQ(Notice(), "Файл выгружен: " + full);
  EXPECT_EQ(WaitForFile(Printed()), full + "\n");
}

// Our other process holds the file open: the next free numbered name is taken and kept. A file
// that nobody holds is overwritten.
TEST_F(PrintContextTest, AFileOurOtherProcessHoldsGetsTheNextFreeNumber) {
  const std::string held = root_ + "/r.txt";
  std::ofstream(held) << "held";
  std::ofstream(root_ + "/free.txt") << "old text that is longer";
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char c = 0;
    try {
      TFileStream holder(held, fmOpenRead | fmShareDenyNone);
      c = 1;
      (void)!::write(ready[1], &c, 1);
      (void)!::read(release[0], &c, 1);
    } catch (...) {
      (void)!::write(ready[1], &c, 1);
    }
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 1) << "the other process could not open the file";
  {
    TRTPrintContext context;
    context.SetFileName(Relative("r.txt"));
    EXPECT_EQ(context.FileName(), root_ + "/r_1.txt");
    context.Print("x");
    context.SetFileName(Relative("free.txt"));
    EXPECT_EQ(Notice(), "Файл выгружен: " + root_ + "/r_1.txt") << "the notice names the file it closed";
    EXPECT_EQ(context.FileName(), root_ + "/free.txt");
    context.Print("new");
    EXPECT_TRUE(context.Finish());
  }
  (void)!::write(release[1], &c, 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
  EXPECT_EQ(ReadAll(held), "held");
  EXPECT_EQ(ReadAll(root_ + "/r_1.txt"), "x");
  EXPECT_EQ(ReadAll(root_ + "/free.txt"), "new");
  // Only the last file of the pass goes to quick print.
  EXPECT_EQ(WaitForFile(Printed()), root_ + "/free.txt\n");
}

// The bytes of each code page, read back by a real reader.
TEST_F(PrintContextTest, EachEncodingWritesItsCodePageOneByteACharacter) {
  struct Case {
    const char* name;
    uint8_t encoding;
    const char* iconv_code_page;
    std::string text;  // UTF-8, every character in both code pages
  };
  std::string all_letters;
  for (char32_t cp = 0x0410; cp <= 0x044F; ++cp) Utf8Append(all_letters, cp);
  all_letters += "ЁёЄєЇїЎў№°·";
  const Case cases[] = {
      {"Windows: Russian text", kTextEncodingWindows, "CP1251", "Итого: 12 руб.\r\n"},
      {"DOS: Russian text", kTextEncodingDos, "CP866", "Привет, мир! Ёж\r\n"},
      {"DOS: every letter both code pages hold", kTextEncodingDos, "CP866", all_letters},
      {"DOS: ASCII stays", kTextEncodingDos, "CP866", "plain ~ text {}\t\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = root_ + "/enc.out";
    {
      TRTPrintContext context;
      context.SetEncoding(c.encoding);
      context.SetFileName(file);
      context.Print(Utf8ToCp1251(c.text));
      EXPECT_FALSE(context.Finish()) << "no rule for \".out\"";
    }
    const std::string bytes = ReadAll(file);
    EXPECT_EQ(bytes.size(), Utf8Length(c.text));
    EXPECT_EQ(Iconv(c.iconv_code_page, file), c.text);
  }
  // The DOS bytes themselves for two letters at the two ends of the alphabet's halves.
  EXPECT_EQ(StrToOem(Utf8ToCp1251("АпрЯё")), "\x80\xAF\xE0\x9F\xF1");
}

// Characters that code page 866 lacks: one fixed byte each, the length kept; iconv reads every
// byte the table gives.
TEST(StrToOem, EveryByteGivesOneByteThatCp866Holds) {
  std::string every;
  for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
  const std::string oem = StrToOem(every);
  ASSERT_EQ(oem.size(), 256u);
  EXPECT_EQ(oem.substr(0, 128), every.substr(0, 128));
  EXPECT_EQ(Cp866ToCp1251(StrToOem(Utf8ToCp1251("Съешь же ещё этих мягких булок"))),
            Utf8ToCp1251("Съешь же ещё этих мягких булок"));
  struct Case {
    const char* cp1251;  // UTF-8 of the code page 1251 character
    const char* oem;
  };
  const Case cases[] = {
      {"«", "\""}, {"»", "\""}, {"—", "-"}, {"–", "-"}, {"„", "\""}, {"’", "'"},
      {"І", "I"},  {"ї", "\xF5"}, {"Ґ", "\x83"}, {"•", "\xF9"}, {"€", "?"}, {"™", "?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cp1251);
    EXPECT_EQ(StrToOem(Utf8ToCp1251(c.cp1251)), c.oem);
  }
}

// Giving the name again, as it was given or as the full name it became, keeps the file open and
// its text; another name closes it and makes the next file.
TEST_F(PrintContextTest, TheSameNameTwiceNeitherClosesNorReopens) {
  TRTPrintContext context;
  context.SetFileName(Relative("same.txt"));
  context.Print("one ");
  ClearNotice();
  context.SetFileName(Relative("same.txt"));
  context.Print("two ");
  context.SetFileName(root_ + "/same.txt");
  context.Print("three");
  EXPECT_EQ(Notice(), "") << "the file was closed";
  EXPECT_EQ(context.FileName(), root_ + "/same.txt");
  context.SetFileName(Relative("other.txt"));
  EXPECT_EQ(Notice(), "Файл выгружен: " + root_ + "/same.txt");
  context.SetFileName(Relative("same.txt"));  // given again after another: a new file of that name
  context.Print("four");
  EXPECT_TRUE(context.Finish());
  EXPECT_EQ(ReadAll(root_ + "/same.txt"), "four");
  EXPECT_EQ(ReadAll(root_ + "/other.txt"), "");
  EXPECT_EQ(WaitForFile(Printed()), root_ + "/same.txt\n");
}

TEST_F(PrintContextTest, TheMemoryContextOnlyGrowsItsText) {
  TTempContext context;
  context.SetFileName(Relative("never.txt"));
  EXPECT_EQ(context.FileName(), Relative("never.txt"));
  context.SetEncoding(kTextEncodingDos);
  context.Print(Utf8ToCp1251("Да"));
  context.SetEncoding(kTextEncodingWindows);
  context.Print(StrToOem(Utf8ToCp1251("Да")));  // already converted text passes again unchanged
  EXPECT_EQ(context.Text(), "\x84\xA0\x84\xA0");
  EXPECT_FALSE(fs::exists(root_ + "/never.txt"));
}

// Failures: what reaches the user, what stays on disk and what quick print gets.
TEST_F(PrintContextTest, FailuresEndThePassWithoutQuickPrint) {
  {
    SCOPED_TRACE("text before any name");
    TRTPrintContext context;
    try {
      context.Print("x");
      FAIL() << "no error";
    } catch (const EQXException& e) {
      EXPECT_EQ(std::string(e.what()), "Имя файла текстового отчёта не задано");
      EXPECT_FALSE(e.Quiet);
    }
    EXPECT_FALSE(context.FileOpened());
  }
  {
    SCOPED_TRACE("no file was ever opened: no quick print, even with a rule for an empty extension");
    TRTPrintContext context;
    EXPECT_FALSE(context.Finish());
    EXPECT_EQ(Notice(), "");
  }
  {
    SCOPED_TRACE("an encoding other than 0 and 1");
    for (uint8_t encoding : {2, 3, 5, 255}) {
      TTempContext temp;
      temp.SetEncoding(encoding);
      try {
        temp.Print("abc");
        FAIL() << "no error for " << int(encoding);
      } catch (const EQXException& e) {
        EXPECT_EQ(std::string(e.what()), "Неизвестная кодировка текстового отчёта: " + std::to_string(encoding));
      }
      EXPECT_EQ(temp.Text(), "");
    }
    TRTPrintContext context;
    context.SetEncoding(5);
    context.SetFileName(Relative("enc5.txt"));
    EXPECT_THROW(context.Print("abc"), EQXException);
  }
  {
    SCOPED_TRACE("a pass that fails after its file was opened");
    ClearNotice();
    auto pass = [&] {
      TRTPrintContext context;
      context.SetFileName(Relative("partial.txt"));
      context.Print("partial");
      RaiseError("the element failed");
    };
    EXPECT_THROW(pass(), EQXException);
    EXPECT_EQ(ReadAll(root_ + "/partial.txt"), "partial");
    EXPECT_EQ(Notice(), "Файл выгружен: " + root_ + "/partial.txt");
  }
  {
    SCOPED_TRACE("a file that cannot be created");
    std::ofstream(root_ + "/blocker") << "a file where a folder should be";
    TRTPrintContext context;
    EXPECT_THROW(context.SetFileName(Relative("blocker/x.txt")), EFCreateError);
    EXPECT_FALSE(context.FileOpened());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(Printed())) << "nothing of these passes went to quick print";
}

}  // namespace
}  // namespace qx::test
