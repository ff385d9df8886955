// The import window in a local designer start: its caption, the tree of tables and their menus, the
// pages of rows with their icons, the reference dialog, and a picture of a window with two tables,
// a page of skipped, blocked and imported rows and a deleted table.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "admin/exchange/import_view.h"
#include "admin/import_dialog.h"
#include "admin/tests/import_session.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/tabs.h"
#include "controls/widgets/tree_items.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/test_support.h"
#include "runtime/starter/data_starter.h"

namespace qx {
namespace {

// Drives the import window through its menus, actions and pages, and checks what it shows, what
// lands in its scheme and what reaches the store. The longer tests open the window, give its
// scheme a data path and tables, bind classes and columns, then synchronise, since rows are judged
// and imported only after that. Picks of a class or attribute go through the static ChooseEntity
// hook, which hands out an answer prepared just before the step. Tables and columns count from 1,
// column 0 holding the row icons, and rows count from 0.
class ImportDialogLocal : public test::ImportSessionFixture {
protected:
  // The window goes before the base fixture takes down what the window was built on.
  void TearDown() override {
    dialog_.reset();
    // The hook is static and outlives a test, while the lambdas set here capture a local answer by
    // reference; clearing it keeps a later test from calling into a finished one.
    TQXImportDataDialog::ChooseEntity = nullptr;
    test::ImportSessionFixture::TearDown();
  }
  void OpenWindow() {
    {
      // The layout scope covers construction only and is closed before the window gets its parent
      // and is shown.
      TLayoutScope scope;
      dialog_ = std::make_unique<TQXImportDataDialog>(nullptr, &Plugin());
    }
    dialog_->SetParent(app_->MainForm());
    dialog_->Show();
    // Lets the messages queued by showing run, so that the checks meet a settled window.
    Application->ProcessMessages();
  }
  // Keeps menu order but leaves out headers and separators, so an expected list names just the
  // items a user can pick.
  static std::vector<std::string> Captions(TQXPopupMenu* menu) {
    std::vector<std::string> captions;
    for (int i = 0; i < menu->Items()->Count(); ++i) {
      auto* item = static_cast<TQXMenuItem*>(menu->Items()->Items(i));
      if (!item->IsHeader() && !item->IsSeparator()) captions.push_back(item->CaptionBox()->Text());
    }
    return captions;
  }
  // Takes the first item with this caption and stops there, so the menu is not read again after
  // its handler has run. A missing caption is a non-fatal failure: the test goes on without the
  // click.
  static void Click(TQXPopupMenu* menu, const std::string& caption) {
    for (int i = 0; i < menu->Items()->Count(); ++i)
      if (static_cast<TQXMenuItem*>(menu->Items()->Items(i))->CaptionBox()->Text() == caption) {
        menu->Items()->Items(i)->Click();
        return;
      }
    ADD_FAILURE() << "no item " << caption;
  }
  // Takes the number that AddTable returned, not a position in the tree.
  std::string ItemCaption(int table) {
    return static_cast<TQXTreeItem*>(dialog_->TableItem(table))->GetTextContainer()->Text();
  }
  std::string ItemImage(int table) {
    return static_cast<TQXTreeItem*>(dialog_->TableItem(table))->GetImageContainer()->ImageName();
  }

