// The wave's handing on of a change: through a parameter socket to the objects that read the changed
// value as a parameter, and through a main socket to those that compute from it. Every reader is
// found by walking the socket's route backwards (a set iterator) and gets an impulse that carries
// what the socket's transfer functional derives from the change.
#include <memory>
#include <vector>

#include "engine/data/data_engine.h"
#include "engine/data/incoming_impulse.h"
#include "engine/data/route_access.h"
#include "engine/functionals/outgoing_base.h"
#include "foundation/cells/errors.h"
#include "model/declared/decl_attrs.h"
#include "model/values/session_context.h"
#include "platform/format.h"

namespace qx {

namespace {

// The socket's transfer functional, with the near and far flags set; nil for a socket without one
// (it hands the value on as it is).
TOutgoingFunc* TransferOf(const TSocket& socket) { return dynamic_cast<TOutgoingFunc*>(socket.OutFunc()); }

// Calculate of the transfer functional on the record with the near (1) and far (4) flags of the
// parameters the route gives; a socket without a transfer functional passes the source value.
std::unique_ptr<TOutResult> Derive(TOutgoingFunc* out, TOutExec& exec, uint8_t flags) {
  if (out == nullptr) {
    auto result = std::make_unique<TOutResult>();
    result->ValueRef = TValRef::Share(exec.SourceRef.get());
    return result;
  }
  out->OutFlags = flags;
  return out->Calculate(exec);
}

// An owned reference of the value a result's reference names (a borrowed one is copied).
std::unique_ptr<TValRef> Owned(std::unique_ptr<TValRef> ref) {
  if (ref == nullptr) return nullptr;
  ref->Own();
  return ref;
}

// The reached main socket takes the parameter's value as its second near value: its second side
// route leads to the parameter socket.
bool FeedsSecondNear(const TSocket& reached, const TSocket& param_socket) {
  if (reached.GetCtxS2 == nullptr) return false;
  return reached.GetCtxS2 == &param_socket || RouteEnd(reached.GetCtxS2) == &param_socket;
}

}  // namespace

void TDataEngine::SendParamImpulse(TModifyCustom& modify, std::unique_ptr<TValRef> value_ref, TSocket& socket,
                                   TWavePhase phase) {
  if (RecordWave) {
    const TCustomVal* value = TValRef::Val(value_ref.get());
    WaveCalls.push_back(Format("param %d %s %s", socket.IDS, WavePhaseName(phase),
                               value == nullptr ? std::string("nil") : ValueText(value)));
  }
  if (socket.SetS == nullptr) return;
  TOutgoingFunc* out = TransferOf(socket);
  TStructVal& obj = *modify.Obj;
  for (int32_t receiver : ReceiverElements(socket, modify.Element)) {
    TOutExec exec;
    exec.SourceRef = CopyValRef(value_ref.get());
    exec.Obj = &obj;
    exec.Bit = modify.Element;
    exec.Attr = modify.Attr;
    std::unique_ptr<TOutResult> derived = Derive(out, exec, 0);
    const TValRef* value = derived == nullptr ? nullptr : derived->ValueRef.get();
    TSetIterator it(&obj, receiver, &socket, modify.Attr);
    while (it.Next()) {
      TSocket* reached = it.CurSocket;
      if (reached == nullptr || reached == &socket || it.CurObj == nullptr || it.CurAttr == nullptr) continue;
      const int32_t element = SocketElement(*reached, receiver);
      if (reached->IsOut()) {
        const bool second = FeedsSecondNear(*reached, socket);
        SendMainSocket(*it.CurObj, nullptr, nullptr, receiver, 0, second ? nullptr : value, second ? value : nullptr,
                       *reached, phase, element, *it.CurAttr);
      } else {
        SendEventImpulse(*it.CurObj, *it.CurAttr, value, *reached, phase, element);
      }
    }
  }
}

void TDataEngine::SendMainSocket(TStructVal& obj, TModifier* modifier, TSkipSource* skip_source, int32_t recv_element,
                                 int32_t list_element_mode, const TValRef* near_value, const TValRef* near2_value,
                                 TSocket& socket, TWavePhase phase, int32_t element, TAttr& attr) {
  if (phase > kLastWavePhase) RaiseCaseError("APhase");
  std::vector<int32_t> receivers;
  if (recv_element != 0)
    receivers.push_back(recv_element);
  else
    receivers = ReceiverElements(socket, element);
  TSessionContext* session = ThreadContext();
  auto* current = session == nullptr ? nullptr : static_cast<TModifyCustom*>(session->CurrentModify());
  TOutgoingFunc* out = TransferOf(socket);
  const TOutFuncDecl* decl = out == nullptr ? nullptr : out->OutDecl();
  const bool memory = decl != nullptr && decl->IterMemory != 0;
  const bool no_old = decl != nullptr && decl->NoOldValue != 0;
  auto* list_modifier = dynamic_cast<TListModifier*>(modifier);

  for (int32_t receiver : receivers) {
    if (RecordWave) WaveCalls.push_back(Format("main %d el=%d", socket.IDS, receiver));
    if (OnMainSocket && current != nullptr) OnMainSocket(*current, socket, receiver);
    if (socket.SetS == nullptr) continue;

    // 1. The near values: read along the near routes in wpSet, else the given ones.
    bool not_actual = false;
    std::unique_ptr<TValRef> near1;
    std::unique_ptr<TValRef> near2;
    auto read_near = [&](TAttr* link_attr, TSocket* link) {
      return OwnedValRef(ReadRouteValue(obj, obj.MapAttr(link_attr), &not_actual, receiver, link));
    };
    if (phase == wpSet) {
      near1 = read_near(socket.GetCtxA, socket.GetCtxS);
      near2 = read_near(socket.GetCtxA2, socket.GetCtxS2);
    } else {
      near1 = near_value != nullptr ? CopyValRef(near_value) : read_near(socket.GetCtxA, socket.GetCtxS);
      near2 = near2_value != nullptr ? CopyValRef(near2_value) : read_near(socket.GetCtxA2, socket.GetCtxS2);
    }
    if (not_actual) continue;

    // 2. The evaluation records: new and old in wpSet, the current value otherwise.
    const bool set_phase = phase == wpSet;
    const bool list_mode = set_phase && list_element_mode != 0;
    if (set_phase && modifier == nullptr) RaiseAlgorithmError("assigned(Modifier)");
    auto current_value = [&]() {
      return OwnedValRef(ReadAttrValue(obj, attr, nullptr, &socket, SocketElement(socket, receiver)));
    };
    std::unique_ptr<TMemIterateParams> mem_new, mem_old, mem_cur;
    std::unique_ptr<TOutExec> rec_new, rec_old, rec_cur;
    if (memory) {
      auto make = [&](std::unique_ptr<TValRef> source) {
        auto params = std::make_unique<TMemIterateParams>();
        params->Obj = &obj;
        params->Element = receiver;
        params->Word = attr.Exactness;
        params->Refs[0] = std::move(source);
        params->Refs[1] = CopyValRef(near1.get());
        params->Refs[2] = CopyValRef(near2.get());
        return params;
      };
      if (set_phase) {
        mem_new = make(modifier->NewValueRef(false));
        mem_old = make(modifier->OldValueRef(false));
      } else {
        mem_cur = make(current_value());
      }
      // 3. Current, old, new.
      for (TMemIterateParams* params : {mem_cur.get(), mem_old.get(), mem_new.get()})
        if (params != nullptr) out->IterateBegin(*params);
    } else {
      auto make = [&](std::unique_ptr<TValRef> source) {
        auto exec = std::make_unique<TOutExec>();
        exec->SourceRef = std::move(source);
        exec->Obj = &obj;
        exec->Bit = receiver;
        exec->NearRef = CopyValRef(near1.get());
        exec->ExtraRef = CopyValRef(near2.get());
        exec->Attr = &attr;
        return exec;
      };
      if (list_mode) {
        rec_new = make(nullptr);
        rec_new->Counter = 1;
      } else if (set_phase) {
        rec_new = make(modifier->NewValueRef(false));
        if (!no_old) rec_old = make(modifier->OldValueRef(false));
      } else {
        rec_cur = make(current_value());
      }
    }

    // 4. Every reader along the route backwards.
    TSetIterator it(&obj, receiver, socket.SetS, obj.MapAttr(socket.SetA));
    int32_t counter = 0;
    while (it.Next()) {
      TStructVal* reader = it.CurObj;
      TAttr* reader_attr = it.CurAttr;
      TSocket* reached = it.CurSocket;
      if (reader == nullptr || reader_attr == nullptr || reached == nullptr) continue;
      if (skip_source != nullptr && skip_source->IDS == socket.IDS && skip_source->Element == receiver &&
          SameObject(reader, skip_source->Obj))
        continue;
      ++counter;
      const uint8_t flags = static_cast<uint8_t>(
          (near1 != nullptr || socket.GetCtxS != nullptr ? 1 : 0) | (it.Value != nullptr || reached->GetCtxS != nullptr ? 4 : 0));
      for (TOutExec* exec : {rec_new.get(), rec_old.get(), rec_cur.get()})
        if (exec != nullptr) exec->FarRef = CopyValRef(it.Value.get());
      for (TMemIterateParams* params : {mem_new.get(), mem_old.get(), mem_cur.get()}) {
        if (params == nullptr) continue;
        params->Refs[3] = CopyValRef(it.Value.get());
        params->Count = counter;
      }

      std::unique_ptr<TInImpulseData> payload;
      if (memory) {
        if (set_phase) {
          out->IterateStep(*mem_old);
          out->IterateStep(*mem_new);
          payload = std::make_unique<TDirectIID>(OwnedValRef(TCustomVal::Clone(mem_old->Second())),
                                                 OwnedValRef(TCustomVal::Clone(mem_old->First())),
                                                 OwnedValRef(TCustomVal::Clone(mem_new->Second())));
        } else {
          out->IterateStep(*mem_cur);
          payload = std::make_unique<TURDataIID>(phase, true,
                                                 OwnedValRef(TCustomVal::Clone(mem_cur->Second())).release(),
                                                 OwnedValRef(TCustomVal::Clone(mem_cur->First())).release());
        }
      } else if (list_mode) {
        if (list_modifier == nullptr) RaiseAlgorithmError("assigned(ListModifier)");
        // A socket without a transfer functional hands the element on as it is.
        payload = out != nullptr ? out->ListChange(*list_modifier) : NewListInsDelIID(*list_modifier);
      } else if (set_phase) {
        std::unique_ptr<TOutResult> r1 = Derive(out, *rec_new, flags);
        std::unique_ptr<TOutResult> r0 = rec_old == nullptr ? nullptr : Derive(out, *rec_old, flags);
        if (r1 != nullptr || r0 != nullptr)
          payload = std::make_unique<TDirectIID>(Owned(TOutResult::TakeValue(r0.get())),
                                                 Owned(TOutResult::TakeOld(r1.get())),
                                                 Owned(TOutResult::TakeValue(r1.get())));
      } else {
        std::unique_ptr<TOutResult> r = Derive(out, *rec_cur, flags);
        if (r != nullptr)
          payload = std::make_unique<TURDataIID>(phase, true, Owned(TOutResult::TakeValue(r.get())).release(),
                                                 Owned(TOutResult::TakeOld(r.get())).release());
      }
      if (payload == nullptr) continue;
      if (it.NotActual) continue;
      const int32_t reader_element = SocketElement(*reached, receiver);
      TFullIncomingImpulse impulse(&obj, *reached, reader_element, CopyValRef(it.Value.get()));
      impulse.SetData(std::move(payload));
      DeliverImpulse(*reader, *reader_attr, impulse, reader_element);
    }
  }
}

void TDataEngine::RunTrigger(TModifyCustom& modify, TWavePhase phase, TSocket& socket) {
  (void)modify;
  if (RecordWave) WaveCalls.push_back(Format("trigger %d %s", socket.IDS, WavePhaseName(phase)));
}

}  // namespace qx
