// The units the real data layer needs (the class registry, the model core, the engine with the script
// functionals, the structure alteration and the metadata constructor, the transfer value and the
// data-source classes), in their order, for the tests and benchmarks that start it.
#pragma once

#include "engine/engine_units.h"
#include "foundation/components/class_list.h"
#include "foundation/startup/startup.h"
#include "metaedit/alteration/struct_alteration.h"
#include "metaedit/constructor/meta_constructor.h"
#include "model/om/om_units.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/datasource/data_source.h"
#include "runtime/datasource/srv_data_source.h"
#include "runtime/records/om_value.h"
#include "script/functional/script_in_funcs.h"

namespace qx::test {

inline void AddDataUnits(TUnitList& units) {
  units.Add("ClassList", CreateGlobalClassList, FreeGlobalClassList);
  AddModelCoreUnits(units);
  AddEngineUnits(units);
  units.Add("omInFuncScript", ScriptInFuncsInitialize);
  units.Add("omMetaStructAlteration", MetaStructAlterationInitialize, MetaStructAlterationFinalize);
  units.Add("omMetaConstructor", MetaConstructorInitialize, MetaConstructorFinalize);
  units.Add("SC_CommonDS", CommonDSInitialize);
  units.Add("SC_DataSource", DataSourceClassesInitialize);
  units.Add("SC_ServerDS", SrvDataSourceClassesInitialize);
}

}  // namespace qx::test