  // The window is created with a null owner and held here. A test may reset it early to close the
  // window; the reset in TearDown then does nothing.
  std::unique_ptr<TQXImportDataDialog> dialog_;
};

TEST_F(ImportDialogLocal, ANewWindowNamesTheNewSchemeAndNoDataPath) {
  StartModel();
  OpenWindow();
  EXPECT_EQ(dialog_->GetCaptionContainer()->Text(), "Новое задание - Импорт данных / путь к данным не задан");
  EXPECT_FALSE(dialog_->SyncAction()->Enabled());
  EXPECT_FALSE(dialog_->ImportAllAction()->Enabled());
  EXPECT_EQ(dialog_->TreeImport()->Items()->Count(), 0);
}

TEST_F(ImportDialogLocal, TablesPagesMenusAndThePicture) {
  // Paris is in the store before the import and Rome is not, so of the clients below only c2 has a
  // city that cannot be resolved.
  StartModel({{"p", "Город", {{"Имя", "Paris"}}}});
  WriteTxt("clients.txt", {{"name", "city"}, {"c1", "Paris"}, {"c2", "Rome"}, {"c3", "Paris"}});
  WriteTxt("goods.txt", {{"name", "price"}, {"a", "1"}, {"b", "2"}});
  WriteTxt("cities.txt", {{"name"}, {"Paris"}});
  OpenWindow();
  // From here on the test works on the window's own scheme; the reference taken next is valid only
  // while dialog_ lives.
  scheme_.reset();
  TImportDataScheme& scheme = dialog_->Scheme();
  scheme.SetDataPath(data_dir_);
  const int clients = scheme.AddTable(data_dir_ + "clients.txt");
  const int goods = scheme.AddTable(data_dir_ + "goods.txt");
  const int cities = scheme.AddTable(data_dir_ + "cities.txt");
  // The classes and attributes through the window's choice.
  std::unique_ptr<TOMAddr> answer;
  // The answer is moved out, so it serves one choice; it must be filled again before every step
  // that asks for a class or an attribute.
  TQXImportDataDialog::ChooseEntity = [&](const std::string&, const TOMTypeAddr*) { return std::move(answer); };
  answer = TOMTypeAddr::CreateFor(model_.Type("Клиент")->IDT);
  dialog_->AssignClass(clients);
  answer = TOMTypeAddr::CreateFor(model_.Type("Товар")->IDT);
  dialog_->AssignClass(goods);
  answer = TOMTypeAddr::CreateFor(4);
  dialog_->AssignClass(cities);
  EXPECT_EQ(scheme.TableByNumber(cities)->ClassAddr(), nullptr) << "a system type is not taken";
  answer = TOMAttrAddr::CreateFor(model_.Type("Клиент")->IDT, model_.IDA("Клиент", "Имя"), 0);
  Click(dialog_->Page(clients)->BuildColumnMenu(1), "Ассоциировать с атрибутом");
  // An address through a reference: it ends at the name of the city and its step goes through the
  // client's city attribute. The cell text thus looks up a city by name, and the column is later
  // headed "Город.Имя".
  auto related = TOMAttrAddr::CreateFor(model_.Type("Клиент")->IDT, model_.IDA("Город", "Имя"), 0);
  related->AddStep(model_.IDA("Клиент", "Город"), 0);
  answer = std::move(related);
  Click(dialog_->Page(clients)->BuildColumnMenu(2), "Ассоциировать с атрибутом");
  answer = TOMAttrAddr::CreateFor(model_.Type("Товар")->IDT, model_.IDA("Товар", "Имя"), 0);
  Click(dialog_->Page(goods)->BuildColumnMenu(1), "Ассоциировать с атрибутом");
  Click(dialog_->Page(goods)->BuildColumnMenu(1), "Значение колонки уникально");
  EXPECT_EQ(scheme.TableByNumber(goods)->UniqueColumn(), 1);

  // The deleted table: in brackets, its image, only "Восстановить".
  Click(dialog_->BuildTableMenu(cities), "Удалить");
  EXPECT_EQ(ItemCaption(cities), "[cities]");
  EXPECT_EQ(ItemImage(cities), "delete");
  EXPECT_EQ(Captions(dialog_->BuildTableMenu(cities)), std::vector<std::string>{"Восстановить"});
  EXPECT_EQ(Captions(dialog_->BuildTableMenu(goods)),
            (std::vector<std::string>{"отображение cтрок таблицы по уникальному списку... Y <-> N", "Назначить класс",
                                      "Удалить"}));

  // Fatal on purpose, because the row icons, conflicts and menus checked below depend on a
  // synchronisation having run.
  ASSERT_TRUE(dialog_->SyncAction()->Enabled());
  dialog_->SyncAction()->Execute();
  ASSERT_TRUE(scheme.Synchronized);
  EXPECT_EQ(ItemCaption(goods), "Товар <U>");
  EXPECT_EQ(ItemImage(clients), "warning") << "a blocked table";
  // One blocked table is enough to keep the full import off; the single table import is tried
  // below once the conflict is skipped.
  EXPECT_FALSE(dialog_->ImportAllAction()->Enabled());
  // The row menu on a blocked row tells its conflict; the value skipped, the table imports.
  TTablePage& page = *dialog_->Page(clients);
  // Arguments are column, then row: column 0 is the icon cell, row 1 is c2.
  const std::vector<std::string> row_items = Captions(page.BuildRowMenu(0, 1));
  EXPECT_EQ(row_items.back(), " / Есть конфликты в ячейках");
  EXPECT_EQ(Captions(page.BuildRowMenu(2, 1)), (std::vector<std::string>{"Пропустить значение", "Объект по ссылке отсутствует"}));
  // Row 2 is c3. Its city exists, so without this skip it would be imported too and the names
  // below would be three.
  Click(page.BuildRowMenu(0, 2), "Пропустить строку");
  // Skips only the Rome cell, not the row: c2 is still imported, without its city.
  Click(page.BuildRowMenu(2, 1), "Пропустить значение");
  // The table import acts on the selected table, so the selection has to come before the action is
  // checked and run.
  dialog_->SelectTable(clients);
  ASSERT_TRUE(dialog_->ImportTableAction()->Enabled());
  dialog_->ImportTableAction()->Execute();
  EXPECT_EQ(Names("Клиент"), (std::vector<std::string>{"c1", "c2"}));
  // c2's value taken back: blocked again, shown beside the imported and the skipped row.
  Click(page.BuildRowMenu(2, 1), "Пропустить значение");
  scheme.NotifyChanged(false);
  TDataGrid& grid = *page.Grid();
  // An image name holds six slots split by colons. "::::res>ok:" fills the fifth, the imported
  // mark; "::right:::" fills the third, the skip mark. Row 1 has both the first and the fifth
  // filled, since c2 is already imported and blocked again.
  EXPECT_EQ(grid.GetCellObject({0, 0})->GetImage()->ImageName(), "::::res>ok:");
  EXPECT_EQ(grid.GetCellObject({0, 1})->GetImage()->ImageName(), "res>warning::::res>ok:");
  EXPECT_EQ(grid.GetCellObject({0, 2})->GetImage()->ImageName(), "::right:::");
  EXPECT_EQ(grid.GetCellObject({2, 1})->GetImage()->ImageName(), ":res>warning::::");
  EXPECT_EQ(grid.GetColumn(2)->Caption()->Text(), "Город.Имя");
  // Pending messages are handled first so that the picture shows the state just checked.
  Application->ProcessMessages();
  std::filesystem::create_directories(TestOutputDir());
  EXPECT_TRUE(SaveWindowScreenshot(dialog_.get(), TestOutputDir() + "/import_dialog.png"));

  // "Пропустить все" on the goods: every row icon skipped, a full import sends nothing.
  Click(dialog_->Page(goods)->BuildColumnMenu(0), "Пропустить все");
  // The first 8 characters cover two empty slots and the skip mark in the third; the slots after
  // it are left unchecked.
  for (int row = 0; row < scheme.TableByNumber(goods)->RowCount(); ++row)
    EXPECT_EQ(RowIcon(*scheme.TableByNumber(goods), row).substr(0, 8), "::right:");
}

TEST_F(ImportDialogLocal, TheReferenceDialogNeedsAColumnForAnExistingTable) {
  StartModel();
  WriteTxt("clients.txt", {{"name", "city"}, {"c1", "Paris"}});
  WriteTxt("cities.txt", {{"name"}, {"Paris"}});
  OpenWindow();
  scheme_.reset();
  TImportDataScheme& scheme = dialog_->Scheme();
  scheme.SetDataPath(data_dir_);
  const int clients = scheme.AddTable(data_dir_ + "clients.txt");
  scheme.AddTable(data_dir_ + "cities.txt");
  // Declared after the window is open and destroyed when the test body ends, before TearDown frees
  // the window whose scheme it points to.
  std::unique_ptr<TSelectRefDialog> choice;
  {
    TLayoutScope scope;
    choice = std::make_unique<TSelectRefDialog>(nullptr, &scheme, clients);
  }
  EXPECT_TRUE(choice->NewTableOption()->Checked());
  // Choosing the existing option makes the tree of columns matter; the table the reference starts
  // from is not offered in it.
  choice->ExistingOption()->SetChecked(true);
  ASSERT_EQ(choice->Columns()->Items()->Count(), 1) << "the other table";
  TQXCustomTreeItem* table_item = choice->Columns()->Items()->GetItem(0);
  choice->Columns()->SetSelected(table_item);
  try {
    // A table item alone does not say which column to refer to, so Apply must raise. If it
    // returns, the next line records the failure.
    choice->Apply();
    ADD_FAILURE() << "a table item taken";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Необходимо указать колонку");
  }
  // Child 0 of the table item is its column 1: the tree counts from 0, while the dialog answers in
  // scheme numbers, here table 2 and column 1.
  choice->Columns()->SetSelected(table_item->Children()->GetItem(0));
  EXPECT_TRUE(choice->Apply());
  EXPECT_EQ(choice->Kind(), 1);
  EXPECT_EQ(choice->ChosenTable(), 2);
  EXPECT_EQ(choice->ChosenColumn(), 1);
}

// The page of a table of four columns takes the window's width beside the tree; its horizontal
// bar moves the header and the cells together and brings the last column into view.
TEST_F(ImportDialogLocal, APageTakesTheWidthBesideTheTreeAndItsBarShowsEveryColumn) {
  StartModel();
  WriteTxt("goods.txt", {{"code", "name", "city", "price"}, {"1", "a", "Paris", "5"}, {"2", "b", "Rome", "6"}});
  OpenWindow();
  TImportDataScheme& scheme = dialog_->Scheme();
  scheme.SetDataPath(data_dir_);
  scheme.AddTable(data_dir_ + "goods.txt");
  Application->ProcessMessages();
  TDataGrid& grid = *dialog_->Page(1)->Grid();
  TQXCustomScrollBar& bar = *grid.HorizScroll();
  EXPECT_EQ(dialog_->TreeImport()->Width(), 240);
  const TWinControl& pages = *dialog_->Pages();
  // Compares the right edge of the pages with the client width of their parent and allows a gap of
  // up to 8 pixels.
  EXPECT_GE(pages.Left() + pages.Width(), pages.Parent()->ClientWidth() - 8) << "the page reaches the window's right";
  ASSERT_TRUE(bar.Visible());
  // The page size of the bar serves as the visible width of the grid in the checks below.
  const int shown = bar.PageSize();
  EXPECT_LE(grid.GetColumn(2)->Left() + grid.GetColumn(2)->Width(), shown) << "the row icons and two columns whole";
  // The right arrow: one line step, the header and the cells alike.
  TQXButton* arrow = bar.SecondButton();
  // Measured while the bar is still at 0, so that the shift can be compared with exactly one line
  // step.
  const int before = grid.GetColumn(1)->Left();
  SendMouse(arrow, maClick, {arrow->Width() / 2, arrow->Height() / 2});
  Application->ProcessMessages();
  EXPECT_EQ(bar.Position(), bar.LineStep());
  EXPECT_EQ(grid.GetColumn(1)->Left(), before - bar.LineStep());
  // Header and cells are positioned separately; a scroll that moved only one of them would show up
  // here.
  EXPECT_EQ(grid.GetCellRect({1, 0}).Left, grid.GetColumn(1)->Left());
  EXPECT_EQ(grid.GetColumn(0)->Left(), 0) << "the row icons stay";
  // At the end the last column ends at the right edge.
  bar.ScrollBy(SB_BOTTOM);
  Application->ProcessMessages();
  EXPECT_EQ(grid.GetColumn(4)->Left() + grid.GetColumn(4)->Width(), shown);
  EXPECT_EQ(grid.GetCellRect({4, 0}).Right, shown);
}

}  // namespace
}  // namespace qx

