// The wave's handing on of a change: through a parameter socket to the objects that read the changed
// value as a parameter, through a main socket (TMainSocketSender) to those that compute from it, and
// through a transit socket of a changed reference to those that read along it (RunTrigger). Every
// reader is found by walking the socket's route backwards (a set iterator) and gets an impulse that
// carries what the socket's transfer functional derives from the change.
#include "engine/impulses/wave_send.h"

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
  // The result shares the source reference held by exec, so nothing is calculated or converted on
  // this path.
  if (out == nullptr) {
    auto result = std::make_unique<TOutResult>();
    result->ValueRef = TValRef::Share(exec.SourceRef.get());
    return result;
  }
  // The flags are state of the functional itself, not of the record, so they have to be set anew
  // right before each Calculate.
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
  // The second side route may point at the parameter socket directly or reach it at the end of a
  // longer route; both count.
  if (reached.GetCtxS2 == nullptr) return false;
  return reached.GetCtxS2 == &param_socket || RouteEnd(reached.GetCtxS2) == &param_socket;
}

}  // namespace

// Hands a parameter's value to its readers, receiver by receiver. A reached outgoing socket is a
// main socket that uses the parameter as a near value, so its own send is started; a reached
// incoming socket gets the value as an event impulse.
void TDataEngine::SendParamImpulse(TModifyCustom& modify, std::unique_ptr<TValRef> value_ref, TSocket& socket,
                                   TWavePhase phase) {
  // Recording comes before the test for a route, so a socket that leads nowhere still appears in
  // WaveCalls.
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
    // Each receiver element gets its own copy, since value_ref is needed again for the next one.
    exec.SourceRef = CopyValRef(value_ref.get());
    exec.Obj = &obj;
    exec.Bit = modify.Element;
    exec.Attr = modify.Attr;
    std::unique_ptr<TOutResult> derived = Derive(out, exec, 0);
    // This pointer looks into derived, which therefore has to live until the iterator below is
    // finished.
    const TValRef* value = derived == nullptr ? nullptr : derived->ValueRef.get();
    TSetIterator it(&obj, receiver, &socket, modify.Attr);
    while (it.Next()) {
      // The walk starts at the parameter socket itself, so meeting that socket again is not a
      // reader and is passed over.
      TSocket* reached = it.CurSocket;
      if (reached == nullptr || reached == &socket || it.CurObj == nullptr || it.CurAttr == nullptr) continue;
      const int32_t element = SocketElement(*reached, receiver);
      if (reached->IsOut()) {
        // Just one of the two near values is filled in. Outside wpSet, ReadNearValues reads the
        // one left null through its own route.
        const bool second = FeedsSecondNear(*reached, socket);
        TMainSocketSend send;
        send.Obj = it.CurObj;
        send.Attr = it.CurAttr;
        send.Socket = reached;
        send.Phase = phase;
        send.Element = element;
        send.RecvElement = receiver;
        (second ? send.Near2Value : send.NearValue) = value;
        SendMainSocket(send);
      } else {
        // The value is cloned inside, so one derived result can serve all readers of this
        // receiver.
        SendEventImpulse(*it.CurObj, *it.CurAttr, value, *reached, phase, element);
      }
    }
  }
}

// The sender lives for this one call, so the records and near values it holds are not carried into
// another send.
void TDataEngine::SendMainSocket(const TMainSocketSend& send) {
  TMainSocketSender sender(*this, send);
  sender.Run();
}

// --- TMainSocketSender ---

TMainSocketSender::TMainSocketSender(TDataEngine& engine, const TMainSocketSend& send)
    : engine_(engine), send_(send) {
  if (send.Phase > kLastWavePhase) RaiseCaseError("APhase");
  TSessionContext* session = ThreadContext();
  // The session's current modify is kept for the OnMainSocket hook, which is not called when there
  // is none.
  current_ = session == nullptr ? nullptr : static_cast<TModifyCustom*>(session->CurrentModify());
  out_ = TransferOf(*send.Socket);
  const TOutFuncDecl* decl = out_ == nullptr ? nullptr : out_->OutDecl();
  // Both traits come from the functional's declaration. A socket without a transfer functional has
  // neither, so it works record by record and with the old value.
  memory_ = decl != nullptr && decl->IterMemory != 0;
  no_old_ = decl != nullptr && decl->NoOldValue != 0;
  set_phase_ = send.Phase == wpSet;
  // List mode exists just in the wpSet phase; in other phases ListElementMode has no effect.
  list_mode_ = set_phase_ && send.ListElementMode != 0;
  // Only the element-wise wave of a list hands the list modifier on.
  list_modifier_ = list_mode_ ? dynamic_cast<TListModifier*>(send.Modifier) : nullptr;
}

