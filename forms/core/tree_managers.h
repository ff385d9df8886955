// Tree managers: non-visual components that turn the object model into the items of one tree
// control, keep every item bound to the address it shows (SetControlEntity) and answer which
// address is selected. A refill reconciles the items with the model: an item whose address is
// still offered is kept where it stands (with its expansion and selection), what is gone is freed,
// what is new is added at the end of its level. Items keep the model's order (identifiers); no
// sorting is applied.
//
// - TCustomTreeManager: the binding to the tree, Refill under the tree's update lock (released
//   also after an error), the selected value.
// - TOMTypeHierarchyTreeManager: the descendants of a root type (default "Класс"), filled eagerly
//   to the full depth.
// - TOMTreeManager: the attributes of a class, of an attribute's value type or of every type of
//   the model, with references, relation ends and elements, under a filter word (kTm* values);
//   one level is filled per expansion.
//
// Addresses bound to items stay owned by their items: a caller that keeps one copies it. The
// lists a caller hands over (DisabledAddrs, NoElementAttrs, FlipElementAddrs) stay the caller's
// and must outlive the refills. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "model/atoms/value_cells.h"
#include "model/om/om_addresses.h"
#include "platform/classes.h"

namespace qx {

// The name of a relation kind (TRelKind) as the designer shows it: "rkSingle" and so on; "?" beyond
// rkSingleInv.
const char* RelKindName(uint8_t kind);

class TOMAttr;
class TOMType;
class TQXCustomTree;
class TQXCustomTreeItem;
class TQXTreeItemList;
class TSignalConnections;

class TCustomTreeManager : public TComponent {
  QX_CLASS(TCustomTreeManager, TComponent)

public:
  explicit TCustomTreeManager(TComponent* owner);
  ~TCustomTreeManager() override;

  TQXCustomTree* Tree() const { return tree_; }
  // Binds the tree (not owned); a different one is stored and told to TreeChanged(previous).
  void SetTree(TQXCustomTree* tree);
  // Raises "Не указано дерево" without a tree; else FillItems(item) inside the tree's update lock.
  // Callers pass nil for the whole tree.
  void Refill(TQXCustomTreeItem* item = nullptr);
  // The address bound to the first selected item (owned by the item); nil when none.
  const TCustomValue* GetSelectedValue() const;
  // Selects the item that shows the entity or address (FindTreeItemOfEntity); none: no selection.
  void SelectValue(const TObject* value);
  // Made on first use; the manager owns it.
  TSignalConnections* Connections();

protected:
  // Nil: the whole tree; else the item's children.
  virtual void FillItems(TQXCustomTreeItem* item) = 0;
  virtual void TreeChanged(TQXCustomTree* /*previous*/) {}
  void Notification(TComponent* component, TComponentOperation operation) override;

private:
  TQXCustomTree* tree_ = nullptr;
  TSignalConnections* connections_ = nullptr;
};

// The descendants of Root, each level in model order (TOMType::NextChildType).
class TOMTypeHierarchyTreeManager : public TCustomTreeManager {
  QX_CLASS(TOMTypeHierarchyTreeManager, TCustomTreeManager)

public:
  // Root: "Класс".
  explicit TOMTypeHierarchyTreeManager(TComponent* owner);
  ~TOMTypeHierarchyTreeManager() override;

  const TOMTypeAddr* Root() const { return root_.get(); }
  // Takes the address over; the next Refill shows its descendants.
  void SetRoot(std::unique_ptr<TOMTypeAddr> root);
  // True: the root itself is the one top item.
  bool ShowRoot = false;
  // A type it refuses is left out with its whole subtree.
  std::function<bool(TOMType* type)> OnFilterType;

  // The selected item's type address (owned by the item); nil when none.
  const TOMTypeAddr* GetSelectedTypeAddr() const;
  // Selects the item of the type with its ancestors expanded; none: no selection.
  void SelectType(const TOMTypeAddr* type_addr);

protected:
  void FillItems(TQXCustomTreeItem* item) override;

private:
  // The level (a tree or an item) below the type, then each of its items from its own type.
  void FillBelow(TObject* parent, TOMType* type);

