// The tree control as a user meets it: the quick search through the caption editor (Ctrl+F,
// typing, F3, the end notices), the update locks that coalesce notifications, the posted
// repaints after scrolling, Enter and double-click actions, clicks reaching the values where
// they are painted, the column header layout and cursor, the item bounds, the look of the
// highlight, and a picture of a striped tree beside a combo box with its drop-down open.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/tests/form_fixture.h"
#include "controls/tests/memory_image_store.h"
#include "controls/tests/tree_samples.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/tree.h"

namespace qx {
namespace {

// Counts the tree changes it hears of.
class TCountingTree : public TQXTree {
public:
  using TQXTree::TQXTree;
  // Replaces the inherited method and does not call it, so in these tests a change of the tree
  // does nothing here but count.
  void TreeChanged() override { ++tree_changes; }
  // Notes the parameter of each update message as it arrives and then passes every message on, so
  // the tree behaves as usual while posted shows which updates came and in what order.
  void Dispatch(TMessage& m) override {
    if (m.Msg == WM_QX_TREEUPDATE) posted.push_back(static_cast<int>(m.WParam));
    TQXTree::Dispatch(m);
  }
  int tree_changes = 0;
  std::vector<int> posted;
};

// A value that records the clicks it receives.
class TClickValue : public TQXItemValue {
public:
  // The log belongs to the test and must outlive the value. Several values can write to one log,
  // which then shows who was clicked.
  explicit TClickValue(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
  // The number after "@" is the x the value was given, so a click 2 pixels into the second value
  // reads "second@2".
  void Click(const TClickInfo& info) override { log_->push_back(name_ + "@" + std::to_string(info.Point.X)); }

private:
  std::vector<std::string>* log_;
  std::string name_;
};

// Puts a counting tree of 300 by 240 on a form and gathers what it reports: selection changes
// through its event, and notices through the global hook, which takes them as text.
class TreeControlTest : public DesktopFixture {
protected:
  void SetUp() override {
    DesktopFixture::SetUp();
    ImageMan()->RegisterStore(testing::TreePictures(), 2);
    form = MakeForm<TQXForm>({20, 20, 460, 380});
    tree = new TCountingTree(host.get());
    tree->SetBounds(10, 10, 300, 240);
    tree->SetParent(form->GetChildHost());
    tree->TQXCustomPanel::SetVisible(true);
    tree->OnSelectionChanged = [this](TObject*) { ++selection_changes; };
    Application->ProcessMessages();
    // The notes are emptied and the hook is set only after the start-up messages have run, so a
    // test sees just the notices it causes itself.
    notes.clear();
    NotificationHook() = [this](const std::string& text, const std::string&) { notes.push_back(text); };
  }
  void TearDown() override {
    // The hook is global and captures this fixture. It has to go before the rest is torn down, or
    // a later notice would write into a list that no longer exists.
    NotificationHook() = nullptr;
    DesktopFixture::TearDown();
  }
  // The parent may be the tree itself or another item, so nested calls build the levels.
  TQXTreeItem* Add(TObject* parent, const std::string& caption) { return new TQXTreeItem(parent, caption, ""); }
  // The cast holds only for items made as TQXTreeItem, as Add does; do not pass a bare
  // TQXCustomTreeItem. No item gives an empty name.
  static std::string Name(TQXCustomTreeItem* item) {
    return item == nullptr ? "" : static_cast<TQXTreeItem*>(item)->Caption();
  }
  // Sends one key per byte, so it takes ASCII text only. A small letter gets the key code of its
  // capital, 'a' that of 'A', while the character sent stays small.
  void Type(const std::string& s) {
    for (char c : s) {
      const uint16_t vk = (c >= 'a' && c <= 'z') ? static_cast<uint16_t>(c - 'a' + 'A') : static_cast<uint16_t>(c);
      SendKey(vk, {}, std::string(1, c));
    }
    Application->ProcessMessages();
  }
  void FocusTree() {
    tree->SetFocus();
    Application->ProcessMessages();
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(tree->Focused());
  }

