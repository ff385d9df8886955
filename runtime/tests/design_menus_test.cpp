// The verdicts of the action mappers on the session's actions, and the design-menu configuration:
// its stored record, loading into trees that already hold entries, and deep copies.
#include "runtime/client/design_menus.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/components/class_list.h"
#include "foundation/components/component_saver.h"
#include "runtime/client/client_session.h"
#include "runtime/core/class_registries.h"
#include "runtime/tests/client_units.h"

namespace qx {
namespace {

// What the two test mappers say, set by each test.
std::vector<TQXCustomAction*> g_first_offers, g_first_suppressions, g_second_offers, g_second_suppressions;

// Reads the global lists only when MapActions runs, so a test can fill them at any time before it
// calls Shown. The lists hold plain pointers to actions of the fixture's session.
class TFirstTestMapper : public TCustomActionMapper {
  QX_CLASS(TFirstTestMapper, TCustomActionMapper)

public:
  explicit TFirstTestMapper(TComponent* owner) : TCustomActionMapper(owner) {}
  void MapActions() override {
    for (TQXCustomAction* action : g_first_offers) OfferAction(action);
    for (TQXCustomAction* action : g_first_suppressions) SuppressAction(action);
  }
};

// Has its own pair of lists, so that one mapper can offer an action that the other suppresses.
class TSecondTestMapper : public TCustomActionMapper {
  QX_CLASS(TSecondTestMapper, TCustomActionMapper)

public:
  explicit TSecondTestMapper(TComponent* owner) : TCustomActionMapper(owner) {}
  void MapActions() override {
    for (TQXCustomAction* action : g_second_offers) OfferAction(action);
    for (TQXCustomAction* action : g_second_suppressions) SuppressAction(action);
  }
};

// Gives each test a session with four actions. The session is passed to the actions as their
// owner, and actions_ only points at them, so its pointers are good until session_ is reset.
class DesignMenusTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { StartUIForTests(); }
  void SetUp() override {
    // A failed start ends SetUp here: the test body is skipped and TearDown runs with session_
    // still null.
    ASSERT_TRUE(units_.Start());
    session_ = std::make_unique<TClientSession>(nullptr);
    // The order matters: tests pick these actions by index, 0 for "Offered" up to 3 for
    // "Unmentioned".
    for (const char* name : {"Offered", "Vetoed", "OnlyVetoed", "Unmentioned"}) {
      auto* action = new TQXAction(session_.get());
      action->SetName(name);
      actions_.push_back(action);
    }
  }
  // The lists are globals that outlive the fixture. Left filled, they would hand the next test's
  // mappers pointers to actions of a session that is gone.
  void TearDown() override {
    g_first_offers.clear();
    g_first_suppressions.clear();
    g_second_offers.clear();
    g_second_suppressions.clear();
    // The session goes while the units it was created under are still started, the reverse of
    // SetUp.
    session_.reset();
    units_.Stop();
  }
  // The actions shown after the mappers of the classes ran in that order.
  std::vector<std::string> Shown(std::initializer_list<TClass> classes) {
    // Drops the records of an earlier call, so that the result depends only on the mappers run
    // now; one test calls Shown twice.
    session_->ContextActions()->Clear();
    for (TClass cls : classes) TCustomActionMapper::CreateFor(cls, session_.get())->MapActions();
    std::vector<std::string> shown;
    // Goes through the actions in the order of their creation, so the result can be compared
    // directly whatever order the mappers ran in.
    for (TQXCustomAction* action : actions_)
      if (session_->ContextActions()->IsShown(action)) shown.push_back(action->Name());
    return shown;
  }

