// What the import window shows of a scheme and what its menus do, over a synchronised scheme in a
// local designer start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/exchange/import_view.h"
#include "admin/tests/import_session.h"

namespace qx {
namespace {

using test::TCountingServer;
using test::TRecordingProgress;

// Checks the captions, icon strings and menus of the import view without a window, over a real
// scheme in a local store. The tests that need data start a model, write text tables, add them to
// the fixture's scheme and bind columns. Icon checks then synchronise first, because conflicts are
// known only once the rows have been compared with the store. Menu items are applied by caption
// and change the same tables, so the steps within a test build on each other.
class ImportViewLocal : public test::ImportSessionFixture {
protected:
  // The icon's parts.
  static std::vector<std::string> Parts(const std::string& icon) {
    // Starts with one empty part, so n colons give n + 1 parts and empty ones are kept: ":::::"
    // yields six empty strings, and a fixed index always means the same slot.
    std::vector<std::string> parts(1);
    for (char c : icon) {
      if (c == ':')
        parts.emplace_back();
      else
        parts.back() += c;
    }
    return parts;
  }
};

TEST_F(ImportViewLocal, CaptionsOfTheWindowAndTheTreeItems) {
  StartModel();
  EXPECT_EQ(ImportWindowCaption("Новое задание.sdi", ""), "Новое задание - Импорт данных / путь к данным не задан");
  // The scheme's folder and extension are dropped from the caption, while the data path is shown
  // as given, trailing slash included.
  EXPECT_EQ(ImportWindowCaption("/tmp/схемы/товары.sdi", "/data/"), "товары - Импорт данных / /data/");
  WriteTxt("goods.txt", {{"name"}, {"a"}});
  WriteTxt("cities.txt", {{"name"}, {"Paris"}});
  // The first AddTable also sets the scheme's data path, so no separate Open is needed here.
  const int goods = AddTable("goods.txt", "Товар");
  const int cities = AddTable("cities.txt", "");
  struct Case {
    const char* name;
    std::function<void()> change;
    int table;
    std::string caption;
    std::string image;
    std::vector<std::string> menu;
  };
  const std::vector<std::string> full_menu = {"отображение cтрок таблицы по уникальному списку... Y <-> N",
                                              "Назначить класс", "Удалить"};
  // The cases run in order on shared tables: the restore in the last one undoes the deletion made
  // in the one before.
  const Case cases[] = {
      {"a class", [] {}, goods, "Товар", "", full_menu},
      {"no class", [] {}, cities, "cities", "grid", full_menu},
      {"deleted", [&] { scheme_->DeleteTable(cities); }, cities, "[cities]", "delete", {"Восстановить"}},
      {"restored, unique view on",
       [&] {
         scheme_->RestoreTable(cities);
         Table(cities)->UniqueView = true;
       },
       cities, "cities <U>", "grid", full_menu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    const TTableItemView view = TableItemView(*Table(c.table), Table(c.table)->ClassAddr() != nullptr ? "Товар" : "");
    EXPECT_EQ(view.Caption, c.caption);
    EXPECT_EQ(view.Image, c.image);
    EXPECT_EQ(TableMenuItems(*Table(c.table)), c.menu);
  }
  // Column 0 stands for the whole row; the table's own columns count from 1.
  EXPECT_EQ(ColumnMenuHeader(*Table(goods), 0), "Все строки");
  EXPECT_EQ(ColumnMenuHeader(*Table(goods), 1), "Колонка \"name\"");
}

TEST_F(ImportViewLocal, RowAndCellIconsAndTheColumnMenu) {
  // Only Paris exists in the store, so "Rome" in row 1 (rows count from 0) finds no city and
  // becomes the conflict the checks below rely on.
  StartModel({{"g", "Товар", {{"Имя", "a"}}}, {"p", "Город", {{"Имя", "Paris"}}}});
  WriteTxt("clients.txt", {{"name", "city"}, {"a", "Paris"}, {"b", "Rome"}, {"c", "Paris"}});
  const int clients = AddTable("clients.txt", "Клиент");
  Bind(clients, 1, "Клиент", "Имя");
  BindRelated(clients, 2);
  Open();
  TRecordingProgress progress;
  ASSERT_TRUE(SynchronizeScheme(*scheme_, Plugin(), progress));
  TIDSTable& table = *Table(clients);
  EXPECT_EQ(ColumnHeaderIcons(table, 2), (std::vector<std::string>{"ok", "ref16:::::classes", ""}));
  EXPECT_EQ(ColumnMenuItems(table, 2),
            (std::vector<std::string>{"Пропустить все Конфликты", "Пропустить все значения", "Сбросить связь с метаданными",
                                      "Ассоциировать с атрибутом", "Создать ссылку", "Значение колонки уникально"}));
  // The row menu takes the row before the column, whereas CellIcon takes the column first: here
  // row 2, column 0, and below CellIcon(table, 2, 1) is column 2 of row 1.
  ApplyRowMenuItem(table, "Пропустить строку", 2, 0);
  EXPECT_EQ(RowIcon(table, 0), ":::::");
  EXPECT_EQ(Parts(RowIcon(table, 1))[0], "res>warning") << "blocked";
  EXPECT_EQ(CellIcon(table, 2, 1), ":res>warning::::");
  EXPECT_EQ(Parts(RowIcon(table, 2))[2], "right");
  // Skipping the conflicts unblocks row 1: its part 0 empties, while the warning in part 1 stays.
  // The conflicting cell keeps its warning and gains "right".
  ApplyColumnMenuItem(table, "Пропустить все Конфликты", 0);
  EXPECT_EQ(CellIcon(table, 2, 1), ":res>warning:right:::");
  EXPECT_EQ(Parts(RowIcon(table, 1)), (std::vector<std::string>{"", "res>warning", "", "", "", ""}));
  EXPECT_EQ(CellIcon(table, 1, 1), ":::::") << "a value without conflict stays";
  ApplyRowMenuItem(table, "Пропустить значение", 1, 1);
  EXPECT_EQ(CellIcon(table, 1, 1), "::right:::");
  // "down" takes the same slot 2 that shows "right" for a skipped row. The mode is set back to
  // normal before the import.
  ApplyRowMenuItem(table, "Записать поверх существующего объекта", 0, 0);
  EXPECT_EQ(Parts(RowIcon(table, 0))[2], "down");
  ApplyRowMenuItem(table, "Нормальное исполнение строки", 0, 0);
  // Set by hand because menu changes can clear the flag, as the next test checks for the column
  // menu.
  scheme_->Synchronized = true;
  ImportTable(table, Plugin(), progress);
  EXPECT_EQ(Parts(RowIcon(table, 0))[4], "res>ok");
  EXPECT_EQ(Parts(RowIcon(table, 2))[4], "") << "skipped, never imported";
}

TEST_F(ImportViewLocal, AfterSkipAllEveryRowIconCarriesRightAndAFullImportSendsNothing) {
  StartModel();
  WriteTxt("goods.txt", {{"name"}, {"a"}, {"b"}, {"c"}});
  const int goods = AddTable("goods.txt", "Товар");
  Bind(goods, 1, "Товар", "Имя");
  Open();
  TRecordingProgress progress;
  ASSERT_TRUE(SynchronizeScheme(*scheme_, Plugin(), progress));
  ApplyColumnMenuItem(*Table(goods), "Пропустить все", 0);
  EXPECT_FALSE(scheme_->Synchronized) << "the menu's NotifyChanged(true)";
  for (int row = 0; row < Table(goods)->RowCount(); ++row) EXPECT_EQ(Parts(RowIcon(*Table(goods), row))[2], "right");
  // Wraps the plug-in to count the rows sent, so the test sees that nothing was applied as well as
  // that the store stayed empty.
  TCountingServer server(Plugin());
  ImportAll(*scheme_, server, progress);
  EXPECT_EQ(server.Applied, 0);
  EXPECT_EQ(Objects("Товар").size(), 0u);
  // "Отменить пропуски" gives every row back.
  ApplyColumnMenuItem(*Table(goods), "Отменить пропуски", 0);
  EXPECT_EQ(Parts(RowIcon(*Table(goods), 0))[2], "");
}

TEST_F(ImportViewLocal, TheReferenceChoiceNeedsAColumn) {
  struct Case {
    bool existing;
    int column;
    bool refused;
  };
  // Column 0 means none chosen, which is refused only when the reference is to use an existing
  // column.
  for (const Case& c : {Case{false, 0, false}, Case{true, 0, true}, Case{true, 2, false}}) {
    SCOPED_TRACE(c.column);
    if (c.refused) {
      try {
        CheckReferenceChoice(c.existing, c.column);
        // Reached only if the call did not throw.
        ADD_FAILURE();
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Необходимо указать колонку");
      }
    } else {
      EXPECT_NO_THROW(CheckReferenceChoice(c.existing, c.column));
    }
  }
}

}  // namespace
}  // namespace qx
