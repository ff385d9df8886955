// Values from outside the object model: a key of an ini file or of the program's configuration by
// the owner's type, a file's text with its fallback, the report on the system, the BIOS text and
// the current login; and the counted start of the library's channel.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_units.h"
#include "engine/incoming/additive_analytic.h"
#include "engine/incoming/blob_funcs.h"
#include "engine/incoming/detalization.h"
#include "engine/incoming/in_func_common.h"
#include "engine/incoming/system_in_funcs.h"
#include "engine/tests/engine_model.h"
#include "engine/tests/in_func_test_support.h"
#include "foundation/cells/cells.h"
#include "foundation/files/syslog.h"
#include "foundation/system/system_queries.h"
#include "foundation/tests/test_support.h"
#include "platform/codepage.h"
#include "storage/tests/personal_store_fixture.h"

namespace qx::test {
namespace {

class SystemInFuncsTest : public InFuncTest {
protected:
  // The folder comes first, because the log's name and local.ini lie inside it. The earlier log is
  // shut down before a new one is opened, so the lines counted later are those of this test alone.
  void SetUp() override {
    // Non-Latin lines are stored in code page 1251, while the tests expect UTF-8 answers, so each
    // such read also checks the conversion.
    folder_ = std::make_unique<personal::testing::TWorkFolder>(
        std::vector<std::string>{"[A]", "B=12", "[C]", "D=12.5", "[S]", Utf8ToCp1251("text=из настроек"), "flag=yes",
                                 Utf8ToCp1251("odd=может")});
    std::ofstream(*folder_ / "local.ini", std::ios::binary)
        << Utf8ToCp1251("[Main]\r\nName=Склад №1\r\nRate=2,5\r\nOn=1\r\n");
    SysLogShutdown();
    SysLogInit(kSysLogToFile, LogName(), "");
  }
  // The log is closed before the folder that holds its file is removed.
  void TearDown() override {
    SysLogShutdown();
    folder_.reset();
  }
  // Valid only between SetUp and TearDown, since it dereferences folder_.
  std::string LogName() const { return *folder_ / "test.log"; }

  // The ini functional over an owner of the type; "<nil>" when it sets no new value.
  std::string Ini(int32_t owner_idt, const std::string& file, const std::string& section, const std::string& key) {
    // An empty file name becomes a source without a value, and this is what selects the program's
    // configuration. An empty section or key is still passed as an empty text.
    Owner(owner_idt);
    // A test calls this many times, so the sources of the previous call are dropped first;
    // otherwise parameters would pile up.
    services_.Sources.clear();
    services_.AddSource(1, file.empty() ? nullptr : Text(file));
    services_.AddSource(2, Text(section));
    services_.AddSource(3, Text(key));
    return Run(*MakeFunc<TInFunc_IniValue>(&attr_), 1, nullptr);
  }
  // Mode 0 runs the functional on a direct impulse from parameter 1, and other modes pass no
  // impulse. The owner is always a string here, and an empty name again becomes a source without a
  // value.
  std::string FileText(const std::string& name, const std::string& fallback, uint8_t mode = 1) {
    Owner(kIDTString);
    services_.Sources.clear();
    services_.AddSource(1, name.empty() ? nullptr : Text(name));
    services_.AddSource(2, Text(fallback));
    return Run(*MakeFunc<TInFunc_TextFromFile>(&attr_), mode, nullptr,
               mode == 0 ? std::make_unique<TDirectIID>(nullptr, nullptr, nullptr) : nullptr, 1);
  }

