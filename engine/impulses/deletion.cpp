// Deletion and restore of data objects, the data state of values, clearing a value without a wave
// and the disappearance of an object. Deleting only sets the deleted flag (IDA 2); the wave of that
// change files an object-state action, and running it applies the delete triggers of the object's
// reference attributes (or, on restore, the restore triggers) as actions queued after it, and moves
// the object into or out of the trash. Everything the triggers do is an action of its own, so a
// deletion that reaches other objects is as journalled and as undoable as any other change.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/data/data_engine.h"
#include "engine/data/route_access.h"
#include "engine/functionals/incoming_base.h"
#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "model/atoms/value_physic.h"
#include "model/declared/declaration.h"
#include "model/om/om_trash.h"
#include "model/session/transaction_engine.h"
#include "model/values/list_values.h"
#include "model/values/store_methods.h"
#include "model/values/transact_errors.h"
#include "storage/data_lists.h"

namespace qx {

namespace {

constexpr int32_t kDeletedIDA = 2;

TSessionContext& Session() {
  TSessionContext* context = ThreadContext();
  if (context == nullptr || context->Block() == nullptr) RaiseError("not assigned(ThreadContext)");
  return *context;
}

bool HasElements(const TAttr& attr) { return attr.PhysicFlag(); }
int32_t FirstElement(const TAttr& attr) { return HasElements(attr) ? 1 : 0; }
int32_t LastElement(const TAttr& attr) { return HasElements(attr) ? attr.ElementCount : 0; }

// The attribute's values refer to data objects.
bool RefersToObjects(const TAttr& attr) {
  TType* value_type = attr.ValueType();
  TDeclaration* decl = MDecl();
  TType* root = decl == nullptr ? nullptr : decl->Types->ClassRoot();
  return value_type != nullptr && root != nullptr && value_type->ISA(root);
}

const TAtomDataAddr* AsAddress(const TAtomValue* atom) {
  auto* address = dynamic_cast<const TAtomDataAddr*>(atom);
  return address == nullptr || address->IsNull() || address->ObjectID() == 0 ? nullptr : address;
}

// Calls each(element, key, address) for every object the attribute's values refer to: every
// element, every pair of a list; key and address are borrowed for the call.
template <class F>
void ForEachReference(TStructVal& obj, TAttr& attr, F each) {
  for (int32_t element = FirstElement(attr); element <= LastElement(attr); ++element) {
    std::unique_ptr<TCustomVal> value = ReadAttrValue(obj, attr, nullptr, nullptr, element);
    if (auto* list = dynamic_cast<TListVal*>(value.get())) {
      for (int32_t i = 0; i < list->Count(); ++i) {
        list->SetPosition(i);
        if (const TAtomDataAddr* address = AsAddress(list->CurrentValue())) each(element, list->CurrentKey(), *address);
      }
      list->Release();
    } else if (const TAtomDataAddr* address = AsAddress(ValAtom(value.get()))) {
      each(element, nullptr, *address);
    }
  }
}

enum class TRefTarget { Live, Deleted, Gone };

// What became of the object an address refers to; an object that is no longer there counts as
// destroyed.
TRefTarget TargetState(const TAtomDataAddr& address) {
  uint8_t header[kObjHeaderSize];
  if (!ReadStoredHeader(CurrentState(), address.ObjectID(), header) || header[kObjHdrDestroyed] != 0)
    return TRefTarget::Gone;
  if (header[kObjHdrDeleted] != 0) return TRefTarget::Deleted;
  std::unique_ptr<TStructVal> target;
  if (!TryStructValFor(address, target)) return TRefTarget::Gone;
  return target->IsDeleted() ? TRefTarget::Deleted : TRefTarget::Live;
}

std::unique_ptr<TAtomPath> OneStep(int32_t ida, int32_t element) {
  auto path = std::make_unique<TAtomPath>();
  path->AddStepOf(static_cast<uint32_t>(ida), element);
  return path;
}

std::unique_ptr<TActionValClearing> ClearingOf(const TAttr& attr, int32_t element, const TAtomValue* key,
                                               const TAtomValue& value) {
  auto clearing = std::make_unique<TActionValClearing>();
  clearing->IDA = attr.IDA;
  clearing->Element = element;
  clearing->SetData(value.Clone());
  if (key != nullptr) clearing->SetKey(key->Clone());
  return clearing;
}

std::unique_ptr<TActionValSetState> StateChangeOf(const TAttr& attr, int32_t element, TDataState state) {
  auto change = std::make_unique<TActionValSetState>();
  change->IDA = attr.IDA;
  change->Element = element;
  change->State = state;
  return change;
}

// Raised while restoring: the restore is aborted, quietly, naming the attribute and the referenced
// object.
[[noreturn]] void RaiseRestoreError(const char* text, TAttr& attr, const TAtomDataAddr& target) {
  throw ETransactError(text, true, 0, &attr, CloneDataAddr(&target));
}

}  // namespace

// --- the deleted flag ---

void TDataEngine::MarkDeleted(TStructVal& obj) {
  TAttr* attr = obj.AttrByID(kDeletedIDA);
  if (attr == nullptr) RaiseError("not assigned(DeletedAttr)");
  const std::unique_ptr<TAtomLogic> truth = TAtomLogic::CreateFrom(true);
  SetValue(obj, *attr, nullptr, 0, 0, nullptr, truth.get(), 0);
}

void TDataEngine::MarkRestored(TStructVal& obj) {
  TAttr* attr = obj.AttrByID(kDeletedIDA);
  if (attr == nullptr) RaiseError("not assigned(DeletedAttr)");
  const std::unique_ptr<TAtomLogic> truth = TAtomLogic::CreateFrom(false);
  SetValue(obj, *attr, nullptr, 0, 0, nullptr, truth.get(), 0);
}

void TDataEngine::DeleteObject(const TAtomDataAddr* address, bool) {
  if (address == nullptr) RaiseError("not assigned(ObjAddr)");
  MarkDeleted(*TStructVal::CreateFor(*address));
}

void TDataEngine::RestoreObject(const TAtomDataAddr* address) {
  if (address == nullptr) RaiseError("not assigned(ObjAddr)");
  MarkRestored(*TStructVal::CreateFor(*address));
}

// --- the triggers ---

void TDataEngine::SetObjectState(const TAtomDataAddr* address, uint8_t state) {
  if (address == nullptr) RaiseError("not assigned(ObjAddr)");
  ApplyObjectState(*address, state != 0);
}

void TDataEngine::ApplyObjectState(const TAtomDataAddr& address, bool deleting) {
  DeleteOrRestore(*TStructVal::CreateFor(address), deleting);
}

bool TDataEngine::IsExcludedTarget(const TAttr& attr, const TAtomDataAddr& target) {
  auto* reaching = dynamic_cast<TActionDObjDeleteEx*>(Session().Block()->ActionStack().Top());
  return reaching != nullptr && reaching->OwnerIDA == attr.IDA && SameDataAddress(reaching->Owner(), &target);
}

void TDataEngine::DeleteOrRestore(TStructVal& obj, bool deleting) {
  TSessionContext& session = Session();
  const bool stand_alone = !obj.IsNested();
  uint8_t header[kObjHeaderSize];
  if (stand_alone) {
    obj.ReadObjectHeader(header);
    if (!deleting && header[kObjHdrDestroyed] != 0)
      throw ETransactError("попытка восстановления уничтоженного объекта", true, 0, obj.AttrByID(kDeletedIDA),
                           AddressOf(obj));
  }
  TType* type = obj.Type();
  if (type == nullptr) RaiseError("not assigned(Obj.Type)");
  // The queued actions that name no object work on the object itself.
  auto current = std::make_unique<TActionDObjSetCurrent>();
  current->SetAddress(AddressOf(obj));
  AddAction(std::move(current));

  TAttr* attr = nullptr;
  if (!deleting) {
    // References to objects that are gone are cleared first, where the attribute says so.
    while (type->NextAttr(attr)) {
      if (attr->IsObjectAttr() || !RefersToObjects(*attr) || attr->RstrLackTrgr != 2) continue;
      ForEachReference(obj, *attr, [&](int32_t element, const TAtomValue* key, const TAtomDataAddr& target) {
        if (TargetState(target) == TRefTarget::Gone) AddAction(ClearingOf(*attr, element, key, target));
      });
    }
  }
  attr = nullptr;
  while (type->NextAttr(attr)) {
    if (attr->IsObjectAttr()) continue;
    if (!deleting) {
      if (RefersToObjects(*attr)) {
        RestoreRefs(obj, *attr);
        UnhideValues(obj, *attr);
      }
      continue;
    }
    switch (attr->DelTrigger) {
      case 0:
      case 3:  // a restriction: refused (or not) before the flag changed, by the deleted flag's functional
        break;
      case 1:
      case 2:
        ForEachReference(obj, *attr, [&](int32_t, const TAtomValue*, const TAtomDataAddr& target) {
          if (IsExcludedTarget(*attr, target)) return;
          if (attr->DelTrigger == 1) {
            auto deletion = std::make_unique<TActionDObjDelete>();
            deletion->SetAddress(CloneDataAddr(&target));
            AddAction(std::move(deletion));
            return;
          }
          auto deletion = std::make_unique<TActionDObjDeleteEx>();
          deletion->SetAddress(CloneDataAddr(&target));
          deletion->OwnerIDA = DeclEntityID(attr->PairedAttr);
          deletion->SetOwner(AddressOf(obj));
          AddAction(std::move(deletion));
        });
        break;
      case 4:
        BreakRelation(obj, *attr);
        break;
      case 5:
        for (int32_t element = FirstElement(*attr); element <= LastElement(*attr); ++element) {
          std::unique_ptr<TCustomVal> value = ReadAttrValue(obj, *attr, nullptr, nullptr, element);
          const TAtomDataAddr* target = AsAddress(ValAtom(value.get()));
          if (target != nullptr && IsExcludedTarget(*attr, *target)) continue;
          AddAction(StateChangeOf(*attr, element, dsHidden));
        }
        break;
      default:
        RaiseCaseError("Attr.DelTrigger");
    }
  }
  if (!stand_alone) return;

  TDObjTrash* trash = DObjTrash();
  uint8_t* live = obj.ObjectHeader();
  if (deleting) {
    // More than two actions running: the deletion came from the deletion of another object.
    live[kObjHdrDeleted] = 1;
    live[kObjHdrDeletedByCascade] = session.Block()->ActionStack().Depth() > 2 ? 1 : 0;
    if (trash != nullptr) trash->Put(obj);
    return;
  }
  live[kObjHdrDeleted] = 0;
  live[kObjHdrDeletedByCascade] = 0;
  // Only an object the trash holds is taken out (one deleted while there was no trash is not).
  if (trash != nullptr && live[kObjHdrInTrash] != 0) trash->Take(obj);
}

void TDataEngine::BreakRelation(TStructVal& obj, TAttr& attr) {
  ForEachReference(obj, attr, [&](int32_t element, const TAtomValue*, const TAtomDataAddr& target) {
    if (!IsExcludedTarget(attr, target)) BreakRelationTo(obj, attr, element, target);
  });
}

void TDataEngine::BreakRelationTo(TStructVal& obj, TAttr& attr, int32_t element, const TAtomDataAddr& target) {
  if (!attr.IsMulti()) {
    auto clear = std::make_unique<TActionSetAtomValue>();
    clear->SetValue(OneStep(attr.IDA, element));
    AddAction(std::move(clear));
    return;
  }
  // A list lets go from the other side, when that side holds one reference per element.
  TAttr* inverse = attr.PairedAttr;
  if (inverse == nullptr || inverse->IsMulti()) return;
  std::unique_ptr<TStructVal> other;
  if (!TryStructValFor(target, other)) return;
  TAttr* back = other->MapAttr(inverse);
  if (back == nullptr) return;
  const std::unique_ptr<TAtomDataAddr> own = AddressOf(obj);
  for (int32_t back_element = FirstElement(*back); back_element <= LastElement(*back); ++back_element) {
    std::unique_ptr<TCustomVal> value = ReadAttrValue(*other, *back, nullptr, nullptr, back_element);
    const TAtomDataAddr* refers = AsAddress(ValAtom(value.get()));
    if (refers == nullptr || !SameDataAddress(refers, own.get())) continue;
    auto clear = std::make_unique<TActionSetAtomValue2>();
    clear->SetObject(CloneDataAddr(&target));
    clear->SetValue(OneStep(back->IDA, back_element));
    AddAction(std::move(clear));
  }
}

void TDataEngine::RestoreRefs(TStructVal& obj, TAttr& attr) {
  TStoreFunctional& store = StoreOf(attr);
  ForEachReference(obj, attr, [&](int32_t element, const TAtomValue* key, const TAtomDataAddr& target) {
    switch (TargetState(target)) {
      case TRefTarget::Live:
        return;
      case TRefTarget::Gone:
        switch (attr.RstrLackTrgr) {
          case 0:
            RaiseRestoreError(
                "объект по ссылке уничтожен, заданный триггер (Nothing) не обеспечивает ссылочной целостности => "
                "восстановление прервано",
                attr, target);
          case 1:
            RaiseRestoreError("объект по ссылке уничтожен => восстановление прервано в соответствии с триггером",
                              attr, target);
          case 2:
            return;  // cleared before
          case 3:
            RaiseRestoreError(
                "объект по ссылке уничтожен, заданный триггер (Restore) некорректен впринципе для данной ситуации => "
                "восстановление прервано",
                attr, target);
          default:
            RaiseCaseError("Attr.RstrLackTrigger");
        }
      case TRefTarget::Deleted:
        switch (attr.RstrDelTrgr) {
          case 0:
            return;
          case 1:
            RaiseRestoreError("объект по ссылке удален, восстановление прервано в соответствии с триггером", attr,
                              target);
          case 2:
            if (store.GetFlag8(obj, attr.IDA, element))
              AddAction(ClearingOf(attr, element, key, target));
            else
              BreakRelationTo(obj, attr, element, target);
            return;
          case 3: {
            auto restore = std::make_unique<TActionDObjRestore>();
            restore->SetAddress(CloneDataAddr(&target));
            AddAction(std::move(restore));
            return;
          }
          default:
            RaiseCaseError("Attr.RstrLackTrigger");
        }
    }
  });
}

void TDataEngine::UnhideValues(TStructVal& obj, TAttr& attr) {
  TStoreFunctional& store = StoreOf(attr);
  for (int32_t element = FirstElement(attr); element <= LastElement(attr); ++element)
    if (store.GetFlag8(obj, attr.IDA, element)) AddAction(StateChangeOf(attr, element, dsNormal));
}

// --- destroying ---

void TDataEngine::DestroyObject(const TAtomDataAddr* address) {
  if (address == nullptr) RaiseError("not assigned(ObjAddr)");
  std::unique_ptr<TStructVal> obj = TStructVal::CreateFor(*address);
  uint8_t header[kObjHeaderSize];
  obj->ReadObjectHeader(header);
  if (header[kObjHdrDestroyed] != 0) return;
  if (obj->IsNested()) RaiseError("попытка перевести в состояние \"уничтожен\" вложенный объект");
  if (header[kObjHdrDeleted] == 0) MarkDeleted(*obj);
  obj->ReadObjectHeader(header);
  if (header[kObjHdrInTrash] != 0) {
    if (TDObjTrash* trash = DObjTrash()) trash->Take(*obj);
  }
  obj->ObjectHeader()[kObjHdrDestroyed] = 1;
}

// --- data states ---

void TDataEngine::SetValueState(TStructVal& obj, TAttr& attr, TDataState state, int32_t element) {
  TStoreFunctional& store = StoreOf(attr);
  try {
    const TDataState current = store.GetFlag8(obj, attr.IDA, element) ? dsHidden : dsNormal;
    if (current == state) return;
    {
      TModifyScope modify(*this, &obj, &attr, mcState, element);
      modify->PrepareModifier();
      static_cast<TStateModify&>(*modify).SetNewState(state);
      modify.Commit();
    }
    if (store.GetFlag16(obj, attr.IDA, element)) {
      TransactionEngineLog().Write("Внимание! Пересчет ссылки по флагу [drNeed]");
      store.SetFlag16(obj, attr.IDA, false, element);
      if (auto* calc = dynamic_cast<TCalcIncomingFunc*>(attr.CalcFunc()))
        RecalcPlace(obj, attr, true, nullptr, 2, *calc, element);
    }
  } catch (...) {
    try {
      TransactionEngineLog().Write(AddressOf(obj)->GetText() + " " + attr.Name);
    } catch (...) {
      // The line is only a hint; the failure that brought us here goes on.
    }
    throw;
  }
}

void TDataEngine::SetValueStateHere(int32_t ida, int32_t element, TDataState state) {
  TStructVal* obj = Session().TransactObject();
  if (obj == nullptr) RaiseError("not assigned(TransactObject)");
  TAttr* attr = obj->AttrByID(ida);
  if (attr == nullptr) RaiseErrorFmt("Атрибут IDA=%d отсутствует в типе %s", ida, EntityName(obj->Entity));
  SetValueState(*obj, *attr, state, element);
}

void TDataEngine::SetRefState(int32_t ida, int32_t element, TDataState state) { SetValueStateHere(ida, element, state); }

// --- clearing without a wave ---

void TDataEngine::ClearValue(int32_t ida, int32_t element, const TAtomValue* key, const TAtomValue* value) {
  TStructVal* obj = Session().TransactObject();
  if (obj == nullptr) RaiseError("not assigned(TransactObject)");
  std::unique_ptr<TCustomVal> read = obj->ReadAttr(ida, element);
  if (read == nullptr) return;
  if (auto* list = dynamic_cast<TListVal*>(read.get())) {
    if (list->Locate(0, key, value)) list->DeleteCurrent();
  } else {
    read->SetNull();
  }
  obj->WriteAttr(ida, element, read.get());
  if (auto* list = dynamic_cast<TListVal*>(read.get())) list->Release();
}

void TDataEngine::ClearValueQuietly(int32_t ida, int32_t element, const TAtomValue* data, const TAtomValue* key) {
  ClearValue(ida, element, key, data);
}

// --- disappearing ---

namespace {

// The identifiers of the stored lists the structure holds, its embedded structures' included.
void CollectOuterLists(TStructVal& obj, std::vector<TIDO>& lists) {
  TType* type = obj.Type();
  if (type == nullptr) return;
  TAttr* attr = nullptr;
  while (type->NextAttr(attr)) {
    const uint8_t kind = UnpackValuePhysic(attr->Physic).Multiplicity;
    const TType* value_type = attr->ValueType();
    const bool embedded = kind == 0 && !attr->IsOutside() && value_type != nullptr && value_type->IsStructured();
    if (kind != 2 && !embedded) continue;
    for (int32_t element = FirstElement(*attr); element <= LastElement(*attr); ++element) {
      if (embedded) {
        if (!obj.HasObjectAt(attr->IDA, element)) continue;
        std::unique_ptr<TStructVal> inner = obj.DescendCopy(attr->IDA, element);
        CollectOuterLists(*inner, lists);
        continue;
      }
      std::unique_ptr<TCustomVal> value = obj.ReadAttr(attr->IDA, element);
      auto* list = dynamic_cast<TOuterListVal*>(value.get());
      if (list == nullptr) continue;
      if (list->ListID != 0) lists.push_back(list->ListID);
      list->Release();
    }
  }
}

}  // namespace

void TDataEngine::DisappearObject(TIDO ido, TCustomTransactionAction*) {
  TSessionContext& session = Session();
  uint8_t header[kObjHeaderSize];
  // Gone already (a second clean-up of the same entry): nothing is left to free.
  if (!ReadStoredHeader(*session.State(), ido, header)) return;
  std::unique_ptr<TStructVal> obj = TStructVal::CreateByID(ido);
  // The lists are found before the object's data go.
  std::vector<TIDO> lists;
  CollectOuterLists(*obj, lists);
  // A vanishing object leaves the trash here too: the journal holds only the disappearance, so a
  // re-execution of a clean-up must take the entry out as the clean-up did.
  if (TDObjTrash* trash = DObjTrash(); trash != nullptr && header[kObjHdrInTrash] != 0) trash->Take(*obj);
  obj.reset();
  session.EraseObject(ido);
  // Erasing proved the state a write state.
  auto* state = static_cast<TCustomWriteState2*>(session.State());
  for (TIDO list : lists) DeleteListTree(state, list);
}

void TDataEngine::Disappear(TIDO ido, TCustomTransactionAction* action) { DisappearObject(ido, action); }

}  // namespace qx
