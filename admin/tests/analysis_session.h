// The fixture of the analysis tests: a designer's local session over a temporary personal store
// (forms/tests/designer_fixture.h) with the model analysis's kinds registered.
#pragma once

#include "admin/tools/model_analysis.h"
#include "forms/tests/designer_fixture.h"

namespace qx::test {

class AnalysisSessionFixture : public DesignerFormsFixture {
protected:
  void SetUp() override {
    DesignerFormsFixture::SetUp();
    ModelAnalysisInitialize();
  }
  void TearDown() override {
    ModelAnalysisFinalize();
    DesignerFormsFixture::TearDown();
  }
};

}  // namespace qx::test
