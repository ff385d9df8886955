#include "engine/incoming/simplest_in_funcs.h"

#include "engine/incoming/in_func_common.h"
#include "engine/incoming/num_in_funcs.h"
#include "model/declared/functional_base.h"
#include "platform/classes.h"

namespace qx {

void InFuncSimplestInitialize() {
  InFuncSimplestLog();
  TFuncManager& manager = FuncManager();
  for (TClass cls : {
           TInFunc_NumAdditive::StaticClass(),
           TInFunc_NumTotalize::StaticClass(),
           TInFunc_NumMultiplicative::StaticClass(),
           TInFunc_NumDivision::StaticClass(),
           TInFunc_Mod::StaticClass(),
           TInFunc_Div::StaticClass(),
           TInFunc_AtomMinimum::StaticClass(),
           TInFunc_AtomMaximum::StaticClass(),
           TInFunc_NotSmalle::StaticClass(),
       })
    manager.PlugFuncClass(fkIncoming, cls);
}

void InFuncSimplestFinalize() {}

}  // namespace qx
