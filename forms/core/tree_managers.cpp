/*
 * Keeps the items of one tree control in step with the object model by matching each existing item
 * to a model address, reusing the matches, freeing the rest and creating what is new. Refill takes
 * the update lock and hands over to FillItems, which either descends the whole type hierarchy at
 * once or fills a single level of attributes. In the second case later levels are filled from the
 * tree's expanding event, and items already open are refilled recursively. The address bound to an
 * item is the shared state: matching, selection, disabling and deeper fills read it back. A tree
 * must be set before Refill is called.
 */
#include "forms/core/tree_managers.h"

#include <algorithm>

#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "forms/core/entity_icons.h"
#include "foundation/cells/errors.h"
#include "foundation/components/signals.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "platform/format.h"
#include "platform/scope_close.h"

namespace qx {

namespace {

// The text colour of a disabled item.
constexpr TColor kDisabledItemColor = 0x808080;


std::unique_ptr<TCustomValue> CloneOrNil(const TCustomValue* value) {
  return value != nullptr ? value->Clone() : nullptr;
}

// The items of a level, each freed in turn; what a free takes with it leaves the list first.
void FreeItems(std::vector<TQXCustomTreeItem*>& items) {
  // The loop variable is a reference, so each freed slot in the caller's list becomes nil instead
  // of keeping a dangling pointer.
  for (TQXCustomTreeItem*& item : items) {
    delete item;
    item = nullptr;
  }
}

// Runs the body inside the tree's update lock, released also when the body raises.
template <class F>
void LockedTree(TQXCustomTree* tree, F&& body) {
  TUpdateScope update(tree);
  body();
}

// Sets both the selectable state and the grey text. The early return avoids a needless Changed: an
// enabled item without a colour override is already right, and a disabled one is right only if its
// override is the disabled colour. A disabled item overridden with another colour is therefore
// repainted grey, and enabling an item drops whatever override it had.
void ShowEnabled(TQXCustomTreeItem* item, bool enabled) {
  item->SetUnselectable(!enabled);
  if (auto* tree_item = dynamic_cast<TQXTreeItem*>(item)) {
    TQXTextContainer* text = tree_item->GetTextContainer();
    if (text->ColorOverride == !enabled && (enabled || text->OverrideColor == kDisabledItemColor)) return;
    text->ColorOverride = !enabled;
    text->OverrideColor = kDisabledItemColor;
    item->Changed();
  }
}

// ChildCount lets such a reference expand into its class like a single-valued relation. An
// attribute without a value type is refused before its declaration is read.
bool IsSingleUserRef(const TOMAttr& attr) {
  return !attr.Decl->IsMulti() && attr.ValueType != nullptr && attr.ValueType->Decl->IsUserClass();
}

}  // namespace

// The kind is an index into the table, so the order of the names must follow the numeric values:
// kind 1 gives "rkSingle", kind 9 the last name, and 10 or more "?".
const char* RelKindName(uint8_t kind) {
  static const char* const names[] = {"rkBUNG",    "rkSingle",      "rkEmbedding", "rkAccordance", "rkChain",
                                      "rkChaotic", "rkEnumeration", "rkInternal",  "rkTransfer",   "rkSingleInv"};
  return kind < std::size(names) ? names[kind] : "?";
}

// --- TCustomTreeManager ---

TCustomTreeManager::TCustomTreeManager(TComponent* owner) : TComponent(owner) {}

// Withdraws the request for a free notification, so a tree that lives longer does not notify a
// destroyed manager.
TCustomTreeManager::~TCustomTreeManager() {
  if (tree_ != nullptr) tree_->RemoveFreeNotification(this);
}

// The new tree is stored before TreeChanged runs, so an override sees the new one through Tree()
// and the old one through its argument. Setting the same tree again does nothing, which also keeps
// its free notification registered just once.
void TCustomTreeManager::SetTree(TQXCustomTree* tree) {
  if (tree == tree_) return;
  TQXCustomTree* previous = tree_;
  if (previous != nullptr) previous->RemoveFreeNotification(this);
  tree_ = tree;
  if (tree_ != nullptr) tree_->FreeNotification(this);
  TreeChanged(previous);
}

// The tree can be destroyed first. The pointer is then cleared, so later calls see no tree, and
// the connections are dropped. TreeChanged is not called here, because there is no longer a tree
// to take handlers off.
void TCustomTreeManager::Notification(TComponent* component, TComponentOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove && component == tree_) {
    tree_ = nullptr;
    if (connections_ != nullptr) connections_->DisconnectAll();
  }
}

