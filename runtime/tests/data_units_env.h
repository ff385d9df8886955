// The data units (data_units.h) as a test environment: started once for the test program on first
// use and finished at its end.
#pragma once

#include <gtest/gtest.h>

#include "model/om/om_global.h"
#include "runtime/tests/data_units.h"

namespace qx::test {

class TDataUnits : public ::testing::Environment {
public:
  void SetUp() override {
    AddDataUnits(units_);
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