namespace qx {
namespace {

// The tables other programs wrote go in through the window with scripted choices; after the store
// is opened again the goods, their codes and their cities are there.
class ImportDialogEndToEnd : public ImportDialogLocal {
protected:
  void TearDown() override {
    // The responder is set globally, so it is removed here or it would answer file dialogs in
    // later tests.
    SetFileDialogResponder(nullptr);
    ImportDialogLocal::TearDown();
  }
  // The window's steps over one file: data path, table, class, attributes, a new reference table
  // of the cities and the synchronisation; the window stays open.
  void SynchroniseThroughTheWindow(const std::string& file) {
    const std::string path = data_dir_ + file;
    // Overwriting is needed because the same file goes through the window twice, and its copy from
    // the first run may still be there.
    std::filesystem::copy_file(std::string(QX_EXCHANGE_FIXTURES) + "/" + file, path,
                               std::filesystem::copy_options::overwrite_existing);
    // The path is captured by value because the responder stays set after this method returns. Any
    // file dialog is answered with this one file and accepted.
    SetFileDialogResponder([path](const TFileDialogRequest&, std::vector<std::string>& paths) {
      paths = {path};
      return true;
    });
    OpenWindow();
    dialog_->OpenDataAction()->Execute();
    dialog_->AddAction()->Execute();
    TImportDataScheme& scheme = dialog_->Scheme();
    // A fatal check here ends only this helper, not the calling test, which carries on with the
    // next statement.
    ASSERT_EQ(scheme.TableCount(), 1);
    std::unique_ptr<TOMAddr> answer;
    TQXImportDataDialog::ChooseEntity = [&](const std::string&, const TOMTypeAddr*) { return std::move(answer); };
    const int32_t goods = model_.Type("Товар")->IDT;
    answer = TOMTypeAddr::CreateFor(goods);
    dialog_->AssignClass(1);
    for (auto [column, attr] : {std::pair{1, "Код"}, std::pair{2, "Имя"}}) {
      answer = TOMAttrAddr::CreateFor(goods, model_.IDA("Товар", attr), 0);
      Click(dialog_->Page(1)->BuildColumnMenu(column), "Ассоциировать с атрибутом");
    }
    Click(dialog_->Page(1)->BuildColumnMenu(1), "Значение колонки уникально");
    // "Создать ссылку" with the first option, confirmed in its modal loop.
    later_->Run([this] {
      auto* choice = test::FindModal<TSelectRefDialog>(app_->MainForm());
      ASSERT_NE(choice, nullptr);
      choice->OkAction()->Execute();
    });
    Click(dialog_->Page(1)->BuildColumnMenu(3), "Создать ссылку");
    ASSERT_EQ(scheme.TableCount(), 2);
    EXPECT_EQ(scheme.TableByNumber(2)->Name(), "Город");
    ASSERT_NE(dialog_->Page(2), nullptr) << "a page for the new table";
    // Confirming the dialog has both made table 2 and pointed the city column at it.
    EXPECT_EQ(scheme.TableByNumber(1)->Column(3)->RefTable(), 2);
    answer = TOMAttrAddr::CreateFor(goods, model_.IDA("Товар", "Город"), 0);
    Click(dialog_->Page(1)->BuildColumnMenu(3), "Ассоциировать с атрибутом");
    // The new table needs its own class and a bound column before synchronising, just as the first
    // one did.
    answer = TOMTypeAddr::CreateFor(model_.Type("Город")->IDT);
    dialog_->AssignClass(2);
    answer = TOMAttrAddr::CreateFor(model_.Type("Город")->IDT, model_.IDA("Город", "Имя"), 0);
    Click(dialog_->Page(2)->BuildColumnMenu(1), "Ассоциировать с атрибутом");
    dialog_->SyncAction()->Execute();
    ASSERT_TRUE(dialog_->ImportAllAction()->Enabled());
  }
  // name -> (code, city name) of every good.
  std::map<std::string, std::pair<std::string, std::string>> Goods() {
    std::map<std::string, std::pair<std::string, std::string>> goods;
    for (TIDO ido : Objects("Товар")) {
      TIDO city = 0;
      {
        TReadBlock read(*TransactionEngine());
        city = AttrObjectID(*TStructVal::CreateByID(ido), model_.IDA("Товар", "Город"), 0);
      }
      // "-" marks a good with no city at all, while an empty string means a city whose name is
      // empty. The map keeps one entry per name, so two goods of the same name would show as one.
      goods[Text(ido, "Товар", "Имя")] = {Text(ido, "Товар", "Код"), city == 0 ? "-" : Text(city, "Город", "Имя")};
    }
    return goods;
  }
};

TEST_F(ImportDialogEndToEnd, FilesOfPythonAndLibreOfficeSurviveReopeningTheStore) {
  StartModel();
  // One expectation serves both files. The bread has an empty city text, so its reference is set
  // but the name reads empty.
  const std::map<std::string, std::pair<std::string, std::string>> expected = {
      {"Молоко «Домик»", {"1", "Москва"}},
      {"Хлеб ржаной", {"2", ""}},
      {"Сыр №5", {"3", "Санкт-Петербург"}},
      {"Ёлочные игрушки", {"4", "Тверь"}},
  };
  for (const char* file : {"python_csv.txt", "libreoffice_calc.txt"}) {
    SCOPED_TRACE(file);
    SynchroniseThroughTheWindow(file);
    dialog_->ImportAllAction()->Execute();
    // Closed before the store is read and before the session ends below.
    dialog_.reset();
    EXPECT_EQ(Goods(), expected);
    // The store opened again under a new session.
    app_->EndSession();
    DataStarter()->Restart(armLocal, kUserKindDesigner, 3);
    // Together with the restart this makes the second comparison read what was stored, not values
    // left in memory.
    OMGlobal()->ClearCaches();
    StartDesigner();
    EXPECT_EQ(Goods(), expected) << "after reopening";
    // A second run finds every row's object; with the imported rows skipped nothing is made twice.
    SynchroniseThroughTheWindow(file);
    TIDSTable& table = *dialog_->Scheme().TableByNumber(1);
    ASSERT_EQ(table.RowCount(), 4);
    // Synchronising has matched the row to an object already in the store; 0 would mean a row
    // still to be created.
    for (int row = 0; row < table.RowCount(); ++row) EXPECT_NE(table.StateOf(row).Object(), 0u) << row;
    Click(dialog_->Page(1)->BuildColumnMenu(0), "Пропустить импортированные");
    Click(dialog_->Page(2)->BuildColumnMenu(0), "Пропустить все");
    // Run again after the skips, so that the import works from the new row decisions.
    dialog_->SyncAction()->Execute();
    dialog_->ImportAllAction()->Execute();
    dialog_.reset();
    // Counts the objects themselves, since the map of goods would hide duplicates of the same
    // name.
    EXPECT_EQ(Objects("Товар").size(), 4u);
    EXPECT_EQ(Goods(), expected);
    // The next file into a store without goods.
    const std::vector<TIDO> made = Objects("Товар");
    {
      TModifyBlock write(*TransactionEngine(), test::TModelFixture::kUser);
      for (TIDO ido : made) {
        TActionDObjDelete deletion;
        deletion.SetAddress(TAtomDataAddr::CreateFor(ido));
        TransactionEngine()->ExecuteAction(deletion);
      }
    }
  }
}

}  // namespace
}  // namespace qx
