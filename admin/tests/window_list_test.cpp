// The window list and window switching over the client application's desktop, and the desktop
// tools' shortcuts in a user's and a designer's session.
#include "admin/window_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "admin/calculator.h"
#include "controls/core/desktop.h"
#include "controls/dialogs/dialogs.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/popup_menu.h"
#include "forms/tests/form_session.h"
#include "platform/ui/messages.h"
#include "platform/ui/test_support.h"
#include "runtime/client/session_toolbars.h"
#include "runtime/core/app_signals.h"

namespace qx::test {
namespace {

// Runs a step from inside the next modal loop.
struct TInsideLoop : TObject {
  std::function<void()> Step;
  void Run() { Step(); }
};

struct TMenuLine {
  std::string Caption;
  bool Enabled;
  bool operator==(const TMenuLine&) const = default;
};

class WindowListTest : public FormSessionFixture {
protected:
  void RegisterPlugins() override {
    FormSessionFixture::RegisterPlugins();
    WindowListInitialize();
    CalcInitialize();
  }
  void SetUp() override {
    FormSessionFixture::SetUp();
    plugin_ = dynamic_cast<TWindowListPlugin*>(app_->FindPlugin(TWindowListPlugin::StaticClass()));
    ASSERT_NE(plugin_, nullptr);
    base_windows_ = ListedWindows().size();
  }
  void TearDown() override {
    windows_.clear();
    Application->ProcessMessages();
    FormSessionFixture::TearDown();
  }
  // A window on the main panel, shown and activated (so it comes to the front).
  TQXSimpleForm* AddWindow(const std::string& caption) {
    std::unique_ptr<TQXSimpleForm> form;
    {
      TLayoutScope scope;
      form = std::make_unique<TQXSimpleForm>(nullptr);
    }
    const int offset = static_cast<int>(windows_.size()) * 10;
    form->SetBounds(20 + offset, 20 + offset, 240, 120);
    form->GetCaptionContainer()->SetText(caption);
    form->SetParent(app_->GetMainPanel());
    form->TQXCustomPanel::SetVisible(true);
    form->SetFocus();
    Application->ProcessMessages();
    windows_.push_back(std::move(form));
    return windows_.back().get();
  }
  // The menu's lines for our windows (the application's own listed windows left out).
  std::vector<TMenuLine> MenuLines() {
    plugin_->BuildWindowMenu();
    std::vector<TMenuLine> lines;
    TMenuItem* items = plugin_->WindowMenu()->Items();
    for (int i = 0; i < items->Count(); ++i) {
      auto* item = static_cast<TQXMenuItem*>(items->Items(i));
      lines.push_back({item->CaptionBox()->Text(), item->Enabled()});
    }
    return lines;
  }