// The FillItems overrides use Tree() without testing it and rely on this check.
void TCustomTreeManager::Refill(TQXCustomTreeItem* item) {
  if (tree_ == nullptr) RaiseError("Не указано дерево");
  LockedTree(tree_, [&] { FillItems(item); });
}

const TCustomValue* TCustomTreeManager::GetSelectedValue() const {
  TQXCustomTreeItem* item = tree_ != nullptr ? tree_->GetSelected() : nullptr;
  return item != nullptr ? GetControlEntity(item) : nullptr;
}

// A nil value, or one that no item shows, clears the selection rather than leaving the old one.
void TCustomTreeManager::SelectValue(const TObject* value) {
  if (tree_ == nullptr) return;
  tree_->SetSelected(value != nullptr ? FindTreeItemOfEntity(*tree_, value) : nullptr);
}

TSignalConnections* TCustomTreeManager::Connections() {
  if (connections_ == nullptr) connections_ = new TSignalConnections(this);
  return connections_;
}

// --- TOMTypeHierarchyTreeManager ---

TOMTypeHierarchyTreeManager::TOMTypeHierarchyTreeManager(TComponent* owner)
    : TCustomTreeManager(owner), root_(TOMTypeAddr::CreateFor(kIDTClassRoot)) {}

TOMTypeHierarchyTreeManager::~TOMTypeHierarchyTreeManager() = default;

// Only stores the address; the tree keeps its present items until the next Refill. Nil is accepted
// and makes that Refill empty the tree.
void TOMTypeHierarchyTreeManager::SetRoot(std::unique_ptr<TOMTypeAddr> root) { root_ = std::move(root); }

const TOMTypeAddr* TOMTypeHierarchyTreeManager::GetSelectedTypeAddr() const {
  return dynamic_cast<const TOMTypeAddr*>(GetSelectedValue());
}

// The ancestors are expanded before the item is selected, so the selected item is not left inside
// a collapsed branch. A type without an item clears the selection.
void TOMTypeHierarchyTreeManager::SelectType(const TOMTypeAddr* type_addr) {
  if (Tree() == nullptr) return;
  TQXCustomTreeItem* item = type_addr != nullptr ? FindTreeItemOfEntity(*Tree(), type_addr) : nullptr;
  if (item != nullptr) item->ExpandParents();
  Tree()->SetSelected(item);
}

// With an item, only the levels below it are rebuilt, and an item not bound to a resolvable type
// is left as it is. Without one, the top level is rebuilt from the root according to ShowRoot.
void TOMTypeHierarchyTreeManager::FillItems(TQXCustomTreeItem* item) {
  TOMGlobal* global = OMGlobal();
  if (global == nullptr) return;
  if (item != nullptr) {
    const auto* addr = dynamic_cast<const TOMTypeAddr*>(GetControlEntity(item));
    if (TOMType* type = addr != nullptr ? global->TypeByAddr(*addr) : nullptr) FillBelow(item, type);
    return;
  }
  TOMType* root = root_ != nullptr ? global->TypeByAddr(*root_) : nullptr;
  // A root that no longer resolves empties the tree. The items are copied to a list before the
  // first is freed, so the index loop does not run over a level that is losing items.
  if (root == nullptr) {
    std::vector<TQXCustomTreeItem*> gone;
    for (int32_t i = 0; i < Tree()->Items()->Count(); ++i) gone.push_back(Tree()->Items()->GetItem(i));
    FreeItems(gone);
    return;
  }
  // The root's children become the top items. A root item left from a fill with ShowRoot on
  // matches none of them, so FillBelow frees it, and the reverse switch is handled by the loop
  // further down.
  if (!ShowRoot) {
    FillBelow(Tree(), root);
    return;
  }
  // The root as the one top item, kept when it is already there.
  TQXTreeItemList* top = Tree()->Items();
  TQXCustomTreeItem* root_item = nullptr;
  std::vector<TQXCustomTreeItem*> gone;
  for (int32_t i = 0; i < top->Count(); ++i) {
    TQXCustomTreeItem* candidate = top->GetItem(i);
    // Only the first item bound to the root is kept; a second one with the same address goes with
    // the rest.
    if (root_item == nullptr && CustomValuesEqual(GetControlEntity(candidate), root->Address()))
      root_item = candidate;
    else
      gone.push_back(candidate);
  }
  FreeItems(gone);
  if (root_item == nullptr) root_item = new TQXTreeItem(Tree(), "", "");
  // Done for a kept item as well, so a changed caption or icon of the type reaches the screen.
  SetControlEntity(root_item, root, kEntityIcon | kEntityCaption | kEntityBind);
  FillBelow(root_item, root);
}