TMainSocketSender::~TMainSocketSender() = default;

// A RecvElement other than 0 means the caller has already chosen the receiver, as SendParamImpulse
// and TriggerElem do. With 0 the receivers are worked out from the socket and the changed element.
void TMainSocketSender::Run() {
  if (send_.RecvElement != 0) {
    Serve(send_.RecvElement);
    return;
  }
  TDataEngine::ForEachReceiver(*send_.Socket, send_.Element, [this](int32_t receiver) { Serve(receiver); });
}

void TMainSocketSender::Serve(int32_t receiver) {
  TSocket& socket = *send_.Socket;
  // The record and the hook come before the route test, so they also see main sockets that have no
  // readers.
  if (engine_.RecordWave) RecordServe(receiver);
  if (engine_.OnMainSocket && current_ != nullptr) engine_.OnMainSocket(*current_, socket, receiver);
  if (socket.SetS == nullptr) return;
  ServeRoute(receiver);
}

void TMainSocketSender::RecordServe(int32_t receiver) {
  engine_.WaveCalls.push_back(Format("main %d el=%d", send_.Socket->IDS, receiver));
}

// The order is fixed: the near values are read first because MakeRecords copies them into each
// record, and the records must stand before the readers are walked.
void TMainSocketSender::ServeRoute(int32_t receiver) {
  if (!ReadNearValues(receiver)) return;
  // In wpSet the old and new values come from the modifier, which MakeRecords dereferences without
  // a further test.
  if (set_phase_ && send_.Modifier == nullptr) RaiseAlgorithmError("assigned(Modifier)");
  MakeRecords(receiver);
  ServeReaders(receiver);
}

// Returns false when a near route is not actual, and then no reader of this receiver is served.
bool TMainSocketSender::ReadNearValues(int32_t receiver) {
  TStructVal& obj = *send_.Obj;
  const TSocket& socket = *send_.Socket;
  bool not_actual = false;
  auto read_near = [&](TAttr* link_attr, TSocket* link) {
    return OwnedValRef(ReadRouteValue(obj, obj.MapAttr(link_attr), &not_actual, receiver, link));
  };
  // In wpSet both near values are read through their routes, even if the sender was given some.
  if (set_phase_) {
    near1_ = read_near(socket.GetCtxA, socket.GetCtxS);
    near2_ = read_near(socket.GetCtxA2, socket.GetCtxS2);
  } else {
    // A near value from the caller takes precedence over the route. This is how a parameter's
    // phase-specific value gets in instead of the one that reading would give now.
    near1_ = send_.NearValue != nullptr ? CopyValRef(send_.NearValue) : read_near(socket.GetCtxA, socket.GetCtxS);
    near2_ = send_.Near2Value != nullptr ? CopyValRef(send_.Near2Value) : read_near(socket.GetCtxA2, socket.GetCtxS2);
  }
  return !not_actual;
}

// Prepares what the transfer functional works on, once per receiver. In wpSet there is a record
// for the new value and usually one for the old; in other phases there is one for the current
// value. Readers then differ just in the far value and the count.
void TMainSocketSender::MakeRecords(int32_t receiver) {
  TStructVal& obj = *send_.Obj;
  TAttr& attr = *send_.Attr;
  TSocket& socket = *send_.Socket;
  TModifier* modifier = send_.Modifier;
  // One sender can serve several receivers, so the records of the previous one are dropped first.
  mem_new_.reset();
  mem_old_.reset();
  mem_cur_.reset();
  rec_new_.reset();
  rec_old_.reset();
  rec_cur_.reset();
  auto current_value = [&]() {
    return OwnedValRef(ReadAttrValue(obj, attr, nullptr, &socket, TDataEngine::SocketElement(socket, receiver)));
  };
  // This test comes before list mode, so an iterating functional is fed whole old and new values
  // even in an element-wise wave.
  if (memory_) {
    auto make = [&](std::unique_ptr<TValRef> source) {
      auto params = std::make_unique<TMemIterateParams>();
      params->Obj = &obj;
      params->Element = receiver;
      params->Word = attr.Exactness;
      // Slot 0 holds the source and slots 1 and 2 the near values; slot 3 is filled with the far
      // value for each reader in ServeReaders.
      params->Refs[0] = std::move(source);
      params->Refs[1] = CopyValRef(near1_.get());
      params->Refs[2] = CopyValRef(near2_.get());
      return params;
    };
    if (set_phase_) {
      mem_new_ = make(modifier->NewValueRef(false));
      mem_old_ = make(modifier->OldValueRef(false));
    } else {
      mem_cur_ = make(current_value());
    }
    // Current, old, new.
    for (TMemIterateParams* params : {mem_cur_.get(), mem_old_.get(), mem_new_.get()})
      if (params != nullptr) out_->IterateBegin(*params);
    return;
  }
  auto make = [&](std::unique_ptr<TValRef> source) {
    auto exec = std::make_unique<TOutExec>();
    exec->SourceRef = std::move(source);
    exec->Obj = &obj;
    exec->Bit = receiver;
    exec->NearRef = CopyValRef(near1_.get());
    exec->ExtraRef = CopyValRef(near2_.get());
    exec->Attr = &attr;
    return exec;
  };
  if (list_mode_) {
    // The changed element travels in the list modifier, so this record carries no source value.
    rec_new_ = make(nullptr);
    rec_new_->Counter = 1;
  } else if (set_phase_) {
    rec_new_ = make(modifier->NewValueRef(false));
    // A functional declared without need of the old value gets no old record, and Payload then
    // derives from the new one alone.
    if (!no_old_) rec_old_ = make(modifier->OldValueRef(false));
  } else {
    rec_cur_ = make(current_value());
  }
}

