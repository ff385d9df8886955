// Information on the entity behind a control, in a local session over a form with fields: the
// control a click hits (window regions included), help mode and the end of it, the rows of the
// information window, the actions of the entity interfaces, and who may run a blocked action.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "admin/execute_info.h"
#include "admin/tests/designer_session.h"
#include "controls/dialogs/notification.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "forms/fields/data_part.h"
#include "platform/ui/canvas.h"
#include "platform/ui/messages.h"
#include "platform/ui/test_support.h"

namespace qx::test {
namespace {

// A second interface over the same fields: it offers the value source's first action again and
// one of its own.
class TEchoIface : public TEntityIface {
public:
  using TEntityIface::TEntityIface;
  // Set by the test that registers the interface, as the class has no other way to receive the
  // action. It does not own it, and is set back to null before the owner goes.
  static TQXAction* Own;
  // Serves the same entities as the data field interface, so a label gets nothing from it.
  static bool Supports(TCustomScenarioEntity* entity) { return TDataFieldIface::Supports(entity); }
  int32_t ActionCount() override { return 2; }
  TQXCustomAction* GetAction(int32_t index) override {
    if (index == 1) return Own;
    // The interface made here is gone on return, but the action belongs to the field's value
    // source. The very same object is returned, not a copy, so it is a true duplicate in the list.
    return TDataFieldIface(Entity()).GetAction(0);
  }
};
TQXAction* TEchoIface::Own = nullptr;

// Every test starts with an open card that has one edit field with a value source and one label.
// InfoFor makes the help window, clicks the centre of an entity's control and gives back the
// window that opened; Rows and ActionRows turn its tree into text and captions to compare.
class ExecuteInfoTest : public DesignerToolsFixture {
protected:
  void RegisterPlugins() override {
    DesignerToolsFixture::RegisterPlugins();
    ExecuteInfoInitialize();
  }
  void SetUp() override {
    DesignerToolsFixture::SetUp();
    OpenCard();
  }
  void TearDown() override {
    // The help window sits in the application's main panel, so it goes before the base fixture
    // takes the application down.
    help_.reset();
    if (NotificationWindow() != nullptr) NotificationWindow()->HideWindow();
    ExecuteInfoFinalize();
    DesignerToolsFixture::TearDown();
  }
  void OpenCard() {
    form_ = Open(*NewCard("Карточка"));
    // A failed ASSERT leaves only this method, but as SetUp calls it last, gtest then skips the
    // test body, and the null form is not used.
    ASSERT_NE(form_, nullptr);
    // The field and the label lie well apart, at heights 10 to 32 and 100 to 120, so a click at
    // the centre of one cannot hit the other.
    name_ = AddField(form_, "Имя", {10, 10, 190, 32});
    label_ = AddDecoration<TDecorLabel>(form_, {10, 100, 110, 120});
    Application->ProcessMessages();
  }
  TExecuteInfoPlugin* Info() const {
    return dynamic_cast<TExecuteInfoPlugin*>(app_->FindPlugin(TExecuteInfoPlugin::StaticClass()));
  }
  // The middle of the client area in screen coordinates, as ClickAt takes them; for SendMouse the
  // point has to be turned back into the window's own.
  static TPoint Centre(TWinControl* control) {
    const TRect r = control->ClientRect();
    return control->ClientToScreen({(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
  }
  // Null when the entity has no visual or its visual is not a windowed control.
  static TWinControl* VisualOf(TCustomScenarioEntity* entity) { return dynamic_cast<TWinControl*>(entity->GetVisual()); }
  // The window over the entity as a click in help mode opens it, filled.
  TInfoDialog* InfoFor(TCustomScenarioEntity* entity) {
    // The window a click opened before would lie over the control.
    if (help_ != nullptr && help_->Opened() != nullptr) delete help_->Opened();
    // Deleting the help window would not remove the information window, which the entity's control
    // owns, and Opened can be asked only while the help window lives. Hence the order, and a
    // window returned earlier is no longer valid after the next call.
    help_.reset();
    help_ = std::make_unique<THelpWindow>(nullptr);
    help_->SetParent(app_->GetMainPanel());
    // Calls the click directly, without entering the modal help mode.
    help_->ClickAt(Centre(VisualOf(entity)));
    Application->ProcessMessages();
    return help_->Opened();
  }
  // "name=value" rows and "[group]" rows of the level, children after "/", depth first.
  static std::string Rows(TQXTreeItemList* list, const std::string& prefix = "") {
    std::string text;
    // A null list gives an empty text, so the caller need not check for one.
    for (int32_t i = 0; list != nullptr && i < list->Count(); ++i) {
      auto* item = static_cast<TQXTreeItem*>(list->GetItem(i));
      auto* value = static_cast<TQXItemValue*>(item->GetValue(1));
      const std::string name = prefix + item->GetTextContainer()->Text();
      // A row with no value text, or an empty one, is printed as a group. A row "ID" with value 5
      // under "Data source" becomes "Data source/ID=5", and its parent without a value "[Data
      // source]".
      text += value->TextIfAny() != nullptr && !value->TextIfAny()->Text().empty()
                  ? name + "=" + value->TextIfAny()->Text() + "\n"
                  : "[" + name + "]\n";
      if (item->GetChildCount() > 0) text += Rows(item->Children(), name + "/");
    }
    return text;
  }
  static std::vector<std::string> ActionRows(TInfoDialog* dialog) {
    std::vector<std::string> rows;
    for (TQXCustomTreeItem* item : dialog->Tree()->AllItems())
      if (TQXCustomAction* action = TInfoDialog::ActionOf(item)) rows.push_back(action->Caption());
    return rows;
  }
  // Null when the action has no row, which is how the tests see that it was not offered.
  static TQXCustomTreeItem* ItemOfAction(TInfoDialog* dialog, TQXCustomAction* action) {
    for (TQXCustomTreeItem* item : dialog->Tree()->AllItems())
      if (TInfoDialog::ActionOf(item) == action) return item;
    return nullptr;
  }
  static std::string Notified() {
    TQXPopupWindow* window = NotificationWindow();
    // A hidden window keeps its last message, so it counts as silent; otherwise an earlier notice
    // could be taken for a new one.
    return window != nullptr && window->Visible() ? window->MessagePanel()->Text()->Text() : "";
  }

  TDesignForm* form_ = nullptr;
  TDEditField* name_ = nullptr;
  TDecorLabel* label_ = nullptr;
  std::unique_ptr<THelpWindow> help_;
  TBoxAnswer box_;
};

TEST_F(ExecuteInfoTest, AClickFindsTheControlUnderItAndOnlyInsideAShapedControlsRegion) {
  // A plain panel without an entity beside the form, and a panel with a hole over the field.
  auto* bare = new TQXPanel(Session()->DesktopPanel());
  bare->SetParent(Session()->DesktopPanel());
  // Clear of the form, which Open puts at 20, 20 with a size of 500 by 360.
  bare->SetBounds(700, 400, 80, 60);
  // Covers the field entirely and stops at height 50, above the label at 100.
  auto* over = AddDecoration<TDecorPanel>(form_, {0, 0, 200, 50});
  Application->ProcessMessages();
  TWinControl* over_visual = VisualOf(over);
  ASSERT_NE(over_visual, nullptr);
  const TPoint on_field = Centre(VisualOf(name_));
  // Makes sure the panel really hides the field before the hole is cut; without this the case of
  // the hole would prove nothing.
  ASSERT_EQ(FindControlAtPoint(app_->GetMainPanel(), on_field), over_visual) << "the panel on top, still whole";
  HRGN hole = CreateRectRgn(0, 0, 200, 50);
  const TPoint at = over_visual->ScreenToClient(on_field);
  // A square of 10 by 10 around the field's centre, in the panel's coordinates. Taken out of the
  // 200 by 50 region, it leaves the point 3, 3 inside.
  HRGN cut = CreateRectRgn(at.X - 5, at.Y - 5, at.X + 5, at.Y + 5);
  CombineRgn(hole, hole, cut, RGN_DIFF);
  DeleteObject(cut);
  // CombineRgn has copied what it needed, so the cut could be deleted, but from here the system
  // owns this region and it must not be deleted.
  SetWindowRgn(over_visual->Handle(), hole, true);

  struct Case {
    const char* what;
    TPoint point;
    TCustomScenarioEntity* entity;  // nil: no entity there
  } cases[] = {
      {"inside the region", over_visual->ClientToScreen({3, 3}), over},
      {"in the hole: the control behind", on_field, name_},
      {"a label", Centre(VisualOf(label_)), label_},
      {"a panel without an entity", Centre(bare), nullptr},
  };
  // One help window serves all the cases, so the last one can check that Opened still gives the
  // label's window.
  help_ = std::make_unique<THelpWindow>(nullptr);
  help_->SetParent(app_->GetMainPanel());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (NotificationWindow() != nullptr) NotificationWindow()->HideWindow();
    TInfoDialog* before = help_->Opened();
    help_->ClickAt(c.point);
    Application->ProcessMessages();
    if (c.entity == nullptr) {
      EXPECT_EQ(help_->Opened(), before) << "nothing opened";
      EXPECT_EQ(Notified(), "Сущность не определена");
    } else {
      ASSERT_NE(help_->Opened(), before);
      EXPECT_EQ(help_->Opened()->Entity(), c.entity);
      EXPECT_EQ(Notified(), "");
    }
  }
}

TEST_F(ExecuteInfoTest, HelpModeHoldsTheMouseUntilAWindowTakesTheFocusOrEscapeIsPressed) {
  struct Case {
    const char* what;
    int step;  // 0 a click on a field, 1 a click on nothing, then Escape, 2 Escape
  } cases[] = {{"a click on a field ends it", 0}, {"a click on nothing keeps it, Escape ends it", 1}, {"Escape", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool held = false;
    bool still_held = false;
    // Queued before the action is executed, because Execute returns only when help mode is over.
    // The step finds the help window as the control that holds the mouse capture.
    later_->Run([&] {
      HWND capture = GetCapture();
      auto* window = dynamic_cast<THelpWindow*>(FindControl(capture));
      held = window != nullptr && window->Modal();
      if (window == nullptr) return;
      if (c.step == 0) {
        SendMouse(window, maDown, window->ScreenToClient(Centre(VisualOf(name_))));
        // Leaves without sending Escape, so in this case only the click can have ended the mode.
        return;
      }
      if (c.step == 1) {
        SendMouse(window, maDown, window->ScreenToClient({990, 690}));
        Application->ProcessMessages();
        // Read after the messages are processed and before Escape, to catch a mode that ends late
        // because of the click.
        still_held = GetCapture() == capture && window->Modal();
      }
      SendKey(VK_ESCAPE);
    });
    Info()->InfoAction()->Execute();
    EXPECT_TRUE(held) << "the help window ran modally with the capture";
    // However the mode ended, the capture must be released, or the mouse would stay bound to the
    // help window.
    EXPECT_EQ(GetCapture(), 0u);
    if (c.step == 1) {
      EXPECT_TRUE(still_held);
    }
    Application->ProcessMessages();
  }
  int opened = 0;
  // The information window is a component of the field's visual, so it is counted there. The other
  // two cases open none, which leaves exactly one.
  for (int32_t i = 0; i < VisualOf(name_)->ComponentCount(); ++i)
    opened += dynamic_cast<TInfoDialog*>(VisualOf(name_)->Components(i)) != nullptr;
  EXPECT_EQ(opened, 1) << "the window of the first case, owned by the field's panel";
}

TEST_F(ExecuteInfoTest, TheRowsDescribeTheEntityItsActionsAndItsSource) {
  // Without a source the tree has no source group, and the whole text can be compared exactly.
  label_->SetDataSource(nullptr);
  TInfoDialog* label_info = InfoFor(label_);
  ASSERT_NE(label_info, nullptr);
  EXPECT_EQ(label_info->GetCaptionContainer()->Text(), "Информация о сущности");
  std::string hint;
  label_->GetDesignHint(hint);
  std::string kind;
  label_->GetKindCaption(kind);
  EXPECT_EQ(Rows(label_info->Tree()->Items()),
            "Entity class=TDecorLabel\nLabel=" + kind + "\nHint=" + hint + "\n")
      << "no source, no actions: three rows";

  TInfoDialog* field_info = InfoFor(name_);
  ASSERT_NE(field_info, nullptr);
  const std::string rows = Rows(field_info->Tree()->Items());
  // Searching backwards from position 0 can match only at the start, so this is a test of the
  // prefix.
  EXPECT_EQ(rows.rfind("Entity class=TDEditField\nLabel=", 0), 0u) << rows;
  // The field's hint has a line for its kind, its source and its receiver: a row for each.
  std::string field_hint;
  name_->GetDesignHint(field_hint);
  ASSERT_NE(field_hint.find('\r'), std::string::npos) << field_hint;
  std::string hint_rows = "\nHint=";
  // Each carriage return starts a row with an empty name and line feeds are dropped: a hint of A
  // and B on two lines becomes "Hint=A" followed by "=B".
  for (char c : field_hint) hint_rows += c == '\r' ? std::string("\n=") : c == '\n' ? std::string() : std::string(1, c);
  // The group of actions is part of the searched text, so it must follow the last hint row
  // directly.
  EXPECT_NE(rows.find(hint_rows + "\n[Список действий]\n"), std::string::npos) << rows;
  EXPECT_NE(rows.find("[Список действий]\n"), std::string::npos);
  EXPECT_NE(rows.find("Data source/ID="), std::string::npos) << rows;
  EXPECT_NE(rows.find("Data source/Name=\""), std::string::npos);
  EXPECT_NE(rows.find("Data source/ClassAddr="), std::string::npos);
  // The captions are taken from the value source itself, so the test does not depend on which
  // actions it offers.
  std::vector<std::string> expected;
  for (int32_t i = 0; i < name_->DataPart()->Actions()->Count(); ++i)
    expected.push_back(name_->DataPart()->Actions()->GetAction(i)->Caption());
  EXPECT_EQ(ActionRows(field_info), expected) << "the value source's actions, in order";
  std::filesystem::create_directories(TestOutputDir());
  field_info->BringToFront();
  Application->ProcessMessages();
  EXPECT_TRUE(SaveWindowScreenshot(app_->MainForm(), TestOutputDir() + "/execute_info_field.png"));
}

TEST_F(ExecuteInfoTest, AnActionOfferedByTwoInterfacesIsListedOnce) {
  std::unique_ptr<TQXAction> own(TQXAction::CreateCategorized(nullptr, "", "Своё", "", "", nullptr));
  TEchoIface::Own = own.get();
  RegisterEntityIface<TEchoIface>("TEchoIface");
  const std::vector<TQXCustomAction*> actions = EntityActions(name_);
  const int32_t shared = name_->DataPart()->Actions()->Count();
  // The second interface offers two actions and one repeats the source's first, so the list grows
  // by one.
  ASSERT_EQ(static_cast<int32_t>(actions.size()), shared + 1);
  EXPECT_EQ(actions.front(), name_->DataPart()->Actions()->GetAction(0));
  EXPECT_EQ(actions.back(), own.get());
  // Neither interface supports a label.
  EXPECT_TRUE(EntityActions(label_).empty());
  // The list of interfaces outlives the test. The one registered here is the last in it, so
  // removing the last entry restores the list.
  EntityIfaceClasses().pop_back();
  TEchoIface::Own = nullptr;
}

TEST_F(ExecuteInfoTest, ABlockedActionIsRunOnlyByADesignerWhoSaysYes) {
  int runs = 0;
  // Counts a run only when a sender is passed, so an execution without one would fail the counts
  // below.
  std::unique_ptr<TQXAction> action(
      TQXAction::CreateCategorized(nullptr, "", "Проверка", "", "", [&runs](TObject* sender) { runs += sender != nullptr; }));
  TEchoIface::Own = action.get();
  RegisterEntityIface<TEchoIface>("TEchoIface");
  struct Case {
    const char* what;
    // The designer's cases come first, because the user kind set for the others is not put back
    // within the loop.
    bool designer;
    bool enabled;
    int32_t answer;  // 0: no question expected
    // The total since the start of the test, not the runs of this case: 1, 1, 2, 3, 3.
    int runs_after;
    const char* notified;
  } cases[] = {
      {"enabled: run at once", true, true, 0, 1, "Действие исполнено"},
      {"blocked, the designer says No: nothing", true, false, mrNo, 1, ""},
      {"blocked, the designer says Yes", true, false, mrYes, 2, "Действие исполнено"},
      {"a user: enabled runs", false, true, 0, 3, "Действие исполнено"},
      {"a user: blocked is not offered", false, false, 0, 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The same session as a plain user's: the viewer's kind is read at each click.
    if (!c.designer) Session()->LoginInfo.UserKind = 1;
    action->SetEnabled(c.enabled);
    // Opened after the action is enabled or blocked, since that decides whether a plain user gets
    // a row for it.
    TInfoDialog* dialog = InfoFor(name_);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->ForDesigner, c.designer);
    // Clears the message of the case before, so that a refused run is seen as an empty text.
    if (NotificationWindow() != nullptr) NotificationWindow()->HideWindow();
    TQXCustomTreeItem* item = ItemOfAction(dialog, action.get());
    if (!c.designer && !c.enabled) {
      EXPECT_EQ(item, nullptr) << "not listed";
      EXPECT_EQ(runs, c.runs_after);
      continue;
    }
    ASSERT_NE(item, nullptr);
    dialog->Tree()->SetSelected(item);
    // The command to run stays enabled for a blocked action too; the question comes when it is
    // executed.
    ASSERT_TRUE(dialog->RunAction()->Enabled());
    box_.Shown = 0;
    box_.Text.clear();
    box_.Result = c.answer;
    // Queued ahead because the question is modal and Execute waits for its answer. With 0 nothing
    // is queued, as no question should appear.
    if (c.answer != 0) later_->Run([this] { box_.Answer(); });
    dialog->RunAction()->Execute();
    Application->ProcessMessages();
    EXPECT_EQ(box_.Shown, c.answer != 0 ? 1 : 0);
    if (c.answer != 0) {
      EXPECT_EQ(box_.Text, "Действие заблокировано,исполнить насильно?");
    }
    EXPECT_EQ(runs, c.runs_after);
    EXPECT_EQ(Notified(), c.notified);
  }
  EntityIfaceClasses().pop_back();
  TEchoIface::Own = nullptr;
}

TEST_F(ExecuteInfoTest, TheServerStateOfASourceIsShownToDesignersOnly) {
  TInfoDialog* designer = InfoFor(name_);
  ASSERT_NE(designer, nullptr);
  // Turned into text at once, because the next InfoFor deletes this window.
  const std::string designer_rows = Rows(designer->Tree()->Items());
  Session()->LoginInfo.UserKind = 1;
  TInfoDialog* user = InfoFor(name_);
  ASSERT_NE(user, nullptr);
  const std::string user_rows = Rows(user->Tree()->Items());
  auto source_rows = [](const std::string& rows) {
    int n = 0;
    // The prefix occurs once in each row below the source, nested ones included, so the count is
    // the number of such rows.
    for (size_t at = rows.find("Data source/"); at != std::string::npos; at = rows.find("Data source/", at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(source_rows(user_rows), 3) << user_rows << "ID, Name, ClassAddr";
  EXPECT_GT(source_rows(designer_rows), 3) << designer_rows;
}

TEST_F(ExecuteInfoTest, TheActionIsOnADesignersToolBarAndEnabledForEveryone) {
  EXPECT_EQ(Info()->InfoAction()->ShortCut(), ShortCut(VK_F1, {ssCtrl}));
  EXPECT_TRUE(Info()->InfoAction()->Enabled());
  StartUser();
  // The plugin is looked up again after the user's session starts, not kept from before.
  EXPECT_TRUE(Info()->InfoAction()->Enabled());
}

}  // namespace
}  // namespace qx::test
