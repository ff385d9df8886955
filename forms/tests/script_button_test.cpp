// The script button on a list form of a local designer session over a personal store: its main
// script, what a click runs in which mode, the files kept with the form, what the script sees
// ("datasource" and "filestore"), the "work" drive kept inside its folder, and the script page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "controls/widgets/small_widgets.h"
#include "forms/design/script_button.h"
#include "forms/fields/script_editor.h"
#include "forms/tests/value_sources_support.h"
#include "foundation/cells/cells.h"
#include "foundation/components/component_saver.h"
#include "foundation/files/file_utils.h"
#include "platform/tests/test_support.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/datasource/ds_selection.h"
#include "script/modules/virtual_fs.h"

namespace qx::test {
namespace {

// Товар (Имя) with two objects and a list form.
class ScriptButtonTest : public ValueSourcesFixture {
protected:
  // The model has to be running before the form is made, because the form is bound to the type id
  // that model_ hands out. Two objects with different names give the list a current row to read
  // and change.
  void SetUp() override {
    ValueSourcesFixture::SetUp();
    TModelTables tables;
    tables.Classes = {{"Товар"}};
    tables.Attrs = {{"Товар", "Имя", "строка"}};
    StartWithModel(tables, {{"a", "Товар", {{"Имя", "Альфа"}}}, {"b", "Товар", {{"Имя", "Бета"}}}});
    list_ = NewFormOf(model_.Type("Товар")->IDT, "Товары", ftClass, fkList);
  }
  // Loads the stored form anew. After FreeEntity, a second call shows what reached the store, not
  // what an earlier entity held in memory.
  TDesignForm* Open() { return Load<TDesignForm>(*list_); }
  static void Write(TVFSCustom& files, const std::string& path, const std::string& text) {
    TCellHolder cell(StrCell(text));
    files.WriteFile(path, cell.get());
  }
  static std::string Read(TVFSCustom& files, const std::string& path) {
    TCellHolder cell = files.ReadFile(path);
    return CellToStr(cell.get());
  }
  // Turns a click into the text of the Exception it raised, or an empty string if none came out.
  // An empty answer therefore means "no error" and does not by itself show that a script ran.
  static std::string Click(TDScriptButton* button) {
    return RaisedText<Exception>([&] { button->HandleClick(); });
  }
  std::string CurrentName(TDesignForm* form) { return CurrentText(form, *Attr("Товар", "Имя")); }
  // The attribute's id as decimal text, ready to be spliced between %{ and } in a script.
  std::string NameIda() { return std::to_string(model_.IDA("Товар", "Имя")); }