  TQXForm* form = nullptr;
  TCountingTree* tree = nullptr;
  int selection_changes = 0;
  std::vector<std::string> notes;
};

TEST_F(TreeControlTest, CreatedWithTheDefaults) {
  EXPECT_EQ(tree->Indent(), 24);
  EXPECT_EQ(tree->ImageSize(), 24);
  EXPECT_EQ(tree->HeaderHeight(), 20);
  EXPECT_TRUE(tree->ShowLines());
  EXPECT_TRUE(tree->ShowButtons());
  EXPECT_TRUE(tree->ColumnsVisible());
  EXPECT_FALSE(tree->RowSelect());
  EXPECT_FALSE(tree->Striped());
  EXPECT_EQ(tree->StatusImage()->ImageName(), "tree_status");
  EXPECT_TRUE(tree->ClientPanel()->DoubleBuffered());
  EXPECT_TRUE(tree->GetOption(poFocusable));
  EXPECT_TRUE(tree->TabStop());
  EXPECT_EQ(tree->SkinKind(), 1);
  EXPECT_EQ(tree->VertScroll()->LineStep(), 10);
  EXPECT_EQ(tree->HorizScroll()->LineStep(), 10);
  // The quick-search actions.
  ASSERT_NE(tree->QuickSearchAction(), nullptr);
  EXPECT_EQ(tree->QuickSearchAction()->Caption(), "Быстрый поиск");
  EXPECT_EQ(tree->QuickSearchAction()->ImageName(), "view");
  EXPECT_EQ(tree->QuickSearchAction()->ShortCut(), ShortCut('F', {ssCtrl}));
  EXPECT_EQ(tree->FindNextAction()->Caption(), "Искать дальше");
  EXPECT_EQ(tree->FindNextAction()->ImageName(), "view");
  // The function keys have consecutive codes, so VK_F1 + 2 is F3.
  EXPECT_EQ(tree->FindNextAction()->ShortCut(), ShortCut(VK_F1 + 2, {}));
  EXPECT_EQ(tree->GetActionList()->Count(), 2);
  // Published for the designer: the mouse events and the bars (read-only).
  for (const char* name : {"OnMouseDown", "OnMouseMove", "OnMouseUp", "VertScroll", "HorizScroll"})
    EXPECT_NE(TQXTree::StaticClass()->FindProperty(name), nullptr) << name;
  const TPropInfo* vert = TQXTree::StaticClass()->FindProperty("VertScroll");
  ASSERT_NE(vert, nullptr);
  EXPECT_EQ(vert->GetObj(*tree), tree->VertScroll());
  // The property can be read but has no setter, which is what makes it read-only.
  EXPECT_FALSE(vert->SetObj);
  // The list style is a set of ordinary settings changed together: whole rows are selected, and
  // the lines, the buttons and the indent go.
  tree->SetListStyle();
  EXPECT_TRUE(tree->RowSelect());
  EXPECT_FALSE(tree->ShowLines());
  EXPECT_FALSE(tree->ShowButtons());
  EXPECT_EQ(tree->Indent(), 0);
  EXPECT_TRUE(tree->ClientPanel()->GetOption(poFullRepaint));
}

TEST_F(TreeControlTest, QuickSearchThroughTheCaptionEditor) {
  TQXTreeItem* group = Add(tree, "группа");
  Add(group, "xABy");  // collapsed: a match gets its ancestors expanded
  Add(tree, "zzz");
  FocusTree();

  // Ctrl+F opens the editor over the top band (nothing selected), with the picture "view".
  SendKey('F', {ssCtrl}, "\x06");
  Application->ProcessMessages();
  TQXCaptionEditor* editor = tree->SearchEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(CaptionEditor(), editor);
  EXPECT_EQ(editor->Image()->ImageName(), "view");
  EXPECT_EQ(editor->FrameWidth(), 1);
  EXPECT_EQ(editor->Height(), tree->ImageSize());
  EXPECT_EQ(editor->BoundsRect().Top, tree->ClientPanel()->ClientToScreen({0, 0}).Y) << "screen coordinates";
  EXPECT_TRUE(editor->Focused());
  Type("ab");
  EXPECT_EQ(editor->Text()->Text(), "ab");
  SendKey(VK_RETURN, {}, "\r");
  Application->ProcessMessages();
  // Enter copies the text to SearchText, closes the editor and searches. The old pointer must not
  // be used from here on, which is why the test fetches the editor again each time it opens.
  EXPECT_EQ(tree->SearchEditor(), nullptr);
  EXPECT_EQ(tree->SearchText, "ab");
  // The search ignores case: "ab" finds "xABy".
  EXPECT_EQ(Name(tree->FirstSelected()), "xABy");
  EXPECT_TRUE(group->Expanded());
  EXPECT_TRUE(tree->Focused()) << "the focus comes back to the tree";
  EXPECT_TRUE(notes.empty());

  // F3 continues after the found item: nothing follows.
  SendKey(VK_F1 + 2);
  Application->ProcessMessages();
  EXPECT_EQ(notes, std::vector<std::string>{"Поиск завершен"});
  // A search that runs out also clears the selection, so the next step has to select a row itself.
  EXPECT_EQ(tree->FirstSelected(), nullptr);

  // Typing in the tree opens the editor with the typed letter as its first input, over the
  // selected row.
  tree->SetSelected(tree->Items()->GetItem(1));
  Type("z");
  editor = tree->SearchEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->Text()->Text(), "z");
  const TRect row = tree->GetItemRect(tree->Items()->GetItem(1));
  EXPECT_EQ(editor->BoundsRect().Top, tree->ClientPanel()->ClientToScreen({0, row.Top}).Y);
  EXPECT_EQ(editor->Width(), tree->ClientPanel()->ClientWidth());
  // Escape closes without a search.
  SendKey(VK_ESCAPE);
  Application->ProcessMessages();
  EXPECT_EQ(tree->SearchEditor(), nullptr);
  // The typed "z" is dropped with the editor, and the text of the last search that ran is kept for
  // F3.
  EXPECT_EQ(tree->SearchText, "ab");
  EXPECT_EQ(Name(tree->FirstSelected()), "zzz");
  EXPECT_TRUE(tree->Focused());