  std::unique_ptr<TClientSession> session_;
  std::vector<TQXCustomAction*> actions_;

private:
  TClientUnitsForTests units_;
};

TEST_F(DesignMenusTest, AnActionIsShownOnlyWhenOfferedAndSuppressedByNone) {
  // Action 0 is only offered, action 1 offered and suppressed, action 2 only suppressed and action
  // 3 not named at all, so just "Offered" may remain.
  g_first_offers = {actions_[0], actions_[1]};
  g_second_suppressions = {actions_[1], actions_[2]};
  const std::vector<std::string> expected = {"Offered"};
  EXPECT_EQ(Shown({TFirstTestMapper::StaticClass(), TSecondTestMapper::StaticClass()}), expected);
  // With the order turned round, action 1 is suppressed before it is offered; the later offer must
  // not bring it back.
  EXPECT_EQ(Shown({TSecondTestMapper::StaticClass(), TFirstTestMapper::StaticClass()}), expected);
  // Offer and suppression of one action share one record; an action no mapper named has none.
  EXPECT_EQ(session_->ContextActions()->Count(), 3);
  // With false, Find answers null for an action that has no record.
  EXPECT_EQ(session_->ContextActions()->Find(actions_[3], false), nullptr);
  TContextActionRec* vetoed = session_->ContextActions()->Find(actions_[1], false);
  ASSERT_NE(vetoed, nullptr);
  EXPECT_TRUE(vetoed->Offered && vetoed->Suppressed);
}

TEST_F(DesignMenusTest, AClassThatIsNoMapperIsRefused) {
  // The session class is a class reference like the others but does not descend from the mapper
  // base, so creation must throw.
  EXPECT_THROW(TCustomActionMapper::CreateFor(TClientSession::StaticClass(), session_.get()), Exception);
  // A mapper sees its session from its constructor on.
  EXPECT_EQ(TCustomActionMapper::CreateFor(TFirstTestMapper::StaticClass(), session_.get())->Session, session_.get());
}

// Makes a loose item owned by the caller until it is moved into a parent or a configuration. A
// text left out stays empty.
std::unique_ptr<TDesignMenuItem> Item(const std::string& action, const std::string& caption = "",
                                      const std::string& icon = "") {
  auto item = std::make_unique<TDesignMenuItem>();
  item->ActionName = action;
  item->Caption = caption;
  item->Icon = icon;
  return item;
}

// "ActionName|Caption|Icon(children)" of a tree, depth first.
std::string Describe(const TDesignMenuItem* item) {
  // A missing tree gives "nil", which differs from "||()", the text of an item with no texts and
  // no children.
  if (item == nullptr) return "nil";
  std::string text = item->ActionName + "|" + item->Caption + "|" + item->Icon + "(";
  for (int i = 0; i < item->Count(); ++i) text += (i > 0 ? "," : "") + Describe(item->GetChild(i));
  return text + ")";
}

TEST_F(DesignMenusTest, TheStoredConfigurationHasFiveFieldsOneForEachKind) {
  TDesignMenuConfig config;
  auto form_tree = std::make_unique<TDesignMenuItem>();
  // The group has a caption and an icon but no action name, which lets the check of its bag below
  // see an unset text.
  auto group = Item("", "Порядок", "up");
  group->AddChild(Item("MoveToTop"));
  group->AddChild(Item("MoveToBottom", "Вниз"));
  form_tree->AddChild(std::move(group));
  form_tree->AddChild(Item("DeleteAction"));
  // Only kinds 1 and 2 get a tree, so the other three show how an absent one is stored.
  config.SetItem(2, std::move(form_tree));
  auto class_tree = std::make_unique<TDesignMenuItem>();
  class_tree->AddChild(Item("NewClass"));
  config.SetItem(1, std::move(class_tree));

  TObjHolder blob(config.SaveToBlob());
  TObjMaker maker(blob.get(), false);
  ASSERT_EQ(maker.Count(0), 5);
  // Kind n in field n + 1; a kind without a tree is an empty field.
  for (int32_t field : {1, 4, 5}) EXPECT_EQ(maker.GetCell(field), nullptr) << field;
  EXPECT_TRUE(maker.IsNode(2));
  {
    // An item: field 1 the bag with the texts that are set, field 2 the children in order.
    TMakerLevel tree(maker, 3);
    // Each level moves the maker one step deeper until its scope ends, so counts and reads are
    // relative to it. The path is field 3 (kind 2), field 2 (its children), child 1 (the group),
    // field 1 (its bag).
    TMakerLevel children(maker, 2);
    ASSERT_EQ(maker.Count(0), 2);
    TMakerLevel first(maker, 1);
    TMakerLevel bag(maker, 1);
    EXPECT_EQ(CellToStr(TComponentSaver::ReadNamedValue(maker, "Caption")), "Порядок");
    EXPECT_EQ(CellToStr(TComponentSaver::ReadNamedValue(maker, "Icon")), "up");
    EXPECT_EQ(TComponentSaver::ReadNamedValue(maker, "ActionName"), nullptr);
  }

  TDesignMenuConfig loaded;
  loaded.LoadFromBlob(blob.get());
  for (int kind = 0; kind < kDesignKindCount; ++kind) {
    const TDesignMenuItem* saved = config.GetItem(kind);
    // A kind saved without a tree comes back as an empty item, not as null, hence "||()" on the
    // expected side.
    EXPECT_EQ(Describe(loaded.GetItem(kind)), saved != nullptr ? Describe(saved) : "||()") << kind;
  }
  // An empty configuration is stored with its five empty fields too.
  TDesignMenuConfig empty;
  TObjHolder empty_blob(empty.SaveToBlob());
  EXPECT_EQ(ObjCount(empty_blob.get(), EmptyRoute()), 5);
}

TEST_F(DesignMenusTest, LoadingAppendsAfterTheChildrenAnItemHolds) {
  TDesignMenuItem stored;
  stored.AddChild(Item("B"));
  stored.AddChild(Item("C"));
  TObjMaker maker = TObjMaker::CreateNew();
  stored.SaveToMaker(maker);
  TDesignMenuItem item;
  // The stored item has no action name, so loading must leave this one as it is.
  item.ActionName = "keep";
  item.AddChild(Item("A"));
  item.LoadFromMaker(maker);
  EXPECT_EQ(Describe(&item), "keep||(A||(),B||(),C||())");
}

TEST_F(DesignMenusTest, AssignCopiesEveryTreeDeeply) {
  TDesignMenuConfig source;
  auto tree = std::make_unique<TDesignMenuItem>();
  auto group = Item("", "Группа");
  group->AddChild(Item("A", "Первое", "new"));
  tree->AddChild(std::move(group));
  source.SetItem(3, std::move(tree));
  TDesignMenuConfig copy;
  // Kind 0 has a tree here and none in the source, so the comparison after Assign also shows that
  // the old tree was dropped.
  copy.SetItem(0, Item("old"));
  copy.Assign(source);
  for (int kind = 0; kind < kDesignKindCount; ++kind)
    EXPECT_EQ(Describe(copy.GetItem(kind)), Describe(source.GetItem(kind))) << kind;
  // A text and a child list are changed in the copy; a node shared with the source would show
  // either change in the check of the source.
  copy.GetItem(3)->GetChild(0)->GetChild(0)->Caption = "изменено";
  copy.GetItem(3)->GetChild(0)->AddChild(Item("B"));
  EXPECT_EQ(Describe(source.GetItem(3)), "||(|Группа|(A|Первое|new()))");
  std::unique_ptr<TDesignMenuConfig> clone = TDesignMenuConfig::Clone(&copy);
  EXPECT_EQ(Describe(clone->GetItem(3)), Describe(copy.GetItem(3)));
  EXPECT_EQ(TDesignMenuConfig::Clone(nullptr), nullptr);
}

}  // namespace
}  // namespace qx
