// Form load options: which form a form component opens for objects of each class below its own, per
// role (0 creating, 1 modifying, 2 listing, 3 selecting an object; 4 is kept like the others), and
// which roles are forbidden. The options are a tree that mirrors the class hierarchy: one node per
// class with its role forms, and one child node per direct descendant class.
//
// A role slot has three states: nil (not set: allowed, no form chosen), the empty form address (no
// class, the null GUID: forbidden) and any other form address (allowed, that form chosen).
//
// Blob layout of a node (a record read and written through TObjMaker):
//   field 1  a named-value record (TComponentSaver's layout) with the entry "ClassAddr": the class
//            address's value cell
//   field 2  a record whose fields 1-5 hold the value cells of role slots 0-4 (an unset slot leaves
//            its field empty)
//   field 3  a record whose fields 1..n are the child nodes' records, in child order
//
// The class hierarchy is read from the global declaration: direct descendants in IDT order, a class
// "exists" when the declaration has it and it is not deleted.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/cells/blob.h"
#include "foundation/components/obj_maker.h"
#include "model/atoms/value_cells.h"
#include "model/om/om_addresses.h"
#include "platform/object.h"

namespace qx {

constexpr int32_t kFormRoleCount = 5;
// Trees deeper than this are refused when read: no class hierarchy comes near it.
constexpr int32_t kFormOptionsMaxDepth = 256;

// The empty form address that marks a forbidden role.
const TOMFormAddr& EmptyFormAddr();

class TClassSpecForms : public TObject {
public:
  // Roles outside 0-4 raise "CASE OUT OF RANGE: Role".
  // True unless the slot is forbidden.
  bool IsAllowed(int32_t role) const;
  // The chosen form; nil when the slot is unset or forbidden.
  const TOMFormAddr* GetForm(int32_t role) const;
  // True when the slot holds anything (a form or the forbidden mark).
  bool IsSet(int32_t role) const { return Slot(role) != nullptr; }
  // Nothing when the role's state already is Allowed; else the slot becomes unset (allowed) or a copy
  // of the empty form address (forbidden). A chosen form is lost when the role is forbidden.
  void SetAllowed(int32_t role, bool allowed);
  // Replaces (and frees) the slot's value; nil unsets it.
  void SetForm(int32_t role, std::unique_ptr<TOMFormAddr> form_addr);
  void Clear();
  // Fields 1-5 of the maker's current record.
  void Read(const TObjMaker& maker);
  void Write(TObjMaker& maker) const;

private:
  const std::unique_ptr<TOMFormAddr>& Slot(int32_t role) const;
  std::unique_ptr<TOMFormAddr>& Slot(int32_t role);

  std::unique_ptr<TOMFormAddr> slots_[kFormRoleCount];
};

class TFormLoadOptions : public TObject {
public:
  // An empty node: no class, empty role forms, no children.
  TFormLoadOptions();
  ~TFormLoadOptions() override;

  // A node for a copy of the address; when the address is valid, a child node made the same way
  // for each direct descendant class.
  static std::unique_ptr<TFormLoadOptions> CreateForClass(const TOMTypeAddr& class_addr);
  // Nil for nil; else a new tree loaded from the tree's saved blob.
  static std::unique_ptr<TFormLoadOptions> Clone(const TFormLoadOptions* options);

  const TOMTypeAddr* ClassAddr() const { return class_addr_.get(); }
  // Frees the old address and takes the new one.
  void SetClassAddr(std::unique_ptr<TOMTypeAddr> addr) { class_addr_ = std::move(addr); }
  TClassSpecForms& RoleForms() { return *role_forms_; }
  const TClassSpecForms& RoleForms() const { return *role_forms_; }

  void AddChild(std::unique_ptr<TFormLoadOptions> node) { children_.push_back(std::move(node)); }
  int32_t ChildCount() const { return static_cast<int32_t>(children_.size()); }
  // 0-based.
  TFormLoadOptions* Children(int32_t index) const { return children_.at(static_cast<size_t>(index)).get(); }

  // The first node, depth first (a node before its children), whose class address equals the given
  // one (values of the same class that are equal); nil when none.
  TFormLoadOptions* FindNode(const TOMTypeAddr* class_addr);
  // The found node's role state; true when no node has the class.
  bool IsAllowed(const TOMTypeAddr* class_addr, int32_t role);
  // The form for an object of the class: the chosen form of the most derived class on the path
  // from this node that the object's class is or descends from; nil when none is chosen.
  const TOMFormAddr* FindForm(const TOMTypeAddr& class_addr, int32_t role) const;
  // Copies of the class addresses of every node, depth first, whose role is forbidden.
  std::unique_ptr<TValueList> ForbiddenClasses(int32_t role) const;
  // No role slot of any node is set: such options are not stored.
  bool IsDefault() const;

  // The blob layout above; LoadFromBlob replaces the tree and normalizes it. A blob that is no
  // record of the layout raises the maker's and the value cells' errors; a tree deeper than
  // kFormOptionsMaxDepth raises "Слишком глубокое дерево настроек форм".
  void LoadFromBlob(const PObj blob);
  // A new packed blob (the caller's).
  PObj SaveToBlob() const;
  // The same on the maker's current record; Read appends the children it reads.
  void Read(TObjMaker& maker);
  void Write(TObjMaker& maker) const;

  // Brings the tree in line with the class hierarchy: children without a class, or whose class no
  // longer exists, are removed; each direct descendant class without a child node gets a new one
  // (CreateForClass), appended in IDT order; then every child is normalized. Choices for classes
  // that still exist stay where they are.
  void Normalize();

private:
  void ReadAt(TObjMaker& maker, int32_t depth);

  std::unique_ptr<TOMTypeAddr> class_addr_;
  std::unique_ptr<TClassSpecForms> role_forms_;  // never nil
  std::vector<std::unique_ptr<TFormLoadOptions>> children_;
};

// The options an entity keeps in its record as the named value "FormOptions" (the form buttons,
// grids and reference fields): nil when the record has none; a blob of another layout raises as
// LoadFromBlob does.
std::unique_ptr<TFormLoadOptions> ReadFormOptionsValue(TObjMaker& maker);
// Writes them only when they are not default (nil writes nothing).
void WriteFormOptionsValue(TObjMaker& maker, const TFormLoadOptions* options);

}  // namespace qx
