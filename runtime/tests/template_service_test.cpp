// The template engine as the functionals' template seam: once its unit has started, the template
// functional lays the stored value into the attribute's mask; once it has finished, a mask cannot
// be laid.
#include "runtime/core/template_service.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/outgoing/derived_out_funcs.h"
#include "model/atoms/atoms_time.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/tests/standard_types.h"
#include "platform/tests/test_support.h"

namespace qx {
namespace {

TEST(TemplateServiceTest, TheTemplateFunctionalUsesTheMaskEngineWhileItsUnitRuns) {
  TDeclaration decl;
  test::BuildStandardTypes(decl);
  SetMDecl(&decl);
  TAttr attr;
  attr.AType = decl.TypeByID(11);
  attr.IOMask = "|d|D.M.CY|";
  std::unique_ptr<TFunctional> made = TFunctional::Create(TOutFunc_StrTemplate::StaticClass(), &attr, 0);
  auto& func = static_cast<TOutFunc_StrTemplate&>(*made);
  auto read = [&] {
    std::unique_ptr<TAtomDate> date = TAtomDate::CreateFrom(0);
    date->SetText("5.3.2024");
    TOutExec exec;
    exec.Attr = &attr;
    exec.SourceRef = std::make_unique<TValRef>(std::make_unique<TAtomVal>(std::move(date)));
    return ValText(func.Calculate(exec)->ValueRef->Val());
  };
  TemplateServiceInitialize();
  EXPECT_EQ(read(), "05.03.2024");
  TemplateServiceFinalize();
  EXPECT_EQ(ErrorText([&] { read(); }), "Шаблоны не подключены");
  SetMDecl(nullptr);
}

}  // namespace
}  // namespace qx
