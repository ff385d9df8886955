/*
 * Builds, copies, compares and merges metadata routes, and reads single routes out of a route
 * tree. Deep copies go down from trees and paths to their units, where NewInstance and Assign
 * together reproduce a unit without the caller knowing its class. Merge uses strict unit equality
 * to decide which branches share a node. RouteOfTreeNode climbs the parent links that AddChild
 * sets, so a node has to be attached through AddChild before its route can be read.
 */
#include "model/meta/meta_routes.h"

#include <typeinfo>

#include "foundation/cells/errors.h"
#include "platform/exceptions.h"
#include "platform/format.h"

namespace qx {

namespace {

template <class T>
const T& CastUnit(const TMetaRouteUnit& unit) {
  // The pointer form of dynamic_cast yields null on a mismatch, so the error raised is the
  // platform's own and not std::bad_cast.
  const T* t = dynamic_cast<const T*>(&unit);
  if (t == nullptr) RaiseInvalidCast();
  return *t;
}

}  // namespace

// --- units ---

bool TMetaRouteUnit::Equals(const TMetaRouteUnit&, bool) const { return true; }
void TMetaRouteUnit::Assign(const TMetaRouteUnit&) {}

TInterimMetaRouteUnit::TInterimMetaRouteUnit(int32_t ida, bool set_pa, int32_t set_type, int32_t set_number,
                                             bool get_pa, int32_t get_type, int32_t get_number)
    : IDA(ida), GetType(get_type), SetNumber(set_number), GetNumber(get_number), SetType(set_type), GetPA(get_pa),
      SetPA(set_pa) {}

// A unit of another class is unequal, not an error. Tag and BackIDA count too, so steps that
// differ only in Tag stay separate branches in Merge.
bool TInterimMetaRouteUnit::Equals(const TMetaRouteUnit& other, bool) const {
  const auto* o = dynamic_cast<const TInterimMetaRouteUnit*>(&other);
  return o != nullptr && IDA == o->IDA && GetType == o->GetType && SetNumber == o->SetNumber &&
         GetNumber == o->GetNumber && SetType == o->SetType && GetPA == o->GetPA && SetPA == o->SetPA &&
         Tag == o->Tag && BackIDA == o->BackIDA;
}

void TInterimMetaRouteUnit::Assign(const TMetaRouteUnit& other) {
  const auto& o = CastUnit<TInterimMetaRouteUnit>(other);
  IDA = o.IDA;
  GetType = o.GetType;
  SetNumber = o.SetNumber;
  GetNumber = o.GetNumber;
  SetType = o.SetType;
  GetPA = o.GetPA;
  SetPA = o.SetPA;
  Tag = o.Tag;
  BackIDA = o.BackIDA;
}

std::unique_ptr<TMetaRouteUnit> TInterimMetaRouteUnit::NewInstance() const {
  return std::make_unique<TInterimMetaRouteUnit>();
}

TLastMetaRouteUnit::TLastMetaRouteUnit(int32_t ida, int32_t out_func, bool pa, int32_t element)
    : PA(pa), IDA(ida), Element(element), OutFunc(out_func) {}

// Two steps alike except for OutFunc 0 and 3 are equal when loose and different otherwise.
bool TLastMetaRouteUnit::Equals(const TMetaRouteUnit& other, bool loose) const {
  const auto* o = dynamic_cast<const TLastMetaRouteUnit*>(&other);
  return o != nullptr && PA == o->PA && IDA == o->IDA && Element == o->Element && (loose || OutFunc == o->OutFunc);
}

void TLastMetaRouteUnit::Assign(const TMetaRouteUnit& other) {
  const auto& o = CastUnit<TLastMetaRouteUnit>(other);
  PA = o.PA;
  IDA = o.IDA;
  Element = o.Element;
  OutFunc = o.OutFunc;
}

std::unique_ptr<TMetaRouteUnit> TLastMetaRouteUnit::NewInstance() const {
  return std::make_unique<TLastMetaRouteUnit>();
}

std::unique_ptr<TMetaRouteUnit> CloneRouteUnit(const TMetaRouteUnit* unit) {
  if (unit == nullptr) return nullptr;
  std::unique_ptr<TMetaRouteUnit> copy = unit->NewInstance();
  // NewInstance gave the same class as the source, so the cast inside Assign succeeds.
  copy->Assign(*unit);
  return copy;
}

bool RouteUnitsEqual(const TMetaRouteUnit* a, const TMetaRouteUnit* b, bool loose) {
  // The null tests come first because typeid of a dereferenced null pointer throws. Two nulls
  // count as unequal. On references typeid gives the run-time class, so both units must be of
  // exactly the same class.
  if (a == nullptr || b == nullptr || typeid(*a) != typeid(*b)) return false;
  return a->Equals(*b, loose);
}

// --- path ---

void TMetaRoutePath::Add(std::unique_ptr<TInterimMetaRouteUnit> unit) { items_.push_back(std::move(unit)); }

void TMetaRoutePath::InsertFirst(std::unique_ptr<TInterimMetaRouteUnit> unit) {
  items_.insert(items_.begin(), std::move(unit));
}

TInterimMetaRouteUnit* TMetaRoutePath::AddNew(int32_t ida, int32_t get_number, bool set_pa, int32_t set_type,
                                              int32_t set_number, bool get_pa, int32_t get_type) {
  // The constructor takes get_number last, while AddNew takes it second; a mix-up would still
  // compile. AddNew(5, 1, false, 7, 2, true, 9) gives IDA 5, GetNumber 1, SetType 7, SetNumber 2
  // and GetType 9. Tag and BackIDA stay 0.
  items_.push_back(std::make_unique<TInterimMetaRouteUnit>(ida, set_pa, set_type, set_number, get_pa, get_type, get_number));
  return items_.back().get();
}

TInterimMetaRouteUnit* TMetaRoutePath::Items(int32_t index) const {
  // The error carries the 0-based position: with 3 steps, index 4 reports 3 and index 0 reports
  // -1.
  if (index < 1 || index > Count()) RaiseListIndexError(index - 1);
  return items_[static_cast<size_t>(index - 1)].get();
}

void TMetaRoutePath::Assign(const TMetaRoutePath& path) {
  if (&path == this) return;
  // The copies are finished before the held steps are replaced, so an exception while copying
  // leaves the path unchanged.
  std::vector<std::unique_ptr<TInterimMetaRouteUnit>> copies;
  copies.reserve(path.items_.size());
  for (const auto& u : path.items_) {
    auto c = std::make_unique<TInterimMetaRouteUnit>();
    c->Assign(*u);
    copies.push_back(std::move(c));
  }
  items_ = std::move(copies);
}

// --- route ---

std::unique_ptr<TMetaRoute> TMetaRoute::CreateTo(int32_t ida, bool pa, int32_t out_func, int32_t element) {
  auto r = std::make_unique<TMetaRoute>();
  // The argument order differs from CreateTo's: out_func comes before pa here, and bool and int
  // convert silently into each other.
  r->Last = TLastMetaRouteUnit(ida, out_func, pa, element);
  return r;
}

void TMetaRoute::Assign(const TMetaRoute& route) {
  Tag = route.Tag;
  ActiveSteps = route.ActiveSteps;
  Last.Assign(route.Last);
  Path.Assign(route.Path);
}

std::unique_ptr<TMetaRoute> TMetaRoute::Clone(const TMetaRoute* route) {
  if (route == nullptr) return nullptr;
  auto r = std::make_unique<TMetaRoute>();
  r->Assign(*route);
  return r;
}

// --- tree ---

TMetaRouteTree* TMetaRouteTree::AddChild(std::unique_ptr<TMetaRouteTree> child) {
  // The raw parent pointer stays valid while the parent lives, since nodes cannot be copied and
  // sit behind unique_ptr, so growing a child vector does not move them.
  child->parent_ = this;
  children_.push_back(std::move(child));
  children_.back()->index_ = ChildCount();
  return children_.back().get();
}

TMetaRouteTree* TMetaRouteTree::Child(int32_t index) const {
  if (index < 1 || index > ChildCount()) RaiseListIndexError(index - 1);
  return children_[static_cast<size_t>(index - 1)].get();
}

void TMetaRouteTree::DeleteChild(int32_t index) {
  if (index < 1 || index > ChildCount()) RaiseListIndexError(index - 1);
  // Frees the whole subtree, so pointers to its nodes become invalid.
  children_.erase(children_.begin() + (index - 1));
}

void TMetaRouteTree::DeleteLast() {
  if (children_.empty()) RaiseListIndexError(-1);
  children_.pop_back();
}

void TMetaRouteTree::Assign(const TMetaRouteTree& tree) {
  if (&tree == this) return;
  // Everything needed from the source is copied before the old children are freed, so the source
  // may itself be a node below this one. This node's own parent and index do not change; AddChild
  // links the clones here and numbers them from 1.
  std::vector<std::unique_ptr<TMetaRouteTree>> copies;
  copies.reserve(tree.children_.size());
  for (const auto& c : tree.children_) copies.push_back(Clone(*c));
  unit_ = CloneRouteUnit(tree.unit_.get());
  children_.clear();
  for (auto& c : copies) AddChild(std::move(c));
}

// The result is detached: no parent and index 0 until it is passed to AddChild.
std::unique_ptr<TMetaRouteTree> TMetaRouteTree::Clone(const TMetaRouteTree& tree) {
  auto t = std::make_unique<TMetaRouteTree>();
  t->Assign(tree);
  return t;
}

bool TMetaRouteTree::Merge(TMetaRouteTree& dest, const TMetaRouteTree& source) {
  // Two tops match without a comparison, and two lower nodes need strictly equal units. A false
  // return comes before any change to dest, so the caller can go on to try the next sibling.
  if (!dest.IsTop() || !source.IsTop()) {
    if (dest.IsTop() || source.IsTop()) RaiseError("ATree.isTop or isTop");
    if (!RouteUnitsEqual(dest.Unit(), source.Unit(), false)) return false;
  }
  for (const auto& child : source.children_) {
    bool merged = false;
    // With dest children A and B, a source branch B/C is refused by A and taken by B, where C is
    // added if missing. ChildCount is read afresh for each source child, so a later equal sibling
    // merges into a clone added just before.
    for (int32_t i = 1; i <= dest.ChildCount() && !merged; ++i) merged = Merge(*dest.Child(i), *child);
    if (!merged) dest.AddChild(Clone(*child));
  }
  return true;
}

std::unique_ptr<TMetaRoute> RouteOfTreeNode(const TMetaRouteTree& start_node) {
  auto route = std::make_unique<TMetaRoute>();
  const TMetaRouteTree* node = &start_node;
  // A top has a null unit, which fails this cast and leads to an empty route. Starting from an
  // intermediate node puts that node's own step at the end of the path and leaves Last all zero.
  if (const auto* last = dynamic_cast<const TLastMetaRouteUnit*>(start_node.Unit())) {
    route->Last.Assign(*last);
    node = start_node.Parent();
  }
  // The climb meets the steps in reverse, and InsertFirst restores the order: for top/A/B/last it
  // inserts B, then A before it, giving A, B. The null test ends the climb in a detached branch
  // that has no top.
  for (; node != nullptr && !node->IsTop(); node = node->Parent()) {
    const auto& step = CastUnit<TInterimMetaRouteUnit>(*node->Unit());
    auto copy = std::make_unique<TInterimMetaRouteUnit>();
    copy->Assign(step);
    route->Path.InsertFirst(std::move(copy));
  }
  return route;
}

}  // namespace qx
