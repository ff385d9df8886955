// Metadata routes: how one gets, in terms of the declaration only, from an attribute of one type to
// an attribute of another. A route is a path of intermediate steps (each through an attribute, with
// the sockets and type changes it takes) and a last step naming the target attribute and element.
// Route trees hold many routes at once; a route is read off a tree by walking up from a node.
//
// Every structure owns what it holds and copies are deep; a tree node does not own its parent.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/object.h"

namespace qx {

class TMetaRouteUnit : public TObject {
public:
  // True in the base; the step kinds compare their fields.
  virtual bool Equals(const TMetaRouteUnit& other, bool loose) const;
  // Nothing in the base; a step of another kind raises EInvalidCast.
  virtual void Assign(const TMetaRouteUnit& other);
  // A new unit of the same class (not yet assigned).
  virtual std::unique_ptr<TMetaRouteUnit> NewInstance() const = 0;
};

// An intermediate step.
class TInterimMetaRouteUnit : public TMetaRouteUnit {
public:
  TInterimMetaRouteUnit() = default;
  TInterimMetaRouteUnit(int32_t ida, bool set_pa, int32_t set_type, int32_t set_number, bool get_pa, int32_t get_type,
                        int32_t get_number);

  int32_t IDA = 0;        // the attribute the step goes through
  int32_t GetType = 0;    // IDT reached on the get side
  int32_t SetNumber = 0;
  int32_t GetNumber = 0;
  int32_t SetType = 0;    // IDT reached on the set side
  bool GetPA = false;
  bool SetPA = false;
  int32_t Tag = 0;        // a number its users set; copied and compared with the rest
  int32_t BackIDA = 0;    // the attribute the set side comes back through; 0: the step's opposite

  // Every field; Loose changes nothing.
  bool Equals(const TMetaRouteUnit& other, bool loose) const override;
  void Assign(const TMetaRouteUnit& other) override;
  std::unique_ptr<TMetaRouteUnit> NewInstance() const override;
};

// The last step.
class TLastMetaRouteUnit : public TMetaRouteUnit {
public:
  TLastMetaRouteUnit() = default;
  TLastMetaRouteUnit(int32_t ida, int32_t out_func, bool pa, int32_t element);

  bool PA = false;
  int32_t IDA = 0;      // the target attribute
  int32_t Element = 0;  // the element number, 0 for none
  int32_t OutFunc = 0;  // index of an outgoing functional applied to the target

  // PA, IDA and Element; OutFunc too unless Loose.
  bool Equals(const TMetaRouteUnit& other, bool loose) const override;
  void Assign(const TMetaRouteUnit& other) override;
  std::unique_ptr<TMetaRouteUnit> NewInstance() const override;
};

// A new unit of the same class assigned from Unit; nil for nil.
std::unique_ptr<TMetaRouteUnit> CloneRouteUnit(const TMetaRouteUnit* unit);
// False when A is nil or the classes differ; else A.Equals(B, Loose).
bool RouteUnitsEqual(const TMetaRouteUnit* a, const TMetaRouteUnit* b, bool loose);

// The intermediate steps of a route, from the start.
class TMetaRoutePath : public TObject {
public:
  TMetaRoutePath() = default;
  TMetaRoutePath(const TMetaRoutePath&) = delete;
  TMetaRoutePath& operator=(const TMetaRoutePath&) = delete;

  void Add(std::unique_ptr<TInterimMetaRouteUnit> unit);
  void InsertFirst(std::unique_ptr<TInterimMetaRouteUnit> unit);
  TInterimMetaRouteUnit* AddNew(int32_t ida, int32_t get_number, bool set_pa, int32_t set_type, int32_t set_number,
                                bool get_pa, int32_t get_type);
  // 1-based; outside 1..Count the list index error.
  TInterimMetaRouteUnit* Items(int32_t index) const;
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // Copies of Path's steps replace the steps held.
  void Assign(const TMetaRoutePath& path);

private:
  std::vector<std::unique_ptr<TInterimMetaRouteUnit>> items_;
};

class TMetaRoute : public TObject {
public:
  // An empty last step (all zero) and an empty path.
  TMetaRoute() = default;
  static std::unique_ptr<TMetaRoute> CreateTo(int32_t ida, bool pa, int32_t out_func, int32_t element);
  TMetaRoute(const TMetaRoute&) = delete;
  TMetaRoute& operator=(const TMetaRoute&) = delete;

  TLastMetaRouteUnit Last;
  TMetaRoutePath Path;
  int32_t Tag = 0;  // a number its users set
  // How many steps, counted from the start, carry the active marks.
  int32_t ActiveSteps = 0;

  // Tag, the active-step count, the last step and the path.
  void Assign(const TMetaRoute& route);
  // A copy; nil for nil.
  static std::unique_ptr<TMetaRoute> Clone(const TMetaRoute* route);
};

// A node of a route tree: the top holds no unit; leaves normally hold a last step, inner nodes
// intermediate steps.
class TMetaRouteTree : public TObject {
public:
  explicit TMetaRouteTree(std::unique_ptr<TMetaRouteUnit> unit = nullptr) : unit_(std::move(unit)) {}
  TMetaRouteTree(const TMetaRouteTree&) = delete;
  TMetaRouteTree& operator=(const TMetaRouteTree&) = delete;

  // The place among the parent's children, 1-based; set when the node is added.
  int32_t Index() const { return index_; }
  TMetaRouteUnit* Unit() const { return unit_.get(); }
  TMetaRouteTree* Parent() const { return parent_; }
  // Frees the held unit and holds the given one.
  void SetUnit(std::unique_ptr<TMetaRouteUnit> unit) { unit_ = std::move(unit); }
  bool IsTop() const { return unit_ == nullptr; }

  // Appends; the child's parent becomes this node and its index the new child count.
  TMetaRouteTree* AddChild(std::unique_ptr<TMetaRouteTree> child);
  // 1-based; outside 1..ChildCount the list index error.
  TMetaRouteTree* Child(int32_t index) const;
  int32_t ChildCount() const { return static_cast<int32_t>(children_.size()); }
  // Nil without children.
  TMetaRouteTree* LastChild() const { return children_.empty() ? nullptr : children_.back().get(); }
  void DeleteChild(int32_t index);
  void DeleteLast();

  // The unit copied and every child cloned; the children held before are freed.
  void Assign(const TMetaRouteTree& tree);
  static std::unique_ptr<TMetaRouteTree> Clone(const TMetaRouteTree& tree);

  // Merges Source's branches into Dest: false when the two nodes' units differ; a top merged with a
  // node below a top raises "ATree.isTop or isTop". Each child of Source goes into the first child
  // of Dest that takes it, or is added to Dest as a clone.
  static bool Merge(TMetaRouteTree& dest, const TMetaRouteTree& source);

private:
  int32_t index_ = 0;
  std::unique_ptr<TMetaRouteUnit> unit_;
  TMetaRouteTree* parent_ = nullptr;
  std::vector<std::unique_ptr<TMetaRouteTree>> children_;
};

// The route from the top's child down to Node: a last step held by Node becomes the route's last
// step; every unit above it, up to the top, a step of the path. A unit there that is no
// intermediate step raises EInvalidCast.
std::unique_ptr<TMetaRoute> RouteOfTreeNode(const TMetaRouteTree& start_node);

}  // namespace qx
