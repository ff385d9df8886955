/*
 * Plugs nine reference and limit classes into the function manager under fkIncoming, with one
 * PlugFuncClass call for each class in list order. It holds no state of its own, and
 * PlugInFuncSimplestClasses names the same nine in its longer list.
 */
#include "engine/incoming/ref_limit_units.h"

#include "engine/incoming/limit_in_funcs.h"
#include "engine/incoming/ref_in_funcs.h"
#include "model/declared/functional_base.h"
#include "platform/classes.h"

namespace qx {

void PlugRefAndLimitFuncClasses() {
  TFuncManager& manager = FuncManager();
  for (TClass cls : {
           TInFunc_Deleted::StaticClass(),
           TInFunc_Direct::StaticClass(),
           TInFunc_RefAutoFill::StaticClass(),
           TInLimit_NumMoreEqualZero::StaticClass(),
           TInLimit_NumInterval::StaticClass(),
           TInLimit_ChangePermission::StaticClass(),
           TInLimit_RelativeControl::StaticClass(),
           TInLimit_ListCount::StaticClass(),
           TInLimit_FixObjectModify::StaticClass(),
       })
    manager.PlugFuncClass(fkIncoming, cls);
}

}  // namespace qx
