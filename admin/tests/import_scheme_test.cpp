// The import scheme: saved and reopened whole, deleting and restoring a referred table, the one
// unique column of a table, generated reference tables, files missing or without a driver, damaged
// scheme files refused; and the tables at run time: added rows, the unique view, row states.
#include <gtest/gtest.h>

#include "admin/exchange/import_scheme.h"
#include "admin/tests/exchange_support.h"
#include "foundation/cells/blob.h"
#include "foundation/cells/errors.h"

namespace qx::test {
namespace {

// Builds import schemes from small text files in the fixture's folder and checks them as data, as
// saved files and as tables at run time. Most checks go through the scheme, which owns the tables,
// while cells, rows and row states are asked of a table. Scheme calls count tables and columns
// from 1 and use 0 for no reference; file columns, cell columns and rows count from 0. A data path
// has to be set before tables are added, because their files are looked up there.
class ImportSchemeTest : public ExchangeFixture {
protected:
  void SetUp() override {
    ExchangeFixture::SetUp();
    // Table files hold code page 1251.
    Write("goods.txt", Utf8ToCp1251("Код\tИмя\tГруппа\r\n1\tМолоко\tмолочное\r\n2\tХлеб\tхлеб\r\n3\tСыр\tмолочное\r\n"));
    // The first column holds the values of the third column of goods.txt, so one table can refer
    // to the other.
    Write("groups.txt", Utf8ToCp1251("Группа\tОписание\r\nмолочное\tиз молока\r\nхлеб\tвыпечка\r\n"));
    scheme_.SetDataPath(dir_ + "/");
  }
  // The tables hold shared lists, which the unit's finalization frees: the scheme goes first.
  void TearDown() override {
    owned_.reset();
    ExchangeFixture::TearDown();
  }

  // Gives a marker text when nothing is raised, so a call that wrongly succeeds fails the
  // comparison and shows why. Exceptions of other types pass through.
  static std::string Message(const std::function<void()>& f) {
    try {
      f();
    } catch (const Exception& e) {
      return e.Message();
    }
    return "(nothing raised)";
  }