// Reconciles one level, then recurses, so a single call covers the whole subtree. The parent is
// either the tree itself or an item; the comparison with Tree() decides which, and anything else
// must be an item for the cast to hold.
void TOMTypeHierarchyTreeManager::FillBelow(TObject* parent, TOMType* type) {
  TQXTreeItemList* level = parent == Tree() ? Tree()->Items() : static_cast<TQXCustomTreeItem*>(parent)->EnsureChildList();
  std::vector<TQXCustomTreeItem*> leftovers;
  for (int32_t i = 0; i < level->Count(); ++i) leftovers.push_back(level->GetItem(i));
  std::vector<std::pair<TQXCustomTreeItem*, TOMType*>> shown;
  // Starting from nil yields the first child, and each call moves on from the one before until
  // there are no more.
  for (TOMType* child = nullptr; type->NextChildType(child);) {
    // A refused type is not added to the shown pairs, so its descendants are never visited. An
    // item it had from an earlier fill stays among the leftovers and is freed with its subtree.
    if (OnFilterType && !OnFilterType(child)) continue;
    auto it = std::find_if(leftovers.begin(), leftovers.end(), [&](TQXCustomTreeItem* item) {
      return item != nullptr && CustomValuesEqual(GetControlEntity(item), child->Address());
    });
    TQXCustomTreeItem* item = nullptr;
    if (it != leftovers.end()) {
      item = *it;
      // A matched item leaves the leftovers at once, which both saves it from being freed and
      // stops a second child from claiming it.
      leftovers.erase(it);
    } else {
      item = new TQXTreeItem(parent, "", "");
    }
    SetControlEntity(item, child, kEntityIcon | kEntityCaption | kEntityBind);
    shown.emplace_back(item, child);
  }
  FreeItems(leftovers);
  // The wrappers stay valid: filling reads the model and changes nothing in it.
  for (const auto& [item, child] : shown) FillBelow(item, child);
}

// --- TOMTreeManager ---

TOMTreeManager::TOMTreeManager(TComponent* owner) : TCustomTreeManager(owner) {
  // A default that callers may replace. FillLevel treats an empty function as every item being
  // enabled, so clearing it also switches off the disabling by DisabledAddrs.
  OnIsItemEnabled = [this](TQXCustomTreeItem* item) { return IsItemEnabled(item); };
}

TOMTreeManager::~TOMTreeManager() {
  // The tree may outlive its manager: its events must not call into a freed one.
  if (Tree() != nullptr) {
    Tree()->OnExpanding = nullptr;
    Tree()->OnSelecting = nullptr;
  }
}

// Takes effect at the next Refill; items already shown are not touched here.
void TOMTreeManager::SetRootAddr(std::unique_ptr<TCustomValue> root_addr) { root_addr_ = std::move(root_addr); }

bool TOMTreeManager::SameAddr(const TCustomValue* a, const TCustomValue* b) {
  // Equals of an attribute address already holds its element.
  return CustomValuesEqual(a, b);
}

