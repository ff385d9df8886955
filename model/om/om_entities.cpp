/*
 * Hands out wrappers for declared types, attributes and sockets, making each on first request and
 * caching it by identifier. A type fills its attribute cache and an attribute its socket cache, so
 * a wrapper pointer lasts as long as its owner. Walks step through the declaration entities and
 * translate each one back to its wrapper. Rebinding runs from the top down, because every level
 * finds its new declaration through its owner's. Relation questions and deletions go to the
 * installed metadata constructor and raise when there is none.
 */
#include "model/om/om_entities.h"

#include "model/om/om_forms.h"
#include "model/om/om_global.h"
#include "platform/exceptions.h"
#include "platform/format.h"

namespace qx {

namespace {

// Both pointers are borrowed, so the installed objects must outlive their use here. A null
// constructor raises on use, while a null editability is a valid state.
IOMMetaConstructor* g_constructor = nullptr;
IOMEditability* g_editability = nullptr;

// Grows the cache to hold index and answers its slot.
template <class T>
std::unique_ptr<T>& CacheSlot(std::vector<std::unique_ptr<T>>& cache, int32_t index) {
  // Slots are indexed directly by identifier: index 5 on an empty cache resizes it to 6 and leaves
  // slot 0 unused. Growth moves only the owning pointers, so wrappers keep their addresses, but
  // slot references taken earlier become invalid. Callers reject identifiers below 1 first, since
  // a negative one would turn into a huge size.
  if (static_cast<size_t>(index) >= cache.size()) cache.resize(static_cast<size_t>(index) + 1);
  return cache[static_cast<size_t>(index)];
}

TOMGlobal& Global() {
  TOMGlobal* global = OMGlobal();
  if (global == nullptr) RaiseException("модель объектов не запущена");
  return *global;
}

}  // namespace

void SetOMMetaConstructor(IOMMetaConstructor* constructor) { g_constructor = constructor; }
void SetOMEditability(IOMEditability* editability) { g_editability = editability; }

IOMMetaConstructor& OMMetaConstructor() {
  if (g_constructor == nullptr) RaiseException("конструктор метаданных не установлен");
  return *g_constructor;
}

// --- TOMType ---

TOMType::TOMType() = default;
TOMType::~TOMType() = default;

TOMAttr* TOMType::AttrByID(int32_t ida) {
  if (ida < 1) return nullptr;
  std::unique_ptr<TOMAttr>& slot = CacheSlot(attr_cache_, ida);
  if (slot) return slot.get();
  if (!Decl->IDAInRange(ida)) return nullptr;
  TAttr* decl = Decl->Attrs->ByID(ida);
  if (decl == nullptr) return nullptr;
  auto attr = std::make_unique<TOMAttr>();
  attr->Key = ida;
  attr->Decl = decl;
  attr->OwnerType = this;
  slot = std::move(attr);
  // Needs Decl, which BindValueType reads to find the value type.
  slot->BindValueType();
  return slot.get();
}

bool TOMType::NextAttr(TOMAttr*& cursor) {
  TAttr* decl = cursor == nullptr ? nullptr : cursor->Decl;
  // The declaration's iterator advances decl in place, starting from the cursor's own declaration
  // entity. The cursor must therefore be bound to the current declaration.
  if (!Decl->NextAttr(decl)) {
    cursor = nullptr;
    return false;
  }
  cursor = AttrByID(decl->IDA);
  return cursor != nullptr;
}

bool TOMType::NextChildType(TOMType*& cursor) {
  TType* decl = cursor == nullptr ? nullptr : cursor->Decl;
  // The qualifier is required: inside the class the member of the same name hides the free
  // function.
  if (!qx::NextChildType(Decl, decl)) {
    cursor = nullptr;
    return false;
  }
  cursor = Global().TypeByID(decl->IDT);
  return cursor != nullptr;
}

bool TOMType::HasChildTypes() {
  TOMType* child = nullptr;
  return NextChildType(child);
}

TOMType* TOMType::ParentType() {
  if (Decl->Ancestors.Count() == 0) return nullptr;
  TType* parent = Decl->PriorAncestor();
  if (parent == nullptr) parent = Decl->Ancestors.First();
  return parent == nullptr ? nullptr : Global().TypeByID(parent->IDT);
}

TOMAttr* TOMType::FindLinkAttrTo(const TOMType* type) {
  if (type == nullptr) return nullptr;
  TOMAttr* attr = nullptr;
  while (NextAttr(attr)) {
    if (Decl->Attrs->StateOf(attr->ID()) == amrsInherited) continue;  // own attributes only
    if (!attr->IsRelation() || attr->IsRelationRole2()) continue;
    // The test runs from the given type to the attribute's value type, so an attribute that refers
    // to an ancestor of the given type matches too.
    if (attr->ValueType != nullptr && type->Decl->ISA(attr->ValueType->Decl)) return attr;
  }
  return nullptr;
}

// The declaration only decides whether there is a result; the wrapper itself is taken by the fixed
// identifier 4.
TOMAttr* TOMType::SuperObjectAttr() { return Decl->SuperObjectAttr() == nullptr ? nullptr : AttrByID(4); }

bool TOMType::IsUnboundedNonString() const {
  // The count check comes first so that StringType is asked only when the type list reaches the
  // string type's identifier; otherwise string_type stays null.
  TType* string_type = MDecl() != nullptr && MDecl()->Types->Count() >= kIDTString ? MDecl()->Types->StringType() : nullptr;
  return Decl->Kind == tkcUnbounded && !Decl->ISA(string_type);
}

TCustomValue* TOMType::GetAddr() {
  // Built from Key alone, so the address stays good when Rebind replaces Decl.
  if (!addr_) addr_ = TOMTypeAddr::CreateFor(Key);
  return addr_.get();
}

void TOMType::DebugText(std::string& text) const { text = Format("Type=%s(%d)", Decl->Name, Key); }

TOMEntity* TOMType::Rebind() {
  Decl = MDecl()->TypeByID(Key);
  // Each attribute must be re-bound before the next step, because NextAttr continues from the
  // cursor's Decl, which has to belong to the new declaration by then.
  TOMAttr* attr = nullptr;
  while (NextAttr(attr)) attr->Rebind();
  // The empty loop is run for its effect: the first NextForm builds the form list if there is none
  // yet. Without the check for a configuration manager, building would raise.
  if (OMGlobal() != nullptr && OMGlobal()->FormConfManager() != nullptr) {
    TOMForm* form = nullptr;
    while (NextForm(form)) {
    }
  }
  return this;
}

void TOMType::Delete() { OMMetaConstructor().DeleteType(Key); }

// --- TOMAttr ---

TOMSocket* TOMAttr::SocketByID(int32_t ids) {
  // Follows the scheme of TOMType::AttrByID, with no value type to bind.
  if (ids < 1) return nullptr;
  std::unique_ptr<TOMSocket>& slot = CacheSlot(socket_cache_, ids);
  if (slot) return slot.get();
  if (!Decl->IDSInRange(ids)) return nullptr;
  TSocket* decl = Decl->Sockets->ByID(ids);
  if (decl == nullptr) return nullptr;
  auto socket = std::make_unique<TOMSocket>();
  socket->Key = ids;
  socket->Decl = decl;
  socket->OwnerAttr = this;
  slot = std::move(socket);
  return slot.get();
}

bool TOMAttr::NextSocket(TOMSocket*& cursor) {
  TSocket* decl = cursor == nullptr ? nullptr : cursor->Decl;
  if (!Decl->NextSocket(decl, 0)) {
    cursor = nullptr;
    return false;
  }
  cursor = SocketByID(decl->IDS);
  return cursor != nullptr;
}

void TOMAttr::BindValueType() {
  TType* type = Decl->ValueType();
  ValueType = type == nullptr ? nullptr : Global().TypeByID(type->IDT);
}

// Fetched anew for every question and never stored, so the wrapper holds no copy that could go
// stale. IsReadOnly and DebugText depend on it too and raise when no constructor is installed.
std::array<uint8_t, 4> TOMAttr::Relation() const { return OMMetaConstructor().RelationRecord(OwnerType->Key, Key); }

TOMAttr* TOMAttr::OppositeAttr() {
  const int32_t ida = OMMetaConstructor().CounterpartIDA(OwnerType->Key, Key);
  // The counterpart's number belongs to the value type, so it is looked up there. If attribute 7
  // has value type 30 and counterpart 5, the result is attribute 5 of type 30.
  return ValueType == nullptr || ida == 0 ? nullptr : ValueType->AttrByID(ida);
}

TOMAttr* TOMAttr::MainRelationAttr() {
  if (!IsRelation()) return nullptr;
  return IsDirect() ? this : OppositeAttr();
}

// Not the opposite of IsUserAttr: a super-object reference with identifier 4 satisfies both.
bool TOMAttr::IsSystem() const { return (Key >= 1 && Key <= 3) || Decl->IsSuperObjectRef(); }

bool TOMAttr::IsSingleSimple() const {
  if (ValueType == nullptr || !ValueType->Decl->IsClass()) return false;
  return !Decl->IsMulti() && !Decl->IsInterval();
}

bool TOMAttr::IsSingleOuterRef() const {
  if (ValueType == nullptr || !ValueType->Decl->IsClass()) return false;
  // The conditions of IsSingleSimple plus IsOutside, so whatever passes here passes there as well.
  return !Decl->IsMulti() && Decl->IsOutside() && !Decl->IsInterval();
}

bool TOMAttr::IsInherited() const { return OwnerType->Decl->Attrs->StateOf(Key) == amrsInherited; }

void TOMAttr::InputTemplate(std::string& text) const {
  text = Decl->IOMask;
  if (text.empty() && Decl->ValueType() != nullptr) text = Decl->ValueType()->IOMask;
}

// Makes a new address that the caller owns, unlike GetAddr, which keeps one in the wrapper.
std::unique_ptr<TAttrAddr> TOMAttr::ToStableAddr() const { return TAttrAddr::CreateFromKeys(OwnerType->Key, Key); }

TCustomValue* TOMAttr::GetAddr() {
  if (!addr_) addr_ = TOMAttrAddr::CreateFor(OwnerType->Key, Key, 0);
  return addr_.get();
}

bool TOMAttr::IsReadOnly() const { return Relation()[3] == 2; }

void TOMAttr::DebugText(std::string& text) const {
  std::vector<std::string> flags;
  // One record serves both tests, which exclude each other; off a relation no flag is added and
  // the brackets stay empty.
  const auto r = Relation();
  if (r[3] == 1 && r[2] == 0) flags.emplace_back("IsDirect");
  if (r[3] == 1 && r[2] != 0) flags.emplace_back("IsBackward");
  std::string joined;
  for (const std::string& f : flags) joined += (joined.empty() ? "" : ", ") + f;
  const TType* value_type = ValueType == nullptr ? nullptr : ValueType->Decl;
  text = Format("Attr=%s(%d).%s(%d), ValT=%s(%d), [%s]", OwnerType->Decl->Name, OwnerType->Key, Decl->Name, Key,
                EntityName(value_type), DeclEntityID(value_type), joined);
}

TOMEntity* TOMAttr::Rebind() {
  // The owner type must have its new Decl already, as TOMType::Rebind ensures.
  Decl = OwnerType->Decl->Attrs->ByID(Key);
  TOMSocket* socket = nullptr;
  while (NextSocket(socket)) socket->Rebind();
  return this;
}

bool TOMAttr::CanEdit() const { return g_editability == nullptr || g_editability->IsEditable(Decl, 0, 0); }

void TOMAttr::Delete() { OMMetaConstructor().DeleteAttr(*Address()->ToAttrAddr()); }

// --- TOMSocket ---

bool TOMSocket::IsInherited() const {
  // On an inherited attribute every socket counts as inherited, whatever its own state.
  return OwnerAttr->IsInherited() || OwnerAttr->Decl->Sockets->StateOf(Key) == srsInherited;
}

std::unique_ptr<TSocketAddr> TOMSocket::ToStableAddr() const {
  return TSocketAddr::Create(OwnerAttr->OwnerType->Key, OwnerAttr->Key, Key);
}

TCustomValue* TOMSocket::GetAddr() {
  if (!addr_) addr_ = TOMSocketAddr::CreateFor(OwnerAttr->OwnerType->Key, OwnerAttr->Key, Key);
  return addr_.get();
}

TOMEntity* TOMSocket::Rebind() {
  Decl = OwnerAttr->Decl->Sockets->ByID(Key);
  return this;
}

void TOMSocket::Delete() {
  // The address passed in either branch is a temporary that ends with the call statement.
  if (IsInherited())
    OMMetaConstructor().SetSocketMark(*ToStableAddr(), 1);
  else
    OMMetaConstructor().DeleteSocket(*ToStableAddr());
}

}  // namespace qx