  std::unique_ptr<TImportDataScheme> owned_ = std::make_unique<TImportDataScheme>();
  // Bound to the object held by owned_, so it must be declared after it; once TearDown has reset
  // owned_ it may not be used.
  TImportDataScheme& scheme_ = *owned_;
};

// What a person sees of a scheme: tables, columns, classes, attributes, references, unique flags.
std::string Describe(TImportDataScheme& scheme) {
  std::string text;
  // Walks by number up to the table count, so deleted tables are described too, with del=1.
  for (int t = 1; t <= scheme.TableCount(); ++t) {
    TIDSTable& table = *scheme.TableByNumber(t);
    text += Format("T%d %s|%s|%s|del=%d|class=", t, table.Name(), table.DriverCaption(), table.FileName(),
                   table.IsDeleted() ? 1 : 0);
    // A dash stands for no class, and likewise for no attribute below, so an unset value cannot be
    // mistaken for an identifier.
    text += table.ClassAddr() == nullptr ? "-" : std::to_string(table.ClassAddr()->IDT);
    text += "\n";
    for (int c = 1; c <= table.ColumnCount(); ++c) {
      TIDSColumn& column = *table.Column(c);
      text += Format("  C%d %s file=%d ref=%d.%d kind=%d unique=%d attr=", c, column.Name(), column.FileColumn(),
                     column.RefTable(), column.RefColumn(), column.Kind(), column.IsUnique() ? 1 : 0);
      text += column.Attr() == nullptr ? "-" : column.Attr()->AsText();
      text += "\n";
    }
  }
  return text;
}

TEST_F(ImportSchemeTest, SavedAndReopened) {
  ASSERT_EQ(scheme_.AddTable(Path("goods.txt")), 1);
  ASSERT_EQ(scheme_.AddTable(Path("groups.txt")), 2);
  TIDSTable& goods = *scheme_.TableByNumber(1);
  TIDSTable& groups = *scheme_.TableByNumber(2);
  // The address passed lives only until the end of this statement, while Describe reads the class
  // later: the test relies on the scheme still having it then.
  scheme_.SetTableClass(goods, TOMTypeAddr::CreateFor(40).get());
  scheme_.SetTableClass(groups, TOMTypeAddr::CreateFor(41).get());
  scheme_.BindColumn(*goods.Column(1), TOMAttrAddr::CreateFor(40, 5, 0).get());
  std::unique_ptr<TOMAttrAddr> related = TOMAttrAddr::CreateFor(41, 7, 0);
  // The step makes this an address through a reference, which exercises a longer attribute value
  // in the saved file than the plain one above.
  related->AddStep(9, 0);
  scheme_.BindColumn(*goods.Column(2), related.get());
  scheme_.SetColumnReference(*goods.Column(3), 2, 1);
  scheme_.ToggleUnique(goods, *goods.Column(1));
  scheme_.ToggleUnique(groups, *groups.Column(1));
  // Makes table 3 and deletes it at once, so the saved file also holds a deleted table. The
  // description still shows ref=2.1 afterwards: neither call has disturbed the reference to the
  // groups.
  const int reference = scheme_.AddReferenceTable(goods, *goods.Column(3));
  scheme_.DeleteTable(reference);
  const std::string before = Describe(scheme_);
  // Makes sure the description really contains the bindings; otherwise two equally bare schemes
  // would compare as equal.
  EXPECT_NE(before.find("kind=3"), std::string::npos) << before;
  EXPECT_NE(before.find("ref=2.1 kind=2"), std::string::npos) << before;

  scheme_.SaveToFile(Path("Новое задание.sdi"));
  TImportDataScheme reopened;
  // Set before loading on purpose: the load clears it, as the empty path below shows, so whoever
  // opens a scheme has to give the data path afterwards.
  reopened.SetDataPath(dir_ + "/");
  reopened.LoadFromFile(Path("Новое задание.sdi"));
  EXPECT_EQ(Describe(reopened), before);
  EXPECT_EQ(reopened.DataPath(), "");
  EXPECT_EQ(reopened.UniqueColumn(*reopened.TableByNumber(1)), 1);
}

TEST_F(ImportSchemeTest, AReferredTableDeletedAndRestored) {
  scheme_.AddTable(Path("goods.txt"));
  scheme_.AddTable(Path("groups.txt"));
  TIDSTable& goods = *scheme_.TableByNumber(1);
  TIDSColumn& group = *goods.Column(3);
  scheme_.SetColumnReference(group, 2, 1);
  // The referring column is made unique as well, to see that deleting the table it refers to
  // clears this flag along with the reference.
  scheme_.ToggleUnique(goods, group);
  bool in_reset = false;
  int changes = 0;
  // Set by hand so that the drop to false can be seen.
  scheme_.Synchronized = true;
  scheme_.OnSchemeChange = [&](TImportDataScheme& s) {
    ++changes;
    // Records what a listener sees during the call: the scheme must already count as not
    // synchronised when it is told of the change.
    in_reset = !s.Synchronized;
  };
  scheme_.DeleteTable(2);
  // One deletion gives one notification, although a column of another table is reset too.
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(in_reset);
  EXPECT_TRUE(scheme_.TableByNumber(2)->IsDeleted());
  EXPECT_EQ(group.Kind(), 0);
  EXPECT_EQ(group.RefTable(), 0);
  EXPECT_EQ(group.RefColumn(), 0);
  EXPECT_EQ(group.Attr(), nullptr);
  EXPECT_FALSE(group.IsUnique());
  // Walking the tables passes over the deleted one.
  TIDSTable* table = nullptr;
  // The walk starts from a null pointer and NextTable moves it on, returning false at the end.
  std::vector<int> seen;
  while (scheme_.NextTable(table, true)) seen.push_back(scheme_.TableIndex(table));
  EXPECT_EQ(seen, std::vector<int>{1});
  // Restoring brings back the table alone; references cleared by the deletion stay cleared and
  // must be set again.
  scheme_.RestoreTable(2);
  EXPECT_FALSE(scheme_.TableByNumber(2)->IsDeleted());
  EXPECT_EQ(group.Kind(), 0);
  EXPECT_EQ(group.RefTable(), 0);
  EXPECT_EQ(scheme_.TableCount(), 2);
}

TEST_F(ImportSchemeTest, OneUniqueColumnPerTable) {
  scheme_.AddTable(Path("goods.txt"));
  TIDSTable& goods = *scheme_.TableByNumber(1);
  scheme_.ToggleUnique(goods, *goods.Column(1));
  EXPECT_EQ(goods.UniqueColumn(), 1);
  // Marking a second column moves the flag instead of adding one; toggling the marked column again
  // leaves the table with none, reported as 0.
  scheme_.ToggleUnique(goods, *goods.Column(2));
  EXPECT_FALSE(goods.Column(1)->IsUnique());
  EXPECT_EQ(goods.UniqueColumn(), 2);
  scheme_.ToggleUnique(goods, *goods.Column(2));
  EXPECT_EQ(goods.UniqueColumn(), 0);
}

TEST_F(ImportSchemeTest, AddingTables) {
  ASSERT_EQ(scheme_.AddTable(Path("goods.txt")), 1);
  TIDSTable& goods = *scheme_.TableByNumber(1);
  EXPECT_EQ(Describe(scheme_),
            "T1 goods|Таблица в текстовом виде|goods.txt|del=0|class=-\n"
            "  C1 Код file=0 ref=0.0 kind=0 unique=0 attr=-\n"
            "  C2 Имя file=1 ref=0.0 kind=0 unique=0 attr=-\n"
            "  C3 Группа file=2 ref=0.0 kind=0 unique=0 attr=-\n");
  // A generated reference table: one unique column over the same file column.
  const int reference = scheme_.AddReferenceTable(goods, *goods.Column(3));
  TIDSTable& made = *scheme_.TableByNumber(reference);
  EXPECT_EQ(made.Name(), "Группа");
  EXPECT_EQ(made.FileName(), "goods.txt");
  ASSERT_EQ(made.ColumnCount(), 1);
  EXPECT_EQ(made.Column(1)->Name(), "Наименование");
  EXPECT_EQ(made.Column(1)->FileColumn(), 2);
  EXPECT_TRUE(made.Column(1)->IsUnique());
  // It shows one row per value of the column once its index is built.
  made.BuildUniqueIndex();
  made.UniqueView = true;
  EXPECT_EQ(made.RowCount(), 2);
  // Cell column 0 is the first column of this table, not of the file; here it reads file column 2.
  EXPECT_EQ(made.CellText(0, 0), "молочное");
  EXPECT_EQ(made.CellText(0, 1), "хлеб");

  // A file no driver reads: no driver caption, no columns.
  Write("notes.csv", "a;b\r\n");
  // Adding still succeeds and gives a number; the table just has nothing to read, so its row list
  // is null.
  const int csv = scheme_.AddTable(Path("notes.csv"));
  EXPECT_EQ(scheme_.TableByNumber(csv)->DriverCaption(), "");
  EXPECT_EQ(scheme_.TableByNumber(csv)->ColumnCount(), 0);
  EXPECT_EQ(scheme_.TableByNumber(csv)->RowList(), nullptr);
  // A file missing in the data path.
  EXPECT_EQ(Message([&] { scheme_.AddTable("/elsewhere/absent.txt"); }), "файл [" + Path("absent.txt") + "] не найден");
}

TEST_F(ImportSchemeTest, DamagedSchemeFilesAreRefused) {
  scheme_.AddTable(Path("goods.txt"));
  // Column 3 refers to column 1 of its own table, a valid reference that lets the last check see
  // that references survive loading.
  scheme_.SetColumnReference(*scheme_.TableByNumber(1)->Column(3), 1, 1);
  scheme_.SaveToFile(Path("good.sdi"));
  // Each case changes one field of the good scheme (table 1, its column 1).
  struct Case {
    const char* what;
    std::function<void(TObjMaker&)> change;
  };
  // Opens the list of tables and its first record around the change; the levels close in reverse
  // order when the lambda returns. Judging by the cases, record fields are 1 name, 4 file name, 5
  // columns, 6 class and 7 deleted.
  auto in_table = [](std::function<void(TObjMaker&)> f) {
    return [f](TObjMaker& m) {
      TMakerLevel list(m, 1);
      TMakerLevel table(m, 1);
      f(m);
    };
  };
  // Goes two levels deeper, through field 5 to the first column, whose fields are 2 file column, 3
  // and 4 referenced table and column, 5 attribute and 6 unique.
  auto in_column = [](std::function<void(TObjMaker&)> f) {
    return [f](TObjMaker& m) {
      TMakerLevel list(m, 1);
      TMakerLevel table(m, 1);
      TMakerLevel columns(m, 5);
      TMakerLevel column(m, 1);
      f(m);
    };
  };
  // Covers wrong types, values out of range and file names that could lead out of the data path.
  // With one table in the file, a reference to table 2 is already out of range.
  const Case cases[] = {
      {"tables not a list", [](TObjMaker& m) { m.PutStr(1, "x"); }},
      {"a table not a record", [](TObjMaker& m) { TMakerLevel list(m, 1); m.PutInt(1, 3); }},
      {"an empty table slot", [](TObjMaker& m) {
         TMakerLevel list(m, 1);
         // The good file fills slot 1 only, so writing slot 3 leaves slot 2 as a gap in the list.
         TMakerLevel third(m, 3);
         m.PutStr(4, "goods.txt");
       }},
      {"name a number", in_table([](TObjMaker& m) { m.PutInt(1, 1); })},
      {"file name with a folder", in_table([](TObjMaker& m) { m.PutStr(4, "../goods.txt"); })},
      {"file name absolute", in_table([](TObjMaker& m) { m.PutStr(4, "/etc/passwd"); })},
      {"file name with a backslash", in_table([](TObjMaker& m) { m.PutStr(4, "..\\goods.txt"); })},
      {"file name empty", in_table([](TObjMaker& m) { m.PutStr(4, ""); })},
      {"columns a text", in_table([](TObjMaker& m) { m.PutStr(5, "x"); })},
      {"class a text", in_table([](TObjMaker& m) { m.PutStr(6, "x"); })},
      {"class an attribute", in_table([](TObjMaker& m) { m.PutCell(6, TOMVarAddr::CreateFor(3)->ToCell().release()); })},
      {"class a broken value", in_table([](TObjMaker& m) { uint8_t b[2] = {1, 9}; m.PutCell(6, CellCreate(ctValue, b, 2)); })},
      {"deleted an integer", in_table([](TObjMaker& m) { m.PutInt(7, 1); })},
      {"file column negative", in_column([](TObjMaker& m) { m.PutInt(2, -1); })},
      {"file column a text", in_column([](TObjMaker& m) { m.PutStr(2, "1"); })},
      {"reference beyond the tables", in_column([](TObjMaker& m) { m.PutInt(3, 2); })},
      {"referenced column negative", in_column([](TObjMaker& m) { m.PutInt(4, -3); })},
      {"attribute a type address", in_column([](TObjMaker& m) { m.PutCell(5, TOMTypeAddr::CreateFor(4)->ToCell().release()); })},
      {"unique a text", in_column([](TObjMaker& m) { m.PutStr(6, "да"); })},
  };
  for (const Case& c : cases) {
    // Every case starts from the good file again, so damage does not add up and a refusal belongs
    // to that one change.
    TObjMaker maker(ObjLoadFromFile(Path("good.sdi")), true);
    c.change(maker);
    ObjSaveToFile(maker.Obj(), Path("bad.sdi"));
    TImportDataScheme scheme;
    const std::string message = Message([&] { scheme.LoadFromFile(Path("bad.sdi")); });
    // rfind with position 0 tests for a prefix: the message must name the file and call it
    // damaged, while the reason after the colon is left open.
    EXPECT_EQ(message.rfind("Файл схемы импорта \"" + Path("bad.sdi") + "\" поврежден: ", 0), 0u) << c.what << ": " << message;
    // A refused load may not leave behind tables that were read before the damage was met.
    EXPECT_EQ(scheme.TableCount(), 0) << c.what;
  }
  // Bytes that make no blob at all, and an empty file.
  for (const std::string& bytes : {std::string("garbage!"), std::string()}) {
    Write("bad.sdi", bytes);
    TImportDataScheme scheme;
    EXPECT_NE(Message([&] { scheme.LoadFromFile(Path("bad.sdi")); }).find("поврежден"), std::string::npos);
  }
  // The counterpart: the unchanged file still loads, so the refusals above come from the changes
  // and not from the file itself.
  TImportDataScheme good;
  good.LoadFromFile(Path("good.sdi"));
  EXPECT_EQ(good.TableByNumber(1)->Column(3)->Kind(), 2);
}

// Adds nothing to the fixture; the separate name groups the tests of tables at run time.
class ImportTablesTest : public ImportSchemeTest {};

TEST_F(ImportTablesTest, AddedRowsAfterTheFileRows) {
  Write("five.txt", "A\tB\r\n0\ta\r\n1\tb\r\n2\tc\r\n3\td\r\n4\te\r\n");
  TIDSTable& table = *scheme_.TableByNumber(scheme_.AddTable(Path("five.txt")));
  EXPECT_TRUE(table.DataOpened());
  // The file gives rows 0 to 4, so the first added row is number 5 and the second 6.
  EXPECT_EQ(table.AddRow(), 5);
  EXPECT_EQ(table.AddRow(), 6);
  EXPECT_EQ(table.RowCount(), 7);
  table.PutTableCell(1, 6, StrCell("второй добавленный"));
  EXPECT_EQ(table.CellText(1, 6), "второй добавленный");
  // A cell never written in an added row is null, as is a cell beyond the last row; neither read
  // raises.
  EXPECT_EQ(table.TableCell(0, 6), nullptr);
  EXPECT_EQ(table.TableCell(1, 5), nullptr);
  EXPECT_EQ(table.CellText(1, 3), "d");
  EXPECT_EQ(table.TableCell(0, 7), nullptr);
  // Only added rows take writes. Row 3 comes from the file, so the write is refused and the cell
  // keeps its value.
  EXPECT_EQ(Message([&] { table.PutTableCell(0, 3, StrCell("x")); }), "Запись в защищенную область списка запрещена");
  EXPECT_EQ(table.CellText(0, 3), "3");
  // Without a data path there are no rows.
  scheme_.SetDataPath("");
  EXPECT_EQ(table.RowList(), nullptr);
}

TEST_F(ImportTablesTest, UniqueView) {
  Write("aba.txt", "K\tN\r\na\t1\r\nb\t2\r\na\t3\r\n");
  TIDSTable& table = *scheme_.TableByNumber(scheme_.AddTable(Path("aba.txt")));
  scheme_.ToggleUnique(table, *table.Column(1));
  std::vector<std::string> captions;
  // Progress is reported three times for three rows, each time with the full count of 3; the
  // running position is not checked.
  table.BuildUniqueIndex([&](const std::string& caption, int, int count) {
    captions.push_back(caption);
    EXPECT_EQ(count, 3);
  });
  EXPECT_EQ(captions, std::vector<std::string>(3, "Идет индексирование таблицы \"aba\""));
  table.UniqueView = true;
  EXPECT_EQ(table.RowCount(), 2);
  // Rows 0 and 2 share the key a, and the first of them stands for both, so N reads 1 and the
  // value 3 is out of view.
  EXPECT_EQ(table.CellText(1, 0), "1");
  EXPECT_EQ(table.CellText(1, 1), "2");
  EXPECT_EQ(table.TableCell(1, 2), nullptr);
  EXPECT_EQ(Message([&] { table.PutTableCell(1, 0, StrCell("x")); }), "В таблицу, основанную на сортировке нельзя писать");
  // Turning the view off shows the file's rows again, the repeated key included.
  table.UniqueView = false;
  EXPECT_EQ(table.RowCount(), 3);
  EXPECT_EQ(table.CellText(1, 2), "3");
  // A new data path leaves the index of the old file behind; the path ends with a separator.
  scheme_.SetDataPath(dir_);
  EXPECT_EQ(scheme_.DataPath(), dir_ + "/");
  EXPECT_EQ(table.UniqueIndex(), nullptr);
  EXPECT_EQ(table.RowCount(), 3);
}

TEST_F(ImportTablesTest, RowStates) {
  TIDSTable& table = *scheme_.TableByNumber(scheme_.AddTable(Path("goods.txt")));
  // A row without decisions answers with a read-only state holding default values.
  const TRowState& none = table.StateOf(1);
  EXPECT_TRUE(none.ReadOnly());
  EXPECT_EQ(none.RowAction(), kRowActionNormal);
  EXPECT_EQ(none.Object(), 0u);
  EXPECT_EQ(none.Flags(), 0);
  EXPECT_EQ(none.CellFlags(2), 0u);
  // The cast is needed to reach the setters at all; the point is that the default state refuses
  // them at run time and so cannot be changed for every row that has no state of its own.
  TRowState& fixed = const_cast<TRowState&>(table.RowStates().Default());
  struct Case {
    const char* what;
    std::function<void()> call;
  };
  const Case refusals[] = {
      {"action", [&] { fixed.SetRowAction(kRowActionSkip); }},
      {"object", [&] { fixed.SetObject(5); }},
      {"imported", [&] { fixed.SetImportedObject(5); }},
      {"flags", [&] { fixed.SetFlags(kRowFlagError); }},
      {"error", [&] { fixed.SetErrorDescription("[1]: x"); }},
      {"server error", [&] { fixed.SetServerError("x"); }},
      {"cell flags", [&] { fixed.SetCellFlags(1, kCellFlagSkipped); }},
  };
  for (const Case& c : refusals) EXPECT_EQ(Message(c.call), "Допустимо только чтение") << c.what;
  // Asking to edit gives row 1 a writable state of its own, and StateOf returns that same object
  // from then on.
  TRowState& second = table.EditState(1);
  EXPECT_FALSE(second.ReadOnly());
  second.SetRowAction(kRowActionOverwrite);
  second.SetCellFlags(3, kCellFlagSkipped);
  EXPECT_EQ(second.CellFlags(3), kCellFlagSkipped);
  // Flags are kept per column: setting them for column 3 leaves column 2 at zero.
  EXPECT_EQ(second.CellFlags(2), 0u);
  EXPECT_EQ(&table.StateOf(1), &second);
  // There is an entry for every row of the file, though only one was edited.
  ASSERT_EQ(table.RowStates().Count(), 3);
  // Rows added after the decisions keep them.
  table.AddRow();
  table.AddRow();
  EXPECT_EQ(table.RowStates().Count(), 5);
  EXPECT_EQ(table.StateOf(1).RowAction(), kRowActionOverwrite);
  // Row 4 is the second of the added rows; it starts undecided and read-only, like any row not yet
  // edited.
  EXPECT_EQ(table.StateOf(4).RowAction(), kRowActionNormal);
  EXPECT_TRUE(table.StateOf(4).ReadOnly());
}

}  // namespace
}  // namespace qx::test