bool TOMTreeManager::IsDisabled(const TCustomValue* addr) const {
  if (DisabledAddrs == nullptr || addr == nullptr) return false;
  return std::any_of(DisabledAddrs->begin(), DisabledAddrs->end(),
                     [&](const TCustomValue* disabled) { return CustomValuesEqual(disabled, addr); });
}

// Elements take part in the comparison. Both callers ask for an address with element 0, so an
// entry has to name the attribute with element 0 to match.
bool TOMTreeManager::IsFlipped(const TOMAttrAddr& addr) const {
  if (FlipElementAddrs == nullptr) return false;
  return std::any_of(FlipElementAddrs->begin(), FlipElementAddrs->end(),
                     [&](const TOMAttrAddr* flip) { return flip != nullptr && flip->Equals(addr); });
}

// Elements are offered for an attribute that declares some, or for a backward relation end with a
// multiplicity above 1, and only under kTmElements. NoElementAttrs can then veto single
// attributes.
bool TOMTreeManager::ShowsElements(TOMAttr* attr, const TOMAttrAddr& addr) const {
  if ((Flags & kTmElements) == 0) return false;
  if (attr->Decl->ElementCount <= 0 && !(attr->IsBackward() && attr->RelationMultiplicity() > 1)) return false;
  if (NoElementAttrs == nullptr) return true;
  // The attribute, whatever element the address names.
  return std::none_of(NoElementAttrs->begin(), NoElementAttrs->end(), [&](const TOMAttrAddr* entry) {
    if (entry == nullptr) return false;
    // The copy takes over the entry's element, so only the path and the attribute decide: an entry
    // with element 2 also vetoes an address with element 0. A copy is needed because the address
    // itself must not change.
    std::unique_ptr<TOMAttrAddr> whole = addr.Clone();
    whole->Elem = entry->Elem;
    return entry->Equals(*whole);
  });
}

// Returns the upper bound of the positions that CollectChildren walks, not the number of visible
// children: slots may be empty, deleted or filtered out. A result of 0 closes the address. The
// global model is used without a test, so callers must have checked it.
int32_t TOMTreeManager::ChildCount(const TCustomValue* addr, TOMAttr* attr) {
  TOMGlobal* global = OMGlobal();
  if (addr == nullptr) return global->TypeCount();
  if (attr == nullptr) {
    auto* type = dynamic_cast<TOMType*>(global->EntityByAddr(addr));
    if (type == nullptr) return 0;
    // kTmSingle is not part of this mask: Flags of 512 alone leave a type without children, while
    // 520 (512 + 8) opens all its slots to the later filter.
    return (Flags & (kTmPlain | kTmDirect | kTmBackward | kTmSorting)) != 0 ? type->AttrSlotCount() : 0;
  }
  const auto& attr_addr = static_cast<const TOMAttrAddr&>(*addr);
  const bool relation = attr->IsRelation();
  // A non-relation attribute with elements offers only these at element 0, or nothing when they
  // are hidden. Its value type can be reached only from an address that names an element.
  if (attr_addr.Elem == 0 && attr->Decl->ElementCount > 0 && !relation)
    return ShowsElements(attr, attr_addr) ? attr->Decl->ElementCount : 0;
  const bool single_ref = IsSingleUserRef(*attr);
  if (!relation && !single_ref) return 0;
  if (attr_addr.Elem == 0 && ShowsElements(attr, attr_addr))
    return attr->RelationMultiplicity() + (IsFlipped(attr_addr) ? 1 : 0);
  const bool direct = attr->IsDirect();
  const bool backward = attr->IsBackward();
  const bool embedding = relation && attr->RelKind() == rkEmbedding;
  // A first gate for embeddings, not a replacement for the general test below. For a multi-valued
  // direct embedding 16384 alone passes here but still gives 0; together with 4096 (20480) it
  // expands.
  if (embedding && !(direct && (Flags & kTmExpandEmbeddingDirect) != 0) &&
      !(backward && (Flags & kTmExpandEmbeddingBackward) != 0))
    return 0;
  const bool single = (relation && !attr->Decl->IsMulti()) || single_ref;
  // One reason is enough. kTmSingle opens a single-valued relation or a single reference whatever
  // its direction.
  const bool expands = (direct && (Flags & kTmExpandDirect) != 0) || (backward && (Flags & kTmExpandBackward) != 0) ||
                       ((Flags & kTmSingle) != 0 && single);
  return expands && attr->ValueType != nullptr ? attr->ValueType->AttrSlotCount() : 0;
}

