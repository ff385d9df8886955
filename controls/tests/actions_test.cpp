// Actions, their shortcuts and action lists.
#include <gtest/gtest.h>

#include <memory>

#include "controls/core/actions.h"
#include "controls/core/panel.h"
#include "foundation/cells/errors.h"
#include "platform/ui/test_support.h"

namespace qx {
namespace {

// Checks what happens when an action is executed, found by shortcut, shown through links or
// destroyed while others still refer to it. The handlers record what they saw, and the tests
// compare those records with the returned results. Two recording links note the image names passed
// to them. The list tests share a fixture that owns the actions and logs the name of each one that
// ran; where two actions share a shortcut, the order of adding them decides the outcome.
constexpr TShortCut kCtrlS = scCtrl | 'S';
constexpr TShortCut kF2 = VK_F1 + 1;

class TRecordingLink : public TQXCustomActionLink {
public:
  using TQXCustomActionLink::TQXCustomActionLink;
  void SetImageName(const std::string& name) override { Names.push_back(name); }
  std::vector<std::string> Names;
};

class TRecordingMenuLink : public TQXCustomMenuActionLink {
public:
  using TQXCustomMenuActionLink::TQXCustomMenuActionLink;
  void SetImageName(const std::string& name) override { Names.push_back(name); }
  std::vector<std::string> Names;
};

// Each case resets the log, sets both flags and runs the action either plainly or for a target.
// Only an action that is both enabled and visible returns true; {true, false, true, false} gives
// no run, so seen stays null. The handler sees the target during ExecuteFor, and it is null again
// afterwards.
TEST(ActionsTest, HiddenOrDisabledActionsRunNothingAndTargetIsClearedAfterwards) {
  TComponent owner(nullptr);
  TComponent invoker(nullptr);
  int runs = 0;
  TObject* seen = nullptr;
  TQXAction* action = nullptr;
  // The handler captures the variable action by reference, so it is declared before this
  // assignment; the pointer is read only when the handler runs.
  action = TQXAction::CreateCategorized(&owner, "Файл", "Сохранить", "Сохранить документ", "res>ok", [&](TObject*) {
    ++runs;
    seen = action->Target();
  });
  struct Case {
    bool enabled, visible, through_target, result;
  } cases[] = {
      {true, true, false, true}, {true, true, true, true},    {false, true, false, false},
      {false, true, true, false}, {true, false, true, false}, {false, false, true, false},
  };
  for (const auto& c : cases) {
    runs = 0;
    seen = nullptr;
    action->SetEnabled(c.enabled);
    action->SetVisible(c.visible);
    const bool result = c.through_target ? action->ExecuteFor(&invoker) : action->Execute();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(runs, c.result ? 1 : 0);
    EXPECT_EQ(seen, c.result && c.through_target ? &invoker : nullptr);
    EXPECT_EQ(action->Target(), nullptr);
  }
  // A handler that raises leaves no target behind either.
  action->SetEnabled(true);
  action->SetVisible(true);
  action->OnExecute = [](TObject*) { RaiseError("x"); };
  EXPECT_THROW(action->ExecuteFor(&invoker), EQXException);
  EXPECT_EQ(action->Target(), nullptr);
  // No handler: nothing ran.
  action->OnExecute = nullptr;
  EXPECT_FALSE(action->Execute());
}

TEST(ActionsTest, ConstructorsSetWhatTheySay) {
  TComponent owner(nullptr);
  auto* named = TQXAction::CreateNamed(&owner, "actSave", "Файл", "Сохранить", "Подсказка", "res>ok", nullptr);
  EXPECT_EQ(named->Name(), "actSave");
  EXPECT_EQ(named->Category(), "Файл");
  EXPECT_EQ(named->Hint(), "Подсказка");
  EXPECT_EQ(named->ImageName(), "res>ok");
  auto* keyed = TQXAction::CreateNamedWithShortCut(&owner, "actOpen", "Открыть", "res>folder", kCtrlS, nullptr);
  EXPECT_EQ(keyed->Caption(), "Открыть");
  EXPECT_EQ(keyed->Hint(), "Открыть");
  EXPECT_EQ(keyed->ShortCut(), kCtrlS);
  EXPECT_EQ(keyed->Name(), "actOpen");
  auto* plain = TQXAction::CreateWithShortCut(&owner, "Закрыть", "", kF2, nullptr);
  EXPECT_EQ(plain->Hint(), "Закрыть");
  EXPECT_EQ(plain->Name(), "");
}

TEST(ActionsTest, ShortCutsAreNumberedFromTheMainOne) {
  TComponent owner(nullptr);
  auto* action = TQXAction::CreateWithShortCut(&owner, "Сохранить", "", kCtrlS, nullptr);
  action->AddShortCut(kF2);
  EXPECT_EQ(ShortCut('S', {ssCtrl}), kCtrlS);
  EXPECT_EQ(action->ShortCutCount(), 2);
  EXPECT_EQ(action->ShortCutAt(0), kCtrlS);
  EXPECT_EQ(action->ShortCutAt(1), kF2);
  // Index 0 is the main shortcut and added ones follow from 1. With two shortcuts, 2 is the first
  // index out of range and raises.
  EXPECT_THROW(action->ShortCutAt(2), EListError);
  EXPECT_TRUE(action->HasShortCut(kF2));
  EXPECT_FALSE(action->HasShortCut(0));
  auto* bare = new TQXAction(&owner);
  EXPECT_TRUE(bare->HasShortCut(0));  // shortcut 0 counts even when it is none
}

TEST(ActionsTest, ImageNameReachesPanelAndMenuLinks) {
  TComponent owner(nullptr);
  TComponent client(nullptr);
  auto* action = new TQXAction(&owner);
  TRecordingLink panel_link(&client);
  TRecordingMenuLink menu_link(&client);
  TActionLink other_link(&client);
  panel_link.SetAction(action);
  menu_link.SetAction(action);
  other_link.SetAction(action);
  int changes = 0;
  // Hooked up after the links are attached, so only the image name assignments below are counted.
  action->OnChange = [&](TObject*) { ++changes; };
  action->SetImageName("res>ok");
  // Repeating the same name is no change: each recording link still holds one entry and OnChange
  // has fired once.
  action->SetImageName("res>ok");
  EXPECT_EQ(panel_link.Names, std::vector<std::string>{"res>ok"});
  EXPECT_EQ(menu_link.Names, std::vector<std::string>{"res>ok"});
  EXPECT_EQ(changes, 1);
}

class ActionListTest : public ::testing::Test {
protected:
  // The name doubles as the caption. The handler copies it, because the parameter is a reference
  // that may be gone by the time the action runs, and logs it in runs_.
  TQXAction* Make(const std::string& name, TShortCut shortcut) {
    return TQXAction::CreateNamedWithShortCut(&owner_, name, name, "", shortcut,
                                              [this, name](TObject*) { runs_.push_back(name); });
  }

