// The storage methods of modes 1 to 4 (mode 0, the values kept in the object's own data, is the
// model's t_store_std): where an attribute's values come from when they are not stored.
//
//   mode 1 TStoreDynamic         the attribute's calculation functional, run on every read
//   mode 2 TStoreUserObject      the current user's data-object address
//   mode 3 TStoreUserVarsObject  the address of the current user's variables object
//   mode 4 TStoreOpenCtx         the value an enclosing dynamic computation put into the context
//
// None of them can be written: every writing operation raises RaiseAlgorithmError "недопустимый
// вызов". The methods hold no state and are shared by every thread; the per-read state of a dynamic
// computation (context pairs, the loop-trap level, the modifier, the execution record) lives in the
// calling thread's session and is undone on every exit, also when the computation raises.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/functionals/incoming_base.h"
#include "model/values/store_methods.h"

namespace qx {

class TSysLog;

// The log channel "omStoreFunctional".
const TSysLog& StoreFunctionalLog();

// The record handed to a calculation functional when TStoreDynamic computes a value: no impulse,
// mode byte 2.
class TRecalcInExec : public TFullInExec {
public:
  TRecalcInExec(TStructVal* obj, TModifier* modifier, TAttr* attr, int32_t element)
      : TFullInExec(nullptr, obj, modifier, attr, element, 2) {}
};

// Not stored: no state flags, every write refused.
class TStoreNotStored : public TStoreFunctional {
public:
  bool GetFlag4(TStructVal& obj, int32_t ida, int32_t element) override;
  bool GetFlag8(TStructVal& obj, int32_t ida, int32_t element) override;
  bool GetFlag16(TStructVal& obj, int32_t ida, int32_t element) override;
  void SetState(TStructVal& obj, int32_t ida, uint8_t state, int32_t element) override;
  void SetFlag4(TStructVal& obj, int32_t ida, bool flag, int32_t element) override;
  void SetFlag8(TStructVal& obj, int32_t ida, bool flag, int32_t element) override;
  void SetFlag16(TStructVal& obj, int32_t ida, bool flag, int32_t element) override;
  void WriteValue(TStructVal& obj, int32_t ida, int32_t element, const TCustomVal* value, uint8_t mode) override;
  void WriteData(TStructVal& obj, int32_t ida, int32_t element, const void* data, int32_t size,
                 uint8_t kind) override;
  // No raw data (nil, size 0).
  const uint8_t* ReadData(TStructVal& obj, int32_t ida, int32_t element, int32_t& size) override;
  bool IsStored() const override { return false; }
};

class TStoreDynamic : public TStoreNotStored {
public:
  uint8_t GetState(TStructVal&, int32_t, int32_t) override { return 1; }
  // Runs the attribute's calculation functional (place 2) in full: nil without one. A single value
  // of an atomic type (kinds 1 to 3) is taken from and kept in the session's value cache by
  // (object address, IDA, element). The context values of the attribute are pushed for the run,
  // which counts one level of the session's loop trap; the answer is a copy of the modifier's new
  // value, a single atom value bound to the attribute.
  std::unique_ptr<TCustomVal> ReadValue(TStructVal& obj, int32_t ida, int32_t element) override;
  bool IsDynamic() const override { return true; }
};

class TStoreUserObject : public TStoreNotStored {
public:
  // 1 when the thread's session has a current user, 2 when it has none.
  uint8_t GetState(TStructVal& obj, int32_t ida, int32_t element) override;
  // An atom value of the user type holding the current user's address; nil without a user.
  std::unique_ptr<TCustomVal> ReadValue(TStructVal& obj, int32_t ida, int32_t element) override;

protected:
  // The current user's address; nil without a user.
  static std::unique_ptr<TAtomDataAddr> UserAddress();
};

class TStoreUserVarsObject : public TStoreUserObject {
public:
  // The user's address extended by the users' variables attribute, element 1.
  std::unique_ptr<TCustomVal> ReadValue(TStructVal& obj, int32_t ida, int32_t element) override;
};

class TStoreOpenCtx : public TStoreNotStored {
public:
  uint8_t GetState(TStructVal&, int32_t, int32_t) override { return 1; }
  // A copy of the topmost context value pushed for the attribute; nil when none is.
  std::unique_ptr<TCustomVal> ReadValue(TStructVal& obj, int32_t ida, int32_t element) override;
};

// The unit's initialization: makes the four methods and installs them for modes 1 to 4; its
// finalization uninstalls and frees them.
void StoreFunctionalInitialize();
void StoreFunctionalFinalize();

}  // namespace qx
