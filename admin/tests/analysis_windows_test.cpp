// The model analysis window, the data analysis window and the statistics window in a designer's
// local session over a temporary personal store.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "admin/tests/analysis_session.h"
#include "admin/tools/data_analysis.h"
#include "admin/tools/model_analysis.h"
#include "admin/tools/model_analysis_dialog.h"
#include "admin/tools/statistic_dialog.h"
#include "controls/core/actions.h"
#include "foundation/components/obj_maker.h"
#include "foundation/tests/test_support.h"
#include "metaedit/constructor/attr_editing.h"
#include "model/editing/alteration_intf.h"
#include "platform/datetime.h"
#include "platform/ui/test_support.h"
#include "platform/ui/timers.h"
#include "runtime/transport/transport.h"
#include "storage/counters.h"

namespace qx::test {
namespace {

// Checks the model analysis, data analysis and statistics windows against real sessions over a
// temporary store. Each test first starts its session, directly or through a helper, and then
// either builds a window itself or runs a plugin's action or command. A window run by the data
// analysis action holds the test until it closes, so the code that inspects and closes it is
// queued through later_ beforehand. The statistics window is not modal: the tests that get it from
// its plugin also delete it.
class AnalysisWindowsTest : public AnalysisSessionFixture {
protected:
  // Plugin<T>() below finds only what is registered here or in the base, so a test of another
  // window's plugin needs its registration added to this list.
  void RegisterPlugins() override {
    AnalysisSessionFixture::RegisterPlugins();
    OMAnalizePluginInitialize();
    DataAnalysisInitialize();
    StatisticInitialize();
  }

