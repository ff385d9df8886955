#include "foundation/files/ini_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/files.h"

namespace qx {
namespace {

class IniFileTest : public ::testing::Test {
protected:
  void SetUp() override { dir_ = MakePrivateTempDir("inifile"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  TIniFile With(const std::string& text) {
    std::ofstream(dir_ + "a.ini", std::ios::binary | std::ios::trunc) << text;
    return TIniFile(dir_ + "a.ini");
  }

  std::string dir_;
};

// Names match without regard to case: a section written twice is one section, and the first line of
// a key counts.
TEST_F(IniFileTest, RepeatedSectionsAndKeysReadAsTheFirstOnes) {
  TIniFile ini = With("k=outside\r\n[Main]\r\nName=first\r\n; name=comment\r\nNAME=second\r\n[other]\r\nx=1\r\n"
                      "[MAIN]\r\nname=third\r\nextra = \"quoted\\nvalue\" \r\n[open\r\ny=2\r\n");
  EXPECT_EQ(ini.ReadString("main", "name", "-"), "first");
  EXPECT_EQ(ini.ReadSection("main"), (std::vector<std::string>{"Name", "extra"}));
  EXPECT_EQ(ini.ReadString("main", "extra", "-"), "quoted\nvalue");
  EXPECT_EQ(ini.ReadString("open", "y", "-"), "2");
  EXPECT_FALSE(ini.ValueExists("", "k"));
  ini.WriteString("MAIN", "name", "new");
  EXPECT_EQ(ini.ReadString("main", "NAME", "-"), "new");
  EXPECT_EQ(ini.ReadSection("Main"), (std::vector<std::string>{"Name", "extra"}));
  EXPECT_EQ(ini.ReadString("other", "x", "-"), "1");
}

// A file read as UTF-8 (with or without its mark) or as code page 1251 is written back in that
// encoding, the other lines as they were; a new file is code page 1251.
TEST_F(IniFileTest, ChangesKeepTheEncodingTheFileWasReadIn) {
  const struct Case {
    const char* name;
    std::string before;
    std::string after;
  } cases[] = {
      {"UTF-8", "[Точка]\r\nимя=Первая\r\n", "[Точка]\r\nимя=Вторая\r\nвремя=сейчас\r\n\r\n"},
      {"UTF-8 with its mark", "\xEF\xBB\xBF[Точка]\r\nимя=Первая\r\n",
       "\xEF\xBB\xBF[Точка]\r\nимя=Вторая\r\nвремя=сейчас\r\n\r\n"},
      {"code page 1251", Utf8ToCp1251("[Точка]\r\nимя=Первая\r\n"),
       Utf8ToCp1251("[Точка]\r\nимя=Вторая\r\nвремя=сейчас\r\n\r\n")},
      {"ASCII, the system's own", "[main]\r\nname=temppoint\r\n", Utf8ToCp1251("[main]\r\nname=temppoint\r\n\r\n[Точка]\r\nимя=Вторая\r\nвремя=сейчас\r\n\r\n")},
      {"a new file", "", Utf8ToCp1251("[Точка]\r\nимя=Вторая\r\nвремя=сейчас\r\n\r\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_ + "a.ini");
    TIniFile ini = c.before.empty() ? TIniFile(dir_ + "a.ini") : With(c.before);
    if (!c.before.empty() && c.before.find("name=") == std::string::npos) {
      EXPECT_EQ(ini.ReadString("точка", "ИМЯ", "-"), "Первая");
    }
    ini.WriteStrings("Точка", {{"имя", "Вторая"}, {"время", "сейчас"}});
    std::ifstream in(dir_ + "a.ini", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.after);
    EXPECT_EQ(ini.ReadString("Точка", "имя", "-"), "Вторая");
  }
}

// Numbers take the locale's decimal separator and flags are integers; whatever does not read so, and
// a missing key, answer the default.
TEST_F(IniFileTest, NumbersAndFlagsReadAsTheSystemsIniFunctionsReadThem) {
  TIniFile ini = With("[s]\r\nf=12,5\r\npoint=12.5\r\nint= 7 \r\nword=abc\r\nt=1\r\nz=0\r\nneg=-3\r\nhex=0x10\r\n"
                      "yes=true\r\n");
  struct Row {
    const char* key;
    long double number;
    bool flag_def_false;
    bool flag_def_true;
  };
  for (const Row& row : {Row{"f", 12.5L, false, true}, Row{"point", -1, false, true}, Row{"int", 7, true, true},
                         Row{"word", -1, false, true}, Row{"t", 1, true, true}, Row{"z", 0, false, false},
                         Row{"neg", -3, true, true}, Row{"hex", -1, true, true}, Row{"yes", -1, false, true},
                         Row{"absent", -1, false, true}}) {
    EXPECT_EQ(ini.ReadFloat("S", row.key, -1), row.number) << row.key;
    EXPECT_EQ(ini.ReadBool("s", row.key, false), row.flag_def_false) << row.key;
    EXPECT_EQ(ini.ReadBool("s", row.key, true), row.flag_def_true) << row.key;
  }
}

}  // namespace
}  // namespace qx
