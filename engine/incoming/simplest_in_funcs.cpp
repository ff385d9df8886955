/*
 * Starts and ends the built-in incoming library. The start opens the library's log channel and
 * then hands every class in one list to the function manager under fkIncoming; the end closes the
 * channel and leaves the plugged classes as they are. No state is kept here, since the channel and
 * the registry live behind the calls. The system functionals' unit opens and closes its log
 * through the same two calls.
 */
#include "engine/incoming/simplest_in_funcs.h"

#include "engine/incoming/in_func_common.h"
#include "engine/incoming/limit_in_funcs.h"
#include "engine/incoming/list_in_funcs.h"
#include "engine/incoming/logic_in_funcs.h"
#include "engine/incoming/num_in_funcs.h"
#include "engine/incoming/range_in_funcs.h"
#include "engine/incoming/ref_in_funcs.h"
#include "engine/incoming/string_in_funcs.h"
#include "model/declared/functional_base.h"
#include "platform/classes.h"

namespace qx {

// Pairs with InFuncSimplestFinalize, which ends the channel opened here. The plugging can also be
// run alone through PlugInFuncSimplestClasses, which does not touch the log.
void InFuncSimplestInitialize() {
  InFuncSimplestLogStart();
  // Comes after the log start, so the channel is already there by the time the manager knows the
  // classes, some of which write to it while computing.
  PlugInFuncSimplestClasses();
}

void PlugInFuncSimplestClasses() {
  TFuncManager& manager = FuncManager();
  // Computing classes and limits share the one kind, fkIncoming. The reference and limit classes
  // here are the same nine that PlugRefAndLimitFuncClasses plugs, so a change to that set touches
  // both lists.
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
           TInFunc_LogicNot::StaticClass(),
           TInFunc_LogicAND::StaticClass(),
           TInFunc_LogicOR::StaticClass(),
           TInFunc_AnyComparison::StaticClass(),
           TInFunc_Case::StaticClass(),
           TInFunc_OdnoIliDrugoe::StaticClass(),
           TInFunc_Sequence::StaticClass(),
           TInFunc_AnySimpleEqual::StaticClass(),
           TInFunc_AnySimpleEqualWithoutUnset::StaticClass(),
           TInFunc_AtomBack::StaticClass(),
           TInFunc_AnyMultySimpleEqualWithClearing::StaticClass(),
           TInFunc_ListOfValues::StaticClass(),
           TInFunc_ListOfNonIntersectionRange::StaticClass(),
           TInFunc_ListChainMaker::StaticClass(),
           TInFunc_ListIntersection::StaticClass(),
           TInFunc_ListUnion::StaticClass(),
           TInFunc_ListMaxValue::StaticClass(),
           TInFunc_RangeIntersection::StaticClass(),
           TInFunc_RangeUnion::StaticClass(),
           TInFunc_RangeAssembly::StaticClass(),
           TInFunc_RangeSubvalues::StaticClass(),
           TInFunc_RangeAnySubvalues::StaticClass(),
           TInFunc_Deleted::StaticClass(),
           TInFunc_Direct::StaticClass(),
           TInFunc_RefAutoFill::StaticClass(),
           TInFunc_StrFormat::StaticClass(),
           TInFunc_StrConcatenation::StaticClass(),
           TInFunc_StringUnion::StaticClass(),
           TInFunc_StringReduction::StaticClass(),
           TInFunc_StringAutoInc::StaticClass(),
           TInFunc_StrCopy::StaticClass(),
           TInFunc_StrCopyByDelim::StaticClass(),
           TInFunc_RegExpr::StaticClass(),
           TInFunc_CRC::StaticClass(),
           TInLimit_NumMoreEqualZero::StaticClass(),
           TInLimit_NumInterval::StaticClass(),
           TInLimit_ChangePermission::StaticClass(),
           TInLimit_RelativeControl::StaticClass(),
           TInLimit_ListCount::StaticClass(),
           TInLimit_FixObjectModify::StaticClass(),
       })
    manager.PlugFuncClass(fkIncoming, cls);
}

// Only the log is ended; nothing is unplugged from the manager.
void InFuncSimplestFinalize() { InFuncSimplestLogEnd(); }

}  // namespace qx