void TMainSocketSender::ServeReaders(int32_t receiver) {
  TStructVal& obj = *send_.Obj;
  const TSocket& socket = *send_.Socket;
  const TSkipSource* skip = send_.SkipSource;
  // The walk begins at the socket behind the main one, with its attribute mapped to the one the
  // actual object has.
  TSetIterator it(&obj, receiver, socket.SetS, obj.MapAttr(socket.SetA));
  int32_t counter = 0;
  while (it.Next()) {
    TStructVal* reader = it.CurObj;
    TAttr* reader_attr = it.CurAttr;
    TSocket* reached = it.CurSocket;
    if (reader == nullptr || reader_attr == nullptr || reached == nullptr) continue;
    // The three conditions together identify one reader at one element; the same object reached
    // through another socket or receiver is still served.
    if (skip != nullptr && skip->IDS == socket.IDS && skip->Element == receiver && SameObject(reader, skip->Obj))
      continue;
    // A skipped reader is not counted: of three readers with the second skipped, the others get
    // counts 1 and 2.
    ++counter;
    // A flag is set when the value is there or when the route declares one, so an empty near value
    // behind a declared route still gives 1. With a far value as well the result is 1 | 4 = 5.
    const uint8_t flags = static_cast<uint8_t>((near1_ != nullptr || socket.GetCtxS != nullptr ? 1 : 0) |
                                               (it.Value != nullptr || reached->GetCtxS != nullptr ? 4 : 0));
    // The records are reused for every reader, so the far value must be replaced each time, even
    // by null.
    for (TOutExec* exec : {rec_new_.get(), rec_old_.get(), rec_cur_.get()})
      if (exec != nullptr) exec->FarRef = CopyValRef(it.Value.get());
    for (TMemIterateParams* params : {mem_new_.get(), mem_old_.get(), mem_cur_.get()}) {
      if (params == nullptr) continue;
      params->Refs[3] = CopyValRef(it.Value.get());
      params->Count = counter;
    }
    // The payload is built before the NotActual test, so an iterating functional also takes its
    // step for a reader that then gets no impulse.
    std::unique_ptr<TInImpulseData> payload = Payload(flags);
    if (payload == nullptr) continue;
    if (it.NotActual) continue;
    // The element is resolved from the reached socket, since the reader's numbering need not
    // follow the receiver's.
    const int32_t reader_element = TDataEngine::SocketElement(*reached, receiver);
    TFullIncomingImpulse impulse(&obj, *reached, reader_element, CopyValRef(it.Value.get()));
    impulse.SetData(std::move(payload));
    engine_.DeliverImpulse(*reader, *reader_attr, impulse, reader_element);
  }
}

