// The fixture of the analysis tests: a designer's local session over a temporary personal store
// (forms/tests/designer_fixture.h) with the model analysis's kinds registered, and the model edits
// the analysis looks for.
#pragma once

#include <memory>
#include <string>

#include "admin/tools/model_analysis.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/functional_base.h"
#include "metaedit/constructor/attr_editing.h"
#include "metaedit/constructor/meta_constructor.h"
#include "model/editing/alteration_intf.h"
#include "forms/tests/designer_fixture.h"

namespace qx::test {

class AnalysisSessionFixture : public DesignerFormsFixture {
protected:
  // The class's value target fed from its value source, the source's end of the connection
  // through the given outgoing functional (a class name; empty: the plain one) and the target
  // computed by the equality that keeps its value: a model made before the constructor refused
  // such a pair, its declarations set as such a model holds them.
  void FeedWithinClass(const std::string& type, const std::string& source, const std::string& target,
                       const std::string& out_func) {
    const int32_t idt = model_.Type(type)->IDT;
    const int32_t ida = model_.IDA(type, target);
    {
      TAlterationBlock session(*MetaAlteration());
      std::unique_ptr<TVAttr> edit = TVAttr::CreateFromAddr(*TAttrAddr::CreateFromKeys(idt, ida), true);
      edit->Props().CalcFunc().Index = FuncManager().IndexOfClassName("TInFunc_AnySimpleEqual", fkIncoming);
      edit->Apply();
      RequireMetaConstructor().CreateConnection(0, idt, 2, nullptr, nullptr, false, 0, 0, model_.IDA(type, source),
                                                false, 1, 0, ida);
    }
    TAttr* attr = model_.Type(type)->Attrs->ByID(ida);
    attr->SetCalcFunc(FuncManager().CreateFunc(
        fkIncoming, FuncManager().IndexOfClassName("TInFunc_AnySimpleEqualWithoutUnset", fkIncoming), 2, attr));
    if (out_func.empty()) return;
    for (TSocket* socket = nullptr; attr->NextSocket(socket, 0);) {
      if (!socket->IsMain() || !socket->IsIn() || socket->GetS == nullptr) continue;
      TAttr* source_attr = model_.Type(type)->Attrs->ByID(model_.IDA(type, source));
      socket->GetS->SetOutFunc(
          FuncManager().CreateFunc(fkOutgoing, FuncManager().IndexOfClassName(out_func, fkOutgoing), 0, source_attr));
    }
  }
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
