/*
 * Holds an editable copy of an attribute's properties, validates it against the metadata and its
 * live counterpart, and stores it through the constructor. A TVAttr joins an owner address, an
 * attribute address and a TAttrProps buffer; edits touch the buffer until Apply. Check has to pass
 * before Write, because Write itself repeats no test except the triggers. Write creates a slot for
 * a new attribute or stores over an existing one, and storing also carries the type lists to
 * dependent sorting attributes. The TMetaAttrEditing setters load a copy, change one property and
 * apply it.
 */
#include "metaedit/constructor/attr_editing.h"

#include <array>
#include <string>

#include "foundation/cells/errors.h"
#include "metaedit/alteration/struct_alteration.h"
#include "metaedit/constructor/meta_constructor.h"
#include "model/atoms/value_physic.h"
#include "model/om/om_entities.h"
#include "model/values/values.h"

namespace qx {

namespace {

// Compared with the multiplicity taken from the value physic, while kDynamic is compared with the
// Store property; Check refuses the two together.
constexpr uint8_t kOuterList = 2;
constexpr uint8_t kDynamic = 1;
// Highest bit number of the 8-bit masks below, so a trigger value can be tested before it is used
// as a shift count.
constexpr uint8_t kMaxTrigger = 7;

// By kind, then side, then trigger: mask and default.
using TKindRules = std::array<std::array<TTriggerRule, 3>, 2>;
// Bit n of a mask permits trigger value n, and each kind's default must be a permitted bit. For
// example 0x3B is binary 111011: values 0, 1, 3, 4 and 5 pass, 2 is refused, and the default 5 is
// valid. The rkBUNG row has empty masks, so there even its default 0 is refused.
constexpr std::array<TKindRules, 10> kTriggerRules = {{
    /* rkBUNG */ {{{{{0x00, 0}, {0x00, 0}, {0x00, 0}}}, {{{0x00, 0}, {0x00, 0}, {0x00, 0}}}}},
    /* rkSingle */ {{{{{0x3B, 5}, {0x0F, 2}, {0x06, 2}}}, {{{0x1F, 3}, {0x0F, 2}, {0x06, 2}}}}},
    /* rkEmbedding */ {{{{{0x06, 2}, {0x08, 3}, {0x06, 2}}}, {{{0x07, 0}, {0x09, 0}, {0x02, 1}}}}},
    /* rkAccordance */ {{{{{0x3F, 5}, {0x0B, 3}, {0x02, 1}}}, {{{0x3F, 3}, {0x0F, 3}, {0x06, 2}}}}},
    /* rkChain */ {{{{{0x3F, 4}, {0x0F, 2}, {0x06, 2}}}, {{{0x3F, 4}, {0x0F, 2}, {0x06, 2}}}}},
    /* rkChaotic */ {{{{{0x3F, 5}, {0x0F, 2}, {0x06, 2}}}, {{{0x3F, 5}, {0x0F, 2}, {0x06, 2}}}}},
    /* rkEnumeration */ {{{{{0x3B, 5}, {0x0F, 2}, {0x06, 2}}}, {{{0x1F, 3}, {0x0F, 2}, {0x06, 2}}}}},
    /* rkInternal */ {{{{{0x3B, 5}, {0x0F, 2}, {0x06, 2}}}, {{{0x1F, 2}, {0x0F, 3}, {0x06, 2}}}}},
    /* rkTransfer */ {{{{{0x3B, 5}, {0x0F, 2}, {0x06, 2}}}, {{{0x1F, 3}, {0x0F, 2}, {0x06, 2}}}}},
    /* rkSingleInv */ {{{{{0x09, 0}, {0x01, 0}, {0x01, 0}}}, {{{0x09, 0}, {0x01, 0}, {0x01, 0}}}}},
}};

// Indexed by trigger, in the same order as TriggersOf and the innermost dimension of
// kTriggerRules. CheckTriggers walks all three with one counter, so reordering one means
// reordering the others.
const char* const kTriggerTexts[3] = {
    "задано недопустимое значение триггера удаления",
    "задано недопустимое значение триггера восстановления для случая, когда объект по ссылке удален",
    "задано недопустимое значение триггера восстановления для случая, когда объект по ссылке уничтожен",
};

std::array<uint8_t, 3> TriggersOf(const TAttrProps& props) {
  return {props.DelTrigger, props.RstrDelTrgr, props.RstrLackTrgr};
}

// The registered incoming class of a position; the placeholder base for one not plugged in yet; nil
// for none.
TClass InFuncClassAt(int32_t index) {
  // Position 0 means no functional. The null result matters in CheckAgainstLive: a reference
  // attribute going from or to 0 matches neither inheritance test and is refused.
  if (index == 0) return nullptr;
  TClass cls = FuncManager().FuncClass(fkIncoming, index);
  return cls != nullptr ? cls : FuncManager().BaseFuncClass(fkIncoming);
}

}  // namespace

// Any nonzero direction selects side 1. A kind of 10 or more raises, but the trigger is used as an
// index without a test, so callers must pass one of the three enumerators.
TTriggerRule TriggerRule(uint8_t kind, uint8_t direction, TAttrTrigger trigger) {
  if (kind >= kTriggerRules.size()) RaiseCaseError("AKind");
  return kTriggerRules[kind][direction == 0 ? 0 : 1][trigger];
}

std::string_view TriggerCaption(TAttrTrigger trigger) {
  switch (trigger) {
    case atDelete:
      return "Триггер удаления";
    case atRestoreDeleted:
      return "Объект удален";
    case atRestoreDestroyed:
      return "Объект отсутствует";
  }
  RaiseCaseError("ATrigger");
}

// The position in the list is the trigger value itself, so entries can't be reordered: deletion
// has values 0 to 5, both restore triggers share 0 to 3. The lists are static, so the returned
// reference stays valid after the call.
const std::vector<std::string_view>& TriggerValueTexts(TAttrTrigger trigger) {
  static const std::vector<std::string_view> kDelete = {
      "Отсутствие реакции",
      "Удаление объекта по ссылке",
      "Удаление объекта (ов) по ссылке, оставляя объекты связанными",
      "Ограничение удаление при наличии значения в ссылке",
      "Разрыв отношения",
      "Одностороннее расцепление"};
  static const std::vector<std::string_view> kRestore = {
      "Отсутствие реакции", "Прервать выполнение восстановления (генерация ошибки)", "Очистка значения ссылки",
      "Восстановить объект по ссылке"};
  if (trigger != atDelete && trigger != atRestoreDeleted && trigger != atRestoreDestroyed) RaiseCaseError("ATrigger");
  return trigger == atDelete ? kDelete : kRestore;
}

// The buffer exists from construction on, and SetProps swaps in an empty one for null, so the
// other methods dereference props_ without testing it.
TVAttr::TVAttr() : props_(std::make_unique<TAttrProps>()) {}
TVAttr::~TVAttr() = default;

// With read_now false the buffer keeps its constructed values rather than those of the live
// attribute; call Reload before relying on them or applying the copy.
std::unique_ptr<TVAttr> TVAttr::CreateFromAddr(const TAttrAddr& attr, bool read_now) {
  auto copy = std::make_unique<TVAttr>();
  copy->attr_ = attr.AsAttrAddr();
  copy->owner_ = attr.AsTypeAddr();
  if (read_now) copy->Reload();
  return copy;
}

// A new copy has an owner but no attribute address until Write stores one, so LiveAttr gives null
// before that. With apply_now false the caller can fill in further properties first and then apply
// once.
std::unique_ptr<TVAttr> TVAttr::CreateNew(int32_t owner_idt, bool apply_now, int16_t precision,
                                          int32_t value_type_idt, uint8_t value_physic, std::string_view name) {
  auto copy = std::make_unique<TVAttr>();
  copy->IsNew = true;
  copy->owner_ = TTypeAddr::CreateFromKey(owner_idt);
  copy->props_->Init(name, value_physic, precision, value_type_idt);
  if (apply_now) copy->Apply();
  return copy;
}

void TVAttr::SetProps(std::unique_ptr<TAttrProps> props) {
  props_ = props != nullptr ? std::move(props) : std::make_unique<TAttrProps>();
}

// Bytes count from the least significant, and index must be 0 to 7. With X1 = 0x1234, index 0
// gives 0x34 and index 1 gives 0x12.
uint8_t TVAttr::DescriptorByte(int index) const {
  return static_cast<uint8_t>(static_cast<uint64_t>(props_->X1) >> (8 * index));
}

// Replaces one byte and keeps the other seven. Writing 0x05 at index 1 of 0x1234 clears 0xFF00,
// leaving 0x34, and gives 0x0534. The work is done unsigned so that reaching the top byte doesn't
// shift into a sign bit.
void TVAttr::SetDescriptorByte(int index, uint8_t value) {
  const uint64_t mask = uint64_t{0xFF} << (8 * index);
  const uint64_t x1 = static_cast<uint64_t>(props_->X1);
  props_->X1 = static_cast<int64_t>((x1 & ~mask) | (uint64_t{value} << (8 * index)));
}

bool TVAttr::IsReference() const { return props_->X1 != 0; }

// Depends on the kind and direction already being set, since both pick the table row; call it
// again after changing either. For rkSingle on side 0 it yields 5, 2 and 2.
void TVAttr::SetDefaultTriggers() {
  props_->DelTrigger = TriggerRule(Kind(), Direction(), atDelete).Default;
  props_->RstrDelTrgr = TriggerRule(Kind(), Direction(), atRestoreDeleted).Default;
  props_->RstrLackTrgr = TriggerRule(Kind(), Direction(), atRestoreDestroyed).Default;
}

TAttr* TVAttr::LiveAttr() const { return attr_ == nullptr ? nullptr : attr_->ResolveAttr(); }

TType* TVAttr::OwnerType() const { return TTypeAddr::ResolveType(owner_.get()); }

// Captures the live attribute into the buffer, so edits not yet applied are overwritten.
void TVAttr::Refresh() {
  TAttr* live = LiveAttr();
  if (live == nullptr) RaiseError("Атрибут не найден");
  props_->Capture(*live);
}

// Separates changes that are refused from those that are merely logged. Physic, key complexity and
// the relation's kind, direction and role are fixed once the attribute exists; a different value
// type or key type gets a log entry and goes on.
void TVAttr::CheckAgainstLive(const TAttr& live) const {
  const TAttrProps& p = *props_;
  const TSysLog& log = MetaConstructorLog();
  if (p.Physic != live.Physic) RaiseError("запрещено менять физику значения атрибута");
  if (TTypeAddr::TypeKey(p.AType()) != DeclEntityID(live.AType))
    log.Write("Запрещено менять тип атрибута, но можно");
  TType* new_key = TTypeAddr::ResolveType(p.KeyType());
  if (DeclEntityID(new_key) != DeclEntityID(live.KeyType)) {
    const TType* owner = OwnerType();
    log.WriteFmt("Внимание! Меняется тип ключа спискового атрибута: %s(%d).%s(%d) Старый тип=%s(%d) Новый тип=%s(%d)",
                 EntityName(owner), DeclEntityID(owner), live.FullName(), live.IDA, EntityName(live.KeyType),
                 DeclEntityID(live.KeyType), EntityName(new_key), DeclEntityID(new_key));
  }
  if (p.KeyComplex != live.KeyComplex) RaiseError("запрещено менять комплекс ключа атрибута");
  if (Kind() != TMetaConstructor::RelationKind(&live)) RaiseError("запрещено менять тип отношения");
  if (Direction() != TMetaConstructor::RelationDirection(&live)) RaiseError("запрещено менять направление отношения");
  if (Role() != TMetaConstructor::RelationRole(&live)) RaiseError("запрещено менять роль атрибута в отношении");
  const int32_t old_calc = FuncRegIndex(live.CalcFunc());
  const bool calc_changes = p.CalcFunc().Index != old_calc;
  const TType* owner = OwnerType();
  // On a system attribute neither the main nor the initialising functional may change. Comparison
  // is by registered index.
  if (owner != nullptr && owner->IsSystemIDA(live.IDA) &&
      (calc_changes || p.InitFunc().Index != FuncRegIndex(live.InitFunc())))
    RaiseError("Недопустима смена функциональности стандартным атрибутам");
  // A reference attribute may move its main functional along one inheritance line, down to a
  // descendant or up to an ancestor, with a warning in the log. Unrelated classes, such as two
  // siblings, raise.
  if (calc_changes && TMetaConstructor::IsReferenceAttr(&live)) {
    TClass old_class = InFuncClassAt(old_calc);
    TClass new_class = InFuncClassAt(p.CalcFunc().Index);
    if (new_class != nullptr && old_class != nullptr && new_class->InheritsFrom(old_class))
      log.Write("Внимание! Переопределение ссылочного функционала.");
    else if (new_class != nullptr && old_class != nullptr && old_class->InheritsFrom(new_class))
      log.Write("Внимание! Переопределение ссылочного функционала 2.");
    else
      RaiseError("Недопустима смена основного функционала для ссылочных атрибутов");
  }
}

// Not a pure test: it may rewrite the name in the buffer. Failures raise, so an error further down
// can leave the buffer with the adjusted name.
void TVAttr::Check() {
  TVirtualMeta::Check();
  TAttrProps& p = *props_;
  TType* value_type = TTypeAddr::ResolveType(p.AType());
  TType* owner = OwnerType();
  TAttr* live = LiveAttr();
  if (!IsNew && live == nullptr) RaiseError("Атрибут не найден");
  // An empty name falls back to the value type's name unless that type is a class. This comes
  // before the uniqueness step so that the borrowed name is made unique as well.
  if (p.Name.empty() && value_type != nullptr && !value_type->IsClass()) p.Name = value_type->Name;
  if (!p.Name.empty() && owner != nullptr) {
    std::string unique;
    owner->UniqueAttrName(p.Name, live, unique);
    p.Name = unique;
  }
  if (live != nullptr) CheckAgainstLive(*live);

  std::string message;
  if (!TMetaConstructor::CheckPrecision(value_type, p.Exactness, message)) RaiseError(message);
  if (const TType* key_type = TTypeAddr::ResolveType(p.KeyType());
      key_type != nullptr && !TMetaConstructor::CheckPrecision(key_type, p.KeyEtn, message))
    RaiseError("ключ" + message);

  if (Kind() == rkSingle && Multiplicity() != 1) RaiseError("для унитарной ссылки кратность должна быть = 1");
  if (Kind() == rkTransfer && Multiplicity() != 2) RaiseError("для передаточной ссылки кратность должна быть = 2");
  if (Kind() == rkTransfer && Direction() == 0 && p.ElementCount != 2)
    RaiseError("для передаточной ссылки размерность массива должна быть равна 2");

  // Each listed type must resolve and descend from the value type. Positions start at 1, and an
  // empty list passes.
  const auto all_of = [value_type](const TTypeAddrL& list) {
    for (int32_t i = 1; i <= list.Count(); ++i) {
      const TType* t = list.Items(i).ResolveType();
      if (t == nullptr || !t->ISA(value_type)) return false;
    }
    return true;
  };
  if (!all_of(p.VTL_LEGAL)) RaiseError("VTL_LEGAL содержит несовместмый тип данных");
  if (!all_of(p.VTL_TABOO)) RaiseError("VTL_TABOO содержит несовместмый тип данных");

  TMetaConstructor& constructor = RequireMetaConstructor();
  // Index 0 stands for no functional and passes without asking the constructor.
  const auto suits = [&](const TFuncProps& func) {
    return func.Index == 0 || constructor.IsApplicableInFunc(p.Physic, value_type, false, func.Index);
  };
  if (!suits(p.InitFunc())) RaiseError("инициализационный функционал несовместим с атрибутом");
  if (!suits(p.CalcFunc())) RaiseError("основной функционал несовместим с атрибутом");
  if (!suits(p.LimitFunc())) RaiseError("ограничивающий функционал несовместим с атрибутом");

  const uint8_t multiplicity = PhysicMultiplicity(p.Physic);
  // A class value with multiplicity 1 or 2 and method 0 would be a list of embedded objects, which
  // is refused.
  if (value_type != nullptr && value_type->IsClass() && (multiplicity == 1 || multiplicity == 2) &&
      PhysicMethod(p.Physic) == 0)
    RaiseError("запрещено строить списки вложенных объектов");
  // Intervals need a value type below the atomic root whose atom class is numeric. The ancestry
  // test goes first, so the null type is ruled out before its IDT is read.
  if (PhysicComplexity(p.Physic) != 0) {
    const TType* atomic_root = MDecl()->Types->AtomicRoot();
    if (value_type == nullptr || !value_type->ISA(atomic_root)) RaiseError("интервал допустим только для атомарных типов");
    TAtomClass atom_class = ValueEngine().AtomClassOf(value_type->IDT);
    if (atom_class == nullptr || !atom_class->Create()->IsNumeric())
      RaiseError("тип не поддерживает работу с интервалами");
  }
  // The owner is tested this late, so the steps above guard against a null owner themselves; from
  // here on it can be dereferenced.
  if (owner == nullptr || !owner->IsClass()) RaiseError("атрибут может быть создан только в классе");
  if (IsNew && !MDecl()->Building && !owner->IsUserClass() && !owner->IsSuperclass())
    RaiseError("атрибуты можно создавать только в суперклассе и пользовательском классе");
  if (multiplicity == kOuterList && p.Store == kDynamic) RaiseError("внешний список не может быть динамическим");
}

// For references each value must be a set bit in its mask. Zero isn't automatically accepted:
// rkEmbedding on side 0 has mask 0x08 for a deleted target, so 3 is the single value that passes.
// Sorting attributes skip the masks and need all three triggers at zero.
void TVAttr::CheckTriggers() const {
  const std::array<uint8_t, 3> values = TriggersOf(*props_);
  if (IsReference() && !IsSortingAttr()) {
    for (int t = 0; t < 3; ++t) {
      const uint8_t mask = TriggerRule(Kind(), Direction(), static_cast<TAttrTrigger>(t)).Mask;
      if (values[t] > kMaxTrigger || ((mask >> values[t]) & 1) == 0) RaiseError(kTriggerTexts[t]);
    }
  }
  if (IsSortingAttr() && (values[0] != 0 || values[1] != 0 || values[2] != 0))
    RaiseError("для сортировки запрещены триггера");
}

// Creating keeps the address of the new slot, which is what lets LiveAttr find the attribute
// afterwards. The other branch needs attr_ to be set, which CreateFromAddr provides.
void TVAttr::Write() {
  CheckTriggers();
  TMetaConstructor& constructor = RequireMetaConstructor();
  const int32_t owner_idt = TTypeAddr::TypeKey(owner_.get());
  if (IsNew) {
    attr_ = constructor.CreateAttrSlot(owner_idt, *props_);
    return;
  }
  constructor.StoreAttr(owner_idt, attr_->AttrKey(), *props_);
}

// The primary attribute is refused, since it can go only together with its class. A missing owner
// ends in the not-found error.
void TVAttr::DeleteEntity() {
  TType* owner = OwnerType();
  const int32_t ida = attr_ == nullptr ? 0 : attr_->AttrKey();
  if (owner != nullptr && owner->PrimaryAttr != nullptr && owner->PrimaryAttr->IDA == ida)
    RaiseError("Первичный атрибут класса можно удалить только вместе с классом.");
  if (owner == nullptr) RaiseError("Атрибут не найден");
  StructAlteration().DeleteAttr(owner, ida);
}

}  // namespace qx

