#include "foundation/files/ini_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace qx
