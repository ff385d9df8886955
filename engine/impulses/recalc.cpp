// Readiness and recalculation of a place: whether a place has a source to compute from, whether a
// computed value may be set by hand, full recalculation of a place or of an attribute, evaluation
// without storing, and the announcement of single list-element changes.
#include <memory>
#include <string>

#include "engine/data/data_engine.h"
#include "engine/data/incoming_impulse.h"
#include "engine/data/route_access.h"
#include "engine/functionals/incoming_base.h"
#include "engine/functionals/outgoing_base.h"
#include "engine/reverse/reverse.h"
#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "model/atoms/value_physic.h"
#include "model/declared/declaration.h"
#include "model/session/transaction_engine.h"
#include "model/values/list_values.h"
#include "model/values/store_methods.h"

namespace qx {

namespace {

// RecalcPlace treats None and Slot alike as having no stored value to clear; it turns None into
// Slot before computing.
constexpr uint8_t kStateNone = 0;
constexpr uint8_t kStateStored = 1;
constexpr uint8_t kStateSlot = 2;

// The value of a transit link's attribute at one element names a source: not empty, and with a
// root-tag filter a list holding an address with that tag.
bool LinkElementActual(TStructVal& obj, TAttr& link_attr, const TSocket& link, int32_t element) {
  std::unique_ptr<TCustomVal> value = ReadAttrValue(obj, link_attr, nullptr, nullptr, element);
  if (value == nullptr || value->IsEmpty()) return false;
  if (link.RootTagFilter == 0) return true;
  // A root-tag filter can only be tested against a list of addresses, so another kind of value is
  // logged and counts as no source.
  auto* list = dynamic_cast<TListVal*>(value.get());
  if (list == nullptr) {
    TransactionEngineLog().Write("WARNING: TDataEngine.Source_isActual._ObjHierWorking_Do_Elem.ожидался список");
    return false;
  }
  // One address with the wanted tag is enough; an empty list, or one without such an address,
  // gives false.
  for (int32_t i = 0; i < list->Count(); ++i) {
    list->SetPosition(i);
    auto* address = dynamic_cast<const TAtomDataAddr*>(list->CurrentValue());
    if (address != nullptr && address->RootTag() == link.RootTagFilter) return true;
  }
  return false;
}

}  // namespace

// Two independent tests, each of which can only refuse: what neither can decide counts as actual.
// CanCompute and IsEditable call this for a socket that already fits by its declaration.
bool TDataEngine::Source_isActual(TStructVal& obj, TSocket& socket, int32_t element) {
  TSocket* link = socket.GetS;
  // 1. A transit link next: its attribute's value must name a source.
  if (link != nullptr && link->IsTransit()) {
    TAttr* link_attr = obj.MapAttr(socket.GetA);
    if (link_attr != nullptr) {
      // Three cases for the element to read: without the flag on the link, the link's own fixed
      // element; with the flag on both, the element asked for; with the flag on the link alone,
      // the loop below wants every element filled. With ElementCount 3 and element 2 empty, the
      // answer is false after two reads.
      if (!link->Flag(kSockSameElement)) {
        if (!LinkElementActual(obj, *link_attr, *link, link->Element)) return false;
      } else if (socket.Flag(kSockSameElement)) {
        if (!LinkElementActual(obj, *link_attr, *link, element)) return false;
      } else {
        for (int32_t i = 1; i <= link_attr->ElementCount; ++i)
          if (!LinkElementActual(obj, *link_attr, *link, i)) return false;
      }
    }
  }
  // 2. A nested object: each reference of the route upward must name an object the link lets pass.
  if (obj.IsNested()) {
    // The walk replaces the current object at each step, so it starts from a copy and leaves the
    // caller's object alone.
    std::unique_ptr<TStructVal> current = obj.Copy();
    TSocket* step = &socket;
    while (step != nullptr && step->GetS != nullptr) {
      TSocket* next = step->GetS;
      // Leaving the loop by break is not a refusal: the route cannot be followed further here, and
      // the result stays true. Only a missing reference or a failed filter returns false.
      if (next->IsConstant() || !next->IsTransit()) break;
      TAttr* ref_attr = current->MapAttr(step->GetA);
      if (ref_attr == nullptr || ref_attr->ValueType() == nullptr || !ref_attr->ValueType()->IsClass()) break;
      if (ref_attr->PairedAttr != nullptr && ref_attr->PairedAttr->IsOutside()) break;
      std::unique_ptr<TCustomVal> value = ReadAttrValue(*current, *ref_attr, nullptr, nullptr,
                                                        SocketElement(*next, element));
      auto* address = dynamic_cast<const TAtomDataAddr*>(ValAtom(value.get()));
      if (address == nullptr || address->IsNull() || address->ObjectID() == 0) return false;
      if (next->RootTagFilter != 0 && next->RootTagFilter != address->RootTag()) return false;
      // The address belongs to the value read in this pass, so the object must be created from it
      // before the pass ends.
      std::unique_ptr<TStructVal> reached = TStructVal::CreateFor(*address);
      if (next->ClassFilter != nullptr && (reached->Type() == nullptr || !reached->Type()->ISA(next->ClassFilter)))
        return false;
      // Object and step advance together: the next attribute is looked up in the object just
      // reached, not in the starting one.
      current = std::move(reached);
      step = next;
    }
  }
  return true;
}

// One suitable socket is enough. A null object limits the question to the declaration, since there
// are no values to look at.
bool TDataEngine::CanCompute(TStructVal* obj, TAttr& attr, uint8_t place, int32_t element) {
  auto* func = dynamic_cast<TIncomingFunc*>(attr.FunctionalOfKind(place));
  if (func == nullptr) return false;
  TSocket* socket = nullptr;
  while (attr.NextSocket(socket, 0xFF)) {
    if (!socket->IsIn() || !(socket->IsMain() || socket->IsConstant())) continue;
    // A socket with Element 0 serves all elements; one with Element 2 is skipped when element 3 is
    // asked for.
    if (socket->Element != 0 && socket->Element != element) continue;
    if (socket->Code2 != place || !func->ParamTriggers(socket->Code1)) continue;
    if (obj == nullptr || Source_isActual(*obj, *socket, element)) return true;
  }
  return false;
}

// A place is closed to hand editing when a qualifying socket feeds its calculation and none of the
// qualifying ones is reversible. Without a functional of kind 2, or without a qualifying socket,
// it stays editable.
bool TDataEngine::IsEditable(TStructVal* obj, TAttr& attr, int32_t kind, int32_t element) {
  auto* func = dynamic_cast<TIncomingFunc*>(attr.FunctionalOfKind(2));
  if (func == nullptr) return true;
  bool qualified = false;
  TSocket* socket = nullptr;
  while (attr.NextSocket(socket, 0xFF)) {
    if (!socket->IsIn() || !socket->IsMain() || socket->Code2 != 2) continue;
    if (socket->Element != 0 && socket->Element != element) continue;
    if (!func->ParamTriggers(socket->Code1)) continue;
    // Kinds 0 and 1 are stricter about what counts as a source: the socket must also be an active
    // source. Fewer sockets then qualify, so the place is more readily editable.
    if (kind == 0 || kind == 1) {
      if (!IsActiveSourceSocket(*socket) || !func->ParamTriggersDeep(socket->Code1)) continue;
    } else if (!func->ParamTriggersDeep(socket->Code1)) {
      continue;
    }
    if (obj != nullptr && !Source_isActual(*obj, *socket, element)) continue;
    // A reversible socket settles the answer at once, even if an earlier one has already set
    // qualified.
    if (socket->Flag(kSockReverse)) return true;
    qualified = true;
  }
  return !qualified;
}

bool TDataEngine::IsEditable(TAttr* attr, int32_t kind, int32_t element) {
  return attr == nullptr || IsEditable(nullptr, *attr, kind, element);
}

// Computes a place in full and stores the result, in one step or two. In two steps, a trial run
// finds out whether the value changes, then the old value is cleared and the new one computed
// again, each in a modification of its own.
void TDataEngine::RecalcPlace(TStructVal& obj, TAttr& attr, bool check_first, TIncomingImpulse* impulse,
                              uint8_t place, TCalcIncomingFunc& func, int32_t element) {
  auto* full = dynamic_cast<TFullIncomingImpulse*>(impulse);
  // An impulse meant for another place says nothing about this one. Dropping it makes this a plain
  // recalculation, which may then take the two-step way.
  if (full != nullptr && full->Socket != nullptr && full->Socket->Code2 != place) impulse = nullptr;
  if (check_first && (place == 1 || place == 2) && !CanCompute(&obj, attr, place, element)) return;
  TStoreFunctional& store = StoreOf(attr);
  const uint8_t state = store.GetState(obj, attr.IDA, element);
  const TType* value_type = attr.ValueType();
  const bool two_step = impulse == nullptr && attr.IsSingle() && (value_type == nullptr || !value_type->IsClass()) &&
                        state == kStateStored && attr.Store == 0;
  // The state was read before this line on purpose: two_step must judge the place as it was found,
  // not the slot made here.
  if (state == kStateNone) store.SetState(obj, attr.IDA, kStateSlot, element);

  auto compute = [&](TModifyScope& modify) {
    TFullInExec exec(impulse, &obj, modify->GetModifier(), &attr, element, place);
    exec.Modify = modify.get();
    func.Execute(exec, 1);
  };
  bool changed = false;
  {
    TModifyScope modify(*this, &obj, &attr, mcValue, element);
    compute(modify);
    if (!two_step) {
      modify.Commit();
      return;
    }
    // Precision is applied before asking for a change, so a difference that it removes does not
    // trigger clearing and recomputing.
    modify->GetModifier()->ApplyPrecision(attr.Exactness);
    changed = modify->Changed();
  }  // the first computation only tells whether the value changes: never committed
  if (!changed) return;
  // Clear the stored value first, so the wave carries the whole change, then compute again.
  const uint8_t now = store.GetState(obj, attr.IDA, element);
  if (now != kStateNone && now != kStateSlot) {
    TModifyScope clear(*this, &obj, &attr, mcValue, element);
    auto* single = dynamic_cast<TSingleModifier*>(clear->GetModifier());
    if (single != nullptr && single->OldValue() != nullptr) {
      // Cloning the old value and nulling the clone gives an empty value of the same kind.
      std::unique_ptr<TCustomVal> empty = single->OldValue()->Clone(true);
      empty->SetNull();
      single->SetNewValue(std::move(empty));
    }
    clear.Commit();
  }
  // The trial result went away with its scope, so the value is computed anew, now against the
  // cleared place.
  TModifyScope again(*this, &obj, &attr, mcValue, element);
  compute(again);
  again.Commit();
}

bool TDataEngine::RecalcAttr(TStructVal& obj, TAttr& attr, int32_t element) {
  if (attr.PhysicFlag() && element == 0) {
    bool any = false;
    // The call stands left of the || so that each element is recalculated; with any first, the
    // loop would stop calling after the first success.
    for (int32_t i = 1; i <= attr.ElementCount; ++i) any = RecalcAttr(obj, attr, i) || any;
    return any;
  }
  const TType* value_type = attr.ValueType();
  const bool structured_inside = value_type != nullptr && value_type->IsStructured() && !attr.IsOutside();
  // Auto-filled paired attributes and structured values held inside the object have only their
  // initial value made here; the calculation of place 2 is not run for them.
  if ((attr.Flag(kAttrIsAutoFill) && attr.PairedAttr != nullptr) || structured_inside) {
    TStoreFunctional& store = StoreOf(attr);
    if (!structured_inside && store.GetState(obj, attr.IDA, element) == kStateNone)
      store.SetState(obj, attr.IDA, kStateSlot, element);
    InitAttrValue(obj, attr, nullptr, element);
    return true;
  }
  auto* calc = dynamic_cast<TCalcIncomingFunc*>(attr.FunctionalOfKind(2));
  auto* init = dynamic_cast<TCalcIncomingFunc*>(attr.FunctionalOfKind(1));
  if (calc == nullptr && init == nullptr) return false;
  // The initial value comes before the calculated one, so the calculation at place 2 runs last and
  // finds place 1 done.
  if (init != nullptr) RecalcPlace(obj, attr, false, nullptr, 1, *init, element);
  if (calc != nullptr) RecalcPlace(obj, attr, false, nullptr, 2, *calc, element);
  return true;
}

std::unique_ptr<TCustomVal> TDataEngine::EvaluatePlace(TStructVal& obj, TAttr& attr, int32_t element) {
  // The record only computes: it is never committed.
  TModifyScope modify(*this, &obj, &attr, mcValue, element);
  // The calculating place is preferred, and the initial one is used only when the former has no
  // source. With neither, the result is null.
  uint8_t place = 0;
  if (CanCompute(&obj, attr, 2, element))
    place = 2;
  else if (CanCompute(&obj, attr, 1, element))
    place = 1;
  auto* func = place == 0 ? nullptr : dynamic_cast<TCalcIncomingFunc*>(attr.FunctionalOfKind(place));
  if (func == nullptr) return nullptr;
  TFullInExec exec(nullptr, &obj, modify->GetModifier(), &attr, element, place);
  exec.Modify = modify.get();
  // NoStore makes AnnounceListChange return at once, so a trial evaluation of a list starts
  // neither limit checks nor a wave.
  exec.NoStore = true;
  func->Execute(exec, 1);
  modify->GetModifier()->ApplyPrecision(attr.Exactness);
  // The new value belongs to the modifier, which ends with this scope, so the caller gets a copy.
  return TCustomVal::Clone(modify->GetModifier()->NewValue());
}

// --- list changes ---

void TDataEngine::AnnounceListChange(TFullInExec& exec) {
  if (exec.NoStore) return;
  TListModifier* list = exec.ListModifier();
  if (list == nullptr) RaiseAlgorithmError("not assigned(ListModifier)");
  list->Changed = true;
  TAttr& attr = *exec.Attr();
  // The limit is checked before the wave starts, so readers are not told of an element ahead of
  // that check.
  if (attr.LimitFunc() != nullptr) CheckLimitValue(*exec.Obj(), attr, *list, exec.ElemNum());
  if (attr.HasListElemSockets && exec.Modify != nullptr) RunWave(*exec.Modify, 1, nullptr);
}

void TDataEngine::AnnounceReverseListChange(TOutReverseExec& exec) {
  TListModifier* list = exec.ListModifier();
  if (list == nullptr) RaiseAlgorithmError("not assigned(ListModifier)");
  list->Changed = true;
  TAttr& attr = *exec.Attr();
  if (attr.LimitFunc() != nullptr) CheckLimitValue(*exec.Obj(), attr, *list, exec.Bit());
  auto* full = dynamic_cast<TFullOutReverseExec*>(&exec);
  // The modification is only reachable through the full record; with another kind of record the
  // change is marked and checked but no wave runs.
  if (attr.HasListElemSockets && full != nullptr) RunWave(full->Modify, 1, nullptr);
}

}  // namespace qx
