#include "script/functional/script_in_funcs.h"

#include <string>

#include "engine/incoming/in_func_common.h"
#include "foundation/cells/errors.h"
#include "model/atoms/atoms_path.h"
#include "model/declared/declaration.h"
#include "model/declared/functional_base.h"
#include "model/om/om_data_reader.h"
#include "model/values/session_context.h"
#include "model/values/values.h"
#include "platform/format.h"
#include "script/exec/script_exec.h"
#include "script/modules/db_unit.h"
#include "script/modules/debug_unit.h"
#include "script/modules/fiscal_units.h"
#include "script/modules/list_unit.h"
#include "script/modules/omparams_unit.h"
#include "script/modules/str_unit.h"
#include "script/parser/parser.h"
#include "script/system/system_unit.h"

namespace qx {

namespace {

constexpr uint8_t kShapesScript = 172;

// What OMPARAMS reads through for one run: the functional's parameters in the run's execution.
class TScriptFuncParamRec : public TScriptGetParamRec {
public:
  // Keeps references only, so the record must not outlive the execution and the functional it was
  // made for.
  TScriptFuncParamRec(TFullInExec& exec, TInFunc_Sсript& func) : Exec(exec), Func(func) {}
  TFullInExec& Exec;
  TInFunc_Sсript& Func;

  std::unique_ptr<TCustomVal> ReadParamExec(int32_t index) override { return Func.ReadParamExec(Exec, index); }
};

void AddScriptTextParam(TInFuncDecl& decl) { WithOpts(decl.Params.AddParam("Текст скрипта", ""), {1, 3}); }

}  // namespace

void ScriptInFuncsInitialize() {
  for (TClass cls : {TInFunc_Sсript::StaticClass(), TInFunc_ScriptSource::StaticClass()})
    FuncManager().PlugFuncClass(fkIncoming, cls);
}

std::unique_ptr<TContext> CreateInFuncScriptContext() {
  auto context = std::make_unique<TContext>();
  auto manager = std::make_unique<TFuncUnitMan>();
  TFuncUnitMan* units = manager.get();
  SetUnitManager(context.get(), std::move(manager));
  units->AddUnit(std::make_unique<TFuncUnitSystem>());
  units->AddUnit(std::make_unique<TFuncUnitDB>());
  units->AddUnit(std::make_unique<TFuncUnitList>());
  units->AddUnit(std::make_unique<TFuncUnitDebug>());
  units->AddUnit(std::make_unique<TFuncUnitString>());
  units->AddUnit(std::make_unique<TFuncUnitOMParamsString>());
  units->AddUnit(std::make_unique<TFuncUnitDate>());
  AddFiscalUnits(*units);
  context->AddParent(units->GetUnit("SYSTEM")->GetContext());
  context->AddParent(units->GetUnit("OMPARAMS")->GetContext());
  return context;
}

// --- TInFunc_Sсript ---

void TInFunc_Sсript::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillInDecl(decl, TInFunc_Sсript::StaticClass(), "Скрипт", "Скрипт", "", kIDTAtomic, kShapesScript);
  AddScriptTextParam(decl);
  // Group g (from 0) and number n give the index 2 + 5 * g + (n - 1): ParamDate3 is 2 + 10 + 2 =
  // 14, inside the 12 to 16 that ParamType answers as dates. A parameter added or moved here
  // shifts those ranges.
  for (const char* group : {"Str", "Num", "Date", "Logic"})
    for (int32_t n = 1; n <= 5; ++n) WithOpts(decl.Params.AddParam(Format("Param%s%d", group, n), ""), {3});
}

TType* TInFunc_Sсript::ParamType(int32_t param_index) const {
  if (param_index >= 7 && param_index <= 11) return TypeByIDOrNil(kIDTNumeric);
  if (param_index >= 12 && param_index <= 16) return TypeByIDOrNil(kIDTDate);
  if (param_index >= 17 && param_index <= 21) return TypeByIDOrNil(kIDTLogic);
  // Takes in the script text (1), ParamStr1 to ParamStr5 (2 to 6) and any index outside the ranges
  // above.
  return TypeByIDOrNil(kIDTString);
}

void TInFunc_Sсript::Execute(TFullInExec& exec, uint8_t) {
  const std::string text = ValText(ReadParamExec(exec, 1).get());
  if (text.empty()) return;
  std::unique_ptr<TContext> context = CreateInFuncScriptContext();
  TCachedReader reader;
  TStructVal* obj = exec.Obj();
  // Stays nil when there is no object; then DB gets no object address and the variable __CUROBJECT
  // is not set at all.
  const TAtomDataAddr* address = obj == nullptr ? nullptr : obj->Address();
  auto db = std::make_unique<TFuncGetParams>();
  db->Reader = &reader;
  db->ObjectAddr = address;
  const TSessionContext* session = ThreadContext();
  // User 0 stands for a thread without a session context.
  db->User = session == nullptr ? 0 : session->User();
  db->DefaultTypeID = obj == nullptr || obj->Type() == nullptr ? 0 : obj->Type()->IDT;
  context->SetItem(kDBParamsItem, std::move(db), true);
  context->SetItem(kOMParamsItem, std::make_unique<TScriptFuncParamRec>(exec, *this), true);
  if (address != nullptr) SetScriptVar(context.get(), "__CUROBJECT", MakeValue<TValueAtom>(CloneDataAddr(address)), true);

  TValuePtr<> result;
  {
    // The block frees the tree and then the parser before the result is looked at, so the result
    // must not depend on either.
    TFunctionParser parser;
    TValuePtr<> script = parser.Parse(context.get(), text);
    result = ExecuteScript(context.get(), script.get(), text);
  }
  if (result == nullptr) return;
  TValueAtomCustom* atom_value = result->AsAtomValue();
  if (atom_value == nullptr) RaiseInvalidCast();
  // The script's atom is assigned into a value made by the functional, not put in its place. The
  // casts and the assignment come before SetNewValue, so a failure in them leaves the modifier
  // untouched.
  std::unique_ptr<TCustomVal> value = NewResultValue();
  TAtomValue* atom = ValAtom(value.get());
  if (atom == nullptr) RaiseInvalidCast();
  atom->Assign(atom_value->GetAtom());
  SingleModifierOf(exec).SetNewValue(std::move(value));
}

// --- TInFunc_ScriptSource ---

void TInFunc_ScriptSource::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillInDecl(decl, TInFunc_ScriptSource::StaticClass(), "Источник скрипта", "Источник скрипта", "", kIDTAtomic,
             kShapesScript);
  AddScriptTextParam(decl);
}

TType* TInFunc_ScriptSource::ParamType(int32_t) const { return TypeByIDOrNil(kIDTString); }

void TInFunc_ScriptSource::Execute(TFullInExec& exec, uint8_t) {
  // Sets a new value on every run, an empty text included, where the script functional leaves the
  // modifier alone.
  SingleModifierOf(exec).SetNewValue(ResultText(ValText(ReadParamExec(exec, 1).get())));
}

}  // namespace qx