// A disabled address stays visible as the way to its children. The probe comes back here for each
// candidate attribute below, so a chain of disabled addresses is followed down until something can
// be shown or the branch is exhausted.
bool TOMTreeManager::IsAddrVisible(const TCustomValue* addr) {
  return !IsDisabled(addr) || CollectChildren(addr, nullptr);
}

// The caller's filter is asked last, so it sees only addresses that passed the visibility test.
// Types and attributes come through here; element children are taken without it.
bool TOMTreeManager::AcceptAddr(const TCustomValue* addr) {
  if (!IsAddrVisible(addr)) return false;
  return !OnFilterAddr || OnFilterAddr(addr);
}

// Works in two modes. With a list it gathers every child; without one it only answers whether a
// child exists and stops at the first. Both run the same filters, so the has-children mark agrees
// with what an expansion later shows.
bool TOMTreeManager::CollectChildren(const TCustomValue* addr, std::vector<std::unique_ptr<TCustomValue>>* list) {
  TOMGlobal* global = OMGlobal();
  if (global == nullptr) return false;
  bool found = false;
  auto take = [&](std::unique_ptr<TCustomValue> child) {
    found = true;
    if (list != nullptr) list->push_back(std::move(child));
    return list == nullptr;  // without a list the first one is enough
  };
  if (addr == nullptr) {
    const int32_t count = ChildCount(nullptr, nullptr);
    // Identifiers start at 1 and the count is included. Positions without a live type are skipped,
    // so the result may be shorter than the count.
    for (int32_t idt = 1; idt <= count; ++idt) {
      TOMType* type = global->TypeByID(idt);
      if (type == nullptr || type->IsDeleted()) continue;
      std::unique_ptr<TCustomValue> child = type->Address()->Clone();
      // The order matters: AcceptAddr reads the address before take moves it away. A refused copy
      // is freed at the end of the pass.
      if (AcceptAddr(child.get()) && take(std::move(child))) return true;
    }
    return found;
  }
  TOMEntity* entity = global->EntityByAddr(addr);
  // A read-only entity has no children even under kTmReadOnly; that flag only lets a read-only
  // attribute itself be listed.
  if (entity == nullptr || entity->IsDeleted() || entity->IsReadOnly()) return false;
  auto* attr = dynamic_cast<TOMAttr*>(entity);
  auto* type = dynamic_cast<TOMType*>(entity);
  if (ClassMode && attr != nullptr) {
    if (list != nullptr) list->clear();
    return false;
  }
  const auto* attr_addr = attr != nullptr ? static_cast<const TOMAttrAddr*>(addr) : nullptr;
  const bool elements = attr != nullptr && attr_addr->Elem == 0 && ShowsElements(attr, *attr_addr);
  const bool flipped = elements && IsFlipped(*attr_addr);
  const int32_t count = ChildCount(addr, attr);
  for (int32_t i = 1; i <= count; ++i) {
    if (elements) {
      std::unique_ptr<TOMAttrAddr> child = attr_addr->Clone();
      // With a flip entry the positions shift by one. A relation of multiplicity 3 has a count of
      // 4, and positions 1, 2, 3, 4 become elements -1, 1, 2, 3; without the entry position and
      // element are the same.
      child->Elem = flipped ? (i == 1 ? -1 : i - 1) : i;
      if (take(std::move(child))) return true;
      continue;
    }
    // Below an attribute the candidates are the attributes of its value type; below a type they
    // are its own. The rest of the loop treats both alike.
    TOMAttr* candidate = nullptr;
    if (attr != nullptr)
      candidate = attr->ValueType != nullptr ? attr->ValueType->AttrByID(i) : nullptr;
    else if (type != nullptr)
      candidate = type->AttrByID(i);
    // Attributes with identifiers 1 to 3 are never offered, whatever the flags say.
    if (candidate == nullptr || candidate->IsDeleted() || candidate->ID() <= 3) continue;
    const bool relation = candidate->IsRelation();
    if (relation && candidate->ValueType != nullptr && candidate->ValueType->Decl->IsSuperclass() &&
        (Flags & kTmSuperclassLinks) == 0)
      continue;
    if (candidate->IsReadOnly() && (Flags & kTmReadOnly) == 0) continue;
    const bool direct = candidate->IsDirect();
    const bool backward = candidate->IsBackward();
    // The embedding flags only lift a ban; the end must still pass the general test below. A
    // direct embedding is listed with 144 (128 + 16), but not with 16 alone.
    if (relation && candidate->RelKind() == rkEmbedding) {
      if (direct && (Flags & kTmEmbeddingDirect) == 0) continue;
      if (backward && (Flags & kTmEmbeddingBackward) == 0) continue;
    }
    // One matching group is enough, so a single-valued backward end is listed under kTmSingle even
    // when kTmBackward is off.
    const bool passes =
        (!relation && (Flags & kTmPlain) != 0) || (backward && (Flags & kTmBackward) != 0) ||
        (direct && (Flags & kTmDirect) != 0) || (candidate->IsRelationRole2() && (Flags & kTmSorting) != 0) ||
        (relation && !candidate->Decl->IsMulti() && (Flags & kTmSingle) != 0);
    if (!passes) continue;
    std::unique_ptr<TCustomValue> child;
    if (attr != nullptr) {
      // The attribute above becomes the last step of the path and the candidate takes its place.
      // From attribute 7, element 2, candidate 12 gives the old path plus step (7, 2), then
      // attribute 12 with element 0. Element 0 lets the new address offer elements of its own.
      std::unique_ptr<TOMAttrAddr> below = attr_addr->Clone();
      below->AddStep(attr_addr->IDA, attr_addr->Elem);
      below->IDA = candidate->ID();
      below->Elem = 0;
      child = std::move(below);
    } else {
      child = candidate->Address()->Clone();
    }
    if (AcceptAddr(child.get()) && take(std::move(child))) return true;
  }
  return found;
}