  TWindowListPlugin* plugin_ = nullptr;
  size_t base_windows_ = 0;
  std::vector<std::unique_ptr<TQXSimpleForm>> windows_;
};

TEST_F(WindowListTest, MenuNumbersTheFirstTenWindowsFrontFirstAndSkipsUntitledOnes) {
  ASSERT_EQ(base_windows_, 0u);
  for (int i = 1; i <= 12; ++i) {
    AddWindow("Окно " + std::to_string(i));
    if (i == 6) AddWindow("");
  }
  std::vector<TMenuLine> expected;
  for (int i = 12; i >= 1; --i) {
    const int number = 13 - i;
    expected.push_back({(number <= 10 ? std::to_string(number) + ". " : "") + "Окно " + std::to_string(i), true});
  }
  EXPECT_EQ(MenuLines(), expected);
  // Clicking a line focuses its window.
  plugin_->WindowMenu()->Items()->Items(11)->Click();
  Application->ProcessMessages();
  EXPECT_EQ(FormManager().ActiveForm(), windows_.front().get());

  std::filesystem::create_directories(TestOutputDir());
  SetPopupMenuShownHandler([](TCustomControl* window) {
    EXPECT_TRUE(SaveWindowScreenshot(window, TestOutputDir() + "/window_list_menu.png"));
    SendKey(VK_ESCAPE);
  });
  plugin_->ShowWindowMenu();
  SetPopupMenuShownHandler(nullptr);
}

TEST_F(WindowListTest, WindowsBehindAModalDialogShowDisabledAndUnnumbered) {
  AddWindow("Первое");
  AddWindow("Второе");
  std::unique_ptr<TQXCustomDialog> dialog;
  {
    TLayoutScope scope;
    dialog = std::make_unique<TQXCustomDialog>(nullptr);
  }
  dialog->GetCaptionContainer()->SetText("Диалог");
  dialog->SetBounds(300, 200, 200, 120);
  dialog->SetParent(app_->GetMainPanel());
  std::vector<TMenuLine> inside;
  TInsideLoop step;
  step.Step = [&] {
    inside = MenuLines();
    dialog->SetModalResult(2);
  };
  app_->PostCall(DeferredMethod<&TInsideLoop::Run>(&step));
  dialog->ShowModal();
  EXPECT_EQ(inside, (std::vector<TMenuLine>{{"1. Диалог", true}, {"Второе", false}, {"Первое", false}}));
}

TEST_F(WindowListTest, CtrlTabCyclesTheListAndReleasingCtrlActivatesTheChoice) {
  struct Case {
    const char* name;
    int windows;
    int presses;
    int chosen;  // index into the windows made, 0 the first made
  };
  const Case cases[] = {
      {"one window stays active", 1, 1, 0},
      {"one press goes to the window behind", 3, 1, 1},
      {"two presses", 3, 2, 0},
      {"three presses wrap to the front one", 3, 3, 2},
      {"four presses", 3, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    windows_.clear();
    Application->ProcessMessages();
    for (int i = 0; i < c.windows; ++i) AddWindow("Окно " + std::to_string(i + 1));
    TUITestClock clock;
    for (int i = 0; i < c.presses; ++i) {
      SendKey(VK_TAB, {ssCtrl});
      SetHeldModifiersForTests({ssCtrl});
      // Polls while Ctrl is held change nothing.
      clock.Advance(120);
      ASSERT_NE(plugin_->SwitchDialog(), nullptr);
    }
    EXPECT_FALSE(app_->GetMainPanel()->Enabled());
    SetHeldModifiersForTests({});
    clock.Advance(60);
    EXPECT_EQ(plugin_->SwitchDialog(), nullptr);
    EXPECT_TRUE(app_->GetMainPanel()->Enabled());
    EXPECT_FALSE(plugin_->PollTimer()->Enabled());
    EXPECT_EQ(FormManager().ActiveForm(), windows_[static_cast<size_t>(c.chosen)].get());
  }
}

TEST_F(WindowListTest, UntitledAndLockedWindowsStayOutOfTheSwitchList) {
  AddWindow("Видимое");
  AddWindow("");
  TSwitchWindowDialog* dialog = nullptr;
  {
    TUITestClock clock;
    SendKey(VK_TAB, {ssCtrl});
    SetHeldModifiersForTests({ssCtrl});
    dialog = plugin_->SwitchDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->Tree()->Items()->Count(), 1);
    EXPECT_EQ(dialog->SelectedWindow(), windows_[0].get());
    // The list is as large as its rows (a tree's rows would scroll in any size).
    const TSize rows = dialog->Tree()->ContentSize();
    const TRect shown = dialog->Tree()->GetItemsRect();
    EXPECT_GT(rows.cy, 0);
    EXPECT_GE(shown.Right - shown.Left, rows.cx);
    EXPECT_GE(shown.Bottom - shown.Top, rows.cy);
    SetHeldModifiersForTests({});
    clock.Advance(60);
  }
  EXPECT_EQ(plugin_->SwitchDialog(), nullptr);
}

TEST_F(WindowListTest, CalculatorAnswersCtrlAltCOnlyOutsideDesignerSessions) {
  auto* calc = dynamic_cast<TCalcPlugin*>(app_->FindPlugin(TCalcPlugin::StaticClass()));
  ASSERT_NE(calc, nullptr);
  StartDesigner();
  EXPECT_FALSE(calc->CalcAction()->Enabled());
  StartUser();
  EXPECT_TRUE(calc->CalcAction()->Enabled());
  TQXCalcDialog* dialog = calc->Execute();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->Visible());
  delete dialog;
}

// The calculator opened on Ctrl+Alt+C from a field a user edits takes the keyboard, and its Ok
// pastes into that field although the window that had it does not get the focus back by itself.
TEST_F(WindowListTest, CalculatorTakesTheKeysAndPastesIntoTheFieldThatHadTheFocus) {
  auto* calc = dynamic_cast<TCalcPlugin*>(app_->FindPlugin(TCalcPlugin::StaticClass()));
  ASSERT_NE(calc, nullptr);
  StartDesigner();
  StartUser();
  TQXSimpleForm* form = AddWindow("Фирма");
  TQXEdit* field;
  {
    TLayoutScope scope;
    field = new TQXEdit(form);
  }
  field->SetBounds(10, 30, 200, 24);
  field->SetParent(form);
  field->TQXCustomPanel::SetVisible(true);
  field->SetFocus();
  Application->ProcessMessages();
  ASSERT_TRUE(field->Focused());
  SendKey('C', {ssCtrl, ssAlt});
  Application->ProcessMessages();
  TQXCalcDialog* dialog = nullptr;
  for (int i = 0; i < calc->ComponentCount(); ++i)
    if (auto* found = dynamic_cast<TQXCalcDialog*>(calc->Components(i))) dialog = found;
  ASSERT_NE(dialog, nullptr);
  // Typed keys reach the expression.
  SendKey('8', {}, "8");
  SendKey('4', {}, "4");
  SendLayoutKey(U'/', 0, {}, "/");
  SendKey('2', {}, "2");
  Application->ProcessMessages();
  EXPECT_EQ(dialog->ExpressionEdit()->Text()->Text(), "84/2");
  EXPECT_EQ(dialog->ResultEdit()->Text()->Text(), "42");
  // Ok from the keyboard; the window goes, and the focus is wherever closing it left it.
  SendKey(VK_RETURN, {ssCtrl});
  Application->ProcessMessages();
  Application->ProcessMessages();
  EXPECT_EQ(field->Text()->Text(), "42");
}

// The switch list follows activation, not stacking: the desktop (which activation leaves behind the
// windows on it) taken back while the calculator stays in front, Ctrl+Tab goes to the calculator, and
// from there back to the desktop.
TEST_F(WindowListTest, CtrlTabFromTheDesktopGoesToTheWindowActiveBefore) {
  StartDesigner();
  StartUser();
  TQXDesktopPanel* desktop = Session()->DesktopPanel();
  ASSERT_NE(desktop, nullptr);
  if (desktop->GetCaptionContainer()->Text().empty()) desktop->GetCaptionContainer()->SetText("Рабочий стол");
  TQXEdit* field;
  {
    TLayoutScope scope;
    field = new TQXEdit(desktop);
  }
  field->SetBounds(10, 30, 200, 24);
  field->SetParent(desktop);
  field->TQXCustomPanel::SetVisible(true);
  field->SetFocus();
  Application->ProcessMessages();
  ASSERT_EQ(FormManager().ActiveForm(), desktop);
  SendKey('C', {ssCtrl, ssAlt});
  Application->ProcessMessages();
  TQXCustomForm* calculator = FormManager().ActiveForm();
  ASSERT_NE(calculator, desktop);
  ASSERT_NE(calculator, nullptr);
  field->SetFocus();
  Application->ProcessMessages();
  ASSERT_EQ(FormManager().ActiveForm(), desktop);
  TUITestClock clock;
  for (TQXCustomForm* expected : {calculator, static_cast<TQXCustomForm*>(desktop), calculator}) {
    SendKey(VK_TAB, {ssCtrl});
    SetHeldModifiersForTests({ssCtrl});
    clock.Advance(60);
    SetHeldModifiersForTests({});
    clock.Advance(60);
    Application->ProcessMessages();
    EXPECT_EQ(FormManager().ActiveForm(), expected);
  }
  delete calculator;
}

// From the keyboard the calculator opens centred on the main window; from its tool, beside the tool.
TEST_F(WindowListTest, CalculatorOpensCentredFromTheKeyboardAndBesideItsTool) {
  auto* calc = dynamic_cast<TCalcPlugin*>(app_->FindPlugin(TCalcPlugin::StaticClass()));
  ASSERT_NE(calc, nullptr);
  StartDesigner();
  StartUser();
  TComponent* tool = nullptr;
  TSCToolbarManager* bars = Session()->ToolbarManager();
  for (int i = 0; i < bars->ToolCount(); ++i)
    if (auto* action_tool = dynamic_cast<TActionTool*>(bars->GetTool(i));
        action_tool != nullptr && action_tool->Action() == calc->CalcAction() && action_tool->LinkCount() > 0)
      tool = action_tool->GetLink(0)->Control();
  ASSERT_NE(tool, nullptr);
  struct Case {
    const char* name;
    bool from_tool;
  };
  for (const Case& c : {Case{"Ctrl+Alt+C", false}, Case{"the tool", true}}) {
    SCOPED_TRACE(c.name);
    AddWindow("Фирма");
    const int before = calc->ComponentCount();
    if (c.from_tool)
      calc->CalcAction()->ExecuteFor(tool);
    else
      SendKey('C', {ssCtrl, ssAlt});
    Application->ProcessMessages();
    ASSERT_EQ(calc->ComponentCount(), before + 1);
    auto* dialog = dynamic_cast<TQXCalcDialog*>(calc->Components(before));
    ASSERT_NE(dialog, nullptr);
    TWinControl* parent = dialog->Parent();
    ASSERT_NE(parent, nullptr);
    TPoint expected{(parent->ClientWidth() - dialog->Width()) / 2, (parent->ClientHeight() - dialog->Height()) / 2};
    if (c.from_tool) expected = parent->ScreenToClient(GetTargetScreenPoint(tool));
    EXPECT_EQ(dialog->Left(), expected.X);
    EXPECT_EQ(dialog->Top(), expected.Y);
    delete dialog;
  }
}

}  // namespace
}  // namespace qx::test
