// Shared by the tests that start the real data layer: the units it needs (the class registry, the
// model core, the engine, the structure alteration and the metadata constructor, the transfer value
// and the data-source classes), started once for the test program on first use and finished at its
// end.
#pragma once

#include <gtest/gtest.h>

#include "engine/engine_units.h"
#include "foundation/components/class_list.h"
#include "foundation/startup/startup.h"
#include "metaedit/alteration/struct_alteration.h"
#include "metaedit/constructor/meta_constructor.h"
#include "model/om/om_global.h"
#include "model/om/om_units.h"
#include "runtime/datasource/data_source.h"
#include "runtime/datasource/srv_data_source.h"
#include "runtime/records/om_value.h"

namespace qx::test {

class TDataUnits : public ::testing::Environment {
public:
  void SetUp() override {
    units_.Add("ClassList", CreateGlobalClassList, FreeGlobalClassList);
    AddModelCoreUnits(units_);
    AddEngineUnits(units_);
    units_.Add("omMetaStructAlteration", MetaStructAlterationInitialize, MetaStructAlterationFinalize);
    units_.Add("omMetaConstructor", MetaConstructorInitialize, MetaConstructorFinalize);
    units_.Add("SC_CommonDS", CommonDSInitialize);
    units_.Add("SC_DataSource", DataSourceClassesInitialize);
    units_.Add("SC_ServerDS", SrvDataSourceClassesInitialize);
    units_.Initialize();
  }
  void TearDown() override { units_.Finalize(); }

private:
  TUnitList units_;
};

inline void EnsureDataUnits() {
  static bool added = false;
  if (!added) ::testing::AddGlobalTestEnvironment(new TDataUnits)->SetUp();
  added = true;
  // Tests of the facade alone make and free it around themselves.
  OMGlobalInitialize();
}

}  // namespace qx::test
