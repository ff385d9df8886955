#include "engine/engine_units.h"

#include "engine/functionals/func_registry.h"
#include "engine/store/storage_methods.h"

namespace qx {

void AddEngineUnits(TUnitList& list) {
  list.Add("omFuncManager", FuncManagerInitialize, FuncManagerFinalize);
  list.Add("omStoreFunctional", StoreFunctionalInitialize, StoreFunctionalFinalize);
}

}  // namespace qx
