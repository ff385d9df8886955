/*
 * Edits types of the declared model in two layers. TVType holds a snapshot of one type, tests it,
 * writes it and then settles what depends on the live type; the writing goes to TMetaTypeEditing
 * or straight to the structure alteration. CreateType strips a structure or class of its parents
 * and adds them back through AddParent, which renumbers clashing slots before inheriting. System
 * attributes, super-object links and Superclass lists follow, and the class-name attribute comes
 * last, because it rekeys lists that must already exist. A type is resolved from its address on
 * demand, so a TVType keeps no pointer to it.
 */
#include "metaedit/constructor/type_editing.h"

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/cells/errors.h"
#include "metaedit/alteration/struct_alteration.h"
#include "metaedit/constructor/attr_editing.h"
#include "metaedit/constructor/connections.h"
#include "metaedit/constructor/meta_constructor.h"
#include "metaedit/constructor/relations.h"
#include "model/atoms/value_physic.h"
#include "model/declared/decl_attrs.h"
#include "model/om/om_startup.h"

namespace qx {

namespace {

// The slot code takes this number to mean the same attribute in any two types, so AddParent never
// moves it.
constexpr int32_t kSuperObjectIDA = 4;

// Stops with an error when no model is declared, so callers can use the result without a test.
TDeclaration& Decl() {
  TDeclaration* d = MDecl();
  if (d == nullptr) RaiseError("not assigned(MDecl)");
  return *d;
}

// The types where slot IDA is base, reached from the type up through the slots that are not.
void CollectDefiners(const TType* type, int32_t ida, std::vector<const TType*>& definers) {
  // A type without the slot ends this branch and adds nothing.
  if (!type->Attrs->InRange(ida) || type->Attrs->IsHole(ida)) return;
  // The climb stops at the first definition on each path. With shared ancestors the same definer
  // can be listed twice, which callers must allow for.
  if (type->Attrs->StateOf(ida) == amrsBase) {
    definers.push_back(type);
    return;
  }
  for (int32_t i = 1; i <= type->Ancestors.Count(); ++i) CollectDefiners(type->Ancestors.Items(i), ida, definers);
}

// Slot IDA holds the same attribute in both: their defining types meet.
bool SameAttrSlot(const TType* type, const TType* parent, int32_t ida) {
  // Answered without a search: two classes may each define their own super-object reference, and
  // those must not count as a clash.
  if (ida == kSuperObjectIDA) return true;
  std::vector<const TType*> mine;
  std::vector<const TType*> theirs;
  CollectDefiners(type, ida, mine);
  CollectDefiners(parent, ida, theirs);
  // One common definer is enough. If slot 7 comes from A on one side and from A and B on the
  // other, it is the same slot; if it comes from A and from B alone, it is not.
  for (const TType* t : mine)
    if (std::find(theirs.begin(), theirs.end(), t) != theirs.end()) return true;
  return false;
}

// The range is tested first, so a number past the type's last slot reads as an absent slot.
bool HasAttrSlot(const TType* type, int32_t ida) { return type->Attrs->InRange(ida) && !type->Attrs->IsHole(ida); }

bool HasResourceSlot(const TType* type, int32_t idf) {
  return type->Resources->InRange(idf) && type->Resources->StateOf(idf) != rrsHole;
}

}  // namespace

// --- TVType ---

TVType::TVType() : props_(std::make_unique<TTypeProps>()) {}
TVType::~TVType() = default;

std::unique_ptr<TVType> TVType::CreateFromAddr(const TTypeAddr& type, bool read_now) {
  auto copy = std::make_unique<TVType>();
  copy->type_addr_ = type.AsTypeAddr();
  if (read_now) copy->Reload();
  return copy;
}

std::unique_ptr<TVType> TVType::CreateForIDT(int32_t idt, bool read_now) {
  return CreateFromAddr(*TTypeAddr::CreateFromKey(idt), read_now);
}

// IsNew is set before Apply, because Check and Write choose between creating and updating by it.
std::unique_ptr<TVType> TVType::CreateNew(std::string_view name, bool apply_now, int16_t precision,
                                          const TType* parent, uint8_t kind) {
  auto copy = std::make_unique<TVType>();
  copy->IsNew = true;
  copy->props_->Init(name, kind, precision, 0, parent);
  if (apply_now) copy->Apply();
  return copy;
}

TType* TVType::LiveType() const { return TTypeAddr::ResolveType(type_addr_.get()); }

void TVType::Refresh() {
  TType* live = LiveType();
  if (live == nullptr) RaiseError("Тип не найден");
  props_->Capture(*live);
}

// Settles the kind of a new type from its first parent and refuses parents that may not have
// descendants of their own here.
void TVType::CheckNewParent() {
  TTypes& types = *Decl().Types;
  // While the standard types are still being built, the requested kind and parent are taken as
  // given. With N standard types, the rules start once N types are present, that is for type N+1.
  if (types.Count() <= kStandardTypeCount - 1) return;
  // A parent that doesn't resolve counts as kind tkcRoot, which the kind test below refuses. That
  // is why the later tests can use the parent without a null check.
  const TType* parent = TTypeAddr::ResolveType(props_->Ancestors.First());
  const uint8_t kind = parent == nullptr ? uint8_t(tkcRoot) : parent->Kind;
  // A type of values kept outside sits below a group or below another such type.
  if (props_->kind != tkcExternal || kind != tkcAtomic) props_->kind = kind;
  if (kind != tkcAtomic && kind != tkcUnbounded && kind != tkcClass && kind != tkcExternal)
    RaiseError("недопустим такой предок");
  if (Decl().Building) return;
  if (parent->IDT == kIDTTimeDiscretes || parent->ISA(types.ByID(kIDTModelEntity)))
    RaiseError("недопустим такой предок (2)");
  if (parent->IDT == kIDTUnbounded) RaiseError("недопустим такой предок (3)");
}

// The name attribute can only go from none to some. With 0 stored and 7 wanted, each type of the
// family must have 0 or 7; a type with 9 raises the conflict. With 7 stored, both 9 and 0 are
// refused.
void TVType::CheckNameAttrChange(TType& live) {
  // Kept for AfterApply, which compares it with the wanted attribute to decide whether lists must
  // be rekeyed.
  OldNameAttr = DeclEntityID(live.PrimaryAttr);
  const int32_t wanted = props_->PrimaryAttr;
  if (wanted == OldNameAttr) return;
  if (OldNameAttr != 0) RaiseError("Строительное ограничение: запрещено менять атрибут-имя класса.");
  for (const TType* t : TMetaConstructor::TypeFamily(&live)) {
    const int32_t own = DeclEntityID(t->PrimaryAttr);
    if (own != 0 && own != wanted)
      RaiseErrorFmt("Ограничение строительства: конфликт атрибутов-имен классов: класс1=%s(%d) класс2=%s(%d)",
                    live.Name, live.IDT, t->Name, t->IDT);
  }
}

void TVType::Check() {
  TVirtualMeta::Check();
  TType* live = LiveType();
  if (!IsNew && live == nullptr) RaiseError("Тип не найден");
  // Comes before the kind tests below, since it may replace the kind in the snapshot.
  if (IsNew) CheckNewParent();
  std::string unique;
  Decl().Types->UniqueTypeName(props_->name, live, unique);
  props_->name = unique;
  if ((props_->kind == tkcEnumeration || props_->kind == tkcUnbounded) && props_->Ancestors.Count() > 1)
    RaiseError("запрещено иметь более одного предка для атомарных типов");
  // A new type has no earlier name attribute; with 0 here, AfterApply spreads whatever nonzero
  // attribute the snapshot names.
  if (IsNew) {
    OldNameAttr = 0;
    return;
  }
  // A type that is not a user class keeps its parents once it has any; one without parents can
  // still be given some.
  if (!live->IsUserClass() && live->Ancestors.Count() > 0 && !props_->Ancestors.SameTypes(&live->Ancestors))
    RaiseError("запрещено менять список предков для стандартных типов");
  if (props_->kind != live->Kind) RaiseError("запрещено менять свойтсво Kind");
  CheckNameAttrChange(*live);
}

// For a new type the returned address is stored at once, since AfterApply finds the live type
// through it.
void TVType::Write() {
  TMetaConstructor& constructor = RequireMetaConstructor();
  if (IsNew) {
    type_addr_ = constructor.CreateType(*props_);
    return;
  }
  StructAlteration().SetTypeProps(type_addr_->TypeKey(), *props_);
}

void TVType::DeleteEntity() {
  TType* live = LiveType();
  if (live == nullptr) RaiseError("Тип не найден");
  StructAlteration().DeleteType(live);
}

void TVType::AfterApply() {
  TType* type = LiveType();
  if (type == nullptr) RaiseError("Тип не найден");
  std::string message;
  // Precision is judged after the write because the rule asks the live type about its ancestors.
  if (!Decl().Building && !TMetaConstructor::CheckPrecision(type, type->Exactness, message)) RaiseError(message);
  const TAttr* object = type->IsClass() ? type->ObjectAttr() : nullptr;
  // An inherited object attribute still has the ancestor's class as its value type. For B below A
  // it says A, so the legal types are cleared and B becomes the single one. When the value type is
  // already the class, nothing is applied.
  if (object != nullptr && object->ValueType() != type) {
    std::unique_ptr<TVAttr> narrowed = TVAttr::CreateFromAddr(*TAttrAddr::CreateFromKeys(type->IDT, object->IDA), true);
    narrowed->Props().VTL_LEGAL.Clear();
    narrowed->Props().VTL_LEGAL.AddType(type);
    narrowed->Apply();
  }
  if (props_->PrimaryAttr != OldNameAttr) RequireMetaConstructor().SetClassNameAttr(type, props_->PrimaryAttr);
}

// --- the constructor's type operations ---

bool TMetaTypeEditing::CheckPrecision(const TType* type, int16_t precision, std::string& message) {
  // Types of other kinds, and a null type, have no precision rule and pass.
  if (type == nullptr || (type->Kind != tkcEnumeration && type->Kind != tkcUnbounded)) return true;
  const TTypes& types = *Decl().Types;
  // Dates, times and events are judged by the low byte alone: 2 stays 2, while -1 becomes 255 and
  // is refused. Numeric types use the full signed value, from -10 to 10.
  const auto low = static_cast<uint8_t>(precision);
  // Refusing only fills the message and answers false; raising the error is left to the caller.
  const auto refuse = [&message](const char* text) {
    message = text;
    return false;
  };
  if (type->ISA(types.NumericRoot()) && (precision < -10 || precision > 10))
    return refuse("указана недопустимая точность значения для числового типа");
  if (type->ISA(types.DateType()) && low > 3) return refuse("указана недопустимая точность значения для даты");
  if (type->ISA(types.TimeType()) && (low < 4 || low > 6))
    return refuse("указана недопустимая точность значения для времени");
  if (type->ISA(types.EventType()) && low > 6) return refuse("указана недопустимая точность значения для события");
  return true;
}

std::unique_ptr<TTypeAddr> TMetaTypeEditing::CreateType(const TTypeProps& props) {
  TMetaStructAlteration& alt = StructAlteration();
  // Groups the steps below, many of which apply entities of their own, into one conglomerate for
  // as long as this object lives.
  TConglomerateBlock conglomerate(alt);
  std::unique_ptr<TTypeAddr> addr = alt.CreateType(props);
  if (props.kind == tkcStructure || props.kind == tkcClass) {
    // The parents are added one by one, each aligning the new type's slots with its own.
    TType* type = addr->ResolveType();
    // The parents are taken off first because AddParent returns early for a parent already listed,
    // and would then align and inherit nothing.
    TTypeProps bare;
    bare.Capture(*type);
    bare.Ancestors.Clear();
    alt.SetTypeProps(type->IDT, bare);
    for (int32_t i = 1; i <= props.Ancestors.Count(); ++i)
      AddParent(type->IDT, props.Ancestors.Items(i).ResolvedTypeID());
    // Runs after the parents are in place, so the system attributes are added to a type whose
    // slots are already aligned.
    if (type->IsClassRoot()) AddClassRootAttrs(type);
    // With S the standard class, A below S and B below A: A has no slot 4 yet and gets the link,
    // while B inherits slot 4 from A and gets a Superclass list instead.
    const TType* first = type->Ancestors.First();
    const TType* standard = Decl().Types->StandardClassType();
    if (first != nullptr && standard != nullptr && first->ISA(standard) && !HasAttrSlot(type, kSuperObjectIDA))
      CreateSuperObjectLink(type);
    else if (NeedsOwnSuperclassList(type))
      CreateSuperclassList(type);
    // Read from the type and not from props, since AddParent may have taken the name attribute
    // over from a parent. It must follow the link or list made above, or that list would stay
    // without a key.
    SetClassNameAttr(type, DeclEntityID(type->PrimaryAttr));
  }
  return addr;
}

// The creation order matters, because other code finds these attributes by the numbers they
// receive.
void TMetaTypeEditing::AddClassRootAttrs(TType* root) {
  const TTypes& types = *Decl().Types;
  TVAttr::CreateNew(root->IDT, true, 0, kIDTModelEntity, PhysicSingle, "Тип");
  // Created without applying, so that its initial-value function is in place before the first
  // Apply.
  std::unique_ptr<TVAttr> deleted = TVAttr::CreateNew(root->IDT, false, 0, kIDTLogic, PhysicSingle, "Удален");
  deleted->Props().InitFunc().Index = FuncManager().IndexOfClassName("TInFunc_Deleted", fkIncoming);
  deleted->Apply();
  TVAttr::CreateNew(root->IDT, true, 0, types.ClassRoot()->IDT, PhysicOutside, "Объект");
}

// One relation creates both ends, the reference in the class and the list in the Superclass. Later
// steps look for the reference under kSuperObjectIDA.
void TMetaTypeEditing::CreateSuperObjectLink(TType* type) {
  // The list end is fed through its back connection, through whose sockets either end finds the
  // other.
  auto relation = TVirtualMeta::CreateWithState<TRelation>(true);
  relation->Kind = rkSingle;
  relation->Direction = 0;
  relation->Multiplicity = 1;
  relation->Class1 = TTypeAddr::CreateFromKey(type->IDT);
  relation->Class2 = TTypeAddr::CreateFromKey(Decl().Types->SuperclassType()->IDT);
  relation->Name1 = "суперобъект";
  relation->Apply();
}

bool TMetaTypeEditing::NeedsOwnSuperclassList(const TType* type) {
  if (type->IsClassRoot() || type->IsSuperclass() || type == Decl().Types->StandardClassType()) return false;
  if (type->Ancestors.Count() == 1 && type->Ancestors.First()->IsClassRoot()) return false;
  // The list is fed through the super-object reference: a class without one has none to feed it.
  const TAttr* up = type->SuperObjectAttr();
  return up != nullptr && up->IDA == kSuperObjectIDA;
}

// The class must already have its object attribute, which the source route below dereferences
// without a test.
void TMetaTypeEditing::CreateSuperclassList(TType* type) {
  TType* superclass = Decl().Types->SuperclassType();
  std::unique_ptr<TVAttr> list = TVAttr::CreateNew(superclass->IDT, false, 0, type->IDT, PhysicMulti2Outside, "");
  list->Props().X1 = RelationDescriptor(1, rkSingle, 1, kRelationRole);
  list->Props().CalcFunc().Index = FuncManager().IndexOfClassName("TInFunc_ListOfValues", fkIncoming);
  list->SetDefaultTriggers();
  list->Apply();
  // The list has its number only after Apply, and both the connection's target and its route need
  // it.
  const int32_t list_ida = list->Attr()->AttrKey();
  auto connection = TVirtualMeta::CreateWithState<TConnection>(true);
  connection->JudgeCompatibility = false;
  connection->Target = TElemAddr::Create(superclass->IDT, list_ida, 0);
  connection->FuncKind = 2;
  connection->ParamNo = 1;
  connection->Activity = 0;
  connection->SourceRoute = TMetaRoute::CreateTo(type->ObjectAttr()->IDA, false,
                                                 FuncManager().IndexOfClassName("TOutFunc_AtomEqual", fkOutgoing), 0);
  // The single step ties the new list to slot 4 as its back end, so the list is fed by objects
  // through their super-object reference.
  connection->SourceRoute->Path.AddNew(list_ida, 0, false, 0, 0, false, 0)->BackIDA = kSuperObjectIDA;
  connection->Apply();
}

void TMetaTypeEditing::AddParent(int32_t type_idt, int32_t parent_idt) {
  TMetaStructAlteration& alt = StructAlteration();
  TType* type = RequireType(type_idt);
  TType* parent = RequireType(parent_idt);
  if (type->IsClass() && !type->IsClassRoot() && !parent->IsClass()) RaiseError("предок должен быть классом");
  // Tested before any slot is touched, so a repeated call leaves the type as it was.
  if (type->Ancestors.Contains(parent)) {
    MetaConstructorLog().Write("такой предок уже есть");
    return;
  }
  if (parent->IsSuperclass()) RaiseError("нельзя наследоваться от суперкласса");
  const TType* standard = Decl().Types->StandardClassType();
  // The first parent is exempt, since the type has no ancestors yet; each further parent of a user
  // type must descend from the standard class.
  if (type->IsUserDefined() && type->Ancestors.Count() > 0 && !parent->ISA(standard))
    RaiseError("запрещено наследоваться от нестандартного класса");
  // The same attribute is under the same number and defined by a common ancestor.
  if (type->PrimaryAttr != nullptr && parent->PrimaryAttr != nullptr &&
      (type->PrimaryAttr->IDA != parent->PrimaryAttr->IDA || !SameAttrSlot(type, parent, type->PrimaryAttr->IDA)))
    RaiseErrorFmt("Конфликт атрибутов-имен классов: класс1=%s(%d) класс2=%s(%d)", parent->Name, parent->IDT, type->Name,
                  type->IDT);

  // Activity stays locked while slots are moved and inherited. The catch block releases it and
  // rethrows, so the lock is paired on both ways out.
  alt.LockActivity();
  try {
    // New numbers start above both families' counts: with 12 and 15, the first attribute moved
    // gets 16.
    int32_t fresh = std::max(FamilyAttrCount(type), FamilyAttrCount(parent));
    const int32_t attr_count = std::max(type->AttrCount(), parent->AttrCount());
    for (int32_t ida = 1; ida <= attr_count; ++ida) {
      // Only a number used on both sides by different attributes is a clash.
      if (!HasAttrSlot(parent, ida) || !HasAttrSlot(type, ida) || SameAttrSlot(type, parent, ida)) continue;
      // An inherited slot holds its parent's very object under the same number: an attribute that
      // comes from an unrelated ancestor moves where it is defined, and with it in every type
      // below, this one included.
      std::vector<const TType*> definers;
      if (type->Attrs->StateOf(ida) == amrsInherited) CollectDefiners(type, ida, definers);
      // An attribute that the type defines itself, or one with no definer found, is moved in the
      // type.
      if (definers.empty()) definers.push_back(type);
      for (const TType* definer : definers) {
        TType* mover = RequireType(definer->IDT);
        // The definer may have descendants outside this type's family with more attributes, so the
        // counter is raised to clear them too.
        fresh = std::max(fresh, FamilyAttrCount(mover));
        // The slot is tested again because a definer can be listed twice, or may have lost the
        // slot to an earlier move. No number is used up in that case.
        if (HasAttrSlot(mover, ida)) alt.MoveAttr(mover, ida, ++fresh);
      }
    }
    // Resources are compared by the type they root in, and a clashing one is moved in this type
    // itself, not in its definer.
    int32_t fresh_res = std::max(FamilyResourceCount(type), FamilyResourceCount(parent));
    const int32_t res_count = std::max(type->ResourceCount(), parent->ResourceCount());
    for (int32_t idf = 1; idf <= res_count; ++idf)
      if (HasResourceSlot(parent, idf) && HasResourceSlot(type, idf) &&
          type->ResourceRootType(idf) != parent->ResourceRootType(idf))
        alt.MoveResource(type, idf, ++fresh_res);

    // Captured after the moves, so the snapshot stored with the new parent reflects the renumbered
    // type.
    TTypeProps props;
    props.Capture(*type);
    props.Ancestors.AddType(parent);
    alt.SetTypeProps(type->IDT, props);
    // By now each number the parent uses is either free in the type or holds the same attribute,
    // so inheriting overwrites nothing unrelated.
    for (int32_t ida = 1; ida <= parent->AttrCount(); ++ida) alt.PropagateAttr(ida, parent, type, nullptr);
    for (int32_t idf = 1; idf <= parent->ResourceCount(); ++idf)
      if (HasResourceSlot(parent, idf)) alt.PropagateResource(idf, parent, type);
  } catch (...) {
    alt.UnlockActivity();
    throw;
  }
  alt.UnlockActivity();
  // Done after the slots are inherited, because the parent's number is valid in this type only
  // from then on. A name attribute the type already has is kept.
  if (type->PrimaryAttr == nullptr && parent->PrimaryAttr != nullptr) {
    TTypeProps props;
    props.Capture(*type);
    props.PrimaryAttr = parent->PrimaryAttr->IDA;
    alt.SetTypeProps(type->IDT, props);
  }
  alt.CopyTypeProps(type->IDT, parent->IDT);
}

void TMetaTypeEditing::SetClassNameAttr(TType* type, int32_t ida) {
  if (ida == 0) return;
  if (type == nullptr || !type->IsUserDefined())
    RaiseError("Назначение атрибута-имени класса доступно только для пользовательских классов");
  // All tests come before the loop, so a refused attribute leaves every list as it was.
  const TAttr* attr = RequireAttr(type, ida);
  if (attr->IsMulti()) RaiseError("Ошибка: попытка сделать список имененем класса.");
  const TType* value_type = attr->ValueType();
  if (value_type == nullptr || !value_type->IsScalar())
    RaiseError("Ошибка: попытка сделать неатомарный атрибут имененем класса.");
  // Descendants inherit the attribute under the same number, so one number serves the whole
  // family.
  for (TType* t : TypeFamily(type)) KeyListsOf(t, ida);
}

// Goes from each single reference of the type to the list at its other end, and makes that list's
// connection supply the name attribute as key.
void TMetaTypeEditing::KeyListsOf(TType* type, int32_t name_ida) {
  const TAttr* name_attr = RequireAttr(type, name_ida);
  const int32_t object_ida = type->ObjectAttr() != nullptr ? type->ObjectAttr()->IDA : 0;
  for (int32_t ida = 1; ida <= type->AttrCount(); ++ida) {
    const TAttr* ref = AttrOfType(type, ida);
    if (ref == nullptr || ref->Deleted || ida == object_ida || ref->IsMulti() || !IsRelationAttr(ref)) continue;
    if (ref->ValueType() == nullptr || !ref->ValueType()->IsClass()) continue;
    // An inherited reference is handled in the type that defines it. Slot 4 is the exception,
    // since a class that only inherits it can still have its own list in the Superclass.
    if (type->Attrs->StateOf(ida) != amrsBase && ida != kSuperObjectIDA) continue;
    const int32_t list_ida = OppositeAttrID(type, ida);
    TType* holder = ref->ValueType();
    const TAttr* list = list_ida == 0 ? nullptr : AttrOfType(holder, list_ida);
    // Only a list defined in the holder itself is changed; an inherited one is skipped, as is its
    // socket below.
    if (list == nullptr || !list->IsMulti() || holder->Attrs->StateOf(list_ida) != amrsBase) continue;
    const TSocket* main = MainRefSocket(holder, list_ida);
    if (main == nullptr || list->Sockets->StateOf(main->IDS) != srsBase) continue;
    // Created as an existing connection, then addressed by its socket and reloaded, so the parts
    // not changed here keep their stored values.
    auto source = TVirtualMeta::CreateWithState<TConnection>(false);
    source->SocketAddr = TSocketAddr::Create(holder->IDT, list_ida, main->IDS);
    source->Reload();
    const TMetaRoute* keyed = source->SourceParamRoute.get();
    // A route with no steps that ends at the name attribute is what this method writes below, so a
    // second run skips lists already keyed.
    if (keyed != nullptr && keyed->Path.Count() == 0 && keyed->Last.IDA == name_ida) continue;
    if (TTypeAddr::ResolveType(TVAttr::CreateFromAddr(*TAttrAddr::CreateFromKeys(holder->IDT, list_ida), true)
                                   ->Props()
                                   .KeyType()) != name_attr->ValueType()) {
      // The key type is applied before the connection, so the key and the attribute feeding it
      // agree in type when the connection is applied.
      std::unique_ptr<TVAttr> rekeyed = TVAttr::CreateFromAddr(*TAttrAddr::CreateFromKeys(holder->IDT, list_ida), true);
      rekeyed->Props().SetKeyType(TTypeAddr::CreateFromKey(DeclEntityID(name_attr->ValueType())));
      rekeyed->Apply();
    }
    // The back connection is the relation's own chain, which the constructor built unjudged (its
    // parameter grants neither mark, the chain carries none): keyed, it stays unjudged, else the
    // activity check would refuse every key.
    source->JudgeCompatibility = false;
    source->SourceRoute->Last.OutFunc = FuncManager().IndexOfClassName("TOutFunc_AtomEqualContext", fkOutgoing);
    // The route has no steps because the name attribute belongs to the referring object itself.
    source->SourceParamRoute = TMetaRoute::CreateTo(name_ida, false, 0, 0);
    source->Apply();
  }
}

std::unique_ptr<TVType> TMetaTypeEditing::NewTypeCopy(std::string_view name, uint8_t kind, int32_t parent_idt) {
  return TVType::CreateNew(name, true, 0, ModelTypeOrNil(parent_idt), kind);
}

// The copy is gone after this statement; the pointer returned is to the model's own type.
TType* TMetaTypeEditing::NewType(std::string_view name, uint8_t kind, int32_t parent_idt) {
  return NewTypeCopy(name, kind, parent_idt)->LiveType();
}

TType* TMetaTypeEditing::NewTypeWithGUID(std::string_view name, std::string_view guid, int32_t parent_idt,
                                         uint8_t kind) {
  TType* type = NewType(name, kind, parent_idt);
  SetTypeGUID(type->IDT, guid);
  return type;
}

// Writes straight to the structure alteration, so neither TVType::Check nor AfterApply runs and
// the caller must supply a snapshot that already meets the rules. RequireType is called just to
// refuse an unknown number.
void TMetaTypeEditing::StoreType(int32_t idt, const TTypeProps& props) {
  RequireType(idt);
  StructAlteration().SetTypeProps(idt, props);
}

void TMetaTypeEditing::SetTypeGUID(int32_t idt, std::string_view guid) {
  // The snapshot is read first because Apply stores all of it; an unread one would replace the
  // type's other properties along with the GUID.
  std::unique_ptr<TVType> copy = TVType::CreateForIDT(RequireType(idt)->IDT, true);
  copy->Props().GUID = std::string(guid);
  copy->Apply();
}

void TMetaTypeEditing::SetTypeGUIDByName(std::string_view type_name, std::string_view guid) {
  // With no model declared, the result is the same error as for an unknown name.
  const TType* type = MDecl() == nullptr ? nullptr : MDecl()->Types->FindByName(type_name);
  if (type == nullptr) RaiseError("Тип не найден");
  SetTypeGUID(type->IDT, guid);
}

}  // namespace qx
