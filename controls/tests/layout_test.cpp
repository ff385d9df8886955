/*
 * Checks how a layout places panels inside their owner: sharing a row's width, centring, hiding,
 * wrapping, nesting, errors and detaching. The fixture shows a form with a 300 by 100 owner panel,
 * and Fill turns a list of item descriptions into panels added under a lock. Arranging waits until
 * the last lock is released, so a layout created with true as its second argument needs a matching
 * EndUpdate before bounds are compared. Expected positions follow from owner size, margins and
 * spacing, which default to 10.
 */
#include <gtest/gtest.h>

#include "controls/core/layout.h"
#include "controls/core/panel.h"
#include "controls/core/size_editor.h"
#include "foundation/cells/errors.h"
#include "platform/ui/forms.h"
#include "platform/ui/test_support.h"
#include "platform/tests/test_support.h"

namespace qx {
namespace {

// Given by position, and a stretching, visible item 20 high needs just its stored width.
// Horizontal mode 0 stretches, 1 takes the minimal width and 2 keeps the stored width.
struct TItemSpec {
  int32_t stored_width;
  int32_t min_width = 0;
  uint8_t horz_mode = 0;
  int32_t height = 20;
  int32_t min_height = 0;
  bool visible = true;
};

class LayoutTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { StartUIForTests(); }
  void SetUp() override {
    form.reset(new TForm(nullptr));
    form->SetBounds(0, 0, 600, 400);
    owner = new TQXCustomPanel(form.get());
    owner->SetBounds(0, 0, 300, 100);
    owner->SetParent(form.get());
    // Layouts arrange nothing until their owner has a window, so the form is shown before any test
    // adds items.
    form->Show();
  }
  void TearDown() override {
    // The size editors are cleared while the form's panels still exist; messages are processed
    // after the form is gone.
    SizeEditors().Clear();
    form.reset();
    Application->ProcessMessages();
  }
  // Items made in the owner and added to the layout in order, under a lock.
  std::vector<TQXCustomPanel*> Fill(TQXLayout* layout, const std::vector<TItemSpec>& specs) {
    std::vector<TQXCustomPanel*> panels;
    // Locks nest: when the caller already holds one, the EndUpdate below releases just this one
    // and the arranging waits for the caller.
    layout->BeginUpdate();
    for (const TItemSpec& s : specs) {
      auto* p = new TQXCustomPanel(form.get());
      // The width must be set before the panel joins the layout, because it becomes the stored
      // width that later decides its share.
      p->SetBounds(0, 0, s.stored_width, s.height);
      p->Constraints()->SetMinWidth(s.min_width);
      p->Constraints()->SetMinHeight(s.min_height);
      p->SetHorzSizeMode(s.horz_mode);
      p->SetVisible(s.visible);
      p->SetParent(owner);
      p->SetLayout(layout);
      panels.push_back(p);
    }
    layout->EndUpdate();
    return panels;
  }
  static std::vector<TRect> Bounds(const std::vector<TQXCustomPanel*>& panels) {
    std::vector<TRect> out;
    for (auto* p : panels) out.push_back(p->BoundsRect());
    return out;
  }
  std::unique_ptr<TForm> form;
  TQXCustomPanel* owner = nullptr;
};

// In the first case 300 less two margins and two spacings leaves 260, shared 50 : 50 : 100 as 65,
// 65 and 130. In the second the minimal item takes 40, and 220 shared 50 : 100 gives 73 and then
// the remaining 147.
TEST_F(LayoutTest, RowsShareTheFreeSpace) {
  struct TCase {
    const char* name;
    int32_t width, margin, spacing;
    std::vector<TItemSpec> items;
    // In the fourth case a share of 300 * 10 / 210, about 14, is below the minimum of 100, so that
    // item is fixed at 100 and the other two share 200. In the last, the item of width 0 still
    // costs a spacing, so its neighbour starts at 10.
    std::vector<std::pair<int32_t, int32_t>> expected;  // left, width
  } cases[] = {
      {"by stored widths", 300, 10, 10, {{50}, {50}, {100}}, {{10, 65}, {85, 65}, {160, 130}}},
      {"a minimal first item", 300, 10, 10, {{50, 40, 1}, {50}, {100}}, {{10, 40}, {60, 73}, {143, 147}}},
      {"leftover pixels go to the last", 100, 0, 0, {{10}, {10}, {10}}, {{0, 33}, {33, 33}, {66, 34}}},
      {"a share below the minimum is fixed", 300, 0, 0, {{10, 100}, {100}, {100}}, {{0, 100}, {100, 100}, {200, 100}}},
      {"stored mode keeps its size", 300, 0, 0, {{70, 0, 2}, {10}, {30}}, {{0, 70}, {70, 58}, {128, 172}}},
      {"a stretch item stored 0 gets nothing", 300, 0, 10, {{0}, {100}}, {{0, 0}, {10, 290}}},
  };
  for (const TCase& t : cases) {
    // Called by hand to give every case a new form and owner, since an owner that already has a
    // layout refuses a second one. The framework's own SetUp and TearDown also run around the
    // loop, so both must tolerate being repeated.
    SetUp();
    owner->SetWidth(t.width);
    TQXLayout* layout = TQXLayout::CreateIn(owner, true, lkRow);
    layout->SetMargin(t.margin);
    layout->SetSpacing(t.spacing);
    auto panels = Fill(layout, t.items);
    layout->EndUpdate();
    for (size_t i = 0; i < panels.size(); ++i) {
      EXPECT_EQ(panels[i]->Left(), t.expected[i].first) << t.name << " item " << i;
      EXPECT_EQ(panels[i]->Width(), t.expected[i].second) << t.name << " item " << i;
    }
    TearDown();
  }
}

TEST_F(LayoutTest, RowItemsAreCentredAcross) {
  TQXLayout* layout = TQXLayout::CreateIn(owner, false, lkRow);
  auto panels = Fill(layout, {{50}, {50}});
  panels[1]->SetVertSizeMode(1);
  panels[1]->Constraints()->SetMinHeight(30);
  // Mode and minimum were changed after Fill had released its lock, so the row is arranged again
  // explicitly.
  layout->Realign();
  // Stretch: the full height between the margins; minimal: its minimal height, centred.
  EXPECT_EQ(panels[0]->BoundsRect().Top, 10);
  EXPECT_EQ(panels[0]->Height(), 80);
  EXPECT_EQ(panels[1]->Top(), 10 + (80 - 30) / 2);
  EXPECT_EQ(panels[1]->Height(), 30);
}

TEST_F(LayoutTest, HiddenItemsTakeNoPlace) {
  TQXLayout* layout = TQXLayout::CreateIn(owner, false, lkRow);
  auto panels = Fill(layout, {{50}, {50, 0, 0, 20, 0, false}, {50}});
  // Two visible items share 300 - 20 - 10.
  EXPECT_EQ(panels[0]->Width(), 135);
  EXPECT_EQ(panels[2]->Left(), 155);
  // The minimal widths are 0, leaving two margins and one spacing; the hidden item adds no spacing
  // either.
  EXPECT_EQ(layout->GetMinSize().X, 2 * 10 + 10);
  panels[1]->SetVisible(true);
  // Three items share 300 - 20 - 20 = 260, and 86.67 rounds to 87.
  EXPECT_EQ(panels[1]->Left(), 10 + 87 + 10);
  // Hiding gives the place back at once (the owner realigns its own layout).
  panels[1]->SetVisible(false);
  EXPECT_EQ(panels[2]->Left(), 155);
  panels[1]->SetVisible(true);
  // A layout whose items are all hidden is itself invisible.
  TQXLayout* column = TQXLayout::CreateIn(layout, false, lkNone);
  auto hidden = Fill(column, {{10, 0, 0, 20, 0, false}});
  EXPECT_FALSE(column->GetVisible());
  layout->Realign();
  EXPECT_EQ(panels[2]->Left(), 10 + 87 + 10 + 87 + 10);  // the invisible layout takes no place
  column->FixedVisibility = true;
  // Showing a layout is passed down to the panels in it.
  column->SetVisible(true);
  EXPECT_TRUE(hidden[0]->Visible());
}

// With width 200 there are 180 between the margins: 80 + 10 + 80 fits, and the third item wraps to
// 10 + 30 + 10 = 50. An item of 190 does not fit even the empty first row, which is closed and
// costs one spacing, so the item starts at 20.
TEST_F(LayoutTest, FlowsWrap) {
  struct TCase {
    const char* name;
    std::vector<int32_t> widths;
    std::vector<TPoint> expected;
    int32_t min_height;
  } cases[] = {
      {"two in the first row", {80, 80, 80}, {{10, 10}, {100, 10}, {10, 50}}, 10 + 30 + 10 + 30 + 10},
      {"a first item wider than the row", {190, 80}, {{10, 20}, {10, 60}}, 10 + 10 + 30 + 10 + 30 + 10},
      {"rows never exceed the width", {90, 90, 50, 50}, {{10, 10}, {10, 50}, {10, 90}, {10, 130}}, 170},
  };
  for (const TCase& t : cases) {
    SetUp();
    // The first letter of the case name selects the owner's width, so renaming a case can change
    // its geometry. At 120 there are 100 between the margins, and even 50 + 10 + 50 does not fit,
    // which puts all four items on rows of their own.
    owner->SetWidth(t.name[0] == 'r' ? 120 : 200);
    TQXLayout* layout = TQXLayout::CreateIn(owner, true, lkFlow);
    std::vector<TItemSpec> specs;
    for (int32_t w : t.widths) specs.push_back({w, w, 0, 30, 30});
    auto panels = Fill(layout, specs);
    layout->EndUpdate();
    for (size_t i = 0; i < panels.size(); ++i) {
      EXPECT_EQ(panels[i]->Left(), t.expected[i].X) << t.name << " item " << i;
      EXPECT_EQ(panels[i]->Top(), t.expected[i].Y) << t.name << " item " << i;
      EXPECT_EQ(panels[i]->Width(), t.widths[i]) << t.name;
    }
    EXPECT_EQ(layout->GetMinSize().Y, t.min_height) << t.name;
    TearDown();
  }
}

TEST_F(LayoutTest, NothingIsArrangedBeforeTheOwnerHasAWindow) {
  auto* detached = new TQXCustomPanel(form.get());
  detached->SetBounds(0, 0, 300, 100);
  TQXLayout* layout = TQXLayout::CreateIn(detached, false, lkRow);
  auto* item = new TQXCustomPanel(form.get());
  item->SetBounds(3, 4, 50, 20);
  item->SetParent(detached);
  item->SetLayout(layout);
  // The rectangle holds edges, not sizes: 3 + 50 = 53 and 4 + 20 = 24, so the item has not moved.
  EXPECT_EQ(item->BoundsRect(), (TRect{3, 4, 53, 24}));
  EXPECT_EQ(layout->Bounds(), (TRect{0, 0, 50, 50}));  // not grown either
  // Joining the shown form gives the panel its window, and the arranging held back until now takes
  // place.
  detached->SetParent(form.get());
  Application->ProcessMessages();
  EXPECT_EQ(item->BoundsRect(), (TRect{10, 10, 290, 90}));
}

TEST_F(LayoutTest, NestedLayoutsAndLocks) {
  TQXLayout* column = TQXLayout::CreateIn(owner, true, lkColumn);
  TQXLayout* row = column->AddRow();
  EXPECT_EQ(row->Margin(), 0);
  EXPECT_TRUE(row->IsLocked());  // the parent's lock reaches its nested layouts
  auto panels = Fill(row, {{50}, {50}});
  // Fill has released its own lock, but the column's lock still holds the row, so the panels have
  // not been moved.
  EXPECT_EQ(panels[0]->Left(), 0);
  column->EndUpdate();
  EXPECT_FALSE(row->IsLocked());
  EXPECT_EQ(panels[0]->Top(), 10);
  // The row's margin is 0, so its last item ends at the column's right margin, 300 - 10.
  EXPECT_EQ(panels[1]->Left() + panels[1]->Width(), 290);
  // A nested layout's SetWidth changes only its stored width in the parent.
  row->SetWidth(77);
  EXPECT_EQ(column->GetItem(0).Width, 77);
  row->SetIndex(0);
  // The outermost layout has a panel as its parent, not a layout, so it has no index to change.
  EXPECT_THROW(column->SetIndex(0), EInvalidCast);
}

TEST_F(LayoutTest, Errors) {
  TQXLayout* layout = TQXLayout::CreateIn(owner, false, lkRow);
  auto* outside = new TQXCustomPanel(form.get());
  EXPECT_EQ(RaisedText<EQXException>([&] { layout->MoveItem(outside, 0); }), "Компонент не зарегистрирован");
  EXPECT_EQ(RaisedText<EQXException>([&] { outside->GetLayoutIndex(); }), "Не в лайауте!");
  EXPECT_EQ(RaisedText<EQXException>([&] { outside->SetLayoutIndex(0); }), "Не в лайауте!");
  EXPECT_EQ(RaisedText<EQXException>([&] { outside->SetItemSize({1, 1}); }), "Layout не назначен");
  // Outside a layout, reading the item size gives zero, while setting it raises an error.
  EXPECT_EQ(outside->GetItemSize().cx, 0);
  EXPECT_EQ(RaisedText<EQXException>([&] { TQXLayout::CreateIn(owner, false, lkColumn); }), "Layout компоненту уже назначен");
  // The refused second layout must not have replaced the first.
  EXPECT_EQ(owner->OwnLayout(), layout);
  auto panels = Fill(layout, {{50}, {50}});
  panels[1]->SetLayoutIndex(0);
  EXPECT_EQ(panels[1]->GetLayoutIndex(), 0);
  EXPECT_EQ(panels[1]->Left(), 10);
  panels[1]->SetItemSize({150, 20});
  // 270 shared 150 : 50 gives 202.5 and 67.5, rounded halves to even.
  EXPECT_EQ(panels[1]->Width(), 202);
}

TEST_F(LayoutTest, FreeingTheLayoutDetachesItsPanels) {
  TQXLayout* layout = TQXLayout::CreateIn(owner, false, lkRow);
  auto panels = Fill(layout, {{50}});
  // Both sides must drop their pointers to the layout; the panels themselves live on. The owner is
  // then free to take a new layout, as the next step does.
  delete layout;
  EXPECT_EQ(owner->OwnLayout(), nullptr);
  EXPECT_EQ(panels[0]->Layout(), nullptr);
  // And a freed panel leaves its layout.
  TQXLayout* again = TQXLayout::CreateIn(owner, false, lkRow);
  auto more = Fill(again, {{50}, {50}});
  delete more[0];
  EXPECT_EQ(again->Count(), 1);
  // The remaining panel moves from 155 to the left margin without an explicit Realign.
  EXPECT_EQ(more[1]->Left(), 10);
}

TEST_F(LayoutTest, AlignClient) {
  auto* plain = new TCustomControl(form.get());
  plain->SetParent(form.get());
  auto* filler = new TQXCustomPanel(form.get());
  filler->SetParent(plain);
  // What this does depends on the parent. In a plain control it falls back to ordinary client
  // alignment; in a custom panel, below, it creates the panel's own column layout with no margin
  // or spacing and joins it.
  filler->SetAlignClient(true);
  EXPECT_EQ(filler->Align(), alClient);
  auto* inner = new TQXCustomPanel(form.get());
  inner->SetParent(owner);
  inner->SetAlignClient(true);
  ASSERT_NE(owner->OwnLayout(), nullptr);
  EXPECT_EQ(inner->Layout(), owner->OwnLayout());
  EXPECT_EQ(owner->OwnLayout()->Kind(), lkColumn);
  EXPECT_EQ(owner->OwnLayout()->Margin(), 0);
  EXPECT_EQ(owner->OwnLayout()->Spacing(), 0);
  // With no margin, a single stretching item fills the whole client area.
  EXPECT_EQ(inner->BoundsRect(), owner->ClientRect());
  inner->SetAlignClient(false);
  EXPECT_EQ(inner->Layout(), nullptr);
  EXPECT_EQ(inner->Align(), alNone);
}

}  // namespace
}  // namespace qx