  std::unique_ptr<TOMTypeAddr> root_;
};

// Values of TOMTreeManager::Flags (callers combine values, never bit numbers).
enum : uint32_t {
  kTmDebugCaptions = 1,           // relation captions with kind, elements and multiplicity
  kTmReadOnly = 2,                // read-only attributes
  kTmSuperclassLinks = 4,         // relations whose value type is the Superclass
  kTmPlain = 8,                   // plain and sorting attributes; type items have children
  kTmDirect = 16,                 // direct relation ends
  kTmBackward = 32,               // backward relation ends
  kTmElements = 64,               // element items
  kTmEmbeddingDirect = 128,       // direct ends of embeddings
  kTmEmbeddingBackward = 256,     // backward ends of embeddings
  kTmSingle = 512,                // single-valued relation ends; single references expand
  kTmSorting = 2048,              // sorting attributes
  kTmExpandDirect = 4096,         // direct ends expand into their value type
  kTmExpandBackward = 8192,       // backward ends expand
  kTmExpandEmbeddingDirect = 16384,
  kTmExpandEmbeddingBackward = 32768,
};

// The caption of element -1 of a transfer reference.
inline constexpr char kFlipElementCaption[] = "[ Элемент-перевёртыш ]";

class TOMTreeManager : public TCustomTreeManager {
  QX_CLASS(TOMTreeManager, TCustomTreeManager)

public:
  // OnIsItemEnabled = IsItemEnabled; the tree's selecting test = CanSelectItem.
  explicit TOMTreeManager(TComponent* owner);
  ~TOMTreeManager() override;

  uint32_t Flags = 0;
  // Whose children make the top level: a type (its attributes), an attribute address (what lies
  // below it) or nil (every type of the model). Taken over.
  const TCustomValue* RootAddr() const { return root_addr_.get(); }
  void SetRootAddr(std::unique_ptr<TCustomValue> root_addr);
  // Items of an equal address are disabled; one without children is not shown at all.
  const std::vector<const TCustomValue*>* DisabledAddrs = nullptr;
  // The element items of these attributes are never shown.
  const std::vector<const TOMAttrAddr*>* NoElementAttrs = nullptr;
  // These attributes' element items begin with element -1.
  const std::vector<const TOMAttrAddr*>* FlipElementAddrs = nullptr;
  // No attribute item has children, and an item whose address is already selected cannot be
  // selected once more.
  bool ClassMode = false;

  // Asked for every candidate child address after the built-in checks.
  std::function<bool(const TCustomValue* addr)> OnFilterAddr;
  // Whether the item is enabled (selectable).
  std::function<bool(TQXCustomTreeItem* item)> OnIsItemEnabled;
  std::function<void(TOMTreeManager* manager)> OnSelectionChanged;

  // Copies of the selected items' addresses in selection order (element -1 stored as 0, in the
  // address and every step of its path); owned by the manager, valid until the selection changes.
  const TValueList& GetSelectedAddrs();

  // True unless the item's address equals one in DisabledAddrs.
  bool IsItemEnabled(TQXCustomTreeItem* item) const;
  // In class mode refuses an item whose address is already among the selected ones.
  void CanSelectItem(TQXCustomTreeItem* item, bool& allow);
  // Fills the item's level when it expands; without children it loses its has-children mark.
  virtual void ExpandItem(TQXCustomTreeItem* item, bool& expand);

  // Whether the address has a child; with a list, owned copies of all of them in order.
  bool CollectChildren(const TCustomValue* addr, std::vector<std::unique_ptr<TCustomValue>>* list);
  // Both nil, or equal values (an attribute address's element included).
  static bool SameAddr(const TCustomValue* a, const TCustomValue* b);

protected:
  void FillItems(TQXCustomTreeItem* item) override;
  void TreeChanged(TQXCustomTree* previous) override;

private:
  void FillLevel(TQXTreeItemList* level, TObject* parent, const TCustomValue* addr);
  int32_t ChildCount(const TCustomValue* addr, TOMAttr* attr);
  bool ShowsElements(TOMAttr* attr, const TOMAttrAddr& addr) const;
  bool AcceptAddr(const TCustomValue* addr);
  bool IsAddrVisible(const TCustomValue* addr);
  bool IsDisabled(const TCustomValue* addr) const;
  bool IsFlipped(const TOMAttrAddr& addr) const;
  // level_addr: the address whose children the item's level holds.
  void ShowAddrOnItem(const TCustomValue* addr, const TCustomValue* level_addr, TQXCustomTreeItem* item);
  void TreeSelectionChanged(TObject* sender, intptr_t param);

  std::unique_ptr<TCustomValue> root_addr_;
  std::unique_ptr<TValueList> selected_addrs_;
};

}  // namespace qx
