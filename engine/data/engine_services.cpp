// What the functionals ask of the data engine (IFuncServices) beyond the parameter walk: where a
// parameter's sources lie, the reference-domain checks, the context values of a computation and the
// system addresses.
#include <memory>

#include "engine/data/data_engine.h"
#include "engine/data/route_access.h"
#include "model/declared/decl_attrs.h"
#include "model/om/om_users.h"
#include "model/values/session_context.h"

namespace qx {

// The attribute returned comes from the declaration alone. `ref` is an extra that stays null when
// obj_id is 0, when the parameter's first socket has no further route, or when the route gives no
// object, so callers must expect a result without it.
TAttr* TDataEngine::ParamSourceAttr(TIDO obj_id, TAttr* attr, std::unique_ptr<TAtomDataAddr>& ref,
                                    uint8_t in_func_kind, int32_t param_index, int32_t bit) {
  ref.reset();
  if (attr == nullptr) return nullptr;
  int32_t far_element = 0;
  TAttr* source = qx::ParamSourceAttr(in_func_kind, far_element, param_index, bit, *attr);
  if (source == nullptr || obj_id == 0) return source;
  TSocket* socket = nullptr;
  if (!NextParamSocket(in_func_kind, socket, param_index, bit, *attr) || socket->GetS == nullptr) return source;
  std::unique_ptr<TStructVal> obj = TStructVal::CreateByID(obj_id);
  TGetIterator it(obj.get(), nullptr, nullptr, obj.get(), bit, socket->GetS, obj->MapAttr(socket->GetA));
  it.NoEval = true;
  if (it.Next() && it.CurObj != nullptr) {
    // The iterator and its current object end with this call, so `ref` gets an address of its own.
    // An object without an address is named by its number instead.
    ref = it.CurObj->Address() != nullptr ? CloneDataAddr(it.CurObj->Address())
                                          : TAtomDataAddr::CreateFor(it.CurObj->ObjectID());
  }
  return source;
}

// Without an attribute there is nothing to check against, so the answer is true.
bool TDataEngine::ValueFitsAttr(TAttr* attr, const TCustomVal* value, uint8_t flag) {
  return attr == nullptr || ValueFitsAttr(*attr, value, flag != 0);
}

bool TDataEngine::AddrFitsAttr(TAttr* attr, const TAtomValue* atom, uint8_t flag) {
  return attr == nullptr || AddrFitsAttr(*attr, atom, flag != 0);
}

// The result is the number of values left on the session's context stack; the caller must take off
// exactly that many when the computation ends.
int32_t TDataEngine::PushContextValues(TStructVal& obj, TAttr& attr, int32_t element) {
  TSessionContext* session = ThreadContext();
  if (session == nullptr) return 0;
  int32_t pushed = 0;
  TSocket* socket = nullptr;
  try {
    while (attr.NextSocket(socket, 0xFF)) {
      if (!socket->IsIn() || socket->Code2 != 4) continue;
      // Element 0 on a socket serves every element: for element 3, sockets with 0 or 3 pass and
      // one with 2 is skipped.
      if (socket->Element != 0 && socket->Element != element) continue;
      // The value stands for the attribute at the far end of the socket's route.
      TSocket* last = socket;
      // For a chain S1, S2, S3 where S3 has no GetS, the key ends as S2's GetA. A socket without
      // GetS keeps its own GetA.
      TAttr* key = socket->GetA;
      while (last->GetS != nullptr) {
        key = last->GetA;
        last = last->GetS;
      }
      if (key == nullptr) continue;
      std::unique_ptr<TCustomVal> value =
          ReadRouteValue(obj, obj.MapAttr(socket->GetCtxA), nullptr, element, socket->GetCtxS);
      session->CloseCtxStack().Push(key, std::move(value));
      ++pushed;
    }
  } catch (...) {
    // `pushed` grows only after a push succeeded, so this removes just what this call added.
    session->CloseCtxStack().Pop(pushed);
    throw;
  }
  return pushed;
}

TType* TDataEngine::UserRefType() { return TOMUsers::UserClass(); }

std::unique_ptr<TAtomDataAddr> TDataEngine::SuperObjectAddr() { return CloneDataAddr(system_addr_.get()); }

int32_t TDataEngine::UserVarsIDA() {
  TType* users = TOMUsers::UserClass();
  return DeclEntityID(users == nullptr ? nullptr : users->FindAttrByGUID(kUserVarsAttrGUID));
}

}  // namespace qx
