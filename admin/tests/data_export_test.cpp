// The data export in a local designer start: schemes edited in the export window, the server half's
// rows through the real transport handler, the tables the "txt" driver writes (read back by
// python3), the scheme file, and the refusals of unsafe schemes and users.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "admin/data_export.h"
#include "admin/exchange/export_scheme.h"
#include "admin/export_dialog.h"
#include "admin/tests/import_session.h"
#include "controls/core/actions.h"
#include "controls/widgets/edit.h"
#include "foundation/tests/test_support.h"
#include "metaedit/persist/attr_paths.h"
#include "model/om/om_users.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/ui/test_support.h"
#include "runtime/client/server_session.h"

namespace qx {
namespace {

// Fixture for the export tests. A test normally starts the model, edits a scheme through the
// single lazily built dialog and exports into data_dir_. The tests that go past the dialog take
// the plug-in and the session from the running app instead.
class DataExportLocal : public test::ImportSessionFixture {
protected:
  // The base set is registered first, then the export plug-in. Exporter() later finds that plug-in
  // by type in the app's list, so without this step it would end in its error.
  void RegisterPlugins() override {
    ImportSessionFixture::RegisterPlugins();
    DataExportInitialize();
  }
  void TearDown() override {
    // Both hooks are static and outlive a test, while the lambdas put into them capture the
    // fixture. Left set, they would call into a destroyed object from the next test.
    TQXExportDataDialog::ChooseEntity = nullptr;
    TQXExportDataDialog::Report = nullptr;
    // The dialog was built with the plug-in's address and has the app's main form as parent, so it
    // goes before the base class takes the session down.
    dialog_.reset();
    ImportSessionFixture::TearDown();
  }
  // Two cities, three clients (two in Тверь, one without a city), goods without objects.
  void StartExportModel() {
    // The first text of a row is a key that "@" refers to: "@tver" links a client to the first
    // city. The names of c2 and c3 carry one TAB, one CR and one LF on purpose, which gives the 3
    // replaced characters expected later.
    StartModel({{"tver", "Город", {{"Имя", "Тверь"}}},
                {"tula", "Город", {{"Имя", "Тула"}}},
                {"c1", "Клиент", {{"Имя", "Иван"}, {"Город", "@tver"}}},
                {"c2", "Клиент", {{"Имя", "Пётр\tПервый"}, {"Город", "@tver"}}},
                {"c3", "Клиент", {{"Имя", "Анна\r\nМария"}}}});
  }
  // Walks the app's plug-ins and returns the first of the export type. The reference belongs to
  // the app that is running now, so it is looked up anew at each use rather than kept in the
  // fixture.
  TAppExportPlugin& Exporter() {
    const TObjList& plugins = app_->Plugins();
    for (int i = 0; i < plugins.Count(); ++i)
      if (auto* plugin = dynamic_cast<TAppExportPlugin*>(static_cast<TCoreCustomPlugin*>(plugins.Get(i)))) return *plugin;
    RaiseError("нет плагина экспорта");
  }
  // Works only where the app's session is a TServerSession living in this process; the cast is not
  // checked. Being a reference, it lets a test change the session's user in place.
  TServerSession& Server() { return *dynamic_cast<TServerSession*>(app_->ServerSession()); }
  TQXExportDataDialog& Dialog() {
    // Built on first use and then reused, scheme included. A test that runs several cases must
    // call NewScheme() itself to get rid of the previous case's classes.
    if (dialog_ == nullptr) {
      {
        TLayoutScope scope;
        dialog_ = std::make_unique<TQXExportDataDialog>(nullptr, &Exporter());
      }
      dialog_->SetParent(app_->MainForm());
      // The report goes into report_ instead of to the user, so a test can read its text after
      // Start().
      TQXExportDataDialog::Report = [this](const std::string& text) { report_ = text; };
    }
    return *dialog_;
  }
  std::unique_ptr<TOMTypeAddr> ClassAddr(const std::string& cls) { return TOMTypeAddr::CreateFor(model_.Type(cls)->IDT); }
  std::unique_ptr<TOMAttrAddr> AttrAddr(const std::string& cls, const std::string& attr) {
    return TOMAttrAddr::CreateFor(model_.Type(cls)->IDT, model_.IDA(cls, attr), 0);
  }
  // The client's city name through the relation.
  std::unique_ptr<TOMAttrAddr> CityNameAddr() {
    // The address is rooted at the client class but ends at an attribute of the city class. The
    // step added below, the client's city relation, is what joins the two.
    auto addr = TOMAttrAddr::CreateFor(model_.Type("Клиент")->IDT, model_.IDA("Город", "Имя"), 0);
    addr->AddStep(model_.IDA("Клиент", "Город"), 0);
    return addr;
  }
  static std::string Bytes(const std::string& path) {
    // Binary mode keeps CR LF as written, so the comparison really covers the line ends.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The table as python3's csv module reads it (TAB, code page 1251): one text per row, cells
  // joined by " | ".
  static std::vector<std::string> PythonRows(const std::string& path) {
    // The helper's output lands beside the table, in the same folder. Files() would list it too,
    // so the folder has to be checked before this is called.
    const std::string out = path + ".py.txt";
    // With newline='' and QUOTE_NONE python changes neither line ends nor quotes, so the cells are
    // what the driver wrote. The paths stand in single quotes for the shell and must not contain
    // one themselves.
    const std::string command =
        "python3 -c \"import csv,sys\n"
        "rows=list(csv.reader(open(sys.argv[1],encoding='cp1251',newline=''),delimiter='\\t',quoting=csv.QUOTE_NONE))\n"
        "open(sys.argv[2],'w',encoding='utf-8').write(''.join(' | '.join(r)+'\\n' for r in rows))\" '" +
        path + "' '" + out + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<std::string> rows;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    return rows;
  }
  // The rows' cells of a TAB-separated text with the line end.
  static std::vector<std::vector<std::string>> Cells(const std::string& text, const std::string& line_end) {
    // Splits by hand, keeping empty cells. "a<TAB><CR><LF>b" with a CR LF line end gives {"a", ""}
    // and then {"b"}: the first line ends at 2, the second starts at 4.
    std::vector<std::vector<std::string>> rows;
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find(line_end, at);
      // A last line without a line end still counts as a row. The position then moves past the end
      // of the text, which stops the loop.
      if (end == std::string::npos) end = text.size();
      std::vector<std::string> row;
      const std::string line = text.substr(at, end - at);
      for (size_t from = 0;;) {
        const size_t tab = line.find('\t', from);
        row.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
        if (tab == std::string::npos) break;
        from = tab + 1;
      }
      rows.push_back(std::move(row));
      at = end + line_end.size();
    }
    return rows;
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(data_dir_)) names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order; sorting makes two listings comparable.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::unique_ptr<TQXExportDataDialog> dialog_;
  std::string report_;
};

TEST_F(DataExportLocal, ANewSchemeWritesOneTextTablePerClassWithObjects) {
  StartExportModel();
  TQXExportDataDialog& dialog = Dialog();
  EXPECT_EQ(dialog.GetCaptionContainer()->Text(), "Новое задание - Экспорт данных");
  EXPECT_EQ(dialog.Scheme().DriverCaption(), TTextTableDriver::Class().Caption);
  dialog.Scheme().SetFolder(data_dir_);
  // Auto-fill with nothing selected: every user class; with a class selected: its attributes.
  dialog.AutoFill();
  // Every live class above the standard types, in identifier order: the model's own last.
  std::vector<std::string> classes;
  // Classes and attributes of a scheme are numbered from 1.
  for (int32_t i = 1; i <= dialog.Scheme().ClassCount(); ++i) {
    EXPECT_GT(dialog.Scheme().Class(i)->ClassAddr()->IDT, kStandardTypeCount);
    classes.push_back(dialog.Scheme().Class(i)->ElementName());
  }
  // Must stop the test when it fails: the next check steps back three from the end of the list.
  ASSERT_GE(classes.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(classes.end() - 3, classes.end()), (std::vector<std::string>{"Город", "Клиент", "Товар"}));
  // The system's own classes are deleted from the scheme, the first class item then selected.
  while (dialog.Scheme().ClassCount() > 3) {
    // Attribute 0 means the class itself. Later classes move up after a deletion, so removing
    // number 1 again and again leaves the last three: five classes would take two passes.
    dialog.Select(1, 0);
    dialog.DeleteSelected();
  }
  ASSERT_EQ(dialog.Scheme().Class(1)->ElementName(), "Город");
  for (int32_t i = 1; i <= 3; ++i) {
    dialog.Select(i, 0);
    dialog.AutoFill();
  }
  // Relations are left out: the client's city is added through the relation, under a name of
  // our own.
  TEDSClass& clients = *dialog.Scheme().Class(2);
  std::vector<std::string> attrs;
  for (int32_t j = 1; j <= clients.AttrCount(); ++j) attrs.push_back(clients.Attr(j)->ElementName());
  EXPECT_EQ(attrs, (std::vector<std::string>{"Объект", "Имя"}));
  // The object's own attribute is deleted from each class; later records move up.
  for (int32_t i = 1; i <= 3; ++i) {
    ASSERT_EQ(dialog.Scheme().Class(i)->Attr(1)->ElementName(), "Объект");
    dialog.Select(i, 1);
    dialog.DeleteSelected();
  }
  ASSERT_EQ(clients.AttrCount(), 1);
  EXPECT_EQ(clients.Attr(1)->ElementName(), "Имя");
  // Stands in for the picker window. A non-null root says that an attribute of that class is being
  // chosen, not a class.
  dialog.ChooseEntity = [this](const std::string&, const TOMTypeAddr* root) -> std::unique_ptr<TOMAddr> {
    EXPECT_NE(root, nullptr);
    return CityNameAddr();
  };
  dialog.Select(2, 0);
  dialog.AddAttr();
  // Renames the current selection, which after AddAttr() is the attribute just added.
  dialog.SetElementName("Город клиента");
  EXPECT_EQ(clients.Attr(2)->ElementName(), "Город клиента");
  EXPECT_EQ(dialog.ElementEdit()->Text()->Text(), "Город клиента");

  // The window with the two classes that have objects, the client's city column selected.
  dialog.Select(3, 0);
  dialog.DeleteSelected();
  ASSERT_EQ(dialog.Scheme().ClassCount(), 2);
  dialog.Select(2, 2);
  dialog.Show();
  Application->ProcessMessages();
  std::filesystem::create_directories(TestOutputDir());
  EXPECT_TRUE(SaveWindowScreenshot(&dialog, TestOutputDir() + "/export_dialog.png"));
  // The goods again, at the end: a class without objects.
  dialog.Scheme().AddClass(*ClassAddr("Товар"), "Товар");
  // The class was added to the scheme directly, past the dialog, so the window has to be brought
  // up to date.
  dialog.Refresh();

  const std::vector<TExportedFile> files = dialog.Start();
  // The goods have no objects: no file for them.
  EXPECT_EQ(Files(), (std::vector<std::string>{"Город.txt", "Клиент.txt"}));
  ASSERT_EQ(files.size(), 2u);
  struct Case {
    std::string file;
    // A set, because the order of the rows is checked separately on the raw bytes of the city
    // table.
    std::set<std::string> rows;
    int64_t replaced;
  };
  // Each replaced character becomes one space, so CR LF leaves two between "Анна" and "Мария". The
  // client without a city still gets its second cell, an empty one.
  const Case cases[] = {
      {"Город.txt", {"Тверь", "Тула"}, 0},
      {"Клиент.txt", {"Иван | Тверь", "Пётр Первый | Тверь", "Анна  Мария | "}, 3},
  };
  for (size_t i = 0; i < 2; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.file);
    EXPECT_EQ(files[i].Path, data_dir_ + c.file);
    EXPECT_EQ(files[i].ReplacedChars, c.replaced);
    const std::vector<std::string> rows = PythonRows(data_dir_ + c.file);
    // One more than the objects: the first row holds the column names. The Rows count of the
    // exported file leaves it out.
    ASSERT_EQ(rows.size(), c.rows.size() + 1);
    EXPECT_EQ(rows[0], i == 0 ? "Имя" : "Имя | Город клиента");
    EXPECT_EQ(std::set<std::string>(rows.begin() + 1, rows.end()), c.rows);
    EXPECT_EQ(files[i].Rows, static_cast<int32_t>(c.rows.size()));
  }
  // The rows are in the class's list order, and the bytes are the driver's: 1251, CR LF.
  std::string cities = Utf8ToCp1251("Имя") + "\r\n";
  for (TIDO ido : Objects("Город")) cities += Utf8ToCp1251(Text(ido, "Город", "Имя")) + "\r\n";
  EXPECT_EQ(Bytes(data_dir_ + "Город.txt"), cities);
  // LibreOffice read an export of these clients once (tests/fixtures/make_export_fixture.sh): its
  // cells are ours, the line ends and the code page included. The file itself goes to the output
  // folder for the next time the fixture is made.
  const std::string ours = Bytes(data_dir_ + "Клиент.txt");
  std::filesystem::create_directories(TestOutputDir());
  std::ofstream(TestOutputDir() + "/export_clients.txt", std::ios::binary) << ours;
  // The two texts differ in line end and encoding, so cells are compared instead of bytes: ours is
  // converted from 1251 first.
  EXPECT_EQ(Cells(Cp1251ToUtf8(ours), "\r\n"), Cells(Bytes(std::string(QX_EXCHANGE_FIXTURES) + "/export_clients_libreoffice.csv"), "\n"));
  EXPECT_NE(report_.find(data_dir_ + "Клиент.txt: строк 3, заменено символов TAB, CR и LF: 3"), std::string::npos) << report_;
  EXPECT_EQ(ThreadContext(), nullptr);
}

TEST_F(DataExportLocal, TheSchemeFileKeepsTheSchemeAndADamagedOneIsRefused) {
  StartExportModel();
  TQXExportDataDialog& dialog = Dialog();
  // One hook answers both questions: the root is null when a class is asked for and set when an
  // attribute is.
  dialog.ChooseEntity = [this](const std::string& caption, const TOMTypeAddr* root) -> std::unique_ptr<TOMAddr> {
    if (root == nullptr) {
      EXPECT_EQ(caption, "Добавление класса");
      return ClassAddr("Клиент");
    }
    EXPECT_EQ(caption, "Добавление атрибута");
    return CityNameAddr();
  };
  dialog.AddClass();
  // Needs no Select(): the class just added is the current one.
  dialog.AddAttr();
  // The folder is kept as plain text. Saving and opening a scheme do not require it to exist.
  dialog.Scheme().SetFolder("/нет/такой");
  // Given without an extension; the file is opened below as ".sde", and the caption shows the bare
  // name.
  dialog.SaveScheme(data_dir_ + "клиенты");
  EXPECT_EQ(dialog.GetCaptionContainer()->Text(), "клиенты - Экспорт данных");
  // Emptied first, so what is found after opening can only come from the file.
  dialog.NewScheme();
  EXPECT_EQ(dialog.Scheme().ClassCount(), 0);
  dialog.OpenScheme(data_dir_ + "клиенты.sde");
  TExportDataScheme& scheme = dialog.Scheme();
  ASSERT_EQ(scheme.ClassCount(), 1);
  EXPECT_EQ(scheme.Folder(), "/нет/такой");
  EXPECT_EQ(scheme.Class(1)->ElementName(), "Клиент");
  ASSERT_EQ(scheme.Class(1)->AttrCount(), 1);
  // No name was given to this attribute, so it carries the text of its address.
  EXPECT_EQ(scheme.Class(1)->Attr(1)->ElementName(), AttrAddrToText(*CityNameAddr()));
  EXPECT_EQ(AddrToKeyPathText(*scheme.Class(1)->Attr(1)->Attr()), AddrToKeyPathText(*CityNameAddr()));

  // Files that are no scheme: nothing replaces the scheme open.
  struct Bad {
    const char* name;
    std::function<void(TObjMaker&)> fill;
  };
  // Each case saves a readable object with one wrong field. The scheme has the folder in 1 and the
  // classes in 3; a class has its address in 1, name in 2 and attributes in 3. The nested levels
  // give the path down to the field being written.
  const Bad bad[] = {
      {"a folder that is a number", [](TObjMaker& m) { m.PutInt(1, 5); }},
      {"a class without address", [](TObjMaker& m) {
         TMakerLevel list(m, 3);
         TMakerLevel cls(m, 1);
         m.PutStr(2, "x");
       }},
      {"an attribute address that is a text", [this](TObjMaker& m) {
         TMakerLevel list(m, 3);
         TMakerLevel cls(m, 1);
         m.PutCell(1, TCustomValue::ToCell(ClassAddr("Клиент").get()).release());
         TMakerLevel attrs(m, 3);
         TMakerLevel attr(m, 1);
         m.PutStr(1, "Имя");
       }},
  };
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.name);
    TObjMaker maker = TObjMaker::CreateNew();
    c.fill(maker);
    maker.SaveToFile(data_dir_ + "bad.sde");
    try {
      dialog.OpenScheme(data_dir_ + "bad.sde");
      ADD_FAILURE() << "opened";
    } catch (const Exception& e) {
      // Only the beginning is compared, since the end of the message depends on what is damaged.
      EXPECT_EQ(e.Message().rfind("Файл схемы экспорта \"" + data_dir_ + "bad.sde\" поврежден: ", 0), 0u) << e.Message();
    }
    EXPECT_EQ(dialog.Scheme().ClassCount(), 1);
  }
}

