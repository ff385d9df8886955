/*
 * Builds a small declared model through the structural edits, hands it to each test with a session
 * open, and checks it when the test is over. SetUp registers the test functionals, resets the
 * probes, and commits what Build makes, so that a cancelled session returns to that model. The
 * probe functionals take their answers from one process-wide structure and their marks from the
 * registry, both of which outlive a fixture and are therefore reset on each side of a test.
 * TearDown checks the model twice, in memory and again after reloading the stored image.
 */
#include "metaedit/tests/declared_model_fixture.h"

#include "engine/functionals/func_registry.h"
#include "foundation/tests/test_support.h"
#include "model/om/om_entities.h"
#include "model/om/om_startup.h"
#include "model/tests/standard_types.h"
#include "platform/exceptions.h"

namespace qx::testing {

// Properties count from 1, while the error reports a zero-based index: asking for property 2
// raises index 1.
TAtomValue* TEditTestCalcFunc::GetProperty(int32_t index) const {
  if (index != 1) RaiseListIndexError(index - 1);
  return text_.get();
}

// Takes ownership of the value; the one held before is destroyed.
void TEditTestCalcFunc::SetPropertyObject(int32_t index, std::unique_ptr<TAtomValue> value) {
  if (index != 1) RaiseListIndexError(index - 1);
  text_ = std::move(value);
}

TProbeAnswers& ProbeAnswers() {
  static TProbeAnswers answers;
  return answers;
}

// The base fills the declaration first, so the caption and class set here replace its own.
// ProbeParam later relies on "источник" being parameter 1.
void TProbeInFunc::FillDecl(TInFuncDecl& decl) const {
  TCalcIncomingFunc::FillDecl(decl);
  decl.Caption = "проба";
  decl.FuncClass = StaticClass();
  TInParam* param = decl.Params.AddParam("источник", "");
  param->ParamOpt1 = param->ParamOpt2 = param->ParamOpt3 = param->ParamOpt4 = param->ParamOpt5 = 1;
}

// The answer is kept as a number and resolved on each call, so it stays usable after a reload has
// replaced the type objects.
TType* TProbeInFunc::ParamType(int32_t) const { return MDecl()->TypeByID(ProbeAnswers().ParamTypeIDT); }
uint8_t TProbeInFunc::ParamShapes(int32_t) const { return ProbeAnswers().ParamShapes; }
uint8_t TProbeInFunc::ParamMode(int32_t) const { return ProbeAnswers().ParamMode; }
bool TProbeInFunc::ParamFlagA(int32_t) const { return ProbeAnswers().AcceptsCode; }

// Zero means "not set" and defers to the base, so a test cannot make the probe deliver an empty
// set of shapes.
uint8_t TProbeOutFunc::ResultShapes() const {
  const uint8_t shapes = ProbeAnswers().OutShapes;
  return shapes != 0 ? shapes : TAtomOutgoingFunc::ResultShapes();
}

TType* TProbeOutFunc::ResultType() const {
  const int32_t idt = ProbeAnswers().OutTypeIDT;
  return idt != 0 ? MDecl()->TypeByID(idt) : TAtomOutgoingFunc::ResultType();
}

// Each SetUp calls this, but the static initializer runs once, so the positions stay the same for
// the whole process. The manager is initialized first, which puts the engine's functionals before
// these.
const TEditTestFuncs& EditTestFuncs() {
  static const TEditTestFuncs funcs = [] {
    FuncManagerInitialize();
    TFuncManager& m = FuncManager();
    TEditTestFuncs f;
    f.Calc = m.RegisterFuncClass(fkIncoming, TEditTestCalcFunc::StaticClass());
    f.CalcSub = m.RegisterFuncClass(fkIncoming, TEditTestCalcFuncSub::StaticClass());
    f.Other = m.RegisterFuncClass(fkIncoming, TEditTestOtherFunc::StaticClass());
    f.Probe = m.RegisterFuncClass(fkIncoming, TProbeInFunc::StaticClass());
    f.ProbeSub = m.RegisterFuncClass(fkIncoming, TProbeInFuncSub::StaticClass());
    f.ProbeOut = m.RegisterFuncClass(fkOutgoing, TProbeOutFunc::StaticClass());
    f.ProbeSource = m.RegisterFuncClass(fkSource, TProbeSourceFunc::StaticClass());
    return f;
  }();
  return funcs;
}

// Returns a reference into the registry: what a test writes through it lasts until ResetProbes.
// The cast throws if the position holds another kind of declaration.
TInParam& ProbeParam() {
  auto& decl = dynamic_cast<TInFuncDecl&>(*FuncManager().IncomingDecls().GetItem(EditTestFuncs().Probe));
  return *decl.Params.GetItem(1);
}

TOutFuncDecl& ProbeOutDecl() {
  return dynamic_cast<TOutFuncDecl&>(*FuncManager().OutgoingDecls().GetItem(EditTestFuncs().ProbeOut));
}

void ResetProbes() {
  ProbeAnswers() = TProbeAnswers{};
  TInParam& p = ProbeParam();
  p.ParamMulti = 0;
  p.ParamList = 0;
  p.ParamOpt1 = p.ParamOpt2 = p.ParamOpt3 = p.ParamOpt4 = p.ParamOpt5 = 1;
  p.RefusesU = p.RefusesR = p.Passive = p.Detalization = p.ActiveCapable = 0;
  TOutFuncDecl& out = ProbeOutDecl();
  out.NoOldValue = 0;
  out.AllowsMulti = 0;
  out.AcceptsReverse = 0;
  out.NearParam = out.FarParam = 0;
  out.NoActive = 0;
}

void DeclaredModelTest::SetUp() {
  EditTestFuncs();
  ResetProbes();
  env_ = std::make_unique<TAlterationEnvironment>("qxedits", "edits.log");
  alt_ = std::make_unique<TMetaStructAlteration>();
  SetMetaAlteration(alt_.get());
  alt_->CreateEmptyDeclaration();
  alt_->BeginAlteration();
  Build();
  alt_->EndAlteration(true);
  // The image is written in the background; waiting here means that a test which cancels its
  // session reloads a finished image.
  alt_->WaitSaveIdle();
  alt_->BeginAlteration();
}

void DeclaredModelTest::TearDown() {
  while (alt_->InAlteration()) alt_->EndAlteration(true);
  alt_->WaitSaveIdle();
  // The findings are logged one a line: shown with the failure.
  const auto findings = [this] {
    // gtest evaluates a streamed message only on failure, so the log is read just when an
    // expectation has failed.
    std::string text;
    for (const std::string& line : Logged("omDeclaration")) text += line + "\n";
    return text;
  };
  // Starts at -1 so that the first check has to report zero itself in order to pass.
  int32_t mismatches = -1;
  MDecl()->CheckConsistency(true, &mismatches);
  EXPECT_EQ(mismatches, 0) << "in memory\n" << findings();
  // Replaces the model in memory with the stored one, so the second check covers what was saved
  // and read back.
  alt_->RestoreDeclaration(false);
  MDecl()->CheckConsistency(true, &mismatches);
  EXPECT_EQ(mismatches, 0) << "reloaded\n" << findings();
  // The global pointer is cleared before the alteration it names is destroyed. The environment
  // goes last, since it was made first and the log is read through it.
  SetMetaAlteration(nullptr);
  alt_.reset();
  env_.reset();
  ResetProbes();
}

// The order matters, because AddClass passes on the slots its parents have at that moment. The
// root's three attributes therefore come before any class, and "x" is added to A before B and C
// are made from it.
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

// Ends one level only, so it expects no nested session. The types are looked up again before the
// new session starts, because the old pointers belong to the discarded declaration; x_ is a number
// and stays valid.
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

// The type is created first and then receives each parent's slots, parent by parent in the given
// order, starting from 1. For D this means B's slots and then C's.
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

// Both halves of the relation are made inside one conglomerate. Their descriptors differ only in
// the third argument: 0 for the reference in the class, 1 for the list in the Superclass. The
// reference asks for IDA 4 explicitly, the list takes the next slot.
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

// Writes to the type directly and not through an alteration. A class made from this type
// afterwards gets the resource through AddClass.
TResource* DeclaredModelTest::AddResource(TType* type, const std::string& name) {
  auto* resource = new TResource;
  resource->Name = name;
  type->Resources->AddSlot(rrsBase, resource);
  return resource;
}

// A detached copy: changing it has no effect until it is given to SetAttrProps. The slot must hold
// an attribute, as the result of ByID is dereferenced unchecked.
std::unique_ptr<TAttrProps> DeclaredModelTest::AttrProps(const TType* type, int32_t ida) {
  auto props = std::make_unique<TAttrProps>();
  props->Capture(*type->Attrs->ByID(ida));
  return props;
}

std::unique_ptr<TSocketProps> DeclaredModelTest::NewSocketProps(uint8_t kind, uint8_t vector, uint8_t feed_kind,
                                                                int32_t param) {
  auto props = std::make_unique<TSocketProps>();
  props->Init(kind, 0, false, false, false, false, vector, feed_kind, param, nullptr, 0);
  return props;
}

// The two sockets name each other, but a key exists only once its socket is made. The outgoing one
// is therefore created unlinked, the consumer is created pointing at it, and the outgoing snapshot
// is then completed with the consumer's key and applied again.
DeclaredModelTest::TProbeSource DeclaredModelTest::AddProbeSource(TType* type, int32_t ida) {
  std::unique_ptr<TAttrProps> calc = AttrProps(type, ida);
  calc->SetFuncIndex(2, EditTestFuncs().Probe);
  alt_->SetAttrProps(type->IDT, ida, *calc);
  TProbeSource made;
  made.Src = AddAttr(type, "src", Type(kIDTString))->IDA;
  std::unique_ptr<TSocketProps> out = NewSocketProps(skMain, svOut);
  out->OutFunc().Index = EditTestFuncs().ProbeOut;
  made.Out = alt_->CreateSocket(type->IDT, made.Src, 0, *out)->SocketKey();
  std::unique_ptr<TSocketProps> in = NewSocketProps(skMain, svIn, 2, 1);
  in->GetA = made.Src;
  in->GetS = made.Out;
  made.In = alt_->CreateSocket(type->IDT, ida, 0, *in)->SocketKey();
  out->SetA = ida;
  out->SetS = made.In;
  alt_->SetSocketProps(type->IDT, made.Src, made.Out, *out);
  return made;
}

TSocket* DeclaredModelTest::SocketAt(const TType* type, int32_t ida, int32_t ids) {
  return SocketOfAttr(AttrOfType(type, ida), ids);
}

// A missing attribute or a number out of range is answered as a hole, so callers need not check
// the slot first.
uint8_t DeclaredModelTest::SocketStateAt(const TType* type, int32_t ida, int32_t ids) {
  const TAttr* attr = AttrOfType(type, ida);
  return attr != nullptr && attr->IDSInRange(ids) ? attr->Sockets->StateOf(ids) : uint8_t(srsHole);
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