  std::unique_ptr<TOMFormAddr> list_;
};

TEST_F(ScriptButtonTest, ANewButtonHasAnEmptyMainScriptAndAClickRunsOnlyInRunMode) {
  Session()->SetDesignMode(true);
  TDesignForm* form = Open();
  TDScriptButton* button = Place<TDScriptButton>(form);
  // Existence is checked apart from content, so the empty text read next is that of a real file.
  ASSERT_TRUE(button->LocalFiles().FileExists(kMainScriptPath));
  EXPECT_EQ(Read(button->LocalFiles(), kMainScriptPath), "");
  EXPECT_EQ(Click(button), "") << "design mode";
  Session()->SetDesignMode(false);
  Start(form);
  EXPECT_EQ(Click(button), "") << "the empty script runs nothing";
  struct Case {
    const char* script;
    bool design;
    bool fails;
  } cases[] = {
      {"ERROR('сбой')", true, false},
      {"ERROR('сбой')", false, true},
      {"1 +", false, true},
      {"$x := 2; $x * 3", false, false},
  };
  // The first two rows share one script and differ only in mode: ERROR stays silent in design mode
  // and raises in run mode, so the mode alone decides whether the click runs it. "1 +" fails as an
  // incomplete expression, and the last row is valid and raises nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Session()->SetDesignMode(c.design);
    // The script is rewritten before each click on the same button, so a click has to run the text
    // the drive holds at that moment.
    Write(button->LocalFiles(), kMainScriptPath, c.script);
    EXPECT_EQ(Click(button).empty(), !c.fails);
  }
  Session()->SetDesignMode(false);
  TCustomScenarioEntity::FreeEntity(form);
}

TEST_F(ScriptButtonTest, EveryFileOfTheLocalDriveIsKeptWithTheForm) {
  Session()->SetDesignMode(true);
  TDesignForm* form = Open();
  TDScriptButton* button = Place<TDScriptButton>(form);
  // Four backslashes in the C++ literal leave two in the stored script. The script is not clicked
  // in this test; only its exact text matters after reloading.
  Write(button->LocalFiles(), kMainScriptPath, "USE FILE; FILE::LOAD('local:\\\\lib\\\\util.qxl')");
  button->LocalFiles().CreateFolder("\\lib");
  Write(button->LocalFiles(), "\\lib\\util.qxl", "'служебный'");
  Write(button->LocalFiles(), "\\readme.txt", "Описание");
  TCustomScenarioEntity::FreeEntity(form);

  form = Open();
  // The old button pointer went with the freed form, so the button is looked up again in the
  // reloaded one.
  button = Child<TDScriptButton>(form);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(Read(button->LocalFiles(), kMainScriptPath), "USE FILE; FILE::LOAD('local:\\\\lib\\\\util.qxl')");
  EXPECT_EQ(Read(button->LocalFiles(), "\\lib\\util.qxl"), "'служебный'");
  EXPECT_EQ(Read(button->LocalFiles(), "\\readme.txt"), "Описание");
  EXPECT_TRUE(button->LocalFiles().IsFolder("\\lib"));

  // A stored "Script" that is no store is refused and leaves the files as they are.
  TObjMaker bag = TObjMaker::CreateNew();
  // The bag holds a plain string under the name "Script", where a file store is expected.
  TComponentSaver::WriteNamedValue(bag, "Script", StrCell("\\main.qxl"));
  EXPECT_THROW(button->LoadFromMaker(bag), Exception);
  // This read would fail if loading had emptied the drive before finding the value unusable.
  EXPECT_EQ(Read(button->LocalFiles(), "\\readme.txt"), "Описание");
  TCustomScenarioEntity::FreeEntity(form);
}

TEST_F(ScriptButtonTest, TheScriptReachesItsDataSourceAndItsFiles) {
  Session()->SetDesignMode(false);
  TDesignForm* form = Open();
  TDScriptButton* button = Place<TDScriptButton>(form);
  Start(form);
  const std::string before = CurrentName(form);
  ASSERT_FALSE(before.empty());
  // "Дельта" is neither of the names the model starts with, so finding it in the current row later
  // can only come from the script's write.
  Write(button->LocalFiles(), "\\name.txt", "Дельта");
  // The file's text goes to the server half, which writes it into the current object.
  Write(button->LocalFiles(), kMainScriptPath,
        "USE DS; USE FILE; DS::SCRIPTEXEC('USE DB; DB::TRANSWRITE(DB::SET(%{" + NameIda() +
            "}, $PARAM))', FILE::LOAD('local:\\\\name.txt')); DS::UPDATE()");
  // The click loads name.txt, passes its text as the second argument of SCRIPTEXEC, where the
  // inner script reads it as $PARAM, and then calls DS::UPDATE before the name is read back.
  EXPECT_EQ(Click(button), "");
  EXPECT_EQ(CurrentName(form), "Дельта");
  TCustomScenarioEntity::FreeEntity(form);
}

TEST_F(ScriptButtonTest, TheWorkDriveStaysInsideItsFolder) {
  Session()->SetDesignMode(false);
  TDesignForm* form = Open();
  TDScriptButton* button = Place<TDScriptButton>(form);
  Start(form);
  // A file where the path would lead if it were not refused.
  const std::filesystem::path outside = std::filesystem::path(GetStartupDir()) / ".." / ".." / "x";
  // Remembers whether the test made the file itself: one that was already there is neither
  // overwritten nor removed at the end.
  const bool planted = !std::filesystem::exists(outside);
  if (planted) std::ofstream(outside) << "чужой";
  std::string error;
  try {
    Read(button->FileSystem(), "work:..\\..\\x");
  } catch (const Exception& e) {
    error = e.what();
  }
  // The exact message matters: it tells a refused path from some other read failure, and error
  // stays empty if nothing was thrown.
  EXPECT_EQ(error, "Ошибка в имени пути");
  Write(button->LocalFiles(), kMainScriptPath, "USE FILE; FILE::LOAD('work:..\\\\..\\\\x')");
  EXPECT_FALSE(Click(button).empty()) << "the script is refused too";
  if (planted) std::filesystem::remove(outside);

  // Inside the folder the drive reads.
  const std::filesystem::path inside = std::filesystem::path(GetStartupDir()) / "script_button_probe.txt";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // drive reads it.
  std::ofstream(inside) << "own";
  EXPECT_EQ(Read(button->FileSystem(), "work:script_button_probe.txt"), "own");
  std::filesystem::remove(inside);
  TCustomScenarioEntity::FreeEntity(form);
}

TEST_F(ScriptButtonTest, ThePageEditsTheMainScriptAndWritesItBackOnApply) {
  Session()->SetDesignMode(true);
  TDesignForm* form = Open();
  TDScriptButton* button = Place<TDScriptButton>(form);
  Write(button->LocalFiles(), kMainScriptPath, "1");
  std::vector<TClass> panels;
  button->ListPropPanels(panels);
  ASSERT_FALSE(panels.empty());
  EXPECT_EQ(panels.front(), TScriptPropPanel::StaticClass()) << "the script page first";
  TScriptPropPanel page(nullptr);
  // The page gets its entity first; LoadValues then opens the main script without any call to
  // OpenFile.
  page.SetEntity(button);
  ASSERT_TRUE(page.LoadValues());
  TScriptEditor* editor = page.Editor();
  ASSERT_EQ(editor->OpenCount(), 1);
  EXPECT_EQ(editor->OpenPath(0), "local:\\main.qxl");
  EXPECT_EQ(editor->CurrentPage()->Text()->Text(), "1");
  struct Case {
    const char* path;
    int32_t open;
  } cases[] = {{"local:\\main.qxl", 1}, {"local:\\нет.qxl", 1}, {"local:\\MAIN.qxl", 2}};
  // One editor serves all rows, so the counts build up: the path already open adds no page, the
  // missing file adds none, and the same name in capitals opens a second page because the editor
  // tells the two spellings apart.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    editor->OpenFile(c.path);
    EXPECT_EQ(editor->OpenCount(), c.open);
  }
  editor->Page(0)->SetTextSilently("2 + 2");
  // Different texts in the two pages show which was written last: "2 + 2" left in the file would
  // mean that page 0 came after page 1.
  editor->Page(1)->SetTextSilently("3");
  EXPECT_EQ(Read(button->LocalFiles(), kMainScriptPath), "1") << "nothing written before applying";
  ASSERT_TRUE(page.ApplyChanges());
  // Both pages name the one file (the store's names ignore case): the later write wins.
  EXPECT_EQ(Read(button->LocalFiles(), kMainScriptPath), "3");
  TCustomScenarioEntity::FreeEntity(form);
}

}  // namespace
}  // namespace qx::test