// Turns the records into the data of one impulse: old and new values together in wpSet, the value
// of a single phase otherwise. Null means there is nothing to tell this reader, and ServeReaders
// moves on.
std::unique_ptr<TInImpulseData> TMainSocketSender::Payload(uint8_t flags) {
  const TWavePhase phase = send_.Phase;
  if (memory_) {
    if (set_phase_) {
      // Old and new values have separate iteration records, and both must step for each reader to
      // stay level.
      out_->IterateStep(*mem_old_);
      out_->IterateStep(*mem_new_);
      // The results are cloned because the same records are stepped again for the next reader.
      return std::make_unique<TDirectIID>(OwnedValRef(TCustomVal::Clone(mem_old_->Second())),
                                          OwnedValRef(TCustomVal::Clone(mem_old_->First())),
                                          OwnedValRef(TCustomVal::Clone(mem_new_->Second())));
    }
    out_->IterateStep(*mem_cur_);
    return std::make_unique<TURDataIID>(phase, OwnedValRef(TCustomVal::Clone(mem_cur_->Second())),
                                        OwnedValRef(TCustomVal::Clone(mem_cur_->First())));
  }
  if (list_mode_) {
    // Without a list modifier there is no element change to describe, so this raises instead of
    // sending an empty impulse.
    if (list_modifier_ == nullptr) RaiseAlgorithmError("assigned(ListModifier)");
    // A socket without a transfer functional hands the element on as it is.
    return out_ != nullptr ? out_->ListChange(*list_modifier_) : NewListInsDelIID(*list_modifier_);
  }
  if (set_phase_) {
    std::unique_ptr<TOutResult> r1 = Derive(out_, *rec_new_, flags);
    std::unique_ptr<TOutResult> r0 = rec_old_ == nullptr ? nullptr : Derive(out_, *rec_old_, flags);
    // One derived side is enough for an impulse; the reader is left out just when both are null.
    if (r1 == nullptr && r0 == nullptr) return nullptr;
    // The values are made owned because a result may share the reference held in a record, and the
    // impulse should not depend on that record.
    return std::make_unique<TDirectIID>(Owned(TOutResult::TakeValue(r0.get())), Owned(TOutResult::TakeOld(r1.get())),
                                        Owned(TOutResult::TakeValue(r1.get())));
  }
  std::unique_ptr<TOutResult> r = Derive(out_, *rec_cur_, flags);
  if (r == nullptr) return nullptr;
  return std::make_unique<TURDataIID>(phase, Owned(TOutResult::TakeValue(r.get())),
                                      Owned(TOutResult::TakeOld(r.get())));
}

// Works out which reference value the trigger has to follow in this phase, then runs TriggerElem
// for each receiver element. The value is either owned by made or borrowed from the modifier, so
// both have to last until the last receiver is done.
void TDataEngine::RunTrigger(TModifyCustom& modify, TWavePhase phase, TSocket& socket) {
  if (RecordWave) WaveCalls.push_back(Format("trigger %d %s", socket.IDS, WavePhaseName(phase)));
  TStructVal& obj = *modify.Obj;
  TAttr& attr = *modify.Attr;
  TModifier* m = modify.Modifier();
  // The reference whose objects are re-fed: owned here when made for the trigger, else the
  // modifier's.
  std::unique_ptr<TCustomVal> made;
  TCustomVal* value = nullptr;
  if (m == nullptr) {
    // Without a modifier nothing is being changed, so the reference currently held by the object
    // is followed.
    made = ReadAttrValue(obj, attr, nullptr, &socket, modify.Element);
    value = made.get();
  } else if (TListModifier* list = m->AsListModifier()) {
    if (socket.IsTransit() && m->RefState == dsHidden) return;
    // A change of a single list element follows just that element. Inserting one reference into a
    // list of 50 re-feeds what lies behind the one, not behind the others; with lmkNone the whole
    // list is followed.
    if (list->Kind != lmkNone) {
      if (list->Data() == nullptr) return;
      made = ValueEngine().WrapAtom(attr.ValueType(), list->Data()->Clone(), attr.IsInterval() ? vcInterval : vcSimple);
      value = made.get();
    } else {
      value = list->List();
    }
  } else if (auto* state = dynamic_cast<TValueStateModifier*>(m)) {
    value = state->ValueForPhase();
  } else {
    if (socket.IsTransit() && m->RefState == dsHidden) return;
    // Unsetting goes along the old reference and resetting along the new one, so the readers lose
    // the former sources and gain the present ones.
    switch (phase) {
      case wpUnset:
        value = m->OldValue();
        break;
      case wpReset:
        value = m->NewValue();
        break;
      case wpResetNil:
      case wpUnsetNil:
        // The nil passes carry no reference, so nothing lies behind one.
        return;
      default:
        RaiseCaseError("APhase");
    }
  }
  if (value == nullptr) return;
  // The lambda captures value by reference to this frame, and TriggerElem does not take ownership
  // of it.
  ForEachReceiver(socket, modify.Element,
                  [&](int32_t receiver) { TriggerElem(modify, phase, socket, value, receiver); });
}

