#include "engine/data/param_walk.h"

#include "engine/data/data_engine.h"
#include "engine/data/incoming_impulse.h"
#include "engine/data/route_access.h"
#include "engine/functionals/source_funcs.h"
#include "foundation/cells/errors.h"
#include "model/declared/decl_attrs.h"

namespace qx {

namespace {

TCustomVal* ValOf(const TValRef* ref) { return ref == nullptr ? nullptr : ref->Val(); }

// The next socket after the record's current one that feeds the walk: live, svIn, main or
// constant, of the parameter and the functional's place, for element 0 or the record's element,
// not the skipped one. Sets up the element loop of the socket found.
bool NextSocket(TGetParamDataRec& rec) {
  // The search uses its own cursor, so CurSocket changes only when a fitting socket is found. A
  // null CurSocket starts from the first socket.
  TSocket* cursor = rec.CurSocket;
  while (rec.Attr->NextSocket(cursor, 0xFF)) {
    if (!cursor->IsIn() || !(cursor->IsMain() || cursor->IsConstant())) continue;
    if (cursor->Code1 != rec.ParamIndex || cursor->Code2 != rec.Func->Role) continue;
    if (cursor->Element != 0 && cursor->Element != rec.Element) continue;
    if (rec.SkipIDS != 0 && cursor->IDS == rec.SkipIDS) continue;
    rec.CurSocket = cursor;
    // A target with elements read for element 0 is walked element by element from 1. Read for
    // element 3, only element 3 is served.
    rec.ElemLoop = cursor->TargetHasElements && rec.Element == 0;
    rec.CurElement = rec.ElemLoop ? 1 : rec.Element;
    return true;
  }
  return false;
}

bool IsImpulseSocket(const TGetParamDataRec& rec) {
  // An impulse of another class carries no socket to compare. The walk then reads each route as if
  // no impulse had come.
  return rec.FullImpulse != nullptr && TDeclEntity::SameAs(rec.FullImpulse->Socket, rec.CurSocket);
}

// The walk's first socket: the impulse's own, or the first that feeds the walk. False (the walk
// finished) when there is none.
bool StartWalk(TGetParamDataRec& rec) {
  rec.CurSocket = nullptr;
  rec.ImpulseSeen = false;
  bool found = false;
  if (rec.OnlyImpulseSocket) {
    if (rec.FullImpulse != nullptr) {
      rec.CurSocket = rec.FullImpulse->Socket;
      rec.ElemLoop = rec.CurSocket->TargetHasElements && rec.Element == 0;
      rec.CurElement = rec.ElemLoop ? 1 : rec.Element;
      found = true;
    }
  } else {
    found = NextSocket(rec);
  }
  rec.State = found ? 1 : 2;
  return found;
}

// The values the impulse brings through its own socket, taken once. False when they do not stand
// for the socket's (a withdrawn source): the other sources of the route follow.
bool TakeImpulseValue(TGetParamDataRec& rec) {
  rec.ImpulseSeen = true;
  TInImpulseData* data = rec.Impulse->Data();
  if (auto* direct = dynamic_cast<TDirectIID*>(data)) {
    rec.Value = ValOf(direct->Ref3.get());
    rec.Second = ValOf(direct->Ref2.get());
    rec.ImpulseUsed = true;
    return true;
  }
  if (auto* values = dynamic_cast<TURDataIID*>(data)) {
    rec.ImpulseUsed = true;
    if (values->Phase() == wpReset) {
      rec.Value = ValOf(values->Ref1.get());
      rec.Second = ValOf(values->Ref2.get());
      return true;
    }
  }
  return false;
}

// The iterator over the socket's route, from the impulse's source value on the impulse's socket,
// else from the value the route starts at.
void StartRouteIterator(TGetParamDataRec& rec, TSocket& socket) {
  if (IsImpulseSocket(rec)) {
    TValRef* source = rec.FullImpulse->SourceValue();
    rec.SetStartRef(source == nullptr || source->Val() == nullptr ? nullptr
                                                                  : std::make_unique<TValRef>(source->Val()->Clone()));
  } else {
    std::unique_ptr<TCustomVal> start =
        rec.Obj == nullptr
            ? nullptr
            : ReadRouteValue(*rec.Obj, rec.Obj->MapAttr(socket.GetCtxA), nullptr, rec.CurElement, socket.GetCtxS);
    rec.SetStartRef(start == nullptr ? nullptr : std::make_unique<TValRef>(std::move(start)));
  }
  TIncomingImpulse* skip = rec.ImpulseUsed && IsImpulseSocket(rec) ? rec.Impulse : nullptr;
  if (rec.Obj != nullptr)
    rec.SetIterator(std::make_unique<TGetIterator>(rec.Obj, skip, ValOf(rec.StartRef()), rec.Obj, rec.CurElement,
                                                   socket.GetS, rec.Obj->MapAttr(socket.GetA)));
}

// The iterator's next actual value; false, with the iterator dropped, when it has no more.
bool NextFromIterator(TGetParamDataRec& rec) {
  TGetIterator* it = rec.Iterator();
  while (it->Next()) {
    if (it->NotActual) continue;
    rec.Value = ValOf(it->Value.get());
    rec.Second = ValOf(it->Second.get());
    return true;
  }
  rec.SetIterator(nullptr);
  return false;
}

}  // namespace

TGetParamDataRec::TGetParamDataRec(TDataEngine& engine, TIncomingFunc& func, TStructVal* obj,
                                   bool only_impulse_socket, TIncomingImpulse* impulse, int32_t param_index,
                                   int32_t element, TAttr* attr)
    : Func(&func),
      ParamIndex(param_index),
      OnlyImpulseSocket(only_impulse_socket),
      Element(element),
      Attr(attr),
      Impulse(impulse),
      FullImpulse(dynamic_cast<TFullIncomingImpulse*>(impulse)),
      Obj(obj),
      engine_(engine) {}

TGetParamDataRec::~TGetParamDataRec() = default;

void TGetParamDataRec::SetIterator(std::unique_ptr<TGetIterator> iterator) { iterator_ = std::move(iterator); }
void TGetParamDataRec::SetStartRef(std::unique_ptr<TValRef> ref) { start_ref_ = std::move(ref); }
void TGetParamDataRec::SetConstValue(std::unique_ptr<TCustomVal> value) { const_value_ = std::move(value); }

bool TGetParamDataRec::IsActiveSource() const { return CurSocket != nullptr && IsActiveSourceSocket(*CurSocket); }

bool TGetParamDataRec::Next() { return engine_.NextParamValue(*this); }

void TGetParamDataRec::Finish() {
  // State 2 makes any later NextParamValue answer false. The iterator is let go at once; the start
  // value and the constant stay until the record is destroyed.
  State = 2;
  iterator_.reset();
}

// --- the walk ---

std::unique_ptr<TGetParamDataRec> TDataEngine::BeginDataWalk(TIncomingFunc& func, TStructVal* obj,
                                                             bool only_impulse_socket, TIncomingImpulse* impulse,
                                                             int32_t param_index, int32_t element, TAttr* attr) {
  return std::make_unique<TGetParamDataRec>(*this, func, obj, only_impulse_socket, impulse, param_index, element,
                                            attr);
}

std::unique_ptr<TCustomVal> TDataEngine::ConstantValue(TStructVal* obj, TSocket& socket, int32_t param_index,
                                                       TIncomingFunc& func) {
  auto* source = dynamic_cast<TSourceFunc*>(socket.SrcFunc());
  // A null here still counts as a value: NextParamValue answers true with Value null, so
  // AccumulateParam must cope with a null Current.
  if (source == nullptr) return nullptr;
  return source->Compute(obj, func.ParamTypeEx(param_index));
}

bool TDataEngine::NextParamValue(TGetParamDataRec& rec) {
  rec.Value = nullptr;
  rec.Second = nullptr;
  if (rec.State == 0 && !StartWalk(rec)) return false;
  bool answer = false;
  // Each pass of the loop serves the current socket; a socket that gives nothing moves on to the
  // next one without counting.
  for (bool done = false; !done;) {
    switch (rec.State) {
      case 1:
        break;
      case 2:
        answer = false;
        done = true;
        continue;
      default:
        RaiseCaseError("ParamDataRec.State");
    }
    TSocket& socket = *rec.CurSocket;
    if (socket.IsConstant()) {
      rec.SetConstValue(ConstantValue(rec.Obj, socket, rec.ParamIndex, *rec.Func));
      rec.Value = rec.ConstValue();
      rec.Second = nullptr;
      if (rec.OnlyImpulseSocket || !NextSocket(rec)) rec.State = 2;
      answer = true;
      done = true;
      continue;
    }
    if (!socket.IsMain()) RaiseCaseError("Rec.CurSocket.Kind");

    // The route of a main socket.
    if (rec.Impulse != nullptr && !rec.ImpulseSeen && IsImpulseSocket(rec) && TakeImpulseValue(rec)) {
      answer = true;
      done = true;
      continue;
    }
    if (rec.Iterator() == nullptr && socket.GetS != nullptr) StartRouteIterator(rec, socket);
    if (rec.Iterator() != nullptr && NextFromIterator(rec)) {
      answer = true;
      done = true;
      continue;
    }
    // The socket is exhausted: its next element, else the next socket.
    if (rec.ElemLoop && rec.CurElement < socket.TargetElemCount) {
      ++rec.CurElement;
      continue;
    }
    if (rec.OnlyImpulseSocket || !NextSocket(rec)) rec.State = 2;
  }
  ++rec.Count;
  return answer;
}

std::unique_ptr<TCustomVal> TDataEngine::ReadParam(TIncomingFunc& func, TStructVal* obj, TAttr* attr,
                                                   int32_t param_index, TIncomingImpulse* impulse, int32_t bit) {
  std::unique_ptr<TGetParamDataRec> rec = BeginDataWalk(func, obj, false, impulse, param_index, bit, attr);
  TParamAccumRec accum;
  accum.ParamIndex = param_index;
  // Each value is folded in before the next step, as Current is only borrowed. If the walk gives
  // none, AccumulateParam is not called and Accumulated is returned as it began.
  while (NextParamValue(*rec)) {
    accum.Current = rec->Value;
    func.AccumulateParam(accum);
  }
  return std::move(accum.Accumulated);
}

std::unique_ptr<TGetParamState> TDataEngine::BeginParamWalk(TIncomingFunc& func, TStructVal* obj, uint8_t flag,
                                                            TIncomingImpulse* impulse, int32_t param_index,
                                                            int32_t bit, TAttr* attr) {
  return BeginDataWalk(func, obj, flag != 0, impulse, param_index, bit, attr);
}

}  // namespace qx
