/*
 * Runs the layered configuration, the cell store kept in the registry file and the global settings
 * against real files in a private start-up folder. A test writes ini text or registry values first
 * and asks for a setting afterwards, because the first question loads the configuration and later
 * ones are answered from what was loaded. DoneAppConfig drops it, so tests that go through several
 * configurations call it between rounds. The start-up folder, the registry file and the loaded
 * configuration belong to the whole process, which is why the fixture resets them before and after
 * its tests. The two ini parser tests work on text in memory and need no fixture.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "foundation/registry/app_config.h"
#include "foundation/cells/errors.h"
#include "foundation/files/file_utils.h"
#include "foundation/registry/global_info.h"
#include "foundation/registry/qx_registry.h"
#include "foundation/files/syslog.h"
#include "platform/codepage.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/guid.h"

namespace qx {
namespace {

// A start-up folder of its own, no configuration yet, no registry file open.
class ConfigTest : public ::testing::Test {
protected:
  // The closing calls drop whatever ran before in this process, so the first lookup of the test
  // body loads from the new, still empty folder.
  void SetUp() override {
    old_startup_ = StartupDir();
    dir_ = MakePrivateTempDir("qxcfg");
    SetStartupDir(dir_);
    CloseRegistryFile();
    DoneAppConfig();
    DoneGlobalInfo();
  }
  // Whatever may still use a file in dir_ is shut down first, then the old start-up folder is put
  // back, and the folder is removed last, when nothing points into it.
  void TearDown() override {
    DoneGlobalInfo();
    DoneAppConfig();
    CloseRegistryFile();
    SetStartupDir(old_startup_);
    std::filesystem::remove_all(dir_);
  }

  // Written in code page 1251, as the system's ini files are.
  void WriteIni(const std::string& name, const std::string& utf8) {
    // The name is appended to dir_ as it stands, so dir_ has to end in a separator. Truncation
    // makes a second call replace the whole file, which the tests that rewrite config.ini between
    // lookups need.
    std::ofstream out(dir_ + name, std::ios::binary | std::ios::trunc);
    out << Utf8ToCp1251(utf8);
  }

  // A failed ASSERT_TRUE leaves only this helper: the failure is recorded, but the calling test
  // goes on.
  void OpenRegistry() { ASSERT_TRUE(OpenRegistryFile(dir_ + "qx.qxr")); }

  // The registry ini text, as the configuration store value "IniFile\Text".
  void WriteRegistryIni(const std::string& text) {
    TConfigStore store("IniFile");
    // StrCell makes a new cell and WriteValue takes it over, also when the write fails, so the
    // caller frees nothing.
    store.WriteValue("Text", StrCell(text));
  }

  // Start-up folder of the process before the test, for TearDown to restore.
  std::string old_startup_;
  std::string dir_;
};

// Each row builds its sources afresh and asks for the same key: config.ini is strongest, then
// quorvantis.ini, then the registry text. The sources are merged key by key, not file by file:
// with all three present, "key" comes from config.ini while "reg_only" is still found in the
// registry text.
TEST_F(ConfigTest, HigherSourcesWin) {
  struct Case {
    const char* name;
    const char* registry;  // nullptr: no registry file open
    const char* product;   // quorvantis.ini; nullptr: absent
    const char* local;     // config.ini; nullptr: absent
    const char* expected;  // nullptr: the empty value
    // Closes the registry file after the text was written, so the row shows that only an open
    // registry file counts as a source.
    bool close_registry = false;
  };
  const Case cases[] = {
      {"registry only", "reg", nullptr, nullptr, "reg"},
      {"product beats registry", "reg", "product", nullptr, "product"},
      {"local beats product", nullptr, "product", "local", "local"},
      {"local beats registry", "reg", nullptr, "local", "local"},
      {"all three", "reg", "product", "local", "local"},
      {"registry file closed", "reg", nullptr, nullptr, nullptr, true},
      {"nothing", nullptr, nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the row would be answered from the configuration loaded for the row before.
    DoneAppConfig();
    CloseRegistryFile();
    // Each row starts with none of the three files. Removing one that the previous row did not
    // make only returns false.
    std::filesystem::remove(dir_ + "qx.qxr");
    std::filesystem::remove(dir_ + "quorvantis.ini");
    std::filesystem::remove(dir_ + "config.ini");
    if (c.registry) {
      OpenRegistry();
      // The registry text has CR LF line ends and the ini files below plain LF, so both are parsed
      // in this table.
      WriteRegistryIni(std::string("[common]\r\nkey=") + c.registry + "\r\nreg_only=1\r\n");
      if (c.close_registry) CloseRegistryFile();
    }
    if (c.product) WriteIni("quorvantis.ini", std::string("[common]\nkey=") + c.product + "\n");
    if (c.local) WriteIni("config.ini", std::string("[common]\nkey=") + c.local + "\n");
    // This lookup loads the configuration, so every source of the row has to be in place by now.
    const TACValue& value = GetConfigValue("common", "key");
    // An absent key is told by IsEmpty and not by an empty Text, since a line "key=" gives an
    // empty text as well.
    if (c.expected == nullptr) {
      EXPECT_TRUE(value.IsEmpty());
    } else {
      EXPECT_EQ(value.Text, c.expected);
    }
    // "reg_only" is never in an ini file. In the row "product beats registry" it must be found
    // although the registry lost "key"; with the registry file closed it must be missing.
    EXPECT_EQ(GetConfigValue("common", "reg_only").IsEmpty(), c.registry == nullptr || c.close_registry);
  }
}

// The text is put in as a plain registry string instead of a cell, and the lookup has to accept
// that form too. The section and key are asked for in other letter case, in Cyrillic.
TEST_F(ConfigTest, RegistryIniTextStoredAsAString) {
  OpenRegistry();
  {
    // Direct calls on the process registry are made under its lock. The block ends before the
    // lookup, which reads the same registry itself.
    TLockGuard guard(RegistryLock());
    // TConfigStore("IniFile") keeps its values under this path, so the string lands where the
    // configuration looks for it.
    int32_t key = ProcessRegistry()->CreateKey(0, "Config\\Store\\IniFile");
    ASSERT_TRUE(ProcessRegistry()->WriteString(key, "Text", "[Сервер]\r\nимя=Север"));
    ProcessRegistry()->CloseKey(key);
  }
  EXPECT_EQ(GetConfigValue("сервер", "ИМЯ").Text, "Север");
}

// The ini files a person writes with any editor: UTF-8 with or without its mark reads as well as the
// system's code page 1251, in both files of the start-up folder.
TEST_F(ConfigTest, IniFilesReadInTheEncodingTheyAreWrittenIn) {
  const struct Case {
    const char* name;
    // Raw bytes as they go into the file; the literals themselves are UTF-8, and only the last row
    // is converted.
    std::string bytes;
  } cases[] = {
      {"UTF-8", "[Login]\nDesktop=Склад \"Север\"\n"},
      {"UTF-8 with its mark", "\xEF\xBB\xBF[Login]\r\nDesktop=Склад \"Север\"\r\n"},
      {"code page 1251", Utf8ToCp1251("[Login]\r\nDesktop=Склад \"Север\"\r\n")},
  };
  // Two files by three encodings give six separate loads, each with just one file in the folder.
  for (const char* file : {"config.ini", "quorvantis.ini"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(file) + ": " + c.name);
      DoneAppConfig();
      std::filesystem::remove(dir_ + "config.ini");
      std::filesystem::remove(dir_ + "quorvantis.ini");
      // WriteIni would turn everything into code page 1251, so the bytes are written directly. The
      // temporary stream is closed at the end of the statement, before the lookup opens the file.
      std::ofstream(dir_ + file, std::ios::binary | std::ios::trunc) << c.bytes;
      // Whatever the file's encoding, the value comes back in UTF-8. Quotes inside a value stay,
      // unlike a pair that encloses the whole value, as LogInitAddr in the next test has.
      EXPECT_EQ(GetConfigValue("login", "desktop").Text, "Склад \"Север\"");
    }
  }
}

TEST_F(ConfigTest, SectionsAndKeysIgnoreCase) {
  // One text gathers the parser's rules: blanks around names and values are dropped, enclosing
  // quotes are removed, a line without an equals sign is passed over, and of two equal keys or
  // sections the first counts.
  WriteIni("config.ini",
           "; a comment line\n"
           "[COMMON]\n"
           "  networkPORT =  12345  \n"
           "LogInitAddr=\"10.0.0.1:9\"\n"
           "Empty=\n"
           "no equals sign here\n"
           "networkport=99\n"
           "[Путь]\n"
           "Каталог=Данные\n"
           "[common]\n"
           "Later=ignored\n");
  struct Case {
    const char* section;
    const char* key;
    const char* text;  // nullptr: absent
  };
  const Case cases[] = {
      {"common", "NetworkPort", "12345"},  // the first of two readings
      {"Common", "networkport", "12345"},
      {"common", "LogInitAddr", "10.0.0.1:9"},
      {"common", "Empty", ""},
      {"путь", "КАТАЛОГ", "Данные"},
      {"common", "Later", nullptr},  // a repeated section is not read
      {"common", "no equals sign here", nullptr},
      {"other", "NetworkPort", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "\\" + c.key);
    const TACValue& value = GetConfigValue(c.section, c.key);
    // "Empty" is present without text, so IsEmpty is false and Text is ""; "Later" stands only in
    // the second [common] and is therefore absent.
    EXPECT_EQ(value.IsEmpty(), c.text == nullptr);
    if (c.text) {
      EXPECT_EQ(value.Text, c.text);
    }
  }
  // The typed getter reads the same entry: the blanks around 12345 do no harm, and the later 99 is
  // not taken.
  EXPECT_EQ(QXGlobalInfo().NetworkPort(), 12345);
}

// A section "Big" of n keys, every second one read again in other letters, then a repeated
// section and a section "Other".
std::string ManyKeysText(int n) {
  std::string text = "[Big]\n";
  // With n = 4 this writes Key0=0 to Key3=3, and the next loop adds KEY0=again and KEY2=again. A
  // parser that lets the last reading win would return "again" for even numbers.
  for (int i = 0; i < n; ++i) text += "Key" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  for (int i = 0; i < n; i += 2) text += "KEY" + std::to_string(i) + "=again\n";
  // [big] differs from [Big] only in case, so it is a repetition, and its Key1 must not replace
  // the value 1.
  text += "[big]\nKey1=repeated section\n[Other]\nkey1=other\n";
  return text;
}

// A large section keeps the first reading of each key whatever the case of its letters. Built so
// that every key is looked up among thousands: a parser that compares each key with all before it
// takes minutes here.
TEST(IniText, ALargeSectionKeepsTheFirstReadingOfEachKey) {
  // Section Big gets 20000 first readings and 10000 repeats, 30000 key lines in all.
  const int n = 20000;
  const std::string text = ManyKeysText(n);
  TIniText ini;
  ini.SetText(text);
  // The repeated section is listed once, in the spelling of its first header.
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Big", "Other"}));
  const std::vector<std::string> keys = ini.ReadSection("BIG");
  // Asserted, because the loop below indexes keys by numbers up to n - 1 and would run past a
  // shorter list.
  ASSERT_EQ(keys.size(), static_cast<size_t>(n));
  // The odd step of 997 meets even and odd numbers in turn, so keys that were read again and keys
  // that were not are both sampled.
  for (int i = 0; i < n; i += 997) {
    EXPECT_EQ(keys[static_cast<size_t>(i)], "Key" + std::to_string(i));
    EXPECT_EQ(ini.ReadString("big", "kEy" + std::to_string(i), "-"), std::to_string(i));
  }
  EXPECT_EQ(ini.ReadString("Other", "KEY1", "-"), "other");
  // Key20000 is one past the last key, so the default comes back.
  EXPECT_EQ(ini.ReadString("Big", "Key" + std::to_string(n), "-"), "-");
  EXPECT_EQ(ini.ReadString("None", "Key1", "-"), "-");
}

// The time the parser takes must grow with the text, not with its square: at this size a parser
// that compares each key with all before it needs most of an hour, an indexed one well under a
// second. The parse runs in a child process that the alarm ends when the budget is spent.
TEST(IniTextDeathTest, ManyKeysAreReadWithinTheBudget) {
  // In this style the child starts the test program anew and runs this test up to the death
  // statement, instead of going on from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const int n = 100000;
  const unsigned budget_seconds = 30;
  const std::string text = ManyKeysText(n);
  // The statement runs in the child alone. SIGALRM ends the process by default, and a death by
  // signal is not exit code 0, so running out of time fails the test just as a wrong parse with
  // exit code 1 does. The text is built before the alarm is set and does not use up the budget.
  // Key 99998 is even, so the check also covers a key that was read again.
  EXPECT_EXIT(
      {
        ::alarm(budget_seconds);
        TIniText ini;
        ini.SetText(text);
        const bool whole = ini.ReadSection("Big").size() == static_cast<size_t>(n) &&
                           ini.ReadString("BIG", "key" + std::to_string(n - 2), "-") == std::to_string(n - 2);
        std::_Exit(whole ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The default passed to an accessor stands in for an absent value only. Text that is present but
// cannot be read as the wanted type raises instead of falling back.
TEST_F(ConfigTest, Accessors) {
  WriteIni("config.ini",
           "[s]\nempty=\nnum= 42 \nbad=4x\nyes= Yes \ny=y\none=1\nt=TRUE\nno=no\nn=N\nzero=0\nf=False\nmaybe=maybe\n");
  const TACValue& absent = GetConfigValue("s", "absent");
  EXPECT_TRUE(absent.IsEmpty());
  EXPECT_EQ(ACValueAsStr(absent, "def"), "def");
  EXPECT_EQ(ACValueAsInt(absent, 7), 7);
  EXPECT_TRUE(ACValueAsBool(absent, true));

  // "empty=" is present, so the default "def" is not used for the string, and the integer reading
  // raises instead of giving 7.
  const TACValue& empty = GetConfigValue("s", "empty");
  EXPECT_FALSE(empty.IsEmpty());
  EXPECT_EQ(ACValueAsStr(empty, "def"), "");
  EXPECT_THROW(ACValueAsInt(empty, 7), EConvertError);
  EXPECT_EQ(ACValueAsInt(GetConfigValue("s", "num"), 0), 42);
  // The whole text has to be a number; "4x" is not cut down to 4.
  EXPECT_THROW(ACValueAsInt(GetConfigValue("s", "bad"), 0), EConvertError);

  struct BoolCase {
    const char* key;
    bool value;
  };
  const BoolCase bools[] = {{"yes", true}, {"y", true},  {"one", true},  {"t", true},
                            {"no", false}, {"n", false}, {"zero", false}, {"f", false}};
  // The default is the opposite of the expected value, so a word that is not recognised and falls
  // back on the default fails the check.
  for (const BoolCase& c : bools) EXPECT_EQ(ACValueAsBool(GetConfigValue("s", c.key), !c.value), c.value) << c.key;
  for (const char* key : {"maybe", "empty"}) {
    // The message is compared too, so EXPECT_THROW is not enough. ADD_FAILURE lets the loop go on
    // to the second key, where FAIL would leave the test.
    try {
      ACValueAsBool(GetConfigValue("s", key), false);
      ADD_FAILURE() << key;
    } catch (const EQXException& e) {
      EXPECT_STREQ(e.what(), "константа не распознана");
    }
  }
}

TEST_F(ConfigTest, ConfigurationIsReadOnce) {
  WriteIni("config.ini", "[common]\nNetworkPort=1\n");
  EXPECT_EQ(QXGlobalInfo().NetworkPort(), 1);
  // The file changes behind a loaded configuration, which must go unnoticed until DoneAppConfig.
  WriteIni("config.ini", "[common]\nNetworkPort=2\n");
  EXPECT_EQ(QXGlobalInfo().NetworkPort(), 1);
  DoneAppConfig();  // a new start
  // The global info was not ended, so the new 2 shows that NetworkPort asks the configuration
  // again and keeps no number of its own.
  EXPECT_EQ(QXGlobalInfo().NetworkPort(), 2);
}

// DoneAppConfig is not called between the two lookups. The second can succeed only if the failed
// load left nothing behind that passes for a loaded configuration.
TEST_F(ConfigTest, AFailedLoadKeepsNothingAndIsTriedAgain) {
  OpenRegistry();
  {
    TConfigStore store("IniFile");
    store.WriteValue("Text", IntCell(5));  // not a text
  }
  EXPECT_THROW(GetConfigValue("common", "key"), Exception);
  // Puts a text cell over the integer cell of the same name. The text has no line break at its
  // end, and its last line must be read all the same.
  WriteRegistryIni("[common]\nkey=now");
  EXPECT_EQ(GetConfigValue("common", "key").Text, "now");
}

// --- TConfigStore ---

TEST_F(ConfigTest, StoreWithoutARegistryFileRaises) {
  // Making a store works without a registry file; the error comes with the first read or write.
  TConfigStore store("Dialog");
  try {
    store.ReadValue("x");
    FAIL() << "no exception";
  } catch (const ERegistry& e) {
    EXPECT_STREQ(e.what(), "Не удалось создать ключ");
  }
  EXPECT_THROW(store.WriteValue("x", IntCell(1)), ERegistry);  // the cell is freed all the same
}

TEST_F(ConfigTest, StoreReadsEveryKindAsACell) {
  OpenRegistry();
  {
    // Values get into the key in two ways: cells through the store here, a plain string, an
    // integer and a subkey through the registry below.
    TConfigStore store("Dialog");
    store.WriteValue("cell", GUIDCell(TGUID{}));
    store.WriteValue("none", IntCell(3));
    store.WriteValue("none", nullptr);  // leaves an empty value
  }
  {
    TLockGuard guard(RegistryLock());
    int32_t key = ProcessRegistry()->OpenKey(0, "Config\\Store\\Dialog");
    // Only a positive number is an open key, and the writes that follow need one.
    ASSERT_GT(key, 0);
    ASSERT_TRUE(ProcessRegistry()->WriteString(key, "str", "текст"));
    ASSERT_TRUE(ProcessRegistry()->WriteInteger(key, "int", -4));
    ASSERT_GT(ProcessRegistry()->CreateKey(key, "subkey"), 0);
    ProcessRegistry()->CloseKey(key);
  }
  TConfigStore store("Dialog");
  struct Case {
    const char* name;
    // A function and not a ready cell, so that each expected cell is made when its row runs and
    // goes straight into the holder that frees it.
    std::function<PCell()> expected;  // nil: absent
  };
  const Case cases[] = {
      {"cell", [] { return GUIDCell(TGUID{}); }},
      {"str", [] { return StrCell("текст"); }},
      {"int", [] { return IntCell(-4); }},
      {"subkey", [] { return PCell(nullptr); }},   // a key is not a value
      {"missing", [] { return PCell(nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCellHolder expected(c.expected());
    // The returned cell belongs to the store, so only the expected one is put into a holder.
    PCell got = store.ReadValue(c.name);
    EXPECT_TRUE(CellEqual(got, expected.get()));
  }
  // A missing value leaves the last one valid.
  PCell last = store.ReadValue("int");
  EXPECT_EQ(store.ReadValue("missing"), nullptr);
  EXPECT_EQ(CellToInt(last), -4);
  // A value written without a cell has no cell size; the last value is gone with the read.
  for (int i = 0; i < 2; ++i) {
    // Done twice to show that a failed read leaves the store able to fail in the same way again,
    // and not on a cell it has already given up.
    try {
      store.ReadValue("none");
      ADD_FAILURE() << "no exception";
    } catch (const ERegistry& e) {
      EXPECT_STREQ(e.what(), "Не удалось получить размер ячейки");
    }
  }
  TCellHolder expected(IntCell(-4));
  EXPECT_TRUE(CellEqual(store.ReadValue("int"), expected.get()));
}

TEST_F(ConfigTest, StoreWritesOnlyChangedValues) {
  OpenRegistry();
  const std::string file = dir_ + "qx.qxr";
  // 400 days back, far enough that a write to the file cannot leave the same time by chance.
  const TFileTime past = std::chrono::system_clock::now() - std::chrono::hours(24 * 400);
  // Tells whether the file was left alone: the old time survives only if nothing was written. One
  // second of tolerance allows for file systems that keep times less exactly, and a time that
  // cannot be read counts as changed.
  auto stamp_is_past = [&] {
    auto t = FileGetModified(file);
    return t && std::chrono::abs(*t - past) < std::chrono::seconds(1);
  };
  TConfigStore store("Window");
  store.WriteValue("Bounds", IntCell(10));
  store.WriteValue("Name", StrCell("окно"));

  struct Case {
    const char* name;
    // Makes a new cell for each call, since WriteValue takes over the one it is given.
    PCell (*cell)();
    bool writes;
  };
  // The rows build on each other: Bounds is 10 until the third row makes it 11, and the null cell
  // for Fresh must come before Fresh has a value.
  const Case cases[] = {
      {"Bounds", [] { return IntCell(10); }, false},
      {"Name", [] { return StrCell("окно"); }, false},
      {"Bounds", [] { return IntCell(11); }, true},
      {"Fresh", [] { return PCell(nullptr); }, false},  // nothing over nothing
      {"Fresh", [] { return IntCell(1); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set back for each row, because a row that writes moves the time forward.
    ASSERT_TRUE(FileSetModified(file, past));
    store.WriteValue(c.name, c.cell());
    EXPECT_EQ(stamp_is_past(), !c.writes);
  }
  TCellHolder expected(IntCell(11));
  EXPECT_TRUE(CellEqual(store.ReadValue("Bounds"), expected.get()));
  // The store's own last value handed back: nothing changed, nothing freed twice.
  ASSERT_TRUE(FileSetModified(file, past));
  store.WriteValue("Bounds", store.ReadValue("Bounds"));
  EXPECT_TRUE(stamp_is_past());
  EXPECT_TRUE(CellEqual(store.ReadValue("Bounds"), expected.get()));
}

// A string cell compares equal to a plain registry string with the same text, so the store skips
// the write. Only a different text gets as far as the write, which fails on a value of that kind.
TEST_F(ConfigTest, AStringValueIsNotReplacedByAnotherCell) {
  OpenRegistry();
  {
    TLockGuard guard(RegistryLock());
    int32_t key = ProcessRegistry()->CreateKey(0, "Config\\Store\\S");
    ASSERT_TRUE(ProcessRegistry()->WriteString(key, "v", "abc"));
    ProcessRegistry()->CloseKey(key);
  }
  TConfigStore store("S");
  store.WriteValue("v", StrCell("abc"));  // equal: nothing written, no error
  try {
    store.WriteValue("v", StrCell("xyz"));
    FAIL() << "no exception";
  } catch (const ERegistry& e) {
    EXPECT_STREQ(e.what(), "Не удалось записать ячейку");
  }
}

// --- TQXGlobalInfo ---

TEST_F(ConfigTest, DefaultsWithoutIniFiles) {
  TQXGlobalInfo& info = QXGlobalInfo();
  // Unlike dir_, root has no separator at its end, so the expected paths below bring their own.
  const std::string root = GetStartupDir();
  struct Case {
    const char* getter;
    // Each getter is wrapped to return text, so strings, numbers and switches fit into one table.
    // The lambdas refer to locals of this test and are run before it ends.
    std::function<std::string()> value;
    std::string expected;
  };
  auto num = [](int32_t v) { return std::to_string(v); };
  auto flag = [](bool v) { return std::string(v ? "true" : "false"); };
  const Case cases[] = {
      {"DataFolderName", [&] { return info.DataFolderName(); }, root + "/qxs"},
      {"ArchiveDeep", [&] { return num(info.ArchiveDeep()); }, "5"},
      {"BlobsPath", [&] { return info.BlobsPath(); }, root + "/blobs"},
      {"ErrorsFilesLimit", [&] { return num(info.ErrorsFilesLimit()); }, "200"},
      {"LogFilesSizeMax", [&] { return num(info.LogFilesSizeMax()); }, "3145728"},
      {"LogFilesSizeTrunc", [&] { return num(info.LogFilesSizeTrunc()); }, "2097152"},
      {"DisplaySize",
       [&] {
         // Both numbers come back through reference arguments and are joined into one text, so
         // that one row compares the pair.
         int32_t w = 0, h = 0;
         info.DisplaySize(w, h);
         return num(w) + "x" + num(h);
       },
       "320x240"},
      {"ImageCaptureFolder", [&] { return info.ImageCaptureFolder(); }, ""},
      {"CanMultiCut", [&] { return flag(info.CanMultiCut()); }, "false"},
      {"LogDataModify", [&] { return flag(info.LogDataModify()); }, "false"},
      {"LogListDataModify", [&] { return flag(info.LogListDataModify()); }, "false"},
      {"LogModifyBegin", [&] { return flag(info.LogModifyBegin()); }, "false"},
      {"ClearSocketErrors", [&] { return flag(info.ClearSocketErrors()); }, "false"},
      {"ClearTrans", [&] { return flag(info.ClearTrans()); }, "false"},
      {"LogInFuncCalcTime", [&] { return num(info.LogInFuncCalcTime()); }, "0"},
      {"LogInitAddr", [&] { return info.LogInitAddr(); }, "127.0.0.1:10000"},
      {"MetaPath", [&] { return info.MetaPath(); }, root + "/meta"},
      {"DoSocketOptimization", [&] { return flag(info.DoSocketOptimization()); }, "false"},
      {"NetworkPort", [&] { return num(info.NetworkPort()); }, "11000"},
      {"NetworkTimeout", [&] { return num(info.NetworkTimeout()); }, "20000"},
      {"CellTryCount", [&] { return num(info.CellTryCount()); }, "3"},
      {"CellTryPause", [&] { return num(info.CellTryPause()); }, "400"},
      {"StateTryCount", [&] { return num(info.StateTryCount()); }, "3"},
      {"ConvertPersonalToQXS2007", [&] { return flag(info.ConvertPersonalToQXS2007()); }, "false"},
      {"Priority", [&] { return num(info.Priority()); }, "0"},
      {"ReassemblySimpleStore", [&] { return flag(info.ReassemblySimpleStore()); }, "false"},
      {"ReportFilesCount", [&] { return num(info.ReportFilesCount()); }, "5"},
      {"RollBackPointFrequency", [&] { return num(info.RollBackPointFrequency()); }, "2000"},
      {"ScenarioPath", [&] { return info.ScenarioPath(); }, ""},
      {"MetaBackUpDir", [&] { return info.MetaBackUpDir(); }, ""},
      {"SimpleStoreKind", [&] { return num(info.SimpleStoreKind()); }, "1"},
      {"TransactionsFile", [&] { return info.TransactionsFile(); }, ""},
      {"ClastersByBank", [&] { return num(info.ClastersByBank()); }, "262144"},
      {"ClasterSize", [&] { return num(info.ClasterSize()); }, "64"},
      {"PointsLimit", [&] { return num(info.PointsLimit()); }, "20"},
      {"PointsLimit2", [&] { return num(info.PointsLimit2()); }, "100"},
      {"FullJournalPath", [&] { return info.FullJournalPath(); }, ""},
      {"RollBackPath", [&] { return info.RollBackPath(); }, root + "/qxs/RollBack"},
      {"WorkPath", [&] { return info.WorkPath(); }, root + "/qxs/WorkArea"},
      {"TrashAutoClear", [&] { return flag(info.TrashAutoClear()); }, "false"},
      {"TrashClearMinimum", [&] { return num(info.TrashClearMinimum()); }, "200"},
      {"TrashKeepMinimum", [&] { return num(info.TrashKeepMinimum()); }, "1000"},
      {"Personal", [&] { return flag(info.Personal()); }, "false"},
      {"ServerUpdatePath", [&] { return info.ServerUpdatePath(); }, root + "/Client\\Update\\meta"},
  };
  // A plain expectation with the getter's name, so one wrong default does not hide the others.
  for (const Case& c : cases) EXPECT_EQ(c.value(), c.expected) << c.getter;
}

// Relative paths are placed under the start-up folder and absolute ones are kept. Without a key of
// its own the rollback folder is a neighbour of the work folder: the last part of workpath is cut
// off and RollBack added.
TEST_F(ConfigTest, DerivedPaths) {
  const std::string root = GetStartupDir();
  const std::string absolute = dir_ + "data/work";
  struct Case {
    const char* name;
    std::string ini;
    std::string work, rollback, journal;
  };
  // For "w\area" the cut is made at the backslash: root/w is left, and root/w/RollBack comes out.
  // For the journal, fulljournalpath wins over rollback2path, which is used only when the first is
  // not given.
  const Case cases[] = {
      {"absolute workpath", "workpath=" + absolute, absolute, dir_ + "data/RollBack", ""},
      {"relative workpath", "workpath=w\\area", root + "/w\\area", root + "/w/RollBack", ""},
      {"rollbackpath given", "rollbackpath=rb", root + "/qxs/WorkArea", root + "/rb", ""},
      {"full journal", "fulljournalpath=fj\nrollback2path=r2", root + "/qxs/WorkArea", root + "/qxs/RollBack",
       root + "/fj"},
      {"second journal key", "rollback2path=/abs/r2", root + "/qxs/WorkArea", root + "/qxs/RollBack", "/abs/r2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Dropping the loaded ini text is enough for a new round; the three paths must then follow
    // from the new file.
    DoneAppConfig();
    WriteIni("config.ini", "[standart_store]\n" + c.ini + "\n");
    EXPECT_EQ(QXGlobalInfo().WorkPath(), c.work);
    EXPECT_EQ(QXGlobalInfo().RollBackPath(), c.rollback);
    EXPECT_EQ(QXGlobalInfo().FullJournalPath(), c.journal);
  }
}

// Bad text does not fall back on the defaults 11000 and false. A number and a switch raise
// different exception types.
TEST_F(ConfigTest, TypedKeysRaiseOnBadText) {
  WriteIni("config.ini", "[common]\nNetworkPort=abc\n[object_service]\nPersonal=perhaps\n");
  EXPECT_THROW(QXGlobalInfo().NetworkPort(), EConvertError);
  EXPECT_THROW(QXGlobalInfo().Personal(), EQXException);
}

TEST_F(ConfigTest, DisplaySizeFallsBackAndLogs) {
  // The log is shared by the process; one already running would not be this test's to count in.
  ASSERT_FALSE(SysLogStarted());
  const std::string log = dir_ + "test.log";
  SysLogInit(kSysLogToFile, log, "");
  struct Case {
    const char* text;
    int32_t width, height;
    bool logs;
  };
  // Only two numbers with an x between them are accepted. A wrong separator, a missing width and a
  // third part each give 320x240 and one log line.
  const Case cases[] = {
      {"1024x768", 1024, 768, false},
      {"1024*768", 320, 240, true},
      {"x768", 320, 240, true},
      {"1024x768x2", 320, 240, true},
  };
  int expected_lines = 0;
  for (const Case& c : cases) {
    DoneAppConfig();
    WriteIni("config.ini", std::string("[common]\nDisplaySize=") + c.text + "\n");
    int32_t width = 0, height = 0;
    // Asked once in each round, because a call that falls back writes a line; the table adds up to
    // three.
    QXGlobalInfo().DisplaySize(width, height);
    EXPECT_EQ(width, c.width) << c.text;
    EXPECT_EQ(height, c.height) << c.text;
    expected_lines += c.logs ? 1 : 0;
  }
  // The log is shut down before its file is read, and before TearDown removes the folder it lies
  // in.
  SysLogShutdown();
  std::ifstream in(log);
  std::string line;
  int lines = 0;
  // Only lines holding the message are counted, so other log lines do not matter.
  while (std::getline(in, line))
    if (line.find("qxGlobal: Ошибка в синтаксисе [Common] DisplaySize в конфигурационном файле") != std::string::npos)
      ++lines;
  EXPECT_EQ(lines, expected_lines);
}

TEST_F(ConfigTest, CachedSwitchesAreReadOncePerProcess) {
  WriteIni("config.ini", "[debug]\nLogDataModify=yes\nLogListDataModify=no\nLogModifyBegin=true\n"
                         "LogInFuncCalcTime=5\nClearSocketErrors=yes\n");
  TQXGlobalInfo& info = QXGlobalInfo();
  // This switch is "no" and read first. If the switches shared one cached answer, the next two
  // would come out false as well.
  EXPECT_FALSE(info.LogListDataModify());
  EXPECT_TRUE(info.LogModifyBegin());  // its own flag, though another switch was read first
  EXPECT_TRUE(info.LogDataModify());
  EXPECT_EQ(info.LogInFuncCalcTime(), 5);
  WriteIni("config.ini", "[debug]\nLogDataModify=no\nLogModifyBegin=no\nLogInFuncCalcTime=9\nClearSocketErrors=no\n");
  // Now both the file and the loaded text are new. ClearSocketErrors follows them, while the
  // switches asked for above keep their first answers.
  DoneAppConfig();
  EXPECT_TRUE(info.LogDataModify());
  EXPECT_TRUE(info.LogModifyBegin());
  EXPECT_EQ(info.LogInFuncCalcTime(), 5);
  EXPECT_FALSE(info.ClearSocketErrors());  // not cached
}

}  // namespace
}  // namespace qx
