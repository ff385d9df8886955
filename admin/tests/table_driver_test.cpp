// The table drivers: the "txt" writer's bytes and reader's cells, shared row offsets, the registry's
// choices, the "tbl" blobs back to back and read again, damaged "tbl" files refused, the refusals
// of the modes, and a read through the column filter followed by a whole one.
#include <gtest/gtest.h>

#include <unistd.h>

#include "admin/tests/exchange_support.h"
#include "foundation/cells/blob.h"
#include "foundation/cells/errors.h"
#include "platform/byte_order.h"
#include "platform/files.h"

namespace qx::test {
namespace {

class TableDriverTest : public ExchangeFixture {};

std::string Cp(const std::string& utf8) { return Utf8ToCp1251(utf8); }

TEST_F(TableDriverTest, TxtWriterBytes) {
  struct Case {
    std::vector<std::string> columns;
    std::vector<TTestRow> rows;
    std::string bytes;
    int64_t replaced;
  };
  const Case cases[] = {
      // Leading empty values keep their places; a missing cell is an empty text.
      {{"A", "B", "C"}, {{"", "", "C"}}, "A\tB\tC\r\n\t\tC\r\n", 0},
      {{"A", "B", "C"}, {{"x", std::nullopt, std::nullopt}}, "A\tB\tC\r\nx\t\t\r\n", 0},
      // Values beyond the columns are not written.
      {{"A"}, {{"x", "y"}}, "A\r\nx\r\n", 0},
      // Code page 1251 on disk.
      {{"Имя"}, {{"Ёжик"}}, Cp("Имя") + "\r\n" + Cp("Ёжик") + "\r\n", 0},
      // A TAB, CR or LF would split the value when read back: blanks, counted (names too).
      {{"A\tB", "C"}, {{"a\tb", "c\r\nd"}}, "A B\tC\r\na b\tc  d\r\n", 4},
  };
  for (const Case& c : cases) {
    const std::string path = Path("t.txt");
    std::unique_ptr<TCustomTableDriver> driver = Txt()->Create();
    driver->SetFileName(path);
    for (const std::string& name : c.columns) driver->AddColumn().Name = name;
    for (const TTestRow& row : c.rows) {
      for (size_t i = 0; i < row.size(); ++i)
        if (row[i]) driver->SetRowValue(static_cast<int>(i), StrCell(*row[i]));
      driver->PostRow();
    }
    EXPECT_EQ(static_cast<TTextTableDriver&>(*driver).ReplacedChars(), c.replaced) << c.bytes;
    driver.reset();
    EXPECT_EQ(Read(path), c.bytes);
  }
}

TEST_F(TableDriverTest, TxtReaderCells) {
  struct Case {
    std::string bytes;
    std::vector<std::string> columns;
    std::vector<TTestRow> rows;
  };
  const Case cases[] = {
      {"A\tB\tC\r\n\t\tC\r\n", {"A", "B", "C"}, {{"", "", "C"}}},
      // Fewer fields than columns: the missing ones absent; more: the extra ones ignored.
      {"A\tB\tC\r\nx\r\n1\t2\t3\t4\r\n", {"A", "B", "C"}, {{"x", std::nullopt, std::nullopt}, {"1", "2", "3"}}},
      // A TAB at the end of a line adds no field.
      {"A\tB\r\nx\t\r\n", {"A", "B"}, {{"x", std::nullopt}}},
      // Blank lines are not rows; LF and CR end lines too; no line end at the end of the file.
      {"A\r\n\r\n\r\nx\n\ny\rz", {"A"}, {{"x"}, {"y"}, {"z"}}},
      // A first byte CR: no columns, the rows still counted.
      {"\r\nx\ty\r\nz\r\n", {}, {{}, {}}},
      // Fields are neither trimmed nor unquoted.
      {"A\r\n \"q\" \r\n", {"A"}, {{" \"q\" "}}},
      {Cp("Имя\tГород") + "\r\n" + Cp("Иван\tТверь") + "\r\n", {"Имя", "Город"}, {{"Иван", "Тверь"}}},
      // An empty file: nothing at all.
      {"", {}, {}},
  };
  for (const Case& c : cases) {
    Write("t.txt", c.bytes);
    std::unique_ptr<TCustomTableDriver> driver = Open(Txt(), Path("t.txt"));
    EXPECT_EQ(ColumnNames(*driver), c.columns) << c.bytes;
    EXPECT_EQ(Rows(*driver), c.rows) << c.bytes;
    // Every cell read is a STR cell.
    if (driver->RowCount() > 0 && driver->ColumnCount() > 0) {
      driver->SetCurrentRow(0);
      EXPECT_EQ(CellType(driver->GetRowValue(0)), ctStr);
    }
  }
}

TEST_F(TableDriverTest, TwoDriversOnOneFileShareTheOffsets) {
  Write("t.txt", "A\r\n1\r\n2\r\n3\r\n");
  std::unique_ptr<TCustomTableDriver> first = Open(Txt(), Path("t.txt"));
  ASSERT_EQ(first->RowCount(), 3);
  EXPECT_FALSE(first->RowIndexReady());
  // A row added now would show only to a driver that scanned the file again.
  std::ofstream(Path("t.txt"), std::ios::binary | std::ios::app) << "4\r\n";
  std::unique_ptr<TCustomTableDriver> second = Open(Txt(), Path("t.txt"));
  EXPECT_TRUE(second->RowIndexReady());
  EXPECT_EQ(second->RowCount(), 3);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(second->RowOffset(r), first->RowOffset(r));
  EXPECT_EQ(Rows(*second), (std::vector<TTestRow>{{"1"}, {"2"}, {"3"}}));
  EXPECT_EQ(RegisteredIndexListCount(), 1);
  first.reset();
  second.reset();
  EXPECT_EQ(RegisteredIndexListCount(), 0);
}

TEST_F(TableDriverTest, RegistryChoosesByCaptionAndExtension) {
  ASSERT_EQ(TableDrivers(), (std::vector<TTableDriverClass>{Tbl(), Txt()}));
  struct Case {
    std::string file;
    TTableDriverClass driver;
  };
  const Case cases[] = {
      {"X.TXT", Txt()},         {"/data/x.txt", Txt()}, {"c:\\data\\Y.Tbl", Tbl()},
      {"x.csv", nullptr},       {"x", nullptr},         {"dir.txt/x", nullptr},
      {"x.txt.bak", nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(FindTableDriverForFile(c.file), c.driver) << c.file;
  EXPECT_EQ(FindTableDriver("Таблица в текстовом виде"), Txt());
  EXPECT_EQ(FindTableDriver("Формат данных Quorvantis"), Tbl());
  EXPECT_EQ(FindTableDriver("таблица в текстовом виде"), nullptr);
  EXPECT_EQ(Txt()->DefaultExtension(), ".txt");
  EXPECT_EQ(TCustomTableDriver::Class().DefaultExtension(), "");
  EXPECT_STREQ(TCustomTableDriver::Class().Caption, "TCustomTableDriver");
}

TEST_F(TableDriverTest, TblIsBlobsBackToBackAndReadsBack) {
  const std::string path = Path("t.tbl");
  {
    std::unique_ptr<TCustomTableDriver> driver = Tbl()->Create();
    driver->SetFileName(path);
    TTDColumn& name = driver->AddColumn();
    name.Name = "Имя";
    name.TypeCode = 10;
    driver->AddColumn().Name = "Число";
    // Any cell type, as it was set; a column without a cell has no field.
    driver->SetRowValue(0, StrCell("первый"));
    driver->SetRowValue(1, IntCell(7));
    driver->PostRow();
    driver->SetRowValue(1, FloatCell(0xFF, 2.5L));
    driver->PostRow();
    driver->SetRowValue(0, StrCell(""));
    driver->PostRow();
  }
  const std::string bytes = Read(path);
  std::vector<int64_t> starts;
  for (size_t offset = 0; offset + 4 <= bytes.size();) {
    starts.push_back(static_cast<int64_t>(offset));
    const uint32_t word = GetLE32(bytes.data() + offset);
    ASSERT_EQ(word >> 24, ctObject);
    offset += word & 0xFFFFFF;
    ASSERT_LE(offset, bytes.size());
    if (offset == bytes.size()) break;
  }
  ASSERT_EQ(starts.size(), 4u);

  std::unique_ptr<TCustomTableDriver> driver = Open(Tbl(), path);
  EXPECT_EQ(ColumnNames(*driver), (std::vector<std::string>{"Имя", "Число"}));
  EXPECT_EQ(driver->GetColumn(0)->TypeCode, 10);
  ASSERT_EQ(driver->RowCount(), 3);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(driver->RowOffset(r), starts[static_cast<size_t>(r) + 1]);
  driver->SetCurrentRow(0);
  EXPECT_EQ(CellToStr(driver->GetRowValue(0)), "первый");
  EXPECT_EQ(CellToInt(driver->GetRowValue(1)), 7);
  driver->SetCurrentRow(1);
  EXPECT_EQ(driver->GetRowValue(0), nullptr);
  EXPECT_EQ(CellToFloat(driver->GetRowValue(1)), 2.5L);
  driver->SetCurrentRow(2);
  EXPECT_EQ(CellType(driver->GetRowValue(0)), ctStr);
  EXPECT_EQ(driver->GetRowValue(1), nullptr);
}

TEST_F(TableDriverTest, DamagedTblFilesAreRefused) {
  WriteTable(Tbl(), Path("good.tbl"), {"A", "B"}, {{"1", "2"}, {"3", "4"}});
  const std::string good = Read(Path("good.tbl"));
  const uint32_t header_size = GetLE32(good.data()) & 0xFFFFFF;
  auto with = [&good](size_t at, uint8_t byte) {
    std::string s = good;
    s[at] = static_cast<char>(byte);
    return s;
  };
  TObjMaker not_a_record = TObjMaker::CreateNew();
  not_a_record.PutStr(1, "колонка без записи");
  TObjHolder packed(ObjCopy(not_a_record.Obj()));
  const std::string bad_header(reinterpret_cast<const char*>(packed.get()), static_cast<size_t>(CellSize(packed.get())));
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"three bytes", good.substr(0, 3)},
      {"header cut", good.substr(0, header_size - 1)},
      {"last row cut", good.substr(0, good.size() - 1)},
      {"bytes after the last row", good + "xy"},
      {"header length beyond the file", with(2, 0x7F)},
      {"header length below a blob", [&] { std::string s = good; s[0] = 4; s[1] = 0; s[2] = 0; return s; }()},
      {"header of another type", with(3, ctStr)},
      {"row of another type", with(header_size + 3, ctNode)},
      {"root offset outside the header", with(4, 0xFF)},
      {"a column that is no record", bad_header},
  };
  for (const Case& c : cases) {
    Write("bad.tbl", c.bytes);
    try {
      std::unique_ptr<TCustomTableDriver> driver = Open(Tbl(), Path("bad.tbl"));
      for (int r = 0; r < driver->RowCount(); ++r) driver->SetCurrentRow(r);
      ADD_FAILURE() << c.what;
    } catch (const EQXException& e) {
      EXPECT_NE(e.Message().find("повреждена"), std::string::npos) << c.what << ": " << e.Message();
    }
    EXPECT_EQ(RegisteredIndexListCount(), 0) << c.what;
  }
  // A row damaged inside, found when it is read.
  std::string inner = good;
  inner[header_size + 4] = static_cast<char>(0xFF);
  Write("bad.tbl", inner);
  std::unique_ptr<TCustomTableDriver> driver = Open(Tbl(), Path("bad.tbl"));
  ASSERT_EQ(driver->RowCount(), 2);
  EXPECT_THROW(driver->SetCurrentRow(0), EQXException);
  EXPECT_EQ(driver->CurrentRow(), -1);
  driver->SetCurrentRow(1);
  EXPECT_EQ(CellToStr(driver->GetRowValue(0)), "3");
}

TEST_F(TableDriverTest, ModeRefusals) {
  Write("r.txt", "A\r\n1\r\n");
  auto message = [](const std::function<void()>& f) {
    try {
      f();
    } catch (const Exception& e) {
      return e.Message();
    }
    return std::string("(nothing raised)");
  };
  std::unique_ptr<TCustomTableDriver> created = Txt()->Create();
  created->SetFileName(Path("w.txt"));
  created->AddColumn().Name = "A";
  created->PostRow();
  std::unique_ptr<TCustomTableDriver> reading = Open(Txt(), Path("r.txt"));
  std::unique_ptr<TCustomTableDriver> fresh = Txt()->Create();
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string message;
  };
  const Case cases[] = {
      {"rename after create", [&] { created->SetFileName(Path("other.txt")); },
       "Нельзя изменять имя файла, т.к. таблица уже создана"},
      {"create twice", [&] { created->CreateTable(); }, "Повторное создание"},
      {"open in create mode", [&] { fresh->OpenTable(); }, "Недопустимый режим"},
      {"create in read mode", [&] { reading->CreateTable(); }, "Необходим режим создания"},
      {"value in read mode", [&] { reading->SetRowValue(0, StrCell("x")); }, "Необходим режим создания"},
      {"missing file", [&] { Open(Txt(), Path("none.txt")); }, "Файл " + Path("none.txt") + " не найден"},
      {"missing tbl file", [&] { Open(Tbl(), Path("none.tbl")); }, "Файл " + Path("none.tbl") + " не найден"},
      {"a number into text", [&] {
         created->SetRowValue(0, IntCell(1));
         created->PostRow();
       }, "Ячейка не является строкой"},
  };
  for (const Case& c : cases) EXPECT_EQ(message(c.call), c.message) << c.what;
  // A table without rows leaves no file.
  {
    std::unique_ptr<TCustomTableDriver> empty = Txt()->Create();
    empty->SetFileName(Path("empty.txt"));
    empty->AddColumn().Name = "A";
  }
  EXPECT_FALSE(FileExists(Path("empty.txt")));
}

TEST_F(TableDriverTest, FullReadAfterAFilteredOne) {
  Write("t.txt", "A\tB\tC\r\na1\tb1\tc1\r\na2\tb2\r\n");
  std::unique_ptr<TCustomTableDriver> driver = Open(Txt(), Path("t.txt"));
  driver->SetColumnFilter(1);
  driver->SetCurrentRow(0);
  EXPECT_EQ(CellToStr(driver->GetRowValue(1)), "b1");
  EXPECT_EQ(driver->GetRowValue(0), nullptr);
  // A line too short for the filtered column gives an empty text.
  driver->SetColumnFilter(2);
  driver->SetCurrentRow(1);
  EXPECT_EQ(CellType(driver->GetRowValue(2)), ctStr);
  EXPECT_EQ(CellToStr(driver->GetRowValue(2)), "");
  driver->SetColumnFilter(-1);
  driver->SetCurrentRow(1);
  EXPECT_EQ(Rows(*driver), (std::vector<TTestRow>{{"a1", "b1", "c1"}, {"a2", "b2", std::nullopt}}));
}

TEST_F(TableDriverTest, ANewFileNameOpensTheNewTable) {
  Write("a.txt", "A\tB\r\n1\t2\r\n");
  Write("b.txt", "C\r\n3\r\n4\r\n");
  std::unique_ptr<TCustomTableDriver> driver = Open(Txt(), Path("a.txt"));
  driver->SetCurrentRow(0);
  driver->SetFileName(Path("b.txt"));
  EXPECT_EQ(ColumnNames(*driver), (std::vector<std::string>{"C"}));
  EXPECT_EQ(Rows(*driver), (std::vector<TTestRow>{{"3"}, {"4"}}));
  EXPECT_EQ(driver->TableName(), "b");
  EXPECT_EQ(RegisteredIndexListCount(), 1);
}

// Files made by other programs (the script beside them made them): python3's csv module and
// LibreOffice saving a spreadsheet as TAB-separated Windows-1251 text read to the same cells.
TEST_F(TableDriverTest, FilesOfOtherProgramsReadToTheirCells) {
  const std::vector<std::string> columns = {"Код", "Наименование", "Город", "Цена"};
  const std::vector<TTestRow> rows = {
      {"1", "Молоко «Домик»", "Москва", "59,90"},
      {"2", "Хлеб ржаной", "", "35"},
      {"3", "Сыр №5", "Санкт-Петербург", "420,5"},
      {"4", "Ёлочные игрушки", "Тверь", "0"},
  };
  for (const char* name : {"python_csv.txt", "libreoffice_calc.txt"}) {
    const std::string path = std::string(QX_EXCHANGE_FIXTURES) + "/" + name;
    std::unique_ptr<TCustomTableDriver> driver = Open(Txt(), path);
    EXPECT_EQ(ColumnNames(*driver), columns) << name;
    EXPECT_EQ(Rows(*driver), rows) << name;
  }
}

// Our files as python3's csv module reads them (TAB, code page 1251, CR LF), cell for cell.
TEST_F(TableDriverTest, PythonReadsOurFilesCellForCell) {
  const std::vector<std::string> columns = {"Код", "Наименование", "Примечание"};
  const std::vector<TTestRow> rows = {
      {"1", "Ёжик в тумане", "«кавычки»"},
      {"2", "", "конец"},
      {"3", "табуляция\tвнутри", ""},
  };
  const std::string path = Path("ours.txt");
  WriteTable(Txt(), path, columns, rows);
  const std::string script = Path("read.py");
  Write("read.py",
        "import csv, sys\n"
        "with open(sys.argv[1], encoding='cp1251', newline='') as f:\n"
        "    for row in csv.reader(f, delimiter='\\t', quoting=csv.QUOTE_NONE, lineterminator='\\r\\n'):\n"
        "        sys.stdout.buffer.write(('|'.join(row) + '\\n').encode('utf-8'))\n");
  const std::string command = "python3 '" + script + "' '" + path + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ASSERT_EQ(::pclose(pipe), 0) << out;
  EXPECT_EQ(out,
            "Код|Наименование|Примечание\n"
            "1|Ёжик в тумане|«кавычки»\n"
            "2||конец\n"
            "3|табуляция внутри|\n");
}

}  // namespace
}  // namespace qx::test
