#include "model/declared/declaration.h"

#include <algorithm>
#include <atomic>
#include <limits>

#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "model/declared/decl_attrs.h"
#include "platform/codepage.h"
#include "platform/exceptions.h"
#include "platform/format.h"
#include "platform/sysutils.h"

namespace qx {

namespace {

std::atomic<TDeclaration*> g_mdecl{nullptr};

const TSysLog& DeclLog() {
  static const TSysLog* log = new TSysLog("omDeclaration");
  return *log;
}

}  // namespace

// --- TDeclEntity ---

TDeclEntity::~TDeclEntity() {
  if (registered_in_ != nullptr) registered_in_->Unregister(this);
}

void TDeclEntity::Assign(const TDeclEntity& Source) {
  Deleted = Source.Deleted;
  UID = Source.UID;
  Revision = Source.Revision;
  IsHidden = Source.IsHidden;
}

bool TDeclEntity::SameFlags(const TDeclEntity& Other) const {
  return Deleted == Other.Deleted && IsHidden == Other.IsHidden;
}

int32_t DeclEntityID(const TDeclEntity* Entity) { return Entity == nullptr ? 0 : Entity->ID(); }
uint32_t EntityUID(const TDeclEntity* Entity) { return Entity == nullptr ? 0 : Entity->UID; }
std::string EntityName(const TDeclEntity* Entity) { return Entity == nullptr ? std::string() : Entity->EntityName(); }

// --- TTypeList ---

void TTypeList::AddByIDT(int32_t IDT) { Add(TypeByIDOrNil(IDT)); }

void TTypeList::AddUnique(TType* Type) {
  if (!Contains(Type)) Add(Type);
}

void TTypeList::AddMaybeUnique(TType* Type, bool Unique) {
  if (Unique) AddUnique(Type);
  else Add(Type);
}

void TTypeList::AddAll(const TTypeList* List) {
  if (List == nullptr) return;
  for (TType* t : List->items_) AddUnique(t);
}

void TTypeList::Assign(const TTypeList* List) {
  if (List == this) return;
  items_.clear();
  if (List != nullptr) items_ = List->items_;
}

TType* TTypeList::Items(int32_t Index) const {
  if (Index < 1 || Index > Count()) RaiseListIndexError(Index - 1);
  return items_[static_cast<size_t>(Index - 1)];
}

int32_t TTypeList::IndexOf(const TType* Type) const {
  const auto it = std::find(items_.begin(), items_.end(), Type);
  return it == items_.end() ? 0 : static_cast<int32_t>(it - items_.begin()) + 1;
}

bool TTypeList::SameSet(const TTypeList* List) const {
  const int32_t other = List == nullptr ? 0 : List->Count();
  if (Count() != other) return false;
  for (int32_t i = 1; i <= other; ++i)
    if (!Contains(List->Items(i))) return false;
  return true;
}

bool TTypeList::Disjoint(const TTypeList* List) const {
  if (List == nullptr) return true;
  for (TType* t : items_)
    if (List->Contains(t)) return false;
  return true;
}

// --- TFuncLists ---

void TFuncLists::Add(int32_t Key, TFunctional* Func) {
  if (Key < 1) RaiseListIndexError(Key - 1);
  if (Count() < Key) lists_.resize(static_cast<size_t>(Key));
  auto& list = lists_[static_cast<size_t>(Key - 1)];
  if (!list) list = std::make_unique<std::vector<TFunctional*>>();
  list->push_back(Func);
}

const std::vector<TFunctional*>* TFuncLists::ListOf(int32_t Key) const {
  if (Key < 1 || Key > Count()) return nullptr;
  return lists_[static_cast<size_t>(Key - 1)].get();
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

void TType::Assign(const TDeclEntity& Source) {
  const auto& s = dynamic_cast<const TType&>(Source);
  TDeclEntity::Assign(s);
  if (&s == this) return;
  Name = s.Name;
  Kind = s.Kind;
  Ancestors.Assign(&s.Ancestors);
  PriorAnc = s.PriorAnc;
  Exactness = s.Exactness;
  SetIcon(s.icon_ == nullptr ? nullptr : CellClone(s.icon_));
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

void TType::SetIcon(PCell Cell) {
  if (Cell == icon_) return;
  CellFree(icon_);
  icon_ = Cell;
}

bool TType::ISA(const TType* Other) const {
  if (Other == nullptr) return false;
  if (this == Other) return true;
  for (int32_t i = 1; i <= Ancestors.Count(); ++i) {
    const TType* a = Ancestors.Items(i);
    if (a != nullptr && a->ISA(Other)) return true;
  }
  return false;
}

bool TType::ISAAny(const TTypeList* List, bool Default) const {
  if (List == nullptr || List->Count() == 0) return Default;
  for (int32_t i = 1; i <= List->Count(); ++i)
    if (ISA(List->Items(i))) return true;
  return false;
}

TType* TType::NearestAncestorOf(const TType* X) {
  if (X != nullptr && X->ISA(this)) return this;
  for (int32_t i = 1; i <= Ancestors.Count(); ++i) {
    TType* a = Ancestors.Items(i);
    if (a == nullptr) continue;
    if (TType* found = a->NearestAncestorOf(X)) return found;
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

TType* TType::PriorAncestor() const {
  TType* t = ParentOfIDT(Ancestors, PriorAnc);
  return t == nullptr || t->Deleted ? nullptr : t;
}

TAttr* TType::TypeAttr() const { return Attrs->ByID(1); }
TAttr* TType::DeletedAttr() const { return Attrs->ByID(2); }
TAttr* TType::ObjectAttr() const { return Attrs->Count() < 3 ? nullptr : Attrs->ByID(3); }

TAttr* TType::SuperObjectAttr() const {
  if (Attrs->Count() < 4 || IDT == kIDTSuperclass) return nullptr;
  return Attrs->ByID(4);
}

int32_t TType::AttrCount() const { return Attrs->Count(); }
bool TType::IDAInRange(int32_t IDA) const { return Attrs->InRange(IDA); }

bool TType::NextAttr(TAttr*& Cursor) const {
  for (int32_t i = Cursor == nullptr ? 1 : Cursor->IDA + 1; i <= Attrs->Count(); ++i) {
    if (Attrs->IsHole(i)) continue;
    TAttr* a = Attrs->ByID(i);
    if (a != nullptr && !a->Deleted) {
      Cursor = a;
      return true;
    }
  }
  Cursor = nullptr;
  return false;
}

TAttr* TType::FindAttrByName(std::string_view AName) const { return FindAttrByNameExcept(AName, nullptr); }

TAttr* TType::FindAttrByNameExcept(std::string_view AName, const TAttr* Except) const {
  TAttr* a = nullptr;
  while (NextAttr(a))
    if (a->Name == AName && (Except == nullptr || a->IDA != Except->IDA)) return a;
  return nullptr;
}

TAttr* TType::FindAttrByGUID(std::string_view Text) const {
  TAttr* a = nullptr;
  while (NextAttr(a))
    if (a->GUID == Text) return a;
  return nullptr;
}

bool TType::IsAttrNameFree(std::string_view AName, const TAttr* Except) const {
  TAttr* a = nullptr;
  while (NextAttr(a))
    if (a != Except && a->Name == AName) return false;
  TType* child = nullptr;
  while (NextChildType(this, child))
    if (!child->IsAttrNameFree(AName, Except)) return false;
  return true;
}

namespace {

// Base, else Base 1, Base 2 …: the first name the test finds free.
template <class Free>
std::string UniqueName(std::string_view Base, const char* empty_base, Free free) {
  std::string base = Trim(Base);
  if (base.empty()) base = empty_base;
  if (free(base)) return base;
  for (int64_t n = 1;; ++n) {
    std::string name = base + " " + IntToStr(n);
    if (free(name)) return name;
  }
}

}  // namespace

void TType::UniqueAttrName(std::string_view Base, const TAttr* Except, std::string& Result) const {
  Result = UniqueName(Base, "Attr", [&](const std::string& n) { return IsAttrNameFree(n, Except); });
}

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
bool HasAttrSlot(const TType* t, int32_t IDA) {
  return t != nullptr && !t->Deleted && t->Attrs->InRange(IDA) && !t->Attrs->IsHole(IDA);
}

}  // namespace

bool TType::NextParentMatching(TType*& Parent, int32_t IDA) const {
  const int32_t start = Parent == nullptr ? 1 : Ancestors.IndexOf(Parent) + 1;
  for (int32_t i = std::max(start, 1); i <= Ancestors.Count(); ++i) {
    TType* p = Ancestors.Items(i);
    if (HasAttrSlot(p, IDA)) {
      Parent = p;
      return true;
    }
  }
  Parent = nullptr;
  return false;
}

int32_t TType::ParentsWithAttr(int32_t IDA) const {
  int32_t n = 0;
  for (TType* p = nullptr; NextParentMatching(p, IDA);) ++n;
  return n;
}

TType* TType::AttrSourceParent(int32_t IDA) const {
  TType* p = ParentOfIDT(Ancestors, Attrs->SourceIDT(IDA));
  return HasAttrSlot(p, IDA) ? p : nullptr;
}

TType* TType::AttrDefiningType(int32_t IDA) {
  TType* t = this;
  for (TType* p = nullptr; t->NextParentMatching(p, IDA); p = nullptr) t = p;
  return t;
}

TType* TType::SocketDefiningType(int32_t IDA, int32_t IDS) {
  TType* t = this;
  for (;;) {
    // Up to the type whose attribute slot is its own.
    while (t->Attrs->StateOf(IDA) == amrsInherited) {
      TType* p = nullptr;
      if (!t->NextParentMatching(p, IDA)) RaiseError("алгиритмическая ошибка");
      t = p;
    }
    const TAttr* attr = t->Attrs->ByID(IDA);
    if (attr == nullptr) RaiseError("алгоритмическая ошибка");
    switch (attr->Sockets->StateOf(IDS)) {
      case srsBase:
        return t;
      case srsHole:
        return nullptr;
      case srsInherited: {
        TType* next = nullptr;
        for (int32_t i = 1; i <= t->Ancestors.Count() && next == nullptr; ++i) {
          TType* p = t->Ancestors.Items(i);
          if (p == nullptr || !p->Attrs->InRange(IDA) || p->Attrs->IsHole(IDA)) continue;
          const TAttr* pa = p->Attrs->ByID(IDA);
          if (pa != nullptr && pa->Sockets->InRange(IDS) && pa->Sockets->StateOf(IDS) != srsHole) next = p;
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
bool TType::IDFInRange(int32_t IDF) const { return Resources->InRange(IDF); }

bool TType::NextResource(TResource*& Cursor) const {
  for (int32_t i = Cursor == nullptr ? 1 : Cursor->IDF + 1; i <= Resources->Count(); ++i) {
    if (Resources->StateOf(i) == rrsHole) continue;
    TResource* r = Resources->ByID(i);
    if (r != nullptr && !r->Deleted) {
      Cursor = r;
      return true;
    }
  }
  Cursor = nullptr;
  return false;
}

namespace {

bool HasResourceSlot(const TType* t, int32_t IDF) {
  return t != nullptr && t->Resources->InRange(IDF) && t->Resources->StateOf(IDF) != rrsHole;
}

}  // namespace

TType* TType::ResourceSourceParent(int32_t IDF) const {
  const uint8_t state = Resources->StateOf(IDF);
  if (state == rrsBase || state == rrsHole) return nullptr;
  for (int32_t i = 1; i <= Ancestors.Count(); ++i)
    if (HasResourceSlot(Ancestors.Items(i), IDF)) return Ancestors.Items(i);
  return nullptr;
}

int32_t TType::ResourceParentsCount(int32_t IDF) const {
  const uint8_t state = Resources->StateOf(IDF);
  if (state == rrsBase || state == rrsHole) return 0;
  int32_t n = 0;
  for (int32_t i = 1; i <= Ancestors.Count(); ++i)
    if (HasResourceSlot(Ancestors.Items(i), IDF)) ++n;
  return n;
}

TType* TType::ResourceRootType(int32_t IDF) {
  TType* t = this;
  while (TType* p = t->ResourceSourceParent(IDF)) t = p;
  return t;
}

void TType::AddIncomingFunc(int32_t Key, TFunctional* Func) {
  if (!in_func_lists_) in_func_lists_ = std::make_unique<TFuncLists>();
  in_func_lists_->Add(Key, Func);
}

bool TType::NextIncomingFunc(int32_t Key, TFunctional*& Cursor) const {
  const std::vector<TFunctional*>* list = in_func_lists_ ? in_func_lists_->ListOf(Key) : nullptr;
  if (list != nullptr) {
    size_t next = 0;
    if (Cursor != nullptr) {
      const auto it = std::find(list->begin(), list->end(), Cursor);
      next = it == list->end() ? list->size() : static_cast<size_t>(it - list->begin()) + 1;
    }
    if (next < list->size()) {
      Cursor = (*list)[next];
      return true;
    }
  }
  Cursor = nullptr;
  return false;
}

// --- free type routines ---

TType* NarrowerType(TType* A, TType* B) {
  if (A != nullptr && A->ISA(B)) return A;
  if (B != nullptr && B->ISA(A)) return B;
  return nullptr;
}

bool TypesRelated(const TType* A, const TType* B) {
  return (A != nullptr && A->ISA(B)) || (B != nullptr && B->ISA(A));
}

bool NextChildType(const TType* Parent, TType*& Cursor) {
  const TDeclaration* d = MDecl();
  if (d != nullptr) {
    while (d->NextType(Cursor))
      if (Cursor->Ancestors.Contains(Parent)) return true;
  }
  Cursor = nullptr;
  return false;
}

TType* TypeByIDOrNil(int32_t IDT) {
  if (IDT == 0) return nullptr;
  const TDeclaration* d = MDecl();
  return d == nullptr ? nullptr : d->TypeByID(IDT);
}

// --- TTypes ---

int32_t TTypes::Add(TType* Type) {
  const int32_t idt = list_.Add(Type);
  Type->IDT = idt;
  if (owner_ != nullptr) owner_->RegisterEntity(Type);
  return idt;
}

TType* TTypes::FindByName(std::string_view Text) const {
  for (int32_t i = 1; i <= Count(); ++i) {
    TType* t = ByID(i);
    if (t != nullptr && !t->Deleted && t->Name == Text) return t;
  }
  return nullptr;
}

TType* TTypes::FindByGUID(std::string_view Text) const {
  for (int32_t i = 1; i <= Count(); ++i) {
    TType* t = ByID(i);
    if (t != nullptr && !t->Deleted && t->GUID == Text) return t;
  }
  return nullptr;
}

bool TTypes::NameTaken(std::string_view Text, const TType* Except) const {
  for (int32_t i = 1; i <= Count(); ++i) {
    const TType* t = ByID(i);
    if (t != nullptr && t != Except && !t->Deleted && t->Name == Text) return true;
  }
  return false;
}

void TTypes::UniqueTypeName(std::string_view Base, const TType* Except, std::string& Result) const {
  Result = UniqueName(Base, "Type", [&](const std::string& n) { return !NameTaken(n, Except); });
}

// --- TDeclList ---

uint32_t TDeclList::NextUID() {
  if (Counter == std::numeric_limits<uint32_t>::max()) RaiseError("Счётчик UID исчерпан");
  return ++Counter;
}

TDeclEntity* TDeclList::ByUID(uint32_t UID) const {
  const auto it = items_.find(UID);
  return it == items_.end() ? nullptr : it->second;
}

namespace {

template <class T>
T* EntityAs(TDeclEntity* e) {
  if (e == nullptr) return nullptr;
  T* typed = dynamic_cast<T*>(e);
  if (typed == nullptr) throw EInvalidCast("Invalid class typecast");
  return typed;
}

}  // namespace

TType* TDeclList::TypeAt(uint32_t UID) const { return UID == 0 ? nullptr : EntityAs<TType>(ByUID(UID)); }
TAttr* TDeclList::AttrAt(uint32_t UID) const { return UID == 0 ? nullptr : EntityAs<TAttr>(ByUID(UID)); }

// --- TDeclaration ---

TDeclaration::TDeclaration() : Types(std::make_unique<TTypes>(this)), UIDs(std::make_unique<TDeclList>()) {}

TDeclaration::~TDeclaration() {
  TDeclaration* self = this;
  g_mdecl.compare_exchange_strong(self, nullptr);
  Types.reset();
  // Entities that outlive the declaration no longer point at its registry.
  for (auto& [uid, entity] : UIDs->items_) entity->registered_in_ = nullptr;
  UIDs.reset();
  CellFree(extension_);
}

void TDeclaration::Unregister(TDeclEntity* Entity) {
  auto& items = UIDs->items_;
  const auto it = items.find(Entity->registered_uid_);
  if (it != items.end() && it->second == Entity) items.erase(it);
  Entity->registered_in_ = nullptr;
}

void TDeclaration::RegisterEntity(TDeclEntity* Entity) {
  if (Entity == nullptr) return;
  if (Entity->UID == 0) Entity->UID = UIDs->NextUID();
  TDeclEntity* occupant = UIDs->ByUID(Entity->UID);
  if (occupant != nullptr && occupant != Entity && dynamic_cast<TResource*>(Entity) == nullptr) {
    int code = 0;
    bool same_class = false;
    if (dynamic_cast<TSocket*>(Entity) != nullptr) {
      code = 1;
      same_class = dynamic_cast<TSocket*>(occupant) != nullptr;
    } else if (dynamic_cast<TAttr*>(Entity) != nullptr) {
      code = 2;
      same_class = dynamic_cast<TAttr*>(occupant) != nullptr;
    } else if (dynamic_cast<TType*>(Entity) != nullptr) {
      code = 3;
      same_class = dynamic_cast<TType*>(occupant) != nullptr;
    }
    if (code != 0) {
      if (!same_class) RaiseErrorFmt("другой тип сущности %d", code);
      if (occupant->ID() != Entity->ID()) RaiseErrorFmt("несовпадение индексов %d", code);
    }
  }
  if (occupant != nullptr && occupant != Entity) occupant->registered_in_ = nullptr;
  // An entity is in one place of one registry: the place it held before is given up.
  if (Entity->registered_in_ != nullptr && (Entity->registered_in_ != this || Entity->registered_uid_ != Entity->UID)) {
    TDeclaration* before = Entity->registered_in_;
    before->Unregister(Entity);
  }
  UIDs->items_[Entity->UID] = Entity;
  Entity->registered_in_ = this;
  Entity->registered_uid_ = Entity->UID;
}

bool TDeclaration::NextType(TType*& Cursor) const {
  for (int32_t i = Cursor == nullptr ? 1 : Cursor->IDT + 1; i <= Types->Count(); ++i) {
    TType* t = Types->ByID(i);
    if (t != nullptr && !t->Deleted) {
      Cursor = t;
      return true;
    }
  }
  Cursor = nullptr;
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

bool TDeclaration::FindRevision(uint32_t Value, uint32_t& Found) const {
  bool exact = false;
  bool above = false;
  uint32_t best = 0;
  WalkEntities(*this, false, [&](const TDeclEntity* e) {
    if (e->Revision == Value) {
      exact = true;
      return false;
    }
    if (e->Revision > Value && (!above || e->Revision < best)) {
      above = true;
      best = e->Revision;
    }
    return true;
  });
  if (exact) {
    Found = Value;
    return true;
  }
  Found = above ? best : 0;
  return above;
}

void TDeclaration::SetExtension(PCell Cell) {
  if (Cell == extension_) return;
  CellFree(extension_);
  extension_ = Cell;
}

void TDeclaration::CheckConsistency(bool LogIt, int32_t* ErrorCount) const {
  int32_t errors = 0;
  const auto report = [&](const std::string& line) {
    ++errors;
    if (LogIt) DeclLog().Write(line);
  };
  for (int32_t i = 1; i <= Types->Count(); ++i) {
    const TType* t = Types->ByID(i);
    if (t == nullptr) continue;
    if (t->IDT != i) report(Format("несоответствие индекса типа name=%s Pos=%d IDT=%d", t->Name, i, t->IDT));
    for (int32_t j = 1; j <= t->Attrs->Count(); ++j) {
      const TAttr* a = t->Attrs->ByID(j);
      if (a == nullptr) {
        if (!t->Attrs->IsHole(j))
          report(Format("ERROR: состояние атрибута не соответствует содержанию name=%s pos=%d", t->Name + ".", j));
        continue;
      }
      // The joined name is made only for a finding: the check runs over every slot of the model.
      const auto joined = [&] { return t->Name + "." + a->Name; };
      if (a->IDA != j)
        report(Format("ERROR: несоответствие индекса атрибута name=%s IDT=%d pos=%d IDA=%d", joined(), i, j, a->IDA));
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
  if (LogIt) DeclLog().WriteFmt("проверка завершена ... количество ошибок %d ", errors);
  if (ErrorCount != nullptr) *ErrorCount = errors;
}

void TDeclaration::CountLive(int32_t& TypeCount, int32_t& AttrCount) const {
  TypeCount = 0;
  AttrCount = 0;
  for (TType* t = nullptr; NextType(t);) {
    ++TypeCount;
    for (int32_t j = 1; j <= t->Attrs->Count(); ++j) {
      const uint8_t state = t->Attrs->StateOf(j);
      const TAttr* a = t->Attrs->ByID(j);
      if (a != nullptr && !a->Deleted && (state == amrsBase || state == amrsRedefined)) ++AttrCount;
    }
  }
}

void TDeclaration::SlotStateName(uint8_t State, std::string& Text) {
  switch (State) {
    case 0: Text = "Base"; break;
    case 1: Text = "Inherited"; break;
    case 2: Text = "Hole"; break;
    default: Text = "<?>"; break;
  }
}

int32_t TDeclaration::TimeDiscreteIndex(const TType* Type) const {
  if (Type != nullptr) {
    for (int32_t idt = kIDTCenturies; idt <= kIDTSeconds && idt <= Types->Count(); ++idt)
      if (Type->ISA(Types->ByID(idt))) return idt - kIDTCenturies;
  }
  RaiseIfElseError("AType.ISA[...");
}

// --- the global declaration and the lock ---

TDeclaration* MDecl() { return g_mdecl.load(); }
void SetMDecl(TDeclaration* Decl) { g_mdecl.store(Decl); }

void RegisterInMDecl(TDeclEntity* Entity) {
  if (TDeclaration* d = MDecl()) d->RegisterEntity(Entity);
}

TCriticalSection& MetadataLock() {
  // Never destroyed: the save thread may still leave it while the program ends.
  static TCriticalSection* lock = new TCriticalSection;
  return *lock;
}

void DeclarationInitialize() {
  MetadataLock();
  DeclLog();
}

// --- the type icon ---

namespace {
std::atomic<TIconCellMaker> g_icon_cell_maker{nullptr};
}  // namespace

void SetIconCellMaker(TIconCellMaker maker) { g_icon_cell_maker = maker; }

PCell IconCellFromAddress(std::string_view Text, int32_t DefaultStore) {
  const TIconCellMaker maker = g_icon_cell_maker;
  if (Text.empty() || maker == nullptr) return nullptr;
  return maker(Text, DefaultStore);
}

}  // namespace qx