// Draws the item and binds it to the address. FillLevel calls this for new and kept items alike,
// so captions follow the model. An item for an attribute address must be a TQXTreeItem, since it
// is cast without a test.
void TOMTreeManager::ShowAddrOnItem(const TCustomValue* addr, const TCustomValue* level_addr, TQXCustomTreeItem* item) {
  TOMGlobal* global = OMGlobal();
  TOMEntity* entity = global != nullptr ? global->EntityByAddr(addr) : nullptr;
  auto* attr = dynamic_cast<TOMAttr*>(entity);
  if (attr == nullptr) {
    // A type or a form: its icon, caption and address.
    SetControlEntity(item, addr, kEntityIcon | kEntityCaption | kEntityBind);
    return;
  }
  auto* tree_item = static_cast<TQXTreeItem*>(item);
  const auto& attr_addr = static_cast<const TOMAttrAddr&>(*addr);
  const bool backward = attr->IsBackward();
  const bool has_elements = attr->Decl->ElementCount > 0 || (backward && attr->RelationMultiplicity() > 1);
  // The level's own address: the parent item's, or the root's for the top level.
  const auto* parent_attr = dynamic_cast<const TOMAttrAddr*>(level_addr);
  // An element row is recognised by comparing it with its level: it names an element while the
  // attribute above has element 0. An address with an element in any other place falls through and
  // gets the attribute's full name.
  if (has_elements && attr_addr.Elem != 0 && parent_attr != nullptr && parent_attr->Elem == 0) {
    std::string caption = kFlipElementCaption;
    if (attr_addr.Elem > 0) {
      TOMAttr* names = attr;
      // For a backward end other than an embedding the element names come from the opposite
      // attribute, when there is one; otherwise the attribute's own names serve.
      if (backward && attr->RelKind() != rkEmbedding)
        if (TOMAttr* opposite = attr->OppositeAttr()) names = opposite;
      caption = names->Decl->ElementName(attr_addr.Elem);
    }
    tree_item->GetTextContainer()->SetText(caption);
    SetControlEntity(item, addr, kEntityBind);
    return;
  }
  // The icon comes from the attribute, but the binding at the end uses the address, because only
  // the address carries the path that deeper fills and GetSelectedAddrs need.
  SetControlEntity(item, attr, kEntityIcon);
  std::string caption = attr->Decl->FullName();
  if (attr->IsRelation() && (Flags & kTmDebugCaptions) != 0) {
    tree_item->GetFirstValue()->GetImageContainer(2)->SetImageName(attr->IsDirect() ? "link2" : "link1");
    const uint8_t kind = attr->RelKind();
    // The level is printed as a constant 0. An attribute X of kind 4 with 2 elements and
    // multiplicity 3 reads "X <rkChain-[level:0 SVC:2 кратн:3]>".
    caption = Format("%s <%s-[level:%d SVC:%d кратн:%d]>", caption,
                     RelKindName(kind), 0, attr->Decl->ElementCount,
                     static_cast<int32_t>(attr->RelationMultiplicity()));
  }
  tree_item->GetTextContainer()->SetText(caption);
  SetControlEntity(item, addr, kEntityBind);
}

