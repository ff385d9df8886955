// The data tree's stored form, its filling from scripted pages (the commands it sends recorded),
// the probe of childless nodes and the content page's rules.
#include "views/tree/data_tree.h"

#include <gtest/gtest.h>

#include "foundation/components/component_saver.h"
#include "foundation/tests/test_support.h"
#include "metaedit/persist/form_load_options.h"
#include "platform/ui/timers.h"
#include "views/tests/tree_support.h"
#include "views/tree/tree_design.h"

namespace qx::test {
namespace {

// The definitions under item as text: class, its own values, fields, then the children in braces.
std::string DescribeItems(const TDPTreeItemCustom& item) {
  // Recursive dump that lets the round-trip test compare two item trees as plain strings. A list
  // with index 2 and DeleteEnabled adds " ds2 delete"; whatever is not written here, such as an
  // image field's own settings, goes unnoticed by a comparison.
  std::string text = item.ClassName();
  if (const auto* label = dynamic_cast<const TDPTreeItemLabel*>(&item)) text += " \"" + label->Text() + "\"";
  if (const auto* list = dynamic_cast<const TDPTreeItemDSListCustom*>(&item))
    text += " ds" + std::to_string(list->DSIndex()) + (list->DeleteEnabled() ? " delete" : "");
  for (int32_t i = 0; i < item.FieldCount(); ++i) {
    const TDPItemField* field = item.GetField(i);
    text += " [" + field->ClassName();
    if (const auto* text_field = dynamic_cast<const TDPTextField*>(field)) {
      // Template and hide mark are written only when set, so a loaded field that gained or lost
      // one of them gives a different string.
      if (!text_field->Template().empty()) text += " template " + text_field->Template();
      if (text_field->HideZeroValue()) text += " hide";
    }
    text += "]";
  }
  // A leaf gets no braces. That keeps an item moved from a parent to its sibling level visible in
  // the text, because the braces move with it.
  if (item.ChildCount() > 0) {
    text += " {";
    for (int32_t i = 0; i < item.ChildCount(); ++i) text += (i > 0 ? ", " : "") + DescribeItems(*item.GetChild(i));
    text += "}";
  }
  return text;
}

// The named values of the record at the maker's place.
bool HasValue(TObjMaker& maker, const char* name) { return TComponentSaver::ReadNamedValue(maker, name) != nullptr; }

using TreeStoreTest = TreeNodesFixture;

// Each case changes one thing on a fresh tree and states which of the three optional values may
// then appear. The first case, with nothing set, must leave out all three.
TEST_F(TreeStoreTest, ExtraValuesAndTheDefaultOfCheckChildsAreStoredOnlyWhenTheyHoldSomething) {
  struct TCase {
    const char* name;
    std::function<void(TDPTreeCustom&)> set;
    bool options, columns, check_childs;
  };
  const std::vector<TCase> cases = {
      {"no root, no columns", [](TDPTreeCustom&) {}, false, false, false},
      {"a root", [](TDPTreeCustom& t) { t.SetRootItem(std::make_unique<TDPTreeItemRoot>(nullptr)); }, true, false, false},
      {"a column", [](TDPTreeCustom& t) { t.Columns().Add(std::make_unique<TDPTreeColumn>()); }, false, true, false},
      {"CheckChilds", [](TDPTreeCustom& t) { t.SetCheckChilds(true); }, false, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto tree = std::make_unique<TDPTree>(nullptr);
    c.set(*tree);
    TObjMaker maker = TObjMaker::CreateNew();
    // Both savers write into the same record, so the checks below see their combined output.
    // SaveToMaker alone already carries the root and the columns, as the round-trip test shows.
    TComponentSaver::SaveTo(*tree, maker);
    tree->SaveToMaker(maker);
    EXPECT_EQ(HasValue(maker, "Options"), c.options);
    EXPECT_EQ(HasValue(maker, "Columns"), c.columns);
    EXPECT_EQ(HasValue(maker, "CheckChilds"), c.check_childs);
    // The other published values declare no default: always there.
    for (const char* always : {"ColumnsHeight", "ColumnsVisible", "ItemHeight", "ShowLines", "ShowGrayRows", "Indent", "SelectLine"})
      EXPECT_TRUE(HasValue(maker, always)) << always;
  }
}

// Builds a root with two labels, the first holding a list within a list, writes it to a record and
// loads that record into a second tree. Item classes, order and fields are compared through
// DescribeItems, the column by its width and text.
TEST_F(TreeStoreTest, ALabelWithTwoNestedListsReadsBackWithTheSameClassesOrderAndFields) {
  auto root = std::make_unique<TDPTreeItemRoot>(nullptr);
  auto label = std::make_unique<TDPTreeItemLabel>(nullptr);
  label->SetText("Склады");
  auto outer = std::make_unique<TDPTreeItemDSList>(nullptr);
  outer->SetDSIndex(2);
  outer->SetDeleteEnabled(true);
  auto text = std::make_unique<TDPTextField>(nullptr);
  text->SetTemplate("|s|");
  text->SetHideZeroValue(true);
  outer->AddField(std::move(text));
  outer->AddField(std::make_unique<TDPImageField>(nullptr));
  auto inner = std::make_unique<TDPTreeItemDSList>(nullptr);
  inner->SetDSIndex(3);
  inner->AddField(std::make_unique<TDPTextField>(nullptr));
  outer->AddChild(std::move(inner));
  label->AddChild(std::move(outer));
  root->AddChild(std::move(label));
  // A childless sibling after the deep branch: reading has to come back up from two nested lists
  // to the root's level, or this label would end up under the wrong parent.
  root->AddChild(std::make_unique<TDPTreeItemLabel>(nullptr));
  // The description must be taken before SetRootItem, since the move leaves root empty.
  const std::string expected = DescribeItems(*root);
  tree_->SetRootItem(std::move(root));
  auto column = std::make_unique<TDPTreeColumn>();
  column->Width = 140;
  column->Text().SetText("Имя");
  column->Text().SetModifyFlags(kTextModifyText);
  tree_->Columns().Add(std::move(column));

  TObjMaker maker = TObjMaker::CreateNew();
  tree_->SaveToMaker(maker);
  auto read = std::make_unique<TDPTree>(nullptr);
  read->LoadFromMaker(maker);
  // The assertion ends the test here on a missing root, which the next line would dereference. The
  // column count below guards Column(0) in the same way.
  ASSERT_NE(read->RootItem(), nullptr);
  EXPECT_EQ(DescribeItems(*read->RootItem()), expected);
  ASSERT_EQ(read->Columns().Count(), 1);
  EXPECT_EQ(read->Columns().Column(0)->Width, 140);
  EXPECT_EQ(read->Columns().Column(0)->Text().Text(), "Имя");
}

// The three rows are: neither value set, only the template, only the hide flag. Each field goes to
// its own new record, so a value found there comes from this field alone.
TEST_F(TreeStoreTest, ATextFieldStoresTemplateAndHideZeroValueOnlyWhenSet) {
  struct TCase {
    std::string templ;
    bool hide;
    bool template_stored, hide_stored;
  };
  for (const TCase& c : std::vector<TCase>{{"", false, false, false}, {"|n|", false, true, false}, {"", true, false, true}}) {
    SCOPED_TRACE(c.templ + (c.hide ? " hide" : ""));
    TDPTextField field(nullptr);
    field.SetTemplate(c.templ);
    field.SetHideZeroValue(c.hide);
    TObjMaker maker = TObjMaker::CreateNew();
    field.SaveTo(maker);
    EXPECT_EQ(HasValue(maker, "Template"), c.template_stored);
    EXPECT_EQ(HasValue(maker, "HideZeroValue"), c.hide_stored);
    EXPECT_TRUE(HasValue(maker, "TextOpts")) << "margins and style are the field's own";
    EXPECT_FALSE(HasValue(maker, "DataPart")) << "no value source, nothing of it";
  }
}

// The record is built by hand: string 1 holds the class name, level 3 the children, and level 1
// inside it the first child. The outer class is a known one, so the error must come from reading
// the child.
TEST_F(TreeStoreTest, AnUnknownClassInAStoredItemTreeRaisesTheRegistrysError) {
  TObjMaker maker = TObjMaker::CreateNew();
  maker.PutStr(1, "TDPTreeItemLabel");
  {
    TMakerLevel children(maker, 3);
    TMakerLevel child(maker, 1);
    maker.PutStr(1, "TNoSuchItem");
  }
  EXPECT_EQ(ErrorOf<Exception>([&] { ReadItemTree(maker); }), "Класс \"TNoSuchItem\" не зарегистрирован");
}

// --- filling ---

using TreeFillTest = TreeNodesFixture;

// Follows one list through its stages: no selection in the template means no copy, the first
// selection makes the copy, the copy's own rows make the nodes, and a later refresh of the
// template leaves the copy alone.
TEST_F(TreeFillTest, AListWaitsForItsTemplatesFirstSelectionAndThenFillsFromItsOwnCopy) {
  TClDataSource* source = AddTemplate();
  tree_->SetRootItem(RootWithList(1));
  tree_->ModeChanged();
  EXPECT_EQ(tree_->TreeControl()->Items()->Count(), 0) << "no selection yet: no nodes, no copy";
  EXPECT_EQ(CopyOf(tree_->TreeControl()->Items()), nullptr);
  EXPECT_EQ(PageCalls(), std::vector<std::string>{});

  // The nodes do not come from these rows directly. They only give the template its first
  // selection; the copy needs its own rows and refresh before any node can be checked.
  SetRows(source, {7, 8, 9});
  Refresh(source);
  TClDataSource* copy = CopyOf(tree_->TreeControl()->Items());
  ASSERT_NE(copy, nullptr) << "the first selection fills the remembered list";
  EXPECT_NE(copy, source);
  EXPECT_EQ(copy->PageSize(), INT32_MAX) << "all rows in one page";
  // The copy's page is the template's as the server half answers it here.
  SetRows(copy, {7, 8, 9});
  Refresh(copy);
  EXPECT_EQ(Objects(tree_->TreeControl()->Items()), (std::vector<uint32_t>{7, 8, 9}));
  // A later selection of the template does not fill again.
  server_holder_->Take();
  Refresh(source);
  // The one page call is for the template's own slot. A second fill would add an entry with the
  // copy's slot and break the equality.
  EXPECT_EQ(PageCalls(), std::vector<std::string>{"102 " + std::to_string(source->SlotIndex())});
}

// A two-level tree: a list of A objects and, below each, a list of B objects whose template
// follows the A template through a link.
class TreeTwoLevelsTest : public TreeNodesFixture {
protected:
  // Leaves every test with three top nodes for objects 1, 2 and 3, all collapsed, and no recorded
  // commands. The B lists below them have no copies until a node is expanded.
  void SetUp() override {
    TreeNodesFixture::SetUp();
    a_ = AddTemplate();
    b_ = AddTemplate();
    TDSLink* link = b_->NewLink();
    link->SetMasterSlot(a_->SlotIndex());
    server_holder_->Take();
    TDPTreeItemDSList* list = nullptr;
    auto root = RootWithList(1, &list);
    auto child = std::make_unique<TDPTreeItemDSList>(nullptr);
    // Index 2 names the B template, added after A, whose list uses index 1. Only this list allows
    // deleting, a difference the action test relies on.
    child->SetDSIndex(2);
    child->SetDeleteEnabled(true);
    // The raw pointer is taken before the move hands the item to its parent; afterwards child is
    // empty.
    b_list_ = child.get();
    list->AddChild(std::move(child));
    a_list_ = list;
    tree_->SetRootItem(std::move(root));
    tree_->ModeChanged();
    SetRows(a_, {1, 2, 3});
    // B needs a selection before any node is expanded, because a list whose template has none
    // stays without a copy, and ExpandWith expects one at once.
    SetRows(b_, {11});
    Refresh(b_);
    Refresh(a_);
    top_copy_ = CopyOf(Top());
    SetRows(top_copy_, {1, 2, 3});
    Refresh(top_copy_);
    // Reading the commands also empties the record, so the tests start without those of the setup.
    Commands();
  }
  TQXTreeItemList* Top() const { return tree_->TreeControl()->Items(); }
  TQXCustomTreeItem* Node(int32_t index) const { return Top()->GetItem(index); }
  // Expands the node and answers its child list's page with these objects.
  void ExpandWith(TQXCustomTreeItem* node, const std::vector<uint32_t>& objects) {
    node->SetExpanded(true);
    TClDataSource* copy = CopyOf(node->Children());
    // A failed assertion leaves only this helper, not the calling test, which goes on with the
    // checks after the call.
    ASSERT_NE(copy, nullptr);
    SetRows(copy, objects);
    Refresh(copy);
  }

  TClDataSource* a_ = nullptr;
  TClDataSource* b_ = nullptr;
  // This copy, not a_, feeds the top nodes: tests change the top list by setting its rows and
  // refreshing it.
  TClDataSource* top_copy_ = nullptr;
  // Both list pointers are borrowed from the root item the tree owns, and hold only as long as
  // that root stays in place.
  TDPTreeItemDSList* a_list_ = nullptr;
  TDPTreeItemDSList* b_list_ = nullptr;
};

// Node(1) stands for object 2, the second of the rows 1, 2, 3, so the key sent for its child list
// must be 2.
TEST_F(TreeTwoLevelsTest, AChildListsCopyIsFixedToTheMastersObjectOfItsNode) {
  EXPECT_EQ(Objects(Top()), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(tree_->TreeControl()->GetSelected(), Node(0)) << "the first node is selected";
  Commands();
  ExpandWith(Node(1), {21, 22});
  // Expanding follows the path first: the A template on object 2; then the copy gets its fixed
  // link (5) and the key (24).
  const std::vector<std::string> sent = Commands();
  // The commands are searched for, not compared as a whole, since expanding may send others around
  // them.
  EXPECT_NE(std::find(sent.begin(), sent.end(), "10 c"), sent.end());
  EXPECT_NE(std::find(sent.begin(), sent.end(), "24 t,0,c"), sent.end()) << ::testing::PrintToString(sent);
  ASSERT_FALSE(Keys.empty());
  EXPECT_EQ(Keys.back(), 2u) << "the key is the expanded node's object";
  EXPECT_EQ(Objects(Node(1)->Children()), (std::vector<uint32_t>{21, 22}));
  TClDataSource* copy = CopyOf(Node(1)->Children());
  ASSERT_EQ(copy->MasterLinks().Count(), 1);
  EXPECT_EQ(copy->MasterLinks().Link(0)->Master(), nullptr) << "a fixed key: the copy does not follow the master";
}

// Turning 1, 2, 3 into 3, 2, 1 takes object 1 from index 0 to 2 and object 3 the other way. The
// pointers kept from before show whether nodes were moved or replaced.
TEST_F(TreeTwoLevelsTest, ReorderedRowsMoveTheNodesAndKeepTheirChildLists) {
  ExpandWith(Node(0), {31, 32});
  TQXCustomTreeItem* first = Node(0);
  TQXCustomTreeItem* third = Node(2);
  tree_->TreeControl()->SetSelected(third);
  SetRows(top_copy_, {3, 2, 1});
  Refresh(top_copy_);
  EXPECT_EQ(Objects(Top()), (std::vector<uint32_t>{3, 2, 1}));
  EXPECT_EQ(Node(2), first) << "the node moved, not made anew";
  EXPECT_EQ(Objects(first->Children()), (std::vector<uint32_t>{31, 32})) << "its child list stays";
  EXPECT_TRUE(first->Expanded());
  EXPECT_EQ(tree_->TreeControl()->GetSelected(), third) << "the selection moved with its node";
}

// With index 1 selected, rows 1, 3 leave the selection at index 1, now object 3. With index 2
// selected, rows 1, 2 have no such index, so it falls back to index 1, object 2.
TEST_F(TreeTwoLevelsTest, AGoneSelectionFallsToTheSameIndexOrTheLastAndAnEmptyListSelectsNothing) {
  struct TCase {
    const char* name;
    int32_t selected;
    std::vector<uint32_t> rows;
    int32_t expected;  // -1: nothing selected
  };
  const std::vector<TCase> cases = {
      {"middle gone", 1, {1, 3}, 1},
      {"last gone", 2, {1, 2}, 1},
      {"list emptied", 0, {}, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts again from three rows, because the one before it shortened the list and
    // Node(c.selected) needs its index to exist.
    SetRows(top_copy_, {1, 2, 3});
    Refresh(top_copy_);
    tree_->TreeControl()->SetSelected(Node(c.selected));
    SetRows(top_copy_, c.rows);
    Refresh(top_copy_);
    EXPECT_EQ(Objects(Top()), c.rows);
    TQXCustomTreeItem* selected = tree_->TreeControl()->GetSelected();
    if (c.expected < 0)
      EXPECT_EQ(selected, nullptr);
    else
      EXPECT_EQ(selected, Node(c.expected));
  }
}

TEST_F(TreeTwoLevelsTest, AnEmptyChildListTakesAwayItsNodesExpandButton) {
  // The button is there before the child list has been asked for; only the empty answer takes it
  // away.
  EXPECT_TRUE(Node(0)->GetHasChildren());
  ExpandWith(Node(0), {});
  EXPECT_FALSE(Node(0)->GetHasChildren());
}

TEST_F(TreeTwoLevelsTest, DeleteShowsOnTheListsOwnNodesAndNewAtTheTopOnlyWithNothingSelected) {
  for (TDPTreeItemDSList* list : {a_list_, b_list_}) list->SetFormLoadOpts(std::make_unique<TFormLoadOptions>());
  ExpandWith(Node(0), {41});
  TQXCustomTreeItem* b_node = Node(0)->Children()->GetItem(0);
  struct TCase {
    const char* name;
    TQXCustomTreeItem* selected;
    bool a_new, a_delete, b_new, b_delete;
  };
  // New belongs to the list in which the object would appear: A with no selection, B under a
  // selected A node. Delete belongs to the list of the selected node itself.
  const std::vector<TCase> cases = {
      {"nothing selected", nullptr, true, false, false, false},
      {"an A node", Node(0), false, false, true, false},
      {"a B node", b_node, false, false, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    tree_->TreeControl()->SetSelected(c.selected);
    tree_->NotifySelection();
    EXPECT_EQ(a_list_->NewAction()->Visible(), c.a_new);
    EXPECT_EQ(a_list_->DeleteAction()->Visible(), c.a_delete) << "A has no DeleteEnabled";
    EXPECT_EQ(b_list_->NewAction()->Visible(), c.b_new) << "New under the selected A node";
    EXPECT_EQ(b_list_->DeleteAction()->Visible(), c.b_delete);
  }
  // Delete on a B node deletes the B template's current object: the one of the node.
  tree_->TreeControl()->SetSelected(b_node);
  // Earlier commands are dropped so that the comparison below sees only what Delete sends. The
  // box's answer must also be set before Execute.
  Commands();
  AnswerBox(6);
  b_list_->DeleteAction()->Execute();
  EXPECT_EQ(Commands(), std::vector<std::string>{"11"});
}

TEST_F(TreeTwoLevelsTest, TheProbeStopsAfterOneWalkWhenEveryChildListIsKnown) {
  tree_->SetCheckChilds(true);
  for (int32_t i = 0; i < 3; ++i) ExpandWith(Node(i), {static_cast<uint32_t>(50 + i)});
  for (int32_t i = 0; i < 3; ++i) Node(i)->SetExpanded(false);
  // The B nodes have no child definitions, so nothing is left to probe.
  PageCalls();
  // Switched on by hand, so that finding it off below can only be the work of the walk.
  tree_->CheckTimer()->SetEnabled(true);
  tree_->HandleCheckTimer();
  EXPECT_FALSE(tree_->CheckTimer()->Enabled());
  EXPECT_EQ(PageCalls(), std::vector<std::string>{});
}

TEST_F(TreeTwoLevelsTest, TheProbeExpandsAChildlessNodeOnceAndNeverAsksAgainWhileItsReplyIsPending) {
  tree_->SetCheckChilds(true);
  const std::vector<int32_t> templates = {a_->SlotIndex(), b_->SlotIndex(), top_copy_->SlotIndex()};
  // While the first page call of a node's copy is pending, the timer fires again (as a remote
  // start's wait lets it): that node is filling and is left alone.
  std::vector<int32_t> copies_asked;
  // Stands in for a timer that fires during a page call. Slots of the templates and the top copy
  // are skipped, so copies_asked holds only child list copies. The second walk is started for the
  // first entry alone, which keeps the hook from calling itself without end.
  server_holder_->OnPages = [&](const std::vector<int32_t>& slots) {
    for (int32_t slot : slots) {
      if (std::find(templates.begin(), templates.end(), slot) != templates.end()) continue;
      copies_asked.push_back(slot);
      if (copies_asked.size() == 1) tree_->HandleCheckTimer();
    }
  };
  tree_->HandleCheckTimer();
  // The hook refers to locals of this test, so it must be gone before they are.
  server_holder_->OnPages = nullptr;
  TClDataSource* first = CopyOf(Node(0)->Children());
  ASSERT_NE(first, nullptr) << "the first node was probed";
  EXPECT_EQ(std::count(copies_asked.begin(), copies_asked.end(), first->SlotIndex()), 1)
      << "its pending page is not asked for again";
  EXPECT_FALSE(Node(0)->Expanded()) << "the probe collapses what it expanded";
  EXPECT_TRUE(tree_->CheckTimer()->Enabled()) << "a probe happened: the next walk goes on";
}

// --- the content page ---

using TreeContentPageTest = TreeNodesFixture;

// The page edits a copy of the definitions. Applying a copy left without children must give the
// tree no root at all instead of an empty one, and a tree without a root stores no Options value.
TEST_F(TreeContentPageTest, AnAppliedCopyWithoutChildrenClearsTheRoot) {
  tree_->SetRootItem(RootWithList(1));
  std::unique_ptr<TTreePropPanel> page;
  {
    TLayoutScope scope;
    page.reset(new TTreePropPanel(nullptr));
  }
  page->SetEntity(tree_);
  page->LoadValues();
  ASSERT_EQ(page->EditedRoot()->ChildCount(), 1);
  page->PageTree()->SetSelected(page->PageTree()->Items()->GetItem(0));
  // The answer has to be waiting before DeleteSelected asks for it.
  AnswerBox(6);
  page->DeleteSelected();
  EXPECT_EQ(page->EditedRoot()->ChildCount(), 0);
  EXPECT_NE(tree_->RootItem(), nullptr) << "nothing reaches the tree before apply";
  page->ApplyChanges();
  EXPECT_EQ(tree_->RootItem(), nullptr);
}

// The tree is a chain of root, list and label, so only the label at its end has no children.
TEST_F(TreeContentPageTest, AListCanBeCreatedOnlyUnderADefinitionWithoutChildrenALabelAnywhere) {
  auto root = RootWithList(1);
  root->GetChild(0)->AddChild(std::make_unique<TDPTreeItemLabel>(nullptr));
  tree_->SetRootItem(std::move(root));
  std::unique_ptr<TTreePropPanel> page;
  {
    TLayoutScope scope;
    page.reset(new TTreePropPanel(nullptr));
  }
  page->SetEntity(tree_);
  page->LoadValues();
  // The size is asserted first because the actions are taken by position: label first, list
  // second.
  ASSERT_EQ(page->CreateActions().size(), 2u);
  TQXAction* create_label = page->CreateActions()[0];
  TQXAction* create_list = page->CreateActions()[1];
  struct TCase {
    const char* name;
    TQXCustomTreeItem* selected;
    bool list_enabled;
  };
  // A null selection in the first case stands for the root, which has no node of its own on the
  // page; its first child is the first node.
  TQXCustomTreeItem* list_node = page->PageTree()->Items()->GetItem(0);
  const std::vector<TCase> cases = {
      {"the root has a child", nullptr, false},
      {"the list has a child", list_node, false},
      {"the label has none", list_node->Children()->GetItem(0), true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    page->PageTree()->SetSelected(c.selected);
    page->UpdateActions();
    EXPECT_EQ(create_list->Enabled(), c.list_enabled);
    EXPECT_TRUE(create_label->Enabled());
  }
}

}  // namespace
}  // namespace qx::test