  // Nothing anywhere, searched from no selection.
  notes.clear();
  tree->SetSelected(nullptr);
  // The text is set directly, so F3 searches without opening the editor. With no selection to
  // continue from, a miss gets a different notice from the one at the end of a search.
  tree->SearchText = "нет такого";
  SendKey(VK_F1 + 2);
  Application->ProcessMessages();
  EXPECT_EQ(notes, std::vector<std::string>{"Ничего не найдено"});

  // F3 without a search text starts the quick search; a disabled quick search ignores typing.
  tree->SearchText.clear();
  SendKey(VK_F1 + 2);
  Application->ProcessMessages();
  ASSERT_NE(tree->SearchEditor(), nullptr);
  SendKey(VK_ESCAPE);
  Application->ProcessMessages();
  // Typing goes through the same action as Ctrl+F, so disabling the action also stops the letters
  // from opening an editor.
  tree->QuickSearchAction()->SetEnabled(false);
  Type("q");
  EXPECT_EQ(tree->SearchEditor(), nullptr);
}

// Hears the selection signal, which the tree sends besides calling OnSelectionChanged, so both
// paths can be counted separately.
class TListener : public TObject {
public:
  void Heard(TObject*, intptr_t) { ++count; }
  int count = 0;
};

TEST_F(TreeControlTest, UpdateLocksFireEachNotificationOnceAtTheEnd) {
  TListener listener;
  // The listener lives on the stack and the tree outlives it, so it must be disconnected before
  // the test ends. Only EXPECTs stand in between, so a failed check still reaches that line.
  tree->SelectionSignal()->Connect(SignalMethod<&TListener::Heard>(&listener));
  TQXTreeItem* a = Add(tree, "a");
  // Adding "a" outside a lock has already been counted, so the counters start again from zero.
  tree->tree_changes = 0;
  selection_changes = 0;
  // Two items, an expansion and three selection calls happen under the lock. Each kind only sets
  // its pending flag, and EndUpdate turns a set flag into one notification and clears it.
  tree->BeginUpdate();
  TQXTreeItem* b = Add(tree, "b");
  Add(b, "c");
  b->SetExpanded(true);
  tree->SetSelected(a);
  tree->SetSelected(b);
  a->SetItemSelected(true);
  EXPECT_EQ(tree->tree_changes, 0);
  EXPECT_EQ(selection_changes, 0);
  EXPECT_TRUE(tree->CacheState() & kTreeChangePending);
  tree->EndUpdate();
  EXPECT_EQ(tree->tree_changes, 1);
  EXPECT_EQ(selection_changes, 1);
  EXPECT_EQ(listener.count, 1);
  EXPECT_FALSE(tree->CacheState() & (kTreeChangePending | kTreeSelectionPending));
  // Outside a lock every change is told at once.
  Add(tree, "d");
  EXPECT_EQ(tree->tree_changes, 2);
  tree->SelectionSignal()->DisconnectObject(&listener);
}

TEST_F(TreeControlTest, SelectFirstExpansionStateAndSorting) {
  TQXTreeItem* b = Add(tree, "b");
  Add(b, "b2");
  Add(b, "b1");
  TQXTreeItem* a = Add(tree, "a");
  TQXTreeItem* a1 = Add(a, "a1");
  Add(a1, "a11");
  tree->SelectFirstIfNone();
  // The first item is the first in the tree's order, here b, which was added before a. A selection
  // that already exists is left alone.
  EXPECT_EQ(tree->FirstSelected(), b);
  tree->SetSelected(a);
  tree->SelectFirstIfNone();
  EXPECT_EQ(tree->FirstSelected(), a);

  tree->FullExpand();
  // All six items are listed once everything is expanded: b, b2, b1, a, a1 and a11.
  EXPECT_EQ(tree->ExpandedItems().size(), 6u);
  b->SetExpanded(false);
  // The state saved here has a and a1 expanded and b collapsed. Restoring expands what was saved
  // as expanded but collapses nothing, and it uses the saved state up.
  tree->SaveExpandState();
  tree->FullExpand();
  a->SetExpanded(false);
  a1->SetExpanded(false);
  tree->RestoreExpandState();  // a and a1 expanded again, b left expanded
  EXPECT_TRUE(a->Expanded());
  EXPECT_TRUE(a1->Expanded());
  EXPECT_FALSE(tree->HasSavedState());

  // The comparison has to be set before sorting. Each level is sorted by itself and children stay
  // under their parent, so b, b2, b1, a, a1, a11 becomes a, a1, a11, b, b1, b2.
  tree->OnCompare = &TQXTree::CompareCaptions;
  tree->SortAll();
  std::string order;
  for (TQXCustomTreeItem* item : tree->AllItems()) order += Name(item) + " ";
  EXPECT_EQ(order, "a a1 a11 b b1 b2 ");
}

TEST_F(TreeControlTest, ScrollingMovesPixelsAndPostsTheRepaints) {
  tree->SetRowSelect(true);
  for (int i = 0; i < 40; ++i) Add(tree, "строка " + std::to_string(i));
  // At 400 the column is wider than the tree's 300, and 40 rows are higher than its 240, so both
  // bars have room to move.
  tree->AddColumn("Имя", "", 400);
  tree->SetSelected(tree->Items()->GetItem(2));
  // Lets the updates posted while building the tree run out, so that the loop records only what
  // scrolling causes.
  Application->ProcessMessages();
  tree->UpdateScrollBars();
  tree->Repaint();
  Application->ProcessMessages();
  const int32_t h = tree->Items()->GetItem(0)->GetSize().cy;
  struct Case {
    const char* name;
    TQXPanelScroll* bar;
    int32_t position;
    std::vector<int> posted;
  };
  // The cases build on each other: 2 * h is one row up only because the case before stopped at 3 *
  // h.
  for (const Case& c : {Case{"down three rows", tree->VertScroll(), 3 * h, {3}},
                        Case{"up one row", tree->VertScroll(), 2 * h, {3}},
                        Case{"sideways", tree->HorizScroll(), 30, {2, 3}}}) {
    SCOPED_TRACE(c.name);
    tree->posted.clear();
    c.bar->SetPosition(c.position);
    ASSERT_EQ(c.bar->Position(), c.position);
    EXPECT_TRUE(tree->posted.empty()) << "nothing is done inside the scroll notification";
    // The repaint is posted, not done at once, so the list fills only when the messages run.
    Application->ProcessMessages();
    EXPECT_EQ(tree->posted, c.posted);
    // What the window shows after moving its pixels is what a full repaint shows.
    TBitmap moved;
    ASSERT_TRUE(GrabWindowPixels(tree->ClientPanel(), moved));
    tree->ClientPanel()->Repaint();
    Application->ProcessMessages();
    TBitmap fresh;
    ASSERT_TRUE(GrabWindowPixels(tree->ClientPanel(), fresh));
    // Counts all unequal pixels instead of stopping at the first, so a failure shows how large the
    // wrong area is.
    int differing = 0;
    for (int y = 0; y < fresh.Height(); ++y)
      for (int x = 0; x < fresh.Width(); ++x)
        if (moved.Canvas()->Pixel(x, y) != fresh.Canvas()->Pixel(x, y)) ++differing;
    EXPECT_EQ(differing, 0);
  }
}

TEST_F(TreeControlTest, PaintingScrollingAndKeysLayOutOnlyTheRowsInView) {
  // The lock makes the 2200 additions, 200 folders with 10 children each, end in a single update.
  tree->BeginUpdate();
  for (int i = 0; i < 200; ++i) {
    TQXTreeItem* folder = Add(tree, "папка " + std::to_string(i));
    for (int j = 0; j < 10; ++j) Add(folder, "элемент " + std::to_string(j));
    folder->SetExpanded(true);
  }
  tree->EndUpdate();
  Application->ProcessMessages();
  const auto& rows = tree->ExpandedItems();
  ASSERT_EQ(rows.size(), 2200u);
  const int32_t h = rows[0]->GetSize().cy;
  const TRect items = tree->GetItemsRect();
  // Two rows are allowed on top of the whole ones, for rows cut off at the top and the bottom. A
  // room of 240 with rows of 24 gives 10 + 2 = 12.
  const size_t in_view = static_cast<size_t>((items.Bottom - items.Top) / h + 2);
  // Selecting row 1500 scrolls the tree deep into the list, where laying out every row from the
  // top would be noticed.
  tree->SetSelected(rows[1500]);
  Application->ProcessMessages();
  // Rows that are laid out get their Bounds; mark them all and see which ones are touched.
  const TRect mark{-1, -1, -1, -1};
  // Counts the rows whose Bounds were written since the last call and then marks all rows again,
  // so each call covers one step only.
  auto touched = [&] {
    size_t n = 0;
    for (TQXCustomTreeItem* item : rows) n += item->Bounds == mark ? 0 : 1;
    for (TQXCustomTreeItem* item : rows) item->Bounds = mark;
    return n;
  };
  // The count is thrown away; this call only sets the first marks.
  touched();
  struct Step {
    const char* name;
    std::function<void()> run;
  };
  TBitmap canvas(tree->ClientPanel()->Width(), tree->ClientPanel()->Height());
  for (const Step& step : {Step{"paint", [&] { tree->PaintContent(*canvas.Canvas()); }},
                           Step{"window paint", [&] {
                                  tree->ClientPanel()->Repaint();
                                  Application->ProcessMessages();
                                }},
                           Step{"scroll a line", [&] {
                                  tree->VertScroll()->ScrollBy(SB_LINEDOWN);
                                  Application->ProcessMessages();
                                }},
                           Step{"down key", [&] {
                                  uint16_t key = VK_DOWN;
                                  tree->HandleKey(key, {});
                                  Application->ProcessMessages();
                                }},
                           Step{"page down", [&] {
                                  uint16_t key = VK_NEXT;
                                  tree->HandleKey(key, {});
                                  Application->ProcessMessages();
                                }},
                           Step{"click", [&] {
                                  SendMouse(tree->ClientPanel(), maClick, {items.Left + 60, items.Top + 3 * h + 2});
                                  Application->ProcessMessages();
                                }}}) {
    SCOPED_TRACE(step.name);
    tree->InvalidateItemLists();  // the rows are laid out again for each step
    step.run();
    const size_t n = touched();
    // The lower limit matters too: a step that laid out nothing would otherwise pass as a very
    // economical one.
    EXPECT_GT(n, 0u);
    EXPECT_LE(n, in_view);
  }
  EXPECT_GT(tree->VertScroll()->Position(), 1000 * h / 2) << "the rows looked at lie deep in the list";
}

TEST_F(TreeControlTest, EnterAndDoubleClickRunTheirActions) {
  TQXTreeItem* a = Add(tree, "a");
  Add(tree, "b");
  std::vector<std::string> ran;
  auto* enter = TQXAction::CreateWithShortCut(host.get(), "enter", "", 0, [&](TObject*) { ran.push_back("enter"); });
  auto* dbl = TQXAction::CreateWithShortCut(host.get(), "dbl", "", 0, [&](TObject*) {
    // The action reads the selection when it runs, so "dbl b" proves that the double click
    // selected the row first.
    ran.push_back("dbl " + Name(tree->GetSelected()));
  });
  tree->EnterAction = enter;
  tree->DblClickAction = dbl;
  FocusTree();
  tree->SetSelected(a);
  SendKey(VK_RETURN, {}, "\r");
  Application->ProcessMessages();
  const TRect r = tree->GetItemRect(tree->Items()->GetItem(1));
  // The point lies just past the indent, on the caption and not in the cell of the button.
  SendMouse(tree->ClientPanel(), maDoubleClick, {r.Left + tree->Indent() + 4, (r.Top + r.Bottom) / 2});
  Application->ProcessMessages();
  EXPECT_EQ(ran, (std::vector<std::string>{"enter", "dbl b"}));
  // The host owns the action, but the tree keeps a pointer to it. Deleting the action must reset
  // that pointer, or the next Enter would call a freed object.
  delete enter;
  EXPECT_EQ(tree->EnterAction, nullptr) << "a freed action is forgotten";
}

TEST_F(TreeControlTest, ClicksReachTheValueWhereItIsPainted) {
  // No columns and no buttons: values start at the item's left, where they are painted.
  std::vector<std::string> clicks;
  // The item gets both values before it joins the tree.
  auto* item = new TQXCustomTreeItem();
  auto* first = new TClickValue(&clicks, "first");
  first->GetTextContainer()->SetText("один");
  auto* second = new TClickValue(&clicks, "second");
  second->GetTextContainer()->SetText("два");
  item->SetValue(0, first);
  item->SetValue(1, second);
  item->SetParent(tree);
  tree->SetShowButtons(false);
  Application->ProcessMessages();
  const TRect r = tree->GetItemRect(item);
  const int32_t w0 = tree->ValueWidth(item, 0);
  ASSERT_GT(w0, tree->Indent());
  struct Case {
    int32_t x;
    const char* expected;
  };
  // The points lie 2 pixels into each value and 2 pixels before the border between them. The last
  // is still the first value's; its x depends on the measured width, so an empty expectation
  // stands for it: with w0 = 60 it is "first@58".
  for (const Case& c : {Case{r.Left + 2, "first@2"}, Case{r.Left + w0 + 2, "second@2"}, Case{r.Left + w0 - 2, ""}}) {
    clicks.clear();
    SendMouse(tree->ClientPanel(), maClick, {c.x, (r.Top + r.Bottom) / 2});
    Application->ProcessMessages();
    const std::string got = clicks.empty() ? "" : clicks.back();
    if (std::string(c.expected).empty())
      EXPECT_EQ(got, "first@" + std::to_string(w0 - 2)) << c.x;
    else
      EXPECT_EQ(got, c.expected) << c.x;
  }
}

TEST_F(TreeControlTest, ColumnHeadersItemBoundsAndTheBorderCursor) {
  TQXTreeItem* a = Add(tree, "a");
  TQXTreeItem* child = Add(a, "child");
  a->SetExpanded(true);
  const int32_t indent = tree->Indent();
  // Measured before any column exists; the expected rectangles below are built from this size.
  const TSize size = child->GetSize();
  // Bounds relative to the row, before horizontal scrolling.
  struct Case {
    const char* name;
    bool buttons;
    bool row_select;
    TRect expected;
  };
  const int32_t items_right = tree->GetItemsRect().Right;
  // The child starts one indent in, and the button cell adds another indent on the right. With an
  // indent of 24 and a text of 50, the right edge is 24 + 50 + 24 = 98 with buttons and 74
  // without. Row select widens it to the edge of the items area if that lies further right.
  for (const Case& c : {Case{"plain", true, false, {indent, 0, indent + size.cx + indent, size.cy}},
                        Case{"no buttons", false, false, {indent, 0, indent + size.cx, size.cy}},
                        Case{"row select", true, true, {indent, 0, std::max(indent + size.cx + indent, items_right), size.cy}}}) {
    SCOPED_TRACE(c.name);
    tree->SetShowButtons(c.buttons);
    tree->SetRowSelect(c.row_select);
    TRect r;
    child->GetBounds(r);
    EXPECT_EQ(r, c.expected);
  }
  tree->SetShowButtons(true);
  tree->SetRowSelect(false);
  tree->AddColumn("Имя", "", 150);
  tree->AddColumn("Размер", "", 80);
  TRect header;
  tree->Column(1)->GetHeaderRect(header);
  EXPECT_EQ(header, (TRect{150, 0, 230, 20}));
  // A header starts where the column before it ends, so narrowing the first column from 150 to 120
  // moves the second one left by 30.
  tree->Column(0)->SetWidth(120);
  tree->Column(1)->GetHeaderRect(header);
  EXPECT_EQ(header, (TRect{120, 0, 200, 20}));
  TRect r;
  child->GetBounds(r);
  // With columns, the item reaches at least to the end of column 0, here 120. Row select stretches
  // it over all columns, 120 + 80 = 200.
  EXPECT_EQ(r, (TRect{indent, 0, std::max(indent + size.cx, 120), size.cy}));
  tree->SetRowSelect(true);
  child->GetBounds(r);
  EXPECT_EQ(r, (TRect{indent, 0, 200, size.cy}));
  // The cursor over a border, and off it.
  tree->HandleMouseMove({121, 5});
  EXPECT_EQ(tree->Cursor()->Name(), "sizew");
  tree->HandleMouseMove({60, 5});
  EXPECT_EQ(tree->Cursor()->Name(), "arrow");
}

TEST_F(TreeControlTest, TheFocusedSelectedRowIsFramedInTheHighlightColour) {
  TQXTreeItem* a = Add(tree, "выбранная");
  Add(tree, "другая");
  auto* other = new TQXEdit(host.get());
  other->SetBounds(10, 260, 100, 21);
  other->SetParent(form->GetChildHost());
  other->TQXCustomPanel::SetVisible(true);
  // Without the tree lines, nothing but the highlight colours the points sampled near the row's
  // left edge.
  tree->SetShowLines(false);
  tree->SetSelected(a);
  FocusTree();
  tree->Repaint();
  Application->ProcessMessages();
  TBitmap pixels;
  ASSERT_TRUE(GrabWindowPixels(tree->ClientPanel(), pixels));
  const TRect r = tree->GetItemRect(a);
  const int32_t left = r.Left + tree->Indent();  // the highlight starts after the button cell
  const int32_t mid = (r.Top + r.Bottom) / 2;
  // Three points at half the row's height: the left edge of the highlight, its right edge, which
  // is r.Right - 1 as the right side is exclusive, and a point 2 pixels outside that must stay
  // plain.
  EXPECT_EQ(ColorToRGB(pixels.Canvas()->Pixel(left, mid)), kTreeHighlightColor);
  EXPECT_EQ(ColorToRGB(pixels.Canvas()->Pixel(r.Right - 1, mid)), kTreeHighlightColor);
  EXPECT_NE(ColorToRGB(pixels.Canvas()->Pixel(left - 2, mid)), kTreeHighlightColor);
  // Losing the focus repaints the row: no focused frame any more.
  other->SetFocus();
  Application->ProcessMessages();
  ASSERT_FALSE(tree->Focused());
  TBitmap after;
  ASSERT_TRUE(GrabWindowPixels(tree->ClientPanel(), after));
  EXPECT_NE(ColorToRGB(after.Canvas()->Pixel(left, mid)), kTreeHighlightColor);
}

TEST_F(TreeControlTest, ASelectedRowKeepsDarkTextOutsideItsHighlight) {
  tree->AddColumn("Имя", "", 120);
  tree->AddColumn("Размер", "", 120);
  TQXTreeItem* a = Add(tree, "имя");
  // The wide letters have many upright strokes, so dark text gives far more than the 10 dark
  // pixels asked for below.
  static_cast<TQXItemValue*>(a->GetValue(1))->GetTextContainer()->SetText("ШШШШ");
  tree->SetSelected(a);
  tree->Repaint();
  Application->ProcessMessages();
  TBitmap pixels;
  ASSERT_TRUE(GrabWindowPixels(tree->ClientPanel(), pixels));
  const TRect r = tree->GetItemRect(a);
  // Column 1 is not highlighted without RowSelect: its text must not be white on white.
  int dark = 0;
  // Only the inside of column 1 is scanned, x from 121 to 238, which leaves out the column's
  // borders at 120 and 240.
  for (int y = r.Top; y < r.Bottom; ++y)
    for (int x = 121; x < 239; ++x)
      if ((ColorToRGB(pixels.Canvas()->Pixel(x, y)) & 0xFF) < 0x80) ++dark;
  EXPECT_GT(dark, 10);
}

// The two bars are decided together on one update: a bar that shows takes its thickness from the
// other's page at once, and at the scroll's end the last row lies wholly above the horizontal bar
// (a vertical page read before the horizontal bar showed hid the last row under it).
TEST_F(TreeControlTest, EachBarsPageLeavesRoomForTheOtherBarAndTheLastRowShowsAtTheEnd) {
  // The fixture's tree serves only to measure: the row height, the room for rows below a column
  // header, and the thickness of a bar. The cases are computed from these, so they do not depend
  // on the font.
  TQXTreeItem* probe = Add(tree, "x");
  tree->AddColumn("Имя", "", 50);
  Application->ProcessMessages();
  const int32_t h = probe->GetSize().cy;
  const TRect empty = tree->GetItemsRect();
  const int32_t width = empty.Right - empty.Left;
  const int32_t height = empty.Bottom - empty.Top;
  const int32_t bar = tree->VertScroll()->Thickness();
  // Some cases exceed or spare half a bar, which must be a real number of pixels for them to mean
  // anything.
  ASSERT_GT(bar, 4);
  struct Case {
    const char* name;
    int32_t rows;
    int32_t column_width;
    bool vertical;
    bool horizontal;
    // Added to the tree's height of 240.
    int32_t taller_by = 0;
  };
  // Rows that fit the room without the horizontal bar and not above it.
  const int32_t fitting = height / h;
  // With rows of 18, a room of 220 and a bar of 16, 12 rows take 216 and the room becomes 216 + 8
  // = 224. All rows fit, but not in the 208 that a horizontal bar would leave.
  const int32_t fitting_room = fitting * h + bar / 2;
  // The last two cases are the circular ones, where one bar causes the other. With a width of 300
  // and a bar of 16, a column of 292 fits until the vertical bar leaves only 284.
  for (const Case& c : {Case{"taller only", height / h + 5, width - bar - 20, true, false},
                        Case{"wider only", 2, width + 50, false, true},
                        Case{"taller and wider", height / h + 5, width + 50, true, true},
                        Case{"wider once the vertical bar shows", height / h + 5, width - bar / 2, true, true},
                        Case{"taller once the horizontal bar shows", fitting, width + 50, true, true, fitting_room - height}}) {
    SCOPED_TRACE(c.name);
    // Every case starts with a new tree, so no bar is left showing from the case before.
    auto* fresh = new TQXTree(host.get());
    fresh->SetBounds(10, 10, 300, 240 + c.taller_by);
    fresh->SetParent(form->GetChildHost());
    fresh->TQXCustomPanel::SetVisible(true);
    Application->ProcessMessages();
    // The rows come in one update whose end sets the bars; nothing runs after it.
    fresh->BeginUpdate();
    fresh->AddColumn("Имя", "", c.column_width);
    for (int i = 0; i < c.rows; ++i) Add(fresh, "строка " + std::to_string(i));
    fresh->EndUpdate();
    ASSERT_EQ(fresh->ContentSize().cy, c.rows * h);
    EXPECT_EQ(fresh->VertScroll()->Visible(), c.vertical);
    EXPECT_EQ(fresh->HorizScroll()->Visible(), c.horizontal);
    if (c.vertical) {
      // The page is the visible room, so each bar loses the thickness of the other one when that
      // shows.
      EXPECT_EQ(fresh->VertScroll()->PageSize(), height + c.taller_by - (c.horizontal ? bar : 0));
    }
    if (c.horizontal) {
      EXPECT_EQ(fresh->HorizScroll()->PageSize(), width - (c.vertical ? bar : 0));
    }
    Application->ProcessMessages();
    fresh->VertScroll()->SetPosition(fresh->VertScroll()->Max());
    Application->ProcessMessages();
    TQXCustomTreeItem* last = fresh->ExpandedItems().back();
    const TRect row = fresh->GetItemRect(last);
    EXPECT_LE(row.Bottom, fresh->GetItemsRect().Bottom);
    if (c.horizontal) {
      // The row is measured within the client panel and the bar within the tree, so the panel's
      // Top is added before comparing.
      EXPECT_LE(fresh->ClientPanel()->Top() + row.Bottom, fresh->HorizScroll()->Top()) << "the last row under the bar";
    }
    // A click near the bottom edge of the last row must find that same row, so hit testing agrees
    // with what is painted.
    EXPECT_EQ(fresh->ItemAt({row.Left + 5, row.Bottom - 2}), last);
    delete fresh;
  }
}

TEST_F(TreeControlTest, PictureOfAStripedTreeBesideAnOpenComboBox) {
  form->SetBounds(20, 20, 560, 380);
  tree->SetBounds(10, 10, 330, 300);
  tree->SetStriped(true);
  tree->AddColumn("Имя", "", 210);
  tree->AddColumn("Размер", "", 90);
  testing::AddSampleFolders(tree);
  auto* radio = new TQXRadioItem(tree->Items()->GetItem(2), "переключатель");
  radio->SetChecked(true);
  auto* combo = new TQXComboBox(host.get());
  combo->SetBounds(360, 10, 170, 22);
  combo->SetParent(form->GetChildHost());
  combo->TQXCustomPanel::SetVisible(true);
  for (const char* s : {"красный", "зелёный", "синий", "серый"}) combo->AddItem(s, "", 0);
  combo->SetItemIndex(2);
  Application->ProcessMessages();
  FocusTree();
  tree->SetSelected(tree->Items()->GetItem(0)->Children()->GetItem(1));  // "файл 2" of "Документы"
  uint16_t key = VK_DOWN;
  tree->HandleKey(key, {ssCtrl});  // the focus moves on to "Картинки", the selection stays
  tree->UpdateScrollBars();
  combo->DropDown();
  Application->ProcessMessages();
  combo->Tree()->SetSelected(combo->Tree()->Items()->GetItem(1));  // highlighted under the pointer
  tree->Repaint();
  combo->DropPanel()->Repaint();
  Application->ProcessMessages();
  // These checks make sure the picture shows what it is meant to: the selection and the focus on
  // different rows.
  ASSERT_EQ(Name(tree->FirstSelected()), "файл 2");
  ASSERT_EQ(Name(tree->FocusedItem()), "Картинки");

  // The form and the drop-down (a window of its own) in one picture.
  TBitmap form_pixels;
  TBitmap drop_pixels;
  ASSERT_TRUE(GrabWindowPixels(form, form_pixels));
  ASSERT_TRUE(GrabWindowPixels(combo->DropPanel(), drop_pixels));
  const TRect form_rect = form->GetScreenRect();
  const TRect drop_rect = combo->DropPanel()->GetScreenRect();
  const TRect combo_rect = combo->GetScreenRect();
  // Below the combo box, also when the combo box sits deep inside a form.
  EXPECT_EQ(drop_rect.Left, combo_rect.Left);
  // The drop-down's top must meet the combo box's bottom in screen coordinates, with no gap or
  // overlap.
  EXPECT_EQ(drop_rect.Top, combo_rect.Bottom);
  // The picture starts at the form's top left corner and reaches to whichever window ends further
  // right and further down, so a drop-down sticking out of the form is not cut off.
  const int width = std::max(form_rect.Right, drop_rect.Right) - form_rect.Left;
  const int height = std::max(form_rect.Bottom, drop_rect.Bottom) - form_rect.Top;
  TBitmap picture(width, height);
  picture.Canvas()->Brush()->SetColor(clWhite);
  picture.Canvas()->FillRect({0, 0, width, height});
  picture.Canvas()->Draw(0, 0, form_pixels);
  // Both windows are placed by screen position, so their difference puts the drop-down where the
  // user would see it.
  picture.Canvas()->Draw(drop_rect.Left - form_rect.Left, drop_rect.Top - form_rect.Top, drop_pixels);
  ASSERT_TRUE(picture.SaveToPngFile(TestOutputDir() + "/tree_and_combo_box.png"));
  combo->CloseDropDown();
}

}  // namespace
}  // namespace qx
