/*
 * Turns a request to set a value into the run of an outgoing functional against a modification of
 * the target, and carries a change of a computed value back to its sources. The setters and list
 * operations resolve an object, attribute and element, build a functional and an impulse, and meet
 * in ReverseWrite, which executes, notifies the calculation and commits. Reverse picks one marked
 * socket, obtains the value its parameter must take and calls ReverseWrite for the usable sources
 * on that socket's route. Entry points that take a path without an address start from the
 * TransactObject of the calling thread's session, so it must be set first.
 */
#include "engine/reverse/reverse.h"

#include <memory>

#include "engine/data/route_access.h"
#include "engine/data/param_walk.h"
#include "engine/functionals/incoming_base.h"
#include "foundation/cells/errors.h"
#include "model/atoms/atoms_path.h"
#include "model/atoms/value_physic.h"
#include "model/declared/declaration.h"
#include "model/declared/functional_base.h"
#include "model/values/session_context.h"
#include "model/values/transact_errors.h"

namespace qx {

namespace {

// A new outgoing functional of the registry position (0: the equality for the attribute's shape)
// bound to the attribute.
std::unique_ptr<TFunctional> MakeWriter(TAttr& attr, int32_t func_index) {
  const TFuncManager& registry = FuncManager();
  const int32_t index = registry.OutFuncIndexOrDefault(func_index, attr.IsMulti());
  std::unique_ptr<TFunctional> made = registry.CreateFunc(fkOutgoing, index, 0, &attr);
  // Callers static_cast the result to TOutgoingFunc, which is valid only because of this check. A
  // null result fails the cast too and raises the same error.
  if (dynamic_cast<TOutgoingFunc*>(made.get()) == nullptr) RaiseErrorFmt("исходящий функционал %d не найден", index);
  return made;
}

// The attribute at the far end of the socket's route and whether the route passes a list.
TAttr* RouteFarAttr(const TSocket& socket, bool& passes_list) {
  passes_list = false;
  TAttr* far_attr = socket.GetA;
  const TSocket* link = &socket;
  // Only links with a further GetS are examined: in a chain of three sockets the first two are
  // tested for a list and the second one's GetA is the answer. A lone socket answers its own GetA
  // and passes no list.
  while (link->GetS != nullptr) {
    if (link->GetA != nullptr && link->GetA->IsMulti()) passes_list = true;
    far_attr = link->GetA;
    link = link->GetS;
  }
  return far_attr;
}

}  // namespace

// --- writing ---

void TDataEngine::ReverseWrite(TStructVal& obj, TAttr& attr, bool* out_changed, TSkipSource* skip_source,
                               TReverseImpulse& impulse, TOutgoingFunc& out_func, int32_t element,
                               const TValRef* near_value, const TValRef* far_value, uint8_t out_flags) {
  // The scope spans both the execution and the commit; the inner block ends the execution record
  // before the commit starts.
  TModifyScope modify(*this, &obj, &attr, mcValue, element);
  {
    TFullOutReverseExec exec(*modify, &impulse);
    exec.NearRef = CopyValRef(near_value);
    exec.FarRef = CopyValRef(far_value);
    exec.OutFlags = out_flags;
    out_func.ReverseExecute(exec);
    // The cast gives null when the attribute has no calculation functional of this kind, and the
    // notification below is then skipped.
    auto* calc = dynamic_cast<TCalcIncomingFunc*>(attr.FunctionalOfKind(2));
    TInFuncDecl* decl = calc == nullptr ? nullptr : calc->InDecl();
    // The calculation hears of its own value being set only if its declaration asks for it and the
    // functional really changed the modification. This runs before the commit, so it sees the new
    // value while the modification is still open.
    if (decl != nullptr && decl->HandlesOwnSet != 0 && modify->Changed()) {
      TOwnValueSetRec rec;
      rec.Obj = &obj;
      rec.Attr = &attr;
      rec.Element = element;
      auto* single = dynamic_cast<TSingleModifier*>(modify->GetModifier());
      // NewValue is null when the modifier is not a single-value one, so OnOwnValueSet has to
      // allow for that.
      rec.NewValue = single == nullptr ? nullptr : single->NewValue();
      calc->OnOwnValueSet(rec);
    }
  }
  modify.Commit(out_changed, skip_source, true);
}

void TDataEngine::SetValue(TStructVal& obj, TAttr& attr, bool* out_changed, int32_t func_index, int32_t size,
                           const void* data, const TAtomValue* atom, int32_t element) {
  std::unique_ptr<TFunctional> writer = MakeWriter(attr, func_index);
  auto& out = static_cast<TOutgoingFunc&>(*writer);
  // The functional chooses the type of the value it accepts; the caller's data is loaded into that
  // atom, so a functional whose result is not an atom cannot be used here.
  std::unique_ptr<TCustomVal> value = out.NewResultValue();
  auto* atom_value = dynamic_cast<TAtomVal*>(value.get());
  if (atom_value == nullptr || atom_value->Atom() == nullptr) RaiseAlgorithmError("F.NewResultValue is TAtomValue");
  // A given atom takes precedence, and data and size are then ignored.
  if (atom != nullptr)
    atom_value->Atom()->Assign(atom);
  else
    atom_value->Atom()->SetData(data, size);
  // The impulse gets a raw pointer; value keeps ownership and must outlive the write.
  TSingleReverseImpulse impulse(value.get());
  ReverseWrite(obj, attr, out_changed, nullptr, impulse, out, element);
}

void TDataEngine::SetStructValue(TStructVal& obj, TAttr& attr, bool* out_changed, int32_t func_index,
                                 TCustomVal* value, int32_t element) {
  std::unique_ptr<TFunctional> writer = MakeWriter(attr, func_index);
  // The value stays the caller's and is passed on without the atom check that SetValue makes.
  TSingleReverseImpulse impulse(value);
  ReverseWrite(obj, attr, out_changed, nullptr, impulse, static_cast<TOutgoingFunc&>(*writer), element);
}

void TDataEngine::SetValueAtPath(const TAtomCustomPath& path, const void* data, bool* out_changed, int32_t func_index,
                                 int32_t size) {
  TSessionContext* session = ThreadContext();
  TStructVal* current = session == nullptr ? nullptr : session->TransactObject();
  if (current == nullptr) RaiseError("not assigned(TransactObject)");
  TAttr* attr = nullptr;
  int32_t element = 0;
  // ResolvedCopy fills attr and element as it follows the path. The object it returns is owned
  // here and has to live until SetValue is done.
  std::unique_ptr<TStructVal> target = current->ResolvedCopy(path, attr, element);
  if (target == nullptr || attr == nullptr) RaiseError("not assigned(Attr)");
  SetValue(*target, *attr, out_changed, func_index, size, data, nullptr, element);
}

void TDataEngine::SetValueAtObjPath(const TAtomDataAddr& obj_addr, const TAtomCustomPath& path, bool* out_changed,
                                    int32_t func_index, int32_t size, const void* data) {
  // The object is made from the address, so this route needs no TransactObject.
  std::unique_ptr<TStructVal> obj = TStructVal::CreateFor(obj_addr);
  int32_t element = 0;
  TAttr* attr = obj->ResolvePath(path, element);
  if (attr == nullptr) RaiseError("not assigned(Attr)");
  SetValue(*obj, *attr, out_changed, func_index, size, data, nullptr, element);
}

void TDataEngine::SetAtomValue(const TAtomPath* path, const void* data, int32_t size, int32_t out_func,
                               bool& changed) {
  if (path == nullptr) RaiseError("not assigned(Path)");
  SetValueAtPath(*path, data, &changed, out_func, size);
}

void TDataEngine::SetAtomValueOf(const TAtomDataAddr* address, const TAtomPath* path, const void* data, int32_t size,
                                 bool& changed) {
  if (address == nullptr || path == nullptr) RaiseError("not assigned(Path)");
  // Function index 0 selects the default equality; unlike SetAtomValue, this call offers no choice
  // of functional.
  SetValueAtObjPath(*address, *path, &changed, 0, size, data);
}

namespace {

enum class TListChange { Insert, Delete };

}  // namespace

// Shared body of ListInsert and ListDelete, which differ only in the impulse class built. No
// change flag is reported to the caller.
static void WriteListElement(TDataEngine& engine, TListChange change, const TAtomPath* path, const void* key,
                             int32_t key_size, const void* data, int32_t data_size) {
  if (path == nullptr) RaiseError("not assigned(Path)");
  TSessionContext* session = ThreadContext();
  TStructVal* current = session == nullptr ? nullptr : session->TransactObject();
  if (current == nullptr) RaiseError("not assigned(TransactObject)");
  TAttr* attr = nullptr;
  int32_t element = 0;
  std::unique_ptr<TStructVal> target = current->ResolvedCopy(*path, attr, element);
  if (target == nullptr || attr == nullptr) RaiseError("not assigned(Attr)");
  std::unique_ptr<TFunctional> writer = MakeWriter(*attr, 0);
  std::unique_ptr<TAtomValue> value =
      ValueEngine().NewAtom(attr->ValueType(), attr->IsInterval() ? vcInterval : vcSimple, data_size, data);
  std::unique_ptr<TAtomValue> key_atom;
  // Without a key type key_atom stays null, and the key passed in is ignored.
  if (attr->KeyType != nullptr) key_atom = ValueEngine().NewAtom(attr->KeyType, attr->KeyComplex, key_size, key);
  // The impulse is given raw pointers to key_atom and value, so both are declared before it and
  // outlive the write.
  std::unique_ptr<TIterateListReverseImpulse> impulse;
  if (change == TListChange::Insert)
    impulse = std::make_unique<TInsertListReverseImpulse>(key_atom.get(), value.get());
  else
    impulse = std::make_unique<TDeleteListReverseImpulse>(key_atom.get(), value.get());
  engine.ReverseWrite(*target, *attr, nullptr, nullptr, *impulse, static_cast<TOutgoingFunc&>(*writer), element);
}

void TDataEngine::ListInsert(const TAtomPath* path, const void* key, int32_t key_size, const void* data,
                             int32_t data_size) {
  WriteListElement(*this, TListChange::Insert, path, key, key_size, data, data_size);
}

void TDataEngine::ListDelete(const TAtomPath* path, const void* key, int32_t key_size, const void* data,
                             int32_t data_size) {
  WriteListElement(*this, TListChange::Delete, path, key, key_size, data, data_size);
}

// --- reverse execution ---

TSocket* TDataEngine::ReverseSocketOf(const TAttr& attr, int32_t element) {
  TSocket* found = nullptr;
  TSocket* socket = nullptr;
  // NextSocket uses socket as its cursor, starting from null, so the variable must not be altered
  // inside the loop.
  while (attr.NextSocket(socket, 0xFF)) {
    if (!socket->Flag(kSockReverse)) continue;
    if (socket->Element != 0 && socket->Element != element) continue;
    found = socket;
    // A socket for this very element ends the search. A general one (Element 0) ends it only
    // without PhysicFlag; otherwise it is kept as a fallback. For element 3 and reverse sockets
    // with Elements 0, 2, 3, the flag leads to the third socket, its absence to the first.
    if (socket->Element != 0 || !attr.PhysicFlag()) break;
  }
  return found;
}

void TDataEngine::Reverse(TModifyCustom& modify, bool* out_changed) {
  // Cleared before the early returns, so a value with nothing to reverse reports no change.
  if (out_changed != nullptr) *out_changed = false;
  TStructVal& obj = *modify.Obj;
  TAttr& attr = *modify.Attr;
  TSocket* reverse = ReverseSocketOf(attr, modify.Element);
  if (reverse == nullptr) return;
  auto* calc = dynamic_cast<TCalcIncomingFunc*>(attr.FunctionalOfKind(2));
  if (calc == nullptr) return;
  const int32_t param_index = reverse->Code1;

  // The value the parameter must take, adjusted by the parameter's other sources.
  TReverseParamRec param;
  param.Obj = &obj;
  param.Attr = &attr;
  param.Bit = modify.Element;
  param.ParamIndex = param_index;
  param.Modifier = modify.GetModifier();
  std::unique_ptr<TCustomVal> target = calc->ReverseParam(param);
  {
    std::unique_ptr<TGetParamDataRec> walk =
        BeginDataWalk(*calc, &obj, false, nullptr, param_index, modify.Element, &attr);
    // Must be set before the first NextParamValue, so that the walk leaves out the source about to
    // be written.
    walk->SkipIDS = reverse->IDS;
    while (NextParamValue(*walk)) {
      TReverseApplyRec apply;
      apply.Param = param;
      // Each pass hands over the same target object, so adjustments for several sources can build
      // up in it; ownership stays with target.
      apply.Target = target.get();
      apply.Source = walk->Value;
      apply.Second = walk->Second;
      calc->ReverseApply(apply);
    }
  }

  // The sources of the reverse socket's route.
  bool passes_list = false;
  TAttr* far_attr = RouteFarAttr(*reverse, passes_list);
  // Parameter indexes count from 1, so 0 or an index above Count gives no declaration, and the
  // reversal is then not iterative.
  TInParam* param_decl = calc->InDecl() == nullptr || param_index < 1 || param_index > calc->InDecl()->Params.Count()
                             ? nullptr
                             : calc->ParamDecl(param_index);
  // Iterative means a separate value is worked out for each source. It takes both a list on the
  // route and a parameter that opts in; otherwise the sources all receive the same target.
  const bool iterative = passes_list && param_decl != nullptr && param_decl->ParamOpt5 != 0;
  std::unique_ptr<TIterativeReverseParams> iteration;
  if (iterative)
    iteration = std::make_unique<TIterativeReverseParams>(modify.GetModifier(),
                                                          far_attr == nullptr ? int16_t{0} : far_attr->Exactness,
                                                          param_index, modify.Element, &attr, &obj);
  int32_t wave_element = 0;
  // Decides whether the route is followed for the modified element or for the whole value: with
  // Element 7, kind 1 gives 7 and kind 2 gives 0.
  switch (ChooseWaveKind(*reverse)) {
    case 1:
      wave_element = modify.Element;
      break;
    case 2:
      wave_element = 0;
      break;
    case 0:
      RaiseError("недопустимая ветка");
    default:
      RaiseCaseError("ChooseWaveKind(ReverseSocket)");
  }
  bool not_actual = false;
  // start is lent to the iterator and to each write below, so it must outlive both.
  std::unique_ptr<TValRef> start = OwnedValRef(
      ReadRouteValue(obj, obj.MapAttr(reverse->GetCtxA), &not_actual, wave_element, reverse->GetCtxS));
  // Raised before any source is written, and also ahead of the test for a route without a further
  // link.
  if (not_actual)
    throw ETransactError("реверс не смог отработать, так как реверсный источник находится в деотработанном состоянии",
                         true, modify.Element, &attr, AddressOf(obj));
  if (reverse->GetS == nullptr) return;
  TGetIterator sources(&obj, nullptr, TValRef::Val(start.get()), &obj, wave_element, reverse->GetS,
                       obj.MapAttr(reverse->GetA));
  // Evaluation is allowed only in the iterative case with ParamOpt6 nonzero.
  sources.NoEval = iterative ? param_decl->ParamOpt6 == 0 : true;
  // Called once before the loop; ReverseIterateDone then follows for each source, after Ref1 and
  // Ref2 are refreshed, and Value is read only after that.
  if (iterative) calc->ReverseIterate(*iteration);
  while (sources.Next()) {
    TStructVal* source_obj = sources.CurObj;
    TAttr* source_attr = sources.CurAttr;
    TSocket* link = sources.CurSocket;
    if (source_obj == nullptr || source_attr == nullptr || link == nullptr) continue;
    TCustomVal* value = target.get();
    if (iterative) {
      iteration->Ref1 = CopyValRef(sources.Value.get());
      iteration->Ref2 = CopyValRef(sources.Second.get());
      calc->ReverseIterateDone(*iteration);
      value = iteration->Value();
    }
    // Owns the fallback equality for this pass only; a functional found on the link is used
    // without taking ownership.
    std::unique_ptr<TFunctional> made;
    auto* out = dynamic_cast<TOutgoingFunc*>(link->OutFunc());
    if (out == nullptr) {
      made = MakeWriter(*source_attr, 0);
      out = static_cast<TOutgoingFunc*>(made.get());
    }
    // The transfer's own parameters: its near value at the source, the far value at this end.
    const uint8_t flags = static_cast<uint8_t>((link->GetCtxS != nullptr ? 1 : 0) |
                                               (reverse->GetCtxS != nullptr ? 4 : 0));
    TSingleReverseImpulse impulse(value);
    // Names the link this write arrives through, and is handed on to the commit of the source.
    TSkipSource skip(&obj, link->IDS, wave_element);
    bool changed = false;
    // The flags are 1 for a GetCtxS on the source's link and 4 for one on the reverse socket, so 5
    // when both have it.
    ReverseWrite(*source_obj, *source_attr, &changed, &skip, impulse, *out, SocketElement(*link, wave_element),
                 sources.Near.get(), start.get(), flags);
    // Changes are combined over the sources: false, true, false reports true, as a later unchanged
    // source does not clear the flag.
    if (changed && out_changed != nullptr) *out_changed = true;
  }
}

}  // namespace qx