// --- the constructor's attribute operations ---

namespace qx {

namespace {

// A bound copy of the attribute, read now, changed by Edit and applied.
template <class F>
void EditAttr(int32_t idt, int32_t ida, F&& edit) {
  // Reading everything first matters, because the whole property set is written back: fields the
  // edit doesn't touch keep their live values.
  std::unique_ptr<TVAttr> copy = TVAttr::CreateFromAddr(*TAttrAddr::CreateFromKeys(idt, ida), true);
  edit(copy->Props());
  copy->Apply();
}

int32_t AttrIDAByName(int32_t idt, std::string_view name) {
  const TAttr* attr = TMetaConstructor::RequireType(idt)->FindAttrByName(name);
  if (attr == nullptr) RaiseError("Атрибут не найден");
  return attr->IDA;
}

}  // namespace

// Passes the family's attribute count plus one, so a count of 4 gives 5.
std::unique_ptr<TAttrAddr> TMetaAttrEditing::CreateAttrSlot(int32_t idt, const TAttrProps& props) {
  TType* type = TMetaConstructor::RequireType(idt);
  return StructAlteration().CreateAttr(idt, props, FamilyAttrCount(type) + 1);
}

// The order matters: PropagateTypeLists reads the type lists from the live attribute, so the new
// properties must be stored first.
void TMetaAttrEditing::StoreAttr(int32_t idt, int32_t ida, const TAttrProps& props) {
  StructAlteration().SetAttrProps(idt, ida, props);
  PropagateTypeLists(TMetaConstructor::RequireType(idt), ida);
}

// Copies the legal and taboo lists of this attribute to the sorting attributes built on it,
// throughout the type family. A sorting attribute qualifies when its opposite is a reference whose
// own opposite is ida.
void TMetaAttrEditing::PropagateTypeLists(TType* type, int32_t ida) {
  const TAttr* list = RequireAttr(type, ida);
  for (TType* t : TypeFamily(type)) {
    for (TAttr* sorting = nullptr; t->NextAttr(sorting);) {
      if (!IsSortingAttr(sorting)) continue;
      // The base list: over the relation to the element class and back.
      const int32_t opposite = OppositeAttrID(t, sorting->IDA);
      const TAttr* far = opposite == 0 ? nullptr : AttrOfType(sorting->ValueType(), opposite);
      if (far == nullptr || !IsReferenceAttr(far) || OppositeAttrID(sorting->ValueType(), far->IDA) != ida) continue;
      // Equal sets are skipped, so no alteration is issued where nothing would change.
      if (list->VTL_LEGAL.SameSet(&sorting->VTL_LEGAL) && list->VTL_TABOO.SameSet(&sorting->VTL_TABOO)) continue;
      // The full capture limits the change to the two lists. Storing goes straight to
      // StructAlteration rather than StoreAttr, so one propagation doesn't start another.
      TAttrProps props;
      props.Capture(*sorting);
      props.VTL_LEGAL.FillFromTypeList(&list->VTL_LEGAL);
      props.VTL_TABOO.FillFromTypeList(&list->VTL_TABOO);
      StructAlteration().SetAttrProps(t->IDT, sorting->IDA, props);
    }
  }
}

// Kinds 1 to 3 are accepted and others raise. A null class gives index 0, which clears that
// functional.
void TMetaAttrEditing::SetFunctional(int32_t idt, int32_t ida, uint8_t func_kind, TClass func_class) {
  if (func_kind < 1 || func_kind > 3) RaiseCaseError("AFuncKind");
  const int32_t index = func_class == nullptr ? 0 : FuncManager().IndexOfClass(func_class, fkIncoming);
  EditAttr(idt, ida, [&](TAttrProps& props) { props.SetFuncIndex(func_kind, index); });
}

void TMetaAttrEditing::SetPrecision(int32_t idt, int32_t ida, int16_t precision) {
  EditAttr(idt, ida, [&](TAttrProps& props) { props.Exactness = precision; });
}

// The stored name can differ from the one asked for, because Check makes it unique within the
// owner and replaces an empty one where it can.
void TMetaAttrEditing::RenameAttr(int32_t idt, int32_t ida, std::string_view name) {
  EditAttr(idt, ida, [&](TAttrProps& props) { props.Name = std::string(name); });
}

// The mark goes into Store, so Check refuses the value 1 for an attribute whose multiplicity is
// the outer list.
void TMetaAttrEditing::SetContextMark(int32_t idt, int32_t ida, uint8_t mark) {
  EditAttr(idt, ida, [&](TAttrProps& props) { props.Store = mark; });
}

void TMetaAttrEditing::SetHidden(int32_t idt, int32_t ida, bool hidden) {
  EditAttr(idt, ida, [&](TAttrProps& props) { props.IsHidden = hidden; });
}

void TMetaAttrEditing::SetAttrGUID(int32_t idt, int32_t ida, std::string_view guid) {
  EditAttr(idt, ida, [&](TAttrProps& props) { props.GUID = std::string(guid); });
}

void TMetaAttrEditing::SetAttrGUIDByName(int32_t idt, std::string_view attr_name, std::string_view guid) {
  SetAttrGUID(idt, AttrIDAByName(idt, attr_name), guid);
}

// Absent metadata and an unknown type name end in the same error; an unknown attribute name raises
// separately in AttrIDAByName.
void TMetaAttrEditing::SetAttrGUIDByTypeName(std::string_view type_name, std::string_view attr_name,
                                             std::string_view guid) {
  const TType* type = MDecl() == nullptr ? nullptr : MDecl()->Types->FindByName(type_name);
  if (type == nullptr) RaiseError("Тип не найден");
  SetAttrGUIDByName(type->IDT, attr_name, guid);
}

std::unique_ptr<TVAttr> TMetaAttrEditing::NewAttrCopy(int32_t idt, std::string_view name, int16_t precision,
                                                      std::string_view element_names, int32_t dimension,
                                                      uint8_t key_complex, int32_t key_type_idt,
                                                      TClass main_func_class, uint8_t physic, int32_t value_type_idt) {
  // Created unapplied so that the remaining properties are in place before the single Apply
  // validates and stores them together. A zero key type or null functional class leaves what Init
  // set. The caller owns the returned copy, by then bound to the new attribute.
  std::unique_ptr<TVAttr> copy = TVAttr::CreateNew(idt, false, precision, value_type_idt, physic, name);
  TAttrProps& props = copy->Props();
  props.ElementNames = std::string(element_names);
  props.ElementCount = dimension;
  props.KeyComplex = key_complex;
  if (key_type_idt != 0) props.SetKeyType(TTypeAddr::CreateFromKey(key_type_idt));
  if (main_func_class != nullptr) props.CalcFunc().Index = FuncManager().IndexOfClass(main_func_class, fkIncoming);
  copy->Apply();
  return copy;
}

// The working copy is destroyed at the end of the statement; what is returned is the live
// attribute, resolved through the address that Write stored.
TAttr* TMetaAttrEditing::NewSimpleAttr(int32_t idt, std::string_view name, int16_t precision, int32_t value_type_idt) {
  return TVAttr::CreateNew(idt, true, precision, value_type_idt, PhysicSingle, name)->LiveAttr();
}

}  // namespace qx
