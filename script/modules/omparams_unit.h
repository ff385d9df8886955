// The OMPARAMS module: twenty functions that give the values of the parameters of the script
// functional running the script. PARAMSTR1..PARAMSTR5 read its string parameters, PARAMNUM6..10
// the numbers, PARAMDATE11..15 the dates and PARAMLOGIC16..20 the truths: function N reads the
// functional's parameter N + 1 (parameter 1 is the script text).
//
// The functional publishes a TScriptGetParamRec under kOMParamsItem in the script's context; a call
// in a context without one fails as an ordinary error (the script sees "Внутренняя ошибка скрипта").
#pragma once

#include <cstdint>
#include <memory>

#include "platform/object.h"
#include "script/core/contexts.h"

namespace qx {

class TCustomVal;

constexpr const char* kOMParamsItem = "funcs/omgetparams";

// What OMPARAMS reads through: the running functional's parameters for the execution at hand.
// Stored in the script's context (SetItem, local), which owns it.
class TScriptGetParamRec : public TObject {
public:
  // The value of the functional's parameter (1-based, 1 the script text); nil when it has none.
  virtual std::unique_ptr<TCustomVal> ReadParamExec(int32_t index) = 0;
};

class TFuncUnitOMParamsString : public TFuncUnitCustom {
public:
  TFuncUnitOMParamsString() : TFuncUnitCustom("OMPARAMS") {}

protected:
  // PARAMSTR1 .. PARAMLOGIC20 in number order.
  void RegisterFunctions(TContext* context) override;
};

}  // namespace qx
