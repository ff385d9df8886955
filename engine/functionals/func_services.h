// What the functional bases and the storage methods ask of the data engine: reading the sources of
// a parameter, the checks whether a value or an address suits an attribute, the announcement of a
// list change built by a functional, the context values of a computed attribute, queueing an action
// after the running one, the system addresses (the user type, the super object, the users' variables
// attribute) and the data version. The data engine implements IFuncServices and installs its one
// instance with SetFuncServices when the data layer starts; tests install doubles. Without an instance
// every call raises "Ядро данных не подключено".
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "model/atoms/atoms_path.h"
#include "storage/obj_service.h"
#include "model/values/values.h"

namespace qx {

class TAttr;
class TType;
class TIncomingFunc;
class TIncomingImpulse;
class TFullInExec;
class TOutReverseExec;
class TOMDataAction;

// The state of a walk over the sources of one parameter; the data engine derives its record.
class TGetParamState : public TObject {
public:
  // The current source's value and its companion (such as its key), borrowed from the walk until
  // its next step; either is nil when the source has none.
  TCustomVal* Value = nullptr;
  TCustomVal* Second = nullptr;
  // Steps to the next source: true with Value and Second set, false at the end. A source without a
  // value answers true with Value nil, so only false ends a walk.
  virtual bool Next() = 0;
  // The current source comes through a strong socket: the socket at the start of its route emits on
  // set.
  virtual bool IsActiveSource() const { return false; }
  // Ends the walk; the state stays the caller's.
  virtual void Finish() = 0;
};

class IFuncServices {
public:
  virtual ~IFuncServices() = default;

  // For every socket of attr that feeds func's place and parameter param_index and is allowed for
  // bit, fetches the source value and hands it to func.AccumulateParam; the accumulated value (the
  // caller's), nil when no source gave one.
  virtual std::unique_ptr<TCustomVal> ReadParam(TIncomingFunc& func, TStructVal* obj, TAttr* attr,
                                                int32_t param_index, TIncomingImpulse* impulse, int32_t bit) = 0;
  // A walk over the same sources one by one.
  virtual std::unique_ptr<TGetParamState> BeginParamWalk(TIncomingFunc& func, TStructVal* obj, uint8_t flag,
                                                         TIncomingImpulse* impulse, int32_t param_index, int32_t bit,
                                                         TAttr* attr) = 0;
  // The attribute at the far end of the socket chain that feeds the parameter, with the address of
  // the object it was reached on; nil when none.
  virtual TAttr* ParamSourceAttr(TIDO obj_id, TAttr* attr, std::unique_ptr<TAtomDataAddr>& ref, uint8_t in_func_kind,
                                 int32_t param_index, int32_t bit) = 0;
  // Whether the data object the value (an address) refers to suits the attribute.
  virtual bool ValueFitsAttr(TAttr* attr, const TCustomVal* value, uint8_t flag) = 0;
  // Whether the data object of the address atom suits the attribute.
  virtual bool AddrFitsAttr(TAttr* attr, const TAtomValue* atom, uint8_t flag) = 0;
  // Sends on the list change an incoming functional has put into the execution's list modifier.
  virtual void AnnounceListChange(TFullInExec& exec) = 0;
  // The same for a change made in reverse by an outgoing functional.
  virtual void AnnounceReverseListChange(TOutReverseExec& exec) = 0;
  // Pushes onto the session's context stack the values of the attribute's sockets that feed the
  // context of its computation (for the element), each keyed by the attribute (TAttr*) it stands
  // for, which is how TStoreOpenCtx finds it; the number of pairs pushed. When it raises it has
  // popped what it pushed.
  virtual int32_t PushContextValues(TStructVal& obj, TAttr& attr, int32_t element) = 0;

  // Queues the action on the running action's level: it runs after the current one.
  virtual void AddAction(std::unique_ptr<TOMDataAction> action) = 0;
  // Recomputes the attribute's value of the object (every element for element 0 of an attribute
  // with elements); false when there is nothing to compute it with.
  virtual bool RecalcAttr(TStructVal& obj, TAttr& attr, int32_t element) = 0;

  // The value type of the declaration's user-reference attribute; nil when the model has none.
  virtual TType* UserRefType() = 0;
  // A copy of the global address of the super object.
  virtual std::unique_ptr<TAtomDataAddr> SuperObjectAddr() = 0;
  // The users' variables attribute.
  virtual int32_t UserVarsIDA() = 0;
  // The data version the system object holds in the declaration's data-version attribute, truncated
  // toward zero; 0 when the declaration has no such attribute.
  virtual int32_t DataVersion() = 0;
};

namespace func_services_detail {
inline std::atomic<IFuncServices*> installed{nullptr};
}

// A copy of the object's data address (one made from its identifier when it has none).
std::unique_ptr<TAtomDataAddr> AddressOf(const TStructVal& obj);

// The services stay the caller's; nil uninstalls them.
inline void SetFuncServices(IFuncServices* services) { func_services_detail::installed.store(services); }
// The installed services; without them raises "Ядро данных не подключено".
IFuncServices& FuncServices();

}  // namespace qx