  // Finds the plugin by its class and casts it. The result is null when the application has no
  // such plugin, so a test that uses it without checking relies on RegisterPlugins.
  template <class T>
  T* Plugin() const {
    return dynamic_cast<T*>(app_->FindPlugin(T::StaticClass()));
  }
  // A window of the class on the main panel, shown without waiting.
  template <class T>
  std::unique_ptr<T> Shown() {
    // Declared outside the block so that the window outlives the layout scope: the scope covers
    // construction only and is closed before the window gets its parent and is shown.
    std::unique_ptr<T> window;
    {
      TLayoutScope scope;
      window = std::make_unique<T>(nullptr);
    }
    window->SetParent(app_->GetMainPanel());
    window->Show();
    Application->ProcessMessages();
    return window;
  }
  // A null list gives an empty result, because the loop tests the pointer before asking for the
  // count. Only the list's own level is read, not the items' children.
  static std::vector<std::string> Captions(TQXTreeItemList* list) {
    std::vector<std::string> captions;
    for (int32_t i = 0; list != nullptr && i < list->Count(); ++i)
      captions.push_back(static_cast<TQXTreeItem*>(list->GetItem(i))->Caption());
    return captions;
  }
  // The first item with exactly this caption, or null for a null list or no match. It does not
  // descend into children. The tests read null as "this kind found nothing".
  static TQXCustomTreeItem* Find(TQXTreeItemList* list, const std::string& caption) {
    for (int32_t i = 0; list != nullptr && i < list->Count(); ++i)
      if (static_cast<TQXTreeItem*>(list->GetItem(i))->Caption() == caption) return list->GetItem(i);
    return nullptr;
  }
  // Clicks the middle of the button: one of 80 by 24 is pressed and released at (40, 12). Messages
  // are pumped before, so that pending work is done when the size is read, and after, so that work
  // posted by the click has run when the caller looks at the window.
  static void Press(TQXButton* button) {
    Application->ProcessMessages();
    SendMouse(button, maDown, {button->Width() / 2, button->Height() / 2});
    SendMouse(button, maUp, {button->Width() / 2, button->Height() / 2});
    Application->ProcessMessages();
  }
  // The return redefines the document's number as a unique key, which its parent's is not.
  void DocumentsWithUniquenessDifference() {
    // The attribute is declared for the parent class only. The return inherits it, which is why
    // the address below joins the return's IDT with the attribute number looked up through the
    // parent.
    TModelTables tables;
    tables.Classes = {{"Документ"}, {"Возврат", "Документ"}, {"Склад"}, {"Касса"}};
    tables.Attrs = {{"Документ", "Номер", "строка"}};
    StartWithModel(tables, {});
    // The block must be open while the attribute is edited. Being declared before the copy, it is
    // also destroyed after it, at the end of the method.
    TAlterationBlock session(*MetaAlteration());
    std::unique_ptr<TVAttr> copy = TVAttr::CreateFromAddr(
        *TAttrAddr::CreateFromKeys(model_.Type("Возврат")->IDT, model_.IDA("Документ", "Номер")), true);
    copy->Props().KeyUnique = true;
    copy->Apply();
  }
  // Groups are found by comparing captions for equality, so this must match the caption of the
  // analysis kind letter for letter.
  static constexpr const char* kUniqueCaption = "Наличие уникальности ключа списка в предке и отсутствие её у потомка";
};

// Checks the grouping, the order of groups and of signs within a group, and the image chosen for a
// sign's level.
TEST_F(AnalysisWindowsTest, SignsAreGroupedByKindWithTheImageOfTheirLevel) {
  DocumentsWithUniquenessDifference();
  auto window = Shown<TOMAnalyzeDialog>();
  EXPECT_EQ(window->GetCaptionContainer()->Text(), "Метаданные...");
  TQXTreeItemList* groups = window->Tree()->Items();
  const std::vector<std::string> captions = Captions(groups);
  // One group per kind that found something, in the order of the first finding; none for the rest.
  const std::vector<std::string> expected = {"Статистика метаданных", "Неиспользуемый класс", kUniqueCaption,
                                             "Статистика данных", "Создано объектов по классам"};
  // Fatal on purpose: the loop below indexes captions by the expected size and would read past the
  // end of a shorter list.
  ASSERT_EQ(captions.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(captions[i], expected[i]);
  EXPECT_EQ(Find(groups, "Передача значения с логической блокировкой внутри класса"), nullptr);
  // The table's four unused classes below one group, in finding order.
  std::vector<std::string> unused = Captions(Find(groups, "Неиспользуемый класс")->Children());
  // The group may also hold classes that the table did not declare. Keeping just these four names
  // checks their order without tying the test to the rest of the model.
  std::vector<std::string> ours;
  for (const std::string& name : unused)
    if (name == "Документ" || name == "Возврат" || name == "Склад" || name == "Касса") ours.push_back(name);
  EXPECT_EQ(ours, (std::vector<std::string>{"Документ", "Возврат", "Склад", "Касса"}));
  struct Row {
    const char* group;
    const char* image;
  };
  for (const Row& row : {Row{"Статистика метаданных", "res>info"}, Row{"Неиспользуемый класс", "res>help"},
                         Row{kUniqueCaption, "res>help"}}) {
    auto* item = static_cast<TQXTreeItem*>(Find(groups, row.group));
    ASSERT_NE(item, nullptr) << row.group;
    EXPECT_EQ(item->GetImageContainer()->ImageName(), row.image) << row.group;
  }
  // Levels are also asked of the function directly: "warn" has an image of its own, while a level
  // it does not know, here "other", falls back to "list".
  EXPECT_EQ(SignLevelImage("warn"), "res>warning");
  EXPECT_EQ(SignLevelImage("other"), "list");
}

TEST_F(AnalysisWindowsTest, SelectionShowsTheSignsTextAndItsFixButtons) {
  DocumentsWithUniquenessDifference();
  auto window = Shown<TOMAnalyzeDialog>();
  TQXTreeItemList* groups = window->Tree()->Items();
  TQXCustomTreeItem* data_group = Find(groups, "Статистика данных");
  ASSERT_NE(data_group, nullptr);
  // The sign hangs on the child item, not on its group, so it is the child that must be selected
  // to get a text and buttons.
  TQXCustomTreeItem* data = data_group->Children()->GetItem(0);
  window->Tree()->SetSelected(data);
  Application->ProcessMessages();
  // Compared with the sign's own description instead of a literal, so the statistics may contain
  // any numbers.
  EXPECT_EQ(window->Description()->Text()->Text(), TOMAnalyzeDialog::SignOf(data)->GetDescription());
  ASSERT_EQ(window->FixButtons().size(), 1u);
  EXPECT_EQ(window->FixButtons()[0]->Text()->Text(), "Сбросить статистику");
  // A group keeps no sign: no text, no buttons.
  window->Tree()->SetSelected(data_group);
  Application->ProcessMessages();
  EXPECT_EQ(window->Description()->Text()->Text(), "");
  EXPECT_TRUE(window->FixButtons().empty());
}

// Follows a fix from the button to the model: the sign disappears from the window and the flag
// from the attribute.
TEST_F(AnalysisWindowsTest, AFixRefreshesTheWindowWithoutItsSign) {
  DocumentsWithUniquenessDifference();
  auto window = Shown<TOMAnalyzeDialog>();
  TQXCustomTreeItem* group = Find(window->Tree()->Items(), kUniqueCaption);
  ASSERT_NE(group, nullptr);
  // With exactly one sign in the group, fixing it leaves the kind without findings, and that is
  // why the whole group is expected to vanish below.
  ASSERT_EQ(group->GetChildCount(), 1);
  window->Tree()->SetSelected(group->Children()->GetItem(0));
  Application->ProcessMessages();
  ASSERT_EQ(window->FixButtons().size(), 1u);
  EXPECT_EQ(window->FixButtons()[0]->Text()->Text(), "Исправить");
  const std::string unique_before = window->Description()->Text()->Text();
  EXPECT_FALSE(unique_before.empty());
  // The refresh rebuilds the tree, so the group and item pointers taken above must not be used
  // after this press. The checks that follow look groups up again by caption.
  Press(window->FixButtons()[0]);
  Application->ProcessMessages();
  EXPECT_EQ(Find(window->Tree()->Items(), kUniqueCaption), nullptr);
  // A group that has nothing to do with the fix is still there, which tells a rebuilt tree from
  // one that was merely cleared.
  EXPECT_NE(Find(window->Tree()->Items(), "Статистика метаданных"), nullptr);
  // The constant is a bit number, not a mask, and the shift binds tighter than the &. If the bit
  // were number 3, flags of 8 would give 8 >> 3 & 1 = 1, and flags of 0 would give 0.
  EXPECT_EQ(model_.Type("Возврат")->Attrs->ByID(model_.IDA("Документ", "Номер"))->Flags >> kAttrKeyUnique & 1, 0);
}

// The sign is selected while it is true and run when it no longer is. The fix must raise its error
// and leave the window as it was.
TEST_F(AnalysisWindowsTest, AFailedFixPostsNoRefresh) {
  DocumentsWithUniquenessDifference();
  auto window = Shown<TOMAnalyzeDialog>();
  TQXCustomTreeItem* group = Find(window->Tree()->Items(), kUniqueCaption);
  ASSERT_NE(group, nullptr);
  TQXCustomTreeItem* item = group->Children()->GetItem(0);
  window->Tree()->SetSelected(item);
  // The model changed behind the window: the same flag as the parent's again.
  {
    // The inner braces close this alteration before RunFix is called, so the fix does not run
    // inside the test's own open edit.
    TAlterationBlock session(*MetaAlteration());
    std::unique_ptr<TVAttr> copy = TVAttr::CreateFromAddr(
        *TAttrAddr::CreateFromKeys(model_.Type("Возврат")->IDT, model_.IDA("Документ", "Номер")), true);
    copy->Props().KeyUnique = false;
    copy->Apply();
  }
  // Run directly and not through the button, so that the error comes straight to the expectation.
  ExpectQX([&] { window->RunFix(TOMSign::ActionID()); }, "ожидалось наличие отличия");
  // A refresh posted in spite of the error would run here. Without this pump the unchanged tree
  // below would prove nothing.
  Application->ProcessMessages();
  // The tree was not rebuilt: the item is still there.
  EXPECT_EQ(Find(window->Tree()->Items(), kUniqueCaption), group);
  // Nothing is left waiting for this window either, so no later refresh can come from the failed
  // fix.
  EXPECT_EQ(AppSignals()->CallsInFlight(window.get()), 0);
}

TEST_F(AnalysisWindowsTest, TheActionsAreTheDesignersOnly) {
  StartWithModel({}, {});
  struct Row {
    const char* name;
    TQXAction* action;
    TShortCut shortcut;
  };
  // The action pointers are taken once, under the designer, and read again after the user's start.
  // The plugins and their actions therefore have to outlive the change of session.
  const std::vector<Row> rows = {{"Анализ модели", Plugin<TOMAnalizePlugin>()->Action(), ShortCut('W', {ssCtrl, ssAlt})},
                                 {"Данные", Plugin<TAppDataAnalysisPlugin>()->Action(), ShortCut('D', {ssCtrl, ssAlt})},
                                 {"Статистика", Plugin<TStatistic>()->Action(), ShortCut('C', {ssCtrl, ssAlt})}};
  for (const Row& row : rows) {
    EXPECT_EQ(row.action->Caption(), row.name);
    EXPECT_EQ(row.action->ShortCut(), row.shortcut) << row.name;
    EXPECT_TRUE(row.action->Enabled()) << row.name;
  }
  StartUser();
  for (const Row& row : rows) EXPECT_FALSE(row.action->Enabled()) << row.name;
}

TEST_F(AnalysisWindowsTest, TheIntegrityCheckInALocalStartChangesNothing) {
  StartWithModel({}, {});
  auto* plugin = Plugin<TAppDataAnalysisPlugin>();
  ASSERT_NE(plugin, nullptr);
  // Filled by the queued code while the window is open and checked after it has closed. If the
  // window is never found they stay empty, and the expectations on the caption and the dots fail.
  std::string before;
  std::string after;
  std::string caption;
  // Has to be queued before the action is executed, since Execute returns only after the window
  // has closed. Setting the modal result at the end is what closes it.
  later_->Run([&] {
    auto* shown = FindModal<TDataAnalysisDialog>(app_->MainForm());
    if (shown == nullptr) return;
    caption = shown->GetCaptionContainer()->Text();
    before = shown->Description()->Text()->Text();
    shown->CheckAction()->Execute();
    Application->ProcessMessages();
    after = shown->Description()->Text()->Text();
    shown->SetModalResult(1);
  });
  plugin->Action()->Execute();
  EXPECT_EQ(caption, "Данные...");
  EXPECT_EQ(before, "................");
  EXPECT_EQ(after, before);
  // The plugin must forget its window when it closes, as this pointer decides whether results have
  // somewhere to go.
  EXPECT_EQ(plugin->Window(), nullptr);
}

TEST_F(AnalysisWindowsTest, ResultsAndTextsReachTheOpenWindow) {
  StartWithModel({}, {});
  auto* plugin = Plugin<TAppDataAnalysisPlugin>();
  // The two moments differ in minutes and seconds, so swapped times would show. The expected text
  // is built with TimeToStr, which keeps it independent of the machine's time format, and it
  // contains no date.
  const std::string start = DateTimeToStr(EncodeDate(2026, 3, 4) + EncodeTime(9, 5, 7, 0));
  const std::string finish = DateTimeToStr(EncodeDate(2026, 3, 4) + EncodeTime(9, 6, 0, 0));
  const std::string expected = "начато    : " + TimeToStr(EncodeTime(9, 5, 7, 0)) + "\r\nвсего     : 12\r\nпроверено : 10\r\n"
                               "нарушений : 2\r\nнеизв. ош : 0\r\nзавершено : " + TimeToStr(EncodeTime(9, 6, 0, 0));
  // The arguments run checked, violations, unknown errors, total, while the text puts the total
  // first: 10, 2, 0, 12 become 12, 10, 2, 0. Four different numbers make any mix-up visible.
  EXPECT_EQ(DataAnalysisResultText(start, finish, 10, 2, 0, 12), expected);
  // A start that cannot be read as a date and time is an error, not a blank line in the result.
  EXPECT_THROW(DataAnalysisResultText("не время", finish, 10, 2, 0, 12), std::exception);

  // With no window open the two are dropped.
  TObjMaker none = TObjMaker::CreateNew();
  // Command parameters are numbered from 1.
  none.PutStr(1, "текст");
  EXPECT_NO_THROW(plugin->HandleCommand(TAppDataAnalysisPlugin::kCmdText, none, nullptr));

  std::string result;
  std::string text;
  later_->Run([&] {
    auto* shown = FindModal<TDataAnalysisDialog>(app_->MainForm());
    if (shown == nullptr) return;
    TObjMaker counters = TObjMaker::CreateNew();
    // Slots 1 to 6 follow the argument order of DataAnalysisResultText, so the window is expected
    // to show the very text checked above.
    counters.PutStr(1, start);
    counters.PutStr(2, finish);
    counters.PutInt(3, 10);
    counters.PutInt(4, 2);
    counters.PutInt(5, 0);
    counters.PutInt(6, 12);
    plugin->HandleCommand(TAppDataAnalysisPlugin::kCmdResult, counters, nullptr);
    // Read between the two commands, because the second one replaces the whole text of the window.
    result = shown->Description()->Text()->Text();
    TObjMaker message = TObjMaker::CreateNew();
    message.PutStr(1, "проверка прервана");
    plugin->HandleCommand(TAppDataAnalysisPlugin::kCmdText, message, nullptr);
    text = shown->Description()->Text()->Text();
    shown->SetModalResult(1);
  });
  plugin->Action()->Execute();
  EXPECT_EQ(result, expected);
  EXPECT_EQ(text, "проверка прервана");
}

TEST_F(AnalysisWindowsTest, AnUnknownCommandIsLogged) {
  StartWithModel({}, {});
  TObjMaker params = TObjMaker::CreateNew();
  // A command number the plugin does not handle must not throw; the only trace expected of it is a
  // line in the log.
  Plugin<TAppDataAnalysisPlugin>()->HandleCommand(7, params, nullptr);
  EXPECT_NE(LogText().find("получена неизвестная команда"), std::string::npos);
}

// --- the statistics tree ---

class StatisticTreeTest : public AnalysisWindowsTest {
protected:
  // The order matters: the window needs the main panel of a started application, and the tree is
  // taken from the finished window.
  void SetUp() override {
    AnalysisWindowsTest::SetUp();
    StartWithModel({}, {});
    // The window's tree, filled from groups of the test's own; the window's timer stays still.
    window_ = Shown<TQXStatisticDialog>();
    // A tick would refill the tree from the application's own counters and wipe out the rows a
    // test has put there.
    window_->Timer()->SetEnabled(false);
    tree_ = window_->Tree();
  }
  // The window stands on the application's main panel, so it goes before the base takes the
  // session down.
  void TearDown() override {
    window_.reset();
    AnalysisWindowsTest::TearDown();
  }
  // The text of the second column, where the counters' values stand. A cell of another type or
  // without a text gives an empty string, so a group's row and a blank value look the same.
  static std::string ValueOf(TQXCustomTreeItem* item) {
    auto* value = dynamic_cast<TQXItemValue*>(item->GetValue(1));
    return value != nullptr && value->TextIfAny() != nullptr ? value->TextIfAny()->Text() : "";
  }

  std::unique_ptr<TQXStatisticDialog> window_;
  // Borrowed from window_, so it is valid only as long as that window is.
  TQXTree* tree_ = nullptr;
};

TEST_F(StatisticTreeTest, GroupsBecomeExpandableRowsWhoseChildrenCarryTheValues) {
  // The root passed in is never a row itself: an empty one leaves the tree empty, and the name of
  // the next one does not appear among the captions.
  TTracedValueGroup empty("пусто");
  FillStatisticTree(*tree_, empty);
  EXPECT_EQ(tree_->Items()->Count(), 0);

  TTracedValueGroup root("корень");
  root.AddInteger("чтений", 12);
  auto* inner = new TTracedValueGroup("кэш");
  inner->AddInteger("попаданий", 7);
  inner->AddInteger("промахов", -1);
  root.Add(inner);
  FillStatisticTree(*tree_, root);
  ASSERT_EQ(tree_->Items()->Count(), 2);
  EXPECT_EQ(Captions(tree_->Items()), (std::vector<std::string>{"чтений", "кэш"}));
  EXPECT_EQ(ValueOf(tree_->Items()->GetItem(0)), "12");
  TQXCustomTreeItem* cache = tree_->Items()->GetItem(1);
  EXPECT_TRUE(cache->GetChildCount() == 2);
  EXPECT_EQ(Captions(cache->Children()), (std::vector<std::string>{"попаданий", "промахов"}));
  EXPECT_EQ(ValueOf(cache->Children()->GetItem(0)), "7");
  EXPECT_EQ(ValueOf(cache->Children()->GetItem(1)), "-1");
  EXPECT_EQ(ValueOf(cache), "");
}

// A refresh finds the selected row again by its position, not by its caption or item.
TEST_F(StatisticTreeTest, TheSelectedRowIsKeptByPositionWhileTheRowsLast) {
  TTracedValueGroup root("корень");
  for (const char* name : {"a", "b", "c"}) root.AddInteger(name, 1);
  FillStatisticTree(*tree_, root);
  tree_->SetSelected(tree_->Items()->GetItem(2));
  struct Row {
    int rows;
    const char* selected;  // nullptr: none
  };
  // Refreshes with the counters changing, then fewer rows than the selected position.
  for (const Row& row : {Row{3, "c"}, Row{4, "c"}, Row{2, nullptr}}) {
    while (root.Count() > row.rows) root.Remove(root.Item(root.Count()));
    while (root.Count() < row.rows) root.AddInteger("d", 2);
    // Item counts from 1, so this is "a", and Item(Count()) in the loop above is the last one. The
    // value goes 1, 2, 3, 4 over the three passes, giving each refresh a real change.
    static_cast<TIntegerTracedValue*>(root.Item(1))->Value += 1;
    FillStatisticTree(*tree_, root);
    // Position 2 is "c" among a, b, c and still "c" once "d" is added. With only a and b left
    // there is no position 2, and nothing is selected.
    TQXCustomTreeItem* selected = tree_->GetSelected();
    if (row.selected == nullptr) {
      EXPECT_EQ(selected, nullptr) << row.rows;
    } else {
      ASSERT_NE(selected, nullptr) << row.rows;
      EXPECT_EQ(static_cast<TQXTreeItem*>(selected)->Caption(), row.selected) << row.rows;
    }
  }
}

TEST_F(AnalysisWindowsTest, TheStatisticsWindowRefreshesEverySecond) {
  StartWithModel({}, {});
  // Created before the window, so that its timer runs on the test's clock and a second passes only
  // when the test says so.
  TUITestClock clock;
  TQXStatisticDialog* window = Plugin<TStatistic>()->Execute();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->GetCaptionContainer()->Text(), "Статистика");
  EXPECT_EQ(window->Owner(), Session());
  EXPECT_EQ(window->Timer()->Interval(), 1000u);
  // This group is shared by the whole process. The counter added here has to be removed at the
  // end, or later tests would see it in their trees.
  TTracedValueGroup& global = GlobalTracedValues();
  TIntegerTracedValue* probe = global.AddInteger("проба окна", 1);
  clock.Advance(1000);
  TQXCustomTreeItem* row = Find(window->Tree()->Items(), "проба окна");
  ASSERT_NE(row, nullptr);
  // Looks the row up again on each call, since a refresh may have replaced the items, and gives an
  // empty string if the row is gone.
  auto value_of = [&] {
    TQXCustomTreeItem* item = Find(window->Tree()->Items(), "проба окна");
    auto* value = item != nullptr ? dynamic_cast<TQXItemValue*>(item->GetValue(1)) : nullptr;
    return value != nullptr && value->TextIfAny() != nullptr ? value->TextIfAny()->Text() : "";
  };
  EXPECT_EQ(value_of(), "1");
  probe->Value = 5;
  // Checks both sides of the interval: at 999 ms the old value is still shown, and one more
  // millisecond brings the 5.
  clock.Advance(999);
  EXPECT_EQ(value_of(), "1");
  clock.Advance(1);
  EXPECT_EQ(value_of(), "5");
  global.Remove(probe);
  delete window;
}


TEST_F(AnalysisWindowsTest, PicturesOfTheAnalysisAndStatisticsWindows) {
  // A warning, a hint and information: the client's flag fed through the logic locker, the unused
  // classes and the two statistics.
  TModelTables tables;
  tables.Classes = {{"Клиент"}, {"Склад"}};
  tables.Attrs = {{"Клиент", "имя", "строка"}, {"Клиент", "флаг", "строка"}};
  StartWithModel(tables, {});
  // Comes after the session has started, because it looks the class and its attributes up in the
  // running model and edits them there.
  FeedWithinClass("Клиент", "имя", "флаг", "TOutFunc_EqualWithLogicLocker");
  auto window = Shown<TOMAnalyzeDialog>();
  TQXCustomTreeItem* group = Find(window->Tree()->Items(), "Передача значения с логической блокировкой внутри класса");
  ASSERT_NE(group, nullptr);
  group->SetExpanded(true);
  Find(window->Tree()->Items(), "Неиспользуемый класс")->SetExpanded(true);
  window->Tree()->SetSelected(group->Children()->GetItem(0));
  Application->ProcessMessages();
  ASSERT_EQ(window->FixButtons().size(), 1u);
  // The output directory may not exist yet, and both pictures are saved into it.
  std::filesystem::create_directories(TestOutputDir());
  EXPECT_TRUE(SaveWindowScreenshot(window.get(), TestOutputDir() + "/model_analysis_window.png"));
  window.reset();

  TQXStatisticDialog* statistics = Plugin<TStatistic>()->Execute();
  statistics->SetBounds(40, 40, 420, 420);
  // Stopped before the rows are expanded, so that no refresh changes the tree between expanding
  // and the picture.
  statistics->Timer()->SetEnabled(false);
  for (TQXCustomTreeItem* item : statistics->Tree()->AllItems()) item->SetExpanded(true);
  Application->ProcessMessages();
  EXPECT_GT(statistics->Tree()->Items()->Count(), 0);
  EXPECT_TRUE(SaveWindowScreenshot(statistics, TestOutputDir() + "/statistics_window.png"));
  delete statistics;
}

}  // namespace
}  // namespace qx::test