TEST_F(DataExportLocal, ElementNamesStayInTheFolderAndCannotOverwriteEachOther) {
  StartExportModel();
  const std::string startup = IncludeTrailingPathDelimiter(StartupDir());
  struct Case {
    const char* name;
    std::vector<std::string> elements;
    std::string folder;
    std::string error;           // empty: written
    std::vector<std::string> written;
  };
  // Slashes and backslashes become "_" before file names are compared, so "a/b" and "a\b" both
  // give "a_b" and collide. A bare ".." has nothing to replace and is refused as it stands.
  const Case cases[] = {
      {"a name through the parent", {"..\\x"}, data_dir_, "", {data_dir_ + ".._x.txt"}},
      {"a name with slashes", {"../../x"}, data_dir_, "", {data_dir_ + ".._.._x.txt"}},
      {"a parent", {".."}, data_dir_, "Недопустимое имя элемента для экспорта: \"..\"", {}},
      {"the folder itself", {"."}, data_dir_, "Недопустимое имя элемента для экспорта: \".\"", {}},
      {"no name", {""}, data_dir_, "Недопустимое имя элемента для экспорта: \"\"", {}},
      {"two classes, one name", {"a", "a"}, data_dir_, "Два класса экспортируются в один файл: \"a\"", {}},
      {"two names, one file", {"a/b", "a\\b"}, data_dir_, "Два класса экспортируются в один файл: \"a_b\"", {}},
      {"an empty folder", {"в_начале"}, "", "", {startup + "в_начале.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TQXExportDataDialog& dialog = Dialog();
    dialog.NewScheme();
    dialog.Scheme().SetFolder(c.folder);
    for (const std::string& element : c.elements) {
      const int32_t index = dialog.Scheme().AddClass(*ClassAddr("Город"), element);
      dialog.Scheme().Class(index)->AddAttr(*AttrAddr("Город", "Имя"), "Имя");
    }
    // Compared again after the written files are deleted. For a refused scheme this also shows
    // that no partial file was left behind.
    const std::vector<std::string> before = Files();
    std::vector<std::string> written;
    try {
      for (const TExportedFile& file : dialog.Start()) written.push_back(file.Path);
      EXPECT_EQ(c.error, "");
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.error);
    }
    EXPECT_EQ(written, c.written);
    for (const std::string& path : written) {
      EXPECT_TRUE(FileExists(path)) << path;
      DeleteFile(path);
    }
    EXPECT_EQ(Files(), before) << "nothing else was written";
    // This place lies outside the folder, where Files() does not look.
    EXPECT_FALSE(FileExists(data_dir_ + "../x.txt"));
  }
}

TEST_F(DataExportLocal, ThePasswordIsRefusedAndOnlyTheDesignerIsServed) {
  StartExportModel();
  TType* users = TOMUsers::UserClass();
  ASSERT_NE(users, nullptr);
  std::unique_ptr<TOMAttrAddr> password = TOMAttrAddr::CreateFor(users->IDT, TOMUsers::PasswordAttr()->IDA, 0);
  TExportDataScheme scheme;
  const int32_t index = scheme.AddClass(*TOMTypeAddr::CreateFor(users->IDT), "users");
  try {
    scheme.Class(index)->AddAttr(*password, "пароль");
    ADD_FAILURE() << "added";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), kSecretAttrRefused);
  }
  EXPECT_EQ(scheme.Class(index)->AttrCount(), 0);
  // Auto-fill leaves it out as well.
  AutoFillClassAttrs(*scheme.Class(index));
  for (int32_t j = 1; j <= scheme.Class(index)->AttrCount(); ++j)
    EXPECT_NE(scheme.Class(index)->Attr(j)->Attr()->IDA, password->IDA);
  // A scheme from elsewhere that names it is refused by the server half too.
  {
    // Writes the attribute's fields directly, past the check in AddAttr(), as a scheme file made
    // elsewhere could. The block closes the levels again before the scheme is used as a whole.
    TMakerLevel list(scheme, 3);
    TMakerLevel cls(scheme, index);
    TMakerLevel attrs(scheme, 3);
    // The next free number after whatever auto-fill has put into the list.
    TMakerLevel attr(scheme, scheme.Count(0) + 1);
    scheme.PutCell(1, TCustomValue::ToCell(password.get()).release());
    scheme.PutStr(2, "пароль");
  }
  scheme.SetFolder(data_dir_);
  TExportTableWriter writer(scheme);
  try {
    Exporter().Export(scheme.Obj(), writer);
    ADD_FAILURE() << "exported";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), kSecretAttrRefused);
  }
  EXPECT_TRUE(Files().empty());

  // A plain user's session gets the error reply; the action is the designer's only.
  TExportDataScheme cities;
  cities.SetFolder(data_dir_);
  cities.Class(cities.AddClass(*ClassAddr("Город"), "Город"))->AddAttr(*AttrAddr("Город", "Имя"), "Имя");
  std::unique_ptr<std::vector<TIDO>> ids = OMUsers().UserIDs();
  // Kept to put the session back: the loop switches the user of the live session, and the export
  // after it must run as the designer again.
  const TIDO designer = Server().User;
  for (int kind : {kUserKindUser, kUserKindAdmin, kUserKindSystem}) {
    SCOPED_TRACE(kind);
    // The kind constants serve as positions in the list of user identifiers.
    Server().User = (*ids)[kind];
    TExportTableWriter refused(cities);
    try {
      Exporter().Export(cities.Obj(), refused);
      ADD_FAILURE() << "exported";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), kExportRefused);
    }
    EXPECT_TRUE(refused.Files().empty());
  }
  Server().User = designer;
  TExportTableWriter served(cities);
  Exporter().Export(cities.Obj(), served);
  served.Finish();
  EXPECT_EQ(served.Files().size(), 1u);
  EXPECT_TRUE(Exporter().Action()->Enabled());
  StartUser();
  // The plug-in is looked up again because StartUser() has started another session.
  EXPECT_FALSE(Exporter().Action()->Enabled());
}