// Pairs receivers with sources across the changed reference. The outer walk finds each reader
// backwards, the inner walk goes forward again to the sources behind the reference, and every pair
// found gets its own impulse.
void TDataEngine::TriggerElem(TModifyCustom& modify, TWavePhase phase, TSocket& socket, TCustomVal* value,
                              int32_t receiver) {
  TStructVal& obj = *modify.Obj;
  TAttr& attr = *modify.Attr;
  // Backwards to the receivers: from the link before the reference, or from the reference itself
  // over the objects it names.
  std::unique_ptr<TSetIterator> receivers;
  switch (socket.Kind) {
    case skTrpGet:
      if (socket.SetS == nullptr) return;
      receivers = std::make_unique<TSetIterator>(&obj, receiver, socket.SetS, obj.MapAttr(socket.SetA));
      break;
    case skTrpSet:
      receivers = std::make_unique<TSetIterator>(&obj, receiver, &socket, &attr);
      // The value chosen by RunTrigger is preset, so in wpUnset this walk follows the old
      // reference.
      receivers->Preset = value;
      break;
    default:
      RaiseCaseError("ASocket.Kind");
  }
  while (receivers->Next()) {
    TStructVal* reader = receivers->CurObj;
    TAttr* reader_attr = receivers->CurAttr;
    TSocket* reached = receivers->CurSocket;
    if (reader == nullptr || reader_attr == nullptr || reached == nullptr || receivers->NotActual) continue;
    const int32_t reader_element = SocketElement(*reached, receiver);
    // An initial value is given once: one that is there already is not fed again.
    if (reached->Code2 == 1 && !NeedsFullCalc(*reader, *reader_attr, reached->Code1, 1, reader_element)) continue;
    // Forward again from the changed object, through the reference, to the sources.
    std::unique_ptr<TGetIterator> sources;
    // The two kinds mirror each other: for skTrpGet the reference lies on the way to the sources
    // and is preset there, for skTrpSet it was already used in the walk to the receivers.
    if (socket.Kind == skTrpGet) {
      sources = std::make_unique<TGetIterator>(&obj, nullptr, TValRef::Val(receivers->Value.get()), reader, receiver,
                                               &socket, &attr);
      sources->Preset = value;
    } else {
      // The socket is the same for every reader, so without a route to the sources the whole walk
      // can end here.
      if (socket.GetS == nullptr) return;
      sources = std::make_unique<TGetIterator>(&obj, nullptr, TValRef::Val(receivers->Value.get()), reader, receiver,
                                               socket.GetS, obj.MapAttr(socket.GetA));
    }
    // The tag data found on the way to the reader is passed to the forward walk, so both
    // directions work with the same root tag.
    sources->RootTagByte = reached->RootTagByte;
    sources->RootTag = receivers->RootTag;
    while (sources->Next()) {
      if (sources->NotActual || sources->CurSocket == nullptr) continue;
      TSocket& source_socket = *sources->CurSocket;
      if (source_socket.IsMain()) {
        // A main source sends its value straight to the reader. The payload borrows from the
        // iterator, so delivery has to finish before sources moves on.
        TFullIncomingImpulse impulse(sources->CurObj, *reached, reader_element, CopyValRef(receivers->Value.get()));
        impulse.SetData(std::make_unique<TURDataIID>(phase, TValRef::Borrow(TValRef::Val(sources->Value.get())),
                                                     TValRef::Borrow(TValRef::Val(sources->Second.get()))));
        DeliverImpulse(*reader, *reader_attr, impulse, reader_element);
      } else if (source_socket.IsParam()) {
        // A parameter source does not feed an outgoing socket directly: the reader's main socket
        // is sent for this receiver alone, with the parameter as first or second near value.
        if (reached->IsOut()) {
          TMainSocketSend send;
          send.Obj = reader;
          send.Attr = reader_attr;
          send.Socket = reached;
          send.Phase = phase;
          send.Element = reader_element;
          send.RecvElement = receiver;
          (FeedsSecondNear(*reached, source_socket) ? send.Near2Value : send.NearValue) = sources->Value.get();
          SendMainSocket(send);
        } else {
          // An incoming socket takes the parameter as an event, and SendEventImpulse clones the
          // value before the iterator advances.
          SendEventImpulse(*reader, *reader_attr, sources->Value.get(), *reached, phase, reader_element);
        }
      }
    }
  }
}

}  // namespace qx
