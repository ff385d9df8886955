// The expander: its range, growth, where the owner's children land when the range grows, and its
// two errors.
#include <gtest/gtest.h>

#include <memory>

#include "foundation/cells/errors.h"
#include "reports/controls/expander.h"
#include "reports/tests/report_fixture.h"

namespace qx {
namespace {

using ExpanderTest = ReportPageFixture;

// The calls build on one another: each check starts from the range that the calls before it left,
// so their order is part of the test.
TEST_F(ExpanderTest, RangeSettersPullTheOtherEndsAlong) {
  TQXReportItem item;
  TExpander e(&item);
  EXPECT_FALSE(e.RangeSet);
  e.IncludeBottom(500);
  EXPECT_EQ(e.RangeBottom, 500) << "an unset bottom takes the value";
  EXPECT_TRUE(e.RangeSet);
  e.IncludeBottom(400);
  EXPECT_EQ(e.RangeBottom, 500) << "only lower bottoms widen it";
  e.IncludeTop(300);
  EXPECT_EQ(e.RangeTop, 300);
  // Setting the top also resets Base and End to it, so the growth starts again from zero.
  EXPECT_EQ(e.Base, 300);
  EXPECT_EQ(e.End, 300);
  e.IncludeTop(350);
  EXPECT_EQ(e.RangeTop, 300);
  // The range stands at 300 to 500. The new bottom of 200 lies above the top, so top, Base and End
  // all drop to 200 and the range never gets a negative height.
  e.SetRangeBottom(200);
  EXPECT_EQ(e.RangeBottom, 200);
  EXPECT_EQ(e.RangeTop, 200) << "a bottom above the top pulls the top";
  EXPECT_EQ(e.Base, 200);
  EXPECT_EQ(e.End, 200);
  e.SetRangeTop(260);
  EXPECT_EQ(e.RangeBottom, 260) << "a top below the bottom pushes the bottom";

  // An expander keeps its own state: this second one on the same item starts with no growth,
  // whatever the first one holds.
  TExpander growth(&item);
  EXPECT_EQ(growth.GetGrowth(), 0);
  growth.ExtendEnd(40);
  EXPECT_EQ(growth.End, 40) << "an unset end counts as 0";
  growth.ExtendEnd(10);
  EXPECT_EQ(growth.End, 40);
  growth.SetRangeTop(10);
  growth.ExtendEnd(70);
  // Growth is counted from the range top, not from zero: End 70 less top 10 gives 60.
  EXPECT_EQ(growth.GetGrowth(), 60);
  EXPECT_TRUE(growth.IsGrowing());
  // Only the bottom edge takes the growth: 100 + 60 = 160.
  EXPECT_EQ(growth.GetGrownRect({0, 0, 100, 100}), (TRect{0, 0, 100, 160}));
  growth.SetLimits(3, 4);
  EXPECT_EQ(growth.Consumed, 3);
  EXPECT_EQ(growth.Remainder, 4);
}

TEST_F(ExpanderTest, ChildrenAboveInsideBelowAndAcrossTheGrownRange) {
  auto* owner = Place({100, 100, 900, 900});
  TExpander* e = owner->GetExpander();
  EXPECT_EQ(owner->GetExpander(), e) << "one per item";
  e->SetRangeTop(200);
  e->SetRangeBottom(400);
  e->ExtendEnd(250);  // growth 50
  // Both range ends count. A child starting at 400 or lower moves down by the growth of 50; one
  // that starts at 200 or higher and reaches at least 400 gets 50 taller; the others keep their
  // rectangle.
  struct Case {
    TRect child;
    TRect expected;
    const char* what;
  } cases[] = {
      {{0, 50, 100, 150}, {0, 50, 100, 150}, "above"},
      {{0, 250, 100, 350}, {0, 250, 100, 350}, "inside"},
      {{0, 250, 100, 450}, {0, 250, 100, 450}, "starting inside, reaching past"},
      {{0, 450, 100, 550}, {0, 500, 100, 600}, "below: moved down"},
      {{0, 400, 100, 550}, {0, 450, 100, 600}, "starting at the bottom: moved down"},
      {{0, 150, 100, 450}, {0, 150, 100, 500}, "across: grown"},
      {{0, 200, 100, 400}, {0, 200, 100, 450}, "exactly the range: grown"},
  };
  for (const auto& c : cases) {
    auto* child = Place(c.child, owner);
    // The child just placed is the last in the owner's list, hence the index of count less one.
    EXPECT_EQ(e->GetChildGrownRect(owner->GetChildCount() - 1, c.child), c.expected) << c.what;
    delete child;
  }
  // The page's own expander works on the top-level items.
  TExpander* top = page->GetExpander();
  EXPECT_EQ(top, page->GetExpander());
  top->SetRangeTop(0);
  top->SetRangeBottom(50);
  top->ExtendEnd(20);
  // Range 0 to 50 with End 20 gives a growth of 20. The owner starts at 100, below that range, so
  // it moves as a whole: 100 to 120 and 900 to 920.
  EXPECT_EQ(top->GetChildGrownRect(0, owner->BoundsRect()), (TRect{100, 120, 900, 920}));
}

TEST_F(ExpanderTest, ParentRangeDecidesSpanningAndTheCollapsedRectangle) {
  auto* parent = Place({0, 0, 1000, 1000});
  parent->GetExpander()->SetRangeTop(100);
  parent->GetExpander()->SetRangeBottom(300);
  // The parent's range 100 to 300 is 200 high. A spanning child loses that height (bottom 400 to
  // 200), a child below moves up by it (300 to 100), and a child inside stays as it is.
  struct Case {
    TRect child;
    bool spans, below;
    TRect collapsed;
  } cases[] = {
      {{0, 50, 100, 400}, true, false, {0, 50, 100, 200}},
      {{0, 300, 100, 400}, false, true, {0, 100, 100, 200}},
      {{0, 150, 100, 250}, false, false, {0, 150, 100, 250}},
  };
  for (const auto& c : cases) {
    auto* child = Place(c.child, parent);
    TExpander* e = child->GetExpander();
    EXPECT_EQ(e->GetParentExpander(), parent->GetExpander());
    EXPECT_EQ(e->SpansParentRange(), c.spans) << c.child.Top;
    EXPECT_EQ(e->IsBelowParentRange(), c.below) << c.child.Top;
    EXPECT_EQ(e->GetCollapsedRect(), c.collapsed) << c.child.Top;
    delete child;
  }
  // An own range collapses by its own height.
  auto* child = Place({0, 50, 100, 400}, parent);
  child->GetExpander()->SetRangeTop(10);
  child->GetExpander()->SetRangeBottom(40);
  // The child also spans the parent's range, yet its own range of 10 to 40 decides: 30 comes off
  // the bottom, 400 to 370, not the parent's 200.
  EXPECT_EQ(child->GetExpander()->GetCollapsedRect(), (TRect{0, 50, 100, 370}));
  EXPECT_EQ(child->GetExpander()->GetSpaceBelow(), 350 - 40);
  // Recalculate: the room a spanning child leaves in the range.
  auto* short_child = Place({0, 80, 100, 200}, parent);
  // Starting above the range is not enough: this child ends at 200, short of the range bottom at
  // 300.
  ASSERT_FALSE(short_child->GetExpander()->SpansParentRange());
  auto* tall = Place({0, 100, 100, 330}, parent);
  ASSERT_TRUE(tall->GetExpander()->SpansParentRange());
  parent->GetExpander()->Recalculate();
  // The tall child is 230 high against a range of 200, so End stays at Base and the parent does
  // not grow.
  EXPECT_EQ(parent->GetExpander()->Base, 100);
  EXPECT_EQ(parent->GetExpander()->End, 100) << "a child taller than the range needs no room";
  // The page is the parent of top-level items.
  EXPECT_EQ(parent->GetExpander()->GetParentExpander(), page->GetExpander());
}

TEST_F(ExpanderTest, PageOwnersAndOtherOwnersRaise) {
  TExpander on_page(page);
  try {
    on_page.GetOwnerBounds();
    // Without this line a call that returned normally would let the test pass unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Размеры страницы нельзя спрашивать");
  }
  // The page ends the chain of parents, so code that walks upwards has to expect nil here.
  EXPECT_EQ(on_page.GetParentExpander(), nullptr);
  TObject stranger;
  // Any object is accepted as owner on construction; its kind is checked when the geometry is
  // asked for.
  TExpander other(&stranger);
  try {
    other.GetChildGrownRect(0, {0, 0, 1, 1});
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Owner is not report item");
  }
}

}  // namespace
}  // namespace qx