TEST_F(DataExportLocal, RowsWithoutAClassAndUnknownMessages) {
  StartExportModel();
  TExportDataScheme scheme;
  scheme.SetFolder(data_dir_);
  scheme.AddClass(*ClassAddr("Город"), "Город");
  TExportTableWriter writer(scheme);
  TObjMaker row = TObjMaker::CreateNew();
  // A row with no class announced before it, so the writer has no table to put it in.
  row.PutStr(1, "x");
  try {
    writer.WriteRow(row);
    ADD_FAILURE() << "written";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), kNoClassMessage);
  }
  // The same through the handler, outside an export.
  TObjMaker params = TObjMaker::CreateNew();
  params.PutCell(1, ObjCopy(row.Obj()));
  try {
    Exporter().HandleCommand(TAppExportPlugin::kCmdRow, params, nullptr);
    ADD_FAILURE() << "handled";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), kNoClassMessage);
  }
  // An unknown command is logged, not raised: an exception here would fail the test. The exact
  // list below also shows that the refused row wrote nothing to this log channel.
  Exporter().HandleCommand(9, params, nullptr);
  EXPECT_EQ(SysLogChannelLines(LogFile(), "DP_Export"), std::vector<std::string>{"получена неизвестная команда"});
  EXPECT_TRUE(Files().empty());
}

}  // namespace
}  // namespace qx
