/*
 * Appends the engine's units to the caller's list, each Add call pairing a name with an initialize
 * and a finalize routine. The registry unit goes first because it creates the named positions that
 * later functional units plug their classes into; AddPeripheryUnits inserts its own units before
 * the storage methods.
 */
#include "engine/engine_units.h"

#include "engine/functionals/func_registry.h"
#include "engine/incoming/formula_limit.h"
#include "engine/incoming/simplest_in_funcs.h"
#include "engine/incoming/time_in_funcs.h"
#include "engine/outgoing/simplest_out_funcs.h"
#include "engine/periphery_units.h"
#include "engine/store/storage_methods.h"

namespace qx {

void AddEngineUnits(TUnitList& list) {
  list.Add("omFuncManager", FuncManagerInitialize, FuncManagerFinalize);
  list.Add("omOutFuncSimplest", OutFuncSimplestInitialize, OutFuncSimplestFinalize);
  list.Add("omInFuncSimplest", InFuncSimplestInitialize, InFuncSimplestFinalize);
  list.Add("omLimitFunc_TextFormula", LimitTextFormulaInitialize, LimitTextFormulaFinalize);
  list.Add("omIncomingTimeFunctionals", IncomingTimeFunctionalsInitialize, IncomingTimeFunctionalsFinalize);
  AddPeripheryUnits(list);
  list.Add("omStoreFunctional", StoreFunctionalInitialize, StoreFunctionalFinalize);
}

}  // namespace qx
