// The walk over the values of one parameter of an incoming functional: the sockets of the receiving
// attribute that feed the functional's place and the parameter, in IDS order. A constant socket
// gives its source functional's value; a main socket gives the values along its route (a get
// iterator from the reading object). The socket an impulse came through gives the impulse's fresh
// value instead, and its route is then walked without the impulse's source object; a withdrawn
// source (a wpUnset payload) gives nothing at all.
//
// The record belongs to one walk on the calling thread; TDataEngine::NextParamValue moves it.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/functionals/func_services.h"
#include "engine/functionals/incoming_base.h"

namespace qx {

class TDataEngine;
class TFullIncomingImpulse;
class TGetIterator;
class TSocket;

class TGetParamDataRec : public TGetParamState {
public:
  TGetParamDataRec(TDataEngine& engine, TIncomingFunc& func, TStructVal* obj, bool only_impulse_socket,
                   TIncomingImpulse* impulse, int32_t param_index, int32_t element, TAttr* attr);
  ~TGetParamDataRec() override;
  TGetParamDataRec(const TGetParamDataRec&) = delete;
  TGetParamDataRec& operator=(const TGetParamDataRec&) = delete;

  // Value and Second (the base's) are borrowed from the impulse, the constant or the iterator.
  TIncomingFunc* Func;
  int32_t ParamIndex;
  TSocket* CurSocket = nullptr;
  uint8_t State = 0;  // 0 not started, 1 walking, 2 finished
  bool OnlyImpulseSocket;
  int32_t Count = 0;  // values delivered
  int32_t Element;
  TAttr* Attr;
  TIncomingImpulse* Impulse;         // not owned
  TFullIncomingImpulse* FullImpulse;  // the same seen as the engine's impulse; nil for another
  TStructVal* Obj;
  int32_t SkipIDS = 0;  // a socket the walk must not use (reverse execution)
  bool ElemLoop = false;
  int32_t CurElement = 0;
  bool ImpulseUsed = false;
  bool ImpulseSeen = false;

  TGetIterator* Iterator() const { return iterator_.get(); }
  TValRef* StartRef() const { return start_ref_.get(); }
  TCustomVal* ConstValue() const { return const_value_.get(); }
  // Each frees what it replaces.
  void SetIterator(std::unique_ptr<TGetIterator> iterator);
  void SetStartRef(std::unique_ptr<TValRef> ref);
  void SetConstValue(std::unique_ptr<TCustomVal> value);
  // The current socket's source emits on set.
  bool IsActiveSource() const override;

  // TGetParamState: TDataEngine::NextParamValue.
  bool Next() override;
  void Finish() override;

private:
  TDataEngine& engine_;
  std::unique_ptr<TGetIterator> iterator_;
  std::unique_ptr<TValRef> start_ref_;
  std::unique_ptr<TCustomVal> const_value_;
};

}  // namespace qx