// The tree's handlers are set on every fill, so a newly bound tree reacts to expanding only after
// its first Refill, and handlers set there by others are replaced. An item bound to no address is
// left alone.
void TOMTreeManager::FillItems(TQXCustomTreeItem* item) {
  Tree()->OnExpanding = [this](TQXCustomTreeItem* expanding, bool& expand) { ExpandItem(expanding, expand); };
  Tree()->OnSelecting = [this](TQXCustomTreeItem* selecting, bool& allow) { CanSelectItem(selecting, allow); };
  if (item != nullptr) {
    if (GetControlEntity(item) == nullptr) return;
    item->EnsureChildList();
    FillLevel(item->Children(), item, GetControlEntity(item));
  } else {
    FillLevel(Tree()->Items(), Tree(), root_addr_.get());
  }
}

// The children are collected before any item is touched. The address may belong to the parent
// item, which stays alive because only items of this level are freed. The update lock is taken
// again inside the one Refill holds.
void TOMTreeManager::FillLevel(TQXTreeItemList* level, TObject* parent, const TCustomValue* addr) {
  std::vector<std::unique_ptr<TCustomValue>> children;
  CollectChildren(addr, &children);
  LockedTree(Tree(), [&] {
    std::vector<TQXCustomTreeItem*> leftovers;
    leftovers.reserve(static_cast<size_t>(level->Count()));
    for (int32_t i = 0; i < level->Count(); ++i) leftovers.push_back(level->GetItem(i));
    // The items mostly come back in their order: the search starts after the last one found.
    size_t cursor = 0;
    std::vector<TQXCustomTreeItem*> kept_expanded;
    for (const std::unique_ptr<TCustomValue>& child : children) {
      TQXCustomTreeItem* item = nullptr;
      // The search wraps round and skips slots already taken. With items A, B, C, D and children
      // A, C, D: A is found at 0, C at 2 after passing B, and D at 3 on the first try. An empty
      // list never enters the loop, so there is no division by zero.
      for (size_t n = 0; n < leftovers.size() && item == nullptr; ++n) {
        const size_t at = (cursor + n) % leftovers.size();
        if (leftovers[at] != nullptr && SameAddr(GetControlEntity(leftovers[at]), child.get())) {
          item = leftovers[at];
          leftovers[at] = nullptr;
          cursor = at + 1;
        }
      }
      if (item != nullptr && item->Expanded() && item->Children() != nullptr) kept_expanded.push_back(item);
      if (item == nullptr) item = new TQXTreeItem(parent, "", "");
      ShowAddrOnItem(child.get(), addr, item);
      // Only a probe, since the level below is not filled yet; it lets the item show that it can
      // be expanded.
      item->SetHasChildren(CollectChildren(child.get(), nullptr));
      // Must follow ShowAddrOnItem, because the default test reads the address bound to the item.
      ShowEnabled(item, !OnIsItemEnabled || OnIsItemEnabled(item));
    }
    // What remains matched no child. This includes items a caller added without an address, so
    // they do not survive a refill of their level.
    std::erase(leftovers, nullptr);
    FreeItems(leftovers);
    // What an open item shows is brought in step too, so nothing gone stays on the screen.
    for (TQXCustomTreeItem* item : kept_expanded) FillLevel(item->Children(), item, GetControlEntity(item));
  });
}

