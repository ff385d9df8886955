/*
 * Answers what a reader sees of an attribute, directly or at the far end of a socket route.
 * TCustomIterator holds the walk: Enumerate finds a link's next object, Filter tests it, MakeSub
 * opens an iterator on the next link, and OnYield carries the result up level by level. The get
 * iterator evaluates only at the deepest link, and may open further walks there for near values or
 * iterative memory. Start objects, sockets and attributes are borrowed, so they must outlive the
 * iterator using them.
 */
#include "engine/data/route_access.h"

#include "engine/data/data_engine.h"
#include "foundation/cells/errors.h"
#include "model/atoms/atoms_path.h"
#include "model/atoms/value_physic.h"
#include "model/declared/declaration.h"
#include "model/declared/functional_base.h"
#include "model/values/list_values.h"
#include "model/values/store_methods.h"
#include "platform/exact_cast.h"

namespace qx {

namespace {

// [phase][2 × parameter-or-transit + served]: 1 nothing, 2 old, 3 new.
constexpr uint8_t kSeen[5][4] = {
    /* wpUnset    */ {2, 2, 2, 1},
    /* wpResetNil */ {1, 1, 1, 1},
    /* wpSet      */ {2, 3, 1, 1},
    /* wpUnsetNil */ {1, 1, 1, 1},
    /* wpReset    */ {3, 3, 1, 3},
};

// True selects the two right-hand columns of kSeen.
bool IsParamOrTransit(const TSocket& socket) {
  return socket.Kind == skParam || socket.Kind == skTrpGet || socket.Kind == skTrpSet;
}

// Nil passes through, so an iterator's reference can be handed over without a test.
std::unique_ptr<TCustomVal> CopyOf(std::unique_ptr<TValRef> ref) {
  return ref == nullptr ? nullptr : ref->Take();
}

// The addresses are equal in object, steps and root tag; with ignore_tag the root tags do not count.
bool SameAddress(const TAtomDataAddr* a, const TAtomDataAddr* b, bool ignore_tag) {
  // Two nil addresses are not equal; objects without an address are compared by id in SameObject.
  if (a == nullptr || b == nullptr) return false;
  // Equal step counts are established first, so the loop can index both addresses with one
  // counter.
  if (a->ObjectID() != b->ObjectID() || a->StepCount() != b->StepCount()) return false;
  if (!ignore_tag && a->RootTag() != b->RootTag()) return false;
  for (int32_t i = 1; i <= a->StepCount(); ++i) {
    if (a->Step(i).IDA != b->Step(i).IDA || a->Step(i).Element != b->Step(i).Element) return false;
  }
  return true;
}

// An object without an address counts as tag 0, which Filter rejects when the link asks for a tag.
int32_t RootTagOf(const TStructVal& obj) { return obj.Address() == nullptr ? 0 : obj.Address()->RootTag(); }

}  // namespace

bool SameObject(const TStructVal* a, const TStructVal* b) {
  if (a == nullptr || b == nullptr) return false;
  // The addresses decide when both exist. Otherwise ids are compared, which holds only for objects
  // that are not nested, since an id says nothing about the place inside an object.
  if (a->Address() != nullptr && b->Address() != nullptr) return SameAddress(a->Address(), b->Address(), true);
  return a->ObjectID() == b->ObjectID() && !a->IsNested() && !b->IsNested();
}

std::unique_ptr<TValRef> OwnedValRef(std::unique_ptr<TCustomVal> value) {
  return value == nullptr ? nullptr : std::make_unique<TValRef>(std::move(value));
}

// Used where a record takes a reference over while the iterator goes on holding its own, as with
// Near and Near2.
std::unique_ptr<TValRef> CopyValRef(const TValRef* ref) {
  if (ref == nullptr || ref->Val() == nullptr) return nullptr;
  return OwnedValRef(ref->Val()->Clone());
}

// For wpSet and an ordinary socket with IDS 5, a modifier at socket 4 picks column 0 and shows the
// old value; at socket 5 it picks column 1 and shows the new one. A parameter socket gets nothing
// in that pass, and NotActual is true.
TReaderView ReaderView(TWavePhase phase, const TSocket& socket, int32_t current_socket) {
  // Guards the table index below: kSeen has one row for each of the five passes.
  if (phase > kLastWavePhase) RaiseCaseError("Phase");
  const bool a = IsParamOrTransit(socket);
  const bool b = current_socket >= socket.IDS;
  TReaderView view;
  view.Seen = kSeen[phase][(a ? 2 : 0) + (b ? 1 : 0)];
  // In the two nil passes the table shows nothing to anyone, so Seen alone would make each read
  // not actual. With a parameter socket of IDS 7 and the modifier at socket 3, the read is actual
  // in wpResetNil and not actual in wpUnsetNil.
  if (phase == wpResetNil)
    view.NotActual = a && b;
  else if (phase == wpUnsetNil)
    view.NotActual = a && !b;
  else
    view.NotActual = view.Seen == 1;
  return view;
}

std::unique_ptr<TCustomVal> ReadThroughModifier(TModifier& modifier, const TSocket& socket, bool* out_not_actual) {
  const TReaderView view = ReaderView(modifier.Phase, socket, modifier.SocketNumber);
  // Written before the early return, because a reader who gets nothing still has to learn whether
  // that nothing is actual.
  if (out_not_actual != nullptr) *out_not_actual = view.NotActual;
  if (view.Seen == 1) return nullptr;
  const bool hidden_aware = socket.IsTransit();
  return CopyOf(view.Seen == 2 ? modifier.OldValueRef(hidden_aware) : modifier.NewValueRef(hidden_aware));
}

// When out_not_actual is given, each path writes it, so the caller need not initialise it.
std::unique_ptr<TCustomVal> ReadAttrValue(TStructVal& obj, TAttr& attr, bool* out_not_actual, const TSocket* socket,
                                          int32_t element) {
  TStoreFunctional& store = StoreOf(attr);
  // If the state says modifier but the object has none for this element, the read falls through to
  // the storage method.
  if (store.GetState(obj, attr.IDA, element) == dkModifier) {
    if (TModifier* modifier = obj.AttrModifier(attr.IDA, element)) {
      if (socket != nullptr) return ReadThroughModifier(*modifier, *socket, out_not_actual);
      if (out_not_actual != nullptr) *out_not_actual = false;
      return TCustomVal::Clone(modifier->NewValue());
    }
  }
  if (out_not_actual != nullptr) *out_not_actual = false;
  if (socket != nullptr && socket->IsTransit() && store.GetFlag8(obj, attr.IDA, element)) return nullptr;
  return store.ReadValue(obj, attr.IDA, element);
}

// The flag is only raised here and never cleared, so the caller must start it at false. That lets
// one flag gather the answer of two reads, as for Near and Near2.
std::unique_ptr<TCustomVal> ReadRouteValue(TStructVal& obj, TAttr* attr, bool* out_not_actual, int32_t element,
                                           TSocket* link) {
  if (attr == nullptr || link == nullptr) return nullptr;
  // The object is both the start of the walk and its far object, so iterative memory stops at this
  // reader.
  TGetIterator it(&obj, nullptr, nullptr, &obj, element, link, attr);
  if (!it.Next()) return nullptr;
  if (out_not_actual != nullptr && it.NotActual) *out_not_actual = true;
  return CopyOf(std::move(it.Value));
}

// Unlike ReadRouteValue it goes on past empty values, and it does not report whether the value is
// actual.
std::unique_ptr<TCustomVal> FirstRouteValue(TStructVal& obj, TAttr* attr, TSocket* link, int32_t element) {
  if (attr == nullptr || link == nullptr) return nullptr;
  TGetIterator it(&obj, nullptr, nullptr, &obj, element, link, attr);
  while (it.Next()) {
    if (it.Value != nullptr && it.Value->Val() != nullptr && !it.Value->Val()->IsEmpty())
      return CopyOf(std::move(it.Value));
  }
  return nullptr;
}

std::unique_ptr<TCustomVal> EvaluateOutFunc(TStructVal& obj, int32_t ida, const TCustomVal* far_value,
                                            const TCustomVal* near_value, int32_t func_index, int32_t element) {
  return EvaluateOutFunc(FuncManager(), obj, ida, far_value, near_value, func_index, element);
}

// Runs one outgoing functional on a single attribute, without walking a route. The record is
// filled much as TGetIterator::OnYield does it.
std::unique_ptr<TCustomVal> EvaluateOutFunc(const TFuncManager& registry, TStructVal& obj, int32_t ida,
                                            const TCustomVal* far_value, const TCustomVal* near_value,
                                            int32_t func_index, int32_t element) {
  TAttr* attr = obj.AttrByID(ida);
  if (attr == nullptr) RaiseErrorFmt("Атрибут IDA=%d отсутствует в типе %s", ida, EntityName(obj.Entity));
  TOutExec exec;
  // Read without a socket, so a pending modifier answers with its new value.
  exec.SourceRef = OwnedValRef(ReadAttrValue(obj, *attr, nullptr, nullptr, element));
  exec.Obj = &obj;
  exec.Bit = element;
  // Only borrowed: the near and far values must stay alive until Calculate has returned.
  if (near_value != nullptr) exec.NearRef = TValRef::Borrow(const_cast<TCustomVal*>(near_value));
  if (far_value != nullptr) exec.FarRef = TValRef::Borrow(const_cast<TCustomVal*>(far_value));
  exec.Attr = attr;
  const bool is_list = UnpackValuePhysic(attr->Physic).Multiplicity != 0;
  const int32_t index = func_index != 0 ? func_index : registry.EqualityFuncIndex(is_list, false);
  std::unique_ptr<TFunctional> made = registry.CreateFunc(fkOutgoing, index, 0, attr);
  // A cast of nil gives nil, so a missing functional and one of another kind raise the same error.
  auto* func = dynamic_cast<TOutgoingFunc*>(made.get());
  if (func == nullptr) RaiseErrorFmt("исходящий функционал %d не найден", index);
  // Bit 1 announces a near value and bit 4 a far value; with both the flags are 5.
  func->OutFlags = static_cast<uint8_t>((near_value != nullptr ? 1 : 0) | (far_value != nullptr ? 4 : 0));
  std::unique_ptr<TOutResult> result = func->Calculate(exec);
  if (result == nullptr) return nullptr;
  return CopyOf(std::move(result->ValueRef));
}

bool IsActiveSourceSocket(TSocket& socket) {
  const TSocket* source = RouteEnd(&socket);
  return source != nullptr && source->Flag(kSockEmitOnSet);
}

TAttr* ParamSourceAttr(uint8_t place, int32_t& out_element, int32_t param_index, int32_t element, const TAttr& attr) {
  // Set first, so the element is defined even when no socket is found.
  out_element = 0;
  TSocket* socket = nullptr;
  if (!NextParamSocket(place, socket, param_index, element, attr)) return nullptr;
  return RouteSourceAttr(*socket, out_element);
}

void SetRootTag(TCustomVal* value, int32_t tag) {
  if (auto* address = dynamic_cast<TAtomDataAddr*>(ValAtom(value))) address->SetRootTag(tag);
}

// --- TCustomIterator ---

static_assert(sizeof(TGetIterator) <= TCustomIterator::kBlockSize && sizeof(TSetIterator) <= TCustomIterator::kBlockSize,
              "an iterator must fit its recycled block");

// Nothing is read until the first Next, so fields such as BorrowStart, RootTag and NoEval can
// still be set after construction, as MakeSub does.
TCustomIterator::TCustomIterator(TStructVal* start_obj, int32_t element, TSocket* link, TAttr* link_attr)
    : StartObj(start_obj), Element(element), Link(link), LinkAttr(link_attr) {}

TCustomIterator::~TCustomIterator() = default;

TAttr* TCustomIterator::OwnAttr(TAttr* attr) const { return StepObj == nullptr ? attr : StepObj->MapAttr(attr); }

// The value to enumerate is fetched once, in state 0, and kept for the later calls. The loop turns
// again when OnYield refuses an object, so a refusal is not taken for the end.
bool TCustomIterator::Next() {
  for (;;) {
    switch (State) {
      case 0:
        start_only_ = false;
        if (Preset != nullptr) {
          enumed_ = TValRef::Borrow(Preset);
        } else if (Link->IsMain() || Link->IsParam()) {
          // The start object itself is what such a link enumerates: no reference is made for it.
          enumed_.reset();
          start_only_ = true;
        } else
          enumed_ = OwnedValRef(
              ReadAttrValue(*StartObj, *LinkAttr, nullptr, Link, TDataEngine::SocketElement(*Link, Element)));
        break;
      case 1:
        break;
      case 2:
        return false;
      default:
        RaiseCaseError("State");
    }
    if (!Advance()) return false;
    bool accept = true;
    OnYield(accept);
    if (accept) return true;
  }
}

// The open sub-iterator is asked first and dropped when it has no more. Only then does this link
// move to another object, because the sub-iterator's start object is StepObj, which Enumerate
// replaces.
bool TCustomIterator::Advance() {
  if (Sub != nullptr) {
    if (Sub->Next()) return true;
    Sub.reset();
  }
  for (;;) {
    if (!Enumerate()) return false;
    if (!Filter()) continue;
    // On the last link the step object itself is the result. On an earlier link it counts only if
    // its sub-iterator yields something; otherwise the next object is tried.
    if (NextLink() == nullptr) return true;
    Sub = MakeSub();
    if (Sub->Next()) return true;
    Sub.reset();
  }
}

bool TCustomIterator::StepToObjectOf(const TAtomValue* atom) {
  // Asked once per object a walk passes.
  auto* address = ExactOrDynamicCast<const TAtomDataAddr>(atom);
  // An address that names no object also clears the step, so no earlier object is left in StepObj.
  if (address == nullptr || address->IsNull() || address->ObjectID() == 0) {
    SetStep(nullptr);
    return false;
  }
  SetStep(TStructVal::CreateFor(*address));
  return true;
}

// Leaves the next object in StepObj. A structure or a single reference is finished after one step
// (state 2); a list keeps state 1 until its last element.
bool TCustomIterator::Enumerate() {
  if (State == 2) return false;
  TCustomVal* value = start_only_ ? StartObj : enumed_ == nullptr ? nullptr : enumed_->Val();
  if (value == nullptr) {
    State = 2;
    return false;
  }
  // Inside a list the value is the list met at the first step.
  TListVal* list = State == 1 ? enumed_list_ : nullptr;
  if (list == nullptr) {
    if (auto* structure = start_only_ ? StartObj : dynamic_cast<TStructVal*>(value)) {
      State = 2;
      // Such a link yields the start object, whatever structure was read; a transit link on an
      // attribute that is not outside yields a copy of the structure.
      if (!Link->IsTransit() || (LinkAttr != nullptr && LinkAttr->IsOutside())) {
        if (BorrowStart) {
          // Drops the owned step first, then points at the start object without owning it.
          SetStep(nullptr);
          StepObj = StartObj;
        } else {
          SetStep(StartObj->Copy());
        }
        return true;
      }
      SetStep(structure->Copy());
      // An empty structure ends the enumeration, as the state is already 2.
      return !StepObj->IsEmpty();
    }
    list = dynamic_cast<TListVal*>(value);
    // Remembered so that later steps skip the type tests.
    enumed_list_ = list;
  }
  if (list != nullptr) {
    if (State == 0) {
      if (list->Count() == 0) {
        State = 2;
        return false;
      }
      list_index_ = 0;
    } else {
      ++list_index_;
    }
    // Elements that name no object are passed over.
    for (int32_t count = list->Count(); list_index_ < count; count = list->Count()) {
      const TAtomValue* element = list->ValueAt(list_index_);
      // Set before the element is looked at. In a list of three, elements 0 and 1 leave state 1
      // and element 2 sets state 2, so a last element without an object ends the walk.
      State = list_index_ >= count - 1 ? 2 : 1;
      if (StepToObjectOf(element)) return true;
      if (State == 2) return false;
      ++list_index_;
    }
    State = 2;
    return false;
  }
  // State 1 is set only inside a list, so arriving here with it means the remembered list was
  // lost.
  if (State == 1) RaiseError("Ветка не ожидалась к исполнению {30F9C94E-CA37-4D21-A34E-0C501C6FE254}");
  if (auto* atom = dynamic_cast<TAtomVal*>(value)) {
    State = 2;
    return StepToObjectOf(atom->Atom());
  }
  RaiseIfElseError("if EnumedValue.Val is");
}

// The cheap tests of tag and class come before Skip, which may compare whole addresses.
bool TCustomIterator::Filter() {
  if (StepObj == nullptr) return false;
  if (Link->RootTagFilter != 0) {
    const int32_t tag = RootTagOf(*StepObj);
    // Tags above 255 do not pass a tag filter.
    if (tag > 255 || tag != Link->RootTagFilter) return false;
  }
  if (Link->ClassFilter != nullptr) {
    TType* type = StepObj->Type();
    if (type == nullptr || !type->ISA(Link->ClassFilter)) return false;
  }
  return !Skip();
}

// The current object, attribute and socket come from the deepest link. CurObj therefore belongs to
// the iterator that made it and is valid only until the walk moves on.
void TCustomIterator::OnYield(bool& accept) {
  accept = true;
  if (Sub != nullptr) {
    CurObj = Sub->CurObj;
    CurAttr = Sub->CurAttr;
    CurSocket = Sub->CurSocket;
    NotActual = NotActual || Sub->NotActual;
  } else {
    CurObj = StepObj;
    CurAttr = LinkAttr;
    CurSocket = Link;
  }
}

// --- TGetIterator ---

TGetIterator::TGetIterator(TStructVal* start_obj, TIncomingImpulse* impulse, const TCustomVal* far_value,
                           TStructVal* far_obj, int32_t element, TSocket* link, TAttr* link_attr)
    : TCustomIterator(start_obj, element, link, link_attr),
      FarValue(far_value),
      FarObj(far_obj),
      Impulse(impulse),
      RouteStartAttr(link_attr) {}

// The step object becomes the start of the next link, with the next attribute mapped to that
// object's own. RouteStartAttr is handed on because the constructor has set it to the attribute of
// the new link, while IterateMemory needs the one at the start of the route.
std::unique_ptr<TCustomIterator> TGetIterator::MakeSub() {
  TSocket* next = Link->GetS;
  auto sub = std::make_unique<TGetIterator>(StepObj, Impulse, FarValue, FarObj, Element, next,
                                            OwnAttr(Link->GetA));
  sub->RootTagByte = RootTagByte;
  sub->RootTag = RootTag;
  sub->NoEval = NoEval;
  sub->RouteStartAttr = RouteStartAttr;
  return sub;
}

bool TGetIterator::Skip() {
  if (Impulse == nullptr || Impulse->Object() == nullptr || StepObj == nullptr) return false;
  const TAtomDataAddr* step = StepObj->Address();
  const TAtomDataAddr* source = Impulse->Object()->Address();
  // A step with exactly the source's address is skipped. If only the tags differ, the step's own
  // tag decides: step tag 3 against source tag 0 is skipped, step tag 0 against source tag 3 is
  // not.
  if (SameAddress(step, source, false)) return true;
  return step != nullptr && step->RootTag() != 0 && SameAddress(step, source, true);
}

void TGetIterator::OnYield(bool& accept) {
  TCustomIterator::OnYield(accept);
  // The sub-iterator has already evaluated its value, so the references are moved up and nothing
  // is calculated twice.
  if (auto* sub = dynamic_cast<TGetIterator*>(Sub.get())) {
    Value = std::move(sub->Value);
    Second = std::move(sub->Second);
    Near = std::move(sub->Near);
    Near2 = std::move(sub->Near2);
  } else {
    bool near_not_actual = false;
    // The near values are read before the NoEval return, so a walk without evaluation still has
    // them.
    Near = OwnedValRef(ReadRouteValue(*StepObj, OwnAttr(Link->GetCtxA), &near_not_actual, Element, Link->GetCtxS));
    Near2 = OwnedValRef(ReadRouteValue(*StepObj, OwnAttr(Link->GetCtxA2), &near_not_actual, Element, Link->GetCtxS2));
    if (near_not_actual) NotActual = true;
    if (NoEval) return;
    bool source_not_actual = false;
    std::unique_ptr<TCustomVal> source = ReadAttrValue(*StepObj, *OwnAttr(LinkAttr), &source_not_actual, Link,
                                                       TDataEngine::SocketElement(*Link, Element));
    // A source that is not actual counts only on a parameter link.
    if (Link->IsParam() && source_not_actual) NotActual = true;
    auto* out = dynamic_cast<TOutgoingFunc*>(Link->OutFunc());
    const TOutFuncDecl* decl = out == nullptr ? nullptr : out->OutDecl();
    // A functional with iterative memory always yields, even when the far object was not reached.
    if (decl != nullptr && decl->IterMemory != 0) {
      IterateMemory(*out, std::move(source));
      accept = true;
    } else if (out == nullptr) {
      // A link without a transfer functional hands the source value on as it is.
      Value = OwnedValRef(std::move(source));
      Second.reset();
    } else {
      TOutExec exec;
      exec.SourceRef = OwnedValRef(std::move(source));
      exec.Obj = CurObj;
      exec.Bit = TDataEngine::SocketElement(*Link, Element);
      exec.NearRef = CopyValRef(Near.get());
      exec.ExtraRef = CopyValRef(Near2.get());
      if (FarValue != nullptr) exec.FarRef = TValRef::Borrow(const_cast<TCustomVal*>(FarValue));
      exec.Counter = 0;
      exec.Attr = LinkAttr;
      // The near bit is also set when the link has a near link that gave no value, whereas the far
      // bit needs a value. A near link without a value plus a far value gives 5.
      out->OutFlags = static_cast<uint8_t>((Link->GetCtxS != nullptr || exec.NearRef != nullptr ? 1 : 0) |
                                           (exec.FarRef != nullptr ? 4 : 0));
      std::unique_ptr<TOutResult> result = out->Calculate(exec);
      // No result refuses this object and Next looks for another one. The references are cleared
      // so that no earlier value stays behind.
      if (result == nullptr) {
        Value.reset();
        Second.reset();
        accept = false;
        return;
      }
      // A result may borrow from the record, which goes now: keep owned copies.
      Value = std::move(result->ValueRef);
      Second = std::move(result->OldRef);
      TValRef::Own(Value.get());
      TValRef::Own(Second.get());
    }
  }
  if ((RootTagByte || Link->RootTagByte) && Value != nullptr) {
    // A tag set on the iterator wins over the step object's. As this runs on each level after the
    // sub-iterator's part, an outer link that tags overwrites the tag given further in.
    const int32_t tag = RootTag != 0 ? RootTag : (StepObj == nullptr ? 0 : RootTagOf(*StepObj));
    SetRootTag(Value->Val(), tag);
  }
}

// Replays the readers of the source in order and feeds each to the functional, until the far
// object has had its turn. Begin must come before the first step, and the same record serves them
// all.
void TGetIterator::IterateMemory(TOutgoingFunc& out, std::unique_ptr<TCustomVal> source) {
  TMemIterateParams params;
  params.Obj = StepObj;
  params.Element = Element;
  params.Word = RouteStartAttr == nullptr ? 0 : RouteStartAttr->Exactness;
  params.Refs[0] = OwnedValRef(std::move(source));
  params.Refs[1] = CopyValRef(Near.get());
  params.Refs[2] = CopyValRef(Near2.get());
  out.IterateBegin(params);
  bool reached = false;
  if (Link->SetS != nullptr) {
    TSetIterator readers(StartObj, Element, Link->SetS, StartObj->MapAttr(Link->SetA));
    int32_t count = 0;
    while (readers.Next()) {
      params.Obj = readers.CurObj;
      // Readers are numbered from 1; the count includes those that are not the far object.
      params.Count = ++count;
      params.Refs[3] = CopyValRef(readers.Value.get());
      out.IterateStep(params);
      // SameObject ignores root tags, so the tag is compared separately when the walk carries one.
      if (!SameObject(readers.CurObj, FarObj)) continue;
      if (RootTagByte && RootTagOf(*readers.CurObj) != RootTag) continue;
      reached = true;
      break;
    }
  }
  if (reached) {
    Value = OwnedValRef(params.TakeSecond());
    Second = OwnedValRef(params.TakeFirst());
  } else {
    // With no backward link, or when the far object is not among the readers, the functional's
    // fresh result value stands in and there is no companion.
    Value = OwnedValRef(out.NewResultValue());
    Second.reset();
  }
}

// --- TSetIterator ---

std::unique_ptr<TCustomIterator> TSetIterator::MakeSub() {
  // The sub-iterator may use its start object without a copy, which spares one object per link.
  auto sub = std::make_unique<TSetIterator>(StepObj, Element, Link->SetS, OwnAttr(Link->SetA));
  sub->RootTag = RootTag;
  sub->BorrowStart = true;
  return sub;
}

void TSetIterator::OnYield(bool& accept) {
  RootTag = Link->RootTagByte ? Element : 0;
  // A set walk's sub-iterators are set iterators (MakeSub).
  if (auto* sub = static_cast<TSetIterator*>(Sub.get())) {
    // Copied and not moved, so the sub-iterator keeps its own value.
    Value = CopyValRef(sub->Value.get());
  } else {
    bool not_actual = false;
    Value = OwnedValRef(ReadRouteValue(*StartObj, OwnAttr(Link->GetCtxA), &not_actual, Element, Link->GetCtxS));
    if (not_actual) NotActual = true;
  }
  TCustomIterator::OnYield(accept);
}

// Before the first yield there is no current socket, and the element is returned unchanged.
int32_t TSetIterator::SocketElementOf() const {
  return CurSocket == nullptr ? Element : TDataEngine::SocketElement(*CurSocket, Element);
}

// --- value iterators ---

TAttrElmValsIterator::TAttrElmValsIterator(TStructVal& obj, int32_t ida) : obj_(obj), attr_(obj.AttrByID(ida)) {}

// The element starts at -1. With elements and a count of 3 the calls give 1, 2, 3 and then false;
// without elements they give 0 once.
bool TAttrElmValsIterator::Next() {
  if (attr_ == nullptr) return false;
  const bool has_elements = UnpackValuePhysic(attr_->Physic).Flag != 0;
  if (has_elements) {
    element_ = element_ < 1 ? 1 : element_ + 1;
    if (element_ > attr_->ElementCount) return false;
  } else {
    if (element_ == 0) return false;
    element_ = 0;
  }
  current_ = ReadAttrValue(obj_, *attr_, nullptr, nullptr, element_);
  return true;
}

// A nil value and an empty list yield nothing. A value that is not a list is only borrowed, so it
// must outlive the iterator.
bool TValueValsIterator::Next() {
  auto* list = dynamic_cast<TListVal*>(value_);
  if (!started_) {
    started_ = true;
    if (list == nullptr) {
      if (value_ == nullptr) return false;
      current_ = TValRef::Borrow(value_);
      return true;
    }
    if (list->Count() == 0) return false;
    index_ = 0;
  } else {
    if (list == nullptr || index_ + 1 >= list->Count()) return false;
    ++index_;
  }
  // Moves the list's own position, so a caller that relies on that position must not share the
  // list with this iterator.
  list->SetPosition(index_);
  current_ = OwnedValRef(list->CurrentValueCopy(true));
  return true;
}

// An element with a nil value or an empty list yields nothing, and the loop goes on to the next
// element.
bool TAllAttrValsIterator::Next() {
  for (;;) {
    if (values_ != nullptr && values_->Next()) return true;
    if (!elements_.Next()) return false;
    values_ = std::make_unique<TValueValsIterator>(elements_.Current());
  }
}

bool TDObjIterator::Next() {
  while (values_->Next()) {
    TValRef* ref = values_->Current();
    TCustomVal* value = ref == nullptr ? nullptr : ref->Val();
    if (value == nullptr) continue;
    // A structure is handed out itself and not copied; it lives only as long as the value it came
    // from.
    if (auto* structure = dynamic_cast<TStructVal*>(value)) {
      current_ = structure;
      ++Count;
      return true;
    }
    auto* address = dynamic_cast<TAtomDataAddr*>(ValAtom(value));
    if (address == nullptr || address->IsNull() || address->ObjectID() == 0) continue;
    // One object is made for the first address and pointed at the later ones. The result of
    // Current therefore changes under the caller at the next call and has to be copied to be kept.
    if (made_ != nullptr)
      made_->SetAddr(*address);
    else
      made_ = TStructVal::CreateFor(*address);
    current_ = made_.get();
    ++Count;
    return true;
  }
  return false;
}

}  // namespace qx
