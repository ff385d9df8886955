// Creating data objects and giving their values the initial ones, making an object the session's
// transaction object, creating referenced objects for empty references marked for automatic
// creation, splitting a vertex of an object hierarchy, and the reserved system objects of a new
// database with their system values (data version, effective start counter).
#include <cmath>
#include <memory>
#include <string>

#include "engine/data/data_engine.h"
#include "engine/data/incoming_impulse.h"
#include "engine/data/route_access.h"
#include "engine/functionals/incoming_base.h"
#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "foundation/registry/global_info.h"
#include "model/atoms/atoms_path.h"
#include "model/atoms/time_engine.h"
#include "model/atoms/value_physic.h"
#include "model/declared/declaration.h"
#include "model/om/om_qactions.h"
#include "model/om/om_startup.h"
#include "model/session/transaction_engine.h"
#include "model/values/dobj_ref.h"
#include "model/values/modifiers.h"
#include "model/values/store_methods.h"
#include "model/values/transact_errors.h"
#include "platform/clock.h"
#include "platform/format.h"

namespace qx {

namespace {

constexpr uint8_t kStateNone = 0;
constexpr uint8_t kStateSlot = 2;

// Decides the numbering used by the loops below: an attribute with elements is walked as 1 to
// ElementCount, any other as the single element 0.
bool HasElements(const TAttr& attr) { return UnpackValuePhysic(attr.Physic).Flag != 0; }

// A structure held inside its owner's data.
bool IsEmbedded(const TAttr& attr) {
  const TType* type = attr.ValueType();
  return type != nullptr && type->IsStructured() && !attr.IsOutside() && attr.IsSingle();
}

// A slot laid by EnsureValueSlots still counts as empty, so FillIfEmpty may fill it.
bool NoValue(uint8_t state) { return state == kStateNone || state == kStateSlot; }

TType* Superclass() {
  TDeclaration* decl = MDecl();
  return decl == nullptr ? nullptr : decl->Types->SuperclassType();
}

TAttr* SuperclassAttr(const char* guid) {
  TType* super = Superclass();
  return super == nullptr ? nullptr : super->FindAttrByGUID(guid);
}

// While this holds, InitAttrValue queues no automatic filling and CreateAndLink does nothing.
bool Replaying() { return QXGlobalInfo().Replaying.load() != 0; }

// Raises unless the thread has a session with an open block, so a caller may use Block() without
// testing it, as InitAttrValue does.
TSessionContext& Session() {
  TSessionContext* context = ThreadContext();
  if (context == nullptr || context->Block() == nullptr) RaiseError("not assigned(ThreadContext)");
  return *context;
}

std::unique_ptr<TAtomPath> OneStep(int32_t ida, int32_t element) {
  auto path = std::make_unique<TAtomPath>();
  path->AddStepOf(static_cast<uint32_t>(ida), element);
  return path;
}


}  // namespace

// --- creation ---

std::unique_ptr<TStructVal> TDataEngine::CreateObject(TType& type, TIDO ido) {
  if (QXGlobalInfo().LogDataModify()) TransactionEngineLog().Write("Создание объекта: Тип=" + type.Name);
  std::unique_ptr<TStructVal> obj = TStructVal::CreateNew(&type, ido);
  // Slots are laid before any initial value is worked out, the same order as in
  // InitObject(TStructVal*).
  EnsureValueSlots(*obj);
  InitObject(*obj, false);
  if (CountingEnabled()) {
    ++CreatedCount;
    ++type.CreatedCount;
  }
  return obj;
}

// Unlike the overload above, this one also makes the new object the session's transaction object.
// An unknown type number raises before anything is made.
TIDO TDataEngine::CreateObject(int32_t idt, TIDO ido) {
  TType* type = TypeByIDOrNil(idt);
  if (type == nullptr) RaiseErrorFmt("Тип IDT=%d не найден", static_cast<int64_t>(idt));
  std::unique_ptr<TStructVal> obj = CreateObject(*type, ido);
  // The number is taken now because the next statement gives the object away.
  const TIDO made = obj->ObjectID();
  SetTransactObject(std::move(obj));
  return made;
}

void TDataEngine::SetTransactObject(std::unique_ptr<TStructVal> obj) { Session().SetTransactObject(std::move(obj)); }

bool TDataEngine::SetCurrentObject(const TAtomDataAddr* address) {
  if (address == nullptr) RaiseError("not assigned(ObjAddr)");
  // False means the session already works on this address and keeps its object with its present
  // state. A current object that has no address cannot be compared, so it is replaced and the
  // answer is true.
  TStructVal* current = Session().TransactObject();
  if (current != nullptr && current->Address() != nullptr && TAtomValue::Equals(current->Address(), address))
    return false;
  SetTransactObject(TStructVal::CreateFor(*address));
  return true;
}

// --- initialisation ---

void TDataEngine::EnsureValueSlots(TStructVal& obj) {
  TType* type = obj.Type();
  if (type == nullptr) return;
  TAttr* attr = nullptr;
  while (type->NextAttr(attr)) {
    TStoreFunctional& store = StoreOf(*attr);
    // Embedded structures get no slot here; InitAttrValue builds them and writes them whole.
    if (!store.IsStored() || IsEmbedded(*attr)) continue;
    // With ElementCount 3 the loop runs over 1, 2 and 3. For a single value both bounds are 0 and
    // it runs once, and for an ElementCount of 0 it does not run.
    const int32_t first = HasElements(*attr) ? 1 : 0;
    const int32_t last = HasElements(*attr) ? attr->ElementCount : 0;
    // Only elements with no state at all are touched, so existing values survive and a second call
    // changes nothing.
    for (int32_t element = first; element <= last; ++element)
      if (store.GetState(obj, attr->IDA, element) == kStateNone) store.SetState(obj, attr->IDA, kStateSlot, element);
  }
}

void TDataEngine::InitObject(TStructVal& obj, bool late_only) {
  TType* type = obj.Type();
  if (type == nullptr) RaiseError("not assigned(Obj.Type)");
  TAttr* attr = nullptr;
  while (type->NextAttr(attr)) InitAttr(obj, *attr, late_only);
}

void TDataEngine::InitObject(TStructVal* value) {
  if (value == nullptr) RaiseError("not assigned(Obj)");
  EnsureValueSlots(*value);
  InitObject(*value, false);
}

void TDataEngine::ReLateFill(const TAtomDataAddr* address) {
  if (address == nullptr) RaiseError("not assigned(ObjAddr)");
  // With late_only set, InitAttrValue skips all its value cases. What is left is to queue
  // automatic creation for attributes that still need a value and carry kAttrIsAutoFill.
  std::unique_ptr<TStructVal> obj = TStructVal::CreateFor(*address);
  InitObject(*obj, true);
}

// Each element is initialised on its own, so one may get a value while another stays empty.
void TDataEngine::InitAttr(TStructVal& obj, TAttr& attr, bool late_only) {
  if (HasElements(attr)) {
    for (int32_t element = 1; element <= attr.ElementCount; ++element)
      InitAttrValue(obj, attr, late_only, nullptr, element);
  } else {
    InitAttrValue(obj, attr, late_only, nullptr, 0);
  }
}

// The cases are tried in order and the first that settles the value returns. Only an attribute
// that none of them settled reaches the automatic creation at the end.
void TDataEngine::InitAttrValue(TStructVal& obj, TAttr& attr, bool late_only, TIncomingImpulse* impulse,
                                int32_t element) {
  if (!StoreOf(attr).IsStored()) return;
  // Parameter and place tell NeedsFullCalc where the change came in. Both are 0 without an
  // impulse, and an impulse of another class gives its number but place 0.
  const int32_t param = impulse == nullptr ? 0 : impulse->Number();
  auto* full_impulse = dynamic_cast<TFullIncomingImpulse*>(impulse);
  const uint8_t place = full_impulse == nullptr || full_impulse->Socket == nullptr ? 0 : full_impulse->Socket->Code2;
  if (!NeedsFullCalc(obj, attr, param, place, element)) return;

  if (!late_only) {
    TType* type = obj.Type();
    // a. The type attribute of an object that has no type yet.
    if (attr.IsTypeAttr() && obj.TypeFromData() == nullptr && type != nullptr) {
      std::unique_ptr<TAtomFloat> number = TAtomFloat::CreateFrom(type->IDT);
      SetValue(obj, attr, nullptr, 0, 0, nullptr, number.get(), element);
      // The object in memory is told its type too, so later steps on it do not depend on reading
      // the number back.
      obj.Entity = type;
      return;
    }
    // b. An embedded object: made and initialised on its own, then written whole.
    if (IsEmbedded(attr)) {
      // The blank object is given the address it will have inside its owner: the owner's address
      // plus one step for this attribute and element.
      std::unique_ptr<TAtomDataAddr> address = AddressOf(obj);
      address->AddStepOf(static_cast<uint32_t>(attr.IDA), element);
      // While it is initialised the cell names a pending modifier holding it, so that its own values
      // reach it through the owner.
      TSingleModifier holder(nullptr, nullptr, TStructVal::CreateBlank(address.get(), attr.ValueType()));
      auto* embedded = static_cast<TStructVal*>(holder.NewValue());
      TSessionContext& session = Session();
      TStoreFunctional& store = StoreOf(attr);
      const uint32_t handle = session.RegisterModifier(&holder);
      // Runs on both the normal and the failing path. `holder` is a local, so neither the cell nor
      // the session may keep referring to it once this block is left.
      auto detach = [&] {
        store.WriteData(obj, attr.IDA, element, nullptr, 0, kStateNone);
        session.UnregisterModifier(handle);
      };
      try {
        obj.WriteAttrCell(attr.IDA, element, dkModifier, handle);
        TActionObjInit init;
        // The action works on the holder's object in place, so what it fills in is what
        // ExtractNewValue hands over below.
        init.Value = embedded;
        Execute(init, 0);
      } catch (...) {
        detach();
        throw;
      }
      // The cell is emptied before the finished structure is written, so SetStructValue does not
      // meet the temporary modifier.
      detach();
      std::unique_ptr<TCustomVal> made = holder.ExtractNewValue();
      SetStructValue(obj, attr, nullptr, 0, made.get(), element);
      return;
    }
    // c. The super-object reference of a stand-alone object.
    const TType* value_type = attr.ValueType();
    if (value_type != nullptr && value_type->IDT == kIDTSuperclass && !obj.IsNested()) {
      SetValue(obj, attr, nullptr, 0, 0, nullptr, system_addr_.get(), element);
      return;
    }
    // d. The calculation, e. the initialisation.
    for (uint8_t computing_place : {uint8_t{2}, uint8_t{1}}) {
      if (!CanCompute(&obj, attr, computing_place, element)) continue;
      auto* func = dynamic_cast<TCalcIncomingFunc*>(attr.FunctionalOfKind(computing_place));
      if (func == nullptr) continue;
      RecalcPlace(obj, attr, true, impulse, computing_place, *func, element);
      if (!NeedsFullCalc(obj, attr, param, place, element)) return;
    }
    // f. The object attribute holds the object's own address.
    if (attr.IsObjectAttr()) {
      std::unique_ptr<TAtomDataAddr> own = AddressOf(obj);
      SetValue(obj, attr, nullptr, 0, 0, nullptr, own.get(), element);
      return;
    }
  }

  // Automatic creation of the referenced object, when the block closes.
  if (!attr.Flag(kAttrIsAutoFill) || Replaying()) return;
  // Session() raises without an open block, so an attribute marked for automatic creation can only
  // be initialised inside one.
  TSessionBlock& block = *Session().Block();
  auto* creating = dynamic_cast<TActionCreateNewObject*>(block.ActionStack().Top());
  // Only the action on top of the stack is looked at: if it is a creation with CreatorFills set,
  // the filling is left to its creator and nothing is queued.
  if (creating != nullptr && creating->CreatorFills) return;
  auto fill = CreateRecorded<TActionFillEmpty>();
  // The action runs later, when `obj` may be gone, so it is given an address and a path and not
  // the object itself.
  fill->SetObject(AddressOf(obj));
  fill->SetPath(OneStep(attr.IDA, element));
  block.Deferred().Add(std::move(fill));
}

// --- automatic creation ---

bool TDataEngine::FillIfEmpty(const TAtomDataAddr* address, const TAtomPath* path) {
  if (address == nullptr || path == nullptr) RaiseError("not assigned(ObjAddr)");
  std::unique_ptr<TStructVal> obj = TStructVal::CreateFor(*address);
  int32_t element = 0;
  TAttr* attr = obj->ResolvePath(*path, element);
  if (attr == nullptr) RaiseError("not assigned(Attr)");
  // The state is read at the moment of filling: a reference that has got a value in the meantime
  // is left alone and the answer is false.
  if (!NoValue(StoreOf(*attr).GetState(*obj, attr->IDA, element))) return false;
  const TType* target = attr->ValueType();
  // Only a reference to a class can be filled, since the target's IDT is the type of the object to
  // create.
  if (target == nullptr || !target->IsClass()) return false;
  CreateAndLink(*address, *path, target->IDT);
  return true;
}

// Runs three collected actions whose order matters. The new object must exist before its number
// can be written, and the owner must be made current before the value is set, because
// TActionSetAtomValue is given a path but no object.
void TDataEngine::CreateAndLink(const TAtomDataAddr& obj_addr, const TAtomCustomPath& path, int32_t idt) {
  if (Replaying()) return;
  TActionCreateNewObject create;
  create.SetTypeID(idt);
  Execute(create, kExecCollect);
  TActionDObjSetCurrent current;
  current.SetAddress(CloneDataAddr(&obj_addr));
  Execute(current, kExecCollect);
  TActionSetAtomValue set;
  auto copy = std::make_unique<TAtomPath>();
  // Steps are numbered from 1, so the last index equals StepCount().
  for (int32_t i = 1; i <= path.StepCount(); ++i) copy->AddStep(path.Step(i));
  set.SetValue(std::move(copy));
  // The number is read from the creation action after it has run; it is what the reference will
  // hold.
  std::unique_ptr<TAtomDataAddr> made = TAtomDataAddr::CreateFor(static_cast<TIDO>(create.IDO));
  set.SetData(made->RawData(), made->RawSize());
  Execute(set, kExecCollect);
}

// --- partitions ---

TIDO TDataEngine::CreateFragment(int32_t idt, TIDO parent, TIDO ido) {
  std::unique_ptr<TAtomDataAddr> parent_addr = TAtomDataAddr::CreateFor(parent);
  return CreatePartition(idt, *parent_addr, ido);
}

TIDO TDataEngine::CreatePartition(int32_t idt, const TAtomDataAddr& parent_addr, TIDO ido) {
  // All conditions are tested before CreateObject, so a refused split leaves no new object behind:
  // the type needs a hierarchy attribute, and the parent must have no children and be of that very
  // type.
  TType* type = TypeByIDOrNil(idt);
  TAttr* hierarchy = type == nullptr ? nullptr : type->HierarchyAttr;
  if (hierarchy == nullptr) throw ETransactError("создание разбиения допустимо только для объектной иерархии");
  std::unique_ptr<TStructVal> parent = TStructVal::CreateFor(parent_addr);
  if (!parent->HierChildrenEmpty()) throw ETransactError("только для нижних объектов");
  // A subtype is refused as well. The copying below walks the attributes of `type` and reads the
  // parent by their IDA numbers.
  if (parent->Type() != type) throw ETransactError("родительский объект должен строго того же типа");

  std::unique_ptr<TStructVal> made = CreateObject(*type, ido);
  const TIDO made_id = made->ObjectID();
  // The values marked for carrying down move from the parent to the new object.
  TAttr* attr = nullptr;
  while (type->NextAttr(attr)) {
    // The hierarchy link is left out even if it is marked, because both ends are relinked
    // separately after the loop.
    if (!attr->Flag(kAttrIsObjHEntry) || attr == hierarchy) continue;
    const int32_t first = HasElements(*attr) ? 1 : 0;
    const int32_t last = HasElements(*attr) ? attr->ElementCount : 0;
    for (int32_t element = first; element <= last; ++element) {
      // The value is read into a copy held here before the parent's element is cleared; the other
      // order would lose it. Where the parent has no value, neither branch below runs and the new
      // object keeps its initial one.
      std::unique_ptr<TCustomVal> value = parent->ReadAttr(attr->IDA, element);
      ClearIfEditable(*parent, *attr, 2, element);
      const TAtomValue* atom = ValAtom(value.get());
      if (atom != nullptr)
        SetValue(*made, *attr, nullptr, 0, 0, nullptr, atom, element);
      else if (value != nullptr)
        SetStructValue(*made, *attr, nullptr, 0, value.get(), element);
    }
  }
  // The new object takes the parent's place under its superior, and the parent hangs under it.
  std::unique_ptr<TCustomVal> superior = parent->ReadAttr(hierarchy->IDA, 0);
  // Take parent P under S and new object N: N is linked to S, then P to N. The superior has to be
  // read before P's own link is overwritten, or S would be lost.
  SetValue(*made, *hierarchy, nullptr, 0, 0, nullptr, ValAtom(superior.get()), 0);
  std::unique_ptr<TAtomDataAddr> made_addr = TAtomDataAddr::CreateFor(made_id);
  SetValue(*parent, *hierarchy, nullptr, 0, 0, nullptr, made_addr.get(), 0);
  // The parent, not the new object, becomes the session's transaction object; the caller knows the
  // new one by the returned number.
  SetTransactObject(std::move(parent));
  return made_id;
}

// --- the reserved objects and system values ---

void TDataEngine::NewMetaObjects(const void* image, int32_t size) {
  TSessionContext& session = Session();
  TDeclaration* decl = MDecl();
  if (decl == nullptr) RaiseError("not assigned(MDecl)");
  // In an initial version objects 1 to 3 are set up: 1 is the super-object, 2 holds the metadata
  // image, 3 is created without data. Later calls only rewrite the image in object 2.
  const bool fresh = session.IsInitialVersion();
  if (fresh) {
    // The counter must give 1, 2 and 3 in turn. Any other answer means the numbers are not free,
    // and the call raises before it writes anything.
    for (TIDO expected = 1; expected <= 3; ++expected)
      if (NewObjectID() != expected)
        RaiseError(Format("ошибка при резервировании дескрипторов %u", static_cast<unsigned>(expected)));
  }
  std::unique_ptr<HDSPService> meta = fresh ? HDSPService::CreateNew(decl->Types->DataTypesRoot()->IDT, 2)
                                            : HDSPService::CreateByID(2);
  meta->WriteData(image, size);
  meta.reset();
  if (!fresh) return;
  HDSPService::CreateNew(decl->Types->DataTypesRoot()->IDT, 3).reset();
  TType* super = decl->Types->SuperclassType();
  if (super == nullptr) RaiseError("not assigned(Superclass)");
  // Made directly: an executed creation action forgets a prescribed identifier (its reset), and
  // the metadata action that runs this is what the journal replays.
  SetTransactObject(CreateObject(*super, 1));
}

void TDataEngine::OnNewMeta() {
  std::unique_ptr<TStructVal> system = SystemObject();
  TType* type = system->Type();
  if (type == nullptr) return;
  TAttr* attr = nullptr;
  while (type->NextAttr(attr)) {
    const TType* value_type = attr->ValueType();
    // What passes is a class reference with a paired attribute and the automatic-creation flag.
    // InitAttrValue then runs for element 0, and its NeedsFullCalc test decides whether anything
    // is done.
    if (value_type == nullptr || !value_type->IsClass() || attr->PairedAttr == nullptr ||
        !attr->Flag(kAttrIsAutoFill))
      continue;
    InitAttrValue(*system, *attr, false, nullptr, 0);
  }
}

// Returns quietly when the declaration lacks the type or the counter attribute, or when no
// internal data object is linked.
void TDataEngine::CountEffectiveStart() {
  TDeclaration* decl = MDecl();
  TType* internal = decl == nullptr ? nullptr : decl->Types->FindByGUID(sysguid::kInternalData);
  TAttr* number_attr = internal == nullptr ? nullptr : internal->FindAttrByGUID(sysguid::kEffectiveStart);
  if (number_attr == nullptr) return;
  const TIDO ido = InternalDataObjectID();
  if (ido == 0) return;
  std::unique_ptr<TStructVal> obj = TStructVal::CreateByID(ido);
  std::unique_ptr<TCustomVal> number = obj->ReadAttr(number_attr->IDA, 0);
  const TAtomValue* atom = ValAtom(number.get());
  // A missing or null counter counts as 0, so the first start writes 1; a stored 7 becomes 8.
  const Extended count = atom == nullptr || atom->IsNull() ? 0 : atom->AsFloat();
  // The setters below name only an attribute and an element, so the object has to be made current
  // first.
  SetCurrentObjectAction(ido);
  SetAttrFloat(number_attr->IDA, 0, count + 1);
  TAttr* first_attr = internal->FindAttrByGUID(sysguid::kFirstStartDate);
  // The date is written only while it is empty, so later starts keep the first one.
  if (first_attr != nullptr && obj->IsAttrEmpty(first_attr->IDA, 0))
    SetAttrDate(first_attr->IDA, 0, time_engine::DateTimeToDayNumber(NowDateTime()));
}

int32_t TDataEngine::DataVersion() {
  TAttr* attr = SuperclassAttr(sysguid::kDataVersion);
  if (attr == nullptr) return 0;
  std::unique_ptr<TStructVal> system = SystemObject();
  std::unique_ptr<TCustomVal> value = system->ReadAttr(attr->IDA, 0);
  const TAtomValue* atom = ValAtom(value.get());
  if (atom == nullptr || atom->IsNull()) return 0;
  // The fraction is cut off, not rounded: 3.9 gives 3. A missing attribute or value has already
  // given 0.
  return static_cast<int32_t>(std::trunc(atom->AsFloat()));
}

std::unique_ptr<TStructVal> TDataEngine::SystemObject() { return TStructVal::CreateFor(*system_addr_); }

TIDO TDataEngine::InternalDataObjectID() {
  TAttr* attr = SuperclassAttr(sysguid::kInternalDataLink);
  if (attr == nullptr) return 0;
  std::unique_ptr<TStructVal> system = SystemObject();
  // The link is evaluated through its out functional and not read as a stored value. The result is
  // 0 when there is no value, when it is not an address or when the address is null, and callers
  // take 0 as "no object".
  std::unique_ptr<TCustomVal> value = EvaluateOutFunc(*system, attr->IDA, nullptr, nullptr, 0, 0);
  auto* address = dynamic_cast<const TAtomDataAddr*>(ValAtom(value.get()));
  return address == nullptr || address->IsNull() ? 0 : address->ObjectID();
}

std::unique_ptr<TStructVal> TDataEngine::InternalDataObject() {
  const TIDO ido = InternalDataObjectID();
  return ido == 0 ? nullptr : TStructVal::CreateByID(ido);
}

TType* TDataEngine::TypeOfNumber(Extended value) {
  // Rounds to the nearest whole number, so 41.9999 finds type 42, while 0.4 becomes 0 and means no
  // type.
  const int32_t idt = static_cast<int32_t>(std::llround(static_cast<double>(value)));
  return idt == 0 ? nullptr : TypeByIDOrNil(idt);
}

}  // namespace qx