// The level is filled anew on each expansion, so it reflects the model at that moment. The mark
// set earlier by the probe may be out of date by then, and is removed if nothing came of it.
void TOMTreeManager::ExpandItem(TQXCustomTreeItem* item, bool& expand) {
  // An item bound to no address (one the caller added) has no level of the model below it.
  if (!expand || Tree() == nullptr || GetControlEntity(item) == nullptr) return;
  item->EnsureChildList();
  FillLevel(item->Children(), item, GetControlEntity(item));
  if (item->GetChildCount() == 0) item->SetHasChildren(false);
}

bool TOMTreeManager::IsItemEnabled(TQXCustomTreeItem* item) const { return !IsDisabled(GetControlEntity(item)); }

// Built on the first call after a selection change and kept until the next one. The addresses are
// copied because the originals belong to items that a refill may free. Without a tree the list is
// empty.
const TValueList& TOMTreeManager::GetSelectedAddrs() {
  if (selected_addrs_ != nullptr) return *selected_addrs_;
  selected_addrs_ = std::make_unique<TValueList>();
  if (Tree() == nullptr) return *selected_addrs_;
  for (TQXCustomTreeItem* item : Tree()->Selection()) {
    std::unique_ptr<TCustomValue> copy = CloneOrNil(GetControlEntity(item));
    if (copy == nullptr) continue;
    if (auto* attr_addr = dynamic_cast<TOMAttrAddr*>(copy.get())) {
      // Callers do not see element -1: an address of element -1 below a step with element -1 comes
      // out with 0 in both places.
      if (attr_addr->Elem == -1) attr_addr->Elem = 0;
      for (TOMPathStep& step : attr_addr->Steps)
        if (step.Elem == -1) step.Elem = 0;
    }
    selected_addrs_->Add(copy.release());
  }
  return *selected_addrs_;
}

// Can only withdraw permission, never grant it, so a refusal made earlier stands.
void TOMTreeManager::CanSelectItem(TQXCustomTreeItem* item, bool& allow) {
  if (!ClassMode || !allow) return;
  const TCustomValue* addr = GetControlEntity(item);
  const TValueList& selected = GetSelectedAddrs();
  for (int i = 0; i < selected.Count(); ++i)
    if (SameAddr(selected.Items(i), addr)) {
      allow = false;
      return;
    }
}

// The old tree's handlers capture this manager and must go before it is let go. Dropping all
// connections first leaves just one to the selection signal, that of the new tree.
void TOMTreeManager::TreeChanged(TQXCustomTree* previous) {
  if (previous != nullptr) {
    previous->OnExpanding = nullptr;
    previous->OnSelecting = nullptr;
  }
  Connections()->DisconnectAll();
  if (Tree() != nullptr)
    Connections()->Connect(Tree()->SelectionSignal(), SignalMethod<&TOMTreeManager::TreeSelectionChanged>(this));
}

void TOMTreeManager::TreeSelectionChanged(TObject*, intptr_t) {
  // Cleared before the callback, so a listener that calls GetSelectedAddrs gets the new selection;
  // references obtained earlier become invalid here.
  selected_addrs_.reset();
  if (OnSelectionChanged) OnSelectionChanged(this);
}

}  // namespace qx