  TComponent owner_{nullptr};
  std::vector<std::string> runs_;
};

TEST_F(ActionListTest, FindsByNameAndEveryShortCutInListOrder) {
  TQXActionList list(nullptr);
  EXPECT_EQ(list.Count(), 0);
  auto* save = Make("actSave", kCtrlS);
  save->AddShortCut(kF2);
  auto* other = Make("actOther", kF2);
  list.AddActions({save, other});
  EXPECT_EQ(list.FindByName("actOther"), other);
  EXPECT_EQ(list.FindByName("actother"), nullptr);  // letter case counts
  EXPECT_EQ(list.FindByShortCut(kCtrlS), save);
  // Both actions answer to this shortcut. The first in the list wins, even though it holds it only
  // as an additional one.
  EXPECT_EQ(list.FindByShortCut(kF2), save);
  EXPECT_EQ(list.FindByShortCut(scCtrl | 'Q'), nullptr);
}

TEST_F(ActionListTest, ExecuteShortCutGoesOnOnlyWhileActionsReportFalse) {
  TQXActionList list(nullptr);
  auto* first = Make("first", kF2);
  auto* second = Make("second", kF2);
  list.AddActions({first, second});
  TComponent target(nullptr);
  struct Case {
    bool first_enabled, first_visible;
    std::vector<std::string> runs;
  } cases[] = {
      {true, true, {"first"}},
      {false, true, {"second"}},
      {true, false, {"second"}},
  };
  for (const auto& c : cases) {
    runs_.clear();
    first->SetEnabled(c.first_enabled);
    first->SetVisible(c.first_visible);
    // With first disabled or hidden, its false result passes the shortcut on to second; when first
    // runs, the log shows that second did not.
    EXPECT_TRUE(list.ExecuteShortCut(kF2, &target));
    EXPECT_EQ(runs_, c.runs);
  }
  // The last case left first hidden, so disabling second leaves nobody able to run.
  second->SetEnabled(false);
  runs_.clear();
  EXPECT_FALSE(list.ExecuteShortCut(kF2, &target));
  EXPECT_TRUE(runs_.empty());
  EXPECT_FALSE(list.ExecuteShortCut(kCtrlS, &target));
}

TEST_F(ActionListTest, AddingTwiceKeepsOneAndCheckedNamesRaise) {
  TQXActionList list(nullptr);
  auto* a = Make("actA", 0);
  list.AddAction(a);
  list.AddAction(a);
  EXPECT_EQ(list.Count(), 1);
  list.CheckNames = true;
  // An action already in the list does not clash with its own name.
  list.AddAction(a);
  EXPECT_EQ(list.Count(), 1);
  // The twin has an owner of its own, so the equal names meet only in the list.
  TComponent other_owner(nullptr);
  auto* twin = TQXAction::CreateNamed(&other_owner, "actA", "", "", "", "", nullptr);
  try {
    list.AddAction(twin);
    FAIL();
  } catch (const EQXException& e) {
    EXPECT_STREQ(e.what(), "Совпадение имени");
  }
  EXPECT_EQ(list.Count(), 1);
  list.CheckNames = false;
  list.AddAction(twin);
  EXPECT_EQ(list.Count(), 2);
  list.RemoveAction(twin);
  EXPECT_EQ(list.Count(), 1);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(ActionListTest, FreeingAnActionTakesItOutOfEveryList) {
  // This list shares no owner with the actions, so it has to learn of their deletion by another
  // way than sibling does. It is held by pointer so that it can be freed before b.
  auto lone = std::make_unique<TQXActionList>(nullptr);
  TQXActionList sibling(&owner_);  // same owner as the actions: told through the owner
  auto* a = Make("actA", kF2);
  auto* b = Make("actB", kF2);
  lone->AddActions({a, b});
  sibling.AddActions({a, b});
  delete a;
  EXPECT_EQ(lone->Count(), 1);
  EXPECT_EQ(sibling.Count(), 1);
  EXPECT_EQ(lone->GetAction(0), b);
  EXPECT_EQ(sibling.FindByShortCut(kF2), b);
  // A list freed first leaves the action nothing to call back.
  lone.reset();
  delete b;
  EXPECT_EQ(sibling.Count(), 0);
}

TEST(ActionsTest, PopupsOfAnActionOpenAtItsTarget) {
  StartUIForTests();
  ActionsInitialize();
  TComponent owner(nullptr);
  TQXCustomPanel panel(nullptr);
  panel.SetBounds(30, 40, 50, 20);
  auto* action = new TQXAction(&owner);
  TPoint during{-1, -1};
  action->OnExecute = [&](TObject*) { during = GetTargetScreenPoint(action); };
  // The handler asks for the point of the action itself, which is resolved through its current
  // target, the panel.
  EXPECT_TRUE(action->ExecuteFor(&panel));
  EXPECT_EQ(during, GetTargetScreenPoint(&panel));
  // Outside an execution the action has no target.
  EXPECT_THROW(GetTargetScreenPoint(action), EQXException);
  ActionsFinalize();
}

TEST(ActionDisablerTest, DisablesWhileTheFormLives) {
  TComponent owner(nullptr);
  auto* action = new TQXAction(&owner);
  {
    TComponent form(nullptr);
    // The form owns the disabler, so leaving the block destroys both, and the action is enabled
    // again.
    new TQXActionDisabler(action, &form);
    EXPECT_FALSE(action->Enabled());
  }
  EXPECT_TRUE(action->Enabled());
  // An action freed before the form is left alone.
  auto form = std::make_unique<TComponent>(nullptr);
  new TQXActionDisabler(action, form.get());
  delete action;
  // Destroys the disabler after its action; it must not try to enable what is already deleted.
  form.reset();
}

}  // namespace
}  // namespace qx
