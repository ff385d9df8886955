#include "metaedit/tests/declared_model_fixture.h"

#include "engine/functionals/func_registry.h"
#include "foundation/tests/test_support.h"
#include "model/om/om_entities.h"
#include "model/om/om_startup.h"
#include "model/tests/standard_types.h"
#include "platform/exceptions.h"

namespace qx::testing {

TAtomValue* TEditTestCalcFunc::GetProperty(int32_t index) const {
  if (index != 1) RaiseListIndexError(index - 1);
  return text_.get();
}

void TEditTestCalcFunc::SetPropertyObject(int32_t index, std::unique_ptr<TAtomValue> value) {
  if (index != 1) RaiseListIndexError(index - 1);
  text_ = std::move(value);
}

const TEditTestFuncs& EditTestFuncs() {
  static const TEditTestFuncs funcs = [] {
    FuncManagerInitialize();
    TFuncManager& m = FuncManager();
    TEditTestFuncs f;
    f.Calc = m.RegisterFuncClass(fkIncoming, TEditTestCalcFunc::StaticClass());
    f.CalcSub = m.RegisterFuncClass(fkIncoming, TEditTestCalcFuncSub::StaticClass());
    f.Other = m.RegisterFuncClass(fkIncoming, TEditTestOtherFunc::StaticClass());
    return f;
  }();
  return funcs;
}

void DeclaredModelTest::SetUp() {
  EditTestFuncs();
  env_ = std::make_unique<TAlterationEnvironment>("qxedits", "edits.log");
  alt_ = std::make_unique<TMetaStructAlteration>();
  SetMetaAlteration(alt_.get());
  alt_->CreateEmptyDeclaration();
  alt_->BeginAlteration();
  Build();
  alt_->EndAlteration(true);
  alt_->WaitSaveIdle();
  alt_->BeginAlteration();
}

void DeclaredModelTest::TearDown() {
  while (alt_->InAlteration()) alt_->EndAlteration(true);
  alt_->WaitSaveIdle();
  // The findings are logged one a line: shown with the failure.
  const auto findings = [this] {
    std::string text;
    for (const std::string& line : Logged("omDeclaration")) text += line + "\n";
    return text;
  };
  int32_t mismatches = -1;
  MDecl()->CheckConsistency(true, &mismatches);
  EXPECT_EQ(mismatches, 0) << "in memory\n" << findings();
  alt_->RestoreDeclaration(false);
  MDecl()->CheckConsistency(true, &mismatches);
  EXPECT_EQ(mismatches, 0) << "reloaded\n" << findings();
  SetMetaAlteration(nullptr);
  alt_.reset();
  env_.reset();
}

void DeclaredModelTest::Build() {
  test::BuildStandardTypes(*MDecl());
  TType* root = ClassRoot();
  AddAttr(root, "Тип", Type(16));
  AddAttr(root, "Удален", Type(4));
  AddAttr(root, "Объект", root, PhysicOutside);
  person_ = AddStandardClass("Person");
  firm_ = AddStandardClass("Firm");
  alt_->BeginConglomerate();
  settings_ = AddClass("Настройки", {root});
  AddAttr(Superclass(), "", settings_, PhysicOutside, 0, RelationDescriptor(1, rkAccordance, 0, 1));
  alt_->EndConglomerate();
  a_ = AddStandardClass("A");
  x_ = AddAttr(a_, "x", Type(kIDTString))->IDA;
  b_ = AddClass("B", {a_});
  c_ = AddClass("C", {a_});
  d_ = AddClass("D", {b_, c_}, b_->IDT);
}

void DeclaredModelTest::Restart() {
  alt_->EndAlteration(false);
  FindTypes();
  alt_->BeginAlteration();
}

void DeclaredModelTest::Commit() {
  alt_->EndAlteration(true);
  alt_->WaitSaveIdle();
  alt_->BeginAlteration();
}

void DeclaredModelTest::FindTypes() {
  const TTypes& types = *MDecl()->Types;
  person_ = types.FindByName("Person");
  firm_ = types.FindByName("Firm");
  settings_ = types.FindByName("Настройки");
  a_ = types.FindByName("A");
  b_ = types.FindByName("B");
  c_ = types.FindByName("C");
  d_ = types.FindByName("D");
}

TType* DeclaredModelTest::Type(int32_t idt) { return MDecl()->TypeByID(idt); }

TType* DeclaredModelTest::AddClass(const std::string& name, const std::vector<TType*>& parents, int32_t prior_anc) {
  TTypeProps props;
  props.Init(name, tkcClass, 0, prior_anc, nullptr);
  for (const TType* p : parents) props.Ancestors.AddType(p);
  TType* type = alt_->CreateType(props)->ResolveType();
  for (TType* p : parents) {
    for (int32_t ida = 1; ida <= p->AttrCount(); ++ida) alt_->PropagateAttr(ida, p, type, nullptr);
    for (int32_t idf = 1; idf <= p->ResourceCount(); ++idf) alt_->PropagateResource(idf, p, type);
  }
  return type;
}

TType* DeclaredModelTest::AddStandardClass(const std::string& name) {
  alt_->BeginConglomerate();
  TType* type = AddClass(name, {StandardClass()});
  AddAttr(type, "суперобъект", Superclass(), PhysicOutside, 4, RelationDescriptor(1, rkSingle, 0, 1));
  AddAttr(Superclass(), "", type, PhysicMulti2Outside, 0, RelationDescriptor(1, rkSingle, 1, 1));
  alt_->EndConglomerate();
  return type;
}

TAttr* DeclaredModelTest::AddAttr(TType* type, const std::string& name, TType* value_type, uint8_t physic,
                                  int32_t ida, int64_t x1) {
  TAttrProps props;
  props.Init(name, physic, 0, DeclEntityID(value_type));
  props.X1 = x1;
  return alt_->CreateAttr(type->IDT, props, ida)->ResolveAttr();
}

TResource* DeclaredModelTest::AddResource(TType* type, const std::string& name) {
  auto* resource = new TResource;
  resource->Name = name;
  type->Resources->AddSlot(rrsBase, resource);
  return resource;
}

std::unique_ptr<TAttrProps> DeclaredModelTest::AttrProps(const TType* type, int32_t ida) {
  auto props = std::make_unique<TAttrProps>();
  props->Capture(*type->Attrs->ByID(ida));
  return props;
}

std::unique_ptr<TTypeProps> DeclaredModelTest::TypeProps(const TType* type) {
  auto props = std::make_unique<TTypeProps>();
  props->Capture(*type);
  return props;
}

std::vector<std::string> DeclaredModelTest::Logged(const std::string& channel) {
  return SysLogChannelLines(env_->LogName, channel);
}

}  // namespace qx::testing
