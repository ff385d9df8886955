/*
 * Checks a tree of route units and the single routes taken from it. Nodes own their units and
 * their children, and routes that begin alike share the upper nodes; walking from a node up
 * through its parents gives one route, with the steps in Path and the end in Last. The remaining
 * tests cover what this rests on: comparing units strictly or loosely, copying units, routes and
 * trees so that nothing is shared, and merging one tree into another.
 */
#include "model/meta/meta_routes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/exceptions.h"

namespace qx {
namespace {

std::unique_ptr<TMetaRouteTree> Node(std::unique_ptr<TMetaRouteUnit> unit) {
  return std::make_unique<TMetaRouteTree>(std::move(unit));
}
// Only the attribute and the get type vary in these tests; the other fields stay zero or false.
std::unique_ptr<TMetaRouteUnit> Step(int32_t ida, int32_t get_type = 0) {
  return std::make_unique<TInterimMetaRouteUnit>(ida, false, 0, 0, false, get_type, 0);
}
// The functional comes before the element, so Last(9, 2, 3) means OutFunc 2 and Element 3.
std::unique_ptr<TMetaRouteUnit> Last(int32_t ida, int32_t out_func = 0, int32_t element = 0) {
  return std::make_unique<TLastMetaRouteUnit>(ida, out_func, false, element);
}

std::vector<int32_t> PathIDAs(const TMetaRoute& r) {
  std::vector<int32_t> v;
  // Path is numbered from 1, so the loop includes Count.
  for (int32_t i = 1; i <= r.Path.Count(); ++i) v.push_back(r.Path.Items(i)->IDA);
  return v;
}

TEST(MetaRoutesTest, RouteOfTreeNodeWalksUpToTheTop) {
  TMetaRouteTree top;
  // The parent takes the node over and answers a plain pointer to it, good for as long as the tree
  // lives.
  TMetaRouteTree* a = top.AddChild(Node(Step(7, 40)));
  TMetaRouteTree* b = a->AddChild(Node(Step(8)));
  TMetaRouteTree* leaf = b->AddChild(Node(Last(9, 2, 3)));
  EXPECT_EQ(b->Parent(), a);
  // The index is the place among the siblings, counted from 1, not the depth in the tree.
  EXPECT_EQ(leaf->Index(), 1);

  auto r = RouteOfTreeNode(*leaf);
  // The steps are found from the bottom up but stand in order from the top, 7 and then 8. The top
  // itself has no unit and adds nothing.
  EXPECT_EQ(PathIDAs(*r), (std::vector<int32_t>{7, 8}));
  EXPECT_EQ(r->Last.IDA, 9);
  EXPECT_EQ(r->Last.OutFunc, 2);
  EXPECT_EQ(r->Last.Element, 3);
  EXPECT_EQ(r->Path.Items(1)->GetType, 40);
  // The path holds copies.
  EXPECT_NE(static_cast<TMetaRouteUnit*>(r->Path.Items(1)), a->Unit());

  auto inner = RouteOfTreeNode(*b);
  // Node b holds a step and not an end, so it goes into the path as well and Last keeps its zero
  // attribute.
  EXPECT_EQ(PathIDAs(*inner), (std::vector<int32_t>{7, 8}));
  EXPECT_EQ(inner->Last.IDA, 0);

  auto at_top = RouteOfTreeNode(top);
  EXPECT_EQ(at_top->Path.Count(), 0);

  // A tree without a top: the walk ends at the root, which is taken too.
  TMetaRouteTree root(Step(1));
  TMetaRouteTree* end = root.AddChild(Node(Last(2)));
  EXPECT_EQ(PathIDAs(*RouteOfTreeNode(*end)), (std::vector<int32_t>{1}));
}

TEST(MetaRoutesTest, ALastStepAboveTheNodeIsATypeError) {
  TMetaRouteTree top;
  TMetaRouteTree* wrong = top.AddChild(Node(Last(1)));
  TMetaRouteTree* leaf = wrong->AddChild(Node(Last(2)));
  // A last unit may stand only at the node where the walk starts. Above it each unit has to be a
  // step.
  EXPECT_THROW(RouteOfTreeNode(*leaf), EInvalidCast);
}

TEST(MetaRoutesTest, UnitEquality) {
  struct Case {
    const char* name;
    std::unique_ptr<TMetaRouteUnit> a, b;
    bool strict, loose;
  };
  // Tag is not a constructor argument, so this unit is made ahead of the table and moved into it.
  auto interim_tagged = std::make_unique<TInterimMetaRouteUnit>(3, true, 0, 0, false, 0, 0);
  interim_tagged->Tag = 5;
  // The loose comparison overlooks the outgoing functional and nothing else tried here: 1 against
  // 9 passes, while element 2 against 3 still fails. A null unit is not equal to an existing one.
  Case cases[] = {
      {"same last step", Last(4, 1, 2), Last(4, 1, 2), true, true},
      {"outgoing functional differs", Last(4, 1, 2), Last(4, 9, 2), false, true},
      {"element differs", Last(4, 1, 2), Last(4, 1, 3), false, false},
      {"attribute differs", Last(4), Last(5), false, false},
      {"same step", Step(3, 11), Step(3, 11), true, true},
      {"step type differs", Step(3, 11), Step(3, 12), false, false},
      {"step tag differs", std::make_unique<TInterimMetaRouteUnit>(3, true, 0, 0, false, 0, 0),
       std::move(interim_tagged), false, false},
      {"classes differ", Step(3), Last(3), false, false},
      {"nil", nullptr, Last(3), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RouteUnitsEqual(c.a.get(), c.b.get(), false), c.strict);
    EXPECT_EQ(RouteUnitsEqual(c.a.get(), c.b.get(), true), c.loose);
  }
}

TEST(MetaRoutesTest, ClonesAreDeepAndOfTheSameClass) {
  auto step = std::make_unique<TInterimMetaRouteUnit>(1, true, 2, 3, true, 4, 5);
  step->Tag = 6;
  auto copy = CloneRouteUnit(step.get());
  ASSERT_NE(dynamic_cast<TInterimMetaRouteUnit*>(copy.get()), nullptr);
  EXPECT_TRUE(RouteUnitsEqual(copy.get(), step.get(), false));
  EXPECT_EQ(CloneRouteUnit(nullptr), nullptr);

  TLastMetaRouteUnit last;
  // Assigning doesn't convert between the two classes; a step given to a last unit raises.
  EXPECT_THROW(last.Assign(*step), EInvalidCast);

  auto route = TMetaRoute::CreateTo(10, true, 2, 1);
  route->Tag = 77;
  // The arguments are, in order, IDA, GetNumber, SetPA, SetType and SetNumber, then a flag, then
  // GetType. The checks below pin this order with 2, true, 3, 4 and 5.
  route->Path.AddNew(1, 2, true, 3, 4, false, 5);
  auto clone = TMetaRoute::Clone(route.get());
  EXPECT_EQ(clone->Tag, 77);
  EXPECT_TRUE(clone->Last.Equals(route->Last, false));
  ASSERT_EQ(clone->Path.Count(), 1);
  const TInterimMetaRouteUnit& s = *clone->Path.Items(1);
  EXPECT_EQ(s.GetNumber, 2);
  EXPECT_TRUE(s.SetPA);
  EXPECT_EQ(s.SetType, 3);
  EXPECT_EQ(s.SetNumber, 4);
  EXPECT_EQ(s.GetType, 5);
  // Changing the clone's step to 99 must leave the original at 1.
  clone->Path.Items(1)->IDA = 99;
  EXPECT_EQ(route->Path.Items(1)->IDA, 1);
  EXPECT_EQ(TMetaRoute::Clone(nullptr), nullptr);
  EXPECT_THROW(route->Path.Items(2), EListError);
}

TEST(MetaRoutesTest, TreesCloneDeeply) {
  TMetaRouteTree top;
  top.AddChild(Node(Step(1)))->AddChild(Node(Last(2)));
  top.AddChild(Node(Step(3)));
  auto copy = TMetaRouteTree::Clone(top);
  ASSERT_EQ(copy->ChildCount(), 2);
  EXPECT_TRUE(copy->IsTop());
  EXPECT_EQ(copy->Child(1)->Parent(), copy.get());
  EXPECT_EQ(copy->Child(2)->Index(), 2);
  // Equal units at different addresses: the copy goes down to the grandchildren and carries the
  // values over.
  EXPECT_TRUE(RouteUnitsEqual(copy->Child(1)->LastChild()->Unit(), top.Child(1)->LastChild()->Unit(), false));
  EXPECT_NE(copy->Child(1)->Unit(), top.Child(1)->Unit());
  // This removes the copy's second branch, and the original must keep both of its own.
  copy->DeleteLast();
  EXPECT_EQ(top.ChildCount(), 2);
  EXPECT_THROW(copy->Child(2), EListError);
}

TEST(MetaRoutesTest, MergeAddsTheBranchesDestLacks) {
  TMetaRouteTree dest;
  dest.AddChild(Node(Step(1)))->AddChild(Node(Last(10)));

  TMetaRouteTree source;
  TMetaRouteTree* s1 = source.AddChild(Node(Step(1)));
  s1->AddChild(Node(Last(10)));
  s1->AddChild(Node(Last(11)));
  source.AddChild(Node(Step(2)))->AddChild(Node(Last(12)));
  source.AddChild(Node(Step(2)))->AddChild(Node(Last(13)));  // joins the clone made just before

  EXPECT_TRUE(TMetaRouteTree::Merge(dest, source));
  // The step 1 branches join into one with the ends 10 and 11. The two step 2 branches become a
  // single new one with 12 and 13.
  ASSERT_EQ(dest.ChildCount(), 2);
  EXPECT_EQ(dest.Child(1)->ChildCount(), 2);  // 10 kept once, 11 added
  EXPECT_EQ(dynamic_cast<TLastMetaRouteUnit*>(dest.Child(1)->Child(2)->Unit())->IDA, 11);
  EXPECT_EQ(dest.Child(2)->ChildCount(), 2);
  // An added branch must point to its new parent, or a route taken from it would not reach the top
  // of dest.
  EXPECT_EQ(dest.Child(2)->Parent(), &dest);

  // Nodes with different units do not merge; a top against a node raises.
  TMetaRouteTree a(Step(1)), b(Step(2));
  // Merging starts by comparing the two root units; steps 1 and 2 differ, so the answer is false.
  EXPECT_FALSE(TMetaRouteTree::Merge(a, b));
  // Caught by hand because the message is checked too. Without ADD_FAILURE a merge that raised
  // nothing would pass unnoticed.
  try {
    TMetaRouteTree::Merge(dest, a);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "ATree.isTop or isTop");
  }
}

}  // namespace
}  // namespace qx