  std::unique_ptr<personal::testing::TWorkFolder> folder_;
};

TEST_F(SystemInFuncsTest, AnIniValueByTheOwnersType) {
  struct Row {
    int32_t owner;
    std::string file, section, key, value;
  };
  // The two origins differ on an absent key. The configuration sets no value, while an existing
  // file gives the type's default: an empty text, 0 or false. A missing file sets no value either.
  // Section and key are found regardless of letter case, as "a" with "b" and "main" with "name"
  // show.
  const std::vector<Row> rows = {
      // The configuration: numbers are its integers.
      {kIDTNumber, "", "A", "B", "12"},
      {kIDTString, "", "a", "b", "12"},
      {kIDTString, "", "S", "text", "из настроек"},
      {kIDTLogic, "", "S", "flag", "true"},
      {kIDTNumber, "", "S", "absent", "<nil>"},
      {kIDTNumber, "", "", "B", "<nil>"},
      {kIDTNumber, "", "A", "", "<nil>"},
      {kIDTDate, "", "A", "B", "<nil>"},  // no value of that type
      // A file, named relative to the start-up folder: the platform's reading of its keys.
      {kIDTString, "local.ini", "main", "name", "Склад №1"},
      {kIDTNumber, "local.ini", "Main", "Rate", "2,5"},
      {kIDTLogic, "local.ini", "Main", "On", "true"},
      {kIDTString, "local.ini", "Main", "Absent", ""},
      {kIDTNumber, "local.ini", "Main", "Absent", "0"},
      {kIDTLogic, "local.ini", "Main", "Name", "false"},
      {kIDTString, *folder_ / "local.ini", "Main", "Name", "Склад №1"},
      {kIDTString, "missing.ini", "Main", "Name", "<nil>"},
      {kIDTDate, "local.ini", "Main", "Name", "<nil>"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(Ini(row.owner, row.file, row.section, row.key), row.value)
        << row.file << " " << row.section << "\\" << row.key;
  // Texts the configuration cannot convert are its errors.
  EXPECT_EQ(ErrorText([&] { Ini(kIDTNumber, "", "C", "D"); }), "'12.5' is not a valid integer value");
  EXPECT_EQ(ErrorText([&] { Ini(kIDTLogic, "", "S", "odd"); }), "константа не распознана");
  // Both reads for a type without a value are logged.
  const std::string no_value = "! TInFunc_IniValue.CalcResult функционал не может получить значение";
  // The equality is exact: just the two date rows leave a line. Absent keys, the missing file and
  // the conversion errors above log nothing in this channel.
  EXPECT_EQ(SysLogChannelLines(LogName(), "omInFuncSimplest"), (std::vector<std::string>{no_value, no_value}));
}

// Puts a file of the same name but with another value into the current directory, so the answer
// tells which folder was searched.
TEST_F(SystemInFuncsTest, ARelativeIniNameIsTakenInTheStartUpFolder) {
  const std::string cwd_dir = MakePrivateTempDir("qxcwd");
  std::ofstream(cwd_dir + "local.ini", std::ios::binary) << "[Main]\r\nName=рабочая папка\r\n";
  // The current directory belongs to the whole process, so it is remembered here and restored
  // before the temporary folder is deleted.
  const std::string previous = std::filesystem::current_path().string();
  std::filesystem::current_path(cwd_dir);
  EXPECT_EQ(Ini(kIDTString, "local.ini", "Main", "Name"), "Склад №1");
  std::filesystem::remove(*folder_ / "local.ini");
  // With the start-up folder's copy gone, the one in the current directory is still there and is
  // not used as a substitute.
  EXPECT_EQ(Ini(kIDTString, "local.ini", "Main", "Name"), "<nil>");
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(cwd_dir);
}

TEST_F(SystemInFuncsTest, AFilesTextOrTheFallback) {
  // The file has a bare line feed between its lines and none at the end; the expected text has a
  // carriage return and line feed after each line, the last one included.
  std::ofstream(*folder_ / "note.txt", std::ios::binary) << Utf8ToCp1251("первая\nвторая");
  std::filesystem::create_directory(*folder_ / "sub");
  std::filesystem::copy_file(*folder_ / "note.txt", *folder_ / "sub/note.txt");
  struct Row {
    std::string name, fallback, text;
  };
  // The fallback answers only for a file that is missing or not named. A file that exists but
  // cannot be read gives the fixed failure text instead, even though a fallback was supplied.
  const std::vector<Row> rows = {
      {"missing.txt", "нет", "нет"},
      {"", "без имени", "без имени"},
      {"note.txt", "нет", "первая\r\nвторая\r\n"},  // found in the start-up folder
      {*folder_ / "note.txt", "нет", "первая\r\nвторая\r\n"},
      {"sub\\note.txt", "нет", "первая\r\nвторая\r\n"},  // a stored name with the other separator
      {"/proc/self/mem", "нет", "Не удалось загрузить данные из файла"},  // exists, but cannot be read
  };
  for (const Row& row : rows) EXPECT_EQ(FileText(row.name, row.fallback), row.text) << row.name;
  // A changed parameter recomputes the text.
  EXPECT_EQ(FileText("note.txt", "нет", 0), "первая\r\nвторая\r\n");
}

// A FIFO nobody writes to, an endless device and a file larger than a cell: each answers at once,
// the text functional with its failure text, the ini functional with no value and its log line.
TEST_F(SystemInFuncsTest, AFileThatIsNoRegularFileOrTooLargeAnswersAtOnce) {
  const std::string fifo = *folder_ / "pipe";
  // Opening a FIFO for reading normally blocks until a writer appears, so a functional that simply
  // opened it would hang.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string huge = *folder_ / "huge.ini";
  // The file begins with a proper section and key, so the missing value further down is due to its
  // size and not to its content.
  std::ofstream(huge, std::ios::binary) << "[Main]\r\nName=x\r\n";
  // Grows the file to one byte over the limit, the smallest size that must be refused.
  std::filesystem::resize_file(huge, static_cast<uintmax_t>(kMaxCellSize) + 1);
  const std::string no_value = "! TInFunc_IniValue.CalcResult функционал не может получить значение";
  // Grows by one per file, as the log is never emptied within the test: one line after the first
  // name, three after the last. The text functional adds none to this channel.
  int logged = 0;
  for (const std::string& name : {fifo, std::string("/dev/zero"), huge}) {
    // One clock covers both functionals, so together they have less than a second.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(FileText(name, "нет"), "Не удалось загрузить данные из файла") << name;
    EXPECT_EQ(Ini(kIDTString, name, "Main", "Name"), "<nil>") << name;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << name;
    EXPECT_EQ(SysLogChannelLines(LogName(), "omInFuncSimplest"), std::vector<std::string>(++logged, no_value));
  }
}

TEST_F(SystemInFuncsTest, TheSystemsOwnValues) {
  Owner(kIDTString);
  TDeclaration& decl = decl_.Decl();
  // The report reads the model's declaration, so distinct values are put there to show which field
  // lands on which line. The data version comes from the services instead.
  decl.TaskUID = "{TASK}";
  decl.MetaNumber = 7;
  decl.LastChange = "вчера";
  decl.MetaUID = "{META}";
  decl.ConstructorLevel = 14;
  services_.Version = 3;
  const std::string info = Run(*MakeFunc<TInFunc_Info>(&attr_), 0, nullptr);
  EXPECT_EQ(info,
            "UID задачи: {TASK}\r\nНомер метаданных в задаче: 7\r\nПоследнее изменение: вчера\r\n"
            "UID метаданных: {META}\r\nКонструктор: 14\r\nОбъектов данных: 0\r\nСостояние данных: 0\r\n"
            "Версия данных в задаче: 3\r\n");

  std::string bios;
  // The text depends on the machine, so the expected value is taken from the same system query and
  // not written out.
  BiosInfoText(bios);
  EXPECT_EQ(Run(*MakeFunc<TInFunc_BIOSInfo>(&attr_), 1, nullptr), bios);
  EXPECT_EQ(Run(*MakeFunc<TInFunc_CurrentUserLogin>(&attr_), 1, nullptr), "system");
}

TEST_F(SystemInFuncsTest, TheDeclarations) {
  struct Row {
    TClass cls;
    std::string caption, sign;
    uint8_t result_idt;
    int32_t params;
  };
  // Caption and sign agree except for the text from a file, whose sign is "File Text". The ini
  // value also stands out with the result type 2, where the others have 10; its actual type
  // follows the owner, as the ini test shows.
  const std::vector<Row> rows = {
      {TInFunc_IniValue::StaticClass(), "Значение из ini-файла", "Значение из ini-файла", 2, 3},
      {TInFunc_Info::StaticClass(), "Информация о системе", "Информация о системе", 10, 0},
      {TInFunc_BIOSInfo::StaticClass(), "Информация о BIOS", "Информация о BIOS", 10, 0},
      {TInFunc_CurrentUserLogin::StaticClass(), "Login текущего пользователя", "Login текущего пользователя", 10, 0},
      {TInFunc_TextFromFile::StaticClass(), "Текст из файла", "File Text", 10, 2},
  };
  for (const Row& row : rows) {
    std::unique_ptr<TFunctional> func = TFunctional::Create(row.cls, &attr_, 2);
    // The declaration is owned here, and the reference on the next line points into it, so it must
    // live for the whole round.
    std::unique_ptr<TFuncDecl> made = static_cast<TIncomingFunc&>(*func).CreateDecl();
    const auto& decl = static_cast<const TInFuncDecl&>(*made);
    EXPECT_EQ(decl.Caption, row.caption);
    EXPECT_EQ(decl.Sign, row.sign);
    EXPECT_EQ(decl.Identifier, "");
    EXPECT_EQ(decl.ResultIDT, row.result_idt);
    EXPECT_EQ(decl.ResultShapes, 168);
    EXPECT_EQ(decl.Params.Count(), row.params) << row.caption;
  }
  auto ini = MakeFunc<TInFunc_IniValue>(&attr_);
  // The third of the three parameters, the key, is a string. The number 4 is past the end and
  // raises instead of returning a null type.
  EXPECT_EQ(ini->ParamType(3), decl_.Type(kIDTString));
  EXPECT_EQ(ErrorText([&] { ini->ParamType(4); }), "CASE OUT OF RANGE: Param");
  // The file name parameter is accepted even when no type is given for it.
  EXPECT_TRUE(MakeFunc<TInFunc_TextFromFile>(&attr_)->AcceptsParam(1, nullptr));
}

// The library's channel lives from the first start of its units to the last end.
TEST(SystemInFuncsUnits, TheLibrarysChannelIsCounted) {
  const TSysLog* stand_in = &InFuncSimplestLog();
  InFuncSimplestLogStart();
  const TSysLog* live = &InFuncSimplestLog();
  EXPECT_NE(live, stand_in);
  EXPECT_EQ(live->Channel(), "omInFuncSimplest");
  InFuncSimplestLogStart();
  InFuncSimplestLogEnd();
  EXPECT_EQ(&InFuncSimplestLog(), live);
  InFuncSimplestLogEnd();
  EXPECT_EQ(&InFuncSimplestLog(), stand_in);
  InFuncSimplestLogEnd();  // one end too many changes nothing
  EXPECT_EQ(&InFuncSimplestLog(), stand_in);
}

// Goes through the real start-up of the engine's units and then looks each functional up by kind
// and position.
TEST(SystemInFuncsUnits, TheStartUpPlugsThePeripheryIntoItsPositions) {
  TUnitList units;
  AddEngineUnits(units);
  units.Initialize();
  struct Row {
    uint8_t kind;
    int32_t position;
    TClass cls;
  };
  // Incoming and outgoing functionals are numbered separately: position 67 holds
  // TInFunc_DetalizationExActive2 among the incoming ones and TOutFunc_BlobCaption among the
  // outgoing ones. A class moved to another position fails here by its name.
  for (const Row& row : {
           Row{fkIncoming, 33, TInFunc_AdditiveAnalytic::StaticClass()},
           Row{fkOutgoing, 45, TOutFunc_AdditiveAnalytic::StaticClass()},
           Row{fkIncoming, 18, TInFunc_DetalizationSimple::StaticClass()},
           Row{fkIncoming, 19, TInFunc_DetalizationEx::StaticClass()},
           Row{fkIncoming, 66, TInFunc_DetalizationExActive::StaticClass()},
           Row{fkIncoming, 67, TInFunc_DetalizationExActive2::StaticClass()},
           Row{fkIncoming, 69, TInFunc_Blob_Make::StaticClass()},
           Row{fkOutgoing, 67, TOutFunc_BlobCaption::StaticClass()},
           Row{fkOutgoing, 68, TOutFunc_BlobLastVersionValue::StaticClass()},
           Row{fkIncoming, 56, TInFunc_TextFromFile::StaticClass()},
           Row{fkIncoming, 60, TInFunc_Info::StaticClass()},
           Row{fkIncoming, 62, TInFunc_CurrentUserLogin::StaticClass()},
           Row{fkIncoming, 73, TInFunc_IniValue::StaticClass()},
           Row{fkIncoming, 75, TInFunc_BIOSInfo::StaticClass()},
       })
    EXPECT_EQ(FuncManager().FuncClass(row.kind, row.position), row.cls) << row.cls->ClassName();
  // Both units of the library hold its channel; it goes with the last of them.
  const TSysLog* live = &InFuncSimplestLog();
  EXPECT_EQ(live->Channel(), "omInFuncSimplest");
  // Ends what Initialize started, so that the channel does not stay alive for tests run later in
  // the same process.
  units.Finalize();
  // Only the address is compared; the old pointer must not be dereferenced once the units have
  // ended.
  EXPECT_NE(&InFuncSimplestLog(), live);
}

}  // namespace
}  // namespace qx::test
