/*
 * Brings a metadata model up to the current constructor level and tidies its connections,
 * functionals and socket slots. UpgradeMetadata reads the stored level, runs the steps that level
 * still lacks inside one saving session, and writes the new level last. Several steps first take a
 * list of IDT and IDA pairs and look each attribute up again when its turn comes, so an edit
 * cannot upset the walk that found it. CorrectConnections and CorrectAllFuncs also serve as
 * upgrade steps, while OptimizeSockets is a separate pass that removes slots no type of a family
 * uses.
 */
#include "metaedit/constructor/meta_upgrade.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/functionals/incoming_base.h"
#include "foundation/cells/errors.h"
#include "metaedit/alteration/struct_alteration.h"
#include "metaedit/constructor/attr_editing.h"
#include "metaedit/constructor/connections.h"
#include "metaedit/constructor/groupings.h"
#include "metaedit/constructor/meta_constructor.h"
#include "metaedit/constructor/type_editing.h"
#include "model/om/om_startup.h"
#include "platform/format.h"

namespace qx {

namespace {

constexpr int32_t kDenseConglomerateLimit = 0x1000000;

TDeclaration& RequireDecl() {
  TDeclaration* d = MDecl();
  if (d == nullptr) RaiseError("not assigned(MDecl)");
  return *d;
}

// The functional is stored under exactly that class name (a functional whose class is not built
// yet keeps the name it was registered with).
bool IsFuncOf(const TFunctional* func, const char* name) { return func != nullptr && StoredFuncName(func) == name; }

// An inherited slot answers false, which leaves the attribute to the type that owns it; without
// this a walk over the types would handle one attribute again for its descendants.
bool OwnsSlot(const TType* type, int32_t ida) {
  const uint8_t state = type->Attrs->StateOf(ida);
  return state == amrsBase || state == amrsRedefined;
}

// The live attributes in their base or redefined state of the live types, as (IDT, IDA) pairs taken
// before anything is changed.
std::vector<std::pair<int32_t, int32_t>> OwnLiveAttrs() {
  // Numbers are kept and not pointers, since the steps edit the model while they go through this
  // list.
  std::vector<std::pair<int32_t, int32_t>> found;
  for (TType* t = nullptr; RequireDecl().NextType(t);)
    for (int32_t ida = 1; ida <= t->AttrCount(); ++ida) {
      const TAttr* attr = t->Attrs->ByID(ida);
      if (attr != nullptr && !attr->Deleted && OwnsSlot(t, ida)) found.emplace_back(t->IDT, ida);
    }
  return found;
}

// Null when the type or attribute can no longer be found or is now deleted, so a step can pass
// over a pair that an earlier edit made obsolete. The slot state is not tested again; OwnLiveAttrs
// did that when it took the pair.
TAttr* OwnLiveAttr(int32_t idt, int32_t ida) {
  TType* type = ModelTypeOrNil(idt);
  TAttr* attr = AttrOfType(type, ida);
  return attr == nullptr || attr->Deleted ? nullptr : attr;
}

// The incoming main sockets in their base slots of the attribute, as IDS, taken before any change.
std::vector<int32_t> BaseInMainSockets(const TAttr* attr) {
  std::vector<int32_t> found;
  for (int32_t ids = 1; ids <= attr->SocketCount(); ++ids) {
    const TSocket* s = attr->Sockets->ByID(ids);
    if (s != nullptr && !s->Deleted && attr->Sockets->StateOf(ids) == srsBase && s->IsMain() && s->IsIn())
      found.push_back(ids);
  }
  return found;
}

// A bound copy of the attribute, changed by Edit and applied when Edit answers true.
template <class F>
void EditAttrIf(int32_t idt, int32_t ida, F&& edit) {
  std::unique_ptr<TVAttr> copy = TVAttr::CreateFromAddr(*TAttrAddr::CreateFromKeys(idt, ida), true);
  // When the edit answers false the copy is dropped and the model stays as it was.
  if (edit(copy->Props())) copy->Apply();
}

// A Superclass attribute by its GUID, else by the name older models gave it.
TAttr* SuperclassAttr(const char* guid, std::string_view name) {
  const TType* super = RequireDecl().Types->SuperclassType();
  if (super == nullptr) return nullptr;
  TAttr* attr = super->FindAttrByGUID(guid);
  return attr != nullptr ? attr : super->FindAttrByName(name);
}

// --- the upgrade steps ---

// Every conglomerate number in use, in rising order, replaced by its rank.
void RenumberConglomerates(TMetaStructAlteration& alt) {
  // Numbering is redone only once the counter has reached 16777216; below that the step leaves the
  // numbers alone.
  if (alt.ConglomerateCounter() < kDenseConglomerateLimit) return;
  const TDeclaration& d = RequireDecl();
  std::vector<TDeclEntity*> entities;
  std::set<uint32_t> numbers;
  const uint32_t max_uid = d.MaxUID();
  for (uint32_t uid = 1; uid <= max_uid; ++uid) {
    TDeclEntity* entity = d.EntityByUID(uid);
    // Revision 0 stays 0 and takes no rank, so the ranks given out begin at 1.
    if (entity == nullptr || entity->Revision == 0) continue;
    entities.push_back(entity);
    numbers.insert(entity->Revision);
  }
  std::map<uint32_t, uint32_t> rank;
  uint32_t next = 0;
  // The set iterates in rising order without duplicates, so entities that shared a number still
  // share one and the relative order is kept: 5, 900 and 20000000 become 1, 2 and 3. Ranks can be
  // given only after the first loop has seen every number, hence the separate passes.
  for (uint32_t number : numbers) rank[number] = ++next;
  for (TDeclEntity* entity : entities) entity->Revision = rank[entity->Revision];
  // The counter must follow the renumbering and equal the highest rank in use, 3 in the example
  // above; with no numbered entity it becomes 0.
  alt.SetConglomerateCounter(static_cast<int32_t>(next));
}

void FixEventDiscreteType() {
  const TTypes& types = *RequireDecl().Types;
  // The accessor is asked only when the model has at least 20 types. A smaller model leaves the
  // pointer null and ends in the error below.
  TType* discretes = types.Count() >= 20 ? types.TimeDiscretesRoot() : nullptr;
  TType* number = types.Count() >= 15 ? types.NumberType() : nullptr;
  if (discretes != nullptr && number != nullptr && !discretes->ISA(number)) {
    // The ancestor list is replaced as a whole, so any other ancestor the type had is dropped.
    discretes->Ancestors.Clear();
    discretes->Ancestors.Add(number);
  }
  if (discretes == nullptr || !discretes->ISA(number)) RaiseError("not Types.EventDiscreteType.ISA[Types.NumberType]");
}

struct TFixedEntity {
  int32_t IDT;
  int32_t IDA;
  int32_t IDS;  // 0: the attribute itself
};
struct TFixedGroup {
  uint32_t OldNumber;
  std::vector<TFixedEntity> Entities;
};

const std::vector<TFixedGroup>& FixedSocketGroups() {
  static const std::vector<TFixedGroup> groups = {
      {261, {{50, 6, 3}, {50, 16, 7}, {76, 5, 1}, {76, 6, 8}}},
      {262, {{58, 49, 0}, {58, 23, 6}, {58, 49, 1}, {76, 3, 6}, {76, 5, 2}, {76, 7, 6}}},
      {589, {{50, 16, 6}, {50, 17, 5}, {76, 6, 7}, {76, 9, 5}, {76, 10, 6}}},
  };
  return groups;
}

// Null when the type, attribute or socket is absent, which RestampFixedSocketGroups reads as a
// group that does not match.
TDeclEntity* FixedEntity(const TFixedEntity& e) {
  TAttr* attr = AttrOfType(ModelTypeOrNil(e.IDT), e.IDA);
  if (e.IDS == 0) return attr;
  return SocketOfAttr(attr, e.IDS);
}

// Each group moves to a fresh conglomerate of its own, only when all its entities carry the old
// number: a group met in part is someone else's numbering.
void RestampFixedSocketGroups(TMetaStructAlteration& alt) {
  for (const TFixedGroup& group : FixedSocketGroups()) {
    std::vector<TDeclEntity*> members;
    for (const TFixedEntity& e : group.Entities) {
      TDeclEntity* entity = FixedEntity(e);
      // Leaving the loop early keeps the member list shorter than the group, and the size test
      // after the loop then rejects it. If the second of the four entities of group 261 carries
      // another number, one member is compared with four and nothing is stamped.
      if (entity == nullptr || entity->Revision != group.OldNumber) break;
      members.push_back(entity);
    }
    if (members.size() != group.Entities.size()) continue;
    // Opened inside the loop, after the size test, so that each matching group gets its own block
    // and a rejected group opens none.
    TConglomerateBlock conglomerate(alt);
    for (TDeclEntity* entity : members) alt.StampConglomerate(entity);
  }
}

void ClearRelationNames(TMetaUpgrade& c) {
  for (auto [idt, ida] : OwnLiveAttrs()) {
    const TAttr* attr = OwnLiveAttr(idt, ida);
    // Sorting attributes keep their names, since only role 1 passes IsRelationAttr. A name that is
    // already empty is skipped, which spares a needless rename.
    if (attr == nullptr || !TMetaConstructor::IsRelationAttr(attr) || attr->Name.empty()) continue;
    c.RenameAttr(idt, ida, "");
  }
}

void MarkCurrentUserAttr(TMetaUpgrade& c) {
  const TAttr* attr = SuperclassAttr(sysguid::kCurrentUser, "текущий пользователь");
  // The attribute may be absent from the model, and then the step does nothing; a Store that is
  // already 2 is left alone too.
  if (attr != nullptr && attr->Store != 2) c.SetContextMark(kIDTSuperclass, attr->IDA, 2);
}

void ClearPhysicLowBits() {
  // Only the two lowest bits are cleared and the rest of the byte survives: 0x07 becomes 0x04. The
  // field is written directly on the attribute, not through an edited copy.
  for (auto [idt, ida] : OwnLiveAttrs())
    if (TAttr* attr = OwnLiveAttr(idt, ida); attr != nullptr) attr->Physic &= static_cast<uint8_t>(~0x03u);
}

// In IDT order, each class judged when its turn comes: a parent's narrowing reaches its children
// through the propagation, which the children's own turn then puts right.
void NarrowObjectAttrs() {
  for (int32_t idt = 1; idt <= RequireDecl().Types->Count(); ++idt) {
    TType* t = RequireDecl().Types->ByID(idt);
    const TAttr* object = t != nullptr && !t->Deleted && t->IsClass() ? t->ObjectAttr() : nullptr;
    // Passed over are classes without a live object attribute, those whose object attribute has
    // another name, and those where it already has the class itself as its value type.
    if (object == nullptr || object->Deleted || object->Name != "Объект" || object->ValueType() == t) continue;
    TAttrProps props;
    // Capturing the present properties first means that only the legal type list differs when they
    // are written back. For class 12 whose object attribute still has parent class 5 as its value
    // type, the list becomes just 12.
    props.Capture(*object);
    props.VTL_LEGAL.Clear();
    props.VTL_LEGAL.AddKey(idt);
    StructAlteration().SetAttrProps(idt, object->IDA, props);
  }
}

void CopyListTypesToSortings(TMetaUpgrade& c) {
  for (auto [idt, ida] : OwnLiveAttrs()) {
    const TAttr* attr = OwnLiveAttr(idt, ida);
    // Only a list is the base list of sortings.
    if (attr != nullptr && attr->IsMulti()) c.PropagateTypeLists(ModelTypeOrNil(idt), ida);
  }
}

void RenumberObjectFedParams() {
  const TType* super = RequireDecl().Types->SuperclassType();
  for (auto [idt, ida] : OwnLiveAttrs()) {
    TType* type = ModelTypeOrNil(idt);
    TAttr* attr = OwnLiveAttr(idt, ida);
    // Called before the null test below, which works because RelationKind answers 0 for null.
    const uint8_t kind = TMetaConstructor::RelationKind(attr);
    // The null test must stay first: it ends the condition before type is dereferenced for a pair
    // that no longer resolves. Beyond it only accordance and chain relation ends in a base slot go
    // on; a redefined slot is left out although OwnLiveAttrs lists it.
    if (attr == nullptr || !TMetaConstructor::IsRelationAttr(attr) || (kind != rkAccordance && kind != rkChain) ||
        type->Attrs->StateOf(ida) != amrsBase)
      continue;
    for (int32_t ids : BaseInMainSockets(attr)) {
      TSocket* s = attr->Sockets->ByID(ids);
      // The parameter code changes only when the socket is fed through a step that is itself fed,
      // and the attribute it takes from is the object attribute named "Объект". Sockets with a
      // code other than 1 keep it, so a second run finds nothing to change.
      if (s->Code1 == 1 && s->GetS != nullptr && s->GetS->GetS != nullptr && s->GetA != nullptr &&
          s->GetA->IsObjectAttr() && s->GetA->Name == "Объект")
        s->Code1 = 7;
    }
  }
  const TAttr* trash = SuperclassAttr(sysguid::kTrash, "_____dobjtrash");
  // Hiding is a one-off change outside the loop, made only when the attribute exists and is not
  // hidden yet.
  if (super != nullptr && trash != nullptr && !trash->IsHidden) RequireMetaConstructor().SetHidden(super->IDT, trash->IDA, true);
}

void ResetRestoreTriggers() {
  for (auto [idt, ida] : OwnLiveAttrs()) {
    const TAttr* attr = OwnLiveAttr(idt, ida);
    // One trigger equal to 1 is enough to reset both. An attribute with 1 and 3 gets the default
    // of its relation kind and direction for each, so the 3 is not kept.
    if (attr == nullptr || (attr->RstrDelTrgr != 1 && attr->RstrLackTrgr != 1)) continue;
    const uint8_t kind = TMetaConstructor::RelationKind(attr);
    const uint8_t direction = TMetaConstructor::RelationDirection(attr);
    EditAttrIf(idt, ida, [&](TAttrProps& props) {
      props.RstrDelTrgr = TriggerRule(kind, direction, atRestoreDeleted).Default;
      props.RstrLackTrgr = TriggerRule(kind, direction, atRestoreDestroyed).Default;
      return true;
    });
  }
}

// A dynamic attribute is computed in memory only: what feeds it must not wake it.
void MakeDynamicFeedsPassive(TMetaUpgrade& c) {
  for (auto [idt, ida] : OwnLiveAttrs()) {
    const TAttr* attr = OwnLiveAttr(idt, ida);
    if (attr == nullptr || attr->Store != 1) continue;
    for (int32_t ids : BaseInMainSockets(attr)) {
      std::unique_ptr<TCustomSource> source = c.SourceForSocket(*TSocketAddr::Create(idt, ida, ids));
      auto* connection = dynamic_cast<TConnection*>(source.get());
      // A source that is not a connection is left alone, and so is a connection that already has
      // activity 2, which avoids an empty Apply. The source object owns the connection, so the
      // pointer is good only within this turn of the loop.
      if (connection == nullptr || connection->Activity == 2) continue;
      connection->Activity = 2;
      connection->Apply();
    }
  }
}

void FixAdditiveAnalyticOutputs() {
  const char* const additive_in = "TInFunc_AdditiveAnalytic";
  const char* const additive_out = "TOutFunc_AdditiveAnalytic";
  const int32_t out_index = FuncManager().IndexOfClassName(additive_out, fkOutgoing);
  // Index 0 means the outgoing class is not registered; the step then ends before touching any
  // socket.
  if (out_index == 0) return;
  for (auto [idt, ida] : OwnLiveAttrs()) {
    TAttr* attr = OwnLiveAttr(idt, ida);
    if (attr == nullptr || !IsFuncOf(attr->CalcFunc(), additive_in)) continue;
    for (int32_t ids : BaseInMainSockets(attr)) {
      TType* source_type = nullptr;
      TAttr* source_attr = nullptr;
      // The socket to change is not the incoming one but the end of the chain that feeds it, which
      // belongs to the source attribute. The functional is replaced only if both attributes
      // compute with the additive incoming functional and that end does not yet have the matching
      // outgoing one.
      TSocket* end = TMetaStructAlteration::GetChainEnd(idt, attr->Sockets->ByID(ids), source_type, source_attr);
      if (end == nullptr || source_attr == nullptr || !IsFuncOf(source_attr->CalcFunc(), additive_in) ||
          IsFuncOf(end->OutFunc(), additive_out))
        continue;
      end->SetOutFunc(FuncManager().CreateFunc(fkOutgoing, out_index, 0, source_attr));
    }
  }
}

// A system type of a model saved before GUIDs marked it: found by its GUID when it has one already,
// else by any of the names it has carried (the users class was "_____Users" before "_____user").
TType* SystemType(const TDeclaration& decl, std::string_view guid, const std::vector<std::string_view>& names) {
  // The GUID is tried before the names, so a type that was marked once is found again even after
  // being renamed.
  if (TType* type = decl.Types->FindByGUID(guid)) return type;
  for (std::string_view name : names)
    if (TType* type = decl.Types->FindByName(name)) return type;
  return nullptr;
}

TAttr* SystemAttr(const TType* type, std::string_view guid, std::string_view name) {
  // As with types, a GUID match wins over a name match; the name loop takes the first attribute
  // that has exactly this name.
  if (TAttr* attr = type->FindAttrByGUID(guid)) return attr;
  for (TAttr* attr = nullptr; type->NextAttr(attr);)
    if (attr->Name == name) return attr;
  return nullptr;
}

// The GUIDs of the system entities, given by name. A model may lack some of them (an entity deleted,
// or one the model never had): each missing one is logged and left out, and the rest are marked.
void AssignSystemGUIDs(TMetaUpgrade& c) {
  struct TAttrGUID {
    std::string_view Name, GUID;
  };
  struct TTypeGUID {
    std::vector<std::string_view> Names;  // none: the Superclass
    std::string_view GUID;
    std::vector<TAttrGUID> Attrs;
  };
  const std::vector<TTypeGUID> types = {
      {{"_____user", "_____Users"},
       "{EEFF6B86-A740-4C82-B4CE-B7D04E644032}",
       {{"_____name", "{F5823C79-F64A-4F21-9BF6-30F0F4CF06EB}"},
        {"_____password", "{169C5EE2-E754-4627-BFAA-C38835546F40}"},
        {"_____localvars", "{27070BF3-5C2C-4D17-ADCC-1812BA9F392A}"}}},
      {{"Локальные переменные"}, "{741162BB-3366-4247-BB31-4A8A34DE6A7C}", {}},
      {{},
       "",
       {{"_____dobjtrash", "{E8E19616-FE21-442E-A2DD-0387C4F96712}"},
        {"текущий пользователь", "{445D15E0-EB5B-4602-BB8C-BE4CDEA23F10}"}}},
      {{"_____InternalData"},
       "{378AF85F-127F-438E-B388-60419E7F5BAF}",
       {{"ID", "{A60C0900-B260-4E8E-8252-A7C1FBE8B91B}"}, {"Keys", "{F6DE3836-DDD4-4333-97D6-C0D31A9D35FB}"}}},
  };
  // Called from UpgradeMetadata this session nests in the one already open; called alone it is the
  // outer one.
  InSavedSession([&](TMetaStructAlteration&) {
    const TDeclaration& decl = RequireDecl();
    for (const TTypeGUID& row : types) {
      TType* type = row.GUID.empty() ? decl.Types->SuperclassType() : SystemType(decl, row.GUID, row.Names);
      if (type == nullptr) {
        const std::string name(row.Names.empty() ? std::string_view("Superclass") : row.Names.front());
        MetaConstructorLog().Write(Format("Обновление метаданных: не найден системный тип \"%s\"", name.c_str()));
        continue;
      }
      // A GUID is written only where it differs, so running the step on a marked model leaves
      // these entities untouched.
      if (!row.GUID.empty() && type->GUID != row.GUID) c.SetTypeGUID(type->IDT, row.GUID);
      for (const TAttrGUID& attr_row : row.Attrs) {
        TAttr* attr = SystemAttr(type, attr_row.GUID, attr_row.Name);
        if (attr == nullptr) {
          MetaConstructorLog().Write(Format("Обновление метаданных: не найден системный атрибут \"%s.%s\"",
                                            type->Name.c_str(), std::string(attr_row.Name).c_str()));
          continue;
        }
        if (attr->GUID != attr_row.GUID) c.SetAttrGUID(type->IDT, attr->IDA, attr_row.GUID);
      }
    }
    // Looked up after the table has been worked through, so a type that was just marked is found
    // by its GUID. If it or the Superclass is missing, the loop below does not start.
    const TType* internal = SystemType(decl, "{378AF85F-127F-438E-B388-60419E7F5BAF}", {"_____InternalData"});
    const TType* super = decl.Types->SuperclassType();
    for (TAttr* attr = nullptr; internal != nullptr && super != nullptr && super->NextAttr(attr);) {
      if (attr->ValueType() == nullptr || !attr->ValueType()->ISA(internal)) continue;
      c.SetAttrGUID(super->IDT, attr->IDA, "{FDA7BE1A-D91C-4AEC-B652-A935C811064D}");
      // Stops at the first Superclass attribute whose value type is the internal data type or a
      // descendant, so that one attribute at most receives this GUID.
      break;
    }
  });
}

// --- socket compaction ---

// The types that hold the attribute's slot: the type that defines it and all below.
std::vector<TType*> AttrFamily(TType* type, int32_t ida) {
  return TMetaConstructor::TypeFamily(type->AttrDefiningType(ida));
}

// The socket slot of each family member that has one; an attribute shared by several members once.
std::vector<std::pair<TType*, TAttr*>> SlotHolders(const std::vector<TType*>& family, int32_t ida, int32_t ids) {
  std::vector<std::pair<TType*, TAttr*>> holders;
  std::set<const TAttr*> seen;
  for (TType* t : family) {
    // A family member may have fewer slots than the one being examined, so both numbers are
    // range-checked before the slot is read.
    TAttr* attr = t->IDAInRange(ida) ? t->Attrs->ByID(ida) : nullptr;
    // Types that share one attribute object must yield it once. Deleting moves the later sockets
    // down, so a second deletion of slot 4 on the same object would take away the former socket 5.
    if (attr == nullptr || !attr->IDSInRange(ids) || !seen.insert(attr).second) continue;
    holders.emplace_back(t, attr);
  }
  return holders;
}

// A slot is free when every holder has a hole there, or a socket that is missing or deleted. One
// live socket anywhere in the family keeps the slot, because socket numbers have to stay the same
// across the family. With no holders the answer is true.
bool SlotFreeInFamily(const std::vector<std::pair<TType*, TAttr*>>& holders, int32_t ids) {
  for (auto [t, attr] : holders) {
    const uint8_t state = attr->Sockets->StateOf(ids);
    if (state == srsHole) continue;
    if (state != srsBase && state != srsInherited) RaiseCaseError("Attr.Sockets.State[AIDS]");
    const TSocket* s = attr->Sockets->ByID(ids);
    if (s != nullptr && !s->Deleted) return false;
  }
  return true;
}

// The slot deleted in every holder, the later sockets moving down. Every holder is checked before
// any is touched: the base slot owns the socket the inherited ones read.
void RemoveSocketSlot(const std::vector<std::pair<TType*, TAttr*>>& holders, int32_t ids) {
  for (auto [t, attr] : holders) {
    const uint8_t state = attr->Sockets->StateOf(ids);
    const TSocket* s = attr->Sockets->ByID(ids);
    if (s == nullptr || s->Deleted) continue;
    std::string state_name;
    TDeclaration::SlotStateName(state, state_name);
    RaiseErrorFmt("Ожидался удаленный сокет: %s(%d).%s(%d).%d(%s)", t->Name, t->IDT, attr->FullName(), attr->IDA, ids,
                  state_name);
  }
  // Inherited slots first, so that none reads the base socket after it is freed.
  for (int pass = 0; pass < 2; ++pass)
    for (auto [t, attr] : holders) {
      const bool base = attr->Sockets->StateOf(ids) == srsBase;
      if (base == (pass == 1)) attr->Sockets->Delete(ids);
    }
}

}  // namespace

// --- the upgrade ---

void TMetaUpgrade::UpgradeMetadata() {
  const int32_t level = RequireDecl().ConstructorLevel;
  // A model that is up to date returns before a session is opened. One with a higher level than
  // this code knows is refused, since no step here could bring it down.
  if (level == kCurrentConstructorLevel) return;
  if (level > kCurrentConstructorLevel) RaiseError("конструктор метаданных младше метаданных");
  // One session covers all steps, so an error in any of them passes on and ends the session
  // without saving.
  InSavedSession([&](TMetaStructAlteration& alt) {
    if (level == 0) {
      MetaConstructorLog().Write("метаданные сильно устарели! посмотреть можно, использовать не рекомендуется");
      RenumberConglomerates(alt);
      FixEventDiscreteType();
      ConvertVersionZeroGroupings();
    }
    // The level was read once before the first step and stays fixed, so the conditions act as
    // entry points: level 0 runs everything, level 2 starts with ClearRelationNames, level 9 with
    // MakeDynamicFeedsPassive. The order must be kept, because a later step works on the model the
    // earlier ones leave.
    if (level < 2) {
      RestampFixedSocketGroups(alt);
      CorrectConnections();
    }
    if (level <= 2) ClearRelationNames(*this);
    if (level <= 3) MarkCurrentUserAttr(*this);
    if (level <= 4) ClearPhysicLowBits();
    if (level <= 5) NarrowObjectAttrs();
    if (level <= 6) CopyListTypesToSortings(*this);
    if (level <= 7) RenumberObjectFedParams();
    if (level <= 8) ResetRestoreTriggers();
    if (level <= 9) MakeDynamicFeedsPassive(*this);
    if (level <= 10) FixAdditiveAnalyticOutputs();
    if (level <= 11) CorrectAllFuncs();
    if (level <= 12) AssignSystemGUIDs(*this);
    // Connections are corrected again here even for models that had it done above, as the steps in
    // between change functionals and activities.
    if (level <= 13) CorrectConnections();
    // Written after the last step, so a model whose upgrade broke off does not reach the line that
    // marks it as current.
    RequireDecl().ConstructorLevel = kCurrentConstructorLevel;
  });
}

// --- connection activity ---

void TMetaUpgrade::CorrectConnections() {
  int32_t tc1 = 0;
  int32_t ac1 = 0;
  // The live types and attributes are counted before and after; correcting activity must not add
  // or remove any, and a difference raises at the end.
  RequireDecl().CountLive(tc1, ac1);
  // One walk over the connections, counting them; with Adjust it stops at the first one whose
  // activity changes, which is logged and applied, and answers true.
  const auto walk = [&](bool adjust, int64_t& walked) -> bool {
    walked = 0;
    for (TType* t = nullptr; RequireDecl().NextType(t);)
      for (int32_t ida = 1; ida <= t->AttrCount(); ++ida) {
        const TAttr* attr = t->Attrs->ByID(ida);
        if (attr == nullptr || attr->Deleted || !OwnsSlot(t, ida)) continue;
        for (int32_t ids = 1; ids <= attr->SocketCount(); ++ids) {
          const TSocket* s = attr->Sockets->ByID(ids);
          // Only a live incoming main socket in its own base slot and without marks is considered,
          // so an inherited connection is judged once, at its owner.
          if (s == nullptr || s->Deleted || attr->Sockets->StateOf(ids) != srsBase || attr->Sockets->MarksOf(ids) != 0 ||
              !s->IsMain() || !s->IsIn())
            continue;
          std::unique_ptr<TCustomSource> source = SourceForSocket(*TSocketAddr::Create(t->IDT, ida, ids));
          auto* connection = dynamic_cast<TConnection*>(source.get());
          if (connection == nullptr) continue;
          ++walked;
          if (!adjust) continue;
          bool changed = false;
          AdjustConnection(*connection, changed);
          if (!changed) continue;
          const TFunctional* func = connection->FeedingFunc();
          const TInParam* param = connection->FeedingParam();
          MetaConstructorLog().Write(Format("Осуществлена коррекция соединения: %d(%s).%d(%s).%d Func=%s Param=%s",
                                            t->IDT, t->Name, ida, attr->FullName(), ids,
                                            StoredFuncName(func),
                                            param == nullptr ? std::string() : param->Name));
          connection->Apply();
          // Applying a change may alter what the walk is standing on and what other connections
          // need, so the walk ends here and the caller starts it anew from the first type.
          return true;
        }
      }
    return false;
  };
  int64_t connections = 0;
  // The counting walk changes nothing; its result only sets the limit for the corrections below.
  walk(false, connections);
  // Two connections that keep changing each other would restart the walk for ever: a model needs
  // at most a few corrections per connection.
  int64_t corrections = 0;
  // The loop ends with a full walk that changes nothing. With 10 connections up to 30 corrections
  // are accepted and the 31st raises. A model without connections leaves at once.
  for (int64_t walked = 0; walk(true, walked);)
    if (++corrections > 3 * connections) RaiseAlgorithmError("CorrectConnections: коррекция соединений не сходится");
  int32_t tc2 = 0;
  int32_t ac2 = 0;
  RequireDecl().CountLive(tc2, ac2);
  if (tc1 != tc2 || ac1 != ac2) RaiseError("(tc1 <> tc2) or (ac1 <> ac2)");
}

void TMetaUpgrade::AdjustConnection(TConnection& connection, bool& changed) { connection.AdjustActivity(changed); }

// --- simple-equality functionals fed through a logic locker ---

bool TMetaUpgrade::NeedsFuncCorrection(const TType* type, int32_t ida, int32_t ids) {
  const TAttr* attr = AttrOfType(type, ida);
  if (attr == nullptr || !IsFuncOf(attr->CalcFunc(), "TInFunc_AnySimpleEqualWithoutUnset")) return false;
  // The range is tested before the state is read, so a socket number outside the attribute gives
  // false.
  if (!attr->IDSInRange(ids) || attr->Sockets->StateOf(ids) == srsInherited) return false;
  const TSocket* s = attr->Sockets->ByID(ids);
  if (s == nullptr || !s->IsMain() || !s->IsIn()) return false;
  const TSocket* source = s->GetS;
  return source != nullptr && source->GetS == nullptr &&
         IsFuncOf(source->OutFunc(), "TOutFunc_EqualWithLogicLocker");
}

void TMetaUpgrade::CorrectFunc(int32_t type_idt, int32_t ida, int32_t ids) {
  const int32_t simple_equal = FuncManager().IndexOfClassName("TInFunc_AnySimpleEqual", fkIncoming);
  EditAttrIf(type_idt, ida, [&](TAttrProps& props) {
    props.SetFuncIndex(2, simple_equal);
    return true;
  });
  // Fetched after the attribute has been edited, so the socket change works on the type as the
  // model now has it.
  TType* type = RequireType(type_idt);
  StructAlteration().SetSocketActive(type, ida, false, false, ids);
  MetaConstructorLog().Write(type->Name + "." + RequireAttr(type, ida)->FullName() +
                             ": автоматическая корректировка функционала");
}

void TMetaUpgrade::CorrectFuncIfNeeded(const TType* type, int32_t ida, int32_t ids) {
  if (NeedsFuncCorrection(type, ida, ids)) CorrectFunc(type->IDT, ida, ids);
}

// Only collects addresses and changes nothing; the caller owns the list. An inherited attribute is
// left out, as its owner is visited on its own turn.
std::unique_ptr<TAddrList> TMetaUpgrade::FuncCorrectionList() {
  auto list = std::make_unique<TAddrList>();
  for (TType* t = nullptr; RequireDecl().NextType(t);)
    for (int32_t ida = 1; ida <= t->AttrCount(); ++ida) {
      const TAttr* attr = t->Attrs->ByID(ida);
      if (attr == nullptr || t->Attrs->StateOf(ida) == amrsInherited) continue;
      for (int32_t ids = 1; ids <= attr->SocketCount(); ++ids)
        if (NeedsFuncCorrection(t, ida, ids)) list->Add(TSocketAddr::Create(t->IDT, ida, ids));
    }
  return list;
}

void TMetaUpgrade::CorrectAllFuncs() {
  // The list must be complete before the first correction. If sockets 1 and 3 of one attribute
  // both qualify, correcting socket 1 replaces the functional NeedsFuncCorrection looks for, and a
  // combined walk would then pass over socket 3.
  std::unique_ptr<TAddrList> list = FuncCorrectionList();
  // The address list counts from 1.
  for (int32_t i = 1; i <= list->Count(); ++i) {
    const TSocketAddr& addr = list->Items(i);
    CorrectFunc(addr.TypeKey(), addr.AttrKey(), addr.SocketKey());
  }
}

// --- socket compaction ---

void TMetaUpgrade::OptimizeSockets() {
  const TSysLog& log = MetaConstructorLog();
  TMetaStructAlteration& alt = StructAlteration();
  // Opened by the first slot removed; an error before it has changed nothing and ends the pass.
  std::optional<TAlterationBlock> session;
  try {
    const TTypes& types = *RequireDecl().Types;
    log.Write("------------Оптимизация сокетов--------------");
    log.Write(Format("Всего классов: %d", types.Count()));
    int32_t removed = 0;
    for (int32_t idt = 1; idt <= types.Count(); ++idt) {
      TType* type = types.ByID(idt);
      log.Write(Format("Текущий класс: %s(%d)", type == nullptr ? std::string() : type->Name, idt));
      if (type == nullptr || type->Deleted) continue;
      for (int32_t ida = 1; ida <= type->AttrCount(); ++ida) {
        // Inherited attributes are skipped because AttrFamily reaches them from the type that
        // defines the attribute.
        if (!OwnsSlot(type, ida) || type->Attrs->ByID(ida) == nullptr) continue;
        // Downward, because removing a slot moves the later ones down. With slots 2 and 4 of 5
        // free, removing 4 turns 5 into 4, which has been examined already, and 3 and 2 keep their
        // numbers; going upward would miss the socket that moved in.
        for (int32_t ids = type->Attrs->ByID(ida)->SocketCount(); ids >= 1; --ids) {
          TAttr* attr = type->Attrs->ByID(ida);
          const uint8_t state = attr->Sockets->StateOf(ids);
          // The slot is decided where it is a base slot or a hole; from there SlotHolders brings
          // in the inheriting types.
          if (state == srsInherited) continue;
          if (state != srsBase && state != srsHole) {
            log.Write("Неизвестное состояние сокета.");
          } else if (state == srsBase) {
            const TSocket* s = attr->Sockets->ByID(ids);
            if (s != nullptr && !s->Deleted) continue;
          }
          const std::vector<std::pair<TType*, TAttr*>> holders = SlotHolders(AttrFamily(type, ida), ida, ids);
          if (!SlotFreeInFamily(holders, ids)) continue;
          // Opened once and kept for the rest of the pass, so all removals are saved or given up
          // together. It is declared outside the try block so that the handler can still see
          // whether it was opened.
          if (!session) session.emplace(alt);
          RemoveSocketSlot(holders, ids);
          if (++removed % 10 == 0) log.Write(Format("Оптимизировано: %d сокетов", removed));
        }
      }
    }
    if (removed > 0) log.Write(Format("Оптимизировано %d сокетных мест.", removed));
    log.Write("------------Оптимизация сокетов завершена--------------");
    log.Write("");
    log.Write("");
    // Checked while the session, if any, is still open: an inconsistency found after removals
    // passes on as an error and keeps them from being saved.
    RequireDecl().CheckConsistency(true, nullptr);
  } catch (...) {
    if (!session) return;
    throw;
  }
}

}  // namespace qx
