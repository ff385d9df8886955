/*
 * Gives outgoing functionals their shared defaults and builds two families on them, one for atomic
 * attributes and one for lists. A declaration grows through a virtual FillDecl chain: each level
 * runs its parent's version first, then overwrites the fields that differ. The parameter queries
 * later read that declaration back and refuse when it announces no such parameter. In reverse, the
 * list family edits the list carried by the record's modifier, leaving kind, value and key on the
 * modifier before the change is announced.
 */
#include "engine/functionals/outgoing_base.h"

#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "model/atoms/value_physic.h"
#include "model/declared/decl_attrs.h"
#include "model/values/transact_errors.h"
#include "platform/exceptions.h"

namespace qx {

const TSysLog& OutgoingFuncsLog() {
  static const TSysLog log("omOutgoingFuncs");
  return log;
}

// FillDecl is virtual, so a derived class gets its own declaration from here without overriding
// this method.
std::unique_ptr<TFuncDecl> TOutgoingFunc::CreateDecl() const {
  auto decl = std::make_unique<TOutFuncDecl>();
  FillDecl(*decl);
  return decl;
}

// Resets fields as well as naming the class, so an override must call it before setting its own
// values; called afterwards, it would wipe them.
void TOutgoingFunc::FillDecl(TOutFuncDecl& decl) const {
  decl.Caption = "Custom исходящий функционал";
  decl.Description = decl.Caption;
  decl.Sign = decl.Caption;
  decl.FuncClass = TOutgoingFunc::StaticClass();
  decl.SourceIDT = 1;
  decl.IterMemory = 0;
  decl.OutOption1 = 0;
  decl.NoOldValue = 0;
  decl.AllowsMulti = 0;
  decl.SourceShapes = 0;
  decl.AcceptsReverse = 0;
  decl.FarParam = decl.NearParam = decl.NearParam2 = 0;
}

TType* TOutgoingFunc::ResultType() const { AbstractError(); }
uint8_t TOutgoingFunc::ResultShapes() const { AbstractError(); }
// Unlike its neighbours this does not raise: rec stays exactly as the caller prepared it.
void TOutgoingFunc::GetOwnerKeyInfo(const TOwnerKeyInfo*, int32_t, TOwnerKeyInfo&) const {}
void TOutgoingFunc::IterateBegin(TMemIterateParams&) { AbstractError(); }
void TOutgoingFunc::IterateStep(TMemIterateParams&) { AbstractError(); }
std::unique_ptr<TOutResult> TOutgoingFunc::Calculate(TOutExec&) { AbstractError(); }
void TOutgoingFunc::ReverseExecute(TOutReverseExec&) { AbstractError(); }
std::unique_ptr<TListInsDelIID> TOutgoingFunc::ListChange(const TListModifier&) { AbstractError(); }

// OutDecl is a dynamic cast, so a missing declaration and one of another class both come back nil
// and end in the same algorithm error.
const TOutFuncDecl& TOutgoingFunc::RequireDecl() const {
  const TOutFuncDecl* decl = OutDecl();
  if (decl == nullptr) RaiseAlgorithmError("assigned(OutDecl)");
  return *decl;
}

// Both 1 (optional) and 2 (required) pass the check. Only Decl is filled; the other fields of info
// keep what the caller put there.
void TOutgoingFunc::NearParamInfo(int32_t, TOutParamInfo& info) const {
  const TOutFuncDecl& decl = RequireDecl();
  if (decl.NearParam == 0) RaiseError("исходящий функционал не требует наличия ближнего параметра");
  info.Decl = &decl;
}

void TOutgoingFunc::NearParam2Info(int32_t, TOutParamInfo& info) const {
  const TOutFuncDecl& decl = RequireDecl();
  if (decl.NearParam2 == 0) RaiseError("исходящий функционал не требует наличия ближнего параметра2");
  info.Decl = &decl;
}

// Dispatches through the virtual methods, so a class that overrides either query is also heard
// here.
void TOutgoingFunc::ParamInfo(int32_t msg, bool second, TOutParamInfo& info) const {
  if (second)
    NearParam2Info(msg, info);
  else
    NearParamInfo(msg, info);
}

void TOutgoingFunc::FarParamInfo(int32_t, TOutParamInfo& info) const {
  const TOutFuncDecl& decl = RequireDecl();
  if (decl.FarParam == 0) RaiseError("исходящий функционал не требует наличия дальнего параметра");
  info.Decl = &decl;
}

std::unique_ptr<TCustomVal> TOutgoingFunc::NewResultValue() const {
  // An array attribute is read and written element by element: the result is one element's value.
  return ValueEngine().NewValueByPhysic(ResultType(), SetPhysicFlag(Physic(), 0));
}

// A source outside this family still goes through the base copy, but the flags here then keep
// their present value.
void TOutgoingFunc::AssignFrom(const TFunctional& source) {
  TFuncEx::AssignFrom(source);
  if (const auto* s = dynamic_cast<const TOutgoingFunc*>(&source)) OutFlags = s->OutFlags;
}

// --- TAtomOutgoingFunc ---

void TAtomOutgoingFunc::FillDecl(TOutFuncDecl& decl) const {
  TOutgoingFunc::FillDecl(decl);
  decl.FuncClass = TAtomOutgoingFunc::StaticClass();
  decl.SourceShapes = 172;
}

uint8_t TAtomOutgoingFunc::ResultShapes() const { return RepresentationFlags(Physic()); }

// --- TListOutgoingFunc ---

void TListOutgoingFunc::FillDecl(TOutFuncDecl& decl) const {
  TOutgoingFunc::FillDecl(decl);
  decl.FuncClass = TListOutgoingFunc::StaticClass();
  decl.SourceShapes = 156;
}

uint8_t TListOutgoingFunc::ResultShapes() const {
  // The two sets differ in one bit: 152 is 144 + 8 and 148 is 144 + 4. Or-ed together they give
  // 156, the set FillDecl announces as SourceShapes.
  switch (PhysicComplexity(Physic())) {
    case vcSimple:
      return 152;
    case vcInterval:
      return 148;
    default:
      RaiseCaseError("Attr.Complex");
  }
}

std::unique_ptr<TListInsDelIID> TListOutgoingFunc::ListChange(const TListModifier& modifier) {
  return NewListInsDelIID(modifier);
}

namespace {

// ListModifier is nil when the record carries a modifier of another class. Checking the list here
// too lets both callers dereference List() without a test of their own.
TListModifier& ReverseListModifier(TOutReverseExec& exec) {
  TListModifier* modifier = exec.ListModifier();
  if (modifier == nullptr || modifier->List() == nullptr) RaiseAlgorithmError("not assigned(ListModifier)");
  return *modifier;
}

}  // namespace

void TListOutgoingFunc::ReverseDeleteCurrent(TOutReverseExec& exec) {
  TListModifier& modifier = ReverseListModifier(exec);
  TListVal& list = *modifier.List();
  modifier.Kind = lmkDelete;
  // The value and key are cloned before DeleteCurrent, because afterwards the list no longer
  // stands on that element and the announcement could not tell what was removed.
  modifier.SetData(TAtomValue::Clone(list.CurrentValue()));
  modifier.SetKey(TAtomValue::Clone(list.CurrentKey()));
  list.DeleteCurrent();
  FuncServices().AnnounceReverseListChange(exec);
}

// The modifier receives clones, so the caller keeps its key and value. It is filled before Add; if
// Add throws, the modifier already describes the insert but nothing is announced.
void TListOutgoingFunc::ReverseInsert(TOutReverseExec& exec, const TAtomValue* key, const TAtomValue* value) {
  TListModifier& modifier = ReverseListModifier(exec);
  modifier.Kind = lmkInsert;
  modifier.SetData(TAtomValue::Clone(value));
  modifier.SetKey(TAtomValue::Clone(key));
  try {
    modifier.List()->Add(key, value);
  } catch (TTR_List_Unique_Violation& e) {
    // The exception is caught by reference and rethrown with a bare throw, so the attribute and
    // address added here travel on with the same object. The address is cloned, and left out when
    // the record has no object.
    e.BeginUpdate();
    e.SetAttr(exec.Attr());
    if (exec.Obj() != nullptr) e.SetAddress(CloneDataAddr(exec.Obj()->Address()));
    e.EndUpdate();
    e.Refresh();
    throw;
  }
  FuncServices().AnnounceReverseListChange(exec);
}

}  // namespace qx
