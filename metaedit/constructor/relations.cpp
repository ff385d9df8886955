/*
 * Turns one row of a table of relation kinds into two reference attributes and the connections
 * that fill them, and later edits or removes such a pair through its base attribute. For a new
 * relation the write makes the side named by Direction, then the other side, then the back
 * connections, within one conglomerate; for a bound one it stores the multiplicity into both ends.
 * Both ways finish with the settings link, which starts from BaseAttr, so that address has to be
 * set by then. Attributes are held by address and resolved again when needed.
 */
#include "metaedit/constructor/relations.h"

#include <string_view>

#include "foundation/cells/errors.h"
#include "metaedit/alteration/struct_alteration.h"
#include "metaedit/constructor/attr_editing.h"
#include "metaedit/constructor/connections.h"
#include "metaedit/constructor/meta_constructor.h"
#include "model/atoms/value_physic.h"
#include "model/declared/functional_base.h"
#include "model/om/om_startup.h"

namespace qx {

namespace {

// Attribute numbers used in source routes: the back connections end at the first, the settings
// link steps through the second.
constexpr int32_t kObjectIDA = 3;
constexpr int32_t kSuperObjectIDA = 4;
// Marks a Dimension entry that gives way to the multiplicity; SideDimension replaces it before it
// can reach ElementCount.
constexpr int32_t kAsRequested = -1;

// Indexed by TRelKind; row 0 is never used.
const TRelKindRow kRelKindRows[] = {
    {},
    {{0x08, 0x28}, 1, {0, 0}, false},                       // rkSingle
    {{0x80, 0x08}, 0, {kAsRequested, 0}, false},            // rkEmbedding
    {{0x08, 0x08}, 1, {0, 0}, true},                        // rkAccordance
    {{0x08, 0x08}, 1, {0, 0}, true},                        // rkChain
    {{0x28, 0x28}, 1, {1, 1}, true},                        // rkChaotic
    {{0x88, 0x28}, 0, {kAsRequested, 1}, false},            // rkEnumeration
    {{0x08, 0x28}, 1, {0, 0}, false},                       // rkInternal
    {{0x88, 0x28}, 2, {2, 1}, false},                       // rkTransfer
    {{0x28, 0x08}, 1, {0, 0}, false},                       // rkSingleInv
};

int32_t InFuncIndex(const char* name) { return FuncManager().IndexOfClassName(name, fkIncoming); }
int32_t OutFuncIndex(const char* name) { return FuncManager().IndexOfClassName(name, fkOutgoing); }

// The list test comes first, so the kind matters just for a single-valued side.
// BuildBackConnection calls this again to choose the parameter number, so both uses have to see
// the same physic and kind.
const char* MainFuncName(uint8_t physic, uint8_t kind) {
  if (ValuePhysicIsMulti(physic)) return "TInFunc_ListOfValues";
  return kind == rkEmbedding ? "TInFunc_AnySimpleEqualWithoutUnset" : "TInFunc_Direct";
}

// An embedding asked for with multiplicity 5 has the row {-1, 0}: side 0 gets dimension 5 and side
// 1 gets 0. A transfer's row {2, 1} gives 2 and 1 whatever was asked.
int32_t SideDimension(const TRelKindRow& row, int side, uint8_t multiplicity) {
  return row.Dimension[side] == kAsRequested ? multiplicity : row.Dimension[side];
}

}  // namespace

// These four are the kinds whose table row gives some side a non-zero Dimension. A new kind with a
// dimension has to be considered here too; the sortings test their route step with the same
// function.
bool WholeArraySetSide(uint8_t kind) {
  return kind == rkEmbedding || kind == rkChaotic || kind == rkEnumeration || kind == rkTransfer;
}

// The range test has to precede the indexing: the table has ten rows, 0 to 9, and row 0 is a blank
// that would yield attributes without a representation. A new kind needs both a row and a higher
// bound.
const TRelKindRow& RelKindRow(uint8_t kind) {
  if (kind == rkBUNG || kind > rkSingleInv) RaiseError("Тип отношения не распознан");
  return kRelKindRows[kind];
}

TRelation::~TRelation() = default;

std::unique_ptr<TRelation> TRelation::CreateBound(const TAttrAddr& base_attr, bool read_now) {
  auto relation = std::make_unique<TRelation>();
  relation->BaseAttr = TAttrAddr::CreateFromKeys(base_attr.TypeKey(), base_attr.AttrKey());
  if (read_now) relation->Reload();
  return relation;
}

TAttr* TRelation::LiveBaseAttr() const { return BaseAttr == nullptr ? nullptr : BaseAttr->ResolveAttr(); }

void TRelation::Refresh() {
  TAttr* base = LiveBaseAttr();
  if (base == nullptr) RaiseError("Атрибут не найден");
  TType* owner = TMetaConstructor::RequireType(BaseAttr->TypeKey());
  TType* opposite_type = nullptr;
  const TAttr* opposite = RequireMetaConstructor().GetOppositeAttr(owner, base->IDA, opposite_type);
  Name1 = base->Name;
  Name2 = opposite->Name;
  Class1 = TTypeAddr::CreateFromKey(owner->IDT);
  Class2 = TTypeAddr::CreateFromKey(DeclEntityID(base->ValueType()));
  // Kind, direction and multiplicity come from the base attribute alone, as CreateSide packed them
  // into its descriptor; the opposite end supplies just its name.
  Kind = TMetaConstructor::RelationKind(base);
  Direction = TMetaConstructor::RelationDirection(base);
  Multiplicity = TMetaConstructor::RelationMultiplicity(base);
}

void TRelation::Check() {
  TVirtualMeta::Check();
  // The fields are compared with the live attribute, so a bound copy has to be refreshed before it
  // is applied: one created without reading still has Kind 0 and would be refused as a change of
  // kind.
  if (!IsNew) {
    const TAttr* base = LiveBaseAttr();
    if (base == nullptr) RaiseError("Атрибут не найден");
    if (TMetaConstructor::RelationKind(base) != Kind) RaiseError("запрещено менять вид отношения");
    if (TMetaConstructor::RelationDirection(base) != Direction) RaiseError("запрещено менять направление отношения");
    // Compared by the low byte, the part that is stored: a multiplicity of 257 counts as 1 here.
    if (TMetaConstructor::RelationMultiplicity(base) != static_cast<uint8_t>(Multiplicity) && Kind != rkEmbedding &&
        Kind != rkEnumeration)
      RaiseError("кратность отношения можно менять только для перечисления и вложения");
    return;
  }
  // Both ends are made in their classes: a class missing would leave half a relation behind.
  if (TTypeAddr::ResolveType(Class1.get()) == nullptr || TTypeAddr::ResolveType(Class2.get()) == nullptr)
    RaiseError("Не указан класс отношения");
  if (Kind != rkInternal) return;
  const TType* first = TTypeAddr::ResolveType(Class1.get());
  if (first == nullptr) return;
  // Attribute numbers run from 1 to AttrCount inclusive, and a number may have no attribute behind
  // it, hence the null test. One hierarchy attribute is enough for the message, so the search
  // stops there.
  for (int32_t ida = 1; ida <= first->AttrCount(); ++ida) {
    const TAttr* attr = AttrOfType(first, ida);
    if (attr != nullptr && TMetaConstructor::IsHierarchyAttr(attr)) {
      MetaConstructorLog().Write("Будет создано второе отношение объектной иерархии");
      return;
    }
  }
}

// Makes one end: an attribute in the side's own class whose value type is the other side's class.
// Write calls it once per side, and everything that differs between the two comes from the side
// number.
std::unique_ptr<TAttrAddr> TRelation::CreateSide(int side) {
  const TRelKindRow& row = RelKindRow(Kind);
  const auto multiplicity = static_cast<uint8_t>(Multiplicity);
  const uint8_t physic = row.Physic[side];
  std::unique_ptr<TVAttr> attr = TVAttr::CreateNew(SideClass(side)->TypeKey(), false, 0,
                                                   SideClass(1 - side)->TypeKey(), physic, SideName(side));
  TAttrProps& props = attr->Props();
  // Packs multiplicity, kind, side and role into one value. Check, Refresh and the bound branch of
  // Write rely on reading them back from here.
  props.X1 = RelationDescriptor(multiplicity, Kind, static_cast<uint8_t>(side), kRelationRole);
  props.ElementCount = SideDimension(row, side, multiplicity);
  // A key has a meaning just for a list; on a single-valued side it is passed over. The list takes
  // over the value type and complexity of the key attribute, which belongs to the class the list
  // points into.
  if (const TElemAddr* key = SideKey(side); key != nullptr && ValuePhysicIsMulti(physic)) {
    const TAttr* key_attr = key->ResolveAttr();
    if (key_attr == nullptr) RaiseError("Атрибут не найден");
    props.SetKeyType(TTypeAddr::CreateFromKey(DeclEntityID(key_attr->ValueType())));
    props.KeyComplex = PhysicComplexity(key_attr->Physic);
  }
  props.CalcFunc().Index = InFuncIndex(MainFuncName(physic, Kind));
  props.isLateFill = Kind == rkAccordance && side == 0;
  attr->SetDefaultTriggers();
  attr->Apply();
  // The working copy dies with this function, so the caller gets a fresh address built from the
  // keys the attribute received in Apply.
  return TAttrAddr::CreateFromKeys(attr->Attr()->TypeKey(), attr->Attr()->AttrKey());
}

// Feeds the main functional of x through a route of one step across x itself, ending at attribute
// 3 of the class reached. The attribute y is the counterpart recorded on that step. Both
// attributes must already be applied, since their numbers go into the route.
void TRelation::BuildBackConnection(const TAttrAddr& x, int side, const TAttrAddr& y) {
  const TAttr* x_attr = x.ResolveAttr();
  auto connection = std::make_unique<TConnection>();
  connection->IsNew = true;
  connection->JudgeCompatibility = false;
  connection->Target = TElemAddr::Create(x.TypeKey(), x.AttrKey(), 0);
  connection->FuncKind = 2;
  // The parameter number depends on the functional CreateSide gave x: a single-valued end of a
  // chain has TInFunc_Direct and takes 7, while a list or the single-valued end of an embedding
  // takes 1.
  const bool direct = std::string_view(MainFuncName(x_attr->Physic, Kind)) == "TInFunc_Direct";
  connection->ParamNo = direct ? 7 : 1;
  connection->Activity = 0;
  connection->PairMark = RelKindRow(Kind).BothConnected;
  const TElemAddr* key = SideKey(side);
  // The context variant of the outgoing functional is needed only where a key route accompanies a
  // list; without a key, or on a single value, the plain equality is used.
  const bool keyed_list = key != nullptr && x_attr->IsMulti();
  connection->SourceRoute = TMetaRoute::CreateTo(
      kObjectIDA, false, OutFuncIndex(keyed_list ? "TOutFunc_AtomEqualContext" : "TOutFunc_AtomEqual"), 0);
  TInterimMetaRouteUnit* step = connection->SourceRoute->Path.AddNew(x.AttrKey(), 0, WholeArraySetSide(Kind), 0, 0,
                                                                      false, 0);
  // Names the opposite attribute as the way back over the step, which ties the two ends together.
  step->BackIDA = y.AttrKey();
  if (key != nullptr) connection->SourceParamRoute = TMetaRoute::CreateTo(key->AttrKey(), false, 0, key->Element());
  connection->Apply();
}

// Runs after both new and bound writes and does nothing unless the base attribute points at a
// settings class from an owner other than the Superclass.
void TRelation::BuildSettingsLink() {
  TAttr* base = LiveBaseAttr();
  TType* owner = TMetaConstructor::RequireType(BaseAttr->TypeKey());
  TType* target = base->ValueType();
  if (!TMetaConstructor::IsSettingsClass(target) || owner->IsSuperclass()) return;
  if (base->IsMulti()) RaiseError("попытка построения неунитарного отношения с настройкой");
  // The initial functional has to be in place before the connection below is built, because that
  // connection feeds its parameter.
  std::unique_ptr<TVAttr> initialised = TVAttr::CreateFromAddr(*BaseAttr, true);
  initialised->Props().InitFunc().Index = InFuncIndex("TInFunc_AnySimpleEqualWithoutUnset");
  initialised->Apply();
  // The settings object is the one the Superclass's end of the settings class's relation holds.
  TType* superclass = MDecl()->Types->SuperclassType();
  int32_t settings_end = 0;
  // Takes the lowest-numbered relation attribute of the Superclass that points at this very
  // settings class; the second loop condition ends the search at the first hit. Zero afterwards
  // means none was found.
  for (int32_t ida = 1; ida <= superclass->AttrCount() && settings_end == 0; ++ida) {
    const TAttr* attr = AttrOfType(superclass, ida);
    if (attr != nullptr && TMetaConstructor::IsRelationAttr(attr) && attr->ValueType() == target) settings_end = ida;
  }
  if (settings_end == 0) RaiseError("Оппозитный атрибут не получен");
  auto connection = std::make_unique<TConnection>();
  connection->IsNew = true;
  connection->JudgeCompatibility = false;
  connection->Target = TElemAddr::Create(owner->IDT, base->IDA, 0);
  // Kind 1 addresses the initial functional set above, where the back connections use 2 for the
  // main one.
  connection->FuncKind = 1;
  connection->ParamNo = 1;
  connection->Activity = 1;
  // The route goes from the owner through its super-object, attribute 4, and reads the settings
  // end found there.
  connection->SourceRoute = TMetaRoute::CreateTo(settings_end, false, 0, 0);
  connection->SourceRoute->Path.AddNew(kSuperObjectIDA, 0, false, 0, 0, false, 0);
  connection->SourceRoute->ActiveSteps = 1;
  connection->Apply();
}

void TRelation::Write() {
  const TRelKindRow& row = RelKindRow(Kind);
  // A fixed multiplicity replaces the requested one before anything is written: a single relation
  // asked for with 7 is stored with 1, a transfer with 2. An embedding or enumeration has 0 in its
  // row and keeps the 7.
  if (row.Stored != 0) Multiplicity = row.Stored;
  const auto multiplicity = static_cast<uint8_t>(Multiplicity);
  TMetaStructAlteration& alt = StructAlteration();
  if (!IsNew) {
    TType* owner = TMetaConstructor::RequireType(BaseAttr->TypeKey());
    TType* opposite_type = nullptr;
    const TAttr* opposite = RequireMetaConstructor().GetOppositeAttr(owner, BaseAttr->AttrKey(), opposite_type);
    const TAttrAddr* ends[2] = {BaseAttr.get(), nullptr};
    std::unique_ptr<TAttrAddr> other = TAttrAddr::CreateFromKeys(opposite_type->IDT, opposite->IDA);
    ends[1] = other.get();
    // Both ends carry the multiplicity, so both are rewritten. Each picks its dimension by its own
    // direction, whichever of them is the base: an enumeration changed to 4 gets 4 on side 0 and 1
    // on side 1.
    for (const TAttrAddr* end : ends) {
      std::unique_ptr<TVAttr> copy = TVAttr::CreateFromAddr(*end, true);
      copy->SetMultiplicity(multiplicity);
      copy->Props().ElementCount = SideDimension(row, copy->Direction() == 0 ? 0 : 1, multiplicity);
      copy->Apply();
    }
  } else {
    // Refused before anything is made, so that no half of the pair stays behind.
    const TType* owner = TTypeAddr::ResolveType(SideClass(Direction == 0 ? 0 : 1));
    const TType* pointed = TTypeAddr::ResolveType(SideClass(Direction == 0 ? 1 : 0));
    if (TMetaConstructor::IsSettingsClass(pointed) && owner != nullptr && !owner->IsSuperclass() &&
        ValuePhysicIsMulti(row.Physic[Direction == 0 ? 0 : 1]))
      RaiseError("попытка построения неунитарного отношения с настройкой");
    // Groups both attributes and their connections; the block closes with this branch, so the
    // settings link is written after it.
    TConglomerateBlock conglomerate(alt);
    const int first = Direction == 0 ? 0 : 1;
    std::unique_ptr<TAttrAddr> a = CreateSide(first);
    std::unique_ptr<TAttrAddr> b = CreateSide(1 - first);
    // The end of direction 1 carries the back connection, whichever side was made first: it is
    // where the counterpart lookups look for it.
    const TAttrAddr& side0 = first == 0 ? *a : *b;
    const TAttrAddr& side1 = first == 0 ? *b : *a;
    BuildBackConnection(side1, 1, side0);
    if (row.BothConnected) BuildBackConnection(side0, 0, side1);
    // The first-made side becomes the base. BuildSettingsLink below resolves it, so it has to be
    // set before the branch ends.
    BaseAttr = std::move(a);
  }
  BuildSettingsLink();
}

void TRelation::DeleteEntity() {
  if (LiveBaseAttr() == nullptr) RaiseError("Атрибут не найден");
  StructAlteration().DeleteAttr(TMetaConstructor::RequireType(BaseAttr->TypeKey()), BaseAttr->AttrKey());
}

void TRelation::AfterApply() {
  TType* owner = TMetaConstructor::RequireType(BaseAttr->TypeKey());
  TType* opposite_type = nullptr;
  const TAttr* opposite = RequireMetaConstructor().GetOppositeAttr(owner, BaseAttr->AttrKey(), opposite_type);
  // Each end is considered separately, since one, both or neither of them may be a list.
  for (const TAttr* end : {static_cast<const TAttr*>(LiveBaseAttr()), opposite}) {
    if (!end->IsMulti()) continue;
    TType* listed = end->ValueType();
    // The listed class is handed the primary attribute it already has: the call is made for its
    // effect on the new list, not to choose another attribute. System classes and classes without
    // a primary attribute are left alone.
    if (listed != nullptr && listed->IsUserDefined() && listed->PrimaryAttr != nullptr)
      RequireMetaConstructor().SetClassNameAttr(listed, listed->PrimaryAttr->IDA);
  }
}

// --- the constructor's relation operations ---

std::unique_ptr<TRelation> TMetaConstructor::CreateRelation(bool keep, int32_t class1_idt, int32_t key1_element,
                                                            int32_t key1_ida, int32_t key2_element, int32_t key2_ida,
                                                            uint32_t multiplicity, uint8_t direction, uint8_t kind,
                                                            std::string_view name2, std::string_view name1,
                                                            int32_t class2_idt) {
  // Mind the argument order: each key's element precedes its attribute number, name2 precedes
  // name1, and the second class comes last. Swapped names or numbers still compile.
  auto relation = TVirtualMeta::CreateWithState<TRelation>(true);
  relation->Class1 = TTypeAddr::CreateFromKey(class1_idt);
  relation->Class2 = TTypeAddr::CreateFromKey(class2_idt);
  // Attribute number 0 means no key, and the address then stays null, which CreateSide and
  // BuildBackConnection take as an unkeyed side.
  if (key1_ida != 0) relation->Key1 = TElemAddr::Create(class1_idt, key1_ida, key1_element);
  if (key2_ida != 0) relation->Key2 = TElemAddr::Create(class2_idt, key2_ida, key2_element);
  relation->Multiplicity = multiplicity;
  relation->Direction = direction;
  relation->Kind = kind;
  relation->Name1 = name1;
  relation->Name2 = name2;
  relation->Apply();
  // The pair is already in the model here; without keep just the editing object is dropped.
  if (!keep) return nullptr;
  return relation;
}

// Has to ask for keep, since the result is dereferenced at once. The temporary relation dies at
// the end of the statement, while the attribute returned belongs to the model.
TAttr* TMetaConstructor::CreateRelationGet(int32_t class1_idt, int32_t key1_element, int32_t key1_ida,
                                           int32_t key2_element, int32_t key2_ida, uint32_t multiplicity,
                                           uint8_t direction, uint8_t kind, std::string_view name2,
                                           std::string_view name1, int32_t class2_idt) {
  return CreateRelation(true, class1_idt, key1_element, key1_ida, key2_element, key2_ida, multiplicity, direction,
                        kind, name2, name1, class2_idt)
      ->LiveBaseAttr();
}

}  // namespace qx
