/*
 * Holds the model's types with their attributes, sockets and resources, and answers questions
 * about them: descent, free names, and which parent an inherited slot comes from. A declaration
 * registers its entities by UID, and entity and registry point at each other, so destruction and
 * replacement must undo both sides. Upward walks follow the parent lists of a type, while downward
 * walks go through the global declaration and find nothing until SetMDecl has set one. Changes of
 * parent lists move global counters, and the child index compares one of them to tell whether it
 * is still valid. The cursor walks start from nil, resume after the entity in the cursor and set
 * it back to nil at the end.
 */
#include "model/declared/declaration.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <unordered_set>

#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "model/declared/decl_attrs.h"
#include "platform/codepage.h"
#include "platform/exceptions.h"
#include "platform/format.h"
#include "platform/sysutils.h"

namespace qx {

namespace {

// Not an owner: SetMDecl leaves the previous declaration alive, and the destructor clears this
// only when it still points at the object being destroyed.
std::atomic<TDeclaration*> g_mdecl{nullptr};

// Made on first use and never destroyed, so it can still be written to while the program's statics
// are being torn down.
const TSysLog& DeclLog() {
  static const TSysLog* log = new TSysLog("omDeclaration");
  return *log;
}

}  // namespace

// --- TDeclEntity ---

TDeclEntity::~TDeclEntity() {
  // The pointer is nil for an entity that was displaced from its UID or has outlived its
  // declaration, so a dead registry is not touched here.
  if (registered_in_ != nullptr) registered_in_->Unregister(this);
}

// The UID is copied but the registration is not: the copy stays out of the registry until
// RegisterEntity is called for it, and would then compete with the source for the same UID.
void TDeclEntity::Assign(const TDeclEntity& source) {
  Deleted = source.Deleted;
  UID = source.UID;
  Revision = source.Revision;
  IsHidden = source.IsHidden;
}

bool TDeclEntity::SameFlags(const TDeclEntity& other) const {
  return Deleted == other.Deleted && IsHidden == other.IsHidden;
}

// These three accept nil, giving 0 or an empty string, so an unset reference can be passed without
// a test.
int32_t DeclEntityID(const TDeclEntity* entity) { return entity == nullptr ? 0 : entity->ID(); }
uint32_t EntityUID(const TDeclEntity* entity) { return entity == nullptr ? 0 : entity->UID; }
std::string EntityName(const TDeclEntity* entity) { return entity == nullptr ? std::string() : entity->EntityName(); }

// --- TTypeList ---

void TTypeList::AddByIDT(int32_t idt) { Add(TypeByIDOrNil(idt)); }

void TTypeList::AddUnique(TType* type) {
  if (!Contains(type)) Add(type);
}

void TTypeList::AddMaybeUnique(TType* type, bool unique) {
  if (unique) AddUnique(type);
  else Add(type);
}

// Adding a list to itself changes nothing, because each type is already present; the vector
// therefore does not grow while it is walked.
void TTypeList::AddAll(const TTypeList* list) {
  if (list == nullptr) return;
  for (TType* t : list->items_) AddUnique(t);
}

void TTypeList::Assign(const TTypeList* list) {
  // Without this test a self-assignment would clear the items before copying them.
  if (list == this) return;
  items_.clear();
  if (list != nullptr) items_ = list->items_;
  Touched();
}

namespace {
std::atomic<uint64_t> g_parent_lists_generation{0};
// Moves with every parent list change noted here and also when the global declaration is switched
// or destroyed, which the generation above does not notice.
std::atomic<uint64_t> g_ancestry_epoch{0};
void NoteAncestryChange() { g_ancestry_epoch.fetch_add(1, std::memory_order_acq_rel); }
}  // namespace

uint64_t TTypeList::ParentListsGeneration() { return g_parent_lists_generation.load(std::memory_order_acquire); }
// Returns the number of this very change: with the counter at 7 it becomes 8 and 8 is returned.
// The child index later compares such numbers with the generation it was built at.
uint64_t TTypeList::NoteParentListChange() {
  const uint64_t generation = g_parent_lists_generation.fetch_add(1, std::memory_order_acq_rel) + 1;
  NoteAncestryChange();
  return generation;
}
uint64_t AncestryEpoch() { return g_ancestry_epoch.load(std::memory_order_acquire); }

// Positions run from 1 to Count, but the error carries the zero-based index: Items(0) reports -1.
TType* TTypeList::Items(int32_t index) const {
  if (index < 1 || index > Count()) RaiseListIndexError(index - 1);
  return items_[static_cast<size_t>(index - 1)];
}

// Gives a position from 1, or 0 when the type is absent. NextParentMatching adds 1 to it, so an
// unknown cursor makes that walk start at the first parent.
int32_t TTypeList::IndexOf(const TType* type) const {
  const auto it = std::find(items_.begin(), items_.end(), type);
  return it == items_.end() ? 0 : static_cast<int32_t>(it - items_.begin()) + 1;
}

// Order does not matter and a nil list equals an empty one. Equal counts plus a one-way check are
// enough for lists without duplicates.
bool TTypeList::SameSet(const TTypeList* list) const {
  const int32_t other = list == nullptr ? 0 : list->Count();
  if (Count() != other) return false;
  for (int32_t i = 1; i <= other; ++i)
    if (!Contains(list->Items(i))) return false;
  return true;
}

bool TTypeList::Disjoint(const TTypeList* list) const {
  if (list == nullptr) return true;
  for (TType* t : items_)
    if (list->Contains(t)) return false;
  return true;
}

// --- TFuncLists ---

void TFuncLists::Add(int32_t key, TFunctional* func) {
  if (key < 1) RaiseListIndexError(key - 1);
  // Keys count from 1 and the table grows up to the largest one used. Adding under key 5 to an
  // empty table makes five places, four of them without a list until they are needed.
  if (Count() < key) lists_.resize(static_cast<size_t>(key));
  auto& list = lists_[static_cast<size_t>(key - 1)];
  if (!list) list = std::make_unique<std::vector<TFunctional*>>();
  list->push_back(func);
}

// A key out of range and a key in range that was never used both give nil, so the caller needs one
// test only.
const std::vector<TFunctional*>* TFuncLists::ListOf(int32_t key) const {
  if (key < 1 || key > Count()) return nullptr;
  return lists_[static_cast<size_t>(key - 1)].get();
}

// --- TType ---

TType::TType() : Attrs(std::make_unique<TAttrs>()), Resources(std::make_unique<TResources>()) {}

TType::~TType() {
  // The tables go first: their entities leave the registry while the type is still whole.
  Attrs.reset();
  Resources.reset();
  in_func_lists_.reset();
  CellFree(icon_);
}

// Copies the type's own values and its parent list. IDT and the attribute, resource and incoming
// function tables stay as they are. A source that is not a TType makes the cast throw before
// anything has changed.
void TType::Assign(const TDeclEntity& source) {
  const auto& s = dynamic_cast<const TType&>(source);
  TDeclEntity::Assign(s);
  if (&s == this) return;
  Name = s.Name;
  Kind = s.Kind;
  Ancestors.Assign(&s.Ancestors);
  PriorAnc = s.PriorAnc;
  Exactness = s.Exactness;
  // The icon is cloned because each type frees its own cell; a shared one would be freed twice.
  SetIcon(s.icon_ == nullptr ? nullptr : CellClone(s.icon_));
  // Copied as a pointer, so it goes on naming the source's attribute object.
  NameAttr = s.NameAttr;
  FormModify = s.FormModify;
  FormCreate = s.FormCreate;
  FormSelect = s.FormSelect;
  FormList = s.FormList;
  IOMask = s.IOMask;
  Task = s.Task;
  GUID = s.GUID;
  PrimaryAttr = s.PrimaryAttr;
}

// Takes ownership of the cell and frees the former one. Setting the same cell again must do
// nothing, or the type would keep a freed cell.
void TType::SetIcon(PCell cell) {
  if (cell == icon_) return;
  CellFree(icon_);
  icon_ = cell;
}

// A type counts as a descendant of itself, and nothing descends from nil. The search goes up
// through all parents, deleted ones included, and relies on the parent lists having no cycle.
bool TType::ISA(const TType* other) const {
  if (other == nullptr) return false;
  if (this == other) return true;
  for (int32_t i = 1; i <= Ancestors.Count(); ++i) {
    const TType* a = Ancestors.Items(i);
    if (a != nullptr && a->ISA(other)) return true;
  }
  return false;
}

// The default answers only for a nil or empty list. Nil entries in a filled list match nothing.
bool TType::ISAAny(const TTypeList* list, bool default_value) const {
  if (list == nullptr || list->Count() == 0) return default_value;
  for (int32_t i = 1; i <= list->Count(); ++i)
    if (ISA(list->Items(i))) return true;
  return false;
}

// Looks up from this type for the first one that x descends from. Parents are tried in list order
// and each branch is followed to its top before the next, so with several parents the result is
// the first found, not necessarily the one fewest steps away.
TType* TType::NearestAncestorOf(const TType* x) {
  if (x != nullptr && x->ISA(this)) return this;
  for (int32_t i = 1; i <= Ancestors.Count(); ++i) {
    TType* a = Ancestors.Items(i);
    if (a == nullptr) continue;
    if (TType* found = a->NearestAncestorOf(x)) return found;
  }
  return nullptr;
}

bool TType::IsClassRoot() const {
  const TDeclaration* d = MDecl();
  return d != nullptr && d->Types->ClassRoot() == this;
}

bool TType::IsStandardClass() const {
  const TDeclaration* d = MDecl();
  return d != nullptr && d->Types->StandardClassType() == this;
}

namespace {

// The direct parent with that IDT, else nil: an IDT kept in a field is honoured only while it
// names a parent.
TType* ParentOfIDT(const TTypeList& ancestors, int32_t idt) {
  if (idt == 0) return nullptr;
  for (int32_t i = 1; i <= ancestors.Count(); ++i) {
    TType* p = ancestors.Items(i);
    if (p != nullptr && p->IDT == idt) return p;
  }
  return nullptr;
}

}  // namespace

// Nil when PriorAnc is 0, when it names a type that is no longer a direct parent, or when that
// parent is deleted. A stale IDT thus has no effect.
TType* TType::PriorAncestor() const {
  TType* t = ParentOfIDT(Ancestors, PriorAnc);
  return t == nullptr || t->Deleted ? nullptr : t;
}

TAttr* TType::TypeAttr() const { return Attrs->ByID(1); }
TAttr* TType::DeletedAttr() const { return Attrs->ByID(2); }
TAttr* TType::ObjectAttr() const { return Attrs->Count() < 3 ? nullptr : Attrs->ByID(3); }

TAttr* TType::SuperObjectAttr() const {
  // For the type kIDTSuperclass itself the answer is nil, whatever its slot 4 holds.
  if (Attrs->Count() < 4 || IDT == kIDTSuperclass) return nullptr;
  return Attrs->ByID(4);
}

int32_t TType::AttrCount() const { return Attrs->Count(); }
bool TType::IDAInRange(int32_t ida) const { return Attrs->InRange(ida); }

// Visits live attributes in IDA order, inherited slots included. It resumes by the cursor's IDA,
// not its address, so flagging the current attribute as deleted does not upset the walk.
bool TType::NextAttr(TAttr*& cursor) const {
  for (int32_t i = cursor == nullptr ? 1 : cursor->IDA + 1; i <= Attrs->Count(); ++i) {
    if (Attrs->IsHole(i)) continue;
    TAttr* a = Attrs->ByID(i);
    if (a != nullptr && !a->Deleted) {
      cursor = a;
      return true;
    }
  }
  cursor = nullptr;
  return false;
}

TAttr* TType::FindAttrByName(std::string_view name) const { return FindAttrByNameExcept(name, nullptr); }

// The exception is matched by IDA, not by pointer, because a type and its descendants hold the
// same attribute in the same slot, possibly as different objects.
TAttr* TType::FindAttrByNameExcept(std::string_view name, const TAttr* except) const {
  TAttr* a = nullptr;
  while (NextAttr(a))
    if (a->Name == name && (except == nullptr || a->IDA != except->IDA)) return a;
  return nullptr;
}

TAttr* TType::FindAttrByGUID(std::string_view text) const {
  TAttr* a = nullptr;
  while (NextAttr(a))
    if (a->GUID == text) return a;
  return nullptr;
}

// A name is free only when this type and every live type below it lack it, since an attribute
// added here gets a slot in the descendants too.
bool TType::IsAttrNameFree(std::string_view name, const TAttr* except) const {
  TAttr* a = nullptr;
  while (NextAttr(a))
    if (a->Name == name && (except == nullptr || a->IDA != except->IDA)) return false;
  TType* child = nullptr;
  while (NextChildType(this, child))
    if (!child->IsAttrNameFree(name, except)) return false;
  return true;
}

namespace {

// Of the names IsAttrNameFree finds taken (the live attributes of the type and of every live type
// under it, but the one in Except's slot), those that are Base or begin with "Base ".
void CollectAttrNames(const TType* type, const TAttr* except, std::string_view base,
                      std::unordered_set<std::string_view>& names) {
  TAttr* a = nullptr;
  while (type->NextAttr(a)) {
    const std::string& name = a->Name;
    if (name.size() < base.size() || name.compare(0, base.size(), base) != 0) continue;
    // The space test drops mere prefixes: for the base "Price" the names "Price" and "Price 2" are
    // kept, "Prices" is not.
    if (name.size() > base.size() && name[base.size()] != ' ') continue;
    // The set holds views into the attributes' own names, so no attribute may be renamed or
    // destroyed while the set is in use.
    if (except == nullptr || a->IDA != except->IDA) names.insert(name);
  }
  TType* child = nullptr;
  while (NextChildType(type, child)) CollectAttrNames(child, except, base, names);
}

}  // namespace

namespace {

// The wanted base trimmed, else the one for an empty base.
std::string NameBase(std::string_view wanted_base, const char* empty_base) {
  // Trimming comes before the test, so a base of blanks alone also falls back to the default.
  std::string base = Trim(wanted_base);
  if (base.empty()) base = empty_base;
  return base;
}

// Base, else Base 1, Base 2 …: the first name the test finds free.
template <class Free>
std::string UniqueName(std::string_view wanted_base, const char* empty_base, Free free) {
  // With "Attr" and "Attr 1" taken the result is "Attr 2". The loop has no limit of its own and
  // ends because only finitely many names can be taken.
  const std::string base = NameBase(wanted_base, empty_base);
  if (free(base)) return base;
  for (int64_t n = 1;; ++n) {
    std::string name = base + " " + IntToStr(n);
    if (free(name)) return name;
  }
}

}  // namespace

void TType::UniqueAttrName(std::string_view base, const TAttr* except, std::string& result) const {
  // The taken names are gathered once: each numbered try is then one look-up, not a walk of the
  // type's attributes and its descendants' (a base named many times made that quadratic).
  std::unordered_set<std::string_view> taken;
  // The base is normalised here exactly as UniqueName does it; otherwise the set could lack the
  // very names the numbering tries.
  CollectAttrNames(this, except, NameBase(base, "Attr"), taken);
  // The name is complete before result is assigned, so base may be a view of result itself.
  result = UniqueName(base, "Attr", [&](const std::string& n) { return taken.count(n) == 0; });
}

// Without an explicit NameAttr this takes the first live attribute with Physic 0 whose type
// descends from the string type. If there is no global declaration, or it is still too short to
// hold the string type, string_type stays nil, nothing matches and the answer is nil.
TAttr* TType::DefaultNameAttr() const {
  if (NameAttr != nullptr) return NameAttr;
  const TType* string_type = nullptr;
  if (MDecl() != nullptr && MDecl()->Types->Count() >= kIDTString) string_type = MDecl()->Types->StringType();
  TAttr* a = nullptr;
  while (NextAttr(a))
    if (a->Physic == 0 && a->AType != nullptr && a->AType->ISA(string_type)) return a;
  return nullptr;
}

namespace {

// A live parent that has IDA in range and no hole there.
bool HasAttrSlot(const TType* t, int32_t ida) {
  return t != nullptr && !t->Deleted && t->Attrs->InRange(ida) && !t->Attrs->IsHole(ida);
}

}  // namespace

// Walks the live direct parents that have the slot, in list order. Parents are not searched any
// higher here; AttrDefiningType does the climbing.
bool TType::NextParentMatching(TType*& parent, int32_t ida) const {
  const int32_t start = parent == nullptr ? 1 : Ancestors.IndexOf(parent) + 1;
  for (int32_t i = std::max(start, 1); i <= Ancestors.Count(); ++i) {
    TType* p = Ancestors.Items(i);
    if (HasAttrSlot(p, ida)) {
      parent = p;
      return true;
    }
  }
  parent = nullptr;
  return false;
}

int32_t TType::ParentsWithAttr(int32_t ida) const {
  int32_t n = 0;
  for (TType* p = nullptr; NextParentMatching(p, ida);) ++n;
  return n;
}

// The parent IDT stored with the slot is trusted only while it names a live direct parent that
// still has that slot; otherwise the answer is nil.
TType* TType::AttrSourceParent(int32_t ida) const {
  TType* p = ParentOfIDT(Ancestors, Attrs->SourceIDT(ida));
  return HasAttrSlot(p, ida) ? p : nullptr;
}

TType* TType::AttrDefiningType(int32_t ida) {
  TType* t = this;
  // The cursor is reset at each level because it belongs to the parent list of the type just left.
  // The climb takes the first matching parent and passes through redefinitions, so it ends at the
  // topmost type on that path that has the slot.
  for (TType* p = nullptr; t->NextParentMatching(p, ida); p = nullptr) t = p;
  return t;
}

// Finds the type that owns a socket by two alternating climbs: first to the type with its own
// attribute slot, then, if the socket there is inherited, to a parent that has the socket. That
// parent's attribute slot may itself be inherited, so the loop starts over.
TType* TType::SocketDefiningType(int32_t ida, int32_t ids) {
  TType* t = this;
  for (;;) {
    // Up to the type whose attribute slot is its own.
    while (t->Attrs->StateOf(ida) == amrsInherited) {
      TType* p = nullptr;
      // An inherited slot must have a live parent to come from. Running out of parents means the
      // tables contradict each other, so an error is raised instead of a guess.
      if (!t->NextParentMatching(p, ida)) RaiseError("алгиритмическая ошибка");
      t = p;
    }
    const TAttr* attr = t->Attrs->ByID(ida);
    if (attr == nullptr) RaiseError("алгоритмическая ошибка");
    switch (attr->Sockets->StateOf(ids)) {
      case srsBase:
        return t;
      case srsHole:
        // A hole has no owner, and nil tells the caller so without an error.
        return nullptr;
      case srsInherited: {
        TType* next = nullptr;
        for (int32_t i = 1; i <= t->Ancestors.Count() && next == nullptr; ++i) {
          TType* p = t->Ancestors.Items(i);
          // Tests range and hole itself instead of using HasAttrSlot, so a deleted parent is
          // accepted in this step.
          if (p == nullptr || !p->Attrs->InRange(ida) || p->Attrs->IsHole(ida)) continue;
          const TAttr* pa = p->Attrs->ByID(ida);
          if (pa != nullptr && pa->Sockets->InRange(ids) && pa->Sockets->StateOf(ids) != srsHole) next = p;
        }
        if (next == nullptr) RaiseError("алгоритмическая ошибка");
        t = next;
        break;
      }
      default:
        RaiseCaseError("Self.Attrs[AIDA].Sockets.State[AIDS]");
    }
  }
}

int32_t TType::ResourceCount() const { return Resources->Count(); }
bool TType::IDFInRange(int32_t idf) const { return Resources->InRange(idf); }

bool TType::NextResource(TResource*& cursor) const {
  for (int32_t i = cursor == nullptr ? 1 : cursor->IDF + 1; i <= Resources->Count(); ++i) {
    if (Resources->StateOf(i) == rrsHole) continue;
    TResource* r = Resources->ByID(i);
    if (r != nullptr && !r->Deleted) {
      cursor = r;
      return true;
    }
  }
  cursor = nullptr;
  return false;
}

namespace {

// Unlike HasAttrSlot this does not ask whether the parent is deleted.
bool HasResourceSlot(const TType* t, int32_t idf) {
  return t != nullptr && t->Resources->InRange(idf) && t->Resources->StateOf(idf) != rrsHole;
}

}  // namespace

// Both inherited and redefined slots have a source, the first parent with the slot. A base slot
// starts at this type and a hole is empty, so both give nil.
TType* TType::ResourceSourceParent(int32_t idf) const {
  const uint8_t state = Resources->StateOf(idf);
  if (state == rrsBase || state == rrsHole) return nullptr;
  for (int32_t i = 1; i <= Ancestors.Count(); ++i)
    if (HasResourceSlot(Ancestors.Items(i), idf)) return Ancestors.Items(i);
  return nullptr;
}

int32_t TType::ResourceParentsCount(int32_t idf) const {
  const uint8_t state = Resources->StateOf(idf);
  if (state == rrsBase || state == rrsHole) return 0;
  int32_t n = 0;
  for (int32_t i = 1; i <= Ancestors.Count(); ++i)
    if (HasResourceSlot(Ancestors.Items(i), idf)) ++n;
  return n;
}

// Climbs until a slot has no source parent. Redefined slots are passed through, so the result is
// where the resource was introduced, not where it was last changed.
TType* TType::ResourceRootType(int32_t idf) {
  TType* t = this;
  while (TType* p = t->ResourceSourceParent(idf)) t = p;
  return t;
}

// The table is made for the first function only, so types that no function refers to carry just a
// nil pointer. The lists keep plain pointers and do not own the functions.
void TType::AddIncomingFunc(int32_t key, TFunctional* func) {
  if (!in_func_lists_) in_func_lists_ = std::make_unique<TFuncLists>();
  in_func_lists_->Add(key, func);
}

bool TType::NextIncomingFunc(int32_t key, TFunctional*& cursor) const {
  const std::vector<TFunctional*>* list = in_func_lists_ ? in_func_lists_->ListOf(key) : nullptr;
  if (list != nullptr) {
    size_t next = 0;
    if (cursor != nullptr) {
      const auto it = std::find(list->begin(), list->end(), cursor);
      // A cursor that is not in the list ends the walk instead of restarting it, which avoids an
      // endless loop when the function is missing.
      next = it == list->end() ? list->size() : static_cast<size_t>(it - list->begin()) + 1;
    }
    if (next < list->size()) {
      cursor = (*list)[next];
      return true;
    }
  }
  cursor = nullptr;
  return false;
}

// --- free type routines ---

TType* NarrowerType(TType* a, TType* b) {
  // Gives whichever of the two descends from the other, and a when they are the same type.
  // Unrelated types give nil, and so does a nil on either side.
  if (a != nullptr && a->ISA(b)) return a;
  if (b != nullptr && b->ISA(a)) return b;
  return nullptr;
}

// Nil is related to nothing, not even to another nil.
bool TypesRelated(const TType* a, const TType* b) {
  return (a != nullptr && a->ISA(b)) || (b != nullptr && b->ISA(a));
}

bool NextChildType(const TType* parent, TType*& cursor) {
  const TDeclaration* d = MDecl();
  if (d != nullptr) return d->NextChildType(parent, cursor);
  cursor = nullptr;
  return false;
}

TType* TypeByIDOrNil(int32_t idt) {
  // IDT 0 stands for "no type" and is answered without asking the declaration.
  if (idt == 0) return nullptr;
  const TDeclaration* d = MDecl();
  return d == nullptr ? nullptr : d->TypeByID(idt);
}

TAttr* CaptionAttrOf(const TType* type) {
  if (type == nullptr) return nullptr;
  if (type->NameAttr != nullptr) return type->NameAttr;
  const TDeclaration* d = MDecl();
  const TType* root = d == nullptr ? nullptr : d->Types->ClassRoot();
  // The attribute returned here is the class root's own object, not the slot of the given type
  // that corresponds to it.
  if (root != nullptr && root->NameAttr != nullptr) return root->NameAttr;
  // A class made without an object-name attribute still names its objects by its first plain
  // string attribute, as the declaration's default does.
  return type->DefaultNameAttr();
}

// --- TTypes ---

int32_t TTypes::Add(TType* type) {
  const int32_t idt = list_.Add(type);
  // The IDT must be set before registration, because RegisterEntity compares the IDs of two
  // entities that claim one UID.
  type->IDT = idt;
  if (owner_ != nullptr) owner_->RegisterEntity(type);
  return idt;
}

// Deleted types are passed over, so their names can be used again. Among live types of the same
// name the lowest IDT wins.
TType* TTypes::FindByName(std::string_view text) const {
  for (int32_t i = 1; i <= Count(); ++i) {
    TType* t = ByID(i);
    if (t != nullptr && !t->Deleted && t->Name == text) return t;
  }
  return nullptr;
}

TType* TTypes::FindByGUID(std::string_view text) const {
  for (int32_t i = 1; i <= Count(); ++i) {
    TType* t = ByID(i);
    if (t != nullptr && !t->Deleted && t->GUID == text) return t;
  }
  return nullptr;
}

// The exception is compared by pointer here, as a type sits in one place of the list, unlike an
// attribute repeated in its descendants.
bool TTypes::NameTaken(std::string_view text, const TType* except) const {
  for (int32_t i = 1; i <= Count(); ++i) {
    const TType* t = ByID(i);
    if (t != nullptr && t != except && !t->Deleted && t->Name == text) return true;
  }
  return false;
}

// Numbers names as UniqueAttrName does, but every try walks the type list again.
void TTypes::UniqueTypeName(std::string_view base, const TType* except, std::string& result) const {
  result = UniqueName(base, "Type", [&](const std::string& n) { return !NameTaken(n, except); });
}

// --- TDeclList ---

uint32_t TDeclList::NextUID() {
  // One more step at the maximum would wrap to 0, which RegisterEntity takes to mean "no UID yet".
  // Counter holds the last UID given out, so 0 is not issued.
  if (Counter == std::numeric_limits<uint32_t>::max()) RaiseError("Счётчик UID исчерпан");
  return ++Counter;
}

TDeclEntity* TDeclList::ByUID(uint32_t uid) const {
  const auto it = items_.find(uid);
  return it == items_.end() ? nullptr : it->second;
}

namespace {

template <class T>
T* EntityAs(TDeclEntity* e) {
  if (e == nullptr) return nullptr;
  // Nil passes through as nil, but an entity of another class raises an error. A wrong UID is thus
  // not mistaken for an absent one.
  T* typed = dynamic_cast<T*>(e);
  if (typed == nullptr) RaiseInvalidCast();
  return typed;
}

}  // namespace

TType* TDeclList::TypeAt(uint32_t uid) const { return uid == 0 ? nullptr : EntityAs<TType>(ByUID(uid)); }
TAttr* TDeclList::AttrAt(uint32_t uid) const { return uid == 0 ? nullptr : EntityAs<TAttr>(ByUID(uid)); }

// --- TDeclaration ---

// The direct children of every type by the parent's IDT, each list in IDT order, deleted types
// included (the walk skips them: a deleted flag changes no list). Valid while the type count and
// the parent lists' generation are those it was made with; when types were only added since, and
// every change of a parent list since was one of theirs, they are added to it (a model is built so,
// a type at a time), else it is made again.
struct TDeclaration::TChildIndex {
  // Guards the lazy rebuild: NextChildType is const, yet it changes the index, and several readers
  // may call it at once.
  std::mutex lock;
  bool made = false;
  int32_t type_count = 0;
  uint64_t generation = 0;
  std::vector<std::vector<TType*>> children;  // [IDT]
};

TDeclaration::TDeclaration()
    : Types(std::make_unique<TTypes>(this)),
      UIDs(std::make_unique<TDeclList>()),
      child_index_(std::make_unique<TChildIndex>()) {}

TDeclaration::~TDeclaration() {
  TDeclaration* self = this;
  // Clears the global pointer first, and only if it is this declaration, so that look-ups through
  // MDecl no longer reach an object being taken apart.
  if (g_mdecl.compare_exchange_strong(self, nullptr)) NoteAncestryChange();
  // Types go while the registry still exists, because the destructor of each registered entity
  // calls Unregister, which uses UIDs.
  Types.reset();
  // Entities that outlive the declaration no longer point at its registry.
  for (auto& [uid, entity] : UIDs->items_) entity->registered_in_ = nullptr;
  UIDs.reset();
  CellFree(extension_);
}

void TDeclaration::Unregister(TDeclEntity* entity) {
  auto& items = UIDs->items_;
  // Looks under the UID used at registration, since the UID field may have been changed
  // afterwards. The entry is erased only if it is still this entity's, as another may have taken
  // the UID over.
  const auto it = items.find(entity->registered_uid_);
  if (it != items.end() && it->second == entity) items.erase(it);
  entity->registered_in_ = nullptr;
}

// Puts the entity under its UID and replaces an earlier holder. A type, attribute or socket may
// replace only one of its own class with the same ID; resources are exempt from that check. These
// errors are raised before the registry entries change.
void TDeclaration::RegisterEntity(TDeclEntity* entity) {
  if (entity == nullptr) return;
  // A UID already set is kept as it is, and Counter is not moved to match it.
  if (entity->UID == 0) entity->UID = UIDs->NextUID();
  TDeclEntity* occupant = UIDs->ByUID(entity->UID);
  if (occupant != nullptr && occupant != entity && dynamic_cast<TResource*>(entity) == nullptr) {
    // The number goes into the error text: 1 for a socket, 2 for an attribute, 3 for a type.
    int code = 0;
    bool same_class = false;
    if (dynamic_cast<TSocket*>(entity) != nullptr) {
      code = 1;
      same_class = dynamic_cast<TSocket*>(occupant) != nullptr;
    } else if (dynamic_cast<TAttr*>(entity) != nullptr) {
      code = 2;
      same_class = dynamic_cast<TAttr*>(occupant) != nullptr;
    } else if (dynamic_cast<TType*>(entity) != nullptr) {
      code = 3;
      same_class = dynamic_cast<TType*>(occupant) != nullptr;
    }
    if (code != 0) {
      if (!same_class) RaiseErrorFmt("другой тип сущности %d", code);
      if (occupant->ID() != entity->ID()) RaiseErrorFmt("несовпадение индексов %d", code);
    }
  }
  // The displaced entity forgets the registry, so it may be destroyed later, even after this
  // declaration.
  if (occupant != nullptr && occupant != entity) occupant->registered_in_ = nullptr;
  // An entity is in one place of one registry: the place it held before is given up.
  if (entity->registered_in_ != nullptr && (entity->registered_in_ != this || entity->registered_uid_ != entity->UID)) {
    TDeclaration* before = entity->registered_in_;
    // Must run before the new entry is written, because Unregister sets registered_in_ to nil.
    before->Unregister(entity);
  }
  UIDs->items_[entity->UID] = entity;
  entity->registered_in_ = this;
  entity->registered_uid_ = entity->UID;
}

bool TDeclaration::NextType(TType*& cursor) const {
  for (int32_t i = cursor == nullptr ? 1 : cursor->IDT + 1; i <= Types->Count(); ++i) {
    TType* t = Types->ByID(i);
    if (t != nullptr && !t->Deleted) {
      cursor = t;
      return true;
    }
  }
  cursor = nullptr;
  return false;
}

// Walks the live children of a type in IDT order. Types of this declaration are answered from the
// index, which is first brought up to date; the lock is held for one step only, so the index may
// be rebuilt between two steps of a walk.
bool TDeclaration::NextChildType(const TType* parent, TType*& cursor) const {
  const int32_t count = Types->Count();
  // A parent that is not this declaration's type (or nil) is looked for the long way.
  if (parent == nullptr || parent->IDT < 1 || parent->IDT > count || Types->ByID(parent->IDT) != parent) {
    while (NextType(cursor))
      if (cursor->Ancestors.Contains(parent)) return true;
    cursor = nullptr;
    return false;
  }
  TChildIndex& index = *child_index_;
  std::lock_guard<std::mutex> guard(index.lock);
  // Read before the lists are built: a parent list changed during the build then leaves a newer
  // generation behind, and the next call refreshes the index.
  const uint64_t generation = TTypeList::ParentListsGeneration();
  if (!index.made || index.type_count != count || index.generation != generation) {
    // The types from IDT `from` on go under their parents.
    auto add_types = [&](int32_t from) {
      for (int32_t i = from; i <= count; ++i) {
        TType* t = Types->ByID(i);
        if (t == nullptr) continue;
        for (int32_t j = 1; j <= t->Ancestors.Count(); ++j) {
          const TType* p = t->Ancestors.Items(j);
          if (p == nullptr || p->IDT < 1 || p->IDT > count || Types->ByID(p->IDT) != p) continue;
          std::vector<TType*>& list = index.children[static_cast<size_t>(p->IDT)];
          // Types are added one at a time in IDT order, so a repeated type can only be the last
          // entry and a look at the back is enough.
          if (list.empty() || list.back() != t) list.push_back(t);  // a parent named twice counts once
        }
      }
    };
    // Only added types changed when the changes since the index are all theirs.
    bool only_added = index.made && count > index.type_count;
    uint64_t theirs = 0;
    for (int32_t i = index.type_count + 1; only_added && i <= count; ++i) {
      const TType* t = Types->ByID(i);
      if (t == nullptr || t->Ancestors.Changes() == 0) continue;
      // A new type whose first parent change is not later than the index means the counts below
      // cannot be compared, so the index is made again.
      only_added = t->Ancestors.FirstChange() > index.generation;
      theirs += t->Ancestors.Changes();
    }
    // Suppose the index was made at generation 10 and two types were added with 1 and 2 changes.
    // At generation 13 the sum 3 equals 13 - 10 and the index is extended. At 14 some other list
    // changed as well, 3 differs from 4, and it is rebuilt.
    if (only_added && theirs == generation - index.generation) {
      index.children.resize(static_cast<size_t>(count) + 1);
      // Added types have higher IDTs than all indexed ones, so appending keeps each child list
      // sorted, as the binary search below requires.
      add_types(index.type_count + 1);
    } else {
      // One place more than the count, because the lists are addressed by IDT from 1 and place 0
      // stays empty.
      index.children.assign(static_cast<size_t>(count) + 1, {});
      add_types(1);
    }
    index.made = true;
    index.type_count = count;
    index.generation = generation;
  }
  const std::vector<TType*>& list = index.children[static_cast<size_t>(parent->IDT)];
  auto it = list.begin();
  if (cursor != nullptr) {
    const int32_t after = cursor->IDT;
    // Finds the first child with an IDT above the cursor's. The position is computed afresh from
    // the IDT, so it survives a rebuild and works even if the cursor is no longer a child.
    it = std::upper_bound(list.begin(), list.end(), after, [](int32_t idt, const TType* t) { return idt < t->IDT; });
  }
  for (; it != list.end(); ++it)
    if (!(*it)->Deleted) {
      cursor = *it;
      return true;
    }
  cursor = nullptr;
  return false;
}

namespace {

// Calls visit for every type and the entities of its tables: those of every non-nil slot, or with
// owned_only those the slots own; stops when visit answers false.
template <class Visit>
bool WalkEntities(const TDeclaration& d, bool owned_only, Visit visit) {
  for (int32_t i = 1; i <= d.Types->Count(); ++i) {
    const TType* t = d.Types->ByID(i);
    if (t == nullptr) continue;
    if (!visit(static_cast<const TDeclEntity*>(t))) return false;
    for (int32_t j = 1; j <= t->Attrs->Count(); ++j) {
      const uint8_t state = t->Attrs->StateOf(j);
      const TAttr* a = t->Attrs->ByID(j);
      // Skipping a slot skips its sockets too. Without owned_only an attribute shared by several
      // types is visited once for each slot that holds it.
      if (a == nullptr || (owned_only && state != amrsBase && state != amrsRedefined)) continue;
      if (!visit(static_cast<const TDeclEntity*>(a))) return false;
      for (int32_t k = 1; k <= a->Sockets->Count(); ++k) {
        const TSocket* s = a->Sockets->ByID(k);
        if (s == nullptr || (owned_only && a->Sockets->StateOf(k) != srsBase)) continue;
        if (!visit(static_cast<const TDeclEntity*>(s))) return false;
      }
    }
    for (int32_t l = 1; l <= t->Resources->Count(); ++l) {
      const uint8_t state = t->Resources->StateOf(l);
      const TResource* r = t->Resources->ByID(l);
      if (r == nullptr || (owned_only && state != rrsBase && state != rrsRedefined)) continue;
      if (!visit(static_cast<const TDeclEntity*>(r))) return false;
    }
  }
  return true;
}

}  // namespace

// Deleted entities count too, so their UIDs are covered by the maximum. An empty declaration gives
// 0.
uint32_t TDeclaration::MaxUID() const {
  uint32_t max = 0;
  WalkEntities(*this, true, [&](const TDeclEntity* e) {
    max = std::max(max, e->UID);
    return true;
  });
  return max;
}

uint32_t TDeclaration::MaxRevision() const {
  uint32_t max = 0;
  WalkEntities(*this, false, [&](const TDeclEntity* e) {
    max = std::max(max, e->Revision);
    return true;
  });
  return max;
}

// Finds the value itself or, failing that, the smallest revision above it. With revisions 3, 7 and
// 9, asking for 7 gives 7, for 5 also 7, and for 10 gives false with found set to 0.
bool TDeclaration::FindRevision(uint32_t value, uint32_t& found) const {
  bool exact = false;
  bool above = false;
  uint32_t best = 0;
  WalkEntities(*this, false, [&](const TDeclEntity* e) {
    if (e->Revision == value) {
      exact = true;
      // An exact hit cannot be bettered, so the walk stops here.
      return false;
    }
    // The flag marks the first candidate, so best needs no reserved starting value and every
    // revision number can be a result.
    if (e->Revision > value && (!above || e->Revision < best)) {
      above = true;
      best = e->Revision;
    }
    return true;
  });
  if (exact) {
    found = value;
    return true;
  }
  found = above ? best : 0;
  return above;
}

// Takes ownership in the same way as TType::SetIcon, and the destructor frees the last cell.
void TDeclaration::SetExtension(PCell cell) {
  if (cell == extension_) return;
  CellFree(extension_);
  extension_ = cell;
}

// Compares each entity's stored index with its position, and each empty slot with its state.
// Findings are counted even when log_it is off, so a caller can ask for the number alone; nothing
// is repaired.
void TDeclaration::CheckConsistency(bool log_it, int32_t* error_count) const {
  int32_t errors = 0;
  const auto report = [&](const std::string& line) {
    ++errors;
    if (log_it) DeclLog().Write(line);
  };
  for (int32_t i = 1; i <= Types->Count(); ++i) {
    const TType* t = Types->ByID(i);
    if (t == nullptr) continue;
    if (t->IDT != i) report(Format("несоответствие индекса типа name=%s Pos=%d IDT=%d", t->Name, i, t->IDT));
    for (int32_t j = 1; j <= t->Attrs->Count(); ++j) {
      const TAttr* a = t->Attrs->ByID(j);
      if (a == nullptr) {
        // An empty place is valid only when marked as a hole. The rest of the loop reads the
        // attribute, so it is skipped in either case.
        if (!t->Attrs->IsHole(j))
          report(Format("ERROR: состояние атрибута не соответствует содержанию name=%s pos=%d", t->Name + ".", j));
        continue;
      }
      // The joined name is made only for a finding: the check runs over every slot of the model.
      const auto joined = [&] { return t->Name + "." + a->Name; };
      if (a->IDA != j)
        report(Format("ERROR: несоответствие индекса атрибута name=%s IDT=%d pos=%d IDA=%d", joined(), i, j, a->IDA));
      // For a deleted type the sockets are left unchecked, while its attribute and resource
      // indexes still are.
      if (t->Deleted) continue;
      for (int32_t k = 1; k <= a->Sockets->Count(); ++k) {
        const TSocket* s = a->Sockets->ByID(k);
        if (s != nullptr && s->IDS != k)
          report(Format("ERROR: несоответствие индекса сокета name=%s IDT=%d IDA=%d pos=%d IDS=%d", joined(), i, j, k,
                        s->IDS));
        if (s == nullptr && a->Sockets->StateOf(k) != srsHole)
          report(Format("ERROR: состояние сокета не соответствует содержанию name=%s IDA=%d IDS=%d", joined(), j, k));
      }
    }
    for (int32_t l = 1; l <= t->Resources->Count(); ++l) {
      const TResource* r = t->Resources->ByID(l);
      if (r != nullptr && r->IDF != l)
        report(Format("ERROR: несоответствие индекса ресурса name=%s IDT=%d pos=%d IDA=%d", t->Name, i, l, r->IDF));
      if (r == nullptr && t->Resources->StateOf(l) != rrsHole)
        report(Format("ERROR: состояние ресурса не соответствует содержанию name=%s pos=%d", t->Name, l));
    }
  }
  if (log_it) DeclLog().WriteFmt("проверка завершена ... количество ошибок %d ", errors);
  if (error_count != nullptr) *error_count = errors;
}

void TDeclaration::CountLive(int32_t& type_count, int32_t& attr_count) const {
  type_count = 0;
  attr_count = 0;
  for (TType* t = nullptr; NextType(t);) {
    ++type_count;
    for (int32_t j = 1; j <= t->Attrs->Count(); ++j) {
      const uint8_t state = t->Attrs->StateOf(j);
      const TAttr* a = t->Attrs->ByID(j);
      // Only slots that own their attribute count. An attribute defined in a parent, inherited by
      // one child and redefined by another counts as 2, not 3.
      if (a != nullptr && !a->Deleted && (state == amrsBase || state == amrsRedefined)) ++attr_count;
    }
  }
}

void TDeclaration::SlotStateName(uint8_t state, std::string& text) {
  switch (state) {
    case 0: text = "Base"; break;
    case 1: text = "Inherited"; break;
    case 2: text = "Hole"; break;
    default: text = "<?>"; break;
  }
}

// Turns a type into its offset from kIDTCenturies, which itself gives 0. The lowest matching IDT
// wins, and the count test keeps a declaration too short for these types from being asked for
// them.
int32_t TDeclaration::TimeDiscreteIndex(const TType* type) const {
  if (type != nullptr) {
    for (int32_t idt = kIDTCenturies; idt <= kIDTSeconds && idt <= Types->Count(); ++idt)
      if (type->ISA(Types->ByID(idt))) return idt - kIDTCenturies;
  }
  // Reached for nil as well as for a type that descends from none of the units; there is no index
  // to return, so an error is raised.
  RaiseIfElseError("AType.ISA[...");
}

// --- the global declaration and the lock ---

TDeclaration* MDecl() { return g_mdecl.load(); }
void SetMDecl(TDeclaration* decl) {
  // Stored before the epoch moves, so a reader that sees the new epoch also sees the new
  // declaration.
  g_mdecl.store(decl);
  NoteAncestryChange();
}

void RegisterInMDecl(TDeclEntity* entity) {
  // Does nothing when there is no global declaration; the entity then stays unregistered.
  if (TDeclaration* d = MDecl()) d->RegisterEntity(entity);
}

TCriticalSection& MetadataLock() {
  // Never destroyed: the save thread may still leave it while the program ends.
  static TCriticalSection* lock = new TCriticalSection;
  return *lock;
}

// Calls both accessors for their side effect only: the lock and the log exist from here on, not
// from the first moment they are needed.
void DeclarationInitialize() {
  MetadataLock();
  DeclLog();
}

// --- the type icon ---

namespace {
std::atomic<TIconCellMaker> g_icon_cell_maker{nullptr};
}  // namespace

void SetIconCellMaker(TIconCellMaker maker) { g_icon_cell_maker = maker; }

PCell IconCellFromAddress(std::string_view text, int32_t default_store) {
  // Copied once, so the nil test and the call use the same function even if another thread sets a
  // new maker in between.
  const TIconCellMaker maker = g_icon_cell_maker;
  // No address or no maker yet means no icon, which is reported as nil and not as an error.
  if (text.empty() || maker == nullptr) return nullptr;
  return maker(text, default_store);
}

}  // namespace qx
