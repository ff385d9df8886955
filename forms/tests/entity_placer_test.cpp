// Placing new entities on the designer's grid of their parent's inner rectangle.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/core/image_panel.h"
#include "forms/core/entity_placer.h"
#include "foundation/cells/errors.h"
#include "platform/ui/test_support.h"
#include "runtime/client/placed_entity.h"
#include "runtime/tests/client_units.h"

namespace qx {
namespace {

// An entity whose visual is a panel of a given size in its parent's panel.
class TPlacedBox : public TScenarioEntity {
  QX_CLASS(TPlacedBox, TScenarioEntity)

public:
  explicit TPlacedBox(TComponent* owner) : TScenarioEntity(owner) {}
  TSize Size{40, 20};
  // Size is read once, when the panel is made, so a test has to set it before Activate(); changing
  // it later leaves the existing panel's bounds alone.
  void CreateVisual() override {
    TScenarioEntity::CreateVisual();
    auto* panel = new TQXPanel(this);
    panel->SetParent(GetParentContainer());
    panel->SetBounds(0, 0, Size.cx, Size.cy);
    SetVisual(panel);
  }
};

class EntityPlacerTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { StartUIForTests(); }
  void SetUp() override {
    ASSERT_TRUE(units_.Start());
    parent_ = static_cast<TPlacedBox*>(TCustomScenarioEntity::CreateEntity(TPlacedBox::StaticClass(), nullptr));
    parent_->Size = {200, 100};
    parent_->Activate();
    // Taken once, after activation has given the parent its control. Both the target points and
    // Offset() build on this copy, so a test must not move or resize the parent.
    inner_ = parent_->Control()->GetInnerRect();
  }
  void TearDown() override {
    // The entity was created after the units started, so it is released before they stop.
    TCustomScenarioEntity::FreeEntity(parent_);
    units_.Stop();
  }
  TPlacedBox* NewChild(TSize size) {
    auto* child = static_cast<TPlacedBox*>(TCustomScenarioEntity::CreateEntity(TPlacedBox::StaticClass(), parent_));
    child->Size = size;
    // CreateVisual() puts the panel into GetParentContainer(), so the parent is set before
    // activation.
    child->SetParent(parent_);
    child->Activate();
    return child;
  }
  // The child's top-left corner relative to the parent's inner rectangle.
  TPoint Offset(TPlacedBox* child) const {
    const TRect r = child->Control()->GetBoundsRect();
    return {r.Left - inner_.Left, r.Top - inner_.Top};
  }

  TPlacedBox* parent_ = nullptr;
  TRect inner_{};

private:
  TClientUnitsForTests units_;
};

TEST_F(EntityPlacerTest, APointSnapsToTheGridWithTiesToTheEvenStep) {
  struct TCase {
    const char* name;
    TPoint offset;
    int32_t step;
    TPoint expected;
  };
  // Each axis rounds on its own. With step 5, 7/5 = 1.4 gives 5 and 3/5 = 0.6 gives 5; with step
  // 4, 2/4 = 0.5 gives 0 and 6/4 = 1.5 gives 8.
  const std::vector<TCase> cases = {
      {"default step 5", {7, 3}, -1, {5, 5}},
      {"ties of step 4 go to the even multiple", {2, 6}, 4, {0, 8}},
      {"on the grid already", {10, 20}, 5, {10, 20}},
      {"step 0 keeps the point", {7, 3}, 0, {7, 3}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TPlacedBox* child = NewChild({20, 10});
    TEntityPlacer::PlaceEntity(child, {inner_.Left + c.offset.X, inner_.Top + c.offset.Y}, c.step);
    EXPECT_EQ(Offset(child), c.expected);
    const TRect r = child->Control()->GetBoundsRect();
    EXPECT_EQ(r.Right - r.Left, 20);
    EXPECT_EQ(r.Bottom - r.Top, 10);
    TCustomScenarioEntity::FreeEntity(child);
  }
}

TEST_F(EntityPlacerTest, AnEntityWiderThanTheFreeSpaceGoesToTheLeftEdgeOneStepBelow) {
  const int32_t width = inner_.Right - inner_.Left;
  TPlacedBox* child = NewChild({60, 10});
  // The box would end 10 past the right edge (width - 50 + 60), so x falls back to 0. For y, 12
  // rounds to 10 and one default step of 5 makes 15.
  TEntityPlacer::PlaceEntity(child, {inner_.Left + width - 50, inner_.Top + 12}, -1);
  EXPECT_EQ(Offset(child), (TPoint{0, 15}));
  // Exactly fitting stays where it is.
  TEntityPlacer::PlaceEntity(child, {inner_.Left + width - 60, inner_.Top + 10}, 1);
  // The right edge lands exactly on width, which still counts as fitting. Step 1 keeps rounding
  // from shifting x when width - 60 is no multiple of 5.
  EXPECT_EQ(Offset(child), (TPoint{width - 60, 10}));
}

TEST_F(EntityPlacerTest, OnePlacerPutsEntitiesInRows) {
  TEntityPlacer placer;
  placer.PlatformEntity = parent_;
  placer.X = inner_.Left;
  placer.Y = inner_.Top;
  const int32_t width = inner_.Right - inner_.Left;
  const int32_t wide = width / 2;  // two fit side by side, a third does not
  // Two boxes leave at least 20 of the width for gaps, too little for a third.
  TPlacedBox* a = NewChild({wide - 10, 30});
  TPlacedBox* b = NewChild({wide - 10, 10});
  TPlacedBox* c = NewChild({wide - 10, 10});
  // The order matters: the tallest box comes first, so c at 30 + 5 = 35 shows that the row's
  // height is kept; b's height alone would give 15.
  for (TPlacedBox* e : {a, b, c}) placer.Place(e);
  EXPECT_EQ(Offset(a), (TPoint{0, 0}));
  EXPECT_EQ(Offset(b).Y, 0);
  EXPECT_GT(Offset(b).X, 0);
  // Below the tallest of the first row, one step down.
  EXPECT_EQ(Offset(c), (TPoint{0, 35}));
}

TEST_F(EntityPlacerTest, PlacingWithoutAParentEntityFails) {
  auto* orphan = static_cast<TPlacedBox*>(TCustomScenarioEntity::CreateEntity(TPlacedBox::StaticClass(), nullptr));
  orphan->Activate();
  try {
    TEntityPlacer::PlaceEntity(orphan, {0, 0}, -1);
    // ADD_FAILURE records the failure without leaving the test, so the orphan is still freed
    // below.
    ADD_FAILURE() << "placed without a parent";
  } catch (const EQXException& e) {
    EXPECT_STREQ(e.what(), "Не указана PlatformEntity");
    EXPECT_FALSE(e.Quiet);
  }
  TCustomScenarioEntity::FreeEntity(orphan);
}

}  // namespace
}  // namespace qx
