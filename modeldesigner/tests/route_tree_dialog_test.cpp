// The route tree dialog over the designer's model: the view actions, the string and type filters,
// the two modes with their pruning and placeholders, the output functions and OK, the stored
// view, and the dialog's picture.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/core/actions.h"
#include "controls/core/text_container.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/data_field.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/small_widgets.h"
#include "engine/functionals/outgoing_base.h"
#include "foundation/cells/cells.h"
#include "foundation/registry/app_config.h"
#include "modeldesigner/dialogs/route_scanner.h"
#include "modeldesigner/dialogs/route_tree_dialog.h"
#include "modeldesigner/tests/source_dialogs_support.h"
#include "platform/ui/test_support.h"

namespace qx::test {
namespace {

// Drives the route tree dialog without a user. Open writes the view settings to the config store,
// then builds the dialog, hands it a start class and a scanner, and calls BeforeShow, which leaves
// the rows ready to read. Tests then change actions, the filter text or the type combo and call
// Rebuild, or expand and select rows, and compare captions. The helpers tell a step from a route
// end by the dynamic type of the unit behind the row, because captions alone can't: a step and an
// end may read the same. The settings in the store are the state shared between one dialog and the
// next.
class RouteTreeDialogTest : public SourceDialogFixture {
protected:
  // From Фирма to any value, lists passed, every outgoing functional a candidate.
  std::unique_ptr<TRouteScaner> Scanner() {
    // Builds a fresh scanner on every call, since SetScanner takes ownership of what Open passes.
    // The mode B test later expects StartType to be Фирма again after an expansion has scanned
    // from another class.
    auto scanner = std::make_unique<TRouteScaner>();
    scanner->StartType = IDT("Фирма");
    scanner->TargetType = 1;
    scanner->AcceptedShapes = 252;
    scanner->AllowLists = true;
    return scanner;
  }
  // The stored view the next dialog reads.
  static void StoreView(bool own, bool forward, bool backward, bool all, int64_t mode) {
    // Must run before the dialog that should see it is opened. ShowFuncsCheck is written as false
    // in every call, so the dialog starts with the standard output functions and the OK test can
    // show the list growing.
    TConfigStore store("TOMRouteTreeDialog");
    store.WriteValue("ShowOwnCheck", BoolCell(own));
    store.WriteValue("ShowFrwdCheck", BoolCell(forward));
    store.WriteValue("ShowBkwdCheck", BoolCell(backward));
    store.WriteValue("ShowAllCheck", BoolCell(all));
    store.WriteValue("ShowFuncsCheck", BoolCell(false));
    store.WriteValue("Mode", IntCell(mode));
  }
  // Mode 0 is what the tests call mode A and mode 1 mode B. With the default all = true, the three
  // narrower view flags are off and own attributes, single references and lists are expected
  // together.
  std::unique_ptr<TOMRouteTreeDialog> Open(int64_t mode, bool all = true) {
    StoreView(false, false, false, all, mode);
    auto dialog = NewDialog<TOMRouteTreeDialog>();
    dialog->StartClass = IDT("Фирма");
    dialog->SetScanner(Scanner());
    dialog->BeforeShow();
    return dialog;
  }
  // Exact, case-sensitive match anywhere in the list, so the checks don't depend on the order of
  // the rows.
  static bool Has(const std::vector<std::string>& captions, const std::string& caption) {
    return std::find(captions.begin(), captions.end(), caption) != captions.end();
  }
  // The route-end items (or the step items) among the top rows.
  static std::vector<std::string> TopUnits(TOMRouteTreeDialog& dialog, bool steps) {
    // Gathers captions of one kind from the top level. Rows below an expanded step aren't visited.
    std::vector<std::string> captions;
    TQXTreeItemList* items = dialog.SourceTree()->Items();
    for (int32_t i = 0; i < items->Count(); ++i) {
      TMetaRouteTree* node = TOMRouteTreeDialog::ItemNode(items->GetItem(i));
      // The null test has to come first: the next line dereferences the node. Placeholders are
      // left out so that they are counted neither as steps nor as ends.
      if (node == nullptr || TOMRouteTreeDialog::IsPlaceholder(items->GetItem(i))) continue;
      const bool step = dynamic_cast<const TInterimMetaRouteUnit*>(node->Unit()) != nullptr;
      // A row passes when its kind equals the one asked for; rows whose caption starts with "{"
      // are dropped for both kinds. "Город_Город" over an interim unit gives step = true, so
      // TopSteps returns it and OwnEnds does not.
      if (step == steps && !StartsWith(Caption(items->GetItem(i)), "{")) captions.push_back(Caption(items->GetItem(i)));
    }
    return captions;
  }
  static std::vector<std::string> OwnEnds(TOMRouteTreeDialog& dialog) { return TopUnits(dialog, false); }
  static std::vector<std::string> TopSteps(TOMRouteTreeDialog& dialog) { return TopUnits(dialog, true); }
  // Searching backwards from position 0 can match only at position 0, so text further on isn't
  // scanned. An empty prefix matches any text.
  static bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }
  // The top step item of the caption.
  static TQXCustomTreeItem* TopStep(TOMRouteTreeDialog& dialog, const std::string& caption) {
    // Returns the first top row that is a step and has this caption, or null. The type check
    // matters where a route end bears the same caption as a step; callers assert on the result
    // before using it.
    TQXTreeItemList* items = dialog.SourceTree()->Items();
    for (int32_t i = 0; i < items->Count(); ++i) {
      TMetaRouteTree* node = TOMRouteTreeDialog::ItemNode(items->GetItem(i));
      if (node != nullptr && dynamic_cast<const TInterimMetaRouteUnit*>(node->Unit()) != nullptr &&
          Caption(items->GetItem(i)) == caption)
        return items->GetItem(i);
    }
    return nullptr;
  }
};

TEST_F(RouteTreeDialogTest, TheViewActionsChooseOwnAttributesAndEitherKindOfReference) {
  struct Case {
    const char* name;
    bool own, forward, backward, all;
    // Expected presence of one sample caption per kind: "Название" for own attributes,
    // "Город_Город" for single references, "Сотрудник_Сотрудники" for lists. In the second row own
    // and all are both set and all three must appear, so "all" overrides the narrower flag.
    bool shows_own, shows_single, shows_list;
  } cases[] = {
      {"all variants over nothing else", false, false, false, true, true, true, true},
      {"all variants over own only", true, false, false, true, true, true, true},
      {"own only", true, false, false, false, true, false, false},
      {"single references only", false, true, false, false, false, true, false},
      {"list references only", false, false, true, false, false, false, true},
  };
  auto dialog = Open(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All four flags are set for each case, because the dialog is reused and would otherwise keep
    // flags from the case before. Setting them this way is followed by an explicit Rebuild.
    dialog->OwnAction()->SetChecked(c.own);
    dialog->ForwardAction()->SetChecked(c.forward);
    dialog->BackwardAction()->SetChecked(c.backward);
    dialog->AllAction()->SetChecked(c.all);
    dialog->Rebuild();
    EXPECT_EQ(Has(OwnEnds(*dialog), "Название"), c.shows_own);
    EXPECT_EQ(Has(TopSteps(*dialog), "Город_Город"), c.shows_single);
    EXPECT_EQ(Has(TopSteps(*dialog), "Сотрудник_Сотрудники"), c.shows_list);
  }
  // Clicking one view action switches the three others off.
  for (TQXAction* action : {dialog->OwnAction(), dialog->ForwardAction(), dialog->BackwardAction(), dialog->AllAction()})
    action->SetChecked(true);
  // All four were switched on just before. The last case had left own, forward and all off
  // already, so without that step two of the three "switched off" checks would pass whatever the
  // click did.
  dialog->ViewClick(dialog->ForwardAction());
  EXPECT_FALSE(dialog->OwnAction()->Checked());
  EXPECT_TRUE(dialog->ForwardAction()->Checked());
  EXPECT_FALSE(dialog->BackwardAction()->Checked());
  EXPECT_FALSE(dialog->AllAction()->Checked());
  // No Rebuild is called here. The rows last built were those of the lists-only case, so finding
  // "Город_Город" shows that the click rebuilt the tree itself.
  EXPECT_FALSE(Has(OwnEnds(*dialog), "Название"));
  EXPECT_TRUE(Has(TopSteps(*dialog), "Город_Город"));
  // The click is stored: the next dialog opens with it.
  auto next = NewDialog<TOMRouteTreeDialog>();
  // This dialog is opened without StoreView. Had the click not been stored, the values written by
  // Open would still hold, with All checked and Forward not.
  next->StartClass = IDT("Фирма");
  next->BeforeShow();
  EXPECT_TRUE(next->ForwardAction()->Checked());
  EXPECT_FALSE(next->AllAction()->Checked());
  EXPECT_EQ(next->ModeCombo()->GetSelectedData(), 1);
  // StoreView writes no value for this action, yet it is expected to be on.
  EXPECT_TRUE(next->DescendantsAction()->Checked());
}

TEST_F(RouteTreeDialogTest, TheStringFilterKeepsTheRouteEndsThatBeginWithTheMaskInAnyCase) {
  // The lists are samples, not the full set of rows. The mask is anchored at the start: "a*c"
  // keeps "abcКод" but not "xabc". "АБВГ" keeps "Абвгд" and drops "абв", which is shorter than the
  // mask. Spaces around "abc" are ignored, and "*" and the empty mask keep everything listed.
  struct Case {
    const char* mask;
    std::vector<std::string> kept;
    std::vector<std::string> gone;
  } cases[] = {
      {"abc", {"abcКод", "ABCномер"}, {"xabc", "Название", "Абвгд"}},
      {"Абв", {"Абвгд", "абв"}, {"abcКод", "Название"}},
      {"АБВГ", {"Абвгд"}, {"абв"}},
      {"a*c", {"abcКод", "ABCномер"}, {"xabc"}},
      {"*", {"abcКод", "xabc", "Название", "Абвгд"}, {}},
      {"", {"abcКод", "xabc", "Название", "Абвгд"}, {}},
      {"  abc ", {"abcКод"}, {"xabc"}},
  };
  auto dialog = Open(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    dialog->FilterField()->Text()->SetText(c.mask);
    dialog->Rebuild();
    const std::vector<std::string> ends = OwnEnds(*dialog);
    for (const std::string& caption : c.kept) EXPECT_TRUE(Has(ends, caption)) << caption;
    for (const std::string& caption : c.gone) EXPECT_FALSE(Has(ends, caption)) << caption;
    // Steps are not filtered by their own captions.
    EXPECT_TRUE(Has(TopSteps(*dialog), "Город_Город"));
  }
}

TEST_F(RouteTreeDialogTest, TheTypeFilterKeepsTheEndsOfTheChosenType) {
  auto dialog = Open(1);
  struct Case {
    // Index in the type combo. Choice 1 runs last, after choice 5 has removed both captions, so
    // the rows must really come back.
    int32_t choice;
    std::vector<std::string> kept, gone;
  } cases[] = {
      {0, {"Название", "Оборот"}, {}},
      {2, {"Название", "abcКод"}, {"Оборот"}},
      {3, {"Оборот"}, {"Название"}},
      {5, {}, {"Название", "Оборот"}},
      // The scanner's target is the root of all types: everything.
      {1, {"Название", "Оборот"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice);
    dialog->TypeCombo()->SetItemIndex(c.choice);
    dialog->Rebuild();
    const std::vector<std::string> ends = OwnEnds(*dialog);
    for (const std::string& caption : c.kept) EXPECT_TRUE(Has(ends, caption)) << caption;
    for (const std::string& caption : c.gone) EXPECT_FALSE(Has(ends, caption)) << caption;
  }
}

TEST_F(RouteTreeDialogTest, ModeADropsBranchesWithoutEndsAndModeBShowsUnscannedLevels) {
  {
    SCOPED_TRACE("mode A");
    auto dialog = Open(0);
    // Mode A has no unscanned levels to stand in for, hence no "nil" row anywhere.
    EXPECT_FALSE(HasRow(*dialog->SourceTree(), "nil"));
    // Two levels: Город's own name is there already.
    TQXCustomTreeItem* city = TopStep(*dialog, "Город_Город");
    ASSERT_NE(city, nullptr);
    ASSERT_GT(city->GetChildCount(), 0);
    // Every leaf is a route end: steps whose subtree lost its ends are gone.
    for (TQXCustomTreeItem* item : dialog->SourceTree()->AllItems()) {
      // Rows with children are passed over; what must hold is that no branch ends in a step.
      if (item->GetChildCount() > 0) continue;
      TMetaRouteTree* node = TOMRouteTreeDialog::ItemNode(item);
      ASSERT_NE(node, nullptr) << Caption(item);
      EXPECT_NE(dynamic_cast<const TLastMetaRouteUnit*>(node->Unit()), nullptr) << Caption(item);
    }
    // A filter that keeps only Фирма's and Город's names takes the branch of Адрес away whole.
    dialog->FilterField()->Text()->SetText("Назв");
    dialog->Rebuild();
    EXPECT_TRUE(Has(TopSteps(*dialog), "Город_Город"));
    EXPECT_FALSE(Has(TopSteps(*dialog), "Адрес_Адрес"));
    EXPECT_FALSE(Has(TopSteps(*dialog), "Сотрудник_Сотрудники"));
    // A route end may carry this caption too. It goes because its own caption doesn't begin with
    // "Назв", whereas the step goes because nothing below it passes.
    EXPECT_FALSE(Has(OwnEnds(*dialog), "Адрес_Адрес"));
  }
  {
    SCOPED_TRACE("mode B");
    auto dialog = Open(1);
    TQXCustomTreeItem* city = TopStep(*dialog, "Город_Город");
    ASSERT_NE(city, nullptr);
    // Before expansion the single child is the placeholder, which makes the step expandable.
    ASSERT_EQ(city->GetChildCount(), 1);
    EXPECT_TRUE(TOMRouteTreeDialog::IsPlaceholder(city->Children()->GetItem(0)));
    EXPECT_EQ(Caption(city->Children()->GetItem(0)), "nil");
    // Expanding scans one level from Город.
    city->SetExpanded(true);
    EXPECT_FALSE(TOMRouteTreeDialog::IsPlaceholder(city->Children()->GetItem(0)));
    std::vector<std::string> below;
    for (int32_t i = 0; i < city->GetChildCount(); ++i) below.push_back(Caption(city->Children()->GetItem(i)));
    EXPECT_TRUE(Has(below, "Название")) << ::testing::PrintToString(below);
    // Its own references are placeholders again; the scanner is back at the start class.
    EXPECT_EQ(dialog->Scanner()->StartType, IDT("Фирма"));
    EXPECT_EQ(dialog->Scanner()->MaxDepth, 1);
    // The other levels were not touched.
    TQXCustomTreeItem* address = TopStep(*dialog, "Адрес_Адрес");
    ASSERT_NE(address, nullptr);
    EXPECT_TRUE(TOMRouteTreeDialog::IsPlaceholder(address->Children()->GetItem(0)));
  }
}

TEST_F(RouteTreeDialogTest, OkWaitsForAnOutputFunctionAndAnswersItsRouteEnd) {
  auto dialog = Open(1);
  // A step has no output function.
  dialog->SourceTree()->SetSelected(TopStep(*dialog, "Город_Город"));
  EXPECT_EQ(dialog->FuncList()->Items()->Count(), 0);
  EXPECT_FALSE(dialog->OkAction()->Enabled());
  EXPECT_FALSE(dialog->DescriptionMemo()->Enabled());
  // A route end lists its standard output functions, the first selected.
  dialog->SourceTree()->SetSelected(FindItem(*dialog->SourceTree(), "Название"));
  // Kept to compare with the longer list below. At least one standard function plus at least one
  // more means two or more rows there, so the last row chosen later differs from the one selected
  // by default.
  const int32_t standard = dialog->FuncList()->Items()->Count();
  ASSERT_GT(standard, 0);
  EXPECT_TRUE(dialog->OkAction()->Enabled());
  EXPECT_TRUE(dialog->DescriptionMemo()->Enabled());
  // "Все функции" lists every one the scanner found there.
  dialog->AllFuncsAction()->Execute();
  EXPECT_GT(dialog->FuncList()->Items()->Count(), standard);
  // The tree row stays selected; losing the function alone is enough to disable OK and empty the
  // description.
  dialog->FuncList()->SetSelected(nullptr);
  EXPECT_FALSE(dialog->OkAction()->Enabled());
  EXPECT_TRUE(dialog->DescriptionMemo()->Text()->Text().empty());
  TQXCustomTreeItem* last = dialog->FuncList()->Items()->GetItem(dialog->FuncList()->Items()->Count() - 1);
  dialog->FuncList()->SetSelected(last);
  EXPECT_TRUE(dialog->OkAction()->Enabled());
  ASSERT_TRUE(dialog->Apply());
  const TMetaRouteTree* chosen = dialog->ChosenNode();
  ASSERT_NE(chosen, nullptr);
  const auto* end = dynamic_cast<const TLastMetaRouteUnit*>(chosen->Unit());
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->IDA, model_.IDA("Фирма", "Название"));
  // OutFunc is looked up among the outgoing declarations and compared by caption with the list
  // row, which ties the answer to the function selected rather than to the first one.
  EXPECT_EQ(FuncManager().OutgoingDecls().GetItem(end->OutFunc)->Caption, Caption(last));
}

TEST_F(RouteTreeDialogTest, AReadyTreeWithoutScannerKeepsItsPlaceholders) {
  StoreView(false, false, false, true, 1);
  auto scanner = Scanner();
  scanner->MaxDepth = 1;
  auto dialog = NewDialog<TOMRouteTreeDialog>();
  dialog->StartClass = IDT("Фирма");
  // The tree is scanned here to depth 1 and handed over ready made. The dialog gets no scanner, so
  // expanding Город has nothing to scan with and the placeholder must stay.
  dialog->SetRouteTree(scanner->ScanTree());
  dialog->BeforeShow();
  TQXCustomTreeItem* city = TopStep(*dialog, "Город_Город");
  ASSERT_NE(city, nullptr);
  city->SetExpanded(true);
  ASSERT_EQ(city->GetChildCount(), 1);
  EXPECT_TRUE(TOMRouteTreeDialog::IsPlaceholder(city->Children()->GetItem(0)));
  // "Целевой" counts as "Все".
  const size_t all = OwnEnds(*dialog).size();
  dialog->TypeCombo()->SetItemIndex(1);
  dialog->Rebuild();
  EXPECT_EQ(OwnEnds(*dialog).size(), all);
}

TEST_F(RouteTreeDialogTest, TheDialogInModeBWithOnePlaceholderExpanded) {
  auto dialog = Open(1);
  dialog->SetBounds(0, 0, 640, 460);
  dialog->SetVisible(true);
  TQXCustomTreeItem* city = TopStep(*dialog, "Город_Город");
  ASSERT_NE(city, nullptr);
  city->SetExpanded(true);
  TQXCustomTreeItem* city_name = nullptr;
  for (int32_t i = 0; i < city->GetChildCount(); ++i)
    if (Caption(city->Children()->GetItem(i)) == "Название") city_name = city->Children()->GetItem(i);
  ASSERT_NE(city_name, nullptr);
  dialog->SourceTree()->SetSelected(city_name);
  dialog->SourceTree()->ScrollIntoView(city);
  // Holds whichever way the selected attribute turns out: OK is enabled exactly when there are
  // functions to choose from.
  EXPECT_EQ(dialog->FuncList()->Items()->Count() > 0, dialog->OkAction()->Enabled());
  EXPECT_TRUE(SaveWindowScreenshot(dialog.get(), TestOutputDir() + "/route_tree_dialog.png"));
}

}  // namespace
}  // namespace qx::test
