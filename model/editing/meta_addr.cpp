/*
 * Resolves key-only addresses against the current global declaration, and copies, compares and
 * lists them. Resolution is layered: a socket is looked up through its attribute, the attribute
 * through its type, and the type by walking the path from the type key. Assign, Equals and
 * SameTarget follow the same chain, each class calling its parent's version and then handling its
 * own key. Resolved pointers are not kept here, so a later call sees whatever declaration is
 * current by then.
 */
#include "model/editing/meta_addr.h"

#include <algorithm>

#include "platform/exceptions.h"

namespace qx {

namespace {

// The type of an IDT in the global declaration; nil for 0, an IDT beyond the table or no declaration.
TType* TypeOfKey(int32_t idt) {
  const TDeclaration* d = MDecl();
  // The range test comes before TypeByID. With 5 types, key 5 is looked up, while 0 and 6 give
  // nil.
  if (d == nullptr || idt < 1 || idt > d->Types->Count()) return nullptr;
  return d->TypeByID(idt);
}

}  // namespace

// --- TMetaPath ---

void TMetaPath::Assign(const TMetaPath& source) {
  // Without this test, self-assignment would clear the steps before they could be cloned.
  if (&source == this) return;
  items_.clear();
  for (const auto& e : source.items_) items_.push_back(e->Clone());
}

std::unique_ptr<TMetaPath> TMetaPath::Clone(const TMetaPath* path) {
  if (path == nullptr) return nullptr;
  auto copy = std::make_unique<TMetaPath>();
  copy->Assign(*path);
  return copy;
}

TMetaPathElem& TMetaPath::Items(int32_t index) const {
  // Callers count from 1, but the error gets the zero-based index: Items(0) passes -1, and
  // Items(4) on three steps passes 3.
  if (index < 1 || index > Count()) RaiseListIndexError(index - 1);
  return *items_[static_cast<size_t>(index - 1)];
}

// --- TTypeAddr ---

TTypeAddr::~TTypeAddr() = default;

std::unique_ptr<TTypeAddr> TTypeAddr::CreateFromKey(int32_t idt) {
  auto a = std::make_unique<TTypeAddr>();
  a->type_key_ = idt;
  return a;
}

TType* TTypeAddr::ResolveType() const {
  // The start type is not tested before the loop, so a first step with a type key can still
  // resolve when the start key names nothing. After each step a nil ends the walk, and later steps
  // cannot revive it. Example: key 5 with the steps (attribute 3, type 0) and (0, 9) goes to the
  // value type of attribute 3 of type 5, then to type 9.
  TType* t = TypeOfKey(type_key_);
  for (int32_t i = 1; i <= TMetaPath::Count(path_.get()); ++i) {
    const TMetaPathElem& step = path_->Items(i);
    if (step.TypeKey != 0) {
      t = TypeOfKey(step.TypeKey);
    } else {
      const TAttr* a = AttrOfType(t, step.AttrKey);
      t = a == nullptr ? nullptr : a->ValueType();
    }
    if (t == nullptr) return nullptr;
  }
  return t;
}

void TTypeAddr::AsText(std::string& text) const {
  // The placeholder depends on the key alone, not on whether the path resolves.
  text = type_key_ == 0 ? std::string("[тип не задан]") : EntityName(ResolveType());
}

void TTypeAddr::Assign(const TTypeAddr& source) {
  if (&source == this) return;
  type_key_ = source.type_key_;
  path_ = TMetaPath::Clone(source.path_.get());
}

bool TTypeAddr::SamePathAndKey(const TTypeAddr& other) const {
  if (type_key_ != other.type_key_) return false;
  const int32_t n = TMetaPath::Count(path_.get());
  // Equal counts keep the Items calls below in range for both paths. A nil path and an empty one
  // both count 0 and so compare equal.
  if (n != TMetaPath::Count(other.path_.get())) return false;
  for (int32_t i = 1; i <= n; ++i)
    if (!path_->Items(i).SameKeys(other.path_->Items(i))) return false;
  return true;
}

bool TTypeAddr::Equals(const TTypeAddr& other) const { return SamePathAndKey(other); }

TDeclEntity* TTypeAddr::ResolveEntity() const { return ResolveType(); }

std::unique_ptr<TTypeAddr> TTypeAddr::Clone() const { return AsTypeAddr(); }

// Compares the resolved objects, not the keys: key 7 without a path matches key 5 with a path that
// leads to type 7. Two addresses that resolve to nothing do not match, even with identical keys.
bool TTypeAddr::SameTarget(const TTypeAddr& other) const {
  const TType* t = ResolveType();
  return t != nullptr && t == other.ResolveType();
}

// Called on an attribute, element or socket address, this drops the further keys; Clone is the
// call that keeps the class.
std::unique_ptr<TTypeAddr> TTypeAddr::AsTypeAddr() const {
  auto a = std::make_unique<TTypeAddr>();
  a->TTypeAddr::Assign(*this);
  return a;
}

// --- TAttrAddr ---

std::unique_ptr<TAttrAddr> TAttrAddr::CreateFromKeys(int32_t idt, int32_t ida) {
  auto a = std::make_unique<TAttrAddr>();
  a->SetTypeKey(idt);
  a->attr_key_ = ida;
  return a;
}

std::unique_ptr<TAttrAddr> TAttrAddr::CreateFromTypeAddr(const TTypeAddr& type_addr, int32_t ida) {
  auto a = std::make_unique<TAttrAddr>();
  a->TTypeAddr::Assign(type_addr);
  a->attr_key_ = ida;
  return a;
}

// Key 0 answers at once, without walking the path.
TAttr* TAttrAddr::ResolveAttr() const { return attr_key_ == 0 ? nullptr : AttrOfType(ResolveType(), attr_key_); }

void TAttrAddr::AsText(std::string& text) const {
  TTypeAddr::AsText(text);
  // With no type to qualify, the text stays as the base wrote it and no attribute part follows.
  if (ResolveType() == nullptr) return;
  if (attr_key_ != 0)
    text += "." + EntityName(ResolveAttr());
  else
    text += ".[атрибут не занан]";
}

void TAttrAddr::Assign(const TTypeAddr& source) {
  TTypeAddr::Assign(source);
  // Example: a target with type 5 and attribute 3, assigned a plain type address of 8, becomes
  // type 8, attribute 3.
  if (const auto* s = dynamic_cast<const TAttrAddr*>(&source)) attr_key_ = s->attr_key_;
}

bool TAttrAddr::Equals(const TTypeAddr& other) const {
  // The cast also accepts element and socket addresses; their extra key is then ignored by this
  // comparison.
  const auto* o = dynamic_cast<const TAttrAddr*>(&other);
  return o != nullptr && TTypeAddr::Equals(other) && attr_key_ == o->attr_key_;
}

std::unique_ptr<TTypeAddr> TAttrAddr::Clone() const { return AsAttrAddr(); }

bool TAttrAddr::SameTarget(const TTypeAddr& other) const {
  const auto* o = dynamic_cast<const TAttrAddr*>(&other);
  // Only the type is resolved. The attribute is compared by key, so it need not exist for two
  // addresses to match.
  return o != nullptr && TTypeAddr::SameTarget(other) && attr_key_ == o->attr_key_;
}

std::unique_ptr<TAttrAddr> TAttrAddr::AsAttrAddr() const {
  auto a = std::make_unique<TAttrAddr>();
  a->TAttrAddr::Assign(*this);
  return a;
}

// --- TElemAddr ---

std::unique_ptr<TElemAddr> TElemAddr::Create(int32_t idt, int32_t ida, int32_t element) {
  auto a = std::make_unique<TElemAddr>();
  a->SetTypeKey(idt);
  a->SetAttrKey(ida);
  a->element_ = element;
  return a;
}

std::unique_ptr<TElemAddr> TElemAddr::CreateFromAttrAddr(const TAttrAddr& attr_addr, int32_t element) {
  auto a = std::make_unique<TElemAddr>();
  a->TAttrAddr::Assign(attr_addr);
  a->element_ = element;
  return a;
}

void TElemAddr::Assign(const TTypeAddr& source) {
  TAttrAddr::Assign(source);
  if (const auto* s = dynamic_cast<const TElemAddr*>(&source)) element_ = s->element_;
}

bool TElemAddr::Equals(const TTypeAddr& other) const {
  // Element and socket addresses are sibling classes, so the cast fails between them even when
  // type and attribute keys agree.
  const auto* o = dynamic_cast<const TElemAddr*>(&other);
  return o != nullptr && TAttrAddr::Equals(other) && element_ == o->element_;
}

std::unique_ptr<TTypeAddr> TElemAddr::Clone() const { return Copy(); }

bool TElemAddr::SameTarget(const TTypeAddr& other) const {
  const auto* o = dynamic_cast<const TElemAddr*>(&other);
  return o != nullptr && TAttrAddr::SameTarget(other) && element_ == o->element_;
}

bool TElemAddr::IsHeadElement() const {
  // A specific element is never the head, so the attribute is resolved only for element 0. An
  // attribute that is missing or lacks the array bit gives false: Physic 0x85 passes, 0x05 does
  // not.
  if (element_ != 0) return false;
  const TAttr* a = ResolveAttr();
  return a != nullptr && (a->Physic & 0x80) != 0;
}

std::unique_ptr<TElemAddr> TElemAddr::Copy() const {
  auto a = std::make_unique<TElemAddr>();
  a->TElemAddr::Assign(*this);
  return a;
}

// --- TSocketAddr ---

std::unique_ptr<TSocketAddr> TSocketAddr::Create(int32_t idt, int32_t ida, int32_t ids) {
  auto a = std::make_unique<TSocketAddr>();
  a->SetTypeKey(idt);
  a->SetAttrKey(ida);
  a->socket_key_ = ids;
  return a;
}

std::unique_ptr<TSocketAddr> TSocketAddr::CreateFromAttrAddr(const TAttrAddr& attr_addr, int32_t ids) {
  auto a = std::make_unique<TSocketAddr>();
  a->TAttrAddr::Assign(attr_addr);
  a->socket_key_ = ids;
  return a;
}

TSocket* TSocketAddr::ResolveSocket() const {
  return SocketOfAttr(ResolveAttr(), socket_key_);
}

void TSocketAddr::Assign(const TTypeAddr& source) {
  TAttrAddr::Assign(source);
  if (const auto* s = dynamic_cast<const TSocketAddr*>(&source)) socket_key_ = s->socket_key_;
}

bool TSocketAddr::Equals(const TTypeAddr& other) const {
  const auto* o = dynamic_cast<const TSocketAddr*>(&other);
  return o != nullptr && TAttrAddr::Equals(other) && socket_key_ == o->socket_key_;
}

std::unique_ptr<TTypeAddr> TSocketAddr::Clone() const { return Copy(); }

bool TSocketAddr::SameTarget(const TTypeAddr& other) const {
  const auto* o = dynamic_cast<const TSocketAddr*>(&other);
  return o != nullptr && TAttrAddr::SameTarget(other) && socket_key_ == o->socket_key_;
}

std::unique_ptr<TSocketAddr> TSocketAddr::Copy() const {
  auto a = std::make_unique<TSocketAddr>();
  a->TSocketAddr::Assign(*this);
  return a;
}

// --- TTypeAddrL ---

void TTypeAddrL::AddKey(int32_t idt) {
  if (idt != 0) Add(TTypeAddr::CreateFromKey(idt));
}

void TTypeAddrL::AddType(const TType* type) {
  if (type != nullptr) Add(TTypeAddr::CreateFromKey(type->IDT));
}

void TTypeAddrL::Assign(const TTypeAddrL& source) {
  if (&source == this) return;
  items_.clear();
  // Clone is virtual, so an attribute or socket address in the list keeps its class and its own
  // keys.
  for (const auto& a : source.items_) items_.push_back(a->Clone());
}

std::unique_ptr<TTypeAddrL> TTypeAddrL::Clone() const {
  auto l = std::make_unique<TTypeAddrL>();
  l->Assign(*this);
  return l;
}

TTypeAddr& TTypeAddrL::Items(int32_t index) const {
  if (index < 1 || index > Count()) RaiseListIndexError(index - 1);
  return *items_[static_cast<size_t>(index - 1)];
}

void TTypeAddrL::FillFromTypeList(const TTypeList* type_list) {
  Clear();
  if (type_list == nullptr) return;
  // AddType skips nil entries, so the result can be shorter than the source list.
  for (int32_t i = 1; i <= type_list->Count(); ++i) AddType(type_list->Items(i));
}

bool TTypeAddrL::SameTypes(const TTypeList* type_list) const {
  // A nil list counts as 0, so it either fails the count test or meets an empty address list, for
  // which the lambda never runs; type_list is therefore not dereferenced when nil.
  const int32_t n = type_list == nullptr ? 0 : type_list->Count();
  if (n != Count()) return false;
  return std::all_of(items_.begin(), items_.end(), [&](const std::unique_ptr<TTypeAddr>& a) {
    const TType* t = a->ResolveType();
    return t != nullptr && type_list->Contains(t);
  });
}

void TTypeAddrL::ApplyToTypeList(TTypeList& type_list) const {
  type_list.Clear();
  // Looks up the type key directly and does not walk a path, unlike SameTypes, which compares
  // resolved types.
  for (const auto& a : items_) type_list.Add(TypeOfKey(a->TypeKey()));
}

// --- TAddrList ---

void TAddrList::CheckIndex(int32_t index) const {
  if (index < 1 || index > Count()) RaiseListIndexError(index - 1);
}

bool TAddrList::AddUnique(std::unique_ptr<TSocketAddr>& addr) {
  int32_t at = 0;
  // The search must precede the move, since Add empties addr. A nil addr also answers false.
  if (addr == nullptr || IndexOf(*addr, at)) return false;
  Add(std::move(addr));
  return true;
}

void TAddrList::Delete(int32_t index) {
  CheckIndex(index);
  items_.erase(items_.begin() + (index - 1));
}

TSocketAddr& TAddrList::Items(int32_t index) const {
  CheckIndex(index);
  return *items_[static_cast<size_t>(index - 1)];
}

bool TAddrList::IndexOf(const TSocketAddr& addr, int32_t& index) const {
  // Matches by keys without resolving, so an address whose socket no longer exists can still be
  // found. A miss sets index to 0, which Items and Delete reject.
  for (int32_t i = 1; i <= Count(); ++i)
    if (items_[static_cast<size_t>(i - 1)]->Equals(addr)) {
      index = i;
      return true;
    }
  index = 0;
  return false;
}

bool TAddrList::FindByEntityNumber(uint32_t number, int32_t& index) const {
  for (int32_t i = Count(); i >= 1; --i) {
    // Each address is resolved anew on every call, and those without a socket are passed over. If
    // several sockets match, the one latest in the list wins.
    const TSocket* s = items_[static_cast<size_t>(i - 1)]->ResolveSocket();
    if (s != nullptr && s->UID == number) {
      index = i;
      return true;
    }
  }
  index = 0;
  return false;
}

}  // namespace qx
