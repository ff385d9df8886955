#include "model/meta/meta_routes.h"

#include <typeinfo>

#include "foundation/cells/errors.h"
#include "platform/exceptions.h"
#include "platform/format.h"

namespace qx {

namespace {

[[noreturn]] void InvalidCast() { throw EInvalidCast("Invalid class typecast"); }

template <class T>
const T& CastUnit(const TMetaRouteUnit& unit) {
  const T* t = dynamic_cast<const T*>(&unit);
  if (t == nullptr) InvalidCast();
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

bool TInterimMetaRouteUnit::Equals(const TMetaRouteUnit& Other, bool) const {
  const auto* o = dynamic_cast<const TInterimMetaRouteUnit*>(&Other);
  return o != nullptr && IDA == o->IDA && GetType == o->GetType && SetNumber == o->SetNumber &&
         GetNumber == o->GetNumber && SetType == o->SetType && GetPA == o->GetPA && SetPA == o->SetPA &&
         Tag == o->Tag;
}

void TInterimMetaRouteUnit::Assign(const TMetaRouteUnit& Other) {
  const auto& o = CastUnit<TInterimMetaRouteUnit>(Other);
  IDA = o.IDA;
  GetType = o.GetType;
  SetNumber = o.SetNumber;
  GetNumber = o.GetNumber;
  SetType = o.SetType;
  GetPA = o.GetPA;
  SetPA = o.SetPA;
  Tag = o.Tag;
}

std::unique_ptr<TMetaRouteUnit> TInterimMetaRouteUnit::NewInstance() const {
  return std::make_unique<TInterimMetaRouteUnit>();
}

TLastMetaRouteUnit::TLastMetaRouteUnit(int32_t ida, int32_t out_func, bool pa, int32_t element)
    : PA(pa), IDA(ida), Element(element), OutFunc(out_func) {}

bool TLastMetaRouteUnit::Equals(const TMetaRouteUnit& Other, bool Loose) const {
  const auto* o = dynamic_cast<const TLastMetaRouteUnit*>(&Other);
  return o != nullptr && PA == o->PA && IDA == o->IDA && Element == o->Element && (Loose || OutFunc == o->OutFunc);
}

void TLastMetaRouteUnit::Assign(const TMetaRouteUnit& Other) {
  const auto& o = CastUnit<TLastMetaRouteUnit>(Other);
  PA = o.PA;
  IDA = o.IDA;
  Element = o.Element;
  OutFunc = o.OutFunc;
}

std::unique_ptr<TMetaRouteUnit> TLastMetaRouteUnit::NewInstance() const {
  return std::make_unique<TLastMetaRouteUnit>();
}

std::unique_ptr<TMetaRouteUnit> CloneRouteUnit(const TMetaRouteUnit* Unit) {
  if (Unit == nullptr) return nullptr;
  std::unique_ptr<TMetaRouteUnit> copy = Unit->NewInstance();
  copy->Assign(*Unit);
  return copy;
}

bool RouteUnitsEqual(const TMetaRouteUnit* A, const TMetaRouteUnit* B, bool Loose) {
  if (A == nullptr || B == nullptr || typeid(*A) != typeid(*B)) return false;
  return A->Equals(*B, Loose);
}

// --- path ---

void TMetaRoutePath::Add(std::unique_ptr<TInterimMetaRouteUnit> Unit) { items_.push_back(std::move(Unit)); }

void TMetaRoutePath::InsertFirst(std::unique_ptr<TInterimMetaRouteUnit> Unit) {
  items_.insert(items_.begin(), std::move(Unit));
}

TInterimMetaRouteUnit* TMetaRoutePath::AddNew(int32_t IDA, int32_t GetNumber, bool SetPA, int32_t SetType,
                                              int32_t SetNumber, bool GetPA, int32_t GetType) {
  items_.push_back(std::make_unique<TInterimMetaRouteUnit>(IDA, SetPA, SetType, SetNumber, GetPA, GetType, GetNumber));
  return items_.back().get();
}

TInterimMetaRouteUnit* TMetaRoutePath::Items(int32_t Index) const {
  if (Index < 1 || Index > Count()) RaiseListIndexError(Index - 1);
  return items_[static_cast<size_t>(Index - 1)].get();
}

void TMetaRoutePath::Assign(const TMetaRoutePath& Path) {
  if (&Path == this) return;
  std::vector<std::unique_ptr<TInterimMetaRouteUnit>> copies;
  copies.reserve(Path.items_.size());
  for (const auto& u : Path.items_) {
    auto c = std::make_unique<TInterimMetaRouteUnit>();
    c->Assign(*u);
    copies.push_back(std::move(c));
  }
  items_ = std::move(copies);
}

// --- route ---

std::unique_ptr<TMetaRoute> TMetaRoute::CreateTo(int32_t IDA, bool PA, int32_t OutFunc, int32_t Element) {
  auto r = std::make_unique<TMetaRoute>();
  r->Last = TLastMetaRouteUnit(IDA, OutFunc, PA, Element);
  return r;
}

void TMetaRoute::Assign(const TMetaRoute& Route) {
  Tag = Route.Tag;
  Last.Assign(Route.Last);
  Path.Assign(Route.Path);
}

std::unique_ptr<TMetaRoute> TMetaRoute::Clone(const TMetaRoute* Route) {
  if (Route == nullptr) return nullptr;
  auto r = std::make_unique<TMetaRoute>();
  r->Assign(*Route);
  return r;
}

// --- tree ---

TMetaRouteTree* TMetaRouteTree::AddChild(std::unique_ptr<TMetaRouteTree> Child) {
  Child->parent_ = this;
  children_.push_back(std::move(Child));
  children_.back()->index_ = ChildCount();
  return children_.back().get();
}

TMetaRouteTree* TMetaRouteTree::Child(int32_t Index) const {
  if (Index < 1 || Index > ChildCount()) RaiseListIndexError(Index - 1);
  return children_[static_cast<size_t>(Index - 1)].get();
}

void TMetaRouteTree::DeleteChild(int32_t Index) {
  if (Index < 1 || Index > ChildCount()) RaiseListIndexError(Index - 1);
  children_.erase(children_.begin() + (Index - 1));
}

void TMetaRouteTree::DeleteLast() {
  if (children_.empty()) RaiseListIndexError(-1);
  children_.pop_back();
}

void TMetaRouteTree::Assign(const TMetaRouteTree& Tree) {
  if (&Tree == this) return;
  std::vector<std::unique_ptr<TMetaRouteTree>> copies;
  copies.reserve(Tree.children_.size());
  for (const auto& c : Tree.children_) copies.push_back(Clone(*c));
  unit_ = CloneRouteUnit(Tree.unit_.get());
  children_.clear();
  for (auto& c : copies) AddChild(std::move(c));
}

std::unique_ptr<TMetaRouteTree> TMetaRouteTree::Clone(const TMetaRouteTree& Tree) {
  auto t = std::make_unique<TMetaRouteTree>();
  t->Assign(Tree);
  return t;
}

bool TMetaRouteTree::Merge(TMetaRouteTree& Dest, const TMetaRouteTree& Source) {
  if (!Dest.IsTop() || !Source.IsTop()) {
    if (Dest.IsTop() || Source.IsTop()) RaiseError("ATree.isTop or isTop");
    if (!RouteUnitsEqual(Dest.Unit(), Source.Unit(), false)) return false;
  }
  for (const auto& child : Source.children_) {
    bool merged = false;
    for (int32_t i = 1; i <= Dest.ChildCount() && !merged; ++i) merged = Merge(*Dest.Child(i), *child);
    if (!merged) Dest.AddChild(Clone(*child));
  }
  return true;
}

std::unique_ptr<TMetaRoute> RouteOfTreeNode(const TMetaRouteTree& Node) {
  auto route = std::make_unique<TMetaRoute>();
  const TMetaRouteTree* node = &Node;
  if (const auto* last = dynamic_cast<const TLastMetaRouteUnit*>(Node.Unit())) {
    route->Last.Assign(*last);
    node = Node.Parent();
  }
  for (; node != nullptr && !node->IsTop(); node = node->Parent()) {
    const auto& step = CastUnit<TInterimMetaRouteUnit>(*node->Unit());
    auto copy = std::make_unique<TInterimMetaRouteUnit>();
    copy->Assign(step);
    route->Path.InsertFirst(std::move(copy));
  }
  return route;
}

}  // namespace qx
